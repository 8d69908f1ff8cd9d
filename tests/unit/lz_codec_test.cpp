// The LZ codec of the embedded files: our compressor's output expands to its input, the
// expansion follows the format's rules on hand-made files, and damaged input is an error that
// never reads or writes outside the buffers. (The platform's own expansion of our output is
// checked under Wine, tests/win32/lz_expansion_test.cpp.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/lz_expand.h"
#include "tests/lz_test_inputs.h"

namespace {

using lztest::Bytes;
using lztest::compress;
using lztest::LzTestInput;
using lztest::fileBytes;
using lztest::lzTestInputs;
using lztest::mixed;

const size_t guardSize = 64;
const uint8_t guardByte = 0xA5;

// Expands from an input buffer of exactly its size into an output of `capacity` bytes followed by
// guard bytes, which must stay untouched.
LzResult expand(const Bytes& input, uint32_t capacity, Bytes* output) {
  Bytes exact(input);
  Bytes out(capacity + guardSize, guardByte);
  LzResult result = lzExpand(exact.data(), (uint32_t)exact.size(), out.data(), capacity);
  for (size_t i = capacity; i < out.size(); ++i)
    if (out[i] != guardByte) ADD_FAILURE() << "written past the capacity at " << i;
  out.resize(capacity);
  *output = out;
  return result;
}

TEST(LzCodec, RoundTripsEveryInput) {
  std::vector<LzTestInput> inputs = lzTestInputs();
#ifdef SFX_SAMPLE_HELPER_DLL
  inputs.push_back({"a real library", fileBytes(SFX_SAMPLE_HELPER_DLL), true});
#endif
  for (const LzTestInput& c : inputs) {
    SCOPED_TRACE(c.name);
    Bytes packed = compress(c.input);
    EXPECT_LE(packed.size(), lzCompressedBound((uint32_t)c.input.size()));
    if (c.shrinks) {
      EXPECT_LT(packed.size(), c.input.size());
    }
    uint32_t size = 0;
    ASSERT_EQ(lzReadHeader(packed.data(), (uint32_t)packed.size(), &size), lzOk);
    EXPECT_EQ(size, c.input.size());
    Bytes out;
    ASSERT_EQ(expand(packed, size, &out), lzOk);
    EXPECT_TRUE(out == c.input);
  }
}

Bytes header(uint32_t size) {
  Bytes h(lzSignature, lzSignature + 8);
  h.push_back(lzModeA);
  h.push_back(0);
  for (int i = 0; i < 4; ++i) h.push_back((uint8_t)(size >> (8 * i)));
  return h;
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Hand-made files, read by the format's rules alone.
TEST(LzCodec, ExpandsByTheFormatsRules) {
  struct Case {
    const char* name;
    Bytes file;
    std::string expanded;
  } cases[] = {
      {"header only", header(0), ""},
      {"literals, lowest flag bit first", header(3) + Bytes{0x07, 'a', 'b', 'c'}, "abc"},
      {"a match in the initial spaces", header(4) + Bytes{0x00, 0x00, 0x01}, "    "},
      // 'a' lands at ring position 0xFF0; the match copies from there while it writes on.
      {"an overlapping match", header(6) + Bytes{0x01, 'a', 0xF0, 0xF2}, "aaaaaa"},
      // Sixteen literals fill the ring up to its end, 'z' goes to position 0; the match reads
      // from 0xFFF on, across the end.
      {"a match across the ring's end",
       header(20) + Bytes{0xFF} + Bytes(8, 'x') + Bytes{0xFF} + Bytes(8, 'y') + Bytes{0x01, 'z', 0xFF, 0xF0},
       "xxxxxxxxyyyyyyyyzyzy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out;
    ASSERT_EQ(expand(c.file, (uint32_t)c.expanded.size(), &out), lzOk);
    EXPECT_EQ(std::string(out.begin(), out.end()), c.expanded);
  }
}

TEST(LzCodec, RejectsDamagedFiles) {
  Bytes good = header(4) + Bytes{0x0F, 'a', 'b', 'c', 'd'};
  Bytes badSignature = good, badMode = good;
  badSignature[4] = 0x89;
  badMode[lzModeOffset] = 'B';
  struct Case {
    const char* name;
    Bytes file;
    uint32_t capacity;
    LzResult result;
  } cases[] = {
      {"nothing", {}, 16, lzNoHeader},
      {"a cut header", Bytes(good.begin(), good.begin() + 13), 16, lzNoHeader},
      {"a wrong signature", badSignature, 16, lzNoHeader},
      {"an unknown mode", badMode, 16, lzNoHeader},
      {"no flag byte", header(4), 16, lzTruncated},
      {"a literal missing", header(4) + Bytes{0x0F, 'a', 'b', 'c'}, 16, lzTruncated},
      {"half a match", header(4) + Bytes{0x00, 0x00}, 16, lzTruncated},
      {"a match past the size", header(2) + Bytes{0x00, 0x00, 0x00}, 16, lzOverrun},
      {"a byte after the end", good + Bytes{0x00}, 16, lzTrailing},
      {"a size beyond the capacity", good, 3, lzNoRoom},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out;
    EXPECT_EQ(expand(c.file, c.capacity, &out), c.result);
  }
}

// Every cut of a compressed file and every change of its stated size is an error; any single
// damaged byte stays inside the buffers.
TEST(LzCodec, CutOrDamagedCompressedFilesStayInBounds) {
  Bytes input = mixed();
  input.resize(3000);
  Bytes packed = compress(input);
  for (size_t cut = 0; cut < packed.size(); ++cut) {
    Bytes out;
    EXPECT_NE(expand(Bytes(packed.begin(), packed.begin() + cut), (uint32_t)input.size(), &out), lzOk)
        << "cut at " << cut;
  }
  for (int delta : {-1, 1}) {
    Bytes resized = packed;
    resized[lzSizeOffset] = (uint8_t)(resized[lzSizeOffset] + delta);
    Bytes out;
    EXPECT_NE(expand(resized, (uint32_t)input.size() + 1, &out), lzOk) << delta;
  }
  for (size_t i = lzHeaderSize; i < packed.size(); ++i) {
    Bytes damaged = packed;
    damaged[i] ^= 0x5A;
    Bytes out;
    expand(damaged, (uint32_t)input.size(), &out);
  }
}

}  // namespace
