// Packages with hostile stored names and file tables, made from crafted cabinets that replace the
// part of a built package. Each runs silently under Wine and through sfxpack test and extract:
// none writes outside its destination or into a device, none leaves its work folder behind, and
// a table that would make the reader decode a folder again and again ends at once with its code.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "builder/file_io.h"
#include "cabinet/writer/cab_writer.h"
#include "resources/resource_ids.h"
#include "tests/e2e/e2e_support.h"

namespace fs = std::filesystem;

namespace {

// The files below `folder`, without those below its subfolder `except`.
std::map<std::string, std::string> treeWithout(const std::string& folder, const std::string& except) {
  std::map<std::string, std::string> tree = readTree(folder);
  for (auto it = tree.begin(); it != tree.end();)
    it = it->first.rfind(except + "/", 0) == 0 ? tree.erase(it) : std::next(it);
  return tree;
}

struct HostileRun {
  std::string folder;       // the case's own folder: package.exe, the part, dest/, tmp/
  std::string package;
  std::string destination;  // host path of the default folder
};

// A package with the default folder `dest` (or `dest/below`) below a fresh folder, whose part is
// `cabinet`.
HostileRun hostilePackage(const std::string& name, const CabBytes& cabinet, std::vector<std::string> options,
                          const std::string& below = "") {
  HostileRun run;
  run.folder = scratchFolder(name);
  run.destination = run.folder + "/dest" + (below.empty() ? "" : "/" + below);
  writeTextFile(run.folder + "/in/placeholder.txt", "placeholder");
  options.insert(options.end(), {"--folder", windowsPath(run.destination), run.folder + "/in"});
  run.package = buildPackageIn(run.folder, options);
  writeWholeFile(run.folder + "/part.cab", Bytes(cabinet.begin(), cabinet.end()));
  replaceParts(run.package, {run.folder + "/part.cab"});
  fs::create_directories(run.folder + "/tmp");
  return run;
}

// Runs the package with /S, its temporary folder in the case's folder, and checks what every
// hostile run must keep: the exit code, no window, nothing outside the destination, no work
// folder or other temporary file left.
RobotRun runSilently(const HostileRun& run, int64_t exitCode, const std::string& unixLocale = "") {
  std::map<std::string, std::string> before = treeWithout(run.folder, "dest");
  RobotOptions options;
  options.environment = {"TMP=" + windowsPath(run.folder + "/tmp"), "TEMP=" + windowsPath(run.folder + "/tmp")};
  options.unixLocale = unixLocale;
  RobotRun result = runUnderRobot(run.package, {"/S"}, {}, options);
  EXPECT_EQ(result.failure, "") << result.output;
  EXPECT_EQ(result.exitCode, exitCode) << result.output;
  EXPECT_TRUE(result.windows.empty()) << result.output;
  EXPECT_TRUE(treeWithout(run.folder, "dest") == before) << "written outside the destination";
  EXPECT_TRUE(fs::is_empty(run.folder + "/tmp")) << "the work folder or a temporary file is left";
  return result;
}

// The folders below `folder`, as paths relative to it.
std::set<std::string> foldersBelow(const std::string& folder) {
  std::set<std::string> folders;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_directory()) folders.insert(fs::relative(entry.path(), folder).string());
  return folders;
}

CabBytes cabinetOf(const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<CabEntry> entries;
  for (const auto& [name, content] : files) {
    CabEntry entry;
    entry.storedName = name;
    entry.data.assign(content.begin(), content.end());
    entries.push_back(entry);
  }
  return writeCabinet(entries);
}

// Points the Wine prefix's device `name` (com1, lpt1) at a host file for as long as it lives, so
// that whatever is written into the device lands there; then restores the device.
class CapturedDevice {
 public:
  CapturedDevice(const std::string& name, const std::string& file) : link_(fs::path(getenv("WINEPREFIX")) / "dosdevices" / name) {
    if (fs::is_symlink(link_)) {
      previous_ = fs::read_symlink(link_);
      fs::remove(link_);
    }
    fs::create_symlink(file, link_);
  }
  ~CapturedDevice() {
    fs::remove(link_);
    if (!previous_.empty()) fs::create_symlink(previous_, link_);
  }

 private:
  fs::path link_, previous_;
};

// Every device name the issue met, and some the same rule covers; with folders kept every
// component counts. COM1 and AUX land on com1, LPT1 and PRN on lpt1.
TEST(HostileNames, DeviceNamesEndWith53AndNothingReachesADevice) {
  std::string devices = scratchFolder("devices");
  const std::string untouched = "the host file behind the device";
  writeTextFile(devices + "/com1", untouched);
  writeTextFile(devices + "/lpt1", untouched);
  CapturedDevice com1("com1", devices + "/com1"), lpt1("lpt1", devices + "/lpt1");
  struct Case {
    std::string stored;
    bool keepFolders;
    bool windowsBuilder;  // sfxpack.exe extract --overwrite under Wine too
  } cases[] = {
      {"COM1", false, true}, {"LPT1", false, false}, {"PRN", false, true}, {"AUX", false, false},
      {"NUL", false, false}, {"CON", false, false}, {"con.txt", false, false}, {"CONOUT$", false, false},
      {"Com9.log", false, false}, {"docs\\lpt1\\x.txt", true, false}, {"docs\\aux", true, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    HostileRun run = hostilePackage("device-" + std::to_string(n++),
                                    cabinetOf({{"first.txt", "first"}, {c.stored, "to the device"}}),
                                    c.keepFolders ? std::vector<std::string>{"--keep-folders"} : std::vector<std::string>{});
    runSilently(run, IDS_NAME_OUTSIDE_DESTINATION);
    EXPECT_EQ(readTree(run.destination), (std::map<std::string, std::string>{{"first.txt", "first"}}));

    const std::string refusal = "the stored name " + c.stored + " names a device of Windows: not extracted";
    CommandResult tested = runPack({"test", run.package});
    EXPECT_EQ(tested.exitCode, 1);
    EXPECT_NE(tested.output.find(refusal), std::string::npos) << tested.output;
    CommandResult extracted = runPack({"extract", "--overwrite", run.package, run.folder + "/linux"});
    EXPECT_EQ(extracted.exitCode, 1);
    EXPECT_NE(extracted.output.find(refusal), std::string::npos) << extracted.output;
    EXPECT_EQ(readTree(run.folder + "/linux"), (std::map<std::string, std::string>{{"first.txt", "first"}}));
    if (c.windowsBuilder) {
      CommandResult windows = runCommand("wine " + shellQuote(SFX_PACK_WINDOWS_EXE) + " extract --overwrite " +
                                         shellQuote(windowsPath(run.package)) + " " +
                                         shellQuote(windowsPath(run.folder + "/windows")));
      EXPECT_EQ(windows.exitCode, 1) << windows.output;
      EXPECT_NE(windows.output.find(refusal), std::string::npos) << windows.output;
    }
    EXPECT_EQ(readTree(devices), (std::map<std::string, std::string>{{"com1", untouched}, {"lpt1", untouched}}));
  }
}

// Code page 932: the second byte of a double-byte character may be 0x5C, a backslash; a name may
// end in a lone lead byte, which the platform would drop. Wine takes the code page from a
// Japanese locale, compiled here as names_test.cpp does.
TEST(HostileNames, DoubleByteNamesUnderCodePage932) {
  std::string locales = scratchFolder("cp932-locale");
  CommandResult made = runCommand("localedef -i ja_JP -f UTF-8 " + shellQuote(locales + "/ja_JP.UTF-8"));
  ASSERT_EQ(made.exitCode, 0) << made.output;
  setenv("LOCPATH", locales.c_str(), 1);
  // The destination's last folder is "Aソ" (ソ is 0x83 0x5C) and does not exist yet: its parent is
  // the folder before the last backslash that is no trail byte, and no folder "A" is made.
  const std::string so = "A\xe3\x82\xbd";
  struct Case {
    std::string stored;  // in code page 932
    bool keepFolders;
    std::map<std::string, std::string> extracted;  // empty: refused
    std::set<std::string> folders;                  // below dest
  } cases[] = {
      // "A申\B\f.txt": 申 is 0x90 0x5C, and the separator after it stays one.
      {"A\x90\x5C\\B\\f.txt", true, {{"A\xe7\x94\xb3/B/f.txt", "content"}},
       {so, so + "/A\xe7\x94\xb3", so + "/A\xe7\x94\xb3/B"}},
      {"x\x81", false, {}, {so}},
      {"..\x81", false, {}, {so}},
      {"..\x81", true, {}, {so}},
      {"dir\\..\x81", true, {}, {so}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(shellQuote(c.stored) + (c.keepFolders ? " with folders" : ""));
    std::vector<std::string> options = {"--codepage", "932"};
    if (c.keepFolders) options.push_back("--keep-folders");
    HostileRun run = hostilePackage("cp932-" + std::to_string(n++), cabinetOf({{c.stored, "content"}}), options, so);
    bool refused = c.extracted.empty();
    runSilently(run, refused ? IDS_NAME_OUTSIDE_DESTINATION : 0, "ja_JP.UTF-8");
    EXPECT_EQ(readTree(run.destination), c.extracted);
    EXPECT_EQ(foldersBelow(run.folder + "/dest"), c.folders);
    CommandResult tested = runPack({"test", run.package});
    EXPECT_EQ(tested.exitCode, refused ? 1 : 0) << tested.output;
    if (refused) {
      EXPECT_NE(tested.output.find("is no text of code page 932: not extracted"), std::string::npos) << tested.output;
    }
    CommandResult extracted = runPack({"extract", run.package, run.folder + "/linux"});
    EXPECT_EQ(extracted.exitCode, refused ? 1 : 0) << extracted.output;
    EXPECT_EQ(readTree(run.folder + "/linux"), c.extracted);
  }
  unsetenv("LOCPATH");
}

void put16(CabBytes& b, uint32_t v) {
  b.push_back((uint8_t)v);
  b.push_back((uint8_t)(v >> 8));
}
void put32(CabBytes& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

// One MSZIP folder of 65,535 blocks of one byte each (a stored deflate block, no checksum), and
// `files` one-byte files alternating between the folder's first and last byte.
CabBytes restartLayout(uint32_t files) {
  const uint32_t blocks = 65535, blockBytes = 8 + 8;
  std::vector<std::string> names;
  for (uint32_t i = 0; i < files; ++i) names.push_back("f" + std::to_string(1000 + i));
  uint32_t tableBytes = 0;
  for (const std::string& name : names) tableBytes += 16 + (uint32_t)name.size() + 1;
  const uint32_t firstBlock = 36 + 8 + tableBytes;
  CabBytes cab = {'M', 'S', 'C', 'F'};
  put32(cab, 0);
  put32(cab, firstBlock + blocks * blockBytes);
  put32(cab, 0);
  put32(cab, 36 + 8);  // the file table follows the one folder entry
  put32(cab, 0);
  put16(cab, 0x0103);
  put16(cab, 1);  // folders
  put16(cab, files);
  put16(cab, 0);  // flags
  put16(cab, 0x5151);
  put16(cab, 0);
  put32(cab, firstBlock);
  put16(cab, blocks);
  put16(cab, 1);  // MSZIP
  for (uint32_t i = 0; i < files; ++i) {
    put32(cab, 1);
    put32(cab, i % 2 ? blocks - 1 : 0);
    put16(cab, 0);
    put16(cab, 0x5A21);
    put16(cab, 0x6000);
    put16(cab, 0x20);
    cab.insert(cab.end(), names[i].begin(), names[i].end());
    cab.push_back(0);
  }
  for (uint32_t i = 0; i < blocks; ++i) {
    put32(cab, 0);  // no checksum
    put16(cab, 8);
    put16(cab, 1);
    // "CK", then a final stored deflate block of one byte: LEN 1, NLEN ~1.
    const uint8_t block[] = {'C', 'K', 0x01, 0x01, 0x00, 0xFE, 0xFF};
    cab.insert(cab.end(), block, block + sizeof block);
    cab.push_back(i == 0 ? 'A' : i == blocks - 1 ? 'Z' : '.');
  }
  return cab;
}

double secondsOf(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each file behind the decoder's position would restart the folder: 100 restarts of 65,535
// blocks. The reader decodes the folder once and refuses the first file that lies behind, so the
// run costs what the same folder with only its first two files costs, one pass. (The reader that
// restarted took 35 s in the stub and 3.5 s in sfxpack test here, one pass well under a second.)
TEST(HostileNames, AFileTableThatWouldRestartItsFolderEndsAtOnceWith307) {
  HostileRun onePass = hostilePackage("one-pass", restartLayout(2), {});
  double stubOnePass = secondsOf([&] { runSilently(onePass, 0); });
  const std::map<std::string, std::string> firstTwo = {{"f1000", "A"}, {"f1001", "Z"}};
  EXPECT_EQ(readTree(onePass.destination), firstTwo);
  double testOnePass = secondsOf([&] { EXPECT_EQ(runPack({"test", onePass.package}).exitCode, 0); });

  HostileRun run = hostilePackage("restart", restartLayout(200), {});
  double stub = secondsOf([&] { runSilently(run, IDS_CABINET_ERROR_BASE + 7); });
  EXPECT_LT(stub, 2 * stubOnePass + 3.0);
  EXPECT_EQ(readTree(run.destination), firstTwo);
  CommandResult tested;
  double test = secondsOf([&] { tested = runPack({"test", run.package}); });
  EXPECT_LT(test, 2 * testOnePass + 0.5);
  EXPECT_EQ(tested.exitCode, 1);
  EXPECT_NE(tested.output.find("part 1: damaged data block (reader error 7)"), std::string::npos) << tested.output;
  CommandResult extracted = runPack({"extract", run.package, run.folder + "/linux"});
  EXPECT_EQ(extracted.exitCode, 1);
  EXPECT_EQ(readTree(run.folder + "/linux"), firstTwo);
}

}  // namespace
