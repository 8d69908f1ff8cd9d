// What happens to each file the cabinet reader offers: its target, the overwrite question, the
// space test, and its date, time and attributes once written. A target is never written through a
// link or junction below the destination, never cut to fit, and never left half written.
#include <windows.h>
#include <commctrl.h>

#include "extract/extraction.h"
#include "extract/free_space.h"
#include "extract/part_splitter.h"
#include "package/stored_name.h"
#include "platform/file_callbacks.h"
#include "platform/file_system.h"
#include "resources/resource_ids.h"
#include "startup/embedded_files.h"
#include "startup/package_settings.h"
#include "startup/run_state.h"
#include "startup/startup.h"
#include "startup/texts.h"

namespace {

const int32_t formatBufferSize = 260;
const uint32_t keptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

bool keepsFolders() { return packageSettings.keepFolders && (packageSettings.optionFlags & 1); }

INT_PTR CALLBACK overwriteDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    localizeDialog(dialog, IDD_OVERWRITE, 0);
    SetDlgItemTextA(dialog, IDC_EXISTING_PATH, reinterpret_cast<const char*>(lParam));
    return TRUE;
  }
  if (message == WM_COMMAND) {
    EndDialog(dialog, LOWORD(wParam));
    return TRUE;
  }
  return FALSE;
}

// The file between its copy and close notifications: its target path (empty while none is open)
// and whether it replaced a file that was there.
char openedTarget[pathBufferSize];
bool replacedFile;

// The last folder below the destination found free of links, or made, in this run: the files of
// one folder walk its path once.
char soundFolder[pathBufferSize];

// A target that is one of this run's part files, which a package without a default folder
// extracts next to; the platform's full form of the path drops what the file system ignores.
bool isPartFile(const char* target) {
  char full[pathBufferSize], *name;
  DWORD length = GetFullPathNameA(target, sizeof full, full, &name);
  if (length == 0 || length >= sizeof full) lstrcpynA(full, target, sizeof full);
  for (uint32_t part = 1; part <= packageSettings.partCount; ++part) {
    char path[pathBufferSize];
    partFilePath(part, path);
    if (CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, full, -1, path, -1) == CSTR_EQUAL) return true;
  }
  return false;
}

// Walks the folders of `target` below the DestinationFolder: one that is a link or a junction (a
// reparse point) refuses the target; the first one missing is made, with those below it. Answers
// 0 or IDS_LINK_IN_DESTINATION.
int32_t prepareFolders(char* target) {
  char* below = target + lstrlenA(DestinationFolder);
  char* separator = const_cast<char*>(storedFileComponent(below, platformLeadByte)) - 1;
  if (separator < below) return 0;
  *separator = 0;
  int32_t result = 0;
  if (lstrcmpA(target, soundFolder) != 0) {
    for (char* p = below;; p = CharNextA(p)) {
      if (*p && *p != '\\') continue;
      char kept = *p;
      *p = 0;
      DWORD attributes = GetFileAttributesA(target);
      *p = kept;
      if (attributes == INVALID_FILE_ATTRIBUTES) {
        createFolderPath(target);
        break;
      }
      if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        result = IDS_LINK_IN_DESTINATION;
        break;
      }
      if (!kept) break;
    }
    if (!result) lstrcpyA(soundFolder, target);
  }
  *separator = '\\';
  return result;
}

// NotifyCopyFile: answers the target's handle, 0 to skip the file or -1 to stop.
intptr_t openTarget(ReaderNotification* record) {
  int32_t refusal = 0;
  char target[pathBufferSize];
  if (destinationRoot[0] && !fileFitsOnDrive(destinationRoot, static_cast<uint32_t>(record->size)))
    refusal = IDS_DISK_FULL;
  else if (!storedNameIsSafe(record->fileName, keepsFolders(), platformLeadByte))
    refusal = IDS_NAME_OUTSIDE_DESTINATION;
  else if (!buildTargetPath(target, DestinationFolder, record->fileName))
    refusal = IDS_NAME_TOO_LONG;
  else if (isPartFile(target))
    refusal = IDS_NAME_OUTSIDE_DESTINATION;
  else
    refusal = prepareFolders(target);
  if (refusal) {
    runState.extractError = refusal;
    return -1;
  }
  int32_t helperAnswer = callHelperFile(target);
  if (helperAnswer != SFXHELPER_WRITE) return helperAnswer;
  if (runState.cancelRequested) return -1;
  // A new file is made in one call, as a plain copy makes it; a name that is taken gets a look:
  // whether it is a link (the 9x family has none), read-only, and what the user wants done.
  HANDLE file = CreateFileA(target, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, 0,
                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, 0);
  bool taken = file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS;
  DWORD attributes = INVALID_FILE_ATTRIBUTES;
  if (file == INVALID_HANDLE_VALUE) attributes = GetFileAttributesA(target);
  bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  // A name that is taken but has no attributes is a link to nothing, which the open would follow.
  if ((taken && !exists) || (exists && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))) {
    runState.extractError = IDS_LINK_IN_DESTINATION;
    return -1;
  }
  if (exists) {
    if (runState.overwriteMode == overwriteAsk) {
      int32_t replace = 0;
      runState.overwriteMode = askOverwrite(target, &replace);
      if (runState.cancelRequested) return -1;
      if (!replace) return 0;
    } else if (runState.overwriteMode == overwriteKeepAll) {
      return 0;
    }
  }
  if (exists && (attributes & FILE_ATTRIBUTE_READONLY))
    SetFileAttributesA(target, attributes & ~FILE_ATTRIBUTE_READONLY);
  intptr_t handle = reinterpret_cast<intptr_t>(file);
  if (file == INVALID_HANDLE_VALUE) handle = fileOpen(target, openBinary | openCreate | openWriteOnly, 0x180);
  if (handle != -1) {
    lstrcpyA(openedTarget, target);
    replacedFile = exists;
  }
  return handle;
}

// Waits for the written file's bytes, gives it its stored date and time on its still open handle,
// closes it, and sets its attributes AND 0x27 unless a new file has them already. Answers false,
// with the attributes left and the target kept for discardUnfinishedTarget, when a write failed.
bool closeTarget(const ReaderNotification* record) {
  HANDLE file = reinterpret_cast<HANDLE>(record->handle);
  bool written = fileFlush(record->handle) == 0;
  FILETIME local, universal;
  if (DosDateTimeToFileTime(record->date, record->time, &local) && LocalFileTimeToFileTime(&local, &universal))
    SetFileTime(file, &universal, 0, &universal);
  fileClose(record->handle);
  if (!written) return false;  // the target stays named for discardUnfinishedTarget
  // A new file has the archive bit alone; a replaced one may keep others until it is told.
  uint32_t attributes = record->attributes & keptAttributes;
  if (replacedFile || attributes != FILE_ATTRIBUTE_ARCHIVE) SetFileAttributesA(openedTarget, attributes);
  openedTarget[0] = 0;
  return true;
}

}  // namespace

bool buildTargetPath(char* output, const char* destination, const char* storedName) {
  bool folders = keepsFolders();
  const char* name = folders ? storedName : storedFileComponent(storedName, platformLeadByte);
  lstrcpynA(output, destination, pathBufferSize);
  uint32_t start = lstrlenA(output);
  if (boundedAppend(output, pathBufferSize, name, platformLeadByte) != start + lstrlenA(name)) return false;
  if (folders) {
    // Some writers separate folders with slashes. The destination stays as it is, so the folders
    // below it start right after it.
    replaceChar(output + start, '/', '\\');
    collapseRepeats(output + start, output + start, '\\');
  }
  return true;
}

void reportFileDone(const char* storedName) {
  if (progressWindow && !runState.cancelRequested) {
    char format[formatBufferSize];
    textStringsFileFirst(sectionProgressLine, 0, 50, IDS_PROGRESS_FORMAT, format, sizeof format);
    const char* name = storedFileComponent(storedName, platformLeadByte);
    char line[1024];
    wsprintfA(line, format, name);  // wsprintf writes at most 1024 bytes
    lstrcpynA(ScratchText, line, scratchTextSize);
    SetDlgItemTextA(progressWindow, IDC_STATUS_LINE, ScratchText);
    SendDlgItemMessageA(progressWindow, IDC_PROGRESS_BAR, PBM_STEPIT, 0, 0);
  }
  ++runState.filesWritten;
}

int32_t askOverwrite(const char* target, int32_t* replace) {
  pumpMessages(0);  // what the progress dialog has waiting goes first
  INT_PTR command = DialogBoxParamA(programInstance, MAKEINTRESOURCEA(IDD_OVERWRITE), progressWindow,
                                    overwriteDialogProc, reinterpret_cast<LPARAM>(target));
  *replace = 0;
  if (command == IDCANCEL) {
    runState.cancelRequested = 1;
    return overwriteAsk;
  }
  if (command < IDC_KEEP) {
    *replace = 1;
    return overwriteAsk;
  }
  if (command == IDC_REPLACE_ALL) {
    *replace = 1;
    return overwriteReplaceAll;
  }
  if (command == IDC_KEEP_ALL) return overwriteKeepAll;
  return overwriteAsk;
}

void discardUnfinishedTarget() {
  if (openedTarget[0]) DeleteFileA(openedTarget);
  openedTarget[0] = 0;
}

intptr_t handleNotification(int32_t kind, ReaderNotification* record) {
  drainMessages();
  switch (kind) {
    case NotifyPartialFile:
      // A file begun in an earlier part cannot be extracted on its own: the part counts as damaged.
      runState.extractError = IDS_CABINET_ERROR_BASE + CabErrorData;
      return -1;
    case NotifyCopyFile:
      return openTarget(record);
    case NotifyCloseFile:
      // A write that failed after its call answered fails the copy as that call would have.
      if (!closeTarget(record)) return 0;
      reportFileDone(record->fileName);
      return 1;
    case NotifyNextCabinet:
      // The next cabinet lies in the work folder under its stored name. A part that names none
      // holds more in its folder than it carries; a repeated request means the named one could
      // not be used: the run ends with that damage rather than asking for ever.
      if (record->cabinetName[0] && record->error == 0) {
        lstrcpynA(record->cabinetPath, WorkFolder, cabNameSize);
        return 0;
      }
      runState.extractError = IDS_CABINET_ERROR_BASE + (record->cabinetName[0] ? record->error : CabErrorData);
      return -1;
    default:
      return 100;
  }
}
