// The builder built for Windows, run under Wine: it makes the same package as on Linux (whatever
// the thread count on either) and unpacks it again.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "builder/file_io.h"
#include "tests/e2e/e2e_support.h"

namespace {

// Runs the Windows builder through wine and returns its output and exit code, as runPack does for
// the Linux one. Each argument is quoted for the shell but otherwise passed as it is, so callers
// convert paths with windowsPath first.
CommandResult runWindowsPack(const std::vector<std::string>& arguments) {
  std::string line = "wine " + shellQuote(SFX_PACK_WINDOWS_EXE);
  for (const auto& a : arguments) line += " " + shellQuote(a);
  return runCommand(line);
}

TEST(WindowsBuilder, MakesTheSamePackageAsOnLinuxAndUnpacksIt) {
  std::string folder = scratchFolder("windows-builder");
  std::map<std::string, std::string> source;
  // File i holds i * 997 bytes of one letter: file0.txt is empty, file1.txt has 997 bytes of b and
  // file39.txt has 38883 of n. Multiples of 3 lie at the root and the others in docs, so both
  // empty and nested files are covered.
  for (int i = 0; i < 40; ++i) {
    std::string name = (i % 3 ? "docs/" : "") + std::string("file") + std::to_string(i) + ".txt";
    std::string content(i * 997, static_cast<char>('a' + i % 26));
    writeTextFile(folder + "/src/" + name, content);
    source[name] = content;
  }
  // Both builds share these options, so only the paths, the job count and the platform differ
  // between them.
  std::vector<std::string> options = {"--keep-folders", "--title", "Same", "--part-size", "20K",
                                      "--password", "both"};

  std::vector<std::string> linux = {"build", "-o", folder + "/linux.exe", "--jobs", "1"};
  linux.insert(linux.end(), options.begin(), options.end());
  linux.push_back(folder + "/src");
  CommandResult built = runPack(linux);
  ASSERT_EQ(built.exitCode, 0) << built.output;

  // Eight jobs against one above: the byte comparison below also fails if the order in which
  // threads finish changes the package.
  std::vector<std::string> windows = {"build", "-o", windowsPath(folder + "/windows.exe"), "--jobs", "8"};
  windows.insert(windows.end(), options.begin(), options.end());
  windows.push_back(windowsPath(folder + "/src"));
  built = runWindowsPack(windows);
  ASSERT_EQ(built.exitCode, 0) << built.output;
  EXPECT_TRUE(readWholeFile(folder + "/linux.exe") == readWholeFile(folder + "/windows.exe"));

  // The Windows builder reads the package made on Linux, with the password given at the build.
  CommandResult tested = runWindowsPack({"test", "--password", "both", windowsPath(folder + "/linux.exe")});
  EXPECT_EQ(tested.exitCode, 0) << tested.output;
  CommandResult extracted = runWindowsPack(
      {"extract", "--password", "both", windowsPath(folder + "/linux.exe"), windowsPath(folder + "/out")});
  EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
  // Compared inside EXPECT_TRUE, so a mismatch does not print file texts of up to 38883
  // characters.
  EXPECT_TRUE(readTree(folder + "/out") == source);
}

// Its names are UTF-8 as on Linux (the program's code page is UTF-8): it reads, converts and
// writes non-ASCII names the same way.
TEST(WindowsBuilder, PacksNonAsciiNamesAsOnLinux) {
  struct Case {
    std::vector<std::string> options;
    // One literal is split before its e because a hex escape takes in every hex digit that
    // follows: \x9fe would be a single value too large for a char.
    std::vector<std::string> names;
  } cases[] = {
      {{}, {"caf\xc3\xa9.txt", "Gr\xc3\xb6\xc3\x9f" "e/\xc3\xa9t\xc3\xa9.txt"}},
      {{"--codepage", "932"}, {"\xe6\x97\xa5\xe6\x9c\xac.txt", "\xe8\xa1\xa8/\xe3\x82\xbd.txt"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string folder = scratchFolder("windows-names" + std::to_string(n++));
    std::map<std::string, std::string> source;
    for (const std::string& name : c.names) {
      // Each file contains its own name, so the tree comparison at the end catches a name changed
      // on the way as well as two files swapped.
      writeTextFile(folder + "/src/" + name, name);
      source[name] = name;
    }
    std::vector<std::string> linux = {"build", "-o", folder + "/linux.exe"};
    // The first case adds nothing here and so builds with the default code page.
    linux.insert(linux.end(), c.options.begin(), c.options.end());
    linux.push_back(folder + "/src");
    CommandResult built = runPack(linux);
    ASSERT_EQ(built.exitCode, 0) << built.output;
    std::vector<std::string> windows = {"build", "-o", windowsPath(folder + "/windows.exe")};
    windows.insert(windows.end(), c.options.begin(), c.options.end());
    windows.push_back(windowsPath(folder + "/src"));
    built = runWindowsPack(windows);
    ASSERT_EQ(built.exitCode, 0) << built.output;
    EXPECT_TRUE(readWholeFile(folder + "/linux.exe") == readWholeFile(folder + "/windows.exe"));

    std::string listed = runWindowsPack({"list", windowsPath(folder + "/linux.exe")}).output;
    listed.erase(std::remove(listed.begin(), listed.end(), '\r'), listed.end());  // text-mode output
    EXPECT_EQ(listed, runPack({"list", folder + "/linux.exe"}).output);
    CommandResult extracted =
        runWindowsPack({"extract", windowsPath(folder + "/linux.exe"), windowsPath(folder + "/out")});
    EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
    EXPECT_TRUE(readTree(folder + "/out") == source);
  }
}

}  // namespace
