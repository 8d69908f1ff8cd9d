#include "startup/path_variables.h"

#include <windows.h>

#include "platform/file_system.h"
#include "platform/memory.h"
#include "startup/run_state.h"

namespace {

const char foldersKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
const char programFilesValue[] = "ProgramFilesDir";
const char commonFilesValue[] = "CommonFilesDir";
const char windowsSubfolder[] = "\\ShellNew";  // variable 5: exactly nine characters
const char fallbackTemp[] = "\\TEMP";          // variable 6 when the temp folder is missing

static_assert(sizeof foldersKey - 1 <= 43 && sizeof programFilesValue - 1 <= 15 &&
                  sizeof commonFilesValue - 1 <= 15 && sizeof windowsSubfolder - 1 == 9 &&
                  sizeof fallbackTemp - 1 <= 7,
              "the fixed names fit their bounds");

// Variable n becomes a copy of ScratchText (unset when memory runs out).
void setVariable(int n) {
  memFree(PathVariable[n]);
  PathVariable[n] = (char*)memAlloc(lstrlenA(ScratchText) + 1);
  if (PathVariable[n]) lstrcpyA(PathVariable[n], ScratchText);
}

void unsetVariable(int n) {
  memFree(PathVariable[n]);
  PathVariable[n] = 0;
}

// Any registry type is taken as text; the data is terminated where it ends.
void readFolderValue(HKEY key, const char* name, int n) {
  DWORD size = pathBufferSize;
  if (RegQueryValueExA(key, name, 0, 0, (BYTE*)ScratchText, &size) != ERROR_SUCCESS) {
    unsetVariable(n);
    return;
  }
  ScratchText[size < pathBufferSize ? size : pathBufferSize - 1] = 0;
  setVariable(n);
}

}  // namespace

void readSystemFolders() {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, foldersKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    readFolderValue(key, programFilesValue, 1);
    readFolderValue(key, commonFilesValue, 2);
    RegCloseKey(key);
  } else {
    unsetVariable(1);
    unsetVariable(2);
  }

  ScratchText[0] = 0;
  GetWindowsDirectoryA(ScratchText, pathBufferSize);
  setVariable(3);
  lstrcatA(ScratchText, windowsSubfolder);
  setVariable(5);

  ScratchText[0] = 0;
  GetSystemDirectoryA(ScratchText, pathBufferSize);
  setVariable(4);

  ScratchText[0] = 0;
  DWORD n = GetTempPathA(pathBufferSize, ScratchText);
  if (n >= pathBufferSize) ScratchText[0] = 0;  // too long for a path buffer: use the fallback
  int length = lstrlenA(ScratchText);
  if (length > 0 && ScratchText[length - 1] == '\\') ScratchText[length - 1] = 0;
  if (ScratchText[0] && pathExists(ScratchText, attributeFolder)) {
    setVariable(6);
  } else {
    lstrcpynA(ScratchText, PathVariable[3] ? PathVariable[3] : "", pathBufferSize);
    lstrcatA(ScratchText, fallbackTemp);
    setVariable(6);
    createFolderPath(ScratchText);
  }
}
