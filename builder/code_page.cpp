/*
 * Holds the portable part of the text handling: lead-byte tests, code page numbers, and checking,
 * upper-casing and escaping UTF-8. nextCodePoint is the strict decoder beneath isValidUtf8,
 * upperCaseKey and printableText, which differ in what they do when it refuses a byte.
 * upperCaseKey passes characters beyond ASCII to the platform's upperCaseOf and encodes the result
 * with appendUtf8.
 */
#include "builder/code_page.h"

#include <stdio.h>

namespace {

// Does not check `c`, so callers pass valid code points. U+00E9 becomes 0xC3 0xA9.
void appendUtf8(std::string& text, uint32_t c) {
  if (c < 0x80) {
    text += (char)c;
  } else if (c < 0x800) {
    text += (char)(0xC0 | c >> 6);
    text += (char)(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    text += (char)(0xE0 | c >> 12);
    text += (char)(0x80 | (c >> 6 & 0x3F));
    text += (char)(0x80 | (c & 0x3F));
  } else {
    text += (char)(0xF0 | c >> 18);
    text += (char)(0x80 | (c >> 12 & 0x3F));
    text += (char)(0x80 | (c >> 6 & 0x3F));
    text += (char)(0x80 | (c & 0x3F));
  }
}

void appendEscape(std::string& text, const char* format, uint32_t value) {
  char escape[8];
  snprintf(escape, sizeof escape, format, value);
  text += escape;
}

int noLeadByte(uint8_t) { return 0; }
// The gap from 0xA0 to 0xDF holds single-byte characters, the half-width katakana among them.
int shiftJisLeadByte(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
int eastAsianLeadByte(uint8_t b) { return b >= 0x81 && b <= 0xFE; }  // 936, 949 and 950

}  // namespace

LeadByteTest leadByteTest(uint32_t codePage) {
  if (codePage == 932) return shiftJisLeadByte;
  if (codePage == 936 || codePage == 949 || codePage == 950) return eastAsianLeadByte;
  return noLeadByte;
}

bool isAnsiCodePage(uint32_t codePage) {
  return codePage == 874 || codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950 ||
         (codePage >= 1250 && codePage <= 1258);
}

uint32_t codePageFromText(const std::string& text) {
  // Five digits cannot overflow stoul; leading zeros pass, so "01252" gives 1252.
  bool digits = !text.empty() && text.size() <= 5 && text.find_first_not_of("0123456789") == std::string::npos;
  uint32_t value = digits ? (uint32_t)std::stoul(text) : 0;
  return isAnsiCodePage(value) ? value : 0;
}

// `*at` must be below the text's size.
bool nextCodePoint(const std::string& text, size_t* at, uint32_t* codePoint) {
  size_t i = *at;
  uint8_t lead = (uint8_t)text[i];
  // 0xC0 and 0xC1 could only start overlong forms, so they are refused here.
  int more = lead < 0x80 ? 0 : lead >= 0xC2 && lead <= 0xDF ? 1 : lead >= 0xE0 && lead <= 0xEF ? 2
             : lead >= 0xF0 && lead <= 0xF4 ? 3 : -1;
  if (more < 0 || text.size() - i <= (size_t)more) return false;
  // The mask keeps the lead byte's payload: 0xE2 0x82 0xAC starts with 2, then gives 0x82, then
  // 0x20AC.
  uint32_t c = more == 0 ? lead : lead & (0x3F >> more);
  for (int k = 1; k <= more; ++k) {
    uint8_t b = (uint8_t)text[i + k];
    if ((b & 0xC0) != 0x80) return false;
    c = c << 6 | (b & 0x3F);
  }
  static const uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
  if (c < smallest[more] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return false;
  *codePoint = c;
  *at = i + 1 + more;
  return true;
}

bool isValidUtf8(const std::string& text) {
  uint32_t c;
  for (size_t at = 0; at < text.size();)
    if (!nextCodePoint(text, &at, &c)) return false;
  return true;
}

bool isPlainAscii(const std::string& text) {
  // Subtracting 1 wraps a zero byte to 0xFF, so one comparison refuses both it and bytes from
  // 0x80.
  for (char c : text)
    if ((uint8_t)(c - 1) >= 0x7F) return false;
  return true;
}

std::string upperCaseKey(const std::string& utf8) {
  std::string key;
  key.reserve(utf8.size());
  uint32_t c;
  for (size_t at = 0; at < utf8.size();) {
    if ((uint8_t)utf8[at] < 0x80) {  // ASCII: only its letters have an upper case
      char b = utf8[at++];
      key += b >= 'a' && b <= 'z' ? (char)(b - 'a' + 'A') : b;
      continue;
    }
    if (!nextCodePoint(utf8, &at, &c)) c = (uint8_t)utf8[at++];  // not reached for valid text
    appendUtf8(key, upperCaseOf(c));
  }
  return key;
}

std::string printableText(const std::string& text) {
  std::string shown;
  for (size_t at = 0; at < text.size();) {
    size_t start = at;
    uint32_t c;
    if (!nextCodePoint(text, &at, &c)) {
      // Only one byte is consumed, so decoding resumes at the very next one and valid text after a
      // bad byte is kept.
      appendEscape(shown, "\\x%02x", (uint8_t)text[at++]);
    } else if (c < 0x20 || c == 0x7F) {
      appendEscape(shown, "\\x%02x", c);
    } else if (c >= 0x80 && c < 0xA0) {
      appendEscape(shown, "\\u%04x", c);
    } else {
      shown.append(text, start, at - start);
    }
  }
  return shown;
}
