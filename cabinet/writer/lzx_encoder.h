// LZX encoder for the writer's LZX folders: one stream per folder, fed one frame (32 KiB, the
// last one shorter) at a time, each frame's bytes making one data block. Every frame becomes one
// verbatim, aligned-offset or uncompressed block, whichever is smallest. Internal to cabinet/writer.
#pragma once
#include <stdint.h>

#include <vector>

#include "cabinet/lzx.h"
#include "cabinet/writer/cab_writer.h"

namespace cabwriter {

class LzxEncoder {
 public:
  // `level` 1 to 9 trades speed for size, as for MSZIP.
  LzxEncoder(uint32_t windowBits, int level, CallTranslation calls);

  // What the stream carries from frame to frame; small, so that a mark can keep one.
  struct State {
    uint64_t position = 0;  // folder bytes encoded
    uint32_t frames = 0;
    bool translating = false;
    uint32_t repeated[3] = {1, 1, 1};
    uint8_t mainLengths[lzxMostMainSymbols] = {};
    uint8_t lengthLengths[lzxLengthSymbols] = {};
  };
  const State& state() const { return state_; }
  // Keeps the input from `position` on, so that restore can go back to a state at `position`.
  void keepFrom(uint64_t position) { keepFrom_ = position; }
  // Goes back to a state taken earlier, no further back than the last keepFrom.
  void restore(const State& state);

  // The data block of the next frame (1 to lzxFrameSize bytes; only the last may be shorter).
  CabBytes encodeFrame(const uint8_t* data, size_t size);
  // The most bytes encodeFrame answers for a frame of `size` bytes.
  static size_t frameBound(size_t size) { return size + 24; }

 private:
  struct Item {
    uint32_t length;  // 0: a literal
    uint32_t slot;    // the literal byte, or the match's position slot
    uint32_t footer;  // the formatted offset's bits below the slot base
  };
  struct Trees;

  void insertUpTo(uint64_t limit);
  uint32_t matchLength(uint64_t at, uint64_t from, uint32_t most) const;
  void parse(uint64_t start, uint64_t end, uint32_t* repeated, std::vector<Item>& items);
  CabBytes compressedBlock(const std::vector<Item>& items, size_t size, State& next) const;
  CabBytes uncompressedBlock(const uint8_t* data, size_t size) const;
  const uint8_t* at(uint64_t position) const { return buffer_.data() + (position - base_); }

  const uint32_t windowBits_;
  const uint32_t mainSymbols_;
  const CallTranslation calls_;
  uint32_t chainDepth_;
  uint32_t niceLength_;
  bool lazy_;
  State state_;
  uint64_t keepFrom_ = UINT64_MAX;  // no restore asked for: only the window is kept
  std::vector<uint8_t> buffer_;  // the translated input from base_ on
  uint64_t base_ = 0;
  uint64_t inserted_ = 0;        // positions below this are in the hash chains
  std::vector<uint32_t> head_;   // per hash: the latest position, or noPosition
  std::vector<uint32_t> chain_;  // per position modulo the window: the previous one of its hash
};

}  // namespace cabwriter
