// Where the program image of a PE file ends, and so where an appended package begins.
#pragma once
#include <stdint.h>

// Reads exactly `count` bytes at the current position; answers the bytes read.
typedef uint32_t (*ImageReadFn)(intptr_t file, void* buffer, uint32_t count);
// Moves to `distance` from origin 0 (start) or 1 (current position); answers the new position or
// 0xFFFFFFFF.
typedef int32_t (*ImageSeekFn)(intptr_t file, int32_t distance, int32_t origin);

// The first section's raw-data offset plus the raw sizes of all sections, in 32-bit arithmetic:
// the sections are taken to lie back to back. Answers 0 when a header cannot be read.
uint32_t findImageEnd(intptr_t file, ImageReadFn read, ImageSeekFn seek);
