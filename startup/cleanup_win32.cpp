#include "package/settings_block.h"
#include "platform/memory.h"
#include "startup/embedded_files.h"
#include "startup/package_settings.h"
#include "startup/path_variables.h"
#include "startup/run_state.h"
#include "startup/startup.h"
#include "startup/work_folder.h"

extern HMODULE richEditLibrary;

namespace {

void releaseBuffer(char*& buffer) {
  memFree(buffer);
  buffer = 0;
}

}  // namespace

int32_t cleanUp() {
  HMODULE* libraries[] = {&richEditLibrary, &commonControls};
  for (HMODULE* library : libraries) {
    if (*library) FreeLibrary(*library);
    *library = 0;
  }
  if (WorkFolder && WorkFolder[0]) {
    // A program or document started from the work folder may still be closing its files.
    bool mayHoldFiles = runState.startedInWorkFolder ||
                        !(packageSettings.optionFlags & optionPauseOnlyForWorkFolderRun);
    pumpMessages(mayHoldFiles ? 7 : 0);
    deleteTree(WorkFolder);
    WorkFolder[0] = 0;
  }
  releaseStringsFile();   // also in a run that made no work folder
  unloadHelperLibrary();  // its finish entry comes after the temporary files are gone
  releaseInfoText();
  resetPackageSettings(packageSettings.showMode);
  runArgument = 0;
  releasePathVariables();
  releaseBuffer(ScratchText);
  releaseBuffer(PasswordBuffer);
  releaseBuffer(WorkFolder);
  releaseBuffer(DestinationFolder);
  releaseBuffer(destinationRoot);
  return 0;
}
