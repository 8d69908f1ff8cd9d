#include "extract/callbacks.h"
#include "startup/package_settings.h"
#include "startup/path_variables.h"
#include "startup/run_state.h"
#include "startup/startup.h"

extern HMODULE richEditLibrary;

namespace {

void releaseBuffer(char*& buffer) {
  memFree(buffer);
  buffer = 0;
}

}  // namespace

int32_t cleanUp() {
  if (richEditLibrary) {
    FreeLibrary(richEditLibrary);
    richEditLibrary = 0;
  }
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
