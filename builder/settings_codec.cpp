/*
 * Converts between a SettingsDescription and the scrambled bytes of a settings block. Encoding
 * first lays out the plain block: signature, part count, part sizes, then the records in their
 * given order. An integrity record can be appended to that, and scrambling is the last step.
 * Decoding runs the other way: it descrambles, checks the layout, then walks the records until
 * none is left.
 */
#include "builder/settings_codec.h"

#include "builder/errors.h"
#include "package/package_check.h"
#include "package/settings_block.h"
#include "platform/byte_order.h"

namespace {

Bytes plainSettings(const SettingsDescription& settings) {
  // The count is stored in a single byte, so 256 would wrap to 0.
  if (settings.partSizes.size() > 255) throw CommandError("a package holds at most 255 parts");
  Bytes block(settingsSignature, settingsSignature + 3);
  block.push_back((uint8_t)settings.partSizes.size());
  for (uint32_t size : settings.partSizes) {
    // Grow first and take the address afterwards, since resize may move the buffer.
    block.resize(block.size() + 4);
    putLittle32(&block[block.size() - 4], size);
  }
  for (const SettingsEntry& entry : settings.entries) {
    block.push_back(entry.tag);
    // A byte tag takes two bytes in all and has no length field. A data tag takes three plus its
    // data, so a five-byte title takes eight.
    if (isByteTag(entry.tag)) {
      block.push_back(entry.value);
      continue;
    }
    if (entry.data.size() > 0xFFFF)
      throw CommandError("the " + settingsTagName(entry.tag) + " is longer than 65535 bytes");
    block.resize(block.size() + 2);
    putLittle16(&block[block.size() - 2], (uint16_t)entry.data.size());
    block.insert(block.end(), entry.data.begin(), entry.data.end());
  }
  return block;
}

Bytes scrambled(Bytes block) {
  scrambleSettings(block.data(), (uint32_t)block.size());
  return block;
}

}  // namespace

Bytes encodeSettings(const SettingsDescription& settings) { return scrambled(plainSettings(settings)); }

Bytes encodeCheckedSettings(const SettingsDescription& settings, uint32_t partsCrc) {
  Bytes block = plainSettings(settings);
  uint8_t record[integrityRecordSize];
  // Computed over the plain block before the record is added, so the record does not cover itself;
  // scrambling has to wait until it is in place.
  writeIntegrityRecord(block.data(), (uint32_t)block.size(), partsCrc, record);
  block.insert(block.end(), record, record + integrityRecordSize);
  return scrambled(block);
}

// Takes the block by value, because descrambling overwrites it and the caller's bytes should stay
// as they are.
SettingsDescription decodeSettings(Bytes block) {
  uint32_t length = (uint32_t)block.size();
  descrambleSettings(block.data(), length);
  SettingsLayout layout;
  if (readSettingsLayout(block.data(), length, &layout) != 0)
    throw PackageError("the settings block has no valid signature and part table");
  SettingsDescription settings;
  for (uint32_t i = 0; i < layout.partCount; ++i)
    settings.partSizes.push_back(getLittle32(layout.partSizes + 4 * i));
  uint32_t position = layout.recordsStart;
  SettingsRecord record;
  int32_t found;
  // The result 1 means a record was read and a negative one a damaged record, which is told apart
  // after the loop.
  while ((found = nextSettingsRecord(block.data(), length, &position, &record)) == 1) {
    SettingsEntry entry{record.tag, record.value, {}};
    // Copied into the entry, which outlives the local block; a record without data leaves the
    // entry's data empty.
    if (record.data) entry.data.assign(record.data, record.data + record.length);
    settings.entries.push_back(entry);
  }
  if (found < 0) throw PackageError("a record of the settings block runs past its end");
  return settings;
}

std::string settingsTagName(uint8_t tag) {
  switch (tag) {
    case TagStartQuestion: return "start question";
    case TagAgreementText: return "agreement text";
    case TagTitle: return "title";
    case TagRunFile: return "run file";
    case TagRunParameters: return "run parameters";
    case TagDefaultFolder: return "default folder";
    case TagCheckValue: return "check value";
    case TagKeepFolders: return "keep folders";
    case TagHelperLibrary: return "helper library";
    case TagStringsFile: return "strings file";
    case TagInfoText: return "information text";
    case TagShowMode: return "show mode";
    case TagOptionFlags: return "option flags";
    case TagVersion: return "version";
    case TagNoClosingFragment: return "no closing fragment";
    case TagHelperEntries: return "helper entries";
    case TagCodePage: return "code page";
    case TagIntegrity: return "integrity check";
    case TagInfoField3: case TagInfoField5: case TagInfoField6: case TagInfoField10:
    case TagInfoField11: case TagInfoField17:
      return "information field " + std::to_string(tag);
  }
  // Tags without a case get their number, so a listing can still show them.
  return "unknown tag " + std::to_string(tag);
}
