#include "builder/cabinet_directory.h"

#include <string.h>

#include "builder/errors.h"

namespace {

class Cursor {
 public:
  Cursor(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint32_t get(size_t at, int width) const {
    if (at > size_ || width > (int)(size_ - at)) throw CommandError("the cabinet's tables run past its end");
    uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = v << 8 | data_[at + i];
    return v;
  }
  // A NUL-terminated name of at most 256 bytes at `at`; moves `at` past the terminator.
  std::string name(size_t& at) const {
    std::string text;
    while (get(at, 1) != 0) {
      if (text.size() == 256) throw CommandError("a name in the cabinet is longer than 256 bytes");
      text += (char)data_[at++];
    }
    ++at;
    return text;
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

}  // namespace

bool looksLikeCabinet(const uint8_t* data, size_t size) { return size >= 36 && memcmp(data, "MSCF", 4) == 0; }

CabinetDirectory readCabinetDirectory(const uint8_t* data, size_t size) {
  if (!looksLikeCabinet(data, size)) throw CommandError("not a cabinet");
  Cursor c(data, size);
  uint32_t version = c.get(24, 2);
  if (version != 0x0103)
    throw CommandError("cabinet version " + std::to_string(version >> 8) + "." + std::to_string(version & 0xFF) +
                       " is not 1.3");
  CabinetDirectory dir;
  uint32_t filesAt = c.get(16, 4);
  uint16_t folderCount = (uint16_t)c.get(26, 2);
  uint16_t fileCount = (uint16_t)c.get(28, 2);
  dir.flags = (uint16_t)c.get(30, 2);
  dir.setId = (uint16_t)c.get(32, 2);
  dir.cabinetIndex = (uint16_t)c.get(34, 2);
  size_t at = 36;
  uint32_t folderReserve = 0;
  if (dir.flags & 4) {
    folderReserve = c.get(38, 1);
    at = 40 + c.get(36, 2);
  }
  for (int names = ((dir.flags & 1) ? 2 : 0) + ((dir.flags & 2) ? 2 : 0); names > 0; --names) c.name(at);
  for (uint16_t f = 0; f < folderCount; ++f, at += 8 + folderReserve)
    dir.folders.push_back({c.get(at, 4), (uint16_t)c.get(at + 4, 2), (uint16_t)c.get(at + 6, 2)});
  at = filesAt;
  for (uint16_t f = 0; f < fileCount; ++f) {
    CabinetDirectory::File file;
    file.size = c.get(at, 4);
    file.offset = c.get(at + 4, 4);
    file.folderIndex = (uint16_t)c.get(at + 8, 2);
    file.date = (uint16_t)c.get(at + 10, 2);
    file.time = (uint16_t)c.get(at + 12, 2);
    file.attributes = (uint16_t)c.get(at + 14, 2);
    at += 16;
    file.name = c.name(at);
    dir.files.push_back(file);
  }
  return dir;
}

std::string compressionName(uint16_t type) {
  switch (type & 0x0F) {
    case 0: return "none";
    case 1: return "mszip";
    case 2: return "quantum";
    case 3: return "lzx";
  }
  return "type " + std::to_string(type);
}

std::string attributeLetters(uint16_t attributes) {
  std::string letters = "----";
  if (attributes & 0x01) letters[0] = 'R';
  if (attributes & 0x02) letters[1] = 'H';
  if (attributes & 0x04) letters[2] = 'S';
  if (attributes & 0x20) letters[3] = 'A';
  return letters + ((attributes & 0x40) ? 'X' : '-');
}
