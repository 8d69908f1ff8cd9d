// The cabinet file layout ("MSCF", version 1.3), shared by the reader, the writer and every tool
// that looks into a cabinet. Layout only: offsets, sizes, flags and values, and the block checksum.
//
// Every integer is little-endian and unsigned (read and write them with platform/byte_order.h);
// every stored offset counts from the first byte of the cabinet file. A cabinet holds, in order:
//   header (36 bytes)
//   reserve-size fields (4 bytes) and the header reserve area     when cabFlagReserve is set
//   previous cabinet name, previous disk name (NUL-terminated)     when cabFlagPrevious is set
//   next cabinet name, next disk name                              when cabFlagNext is set
//   folder table: folder count entries, right after the above (its offset is not stored)
//   file table: file count entries, at the header's first-file offset
//   data blocks: each folder's blocks one after another, from the folder's first-block offset
#pragma once
#include <stdint.h>

// ---------------------------------------------------------------- header

const uint32_t cabHeaderSize = 36;
const uint32_t cabHeaderSignatureAt = 0;    // 4 bytes, cabSignature
const uint32_t cabHeaderCabinetSizeAt = 8;  // 4: size of this cabinet file
const uint32_t cabHeaderFirstFileAt = 16;   // 4: offset of the first file entry
const uint32_t cabHeaderVersionAt = 24;     // 2: minor byte 3, major byte 1
const uint32_t cabHeaderFolderCountAt = 26;
const uint32_t cabHeaderFileCountAt = 28;
const uint32_t cabHeaderFlagsAt = 30;
const uint32_t cabHeaderSetIdAt = 32;  // shared by all cabinets of a set
const uint32_t cabHeaderIndexAt = 34;  // position in the set, from 0
// Bytes 4, 12 and 20 start reserved 32-bit fields, ignored on reading and written as 0.

inline constexpr uint8_t cabSignature[4] = {'M', 'S', 'C', 'F'};  // one copy in the stub
const uint16_t cabVersion = 0x0103;

// Header flags; other bits carry no meaning.
const uint16_t cabFlagPrevious = 1;  // the previous cabinet and its disk are named
const uint16_t cabFlagNext = 2;      // the next cabinet and its disk are named
const uint16_t cabFlagReserve = 4;   // the reserve-size fields follow the header

// Reserve-size fields, right after the header when cabFlagReserve is set. Without the flag all
// three sizes are 0. Reserve bytes are opaque.
const uint32_t cabReserveFieldsSize = 4;
const uint32_t cabReserveHeaderAt = 0;  // 2: size of the header reserve area that follows
const uint32_t cabReserveFolderAt = 2;  // 1: bytes appended to every folder entry
const uint32_t cabReserveBlockAt = 3;   // 1: bytes appended to every data-block header

// Cabinet, disk and file names: NUL-terminated, at most this many bytes before the terminator.
const uint32_t cabLongestName = 256;

// ---------------------------------------------------------------- folder entry

// 8 bytes, then the per-folder reserve.
const uint32_t cabFolderEntrySize = 8;
const uint32_t cabFolderFirstBlockAt = 0;  // 4: offset of the folder's first data block
const uint32_t cabFolderBlockCountAt = 4;  // 2: blocks of the folder stored in this cabinet
const uint32_t cabFolderTypeAt = 6;        // 2: compression type

// Compression type: the method in the low four bits, its parameters above them.
const uint16_t cabMethodMask = 0x0F;
const uint16_t cabMethodStored = 0;
const uint16_t cabMethodMszip = 1;
const uint16_t cabMethodQuantum = 2;
const uint16_t cabMethodLzx = 3;

// ---------------------------------------------------------------- file entry

// 16 bytes, then the file's name.
const uint32_t cabFileEntrySize = 16;
const uint32_t cabFileSizeAt = 0;        // 4: uncompressed size
const uint32_t cabFileOffsetAt = 4;      // 4: offset of its first byte in the folder's data
const uint32_t cabFileFolderAt = 8;      // 2: folder index or one of the marks below
const uint32_t cabFileDateAt = 10;       // 2: packed date, local time
const uint32_t cabFileTimeAt = 12;       // 2: packed time
const uint32_t cabFileAttributesAt = 14;  // 2: the bits below

// Folder index marks of files that cross a cabinet boundary. A file continued from the previous
// cabinet lies in folder 0, a file continued to the next in the last folder.
const uint16_t cabFolderContinuedFromPrevious = 0xFFFD;
const uint16_t cabFolderContinuedToNext = 0xFFFE;
const uint16_t cabFolderContinuedBoth = 0xFFFF;
// Test the marks by these, never by equality: 0xFFFF answers yes to both.
inline bool cabIsContinuedFromPrevious(uint16_t folderIndex) {
  return (folderIndex & cabFolderContinuedFromPrevious) == cabFolderContinuedFromPrevious;
}
inline bool cabIsContinuedToNext(uint16_t folderIndex) {
  return (folderIndex & cabFolderContinuedToNext) == cabFolderContinuedToNext;
}

// Attribute bits, the platform's own, and the mark of the file to run after extraction.
const uint16_t cabAttributeReadOnly = 0x01;
const uint16_t cabAttributeHidden = 0x02;
const uint16_t cabAttributeSystem = 0x04;
const uint16_t cabAttributeArchive = 0x20;
const uint16_t cabAttributeRunAfter = 0x40;

// ---------------------------------------------------------------- data block

// 8 bytes, then the per-block reserve, then the compressed bytes.
const uint32_t cabBlockHeaderSize = 8;
const uint32_t cabBlockChecksumAt = 0;      // 4: cabBlockChecksum, or 0 for none
const uint32_t cabBlockCompressedAt = 4;    // 2: compressed bytes after header and reserve
const uint32_t cabBlockUncompressedAt = 6;  // 2: bytes it yields; 0: the block is split, its
                                            //    rest starts folder 0 of the next cabinet

// Both 16-bit size fields bound a block: its compressed bytes (both parts of a split block
// together) and the bytes it yields never exceed this.
const uint32_t cabMaxBlockBytes = 0xFFFF;

// The block checksum: the little-endian 32-bit words of `data` XORed into `seed`, a tail of 1 to 3
// bytes taken as one value, first byte highest. A block stores
//   cabBlockChecksum(sizeFields, 4, cabBlockChecksum(compressed, compressedSize, 0))
// where sizeFields are the header's bytes from cabBlockCompressedAt.
uint32_t cabBlockChecksum(const uint8_t* data, uint32_t size, uint32_t seed);
