/*
 * Wraps the host's file calls so that extraction can create, inspect, replace and stamp files,
 * with failures thrown as CommandError. An OutputFile owns its open handle: a non-null handle
 * means the file is unfinished and is removed on destruction, and keep ends that state. The
 * functions that inspect and make folders rely on pathKind where a link must not pass for its
 * target.
 */
#include "builder/host_file.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <sys/utime.h>
#include <windows.h>
#else
#include <utime.h>
#endif

#include <filesystem>

#include "builder/code_page.h"
#include "builder/errors.h"

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what, const std::string& path) {
  throw CommandError("cannot " + what + " " + printableText(path) + ": " + strerror(errno));
}

}  // namespace

OutputFile::OutputFile(const std::string& path) : path_(path), file_(fopen(path.c_str(), "wb")) {
  if (!file_) fail("create", path);
}

OutputFile::~OutputFile() {
  if (!file_) return;
  fclose(file_);
  remove(path_.c_str());
}

void OutputFile::write(const void* data, size_t count) {
  if (fwrite(data, 1, count, file_) != count) fail("write", path_);
}

void OutputFile::keep() {
  // The member is cleared first, so that the destructor neither closes the handle a second time
  // nor removes a kept file. No write may follow.
  FILE* file = file_;
  file_ = nullptr;
  if (fclose(file) != 0) {
    // Saved because remove may change errno, from which fail takes its message.
    int error = errno;
    remove(path_.c_str());
    errno = error;
    fail("write", path_);
  }
}

PathKind pathKind(const std::string& path) {
#ifdef _WIN32
  // The library's status follows links and junctions here; the reparse-point attribute does not.
  DWORD attributes = GetFileAttributesW(fs::u8path(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return PathKind::link;
#endif
  std::error_code error;
  fs::file_status status = fs::symlink_status(fs::u8path(path), error);
  switch (status.type()) {
    case fs::file_type::not_found: return PathKind::missing;
    case fs::file_type::regular: return PathKind::file;
    case fs::file_type::directory: return PathKind::folder;
    case fs::file_type::symlink: return PathKind::link;
    // A path that cannot be examined counts as missing, which leaves it to the caller's attempt to
    // create it to report the reason.
    default: return error ? PathKind::missing : PathKind::other;
  }
}

void makeFolders(const std::string& path) {
  std::error_code error;
  fs::create_directories(fs::u8path(path), error);
  // Only the error code is tested, since create_directories also returns false when the folder
  // already exists.
  if (error) throw CommandError("cannot make the folder " + printableText(path) + ": " + error.message());
}

void ensureFolder(const std::string& path) {
  // Asked through pathKind, so a link to a folder is refused, whereas makeFolders accepts one.
  PathKind kind = pathKind(path);
  if (kind == PathKind::folder) return;
  if (kind != PathKind::missing)
    throw CommandError("cannot make the folder " + printableText(path) + ": " +
                       (kind == PathKind::link ? "a link is there (links are not followed)" : "a file is there"));
  std::error_code error;
  if (!fs::create_directory(fs::u8path(path), error))
    throw CommandError("cannot make the folder " + printableText(path) + ": " + error.message());
}

void removeFile(const std::string& path) {
#ifdef _WIN32
  _chmod(path.c_str(), _S_IREAD | _S_IWRITE);  // Windows removes no read-only file
#endif
  if (remove(path.c_str()) != 0) fail("remove", path);
}

void setModificationTime(const std::string& path, time_t when) {
#ifdef _WIN32
  struct _utimbuf times = {when, when};
  if (_utime(path.c_str(), &times) != 0) fail("set the time of", path);
#else
  struct utimbuf times = {when, when};
  if (utime(path.c_str(), &times) != 0) fail("set the time of", path);
#endif
}

void makeReadOnly(const std::string& path) {
#ifdef _WIN32
  if (_chmod(path.c_str(), _S_IREAD) != 0) fail("make read-only", path);
#else
  struct stat info;
  // Only the write bits are cleared from the current mode, so 0755 becomes 0555 and the execute
  // bits stay.
  if (stat(path.c_str(), &info) != 0 || chmod(path.c_str(), info.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH)) != 0)
    fail("make read-only", path);
#endif
}

bool timeFromDos(uint16_t date, uint16_t time, time_t* when) {
  struct tm t = {};
  // The date packs years since 1980, month and day in 7, 4 and 5 bits; the time packs hours,
  // minutes and two-second steps in 5, 6 and 5. Date 22639 gives 44, 3 and 15, so 15 March 2024;
  // time 28079 gives 13, 45 and 15, so 13:45:30.
  t.tm_year = 80 + (date >> 9);
  t.tm_mon = ((date >> 5) & 15) - 1;
  t.tm_mday = date & 31;
  t.tm_hour = time >> 11;
  t.tm_min = (time >> 5) & 63;
  t.tm_sec = (time & 31) * 2;
  // Lets mktime work out whether daylight saving time applies on that date.
  t.tm_isdst = -1;
  if (t.tm_mon < 0 || t.tm_mon > 11 || t.tm_mday == 0 || t.tm_hour > 23 || t.tm_min > 59 || t.tm_sec > 59)
    return false;
  *when = mktime(&t);
  return *when != (time_t)-1;
}
