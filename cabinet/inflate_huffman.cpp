// The symbol loop of the deflate decoder: literals and matches up to a block's end code. The stub
// compiles this file for speed (see CMakeLists.txt); the rest of the decoder for size.
#include "cabinet/inflate_bits.h"

namespace inflatebits {

namespace {

// The most bits one symbol takes: a length code with its extra bits, a distance code with its.
const unsigned symbolBits = 15 + 5 + 15 + 13;
// Input bytes one symbol may read from b.in at its start: its loads read a word at the byte after
// the buffer's bits, which its bits move on by at most (symbolBits + 7) / 8 bytes, as the buffer
// holds at most 7 bits more at any time than at the start.
const unsigned symbolReach = (symbolBits + 7) / 8 + sizeof(BitWord);

// The last bytes of the input, followed by zero bytes: the loop reads whole words without
// checking for the input's end, so that it runs its last symbols from this copy instead.
struct Tail {
  uint8_t bytes[2 * symbolReach + sizeof(BitWord)];
  uint32_t real;  // bytes that came from the input
};

// The extra bits of a length or distance entry, which follow its code in `buf`.
inline uint32_t extraBits(BitWord buf, uint32_t entry) {
  unsigned all = entry & 0xFF, extra = (entry >> 8) & 0xF;
  return (uint32_t)((buf & (((BitWord)1 << all) - 1)) >> (all - extra));
}

enum SymbolsEnd { symbolsStopped, symbolsEnded, symbolsAtLimit };

// The bit buffer as the symbol loop keeps it: the buffer and its position in bits from a point
// before its first byte, from which the count of its bits and the input pointer follow; a value
// fewer than Bits to hold in registers, of which the 32-bit target has few.
struct Stream {
  const uint8_t* base;
  size_t pos;
  BitWord buf;
  // Bits in the buffer: wordBits - 8 up to wordBits - 1.
  unsigned count() const { return wordBits - 8 + ((0 - (unsigned)pos) & 7); }
  // The input byte that follows the buffer's bits.
  const uint8_t* in() const { return base + ((pos + 7) >> 3) - 1; }
  // Consumes the bits that entry e takes (its low byte, at most count()) and refills with the word
  // that follows the buffer's bits, whose load does not wait for e. Every bit of the buffer then
  // holds input: those above count() are the next input bytes, which the next refill ORs in again
  // unchanged. Answers the buffer shifted but not yet refilled, whose bits below wordBits minus
  // those taken are the new buffer's: enough to look the next code up before the refill is done.
  BitWord take(uint32_t e) {
    BitWord w, shifted = buf >> (e & shiftMask);
    memcpy(&w, in(), sizeof w);
    buf = shifted | (w << ((count() - e) & shiftMask));
    pos += e & 0xFF;
    return shifted;
  }
  // Shift counts are an entry masked to the word's shift range. The bits an entry takes (at most
  // 28) keep their value under the mask, and the compiler shifts by the entry itself.
  static const unsigned shiftMask = wordBits - 1;
};

// The first-level lookups that follow a literal (its code takes up to 15 bits) and a length (up to
// 15 + 5 bits) index the buffer before its refill.
static_assert(wordBits - 15 >= litlenTableBits && wordBits - 15 - 5 >= distTableBits,
              "the shifted buffer holds a first-level index");

// The symbols from b.in on while a symbol's words are all before `limit`: symbolsEnded at the
// block's end code, symbolsStopped for damaged data or output past the end. Nothing here calls
// out, so that the bit buffer and the output pointer stay in registers.
SymbolsEnd decodeSymbols(Bits& b, uint8_t*& outAt, const Output& o, const uint8_t* limit,
                         const uint32_t* litlen, const uint32_t* dist) {
  if (b.in >= limit) return symbolsAtLimit;
  // Every symbol starts with at least wordBits - 8 bits in the buffer: enough for a length code
  // with its extra bits and, on 64-bit words, the distance code with its extra bits as well
  // (15 + 5 + 15 + 13 bits).
  refillWord(b);
  if (b.in >= limit) return symbolsAtLimit;
  Stream s = {b.in, wordBits - b.count, b.buf};
  const size_t lastPos = (size_t)(limit - b.in) * 8;  // the last position with s.in() before limit
  uint8_t* out = outAt;
  SymbolsEnd result = symbolsStopped;
  // A symbol that starts at or before the output's end may write past it, into the window's
  // slack; such output is damage, found before the next symbol.
  const uint8_t* const outEnd = o.end;
  // Each symbol's path looks up the next symbol's code, as early as its bits allow.
  uint32_t e = lookup(litlen, s.buf, s.buf, litlenTableBits, litlenSubBits);
  while (out <= outEnd) {
    if (s.pos > lastPos) {
      result = symbolsAtLimit;
      break;
    }
    if (e & entryLiteral) {
      BitWord first = s.take(e);
      *out++ = (uint8_t)(e >> 16);
      e = lookup(litlen, first, s.buf, litlenTableBits, litlenSubBits);
      continue;
    }
    if (e & (entryEnd | entryBad)) {
      s.take(e);
      if ((e & entryBad) == 0) result = symbolsEnded;
      break;
    }
    uint32_t length = (e >> 16) + extraBits(s.buf, e);
    BitWord first = s.take(e);
    e = lookup(dist, first, s.buf, distTableBits, distSubBits);
    if (e & entryBad) break;
    if (wordBits < 64 && s.count() < (e & 0xFF)) {
      // The code and its extra bits do not fit in the buffer together: the code goes first.
      unsigned extra = (e >> 8) & 0xF;
      s.take((e & 0xFF) - extra);
      e = (e & ~0xFFu) | extra;
    }
    uint32_t distance = (e >> 16) + extraBits(s.buf, e);
    s.take(e);
    if (distance > (uint32_t)(out - o.historyStart)) break;
    out = copyMatch(out, length, distance);
    e = lookup(litlen, s.buf, s.buf, litlenTableBits, litlenSubBits);
  }
  b.in = s.in();
  b.count = s.count();
  b.buf = s.buf;
  outAt = out;
  return result;
}

}  // namespace

bool decodeHuffman(Bits& state, Output& o, const uint32_t* litlen, const uint32_t* dist) {
  Bits b = state;
  uint8_t* out = o.at;
  Tail tail;
  // Symbols run from the input while all their words are in it, then from the tail, where they
  // stop once the stream has consumed a zero byte beyond its input.
  const uint8_t* limit = b.end - b.in > (ptrdiff_t)symbolReach ? b.end - symbolReach : b.in;
  SymbolsEnd result = decodeSymbols(b, out, o, limit, litlen, dist);
  if (result == symbolsAtLimit) {
    tail.real = (uint32_t)(b.end - b.in);
    memset(tail.bytes, 0, sizeof tail.bytes);
    memcpy(tail.bytes, b.in, tail.real);
    // Zero bytes the header reads already put into the buffer are the tail's first zeros.
    b.in = tail.bytes + b.overrun;
    result = decodeSymbols(b, out, o, tail.bytes + tail.real + sizeof(BitWord), litlen, dist);
    // Back to the input: bytes read beyond it become the buffer's zero bytes.
    uint32_t read = (uint32_t)(b.in - tail.bytes);
    b.overrun = read > tail.real ? read - tail.real : 0;
    b.in = b.end - tail.real + (read - b.overrun);
  }
  state = b;
  o.at = out;
  return result == symbolsEnded;
}

}  // namespace inflatebits
