// The stub's inflate as the stub runs it (i686, the stub's compiler flags, under Wine) against
// zlib's inflate on the same MSZIP blocks: 32 KiB blocks, each one deflate stream with the
// previous block as history, as cabinets carry them. bench/inflate_under_wine.sh gathers the
// corpus and runs this program; it prints the median of each decoder's repetitions, taken in
// alternation, and the ratio zlib time / our time.
//
//   bench_inflate_wine CORPUS [REPETITIONS]
#include <windows.h>
#include <stdio.h>

#include <algorithm>
#include <memory>
#include <vector>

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

double milliseconds(LARGE_INTEGER from, LARGE_INTEGER to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return 1000.0 * (double)(to.QuadPart - from.QuadPart) / (double)frequency.QuadPart;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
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
  std::vector<Bytes> blocks = mszipBlocks(data, 6);
  size_t compressed = 0;
  for (const Bytes& b : blocks) compressed += b.size();
  printf("corpus: %.1f MB in %u blocks, %.1f MB compressed\n", data.size() / 1e6,
         (unsigned)blocks.size(), compressed / 1e6);

  std::unique_ptr<Inflater> f(new Inflater);
  inflaterInit(f.get());
  z_stream z{};
  inflateInit2(&z, -15);
  Bytes buffers[2] = {Bytes(blockSize), Bytes(blockSize)};
  if (!ourInflateBlocks(f.get(), blocks, data, true) || !zlibInflateBlocks(&z, buffers, blocks, data, true)) {
    fprintf(stderr, "a decoder decoded wrongly\n");
    return 1;
  }
  std::vector<double> ourTimes, zlibTimes;
  for (int r = 0; r < repetitions; ++r) {
    LARGE_INTEGER t0, t1, t2;
    QueryPerformanceCounter(&t0);
    ourInflateBlocks(f.get(), blocks, data, false);
    QueryPerformanceCounter(&t1);
    zlibInflateBlocks(&z, buffers, blocks, data, false);
    QueryPerformanceCounter(&t2);
    ourTimes.push_back(milliseconds(t0, t1));
    zlibTimes.push_back(milliseconds(t1, t2));
  }
  inflateEnd(&z);
  double ourTime = median(ourTimes), zlibTime = median(zlibTimes);
  double megabytes = data.size() / 1e6;
  printf("median of %d: ours %.1f ms (%.0f MB/s), zlib %.1f ms (%.0f MB/s); ratio zlib/ours = %.3f\n",
         repetitions, ourTime, megabytes / ourTime * 1000, zlibTime, megabytes / zlibTime * 1000,
         zlibTime / ourTime);
  return 0;
}
