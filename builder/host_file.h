// Files and folders of the host system for `sfxpack extract`: stdio and std::filesystem, with the
// few calls that differ between POSIX and Windows kept in here. Paths are UTF-8 (on Windows the
// program's code page is UTF-8, see builder/sfxpack.manifest).
#pragma once
#include <stdint.h>
#include <stdio.h>
#include <time.h>

#include <string>

// A file being written. Unless kept, it is closed and removed when the object goes away, so a
// failed extraction leaves no truncated file behind.
class OutputFile {
 public:
  // Creates `path` anew. Throws CommandError.
  explicit OutputFile(const std::string& path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Throws CommandError when not all bytes are written.
  void write(const void* data, size_t count);
  // Closes the file for good. Throws CommandError when the close fails (the file is removed).
  void keep();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  FILE* file_;
};

enum class PathKind { missing, file, folder, link, other };

// What is at `path`; a link is reported as a link, never followed.
PathKind pathKind(const std::string& path);

// Creates the folder `path` and the missing ones above it. Throws CommandError.
void makeFolders(const std::string& path);

// Creates the folder `path` (its parent must exist) unless it is a folder already. Throws
// CommandError when something else is there, a link to a folder included.
void ensureFolder(const std::string& path);

// Removes the file or link at `path`, read-only or not. Throws CommandError.
void removeFile(const std::string& path);

// Sets the modification (and access) time. Throws CommandError.
void setModificationTime(const std::string& path, time_t when);

// Takes away every write permission. Throws CommandError.
void makeReadOnly(const std::string& path);

// A DOS date and time in local time; false for a date or time that does not exist.
bool timeFromDos(uint16_t date, uint16_t time, time_t* when);
