// libFuzzer target: the LZ expansion of sfxpack on arbitrary bytes, into an output of exactly the
// size the header states; the sanitizers catch any read or write outside the two buffers.
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "package/lz_expand.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint32_t expanded = 0;
  if (size > 0xFFFF || lzReadHeader(data, (uint32_t)size, &expanded) != lzOk || expanded > (1u << 20)) return 0;
  std::vector<uint8_t> input(data, data + size), output(expanded);
  lzExpand(input.data(), (uint32_t)size, output.data(), expanded);
  return 0;
}
