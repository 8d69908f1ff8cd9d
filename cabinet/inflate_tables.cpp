// The Huffman table builder of the deflate decoder, run for every dynamic block; the stub compiles
// this file for speed (see CMakeLists.txt).
#include "cabinet/inflate_bits.h"

namespace inflatebits {

bool buildTable(uint32_t* table, unsigned tableBits, unsigned subBits, const uint8_t* lengths,
                unsigned symbols, const uint32_t* templates) {
  uint16_t count[16] = {0};
  for (unsigned s = 0; s < symbols; ++s) ++count[lengths[s]];
  count[0] = 0;
  int32_t left = 1;
  for (unsigned len = 1; len < 16; ++len) {
    left = 2 * left - count[len];
    if (left < 0) return false;
  }
  uint16_t start[16];
  start[1] = 0;
  for (unsigned len = 1; len < 15; ++len) start[len + 1] = (uint16_t)(start[len] + count[len]);
  uint16_t sorted[litlenSymbols];
  unsigned total = 0;
  for (unsigned s = 0; s < symbols; ++s)
    if (lengths[s]) {
      sorted[start[lengths[s]]++] = (uint16_t)s;
      ++total;
    }

  const uint32_t firstSize = 1u << tableBits;
  if (left > 0)
    for (uint32_t i = 0; i < firstSize; ++i) table[i] = entryBad;
  // Codes are kept bit-reversed, the order the stream sends them in. The next code is this one
  // plus one, shifted left by the growth in length; reversed, that is an increment carried from
  // the top bit of this code's length down, and the shift changes nothing.
  uint32_t next = 0, nextSub = firstSize, sub = 0, prefix = ~0u;
  for (unsigned k = 0; k < total; ++k) {
    unsigned s = sorted[k], len = lengths[s];
    uint32_t rev = next, bit = 1u << (len - 1);
    for (; next & bit; bit >>= 1) next ^= bit;
    next |= bit;
    uint32_t entry = templates[s] + len;
    if (len <= tableBits) {
      for (uint32_t i = rev; i < firstSize; i += 1u << len) table[i] = entry;
      continue;
    }
    if ((rev & (firstSize - 1)) != prefix) {
      prefix = rev & (firstSize - 1);
      sub = nextSub;
      nextSub += 1u << subBits;
      for (uint32_t i = 0; i < (1u << subBits); ++i) table[sub + i] = entryBad;
      table[prefix] = entrySub | (sub << 16);
    }
    for (uint32_t i = rev >> tableBits; i < (1u << subBits); i += 1u << (len - tableBits))
      table[sub + i] = entry;
  }
  return true;
}

}  // namespace inflatebits
