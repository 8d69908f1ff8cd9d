// The cabinet writer, checked through an independent parser (writer_parse.h) and zlib's inflate.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <fstream>
#include <iterator>
#include <map>

#include "cabinet/writer/cab_writer.h"
#include "cabinet/writer/mszip_runs.h"
#include "tests/unit/scoped_time_zone.h"
#include "tests/unit/writer_entries.h"
#include "tests/unit/writer_parse.h"

using cabtest::Bytes;

namespace {

// Deterministic content: `text` compresses well, `noise` not at all.
Bytes text(size_t n, uint32_t seed) {
  static const char* const words[] = {"cabinet ", "folder ", "block ", "window ", "deflate ", "stub\r\n", "part "};
  Bytes out;
  while (out.size() < n) {
    // The unsigned product wraps at 32 bits, which is part of the generator. The word is picked
    // from the upper half because the low bits of such a generator repeat after short periods.
    seed = seed * 1103515245u + 12345u;
    const char* w = words[(seed >> 16) % 7];
    out.insert(out.end(), w, w + strlen(w));
  }
  // The last word usually runs over the requested size and is cut here, so the length is exactly
  // n; for 0 the loop adds nothing.
  out.resize(n);
  return out;
}

Bytes noise(size_t n, uint32_t seed) {
  Bytes out(n);
  for (uint8_t& b : out) {
    // A 32-bit xorshift: each byte is the low end of the next state, so the same seed gives the
    // same bytes in each test that asks for them.
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    b = (uint8_t)seed;
  }
  return out;
}

Bytes repeated(const Bytes& piece, int times) {
  Bytes out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), piece.begin(), piece.end());
  return out;
}

using writertest::entry;

// What the parsed file table says about every entry must match what was written, and every
// entry's bytes must come back from its folder.
void expectFilesMatch(const std::vector<cabtest::Cabinet>& set, const std::vector<CabEntry>& entries) {
  // The folders are joined across the whole set first, because a file's bytes may begin in one
  // cabinet and end in a later one.
  cabtest::SetStreams streams = cabtest::decodeSet(set);
  // Runs through the entries over all cabinets without restarting: the file tables, read in set
  // order, must list the entries in the order in which they were written.
  size_t next = 0;
  for (size_t k = 0; k < set.size(); ++k) {
    for (const cabtest::File& f : set[k].files) {
      // The mask lets both 0xFFFD and 0xFFFF through, as they differ only in the bit it clears.
      // Skipping these repeated rows makes each entry count once, at the cabinet where it begins.
      if ((f.folder & 0xFFFD) == 0xFFFD) continue;  // began in an earlier cabinet
      ASSERT_LT(next, entries.size()) << "more file entries than entries written";
      const CabEntry& e = entries[next++];
      EXPECT_EQ(f.name, e.storedName);
      EXPECT_EQ(f.size, e.data.size()) << e.storedName;
      EXPECT_EQ(f.date, e.date);
      EXPECT_EQ(f.time, e.time);
      EXPECT_EQ(f.attributes, e.attributes);
      // A file that runs on into the next cabinet carries 0xFFFE instead of a folder number. It
      // lies in the last folder of this cabinet, since nothing can follow a folder that continues.
      size_t local = (f.folder & 0xFFFE) == 0xFFFE ? set[k].folders.size() - 1 : f.folder;
      ASSERT_LT(local, set[k].folders.size());
      const Bytes& stream = streams.folders[streams.folderOf[k][local]];
      // The sum is taken in 64 bits so that a damaged offset cannot wrap into range, and a failure
      // leaves this helper before the iterators below would pass the end of the stream.
      ASSERT_LE((uint64_t)f.offset + f.size, stream.size()) << e.storedName;
      EXPECT_TRUE(Bytes(stream.begin() + f.offset, stream.begin() + f.offset + f.size) == e.data) << e.storedName;
    }
  }
  // Catches a table that is too short, which the loop alone would accept without a word.
  EXPECT_EQ(next, entries.size()) << "entries missing from the file tables";
}

// Checks what holds for any cabinet written with these options, whatever its content. The size in
// the header must equal the bytes produced, and the set number is the one asked for.
void expectSound(const cabtest::Cabinet& c, size_t bytes, const CabWriterOptions& o) {
  EXPECT_EQ(c.version, 0x0103);
  EXPECT_EQ(c.cabinetSize, bytes);
  EXPECT_EQ(c.setId, o.setId);
  for (const cabtest::Folder& folder : c.folders) {
    EXPECT_EQ(folder.type, o.method);
    for (size_t b = 0; b < folder.blocks.size(); ++b) {
      const cabtest::Block& block = folder.blocks[b];
      // With checksums switched off the field is still there but must be zero, so a block cannot
      // pass with a stale value in it.
      if (o.checksums) EXPECT_TRUE(block.checksumRight) << "block " << b;
      else EXPECT_EQ(block.checksum, 0u);
      // An upper bound and not an equality, because a folder's last block may be short and the
      // first piece of a split block states a size of 0.
      EXPECT_LE(block.uncompressedSize, o.blockSize);
      EXPECT_EQ(block.reserve, Bytes(o.blockReserve, o.reserveFill));
    }
  }
}

// Turns the written bytes back into cabinets and checks each for soundness on the way, so the
// tests that call it need to look only at what is special to them.
std::vector<cabtest::Cabinet> parseAll(const std::vector<CabBytes>& cabinets, const CabWriterOptions& o) {
  std::vector<cabtest::Cabinet> set;
  for (const CabBytes& bytes : cabinets) {
    set.push_back(cabtest::parse(bytes));
    expectSound(set.back(), bytes.size(), o);
  }
  return set;
}

const std::string fixtureFolder = std::string(SFX_SOURCE_DIR) + "/tests/fixtures/cabinets/";

TEST(BlockChecksum, KnownValuesAndTheTestParserAgree) {
  struct Case {
    Bytes data;
    uint32_t seed, expected;
  } cases[] = {
      {{}, 0x12345678, 0x12345678},
      {{0x01}, 0, 0x00000001},
      {{0x01, 0x02}, 0, 0x00000102},
      {{0x01, 0x02, 0x03}, 0, 0x00010203},
      {{0x01, 0x02, 0x03, 0x04}, 0, 0x04030201},
      {{0x01, 0x02, 0x03, 0x04, 0x05}, 0, 0x04030204},
      {{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}, 0xFFFFFFFF, ~0x04060406u},
  };
  // Whole groups of four bytes are XORed as little-endian words, and the 1 to 3 bytes left over
  // are read with the first one highest. For 01 to 05 the word is 0x04030201, and XOR with 0x05
  // gives 0x04030204. The seed is XORed in as well, so empty data returns it unchanged.
  for (const Case& c : cases) {
    EXPECT_EQ(cabBlockChecksum(c.data.data(), c.data.size(), c.seed), c.expected) << c.data.size() << " bytes";
    EXPECT_EQ(cabtest::checksum(c.data.data(), c.data.size(), c.seed), c.expected) << c.data.size() << " bytes";
  }
  // Lengths 0 to 39 meet every remainder of a division by four ten times, so the two
  // implementations are compared on all the tail lengths.
  for (size_t n = 0; n < 40; ++n) {
    Bytes data = noise(n, 7 + (uint32_t)n);
    EXPECT_EQ(cabBlockChecksum(data.data(), n, 0x9E3779B9), cabtest::checksum(data.data(), n, 0x9E3779B9)) << n;
  }
}

// The test parser's checksum agrees with cabinets from an independent writer.
TEST(BlockChecksum, MatchesTheIndependentFixtures) {
  std::string path = fixtureFolder + "mszip-blocks.cab";
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << "missing fixture " << path;
  // The extra parentheses around the first argument keep this from being read as the declaration
  // of a function.
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  cabtest::Cabinet c = cabtest::parse(bytes);
  ASSERT_FALSE(c.folders.empty());
  // More than one block is required, so that a full block and the folder's end are both covered by
  // the checksums compared below.
  ASSERT_GT(c.folders[0].blocks.size(), 1u);
  for (const cabtest::Block& b : c.folders[0].blocks) EXPECT_TRUE(b.checksumRight);
}

struct SingleCase {
  const char* what;
  uint16_t method;
  int level;
  uint32_t blockSize;
  std::vector<CabEntry> entries;
};

TEST(WriterSingleCabinet, HeaderTablesBlocksAndContent) {
  // The piece is shorter than the 32 KiB that deflate can look back, so in the row that repeats it
  // five times each copy can refer to the one before, across block limits.
  Bytes pattern = noise(20000, 3);
  // Together 143,001 bytes, so files begin and end in the middle of blocks: 5 blocks of 32,768
  // bytes, 144 of 1,000 or 185 of 777. The empty file must take a table row without moving the
  // offset of the next one.
  std::vector<CabEntry> mixed = {entry("readme.txt", text(40000, 1)),
                                 entry("bin\\random.bin", noise(33000, 2), cabAttributeReadOnly | cabAttributeArchive),
                                 entry("empty.txt", {}), entry("bin\\more.txt", text(70001, 4))};
  SingleCase cases[] = {
      {"stored", cabMethodStored, 0, 32768, mixed},
      {"mszip level 1", cabMethodMszip, 1, 32768, mixed},
      {"mszip level 9", cabMethodMszip, 9, 32768, mixed},
      {"mszip level 0 (stored deflate blocks)", cabMethodMszip, 0, 32768, mixed},
      {"mszip small blocks", cabMethodMszip, 6, 1000, mixed},
      {"stored small blocks", cabMethodStored, 0, 777, mixed},
      {"matches reaching into earlier blocks", cabMethodMszip, 9, 32768, {entry("rep.bin", repeated(pattern, 5))}},
      {"only an empty file", cabMethodMszip, 9, 32768, {entry("nothing", {})}},
      {"no files", cabMethodMszip, 9, 32768, {}},
  };
  for (const SingleCase& c : cases) {
    SCOPED_TRACE(c.what);
    CabWriterOptions o;
    o.method = c.method;
    o.level = c.level;
    o.blockSize = c.blockSize;
    o.setId = 0x1234;
    CabBytes bytes = writeCabinet(c.entries, o);
    std::vector<cabtest::Cabinet> set = parseAll({bytes}, o);
    const cabtest::Cabinet& cab = set[0];
    // Zero means no neighbouring cabinets and no reserved areas, which is why the folder table can
    // start right behind the 36 bytes of the fixed header.
    EXPECT_EQ(cab.flags, 0);
    EXPECT_EQ(cab.index, 0);
    EXPECT_EQ(cab.fileCount, c.entries.size());
    // A single empty file still gets a folder, though one with no blocks; without entries there is
    // no folder at all.
    EXPECT_EQ(cab.folderCount, c.entries.empty() ? 0 : 1);
    EXPECT_EQ(cab.folderTableOffset, 36u);
    uint64_t total = 0, offset = 0;
    for (const cabtest::File& f : cab.files) {
      EXPECT_EQ(f.folder, 0);
      EXPECT_EQ(f.offset, offset) << "files lie one after another in the folder";
      offset += f.size;
    }
    for (const CabEntry& e : c.entries) total += e.data.size();
    if (!cab.folders.empty()) {
      const std::vector<cabtest::Block>& blocks = cab.folders[0].blocks;
      // Rounded up, so a remainder takes a block of its own, and a total of 0 gives 0 blocks. The
      // loop after it leaves out the last block, the only one that may be short.
      EXPECT_EQ(blocks.size(), (total + c.blockSize - 1) / c.blockSize);
      for (size_t b = 0; b + 1 < blocks.size(); ++b) EXPECT_EQ(blocks[b].uncompressedSize, c.blockSize);
      // The first block must follow the file table without a gap. A row takes 16 bytes plus the
      // name and its zero byte: the four mixed files need 64 + 49 = 113 bytes.
      EXPECT_EQ(cab.folders[0].firstBlock, cab.filesOffset + 16 * cab.fileCount + [&] {
        size_t names = 0;
        for (const CabEntry& e : c.entries) names += e.storedName.size() + 1;
        return names;
      }());
    }
    expectFilesMatch(set, c.entries);
  }
}

TEST(WriterSingleCabinet, EachBlockIsCompressedAgainstThePreviousOnes) {
  // 20000 random bytes repeated: from block 2 on everything is a back reference 20000 bytes
  // behind, into the previous block, so those blocks shrink only when the window is carried,
  // also into the blocks that start a new deflate stream (every MiB).
  Bytes pattern = noise(20000, 11);
  CabWriterOptions o;
  CabBytes bytes = writeCabinet({entry("rep.bin", repeated(pattern, 120))}, o);
  cabtest::Cabinet c = cabtest::parse(bytes);
  // 120 times 20,000 bytes are 2,400,000, which is 73 full blocks of 32,768 and a part of one
  // more.
  ASSERT_EQ(c.folders.at(0).blocks.size(), 74u);
  // The first block holds the whole random piece once, which cannot shrink; only the 12,768 bytes
  // after it repeat something.
  EXPECT_GT(c.folders[0].blocks[0].compressedSize, 20000);
  // A full block of back references needs about 127 of them at deflate's longest match of 258
  // bytes, so it stays far below 1,000 bytes. Without the carried window a block would have to
  // store the piece again.
  for (size_t b = 1; b < 74; ++b) EXPECT_LT(c.folders[0].blocks[b].compressedSize, 1000) << b;
  expectFilesMatch({c}, {entry("rep.bin", repeated(pattern, 120))});
}

TEST(WriterSingleCabinet, HigherLevelsDoNotGrowTextAndStoredKeepsSize) {
  std::vector<CabEntry> entries = {entry("a.txt", text(200000, 5))};
  std::map<int, size_t> sizes;
  for (int level : {1, 6, 9}) {
    CabWriterOptions o;
    o.level = level;
    sizes[level] = writeCabinet(entries, o).size();
  }
  CabWriterOptions stored;
  stored.method = cabMethodStored;
  size_t storedSize = writeCabinet(entries, stored).size();
  EXPECT_LT(sizes[1], storedSize / 3);
  EXPECT_LE(sizes[9], sizes[1]);
  // Header, folder entry, file row, "a.txt" with its zero byte, 7 block headers of 8 bytes and the
  // bytes themselves. 200,000 bytes fill six blocks and part of a seventh.
  EXPECT_EQ(storedSize, 36u + 8 + 16 + 6 + 7 * 8 + 200000);
}

TEST(WriterFolders, BreaksStartFoldersWithTheirOwnWindow) {
  // The same bytes in every folder: a writer that carried its window across a folder break would
  // write back references that a fresh inflater cannot resolve.
  Bytes same = noise(5000, 9);
  std::vector<CabEntry> entries = {entry("a", same), entry("b", same), entry("c", same), entry("d", same),
                                   entry("e", {})};
  CabWriterOptions o;
  // Each number is the entry before which a folder starts. A break at 0 adds nothing, as the first
  // folder starts there anyway; the second 2 opens no empty folder, and 99 lies behind the last
  // entry and has no effect. That leaves breaks at 2 and 3, hence three folders.
  CabBytes bytes = writeCabinetSet(entries, {0, 2, 2, 3, 99}, o).cabinets.at(0);
  std::vector<cabtest::Cabinet> set = parseAll({bytes}, o);
  const cabtest::Cabinet& c = set[0];
  ASSERT_EQ(c.folderCount, 3);
  std::vector<uint16_t> folders, offsets;
  for (const cabtest::File& f : c.files) {
    folders.push_back(f.folder);
    offsets.push_back((uint16_t)f.offset);
  }
  EXPECT_EQ(folders, (std::vector<uint16_t>{0, 0, 1, 2, 2}));
  // Offsets start again at 0 in each folder. The empty last file sits at 5000, the end of the data
  // of the file before it.
  EXPECT_EQ(offsets, (std::vector<uint16_t>{0, 5000, 0, 0, 5000}));
  expectFilesMatch(set, entries);
}

TEST(WriterReserves, AreasFlagAndSizes) {
  struct Case {
    bool fields;
    uint16_t header;
    uint8_t folder, block;
  } cases[] = {{true, 0, 0, 0}, {false, 8, 2, 4}, {false, 0, 0, 3}, {false, 300, 0, 0}};
  // With the break before the second entry there are two folders, so the folder reserve has to be
  // repeated behind each folder entry and not written once.
  std::vector<CabEntry> entries = {entry("x.txt", text(50000, 3)), entry("y.bin", noise(100, 1))};
  for (const Case& rc : cases) {
    SCOPED_TRACE(std::to_string(rc.header) + "/" + std::to_string(rc.folder) + "/" + std::to_string(rc.block));
    CabWriterOptions o;
    o.reserveFields = rc.fields;
    o.headerReserve = rc.header;
    o.folderReserve = rc.folder;
    o.blockReserve = rc.block;
    o.reserveFill = 0xA5;
    CabBytes bytes = writeCabinetSet(entries, {1}, o).cabinets.at(0);
    std::vector<cabtest::Cabinet> set = parseAll({bytes}, o);
    const cabtest::Cabinet& c = set[0];
    // The flag is expected in the first row too, where all three sizes are 0: asking for the
    // fields is enough to have them written.
    EXPECT_EQ(c.flags, 4);
    EXPECT_EQ(c.headerReserveSize, rc.header);
    EXPECT_EQ(c.folderReserveSize, rc.folder);
    EXPECT_EQ(c.blockReserveSize, rc.block);
    EXPECT_EQ(c.headerReserve, Bytes(rc.header, 0xA5));
    // The three size fields add 4 bytes to the 36 of the header, and the header's reserve comes
    // after them: with 300 reserved bytes the folder table starts at 340. That row also needs a
    // size that does not fit into one byte.
    EXPECT_EQ(c.folderTableOffset, 40u + rc.header);
    ASSERT_EQ(c.folders.size(), 2u);
    for (const cabtest::Folder& f : c.folders) EXPECT_EQ(f.reserve, Bytes(rc.folder, 0xA5));
    expectFilesMatch(set, entries);
  }
}

TEST(WriterEntries, AttributesNamesAndChecksumSwitch) {
  std::vector<CabEntry> entries;
  // Single attribute bits, two mixtures and none at all, each in a file of its own. The parsed
  // value must equal the given one, so the writer may neither add a bit nor drop one.
  for (uint16_t attributes : {0x01, 0x02, 0x04, 0x20, 0x40, 0x61, 0x27, 0x00})
    entries.push_back(entry("dir\\sub\\f" + std::to_string(attributes), text(10, attributes), attributes));
  // 256 characters is the longest name accepted; the table of bad names below starts one above it.
  entries.push_back(entry(std::string(256, 'n'), {}));
  CabWriterOptions o;
  o.checksums = false;
  std::vector<cabtest::Cabinet> set = parseAll({writeCabinet(entries, o)}, o);
  expectFilesMatch(set, entries);

  struct Bad {
    std::string name;
  } bad[] = {{std::string(257, 'n')}, {""}, {std::string("a\0b", 3)}};
  // The name with a zero byte inside is built with its length, since the literal alone would end
  // at "a" and be a valid name. Written as it is, a reader would take the rest for the next row of
  // the table.
  for (const Bad& b : bad) EXPECT_THROW(writeCabinet({entry(b.name, {1, 2})}), CabWriterError);
  // Each element starts from the defaults and breaks one rule, so the exception can be put down to
  // that option. The block sizes are the values just outside the range of 1 to 32,768.
  CabWriterOptions badOptions[5];
  badOptions[0].blockSize = 0;
  badOptions[1].blockSize = 32769;
  badOptions[2].level = 10;
  badOptions[3].splitBlocks = true;  // without spanning
  badOptions[4].method = 3;          // LZX: not written
  for (const CabWriterOptions& bo : badOptions) EXPECT_THROW(writeCabinetSet({entry("a", {1})}, {}, bo), CabWriterError);
}

class LocalTimeUtc : public ::testing::Test {
 private:
  // As a member the zone is in place before the test body runs and goes away after it, so the
  // expected local times do not depend on the machine.
  ScopedTimeZone zone_{"UTC"};
};

TEST_F(LocalTimeUtc, DosDateAndTime) {
  struct Case {
    time_t when;
    uint16_t date, time;
  } cases[] = {
      {1709214358, 44 << 9 | 2 << 5 | 29, 13 << 11 | 45 << 5 | 29},  // 2024-02-29 13:45:58
      {1709214359, 44 << 9 | 2 << 5 | 29, 13 << 11 | 45 << 5 | 29},  // odd second rounds down
      {315532800, 0 << 9 | 1 << 5 | 1, 0},                           // 1980-01-01 00:00:00
      {315532799, 0 << 9 | 1 << 5 | 1, 0},                           // before 1980
      {4354819199, 127 << 9 | 12 << 5 | 31, 23 << 11 | 59 << 5 | 29},  // 2107-12-31 23:59:59
  };
  // The date packs the years since 1980 above 4 bits of month and 5 of day, the time packs hours,
  // minutes and half seconds. 2024 gives 44, and 58 seconds give 29, as do 59. The year has 7
  // bits, so 2107, or 127, is the last one; moments before 1980 become its first.
  for (const Case& c : cases) {
    uint16_t date = 0, time = 0;
    cabDosDateTime(c.when, &date, &time);
    EXPECT_EQ(date, c.date) << c.when;
    EXPECT_EQ(time, c.time) << c.when;
  }
}

TEST(StoredTimes, UtcAndClampAgainstLocalTime) {
  // The sign in this notation counts westward, so JST-9 lies nine hours ahead of UTC. A zone other
  // than UTC is needed here to tell the local rule from the other one.
  ScopedTimeZone zone("JST-9");
  const time_t when = 1709214358;  // 2024-02-29 13:45:58 UTC, 22:45:58 in Japan
  CabTimeRule local, utc;
  utc.utc = true;
  CabTimeRule clamped;
  clamped.clamped = true;
  // The bound is a moment, not a local time: it is applied first and the result is then converted,
  // so an hour earlier reads 21:45:58 in Japan.
  clamped.latest = when - 3600;
  CabTimeRule later = clamped;
  later.latest = when + 3600;
  struct Case {
    const char* what;
    const CabTimeRule& rule;
    uint16_t time;
  } cases[] = {
      {"local", local, 22 << 11 | 45 << 5 | 29},
      {"utc", utc, 13 << 11 | 45 << 5 | 29},
      {"clamped to an hour earlier", clamped, 21 << 11 | 45 << 5 | 29},
      {"a later bound keeps the time", later, 22 << 11 | 45 << 5 | 29},
  };
  for (const Case& c : cases) {
    uint16_t date = 0, time = 0;
    cabDosDateTime(when, &date, &time, c.rule);
    // The day is the 29th in either zone, so the same date is expected from every row and just the
    // hour tells them apart.
    EXPECT_EQ(date, 44 << 9 | 2 << 5 | 29) << c.what;
    EXPECT_EQ(time, c.time) << c.what;
  }
}

TEST_F(LocalTimeUtc, EntryForFileTakesTimeReadOnlyAndSizeFromTheFile) {
  // An array and not a pointer to a literal, because mkdtemp writes the folder's final name over
  // the six X.
  char dir[] = "/tmp/cabwriterXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string path = std::string(dir) + "/ro.txt";
  Bytes content = text(100000, 8);
  // The unnamed stream closes at the end of this statement. The time has to be set after that, as
  // a later flush would change it again, and the permission last, since a read-only file could not
  // be opened for writing.
  std::ofstream(path, std::ios::binary).write((const char*)content.data(), content.size());
  struct utimbuf times = {1709214358, 1709214358};
  ASSERT_EQ(utime(path.c_str(), &times), 0);
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);

  CabFileStamp stamp = cabFileStamp(path);
  EXPECT_EQ(stamp.date, 44 << 9 | 2 << 5 | 29);
  EXPECT_EQ(stamp.time, 13 << 11 | 45 << 5 | 29);
  // Read-only stands for the missing write permission, and after the chmod to 0644 further down
  // that bit alone must go. The archive bit is set in both states.
  EXPECT_EQ(stamp.attributes, cabAttributeReadOnly | cabAttributeArchive);
  EXPECT_EQ(stamp.size, content.size());
  // Read from its folder and name: once under a stored name that ends in the file's name, once
  // under another.
  CabEntryList files;
  // The folder is passed with its slash at the end and shared by both files, and sourcePath must
  // give the full path back even where the stored name has nothing in common with the file's.
  uint32_t folder = files.addSourceFolder(std::string(dir) + "/");
  files.addFile(folder, "ro.txt", "docs\\ro.txt", stamp.date, stamp.time, stamp.attributes);
  files.addFile(folder, "ro.txt", "copy", stamp.date, stamp.time, stamp.attributes);
  EXPECT_EQ(files[0].sourcePath(), path);
  EXPECT_EQ(files[1].sourcePath(), path);
  CabWriterOptions o;
  std::vector<cabtest::Cabinet> set = parseAll({writeCabinet(files, o)}, o);
  // The list names the source without its content, so the comparison needs entries that hold the
  // bytes themselves.
  CabEntry expected;
  expected.data = content;
  expected.date = stamp.date;
  expected.time = stamp.time;
  expected.attributes = stamp.attributes;
  expected.storedName = "docs\\ro.txt";
  CabEntry copy = expected;
  copy.storedName = "copy";
  expectFilesMatch(set, {expected, copy});

  chmod(path.c_str(), 0644);
  EXPECT_EQ(cabFileStamp(path).attributes, cabAttributeArchive);
  unlink(path.c_str());
  EXPECT_THROW(cabFileStamp(path), CabWriterError);
  EXPECT_THROW(cabFileStamp(dir), CabWriterError);
  // The list was filled while the file existed, and the writer had already read it once. That it
  // fails now shows that the file is opened anew at each write and not when it is added.
  EXPECT_THROW(writeCabinet(files), CabWriterError) << "the file vanished";
  rmdir(dir);
}

// ---- Sets ----

std::vector<CabEntry> numberedFiles(size_t count, size_t size) {
  std::vector<CabEntry> entries;
  for (size_t i = 0; i < count; ++i) {
    char name[24];
    // Two digits make every name three characters long, so a table row takes 16 + 3 + 1 = 20 bytes
    // for each of up to 100 files. The exact size bounds in the next test rest on this.
    snprintf(name, sizeof name, "f%02zu", i);
    entries.push_back(entry(name, noise(size, (uint32_t)i + 1)));
  }
  return entries;
}

TEST(WriterCompleteSet, PartsHoldWholeFilesAndFoldersWithinTheBound) {
  // Stored files of 1000 bytes named "fNN": a cabinet of n of them takes header, folder entry,
  // one block header and n entries of 20 bytes: 36 + 8 + 8 + n * (20 + 1000) bytes, so the bound
  // decides exactly how many go into each.
  const uint32_t three = 36 + 8 + 8 + 3 * (20 + 1000);
  struct Case {
    uint32_t limit;
    size_t files;
    std::vector<size_t> perCabinet;
  } cases[] = {
      {three, 7, {3, 3, 1}},
      {three - 1, 7, {2, 2, 2, 1}},
      {three + 1019, 7, {3, 3, 1}},
      {three + 1020, 7, {4, 3}},
      {0, 7, {7}},
      {100, 3, {1, 1, 1}},  // every file alone and too large
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    CabWriterOptions o;
    o.method = cabMethodStored;
    o.maxCabinetSize = c.limit;
    o.setId = 0x0BAD;
    o.firstIndex = 5;
    std::vector<CabEntry> entries = numberedFiles(c.files, 1000);
    CabinetSet result = writeCabinetSet(entries, {}, o);
    std::vector<cabtest::Cabinet> set = parseAll(result.cabinets, o);
    std::vector<size_t> counts;
    for (size_t k = 0; k < set.size(); ++k) {
      counts.push_back(set[k].fileCount);
      // The index counts on from the first one asked for, while k starts at 0.
      EXPECT_EQ(set[k].index, 5 + k);
      EXPECT_EQ(set[k].flags, 0) << "complete cabinets name no neighbours";
      EXPECT_EQ(set[k].folderCount, 1);
      for (const cabtest::File& f : set[k].files) EXPECT_LT(f.folder, set[k].folderCount);
      // A limit of 0 means no bound, so nothing can be over it. With 100 every cabinet is, as one
      // file alone needs 52 + 1,020 = 1,072 bytes.
      bool over = c.limit && result.cabinets[k].size() > c.limit;
      // The list of oversized cabinets must name those over the bound once and no others.
      EXPECT_EQ(over, std::count(result.oversized.begin(), result.oversized.end(), k) == 1);
      if (over) { EXPECT_EQ(set[k].fileCount, 1) << "only a single large file exceeds the bound"; }
      // Each part stands alone.
      std::vector<CabEntry> own;
      // Gathers the entries the writer says it put into this cabinet. Decoding the cabinet as a
      // set of one then proves that it needs no other.
      for (size_t i = 0; i < entries.size(); ++i)
        if (result.cabinetOfEntry[i] == k) own.push_back(entries[i]);
      expectFilesMatch({set[k]}, own);
    }
    EXPECT_EQ(counts, c.perCabinet);
  }
}

TEST(WriterCompleteSet, CompressedPartsStayWithinTheBoundAndKeepBreaks) {
  std::vector<CabEntry> entries;
  for (int i = 0; i < 40; ++i)
    entries.push_back(entry("dir\\t" + std::to_string(i), i % 3 ? text(7000 + 997 * i, i) : noise(3000 + 50 * i, i)));
  // Random bytes that cannot be brought below the 40,000 allowed, so this file has to stand alone
  // in the one oversized cabinet, and the small file after it must open another.
  entries.push_back(entry("big.bin", noise(90000, 77)));
  entries.push_back(entry("after.txt", text(100, 1)));
  for (int level : {1, 9}) {
    CabWriterOptions o;
    o.level = level;
    o.maxCabinetSize = 40000;
    o.headerReserve = 6;
    o.blockReserve = 2;
    CabinetSet result = writeCabinetSet(entries, {10, 11, 25}, o);
    std::vector<cabtest::Cabinet> set = parseAll(result.cabinets, o);
    ASSERT_GT(set.size(), 3u);
    ASSERT_EQ(result.oversized.size(), 1u);
    EXPECT_EQ(set[result.oversized[0]].fileCount, 1);
    EXPECT_EQ(set[result.oversized[0]].files[0].name, "big.bin");
    for (size_t k = 0; k < set.size(); ++k) {
      if (k != result.oversized[0]) { EXPECT_LE(result.cabinets[k].size(), 40000u); }
      // A cabinet closes only when the next file would not have fitted: with it, the part
      // written again would exceed the bound.
      if (k + 1 < set.size()) {
        std::vector<CabEntry> withNext;
        std::vector<size_t> breaks;
        for (size_t i = 0; i < entries.size(); ++i) {
          // Takes the entries of this cabinet and the first one of the next. Something must have
          // been collected before the entry to its left is looked at, which also keeps i - 1 from
          // going below 0.
          if (result.cabinetOfEntry[i] == k || (result.cabinetOfEntry[i] == k + 1 && withNext.size() &&
                                                 result.cabinetOfEntry[i - 1] == k)) {
            // Breaks count from the start of the list passed in, so a break at entry 10 turns into
            // the position that entry gets in this shorter list.
            if (i == 10 || i == 11 || i == 25) breaks.push_back(withNext.size());
            withNext.push_back(entries[i]);
          }
        }
        CabWriterOptions single = o;
        // Without the bound everything goes into one cabinet, whose size is what the writer would
        // have reached had it not closed the part.
        single.maxCabinetSize = 0;
        EXPECT_GT(writeCabinetSet(withNext, breaks, single).cabinets[0].size(), 40000u) << "part " << k;
      }
    }
    // Folder breaks survive inside parts: entries 10 and 11 each open a folder.
    size_t k10 = result.cabinetOfEntry[10];
    // When entry 9 is in the same cabinet, the break gives it a second folder at least. When entry
    // 10 opens the cabinet, its break falls together with the start and one folder may be all.
    EXPECT_GE(set[k10].folderCount, result.cabinetOfEntry[9] == k10 ? 2 : 1);
    expectFilesMatch(set, entries);
  }
}

// Blocks and folders compressed side by side must give the bytes one thread gives, also where a
// dictionary spans several small blocks, where a size bound makes the writer measure and roll
// back, where LZX folders (one stream each, some of many frames) are compressed on several
// threads at once, and for the methods that use one thread anyway.
TEST(WriterJobs, OutputIsTheSameForEveryThreadCount) {
  std::vector<CabEntry> entries;
  for (int i = 0; i < 30; ++i)
    entries.push_back(entry("t" + std::to_string(i), i % 4 ? text(5000 + 4999 * i, i) : noise(20000 + 300 * i, i)));
  entries.push_back(entry("empty", {}));
  // Calls to translate: an executable's start, then E8 bytes among text.
  Bytes calls = text(200000, 99);
  calls[0] = 'M', calls[1] = 'Z';
  // The step of 97 spreads the calls unevenly over the frames, and the bound leaves room for the
  // four operand bytes behind each E8.
  for (size_t at = 100; at + 5 < calls.size(); at += 97) calls[at] = 0xE8;
  entries.insert(entries.begin() + 5, entry("calls.exe", calls));
  // The cases refer to these lists instead of copying them, so they are declared here to outlive
  // the table. The positions count the executable that was just inserted at 5.
  const std::vector<size_t> atTwelve{12}, several{3, 6, 7, 12, 20, 26};
  struct Case {
    const char* what;
    uint16_t method;
    uint32_t blockSize, limit;
    bool spanning;
    const std::vector<size_t>& breaks;
    CallTranslation calls;
  } cases[] = {
      {"mszip", cabMethodMszip, 32768, 0, false, atTwelve, CallTranslation::automatic},
      {"mszip, small blocks", cabMethodMszip, 5000, 0, false, atTwelve, CallTranslation::automatic},
      {"mszip, parts", cabMethodMszip, 32768, 60000, false, atTwelve, CallTranslation::automatic},
      {"mszip, small blocks in parts", cabMethodMszip, 3000, 45000, false, atTwelve, CallTranslation::automatic},
      {"mszip, spanning", cabMethodMszip, 32768, 50000, true, atTwelve, CallTranslation::automatic},
      {"lzx", cabLzxType(17), 32768, 0, false, atTwelve, CallTranslation::automatic},
      {"lzx, several folders", cabLzxType(15), 32768, 0, false, several, CallTranslation::automatic},
      {"lzx, several folders, calls translated", cabLzxType(21), 32768, 0, false, several, CallTranslation::on},
      {"lzx, parts", cabLzxType(16), 32768, 150000, false, several, CallTranslation::automatic},
      {"lzx, spanning", cabLzxType(17), 32768, 120000, true, several, CallTranslation::automatic},
      {"stored, parts", cabMethodStored, 32768, 70000, false, atTwelve, CallTranslation::automatic},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CabWriterOptions o;
    o.method = c.method;
    o.level = 6;
    o.blockSize = c.blockSize;
    o.maxCabinetSize = c.limit;
    o.spanning = c.spanning;
    o.callTranslation = c.calls;
    CabinetSet one = writeCabinetSet(entries, c.breaks, o);
    // The content is decoded for MSZIP and stored data; LZX results are compared between thread
    // counts alone. The mask is needed because an LZX type also carries its window size.
    if ((c.method & cabMethodMask) != cabMethodLzx) expectFilesMatch(parseAll(one.cabinets, o), entries);
    // Two, three and eight threads divide the work differently, three without matching the powers
    // of two in the block sizes. Besides the bytes, the assignment of entries to cabinets must
    // agree.
    for (unsigned jobs : {2u, 3u, 8u}) {
      o.jobs = jobs;
      CabinetSet many = writeCabinetSet(entries, c.breaks, o);
      EXPECT_TRUE(many.cabinets == one.cabinets) << jobs << " threads";
      EXPECT_EQ(many.cabinetOfEntry, one.cabinetOfEntry) << jobs << " threads";
    }
  }
  // Of two unreadable files in different folders, the first is named, however many threads read.
  std::vector<CabEntry> unreadable = entries;
  // With the breaks given, entry 8 lies in the folder from 7 to 11 and entry 22 in the one from 20
  // to 25. Another thread may therefore hit the second file first, and its error has to wait for
  // that of the earlier folder.
  unreadable[8].sourcePath = "/nonexistent/first";
  unreadable[22].sourcePath = "/nonexistent/second";
  for (unsigned jobs : {1u, 8u}) {
    CabWriterOptions o;
    o.method = cabLzxType(15);
    o.jobs = jobs;
    try {
      writeCabinetSet(unreadable, several, o);
      // Reached when the call returns. This records a failure without throwing, so the handler
      // below does not take it for the expected error.
      ADD_FAILURE() << "no error with " << jobs << " threads";
    } catch (const CabWriterError& e) {
      EXPECT_STREQ(e.what(), "cannot open /nonexistent/first") << jobs << " threads";
    }
  }
  CabWriterOptions none;
  none.jobs = 0;
  EXPECT_THROW(writeCabinet(entries, none), CabWriterError);
}

// Source files whose sizes as looked up are not what is read put the folder's end elsewhere than
// the runs' cuts expect it: the output is still the same for every thread count, and every file
// comes back whole.
TEST(WriterJobs, SizesLookedUpThatDifferFromTheFilesKeepTheOutputTheSame) {
  char dir[] = "/tmp/cabwriterXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::vector<CabEntry> expected;
  CabEntryList files;
  uint32_t folder = files.addSourceFolder(std::string(dir) + "/");
  for (int i = 0; i < 12; ++i) {
    std::string name = "f" + std::to_string(i);
    expected.push_back(entry(name, i % 3 ? text(150000 + 20011 * i, i) : noise(90000, i)));
    std::ofstream(std::string(dir) + "/" + name, std::ios::binary)
        .write((const char*)expected.back().data.data(), expected.back().data.size());
    files.addFile(folder, name, name, expected.back().date, expected.back().time, expected.back().attributes);
  }
  std::vector<uint64_t> right, lastGrew;
  for (const CabEntry& e : expected) {
    right.push_back(e.data.size());
    // The last file is found by its address and given a tenth of its size, as if it had grown
    // since it was looked up.
    lastGrew.push_back(&e == &expected.back() ? e.data.size() / 10 : e.data.size());
  }
  auto changed = [&](uint64_t numerator, uint64_t denominator) {
    std::vector<uint64_t> sizes;
    // Multiplies before it divides, because a ratio of 1 / 2 worked out first would be 0 in whole
    // numbers. 0 / 1 makes every size 0.
    for (uint64_t size : right) sizes.push_back(size * numerator / denominator);
    return sizes;
  };
  struct Case {
    const char* what;
    std::vector<uint64_t> sizes;
  } cases[] = {
      {"as read", right},
      {"all looked up empty", changed(0, 1)},
      {"the folder passes its expected end", changed(1, 2)},
      {"the folder ends before it", changed(3, 1)},
      {"the last file grew", lastGrew},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CabWriterOptions o;
    o.level = 1;
    // The options keep a pointer to the case's sizes, so the table has to stay alive during the
    // writes. The sizes only guide how the work is divided; the length of each file comes from
    // what is read.
    o.sourceSizes = &c.sizes;
    CabBytes one = writeCabinet(files, o);
    expectFilesMatch(parseAll({one}, o), expected);
    for (unsigned jobs : {3u, 8u}) {
      o.jobs = jobs;
      EXPECT_TRUE(writeCabinet(files, o) == one) << jobs << " threads";
    }
  }
  // The stored names double as the names on disk. All the files must go first, since rmdir removes
  // only an empty folder.
  for (const CabEntry& e : expected) unlink((std::string(dir) + "/" + e.storedName).c_str());
  rmdir(dir);
}

// A folder's runs start with single blocks, so that every thread has one at once, grow to the full
// run and, when the folder ends where it was expected to, shrink to single blocks towards its end,
// so that the threads finish together; they cover the folder whatever was expected.
TEST(MszipRuns, CutsGrowFromTheStartAndShrinkTowardsTheExpectedEnd) {
  const uint64_t mib = 1 << 20;
  struct Case {
    const char* what;
    uint64_t folder, expected;
    size_t blockSize;
  } cases[] = {
      {"200 MiB as expected", 200 * mib, 200 * mib, 32768},
      {"small blocks", 40000000, 40000000, 5000},
      {"end not known", 200 * mib, 0, 32768},
      {"larger than expected", 200 * mib, 100 * mib, 32768},
      {"smaller than expected", 100 * mib, 200 * mib, 32768},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A full run covers one MiB: 32 blocks of 32,768 bytes, or 209 of 5,000.
    const size_t full = mib / c.blockSize;
    uint64_t blocks = (c.folder + c.blockSize - 1) / c.blockSize;
    std::vector<size_t> cuts;
    for (uint64_t start = 0; start < blocks;) {
      // The start goes in as bytes and the answer comes back in blocks. The function sees the
      // expected size and not the real one, which is how the two can differ.
      size_t n = cabwriter::mszipRunBlocks(start * c.blockSize, c.expected, c.blockSize, full);
      // This must stop the test, because a run of 0 blocks would leave start where it is and the
      // loop would never end.
      ASSERT_GE(n, 1u);
      ASSERT_LE(n, full);
      // The last run is cut to what the folder still has, as the function may offer more when the
      // folder ends before it was expected to.
      cuts.push_back((size_t)std::min<uint64_t>(n, blocks - start));
      start += cuts.back();
    }
    // The fourth run is still a single block, so at least that thread does not have to wait for a
    // long one at the start.
    EXPECT_EQ(cuts[3], 1u);
    EXPECT_EQ(*std::max_element(cuts.begin(), cuts.end()), full);
    // The short runs at either end add a hundred or so to the full runs, each primed with 32 KiB.
    EXPECT_LT(cuts.size(), blocks / full + 150);
    bool endsAsExpected = c.folder == c.expected;
    // Compares two truths: the last run is one block when the folder ends as expected, and longer
    // in the three other cases, where no shrinking towards the real end could be planned.
    EXPECT_EQ(cuts.back() == 1, endsAsExpected) << cuts.back();
    if (endsAsExpected) {
      // Finds the first of the full runs. From there to the end no run may be longer than the one
      // before it; equal neighbours are allowed.
      auto largest = std::max_element(cuts.begin(), cuts.end());
      EXPECT_TRUE(std::is_sorted(largest, cuts.end(), std::greater<size_t>())) << "the runs after the full ones shrink";
    }
  }
}

// ---- Spanning sets ----

struct SpanCase {
  const char* what;
  bool split;
  uint16_t method;
  uint32_t limit;
  std::vector<size_t> breaks;
  uint8_t blockReserve;
  uint32_t blockSize;
};

TEST(WriterSpanningSet, FoldersAndFilesRunOnWithContinuationMarks) {
  std::vector<CabEntry> entries;
  for (int i = 0; i < 12; ++i)
    entries.push_back(entry("s\\file" + std::to_string(i), i % 4 == 1 ? noise(25000 + 1000 * i, i) : text(9000 * i, i)));
  entries.push_back(entry("s\\zero", {}));
  // These 70,000 random bytes exceed the largest bound of 50,000, so in every row at least this
  // file has to cross from one cabinet into another.
  entries.push_back(entry("s\\last", noise(70000, 99)));
  SpanCase cases[] = {
      {"mszip, whole blocks", false, cabMethodMszip, 40000, {}, 0, 32768},
      {"mszip, split blocks", true, cabMethodMszip, 30000, {}, 0, 32768},
      {"stored, split blocks, folders", true, cabMethodStored, 50000, {3, 9}, 4, 32768},
      {"stored, whole blocks, folders", false, cabMethodStored, 45000, {5, 12}, 0, 32768},
      {"mszip, split, small parts", true, cabMethodMszip, 9000, {7}, 1, 4000},
      {"mszip, whole small blocks", false, cabMethodMszip, 9000, {2, 3}, 0, 4000},
  };
  for (const SpanCase& c : cases) {
    SCOPED_TRACE(c.what);
    CabWriterOptions o;
    o.method = c.method;
    o.spanning = true;
    o.splitBlocks = c.split;
    o.maxCabinetSize = c.limit;
    o.blockReserve = c.blockReserve;
    o.blockSize = c.blockSize;
    o.setId = 0x7777;
    // Both names are made from a cabinet's index, so a cabinet can name the neighbour that has not
    // been written yet.
    o.cabinetName = [](uint16_t i) { return "disk" + std::to_string(i) + ".cab"; };
    o.diskName = [](uint16_t i) { return "Disk " + std::to_string(i); };
    CabinetSet result = writeCabinetSet(entries, c.breaks, o);
    std::vector<cabtest::Cabinet> set = parseAll(result.cabinets, o);
    // At least three, so that one in the middle has a neighbour on either side.
    ASSERT_GT(set.size(), 2u);
    size_t splits = 0, continuedFiles = 0;
    for (size_t k = 0; k < set.size(); ++k) {
      const cabtest::Cabinet& cab = set[k];
      EXPECT_LE(result.cabinets[k].size(), c.limit);
      EXPECT_EQ(cab.index, k);
      // Bit 1 announces a previous cabinet, bit 2 a next one and bit 4 the reserved areas. A
      // middle cabinet with a block reserve thus has 7, and the first one without has 2.
      EXPECT_EQ(cab.flags, (k > 0 ? 1 : 0) | (k + 1 < set.size() ? 2 : 0) | (c.blockReserve ? 4 : 0));
      if (k > 0) {
        EXPECT_EQ(cab.prevCabinet, "disk" + std::to_string(k - 1) + ".cab");
        EXPECT_EQ(cab.prevDisk, "Disk " + std::to_string(k - 1));
      }
      if (k + 1 < set.size()) {
        EXPECT_EQ(cab.nextCabinet, "disk" + std::to_string(k + 1) + ".cab");
        EXPECT_EQ(cab.nextDisk, "Disk " + std::to_string(k + 1));
      }
      for (const cabtest::Folder& f : cab.folders)
        for (size_t b = 0; b < f.blocks.size(); ++b)
          if (f.blocks[b].uncompressedSize == 0) {
            ++splits;
            EXPECT_EQ(&f, &cab.folders.back()) << "only the last folder's last block may be split";
            EXPECT_EQ(b + 1, f.blocks.size());
          }
      // Entries that continue (0xFFFE, 0xFFFF) are repeated at the head of the next cabinet's
      // table, in the same order, as 0xFFFD or 0xFFFF.
      std::vector<const cabtest::File*> leaving;
      for (const cabtest::File& f : cab.files)
        if ((f.folder & 0xFFFE) == 0xFFFE) leaving.push_back(&f);
      bool sawOwn = false;
      for (const cabtest::File& f : cab.files) {
        bool carried = (f.folder & 0xFFFD) == 0xFFFD;
        if (carried) { EXPECT_FALSE(sawOwn) << "continued entries come first"; }
        // Stays true once a file that begins in this cabinet has been seen, so a continued row
        // after it fails the check above.
        sawOwn = sawOwn || !carried;
        if (f.folder < 0xFFFD) { EXPECT_LT(f.folder, cab.folderCount); }
      }
      if (k + 1 == set.size()) {
        // The last cabinet has nowhere to send a file, and leaving the round here keeps the
        // lookups of the next cabinet inside the set.
        EXPECT_TRUE(leaving.empty());
        continue;
      }
      continuedFiles += leaving.size();
      const cabtest::Cabinet& next = set[k + 1];
      // Must hold before the rows are compared by position, as the next table would otherwise be
      // read past its end.
      ASSERT_LE(leaving.size(), next.files.size());
      for (size_t i = 0; i < leaving.size(); ++i) {
        const cabtest::File& there = next.files[i];
        EXPECT_TRUE(there.folder == 0xFFFD || there.folder == 0xFFFF) << there.name;
        EXPECT_EQ(there.name, leaving[i]->name);
        EXPECT_EQ(there.size, leaving[i]->size);
        // The offset counts from the start of the whole folder, so it is repeated unchanged even
        // though the next cabinet holds only a later stretch of the data.
        EXPECT_EQ(there.offset, leaving[i]->offset);
      }
      if (leaving.size() < next.files.size()) {
        // With the comparison above this makes the counts equal: every file that leaves is carried
        // over, and the first row after those is not a continued one.
        EXPECT_NE(next.files[leaving.size()].folder & 0xFFFD, 0xFFFD) << "only continued files are carried";
      }
    }
    if (c.split) EXPECT_GT(splits, 0u);
    else EXPECT_EQ(splits, 0u);
    // Without this a set whose files all happened to end at cabinet limits would pass and leave
    // the marks untested.
    EXPECT_GT(continuedFiles, 0u);
    expectFilesMatch(set, entries);
  }
}

TEST(WriterSpanningSet, BoundTooSmallForABlockIsRefused) {
  CabWriterOptions o;
  o.spanning = true;
  o.method = cabMethodStored;
  o.maxCabinetSize = 2000;
  // The 10,000 bytes form one block under the default size, and a whole block cannot go into a
  // cabinet of 2,000 bytes.
  EXPECT_THROW(writeCabinetSet({entry("a", noise(10000, 1))}, {}, o), CabWriterError);
  o.splitBlocks = true;
  o.blockSize = 5000;
  // Even split in two, a block of 5,000 bytes leaves a piece of at least 2,500, which is still
  // over the bound.
  EXPECT_THROW(writeCabinetSet({entry("a", noise(10000, 1))}, {}, o), CabWriterError)
      << "a block can be cut only once";
  o.blockSize = 1500;
  CabinetSet fine = writeCabinetSet({entry("a", noise(10000, 1))}, {}, o);
  // The headers leave less than 2,000 bytes for data in each cabinet, so five cannot hold the
  // 10,000 bytes and at least a sixth is needed.
  EXPECT_GT(fine.cabinets.size(), 5u);
}

}  // namespace
