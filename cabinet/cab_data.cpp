// Reading data blocks, verifying their checksums, and running the decompressors.
#include "cabinet/cab_reader_state.h"
#include "cabinet/inflate.h"
#include "cabinet/lzx.h"
#include "platform/byte_order.h"

namespace cabreader {

// The checksum covers the compressed bytes and then the two size fields. Writers differ on
// whether it also covers the per-block reserve after them, so both forms are accepted.
static bool checksumMatches(const uint8_t* header, uint32_t headerSize, const uint8_t* data,
                            uint32_t size) {
  uint32_t stored = getLittle32(header + cabBlockChecksumAt);
  if (stored == 0) return true;
  uint32_t sum = cabBlockChecksum(data, size, 0);
  const uint8_t* sizes = header + cabBlockCompressedAt;
  return cabBlockChecksum(sizes, cabBlockHeaderSize - cabBlockCompressedAt, sum) == stored ||
         (headerSize > cabBlockHeaderSize &&
          cabBlockChecksum(sizes, headerSize - cabBlockCompressedAt, sum) == stored);
}

int32_t readDataBlock(CabinetReader* reader, uint32_t held) {
  if (!reader->compressed) {
    reader->compressed = (uint8_t*)reader->alloc(cabMaxBlockBytes);
    if (!reader->compressed) return fail(reader, CabErrorAlloc);
  }
  if (reader->read(reader->dataHandle, reader->blockHeader, reader->blockHeaderSize) !=
      reader->blockHeaderSize)
    return fail(reader, CabErrorSeekRead);
  uint32_t size = getLittle16(reader->blockHeader + cabBlockCompressedAt);
  if (size > cabMaxBlockBytes - held) return fail(reader, CabErrorData);
  uint8_t* data = reader->compressed + held;
  if (reader->read(reader->dataHandle, data, size) != size) return fail(reader, CabErrorSeekRead);
  if (!checksumMatches(reader->blockHeader, reader->blockHeaderSize, data, size))
    return fail(reader, CabErrorData);
  reader->compressedSize = held + size;
  return 1;
}

int32_t decompressBlock(CabinetReader* reader, uint16_t* count) {
  const uint8_t* in = reader->compressed;
  uint32_t size = reader->compressedSize;
  switch (reader->compressionType & cabMethodMask) {
    case cabMethodStored:
      reader->blockData = reader->compressed;
      *count = (uint16_t)size;
      return 1;
    case cabMethodMszip: {
      // Every MSZIP block starts with the two bytes "CK".
      uint32_t produced;
      if (size < 2 || in[0] != 'C' || in[1] != 'K' ||
          !inflaterRun(reader->mszip, in + 2, size - 2, *count, &reader->blockData, &produced))
        return fail(reader, CabErrorData);
      *count = (uint16_t)produced;
      return 1;
    }
    case cabMethodLzx:
      if (!lzxRun(reader->lzx, in, size, *count, &reader->blockData))
        return fail(reader, CabErrorData);
      return 1;
    default:  // no decompressor selected
      return fail(reader, CabErrorMethod);
  }
}

// The LZX decoder and its window are one block, sized by the folder's window.
static void releaseLzx(CabinetReader* reader) {
  if (reader->lzx) reader->free(reader->lzx);
  reader->lzx = 0;
}

static int32_t takeLzx(CabinetReader* reader, uint16_t type) {
  uint32_t bits = lzxWindowBits(type);
  if (!bits) return fail(reader, CabErrorMethod);
  reader->lzx = (LzxDecoder*)reader->alloc(sizeof(LzxDecoder) + (1u << bits));
  if (!reader->lzx) return fail(reader, CabErrorAlloc);
  lzxInit(reader->lzx, (uint8_t*)(reader->lzx + 1), bits);
  return 1;
}

// The MSZIP decoder stays allocated until the reader is destroyed; the LZX decoder, whose window
// is large, until another compression type is selected. The stored method needs no state.
int32_t selectDecompressor(uint16_t type, CabinetReader* reader) {
  if (type == cabNoMethod) {
    if (reader->mszip) reader->free(reader->mszip);
    reader->mszip = 0;
    releaseLzx(reader);
    reader->compressionType = cabNoMethod;
    return 1;
  }
  if (type == reader->compressionType) return 1;
  reader->compressionType = cabNoMethod;
  releaseLzx(reader);
  switch (type & cabMethodMask) {
    case cabMethodStored:
      break;
    case cabMethodMszip:
      if (!reader->mszip) {
        reader->mszip = (Inflater*)reader->alloc(sizeof(Inflater));
        if (!reader->mszip) return fail(reader, CabErrorAlloc);
        inflaterInit(reader->mszip);
      }
      // A folder that continues with another method cannot carry the history over.
      inflaterReset(reader->mszip);
      break;
    case cabMethodLzx:
      if (!takeLzx(reader, type)) return 0;
      break;
    default:
      return fail(reader, CabErrorMethod);
  }
  reader->compressionType = type;
  return 1;
}

int32_t resetDecompressor(CabinetReader* reader) {
  if (reader->mszip) inflaterReset(reader->mszip);
  if (reader->lzx) lzxReset(reader->lzx);
  return 1;
}

}  // namespace cabreader
