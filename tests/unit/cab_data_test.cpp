// The reader's data paths: files served from a folder's blocks, files out of order, cabinet sets
// continued (with and without a split block), handler answers, block checks.
#include "tests/unit/cab_test_support.h"

namespace {

using namespace cabtest;

class CabDataTest : public ::testing::Test {
 protected:
  void SetUp() override { resetFs(); }
  void put(const std::string& name, const Bytes& bytes) { fs().files[name] = bytes; }
};

std::string slice(const Bytes& b, size_t from, size_t n) { return text(b, from, n); }

// Offset of the first data block of folder 0 in a cabinet without reserve or names.
uint32_t firstBlockAt(const Bytes& cab) {
  return cab[36] | (cab[37] << 8) | (cab[38] << 16) | ((uint32_t)cab[39] << 24);
}

// Bytes of the data handle (the second one opened) read at each offset.
std::map<uint32_t, int> dataReads() {
  std::map<uint32_t, int> m;
  for (const ReadRecord& r : fs().reads)
    if (r.handle == firstHandle + 1) ++m[r.offset];
  return m;
}

uint32_t dataReadEnd() {
  uint32_t end = 0;
  for (const ReadRecord& r : fs().reads)
    if (r.handle == firstHandle + 1) end = std::max(end, r.offset + r.count);
  return end;
}

TEST_F(CabDataTest, ConsecutiveFilesShareBlocksAndNoBlockIsReadTwice) {
  Bytes data = content(400, 3);
  CabPlan plan;
  plan.folders.push_back(storedFolder(data, 100));
  plan.files = {{"a", 150, 0}, {"b", 250, 150}};
  put("x.cab", buildCabinet(plan));
  ReaderBox box;
  Session s;
  ASSERT_EQ(box.copy(s, "x.cab"), 1);
  EXPECT_EQ(s.output("a"), slice(data, 0, 150));
  EXPECT_EQ(s.output("b"), slice(data, 150, 250));
  for (auto& [offset, times] : dataReads()) EXPECT_EQ(times, 1) << "offset " << offset;
}

TEST_F(CabDataTest, FileEndingOnABlockBoundaryReadsNoFurtherBlock) {
  Bytes data = content(300, 5);
  CabPlan plan;
  plan.folders.push_back(storedFolder(data, 100));
  plan.files = {{"a", 100, 0}, {"b", 200, 100}};
  Bytes cab = buildCabinet(plan);
  put("x.cab", cab);
  ReaderBox box;
  Session s;
  uint32_t readEndAtClose = 0;
  s.answer = [&](int32_t kind, ReaderNotification* n) {
    if (kind == NotifyCloseFile && std::string(n->fileName) == "a") readEndAtClose = dataReadEnd();
    return useDefault;
  };
  ASSERT_EQ(box.copy(s, "x.cab"), 1);
  EXPECT_EQ(readEndAtClose, firstBlockAt(cab) + 8 + 100);
  EXPECT_EQ(s.output("b"), slice(data, 100, 200));
}

TEST_F(CabDataTest, FileAcrossThreeBlocks) {
  Bytes data = content(500, 6);
  CabPlan plan;
  plan.folders.push_back(storedFolder(data, 100));
  plan.files = {{"a", 200, 50}};
  Bytes cab = buildCabinet(plan);
  put("x.cab", cab);
  ReaderBox box;
  Session s;
  ASSERT_EQ(box.copy(s, "x.cab"), 1);
  EXPECT_EQ(s.output("a"), slice(data, 50, 200));
  EXPECT_EQ(dataReadEnd(), firstBlockAt(cab) + 3 * (8 + 100));
}

// The data side never goes back: each folder is decoded once, from its start, in the order of the
// file table. A file that would need its folder decoded again is refused with code 7 before it is
// offered; a file ahead, or in the block held, is served. Folder 0 is stored in blocks of 100
// bytes, folder 1 MSZIP in blocks of 50.
TEST_F(CabDataTest, NoFileTableMakesTheReaderDecodeAFolderTwice) {
  Bytes zero = content(400, 4), one = content(120, 8, false);
  struct Case {
    const char* what;
    std::vector<PlanFile> files;
    std::string refused;  // the file refused with code 7; empty: every file is written
  } cases[] = {
      {"a file before the held block", {{"late", 100, 250}, {"early", 30, 20}}, "early"},
      {"a file behind, in the held block", {{"b", 30, 230}, {"a", 20, 210}}, ""},
      {"files sharing an offset", {{"a", 50, 120}, {"twin", 50, 120}}, ""},
      {"files sharing an offset, the first across blocks", {{"a", 150, 120}, {"twin", 150, 120}}, "twin"},
      {"an empty file behind", {{"late", 100, 250}, {"empty", 0, 20}}, ""},
      {"a file far ahead", {{"a", 10, 0}, {"z", 10, 390}}, ""},
      {"folders in order, the last named by 0xFFFE", {{"in0", 100, 10, 0}, {"last", 100, 5, 0xFFFE}}, ""},
      {"a folder after a later one", {{"in1", 50, 10, 1}, {"in0", 10, 0, 0}}, "in0"},
      {"a folder again after 0xFFFE", {{"in0", 100, 10, 0}, {"last", 100, 5, 0xFFFE}, {"in0again", 10, 0, 0}},
       "in0again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    resetFs();
    CabPlan plan;
    plan.folders.push_back(storedFolder(zero, 100));
    plan.folders.push_back(mszipFolder(one, 50, 6));
    plan.files = c.files;
    put("x.cab", buildCabinet(plan));
    ReaderBox box;
    Session s;
    EXPECT_EQ(box.copy(s, "x.cab"), c.refused.empty() ? 1 : 0);
    EXPECT_EQ(box.error.code, c.refused.empty() ? 0 : CabErrorData);
    for (const PlanFile& f : c.files) {
      if (f.name == c.refused) {
        EXPECT_EQ(s.output(f.name), "<none>") << "refused before it is offered";
        break;
      }
      EXPECT_EQ(s.output(f.name), slice(f.folder == 0 ? zero : one, f.offset, f.size)) << f.name;
    }
    for (auto& [offset, times] : dataReads()) EXPECT_EQ(times, 1) << "offset " << offset;
  }
}

// ---------------------------------------------------------------- cabinet sets

// Folder 0's blocks cut into two cabinets after `cut` blocks; with `split`, block `cut` itself
// is split, half its compressed bytes in each cabinet.
struct TwoCabinets {
  CabPlan first, second;
  uint32_t secondStart;  // folder offset where the second cabinet's part begins
};

TwoCabinets cutFolder(const PlanFolder& folder, size_t cut, bool split) {
  TwoCabinets t;
  t.first.hasNext = true;
  t.first.nextCabinet = "two.cab";
  t.first.nextDisk = "disk two";
  t.second.hasPrevious = true;
  t.second.previousCabinet = "one.cab";
  t.second.index = 1;
  PlanFolder a, b;
  a.type = b.type = folder.type;
  t.secondStart = 0;
  for (size_t i = 0; i < folder.blocks.size(); ++i) {
    const PlanBlock& blk = folder.blocks[i];
    if (i < cut) {
      a.blocks.push_back(blk);
      t.secondStart += blk.uncompressed;
    } else if (i == cut && split) {
      size_t half = blk.data.size() / 2;
      a.blocks.push_back({Bytes(blk.data.begin(), blk.data.begin() + half), 0});
      b.blocks.push_back({Bytes(blk.data.begin() + half, blk.data.end()), blk.uncompressed});
    } else {
      b.blocks.push_back(blk);
    }
  }
  t.first.folders.push_back(a);
  t.second.folders.push_back(b);
  return t;
}

struct SetCase {
  const char* what;
  bool mszip, split;
};

class CabSetTest : public CabDataTest, public ::testing::WithParamInterface<SetCase> {
 protected:
  Bytes data;
  TwoCabinets set;
  // 600 bytes in blocks of 100 cut after block 2 (split: block 2 itself is split): a is in the
  // first cabinet, b runs from the first into the second, c lies in the second.
  void build(const std::string& dir = "") {
    data = content(600, 9, GetParam().mszip);
    PlanFolder folder = GetParam().mszip ? mszipFolder(data, 100, 9) : storedFolder(data, 100);
    set = cutFolder(folder, 2, GetParam().split);
    set.first.files = {{"a", 50, 0}, {"b", 300, 50, 0xFFFE}};
    set.second.files = {{"b", 300, 50, 0xFFFD, 0x1111}, {"c", 100, 450 - set.secondStart, 0}};
    put(dir + "one.cab", buildCabinet(set.first));
    put(dir + "two.cab", buildCabinet(set.second));
  }
};

TEST_P(CabSetTest, FileRunsOnIntoTheNextCabinet) {
  build("dir/");
  ReaderBox box;
  Session s;
  s.answer = [&](int32_t kind, ReaderNotification* n) {
    if (kind == NotifyCabinetInfo) strcpy(n->cabinetPath, "elsewhere/");  // must not stick
    return useDefault;
  };
  ASSERT_EQ(box.copy(s, "one.cab", "dir/"), 1) << box.error.code;
  EXPECT_EQ(s.kinds(), (std::vector<int32_t>{NotifyCabinetInfo, NotifyCopyFile, NotifyCloseFile,
                                             NotifyCopyFile, NotifyNextCabinet, NotifyCabinetInfo,
                                             NotifyCloseFile}));
  const Event& next = s.events[4];
  EXPECT_EQ(next.cabinetName, "two.cab");
  EXPECT_EQ(next.diskName, "disk two");
  EXPECT_EQ(next.cabinetPath, "dir/");
  EXPECT_EQ(next.cabinetIndex, 1);
  EXPECT_EQ(next.setId, 0x1234);
  EXPECT_EQ(next.error, 0);
  EXPECT_EQ(s.events[6].date, 0x1111);  // the entry of the second cabinet
  EXPECT_EQ(s.output("a"), slice(data, 0, 50));
  EXPECT_EQ(s.output("b"), slice(data, 50, 300));

  // The call for the second cabinet reports the continued file and starts its folder 0 afresh.
  // Stored blocks decode on their own; a split block's tail or MSZIP blocks that refer to the
  // first cabinet's history cannot, which is why packages never let a folder span parts.
  Session second;
  bool standalone = !GetParam().mszip && !GetParam().split;
  ASSERT_EQ(box.copy(second, "two.cab", "dir/"), standalone ? 1 : 0);
  if (standalone) {
    EXPECT_EQ(second.kinds(), (std::vector<int32_t>{NotifyCabinetInfo, NotifyPartialFile,
                                                    NotifyCopyFile, NotifyCloseFile}));
    EXPECT_EQ(second.output("c"), slice(data, 450, 100));
  } else {
    EXPECT_EQ(box.error.code, CabErrorData);
  }
}

TEST_P(CabSetTest, HandlerPointingAtAnotherSetIsAskedAgain) {
  build("right/");
  CabPlan wrongSet = set.second, wrongIndex = set.second;
  wrongSet.setId = 0x4321;
  wrongIndex.index = 2;
  put("wrong/two.cab", buildCabinet(wrongSet));
  put("wrong2/two.cab", buildCabinet(wrongIndex));
  ReaderBox box;
  Session s;
  const char* answers[] = {"nowhere/", "wrong/", "wrong2/", "right/"};
  int asked = 0;
  s.answer = [&](int32_t kind, ReaderNotification* n) -> intptr_t {
    if (kind != NotifyNextCabinet) return useDefault;
    strcpy(n->cabinetPath, answers[asked++]);
    return 0;
  };
  ASSERT_EQ(box.copy(s, "one.cab", "right/"), 1) << box.error.code;
  std::vector<int32_t> errors;
  for (const Event& e : s.events)
    if (e.kind == NotifyNextCabinet) errors.push_back(e.error);
  EXPECT_EQ(errors, (std::vector<int32_t>{0, 1, 10, 10}));
  EXPECT_EQ(s.output("b"), slice(data, 50, 300));
}

TEST_P(CabSetTest, NextCabinetAnswersStopTheCopyAndCloseTheOutput) {
  build();
  ReaderBox box;
  Session s;
  s.answer = [&](int32_t kind, ReaderNotification*) -> intptr_t {
    return kind == NotifyNextCabinet ? -1 : useDefault;
  };
  EXPECT_EQ(box.copy(s, "one.cab"), 0);  // also checks that the output handle was closed
  EXPECT_EQ(box.error.code, CabErrorStopped);
}

INSTANTIATE_TEST_SUITE_P(Sets, CabSetTest,
                         ::testing::Values(SetCase{"stored", false, false},
                                           SetCase{"storedSplit", false, true},
                                           SetCase{"mszip", true, false},
                                           SetCase{"mszipSplit", true, true}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(CabDataTest, SkippedContinuingFilesAreReadPastInTheNextCabinet) {
  Bytes data = content(400, 10);
  TwoCabinets set = cutFolder(storedFolder(data, 100), 2, false);
  // Three entries run across the cut; the handler skips the first two.
  set.first.files = {{"x1", 100, 150, 0xFFFE}, {"x2", 100, 150, 0xFFFE}, {"x3", 120, 180, 0xFFFE}};
  set.second.files = {{"x1", 100, 150, 0xFFFD, 1}, {"x2", 100, 150, 0xFFFD, 2},
                      {"x3", 120, 180, 0xFFFD, 3}, {"y", 10, 0, 0, 4}};
  put("one.cab", buildCabinet(set.first));
  put("two.cab", buildCabinet(set.second));
  ReaderBox box;
  Session s;
  s.answer = [&](int32_t kind, ReaderNotification* n) -> intptr_t {
    return kind == NotifyCopyFile && n->fileName[1] != '3' ? 0 : useDefault;
  };
  ASSERT_EQ(box.copy(s, "one.cab"), 1) << box.error.code;
  EXPECT_EQ(s.kinds(), (std::vector<int32_t>{NotifyCabinetInfo, NotifyCopyFile, NotifyCopyFile,
                                             NotifyCopyFile, NotifyNextCabinet, NotifyCabinetInfo,
                                             NotifyCloseFile}));
  EXPECT_EQ(s.events.back().fileName, "x3");
  EXPECT_EQ(s.events.back().date, 3);
  EXPECT_EQ(s.output("x3"), slice(data, 180, 120));
}

TEST_F(CabDataTest, FileBeforeTheCurrentBlockWhileContinuingFailsCleanly) {
  Bytes data = content(400, 11);
  TwoCabinets set = cutFolder(storedFolder(data, 100), 2, false);
  set.first.files = {{"b", 100, 150, 0xFFFE}};
  set.second.files = {{"b", 100, 150, 0xFFFD}, {"bad", 20, 10, 0xFFFD}};
  put("one.cab", buildCabinet(set.first));
  put("two.cab", buildCabinet(set.second));
  ReaderBox box;
  Session s;
  EXPECT_EQ(box.copy(s, "one.cab"), 0);  // also checks that every handle was closed
  EXPECT_EQ(box.error.code, CabErrorSeekRead);
  EXPECT_EQ(s.output("b"), slice(data, 150, 100));
  EXPECT_EQ(s.output("bad"), "");
}

TEST_F(CabDataTest, FolderRunningPastTheLastCabinetEndsWhenTheHandlerStops) {
  Bytes data = content(100, 12);
  CabPlan plan;
  plan.folders.push_back(storedFolder(data, 100));
  plan.files = {{"long", 150, 0}};  // more than the folder holds
  put("x.cab", buildCabinet(plan));
  ReaderBox box;
  Session s;  // the default handler stops at the repeated request
  EXPECT_EQ(box.copy(s, "x.cab"), 0);
  EXPECT_EQ(box.error.code, CabErrorStopped);
  std::vector<int32_t> errors;
  for (const Event& e : s.events)
    if (e.kind == NotifyNextCabinet) errors.push_back(e.error);
  EXPECT_EQ(errors, (std::vector<int32_t>{0, 1}));
}

// ---------------------------------------------------------------- handler answers

TEST_F(CabDataTest, HandlerAnswersAtEachKind) {
  struct Case {
    int32_t kind;
    intptr_t answer;
    int32_t result, code;
    const char* output;  // of "a", after the copy
  } cases[] = {
      {NotifyCabinetInfo, 0, 1, 0, "abcdef"},
      {NotifyCabinetInfo, -1, 0, CabErrorStopped, "<none>"},
      {NotifyCabinetInfo, 123, 1, 0, "abcdef"},
      {NotifyCopyFile, 0, 1, 0, "<none>"},
      {NotifyCopyFile, -1, 0, CabErrorStopped, "<none>"},
      {NotifyCloseFile, 0, 0, CabErrorWrite, "abcdef"},
      {NotifyCloseFile, -1, 0, CabErrorStopped, "abcdef"},
      {NotifyCloseFile, 7, 1, 0, "abcdef"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " answer " << c.answer);
    resetFs();
    CabPlan plan;
    plan.folders.push_back(storedFolder({'a', 'b', 'c', 'd', 'e', 'f'}, 4));
    plan.files = {{"a", 6, 0}};
    put("x.cab", buildCabinet(plan));
    ReaderBox box;
    box.error = {0, 0};
    Session s;
    s.answer = [&](int32_t kind, ReaderNotification* n) -> intptr_t {
      if (kind != c.kind) return useDefault;
      // A close handler that answers anything but -1 owns the handle; -1 leaves it to the reader.
      if (kind == NotifyCloseFile && c.answer != -1) memClose(n->handle);
      return c.answer;
    };
    EXPECT_EQ(box.copy(s, "x.cab"), c.result);
    EXPECT_EQ(box.error.code, c.code);
    EXPECT_EQ(s.output("a"), c.output);
    if (c.kind == NotifyCopyFile && c.answer == 0) {
      EXPECT_EQ(readsOn(firstHandle + 1), 0);
    }
  }
}

TEST_F(CabDataTest, FailedWriteFailsWithCode8AndClosesTheOutput) {
  CabPlan plan;
  plan.folders.push_back(storedFolder(content(50, 1), 100));
  plan.files = {{"a", 50, 0}};
  put("x.cab", buildCabinet(plan));
  fs().failWrite = true;
  ReaderBox box;
  Session s;
  EXPECT_EQ(box.copy(s, "x.cab"), 0);  // also checks that the output handle was closed
  EXPECT_EQ(box.error.code, CabErrorWrite);
  EXPECT_EQ(s.kinds(), (std::vector<int32_t>{NotifyCabinetInfo, NotifyCopyFile}));
}

// ---------------------------------------------------------------- block checks

TEST_F(CabDataTest, DamagedBlocksFailWithCode7) {
  Bytes data = content(300, 13);
  struct Case {
    const char* what;
    bool checksum;
    uint16_t size;  // of block 1
    bool flip;      // a data byte of block 1 after the checksum was made
    int32_t code;
  } cases[] = {
      {"intact", true, 100, false, 0},
      {"data byte changed", true, 100, true, CabErrorData},
      {"data byte changed, no checksum", false, 100, true, 0},
      {"size larger than data", true, 101, false, CabErrorData},
      {"size smaller than data", true, 99, false, CabErrorData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    resetFs();
    CabPlan plan;
    plan.folders.push_back(storedFolder(data, 100));
    plan.folders[0].blocks[1].checksum = c.checksum;
    plan.folders[0].blocks[1].uncompressed = c.size;
    plan.files = {{"a", 300, 0}};
    Bytes cab = buildCabinet(plan);
    if (c.flip) cab[firstBlockAt(cab) + 108 + 8 + 7] ^= 1;
    put("x.cab", cab);
    ReaderBox box;
    Session s;
    EXPECT_EQ(box.copy(s, "x.cab"), c.code == 0);
    EXPECT_EQ(box.error.code, c.code);
  }
}

TEST_F(CabDataTest, StoredChecksumFieldIsVerified) {
  CabPlan plan;
  plan.folders.push_back(storedFolder(content(100, 2), 100));
  plan.files = {{"a", 100, 0}};
  Bytes cab = buildCabinet(plan);
  cab[firstBlockAt(cab)] ^= 0x80;
  put("x.cab", cab);
  ReaderBox box;
  Session s;
  EXPECT_EQ(box.copy(s, "x.cab"), 0);
  EXPECT_EQ(box.error.code, CabErrorData);
}

TEST_F(CabDataTest, SplitBlockLargerThanOneBlockCanBeFails) {
  PlanFolder folder;
  folder.blocks.push_back({Bytes(40000, 'x'), 40000});
  folder.blocks.push_back({Bytes(40000, 'y'), 40000});
  TwoCabinets set = cutFolder(folder, 0, false);
  set.first.folders[0].blocks = {{Bytes(40000, 'x'), 0}};
  set.second.folders[0].blocks = {{Bytes(40000, 'y'), 65535}};
  set.first.files = {{"a", 60000, 0, 0xFFFE}};
  set.second.files = {{"a", 60000, 0, 0xFFFD}};
  put("one.cab", buildCabinet(set.first));
  put("two.cab", buildCabinet(set.second));
  ReaderBox box;
  Session s;
  EXPECT_EQ(box.copy(s, "one.cab"), 0);
  EXPECT_EQ(box.error.code, CabErrorData);
}

}  // namespace
