// The password page: the wizard goes on only while the typed text yields the package's check value.
#include "package/part_cipher.h"
#include "resources/resource_ids.h"
#include "startup/package_settings.h"
#include "startup/run_state.h"
#include "wizard/wizard_pages.h"

namespace {

const UINT_PTR checkTimer = 1;
const UINT checkDelayMs = 50;

// Set when the page shows Finish because no page follows it; then its Back flag, kept whenever
// the page posts its Finish state again.
bool passwordPageIsLast;
uint32_t lastPageBack;

// Reads the typed text into PasswordBuffer; true when it yields the check value.
bool passwordMatches(HWND page) {
  HWND edit = GetDlgItem(page, IDC_PASSWORD_EDIT);
  if (!edit) return false;
  GetWindowTextA(edit, PasswordBuffer, passwordBufferSize);
  return passwordCheckValue(PasswordBuffer) == packageSettings.checkValue;
}

// The frame's Next button, or its Finish button when it has no Next.
HWND forwardButton(HWND frame) {
  HWND next = GetDlgItem(frame, IDC_WIZARD_NEXT);
  return next ? next : GetDlgItem(frame, IDC_WIZARD_FINISH);
}

void showPasswordState(HWND page) {
  HWND frame = GetParent(page);
  bool right = passwordMatches(page);
  if (passwordPageIsLast)
    PostMessageA(frame, PSM_SETWIZBUTTONS, 0, lastPageBack | (right ? PSWIZB_FINISH : PSWIZB_DISABLEDFINISH));
  else
    EnableWindow(GetDlgItem(frame, IDC_WIZARD_NEXT), right);
}

// Finish only for the right password; a wrong one leaves Finish disabled.
bool passwordReady(HWND page) {
  if (passwordMatches(page)) return true;
  PostMessageA(GetParent(page), PSM_SETWIZBUTTONS, 0, lastPageBack | PSWIZB_DISABLEDFINISH);
  return false;
}

}  // namespace

INT_PTR CALLBACK passwordPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      initPage(page, IDD_PASSWORD_PAGE);
      return TRUE;
    case WM_TIMER: {
      KillTimer(page, wParam);
      HWND button = forwardButton(GetParent(page));
      if (button) EnableWindow(button, passwordMatches(page));
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDC_PASSWORD_EDIT && (HIWORD(wParam) == EN_CHANGE || HIWORD(wParam) == EN_SETFOCUS))
        showPasswordState(page);
      return FALSE;
    case WM_NOTIFY: {
      const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
      INT_PTR answer = FALSE;
      if (header->code == static_cast<UINT>(PSN_SETACTIVE)) {
        PageButtons buttons = activatePage(page, passwordPage, IDD_PASSWORD_PAGE);
        if (buttons.forward == forwardFinish) {
          passwordPageIsLast = true;
          lastPageBack = buttons.flags & PSWIZB_BACK;
        }
        SetTimer(page, checkTimer, checkDelayMs, 0);
        return TRUE;
      }
      if (header->code == static_cast<UINT>(PSN_WIZFINISH)) return finishWizard(page, passwordReady);
      return commonNotification(page, header, &answer) ? answer : FALSE;
    }
  }
  return FALSE;
}
