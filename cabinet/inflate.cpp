// Deflate decoding: block headers, the code lengths of the Huffman tables and stored blocks; the
// table builder is in inflate_tables.cpp, the symbol loop in inflate_huffman.cpp.
#include "cabinet/inflate.h"

#include "cabinet/inflate_bits.h"

namespace {

using namespace inflatebits;

// Tops the buffer up to at least wordBits - 8 bits; false once more zero bytes than one word
// would be needed, which means the stream reads past its input.
bool refillSlow(Bits& b) {
  while (b.count < wordBits - 8) {
    if (b.in < b.end) {
      b.buf |= (BitWord)*b.in++ << b.count;
    } else if (++b.overrun > sizeof(BitWord)) {
      return false;
    }
    b.count += 8;
  }
  return true;
}

bool refill(Bits& b) {
  if (b.end - b.in < (ptrdiff_t)sizeof(BitWord)) return refillSlow(b);
  refillWord(b);
  return true;
}

// n <= 16.
bool takeBits(Bits& b, unsigned n, uint32_t* value) {
  if (b.count < n && !refill(b)) return false;
  *value = (uint32_t)low(b, n);
  consume(b, n);
  return true;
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
  f->historyEnd = 0;
}

void inflaterInit(Inflater* f) {
  inflaterReset(f);
  for (uint32_t s = 0; s < 256; ++s) f->litlenTemplate[s] = entryLiteral | (s << 16);
  f->litlenTemplate[256] = entryEnd;
  uint32_t base = 3;
  for (uint32_t i = 0; i < 28; ++i) {
    uint32_t extra = i < 8 ? 0 : (i - 4) >> 2;
    f->litlenTemplate[257 + i] = (base << 16) | (extra << 8) | extra;
    base += 1u << extra;
  }
  f->litlenTemplate[285] = 258u << 16;
  f->litlenTemplate[286] = f->litlenTemplate[287] = entryBad;
  base = 1;
  for (uint32_t i = 0; i < 30; ++i) {
    uint32_t extra = i < 4 ? 0 : (i - 2) >> 1;
    f->distTemplate[i] = (base << 16) | (extra << 8) | extra;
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
  // The history is the window's bytes before historyEnd, at most inflateHistorySize of them.
  uint32_t kept = f->historyEnd < inflateHistorySize ? f->historyEnd : inflateHistorySize;
  if (f->historyEnd + outLimit > inflateWindowSize) {
    memmove(f->window, f->window + f->historyEnd - kept, kept);
    f->historyEnd = kept;
  }
  uint8_t* const outStart = f->window + f->historyEnd;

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
  uint32_t produced = (uint32_t)(o.at - outStart);
  f->historyEnd += produced;
  *out = outStart;
  *outSize = produced;
  return 1;
}
