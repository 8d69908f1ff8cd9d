#include "package/stored_name.h"

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

char upperAscii(char c) { return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c; }

}  // namespace

bool isDeviceName(const char* begin, const char* end) {
  uint32_t length = 0;  // of the name before its extension, without the blanks that end it
  for (const char* p = begin; p < end && *p != '.'; ++p)
    if (*p != ' ') length = static_cast<uint32_t>(p + 1 - begin);
  // The device names, '#' standing for a digit 1 to 9.
  for (const char* device = "CON\0PRN\0AUX\0NUL\0CONIN$\0CONOUT$\0COM#\0LPT#\0"; *device;) {
    uint32_t i = 0;
    for (; device[i] && i < length; ++i) {
      char c = upperAscii(begin[i]);
      if (device[i] == '#' ? c < '1' || c > '9' : c != device[i]) break;
    }
    if (i == length && !device[i]) return true;
    while (device[i]) ++i;
    device += i + 1;
  }
  return false;
}

const char* storedFileComponent(const char* name, LeadByteTest isLeadByte) {
  const char* component = name;
  for (const char* p = name; *p; ++p) {
    if (isLeadByte(static_cast<uint8_t>(*p)) && p[1]) {
      ++p;
      continue;
    }
    if (isSeparator(*p)) component = p + 1;
  }
  return component;
}

StoredNameFault storedNameFault(const char* name, bool keepFolders, LeadByteTest isLeadByte) {
  // Without kept folders the last component has no separator: the loop sees it alone.
  const char* begin = keepFolders ? name : storedFileComponent(name, isLeadByte);
  for (const char* p = begin;; ++p) {
    if (*p && isLeadByte(static_cast<uint8_t>(*p))) {
      if (!p[1]) return storedNameCutInTwo;
      ++p;
      continue;
    }
    if (*p == ':') return storedNameLeaves;
    if (*p == 0 || isSeparator(*p)) {
      // Empty, "." or "..".
      if (p == begin || (p - begin <= 2 && begin[0] == '.' && p[-1] == '.')) return storedNameLeaves;
      if (isDeviceName(begin, p)) return storedNameDevice;
      if (*p == 0) return storedNameSafe;
      begin = p + 1;
    }
  }
}
