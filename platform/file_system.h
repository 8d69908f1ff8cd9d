// Folder routines on the platform and the final-backslash routines with the platform's own
// double-byte test. None of them shows a message.
#pragma once
#include <stdint.h>

#include "platform/path_text.h"

// IsDBCSLeadByte for the current code page.
int platformLeadByte(uint8_t byte);

inline void ensureTrailingBackslash(char* text) { ensureTrailingBackslash(text, platformLeadByte); }
inline void removeTrailingBackslash(char* text) { removeTrailingBackslash(text, platformLeadByte); }
inline void collapseRepeats(const char* source, char* destination, char ch) {
  collapseRepeats(source, destination, ch, platformLeadByte);
}

const uint32_t attributeFolder = 0x10;

// 1 when a directory search finds the path and, for a nonzero mask, its attributes share a bit
// with the mask; else 0. A path ending in a backslash, or a bare drive root, is never found.
int32_t pathExists(const char* path, uint32_t attributeMask);

// Creates the folder and its missing parents. Answers 0 when the folder exists afterwards, 7 when
// access to the folder itself is refused, 1 for any other failure.
int32_t createFolderPath(const char* path);

// Judges a destination typed by the user, blanks around it ignored: -2 the folder does not exist
// yet, -1 a drive ("C:" or "C:\") that does not exist or cannot be read, 1 an existing drive,
// 2 an existing path (a file as well as a folder).
int32_t checkDestinationPath(const char* text);
