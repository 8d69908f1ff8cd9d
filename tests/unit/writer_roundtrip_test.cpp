// Cabinets from the writer, extracted by the reader through its callbacks.
#include <gtest/gtest.h>

#include <algorithm>

#include "cabinet/writer/cab_writer.h"
#include "tests/unit/cab_test_support.h"
#include "tests/unit/writer_entries.h"

namespace {

using cabtest::Bytes;

using writertest::entry;

// Every entry came out with its bytes, date, time and attributes (the run-after mark reported as
// size 1 with 0x40 cleared).
void expectExtracted(const cabtest::Session& s, const std::vector<CabEntry>& entries) {
  // Pointers into s.events are kept, which works because the session is const here and its events
  // don't change. If a name closes twice, the later event replaces the earlier one, so the entries
  // need distinct names.
  std::map<std::string, const cabtest::Event*> closed;
  for (const cabtest::Event& e : s.events)
    if (e.kind == NotifyCloseFile) closed[e.fileName] = &e;
  for (const CabEntry& e : entries) {
    SCOPED_TRACE(e.storedName);
    EXPECT_EQ(s.output(e.storedName), std::string(e.data.begin(), e.data.end()));
    auto found = closed.find(e.storedName);
    // A failed assertion returns from this helper only, and the calling test goes on. Without it,
    // the lines below would dereference the end iterator for a file that was never closed.
    ASSERT_NE(found, closed.end());
    EXPECT_EQ(found->second->date, e.date);
    EXPECT_EQ(found->second->time, e.time);
    EXPECT_EQ(found->second->attributes, e.attributes & ~cabAttributeRunAfter);
    EXPECT_EQ(found->second->size, (e.attributes & cabAttributeRunAfter) ? 1 : 0);
  }
}

TEST(WriterRoundTrip, SingleCabinetsOfEveryShape) {
  // The sizes sit around the 32768-byte block: 70000 bytes need three blocks of their own, 40000
  // and 33000 just over one, 100 a fraction. The empty file adds no data, so only its table entry
  // can bring it out.
  std::vector<CabEntry> entries = {
      entry("a.txt", cabtest::content(70000, 1)),
      entry("dir\\b.bin", cabtest::content(40000, 2, false), cabAttributeReadOnly | cabAttributeHidden),
      entry("dir\\empty", {}),
      entry("dir\\sub\\run.exe", cabtest::content(33000, 3, false), cabAttributeArchive | cabAttributeRunAfter),
      entry("c.txt", cabtest::content(100, 4), cabAttributeSystem),
  };
  // Each case varies the method, level, block size, folder breaks and reserve sizes together. The
  // odd reserves 12, 3 and 5 shift the structures after them, so a reader that skips a reserve
  // wrongly loses its place.
  struct Case {
    uint16_t method;
    int level;
    uint32_t blockSize;
    std::vector<size_t> breaks;
    uint16_t headerReserve;
    uint8_t folderReserve, blockReserve;
  } cases[] = {
      {cabMethodStored, 0, 32768, {}, 0, 0, 0},   {cabMethodMszip, 9, 32768, {}, 0, 0, 0},
      {cabMethodMszip, 1, 5000, {2, 4}, 0, 0, 0}, {cabMethodMszip, 6, 32768, {1}, 12, 3, 5},
      {cabMethodStored, 0, 1000, {3}, 0, 0, 8},   {cabLzxType(21), 9, 32768, {2, 4}, 0, 0, 0},
      {cabLzxType(15), 1, 32768, {1}, 12, 3, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.method) + " level " + std::to_string(c.level) + " block " +
                 std::to_string(c.blockSize));
    // Every case stores its cabinet under the same name, x.cab, so each begins from a reset file
    // system.
    cabtest::resetFs();
    CabWriterOptions o;
    o.method = c.method;
    o.level = c.level;
    o.blockSize = c.blockSize;
    o.headerReserve = c.headerReserve;
    o.folderReserve = c.folderReserve;
    o.blockReserve = c.blockReserve;
    // No size limit is set in these options and only the first cabinet is read. at(0) throws if
    // the writer returned none, where an index would be undefined.
    cabtest::fs().files["x.cab"] = writeCabinetSet(entries, c.breaks, o).cabinets.at(0);
    cabtest::ReaderBox box;
    cabtest::Session s;
    ASSERT_EQ(box.copy(s, "x.cab"), 1) << "reader error " << box.error.code;
    expectExtracted(s, entries);
  }
}

// Files that would overflow a part go back out of its folder and start the next part: with LZX,
// the stream state goes back with them.
TEST(WriterRoundTrip, CompleteCabinetPartsExtractOneByOne) {
  // Sizes run from 2000 to 38000 bytes and add up to 500000. From i = 19 (30500 bytes) a file's
  // plain content alone exceeds the 30000 limit set below.
  std::vector<CabEntry> entries;
  for (int i = 0; i < 25; ++i)
    entries.push_back(entry("f" + std::to_string(i), cabtest::content(2000 + 1500 * i, i, i % 2 == 0)));
  for (uint16_t method : {cabMethodMszip, cabLzxType(16)}) {
    SCOPED_TRACE(method);
    CabWriterOptions o;
    o.method = method;
    o.maxCabinetSize = 30000;
    o.setId = 0x4242;
    CabinetSet set = writeCabinetSet(entries, {}, o);
    ASSERT_GT(set.cabinets.size(), 3u);
    // Parts that the writer lists in oversized, by zero-based index, are exempt from the limit.
    // The messages and file names count parts from 1.
    for (size_t k = 0; k < set.cabinets.size(); ++k)
      if (std::find(set.oversized.begin(), set.oversized.end(), k) == set.oversized.end()) {
        EXPECT_LE(set.cabinets[k].size(), o.maxCabinetSize) << "part " << k + 1;
      }
    cabtest::resetFs();
    for (size_t k = 0; k < set.cabinets.size(); ++k) cabtest::fs().files["part" + std::to_string(k + 1)] = set.cabinets[k];
    // One session collects the events of all parts, so expectExtracted can look for every entry at
    // once even though each part is copied by its own call.
    cabtest::Session s;
    {
      cabtest::ReaderBox box;
      for (size_t k = 0; k < set.cabinets.size(); ++k)
        ASSERT_EQ(box.copy(s, ("part" + std::to_string(k + 1)).c_str()), 1) << "part " << k + 1 << ", error " << box.error.code;
    }
    for (const cabtest::Event& e : s.events) EXPECT_NE(e.kind, NotifyNextCabinet) << "a part reached into the next one";
    expectExtracted(s, entries);
  }
}

// One file runs through every cabinet, so the first cabCopy extracts everything by continuing.
TEST(WriterRoundTrip, SpanningSetsContinueAcrossCabinets) {
  // Where blocks stay whole, blockSize is below the limit (1000 under 6000, 8000 under 20000,
  // 32768 under 40000), leaving room for a block in a part. The split cases with 32768-byte blocks
  // have a limit of 24000, so a full block of poorly compressible data has to be divided.
  struct Case {
    uint16_t method;
    bool split;
    uint32_t limit, blockSize;
    size_t cabinets;  // at least
  } cases[] = {{cabMethodStored, false, 6000, 1000, 3}, {cabMethodStored, true, 6000, 4000, 3},
               {cabMethodMszip, false, 20000, 8000, 3}, {cabMethodMszip, true, 24000, 32768, 3},
               {cabLzxType(17), false, 40000, 32768, 2}, {cabLzxType(21), true, 24000, 32768, 3}};
  // The small first file leaves room in the first part for through.bin to begin there. Its 60000
  // bytes exceed every limit in the table.
  std::vector<CabEntry> entries = {entry("first.txt", cabtest::content(3000, 5)),
                                   entry("through.bin", cabtest::content(60000, 6, false), cabAttributeArchive | cabAttributeRunAfter)};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.method) + (c.split ? " split" : " whole"));
    CabWriterOptions o;
    o.method = c.method;
    o.spanning = true;
    o.splitBlocks = c.split;
    o.maxCabinetSize = c.limit;
    o.blockSize = c.blockSize;
    o.setId = 0x0BAD;
    CabinetSet set = writeCabinetSet(entries, {}, o);
    ASSERT_GE(set.cabinets.size(), c.cabinets);
    cabtest::resetFs();
    for (size_t k = 0; k < set.cabinets.size(); ++k)
      cabtest::fs().files["part" + std::to_string(k + 1) + ".cab"] = set.cabinets[k];
    cabtest::ReaderBox box;
    cabtest::Session s;
    // Only the first part is named here. The reader learns of the later ones through its
    // next-cabinet callback, which is why they must all be stored beforehand under their .cab
    // names.
    ASSERT_EQ(box.copy(s, "part1.cab"), 1) << "reader error " << box.error.code;
    size_t nextRequests = 0;
    // Each comparison adds 0 or 1. A set of three cabinets must give exactly two requests, so a
    // part requested twice fails as surely as one never requested.
    for (const cabtest::Event& e : s.events) nextRequests += e.kind == NotifyNextCabinet;
    EXPECT_EQ(nextRequests, set.cabinets.size() - 1);
    expectExtracted(s, entries);
  }
}

}  // namespace
