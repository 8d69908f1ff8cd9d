// The integrity record: the last record of a settings block the builder made, with the CRC-32 of
// the block before it and the CRC-32 of all parts as stored (after enciphering), so that a
// damaged package is refused before anything is extracted.
//
// Record: tag TagIntegrity, length 8, then two little-endian 32-bit values: the CRC-32 of the
// descrambled block's first L - 11 bytes (everything before the record, L the block's length),
// and the CRC-32 of parts 1 to N one after the other. Both are the usual CRC-32 (the register
// starts with all ones and is complemented at the end). A block is taken to carry the record when
// its last 11 bytes begin with the tag and the length; found by position, not by walking the
// records, so that damage to any record before it is still caught. A stub that does not know the
// tag steps over it by its length.
#pragma once
#include <stdint.h>

const uint32_t integrityDataSize = 8;
const uint32_t integrityRecordSize = 3 + integrityDataSize;

// The register a CRC-32 built piece by piece starts with: pass every piece through crc32
// (package/part_cipher.h) and complement the register at the end.
const uint32_t crcRegisterStart = 0xFFFFFFFFu;

struct PartsChecksum {
  int32_t present;  // the block carries an integrity record
  uint32_t crc;     // the CRC-32 of all parts as stored
};

// The record that seals `block`, the descrambled block of `length` bytes it is appended to, for
// parts whose CRC-32 is `partsCrc`.
void writeIntegrityRecord(const uint8_t* block, uint32_t length, uint32_t partsCrc,
                          uint8_t record[integrityRecordSize]);

// Checks a descrambled block. Answers 0 for a block without the record (parts->present 0) or
// whose CRC matches (parts filled in), IDS_PACKAGE_DAMAGED when the block before the record has
// changed since it was sealed.
int32_t checkSettingsIntegrity(const uint8_t* block, uint32_t length, PartsChecksum* parts);

// Answers 0 when the parts' CRC-32 matches the record, or there is none; IDS_PACKAGE_DAMAGED
// otherwise.
int32_t checkPartsIntegrity(const PartsChecksum& parts, uint32_t partsCrc);
