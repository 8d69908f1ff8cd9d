/*
 * Edits zero-terminated byte strings in place or into a buffer the caller provides, allocating
 * nothing. Routines that take a LeadByteTest use it so that a trail byte with the value of a
 * backslash is not mistaken for one. The others compare single bytes.
 */
#include "platform/path_text.h"

#include <string.h>

#include "platform/buffer_sizes.h"

bool isSpaceByte(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

void ensureTrailingBackslash(char* text, LeadByteTest isLeadByte) {
  size_t n = strlen(text);
  // A text of 258 characters still gets its backslash, which fills the buffer's 260 bytes together
  // with the terminator.
  if (n >= pathBufferSize - 1) return;
  bool endsInBackslash = n > 0 && text[n - 1] == '\\';
  if (endsInBackslash && !(n >= 2 && isLeadByte((uint8_t)text[n - 2]))) return;
  text[n] = '\\';
  text[n + 1] = 0;
}

void removeTrailingBackslash(char* text, LeadByteTest isLeadByte) {
  size_t n = strlen(text);
  if (n == 0 || text[n - 1] != '\\') return;
  if (n >= 2 && isLeadByte((uint8_t)text[n - 2])) return;
  text[n - 1] = 0;
}

int32_t parentFolder(char* output, const char* path, LeadByteTest isLeadByte) {
  bool separated = false;
  const char* cut = 0;  // the last separator within the 259 characters a path buffer holds
  for (const char* p = path; *p; ++p) {
    if (isLeadByte((uint8_t)*p) && p[1]) {
      ++p;
      continue;
    }
    if (*p != '\\' && *p != '/') continue;
    separated = true;
    if (p - path < pathBufferSize - 1) cut = p;
  }
  if (!separated) return 0;
  size_t n = cut ? (size_t)(cut - path) : 0;
  memcpy(output, path, n);
  output[n] = 0;
  // "C:\a\b" gives "C:\a" and 1; "C:\a" gives "C:" and 0, which ends the climb in
  // createFolderPath.
  return cut && cut != path && cut[-1] != ':';
}

void collapseRepeats(const char* source, char* destination, char ch, LeadByteTest isLeadByte) {
  char previous = 0;
  while (char c = *source++) {
    if (!(c == ch && previous == ch)) *destination++ = c;
    // Remembers the source byte even when it was left out, so three in a row also shrink to one.
    previous = c;
    if (isLeadByte((uint8_t)c) && *source) {
      *destination++ = *source++;
      previous = 0;  // a trail byte is never `ch`
    }
  }
  *destination = 0;
}

char* replaceChar(char* text, char from, char to) {
  for (char* p = text; *p; ++p)
    if (*p == from) *p = to;
  return text;
}

void trimLeadingSpace(char* text) {
  char* p = text;
  while (isSpaceByte(*p)) ++p;
  // The ranges overlap, hence memmove; the + 1 takes the terminator along.
  if (p != text && *p) memmove(text, p, strlen(p) + 1);
}

void trimTrailingSpace(char* text) {
  size_t n = strlen(text);
  while (n > 0 && isSpaceByte(text[n - 1])) --n;
  text[n] = 0;
}

uint32_t boundedAppend(char* destination, uint32_t size, const char* text,
                       LeadByteTest isLeadByte) {
  uint32_t n = (uint32_t)strlen(destination);
  // One byte stays free for the terminator: with size 4, "ab" plus "cd" gives "abc".
  while (*text && n + 1 < size) {
    if (isLeadByte((uint8_t)*text)) {
      if (!text[1] || n + 2 >= size) break;  // half a character is worse than none
      destination[n++] = *text++;
    }
    destination[n++] = *text++;
  }
  destination[n] = 0;
  return n;
}

void expandLineBreaks(char* text, LeadByteTest isLeadByte) {
  // Each step writes no more bytes than it reads, so `out` never overtakes `in`.
  char* out = text;
  for (const char* in = text; *in;) {
    if (isLeadByte((uint8_t)*in) && in[1]) {
      *out++ = *in++;
      *out++ = *in++;
    } else if (in[0] == '\\' && in[1] == 'n') {
      *out++ = '\n';
      in += 2;
    } else {
      *out++ = *in++;
    }
  }
  *out = 0;
}
