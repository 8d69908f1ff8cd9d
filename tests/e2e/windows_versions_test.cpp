// A silent run under Wine set to report Windows 98, XP and 10 (per program name, so the tests that
// run alongside are not touched): the package extracts its folders and starts its program on each.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "tests/e2e/e2e_support.h"

namespace fs = std::filesystem;

namespace {

// Wine reports `version` to the programs of this file name.
void reportVersionTo(const std::string& program, const std::string& version) {
  CommandResult set = runCommand("wine reg add " + shellQuote("HKCU\\Software\\Wine\\AppDefaults\\" + program) +
                                 " /v Version /d " + version + " /f");
  ASSERT_EQ(set.exitCode, 0) << set.output;
}

TEST(WindowsVersions, ASilentRunExtractsAndStartsItsProgramOnEach) {
  struct Case {
    const char* setting;
    const char* reported;  // GetVersion's major.minor to the probe
  } cases[] = {{"win98", "4.10"}, {"winxp", "5.1"},
               // The probe has no manifest naming Windows 10: it is told 6.2, as Windows does.
               {"win10", "6.2"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    std::string folder = scratchFolder(std::string("windows-") + c.setting);
    std::string probe = std::string("version-probe-") + c.setting + ".exe";
    std::string package = "version-package-" + std::string(c.setting) + ".exe";
    fs::create_directories(folder + "/src/docs");
    fs::copy_file(SFX_RECORDER_EXE, folder + "/src/" + probe);
    writeTextFile(folder + "/src/docs/readme.txt", "read me");
    std::string record = windowsPath(folder + "/record.txt");
    buildPackageIn(folder, {"--keep-folders", "--folder", windowsPath(folder + "/out"), "--run", probe,
                            "--run-args", "--windows-version " + record, folder + "/src"});
    fs::rename(folder + "/package.exe", folder + "/" + package);
    reportVersionTo(package, c.setting);
    reportVersionTo(probe, c.setting);

    RobotRun run = runUnderRobot(folder + "/" + package, {"/S"});
    ASSERT_EQ(run.failure, "") << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::map<std::string, std::string> out = readTree(folder + "/out");
    EXPECT_EQ(out["docs/readme.txt"], "read me");
    EXPECT_EQ(out.count(probe), 1u);
    std::string lines = readTree(folder)["record.txt"];
    EXPECT_NE(lines.find(std::string("windows ") + c.reported + "\r\n"), std::string::npos) << lines;
    EXPECT_TRUE(workFoldersHolding(probe).empty());
  }
}

}  // namespace
