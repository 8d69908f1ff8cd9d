// sfxpack build --elevate: the stub's manifest asks for administrator rights instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "builder/errors.h"
#include "builder/stub_manifest.h"

namespace {

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The stub's own manifest, as the resource script embeds it.
std::string stubManifest() {
  std::ifstream in(SFX_SOURCE_DIR "/resources/sfxstub.manifest", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(StubManifest, ElevateRewritesTheLevelInPlace) {
  std::string manifest = stubManifest();
  ASSERT_NE(manifest.find("level=\"asInvoker\""), std::string::npos);
  // The 16 filler bytes on either side stand for the rest of an image: the manifest has to be
  // found inside it, and the comparison at the end catches a write that strays outside it.
  std::string image = std::string(16, 'x') + manifest + std::string(16, 'y');
  Bytes stub(image.begin(), image.end());
  Bytes elevated = stub;
  requireAdministrator(elevated);
  ASSERT_EQ(elevated.size(), stub.size());
  std::string result = text(elevated);
  EXPECT_EQ(result.find("asInvoker"), std::string::npos);
  size_t level = result.find("<requestedExecutionLevel level=\"requireAdministrator\"/>");
  EXPECT_NE(level, std::string::npos) << result;
  // Nothing else changes.
  std::string expected = text(stub);
  // The longer level takes its room from the blanks after the shorter one. The old text is 10
  // characters with its quote plus 11 blanks, the new one 20 plus its quote, so 21 replace 21 and
  // the length holds.
  expected.replace(expected.find("asInvoker\"           "), 21, "requireAdministrator\"");
  EXPECT_EQ(result, expected);
}

TEST(StubManifest, AStubWithoutTheManifestIsRefused) {
  // The second text does name the level but has no blanks after it, so finding the level alone is
  // not enough for the rewrite.
  for (std::string stub : {std::string("MZ without a manifest"), std::string("level=\"asInvoker\"/>")}) {
    Bytes bytes(stub.begin(), stub.end());
    EXPECT_THROW(requireAdministrator(bytes), CommandError) << stub;
  }
}

}  // namespace
