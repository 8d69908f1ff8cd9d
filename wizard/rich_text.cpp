/*
 * Makes an escaped copy of a text in one pass, stepping by whole characters to tell trail bytes
 * from real backslashes.
 */
#include "wizard/rich_text.h"

#include <string.h>

#include "platform/memory.h"

char* escapeTrailBackslashes(const char* text, LeadByteTest isLeadByte) {
  uint32_t length = static_cast<uint32_t>(strlen(text));
  char* escaped = static_cast<char*>(memAlloc(2 * length + 2));
  if (!escaped) return 0;
  char* out = escaped;
  for (uint32_t i = 0; i < length;) {
    // A lead byte at the very end has no partner and is copied singly.
    if (isLeadByte(static_cast<uint8_t>(text[i])) && i + 1 < length) {
      for (int b = 0; b < 2; ++b, ++i) {
        *out++ = text[i];
        if (text[i] == '\\') *out++ = '\\';
      }
    } else {
      *out++ = text[i++];
    }
  }
  *out = 0;
  return escaped;
}
