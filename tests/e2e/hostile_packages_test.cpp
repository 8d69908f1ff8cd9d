// Damaged packages made by mutating good ones: each run ends with the message and exit code of its
// damage, writes nothing outside the destination folder and leaves no work folder behind. The
// mutations of the parts are sealed again (the package's integrity record made anew), so that the
// check each one is meant for is reached rather than the integrity check.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "builder/file_io.h"
#include "builder/package_file.h"
#include "cabinet/cab_format.h"
#include "cabinet/cab_reader.h"
#include "cabinet/writer/cab_writer.h"
#include "platform/byte_order.h"
#include "resources/resource_ids.h"
#include "tests/e2e/e2e_support.h"

namespace fs = std::filesystem;

namespace {

// A stored cabinet's layout as the builder writes it for one folder without reserve areas: the
// 36-byte header, the folder entry, then the file entries.
const uint32_t folderEntryAt = 36;
const uint32_t fileCountAt = 28, flagsAt = 30;

struct Package {
  Bytes stub;
  SettingsDescription settings;
  std::vector<Bytes> parts;
};

Package split(const Bytes& file) {
  PackageView view = readPackageView(file);
  Package package{Bytes(file.begin(), file.begin() + view.imageEnd), view.settings, {}};
  for (const PackagePart& p : view.parts) package.parts.emplace_back(file.begin() + p.offset, file.begin() + p.offset + p.size);
  return package;
}

Bytes seal(const Package& package) { return assemblePackage(package.stub, package.settings, package.parts); }

uint32_t firstFileEntry(const Bytes& part) { return getLittle32(&part[16]); }
uint32_t firstDataBlock(const Bytes& part) { return getLittle32(&part[folderEntryAt]); }

// A mutation of the first part, sealed again.
std::function<Bytes(const Bytes&)> inFirstPart(std::function<void(Bytes&)> change) {
  return [change](const Bytes& file) {
    Package package = split(file);
    change(package.parts[0]);
    return seal(package);
  };
}

// The first part replaced by a cabinet of the writer, sealed again.
std::function<Bytes(const Bytes&)> withPart(std::function<Bytes()> make) {
  return [make](const Bytes& file) {
    Package package = split(file);
    package.parts = {make()};
    return seal(package);
  };
}

std::string noise(size_t size) {
  std::string content;
  uint32_t seed = static_cast<uint32_t>(size);
  for (size_t i = 0; i < size; ++i) content += static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
  return content;
}

CabEntry entry(const std::string& name, size_t size) {
  CabEntry e;
  e.storedName = name;
  std::string content = noise(size);
  e.data.assign(content.begin(), content.end());
  return e;
}

// The first cabinet of a spanning set of two: its last file goes on in a second cabinet that the
// package does not carry.
Bytes firstOfASpanningSet() {
  CabWriterOptions options;
  options.method = cabMethodStored;
  options.blockSize = 4096;
  options.spanning = true;
  options.maxCabinetSize = 30000;
  CabinetSet set = writeCabinetSet({entry("a.bin", 20000), entry("b.bin", 20000)}, {0}, options);
  EXPECT_EQ(set.cabinets.size(), 2u);
  return set.cabinets[0];
}

Bytes withReserveArea(uint16_t headerReserve) {
  CabWriterOptions options;
  options.method = cabMethodStored;
  options.headerReserve = 8;
  Bytes cabinet = writeCabinet({entry("a.bin", 1000)}, options);
  putLittle16(&cabinet[36], headerReserve);  // the header's reserve size, the first field after the header
  return cabinet;
}

struct Damage {
  const char* name;
  std::function<Bytes(const Bytes&)> mutate;
  int64_t exitCode;  // also the message shown
  bool atStart;      // found while the package is read, before the wizard
};

void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.name; }

const Damage damages[] = {
    {"truncated inside the settings",
     [](const Bytes& file) { return Bytes(file.begin(), file.begin() + readPackageView(file).imageEnd + 20); },
     IDS_BAD_SETTINGS, true},
    {"truncated inside a part",
     [](const Bytes& file) {
       PackageView view = readPackageView(file);
       return Bytes(file.begin(), file.begin() + view.parts[0].offset + view.parts[0].size / 2);
     },
     IDS_BAD_SETTINGS, true},
    {"a flipped byte in the cabinet header", inFirstPart([](Bytes& part) { part[0] ^= 0x01; }),
     IDS_PART_NOT_CABINET, false},
    {"a flipped byte in a file entry: a size past the folder's data",
     inFirstPart([](Bytes& part) { part[firstFileEntry(part) + 2] ^= 0x10; }),
     IDS_CABINET_ERROR_BASE + CabErrorData, false},
    {"a flipped byte in a data block", inFirstPart([](Bytes& part) { part[firstDataBlock(part) + 8 + 100] ^= 0x01; }),
     IDS_CABINET_ERROR_BASE + CabErrorData, false},
    {"a name longer than 256 bytes",
     inFirstPart([](Bytes& part) {
       uint32_t name = firstFileEntry(part) + 16;
       std::fill(part.begin() + name, part.begin() + name + 300, 'n');
     }),
     IDS_CABINET_ERROR_BASE + CabErrorSeekRead, false},
    {"a file count larger than the table", inFirstPart([](Bytes& part) { putLittle16(&part[fileCountAt], 500); }),
     IDS_CABINET_ERROR_BASE + CabErrorSeekRead, false},
    {"reserve sizes that do not fit", withPart([] { return withReserveArea(60000); }),
     IDS_CABINET_ERROR_BASE + CabErrorHeader, false},
    {"a folder index past the folder count",
     inFirstPart([](Bytes& part) { putLittle16(&part[firstFileEntry(part) + 8], 7); }),
     IDS_CABINET_ERROR_BASE + CabErrorSeekRead, false},
    {"an uncompressed size above 32 KiB",
     inFirstPart([](Bytes& part) { putLittle16(&part[firstDataBlock(part) + 6], 0x9000); }),
     IDS_CABINET_ERROR_BASE + CabErrorData, false},
    {"a continuation index in a single cabinet",
     inFirstPart([](Bytes& part) { putLittle16(&part[firstFileEntry(part) + 8], 0xFFFD); }),
     IDS_CABINET_ERROR_BASE + CabErrorData, false},
    // The file callbacks open the missing part anew, empty (any open but a read-only one opens
    // always): no cabinet.
    {"a spanning set whose next part is missing", withPart(firstOfASpanningSet),
     IDS_CABINET_ERROR_BASE + CabErrorHeader, false},
};

class HostilePackage : public ::testing::TestWithParam<Damage> {};

TEST_P(HostilePackage, EndsWithItsMessageAndLeavesNothingBehind) {
  const Damage& damage = GetParam();
  std::string folder = scratchFolder(std::string("hostile-") + std::to_string(&damage - damages));
  writeTextFile(folder + "/src/a.txt", "first");
  writeTextFile(folder + "/src/b.bin", noise(50000));
  fs::create_directories(folder + "/build");
  std::string destination = folder + "/installed";
  std::string package = buildPackageIn(folder + "/build", {"--compress", "none", "--folder", windowsPath(destination),
                                                          folder + "/src"});
  writeWholeFile(folder + "/package.exe", damage.mutate(readWholeFile(package)));
  fs::remove_all(folder + "/build");
  fs::create_directories(folder + "/temp");

  RobotOptions options;
  options.environment = {"TMP=" + windowsPath(folder + "/temp"), "TEMP=" + windowsPath(folder + "/temp")};
  std::string message = stubText(static_cast<int>(damage.exitCode));
  std::vector<std::string> steps = {answerStep("ok", message)};
  if (!damage.atStart) steps = joinSteps(finishFolderPage(), {answerStep("yes"), answerStep("ok", message)});
  RobotRun run = runUnderRobot(folder + "/package.exe", {}, steps, options);
  EXPECT_EQ(run.failure, "") << run.output;
  EXPECT_EQ(run.exitCode, damage.exitCode) << run.output;
  const std::set<std::string> allowed = {"installed", "package.exe", "src", "temp"};
  for (const auto& e : fs::directory_iterator(folder))
    EXPECT_TRUE(allowed.count(e.path().filename().string())) << e.path() << " written outside the destination";
  EXPECT_TRUE(fs::is_empty(folder + "/temp")) << "a work folder is left";
}

INSTANTIATE_TEST_SUITE_P(Damages, HostilePackage, ::testing::ValuesIn(damages));

}  // namespace
