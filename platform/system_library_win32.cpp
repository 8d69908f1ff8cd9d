/*
 * Narrows where libraries are loaded from, by a process-wide setting where available and by full
 * path.
 */
#include "platform/system_library.h"

#include "platform/buffer_sizes.h"

void restrictLibrarySearch() {
  typedef BOOL(WINAPI * SetDefaultDllDirectoriesFunction)(DWORD);
  const DWORD searchSystem32 = 0x800;  // LOAD_LIBRARY_SEARCH_SYSTEM32
  SetDefaultDllDirectoriesFunction restrict = libraryFunction<SetDefaultDllDirectoriesFunction>(
      GetModuleHandleA("kernel32"), "SetDefaultDllDirectories");
  if (restrict) restrict(searchSystem32);
}

HMODULE loadSystemLibrary(const char* fileName) {
  char path[pathBufferSize];
  UINT length = GetSystemDirectoryA(path, sizeof path);
  // Counts the backslash and, through >=, the terminator. A buffer too small for the folder makes
  // length exceed its size, which is refused here too.
  if (length == 0 || length + 1 + lstrlenA(fileName) >= sizeof path) return 0;
  path[length] = '\\';
  lstrcpyA(path + length + 1, fileName);
  return LoadLibraryA(path);
}
