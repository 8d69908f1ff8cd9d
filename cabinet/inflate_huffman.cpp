// The symbol loop of the deflate decoder: literals and matches up to a block's end code. The stub
// compiles this file for speed (see CMakeLists.txt); the rest of the decoder for size.
#include "cabinet/inflate_bits.h"

namespace inflatebits {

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

}  // namespace inflatebits
