#include "builder/build_checks.h"

#include <algorithm>

#include "builder/errors.h"
#include "builder/extract_command.h"
#include "package/settings_block.h"

void checkAddedParts(const std::vector<Bytes>& parts, size_t builtParts, const std::vector<std::string>& partFiles,
                     const NamePlan& plan) {
  if (partFiles.empty()) return;
  std::vector<PartBytes> stored;
  for (const Bytes& part : parts) stored.push_back({part.data(), (uint32_t)part.size()});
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
