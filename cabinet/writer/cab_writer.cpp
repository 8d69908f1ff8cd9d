#include "cabinet/writer/cab_writer.h"

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <limits>
#include <memory>

namespace {

const size_t headerSize = 36;
const size_t fileEntryFixed = 16;
const size_t folderEntryFixed = 8;
const size_t blockHeaderFixed = 8;
const size_t longestName = 256;
const size_t mszipWindow = 32768;
const size_t mostBlockBytes = 32768;
const size_t most16 = 0xFFFF;

void put16(CabBytes& out, size_t at, uint32_t v) {
  out[at] = (uint8_t)v;
  out[at + 1] = (uint8_t)(v >> 8);
}

void put32(CabBytes& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = (uint8_t)(v >> (8 * i));
}

// One data block of a folder, as it is stored: compressed bytes and the bytes they yield.
struct Block {
  CabBytes data;
  uint16_t uncompressed;
};

// Cuts one folder's stream into blocks and compresses them. MSZIP blocks are separate raw deflate
// streams, each primed with the folder's last 32 KiB, so a reader that carries its window from
// block to block decodes them.
class FolderEncoder {
 public:
  explicit FolderEncoder(const CabWriterOptions& options) : options_(options) {
    if (options.method == CabMethodMszip) {
      memset(&stream_, 0, sizeof stream_);
      if (deflateInit2(&stream_, options.level, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw CabWriterError("cannot set up the deflate stream");
      deflating_ = true;
    }
  }
  ~FolderEncoder() {
    if (deflating_) deflateEnd(&stream_);
  }
  FolderEncoder(const FolderEncoder&) = delete;
  FolderEncoder& operator=(const FolderEncoder&) = delete;

  // What `rollback` needs to forget everything added after `mark`.
  struct Mark {
    size_t blocks;
    uint64_t total;
    uint64_t storedBytes;
    CabBytes pending;
    CabBytes history;
  };
  Mark mark() const { return {blocks_.size(), total_, storedBytes_, pending_, history_}; }
  void rollback(const Mark& m) {
    blocks_.resize(m.blocks);
    total_ = m.total;
    storedBytes_ = m.storedBytes;
    pending_ = m.pending;
    history_ = m.history;
  }

  void add(const uint8_t* data, size_t size) {
    total_ += size;
    while (size > 0) {
      size_t n = std::min(size, options_.blockSize - pending_.size());
      pending_.insert(pending_.end(), data, data + n);
      data += n;
      size -= n;
      if (pending_.size() == options_.blockSize) emitPending();
    }
  }
  void finish() {
    if (!pending_.empty()) emitPending();
  }

  uint64_t total() const { return total_; }
  const std::vector<Block>& blocks() const { return blocks_; }
  // Bytes the emitted blocks take in a cabinet, headers included.
  uint64_t storedBytes() const { return storedBytes_; }
  // The same for the block not yet emitted: an upper bound, or (exact) by compressing it.
  size_t pendingBytes(bool exact) {
    if (pending_.empty()) return 0;
    size_t header = blockHeaderFixed + options_.blockReserve;
    if (options_.method == CabMethodNone) return header + pending_.size();
    if (!exact) return header + 2 + pending_.size() + pending_.size() / 8 + 64;
    return header + encode(pending_.data(), pending_.size()).size();
  }

 private:
  CabBytes encode(const uint8_t* data, size_t size) {
    if (options_.method == CabMethodNone) return CabBytes(data, data + size);
    if (deflateReset(&stream_) != Z_OK ||
        (!history_.empty() && deflateSetDictionary(&stream_, history_.data(), (uInt)history_.size()) != Z_OK))
      throw CabWriterError("cannot prime the deflate stream");
    CabBytes out(2 + deflateBound(&stream_, (uLong)size));
    out[0] = 'C';
    out[1] = 'K';
    stream_.next_in = const_cast<Bytef*>(data);
    stream_.avail_in = (uInt)size;
    stream_.next_out = out.data() + 2;
    stream_.avail_out = (uInt)(out.size() - 2);
    if (deflate(&stream_, Z_FINISH) != Z_STREAM_END) throw CabWriterError("deflate failed");
    out.resize(out.size() - stream_.avail_out);
    if (out.size() > most16) throw CabWriterError("a compressed block exceeds 65535 bytes");
    return out;
  }

  void emitPending() {
    if (blocks_.size() == most16) throw CabWriterError("a folder would hold more than 65535 data blocks");
    blocks_.push_back({encode(pending_.data(), pending_.size()), (uint16_t)pending_.size()});
    storedBytes_ += blockHeaderFixed + options_.blockReserve + blocks_.back().data.size();
    history_.insert(history_.end(), pending_.begin(), pending_.end());
    if (history_.size() > mszipWindow) history_.erase(history_.begin(), history_.end() - mszipWindow);
    pending_.clear();
  }

  const CabWriterOptions& options_;
  z_stream stream_;
  bool deflating_ = false;
  std::vector<Block> blocks_;
  uint64_t total_ = 0;
  uint64_t storedBytes_ = 0;
  CabBytes pending_;
  CabBytes history_;
};

// Feeds an entry's content to `sink` in pieces; answers false as soon as `sink` does.
template <typename Sink>
bool feedContent(const CabEntry& entry, Sink sink) {
  if (entry.sourcePath.empty()) return entry.data.empty() || sink(entry.data.data(), entry.data.size());
  FILE* file = fopen(entry.sourcePath.c_str(), "rb");
  if (!file) throw CabWriterError("cannot open " + entry.sourcePath);
  std::vector<uint8_t> buffer(1 << 16);
  bool going = true;
  size_t n;
  while (going && (n = fread(buffer.data(), 1, buffer.size(), file)) > 0) going = sink(buffer.data(), n);
  bool failed = ferror(file) != 0;
  fclose(file);
  if (failed) throw CabWriterError("cannot read " + entry.sourcePath);
  return going;
}

// ---- What one cabinet holds, and its bytes ----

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

std::string cabinetNameOf(const CabWriterOptions& o, uint16_t index) {
  return o.cabinetName ? o.cabinetName(index) : "part" + std::to_string(index + 1) + ".cab";
}
std::string diskNameOf(const CabWriterOptions& o, uint16_t index) {
  return o.diskName ? o.diskName(index) : std::string();
}

bool hasReserveFields(const CabWriterOptions& o) {
  return o.reserveFields || o.headerReserve || o.folderReserve || o.blockReserve;
}

void checkName(const std::string& name, const char* what) {
  if (name.size() > longestName) throw CabWriterError(std::string(what) + " is longer than 256 bytes: " + name);
  if (name.find('\0') != std::string::npos) throw CabWriterError(std::string(what) + " contains a zero byte");
}

// Bytes before the folder table: header, reserve, names.
size_t leadSize(const CabWriterOptions& o, uint16_t index, bool prev, bool next) {
  size_t size = headerSize + (hasReserveFields(o) ? 4 + o.headerReserve : 0);
  if (prev) size += cabinetNameOf(o, index - 1).size() + diskNameOf(o, index - 1).size() + 2;
  if (next) size += cabinetNameOf(o, index + 1).size() + diskNameOf(o, index + 1).size() + 2;
  return size;
}

size_t entrySize(const CabEntry& e) { return fileEntryFixed + e.storedName.size() + 1; }

// Whether a file has bytes past folder offset `end`; an empty file needs no data and never runs on.
bool runsPast(const FileRow& row, uint64_t end) { return row.size > 0 && (uint64_t)row.offset + row.size > end; }

uint16_t storedFolderIndex(const CabLayout& cab, const FileRow& row) {
  bool continues = cab.hasNext && row.folder + 1 == cab.folders.size() && runsPast(row, cab.folders[row.folder].end);
  if (row.carried) return continues ? 0xFFFF : 0xFFFD;
  return continues ? 0xFFFE : (uint16_t)row.folder;
}

CabBytes serialize(const CabLayout& cab, const std::vector<CabEntry>& entries, const CabWriterOptions& o) {
  if (cab.files.size() > most16) throw CabWriterError("a cabinet would hold more than 65535 files");
  if (cab.folders.size() > most16) throw CabWriterError("a cabinet would hold more than 65535 folders");
  CabBytes out(headerSize);
  bool reserve = hasReserveFields(o);
  if (reserve) {
    out.push_back((uint8_t)o.headerReserve);
    out.push_back((uint8_t)(o.headerReserve >> 8));
    out.push_back(o.folderReserve);
    out.push_back(o.blockReserve);
    out.insert(out.end(), o.headerReserve, o.reserveFill);
  }
  auto putName = [&](const std::string& name) {
    checkName(name, "a cabinet or disk name");
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
  };
  if (cab.hasPrev) {
    putName(cabinetNameOf(o, cab.index - 1));
    putName(diskNameOf(o, cab.index - 1));
  }
  if (cab.hasNext) {
    putName(cabinetNameOf(o, cab.index + 1));
    putName(diskNameOf(o, cab.index + 1));
  }

  size_t folderTable = out.size();
  size_t folderEntry = folderEntryFixed + o.folderReserve;
  out.resize(folderTable + cab.folders.size() * folderEntry, o.reserveFill);
  size_t fileTable = out.size();
  for (const FileRow& row : cab.files) {
    const CabEntry& e = entries[row.entry];
    size_t at = out.size();
    out.resize(at + fileEntryFixed);
    put32(out, at, row.size);
    put32(out, at + 4, row.offset);
    put16(out, at + 8, storedFolderIndex(cab, row));
    put16(out, at + 10, e.date);
    put16(out, at + 12, e.time);
    put16(out, at + 14, e.attributes);
    out.insert(out.end(), e.storedName.begin(), e.storedName.end());
    out.push_back(0);
  }

  for (size_t f = 0; f < cab.folders.size(); ++f) {
    const FolderPart& part = cab.folders[f];
    if (part.pieces.size() > most16) throw CabWriterError("a folder would hold more than 65535 data blocks");
    size_t at = folderTable + f * folderEntry;
    put32(out, at, (uint32_t)out.size());
    put16(out, at + 4, (uint32_t)part.pieces.size());
    put16(out, at + 6, part.type);
    for (const Piece& piece : part.pieces) {
      size_t head = out.size();
      out.resize(head + blockHeaderFixed, 0);
      put16(out, head + 4, (uint32_t)piece.size);
      put16(out, head + 6, piece.splitFirst ? 0 : piece.block->uncompressed);
      out.insert(out.end(), o.blockReserve, o.reserveFill);
      const uint8_t* data = piece.block->data.data() + piece.from;
      out.insert(out.end(), data, data + piece.size);
      if (o.checksums) put32(out, head, cabChecksum(out.data() + head + 4, 4, cabChecksum(data, piece.size, 0)));
    }
  }
  if (out.size() > 0xFFFFFFFFu) throw CabWriterError("a cabinet would be larger than 4 GiB");

  memcpy(out.data(), "MSCF", 4);
  put32(out, 8, (uint32_t)out.size());
  put32(out, 16, (uint32_t)fileTable);
  out[24] = 3;
  out[25] = 1;
  put16(out, 26, (uint32_t)cab.folders.size());
  put16(out, 28, (uint32_t)cab.files.size());
  put16(out, 30, (cab.hasPrev ? 1 : 0) | (cab.hasNext ? 2 : 0) | (reserve ? 4 : 0));
  put16(out, 32, o.setId);
  put16(out, 34, cab.index);
  return out;
}

void checkOptions(const CabWriterOptions& o) {
  if (o.method != CabMethodNone && o.method != CabMethodMszip) throw CabWriterError("unknown compression method");
  if (o.level < 0 || o.level > 9) throw CabWriterError("the compression level must lie between 0 and 9");
  if (o.blockSize < 1 || o.blockSize > mostBlockBytes) throw CabWriterError("the block size must lie between 1 and 32768");
  if (o.splitBlocks && !o.spanning) throw CabWriterError("split blocks need a spanning set");
}

std::vector<bool> breakMarks(size_t count, const std::vector<size_t>& folderBreaks) {
  std::vector<bool> marks(count, false);
  for (size_t at : folderBreaks)
    if (at > 0 && at < count) marks[at] = true;
  return marks;
}

// ---- Complete cabinets: files fill a cabinet until the next would push it past the bound ----

class CompleteSetWriter {
 public:
  CompleteSetWriter(const std::vector<CabEntry>& entries, const CabWriterOptions& o) : entries_(entries), o_(o) {}

  CabinetSet run(const std::vector<bool>& breaks) {
    set_.cabinetOfEntry.resize(entries_.size());
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (breaks[i] && !filesInFolder_.empty() && filesInFolder_.back() > 0) startFolder();
      if (files_.size() == most16) {
        if (!o_.maxCabinetSize) throw CabWriterError("a cabinet would hold more than 65535 files");
        closeCabinet();
      }
      if (folders_.empty()) startFolder();
      FolderEncoder::Mark mark = folders_.back()->mark();
      if (!addFile(i, !files_.empty())) {
        folders_.back()->rollback(mark);
        closeCabinet();
        startFolder();
        addFile(i, false);
      }
    }
    if (!files_.empty() || set_.cabinets.empty()) closeCabinet();
    return std::move(set_);
  }

 private:
  void startFolder() {
    if (!folders_.empty()) folders_.back()->finish();
    folders_.push_back(std::make_unique<FolderEncoder>(o_));
    filesInFolder_.push_back(0);
  }

  // Size of the cabinet if it ended now; the open block's share is exact only when asked.
  uint64_t sizeNow(bool exact) {
    uint64_t size = leadSize(o_, index(), false, false) + entryBytes_;
    for (auto& folder : folders_) size += folderEntryFixed + o_.folderReserve + folder->storedBytes();
    return size + folders_.back()->pendingBytes(exact);
  }

  // Adds entry i to the open folder. With `mayRefuse`, answers false (leaving the rollback to the
  // caller) as soon as the cabinet would exceed its bound.
  bool addFile(size_t i, bool mayRefuse) {
    const CabEntry& e = entries_[i];
    checkName(e.storedName, "a stored name");
    if (e.storedName.empty()) throw CabWriterError("an entry has no stored name");
    FolderEncoder& folder = *folders_.back();
    uint64_t start = folder.total();
    entryBytes_ += entrySize(e);
    uint64_t limit = o_.maxCabinetSize;
    bool refuse = mayRefuse && limit;
    auto over = [&]() { return sizeNow(false) > limit && sizeNow(true) > limit; };
    bool kept = feedContent(e, [&](const uint8_t* data, size_t size) {
      folder.add(data, size);
      return !(refuse && sizeNow(false) - folder.pendingBytes(false) > limit);
    });
    if (kept && refuse && over()) kept = false;
    if (!kept) {
      entryBytes_ -= entrySize(e);
      return false;
    }
    uint64_t size = folder.total() - start;
    if (folder.total() > 0xFFFFFFFFu) throw CabWriterError("a folder would hold more than 4 GiB");
    files_.push_back({i, (uint32_t)size, (uint32_t)start, folders_.size() - 1, false});
    ++filesInFolder_.back();
    set_.cabinetOfEntry[i] = set_.cabinets.size();
    return true;
  }

  uint16_t index() const { return (uint16_t)(o_.firstIndex + set_.cabinets.size()); }

  void closeCabinet() {
    if (!filesInFolder_.empty() && filesInFolder_.back() == 0) {
      folders_.pop_back();
      filesInFolder_.pop_back();
    }
    CabLayout cab;
    cab.index = index();
    if ((size_t)o_.firstIndex + set_.cabinets.size() > most16) throw CabWriterError("the set would hold more than 65536 cabinets");
    for (auto& folder : folders_) {
      folder->finish();
      FolderPart part{o_.method, {}, folder->total()};
      for (const Block& b : folder->blocks()) part.pieces.push_back({&b, 0, b.data.size(), false});
      cab.folders.push_back(part);
    }
    cab.files = files_;
    CabBytes bytes = serialize(cab, entries_, o_);
    if (o_.maxCabinetSize && bytes.size() > o_.maxCabinetSize) set_.oversized.push_back(set_.cabinets.size());
    set_.cabinets.push_back(std::move(bytes));
    folders_.clear();
    filesInFolder_.clear();
    files_.clear();
    entryBytes_ = 0;
  }

  const std::vector<CabEntry>& entries_;
  const CabWriterOptions& o_;
  CabinetSet set_;
  std::vector<std::unique_ptr<FolderEncoder>> folders_;
  std::vector<size_t> filesInFolder_;
  std::vector<FileRow> files_;
  uint64_t entryBytes_ = 0;
};

// ---- Spanning sets: folders are compressed whole, then cut into cabinets block by block ----

struct EncodedFolder {
  std::unique_ptr<FolderEncoder> encoder;
  std::vector<FileRow> files;                // offsets within the folder; `folder` unused
  std::vector<std::vector<size_t>> startsIn;  // per block: positions in `files` of the files it begins
  std::vector<size_t> blockless;             // files of a folder without blocks
};

class SpanningSetWriter {
 public:
  SpanningSetWriter(const std::vector<CabEntry>& entries, const CabWriterOptions& o)
      : entries_(entries), o_(o), limit_(o.maxCabinetSize ? o.maxCabinetSize : std::numeric_limits<uint64_t>::max()) {}

  CabinetSet run(const std::vector<bool>& breaks) {
    encodeFolders(breaks);
    set_.cabinetOfEntry.resize(entries_.size());
    newCabinet(false);
    for (EncodedFolder& folder : folders_) placeFolder(folder);
    cabs_.back().hasNext = false;
    for (const CabLayout& cab : cabs_) set_.cabinets.push_back(serialize(cab, entries_, o_));
    for (size_t k = 0; k < cabs_.size(); ++k)
      for (const FileRow& row : cabs_[k].files)
        if (!row.carried) set_.cabinetOfEntry[row.entry] = k;
    return std::move(set_);
  }

 private:
  void encodeFolders(const std::vector<bool>& breaks) {
    for (size_t i = 0; i < entries_.size(); ++i) {
      const CabEntry& e = entries_[i];
      checkName(e.storedName, "a stored name");
      if (e.storedName.empty()) throw CabWriterError("an entry has no stored name");
      if (folders_.empty() || (breaks[i] && !folders_.back().files.empty())) {
        folders_.emplace_back();
        folders_.back().encoder = std::make_unique<FolderEncoder>(o_);
      }
      FolderEncoder& encoder = *folders_.back().encoder;
      uint64_t start = encoder.total();
      feedContent(e, [&](const uint8_t* data, size_t size) {
        encoder.add(data, size);
        return true;
      });
      if (encoder.total() > 0xFFFFFFFFu) throw CabWriterError("a folder would hold more than 4 GiB");
      folders_.back().files.push_back({i, (uint32_t)(encoder.total() - start), (uint32_t)start, 0, false});
    }
    for (EncodedFolder& folder : folders_) {
      folder.encoder->finish();
      const std::vector<Block>& blocks = folder.encoder->blocks();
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

  size_t folderEntrySize() const { return folderEntryFixed + o_.folderReserve; }
  size_t pieceSize(size_t bytes) const { return blockHeaderFixed + o_.blockReserve + bytes; }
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
    const std::vector<Block>& blocks = folder.encoder->blocks();
    uint64_t opening = folderEntrySize() + rowsSize(folder, folder.blockless);
    bool cabinetEmpty = cabs_.back().folders.empty();
    if (!fits(opening + (blocks.empty() ? 0 : pieceSize(blocks[0].data.size()) + rowsSize(folder, folder.startsIn[0]))) &&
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
      if (!fits(pieceSize(block.data.size()) + starting)) {
        // The files beginning in a split block are listed with its first part, as continuing
        // files: a reader reaches the block only from there. The second part keeps at least
        // one byte.
        if (o_.splitBlocks && block.data.size() > 1 && fits(pieceSize(1) + starting)) {
          from = (size_t)std::min<uint64_t>(limit_ - size_ - pieceSize(0) - starting, block.data.size() - 1);
          cabs_.back().folders.back().pieces.push_back({&block, 0, from, true});
          size_ += pieceSize(from);
          addRows(folder, folder.startsIn[b]);
          starting = 0;
        }
        carryOver();
      }
      if (!fits(pieceSize(block.data.size() - from) + starting))
        throw CabWriterError("the cabinet size limit is too small for one data block and its files");
      FolderPart& part = cabs_.back().folders.back();
      part.pieces.push_back({&block, from, block.data.size() - from, false});
      part.end += block.uncompressed;
      size_ += pieceSize(block.data.size() - from);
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

  const std::vector<CabEntry>& entries_;
  const CabWriterOptions& o_;
  uint64_t limit_;
  CabinetSet set_;
  std::vector<EncodedFolder> folders_;
  std::vector<CabLayout> cabs_;
  uint64_t size_ = 0;  // of the cabinet being filled
};

}  // namespace

uint32_t cabChecksum(const uint8_t* data, size_t size, uint32_t seed) {
  uint32_t sum = seed;
  for (size_t words = size / 4; words > 0; --words, data += 4)
    sum ^= data[0] | data[1] << 8 | data[2] << 16 | (uint32_t)data[3] << 24;
  // The last one to three bytes form one value, the first of them highest.
  uint32_t tail = 0;
  for (size_t left = size % 4; left > 0; --left) tail |= (uint32_t)*data++ << (8 * (left - 1));
  return sum ^ tail;
}

CabinetSet writeCabinetSet(const std::vector<CabEntry>& entries, const std::vector<size_t>& folderBreaks,
                           const CabWriterOptions& options) {
  checkOptions(options);
  std::vector<bool> breaks = breakMarks(entries.size(), folderBreaks);
  if (options.spanning) return SpanningSetWriter(entries, options).run(breaks);
  return CompleteSetWriter(entries, options).run(breaks);
}

CabBytes writeCabinet(const std::vector<CabEntry>& entries, const CabWriterOptions& options) {
  CabWriterOptions single = options;
  single.maxCabinetSize = 0;
  single.spanning = false;
  single.splitBlocks = false;
  return std::move(writeCabinetSet(entries, {}, single).cabinets[0]);
}

void cabDosDateTime(time_t when, uint16_t* date, uint16_t* time) {
  struct tm t;
#ifdef _WIN32
  bool known = localtime_s(&t, &when) == 0;
#else
  bool known = localtime_r(&when, &t) != nullptr;
#endif
  if (!known || t.tm_year < 80) {
    *date = 1 << 5 | 1;  // 1980-01-01
    *time = 0;
    return;
  }
  if (t.tm_year > 207) {
    *date = 127 << 9 | 12 << 5 | 31;  // 2107-12-31 23:59:58
    *time = 23 << 11 | 59 << 5 | 29;
    return;
  }
  *date = (uint16_t)((t.tm_year - 80) << 9 | (t.tm_mon + 1) << 5 | t.tm_mday);
  *time = (uint16_t)(t.tm_hour << 11 | t.tm_min << 5 | std::min(t.tm_sec, 59) / 2);
}

CabEntry cabEntryForFile(const std::string& sourcePath, const std::string& storedName) {
  struct stat info;
  if (stat(sourcePath.c_str(), &info) != 0) throw CabWriterError("cannot examine " + sourcePath);
  if (!S_ISREG(info.st_mode)) throw CabWriterError(sourcePath + " is not a regular file");
  CabEntry entry;
  entry.storedName = storedName;
  entry.sourcePath = sourcePath;
  cabDosDateTime(info.st_mtime, &entry.date, &entry.time);
  entry.attributes = CabAttrArchive | ((info.st_mode & S_IWUSR) ? 0 : CabAttrReadOnly);
  return entry;
}
