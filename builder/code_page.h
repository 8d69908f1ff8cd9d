// Text in the builder is UTF-8 (command line, host file names, output); a package holds its stored
// names and texts in one Windows ANSI code page, the one the stub reads them in. The conversions
// between the two are the platform's (glibc's iconv, the Windows code page functions); the rest is
// portable.
#pragma once
#include <stdint.h>

#include <string>

#include "platform/path_text.h"

const uint32_t defaultCodePage = 1252;

// The ANSI code pages of Windows: 874, 932, 936, 949, 950, 1250 to 1258.
bool isAnsiCodePage(uint32_t codePage);

// The double-byte test of an ANSI code page, as Windows answers it for that code page: the lead
// bytes of 932 (Shift-JIS) and of 936, 949 and 950; none for the single-byte code pages.
LeadByteTest leadByteTest(uint32_t codePage);

// The ANSI code page a text of at most five decimal digits names, or 0 for any other text.
uint32_t codePageFromText(const std::string& text);

// Decodes the UTF-8 sequence at text[*at] and moves *at past it. False (with *at unchanged) at a
// byte that starts no valid sequence: a stray continuation byte, a cut or overlong sequence, a
// surrogate, a value above U+10FFFF.
bool nextCodePoint(const std::string& text, size_t* at, uint32_t* codePoint);

bool isValidUtf8(const std::string& text);

// True when every byte is 0x01 to 0x7F: such a text is itself in UTF-8 and in every ANSI code
// page, in both directions, so it needs no conversion.
bool isPlainAscii(const std::string& text);

// UTF-8 into `codePage`; false when `utf8` is not valid UTF-8 or holds a character the code page
// does not have (nothing is replaced by a look-alike).
bool utf8ToCodePage(const std::string& utf8, uint32_t codePage, std::string* converted);

// Text of `codePage` into UTF-8; false for a byte the code page does not define or a double-byte
// character cut off.
bool codePageToUtf8(const std::string& text, uint32_t codePage, std::string* converted);

// The platform's upper-case form of one character (itself when it has none).
uint32_t upperCaseOf(uint32_t codePoint);

// The text with every letter in upper case, the key under which Windows compares file names.
// `utf8` must be valid UTF-8.
std::string upperCaseKey(const std::string& utf8);

// The text safe for a terminal: control characters (C0, DEL, C1) and bytes that are not UTF-8 are
// written as \xNN (a C1 character as \u00NN); the rest as it is.
std::string printableText(const std::string& text);
