/*
 * Checks that expandPathVariables puts the folder texts of the global PathVariable array in place
 * of percent-and-digit markers, turns pairs of backslashes into single ones and cuts the result to
 * fit a 260-byte output. The fixture fills the array with heap copies before each test and
 * releases it afterwards, so a test may free an entry and put in another. The expand helper
 * carries most cases and also checks the answer and a guard byte behind the output.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "startup/path_variables.h"

namespace {

class ExpandPathVariables : public ::testing::Test {
 protected:
  void SetUp() override {
    releasePathVariables();
    set(1, "C:\\Program Files");
    set(3, "C:\\WINDOWS");
    set(4, "C:\\WINDOWS\\SYSTEM");
    set(5, "C:\\WINDOWS\\ShellNew");
    set(6, "C:\\TEMP\\");  // ends in a backslash, as a root or a registry text may
  }
  void TearDown() override { releasePathVariables(); }
  // The copy comes from strdup, to match the free calls in the tests. An entry that is already set
  // has to be freed first, or its old text leaks.
  static void set(int n, const char* text) { PathVariable[n] = strdup(text); }
  static std::string expand(const std::string& source, bool fits = true) {
    char output[261];
    output[260] = 'z';
    EXPECT_EQ(expandPathVariables(source.c_str(), output), fits) << source;
    EXPECT_EQ(output[260], 'z') << "wrote past the 260-byte output";
    return output;
  }
};

struct ExpandCase {
  const char* source;
  const char* expanded;
};

const ExpandCase expandCases[] = {
    {"%3\\Setup", "C:\\WINDOWS\\Setup"},
    {"%4%Setup", "C:\\WINDOWS\\SYSTEMSetup"},
    {"%4Setup", "C:\\WINDOWS\\SYSTEMSetup"},
    {"%5", "C:\\WINDOWS\\ShellNew"},
    {"100%", "100"},
    {"100% sure", "100 sure"},
    {"%%1", "C:\\Program Files"},
    {"%x%3", "xC:\\WINDOWS"},
    {"%0a%7b%8c%9d", "abcd"},
    {"%0%a", "a"},  // the closing percent sign goes with %0 too
    {"%2\\Common", "\\Common"},  // unset
    {"%1Programs", "C:\\Program FilesPrograms"},
    {"%6\\Sub", "C:\\TEMP\\Sub"},
    {"%6%\\Sub", "C:\\TEMP\\Sub"},
    {"\\\\server\\share", "\\server\\share"},
    {"a\\\\\\b", "a\\\\b"},
    {"a\\\\\\\\b", "a\\\\b"},
    {"a\\\\\\\\\\b", "a\\\\\\b"},
    {"%3%%4", "C:\\WINDOWSC:\\WINDOWS\\SYSTEM"},
    {"%3%3", "C:\\WINDOWS3"},  // the second percent sign closed the first marker
    {"%", ""},
    {"%%", ""},
    {"", ""},
    {"D:\\Tools", "D:\\Tools"},
};

TEST_F(ExpandPathVariables, Table) {
  for (const ExpandCase& c : expandCases) EXPECT_EQ(expand(c.source), c.expanded) << c.source;
}

TEST_F(ExpandPathVariables, NoRegistryKeyMeansNothingInserted) {
  free(PathVariable[1]);
  PathVariable[1] = nullptr;
  EXPECT_EQ(expand("%1Programs"), "Programs");
}

TEST_F(ExpandPathVariables, LongResultIsCutAt259) {
  std::string longFolder(200, 'w');
  free(PathVariable[3]);
  set(3, longFolder.c_str());
  // Three markers of 200 characters ask for 600, so the answer is false and the text stops at 259,
  // leaving one byte for the terminator.
  std::string result = expand("%3%%3%%3", false);
  EXPECT_EQ(result, std::string(259, 'w'));
  EXPECT_EQ(expand(std::string(300, 'p'), false), std::string(259, 'p'));
  EXPECT_EQ(expand(std::string(259, 'p')), std::string(259, 'p'));
  // The backslashes are halved before the length counts.
  EXPECT_EQ(expand(std::string(500, '\\')), std::string(250, '\\'));
  // 200 + 1 + 58 is exactly 259: this fits only because the two backslashes count as one.
  EXPECT_EQ(expand("%3\\\\" + std::string(58, 'x')), std::string(200, 'w') + "\\" + std::string(58, 'x'));
}

// Only the text up to `end` is read: the rest of a command line stays out.
TEST_F(ExpandPathVariables, EndsWhereTold) {
  const char line[] = "%3\\Setup /S";
  char output[260];
  // The end is exclusive: the eight characters %3\Setup are read and the space at index 8 is not.
  EXPECT_TRUE(expandPathVariables(line, line + 8, output));
  EXPECT_STREQ(output, "C:\\WINDOWS\\Setup");
  EXPECT_TRUE(expandPathVariables(line, line + 1, output));  // a lone percent sign
  EXPECT_STREQ(output, "");
  EXPECT_TRUE(expandPathVariables(line, line + 2, output));
  EXPECT_STREQ(output, "C:\\WINDOWS");
}

}  // namespace
