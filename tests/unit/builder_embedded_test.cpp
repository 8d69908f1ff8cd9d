// The builder's embedded files: the options and the records they make, the strings-file check,
// how payloads are stored, info's description and extract --embedded.
#include <gtest/gtest.h>

#include <sstream>

#include "builder/build_options.h"
#include "builder/commands.h"
#include "builder/extract_command.h"
#include "builder/embedded_files.h"
#include "builder/errors.h"
#include "builder/package_file.h"
#include "builder/strings_file.h"
#include "package/lz_format.h"
#include "package/settings_block.h"
#include "tests/unit/builder_test_support.h"

namespace {

using namespace buildertest;

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A file that starts like a 32-bit Windows library.
std::string fakeLibrary(size_t size) {
  // Noise fills the body, so a large fake library hardly compresses; BadOptions needs that for its
  // oversized file.
  std::string b = noiseText(size, 3);
  // Offset 60 of the DOS header holds the little-endian offset of the PE header: the bytes 80 00
  // 00 00 give 0x80.
  b[0] = 'M', b[1] = 'Z', b[60] = (char)0x80, b[61] = b[62] = b[63] = 0;
  // The explicit length 6 keeps the two zero bytes inside the literal. The last two bytes, 4C 01,
  // are the machine number 0x014C in little-endian order, which stands for 32-bit x86.
  b.replace(0x80, 6, std::string("PE\0\0\x4C\x01", 6));
  return b;
}

// The options are given out of order on purpose: the helper comes before the title and its entries
// before the strings file. The expected tags show that the order of the records does not follow
// the command line.
TEST(BuilderEmbedded, OptionsMakeRecordsWithTheEntriesAfterTheLibrary) {
  TempFolder t;
  writeFile(t / "german.ini", "[Messages]\r\n13=Kein Paket\r\n");
  writeFile(t / "info.txt", "Read me.");
  writeFile(t / "helper.dll", fakeLibrary(4000));
  // info.txt is named twice: first as the value of --info-text, then as the one input file to
  // pack.
  BuildOptions o = parseBuildOptions({"--helper", (t / "helper.dll").string(), "--title", "T", "-o", "x.exe",
                                      "--helper-entries", "finish,start", "--strings", (t / "german.ini").string(),
                                      "--info-text", (t / "info.txt").string(), (t / "info.txt").string()});
  std::vector<uint8_t> tags;
  for (const SettingsEntry& e : o.settings.entries) tags.push_back(e.tag);
  EXPECT_EQ(tags, (std::vector<uint8_t>{TagTitle, TagOptionFlags, TagStringsFile, TagInfoText, TagHelperLibrary,
                                         TagHelperEntries}));
  // The names were given as "finish,start"; they are combined as bits, so their order is lost.
  // back() is the entries record because the tag list above ends with it.
  EXPECT_EQ(o.settings.entries.back().value, helperEntryStart | helperEntryFinish);
  for (const SettingsEntry& e : o.settings.entries) {
    // Records that hold no file, such as the title and the flags, have no payload to expand.
    if (!isEmbeddedFileTag(e.tag)) continue;
    std::string name = e.tag == TagStringsFile ? "german.ini" : e.tag == TagInfoText ? "info.txt" : "helper.dll";
    // Comparing after expansion makes the check independent of whether the payload was stored
    // plain or compressed.
    EXPECT_EQ(expandPayload(e.data), bytesOf(readFile(t / name))) << name;
  }
}

TEST(BuilderEmbedded, BadOptions) {
  TempFolder t;
  writeFile(t / "helper.dll", fakeLibrary(1000));
  // These 19 bytes have the right first two letters but end before offset 60, where the PE
  // header's offset would be.
  writeFile(t / "not-a-library.dll", "MZ but nothing more");
  // The length 7 is needed: without it the string would end at its zero byte and the file would
  // hold just "cut".
  writeFile(t / "info.txt", std::string("cut\0off", 7));
  writeFile(t / "large.dll", fakeLibrary(200000));  // noise: it stays larger than a record
  writeFile(t / "packed.txt", "packed");
  std::string helper = (t / "helper.dll").string(), input = (t / "packed.txt").string();
  struct Case {
    std::vector<std::string> args;
    bool usage;            // a UsageError, else a CommandError
    const char* message;   // a part of its text
  } cases[] = {
      {{"--helper", helper}, true, "go together"},
      {{"--helper-entries", "start"}, true, "go together"},
      {{"--helper", helper, "--helper-entries", "start,begin"}, true, "--helper-entries takes"},
      {{"--helper", helper, "--helper-entries", ""}, true, "needs a value"},
      {{"--helper", helper, "--helper-entries", "start,"}, true, "--helper-entries takes"},
      {{"--strings", "a.ini", "--strings", "b.ini"}, true, "once"},
      {{"--helper", (t / "not-a-library.dll").string(), "--helper-entries", "none"}, false, "not a 32-bit Windows library"},
      {{"--info-text", (t / "info.txt").string()}, false, "zero byte"},
      {{"--strings", (t / "missing.ini").string()}, false, "missing.ini"},
      {{"--helper", (t / "large.dll").string(), "--helper-entries", "file"}, false,
       "large.dll does not fit a settings record"},
  };
  // Each case lists only the options at fault, at least two strings, because the trace below reads
  // args[0] and args[1].
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    // An output and an existing input complete the command line, so the error can come from
    // nothing but the case's own options.
    args.insert(args.end(), {"-o", "x.exe", input});
    SCOPED_TRACE(args[0] + " " + args[1]);
    try {
      parseBuildOptions(args);
      ADD_FAILURE() << "accepted";
    } catch (const UsageError& e) {
      // Which handler runs tells the kind of error: a wrong command line must arrive here, a file
      // that cannot be used in the handler below.
      EXPECT_TRUE(c.usage) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    } catch (const CommandError& e) {
      EXPECT_FALSE(c.usage) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      // A CommandError is expected to be a single line of text.
      EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos);
    }
  }
  // No package is written when a file does not fit.
  std::ostringstream out, warnings;
  std::string output = (t / "x.exe").string();
  // The same oversized library goes through the whole build here, to see that the failure comes
  // before the output file is created.
  EXPECT_THROW(runBuild({"-o", output, "--helper", (t / "large.dll").string(), "--helper-entries", "file", input}, fakeStub(),
                        out, warnings),
               CommandError);
  EXPECT_FALSE(fs::exists(output));

  EXPECT_EQ(parseHelperEntries("none"), 0);
  // A name given twice sets the same bit twice, so a duplicate is accepted and changes nothing.
  EXPECT_EQ(parseHelperEntries("file,file"), helperEntryFile);
  // 7 has the three lowest bits set, one for each entry; the text lists them in a fixed order.
  EXPECT_EQ(helperEntriesText(7), "start, file, finish");
  EXPECT_EQ(helperEntriesText(0), "none");
}

// The good texts cover comments, blank lines, spaces around a key, an empty value, bare line
// feeds, a section that comes back and an empty file. Among the bad ones are a key with a leading
// zero, a key of eight digits and a UTF-8 byte order mark, which leaves the first line
// unrecognised as a section.
TEST(BuilderEmbedded, StringsFileCheck) {
  struct Case {
    const char* text;
    const char* error;  // "" when the file is good
  } cases[] = {
      {"; comment\r\n\r\n[Messages]\r\n13=Kein Paket\r\n  14 = x\r\n12=\r\n[Dialog1002]\r\n0=Ziel\r\n", ""},
      {"[Messages]\n1=a\n[Captions]\n1=b\n[Messages]\n2=c", ""},
      {"", ""},
      {"[Messages]\r\n13 Kein Paket\r\n", "name.ini:2: neither a section"},
      {"[Messages]\r\nabc=x\r\n", "name.ini:2: the key abc is not a number"},
      {"[Messages]\r\n013=x\r\n", "name.ini:2: the key 013"},
      {"[Messages]\r\n12345678=x\r\n", "name.ini:2: the key 12345678"},
      {"[Messages]\r\n=x\r\n", "name.ini:2: a value without a key"},
      {"13=x\r\n[Messages]\r\n", "name.ini:1: the key 13 comes before the first section"},
      {"[Messages\r\n", "name.ini:1: a section needs a name"},
      {"[]\r\n", "name.ini:1: a section needs a name"},
      {"\xEF\xBB\xBF[Messages]\r\n", "name.ini:1: neither a section"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (!*c.error) {
      EXPECT_NO_THROW(checkStringsFile(bytesOf(c.text), "name.ini"));
      continue;
    }
    try {
      checkStringsFile(bytesOf(c.text), "name.ini");
      ADD_FAILURE() << "accepted";
    } catch (const CommandError& e) {
      // rfind from position 0 matches only at the start, so the table may give the beginning of a
      // message: the file name, the line counted from 1 and the first words.
      EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << e.what();
    }
  }
  // The result lists each section once, in the order of first appearance: the second [Messages]
  // adds nothing, and [Captions] counts though it is empty.
  EXPECT_EQ(checkStringsFile(bytesOf("[Messages]\n1=a\n[Captions]\n[Messages]\n"), "x"),
            (std::vector<std::string>{"Messages", "Captions"}));
  Bytes german = bytesOf(readFile(SFX_SOURCE_DIR "/examples/strings/german.ini"));
  EXPECT_EQ(checkStringsFile(german, "german.ini").size(), 16u);
}

// Compressed when that is smaller, else plain; a file that begins with the compressed format's
// signature is always compressed, or the platform would take it for a compressed file.
TEST(BuilderEmbedded, PayloadsAreStoredTheWayThePlatformExpandsThem) {
  // Nine bytes, the signature and one more, are too short to gain from compression, so this case
  // is compressed because of its beginning and not its size.
  Bytes signatureFirst(lzSignature, lzSignature + 8);
  signatureFirst.push_back('!');
  struct Case {
    const char* name;
    Bytes content;
    bool compressed;
  } cases[] = {
      {"empty", {}, false},
      {"short", bytesOf("ab"), false},
      {"noise", bytesOf(noiseText(5000, 9)), false},
      {"text", bytesOf(std::string(3000, 'x')), true},
      {"begins with the signature", signatureFirst, true},
      {"expands to a record's size", bytesOf(std::string(65535, ' ')), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes payload = packPayload(c.content, c.name);
    // The signature at the front is what tells a compressed payload from a plain one, so it must
    // be there exactly when the case expects compression.
    EXPECT_EQ(lzHasSignature(payload.data(), (uint32_t)payload.size()), c.compressed);
    if (!c.compressed) {
      EXPECT_EQ(payload, c.content);
    }
    EXPECT_EQ(expandPayload(payload), c.content);
  }
  // No record holds 600,000 bytes, however well they compress.
  EXPECT_THROW(packPayload(bytesOf(std::string(600000, ' ')), "big"), CommandError);
  // 3000 equal letters are stored compressed, so dropping the last byte cuts the compressed data;
  // expanding must then fail instead of returning a shorter file.
  Bytes damaged = packPayload(bytesOf(std::string(3000, 'x')), "x");
  damaged.pop_back();
  EXPECT_THROW(expandPayload(damaged), CommandError);
}

// Each call writes the same package.exe in the folder, so a second call replaces the package of
// the first. The package has settings but no parts.
std::string packageWith(const TempFolder& t, const std::vector<SettingsEntry>& entries) {
  SettingsDescription settings;
  settings.entries = entries;
  std::string path = (t / "package.exe").string();
  writeWholeFile(path, assemblePackage(fakeStub(), settings, {}));
  return path;
}

TEST(BuilderEmbedded, InfoDescribesAndExtractWritesWhatTheStubWouldLoad) {
  TempFolder t;
  // The 500 semicolons form a comment line that makes the text compress well, so this record is
  // stored compressed.
  Bytes strings = bytesOf("[Messages]\r\n13=Kein Paket\r\n[Captions]\r\n1=Fehler\r\n" + std::string(500, ';'));
  Bytes rtf = bytesOf("{\\rtf1 first}"), library = bytesOf(fakeLibrary(3000));
  // Two information texts are stored on purpose, to show which of them is extracted.
  std::string package = packageWith(
      t, {{TagInfoText, 0, packPayload(bytesOf("an earlier text"), "i")},
          {TagStringsFile, 0, packPayload(strings, "s")},
          {TagInfoText, 0, packPayload(rtf, "i")},
          {TagHelperLibrary, 0, packPayload(library, "h")}});

  SettingsEntry stringsRecord{TagStringsFile, 0, packPayload(strings, "s")};
  std::string described = describeEmbeddedFile(stringsRecord);
  EXPECT_EQ(described, std::to_string(stringsRecord.data.size()) +
                           " bytes stored compressed, expands to " + std::to_string(strings.size()) +
                           " bytes; sections: Messages, Captions");
  // The 13 bytes are too short to shrink and stay plain. The description adds "rich text" from the
  // content, which begins with {\rtf.
  EXPECT_EQ(describeEmbeddedFile({TagInfoText, 0, rtf}), "13 bytes stored plain, expands to 13 bytes, rich text");
  Bytes cut = stringsRecord.data;
  // A payload cut short is reported inside the description; describing it does not throw, so info
  // can still go on to the other records.
  cut.resize(cut.size() - 3);
  EXPECT_NE(describeEmbeddedFile({TagStringsFile, 0, cut}).find("damaged"), std::string::npos);

  std::ostringstream out;
  std::string folder = (t / "embedded").string();
  runExtract({"--embedded", folder, package}, out);
  EXPECT_EQ(readFile(t / "embedded/strings.ini"), std::string(strings.begin(), strings.end()));
  // The file's extension follows the content: rich text is written as .rtf, and the earlier plain
  // text leaves no .txt behind.
  EXPECT_EQ(readFile(t / "embedded/information.rtf"), "{\\rtf1 first}");  // the last record, as the stub
  EXPECT_FALSE(fs::exists(t / "embedded/information.txt"));
  EXPECT_EQ(readFile(t / "embedded/helper.dll"), std::string(library.begin(), library.end()));
  EXPECT_THROW(runExtract({"--embedded", folder, package}, out), CommandError);  // files exist
  // The options are accepted after the package's name too, and --overwrite lets the second
  // extraction replace the files of the first.
  runExtract({package, "--overwrite", "--embedded", folder}, out);
  // The folder is the value of --embedded, so this command line names no package.
  EXPECT_THROW(runExtract({"--embedded", folder}, out), UsageError);

  std::ostringstream none;
  // A package without embedded files is no error: the command succeeds and says so.
  runExtract({"--embedded", folder, packageWith(t, {})}, none);
  EXPECT_NE(none.str().find("carries no embedded files"), std::string::npos);
}

}  // namespace
