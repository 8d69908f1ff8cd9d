// Shared by the builder's tests: a temporary folder, files written into it, and a fake stub.
#pragma once
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "builder/file_io.h"
#include "cabinet/writer/cab_writer.h"

namespace buildertest {

namespace fs = std::filesystem;

inline void writeFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

inline std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::string noiseText(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (char& c : s) {
    seed = seed * 1103515245u + 12345u;
    c = (char)(seed >> 23);
  }
  return s;
}

class TempFolder {
 public:
  TempFolder() {
    char name[] = "/tmp/sfxpackXXXXXX";
    path_ = mkdtemp(name);
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
  }
  fs::path operator/(const std::string& rest) const { return path_ / rest; }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A bare PE image: one section whose raw data ends where the file ends.
inline Bytes fakeStub() {
  Bytes b(0x400);
  b[0] = 'M';
  b[1] = 'Z';
  b[60] = 0x80;
  memcpy(&b[0x80], "PE\0\0", 4);
  b[0x80 + 6] = 1;     // one section
  b[0x80 + 20] = 224;  // optional header size
  size_t section = 0x80 + 24 + 224;
  b[section + 17] = 0x02;  // raw size 0x200
  b[section + 21] = 0x02;  // raw pointer 0x200
  return b;
}

// A stored file of 7000 bytes written as a spanning set of at least three cabinets, saved in `t`,
// as the --part arguments that append them in order.
inline std::vector<std::string> spanningSetPartArguments(const TempFolder& t) {
  CabWriterOptions o;
  o.spanning = true;
  o.method = cabMethodStored;
  o.maxCabinetSize = 3000;
  o.blockSize = 1000;
  CabEntry e;
  e.storedName = "long.bin";
  e.data.assign(7000, 7);
  CabinetSet set = writeCabinetSet({e}, {}, o);
  std::vector<std::string> args;
  for (size_t k = 0; k < set.cabinets.size(); ++k) {
    std::string path = (t / ("p" + std::to_string(k))).string();
    writeWholeFile(path, set.cabinets[k]);
    args.insert(args.end(), {"--part", path});
  }
  return args;
}

}  // namespace buildertest
