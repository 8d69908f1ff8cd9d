// The progress dialog of the extraction: caption from the package title, an animation, a bar,
// a status line and Cancel, which asks before it sets cancelRequested.
#pragma once
#include <windows.h>
#include <stdint.h>

// The dialog, modeless, owned by `parent` (none in a run without wizard pages).
HWND createProgressDialog(HWND parent);

// Sets the bar to the range 0 to `steps`, a step of 1 and the position 0.
void resetProgressBar(HWND dialog, uint32_t steps);

// Plays the whole animation without end; until then it shows one still frame.
void startProgressAnimation(HWND dialog);

INT_PTR CALLBACK progressDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
