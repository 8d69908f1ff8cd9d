#include "extract/cabinet_totals.h"

#include "platform/byte_order.h"
#include "resources/resource_ids.h"

namespace {

const uint32_t fileTableOffsetField = 16;
const uint32_t fileCountField = 28;
const uint32_t fileEntryFixedSize = 16;

}  // namespace

bool hasCabinetSignature(const uint8_t* data, uint32_t size) {
  return size >= 4 && data[0] == 'M' && data[1] == 'S' && data[2] == 'C' && data[3] == 'F';
}

uint32_t sumFileEntrySizes(const uint8_t* entry, uint32_t count, const uint8_t* end) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (end - entry < static_cast<intptr_t>(fileEntryFixedSize)) break;
    uint32_t size = getLittle32(entry);
    const uint8_t* name = entry + fileEntryFixedSize;
    while (name < end && *name) ++name;
    if (name == end) break;  // the name's terminator lies past the data
    sum += size;
    entry = name + 1;
  }
  return sum;
}

uint32_t cabinetFileTotal(const uint8_t* data, uint32_t size) {
  if (!hasCabinetSignature(data, size) || size < fileCountField + 2) return 0;
  uint32_t tableOffset = getLittle32(data + fileTableOffsetField);
  if (tableOffset >= size) return 0;
  return sumFileEntrySizes(data + tableOffset, getLittle16(data + fileCountField), data + size);
}

double sizeInUnits(uint32_t bytes, int32_t* unitTextId) {
  double value = static_cast<double>(bytes);
  if (bytes < 1024) {
    *unitTextId = IDS_UNIT_BYTES;
    return value;
  }
  if (bytes < 0x100000) {
    *unitTextId = IDS_UNIT_KILOBYTES;
    return value / 1024.0;
  }
  *unitTextId = IDS_UNIT_MEGABYTES;
  return value / 1048576.0;
}
