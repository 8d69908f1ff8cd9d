// The settings block appended behind the stub's image: its constants, scrambling and records.
//
// Layout after descrambling: 3 signature bytes, the part count N (1 byte), N little-endian 32-bit part
// sizes, then records up to the block's length L. A record is a tag byte; tags with the high bit set
// carry one value byte, the others a 16-bit little-endian length and that many data bytes.
#pragma once
#include <stdint.h>

enum SettingsTag : uint8_t {
  TagStartQuestion = 1,
  TagAgreementText = 2,
  TagInfoField3 = 3,
  TagTitle = 4,
  TagInfoField5 = 5,
  TagInfoField6 = 6,
  TagRunFile = 7,
  TagRunParameters = 8,
  TagDefaultFolder = 9,
  TagInfoField10 = 10,
  TagInfoField11 = 11,
  TagCheckValue = 12,
  TagKeepFolders = 13,
  TagHelperLibrary = 14,
  TagStringsFile = 15,
  TagInfoText = 16,
  TagInfoField17 = 17,
  // The ANSI code page of the stored names and texts, in decimal digits. Only sfxpack reads it;
  // the stub skips it by its length and reads the names in the machine's code page.
  TagCodePage = 18,
  TagIntegrity = 19,  // package/package_check.h
  TagShowMode = 148,
  TagOptionFlags = 149,
  TagVersion = 150,
  TagNoClosingFragment = 151,
  TagHelperEntries = 152,
};

const uint8_t settingsSignature[3] = {0x53, 0x46, 0x58};  // "SFX"
// The rolling key of the second scrambling pass runs from the start value up to the bound, then
// starts again.
const uint8_t scrambleKeyStart = 0x3B;
const uint8_t scrambleKeyBound = 0xE1;

const uint32_t settingsHeaderSize = 4;  // signature and part count

// Values of TagShowMode: how the program run after extraction shows. From showModeInherit up it
// shows as the package itself was shown.
const int32_t showModeNormal = 0;
const int32_t showModeMinimized = 1;
const int32_t showModeMaximized = 2;
const int32_t showModeInherit = 3;

// Option bits of TagOptionFlags.
const uint32_t optionKeepFolders = 1;
const uint32_t optionNoInfoPage = 2;
// Clean-up pauses only when the run started a program or document from the work folder, which may
// still hold its files; without this bit every run pauses about seven seconds before the work
// folder is deleted. Stubs that know only the bits above ignore it.
const uint32_t optionPauseOnlyForWorkFolderRun = 4;

// Bits of TagHelperEntries: the helper library's entries that the stub binds and calls.
const int32_t helperEntryStart = 1;
const int32_t helperEntryFile = 2;
const int32_t helperEntryFinish = 4;

inline bool isByteTag(uint8_t tag) { return (tag & 0x80) != 0; }

// Both passes are their own inverse: scrambling runs them in the opposite order.
void descrambleSettings(uint8_t* block, uint32_t length);
void scrambleSettings(uint8_t* block, uint32_t length);

struct SettingsLayout {
  uint32_t partCount;
  const uint8_t* partSizes;  // partCount little-endian 32-bit sizes inside the block
  uint32_t recordsStart;
};

struct SettingsRecord {
  uint8_t tag;
  uint8_t value;        // byte tags
  uint16_t length;      // data tags
  const uint8_t* data;  // data tags: `length` bytes inside the block
};

// Checks the signature and that the part table lies inside the block. Answers 0, or
// IDS_BAD_SETTINGS for a block that is not ours or is damaged.
int32_t readSettingsLayout(const uint8_t* block, uint32_t length, SettingsLayout* layout);

// Reads the record at *position and moves past it. Answers 1 for a record, 0 at the block's end,
// -1 when the record runs past the block.
int32_t nextSettingsRecord(const uint8_t* block, uint32_t length, uint32_t* position,
                           SettingsRecord* record);
