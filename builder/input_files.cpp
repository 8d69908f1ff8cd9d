#include "builder/input_files.h"

#include <algorithm>
#include <filesystem>

#include "builder/errors.h"

namespace fs = std::filesystem;

namespace {

std::string storedNameOf(const fs::path& relative) {
  std::string name;
  for (const fs::path& part : relative) {
    if (!name.empty()) name += '\\';
    name += part.string();
  }
  return name;
}

CabEntry entryFor(const fs::path& path, const std::string& storedName) {
  if (storedName.size() > 256) throw CommandError("the stored name is longer than 256 bytes: " + storedName);
  try {
    return cabEntryForFile(path.string(), storedName);
  } catch (const CabWriterError& e) {
    throw CommandError(e.what());
  }
}

std::string folded(std::string name) {
  std::replace(name.begin(), name.end(), '/', '\\');
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
  return name;
}

}  // namespace

std::vector<CabEntry> collectInputFiles(const std::vector<std::string>& inputs, std::ostream& warnings) {
  std::vector<CabEntry> entries;
  size_t linkedFolders = 0;
  std::string firstLinkedFolder;
  for (const std::string& input : inputs) {
    std::error_code error;
    fs::path root(input);
    fs::file_status status = fs::status(root, error);
    if (error || !fs::exists(status)) throw CommandError("cannot find " + input);
    if (fs::is_regular_file(status)) {
      entries.push_back(entryFor(root, root.filename().string()));
      continue;
    }
    if (!fs::is_directory(status)) throw CommandError(input + " is neither a file nor a folder");
    fs::recursive_directory_iterator walk(root, error), end;
    if (error) throw CommandError("cannot read the folder " + input + ": " + error.message());
    for (; walk != end; walk.increment(error)) {
      if (error) throw CommandError("cannot read the folder " + input + ": " + error.message());
      std::error_code statusError;
      fs::file_status s = fs::status(walk->path(), statusError);
      if (!statusError && fs::is_directory(s)) {
        // The walk does not enter linked folders, so a link cannot make it loop.
        if (walk->is_symlink() && linkedFolders++ == 0) firstLinkedFolder = walk->path().string();
        continue;
      }
      if (statusError || !fs::is_regular_file(s)) {
        warnings << "warning: skipping " << walk->path().string() << ": not a regular file or a broken link\n";
        continue;
      }
      entries.push_back(entryFor(walk->path(), storedNameOf(walk->path().lexically_relative(root))));
    }
    if (error) throw CommandError("cannot read the folder " + input + ": " + error.message());
  }
  if (linkedFolders)
    warnings << "warning: " << linkedFolders << " link(s) to folders not followed, the first " << firstLinkedFolder
             << "\n";
  // Names differing only in case land next to each other, so the clash test below sees them.
  std::sort(entries.begin(), entries.end(), [](const CabEntry& a, const CabEntry& b) {
    std::string fa = folded(a.storedName), fb = folded(b.storedName);
    return fa != fb ? fa < fb : a.storedName < b.storedName;
  });
  for (size_t i = 1; i < entries.size(); ++i)
    if (folded(entries[i].storedName) == folded(entries[i - 1].storedName))
      throw CommandError("two files would be stored as " + entries[i].storedName + ": " +
                         entries[i - 1].sourcePath + " and " + entries[i].sourcePath);
  return entries;
}

void markRunAfter(std::vector<CabEntry>& entries, const std::string& name) {
  for (CabEntry& entry : entries)
    if (folded(entry.storedName) == folded(name)) {
      entry.attributes |= cabAttributeRunAfter;
      return;
    }
  throw CommandError("--mark-run names no stored file: " + name);
}
