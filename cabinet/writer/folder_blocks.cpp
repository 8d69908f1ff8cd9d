#include "cabinet/writer/folder_blocks.h"

#include <assert.h>
#include <string.h>

#include <algorithm>

#include "cabinet/writer/cabinet_layout.h"
#include "cabinet/writer/large_file.h"

namespace cabwriter {

namespace {
// The MSZIP input of a full run: large enough that priming its stream costs little against
// compressing it, small enough to spread a folder over many threads.
const size_t runBytes = 1 << 20;
}  // namespace

BlockStore::BlockStore(const std::string& spillPath) : path_(spillPath) {
  if (path_.empty()) return;
  file_ = fopen(path_.c_str(), "w+b");
  if (!file_) throw CabWriterError("cannot make the temporary file " + path_ + " for the compressed data");
  buffer_ = bufferFile(file_);
}

BlockStore::BlockStore(const CabWriterOptions& o, size_t tables) : cabinet_(&o), tables_(tables) {
  CabBytes zeros(tables);
  o.output->write(zeros.data(), zeros.size());
  end_ = tables;
}

BlockStore::~BlockStore() {
  if (!file_) return;
  fclose(file_);
  remove(path_.c_str());
}

uint64_t BlockStore::append(const uint8_t* data, size_t size, uint16_t uncompressed) {
  std::lock_guard<std::mutex> hold(lock_);
  if (cabinet_) {
    writeDataBlock(*cabinet_, data, size, uncompressed);
    end_ += cabBlockHeaderSize + cabinet_->blockReserve + size;
    return end_ - size;
  }
  uint64_t at = file_ ? end_ : memory_.size();
  if (!file_) {
    memory_.insert(memory_.end(), data, data + size);
    return at;
  }
  if (reading_ && !seekFile(file_, end_)) throw CabWriterError("cannot write " + path_);
  reading_ = false;
  if (fwrite(data, 1, size, file_) != size)
    throw CabWriterError("cannot write " + path_ + " (is the disk full?)");
  end_ += size;
  return at;
}

void BlockStore::read(uint64_t at, size_t size, uint8_t* out) {
  assert(!cabinet_);
  std::lock_guard<std::mutex> hold(lock_);
  if (!file_) {
    memcpy(out, memory_.data() + at, size);
    return;
  }
  // A block read right after the one before needs no seek, which would drop what the buffer holds.
  bool inOrder = reading_ && at == readEnd_;
  if ((!inOrder && !seekFile(file_, at)) || fread(out, 1, size, file_) != size)
    throw CabWriterError("cannot read back " + path_);
  reading_ = true;
  readEnd_ = at + size;
}

FolderEncoder::FolderEncoder(const CabWriterOptions& options, BlockStore& store, bool measured, uint64_t expected)
    : options_(options),
      store_(store),
      measured_(measured),
      expected_(expected),
      fullRunBlocks_(std::max<size_t>(1, runBytes / options.blockSize)) {
  if (options.method == cabMethodMszip) {
    mszip_ = std::make_unique<RunCompressor>(options.level, options.jobs);
    openBlocks_ = nextRunBlocks();
    open_ = newRun(nullptr, 0, openBlocks_);
  } else if ((options.method & cabMethodMask) == cabMethodLzx) {
    lzx_ = std::make_unique<LzxEncoder>(lzxWindowBits(options.method), options.level, options.callTranslation);
  }
}

FolderEncoder::~FolderEncoder() { releaseCompressors(); }

void FolderEncoder::releaseCompressors() {
  mszip_.reset();
  lzx_.reset();
  open_.reset();
  spare_.clear();
}

FolderEncoder::Mark FolderEncoder::mark() {
  assert(measured_);
  compressQueue();
  Mark m{blocks_.size(), total_, storedBytes_, pending_, open_ ? open_->input : CabBytes(), {}};
  if (lzx_) {
    m.lzx = lzx_->state();
    lzx_->keepFrom(m.lzx.position);
  }
  return m;
}

void FolderEncoder::rollback(const Mark& m) {
  compressQueue();  // the blocks after the mark keep their places in the store, unused
  blocks_.resize(m.blocks);
  storedBlocks_ = m.blocks;
  total_ = m.total;
  storedBytes_ = m.storedBytes;
  pending_ = m.pending;
  if (open_) {
    open_->input = m.history;
    open_->history = m.history.size();
  }
  if (lzx_) lzx_->restore(m.lzx);
}

void FolderEncoder::add(const uint8_t* data, size_t size) {
  total_ += size;
  while (size > 0) {
    size_t n = std::min(size, blockSize() - pending_.size());
    pending_.insert(pending_.end(), data, data + n);
    data += n;
    size -= n;
    if (pending_.size() == blockSize()) emitPending();
  }
}

void FolderEncoder::finish() {
  if (!pending_.empty()) emitPending();
  if (mszip_ && !open_->sizes.empty()) mszip_->submit(std::move(open_));  // no run opens after the last
  compressQueue();
  releaseCompressors();
}

uint64_t FolderEncoder::storedBytes(bool exact) {
  if (exact) {
    assert(measured_);
    compressQueue();
  }
  uint64_t bound = storedBytes_;
  for (size_t k = storedBlocks_; k < blocks_.size(); ++k) bound += headerBytes() + mszipBlockBound(blocks_[k].uncompressed);
  return bound;
}

size_t FolderEncoder::pendingBytes(bool exact) {
  if (pending_.empty()) return 0;
  if (options_.method == cabMethodStored) return headerBytes() + pending_.size();
  // An LZX frame is not encoded twice: the stream state would have to be copied to try one.
  if (lzx()) return headerBytes() + LzxEncoder::frameBound(pending_.size());
  if (!exact) return headerBytes() + mszipBlockBound(pending_.size());
  // The pending block as the run of its own that a measured folder makes of it.
  const CabBytes& before = open_->input;
  std::unique_ptr<MszipRun> trial = newRun(before.data() + before.size(), std::min(before.size(), mszipWindow), 1);
  trial->input.insert(trial->input.end(), pending_.begin(), pending_.end());
  trial->sizes.push_back((uint16_t)pending_.size());
  mszip_->compressHere(*trial);
  size_t size = trial->ends.back();
  spare_.push_back(std::move(trial));
  return headerBytes() + size;
}

std::unique_ptr<MszipRun> FolderEncoder::newRun(const uint8_t* historyEnd, size_t history, size_t blocks) {
  size_t room = blocks * mszipBlockBound(options_.blockSize);
  std::unique_ptr<MszipRun> run;
  // Spares too small for the run, or more than twice its size, are let go: the runs grow at the
  // folder's start and shrink towards its end, where the buffers of the full runs go one by one
  // while the workers compress, rather than all at once after the last run (4 ms for the 22 MB
  // of --jobs 4).
  while (!run && !spare_.empty()) {
    if (spare_.back()->outputRoom >= room && spare_.back()->outputRoom <= 2 * room) run = std::move(spare_.back());
    spare_.pop_back();
  }
  if (!run) {
    run = std::make_unique<MszipRun>();
    run->input.reserve(mszipWindow + blocks * options_.blockSize);
    run->sizes.reserve(blocks);
    run->ends.reserve(blocks);
    run->outputRoom = room;
    run->output.reset(new uint8_t[room]);
  }
  run->input.assign(historyEnd - history, historyEnd);
  run->history = history;
  run->sizes.clear();
  return run;
}

size_t FolderEncoder::nextRunBlocks() const {
  if (measured_) return 1;
  // Every block before a run is full.
  return mszipRunBlocks((uint64_t)blocks_.size() * blockSize(), expected_, blockSize(), fullRunBlocks_);
}

void FolderEncoder::emitPending() {
  if (blocks_.size() == most16) throw CabLimitError("a folder would hold more than 65535 data blocks");
  uint16_t size = (uint16_t)pending_.size();
  blocks_.push_back({0, 0, size});
  if (mszip_) {
    open_->input.insert(open_->input.end(), pending_.begin(), pending_.end());
    open_->sizes.push_back(size);
    if (open_->sizes.size() == openBlocks_) submitRun();
  } else if (lzx_) {
    CabBytes frame = lzx_->encodeFrame(pending_.data(), size);
    store(frame.data(), frame.size());
  } else {
    store(pending_.data(), size);
  }
  pending_.clear();
}

void FolderEncoder::store(const uint8_t* data, size_t size) {
  Block& block = blocks_[storedBlocks_++];
  block.at = store_.append(data, size, block.uncompressed);
  block.size = (uint32_t)size;
  storedBytes_ += headerBytes() + size;
}

void FolderEncoder::storeRun(const MszipRun& run) {
  size_t start = 0;
  for (size_t end : run.ends) {
    Block& block = blocks_[storedBlocks_++];
    block.at = store_.append(run.output.get() + start, end - start, block.uncompressed);
    block.size = (uint32_t)(end - start);
    storedBytes_ += headerBytes() + block.size;
    start = end;
  }
}

void FolderEncoder::submitRun() {
  if (!mszip_ || !open_ || open_->sizes.empty()) return;
  const CabBytes& input = open_->input;
  openBlocks_ = nextRunBlocks();
  std::unique_ptr<MszipRun> next = newRun(input.data() + input.size(), std::min(input.size(), mszipWindow), openBlocks_);
  mszip_->submit(std::move(open_));
  open_ = std::move(next);
  // Runs done are stored at once, in order. The reading waits only while two runs per worker are
  // in flight: a run slow to compress holds back the storing of those after it, and the workers
  // go on with the runs queued behind (with one queued run they sat idle 1.5% of the time, with a
  // run per worker 0.5%).
  while (std::unique_ptr<MszipRun> done = mszip_->collect(mszip_->inFlight() > 2 * options_.jobs)) {
    storeRun(*done);
    spare_.push_back(std::move(done));
  }
}

void FolderEncoder::compressQueue() {
  submitRun();
  if (!mszip_) return;
  while (std::unique_ptr<MszipRun> done = mszip_->collect()) {
    storeRun(*done);
    spare_.push_back(std::move(done));
  }
}

}  // namespace cabwriter
