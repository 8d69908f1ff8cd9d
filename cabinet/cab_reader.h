// The cabinet reader: extracts the files of a cabinet, and follows a folder that runs on into the
// next cabinets of its set, through caller-given callbacks only. It allocates, opens, reads,
// writes, closes and seeks nothing by itself. Each file is offered to the notification callback,
// whose answer says where it goes.
//
// Memory safety: the reader writes only into its own object, the blocks it allocated, the
// buffers it hands to `read` and the caller's ReaderError; it reads a cabinet only through
// `read`, never more than the buffer it passes can hold. Every length and index a cabinet states
// (names, reserve sizes, block sizes, folder indexes, file offsets) is checked before it is used,
// so a damaged or hostile cabinet gives an error code, never an access outside those buffers.
//
// Threads: none. Callbacks run synchronously on the caller's thread; one reader serves one
// operation at a time, and a callback must not call cabCopy or cabDestroy on its own reader.
//
// Callbacks must return normally: no exception or longjmp may leave one, since the reader keeps
// no record to clean up after it. A C++ caller catches everything inside its callbacks and
// answers the failure value. Every answer each callback may give is listed below.
#pragma once
#include <stdint.h>

#include "cabinet/cab_format.h"

struct CabinetReader;  // opaque; made by cabCreate, ended by cabDestroy
struct ReaderNotification;
struct DecryptRequest;

// ---------------------------------------------------------------- callbacks given to cabCreate

// Handles are the callbacks' own integers. -1 is never a valid handle, and 0 cannot be an output
// handle (NotifyCopyFile's 0 means skip).
typedef intptr_t CabHandle;

// Answers a block of `size` bytes, or null. The reader allocates: its object, the folder entry,
// block header and header reserve buffers (sized by the first cabinet), a cabMaxBlockBytes buffer
// on the first data block, and the MSZIP decoder on the first MSZIP folder: all of them stay
// until cabDestroy. An LZX folder takes one block for its decoder and window (46 KiB and the
// window, up to 2 MiB) when it is selected; that block goes when a folder of another compression
// type is selected, or at cabDestroy.
typedef void* (*CabAllocFn)(uint32_t size);
// Releases a block from CabAllocFn; called once per block, from cabDestroy or, for the LZX
// decoder, when another compression type is selected.
typedef void (*CabFreeFn)(void* block);
// Opens a cabinet for reading: `flags` is always 0x8000 (read-only, binary) and `mode` 0x180.
// `path` is the reader's buffer (cabNameSize + 1 bytes), which the callback may rewrite in place
// as long as it still names the same file. The reader opens every cabinet twice at once, for the
// file table and for the data blocks. Answers a handle, or -1.
typedef CabHandle (*CabOpenFn)(char* path, int32_t flags, int32_t mode);
// Answers the number of bytes read: `count`, fewer only at the end of the file, or a value above
// `count` (such as (uint32_t)-1) for a failure. The reader treats any answer other than `count`
// as a failure, except while it reads a name, where a short read near the end is expected.
typedef uint32_t (*CabReadFn)(CabHandle handle, void* buffer, uint32_t count);
// Writes part of an extracted file, at most one data block (cabMaxBlockBytes) per call. Answers
// the number of bytes written; anything but `count` fails the copy with code 8.
typedef uint32_t (*CabWriteFn)(CabHandle handle, const void* buffer, uint32_t count);
// Answers 0, or nonzero for a failure. The reader looks at the answer only when it closes a
// cabinet to move on to the next one (failure: code 4). It closes an output handle only when the
// file's extraction fails before NotifyCloseFile, or NotifyCloseFile answers -1.
typedef int32_t (*CabCloseFn)(CabHandle handle);
// Origin 0 from the start, 1 from the current position; a negative distance comes only with
// origin 1, to step back over bytes read past a name. Answers the new position counted from the
// start of the file, or -1.
typedef int32_t (*CabSeekFn)(CabHandle handle, int32_t distance, int32_t origin);

// ---------------------------------------------------------------- callbacks given to cabCopy

// Answers per kind, as the notification kinds below say; the reader tests for no other values
// than the ones named there.
typedef intptr_t (*CabNotifyFn)(int32_t kind, ReaderNotification* notification);
// Called after every NotifyCabinetInfo and for every folder entry read, when given. Answers -1
// to stop the copy (code 11), anything else to go on. The reader never offers data blocks.
typedef int32_t (*CabDecryptFn)(DecryptRequest* request);

// ---------------------------------------------------------------- errors

// Reader error codes.
enum : int32_t {
  CabErrorOpen = 1,          // a cabinet cannot be opened, or its path is too long
  CabErrorHeader = 2,        // fewer than 36 header bytes, not "MSCF", reserve area cut short
  CabErrorVersion = 3,       // version not 0x0103; `extra` holds the one found
  CabErrorSeekRead = 4,      // seek or read of a cabinet failed, a name or table is cut short or
                             // out of range, or closing a cabinet before the next one failed
  CabErrorAlloc = 5,         // CabAllocFn answered null
  CabErrorMethod = 6,        // a compression method the reader does not offer
  CabErrorData = 7,          // a damaged data block: checksum, sizes, compressed data; or a
                             // file table out of order, which would make a folder decoded twice
  CabErrorWrite = 8,         // CabWriteFn wrote less, or NotifyCloseFile answered 0
  CabErrorReserve = 9,       // per-folder or per-block reserve size differs from the first cabinet
  CabErrorWrongCabinet = 10, // the next cabinet has another set identifier or index
  CabErrorStopped = 11,      // a notification or the decrypt callback answered -1
};

// Owned by the caller, given to cabCreate, and written by the reader only when an operation
// fails; never cleared. A successful cabCopy may still leave the code of a next-cabinet attempt
// that failed and was retried (NotifyNextCabinet with `error`).
struct ReaderError {
  int32_t code;
  uint32_t extra;  // the version found, for code 3; 0 otherwise
};

// ---------------------------------------------------------------- operations

// Makes an idle reader with the seven callbacks; `error` must outlive it. Calls nothing but
// `alloc`. On failure records code 5 in *error and answers null.
CabinetReader* cabCreate(CabAllocFn alloc, CabFreeFn free, CabOpenFn open, CabReadFn read,
                         CabWriteFn write, CabCloseFn close, CabSeekFn seek, ReaderError* error);

struct CabinetInfo {
  uint32_t cabinetSize;
  uint16_t folderCount;
  uint16_t fileCount;
  uint16_t setId;
  uint16_t cabinetIndex;
  uint32_t hasReserve;   // 1 when cabFlagReserve is set, else 0
  uint32_t hasPrevious;  // 1 when cabFlagPrevious is set, else 0
  uint32_t hasNext;      // cabFlagNext (2) when it is set, else 0
};

// Reads the 36 header bytes at the handle's current position and fills *info. The handle stays
// the caller's: the reader neither seeks nor closes it, and its own state does not change, so the
// call may come before or between cabCopy calls. Answers 1 for a cabinet of version 1.3; 0 with
// no error recorded for a file that is shorter or not a cabinet; 0 with code 3 for another
// version.
int32_t cabIsCabinet(CabinetReader* reader, CabHandle handle, CabinetInfo* info);

// Extracts the files that begin in the cabinet at `path` + `name`, joined with no separator, so
// a path that is not empty ends with its separator. `path` holds at most 256 characters and the
// joined path at most 257 (longer: code 1, nothing opened). A file or folder that runs on into
// the next cabinets of the set is followed there, and the entries of those cabinets are handled
// up to the first file that begins in them: that one and the rest are left to the cabCopy call
// for their own cabinet. `userValue` comes back in every notification and decrypt request;
// `decrypt` may be null.
//
// The work stays linear in the cabinet: each folder is decoded once, from its start, in the
// order of the file table. A file that lies ahead is reached by decoding forward; a file (of
// size > 0) in an earlier folder, or in the current one before the block the reader holds, is
// refused with code 7 before it is offered, as writers list files in the order of their data.
//
// Answers 1 when the file entries were handled to their end, 0 on failure (the ReaderError says
// why). Every cabinet handle the call opened is closed when it returns, either way; a failure
// while a file is written closes that file's output handle too (see NotifyCloseFile).
int32_t cabCopy(CabinetReader* reader, const char* name, const char* path, CabNotifyFn notify,
                CabDecryptFn decrypt, intptr_t userValue);

// Releases the decompressors and every block allocated, closes any cabinet handle still open and
// frees the reader; the ReaderError is not touched. Answers 1; no operation may follow.
int32_t cabDestroy(CabinetReader* reader);

// ---------------------------------------------------------------- notifications

// Each notification sets the fields its kind lists below; the others keep what earlier
// notifications left in them and mean nothing for this kind. Every text is NUL-terminated and
// points into the reader's own buffers (cabNameSize bytes each): valid until cabDestroy, but
// overwritten as the reader reads on, so copy what must last. The texts are read-only except
// where a kind says otherwise.
const uint32_t cabNameSize = cabLongestName + 1;

struct ReaderNotification {
  int32_t size;         // the file's size; NotifyCloseFile: 1 for a run-after file, else 0
  char* fileName;       // the file kinds (1 to 3): the stored name of the file
  char* cabinetName;    // the neighbouring cabinet's file name: the previous one for
                        // NotifyPartialFile and NotifyCopyFile, the next one for
                        // NotifyCabinetInfo and NotifyNextCabinet; "" when the header names none
  char* diskName;       // the name of cabinetName's disk
  char* cabinetPath;    // NotifyCabinetInfo, NotifyNextCabinet: the folder part of the path
                        // the reader opens cabinets from
  intptr_t userValue;   // every kind: the value given to cabCopy
  CabHandle handle;     // NotifyCloseFile: the output handle
  uint16_t date;        // the file kinds: packed date and time, local time
  uint16_t time;
  uint16_t attributes;  // the file kinds: the cabAttribute* bits as stored, except that
                        // NotifyCloseFile clears cabAttributeRunAfter (and reports it in `size`)
  uint16_t setId;
  uint16_t cabinetIndex;
  uint16_t folderIndex;  // the file kinds: as stored, with the cabFolderContinued* marks
  int32_t error;         // NotifyNextCabinet: 0 on the first request, else the failed attempt's code
};

enum NotificationKind : int32_t {
  // A cabinet is open and its header, reserve and names read: at the start of cabCopy and for
  // every cabinet entered by continuation. Sets cabinetName and diskName (the next cabinet),
  // cabinetPath, userValue, and setId and cabinetIndex of this cabinet. A rewrite of cabinetPath
  // here is undone for the call's first cabinet; for a continued one it stays, and the next
  // cabinet is looked for there. Answer -1: stop (code 11); anything else: go on.
  NotifyCabinetInfo = 0,

  // An entry of a file begun in an earlier cabinet (cabIsContinuedFromPrevious), found in the
  // cabinet that cabCopy opened itself: its first bytes lie in the earlier cabinet, which this
  // call has not read, so the file is not extracted. Sets size, fileName, cabinetName and diskName (the previous
  // cabinet), userValue, date, time, attributes, folderIndex. Answer -1: stop (code 11);
  // anything else: go on with the next entry.
  NotifyPartialFile = 1,

  // A file to extract; the same fields as NotifyPartialFile. Answer
  //   -1         stop (code 11);
  //   0          skip the file;
  //   any other  a handle, open for writing, that now belongs to the reader until NotifyCloseFile:
  //              the reader writes the file's bytes to it with CabWriteFn, and on a failure before
  //              NotifyCloseFile (a write, a damaged block, the next cabinet) closes it itself.
  // A file of size 0 is not written: NotifyCloseFile follows at once.
  NotifyCopyFile = 2,

  // The file's last byte was written to `handle`. Sets size (the run-after mark), fileName,
  // handle, date, time, attributes (run-after bit cleared), userValue, folderIndex. Answer
  //   -1         stop (code 11); the reader closes the handle itself;
  //   0          the handle is the handler's (it must close it), and the copy fails with code 8;
  //   any other  the handle is the handler's (it must close it), and the copy goes on.
  // The handler normally closes the handle and gives the file its date, time and attributes. For
  // a file that ran on into later cabinets, name, date, time and attributes are those of its
  // entry in the last of them.
  NotifyCloseFile = 3,

  // The folder being read continues in the next cabinet of the set: the reader has closed the
  // current cabinet and will open cabinetPath + cabinetName. Sets cabinetName and diskName (the
  // next cabinet, as the current header names it), cabinetPath, userValue, setId of the set,
  // cabinetIndex of the next cabinet, and error. The handler may rewrite cabinetPath (at most 256
  // characters and the terminator). Answer -1: stop (code 11); anything else: try that cabinet.
  // A failed try (it does not open, is another cabinet, is damaged) sends this notification
  // again with the failure's code in `error`, without limit: the handler ends the loop by
  // answering -1, or by pointing at the right cabinet.
  NotifyNextCabinet = 4,
};

// ---------------------------------------------------------------- decrypt requests

struct DecryptRequest {
  int32_t kind;
  intptr_t userValue;     // the value given to cabCopy
  void* reserve;          // the reserve bytes, which the callback may change; null when none
  uint16_t reserveSize;
  uint16_t setIdOrFolder;  // DecryptNewCabinet: the setId; DecryptNewFolder: the folder index
  uint32_t cabinetIndex;   // DecryptNewCabinet only
};

enum DecryptKind : int32_t {
  // After each NotifyCabinetInfo: `reserve` is the header reserve area most recently read (it
  // may be an earlier cabinet's when this one has none), null while none was read.
  DecryptNewCabinet = 0,
  // For each folder entry read, including folder 0 of a cabinet entered by continuation:
  // `reserve` is the entry's per-folder reserve, null when its size is 0.
  DecryptNewFolder = 1,
};
