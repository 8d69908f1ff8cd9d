// The extraction: from the package's parts to the extracted files in the destination folder.
#pragma once
#include <windows.h>
#include <stdint.h>

#include "cabinet/cab_reader.h"

// The progress dialog while the extraction runs; null in a silent run and outside it.
extern HWND progressWindow;

// Checks the password, copies the parts out, deciphers and extracts them, deletes the part files.
// Answers 0, a message id, or freeSpaceCheckFailed; also stored in runState.runResult.
int32_t runExtraction(HWND parent);

// Extracts part file after part file into the DestinationFolder.
int32_t extractCabinetSet(HWND progressDialog);

// The reader's notification callback: decides where each file goes and when the copy stops.
intptr_t handleNotification(int32_t kind, ReaderNotification* record);

// The path where a stored file goes: `destination` (ending in a backslash), with keep-folders
// the stored folder part, then the file part. `output` has 260 bytes; answers false when the path
// does not fit them.
bool buildTargetPath(char* output, const char* destination, const char* storedName);

// Counts a completed file and shows its name in the progress dialog.
void reportFileDone(const char* storedName);

// Asks what to do with an existing target; sets *replace and answers the new overwrite mode.
int32_t askOverwrite(const char* target, int32_t* replace);

// Deletes the file whose writing a failed cabCopy broke off, so no cut file looks like a whole one.
void discardUnfinishedTarget();
