/*
 * Creates and drives the progress dialog, whose procedure fills in the texts and the still
 * animation frame at WM_INITDIALOG. Cancel neither closes the dialog nor stops work itself: after
 * a Yes it sets runState.cancelRequested, which the copying loops poll.
 */
#include "extract/progress_dialog.h"

#include <commctrl.h>

#include "resources/resource_ids.h"
#include "startup/package_settings.h"
#include "startup/run_state.h"
#include "startup/startup.h"
#include "startup/texts.h"

namespace {

const int stillFrame = 39;

void setCaption(HWND dialog) {
  // wsprintfA writes at most 1024 bytes, so this buffer holds any title; the copy to ScratchText
  // then cuts it to size.
  char line[1024];
  if (packageSettings.title) {
    char format[pathBufferSize];
    textStringsFileFirst(sectionProgressCaption, 0, 50, IDS_PROGRESS_FORMAT, format, sizeof format);
    wsprintfA(line, format, packageSettings.title);
  } else {
    wsprintfA(line, "%s", "");
  }
  lstrcpynA(ScratchText, line, scratchTextSize);
  SetWindowTextA(dialog, ScratchText);
}

}  // namespace

INT_PTR CALLBACK progressDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    localizeDialog(dialog, IDD_PROGRESS, 0);
    SendDlgItemMessageA(dialog, IDC_ANIMATION, ACM_OPENA, 0,
                        reinterpret_cast<LPARAM>(MAKEINTRESOURCEA(IDR_PROGRESS_ANIMATION)));
    // Playing once from a frame to the same frame shows it as a still picture.
    SendDlgItemMessageA(dialog, IDC_ANIMATION, ACM_PLAY, 1, MAKELPARAM(stillFrame, stillFrame));
    setCaption(dialog);
  } else if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
    if (showMessage(dialog, IDS_STOP_QUESTION, IDS_QUESTION_CAPTION, MB_YESNO) == IDYES)
      runState.cancelRequested = 1;
  }
  return FALSE;
}

HWND createProgressDialog(HWND parent) {
  return CreateDialogParamA(programInstance, MAKEINTRESOURCEA(IDD_PROGRESS), parent,
                            progressDialogProc, 0);
}

void startProgressAnimation(HWND dialog) {
  // A count of -1 repeats without end; the range has 0 in its low word and -1, the last frame, in
  // its high word.
  SendDlgItemMessageA(dialog, IDC_ANIMATION, ACM_PLAY, static_cast<WPARAM>(-1), 0xFFFF0000);
}

void resetProgressBar(HWND dialog, uint32_t steps) {
  // The upper end travels in 16 bits, so `steps` must not exceed 65535; splitParts passes the
  // total size in units of 262144 bytes.
  SendDlgItemMessageA(dialog, IDC_PROGRESS_BAR, PBM_SETRANGE, 0, MAKELPARAM(0, steps));
  SendDlgItemMessageA(dialog, IDC_PROGRESS_BAR, PBM_SETSTEP, 1, 0);
  SendDlgItemMessageA(dialog, IDC_PROGRESS_BAR, PBM_SETPOS, 0, 0);
}
