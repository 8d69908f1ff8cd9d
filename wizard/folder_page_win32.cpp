// The destination-folder page: the folder typed or browsed for is checked, created when the user
// agrees, and the extraction goes there.
#include <shlobj.h>

#include "platform/file_system.h"
#include "resources/resource_ids.h"
#include "startup/package_settings.h"
#include "startup/run_state.h"
#include "startup/texts.h"
#include "wizard/wizard_pages.h"

namespace {

const int32_t folderMissing = -2;
const int32_t driveMissing = -1;

// The platform's folder browser; true when the user chose a folder, which goes into the edit control.
bool browseForFolder(HWND page, int32_t editId) {
  BROWSEINFOA browse = {};
  browse.hwndOwner = page;
  browse.pszDisplayName = ScratchText;
  browse.ulFlags = BIF_RETURNONLYFSDIRS;
  LPITEMIDLIST chosen = SHBrowseForFolderA(&browse);
  if (!chosen) return false;
  SHGetPathFromIDListA(chosen, ScratchText);
  SetDlgItemTextA(page, editId, ScratchText);
  return true;
}

// Takes the typed folder as the destination; true when it exists or was made. Blanks around it
// are dropped, as its check ignores them: kept, they would make another path of it.
bool acceptFolder(HWND page) {
  GetDlgItemTextA(page, IDC_FOLDER_EDIT, packageSettings.defaultFolder, pathBufferSize);
  trimLeadingSpace(packageSettings.defaultFolder);
  trimTrailingSpace(packageSettings.defaultFolder);
  int32_t state = checkDestinationPath(packageSettings.defaultFolder);
  if (state == driveMissing) {
    showMessage(page, IDS_DRIVE_MISSING, IDS_QUESTION_CAPTION, MB_ICONHAND);
    return false;
  }
  if (state == folderMissing) {
    if (showMessage(page, IDS_CREATE_FOLDER_QUESTION, IDS_QUESTION_CAPTION, MB_YESNO) != IDYES) return false;
    if (createFolderPath(packageSettings.defaultFolder) != 0) {
      showMessage(page, IDS_FOLDER_NOT_CREATED, IDS_QUESTION_CAPTION, MB_OK);
      return false;
    }
  }
  return true;
}

}  // namespace

INT_PTR CALLBACK folderPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      initPage(page, IDD_FOLDER_PAGE);
      SetDlgItemTextA(page, IDC_FOLDER_EDIT, packageSettings.defaultFolder);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDC_FOLDER_BROWSE) browseForFolder(page, IDC_FOLDER_EDIT);
      return TRUE;
    case WM_NOTIFY: {
      const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
      INT_PTR answer = FALSE;
      switch (header->code) {
        case PSN_SETACTIVE:
          activatePage(page, folderPage, IDD_FOLDER_PAGE);
          return TRUE;
        case PSN_WIZFINISH:
        case PSN_WIZNEXT:
          return finishWizard(page, acceptFolder);
      }
      return commonNotification(page, header, &answer) ? answer : FALSE;
    }
  }
  return FALSE;
}
