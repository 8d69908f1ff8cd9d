#include "builder/embedded_command.h"

#include <algorithm>
#include <map>

#include "builder/embedded_files.h"
#include "builder/errors.h"
#include "builder/host_file.h"
#include "builder/package_file.h"

namespace {

const char usage[] = "extract --embedded takes [--overwrite] --embedded DIR PACKAGE.exe";

}  // namespace

bool asksForEmbeddedFiles(const std::vector<std::string>& args) {
  return std::find(args.begin(), args.end(), "--embedded") != args.end();
}

void runExtractEmbedded(const std::vector<std::string>& args, std::ostream& out) {
  std::string folder, packagePath;
  bool overwrite = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--embedded" && i + 1 < args.size() && folder.empty()) folder = args[++i];
    else if (args[i] == "--overwrite") overwrite = true;
    else if (packagePath.empty() && !args[i].empty() && args[i][0] != '-') packagePath = args[i];
    else throw UsageError(usage);
  }
  if (folder.empty() || packagePath.empty()) throw UsageError(usage);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  PackageView view = readPackageView(readWholeFile(packagePath));

  // The stub takes the last record of each kind.
  std::map<uint8_t, const SettingsEntry*> files;
  for (const SettingsEntry& entry : view.settings.entries)
    if (isEmbeddedFileTag(entry.tag)) files[entry.tag] = &entry;
  if (files.empty()) {
    out << packagePath << " carries no embedded files\n";
    return;
  }
  makeFolders(folder);
  for (const auto& [tag, entry] : files) {
    Bytes expanded;
    try {
      expanded = expandPayload(entry->data);
    } catch (const CommandError& e) {
      throw CommandError("the " + settingsTagName(tag) + ": " + e.what());
    }
    std::string path = folder + "/" + embeddedFileName(*entry, expanded);
    PathKind kind = pathKind(path);
    if (kind != PathKind::missing) {
      if (!overwrite || kind == PathKind::folder) throw CommandError(path + " exists (give --overwrite to replace it)");
      removeFile(path);
    }
    OutputFile file(path);
    file.write(expanded.data(), expanded.size());
    file.keep();
    out << "wrote " << path << ": the " << settingsTagName(tag) << ", " << expanded.size() << " bytes\n";
  }
}
