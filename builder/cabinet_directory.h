// The header, folder table and file table of a cabinet, read for `sfxpack list` without the rest
// of the cabinet.
#pragma once
#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "builder/package_reader.h"

struct CabinetDirectory {
  struct Folder {
    uint32_t firstBlock;
    uint16_t blockCount;
    uint16_t compressionType;
  };
  struct File {
    std::string name;
    uint32_t size;
    uint32_t offset;
    uint16_t folderIndex;  // 0xFFFD to 0xFFFF mark files continued across cabinets
    uint16_t date, time, attributes;
  };
  uint16_t setId = 0;
  uint16_t cabinetIndex = 0;
  uint16_t flags = 0;
  std::vector<Folder> folders;
  std::vector<File> files;
};

// Reads the tables in pieces as they come; nothing when the part does not begin with a cabinet
// header. Throws PackageError when they run past the part's end or the version is not 1.3, and
// what reading the part throws.
std::optional<CabinetDirectory> readCabinetDirectory(const PartBytes& part);

// "none", "mszip", "quantum", "lzx" or "type N".
std::string compressionName(uint16_t type);
// "RHSA" with '-' for a clear bit, then 'X' when the run-after mark is set ('-' otherwise).
std::string attributeLetters(uint16_t attributes);
