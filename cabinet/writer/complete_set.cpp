// Complete cabinets: files fill a cabinet until the next would push it past the bound. Without a
// bound, one cabinet holds every folder, compressed whole (LZX folders side by side). The cabinets
// go out once the set is complete (their blocks wait in the store until then in any case), so
// the output learns how many there are before their first byte.

#include "cabinet/writer/cabinet_sets.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "cabinet/writer/cabinet_layout.h"
#include "cabinet/writer/folder_blocks.h"
#include "cabinet/writer/whole_folders.h"

namespace cabwriter {

namespace {

class CompleteSetWriter {
 public:
  CompleteSetWriter(const CabEntryList& entries, const CabWriterOptions& o)
      : entries_(entries), o_(o) {}

  CabinetSet run(const std::vector<bool>& breaks) {
    if (!o_.maxCabinetSize) return oneCabinet(breaks);
    store_ = std::make_unique<BlockStore>(o_.spillPath);
    set_.cabinetOfEntry.resize(entries_.size());
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (breaks[i] && !filesInFolder_.empty() && filesInFolder_.back() > 0) startFolder();
      if (files_.size() == most16) closeCabinet();
      if (folders_.empty()) startFolder();
      // A file is refused, and its folder rolled back to the mark, only under a size bound and
      // when the cabinet holds a file already.
      bool mayRefuse = o_.maxCabinetSize && !files_.empty();
      std::optional<FolderEncoder::Mark> mark;
      if (mayRefuse) mark = folders_.back()->mark();
      if (!addFile(i, mayRefuse)) {
        folders_.back()->rollback(*mark);
        closeCabinet();
        startFolder();
        addFile(i, false);
      }
    }
    if (!files_.empty() || closed_.empty()) closeCabinet();
    o_.output->expectCabinets(closed_.size());
    return writeClosed();
  }

 private:
  // Without a bound everything goes into one cabinet, and every folder's files are known before
  // the first is compressed; folders compressed one after another write their blocks straight
  // into the cabinet.
  CabinetSet oneCabinet(const std::vector<bool>& breaks) {
    if (entries_.size() > most16) throw CabLimitError("a cabinet would hold more than 65535 files");
    o_.output->expectCabinets(1);
    set_.cabinetOfEntry.assign(entries_.size(), 0);
    files_.reserve(entries_.size());
    size_t folders = entries_.empty() ? 0 : 1 + std::count(breaks.begin(), breaks.end(), true);
    if (foldersSideBySide(o_, folders)) {
      store_ = std::make_unique<BlockStore>(o_.spillPath);
    } else {
      size_t tables = leadSize(o_, index(), false, false) + folders * (cabFolderEntrySize + o_.folderReserve);
      for (size_t i = 0; i < entries_.size(); ++i) tables += entrySize(entries_[i]);
      store_ = std::make_unique<BlockStore>(o_, tables);
    }
    for (WholeFolder& whole : encodeWholeFolders(entries_, breaks, o_, *store_)) {
      for (FileRow row : whole.files) {
        row.folder = folders_.size();
        files_.push_back(row);
      }
      folders_.push_back(std::move(whole.encoder));
      filesInFolder_.push_back(whole.files.size());
      std::vector<FileRow>().swap(whole.files);
    }
    closeCabinet();
    return writeClosed();
  }

  void startFolder() {
    if (!folders_.empty()) folders_.back()->finish();
    folders_.push_back(std::make_unique<FolderEncoder>(o_, *store_, true, 0));
    filesInFolder_.push_back(0);
  }

  // Size of the cabinet without the open block, and if it ended now; the share of the queued and
  // open blocks is exact only when asked, an upper bound otherwise.
  uint64_t emittedSize(bool exact) {
    uint64_t size = leadSize(o_, index(), false, false) + entryBytes_;
    for (auto& folder : folders_) size += cabFolderEntrySize + o_.folderReserve + folder->storedBytes(exact);
    return size;
  }
  uint64_t sizeNow(bool exact) { return emittedSize(exact) + folders_.back()->pendingBytes(exact); }

  // Adds entry i to the open folder. With `mayRefuse`, answers false (leaving the rollback to the
  // caller) as soon as the cabinet would exceed its bound.
  bool addFile(size_t i, bool mayRefuse) {
    CabEntryView e = entries_[i];
    checkName(e.storedName, "a stored name");
    if (e.storedName.empty()) throw CabWriterError("an entry has no stored name");
    FolderEncoder& folder = *folders_.back();
    uint64_t start = folder.total();
    entryBytes_ += entrySize(e);
    uint64_t limit = o_.maxCabinetSize;
    auto over = [&]() { return sizeNow(false) > limit && sizeNow(true) > limit; };
    bool kept = feedContent(e, o_, [&](const uint8_t* data, size_t size) {
      folder.add(data, size);
      return !(mayRefuse && emittedSize(false) > limit && emittedSize(true) > limit);
    });
    if (kept && mayRefuse && over()) kept = false;
    if (!kept) {
      entryBytes_ -= entrySize(e);
      return false;
    }
    uint64_t size = folder.total() - start;
    if (folder.total() > 0xFFFFFFFFu) throw CabLimitError("a folder would hold more than 4 GiB");
    files_.push_back({i, (uint32_t)size, (uint32_t)start, folders_.size() - 1, false});
    ++filesInFolder_.back();
    set_.cabinetOfEntry[i] = closed_.size();
    if (o_.progress) o_.progress(0, 1);
    return true;
  }

  uint16_t index() const { return (uint16_t)(o_.firstIndex + closed_.size()); }

  void closeCabinet() {
    if (!filesInFolder_.empty() && filesInFolder_.back() == 0) {
      folders_.pop_back();
      filesInFolder_.pop_back();
    }
    CabLayout cab;
    cab.index = index();
    if ((size_t)o_.firstIndex + closed_.size() > most16) throw CabWriterError("the set would hold more than 65536 cabinets");
    for (auto& folder : folders_) {
      folder->finish();
      FolderPart part{o_.method, {}, folder->total()};
      part.pieces.reserve(folder->blocks().size());
      for (const Block& b : folder->blocks()) part.pieces.push_back({&b, 0, (uint16_t)b.size, false});
      cab.folders.push_back(part);
    }
    cab.files = std::move(files_);
    closed_.push_back({std::move(cab), std::move(folders_)});
    folders_.clear();
    filesInFolder_.clear();
    files_.clear();
    entryBytes_ = 0;
  }

  CabinetSet writeClosed() {
    for (ClosedCabinet& closed : closed_) {
      uint64_t bytes = serialize(closed.layout, entries_, o_, *store_);
      if (o_.maxCabinetSize && bytes > o_.maxCabinetSize) set_.oversized.push_back(set_.sizes.size());
      set_.sizes.push_back(bytes);
      closed = ClosedCabinet();
    }
    return std::move(set_);
  }

  const CabEntryList& entries_;
  const CabWriterOptions& o_;
  std::unique_ptr<BlockStore> store_;
  CabinetSet set_;
  std::vector<std::unique_ptr<FolderEncoder>> folders_;
  std::vector<size_t> filesInFolder_;
  std::vector<FileRow> files_;
  uint64_t entryBytes_ = 0;
  // A cabinet closed, waiting for the set to be complete: its tables and the folders that hold
  // its blocks.
  struct ClosedCabinet {
    CabLayout layout;
    std::vector<std::unique_ptr<FolderEncoder>> folders;
  };
  std::vector<ClosedCabinet> closed_;
};

}  // namespace

CabinetSet writeCompleteSet(const CabEntryList& entries, const CabWriterOptions& o,
                            const std::vector<bool>& breaks) {
  return CompleteSetWriter(entries, o).run(breaks);
}

}  // namespace cabwriter
