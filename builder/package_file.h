// A package file: the stub's image, the settings length and block, then the parts.
#pragma once
#include <stdint.h>

#include <functional>
#include <string>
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

// What comes before the parts: the stub, the settings length and the settings block with these
// part sizes, ending with the integrity record over the block and the parts' CRC-32 `partsCrc`.
// Throws CommandError when the stub is not a bare PE image or the package would be larger than
// largestPackageSize.
Bytes packageHead(const Bytes& stub, SettingsDescription settings, const std::vector<uint64_t>& partSizes,
                  uint32_t partsCrc);

// The whole package in memory: packageHead and the parts.
Bytes assemblePackage(const Bytes& stub, const SettingsDescription& settings, const std::vector<Bytes>& parts);

// A package file's bytes as readPackageView reads them: in memory or from a file on disk.
struct PackageBytes {
  uint64_t size;
  // Fills `out` with the `count` bytes at `at` (within `size`); may throw CommandError.
  std::function<void(uint64_t at, uint8_t* out, size_t count)> read;
};

// The file at `path` on disk, open for reading where asked, never held whole; the file stays open
// while a copy of the answer lives. Throws CommandError ("cannot read PATH: why") when it cannot be
// opened, is a folder or cannot be positioned.
PackageBytes openFileBytes(const std::string& path);

// Finds and decodes the package behind a PE image; throws CommandError when there is none, it
// does not fit the file, or it carries an integrity record that its settings block or its parts
// no longer match. Reads the parts in pieces, holding none of them whole.
PackageView readPackageView(const PackageBytes& file);
PackageView readPackageView(const Bytes& file);

// Where the PE image in `file` ends; 0 when its headers cannot be read.
uint32_t imageEndOf(const Bytes& file);

// Where the image's certificate table (an Authenticode signature, appended behind the package by
// signing tools) lies in the file; size 0 when the image carries none.
PackagePart certificateTable(const PackageBytes& file);
