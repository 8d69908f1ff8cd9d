// The strings file a package carries, as the builder checks it: a profile file of sections and
// numbered keys (docs/strings-file.md).
#pragma once
#include <string>
#include <vector>

#include "builder/file_io.h"

// The section names in the order they first appear. Throws CommandError "NAME:LINE: why" for a
// line that is neither a section, a key with a value, a comment nor blank, for a key that is not
// a number of at most seven digits without leading zeros (the stub looks keys up by their number),
// and for a key before the first section.
std::vector<std::string> checkStringsFile(const Bytes& content, const std::string& name);
