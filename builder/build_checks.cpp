#include "builder/build_checks.h"

#include <algorithm>

#include "builder/errors.h"
#include "builder/extract_command.h"
#include "package/settings_block.h"

void checkAddedParts(PartsFile& built, const std::vector<Bytes>& added, const std::vector<std::string>& partFiles,
                     const NamePlan& plan) {
  if (partFiles.empty()) return;
  // The parts made here are read too: an added part may continue a folder of theirs.
  std::vector<Bytes> builtBytes(built.count());
  for (size_t k = 0; k < built.count(); ++k)
    built.read(k, [&](const uint8_t* data, size_t n) { builtBytes[k].insert(builtBytes[k].end(), data, data + n); });
  size_t builtParts = builtBytes.size();
  std::vector<PartBytes> stored;
  for (const Bytes& part : builtBytes) stored.push_back({part.data(), (uint32_t)part.size()});
  for (const Bytes& part : added) stored.push_back({part.data(), (uint32_t)part.size()});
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
