/*
 * Opens a package, then decodes its parts either to check them or to write their files below a
 * folder. Both commands give readParts a visitor that turns a stored file into a sink: the test's
 * sink drops the bytes, while the extraction's sink owns an output file that stays only once it is
 * finished. Where there is a progress line, the sink is wrapped so that bytes and files are
 * counted on their way through. Failures travel as exceptions, and files finished before one stay
 * on disk.
 */
#include "builder/extract_command.h"

#include <algorithm>
#include <iostream>

#include "builder/code_page.h"
#include "builder/embedded_command.h"
#include "builder/errors.h"
#include "builder/host_file.h"
#include "builder/name_rules.h"
#include "builder/opened_package.h"
#include "builder/package_reader.h"
#include "builder/progress.h"
#include "builder/read_options.h"
#include "builder/text_format.h"
#include "cabinet/writer/cab_writer.h"
#include "package/settings_block.h"

namespace {

// As the stub decides: the keep-folders record and the option bit, both.
bool packageKeepsFolders(const PackageView& view) {
  // Gathered over all entries, so their order does not matter and a repeated tag cannot undo an
  // earlier one. A package with the record but without the bit counts as flat.
  bool record = false, optionBit = false;
  for (const SettingsEntry& e : view.settings.entries) {
    record |= e.tag == TagKeepFolders;
    optionBit |= e.tag == TagOptionFlags && (e.value & optionKeepFolders) != 0;
  }
  return record && optionBit;
}

// The package of the command line, readable: a protected one needs its password.
OpenedPackage openForReading(const ReadOptions& options) {
  OpenedPackage package = openPackage(options.operands[0], options.password);
  // Checked here so that neither command goes on to hand the parts of a still enciphered package
  // to readParts.
  if (package.isProtected && !package.deciphered)
    throw PasswordError("the package is protected: give its password with --password, --password-file or --password-env");
  return package;
}

// Prints a line for each part read (unless quiet), the progress line wiped first, and adds it to
// `total`.
std::function<void(size_t, const PartTally&)> partReport(std::ostream& out, bool quiet, PartTally& total,
                                                         ProgressLine& line) {
  // The callback holds references to the stream, the total and the line, so they must outlive the
  // read. Parts are numbered from 0 but shown from 1, and the total grows even when quiet.
  return [&out, quiet, &total, &line](size_t part, const PartTally& tally) {
    line.wipe();
    if (!quiet)
      out << "part " << part + 1 << ": " << plural(tally.files, "file", "files") << ", " << tally.bytes
        << " bytes, OK\n";
    total.files += tally.files;
    total.bytes += tally.bytes;
  };
}

std::string totalsText(const OpenedPackage& package, const PartTally& total) {
  return plural(total.files, "file", "files") + ", " + std::to_string(total.bytes) + " bytes, " +
         plural(package.view.parts.size(), "part", "parts");
}

// Counts what passes through into the progress line.
class ProgressSink : public FileSink {
 public:
  ProgressSink(std::unique_ptr<FileSink> sink, ProgressLine& line) : sink_(std::move(sink)), line_(line) {}
  void write(const uint8_t* data, uint32_t count) override {
    sink_->write(data, count);
    line_.addBytes(count);
  }
  void finish(const StoredFile& file) override {
    // Counted only after the inner sink has finished, so a file whose closing or time setting
    // throws is not added.
    sink_->finish(file);
    line_.addFile();
  }

 private:
  std::unique_ptr<FileSink> sink_;
  ProgressLine& line_;
};

FileVisitor withProgress(FileVisitor visitor, ProgressLine& line) {
  // The visitor is copied, the line only referenced. The inner visitor runs first, so a name or
  // target it refuses throws before there is anything to wrap.
  return [visitor, &line](const StoredFile& file) -> std::unique_ptr<FileSink> {
    return std::make_unique<ProgressSink>(visitor(file), line);
  };
}

// Counts nothing itself: the decoding that feeds it is the check, and ProgressSink does the
// counting.
class CountingSink : public FileSink {
 public:
  void write(const uint8_t*, uint32_t) override {}
  void finish(const StoredFile&) override {}
};

class TargetSink : public FileSink {
 public:
  explicit TargetSink(const std::string& path) : file_(path) {}
  void write(const uint8_t* data, uint32_t count) override { file_.write(data, count); }
  void finish(const StoredFile& stored) override {
    // The order matters. Closing flushes buffered bytes, which would change a modification time
    // set earlier, and Windows sets no time on a read-only file, so the write permission goes
    // last. A DOS time that cannot be converted leaves the time of writing.
    file_.keep();
    time_t when;
    if (timeFromDos(stored.date, stored.time, &when)) setModificationTime(file_.path(), when);
    if (stored.attributes & cabAttributeReadOnly) makeReadOnly(file_.path());
  }

 private:
  OutputFile file_;
};

// Where a file goes below `folder`, the folders of its name (see hostStoredName) on the way made.
std::string targetFor(const std::string& folder, const std::string& name) {
  std::string path = folder;
  const char* component = name.c_str();
  // Splits at either slash and makes each folder at once, since ensureFolder needs the parent to
  // exist. The last component is only appended. With folder "out" and name "a/b.txt", the slash
  // yields "out/a", which is made, and the final zero yields "out/a/b.txt", which is returned.
  for (const char* p = component;; ++p) {
    if (*p != '\\' && *p != '/' && *p != 0) continue;
    path += '/';
    path.append(component, p);
    if (*p == 0) return path;
    ensureFolder(path);
    component = p + 1;
  }
}

}  // namespace

void testParts(const std::vector<PartBytes>& parts, uint32_t codePage, bool keepFolders,
               const std::function<void(size_t part, const PartTally&)>& partDone, ProgressLine* line,
               std::ostream* eachFile) {
  FileVisitor visitor = [&](const StoredFile& file) -> std::unique_ptr<FileSink> {
    // Converted even when no names are printed, because a refused name has to fail the test.
    std::string name = hostStoredName(file.name, codePage, keepFolders, "the destination folder");
    if (eachFile) {
      if (line) line->wipe();
      *eachFile << printableText(name) << "\n";
    }
    return std::make_unique<CountingSink>();
  };
  readParts(parts, line ? withProgress(visitor, *line) : visitor, partDone);
}

void runTest(const std::vector<std::string>& args, std::ostream& out) {
  ReadOptions options = parseReadOptions("test", args);
  readingPackage(options.operands[0], [&] {
    OpenedPackage package = openForReading(options);
    PartTally total;
    ProgressLine line(std::cerr, progressWanted(options.quiet), "testing");
    testParts(package.parts(), packageCodePage(package.view.settings), packageKeepsFolders(package.view),
              partReport(out, options.quiet, total, line), &line, options.verbose ? &out : nullptr);
    if (!options.quiet) out << "tested " << totalsText(package, total) << ": OK\n";
  });
}

void runExtract(const std::vector<std::string>& args, std::ostream& out) {
  ReadOptions options = parseReadOptions("extract", args);
  readingPackage(options.operands[0], [&] {
    // Leaves before the second operand is read as the target folder.
    if (!options.embeddedFolder.empty()) return runExtractEmbedded(options, out);
    const std::string& folder = options.operands[1];
    OpenedPackage package = openForReading(options);
    uint32_t codePage = packageCodePage(package.view.settings);
    // -1 means the command line did not choose, so the package decides; otherwise 1 keeps the
    // folders and another value extracts flat.
    bool keepFolders = options.keepFolders == -1 ? packageKeepsFolders(package.view) : options.keepFolders == 1;
    // Made only after the package has been opened, so a wrong path or a lacking password leaves no
    // empty folder behind.
    makeFolders(folder);
    ProgressLine line(std::cerr, progressWanted(options.quiet), "extracting");
    FileVisitor visitor = [&](const StoredFile& file) -> std::unique_ptr<FileSink> {
      std::string target = targetFor(folder, hostStoredName(file.name, codePage, keepFolders, folder));
      PathKind kind = pathKind(target);
      // A folder is refused even with --overwrite; only what removeFile can take away is replaced.
      if (kind == PathKind::folder) throw CommandError("cannot write " + printableText(target) + ": a folder is there");
#ifdef _WIN32
      // Removing a link to a file may remove the file it points to (Wine does), so none is touched.
      if (kind == PathKind::link)
        throw CommandError("cannot write " + printableText(target) + ": a link is there (links are not followed)");
#endif
      if (kind != PathKind::missing) {
        if (!options.overwrite) throw CommandError(printableText(target) + " exists (give --overwrite to replace it)");
        // Removed rather than opened over: opening for writing would follow a link to its target
        // and would fail on a read-only file.
        removeFile(target);
      }
      if (options.verbose) {
        line.wipe();
        out << printableText(target) << "\n";
      }
      return std::make_unique<TargetSink>(target);
    };
    PartTally total;
    readParts(package.parts(), withProgress(visitor, line), partReport(out, options.quiet, total, line));
    line.wipe();
    if (!options.quiet)
      out << "extracted " << totalsText(package, total) << " into " << folder << (keepFolders ? ", with folders" : "")
        << "\n";
  });
}
