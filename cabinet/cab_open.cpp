// Opening a cabinet (header, reserve, names), reading file entries, and moving on to the next
// cabinet of a set.
#include <string.h>

#include "cabinet/cab_reader_state.h"
#include "platform/byte_order.h"

namespace cabreader {

// Reads a chunk and seeks back to just after the terminator, so that a name costs two calls
// rather than one per byte. Names longer than `limit` characters, unterminated or unreadable
// names fail with code 4.
int32_t readName(char* buffer, uint32_t limit, CabinetReader* reader) {
  // Asks for one byte beyond `limit`, so a name of exactly `limit` characters still brings its
  // terminator; the buffer must hold limit + 1 bytes.
  uint32_t got = reader->read(reader->entryHandle, buffer, limit + 1);
  if (got > limit + 1) return fail(reader, CabErrorSeekRead);
  uint32_t length = 0;
  while (length < got && buffer[length]) ++length;
  // Also true when nothing was read (0 == 0). The buffer is emptied because notifications point at
  // it and expect terminated text.
  if (length == got) {
    buffer[0] = 0;
    return fail(reader, CabErrorSeekRead);
  }
  // With 257 bytes read and the name "a.cab", length is 5 and back is 251, which leaves the handle
  // 6 bytes past the name's start.
  int32_t back = (int32_t)(got - length - 1);
  if (back && reader->seek(reader->entryHandle, -back, 1) == -1)
    return fail(reader, CabErrorSeekRead);
  return 1;
}

// The handle must stand at an entry and ends at the following one, as names vary in length and
// entries cannot be indexed. Callers lower filesLeft first.
int32_t readFileEntry(CabinetReader* reader) {
  if (reader->read(reader->entryHandle, reader->fileEntry, cabFileEntrySize) != cabFileEntrySize)
    return fail(reader, CabErrorSeekRead);
  return readName(reader->fileName, cabLongestName, reader);
}

// Takes the identifiers from reader->header and the names from the reader's buffers, so it must
// run after openCabinet has filled both.
int32_t announceCabinet(CabinetReader* reader) {
  ReaderNotification* n = &reader->notification;
  n->cabinetName = reader->nextCabinet;
  n->diskName = reader->nextDisk;
  n->cabinetPath = reader->cabinetPath;
  n->userValue = reader->userValue;
  n->setId = getLittle16(reader->header + cabHeaderSetIdAt);
  n->cabinetIndex = getLittle16(reader->header + cabHeaderIndexAt);
  if (reader->notify(NotifyCabinetInfo, n) == -1) return fail(reader, CabErrorStopped);
  if (reader->decrypt) {
    DecryptRequest* d = &reader->decryptRequest;
    d->kind = DecryptNewCabinet;
    d->userValue = reader->userValue;
    d->reserve = reader->headerReserve;
    // Without a buffer, headerReserveSize may still be cabUnknownSize, which must not reach the
    // callback as a length.
    d->reserveSize = (uint16_t)(reader->headerReserve ? reader->headerReserveSize : 0);
    d->setIdOrFolder = n->setId;
    d->cabinetIndex = n->cabinetIndex;
    if (reader->decrypt(d) == -1) return fail(reader, CabErrorStopped);
  }
  return 1;
}

// Sets a reserve size on first sight and allocates its buffer; later cabinets must agree.
static int32_t fixReserve(CabinetReader* reader, uint32_t size, uint32_t* known, uint8_t** buffer) {
  // The buffer, not the size, tells whether the size is fixed. It outlives a cabCopy call, so the
  // comparison spans calls too: after a first folder entry size of 12, a cabinet stating 8 fails.
  if (*buffer) return size == *known ? 1 : fail(reader, CabErrorReserve);
  *known = size;
  *buffer = (uint8_t*)reader->alloc(size);
  if (!*buffer) return fail(reader, CabErrorAlloc);
  memset(*buffer, 0, size);
  return 1;
}

// Both names are emptied first, so a cabinet without this neighbour does not keep names read from
// an earlier one.
static int32_t readNamePair(CabinetReader* reader, bool present, char* first, char* second) {
  first[0] = second[0] = 0;
  if (!present) return 1;
  return readName(first, cabLongestName, reader) && readName(second, cabLongestName, reader);
}

// Reads the parts in file order, each read starting where the last one ended. On failure the
// handles stay in the reader: cabCopy closes them, or the next turn of the loop in
// continueToNextCabinet does.
int32_t openCabinet(CabinetReader* reader, const char* name, uint16_t setId, uint16_t index) {
  // The handler may have rewritten the path buffer: never trust it to be terminated.
  size_t pathLength = 0;
  while (pathLength < cabNameSize && reader->cabinetPath[pathLength]) ++pathLength;
  size_t nameLength = strlen(name);
  // `>=` keeps a byte for the terminator. The join must come before the names are read, since
  // `name` may point at reader->nextCabinet, which is overwritten below.
  if (pathLength + nameLength >= sizeof reader->fullPath) return fail(reader, CabErrorOpen);
  memcpy(reader->fullPath, reader->cabinetPath, pathLength);
  memcpy(reader->fullPath + pathLength, name, nameLength + 1);

  reader->entryHandle = reader->open(reader->fullPath, cabOpenFlags, cabOpenMode);
  if (reader->entryHandle == -1) return fail(reader, CabErrorOpen);
  reader->dataHandle = reader->open(reader->fullPath, cabOpenFlags, cabOpenMode);
  if (reader->dataHandle == -1) return fail(reader, CabErrorOpen);

  uint8_t h[cabHeaderSize];
  if (reader->read(reader->entryHandle, h, cabHeaderSize) != cabHeaderSize ||
      memcmp(h + cabHeaderSignatureAt, cabSignature, sizeof cabSignature) != 0)
    return fail(reader, CabErrorHeader);
  uint16_t version = getLittle16(h + cabHeaderVersionAt);
  // setReaderError is called directly to pass the version found as `extra`; its answer of 0 is the
  // failure result.
  if (version != cabVersion) return setReaderError(reader->error, CabErrorVersion, version);
  if (index != cabAnyIndex &&
      (getLittle16(h + cabHeaderSetIdAt) != setId || getLittle16(h + cabHeaderIndexAt) != index))
    return fail(reader, CabErrorWrongCabinet);
  // Copied only once the signature, version and set checks have passed, so a cabinet refused above
  // leaves the previous header in place.
  memcpy(reader->header, h, cabHeaderSize);

  uint16_t flags = getLittle16(h + cabHeaderFlagsAt);
  // Zeros stand for a cabinet without the fields, giving plain 8-byte folder entries and block
  // headers below.
  uint8_t sizes[cabReserveFieldsSize] = {0, 0, 0, 0};
  if (flags & cabFlagReserve) {
    if (reader->read(reader->entryHandle, sizes, cabReserveFieldsSize) != cabReserveFieldsSize)
      return fail(reader, CabErrorHeader);
    // 0xFFFF is also a size a cabinet may state: known once its buffer exists.
    if (reader->headerReserveSize == cabUnknownSize && !reader->headerReserve) {
      reader->headerReserveSize = getLittle16(sizes + cabReserveHeaderAt);
      if (reader->headerReserveSize) {
        reader->headerReserve = (uint8_t*)reader->alloc(reader->headerReserveSize);
        if (!reader->headerReserve) return fail(reader, CabErrorAlloc);
      }
    }
    if (reader->headerReserveSize &&
        reader->read(reader->entryHandle, reader->headerReserve, reader->headerReserveSize) !=
            reader->headerReserveSize)
      return fail(reader, CabErrorHeader);
  }
  // Each size is the fixed part plus a one-byte reserve size, so neither buffer exceeds 263 bytes.
  if (!fixReserve(reader, cabFolderEntrySize + sizes[cabReserveFolderAt], &reader->folderEntrySize,
                  &reader->folderEntry) ||
      !fixReserve(reader, cabBlockHeaderSize + sizes[cabReserveBlockAt], &reader->blockHeaderSize,
                  &reader->blockHeader))
    return 0;

  if (!readNamePair(reader, flags & cabFlagPrevious, reader->previousCabinet,
                    reader->previousDisk) ||
      !readNamePair(reader, flags & cabFlagNext, reader->nextCabinet, reader->nextDisk))
    return 0;

  // A move of 0 from the current position only asks where the handle stands, now just past the
  // names. Without reserve fields or names that is 36.
  int32_t at = reader->seek(reader->entryHandle, 0, 1);
  if (at == -1) return fail(reader, CabErrorSeekRead);
  reader->folderTableOffset = (uint32_t)at;
  if (reader->seek(reader->entryHandle, (int32_t)getLittle32(h + cabHeaderFirstFileAt), 0) == -1)
    return fail(reader, CabErrorSeekRead);
  // Counts the entries not yet read from entryHandle, which the seek above placed on the first
  // one.
  reader->filesLeft = getLittle16(h + cabHeaderFileCountAt);
  return announceCabinet(reader);
}

// On success the next cabinet is open, folder 0 is selected, and fileEntry and fileName hold the
// entry that carries on the current file.
int32_t continueToNextCabinet(CabinetReader* reader) {
  ReaderNotification* n = &reader->notification;
  // The failed attempts may leave another cabinet's header in the reader.
  uint16_t setId = getLittle16(reader->header + cabHeaderSetIdAt);
  uint16_t index = (uint16_t)(getLittle16(reader->header + cabHeaderIndexAt) + 1);
  n->error = 0;
  for (;;) {
    // Filled again on each turn: the notification object is shared, and announceCabinet inside a
    // failed attempt may have replaced the names and identifiers.
    n->cabinetName = reader->nextCabinet;
    n->diskName = reader->nextDisk;
    n->cabinetPath = reader->cabinetPath;
    n->userValue = reader->userValue;
    n->setId = setId;
    n->cabinetIndex = index;
    CabHandle handles[2] = {reader->dataHandle, reader->entryHandle};
    // Cleared before closing, so that the cleanup in cabCopy cannot close the same handle a second
    // time.
    reader->dataHandle = reader->entryHandle = -1;
    for (CabHandle h : handles)
      if (h != -1 && reader->close(h) != 0) return fail(reader, CabErrorSeekRead);
    if (reader->notify(NotifyNextCabinet, n) == -1) return fail(reader, CabErrorStopped);
    if (openCabinet(reader, reader->nextCabinet, setId, index) && seekFolder(reader, 0)) break;
    // A handler that answered -1 during the attempt ends the copy; other failures go back to it
    // through `error` for another try.
    if (reader->error->code == CabErrorStopped) return 0;
    n->error = reader->error->code;
  }

  // Files carried over are listed again at the start of the new table. With two skipped and one
  // being written, three entries are read: the first two are dropped, the third is the current
  // file's.
  ++reader->skippedContinued;
  while (reader->skippedContinued) {
    --reader->skippedContinued;
    if (reader->filesLeft == 0) return fail(reader, CabErrorSeekRead);
    --reader->filesLeft;
    if (!readFileEntry(reader)) return 0;
  }
  // From here handleFileEntry offers entries begun earlier instead of reporting them as partial,
  // and stops at the first file that begins in this cabinet.
  reader->continuing = 1;
  return 1;
}

}  // namespace cabreader
