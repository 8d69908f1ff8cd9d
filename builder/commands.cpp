#include "builder/commands.h"

#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>

#include "builder/build_checks.h"
#include "builder/build_options.h"
#include "builder/cabinet_directory.h"
#include "builder/code_page.h"
#include "builder/embedded_files.h"
#include "builder/errors.h"
#include "builder/name_rules.h"
#include "builder/opened_package.h"
#include "builder/package_file.h"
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
  out << "wrote " << options.outputPath << ": " << package.size() << " bytes, " << plural(parts.size(), "part", "parts");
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
  const Bytes& file = package.file;
  const PackageView& view = package.view;
  uint32_t codePage = packageCodePage(view.settings);
  out << "      size  date       time      attrs  part  folder  method  name\n";
  size_t files = 0;
  uint64_t bytes = 0;
  for (size_t i = 0; i < view.parts.size(); ++i) {
    const uint8_t* part = file.data() + view.parts[i].offset;
    size_t size = view.parts[i].size;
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
  PackageView view = readPackageView(readWholeFile(args[0]));
  out << "package: " << args[0] << "\n"
      << "image end: " << view.imageEnd << "\n"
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
