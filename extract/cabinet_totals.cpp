/*
 * Adds up the file sizes that a cabinet image lists, without unpacking anything, and scales byte
 * counts for display. The signature and the header's length are checked before the header fields
 * are read, and the walk over the entries stops at the end of the data, keeping the sum so far.
 */
#include "extract/cabinet_totals.h"

#include <string.h>

#include "cabinet/cab_format.h"
#include "platform/byte_order.h"
#include "resources/resource_ids.h"

bool hasCabinetSignature(const uint8_t* data, uint32_t size) {
  return size >= sizeof cabSignature &&
         memcmp(data + cabHeaderSignatureAt, cabSignature, sizeof cabSignature) == 0;
}

uint32_t sumFileEntrySizes(const uint8_t* entry, uint32_t count, const uint8_t* end) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (end - entry < static_cast<intptr_t>(cabFileEntrySize)) break;
    uint32_t size = getLittle32(entry + cabFileSizeAt);
    // Names vary in length, so the next entry is found only by walking to this name's terminator.
    const uint8_t* name = entry + cabFileEntrySize;
    while (name < end && *name) ++name;
    if (name == end) break;  // the name's terminator lies past the data
    sum += size;
    entry = name + 1;
  }
  return sum;
}

uint32_t cabinetFileTotal(const uint8_t* data, uint32_t size) {
  if (!hasCabinetSignature(data, size) || size < cabHeaderFileCountAt + 2) return 0;
  uint32_t tableOffset = getLittle32(data + cabHeaderFirstFileAt);
  if (tableOffset >= size) return 0;
  return sumFileEntrySizes(data + tableOffset, getLittle16(data + cabHeaderFileCountAt), data + size);
}

double sizeInUnits(uint32_t bytes, int32_t* unitTextId) {
  double value = static_cast<double>(bytes);
  if (bytes < 1024) {
    *unitTextId = IDS_UNIT_BYTES;
    return value;
  }
  if (bytes < 0x100000) {
    *unitTextId = IDS_UNIT_KILOBYTES;
    // 1536 bytes come out as 1.5.
    return value / 1024.0;
  }
  *unitTextId = IDS_UNIT_MEGABYTES;
  return value / 1048576.0;
}
