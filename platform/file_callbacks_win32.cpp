#include <windows.h>

#include "platform/file_callbacks.h"
#include "platform/message_box.h"
#include "platform/system_error.h"

namespace {

void collapseDriveBackslashes(char* path) {
  if (lstrlenA(path) > 3 && path[1] == ':' && path[2] == '\\' && path[3] == '\\')
    MoveMemory(path + 3, path + 4, lstrlenA(path + 4) + 1);
}

// The file written behind and its two buffers: the caller fills one while the writer thread
// writes the other, always a whole one; what is left at the flush is written on the caller's
// thread. The file is 0 while none is held, which ends the thread when it is woken.
uint8_t behindBuffers[2][writeBehindSize];
struct WriteBehind {
  HANDLE file;
  uint32_t filling;  // the buffer being filled
  uint32_t filled;   // its bytes
  bool failed;       // from the file's first failed write to its flush
  bool posted;       // the writer thread has the other buffer
  BOOL written;      // the writer thread's last write succeeded
  HANDLE thread;     // 0: every write on the caller's thread
  HANDLE events[2];  // a buffer posted, its write done
} behind;

BOOL writeOut(const void* bytes, DWORD size) { return fileWrite((intptr_t)behind.file, bytes, size) == size; }

DWORD WINAPI writeBuffers(void*) {
  while (WaitForSingleObject(behind.events[0], INFINITE), behind.file) {
    behind.written = writeOut(behindBuffers[behind.filling ^ 1], writeBehindSize);
    SetEvent(behind.events[1]);
  }
  return 0;
}

void awaitWriter() {
  if (!behind.posted) return;
  WaitForSingleObject(behind.events[1], INFINITE);
  behind.posted = false;
  if (!behind.written) behind.failed = true;
}

}  // namespace

intptr_t fileOpen(char* path, int32_t flags, int32_t) {
  collapseDriveBackslashes(path);
  DWORD access = GENERIC_READ | GENERIC_WRITE;
  DWORD creation = OPEN_ALWAYS;
  if (flags == openReadOnly) {
    access = GENERIC_READ;
    creation = OPEN_EXISTING;
  } else if (flags == openWriteOnly) {
    access = GENERIC_WRITE;
    creation = CREATE_ALWAYS;
  }
  if (flags & (openCreate | openTruncate)) creation = CREATE_ALWAYS;
  if (flags & openExclusive) creation = CREATE_NEW;
  HANDLE file = CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, 0, creation,
                            FILE_ATTRIBUTE_NORMAL, 0);
  if (file == INVALID_HANDLE_VALUE) {
    messageBox(0, systemErrorText(), path, MB_OK);
    return -1;
  }
  return (intptr_t)file;
}

uint32_t fileRead(intptr_t handle, void* buffer, uint32_t count) {
  DWORD done = 0;
  ReadFile((HANDLE)handle, buffer, count, &done, 0);
  return done;
}

uint32_t fileWrite(intptr_t handle, const void* buffer, uint32_t count) {
  DWORD done = 0;
  WriteFile((HANDLE)handle, buffer, count, &done, 0);
  return done;
}

int32_t fileClose(intptr_t handle) {
  int32_t flushed = fileFlush(handle);
  return CloseHandle((HANDLE)handle) && flushed == 0 ? 0 : -1;
}

int32_t fileSeek(intptr_t handle, int32_t distance, int32_t origin) {
  return (int32_t)SetFilePointer((HANDLE)handle, distance, 0, origin);
}

uint32_t fileWriteBehind(intptr_t handle, const void* buffer, uint32_t count) {
  // Stored only when it changes: the writer thread reads it while it has a buffer.
  if (behind.file != (HANDLE)handle) behind.file = (HANDLE)handle;
  const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
  for (uint32_t left = count; left != 0 && !behind.failed;) {
    uint32_t piece = writeBehindSize - behind.filled;
    if (piece > left) piece = left;
    CopyMemory(behindBuffers[behind.filling] + behind.filled, bytes, piece);
    behind.filled += piece;
    bytes += piece;
    left -= piece;
    if (behind.filled == writeBehindSize) {
      awaitWriter();
      behind.filling ^= 1;
      behind.filled = 0;
      if (behind.failed) break;
      if (behind.thread) {
        behind.posted = true;
        SetEvent(behind.events[0]);
      } else {
        behind.failed = !writeOut(behindBuffers[behind.filling ^ 1], writeBehindSize);
      }
    }
  }
  return behind.failed ? 0 : count;
}

int32_t fileFlush(intptr_t handle) {
  if ((HANDLE)handle != behind.file) return 0;
  awaitWriter();
  if (!behind.failed) behind.failed = !writeOut(behindBuffers[behind.filling], behind.filled);
  bool failed = behind.failed;
  behind.file = 0;
  behind.filled = 0;
  behind.failed = false;
  return failed ? -1 : 0;
}

void fileStartWriter() {
  for (HANDLE& event : behind.events) event = CreateEventA(0, FALSE, FALSE, 0);
  DWORD threadId;  // the 9x family wants a place for it
  if (behind.events[0] && behind.events[1]) behind.thread = CreateThread(0, 0, writeBuffers, 0, 0, &threadId);
}

void fileStopWriter() {
  if (behind.thread) {
    SetEvent(behind.events[0]);
    WaitForSingleObject(behind.thread, INFINITE);
    CloseHandle(behind.thread);
    behind.thread = 0;
  }
  for (HANDLE event : behind.events) CloseHandle(event);
}
