// The CRC-32 register of package/part_cipher.h's crc32 (no final complement), computed by zlib's
// faster routine: the builder passes over every byte of a package with it.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <zlib.h>

inline uint32_t partsCrc(const uint8_t* bytes, size_t count, uint32_t start) {
  return ~(uint32_t)crc32_z(~start & 0xFFFFFFFFul, bytes, count);
}

// The register `crc` of bytes that held `size` zeros `after` bytes before their end, once those
// zeros are replaced by `data`: the register is linear in the bytes. The lengths fit z_off_t (32
// bits on Windows) in a package, which stays below 2 GiB.
inline uint32_t partsCrcFilledIn(uint32_t crc, const uint8_t* data, size_t size, uint64_t after) {
  uLong zeros = crc32_combine(0xFFFFFFFFul, 0, (z_off_t)size) ^ 0xFFFFFFFFul;
  uLong change = crc32_z(0, data, size) ^ zeros;
  return crc ^ (uint32_t)crc32_combine(change, 0, (z_off_t)after);
}
