// The compressor of the platform's LZ file format (package/lz_format.h), for the builder.
#pragma once
#include <stdint.h>

#include "package/lz_format.h"

// The largest input lzCompress takes, so that its bound below still fits 32 bits.
const uint32_t lzLargestInput = 0x70000000;

// The compressed form of `size` bytes never exceeds this: the header, every byte as a literal and
// a flag byte for every eight of them.
inline uint32_t lzCompressedBound(uint32_t size) { return lzHeaderSize + size + (size + 7) / 8; }

// Writes the compressed file of `input` (`size` bytes, at most lzLargestInput) into `output`,
// which has room for lzCompressedBound(size) bytes. Answers the compressed length, or 0 when
// memory runs out.
uint32_t lzCompress(const uint8_t* input, uint32_t size, uint8_t* output);
