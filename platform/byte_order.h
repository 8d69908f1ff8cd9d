// Little-endian access to unaligned bytes: the one place that knows the byte order of every stored
// integer (cabinets, the settings block, the package's length field, PE headers).
//
// Works on any host byte order and alignment; the caller guarantees that the 2 or 4 bytes at `p`
// lie inside its buffer.
#pragma once
#include <stdint.h>

inline uint16_t getLittle16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }

inline uint32_t getLittle32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24);
}

inline void putLittle16(uint8_t* p, uint16_t value) {
  p[0] = (uint8_t)value;
  p[1] = (uint8_t)(value >> 8);
}

inline void putLittle32(uint8_t* p, uint32_t value) {
  p[0] = (uint8_t)value;
  p[1] = (uint8_t)(value >> 8);
  p[2] = (uint8_t)(value >> 16);
  p[3] = (uint8_t)(value >> 24);
}
