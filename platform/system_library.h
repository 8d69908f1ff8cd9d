// Libraries of the platform, never one planted beside a downloaded package or in the current
// folder.
#pragma once
#include <windows.h>

// From here on the platform looks for libraries loaded by name in its system folder only, where
// it can (Windows 8 and later, 7 and Vista with their update for it, Wine; the function is looked
// up, so that systems without it still run the stub as before).
void restrictLibrarySearch();

// The library `fileName` ("riched20.dll") from the system folder, by its full path; 0 when it
// cannot be loaded.
HMODULE loadSystemLibrary(const char* fileName);

// The function `name` of `library` as a `Function`; 0 when the library has none.
template <typename Function>
Function libraryFunction(HMODULE library, const char* name) {
  // Through the function type that converts to every other without a warning.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
}
