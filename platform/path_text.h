// Text routines for paths and other byte strings in the platform's ANSI code page. None of them
// calls the platform: the routines that respect double-byte characters take the double-byte test
// as a parameter (the stub passes IsDBCSLeadByte, see platform/file_system.h).
#pragma once
#include <stdint.h>

// Answers nonzero when `byte` starts a double-byte character in the code page in use.
typedef int (*LeadByteTest)(uint8_t byte);

// Bytes 0x09 to 0x0D and 0x20; bytes from 0x80 up never are.
bool isSpaceByte(char c);

// Appends a backslash unless the text already ends in one that is not the second byte of a
// double-byte character. An empty text becomes "\". The text is kept within 259 characters: a
// text that long gets nothing appended.
void ensureTrailingBackslash(char* text, LeadByteTest isLeadByte);

// Removes a final backslash unless it is the second byte of a double-byte character.
void removeTrailingBackslash(char* text, LeadByteTest isLeadByte);

// Writes the path up to (without) its last backslash or forward slash into `output` (260 bytes);
// the second byte of a double-byte character is no separator. Answers 1, or 0 when the parent is a
// bare drive ("C:") or the separator was the first character; without any separator answers 0 and
// leaves `output` unchanged.
int32_t parentFolder(char* output, const char* path, LeadByteTest isLeadByte);

// Copies `source` to `destination` (which may be `source`), leaving out every `ch` that directly
// follows another `ch` in the source; `ch` is a single-byte character, and the second byte of a
// double-byte character is never taken for it.
void collapseRepeats(const char* source, char* destination, char ch, LeadByteTest isLeadByte);

// Replaces every byte `from` by `to`; answers the text.
char* replaceChar(char* text, char from, char to);

// Moves the text after its leading white space to the start; a text of white space only stays.
void trimLeadingSpace(char* text);
// Ends the text before its trailing white space.
void trimTrailingSpace(char* text);

// Appends `text` to the zero-terminated `destination` of `size` bytes, cutting it where it no
// longer fits but never between the two bytes of a double-byte character. Answers the new length.
uint32_t boundedAppend(char* destination, uint32_t size, const char* text, LeadByteTest isLeadByte);

// Turns every backslash followed by "n" into a line break, in place, so that a one-line text of a
// strings file can hold several lines. A backslash that is the second byte of a double-byte
// character stays as it is.
void expandLineBreaks(char* text, LeadByteTest isLeadByte);
