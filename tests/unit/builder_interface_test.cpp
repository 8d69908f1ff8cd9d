// sfxpack's command line and description file: the option forms, every key of the description file,
// what the command line overrides, the patterns of the files section, and the one-line errors.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "builder/build_options.h"
#include "builder/commands.h"
#include "builder/errors.h"
#include "builder/input_files.h"
#include "builder/package_file.h"
#include "builder/read_options.h"
#include "package/part_cipher.h"
#include "package/settings_block.h"
#include "tests/unit/builder_test_support.h"

namespace {

using namespace buildertest;

// Gives the first record with this tag, or null when there is none. The pointer leads into the
// entries of `o`, so it is good only while `o` lives and its entries stay as they are.
const SettingsEntry* record(const BuildOptions& o, uint8_t tag) {
  for (const SettingsEntry& e : o.settings.entries)
    if (e.tag == tag) return &e;
  return nullptr;
}

// "(none)" stands for a missing record, so that a failed comparison tells a record that was not
// made from one that holds an empty text.
std::string text(const BuildOptions& o, uint8_t tag) {
  const SettingsEntry* e = record(o, tag);
  return e ? std::string(e->data.begin(), e->data.end()) : "(none)";
}

// Without a record the flags read as 0. A check that a flag is clear therefore passes when there
// is no flags record at all; only a check that a flag is set proves the record exists.
uint8_t optionFlags(const BuildOptions& o) {
  const SettingsEntry* e = record(o, TagOptionFlags);
  return e ? e->value : 0;
}

// A folder with a description file and a few inputs.
class DescriptionTest : public ::testing::Test {
 protected:
  // The contents are chosen for the tests below: agree.txt has no line end, so its record must
  // equal "Agree?" exactly; pw.txt has a second line that must not get into the password;
  // .hidden.txt shows what a pattern leaves out and a whole folder takes in; src/sub gives a
  // stored name with a folder in it.
  void SetUp() override {
    writeFile(t / "in.txt", "input");
    writeFile(t / "agree.txt", "Agree?");
    writeFile(t / "pw.txt", "from file\nsecond line");
    writeFile(t / "src/a.txt", "a");
    writeFile(t / "src/b.txt", "b");
    writeFile(t / "src/c.dat", "c");
    writeFile(t / "src/.hidden.txt", "h");
    writeFile(t / "src/sub/d.txt", "d");
    writeFile(t / "tool.exe", "MZ");
  }

  // The description `text` written as pkg.ini and built with `args` after it.
  BuildOptions parse(const std::string& text, std::vector<std::string> args = {}) {
    // Each call writes pkg.ini anew, so a test can parse several descriptions in turn and none of
    // them sees lines of the one before.
    writeFile(ini(), text);
    // The description goes in front as the first operand, with the options and inputs of `args`
    // after it. A test that expects the command line to win thus has its options read behind the
    // file's name.
    args.insert(args.begin(), ini());
    return parseBuildOptions(args);
  }

  // The same string is passed to the parser and expected at the start of its messages and in
  // recordOrigins, so the path must be built in one way only.
  std::string ini() const { return (t / "pkg.ini").string(); }
  std::string at(const std::string& rest) const { return (t / rest).string(); }

  // gtest makes a new fixture object for each test, so each test gets a folder of its own.
  TempFolder t;
};

TEST(BuilderCommandLine, OptionForms) {
  // A short option takes the rest of its word as the value: "-ox.exe" gives x.exe, and "-o=x.exe"
  // gives "=x.exe" with the equals sign kept. In "-qox.exe" the q takes no value, so the o after
  // it is read as the next option. After "--" even "-d" and "--title" are inputs, and a lone "-"
  // is an input anywhere.
  struct Case {
    std::vector<std::string> args;
    std::string output;
    std::vector<std::string> inputs;
    bool quiet, verbose;
  } cases[] = {
      {{"--output=x.exe", "d"}, "x.exe", {"d"}, false, false},
      {{"-ox.exe", "d"}, "x.exe", {"d"}, false, false},
      {{"-o", "x.exe", "d"}, "x.exe", {"d"}, false, false},
      {{"-qox.exe", "d"}, "x.exe", {"d"}, true, false},
      {{"-v", "-o", "x.exe", "--", "-d", "--title"}, "x.exe", {"-d", "--title"}, false, true},
      {{"--quiet", "d", "-o", "x.exe", "-"}, "x.exe", {"d", "-"}, true, false},
      {{"-o=x.exe", "d"}, "=x.exe", {"d"}, false, false},
  };
  for (const Case& c : cases) {
    // The first argument labels the row in a failure; the loop goes on after a failed EXPECT, so
    // several rows can fail in one run.
    SCOPED_TRACE(c.args[0]);
    BuildOptions o = parseBuildOptions(c.args);
    EXPECT_EQ(o.outputPath, c.output);
    // Only the paths of the inputs are compared, in the order given; they are copied out because
    // InputSource holds more than the expected strings can describe.
    std::vector<std::string> inputs;
    for (const InputSource& input : o.inputs) inputs.push_back(input.path);
    EXPECT_EQ(inputs, c.inputs);
    EXPECT_EQ(o.quiet, c.quiet);
    EXPECT_EQ(o.verbose, c.verbose);
  }
  // Each message is looked for as a part of the error, so the text around it may change. The
  // version rows follow from X.Y being kept as X times 10 plus Y in one byte: 25.6 would be 256,
  // one more than a byte holds, and 1.10 has two digits after the dot. "--version" is refused and
  // is not taken as a short form of --package-version.
  struct Bad {
    std::vector<std::string> args;
    const char* message;
  } bad[] = {
      {{"-o", "x.exe", "--colour", "d"}, "unknown option --colour for build"},
      {{"-o", "x.exe", "-x", "d"}, "unknown option -x for build"},
      {{"-o", "x.exe", "--flat=yes", "d"}, "--flat takes no value"},
      {{"d", "-o"}, "-o, --output needs a value"},
      {{"-o", "x.exe", "-q", "-v", "d"}, "--quiet and --verbose exclude each other"},
      {{"-o", "x.exe", "--title", "A", "--title", "B", "d"}, "give --title once"},
      {{"-o", "x.exe", "--password", "a", "--password-env", "HOME", "d"}, "give the password once"},
      {{"-o", "x.exe", "--package-version", "1.10", "d"}, "one byte, X.Y with one digit after the dot"},
      {{"-o", "x.exe", "--package-version", "25.6", "d"}, "one byte"},
      {{"-o", "x.exe", "--package-version", "1", "d"}, "takes X.Y"},
      {{"-o", "x.exe", "--jobs", "1000", "d"}, "--jobs takes a number of threads from 0"},
      {{"-o", "x.exe", "--version", "1.0", "d"}, "unknown option --version"},
  };
  for (const Bad& b : bad) {
    // Only UsageError is caught. An exception of another type leaves the test and fails it, so the
    // table also fixes the type that bad arguments give.
    try {
      parseBuildOptions(b.args);
      ADD_FAILURE() << "accepted: " << b.message;
    } catch (const UsageError& e) {
      EXPECT_NE(std::string(e.what()).find(b.message), std::string::npos) << e.what();
    }
  }
}

TEST(BuilderCommandLine, NamesInAnyCaseAndWarningsForOptionsWithoutEffect) {
  BuildOptions o = parseBuildOptions({"-o", "x.exe", "--compress", "LZX:17", "--show", "Maximized", "d"});
  // The cabinet format keeps the method in the low byte and the LZX window in the byte above it:
  // 0x03 is LZX and 0x11 is 17, which together make 0x1103.
  EXPECT_EQ(o.method, 0x1103);
  EXPECT_EQ(record(o, TagShowMode)->value, 2);
  EXPECT_EQ(parseBuildOptions({"-o", "x.exe", "--compress", "MSZip", "d"}).method, cabMethodMszip);

  // An option without effect is a warning and not an error, so parsing must succeed in each row.
  // The whole list is compared: an empty one means silence, and the last row also fixes the order
  // of its two warnings.
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> warnings;
  } cases[] = {
      {{"--compress", "none", "--level", "9"}, {"--level has no effect with --compress none"}},
      {{"--compress", "none"}, {}},
      {{"--compress", "lzx", "--level", "9"}, {}},
      {{"--run-args", "-x"}, {"--run-args has no effect without --run"}},
      {{"--run", "a.exe", "--run-args", "-x", "--show", "normal"}, {}},
      {{"--no-info-page", "--package-version", "1.0", "--info", "3=A"},
       {"--package-version has no effect with --no-info-page", "--info has no effect with --no-info-page"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    // The output and an input are needed by each command line and are added behind the row's
    // options, which keeps args[0] the option that names the row in a failure.
    args.insert(args.end(), {"-o", "x.exe", "d"});
    EXPECT_EQ(parseBuildOptions(args).warnings, c.warnings) << args[0];
  }
}

TEST(BuilderCommandLine, ReadCommands) {
  ReadOptions list = parseReadOptions("list", {"--json", "--password=pw", "p.exe"});
  EXPECT_TRUE(list.json);
  EXPECT_EQ(list.password, "pw");
  ReadOptions embedded = parseReadOptions("extract", {"--embedded=out", "--overwrite", "p.exe"});
  // With --embedded the folder comes as the option's value, so the package is the only operand.
  // Without it, extract needs a second operand for the destination, as the refused rows below
  // show.
  EXPECT_EQ(embedded.embeddedFolder, "out");
  EXPECT_EQ(embedded.operands, std::vector<std::string>{"p.exe"});
  ReadOptions extract = parseReadOptions("extract", {"-q", "--flat", "p.exe", "--", "-dir"});
  EXPECT_EQ(extract.keepFolders, 0);
  // "--" lets a destination begin with a dash; before it, "-dir" would be read as options.
  EXPECT_EQ(extract.operands, (std::vector<std::string>{"p.exe", "-dir"}));
  // The first word of a row is the command and the others are its arguments. The rows cover
  // options that belong to another command, one operand too many or too few, the pair -q and -v,
  // and a value given to a switch. Each row is a list inside a list, which is why the loop reads
  // b[0].
  const std::vector<std::vector<std::string>> bad[] = {
      {{"list", "--overwrite", "p.exe"}}, {{"info", "--password", "x", "p.exe"}}, {{"test", "a.exe", "b.exe"}},
      {{"extract", "p.exe"}},            {{"extract", "--embedded", "d", "p.exe", "dir"}},
      {{"test", "-q", "-v", "p.exe"}},   {{"info", "--json=yes", "p.exe"}},
  };
  for (const auto& b : bad) {
    std::vector<std::string> args(b[0].begin() + 1, b[0].end());
    EXPECT_THROW(parseReadOptions(b[0][0], args), UsageError) << b[0][0] << " " << b[0][1];
  }
}

// Each row puts one key, or one key repeated, into a small description and looks only at the
// option it should set. Paths such as output, part and stub are expected below the description's
// folder, while mark-run and exclude keep their text, because they speak of names and not of
// places on disk.
TEST_F(DescriptionTest, EveryKeySetsWhatItsOptionSets) {
  // The variable must be set before the password-env row is parsed, and it holds for the whole
  // process, hence a name that no other test uses here.
  setenv("SFX_DESCRIPTION_PASSWORD", "from env", 1);
  struct Case {
    std::string lines;  // of [settings], or a whole section
    // Checks that need the temporary folder capture it by reference through at(); they run inside
    // this test, while the fixture still exists.
    std::function<void(const BuildOptions&)> check;
  } cases[] = {
      {"output = out/x.exe", [&](const BuildOptions& o) { EXPECT_EQ(o.outputPath, at("out/x.exe")); }},
      {"compress = LZX:17", [](const BuildOptions& o) { EXPECT_EQ(o.method, 0x1103); }},
      {"level = 3", [](const BuildOptions& o) { EXPECT_EQ(o.level, 3); }},
      {"part-size = 64K", [](const BuildOptions& o) { EXPECT_EQ(o.partSize, 65536u); }},
      {"jobs = 4", [](const BuildOptions& o) { EXPECT_EQ(o.jobs, 4u); }},
      {"mark-run = in.txt\nmark-run = b.txt",
       [](const BuildOptions& o) { EXPECT_EQ(o.markRun, (std::vector<std::string>{"in.txt", "b.txt"})); }},
      {"part = p.cab", [&](const BuildOptions& o) { EXPECT_EQ(o.partFiles, std::vector<std::string>{at("p.cab")}); }},
      {"title = \"  Blanks kept  \"", [](const BuildOptions& o) { EXPECT_EQ(text(o, TagTitle), "  Blanks kept  "); }},
      {"question = Install?", [](const BuildOptions& o) { EXPECT_EQ(text(o, TagStartQuestion), "Install?"); }},
      {"agreement = agree.txt", [](const BuildOptions& o) { EXPECT_EQ(text(o, TagAgreementText), "Agree?"); }},
      {"info = 5=Maker = Co\ninfo = 17=Note",
       [](const BuildOptions& o) {
         // The line is "info = 5=Maker = Co". The first equals sign ends the key, the second ends
         // the field number, and the third belongs to the text.
         EXPECT_EQ(text(o, TagInfoField5), "Maker = Co");
         EXPECT_EQ(text(o, TagInfoField17), "Note");
       }},
      {"run = bin\\tool.exe", [](const BuildOptions& o) { EXPECT_EQ(text(o, TagRunFile), "bin\\tool.exe"); }},
      {"run-args = -x \"y\"", [](const BuildOptions& o) { EXPECT_EQ(text(o, TagRunParameters), "-x \"y\""); }},
      {"folder = %1\\My App", [](const BuildOptions& o) { EXPECT_EQ(text(o, TagDefaultFolder), "%1\\My App"); }},
      {"keep-folders = yes", [](const BuildOptions& o) { EXPECT_EQ(o.folders, FolderMode::keep); }},
      {"keep-folders = no", [](const BuildOptions& o) { EXPECT_EQ(o.folders, FolderMode::automatic); }},
      {"flat = TRUE", [](const BuildOptions& o) { EXPECT_EQ(o.folders, FolderMode::flat); }},
      {"exclude = *.pyc\nexclude = cache",
       [](const BuildOptions& o) { EXPECT_EQ(o.excludes, (std::vector<std::string>{"*.pyc", "cache"})); }},
      {"codepage = 932", [](const BuildOptions& o) { EXPECT_EQ(o.codePage, 932u); }},
      {"password-file = pw.txt", [](const BuildOptions& o) { EXPECT_EQ(o.password, "from file"); }},
      {"password-env = SFX_DESCRIPTION_PASSWORD",
       [](const BuildOptions& o) {
         // A password also leaves a check value record, made of eight upper-case hex digits; nine
         // bytes hold them and the closing zero. A check-value given directly keeps the letters as
         // typed, as the row after this one shows with 1234abcd.
         EXPECT_EQ(o.password, "from env");
         char value[9];
         snprintf(value, sizeof value, "%08X", passwordCheckValue("from env"));
         EXPECT_EQ(text(o, TagCheckValue), value);
       }},
      {"check-value = 1234abcd", [](const BuildOptions& o) { EXPECT_EQ(text(o, TagCheckValue), "1234abcd"); }},
      {"show = Minimized", [](const BuildOptions& o) { EXPECT_EQ(record(o, TagShowMode)->value, 1); }},
      {"no-info-page = on", [](const BuildOptions& o) { EXPECT_TRUE(optionFlags(o) & optionNoInfoPage); }},
      {"exit-pause = yes", [](const BuildOptions& o) { EXPECT_FALSE(optionFlags(o) & optionPauseOnlyForWorkFolderRun); }},
      {"exit-pause = no", [](const BuildOptions& o) { EXPECT_TRUE(optionFlags(o) & optionPauseOnlyForWorkFolderRun); }},
      {"package-version = 2.5", [](const BuildOptions& o) { EXPECT_EQ(record(o, TagVersion)->value, 25); }},
      {"no-closing-fragment = 1", [](const BuildOptions& o) { EXPECT_NE(record(o, TagNoClosingFragment), nullptr); }},
      {"sign-command = sign {in} {out}", [](const BuildOptions& o) { EXPECT_EQ(o.signCommand, "sign {in} {out}"); }},
      {"utc = yes", [](const BuildOptions& o) { EXPECT_TRUE(o.utcTimes); }},
      {"elevate = yes", [](const BuildOptions& o) { EXPECT_TRUE(o.elevate); }},
      {"stub = stubs/s.exe", [&](const BuildOptions& o) { EXPECT_EQ(o.stubPath, at("stubs/s.exe")); }},
      {"[embedded]\nstrings = " SFX_SOURCE_DIR "/examples/strings/german.ini\ninfo-text = agree.txt",
       [](const BuildOptions& o) {
         // Only the presence of the two records is checked here, not what was made of the files
         // they name.
         EXPECT_NE(record(o, TagStringsFile), nullptr);
         EXPECT_NE(record(o, TagInfoText), nullptr);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    // A key may stand only once unless it is a list, so the row that tests output itself must not
    // get a second output line from here.
    std::string output = c.lines.rfind("output", 0) == 0 ? "" : "output = x.exe\n";
    // The row's lines follow the output line and are thus in [settings], unless they open a
    // section of their own as the [embedded] row does. The comment lines, one of them indented,
    // must be skipped in each row.
    c.check(parse("; a comment\n[settings]\n  # another\n" + output + c.lines + "\n[files]\nin.txt =\n"));
  }
}

TEST_F(DescriptionTest, TheCommandLineOverridesTheFile) {
  std::string description =
      "[settings]\noutput = x.exe\ntitle = From the file\nlevel = 3\nexclude = *.a\ninfo = 3=File\n"
      "info = 5=Kept\nkeep-folders = yes\npassword-file = pw.txt\n[files]\nin.txt =\n";
  BuildOptions o = parse(description, {"--title", "From the line", "--level=7", "--exclude", "*.b", "--info", "3=Line",
                                       "--flat", "--password", "typed", "-o", "other.exe", "src/a.txt"});
  EXPECT_EQ(text(o, TagTitle), "From the line");
  EXPECT_EQ(o.recordOrigins.count(TagTitle), 0u);
  EXPECT_EQ(o.level, 7);
  // Excludes add up, the file's first, while a single value such as level is replaced. Info fields
  // are replaced one by one: field 3 changes and field 5 stays.
  EXPECT_EQ(o.excludes, (std::vector<std::string>{"*.a", "*.b"}));
  EXPECT_EQ(text(o, TagInfoField3), "Line");
  EXPECT_EQ(text(o, TagInfoField5), "Kept");
  EXPECT_EQ(o.folders, FolderMode::flat);
  // The password typed takes the place of the file's password-file. The error "give the password
  // once" is for two passwords on the same command line.
  EXPECT_EQ(o.password, "typed");
  EXPECT_EQ(o.outputPath, "other.exe");  // relative to where sfxpack runs, not to the file
  ASSERT_EQ(o.inputs.size(), 2u);        // the file's inputs, then the command line's
  EXPECT_EQ(o.inputs[0].path, at("in.txt"));
  EXPECT_EQ(o.inputs[1].path, "src/a.txt");

  BuildOptions checked = parse(description, {"--check-value", "ABCD"});
  // A check value on the command line drops the file's password as well, since the two are
  // alternatives; given together on one command line, they are refused.
  EXPECT_EQ(checked.password, "");
  EXPECT_EQ(text(checked, TagCheckValue), "ABCD");
  EXPECT_THROW(parse(description, {"--check-value", "ABCD", "--password", "x"}), UsageError);

  // Saved by a Windows editor: a byte-order mark and CR LF line ends.
  BuildOptions windows = parse("\xEF\xBB\xBF[settings]\r\noutput = x.exe\r\ntitle = T\r\n[files]\r\nin.txt =\r\n");
  EXPECT_EQ(text(windows, TagTitle), "T");
  // A carriage return left at the end of the value would show up in this path, and a byte-order
  // mark left in front would keep [settings] from being recognised.
  EXPECT_EQ(windows.outputPath, at("x.exe"));
  EXPECT_EQ(windows.inputs[0].path, at("in.txt"));

  BuildOptions file = parse(description);
  EXPECT_EQ(text(file, TagTitle), "From the file");
  EXPECT_EQ(file.recordOrigins.at(TagTitle), ini() + " line 3");
  EXPECT_EQ(file.outputPath, at("x.exe"));
}

TEST_F(DescriptionTest, FilesSectionPatternsTargetsAndRunAfterMark) {
  struct Case {
    std::string lines;
    std::vector<std::string> stored;
    // The mark is kept under the stored name, not the source: tool.exe stored as bin\setup.exe is
    // marked as bin\setup.exe.
    std::vector<std::string> marked;
  } cases[] = {
      {"src/*.txt =", {"a.txt", "b.txt"}, {}},  // a pattern leaves out names with a leading dot
      {"src/.h*.txt =", {".hidden.txt"}, {}},
      {"src/*.txt = docs\\", {"docs\\a.txt", "docs\\b.txt"}, {}},
      {"src =", {".hidden.txt", "a.txt", "b.txt", "c.dat", "sub\\d.txt"}, {}},
      {"src/* = pkg/", {"pkg\\a.txt", "pkg\\b.txt", "pkg\\c.dat", "pkg\\sub\\d.txt"}, {}},
      {"src/s?b/*.txt =\nsrc/[ab].txt = x\\y\\", {"d.txt", "x\\y\\a.txt", "x\\y\\b.txt"}, {}},
      {"tool.exe = bin\\setup.exe | run-after", {"bin\\setup.exe"}, {"bin\\setup.exe"}},
      {"src/c.* =   |   run-after", {"c.dat"}, {"c.dat"}},
      {"src/sub = more\\ | run-after\n", {}, {}},  // refused below
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    std::string description = "[settings]\noutput = x.exe\n[files]\n" + c.lines + "\n";
    // run-after needs a line that stands for one file. The pattern src/c.* passes because it finds
    // just c.dat, but src/sub is a folder and is refused although it holds one file.
    if (c.stored.empty()) {
      EXPECT_THROW(parse(description), UsageError);
      continue;
    }
    BuildOptions o = parse(description);
    // The names are sorted before the comparison, so the rows do not fix the order in which the
    // lines of the section are read.
    EXPECT_EQ(sortedStoredNames(o), c.stored);
    EXPECT_EQ(o.markRun, c.marked);
  }
}

TEST_F(DescriptionTest, BadLinesGiveOneLineNamingTheFileLineAndKey) {
  struct Case {
    std::string description;
    // Where a key goes through the parser of its option, the message names the key in brackets and
    // then the option. Errors of the file itself, such as an unknown key, have only the line.
    std::string message;  // after "pkg.ini line N"
  } cases[] = {
      {"[settings]\noutput = x.exe\nlevel = 10\n", " line 3 (level): --level takes a number from 1 to 9"},
      {"[settings]\noutput = x.exe\ncompress = zip\n", " line 3 (compress): --compress takes none"},
      {"[settings]\n\npackage-version = 1.10\n", " line 3 (package-version): --package-version 1.10: the package "
                                                 "keeps its version in one byte"},
      {"[settings]\ncodepage = 1200\n", " line 2 (codepage): --codepage takes a Windows ANSI code page"},
      {"[settings]\nkeep-folders = maybe\n", " line 2 (keep-folders): keep-folders takes yes or no"},
      {"[settings]\ncolour = red\n", " line 2: unknown key colour"},
      {"[settings]\npassword = secret\n", " line 2: a password is not kept in the clear"},
      {"[settings]\nquiet = yes\n", " line 2: --quiet is given on the command line only"},
      {"[settings]\ntitle = A\ntitle = B\n", " line 3: title is given twice, first on line 2"},
      {"[settings]\nstrings = s.ini\n", " line 2: strings belongs in [embedded]"},
      {"[embedded]\ntitle = A\n", " line 2: title belongs in [settings]"},
      {"[setting]\n", " line 1: unknown section [setting]"},
      {"title = A\n", " line 1: the key title comes before any section"},
      {"[settings]\njust words\n", " line 2: expected KEY = VALUE"},
      {"[settings]\ntitle = caf\xE9\n", " line 2: the line is not UTF-8"},
      {"[files]\nnothing*.txt =\n", " line 2: nothing*.txt matches no file or folder"},
      {"[files]\nmissing.txt =\n", " line 2: cannot find missing.txt"},
      {"[files]\nsrc/*.txt = one.txt\n", " line 2: the stored name one.txt takes one file"},
      {"[files]\nsrc = | run-after\n", " line 2: run-after marks one file"},
      {"[files]\nin.txt = | start\n", " line 2: after | comes run-after, not start"},
      {"[files]\n= x\n", " line 2: a file line needs a SOURCE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    try {
      // The output and one input come from the command line, so that a description without them
      // fails for its bad line and not for what it lacks.
      parse(c.description, {"-o", "x.exe", "in.txt"});
      ADD_FAILURE() << "accepted";
    } catch (const UsageError& e) {
      std::string what = e.what();
      // rfind from position 0 finds the message only at the very start, so file, line and key must
      // come first; more text may follow.
      EXPECT_EQ(what.rfind(ini() + c.message, 0), 0u) << what;
      EXPECT_EQ(what.find('\n'), std::string::npos) << what;
    }
  }
}

// The title is converted into the package's code page; a character the code page lacks is an error
// that names the key and the line.
TEST_F(DescriptionTest, TextsInTheCodePage) {
  const std::string title = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";  // 日本語 in UTF-8
  std::string package = at("nihongo.exe");
  // The output path is relative to the description's folder, so the package appears where at()
  // says.
  writeFile(ini(), "[settings]\noutput = nihongo.exe\ncodepage = 932\ntitle = " + title + "\n[files]\nin.txt =\n");
  std::ostringstream out, warnings;
  runBuild({ini(), "--folder", "C:\\x"}, fakeStub(), out, warnings);
  // The title is read back out of the finished package, which shows what was stored and not just
  // what the options held.
  PackageView view = readPackageView(readWholeFile(package));
  auto found = std::find_if(view.settings.entries.begin(), view.settings.entries.end(),
                            [](const SettingsEntry& e) { return e.tag == TagTitle; });
  // An ASSERT, because the next line reads through the iterator, which would point past the
  // entries if the title were missing.
  ASSERT_NE(found, view.settings.entries.end());
  EXPECT_EQ(std::string(found->data.begin(), found->data.end()), "\x93\xFA\x96\x7B\x8C\xEA");  // Shift-JIS

  writeFile(ini(), "[settings]\noutput = latin.exe\n\ntitle = " + title + "\n[files]\nin.txt =\n");
  try {
    runBuild({ini(), "--folder", "C:\\x"}, fakeStub(), out, warnings);
    ADD_FAILURE() << "built";
  } catch (const CommandError& e) {
    std::string what = e.what();
    // Parsing accepts this title, and only the conversion during the build refuses it, hence a
    // CommandError. The message stops at the first character that does not convert.
    EXPECT_EQ(what.rfind(ini() + " line 4: the title holds '\xE6\x97\xA5', which code page 1252 does not have", 0), 0u)
        << what;
  }
  // A refused build must not leave a package behind, not even a partial one.
  EXPECT_FALSE(fs::exists(t / "latin.exe"));
}

}  // namespace
