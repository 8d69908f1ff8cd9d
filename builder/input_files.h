// The files named on the command line of `sfxpack build`, as cabinet entries.
#pragma once
#include <ostream>
#include <string>
#include <vector>

#include "cabinet/writer/cab_writer.h"

// A folder contributes every regular file below it, stored under its path relative to the folder
// with backslashes; a file named directly is stored under its base name. The entries are sorted
// by stored name, letters compared without case as on the target file system. Throws
// CommandError for a missing input, two stored names that differ only in case, or a name longer
// than a cabinet holds; warns on `warnings` about skipped special files and links to
// folders, which are not followed. A link to a file counts as that file.
std::vector<CabEntry> collectInputFiles(const std::vector<std::string>& inputs, std::ostream& warnings);

// Sets the run-after mark on the entry stored as `name` ('/' counts as '\', letters in any case).
// Throws CommandError when there is none.
void markRunAfter(std::vector<CabEntry>& entries, const std::string& name);
