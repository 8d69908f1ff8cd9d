/*
 * Runs an outside signing command on a finished package and accepts its output once that opens as
 * an intact package. The old output goes first, the unsigned file as soon as the command ends.
 */
#include "builder/package_signing.h"

#include <stdio.h>

#include "builder/errors.h"
#include "builder/opened_package.h"
#include "builder/run_program.h"
#include "builder/sign_command.h"

uint64_t signPackage(const std::string& command, const std::string& unsignedPath, const std::string& outputPath,
                     std::ostream& warnings) {
  std::vector<std::string> words = signCommandWords(command, unsignedPath, outputPath);
  remove(outputPath.c_str());  // an old output must not pass for the signed one
  int code;
  try {
    code = runProgram(words);
  } catch (const CommandError&) {
    // The unsigned file is temporary, so it goes here too, when the command cannot be run.
    remove(unsignedPath.c_str());
    throw;
  }
  remove(unsignedPath.c_str());
  if (code != 0)
    throw CommandError("the signing command " + words[0] + " failed with exit code " + std::to_string(code) +
                       "; its messages are above");
  OpenedPackage result;
  try {
    // An exit code of 0 does not prove that a package was written, so the output is opened and
    // checked.
    result = openPackage(outputPath, "");
  } catch (const CommandError& e) {
    throw CommandError("the signing command left no intact package at " + outputPath + " (" + e.what() +
                       "): it must write the signed package to {out}");
  }
  if (!certificateTable(result.bytes).size)
    warnings << "warning: " << outputPath << " carries no signature after the signing command\n";
  return result.bytes.size;
}
