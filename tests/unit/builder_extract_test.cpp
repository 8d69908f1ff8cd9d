// sfxpack test and sfxpack extract: packages built here, read back with the stub's reader.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <string.h>
#include <time.h>
#include <utime.h>

#include <functional>
#include <map>
#include <sstream>

#include "builder/commands.h"
#include "builder/errors.h"
#include "builder/extract_command.h"
#include "builder/package_file.h"
#include "cabinet/writer/cab_writer.h"
#include "package/settings_block.h"
#include "tests/unit/builder_test_support.h"
#include "tests/unit/scoped_time_zone.h"
#include "tests/unit/writer_parse.h"

namespace {

using namespace buildertest;

// Builds `name` in `t` from `args` (after -o) with the fake stub.
std::string build(const TempFolder& t, std::vector<std::string> args, const std::string& name = "pkg.exe") {
  std::string out = (t / name).string();
  // The output option goes in front, so the caller's options and inputs keep their own order
  // behind it.
  args.insert(args.begin(), {"-o", out});
  std::ostringstream report, warnings;
  // The report and the warnings are dropped; a failed build throws and ends the calling test.
  runBuild(args, fakeStub(), report, warnings);
  return out;
}

// A raw part: one cabinet holding `entries` (name, content) in that order.
std::string cabinetPart(const TempFolder& t, const std::string& file,
                        const std::vector<std::pair<std::string, std::string>>& entries) {
  std::vector<CabEntry> cab;
  for (const auto& e : entries) {
    CabEntry entry;
    // The name is stored as given, without a check of its path, which lets the tests below put
    // names such as "..\evil.txt" into a cabinet.
    entry.storedName = e.first;
    entry.data.assign(e.second.begin(), e.second.end());
    cab.push_back(entry);
  }
  std::string path = (t / file).string();
  writeWholeFile(path, writeCabinet(cab));
  return path;
}

// The message of the CommandError `f` throws; "<no error>" when it throws none.
// Every entry below `dir` (relative, '/'-separated) with a file's content; "<folder>", "<link>".
std::map<std::string, std::string> treeOf(const fs::path& dir) {
  std::map<std::string, std::string> tree;
  // A folder that does not exist gives the same empty map as an empty one; tests that care about
  // the difference ask fs::exists.
  if (!fs::exists(dir)) return tree;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir)) {
    std::string name = fs::relative(e.path(), dir).generic_string();
    // The link test must come first: is_directory and readFile follow a link and would report its
    // target instead. The iterator does not descend into linked folders either.
    tree[name] = e.is_symlink() ? "<link>" : e.is_directory() ? "<folder>" : readFile(e.path());
  }
  return tree;
}

// When the command throws, the lines printed so far are lost with the stream; tests that need them
// call the command with a stream of their own.
std::string extractOut(const std::vector<std::string>& args) {
  std::ostringstream out;
  runExtract(args, out);
  return out.str();
}

std::string testOut(const std::vector<std::string>& args) {
  std::ostringstream out;
  runTest(args, out);
  return out.str();
}

// Cabinets store dates as local time without a zone, so the expected seconds hold only in a known
// zone. The member sets it before the test body runs and lasts until the fixture is destroyed.
class BuilderExtractLocalTime : public ::testing::Test {
 private:
  ScopedTimeZone zone_{"EST5"};  // five hours behind UTC, no daylight saving time
};

// The dates make a round trip from the source file's time to the cabinet's local date and back, so
// source and extracted file can be compared directly.
TEST_F(BuilderExtractLocalTime, FilesDatesAndPermissionsOverSeveralParts) {
  TempFolder t;
  std::map<std::string, std::string> files = {
      {"setup.exe", noiseText(70000, 1)},  // several data blocks, a part of its own
      {"docs/readme.txt", std::string(5000, 'r')},
      {"docs/empty", ""},
      {"extra.dat", "12345"},
  };
  // It is 13:45:58 UTC. Cabinet times count in steps of two seconds, so an odd second could not
  // come back unchanged.
  time_t when = 1709214358;  // 2024-02-29, an even second
  for (const auto& f : files) {
    writeFile(t / ("in/" + f.first), f.second);
    struct utimbuf times = {when, when};
    ASSERT_EQ(utime((t / ("in/" + f.first)).c_str(), &times), 0);
    // Three hours and two seconds give each file a date of its own and keep the seconds even; the
    // second file gets 16:46:00 UTC.
    when += 3 * 3600 + 2;
  }
  // Without write permission the source should be stored as read-only; the mode check below
  // expects that to come back for this file alone.
  chmod((t / "in/docs/readme.txt").c_str(), 0444);
  // A part with a stored date given directly: 2024-02-29 13:45:58 local time is 18:45:58 UTC.
  CabEntry stamped;
  stamped.storedName = "stamped.txt";
  stamped.data = {'s'};
  // The year is counted from 1980, so 44 is 2024; the month 2 starts at bit 5 and the day 29 fills
  // the lowest bits.
  stamped.date = (44 << 9) | (2 << 5) | 29;
  // Seconds are stored halved: 29 stands for 58. The hour starts at bit 11 and the minute at bit
  // 5.
  stamped.time = (13 << 11) | (45 << 5) | 29;
  stamped.attributes = cabAttributeReadOnly | cabAttributeArchive;
  writeWholeFile((t / "stamped.cab").string(), writeCabinet({stamped}));
  std::string package = build(t, {"--keep-folders", "--part-size", "30000", (t / "in").string(), "--part",
                                  (t / "stamped.cab").string()});

  // Neither the destination nor its two parent folders exist yet, so extract has to make all
  // three.
  std::string dest = (t / "out/new/dest").string();
  std::string extracted = extractOut({package, dest});
  for (const auto& f : files) {
    fs::path target = fs::path(dest) / f.first;
    EXPECT_EQ(readFile(target), f.second) << f.first;
    struct stat source, written;
    ASSERT_EQ(stat(target.c_str(), &written), 0) << f.first;
    ASSERT_EQ(stat((t / ("in/" + f.first)).c_str(), &source), 0);
    // The times must agree to the second, which a mistake in the zone conversion would break by
    // whole hours.
    EXPECT_EQ(written.st_mtime, source.st_mtime) << f.first;
    bool readOnly = f.first == "docs/readme.txt";
    // No write bit may be left for owner, group or others on the read-only file, while the other
    // files must keep at least one.
    EXPECT_EQ((written.st_mode & 0222) == 0, readOnly) << f.first << " mode " << std::oct << written.st_mode;
    EXPECT_NE(written.st_mode & S_IRUSR, 0u);
  }
  struct stat s;
  ASSERT_EQ(stat((fs::path(dest) / "stamped.txt").c_str(), &s), 0);
  // The stored 13:45:58 is local time five hours behind UTC, so the file's time lies 5 * 3600
  // seconds after 13:45:58 UTC.
  EXPECT_EQ(s.st_mtime, 1709214358 + 5 * 3600);
  EXPECT_EQ(s.st_mode & 0222, 0u);
  // Four built files, stamped.txt and the docs folder make 6, which is files.size() + 2.
  EXPECT_EQ(treeOf(dest).size(), files.size() + 2) << "the files and the docs folder";

  // One line per part, then the totals; test prints the same lines and writes nothing.
  std::istringstream lines(extracted);
  std::string line, partLines;
  size_t parts = 0;
  // The loop ends at the first line that is no part line and leaves it in `line`, where the check
  // of the totals expects it.
  while (std::getline(lines, line) && line.rfind("part ", 0) == 0) {
    // Eight characters cover "part N: " while N has one digit, so this check holds for up to nine
    // parts.
    EXPECT_EQ(line.substr(0, 8), "part " + std::to_string(++parts) + ": ");
    EXPECT_EQ(line.substr(line.size() - 4), ", OK");
    partLines += line + "\n";
  }
  EXPECT_GE(parts, 3u);
  // The five files hold 70000 + 5000 + 0 + 5 + 1 = 75006 bytes, the last byte being that of
  // stamped.txt.
  EXPECT_EQ(line, "extracted 5 files, 75006 bytes, " + std::to_string(parts) + " parts into " + dest +
                      ", with folders");
  // setup.exe is larger than the part size of 30000 and still is not split: it fills one part
  // alone.
  EXPECT_NE(partLines.find(": 1 file, 70000 bytes, OK\n"), std::string::npos) << partLines;
  // The whole temporary folder is recorded, not just the destination, so a file that test left
  // beside the package would show as well.
  auto before = treeOf(t.path());
  EXPECT_EQ(testOut({package}), partLines + "tested 5 files, 75006 bytes, " + std::to_string(parts) + " parts: OK\n");
  EXPECT_EQ(treeOf(t.path()), before);
}

TEST(BuilderExtract, FoldersAsThePackageSaysOrAsTheCommandLineSays) {
  TempFolder t;
  // One cabinet serves all cases; only the settings and the options differ. Its names use both
  // separators, since a stored name may hold either.
  Bytes cab = writeCabinet([] {
    std::vector<CabEntry> entries(3);
    entries[0].storedName = "top.txt";
    entries[1].storedName = "sub\\deep\\x.txt";
    entries[2].storedName = "sub/y.txt";
    // Each file contains its own stored name, so a file found in the flat folder still tells which
    // entry it came from.
    for (CabEntry& e : entries) e.data.assign(e.storedName.begin(), e.storedName.end());
    return entries;
  }());
  const std::map<std::string, std::string> kept = {
      {"top.txt", "top.txt"}, {"sub", "<folder>"}, {"sub/deep", "<folder>"},
      {"sub/deep/x.txt", "sub\\deep\\x.txt"}, {"sub/y.txt", "sub/y.txt"}};
  // Without folders only the last component of a stored name is kept, and no folder is made.
  const std::map<std::string, std::string> flat = {
      {"top.txt", "top.txt"}, {"x.txt", "sub\\deep\\x.txt"}, {"y.txt", "sub/y.txt"}};
  const SettingsEntry record = {TagKeepFolders, 0, {'1'}};
  auto flags = [](uint8_t value) { return SettingsEntry{TagOptionFlags, value, {}}; };
  // The package keeps its folders only when it has both the record and the flag, in either order
  // and with other flags set or not. An option on the command line decides over both, in either
  // direction.
  struct Case {
    std::vector<SettingsEntry> settings;
    std::vector<std::string> options;
    bool keeps;
  } cases[] = {
      {{}, {}, false},
      {{record}, {}, false},
      {{flags(optionKeepFolders)}, {}, false},
      {{record, flags(optionNoInfoPage)}, {}, false},
      {{record, flags(optionKeepFolders)}, {}, true},
      {{flags(optionKeepFolders | optionNoInfoPage), record}, {}, true},
      {{record, flags(optionKeepFolders)}, {"--flat"}, false},
      {{}, {"--keep-folders"}, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SettingsDescription settings;
    settings.entries = c.settings;
    std::string package = (t / ("p" + std::to_string(n) + ".exe")).string();
    writeWholeFile(package, assemblePackage(fakeStub(), settings, {cab}));
    // The counter advances here, after the package was named, so package and folder share a number
    // and the message below has to print n - 1.
    std::string dest = (t / ("d" + std::to_string(n++))).string();
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {package, dest});
    extractOut(args);
    EXPECT_EQ(treeOf(dest), c.keeps ? kept : flat) << "case " << n - 1;
  }
}

TEST(BuilderExtract, ProtectedPackageNeedsItsPassword) {
  TempFolder t;
  writeFile(t / "in/a.txt", "alpha");
  writeFile(t / "in/b.txt", noiseText(40000, 3));
  std::string package = build(t, {"--password", "open sesame", (t / "in").string()});
  // The --password-env case names this variable, and its value must equal the password the package
  // was built with.
  setenv("SFX_EXTRACT_TEST_PASSWORD", "open sesame", 1);
  struct Case {
    std::vector<std::string> options;
    std::string error;
  } cases[] = {
      {{}, package + ": the package is protected: give its password with --password, --password-file or --password-env"},
      {{"--password", "open"}, package + ": the password is wrong: give the one the package was built with"},
      {{"--password", "open sesame"}, "<no error>"},
      {{"--password-env", "SFX_EXTRACT_TEST_PASSWORD"}, "<no error>"},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::vector<std::string> args = c.options;
    args.push_back(package);
    // test runs before the destination is added to the arguments, as it takes the package alone;
    // both commands must give the same message.
    EXPECT_EQ(commandError([&] { testOut(args); }), c.error);
    std::string dest = (t / ("d" + std::to_string(n++))).string();
    args.push_back(dest);
    EXPECT_EQ(commandError([&] { extractOut(args); }), c.error);
    // A missing or wrong password must be found before the destination folder is made, so a
    // refused extraction leaves no empty folder.
    if (c.error == "<no error>")
      EXPECT_EQ(treeOf(dest), (std::map<std::string, std::string>{{"a.txt", "alpha"}, {"b.txt", noiseText(40000, 3)}}));
    else
      EXPECT_FALSE(fs::exists(dest)) << c.options.size();
  }
  // A password for a package that has none is refused, not ignored.
  std::string plain = build(t, {(t / "in").string()}, "plain.exe");
  EXPECT_EQ(commandError([&] { testOut({"--password", "x", plain}); }),
            plain + " has no password: leave out --password, --password-file and --password-env");
}

// LZX packages of every window size, in parts: extract writes every file, test reads them all.
TEST(BuilderExtract, LzxPackagesOfEveryWindow) {
  TempFolder t;
  std::map<std::string, std::string> files = {
      {"setup.exe", "MZ" + noiseText(90000, 3)}, {"docs/readme.txt", std::string(50000, 'r') + noiseText(9000, 4)},
      {"empty", ""}, {"big.dat", noiseText(200000, 5)}};
  for (const auto& f : files) writeFile(t / ("in/" + f.first), f.second);
  // Plain "lzx" leaves the window to the builder; the others name it as a power of two, from 15
  // (32 KB) to 20 (1 MB).
  for (const char* method : {"lzx", "lzx:15", "lzx:16", "lzx:17", "lzx:18", "lzx:19", "lzx:20"}) {
    SCOPED_TRACE(method);
    std::string package = build(t, {"--keep-folders", "--compress", method, "--part-size", "60000", (t / "in").string()});
    std::string dest = (t / (std::string("out-") + method)).string();
    extractOut({package, dest});
    for (const auto& f : files) EXPECT_EQ(readFile(fs::path(dest) / f.first), f.second) << f.first;
    std::string tested = testOut({package});
    // The contents add up to 90002 + 59000 + 0 + 200000 = 349002 bytes, whatever the window.
    EXPECT_NE(tested.find("tested 4 files, 349002 bytes, "), std::string::npos) << tested;
  }
}

// The package `damaged`, a changed copy of `built`, with a new integrity record over its parts:
// damage the record would not catch, as a faulty builder would make it.
Bytes resealed(const Bytes& built, const Bytes& damaged) {
  // The offsets come from the intact package, so damage to the bytes of a part cannot disturb the
  // search for the parts.
  PackageView view = readPackageView(built);
  std::vector<Bytes> parts;
  // The same ranges are cut out of the damaged copy, so the damage may change bytes but must not
  // insert or remove them.
  for (const PackagePart& p : view.parts) parts.emplace_back(damaged.begin() + p.offset, damaged.begin() + p.offset + p.size);
  SettingsDescription settings = view.settings;
  // This relies on the integrity record being the last entry; with another order a different
  // setting would be dropped.
  settings.entries.pop_back();  // the integrity record
  return assemblePackage(Bytes(built.begin(), built.begin() + view.imageEnd), settings, parts);
}

TEST(BuilderExtract, DamagedPartsNameThePartAndTheReaderError) {
  TempFolder t;
  writeFile(t / "in/a.bin", noiseText(20000, 1));
  writeFile(t / "in/b.bin", noiseText(20000, 2));
  writeFile(t / "raw.bin", "just bytes, no cabinet");
  // Two files of 20000 noise bytes do not fit one part of 25000 together, so a.bin becomes part 1
  // and b.bin part 2.
  std::string package = build(t, {"--part-size", "25000", (t / "in").string()});
  // The third part is appended to the finished package, and its bytes are no cabinet.
  appendRawPart(package, readWholeFile((t / "raw.bin").string()));
  const Bytes intact = readWholeFile(package);
  const PackageView view = readPackageView(intact);
  ASSERT_EQ(view.parts.size(), 3u);
  // The positions in the parsed cabinet count from its own start, so the cases add this offset to
  // reach the same byte in the package.
  const uint32_t second = view.parts[1].offset;
  const cabtest::Cabinet cab = cabtest::parse(Bytes(intact.begin() + second, intact.begin() + view.parts[2].offset));
  ASSERT_EQ(cab.files.size(), 1u);
  ASSERT_EQ(cab.files[0].name, "b.bin");
  // The damaged positions follow the cabinet format: a data block has a header of 8 bytes before
  // its data, a folder entry holds its method at offset 6, and the header's minor version is byte
  // 24.
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    std::string error;
  } cases[] = {
      {"a data byte", [&](Bytes& b) { b[second + cab.folders[0].firstBlock + 8 + 100] ^= 0x10; },
       "part 2: damaged data block (reader error 7)"},
      {"the method", [&](Bytes& b) { b[second + cab.folderTableOffset + 6] = 3; },
       "part 2: unknown compression method (reader error 6)"},
      {"the version", [&](Bytes& b) { b[second + 24] = 4; }, "part 2: cabinet version is not 1.3 but 1.4 (reader error 3)"},
      {"nothing: the raw part", [](Bytes&) {}, "part 3: not a cabinet"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case starts from the intact bytes again, so the damage of one does not carry over to
    // the next.
    Bytes damaged = intact;
    c.damage(damaged);
    // With a record that matches the damaged parts, the commands get past the integrity check and
    // the reader itself has to find the fault.
    writeWholeFile(package, resealed(intact, damaged));
    std::ostringstream out;
    // runTest is called directly because its output is checked after the error: the line of part 1
    // was printed before part 2 or 3 failed.
    EXPECT_EQ(commandError([&] { runTest({package}, out); }), damagedPackage(package, c.error)) << c.what;
    EXPECT_EQ(out.str().rfind("part 1: 1 file, 20000 bytes, OK\n", 0), 0u) << out.str();
    // The first seven characters of the error are the part's label, such as "part 2:", which must
    // not appear among the printed lines.
    EXPECT_EQ(out.str().find(c.error.substr(0, 7)), std::string::npos) << "no line for the failed part";
    std::string dest = (t / ("d" + std::to_string(n++))).string();
    EXPECT_EQ(commandError([&] { extractOut({package, dest}); }), damagedPackage(package, c.error)) << c.what;
    std::map<std::string, std::string> expected = {{"a.bin", noiseText(20000, 1)}};
    // When the raw third part fails, part 2 was already extracted, so its file stays.
    if (c.error.rfind("part 3", 0) == 0) expected["b.bin"] = noiseText(20000, 2);
    EXPECT_EQ(treeOf(dest), expected) << c.what << ": no file of the failed part is left";
  }
}

// Packages made by hand, or before the builder added the integrity record, read as before.
TEST(BuilderExtract, APackageWithoutTheIntegrityRecordIsReadUnchecked) {
  TempFolder t;
  writeFile(t / "in/a.txt", "alpha");
  const Bytes built = readWholeFile(build(t, {"--title", "Old", (t / "in").string()}));
  PackageView view = readPackageView(built);
  // The test removes the last entry next, which is right only if that is the integrity record.
  ASSERT_EQ(view.settings.entries.back().tag, TagIntegrity);
  view.settings.entries.pop_back();
  Bytes block = encodeSettings(view.settings);
  // The package is put together by hand here, because assemblePackage would add the record again:
  // the stub's image, the length of the settings block, the block, then the parts as they were.
  Bytes old(built.begin(), built.begin() + view.imageEnd);
  // The length is written as four bytes, lowest first: a block of 300 bytes gives 2C 01 00 00.
  for (int i = 0; i < 4; ++i) old.push_back((uint8_t)(block.size() >> (8 * i)));
  old.insert(old.end(), block.begin(), block.end());
  old.insert(old.end(), built.begin() + view.parts[0].offset, built.end());
  old.back() ^= 0x01;  // its last data byte, which the block checksum of the cabinet still catches
  std::string package = (t / "old.exe").string();
  writeWholeFile(package, old);
  EXPECT_EQ(commandError([&] { testOut({package}); }), damagedPackage(package, "part 1: damaged data block (reader error 7)"));
  // The same bit flipped again restores the byte, and the package without the record now reads
  // without error.
  old.back() ^= 0x01;
  writeWholeFile(package, old);
  EXPECT_EQ(testOut({package}), "part 1: 1 file, 5 bytes, OK\ntested 1 file, 5 bytes, 1 part: OK\n");
}

// Each name is tried with folders and without. A flat extraction uses the last component alone, so
// "..\evil.txt" becomes the harmless evil.txt, while "C:evil.txt", "a/..", "sub\" and "." have no
// usable last component and are refused both ways.
TEST(BuilderExtract, NamesThatWouldLeaveTheFolderAreRefused) {
  TempFolder t;
  struct Case {
    std::string name;
    bool keptRefused;
    std::string flatName;  // empty: refused flat too
  } cases[] = {
      {"..\\evil.txt", true, "evil.txt"},
      {"a\\..\\..\\evil.txt", true, "evil.txt"},
      {"\\evil.txt", true, "evil.txt"},
      {"/evil.txt", true, "evil.txt"},
      {"a\\C:\\evil.txt", true, "evil.txt"},
      {"a\\\\evil.txt", true, "evil.txt"},
      {"C:evil.txt", true, ""},
      {"a/..", true, ""},
      {"sub\\", true, ""},
      {".", true, ""},
  };
  SettingsDescription keeping;
  // Both the record and the flag are needed for a package that keeps folders; test takes no option
  // for it and goes by these settings.
  keeping.entries = {{TagKeepFolders, 0, {'1'}}, {TagOptionFlags, optionKeepFolders, {}}};
  int n = 0;
  for (const Case& c : cases) {
    for (bool keep : {true, false}) {
      fs::path root = t / ("case" + std::to_string(n++));
      // The bad name stands between two good ones: good.txt shows that earlier files stay,
      // late.txt that nothing after the refused name is written.
      std::string part = cabinetPart(t, "part.cab", {{"good.txt", "good"}, {c.name, "evil"}, {"late.txt", "late"}});
      std::string package = handMadePackage(t, "p.exe", {readWholeFile(part)}, keep ? keeping : SettingsDescription());
      // The destination lies two levels below the case's root, so a file that climbed one folder
      // up, to x/evil.txt, would still show in the tree of the root.
      std::string dest = (root / "x/dest").string();
      std::string error = commandError([&] { extractOut({keep ? "--keep-folders" : "--flat", package, dest}); });
      std::string tested = commandError([&] { testOut({package}); });
      bool refused = keep ? c.keptRefused : c.flatName.empty();
      std::map<std::string, std::string> expected = {{"x", "<folder>"}, {"x/dest", "<folder>"}, {"x/dest/good.txt", "good"}};
      if (refused) {
        // extract names the actual destination in its message; test has none and speaks of the
        // destination folder in general.
        EXPECT_EQ(error, damagedPackage(package, "part 1: the stored name " + c.name + " points outside " + dest +
                                                     ": not extracted"));
        EXPECT_EQ(tested, damagedPackage(package, "part 1: the stored name " + c.name +
                                                      " points outside the destination folder: not extracted"));
      } else {
        EXPECT_EQ(error, "<no error>") << c.name;
        EXPECT_EQ(tested, "<no error>") << c.name;
        expected["x/dest/" + c.flatName] = "evil";
        expected["x/dest/late.txt"] = "late";
      }
      // The whole root is compared, which covers the folders around the destination too.
      EXPECT_EQ(treeOf(root), expected) << c.name << (keep ? " kept" : " flat");
    }
  }
}

// The stub's rule for names, with the package's code page: devices in any counted component and
// names that end inside a double-byte character are refused before anything of them is written.
TEST(BuilderExtract, DeviceNamesAndCutCharactersAreRefused) {
  // The table shows how wide the rule for devices is: case, an extension and a space before the
  // extension make no difference. Flat, com1.txt is caught as the last component; with folders
  // kept, the folder name lpt9 is caught as well. The byte 0x81 opens a double-byte character in
  // code pages 932 and 936, so a name cannot end with it.
  TempFolder t;
  struct Case {
    std::string name;
    const char* codePage;
    bool keep;
    std::string error;  // after "part 1: the stored name "
  } cases[] = {
      {"CON", "1252", false, "CON names a device of Windows: not extracted"},
      {"docs\\com1.txt", "1252", false, "docs\\com1.txt names a device of Windows: not extracted"},
      {"lpt9\\a.txt", "1252", true, "lpt9\\a.txt names a device of Windows: not extracted"},
      {"CONOUT$", "1252", true, "CONOUT$ names a device of Windows: not extracted"},
      {"nul .txt", "1252", false, "nul .txt names a device of Windows: not extracted"},
      {"x\x81", "932", false, "x\\x81 is no text of code page 932: not extracted"},
      {"..\x81", "932", true, "..\\x81 is no text of code page 932: not extracted"},
      {"..\x81", "936", false, "..\\x81 is no text of code page 936: not extracted"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    SettingsDescription settings;
    // The code page is stored as its digits, without the terminating zero of the C string.
    settings.entries = {{TagCodePage, 0, Bytes(c.codePage, c.codePage + strlen(c.codePage))}};
    // The setting is put into the package because neither command line below gives an option for
    // folders.
    if (c.keep) settings.entries.insert(settings.entries.end(), {{TagKeepFolders, 0, {'1'}}, {TagOptionFlags, optionKeepFolders, {}}});
    fs::path root = t / ("case" + std::to_string(n++));
    std::string part = cabinetPart(t, "part.cab", {{"good.txt", "good"}, {c.name, "evil"}});
    std::string package = handMadePackage(t, "p.exe", {readWholeFile(part)}, settings);
    std::string dest = (root / "dest").string();
    // The message shows the cut byte as the text \x81, so it stays readable whatever the code
    // page.
    EXPECT_EQ(commandError([&] { extractOut({"--overwrite", package, dest}); }),
              damagedPackage(package, "part 1: the stored name " + c.error));
    EXPECT_EQ(commandError([&] { testOut({package}); }), damagedPackage(package, "part 1: the stored name " + c.error));
    // good.txt was written before the refused name was reached; of the refused entry neither a
    // file nor a folder such as lpt9 may appear.
    EXPECT_EQ(treeOf(root), (std::map<std::string, std::string>{{"dest", "<folder>"}, {"dest/good.txt", "good"}}));
  }
}

TEST(BuilderExtract, ExistingFilesNeedOverwriteAndLinksAreNotFollowed) {
  TempFolder t;
  std::string package = build(t, {"--part", cabinetPart(t, "abc.cab", {{"a.txt", "new a"}, {"b.txt", "new b"}, {"c.txt", "new c"}})});
  fs::path dest = t / "dest";
  writeFile(dest / "b.txt", "old b");
  // The old file is also read-only, so the later run with --overwrite has to replace a file it
  // could not simply open for writing.
  chmod((dest / "b.txt").c_str(), 0444);
  // Files are written in the cabinet's order: a.txt is new, b.txt exists and stops the copy, and
  // c.txt is not reached.
  EXPECT_EQ(commandError([&] { extractOut({package, dest.string()}); }),
            "part 1: " + (dest / "b.txt").string() + " exists (give --overwrite to replace it)");
  EXPECT_EQ(treeOf(dest), (std::map<std::string, std::string>{{"a.txt", "new a"}, {"b.txt", "old b"}}))
      << "the files before it are written, the existing one is kept, the copy stops";

  writeFile(t / "outside.txt", "keep me");
  // The link stands where c.txt will be written; opening that path for writing would change
  // outside.txt instead.
  fs::create_symlink(t / "outside.txt", dest / "c.txt");
  extractOut({"--overwrite", package, dest.string()});
  EXPECT_EQ(treeOf(dest), (std::map<std::string, std::string>{{"a.txt", "new a"}, {"b.txt", "new b"}, {"c.txt", "new c"}}))
      << "the link itself is replaced";
  EXPECT_EQ(readFile(t / "outside.txt"), "keep me");

  std::string nested = build(t, {"--part", cabinetPart(t, "sub.cab", {{"sub\\x.txt", "x"}})}, "nested.exe");
  fs::create_directories(t / "elsewhere");
  fs::create_directories(t / "dest2");
  fs::create_directory_symlink(t / "elsewhere", t / "dest2/sub");
  // --overwrite replaces a link in the place of a file but not one in the place of a folder:
  // following it would put x.txt into "elsewhere".
  EXPECT_EQ(commandError([&] { extractOut({"--keep-folders", "--overwrite", nested, (t / "dest2").string()}); }),
            "part 1: cannot make the folder " + (t / "dest2/sub").string() +
                ": a link is there (links are not followed)");
  EXPECT_TRUE(fs::is_empty(t / "elsewhere"));
}

TEST(BuilderExtract, FilesRunningAcrossPartsAreRefusedAsTheStubDoes) {
  TempFolder t;
  std::vector<std::string> args = spanningSetPartArguments(t);
  ASSERT_GE(args.size(), 6u);
  std::string package = handMadePackage(t, "spanning.exe", partsNamedIn(args));
  // Part 1 yields the whole file, reading on into the later parts; part 2 then starts with it.
  std::ostringstream out;
  // long.bin is complete after part 1, yet part 2 must fail, because its first file began in
  // another cabinet and cannot be extracted from part 2 alone.
  EXPECT_EQ(commandError([&] { runTest({package}, out); }),
            damagedPackage(package, "part 2: long.bin begins in an earlier part (the stub extracts every part on its own)"));
  // The 7000 bytes are the whole file, so part 1 counts as good and its line is printed before the
  // error.
  EXPECT_EQ(out.str(), "part 1: 1 file, 7000 bytes, OK\n");
}

TEST(BuilderExtract, CommandLines) {
  // The four lines are: no package, two packages, an option that test does not take, and an option
  // without its value.
  std::vector<std::vector<std::string>> badTests = {{}, {"a.exe", "b.exe"}, {"--overwrite", "a.exe"}, {"--password"}};
  // The size labels a failure here, since the first list is empty and has no args[0] to print.
  for (const auto& args : badTests) EXPECT_THROW(testOut(args), UsageError) << args.size();
  std::vector<std::vector<std::string>> badExtracts = {
      {"a.exe"}, {"a.exe", "d", "e"}, {"--flat", "--keep-folders", "a.exe", "d"}, {"--force", "a.exe", "d"}};
  for (const auto& args : badExtracts) EXPECT_THROW(extractOut(args), UsageError) << args[0];
  // The command line itself is right, so a package that cannot be read is a CommandError and not a
  // UsageError.
  EXPECT_THROW(testOut({"/nonexistent/package.exe"}), CommandError);
}

}  // namespace
