// Every value of the package's settings block, decoded.
#pragma once
#include <stdint.h>

#include "package/package_check.h"

struct PackageSettings {
  uint32_t partCount;
  uint32_t* PartSizeTable;  // partCount sizes, part 1 first
  uint32_t totalPartSize;   // modulo 2^32
  uint32_t firstPartOffset;
  PartsChecksum partsChecksum;  // from the integrity record, checked while the parts are copied
  // Texts, null while unset.
  char* startQuestion;
  char* agreementText;
  char* infoField3;
  char* title;
  char* infoField5;
  char* infoField6;
  char* runFile;
  char* runParameters;
  char* defaultFolder;  // a 260-byte buffer
  char* infoField10;
  char* infoField11;
  char* checkValueText;
  char* keepFolders;  // only its presence is used
  char* infoField17;
  uint32_t checkValue;
  int32_t showMode;  // a showMode value (package/settings_block.h); reset to inherit
  int32_t optionFlags;
  int32_t version;  // times ten
  int32_t noClosingFragment;
  int32_t helperEntries;
};

extern PackageSettings packageSettings;

// Fills packageSettings from a descrambled block. Answers 0, IDS_BAD_SETTINGS for a block that is
// not ours or does not hold together (nothing outside the block is ever read), or
// IDS_OUT_OF_MEMORY.
int32_t parseSettings(const uint8_t* block, uint32_t length);

// The n bytes and a zero byte, in a new block the caller owns; null when memory runs out.
char* copyText(const uint8_t* bytes, uint32_t n);

// Releases every text and the part table and unsets them; showMode takes the given value.
void resetPackageSettings(int32_t showMode);
