// The reader object and its four operations.
#include <string.h>

#include "cabinet/cab_format.h"

int32_t setReaderError(ReaderError* error, int32_t code, uint32_t extra) {
  error->code = code;
  error->extra = extra;
  error->flag = 1;
  return 0;
}

void closeHandle(CabinetReader* reader, CabHandle* handle) {
  if (*handle != -1) reader->close(*handle);
  *handle = -1;
}

CabinetReader* cabCreate(CabAllocFn alloc, CabFreeFn free, CabOpenFn open, CabReadFn read,
                         CabWriteFn write, CabCloseFn close, CabSeekFn seek,
                         int32_t processorType, ReaderError* error) {
  CabinetReader* reader = (CabinetReader*)alloc(sizeof(CabinetReader));
  if (!reader) {
    setReaderError(error, CabErrorAlloc, 0);
    return 0;
  }
  memset(reader, 0, sizeof(CabinetReader));
  reader->error = error;
  reader->free = free;
  reader->alloc = alloc;
  reader->open = open;
  reader->read = read;
  reader->write = write;
  reader->close = close;
  reader->seek = seek;
  reader->processorType = processorType;
  reader->compressionType = cabNoMethod;
  reader->headerReserveSize = cabUnknownSize;
  reader->folderEntrySize = cabUnknownSize;
  reader->blockHeaderSize = cabUnknownSize;
  reader->dataHandle = -1;
  reader->entryHandle = -1;
  reader->outputHandle = -1;
  reader->currentFolder = cabNoFolder;
  return reader;
}

int32_t cabIsCabinet(CabinetReader* reader, CabHandle handle, CabinetInfo* info) {
  uint8_t h[cabHeaderSize];
  if (reader->read(handle, h, cabHeaderSize) != cabHeaderSize ||
      memcmp(h + cabSignatureAt, cabSignature, 4) != 0)
    return 0;
  uint16_t version = cabLe16(h + cabVersionAt);
  if (version != cabVersion) return setReaderError(reader->error, CabErrorVersion, version);
  uint16_t flags = cabLe16(h + cabFlagsAt);
  info->cabinetSize = cabLe32(h + cabSizeAt);
  info->folderCount = cabLe16(h + cabFolderCountAt);
  info->fileCount = cabLe16(h + cabFileCountAt);
  info->setId = cabLe16(h + cabSetIdAt);
  info->cabinetIndex = cabLe16(h + cabIndexAt);
  info->hasReserve = (flags & cabFlagReserve) ? 1 : 0;
  info->hasPrevious = (flags & cabFlagPrevious) ? 1 : 0;
  info->hasNext = flags & cabFlagNext;
  return 1;
}

// Nothing lies between the end of one cabinet's file table and the end of the call: entries of
// later cabinets are reached only through continueToNextCabinet, so the loop may always go on.
int32_t advanceFileLoop(CabinetReader*) { return 1; }

static void copyText(char* to, const char* from, uint32_t size) {
  uint32_t i = 0;
  for (; i + 1 < size && from[i]; ++i) to[i] = from[i];
  to[i] = 0;
}

static int32_t stopped(CabinetReader* reader) {
  return setReaderError(reader->error, CabErrorStopped, 0);
}

// The decision for one file entry: offer it, report it as begun earlier, or end the call.
static int32_t handleFileEntry(CabinetReader* reader) {
  ReaderNotification* n = &reader->notification;
  const uint8_t* e = reader->fileEntry;
  uint16_t folder = cabLe16(e + fileFolderAt);
  n->size = (int32_t)cabLe32(e + fileSizeAt);
  n->text1 = reader->fileName;
  n->text2 = reader->previousCabinet;
  n->text3 = reader->previousDisk;
  n->userValue = reader->userValue;
  n->date = cabLe16(e + fileDateAt);
  n->time = cabLe16(e + fileTimeAt);
  n->attributes = cabLe16(e + fileAttributesAt);
  n->folderIndex = folder;

  bool begunEarlier = (folder & folderContinuedFromPrevious) == folderContinuedFromPrevious;
  if (begunEarlier && !reader->continuing)
    return reader->notify(NotifyPartialFile, n) == -1 ? stopped(reader) : 1;
  if (!begunEarlier && reader->continuing) {
    reader->filesLeft = 0;  // left to the call for this cabinet
    return 1;
  }
  intptr_t handle = reader->notify(NotifyCopyFile, n);
  if (handle == -1) return stopped(reader);
  if (handle == 0) {
    if ((folder & folderContinuesToNext) == folderContinuesToNext) ++reader->skippedContinued;
    return 1;
  }
  reader->outputHandle = handle;
  return extractFileData(reader);
}

static int32_t copyFiles(CabinetReader* reader, const char* name, const char* path) {
  if (!openCabinet(reader, name, 0, cabNoFolder)) return 0;
  reader->continuing = 0;
  reader->currentFolder = cabNoFolder;
  copyText(reader->cabinetPath, path, cabNameSize);
  if (!advanceFileLoop(reader)) return 0;
  for (;;) {
    if (reader->filesLeft == 0) return 1;
    --reader->filesLeft;
    if (!readFileEntry(reader) || !handleFileEntry(reader)) return 0;
    if (reader->filesLeft == 0 && !advanceFileLoop(reader)) return 0;
  }
}

int32_t cabCopy(CabinetReader* reader, const char* name, const char* path, int32_t,
                CabNotifyFn notify, CabDecryptFn decrypt, intptr_t userValue) {
  reader->userValue = userValue;
  reader->notify = notify;
  reader->decrypt = decrypt;
  reader->skippedContinued = 0;
  int32_t result;
  if (strlen(path) >= cabNameSize) {
    result = setReaderError(reader->error, CabErrorOpen, 0);
  } else {
    copyText(reader->cabinetPath, path, cabNameSize);
    result = copyFiles(reader, name, path);
  }
  closeHandle(reader, &reader->entryHandle);
  closeHandle(reader, &reader->dataHandle);
  return result;
}

int32_t cabDestroy(CabinetReader* reader) {
  selectDecompressor(cabNoMethod, reader);
  if (reader->headerReserve) reader->free(reader->headerReserve);
  if (reader->folderEntry) reader->free(reader->folderEntry);
  if (reader->blockHeader) reader->free(reader->blockHeader);
  if (reader->compressed) reader->free(reader->compressed);
  closeHandle(reader, &reader->entryHandle);
  closeHandle(reader, &reader->dataHandle);
  reader->free(reader);
  return 1;
}
