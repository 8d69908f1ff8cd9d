// LZX against MSZIP and xz on a corpus gathered at start (binaries and text from this machine):
// our LZX decoder next to zlib's inflate of the same data (MSZIP blocks at level 9, each with the
// previous 32 KiB as history), the compressed sizes at lzx:21, MSZIP level 9 and `xz -6`, and the
// encoder's speed at the default level. The ratios come from the medians of the repetitions.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
#include <zlib.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/bench_corpus.h"
#include "builder/build_options.h"
#include "cabinet/lzx.h"
#include "cabinet/writer/lzx_encoder.h"

namespace {

using namespace benchcorpus;

const uint32_t windowBits = 21;
const int defaultLevel = BuildOptions().level;  // sfxpack build's

struct Corpus {
  Bytes data;
  std::vector<Bytes> lzx;    // frames at lzx:21
  std::vector<Bytes> mszip;  // at level 9
};

std::vector<Bytes> encodeLzx(const Bytes& data) {
  cabwriter::LzxEncoder e(windowBits, defaultLevel, CallTranslation::automatic);
  std::vector<Bytes> frames;
  for (size_t at = 0; at < data.size(); at += lzxFrameSize)
    frames.push_back(e.encodeFrame(data.data() + at, std::min<size_t>(lzxFrameSize, data.size() - at)));
  return frames;
}

Corpus& corpus() {
  static Corpus c;
  if (!c.data.empty()) return c;
  gatherCorpus(c.data);
  c.lzx = encodeLzx(c.data);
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

bool decodeLzx(LzxDecoder* d, const Corpus& c, bool check) {
  lzxReset(d);
  size_t at = 0;
  for (const Bytes& b : c.lzx) {
    uint32_t n = (uint32_t)std::min<size_t>(lzxFrameSize, c.data.size() - at);
    uint8_t* out;
    if (!lzxRun(d, b.data(), (uint32_t)b.size(), n, &out)) return false;
    if (check && memcmp(out, c.data.data() + at, n) != 0) return false;
    at += n;
  }
  return true;
}

void BM_LzxDecode(benchmark::State& state) {
  const Corpus& c = corpus();
  std::unique_ptr<LzxDecoder> d(new LzxDecoder);
  std::unique_ptr<uint8_t[]> window(new uint8_t[1u << windowBits]);
  lzxInit(d.get(), window.get(), windowBits);
  if (!decodeLzx(d.get(), c, true)) return state.SkipWithError("our LZX decoded wrongly");
  for (auto _ : state) benchmark::DoNotOptimize(decodeLzx(d.get(), c, false));
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)c.data.size());
}

void BM_ZlibInflate(benchmark::State& state) {
  const Corpus& c = corpus();
  timeZlibInflate(state, c.mszip, c.data);
}

void BM_LzxEncode(benchmark::State& state) {
  const Corpus& c = corpus();
  for (auto _ : state) benchmark::DoNotOptimize(encodeLzx(c.data).size());
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)c.data.size());
}

BENCHMARK(BM_LzxDecode)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_LzxEncode)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const Corpus& c = corpus();
  size_t lzx = total(c.lzx, 8), mszip = total(c.mszip, 8), xz = xzSize(c.data);
  printf("corpus: %.1f MB in %zu frames\n", c.data.size() / 1e6, c.lzx.size());
  printf("compressed, with the 8-byte block headers: lzx:21 %zu, MSZIP 9 %zu, xz -6 %zu (stream)\n", lzx, mszip, xz);
  printf("lzx:21 is %.1f%% smaller than MSZIP 9 and %.1f%% larger than xz -6\n", 100.0 * (1 - (double)lzx / mszip),
         xz ? 100.0 * ((double)lzx / xz - 1) : 0.0);
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& t = reporter.times;
  if (t.count("BM_LzxDecode") && t.count("BM_ZlibInflate"))
    printf("decoding, median ms: LZX %.2f (%.0f MB/s), zlib %.2f (%.0f MB/s); ratio zlib/LZX = %.3f\n",
           t["BM_LzxDecode"], c.data.size() / 1e3 / t["BM_LzxDecode"], t["BM_ZlibInflate"],
           c.data.size() / 1e3 / t["BM_ZlibInflate"], t["BM_ZlibInflate"] / t["BM_LzxDecode"]);
  if (t.count("BM_LzxEncode"))
    printf("encoding at level %d, median: %.0f ms, %.1f MB/s\n", defaultLevel, t["BM_LzxEncode"],
           c.data.size() / 1e3 / t["BM_LzxEncode"]);
  benchmark::Shutdown();
  return 0;
}
