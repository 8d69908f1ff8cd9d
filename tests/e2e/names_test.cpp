// Packages extract as they were built: sfxpack build refuses what the stub would lose or mangle,
// and what it accepts comes out under Wine with every name and byte as it went in.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "builder/file_io.h"
#include "cabinet/writer/cab_writer.h"
#include "tests/e2e/e2e_support.h"

namespace fs = std::filesystem;

namespace {

// Puts the case's folder in place of each $D, so that the table can be written before the folders
// exist. The search starts again from the beginning after each replacement, so `folder` must not
// contain $D itself or the loop would not end.
std::string replaced(std::string text, const std::string& folder) {
  for (size_t at; (at = text.find("$D")) != std::string::npos;) text.replace(at, 2, folder);
  return text;
}

std::string cabinetOf(const std::string& storedName) {
  CabEntry entry;
  entry.storedName = storedName;
  entry.data = {'x'};
  CabBytes cab = writeCabinet({entry});
  return std::string(cab.begin(), cab.end());
}

// Every case gets its own folder with its own files, runs build once, and must end with the given
// exit code, exactly the given line, no package and no other new file.
TEST(BuildRefuses, EachBadInputWithItsOneLineErrorAndNoPackage) {
  const std::string renameOrExclude = "; rename it or leave it out with --exclude";
  struct Case {
    std::vector<std::pair<std::string, std::string>> files;  // below the case's folder $D
    // A case that gives its own -o does so because the place of the output is what it tests.
    std::vector<std::string> options;                         // after "build"; -o $D/out.exe unless given
    int exitCode;
    // Compared as a whole and not searched for, so any change to the wording of a message has to
    // be made here too.
    std::string error;  // the line after "sfxpack: "
    bool lockedFolder = false;  // $D/in/locked cannot be read
  };
  std::vector<Case> cases = {
      {{{"in/bell\x07.txt", ""}}, {"$D/in"}, 1, "$D/in/bell\\x07.txt: the name holds a control character" + renameOrExclude},
      {{{"in/dot.", ""}}, {"$D/in"}, 1, "$D/in/dot.: the name ends in a dot or blank, which Windows drops" + renameOrExclude},
      {{{"in/blank ", ""}}, {"$D/in"}, 1, "$D/in/blank : the name ends in a dot or blank, which Windows drops" + renameOrExclude},
      {{{"in/nul.txt", ""}}, {"$D/in"}, 1, "$D/in/nul.txt: the name is the device NUL on Windows, whatever its extension" + renameOrExclude},
      {{{"in/Com1.tar.gz", ""}}, {"$D/in"}, 1, "$D/in/Com1.tar.gz: the name is the device COM1 on Windows, whatever its extension" + renameOrExclude},
      {{{"in/bad:dir/f.txt", ""}}, {"$D/in"}, 1, "$D/in/bad:dir/f.txt: the folder \"bad:dir\" holds ':', which Windows keeps for paths" + renameOrExclude},
      {{{"in/latin\xe9.txt", ""}}, {"$D/in"}, 1, "$D/in/latin\\xe9.txt: the name is not valid UTF-8" + renameOrExclude},
      {{{"in/\xe6\x97\xa5\xe6\x9c\xac.txt", ""}}, {"$D/in"}, 1,
       "$D/in/\xe6\x97\xa5\xe6\x9c\xac.txt: the name holds '\xe6\x97\xa5', which code page 1252 does not have; choose the "
       "package's code page with --codepage (see sfxpack --help), rename it or leave it out with --exclude"},
      {{{"in/a/copyright", ""}, {"in/b/copyright", ""}}, {"--flat", "$D/in"}, 1,
       "$D/in/a/copyright and $D/in/b/copyright would both be extracted as copyright: keep the folders (leave out "
       "--flat) or leave one out with --exclude"},
      {{{"one/copyright", ""}, {"two/copyright", ""}}, {"$D/one", "$D/two"}, 1,
       "$D/one/copyright and $D/two/copyright would both be extracted as copyright: rename one or leave one out with --exclude"},
      {{{"in/README", ""}, {"in/Readme", ""}}, {"$D/in"}, 1,
       "$D/in/README and $D/in/Readme would both be extracted as README: rename one or leave one out with --exclude"},
      {{{"in/\xc3\x89t\xc3\xa9", ""}, {"in/\xc3\xa9t\xc3\xa9", ""}}, {"$D/in"}, 1,
       "$D/in/\xc3\x89t\xc3\xa9 and $D/in/\xc3\xa9t\xc3\xa9 would both be extracted as \xc3\x89t\xc3\xa9: rename one or "
       "leave one out with --exclude"},
      {{{"in/x", ""}, {"in/X/y", ""}}, {"$D/in"}, 1,
       "$D/in/x and the folder of $D/in/X/y would be one path on Windows: rename one or leave one out with --exclude"},
      {{{"in/" + std::string(170, 'n'), ""}}, {"--folder", "C:\\" + std::string(100, 'f'), "$D/in"}, 1,
       "$D/in/" + std::string(170, 'n') + ": in the default folder the path has 274 characters, more than the 259 "
       "Windows allows; shorten the folder or the name"},
      {{{"in/" + std::string(200, 'd') + "/" + std::string(60, 'f'), ""}}, {"$D/in"}, 1,
       "$D/in/" + std::string(200, 'd') + "/" + std::string(60, 'f') +
           ": the stored name has 261 bytes, more than the 256 a package holds; shorten it"},
      {{{"in/a.txt", ""}}, {"--title", "\xe6\x97\xa5\xe6\x9c\xac", "$D/in"}, 1,
       "the title holds '\xe6\x97\xa5', which code page 1252 does not have; choose the package's code page with "
       "--codepage (see sfxpack --help) or change the text"},
      {{{"in/a.txt", ""}}, {"--mark-run", "setup.exe", "$D/in"}, 1, "--mark-run names no stored file: setup.exe"},
      {{{"in/one.txt", "mine"}}, {"-o", "$D/in/one.txt", "$D/in/one.txt"}, 1,
       "the output $D/in/one.txt is the input $D/in/one.txt: write the package elsewhere"},
      {{{"dist/a.txt", "a"}}, {"-o", "$D/dist/setup.exe", "$D/dist"}, 1,
       "the output $D/dist/setup.exe lies inside the input folder $D/dist, where the next build would pack it: write "
       "the package elsewhere"},
      {{}, {"$D/missing"}, 1, "cannot find $D/missing"},
      {{{"in/ok.txt", ""}, {"in/locked/f.txt", ""}}, {"$D/in"}, 1,
       "cannot read the folder $D/in/locked: Permission denied; make it readable or leave it out with --exclude", true},
      {{{"in/a.txt", ""}}, {"$D/in", "--part", "$D/missing.cab"}, 1, "cannot read $D/missing.cab: No such file or directory"},
      {{{"in/a.txt", ""}, {"parts/a.cab", ""}}, {"$D/in", "--part", "$D/parts"}, 1, "cannot read $D/parts: Is a directory"},
      {{{"raw.txt", "no cabinet"}}, {"--part", "$D/raw.txt"}, 1,
       "--part $D/raw.txt is no part sfxpack test would pass: part 1: not a cabinet"},
      {{{"evil.cab", cabinetOf("..\\evil.txt")}}, {"--keep-folders", "--part", "$D/evil.cab"}, 1,
       "--part $D/evil.cab is no part sfxpack test would pass: part 1: the stored name ..\\evil.txt points outside "
       "the destination folder: not extracted"},
      {{{"in/a.txt", "a"}, {"stub.exe", "MZ not a pe file at all"}},
       {"--stub", "$D/stub.exe", "--part-size", "1M", "$D/in"}, 1,
       "$D/out.exe: the stub is not a bare PE image (its image ends at 0, the file at 23)"},
      {{}, {}, 2, "build needs files or folders to pack, or --part FILE"},
      {{{"in/a.txt", ""}}, {"--codepage", "437", "$D/in"}, 2,
       "--codepage takes a Windows ANSI code page: 874, 932, 936, 949, 950 or 1250 to 1258"},
      {{{"in/a.txt", ""}}, {"--flat", "--keep-folders", "$D/in"}, 2, "--keep-folders and --flat exclude each other"},
  };
  // Linux allows these eight characters in a file name, so the files can really be created here.
  // Each one becomes a case of its own, since the message names the character it found.
  for (char c : std::string("<>:\"\\|?*"))
    cases.push_back({{{std::string("in/a") + c + "b", ""}}, {"$D/in"}, 1,
                     std::string("$D/in/a") + c + "b: the name holds '" + c + "', which Windows keeps for paths" +
                         renameOrExclude});

  std::string root = scratchFolder("refused");
  for (size_t n = 0; n < cases.size(); ++n) {
    const Case& c = cases[n];
    // A numbered folder for each case lets the check at the end count every file in it without
    // meeting what another case left behind.
    std::string folder = root + "/" + std::to_string(n);
    // Many cases run the same lines below, so the trace with the expected error tells which of
    // them failed.
    SCOPED_TRACE(replaced(c.error, folder));
    // Some cases have no files at all, and the folder must still be there for them when readTree
    // lists it at the end.
    fs::create_directories(folder);
    for (const auto& [name, content] : c.files) writeTextFile(folder + "/" + name, content);
    // The lock comes after the files are written, because locked/f.txt could not be created in a
    // folder without permissions.
    if (c.lockedFolder) chmod((folder + "/in/locked").c_str(), 0);
    std::vector<std::string> arguments = {"build"};
    // The default output is added only when the case names none, so build never sees two.
    if (std::find(c.options.begin(), c.options.end(), "-o") == c.options.end())
      arguments.insert(arguments.end(), {"-o", folder + "/out.exe"});
    for (const std::string& option : c.options) arguments.push_back(replaced(option, folder));
    // The command line is put together by hand instead of by runPack, so that setpriv can be
    // placed in front of it. Each argument is quoted, as the names contain blanks, quotes, control
    // characters and wildcards that the shell would act on.
    std::string line = shellQuote(SFX_PACK);
    for (const std::string& a : arguments) line += " " + shellQuote(a);
    // Root reads every folder; without the capabilities to override permissions it reads as a user.
    if (c.lockedFolder && geteuid() == 0) line = "setpriv --bounding-set=-dac_override,-dac_read_search " + line;
    CommandResult result = runCommand(line);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.output, "sfxpack: " + replaced(c.error, folder) + "\n");
    EXPECT_FALSE(fs::exists(folder + "/out.exe"));
    // Covers the case that writes into its own input folder. The one whose output is its input has
    // no line here: its file must exist, and the comparison of contents below shows that it still
    // holds "mine".
    EXPECT_FALSE(fs::exists(folder + "/dist/setup.exe"));
    // The permissions have to be back before readTree, which could not look into the folder
    // otherwise.
    if (c.lockedFolder) chmod((folder + "/in/locked").c_str(), 0755);
    std::map<std::string, std::string> left = readTree(folder);
    for (const auto& [name, content] : c.files) EXPECT_EQ(left[name], content) << name << " is left as it was";
    EXPECT_EQ(left.size(), c.files.size()) << "and nothing else, not even a temporary file";
  }
}

// Runs build with the given options and answers its output, so a caller can check the report. A
// failed build is recorded but doesn't stop the test: EXPECT is used because ASSERT can't return
// from a function that has a result.
std::string buildPackage(const std::vector<std::string>& options) {
  std::vector<std::string> arguments = {"build"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  CommandResult built = runPack(arguments);
  EXPECT_EQ(built.exitCode, 0) << built.output;
  return built.output;
}

// Runs the package silently and answers what it extracted below `destination`.
std::map<std::string, std::string> extractedUnderWine(const std::string& package, const std::string& destination) {
  // The destination is not passed to the run: the package extracts into the folder it was built
  // with, so `destination` has to be the host path of that same --folder.
  RobotRun run = runUnderRobot(package, {"/S"});
  EXPECT_EQ(run.failure, "") << run.output;
  EXPECT_EQ(run.exitCode, 0) << run.output;
  // A silent run must not open a window, not even one that the robot could have answered.
  EXPECT_TRUE(run.windows.empty()) << run.output;
  return readTree(destination);
}

// A documentation tree as a system keeps one: every package's folder repeats the same names.
TEST(NamesUnderWine, RepeatedBaseNamesKeepTheirFoldersByDefault) {
  std::string folder = scratchFolder("doc-tree");
  std::map<std::string, std::string> source;
  // Gives 30 times 3 files, and one more for i = 0, 5, 10, 15, 20 and 25: 96 in all.
  for (int i = 0; i < 30; ++i) {
    std::string package = "pkg" + std::to_string(i) + "/";
    // The text names its folder and its length grows by 37 with each one, so files that share a
    // name never share their content. If one were written over another, or into the wrong folder,
    // the comparison would show it.
    for (const char* name : {"copyright", "changelog.Debian.gz", "README"})
      source[package + name] = std::string(name) + " of " + package + std::string(i * 37, '.');
    if (i % 5 == 0) source[package + "examples/index.html"] = "<p>" + package + "</p>";
  }
  for (const auto& [name, content] : source) writeTextFile(folder + "/doc/" + name, content);

  std::string out = folder + "/out";
  std::string package = folder + "/doc.exe";
  // Neither --flat nor --keep-folders is given, as the default is what this test is about.
  std::string report = buildPackage({"-o", package, "--folder", windowsPath(out), folder + "/doc"});
  EXPECT_NE(report.find(std::to_string(source.size()) + " files"), std::string::npos) << report;
  EXPECT_TRUE(extractedUnderWine(package, out) == source);

  CommandResult flat = runPack({"build", "-o", folder + "/flat.exe", "--flat", folder + "/doc"});
  EXPECT_EQ(flat.exitCode, 1);
  EXPECT_NE(flat.output.find(folder + "/doc/pkg0/copyright, " + folder + "/doc/pkg10/copyright and 28 more would all "
                             "be extracted as copyright: keep the folders (leave out --flat)"),
            std::string::npos)
      << flat.output;
  EXPECT_FALSE(fs::exists(folder + "/flat.exe"));
}

// The files of `source` written below `root`; answers the tree as readTree names it.
std::map<std::string, std::string> writeTree(const std::string& root, const std::vector<std::string>& names) {
  std::map<std::string, std::string> tree;
  for (const std::string& name : names) {
    // The content is made from the name, so two files that swapped their names would be noticed.
    writeTextFile(root + "/" + name, "content of " + name);
    tree[name] = "content of " + name;
  }
  return tree;
}

TEST(NamesUnderWine, NonAsciiNamesInCodePage1252) {
  std::string folder = scratchFolder("cp1252");
  // Two literals are split after a hex escape because the next letter is a hex digit itself: \x9f
  // followed by e, or \x9c followed by b, would be read as one longer escape. The euro sign is in
  // the set because code page 1252 has it and Latin-1 does not.
  auto source = writeTree(folder + "/src", {"caf\xc3\xa9.txt", "Gr\xc3\xb6\xc3\x9f" "e.txt",
                                            "\xc3\x9c" "bersicht/na\xc3\xafve \xe2\x82\xac.txt", "plain.txt"});
  std::string out = folder + "/out";
  std::string package = folder + "/package.exe";
  buildPackage({"-o", package, "--folder", windowsPath(out), folder + "/src"});
  EXPECT_TRUE(extractedUnderWine(package, out) == source);
  CommandResult listed = runPack({"list", package});
  for (const auto& [name, content] : source) {
    // list prints the stored form, with backslashes between folders, while readTree and the source
    // map use slashes.
    std::string stored = name;
    std::replace(stored.begin(), stored.end(), '/', '\\');
    // The two blanks in front and the newline behind tie the match to a whole name at the end of a
    // line; plain.txt inside a longer name would not do.
    EXPECT_NE(listed.output.find("  " + stored + "\n"), std::string::npos) << stored << "\n" << listed.output;
  }
  // The same package is also unpacked by sfxpack itself, which has to turn the names back into
  // UTF-8 and the backslashes into folders.
  CommandResult extracted = runPack({"extract", package, folder + "/linux"});
  EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
  EXPECT_TRUE(readTree(folder + "/linux") == source);
}

// Wine takes its ANSI code page from the locale, and needs that locale to exist to map names to
// the host's: the Japanese one is compiled into the scratch folder (localedef, from the locales
// package) and named by LOCPATH.
TEST(NamesUnderWine, JapaneseNamesWithCodePage932) {
  std::string folder = scratchFolder("cp932");
  // The last character of the third name, 表, also has a backslash as its second byte in 932. Code
  // that searched these names byte by byte would split them in the middle of a character, both in
  // a plain name and below a folder.
  std::vector<std::string> names = {"\xe6\x97\xa5\xe6\x9c\xac.txt",  // 日本.txt
                                    "\xe3\x82\xbd.txt",  // ソ: its second byte in 932 is a backslash
                                    "\xe3\x83\x95\xe3\x82\xa9\xe3\x83\xab\xe3\x83\x80/\xe8\xa1\xa8.txt"};  // フォルダ/表.txt
  auto source = writeTree(folder + "/src", names);
  std::string out = folder + "/out";
  std::string package = folder + "/package.exe";
  CommandResult refused = runPack({"build", "-o", package, folder + "/src"});
  EXPECT_EQ(refused.exitCode, 1) << "the default code page 1252 has no Japanese characters";
  // Writes to the path that the refused build was given.
  buildPackage({"-o", package, "--codepage", "932", "--folder", windowsPath(out), folder + "/src"});

  std::string locales = folder + "/locales";
  fs::create_directories(locales);
  CommandResult made = runCommand("localedef -i ja_JP -f UTF-8 " + shellQuote(locales + "/ja_JP.UTF-8"));
  ASSERT_EQ(made.exitCode, 0) << made.output;
  // These settings reach Wine through the environment that child processes inherit, so they are
  // made in the test's own process. The 1 replaces a value that is already there.
  setenv("LOCPATH", locales.c_str(), 1);
  setenv("LC_ALL", "ja_JP.UTF-8", 1);
  std::map<std::string, std::string> extracted = extractedUnderWine(package, out);
  // Taken away at once, so that the sfxpack calls below and later tests in this process don't run
  // in the Japanese locale. extractedUnderWine records failures without leaving the test, so a
  // failed run gets here too.
  unsetenv("LC_ALL");
  unsetenv("LOCPATH");
  EXPECT_TRUE(extracted == source);

  CommandResult listed = runPack({"list", package});
  // The name must be listed in UTF-8 although the locale is no longer Japanese: the code page has
  // to come from the package and not from the environment.
  EXPECT_NE(listed.output.find("  \xe6\x97\xa5\xe6\x9c\xac.txt\n"), std::string::npos) << listed.output;
  CommandResult tested = runPack({"test", package});
  EXPECT_EQ(tested.exitCode, 0) << tested.output;
}

TEST(NamesUnderWine, ListShowsAnEscapeSequenceEscaped) {
  std::string folder = scratchFolder("escape");
  // The name goes in through a finished cabinet, because build refuses an input file whose name
  // holds a control character.
  writeTextFile(folder + "/evil.cab", cabinetOf("red\x1b[31m.txt"));
  std::string package = folder + "/package.exe";
  buildPackage({"-o", package, "--part", folder + "/evil.cab"});
  CommandResult listed = runPack({"list", package});
  EXPECT_NE(listed.output.find("  red\\x1b[31m.txt\n"), std::string::npos) << listed.output;
  // Looks for the raw escape byte in the whole output, so it must not appear outside the file list
  // either.
  EXPECT_EQ(listed.output.find('\x1b'), std::string::npos);
}

// A tree gathered at test time from this system's documentation: thousands of real names,
// repeated base names among them, and real contents.
TEST(NamesUnderWine, ARealTreeComesOutByteForByte) {
  std::string folder = scratchFolder("real-tree");
  std::string src = folder + "/src";
  const size_t wanted = 2500;
  // 1 << 20 is 1048576 bytes; larger files are passed over to keep the package and the run small.
  const uintmax_t largest = 1 << 20;
  size_t copied = 0;
  std::set<std::string> lowerCaseNames;  // real trees hold names that differ in case only, which Windows cannot
  // With an error code the walk doesn't throw when it can't open or advance. It becomes the end
  // iterator instead, the loop stops, and the count below reports that too few files were found.
  std::error_code error;
  for (fs::recursive_directory_iterator walk("/usr/share/doc", error), end; walk != end && copied < wanted;
       walk.increment(error)) {
    // is_regular_file follows links, so links are ruled out first; the size is asked only of what
    // is a regular file.
    if (walk->is_symlink() || !walk->is_regular_file() || walk->file_size() > largest) continue;
    fs::path relative = fs::relative(walk->path(), "/usr/share/doc");
    std::string lower = relative.string();
    // tolower is defined only for values of an unsigned char, and the bytes of a UTF-8 name can be
    // negative as char, hence the cast.
    for (char& c : lower) c = (char)tolower((unsigned char)c);
    // insert answers false in `second` when the lower-case path is already there, so the first of
    // several such files is kept and the others are skipped.
    if (!lowerCaseNames.insert(lower).second) continue;
    fs::path target = src / relative;
    // copy_file doesn't create folders, so the parent has to exist before it.
    fs::create_directories(target.parent_path());
    fs::copy_file(walk->path(), target);
    ++copied;
  }
  // The loop ends at the wanted number or at the end of the tree, so any other count means that
  // the system had too little to offer.
  ASSERT_EQ(copied, wanted) << "/usr/share/doc holds too few files";
  // The expected tree is read back from the copy with the same function as the extracted one, so
  // both maps name their files in the same way.
  std::map<std::string, std::string> source = readTree(src);
  std::string out = folder + "/out";
  std::string package = folder + "/doc.exe";
  buildPackage({"-o", package, "--folder", windowsPath(out), src});
  std::map<std::string, std::string> extracted = extractedUnderWine(package, out);
  // The comparison below says only true or false; the two counts show first whether files are
  // missing or merely differ.
  EXPECT_EQ(extracted.size(), source.size());
  EXPECT_TRUE(extracted == source);
}

}  // namespace
