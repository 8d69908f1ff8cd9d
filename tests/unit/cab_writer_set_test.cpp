// Spanning sets from the builder's writer, one folder per file, extracted the way the driver
// walks a set: one cabCopy per cabinet in order. Every file comes out once, from the call of the
// cabinet it begins in, and later calls report its continued entries as partial files.
#include "cabinet/writer/cab_writer.h"
#include "tests/unit/cab_test_support.h"

namespace {

using namespace cabtest;

TEST(CabWriterSetTest, EveryFileOfASpanningSetComesOutOnce) {
  std::vector<CabEntry> entries;
  std::vector<size_t> breaks;
  for (int i = 0; i < 12; ++i) {
    CabEntry e;
    e.storedName = "dir\\f" + std::to_string(i);
    e.data = content(1000 + 2500 * (i % 5), 50 + i, i % 3 != 0);
    e.date = (uint16_t)(0x5A00 + i);
    entries.push_back(e);
    breaks.push_back(i);
  }
  struct Case {
    uint16_t method;
    bool split;
    uint32_t blockSize;
  } cases[] = {{cabMethodStored, false, 1000}, {cabMethodStored, true, 3000},
               {cabMethodMszip, false, 2000}, {cabMethodMszip, true, 32768}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.method << (c.split ? " split" : " whole"));
    CabWriterOptions o;
    o.method = c.method;
    o.blockSize = c.blockSize;
    o.spanning = true;
    o.splitBlocks = c.split;
    o.maxCabinetSize = 6000;
    o.setId = 0x7777;
    CabinetSet set = writeCabinetSet(entries, breaks, o);
    ASSERT_GT(set.cabinets.size(), 3u);
    resetFs();
    for (size_t k = 0; k < set.cabinets.size(); ++k)
      fs().files["part" + std::to_string(k + 1) + ".cab"] = set.cabinets[k];
    ReaderBox box;
    std::map<std::string, int> copies;
    int partials = 0, nextRequests = 0;
    Session s;
    for (size_t k = 0; k < set.cabinets.size(); ++k) {
      s.events.clear();
      ASSERT_EQ(box.copy(s, ("part" + std::to_string(k + 1) + ".cab").c_str()), 1)
          << "cabinet " << k + 1 << ", error " << box.error.code;
      for (const Event& e : s.events) {
        if (e.kind == NotifyCopyFile) ++copies[e.fileName];
        partials += e.kind == NotifyPartialFile;
        if (e.kind == NotifyNextCabinet) {
          ++nextRequests;
          EXPECT_EQ(e.error, 0);
        }
      }
    }
    EXPECT_GT(partials, 0);
    EXPECT_GT(nextRequests, 0);
    for (const CabEntry& e : entries) {
      SCOPED_TRACE(e.storedName);
      EXPECT_EQ(copies[e.storedName], 1);
      EXPECT_EQ(s.output(e.storedName), std::string(e.data.begin(), e.data.end()));
    }
  }
}

}  // namespace
