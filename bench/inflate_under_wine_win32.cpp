// The stub's inflate as the stub runs it (i686, the stub's compiler flags, under Wine) against
// zlib's inflate on the same MSZIP blocks: 32 KiB blocks, each one deflate stream with the
// previous block as history, as cabinets carry them. bench/inflate_under_wine.sh gathers the
// corpus and runs this program; it prints the median of each decoder's repetitions, taken in
// alternation, and the ratio zlib time / our time.
//
//   bench_inflate_wine CORPUS [REPETITIONS]
#include <windows.h>
#include <stdio.h>
#include <string.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "cabinet/inflate.h"

namespace {

typedef std::vector<uint8_t> Bytes;

const size_t blockSize = 32768;

struct Corpus {
  Bytes data;
  std::vector<Bytes> blocks;  // "CK" and the deflate stream
};

bool readCorpus(const char* path, Corpus& c) {
  FILE* in = fopen(path, "rb");
  if (!in) return false;
  uint8_t buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, in)) > 0) c.data.insert(c.data.end(), buffer, buffer + n);
  fclose(in);
  z_stream z{};
  for (size_t at = 0; at < c.data.size(); at += blockSize) {
    size_t size = std::min(blockSize, c.data.size() - at);
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    if (at) deflateSetDictionary(&z, c.data.data() + at - blockSize, blockSize);
    Bytes block(2 + deflateBound(&z, size));
    block[0] = 'C';
    block[1] = 'K';
    z.next_in = c.data.data() + at;
    z.avail_in = (uInt)size;
    z.next_out = block.data() + 2;
    z.avail_out = (uInt)block.size() - 2;
    deflate(&z, Z_FINISH);
    block.resize(2 + z.total_out);
    deflateEnd(&z);
    c.blocks.push_back(block);
  }
  return !c.data.empty();
}

bool ours(Inflater* f, const Corpus& c, bool check) {
  inflaterReset(f);
  size_t at = 0;
  for (const Bytes& b : c.blocks) {
    uint32_t n = (uint32_t)std::min(blockSize, c.data.size() - at), got;
    uint8_t* out;
    if (!inflaterRun(f, b.data() + 2, (uint32_t)b.size() - 2, n, &out, &got) || got != n) return false;
    if (check && memcmp(out, c.data.data() + at, n) != 0) return false;
    at += n;
  }
  return true;
}

bool zlibs(z_stream* z, Bytes* buffers, const Corpus& c, bool check) {
  size_t at = 0, k = 0;
  for (const Bytes& b : c.blocks) {
    uint32_t n = (uint32_t)std::min(blockSize, c.data.size() - at);
    Bytes& out = buffers[k & 1];
    inflateReset(z);
    if (k) inflateSetDictionary(z, buffers[(k - 1) & 1].data(), blockSize);
    z->next_in = (Bytef*)b.data() + 2;
    z->avail_in = (uInt)b.size() - 2;
    z->next_out = out.data();
    z->avail_out = (uInt)out.size();
    if (inflate(z, Z_FINISH) != Z_STREAM_END || z->total_out != n) return false;
    if (check && memcmp(out.data(), c.data.data() + at, n) != 0) return false;
    at += n;
    ++k;
  }
  return true;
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
  Corpus c;
  if (!readCorpus(argv[1], c)) {
    fprintf(stderr, "cannot read the corpus %s\n", argv[1]);
    return 1;
  }
  size_t compressed = 0;
  for (const Bytes& b : c.blocks) compressed += b.size();
  printf("corpus: %.1f MB in %u blocks, %.1f MB compressed\n", c.data.size() / 1e6,
         (unsigned)c.blocks.size(), compressed / 1e6);

  std::unique_ptr<Inflater> f(new Inflater);
  inflaterInit(f.get());
  z_stream z{};
  inflateInit2(&z, -15);
  Bytes buffers[2] = {Bytes(blockSize), Bytes(blockSize)};
  if (!ours(f.get(), c, true) || !zlibs(&z, buffers, c, true)) {
    fprintf(stderr, "a decoder decoded wrongly\n");
    return 1;
  }
  std::vector<double> ourTimes, zlibTimes;
  for (int r = 0; r < repetitions; ++r) {
    LARGE_INTEGER t0, t1, t2;
    QueryPerformanceCounter(&t0);
    ours(f.get(), c, false);
    QueryPerformanceCounter(&t1);
    zlibs(&z, buffers, c, false);
    QueryPerformanceCounter(&t2);
    ourTimes.push_back(milliseconds(t0, t1));
    zlibTimes.push_back(milliseconds(t1, t2));
  }
  inflateEnd(&z);
  double ourTime = median(ourTimes), zlibTime = median(zlibTimes);
  double megabytes = c.data.size() / 1e6;
  printf("median of %d: ours %.1f ms (%.0f MB/s), zlib %.1f ms (%.0f MB/s); ratio zlib/ours = %.3f\n",
         repetitions, ourTime, megabytes / ourTime * 1000, zlibTime, megabytes / zlibTime * 1000,
         zlibTime / ourTime);
  return 0;
}
