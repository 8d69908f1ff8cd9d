// The parts of the deflate decoder that its source files share: the bit buffer, the table
// entries, the output bounds, the table builder and the symbol loop. inflate.cpp reads block
// headers and code lengths; inflate_tables.cpp builds the tables and inflate_huffman.cpp holds the
// symbol loop, both of which the stub compiles for speed.
//
// Bits are taken least significant first from a bit buffer of the machine's word size, refilled
// a word at a time while the input has a word left. Near the end of the input it is topped up
// byte by byte and then with zero bytes; those are counted in `overrun`, and consuming one of them
// is damage.
//
// Table entry (32 bits):
//   bits 0-7    bits to consume: the code's length, for lengths and distances with their extra
//               bits (for a subtable link: nothing, the link is followed first)
//   bits 8-11   extra bits (lengths and distances)
//   bit 12      literal
//   bit 13      invalid code
//   bit 14      end of block
//   bit 15      subtable link; the value is the subtable's index in the same table
//   bits 16-31  value: literal byte, length base, distance base or subtable index
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "cabinet/inflate.h"

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the bit buffer loads little-endian words"
#endif

namespace inflatebits {

typedef uintptr_t BitWord;
const unsigned wordBits = sizeof(BitWord) * 8;

const uint32_t entryLiteral = 1u << 12;
const uint32_t entryBad = 1u << 13;
const uint32_t entryEnd = 1u << 14;
const uint32_t entrySub = 1u << 15;

struct Bits {
  const uint8_t* in;
  const uint8_t* end;
  BitWord buf;
  unsigned count;
  unsigned overrun;
};

// Loads a whole word, which the caller has made sure is there; bits above `count` then hold the
// next input bytes, which the next load ORs in again unchanged.
inline void refillWord(Bits& b) {
  BitWord w;
  memcpy(&w, b.in, sizeof w);
  b.buf |= w << b.count;
  b.in += (wordBits - 1 - b.count) >> 3;
  b.count |= wordBits - 8;
}

inline void consume(Bits& b, unsigned n) {
  b.buf >>= n;
  b.count -= n;
}

inline BitWord low(const Bits& b, unsigned n) { return b.buf & (((BitWord)1 << n) - 1); }

struct Output {
  uint8_t* at;
  uint8_t* end;
  uint8_t* historyStart;  // the oldest byte a match may reach
};

// Copies a match; the caller has checked that it reaches no further back than history, and starts
// it at most at the output's end. In steps of 16 bytes, each a run of machine-word moves in order,
// which is right for any distance of at least a word; running up to 15 bytes past the match, which
// inflateCopySlack covers. Plain word moves: wider copies become string instructions on the stub's
// 32-bit target, slower for short runs. The loops are marked as rarely repeating (most matches
// take one step), so that the compiler leaves the registers to the symbol loop around them.
const uint32_t copyStep = 16;

const uint32_t longestMatch = 258;
static_assert(inflateCopySlack >= longestMatch + copyStep - 1, "a match copy stays in the window");

inline uint8_t* copyMatch(uint8_t* out, uint32_t length, uint32_t distance) {
  const uint8_t* from = out - distance;
  uint8_t* stop = out + length;
  if (distance >= sizeof(BitWord)) {
    do {
#pragma GCC unroll 4
      for (uint32_t k = 0; k < copyStep; k += sizeof(BitWord)) {
        BitWord word;
        memcpy(&word, from + k, sizeof word);
        memcpy(out + k, &word, sizeof word);
      }
      out += copyStep;
      from += copyStep;
    } while (__builtin_expect(out < stop, 0));
  } else if (distance == 1) {
    BitWord repeated = (BitWord)0x0101010101010101ull * *from;
    do {
      memcpy(out, &repeated, sizeof repeated);
      out += sizeof repeated;
    } while (__builtin_expect(out < stop, 0));
  } else {
    do *out++ = *from++;
    while (__builtin_expect(out < stop, 0));
  }
  return stop;
}

// The entry of the code at the start of `bits`. The first level is indexed by `first`, which holds
// the same low tableBits bits as `bits` but may be ready sooner.
inline uint32_t lookup(const uint32_t* table, BitWord first, BitWord bits, unsigned tableBits,
                       unsigned subBits) {
  uint32_t e = table[first & ((1u << tableBits) - 1)];
  if (e & entrySub) e = table[(e >> 16) + ((bits >> tableBits) & ((1u << subBits) - 1))];
  return e;
}

// Builds a lookup table for the canonical code given by `lengths`: each code's entry is its
// symbol's template plus the code's length. Over-subscribed codes are damage; codes of an
// incomplete set are looked up as invalid.
bool buildTable(uint32_t* table, unsigned tableBits, unsigned subBits, const uint8_t* lengths,
                unsigned symbols, const uint32_t* templates);

// Decodes the symbols of one Huffman block up to its end code; false for damaged data.
bool decodeHuffman(Bits& state, Output& o, const uint32_t* litlen, const uint32_t* dist);

}  // namespace inflatebits
