// sfxpack build --sign-command: the package is written beside the output, the signing command
// makes the output from it, and the result is checked to be the package still.
#pragma once
#include <ostream>
#include <string>

#include "builder/file_io.h"

// Writes `package` to OUT.unsigned, runs `command` (see signCommandWords) with {in} that file and
// {out} `outputPath`, and removes OUT.unsigned again. Throws CommandError when the command fails
// or leaves no intact package at `outputPath`; warns when the result carries no signature.
// Answers the size of the signed package.
uint64_t signPackage(const std::string& command, const Bytes& package, const std::string& outputPath,
                     std::ostream& warnings);
