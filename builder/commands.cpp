#include "builder/commands.h"

#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <thread>

#include "builder/build_checks.h"
#include "builder/build_options.h"
#include "builder/cabinet_directory.h"
#include "builder/code_page.h"
#include "builder/embedded_files.h"
#include "builder/errors.h"
#include "builder/name_rules.h"
#include "builder/opened_package.h"
#include "builder/package_file.h"
#include "builder/package_signing.h"
#include "builder/package_writer.h"
#include "builder/progress.h"
#include "builder/stub_manifest.h"
#include "cabinet/cab_format.h"
#include "package/package_check.h"
#include "package/part_cipher.h"
#include "package/settings_block.h"
#include "platform/byte_order.h"

namespace {

// A text record for a listing, in UTF-8 where it converts from the package's code page.
std::string quoted(const Bytes& data, uint32_t codePage) {
  std::string text(data.begin(), data.end()), converted, escaped;
  if (codePageToUtf8(text, codePage, &converted)) text = converted;
  for (char c : text) {
    if (c == '"' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return "\"" + printableText(escaped) + "\"";
}

std::string byteMeaning(uint8_t tag, uint8_t value) {
  static const char* const showModes[] = {"normal", "minimized", "maximized", "inherit"};
  switch (tag) {
    case TagShowMode: return value < 4 ? showModes[value] : "unknown";
    case TagVersion: return std::to_string(value / 10) + "." + std::to_string(value % 10);
    case TagHelperEntries: return helperEntriesText(value);
    case TagOptionFlags: {
      std::string bits;
      if (value & optionKeepFolders) bits += "keep folders";
      if (value & optionNoInfoPage) bits += std::string(bits.empty() ? "" : ", ") + "no information page";
      if (value & optionPauseOnlyForWorkFolderRun)
        bits += std::string(bits.empty() ? "" : ", ") + "pause at the end only for a program run from the work folder";
      return bits.empty() ? "none" : bits;
    }
  }
  return "";
}

void printEntry(const SettingsEntry& entry, uint32_t codePage, std::ostream& out) {
  out << "  " << settingsTagName(entry.tag) << ": ";
  if (isByteTag(entry.tag)) {
    out << (int)entry.value;
    std::string meaning = byteMeaning(entry.tag, entry.value);
    if (!meaning.empty()) out << " (" << meaning << ")";
  } else if (isEmbeddedFileTag(entry.tag)) {
    out << describeEmbeddedFile(entry);
  } else if (entry.tag == TagIntegrity && entry.data.size() == integrityDataSize) {
    char crcs[64];
    snprintf(crcs, sizeof crcs, "settings CRC-32 %08X, parts CRC-32 %08X", getLittle32(&entry.data[0]),
             getLittle32(&entry.data[4]));
    out << crcs;
  } else {
    out << quoted(entry.data, codePage);
  }
  out << "\n";
}

// The size of a file, 0 when it cannot be examined (the writer reports that).
uint64_t fileSize(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? (uint64_t)info.st_size : 0;
}

std::string plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string folderText(uint16_t index) {
  switch (index) {
    case cabFolderContinuedFromPrevious: return "prev";
    case cabFolderContinuedToNext: return "next";
    case cabFolderContinuedBoth: return "both";
  }
  return std::to_string(index);
}

std::string dateTimeText(uint16_t date, uint16_t time) {
  char text[32];
  snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", 1980 + (date >> 9), (date >> 5) & 15u, date & 31u,
           time >> 11, (time >> 5) & 63u, (time & 31u) * 2);
  return text;
}

// The folder whose data a file entry names: marks of continued files point at folder 0 or the
// last folder.
const CabinetDirectory::Folder* folderOf(const CabinetDirectory& dir, uint16_t index) {
  if (dir.folders.empty()) return nullptr;
  if (cabIsContinuedToNext(index)) return &dir.folders.back();
  if (cabIsContinuedFromPrevious(index)) return &dir.folders.front();
  return index < dir.folders.size() ? &dir.folders[index] : nullptr;
}

}  // namespace

void buildCabinetParts(const std::vector<CabEntry>& entries, const BuildOptions& options, PartsFile& parts,
                       std::ostream& warnings) {
  CabWriterOptions writer;
  writer.method = options.method;
  writer.level = options.level;
  writer.maxCabinetSize = options.partSize;
  writer.jobs = options.jobs ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
  writer.output = &parts;
  writer.spillPath = options.outputPath + ".blocks";
  CabinetSet set;
  try {
    uint64_t total = 0;
    for (const CabEntry& entry : entries) total += fileSize(entry.sourcePath);
    ProgressLine line(warnings, progressWanted(options.quiet), "compressing", total, entries.size());
    writer.progress = [&line](size_t bytes, size_t files) {
      line.addBytes(bytes);
      if (files) line.addFile();
    };
    set = writeCabinetSet(entries, {}, writer);
  } catch (const CabWriterError& e) {
    throw CommandError(e.what());
  }
  for (size_t k : set.oversized) {
    size_t first = std::find(set.cabinetOfEntry.begin(), set.cabinetOfEntry.end(), k) - set.cabinetOfEntry.begin();
    warnings << "warning: part " << k + 1 << " (" << set.sizes[k] << " bytes) is larger than --part-size: "
             << entries[first].storedName << " alone does not fit\n";
  }
  parts.stampSetId();
}

namespace {

// A package is at least as large as the stub, the added parts and, stored uncompressed, the files:
// one that cannot stay below the limit is refused before any file is read.
void refuseOversizedPackage(const std::vector<CabEntry>& entries, const BuildOptions& options, uint64_t stubSize) {
  uint64_t total = stubSize;
  std::pair<uint64_t, std::string> largest{0, ""};
  auto count = [&](const std::string& path) {
    uint64_t size = fileSize(path);
    total += size;
    largest = std::max(largest, {size, path});
  };
  for (const std::string& part : options.partFiles) count(part);
  if (options.method == cabMethodStored)
    for (const CabEntry& entry : entries) count(entry.sourcePath);
  if (total > largestPackageSize)
    throw CommandError(options.outputPath + " would be more than " + std::to_string(total) +
                       " bytes, and a package must stay below 2 GiB (the largest file is " + largest.second + ", " +
                       std::to_string(largest.first) +
                       " bytes): compress the files (--compress mszip or lzx) or ship some in a second package");
}

}  // namespace

void runBuild(const std::vector<std::string>& args, const Bytes& embeddedStub, std::ostream& out,
              std::ostream& warnings) {
  BuildOptions options = parseBuildOptions(args);
  Bytes stub = options.stubPath.empty() ? embeddedStub : readWholeFile(options.stubPath);
  if (options.elevate) requireAdministrator(stub);
  PackageNames names = preparePackageNames(options, warnings);
  refuseOversizedPackage(names.entries, options, stub.size());
  PartsFile built(options.outputPath + ".parts");
  if (!names.entries.empty()) buildCabinetParts(names.entries, options, built, warnings);
  std::vector<Bytes> added;
  for (const std::string& path : options.partFiles) added.push_back(readWholeFile(path));
  if (!added.empty()) checkAddedParts(built, added, options.partFiles, names.plan);
  warnWithoutDestination(options.settings, warnings);
  std::string written = options.signCommand.empty() ? options.outputPath : options.outputPath + ".unsigned";
  uint64_t size;
  try {
    size = writePackage(written, stub, options.settings, built, added, options.password);
  } catch (const CommandError& e) {
    throw CommandError(options.outputPath + ": " + e.what());
  }
  if (!options.signCommand.empty()) size = signPackage(options.signCommand, written, options.outputPath, warnings);
  chmod(options.outputPath.c_str(), 0755);
  out << "wrote " << options.outputPath << ": " << size << " bytes, " << plural(built.count() + added.size(), "part", "parts");
  if (!names.entries.empty()) out << ", " << plural(names.entries.size(), "file", "files");
  out << "\n";
}

void runList(const std::vector<std::string>& args, std::ostream& out) {
  std::string packagePath, password;
  for (size_t i = 0; i < args.size(); ++i) {
    if (takePasswordOption(args, &i, &password)) continue;
    if (packagePath.empty() && !args[i].empty() && args[i][0] != '-') {
      packagePath = args[i];
    } else {
      throw UsageError("list takes [--password TEXT|--password-file FILE|--password-env NAME] PACKAGE.exe");
    }
  }
  if (packagePath.empty()) throw UsageError("list takes one PACKAGE.exe");
  OpenedPackage package = openPackage(packagePath, password);
  const PackageView& view = package.view;
  uint32_t codePage = packageCodePage(view.settings);
  out << "      size  date       time      attrs  part  folder  method  name\n";
  size_t files = 0;
  uint64_t bytes = 0;
  for (size_t i = 0; i < view.parts.size(); ++i) {
    Bytes content = package.part(i);
    const uint8_t* part = content.data();
    size_t size = content.size();
    if (!looksLikeCabinet(part, size)) {
      out << "part " << i + 1 << ": "
          << (package.isProtected && !package.deciphered ? "enciphered (give the password to list it), "
                                                   : "not a cabinet, ")
          << size << " bytes\n";
      continue;
    }
    CabinetDirectory dir;
    try {
      dir = readCabinetDirectory(part, size);
    } catch (const CommandError& e) {
      throw CommandError("part " + std::to_string(i + 1) + ": " + e.what());
    }
    for (const CabinetDirectory::File& f : dir.files) {
      const CabinetDirectory::Folder* folder = folderOf(dir, f.folderIndex);
      char line[96];
      snprintf(line, sizeof line, "%10u  %s  %s  %4zu  %6s  %-6s  ", f.size, dateTimeText(f.date, f.time).c_str(),
               attributeLetters(f.attributes).c_str(), i + 1, folderText(f.folderIndex).c_str(),
               folder ? compressionName(folder->compressionType).c_str() : "?");
      out << line << shownStoredName(f.name, codePage) << "\n";
      ++files;
      bytes += f.size;
    }
  }
  out << plural(files, "file", "files") << ", " << bytes << " bytes, " << plural(view.parts.size(), "part", "parts")
      << "\n";
}

void runInfo(const std::vector<std::string>& args, std::ostream& out) {
  if (args.size() != 1) throw UsageError("info takes one PACKAGE.exe");
  Bytes file = readWholeFile(args[0]);
  PackageView view = readPackageView(file);
  PackagePart signature = certificateTable(file);
  out << "package: " << args[0] << "\n"
      << "image end: " << view.imageEnd << "\n"
      << "signed: "
      << (signature.size ? "yes (a certificate table of " + std::to_string(signature.size) + " bytes at offset " +
                               std::to_string(signature.offset) + ")"
                         : std::string("no"))
      << "\n"
      << "settings block: " << view.blockLength << " bytes\n"
      << "parts: " << view.parts.size() << "\n";
  for (size_t i = 0; i < view.parts.size(); ++i)
    out << "  part " << i + 1 << ": offset " << view.parts[i].offset << ", " << view.parts[i].size
        << " bytes\n";
  out << "settings:\n";
  uint32_t codePage = packageCodePage(view.settings);
  for (const SettingsEntry& entry : view.settings.entries) printEntry(entry, codePage, out);
  out << "switches the package understands (letters in any case; /D= before /A):\n"
         "  /S           silent: no questions and no windows; existing files are replaced\n"
         "  /Q           quiet: as /S, and no message box at all, not even for a failure\n"
         "  /D=folder    extract into this folder, in quotes when it holds blanks\n"
         "  /A text      the rest of the line goes to the program started after extraction\n"
         "  /?           list the switches and extract nothing\n";
}
