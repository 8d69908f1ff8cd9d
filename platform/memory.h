// The stub's allocator: every block the stub and its cabinet reader use comes from here.
#pragma once
#include <stdint.h>

// A block of `size` bytes, or null when memory runs out.
void* memAlloc(uint32_t size);
// Releases a block of memAlloc; null is allowed.
void memFree(void* block);
