// The LZ-compressed file format that the platform's LZ expansion functions read (LZOpenFileA,
// LZCopy), in its variant with the "SZDD" signature. A file that does not begin with the
// signature is copied by those functions unchanged.
//
// A 14-byte header: the 8 signature bytes, the mode byte 'A', the last character of the original
// file name (not used here: 0), the expanded size as 32-bit little-endian. Then groups of one flag
// byte and up to eight items, the lowest flag bit first: a set bit is a literal byte, a clear bit
// a match of two bytes b0 b1 that copies (b1 & 0x0F) + 3 bytes from ring position
// b0 | (b1 & 0xF0) << 4. The ring of 4096 bytes starts filled with spaces; every expanded byte is
// also stored in the ring, the first one at position 4096 - 16, wrapping around. A match copies
// byte by byte, so it may overlap the bytes it produces.
#pragma once
#include <stdint.h>

const uint8_t lzSignature[8] = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33};
const uint8_t lzModeA = 'A';
const uint32_t lzModeOffset = 8;
const uint32_t lzSizeOffset = 10;
const uint32_t lzHeaderSize = 14;

const uint32_t lzRingSize = 4096;
const uint32_t lzRingStart = lzRingSize - 16;
const uint8_t lzRingFill = ' ';
const uint32_t lzShortestMatch = 3;
const uint32_t lzLongestMatch = 0x0F + lzShortestMatch;

// True when the data begins with the signature (and so is expanded, not copied, by the platform).
inline bool lzHasSignature(const uint8_t* data, uint32_t length) {
  if (length < sizeof lzSignature) return false;
  for (uint32_t i = 0; i < sizeof lzSignature; ++i)
    if (data[i] != lzSignature[i]) return false;
  return true;
}
