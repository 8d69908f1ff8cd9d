// File positions beyond 2 GiB on both platforms. Builder only.
#pragma once
#include <stdint.h>
#include <stdio.h>

// Answers whether the file now stands at `position` from its start.
inline bool seekFile(FILE* file, uint64_t position) {
#ifdef _WIN32
  return _fseeki64(file, (__int64)position, SEEK_SET) == 0;
#else
  return fseeko(file, (off_t)position, SEEK_SET) == 0;
#endif
}
