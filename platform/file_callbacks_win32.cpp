#include <windows.h>

#include "platform/file_callbacks.h"
#include "platform/message_box.h"
#include "platform/system_error.h"

namespace {

void collapseDriveBackslashes(char* path) {
  if (lstrlenA(path) > 3 && path[1] == ':' && path[2] == '\\' && path[3] == '\\')
    MoveMemory(path + 3, path + 4, lstrlenA(path + 4) + 1);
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

int32_t fileClose(intptr_t handle) { return CloseHandle((HANDLE)handle) ? 0 : -1; }

int32_t fileSeek(intptr_t handle, int32_t distance, int32_t origin) {
  return (int32_t)SetFilePointer((HANDLE)handle, distance, 0, origin);
}
