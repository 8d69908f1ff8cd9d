// The free-space checks of the extraction, against a small tmpfs that Wine sees as a drive of its
// own: the total before anything is written, and each file before it is written.
#include <gtest/gtest.h>

#include <errno.h>
#include <string.h>
#include <sys/mount.h>

#include <cctype>
#include <chrono>
#include <map>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "resources/resource_ids.h"
#include "startup/run_state.h"
#include "tests/e2e/e2e_support.h"

namespace fs = std::filesystem;

namespace {

const size_t driveBytes = 256 * 1024;

class FreeSpace : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = scratchFolder(std::string("free-space-") +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    mountPoint = folder + "/drive";
    fs::create_directories(mountPoint);
    std::string options = "size=" + std::to_string(driveBytes / 1024) + "k";
    if (mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, options.c_str()) != 0)
      FAIL() << "cannot mount a tmpfs at " << mountPoint << " (" << strerror(errno)
             << "): these tests need root";
    mounted = true;
    letter = mapWineDrive(mountPoint);
    ASSERT_NE(letter, 0) << "every Wine drive letter is taken";
  }

  void TearDown() override {
    if (letter) unmapWineDrive(letter);
    if (mounted && umount(mountPoint.c_str()) != 0) umount2(mountPoint.c_str(), MNT_DETACH);
  }

  // The drive as the stub names it: "Q:\".
  std::string root() const { return std::string(1, static_cast<char>(toupper(letter))) + ":\\"; }

  // A package of the files under 'source' for the given destination, which starts the batch file
  // 'runMarker' writes after the extraction.
  std::string buildPackage(const std::string& source, const std::string& destination) {
    writeTextFile(folder + "/mark.bat", "@echo off\r\necho ran> " + windowsPath(runMarker()) + "\r\n");
    std::string package = folder + "/package.exe";
    CommandResult built = runPack({"build", "-o", package, "--compress", "none", "--folder", destination,
                                   "--run", windowsPath(folder + "/mark.bat"), source});
    EXPECT_EQ(built.exitCode, 0) << built.output;
    return package;
  }

  std::string runMarker() const { return folder + "/ran.txt"; }

  std::string folder, mountPoint;
  bool mounted = false;
  char letter = 0;
};

// The question of the total check as the stub words it.
std::string spaceQuestion(const std::string& root, double value, int unitId) {
  char text[1024];
  snprintf(text, sizeof text, stubText(IDS_FREE_SPACE_WARNING).c_str(), root.c_str(), value,
           stubText(unitId).c_str());
  return text;
}

size_t countWindows(const RobotRun& run, const std::string& text) {
  size_t count = 0;
  for (const RobotWindow& w : run.windows) count += w.text == text;
  return count;
}

std::string noise(size_t size) {
  std::string content;
  uint32_t seed = static_cast<uint32_t>(size);
  for (size_t i = 0; i < size; ++i) content += static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
  return content;
}

// A package larger than the drive: asked to make room until Cancel; nothing is written and the
// program to start afterwards is not started.
TEST_F(FreeSpace, TooLittleSpaceAsksUntilCancelledAndStartsNothing) {
  const size_t size = 400000;  // more than the drive, and shown in KB
  writeTextFile(folder + "/src/big.bin", noise(size));
  std::string package = buildPackage(folder + "/src", root() + "out");
  std::string question = spaceQuestion(root(), size / 1024.0, IDS_UNIT_KILOBYTES);
  EXPECT_NE(question.find(root()), std::string::npos);
  EXPECT_NE(question.find(stubText(IDS_UNIT_KILOBYTES)), std::string::npos);

  // In the wizard the stop ends the run like a finished wizard, without a message.
  struct Case {
    const char* name;
    std::vector<std::string> arguments, steps;
    size_t questions;
    size_t windows;  // the questions, and in the wizard the frame and the folder question
    int64_t exitCode;
  } cases[] = {
      {"silent, cancel", {"/S"}, {answerStep("cancel")}, 1, 1, freeSpaceCheckFailed},
      {"wizard, retry, then cancel", {},
       joinSteps(finishFolderPage(), {answerStep("yes"), answerStep("retry"), answerStep("cancel")}), 2, 4, 0},
      {"quiet: cancelled without a question", {"/Q"}, {}, 0, 0, freeSpaceCheckFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(runMarker());
    fs::remove_all(mountPoint + "/out");
    RobotRun run = runUnderRobot(package, c.arguments, c.steps);
    ASSERT_EQ(run.failure, "") << run.output;
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    EXPECT_EQ(countWindows(run, question), c.questions) << run.output;
    EXPECT_EQ(run.windows.size(), c.windows) << run.output;
    EXPECT_TRUE(readTree(mountPoint).empty()) << run.output;
    EXPECT_FALSE(fs::exists(runMarker())) << run.output;
  }
}

// Free space that cannot be measured counts as too little.
TEST_F(FreeSpace, ADriveThatDoesNotExistIsAskedAbout) {
  char missing = unmappedWineDrive();
  ASSERT_NE(missing, 0);
  std::string missingRoot = std::string(1, static_cast<char>(toupper(missing))) + ":\\";
  writeTextFile(folder + "/src/small.txt", "small");
  std::string package = buildPackage(folder + "/src", missingRoot + "out");
  RobotRun run = runUnderRobot(package, {"/S"}, {answerStep("cancel")});
  ASSERT_EQ(run.failure, "") << run.output;
  EXPECT_EQ(run.exitCode, freeSpaceCheckFailed) << run.output;
  EXPECT_EQ(countWindows(run, spaceQuestion(missingRoot, 5, IDS_UNIT_BYTES)), 1u) << run.output;
  EXPECT_FALSE(fs::exists(runMarker())) << run.output;
}

// tmpfs gives every file at least a 4 KiB page. 40 files of one byte fill 160 KiB of the 256 KiB
// while they add 40 bytes to the total, so the total of 128 KiB + 40 passes the check before the
// extraction, and the last file, 128 KiB, no longer fits when its turn comes.
TEST_F(FreeSpace, AFileLargerThanWhatIsLeftStopsTheExtraction) {
  const int small = 40;
  const size_t last = 128 * 1024;
  for (int i = 0; i < small; ++i) writeTextFile(folder + "/src/a" + std::to_string(100 + i) + ".txt", "x");
  writeTextFile(folder + "/src/z.bin", noise(last));  // sorted last
  static_assert(small * 4096 + last > driveBytes && small + last <= driveBytes, "sizes");
  std::string package = buildPackage(folder + "/src", root() + "out");

  RobotRun run = runUnderRobot(package, {}, joinSteps(finishFolderPage(), {answerStep("yes"), answerStep("ok")}));
  ASSERT_EQ(run.failure, "") << run.output;
  EXPECT_EQ(run.exitCode, IDS_DISK_FULL) << run.output;
  ASSERT_FALSE(run.windows.empty()) << run.output;
  EXPECT_EQ(run.windows.back().text, stubText(IDS_DISK_FULL));
  EXPECT_EQ(countWindows(run, spaceQuestion(root(), (small + last) / 1024.0, IDS_UNIT_KILOBYTES)), 0u);
  auto written = readTree(mountPoint + "/out");
  EXPECT_EQ(written.size(), static_cast<size_t>(small));
  EXPECT_EQ(written.count("z.bin"), 0u);
  EXPECT_EQ(written["a100.txt"], "x");
  EXPECT_FALSE(fs::exists(runMarker()));
}

// The drive is measured again before a file when another program may have written to it since:
// while the overwrite question waits, a filler takes most of what was free, and the last file,
// which fitted when the extraction began, no longer does.
TEST_F(FreeSpace, ASpaceTakenByAnotherProgramDuringTheRunCounts) {
  const size_t last = 100 * 1024, filler = 150 * 1024;
  for (int i = 0; i < 4; ++i) writeTextFile(folder + "/src/a" + std::to_string(i) + ".txt", "x");
  writeTextFile(folder + "/src/m.txt", "new");  // asked about
  writeTextFile(folder + "/src/z.bin", noise(last));
  static_assert(last + filler < driveBytes && last + filler + 6 * 4096 > driveBytes, "sizes");
  std::string package = buildPackage(folder + "/src", root() + "out");
  writeTextFile(mountPoint + "/out/m.txt", "old");

  // The last small file appears just before the question; the question waits 3 s for the robot.
  std::thread otherProgram([&] {
    for (int i = 0; i < 3000 && !fs::exists(mountPoint + "/out/a3.txt"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    writeTextFile(mountPoint + "/filler.bin", std::string(filler, 'f'));
  });
  RobotRun run = runUnderRobot(package, {},
                               joinSteps(finishFolderPage(), {"window " + robotQuote("Replace file?"), "pause 3000",
                                                              "click " + std::to_string(IDC_REPLACE), answerStep("ok")}));
  otherProgram.join();
  EXPECT_EQ(run.failure, "") << run.output;
  EXPECT_EQ(run.exitCode, IDS_DISK_FULL) << run.output;
  auto written = readTree(mountPoint + "/out");
  EXPECT_EQ(written.count("z.bin"), 0u);
  EXPECT_EQ(written["m.txt"], "new");
}

TEST_F(FreeSpace, FilesThatFitAreAllWritten) {
  std::map<std::string, std::string> source;
  for (int i = 0; i < 10; ++i) {
    std::string name = "f" + std::to_string(i) + ".bin";
    source[name] = noise(1000 + 1000 * i);
    writeTextFile(folder + "/src/" + name, source[name]);
  }
  std::string package = buildPackage(folder + "/src", root() + "out");
  RobotRun run = runUnderRobot(package, {"/S"});
  ASSERT_EQ(run.failure, "") << run.output;
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(run.windows.empty()) << run.output;
  EXPECT_TRUE(readTree(mountPoint + "/out") == source);
  EXPECT_TRUE(fs::exists(runMarker()));
}

// The work folder on a drive too small for the package's part: the copy of the part comes up
// short, and the run ends with code 2 before anything is extracted, leaving nothing on the drive.
TEST_F(FreeSpace, APartThatCannotBeCopiedWhollyEndsWithNothingExtracted) {
  writeTextFile(folder + "/src/big.bin", noise(driveBytes + 64 * 1024));
  std::string package = buildPackage(folder + "/src", windowsPath(folder + "/out"));
  fs::create_directories(mountPoint + "/temp");
  RobotOptions options;
  options.environment = {"TMP=" + root() + "temp", "TEMP=" + root() + "temp"};
  RobotRun run = runUnderRobot(package, {"/S"}, {}, options);
  ASSERT_EQ(run.failure, "") << run.output;
  EXPECT_EQ(run.exitCode, IDS_PART_SIZE_MISMATCH) << run.output;
  EXPECT_TRUE(readTree(folder + "/out").empty()) << run.output;
  EXPECT_TRUE(readTree(mountPoint).empty()) << "the work folder is gone";
  EXPECT_FALSE(fs::exists(runMarker()));
}

}  // namespace
