// The stub's start-up as a user sees it: a program without a package, a damaged package and a
// valid one, run under Wine; and the builder's view of the same packages.
#include <gtest/gtest.h>

#include "builder/errors.h"
#include "builder/file_io.h"
#include "builder/package_file.h"
#include "cabinet/writer/cab_writer.h"
#include "package/image_end.h"
#include "resources/resource_ids.h"
#include "tests/e2e/e2e_support.h"

namespace {

// A part that holds no file, for packages whose files do not matter.
std::string emptyPart(const std::string& folder) {
  std::string path = folder + "/empty.cab";
  writeWholeFile(path, writeCabinet({}));
  return path;
}

TEST(StubStartUp, WithoutPackageShowsWhyAndExits13) {
  RobotRun run = runUnderRobot(SFX_STUB_EXE, {}, {answerStep("ok")});
  ASSERT_EQ(run.failure, "") << run.output;
  EXPECT_EQ(run.exitCode, IDS_NO_PACKAGE);
  ASSERT_EQ(run.windows.size(), 1u) << run.output;
  EXPECT_EQ(run.windows[0].caption, stubText(IDS_FAILURE_CAPTION_TEXT));
  EXPECT_EQ(run.windows[0].text, stubText(IDS_NO_PACKAGE));
}

// A run that cannot start says why, even a silent one.
TEST(StubStartUp, DamagedSettingsShowWhyEvenWhenSilent) {
  struct Case {
    const char* what;
    uint32_t at;  // after the image end
    uint8_t flip;
    int64_t exitCode;
  } cases[] = {
      {"the first signature byte, which the integrity record covers", 4, 0x01, IDS_PACKAGE_DAMAGED},
      {"the settings length, which takes the block past the file's end", 3, 0x40, IDS_BAD_SETTINGS},
  };
  std::string folder = scratchFolder("damaged");
  std::string path = buildPackageIn(folder, {"--title", "Damaged", "--part", emptyPart(folder)});
  const Bytes intact = readWholeFile(path);
  for (const Case& c : cases) {
    Bytes file = intact;
    file.at(imageEndOf(file) + c.at) ^= c.flip;
    writeWholeFile(path, file);
    for (const char* commandLine : {"", "/S"}) {
      SCOPED_TRACE(std::string(c.what) + " " + commandLine);
      std::vector<std::string> arguments;
      if (*commandLine) arguments.push_back(commandLine);
      RobotRun run = runUnderRobot(path, arguments, {answerStep("ok")});
      ASSERT_EQ(run.failure, "") << run.output;
      EXPECT_EQ(run.exitCode, c.exitCode);
      ASSERT_EQ(run.windows.size(), 1u) << run.output;
      EXPECT_EQ(run.windows[0].text, stubText(c.exitCode));
    }
  }
}

TEST(StubStartUp, ValidPackageExits0WithoutMessage) {
  std::string folder = scratchFolder("valid");
  std::string path = buildPackageIn(folder, {"--title", "Valid", "--folder", "%3\\Valid", "--part", emptyPart(folder)});
  RobotRun run = runUnderRobot(path, {"/S"});
  ASSERT_EQ(run.failure, "") << run.output;
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(run.windows.empty()) << run.output;
}

// The robot waits long for a window, as a loaded machine needs, but a program that ends without
// it fails the run at once.
TEST(Robot, AWindowFromAProgramThatEndsWithoutItFailsAtOnce) {
  std::string folder = scratchFolder("no-window");
  std::string path = buildPackageIn(folder, {"--folder", "%3\\NoWindow", "--part", emptyPart(folder)});
  RobotRun run = runUnderRobot(path, {"/S"}, {answerStep("ok")});
  EXPECT_NE(run.failure.find("answer ok: the program ended with 0 while waiting for a window"), std::string::npos)
      << run.output;
}

TEST(StubImage, EndsWhereTheBuiltStubFileEnds) {
  Bytes stub = readWholeFile(SFX_STUB_EXE);
  EXPECT_EQ(imageEndOf(stub), stub.size());
}

// Every option of the builder reaches the block, and info shows it back.
TEST(PackInfo, ShowsEveryRecordTheBuildWrote) {
  std::string folder = scratchFolder("info");
  std::string agreement = folder + "/agreement.txt";
  writeWholeFile(agreement, Bytes{'Y', 'e', 's'});
  std::string path = buildPackageIn(
      folder, {"--title", "My title", "--question", "Go on?", "--agreement", agreement,
               "--info", "3=Three", "--info", "5=Five", "--info", "6=Six", "--info", "10=Ten",
               "--info", "11=Eleven", "--info", "17=Seventeen", "--run", "setup.exe",
               "--run-args", "-q", "--folder", "%3\\Tool", "--keep-folders", "--check-value",
               "8000000A", "--show", "minimized", "--no-info-page", "--package-version", "2.5",
               "--no-closing-fragment", agreement});
  CommandResult info = runPack({"info", path});
  ASSERT_EQ(info.exitCode, 0) << info.output;

  const char* expected[] = {
      "title: \"My title\"", "start question: \"Go on?\"", "agreement text: \"Yes\"",
      "information field 3: \"Three\"", "information field 5: \"Five\"",
      "information field 6: \"Six\"", "information field 10: \"Ten\"",
      "information field 11: \"Eleven\"", "information field 17: \"Seventeen\"",
      "run file: \"setup.exe\"", "run parameters: \"-q\"", "default folder: \"%3\\\\Tool\"",
      "keep folders: \"1\"", "check value: \"8000000A\"", "show mode: 1 (minimized)",
      "version: 25 (2.5)", "no closing fragment: 1",
      "option flags: 7 (keep folders, no information page, pause at the end only for a program run from "
      "the work folder)", "code page: \"1252\"", "part 1:", "image end: ",
      "\n  /S ", "\n  /Q ", "\n  /D=folder ", "\n  /A text ", "\n  /? "};
  for (const char* line : expected) EXPECT_NE(info.output.find(line), std::string::npos) << line;

  // The stub reads the whole block; with a check value and no password typed it stops at the
  // password check, which comes after every record was read.
  RobotRun run = runUnderRobot(path, {"/S"});
  EXPECT_EQ(run.exitCode, IDS_WRONG_PASSWORD) << run.output;
}

TEST(PackErrors, OneLineAndExitCode) {
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
  } cases[] = {
      {{"build"}, 2},
      {{"build", "-o", "/tmp/x.exe", "--show", "sideways"}, 2},
      {{"build", "-o", "/tmp/x.exe", "--check-value", "123456789"}, 2},
      {{"info", "/nonexistent/package.exe"}, 1},
      {{"info", SFX_STUB_EXE}, exitDamagedPackage},
  };
  for (const Case& c : cases) {
    CommandResult result = runPack(c.arguments);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
    EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1) << result.output;
  }
}

}  // namespace
