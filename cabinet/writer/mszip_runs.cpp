#include "cabinet/writer/mszip_runs.h"

#include <assert.h>
#include <string.h>

#include <algorithm>

namespace cabwriter {

namespace {
// An empty final block with fixed codes: the bits 1 (final), 01 (fixed), then code 256, seven 0s.
const uint8_t emptyFinalBlock[2] = {0x03, 0x00};
// zlib's default memory level; on a varied 200 MB tree level 9's larger hash built MSZIP packages
// slower (by 8% on four threads, 13% on one) and 0.1% larger.
const int deflateMemLevel = 8;
// A run's share of the folder before it and, near the folder's expected end, of what is left. On
// a 200 MB folder four threads started within 1-3 ms of each other and ended within about 1 ms
// (6-15 ms and 20-37 ms apart with runs of 1 MiB throughout), in 279 runs instead of 199.
const uint64_t rampShare = 4, tailShare = 16;
}  // namespace

size_t mszipRunBlocks(uint64_t start, uint64_t expected, size_t blockSize, size_t fullBlocks) {
  uint64_t bytes = start / rampShare;
  if (start < expected) bytes = std::min(bytes, (expected - start) / tailShare);
  return (size_t)std::clamp<uint64_t>(bytes / blockSize, 1, fullBlocks);
}

void compressRun(z_stream& stream, MszipRun& run) {
  if (deflateReset(&stream) != Z_OK ||
      (run.history && deflateSetDictionary(&stream, run.input.data(), (uInt)run.history) != Z_OK))
    throw CabWriterError("cannot prime the deflate stream");
  run.ends.clear();
  const uint8_t* in = run.input.data() + run.history;
  size_t at = 0;
  for (uint16_t size : run.sizes) {
    size_t room = mszipBlockBound(size);
    assert(at + room <= run.outputRoom);
    uint8_t* block = run.output.get() + at;
    block[0] = 'C';
    block[1] = 'K';
    stream.next_in = const_cast<Bytef*>(in);
    stream.avail_in = size;
    stream.next_out = block + 2;
    stream.avail_out = (uInt)(room - 2 - sizeof emptyFinalBlock);
    // A sync flush ends byte-aligned with every byte given coded, as long as room is left.
    if (deflate(&stream, Z_SYNC_FLUSH) != Z_OK || stream.avail_in != 0 || stream.avail_out == 0)
      throw CabWriterError("deflate failed");
    memcpy(stream.next_out, emptyFinalBlock, sizeof emptyFinalBlock);
    size_t bytes = stream.next_out + sizeof emptyFinalBlock - block;
    if (bytes > cabMaxBlockBytes) throw CabWriterError("a compressed block exceeds 65535 bytes");
    at += bytes;
    run.ends.push_back(at);
    in += size;
  }
}

RunCompressor::RunCompressor(int level, unsigned threads) : streams_(threads + 1) {
  for (z_stream& stream : streams_) {
    memset(&stream, 0, sizeof stream);
    if (deflateInit2(&stream, level, Z_DEFLATED, -15, deflateMemLevel, Z_DEFAULT_STRATEGY) != Z_OK) {
      streams_.resize(&stream - streams_.data());
      for (z_stream& made : streams_) deflateEnd(&made);
      throw CabWriterError("cannot set up the deflate stream");
    }
  }
  try {
    for (unsigned t = 0; t < threads; ++t) workers_.emplace_back(&RunCompressor::work, this, std::ref(streams_[t]));
  } catch (...) {
    stop();
    throw;
  }
}

RunCompressor::~RunCompressor() { stop(); }

void RunCompressor::stop() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  queued_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
  for (z_stream& stream : streams_) deflateEnd(&stream);
  streams_.clear();
}

void RunCompressor::submit(std::unique_ptr<MszipRun> run) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    run->compressed = false;
    run->failure.clear();
    waiting_.push_back(run.get());
    order_.push_back(std::move(run));
  }
  queued_.notify_one();
}

std::unique_ptr<MszipRun> RunCompressor::collect(bool wait) {
  std::unique_lock<std::mutex> hold(lock_);
  if (order_.empty() || (!wait && !order_.front()->compressed)) return nullptr;
  done_.wait(hold, [this] { return order_.front()->compressed; });
  std::unique_ptr<MszipRun> run = std::move(order_.front());
  order_.pop_front();
  if (!run->failure.empty()) throw CabWriterError(run->failure);
  return run;
}

size_t RunCompressor::inFlight() {
  std::lock_guard<std::mutex> hold(lock_);
  return order_.size();
}

void RunCompressor::work(z_stream& stream) {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    queued_.wait(hold, [this] { return stopping_ || !waiting_.empty(); });
    if (stopping_) return;
    MszipRun* run = waiting_.front();
    waiting_.pop_front();
    hold.unlock();
    std::string failure;
    try {
      compressRun(stream, *run);
    } catch (const CabWriterError& e) {
      failure = e.what();
    }
    hold.lock();
    run->failure = failure;
    run->compressed = true;
    done_.notify_all();
  }
}

}  // namespace cabwriter
