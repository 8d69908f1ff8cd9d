#include "package/stored_name.h"

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

char upperAscii(char c) { return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c; }

StoredNameFault componentFault(const char* begin, const char* end, LeadByteTest isLeadByte) {
  uint32_t length = static_cast<uint32_t>(end - begin);
  if (length == 0) return storedNameLeaves;
  if (begin[0] == '.' && (length == 1 || (length == 2 && begin[1] == '.'))) return storedNameLeaves;
  for (const char* p = begin; p < end; ++p) {
    if (*p == ':') return storedNameLeaves;
    if (isLeadByte(static_cast<uint8_t>(*p))) {
      // Components are split after whole characters, so only the name's last byte can be alone.
      if (p + 1 == end) return storedNameCutInTwo;
      ++p;
    }
  }
  return isDeviceName(begin, end) ? storedNameDevice : storedNameSafe;
}

}  // namespace

bool isDeviceName(const char* begin, const char* end) {
  const char* stop = begin;
  while (stop < end && *stop != '.') ++stop;
  while (stop > begin && stop[-1] == ' ') --stop;
  uint32_t length = static_cast<uint32_t>(stop - begin);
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
  if (!keepFolders) {
    const char* component = storedFileComponent(name, isLeadByte);
    const char* end = component;
    while (*end) ++end;
    return componentFault(component, end, isLeadByte);
  }
  const char* begin = name;
  for (const char* p = name;; ++p) {
    if (*p && isLeadByte(static_cast<uint8_t>(*p)) && p[1]) {
      ++p;
      continue;
    }
    if (*p == 0 || isSeparator(*p)) {
      StoredNameFault fault = componentFault(begin, p, isLeadByte);
      if (fault != storedNameSafe || *p == 0) return fault;
      begin = p + 1;
    }
  }
}
