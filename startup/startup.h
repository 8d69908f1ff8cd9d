// The stub's run sequence: start-up, the interaction step, clean-up.
#pragma once
#include <windows.h>
#include <stdint.h>

extern HINSTANCE programInstance;
// The common controls (the wizard, the progress dialog), loaded by startUp once no library can
// come from the package's folder any more; 0 when they cannot be loaded.
extern HMODULE commonControls;

// Allocates the run buffers, loads the rich-edit library, reads the package and the command line.
// Answers 0 or the code that ends the run.
int32_t startUp(HINSTANCE instance, const char* commandLine);

// Releases everything startUp and the run made; a second call finds nothing to release. Answers 0.
int32_t cleanUp();

// Drains the thread's message queue rounds + 1 times with a one-second sleep between drains.
void pumpMessages(int32_t rounds);

// Drains the message queue when the last drain through here is 50 ms or more ago: the progress
// dialog and its Cancel stay as responsive as a person can tell, at a fraction of a drain per
// file or chunk (a drain is a request to Wine's server, 30 us and more).
void drainMessages();

// The full path of the program's own file; answers its length.
uint32_t ownProgramPath(char* buffer, uint32_t size);

// Reads the settings block appended to the program file at `path` into packageSettings.
int32_t readPackage(char* path);
