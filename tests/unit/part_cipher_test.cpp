#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "builder/parts_crc.h"
#include "package/package_check.h"
#include "package/part_cipher.h"

namespace {

TEST(PartCipher, DecodeUndoesEncodeForEveryByteAndKey) {
  for (int key = 0; key < 256; ++key)
    for (int plain = 0; plain < 256; ++plain)
      ASSERT_EQ(decodeCipherByte(encodeCipherByte(plain, key), key), plain) << key << " " << plain;
  // Not an involution: deciphering twice does not give the plain byte back.
  int same = 0;
  for (int plain = 0; plain < 256; ++plain)
    same += decodeCipherByte(decodeCipherByte(plain, 0x5A), 0x5A) == plain;
  EXPECT_LT(same, 256);
}

TEST(PartCipher, EncodeComplementsXorsAndSwapsNibbles) {
  // ~0x12 = 0xED, ^0x0F = 0xE2, swapped 0x2E.
  EXPECT_EQ(encodeCipherByte(0x12, 0x0F), 0x2E);
  EXPECT_EQ(decodeCipherByte(0x2E, 0x0F), 0x12);
}

TEST(PartCipher, KeyRepeatsTheConstantEveryFourBytes) {
  const char* password = "abcde";
  uint8_t key[5];
  deriveCipherKey(password, 5, key);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(key[i], static_cast<uint8_t>(password[i] ^ (cipherKeyConstant >> (8 * (i % 4)))));
  EXPECT_EQ(key[4], static_cast<uint8_t>('e' ^ (cipherKeyConstant & 0xFF)));
}

TEST(PartCipher, KeyPositionFollowsTheOffsetWithinAPart) {
  std::vector<uint8_t> plain(1000);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 7);
  uint8_t key[6];
  deriveCipherKey("secret", 6, key);
  std::vector<uint8_t> whole = plain, pieces = plain;
  cipherBytes(whole.data(), 1000, 0, key, 6, cipherEncode);
  cipherBytes(pieces.data(), 333, 0, key, 6, cipherEncode);
  cipherBytes(pieces.data() + 333, 667, 333, key, 6, cipherEncode);
  EXPECT_EQ(whole, pieces);
  for (size_t i = 0; i < plain.size(); ++i) ASSERT_EQ(whole[i], encodeCipherByte(plain[i], key[i % 6]));
  cipherBytes(whole.data(), 1000, 0, key, 6, cipherDecode);
  EXPECT_EQ(whole, plain);

  // A one-character password uses one key byte for every byte.
  uint8_t single[1];
  deriveCipherKey("x", 1, single);
  std::vector<uint8_t> zeros(16, 0);
  cipherBytes(zeros.data(), 16, 5, single, 1, cipherEncode);
  for (uint8_t b : zeros) EXPECT_EQ(b, encodeCipherByte(0, single[0]));
}

TEST(PasswordCheckValue, IsTheMixedStandardCrc) {
  for (const std::string& password :
       std::vector<std::string>{"", "a", "correct horse", std::string(127, 'p')}) {
    uint32_t standard = ::crc32(0L, reinterpret_cast<const Bytef*>(password.data()), password.size());
    EXPECT_EQ(passwordCheckValue(password.c_str()), mixCheckValue(standard)) << password;
    EXPECT_EQ(~crc32(reinterpret_cast<const uint8_t*>(password.data()), password.size(), 0xFFFFFFFFu),
              standard);
  }
  // The empty password's CRC is 0: every byte of its check value is the mask.
  uint32_t empty = passwordCheckValue("");
  EXPECT_EQ(empty, mixCheckValue(0));
  EXPECT_EQ(empty & 0xFF, (empty >> 8) & 0xFF);
  EXPECT_EQ(empty & 0xFF, empty >> 24);
  EXPECT_NE(passwordCheckValue("right"), passwordCheckValue("wrong"));
}

// The builder's CRC of the parts goes through zlib; piece by piece it must keep the register of
// the stub's own routine, from any start.
TEST(PartsCrc, KeepsTheRegisterOfTheStubsRoutine) {
  std::vector<uint8_t> bytes(100000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
  for (uint32_t start : {0xFFFFFFFFu, 0u, 0x12345678u}) {
    uint32_t whole = crc32(bytes.data(), (uint32_t)bytes.size(), start);
    uint32_t pieces = partsCrc(bytes.data(), 1, start);
    pieces = partsCrc(bytes.data() + 1, 65535, pieces);
    pieces = partsCrc(bytes.data() + 65536, bytes.size() - 65536, pieces);
    EXPECT_EQ(pieces, whole) << start;
    EXPECT_EQ(partsCrc(bytes.data(), 0, start), start);
  }
}

// A cabinet's tables are written as zeros and filled in once its blocks are written: the register
// taken over the zeros, corrected, must be that of the final bytes, wherever the zeros lie.
TEST(PartsCrc, FillingInZerosCorrectsTheRegister) {
  std::vector<uint8_t> tables(3000);
  for (size_t i = 0; i < tables.size(); ++i) tables[i] = static_cast<uint8_t>(i * 7 + 1);
  struct Case {
    size_t before, size, after;
  } cases[] = {{0, 3000, 70000}, {5, 1, 0}, {100, 2999, 1}, {0, 36, 0}, {70000, 3000, 123457}};
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes(c.before + c.size + c.after);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>((i * 2654435761u) >> 11);
    std::fill(bytes.begin() + c.before, bytes.begin() + c.before + c.size, 0);
    uint32_t overZeros = partsCrc(bytes.data(), bytes.size(), crcRegisterStart);
    std::copy(tables.begin(), tables.begin() + c.size, bytes.begin() + c.before);
    EXPECT_EQ(partsCrcFilledIn(overZeros, tables.data(), c.size, c.after),
              partsCrc(bytes.data(), bytes.size(), crcRegisterStart))
        << c.before << " " << c.size << " " << c.after;
  }
}

TEST(PasswordCheckValue, MixShiftsEachByteWithinItself) {
  // A shift loses bits at the edge of its own byte and never moves them into the next one.
  uint32_t all = mixCheckValue(0xFFFFFFFFu) ^ mixCheckValue(0);
  for (int b = 0; b < 4; ++b) {
    uint8_t kept = static_cast<uint8_t>(all >> (8 * b));
    EXPECT_NE(kept, 0xFF) << b;  // some bits are lost
    EXPECT_NE(kept, 0) << b;
    uint32_t oneByte = mixCheckValue(0xFFu << (8 * b)) ^ mixCheckValue(0);
    EXPECT_EQ(oneByte, static_cast<uint32_t>(kept) << (8 * b)) << b;
  }
}

}  // namespace
