// A start-up that runs out of memory while it allocates the run buffers ends with 38, and the
// clean-up after it finds every buffer it got empty: no stale work-folder text to delete.
#include <windows.h>

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include "platform/memory.h"
#include "resources/resource_ids.h"
#include "startup/run_state.h"
#include "startup/startup.h"

namespace {

// While a test arms it: the allocation numbered `failingAllocation` (from 1) answers null, and
// every other block is filled with a byte that no text starts with, as stale memory would be.
int failingAllocation = 0;  // 0: not armed
int allocations = 0;

}  // namespace

// This program's allocator, in place of the stub's (platform/memory.cpp).
void* memAlloc(uint32_t size) {
  if (!failingAllocation) return malloc(size);
  if (++allocations == failingAllocation) return 0;
  void* block = malloc(size);
  if (block) memset(block, 0xCC, size);
  return block;
}

void memFree(void* block) { free(block); }

namespace {

TEST(RunBuffers, AStartUpOutOfMemoryLeavesTheBuffersItGotEmpty) {
  for (int failing = 1; failing <= 5; ++failing) {
    SCOPED_TRACE(failing);
    allocations = 0;
    failingAllocation = failing;
    EXPECT_EQ(startUp(GetModuleHandleA(0), ""), IDS_OUT_OF_MEMORY);
    failingAllocation = 0;
    for (const char* buffer : {ScratchText, PasswordBuffer, WorkFolder, DestinationFolder, destinationRoot})
      if (buffer) {
        EXPECT_EQ(buffer[0], 0);
      }
    EXPECT_EQ(cleanUp(), 0);
    EXPECT_EQ(WorkFolder, nullptr);
  }
}

}  // namespace
