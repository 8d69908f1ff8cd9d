#include "cabinet/writer/lzx_encoder.h"

#include <string.h>

#include <algorithm>

#include "platform/byte_order.h"

namespace cabwriter {

namespace {

const uint32_t noPosition = 0xFFFFFFFFu;
const uint32_t hashBits = 17;
// A match this long is taken without looking one byte further for a longer one.
const uint32_t lazyBelow = 32;
// The translation size the stream header states: calls to targets in the first 32 MiB of the
// folder are made absolute.
const uint32_t translationSize = 1u << 25;

// Bits go most significant first into little-endian 16-bit words.
struct BitWriter {
  CabBytes out;
  uint32_t acc = 0;
  uint32_t bits = 0;  // pending in acc, below 16

  void put(uint32_t value, uint32_t n) {  // n <= 16
    acc = (acc << n) | value;
    bits += n;
    if (bits >= 16) {
      bits -= 16;
      uint32_t word = acc >> bits;
      out.push_back((uint8_t)word);
      out.push_back((uint8_t)(word >> 8));
    }
  }
  void putWide(uint32_t value, uint32_t n) {  // n <= 32
    if (n > 16) put(value >> 16, n - 16);
    put(value & 0xFFFF, n > 16 ? 16 : n);
  }
  void align() {
    if (bits) put(0, 16 - bits);
  }
};

void appendLittle32(CabBytes& out, uint32_t v) {
  out.resize(out.size() + 4);
  putLittle32(&out[out.size() - 4], v);
}

// Code lengths of a Huffman code for `freq`, none longer than `limit`. Every code gets at least
// two symbols, so that it is complete.
void huffmanLengths(const uint32_t* freq, uint32_t n, uint32_t limit, uint8_t* lengths) {
  std::vector<uint32_t> f(freq, freq + n);
  memset(lengths, 0, n);
  for (;;) {
    std::vector<uint32_t> order;
    for (uint32_t s = 0; s < n; ++s)
      if (f[s]) order.push_back(s);
    if (order.size() < 2) {
      uint32_t a = order.empty() ? 0 : order[0];
      lengths[a] = 1;
      lengths[a == 0 ? 1 : 0] = 1;
      return;
    }
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return f[a] < f[b]; });
    // Two queues: the sorted leaves, and the joined nodes in the order they were made.
    size_t m = order.size(), total = 2 * m - 1;
    std::vector<uint64_t> weight(total);
    std::vector<size_t> parent(total);
    for (size_t i = 0; i < m; ++i) weight[i] = f[order[i]];
    size_t leaf = 0, joined = m;
    for (size_t next = m; next < total; ++next) {
      size_t pair[2];
      for (size_t& p : pair)
        p = leaf < m && (joined == next || weight[leaf] <= weight[joined]) ? leaf++ : joined++;
      weight[next] = weight[pair[0]] + weight[pair[1]];
      parent[pair[0]] = parent[pair[1]] = next;
    }
    std::vector<uint32_t> depth(total, 0);
    uint32_t deepest = 0;
    for (size_t i = total - 1; i-- > 0;) {
      depth[i] = depth[parent[i]] + 1;
      deepest = std::max(deepest, depth[i]);
    }
    if (deepest <= limit) {
      for (size_t i = 0; i < m; ++i) lengths[order[i]] = (uint8_t)depth[i];
      return;
    }
    for (uint32_t& v : f)
      if (v) v = (v >> 1) | 1;
  }
}

// Canonical codes: shorter codes first, codes of one length in symbol order.
void canonicalCodes(const uint8_t* lengths, uint32_t n, uint16_t* codes) {
  uint32_t count[lzxLongestCode + 1] = {0}, next[lzxLongestCode + 1];
  for (uint32_t s = 0; s < n; ++s) ++count[lengths[s]];
  count[0] = 0;
  uint32_t code = 0;
  for (uint32_t len = 1; len <= lzxLongestCode; ++len) next[len] = code = (code + count[len - 1]) << 1;
  for (uint32_t s = 0; s < n; ++s)
    if (lengths[s]) codes[s] = (uint16_t)next[lengths[s]]++;
}

struct Code {
  std::vector<uint8_t> lengths;
  std::vector<uint16_t> codes;
  Code(const uint32_t* freq, uint32_t n, uint32_t limit) : lengths(n), codes(n) {
    huffmanLengths(freq, n, limit, lengths.data());
    canonicalCodes(lengths.data(), n, codes.data());
  }
  void put(BitWriter& w, uint32_t symbol) const { w.put(codes[symbol], lengths[symbol]); }
};

// Writes lengths [from, to) as changes against `previous`, with a pretree of their own.
void writeLengths(BitWriter& w, const uint8_t* previous, const uint8_t* lengths, uint32_t from,
                  uint32_t to) {
  struct Op {
    uint32_t symbol, extraBits, extra, value;  // value: the pretree symbol after a 19
  };
  std::vector<Op> ops;
  auto change = [&](uint32_t i) -> uint32_t { return (previous[i] + 17 - lengths[i]) % 17; };
  for (uint32_t i = from; i < to;) {
    uint32_t run = 1;
    while (i + run < to && lengths[i + run] == lengths[i]) ++run;
    if (lengths[i] == 0 && run >= 20) {
      run = std::min(run, 51u);
      ops.push_back({18, 5, run - 20, 0});
    } else if (lengths[i] == 0 && run >= 4) {
      run = std::min(run, 19u);
      ops.push_back({17, 4, run - 4, 0});
    } else if (run >= 4) {
      run = std::min(run, 5u);
      ops.push_back({19, 1, run - 4, change(i)});
    } else {
      run = 1;
      ops.push_back({change(i), 0, 0, 0});
    }
    i += run;
  }
  uint32_t freq[lzxPretreeSymbols] = {0};
  for (const Op& op : ops) {
    ++freq[op.symbol];
    if (op.symbol == 19) ++freq[op.value];
  }
  Code pretree(freq, lzxPretreeSymbols, 15);
  for (uint32_t s = 0; s < lzxPretreeSymbols; ++s) w.put(pretree.lengths[s], 4);
  for (const Op& op : ops) {
    pretree.put(w, op.symbol);
    w.put(op.extra, op.extraBits);
    if (op.symbol == 19) pretree.put(w, op.value);
  }
}

uint32_t slotOf(uint32_t formatted) {
  if (formatted < 4) return formatted;
  if (formatted >= (1u << 18)) return 36 + ((formatted - (1u << 18)) >> 17);
  uint32_t top = 31 - __builtin_clz(formatted);
  return 2 * top + ((formatted >> (top - 1)) & 1);
}

// Makes the targets of E8 calls absolute, the inverse of the decoder's step.
void translateCalls(uint8_t* data, size_t size, uint64_t position) {
  const int64_t limit = translationSize;
  for (size_t i = 0; i + lzxUntranslatedTail < size;) {
    if (data[i] != 0xE8) {
      ++i;
      continue;
    }
    uint8_t* p = data + i + 1;
    int64_t relative = (int32_t)getLittle32(p);
    int64_t here = (int64_t)(position + i);
    int64_t absolute = relative;
    if (relative >= -here && relative < limit - here)
      absolute = relative + here;
    else if (relative >= limit - here && relative < limit)
      absolute = relative - limit;
    putLittle32(p, (uint32_t)absolute);
    i += 5;
  }
}

}  // namespace

struct LzxEncoder::Trees {
  uint32_t mainFreq[lzxMostMainSymbols] = {0};
  uint32_t lengthFreq[lzxLengthSymbols] = {0};
  uint32_t alignedFreq[lzxAlignedSymbols] = {0};
};

LzxEncoder::LzxEncoder(uint32_t windowBits, int level, CallTranslation calls)
    : windowBits_(windowBits),
      mainSymbols_(256 + 8 * lzxSlotCount(windowBits)),
      calls_(calls),
      head_(1u << hashBits, noPosition),
      chain_(1u << windowBits, noPosition) {
  static const uint32_t depths[10] = {1, 4, 6, 8, 10, 12, 14, 16, 20, 24};
  static const uint32_t nice[10] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96};
  int l = std::max(1, std::min(level, 9));
  chainDepth_ = depths[l];
  niceLength_ = nice[l];
  lazy_ = l >= 4;
}

void LzxEncoder::restore(const State& state) {
  if (state.position < base_) throw CabWriterError("an LZX stream cannot go back that far");
  state_ = state;
  uint64_t end = state.position;
  buffer_.resize(end - base_);
  inserted_ = std::min(inserted_, end);
  // Chain entries of positions given up are left as they are: every candidate is checked to lie
  // before the position searched and is compared byte for byte, so they only cost a lookup.
}

// Positions whose first three bytes are at hand go into the chains.
void LzxEncoder::insertUpTo(uint64_t limit) {
  const uint32_t mask = (1u << windowBits_) - 1;
  const uint64_t end = base_ + buffer_.size();
  for (; inserted_ < limit && inserted_ + 2 < end; ++inserted_) {
    const uint8_t* p = at(inserted_);
    uint32_t h = ((p[0] << 16 | p[1] << 8 | p[2]) * 2654435761u) >> (32 - hashBits);
    chain_[inserted_ & mask] = head_[h];
    head_[h] = (uint32_t)inserted_;
  }
}

uint32_t LzxEncoder::matchLength(uint64_t here, uint64_t from, uint32_t most) const {
  const uint8_t* a = at(here);
  const uint8_t* b = at(from);
  uint32_t n = 0;
  while (n + 8 <= most) {
    uint64_t x, y;
    memcpy(&x, a + n, 8);
    memcpy(&y, b + n, 8);
    if (x != y) return n + (__builtin_ctzll(x ^ y) >> 3);
    n += 8;
  }
  while (n < most && a[n] == b[n]) ++n;
  return n;
}

void LzxEncoder::parse(uint64_t start, uint64_t end, uint32_t* repeated, std::vector<Item>& items) {
  const uint32_t mask = (1u << windowBits_) - 1;
  const uint64_t reach = (1u << windowBits_) - 3;
  struct Choice {
    uint32_t length, offset, repeat;  // repeat: 0-2 for a repeated offset, 3 for a new one
    int32_t gain;                     // bits saved against literals, roughly
  };
  // The best match at `pos`, given the repeated offsets `r`.
  auto best = [&](uint64_t pos, const uint32_t* r) {
    Choice c = {0, 0, 3, 0};
    uint32_t most = (uint32_t)std::min<uint64_t>(lzxLongestMatch, end - pos);
    if (most < lzxShortestMatch) return c;
    for (uint32_t k = 0; k < 3; ++k) {
      if (r[k] > pos || r[k] > reach || pos - r[k] < base_) continue;
      uint32_t len = matchLength(pos, pos - r[k], most);
      int32_t gain = (int32_t)len * 8 - 6 - (int32_t)k;
      if (len >= lzxShortestMatch && gain > c.gain) c = {len, r[k], k, gain};
    }
    if (most < 3) return c;
    const uint8_t* p = at(pos);
    uint32_t h = ((p[0] << 16 | p[1] << 8 | p[2]) * 2654435761u) >> (32 - hashBits);
    uint32_t candidate = head_[h], depth = chainDepth_, longest = c.length;
    while (depth-- && candidate < pos && pos - candidate <= reach && candidate >= base_) {
      // Only a candidate that agrees at the byte the longest match so far stops at can beat it.
      const uint8_t* q = at(candidate);
      if (q[longest < most ? longest : 0] != p[longest < most ? longest : 0] || q[0] != p[0] || q[1] != p[1]) {
        uint32_t next = chain_[candidate & mask];
        if (next >= candidate) break;
        candidate = next;
        continue;
      }
      uint32_t len = matchLength(pos, candidate, most);
      if (len > longest) {
        longest = len;
        uint32_t offset = (uint32_t)(pos - candidate);
        int32_t gain = (int32_t)len * 8 - 10 - (int32_t)lzxFooterBits(slotOf(offset + 2));
        if (len >= 3 && gain > c.gain) c = {len, offset, 3, gain};
        if (len >= niceLength_ || len == most) break;
      }
      uint32_t next = chain_[candidate & mask];
      if (next >= candidate) break;
      candidate = next;
    }
    return c;
  };

  uint64_t pos = start;
  Choice ahead = {0, 0, 3, 0};  // the search at pos, when the lazy step made it already
  bool haveAhead = false;
  while (pos < end) {
    insertUpTo(pos);
    Choice c = haveAhead ? ahead : best(pos, repeated);
    haveAhead = false;
    if (c.gain > 0 && lazy_ && c.length < lazyBelow && pos + 1 < end) {
      insertUpTo(pos + 1);
      ahead = best(pos + 1, repeated);
      if (ahead.gain > c.gain + 8) {
        c.gain = 0;  // a literal now, the longer match next
        haveAhead = true;
      }
    }
    if (c.gain <= 0) {
      items.push_back({0, *at(pos), 0});
      ++pos;
      continue;
    }
    uint32_t slot, footer = 0;
    if (c.repeat < 3) {
      slot = c.repeat;
      std::swap(repeated[0], repeated[c.repeat]);
    } else {
      uint32_t formatted = c.offset + 2;
      slot = slotOf(formatted);
      footer = formatted - lzxSlotBase(slot);
      repeated[2] = repeated[1];
      repeated[1] = repeated[0];
      repeated[0] = c.offset;
    }
    items.push_back({c.length, slot, footer});
    pos += c.length;
  }
  insertUpTo(end);
}

static void writeStreamHeader(BitWriter& w, const LzxEncoder::State& s) {
  if (s.frames != 0) return;
  w.put(s.translating ? 1 : 0, 1);
  if (s.translating) w.putWide(translationSize, 32);
}

CabBytes LzxEncoder::compressedBlock(const std::vector<Item>& items, size_t size, State& next) const {
  Trees t;
  for (const Item& it : items) {
    if (!it.length) {
      ++t.mainFreq[it.slot];
      continue;
    }
    uint32_t header = std::min(it.length - lzxShortestMatch, lzxLengthHeaders);
    ++t.mainFreq[256 + it.slot * 8 + header];
    if (header == lzxLengthHeaders) ++t.lengthFreq[it.length - lzxShortestMatch - lzxLengthHeaders];
    if (it.slot >= 3 && lzxFooterBits(it.slot) >= 3) ++t.alignedFreq[it.footer & 7];
  }
  Code main(t.mainFreq, mainSymbols_, lzxLongestCode);
  Code length(t.lengthFreq, lzxLengthSymbols, lzxLongestCode);
  Code aligned(t.alignedFreq, lzxAlignedSymbols, 7);
  // Aligned offsets pay when the aligned code beats 3 plain bits per offset by more than the
  // 24 bits its lengths take.
  int64_t saved = -24;
  for (uint32_t s = 0; s < lzxAlignedSymbols; ++s) saved += (int64_t)t.alignedFreq[s] * (3 - aligned.lengths[s]);
  bool useAligned = saved > 0;

  BitWriter w;
  writeStreamHeader(w, state_);
  w.put(useAligned ? lzxBlockAligned : lzxBlockVerbatim, 3);
  w.putWide((uint32_t)size, 24);
  if (useAligned)
    for (uint32_t s = 0; s < lzxAlignedSymbols; ++s) w.put(aligned.lengths[s], 3);
  writeLengths(w, state_.mainLengths, main.lengths.data(), 0, 256);
  writeLengths(w, state_.mainLengths, main.lengths.data(), 256, mainSymbols_);
  writeLengths(w, state_.lengthLengths, length.lengths.data(), 0, lzxLengthSymbols);
  for (const Item& it : items) {
    if (!it.length) {
      main.put(w, it.slot);
      continue;
    }
    uint32_t header = std::min(it.length - lzxShortestMatch, lzxLengthHeaders);
    main.put(w, 256 + it.slot * 8 + header);
    if (header == lzxLengthHeaders) length.put(w, it.length - lzxShortestMatch - lzxLengthHeaders);
    if (it.slot < 3) continue;
    uint32_t extra = lzxFooterBits(it.slot);
    if (useAligned && extra >= 3) {
      w.put(it.footer >> 3, extra - 3);
      aligned.put(w, it.footer & 7);
    } else {
      w.putWide(it.footer, extra);
    }
  }
  w.align();
  memcpy(next.mainLengths, main.lengths.data(), mainSymbols_);
  memcpy(next.lengthLengths, length.lengths.data(), lzxLengthSymbols);
  return std::move(w.out);
}

CabBytes LzxEncoder::uncompressedBlock(const uint8_t* data, size_t size) const {
  BitWriter w;
  writeStreamHeader(w, state_);
  w.put(lzxBlockUncompressed, 3);
  w.putWide((uint32_t)size, 24);
  w.put(0, 16 - w.bits);  // 1 to 16 bits up to the next word
  CabBytes out = std::move(w.out);
  for (uint32_t r : state_.repeated) appendLittle32(out, r);
  out.insert(out.end(), data, data + size);
  if (size & 1) out.push_back(0);
  return out;
}

CabBytes LzxEncoder::encodeFrame(const uint8_t* data, size_t size) {
  if (size == 0 || size > lzxFrameSize) throw CabWriterError("an LZX frame holds 1 to 32768 bytes");
  const uint64_t window = 1u << windowBits_;
  if (state_.frames == 0)
    state_.translating = calls_ == CallTranslation::on ||
                         (calls_ == CallTranslation::automatic && size >= 2 && data[0] == 'M' && data[1] == 'Z');
  // Drop input no match can reach and no restore needs, a window's worth at a time.
  uint64_t keep = std::min(keepFrom_, state_.position);
  keep = keep > window ? keep - window : 0;
  if (keep >= base_ + window) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + (keep - base_));
    base_ = keep;
  }
  const uint64_t start = state_.position;
  buffer_.resize(start - base_);
  buffer_.insert(buffer_.end(), data, data + size);
  uint8_t* frame = buffer_.data() + (start - base_);
  if (state_.translating && state_.frames < lzxTranslatedFrames) translateCalls(frame, size, start);

  State next = state_;
  std::vector<Item> items;
  items.reserve(size);
  parse(start, start + size, next.repeated, items);
  CabBytes block = compressedBlock(items, size, next);
  // An uncompressed block holds the frame and at least 14 bytes more: it can win only then.
  if (block.size() > size) {
    CabBytes plain = uncompressedBlock(frame, size);
    if (plain.size() <= block.size()) {
      block = std::move(plain);
      next = state_;  // the decoder keeps its code lengths and takes the offsets from the block
    }
  }
  next.position = start + size;
  ++next.frames;
  state_ = next;
  return block;
}

}  // namespace cabwriter
