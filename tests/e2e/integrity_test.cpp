// A package checks its own integrity: one flipped byte anywhere in its settings block or its parts
// ends the stub's run before anything is written, and sfxpack refuses the package too; a package
// signed after it was built still passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "builder/errors.h"
#include "builder/file_io.h"
#include "builder/package_file.h"
#include "resources/resource_ids.h"
#include "tests/e2e/e2e_support.h"

namespace {

const std::string storedName = "lib/__init__.py";

// Source files: a stored name to damage, and noise over several data blocks.
std::map<std::string, std::string> writeSource(const std::string& folder) {
  std::string noise(100000, '\0');
  uint32_t seed = 99;
  for (char& c : noise) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
  std::map<std::string, std::string> files = {{storedName, "# package\n"}, {"data.bin", noise}};
  for (const auto& [name, content] : files) writeTextFile(folder + "/" + name, content);
  return files;
}

std::string buildInto(const std::string& package, const std::string& source, const std::string& destination) {
  CommandResult built = runPack({"build", "-o", package, "--title", "Damage test", "--keep-folders", "--folder",
                                 windowsPath(destination), source});
  EXPECT_EQ(built.exitCode, 0) << built.output;
  return package;
}

struct Flip {
  const char* name;
  // The offset of the byte to flip in the package file.
  uint32_t (*offset)(const Bytes& package, const PackageView& view);
  bool inTheParts;  // found while the parts are copied, after the wizard: otherwise at start
};

// The settings block is scrambled byte by byte: bit 0 of a stored byte is bit 4 of the plain one.
// The block starts with the signature, the part count, one part size and the title's tag and
// length; the title's second character at 12 becomes 'q'.
uint32_t titleByte(const Bytes&, const PackageView& view) { return view.imageEnd + 4 + 12; }

uint32_t nameByte(const Bytes& package, const PackageView& view) {
  const std::string name = "__init__.py";
  auto part = package.begin() + view.parts[0].offset;
  auto found = std::search(part, part + view.parts[0].size, name.begin(), name.end());
  EXPECT_NE(found, part + view.parts[0].size);
  return static_cast<uint32_t>(found - package.begin()) + 2;  // "__hnit__.py"
}

// The part ends inside the payload of its folder's last data block.
uint32_t dataByte(const Bytes&, const PackageView& view) { return view.parts[0].offset + view.parts[0].size - 100; }

void PrintTo(const Flip& flip, std::ostream* out) { *out << flip.name; }

class FlippedByte : public ::testing::TestWithParam<Flip> {};

TEST_P(FlippedByte, EndsTheRunWithTheDamageMessageAndSfxpackRefusesIt) {
  std::string folder = scratchFolder(std::string("flip-") + GetParam().name);
  writeSource(folder + "/src");
  std::string destination = folder + "/installed";
  std::string package = buildInto(folder + "/package.exe", folder + "/src", destination);
  Bytes file = readWholeFile(package);
  file.at(GetParam().offset(file, readPackageView(file))) ^= 0x01;
  writeWholeFile(package, file);

  std::vector<std::string> steps = {answerStep("ok")};
  if (GetParam().inTheParts) steps = joinSteps(finishFolderPage(), {answerStep("yes"), answerStep("ok")});
  RobotRun run = runUnderRobot(package, {}, steps);
  ASSERT_EQ(run.failure, "") << run.output;
  EXPECT_EQ(run.exitCode, IDS_PACKAGE_DAMAGED) << run.output;
  ASSERT_FALSE(run.windows.empty()) << run.output;
  EXPECT_EQ(run.windows.back().text, stubText(IDS_PACKAGE_DAMAGED));
  EXPECT_TRUE(readTree(destination).empty()) << run.output;

  std::string extracted = folder + "/extracted";
  const std::vector<std::vector<std::string>> commands = {
      {"test", package}, {"list", package}, {"info", package}, {"extract", package, extracted}};
  for (const std::vector<std::string>& command : commands) {
    CommandResult result = runPack(command);
    EXPECT_EQ(result.exitCode, exitDamagedPackage) << command[0] << ": " << result.output;
    EXPECT_EQ(result.output.rfind("sfxpack: " + package + ": the package is damaged: ", 0), 0u)
        << command[0] << ": " << result.output;
  }
  EXPECT_TRUE(readTree(extracted).empty());
}

INSTANTIATE_TEST_SUITE_P(Integrity, FlippedByte,
                         ::testing::Values(Flip{"settings", titleByte, false}, Flip{"name", nameByte, true},
                                           Flip{"data", dataByte, true}),
                         [](const ::testing::TestParamInfo<Flip>& info) { return std::string(info.param.name); });

// Signing appends the signature behind the parts and changes only the image's headers, which the
// checksums do not cover; info tells a signed package.
TEST(Integrity, AnUntouchedAndASignedPackagePass) {
  std::string folder = scratchFolder("signed");
  auto source = writeSource(folder + "/src");
  std::string package = buildInto(folder + "/package.exe", folder + "/src", folder + "/installed");
  CommandResult made = runCommand(
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=sfxpack-test -keyout " +
      shellQuote(folder + "/key.pem") + " -out " + shellQuote(folder + "/cert.pem"));
  ASSERT_EQ(made.exitCode, 0) << made.output;
  std::string signedPackage = folder + "/signed.exe";
  CommandResult signing = runCommand("osslsigncode sign -certs " + shellQuote(folder + "/cert.pem") + " -key " +
                                     shellQuote(folder + "/key.pem") + " -in " + shellQuote(package) + " -out " +
                                     shellQuote(signedPackage));
  ASSERT_EQ(signing.exitCode, 0) << signing.output;
  ASSERT_GT(readWholeFile(signedPackage).size(), readWholeFile(package).size());
  // The same signing done by build itself, into a folder whose name a shell would split.
  std::string signedByBuild = folder + "/signed by build; x/package.exe";
  std::filesystem::create_directories(folder + "/signed by build; x");
  CommandResult built = runPack({"build", "-o", signedByBuild, "--title", "Damage test", "--keep-folders", "--folder",
                                 windowsPath(folder + "/installed"), "--sign-command",
                                 "osslsigncode sign -certs '" + folder + "/cert.pem' -key '" + folder +
                                     "/key.pem' -in {in} -out {out}",
                                 folder + "/src"});
  ASSERT_EQ(built.exitCode, 0) << built.output;
  EXPECT_EQ(built.output.find("warning"), std::string::npos) << built.output;

  for (const std::string& path : {package, signedPackage, signedByBuild}) {
    SCOPED_TRACE(path);
    CommandResult info = runPack({"info", path});
    EXPECT_EQ(info.exitCode, 0) << info.output;
    EXPECT_NE(info.output.find(path == package ? "\nsigned: no\n" : "\nsigned: yes (a certificate table of "),
              std::string::npos)
        << info.output;
    CommandResult tested = runPack({"test", path});
    EXPECT_EQ(tested.exitCode, 0) << tested.output;
    RobotRun run = runUnderRobot(path, {"/S"});
    ASSERT_EQ(run.failure, "") << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(readTree(folder + "/installed") == source);
    std::filesystem::remove_all(folder + "/installed");
  }
}

}  // namespace
