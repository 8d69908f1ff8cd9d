/*
 * Expands a compressed file held in memory. lzExpand has lzReadHeader check the header, then takes
 * the flag bits one by one; literals and matches both pass through Ring::put, which keeps the ring
 * in step with the output. A failure among the items returns at once and leaves the bytes written
 * so far in the output.
 */
#include "package/lz_expand.h"

#include <string.h>

#include "platform/byte_order.h"

namespace {

struct Ring {
  uint8_t bytes[lzRingSize];
  uint32_t position;
  uint8_t put(uint8_t byte) {
    bytes[position] = byte;
    position = (position + 1) % lzRingSize;
    return byte;
  }
};

}  // namespace

LzResult lzReadHeader(const uint8_t* input, uint32_t length, uint32_t* expandedSize) {
  if (length < lzHeaderSize || !lzHasSignature(input, length) || input[lzModeOffset] != lzModeA)
    return lzNoHeader;
  *expandedSize = getLittle32(input + lzSizeOffset);
  return lzOk;
}

LzResult lzExpand(const uint8_t* input, uint32_t length, uint8_t* output, uint32_t capacity) {
  uint32_t size;
  LzResult header = lzReadHeader(input, length, &size);
  if (header != lzOk) return header;
  if (size > capacity) return lzNoRoom;
  Ring ring;
  memset(ring.bytes, lzRingFill, sizeof ring.bytes);
  ring.position = lzRingStart;
  uint32_t in = lzHeaderSize, out = 0;
  while (out < size) {
    if (in == length) return lzTruncated;
    uint8_t flags = input[in++];
    // Testing the size here too ends the last group early, so its unused flag bits are ignored.
    for (int bit = 0; bit < 8 && out < size; ++bit) {
      if (flags >> bit & 1) {
        if (in == length) return lzTruncated;
        output[out++] = ring.put(input[in++]);
        continue;
      }
      if (length - in < 2) return lzTruncated;
      // Bytes 0xF0 0xF2 give source 0xFF0, where the first expanded byte was stored, and count 5.
      uint32_t source = input[in] | (input[in + 1] & 0xF0u) << 4;
      uint32_t count = (input[in + 1] & 0x0Fu) + lzShortestMatch;
      in += 2;
      if (size - out < count) return lzOverrun;
      // Each byte is stored before the next is fetched; source 4094 with count 4 reads 4094, 4095,
      // 0 and 1.
      for (uint32_t k = 0; k < count; ++k) output[out++] = ring.put(ring.bytes[(source + k) % lzRingSize]);
    }
  }
  return in == length ? lzOk : lzTrailing;
}

const char* lzResultText(LzResult result) {
  switch (result) {
    case lzOk: return "intact";
    case lzNoHeader: return "no valid compressed-file header";
    case lzTruncated: return "the compressed data ends too early";
    case lzOverrun: return "a match runs past the expanded size";
    case lzTrailing: return "bytes follow the compressed data";
    case lzNoRoom: return "the expanded size does not fit";
  }
  return "unknown";
}
