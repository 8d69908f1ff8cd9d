// Our inflate against zlib's on the same MSZIP data: 32 KiB blocks, each one deflate stream with
// the previous block as history, as cabinets carry them. The corpus (at least 20 MB of binaries
// and text from this machine) is gathered at start; the ratio zlib time / our time is printed
// from the median of the repetitions.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <string.h>
#include <zlib.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_corpus.h"
#include "cabinet/inflate.h"

namespace {

using namespace benchcorpus;

struct Corpus {
  Bytes data;
  std::vector<Bytes> blocks;  // "CK" and the deflate stream
};

Corpus& corpus() {
  static Corpus c;
  if (!c.data.empty()) return c;
  gatherCorpus(c.data);
  c.blocks = mszipBlocks(c.data, 6);
  return c;
}

size_t compressedSize() {
  size_t n = 0;
  for (const Bytes& b : corpus().blocks) n += b.size();
  return n;
}

void BM_OurInflate(benchmark::State& state) {
  const Corpus& c = corpus();
  std::unique_ptr<Inflater> f(new Inflater);
  inflaterInit(f.get());
  if (!ourInflateBlocks(f.get(), c.blocks, c.data, true)) return state.SkipWithError("our inflate decoded wrongly");
  for (auto _ : state) benchmark::DoNotOptimize(ourInflateBlocks(f.get(), c.blocks, c.data, false));
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)c.data.size());
}

void BM_ZlibInflate(benchmark::State& state) {
  const Corpus& c = corpus();
  timeZlibInflate(state, c.blocks, c.data);
}

BENCHMARK(BM_OurInflate)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const Corpus& c = corpus();
  printf("corpus: %.1f MB in %zu blocks, %.1f MB compressed\n", c.data.size() / 1e6,
         c.blocks.size(), compressedSize() / 1e6);
  if (c.data.size() < 20000000) {
    fprintf(stderr, "corpus smaller than 20 MB\n");
    return 1;
  }
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (reporter.times.count("BM_OurInflate") && reporter.times.count("BM_ZlibInflate")) {
    double ourTime = reporter.times["BM_OurInflate"], zlibTime = reporter.times["BM_ZlibInflate"];
    printf("median ms: ours %.2f, zlib %.2f; ratio zlib/ours = %.3f\n", ourTime, zlibTime,
           zlibTime / ourTime);
  }
  benchmark::Shutdown();
  return 0;
}
