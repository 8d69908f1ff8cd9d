// libFuzzer target: the stub's way from its own file to its settings, on arbitrary bytes taken
// as that file: where the image ends, the block's length and bounds, the block's integrity record
// and every record through parseSettings. The block is taken as it is after descrambling: the
// scrambling maps blocks one to one, so every block is still reached, and the fuzzer sees the
// records. Every payload handed to a loader must lie inside the block, and the part table must
// hold the sizes the block states.
#include <stdint.h>
#include <string.h>

#include <vector>

#include "package/image_end.h"
#include "package/package_check.h"
#include "package/settings_block.h"
#include "platform/byte_order.h"
#include "startup/package_settings.h"

namespace {

struct MemoryFile {
  const uint8_t* data;
  uint32_t size, position;
};

// Like a file: a seek may pass the end, a read there gives nothing.
uint32_t readFile(intptr_t handle, void* buffer, uint32_t count) {
  MemoryFile* f = (MemoryFile*)handle;
  uint32_t n = f->position < f->size ? f->size - f->position : 0;
  if (n > count) n = count;
  if (n) memcpy(buffer, f->data + f->position, n);
  f->position += n;
  return n;
}

int32_t seekFile(intptr_t handle, int32_t distance, int32_t origin) {
  MemoryFile* f = (MemoryFile*)handle;
  int64_t at = (origin == 1 ? (int64_t)f->position : 0) + distance;
  if (at < 0 || at > INT32_MAX) return -1;
  f->position = (uint32_t)at;
  return (int32_t)at;
}

const uint8_t* blockBegin;
const uint8_t* blockEnd;

void checkPayload(const uint8_t* payload, uint32_t length) {
  if (payload < blockBegin || length > (uint32_t)(blockEnd - payload)) __builtin_trap();
}
int32_t loadFile(const uint8_t* payload, uint32_t length) {
  checkPayload(payload, length);
  return 0;
}
int32_t bindEntries(int32_t) { return 0; }
const EmbeddedFileLoaders loaders = {loadFile, loadFile, loadFile, bindEntries};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x100000) return 0;
  MemoryFile file = {data, (uint32_t)size, 0};
  uint32_t imageEnd = findImageEnd((intptr_t)&file, readFile, seekFile);
  if (imageEnd > size || size - imageEnd < 4) return 0;
  uint32_t length = getLittle32(data + imageEnd);
  if (length > size - imageEnd - 4) return 0;
  std::vector<uint8_t> block(data + imageEnd + 4, data + imageEnd + 4 + length);
  blockBegin = block.data();
  blockEnd = block.data() + length;
  // The stub parses only a block whose record matches; the parser must hold for any block.
  checkSettingsIntegrity(block.data(), length, &packageSettings.partsChecksum);
  if (parseSettings(block.data(), length, loaders) == 0) {
    if (settingsHeaderSize + 4 * packageSettings.partCount > length) __builtin_trap();
    for (uint32_t i = 0; i < packageSettings.partCount; ++i)
      if (packageSettings.PartSizeTable[i] != getLittle32(&block[settingsHeaderSize + 4 * i])) __builtin_trap();
  }
  resetPackageSettings(showModeInherit);
  return 0;
}
