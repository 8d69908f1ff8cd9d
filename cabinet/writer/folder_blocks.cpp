#include "cabinet/writer/folder_blocks.h"

#include <string.h>

#include <algorithm>

namespace cabwriter {

namespace {
const size_t mszipWindow = 32768;
}  // namespace

FolderEncoder::FolderEncoder(const CabWriterOptions& options) : options_(options) {
  if (options.method == cabMethodMszip) {
    memset(&stream_, 0, sizeof stream_);
    if (deflateInit2(&stream_, options.level, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
      throw CabWriterError("cannot set up the deflate stream");
    deflating_ = true;
  } else if ((options.method & cabMethodMask) == cabMethodLzx) {
    lzx_ = std::make_unique<LzxEncoder>(lzxWindowBits(options.method), options.level, options.callTranslation);
  }
}

FolderEncoder::Mark FolderEncoder::mark() {
  Mark m{blocks_.size(), total_, storedBytes_, pending_, history_, {}};
  if (lzx_) {
    m.lzx = lzx_->state();
    lzx_->keepFrom(m.lzx.position);
  }
  return m;
}

void FolderEncoder::rollback(const Mark& m) {
  blocks_.resize(m.blocks);
  total_ = m.total;
  storedBytes_ = m.storedBytes;
  pending_ = m.pending;
  history_ = m.history;
  if (lzx_) lzx_->restore(m.lzx);
}

FolderEncoder::~FolderEncoder() {
  if (deflating_) deflateEnd(&stream_);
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
}

size_t FolderEncoder::pendingBytes(bool exact) {
  if (pending_.empty()) return 0;
  size_t header = cabBlockHeaderSize + options_.blockReserve;
  if (options_.method == cabMethodStored) return header + pending_.size();
  // An LZX frame is not encoded twice: the stream state would have to be copied to try one.
  if (lzx_) return header + LzxEncoder::frameBound(pending_.size());
  if (!exact) return header + 2 + pending_.size() + pending_.size() / 8 + 64;
  return header + encode(pending_.data(), pending_.size()).size();
}

CabBytes FolderEncoder::encode(const uint8_t* data, size_t size) {
  if (options_.method == cabMethodStored) return CabBytes(data, data + size);
  if (lzx_) return lzx_->encodeFrame(data, size);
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
  if (out.size() > cabMaxBlockBytes) throw CabWriterError("a compressed block exceeds 65535 bytes");
  return out;
}

void FolderEncoder::emitPending() {
  if (blocks_.size() == most16) throw CabWriterError("a folder would hold more than 65535 data blocks");
  blocks_.push_back({encode(pending_.data(), pending_.size()), (uint16_t)pending_.size()});
  storedBytes_ += cabBlockHeaderSize + options_.blockReserve + blocks_.back().data.size();
  if (deflating_) {
    history_.insert(history_.end(), pending_.begin(), pending_.end());
    if (history_.size() > mszipWindow) history_.erase(history_.begin(), history_.end() - mszipWindow);
  }
  pending_.clear();
}

}  // namespace cabwriter
