// Texts by message id, message boxes, and the platform's error text.
#pragma once
#include <windows.h>
#include <stdint.h>

// The text of the calling thread's last error without trailing white space, in one shared
// 255-byte buffer that the next call overwrites.
const char* systemErrorText();

// A message box of the texts textId and captionId; answers its result, or 0 in a silent run,
// where nothing is shown.
int32_t showMessage(HWND owner, int32_t textId, int32_t captionId, UINT flags);
