// What sfxpack build makes, read back by sfxpack and by the stub: extract on Linux gives what the
// stub gives under Wine, no command holds the package or a whole part in memory, and a build's
// memory per file is little more than the names.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <utime.h>

#include <fstream>
#include <map>
#include <string>

#include "tests/e2e/e2e_support.h"

namespace {

std::map<std::string, time_t> modificationTimes(const std::string& folder, const std::map<std::string, std::string>& tree) {
  std::map<std::string, time_t> times;
  for (const auto& file : tree) {
    struct stat info;
    EXPECT_EQ(stat((folder + "/" + file.first).c_str(), &info), 0) << file.first;
    times[file.first] = info.st_mtime;
  }
  return times;
}

TEST(BuilderOutput, LinuxExtractGivesTheNamesBytesAndTimesOfTheStub) {
  std::string folder = scratchFolder("linux-like-stub");
  std::map<std::string, std::string> source = {
      {"setup.exe", std::string(70000, 'M')}, {"docs/read me.txt", "text\r\n"}, {"docs/deep/empty", ""},
      {"data/odd second.bin", std::string(40000, '\x7f')}};
  time_t when = 1709214359;  // an odd second: both keep the even one below
  for (const auto& file : source) {
    writeTextFile(folder + "/src/" + file.first, file.second);
    struct utimbuf times = {when, when};
    ASSERT_EQ(utime((folder + "/src/" + file.first).c_str(), &times), 0);
    when -= 86400 * 40 + 3601;
  }
  std::string package = folder + "/package.exe";
  CommandResult built = runPack({"build", "-o", package, "--keep-folders", "--part-size", "60K", "--folder",
                                 windowsPath(folder + "/stub"), folder + "/src"});
  ASSERT_EQ(built.exitCode, 0) << built.output;
  RobotRun run = runUnderRobot(package, {"/S"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  CommandResult extracted = runPack({"extract", package, folder + "/linux"});
  ASSERT_EQ(extracted.exitCode, 0) << extracted.output;

  std::map<std::string, std::string> stub = readTree(folder + "/stub"), linux = readTree(folder + "/linux");
  EXPECT_TRUE(stub == source);
  EXPECT_TRUE(linux == stub);
  EXPECT_EQ(modificationTimes(folder + "/linux", linux), modificationTimes(folder + "/stub", stub));
}

// A 48 MB file, stored, in one part: a command that held the package or the part in memory would
// need more than that; so would a build that held the part it adds with --part, or the one it
// made, while it checks the added part.
// The test itself holds none of it, as its children's peak counts what they share of it at the
// fork.
TEST(BuilderOutput, MemoryDoesNotGrowWithThePackage) {
  std::string folder = scratchFolder("memory");
  writeTextFile(folder + "/src/big.bin", "");
  {
    std::ofstream big(folder + "/src/big.bin", std::ios::binary);
    std::string noise(1 << 20, '\0');
    uint32_t seed = 7;
    for (int megabyte = 0; megabyte < 48; ++megabyte) {
      for (char& c : noise) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
      big.write(noise.data(), (std::streamsize)noise.size());
    }
  }
  writeTextFile(folder + "/info.txt", "Read me first.\r\n");
  // The cabinet of the big file alone, taken out of a package of it (its one part ends the file).
  std::string alone = folder + "/alone.exe", part = folder + "/big.cab";
  ASSERT_EQ(runPack({"build", "-o", alone, "--compress", "none", folder + "/src"}).exitCode, 0);
  CommandResult offset = runCommand(shellQuote(SFX_PACK) + " info " + shellQuote(alone) +
                                    " | sed -n 's/^  part 1: offset \\([0-9]*\\),.*/\\1/p'");
  ASSERT_NE(offset.output, "") << "no part offset in sfxpack info";
  ASSERT_EQ(runCommand("tail -c +" + std::to_string(std::stoull(offset.output) + 1) + " " + shellQuote(alone) + " >" +
                       shellQuote(part)).exitCode, 0);
  std::string package = folder + "/package.exe";
  const std::vector<std::vector<std::string>> commands = {
      {"build", "-o", package, "--compress", "none", "--folder", "C:\\big", "--info-text", folder + "/info.txt",
       folder + "/src"},
      {"test", package},
      {"extract", package, folder + "/out"},
      {"list", package},
      {"info", package},
      {"extract", "--embedded", folder + "/embedded", package},
      {"build", "-o", folder + "/added.exe", "--compress", "none", "--folder", "C:\\big", folder + "/src",
       "--part", part}};
  for (const std::vector<std::string>& command : commands) {
    CommandResult result = runPack(command);
    ASSERT_EQ(result.exitCode, 0) << command[0] << ": " << result.output;
    // The children's peak so far: the first command above the bound is the one named.
    struct rusage usage;
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
    EXPECT_LT(usage.ru_maxrss, 24 << 10) << "kB at the peak of " << command[0] << " " << command[1];
  }
  EXPECT_EQ(runCommand("cmp " + shellQuote(folder + "/src/big.bin") + " " + shellQuote(folder + "/out/big.bin")).exitCode, 0);
}

// 20,000 one-byte files in 20 folders: the build's records of them take little more than their
// names (about 140 bytes a file here, over some 7.5 MB of its own), where a record of strings,
// vectors and maps per file took some 700 bytes.
TEST(BuilderOutput, ManyFilesCostLittleMoreThanTheirNames) {
  std::string folder = scratchFolder("many-files");
  for (int i = 0; i < 20000; ++i)
    writeTextFile(folder + "/src/d" + std::to_string(i / 1000) + "/file" + std::to_string(100000 + i) + ".txt", "x");
  std::string package = folder + "/package.exe";
  CommandResult built = runPack({"build", "-o", package, "--compress", "none", "--jobs", "1", "--folder", "C:\\many",
                                 folder + "/src"});
  ASSERT_EQ(built.exitCode, 0) << built.output;
  CommandResult tested = runPack({"test", "-q", package});
  ASSERT_EQ(tested.exitCode, 0) << tested.output;
  struct rusage usage;
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
  EXPECT_LT(usage.ru_maxrss, 15 << 10) << "kB at the peak of the build";
}

}  // namespace
