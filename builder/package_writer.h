// Writing a package without holding it in memory or copying it: the cabinet writer puts the parts
// into a temporary file beside the output as it makes them, after room for the package's head,
// whose size follows from the number of parts the writer announces; the head is written in front
// of them, the parts enciphered in place when the package is protected, and the file renamed to
// the output.
#pragma once
#include <stdint.h>
#include <stdio.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "builder/file_io.h"
#include "builder/package_file.h"
#include "builder/settings_codec.h"
#include "cabinet/writer/cab_writer.h"

// The cabinets of one set in a temporary file, removed when the object ends unless it became the
// package.
class PartsFile : public CabOutput {
 public:
  // The parts start `headRoom(cabinets)` bytes into the file, once the writer tells how many
  // cabinets it makes (CabOutput::expectCabinets); at its start without a `headRoom` or that word.
  PartsFile(const std::string& path, std::function<uint64_t(size_t cabinets)> headRoom = nullptr);
  ~PartsFile() override;
  PartsFile(const PartsFile&) = delete;
  PartsFile& operator=(const PartsFile&) = delete;

  void write(const uint8_t* data, size_t size) override;
  void patch(uint64_t at, const uint8_t* data, size_t size) override;
  void endCabinet() override;
  void expectCabinets(size_t cabinets) override;

  // Gives every cabinet the set identifier derived from all their bytes as written (with
  // identifier 0, which the writer leaves there), so the same inputs give the same package.
  void stampSetId();

  size_t count() const { return ends_.size(); }
  uint64_t start(size_t part) const;  // from the first part's start
  uint64_t size(size_t part) const;
  // Fills `out` with the `count` bytes of the part at `at` (within its size).
  void read(size_t part, uint64_t at, uint8_t* out, size_t count);

  // Enciphers the parts, which lie where a head of `headSize` bytes leaves them, in place with
  // `key` unless it is empty, and appends `added` (enciphered too), read in pieces. Answers the
  // CRC register of all the parts as stored.
  uint32_t placeParts(uint64_t headSize, const std::vector<PackageBytes>& added, const Bytes& key);
  // Writes `head` in front of the placed parts and renames the file to `path`.
  void becomePackage(const Bytes& head, const std::string& path);

 private:
  // Writes over zeros at `at` (from the first part's start), keeping the CRC.
  void fillIn(uint64_t at, const uint8_t* data, size_t size);
  uint32_t encipherParts(const Bytes& key);
  std::string path_;
  std::function<uint64_t(size_t)> headRoom_;
  std::unique_ptr<char[]> buffer_;  // bufferFile's
  FILE* file_;
  uint64_t base_ = 0;           // where the first part starts
  std::vector<uint64_t> ends_;  // of every finished cabinet, from base_
  uint64_t end_ = 0;
  uint32_t crc_;  // of the parts as they stand
  bool kept_ = false;
};

// Writes the package to `path`: the stub, the settings (with the part sizes and the integrity
// record), the parts of `built` and then `added`, enciphered with `password` unless it is empty.
// Checks the size limit before it writes anything. Answers the package's size; throws
// CommandError.
uint64_t writePackage(const std::string& path, const Bytes& stub, const SettingsDescription& settings,
                      PartsFile& built, const std::vector<PackageBytes>& added, const std::string& password);

// The room to leave for the package's head of `parts` parts. Throws CommandError.
uint64_t headRoom(const Bytes& stub, const SettingsDescription& settings, size_t parts);
