// sfxpack extract --embedded: the files a package carries in its settings, expanded, so that a
// user can look at what the stub would load before running the package.
#pragma once
#include <ostream>
#include <string>
#include <vector>

// Takes [--overwrite] --embedded DIR PACKAGE.exe (in any order); writes strings.ini,
// information.txt or information.rtf and helper.dll into DIR, each as the stub would unpack it.
void runExtractEmbedded(const std::vector<std::string>& args, std::ostream& out);

// True when the arguments of `sfxpack extract` ask for the embedded files.
bool asksForEmbeddedFiles(const std::vector<std::string>& args);
