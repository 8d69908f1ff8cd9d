// The execution level in the stub's manifest.
#pragma once
#include "builder/file_io.h"

// Rewrites the stub's manifest, in place and at the same length, to ask for administrator rights
// (requireAdministrator) instead of the user's own (asInvoker): the stub's manifest pads its
// level with blanks for this. Throws CommandError when the stub has no such manifest.
void requireAdministrator(Bytes& stub);
