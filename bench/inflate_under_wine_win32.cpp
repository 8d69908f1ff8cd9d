// The stub's decoders as the stub runs them (i686, the stub's compiler flags, under Wine) against
// zlib's inflate of the same data. MSZIP: 32 KiB blocks at level 6, each one deflate stream with
// the previous block as history, as cabinets carry them. LZX: the frames of a folder at lzx:21,
// against zlib's inflate of the same data at level 9. bench/inflate_under_wine.sh gathers the
// corpus and runs this program; for each pair it prints the median of each decoder's
// repetitions, taken in alternation, and the ratio zlib time / our time.
//
//   bench_inflate_wine CORPUS [REPETITIONS]
#include <windows.h>
#include <stdio.h>

#include <memory>
#include <vector>

#include "bench/lzx_frames.h"
#include "bench/mszip_blocks.h"

namespace {

using namespace benchcorpus;

bool readCorpus(const char* path, Bytes& data) {
  FILE* in = fopen(path, "rb");
  if (!in) return false;
  uint8_t buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, in)) > 0) data.insert(data.end(), buffer, buffer + n);
  fclose(in);
  return !data.empty();
}

size_t total(const std::vector<Bytes>& blocks) {
  size_t n = 0;
  for (const Bytes& b : blocks) n += b.size();
  return n;
}

void report(const char* what, int repetitions, double ours, double zlib, size_t bytes) {
  printf("%s, median of %d: ours %.1f ms (%.0f MB/s), zlib %.1f ms (%.0f MB/s); ratio zlib/ours = %.3f\n", what,
         repetitions, ours, bytes / 1e3 / ours, zlib, bytes / 1e3 / zlib, zlib / ours);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: bench_inflate_wine CORPUS [REPETITIONS]\n");
    return 2;
  }
  int repetitions = argc > 2 ? atoi(argv[2]) : 9;
  Bytes data;
  if (!readCorpus(argv[1], data)) {
    fprintf(stderr, "cannot read the corpus %s\n", argv[1]);
    return 1;
  }
  std::vector<Bytes> blocks = mszipBlocks(data, 6), blocks9 = mszipBlocks(data, 9), frames = lzxFrames(data);
  printf("corpus: %.1f MB; MSZIP 6 %.1f MB in %u blocks, MSZIP 9 %.1f MB, lzx:21 %.1f MB\n", data.size() / 1e6,
         total(blocks) / 1e6, (unsigned)blocks.size(), total(blocks9) / 1e6, total(frames) / 1e6);

  std::unique_ptr<Inflater> f(new Inflater);
  inflaterInit(f.get());
  LzxBenchDecoder lzx;
  LzxDecoder* d = lzx.decoder.get();
  ZlibBlockInflater zi;
  if (!ourInflateBlocks(f.get(), blocks, data, true) || !zlibInflateBlocks(zi, blocks, data, true) ||
      !ourLzxFrames(d, frames, data, true) || !zlibInflateBlocks(zi, blocks9, data, true)) {
    fprintf(stderr, "a decoder decoded wrongly\n");
    return 1;
  }
  double ours, zlib;
  timeInAlternation(
      repetitions, [&] { ourInflateBlocks(f.get(), blocks, data, false); },
      [&] { zlibInflateBlocks(zi, blocks, data, false); }, &ours, &zlib);
  report("MSZIP", repetitions, ours, zlib, data.size());
  timeInAlternation(
      repetitions, [&] { ourLzxFrames(d, frames, data, false); },
      [&] { zlibInflateBlocks(zi, blocks9, data, false); }, &ours, &zlib);
  report("LZX", repetitions, ours, zlib, data.size());
  return 0;
}
