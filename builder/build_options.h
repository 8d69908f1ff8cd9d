// The options of `sfxpack build`, turned into settings records and a list of part files.
#pragma once
#include <string>
#include <vector>

#include "builder/settings_codec.h"

struct BuildOptions {
  SettingsDescription settings;  // records in the order the block gets them
  std::vector<std::string> partFiles;
  std::string stubPath;  // empty: the stub carried inside sfxpack
  std::string outputPath;
};

// Throws UsageError for an unknown option or a bad value, CommandError for an unreadable file.
BuildOptions parseBuildOptions(const std::vector<std::string>& args);
