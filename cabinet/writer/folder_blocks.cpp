#include "cabinet/writer/folder_blocks.h"

#include <string.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "cabinet/writer/large_file.h"

namespace cabwriter {

namespace {
const size_t mszipWindow = 32768;
const size_t queuedBlocksPerJob = 8;  // a batch per thread, so that threads start seldom

// At least what deflateBound answers for `size` bytes at any level.
size_t deflateBoundOf(size_t size) { return size + size / 8 + 64; }
}  // namespace

BlockStore::BlockStore(const std::string& spillPath) : path_(spillPath) {
  if (path_.empty()) return;
  file_ = fopen(path_.c_str(), "w+b");
  if (!file_) throw CabWriterError("cannot make the temporary file " + path_ + " for the compressed data");
}

BlockStore::~BlockStore() {
  if (!file_) return;
  fclose(file_);
  remove(path_.c_str());
}

uint64_t BlockStore::append(const CabBytes& data) {
  std::lock_guard<std::mutex> hold(lock_);
  uint64_t at = file_ ? end_ : memory_.size();
  if (!file_) {
    memory_.insert(memory_.end(), data.begin(), data.end());
    return at;
  }
  if (reading_ && !seekFile(file_, end_)) throw CabWriterError("cannot write " + path_);
  reading_ = false;
  if (fwrite(data.data(), 1, data.size(), file_) != data.size())
    throw CabWriterError("cannot write " + path_ + " (is the disk full?)");
  end_ += data.size();
  return at;
}

void BlockStore::read(uint64_t at, size_t size, uint8_t* out) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!file_) {
    memcpy(out, memory_.data() + at, size);
    return;
  }
  reading_ = true;
  if (!seekFile(file_, at) || fread(out, 1, size, file_) != size)
    throw CabWriterError("cannot read back " + path_);
}

FolderEncoder::FolderEncoder(const CabWriterOptions& options, BlockStore& store) : options_(options), store_(store) {
  if (options.method == cabMethodMszip) {
    streams_.resize(options.jobs == 1 ? 1 : options.jobs + 1);  // the last for this thread
    for (z_stream& stream : streams_) {
      memset(&stream, 0, sizeof stream);
      if (deflateInit2(&stream, options.level, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        streams_.resize(&stream - streams_.data());
        for (z_stream& made : streams_) deflateEnd(&made);
        throw CabWriterError("cannot set up the deflate stream");
      }
    }
  } else if ((options.method & cabMethodMask) == cabMethodLzx) {
    lzx_ = std::make_unique<LzxEncoder>(lzxWindowBits(options.method), options.level, options.callTranslation);
  }
}

FolderEncoder::~FolderEncoder() {
  if (batch_)
    for (std::thread& thread : batch_->threads) thread.join();
  releaseCompressors();
}

void FolderEncoder::releaseCompressors() {
  for (z_stream& stream : streams_) deflateEnd(&stream);
  streams_.clear();
  lzx_.reset();
}

FolderEncoder::Mark FolderEncoder::mark() {
  compressQueue();
  Mark m{blocks_.size(), total_, storedBytes_, pending_, window_, {}};
  if (lzx_) {
    m.lzx = lzx_->state();
    lzx_->keepFrom(m.lzx.position);
  }
  return m;
}

void FolderEncoder::rollback(const Mark& m) {
  finishBatch();
  blocks_.resize(m.blocks);
  storedBlocks_ = m.blocks;
  queued_.clear();
  total_ = m.total;
  storedBytes_ = m.storedBytes;
  pending_ = m.pending;
  window_ = m.window;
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
  compressQueue();
  spare_.reset();
  CabBytes().swap(window_);
  releaseCompressors();
}

uint64_t FolderEncoder::storedBytes(bool exact) {
  if (exact) compressQueue();
  uint64_t bound = storedBytes_;
  for (size_t k = storedBlocks_; k < blocks_.size(); ++k)
    bound += headerBytes() + 2 + deflateBoundOf(blocks_[k].uncompressed);
  return bound;
}

size_t FolderEncoder::pendingBytes(bool exact) {
  if (pending_.empty()) return 0;
  if (options_.method == cabMethodStored) return headerBytes() + pending_.size();
  // An LZX frame is not encoded twice: the stream state would have to be copied to try one.
  if (lzx()) return headerBytes() + LzxEncoder::frameBound(pending_.size());
  if (!exact) return headerBytes() + 2 + deflateBoundOf(pending_.size());
  // The pending bytes go after the window, so that they find their dictionary before them.
  size_t dictionary = std::min(window_.size(), mszipWindow);
  size_t at = window_.size();
  window_.insert(window_.end(), pending_.begin(), pending_.end());
  CabBytes out;
  deflateBlock(streams_.back(), window_.data() + at, pending_.size(), dictionary, out);
  size_t size = out.size();
  window_.resize(at);
  return headerBytes() + size;
}

void FolderEncoder::deflateBlock(z_stream& stream, const uint8_t* data, size_t size, size_t dictionary, CabBytes& out) {
  if (deflateReset(&stream) != Z_OK ||
      (dictionary && deflateSetDictionary(&stream, data - dictionary, (uInt)dictionary) != Z_OK))
    throw CabWriterError("cannot prime the deflate stream");
  out.resize(2 + deflateBound(&stream, (uLong)size));
  out[0] = 'C';
  out[1] = 'K';
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = (uInt)size;
  stream.next_out = out.data() + 2;
  stream.avail_out = (uInt)(out.size() - 2);
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw CabWriterError("deflate failed");
  out.resize(out.size() - stream.avail_out);
  if (out.size() > cabMaxBlockBytes) throw CabWriterError("a compressed block exceeds 65535 bytes");
}

void FolderEncoder::emitPending() {
  if (blocks_.size() == most16) throw CabLimitError("a folder would hold more than 65535 data blocks");
  uint16_t size = (uint16_t)pending_.size();
  blocks_.push_back({0, 0, size});
  if (streams_.empty()) {
    store(blocks_.back(), lzx_ ? lzx_->encodeFrame(pending_.data(), size) : pending_);
  } else {
    queued_.push_back(window_.size());
    window_.insert(window_.end(), pending_.begin(), pending_.end());
    if (queued_.size() == queuedBlocksPerJob * options_.jobs) launchQueue();
  }
  pending_.clear();
}

void FolderEncoder::store(Block& block, const CabBytes& data) {
  block.at = store_.append(data);
  block.size = (uint32_t)data.size();
  storedBytes_ += headerBytes() + data.size();
  ++storedBlocks_;
}

void FolderEncoder::compressQueue() {
  launchQueue();
  finishBatch();
}

// Each batch's threads take its blocks one by one; the blocks are stored in order once all are
// done. With one job the batch is compressed here, at once.
void FolderEncoder::launchQueue() {
  if (queued_.empty()) return;
  finishBatch();
  // The batch before hands on its buffers: nothing is allocated batch by batch, so the heap does
  // not grow (or fragment) with the input.
  std::unique_ptr<Batch> batch = spare_ ? std::move(spare_) : std::make_unique<Batch>();
  batch->starts = queued_;
  batch->sizes.clear();
  for (size_t k = blocks_.size() - queued_.size(); k < blocks_.size(); ++k) batch->sizes.push_back(blocks_[k].uncompressed);
  // The threads allocate nothing, so that their heaps do not grow batch by batch.
  batch->compressed.resize(queued_.size());
  for (size_t k = 0; k < queued_.size(); ++k) batch->compressed[k].reserve(2 + deflateBoundOf(batch->sizes[k]));
  batch->window.swap(window_);
  window_.assign(batch->window.end() - std::min(batch->window.size(), mszipWindow), batch->window.end());
  queued_.clear();
  Batch& b = *batch;
  auto work = [this, &b](z_stream* stream) {
    for (size_t k; !b.failed && (k = b.next++) < b.starts.size();) {
      try {
        deflateBlock(*stream, b.window.data() + b.starts[k], b.sizes[k], std::min(b.starts[k], mszipWindow), b.compressed[k]);
      } catch (const CabWriterError& e) {
        if (!b.failed.exchange(true)) b.failure = e.what();
      }
    }
  };
  batch_ = std::move(batch);
  if (options_.jobs == 1) {
    work(&streams_[0]);
  } else {
    for (unsigned t = 0; t < options_.jobs && t < b.starts.size(); ++t) b.threads.emplace_back(work, &streams_[t]);
  }
}

void FolderEncoder::finishBatch() {
  if (!batch_) return;
  std::unique_ptr<Batch> batch = std::move(batch_);
  for (std::thread& thread : batch->threads) thread.join();
  if (batch->failed) throw CabWriterError(batch->failure);
  for (CabBytes& data : batch->compressed) store(blocks_[storedBlocks_], data);
  batch->threads.clear();
  batch->next = 0;
  spare_ = std::move(batch);
}

}  // namespace cabwriter
