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

// What parseSettings does with the records of the embedded files (the stub's loaders are in
// startup/embedded_files.h): each is given the record's data or value and answers a result code.
struct EmbeddedFileLoaders {
  int32_t (*helperLibrary)(const uint8_t* payload, uint32_t length);  // tag 14
  int32_t (*stringsFile)(const uint8_t* payload, uint32_t length);    // tag 15, answer not used
  int32_t (*infoText)(const uint8_t* payload, uint32_t length);       // tag 16
  int32_t (*helperEntries)(int32_t bits);                             // tag 152
};

// Fills packageSettings from a descrambled block, handing the embedded files to `loaders` in the
// order of their records. Answers the answer of the last record of tag 14, 16 or 152 (0 when
// there is none): a failed one does not stop the parse, and a later one replaces its code, except
// IDS_HELPER_ENTRY_MISSING, which stays. The block itself can still fail the parse:
// IDS_BAD_SETTINGS for a block that is not ours or does not hold together (nothing outside the
// block is ever read), IDS_OUT_OF_MEMORY for a text.
int32_t parseSettings(const uint8_t* block, uint32_t length, const EmbeddedFileLoaders& loaders);

// The n bytes and a zero byte, in a new block the caller owns; null when memory runs out.
char* copyText(const uint8_t* bytes, uint32_t n);

// Releases every text and the part table and unsets them; showMode takes the given value.
void resetPackageSettings(int32_t showMode);
