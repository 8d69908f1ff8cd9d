// The cabinet reader on hand-built cabinets: header, reserve, names, file entries and the
// notification protocol around them.
#include "tests/unit/cab_test_support.h"

namespace {

using namespace cabtest;

class CabStructureTest : public ::testing::Test {
 protected:
  // The in-memory file system is one object for the whole process, so files, handles and counters
  // of an earlier test would otherwise still be there.
  void SetUp() override { resetFs(); }
  void put(const std::string& name, const Bytes& bytes) { fs().files[name] = bytes; }
};

// The default body is 14 bytes, which fits one stored block of 64. Several tests rely on that
// number: they expect a size of 14 or cut the cabinet by counting back over this block.
CabPlan oneFile(const std::string& body = "hello, cabinet") {
  CabPlan c;
  Bytes data(body.begin(), body.end());
  c.folders.push_back(storedFolder(data, 64));
  c.files.push_back({"a.txt", (uint32_t)data.size(), 0});
  return c;
}

TEST_F(CabStructureTest, IsCabinetRejectsShortForeignAndOtherVersionsAndReportsFlags) {
  CabPlan flags7 = oneFile();
  flags7.hasPrevious = flags7.hasNext = flags7.reserveFields = true;
  flags7.setId = 0xBEEF;
  flags7.index = 3;
  Bytes good = buildCabinet(flags7);
  Bytes foreign = good;
  // Turns the signature MSCF into MSCX.
  foreign[3] = 'X';
  CabPlan v102 = oneFile(), v104 = oneFile();
  v102.version = 0x0102;
  v104.version = 0x0104;
  struct Case {
    const char* what;
    Bytes bytes;
    int32_t result, code;
    // 99 and 98 are markers put into the error before the call. Where a row expects them back,
    // cabIsCabinet must leave the error alone: short and foreign input is a plain "no", and only a
    // wrong version is reported, with the version found as extra.
    uint32_t extra;
  } cases[] = {
      {"20 bytes", Bytes(good.begin(), good.begin() + 20), 0, 99, 98},
      {"35 bytes", Bytes(good.begin(), good.begin() + 35), 0, 99, 98},
      {"foreign signature", foreign, 0, 99, 98},
      {"version 0x0102", buildCabinet(v102), 0, CabErrorVersion, 0x0102},
      {"version 0x0104", buildCabinet(v104), 0, CabErrorVersion, 0x0104},
      {"flags 7", good, 1, 99, 98},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    resetFs();
    put("x.cab", c.bytes);
    ReaderBox box;
    box.error = {99, 98};
    CabHandle h = openNamed("x.cab");
    CabinetInfo info{};
    EXPECT_EQ(cabIsCabinet(box.reader, h, &info), c.result);
    EXPECT_EQ(box.error.code, c.code);
    EXPECT_EQ(box.error.extra, c.extra);
    if (c.result) {
      EXPECT_EQ(info.cabinetSize, good.size());
      EXPECT_EQ(info.folderCount, 1);
      EXPECT_EQ(info.fileCount, 1);
      EXPECT_EQ(info.setId, 0xBEEF);
      EXPECT_EQ(info.cabinetIndex, 3);
      EXPECT_EQ(info.hasReserve, 1u);
      EXPECT_EQ(info.hasPrevious, 1u);
      // The flag's own bit value comes through, 2 for "next", not a normalised 1.
      EXPECT_EQ(info.hasNext, 2u);
    }
    // The handle was opened by the test, so the test closes it.
    memClose(h);
  }
}

TEST_F(CabStructureTest, CopyFailsOnUnopenableShortForeignOrOtherVersionCabinets) {
  Bytes good = buildCabinet(oneFile());
  CabPlan v104 = oneFile();
  v104.version = 0x0104;
  CabPlan reserve = oneFile();
  reserve.reserveFields = true;
  // With 40 reserve bytes both cuts below land inside the reserve: 38 bytes keep the 36-byte
  // header and 2 of the 4 size bytes, and 60 bytes keep the header, the size bytes and 20 of the
  // 40.
  reserve.headerReserve = Bytes(40, 7);
  Bytes reserveBytes = buildCabinet(reserve);
  struct Case {
    const char* what;
    bool present;
    Bytes bytes;
    int32_t code;
    uint32_t extra;
  } cases[] = {
      {"missing file", false, good, CabErrorOpen, 0},
      {"20 bytes", true, Bytes(good.begin(), good.begin() + 20), CabErrorHeader, 0},
      {"foreign signature", true, Bytes(good.begin() + 1, good.end()), CabErrorHeader, 0},
      {"version 0x0104", true, buildCabinet(v104), CabErrorVersion, 0x0104},
      {"reserve fields cut", true, Bytes(reserveBytes.begin(), reserveBytes.begin() + 38), CabErrorHeader, 0},
      {"header reserve cut", true, Bytes(reserveBytes.begin(), reserveBytes.begin() + 60), CabErrorHeader, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    resetFs();
    if (c.present) put("x.cab", c.bytes);
    ReaderBox box;
    Session s;
    EXPECT_EQ(box.copy(s, "x.cab"), 0);
    EXPECT_EQ(box.error.code, c.code);
    EXPECT_EQ(box.error.extra, c.extra);
    // A cabinet refused this early must not have sent any notification, not even the one
    // announcing it.
    EXPECT_TRUE(s.events.empty());
  }
}

TEST_F(CabStructureTest, PathIsJoinedToTheNameWithoutSeparatorAndOpenedTwiceForReading) {
  put("dirx.cab", buildCabinet(oneFile()));
  ReaderBox box;
  Session s;
  // Path "dir" and name "x.cab" must open "dirx.cab", so whoever passes a path has to end it with
  // its own separator.
  ASSERT_EQ(box.copy(s, "x.cab", "dir"), 1);
  // Only opens made through the reader's callback are logged here. The output file is opened by
  // openNamed, which does not log, so it does not show up as a third entry.
  EXPECT_EQ(fs().opened, (std::vector<std::string>{"dirx.cab", "dirx.cab"}));
  for (auto& args : fs().openArgs) EXPECT_EQ(args, std::make_pair(0x8000, 0x180));
  EXPECT_EQ(s.output("a.txt"), "hello, cabinet");
}

// Each row moves the folder table to another offset, and correct output proves the reader found
// it. For "reserve areas and names" the table starts at 36 + 4 size bytes + 8 reserve bytes + 32
// bytes of names with their terminators = 80, and its entry takes 8 + 2 bytes.
TEST_F(CabStructureTest, ReserveAndNamesShiftTheFolderTable) {
  struct Case {
    const char* what;
    bool reserve, previous, next;
    size_t headerReserve;
    uint8_t folderReserve, blockReserve;
  } cases[] = {
      {"no flags", false, false, false, 0, 0, 0},
      {"reserve flag, sizes 0", true, false, false, 0, 0, 0},
      {"reserve flag, sizes 0, names", true, true, true, 0, 0, 0},
      {"reserve areas and names", true, true, true, 8, 2, 4},
      {"previous only", false, true, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    resetFs();
    CabPlan plan = oneFile();
    plan.reserveFields = c.reserve;
    plan.headerReserve = Bytes(c.headerReserve, 0x11);
    plan.folderReserve = c.folderReserve;
    plan.blockReserve = c.blockReserve;
    plan.hasPrevious = c.previous;
    plan.hasNext = c.next;
    plan.previousCabinet = "prev.cab";
    plan.previousDisk = "Disk 1";
    plan.nextCabinet = "next.cab";
    plan.nextDisk = "Disk 3";
    put("x.cab", buildCabinet(plan));
    ReaderBox box;
    Session s;
    ASSERT_EQ(box.copy(s, "x.cab"), 1);
    EXPECT_EQ(s.output("a.txt"), "hello, cabinet");
    ASSERT_EQ(s.kinds(), (std::vector<int32_t>{NotifyCabinetInfo, NotifyCopyFile, NotifyCloseFile}));
    // Names of the next cabinet come with the first event and those of the previous one with the
    // copy event. An absent name may arrive as null or as empty text, since the recorder turns
    // both into "".
    EXPECT_EQ(s.events[0].cabinetName, c.next ? "next.cab" : "");
    EXPECT_EQ(s.events[0].diskName, c.next ? "Disk 3" : "");
    EXPECT_EQ(s.events[1].cabinetName, c.previous ? "prev.cab" : "");
    EXPECT_EQ(s.events[1].diskName, c.previous ? "Disk 1" : "");
  }
}

int32_t decryptLog(DecryptRequest* r);
std::vector<std::string> decryptSeen;
int32_t decryptAnswer = 0;
// Logs a request as "kind:reserve size:reserve bytes:set id or folder". A null reserve becomes
// "<null>" so that it differs from a present but empty one. Log and answer are globals, so each
// test has to set both before it copies.
int32_t decryptLog(DecryptRequest* r) {
  std::string reserve = r->reserve ? std::string((char*)r->reserve, r->reserveSize) : "<null>";
  decryptSeen.push_back(std::to_string(r->kind) + ":" + std::to_string(r->reserveSize) + ":" +
                        reserve + ":" + std::to_string(r->setIdOrFolder));
  return decryptAnswer;
}

TEST_F(CabStructureTest, DecryptCallbackSeesReserveAreasAndCanStopTheCopy) {
  for (int32_t answer : {0, -1}) {
    SCOPED_TRACE(answer);
    resetFs();
    CabPlan plan = oneFile();
    plan.setId = 77;
    plan.reserveFields = true;
    plan.headerReserve = {'h', 'e', 'a', 'd'};
    plan.folderReserve = 2;  // filled with 0xA5 by the builder
    put("x.cab", buildCabinet(plan));
    ReaderBox box;
    Session s;
    decryptSeen.clear();
    decryptAnswer = answer;
    // Calls cabCopy directly because ReaderBox::copy passes no decrypt callback. The handle checks
    // made there are therefore skipped.
    int32_t r = cabCopy(box.reader, "x.cab", "", recordNotify, decryptLog, (intptr_t)&s);
    if (answer == 0) {
      EXPECT_EQ(r, 1);
      // The first request carries the header reserve and the set id 77, the second the two filler
      // bytes of the folder entry and folder index 0.
      EXPECT_EQ(decryptSeen, (std::vector<std::string>{"0:4:head:77", "1:2:\xA5\xA5:0"}));
    } else {
      EXPECT_EQ(r, 0);
      EXPECT_EQ(box.error.code, CabErrorStopped);
      // The answer -1 to the header request ends the copy, so the folder request is never made.
      EXPECT_EQ(decryptSeen.size(), 1u);
    }
  }
}

TEST_F(CabStructureTest, FolderReserveOfZeroGivesNullReserve) {
  put("x.cab", buildCabinet(oneFile()));
  ReaderBox box;
  Session s;
  decryptSeen.clear();
  decryptAnswer = 0;
  ASSERT_EQ(cabCopy(box.reader, "x.cab", "", recordNotify, decryptLog, (intptr_t)&s), 1);
  // 4660 is 0x1234, the set id a CabPlan has by default.
  EXPECT_EQ(decryptSeen, (std::vector<std::string>{"0:0:<null>:4660", "1:0:<null>:0"}));
}

// One reader copies two cabinets in turn. The first has no reserve, which fixes both sizes at 0. A
// second one that has reserve fields but sizes of 0 still agrees, while 4 bytes per block or 2 per
// folder do not.
TEST_F(CabStructureTest, LaterCabinetWithOtherFolderOrBlockReserveFailsWithCode9) {
  struct Case {
    uint8_t folderReserve, blockReserve;
    int32_t result;
  } cases[] = {{0, 0, 1}, {0, 4, 0}, {2, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.folderReserve) << "/" << int(c.blockReserve));
    resetFs();
    put("first.cab", buildCabinet(oneFile()));
    CabPlan second = oneFile("second");
    second.reserveFields = true;
    second.folderReserve = c.folderReserve;
    second.blockReserve = c.blockReserve;
    put("second.cab", buildCabinet(second));
    ReaderBox box;
    Session s;
    ASSERT_EQ(box.copy(s, "first.cab"), 1);
    EXPECT_EQ(box.copy(s, "second.cab"), c.result);
    if (!c.result) {
      EXPECT_EQ(box.error.code, CabErrorReserve);
    }
  }
}

// 0xFFFF is both the largest header reserve and the reader's "not yet known".
TEST_F(CabStructureTest, LargestHeaderReserveIsAllocatedOnceAcrossCopies) {
  CabPlan plan = oneFile();
  plan.reserveFields = true;
  plan.headerReserve = Bytes(0xFFFF, 3);
  put("x.cab", buildCabinet(plan));
  ReaderBox box;  // checks that nothing stays allocated
  // If the second copy allocated the reserve again and dropped the first block, the live byte
  // count would not return to 0 when the box is destroyed.
  for (int copy = 0; copy < 2; ++copy) {
    Session s;
    ASSERT_EQ(box.copy(s, "x.cab"), 1) << box.error.code;
    EXPECT_EQ(s.output("a.txt"), "hello, cabinet");
  }
}

TEST_F(CabStructureTest, ZeroFileCabinetOnlyAnnouncesItself) {
  CabPlan plan;
  // The folder does hold data, so the missing reads are due to no file asking for it.
  plan.folders.push_back(storedFolder(Bytes(10, 'x'), 64));
  put("x.cab", buildCabinet(plan));
  ReaderBox box;
  Session s;
  EXPECT_EQ(box.copy(s, "x.cab"), 1);
  EXPECT_EQ(s.kinds(), std::vector<int32_t>{NotifyCabinetInfo});
  // The reader opens the cabinet twice, as handles 100 and 101. The second one serves the folder
  // data, and it must stay unread here.
  EXPECT_EQ(readsOn(firstHandle + 1), 0);
}

TEST_F(CabStructureTest, EmptyFileIsClosedAtOnceWithoutTouchingFolderData) {
  CabPlan plan;  // no folder at all: any folder access would fail
  plan.files.push_back({"empty.txt", 0, 0});
  put("x.cab", buildCabinet(plan));
  ReaderBox box;
  Session s;
  ASSERT_EQ(box.copy(s, "x.cab"), 1);
  EXPECT_EQ(s.kinds(), (std::vector<int32_t>{NotifyCabinetInfo, NotifyCopyFile, NotifyCloseFile}));
  EXPECT_EQ(s.output("empty.txt"), "");
  EXPECT_EQ(readsOn(firstHandle + 1), 0);
}

TEST_F(CabStructureTest, CloseReportsRunAfterMarkSeparatelyFromAttributes) {
  struct Case {
    // Bit 0x40 is the run-after mark. The copy event shows the stored attributes untouched. The
    // close event drops the bit and reports it in its size field: 0x60 is reported as 0x20 with
    // mark 1, and 0x27, which lacks the bit, stays 0x27 with mark 0.
    uint16_t stored, reported;
    int32_t mark;
  } cases[] = {{0x41, 0x01, 1}, {0x01, 0x01, 0}, {0x60, 0x20, 1}, {0x27, 0x27, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    resetFs();
    CabPlan plan = oneFile();
    plan.files[0].attributes = c.stored;
    plan.files[0].date = 0x1234;
    plan.files[0].time = 0x5678;
    put("x.cab", buildCabinet(plan));
    ReaderBox box;
    Session s;
    ASSERT_EQ(box.copy(s, "x.cab"), 1);
    ASSERT_EQ(s.events.size(), 3u);
    const Event& copy = s.events[1];
    const Event& close = s.events[2];
    EXPECT_EQ(copy.attributes, c.stored);
    // In the copy event size is the length of the file, 14 bytes; in the close event the same
    // field holds the mark.
    EXPECT_EQ(copy.size, 14);
    EXPECT_EQ(close.attributes, c.reported);
    EXPECT_EQ(close.size, c.mark);
    EXPECT_EQ(close.date, 0x1234);
    EXPECT_EQ(close.time, 0x5678);
    EXPECT_EQ(close.fileName, "a.txt");
    // Handles are numbered in the order of opening: 100 and 101 are the cabinet, 102 is the
    // output.
    EXPECT_EQ(close.handle, firstHandle + 2);  // the handle NotifyCopyFile answered
  }
}

TEST_F(CabStructureTest, NamesUpTo256CharactersAreRead) {
  struct Case {
    // Lengths without the terminating zero. 256 is the last that works and 257 the first that
    // fails, for a file name and a cabinet name alike, so each limit is tested from both sides.
    size_t fileName, cabinetName;
    int32_t result;
  } cases[] = {{256, 10, 1}, {10, 256, 1}, {257, 10, 0}, {10, 257, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fileName << "/" << c.cabinetName);
    resetFs();
    CabPlan plan = oneFile();
    plan.files[0].name = std::string(c.fileName, 'f');
    plan.hasNext = true;
    plan.nextCabinet = std::string(c.cabinetName, 'n');
    put("x.cab", buildCabinet(plan));
    ReaderBox box;
    Session s;
    EXPECT_EQ(box.copy(s, "x.cab"), c.result);
    if (c.result) {
      EXPECT_EQ(s.output(plan.files[0].name), "hello, cabinet");
      EXPECT_EQ(s.events[0].cabinetName, plan.nextCabinet);
    } else {
      // An overlong name gives the same code as one cut off by the end of the file.
      EXPECT_EQ(box.error.code, CabErrorSeekRead);
    }
  }
}

TEST_F(CabStructureTest, NameCutByTheEndOfTheFileFails) {
  Bytes b = buildCabinet(oneFile());
  // Counted from the end: 14 payload bytes, 8 of block header, then 3 of the 6 bytes of "a.txt"
  // and its terminator. What remains ends in "a.t" without a zero.
  put("x.cab", Bytes(b.begin(), b.end() - 14 - 8 - 3));  // ends inside the file's name
  ReaderBox box;
  Session s;
  EXPECT_EQ(box.copy(s, "x.cab"), 0);
  EXPECT_EQ(box.error.code, CabErrorSeekRead);
}

TEST_F(CabStructureTest, FileBegunInEarlierCabinetIsReportedNotCopied) {
  // Both values stand in the folder field in place of a real index and mark a file continued from
  // the previous cabinet.
  for (uint16_t folder : {0xFFFD, 0xFFFF}) {
    for (intptr_t answer : {0, -1}) {
      SCOPED_TRACE(testing::Message() << folder << " answer " << answer);
      resetFs();
      CabPlan plan = oneFile();
      // Placed first, so its report is event 1, right after the cabinet information, and a.txt
      // shows whether the copy goes on afterwards.
      plan.files.insert(plan.files.begin(), PlanFile{"tail.bin", 5, 0, folder});
      plan.hasPrevious = true;
      plan.previousCabinet = "p.cab";
      plan.previousDisk = "disk p";
      put("x.cab", buildCabinet(plan));
      ReaderBox box;
      Session s;
      // Only the partial-file notification gets the answer under test. The others return
      // useDefault, which lets the recorder open and close a.txt as usual.
      s.answer = [&](int32_t kind, ReaderNotification*) {
        return kind == NotifyPartialFile ? answer : useDefault;
      };
      EXPECT_EQ(box.copy(s, "x.cab"), answer == 0 ? 1 : 0);
      ASSERT_GE(s.events.size(), 2u);
      EXPECT_EQ(s.events[1].kind, NotifyPartialFile);
      EXPECT_EQ(s.events[1].fileName, "tail.bin");
      EXPECT_EQ(s.events[1].cabinetName, "p.cab");
      EXPECT_EQ(s.events[1].diskName, "disk p");
      EXPECT_EQ(s.events[1].folderIndex, folder);
      if (answer == 0)
        EXPECT_EQ(s.output("a.txt"), "hello, cabinet");
      else
        EXPECT_EQ(box.error.code, CabErrorStopped);
    }
  }
}

TEST_F(CabStructureTest, FolderIndexOutsideTheFolderTableFails) {
  CabPlan plan = oneFile();
  // The only folder has index 0, so 1 is the first index past the table.
  plan.files[0].folder = 1;
  put("x.cab", buildCabinet(plan));
  ReaderBox box;
  Session s;
  EXPECT_EQ(box.copy(s, "x.cab"), 0);
  EXPECT_EQ(box.error.code, CabErrorSeekRead);
}

TEST_F(CabStructureTest, CreateFailsWithCode5WhenTheReaderCannotBeAllocated) {
  // Allocation 0 is the reader itself. Nothing exists to be destroyed afterwards, and the error
  // has to arrive through the structure passed in.
  fs().failAlloc = 0;
  ReaderError error{0, 0};
  EXPECT_EQ(cabCreate(memAllocTest, memFreeTest, memOpen, memRead, memWrite, memClose, memSeek, &error),
            nullptr);
  EXPECT_EQ(error.code, CabErrorAlloc);
}

// Each allocation in turn fails: the copy fails with CabErrorAlloc and leaks nothing, until all succeed.
TEST_F(CabStructureTest, EveryFailedAllocationFailsTheCopyWithCode5) {
  CabPlan plan;
  plan.reserveFields = true;
  plan.headerReserve = Bytes(6, 1);
  // 5000 bytes in blocks of 2048 make three blocks of 2048, 2048 and 904 bytes, so a successful
  // run also decodes across block borders.
  Bytes data = content(5000, 1);
  plan.folders.push_back(mszipFolder(data, 2048, 6));
  plan.files.push_back({"a.txt", 5000, 0});
  Bytes cab = buildCabinet(plan);
  int failures = 0;
  // Starts at 1 because allocation 0 creates the reader in ReaderBox. The loop ends at the first n
  // that is higher than the number of any allocation made, when the copy succeeds.
  for (int n = 1;; ++n) {
    SCOPED_TRACE(n);
    resetFs();
    put("x.cab", cab);
    // Has to stand between resetFs, which clears the setting, and ReaderBox, which makes the first
    // counted allocation.
    fs().failAlloc = n;
    ReaderBox box;
    Session s;
    if (box.copy(s, "x.cab") == 1) {
      EXPECT_EQ(s.output("a.txt"), std::string(data.begin(), data.end()));
      break;
    }
    EXPECT_EQ(box.error.code, CabErrorAlloc);
    ++failures;
  }
  EXPECT_EQ(failures, 5);  // header reserve, folder entry, block header, block data, decoder
}

// Quantum, LZX without a window size it offers (15 to 21), types without a method. Also after an
// MSZIP folder, whose decoder must still be released with the reader.
TEST_F(CabStructureTest, UnknownCompressionMethodsFailWithCode6) {
  for (bool mszipBefore : {false, true}) {
    // Type 3 is LZX with 0 in its window field, and 0x1603 is LZX with 0x16 = 22, one above the
    // largest size.
    for (uint16_t type : {2, 3, 0x1603, 0x0F, 0x0E}) {
      SCOPED_TRACE(testing::Message() << type << (mszipBefore ? " after MSZIP" : ""));
      resetFs();
      CabPlan plan = oneFile();
      // Must come before the insertion below, which moves this folder from index 0 to 1.
      plan.folders[0].type = type;
      if (mszipBefore) {
        plan.folders.insert(plan.folders.begin(), mszipFolder(Bytes(300, 'm'), 100, 6));
        // The file list is replaced because a.txt now lives in folder 1 and "m" in folder 0.
        plan.files = {{"m", 300, 0, 0}, {"a.txt", 14, 0, 1}};
      }
      put("x.cab", buildCabinet(plan));
      ReaderBox box;  // checks that nothing stays allocated
      Session s;
      EXPECT_EQ(box.copy(s, "x.cab"), 0);
      EXPECT_EQ(box.error.code, CabErrorMethod);
      if (mszipBefore) {
        // The first folder is fine and its file must come out whole, so the method is refused only
        // when the copy reaches the second folder.
        EXPECT_EQ(s.output("m"), std::string(300, 'm'));
      }
    }
  }
}

}  // namespace
