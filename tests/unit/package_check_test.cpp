// The integrity record at the end of the settings block, with zlib's CRC-32 as the reference.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "builder/settings_codec.h"
#include "package/package_check.h"
#include "package/part_cipher.h"
#include "package/settings_block.h"
#include "resources/resource_ids.h"
#include "startup/package_settings.h"
#include "tests/unit/no_embedded_files.h"

namespace {

typedef std::vector<uint8_t> Bytes;

uint32_t referenceCrc(const Bytes& bytes) { return (uint32_t)::crc32(0L, bytes.data(), (uInt)bytes.size()); }

void append32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back((uint8_t)(v >> (8 * i)));
}

const uint32_t partsCrc = 0x89ABCDEFu;

// One part of 1234 bytes, title "Demo", show mode 2, written out by hand.
const Bytes plainBlock = {0x53, 0x46, 0x58, 0x01, 0xD2, 0x04, 0x00, 0x00, 0x04, 0x04,
                          0x00, 0x44, 0x65, 0x6D, 0x6F, 0x94, 0x02};

// The block with its integrity record appended by hand: tag 19, length 8, the two CRCs.
Bytes sealedBlock() {
  Bytes block = plainBlock;
  block.insert(block.end(), {19, 8, 0});
  append32(block, referenceCrc(plainBlock));
  append32(block, partsCrc);
  return block;
}

SettingsDescription blockDescription() {
  SettingsDescription settings;
  settings.partSizes = {1234};
  settings.entries = {{TagTitle, 0, {'D', 'e', 'm', 'o'}}, {TagShowMode, 2, {}}};
  return settings;
}

TEST(IntegrityRecord, BuilderAppendsItAsTheLastRecord) {
  Bytes expected = sealedBlock();
  scrambleSettings(expected.data(), (uint32_t)expected.size());
  EXPECT_EQ(encodeCheckedSettings(blockDescription(), partsCrc), expected);
}

TEST(IntegrityRecord, AnIntactBlockPassesAndGivesThePartsCrc) {
  Bytes block = sealedBlock();
  PartsChecksum parts = {0, 0};
  EXPECT_EQ(checkSettingsIntegrity(block.data(), (uint32_t)block.size(), &parts), 0);
  EXPECT_EQ(parts.present, 1);
  EXPECT_EQ(parts.crc, partsCrc);
  EXPECT_EQ(checkPartsIntegrity(parts, partsCrc), 0);
  EXPECT_EQ(checkPartsIntegrity(parts, partsCrc ^ 0x100), IDS_PACKAGE_DAMAGED);
}

// Found by its position, the record catches damage anywhere before it, the signature, part table
// and record lengths included, and in its own CRC of the block.
TEST(IntegrityRecord, EveryFlippedByteBeforeItOrInTheBlockCrcIsDamage) {
  const Bytes intact = sealedBlock();
  const size_t record = plainBlock.size();
  for (size_t at = 0; at < record + 3 + 4; ++at) {
    if (at >= record && at < record + 3) continue;  // the tag and length: then there is no record
    for (uint8_t bit : {0x01, 0x80}) {
      Bytes block = intact;
      block[at] ^= bit;
      PartsChecksum parts;
      EXPECT_EQ(checkSettingsIntegrity(block.data(), (uint32_t)block.size(), &parts), IDS_PACKAGE_DAMAGED)
          << "byte " << at << " bit " << (int)bit;
    }
  }
}

TEST(IntegrityRecord, BlocksWithoutItAreNotChecked) {
  const Bytes withOtherLastRecord = {0x53, 0x46, 0x58, 0x00, 0x04, 0x08, 0x00, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  for (const Bytes& block : {plainBlock, Bytes(plainBlock.begin(), plainBlock.begin() + 4), withOtherLastRecord}) {
    PartsChecksum parts = {1, 7};
    EXPECT_EQ(checkSettingsIntegrity(block.data(), (uint32_t)block.size(), &parts), 0);
    EXPECT_EQ(parts.present, 0);
    EXPECT_EQ(checkPartsIntegrity(parts, 12345), 0);
  }
}

// A stub that does not know the record reads the block as it reads the one without it: the
// settings parser steps over unknown data tags by their length.
TEST(IntegrityRecord, TheSettingsParserStepsOverIt) {
  Bytes block = sealedBlock();
  resetPackageSettings(0);
  ASSERT_EQ(parseSettings(block.data(), (uint32_t)block.size(), noembedded::loaders), 0);
  EXPECT_EQ(packageSettings.partCount, 1u);
  EXPECT_EQ(packageSettings.PartSizeTable[0], 1234u);
  EXPECT_STREQ(packageSettings.title, "Demo");
  EXPECT_EQ(packageSettings.showMode, 2);
  resetPackageSettings(0);

  SettingsDescription decoded = decodeSettings(encodeCheckedSettings(blockDescription(), partsCrc));
  ASSERT_EQ(decoded.entries.size(), 3u);
  EXPECT_EQ(decoded.entries.back().tag, TagIntegrity);
}

TEST(Crc32, PieceByPieceEqualsTheWholeAndZlib) {
  Bytes data(700000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = (uint8_t)(i * 131 + (i >> 9));
  for (size_t piece : {(size_t)1, (size_t)4093, (size_t)262144}) {
    uint32_t crc = crcRegisterStart;
    for (size_t at = 0; at < data.size(); at += piece) {
      size_t n = std::min(piece, data.size() - at);
      crc = crc32(data.data() + at, (uint32_t)n, crc);
    }
    EXPECT_EQ(~crc, referenceCrc(data)) << piece;
  }
}

}  // namespace
