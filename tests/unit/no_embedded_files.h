// Loaders for parseSettings in tests of blocks that carry no embedded file: a call fails the test.
#pragma once
#include <gtest/gtest.h>

#include "startup/package_settings.h"

namespace noembedded {

inline int32_t unexpectedFile(const uint8_t*, uint32_t) {
  ADD_FAILURE() << "an embedded file was loaded";
  return 0;
}

inline int32_t unexpectedEntries(int32_t) {
  ADD_FAILURE() << "helper entries were bound";
  return 0;
}

const EmbeddedFileLoaders loaders = {unexpectedFile, unexpectedFile, unexpectedFile, unexpectedEntries};

}  // namespace noembedded
