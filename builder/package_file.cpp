#include "builder/package_file.h"

#include <string.h>

#include <algorithm>

#include "builder/errors.h"
#include "package/image_end.h"
#include "package/package_check.h"
#include "package/part_cipher.h"
#include "package/settings_block.h"
#include "platform/byte_order.h"

namespace {

struct MemoryFile {
  const Bytes* bytes;
  uint32_t position;
};

uint32_t readMemory(intptr_t handle, void* buffer, uint32_t count) {
  MemoryFile* file = (MemoryFile*)handle;
  uint32_t size = (uint32_t)file->bytes->size();
  uint32_t n = file->position < size ? std::min(count, size - file->position) : 0;
  if (n) memcpy(buffer, file->bytes->data() + file->position, n);
  file->position += n;
  return n;
}

int32_t seekMemory(intptr_t handle, int32_t distance, int32_t origin) {
  MemoryFile* file = (MemoryFile*)handle;
  file->position = (origin == 0 ? 0 : file->position) + (uint32_t)distance;
  return (int32_t)file->position;
}

// The integrity record of a scrambled block; throws CommandError when the block has changed since
// it was sealed.
PartsChecksum checkedSettings(Bytes block) {
  descrambleSettings(block.data(), (uint32_t)block.size());
  PartsChecksum checksum;
  if (checkSettingsIntegrity(block.data(), (uint32_t)block.size(), &checksum) != 0)
    throw CommandError("the package is damaged: its settings block differs from the one it was built with");
  return checksum;
}

}  // namespace

uint32_t imageEndOf(const Bytes& file) {
  MemoryFile memory{&file, 0};
  return findImageEnd((intptr_t)&memory, readMemory, seekMemory);
}

Bytes assemblePackage(const Bytes& stub, SettingsDescription settings, const std::vector<Bytes>& parts) {
  uint32_t imageEnd = imageEndOf(stub);
  if (imageEnd == 0 || imageEnd != stub.size())
    throw CommandError("the stub is not a bare PE image (its image ends at " +
                       std::to_string(imageEnd) + ", the file at " + std::to_string(stub.size()) + ")");
  settings.partSizes.clear();
  uint32_t crc = crcRegisterStart;
  for (const Bytes& part : parts) {
    settings.partSizes.push_back((uint32_t)part.size());
    crc = crc32(part.data(), (uint32_t)part.size(), crc);
  }
  Bytes block = encodeCheckedSettings(settings, ~crc);
  Bytes out = stub;
  out.resize(out.size() + 4);
  putLittle32(&out[out.size() - 4], (uint32_t)block.size());
  out.insert(out.end(), block.begin(), block.end());
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  if (out.size() > 0xFFFFFFFFu) throw CommandError("the package would be larger than 4 GiB");
  return out;
}

PackageView readPackageView(const Bytes& file) {
  PackageView view;
  view.imageEnd = imageEndOf(file);
  if (view.imageEnd == 0) throw CommandError("not a PE program file");
  if (view.imageEnd == file.size()) throw CommandError("the program carries no package");
  if (view.imageEnd > file.size() || file.size() - view.imageEnd < 4)
    throw CommandError("the file ends inside the settings length");
  const uint8_t* p = file.data() + view.imageEnd;
  view.blockLength = getLittle32(p);
  uint64_t blockStart = view.imageEnd + 4ull;
  if (blockStart + view.blockLength > file.size())
    throw CommandError("the settings block runs past the end of the file");
  Bytes block(file.begin() + blockStart, file.begin() + blockStart + view.blockLength);
  PartsChecksum checksum = checkedSettings(block);
  view.settings = decodeSettings(block);
  uint64_t offset = blockStart + view.blockLength;
  uint32_t crc = crcRegisterStart;
  for (uint32_t size : view.settings.partSizes) {
    if (offset + size > file.size()) throw CommandError("a part runs past the end of the file");
    view.parts.push_back({(uint32_t)offset, size});
    crc = crc32(file.data() + offset, size, crc);
    offset += size;
  }
  if (checkPartsIntegrity(checksum, ~crc) != 0)
    throw CommandError("the package is damaged: its parts differ from the ones it was built with");
  return view;
}
