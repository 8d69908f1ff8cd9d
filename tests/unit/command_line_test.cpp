/*
 * Checks how a command line is turned into run settings. The parameterized fixture clears the
 * global run state, argument pointer, folder and path variables, parses one line, then compares
 * the globals the parser filled with the expected row. Further tests measure the folder length
 * limit after expansion, carry the parsed folder into the package settings, and strip the program
 * name off a whole process command line. All of these share process-wide globals, so each test has
 * to set or clear what it reads before calling the code.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "package/settings_block.h"
#include "platform/memory.h"
#include "resources/resource_ids.h"
#include "startup/package_settings.h"
#include "startup/path_variables.h"
#include "startup/run_state.h"

namespace {

// One input line and the state expected after parsing it. The defaulted members let rows for plain
// switches stop after the argument.
struct CommandLineCase {
  const char* line;
  int32_t silent;
  int32_t overwrite;
  const char* argument;     // null: no switch A
  const char* folder = "";  // CommandLineFolder afterwards
  // Zero, or the resource id of the message for a refused folder. A refused folder does not stop
  // the parse: "/D= /S" yields the error and still sets silent mode.
  int32_t result = 0;
  int32_t quiet = 0;
  int32_t usage = 0;
};

class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {
 protected:
  // The parser reports through globals that outlive a test, so a leftover switch or folder would
  // pass for a result of the next line.
  void SetUp() override {
    runState = RunState();
    runArgument = nullptr;
    CommandLineFolder[0] = 0;
    releasePathVariables();
    // The value behind %3 in the rows, so "/D=%3\Setup" gives "C:\WINDOWS\Setup". It is on the
    // heap because the length test frees this slot itself before replacing it.
    PathVariable[3] = strdup("C:\\WINDOWS");
  }
  void TearDown() override { releasePathVariables(); }
};

TEST_P(CommandLineTest, SetsSwitches) {
  const CommandLineCase& c = GetParam();
  EXPECT_EQ(parseCommandLine(c.line), c.result) << c.line;
  EXPECT_EQ(runState.silentMode, c.silent) << c.line;
  EXPECT_EQ(runState.overwriteMode, c.overwrite) << c.line;
  EXPECT_EQ(runState.quietMode, c.quiet) << c.line;
  EXPECT_EQ(runState.usageRequested, c.usage) << c.line;
  EXPECT_STREQ(CommandLineFolder, c.folder) << c.line;
  if (c.argument) {
    ASSERT_NE(runArgument, nullptr) << c.line;
    EXPECT_STREQ(runArgument, c.argument);
    // The argument is a pointer into the caller's line, not a copy, so the line must outlive it.
    // The upper bound includes the terminator: for "/A" the argument is the empty string at the
    // line's end.
    EXPECT_GE(runArgument, c.line);
    EXPECT_LE(runArgument, c.line + strlen(c.line));
  } else {
    EXPECT_EQ(runArgument, nullptr) << c.line;
  }
}

// A switch is recognized even inside a word, as in "x/Sy", and sets silent 1 and overwrite 2
// together. The character after a slash or dash is consumed with it, so "//S" holds no S switch. A
// ends the parsing: blanks after it are skipped and the rest, switches included, is kept verbatim.
INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLineTest,
    ::testing::Values(CommandLineCase{"", 0, 0, nullptr},
                      CommandLineCase{"/S", 1, 2, nullptr},
                      CommandLineCase{"-s", 1, 2, nullptr},
                      CommandLineCase{"x/Sy", 1, 2, nullptr},
                      CommandLineCase{"/A  x /S", 0, 0, "x /S"},
                      CommandLineCase{"/S /a\t\r\nC:\\file.txt", 1, 2, "C:\\file.txt"},
                      CommandLineCase{"/A", 0, 0, ""},
                      CommandLineCase{"/S/A", 1, 2, ""},
                      CommandLineCase{"//S", 0, 0, nullptr},
                      CommandLineCase{"/X /-S", 0, 0, nullptr},
                      CommandLineCase{"-/S", 0, 0, nullptr},
                      CommandLineCase{"word/", 0, 0, nullptr},
                      CommandLineCase{"S A s a", 0, 0, nullptr}));

// The switch D=: the value is consumed whole, so what it holds is never read as a switch.
INSTANTIATE_TEST_SUITE_P(
    Folder, CommandLineTest,
    ::testing::Values(CommandLineCase{"/D=C:\\Tools", 0, 0, nullptr, "C:\\Tools"},
                      CommandLineCase{"/d=\"C:\\Program Files\\My Tool\" /S", 1, 2, nullptr,
                                      "C:\\Program Files\\My Tool"},
                      CommandLineCase{"/S -D=C:\\my-app/x-s/q", 1, 2, nullptr, "C:\\my-app/x-s/q"},
                      CommandLineCase{"/D=\"C:\\a -s /q /A b\"", 0, 0, nullptr, "C:\\a -s /q /A b"},
                      CommandLineCase{"/D=\"C:\\no closing quote /S", 0, 0, nullptr,
                                      "C:\\no closing quote /S"},
                      CommandLineCase{"/D=\"C:\\x\"/S", 1, 2, nullptr, "C:\\x"},
                      CommandLineCase{"/D=%3\\Setup", 0, 0, nullptr, "C:\\WINDOWS\\Setup"},
                      CommandLineCase{"/D=\"%3%\\My Setup\"", 0, 0, nullptr, "C:\\WINDOWS\\My Setup"},
                      CommandLineCase{"/D=C:\\first /D=D:\\second", 0, 0, nullptr, "D:\\second"},
                      CommandLineCase{"/D=C:\\x /A /D=D:\\y", 0, 0, "/D=D:\\y", "C:\\x"},
                      CommandLineCase{"/A x /D=C:\\x", 0, 0, "x /D=C:\\x"},
                      CommandLineCase{"/D C:\\x /Dx=C:\\y", 0, 0, nullptr},  // no equals sign: no switch
                      CommandLineCase{"/D=", 0, 0, nullptr, "", IDS_FOLDER_SWITCH_EMPTY},
                      CommandLineCase{"/D= /S", 1, 2, nullptr, "", IDS_FOLDER_SWITCH_EMPTY},
                      CommandLineCase{"/D=\"\"", 0, 0, nullptr, "", IDS_FOLDER_SWITCH_EMPTY},
                      CommandLineCase{"/D=%0", 0, 0, nullptr, "", IDS_FOLDER_SWITCH_EMPTY},
                      CommandLineCase{"/D=C:\\x /D=", 0, 0, nullptr, "", IDS_FOLDER_SWITCH_EMPTY},
                      CommandLineCase{"/D= /D=C:\\x", 0, 0, nullptr, "C:\\x"}));

// Q implies the silent and overwrite values of S and adds quiet mode, whereas the question mark
// only requests usage and returns 0. After A both are plain argument text.
INSTANTIATE_TEST_SUITE_P(
    QuietAndUsage, CommandLineTest,
    ::testing::Values(CommandLineCase{"/Q", 1, 2, nullptr, "", 0, 1},
                      CommandLineCase{"-q /D=C:\\x", 1, 2, nullptr, "C:\\x", 0, 1},
                      CommandLineCase{"/A /Q", 0, 0, "/Q"},
                      CommandLineCase{"/?", 0, 0, nullptr, "", 0, 0, 1},
                      CommandLineCase{"/S -?", 1, 2, nullptr, "", 0, 0, 1},
                      CommandLineCase{"/A /?", 0, 0, "/?"}));

// A folder counts after its path variables are expanded, and is never cut.
TEST_F(CommandLineTest, FolderOfMoreThan259CharactersIsRefused) {
  // With 200 characters behind %3, a short line can expand past the limit: 200 + 1 backslash + 58
  // makes 259 and is accepted, 59 makes 260 and is refused. Quotes are not counted.
  free(PathVariable[3]);
  PathVariable[3] = strdup(std::string(200, 'w').c_str());
  struct Case {
    std::string line;
    int32_t result;
    size_t folderLength;
  } cases[] = {
      {"/D=" + std::string(259, 'x'), 0, 259},
      {"/D=\"" + std::string(259, 'x') + "\" /S", 0, 259},
      {"/D=" + std::string(260, 'x'), IDS_FOLDER_SWITCH_TOO_LONG, 0},
      {"/D=%3\\" + std::string(58, 'x'), 0, 259},
      {"/D=%3\\" + std::string(59, 'x'), IDS_FOLDER_SWITCH_TOO_LONG, 0},
      {"/D=%3%%3", IDS_FOLDER_SWITCH_TOO_LONG, 0},
      {"/D=%3%%3 /D=C:\\x", 0, 4},  // the later wins
  };
  for (const Case& c : cases) {
    // SetUp runs once for the whole table, so the folder of the previous row must be cleared here,
    // or a refused row could show an old length.
    CommandLineFolder[0] = 0;
    EXPECT_EQ(parseCommandLine(c.line.c_str()), c.result) << c.line;
    EXPECT_EQ(strlen(CommandLineFolder), c.folderLength) << c.line;
  }
}

// The folder of D= replaces the settings' default folder, or gives the package one.
TEST(ApplyCommandLineFolder, ReplacesOrMakesTheDefaultFolder) {
  struct Case {
    const char* settingsFolder;  // null: the package names none
    const char* commandLineFolder;
    const char* result;          // null: still none
  } cases[] = {
      {nullptr, "C:\\Tools", "C:\\Tools"},
      {"D:\\Old", "C:\\Tools", "C:\\Tools"},
      {"D:\\Old", "", "D:\\Old"},
      {nullptr, "", nullptr},
  };
  for (const Case& c : cases) {
    // Drops the folder left by the row before; the last row expects none, although the third ends
    // with "D:\Old".
    resetPackageSettings(showModeInherit);
    if (c.settingsFolder) {
      // A full path buffer instead of a fitted one, since the replacement may be longer:
      // "C:\Tools" has 8 characters, "D:\Old" 6.
      packageSettings.defaultFolder = (char*)memAlloc(pathBufferSize);
      strcpy(packageSettings.defaultFolder, c.settingsFolder);
    }
    strcpy(CommandLineFolder, c.commandLineFolder);
    EXPECT_EQ(applyCommandLineFolder(), 0);
    // Null and empty are kept apart: an empty command line folder must leave a missing default
    // missing, not turn it into "".
    if (c.result) {
      ASSERT_NE(packageSettings.defaultFolder, nullptr);
      EXPECT_STREQ(packageSettings.defaultFolder, c.result);
    } else {
      EXPECT_EQ(packageSettings.defaultFolder, nullptr);
    }
  }
  // This test has no fixture to tidy up, so the globals are reset by hand for later tests.
  resetPackageSettings(showModeInherit);
  CommandLineFolder[0] = 0;
}

}  // namespace

namespace {

// The process's own command line starts with the program's name, which may hold a switch-like
// text of its own ("C:\my-Setup\..." holds "-S").
TEST(SkipProgramName, LeavesTheArguments) {
  // A quoted name ends at its closing quote, even with a switch directly behind it; an unclosed
  // quote takes the whole line. Blanks and tabs before the arguments are dropped.
  struct Case {
    const char* line;
    const char* arguments;
  } cases[] = {
      {"setup.exe", ""},
      {"setup.exe /S", "/S"},
      {"C:\\my-Setup\\setup.exe\t /A x", "/A x"},
      {"\"C:\\Program Files\\my-Setup\\setup.exe\" /S", "/S"},
      {"\"C:\\my-Setup\\setup.exe\"/S", "/S"},
      {"\"C:\\unclosed -S", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_STREQ(skipProgramName(c.line), c.arguments) << c.line;
}

}  // namespace
