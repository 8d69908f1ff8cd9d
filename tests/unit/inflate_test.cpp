// The deflate decoder on zlib's output (every block type, history across blocks) and on
// hand-made malformed streams; MSZIP through the reader, damaged blocks included.
#include <memory>

#include "cabinet/inflate.h"
#include "tests/unit/cab_test_support.h"

namespace {

using namespace cabtest;

struct InflaterBox {
  std::unique_ptr<Inflater> f{new Inflater};
  InflaterBox() { inflaterInit(f.get()); }
  // Decodes one block; answers the output, or "<damaged>".
  std::string run(const Bytes& in, uint32_t limit = inflateMaxOutput) {
    uint8_t* out;
    uint32_t size;
    if (!inflaterRun(f.get(), in.data(), (uint32_t)in.size(), limit, &out, &size))
      return "<damaged>";
    return std::string((char*)out, size);
  }
};

// Mixed content: text, noise, runs (distance 1), short periods (distances 2-7) and a long
// repeat whose matches cross block boundaries.
Bytes mixedContent() {
  Bytes d = content(70000, 21);
  Bytes noise = content(30000, 22, false);
  d.insert(d.end(), noise.begin(), noise.end());
  d.insert(d.end(), 5000, 0);
  for (int period = 2; period <= 7; ++period)
    for (int i = 0; i < 3000; ++i) d.push_back((uint8_t)("abcdefg"[i % period]));
  Bytes repeat = content(20000, 23, false);
  for (int i = 0; i < 4; ++i) d.insert(d.end(), repeat.begin(), repeat.end());
  return d;
}

void expectDecodes(const PlanFolder& folder, const Bytes& data, size_t blockSize) {
  InflaterBox box;
  size_t at = 0;
  for (size_t i = 0; i < folder.blocks.size(); ++i) {
    const Bytes& b = folder.blocks[i].data;
    ASSERT_EQ(text(b, 0, 2), "CK");
    size_t n = std::min(blockSize, data.size() - at);
    ASSERT_EQ(box.run(Bytes(b.begin() + 2, b.end())), text(data, at, n)) << "block " << i;
    at += n;
  }
}

TEST(InflateTest, DecodesZlibBlocksOfEveryKind) {
  Bytes data = mixedContent();
  struct Case {
    const char* what;
    int level, strategy;
    size_t blockSize;
  } cases[] = {
      {"stored", 0, Z_DEFAULT_STRATEGY, 32768},      {"fixed", 6, Z_FIXED, 32768},
      {"dynamic", 6, Z_DEFAULT_STRATEGY, 32768},     {"dynamic best", 9, Z_DEFAULT_STRATEGY, 32768},
      {"fast", 1, Z_DEFAULT_STRATEGY, 32768},        {"huffman only", 6, Z_HUFFMAN_ONLY, 32768},
      {"rle", 6, Z_RLE, 32768},                      {"small blocks", 9, Z_DEFAULT_STRATEGY, 1000},
      {"largest block", 9, Z_DEFAULT_STRATEGY, 65535}, {"one-byte blocks", 6, Z_FIXED, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes d = c.blockSize == 1 ? Bytes(data.begin(), data.begin() + 300) : data;
    expectDecodes(mszipFolder(d, c.blockSize, c.level, c.strategy), d, c.blockSize);
  }
}

TEST(InflateTest, OneStreamMixingStoredFixedAndDynamicBlocks) {
  Bytes data = mixedContent();
  data.resize(30000);
  z_stream z{};
  ASSERT_EQ(deflateInit2(&z, 0, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes out(70000);
  z.next_out = out.data();
  z.avail_out = (uInt)out.size();
  const int params[3][2] = {{0, Z_DEFAULT_STRATEGY}, {6, Z_FIXED}, {9, Z_DEFAULT_STRATEGY}};
  for (int part = 0; part < 3; ++part) {
    ASSERT_EQ(deflateParams(&z, params[part][0], params[part][1]), Z_OK);
    z.next_in = data.data() + part * 10000;
    z.avail_in = 10000;
    ASSERT_NE(deflate(&z, part == 2 ? Z_FINISH : Z_BLOCK), Z_STREAM_ERROR);
  }
  out.resize(z.total_out);
  deflateEnd(&z);
  InflaterBox box;
  EXPECT_EQ(box.run(out), text(data, 0, 30000));
}

TEST(InflateTest, MatchesReachIntoThePreviousBlocks) {
  Bytes repeat = content(20000, 31, false);
  Bytes data;
  for (int i = 0; i < 5; ++i) data.insert(data.end(), repeat.begin(), repeat.end());
  PlanFolder folder = mszipFolder(data, 32768, 9);
  ASSERT_LT(folder.blocks[1].data.size(), 1000u);  // built from matches into block 0
  expectDecodes(folder, data, 32768);

  // After a reset the same block refers to history that is gone.
  InflaterBox box;
  const Bytes& second = folder.blocks[1].data;
  EXPECT_EQ(box.run(Bytes(second.begin() + 2, second.end())), "<damaged>");
}

// Deflate bit packing: values least significant bit first, Huffman codes most significant first.
struct BitWriter {
  Bytes out;
  uint32_t acc = 0;
  int n = 0;
  BitWriter& bits(uint32_t v, int count) {
    for (int i = 0; i < count; ++i) push((v >> i) & 1);
    return *this;
  }
  BitWriter& code(uint32_t c, int length) {
    for (int i = length - 1; i >= 0; --i) push((c >> i) & 1);
    return *this;
  }
  BitWriter& bytes(std::initializer_list<uint8_t> b) {
    align();
    out.insert(out.end(), b);
    return *this;
  }
  // Fixed code of a literal/length symbol.
  BitWriter& fixed(uint32_t s) {
    if (s < 144) return code(0x30 + s, 8);
    if (s < 256) return code(0x190 + s - 144, 9);
    if (s < 280) return code(s - 256, 7);
    return code(0xC0 + s - 280, 8);
  }
  void align() {
    while (n) push(0);
  }
  Bytes done() {
    align();
    return out;
  }
  void push(uint32_t bit) {
    acc |= bit << n;
    if (++n == 8) {
      out.push_back((uint8_t)acc);
      acc = 0;
      n = 0;
    }
  }
};

// A dynamic block header whose code-length code gives symbol 18 one bit and symbols 0 and 2 two
// bits, and whose literal/length code holds only symbol 256 (two bits: incomplete).
BitWriter incompleteDynamic() {
  BitWriter w;
  w.bits(1, 1).bits(2, 2).bits(0, 5).bits(0, 5).bits(14, 4);  // 257 + 1 codes, 18 lengths given
  // Order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1: 18 -> 1, 0 -> 2, 2 -> 2.
  const int lengths[18] = {0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0};
  for (int l : lengths) w.bits(l, 3);
  w.code(0, 1).bits(127, 7);  // 138 zeros
  w.code(0, 1).bits(107, 7);  // 118 zeros
  w.code(3, 2);               // symbol 256: length 2
  w.code(2, 2);               // the distance code: length 0
  return w;
}

TEST(InflateTest, MalformedStreamsAreDamage) {
  struct Case {
    const char* what;
    Bytes stream;
    uint32_t limit;
    std::string expected;
  } cases[] = {
      {"fixed abc (control)", BitWriter().bits(1, 1).bits(1, 2).fixed('a').fixed('b').fixed('c').fixed(256).done(), 100, "abc"},
      {"fixed match (control)", BitWriter().bits(1, 1).bits(1, 2).fixed('x').fixed(258).code(0, 5).fixed(256).done(), 100, "xxxxx"},
      {"stored (control)", BitWriter().bits(1, 1).bits(0, 2).bytes({2, 0, 0xFD, 0xFF, 'o', 'k'}).done(), 100, "ok"},
      {"incomplete code, used part (control)", incompleteDynamic().code(0, 2).done(), 100, ""},
      {"empty input", {}, 100, "<damaged>"},
      {"reserved block type", BitWriter().bits(1, 1).bits(3, 2).done(), 100, "<damaged>"},
      {"stored length and complement differ", BitWriter().bits(1, 1).bits(0, 2).bytes({2, 0, 0xFD, 0xFE, 'o', 'k'}).done(), 100, "<damaged>"},
      {"stored length past the input", BitWriter().bits(1, 1).bits(0, 2).bytes({3, 0, 0xFC, 0xFF, 'o', 'k'}).done(), 100, "<damaged>"},
      {"stored length past the limit", BitWriter().bits(1, 1).bits(0, 2).bytes({2, 0, 0xFD, 0xFF, 'o', 'k'}).done(), 1, "<damaged>"},
      {"literals past the limit", BitWriter().bits(1, 1).bits(1, 2).fixed('a').fixed('b').fixed(256).done(), 1, "<damaged>"},
      {"match past the limit", BitWriter().bits(1, 1).bits(1, 2).fixed('x').fixed(258).code(0, 5).fixed(256).done(), 4, "<damaged>"},
      // Symbols may write past the limit before the decoder finds it too long; output that fills
      // the limit exactly is whole.
      {"literals up to the limit (control)", BitWriter().bits(1, 1).bits(1, 2).fixed('a').fixed('b').fixed('c').fixed(256).done(), 3, "abc"},
      {"match up to the limit (control)", BitWriter().bits(1, 1).bits(1, 2).fixed('x').fixed(258).code(0, 5).fixed(256).done(), 5, "xxxxx"},
      {"longest match past the limit", BitWriter().bits(1, 1).bits(1, 2).fixed('x').fixed(285).code(0, 5).fixed(256).done(), 100, "<damaged>"},
      {"match before the first byte", BitWriter().bits(1, 1).bits(1, 2).fixed(257).code(0, 5).fixed(256).done(), 100, "<damaged>"},
      {"match further back than the output", BitWriter().bits(1, 1).bits(1, 2).fixed('a').fixed(257).code(1, 5).fixed(256).done(), 100, "<damaged>"},
      {"length symbol 286", BitWriter().bits(1, 1).bits(1, 2).fixed('a').fixed(286).code(0, 5).fixed(256).done(), 100, "<damaged>"},
      {"distance symbol 30", BitWriter().bits(1, 1).bits(1, 2).fixed('a').fixed(257).code(30, 5).fixed(256).done(), 100, "<damaged>"},
      {"no end of block", BitWriter().bits(1, 1).bits(1, 2).fixed('a').fixed('b').done(), 100, "<damaged>"},
      {"incomplete code, unused part", incompleteDynamic().code(1, 2).done(), 100, "<damaged>"},
      {"over-subscribed length code", BitWriter().bits(1, 1).bits(2, 2).bits(0, 5).bits(0, 5).bits(15, 4).bits(0x49249249, 30).bits(0x49249249, 27).done(), 100, "<damaged>"},
      {"repeat with nothing to repeat", BitWriter().bits(1, 1).bits(2, 2).bits(0, 5).bits(0, 5).bits(0, 4).bits(1, 3).bits(0, 3).bits(0, 3).bits(1, 3).code(1, 1).bits(0, 2).done(), 100, "<damaged>"},
      {"repeat past the last length", BitWriter().bits(1, 1).bits(2, 2).bits(0, 5).bits(0, 5).bits(0, 4).bits(0, 3).bits(0, 3).bits(1, 3).bits(1, 3).code(1, 1).bits(127, 7).code(1, 1).bits(127, 7).done(), 100, "<damaged>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InflaterBox box;
    EXPECT_EQ(box.run(c.stream, c.limit), c.expected);
  }
}

TEST(InflateTest, StreamMayEndWithANonFinalBlockAtTheEndOfItsInput) {
  // As a sync flush leaves it: a fixed block, then an empty stored block, neither final.
  Bytes s = BitWriter().bits(0, 1).bits(1, 2).fixed('h').fixed('i').fixed(256).bits(0, 1).bits(0, 2).bytes({0, 0, 0xFF, 0xFF}).done();
  InflaterBox box;
  EXPECT_EQ(box.run(s), "hi");
  s.pop_back();
  EXPECT_EQ(box.run(s), "<damaged>");
}

// A distance code of 15 bits with its 13 extra bits is more than a 32-bit buffer holds after a
// refill at some bit positions, and fits at others: matches at distances of 24577 and more after
// a stored block, with a one-bit literal moving the matches through every position in a byte.
TEST(InflateTest, LongestDistanceCodesAtEveryBitPosition) {
  Bytes expected = content(30000, 31, false);
  BitWriter w;
  w.bits(0, 1).bits(0, 2).bytes({0x30, 0x75, 0xCF, 0x8A});  // stored, 30000 bytes
  w.out.insert(w.out.end(), expected.begin(), expected.end());
  // The final block: literal/length codes for 97 ('a', one bit), 256 and 257 (length 3, two bits
  // each); one distance code, 29 (15 bits). The code-length code gives 0, 1, 2, 15, 17 and 18
  // three bits each.
  w.bits(1, 1).bits(2, 2).bits(1, 5).bits(29, 5).bits(15, 4);
  // Order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1 15.
  const int lengthCodeLengths[19] = {0, 3, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 3, 3};
  for (int l : lengthCodeLengths) w.bits(l, 3);
  const uint32_t len1 = 1, len2 = 2, len15 = 3, zeros18 = 5;  // code-length codes
  w.code(zeros18, 3).bits(97 - 11, 7).code(len1, 3);                       // 0-96, 97
  w.code(zeros18, 3).bits(138 - 11, 7).code(zeros18, 3).bits(20 - 11, 7);  // 98-255
  w.code(len2, 3).code(len2, 3);                                           // 256, 257
  w.code(zeros18, 3).bits(29 - 11, 7).code(len15, 3);                      // distances 0-28, 29
  for (int round = 0; round < 8; ++round) {
    for (int match = 0; match < 4; ++match) {
      uint32_t extra = (uint32_t)(round * 4 + match) * 97 % 8192;
      w.code(3, 2).code(0, 15).bits(extra, 13);  // length 3, distance 24577 + extra
      for (int k = 0; k < 3; ++k) expected.push_back(expected[expected.size() - 24577 - extra]);
    }
    w.code(0, 1);  // 'a'
    expected.push_back('a');
  }
  w.code(2, 2);  // end of block
  InflaterBox box;
  EXPECT_EQ(box.run(w.done()), text(expected, 0, expected.size()));
}

// After a literal or a length the next code is looked up from the bit buffer before its refill,
// which must hold all the bits of that lookup: 15-bit literal codes in a row and the length code
// 284 (15 bits and 5 extra bits) before a 5-bit distance code, with every code all ones up to
// its last bit or two, and a one-bit literal moving them through every position in a byte.
TEST(InflateTest, LongestLiteralAndLengthCodesAtEveryBitPosition) {
  BitWriter w;
  // One final block. Literal/length codes: 97 ('a') one bit, 256 two bits, 98-109 ('b'-'m')
  // 3-14 bits, 110 ('n') and 284 15 bits; the code of l bits is l - 1 ones and a zero, the last
  // one all ones. Distance codes 0-5: 1, 2, 3, 4, 5 and 5 bits alike. The code-length code gives
  // every symbol five bits, so that symbol s has the code s.
  w.bits(1, 1).bits(2, 2).bits(284 - 256, 5).bits(5, 5).bits(19 - 4, 4);
  for (int i = 0; i < 19; ++i) w.bits(5, 3);
  auto lengthCode = [&](uint32_t s) { w.code(s, 5); };
  auto zeros = [&](uint32_t n) {
    if (n < 11) w.code(17, 5).bits(n - 3, 3);
    else w.code(18, 5).bits(n - 11, 7);
  };
  zeros(97);                                      // 0-96
  lengthCode(1);                                  // 97
  for (uint32_t l = 3; l <= 15; ++l) lengthCode(l);  // 98-110
  zeros(138), zeros(7);                           // 111-255
  lengthCode(2);                                  // 256
  zeros(27);                                      // 257-283
  lengthCode(15);                                 // 284
  for (uint32_t l : {1, 2, 3, 4, 5, 5}) lengthCode(l);  // distances 0-5
  auto literal = [&](char c) {
    uint32_t l = c == 'a' ? 1 : c - 'b' + 3;
    w.code(c == 'a' ? 0 : (1u << l) - 2, l);
  };
  std::string expected;
  auto match = [&](uint32_t extra, uint32_t distance) {
    w.code(0x7FFF, 15).bits(extra, 5);  // length 227 + extra
    if (distance == 4) w.code(0xE, 4);
    else w.code(0x1F, 5).bits(distance - 7, 1);
    for (uint32_t k = 0; k < 227 + extra; ++k) expected.push_back(expected[expected.size() - distance]);
  };
  for (char c = 'b'; c <= 'm'; ++c) literal(c), expected += c;
  for (uint32_t round = 0; round < 8; ++round) {
    for (int k = 0; k < 3; ++k) literal('n'), expected += 'n';
    match(round * 3 % 31, 7 + (round & 1));
    literal('n'), expected += 'n';
    match(round * 7 % 31, 4);
    literal('a'), expected += 'a';
  }
  w.code(2, 2);  // end of block
  InflaterBox box;
  EXPECT_EQ(box.run(w.done()), expected);
}

// The last symbols of a block are decoded from a padded copy of the input's end: a stream cut
// anywhere lacks the end of its final block, and must not decode from the padding.
TEST(InflateTest, EveryCutOfAStreamIsDamage) {
  Bytes data = mixedContent();
  data.resize(3000);
  const int strategies[] = {Z_FIXED, Z_DEFAULT_STRATEGY};
  for (int strategy : strategies) {
    SCOPED_TRACE(strategy);
    Bytes stream = deflateRaw(data, {}, 6, strategy);
    InflaterBox box;
    ASSERT_EQ(box.run(stream), text(data, 0, data.size()));
    for (size_t cut = 0; cut < stream.size(); ++cut)
      ASSERT_EQ(box.run(Bytes(stream.begin(), stream.begin() + cut)), "<damaged>") << "cut at " << cut;
  }
}

// ---------------------------------------------------------------- MSZIP through the reader

class MszipReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { resetFs(); }
};

TEST_F(MszipReaderTest, FoldersOfSeveralBlocksDecodeAndHistoryIsResetBetweenFolders) {
  Bytes first = mixedContent(), second(first.end() - 20000, first.end());
  Bytes more = content(30000, 41);
  second.insert(second.end(), more.begin(), more.end());
  struct Case {
    const char* what;
    bool secondUsesFirstAsHistory;
    int32_t code;
  } cases[] = {{"independent folders", false, 0}, {"second refers to the first", true, CabErrorData}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    resetFs();
    CabPlan plan;
    plan.folders.push_back(mszipFolder(first, 32768, 6));
    PlanFolder f = mszipFolder(second, 32768, 6);
    if (c.secondUsesFirstAsHistory) {
      Bytes chunk(second.begin(), second.begin() + 32768);
      Bytes block = {'C', 'K'};
      Bytes z = deflateRaw(chunk, first, 6);
      block.insert(block.end(), z.begin(), z.end());
      f.blocks[0].data = block;
    }
    plan.folders.push_back(f);
    plan.files = {{"first", (uint32_t)first.size(), 0, 0}, {"second", (uint32_t)second.size(), 0, 1}};
    fs().files["x.cab"] = buildCabinet(plan);
    ReaderBox box;
    Session s;
    EXPECT_EQ(box.copy(s, "x.cab"), c.code == 0);
    EXPECT_EQ(box.error.code, c.code);
    EXPECT_EQ(s.output("first"), text(first, 0, first.size()));
    if (!c.code) {
      EXPECT_EQ(s.output("second"), text(second, 0, second.size()));
    }
  }
}

TEST_F(MszipReaderTest, BlockWithoutSignatureOrYieldingAnotherSizeFails) {
  Bytes data = content(1000, 42);
  struct Case {
    const char* what;
    std::function<void(PlanFolder&)> change;
  } cases[] = {
      {"no CK", [](PlanFolder& f) { f.blocks[0].data[1] = 'X'; }},
      {"only CK", [](PlanFolder& f) { f.blocks[0].data.resize(2); }},
      {"yields fewer bytes", [](PlanFolder& f) { f.blocks[0].uncompressed = 1001; }},
      {"yields more bytes", [](PlanFolder& f) { f.blocks[0].uncompressed = 999; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    resetFs();
    CabPlan plan;
    plan.folders.push_back(mszipFolder(data, 1000, 6));
    c.change(plan.folders[0]);
    plan.files = {{"a", 999, 0}};
    fs().files["x.cab"] = buildCabinet(plan);
    ReaderBox box;
    Session s;
    EXPECT_EQ(box.copy(s, "x.cab"), 0);
    EXPECT_EQ(box.error.code, CabErrorData);
  }
}

// Random damage to MSZIP blocks: with checksums every change is caught (code 7); without, the
// decoder either rejects the block or yields bytes, and never reads or writes out of bounds
// (the sanitizer build runs this too).
TEST_F(MszipReaderTest, RandomlyDamagedBlocksNeverCrash) {
  Bytes data = mixedContent();
  data.resize(100000);
  for (bool checksums : {true, false}) {
    CabPlan plan;
    plan.folders.push_back(mszipFolder(data, 32768, 6));
    for (PlanBlock& b : plan.folders[0].blocks) b.checksum = checksums;
    plan.files = {{"a", (uint32_t)data.size(), 0}};
    Bytes cab = buildCabinet(plan);
    uint32_t dataStart = cab[36] | (cab[37] << 8);
    uint32_t x = 12345;
    int rejected = 0;
    for (int round = 0; round < 300; ++round) {
      SCOPED_TRACE(round);
      resetFs();
      Bytes damaged = cab;
      for (int k = 0; k < 1 + round % 4; ++k) {
        x = x * 1103515245u + 12345u;
        size_t at = dataStart + 12 + (x >> 8) % (damaged.size() - dataStart - 12);
        damaged[at] ^= (uint8_t)(1 + (x >> 3) % 255);
      }
      fs().files["x.cab"] = damaged;
      ReaderBox box;
      Session s;
      int32_t r = box.copy(s, "x.cab");
      if (r == 0) {
        ++rejected;
        EXPECT_TRUE(box.error.code == CabErrorData || box.error.code == CabErrorSeekRead) << box.error.code;
      } else {
        EXPECT_FALSE(checksums) << "a damaged block passed its checksum";
      }
    }
    if (checksums) {
      EXPECT_EQ(rejected, 300);
    }
  }
}

}  // namespace
