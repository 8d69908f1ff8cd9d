/*
 * Runs an extraction from the password check to the clean-up. runExtraction has the package split
 * into part files, extractCabinetSet unpacks them in turn into DestinationFolder, and the part
 * files are deleted whether or not that worked. Results travel as codes, 0 for success, and the
 * first other code ends the unpacking. The steps share runState, which is read for cancel requests
 * and extraction errors, and progressWindow, which is null while no dialog is open.
 */
#include "extract/extraction.h"

#include "extract/free_space.h"
#include "extract/part_splitter.h"
#include "extract/progress_dialog.h"
#include "package/part_cipher.h"
#include "platform/file_callbacks.h"
#include "platform/file_system.h"
#include "platform/memory.h"
#include "resources/resource_ids.h"
#include "startup/package_settings.h"
#include "startup/run_state.h"
#include "startup/startup.h"

HWND progressWindow;

namespace {

// Clearing the handle makes a second call harmless: extractCabinetSet closes the dialog, and
// runExtraction calls this again for runs that end before that.
void destroyProgressWindow() {
  if (progressWindow) DestroyWindow(progressWindow);
  progressWindow = 0;
}

void setDestination() {
  lstrcpynA(DestinationFolder, packageSettings.defaultFolder ? packageSettings.defaultFolder : WorkFolder,
            pathBufferSize);
  createFolderPath(DestinationFolder);
  ensureTrailingBackslash(DestinationFolder);

  // The drive root: everything up to the first colon, and a backslash.
  destinationRoot[0] = 0;
  for (const char* p = DestinationFolder; *p; p = CharNextA(p)) {
    if (*p == ':') {
      uint32_t length = static_cast<uint32_t>(p - DestinationFolder) + 1;
      if (length + 2 > pathBufferSize) break;
      lstrcpynA(destinationRoot, DestinationFolder, length + 1);
      destinationRoot[length] = '\\';
      destinationRoot[length + 1] = 0;
      break;
    }
  }
}

// Extracts one part file; answers 0 or the code that ends the extraction.
int32_t extractPart(CabinetReader* reader, ReaderError* error, uint32_t part, char* path, HWND dialog) {
  char name[24];
  partFileName(part, name);
  intptr_t handle = fileOpen(path, openBinary, 0);
  if (handle == -1) return IDS_PART_NOT_CABINET;
  CabinetInfo info;
  if (!cabIsCabinet(reader, handle, &info)) {
    fileClose(handle);
    return IDS_PART_NOT_CABINET;
  }
  if (dialog) resetProgressBar(dialog, info.fileCount);
  int32_t result = 0;
  if (!cabCopy(reader, name, WorkFolder, handleNotification, 0, 0)) {
    discardUnfinishedTarget();
    // A code set in runState wins over the reader's own, which is shifted into the range of
    // message ids.
    result = runState.extractError ? runState.extractError : error->code + IDS_CABINET_ERROR_BASE;
  }
  fileClose(handle);
  return result;
}

}  // namespace

int32_t extractCabinetSet(HWND progressDialog) {
  setDestination();
  ReaderError error = {};
  CabinetReader* reader =
      cabCreate(memAlloc, memFree, fileOpen, fileRead, fileWriteBehind, fileClose, fileSeek, &error);
  int32_t result = IDS_READER_NOT_CREATED;
  if (reader) {
    result = 0;
    if (destinationRoot[0] && !checkFreeSpace(destinationRoot, progressDialog))
      result = freeSpaceCheckFailed;
    if (result == 0) {
      fileStartWriter();
      runState.cancelRequested = 0;
      // Part numbers start at 1, and the first one without a file ends the loop with the result
      // still 0.
      for (uint32_t part = 1; result == 0 && !runState.cancelRequested; ++part) {
        char path[pathBufferSize];
        partFilePath(part, path);
        if (!pathExists(path, 0)) break;
        result = extractPart(reader, &error, part, path, progressDialog);
      }
      fileStopWriter();
    }
    cabDestroy(reader);
  }
  destroyProgressWindow();
  return result;
}

int32_t runExtraction(HWND parent) {
  // A wrong password returns before the dialog and the part files are made, so this path has
  // nothing to clean up.
  if (packageSettings.checkValueText && passwordCheckValue(PasswordBuffer) != packageSettings.checkValue)
    return runState.runResult = IDS_WRONG_PASSWORD;

  if (!runState.silentMode) progressWindow = createProgressDialog(parent);
  runState.runResult = splitParts(progressWindow);
  if (runState.runResult == 0) {
    if (progressWindow) startProgressAnimation(progressWindow);
    // A stop confirmed during the last chunk of the copy ends the run as a stop, not as success.
    if (runState.cancelRequested) runState.runResult = IDS_CABINET_ERROR_BASE + CabErrorStopped;
    else runState.runResult = extractCabinetSet(progressWindow);
  }
  if (runState.runResult == freeSpaceCheckFailed) runState.skipRunAfter = 1;
  for (uint32_t part = 1; part <= packageSettings.partCount; ++part) {
    char path[pathBufferSize];
    partFilePath(part, path);
    DeleteFileA(path);  // a part that was never made is no failure
  }
  destroyProgressWindow();
  return runState.runResult;
}
