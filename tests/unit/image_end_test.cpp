/*
 * Checks findImageEnd on PE headers built in memory. Each test lets peHeaders lay out the bytes,
 * and imageEnd passes them on through a Cursor whose address travels as the integer handle that
 * both callbacks cast back. The expected end is the first section's raw pointer plus all raw
 * sizes, or zero without sections or with cut headers.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "package/image_end.h"

namespace {

struct Cursor {
  std::vector<uint8_t> bytes;
  uint32_t position = 0;
};

uint32_t readCursor(intptr_t handle, void* buffer, uint32_t count) {
  Cursor* c = (Cursor*)handle;
  // A position at or past the end leaves 0 bytes, so the subtraction cannot wrap.
  uint32_t left = c->position < c->bytes.size() ? (uint32_t)c->bytes.size() - c->position : 0;
  uint32_t n = count < left ? count : left;
  memcpy(buffer, c->bytes.data() + c->position, n);
  c->position += n;
  return n;
}

int32_t seekCursor(intptr_t handle, int32_t distance, int32_t origin) {
  Cursor* c = (Cursor*)handle;
  // Origin 0 counts from the start, any other value from the current position; negative distances
  // work through unsigned wrap-around.
  c->position = (origin == 0 ? 0 : c->position) + (uint32_t)distance;
  return (int32_t)c->position;
}

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = (uint8_t)(v >> (8 * i));
}

struct Section {
  uint32_t rawSize;
  uint32_t rawPointer;
};

// A PE header with the PE signature at 0x80, an optional header of `optionalSize` bytes and the
// given sections.
std::vector<uint8_t> peHeaders(uint16_t optionalSize, const std::vector<Section>& sections) {
  std::vector<uint8_t> b(0x80 + 24 + optionalSize + 40 * sections.size() + 16);
  b[0] = 'M';
  b[1] = 'Z';
  put32(b, 60, 0x80);
  memcpy(&b[0x80], "PE\0\0", 4);
  // Only the count's low byte is written, so at most 255 sections can be described.
  b[0x80 + 6] = (uint8_t)sections.size();
  b[0x80 + 20] = (uint8_t)optionalSize;
  b[0x80 + 21] = (uint8_t)(optionalSize >> 8);
  size_t at = 0x80 + 24 + optionalSize;
  for (const Section& s : sections) {
    put32(b, at + 16, s.rawSize);
    put32(b, at + 20, s.rawPointer);
    at += 40;
  }
  return b;
}

uint32_t imageEnd(std::vector<uint8_t> bytes) {
  Cursor c{std::move(bytes)};
  return findImageEnd((intptr_t)&c, readCursor, seekCursor);
}

TEST(ImageEndTest, FirstRawPointerPlusAllRawSizes) {
  EXPECT_EQ(imageEnd(peHeaders(224, {{0x200, 0x400}, {0x600, 0x600}, {0x100, 0xC00}})), 0x400u + 0x900u);
}

TEST(ImageEndTest, SectionsNotBackToBackStillSumRawSizes) {
  // The second section lies far behind the first: the end is not the last section's end.
  EXPECT_EQ(imageEnd(peHeaders(0xE0, {{0x200, 0x400}, {0x200, 0x5000}})), 0x800u);
}

TEST(ImageEndTest, NoSectionsGivesZero) { EXPECT_EQ(imageEnd(peHeaders(224, {})), 0u); }

TEST(ImageEndTest, TruncatedHeadersGiveZero) {
  std::vector<uint8_t> b = peHeaders(224, {{0x200, 0x400}});
  // Keeps 20 of the 40 section bytes: the raw size at 16 survives, the raw pointer at 20 does not.
  b.resize(0x80 + 24 + 224 + 20);  // the section header is cut
  EXPECT_EQ(imageEnd(b), 0u);
  EXPECT_EQ(imageEnd(std::vector<uint8_t>(10)), 0u);
}

}  // namespace
