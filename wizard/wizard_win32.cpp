#include "wizard/wizard.h"

#include <windows.h>
#include <commctrl.h>

#include "extract/extraction.h"
#include "platform/message_box.h"
#include "resources/resource_ids.h"
#include "startup/embedded_files.h"
#include "startup/package_settings.h"
#include "startup/run_state.h"
#include "startup/texts.h"
#include "wizard/run_after.h"

namespace {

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

}  // namespace

int32_t runWizard() {
  InitCommonControls();
  if (int32_t veto = callHelperStart()) return veto;
  if (!runState.silentMode && !userWantsToStart()) return 0;

  int32_t code = runExtraction(0);
  bool completed = code == 0;
  if (runState.splitFailed) {
    completed = false;
    code = IDS_PART_SIZE_MISMATCH;
  }
  if (completed && !runState.cancelRequested && !runState.extractError) {
    if (packageSettings.runFile) return runAfterExtraction();
    if (runState.filesWritten > 0 && !runState.silentMode)
      showMessage(0, IDS_EXTRACTED_NOTICE, IDS_QUESTION_CAPTION, MB_OK);
  }
  return code;
}
