#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "platform/path_text.h"

namespace {

// Shift-JIS (code page 932) lead bytes. "\x95\x5C" is one character whose second byte is a
// backslash.
int shiftJisLead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
int noLead(uint8_t) { return 0; }

struct BackslashCase {
  const char* input;
  LeadByteTest lead;
  const char* ensured;
  const char* removed;
};

const BackslashCase backslashCases[] = {
    {"C:\\Data", shiftJisLead, "C:\\Data\\", "C:\\Data"},
    {"C:\\Data\\", shiftJisLead, "C:\\Data\\", "C:\\Data"},
    {"", shiftJisLead, "\\", ""},
    {"\\", shiftJisLead, "\\", ""},
    {"C:\\\x95\x5C", shiftJisLead, "C:\\\x95\x5C\\", "C:\\\x95\x5C"},
    {"C:\\\x95\x5C\\", shiftJisLead, "C:\\\x95\x5C\\", "C:\\\x95\x5C"},
    // The same bytes in a single-byte code page: the final 0x5C is a backslash of its own.
    {"C:\\\x95\x5C", noLead, "C:\\\x95\x5C", "C:\\\x95"},
};

TEST(FinalBackslash, EnsureAndRemove) {
  for (const BackslashCase& c : backslashCases) {
    char text[260];
    strcpy(text, c.input);
    ensureTrailingBackslash(text, c.lead);
    EXPECT_STREQ(text, c.ensured) << "ensure " << c.input;
    strcpy(text, c.input);
    removeTrailingBackslash(text, c.lead);
    EXPECT_STREQ(text, c.removed) << "remove " << c.input;
  }
}

TEST(FinalBackslash, EnsureKeepsWithinAPathBuffer) {
  char text[261];
  memset(text, 'a', 259);
  text[259] = 0;
  text[260] = 'x';
  ensureTrailingBackslash(text, noLead);
  EXPECT_EQ(strlen(text), 259u);
  text[258] = 0;
  ensureTrailingBackslash(text, noLead);
  EXPECT_EQ(strlen(text), 259u);
  EXPECT_EQ(text[258], '\\');
}

struct ParentCase {
  const char* path;
  LeadByteTest lead;
  int32_t answer;
  const char* output;  // null: left unchanged
};

const ParentCase parentCases[] = {
    {"C:\\Data", noLead, 0, "C:"},
    {"C:\\Data\\Sub", noLead, 1, "C:\\Data"},
    {"a/b/c", noLead, 1, "a/b"},
    {"Data", noLead, 0, nullptr},
    {"a\\b/c", noLead, 1, "a\\b"},
    {"a/b\\c", noLead, 1, "a/b"},
    {"\\Data", noLead, 0, ""},
    {"C:\\A\\B\\", noLead, 1, "C:\\A\\B"},
    {"\\\\server\\share", noLead, 1, "\\\\server"},
    // A trail byte 0x5C is no separator; in a single-byte code page it is one.
    {"C:\\A\\\x95\x5C", shiftJisLead, 1, "C:\\A"},
    {"C:\\A\\\x95\x5C", noLead, 1, "C:\\A\\\x95"},
    {"d\\\x95\x5C\\x", shiftJisLead, 1, "d\\\x95\x5C"},
    {"\x95\x5C", shiftJisLead, 0, nullptr},
};

TEST(ParentFolder, Table) {
  for (const ParentCase& c : parentCases) {
    char output[260] = "unchanged";
    EXPECT_EQ(parentFolder(output, c.path, c.lead), c.answer) << c.path;
    EXPECT_STREQ(output, c.output ? c.output : "unchanged") << c.path;
  }
}

TEST(ParentFolder, LongPathStaysInItsBuffer) {
  std::string path = "C:\\" + std::string(300, 'x') + "\\y";
  char output[261];
  output[260] = 'z';
  EXPECT_EQ(parentFolder(output, path.c_str(), noLead), 0) << "of its separators only the first is in the buffer";
  EXPECT_LE(strlen(output), 259u);
  EXPECT_EQ(output[260], 'z');
}

struct CollapseCase {
  const char* source;
  char ch;
  LeadByteTest lead;
  const char* result;
};

const CollapseCase collapseCases[] = {
    {"C:\\\\a\\\\\\b\\", '\\', noLead, "C:\\a\\b\\"},
    {"\\\\\\\\", '\\', noLead, "\\"},
    {"aabbaa", 'a', noLead, "abba"},
    {"abc", 'x', noLead, "abc"},
    {"", '\\', noLead, ""},
    // A trail byte 0x5C is no backslash: the separator after it stays, a repeat after that goes.
    {"A\x90\x5C\\B", '\\', shiftJisLead, "A\x90\x5C\\B"},
    {"A\x90\x5C\\\\B", '\\', shiftJisLead, "A\x90\x5C\\B"},
    {"A\x90\x5C\\B", '\\', noLead, "A\x90\x5C" "B"},
    {"\x81", '\\', shiftJisLead, "\x81"},  // a lone lead byte at the end is kept as it is
};

TEST(CollapseRepeats, SeparateAndInPlace) {
  for (const CollapseCase& c : collapseCases) {
    char destination[64] = "garbage-garbage";
    collapseRepeats(c.source, destination, c.ch, c.lead);
    EXPECT_STREQ(destination, c.result) << c.source;
    char text[64];
    strcpy(text, c.source);
    collapseRepeats(text, text, c.ch, c.lead);
    EXPECT_STREQ(text, c.result) << "in place " << c.source;
  }
}

TEST(ReplaceChar, EveryOccurrenceAndAnswersTheText) {
  char text[] = "a/b/c/";
  EXPECT_EQ(replaceChar(text, '/', '\\'), text);
  EXPECT_STREQ(text, "a\\b\\c\\");
  EXPECT_STREQ(replaceChar(text, 'x', 'y'), "a\\b\\c\\");
}

struct TrimCase {
  const char* input;
  const char* leading;
  const char* trailing;
};

const TrimCase trimCases[] = {
    {"  C:\\A  ", "C:\\A  ", "  C:\\A"},
    {"\t\n\v\f\rx\r\f\v\n\t", "x\r\f\v\n\t", "\t\n\v\f\rx"},
    {"   ", "   ", ""},
    {"", "", ""},
    {"a b", "a b", "a b"},
    // Bytes from 0x80 up are never white space.
    {"\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0"},
    {"\x08x\x0E", "\x08x\x0E", "\x08x\x0E"},
};

TEST(TrimSpace, LeadingAndTrailing) {
  for (const TrimCase& c : trimCases) {
    char text[64];
    strcpy(text, c.input);
    trimLeadingSpace(text);
    EXPECT_STREQ(text, c.leading) << "leading [" << c.input << "]";
    strcpy(text, c.input);
    trimTrailingSpace(text);
    EXPECT_STREQ(text, c.trailing) << "trailing [" << c.input << "]";
  }
}

struct AppendCase {
  const char* start;
  const char* text;
  uint32_t size;
  const char* result;
};

const AppendCase appendCases[] = {
    {"Setup - ", "Tools", 64, "Setup - Tools"},
    {"ab", "cdef", 5, "abcd"},
    {"ab", "\x95\x5C\x95\x5C", 6, "ab\x95\x5C"},  // the second character would not fit whole
    {"ab", "\x95\x5C\x95\x5C", 5, "ab\x95\x5C"},
    {"ab", "\x95\x5C", 4, "ab"},
    {"ab", "c\x95", 8, "abc"},  // a lead byte without its second byte is dropped
};

TEST(BoundedAppend, CutsWholeCharacters) {
  for (const AppendCase& c : appendCases) {
    char buffer[80];
    memset(buffer, 'z', sizeof buffer);
    strcpy(buffer, c.start);
    EXPECT_EQ(boundedAppend(buffer, c.size, c.text, shiftJisLead), strlen(c.result));
    EXPECT_STREQ(buffer, c.result);
    EXPECT_EQ(buffer[c.size], 'z') << "wrote past the buffer";
  }
}

struct LineBreakCase {
  const char* input;
  const char* expanded;
};

const LineBreakCase lineBreakCases[] = {
    {"one\\ntwo", "one\ntwo"},
    {"\\n\\n", "\n\n"},
    {"end\\", "end\\"},              // a final backslash stays
    {"C:\\\\new", "C:\\\n" "ew"},  // only the backslash directly before n counts
    {"\x95\x5Cn", "\x95\x5Cn"},       // the backslash is the second byte of a character
    {"a\x95", "a\x95"},                 // a lead byte at the end is kept
    {"no break", "no break"},
};

TEST(ExpandLineBreaks, BackslashNBecomesALineBreak) {
  for (const LineBreakCase& c : lineBreakCases) {
    char buffer[40];
    strcpy(buffer, c.input);
    expandLineBreaks(buffer, shiftJisLead);
    EXPECT_STREQ(buffer, c.expanded) << c.input;
  }
}

}  // namespace
