// Packages that aim at the destination rather than at the reader: links planted in the
// destination, a stored name that is one of the run's own part files, a name too long for the
// destination, a file whose data breaks off, a set whose next part is missing. Each runs silently
// under Wine with a temporary folder of its own, which must be empty again at the end.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "builder/file_io.h"
#include "cabinet/cab_format.h"
#include "cabinet/cab_reader.h"
#include "cabinet/writer/cab_writer.h"
#include "resources/resource_ids.h"
#include "tests/e2e/e2e_support.h"

namespace fs = std::filesystem;

namespace {

CabEntry entry(const std::string& name, const std::string& content) {
  CabEntry e;
  e.storedName = name;
  e.data.assign(content.begin(), content.end());
  e.attributes = 0x20;
  e.date = 0x2A43;
  e.time = 0x20A3;
  return e;
}

std::string noise(size_t size) {
  std::string content(size, 0);
  uint32_t seed = 7;
  for (char& c : content) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
  return content;
}

// One stored cabinet of `entries`, written to `path`, with `damage` applied to its bytes.
std::string writePart(const std::string& path, const std::vector<CabEntry>& entries,
                      const std::function<void(CabBytes&)>& damage = {}) {
  CabWriterOptions options;
  options.method = cabMethodStored;
  CabBytes cab = writeCabinet(entries, options);
  if (damage) damage(cab);
  writeWholeFile(path, cab);
  return path;
}

// Flips a byte in the middle of the second data block of the cabinet's first folder, whose
// checksum then fails.
void damageSecondBlock(CabBytes& cab) {
  size_t block = cab[36] | cab[37] << 8 | cab[38] << 16 | static_cast<size_t>(cab[39]) << 24;
  uint32_t firstSize = cab[block + 4] | cab[block + 5] << 8;
  size_t second = block + 8 + firstSize;
  uint32_t secondSize = cab[second + 4] | cab[second + 5] << 8;
  cab.at(second + 8 + secondSize / 2) ^= 0x55;
}

struct Case {
  const char* name;
  bool keepFolders;
  bool defaultFolder;  // false: the package extracts into its work folder
  std::function<std::vector<std::string>(const std::string& folder)> parts;  // made in `folder`
  std::function<void(const std::string& out, const std::string& outside)> plant;
  int64_t exitCode;
  std::map<std::string, std::string> written;  // what the destination holds afterwards
};

// A package made with `options` whose parts are then replaced by `parts`, as they are.
std::string packageOf(const std::string& folder, std::vector<std::string> options, const std::vector<std::string>& parts) {
  std::string placeholder = folder + "/placeholder.txt";
  writeTextFile(placeholder, "replaced");
  options.push_back(placeholder);
  std::string package = buildPackageIn(folder, options);
  replaceParts(package, parts);
  return package;
}

// A silent run whose temporary folder is `temp`, so that what the run leaves there can be seen.
RobotRun runSilently(const std::string& package, const std::string& temp) {
  fs::create_directories(temp);
  RobotOptions robot;
  robot.environment = {"TMP=" + windowsPath(temp), "TEMP=" + windowsPath(temp)};
  return runUnderRobot(package, {"/S"}, {}, robot);
}

// A destination folder whose Windows path is long enough that a 256-byte name cannot follow it.
std::string longFolder(const std::string& folder) { return folder + "/" + std::string(40, 'd') + "/out"; }

const Case cases[] = {
    {"a link to a folder below the destination", true, true,
     [](const std::string& f) {
       return std::vector<std::string>{writePart(f + "/p1.cab", {entry("a.txt", "a"), entry("sub\\x.txt", "x")})};
     },
     [](const std::string& out, const std::string& outside) {
       fs::create_directories(out);
       fs::create_directory_symlink(outside, out + "/sub");
     },
     IDS_LINK_IN_DESTINATION, {{"a.txt", "a"}}},
    // Wine shows a link to an existing file as a plain file (0x20), so the link the stub sees there
    // is one whose file does not exist yet, which the open would make outside.
    {"a link to a file that does not exist yet", false, true,
     [](const std::string& f) {
       return std::vector<std::string>{writePart(f + "/p1.cab", {entry("a.txt", "a"), entry("x.txt", "x")})};
     },
     [](const std::string& out, const std::string& outside) {
       fs::create_directories(out);
       fs::create_symlink(outside + "/new.txt", out + "/x.txt");
     },
     IDS_LINK_IN_DESTINATION, {{"a.txt", "a"}}},
    {"a stored name that is the run's part 2, without a default folder", false, false,
     [](const std::string& f) {
       return std::vector<std::string>{writePart(f + "/p1.cab", {entry("PART2.CAB", "not a cabinet")}),
                                       writePart(f + "/p2.cab", {entry("real.txt", "real")})};
     },
     {}, IDS_NAME_OUTSIDE_DESTINATION, {}},
    {"a 256-byte name under a long destination", false, true,
     [](const std::string& f) {
       return std::vector<std::string>{
           writePart(f + "/p1.cab", {entry("short.txt", "s"), entry(std::string(252, 'n') + ".txt", "long")})};
     },
     {}, IDS_NAME_TOO_LONG, {{"short.txt", "s"}}},
    {"a damaged block in the middle of a file", false, true,
     [](const std::string& f) {
       return std::vector<std::string>{
           writePart(f + "/p1.cab", {entry("first.txt", "1"), entry("cut.bin", noise(100000))}, damageSecondBlock)};
     },
     {}, IDS_CABINET_ERROR_BASE + CabErrorData, {{"first.txt", "1"}}},
    // The next part is asked for again after the empty file the first attempt made there failed as
    // a cabinet (302); the second answer ends the run with that code.
    {"a spanning set whose next part is missing", false, true,
     [](const std::string& f) {
       CabWriterOptions o;
       o.spanning = true;
       o.method = cabMethodStored;
       o.maxCabinetSize = 3000;
       o.blockSize = 1000;
       CabinetSet set = writeCabinetSet({entry("long.bin", std::string(7000, 'L'))}, {}, o);
       writeWholeFile(f + "/p1.cab", set.cabinets.at(0));
       return std::vector<std::string>{f + "/p1.cab"};
     },
     {}, IDS_CABINET_ERROR_BASE + CabErrorHeader, {}},
};

TEST(HostileDestination, EachStopsWithItsCodeAndLeavesNothingBehind) {
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string folder = scratchFolder("hostile-destination-" + std::to_string(n++));
    std::string out = longFolder(folder), outside = folder + "/outside", temp = folder + "/temp";
    fs::create_directories(outside);
    writeTextFile(outside + "/keep.txt", "keep");
    if (c.plant) c.plant(out, outside);

    std::vector<std::string> options;
    if (c.defaultFolder) options.insert(options.end(), {"--folder", windowsPath(out)});
    if (c.keepFolders) options.push_back("--keep-folders");
    RobotRun run = runSilently(packageOf(folder, options, c.parts(folder)), temp);
    EXPECT_EQ(run.failure, "") << run.output;
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    EXPECT_EQ(readTree(out), c.written) << "no cut file, nothing through a link";
    EXPECT_EQ(readTree(outside), (std::map<std::string, std::string>{{"keep.txt", "keep"}}));
    EXPECT_TRUE(fs::is_empty(temp)) << "the work folder and the temporary files are gone";
  }
}

// A target path of 259 characters is written whole; one of 260 stops the run before anything is
// cut.
TEST(HostileDestination, ATargetOf259CharactersFitsAndOneMoreDoesNot) {
  std::string folder = scratchFolder("hostile-destination-259");
  std::string out = longFolder(folder), temp = folder + "/temp";
  size_t room = 259 - (windowsPath(out).size() + 1);  // after the destination and its backslash
  std::string fits = std::string(room - 4, 'f') + ".txt", over = std::string(room - 3, 'o') + ".txt";
  RobotRun run = runSilently(packageOf(folder, {"--folder", windowsPath(out)},
                                       {writePart(folder + "/p1.cab", {entry(fits, "fits"), entry(over, "over")})}),
                             temp);
  EXPECT_EQ(run.failure, "") << run.output;
  EXPECT_EQ(run.exitCode, IDS_NAME_TOO_LONG) << run.output;
  EXPECT_EQ(readTree(out), (std::map<std::string, std::string>{{fits, "fits"}}));
  EXPECT_TRUE(fs::is_empty(temp));
}

// sfxpack.exe refuses a link to a folder in the destination as the Linux build does. (Wine shows
// a link to an existing file as a plain file, to sfxpack.exe and to the stub alike, so that case
// can be tried on Windows only.)
TEST(HostileDestination, TheWindowsBuilderFollowsNoLinkToAFolder) {
  std::string folder = scratchFolder("hostile-destination-builder");
  std::string out = folder + "/out", outside = folder + "/outside";
  writeTextFile(folder + "/src/sub/x.txt", "x");
  std::string package = buildPackageIn(folder, {"--keep-folders", "--folder", "C:\\unused", folder + "/src"});
  fs::create_directories(out);
  fs::create_directories(outside);
  fs::create_directory_symlink(outside, out + "/sub");
  CommandResult extracted = runCommand("wine " + shellQuote(SFX_PACK_WINDOWS_EXE) + " extract " +
                                       shellQuote(windowsPath(package)) + " " + shellQuote(windowsPath(out)));
  EXPECT_EQ(extracted.exitCode, 1) << extracted.output;
  EXPECT_NE(extracted.output.find("a link is there (links are not followed)"), std::string::npos) << extracted.output;
  EXPECT_TRUE(fs::is_empty(outside));
}

}  // namespace
