#include "builder/commands.h"

#include <sys/stat.h>

#include <algorithm>

#include "builder/build_checks.h"
#include "builder/build_options.h"
#include "builder/code_page.h"
#include "builder/errors.h"
#include "builder/name_rules.h"
#include "builder/package_file.h"
#include "builder/stub_manifest.h"
#include "builder/text_format.h"
#include "package/part_cipher.h"

namespace {

// The same files give the same set identifier, so a build can be repeated byte for byte.
uint16_t setIdFor(const std::vector<CabEntry>& entries) {
  uint32_t hash = 2166136261u;
  auto mix = [&](uint8_t b) { hash = (hash ^ b) * 16777619u; };
  for (const CabEntry& e : entries) {
    for (char c : e.storedName) mix((uint8_t)c);
    mix(0);
  }
  return (uint16_t)(hash ^ hash >> 16);
}

}  // namespace

std::vector<Bytes> buildCabinetParts(const std::vector<CabEntry>& entries, const BuildOptions& options,
                                     std::ostream& warnings) {
  CabWriterOptions writer;
  writer.method = options.method;
  writer.level = options.level;
  writer.maxCabinetSize = options.partSize;
  writer.setId = setIdFor(entries);
  CabinetSet set;
  try {
    set = writeCabinetSet(entries, {}, writer);
  } catch (const CabWriterError& e) {
    throw CommandError(e.what());
  }
  for (size_t k : set.oversized) {
    size_t first = std::find(set.cabinetOfEntry.begin(), set.cabinetOfEntry.end(), k) - set.cabinetOfEntry.begin();
    warnings << "warning: part " << k + 1 << " (" << set.cabinets[k].size() << " bytes) is larger than --part-size: "
             << entries[first].storedName << " alone does not fit\n";
  }
  return std::move(set.cabinets);
}

namespace {

void cipherParts(std::vector<Bytes>& parts, const std::string& password, CipherDirection direction) {
  uint32_t length = static_cast<uint32_t>(password.size());
  Bytes key(length);
  deriveCipherKey(password.c_str(), length, key.data());
  for (Bytes& part : parts)
    cipherBytes(part.data(), static_cast<uint32_t>(part.size()), 0, key.data(), length, direction);
}

}  // namespace

void encipherParts(std::vector<Bytes>& parts, const std::string& password) {
  cipherParts(parts, password, cipherEncode);
}

void decipherParts(std::vector<Bytes>& parts, const std::string& password) {
  cipherParts(parts, password, cipherDecode);
}

void runBuild(const std::vector<std::string>& args, const Bytes& embeddedStub, std::ostream& out,
              std::ostream& warnings) {
  BuildOptions options = parseBuildOptions(args);
  for (const std::string& warning : options.warnings) warnings << "warning: " << warning << "\n";
  Bytes stub = options.stubPath.empty() ? embeddedStub : readWholeFile(options.stubPath);
  if (options.elevate) requireAdministrator(stub);
  PackageNames names = preparePackageNames(options, warnings);
  std::vector<Bytes> parts;
  if (!names.entries.empty()) parts = buildCabinetParts(names.entries, options, warnings);
  size_t builtParts = parts.size();
  for (const std::string& path : options.partFiles) parts.push_back(readWholeFile(path));
  checkAddedParts(parts, builtParts, options.partFiles, names.plan);
  warnWithoutDestination(options.settings, warnings);
  if (!options.password.empty()) encipherParts(parts, options.password);
  Bytes package = assemblePackage(stub, options.settings, parts);
  writeWholeFile(options.outputPath, package);
  chmod(options.outputPath.c_str(), 0755);
  if (options.verbose)
    for (const CabEntry& entry : names.entries)
      out << "packed " << shownStoredName(entry.storedName, names.plan.codePage) << "\n";
  if (options.quiet) return;
  out << "wrote " << options.outputPath << ": " << package.size() << " bytes, " << plural(parts.size(), "part", "parts");
  if (!names.entries.empty()) out << ", " << plural(names.entries.size(), "file", "files");
  out << "\n";
}
