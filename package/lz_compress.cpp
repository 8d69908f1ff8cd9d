#include "package/lz_compress.h"

#include <assert.h>
#include <string.h>

#include "platform/byte_order.h"
#include "platform/memory.h"

namespace {

// The text is the input behind a few of the ring's initial spaces, so that a match may reach
// back into them as the expansion's ring does. Longer matches into the spaces are never needed:
// the last spaces before the input serve every match that the earlier ones could.
const uint32_t leadingSpaces = lzLongestMatch;
// A match never starts farther back than this, so the bytes it copies were never overwritten in
// the expansion's ring, however it wraps.
const uint32_t farthestDistance = lzRingSize - lzLongestMatch;
const uint32_t hashBits = 13;
const uint32_t chainLimit = 256;  // candidates tried per position
const uint32_t none = 0xFFFFFFFF;

struct Match {
  uint32_t source;  // text position
  uint32_t length;  // 0 when there is none
};

struct Matcher {
  const uint8_t* text;
  uint32_t end;
  uint32_t head[1u << hashBits];   // last text position with each hash, or none
  uint32_t previous[lzRingSize];   // the position before, with the same hash, by position mod ring
};

uint32_t hashAt(const uint8_t* p) {
  uint32_t bytes = (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
  return (bytes * 2654435761u) >> (32 - hashBits);
}

void insert(Matcher& m, uint32_t position) {
  if (position + lzShortestMatch > m.end) return;
  uint32_t& head = m.head[hashAt(m.text + position)];
  m.previous[position % lzRingSize] = head;
  head = position;
}

// Every candidate on the chain lies before `position`; within farthestDistance its link is
// still its own, since no position a ring's length later has been inserted yet.
Match longestMatch(const Matcher& m, uint32_t position) {
  Match best = {0, 0};
  if (position + lzShortestMatch > m.end) return best;
  uint32_t limit = m.end - position < lzLongestMatch ? m.end - position : lzLongestMatch;
  uint32_t candidate = m.head[hashAt(m.text + position)];
  for (uint32_t tries = 0; candidate != none && position - candidate <= farthestDistance && tries < chainLimit;
       ++tries) {
    uint32_t length = 0;
    while (length < limit && m.text[candidate + length] == m.text[position + length]) ++length;
    if (length > best.length) {
      best = {candidate, length};
      if (length == limit) break;
    }
    candidate = m.previous[candidate % lzRingSize];
  }
  if (best.length < lzShortestMatch) best.length = 0;
  return best;
}

class ItemWriter {
 public:
  explicit ItemWriter(uint8_t* output) : out_(output), at_(lzHeaderSize) {}
  void literal(uint8_t byte) {
    uint8_t* flags = nextItem();
    *flags = static_cast<uint8_t>(*flags | 1u << (bit_ - 1));
    out_[at_++] = byte;
  }
  // `source` is a text position: the ring receives text position p at lzRingStart + p - leadingSpaces.
  void match(uint32_t source, uint32_t length) {
    nextItem();
    uint32_t ring = (lzRingStart + source - leadingSpaces) % lzRingSize;
    out_[at_++] = static_cast<uint8_t>(ring);
    out_[at_++] = static_cast<uint8_t>((ring >> 4 & 0xF0) | (length - lzShortestMatch));
  }
  uint32_t length() const { return at_; }

 private:
  uint8_t* nextItem() {
    if (bit_ == 8) {
      flags_ = at_++;
      out_[flags_] = 0;
      bit_ = 0;
    }
    ++bit_;
    return out_ + flags_;
  }
  uint8_t* out_;
  uint32_t at_;
  uint32_t flags_ = 0;  // where the flag byte of the current group is
  uint32_t bit_ = 8;    // items in the current group
};

void writeHeader(uint8_t* output, uint32_t size) {
  memcpy(output, lzSignature, sizeof lzSignature);
  output[lzModeOffset] = lzModeA;
  output[lzModeOffset + 1] = 0;
  putLittle32(output + lzSizeOffset, size);
}

}  // namespace

uint32_t lzCompress(const uint8_t* input, uint32_t size, uint8_t* output) {
  assert(size <= lzLargestInput);
  uint8_t* text = static_cast<uint8_t*>(memAlloc(leadingSpaces + size));
  Matcher* m = static_cast<Matcher*>(memAlloc(sizeof(Matcher)));
  if (!text || !m) {
    memFree(text);
    memFree(m);
    return 0;
  }
  memset(text, lzRingFill, leadingSpaces);
  if (size) memcpy(text + leadingSpaces, input, size);
  m->text = text;
  m->end = leadingSpaces + size;
  memset(m->head, 0xFF, sizeof m->head);
  for (uint32_t p = 0; p < leadingSpaces; ++p) insert(*m, p);

  // Greedy with one step of lazy evaluation: a match is put off by a literal when the next
  // position starts a longer one.
  writeHeader(output, size);
  ItemWriter items(output);
  uint32_t position = leadingSpaces;
  Match current = longestMatch(*m, position);
  while (position < m->end) {
    insert(*m, position);
    if (current.length == 0) {
      items.literal(text[position++]);
      current = longestMatch(*m, position);
      continue;
    }
    Match next = longestMatch(*m, position + 1);
    if (next.length > current.length) {
      items.literal(text[position++]);
      current = next;
      continue;
    }
    items.match(current.source, current.length);
    for (uint32_t k = 1; k < current.length; ++k) insert(*m, position + k);
    position += current.length;
    current = longestMatch(*m, position);
  }
  memFree(text);
  memFree(m);
  return items.length();
}
