/*
 * Writes the files carried in a package's settings out to a folder. The last record of each kind
 * is picked, expanded in memory and only then written, so a damaged record leaves an existing file
 * of that name alone.
 */
#include "builder/embedded_command.h"

#include <map>

#include "builder/embedded_files.h"
#include "builder/errors.h"
#include "builder/host_file.h"
#include "builder/opened_package.h"

void runExtractEmbedded(const ReadOptions& options, std::ostream& out) {
  std::string folder = options.embeddedFolder;
  const std::string& packagePath = options.operands[0];
  bool overwrite = options.overwrite;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  OpenedPackage package = openPackage(packagePath, "");
  const PackageView& view = package.view;

  // The stub takes the last record of each kind.
  std::map<uint8_t, const SettingsEntry*> files;
  for (const SettingsEntry& entry : view.settings.entries)
    if (isEmbeddedFileTag(entry.tag)) files[entry.tag] = &entry;
  // Returns before makeFolders, so a package without embedded files leaves no folder behind.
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
      // A payload that does not expand means a damaged package, so the error becomes a
      // PackageError and the exit code 3 instead of 1.
      throw PackageError("the " + settingsTagName(tag) + ": " + e.what());
    }
    std::string path = folder + "/" + embeddedFileName(*entry, expanded);
    PathKind kind = pathKind(path);
    if (kind != PathKind::missing) {
      // A folder in the way is refused even with --overwrite.
      if (!overwrite || kind == PathKind::folder) throw CommandError(path + " exists (give --overwrite to replace it)");
      removeFile(path);
    }
    OutputFile file(path);
    file.write(expanded.data(), expanded.size());
    file.keep();
    out << "wrote " << path << ": the " << settingsTagName(tag) << ", " << expanded.size() << " bytes\n";
  }
}
