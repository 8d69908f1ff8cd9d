#include "startup/texts.h"

#include "startup/run_state.h"
#include "startup/startup.h"

const char* systemErrorText() {
  static char text[255];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, 0, GetLastError(), 0, text, sizeof text, 0);
  for (DWORD i = n ? n - 1 : 0; i >= 1; --i) {
    char c = text[i];
    if (c != ' ' && (c < '\t' || c > '\r')) break;
    text[i] = 0;
  }
  return text;
}

int32_t showMessage(HWND owner, int32_t textId, int32_t captionId, UINT flags) {
  if (runState.silentMode) return 0;
  char text[512] = "";
  char caption[50] = "";
  LoadStringA(programInstance, textId, text, sizeof text);
  LoadStringA(programInstance, captionId, caption, sizeof caption);
  return MessageBoxA(owner, text, caption, flags);
}
