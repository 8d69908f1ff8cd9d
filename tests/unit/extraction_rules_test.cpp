// The portable rules of the extraction: which stored names are extracted, the file totals of the
// free-space check and its units, and the work-folder marker.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extract/cabinet_totals.h"
#include "package/stored_name.h"
#include "resources/resource_ids.h"
#include "startup/work_folder.h"

namespace {

int noLeadBytes(uint8_t) { return 0; }
int shiftJisLeadByte(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

TEST(StoredName, OnlyNamesInsideTheDestinationAreExtracted) {
  struct Case {
    const char* name;
    bool safeWithFolders;
    bool safeFlat;
  } cases[] = {
      {"readme.txt", true, true},
      {"docs\\manual\\a.txt", true, true},
      {"docs/manual/a.txt", true, true},
      {"..\\evil.dll", false, true},  // flat: only "evil.dll" is used
      {"docs\\..\\..\\evil.dll", false, true},
      {"a/../b.txt", false, true},
      {"\\windows\\evil.dll", false, true},
      {"/etc/passwd", false, true},
      {"\\\\server\\share\\x", false, true},
      {"C:\\evil.dll", false, true},
      {"C:evil.dll", false, false},
      {"file.txt:stream", false, false},
      {"docs\\\\a.txt", false, true},  // an empty component
      {".\\a.txt", false, true},
      {"docs\\", false, false},  // no file part
      {"docs\\..", false, false},
      {"docs\\.", false, false},
      {"..", false, false},
      {"", false, false},
      {"...", true, true},  // three dots name a file
      {".hidden", true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(storedNameIsSafe(c.name, true, noLeadBytes), c.safeWithFolders) << c.name;
    EXPECT_EQ(storedNameIsSafe(c.name, false, noLeadBytes), c.safeFlat) << c.name;
  }
}

TEST(StoredName, TrailBytesOfDoubleByteCharactersAreNoSeparators) {
  // 0x95 0x5C is one Shift-JIS character whose second byte is a backslash.
  const char name[] = "dir\\\x95\x5C.txt";
  EXPECT_STREQ(storedFileComponent(name, shiftJisLeadByte), "\x95\x5C.txt");
  EXPECT_STREQ(storedFileComponent(name, noLeadBytes), ".txt");
  EXPECT_TRUE(storedNameIsSafe("\x95\x5C\\a.txt", true, shiftJisLeadByte));
  // "..\x95\x5C": with the lead-byte test one component "..\x95\x5C", which is no parent step.
  EXPECT_TRUE(storedNameIsSafe("..\x95\x5C", true, shiftJisLeadByte));
  EXPECT_FALSE(storedNameIsSafe("..\\x", true, shiftJisLeadByte));
}

// Device names in every component that counts, and names that end inside a double-byte
// character (the platform would drop the lone lead byte).
TEST(StoredName, DevicesAndCutCharactersAreRefused) {
  struct Case {
    const char* name;
    LeadByteTest lead;
    StoredNameFault withFolders;
    StoredNameFault flat;
  } cases[] = {
      {"CON", noLeadBytes, storedNameDevice, storedNameDevice},
      {"con.txt", noLeadBytes, storedNameDevice, storedNameDevice},
      {"Nul.tar.gz", noLeadBytes, storedNameDevice, storedNameDevice},
      {"prn", noLeadBytes, storedNameDevice, storedNameDevice},
      {"AUX ", noLeadBytes, storedNameDevice, storedNameDevice},  // Windows drops the blank
      {"aux .txt", noLeadBytes, storedNameDevice, storedNameDevice},
      {"COM1", noLeadBytes, storedNameDevice, storedNameDevice},
      {"com9.log", noLeadBytes, storedNameDevice, storedNameDevice},
      {"LPT1", noLeadBytes, storedNameDevice, storedNameDevice},
      {"lpt5", noLeadBytes, storedNameDevice, storedNameDevice},
      {"CONIN$", noLeadBytes, storedNameDevice, storedNameDevice},
      {"conout$.txt", noLeadBytes, storedNameDevice, storedNameDevice},
      {"docs\\CON\\a.txt", noLeadBytes, storedNameDevice, storedNameSafe},  // flat: only "a.txt" is written
      {"docs/lpt1/a.txt", noLeadBytes, storedNameDevice, storedNameSafe},
      {"docs\\com2", noLeadBytes, storedNameDevice, storedNameDevice},
      // Names that only resemble a device.
      {"COM0", noLeadBytes, storedNameSafe, storedNameSafe},
      {"COM10", noLeadBytes, storedNameSafe, storedNameSafe},
      {"LPT", noLeadBytes, storedNameSafe, storedNameSafe},
      {"CONSOLE", noLeadBytes, storedNameSafe, storedNameSafe},
      {"CONIN", noLeadBytes, storedNameSafe, storedNameSafe},
      {"CONOUT$$", noLeadBytes, storedNameSafe, storedNameSafe},
      {"xCON", noLeadBytes, storedNameSafe, storedNameSafe},
      {"NUL_", noLeadBytes, storedNameSafe, storedNameSafe},
      {".con", noLeadBytes, storedNameSafe, storedNameSafe},
      {"my con.txt", noLeadBytes, storedNameSafe, storedNameSafe},
      // Shift-JIS: 0x81 is a lead byte, 0x95 0x5C one character whose second byte is a backslash.
      {"x\x81", shiftJisLeadByte, storedNameCutInTwo, storedNameCutInTwo},
      {"..\x81", shiftJisLeadByte, storedNameCutInTwo, storedNameCutInTwo},  // the platform would make it ".."
      {"dir\\x\x81", shiftJisLeadByte, storedNameCutInTwo, storedNameCutInTwo},
      {"\x81", shiftJisLeadByte, storedNameCutInTwo, storedNameCutInTwo},
      {"\x95\x5C\x81", shiftJisLeadByte, storedNameCutInTwo, storedNameCutInTwo},
      {"x\x81\x40", shiftJisLeadByte, storedNameSafe, storedNameSafe},  // one whole character
      {"\x95\x5C", shiftJisLeadByte, storedNameSafe, storedNameSafe},
      // A lead byte before a backslash takes it as its trail byte: one component.
      {"\x81\\a", shiftJisLeadByte, storedNameSafe, storedNameSafe},
      {"\x81\\..", shiftJisLeadByte, storedNameSafe, storedNameSafe},
      {"x\x81", noLeadBytes, storedNameSafe, storedNameSafe},  // a whole character in code page 1252
  };
  for (const Case& c : cases) {
    EXPECT_EQ(storedNameFault(c.name, true, c.lead), c.withFolders) << c.name;
    EXPECT_EQ(storedNameFault(c.name, false, c.lead), c.flat) << c.name;
  }
}

std::vector<uint8_t> cabinetWithEntries(const std::vector<std::pair<uint32_t, std::string>>& files,
                                        uint16_t statedCount, uint32_t tableOffset = 36) {
  std::vector<uint8_t> cab(tableOffset, 0);
  cab[0] = 'M', cab[1] = 'S', cab[2] = 'C', cab[3] = 'F';
  for (int i = 0; i < 4; ++i) cab[16 + i] = static_cast<uint8_t>(tableOffset >> (8 * i));
  cab[28] = statedCount & 0xFF;
  cab[29] = statedCount >> 8;
  for (const auto& f : files) {
    for (int i = 0; i < 4; ++i) cab.push_back(static_cast<uint8_t>(f.first >> (8 * i)));
    cab.resize(cab.size() + 12, 0);
    cab.insert(cab.end(), f.second.begin(), f.second.end());
    cab.push_back(0);
  }
  return cab;
}

TEST(CabinetTotals, SumsTheFileTableWithinTheData) {
  auto cab = cabinetWithEntries({{100, "a"}, {2000, "dir\\b"}, {30000, "c"}}, 3);
  EXPECT_EQ(cabinetFileTotal(cab.data(), cab.size()), 32100u);

  // More entries stated than present: the sum ends at the end of the data.
  auto more = cabinetWithEntries({{100, "a"}, {2000, "b"}}, 9);
  EXPECT_EQ(cabinetFileTotal(more.data(), more.size()), 2100u);

  // A name whose terminator lies past the end does not count.
  auto cut = cabinetWithEntries({{100, "a"}, {2000, "bbbb"}}, 2);
  cut.pop_back();
  EXPECT_EQ(cabinetFileTotal(cut.data(), cut.size()), 100u);

  // No signature, or a table offset outside the data: nothing.
  auto foreign = cab;
  foreign[0] = 'X';
  EXPECT_EQ(cabinetFileTotal(foreign.data(), foreign.size()), 0u);
  auto far = cabinetWithEntries({{100, "a"}}, 1);
  far[16] = 0xFF, far[17] = 0xFF;
  EXPECT_EQ(cabinetFileTotal(far.data(), far.size()), 0u);
  EXPECT_EQ(cabinetFileTotal(far.data(), 20), 0u);

  // The total wraps at 32 bits.
  auto big = cabinetWithEntries({{0xFFFFFFF0u, "a"}, {0x20, "b"}}, 2);
  EXPECT_EQ(cabinetFileTotal(big.data(), big.size()), 0x10u);
}

TEST(CabinetTotals, SizesInUnits) {
  struct Case {
    uint32_t bytes;
    int32_t unit;
    double value;
  } cases[] = {
      {0, IDS_UNIT_BYTES, 0},
      {1023, IDS_UNIT_BYTES, 1023},
      {1024, IDS_UNIT_KILOBYTES, 1},
      {1048575, IDS_UNIT_KILOBYTES, 1048575 / 1024.0},
      {1048576, IDS_UNIT_MEGABYTES, 1},
      {0xFFFFFFFFu, IDS_UNIT_MEGABYTES, 4294967295.0 / 1048576},
  };
  for (const Case& c : cases) {
    int32_t unit = 0;
    EXPECT_DOUBLE_EQ(sizeInUnits(c.bytes, &unit), c.value) << c.bytes;
    EXPECT_EQ(unit, c.unit) << c.bytes;
  }
}

TEST(WorkFolder, OnlyPathsWithTheMarkerCount) {
  EXPECT_EQ(isWorkFolderPath("C:\\TEMP\\SX~1A2B~tmp\\"), 1);
  EXPECT_EQ(isWorkFolderPath("SX~"), 1);
  EXPECT_EQ(isWorkFolderPath("C:\\TEMP\\sx~1A2B~tmp\\"), 0);  // case matters
  EXPECT_EQ(isWorkFolderPath("C:\\TEMP\\SX"), 0);
  EXPECT_EQ(isWorkFolderPath("C:\\Program Files\\"), 0);
  EXPECT_EQ(isWorkFolderPath(""), 0);
}

}  // namespace
