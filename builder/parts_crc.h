// The CRC-32 register of package/part_cipher.h's crc32 (no final complement), computed by zlib's
// faster routine: the builder passes over every byte of a package with it.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <zlib.h>

inline uint32_t partsCrc(const uint8_t* bytes, size_t count, uint32_t start) {
  return ~(uint32_t)crc32_z(~start & 0xFFFFFFFFul, bytes, count);
}
