// Starting the package's program or opening its document after the extraction.
#pragma once
#include <windows.h>
#include <stdint.h>

// Starts runFile from the run folder: a program is waited for, a document only opened. Answers 0,
// IDS_RUN_FAILED when it cannot be started, or the nonzero exit code of the program, with
// runState.programFailed set.
int32_t runAfterExtraction();

// 1 when the path ends in .exe, .com or .bat (any case), else 0.
int32_t isProgramFile(const char* path);

// Answers the platform's end-of-session query while a started program runs: cleans up first.
INT_PTR CALLBACK waitWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
