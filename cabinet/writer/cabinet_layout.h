// What one cabinet of a set holds, and its bytes. Internal to cabinet/writer.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "cabinet/writer/cab_writer.h"
#include "cabinet/writer/folder_blocks.h"

namespace cabwriter {

// A stored block or, at a cut, one of the two parts of a split block.
struct Piece {
  const Block* block;
  size_t from;
  size_t size;
  bool splitFirst;  // the part left in the earlier cabinet: stored with uncompressed size 0
};

struct FolderPart {
  uint16_t type;
  std::vector<Piece> pieces;
  uint64_t end;  // folder offset after the last block whose bytes this cabinet yields
};

struct FileRow {
  size_t entry;
  uint32_t size;
  uint32_t offset;  // within the whole folder, across cabinets
  size_t folder;    // position in CabLayout::folders
  bool carried;     // began in an earlier cabinet
};

struct CabLayout {
  uint16_t index = 0;
  bool hasPrev = false;
  bool hasNext = false;
  std::vector<FolderPart> folders;
  std::vector<FileRow> files;
};

// Throws unless `name` fits a stored name field; `what` names it in the message.
void checkName(const std::string& name, const char* what);

// Bytes before the folder table: header, reserve, names.
size_t leadSize(const CabWriterOptions& o, uint16_t index, bool prev, bool next);

inline size_t entrySize(const CabEntry& e) { return cabFileEntrySize + e.storedName.size() + 1; }

// Whether a file has bytes past folder offset `end`; an empty file needs no data and never runs on.
inline bool runsPast(const FileRow& row, uint64_t end) {
  return row.size > 0 && (uint64_t)row.offset + row.size > end;
}

// Writes one data block to o.output: its header (sizes, reserve, checksum), then `size` bytes.
void writeDataBlock(const CabWriterOptions& o, const uint8_t* data, size_t size, uint16_t uncompressed);

// Writes the cabinet to o.output, its blocks' bytes read from `store`, or only fills in its tables
// when the store wrote the blocks; answers its size.
uint64_t serialize(const CabLayout& cab, const std::vector<CabEntry>& entries, const CabWriterOptions& o,
                   BlockStore& store);

}  // namespace cabwriter
