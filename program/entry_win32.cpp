// The stub's entry: start-up, the interaction step (or the list of switches) and clean-up, then
// the end of the process with the run's result as exit code. A positive result is shown as that
// message first, unless it is the exit code of the program run after extraction, which has spoken
// for itself.
//
// The process starts at programStart, without the C runtime's start-up code: the stub has no
// static constructors, no thread-local data and nothing to run at exit, and msvcrt.dll, whose
// functions it calls, prepares itself when it is loaded.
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

extern "C" void programStart() {
  WinMain(GetModuleHandleA(0), 0, const_cast<char*>(skipProgramName(GetCommandLineA())), SW_SHOWDEFAULT);
}
