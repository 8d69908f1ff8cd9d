// Checks of `sfxpack build` on what goes into a package besides the names of its files.
#pragma once
#include <ostream>
#include <string>
#include <vector>

#include "builder/file_io.h"
#include "builder/name_rules.h"
#include "builder/package_writer.h"
#include "builder/settings_codec.h"

// The parts named by --part (`partFiles`, opened as `added`, which follow the cabinets made from
// the inputs in `built`), each read in its place as `sfxpack test` reads the package. Throws
// CommandError naming the first that would fail, and why.
void checkAddedParts(PartsFile& built, const std::vector<PackageBytes>& added,
                     const std::vector<std::string>& partFiles, const NamePlan& plan);

// Warns when the settings name neither a default folder nor a program to run: the stub then
// extracts into its work folder, which it deletes at the end of the run.
void warnWithoutDestination(const SettingsDescription& settings, std::ostream& warnings);
