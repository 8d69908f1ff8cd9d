/*
 * Scrambles and descrambles a settings block in place and reads its header, part table and
 * records. A reader descrambles first, calls readSettingsLayout, then calls nextSettingsRecord
 * from recordsStart for as long as it answers 1. The results point into the block, so it must
 * outlive them.
 */
#include "package/settings_block.h"

#include <string.h>

#include "platform/byte_order.h"
#include "resources/resource_ids.h"

static void swapAndInvert(uint8_t* block, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) {
    uint8_t b = block[i];
    // 0x53 becomes 0x35, then 0xCA; a second pass gives 0x53 again.
    block[i] = (uint8_t)~((b << 4) | (b >> 4));
  }
}

static void rollingXor(uint8_t* block, uint32_t length) {
  uint8_t key = scrambleKeyStart;
  for (uint32_t i = 0; i < length; ++i) {
    block[i] ^= key;
    // The bound itself is used as a key before the restart.
    if (++key > scrambleKeyBound) key = scrambleKeyStart;
  }
}

void descrambleSettings(uint8_t* block, uint32_t length) {
  swapAndInvert(block, length);
  rollingXor(block, length);
}

void scrambleSettings(uint8_t* block, uint32_t length) {
  rollingXor(block, length);
  swapAndInvert(block, length);
}

int32_t readSettingsLayout(const uint8_t* block, uint32_t length, SettingsLayout* layout) {
  if (length < settingsHeaderSize || memcmp(block, settingsSignature, 3) != 0) return IDS_BAD_SETTINGS;
  uint32_t partCount = block[3];
  // Dividing the space left avoids any overflow: 14 bytes leave room for two sizes, so a count of
  // 3 is refused.
  if ((length - settingsHeaderSize) / 4 < partCount) return IDS_BAD_SETTINGS;
  layout->partCount = partCount;
  layout->partSizes = block + settingsHeaderSize;
  layout->recordsStart = settingsHeaderSize + 4 * partCount;
  return 0;
}

int32_t nextSettingsRecord(const uint8_t* block, uint32_t length, uint32_t* position,
                           SettingsRecord* record) {
  uint32_t at = *position;
  if (at >= length) return 0;
  uint32_t left = length - at - 1;
  record->tag = block[at];
  if (isByteTag(record->tag)) {
    if (left < 1) return -1;
    record->value = block[at + 1];
    record->length = 0;
    record->data = 0;
    *position = at + 2;
    return 1;
  }
  if (left < 2) return -1;
  record->value = 0;
  record->length = getLittle16(block + at + 1);
  // Failing leaves *position at the bad record's tag.
  if (left - 2 < record->length) return -1;
  record->data = block + at + 3;
  *position = at + 3 + record->length;
  return 1;
}
