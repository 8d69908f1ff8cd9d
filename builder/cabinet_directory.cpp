/*
 * Reads a cabinet's header, folder table and file table through a small window, and turns raw type
 * and attribute words into short text. Reads go through a Cursor, which checks the range against
 * the part's size and loads 64 KiB at most at a time. The header comes first, since its flags
 * decide where the folder table begins and it holds the offset of the file table. A part that is
 * too short or lacks the signature gives an empty result; trouble found after that throws.
 */
#include "builder/cabinet_directory.h"

#include <string.h>

#include <algorithm>

#include "builder/errors.h"
#include "builder/file_io.h"
#include "cabinet/cab_format.h"
#include "platform/byte_order.h"

namespace {

// Reads inside the cabinet's bytes only, through a window of the part that moves to where the
// tables are read.
class Cursor {
 public:
  explicit Cursor(const PartBytes& part) : part_(part) {}
  uint8_t u8(uint64_t at) { return *inside(at, 1); }
  uint16_t u16(uint64_t at) { return getLittle16(inside(at, 2)); }
  uint32_t u32(uint64_t at) { return getLittle32(inside(at, 4)); }
  bool holds(uint64_t at, const uint8_t* bytes, uint32_t size) { return memcmp(inside(at, size), bytes, size) == 0; }
  // A NUL-terminated name of at most cabLongestName bytes at `at`; moves `at` past the terminator.
  std::string name(uint64_t& at) {
    std::string text;
    for (uint8_t c; (c = u8(at)) != 0; ++at) {
      if (text.size() == cabLongestName) throw PackageError("a name in the cabinet is longer than 256 bytes");
      text += (char)c;
    }
    ++at;
    return text;
  }

 private:
  static constexpr uint32_t windowSize = 64 << 10;

  // The pointer is good only until the next call, which may refill the window, so the readers
  // above decode or compare at once. Testing `at` first keeps the subtraction from wrapping.
  // `width` must not exceed windowSize.
  const uint8_t* inside(uint64_t at, uint32_t width) {
    if (at > part_.size || width > part_.size - at) throw PackageError("the cabinet's tables run past its end");
    if (at < start_ || at + width > start_ + window_.size()) {
      start_ = (uint32_t)at;
      // Near the part's end the window is shorter, but the check above ensures that it still holds
      // `width` bytes.
      window_.resize(std::min(windowSize, part_.size - start_));
      readPartBytes(part_, start_, window_.data(), (uint32_t)window_.size());
    }
    return window_.data() + (at - start_);
  }

  // A reference, so the part must outlive the cursor.
  const PartBytes& part_;
  Bytes window_;
  uint32_t start_ = 0;
};

}  // namespace

std::optional<CabinetDirectory> readCabinetDirectory(const PartBytes& part) {
  if (part.size < cabHeaderSize) return std::nullopt;
  Cursor c(part);
  if (!c.holds(cabHeaderSignatureAt, cabSignature, sizeof cabSignature)) return std::nullopt;
  uint32_t version = c.u16(cabHeaderVersionAt);
  if (version != cabVersion)
    throw PackageError("cabinet version " + std::to_string(version >> 8) + "." + std::to_string(version & 0xFF) +
                       " is not 1.3");
  CabinetDirectory dir;
  uint32_t filesAt = c.u32(cabHeaderFirstFileAt);
  uint16_t folderCount = c.u16(cabHeaderFolderCountAt);
  uint16_t fileCount = c.u16(cabHeaderFileCountAt);
  dir.flags = c.u16(cabHeaderFlagsAt);
  dir.setId = c.u16(cabHeaderSetIdAt);
  dir.cabinetIndex = c.u16(cabHeaderIndexAt);
  uint64_t at = cabHeaderSize;
  uint32_t folderReserve = 0;
  // The reserve fields follow the fixed header only under this flag. The header's own reserve is
  // skipped once, the folder reserve after every folder entry.
  if (dir.flags & cabFlagReserve) {
    folderReserve = c.u8(cabHeaderSize + cabReserveFolderAt);
    at = cabHeaderSize + cabReserveFieldsSize + c.u16(cabHeaderSize + cabReserveHeaderAt);
  }
  // Each neighbouring cabinet is given by two strings, its file name and its disk name, which must
  // be passed to reach the folder table.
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
    // The name follows the fixed fields and has no stored length, so reading it is what finds the
    // next entry.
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
    // The window size is in bits 8 to 12: 0x15 there gives "lzx:21".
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
