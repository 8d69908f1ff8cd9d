/*
 * Turns the build arguments into one package: a stub, its settings, newly written cabinets and
 * ready-made parts. runBuild fixes the order: options, stub and stored names are settled and the
 * size is checked first, then buildCabinetParts fills a PartsFile, and writePackage joins the
 * pieces. With a sign command, the package goes to an intermediate name and signPackage makes the
 * final file from it. The size and part counts gathered on the way feed the closing summary line.
 */
#include "builder/commands.h"

#include <sys/stat.h>

#include <algorithm>

#include "builder/build_checks.h"
#include "builder/build_options.h"
#include "builder/code_page.h"
#include "builder/errors.h"
#include "builder/name_rules.h"
#include "builder/package_file.h"
#include "builder/package_signing.h"
#include "builder/package_writer.h"
#include "builder/progress.h"
#include "builder/stub_manifest.h"
#include "builder/text_format.h"
#include "package/part_cipher.h"

namespace {

// What `step` answers; an error it throws about the package names the package.
template <typename Step>
auto namingPackage(const BuildOptions& options, Step step) -> decltype(step()) {
  try {
    return step();
  } catch (const CommandError& e) {
    // Rethrown as a plain CommandError, so a PackageError or PasswordError would lose its own exit
    // code here. UsageError is not derived from CommandError and passes through unchanged.
    throw CommandError(options.outputPath + ": " + e.what());
  }
}

}  // namespace

// Translates the build options into writer options, lets writeCabinetSet fill `parts`, then warns
// about cabinets that exceed the part size. With no `sizes`, the writer gets no size table and the
// progress total stays 0.
void buildCabinetParts(const CabEntryList& entries, const std::vector<uint64_t>& sizes, const BuildOptions& options,
                       PartsFile& parts, std::ostream& warnings) {
  CabWriterOptions writer;
  writer.method = options.method;
  writer.level = options.level;
  writer.maxCabinetSize = options.partSize;
  writer.jobs = workingThreads(options);
  if (!sizes.empty()) writer.sourceSizes = &sizes;
  uint64_t contentBytes = 0;
  for (uint64_t size : sizes) contentBytes += size;
  writer.output = &parts;
  writer.spillPath = options.outputPath + ".blocks";
  CabinetSet set;
  try {
    ProgressLine line(warnings, progressWanted(options.quiet), "compressing", contentBytes, entries.size());
    // The callback holds a reference to `line`, which ends with the try block, so writer.progress
    // must not be called after it.
    writer.progress = [&line](size_t bytes, size_t files) {
      line.addBytes(bytes);
      if (files) line.addFile();
    };
    set = writeCabinetSet(entries, {}, writer);
  } catch (const CabLimitError& e) {
    throw CommandError(options.outputPath + ": " + e.what() +
                       (options.partSize ? "" : "; give --part-size to spread the files over several parts"));
  } catch (const CabWriterError& e) {
    throw CommandError(options.outputPath + ": " + e.what());
  }
  // `k` is a cabinet's index, and the search finds the first entry stored in it. With
  // cabinetOfEntry {0, 0, 1, 2} and k = 1, `first` is 2 and the warning speaks of part 2. An
  // oversized cabinet must therefore hold at least one entry, or entries[first] would be out of
  // range.
  for (size_t k : set.oversized) {
    size_t first = std::find(set.cabinetOfEntry.begin(), set.cabinetOfEntry.end(), k) - set.cabinetOfEntry.begin();
    warnings << "warning: part " << k + 1 << " (" << set.sizes[k] << " bytes) is larger than --part-size: "
             << printableText(entries[first].sourcePath()) << " alone does not fit\n";
  }
  parts.stampSetId();
}

namespace {

// A package is at least as large as the stub, the added parts and, stored uncompressed, the files:
// one that cannot stay below the limit is refused before any file is read.
void refuseOversizedPackage(const PackageNames& names, const std::vector<PackageBytes>& added,
                            const BuildOptions& options, uint64_t stubSize) {
  uint64_t total = stubSize;
  std::pair<uint64_t, std::string> largest{0, ""};
  // Pairs compare by size first and by path on a tie, so `largest` ends as the biggest file with
  // its name.
  auto count = [&](uint64_t size, const std::string& path) {
    total += size;
    largest = std::max(largest, {size, path});
  };
  // added[k] was opened from partFiles[k]; the two lists must keep the same order.
  for (size_t k = 0; k < added.size(); ++k) count(added[k].size, options.partFiles[k]);
  if (options.method == cabMethodStored)
    for (size_t i = 0; i < names.entries.size(); ++i) count(names.sizes[i], names.entries[i].sourcePath());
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
  for (const std::string& warning : options.warnings) warnings << "warning: " << warning << "\n";
  Bytes stub = options.stubPath.empty() ? embeddedStub : readWholeFile(options.stubPath);
  if (options.elevate) requireAdministrator(stub);
  PackageNames names = preparePackageNames(options, warnings);
  // Opened before anything is written, and read in pieces where needed, never whole.
  std::vector<PackageBytes> added;
  for (const std::string& path : options.partFiles) added.push_back(openFileBytes(path));
  refuseOversizedPackage(names, added, options, stub.size());
  // The callback gives the room needed in front of the parts for a number of cabinets, with the
  // added parts counted in: 3 cabinets and 2 part files ask headRoom for 5. It refers to `stub`
  // and `options`, which must outlive `built`.
  PartsFile built(options.outputPath + ".parts", [&](size_t cabinets) {
    return namingPackage(options, [&] { return headRoom(stub, options.settings, cabinets + options.partFiles.size()); });
  });
  // Without input files no cabinet is made, and the package consists of the added parts alone.
  if (!names.entries.empty()) buildCabinetParts(names.entries, names.sizes, options, built, warnings);
  checkAddedParts(built, added, options.partFiles, names.plan);
  warnWithoutDestination(options.settings, warnings);
  std::string written = options.signCommand.empty() ? options.outputPath : options.outputPath + ".unsigned";
  uint64_t size =
      namingPackage(options, [&] { return writePackage(written, stub, options.settings, built, added, options.password); });
  // The signed file's size replaces the unsigned one, so the summary reports what was finally
  // written.
  if (!options.signCommand.empty()) size = signPackage(options.signCommand, written, options.outputPath, warnings);
  chmod(options.outputPath.c_str(), 0755);
  // Stands before the quiet check, so the verbose list is printed even when the summary is not.
  if (options.verbose)
    for (size_t i = 0; i < names.entries.size(); ++i)
      out << "packed " << shownStoredName(std::string(names.entries[i].storedName), names.plan.codePage) << "\n";
  if (options.quiet) return;
  out << "wrote " << options.outputPath << ": " << size << " bytes, " << plural(built.count() + added.size(), "part", "parts");
  if (!names.entries.empty()) out << ", " << plural(names.entries.size(), "file", "files");
  out << "\n";
}
