// The expansion of the platform's LZ file format (package/lz_format.h), for the builder's view of
// a package. The stub leaves this to the platform.
//
// Memory safety: lzExpand reads only input[0, length) and writes only output[0, capacity); damaged
// or cut input is an error result, never a read or write outside them.
#pragma once
#include <stdint.h>

#include "package/lz_format.h"

enum LzResult : int32_t {
  lzOk = 0,
  lzNoHeader = 1,     // the signature is missing, or the header is cut or has an unknown mode
  lzTruncated = 2,    // the data ends before the header's size is reached
  lzOverrun = 3,      // a match runs past the header's size
  lzTrailing = 4,     // bytes follow the last item
  lzNoRoom = 5,       // the header's size exceeds the output's capacity
};

// The expanded size that the header states.
LzResult lzReadHeader(const uint8_t* input, uint32_t length, uint32_t* expandedSize);

// Expands a whole compressed file into `output`, which has `capacity` bytes; on lzOk exactly the
// header's size of them are written.
LzResult lzExpand(const uint8_t* input, uint32_t length, uint8_t* output, uint32_t capacity);

// "the data ends too early", ...: the meaning of a result, for messages.
const char* lzResultText(LzResult result);
