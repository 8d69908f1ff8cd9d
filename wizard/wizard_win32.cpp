#include "wizard/wizard.h"

#include "wizard/wizard_pages.h"

#include "extract/extraction.h"
#include "platform/message_box.h"
#include "platform/system_library.h"
#include "resources/resource_ids.h"
#include "startup/embedded_files.h"
#include "startup/package_settings.h"
#include "startup/run_state.h"
#include "startup/startup.h"
#include "startup/texts.h"
#include "wizard/run_after.h"
#include "wizard/run_end.h"

static_assert(wizardBack == PSWIZB_BACK && wizardNext == PSWIZB_NEXT && wizardFinish == PSWIZB_FINISH &&
                  wizardDisabledFinish == PSWIZB_DISABLEDFINISH,
              "the page flow's buttons are the property sheet's flags");

namespace {

// The property sheet's page record in its first layout, which every version of the common
// controls reads; the sheet steps through the array by each record's size.
struct PageRecord {
  DWORD size;
  DWORD flags;
  HINSTANCE instance;
  LPCSTR dialogTemplate;
  HICON icon;
  LPCSTR title;
  DLGPROC dialogProc;
  LPARAM parameter;
  LPFNPSPCALLBACKA callback;
  UINT* referenceCount;
};
static_assert(sizeof(PageRecord) == 40, "the first-version page record");

struct PageKind {
  int32_t dialogId;
  DLGPROC dialogProc;
};

const PageKind pageKinds[wizardPageCount] = {
    {IDD_INFO_PAGE, informationPageProc},
    {IDD_PASSWORD_PAGE, passwordPageProc},
    {IDD_AGREEMENT_PAGE, agreementPageProc},
    {IDD_FOLDER_PAGE, folderPageProc},
};

// The extraction that Finish runs: whether it is running, and its answer (0 until it ran).
struct WizardExtraction {
  int32_t running;
  int32_t result;
};
WizardExtraction extraction;

void fillPageRecord(PageRecord* record, int32_t dialogId, DLGPROC dialogProc, HINSTANCE instance) {
  *record = PageRecord();
  record->size = sizeof *record;
  record->flags = PSP_USETITLE;
  record->instance = instance;
  record->dialogTemplate = MAKEINTRESOURCEA(dialogId);
  record->dialogProc = dialogProc;
}

// The start question; true when the user answered Yes or there is none.
bool userWantsToStart() {
  if (!packageSettings.startQuestion) return true;
  const char* caption = packageSettings.title;
  if (!caption) {
    tableText(IDS_QUESTION_CAPTION_TEXT, ScratchText, pathBufferSize);
    caption = ScratchText;
  }
  return messageBox(GetActiveWindow(), packageSettings.startQuestion, caption, MB_YESNO) == IDYES;
}

// Runs the wizard of the pages in runState.pageMask; answers true when it ended with Finish.
bool runPropertySheet() {
  PageRecord records[wizardPageCount];
  uint32_t count = 0;
  for (int32_t page = 0; page < wizardPageCount; ++page)
    if (runState.pageMask & pageBit(static_cast<WizardPage>(page)))
      fillPageRecord(&records[count++], pageKinds[page].dialogId, pageKinds[page].dialogProc, programInstance);

  PROPSHEETHEADERA header = {};
  header.dwSize = PROPSHEETHEADERA_V1_SIZE;  // 40: the first layout
  header.dwFlags = PSH_PROPSHEETPAGE | PSH_WIZARD | PSH_NOAPPLYNOW;
  header.pszCaption = "";
  header.nPages = count;
  header.ppsp = reinterpret_cast<LPCPROPSHEETPAGEA>(records);
  typedef INT_PTR(WINAPI * PropertySheetFunction)(LPCPROPSHEETHEADERA);
  PropertySheetFunction show = libraryFunction<PropertySheetFunction>(commonControls, "PropertySheetA");
  return show && show(&header) != 0;
}

}  // namespace

void setFinishText(HWND frame) {
  const uint32_t keyWithoutProgram = 1, keyWithProgram = 2;
  char text[pathBufferSize];
  if (packageSettings.runFile)
    textStringsFileOnly(sectionFinish, keyWithProgram, IDS_FINISH_RUN_TEXT, text, sizeof text);
  else
    textStringsFileOnly(sectionFinish, keyWithoutProgram, IDS_FINISH_TEXT, text, sizeof text);
  SendMessageA(frame, PSM_SETFINISHTEXTA, 0, reinterpret_cast<LPARAM>(text));
}

PageButtons activatePage(HWND page, WizardPage which, int32_t dialogId) {
  HWND frame = GetParent(page);
  PageButtons buttons = pageButtons(which, runState.pageMask);
  if (buttons.labelsForwardAsAgreement)
    setItemText(frame, buttons.forward == forwardNext ? IDC_WIZARD_NEXT : IDC_WIZARD_FINISH, IDS_FORWARD_AGREE);
  if (buttons.labelsFinish) setFinishText(frame);
  // Posted: the frame applies the buttons after the activation has returned.
  PostMessageA(frame, PSM_SETWIZBUTTONS, 0, buttons.flags);
  setPageTitle(page, dialogId);
  PostMessageA(frame, retitleMessage, dialogId, reinterpret_cast<LPARAM>(page));
  SetWindowLongA(page, DWL_MSGRESULT, 0);
  return buttons;
}

INT_PTR refusePageChange(HWND page) {
  SetWindowLongA(page, DWL_MSGRESULT, -1);
  return TRUE;
}

INT_PTR finishWizard(HWND page, FinishCheck ready) {
  if (extraction.running || (ready && !ready(page))) return refusePageChange(page);
  // The message pump of the extraction keeps dispatching the frame's input: without it the frame
  // could start the extraction again or close under it.
  HWND frame = GetParent(page);
  extraction.running = 1;
  EnableWindow(frame, FALSE);
  extraction.result = runExtraction(page);
  EnableWindow(frame, TRUE);
  extraction.running = 0;
  SetWindowLongA(page, DWL_MSGRESULT, 0);
  return TRUE;
}

bool commonNotification(HWND page, const NMHDR* header, INT_PTR* answer) {
  if (header->code != static_cast<UINT>(PSN_QUERYCANCEL)) return false;
  SetWindowLongA(page, DWL_MSGRESULT, extraction.running);  // nonzero keeps the wizard open
  *answer = TRUE;
  return true;
}

void initPage(HWND page, int32_t dialogId) {
  localizeDialog(page, dialogId, 1);
  if (!previousFrameProc) decorateWizardFrame(page);
}

int32_t runWizard() {
  if (int32_t veto = callHelperStart()) return veto;

  if (!runState.silentMode) {
    if (!userWantsToStart()) return 0;
    runState.pageMask = wizardPageMask(packageSettings, infoText != 0);
  }
  bool withPages = runState.pageMask != 0;
  bool finished = false;
  int32_t extracted;
  if (withPages) {
    finished = runPropertySheet();
    extracted = extraction.result;  // 0 when the wizard was cancelled
  } else {
    extracted = runExtraction(0);
  }

  RunEnd end = endOfRun(withPages, finished, extracted, runState, packageSettings.runFile != 0);
  if (end.after == afterRunProgram) return runAfterExtraction();
  if (end.after == afterCompletionNotice) showMessage(0, IDS_EXTRACTED_NOTICE, IDS_QUESTION_CAPTION, MB_OK);
  return end.code;
}
