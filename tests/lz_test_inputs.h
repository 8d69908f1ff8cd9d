// Inputs of the LZ codec's round trips, shared by the native tests (our expansion) and the Win32
// tests (the platform's expansion): sizes at the edges, runs, periods, noise and real files.
#pragma once
#include <stdint.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "package/lz_compress.h"

namespace lztest {

typedef std::vector<uint8_t> Bytes;

inline Bytes fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Bytes();
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline Bytes pseudoRandom(size_t n, uint32_t seed) {
  Bytes b(n);
  for (uint8_t& x : b) x = (uint8_t)((seed = seed * 1103515245u + 12345u) >> 24);
  return b;
}

inline Bytes repeated(const std::string& unit, size_t n) {
  Bytes b;
  while (b.size() < n) b.insert(b.end(), unit.begin(), unit.end());
  b.resize(n);
  return b;
}

// Text, noise, a run of zeros and a repeat farther back than the ring reaches: 65,535 bytes.
inline Bytes mixed() {
  Bytes b = repeated("line of a text file that repeats\r\n", 20000);
  Bytes noise = pseudoRandom(15000, 7);
  b.insert(b.end(), noise.begin(), noise.end());
  b.insert(b.end(), 10000, 0);
  b.insert(b.end(), noise.begin(), noise.begin() + 5000);
  Bytes tail = repeated("ab", 65535 - b.size());
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

// Our compressor's file of `input`.
inline Bytes compress(const Bytes& input) {
  Bytes out(lzCompressedBound((uint32_t)input.size()));
  out.resize(lzCompress(input.data(), (uint32_t)input.size(), out.data()));
  return out;
}

struct LzTestInput {
  const char* name;
  Bytes input;
  bool shrinks;  // compressed, it is smaller
};

inline std::vector<LzTestInput> lzTestInputs() {
  return {
      {"empty", {}, false},
      {"one byte", {'x'}, false},
      {"one space", {' '}, false},
      {"spaces: matches reach into the ring's initial fill", repeated(" ", 40), true},
      {"indented lines", repeated("   indented\r\n", 3000), true},
      {"one byte repeated", Bytes(50000, 'z'), true},
      {"period of three", repeated("abc", 10000), true},
      {"noise", pseudoRandom(30000, 1), false},
      {"65,535 mixed bytes", mixed(), true},
      {"longer than any record", repeated("wrap the ring many times ", 300000), true},
      {"a real text", fileBytes(SFX_SOURCE_DIR "/examples/strings/german.ini"), true},
  };
}

}  // namespace lztest
