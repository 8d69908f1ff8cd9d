// sfxpack test and sfxpack extract: the package's parts read with the stub's cabinet reader.
#pragma once
#include <ostream>
#include <string>
#include <vector>

// sfxpack test: decodes every file of every part, writes nothing; one line per part.
void runTest(const std::vector<std::string>& args, std::ostream& out);

// sfxpack extract: writes every file below the target folder, flat or with the stored folders.
void runExtract(const std::vector<std::string>& args, std::ostream& out);
