// Path variables from the real registry and folders.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/memory.h"
#include "startup/path_variables.h"
#include "startup/run_state.h"

namespace {

// GetTempPathA ends its answer with a backslash while PathVariable[6] is expected without one, so
// the two compare equal only after this. "C:\Temp\" becomes "C:\Temp"; an empty string is left
// alone, because back() needs at least one character.
std::string withoutFinalBackslash(std::string s) {
  if (!s.empty() && s.back() == '\\') s.pop_back();
  return s;
}

bool isFolder(const char* path) {
  // For a missing path the answer is INVALID_FILE_ATTRIBUTES, which has every bit set, the
  // directory bit among them. Without the first comparison a missing path would pass as a folder.
  DWORD a = GetFileAttributesA(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

class PathVariables : public ::testing::Test {
 protected:
  char windows[MAX_PATH], system[MAX_PATH], temp[MAX_PATH];
  void SetUp() override {
    // Allocated by the first test that finds it null and kept for the later ones; TearDown
    // releases only the path variables.
    if (!ScratchText) ScratchText = (char*)memAlloc(scratchTextSize);
    GetWindowsDirectoryA(windows, MAX_PATH);
    GetSystemDirectoryA(system, MAX_PATH);
    GetTempPathA(MAX_PATH, temp);
  }
  void TearDown() override { releasePathVariables(); }
};

TEST_F(PathVariables, RealFolders) {
  readSystemFolders();
  // Stops the test at a null entry, since the std::string constructions below must not be given a
  // null pointer.
  for (int n = 1; n <= 6; ++n) ASSERT_NE(PathVariable[n], nullptr) << n;
  EXPECT_STREQ(PathVariable[3], windows);
  EXPECT_STREQ(PathVariable[4], system);
  EXPECT_EQ(std::string(PathVariable[5]), std::string(windows) + "\\ShellNew");
  EXPECT_EQ(std::string(PathVariable[6]), withoutFinalBackslash(temp));
  // Program files and common files, as the registry names them for a 32-bit program
  // ("Program Files (x86)" on a 64-bit system).
  EXPECT_EQ(std::string(PathVariable[1]).substr(0, 16), "C:\\Program Files");
  EXPECT_EQ(std::string(PathVariable[2]), std::string(PathVariable[1]) + "\\Common Files");
  EXPECT_TRUE(isFolder(PathVariable[1]));
  EXPECT_TRUE(isFolder(PathVariable[2]));

  char expanded[260];
  expandPathVariables("%3\\Setup", expanded);
  EXPECT_EQ(std::string(expanded), std::string(windows) + "\\Setup");
  // A percent sign right after the digit belongs to the variable and is swallowed: "%1%\Tools" and
  // "%1\Tools" would expand alike. The second variable shows that expansion goes on to the end of
  // the text.
  expandPathVariables("%1%\\Tools\\%6", expanded);
  EXPECT_EQ(std::string(expanded), std::string(PathVariable[1]) + "\\Tools\\" + PathVariable[6]);
}

TEST_F(PathVariables, MissingTempFolderFallsBackAndIsCreated) {
  char savedTmp[MAX_PATH] = "", savedTemp[MAX_PATH] = "";
  GetEnvironmentVariableA("TMP", savedTmp, MAX_PATH);
  GetEnvironmentVariableA("TEMP", savedTemp, MAX_PATH);
  std::string fallback = std::string(windows) + "\\TEMP";
  RemoveDirectoryA(fallback.c_str());  // only when empty: made by an earlier run of this test
  // Both variables are set because GetTempPathA looks at TMP first and then at TEMP, and it
  // answers the path without checking that the folder exists.
  SetEnvironmentVariableA("TMP", "C:\\sfx-no-such-temp");
  SetEnvironmentVariableA("TEMP", "C:\\sfx-no-such-temp");
  readSystemFolders();
  // Put back before the first assertion, so that a failure cannot leave the changed values to
  // later tests. An empty saved text means there was nothing to restore, and the null then removes
  // the variable.
  SetEnvironmentVariableA("TMP", savedTmp[0] ? savedTmp : 0);
  SetEnvironmentVariableA("TEMP", savedTemp[0] ? savedTemp : 0);
  ASSERT_NE(PathVariable[6], nullptr);
  EXPECT_EQ(std::string(PathVariable[6]), fallback);
  EXPECT_TRUE(isFolder(fallback.c_str()));
}

TEST_F(PathVariables, ReadTwiceKeepsOneCopyEach) {
  readSystemFolders();
  // Copied into a string of its own, so that the comparison does not rest on the first pointer
  // outliving the second read.
  std::string first = PathVariable[4];
  readSystemFolders();
  EXPECT_EQ(std::string(PathVariable[4]), first);
}

}  // namespace
