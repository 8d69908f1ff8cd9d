/*
 * Hands both calls straight to the C library's malloc and free.
 */
#include <stdlib.h>

#include "platform/memory.h"

void* memAlloc(uint32_t size) { return malloc(size); }

void memFree(void* block) { free(block); }
