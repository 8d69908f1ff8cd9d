// LZX against MSZIP and xz on a corpus gathered at start (binaries and text from this machine):
// our LZX decoder next to zlib's inflate of the same data (MSZIP blocks at level 9, each with the
// previous 32 KiB as history), the compressed sizes at lzx:21, MSZIP level 9 and `xz -6`, and the
// encoder's speed at the default level. The two decoders run in alternation, one pass of each per
// repetition, so that a change in the machine's load falls on both; the ratio comes from their
// medians. The LZX decoding is timed twice: on the frames as `sfxpack build` makes them (which
// leaves the call translation off for this corpus) and on frames with the translation on, where
// every frame also takes the pass that undoes it.
//
//   bench_lzx [--decode_repetitions=N] [benchmark options for the encoder]
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <zlib.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/bench_corpus.h"
#include "bench/lzx_frames.h"
#include "builder/build_options.h"

namespace {

using namespace benchcorpus;

const int defaultLevel = BuildOptions().level;  // sfxpack build's

struct Corpus {
  Bytes data;
  std::vector<Bytes> lzx;    // frames at lzx:21
  std::vector<Bytes> lzxCalls;  // the same with the call translation on
  std::vector<Bytes> mszip;  // at level 9
};

Corpus& corpus() {
  static Corpus c;
  if (!c.data.empty()) return c;
  gatherCorpus(c.data);
  c.lzx = lzxFrames(c.data);
  c.lzxCalls = lzxFrames(c.data, CallTranslation::on);
  c.mszip = mszipBlocks(c.data, 9);
  return c;
}

size_t total(const std::vector<Bytes>& blocks, size_t each) {
  size_t n = 0;
  for (const Bytes& b : blocks) n += b.size() + each;
  return n;
}

// xz -6 of the corpus, through a temporary file; 0 when xz cannot be run.
size_t xzSize(const Bytes& data) {
  char path[] = "/tmp/bench_lzx_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return 0;
  bool written = write(fd, data.data(), data.size()) == (ssize_t)data.size();
  close(fd);
  size_t size = 0;
  if (written) {
    FILE* p = popen((std::string("xz -6 -c ") + path).c_str(), "r");
    if (p) {
      char buf[65536];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, p)) > 0) size += n;
      if (pclose(p) != 0) size = 0;
    }
  }
  unlink(path);
  return size;
}

// Both decoders, checked once and then timed in alternation; our LZX decoder on `frames`.
void compareDecoders(const Corpus& c, const std::vector<Bytes>& frames, const char* what, int repetitions) {
  LzxBenchDecoder ours;
  LzxDecoder* d = ours.decoder.get();
  ZlibBlockInflater zi;
  if (!ourLzxFrames(d, frames, c.data, true) || !zlibInflateBlocks(zi, c.mszip, c.data, true)) {
    printf("a decoder decoded wrongly\n");
  } else {
    double lzx, zlib;
    timeInAlternation(
        repetitions, [&] { ourLzxFrames(d, frames, c.data, false); },
        [&] { zlibInflateBlocks(zi, c.mszip, c.data, false); }, &lzx, &zlib);
    printf("decoding%s, median of %d: LZX %.2f ms (%.0f MB/s), zlib %.2f ms (%.0f MB/s); ratio zlib/LZX = %.3f\n",
           what, repetitions, lzx, c.data.size() / 1e3 / lzx, zlib, c.data.size() / 1e3 / zlib, zlib / lzx);
  }
}

void BM_LzxEncode(benchmark::State& state) {
  const Corpus& c = corpus();
  for (auto _ : state) benchmark::DoNotOptimize(lzxFrames(c.data).size());
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)c.data.size());
}

BENCHMARK(BM_LzxEncode)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
  int repetitions = 15;
  for (int i = 1; i < argc; ++i)
    if (strncmp(argv[i], "--decode_repetitions=", 21) == 0) repetitions = atoi(argv[i] + 21);
  benchmark::Initialize(&argc, argv);
  const Corpus& c = corpus();
  size_t lzx = total(c.lzx, 8), mszip = total(c.mszip, 8), xz = xzSize(c.data);
  printf("corpus: %.1f MB in %zu frames\n", c.data.size() / 1e6, c.lzx.size());
  printf("compressed, with the 8-byte block headers: lzx:21 %zu, MSZIP 9 %zu, xz -6 %zu (stream)\n", lzx, mszip, xz);
  printf("lzx:21 is %.1f%% smaller than MSZIP 9 and %.1f%% larger than xz -6\n", 100.0 * (1 - (double)lzx / mszip),
         xz ? 100.0 * ((double)lzx / xz - 1) : 0.0);
  if (repetitions > 0) {
    compareDecoders(c, c.lzx, "", repetitions);
    compareDecoders(c, c.lzxCalls, " with the call translation on", repetitions);
  }
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& t = reporter.times;
  if (t.count("BM_LzxEncode"))
    printf("encoding at level %d, median: %.0f ms, %.1f MB/s\n", defaultLevel, t["BM_LzxEncode"],
           c.data.size() / 1e3 / t["BM_LzxEncode"]);
  benchmark::Shutdown();
  return 0;
}
