#include <gtest/gtest.h>

#include <string.h>

#include "startup/run_state.h"

namespace {

struct CommandLineCase {
  const char* line;
  int32_t silent;
  int32_t overwrite;
  const char* argument;  // null: no switch A
};

class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTest, SetsSwitches) {
  const CommandLineCase& c = GetParam();
  runState = RunState();
  runArgument = nullptr;
  EXPECT_EQ(parseCommandLine(c.line), 0);
  EXPECT_EQ(runState.silentMode, c.silent) << c.line;
  EXPECT_EQ(runState.overwriteMode, c.overwrite) << c.line;
  if (c.argument) {
    ASSERT_NE(runArgument, nullptr) << c.line;
    EXPECT_STREQ(runArgument, c.argument);
    EXPECT_GE(runArgument, c.line);
    EXPECT_LE(runArgument, c.line + strlen(c.line));
  } else {
    EXPECT_EQ(runArgument, nullptr) << c.line;
  }
}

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

}  // namespace

namespace {

// The process's own command line starts with the program's name, which may hold a switch-like
// text of its own ("C:\my-Setup\..." holds "-S").
TEST(SkipProgramName, LeavesTheArguments) {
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
