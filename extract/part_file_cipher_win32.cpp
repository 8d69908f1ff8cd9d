/*
 * Derives a key of `length` bytes from the password, then lets cipherBytes change the file's bytes
 * directly in a writable mapping, so no second file is needed. The key is released on every path
 * after its allocation.
 */
#include "extract/part_file_cipher.h"

#include <windows.h>

#include "platform/memory.h"

int32_t cipherPartFile(const char* path, const char* password, uint32_t length,
                       CipherDirection direction) {
  if (length == 0) return 0;
  uint8_t* key = static_cast<uint8_t*>(memAlloc(length));
  if (!key) return 0;
  deriveCipherKey(password, length, key);
  int32_t done = 0;
  HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, 0, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, 0);
  if (file != INVALID_HANDLE_VALUE) {
    DWORD high = 0;
    DWORD size = GetFileSize(file, &high);
    HANDLE mapping = CreateFileMappingA(file, 0, PAGE_READWRITE, 0, 0, 0);
    if (mapping) {
      uint8_t* view = static_cast<uint8_t*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
      if (view) {
        // Position 0 starts the key at the file's first byte, matching copyPart, which restarts it
        // for each part.
        cipherBytes(view, size, 0, key, length, direction);
        UnmapViewOfFile(view);
        done = 1;
      }
      CloseHandle(mapping);
    }
    CloseHandle(file);
  }
  memFree(key);
  return done;
}
