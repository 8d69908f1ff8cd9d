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

#include "bench/mszip_blocks.h"

namespace benchcorpus {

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

// The benchmark loop of zlibInflateBlocks, after one checked run.
inline void timeZlibInflate(benchmark::State& state, const std::vector<Bytes>& blocks, const Bytes& data) {
  ZlibBlockInflater zlib;
  if (!zlibInflateBlocks(zlib, blocks, data, true)) state.SkipWithError("zlib decoded wrongly");
  else
    for (auto _ : state) benchmark::DoNotOptimize(zlibInflateBlocks(zlib, blocks, data, false));
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)data.size());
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
