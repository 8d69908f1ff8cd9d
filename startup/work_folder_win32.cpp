/*
 * Deletes a folder tree from the leaves up. Each failed deletion goes through deleteOrSchedule,
 * which passes the path to deleteAtRestart only while the session ends. That tries MoveFileExA
 * first and falls back on the restart list.
 */
#include <windows.h>

#include "platform/file_system.h"
#include "platform/memory.h"
#include "startup/run_state.h"
#include "startup/work_folder.h"

namespace {

const char restartKey[] = "NUL";
const uint32_t restartListSize = 32000;

void deleteOrSchedule(const char* path, BOOL deleted) {
  if (!deleted && runState.endingSession) deleteAtRestart(path);
}

}  // namespace

void addToRestartList(const char* path) {
  char shortPath[pathBufferSize];
  if (!GetShortPathNameA(path, shortPath, sizeof shortPath)) lstrcpynA(shortPath, path, sizeof shortPath);
  char* list = static_cast<char*>(memAlloc(restartListSize));
  if (!list) return;
  // All entries share one key, and writing by key would replace the entry already there. So the
  // whole section is read, extended and written back.
  DWORD used = GetPrivateProfileSectionA(restartSection, list, restartListSize - 1, restartFile);
  if (used == 0) {
    WritePrivateProfileStringA(restartSection, restartKey, shortPath, restartFile);
  } else {
    // Entries end with a zero each; one more entry and the closing zero must fit.
    uint32_t entryLength = lstrlenA(restartKey) + 1 + lstrlenA(shortPath) + 1;
    // For "C:\T" entryLength is 3 + 1 + 4 + 1 = 9. When the list is full the new entry is dropped
    // and the old ones stay.
    if (used + entryLength + 1 < restartListSize) {
      wsprintfA(list + used, "%s=%s", restartKey, shortPath);
      list[used + entryLength] = 0;
      WritePrivateProfileSectionA(restartSection, list, restartFile);
    }
  }
  memFree(list);
}

void deleteAtRestart(const char* path) {
  if (!MoveFileExA(path, 0, MOVEFILE_DELAY_UNTIL_REBOOT)) addToRestartList(path);
}

void deleteTree(const char* folder) {
  if (!isWorkFolderPath(folder)) return;
  char pattern[pathBufferSize];
  lstrcpynA(pattern, folder, sizeof pattern);
  boundedAppend(pattern, sizeof pattern, "*", platformLeadByte);
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA(pattern, &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      char path[pathBufferSize];
      lstrcpynA(path, folder, sizeof path);
      boundedAppend(path, sizeof path, entry.cFileName, platformLeadByte);
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        // This also skips "." and "..", which would lead the recursion back into this folder and
        // up into its parent.
        if (entry.cFileName[0] == '.') continue;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
          // A junction or symbolic link: the link goes, what it points to is never entered.
          deleteOrSchedule(path, RemoveDirectoryA(path));
          continue;
        }
        // The recursive call appends names straight to the path, so it must end in a backslash.
        ensureTrailingBackslash(path);
        deleteTree(path);
      } else {
        deleteOrSchedule(path, DeleteFileA(path));
      }
    } while (FindNextFileA(search, &entry));
    // An open search would keep the folder from being removed below.
    FindClose(search);
  }
  char self[pathBufferSize];
  lstrcpynA(self, folder, sizeof self);
  removeTrailingBackslash(self);
  deleteOrSchedule(self, RemoveDirectoryA(self));
}
