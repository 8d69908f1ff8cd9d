// The extraction that Finish starts, on screen: the progress dialog and its Cancel, the frame
// while the extraction runs, and what follows: the completion notice or the program.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "resources/resource_ids.h"
#include "tests/gui/gui_support.h"

namespace fs = std::filesystem;

namespace {

const int fileCount = 3;

// A package of a few stored files of noise for the folder `out` (made beforehand, so that Finish
// asks nothing), with the holding helper: the package holds its first file until the question
// that Cancel asks has been answered, so that the robot's steps come while the extraction runs,
// however fast the machine.
std::string buildHeldPackage(const std::string& folder, const std::string& out, std::vector<std::string> options) {
  options.insert(options.end(), {"--helper", SFX_HOLDING_HELPER_DLL, "--helper-entries", "start,file,finish"});
  uint32_t seed = 7;
  for (int f = 0; f < fileCount; ++f) {
    std::string noise(100000, 0);
    for (char& c : noise) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
    writeTextFile(folder + "/src/file" + std::to_string(f) + ".bin", noise);
  }
  fs::create_directories(out);
  std::string package = folder + "/package.exe";
  std::vector<std::string> arguments = {"build", "-o", package, "--compress", "none", "--folder", windowsPath(out)};
  arguments.insert(arguments.end(), options.begin(), options.end());
  arguments.push_back(folder + "/src");
  CommandResult built = runPack(arguments);
  EXPECT_EQ(built.exitCode, 0) << built.output;
  return package;
}

const std::string finishStep = controlStep("click", IDC_WIZARD_FINISH);

// The caption is text 50 with the package title, or empty without a title; Cancel asks, and No
// lets the extraction go on to its end.
TEST(ProgressDialog, CaptionAndCancelAnsweredNo) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string caption;
  } cases[] = {
      {"titled", {"--title", "Demo"}, "Extracting Demo"},
      {"untitled", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string folder = scratchFolder(std::string("progress-") + c.name);
    std::string out = folder + "/out";
    std::string package = buildHeldPackage(folder, out, c.options);
    RobotRun run = runWizard(package, {"window *", "page *", finishStep, "progress",
                                       controlStep("expect", 0, "text " + robotQuote(c.caption)),
                                       std::string("shot progress-") + c.name,
                                       controlStep("click", IDC_WIZARD_CANCEL),
                                       answerStep("no", stubText(IDS_STOP_QUESTION)),
                                       answerStep("ok", stubText(IDS_EXTRACTED_NOTICE))});
    EXPECT_EQ(run.failure, "") << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(readTree(out).size(), static_cast<size_t>(fileCount));
  }
}

// Cancel answered Yes stops the run: the stop is reported, the program is not started and no
// completion notice follows.
TEST(ProgressDialog, CancelAnsweredYesStops) {
  std::string folder = scratchFolder("progress-stopped");
  std::string out = folder + "/out";
  std::string record = folder + "/record.txt";
  fs::create_directories(folder + "/src");
  fs::copy_file(SFX_RECORDER_EXE, folder + "/src/recorder.exe");
  std::string package =
      buildHeldPackage(folder, out, {"--run", "recorder.exe", "--run-args", windowsPath(record)});
  RobotRun run = runWizard(package, {"window *", "page *", finishStep, "progress",
                                     controlStep("click", IDC_WIZARD_CANCEL),
                                     answerStep("yes", stubText(IDS_STOP_QUESTION)), answerStep("ok")});
  EXPECT_EQ(run.failure, "") << run.output;
  ASSERT_TRUE(run.exitCode == IDS_PART_SIZE_MISMATCH || run.exitCode == IDS_CABINET_ERROR_BASE + 11) << run.output;
  ASSERT_FALSE(run.windows.empty());
  EXPECT_EQ(run.windows.back().text, stubText(static_cast<int>(run.exitCode)));
  EXPECT_EQ(readTree(out).size(), 0u);  // stopped in the copy of the parts or at the first file
  EXPECT_FALSE(fs::exists(record));
}

// While the extraction runs inside Finish, the frame takes no input, a close request is refused
// and a second Finish starts nothing: every file is written once and the wizard ends as usual.
// The extraction is held until the progress dialog's Cancel has been answered No, after the steps
// on the frame.
TEST(ProgressDialog, TheWizardCannotFinishAgainOrCloseWhileItExtracts) {
  std::string folder = scratchFolder("busy");
  std::string out = folder + "/out";
  std::string package = buildHeldPackage(folder, out, {});
  RobotRun run = runWizard(package, {"window *", "page *", finishStep, controlStep("expect", 0, "disabled"), "close",
                                     finishStep, controlStep("click", IDC_WIZARD_CANCEL), "progress",
                                     controlStep("click", IDC_WIZARD_CANCEL),
                                     answerStep("no", stubText(IDS_STOP_QUESTION)),
                                     answerStep("ok", stubText(IDS_EXTRACTED_NOTICE))});
  EXPECT_EQ(run.failure, "") << run.output;
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(readTree(out).size(), static_cast<size_t>(fileCount));
}

// With a program to start, the program replaces the completion notice.
TEST(Wizard, TheProgramToStartReplacesTheCompletionNotice) {
  std::string folder = scratchFolder("run-after");
  std::string out = folder + "/out";
  std::string record = folder + "/record.txt";
  fs::create_directories(folder + "/src");
  fs::copy_file(SFX_RECORDER_EXE, folder + "/src/recorder.exe");
  fs::create_directories(out);
  std::string package = folder + "/package.exe";
  CommandResult built = runPack({"build", "-o", package, "--folder", windowsPath(out), "--run", "recorder.exe",
                                 "--run-args", windowsPath(record), folder + "/src"});
  ASSERT_EQ(built.exitCode, 0) << built.output;
  RobotRun run = runWizard(package, {"window *", "page *", controlStep("expect", IDC_WIZARD_FINISH,
                                                                       "text " + robotQuote(stubText(IDS_FINISH_RUN_TEXT))),
                                     finishStep});
  EXPECT_EQ(run.failure, "") << run.output;
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.windows.size(), 1u) << run.output;  // the wizard only
  EXPECT_NE(readTree(folder)["record.txt"].find("end"), std::string::npos);
}

}  // namespace
