// The benchmarks' corpus (binaries and text from this machine, gathered at run time), its MSZIP
// blocks, zlib's inflate of them, and the reporter that keeps the medians for the ratios.
#pragma once
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace benchcorpus {

typedef std::vector<uint8_t> Bytes;

const size_t blockSize = 32768;

inline void listFiles(const std::string& dir, std::vector<std::string>& out, int depth) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    std::string path = dir + "/" + n;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode) && depth < 6) listFiles(path, out, depth + 1);
    if (S_ISREG(st.st_mode) && st.st_size > 0) out.push_back(path);
  }
}

// Appends whole files from `dirs` (skipping already compressed ones) until `budget` bytes.
inline void gather(const std::vector<std::string>& dirs, size_t budget, Bytes& out) {
  size_t goal = out.size() + budget;
  for (const std::string& dir : dirs) {
    std::vector<std::string> files;
    listFiles(dir, files, 0);
    for (const std::string& f : files) {
      if (out.size() >= goal) return;
      size_t dot = f.rfind('.');
      std::string ext = dot == std::string::npos ? "" : f.substr(dot);
      if (ext == ".gz" || ext == ".xz" || ext == ".bz2" || ext == ".zst" || ext == ".png") continue;
      FILE* in = fopen(f.c_str(), "rb");
      if (!in) continue;
      uint8_t buf[65536];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, in)) > 0 && out.size() < goal)
        out.insert(out.end(), buf, buf + std::min(n, goal - out.size()));
      fclose(in);
    }
  }
}

// About 12 MB of binaries and libraries, then 10 MB of documentation and headers.
inline void gatherCorpus(Bytes& out) {
  gather({"/usr/bin", "/usr/lib"}, 12u << 20, out);
  gather({"/usr/share/doc", "/usr/include"}, 10u << 20, out);
}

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

// zlib's inflate of mszipBlocks(data), alternating between two block-sized buffers; compares the
// output with `data` when `check` is set.
inline bool zlibInflateBlocks(z_stream* z, Bytes* buffers, const std::vector<Bytes>& blocks, const Bytes& data,
                              bool check) {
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

// The benchmark loop of zlibInflateBlocks, after one checked run.
inline void timeZlibInflate(benchmark::State& state, const std::vector<Bytes>& blocks, const Bytes& data) {
  z_stream z{};
  inflateInit2(&z, -15);
  Bytes buffers[2] = {Bytes(blockSize), Bytes(blockSize)};
  if (!zlibInflateBlocks(&z, buffers, blocks, data, true)) state.SkipWithError("zlib decoded wrongly");
  else
    for (auto _ : state) benchmark::DoNotOptimize(zlibInflateBlocks(&z, buffers, blocks, data, false));
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)data.size());
  inflateEnd(&z);
}

// Keeps the medians (or the plain runs without repetitions) for the ratios.
struct MedianReporter : benchmark::ConsoleReporter {
  std::map<std::string, double> times;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      std::string name = r.benchmark_name();
      bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (median || (r.run_type == Run::RT_Iteration && !times.count(name.substr(0, name.find('/')))))
        times[name.substr(0, name.find('/'))] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace benchcorpus
