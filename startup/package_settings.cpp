/*
 * Turns the descrambled settings block into packageSettings. parseSettings fills the part table
 * first, then walks the records: two tables map tags to fields, one for texts and one for byte
 * values, and each record is then offered to the loaders of embedded files. Texts are copied, so
 * the block can be released afterwards. resetPackageSettings must run before a parse, because the
 * part table's pointer is overwritten without being released.
 */
#include "startup/package_settings.h"

#include <string.h>

#include "package/part_cipher.h"
#include "package/settings_block.h"
#include "platform/byte_order.h"
#include "platform/memory.h"
#include "resources/resource_ids.h"
#include "startup/path_variables.h"
#include "startup/run_state.h"

PackageSettings packageSettings;

namespace {

// Packed: five bytes a row instead of eight, in a stub that counts its bytes.
struct __attribute__((packed)) TextField {
  uint8_t tag;
  char* PackageSettings::*field;
};

// resetPackageSettings walks this table too, so a text field without a row here would never be
// released.
const TextField textFields[] = {
    {TagStartQuestion, &PackageSettings::startQuestion},
    {TagAgreementText, &PackageSettings::agreementText},
    {TagInfoField3, &PackageSettings::infoField3},
    {TagTitle, &PackageSettings::title},
    {TagInfoField5, &PackageSettings::infoField5},
    {TagInfoField6, &PackageSettings::infoField6},
    {TagRunFile, &PackageSettings::runFile},
    {TagRunParameters, &PackageSettings::runParameters},
    {TagDefaultFolder, &PackageSettings::defaultFolder},
    {TagInfoField10, &PackageSettings::infoField10},
    {TagInfoField11, &PackageSettings::infoField11},
    {TagCheckValue, &PackageSettings::checkValueText},
    {TagKeepFolders, &PackageSettings::keepFolders},
    {TagInfoField17, &PackageSettings::infoField17},
};

struct __attribute__((packed)) ByteField {
  uint8_t tag;
  int32_t PackageSettings::*field;
};

const ByteField byteFields[] = {
    {TagShowMode, &PackageSettings::showMode},
    {TagOptionFlags, &PackageSettings::optionFlags},
    {TagVersion, &PackageSettings::version},
    {TagNoClosingFragment, &PackageSettings::noClosingFragment},
    {TagHelperEntries, &PackageSettings::helperEntries},
};

// The default folder's path variables are expanded into a path buffer of its own.
char* makeDefaultFolder(const uint8_t* bytes, uint32_t n) {
  // The buffer has full path size whatever the record's length, because a short marker such as %1
  // can expand into a long folder name.
  char* folder = (char*)memAlloc(pathBufferSize);
  const char* text = reinterpret_cast<const char*>(bytes);
  if (folder) expandPathVariables(text, text + n, folder);
  return folder;
}

int32_t storeText(const SettingsRecord& record) {
  for (const TextField& text : textFields) {
    if (text.tag != record.tag) continue;
    char*& slot = packageSettings.*text.field;
    // A repeated tag replaces the earlier text. When the new allocation fails the slot holds null,
    // so a later reset does not release the old text twice.
    memFree(slot);
    slot = record.tag == TagDefaultFolder ? makeDefaultFolder(record.data, record.length)
                                          : copyText(record.data, record.length);
    if (!slot) return IDS_OUT_OF_MEMORY;
    if (record.tag == TagCheckValue) packageSettings.checkValue = parseCheckValue(slot);
    return 0;
  }
  return 0;  // unknown text tags are stepped over
}

void storeByte(const SettingsRecord& record) {
  for (const ByteField& value : byteFields)
    if (value.tag == record.tag) packageSettings.*value.field = record.value;
}

// Hands an embedded file's record to its loader. The answers of tags 14, 16 and 152 become the
// parse result, the later one replacing the earlier, except that entries the package asked for
// and did not get (IDS_HELPER_ENTRY_MISSING) end the run whatever follows: a library loaded
// after them would never be called.
void loadEmbeddedFile(const SettingsRecord& record, const EmbeddedFileLoaders& loaders, int32_t* result) {
  int32_t answer;
  // The entries are looked up in the library loaded at that moment, so the library's record has to
  // come before the entries' record; otherwise the answer is IDS_HELPER_ENTRY_MISSING, which
  // stays.
  if (record.tag == TagHelperLibrary) answer = loaders.helperLibrary(record.data, record.length);
  else if (record.tag == TagInfoText) answer = loaders.infoText(record.data, record.length);
  else if (record.tag == TagHelperEntries) answer = loaders.helperEntries(record.value);
  else {
    // The answer is dropped because a package can run without its strings file; loadStringsFile
    // shows its own message.
    if (record.tag == TagStringsFile) loaders.stringsFile(record.data, record.length);
    return;
  }
  if (*result != IDS_HELPER_ENTRY_MISSING) *result = answer;
}

}  // namespace

// With n = 0 the result is an empty text, not null, so a field that is present but empty still
// differs from an unset one.
char* copyText(const uint8_t* bytes, uint32_t n) {
  char* text = (char*)memAlloc(n + 1);
  if (!text) return 0;
  memcpy(text, bytes, n);
  text[n] = 0;
  return text;
}

int32_t parseSettings(const uint8_t* block, uint32_t length, const EmbeddedFileLoaders& loaders) {
  SettingsLayout layout;
  if (readSettingsLayout(block, length, &layout) != 0) return IDS_BAD_SETTINGS;

  packageSettings.partCount = layout.partCount;
  // The extra 4 bytes keep the request above zero when there are no parts; three parts take 16
  // bytes.
  packageSettings.PartSizeTable = (uint32_t*)memAlloc(4 * layout.partCount + 4);
  if (!packageSettings.PartSizeTable) return IDS_OUT_OF_MEMORY;
  packageSettings.totalPartSize = 0;
  for (uint32_t i = 0; i < layout.partCount; ++i) {
    packageSettings.PartSizeTable[i] = getLittle32(layout.partSizes + 4 * i);
    packageSettings.totalPartSize += packageSettings.PartSizeTable[i];
  }

  uint32_t position = layout.recordsStart;
  SettingsRecord record;
  int32_t found, result = 0;
  // Records take effect as they are read, so a bad one found later leaves the earlier fields
  // filled until the next reset.
  while ((found = nextSettingsRecord(block, length, &position, &record)) == 1) {
    if (isByteTag(record.tag)) {
      storeByte(record);
    } else if (storeText(record) != 0) {
      return IDS_OUT_OF_MEMORY;
    }
    loadEmbeddedFile(record, loaders, &result);
  }
  return found < 0 ? IDS_BAD_SETTINGS : result;
}

// The pointers are released before the memset wipes them, and showMode is set after it, or it
// would be cleared too.
void resetPackageSettings(int32_t showCommand) {
  memFree(packageSettings.PartSizeTable);
  for (const TextField& text : textFields) memFree(packageSettings.*text.field);
  memset(&packageSettings, 0, sizeof packageSettings);
  packageSettings.showMode = showCommand;
}
