// LZX decoding.
//
// The bit stream is a sequence of little-endian 16-bit words whose bits are taken most significant
// first. The reader keeps them left-aligned in a buffer of the machine's word size, topped up with
// whole words once it holds fewer than 17 bits; past the end of the input it feeds zero words,
// counted in `padWords`, and consuming one of them is damage.
#include "cabinet/lzx.h"

#include <string.h>

#include "platform/byte_order.h"

namespace {

typedef uintptr_t BitWord;
const uint32_t wordBits = sizeof(BitWord) * 8;

struct Bits {
  const uint8_t* in;
  const uint8_t* end;
  BitWord buf;
  uint32_t count;
  uint32_t padWords;
};

// The buffer holds wordBits / 16 zero words at most unconsumed; needing one more means one was
// consumed.
__attribute__((noinline)) bool refill(Bits& b) {
  while (b.count <= wordBits - 16) {
    BitWord word = 0;
    if (b.end - b.in >= 2) {
      word = b.in[0] | (b.in[1] << 8);
      b.in += 2;
    } else if (++b.padWords > wordBits / 16) {
      return false;
    }
    b.buf |= word << (wordBits - 16 - b.count);
    b.count += 16;
  }
  return true;
}

// Runs an out-of-line step on a copy of `b` where words are 64 bits, so that the decoding loop
// may keep `b` itself in registers. The stub's 32-bit build keeps the bytes that costs it.
template <typename Step>
inline bool onCopy(Bits& b, Step step) {
  if (wordBits < 64) return step(b);
  Bits copy = b;
  bool ok = step(copy);
  b = copy;
  return ok;
}

inline bool fill(Bits& b) {
  if (b.count >= 17) return true;
  // Where eight bytes are left, as many whole words as the buffer has room for, in one load: the
  // bits past `count` are then the stream's next ones, which a later top-up ORs in again.
  if (wordBits == 64 && b.end - b.in >= 8) {
    uint64_t v = getLittle32(b.in) | (uint64_t)getLittle32(b.in + 4) << 32;
    // The four words in stream order, the first one on top.
    v = v << 32 | v >> 32;
    v = (v & 0x0000FFFF0000FFFFull) << 16 | ((v >> 16) & 0x0000FFFF0000FFFFull);
    uint32_t words = (wordBits - b.count) / 16;
    b.buf |= (BitWord)(v >> b.count);
    b.in += 2 * words;
    b.count += 16 * words;
    return true;
  }
  return onCopy(b, refill);
}

inline void consume(Bits& b, uint32_t n) {
  b.buf <<= n;
  b.count -= n;
}

inline uint32_t peek(const Bits& b, uint32_t n) { return (uint32_t)(b.buf >> (wordBits - n)); }

// n <= 16.
inline bool readBits(Bits& b, uint32_t n, uint32_t* value) {
  if (!fill(b)) return false;
  *value = n ? peek(b, n) : 0;
  consume(b, n);
  return true;
}

bool padConsumed(const Bits& b) { return b.padWords * 16 > b.count; }

// Builds the lookup table of `bits` bits and the sorted symbols of the canonical code given by
// `lengths` (each at most 16). An over-subscribed code is damage; unused codes of an incomplete one
// decode as damage.
bool buildCode(LzxCode& c, const uint8_t* lengths, uint32_t symbols, uint32_t bits) {
  memset(c.count, 0, sizeof c.count);
  for (uint32_t s = 0; s < symbols; ++s) ++c.count[lengths[s]];
  c.count[0] = 0;
  int32_t left = 1;
  uint16_t next[lzxLongestCode + 2];
  next[1] = 0;
  for (uint32_t len = 1; len <= lzxLongestCode; ++len) {
    left = 2 * left - c.count[len];
    if (left < 0) return false;
    next[len + 1] = (uint16_t)(next[len] + c.count[len]);
  }
  for (uint32_t s = 0; s < symbols; ++s)
    if (lengths[s]) c.sorted[next[lengths[s]]++] = (uint16_t)s;

  memset(c.table, 0, sizeof(uint16_t) << bits);
  uint32_t code = 0, k = 0;
  for (uint32_t len = 1; len <= bits; ++len, code <<= 1)
    for (uint32_t n = c.count[len]; n; --n, ++k, ++code) {
      uint16_t entry = (uint16_t)((c.sorted[k] << 5) | len);
      uint32_t first = code << (bits - len);
      for (uint32_t i = 0; i < (1u << (bits - len)); ++i) c.table[first + i] = entry;
    }
  return true;
}

// Codes longer than the table: walked length by length through the counts.
__attribute__((noinline)) bool decodeLong(Bits& b, const LzxCode& c, uint32_t* symbol) {
  uint32_t bits = peek(b, 16);
  int32_t code = 0, first = 0, index = 0;
  for (uint32_t len = 1; len <= lzxLongestCode; ++len) {
    code |= (bits >> (lzxLongestCode - len)) & 1;
    int32_t count = c.count[len];
    if (code < first + count) {
      consume(b, len);
      *symbol = c.sorted[index + code - first];
      return true;
    }
    index += count;
    first = (first + count) << 1;
    code <<= 1;
  }
  return false;
}

// One symbol of a code whose table has `tableBits` bits.
inline bool decode(Bits& b, const LzxCode& c, uint32_t tableBits, uint32_t* symbol) {
  if (!fill(b)) return false;
  uint32_t entry = c.table[peek(b, tableBits)];
  if (!entry) return onCopy(b, [&](Bits& copy) { return decodeLong(copy, c, symbol); });
  consume(b, entry & 31);
  *symbol = entry >> 5;
  return true;
}

// Code lengths [from, to) of a tree, coded as changes against the previous block's lengths
// with a pretree of their own.
bool readLengths(LzxDecoder* d, Bits& b, uint8_t* lengths, uint32_t from, uint32_t to) {
  uint8_t pre[lzxPretreeSymbols];
  for (uint32_t i = 0; i < lzxPretreeSymbols; ++i) {
    uint32_t v;
    if (!readBits(b, 4, &v)) return false;
    pre[i] = (uint8_t)v;
  }
  if (!buildCode(d->pretree, pre, lzxPretreeSymbols, lzxSmallTableBits)) return false;
  for (uint32_t i = from; i < to;) {
    uint32_t code, run = 1, extra;
    if (!decode(b, d->pretree, lzxSmallTableBits, &code)) return false;
    if (code == 17 || code == 18) {  // a run of zeros
      if (!readBits(b, code == 17 ? 4 : 5, &extra)) return false;
      run = (code == 17 ? 4 : 20) + extra;
      code = lengths[i];  // gives the value 0 below
    } else if (code == 19) {  // a run of one value
      if (!readBits(b, 1, &extra) || !decode(b, d->pretree, lzxSmallTableBits, &code) ||
          code > 16)
        return false;
      run = 4 + extra;
    }
    if (run > to - i) return false;
    memset(lengths + i, (lengths[i] + 17 - code) % 17, run);
    i += run;
  }
  return true;
}

bool readBlockHeader(LzxDecoder* d, Bits& b) {
  uint32_t high, low;
  if (!readBits(b, 3, &d->blockType) || !readBits(b, 8, &high) || !readBits(b, 16, &low))
    return false;
  d->blockLeft = (high << 16) | low;
  if (d->blockLeft == 0) return false;
  if (d->blockType == lzxBlockUncompressed) {
    // 1 to 16 bits of padding, then the repeated offsets and the raw bytes, byte-aligned. The
    // buffer keeps whole words then, which go back to the input, the zero words excepted.
    if (!fill(b)) return false;
    consume(b, b.count % 16 ? b.count % 16 : 16);
    if (padConsumed(b)) return false;
    b.in -= 2 * (b.count / 16 - b.padWords);
    b.buf = 0;
    b.count = b.padWords = 0;
    if (b.end - b.in < 12) return false;
    for (uint32_t i = 0; i < 3; ++i, b.in += 4)
      d->repeated[i] = getLittle32(b.in);
    d->blockOdd = d->blockLeft & 1;
    return true;
  }
  if (d->blockType == lzxBlockAligned) {
    for (uint32_t i = 0; i < lzxAlignedSymbols; ++i) {
      uint32_t v;
      if (!readBits(b, 3, &v)) return false;
      d->alignedLengths[i] = (uint8_t)v;
    }
    if (!buildCode(d->aligned, d->alignedLengths, lzxAlignedSymbols, lzxSmallTableBits))
      return false;
  } else if (d->blockType != lzxBlockVerbatim) {
    return false;
  }
  return readLengths(d, b, d->mainLengths, 0, 256) &&
         readLengths(d, b, d->mainLengths, 256, d->mainSymbols) &&
         readLengths(d, b, d->lengthLengths, 0, lzxLengthSymbols) &&
         buildCode(d->main, d->mainLengths, d->mainSymbols, lzxMainTableBits) &&
         buildCode(d->length, d->lengthLengths, lzxLengthSymbols, lzxLengthTableBits);
}

// Copies `length` (2 or more) bytes to `to` from `from`, which lies 8 or more bytes before it or
// wholly after its end, and writes nothing past the match: in pieces of eight, the last one ending
// where the match ends. A source behind is copied front to back, so each piece reads bytes that
// were final before the copy or have been written by then.
inline void copyPieces(uint8_t* to, const uint8_t* from, uint32_t length) {
  if (length >= 8) {
    uint8_t* const last = to + length - 8;
    const uint8_t* const lastFrom = from + length - 8;
    for (; to < last; to += 8, from += 8) memcpy(to, from, 8);
    memcpy(last, lastFrom, 8);
  } else if (length >= 4) {
    memcpy(to, from, 4);
    memcpy(to + length - 4, from + length - 4, 4);
  } else {
    memcpy(to, from, 2);
    to[length - 1] = from[length - 1];
  }
}

// Decodes matches and literals of a verbatim or aligned block into window[at, stop).
// Out of line, so that its copy of the bit reader can live in registers.
__attribute__((noinline)) bool decodeSymbols(LzxDecoder* d, Bits& state, uint32_t at,
                                             uint32_t stop, uint32_t frameStart) {
  Bits b = state;
  uint8_t* const window = d->window;
  const uint32_t windowSize = d->windowSize;
  // The folder's bytes before window[0]: a multiple of the window, 0 until it first wraps.
  const uint32_t before = d->produced - frameStart;
  const bool aligned = d->blockType == lzxBlockAligned;
  uint32_t rep[3] = {d->repeated[0], d->repeated[1], d->repeated[2]};
  bool ok = true;
  while (at < stop) {
    uint32_t symbol;
    if (!decode(b, d->main, lzxMainTableBits, &symbol)) {
      ok = false;
      break;
    }
    if (symbol < 256) {
      window[at++] = (uint8_t)symbol;
      continue;
    }
    symbol -= 256;
    uint32_t slot = symbol >> 3, length = symbol & 7, offset;
    if (length == 7) {
      uint32_t more;
      if (!decode(b, d->length, lzxLengthTableBits, &more)) {
        ok = false;
        break;
      }
      length += more;
    }
    length += lzxShortestMatch;
    // A repeated offset changes places with the first; a new one pushes the others down.
    if (slot < 3) {
      offset = rep[slot];
      rep[slot] = rep[0];
      rep[0] = offset;
    } else {
      uint32_t extra = lzxFooterBits(slot), verbatim = 0, low = 0;
      if (aligned && extra >= 3) {
        if (!readBits(b, extra - 3, &verbatim) ||
            !decode(b, d->aligned, lzxSmallTableBits, &low)) {
          ok = false;
          break;
        }
        verbatim <<= 3;
      } else if (extra > 16) {
        uint32_t top;
        if (!readBits(b, extra - 16, &top) || !readBits(b, 16, &verbatim)) {
          ok = false;
          break;
        }
        verbatim |= top << 16;
      } else if (!readBits(b, extra, &verbatim)) {
        ok = false;
        break;
      }
      offset = lzxSlotBase(slot) + verbatim + low - 2;
      rep[2] = rep[1];
      rep[1] = rep[0];
      rep[0] = offset;
    }
    // The folder's bytes so far, and the window's reach.
    uint32_t reach = before + at;
    if (reach > windowSize - 3) reach = windowSize - 3;
    if (offset == 0 || offset > reach || length > stop - at) {
      ok = false;
      break;
    }
    // The source lies `offset` back, or, wrapped, windowSize - offset (3 or more) ahead. Bytes
    // go front to back, so that an overlap either way repeats what the format means.
    uint8_t* to = window + at;
    if (offset <= at) {
      const uint8_t* from = to - offset;
      if (offset >= 8) copyPieces(to, from, length);
      else for (uint32_t i = 0; i < length; ++i) to[i] = from[i];
    } else {
      uint32_t from = at + windowSize - offset;
      if (windowSize - offset >= length && windowSize - from >= length)
        copyPieces(to, window + from, length);
      else for (uint32_t i = 0; i < length; ++i) to[i] = window[(from + i) & (windowSize - 1)];
    }
    at += length;
  }
  state = b;
  memcpy(d->repeated, rep, sizeof rep);
  return ok;
}

// Undoes the call translation in a frame that starts at folder offset `position`, below 2^30 as
// translated frames are. A call's stored target t, taken as signed, was translated when
// -at <= t < translationSize; in unsigned terms t + at lies below at + translationSize (capped at
// 2^31, the signed targets' limit) and lies below at for the negative ones.
void untranslate(uint8_t* data, uint32_t size, uint32_t position, uint32_t translationSize) {
  const uint32_t span = translationSize < 0x80000000u ? translationSize : 0x80000000u;
  const uint32_t end = size - lzxUntranslatedTail;
  const BitWord ones = (BitWord)-1 / 0xFF;
  for (uint32_t i = 0; i < end;) {
    // A word at a time while none of its bytes is E8: with E8 turned to zero, (w - ones) & ~w
    // has a byte's top bit set somewhere exactly when some byte is zero.
    if (end - i >= sizeof(BitWord)) {
      BitWord w;
      memcpy(&w, data + i, sizeof w);
      w ^= ones * 0xE8;
      if (!((w - ones) & ~w & (ones << 7))) {
        i += sizeof w;
        continue;
      }
    }
    if (data[i] != 0xE8) {
      ++i;
      continue;
    }
    uint8_t* p = data + i + 1;
    uint32_t target = getLittle32(p), at = position + i, biased = target + at;
    if (biased < at + span) putLittle32(p, biased < at ? target + translationSize : target - at);
    i += 5;
  }
}

}  // namespace

uint32_t lzxWindowBits(uint16_t compressionType) {
  uint32_t bits = (compressionType >> 8) & 0x1F;
  return bits >= lzxMinWindowBits && bits <= lzxMaxWindowBits ? bits : 0;
}

void lzxReset(LzxDecoder* d) {
  d->produced = 0;
  d->frames = 0;
  d->lastFrameShort = 0;
  d->headerRead = 0;
  d->translationSize = 0;
  d->blockType = 0;
  d->blockLeft = 0;
  d->blockOdd = 0;
  d->repeated[0] = d->repeated[1] = d->repeated[2] = 1;
  memset(d->mainLengths, 0, sizeof d->mainLengths);
  memset(d->lengthLengths, 0, sizeof d->lengthLengths);
}

void lzxInit(LzxDecoder* d, uint8_t* window, uint32_t windowBits) {
  d->window = window;
  d->windowSize = 1u << windowBits;
  d->mainSymbols = 256 + 8 * lzxSlotCount(windowBits);
  lzxReset(d);
}

int32_t lzxRun(LzxDecoder* d, const uint8_t* in, uint32_t inSize, uint32_t outSize,
               uint8_t** out) {
  if (outSize == 0 || outSize > lzxFrameSize || d->lastFrameShort ||
      d->produced > 0xFFFFFFFFu - outSize)
    return 0;
  // Every earlier frame was whole, and the window holds a whole number of frames.
  const uint32_t frameStart = d->produced & (d->windowSize - 1);
  const uint32_t frameEnd = frameStart + outSize;
  Bits b = {in, in + inSize, 0, 0, 0};
  if (!d->headerRead) {
    uint32_t on, high = 0, low = 0;
    if (!readBits(b, 1, &on) || (on && (!readBits(b, 16, &high) || !readBits(b, 16, &low))))
      return 0;
    d->translationSize = (high << 16) | low;
    d->headerRead = 1;
  }
  for (uint32_t at = frameStart; at < frameEnd;) {
    if (d->blockLeft == 0 && !readBlockHeader(d, b)) return 0;
    uint32_t run = frameEnd - at < d->blockLeft ? frameEnd - at : d->blockLeft;
    if (d->blockType == lzxBlockUncompressed) {
      if (run > (uint32_t)(b.end - b.in)) return 0;
      memcpy(d->window + at, b.in, run);
      b.in += run;
      if (run == d->blockLeft && d->blockOdd && b.in < b.end) ++b.in;
    } else if (!decodeSymbols(d, b, at, at + run, frameStart)) {
      return 0;
    }
    at += run;
    d->blockLeft -= run;
  }
  if (padConsumed(b)) return 0;

  *out = d->window + frameStart;
  if (d->translationSize && d->frames < lzxTranslatedFrames && outSize > lzxUntranslatedTail) {
    memcpy(d->frame, *out, outSize);
    untranslate(d->frame, outSize, d->produced, d->translationSize);
    *out = d->frame;
  }
  ++d->frames;
  d->produced += outSize;
  if (outSize < lzxFrameSize) d->lastFrameShort = 1;
  return 1;
}
