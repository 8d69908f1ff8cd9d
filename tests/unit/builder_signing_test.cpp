// sfxpack build --sign-command: the command's words, and what build does with the command's result.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "builder/commands.h"
#include "builder/errors.h"
#include "builder/package_file.h"
#include "builder/sign_command.h"
#include "tests/unit/builder_test_support.h"

namespace {

using namespace buildertest;
using Words = std::vector<std::string>;

// Blanks and quotes split only the command text, never a path put in for a placeholder. The {out}
// inside hostile comes back as it is, so inserted text is not searched for placeholders again.
TEST(SignCommand, PathsStayOneWordWhateverTheyHold) {
  const std::string hostile = "/tmp/a b;rm -rf ~ $(id) 'q\" {out}.exe";
  struct Case {
    const char* command;
    Words words;
  } cases[] = {
      {"osslsigncode sign -in {in} -out {out}", {"osslsigncode", "sign", "-in", "IN", "-out", hostile}},
      {"  tool\t--input={in}   {out} ", {"tool", "--input=IN", hostile}},
      {"'/opt/my signer/sign' \"-n\" 'My Tool' {in} {out}", {"/opt/my signer/sign", "-n", "My Tool", "IN", hostile}},
      {"tool '{in}' x{out}x", {"tool", "IN", "x" + hostile + "x"}},
  };
  for (const Case& c : cases) EXPECT_EQ(signCommandWords(c.command, "IN", hostile), c.words) << c.command;
  // In turn: no words, only blanks, no {out}, no {in}, then a single and a double quote left open.
  for (const char* bad : {"", "   ", "tool {in}", "tool {out}", "tool 'x {in} {out}", "tool {in} \"{out}"})
    EXPECT_THROW(signCommandWords(bad, "IN", "OUT"), UsageError) << bad;
}

class SignedBuild : public ::testing::Test {
 protected:
  // Builds into a folder whose name a shell would split and run.
  void SetUp() override {
    writeFile(t / "in/a.txt", "some text");
    fs::create_directories(folder);
  }
  std::string build(const std::string& command, std::string* warnings) {
    std::ostringstream report, warned;
    runBuild({"-o", output, "--sign-command", command, (t / "in").string()}, fakeStub(), report, warned);
    *warnings = warned.str();
    return report.str();
  }
  bool leftovers() const { return fs::exists(output + ".unsigned") || fs::exists(t / "pwned"); }

  // Must stay the first member, because folder and output are initialized from it; its destructor
  // removes the whole tree after each test.
  TempFolder t;
  std::string folder = (t / "out; touch pwned; $(touch pwned)").string();
  std::string output = folder + "/setup.exe";
};

// cp hands back the unsigned package unchanged, so the output reads as a package without a
// signature: build warns but still succeeds.
TEST_F(SignedBuild, TheCommandMakesTheOutputFromTheUnsignedPackage) {
  std::string warnings;
  std::string report = build("cp {in} {out}", &warnings);
  EXPECT_NO_THROW(readPackageView(readWholeFile(output)));
  EXPECT_NE(report.find("wrote " + output), std::string::npos) << report;
  EXPECT_NE(warnings.find(output + " carries no signature"), std::string::npos) << warnings;
  EXPECT_FALSE(leftovers());
}

// Three ways to fail: false exits with 1, touch succeeds but writes no package, and the last
// program cannot be started.
TEST_F(SignedBuild, AFailingOrCarelessCommandFailsTheBuild) {
  struct Case {
    const char* command;
    const char* error;
  } cases[] = {
      {"false {in} {out}", "the signing command false failed with exit code 1"},
      {"touch {out} {in}", "the signing command left no intact package at"},
      {"no-such-signing-tool {in} {out}", "cannot start no-such-signing-tool"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // Planted anew for each case, so that an output from an earlier build cannot pass for the
    // result of the failed one.
    writeWholeFile(output, {'o', 'l', 'd'});
    std::string warnings;
    try {
      build(c.command, &warnings);
      ADD_FAILURE() << "no error";
    } catch (const CommandError& e) {
      // rfind from position 0 can match only at the start, making this a prefix test; the message
      // may continue with details.
      EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << e.what();
    }
    EXPECT_FALSE(leftovers());
    const Bytes old = {'o', 'l', 'd'};
    // A missing output passes, and && keeps readWholeFile from being called on it.
    EXPECT_FALSE(fs::exists(output) && readWholeFile(output) == old) << "the old output stayed";
  }
}

}  // namespace
