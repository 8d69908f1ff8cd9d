// Replays the fuzz corpus of cabCopy natively: every input keeps the entry's rules.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/cab_copy_entry.h"

namespace {

TEST(CabFuzzReplay, CorpusInputsKeepTheRules) {
  std::filesystem::path corpus = std::filesystem::path(SFX_SOURCE_DIR) / "fuzz/corpus/cab_copy";
  int inputs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(cabfuzz::runCabCopy(bytes.data(), bytes.size()), 0);
    ++inputs;
  }
  // An empty directory would otherwise pass without a single replay. A directory that does not
  // exist fails earlier, as directory_iterator throws.
  EXPECT_GT(inputs, 0) << "the corpus is missing";
}

}  // namespace
