// The end of a run: the pause before the work folder is deleted, which gives a program started
// from the work folder time to let go of its files, comes only where it serves.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "tests/e2e/e2e_support.h"

namespace fs = std::filesystem;

namespace {

// Clean-up's pause is seven one-second sleeps; a run without it ends in far less even under load.
const double pauseSeconds = 7.0;

TEST(CleanUpPause, OnlyAfterAProgramStartedFromTheWorkFolder) {
  std::string folder = scratchFolder("clean-up-pause");
  fs::create_directories(folder + "/src");
  fs::copy_file(SFX_RECORDER_EXE, folder + "/src/pause-probe.exe");
  std::string destination = windowsPath(folder + "/out");
  std::string record = windowsPath(folder + "/record.txt");
  struct Case {
    const char* what;
    std::vector<std::string> options;
    bool pauses;
  } cases[] = {
      {"files into a folder of their own", {"--folder", destination}, false},
      {"the same built with --exit-pause", {"--folder", destination, "--exit-pause"}, true},
      {"a program started from the work folder", {"--run", "pause-probe.exe", "--run-args", record}, true},
      {"a program started from the destination", {"--folder", destination, "--run", "pause-probe.exe", "--run-args", record},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder + "/out");
    std::vector<std::string> options = c.options;
    options.push_back(folder + "/src");
    std::string package = buildPackageIn(folder, options);
    auto start = std::chrono::steady_clock::now();
    RobotRun run = runUnderRobot(package, {"/S"});
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(run.failure, "") << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    if (c.pauses) {
      EXPECT_GE(seconds, pauseSeconds);
    } else {
      EXPECT_LT(seconds, pauseSeconds - 1);
    }
    EXPECT_TRUE(workFoldersHolding("pause-probe.exe").empty()) << "the work folder is gone at the end";
  }
}

}  // namespace
