// The conversions of code_page.h with the Windows code page functions.
#include <windows.h>

#include "builder/code_page.h"
#include "builder/errors.h"

namespace {

std::wstring wideFrom(const std::string& text, UINT codePage, bool* ok) {
  // One UTF-16 unit per byte is enough: even a four-byte UTF-8 sequence becomes just two units.
  std::wstring wide(text.size(), L'\0');
  // The Windows call fails for a length of zero, so empty text is handled apart and counts as
  // success.
  int n = text.empty() ? 0 : MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), (int)text.size(),
                                                  &wide[0], (int)wide.size());
  *ok = text.empty() || n > 0;
  wide.resize(n);
  return wide;
}

}  // namespace

bool utf8ToCodePage(const std::string& utf8, uint32_t codePage, std::string* converted) {
  if (!isValidUtf8(utf8)) return false;
  // Comes before the ASCII shortcut, so a missing code page is reported whatever the text is.
  if (!IsValidCodePage(codePage))
    throw CommandError("this system cannot convert text to code page " + std::to_string(codePage));
  if (isPlainAscii(utf8)) {
    *converted = utf8;
    return true;
  }
  bool ok;
  std::wstring wide = wideFrom(utf8, CP_UTF8, &ok);
  if (!ok) return false;
  // A character takes at most two bytes in an ANSI code page.
  std::string out(wide.size() * 2, '\0');
  BOOL defaulted = FALSE;
  int n = wide.empty() ? 0 : WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data(), (int)wide.size(),
                                                 &out[0], (int)out.size(), nullptr, &defaulted);
  // With best fit turned off, a character the code page lacks becomes the default character and
  // sets `defaulted`, which is the only sign of the loss.
  if ((!wide.empty() && n == 0) || defaulted) return false;
  out.resize(n);
  *converted = out;
  return true;
}

bool codePageToUtf8(const std::string& text, uint32_t codePage, std::string* converted) {
  if (isPlainAscii(text) && IsValidCodePage(codePage)) {
    *converted = text;
    return true;
  }
  bool ok;
  std::wstring wide = wideFrom(text, codePage, &ok);
  if (!ok) return false;
  // A UTF-16 unit needs at most three UTF-8 bytes; a surrogate pair needs four for its two units.
  std::string out(wide.size() * 3, '\0');
  int n = wide.empty() ? 0 : WideCharToMultiByte(CP_UTF8, 0, wide.data(), (int)wide.size(), &out[0],
                                                 (int)out.size(), nullptr, nullptr);
  out.resize(n);
  *converted = out;
  return true;
}

uint32_t upperCaseOf(uint32_t codePoint) {
  // CharUpperBuffW gets a single UTF-16 unit here, so characters that need a pair keep their case.
  if (codePoint > 0xFFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return codePoint;
  WCHAR c = (WCHAR)codePoint;
  CharUpperBuffW(&c, 1);
  return c;
}
