// Spanning sets: folders are compressed whole (LZX folders side by side), then cut into cabinets
// block by block.

#include "cabinet/writer/cabinet_sets.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "cabinet/writer/cabinet_layout.h"
#include "cabinet/writer/folder_blocks.h"
#include "cabinet/writer/whole_folders.h"

namespace cabwriter {

namespace {

struct EncodedFolder : WholeFolder {
  std::vector<std::vector<size_t>> startsIn;  // per block: positions in `files` of the files it begins
  std::vector<size_t> blockless;             // files of a folder without blocks
};

class SpanningSetWriter {
 public:
  SpanningSetWriter(const CabEntryList& entries, const CabWriterOptions& o)
      : entries_(entries),
        o_(o),
        store_(o.spillPath),
        limit_(o.maxCabinetSize ? o.maxCabinetSize : std::numeric_limits<uint64_t>::max()) {}

  CabinetSet run(const std::vector<bool>& breaks) {
    encodeFolders(breaks);
    set_.cabinetOfEntry.resize(entries_.size());
    newCabinet(false);
    for (EncodedFolder& folder : folders_) placeFolder(folder);
    cabs_.back().hasNext = false;
    for (const CabLayout& cab : cabs_) set_.sizes.push_back(serialize(cab, entries_, o_, store_));
    for (size_t k = 0; k < cabs_.size(); ++k)
      for (const FileRow& row : cabs_[k].files)
        if (!row.carried) set_.cabinetOfEntry[row.entry] = k;
    return std::move(set_);
  }

 private:
  void encodeFolders(const std::vector<bool>& breaks) {
    for (WholeFolder& whole : encodeWholeFolders(entries_, breaks, o_, store_))
      folders_.push_back(EncodedFolder{std::move(whole), {}, {}});
    for (EncodedFolder& folder : folders_) {
      const std::deque<Block>& blocks = folder.encoder->blocks();
      folder.startsIn.resize(blocks.size());
      if (blocks.empty()) {
        for (size_t f = 0; f < folder.files.size(); ++f) folder.blockless.push_back(f);
        continue;
      }
      // A file begins in the block holding its first byte; an empty file at the folder's end
      // belongs to the last block.
      size_t b = 0;
      uint64_t blockEnd = blocks[0].uncompressed;
      for (size_t f = 0; f < folder.files.size(); ++f) {
        while (b + 1 < blocks.size() && folder.files[f].offset >= blockEnd) blockEnd += blocks[++b].uncompressed;
        folder.startsIn[b].push_back(f);
      }
    }
  }

  uint16_t index() const { return (uint16_t)(o_.firstIndex + cabs_.size() - 1); }

  void newCabinet(bool prev) {
    if ((size_t)o_.firstIndex + cabs_.size() >= most16 + 1) throw CabWriterError("the set would hold more than 65536 cabinets");
    cabs_.emplace_back();
    CabLayout& cab = cabs_.back();
    cab.index = (uint16_t)(o_.firstIndex + cabs_.size() - 1);
    cab.hasPrev = prev;
    cab.hasNext = true;  // the last cabinet drops its names at the end, which only makes it smaller
    size_ = leadSize(o_, cab.index, prev, true);
  }

  size_t folderEntrySize() const { return cabFolderEntrySize + o_.folderReserve; }
  size_t pieceSize(size_t bytes) const { return cabBlockHeaderSize + o_.blockReserve + bytes; }
  size_t rowsSize(const EncodedFolder& folder, const std::vector<size_t>& which) const {
    size_t size = 0;
    for (size_t f : which) size += entrySize(entries_[folder.files[f].entry]);
    return size;
  }
  bool fits(uint64_t more) const { return size_ + more <= limit_; }

  void addRows(const EncodedFolder& folder, const std::vector<size_t>& which) {
    CabLayout& cab = cabs_.back();
    for (size_t f : which) {
      FileRow row = folder.files[f];
      row.folder = cab.folders.size() - 1;
      cab.files.push_back(row);
      size_ += entrySize(entries_[row.entry]);
    }
  }

  void openFolder(uint64_t startOffset) {
    cabs_.back().folders.push_back({o_.method, {}, startOffset});
    size_ += folderEntrySize();
  }

  void placeFolder(EncodedFolder& folder) {
    const std::deque<Block>& blocks = folder.encoder->blocks();
    uint64_t opening = folderEntrySize() + rowsSize(folder, folder.blockless);
    bool cabinetEmpty = cabs_.back().folders.empty();
    if (!fits(opening + (blocks.empty() ? 0 : pieceSize(blocks[0].size) + rowsSize(folder, folder.startsIn[0]))) &&
        !cabinetEmpty) {
      cabs_.back().hasNext = true;
      newCabinet(true);
    }
    openFolder(0);
    addRows(folder, folder.blockless);
    for (size_t b = 0; b < blocks.size(); ++b) {
      const Block& block = blocks[b];
      size_t starting = rowsSize(folder, folder.startsIn[b]);
      size_t from = 0;
      if (!fits(pieceSize(block.size) + starting)) {
        // The files beginning in a split block are listed with its first part, as continuing
        // files: a reader reaches the block only from there. The second part keeps at least
        // one byte.
        if (o_.splitBlocks && block.size > 1 && fits(pieceSize(1) + starting)) {
          from = (size_t)std::min<uint64_t>(limit_ - size_ - pieceSize(0) - starting, block.size - 1);
          cabs_.back().folders.back().pieces.push_back({&block, 0, (uint16_t)from, true});
          size_ += pieceSize(from);
          addRows(folder, folder.startsIn[b]);
          starting = 0;
        }
        carryOver();
      }
      if (!fits(pieceSize(block.size - from) + starting))
        throw CabWriterError("the cabinet size limit is too small for one data block and its files");
      FolderPart& part = cabs_.back().folders.back();
      part.pieces.push_back({&block, (uint32_t)from, (uint16_t)(block.size - from), false});
      part.end += block.uncompressed;
      size_ += pieceSize(block.size - from);
      if (from == 0) addRows(folder, folder.startsIn[b]);
    }
  }

  // Closes the current cabinet inside its last folder; the next cabinet continues that folder as
  // its folder 0 and repeats the entries of the files that run on.
  void carryOver() {
    CabLayout& done = cabs_.back();
    const FolderPart& last = done.folders.back();
    uint64_t end = last.end;
    std::vector<FileRow> carried;
    for (const FileRow& row : done.files)
      if (row.folder + 1 == done.folders.size() && runsPast(row, end)) carried.push_back(row);
    newCabinet(true);
    openFolder(end);
    for (FileRow row : carried) {
      row.folder = 0;
      row.carried = true;
      cabs_.back().files.push_back(row);
      size_ += entrySize(entries_[row.entry]);
    }
  }

  const CabEntryList& entries_;
  const CabWriterOptions& o_;
  BlockStore store_;
  uint64_t limit_;
  CabinetSet set_;
  std::vector<EncodedFolder> folders_;
  std::vector<CabLayout> cabs_;
  uint64_t size_ = 0;  // of the cabinet being filled
};

}  // namespace

CabinetSet writeSpanningSet(const CabEntryList& entries, const CabWriterOptions& o,
                            const std::vector<bool>& breaks) {
  return SpanningSetWriter(entries, o).run(breaks);
}

}  // namespace cabwriter
