// sfxpack test and sfxpack extract: the package's parts read with the stub's cabinet reader.
#pragma once
#include <stdint.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "builder/package_reader.h"

class ProgressLine;

// sfxpack test: decodes every file of every part, writes nothing; one line per part.
void runTest(const std::vector<std::string>& args, std::ostream& out);

// sfxpack extract: writes every file below the target folder, flat or with the stored folders.
void runExtract(const std::vector<std::string>& args, std::ostream& out);

// What `sfxpack test` checks, over parts as they are stored (deciphered): every file of every part
// decoded, every stored name converted from `codePage` and allowed by the rule of extract and the
// stub. Calls `partDone` after each part and counts into `line` when given; throws CommandError
// naming the part that fails.
void testParts(const std::vector<PartBytes>& parts, uint32_t codePage, bool keepFolders,
               const std::function<void(size_t part, const PartTally&)>& partDone, ProgressLine* line = nullptr);
