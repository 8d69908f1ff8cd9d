// Texts by message id from the string table or from a package's strings file, message boxes and
// dialog localisation. The strings file's layout is described in docs/strings-file.md.
#pragma once
#include <windows.h>
#include <stdint.h>

// Full path of the package's strings file; null when the package carries none.
extern char* StringsFile;

// Sections of the strings file with the keys their uses look up.
const char sectionMessages[] = "Messages";                // key: message id (showMessage)
const char sectionCaptions[] = "Captions";                // key: caption id (showMessage)
const char sectionItems[] = "Items";                      // key: message id (setItemText)
const char sectionProgressCaption[] = "ProgressCaption";  // key 0: format with the title
const char sectionProgressLine[] = "ProgressLine";        // key 0: format with a file name
const char sectionPartCopy[] = "PartCopy";                // key 1029: status line
const char sectionInfoLabels[] = "InfoLabels";            // keys 101 and 102
const char sectionFinish[] = "Finish";                    // keys 1 and 2
const char sectionRunFailed[] = "RunFailed";              // key 49: caption
const char sectionFreeSpace[] = "FreeSpace";              // keys 314, 318 and 324
// A dialog's section: this prefix and the dialog id in decimal, "Dialog1002". Key 0 is the
// caption, other keys are control ids.
const char sectionDialogPrefix[] = "Dialog";

// The text of `key` in `section` of the strings file; answers its length. 0 when there is no
// strings file (buffer untouched) or the key is missing or empty (buffer emptied).
uint32_t lookupText(const char* section, uint32_t key, char* buffer, uint32_t size);

// The string table's text `id`; answers its length (an id without text gives the empty text).
uint32_t tableText(int32_t id, char* buffer, uint32_t size);

// The strings file's text (read with `stringsFileSize`), or when that is missing or empty the
// string table's text `tableId` (read with `size`).
uint32_t textStringsFileFirst(const char* section, uint32_t key, uint32_t stringsFileSize,
                              int32_t tableId, char* buffer, uint32_t size);

// With a strings file its text only (a missing key gives the empty text); without one the string
// table's text `tableId`.
uint32_t textStringsFileOnly(const char* section, uint32_t key, int32_t tableId, char* buffer,
                             uint32_t size);

// A message text holds at most 511 bytes; "\n" in it stands for a line break.
const uint32_t messageTextSize = 512;

// A message box of the texts textId and captionId; answers its result, or 0 in a silent run,
// where nothing is shown.
int32_t showMessage(HWND owner, int32_t textId, int32_t captionId, UINT flags);
// The same box also in a silent run (a quiet run shows no box at all, platform/message_box.h).
int32_t showMessageInEveryRun(HWND owner, int32_t textId, int32_t captionId, UINT flags);

// The package's switches (message IDS_USAGE), shown for the switch ? also in a silent run.
// Answers 0: the run ends there.
int32_t showUsage();

// Sets control `controlId` to text `messageId` (strings file section Items).
void setItemText(HWND dialog, int32_t controlId, int32_t messageId);

// Replaces the dialog's caption and control texts by those of its strings-file section; with
// `setWizardTitle` 1 also sets the wizard frame's title from the package title and the caption.
// Controls get the Japanese font on Japanese systems. Answers 0.
int32_t localizeDialog(HWND dialog, int32_t dialogId, int32_t setWizardTitle);
// The same for a system of the given default language.
int32_t localizeDialogFor(HWND dialog, int32_t dialogId, int32_t setWizardTitle, LANGID language);

// The caption part of localizeDialog with the wizard title; answers 1 when the caption is not
// empty, else 0.
int32_t setPageTitle(HWND page, int32_t dialogId);

// On a Japanese system (default language 0x0411) gives the control a 9-point font of the
// default character set; elsewhere changes nothing and answers 1. Answers 0 when the control has
// no font or none could be made.
int32_t applyJapaneseFont(HWND dialog, int32_t controlId);
int32_t applyJapaneseFontFor(HWND dialog, int32_t controlId, LANGID language);
