// Packages made by sfxpack, extracted by the stub under Wine as a user would run them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "builder/errors.h"
#include "builder/file_io.h"
#include "cabinet/cab_reader.h"
#include "cabinet/writer/cab_writer.h"
#include "resources/resource_ids.h"
#include "tests/e2e/e2e_support.h"

namespace fs = std::filesystem;

namespace {

// A tree of `count` files with unique names in nested folders: empty, tiny, text that compresses
// and noise that does not, some larger than a data block.
std::map<std::string, std::string> makeSourceTree(const std::string& root, int count) {
  std::map<std::string, std::string> files;
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (int i = 0; i < count; ++i) {
    std::string folder = i % 4 == 0 ? "" : "d" + std::to_string(i % 7) + "/";
    if (i % 3 == 0) folder += "deep" + std::to_string(i % 5) + "/more/";
    std::string name = folder + "file" + std::to_string(i) + (i % 2 ? ".txt" : ".bin");
    std::string content;
    size_t sizes[] = {0, 17, 1000, 33000, 70001, 5000};
    size_t size = sizes[i % 6];
    if (i % 2) {
      while (content.size() < size) content += "line " + std::to_string(content.size()) + " of " + name + "\n";
      content.resize(size);
    } else {
      for (size_t b = 0; b < size; ++b) content += static_cast<char>(next() >> 24);
    }
    writeTextFile(root + "/" + name, content);
    files[name] = content;
  }
  return files;
}

std::string buildPackage(const std::string& out, const std::vector<std::string>& options) {
  std::vector<std::string> arguments = {"build", "-o", out};
  arguments.insert(arguments.end(), options.begin(), options.end());
  CommandResult built = runPack(arguments);
  EXPECT_EQ(built.exitCode, 0) << built.output;
  return built.output;
}

// A package of `options` whose parts are then replaced by `parts` as they are (see replaceParts).
void buildWithParts(const std::string& out, std::vector<std::string> options, const std::vector<std::string>& parts) {
  std::string placeholder = out + ".placeholder";
  writeTextFile(placeholder, "replaced");
  options.push_back(placeholder);
  buildPackage(out, options);
  replaceParts(out, parts);
}

std::string baseName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

struct Listing {
  std::map<std::string, uint64_t> sizes;  // stored name, '/' separated: size
  std::string summary;                     // the last line
};

// `sfxpack list`: a header line, a line per file (size first, stored name last), a summary line.
Listing listPackage(const std::string& package) {
  CommandResult listed = runPack({"list", package});
  EXPECT_EQ(listed.exitCode, 0) << listed.output;
  Listing listing;
  std::istringstream lines(listed.output);
  std::string line;
  bool header = true;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    if (header) {
      header = false;
      continue;
    }
    std::istringstream columns(line);
    std::vector<std::string> fields;
    for (std::string field; columns >> field;) fields.push_back(field);
    if (fields.size() == 8 && std::isdigit(static_cast<unsigned char>(fields[0][0]))) {
      std::replace(fields[7].begin(), fields[7].end(), '\\', '/');
      listing.sizes[fields[7]] = std::stoull(fields[0]);
    } else {
      listing.summary = line;
    }
  }
  return listing;
}

TEST(Extraction, SilentRunWritesEveryFileOfEveryPart) {
  std::string folder = scratchFolder("every-file");
  auto source = makeSourceTree(folder + "/src", 300);
  chmod((folder + "/src/file4.bin").c_str(), 0444);  // stored read-only

  struct Variant {
    const char* name;
    std::vector<std::string> options;
    bool keepFolders;
  } variants[] = {
      {"tree-mszip", {"--keep-folders", "--part-size", "300K"}, true},
      {"flat-stored", {"--flat", "--compress", "none", "--part-size", "1M"}, false},
      {"tree-lzx", {"--keep-folders", "--compress", "lzx", "--part-size", "300K"}, true},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    std::string out = folder + "/" + v.name;
    std::string package = folder + "/" + v.name + ".exe";
    buildPackage(package, [&] {
      std::vector<std::string> options = v.options;
      options.insert(options.end(), {"--folder", windowsPath(out), folder + "/src"});
      return options;
    }());
    // The listing names every file with its folders, whether the stub keeps them or not.
    std::map<std::string, uint64_t> expectedSizes;
    uint64_t totalSize = 0;
    for (const auto& [name, content] : source) {
      expectedSizes[name] = content.size();
      totalSize += content.size();
    }
    Listing listing = listPackage(package);
    EXPECT_EQ(listing.sizes, expectedSizes);
    std::smatch summary;
    ASSERT_TRUE(std::regex_match(listing.summary, summary,
                                 std::regex("300 files, " + std::to_string(totalSize) + " bytes, ([0-9]+) parts")))
        << listing.summary;
    EXPECT_GT(std::stoi(summary[1]), 1) << listing.summary;

    RobotRun run = runUnderRobot(package, {"/S"});
    ASSERT_EQ(run.failure, "") << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.windows.empty()) << run.output;

    std::map<std::string, std::string> expected;
    for (const auto& [name, content] : source) expected[v.keepFolders ? name : baseName(name)] = content;
    auto extracted = readTree(out);
    EXPECT_EQ(extracted.size(), expected.size());
    EXPECT_TRUE(extracted == expected);

    // Dates and times as stored: the source's modification time, to the two seconds DOS keeps.
    for (const auto& [name, content] : source) {
      auto stored = fs::last_write_time(folder + "/src/" + name);
      auto written = fs::last_write_time(out + "/" + (v.keepFolders ? name : baseName(name)));
      auto apart = std::chrono::duration_cast<std::chrono::seconds>(stored - written).count();
      ASSERT_LE(std::abs(apart), 2) << name;
    }
    EXPECT_EQ(windowsAttributes(out + "/file4.bin"), "R");
    EXPECT_EQ(windowsAttributes(out + (v.keepFolders ? "/d1/file1.txt" : "/file1.txt")), "");
  }
}

CabEntry entry(const std::string& name, const std::string& content, uint16_t attributes,
               uint16_t date = 0x2A43, uint16_t time = 0x20A3) {
  CabEntry e;
  e.storedName = name;
  e.data.assign(content.begin(), content.end());
  e.attributes = attributes;
  e.date = date;
  e.time = time;
  return e;
}

std::string writePart(const std::string& path, const std::vector<CabEntry>& entries, uint16_t method) {
  CabWriterOptions options;
  options.method = method;
  CabBytes cab = writeCabinet(entries, options);
  writeWholeFile(path, cab);
  return path;
}

// Ready-made parts of other methods and attributes, appended as they are.
TEST(Extraction, StoredAttributesDatesAndMixedMethods) {
  std::string folder = scratchFolder("attributes");
  std::string out = folder + "/out";
  // 2001-02-03 04:05:06: date (21 << 9) | (2 << 5) | 3, time (4 << 11) | (5 << 5) | 3.
  std::string stored = writePart(folder + "/stored.cab",
                                 {entry("readonly.txt", "r", 0x01), entry("hidden.txt", "h", 0x02),
                                  entry("system.txt", "s", 0x04), entry("all.txt", "all", 0x27)},
                                 cabMethodStored);
  // large.bin spans several of the buffers the stub writes behind the reader, so its last bytes
  // are still being written when its close comes, and its date must not be set before they are.
  std::string large(3200000, '\0');
  for (size_t i = 0; i < large.size(); ++i) large[i] = (char)(i * 7 + (i >> 15));
  std::string mszip = writePart(folder + "/mszip.cab",
                                {entry("run.txt", std::string(100000, 'x'), 0x41),
                                 entry("plain.txt", "p", 0x00), entry("every-bit.txt", "e", 0xFFFF),
                                 entry("large.bin", large, 0x20)},
                                cabMethodMszip);
  CabBytes program(150000);
  for (size_t i = 0; i < program.size(); ++i) program[i] = (uint8_t)(i % 251 == 0 ? 0xE8 : (i * 7919) >> 5);
  std::string lzx = writePart(folder + "/lzx.cab", {entry("lzx.bin", std::string(program.begin(), program.end()), 0x20)},
                              cabLzxType(15));
  std::string package = folder + "/package.exe";
  buildPackage(package, {"--folder", windowsPath(out), "--part", stored, "--part", mszip, "--part", lzx});
  RobotRun run = runUnderRobot(package, {"/S"});
  EXPECT_EQ(run.exitCode, 0) << run.output;

  struct Expected {
    const char* name;
    const char* attributes;
  } expected[] = {{"readonly.txt", "R"}, {"hidden.txt", "H"}, {"system.txt", "S"},
                  {"all.txt", "RHS"},    {"run.txt", "R"},    {"plain.txt", ""},
                  {"every-bit.txt", "RHS"}};
  for (const Expected& e : expected) EXPECT_EQ(windowsAttributes(out + "/" + e.name), e.attributes) << e.name;
  std::map<std::string, std::string> tree = readTree(out);
  EXPECT_EQ(tree["run.txt"], std::string(100000, 'x'));
  EXPECT_TRUE(tree["lzx.bin"] == std::string(program.begin(), program.end()));
  EXPECT_TRUE(tree["large.bin"] == large);

  struct tm local = {};
  local.tm_year = 101, local.tm_mon = 1, local.tm_mday = 3;
  local.tm_hour = 4, local.tm_min = 5, local.tm_sec = 6, local.tm_isdst = -1;
  for (const char* name : {"plain.txt", "large.bin"}) {
    struct stat info;
    ASSERT_EQ(stat((out + "/" + name).c_str(), &info), 0) << name;
    EXPECT_EQ(info.st_mtime, mktime(&local)) << name;
  }
}

TEST(Extraction, ExistingFiles) {
  std::string folder = scratchFolder("overwrite");
  std::string out = folder + "/out";
  writeTextFile(folder + "/src/a.txt", "new a");
  writeTextFile(folder + "/src/b.txt", "new b");
  std::string package = folder + "/package.exe";
  buildPackage(package, {"--folder", windowsPath(out), folder + "/src"});

  auto prepare = [&] {
    fs::remove_all(out);
    writeTextFile(out + "/a.txt", "old a");
    writeTextFile(out + "/b.txt", "old b");
    chmod((out + "/a.txt").c_str(), 0444);
  };

  // A silent run replaces existing files, read-only ones too.
  prepare();
  RobotRun silent = runUnderRobot(package, {"/S"});
  EXPECT_EQ(silent.exitCode, 0) << silent.output;
  EXPECT_EQ(readTree(out)["a.txt"], "new a");
  EXPECT_EQ(readTree(out)["b.txt"], "new b");

  // Interactive, through the wizard's folder page: the robot answers the overwrite question once
  // or twice with the id of the command to send, then the completion message.
  auto command = [](int id) { return std::to_string(id); };
  struct Case {
    std::vector<std::string> answers;
    const char* a;
    const char* b;
    size_t questions;
    int64_t exitCode;
  } cases[] = {
      {{command(IDC_REPLACE), command(IDC_KEEP), "ok"}, "new a", "old b", 2, 0},
      {{command(IDC_REPLACE_ALL), "ok"}, "new a", "new b", 1, 0},
      {{command(IDC_KEEP_ALL)}, "old a", "old b", 1, 0},  // no file written, no notice
      {{"cancel", "ok"}, "old a", "old b", 1, IDS_CABINET_ERROR_BASE + CabErrorStopped},  // reported
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers[0]);
    prepare();
    std::vector<std::string> steps = finishFolderPage();
    for (const auto& a : c.answers) steps.push_back(answerStep(a));
    RobotRun run = runUnderRobot(package, {}, steps);
    ASSERT_EQ(run.failure, "") << run.output;
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    size_t questions = 0;
    for (const auto& w : run.windows) questions += w.text.find("a.txt") != std::string::npos ||
                                                   w.text.find("b.txt") != std::string::npos;
    EXPECT_EQ(questions, c.questions) << run.output;
    EXPECT_EQ(readTree(out)["a.txt"], c.a);
    EXPECT_EQ(readTree(out)["b.txt"], c.b);
  }
}

TEST(Extraction, NamesPointingOutsideTheDestinationAreRefused) {
  struct Case {
    const char* storedName;
    bool keepFolders;
    int64_t exitCode;
    const char* landsAt;  // relative to the destination, or "" when nothing is written
  } cases[] = {
      {"..\\escaped.txt", true, IDS_NAME_OUTSIDE_DESTINATION, ""},
      {"sub\\..\\..\\escaped.txt", true, IDS_NAME_OUTSIDE_DESTINATION, ""},
      {"\\escaped.txt", true, IDS_NAME_OUTSIDE_DESTINATION, ""},
      {"Z:\\tmp\\escaped.txt", true, IDS_NAME_OUTSIDE_DESTINATION, ""},
      {"..\\escaped.txt", false, 0, "escaped.txt"},
      {"sub/../x.txt", false, 0, "x.txt"},
      {"sub\\x.txt", true, 0, "sub/x.txt"},
      {"a/b/x.txt", true, 0, "a/b/x.txt"},
      {"C:escaped.txt", false, IDS_NAME_OUTSIDE_DESTINATION, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.storedName);
    std::string folder = scratchFolder("names" + std::to_string(n++));
    std::string out = folder + "/dest/out";
    std::string part = writePart(folder + "/part.cab", {entry(c.storedName, "content", 0x20)}, cabMethodMszip);
    std::vector<std::string> options = {"--folder", windowsPath(out)};
    if (c.keepFolders) options.push_back("--keep-folders");
    std::string package = folder + "/package.exe";
    buildWithParts(package, options, {part});
    RobotRun run = runUnderRobot(package, {"/S"});
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    auto written = readTree(folder + "/dest");
    EXPECT_EQ(written.size(), *c.landsAt ? 1u : 0u);
    if (*c.landsAt) {
      EXPECT_EQ(written[std::string("out/") + c.landsAt], "content");
    }
    EXPECT_FALSE(fs::exists("/tmp/escaped.txt"));
  }

  // Interactive, the refusal is explained.
  std::string folder = scratchFolder("names-shown");
  std::string part = writePart(folder + "/part.cab", {entry("..\\escaped.txt", "x", 0x20)}, cabMethodStored);
  std::string package = folder + "/package.exe";
  buildWithParts(package, {"--folder", windowsPath(folder + "/out"), "--keep-folders"}, {part});
  RobotRun run = runUnderRobot(package, {}, joinSteps(finishFolderPage(), {answerStep("yes"), answerStep("ok")}));
  EXPECT_EQ(run.failure, "") << run.output;
  EXPECT_EQ(run.exitCode, IDS_NAME_OUTSIDE_DESTINATION);
  ASSERT_FALSE(run.windows.empty()) << run.output;
  EXPECT_EQ(run.windows.back().text, stubText(IDS_NAME_OUTSIDE_DESTINATION));
}

TEST(Extraction, APartThatIsNoCabinetStopsAfterTheEarlierParts) {
  std::string folder = scratchFolder("not-cabinet");
  std::string out = folder + "/out";
  std::string good = writePart(folder + "/good.cab", {entry("first.txt", "1", 0x20)}, cabMethodMszip);
  writeTextFile(folder + "/bad.cab", "this is not a cabinet at all");
  std::string package = folder + "/package.exe";
  buildWithParts(package, {"--folder", windowsPath(out)}, {good, folder + "/bad.cab"});
  RobotRun run = runUnderRobot(package, {}, joinSteps(finishFolderPage(), {answerStep("yes"), answerStep("ok")}));
  EXPECT_EQ(run.failure, "") << run.output;
  EXPECT_EQ(run.exitCode, IDS_PART_NOT_CABINET) << run.output;
  ASSERT_FALSE(run.windows.empty()) << run.output;
  EXPECT_EQ(run.windows.back().text, stubText(IDS_PART_NOT_CABINET));
  EXPECT_EQ(readTree(out)["first.txt"], "1");
}

// Without a destination folder the files go into the work folder, the program runs there, and
// everything is deleted at the end.
TEST(Extraction, RunsTheProgramFromTheWorkFolderAndDeletesIt) {
  std::string folder = scratchFolder("run-after");
  std::string copied = folder + "/copied";
  std::string marker = "run-after-marker-7f3a.txt";
  writeTextFile(folder + "/src/" + marker, "extracted");
  writeTextFile(folder + "/src/copy.bat",
                "@echo off\r\nmkdir " + windowsPath(copied) + "\r\ncopy " + marker + " " +
                    windowsPath(copied) + " >nul\r\necho %1 %2 %3> " + windowsPath(copied + "/args.txt") + "\r\n");
  std::string package = folder + "/package.exe";
  buildPackage(package, {"--run", "copy.bat", "--run-args", "from-package", folder + "/src"});
  RobotRun run = runUnderRobot(package, {"/S", "/A", "from-user"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(readTree(copied)[marker], "extracted");
  // The user's argument comes before the package's parameters.
  EXPECT_EQ(readTree(copied)["args.txt"].substr(0, 22), "from-user from-package");
  EXPECT_TRUE(workFoldersHolding(marker).empty());
}

TEST(Extraction, AProtectedPackageNeedsItsPassword) {
  std::string folder = scratchFolder("password");
  std::string out = folder + "/out";
  writeTextFile(folder + "/src/secret.txt", "the secret content");
  std::string package = folder + "/package.exe";
  setenv("SFX_TEST_PASSWORD", "open sesame", 1);
  buildPackage(package, {"--password-env", "SFX_TEST_PASSWORD", "--folder", windowsPath(out), folder + "/src"});

  // The parts are no longer readable as cabinets, but the builder lists them with the password.
  std::string appended = readTree(folder)["package.exe"].substr(readWholeFile(SFX_STUB_EXE).size());
  EXPECT_EQ(appended.find("the secret content"), std::string::npos);
  EXPECT_EQ(appended.find("MSCF"), std::string::npos);
  EXPECT_NE(runPack({"list", package}).output.find("enciphered"), std::string::npos);
  CommandResult listed = runPack({"list", "--password", "open sesame", package});
  EXPECT_NE(listed.output.find("secret.txt"), std::string::npos) << listed.output;
  EXPECT_EQ(runPack({"list", "--password", "wrong", package}).exitCode, exitWrongPassword);

  // A silent run cannot ask for it: the empty password does not match, nothing is made.
  RobotRun silent = runUnderRobot(package, {"/S"});
  EXPECT_EQ(silent.exitCode, IDS_WRONG_PASSWORD) << silent.output;
  EXPECT_TRUE(silent.windows.empty()) << silent.output;
  EXPECT_FALSE(fs::exists(out));

  // Interactive, the password page takes it and the files come out as they went in.
  RobotRun typed = runUnderRobot(
      package, {},
      {"window *", "page Password", "set " + std::to_string(IDC_PASSWORD_EDIT) + " \"open sesame\"",
       "click " + std::to_string(IDC_WIZARD_NEXT), "page \"Destination folder\"",
       "click " + std::to_string(IDC_WIZARD_FINISH), answerStep("yes"),
       answerStep("ok", stubText(IDS_EXTRACTED_NOTICE))});
  EXPECT_EQ(typed.failure, "") << typed.output;
  EXPECT_EQ(typed.exitCode, 0) << typed.output;
  EXPECT_EQ(readTree(out), (std::map<std::string, std::string>{{"secret.txt", "the secret content"}}));
}

// Cancel in the progress dialog asks first; Yes stops the run, during the copy of the parts (2) or
// during the extraction (311), whichever the click reaches.
TEST(Extraction, CancelInTheProgressDialog) {
  std::string folder = scratchFolder("cancel");
  std::string out = folder + "/out";
  uint32_t seed = 99;
  const int fileCount = 400;
  for (int f = 0; f < fileCount; ++f) {
    std::string noise(100000, 0);
    for (char& c : noise) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
    writeTextFile(folder + "/src/file" + std::to_string(f) + ".bin", noise);
  }
  std::string package = folder + "/package.exe";
  buildPackage(package, {"--compress", "none", "--folder", windowsPath(out), folder + "/src"});
  RobotRun run = runUnderRobot(package, {}, joinSteps(finishFolderPage(), {answerStep("yes"), "progress", "click 2",
                                                                           answerStep("yes"), answerStep("ok")}));
  ASSERT_EQ(run.failure, "") << run.output;
  ASSERT_TRUE(run.exitCode == IDS_PART_SIZE_MISMATCH || run.exitCode == IDS_CABINET_ERROR_BASE + CabErrorStopped)
      << run.output;
  EXPECT_EQ(run.progressWindows, 1);
  ASSERT_EQ(run.windows.size(), 4u) << run.output;  // the wizard, the folder question, these two
  EXPECT_EQ(run.windows[2].text, stubText(IDS_STOP_QUESTION));
  EXPECT_EQ(run.windows[3].text, stubText(static_cast<int>(run.exitCode)));
  EXPECT_LT(readTree(out).size(), static_cast<size_t>(fileCount));
}

// With many small files the queue is drained every 50 ms, not for every file: Cancel still stops
// the run within a second. The status line read just before the click names the last file done
// then; at most what the stub extracts in well under a second (a few milliseconds a file) follows.
TEST(Extraction, CancelStopsARunOfManySmallFilesAtOnce) {
  std::string folder = scratchFolder("cancel-small");
  std::string out = folder + "/out";
  const int fileCount = 12000;  // enough that the click comes while they are extracted, also under load
  for (int f = 0; f < fileCount; ++f) {
    char name[32];
    snprintf(name, sizeof name, "f%05d.txt", f);
    writeTextFile(folder + "/src/" + name, name);
  }
  std::string package = folder + "/package.exe";
  buildPackage(package, {"--compress", "none", "--folder", windowsPath(out), folder + "/src"});
  std::string status = std::to_string(IDC_STATUS_LINE);
  RobotRun run = runUnderRobot(package, {}, joinSteps(finishFolderPage(), {answerStep("yes"), "progress", "read " + status,
                                                                           "click 2", answerStep("yes"), answerStep("ok")}));
  ASSERT_EQ(run.failure, "") << run.output;
  // The click may still reach the copy of the parts (2).
  ASSERT_TRUE(run.exitCode == IDS_PART_SIZE_MISMATCH || run.exitCode == IDS_CABINET_ERROR_BASE + CabErrorStopped)
      << run.output;
  std::smatch shown;
  std::string line = run.texts[IDC_STATUS_LINE];
  int before = std::regex_search(line, shown, std::regex("f(\\d{5})\\.txt")) ? std::stoi(shown[1]) + 1 : 0;
  size_t written = readTree(out).size();
  EXPECT_LT(written, static_cast<size_t>(fileCount));
  EXPECT_LE(written, static_cast<size_t>(before + 300)) << "status line at the click: " << line;
}

TEST(Extraction, AProgramThatCannotStartIsReported) {
  std::string folder = scratchFolder("run-missing");
  writeTextFile(folder + "/src/data.txt", "data");
  std::string package = folder + "/package.exe";
  buildPackage(package, {"--run", "missing-program.exe", "--folder", windowsPath(folder + "/out"), folder + "/src"});
  // Shown in a silent run too: the command line, then nothing more.
  RobotRun silent = runUnderRobot(package, {"/S"}, {answerStep("ok")});
  EXPECT_EQ(silent.exitCode, IDS_RUN_FAILED) << silent.output;
  ASSERT_EQ(silent.windows.size(), 1u) << silent.output;
  EXPECT_EQ(silent.windows[0].text, "\"missing-program.exe\"");
  EXPECT_EQ(silent.windows[0].caption, stubText(IDS_RUN_FAILED_CAPTION));
  EXPECT_EQ(readTree(folder + "/out")["data.txt"], "data");
}

// The program runs from the destination folder with the user's argument before the package's
// parameters, and the package waits for it: it sleeps longer than the clean-up pause.
TEST(RunAfterExtraction, StartsTheProgramInTheDestinationAndWaitsForIt) {
  std::string folder = scratchFolder("recorder");
  std::string out = folder + "/out";
  fs::create_directories(folder + "/src");
  fs::copy_file(SFX_RECORDER_EXE, folder + "/src/recorder.exe");
  std::string record = windowsPath(folder + "/record.txt");
  std::string package = folder + "/package.exe";
  buildPackage(package, {"--run", "RECORDER.EXE", "--run-args", "--sleep 9000 " + record, "--folder",
                         windowsPath(out), folder + "/src"});
  RobotRun run = runUnderRobot(package, {"/S", "/A", "from-user"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  std::string lines = readTree(folder)["record.txt"];
  EXPECT_EQ(lines, "command \"" + windowsPath(out) + "\\RECORDER.EXE\" from-user --sleep 9000 " + record +
                       "\r\nfolder " + windowsPath(out) + "\r\nend\r\n");
}

// A document is opened with its program and not waited for; its parameters are not passed.
TEST(RunAfterExtraction, OpensADocumentWithItsProgram) {
  std::string folder = scratchFolder("document");
  std::string out = folder + "/out";
  std::string record = windowsPath(folder + "/record.txt");
  std::string command = "\"" + windowsPath(SFX_RECORDER_EXE) + "\" \"%1\" " + record;
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"HKCR\\.sfxtestdoc", "sfxtestdocfile"},
                                   {"HKCR\\sfxtestdocfile\\shell\\open\\command", command}})
    ASSERT_EQ(runCommand("wine reg add " + shellQuote(key) + " /ve /d " + shellQuote(value) + " /f").exitCode, 0);
  writeTextFile(folder + "/src/notes.sfxtestdoc", "notes");
  std::string package = folder + "/package.exe";
  buildPackage(package, {"--run", "notes.sfxtestdoc", "--folder", windowsPath(out), folder + "/src"});
  RobotRun run = runUnderRobot(package, {"/S"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  // Not waited for: the document's program may record its start after the package has ended.
  std::string lines;
  for (int waited = 0; waited < 200 && lines.find("end") == std::string::npos; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    lines = readTree(folder)["record.txt"];
  }
  EXPECT_NE(lines.find(windowsPath(out) + "\\notes.sfxtestdoc"), std::string::npos) << lines;
}

// An interactive run: the start question, the wizard, the progress dialog, the completion notice.
TEST(Extraction, StartQuestionAndCompletionNotice) {
  std::string folder = scratchFolder("question");
  std::string out = folder + "/out";
  writeTextFile(folder + "/src/tool.txt", "tool");
  std::string package = folder + "/package.exe";
  buildPackage(package, {"--question", "Install the tool?", "--title", "Tool", "--folder", windowsPath(out),
                         folder + "/src"});

  RobotRun declined = runUnderRobot(package, {}, {answerStep("no")});
  EXPECT_EQ(declined.exitCode, 0) << declined.output;
  ASSERT_EQ(declined.windows.size(), 1u) << declined.output;
  EXPECT_EQ(declined.windows[0].caption, "Tool");
  EXPECT_EQ(declined.windows[0].text, "Install the tool?");
  EXPECT_FALSE(fs::exists(out));

  RobotRun accepted = runUnderRobot(
      package, {}, joinSteps({answerStep("yes")}, joinSteps(finishFolderPage(), {answerStep("yes"), answerStep("ok")})));
  EXPECT_EQ(accepted.exitCode, 0) << accepted.output;
  ASSERT_EQ(accepted.windows.size(), 4u) << accepted.output;  // question, wizard, folder question, notice
  EXPECT_EQ(accepted.windows[3].text, stubText(IDS_EXTRACTED_NOTICE));
  EXPECT_EQ(readTree(out)["tool.txt"], "tool");

  // Silent: no question, no notice.
  fs::remove_all(out);
  RobotRun silent = runUnderRobot(package, {"/S"});
  EXPECT_EQ(silent.exitCode, 0) << silent.output;
  EXPECT_TRUE(silent.windows.empty()) << silent.output;
  EXPECT_EQ(readTree(out)["tool.txt"], "tool");
}

// The default folder names a system folder by a path variable, expanded on the user's machine.
TEST(Extraction, DefaultFolderWithAPathVariable) {
  std::string folder = scratchFolder("path-variable");
  writeTextFile(folder + "/src/placed.txt", "placed");
  std::string package = folder + "/package.exe";
  std::string name = "sfxpack-path-variable-" + std::to_string(getpid());
  buildPackage(package, {"--folder", "%6\\" + name, folder + "/src"});
  RobotRun run = runUnderRobot(package, {"/S"});
  EXPECT_EQ(run.exitCode, 0) << run.output;

  // Variable 6 is the temporary folder of the Wine user.
  std::vector<std::string> found;
  for (const auto& user : fs::directory_iterator(fs::path(getenv("WINEPREFIX")) / "drive_c" / "users"))
    for (const char* temp : {"Temp", "AppData/Local/Temp"})
      if (fs::exists(user.path() / temp / name / "placed.txt")) found.push_back((user.path() / temp / name).string());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(readTree(found[0])["placed.txt"], "placed");
  fs::remove_all(found[0]);
}

}  // namespace
