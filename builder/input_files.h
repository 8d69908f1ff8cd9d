// The files named on the command line of `sfxpack build`, as found on the host.
#pragma once
#include <stdint.h>

#include <deque>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cabinet/writer/cab_writer.h"
#include "cabinet/writer/text_arena.h"

// A file found: in a folder of the scan, under its own name there. 32 bytes: a tree of many files
// costs little more than their names.
struct InputFile {
  const char* name;  // the host's name of the file (UTF-8); the whole path for a file named directly
  uint32_t nameSize;
  uint32_t folder;  // in InputScan::folders
  // What it is stored with: looked up by the listing on the way where it can, by the name checks
  // otherwise (a file named directly, one the listing could not examine, a system whose listing
  // does not look); attributes 0 until then, and where the file could not be examined at all.
  CabFileStamp stamp;
};

// A host folder of the scan, kept once for all its files.
struct InputFolder {
  std::string_view source;    // its path with the separator before a file's name; empty for files named directly
  std::string_view stored;    // the stored folders its files go below, joined by '/' (which no name holds)
  std::string_view fileName;  // for a file named directly, the last component of its stored name
};

// An input of a build: a host file or folder, and where its files go in the package.
struct InputSource {
  InputSource(const std::string& hostPath = "", std::vector<std::string> folder = {}, std::string name = "")
      : path(hostPath), storedFolder(std::move(folder)), storedName(std::move(name)) {}
  InputSource(const char* hostPath) : path(hostPath) {}
  std::string path;                       // UTF-8
  std::vector<std::string> storedFolder;  // the stored folders its files go below; empty: the root
  std::string storedName;                 // a file's stored name; empty: its own name
};

struct InputScan {
  std::deque<InputFolder> folders;
  std::deque<InputFile> files;
  std::vector<std::string> problems;  // inputs and folders that cannot be read, a line each
  TextArena text;                     // holds the names of `folders` and `files`

  std::string_view name(const InputFile& file) const { return {file.name, file.nameSize}; }
  std::string sourcePath(const InputFile& file) const {
    return std::string(folders[file.folder].source).append(name(file));
  }
  // The last component of its stored name.
  std::string_view storedName(const InputFile& file) const {
    std::string_view renamed = folders[file.folder].fileName;
    return renamed.empty() ? name(file) : renamed;
  }
};

// A folder contributes every regular file below it, stored under its path relative to the folder;
// a file named directly is stored under its own name (or its storedName); both below the input's
// storedFolder. Left out is every file or folder below an
// input folder, and every file named directly, that matches one of `excludes`: a pattern without
// '/' is matched against the name alone, one with '/' against the path relative to the input
// folder (see globMatches). Warns on `warnings` about skipped special files and links to folders,
// which are not followed; a link to a file counts as that file. Folders are listed on `threads`
// threads; the scan, its problems and its warnings are the same for every count. The stamps the
// listing looks up follow `times`.
InputScan collectInputFiles(const std::vector<InputSource>& inputs, const std::vector<std::string>& excludes,
                            std::ostream& warnings, unsigned threads = 1, const CabTimeRule& times = {});

// True when `text` matches `pattern`: '*' stands for any characters but '/', '?' for one of them,
// "[abc]", "[a-z]" and "[!abc]" for one character of a set or outside it; letters match in their
// own case only, and every other character stands for itself.
bool globMatches(const std::string& pattern, const std::string& text);

// Adds a problem when the package `output` would replace one of `inputs` (files, folders or
// parts) or land inside an input folder, where the next build would pack it.
void checkOutputIsNoInput(const std::string& output, const std::vector<std::string>& inputs,
                          std::vector<std::string>& problems);
