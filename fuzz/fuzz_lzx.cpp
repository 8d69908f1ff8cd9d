// libFuzzer target: the LZX decoder on arbitrary frames. The first byte picks the window (2^15 to
// 2^21); then each frame is a 16-bit little-endian count of input bytes, a 16-bit count of output
// bytes less one, and the input bytes. The window and the decoder are blocks of their exact size,
// so that the address sanitizer sees any access outside them; a frame the decoder accepts must
// point into its window or frame buffer.
#include <stdlib.h>

#include "cabinet/lzx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint32_t bits = lzxMinWindowBits + data[0] % (lzxMaxWindowBits - lzxMinWindowBits + 1);
  // Made once for each window size and kept: a fresh window for every input would cost more
  // than most inputs take to decode.
  static LzxDecoder* d = (LzxDecoder*)malloc(sizeof(LzxDecoder));
  static uint8_t* windows[lzxMaxWindowBits + 1];
  uint8_t*& window = windows[bits];
  if (!window) window = (uint8_t*)malloc(1u << bits);
  lzxInit(d, window, bits);
  for (size_t at = 1; size - at >= 4;) {
    uint32_t inSize = data[at] | (data[at + 1] << 8);
    uint32_t outSize = (data[at + 2] | (data[at + 3] << 8)) + 1u;
    at += 4;
    if (inSize > size - at) inSize = (uint32_t)(size - at);
    uint8_t* out = 0;
    int32_t ok = lzxRun(d, data + at, inSize, outSize, &out);
    at += inSize;
    if (!ok) break;
    bool inWindow = out >= window && out + outSize <= window + (1u << bits);
    bool inFrame = out == d->frame && outSize <= lzxFrameSize;
    if (!inWindow && !inFrame) __builtin_trap();
  }
  return 0;
}
