// The platform's LZ expansion is the judge of our compressor: LZCopy must give back every input
// byte for byte, and copy a file that is not compressed unchanged.
#include <windows.h>
#include <lzexpand.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/lz_test_inputs.h"
#include "tests/win32/win32_test_support.h"

namespace {

using lztest::Bytes;

// LZCopy from `source` into a new file; answers its result and leaves the copy in *copied.
LONG platformCopy(const std::string& source, std::string* copied) {
  std::string target = source + ".out";
  OFSTRUCT in, out;
  INT from = LZOpenFileA(const_cast<char*>(source.c_str()), &in, OF_READ);
  INT to = LZOpenFileA(const_cast<char*>(target.c_str()), &out, OF_CREATE | OF_WRITE);
  EXPECT_GE(from, 0);
  EXPECT_GE(to, 0);
  LONG result = LZCopy(from, to);
  LZClose(from);
  LZClose(to);
  *copied = win32test::readFile(target);
  DeleteFileA(target.c_str());
  DeleteFileA(source.c_str());
  return result;
}

std::string scratchPath(const char* name) {
  char folder[MAX_PATH];
  GetTempPathA(sizeof folder, folder);
  return std::string(folder) + "sfx-lz-" + std::to_string(GetCurrentProcessId()) + "-" + name;
}

TEST(LzExpansion, LzCopyExpandsOurCompressedFiles) {
  std::vector<lztest::LzTestInput> inputs = lztest::lzTestInputs();
  inputs.push_back({"a real program", lztest::fileBytes(SFX_STUB_PATH), true});
  for (const lztest::LzTestInput& c : inputs) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.shrinks && c.input.empty()) << "the file is missing";
    Bytes packed = lztest::compress(c.input);
    std::string path = scratchPath("packed");
    ASSERT_TRUE(win32test::writeFile(path, std::string(packed.begin(), packed.end())));
    std::string copied;
    EXPECT_EQ(platformCopy(path, &copied), (LONG)c.input.size());
    EXPECT_TRUE(copied == std::string(c.input.begin(), c.input.end()));
  }
}

TEST(LzExpansion, LzCopyCopiesAPlainFileUnchanged) {
  std::string signatureOnly(reinterpret_cast<const char*>(lzSignature), 7);
  const std::string plain[] = {"", "x", "plain text\r\n", signatureOnly + "-not quite the signature",
                               std::string(1, '\0') + std::string(70000, '\x88')};
  for (const std::string& content : plain) {
    SCOPED_TRACE(content.substr(0, 12));
    std::string path = scratchPath("plain");
    ASSERT_TRUE(win32test::writeFile(path, content));
    std::string copied;
    EXPECT_EQ(platformCopy(path, &copied), (LONG)content.size());
    EXPECT_TRUE(copied == content);
  }
}

}  // namespace
