// sfxpack as scripts call it: its exit codes, its help and version, the JSON of list and info, and
// a package built from a description file.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "builder/build_options.h"
#include "builder/errors.h"
#include "builder/file_io.h"
#include "builder/package_file.h"
#include "builder/read_options.h"
#include "tests/e2e/e2e_support.h"

namespace {

using Json = nlohmann::json;

// A package of two files in a folder, one of them read-only and marked to run afterwards, protected
// by `password` when one is given.
std::string packageIn(const std::string& folder, const std::string& password = "") {
  // The contents are 8 and 3000 bytes, which is where the 3008 in the JSON test's total_bytes
  // comes from; change one and the other has to follow.
  writeTextFile(folder + "/src/readme.txt", "read me\n");
  writeTextFile(folder + "/src/bin/tool.exe", std::string(3000, 'x'));
  // The missing write permission becomes the read-only attribute, and touch sets 2024-01-02
  // 03:04:06, the time the JSON test expects back. A cabinet keeps times in steps of two seconds,
  // so the seconds here have to be even to come back unchanged.
  runCommand("chmod a-w " + shellQuote(folder + "/src/bin/tool.exe") + " && touch -t 202401020304.06 " +
             shellQuote(folder + "/src/bin/tool.exe"));
  // The JSON test reads these options back: --mark-run gives the file its run-after attribute,
  // --run the run_after entry, --info the third information field, and the three wizard pages come
  // from --info, --agreement and --folder.
  std::vector<std::string> options = {"--folder", "C:\\Tool", "--run", "bin\\tool.exe", "--mark-run", "bin\\tool.exe",
                                      "--info", "3=Tool", "--agreement", folder + "/src/readme.txt"};
  // The password is added before the source folder, so the folder stays the last argument with or
  // without it.
  if (!password.empty()) options.insert(options.end(), {"--password", password});
  options.push_back(folder + "/src");
  return buildPackageIn(folder, options);
}

// Builds one plain and one protected package, derives a flipped and a truncated one from the plain
// one, and then runs a table of commands against them. Each row gives the exit code and, for a
// failure, what its single line of output must contain.
TEST(PackExitCodes, TellSuccessFailureUsageDamageAndPassword) {
  std::string folder = scratchFolder("exit-codes");
  std::string package = packageIn(folder);
  // packageIn leaves a tool.exe without write permission in its source folder, so the second
  // package is built in a folder of its own instead of writing over the first one's files.
  std::string protectedPackage = packageIn(scratchFolder("exit-codes-protected"), "open sesame");

  // One flipped byte inside the data of the part, the package's integrity record made to match:
  // the cabinet reader's block checksum finds it.
  Bytes file = readWholeFile(package);
  PackageView view = readPackageView(file);
  // The part is copied out by the offset and size in the view, so the flip changes the copy only
  // and `file` stays as it was built.
  Bytes part(file.begin() + view.parts[0].offset, file.begin() + view.parts[0].offset + view.parts[0].size);
  // An XOR with 0x20 changes the byte whatever its value is, for example 0x41 to 0x61, so the
  // block can't match its checksum by chance of the content.
  part[part.size() - 10] ^= 0x20;
  writeWholeFile(folder + "/flipped.cab", part);
  std::string flipped = folder + "/flipped.exe";
  // flipped.exe starts as an undamaged copy, and replaceParts then puts the changed cabinet into
  // it.
  writeWholeFile(flipped, file);
  replaceParts(flipped, {folder + "/flipped.cab"});
  std::string truncated = folder + "/truncated.exe";
  // Cut from the untouched bytes, so the missing last 100 bytes are the only damage in this
  // package.
  writeWholeFile(truncated, Bytes(file.begin(), file.end() - 100));

  // Every failure is one line that names the file concerned and says what to do.
  const std::string damaged = "get an undamaged copy of the package or build it again";
  const std::string wrongPassword = "give the one the package was built with";
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
    // An empty string stands for nothing to check: find("") answers 0 and never npos, so such a
    // row passes the test for it. The usage errors leave it empty because they concern no file.
    std::string file;  // the line names it
    std::string says;  // and says this
  } cases[] = {
      {{"test", package}, exitSuccess, "", ""},
      {{"test", "--password", "open sesame", protectedPackage}, exitSuccess, "", ""},
      {{"test", flipped}, exitDamagedPackage, flipped, "part 1: damaged data block (reader error 7); " + damaged},
      {{"extract", flipped, folder + "/out-flipped"}, exitDamagedPackage, flipped, damaged},
      {{"test", truncated}, exitDamagedPackage, truncated, damaged},
      {{"list", truncated}, exitDamagedPackage, truncated, damaged},
      {{"info", truncated}, exitDamagedPackage, truncated, damaged},
      {{"extract", "--embedded", folder + "/out-embedded", truncated}, exitDamagedPackage, truncated, damaged},
      {{"test", "--password", "wrong", protectedPackage}, exitWrongPassword, protectedPackage, wrongPassword},
      {{"list", "--password", "wrong", protectedPackage}, exitWrongPassword, protectedPackage, wrongPassword},
      {{"test", protectedPackage}, exitWrongPassword, protectedPackage, "give its password with --password"},
      {{"extract", "--password=wrong", protectedPackage, folder + "/out-wrong"}, exitWrongPassword, protectedPackage,
       wrongPassword},
      {{"test", folder + "/missing.exe"}, exitFailure, folder + "/missing.exe", "No such file"},
      // a password for a package without one
      {{"test", "--password", "x", package}, exitFailure, package, "leave out --password"},
      {{"test", "--colour", package}, exitUsage, "", "--colour"},
      {{"test"}, exitUsage, "", ""},
      {{"frobnicate"}, exitUsage, "", "frobnicate"},
  };
  for (const Case& c : cases) {
    CommandResult result = runPack(c.arguments);
    // The row { {"test"} } has a single argument, so the second one is only read when it exists.
    std::string shown = c.arguments[0] + " " + (c.arguments.size() > 1 ? c.arguments[1] : "") + ": " + result.output;
    EXPECT_EQ(result.exitCode, c.exitCode) << shown;
    // Output is checked for failures only; a successful test may print its summary in any number
    // of lines.
    if (c.exitCode == exitSuccess) continue;
    // Exactly one newline means one complete line: a usage text or a second message after the
    // error would fail here.
    EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1) << shown;
    EXPECT_NE(result.output.find(c.file), std::string::npos) << shown;
    EXPECT_NE(result.output.find(c.says), std::string::npos) << shown;
  }
}

TEST(PackHelp, EveryCommandDescribesItsOptionsAndTheExitCodes) {
  CommandResult version = runPack({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  // The version is a string literal joined in at compile time, so this line needs no change when
  // the version does.
  EXPECT_EQ(version.output, "sfxpack " SFX_TOOL_VERSION "\n");

  CommandResult help = runPack({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  for (const char* command : {"build", "list", "info", "test", "extract"}) {
    // The blank after the command keeps a longer word with the same beginning from counting as a
    // match.
    EXPECT_NE(help.output.find(std::string("sfxpack ") + command + " "), std::string::npos) << command;
    for (const char* form : {"--help", "-h"}) {
      CommandResult own = runPack({command, form});
      EXPECT_EQ(own.exitCode, 0) << command;
      // rfind with position 0 looks at the start of the text only, so the help has to begin with
      // the usage line.
      EXPECT_EQ(own.output.rfind(std::string("usage: sfxpack ") + command, 0), 0u) << own.output;
      EXPECT_NE(own.output.find("4 wrong or missing password"), std::string::npos) << command;
      // The expected options come from the tables themselves, so an option added to a table
      // without a place in the help fails here with no change to the test. build has a table of
      // its own; the four other commands get theirs by name.
      const std::vector<OptionEntry>& table =
          std::string(command) == "build" ? buildOptionTable() : readOptionTable(command);
      // The blank after the name matters: without it the help for --part-size would also satisfy
      // the check for --part.
      for (const OptionEntry& entry : table)
        EXPECT_NE(own.output.find(std::string("--") + entry.name + " "), std::string::npos) << command << " " << entry.name;
    }
  }
  EXPECT_NE(help.output.find("3 damaged or unreadable package"), std::string::npos);
  // After -- a --help is an operand.
  EXPECT_EQ(runPack({"test", "--", "--help"}).exitCode, exitFailure);
}

TEST(PackOutput, QuietLeavesOnlyWarningsAndVerboseNamesEachFile) {
  std::string folder = scratchFolder("quiet-verbose");
  writeTextFile(folder + "/src/a.txt", "a");
  writeTextFile(folder + "/src/b/c.txt", "c");
  std::string package = folder + "/p.exe";
  // -qo joins two short options, and o takes the next argument as the output file. The rest is
  // chosen to cause both warnings: a level without compression, and a package with neither
  // --folder nor --run.
  CommandResult quiet = runPack({"build", "-qo", package, "--compress", "none", "--level", "9", folder + "/src"});
  ASSERT_EQ(quiet.exitCode, 0) << quiet.output;
  // The whole output is compared, so a progress line or summary that slips past -q fails as well.
  EXPECT_EQ(quiet.output,
            "warning: --level has no effect with --compress none\n"
            "warning: the package has neither --folder nor --run: the stub extracts its files into a temporary "
            "folder and deletes them at the end of the run\n")
      << "only the warnings";
  EXPECT_EQ(runPack({"test", "--quiet", package}).output, "");
  EXPECT_EQ(runPack({"extract", "-q", package, folder + "/quiet"}).output, "");
  CommandResult verbose = runPack({"extract", "-v", package, folder + "/verbose"});
  // The two files hold one byte each, hence 2 bytes in the part's line and again in the summary.
  EXPECT_EQ(verbose.output, folder + "/verbose/a.txt\n" + folder + "/verbose/b/c.txt\n" +
                                "part 1: 2 files, 2 bytes, OK\nextracted 2 files, 2 bytes, 1 part into " + folder +
                                "/verbose, with folders\n");
}

TEST(PackJson, ListAndInfoHaveTheDocumentedShape) {
  std::string folder = scratchFolder("json");
  std::string package = packageIn(folder);

  CommandResult list = runPack({"list", "--json", package});
  ASSERT_EQ(list.exitCode, 0) << list.output;
  Json listed = Json::parse(list.output);
  EXPECT_EQ(listed["package"], package);
  EXPECT_EQ(listed["total_files"], 2);
  EXPECT_EQ(listed["total_bytes"], 3008);
  // The part's size depends on how well the compressor does, so it is read from the package and
  // not written down as a number.
  EXPECT_EQ(listed["parts"], Json::parse(R"([{"number": 1, "size": )" +
                                         std::to_string(readPackageView(readWholeFile(package)).parts[0].size) +
                                         R"(, "content": "cabinet"}])"));
  // The lines below index into the array, so the test stops here if the count is wrong.
  ASSERT_EQ(listed["files"].size(), 2u);
  const Json& tool = listed["files"][0];
  // The exact set of keys is compared, so a field that is added fails just like one that is lost.
  // Sorting makes the result independent of the order the keys are kept in.
  std::vector<std::string> keys;
  for (auto it = tool.begin(); it != tool.end(); ++it) keys.push_back(it.key());
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"attributes", "continued", "folder", "method", "name", "part", "size", "time"}));
  EXPECT_EQ(tool["name"], "bin\\tool.exe");
  EXPECT_EQ(tool["size"], 3000);
  EXPECT_EQ(tool["time"], "2024-01-02T03:04:06");
  // Read-only comes from the chmod in packageIn and run-after from --mark-run; readme.txt got
  // neither and shows archive alone.
  EXPECT_EQ(tool["attributes"], Json::parse(R"(["read-only", "archive", "run-after"])"));
  EXPECT_EQ(tool["part"], 1);
  EXPECT_EQ(tool["folder"], 0);
  EXPECT_EQ(tool["continued"], "none");
  EXPECT_EQ(tool["method"], "mszip");
  EXPECT_EQ(listed["files"][1]["name"], "readme.txt");
  EXPECT_EQ(listed["files"][1]["attributes"], Json::parse(R"(["archive"])"));

  CommandResult info = runPack({"info", "--json", package});
  ASSERT_EQ(info.exitCode, 0) << info.output;
  Json described = Json::parse(info.output);
  for (const char* key : {"package", "image_end", "settings_block", "parts", "settings", "run"})
    EXPECT_TRUE(described.contains(key)) << key;
  // Both sides are compared as parsed JSON, so the line breaks and indentation in this literal
  // don't matter.
  EXPECT_EQ(described["run"], Json::parse(R"({"start_question": false,
      "pages": ["information", "agreement", "destination folder"], "destination": "C:\\Tool",
      "run_after": {"file": "bin\\tool.exe", "parameters": "", "kind": "program"}})"));
  bool titled = false;
  // The record may stand anywhere in the list: |= keeps the flag set once one record matches, here
  // the one made by --info 3=Tool.
  for (const Json& record : described["settings"]) titled |= record["record"] == "information field 3" && record["value"] == "Tool";
  EXPECT_TRUE(titled) << described["settings"].dump();

  CommandResult text = runPack({"info", package});
  EXPECT_NE(text.output.find("a run shows: the wizard pages information, agreement, destination folder"),
            std::string::npos)
      << text.output;
  EXPECT_NE(text.output.find("afterwards: starts the program \"bin\\tool.exe\" and waits for it to end"),
            std::string::npos)
      << text.output;
}

// The demo's description builds, and its package extracts what it names.
TEST(PackDescription, TheDemoBuildsFromItsDescription) {
  std::string folder = scratchFolder("demo-description");
  std::string package = folder + "/demo.exe";
  CommandResult built = runPack({"build", SFX_SOURCE_DIR "/examples/demo.ini", "-o", package, "--quiet"});
  ASSERT_EQ(built.exitCode, 0) << built.output;
  // --quiet still lets warnings through, so an empty output also means that the demo builds
  // without one.
  EXPECT_EQ(built.output, "");
  CommandResult extracted = runPack({"extract", package, folder + "/out"});
  ASSERT_EQ(extracted.exitCode, 0) << extracted.output;
  std::map<std::string, std::string> tree = readTree(folder + "/out");
  // Two entries in all, together with the two names below, rule out any further file.
  EXPECT_EQ(tree.size(), 2u);
  EXPECT_EQ(tree.count("readme.txt"), 1u);
  EXPECT_EQ(tree.count("docs/guide.txt"), 1u);
}

}  // namespace
