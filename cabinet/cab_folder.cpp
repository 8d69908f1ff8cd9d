// Writing one file from its folder's data blocks: folder selection, moving block to block.
#include "cabinet/cab_reader_state.h"
#include "platform/byte_order.h"

namespace cabreader {

static uint16_t blockSize(const CabinetReader* reader) {
  return getLittle16(reader->blockHeader + cabBlockUncompressedAt);
}

int32_t seekFolder(CabinetReader* reader, uint16_t index) {
  reader->currentFolder = index;
  uint32_t at = reader->folderTableOffset + index * reader->folderEntrySize;
  if (reader->seek(reader->dataHandle, (int32_t)at, 0) == -1 ||
      reader->read(reader->dataHandle, reader->folderEntry, reader->folderEntrySize) !=
          reader->folderEntrySize)
    return fail(reader, CabErrorSeekRead);
  const uint8_t* f = reader->folderEntry;
  if (reader->seek(reader->dataHandle, (int32_t)getLittle32(f + cabFolderFirstBlockAt), 0) == -1)
    return fail(reader, CabErrorSeekRead);
  reader->blocksLeft = getLittle16(f + cabFolderBlockCountAt);
  if (!selectDecompressor(getLittle16(f + cabFolderTypeAt), reader)) return 0;
  if (reader->decrypt) {
    DecryptRequest* d = &reader->decryptRequest;
    d->kind = DecryptNewFolder;
    d->userValue = reader->userValue;
    d->reserveSize = (uint16_t)(reader->folderEntrySize - cabFolderEntrySize);
    d->reserve = d->reserveSize ? reader->folderEntry + cabFolderEntrySize : 0;
    d->setIdOrFolder = index;
    if (reader->decrypt(d) == -1) return fail(reader, CabErrorStopped);
  }
  return 1;
}

int32_t nextDataBlock(CabinetReader* reader) {
  reader->blockStart += blockSize(reader);
  if (reader->blocksLeft == 0 && !continueToNextCabinet(reader)) return 0;
  --reader->blocksLeft;
  if (!readDataBlock(reader, 0)) return 0;
  if (blockSize(reader) == 0) {
    // Split block: the rest of its compressed bytes starts the folder in the next cabinet.
    if (!continueToNextCabinet(reader) || !readDataBlock(reader, reader->compressedSize)) return 0;
    --reader->blocksLeft;
    // Every block yields at least one byte, so walking the blocks always moves forward.
    if (blockSize(reader) == 0) return fail(reader, CabErrorData);
  }
  uint16_t produced = blockSize(reader);
  if (!decompressBlock(reader, &produced)) return 0;
  if (produced != blockSize(reader)) return fail(reader, CabErrorData);
  return 1;
}

// The folder a file entry's index names: a file that continues into the next cabinet lies in the
// last folder.
static uint16_t folderOf(const CabinetReader* reader, uint16_t index) {
  uint16_t folders = getLittle16(reader->header + cabHeaderFolderCountAt);
  return cabIsContinuedToNext(index) ? (uint16_t)(folders - 1) : index;
}

int32_t selectFolder(CabinetReader* reader, uint16_t index) {
  if (reader->continuing) return 1;
  uint16_t folders = getLittle16(reader->header + cabHeaderFolderCountAt);
  index = folderOf(reader, index);
  if (index >= folders) return fail(reader, CabErrorSeekRead);
  if (index == reader->currentFolder) return 1;
  if (!resetDecompressor(reader) || !seekFolder(reader, index) || !nextDataBlock(reader)) return 0;
  reader->blockStart = 0;
  return 1;
}

int32_t checkFileOrder(CabinetReader* reader) {
  const uint8_t* e = reader->fileEntry;
  uint32_t current = reader->currentFolder;
  if (current == cabNoFolder || getLittle32(e + cabFileSizeAt) == 0) return 1;
  uint32_t folder = folderOf(reader, getLittle16(e + cabFileFolderAt));
  if (folder > current || (folder == current && getLittle32(e + cabFileOffsetAt) >= reader->blockStart)) return 1;
  return fail(reader, CabErrorData);
}

static int32_t closeNotification(CabinetReader* reader) {
  ReaderNotification* n = &reader->notification;
  const uint8_t* e = reader->fileEntry;
  uint16_t attributes = getLittle16(e + cabFileAttributesAt);
  n->size = (attributes & cabAttributeRunAfter) ? 1 : 0;
  n->fileName = reader->fileName;
  n->handle = reader->outputHandle;
  n->date = getLittle16(e + cabFileDateAt);
  n->time = getLittle16(e + cabFileTimeAt);
  n->attributes = (uint16_t)(attributes & ~cabAttributeRunAfter);
  n->userValue = reader->userValue;
  n->folderIndex = getLittle16(e + cabFileFolderAt);
  intptr_t answer = reader->notify(NotifyCloseFile, n);
  if (answer == -1) return fail(reader, CabErrorStopped);
  reader->outputHandle = -1;  // the handler's now
  return answer == 0 ? fail(reader, CabErrorWrite) : 1;
}

static int32_t writeFile(CabinetReader* reader) {
  uint32_t remaining = getLittle32(reader->fileEntry + cabFileSizeAt);
  uint32_t position = getLittle32(reader->fileEntry + cabFileOffsetAt);
  if (remaining == 0) return 1;
  if (!selectFolder(reader, getLittle16(reader->fileEntry + cabFileFolderAt))) return 0;
  // Only a file begun in an earlier cabinet can still begin before the held block (see
  // checkFileOrder): the folder that crossed into this cabinet cannot be started again.
  if (position < reader->blockStart) return fail(reader, CabErrorSeekRead);
  // From here on blockStart <= position, so the differences below cannot wrap.
  while (position - reader->blockStart >= blockSize(reader))
    if (!nextDataBlock(reader)) return 0;
  for (;;) {
    uint32_t offset = position - reader->blockStart;
    uint32_t count = blockSize(reader) - offset;
    if (count > remaining) count = remaining;
    if (reader->write(reader->outputHandle, reader->blockData + offset, count) != count)
      return fail(reader, CabErrorWrite);
    position += count;
    remaining -= count;
    if (remaining == 0) return 1;
    if (!nextDataBlock(reader)) return 0;
  }
}

int32_t extractFileData(CabinetReader* reader) {
  if (writeFile(reader) && closeNotification(reader)) return 1;
  closeHandle(reader, &reader->outputHandle);
  return 0;
}

}  // namespace cabreader
