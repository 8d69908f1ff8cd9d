// Sizes of the stub's fixed text buffers.
#pragma once
#include <stdint.h>

const uint32_t scratchTextSize = 290;
const uint32_t passwordBufferSize = 128;
const uint32_t pathBufferSize = 260;  // every path: at most 259 characters
