// The writer's folder streams: cut into data blocks, stored or MSZIP-compressed with the dictionary
// carried from block to block. Internal to cabinet/writer.
#pragma once
#include <stdint.h>
#include <stdio.h>
#include <zlib.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cabinet/writer/cab_writer.h"
#include "cabinet/writer/lzx_encoder.h"

namespace cabwriter {

const size_t most16 = 0xFFFF;  // counts in 16-bit fields

// The compressed blocks of a set, until the cabinets that hold them are written: in memory, or in
// a spill file (removed when the store ends). A block rolled back keeps its place unused. Folders
// compressed on several threads share one store.
class BlockStore {
 public:
  explicit BlockStore(const std::string& spillPath);
  ~BlockStore();
  BlockStore(const BlockStore&) = delete;
  BlockStore& operator=(const BlockStore&) = delete;

  // Answers where the bytes went.
  uint64_t append(const CabBytes& data);
  void read(uint64_t at, size_t size, uint8_t* out);

 private:
  std::string path_;
  FILE* file_ = nullptr;
  uint64_t end_ = 0;
  bool reading_ = false;  // the file position is somewhere in the middle
  CabBytes memory_;
  std::mutex lock_;
};

// One data block of a folder, as it is stored: where its compressed bytes wait, their size, and
// the bytes they yield.
struct Block {
  uint64_t at;
  uint32_t size;
  uint16_t uncompressed;
};

// Cuts one folder's stream into blocks and compresses them. MSZIP blocks are separate raw deflate
// streams, each primed with the 32 KiB of the folder before it, so a reader that carries its window
// from block to block decodes them; as every dictionary is known when the block is cut, the blocks
// wait in a queue and are compressed a batch at a time on `jobs` threads while the next batch is
// read. LZX blocks are the frames of one LZX stream, encoded as they are cut.
class FolderEncoder {
 public:
  FolderEncoder(const CabWriterOptions& options, BlockStore& store);
  ~FolderEncoder();
  FolderEncoder(const FolderEncoder&) = delete;
  FolderEncoder& operator=(const FolderEncoder&) = delete;

  // What `rollback` needs to forget everything added after `mark`.
  struct Mark {
    size_t blocks;
    uint64_t total;
    uint64_t storedBytes;
    CabBytes pending;
    CabBytes window;
    LzxEncoder::State lzx;
  };
  // Only the latest mark can be rolled back to. Marking compresses the queue.
  Mark mark();
  void rollback(const Mark& m);

  void add(const uint8_t* data, size_t size);
  // Compresses what is left and lets the compressors go: nothing can be added after.
  void finish();

  uint64_t total() const { return total_; }
  // Every block, once `finish` has compressed the queue.
  const std::deque<Block>& blocks() const { return blocks_; }
  // Bytes the emitted blocks take in a cabinet, headers included: exact (compressing the queue),
  // or an upper bound for the queued blocks.
  uint64_t storedBytes(bool exact);
  // The same for the block not yet emitted: an upper bound, or (exact) by compressing it.
  size_t pendingBytes(bool exact);

 private:
  // One MSZIP block into `out`, deflated with `stream` after the `dictionary` bytes before `data`;
  // `out` is not reallocated when it holds deflateBound's answer.
  static void deflateBlock(z_stream& stream, const uint8_t* data, size_t size, size_t dictionary, CabBytes& out);
  void store(Block& block, const CabBytes& data);
  void emitPending();
  // Hands the queue to the threads as a batch, after the batch before it is stored.
  void launchQueue();
  // Waits for the batch in flight and stores its blocks.
  void finishBatch();
  // Compresses and stores every queued block.
  void compressQueue();
  size_t headerBytes() const { return cabBlockHeaderSize + options_.blockReserve; }

  size_t blockSize() const { return lzx() ? lzxFrameSize : options_.blockSize; }
  bool lzx() const { return (options_.method & cabMethodMask) == cabMethodLzx; }
  void releaseCompressors();

  const CabWriterOptions& options_;
  BlockStore& store_;
  std::unique_ptr<LzxEncoder> lzx_;
  std::vector<z_stream> streams_;  // MSZIP: one per thread, and one for this thread's measures
  std::deque<Block> blocks_;  // grows without moving: no peak of two copies
  uint64_t total_ = 0;
  uint64_t storedBytes_ = 0;  // of the compressed blocks
  CabBytes pending_;
  // MSZIP: the last 32 KiB before the queue, then the queued blocks' bytes; `queued_` holds
  // where each queued block (the last ones of `blocks_`) starts in it.
  CabBytes window_;
  std::vector<size_t> queued_;

  // MSZIP blocks compressed on the threads while more input is read.
  struct Batch {
    CabBytes window;  // window_ as it was handed over
    std::vector<size_t> starts;
    std::vector<uint16_t> sizes;
    std::vector<CabBytes> compressed;
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::string failure;
    std::vector<std::thread> threads;
  };
  std::unique_ptr<Batch> batch_;
  std::unique_ptr<Batch> spare_;  // the last batch done, whose buffers the next one takes
  size_t storedBlocks_ = 0;  // the blocks before this one are in the store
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
  std::vector<uint8_t> buffer(1 << 16);
  bool going = true;
  size_t n;
  while (going && (n = fread(buffer.data(), 1, buffer.size(), file)) > 0) going = told(buffer.data(), n);
  bool failed = ferror(file) != 0;
  fclose(file);
  if (failed) throw CabWriterError("cannot read " + path);
  return going;
}

}  // namespace cabwriter
