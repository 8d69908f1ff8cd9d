// Cabinet file layout (version 1.3, "MSCF") and the reader's internal routines.
// All integers are little-endian; offsets count from the first byte of the cabinet file.
#pragma once
#include <stdint.h>

#include "cabinet/cab_reader.h"

// Header fields.
const uint32_t cabSignatureAt = 0;
const uint32_t cabSizeAt = 8;
const uint32_t cabFirstFileAt = 16;
const uint32_t cabVersionAt = 24;
const uint32_t cabFolderCountAt = 26;
const uint32_t cabFileCountAt = 28;
const uint32_t cabFlagsAt = 30;
const uint32_t cabSetIdAt = 32;
const uint32_t cabIndexAt = 34;

const uint8_t cabSignature[4] = {'M', 'S', 'C', 'F'};
const uint16_t cabVersion = 0x0103;

const uint16_t cabFlagPrevious = 1;
const uint16_t cabFlagNext = 2;
const uint16_t cabFlagReserve = 4;

const uint32_t cabReserveFieldsSize = 4;  // header reserve (2), per-folder (1), per-block (1)

// Folder entry: first block offset (4), block count (2), compression type (2), reserve.
const uint32_t cabFolderBaseSize = 8;
const uint32_t folderFirstBlockAt = 0;
const uint32_t folderBlockCountAt = 4;
const uint32_t folderTypeAt = 6;

// File entry: size, offset in folder, folder index, date, time, attributes; then the name.
const uint32_t fileSizeAt = 0;
const uint32_t fileOffsetAt = 4;
const uint32_t fileFolderAt = 8;
const uint32_t fileDateAt = 10;
const uint32_t fileTimeAt = 12;
const uint32_t fileAttributesAt = 14;

const uint16_t folderContinuedFromPrevious = 0xFFFD;  // tested as (index & 0xFFFD) == 0xFFFD
const uint16_t folderContinuesToNext = 0xFFFE;        // tested as (index & 0xFFFE) == 0xFFFE
const uint16_t attributeRunAfter = 0x40;

// Data block header: checksum (4), compressed size (2), uncompressed size (2; 0 = split), reserve.
const uint32_t cabBlockBaseSize = 8;
const uint32_t blockChecksumAt = 0;
const uint32_t blockCompressedAt = 4;
const uint32_t blockUncompressedAt = 6;

// A block's compressed bytes, both halves of a split block together, never exceed what one
// header can state.
const uint32_t cabMaxBlockBytes = 0xFFFF;

const uint16_t methodMask = 0x0F;
const uint16_t methodStored = 0;
const uint16_t methodMszip = 1;

const uint32_t openFlagsRead = 0x8000;  // read-only, binary
const uint32_t openModeRead = 0x180;

inline uint16_t cabLe16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
inline uint32_t cabLe32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24);
}

// Block checksum: the data's little-endian 32-bit words XORed together, a tail of 1 to 3 bytes
// taken first byte highest, then the same over the block's two size fields, seeded with the
// data's result.
uint32_t cabBlockChecksum(const uint8_t* data, uint32_t size, uint32_t seed);

// The internal routines; each answers 1, or records an error and answers 0.
int32_t setReaderError(ReaderError* error, int32_t code, uint32_t extra);
int32_t openCabinet(CabinetReader* reader, const char* name, uint16_t setId, uint16_t index);
int32_t announceCabinet(CabinetReader* reader);
int32_t readName(char* buffer, uint32_t limit, CabinetReader* reader);
int32_t readFileEntry(CabinetReader* reader);
int32_t extractFileData(CabinetReader* reader);
int32_t selectFolder(CabinetReader* reader, uint16_t index);
int32_t seekFolder(CabinetReader* reader, uint16_t index);
int32_t nextDataBlock(CabinetReader* reader);
int32_t continueToNextCabinet(CabinetReader* reader);
int32_t readDataBlock(CabinetReader* reader, uint32_t held);
int32_t decompressBlock(CabinetReader* reader, uint16_t* count);
int32_t selectDecompressor(uint16_t type, CabinetReader* reader);
int32_t resetDecompressor(CabinetReader* reader);
int32_t advanceFileLoop(CabinetReader* reader);

// Closes the handle if open (result ignored) and marks it closed.
void closeHandle(CabinetReader* reader, CabHandle* handle);
