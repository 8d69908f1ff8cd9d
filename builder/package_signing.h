// sfxpack build --sign-command: the package is written beside the output (OUT.unsigned), the
// signing command makes the output from it, and the result is checked to be the package still.
#pragma once
#include <ostream>
#include <string>


// Runs `command` (see signCommandWords) with {in} `unsignedPath`, the package written, and {out}
// `outputPath`, and removes `unsignedPath`. Throws CommandError when the command fails or leaves
// no intact package at `outputPath`; warns when the result carries no signature. Answers the
// size of the signed package.
uint64_t signPackage(const std::string& command, const std::string& unsignedPath, const std::string& outputPath,
                     std::ostream& warnings);
