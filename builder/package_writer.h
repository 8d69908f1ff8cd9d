// Writing a package without holding it in memory: the cabinet writer puts the parts into a
// temporary file beside the output as it makes them, and the package is then written from the
// stub, the settings and those parts, enciphered and checksummed on the way.
#pragma once
#include <stdint.h>
#include <stdio.h>

#include <functional>
#include <string>
#include <vector>

#include "builder/file_io.h"
#include "builder/settings_codec.h"
#include "cabinet/writer/cab_writer.h"

// The cabinets of one set in a temporary file (removed when the object ends).
class PartsFile : public CabOutput {
 public:
  explicit PartsFile(const std::string& path);
  ~PartsFile() override;
  PartsFile(const PartsFile&) = delete;
  PartsFile& operator=(const PartsFile&) = delete;

  void write(const uint8_t* data, size_t size) override;
  void patch(uint64_t at, const uint8_t* data, size_t size) override;
  void endCabinet() override;

  // Gives every cabinet the set identifier derived from all their bytes as written (with
  // identifier 0), so the same inputs give the same package.
  void stampSetId();

  size_t count() const { return ends_.size(); }
  uint64_t size(size_t part) const;
  // Feeds the part's bytes to `each` in pieces.
  void read(size_t part, const std::function<void(const uint8_t*, size_t)>& each);

 private:
  std::string path_;
  FILE* file_;
  std::vector<uint64_t> ends_;  // of every finished cabinet
  uint64_t end_ = 0;
  uint32_t crc_;
};

// Writes the package to `path`: the stub, the settings (with the part sizes and the integrity
// record), the parts of `built` and then `added`, enciphered with `password` unless it is empty.
// Checks the size limit before it writes anything. Answers the package's size; throws
// CommandError.
uint64_t writePackage(const std::string& path, const Bytes& stub, const SettingsDescription& settings,
                      PartsFile& built, const std::vector<Bytes>& added, const std::string& password);
