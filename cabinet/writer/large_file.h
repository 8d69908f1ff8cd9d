// File positions beyond 2 GiB on both platforms. Builder only.
#pragma once
#include <stdint.h>
#include <stdio.h>

#include <memory>

// Gives `file` a buffer of 256 KiB, to be kept while it is open: data that comes or goes a few KiB
// at a time is gathered into fewer, larger reads and writes.
inline std::unique_ptr<char[]> bufferFile(FILE* file) {
  const size_t size = 1 << 18;
  std::unique_ptr<char[]> buffer(new char[size]);
  setvbuf(file, buffer.get(), _IOFBF, size);
  return buffer;
}

// Answers whether the file now stands at `position` from its start.
inline bool seekFile(FILE* file, uint64_t position) {
#ifdef _WIN32
  return _fseeki64(file, (__int64)position, SEEK_SET) == 0;
#else
  return fseeko(file, (off_t)position, SEEK_SET) == 0;
#endif
}
