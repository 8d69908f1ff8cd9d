/*
 * Formats the code from GetLastError, so call it before another platform call can replace that
 * code.
 */
#include "platform/system_error.h"

#include <windows.h>

#include "platform/path_text.h"

const char* systemErrorText() {
  static char text[255];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, 0, GetLastError(), 0, text, sizeof text, 0);
  for (DWORD i = n ? n - 1 : 0; i >= 1 && isSpaceByte(text[i]); --i) text[i] = 0;
  return text;
}
