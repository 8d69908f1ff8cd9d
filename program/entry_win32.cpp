// The stub's entry: start-up, the interaction step (or the list of switches) and clean-up, then
// the end of the process with the run's result as exit code. A positive result is shown as that
// message first, unless it is the exit code of the program run after extraction, which has spoken
// for itself.
#include <windows.h>

#include "resources/resource_ids.h"
#include "startup/run_state.h"
#include "startup/startup.h"
#include "startup/texts.h"
#include "wizard/wizard.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
  runState.runResult = startUp(instance, commandLine);
  if (runState.runResult == 0) runState.runResult = runState.usageRequested ? showUsage() : runWizard();
  if (runState.runResult != 0) {
    if (runState.runResult > 0 && !runState.programFailed)
      showMessage(GetActiveWindow(), runState.runResult, IDS_FAILURE_CAPTION,
                  MB_ICONEXCLAMATION | MB_OK);
    cleanUp();
  } else {
    runState.runResult = cleanUp();
  }
  ExitProcess(runState.runResult);
}
