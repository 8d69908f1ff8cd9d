// Packages that carry a strings file, an information text or a helper library, built by sfxpack
// and run under Wine. Every run has a temporary folder of its own (TMP and TEMP), which must be
// empty when the package has ended: the helper's file, the strings file, the compressed copies
// and the work folder are all gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "builder/file_io.h"
#include "builder/package_file.h"
#include "cabinet/cab_reader.h"
#include "package/settings_block.h"
#include "resources/resource_ids.h"
#include "tests/e2e/e2e_support.h"
#include "tests/lz_test_inputs.h"

namespace fs = std::filesystem;

namespace {

const char germanIni[] = SFX_SOURCE_DIR "/examples/strings/german.ini";

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

std::string buildPackage(const std::string& out, const std::vector<std::string>& options) {
  std::vector<std::string> arguments = {"build", "-o", out};
  arguments.insert(arguments.end(), options.begin(), options.end());
  CommandResult built = runPack(arguments);
  EXPECT_EQ(built.exitCode, 0) << built.output;
  return out;
}

// Replaces a package's settings records by what `change` makes of them; the stub and the parts
// stay, and the package is sealed anew.
void rewriteSettings(const std::string& path, const std::function<void(std::vector<SettingsEntry>&)>& change) {
  Bytes file = readWholeFile(path);
  PackageView view = readPackageView(file);
  std::vector<Bytes> parts;
  for (const PackagePart& p : view.parts) parts.emplace_back(file.begin() + p.offset, file.begin() + p.offset + p.size);
  std::vector<SettingsEntry>& entries = view.settings.entries;
  entries.erase(std::remove_if(entries.begin(), entries.end(), [](const SettingsEntry& e) { return e.tag == TagIntegrity; }),
                entries.end());
  change(entries);
  writeWholeFile(path, assemblePackage(Bytes(file.begin(), file.begin() + view.imageEnd), view.settings, parts));
}

// The Windows variables of a run whose temporary folder is `temp` (made here), with `more`.
std::vector<std::string> ownTemp(const std::string& temp, std::vector<std::string> more = {}) {
  fs::create_directories(temp);
  more.push_back("TMP=" + windowsPath(temp));
  more.push_back("TEMP=" + windowsPath(temp));
  return more;
}

// The robot's run of the package with the given Windows variables.
RobotRun runWith(const std::string& package, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& steps, const std::vector<std::string>& environment) {
  RobotOptions options;
  options.environment = environment;
  return runUnderRobot(package, arguments, steps, options);
}

std::vector<std::string> leftIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

TEST(EmbeddedStringsFile, TheWholeRunSpeaksGerman) {
  std::string folder = scratchFolder("german");
  writeTextFile(folder + "/src/daten.txt", "Daten");
  std::string package = buildPackage(folder + "/paket.exe",
                                     {"--strings", germanIni, "--title", "Werkzeug", "--run", "missing-program.exe",
                                      "--folder", windowsPath(folder + "/out"), folder + "/src"});

  // The builder shows the file and gives it back as it was.
  CommandResult info = runPack({"info", package});
  EXPECT_NE(info.output.find("strings file: "), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("expands to " + std::to_string(readText(germanIni).size()) + " bytes; sections: Messages, Captions"),
            std::string::npos)
      << info.output;
  CommandResult extracted = runPack({"extract", "--embedded", folder + "/embedded", package});
  ASSERT_EQ(extracted.exitCode, 0) << extracted.output;
  EXPECT_TRUE(readText(folder + "/embedded/strings.ini") == readText(germanIni));

  // Silent: the one message every run shows, with the German caption.
  std::string temp = folder + "/temp-silent";
  RobotRun silent = runWith(package, {"/S"}, {answerStep("ok")}, ownTemp(temp));
  EXPECT_EQ(silent.failure, "") << silent.output;
  EXPECT_EQ(silent.exitCode, IDS_RUN_FAILED) << silent.output;
  ASSERT_EQ(silent.windows.size(), 1u) << silent.output;
  EXPECT_EQ(silent.windows[0].caption, germanText("RunFailed", "49"));
  EXPECT_EQ(silent.windows[0].text, "\"missing-program.exe\"");
  EXPECT_EQ(leftIn(temp), std::vector<std::string>());

  // Interactive, over the files of the silent run: the wizard's folder page, the progress dialog,
  // the question whether to replace the file, the two failure messages, all German.
  temp = folder + "/temp-shown";
  RobotRun shown = runWith(package, {},
                           {"window *", "page " + robotQuote(germanText("Dialog1002", "0")),
                            "expect " + std::to_string(IDC_WIZARD_FINISH) + " text " +
                                robotQuote(germanText("Finish", "2")),
                            "click " + std::to_string(IDC_WIZARD_FINISH), answerStep(std::to_string(IDC_REPLACE)),
                            answerStep("ok"), answerStep("ok")},
                           ownTemp(temp));
  EXPECT_EQ(shown.failure, "") << shown.output;
  EXPECT_EQ(shown.exitCode, IDS_RUN_FAILED) << shown.output;
  ASSERT_EQ(shown.progress.size(), 1u) << shown.output;
  std::string progressCaption = germanText("ProgressCaption", "0");
  EXPECT_EQ(shown.progress[0].caption, progressCaption.replace(progressCaption.find("%s"), 2, "Werkzeug"));
  // Its status line changes as the run goes on; the button stays.
  EXPECT_NE(shown.progress[0].text.find(germanText("Dialog1005", "2")), std::string::npos) << shown.output;
  ASSERT_EQ(shown.windows.size(), 4u) << shown.output;  // the wizard first
  EXPECT_EQ(shown.windows[1].caption, germanText("Dialog1004", "0"));
  EXPECT_EQ(shown.windows[1].text.substr(0, 30), germanText("Dialog1004", "1046").substr(0, 30));
  EXPECT_EQ(shown.windows[2].caption, germanText("RunFailed", "49"));
  EXPECT_EQ(shown.windows[3].caption, germanText("Captions", "1"));
  EXPECT_EQ(shown.windows[3].text, germanText("Messages", "12"));
  EXPECT_EQ(readTree(folder + "/out")["daten.txt"], "Daten");
  EXPECT_EQ(leftIn(temp), std::vector<std::string>());
}

// The sample helper logs every call; environment variables choose its answers.
TEST(EmbeddedHelper, EntriesAreCalledInOrderAndTheirAnswersCount) {
  std::string folder = scratchFolder("helper");
  for (const char* name : {"a.txt", "b.dat", "c.txt"}) writeTextFile(folder + "/src/" + name, name);
  std::string out = folder + "/out";
  std::string package =
      buildPackage(folder + "/package.exe", {"--helper", SFX_SAMPLE_HELPER_DLL, "--helper-entries", "start,file,finish",
                                             "--strings", germanIni, "--question", "Go on?", "--folder",
                                             windowsPath(out), folder + "/src"});
  std::string log = folder + "/helper.log";
  auto fileLine = [&](const char* name) { return "file " + windowsPath(out) + "\\" + name + "\r\n"; };
  struct Case {
    const char* name;
    std::vector<std::string> arguments, environment;
    int64_t exitCode;
    std::vector<const char*> written;
    std::string logged;
  } cases[] = {
      {"every file", {"/S"}, {}, 0, {"a.txt", "b.dat", "c.txt"},
       "start\r\n" + fileLine("a.txt") + fileLine("b.dat") + fileLine("c.txt") + "finish\r\n"},
      // The start entry comes before anything, and its veto ends the run without a message: also
      // no start question and no work folder, and the strings file is gone all the same.
      {"veto, silent", {"/S"}, {"SFX_HELPER_VETO=1"}, -1, {}, "start\r\nfinish\r\n"},
      {"veto, interactive", {}, {"SFX_HELPER_VETO=1"}, -1, {}, "start\r\nfinish\r\n"},
      {"skip", {"/S"}, {"SFX_HELPER_SKIP=*.TXT"}, 0, {"b.dat"},
       "start\r\n" + fileLine("a.txt") + fileLine("b.dat") + fileLine("c.txt") + "finish\r\n"},
      {"stop", {"/S"}, {"SFX_HELPER_STOP=b.*"}, IDS_CABINET_ERROR_BASE + CabErrorStopped, {"a.txt"},
       "start\r\n" + fileLine("a.txt") + fileLine("b.dat") + "finish\r\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(out);
    fs::remove(log);
    std::string temp = folder + "/temp" + std::to_string(n++);
    std::vector<std::string> environment = c.environment;
    environment.push_back("SFX_HELPER_LOG=" + windowsPath(log));
    RobotRun run = runWith(package, c.arguments, {}, ownTemp(temp, environment));
    ASSERT_EQ(run.failure, "") << run.output;
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    EXPECT_TRUE(run.windows.empty()) << run.output;
    EXPECT_EQ(readText(log), c.logged);
    std::map<std::string, std::string> expected;
    for (const char* name : c.written) expected[name] = name;
    EXPECT_EQ(readTree(out), expected);
    EXPECT_EQ(leftIn(temp), std::vector<std::string>());
  }
}

// Entries a package asks for and does not get end the run with 48, and what was not bound is
// never called.
TEST(EmbeddedHelper, MissingEntriesEndTheRunWith48) {
  std::string folder = scratchFolder("helper-entries");
  writeTextFile(folder + "/src/a.txt", "a");
  struct Case {
    const char* name;
    const char* library;
    const char* entries;
    bool entriesFirst;  // the entries' record moved before the library's
  } cases[] = {
      {"entries before the library", SFX_SAMPLE_HELPER_DLL, "start,finish", true},
      {"a library without the file entry", SFX_HELPER_WITHOUT_FILE_ENTRY_DLL, "file,finish", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string package = buildPackage(folder + "/package.exe", {"--helper", c.library, "--helper-entries", c.entries,
                                                                  "--folder", windowsPath(folder + "/out"),
                                                                  folder + "/src"});
    if (c.entriesFirst)
      rewriteSettings(package, [](std::vector<SettingsEntry>& entries) {
        std::stable_partition(entries.begin(), entries.end(),
                              [](const SettingsEntry& e) { return e.tag == TagHelperEntries; });
      });
    std::string log = folder + "/helper.log", temp = folder + "/temp-" + std::to_string(c.entriesFirst);
    fs::remove(log);
    RobotRun run = runWith(package, {"/S"}, {answerStep("ok")}, ownTemp(temp, {"SFX_HELPER_LOG=" + windowsPath(log)}));
    EXPECT_EQ(run.failure, "") << run.output;
    EXPECT_EQ(run.exitCode, IDS_HELPER_ENTRY_MISSING) << run.output;
    // Shown in a silent run too: the command line is read after the package.
    ASSERT_EQ(run.windows.size(), 1u) << run.output;
    EXPECT_EQ(run.windows[0].text, stubText(IDS_HELPER_ENTRY_MISSING));
    EXPECT_FALSE(fs::exists(log)) << readText(log);  // not even the finish entry
    EXPECT_FALSE(fs::exists(folder + "/out"));
    EXPECT_EQ(leftIn(temp), std::vector<std::string>());
  }
}

// Each package's library lives in a file of its own, so two at once do not get in each other's way.
TEST(EmbeddedHelper, TwoPackagesWithHelpersRunAtOnce) {
  std::string folder = scratchFolder("helper-twice");
  std::string temp = folder + "/temp";
  RobotRun runs[2];
  std::string packages[2], logs[2];
  for (int i = 0; i < 2; ++i) {
    writeTextFile(folder + "/src" + std::to_string(i) + "/file.txt", "content");
    packages[i] = buildPackage(folder + "/package" + std::to_string(i) + ".exe",
                               {"--helper", SFX_SAMPLE_HELPER_DLL, "--helper-entries", "start,finish", "--folder",
                                windowsPath(folder + "/out" + std::to_string(i)), folder + "/src" + std::to_string(i)});
    logs[i] = folder + "/helper" + std::to_string(i) + ".log";
  }
  auto run = [&](int i) {
    runs[i] = runWith(packages[i], {"/S"}, {}, ownTemp(temp, {"SFX_HELPER_LOG=" + windowsPath(logs[i])}));
  };
  // The second starts while the first holds its library loaded (it keeps it through its
  // clean-up pause); a short gap keeps their work folders apart (see the README's known flake).
  std::thread first(run, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  run(1);
  first.join();
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(runs[i].exitCode, 0) << runs[i].output;
    EXPECT_EQ(readText(logs[i]), "start\r\nfinish\r\n");
    EXPECT_EQ(readTree(folder + "/out" + std::to_string(i))["file.txt"], "content");
  }
  EXPECT_EQ(leftIn(temp), std::vector<std::string>());
}

// Payloads that expand to nothing: a library that is empty is not loaded (1, shown as every
// start-up failure, also in a silent run); an empty information text is a text all the same.
TEST(EmbeddedFiles, PayloadsThatExpandToNothing) {
  std::string folder = scratchFolder("empty-payloads");
  writeTextFile(folder + "/src/a.txt", "a");
  writeTextFile(folder + "/empty.txt", "");
  Bytes compressedEmpty = lztest::compress({});
  struct Case {
    const char* name;
    std::vector<std::string> options;
    uint8_t replacedTag;  // its record's payload becomes `payload`; 0: as built
    Bytes payload;
    int64_t exitCode;
  } cases[] = {
      {"empty library, plain", {"--helper", SFX_SAMPLE_HELPER_DLL, "--helper-entries", "none"}, TagHelperLibrary, {},
       IDS_HELPER_NOT_LOADED},
      {"empty library, compressed", {"--helper", SFX_SAMPLE_HELPER_DLL, "--helper-entries", "none"}, TagHelperLibrary,
       compressedEmpty, IDS_HELPER_NOT_LOADED},
      {"empty information text, plain", {"--info-text", folder + "/empty.txt"}, 0, {}, 0},
      {"empty information text, compressed", {"--info-text", folder + "/empty.txt"}, TagInfoText, compressedEmpty, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> options = c.options;
    options.insert(options.end(), {"--folder", windowsPath(folder + "/out"), folder + "/src"});
    std::string package = buildPackage(folder + "/package.exe", options);
    rewriteSettings(package, [&](std::vector<SettingsEntry>& entries) {
      entries.erase(std::remove_if(entries.begin(), entries.end(),
                                   [](const SettingsEntry& e) { return e.tag == TagHelperEntries; }),
                    entries.end());  // the library's failure alone decides
      for (SettingsEntry& e : entries)
        if (e.tag == c.replacedTag) e.data = c.payload;
    });
    std::string temp = folder + "/temp" + std::to_string(n++);
    fs::remove_all(folder + "/out");
    RobotRun run = runWith(package, {"/S"}, c.exitCode ? std::vector<std::string>{answerStep("ok")}
                                                        : std::vector<std::string>{},
                           ownTemp(temp));
    EXPECT_EQ(run.failure, "") << run.output;
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    ASSERT_EQ(run.windows.size(), c.exitCode == 0 ? 0u : 1u) << run.output;
    if (c.exitCode) {
      EXPECT_EQ(run.windows[0].text, stubText(IDS_HELPER_NOT_LOADED));
    }
    EXPECT_EQ(readTree(folder + "/out").size(), c.exitCode == 0 ? 1u : 0u);
    EXPECT_EQ(leftIn(temp), std::vector<std::string>());
  }
}

// The platform's LZ functions take paths of at most 127 characters. In a temporary folder deeper
// than that the strings file cannot be unpacked: a built-in message says so (in a silent run
// too) and the run goes on in English; an information text that cannot be unpacked ends the run
// without a message.
TEST(EmbeddedFiles, AFileThatCannotBeUnpacked) {
  std::string folder = scratchFolder("deep-temp");
  writeTextFile(folder + "/src/a.txt", "a");
  writeTextFile(folder + "/info.txt", "Information");
  std::string deep = folder + "/" + std::string(110, 't');
  ASSERT_GT(windowsPath(deep).size(), 128u);
  struct Case {
    const char* option;
    const char* file;
    int64_t exitCode;
    size_t windows;
  } cases[] = {
      {"--strings", germanIni, 0, 1},
      {"--info-text", "info.txt", -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    std::string file = c.file[0] == '/' ? c.file : folder + "/" + c.file;
    std::string package = buildPackage(folder + "/package.exe", {c.option, file, "--folder",
                                                                  windowsPath(folder + "/out"), folder + "/src"});
    std::string temp = deep + c.option;
    RobotRun run = runWith(package, {"/S"}, c.windows ? std::vector<std::string>{answerStep("ok")}
                                                      : std::vector<std::string>{},
                           ownTemp(temp));
    EXPECT_EQ(run.failure, "") << run.output;
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    ASSERT_EQ(run.windows.size(), c.windows) << run.output;
    if (c.windows) {
      EXPECT_EQ(run.windows[0].caption, "Texts not available");
      EXPECT_EQ(run.windows[0].text,
                "Translated texts could not be unpacked into the temporary folder. The package goes "
                "on in English.");
    }
    EXPECT_EQ(leftIn(temp), std::vector<std::string>());
  }
}

}  // namespace
