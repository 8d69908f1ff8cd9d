// The writer's folder streams: cut into data blocks, stored, MSZIP-compressed with the history
// carried from block to block, or LZX-compressed. Internal to cabinet/writer.
#pragma once
#include <stdint.h>
#include <stdio.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cabinet/writer/cab_writer.h"
#include "cabinet/writer/lzx_encoder.h"
#include "cabinet/writer/mszip_runs.h"

namespace cabwriter {

const size_t most16 = 0xFFFF;  // counts in 16-bit fields

// The compressed blocks of a set, until the cabinets that hold them are written: in memory, or in
// a spill file (removed when the store ends). A block rolled back keeps its place unused. Folders
// compressed on several threads share one store.
// Or, when a single cabinet's tables are known to take `tables` bytes before its first block
// (one cabinet for everything, its folders compressed one after another), the store writes each
// block straight into that cabinet of o.output, after the tables, which it writes as zeros for
// `serialize` to fill in.
class BlockStore {
 public:
  explicit BlockStore(const std::string& spillPath);
  BlockStore(const CabWriterOptions& o, size_t tables);
  ~BlockStore();
  BlockStore(const BlockStore&) = delete;
  BlockStore& operator=(const BlockStore&) = delete;

  // Answers where the bytes went.
  uint64_t append(const uint8_t* data, size_t size, uint16_t uncompressed);
  // Not for a store that writes the cabinet.
  void read(uint64_t at, size_t size, uint8_t* out);
  // The tables' size when the store writes the cabinet, else 0.
  size_t tables() const { return tables_; }

 private:
  std::string path_;
  std::unique_ptr<char[]> buffer_;  // bufferFile's: the blocks come a few KiB at a time
  FILE* file_ = nullptr;
  uint64_t end_ = 0;
  bool reading_ = false;  // the file position is somewhere in the middle: at `readEnd_`
  uint64_t readEnd_ = 0;
  CabBytes memory_;
  const CabWriterOptions* cabinet_ = nullptr;
  size_t tables_ = 0;
  std::mutex lock_;
};

// One data block of a folder, as it is stored: where its compressed bytes wait, their size, and
// the bytes they yield.
struct Block {
  uint64_t at;
  uint32_t size;
  uint16_t uncompressed;
};

// Cuts one folder's stream into blocks and compresses them. MSZIP blocks are compressed in runs
// (mszip_runs.h) of up to 1 MiB, cut where mszipRunBlocks says from the folder's start and the
// bytes it is `expected` to hold (0: not known), on `jobs` worker threads while more input is
// read; each run is primed with the 32 KiB of the folder before it, so the runs are independent
// and the output is the same for every thread count. A folder that is measured and rolled back at
// file boundaries (`measured`) may be cut anywhere, so each of its blocks is a run of its own. LZX
// blocks are the frames of one LZX stream, encoded as they are cut.
class FolderEncoder {
 public:
  FolderEncoder(const CabWriterOptions& options, BlockStore& store, bool measured, uint64_t expected);
  ~FolderEncoder();
  FolderEncoder(const FolderEncoder&) = delete;
  FolderEncoder& operator=(const FolderEncoder&) = delete;

  // What `rollback` needs to forget everything added after `mark`.
  struct Mark {
    size_t blocks;
    uint64_t total;
    uint64_t storedBytes;
    CabBytes pending;
    CabBytes history;
    LzxEncoder::State lzx;
  };
  // Only the latest mark can be rolled back to. Marking compresses the queue. Measured folders only.
  Mark mark();
  void rollback(const Mark& m);

  void add(const uint8_t* data, size_t size);
  // Compresses what is left and lets the compressors go: nothing can be added after.
  void finish();

  uint64_t total() const { return total_; }
  // Every block, once `finish` has compressed the queue.
  const std::deque<Block>& blocks() const { return blocks_; }
  // Bytes the emitted blocks take in a cabinet, headers included: exact (compressing the queue;
  // measured folders only), or an upper bound for the blocks not compressed yet.
  uint64_t storedBytes(bool exact);
  // The same for the block not yet emitted: an upper bound, or (exact) by compressing it.
  size_t pendingBytes(bool exact);

 private:
  void store(const uint8_t* data, size_t size);
  void storeRun(const MszipRun& run);
  void emitPending();
  // Hands the open run to the workers and starts the next one; waits while too many are in flight.
  void submitRun();
  // Compresses and stores every emitted block.
  void compressQueue();
  // A run of `blocks` blocks at most, primed with the `history` bytes before `historyEnd`.
  std::unique_ptr<MszipRun> newRun(const uint8_t* historyEnd, size_t history, size_t blocks);
  // The blocks the run opened next holds.
  size_t nextRunBlocks() const;
  size_t headerBytes() const { return cabBlockHeaderSize + options_.blockReserve; }

  size_t blockSize() const { return lzx() ? lzxFrameSize : options_.blockSize; }
  bool lzx() const { return (options_.method & cabMethodMask) == cabMethodLzx; }
  void releaseCompressors();

  const CabWriterOptions& options_;
  BlockStore& store_;
  const bool measured_;
  const uint64_t expected_;
  const size_t fullRunBlocks_;
  std::unique_ptr<LzxEncoder> lzx_;
  std::unique_ptr<RunCompressor> mszip_;
  std::deque<Block> blocks_;  // grows without moving: no peak of two copies
  uint64_t total_ = 0;
  uint64_t storedBytes_ = 0;  // of the stored blocks
  size_t storedBlocks_ = 0;   // the blocks before this one are in the store
  CabBytes pending_;
  // MSZIP: the run being filled, its history the folder's last 32 KiB before it; and runs whose
  // buffers can be used again.
  std::unique_ptr<MszipRun> open_;
  size_t openBlocks_ = 0;  // the blocks it holds when full; its buffers hold at least these
  std::vector<std::unique_ptr<MszipRun>> spare_;
};

// Feeds an entry's content to `sink` in pieces, telling o.progress; answers false as soon as `sink`
// does.
template <typename Sink>
bool feedContent(const CabEntryView& entry, const CabWriterOptions& o, Sink sink) {
  auto told = [&](const uint8_t* data, size_t size) {
    if (o.progress) o.progress(size, 0);
    return sink(data, size);
  };
  if (entry.data) return entry.data->empty() || told(entry.data->data(), entry.data->size());
  std::string path = entry.sourcePath();
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) throw CabWriterError("cannot open " + path);
  // Read straight into the buffer, which is not cleared: no stdio buffer to set up for each file.
  const size_t bufferSize = 1 << 16;
  setvbuf(file, nullptr, _IONBF, 0);
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[bufferSize]);
  bool going = true;
  size_t n;
  while (going && (n = fread(buffer.get(), 1, bufferSize, file)) > 0) going = told(buffer.get(), n);
  bool failed = ferror(file) != 0;
  fclose(file);
  if (failed) throw CabWriterError("cannot read " + path);
  return going;
}

}  // namespace cabwriter
