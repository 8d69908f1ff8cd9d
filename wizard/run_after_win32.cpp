#include "wizard/run_after.h"

#include "package/settings_block.h"
#include "platform/file_system.h"
#include "platform/memory.h"
#include "platform/message_box.h"
#include "resources/resource_ids.h"
#include "startup/package_settings.h"
#include "startup/run_state.h"
#include "startup/startup.h"
#include "startup/texts.h"

namespace {

// One text, the extensions each ended by a zero: no table of pointers in a stub that counts its
// bytes.
const char programExtensions[] = ".exe\0.com\0.bat\0";

void adjustStartupInfo(STARTUPINFOA* info) {
  static const WORD shown[] = {SW_SHOW, SW_MINIMIZE, SW_MAXIMIZE};
  int32_t mode = packageSettings.showMode;
  if (mode == showModeInherit) return;
  info->dwFlags |= STARTF_USESHOWWINDOW;
  if (mode >= showModeNormal && mode < showModeInherit) info->wShowWindow = shown[mode];
}

// "path" [runArgument] [runParameters], cut to fit 260 bytes.
void formCommandLine(const char* path, char* commandLine) {
  char line[3 * pathBufferSize + 8];
  lstrcpynA(line, "\"", sizeof line);
  lstrcpynA(line + 1, path, pathBufferSize);
  lstrcatA(line, "\"");
  const char* parts[] = {runArgument, packageSettings.runParameters};
  for (const char* part : parts) {
    if (!part) continue;
    uint32_t used = lstrlenA(line);
    if (used + 2 >= sizeof line) break;
    line[used] = ' ';
    lstrcpynA(line + used + 1, part, sizeof line - used - 1);
  }
  lstrcpynA(commandLine, line, pathBufferSize);
}

void showStartFailure(const char* commandLine) {
  char caption[100];
  if (!lookupText(sectionRunFailed, IDS_RUN_FAILED_CAPTION, caption, sizeof caption))
    tableText(IDS_RUN_FAILED_CAPTION, caption, sizeof caption);
  messageBox(0, commandLine, caption, MB_OK);
}

// Replaces `program` (a 260-byte buffer) by the full path of the first file of that name in the
// system folder or a folder of the search path (PATH, which holds the Windows folder); false when
// there is none.
bool findOnSearchPath(char* program) {
  DWORD listed = GetEnvironmentVariableA("PATH", 0, 0);
  uint32_t size = pathBufferSize + listed + 1;
  char* folders = static_cast<char*>(memAlloc(size));
  if (!folders) return false;
  UINT used = GetSystemDirectoryA(folders, pathBufferSize);
  folders[used++] = ';';
  folders[used] = 0;
  GetEnvironmentVariableA("PATH", folders + used, size - used);
  char found[pathBufferSize];
  DWORD length = SearchPathA(folders, program, 0, sizeof found, found, 0);
  memFree(folders);
  if (length == 0 || length >= sizeof found) return false;
  lstrcpyA(program, found);
  return true;
}

}  // namespace

int32_t isProgramFile(const char* path) {
  const char* dot = 0;
  for (const char* p = path; *p; p = CharNextA(p))
    if (*p == '.') dot = p;
  if (!dot) return 0;
  for (const char* extension = programExtensions; *extension; extension += lstrlenA(extension) + 1)
    if (CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, dot, -1, extension, -1) == CSTR_EQUAL)
      return 1;
  return 0;
}

INT_PTR CALLBACK waitWindowProc(HWND, UINT message, WPARAM, LPARAM) {
  if (message == WM_QUERYENDSESSION) {
    runState.endingSession = 1;
    cleanUp();
  }
  return 0;
}

int32_t runAfterExtraction() {
  STARTUPINFOA startup;
  startup.cb = sizeof startup;
  GetStartupInfoA(&startup);
  adjustStartupInfo(&startup);
  if (runState.skipRunAfter) return 0;

  char folder[pathBufferSize], path[pathBufferSize];
  lstrcpynA(folder, packageSettings.defaultFolder ? packageSettings.defaultFolder : WorkFolder,
            sizeof folder);
  lstrcpynA(path, folder, sizeof path);
  ensureTrailingBackslash(path);
  boundedAppend(path, sizeof path, packageSettings.runFile, platformLeadByte);
  bool found = true;
  if (!pathExists(path, 0)) {
    lstrcpynA(path, packageSettings.runFile, sizeof path);
    // Never the program of that name that someone put beside the package or in the current folder:
    // one found nowhere else is not started.
    found = !isProgramFile(path) || findOnSearchPath(path);
  }
  removeTrailingBackslash(folder);
  // Set before the start: the end of the session may clean up while the program runs.
  runState.startedInWorkFolder = packageSettings.defaultFolder == 0;

  if (!isProgramFile(path)) {
    // Without a show command of its own the document's program shows normally.
    int show = (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : SW_SHOWNORMAL;
    HINSTANCE opened = ShellExecuteA(0, "open", path, packageSettings.runParameters, folder, show);
    if (reinterpret_cast<INT_PTR>(opened) <= 32) return IDS_RUN_FAILED;
    pumpMessages(0);
    return 0;
  }

  char commandLine[pathBufferSize];
  formCommandLine(path, commandLine);
  HWND waitWindow = CreateDialogParamA(programInstance, MAKEINTRESOURCEA(IDD_WAIT), 0, waitWindowProc, 0);
  PROCESS_INFORMATION process;
  BOOL started = found && CreateProcessA(0, commandLine, 0, 0, FALSE, 0, 0, folder, &startup, &process);
  DWORD exitCode = 0;
  if (started) {
    CloseHandle(process.hThread);
    do pumpMessages(0);
    while (WaitForSingleObject(process.hProcess, 100) == WAIT_TIMEOUT);
    if (!GetExitCodeProcess(process.hProcess, &exitCode)) exitCode = 0;
    CloseHandle(process.hProcess);
  }
  if (waitWindow) DestroyWindow(waitWindow);
  if (!started) {
    showStartFailure(commandLine);
    return IDS_RUN_FAILED;
  }
  // A program that failed has told its user why; its code tells the caller of the package.
  runState.programFailed = exitCode != 0;
  return (int32_t)exitCode;
}
