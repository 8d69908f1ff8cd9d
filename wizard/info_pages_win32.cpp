// The information and agreement pages: a document in a read-only rich-text control.
#include <richedit.h>

#include "platform/file_system.h"
#include "platform/memory.h"
#include "resources/resource_ids.h"
#include "startup/embedded_files.h"
#include "startup/package_settings.h"
#include "startup/startup.h"
#include "startup/texts.h"
#include "wizard/rich_text.h"
#include "wizard/wizard_pages.h"

namespace {

const LPCSTR infoTemplateType = RT_RCDATA;
const uint32_t infoOutputSize = 1750;  // wsprintfA writes at most 1,024 bytes
const uint32_t infoLabelKey1 = 101, infoLabelKey2 = 102;
const COLORREF white = 0xFFFFFF;

// The information page's rich-text control, which fillInfoTemplate fills.
HWND infoTextControl;
// The labels of the information template, from the strings file or the string table.
char infoLabel1[50];
char infoLabel2[30];

// The rich-text controls' own procedure (both are of one class).
WNDPROC previousDocumentProc;

// A read-only document keeps the arrow and page keys for scrolling, but leaves Tab, Enter and
// Esc to the wizard, so that the keyboard moves on from it.
LRESULT CALLBACK documentControlProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = CallWindowProcA(previousDocumentProc, control, message, wParam, lParam);
  if (message == WM_GETDLGCODE) result &= ~(DLGC_WANTTAB | DLGC_WANTALLKEYS | DLGC_WANTMESSAGE);
  return result;
}

struct TextStreamCursor {
  const char* start;
  const char* position;
  uint32_t left;
};

DWORD CALLBACK streamTextChunk(DWORD_PTR cookie, LPBYTE destination, LONG wanted, LONG* given) {
  TextStreamCursor* cursor = reinterpret_cast<TextStreamCursor*>(cookie);
  uint32_t n = cursor->left < static_cast<uint32_t>(wanted) ? cursor->left : static_cast<uint32_t>(wanted);
  CopyMemory(destination, cursor->position, n);
  cursor->position += n;
  cursor->left -= n;
  *given = static_cast<LONG>(n);
  return 0;
}

// Streams the text into the control, as RTF when it begins with the marker, else as plain text.
void loadRichText(HWND control, const char* text) {
  LONG style = GetWindowLongA(control, GWL_STYLE);
  SetWindowLongA(control, GWL_STYLE, style & ~ES_READONLY);
  TextStreamCursor cursor = {text, text, static_cast<uint32_t>(lstrlenA(text))};
  EDITSTREAM stream = {};
  stream.dwCookie = reinterpret_cast<DWORD_PTR>(&cursor);
  stream.pfnCallback = streamTextChunk;
  WPARAM format = startsWithRichTextMarker(text) ? SF_RTF : SF_TEXT;
  SendMessageA(control, EM_STREAMIN, format, reinterpret_cast<LPARAM>(&stream));
  SetWindowLongA(control, GWL_STYLE, style | ES_READONLY);
  SendMessageA(control, EM_SETSEL, static_cast<WPARAM>(-1), 0);
  UpdateWindow(control);
}

const char* loadTemplateResource(int32_t id) {
  HRSRC found = FindResourceA(programInstance, MAKEINTRESOURCEA(id), infoTemplateType);
  HGLOBAL loaded = found ? LoadResource(programInstance, found) : 0;
  return loaded ? static_cast<const char*>(LockResource(loaded)) : 0;
}

// The information template filled from the settings, loaded into infoTextControl.
int32_t fillInfoTemplate() {
  const char* format = loadTemplateResource(IDR_INFO_TEMPLATE);
  if (!format) return 0;
  char* output = static_cast<char*>(memAlloc(infoOutputSize));
  if (!output) return 0;
  textStringsFileFirst(sectionInfoLabels, infoLabelKey1, sizeof infoLabel1, IDS_INFO_LABEL_1, infoLabel1,
                       sizeof infoLabel1);
  textStringsFileFirst(sectionInfoLabels, infoLabelKey2, sizeof infoLabel2, IDS_INFO_LABEL_2, infoLabel2,
                       sizeof infoLabel2);

  const PackageSettings& s = packageSettings;
  const char* sources[] = {s.title,      infoLabel1,   s.infoField5,  infoLabel2, s.infoField3,
                           s.infoField10, s.infoField6, s.infoField17, s.infoField11};
  const uint32_t textCount = sizeof sources / sizeof sources[0];
  char* escaped[textCount];
  const char* arguments[textCount];
  for (uint32_t i = 0; i < textCount; ++i) {
    escaped[i] = sources[i] ? escapeTrailBackslashes(sources[i], platformLeadByte) : 0;
    arguments[i] = escaped[i] ? escaped[i] : "";
  }
  wsprintfA(output, format, arguments[0], arguments[1], arguments[2], arguments[3], arguments[4],
            arguments[5], arguments[6], arguments[7], arguments[8], s.version / 10, s.version % 10,
            s.noClosingFragment ? "" : closingFragment);
  loadRichText(infoTextControl, output);
  for (char* copy : escaped) memFree(copy);
  memFree(output);
  return 0;
}

// What tells the two pages apart.
struct DocumentPage {
  WizardPage page;
  int32_t dialogId;
  int32_t textControl;
};

const DocumentPage informationDocument = {informationPage, IDD_INFO_PAGE, IDC_INFO_TEXT};
const DocumentPage agreementDocument = {agreementPage, IDD_AGREEMENT_PAGE, IDC_AGREEMENT_TEXT};

INT_PTR documentPageProc(const DocumentPage& kind, HWND page, UINT message, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    initPage(page, kind.dialogId);
    HWND control = GetDlgItem(page, kind.textControl);
    SendMessageA(control, EM_SETBKGNDCOLOR, 0, white);
    previousDocumentProc = reinterpret_cast<WNDPROC>(
        SetWindowLongA(control, GWL_WNDPROC, reinterpret_cast<LONG>(documentControlProc)));
    if (kind.page == informationPage) {
      infoTextControl = control;
      if (infoText) loadRichText(control, infoText);
      else fillInfoTemplate();
    } else if (packageSettings.agreementText) {
      loadRichText(control, packageSettings.agreementText);
    }
    return TRUE;
  }
  if (message != WM_NOTIFY) return FALSE;
  const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
  INT_PTR answer = FALSE;
  switch (header->code) {
    case PSN_SETACTIVE:
      activatePage(page, kind.page, kind.dialogId);
      return TRUE;
    case PSN_WIZFINISH:
      return finishWizard(page);
    case PSN_KILLACTIVE:
    case PSN_HELP:
      SetWindowLongA(page, DWL_MSGRESULT, 0);
      return TRUE;
  }
  return commonNotification(page, header, &answer) ? answer : FALSE;
}

}  // namespace

INT_PTR CALLBACK informationPageProc(HWND page, UINT message, WPARAM, LPARAM lParam) {
  return documentPageProc(informationDocument, page, message, lParam);
}

INT_PTR CALLBACK agreementPageProc(HWND page, UINT message, WPARAM, LPARAM lParam) {
  return documentPageProc(agreementDocument, page, message, lParam);
}
