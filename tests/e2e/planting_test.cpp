// Files planted beside a downloaded package, or in the folder it is started from, are never
// loaded or started: canary libraries under the names of libraries the stub or the platform's
// libraries load by name, and a canary program under the name of the package's run-after program
// when the package does not carry it.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "builder/file_io.h"
#include "resources/resource_ids.h"
#include "tests/e2e/e2e_support.h"

namespace fs = std::filesystem;

namespace {

// The stub's own libraries that are no known system library (comctl32 imported, riched20 and
// lz32 loaded), and the libraries a program's platform libraries commonly load by name. Not
// version.dll: Wine's own advapi32 imports it, so with the override below Wine takes a planted one
// for every program before the program's first instruction (Windows resolves the imports of its
// known libraries in the system folder).
const char* const canaries[] = {"comctl32", "lz32",   "riched20", "riched32",  "msftedit",
                                "shfolder", "dwmapi", "uxtheme",  "cryptbase", "secur32"};

// Wine prefers its own libraries; with these overrides it takes a planted one first, as Windows
// takes one beside the program.
std::string overrides() {
  std::string names;
  for (const char* name : canaries) names += std::string(names.empty() ? "" : ",") + name;
  const char* set = getenv("WINEDLLOVERRIDES");
  return "WINEDLLOVERRIDES=" + std::string(set && *set ? std::string(set) + ";" : "") + names + "=n,b";
}

// The canaries' markers written by the package (the robot that starts it may load some of them
// itself: it is not under test).
std::vector<std::string> markersOfThePackage(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != ".loaded") continue;
    Bytes loader = readWholeFile(entry.path().string());
    std::string program(loader.begin(), loader.end());
    if (program.find("package.exe") != std::string::npos) found.push_back(entry.path().filename().string());
  }
  return found;
}

TEST(Planting, NoLibraryBesideThePackageOrInTheCurrentFolderIsLoaded) {
  std::string folder = scratchFolder("planting-libraries");
  std::string downloads = folder + "/downloads";
  fs::create_directories(downloads);
  for (const char* name : canaries) fs::copy_file(SFX_CANARY_DLL, downloads + "/" + name + ".dll");
  writeTextFile(folder + "/src/readme.txt", "planted?");
  writeTextFile(folder + "/info.txt", "Information");
  // The information text is expanded by the platform's LZ library and shown in the rich-edit
  // control; the wizard uses the shell and the common controls.
  std::string package = buildPackageIn(
      downloads, {"--title", "Planting", "--folder", windowsPath(folder + "/installed"), "--info-text", folder + "/info.txt", folder + "/src"});
  RobotOptions options;
  options.wineEnvironment = {overrides()};
  options.currentFolder = downloads;
  struct Case {
    const char* what;
    std::vector<std::string> arguments, steps;
  } cases[] = {
      {"silent", {"/S"}, {}},
      {"the wizard", {}, {"window *", "page \"Information\"", "click " + std::to_string(IDC_WIZARD_NEXT),
                          "page \"Destination folder\"", "click " + std::to_string(IDC_WIZARD_FINISH),
                          answerStep("yes"), answerStep("ok")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder + "/installed");
    RobotRun run = runUnderRobot(package, c.arguments, c.steps, options);
    ASSERT_EQ(run.failure, "") << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(readTree(folder + "/installed")["readme.txt"], "planted?");
    EXPECT_EQ(markersOfThePackage(downloads), std::vector<std::string>{}) << run.output;
  }
}

// The package names a program it does not carry: one of that name beside the package, or in the
// current folder, is not started; the package says it cannot start the program.
TEST(Planting, ARunAfterProgramIsNotTakenFromBesideThePackage) {
  std::string folder = scratchFolder("planting-program");
  std::string downloads = folder + "/downloads";
  fs::create_directories(downloads);
  fs::copy_file(SFX_RECORDER_EXE, downloads + "/setup-tool.exe");
  writeTextFile(folder + "/src/readme.txt", "text");
  std::string record = folder + "/record.txt";
  std::string package = buildPackageIn(downloads, {"--folder", windowsPath(folder + "/installed"), "--run",
                                                   "setup-tool.exe", "--run-args", windowsPath(record),
                                                   folder + "/src"});
  RobotOptions options;
  options.currentFolder = downloads;
  std::string commandLine = "\"setup-tool.exe\" " + windowsPath(record);
  RobotRun run = runUnderRobot(package, {"/S"}, {answerStep("ok", commandLine)}, options);
  ASSERT_EQ(run.failure, "") << run.output;
  EXPECT_EQ(run.exitCode, IDS_RUN_FAILED) << run.output;
  EXPECT_FALSE(fs::exists(record)) << "the planted program ran";
  EXPECT_EQ(readTree(folder + "/installed")["readme.txt"], "text");
}

}  // namespace
