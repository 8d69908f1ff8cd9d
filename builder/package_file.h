// A package file: the stub's image, the settings length and block, then the parts.
#pragma once
#include <stdint.h>

#include <vector>

#include "builder/file_io.h"
#include "builder/settings_codec.h"

// The stub reads its package with signed 32-bit file positions.
const uint64_t largestPackageSize = 0x7FFFFFFF;

struct PackagePart {
  uint32_t offset;
  uint32_t size;
};

struct PackageView {
  uint32_t imageEnd;
  uint32_t blockLength;
  SettingsDescription settings;
  std::vector<PackagePart> parts;
};

// The stub with the settings (whose part sizes are taken from `parts`, ending with the integrity
// record over the block and the parts) and the parts appended. Throws CommandError when the stub
// is not a bare PE image or the package would be larger than largestPackageSize.
Bytes assemblePackage(const Bytes& stub, SettingsDescription settings, const std::vector<Bytes>& parts);

// Finds and decodes the package behind a PE image; throws CommandError when there is none, it
// does not fit the file, or it carries an integrity record that its settings block or its parts
// no longer match.
PackageView readPackageView(const Bytes& file);

// Where the PE image in `file` ends; 0 when its headers cannot be read.
uint32_t imageEndOf(const Bytes& file);

// Where the image's certificate table (an Authenticode signature, appended behind the package by
// signing tools) lies in the file; size 0 when the image carries none.
PackagePart certificateTable(const Bytes& file);
