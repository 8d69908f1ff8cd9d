#include "builder/commands.h"

#include <stdio.h>
#include <sys/stat.h>

#include "builder/build_options.h"
#include "builder/errors.h"
#include "builder/package_file.h"
#include "package/settings_block.h"

namespace {

std::string quoted(const Bytes& data) {
  std::string text = "\"";
  for (uint8_t b : data) {
    if (b == '"' || b == '\\') {
      text += '\\';
      text += (char)b;
    } else if (b < 0x20 || b == 0x7F) {
      char escape[8];
      snprintf(escape, sizeof escape, "\\x%02X", b);
      text += escape;
    } else {
      text += (char)b;
    }
  }
  return text + "\"";
}

std::string byteMeaning(uint8_t tag, uint8_t value) {
  static const char* const showModes[] = {"normal", "minimized", "maximized", "inherit"};
  switch (tag) {
    case TagShowMode: return value < 4 ? showModes[value] : "unknown";
    case TagVersion: return std::to_string(value / 10) + "." + std::to_string(value % 10);
    case TagOptionFlags: {
      std::string bits;
      if (value & optionKeepFolders) bits += "keep folders";
      if (value & optionNoInfoPage) bits += std::string(bits.empty() ? "" : ", ") + "no information page";
      return bits.empty() ? "none" : bits;
    }
  }
  return "";
}

void printEntry(const SettingsEntry& entry, std::ostream& out) {
  out << "  " << settingsTagName(entry.tag) << ": ";
  if (isByteTag(entry.tag)) {
    out << (int)entry.value;
    std::string meaning = byteMeaning(entry.tag, entry.value);
    if (!meaning.empty()) out << " (" << meaning << ")";
  } else if (entry.tag == TagHelperLibrary || entry.tag == TagStringsFile || entry.tag == TagInfoText) {
    out << entry.data.size() << " bytes, compressed";
  } else {
    out << quoted(entry.data);
  }
  out << "\n";
}

}  // namespace

void runBuild(const std::vector<std::string>& args, const Bytes& embeddedStub, std::ostream& out) {
  BuildOptions options = parseBuildOptions(args);
  Bytes stub = options.stubPath.empty() ? embeddedStub : readWholeFile(options.stubPath);
  std::vector<Bytes> parts;
  for (const std::string& path : options.partFiles) parts.push_back(readWholeFile(path));
  Bytes package = assemblePackage(stub, options.settings, parts);
  writeWholeFile(options.outputPath, package);
  chmod(options.outputPath.c_str(), 0755);
  out << "wrote " << options.outputPath << ": " << package.size() << " bytes, " << parts.size()
      << (parts.size() == 1 ? " part\n" : " parts\n");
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
  for (const SettingsEntry& entry : view.settings.entries) printEntry(entry, out);
}
