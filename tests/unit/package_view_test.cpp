// Files that hold no package, or not all of one, through the builder's package reader: each ends
// in its error, and an empty file, settings block or part is read without touching a null pointer
// (which the sanitizer run of the tests would report).
#include <gtest/gtest.h>

#include "builder/package_file.h"
#include "builder/package_reader.h"
#include "tests/unit/builder_test_support.h"

namespace {

using namespace buildertest;

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(PackageView, FilesWithoutAWholePackage) {
  struct Case {
    const char* what;
    Bytes file;
    const char* error;
  } cases[] = {
      {"an empty file", {}, "not a PE program file"},
      {"a DOS header cut short", {'M', 'Z', 0, 0}, "not a PE program file"},
      {"the stub alone", fakeStub(), "the program carries no package"},
      {"two bytes of the settings length", fakeStub() + Bytes{4, 0}, "the file ends inside the settings length"},
      {"a settings length past the end", fakeStub() + Bytes{0xFF, 0, 0, 0, 1, 2}, "the settings block runs past the end of the file"},
      {"an empty settings block", fakeStub() + Bytes{0, 0, 0, 0}, "the settings block has no valid signature and part table"},
  };
  for (const Case& c : cases) EXPECT_EQ(commandError([&] { readPackageView(c.file); }), c.error) << c.what;
}

TEST(PackageView, AnEmptyPartIsNoCabinet) {
  auto readEmptyPart = [] {
    readParts({PartBytes{nullptr, 0}}, [](const StoredFile&) { return std::unique_ptr<FileSink>(); },
              [](size_t, const PartTally&) {});
  };
  EXPECT_EQ(commandError(readEmptyPart), "part 1: not a cabinet");
}

}  // namespace
