/*
 * Forwards to malloc and free; memAlloc answers null on failure.
 */
#include <stdlib.h>

#include "extract/callbacks.h"

void* memAlloc(uint32_t size) { return malloc(size); }

void memFree(void* block) { free(block); }
