// The progress line: drawn in place and wiped, or not at all.
#include <gtest/gtest.h>

#include <sstream>

#include "builder/progress.h"

namespace {

TEST(ProgressLine, DrawsInPlaceAndLeavesNothingBehind) {
  std::ostringstream out;
  {
    ProgressLine line(out, true, "compressing", 2000000, 3);
    line.addBytes(500000);
    const std::string first = "\rcompressing: 0.5 MB of 2.0 MB, 0 of 3 files";
    EXPECT_EQ(out.str(), first);
    line.wipe();
    // The leading \r takes no column, so 43 spaces cover the 44-character string; the closing \r
    // returns the cursor to column zero.
    const std::string blank = "\r" + std::string(first.size() - 1, ' ') + "\r";
    EXPECT_EQ(out.str(), first + blank);
    line.addFile();  // drawn again at once after a wipe
    EXPECT_EQ(out.str(), first + blank + "\rcompressing: 0.5 MB of 2.0 MB, 1 of 3 files");
  }
  // Leaving the block destroys the line object, which wipes what addFile drew; out is declared
  // outside to be readable afterwards.
  EXPECT_EQ(out.str().back(), '\r') << "wiped at the end";

  std::ostringstream unknown;
  {
    // Without totals the text drops both "of" parts, and a count of one gives "file".
    ProgressLine line(unknown, true, "testing");
    line.addFile();
    EXPECT_EQ(unknown.str(), "\rtesting: 0.0 MB, 1 file");
  }

  std::ostringstream hidden;
  {
    ProgressLine line(hidden, false, "extracting", 10, 1);
    line.addBytes(10);
    line.addFile();
    line.wipe();
  }
  EXPECT_EQ(hidden.str(), "");
  EXPECT_FALSE(progressWanted(true));
}

}  // namespace
