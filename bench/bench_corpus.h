// The benchmarks' corpus: binaries and text from this machine, gathered at run time.
#pragma once
#include <dirent.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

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
inline void gather(const std::vector<std::string>& dirs, size_t budget, std::vector<uint8_t>& out) {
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
inline void gatherCorpus(std::vector<uint8_t>& out) {
  gather({"/usr/bin", "/usr/lib"}, 12u << 20, out);
  gather({"/usr/share/doc", "/usr/include"}, 10u << 20, out);
}

}  // namespace benchcorpus
