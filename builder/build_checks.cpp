#include "builder/build_checks.h"

#include <algorithm>

#include "builder/errors.h"
#include "builder/extract_command.h"
#include "package/settings_block.h"

void checkAddedParts(PartsFile& built, const std::vector<PackageBytes>& added,
                     const std::vector<std::string>& partFiles, const NamePlan& plan) {
  if (partFiles.empty()) return;
  // The parts made here are read too: an added part may continue a folder of theirs.
  std::vector<PartBytes> stored;
  for (size_t k = 0; k < built.count(); ++k)
    stored.push_back({nullptr, (uint32_t)built.size(k), [&built, k](uint32_t at, uint8_t* out, uint32_t count) {
                        built.read(k, at, out, count);
                      }});
  size_t builtParts = stored.size();
  for (const PackageBytes& part : added)
    stored.push_back({nullptr, (uint32_t)part.size, [&part](uint32_t at, uint8_t* out, uint32_t count) {
                        part.read(at, out, count);
                      }});
  size_t read = 0;
  try {
    testParts(stored, plan.codePage, plan.keepFolders, [&](size_t, const PartTally&) { ++read; });
  } catch (const CommandError& e) {
    // Parts made here read; an error in one of them is the sign of a broken writer, reported as is.
    if (read < builtParts) throw;
    throw CommandError("--part " + partFiles[read - builtParts] + " is no part sfxpack test would pass: " + e.what());
  }
}

void warnWithoutDestination(const SettingsDescription& settings, std::ostream& warnings) {
  bool named = std::any_of(settings.entries.begin(), settings.entries.end(), [](const SettingsEntry& e) {
    return e.tag == TagDefaultFolder || e.tag == TagRunFile;
  });
  if (!named)
    warnings << "warning: the package has neither --folder nor --run: the stub extracts its files into a "
                "temporary folder and deletes them at the end of the run\n";
}
