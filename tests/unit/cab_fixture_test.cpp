// The reader on cabinets made by an independent writer (tests/fixtures/cabinets): every entry of
// the manifest comes out with its size, SHA-256, date, time, attributes and folder.
#include <fstream>
#include <sstream>

#include "tests/unit/cab_test_support.h"

namespace {

using namespace cabtest;

// Just enough JSON for the manifest: objects, arrays, strings with escapes, integers.
struct Json {
  enum Kind { Null, Number, String, Array, Object } kind = Null;
  long long number = 0;
  std::string text;
  std::vector<Json> items;
  std::vector<std::pair<std::string, Json>> fields;
  // Searches in manifest order, so the first of two equal keys wins. A missing key records a test
  // failure and yields a shared Null value, so a chained lookup such as m["size"].number reads 0
  // and the test runs on.
  const Json& operator[](const std::string& key) const {
    for (auto& f : fields)
      if (f.first == key) return f.second;
    static Json none;
    ADD_FAILURE() << "manifest lacks " << key;
    return none;
  }
};

struct JsonParser {
  // A reference, not a copy: the text must outlive the parser.
  const std::string& s;
  size_t at = 0;
  void space() {
    while (at < s.size() && isspace((unsigned char)s[at])) ++at;
  }
  bool eat(char c) {
    space();
    if (at < s.size() && s[at] == c) return ++at, true;
    return false;
  }
  std::string string() {
    std::string out;
    // eat also skips the white space before the opening quote. The loop then leaves `at` on the
    // closing quote, and the final increment steps past it.
    eat('"');
    while (at < s.size() && s[at] != '"') {
      char c = s[at++];
      if (c == '\\') c = s[at++];  // the manifest escapes only backslashes and quotes
      out += c;
    }
    ++at;
    return out;
  }
  Json value() {
    Json v;
    space();
    if (s[at] == '{') {
      v.kind = Json::Object;
      ++at;
      while (!eat('}')) {
        // The comma is optional here because the first member has none before it; the result of
        // eat is ignored on purpose.
        eat(',');
        space();
        std::string key = string();
        eat(':');
        v.fields.push_back({key, value()});
      }
    } else if (s[at] == '[') {
      v.kind = Json::Array;
      ++at;
      while (!eat(']')) {
        eat(',');
        v.items.push_back(value());
      }
    } else if (s[at] == '"') {
      v.kind = Json::String;
      v.text = string();
    } else {
      v.kind = Json::Number;
      size_t used = 0;
      // stoll stops at the first character that is not part of the number and reports how many it
      // took: for "120, ..." used is 3, which leaves `at` on the comma.
      v.number = std::stoll(s.substr(at), &used);
      at += used;
    }
    return v;
  }
};

Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const std::string fixtures = std::string(SFX_SOURCE_DIR) + "/tests/fixtures/cabinets/";

TEST(CabFixtureTest, EveryManifestEntryIsExtractedExactly) {
  Bytes manifestBytes = readFile(fixtures + "manifest.json");
  std::string manifestText(manifestBytes.begin(), manifestBytes.end());
  JsonParser parser{manifestText};
  Json manifest = parser.value();
  ASSERT_EQ(manifest.kind, Json::Object);
  // Without a fixed count, an empty manifest would pass with no cabinet looked at.
  ASSERT_EQ(manifest.fields.size(), 3u);
  for (const auto& [cabinet, entries] : manifest.fields) {
    SCOPED_TRACE(cabinet);
    resetFs();
    fs().files["x.cab"] = readFile(fixtures + cabinet + ".cab");
    ReaderBox box;
    CabHandle h = openNamed("x.cab");
    CabinetInfo info{};
    ASSERT_EQ(cabIsCabinet(box.reader, h, &info), 1);
    // This handle belongs to the test. It has to be closed before box.copy, which expects no open
    // handle at all when it ends.
    memClose(h);
    EXPECT_EQ(info.cabinetSize, fs().files["x.cab"].size());
    ASSERT_EQ(info.fileCount, entries.items.size());

    Session s;
    ASSERT_EQ(box.copy(s, "x.cab"), 1) << "reader error " << box.error.code;
    // These point into s.events, which is sound only because the copy is over and adds no more
    // events.
    std::vector<const Event*> copies, closes;
    for (const Event& e : s.events) {
      if (e.kind == NotifyCopyFile) copies.push_back(&e);
      if (e.kind == NotifyCloseFile) closes.push_back(&e);
    }
    ASSERT_EQ(copies.size(), entries.items.size());
    ASSERT_EQ(closes.size(), entries.items.size());
    // Entry i is matched with the i-th copy and the i-th close event, so the manifest must list
    // files in cabinet order.
    for (size_t i = 0; i < entries.items.size(); ++i) {
      const Json& m = entries.items[i];
      SCOPED_TRACE(m["name"].text);
      EXPECT_EQ(copies[i]->fileName, m["name"].text);
      EXPECT_EQ(copies[i]->size, m["size"].number);
      EXPECT_EQ(copies[i]->folderIndex, m["folder"].number);
      std::string out = s.output(m["name"].text);
      EXPECT_EQ(out.size(), (size_t)m["size"].number);
      EXPECT_EQ(sha256Hex(Bytes(out.begin(), out.end())), m["sha256"].text);
      EXPECT_EQ(closes[i]->fileName, m["name"].text);
      EXPECT_EQ(closes[i]->date, m["date"].number);
      EXPECT_EQ(closes[i]->time, m["time"].number);
      // The manifest holds the attributes as stored. Bit 0x40 is taken out of the reported
      // attributes and comes back as the size field of the close event: 0x60 gives attributes 0x20
      // and size 1.
      EXPECT_EQ(closes[i]->attributes, m["attribs"].number & ~0x40);
      EXPECT_EQ(closes[i]->size, (m["attribs"].number & 0x40) ? 1 : 0);
    }
  }
}

TEST(CabFixtureTest, SetFieldsAndNamesOfTheReserveCabinet) {
  resetFs();
  fs().files["x.cab"] = readFile(fixtures + "reserve-prev-next.cab");
  ReaderBox box;
  Session s;
  ASSERT_EQ(box.copy(s, "x.cab"), 1) << "reader error " << box.error.code;
  const Event& info = s.events.at(0);
  EXPECT_EQ(info.kind, NotifyCabinetInfo);
  EXPECT_EQ(info.setId, 0x0BAD);
  EXPECT_EQ(info.cabinetIndex, 1);
  EXPECT_EQ(info.cabinetName, "disk3.cab");
  EXPECT_EQ(info.diskName, "Disk 3");
  // The cabinet information names the following cabinet, while the copy event after it names the
  // preceding one.
  EXPECT_EQ(s.events.at(1).cabinetName, "disk1.cab");
  EXPECT_EQ(s.events.at(1).diskName, "Disk 1");
}

// Every block of mszip-blocks.cab carries a checksum: one changed byte anywhere in the blocks is
// caught.
TEST(CabFixtureTest, ChangedByteInAChecksummedFixtureIsCaught) {
  Bytes cab = readFile(fixtures + "mszip-blocks.cab");
  // Reads the little-endian data offset of the first folder. It sits at byte 36, right after the
  // fixed header, only because this cabinet has neither reserve fields nor neighbour names.
  uint32_t blocks = cab[36] | (cab[37] << 8) | (cab[38] << 16) | ((uint32_t)cab[39] << 24);
  // Starts at the payload of the first block, past its 8-byte header, and samples every 997th byte
  // rather than all of them.
  for (size_t at = blocks + 8; at < cab.size(); at += 997) {
    SCOPED_TRACE(at);
    resetFs();
    fs().files["x.cab"] = cab;
    // Each round damages a fresh copy, so exactly one byte differs from the good cabinet.
    fs().files["x.cab"][at] ^= 0x10;
    ReaderBox box;
    Session s;
    EXPECT_EQ(box.copy(s, "x.cab"), 0);
    EXPECT_TRUE(box.error.code == 7 || box.error.code == 4) << box.error.code;
  }
}

}  // namespace
