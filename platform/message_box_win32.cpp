/*
 * Asks MessageBoxA, or answers from the button type alone once the flag is set.
 */
#include "platform/message_box.h"

namespace {

bool messageBoxesForbidden;

int32_t givingUpAnswer(UINT flags) {
  // The mask drops icon bits, so MB_YESNO | MB_ICONQUESTION still gives IDNO.
  switch (flags & MB_TYPEMASK) {
    case MB_OK: return IDOK;
    case MB_YESNO: return IDNO;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    default: return IDCANCEL;
  }
}

}  // namespace

void forbidMessageBoxes() { messageBoxesForbidden = true; }

int32_t messageBox(HWND owner, const char* text, const char* caption, UINT flags) {
  if (messageBoxesForbidden) return givingUpAnswer(flags);
  return MessageBoxA(owner, text, caption, flags);
}
