// The cabinet reader: extracts the files of a cabinet (and of the cabinets its folders run on into)
// through caller-given callbacks only. It allocates, opens, reads, writes, closes and seeks nothing
// by itself; each file is offered to the notification callback, which answers where it goes.
//
// Every operation answers 1 or 0 (cabCreate: the reader or null); a failure leaves its code in the
// caller's ReaderError:
//   1 cabinet cannot be opened      2 short or foreign header/reserve   3 version not 0x0103 (extra)
//   4 seek/read/close of a cabinet  5 allocation                        6 compression method unknown
//   7 damaged data block            8 write failed or close refused      9 reserve sizes differ
//   10 wrong next cabinet           11 the caller stopped the copy
#pragma once
#include <stdint.h>

#include "cabinet/cab_format.h"

struct CabinetReader;
struct ReaderNotification;
struct DecryptRequest;

typedef intptr_t CabHandle;
typedef void* (*CabAllocFn)(uint32_t size);
typedef void (*CabFreeFn)(void* block);
typedef CabHandle (*CabOpenFn)(char* path, int32_t flags, int32_t mode);
typedef uint32_t (*CabReadFn)(CabHandle handle, void* buffer, uint32_t count);
typedef uint32_t (*CabWriteFn)(CabHandle handle, const void* buffer, uint32_t count);
typedef int32_t (*CabCloseFn)(CabHandle handle);
// Origin 0 from the start, 1 from the current position; answers the new position or -1.
typedef int32_t (*CabSeekFn)(CabHandle handle, int32_t distance, int32_t origin);
typedef intptr_t (*CabNotifyFn)(int32_t kind, ReaderNotification* notification);
typedef int32_t (*CabDecryptFn)(DecryptRequest* request);

enum NotificationKind : int32_t {
  NotifyCabinetInfo = 0,
  NotifyPartialFile = 1,
  NotifyCopyFile = 2,
  NotifyCloseFile = 3,
  NotifyNextCabinet = 4,
};

enum DecryptKind : int32_t {
  DecryptNewCabinet = 0,
  DecryptNewFolder = 1,
};

// Reader error codes.
enum : int32_t {
  CabErrorOpen = 1,
  CabErrorHeader = 2,
  CabErrorVersion = 3,
  CabErrorSeekRead = 4,
  CabErrorAlloc = 5,
  CabErrorMethod = 6,
  CabErrorData = 7,
  CabErrorWrite = 8,
  CabErrorReserve = 9,
  CabErrorWrongCabinet = 10,
  CabErrorStopped = 11,
};

const uint32_t cabNameSize = cabLongestName + 1;  // a name or path and its terminator

struct ReaderError {
  int32_t code;
  uint32_t extra;  // the version found, for code 3
  uint32_t flag;   // 1 once an error was recorded
};

struct CabinetInfo {
  uint32_t cabinetSize;
  uint16_t folderCount;
  uint16_t fileCount;
  uint16_t setId;
  uint16_t cabinetIndex;
  uint32_t hasReserve;   // 1 when header flag 4 is set
  uint32_t hasPrevious;  // 1 when header flag 1 is set
  uint32_t hasNext;      // 2 when header flag 2 is set
};

// One record inside the reader, passed with every notification. Each kind sets only its own
// fields; the texts point into the reader's name and path buffers.
struct ReaderNotification {
  int32_t size;  // file size; for NotifyCloseFile the run-after mark (1 or 0)
  char* text1;
  char* text2;
  char* text3;  // NotifyNextCabinet: the cabinet path, which the handler may rewrite (<= 256 chars)
  intptr_t userValue;
  CabHandle handle;
  uint16_t date;
  uint16_t time;
  uint16_t attributes;
  uint16_t setId;
  uint16_t cabinetIndex;
  uint16_t folderIndex;
  int32_t error;  // NotifyNextCabinet: code of the failed previous attempt, 0 on the first
};

struct DecryptRequest {
  int32_t kind;
  intptr_t userValue;
  void* reserve;
  uint16_t reserveSize;
  uint16_t setIdOrFolder;  // setId for DecryptNewCabinet, the folder index for DecryptNewFolder
  uint32_t cabinetIndex;   // DecryptNewCabinet only
};

// processorType is kept but not used. On failure records code 5 in *error and answers null.
CabinetReader* cabCreate(CabAllocFn alloc, CabFreeFn free, CabOpenFn open, CabReadFn read,
                         CabWriteFn write, CabCloseFn close, CabSeekFn seek,
                         int32_t processorType, ReaderError* error);

// Reads the 36 header bytes at the handle's current position and fills *info. Answers 0 without
// an error for a file that is not a cabinet, 0 with code 3 for another version.
int32_t cabIsCabinet(CabinetReader* reader, CabHandle handle, CabinetInfo* info);

// Extracts the files that begin in the cabinet `path` + `name` (joined with no separator) and
// follows a folder that runs on into later cabinets of the set. `flags` is ignored.
int32_t cabCopy(CabinetReader* reader, const char* name, const char* path, int32_t flags,
                CabNotifyFn notify, CabDecryptFn decrypt, intptr_t userValue);

int32_t cabDestroy(CabinetReader* reader);
