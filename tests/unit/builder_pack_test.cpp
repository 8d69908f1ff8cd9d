// sfxpack build with files and folders, and sfxpack list.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>

#include "builder/build_options.h"
#include "builder/cabinet_directory.h"
#include "builder/commands.h"
#include "builder/errors.h"
#include "builder/input_files.h"
#include "builder/name_rules.h"
#include "builder/package_file.h"
#include "builder/package_writer.h"
#include "package/part_cipher.h"
#include "tests/unit/builder_test_support.h"
#include "tests/unit/writer_parse.h"

namespace {

using namespace buildertest;

// Rows of arguments go through parseBuildOptions and the fields are compared with what the row
// says. The rows without --level, --part-size or --compress also fix the defaults: level 6, part
// size 0 and MSZIP. For LZX the method carries the window number in its high byte and 3 in its low
// byte, so lzx:15 is 0x0F03, lzx:20 is 0x1403, and plain lzx is 0x1503, a window of 21. An input
// may stand between options, as "a" does in the third row.
TEST(BuilderOptions, PackingOptions) {
  struct Case {
    std::vector<std::string> args;
    uint16_t method;
    int level;
    uint32_t partSize;
    std::vector<std::string> inputs, markRun;
  } cases[] = {
      {{"-o", "x.exe", "dir"}, cabMethodMszip, 6, 0, {"dir"}, {}},
      {{"-o", "x.exe", "--compress", "none", "a", "b"}, cabMethodStored, 6, 0, {"a", "b"}, {}},
      {{"--level", "1", "a", "-o", "x.exe", "--part-size", "64K"}, cabMethodMszip, 1, 65536, {"a"}, {}},
      {{"-o", "x.exe", "--part-size", "2m", "--mark-run", "bin\\go.exe", "d"}, cabMethodMszip, 6, 2 << 20, {"d"}, {"bin\\go.exe"}},
      {{"-o", "x.exe", "--part-size", "4095M", "d"}, cabMethodMszip, 6, 4095u << 20, {"d"}, {}},
      {{"-o", "x.exe", "--part-size", "1000", "--compress", "mszip", "d"}, cabMethodMszip, 6, 1000, {"d"}, {}},
      {{"-o", "x.exe", "--compress", "lzx", "d"}, 0x1503, 6, 0, {"d"}, {}},
      {{"-o", "x.exe", "--compress", "lzx:15", "--level", "3", "d"}, 0x0F03, 3, 0, {"d"}, {}},
      {{"-o", "x.exe", "--compress", "lzx:20", "d"}, 0x1403, 6, 0, {"d"}, {}},
  };
  // A part size without a suffix counts bytes, K multiplies by 1024 and M by 1024 * 1024, in
  // either case: 2m is 2,097,152. 4095M is 4,293,918,720 and still fits the 32-bit partSize.
  for (const Case& c : cases) {
    BuildOptions o = parseBuildOptions(c.args);
    EXPECT_EQ(o.method, c.method) << c.args[2];
    EXPECT_EQ(o.level, c.level);
    EXPECT_EQ(o.partSize, c.partSize);
    std::vector<std::string> inputs;
    for (const InputSource& input : o.inputs) inputs.push_back(input.path);
    EXPECT_EQ(inputs, c.inputs);
    EXPECT_EQ(o.markRun, c.markRun);
    EXPECT_EQ(o.outputPath, "x.exe");
  }
  // These rows stand just outside the accepted ranges or break the form: LZX windows 14 and 22
  // around 15 to 21, levels 0 and 10 around 1 to 9, and 4096M, which is 2^32 and one more than 32
  // bits hold. In the --mark-run row "a" is taken as the option's value, so no input is left,
  // which is an error just as in the "1M" row.
  std::vector<std::vector<std::string>> bad = {
      {"-o", "x.exe", "--compress", "lzx:14", "d"}, {"-o", "x.exe", "--compress", "lzx:22", "d"},
      {"-o", "x.exe", "--compress", "lzx:", "d"},   {"-o", "x.exe", "--compress", "lzx:1x", "d"},
      {"-o", "x.exe", "--compress", "quantum", "d"}, {"-o", "x.exe", "--level", "0", "d"},
      {"-o", "x.exe", "--level", "10", "d"},     {"-o", "x.exe", "--part-size", "0", "d"},
      {"-o", "x.exe", "--part-size", "12X", "d"}, {"-o", "x.exe", "--part-size", "4096M", "d"},
      {"-o", "x.exe", "--part-size", "1.5M", "d"}, {"-o", "x.exe", "--part-size", "K", "d"},
      {"-o", "x.exe", "--part-size", "99999999999", "d"}, {"-o", "x.exe", "--mark-run", "a"},
      {"-o", "x.exe", "--part-size", "1M"},     {"-o", "x.exe", "--level"},
      {"-o", "x.exe", "-x", "d"},
  };
  // The failure text reads args[2], so a new row needs at least three arguments, even one that
  // tests a missing value.
  for (const auto& args : bad) EXPECT_THROW(parseBuildOptions(args), UsageError) << args[2] << " " << args.back();
}

// The stored names a build of `inputs` gives (components joined by backslashes), sorted.
std::vector<std::string> foundNames(const TempFolder& t, const std::vector<InputSource>& inputs,
                                    const std::vector<std::string>& excludes) {
  BuildOptions options;
  options.inputs = inputs;
  options.excludes = excludes;
  options.outputPath = (t / "out.exe").string();
  return sortedStoredNames(options);
}

// A file found below a given folder is stored by its path relative to that folder, so tree/sub/z
// becomes sub\z, while a file given by itself keeps its last component, x.dat. An empty folder
// gives no name. The scan is called directly for its problems and warnings, and foundNames shows
// the names a build would store.
TEST(BuilderInputs, FilesBelowTheirFoldersLinksAndExclusions) {
  TempFolder t;
  writeFile(t / "tree/b.txt", "b");
  writeFile(t / "tree/A.txt", "a");
  writeFile(t / "tree/sub/deeper/c.bin", "c");
  writeFile(t / "tree/sub/z", "z");
  writeFile(t / "tree/sub/z.pyc", "compiled");
  writeFile(t / "tree/cache/x.pyc", "compiled");
  writeFile(t / "tree/cache/keep", "cached");
  writeFile(t / "single/x.dat", "x");
  writeFile(t / "single/y.pyc", "y");
  fs::create_directories(t / "tree/empty");
  fs::create_symlink("b.txt", t / "tree/link.txt");  // stored under its own name
  fs::create_directory_symlink("sub", t / "tree/linked");  // not followed
  std::ostringstream warnings;
  std::vector<InputSource> inputs = {(t / "tree").string(), (t / "single/x.dat").string(), (t / "single/y.pyc").string()};
  InputScan scan = collectInputFiles(inputs, {}, warnings);
  EXPECT_EQ(foundNames(t, inputs, {}), (std::vector<std::string>{"A.txt", "b.txt", "cache\\keep", "cache\\x.pyc",
                                                                  "link.txt", "sub\\deeper\\c.bin", "sub\\z", "sub\\z.pyc",
                                                                  "x.dat", "y.pyc"}));
  EXPECT_TRUE(scan.problems.empty());
  // storedName gives the last component, without the folder, so "c.bin" finds the file three
  // levels down. The check against end() has to be an ASSERT because the iterator is dereferenced
  // right after it.
  auto c = std::find_if(scan.files.begin(), scan.files.end(), [&](const InputFile& f) { return scan.storedName(f) == "c.bin"; });
  ASSERT_NE(c, scan.files.end());
  EXPECT_EQ(scan.sourcePath(*c), (t / "tree/sub/deeper/c.bin").string());
  EXPECT_NE(warnings.str().find("1 link(s) to folders not followed"), std::string::npos) << warnings.str();

  struct Case {
    std::vector<std::string> excludes;
    std::vector<std::string> found;
  } cases[] = {
      {{"*.pyc"}, {"A.txt", "b.txt", "cache\\keep", "link.txt", "sub\\deeper\\c.bin", "sub\\z", "x.dat"}},
      {{"cache", "sub"}, {"A.txt", "b.txt", "link.txt", "x.dat", "y.pyc"}},
      {{"sub/*"}, {"A.txt", "b.txt", "cache\\keep", "cache\\x.pyc", "link.txt", "x.dat", "y.pyc"}},
      {{"sub/deeper/*", "[ab].txt"},
       {"A.txt", "cache\\keep", "cache\\x.pyc", "link.txt", "sub\\z", "sub\\z.pyc", "x.dat", "y.pyc"}},
  };
  for (const Case& k : cases) EXPECT_EQ(foundNames(t, inputs, k.excludes), k.found) << k.excludes[0];

  // A missing input doesn't stop the scan by an exception. Each one adds a problem, in the order
  // given, so a user sees all of them at once.
  std::ostringstream ignored;
  InputScan missing = collectInputFiles({(t / "missing").string(), (t / "also-missing").string()}, {}, ignored);
  EXPECT_EQ(missing.problems, (std::vector<std::string>{"cannot find " + (t / "missing").string(),
                                                        "cannot find " + (t / "also-missing").string()}));
}

// Folders listed on several threads give the scan that one thread gives: the same files, folders,
// problems and warnings, in the same order.
TEST(BuilderInputs, TheScanIsTheSameOnEveryThreadCount) {
  // The tree has 36 folders with one f.txt each, and those with an odd b also hold a cache folder
  // that the exclusion removes. Link targets are relative to the folder of the link, so "../../a2"
  // from tree/a3/b3 leads to tree/a2.
  TempFolder t;
  for (int a = 0; a < 6; ++a)
    for (int b = 0; b < 6; ++b) {
      std::string folder = "tree/a" + std::to_string(a) + "/b" + std::to_string(b);
      writeFile(t / (folder + "/f.txt"), folder);
      if (b % 2) writeFile(t / (folder + "/cache/g.pyc"), folder);
    }
  fs::create_directory_symlink("../a1", t / "tree/a0/linked");
  fs::create_directory_symlink("../../a2", t / "tree/a3/b3/linked");
  fs::create_symlink("missing", t / "tree/a4/broken");
  ASSERT_EQ(mkfifo((t / "tree/a5/b1/fifo").c_str(), 0600), 0);
  // Flattens a scan into one list, problems first, then files with their folders, then the whole
  // warning text as the last element. Comparing two such lists therefore compares the order too,
  // and back() is the warning text.
  auto scanned = [&](unsigned threads) {
    std::ostringstream warnings;
    InputScan scan = collectInputFiles({(t / "tree").string(), (t / "missing").string()}, {"cache"}, warnings, threads);
    std::vector<std::string> seen = scan.problems;
    for (const InputFile& f : scan.files)
      seen.push_back(scan.sourcePath(f) + " below " + std::string(scan.folders[f.folder].stored));
    seen.push_back(warnings.str());
    return seen;
  };
  std::vector<std::string> one = scanned(1);
  // One problem for the missing input, 36 files and the warning text make 38. The broken link and
  // the fifo must add neither a file nor a problem, or the count would be off.
  EXPECT_EQ(one.size(), 1 + 36 + 1u);
  EXPECT_NE(one.back().find("2 link(s) to folders not followed"), std::string::npos) << one.back();
  for (unsigned threads : {2u, 4u, 8u}) EXPECT_EQ(scanned(threads), one) << threads << " threads";
}

TEST(BuilderInputs, GlobPatterns) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  } cases[] = {
      {"*.pyc", "a.pyc", true},          {"*.pyc", "a.pyc.txt", false},   {"*", "", true},
      {"*", "a/b", false},               {"*/b", "a/b", true},            {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},        {"?", "\xc3\xa9", true},           {"??", "\xc3\xa9", false},
      {"?", "/", false},                 {"[abc]x", "bx", true},          {"[abc]x", "dx", false},
      {"[a-c]", "b", true},              {"[!a-c]", "b", false},          {"[!a-c]", "z", true},
      {"[\xc3\xa9]", "\xc3\xa9", true},    {"[ab", "[ab", true},            {"README", "readme", false},
      {"__pycache__", "__pycache__", true},
  };
  for (const Case& c : cases) EXPECT_EQ(globMatches(c.pattern, c.text), c.matches) << c.pattern << " " << c.text;
}

// Builds a package from `args` (after -o OUT) with the fake stub.
std::string build(const TempFolder& t, std::vector<std::string> args, std::string* warnings = nullptr) {
  // Each build in the same temporary folder writes the same out.exe. A test that compares two
  // packages has to read the first into memory before it builds the second.
  std::string out = (t / "out.exe").string();
  args.insert(args.begin(), {"-o", out});
  std::ostringstream report, warned;
  runBuild(args, fakeStub(), report, warned);
  if (warnings) *warnings = warned.str();
  return out;
}

// Cuts the package into its parts by the offsets and sizes of the package view and parses each as
// a cabinet, checking that the size in the cabinet's own header is the size of the part. Bytes are
// appended to `raw` when it is given, so raw[k] belongs to the k-th result as long as the caller
// passes an empty vector.
std::vector<cabtest::Cabinet> partsOf(const std::string& package, std::vector<Bytes>* raw = nullptr) {
  Bytes file = readWholeFile(package);
  PackageView view = readPackageView(file);
  std::vector<cabtest::Cabinet> parts;
  for (const PackagePart& p : view.parts) {
    Bytes part(file.begin() + p.offset, file.begin() + p.offset + p.size);
    parts.push_back(cabtest::parse(part));
    EXPECT_EQ(parts.back().cabinetSize, p.size);
    if (raw) raw->push_back(part);
  }
  return parts;
}

// Thirty files of 3,000 to 5,900 bytes have to be spread over parts of 20K, and one of 50,000
// bytes goes beyond the limit by itself. Numbering from 100 gives the names equal length, so their
// sorted order is the order of their numbers, with "huge" after them.
TEST(BuilderParts, CompleteCabinetsWithinThePartSize) {
  TempFolder t;
  for (int i = 0; i < 30; ++i) writeFile(t / ("in/f" + std::to_string(100 + i)), noiseText(3000 + 100 * i, i));
  writeFile(t / "in/huge", noiseText(50000, 99));
  std::string warnings;
  std::string package = build(t, {"--part-size", "20K", (t / "in").string()}, &warnings);
  std::vector<Bytes> raw;
  std::vector<cabtest::Cabinet> parts = partsOf(package, &raw);
  ASSERT_GT(parts.size(), 4u);
  std::vector<std::string> names;
  size_t oversized = 0;
  for (size_t k = 0; k < parts.size(); ++k) {
    const cabtest::Cabinet& c = parts[k];
    EXPECT_EQ(c.index, k);
    EXPECT_EQ(c.setId, parts[0].setId);
    EXPECT_EQ(c.flags, 0) << "parts name no neighbours";
    for (const cabtest::File& f : c.files) {
      // In the cabinet format, the folder numbers that mark a file continued from or into a
      // neighbour lie above any real folder count, so this comparison rules them out.
      EXPECT_LT(f.folder, c.folderCount) << "no file runs into another part";
      names.push_back(f.name);
    }
    // A part may exceed the limit of 20,480 bytes when it holds a single file that doesn't fit. It
    // must then be named in the warnings, where parts are counted from 1 while k counts from 0.
    if (raw[k].size() > 20480) {
      ++oversized;
      ASSERT_EQ(c.fileCount, 1);
      EXPECT_EQ(c.files[0].name, "huge");
      EXPECT_NE(warnings.find("part " + std::to_string(k + 1) + " "), std::string::npos) << warnings;
    }
    // The part is decoded as a set of one, hence index 0 in folderOf, which shows that it needs no
    // neighbour. A file's offset counts within the uncompressed stream of its folder, and the
    // bound is asserted before the slice is taken from that stream.
    cabtest::SetStreams streams = cabtest::decodeSet({c});
    for (const cabtest::File& f : c.files) {
      std::ifstream in(t / ("in/" + f.name), std::ios::binary);
      std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const Bytes& stream = streams.folders.at(streams.folderOf[0].at(f.folder));
      ASSERT_LE(f.offset + f.size, stream.size());
      EXPECT_EQ(std::string(stream.begin() + f.offset, stream.begin() + f.offset + f.size), expected) << f.name;
    }
  }
  EXPECT_EQ(oversized, 1u);
  ASSERT_EQ(names.size(), 31u);
  // The names were gathered part after part, so this shows that stored order runs on across the
  // part borders, not just within each part.
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));

  // The same inputs give the same package.
  Bytes first = readWholeFile(package);
  build(t, {"--part-size", "20K", (t / "in").string()});
  EXPECT_TRUE(readWholeFile(package) == first);
}

// A package must stay below 2 GiB: stored files or added parts that make it larger are refused
// before anything is read or written (sparse files: nothing of their size is written here).
TEST(BuilderLimits, APackageOf2GiBIsRefusedBeforeAnythingIsWritten) {
  TempFolder t;
  // Makes a file of the given length by extending an empty one with truncate, which leaves a hole
  // that reads as zeros.
  auto sparse = [&](const std::string& name, off_t size) {
    std::string path = (t / name).string();
    writeFile(path, "");
    EXPECT_EQ(truncate(path.c_str(), size), 0);
    return path;
  };
  // The first file is exactly 2 GiB, which is already too much by itself. The other two are 1 GiB
  // and 1 GiB plus one byte: together they pass the limit, and the extra byte makes half.cab the
  // largest, so the name expected in the message is unambiguous.
  std::string huge = sparse("in/huge.iso", 0x80000000);
  std::string half = sparse("in/half.bin", 0x40000000);
  std::string halfPart = sparse("half.cab", 0x40000001);
  struct Case {
    std::vector<std::string> args;
    const char* largest;
  } cases[] = {
      {{"--compress", "none", (t / "in").string()}, "huge.iso"},
      {{"--compress", "none", half, "--part", halfPart}, "half.cab"},
      {{"--part", huge}, "huge.iso"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.largest);
    try {
      build(t, c.args);
      ADD_FAILURE() << "no error";
    } catch (const CommandError& e) {
      std::string message = e.what();
      EXPECT_NE(message.find("out.exe would be more than "), std::string::npos) << message;
      EXPECT_NE(message.find(std::string("the largest file is ") + (t / "").string()), std::string::npos) << message;
      EXPECT_NE(message.find(c.largest), std::string::npos) << message;
      EXPECT_NE(message.find("--compress mszip or lzx"), std::string::npos) << message;
    }
    EXPECT_FALSE(fs::exists(t / "out.exe"));
  }
}

// One cabinet holds at most 65,535 files: the error names the package and says to give a part
// size, and with one the same files build into two parts.
TEST(BuilderLimits, MoreFilesThanACabinetHoldsNeedAPartSize) {
  // Counting up to and including 0xFFFF makes 65,536 entries, one more than a cabinet holds. They
  // are built in memory and go straight to buildCabinetParts, so no such number of files is
  // created on disk. The folder in the arguments is there because parseBuildOptions refuses a
  // command line without inputs.
  TempFolder t;
  CabEntryList entries;
  for (int i = 0; i <= 0xFFFF; ++i) {
    CabEntry e;
    e.storedName = "f" + std::to_string(i);
    entries.add(e);
  }
  std::string out = (t / "many.exe").string();
  for (const char* partSize : {"", "64M"}) {
    std::vector<std::string> args = {"-o", out, "--compress", "none", t.path().string()};
    if (*partSize) args.insert(args.end(), {"--part-size", partSize});
    BuildOptions options = parseBuildOptions(args);
    PartsFile parts(out + ".parts");
    std::ostringstream warnings;
    std::string error = commandError([&] { buildCabinetParts(entries, {}, options, parts, warnings); });
    // The entries have no data, so the cabinet stays far below 64M, and the split into two parts
    // comes from the file count alone.
    if (*partSize) {
      EXPECT_EQ(error, "<no error>");
      EXPECT_EQ(parts.count(), 2u);
    } else {
      EXPECT_EQ(error, out + ": a cabinet would hold more than 65535 files; give --part-size to spread the files over "
                             "several parts");
    }
  }
}

// The package is made beside the output and renamed onto it: a link planted at the output path is
// replaced, not written through, and no temporary file stays behind, with or without a part size
// (where the parts move to make room for the head).
TEST(BuilderPackageFile, ReplacesTheOutputAndLeavesNoTemporaryFile) {
  TempFolder t;
  writeFile(t / "in/a.txt", noiseText(70000, 3));
  writeFile(t / "in/b.txt", noiseText(30000, 4));
  writeFile(t / "target", "not to be written");
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"--part-size", "20K"}}) {
    SCOPED_TRACE(args.size());
    // On the second round out.exe is the package of the first, and create_symlink fails on a path
    // that exists, so it has to go first.
    fs::remove(t / "out.exe");
    fs::create_symlink(t / "target", t / "out.exe");
    args.push_back((t / "in").string());
    std::string package = build(t, args);
    EXPECT_FALSE(fs::is_symlink(package));
    EXPECT_EQ(readFile(t / "target"), "not to be written");
    // The input folder has been added to args by now: the size is 1 without a part size and 3 with
    // one, so the right side is true just for the round with --part-size.
    EXPECT_EQ(partsOf(package).size() > 1, args.size() > 1) << "several parts under the part size";
    EXPECT_FALSE(fs::exists(package + ".parts"));
    EXPECT_FALSE(fs::exists(package + ".blocks"));
  }
}

// A protected package holds the parts of the same package without a password, each enciphered
// from its own start, and a checksum over them as stored. Both are made in pieces of 1 MiB:
// enciphered in place where the head's room was left, with a part size too (the writer tells the
// number of parts first), and an added part enciphered as it is appended.
TEST(BuilderPackageFile, AProtectedPackageHoldsThePlainPartsEnciphered) {
  // Both large contents are 1,100,000 bytes, more than one piece of 1,048,576. The key is as long
  // as the password, 7 bytes, and 1,048,576 leaves 4 when divided by 7, so the second piece begins
  // in the middle of the key's cycle and the position has to be carried over from piece to piece.
  TempFolder t;
  writeFile(t / "in/big.bin", noiseText(1100000, 5));
  writeFile(t / "in/small.txt", "small");
  CabEntry added;
  added.storedName = "added.bin";
  added.data.assign(1100000, 3);
  CabWriterOptions o;
  o.method = cabMethodStored;
  writeWholeFile((t / "added.cab").string(), writeCabinet({added}, o));
  const std::string password = "sesame!";
  Bytes key(password.size());
  deriveCipherKey(password.c_str(), (uint32_t)key.size(), key.data());
  // Without a part size the two files share one cabinet, and the added part makes 2. With 1M,
  // big.bin fills a part by itself, small.txt goes into the next, and the added part is the third.
  const struct {
    std::vector<std::string> options;
    size_t parts;
  } cases[] = {{{}, 2}, {{"--part-size", "1M"}, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parts);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--compress", "none", (t / "in").string(), "--part", (t / "added.cab").string()});
    Bytes plain = readWholeFile(build(t, args));
    args.insert(args.end(), {"--password", password});
    Bytes enciphered = readWholeFile(build(t, args));
    PackageView plainView = readPackageView(plain), view = readPackageView(enciphered);  // checks the checksum
    ASSERT_EQ(view.parts.size(), plainView.parts.size());
    ASSERT_EQ(view.parts.size(), c.parts);
    // If the first part's size were a multiple of 7, a cipher that ran on from part to part would
    // give the same bytes as one that starts afresh, and the comparison below couldn't tell them
    // apart.
    ASSERT_NE(view.parts[0].size % key.size(), 0u) << "the second part starts off the key's cycle";
    for (size_t k = 0; k < view.parts.size(); ++k) {
      ASSERT_EQ(view.parts[k].size, plainView.parts[k].size);
      uint8_t* part = &enciphered[view.parts[k].offset];
      // Deciphers in place from position 0 of the part. This changes `enciphered`, so the view
      // with its checksum test has to be read before the loop.
      cipherBytes(part, view.parts[k].size, 0, key.data(), (uint32_t)key.size(), cipherDecode);
      EXPECT_TRUE(memcmp(part, &plain[plainView.parts[k].offset], view.parts[k].size) == 0) << "part " << k + 1;
    }
  }
}

// Sets the time zone before each test of this fixture, so that the dates and times expected in
// listings don't depend on the machine's own zone.
class BuilderListUtc : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

TEST_F(BuilderListUtc, ListShowsEveryFileOfEveryPart) {
  TempFolder t;
  writeFile(t / "app/setup.exe", noiseText(40000, 1));
  writeFile(t / "app/docs/read me.txt", std::string(5000, 'r'));
  writeFile(t / "app/docs/empty", "");
  writeFile(t / "extra.dat", "12345");
  // Cabinets store times in steps of two seconds, so an even second such as 58 comes back
  // unchanged, where an odd one would not.
  struct utimbuf times = {1709214358, 1709214358};  // 2024-02-29 13:45:58
  for (const char* f : {"app/setup.exe", "app/docs/read me.txt", "app/docs/empty", "extra.dat"})
    ASSERT_EQ(utime((t / f).c_str(), &times), 0);
  chmod((t / "app/docs/read me.txt").c_str(), 0444);
  std::string package = build(t, {"--compress", "mszip", "--level", "6", "--part-size", "30000", "--mark-run",
                                  "setup.exe", (t / "app").string(), (t / "extra.dat").string()});
  // These 32 bytes are added behind the two cabinets. The listing must give them a line of their
  // own and count them among the parts, but not among the files or the total of 0 + 5,000 + 5 +
  // 40,000 bytes.
  std::string raw = "not a cabinet at all, just bytes";
  appendRawPart(package, Bytes(raw.begin(), raw.end()));
  std::ostringstream out;
  runList({package}, out);
  EXPECT_EQ(out.str(),
            "      size  date       time      attrs  part  folder  method  name\n"
            "         0  2024-02-29 13:45:58  ---A-     1       0  mszip   docs\\empty\n"
            "      5000  2024-02-29 13:45:58  R--A-     1       0  mszip   docs\\read me.txt\n"
            "         5  2024-02-29 13:45:58  ---A-     1       0  mszip   extra.dat\n"
            "     40000  2024-02-29 13:45:58  ---AX     2       0  mszip   setup.exe\n"
            "part 3: not a cabinet, 32 bytes\n"
            "4 files, 45005 bytes, 3 parts\n");

  std::ostringstream stored;
  runList({build(t, {"--compress", "none", (t / "extra.dat").string()})}, stored);
  EXPECT_NE(stored.str().find("     1       0  none    extra.dat\n"), std::string::npos) << stored.str();
  std::ostringstream lzx;
  runList({build(t, {"--compress", "lzx:17", (t / "extra.dat").string()})}, lzx);
  EXPECT_NE(lzx.str().find("     1       0  lzx:17  extra.dat\n"), std::string::npos) << lzx.str();

  // No package at all is a mistake in the command line, while a file that isn't a package fails as
  // a command error.
  EXPECT_THROW(runList({}, out), UsageError);
  writeFile(t / "raw.bin", raw);
  EXPECT_THROW(runList({(t / "raw.bin").string()}, out), CommandError);
}

// The times and read-only marks are looked up on several threads, a share of the files each:
// every file keeps its own, however many files there are.
TEST_F(BuilderListUtc, EveryFileOfATreeKeepsItsOwnTimeAndReadOnlyMark) {
  TempFolder t;
  const int files = 1000;  // several shares
  std::string expected;
  for (int i = 0; i < files; ++i) {
    char name[16], line[96];
    snprintf(name, sizeof name, "f%04d", i);
    writeFile(t / "tree" / name, "");
    // Gives each file a different time: the day repeats after 400 files, but the two seconds per
    // file keep them apart, so file 400 has the date of file 0 at 13:59:18 instead of 13:45:58.
    // The steps are even because of the two-second resolution.
    time_t when = 1709214358 + 86400 * (i % 400) + 2 * i;
    struct utimbuf times = {when, when};
    ASSERT_EQ(utime((t / "tree" / name).c_str(), &times), 0);
    if (i % 7 == 3) chmod((t / "tree" / name).c_str(), 0444);
    struct tm u;
    gmtime_r(&when, &u);
    snprintf(line, sizeof line, "%04d-%02d-%02d %02d:%02d:%02d  %s", u.tm_year + 1900, u.tm_mon + 1, u.tm_mday,
             u.tm_hour, u.tm_min, u.tm_sec, i % 7 == 3 ? "R--A-" : "---A-");
    expected += std::string(line) + " " + name + "\n";
  }
  std::ostringstream out;
  runList({build(t, {"--jobs", "4", (t / "tree").string()})}, out);
  std::istringstream listing(out.str());
  std::string shown, row;
  std::getline(listing, row);  // the heading
  // The size column and its gap take 12 characters, and date, time and attributes the next 26. The
  // name is what follows the last space, which works because these names have none. A listing with
  // too few rows ends the loop early and fails the comparison.
  for (int i = 0; i < files && std::getline(listing, row); ++i)
    shown += row.substr(12, 26) + " " + row.substr(row.rfind(' ') + 1) + "\n";
  EXPECT_EQ(shown, expected);
}

// list reads a part's tables in pieces as it goes, without the data: a file table of 20,000
// entries of varied lengths spans many pieces, with fields cut by the ends of some, and every
// entry comes out whole and in order.
TEST(BuilderList, AFileTableOfManyPiecesComesOutWhole) {
  // Name endings of 0 to 12 characters make the entries differ in length. Date and time are just
  // 16-bit patterns that wrap, as 10,000 * 7 becomes 4,464, and needn't be real dates, since they
  // are compared as numbers.
  CabEntryList entries;
  std::vector<std::tuple<std::string, uint32_t, uint16_t, uint16_t>> expected, read;
  for (int i = 0; i < 20000; ++i) {
    CabEntry e;
    e.storedName = "f" + std::to_string(i) + std::string(i % 13, '+');
    e.data.assign(i % 7, 'x');
    e.date = (uint16_t)(i * 7);
    e.time = (uint16_t)(i * 3);
    entries.add(e);
    expected.emplace_back(e.storedName, i % 7, e.date, e.time);
  }
  CabWriterOptions o;
  o.method = cabMethodStored;
  Bytes cabinet = writeCabinet(entries, o);
  std::optional<CabinetDirectory> dir = readCabinetDirectory(PartBytes{cabinet.data(), (uint32_t)cabinet.size()});
  ASSERT_TRUE(dir);
  for (const CabinetDirectory::File& f : dir->files) read.emplace_back(f.name, f.size, f.date, f.time);
  // Comparing inside EXPECT_TRUE keeps a failure from printing the tuples of both lists, as
  // EXPECT_EQ would.
  EXPECT_TRUE(read == expected);
  EXPECT_EQ(read.size(), expected.size());
}

// Reproducible builds: file times later than SOURCE_DATE_EPOCH are clamped to it, so touching
// the inputs changes nothing; the set identifier follows the content.
TEST_F(BuilderListUtc, SourceDateEpochClampsTimesAndTheSetIdFollowsTheContent) {
  TempFolder t;
  writeFile(t / "in/new.txt", "written after the release");
  writeFile(t / "in/old.txt", "written long before");
  auto stamp = [&](const char* file, time_t when) {
    struct utimbuf times = {when, when};
    ASSERT_EQ(utime((t / file).c_str(), &times), 0);
  };
  stamp("in/old.txt", 1262304000);  // 2010-01-01 00:00:00
  // Both times given to new.txt lie after the epoch set below, so both are clamped to the same
  // value and the packages must be equal. old.txt lies before it and must keep its 2010 time.
  stamp("in/new.txt", 1900000000);
  setenv("SOURCE_DATE_EPOCH", "1709214358", 1);  // 2024-02-29 13:45:58
  std::string package = build(t, {(t / "in").string()});
  Bytes first = readWholeFile(package);
  stamp("in/new.txt", 1950000000);
  EXPECT_TRUE(readWholeFile(build(t, {(t / "in").string()})) == first);
  std::ostringstream out;
  runList({package}, out);
  EXPECT_NE(out.str().find("2024-02-29 13:45:58  ---A-     1       0  mszip   new.txt"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("2010-01-01 00:00:00  ---A-     1       0  mszip   old.txt"), std::string::npos) << out.str();

  setenv("SOURCE_DATE_EPOCH", "yesterday", 1);
  EXPECT_THROW(build(t, {(t / "in").string()}), UsageError);
  // The variable has to go before the next build, which would otherwise be refused for its value.
  unsetenv("SOURCE_DATE_EPOCH");

  uint16_t firstId = partsOf(package)[0].setId;
  writeFile(t / "in/old.txt", "written long before!");
  // Writing old.txt gave it a new time, so its old one is put back, and new.txt gets the very time
  // it was clamped to before. The added "!" is then the one difference between the inputs, and the
  // change of identifier must come from the content.
  stamp("in/old.txt", 1262304000);
  stamp("in/new.txt", 1709214358);
  EXPECT_NE(partsOf(build(t, {(t / "in").string()}))[0].setId, firstId);
}

TEST(BuilderList, ContinuationMarksAndDamagedParts) {
  TempFolder t;
  // A spanning set as parts, as the writer makes it for tests: the marks show in the folder column.
  std::vector<std::string> args = spanningSetPartArguments(t);
  // The arguments come in pairs of an option and a path, so six of them mean three parts or more.
  // With fewer there would be no middle part to show "both".
  ASSERT_GE(args.size(), 6u);
  std::ostringstream out;
  runList({handMadePackage(t, "spanning.exe", partsNamedIn(args))}, out);
  std::string listing = out.str();
  size_t parts = args.size() / 2;
  for (size_t k = 0; k < parts; ++k) {
    const char* mark = k == 0 ? "next" : k + 1 == parts ? "prev" : "both";
    std::string column = "     " + std::to_string(k + 1) + "    " + mark + "  none    long.bin\n";
    EXPECT_NE(listing.find(column), std::string::npos) << column << listing;
  }

  // args[1] is the path of the first part. Its start is still that of a cabinet, so the listing
  // must fail, unlike the part of plain bytes above that is merely reported as not a cabinet.
  Bytes first = readWholeFile(args[1]);
  Bytes cut(first.begin(), first.begin() + 50);  // the file table is cut off
  std::string package = handMadePackage(t, "cut.exe", {cut});
  EXPECT_THROW(runList({package}, out), CommandError);
}

}  // namespace
