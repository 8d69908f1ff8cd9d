/*
 * Answers each question about a path from the result of a platform file call. createFolderPath
 * calls itself on the parent until one exists or can be made, then creates the missing folders on
 * the way back. Both it and checkDestinationPath lean on the path text routines, handing them
 * platformLeadByte.
 */
#include "platform/file_system.h"

#include <windows.h>

#include "platform/buffer_sizes.h"

int platformLeadByte(uint8_t byte) { return IsDBCSLeadByte(byte); }

int32_t pathExists(const char* path, uint32_t attributeMask) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(path, &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  FindClose(search);
  if (attributeMask && !(found.dwFileAttributes & attributeMask)) return 0;
  return 1;
}

int32_t createFolderPath(const char* path) {
  if (CreateDirectoryA(path, 0)) return 0;
  DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS) return 0;
  if (error == ERROR_ACCESS_DENIED) return 7;
  char parent[pathBufferSize];
  if (!parentFolder(parent, path, platformLeadByte)) return 1;
  // For "C:\a\b" with neither folder present, this makes "C:\a" and the second try below makes
  // "b". A refusal (7) for a parent becomes 1 here.
  if (createFolderPath(parent) != 0) return 1;
  // A path ending in a backslash names the parent just made: it exists now.
  if (CreateDirectoryA(path, 0) || GetLastError() == ERROR_ALREADY_EXISTS) return 0;
  return 1;
}

int32_t checkDestinationPath(const char* text) {
  static const char driveProbe[] = ".";  // "C:\." has the attributes of the drive's root
  char work[pathBufferSize + sizeof driveProbe];
  lstrcpynA(work, text, pathBufferSize);
  trimLeadingSpace(work);
  trimTrailingSpace(work);
  int length = lstrlenA(work);
  bool namesDrive = (length == 2 || length == 3) && work[1] == ':';
  // "C:" becomes "C:\" and then "C:\.", while "C:\a" has length 4 and is probed as typed.
  if (namesDrive) {
    ensureTrailingBackslash(work);
    lstrcatA(work, driveProbe);
  }
  bool found = GetFileAttributesA(work) != INVALID_FILE_ATTRIBUTES;
  if (namesDrive) return found ? 1 : -1;
  return found ? 2 : -2;
}
