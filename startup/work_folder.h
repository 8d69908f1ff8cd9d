// The work folder of a run and its removal at the end.
#pragma once
#include <stdint.h>

// Part of every work folder's name (the prefix of its unique temporary name); only folders whose
// path holds it are ever deleted.
const char workFolderMarker[] = "SX~";

// 1 when the path holds the marker (case matters), else 0.
int32_t isWorkFolderPath(const char* path);

// Deletes the folder (its path ends in a backslash) with everything in it, depth first, when its
// path holds the marker; sub-folders whose names begin with a full stop are left. While the session
// ends, what cannot be deleted now is deleted at the next restart.
void deleteTree(const char* folder);

// Has the platform delete the file or empty folder at the next restart; where it cannot schedule
// that itself, through the restart list.
void deleteAtRestart(const char* path);

// The restart list: "NUL=<short path>" entries in section [rename] of wininit.ini, which the
// Windows 95 family works through at start.
const char restartFile[] = "wininit.ini";
const char restartSection[] = "rename";
void addToRestartList(const char* path);
