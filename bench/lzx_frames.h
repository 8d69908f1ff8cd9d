// LZX frames as a folder at lzx:21 carries them, made by our encoder at sfxpack build's default
// level, and our decoder's pass over them. Shared by bench_lzx and the benchmark built for
// Windows.
#pragma once
#include <string.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "bench/mszip_blocks.h"
#include "builder/build_options.h"
#include "cabinet/lzx.h"
#include "cabinet/writer/lzx_encoder.h"

namespace benchcorpus {

const uint32_t lzxBenchWindowBits = 21;

inline std::vector<Bytes> lzxFrames(const Bytes& data, CallTranslation calls = CallTranslation::automatic) {
  cabwriter::LzxEncoder e(lzxBenchWindowBits, BuildOptions().level, calls);
  std::vector<Bytes> frames;
  for (size_t at = 0; at < data.size(); at += lzxFrameSize)
    frames.push_back(e.encodeFrame(data.data() + at, std::min<size_t>(lzxFrameSize, data.size() - at)));
  return frames;
}

// Our decoder with a window of lzxBenchWindowBits.
struct LzxBenchDecoder {
  std::unique_ptr<LzxDecoder> decoder{new LzxDecoder};
  std::unique_ptr<uint8_t[]> window{new uint8_t[1u << lzxBenchWindowBits]};
  LzxBenchDecoder() { lzxInit(decoder.get(), window.get(), lzxBenchWindowBits); }
};

// Our decoder over lzxFrames(data), the way the cabinet reader runs it; compares the output with
// `data` when `check` is set.
inline bool ourLzxFrames(LzxDecoder* d, const std::vector<Bytes>& frames, const Bytes& data, bool check) {
  lzxReset(d);
  size_t at = 0;
  for (const Bytes& b : frames) {
    uint32_t n = (uint32_t)std::min<size_t>(lzxFrameSize, data.size() - at);
    uint8_t* out;
    if (!lzxRun(d, b.data(), (uint32_t)b.size(), n, &out)) return false;
    if (check && memcmp(out, data.data() + at, n) != 0) return false;
    at += n;
  }
  return true;
}

}  // namespace benchcorpus
