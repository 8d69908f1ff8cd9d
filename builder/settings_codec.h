// The settings block as the builder sees it: an ordered list of records, encoded into the
// scrambled block the stub reads and decoded back for `sfxpack info`.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "builder/file_io.h"

struct SettingsEntry {
  uint8_t tag;
  uint8_t value;  // byte tags
  Bytes data;     // data tags
};

struct SettingsDescription {
  std::vector<uint32_t> partSizes;
  std::vector<SettingsEntry> entries;
};

// The scrambled block, without the leading length. Throws CommandError for more than 255 parts or
// a record longer than 65535 bytes.
Bytes encodeSettings(const SettingsDescription& settings);

// The same block ending with the integrity record (package/package_check.h) for parts whose
// CRC-32 is `partsCrc`.
Bytes encodeCheckedSettings(const SettingsDescription& settings, uint32_t partsCrc);

// Descrambles and decodes a block; throws CommandError when it is not a valid block.
SettingsDescription decodeSettings(Bytes block);

// "title", "show mode", ...: a short name of the tag for listings.
std::string settingsTagName(uint8_t tag);
