// The end of a run: the pause before the work folder is deleted, which gives a program started
// from the work folder time to let go of its files, comes only where it serves; and the deletion
// stays inside the work folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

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
    std::string landmark;  // appears once the run's work is done, before its clean-up
    bool pauses;
  } cases[] = {
      {"files into a folder of their own", {"--folder", destination}, "out/pause-probe.exe", false},
      {"the same built with --exit-pause", {"--folder", destination, "--exit-pause"}, "out/pause-probe.exe", true},
      {"a program started from the work folder", {"--run", "pause-probe.exe", "--run-args", record}, "record.txt",
       true},
      {"a program started from the destination",
       {"--folder", destination, "--run", "pause-probe.exe", "--run-args", record}, "record.txt", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder + "/out");
    fs::remove(folder + "/record.txt");
    std::vector<std::string> options = c.options;
    options.push_back(folder + "/src");
    std::string package = buildPackageIn(folder, options);
    // Timed from the landmark to the exit, so that a slow start of Wine on a loaded machine does
    // not count.
    auto run = std::async(std::launch::async, [&] { return runUnderRobot(package, {"/S"}); });
    while (!fs::exists(folder + "/" + c.landmark) &&
           run.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
    }
    auto landmark = std::chrono::steady_clock::now();
    RobotRun result = run.get();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - landmark).count();
    ASSERT_EQ(result.failure, "") << result.output;
    EXPECT_EQ(result.exitCode, 0) << result.output;
    if (c.pauses) {
      EXPECT_GE(seconds, pauseSeconds - 0.5);
    } else {
      EXPECT_LT(seconds, pauseSeconds - 2);
    }
    EXPECT_TRUE(workFoldersHolding("pause-probe.exe").empty()) << "the work folder is gone at the end";
  }
}

// A link to a folder elsewhere, made inside the work folder while the package's program runs, is
// not followed: the folder it points to and its files survive the clean-up. (Wine reports a Unix
// symbolic link to a folder as a reparse point; junctions and links to files exist on Windows only.)
TEST(CleanUpLinks, ALinkInTheWorkFolderIsNotFollowed) {
  std::string folder = scratchFolder("clean-up-link");
  fs::create_directories(folder + "/src");
  fs::copy_file(SFX_RECORDER_EXE, folder + "/src/link-probe.exe");
  writeTextFile(folder + "/sentinel/keep.txt", "keep");
  std::string record = folder + "/record.txt";
  std::string package = buildPackageIn(
      folder, {"--run", "link-probe.exe", "--run-args", "--sleep 3000 " + windowsPath(record), folder + "/src"});
  auto run = std::async(std::launch::async, [&] { return runUnderRobot(package, {"/S"}); });
  // The program runs from the work folder: plant the link while it sleeps.
  std::vector<std::string> work;
  for (int i = 0; i < 200 && work.empty(); ++i) {
    if (fs::exists(record)) work = workFoldersHolding("link-probe.exe");
    if (work.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(work.size(), 1u) << "the work folder while the program runs";
  fs::create_directory_symlink(folder + "/sentinel", work[0] + "/link");
  RobotRun ended = run.get();
  ASSERT_EQ(ended.failure, "") << ended.output;
  EXPECT_EQ(ended.exitCode, 0) << ended.output;
  EXPECT_EQ(readTree(folder + "/sentinel"), (std::map<std::string, std::string>{{"keep.txt", "keep"}}));
  EXPECT_FALSE(fs::exists(work[0] + "/link-probe.exe"));
}

}  // namespace
