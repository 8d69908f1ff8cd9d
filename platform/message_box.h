// The stub's one way to show a message box. A run that nobody watches (the switch Q) forbids every
// box before the package is read: a box that would wait for an answer then answers at once, as a
// user who gives up would.
#pragma once
#include <windows.h>
#include <stdint.h>

// From now on no message box is shown, in any layer.
void forbidMessageBoxes();

// MessageBoxA, or while boxes are forbidden the answer that gives up: IDOK for a box with OK only,
// IDNO for Yes/No, IDABORT for Abort/Retry/Ignore, otherwise IDCANCEL.
int32_t messageBox(HWND owner, const char* text, const char* caption, UINT flags);
