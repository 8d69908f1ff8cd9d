#include "package/stored_name.h"

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// A component from `begin` up to `end` (exclusive) that names a file or a folder of its own.
bool componentIsSafe(const char* begin, const char* end, LeadByteTest isLeadByte) {
  uint32_t length = static_cast<uint32_t>(end - begin);
  if (length == 0) return false;
  if (begin[0] == '.' && (length == 1 || (length == 2 && begin[1] == '.'))) return false;
  for (const char* p = begin; p < end; ++p) {
    if (*p == ':') return false;
    if (isLeadByte(static_cast<uint8_t>(*p)) && p + 1 < end) ++p;
  }
  return true;
}

}  // namespace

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

bool storedNameIsSafe(const char* name, bool keepFolders, LeadByteTest isLeadByte) {
  if (!keepFolders) {
    const char* component = storedFileComponent(name, isLeadByte);
    const char* end = component;
    while (*end) ++end;
    return componentIsSafe(component, end, isLeadByte);
  }
  const char* begin = name;
  for (const char* p = name;; ++p) {
    if (*p && isLeadByte(static_cast<uint8_t>(*p)) && p[1]) {
      ++p;
      continue;
    }
    if (*p == 0 || isSeparator(*p)) {
      if (!componentIsSafe(begin, p, isLeadByte)) return false;
      if (*p == 0) return true;
      begin = p + 1;
    }
  }
}
