#include "builder/cabinet_directory.h"

#include <string.h>

#include "builder/errors.h"
#include "cabinet/cab_format.h"
#include "platform/byte_order.h"

namespace {

// Reads inside the cabinet's bytes only.
class Cursor {
 public:
  Cursor(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t u8(size_t at) const { return *inside(at, 1); }
  uint16_t u16(size_t at) const { return getLittle16(inside(at, 2)); }
  uint32_t u32(size_t at) const { return getLittle32(inside(at, 4)); }
  // A NUL-terminated name of at most cabLongestName bytes at `at`; moves `at` past the terminator.
  std::string name(size_t& at) const {
    std::string text;
    while (u8(at) != 0) {
      if (text.size() == cabLongestName) throw CommandError("a name in the cabinet is longer than 256 bytes");
      text += (char)data_[at++];
    }
    ++at;
    return text;
  }

 private:
  const uint8_t* inside(size_t at, size_t width) const {
    if (at > size_ || width > size_ - at) throw CommandError("the cabinet's tables run past its end");
    return data_ + at;
  }

  const uint8_t* data_;
  size_t size_;
};

}  // namespace

bool looksLikeCabinet(const uint8_t* data, size_t size) {
  return size >= cabHeaderSize && memcmp(data + cabHeaderSignatureAt, cabSignature, sizeof cabSignature) == 0;
}

CabinetDirectory readCabinetDirectory(const uint8_t* data, size_t size) {
  if (!looksLikeCabinet(data, size)) throw CommandError("not a cabinet");
  Cursor c(data, size);
  uint32_t version = c.u16(cabHeaderVersionAt);
  if (version != cabVersion)
    throw CommandError("cabinet version " + std::to_string(version >> 8) + "." + std::to_string(version & 0xFF) +
                       " is not 1.3");
  CabinetDirectory dir;
  uint32_t filesAt = c.u32(cabHeaderFirstFileAt);
  uint16_t folderCount = c.u16(cabHeaderFolderCountAt);
  uint16_t fileCount = c.u16(cabHeaderFileCountAt);
  dir.flags = c.u16(cabHeaderFlagsAt);
  dir.setId = c.u16(cabHeaderSetIdAt);
  dir.cabinetIndex = c.u16(cabHeaderIndexAt);
  size_t at = cabHeaderSize;
  uint32_t folderReserve = 0;
  if (dir.flags & cabFlagReserve) {
    folderReserve = c.u8(cabHeaderSize + cabReserveFolderAt);
    at = cabHeaderSize + cabReserveFieldsSize + c.u16(cabHeaderSize + cabReserveHeaderAt);
  }
  int names = ((dir.flags & cabFlagPrevious) ? 2 : 0) + ((dir.flags & cabFlagNext) ? 2 : 0);
  for (; names > 0; --names) c.name(at);
  for (uint16_t f = 0; f < folderCount; ++f, at += cabFolderEntrySize + folderReserve)
    dir.folders.push_back(
        {c.u32(at + cabFolderFirstBlockAt), c.u16(at + cabFolderBlockCountAt), c.u16(at + cabFolderTypeAt)});
  at = filesAt;
  for (uint16_t f = 0; f < fileCount; ++f) {
    CabinetDirectory::File file;
    file.size = c.u32(at + cabFileSizeAt);
    file.offset = c.u32(at + cabFileOffsetAt);
    file.folderIndex = c.u16(at + cabFileFolderAt);
    file.date = c.u16(at + cabFileDateAt);
    file.time = c.u16(at + cabFileTimeAt);
    file.attributes = c.u16(at + cabFileAttributesAt);
    at += cabFileEntrySize;
    file.name = c.name(at);
    dir.files.push_back(file);
  }
  return dir;
}

std::string compressionName(uint16_t type) {
  switch (type & cabMethodMask) {
    case cabMethodStored: return "none";
    case cabMethodMszip: return "mszip";
    case cabMethodQuantum: return "quantum";
    case cabMethodLzx: return "lzx:" + std::to_string((type >> 8) & 0x1F);  // as --compress spells it
  }
  return "type " + std::to_string(type);
}

std::string attributeLetters(uint16_t attributes) {
  std::string letters = "----";
  if (attributes & cabAttributeReadOnly) letters[0] = 'R';
  if (attributes & cabAttributeHidden) letters[1] = 'H';
  if (attributes & cabAttributeSystem) letters[2] = 'S';
  if (attributes & cabAttributeArchive) letters[3] = 'A';
  return letters + ((attributes & cabAttributeRunAfter) ? 'X' : '-');
}
