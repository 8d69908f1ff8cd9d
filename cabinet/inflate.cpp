// Deflate decoding with table-driven Huffman codes.
//
// Bits are taken least significant first from a bit buffer of the machine's word size, refilled
// a word at a time while the input has a word left. Near the end of the input it is topped up
// byte by byte and then with zero bytes; those are counted in `overrun`, and consuming one of them
// is damage.
//
// Table entry (32 bits):
//   bits 0-7    code length to consume (for a subtable link: nothing, the link is followed first)
//   bits 8-11   number of extra bits that follow the code (lengths and distances)
//   bit 13      invalid code
//   bit 14      end of block
//   bit 15      subtable link; the value is the subtable's index in the same table
//   bits 16-30  value: literal byte, length base, distance base or subtable index
//   bit 31      literal
#include "cabinet/inflate.h"

#include <stddef.h>
#include <string.h>

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the bit buffer loads little-endian words"
#endif

namespace {

typedef uintptr_t BitWord;
const unsigned wordBits = sizeof(BitWord) * 8;

const uint32_t entryBad = 1u << 13;
const uint32_t entryEnd = 1u << 14;
const uint32_t entrySub = 1u << 15;
const uint32_t entryLiteral = 1u << 31;

struct Bits {
  const uint8_t* in;
  const uint8_t* end;
  BitWord buf;
  unsigned count;
  unsigned overrun;
};

// Tops the buffer up to more than wordBits - 8 bits; false once more zero bytes than one word
// would be needed, which means the stream reads past its input.
__attribute__((noinline)) bool refillSlow(Bits& b) {
  while (b.count <= wordBits - 8) {
    if (b.in < b.end) {
      b.buf |= (BitWord)*b.in++ << b.count;
    } else if (++b.overrun > sizeof(BitWord)) {
      return false;
    }
    b.count += 8;
  }
  return true;
}

// Loads a whole word; bits above `count` then hold the next input bytes, which the next load
// ORs in again unchanged.
inline bool refill(Bits& b) {
  if (b.end - b.in >= (ptrdiff_t)sizeof(BitWord)) {
    BitWord w;
    memcpy(&w, b.in, sizeof w);
    b.buf |= w << b.count;
    b.in += (wordBits - 1 - b.count) >> 3;
    b.count |= wordBits - 8;
    return true;
  }
  return refillSlow(b);
}

inline void consume(Bits& b, unsigned n) {
  b.buf >>= n;
  b.count -= n;
}

inline BitWord low(const Bits& b, unsigned n) { return b.buf & (((BitWord)1 << n) - 1); }

// n <= 16.
bool takeBits(Bits& b, unsigned n, uint32_t* value) {
  if (b.count < n && !refill(b)) return false;
  *value = (uint32_t)low(b, n);
  consume(b, n);
  return true;
}

uint32_t reverseBits(uint32_t code, unsigned length) {
  uint32_t r = 0;
  for (; length; --length, code >>= 1) r = (r << 1) | (code & 1);
  return r;
}

// Builds a lookup table for the canonical code given by `lengths`. Over-subscribed codes are
// damage; codes of an incomplete set are looked up as invalid.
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
  uint32_t code = 0, nextSub = firstSize, sub = 0, prefix = ~0u;
  unsigned previous = total ? lengths[sorted[0]] : 0;
  for (unsigned k = 0; k < total; ++k) {
    unsigned s = sorted[k], len = lengths[s];
    code <<= len - previous;
    previous = len;
    uint32_t rev = reverseBits(code++, len);
    uint32_t entry = templates[s] | len;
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

struct Output {
  uint8_t* at;
  uint8_t* end;
  uint8_t* historyStart;  // the oldest byte a match may reach
};

// Copies a match; the caller has checked that it fits and reaches no further back than history.
// A machine word at a time while the distance allows it, running up to a word past the end
// (wider copies become string instructions on the stub's 32-bit target, slower for short runs).
inline uint8_t* copyMatch(uint8_t* out, uint32_t length, uint32_t distance) {
  const uint8_t* from = out - distance;
  uint8_t* stop = out + length;
  if (distance >= sizeof(BitWord)) {
    do {
      BitWord word;
      memcpy(&word, from, sizeof word);
      memcpy(out, &word, sizeof word);
      out += sizeof word;
      from += sizeof word;
    } while (out < stop);
  } else if (distance == 1) {
    BitWord repeated = (BitWord)0x0101010101010101ull * *from;
    do {
      memcpy(out, &repeated, sizeof repeated);
      out += sizeof repeated;
    } while (out < stop);
  } else {
    do *out++ = *from++;
    while (out < stop);
  }
  return stop;
}

inline uint32_t lookup(const uint32_t* table, BitWord bits, unsigned tableBits, unsigned subBits) {
  uint32_t e = table[bits & ((1u << tableBits) - 1)];
  if (e & entrySub) e = table[(e >> 16) + ((bits >> tableBits) & ((1u << subBits) - 1))];
  return e;
}

// Decodes the symbols of one Huffman block up to its end code.
bool decodeHuffman(Bits& state, Output& o, const uint32_t* litlen, const uint32_t* dist) {
  Bits b = state;
  uint8_t* out = o.at;
  uint8_t* const end = o.end;
  bool ok = false;
  for (;;) {
    // One refill covers a length code with its extra bits and, on 64-bit words, the distance
    // code with its extra bits as well (15 + 5 + 15 + 13 bits).
    if (!refill(b)) break;
    uint32_t e = lookup(litlen, b.buf, litlenTableBits, litlenSubBits);
    consume(b, e & 0xFF);
    if ((int32_t)e < 0) {
      if (out == end) break;
      *out++ = (uint8_t)(e >> 16);
      // A second literal fits in the bits left after the first on either word size.
      if (b.count < 15) continue;
      e = lookup(litlen, b.buf, litlenTableBits, litlenSubBits);
      if ((int32_t)e >= 0) {
        if (e & (entryEnd | entryBad)) {
          consume(b, e & 0xFF);
          ok = (e & entryBad) == 0;
          break;
        }
        continue;  // a length: decoded again after the refill
      }
      consume(b, e & 0xFF);
      if (out == end) break;
      *out++ = (uint8_t)(e >> 16);
      continue;
    }
    if (e & (entryEnd | entryBad)) {
      ok = (e & entryBad) == 0;
      break;
    }
    unsigned extra = (e >> 8) & 0xF;
    uint32_t length = (e >> 16) + (uint32_t)low(b, extra);
    consume(b, extra);
    if (wordBits < 64 && b.count < 15 && !refill(b)) break;
    e = lookup(dist, b.buf, distTableBits, distSubBits);
    consume(b, e & 0xFF);
    if (e & entryBad) break;
    extra = (e >> 8) & 0xF;
    if (wordBits < 64 && b.count < extra && !refill(b)) break;
    uint32_t distance = (e >> 16) + (uint32_t)low(b, extra);
    consume(b, extra);
    if (distance > (uint32_t)(out - o.historyStart) || length > (uint32_t)(end - out)) break;
    out = copyMatch(out, length, distance);
  }
  state = b;
  o.at = out;
  return ok;
}

// A stored block: the rest of the current byte is dropped, then LEN, its complement and LEN
// bytes follow byte-aligned.
bool copyStored(Bits& b, Output& o) {
  consume(b, b.count & 7);
  unsigned held = b.count >> 3;
  if (held < b.overrun) return false;
  b.in -= held - b.overrun;
  b.buf = 0;
  b.count = 0;
  b.overrun = 0;
  if (b.end - b.in < 4) return false;
  uint32_t length = b.in[0] | (b.in[1] << 8);
  uint32_t check = b.in[2] | (b.in[3] << 8);
  b.in += 4;
  if ((length ^ check) != 0xFFFF || length > (uint32_t)(b.end - b.in) ||
      length > (uint32_t)(o.end - o.at))
    return false;
  memcpy(o.at, b.in, length);
  o.at += length;
  b.in += length;
  return true;
}

const uint8_t codeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5,
                                     11, 4, 12, 3, 13, 2, 14, 1, 15};

bool readDynamicTables(Inflater* f, Bits& b) {
  uint32_t litCount, distCount, lengthCodes;
  if (!takeBits(b, 5, &litCount) || !takeBits(b, 5, &distCount) || !takeBits(b, 4, &lengthCodes))
    return false;
  litCount += 257;
  distCount += 1;
  lengthCodes += 4;

  uint8_t lengths[litlenSymbols + distSymbols];
  memset(lengths, 0, 19);
  for (uint32_t i = 0; i < lengthCodes; ++i) {
    uint32_t v;
    if (!takeBits(b, 3, &v)) return false;
    lengths[codeLengthOrder[i]] = (uint8_t)v;
  }
  uint32_t lengthTable[1u << 7];
  uint32_t symbolTemplate[19];
  for (uint32_t s = 0; s < 19; ++s) symbolTemplate[s] = s << 16;
  if (!buildTable(lengthTable, 7, 0, lengths, 19, symbolTemplate)) return false;

  uint32_t total = litCount + distCount;
  for (uint32_t i = 0; i < total;) {
    if (b.count < 7 && !refill(b)) return false;
    uint32_t e = lengthTable[low(b, 7)];
    if (e & entryBad) return false;
    consume(b, e & 0xFF);
    uint32_t symbol = e >> 16;
    if (symbol < 16) {
      lengths[i++] = (uint8_t)symbol;
      continue;
    }
    uint32_t repeat;
    uint8_t value = 0;
    if (symbol == 16) {
      if (i == 0 || !takeBits(b, 2, &repeat)) return false;
      value = lengths[i - 1];
      repeat += 3;
    } else if (symbol == 17) {
      if (!takeBits(b, 3, &repeat)) return false;
      repeat += 3;
    } else {
      if (!takeBits(b, 7, &repeat)) return false;
      repeat += 11;
    }
    if (repeat > total - i) return false;
    memset(lengths + i, value, repeat);
    i += repeat;
  }
  return buildTable(f->litlen, litlenTableBits, litlenSubBits, lengths, litCount,
                    f->litlenTemplate) &&
         buildTable(f->dist, distTableBits, distSubBits, lengths + litCount, distCount,
                    f->distTemplate);
}

}  // namespace

void inflaterReset(Inflater* f) {
  f->historyKept = 0;
  f->lastOutput = 0;
}

void inflaterInit(Inflater* f) {
  inflaterReset(f);
  for (uint32_t s = 0; s < 256; ++s) f->litlenTemplate[s] = entryLiteral | (s << 16);
  f->litlenTemplate[256] = entryEnd;
  uint32_t base = 3;
  for (uint32_t i = 0; i < 28; ++i) {
    uint32_t extra = i < 8 ? 0 : (i - 4) >> 2;
    f->litlenTemplate[257 + i] = (base << 16) | (extra << 8);
    base += 1u << extra;
  }
  f->litlenTemplate[285] = 258u << 16;
  f->litlenTemplate[286] = f->litlenTemplate[287] = entryBad;
  base = 1;
  for (uint32_t i = 0; i < 30; ++i) {
    uint32_t extra = i < 4 ? 0 : (i - 2) >> 1;
    f->distTemplate[i] = (base << 16) | (extra << 8);
    base += 1u << extra;
  }
  f->distTemplate[30] = f->distTemplate[31] = entryBad;

  uint8_t lengths[litlenSymbols];
  memset(lengths, 8, 144);
  memset(lengths + 144, 9, 112);
  memset(lengths + 256, 7, 24);
  memset(lengths + 280, 8, 8);
  buildTable(f->fixedLitlen, litlenTableBits, 0, lengths, litlenSymbols, f->litlenTemplate);
  memset(lengths, 5, distSymbols);
  buildTable(f->fixedDist, distTableBits, 0, lengths, distSymbols, f->distTemplate);
}

int32_t inflaterRun(Inflater* f, const uint8_t* in, uint32_t inSize, uint32_t outLimit,
                    uint8_t** out, uint32_t* outSize) {
  if (outLimit > inflateMaxOutput) return 0;
  // Slide the previous run's output into the history.
  uint8_t* const outStart = f->window + inflateHistorySize;
  uint32_t kept = f->historyKept + f->lastOutput;
  if (kept > inflateHistorySize) kept = inflateHistorySize;
  memmove(outStart - kept, outStart + f->lastOutput - kept, kept);
  f->historyKept = kept;
  f->lastOutput = 0;

  Bits b = {in, in + inSize, 0, 0, 0};
  Output o = {outStart, outStart + outLimit, outStart - kept};
  for (;;) {
    uint32_t header;
    if (!takeBits(b, 3, &header)) return 0;
    bool ok;
    switch (header >> 1) {
      case 0:
        ok = copyStored(b, o);
        break;
      case 1:
        ok = decodeHuffman(b, o, f->fixedLitlen, f->fixedDist);
        break;
      case 2:
        ok = readDynamicTables(f, b) && decodeHuffman(b, o, f->litlen, f->dist);
        break;
      default:
        ok = false;
    }
    // Zero bytes beyond the input may pad the buffer but never be consumed.
    if (!ok || b.overrun * 8 > b.count) return 0;
    if (header & 1) break;
    // A stream may also end with a non-final block at the end of its input.
    uint32_t bitsLeft = (uint32_t)(b.end - b.in) * 8 + b.count - b.overrun * 8;
    if (bitsLeft < 8) break;
  }
  f->lastOutput = (uint32_t)(o.at - outStart);
  *out = outStart;
  *outSize = f->lastOutput;
  return 1;
}
