// The reader object and its four operations.
#include <string.h>

#include "cabinet/cab_reader_state.h"
#include "platform/byte_order.h"

namespace cabreader {

// Answers 0, the failure result of the reader's functions, so a caller can record and fail in one
// return statement. A later failure replaces the code.
int32_t setReaderError(ReaderError* error, int32_t code, uint32_t extra) {
  error->code = code;
  error->extra = extra;
  return 0;
}

// Resetting the field to -1 makes a repeated call do nothing. The answer of close is ignored.
void closeHandle(CabinetReader* reader, CabHandle* handle) {
  if (*handle != -1) reader->close(*handle);
  *handle = -1;
}

namespace {

// Writes at most size - 1 characters and a terminator, cutting longer text; `size` must be at
// least 1, as the terminator is written regardless.
void copyText(char* to, const char* from, uint32_t size) {
  uint32_t i = 0;
  for (; i + 1 < size && from[i]; ++i) to[i] = from[i];
  to[i] = 0;
}

// The decision for one file entry: offer it, report it as begun earlier, or end the call.
int32_t handleFileEntry(CabinetReader* reader) {
  ReaderNotification* n = &reader->notification;
  const uint8_t* e = reader->fileEntry;
  uint16_t folder = getLittle16(e + cabFileFolderAt);
  n->size = (int32_t)getLittle32(e + cabFileSizeAt);
  n->fileName = reader->fileName;
  // Set for each entry because announceCabinet left the next cabinet's names in the same
  // notification.
  n->cabinetName = reader->previousCabinet;
  n->diskName = reader->previousDisk;
  n->userValue = reader->userValue;
  n->date = getLittle16(e + cabFileDateAt);
  n->time = getLittle16(e + cabFileTimeAt);
  n->attributes = getLittle16(e + cabFileAttributesAt);
  n->folderIndex = folder;

  // While continuing, an entry begun earlier falls through and is offered: its entry in the
  // earlier cabinet was not reached before the reader moved on, so this is its turn.
  bool begunEarlier = cabIsContinuedFromPrevious(folder);
  if (begunEarlier && !reader->continuing)
    return reader->notify(NotifyPartialFile, n) == -1 ? fail(reader, CabErrorStopped) : 1;
  if (!begunEarlier && reader->continuing) {
    // Ends the loop in copyFiles, which then answers success.
    reader->filesLeft = 0;  // left to the call for this cabinet
    return 1;
  }
  // Must come before the offer, so that a refused file has no output handle to close.
  if (!checkFileOrder(reader)) return 0;
  intptr_t handle = reader->notify(NotifyCopyFile, n);
  if (handle == -1) return fail(reader, CabErrorStopped);
  if (handle == 0) {
    // This file has another entry in the next cabinet; the count lets continueToNextCabinet step
    // over it.
    if (cabIsContinuedToNext(folder)) ++reader->skippedContinued;
    return 1;
  }
  reader->outputHandle = handle;
  return extractFileData(reader);
}

int32_t copyFiles(CabinetReader* reader, const char* name, const char* path) {
  if (!openCabinet(reader, name, 0, cabAnyIndex)) return 0;
  reader->continuing = 0;
  // A reader used before may still name a folder of another cabinet here.
  reader->currentFolder = cabNoFolder;
  // Puts back the caller's path, which the handler may have rewritten during openCabinet, so later
  // cabinets are looked for there.
  copyText(reader->cabinetPath, path, cabNameSize);
  // Entries of later cabinets are reached only through continueToNextCabinet, which leaves
  // filesLeft at the first entry of the new cabinet not yet dealt with.
  while (reader->filesLeft) {
    // Lowered before the entry is handled, because handling may enter another cabinet and set a
    // new count, or set 0; lowering it afterwards would spoil that value.
    --reader->filesLeft;
    if (!readFileEntry(reader) || !handleFileEntry(reader)) return 0;
  }
  return 1;
}

}  // namespace
}  // namespace cabreader

CabinetReader* cabCreate(CabAllocFn alloc, CabFreeFn free, CabOpenFn open, CabReadFn read,
                         CabWriteFn write, CabCloseFn close, CabSeekFn seek, ReaderError* error) {
  CabinetReader* reader = (CabinetReader*)alloc(sizeof(CabinetReader));
  if (!reader) {
    cabreader::setReaderError(error, CabErrorAlloc, 0);
    return 0;
  }
  // Zeroing makes the buffer pointers null, which fixReserve and cabDestroy take as not allocated.
  // The handles need -1 below, because 0 may be a real cabinet handle.
  memset(reader, 0, sizeof(CabinetReader));
  reader->error = error;
  reader->free = free;
  reader->alloc = alloc;
  reader->open = open;
  reader->read = read;
  reader->write = write;
  reader->close = close;
  reader->seek = seek;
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
  // A local buffer keeps reader->header, which a continued copy depends on, untouched. *info is
  // filled only after both checks pass.
  uint8_t h[cabHeaderSize];
  if (reader->read(handle, h, cabHeaderSize) != cabHeaderSize ||
      memcmp(h + cabHeaderSignatureAt, cabSignature, sizeof cabSignature) != 0)
    return 0;
  uint16_t version = getLittle16(h + cabHeaderVersionAt);
  if (version != cabVersion) return cabreader::setReaderError(reader->error, CabErrorVersion, version);
  uint16_t flags = getLittle16(h + cabHeaderFlagsAt);
  info->cabinetSize = getLittle32(h + cabHeaderCabinetSizeAt);
  info->folderCount = getLittle16(h + cabHeaderFolderCountAt);
  info->fileCount = getLittle16(h + cabHeaderFileCountAt);
  info->setId = getLittle16(h + cabHeaderSetIdAt);
  info->cabinetIndex = getLittle16(h + cabHeaderIndexAt);
  info->hasReserve = (flags & cabFlagReserve) ? 1 : 0;
  info->hasPrevious = (flags & cabFlagPrevious) ? 1 : 0;
  info->hasNext = flags & cabFlagNext;
  return 1;
}

int32_t cabCopy(CabinetReader* reader, const char* name, const char* path, CabNotifyFn notify,
                CabDecryptFn decrypt, intptr_t userValue) {
  reader->userValue = userValue;
  reader->notify = notify;
  reader->decrypt = decrypt;
  // An earlier call may have ended with files counted but no next cabinet entered; a leftover
  // count would make continueToNextCabinet drop entries of this set.
  reader->skippedContinued = 0;
  int32_t result;
  // 256 characters is the longest path that fits with its terminator. The name is measured later,
  // when openCabinet joins the two.
  if (strlen(path) >= cabNameSize) {
    result = cabreader::fail(reader, CabErrorOpen);
  } else {
    cabreader::copyText(reader->cabinetPath, path, cabNameSize);
    result = cabreader::copyFiles(reader, name, path);
  }
  // Success and failure both pass here; a handle that was not opened is -1 and is passed over.
  cabreader::closeHandle(reader, &reader->entryHandle);
  cabreader::closeHandle(reader, &reader->dataHandle);
  return result;
}

int32_t cabDestroy(CabinetReader* reader) {
  // Runs first, while the reader and its callbacks still exist; the reader's own block goes last,
  // since each step before it reads its fields.
  cabreader::selectDecompressor(cabNoMethod, reader);
  if (reader->headerReserve) reader->free(reader->headerReserve);
  if (reader->folderEntry) reader->free(reader->folderEntry);
  if (reader->blockHeader) reader->free(reader->blockHeader);
  if (reader->compressed) reader->free(reader->compressed);
  cabreader::closeHandle(reader, &reader->entryHandle);
  cabreader::closeHandle(reader, &reader->dataHandle);
  reader->free(reader);
  return 1;
}
