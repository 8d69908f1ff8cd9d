/*
 * Adds up where a PE file's section data ends, using the caller's read and seek functions. Each
 * read goes on from where the last call left the position, so the order of calls must not change.
 * A short read or a failed seek ends the walk with 0.
 */
#include "package/image_end.h"

#include "platform/byte_order.h"

namespace {
const uint32_t dosHeaderSize = 64;
const uint32_t dosNewHeaderOffset = 60;     // e_lfanew
const uint32_t fileHeaderSize = 24;         // PE signature and COFF file header
const uint32_t sectionCountOffset = 6;      // NumberOfSections
const uint32_t optionalSizeOffset = 20;     // SizeOfOptionalHeader
const uint32_t sectionHeaderSize = 40;
const uint32_t rawSizeOffset = 16;          // SizeOfRawData
const uint32_t rawPointerOffset = 20;       // PointerToRawData
}  // namespace

uint32_t findImageEnd(intptr_t file, ImageReadFn read, ImageSeekFn seek) {
  uint8_t header[dosHeaderSize];
  if (read(file, header, dosHeaderSize) != dosHeaderSize) return 0;
  if (seek(file, (int32_t)getLittle32(header + dosNewHeaderOffset), 0) == -1) return 0;
  if (read(file, header, fileHeaderSize) != fileHeaderSize) return 0;
  uint32_t sections = getLittle16(header + sectionCountOffset);
  // Relative to the end of the 24 bytes just read, which lands on the first section header.
  if (seek(file, getLittle16(header + optionalSizeOffset), 1) == -1) return 0;
  uint32_t end = 0;
  for (uint32_t i = 0; i < sections; ++i) {
    if (read(file, header, sectionHeaderSize) != sectionHeaderSize) return 0;
    // A first offset of 0x400 with raw sizes 0x200 and 0x600 gives 0xC00.
    if (i == 0) end = getLittle32(header + rawPointerOffset);
    end += getLittle32(header + rawSizeOffset);
  }
  return end;
}
