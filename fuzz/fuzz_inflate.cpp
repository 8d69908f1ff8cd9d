// libFuzzer target: the MSZIP decoder against zlib on arbitrary blocks. The first byte picks the
// parameters: bit 0 set forgets the history before every block (each block a folder of its own),
// bits 1-7 cap the output of each block at 512 times their value (0: the largest a block header
// states). Then each block is a 16-bit little-endian count of input bytes and those bytes, one
// deflate stream whose matches may reach into the history, as in a folder.
//
// zlib, given the same history as its dictionary, is the reference: where it decodes a block to
// its end within the cap, the decoder must give the same bytes; where the decoder accepts a block,
// its bytes must be what zlib produces from it, and zlib must not find the block damaged. Three
// differences are by design. The decoder takes a Huffman code that leaves codes unused, and code
// lengths for all 288 literal/length and 32 distance symbols (an unused code, or one of the symbols
// that no data holds, is damage when read), where zlib refuses the table outright: such a block is
// not compared. And after a block that is not the last, the decoder takes fewer than eight bits
// left in the input as padding, where zlib reads a block type from them (a damaged one when they
// hold type 3).
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <vector>

#include "cabinet/inflate.h"

namespace {

enum ZlibResult { zlibComplete, zlibIncomplete, zlibDamaged, zlibTooLong, zlibRefusedTable, zlibPaddingType };

bool isTableRefusal(const char* message) {
  return message && (strcmp(message, "invalid code lengths set") == 0 ||
                     strcmp(message, "invalid literal/lengths set") == 0 ||
                     strcmp(message, "invalid distances set") == 0 ||
                     strcmp(message, "too many length or distance symbols") == 0);
}

// zlib's raw inflate of one block after `history`; `out` gets what it produced.
ZlibResult zlibInflate(const std::vector<uint8_t>& history, const uint8_t* in, uint32_t inSize,
                       uint32_t cap, std::vector<uint8_t>* out) {
  z_stream z;
  memset(&z, 0, sizeof z);
  if (inflateInit2(&z, -15) != Z_OK) abort();
  if (!history.empty()) inflateSetDictionary(&z, history.data(), (uInt)history.size());
  out->assign(cap + 1, 0);
  z.next_in = const_cast<uint8_t*>(in);
  z.avail_in = inSize;
  z.next_out = out->data();
  z.avail_out = cap + 1;
  int status = inflate(&z, Z_FINISH);
  out->resize(z.total_out);
  bool tableRefused = status == Z_DATA_ERROR && isTableRefusal(z.msg);
  bool typeInPadding = status == Z_DATA_ERROR && z.msg && strcmp(z.msg, "invalid block type") == 0 &&
                       z.total_in == inSize;
  inflateEnd(&z);
  if (z.total_out > cap) return zlibTooLong;
  if (status == Z_STREAM_END) return zlibComplete;
  if (tableRefused) return zlibRefusedTable;
  if (typeInPadding) return zlibPaddingType;
  return status == Z_DATA_ERROR || status == Z_NEED_DICT ? zlibDamaged : zlibIncomplete;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  bool resetEachBlock = data[0] & 1;
  uint32_t cap = (data[0] >> 1) ? (data[0] >> 1) * 512u : inflateMaxOutput;
  Inflater* f = (Inflater*)malloc(sizeof(Inflater));
  inflaterInit(f);
  std::vector<uint8_t> history, expected;
  for (size_t at = 1; size - at >= 2;) {
    uint32_t inSize = data[at] | (data[at + 1] << 8);
    at += 2;
    if (inSize > size - at) inSize = (uint32_t)(size - at);
    // A block of exactly its size, so that the address sanitizer sees a read past its end.
    std::vector<uint8_t> in(data + at, data + at + inSize);
    at += inSize;
    if (resetEachBlock) {
      inflaterReset(f);
      history.clear();
    }
    ZlibResult reference = zlibInflate(history, in.data(), inSize, cap, &expected);
    uint8_t* out = 0;
    uint32_t outSize = 0;
    bool accepted = inflaterRun(f, in.data(), inSize, cap, &out, &outSize);
    if (reference == zlibComplete && !accepted) __builtin_trap();
    if (!accepted) break;
    if (reference == zlibDamaged || reference == zlibTooLong) __builtin_trap();
    bool compared = reference != zlibRefusedTable;
    if (compared && (outSize != expected.size() || (outSize && memcmp(out, expected.data(), outSize) != 0)))
      __builtin_trap();
    history.insert(history.end(), out, out + outSize);
    if (history.size() > inflateHistorySize) history.erase(history.begin(), history.end() - inflateHistorySize);
  }
  free(f);
  return 0;
}
