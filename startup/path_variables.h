// Path variables %1 to %6: system folders that a package's default folder may name
// (docs/path-variables.md lists them for package authors).
#pragma once
#include <stdint.h>

const int32_t pathVariableCount = 6;
// PathVariable[1] to PathVariable[6]; null while unset. Index 0 is never used.
extern char* PathVariable[pathVariableCount + 1];
// The variable that also holds the folder of the stub's own temporary files.
const int32_t temporaryFolderVariable = 6;

// The program-files folder, the common-files folder, the Windows folder, the system folder, the
// Windows folder's ShellNew folder, and the temp folder (without a final backslash; when it does
// not exist, the Windows folder's TEMP folder, created here). Needs ScratchText.
void readSystemFolders();

// Replaces every marker %1 to %6 (a closing percent sign is optional) by its variable's text,
// %0 and %7 to %9 and unset variables by nothing, drops a percent sign without a digit, then
// halves every run of backslashes. `output` has 260 bytes; a longer result is cut at 259, and the
// answer is false then.
bool expandPathVariables(const char* source, char* output);
// The same for the text from `source` up to `end`.
bool expandPathVariables(const char* source, const char* end, char* output);

// The folder for the run's temporary files and folders: variable 6, or the current folder while
// it is unset.
const char* temporaryFolder();

// Releases the variables' texts and unsets them.
void releasePathVariables();
