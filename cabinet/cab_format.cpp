/*
 * XORs a buffer into 32 bits; passing one result as the next seed chains separate buffers.
 */
#include "cabinet/cab_format.h"

#include "platform/byte_order.h"

uint32_t cabBlockChecksum(const uint8_t* data, uint32_t size, uint32_t seed) {
  uint32_t sum = seed;
  for (; size >= 4; size -= 4, data += 4) sum ^= getLittle32(data);
  uint32_t tail = 0;
  for (; size; --size) tail = (tail << 8) | *data++;
  return sum ^ tail;
}
