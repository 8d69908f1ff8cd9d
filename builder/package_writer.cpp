#include "builder/package_writer.h"

#include <errno.h>
#include <string.h>

#include <algorithm>

#include "builder/errors.h"
#include "builder/parts_crc.h"
#include "builder/package_file.h"
#include "cabinet/cab_format.h"
#include "cabinet/writer/large_file.h"
#include "package/package_check.h"
#include "package/part_cipher.h"
#include "platform/byte_order.h"

namespace {

void fail(const std::string& what, const std::string& path) {
  throw CommandError("cannot " + what + " " + path + ": " + strerror(errno));
}

}  // namespace

PartsFile::PartsFile(const std::string& path) : path_(path), file_(fopen(path.c_str(), "w+b")), crc_(crcRegisterStart) {
  if (!file_) fail("make the temporary file", path_);
}

PartsFile::~PartsFile() {
  fclose(file_);
  remove(path_.c_str());
}

void PartsFile::write(const uint8_t* data, size_t size) {
  if (fwrite(data, 1, size, file_) != size) fail("write", path_);
  crc_ = partsCrc(data, size, crc_);
  end_ += size;
}

void PartsFile::patch(uint64_t at, const uint8_t* data, size_t size) {
  uint64_t start = ends_.empty() ? 0 : ends_.back();
  if (!seekFile(file_, start + at) || fwrite(data, 1, size, file_) != size || !seekFile(file_, end_)) fail("write", path_);
  crc_ = partsCrcFilledIn(crc_, data, size, end_ - (start + at + size));
}

void PartsFile::endCabinet() { ends_.push_back(end_); }

uint64_t PartsFile::size(size_t part) const { return ends_[part] - (part ? ends_[part - 1] : 0); }

void PartsFile::stampSetId() {
  uint8_t id[2];
  putLittle16(id, (uint16_t)(crc_ ^ crc_ >> 16));
  for (size_t k = 0; k < count(); ++k) {
    uint64_t start = k ? ends_[k - 1] : 0;
    if (!seekFile(file_, start + cabHeaderSetIdAt) || fwrite(id, 1, 2, file_) != 2) fail("write", path_);
  }
}

void PartsFile::read(size_t part, const std::function<void(const uint8_t*, size_t)>& each) {
  uint64_t at = part ? ends_[part - 1] : 0, left = size(part);
  if (!seekFile(file_, at)) fail("read", path_);
  Bytes buffer(1 << 20);
  while (left > 0) {
    size_t n = (size_t)std::min<uint64_t>(left, buffer.size());
    if (fread(buffer.data(), 1, n, file_) != n) fail("read", path_);
    each(buffer.data(), n);
    left -= n;
  }
}

uint64_t writePackage(const std::string& path, const Bytes& stub, const SettingsDescription& settings,
                      PartsFile& built, const std::vector<Bytes>& added, const std::string& password) {
  std::vector<uint64_t> sizes;
  for (size_t k = 0; k < built.count(); ++k) sizes.push_back(built.size(k));
  for (const Bytes& part : added) sizes.push_back(part.size());
  Bytes head = packageHead(stub, settings, sizes, 0);  // checks the limit; the CRC comes at the end

  FILE* out = fopen(path.c_str(), "wb");
  if (!out) fail("write", path);
  Bytes key(password.size());
  deriveCipherKey(password.c_str(), (uint32_t)password.size(), key.data());
  uint32_t crc = crcRegisterStart;
  uint64_t size = head.size();
  Bytes piece;
  uint32_t inPart = 0;
  auto put = [&](const uint8_t* data, size_t n) {
    piece.assign(data, data + n);
    if (!key.empty()) cipherBytes(piece.data(), (uint32_t)n, inPart, key.data(), (uint32_t)key.size(), cipherEncode);
    crc = partsCrc(piece.data(), n, crc);
    inPart += (uint32_t)n;
    size += n;
    return fwrite(piece.data(), 1, n, out) == n;
  };
  bool written = fwrite(head.data(), 1, head.size(), out) == head.size();
  try {
    for (size_t k = 0; k < built.count(); ++k, inPart = 0)
      built.read(k, [&](const uint8_t* data, size_t n) { written = put(data, n) && written; });
  } catch (const CommandError&) {
    fclose(out);
    remove(path.c_str());
    throw;
  }
  for (const Bytes& part : added) {
    written = put(part.data(), part.size()) && written;
    inPart = 0;
  }
  head = packageHead(stub, settings, sizes, ~crc);
  written = written && seekFile(out, 0) && fwrite(head.data(), 1, head.size(), out) == head.size();
  if (fclose(out) != 0 || !written) {
    remove(path.c_str());
    fail("write", path);
  }
  return size;
}
