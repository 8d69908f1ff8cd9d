// Packages run by a deployment tool or a script: the destination on the command line, a quiet run
// that never waits for an answer, the list of switches, and the exit code of the started program.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "builder/file_io.h"
#include "cabinet/cab_reader.h"
#include "cabinet/writer/cab_writer.h"
#include "resources/resource_ids.h"
#include "tests/e2e/e2e_support.h"

namespace fs = std::filesystem;

namespace {

// D= replaces the package's default folder, or gives a package without one a folder that stays.
TEST(FolderSwitch, ExtractsThereInsteadOfTheDefaultFolder) {
  std::string folder = scratchFolder("folder-switch");
  writeTextFile(folder + "/src/placed.txt", "placed");
  fs::rename(buildPackageIn(folder, {"--folder", windowsPath(folder + "/default"), folder + "/src"}),
             folder + "/with-default.exe");
  std::string withoutDefault = buildPackageIn(folder, {folder + "/src"});

  struct Case {
    const char* name;
    std::string package;
    std::vector<std::string> arguments;
    const char* landsIn;
  } cases[] = {
      {"bare", folder + "/with-default.exe", {"/S", "/D=" + windowsPath(folder + "/elsewhere")}, "elsewhere"},
      {"quoted, with blanks and a hyphen", folder + "/with-default.exe",
       {"/S", "/D=\"" + windowsPath(folder + "/with blanks/my-app") + "\""}, "with blanks/my-app"},
      {"the later wins, before /A", folder + "/with-default.exe",
       {"-s", "/D=" + windowsPath(folder + "/first"), "/d=" + windowsPath(folder + "/second"), "/A", "/D=x"},
       "second"},
      {"a package without a default folder", withoutDefault,
       {"/S", "/D=" + windowsPath(folder + "/kept")}, "kept"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RobotRun run = runUnderRobotVerbatim(c.package, c.arguments);
    ASSERT_EQ(run.failure, "") << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.windows.empty()) << run.output;
    EXPECT_EQ(readTree(folder + "/" + c.landsIn)["placed.txt"], "placed") << run.output;
    EXPECT_FALSE(fs::exists(folder + "/default"));
  }
  EXPECT_FALSE(fs::exists(folder + "/first"));
}

// A folder switch that names no usable folder ends the run before anything is extracted, with a
// message of its own even in a silent run.
TEST(FolderSwitch, WithoutAUsableFolderEndsAtStart) {
  std::string folder = scratchFolder("folder-switch-bad");
  writeTextFile(folder + "/src/placed.txt", "placed");
  std::string package = buildPackageIn(folder, {"--folder", windowsPath(folder + "/default"), folder + "/src"});
  std::string tooLong = "/D=Z:\\" + std::string(257, 'x');  // 260 characters
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
    bool shown;
  } cases[] = {
      {{"/S", "/D="}, IDS_FOLDER_SWITCH_EMPTY, true},
      {{"/S", tooLong}, IDS_FOLDER_SWITCH_TOO_LONG, true},
      {{"/Q", tooLong}, IDS_FOLDER_SWITCH_TOO_LONG, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1].substr(0, 10));
    RobotRun run = runUnderRobot(package, c.arguments, c.shown ? std::vector<std::string>{answerStep("ok")}
                                                               : std::vector<std::string>{});
    ASSERT_EQ(run.failure, "") << run.output;
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    if (c.shown) {
      ASSERT_EQ(run.windows.size(), 1u) << run.output;
      EXPECT_EQ(run.windows[0].text, stubText(c.exitCode));
    } else {
      EXPECT_TRUE(run.windows.empty()) << run.output;
    }
    EXPECT_FALSE(fs::exists(folder + "/default"));
  }
}

// /? lists the switches and ends with 0 without extracting, also in a silent run; a quiet run
// shows nothing at all.
TEST(UsageSwitch, ShowsTheSwitchesAndExtractsNothing) {
  std::string folder = scratchFolder("usage");
  writeTextFile(folder + "/src/placed.txt", "placed");
  std::string package = buildPackageIn(folder, {"--folder", windowsPath(folder + "/default"), folder + "/src"});
  struct Case {
    std::vector<std::string> arguments;
    bool shown;
  } cases[] = {{{"/?"}, true}, {{"/S", "-?"}, true}, {{"/Q", "/?"}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    RobotRun run = runUnderRobot(package, c.arguments, c.shown ? std::vector<std::string>{answerStep("ok")}
                                                               : std::vector<std::string>{});
    ASSERT_EQ(run.failure, "") << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.progressWindows, 0) << run.output;
    if (c.shown) {
      ASSERT_EQ(run.windows.size(), 1u) << run.output;
      EXPECT_EQ(run.windows[0].caption, stubText(IDS_QUESTION_CAPTION_TEXT));
      EXPECT_EQ(run.windows[0].text, stubText(IDS_USAGE));
      for (const char* name : {"/S", "/Q", "/D=", "/A", "/?"})
        EXPECT_NE(run.windows[0].text.find(name), std::string::npos) << name;
    } else {
      EXPECT_TRUE(run.windows.empty()) << run.output;
    }
    EXPECT_FALSE(fs::exists(folder + "/default"));
  }
}

// Each case in which a silent run still shows a box: a quiet run shows none, takes the answer that
// gives up and ends with the same code, and leaves no work folder.
struct QuietCase {
  const char* name;
  int64_t exitCode;
  // Makes the package in the folder; files extracted into the work folder carry `marker`.
  std::string (*make)(const std::string& folder, const std::string& marker);
};

class QuietRun : public ::testing::TestWithParam<QuietCase> {};

std::string nameThatCannotBeCreated(const std::string& folder, const std::string& marker) {
  CabEntry first, bad;
  first.storedName = marker;
  bad.storedName = "st*r?.txt";
  first.data = bad.data = {'x'};
  CabWriterOptions options;
  writeWholeFile(folder + "/part.cab", writeCabinet({first, bad}, options));
  return buildPackageIn(folder, {"--part", folder + "/part.cab"});
}

std::string cutDownload(const std::string& folder, const std::string& marker) {
  writeTextFile(folder + "/src/" + marker, std::string(20000, 'c'));
  std::string package = buildPackageIn(folder, {"--compress", "none", folder + "/src"});
  fs::resize_file(package, fs::file_size(package) - 1000);
  return package;
}

std::string missingProgram(const std::string& folder, const std::string& marker) {
  writeTextFile(folder + "/src/" + marker, "data");
  return buildPackageIn(folder, {"--run", "missing-program.exe", folder + "/src"});
}

TEST_P(QuietRun, ShowsNoWindowAndEndsWithTheCodeOfTheBox) {
  const QuietCase& c = GetParam();
  std::string folder = scratchFolder(std::string("quiet-") + c.name);
  std::string marker = std::string("quiet-marker-") + c.name + "-" + std::to_string(getpid()) + ".txt";
  std::string package = c.make(folder, marker);

  RobotRun silent = runUnderRobot(package, {"/S"}, {answerStep("ok")});
  ASSERT_EQ(silent.failure, "") << silent.output;
  EXPECT_EQ(silent.exitCode, c.exitCode) << silent.output;
  EXPECT_FALSE(silent.windows.empty()) << "a silent run shows this case's box\n" << silent.output;

  RobotRun quiet = runUnderRobot(package, {"/Q"});
  ASSERT_EQ(quiet.failure, "") << quiet.output;
  EXPECT_EQ(quiet.exitCode, c.exitCode) << quiet.output;
  EXPECT_TRUE(quiet.windows.empty()) << quiet.output;
  EXPECT_EQ(quiet.progressWindows, 0) << quiet.output;
  EXPECT_TRUE(workFoldersHolding(marker).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuietRun,
    ::testing::Values(QuietCase{"name", IDS_CABINET_ERROR_BASE + CabErrorStopped, nameThatCannotBeCreated},
                      QuietCase{"cut", IDS_BAD_SETTINGS, cutDownload},
                      QuietCase{"program", IDS_RUN_FAILED, missingProgram}),
    [](const ::testing::TestParamInfo<QuietCase>& info) { return std::string(info.param.name); });

// The program started after extraction reports its failure itself: its exit code becomes the
// package's, in full, without a message of the package's own.
TEST(ProgramExitCode, BecomesThePackagesExitCode) {
  std::string folder = scratchFolder("program-exit");
  fs::create_directories(folder + "/src");
  fs::copy_file(SFX_RECORDER_EXE, folder + "/src/recorder.exe");
  std::string record = windowsPath(folder + "/record.txt");
  struct Case {
    int exitCode;
    std::vector<std::string> arguments;
  } cases[] = {{3, {}}, {3, {"/S"}}, {0, {}}, {IDS_CABINET_ERROR_BASE + CabErrorStopped, {"/S"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.exitCode) + (c.arguments.empty() ? "" : " silent"));
    fs::remove(folder + "/record.txt");
    fs::remove_all(folder + "/out");
    std::string package = buildPackageIn(folder, {"--run", "recorder.exe", "--run-args",
                                                "--exit " + std::to_string(c.exitCode) + " " + record,
                                                "--folder", windowsPath(folder + "/out"), folder + "/src"});
    // Interactive, through the wizard's folder page (the folder is made after a question).
    bool interactive = c.arguments.empty();
    RobotRun run = runUnderRobot(package, c.arguments,
                                 interactive ? joinSteps(finishFolderPage(), {answerStep("yes")})
                                             : std::vector<std::string>{});
    ASSERT_EQ(run.failure, "") << run.output;
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    EXPECT_EQ(run.windows.size(), interactive ? 2u : 0u) << run.output;
    EXPECT_NE(readTree(folder)["record.txt"].find("end"), std::string::npos);
  }
  // wine itself hands on only the low 8 bits: 311 reaches a Unix caller as 55.
  std::string package = folder + "/package.exe";
  CommandResult direct = runCommand("wine " + shellQuote(package) + " /S");
  EXPECT_EQ(direct.exitCode, (IDS_CABINET_ERROR_BASE + CabErrorStopped) & 0xFF) << direct.output;
}

// The README's example batch file for deployment scripts, run by Wine's command interpreter.
TEST(SilentInstallExample, InstallsOrEndsWithThePackagesCode) {
  std::string folder = scratchFolder("silent-install");
  writeTextFile(folder + "/src/placed.txt", "placed");
  fs::copy_file(SFX_RECORDER_EXE, folder + "/src/recorder.exe");
  std::string record = windowsPath(folder + "/record.txt");
  struct Case {
    const char* runArguments;
    int exitCode;
    const char* says;
  } cases[] = {{"", 0, "package.exe installed into "}, {"--exit 3 ", 3, "package.exe failed with exit code 3"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exitCode);
    std::string destination = folder + "/dest" + std::to_string(c.exitCode);
    std::string package = buildPackageIn(folder, {"--run", "recorder.exe", "--run-args",
                                                std::string(c.runArguments) + record, folder + "/src"});
    CommandResult ran = runCommand("timeout 150 wine cmd /c " +
                                   shellQuote(windowsPath(SFX_SOURCE_DIR "/examples/silent-install.bat")) + " " +
                                   shellQuote(windowsPath(package)) + " " + shellQuote(windowsPath(destination)));
    EXPECT_EQ(ran.exitCode, c.exitCode) << ran.output;
    EXPECT_NE(ran.output.find(c.says), std::string::npos) << ran.output;
    EXPECT_EQ(readTree(destination)["placed.txt"], "placed");
  }
  // The README shows the file as it is.
  Bytes bat = readWholeFile(SFX_SOURCE_DIR "/examples/silent-install.bat");
  Bytes readme = readWholeFile(SFX_SOURCE_DIR "/README.md");
  std::string example(bat.begin(), bat.end());
  example.erase(std::remove(example.begin(), example.end(), '\r'), example.end());
  EXPECT_NE(std::string(readme.begin(), readme.end()).find(example), std::string::npos);
}

}  // namespace
