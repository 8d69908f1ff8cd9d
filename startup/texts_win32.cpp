/*
 * Fetches texts by number and puts them into message boxes, captions and controls. Reads go
 * through lookupText for the strings file or tableText for the program's string table, and the
 * callers differ in when the table steps in. Dialog localisation first builds the section name,
 * then sets the caption, then walks the child controls. The wizard title and the control texts are
 * both put together in the shared ScratchText, so nothing kept there survives a call to
 * localizeDialog.
 */
#include "startup/texts.h"

#include <prsht.h>

#include "platform/file_system.h"
#include "platform/message_box.h"
#include "resources/resource_ids.h"
#include "startup/package_settings.h"
#include "startup/run_state.h"
#include "startup/startup.h"

char* StringsFile;

namespace {

const uint32_t keyTextSize = 8;  // at most seven digits
// "Dialog" takes 6 characters, a 32-bit id at most 10 digits and the closing zero 1: 17 in all, so
// any dialog id fits.
const uint32_t sectionSize = 20;
const uint32_t dialogTextSize = 260;
const char titleSeparator[] = " - ";  // wizard title: package title, separator, page caption
const char japaneseFace[] = "MS UI Gothic";
const LANGID languageJapanese = 0x0411;

// Decimal digits of value into text; false when they need more than size - 1 characters.
bool decimalText(uint32_t value, char* text, uint32_t size) {
  // The largest value, 4294967295, has ten digits.
  char digits[10];
  uint32_t n = 0;
  do {
    // The digits come out lowest first: 1002 is gathered as 2, 0, 0, 1 and turned round below. The
    // loop body runs once even for 0, which gives "0".
    digits[n++] = (char)('0' + value % 10);
    value /= 10;
  } while (value);
  // The closing zero needs a place too: with size 8, 9999999 passes and 10000000 is refused, with
  // text left untouched.
  if (n >= size) return false;
  for (uint32_t i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
  text[n] = 0;
  return true;
}

void dialogSection(int32_t dialogId, char* section) {
  lstrcpyA(section, sectionDialogPrefix);
  // sizeof counts the prefix's closing zero, so the digits start on top of it. The 14 bytes left
  // hold any id, which is why the answer is not checked.
  decimalText((uint32_t)dialogId, section + sizeof sectionDialogPrefix - 1,
              sectionSize - (sizeof sectionDialogPrefix - 1));
}

// Sets the dialog's caption from key 0 of its section (else keeps its own) and, with
// setWizardTitle 1, the wizard frame's title from the package title and that caption. Answers the
// caption's length; 0 leaves everything as it was.
uint32_t localizeCaption(HWND dialog, const char* section, int32_t setWizardTitle) {
  char caption[dialogTextSize];
  uint32_t n = lookupText(section, 0, caption, sizeof caption);
  if (n == 0) n = GetWindowTextA(dialog, caption, sizeof caption);
  if (n == 0 || caption[0] == 0) return 0;
  SetWindowTextA(dialog, caption);
  if (setWizardTitle == 1) {
    // boundedAppend adds to what is there, so the buffer is emptied first. Title "Demo" and
    // caption "Finish" give "Demo - Finish"; without a title the caption stands alone.
    ScratchText[0] = 0;
    if (packageSettings.title) {
      boundedAppend(ScratchText, scratchTextSize, packageSettings.title, platformLeadByte);
      boundedAppend(ScratchText, scratchTextSize, titleSeparator, platformLeadByte);
    }
    boundedAppend(ScratchText, scratchTextSize, caption, platformLeadByte);
    SendMessageA(GetParent(dialog), PSM_SETTITLEA, 0, (LPARAM)ScratchText);
  }
  return n;
}

}  // namespace

uint32_t lookupText(const char* section, uint32_t key, char* buffer, uint32_t size) {
  if (!StringsFile) return 0;
  char keyText[keyTextSize];
  // Control ids arrive here too: -1 becomes 4294967295, too long for a key, and is treated like a
  // missing one.
  if (!decimalText(key, keyText, sizeof keyText)) {
    if (size) buffer[0] = 0;
    return 0;
  }
  return GetPrivateProfileStringA(section, keyText, "", buffer, size, StringsFile);
}

uint32_t tableText(int32_t id, char* buffer, uint32_t size) {
  // Leaves a proper empty string for callers that use the buffer without looking at the length.
  if (size) buffer[0] = 0;
  int n = LoadStringA(programInstance, id, buffer, size);
  return n > 0 ? (uint32_t)n : 0;
}

uint32_t textStringsFileFirst(const char* section, uint32_t key, uint32_t stringsFileSize,
                              int32_t tableId, char* buffer, uint32_t size) {
  // The smaller size wins, so the strings file's limit can shorten its text but never run past the
  // buffer: 50 and 260 read at most 49 bytes.
  uint32_t n = lookupText(section, key, buffer, stringsFileSize < size ? stringsFileSize : size);
  return n ? n : tableText(tableId, buffer, size);
}

uint32_t textStringsFileOnly(const char* section, uint32_t key, int32_t tableId, char* buffer,
                             uint32_t size) {
  if (StringsFile) return lookupText(section, key, buffer, size);
  return tableText(tableId, buffer, size);
}

int32_t showMessageInEveryRun(HWND owner, int32_t textId, int32_t captionId, UINT flags) {
  char text[messageTextSize];
  char caption[50];
  textStringsFileOnly(sectionMessages, textId, textId, text, sizeof text);
  expandLineBreaks(text, platformLeadByte);
  // The strings file knows a caption by its plain id, while the string table keeps it
  // captionTextBase higher.
  textStringsFileOnly(sectionCaptions, captionId, captionTextBase + captionId, caption, sizeof caption);
  return messageBox(owner, text, caption, flags);
}

int32_t showMessage(HWND owner, int32_t textId, int32_t captionId, UINT flags) {
  if (runState.silentMode) return 0;
  return showMessageInEveryRun(owner, textId, captionId, flags);
}

int32_t showUsage() {
  showMessageInEveryRun(0, IDS_USAGE, IDS_QUESTION_CAPTION, MB_ICONINFORMATION | MB_OK);
  return 0;
}

void setItemText(HWND dialog, int32_t controlId, int32_t messageId) {
  char text[dialogTextSize];
  // This text stands only without a strings file, when lookupText leaves the buffer alone; with
  // one, a missing key empties it.
  tableText(messageId, text, sizeof text);
  lookupText(sectionItems, messageId, text, sizeof text);
  SetDlgItemTextA(dialog, controlId, text);
}

int32_t localizeDialogFor(HWND dialog, int32_t dialogId, int32_t setWizardTitle,
                          LANGID language) {
  char section[sectionSize];
  dialogSection(dialogId, section);
  // The answer is not needed: a dialog without a caption still gets its control texts.
  localizeCaption(dialog, section, setWizardTitle);
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    int32_t id = GetWindowLongA(child, GWL_ID);
    applyJapaneseFontFor(dialog, id, language);
    // The title has already been sent, so ScratchText is free for use here. A control without a
    // text of its own in the section keeps the one it has.
    if (lookupText(section, (uint32_t)id, ScratchText, dialogTextSize))
      SetWindowTextA(child, ScratchText);
  }
  return 0;
}

int32_t localizeDialog(HWND dialog, int32_t dialogId, int32_t setWizardTitle) {
  return localizeDialogFor(dialog, dialogId, setWizardTitle, GetSystemDefaultLangID());
}

int32_t setPageTitle(HWND page, int32_t dialogId) {
  char section[sectionSize];
  dialogSection(dialogId, section);
  return localizeCaption(page, section, 1) ? 1 : 0;
}

int32_t applyJapaneseFontFor(HWND dialog, int32_t controlId, LANGID language) {
  if (language != languageJapanese) return 1;
  HWND control = GetDlgItem(dialog, controlId);
  HFONT current = (HFONT)SendMessageA(control, WM_GETFONT, 0, 0);
  if (!current) return 0;
  LOGFONTA font;
  // Starting from the current font keeps its weight and other traits; only character set, height
  // and face change below.
  if (!GetObjectA(current, sizeof font, &font)) return 0;
  HDC dc = GetDC(dialog);
  int pixelsPerInch = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(dialog, dc);
  font.lfCharSet = DEFAULT_CHARSET;
  // A negative height asks for the size of the characters without the internal leading. At 96
  // pixels per inch 9 points give 9 * 96 / 72 = 12, so -12.
  font.lfHeight = -MulDiv(9, pixelsPerInch, 72);
  lstrcpynA(font.lfFaceName, japaneseFace, LF_FACESIZE);
  HFONT made = CreateFontIndirectA(&font);  // lives as long as the control
  if (!made) return 0;
  SendMessageA(control, WM_SETFONT, (WPARAM)made, 0);
  return 1;
}

int32_t applyJapaneseFont(HWND dialog, int32_t controlId) {
  return applyJapaneseFontFor(dialog, controlId, GetSystemDefaultLangID());
}
