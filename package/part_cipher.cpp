/*
 * Turns a password into a check value and a cipher key, and runs part bytes through a keyed,
 * reversible byte transform. passwordCheckValue mixes the password's CRC, while deriveCipherKey
 * makes the key that cipherBytes repeats along a part. The caller's offset picks the key position,
 * so a part can be processed in pieces. The CRC table is the only state kept between calls.
 */
#include "package/part_cipher.h"

#include "platform/byte_order.h"
#include "platform/path_text.h"

namespace {

// The shift counts of the four check-value bytes and their common mask. Every package's check
// value depends on them: changing one makes every package built before unreadable.
const uint8_t checkShiftByte0 = 3;  // left
const uint8_t checkShiftByte1 = 2;  // right
const uint8_t checkShiftByte2 = 5;  // left
const uint8_t checkShiftByte3 = 1;  // right
const uint8_t checkMask = 0xA5;

uint8_t swapNibbles(uint8_t b) { return static_cast<uint8_t>((b << 4) | (b >> 4)); }

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

uint32_t crc32(const uint8_t* bytes, uint32_t count, uint32_t start) {
  // Eight bytes a step through eight tables of 256 (entry 256 k + n: the register after byte n and
  // k zero bytes): the eight look-ups do not wait on each other. Built at the first call.
  static uint32_t table[8 * 256];
  // Entry 1 is nonzero once built; entry 0 stays 0 and could not serve as the mark.
  if (!table[1]) {
    for (uint32_t n = 0; n < 8 * 256; ++n) {
      uint32_t entry = n < 256 ? n : table[n - 256];
      for (int round = 0; round < 8; ++round) entry = (entry & 1) ? (entry >> 1) ^ 0xEDB88320u : entry >> 1;
      table[n] = entry;
    }
  }
  uint32_t crc = start;
  for (; count >= 8; count -= 8, bytes += 8) {
    uint32_t low = crc ^ getLittle32(bytes), high = getLittle32(bytes + 4);
    // The first byte has seven more behind it in this step, so it uses the table for seven zero
    // bytes, at 7 * 256 = 1792; the last byte uses the table at 0.
    crc = table[1792 + (low & 0xFF)] ^ table[1536 + ((low >> 8) & 0xFF)] ^ table[1280 + ((low >> 16) & 0xFF)] ^
          table[1024 + (low >> 24)] ^ table[768 + (high & 0xFF)] ^ table[512 + ((high >> 8) & 0xFF)] ^
          table[256 + ((high >> 16) & 0xFF)] ^ table[high >> 24];
  }
  for (; count; --count) crc = (crc >> 8) ^ table[(crc ^ *bytes++) & 0xFF];
  return crc;
}

uint32_t mixCheckValue(uint32_t value) {
  uint8_t b0 = static_cast<uint8_t>(value), b1 = static_cast<uint8_t>(value >> 8);
  uint8_t b2 = static_cast<uint8_t>(value >> 16), b3 = static_cast<uint8_t>(value >> 24);
  b0 = static_cast<uint8_t>(b0 << checkShiftByte0) ^ checkMask;
  b1 = static_cast<uint8_t>(b1 >> checkShiftByte1) ^ checkMask;
  // The shift keeps just the low three bits: 0xFF becomes 0xE0, then 0x45 after the mask.
  b2 = static_cast<uint8_t>(b2 << checkShiftByte2) ^ checkMask;
  b3 = static_cast<uint8_t>(b3 >> checkShiftByte3) ^ checkMask;
  return b0 | (uint32_t)b1 << 8 | (uint32_t)b2 << 16 | (uint32_t)b3 << 24;
}

uint32_t passwordCheckValue(const char* password) {
  uint32_t length = 0;
  while (password[length]) ++length;
  uint32_t crc = ~crc32(reinterpret_cast<const uint8_t*>(password), length, 0xFFFFFFFFu);
  return mixCheckValue(crc);
}

void deriveCipherKey(const char* password, uint32_t length, uint8_t* key) {
  for (uint32_t i = 0; i < length; ++i)
    key[i] = static_cast<uint8_t>(password[i]) ^ static_cast<uint8_t>(cipherKeyConstant >> (8 * (i % 4)));
}

uint8_t encodeCipherByte(uint8_t plain, uint8_t key) {
  // Plain 0x41 with key 0x0F: inverted 0xBE, XORed 0xB1, swapped 0x1B. Decoding takes the same
  // steps backwards.
  return swapNibbles(static_cast<uint8_t>(~plain) ^ key);
}

uint8_t decodeCipherByte(uint8_t stored, uint8_t key) {
  return static_cast<uint8_t>(~(swapNibbles(stored) ^ key));
}

void cipherBytes(uint8_t* bytes, uint32_t count, uint32_t offset, const uint8_t* key,
                 uint32_t keyLength, CipherDirection direction) {
  // keyLength must not be 0. With a 4-byte key, offset 10 starts at key byte 2.
  uint32_t position = offset % keyLength;
  for (uint32_t i = 0; i < count; ++i) {
    bytes[i] = direction == cipherDecode ? decodeCipherByte(bytes[i], key[position])
                                         : encodeCipherByte(bytes[i], key[position]);
    if (++position == keyLength) position = 0;
  }
}

uint32_t parseCheckValue(const char* text) {
  const char* p = text;
  while (isSpaceByte(*p)) ++p;
  bool negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  // The prefix is skipped only when a digit follows it; otherwise "0x" reads as the digit 0 and
  // stops at the x.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hexDigit(p[2]) >= 0) p += 2;
  uint32_t value = 0;
  for (int digit; (digit = hexDigit(*p)) >= 0; ++p) {
    // One more digit would shift set bits out of the top.
    if (value > 0x0FFFFFFF) return 0xFFFFFFFF;
    value = value << 4 | (uint32_t)digit;
  }
  return negative ? 0u - value : value;
}
