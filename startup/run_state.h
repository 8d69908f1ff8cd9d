// The process-wide run state and run buffers that every subsystem of the stub shares.
#pragma once
#include <stdint.h>

#include "platform/buffer_sizes.h"

struct RunState {
  int32_t cancelRequested;  // the user asked to stop
  int32_t silentMode;       // the run shows no window
  int32_t overwriteMode;    // existing files: 0 ask, 1 keep all, 2 replace all
  int32_t filesWritten;     // files written completely
  int32_t extractError;     // message id that stopped the extraction, 0 while none
  int32_t splitFailed;      // a copied part's size differed from the part table
  int32_t pageMask;         // wizard pages present: 1 information, 2 password, 4 agreement, 8 folder
  int32_t runResult;        // the process exit code
  int32_t skipRunAfter;     // the free-space check stopped the extraction
  int32_t endingSession;    // the platform announced the end of the user session
  int32_t quietMode;        // the switch Q: silent, and no message box at all
  int32_t usageRequested;   // the switch ?: show the switches instead of extracting
  int32_t startedInWorkFolder;  // the run started a program or document from the work folder
  int32_t programFailed;    // runResult is the nonzero exit code of the program run after extraction
};

const int32_t overwriteAsk = 0;
const int32_t overwriteKeepAll = 1;
const int32_t overwriteReplaceAll = 2;

extern RunState runState;

// Results without a message (the cause was handled where it arose): a run whose free-space check
// failed, after its messages were shown.
const int32_t freeSpaceCheckFailed = -10;

// Run buffers: zero-terminated texts, allocated by startUp and released by cleanUp.
extern char* ScratchText;
extern char* PasswordBuffer;
extern char* WorkFolder;         // with a trailing backslash once made; empty until then
extern char* DestinationFolder;
extern char* destinationRoot;

// The text after the switch A, pointing into the command line; null when there is none.
extern const char* runArgument;

// The arguments of a process's command line: what follows the program's name (quoted, or up to the
// first blank) and the blanks after it.
const char* skipProgramName(const char* commandLine);

// The folder of the switch D=, its path variables expanded; empty when there is none. It replaces
// the settings' default folder once the package is read (applyCommandLineFolder), so the folder
// page starts with it.
extern char CommandLineFolder[pathBufferSize];

// Reads the switches from left to right: S (silent, replace existing files), Q (quiet: S and no
// message box), ? (show the switches), D=folder (a quoted text up to its closing quote, or the
// text up to the next white space; the later of two wins) and A (the rest of the line is the
// argument for the program run after extraction). Answers 0, or IDS_FOLDER_SWITCH_EMPTY or
// IDS_FOLDER_SWITCH_TOO_LONG (259 characters at most after expansion) for the last D=.
int32_t parseCommandLine(const char* text);

// Puts CommandLineFolder, when set, into the settings' default folder, making its buffer when the
// package names none. Answers 0 or IDS_OUT_OF_MEMORY.
int32_t applyCommandLineFolder();
