// Stored names: checked and converted into the package's code page at build time, shown and
// written back from it by list, test and extract. The refusals of build, one by one, are the
// table in tests/e2e/names_test.cpp.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "builder/build_options.h"
#include "builder/code_page.h"
#include "builder/commands.h"
#include "builder/errors.h"
#include "builder/extract_command.h"
#include "builder/name_rules.h"
#include "package/settings_block.h"
#include "tests/unit/builder_test_support.h"

namespace {

using namespace buildertest;

// Each name stands here twice, as the UTF-8 that the file system and the messages use and as the
// bytes a package stores: the two bytes c3 a9 become the single byte e9 in code page 1252.
const char cafe[] = "caf\xc3\xa9.txt";          // UTF-8
const char cafe1252[] = "caf\xe9.txt";
const char nihon[] = "\xe6\x97\xa5\xe6\x9c\xac.txt";  // 日本.txt
// Code page 932 takes two bytes for each of the two characters where UTF-8 takes three, so lengths
// differ between the two forms.
const char nihon932[] = "\x93\xfa\x96\x7b.txt";

TEST(CodePages, Utf8IsCheckedAndConvertedOnlyWhereTheCodePageHasEveryCharacter) {
  struct Case {
    // A hex escape in a literal runs on as long as hex digits follow. That is why the row ending
    // in "\xdf" has its "e" in a literal of its own; joined, the two would be read as one number.
    std::string utf8;
    uint32_t codePage;
    const char* converted;  // nullptr: refused
  } cases[] = {
      {"plain.txt", 1252, "plain.txt"},
      {cafe, 1252, cafe1252},
      {"Gr\xc3\xb6\xc3\x9f" "e", 1252, "Gr\xf6\xdf" "e"},
      {"\xe2\x82\xac", 1252, "\x80"},  // the euro sign
      {nihon, 932, nihon932},
      {nihon, 1252, nullptr},
      {"\xce\xb1", 1252, nullptr},       // Greek alpha
      {"\xce\xb1", 1253, "\xe1"},
      {"caf\xe9", 1252, nullptr},          // Latin-1, not UTF-8
      {"\xc0\xaf", 1252, nullptr},         // an overlong '/'
      {"\xed\xa0\x80", 1252, nullptr},     // a surrogate
      {"\xe6\x97", 932, nullptr},          // cut
  };
  for (const Case& c : cases) {
    std::string out;
    bool converted = utf8ToCodePage(c.utf8, c.codePage, &out);
    EXPECT_EQ(converted, c.converted != nullptr) << printableText(c.utf8) << " " << c.codePage;
    // A refused row has no expected text, and comparing with its null pointer is not possible. The
    // second condition covers a row that was converted although it should not have been, which has
    // already failed above.
    if (!converted || !c.converted) continue;
    EXPECT_EQ(out, c.converted);
    std::string back;
    EXPECT_TRUE(codePageToUtf8(out, c.codePage, &back));
    // The way back must give the same UTF-8, so a character replaced by a similar one would not
    // pass.
    EXPECT_EQ(back, c.utf8);
  }
  std::string out;
  EXPECT_FALSE(codePageToUtf8("x\x81", 932, &out)) << "a lead byte without its trail byte";
  EXPECT_FALSE(codePageToUtf8("\x81", 1252, &out)) << "a byte 1252 leaves undefined";
}

TEST(CodePages, PrintableTextAndTheWindowsKey) {
  struct Case {
    std::string text, shown;
  } cases[] = {
      {"plain", "plain"},
      {"esc\x1b[31m.txt", "esc\\x1b[31m.txt"},
      {"line\nbreak\x7f", "line\\x0abreak\\x7f"},
      {"c1 \xc2\x9b", "c1 \\u009b"},
      {cafe, cafe},
      {"caf\xe9", "caf\\xe9"},
      {"\xe6\x97", "\\xe6\\x97"},
  };
  for (const Case& c : cases) EXPECT_EQ(printableText(c.text), c.shown);
  // The key folds case beyond ASCII: c3 a9 becomes c3 89. Names that differ only in such a letter
  // get the same key, and the key stays UTF-8.
  EXPECT_EQ(upperCaseKey(cafe), "CAF\xc3\x89.TXT");
  EXPECT_EQ(upperCaseKey("readme\\Sub"), "README\\SUB");
  EXPECT_EQ(upperCaseKey("\xd0\xb6"), "\xd0\x96");  // Cyrillic zhe
  // The key takes ASCII's upper case without asking the platform: it is the platform's.
  for (uint32_t c = 1; c < 0x80; ++c)
    EXPECT_EQ(upperCaseKey(std::string(1, (char)c)), std::string(1, (char)upperCaseOf(c))) << c;
}

TEST(BuilderNames, WhatWindowsCannotHold) {
  struct Case {
    const char* component;
    // One component is judged at a time, so a backslash inside it is a fault. For devices only the
    // part before the first dot counts, without blanks at its end and in any case: "Aux .txt" is
    // AUX and "com1.tar.gz" is COM1, but "com0.txt", "nully" and "con-x.txt" are plain names.
    const char* fault;  // "" when Windows holds the name
  } cases[] = {
      {"readme.txt", ""},
      {"com0.txt", ""},
      {"nully", ""},
      {"con-x.txt", ""},
      {".hidden", ""},
      {"a b", ""},
      {cafe, ""},
      {"a:b.txt", "holds ':', which Windows keeps for paths"},
      {"a<b", "holds '<', which Windows keeps for paths"},
      {"a>b", "holds '>', which Windows keeps for paths"},
      {"a\"b", "holds '\"', which Windows keeps for paths"},
      {"a\\b", "holds '\\', which Windows keeps for paths"},
      {"a|b", "holds '|', which Windows keeps for paths"},
      {"a?b", "holds '?', which Windows keeps for paths"},
      {"a*b", "holds '*', which Windows keeps for paths"},
      {"tab\there", "holds a control character"},
      {"trailing dot.", "ends in a dot or blank, which Windows drops"},
      {"trailing blank ", "ends in a dot or blank, which Windows drops"},
      {"nul.txt", "is the device NUL on Windows, whatever its extension"},
      {"CON", "is the device CON on Windows, whatever its extension"},
      {"Aux .txt", "is the device AUX on Windows, whatever its extension"},
      {"com1.tar.gz", "is the device COM1 on Windows, whatever its extension"},
      {"lpt9", "is the device LPT9 on Windows, whatever its extension"},
      {"prn.log", "is the device PRN on Windows, whatever its extension"},
      {"conout$", "is the device CONOUT$ on Windows, whatever its extension"},
  };
  for (const Case& c : cases) EXPECT_EQ(windowsNameFault(c.component), c.fault) << printableText(c.component);
}

PackageNames prepared(const std::vector<std::string>& args, std::string* warnings = nullptr,
                      BuildOptions* kept = nullptr) {
  // The options are a local copy that can be changed, because preparePackageNames converts texts
  // and adds records in them. `kept` is filled after that step, so a test sees the finished
  // records.
  BuildOptions options = parseBuildOptions(args);
  std::ostringstream warned;
  PackageNames names = preparePackageNames(options, warned);
  // This line is reached only when no problem was thrown. A test that wants the warnings of a
  // failing build has to call preparePackageNames itself.
  if (warnings) *warnings = warned.str();
  if (kept) *kept = options;
  return names;
}

// Gives the first record with this tag or null; the pointer leads into `options` and ends with it
// or with the next assignment to it.
const SettingsEntry* record(const BuildOptions& options, uint8_t tag) {
  for (const SettingsEntry& e : options.settings.entries)
    if (e.tag == tag) return &e;
  return nullptr;
}

// Every entry takes its own file's time, read-only mark and size, looked up on one thread or on
// several, while the folders are listed or with the names checked, whatever order the names sort
// into: the file "N.txt" holds N bytes, is N two-day steps after 1980 and is read-only when N is
// a multiple of 3; a link takes the stamp of its file, and a file named directly its own.
TEST(BuilderNames, EveryEntryTakesItsOwnFilesStamp) {
  TempFolder t;
  const int count = 700;  // several shares of the threads that look
  const time_t start = 315532800;  // 1980-01-01 00:00:00 UTC
  // The order inside matters: writing sets the time of the file to now, so the time is set after
  // it, and the read-only mark comes last because a read-only file could not be opened for
  // writing. File 3 gets 3 bytes, the date 1980-01-07 and the mark; file 0 is empty, dated
  // 1980-01-01 and marked as well.
  auto make = [&](int n, const fs::path& path) {
    writeFile(path, std::string(n, 'x'));
    struct utimbuf when = {start + n * 2 * 86400, start + n * 2 * 86400};
    ASSERT_EQ(utime(path.c_str(), &when), 0);
    if (n % 3 == 0) {
      ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    }
  };
  for (int n = 0; n < count; ++n) make(n, t / "d" / (std::to_string(n) + ".txt"));
  // This file lies outside "d" and is not named as an input, so it can enter the package only
  // through the link. As 999 is a multiple of 3, the entry must be read-only too.
  make(999, t / "linked");
  // The target of a relative link is looked up from the folder the link is in, hence the "../".
  fs::create_symlink("../linked", t / "d/999.txt");
  make(1000, t / "1000.txt");
  CabTimeRule utc;
  // The expected dates are worked out in UTC and the build gets --utc, so the result does not
  // depend on the time zone of the machine.
  utc.utc = true;
  for (const char* jobs : {"1", "4"}) {
    PackageNames names = prepared(
        {"-o", (t / "out.exe").string(), "--utc", "--jobs", jobs, (t / "d").string(), (t / "1000.txt").string()});
    // The 700 files, the link and the file named directly make 702 entries.
    ASSERT_EQ(names.entries.size(), (size_t)count + 2);
    ASSERT_EQ(names.sizes.size(), (size_t)count + 2);
    for (size_t k = 0; k < names.entries.size(); ++k) {
      CabEntryView e = names.entries[k];
      // stoi stops at the dot, so "12.txt" gives 12. The name alone tells which stamp belongs to
      // the entry, whatever place sorting gave it.
      int n = std::stoi(std::string(e.storedName));
      uint16_t date, time;
      cabDosDateTime(start + n * 2 * 86400, &date, &time, utc);
      // sizes runs parallel to entries; an index that went wrong after sorting would show here,
      // since no two files have the same size.
      EXPECT_EQ(names.sizes[k], (uint64_t)n) << e.storedName;
      EXPECT_EQ(e.date, date) << e.storedName;
      // Each file has the archive attribute. The dates are whole days apart, so comparing the date
      // is enough to tell one file's time from another's.
      EXPECT_EQ(e.attributes, cabAttributeArchive | (n % 3 ? 0 : cabAttributeReadOnly)) << e.storedName;
    }
  }
}

// The names are checked on the --jobs threads, a share of the files each, each thread with its
// own conversions: the problems and the warnings come in the order one thread finds them.
TEST(BuilderNames, ProblemsAndWarningsAreTheSameOnEveryThreadCount) {
  TempFolder t;
  const int count = 1500;  // several shares of the threads that check
  // How many lines of each kind the build should report for one code page, counted while the files
  // are made. One file can add to several counts, for instance to kept and lacking.
  struct Expected {
    std::string codePage;
    size_t kept = 0, devices = 0, folders = 0, lacking = 0, clashes = 0, warnings = 0;
  } expected[] = {{"1252"}, {"932"}};
  for (int n = 0; n < count; ++n) {
    // The divisors are mostly primes, so the faults fall at uneven distances and now and then on
    // the same file, and they spread over the shares of all threads.
    bool inDevice = n % 10 == 9, keeps = n % 97 == 5, japanese = n % 89 == 3, french = n % 79 == 2,
         long_ = n % 83 == 7, device = n % 101 == 9;
    std::string folder = inDevice ? "com1" : "d" + std::to_string(n % 5), name = "f" + std::to_string(n);
    if (keeps) name += ":x";
    if (japanese) name += nihon;  // not in 1252
    if (french) name += cafe;     // not in 932
    if (long_) name += std::string(200, 'l');
    // Only the part before the first dot makes a device, so "nul." in front turns any of the names
    // into NUL.
    if (device) name = "nul." + name;
    writeFile(t / "in" / folder / name, "");
    // A clash needs a name without other faults, so that the pair is sure to be compared. The
    // second file differs only in the case of its first letter, which the build machine keeps
    // apart and Windows does not.
    bool plain = !keeps && !japanese && !french && !long_ && !device, clash = plain && n % 113 == 11;
    if (clash) writeFile(t / "in" / folder / ("F" + std::to_string(n)), "");
    for (Expected& e : expected) {
      bool lacks = e.codePage == "1252" ? japanese : french;
      e.kept += keeps;
      e.devices += device;
      // The folder's fault is reported for each file in it, so a clashing pair in com1 counts
      // twice. File 689 is such a case: it ends in 9, 689 is 6 times 113 plus 11, and it has no
      // other fault.
      e.folders += inDevice * (1 + clash);
      e.lacking += lacks;
      e.clashes += clash;
      // A long name is warned about only if it converts; one with a character the code page lacks
      // gives that problem instead. Other faults, such as the colon, do not stop the warning.
      e.warnings += long_ && !lacks;
    }
  }
  // The function calls preparePackageNames directly, since prepared() would lose the warnings when
  // the problems are thrown. The folder "%1\Tool" has an unknown length at build time, which is
  // what makes the long names warn.
  auto checked = [&](const std::string& codePage, const char* jobs) {
    BuildOptions options = parseBuildOptions({"-o", (t / "out.exe").string(), "--folder", "%1\\Tool", "--codepage",
                                              codePage, "--jobs", jobs, (t / "in").string()});
    std::ostringstream warnings;
    std::string problems;
    try {
      preparePackageNames(options, warnings);
    } catch (const CommandError& e) {
      problems = e.what();
    }
    return std::make_pair(problems, warnings.str());
  };
  // Counts how often `part` occurs. The search goes on one byte behind each hit; without that step
  // it would find the same place forever.
  auto times = [](const std::string& text, const char* part) {
    size_t found = 0;
    for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; ++at) ++found;
    return found;
  };
  // Each file's problems come in the scan's order of the files, before the clashes.
  std::ostringstream ignored;
  // The same folder is scanned once more by itself to learn the order in which the build meets the
  // files.
  InputScan scan = collectInputFiles({(t / "in").string()}, {}, ignored);
  std::map<std::string, size_t> scanned;
  // The arguments are worked out before the insertion, so the first path gets 0, the second 1 and
  // so on.
  for (const InputFile& f : scan.files) scanned.emplace(scan.sourcePath(f), scanned.size());
  auto inScanOrder = [&](const std::string& problems) {
    std::istringstream lines(problems);
    size_t last = 0;
    // The clashes come last and name two files each, so the check ends at the first of them.
    for (std::string line; std::getline(lines, line) && line.find(" would both be ") == std::string::npos;) {
      // The path ends at the first colon followed by a blank. The ":x" in some of the names does
      // no harm, as no blank follows it.
      auto file = scanned.find(line.substr(0, line.find(": ")));
      // A path that the scan does not know fails as well. An equal position is allowed, because a
      // file with two faults has two lines in a row.
      if (file == scanned.end() || file->second < last) return false;
      last = file->second;
    }
    return true;
  };
  for (const Expected& e : expected) {
    // The run on one thread is checked against the counts and the scan order first, and then
    // serves as the expected result for 2, 4 and 8 threads. Problems and warnings are compared as
    // whole texts, so a changed order fails too.
    auto one = checked(e.codePage, "1");
    const std::string& problems = one.first;
    EXPECT_TRUE(inScanOrder(problems)) << problems;
    EXPECT_EQ(times(problems, "which Windows keeps for paths"), e.kept);
    EXPECT_EQ(times(problems, "the name is the device NUL"), e.devices);
    EXPECT_EQ(times(problems, "the folder \"com1\" is the device COM1"), e.folders);
    EXPECT_EQ(times(problems, "does not have"), e.lacking);
    EXPECT_EQ(times(problems, "would both be extracted as"), e.clashes);
    EXPECT_EQ(times(one.second, "warning: "), e.warnings);
    for (const char* jobs : {"2", "4", "8"})
      EXPECT_EQ(checked(e.codePage, jobs), one) << e.codePage << ", " << jobs << " threads";
  }
}

TEST(BuilderNames, SortedAsWindowsComparesConvertedAndRecorded) {
  TempFolder t;
  for (const char* name : {"tree/b.txt", "tree/A.txt", "tree/sub/deeper/c.bin", "tree/sub/z", "tree/_under"})
    writeFile(t / name, name);
  writeFile(t / "tree" / cafe, "cafe");
  std::string out = (t / "out.exe").string();
  BuildOptions options;
  std::string warnings;
  // The mark is given in other case and with forward slashes, and must still find
  // sub\deeper\c.bin. The title is UTF-8 here and must be converted like the names.
  PackageNames names = prepared({"-o", out, (t / "tree").string(), "--mark-run", "SUB/deeper/C.BIN", "--title",
                                 "Caf\xc3\xa9", "--no-info-page"},
                                &warnings, &options);
  // Names are compared in upper case: the underscore, 0x5F, comes after "S", 0x53, so _under is
  // last. Compared in lower case it would come first.
  EXPECT_EQ(storedNames(names), (std::vector<std::string>{"A.txt", "b.txt", cafe1252, "sub\\deeper\\c.bin",
                                                          "sub\\z", "_under"}));
  EXPECT_EQ(names.entries[3].sourcePath(), (t / "tree/sub/deeper/c.bin").string());
  // Index 3 is c.bin in the sorted list above; only the entry that --mark-run names is checked for
  // the run-after attribute.
  EXPECT_EQ(names.entries[3].attributes, cabAttributeArchive | cabAttributeRunAfter);
  EXPECT_TRUE(names.plan.keepFolders) << "a folder with subfolders keeps them";
  ASSERT_TRUE(record(options, TagTitle));
  EXPECT_EQ(record(options, TagTitle)->data, Bytes({'C', 'a', 'f', 0xe9}));
  ASSERT_TRUE(record(options, TagKeepFolders));
  // The whole value is compared, so no further flag may be set. The pause flag is there although
  // no option asked for it.
  EXPECT_EQ(record(options, TagOptionFlags)->value,
            optionKeepFolders | optionNoInfoPage | optionPauseOnlyForWorkFolderRun);
  ASSERT_TRUE(record(options, TagCodePage));
  // The record holds the number as decimal digits and is written even when the code page is the
  // default.
  EXPECT_EQ(record(options, TagCodePage)->data, Bytes({'1', '2', '5', '2'}));
  EXPECT_EQ(warnings, "");

  // Whether folders are kept: by default when there are subfolders; --flat and --keep-folders decide.
  writeFile(t / "flat/one.txt", "1");
  // Two files named directly have no subfolder between them, although they come from different
  // folders, so nothing is kept for them.
  struct Case {
    std::vector<std::string> args;
    bool keeps;
  } cases[] = {
      {{(t / "flat").string()}, false},
      {{(t / "flat").string(), "--keep-folders"}, true},
      {{(t / "tree").string(), "--flat"}, false},
      {{(t / "flat/one.txt").string(), (t / "tree/b.txt").string()}, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-o", out};
    args.insert(args.end(), c.args.begin(), c.args.end());
    PackageNames n = prepared(args, nullptr, &options);
    // The choice is stored in three places, the plan, a record of its own and a bit of the option
    // flags; all three must agree in each row.
    EXPECT_EQ(n.plan.keepFolders, c.keeps) << c.args.back();
    EXPECT_EQ(record(options, TagKeepFolders) != nullptr, c.keeps);
    EXPECT_EQ((record(options, TagOptionFlags)->value & optionKeepFolders) != 0, c.keeps);
  }

  writeFile(t / "jp" / nihon, "nihon");
  names = prepared({"-o", out, "--codepage", "932", (t / "jp").string()}, nullptr, &options);
  EXPECT_EQ(storedNames(names), std::vector<std::string>{nihon932});
  EXPECT_EQ(record(options, TagCodePage)->data, Bytes({'9', '3', '2'}));
}

TEST(BuilderNames, EveryProblemAtOnceAndLongNames) {
  TempFolder t;
  writeFile(t / "in/a:b.txt", "");
  writeFile(t / "in/nul.txt", "");
  writeFile(t / "in" / nihon, "");
  writeFile(t / "in/x/copyright", "");
  writeFile(t / "in/y/copyright", "");
  std::string out = (t / "out.exe").string();
  try {
    prepared({"-o", out, "--flat", "--mark-run", "nothing", (t / "in").string()});
    FAIL() << "no problem found";
  } catch (const CommandError& e) {
    std::string message = e.what();
    // Four line ends separate five problems, with none after the last. Stopping at the first
    // problem, or repeating one, would change the count.
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 4) << message;
    for (const char* part : {"a:b.txt: the name holds ':'", "nul.txt: the name is the device NUL",
                             ": the name holds '\xe6\x97\xa5', which code page 1252 does not have",
                             "y/copyright would both be extracted as copyright: keep the folders",
                             "--mark-run names no stored file: nothing"})
      EXPECT_NE(message.find(part), std::string::npos) << part << "\n" << message;
  }

  // A long name warns when the destination is not known at build time.
  std::string name = std::string(150, 'd') + "/" + std::string(60, 'f');
  writeFile(t / "long" / name, "");
  std::string warnings;
  prepared({"-o", out, "--folder", "%1\\Tool", (t / "long").string()}, &warnings);
  EXPECT_EQ(warnings, "warning: " + (t / "long" / name).string() +
                          ": the stored name has 211 characters; a destination folder of more than 47 characters "
                          "cannot hold it\n");
  // "C:\" and 44 letters are 47 characters, so the full path has exactly 259: the build goes
  // through but still warns. One letter more makes 260 and is an error.
  prepared({"-o", out, "--folder", "C:\\" + std::string(44, 'x'), (t / "long").string()}, &warnings);
  EXPECT_NE(warnings, "") << "259 characters fit";
  EXPECT_THROW(prepared({"-o", out, "--folder", "C:\\" + std::string(45, 'x'), (t / "long").string()}), CommandError);
}

// A folder's path is checked and converted once for all its files: each file below it still
// carries the folder's problem, and its stored name and key are the folder's and its own.
TEST(BuilderNames, EveryFileBelowAFolderSharesItsChecks) {
  TempFolder t;
  const std::string nihonFolder = "\xe6\x97\xa5\xe6\x9c\xac", cafeFolder = "caf\xc3\xa9";
  // Ab and aB are two folders on the build machine but one on Windows, so their c.txt files meet
  // there.
  for (const char* name : {"nul/a.txt", "nul/b.txt", "Ab/c.txt", "aB/c.txt"}) writeFile(t / "in" / name, "");
  for (const std::string& folder : {nihonFolder, cafeFolder})
    for (const char* name : {"a.txt", "b.txt"}) writeFile(t / "in" / folder / name, "");
  std::string in = (t / "in").string(), out = (t / "out.exe").string();
  // These helpers build the complete line expected for a file. Comparing whole lines also fixes
  // the advice at the end of each message.
  auto device = [&](const char* file) {
    return in + "/nul/" + file + ": the folder \"nul\" is the device NUL on Windows, whatever its extension; rename "
                                 "it or leave it out with --exclude";
  };
  auto lacks = [&](const std::string& file, const char* character, const char* codePage) {
    return in + "/" + file + ": the name holds '" + character + "', which code page " + codePage +
           " does not have; choose the package's code page with --codepage (see sfxpack --help), rename it or "
           "leave it out with --exclude";
  };
  const std::string caseClash = in + "/Ab/c.txt and " + in + "/aB/c.txt would both be extracted as ";
  const std::string rename = ": rename one or leave one out with --exclude";
  struct Case {
    std::vector<std::string> args;
    // A file whose name does not convert takes no part in the search for clashes. In the flat row,
    // a.txt is therefore reported for the accented folder and for nul, but not for the Japanese
    // one.
    std::vector<std::string> problems;  // in any order
  } cases[] = {
      {{"--keep-folders", "--codepage", "932"},
       {device("a.txt"), device("b.txt"), lacks(cafeFolder + "/a.txt", "\xc3\xa9", "932"),
        lacks(cafeFolder + "/b.txt", "\xc3\xa9", "932"), caseClash + "Ab\\c.txt" + rename}},
      {{"--keep-folders"},
       {device("a.txt"), device("b.txt"), lacks(nihonFolder + "/a.txt", "\xe6\x97\xa5", "1252"),
        lacks(nihonFolder + "/b.txt", "\xe6\x97\xa5", "1252"), caseClash + "Ab\\c.txt" + rename}},
      // Flat, a folder's name is no name on Windows, but it is still converted.
      {{"--flat"},
       {lacks(nihonFolder + "/a.txt", "\xe6\x97\xa5", "1252"), lacks(nihonFolder + "/b.txt", "\xe6\x97\xa5", "1252"),
        in + "/" + cafeFolder + "/a.txt and " + in + "/nul/a.txt would both be extracted as a.txt: keep the folders "
                                                     "(leave out --flat) or leave one out with --exclude",
        in + "/" + cafeFolder + "/b.txt and " + in + "/nul/b.txt would both be extracted as b.txt: keep the folders "
                                                     "(leave out --flat) or leave one out with --exclude",
        caseClash + "c.txt" + rename}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-o", out, in};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // If nothing is thrown the list stays empty and the comparison below fails, so no separate
    // check is needed.
    std::vector<std::string> found;
    try {
      prepared(args);
    } catch (const CommandError& e) {
      std::istringstream lines(e.what());
      for (std::string line; std::getline(lines, line);) found.push_back(line);
    }
    std::vector<std::string> expected = c.problems;
    // Both lists are sorted because this test is about which problems there are; their order is
    // tested elsewhere in this file.
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected) << c.args[0];
  }

  // Where every name converts, each file is stored below its own folder.
  fs::remove_all(t / "in/nul");
  fs::remove_all(t / "in" / cafeFolder);
  // Only the file goes, and the folder aB stays behind empty. It must add nothing to the package
  // and must not clash with Ab.
  fs::remove(t / "in/aB/c.txt");
  PackageNames names = prepared({"-o", out, in, "--codepage", "932"});
  // No option asks for folders, yet they are kept because the input has subfolders. The lead byte
  // 0x93 sorts after the ASCII letters.
  EXPECT_EQ(storedNames(names), (std::vector<std::string>{"Ab\\c.txt", "\x93\xfa\x96\x7b\\a.txt", "\x93\xfa\x96\x7b\\b.txt"}));
}

TEST(BuilderChecks, WarnsWhenNothingWouldStayAfterTheRun) {
  TempFolder t;
  writeFile(t / "in/a.txt", "a");
  const std::string warning =
      "warning: the package has neither --folder nor --run: the stub extracts its files into a temporary folder "
      "and deletes them at the end of the run\n";
  struct Case {
    std::vector<std::string> options;
    bool warns;
  } cases[] = {
      {{}, true},
      {{"--folder", "%1\\Tool"}, false},
      {{"--run", "a.txt"}, false},
      {{"--mark-run", "a.txt"}, true},  // the stub does not act on the mark
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-o", (t / "out.exe").string(), (t / "in").string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    std::ostringstream report, warnings;
    // The whole warning text is compared, so a row that should be silent fails on any other
    // warning too.
    runBuild(args, fakeStub(), report, warnings);
    EXPECT_EQ(warnings.str(), c.warns ? warning : "") << (c.options.empty() ? "" : c.options[0]);
  }
}

// A package of the fake stub with one cabinet of `names` and the settings given.
std::string packageOf(const TempFolder& t, const std::vector<std::string>& names,
                      std::vector<SettingsEntry> settings = {}) {
  // The names go into the cabinet as the bytes given, past the checks and the conversion of build.
  // That is how the tests get packages with names that build would refuse, such as one with a line
  // break.
  std::vector<CabEntry> entries;
  for (const std::string& name : names) {
    CabEntry e;
    e.storedName = name;
    // One byte of content is enough; the extract test reads this "x" back to see that a file was
    // written.
    e.data = {'x'};
    entries.push_back(e);
  }
  SettingsDescription description;
  description.entries = settings;
  // Each package has the same file name, so a test is done with one before it asks for the next in
  // the same folder.
  return handMadePackage(t, "names.exe", {writeCabinet(entries)}, description);
}

// The number is stored as its decimal digits, the same form in which build writes the record.
SettingsEntry codePageRecord(const std::string& number) { return {TagCodePage, 0, Bytes(number.begin(), number.end())}; }

TEST(BuilderNames, ListShowsNamesInTheirCodePageAndEscaped) {
  TempFolder t;
  struct Case {
    std::vector<SettingsEntry> settings;
    std::string stored, shown;
  } cases[] = {
      {{}, "esc\x1b[31m.txt", "esc\\x1b[31m.txt"},
      {{}, "new\nline", "new\\x0aline"},
      {{}, cafe1252, cafe},  // a package without the record is read in 1252
      {{codePageRecord("1252")}, cafe1252, cafe},
      {{codePageRecord("932")}, nihon932, nihon},
      {{codePageRecord("932")}, "x\x81", "x\\x81"},
      {{codePageRecord("1253")}, "\xe1", "\xce\xb1"},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    runList({packageOf(t, {c.stored}, c.settings)}, out);
    std::string listing = out.str();
    // The name is the last column, and the line end in the pattern makes sure that nothing follows
    // it. For "new\nline" this shows that the name stays on one line.
    EXPECT_NE(listing.find("  mszip   " + c.shown + "\n"), std::string::npos) << listing;
    EXPECT_EQ(listing.find('\x1b'), std::string::npos);
  }
  std::ostringstream out;
  // A code page that cannot be used is an error; the listing does not fall back on 1252.
  EXPECT_THROW(runList({packageOf(t, {"a"}, {codePageRecord("437")})}, out), CommandError);
}

TEST(BuilderNames, TestAndExtractReadNamesInTheirCodePage) {
  TempFolder t;
  std::string package = packageOf(t, {nihon932, cafe1252}, {codePageRecord("932")});
  std::ostringstream out;
  // In code page 932 the byte e9 begins a two-byte character, and the dot behind it cannot be its
  // second byte.
  EXPECT_THROW(runTest({package}, out), CommandError) << "caf\\xe9 is no text of code page 932";
  package = packageOf(t, {nihon932, "sub\\\x83\x5c.txt"}, {codePageRecord("932")});  // 0x5C as a trail byte
  runTest({package}, out);
  fs::path dest = t / "dest";
  runExtract({"--keep-folders", package, dest.string()}, out);
  // On disk the name is UTF-8 again, whatever code page the package uses.
  EXPECT_EQ(readFile(dest / nihon), "x");
  // The stored bytes 83 5c are one character. Splitting at each 5c byte would cut it in two and
  // make a wrong folder, so names have to be converted before they are split.
  EXPECT_EQ(readFile(dest / "sub/\xe3\x82\xbd.txt"), "x") << "the trail byte is no separator";

  package = packageOf(t, {"x\x81"}, {codePageRecord("932")});
  try {
    runExtract({package, (t / "dest2").string()}, out);
    FAIL();
  } catch (const CommandError& e) {
    // The stray byte appears escaped in the message, and the complete text is compared, with the
    // part and the reason.
    EXPECT_EQ(std::string(e.what()),
              damagedPackage(package, "part 1: the stored name x\\x81 is no text of code page 932: not extracted"));
  }
  // Dropping the bad byte would have left "x", so this shows that no file was written under a
  // shortened name.
  EXPECT_FALSE(fs::exists(t / "dest2/x"));
}

}  // namespace
