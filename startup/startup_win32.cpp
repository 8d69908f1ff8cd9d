#include "startup/startup.h"

#include "package/settings_block.h"
#include "platform/memory.h"
#include "platform/message_box.h"
#include "platform/system_library.h"
#include "resources/resource_ids.h"
#include "startup/package_settings.h"
#include "startup/path_variables.h"
#include "startup/run_state.h"

HINSTANCE programInstance;
HMODULE richEditLibrary;
HMODULE commonControls;

namespace {

// An empty text, so that cleanUp after a start-up that ran out of memory reads no stale bytes.
char* emptyText(uint32_t size) {
  char* text = (char*)memAlloc(size);
  if (text) text[0] = 0;
  return text;
}

bool allocateRunBuffers() {
  ScratchText = emptyText(scratchTextSize);
  PasswordBuffer = emptyText(passwordBufferSize);
  WorkFolder = emptyText(pathBufferSize);
  DestinationFolder = emptyText(pathBufferSize);
  destinationRoot = emptyText(pathBufferSize);
  return ScratchText && PasswordBuffer && WorkFolder && DestinationFolder && destinationRoot;
}

int32_t readOwnPackage() {
  char* path = (char*)memAlloc(pathBufferSize);
  if (!path) return IDS_OUT_OF_MEMORY;
  ownProgramPath(path, pathBufferSize);
  int32_t result = readPackage(path);
  memFree(path);
  return result;
}

}  // namespace

uint32_t ownProgramPath(char* buffer, uint32_t size) {
  return GetModuleFileNameA(0, buffer, size);
}

void pumpMessages(int32_t rounds) {
  for (;;) {
    MSG message;
    while (PeekMessageA(&message, 0, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    if (rounds == 0) return;
    Sleep(1000);
    --rounds;
  }
}

void drainMessages() {
  static DWORD lastDrain;  // GetTickCount of the last drain
  DWORD now = GetTickCount();
  if (now - lastDrain < 50) return;
  lastDrain = now;
  pumpMessages(0);
}

int32_t startUp(HINSTANCE instance, const char* commandLine) {
  // Before any library is loaded: none may come from the package's own folder (a download folder
  // where others can plant files) or the current folder.
  restrictLibrarySearch();
  if (!allocateRunBuffers()) return IDS_OUT_OF_MEMORY;
  programInstance = instance;
  readSystemFolders();
  static_assert(overwriteAsk == 0, "a run starts asking about existing files");
  runState = RunState();  // nothing asked, written or stopped yet
  // Without a show mode of its own a package's program shows as the package itself was shown.
  resetPackageSettings(showModeInherit);
  runArgument = 0;
  // Read before the package, so that a quiet run shows no box even while the package is read; a
  // bad switch is reported after it, in the package's own language.
  int32_t switches = commandLine && *commandLine ? parseCommandLine(commandLine) : 0;
  if (runState.quietMode) forbidMessageBoxes();
  int32_t result = readOwnPackage();
  if (result == 0) result = switches;
  if (result == 0) result = applyCommandLineFolder();
  // A run that cannot start says why even when silent; a quiet one shows nothing at all.
  if (result != 0) runState.silentMode = 0;
  // The common controls and the rich-edit library serve only windows, which a silent run does not
  // show; loading them takes a run a quarter of a second under Wine, which starts its desktop
  // process then. The common controls are loaded rather than imported: the platform loads an
  // imported library, and the libraries it needs (uxtheme), before the search is restricted. By
  // name, so that the manifest's version 6 is taken where there is one; loading it registers its
  // window classes.
  if (!runState.silentMode) {
    commonControls = LoadLibraryA("comctl32");
    richEditLibrary = loadSystemLibrary("riched20.dll");
  }
  return result;
}
