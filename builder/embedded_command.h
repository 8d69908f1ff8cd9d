// sfxpack extract --embedded: the files a package carries in its settings, expanded, so that a
// user can look at what the stub would load before running the package.
#pragma once
#include <ostream>

#include "builder/read_options.h"

// extract --embedded DIR [--overwrite] PACKAGE.exe: writes strings.ini, information.txt or
// information.rtf and helper.dll into DIR, each as the stub would unpack it.
void runExtractEmbedded(const ReadOptions& options, std::ostream& out);
