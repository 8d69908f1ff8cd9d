/*
 * Builds settings blocks byte by byte and checks how they are scrambled, parsed and rejected.
 * Small helpers assemble the signature, part table and records, and the parser leaves its results
 * in the global packageSettings. Embedded files go to recording loaders instead, which note each
 * call and answer from a script. Since the settings, the call list and the script are all global,
 * the fixture resets them before each test.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "package/part_cipher.h"
#include "package/settings_block.h"
#include "resources/resource_ids.h"
#include "startup/package_settings.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// A descrambled block: signature, part table, then the given record bytes.
Bytes block(std::vector<uint32_t> parts, Bytes records) {
  Bytes b(settingsSignature, settingsSignature + 3);
  // The count takes a single byte, so a block built here can describe at most 255 parts.
  b.push_back((uint8_t)parts.size());
  // Sizes are stored low byte first: 0xFFFFFFF0 becomes F0 FF FF FF.
  for (uint32_t p : parts)
    for (int i = 0; i < 4; ++i) b.push_back((uint8_t)(p >> (8 * i)));
  b.insert(b.end(), records.begin(), records.end());
  return b;
}

// Builds a record with a 16-bit length, low byte first, and no terminator: "Demo" becomes the tag,
// 4, 0 and the four letters. Going through std::string lets a payload hold zero bytes.
Bytes text(uint8_t tag, const std::string& s) {
  Bytes r(3 + s.size());
  r[0] = tag;
  r[1] = (uint8_t)s.size();
  r[2] = (uint8_t)(s.size() >> 8);
  memcpy(r.data() + 3, s.data(), s.size());
  return r;
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Stands in for the stub's loaders of the embedded files: records every call and gives the next
// scripted answer (0 when the script is used up).
struct LoaderCall {
  uint8_t tag;
  std::string data;  // tags 14 to 16
  int32_t bits;      // tag 152
  bool operator==(const LoaderCall& o) const { return tag == o.tag && data == o.data && bits == o.bits; }
};
std::vector<LoaderCall> loaderCalls;
// Answers are used up from the front, so a script must follow the order in which the records reach
// the loaders.
std::deque<int32_t> loaderAnswers;

// The call is noted before the answer is chosen, so a call that is scripted to fail is counted as
// well.
int32_t recordCall(const LoaderCall& call) {
  loaderCalls.push_back(call);
  if (loaderAnswers.empty()) return 0;
  int32_t answer = loaderAnswers.front();
  loaderAnswers.pop_front();
  return answer;
}
// A loader receives only payload and length, so the tag is fixed as a template argument and each
// instantiation can record which loader was called. The explicit length keeps zero bytes inside
// the payload.
template <uint8_t tag>
int32_t recordFile(const uint8_t* payload, uint32_t length) {
  return recordCall({tag, std::string((const char*)payload, length), 0});
}
int32_t recordEntries(int32_t bits) { return recordCall({TagHelperEntries, "", bits}); }

const EmbeddedFileLoaders recordingLoaders = {recordFile<TagHelperLibrary>, recordFile<TagStringsFile>,
                                              recordFile<TagInfoText>, recordEntries};

class ParseSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The 5 is the show mode that holds until a TagShowMode record replaces it; the test with
    // unknown tags relies on it.
    resetPackageSettings(5);
    loaderCalls.clear();
    loaderAnswers.clear();
  }
  void TearDown() override { resetPackageSettings(0); }
  int32_t parse(const Bytes& b) { return parseSettings(b.data(), (uint32_t)b.size(), recordingLoaders); }
};

// Some bytes may map to themselves, so the test allows fewer than 20 unchanged bytes in 1000
// rather than none. The factor 7 is odd, so the plain data runs through all 256 byte values.
TEST(ScrambleTest, RoundTripsAndHidesEveryByte) {
  Bytes plain(1000);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = (uint8_t)(i * 7);
  Bytes scrambled = plain;
  scrambleSettings(scrambled.data(), (uint32_t)scrambled.size());
  size_t unchanged = 0;
  for (size_t i = 0; i < plain.size(); ++i) unchanged += plain[i] == scrambled[i];
  EXPECT_LT(unchanged, plain.size() / 50);
  descrambleSettings(scrambled.data(), (uint32_t)scrambled.size());
  EXPECT_EQ(scrambled, plain);
}

TEST(ScrambleTest, KeyRunsFromStartToBoundAndRestarts) {
  // Scrambling zero bytes leaves the key sequence, swapped and inverted.
  const uint32_t period = scrambleKeyBound - scrambleKeyStart + 1;
  // One full run of the key plus two bytes, so that the restart at index period lies inside the
  // buffer.
  Bytes zeros(period + 2);
  scrambleSettings(zeros.data(), (uint32_t)zeros.size());
  // Undoes the inversion first and the nibble swap second. A key byte 0x12 shows up as 0xDE:
  // inverted that is 0x21, and swapped it is 0x12 again.
  auto unswap = [](uint8_t b) { b = (uint8_t)~b; return (uint8_t)(b << 4 | b >> 4); };
  EXPECT_EQ(unswap(zeros[0]), scrambleKeyStart);
  EXPECT_EQ(unswap(zeros[period - 1]), scrambleKeyBound);
  EXPECT_EQ(unswap(zeros[period]), scrambleKeyStart);
}

TEST_F(ParseSettingsTest, FillsTextsBytesAndPartTable) {
  Bytes b = block({100, 0xFFFFFFF0, 0x20},
                  text(TagTitle, "Demo") + text(TagStartQuestion, "Go?") + text(TagRunFile, "setup.exe") +
                      text(TagInfoField17, "x") + Bytes{TagShowMode, 2, TagVersion, 12, TagOptionFlags, 3} +
                      text(TagKeepFolders, "") + Bytes{TagNoClosingFragment, 1, TagHelperEntries, 6});
  ASSERT_EQ(parse(b), 0);
  EXPECT_EQ(packageSettings.partCount, 3u);
  EXPECT_EQ(packageSettings.PartSizeTable[1], 0xFFFFFFF0u);
  // 0xFFFFFFF0 acts as minus 16 in 32-bit arithmetic, so the total is 100 - 16 + 32 = 116.
  EXPECT_EQ(packageSettings.totalPartSize, 100u + 0x20u - 0x10u);  // modulo 2^32
  EXPECT_STREQ(packageSettings.title, "Demo");
  EXPECT_STREQ(packageSettings.startQuestion, "Go?");
  EXPECT_STREQ(packageSettings.runFile, "setup.exe");
  EXPECT_STREQ(packageSettings.infoField17, "x");
  EXPECT_STREQ(packageSettings.keepFolders, "");
  EXPECT_EQ(packageSettings.showMode, 2);
  EXPECT_EQ(packageSettings.version, 12);
  EXPECT_EQ(packageSettings.optionFlags, 3);
  EXPECT_EQ(packageSettings.noClosingFragment, 1);
  EXPECT_EQ(packageSettings.helperEntries, 6);
  // A text without a record stays null, while the empty keepFolders record above gives an empty
  // string; the two cases must stay distinct.
  EXPECT_EQ(packageSettings.agreementText, nullptr);
  EXPECT_EQ(packageSettings.defaultFolder, nullptr);
}

TEST_F(ParseSettingsTest, StepsOverUnknownTagsAndHandsEmbeddedFilesToTheirLoaders) {
  // The unknown tags come in both forms: 200 is followed by one value byte, 100 and 0 by a 16-bit
  // length and that many bytes. A step of the wrong size would misread the records behind them,
  // down to the closing title.
  Bytes b = block({}, Bytes{200, 0x41} + Bytes{100, 5, 0, 1, 2, 3, 4, 5} + Bytes{0, 0, 0} +
                          text(TagHelperLibrary, std::string("MZ\0\x90", 4)) + text(TagStringsFile, "[x]") +
                          text(TagInfoText, "{\\rtf}") + Bytes{TagHelperEntries, 6} + text(TagTitle, "after"));
  ASSERT_EQ(parse(b), 0);
  EXPECT_EQ(packageSettings.partCount, 0u);
  EXPECT_STREQ(packageSettings.title, "after");
  EXPECT_EQ(packageSettings.showMode, 5);  // untouched by tag 200
  EXPECT_EQ(packageSettings.helperEntries, 6);
  std::vector<LoaderCall> expected = {{TagHelperLibrary, std::string("MZ\0\x90", 4), 0},
                                      {TagStringsFile, "[x]", 0},
                                      {TagInfoText, "{\\rtf}", 0},
                                      {TagHelperEntries, "", 6}};
  EXPECT_EQ(loaderCalls, expected);
}

// The parse result is the answer of the last record of tag 14, 16 or 152; tag 15's answer is not
// used, and a failed record does not stop the parse. Entries asked for and not bound stay a
// failure: the library would never be called.
TEST_F(ParseSettingsTest, TheLastHelperOrInfoTextRecordGivesTheResult) {
  Bytes library = text(TagHelperLibrary, "MZ"), strings = text(TagStringsFile, "[x]"),
        info = text(TagInfoText, "i"), entries = Bytes{TagHelperEntries, 1}, title = text(TagTitle, "t");
  struct Case {
    const char* name;
    Bytes records;
    std::deque<int32_t> answers;  // in the order of the records
    int32_t result;
  } cases[] = {
      {"no embedded file", title, {}, 0},
      {"library not loaded", library, {IDS_HELPER_NOT_LOADED}, IDS_HELPER_NOT_LOADED},
      {"a later information text replaces the failure", library + title + info, {IDS_HELPER_NOT_LOADED, 0}, 0},
      {"the strings file's answer is not used", info + strings, {-1, 77}, -1},
      {"an entry missing", library + entries, {0, IDS_HELPER_ENTRY_MISSING}, IDS_HELPER_ENTRY_MISSING},
      {"entries before the library", entries + library, {IDS_HELPER_ENTRY_MISSING, 0}, IDS_HELPER_ENTRY_MISSING},
      {"an entry missing, then an information text", library + entries + info, {0, IDS_HELPER_ENTRY_MISSING, 0},
       IDS_HELPER_ENTRY_MISSING},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases run inside one test, so the reset is called by hand; otherwise the calls of
    // earlier cases would be counted too.
    SetUp();
    loaderAnswers = c.answers;
    // The plain title at the end shows that an ordinary record leaves the result as it is.
    EXPECT_EQ(parse(block({}, c.records + title)), c.result);
    // One answer is scripted per loader record, so equal counts prove that the parse went on after
    // a failure.
    EXPECT_EQ(loaderCalls.size(), c.answers.size());
  }
}

TEST_F(ParseSettingsTest, LaterRecordWinsAndZeroByteEndsText) {
  // The length 7 is passed explicitly because a bare literal would end at its zero byte. The
  // record is seven bytes long, yet the stored title is only "sec".
  Bytes b = block({}, text(TagTitle, "first") + text(TagTitle, std::string("sec\0ond", 7)));
  ASSERT_EQ(parse(b), 0);
  EXPECT_STREQ(packageSettings.title, "sec");
}

TEST_F(ParseSettingsTest, EmptyDefaultFolderIsPresent) {
  ASSERT_EQ(parse(block({}, text(TagDefaultFolder, ""))), 0);
  ASSERT_NE(packageSettings.defaultFolder, nullptr);
  EXPECT_STREQ(packageSettings.defaultFolder, "");
}

// 259 characters and the terminator fill a 260-byte path buffer.
TEST_F(ParseSettingsTest, LongDefaultFolderIsCutAt259) {
  ASSERT_EQ(parse(block({}, text(TagDefaultFolder, std::string(400, 'd')))), 0);
  EXPECT_EQ(strlen(packageSettings.defaultFolder), 259u);
}

struct CheckValueCase {
  const char* text;
  uint32_t value;
};

class CheckValueTest : public ::testing::TestWithParam<CheckValueCase> {};

// The rules match strtoul in base 16 with a 32-bit result: leading white space and 0x are skipped,
// the Z ends "1a", nine digits saturate instead of wrapping, and -1 becomes 0xFFFFFFFF.
TEST_P(CheckValueTest, ReadsLikeUnsignedBase16) {
  EXPECT_EQ(parseCheckValue(GetParam().text), GetParam().value) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Texts, CheckValueTest,
                         ::testing::Values(CheckValueCase{"80000000", 0x80000000u},
                                           CheckValueCase{"FFFFFFFF", 0xFFFFFFFFu},
                                           CheckValueCase{"deadBEEF", 0xDEADBEEFu},
                                           CheckValueCase{"  \t0x1aZ9", 0x1Au},
                                           CheckValueCase{"0x", 0u},
                                           CheckValueCase{"123456789", 0xFFFFFFFFu},
                                           CheckValueCase{"-1", 0xFFFFFFFFu},
                                           CheckValueCase{"", 0u}));

TEST_F(ParseSettingsTest, CheckValueTextAndNumber) {
  ASSERT_EQ(parse(block({}, text(TagCheckValue, "9ABCDEF0"))), 0);
  EXPECT_STREQ(packageSettings.checkValueText, "9ABCDEF0");
  EXPECT_EQ(packageSettings.checkValue, 0x9ABCDEF0u);
}

struct MalformedCase {
  const char* name;
  Bytes block;
};

// ParseSettingsTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class MalformedBlockTest : public ParseSettingsTest, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedBlockTest, IsRejectedAsDamaged) {
  const Bytes& b = GetParam().block;
  // A copy of exactly the block's size, so a read past it is caught by the sanitizers.
  std::unique_ptr<uint8_t[]> exact(new uint8_t[b.size()]);
  std::copy(b.begin(), b.end(), exact.get());
  EXPECT_EQ(parseSettings(exact.get(), (uint32_t)b.size(), recordingLoaders), IDS_BAD_SETTINGS);
}

// Only one bit of the first byte differs from a valid block, so the signature alone can cause the
// rejection.
Bytes wrongSignature() {
  Bytes b = block({}, text(TagTitle, "x"));
  b[0] ^= 1;
  return b;
}

// Each block breaks one bound. The part table announces two sizes, which need 8 bytes, and 7
// follow; lengthCut has one of its two length bytes; textPastEnd claims 4 characters and has 2.
// The names become part of the test names, where GoogleTest does not accept spaces.
INSTANTIATE_TEST_SUITE_P(
    Blocks, MalformedBlockTest,
    ::testing::Values(MalformedCase{"empty", {}},
                      MalformedCase{"signatureOnly", Bytes(settingsSignature, settingsSignature + 3)},
                      MalformedCase{"wrongSignature", wrongSignature()},
                      MalformedCase{"partTablePastEnd", Bytes{0x53, 0x46, 0x58, 2, 1, 0, 0, 0, 2, 0, 0}},
                      MalformedCase{"byteTagWithoutValue", block({}, Bytes{TagShowMode})},
                      MalformedCase{"lengthCut", block({}, Bytes{TagTitle, 4})},
                      MalformedCase{"textPastEnd", block({}, Bytes{TagTitle, 4, 0, 'a', 'b'})}),
    [](const ::testing::TestParamInfo<MalformedCase>& info) { return std::string(info.param.name); });

}  // namespace
