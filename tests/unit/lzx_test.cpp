// LZX: our encoder through our decoder, the call translation's known answers, damaged streams,
// and LZX folders in the reader (window sizes, memory, folders of mixed methods).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>

#include "cabinet/lzx.h"
#include "cabinet/writer/lzx_encoder.h"
#include "platform/byte_order.h"
#include "tests/unit/cab_test_support.h"

namespace {

using namespace cabtest;
using cabwriter::LzxEncoder;

struct Frames {
  std::vector<Bytes> blocks;
  std::vector<uint32_t> sizes;
};

Frames encode(const Bytes& data, uint32_t bits, CallTranslation calls, int level = 9) {
  LzxEncoder e(bits, level, calls);
  Frames f;
  for (size_t at = 0; at < data.size(); at += lzxFrameSize) {
    uint32_t n = (uint32_t)std::min<size_t>(lzxFrameSize, data.size() - at);
    f.blocks.push_back(e.encodeFrame(data.data() + at, n));
    f.sizes.push_back(n);
    EXPECT_LE(f.blocks.back().size(), LzxEncoder::frameBound(n));
  }
  return f;
}

// A decoder whose window is a block of its own, exactly as large as it must be.
struct Decoder {
  std::unique_ptr<LzxDecoder> d{new LzxDecoder};
  std::unique_ptr<uint8_t[]> window;
  explicit Decoder(uint32_t bits) : window(new uint8_t[1u << bits]) { lzxInit(d.get(), window.get(), bits); }
  bool run(const Bytes& in, uint32_t size, Bytes* out = nullptr) {
    uint8_t* at = nullptr;
    if (!lzxRun(d.get(), in.data(), (uint32_t)in.size(), size, &at)) return false;
    if (out) out->insert(out->end(), at, at + size);
    return true;
  }
};

Bytes decode(const Frames& f, uint32_t bits) {
  Decoder d(bits);
  Bytes out;
  for (size_t k = 0; k < f.blocks.size(); ++k)
    if (!d.run(f.blocks[k], f.sizes[k], &out)) {
      ADD_FAILURE() << "frame " << k << " does not decode";
      break;
    }
  return out;
}

// The type of the block a frame starts with (each of our frames is one block).
uint32_t blockType(const Bytes& frame, bool first, bool translating) {
  uint32_t bits = (frame[1] << 8 | frame[0]) << 16 | (frame[3] << 8 | frame[2]);
  uint32_t skip = first ? (translating ? 33 : 1) : 0;
  if (skip >= 32) bits = (frame[5] << 8 | frame[4]) << 16 | (frame[7] << 8 | frame[6]), skip -= 32;
  return (bits >> (29 - skip)) & 7;
}

void put32At(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = (uint8_t)(v >> (8 * i));
}

// Machine-code-like bytes: opcodes and E8 calls to a few dozen routines, so that the relative
// targets differ where the absolute ones repeat.
Bytes executable(size_t size) {
  Bytes b = content(size, 77, false);
  b[0] = 'M';
  b[1] = 'Z';
  uint32_t x = 5;
  for (size_t at = 64; at + 5 <= size; at += 7 + (x >> 28)) {
    x = x * 1103515245u + 12345u;
    b[at] = 0xE8;
    put32At(b, at + 1, (uint32_t)(((x >> 8) % 40) * 4096 - at - 5));
    b[at + 5] = 0x89;
    b[at + 6] = 0x45;
  }
  return b;
}

// Records of 16 bytes, each a copy of an earlier one with one byte changed: offsets that are
// multiples of 16, which the aligned-offset code makes cheaper.
Bytes records(size_t size) {
  Bytes b = content(4096, 9, false);
  uint32_t x = 3;
  while (b.size() < size) {
    x = x * 1103515245u + 12345u;
    size_t from = b.size() - 16 * (1 + (x >> 8) % 200);
    for (int i = 0; i < 16; ++i) b.push_back(b[from + i]);
    b[b.size() - 1 - (x >> 28) % 16] ^= (uint8_t)(x >> 20);
  }
  b.resize(size);
  return b;
}

Bytes repetitive(size_t size) {
  Bytes b;
  Bytes unit = content(1000, 4);
  while (b.size() < size) b.insert(b.end(), unit.begin(), unit.end());
  b.resize(size);
  return b;
}

TEST(LzxRoundTrip, EveryInputWindowAndTranslation) {
  struct Case {
    const char* name;
    Bytes data;
  } cases[] = {
      {"empty", {}},
      {"one byte", {0x41}},
      {"32767 text", content(32767, 1)},
      {"32768 text", content(32768, 2)},
      {"32769 text", content(32769, 3)},
      {"random", content(100000, 4, false)},
      {"repetitive", repetitive(300000)},
      {"executable", executable(200000)},
      {"records", records(150000)},
      {"many frames", content(700000, 5)},
      {"the window's reach", [] {  // matches from 2^15 - 3 back, where the wrapped source overlaps
         Bytes b = content(32765, 6, false);
         b.insert(b.end(), b.begin(), b.end());
         return b;
       }()},
      {"short periods", [] {  // overlapping copies: runs of every period from 1 to 20
         Bytes b = content(64, 7, false);
         uint32_t x = 9;
         for (size_t period = 1; period <= 20; ++period)
           for (size_t length : {2, 3, 4, 7, 8, 9, 15, 16, 17, 33, 300}) {
             x = x * 1103515245u + 12345u;
             size_t from = b.size() - period;
             for (size_t i = 0; i < length; ++i) b.push_back(b[from + i]);
             b.push_back((uint8_t)(x >> 24));
           }
         return b;
       }()},
  };
  for (const Case& c : cases)
    for (uint32_t bits = lzxMinWindowBits; bits <= lzxMaxWindowBits; ++bits)
      for (CallTranslation calls : {CallTranslation::on, CallTranslation::off}) {
        SCOPED_TRACE(std::string(c.name) + " window " + std::to_string(bits) +
                     (calls == CallTranslation::on ? " translated" : ""));
        Frames f = encode(c.data, bits, calls);
        EXPECT_EQ(f.blocks.size(), (c.data.size() + lzxFrameSize - 1) / lzxFrameSize);
        EXPECT_TRUE(decode(f, bits) == c.data);
      }
}

// Random bytes stay as they are, text is coded verbatim or with aligned offsets, and records whose
// offsets are multiples of 16 take the aligned-offset block; windows reach back as far as they go.
TEST(LzxEncoder, ChoosesTheBlockTypeThatPaysAndUsesTheWindow) {
  struct Case {
    const char* name;
    Bytes data;
    std::vector<uint32_t> types;  // allowed block types
  } cases[] = {
      {"random", content(100000, 4, false), {lzxBlockUncompressed}},
      {"text", content(100000, 6), {lzxBlockVerbatim, lzxBlockAligned}},
      {"records", records(100000), {lzxBlockAligned}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frames f = encode(c.data, 21, CallTranslation::off);
    for (size_t k = 0; k < f.blocks.size(); ++k) {
      uint32_t type = blockType(f.blocks[k], k == 0, false);
      EXPECT_NE(std::find(c.types.begin(), c.types.end(), type), c.types.end()) << "frame " << k << " type " << type;
    }
  }
  // The same 200 KiB of random bytes twice: only a window larger than the distance finds the copy.
  Bytes twice = content(200000, 8, false);
  twice.insert(twice.end(), twice.begin(), twice.end());
  size_t small = 0, large = 0;
  for (const Bytes& b : encode(twice, 17, CallTranslation::off).blocks) small += b.size();
  for (const Bytes& b : encode(twice, 18, CallTranslation::off).blocks) large += b.size();
  EXPECT_GT(small, twice.size());
  EXPECT_LT(large, twice.size() * 6 / 10);
}

TEST(LzxEncoder, OutputIsDeterministicAndLevelsTradeSpeedForSize) {
  Bytes data = content(400000, 12);
  Bytes exe = executable(300000);
  data.insert(data.end(), exe.begin(), exe.end());
  EXPECT_EQ(encode(data, 21, CallTranslation::on).blocks, encode(data, 21, CallTranslation::on).blocks);
  size_t fast = 0, best = 0;
  for (const Bytes& b : encode(data, 21, CallTranslation::on, 1).blocks) fast += b.size();
  for (const Bytes& b : encode(data, 21, CallTranslation::on, 9).blocks) best += b.size();
  EXPECT_LT(best, fast);
}

// The input is kept for a window only, unless a restore point asks for more; a restored stream
// goes on from there and decodes to the new input.
TEST(LzxEncoder, RestoresOnlyWhatItKept) {
  Bytes first = content(10 * lzxFrameSize, 51), second = content(3 * lzxFrameSize, 52, false);
  LzxEncoder plain(15, 5, CallTranslation::off);
  LzxEncoder::State start = plain.state();
  for (size_t at = 0; at < first.size(); at += lzxFrameSize) plain.encodeFrame(first.data() + at, lzxFrameSize);
  EXPECT_THROW(plain.restore(start), CabWriterError);

  LzxEncoder kept(15, 5, CallTranslation::off);
  Frames f;
  for (size_t at = 0; at < 4 * lzxFrameSize; at += lzxFrameSize) {
    f.blocks.push_back(kept.encodeFrame(first.data() + at, lzxFrameSize));
    f.sizes.push_back(lzxFrameSize);
  }
  LzxEncoder::State mark = kept.state();
  kept.keepFrom(mark.position);
  for (size_t at = 4 * lzxFrameSize; at < first.size(); at += lzxFrameSize) kept.encodeFrame(first.data() + at, lzxFrameSize);
  kept.restore(mark);
  for (size_t at = 0; at < second.size(); at += lzxFrameSize) {
    f.blocks.push_back(kept.encodeFrame(second.data() + at, lzxFrameSize));
    f.sizes.push_back(lzxFrameSize);
  }
  Bytes expected(first.begin(), first.begin() + 4 * lzxFrameSize);
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_TRUE(decode(f, 15) == expected);
}

// The window holds the translated bytes: a call's relative target becomes the folder offset it
// reaches, the last 10 bytes of a frame are left alone, and frames of 10 bytes or fewer too.
TEST(LzxCallTranslation, KnownAnswersAtTheFrameEdges) {
  Bytes data(2 * lzxFrameSize + 10, 0x90);
  struct Call {
    size_t at;
    uint32_t relative, absolute;
  } calls[] = {
      {100, 0x10, 100 + 0x10},                             // forward
      {lzxFrameSize + 200, (uint32_t)-150, lzxFrameSize + 50},  // backward, second frame
      {lzxFrameSize + 300, 0x7000000, 0x7000000},         // beyond the translation size: kept
      {2 * lzxFrameSize - 11, 0x20, 2 * lzxFrameSize - 11 + 0x20},  // the last byte translated
      {lzxFrameSize - 10, 0x20, 0x20},  // in the last 10 bytes: kept
      {2 * lzxFrameSize + 2, 0x20, 0x20},                  // a frame of 10 bytes: kept
  };
  for (const Call& c : calls) {
    data[c.at] = 0xE8;
    put32At(data, c.at + 1, c.relative);
  }
  Frames f = encode(data, 16, CallTranslation::on);
  Decoder d(16);
  Bytes out, window;
  for (size_t k = 0; k < f.blocks.size(); ++k) {
    ASSERT_TRUE(d.run(f.blocks[k], f.sizes[k], &out));
    window.insert(window.end(), d.window.get() + (k % 2) * lzxFrameSize,
                  d.window.get() + (k % 2) * lzxFrameSize + f.sizes[k]);
  }
  EXPECT_TRUE(out == data);
  for (const Call& c : calls) {
    SCOPED_TRACE(c.at);
    EXPECT_EQ(window[c.at + 1] | window[c.at + 2] << 8 | window[c.at + 3] << 16 | (uint32_t)window[c.at + 4] << 24,
              c.absolute);
  }
  // From frame 32768 on (1 GiB into the folder) nothing is translated back: the decoder that
  // stands there answers the window's bytes as they are.
  Decoder late(16);
  late.d->frames = lzxTranslatedFrames;
  Bytes lateOut;
  ASSERT_TRUE(late.run(f.blocks[0], f.sizes[0], &lateOut));
  EXPECT_TRUE(lateOut == Bytes(window.begin(), window.begin() + lzxFrameSize));
  EXPECT_FALSE(lateOut == Bytes(data.begin(), data.begin() + lzxFrameSize));
}

// One frame of one uncompressed block whose header turns the call translation on with
// `translationSize`.
Bytes uncompressedFrame(uint32_t translationSize, const Bytes& raw) {
  std::vector<bool> bits;
  auto put = [&](uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) bits.push_back((value >> i) & 1);
  };
  put(1, 1);
  put(translationSize, 32);
  put(lzxBlockUncompressed, 3);
  put((uint32_t)raw.size(), 24);
  put(0, 16 - (int)bits.size() % 16);
  Bytes b;
  for (size_t at = 0; at < bits.size(); at += 16) {
    uint32_t word = 0;
    for (size_t i = 0; i < 16; ++i) word = word << 1 | bits[at + i];
    put16(b, word);
  }
  for (int i = 0; i < 3; ++i) put32(b, 1);
  b.insert(b.end(), raw.begin(), raw.end());
  if (raw.size() & 1) b.push_back(0);
  return b;
}

// A stored target t at frame offset `at` goes back to t - at when 0 <= t < the translation size,
// to t + the size when -at <= t < 0, and stays as it is otherwise; sizes of 2^31 and more let
// every non-negative target through.
TEST(LzxCallTranslation, TargetsAtTheBoundsOfTheTranslatedRange) {
  const uint32_t size = 12000000;
  struct Case {
    uint32_t translationSize, at, stored, expected;
  } cases[] = {
      {size, 20, 0, (uint32_t)-20},
      {size, 20, size - 1, size - 1 - 20},
      {size, 20, size, size},
      {size, 20, (uint32_t)-1, size - 1},
      {size, 20, (uint32_t)-20, size - 20},
      {size, 20, (uint32_t)-21, (uint32_t)-21},
      {size, 0, 0, 0},
      {size, 0, (uint32_t)-1, (uint32_t)-1},
      {0x80000000u, 20, 0x7FFFFFFF, 0x7FFFFFFF - 20},
      {0x80000000u, 20, (uint32_t)-20, 0x80000000u - 20},
      {0xFFFFFFFFu, 20, 0x7FFFFFFF, 0x7FFFFFFF - 20},
      {0xFFFFFFFFu, 20, 0x80000000u, 0x80000000u},
      {0xFFFFFFFFu, 20, (uint32_t)-20, 0xFFFFFFFFu - 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.translationSize) + " at " + std::to_string(c.at) + " " + std::to_string(c.stored));
    Bytes raw(32, 0x90);
    raw[c.at] = 0xE8;
    put32At(raw, c.at + 1, c.stored);
    Decoder d(15);
    Bytes out;
    ASSERT_TRUE(d.run(uncompressedFrame(c.translationSize, raw), (uint32_t)raw.size(), &out));
    EXPECT_EQ(getLittle32(out.data() + c.at + 1), c.expected);
    put32At(raw, c.at + 1, c.expected);
    EXPECT_TRUE(out == raw);
  }
}

// The worked example of the published LZX DELTA document: "abc" in an uncompressed block. Its
// bytes begin with a 16-bit chunk size (14 00), which that variant adds and cabinets leave to the
// data block's header; what follows is a cabinet frame as it stands: no translation, block type
// 3 of 3 bytes, 4 bits of padding, the repeated offsets 1, 1, 1, the bytes and one padding byte.
TEST(LzxPublishedExample, UncompressedAbc) {
  const Bytes frame = {0x00, 0x30, 0x30, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00,
                       0x00, 0x01, 0x00, 0x00, 0x00, 0x61, 0x62, 0x63, 0x00};
  Decoder d(15);
  Bytes out;
  ASSERT_TRUE(d.run(frame, 3, &out));
  EXPECT_EQ(std::string(out.begin(), out.end()), "abc");
  EXPECT_EQ(d.d->translationSize, 0u);
  for (uint32_t r : d.d->repeated) EXPECT_EQ(r, 1u);
}

// A small stream of both compressed block kinds, a header with translation, and an uncompressed
// tail block.
Frames smallStream() {
  Bytes data = content(3000, 21);
  Bytes exe = executable(1500);
  data.insert(data.end(), exe.begin(), exe.end());
  return encode(data, 15, CallTranslation::on);
}

TEST(LzxDamage, TruncationAtEveryLengthFails) {
  Frames f = smallStream();
  ASSERT_EQ(f.blocks.size(), 1u);
  const Bytes& block = f.blocks[0];
  for (size_t n = 0; n < block.size(); ++n) {
    Decoder d(15);
    EXPECT_FALSE(d.run(Bytes(block.begin(), block.begin() + n), f.sizes[0])) << "cut to " << n;
  }
  Decoder whole(15);
  EXPECT_TRUE(whole.run(block, f.sizes[0]));
}

// Every byte changed three ways. The decoder stays inside its memory (the address sanitizer of the
// fuzz build watches the same paths) and answers a whole frame or damage; the reader, which checks
// the block's checksum first, fails every one with code 7.
TEST(LzxDamage, CorruptionAtEveryPosition) {
  Frames f = smallStream();
  const Bytes& block = f.blocks[0];
  CabPlan plan;
  plan.folders = {{cabLzxType(15), {{block, (uint16_t)f.sizes[0]}}}};
  plan.files = {{"a", f.sizes[0], 0, 0}};
  const Bytes cabinet = buildCabinet(plan);
  const size_t dataAt = getLittle32(cabinet.data() + cabHeaderSize + cabFolderFirstBlockAt) + cabBlockHeaderSize;
  for (size_t at = 0; at < block.size(); ++at)
    for (uint8_t flip : {0x01, 0x80, 0xFF}) {
      SCOPED_TRACE(std::to_string(at) + " ^ " + std::to_string(flip));
      Bytes bad = block;
      bad[at] ^= flip;
      Decoder d(15);
      Bytes out;
      if (d.run(bad, f.sizes[0], &out)) {
        EXPECT_EQ(out.size(), f.sizes[0]);
      }

      resetFs();
      fs().files["x.cab"] = cabinet;
      fs().files["x.cab"][dataAt + at] ^= flip;
      ReaderBox box;
      Session s;
      EXPECT_EQ(box.copy(s, "x.cab"), 0);
      EXPECT_EQ(box.error.code, CabErrorData);
    }
}

// Streams no encoder of ours writes, each damaged in one rule of the format.
TEST(LzxDamage, MalformedStreamsFail) {
  auto words = [](std::initializer_list<uint16_t> w) {
    Bytes b;
    for (uint16_t v : w) put16(b, v);
    return b;
  };
  struct Case {
    const char* name;
    Bytes data;
  } cases[] = {
      // bit 0 no translation; block type 0, then 7
      {"block type 0", words({0x0000, 0x0100, 0, 0})},
      {"block type 7", words({0x7000, 0x0100, 0, 0})},
      // type 3, size 0
      {"empty block", words({0x3000, 0x0000, 0, 0, 0, 0, 0, 0, 0, 0})},
      // uncompressed, size 16, offsets 1 1 1, but only 4 of the 16 bytes
      {"short raw data", words({0x3000, 0x0200, 0, 1, 0, 1, 0, 1, 0, 0x4141, 0x4141})},
      // uncompressed with a repeated offset 0, then a verbatim block using it is not possible
      // without trees: an all-zero pretree decodes nothing
      {"empty pretree", words({0x1000, 0x0200, 0, 0, 0, 0, 0, 0})},
  };
  for (const Case& c : cases) {
    Decoder d(15);
    EXPECT_FALSE(d.run(c.data, 16)) << c.name;
  }
  // A frame larger than a frame, a frame after a short one, no output at all.
  Frames f = encode(content(40000, 3), 15, CallTranslation::off);
  Decoder d(15);
  EXPECT_FALSE(d.run(f.blocks[0], lzxFrameSize + 1));
  Decoder e(15);
  EXPECT_FALSE(e.run(f.blocks[0], 0));
  Frames shortFirst = encode(content(100, 3), 15, CallTranslation::off);
  Decoder g(15);
  EXPECT_TRUE(g.run(shortFirst.blocks[0], 100));
  EXPECT_FALSE(g.run(f.blocks[1], f.sizes[1]));
}

// ---------------------------------------------------------------- in the reader

PlanFolder lzxFolder(const Bytes& data, uint32_t bits) {
  Frames f = encode(data, bits, CallTranslation::automatic);
  PlanFolder folder;
  folder.type = cabLzxType(bits);
  for (size_t k = 0; k < f.blocks.size(); ++k) folder.blocks.push_back({f.blocks[k], (uint16_t)f.sizes[k]});
  return folder;
}

class LzxReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { resetFs(); }
};

// Folders of different methods and windows one after another: each LZX folder starts afresh, and
// the LZX decoder's memory goes as soon as a folder of another type is selected.
TEST_F(LzxReaderTest, FoldersOfMixedMethodsAndWindows) {
  Bytes a = content(90000, 31), b = content(50000, 32, false), c = executable(70000), e = content(40000, 33);
  CabPlan plan;
  plan.folders = {lzxFolder(a, 21), mszipFolder(b, 32768, 6), lzxFolder(c, 15), lzxFolder(e, 15)};
  plan.files = {{"a", (uint32_t)a.size(), 0, 0},
                {"b", (uint32_t)b.size(), 0, 1},
                {"c", (uint32_t)c.size(), 0, 2},
                {"e", (uint32_t)e.size(), 0, 3}};
  fs().files["x.cab"] = buildCabinet(plan);
  ReaderBox box;
  Session s;
  size_t liveAtB = 0;
  s.answer = [&](int32_t kind, ReaderNotification* n) -> intptr_t {
    if (kind == NotifyCloseFile && std::string(n->fileName) == "b") liveAtB = fs().liveBytes;
    return useDefault;
  };
  ASSERT_EQ(box.copy(s, "x.cab"), 1) << "reader error " << box.error.code;
  EXPECT_EQ(s.output("a"), text(a, 0, a.size()));
  EXPECT_EQ(s.output("b"), text(b, 0, b.size()));
  EXPECT_EQ(s.output("c"), text(c, 0, c.size()));
  EXPECT_EQ(s.output("e"), text(e, 0, e.size()));
  EXPECT_LT(liveAtB, 1u << 20) << "the 2 MiB window outlived its folder";
  EXPECT_LT(fs().peakBytes, (1u << 21) + (256u << 10)) << "more than the window and a small fixed amount";
}

TEST_F(LzxReaderTest, WindowSizesOutsideTheRangeAndQuantumFailWithCode6) {
  Bytes data = content(1000, 40);
  for (uint16_t type : {(uint16_t)(cabMethodLzx | (14 << 8)), (uint16_t)(cabMethodLzx | (22 << 8)),
                        (uint16_t)cabMethodLzx, (uint16_t)(cabMethodQuantum | (4 << 4) | (18 << 8))}) {
    SCOPED_TRACE(type);
    resetFs();
    CabPlan plan;
    plan.folders = {lzxFolder(data, 15)};
    plan.folders[0].type = type;
    plan.files = {{"a", (uint32_t)data.size(), 0, 0}};
    fs().files["x.cab"] = buildCabinet(plan);
    ReaderBox box;
    Session s;
    EXPECT_EQ(box.copy(s, "x.cab"), 0);
    EXPECT_EQ(box.error.code, CabErrorMethod);
  }
}

// Damaged LZX data with the checksum turned off reaches the decoder: code 7, the output closed.
TEST_F(LzxReaderTest, DamagedFramesFailWithCode7) {
  Bytes data = content(70000, 41);
  PlanFolder folder = lzxFolder(data, 16);
  for (int damage = 0; damage < 2; ++damage) {
    resetFs();
    CabPlan plan;
    plan.folders = {folder};
    PlanBlock& second = plan.folders[0].blocks[1];
    second.checksum = false;
    if (damage == 0) second.data.resize(second.data.size() / 2);
    else for (size_t i = 0; i < second.data.size(); i += 7) second.data[i] ^= 0x5A;
    plan.files = {{"a", (uint32_t)data.size(), 0, 0}};
    fs().files["x.cab"] = buildCabinet(plan);
    ReaderBox box;
    Session s;
    EXPECT_EQ(box.copy(s, "x.cab"), 0);
    EXPECT_EQ(box.error.code, CabErrorData);
  }
}

}  // namespace
