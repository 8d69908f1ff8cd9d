// MSZIP blocks as cabinets carry them, the two inflates of them (zlib's and ours), and the timing
// of two decoders in alternation. Shared by the native benchmarks and the one built for Windows,
// so it needs nothing but zlib and the decoder.
#pragma once
#include <stdint.h>
#include <string.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "cabinet/inflate.h"

namespace benchcorpus {

typedef std::vector<uint8_t> Bytes;

const size_t blockSize = 32768;

// MSZIP blocks of `data` as cabinets carry them: "CK" and a deflate stream at `level` per 32 KiB,
// each with the previous block as its history.
inline std::vector<Bytes> mszipBlocks(const Bytes& data, int level) {
  std::vector<Bytes> blocks;
  z_stream z{};
  for (size_t at = 0; at < data.size(); at += blockSize) {
    size_t n = std::min(blockSize, data.size() - at);
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    if (at) deflateSetDictionary(&z, data.data() + at - blockSize, blockSize);
    Bytes block(2 + deflateBound(&z, n));
    block[0] = 'C';
    block[1] = 'K';
    z.next_in = const_cast<Bytef*>(data.data() + at);
    z.avail_in = (uInt)n;
    z.next_out = block.data() + 2;
    z.avail_out = (uInt)block.size() - 2;
    deflate(&z, Z_FINISH);
    block.resize(2 + z.total_out);
    deflateEnd(&z);
    blocks.push_back(block);
  }
  return blocks;
}

// zlib's inflate of mszipBlocks(data), alternating between two block-sized buffers.
struct ZlibBlockInflater {
  z_stream z{};
  Bytes buffers[2] = {Bytes(blockSize), Bytes(blockSize)};
  ZlibBlockInflater() { inflateInit2(&z, -15); }
  ~ZlibBlockInflater() { inflateEnd(&z); }
  ZlibBlockInflater(const ZlibBlockInflater&) = delete;
  ZlibBlockInflater& operator=(const ZlibBlockInflater&) = delete;
};

// Inflates `blocks` with `zi`; compares the output with `data` when `check` is set.
inline bool zlibInflateBlocks(ZlibBlockInflater& zi, const std::vector<Bytes>& blocks, const Bytes& data,
                              bool check) {
  z_stream* z = &zi.z;
  Bytes* buffers = zi.buffers;
  size_t at = 0, k = 0;
  for (const Bytes& b : blocks) {
    uint32_t n = (uint32_t)std::min(blockSize, data.size() - at);
    Bytes& out = buffers[k & 1];
    inflateReset(z);
    if (k) inflateSetDictionary(z, buffers[(k - 1) & 1].data(), blockSize);
    z->next_in = (Bytef*)b.data() + 2;
    z->avail_in = (uInt)b.size() - 2;
    z->next_out = out.data();
    z->avail_out = (uInt)out.size();
    if (inflate(z, Z_FINISH) != Z_STREAM_END || z->total_out != n) return false;
    if (check && memcmp(out.data(), data.data() + at, n) != 0) return false;
    at += n;
    ++k;
  }
  return true;
}

// Our inflate of mszipBlocks(data), the way the cabinet reader runs it: one Inflater whose
// history carries from block to block; compares the output with `data` when `check` is set.
inline bool ourInflateBlocks(Inflater* f, const std::vector<Bytes>& blocks, const Bytes& data, bool check) {
  inflaterReset(f);
  size_t at = 0;
  for (const Bytes& b : blocks) {
    uint32_t n = (uint32_t)std::min(blockSize, data.size() - at), got;
    uint8_t* out;
    if (!inflaterRun(f, b.data() + 2, (uint32_t)b.size() - 2, n, &out, &got) || got != n) return false;
    if (check && memcmp(out, data.data() + at, n) != 0) return false;
    at += n;
  }
  return true;
}

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Runs `ours` and then `theirs` `repetitions` times in turn, so that a change in the machine's
// load falls on both; their median times in milliseconds.
template <typename Ours, typename Theirs>
void timeInAlternation(int repetitions, Ours ours, Theirs theirs, double* ourMedian, double* theirMedian) {
  typedef std::chrono::steady_clock Clock;
  std::vector<double> ourTimes, theirTimes;
  for (int r = 0; r < repetitions; ++r) {
    Clock::time_point t0 = Clock::now();
    ours();
    Clock::time_point t1 = Clock::now();
    theirs();
    Clock::time_point t2 = Clock::now();
    ourTimes.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    theirTimes.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
  }
  *ourMedian = median(ourTimes);
  *theirMedian = median(theirTimes);
}

}  // namespace benchcorpus
