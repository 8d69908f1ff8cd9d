// A small cabinet parser for the writer's tests, written apart from the writer so that the two do
// not share mistakes: header, reserve, names, folder and file tables, data blocks with their
// checksums recomputed, and MSZIP blocks inflated by zlib with the window carried.
#pragma once
#include <gtest/gtest.h>
#include <stdint.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace cabtest {

typedef std::vector<uint8_t> Bytes;

struct Block {
  uint32_t checksum;
  uint16_t compressedSize, uncompressedSize;
  Bytes reserve, data;
  bool checksumRight;
};

struct Folder {
  uint32_t firstBlock;
  uint16_t blockCount, type;
  Bytes reserve;
  std::vector<Block> blocks;
};

struct File {
  uint32_t size, offset;
  uint16_t folder, date, time, attributes;
  std::string name;
};

struct Cabinet {
  uint32_t cabinetSize, filesOffset;
  uint16_t version, folderCount, fileCount, flags, setId, index;
  uint16_t headerReserveSize = 0;
  uint8_t folderReserveSize = 0, blockReserveSize = 0;
  Bytes headerReserve;
  std::string prevCabinet, prevDisk, nextCabinet, nextDisk;
  uint32_t folderTableOffset;
  std::vector<Folder> folders;
  std::vector<File> files;
};

// The checksum, bytes taken as little-endian words; a tail of one to three bytes is read as a
// big-endian value.
inline uint32_t checksum(const uint8_t* p, size_t n, uint32_t seed) {
  size_t whole = n - n % 4;
  for (size_t i = 0; i < whole; ++i) seed ^= (uint32_t)p[i] << (8 * (i % 4));
  uint32_t tail = 0;
  for (size_t i = whole; i < n; ++i) tail = tail << 8 | p[i];
  return seed ^ tail;
}

class Reader {
 public:
  explicit Reader(const Bytes& b) : b_(b) {}
  uint32_t u(size_t at, int width) const {
    if (at + width > b_.size()) throw std::out_of_range("read past the end of the cabinet");
    uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = v << 8 | b_[at + i];
    return v;
  }
  std::string name(size_t& at) const {
    std::string s;
    while (u(at, 1) != 0) s += (char)b_[at++];
    ++at;
    return s;
  }
  Bytes slice(size_t at, size_t n) const {
    if (at + n > b_.size()) throw std::out_of_range("slice past the end of the cabinet");
    return Bytes(b_.begin() + at, b_.begin() + at + n);
  }

 private:
  const Bytes& b_;
};

// Parses everything; throws std::out_of_range when a structure runs past the end.
inline Cabinet parse(const Bytes& bytes) {
  Reader r(bytes);
  Cabinet c;
  if (r.u(0, 4) != 0x4643534Du) throw std::out_of_range("no MSCF signature");
  c.cabinetSize = r.u(8, 4);
  c.filesOffset = r.u(16, 4);
  c.version = (uint16_t)r.u(24, 2);
  c.folderCount = (uint16_t)r.u(26, 2);
  c.fileCount = (uint16_t)r.u(28, 2);
  c.flags = (uint16_t)r.u(30, 2);
  c.setId = (uint16_t)r.u(32, 2);
  c.index = (uint16_t)r.u(34, 2);
  size_t at = 36;
  if (c.flags & 4) {
    c.headerReserveSize = (uint16_t)r.u(36, 2);
    c.folderReserveSize = (uint8_t)r.u(38, 1);
    c.blockReserveSize = (uint8_t)r.u(39, 1);
    c.headerReserve = r.slice(40, c.headerReserveSize);
    at = 40 + c.headerReserveSize;
  }
  if (c.flags & 1) {
    c.prevCabinet = r.name(at);
    c.prevDisk = r.name(at);
  }
  if (c.flags & 2) {
    c.nextCabinet = r.name(at);
    c.nextDisk = r.name(at);
  }
  c.folderTableOffset = (uint32_t)at;
  for (int f = 0; f < c.folderCount; ++f) {
    Folder folder;
    folder.firstBlock = r.u(at, 4);
    folder.blockCount = (uint16_t)r.u(at + 4, 2);
    folder.type = (uint16_t)r.u(at + 6, 2);
    folder.reserve = r.slice(at + 8, c.folderReserveSize);
    at += 8 + c.folderReserveSize;
    size_t blockAt = folder.firstBlock;
    for (int k = 0; k < folder.blockCount; ++k) {
      Block block;
      block.checksum = r.u(blockAt, 4);
      block.compressedSize = (uint16_t)r.u(blockAt + 4, 2);
      block.uncompressedSize = (uint16_t)r.u(blockAt + 6, 2);
      block.reserve = r.slice(blockAt + 8, c.blockReserveSize);
      block.data = r.slice(blockAt + 8 + c.blockReserveSize, block.compressedSize);
      block.checksumRight =
          checksum(&bytes[blockAt + 4], 4, checksum(block.data.data(), block.data.size(), 0)) == block.checksum;
      blockAt += 8 + c.blockReserveSize + block.compressedSize;
      folder.blocks.push_back(block);
    }
    c.folders.push_back(folder);
  }
  at = c.filesOffset;
  for (int f = 0; f < c.fileCount; ++f) {
    File file;
    file.size = r.u(at, 4);
    file.offset = r.u(at + 4, 4);
    file.folder = (uint16_t)r.u(at + 8, 2);
    file.date = (uint16_t)r.u(at + 10, 2);
    file.time = (uint16_t)r.u(at + 12, 2);
    file.attributes = (uint16_t)r.u(at + 14, 2);
    at += 16;
    file.name = r.name(at);
    c.files.push_back(file);
  }
  return c;
}

// Decodes one (whole, joined) block with the method's rules, carrying `window` (the folder's
// output so far). Fails the test on a malformed block.
inline void decodeBlock(uint16_t type, const Bytes& data, uint16_t size, Bytes& window, Bytes& out) {
  if ((type & 0x0F) == 0) {
    EXPECT_EQ(data.size(), size) << "a stored block's sizes differ";
    out.insert(out.end(), data.begin(), data.end());
    window.insert(window.end(), data.begin(), data.end());
    return;
  }
  ASSERT_EQ(type & 0x0F, 1) << "only MSZIP is decoded here";
  ASSERT_GE(data.size(), 2u);
  ASSERT_EQ(data[0], 'C');
  ASSERT_EQ(data[1], 'K');
  z_stream z{};
  ASSERT_EQ(inflateInit2(&z, -15), Z_OK);
  if (!window.empty()) {
    size_t keep = window.size() < 32768 ? window.size() : 32768;
    ASSERT_EQ(inflateSetDictionary(&z, window.data() + window.size() - keep, (uInt)keep), Z_OK);
  }
  Bytes result(size + 1);
  z.next_in = const_cast<Bytef*>(data.data() + 2);
  z.avail_in = (uInt)(data.size() - 2);
  z.next_out = result.data();
  z.avail_out = (uInt)result.size();
  int rc = inflate(&z, Z_FINISH);
  EXPECT_EQ(rc, Z_STREAM_END) << "the block holds no complete deflate stream";
  EXPECT_EQ(z.avail_in, 0u) << "bytes after the block's final deflate block";
  result.resize(result.size() - z.avail_out);
  inflateEnd(&z);
  EXPECT_EQ(result.size(), size) << "the block yields another size than its header says";
  out.insert(out.end(), result.begin(), result.end());
  window.insert(window.end(), result.begin(), result.end());
}

// The uncompressed stream of every folder of a set, with continued folders joined: folder 0 of a
// cabinet continues the previous cabinet's last folder when that folder's last block is split or
// when no file entry of folder 0 starts at offset 0 (a fresh folder's first file does).
struct SetStreams {
  std::vector<Bytes> folders;
  // For cabinet k and its folder f, the position in `folders`.
  std::vector<std::vector<size_t>> folderOf;
};

inline bool folderZeroContinues(const Cabinet& prev, const Cabinet& cab) {
  if (prev.folders.empty() || cab.folders.empty()) return false;
  const Folder& last = prev.folders.back();
  if (!last.blocks.empty() && last.blocks.back().uncompressedSize == 0) return true;
  for (const File& f : cab.files)
    if ((f.folder == 0 || (f.folder == 0xFFFE && cab.folderCount == 1)) && f.offset == 0) return false;
  return true;
}

inline SetStreams decodeSet(const std::vector<Cabinet>& set) {
  SetStreams s;
  Bytes window, held;
  for (size_t k = 0; k < set.size(); ++k) {
    const Cabinet& cab = set[k];
    s.folderOf.emplace_back();
    for (size_t f = 0; f < cab.folders.size(); ++f) {
      bool continued = f == 0 && k > 0 && folderZeroContinues(set[k - 1], cab);
      if (!continued) {
        s.folders.emplace_back();
        window.clear();
        EXPECT_TRUE(held.empty()) << "a split block was not continued";
        held.clear();
      }
      s.folderOf.back().push_back(s.folders.size() - 1);
      for (const Block& b : cab.folders[f].blocks) {
        held.insert(held.end(), b.data.begin(), b.data.end());
        if (b.uncompressedSize == 0) continue;  // first part of a split block
        decodeBlock(cab.folders[f].type, held, b.uncompressedSize, window, s.folders.back());
        held.clear();
      }
    }
  }
  return s;
}

}  // namespace cabtest
