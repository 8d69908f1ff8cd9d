/*
 * Seals a settings block with a trailing checksum record and later tests block and parts against
 * it. checkSettingsIntegrity hands out the stored parts' CRC once the block's own CRC has matched,
 * and checkPartsIntegrity compares it with the one the caller computed.
 */
#include "package/package_check.h"

#include "package/part_cipher.h"
#include "package/settings_block.h"
#include "platform/byte_order.h"
#include "resources/resource_ids.h"

namespace {

uint32_t blockCrc(const uint8_t* block, uint32_t length) { return ~crc32(block, length, crcRegisterStart); }

}  // namespace

void writeIntegrityRecord(const uint8_t* block, uint32_t length, uint32_t partsCrc,
                          uint8_t record[integrityRecordSize]) {
  record[0] = TagIntegrity;
  record[1] = integrityDataSize;
  record[2] = 0;
  putLittle32(record + 3, blockCrc(block, length));
  putLittle32(record + 7, partsCrc);
}

int32_t checkSettingsIntegrity(const uint8_t* block, uint32_t length, PartsChecksum* parts) {
  // Cleared before any return, so that without a verified record checkPartsIntegrity has nothing
  // to compare and answers 0.
  parts->present = 0;
  if (length < integrityRecordSize) return 0;
  // In a 111-byte block the record starts at 100.
  uint32_t sealed = length - integrityRecordSize;
  const uint8_t* record = block + sealed;
  if (record[0] != TagIntegrity || getLittle16(record + 1) != integrityDataSize) return 0;
  if (getLittle32(record + 3) != blockCrc(block, sealed)) return IDS_PACKAGE_DAMAGED;
  parts->present = 1;
  parts->crc = getLittle32(record + 7);
  return 0;
}

int32_t checkPartsIntegrity(const PartsChecksum& parts, uint32_t partsCrc) {
  return parts.present && parts.crc != partsCrc ? IDS_PACKAGE_DAMAGED : 0;
}
