// The cabinet reader's state and internal routines. Private to cabinet/cab_*.cpp; callers see
// only the opaque CabinetReader of cabinet/cab_reader.h.
#pragma once
#include <stdint.h>

#include "cabinet/cab_format.h"
#include "cabinet/cab_reader.h"

/*
   The reader is a state machine. No field stores the state: it is what the fields below say.
   Two cursors move through the current cabinet independently, each on its own handle: the entry
   side reads the file table (entryHandle), the data side one folder's blocks (dataHandle).

    Idle            No cabinet open: entryHandle and dataHandle are -1. After cabCreate and
                    between cabCopy calls. The reserve sizes and their buffers, the selected
                    decompressor and the name buffers carry over from call to call.
    CabinetOpen     Both handles on one cabinet; header, reserve and names read; NotifyCabinetInfo
                    answered. entryHandle stands at the next unread file entry, and filesLeft
                    counts the entries from there to the end of the file table.
    FileEntryRead   fileEntry and fileName hold the entry just read, and the notification record
                    was filled from it: waits for the answer to NotifyPartialFile or
                    NotifyCopyFile. With an output handle in outputHandle the file is written from
                    the data side, then handed back with NotifyCloseFile.
    FolderSelected  Data side: the entry of currentFolder is in folderEntry and its decompressor
                    selected; dataHandle stands at the folder's next unread block, and blocksLeft
                    counts its blocks still unread in this cabinet.
    BlockHeld       Data side: the current block's header is in blockHeader and its bytes at
                    blockData; it covers the folder's bytes [blockStart, blockStart + its
                    uncompressed size). It stays held after a file's last byte, so that the next
                    file of the folder is served from it without reading anything twice.
    Continuing      The folder ran out of blocks in this cabinet, or its last block is split: both
                    handles closed, NotifyNextCabinet sent, waiting for the next cabinet of the set
                    to open. Once it has, `continuing` stays 1 until cabCopy returns: the folder
                    that crossed over is never selected again or restarted.

   Transitions (every failure, from any state, goes to Idle with the code in the ReaderError):

    Idle -> CabinetOpen             cabCopy: openCabinet (currentFolder none, continuing 0)
    CabinetOpen -> FileEntryRead    readFileEntry, while filesLeft > 0
    CabinetOpen -> Idle             filesLeft 0; or, while continuing, an entry of a file that
                                    begins in this cabinet, left to the cabCopy call for it
    FileEntryRead -> CabinetOpen    partial file reported, file skipped, or a file of size 0
                                    (NotifyCloseFile at once, the data side untouched)
    FileEntryRead -> Idle           the file lies in a folder before currentFolder, or in it before
                                    the held block: refused before it is offered (checkFileOrder)
    FileEntryRead -> FolderSelected the file's folder lies after currentFolder, or none is current
    FileEntryRead -> BlockHeld      the file lies in the current folder at or after the held
                                    block, or continuing is 1: the data side goes on from there
    FolderSelected -> BlockHeld     nextDataBlock: readDataBlock, decompressBlock
    BlockHeld -> BlockHeld          nextDataBlock, until the block holding the file's next byte
    BlockHeld -> CabinetOpen        the file's last byte written, NotifyCloseFile answered; the
                                    data side keeps its block for the next file
    BlockHeld -> Continuing         nextDataBlock with blocksLeft 0, or a block of uncompressed
                                    size 0 (the first part of a split block, kept in `compressed`)
    Continuing -> Continuing        the next cabinet does not open, is not the next of the set,
                                    or its folder 0 cannot be positioned: NotifyNextCabinet again,
                                    with that code in `error`, until the handler answers -1
    Continuing -> FolderSelected    next cabinet open (NotifyCabinetInfo), folder 0 positioned,
                                    the entries of files already dealt with read past, continuing
                                    = 1; a split block's second part is joined to its first
*/

struct Inflater;
struct LzxDecoder;

// Reserve sizes before the first cabinet sets them.
const uint32_t cabUnknownSize = 0xFFFF;
// currentFolder when no folder is selected: the next file starts its folder afresh.
const uint16_t cabNoFolder = 0xFFFF;
// compressionType when no decompressor is selected; selecting it releases the decompressors.
const uint16_t cabNoMethod = 0x0F;
// openCabinet's expected index when the set is not checked (the first cabinet of a call).
const uint16_t cabAnyIndex = 0xFFFF;

// How the reader opens cabinets: read-only, binary; permission bits for reading and writing.
const int32_t cabOpenFlags = 0x8000;
const int32_t cabOpenMode = 0x180;

struct CabinetReader {
  ReaderError* error;
  CabFreeFn free;
  CabAllocFn alloc;
  CabOpenFn open;
  CabReadFn read;
  CabWriteFn write;
  CabCloseFn close;
  CabSeekFn seek;
  CabNotifyFn notify;     // of the running cabCopy
  CabDecryptFn decrypt;   // of the running cabCopy, or null
  uint32_t folderTableOffset;
  uint32_t blockStart;      // offset of the current block within the folder's uncompressed data
  uint32_t compressedSize;  // compressed bytes of the current block held in `compressed`
  intptr_t userValue;
  uint8_t* compressed;   // cabMaxBlockBytes, allocated on the first block
  uint8_t* blockData;    // the current block's uncompressed bytes
  uint8_t* folderEntry;  // folderEntrySize bytes
  uint8_t* blockHeader;  // blockHeaderSize bytes
  uint8_t* headerReserve;  // headerReserveSize bytes; null while none was read
  uint8_t header[cabHeaderSize];
  uint8_t fileEntry[cabFileEntrySize];
  CabHandle dataHandle;    // -1 when closed
  CabHandle entryHandle;   // -1 when closed
  CabHandle outputHandle;  // the file being written; -1 when none
  uint32_t currentFolder;
  Inflater* mszip;  // decoder state once an MSZIP folder was selected
  LzxDecoder* lzx;  // decoder state and window while an LZX type is selected
  uint32_t continuing;
  uint32_t headerReserveSize;
  uint32_t folderEntrySize;  // cabFolderEntrySize + per-folder reserve
  uint32_t blockHeaderSize;  // cabBlockHeaderSize + per-block reserve
  uint16_t filesLeft;
  uint16_t skippedContinued;  // skipped files that continue into the next cabinet
  uint16_t blocksLeft;
  uint16_t compressionType;
  char fileName[cabNameSize];
  char previousCabinet[cabNameSize];
  char previousDisk[cabNameSize];
  char nextCabinet[cabNameSize];
  char nextDisk[cabNameSize];
  char cabinetPath[cabNameSize];
  char fullPath[cabNameSize + 1];
  ReaderNotification notification;
  DecryptRequest decryptRequest;
};

// The internal routines; each answers 1, or records an error and answers 0.
namespace cabreader {

int32_t setReaderError(ReaderError* error, int32_t code, uint32_t extra);
inline int32_t fail(CabinetReader* reader, int32_t code) {
  return setReaderError(reader->error, code, 0);
}

// cab_open.cpp: the entry side and moving on to the next cabinet.
int32_t openCabinet(CabinetReader* reader, const char* name, uint16_t setId, uint16_t index);
int32_t announceCabinet(CabinetReader* reader);
int32_t readName(char* buffer, uint32_t limit, CabinetReader* reader);
int32_t readFileEntry(CabinetReader* reader);
int32_t continueToNextCabinet(CabinetReader* reader);

// cab_folder.cpp: writing one file from the data side.
int32_t extractFileData(CabinetReader* reader);
int32_t selectFolder(CabinetReader* reader, uint16_t index);
// Before a file is offered: the data side decodes each folder from its start at most once per
// cabCopy and never goes back, so that no table makes the work grow faster than the data. A file
// of size > 0 in a folder before the current one, or in the current folder before the held block,
// is a damaged table (CabErrorData). A file begun in an earlier cabinet (index 0xFFFD) passes, and
// writeFile refuses it when it begins before the held block (CabErrorSeekRead).
int32_t checkFileOrder(CabinetReader* reader);
int32_t seekFolder(CabinetReader* reader, uint16_t index);
int32_t nextDataBlock(CabinetReader* reader);

// cab_data.cpp: data blocks and the decompressors.
int32_t readDataBlock(CabinetReader* reader, uint32_t held);
int32_t decompressBlock(CabinetReader* reader, uint16_t* count);
int32_t selectDecompressor(uint16_t type, CabinetReader* reader);
int32_t resetDecompressor(CabinetReader* reader);

// Closes the handle if open (result ignored) and marks it closed.
void closeHandle(CabinetReader* reader, CabHandle* handle);

}  // namespace cabreader
