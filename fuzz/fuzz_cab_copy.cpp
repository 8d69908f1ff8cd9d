// libFuzzer target: cabCopy on arbitrary bytes; a broken rule of the entry is a crash.
#include "fuzz/cab_copy_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (cabfuzz::runCabCopy(data, size) != 0) __builtin_trap();
  return 0;
}
