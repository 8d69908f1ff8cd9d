// The symbol loop of the deflate decoder: literals and matches up to a block's end code. The stub
// compiles this file for speed (see CMakeLists.txt); the rest of the decoder for size.
#include "cabinet/inflate_bits.h"

namespace inflatebits {

namespace {

// Refills one symbol of the loop may make: one on 64-bit words (see below), three on 32-bit.
const unsigned refillsPerSymbol = wordBits < 64 ? 3 : 1;
// Input bytes one symbol may read from where it starts: its refills advance at most a word less
// one byte each, and the last loads a whole word.
const unsigned symbolReach = (refillsPerSymbol - 1) * (sizeof(BitWord) - 1) + sizeof(BitWord);

// The last bytes of the input, followed by zero bytes: the loop reads whole words without
// checking for the input's end, so that it runs its last symbols from this copy instead.
struct Tail {
  uint8_t bytes[2 * symbolReach + sizeof(BitWord)];
  uint32_t real;  // bytes that came from the input
};

enum SymbolsEnd { symbolsStopped, symbolsEnded, symbolsAtLimit };

// The symbols from b.in on while a symbol's words are all before `limit`: symbolsEnded at the
// block's end code, symbolsStopped for damaged data or output past the end. Nothing here calls
// out, so that the bit buffer and the output pointer stay in registers.
SymbolsEnd decodeSymbols(Bits& state, uint8_t*& outAt, const Output& o, const uint8_t* limit,
                         const uint32_t* litlen, const uint32_t* dist) {
  Bits b = state;
  uint8_t* out = outAt;
  uint8_t* const end = o.end;
  SymbolsEnd result = symbolsStopped;
  for (;;) {
    if (b.in >= limit) {
      result = symbolsAtLimit;
      break;
    }
    // One refill covers a length code with its extra bits and, on 64-bit words, the distance
    // code with its extra bits as well (15 + 5 + 15 + 13 bits).
    refillWord(b);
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
          if ((e & entryBad) == 0) result = symbolsEnded;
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
      if ((e & entryBad) == 0) result = symbolsEnded;
      break;
    }
    unsigned extra = (e >> 8) & 0xF;
    uint32_t length = (e >> 16) + (uint32_t)low(b, extra);
    consume(b, extra);
    if (wordBits < 64 && b.count < 15) refillWord(b);
    e = lookup(dist, b.buf, distTableBits, distSubBits);
    consume(b, e & 0xFF);
    if (e & entryBad) break;
    extra = (e >> 8) & 0xF;
    if (wordBits < 64 && b.count < extra) refillWord(b);
    uint32_t distance = (e >> 16) + (uint32_t)low(b, extra);
    consume(b, extra);
    if (distance > (uint32_t)(out - o.historyStart) || length > (uint32_t)(end - out)) break;
    out = copyMatch(out, length, distance);
  }
  state = b;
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
