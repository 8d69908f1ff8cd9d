// Test harness for the cabinet reader: in-memory files and allocations behind the reader's
// callbacks, a notification recorder, a small cabinet builder and MSZIP blocks made with zlib.
#pragma once
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cabinet/cab_reader.h"

namespace cabtest {

typedef std::vector<uint8_t> Bytes;

// ---------------------------------------------------------------- files and memory

struct ReadRecord {
  CabHandle handle;
  std::string file;
  // Position before the read; count is what was delivered, which may be less than what was asked
  // for.
  uint32_t offset;
  uint32_t count;
};

// Entries stay in the list after closing, only marked as not open. Handle numbers are thus never
// reused within a test, and a second close can be told from a close of a newer file.
struct OpenFile {
  std::string name;
  uint32_t position = 0;
  bool open = true;
};

struct MemFs {
  std::map<std::string, Bytes> files;
  std::vector<OpenFile> handles;  // handle = index + firstHandle
  std::vector<ReadRecord> reads;
  // Every path passed to memOpen, failed opens included; openArgs grows in step with it.
  std::vector<std::string> opened;
  std::vector<std::pair<int32_t, int32_t>> openArgs;
  // What memClose returns for a handle that was open, so a test can make closing appear to fail.
  int32_t closeResult = 0;
  bool failWrite = false;
  int doubleCloses = 0;
  // Allocation bookkeeping.
  std::map<void*, uint32_t> blocks;
  // Sums of the requested sizes, not of what malloc really takes.
  size_t liveBytes = 0, peakBytes = 0;
  int allocCalls = 0;
  // -1 matches no call, since allocCalls counts up from 0.
  int failAlloc = -1;  // the allocation with this number (from 0) fails
};
const CabHandle firstHandle = 100;

// The reader's callbacks receive no context argument, so the state they work on has to be
// reachable globally.
inline MemFs& fs() {
  static MemFs instance;
  return instance;
}
// Also forgets open handles and live allocations. Call it only while no ReaderBox exists, or the
// reader's blocks will be unknown to memFreeTest when it is destroyed.
inline void resetFs() { fs() = MemFs(); }

// Null for a number never issued or already closed. The pointer goes stale with the next
// openNamed, which may move the list.
inline OpenFile* handleFile(CabHandle h) {
  size_t i = (size_t)(h - firstHandle);
  if (h < firstHandle || i >= fs().handles.size() || !fs().handles[i].open) return nullptr;
  return &fs().handles[i];
}

// Does not check that the file exists and leaves no trace in opened. Tests use it for their own
// handles, the recorder for output files.
inline CabHandle openNamed(const std::string& name) {
  fs().handles.push_back(OpenFile{name});
  return firstHandle + (CabHandle)fs().handles.size() - 1;
}

inline CabHandle memOpen(char* path, int32_t flags, int32_t mode) {
  // Logged before the existence check, so a failed open is visible too.
  fs().opened.push_back(path);
  fs().openArgs.push_back({flags, mode});
  if (!fs().files.count(path)) return -1;
  return openNamed(path);
}

inline uint32_t memRead(CabHandle h, void* buffer, uint32_t count) {
  OpenFile* f = handleFile(h);
  if (!f) return (uint32_t)-1;
  const Bytes& b = fs().files[f->name];
  // A seek may leave the position past the end. Such a read has 0 bytes left, where a plain
  // subtraction would wrap to a huge count.
  uint32_t left = f->position < b.size() ? (uint32_t)b.size() - f->position : 0;
  uint32_t n = count < left ? count : left;
  if (n) memcpy(buffer, b.data() + f->position, n);
  // Runs before the position moves, so the record holds the starting offset. Reads that deliver
  // nothing are recorded as well.
  fs().reads.push_back({h, f->name, f->position, n});
  f->position += n;
  return n;
}

inline uint32_t memWrite(CabHandle h, const void* buffer, uint32_t count) {
  OpenFile* f = handleFile(h);
  if (!f || fs().failWrite) return 0;
  Bytes& b = fs().files[f->name];
  const uint8_t* p = (const uint8_t*)buffer;
  // Appends whatever the handle's position is. Whoever opens an output must empty it first, as
  // recordNotify does.
  b.insert(b.end(), p, p + count);
  return count;
}

inline int32_t memClose(CabHandle h) {
  OpenFile* f = handleFile(h);
  if (!f) {
    // Any handle that is not open counts here, a number never issued as well as one closed before.
    ++fs().doubleCloses;
    return -1;
  }
  f->open = false;
  return fs().closeResult;
}

inline int32_t memSeek(CabHandle h, int32_t distance, int32_t origin) {
  OpenFile* f = handleFile(h);
  if (!f) return -1;
  // Origins follow the C library: 0 is the start, 1 the current position, and any other value is
  // taken as the end.
  int64_t base = origin == 0 ? 0 : origin == 1 ? f->position : (int64_t)fs().files[f->name].size();
  int64_t at = base + distance;
  // Going past the end is allowed, as with real files. Only positions that are negative or do not
  // fit the 32-bit result are refused.
  if (at < 0 || at > INT32_MAX) return -1;
  f->position = (uint32_t)at;
  return (int32_t)at;
}

inline void* memAllocTest(uint32_t size) {
  MemFs& m = fs();
  // Counts failed calls too, so the call after a forced failure has another number and can
  // succeed.
  if (m.allocCalls++ == m.failAlloc) return nullptr;
  // malloc(0) may return null, which would look like a failed allocation.
  void* p = malloc(size ? size : 1);
  m.blocks[p] = size;
  m.liveBytes += size;
  if (m.liveBytes > m.peakBytes) m.peakBytes = m.liveBytes;
  return p;
}

inline void memFreeTest(void* p) {
  MemFs& m = fs();
  auto it = m.blocks.find(p);
  // A failed ASSERT returns from the function, so a pointer that is not in the list never reaches
  // free.
  ASSERT_TRUE(it != m.blocks.end()) << "free of a block not allocated";
  m.liveBytes -= it->second;
  m.blocks.erase(it);
  free(p);
}

inline int readsOn(CabHandle h) {
  int n = 0;
  for (const ReadRecord& r : fs().reads) n += r.handle == h;
  return n;
}

inline int openHandleCount() {
  int n = 0;
  for (const OpenFile& f : fs().handles) n += f.open;
  return n;
}

// ---------------------------------------------------------------- notifications

struct Event {
  int32_t kind;
  // Owned copies of the texts, so that a test can look at them after the copy has ended.
  std::string fileName, cabinetName, diskName, cabinetPath;
  int32_t size;
  uint16_t date, time, attributes, setId, cabinetIndex, folderIndex;
  int32_t error;
  CabHandle handle;
};

// Stands for "no answer of my own". It must differ from the real answers 0, 1, -1 and any handle.
const intptr_t useDefault = INTPTR_MIN;

// Passed as the userValue of cabCopy. By default every file is written to "out/<name>", closed
// on NotifyCloseFile, and a repeated NotifyNextCabinet request stops the copy.
struct Session {
  std::vector<Event> events;
  std::function<intptr_t(int32_t, ReaderNotification*)> answer;  // useDefault: default answer
  std::vector<int> closedOutputs;

  std::string output(const std::string& name) const {
    auto it = fs().files.find("out/" + name);
    // Tells a file that was never created from one that was created and stayed empty.
    return it == fs().files.end() ? std::string("<none>")
                                  : std::string(it->second.begin(), it->second.end());
  }
  std::vector<int32_t> kinds() const {
    std::vector<int32_t> k;
    for (const Event& e : events) k.push_back(e.kind);
    return k;
  }
};

inline std::string textOrEmpty(const char* text) { return text ? text : ""; }

inline intptr_t recordNotify(int32_t kind, ReaderNotification* n) {
  // Every cabCopy that uses this recorder must pass a Session as its user value and keep it alive
  // until the call returns.
  Session* s = (Session*)n->userValue;
  Event e{kind, textOrEmpty(n->fileName), textOrEmpty(n->cabinetName), textOrEmpty(n->diskName),
          textOrEmpty(n->cabinetPath), n->size, n->date, n->time, n->attributes, n->setId,
          n->cabinetIndex, n->folderIndex, n->error, n->handle};
  // Recorded before any answer is chosen, so the event that stops a copy is in the list too.
  s->events.push_back(e);
  if (s->answer) {
    intptr_t r = s->answer(kind, n);
    if (r != useDefault) return r;
  }
  switch (kind) {
    case NotifyCopyFile:
      // Indexing creates the entry, so even an empty file exists afterwards. Clearing drops the
      // result of an earlier copy, to which memWrite would otherwise append.
      fs().files["out/" + std::string(n->fileName)].clear();
      return openNamed("out/" + std::string(n->fileName));
    case NotifyCloseFile:
      memClose(n->handle);
      return 1;
    case NotifyNextCabinet:
      return n->error ? -1 : 0;
    default:
      return 0;
  }
}

// A reader on the in-memory callbacks; checks on destruction that nothing leaked.
struct ReaderBox {
  ReaderError error{0, 0};
  CabinetReader* reader;
  ReaderBox() {
    // The reader goes on reporting through this address, so a box must stay where it was built. If
    // the allocation fails, reader is null and error holds the code.
    reader = cabCreate(memAllocTest, memFreeTest, memOpen, memRead, memWrite, memClose, memSeek, &error);
  }
  ~ReaderBox() {
    // Memory can be judged only after the reader has released its own blocks. The box must also be
    // gone before the next resetFs.
    if (reader) cabDestroy(reader);
    EXPECT_EQ(fs().liveBytes, 0u) << "memory left allocated";
  }
  int32_t copy(Session& s, const char* name, const char* path = "") {
    int32_t r = cabCopy(reader, name, path, recordNotify, nullptr, (intptr_t)&s);
    // Checked after failed copies as well. Handles of the test itself count too, so they have to
    // be closed beforehand.
    EXPECT_EQ(openHandleCount(), 0) << "a handle was left open";
    EXPECT_EQ(fs().doubleCloses, 0) << "a handle was closed twice";
    return r;
  }
};

// ---------------------------------------------------------------- building cabinets

inline void put16(Bytes& b, uint32_t v) {
  // Low byte first, as cabinets store numbers. Higher bits are dropped without notice: 0x12345 is
  // written as 45 23.
  b.push_back((uint8_t)v);
  b.push_back((uint8_t)(v >> 8));
}
inline void put32(Bytes& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
// Overwrites in place and does not grow the vector, so at + 4 must lie within it.
inline void set32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = (uint8_t)(v >> (8 * i));
}

// The block checksum as cabinets store it, written out independently of the reader.
inline uint32_t testChecksum(const uint8_t* p, size_t n, uint32_t seed) {
  uint32_t sum = seed;
  size_t i = 0;
  // Whole groups of four are read low byte first and XORed into the sum.
  for (; i + 4 <= n; i += 4) sum ^= p[i] | (p[i + 1] << 8) | (p[i + 2] << 16) | ((uint32_t)p[i + 3] << 24);
  uint32_t tail = 0;
  // The last one to three bytes go in the other way round, first byte highest: 01 02 03 adds
  // 0x010203.
  for (; i < n; ++i) tail = (tail << 8) | p[i];
  return sum ^ tail;
}

struct PlanBlock {
  Bytes data;  // compressed bytes as stored
  uint16_t uncompressed;
  // When false, the checksum field stays 0.
  bool checksum = true;
};

struct PlanFolder {
  uint16_t type = 0;
  std::vector<PlanBlock> blocks;
};

struct PlanFile {
  std::string name;
  uint32_t size;
  // Position within the uncompressed data of the folder, not within the cabinet.
  uint32_t offset;
  uint16_t folder = 0;
  uint16_t date = 0x5A21;
  uint16_t time = 0x6000;
  uint16_t attributes = 0x20;
};

struct CabPlan {
  uint16_t version = 0x0103;
  uint16_t setId = 0x1234;
  uint16_t index = 0;
  // ORed into the flags as they are; no field or name is written for them.
  uint16_t extraFlags = 0;
  bool reserveFields = false;
  Bytes headerReserve;
  // Both reserve widths count even without reserveFields, so set that along with them; otherwise
  // the header does not announce the extra bytes.
  uint8_t folderReserve = 0;
  uint8_t blockReserve = 0;
  bool hasPrevious = false, hasNext = false;
  std::string previousCabinet, previousDisk, nextCabinet, nextDisk;
  std::vector<PlanFolder> folders;
  std::vector<PlanFile> files;
};

// Builds the variable parts separately, so that each offset is known before the header is written.
// One 14-byte stored file "a.txt" without reserve gives the folder table at 36, the file table at
// 44, data at 44 + 16 + 6 = 66 and a total of 66 + 8 + 14 = 88 bytes.
inline Bytes buildCabinet(const CabPlan& c) {
  uint16_t flags = c.extraFlags | (c.hasPrevious ? 1 : 0) | (c.hasNext ? 2 : 0) |
                   (c.reserveFields ? 4 : 0);
  Bytes head;
  if (c.reserveFields) {
    put16(head, (uint32_t)c.headerReserve.size());
    head.push_back(c.folderReserve);
    head.push_back(c.blockReserve);
    head.insert(head.end(), c.headerReserve.begin(), c.headerReserve.end());
  }
  auto name = [&](const std::string& s) {
    head.insert(head.end(), s.begin(), s.end());
    head.push_back(0);
  };
  // The order is part of the format: the previous pair before the next pair, and in each the
  // cabinet before the disk.
  if (c.hasPrevious) name(c.previousCabinet), name(c.previousDisk);
  if (c.hasNext) name(c.nextCabinet), name(c.nextDisk);

  uint32_t folderTable = 36 + (uint32_t)head.size();
  uint32_t fileTable = folderTable + (uint32_t)c.folders.size() * (8 + c.folderReserve);
  Bytes files;
  for (const PlanFile& f : c.files) {
    put32(files, f.size);
    put32(files, f.offset);
    put16(files, f.folder);
    put16(files, f.date);
    put16(files, f.time);
    put16(files, f.attributes);
    files.insert(files.end(), f.name.begin(), f.name.end());
    files.push_back(0);
  }
  uint32_t dataStart = fileTable + (uint32_t)files.size();
  Bytes folders, blocks;
  for (const PlanFolder& f : c.folders) {
    // blocks holds the data of the earlier folders only at this point, so its size is where this
    // folder begins. The inner loop below moves it on.
    put32(folders, dataStart + (uint32_t)blocks.size());
    put16(folders, (uint32_t)f.blocks.size());
    put16(folders, f.type);
    folders.insert(folders.end(), c.folderReserve, 0xA5);
    for (const PlanBlock& b : f.blocks) {
      Bytes h;
      put32(h, 0);
      put16(h, (uint32_t)b.data.size());
      put16(h, b.uncompressed);
      // The payload is summed first, and its result seeds the sum over the four bytes that hold
      // both sizes. The reserve bytes are appended afterwards and are not covered.
      if (b.checksum)
        set32(h, 0, testChecksum(h.data() + 4, 4, testChecksum(b.data.data(), b.data.size(), 0)));
      h.insert(h.end(), c.blockReserve, 0x5A);
      blocks.insert(blocks.end(), h.begin(), h.end());
      blocks.insert(blocks.end(), b.data.begin(), b.data.end());
    }
  }
  Bytes out;
  out.insert(out.end(), {'M', 'S', 'C', 'F'});
  put32(out, 0);
  put32(out, dataStart + (uint32_t)blocks.size());
  put32(out, 0);
  put32(out, fileTable);
  put32(out, 0);
  put16(out, c.version);
  put16(out, (uint32_t)c.folders.size());
  put16(out, (uint32_t)c.files.size());
  put16(out, flags);
  put16(out, c.setId);
  put16(out, c.index);
  // The parts must follow in the order in which the offsets above were computed.
  for (const Bytes* part : {&head, &folders, &files, &blocks})
    out.insert(out.end(), part->begin(), part->end());
  return out;
}

// Deterministic test content: text-like when `text`, otherwise pseudo-random bytes.
inline Bytes content(size_t size, uint32_t seed, bool text = true) {
  Bytes b(size);
  uint32_t x = seed * 2654435761u + 1;
  static const char* words[] = {"cabinet ", "folder ", "block ", "reader ", "the ", "data\r\n"};
  for (size_t i = 0; i < size;) {
    x = x * 1103515245u + 12345u;
    if (text) {
      // Takes the upper bits, because the low bits of such a generator repeat after very few
      // steps.
      const char* w = words[(x >> 16) % 6];
      // The last word is cut where the size is reached, so the result has exactly the length asked
      // for.
      for (; *w && i < size; ++w) b[i++] = (uint8_t)*w;
    } else {
      b[i++] = (uint8_t)(x >> 24);
    }
  }
  return b;
}

// 130 bytes in blocks of 64 give 64, 64 and 2. Empty data gives a folder without blocks. The block
// size must not be 0, or the loop never ends, nor exceed 65535, which is all the size field holds.
inline PlanFolder storedFolder(const Bytes& data, size_t blockSize) {
  PlanFolder f;
  for (size_t at = 0; at < data.size(); at += blockSize) {
    size_t n = std::min(blockSize, data.size() - at);
    f.blocks.push_back({Bytes(data.begin() + at, data.begin() + at + n), (uint16_t)n});
  }
  return f;
}

// One raw deflate stream for `chunk`, with `dictionary` as the history before it.
inline Bytes deflateRaw(const Bytes& chunk, const Bytes& dictionary, int level,
                        int strategy = Z_DEFAULT_STRATEGY) {
  z_stream z{};
  // The negative window size asks zlib for a bare deflate stream without header and trailer, with
  // a window of 32 KB.
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
  if (!dictionary.empty()) {
    // Deflate cannot refer back further than 32768 bytes, so only the end of a longer dictionary
    // is kept. It has to be set before the first deflate call.
    size_t keep = std::min<size_t>(dictionary.size(), 32768);
    deflateSetDictionary(&z, dictionary.data() + dictionary.size() - keep, (uInt)keep);
  }
  // Large enough for the single Z_FINISH call below to complete the stream.
  Bytes out(deflateBound(&z, (uLong)chunk.size()) + 16);
  z.next_in = (Bytef*)chunk.data();
  z.avail_in = (uInt)chunk.size();
  z.next_out = out.data();
  z.avail_out = (uInt)out.size();
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// MSZIP blocks: "CK" and a deflate stream per block, each with the previous block as history.
inline PlanFolder mszipFolder(const Bytes& data, size_t blockSize, int level,
                              int strategy = Z_DEFAULT_STRATEGY) {
  PlanFolder f;
  f.type = 1;
  Bytes previous;
  for (size_t at = 0; at < data.size(); at += blockSize) {
    size_t n = std::min(blockSize, data.size() - at);
    Bytes chunk(data.begin() + at, data.begin() + at + n);
    Bytes block = {'C', 'K'};
    Bytes z = deflateRaw(chunk, previous, level, strategy);
    block.insert(block.end(), z.begin(), z.end());
    f.blocks.push_back({block, (uint16_t)n});
    // Only the chunk just packed is kept, not all data so far. The first block starts with an
    // empty history.
    previous = chunk;
  }
  return f;
}

// from + n must not go past the end of b.
inline std::string text(const Bytes& b, size_t from, size_t n) {
  return std::string(b.begin() + from, b.begin() + from + n);
}

// ---------------------------------------------------------------- SHA-256 for the manifest

inline std::string sha256Hex(const Bytes& data) {
  static const uint32_t k[64] = {
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
      0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
      0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
      0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
      0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
      0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
      0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
      0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
      0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
      0xc67178f2};
  uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  Bytes m = data;
  uint64_t bits = (uint64_t)data.size() * 8;
  // Padding: a 0x80 byte, zeros up to 56 modulo 64, then the bit length in 8 bytes, highest first.
  // 3 bytes fill one group of 64, while 56 bytes already need two because the length no longer
  // fits.
  m.push_back(0x80);
  while (m.size() % 64 != 56) m.push_back(0);
  for (int i = 7; i >= 0; --i) m.push_back((uint8_t)(bits >> (8 * i)));
  auto rotr = [](uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
  for (size_t at = 0; at < m.size(); at += 64) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
      w[i] = (uint32_t)m[at + 4 * i] << 24 | m[at + 4 * i + 1] << 16 | m[at + 4 * i + 2] << 8 |
             m[at + 4 * i + 3];
    for (int i = 16; i < 64; ++i) {
      uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int i = 0; i < 64; ++i) {
      uint32_t t1 = hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
      uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      // Shifts from the back, so each variable takes its neighbour's old value; a is set last,
      // from sums computed before the shift.
      hh = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += hh;
  }
  char out[65];
  // Each call writes 8 digits and a zero that the next call overwrites. The last zero lands in
  // out[64], hence 65 characters.
  for (int i = 0; i < 8; ++i) snprintf(out + 8 * i, 9, "%08x", h[i]);
  return out;
}

}  // namespace cabtest
