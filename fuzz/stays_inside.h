// The fuzz targets' own reading of a relative path, independent of the stub's name rule.
#pragma once

// True when `path`, joined below a destination folder, names something inside it: not rooted, no
// drive or stream (no colon), and no ".." that climbs to the destination or above it. Backslash
// and slash separate; every byte counts alone.
inline bool staysInside(const char* path) {
  if (*path == '\\' || *path == '/') return false;
  int depth = 0;
  const char* begin = path;
  for (const char* p = path;; ++p) {
    if (*p == ':') return false;
    if (*p != 0 && *p != '\\' && *p != '/') continue;
    long n = p - begin;
    if (n == 2 && begin[0] == '.' && begin[1] == '.') {
      if (--depth < 0) return false;
    } else if (n > 0 && !(n == 1 && begin[0] == '.')) {
      ++depth;
    }
    if (*p == 0) return depth > 0;
    begin = p + 1;
  }
}

inline bool holdsSeparator(const char* text) {
  for (; *text; ++text)
    if (*text == '\\' || *text == '/') return true;
  return false;
}
