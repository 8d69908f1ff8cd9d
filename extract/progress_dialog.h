// The progress dialog of the extraction: caption from the package title, an animation, a bar,
// a status line and Cancel, which asks before it sets cancelRequested.
#pragma once
#include <windows.h>

// The dialog, modeless, owned by `parent` (none in a run without wizard pages).
HWND createProgressDialog(HWND parent);

// Plays the whole animation without end; until then it shows one still frame.
void startProgressAnimation(HWND dialog);

INT_PTR CALLBACK progressDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
