// Known answers for the package format: literal bytes worked out by hand from the format's rules,
// never from this code. Every package already built depends on these exact values, so a change of
// a scrambling or cipher constant must fail here even when every round trip still holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder/settings_codec.h"
#include "package/part_cipher.h"
#include "package/settings_block.h"
#include "startup/package_settings.h"
#include "tests/unit/no_embedded_files.h"

namespace {

typedef std::vector<uint8_t> Bytes;

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Parts of 1234 and 0xABCDEF bytes; title "Demo", run file "setup.exe", default folder "C:\Demo",
// show mode 2.
const Bytes plainBlock = {
    0x53, 0x46, 0x58, 0x02, 0xD2, 0x04, 0x00, 0x00, 0xEF, 0xCD, 0xAB, 0x00,
    0x04, 0x04, 0x00, 0x44, 0x65, 0x6D, 0x6F, 0x07, 0x09, 0x00, 0x73, 0x65,
    0x74, 0x75, 0x70, 0x2E, 0x65, 0x78, 0x65, 0x09, 0x07, 0x00, 0x43, 0x3A,
    0x5C, 0x44, 0x65, 0x6D, 0x6F, 0x94, 0x02,
};
const Bytes scrambledBlock = {
    0x79, 0x58, 0xA9, 0x3C, 0x21, 0xBB, 0xEB, 0xDB, 0x35, 0x67, 0x11, 0x9B,
    0xCB, 0x3B, 0x6B, 0x1F, 0x1D, 0xED, 0xDD, 0x6B, 0x9B, 0xFA, 0xDD, 0x8C,
    0x8D, 0xED, 0xAD, 0x78, 0xDC, 0xFD, 0x3C, 0xCA, 0x3A, 0x3A, 0x1E, 0xB9,
    0xCF, 0xBD, 0xBF, 0x0F, 0x3F, 0xF0, 0x89,
};

SettingsDescription blockDescription() {
  SettingsDescription settings;
  settings.partSizes = {1234, 0xABCDEF};
  settings.entries = {{TagTitle, 0, bytesOf("Demo")},
                      {TagRunFile, 0, bytesOf("setup.exe")},
                      {TagDefaultFolder, 0, bytesOf("C:\\Demo")},
                      {TagShowMode, 2, {}}};
  return settings;
}

TEST(SettingsBlockVectors, ScramblesAndDescramblesTheFixedBlock) {
  Bytes block = plainBlock;
  scrambleSettings(block.data(), (uint32_t)block.size());
  EXPECT_EQ(block, scrambledBlock);
  block = scrambledBlock;
  descrambleSettings(block.data(), (uint32_t)block.size());
  EXPECT_EQ(block, plainBlock);
}

TEST(SettingsBlockVectors, RollingKeyRestartsAfterItsBound) {
  // Zero bytes scrambled show the key: 0x3B first, 0xE1 at position 166, then 0x3B again.
  Bytes zeros(170, 0);
  scrambleSettings(zeros.data(), (uint32_t)zeros.size());
  EXPECT_EQ(zeros[0], 0x4C);
  EXPECT_EQ(zeros[1], 0x3C);
  EXPECT_EQ(zeros[166], 0xE1);
  EXPECT_EQ(zeros[167], 0x4C);
  EXPECT_EQ(zeros[168], 0x3C);
}

TEST(SettingsBlockVectors, BuilderEncodesAndDecodesTheFixedBlock) {
  EXPECT_EQ(encodeSettings(blockDescription()), scrambledBlock);

  SettingsDescription decoded = decodeSettings(scrambledBlock);
  SettingsDescription expected = blockDescription();
  EXPECT_EQ(decoded.partSizes, expected.partSizes);
  ASSERT_EQ(decoded.entries.size(), expected.entries.size());
  for (size_t i = 0; i < expected.entries.size(); ++i) {
    EXPECT_EQ(decoded.entries[i].tag, expected.entries[i].tag) << i;
    EXPECT_EQ(decoded.entries[i].value, expected.entries[i].value) << i;
    EXPECT_EQ(decoded.entries[i].data, expected.entries[i].data) << i;
  }
}

TEST(SettingsBlockVectors, StubReadsTheFixedBlock) {
  resetPackageSettings(0);
  Bytes block = scrambledBlock;
  descrambleSettings(block.data(), (uint32_t)block.size());
  ASSERT_EQ(parseSettings(block.data(), (uint32_t)block.size(), noembedded::loaders), 0);
  EXPECT_EQ(packageSettings.partCount, 2u);
  EXPECT_EQ(packageSettings.PartSizeTable[0], 1234u);
  EXPECT_EQ(packageSettings.PartSizeTable[1], 0xABCDEFu);
  EXPECT_STREQ(packageSettings.title, "Demo");
  EXPECT_STREQ(packageSettings.runFile, "setup.exe");
  EXPECT_STREQ(packageSettings.defaultFolder, "C:\\Demo");
  EXPECT_EQ(packageSettings.showMode, 2);
  resetPackageSettings(0);
}

// 127 bytes, every one printable: 0x21 + (7i mod 94).
std::string longPassword() {
  std::string s;
  for (int i = 0; i < 127; ++i) s += (char)(0x21 + (i * 7) % 94);
  return s;
}

struct CheckValueVector {
  const char* name;
  std::string password;
  uint32_t checkValue;
};

TEST(CheckValueVectors, PasswordsHaveTheirStoredCheckValues) {
  const CheckValueVector vectors[] = {
      {"empty", "", 0xA5A5A5A5u},             // CRC 0x00000000
      {"one byte", "a", 0xD1458ABDu},         // CRC 0xE8B7BE43
      {"six bytes", "secret", 0x8BE59F8Du},   // CRC 0x5CA2E8E5
      {"high bit", "caf\xE9", 0xF0C5897Du},   // CRC 0xABB3B01B
      {"127 bytes", longPassword(), 0xAB458EC5u},  // CRC 0x1C27AC0C
  };
  for (const CheckValueVector& v : vectors)
    EXPECT_EQ(passwordCheckValue(v.password.c_str()), v.checkValue)
        << v.name << ": 0x" << std::hex << passwordCheckValue(v.password.c_str());
}

// The stored bytes hold for the constant 0x5A3C96E1 (bytes E1 96 3C 5A), with which the password
// "K\xE9y!5" gives the key AA 7F 45 7B D4.
const uint32_t vectorConstant = 0x5A3C96E1u;
const char cipherPassword[] = "K\xE9y!5";
const std::string cipherPlain = "A small part of 32 bytes, here.\n";
const Bytes cipherStored = {
    0x41, 0x0A, 0x9C, 0x9E, 0xA4, 0x93, 0xCE, 0xA9, 0x4F, 0xA4, 0x72, 0x4F,
    0xA9, 0xBE, 0xD4, 0x57, 0x3B, 0x88, 0x4A, 0x94, 0xC2, 0x4F, 0xFD, 0x7F,
    0x70, 0x57, 0x8E, 0xFD, 0x6F, 0xE4, 0xB7, 0xA8,
};

class CipherVectors : public ::testing::Test {
 protected:
  void SetUp() override {
    if (cipherKeyConstant != vectorConstant)
      GTEST_SKIP() << "the stored bytes hold for the cipher constant 0x5A3C96E1; this build has "
                   << "SFX_CIPHER_KEY=0x" << std::hex << cipherKeyConstant;
  }
  const Bytes key = {0xAA, 0x7F, 0x45, 0x7B, 0xD4};
};

TEST_F(CipherVectors, DerivesTheKeyFromThePassword) {
  Bytes derived(key.size());
  deriveCipherKey(cipherPassword, (uint32_t)derived.size(), derived.data());
  EXPECT_EQ(derived, key);
}

TEST_F(CipherVectors, EnciphersAndDeciphersThePart) {
  ASSERT_EQ(cipherPlain.size(), cipherStored.size());
  for (size_t i = 0; i < cipherPlain.size(); ++i) {
    uint8_t k = key[i % key.size()];
    EXPECT_EQ(encodeCipherByte((uint8_t)cipherPlain[i], k), cipherStored[i]) << i;
    EXPECT_EQ(decodeCipherByte(cipherStored[i], k), (uint8_t)cipherPlain[i]) << i;
  }

  Bytes part = bytesOf(cipherPlain);
  cipherBytes(part.data(), (uint32_t)part.size(), 0, key.data(), (uint32_t)key.size(), cipherEncode);
  EXPECT_EQ(part, cipherStored);
  cipherBytes(part.data(), (uint32_t)part.size(), 0, key.data(), (uint32_t)key.size(), cipherDecode);
  EXPECT_EQ(part, bytesOf(cipherPlain));

  // Deciphering from the middle of the part: the key position is the offset mod the key length.
  Bytes tail(cipherStored.begin() + 13, cipherStored.end());
  cipherBytes(tail.data(), (uint32_t)tail.size(), 13, key.data(), (uint32_t)key.size(), cipherDecode);
  EXPECT_EQ(tail, bytesOf(cipherPlain.substr(13)));
}

}  // namespace
