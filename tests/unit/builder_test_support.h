// Shared by the builder's tests: a temporary folder, files written into it, and a fake stub.
#pragma once
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "builder/build_options.h"
#include "builder/errors.h"
#include "builder/file_io.h"
#include "builder/name_rules.h"
#include "builder/package_file.h"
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

// The stored names of the entries, in their order.
inline std::vector<std::string> storedNames(const PackageNames& names) {
  std::vector<std::string> stored;
  for (size_t i = 0; i < names.entries.size(); ++i) stored.emplace_back(names.entries[i].storedName);
  return stored;
}

// The stored names (components joined by backslashes, sorted) the inputs of `o` give.
inline std::vector<std::string> sortedStoredNames(BuildOptions o) {
  std::ostringstream ignored;
  std::vector<std::string> names = storedNames(preparePackageNames(o, ignored));
  std::sort(names.begin(), names.end());
  return names;
}

// The message of the CommandError that `f` throws, or "<no error>".
inline std::string commandError(const std::function<void()>& f) {
  try {
    f();
  } catch (const CommandError& e) {
    return e.what();
  }
  return "<no error>";
}

// What list, info, test and extract say of a package that does not read: the package, the error,
// what to do.
inline std::string damagedPackage(const std::string& package, const std::string& error) {
  return package + ": " + error + "; get an undamaged copy of the package or build it again";
}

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

// A package of the fake stub with `parts` as they are, made by hand in `t`: sfxpack build refuses
// parts that `sfxpack test` fails (no cabinet, a file running across parts, names the stub refuses).
inline std::string handMadePackage(const TempFolder& t, const std::string& name, const std::vector<Bytes>& parts,
                                   const SettingsDescription& settings = {}) {
  std::string path = (t / name).string();
  writeWholeFile(path, assemblePackage(fakeStub(), settings, parts));
  return path;
}

// The package at `path` with `raw` appended as a further part, by hand.
inline void appendRawPart(const std::string& path, const Bytes& raw) {
  Bytes file = readWholeFile(path);
  PackageView view = readPackageView(file);
  std::vector<Bytes> parts;
  for (const PackagePart& p : view.parts) parts.emplace_back(file.begin() + p.offset, file.begin() + p.offset + p.size);
  parts.push_back(raw);
  writeWholeFile(path, assemblePackage(Bytes(file.begin(), file.begin() + view.imageEnd), view.settings, parts));
}

// The files of spanningSetPartArguments, read.
inline std::vector<Bytes> partsNamedIn(const std::vector<std::string>& partArguments) {
  std::vector<Bytes> parts;
  for (size_t i = 1; i < partArguments.size(); i += 2) parts.push_back(readWholeFile(partArguments[i]));
  return parts;
}

}  // namespace buildertest
