/*
 * Finds where the executable image ends in the program file and reads what follows: a four-byte
 * length, the settings block, then the parts. The block is descrambled and checked, then parsed
 * into packageSettings, whose part sizes are finally compared with the file. Failures come back as
 * message ids.
 */
#include <windows.h>

#include "package/image_end.h"
#include "package/package_check.h"
#include "package/settings_block.h"
#include "platform/byte_order.h"
#include "platform/file_callbacks.h"
#include "platform/memory.h"
#include "resources/resource_ids.h"
#include "startup/embedded_files.h"
#include "startup/package_settings.h"
#include "startup/startup.h"

namespace {

// The block and every part must lie inside the file: the block is outside input.
bool packageFitsFile(uint32_t imageEnd, uint32_t blockLength, uint32_t fileSize) {
  // The caller has made sure that at least 4 bytes follow the image. Sizes are taken off the
  // remainder, not summed, so large ones cannot wrap: with 100 left, parts of 60 and 50 fail, as
  // 50 exceeds the remaining 40.
  uint32_t left = fileSize - imageEnd - 4;
  if (blockLength > left) return false;
  left -= blockLength;
  for (uint32_t i = 0; i < packageSettings.partCount; ++i) {
    if (packageSettings.PartSizeTable[i] > left) return false;
    left -= packageSettings.PartSizeTable[i];
  }
  return true;
}

int32_t readSettingsBlock(intptr_t file, uint32_t fileSize) {
  uint32_t imageEnd = findImageEnd(file, fileRead, fileSeek);
  if (imageEnd == fileSize) return IDS_NO_PACKAGE;
  uint8_t lengthBytes[4];
  if (imageEnd > fileSize || fileSize - imageEnd < 4 || fileSeek(file, imageEnd, 0) == -1 ||
      fileRead(file, lengthBytes, 4) != 4)
    return IDS_BAD_SETTINGS;
  uint32_t length = getLittle32(lengthBytes);
  if (length > fileSize - imageEnd - 4) return IDS_BAD_SETTINGS;
  uint8_t* block = (uint8_t*)memAlloc(length + 1);  // never 0 bytes; length is below the file size
  if (!block) return IDS_OUT_OF_MEMORY;
  int32_t result = IDS_BAD_SETTINGS;
  if (fileRead(file, block, length) == length) {
    descrambleSettings(block, length);
    // Parsing waits for this check because it already unpacks and loads the embedded files.
    result = checkSettingsIntegrity(block, length, &packageSettings.partsChecksum);
    if (result == 0) result = parseSettings(block, length, embeddedFileLoaders);
    if (result == 0 && !packageFitsFile(imageEnd, length, fileSize)) result = IDS_BAD_SETTINGS;
    packageSettings.firstPartOffset = imageEnd + 4 + length;
  }
  memFree(block);
  return result;
}

}  // namespace

int32_t readPackage(char* path) {
  intptr_t file = fileOpen(path, openReadOnly, 0);
  if (file == -1) return IDS_PROGRAM_FILE_UNREADABLE;
  int32_t result = readSettingsBlock(file, GetFileSize((HANDLE)file, 0));
  fileClose(file);
  return result;
}
