/*
 * Builds a package in one temporary file: room for the head, the cabinets behind it, then a rename
 * to the output. The cabinet writer fills a PartsFile through write, patch and endCabinet, after
 * expectCabinets has set the room; writePackage then enciphers and appends parts, writes the head
 * and renames. Offsets count from the first part, with base_ added at each seek. crc_ follows the
 * cabinets' bytes through writes and patches, so unprotected ones need no second reading.
 */
#include "builder/package_writer.h"

#include <assert.h>
#include <errno.h>
#include <string.h>

#include <algorithm>
#include <filesystem>

#include "builder/errors.h"
#include "builder/parts_crc.h"
#include "builder/package_file.h"
#include "cabinet/cab_format.h"
#include "cabinet/writer/large_file.h"
#include "package/package_check.h"
#include "package/part_cipher.h"
#include "platform/byte_order.h"

namespace {

// The parts are read and written in pieces of this size.
const size_t pieceSize = 1 << 20;

// Reads errno, so call it straight after the failing operation.
void fail(const std::string& what, const std::string& path) {
  throw CommandError("cannot " + what + " " + path + ": " + strerror(errno));
}

}  // namespace

// Opened for reading as well as writing, because enciphering reads the parts back.
PartsFile::PartsFile(const std::string& path, std::function<uint64_t(size_t cabinets)> headRoom)
    : path_(path),
      headRoom_(std::move(headRoom)),
      file_(fopen(path.c_str(), "w+b")),
      crc_(crcRegisterStart) {
  if (!file_) fail("make the temporary file", path_);
  buffer_ = bufferFile(file_);
}

// Must come before the first write. With a head of 5000 bytes the first part starts at file offset
// 5000, while start(0) stays 0.
void PartsFile::expectCabinets(size_t cabinets) {
  assert(end_ == 0 && ends_.empty());
  if (!headRoom_) return;
  base_ = headRoom_(cabinets);
  if (!seekFile(file_, base_)) fail("write", path_);
}

PartsFile::~PartsFile() {
  if (kept_) return;
  // file_ is null once becomePackage has closed it; if the rename then failed, the file is still
  // removed.
  if (file_) fclose(file_);
  remove(path_.c_str());
}

void PartsFile::write(const uint8_t* data, size_t size) {
  if (fwrite(data, 1, size, file_) != size) fail("write", path_);
  crc_ = partsCrc(data, size, crc_);
  end_ += size;
}

void PartsFile::patch(uint64_t at, const uint8_t* data, size_t size) {
  // `at` counts from the start of the cabinet being written: after one that ended at 1000,
  // patching at 8 writes at 1008.
  fillIn((ends_.empty() ? 0 : ends_.back()) + at, data, size);
}

// Works on bytes that are still zero, as the CRC update relies on that. It also needs the number
// of bytes that follow: with 1000 written, 4 bytes at 100 leave 896. The last seek returns to the
// end so that the next write appends.
void PartsFile::fillIn(uint64_t at, const uint8_t* data, size_t size) {
  if (!seekFile(file_, base_ + at) || fwrite(data, 1, size, file_) != size || !seekFile(file_, base_ + end_))
    fail("write", path_);
  crc_ = partsCrcFilledIn(crc_, data, size, end_ - (at + size));
}

void PartsFile::endCabinet() { ends_.push_back(end_); }

uint64_t PartsFile::start(size_t part) const { return part ? ends_[part - 1] : 0; }

uint64_t PartsFile::size(size_t part) const { return ends_[part] - start(part); }

void PartsFile::stampSetId() {
  uint8_t id[2];
  // Folds the CRC to 16 bits: 0x12345678 gives 0x5678 ^ 0x1234 = 0x444C. Taken before the loop,
  // because each fillIn changes crc_.
  putLittle16(id, (uint16_t)(crc_ ^ crc_ >> 16));
  for (size_t k = 0; k < count(); ++k) fillIn(start(k) + cabHeaderSetIdAt, id, 2);
}

void PartsFile::read(size_t part, uint64_t at, uint8_t* out, size_t count) {
  assert(at <= size(part) && count <= size(part) - at);
  if (!seekFile(file_, base_ + start(part) + at) || fread(out, 1, count, file_) != count) fail("read", path_);
}

// Each piece lies within one part, whose offsets the cipher counts. Answers the CRC register of
// the parts as they now stand.
uint32_t PartsFile::encipherParts(const Bytes& key) {
  uint32_t crc = crcRegisterStart;
  Bytes buffer(pieceSize);
  for (size_t part = 0; part < count(); ++part)
    for (uint64_t done = 0; done < size(part); done += buffer.size()) {
      size_t n = (size_t)std::min<uint64_t>(size(part) - done, buffer.size());
      read(part, done, buffer.data(), n);
      // The offset restarts at 0 in each part, so a part can be deciphered without the ones before
      // it.
      cipherBytes(buffer.data(), (uint32_t)n, (uint32_t)done, key.data(), (uint32_t)key.size(), cipherEncode);
      crc = partsCrc(buffer.data(), n, crc);
      // The read moved the position past the piece, and C requires a seek between reading and
      // writing one stream.
      if (!seekFile(file_, base_ + start(part) + done) || fwrite(buffer.data(), 1, n, file_) != n) fail("write", path_);
    }
  return crc;
}

uint32_t PartsFile::placeParts(uint64_t headSize, const std::vector<PackageBytes>& added, const Bytes& key) {
  // The writer announced its parts, so they lie where the head leaves them.
  assert(headSize == base_ || end_ == 0);
  base_ = headSize;
  uint32_t crc = key.empty() ? crc_ : encipherParts(key);
  // Enciphering leaves the position wherever its last piece ended, so go to the end before
  // appending.
  if (!seekFile(file_, base_ + end_)) fail("write", path_);
  Bytes buffer(pieceSize);
  for (const PackageBytes& part : added)
    for (uint64_t done = 0; done < part.size; done += buffer.size()) {
      size_t n = (size_t)std::min<uint64_t>(part.size - done, buffer.size());
      part.read(done, buffer.data(), n);
      if (!key.empty())
        cipherBytes(buffer.data(), (uint32_t)n, (uint32_t)done, key.data(), (uint32_t)key.size(), cipherEncode);
      if (fwrite(buffer.data(), 1, n, file_) != n) fail("write", path_);
      // Taken after enciphering, so the CRC covers the bytes as stored.
      crc = partsCrc(buffer.data(), n, crc);
    }
  return crc;
}

void PartsFile::becomePackage(const Bytes& head, const std::string& path) {
  // A longer head would overwrite the first part, a shorter one leave a gap.
  assert(head.size() == base_);
  bool written = seekFile(file_, 0) && fwrite(head.data(), 1, head.size(), file_) == head.size();
  // Closes even after a failed write; buffered data may reach the disk, and fail, as late as here.
  // Windows also refuses to rename an open file.
  bool closed = fclose(file_) == 0;
  file_ = nullptr;
  if (!written || !closed) fail("write", path_);
  std::error_code error;
  std::filesystem::rename(std::filesystem::u8path(path_), std::filesystem::u8path(path), error);
  if (error) throw CommandError("cannot write " + path + ": " + error.message());
  kept_ = true;
}

uint64_t headRoom(const Bytes& stub, const SettingsDescription& settings, size_t parts) {
  // Zeros stand in for the sizes, which relies on the head's length depending on the number of
  // parts and not on their sizes.
  return packageHead(stub, settings, std::vector<uint64_t>(parts, 0), 0).size();
}

uint64_t writePackage(const std::string& path, const Bytes& stub, const SettingsDescription& settings,
                      PartsFile& built, const std::vector<PackageBytes>& added, const std::string& password) {
  std::vector<uint64_t> sizes;
  for (size_t k = 0; k < built.count(); ++k) sizes.push_back(built.size(k));
  for (const PackageBytes& part : added) sizes.push_back(part.size);
  Bytes head = packageHead(stub, settings, sizes, 0);  // checks the limit; the CRC comes at the end
  // An empty password gives an empty key, which placeParts takes as leaving the parts plain.
  Bytes key(password.size());
  deriveCipherKey(password.c_str(), (uint32_t)password.size(), key.data());
  uint32_t crc = built.placeParts(head.size(), added, key);
  // Same sizes, now with the real CRC; the head must come out as long as the first one, whose room
  // is already fixed.
  head = packageHead(stub, settings, sizes, ~crc);
  built.becomePackage(head, path);
  uint64_t size = head.size();
  for (uint64_t part : sizes) size += part;
  return size;
}
