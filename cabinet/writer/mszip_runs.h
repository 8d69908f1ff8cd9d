// MSZIP blocks compressed a run at a time, on worker threads. Internal to cabinet/writer.
#pragma once
#include <stdint.h>
#include <zlib.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cabinet/writer/cab_writer.h"

namespace cabwriter {

const size_t mszipWindow = 32768;

// At least what one MSZIP block of `size` bytes takes compressed, "CK" included, at any level.
inline size_t mszipBlockBound(size_t size) { return 2 + size + size / 8 + 64; }

// Consecutive MSZIP blocks of one folder, compressed as one raw deflate stream primed with the
// folder's bytes before the run (its last 32 KiB). Every block is flushed to a byte boundary and
// closed with an empty final deflate block, so that it is complete for a reader that carries its
// window from block to block, while the stream goes on into the next block with its history. A
// run's bytes depend on its input alone, so output depends only on where the runs are cut.
struct MszipRun {
  CabBytes input;  // `history` bytes, then the blocks' bytes
  size_t history = 0;
  std::vector<uint16_t> sizes;  // of every block, uncompressed
  // The compressed blocks one after the other, in `outputRoom` bytes, never cleared: its pages are
  // first touched by the thread that compresses into them.
  std::unique_ptr<uint8_t[]> output;
  size_t outputRoom = 0;
  std::vector<size_t> ends;     // where each block ends in `output`
  std::string failure;          // why the run could not be compressed
  bool compressed = false;      // guarded by the compressor's lock
};

// How many blocks of `blockSize` bytes the run that starts `start` bytes into a folder holds, at
// most `fullBlocks`. `expected` is what the folder was expected to hold before it was read, 0 when
// not known. The first runs hold a block each, then a quarter of what lies before them, so that
// every thread has a run soon after the folder starts; towards the expected end each takes a
// sixteenth of what is left, so that the threads finish close together. The cuts depend on the
// input and `expected` alone, whatever the thread count.
size_t mszipRunBlocks(uint64_t start, uint64_t expected, size_t blockSize, size_t fullBlocks);

// Compresses `run` with `stream` (raw deflate at the run's level). `run.outputRoom` must hold
// mszipBlockBound of every block. Throws CabWriterError.
void compressRun(z_stream& stream, MszipRun& run);

// Compresses the runs given on `threads` worker threads and hands them back in the order given.
// Everything the workers use is allocated on the thread that owns the compressor.
class RunCompressor {
 public:
  RunCompressor(int level, unsigned threads);
  ~RunCompressor();  // runs not collected are dropped
  RunCompressor(const RunCompressor&) = delete;
  RunCompressor& operator=(const RunCompressor&) = delete;

  void submit(std::unique_ptr<MszipRun> run);
  // The oldest run not collected yet, once compressed (waiting for it, unless `wait` is false);
  // null when none is left, or when it is not compressed yet and `wait` is false. Throws the run's
  // failure as CabWriterError.
  std::unique_ptr<MszipRun> collect(bool wait = true);
  // Runs given and not collected.
  size_t inFlight();
  // Compresses `run` on the calling thread.
  void compressHere(MszipRun& run) { compressRun(streams_.back(), run); }

 private:
  void work(z_stream& stream);
  void stop();

  std::vector<z_stream> streams_;  // one per worker, then the calling thread's
  std::mutex lock_;
  std::condition_variable queued_, done_;
  std::deque<std::unique_ptr<MszipRun>> order_;  // given, not collected
  std::deque<MszipRun*> waiting_;                // not taken by a worker yet
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace cabwriter
