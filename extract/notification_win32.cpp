// What happens to each file the cabinet reader offers: its target, the overwrite question, the
// space test, and its date, time and attributes once written.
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

intptr_t openTarget(ReaderNotification* record) {
  if (destinationRoot[0]) {
    uint64_t available = freeBytesOnDrive(destinationRoot);
    if (available != 0 && available < static_cast<uint32_t>(record->size)) {
      runState.extractError = IDS_DISK_FULL;
      return -1;
    }
  }
  if (!storedNameIsSafe(record->fileName, keepsFolders(), platformLeadByte)) {
    runState.extractError = IDS_NAME_OUTSIDE_DESTINATION;
    return -1;
  }
  char target[pathBufferSize];
  buildTargetPath(target, DestinationFolder, record->fileName);
  int32_t helperAnswer = callHelperFile(target);
  if (helperAnswer != SFXHELPER_WRITE) return helperAnswer;
  bool exists = pathExists(target, 0);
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
  if (runState.cancelRequested) return -1;
  if (exists) {
    DWORD attributes = GetFileAttributesA(target);
    if (attributes != INVALID_FILE_ATTRIBUTES)
      SetFileAttributesA(target, attributes & ~FILE_ATTRIBUTE_READONLY);
  }
  return fileOpen(target, openBinary | openCreate | openWriteOnly, 0x180);
}

}  // namespace

char* buildTargetPath(char* output, const char* destination, const char* storedName) {
  const char* filePart = storedFileComponent(storedName, platformLeadByte);
  lstrcpynA(output, destination, pathBufferSize);
  if (keepsFolders()) {
    if (filePart != storedName) {
      char folder[pathBufferSize];
      uint32_t length = static_cast<uint32_t>(filePart - storedName);  // with the separator
      lstrcpynA(folder, storedName, length < pathBufferSize ? length : pathBufferSize);
      replaceChar(folder, '/', '\\');  // some writers separate folders with slashes
      boundedAppend(output, pathBufferSize, folder, platformLeadByte);
      collapseRepeats(output, output, '\\');
    }
    if (!pathExists(output, attributeFolder)) createFolderPath(output);
    ensureTrailingBackslash(output);
  }
  boundedAppend(output, pathBufferSize, filePart, platformLeadByte);
  return output;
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

void applyFileDateAndAttributes(const char* path, const ReaderNotification* record) {
  char work[pathBufferSize];
  lstrcpynA(work, path, sizeof work);
  intptr_t handle = fileOpen(work, openBinary, 0x100);
  if (handle != -1) {
    FILETIME local, universal;
    if (DosDateTimeToFileTime(record->date, record->time, &local) &&
        LocalFileTimeToFileTime(&local, &universal))
      SetFileTime(reinterpret_cast<HANDLE>(handle), &universal, 0, &universal);
    fileClose(handle);
  }
  SetFileAttributesA(path, record->attributes & keptAttributes);
}

intptr_t handleNotification(int32_t kind, ReaderNotification* record) {
  pumpMessages(0);
  switch (kind) {
    case NotifyPartialFile:
      // A file begun in an earlier part cannot be extracted on its own: the part counts as damaged.
      runState.extractError = IDS_CABINET_ERROR_BASE + CabErrorData;
      return -1;
    case NotifyCopyFile:
      return openTarget(record);
    case NotifyCloseFile: {
      reportFileDone(record->fileName);
      char target[pathBufferSize];
      buildTargetPath(target, DestinationFolder, record->fileName);
      fileClose(record->handle);
      applyFileDateAndAttributes(target, record);
      return 1;
    }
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
