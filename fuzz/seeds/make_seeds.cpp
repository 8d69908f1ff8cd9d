// Writes the seed corpora of the fuzz targets that the project's own writers make: cabinets of the
// cabinet writer, LZ files of lzCompress, settings blocks and packages of the builder's encoders.
// Run from the source folder: make_fuzz_seeds fuzz/corpus (the corpora of cab_copy and lzx, made
// earlier, are kept in the repository as they are).
#include <stdio.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <vector>

#include "builder/file_io.h"
#include "builder/package_file.h"
#include "builder/settings_codec.h"
#include "cabinet/cab_format.h"
#include "cabinet/writer/cab_writer.h"
#include "package/lz_compress.h"
#include "package/part_cipher.h"
#include "package/settings_block.h"
#include "platform/byte_order.h"

namespace fs = std::filesystem;

namespace {

// The folder the corpora go in. main sets it before the first seed is made, since save builds
// every path from it.
fs::path corpora;

// Creates the corpus folder on first use; a folder that already exists is no error, so later seeds
// can share it.
void save(const std::string& corpus, const std::string& name, const Bytes& bytes) {
  fs::create_directories(corpora / corpus);
  writeWholeFile((corpora / corpus / name).string(), bytes);
}

Bytes textBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Steps 7 characters at a time through the 45 of the sentence, plus one more after every 13 bytes,
// so the text looks mixed but repeats after 585 bytes (585 * 7 + 45 = 4140 = 92 * 45). Longer
// samples thus give a compressor matches to find.
Bytes sampleText(size_t n) {
  static const char words[] = "the quick brown fox jumps over the lazy dog; ";
  Bytes b;
  for (size_t i = 0; i < n; ++i) b.push_back((uint8_t)words[(i * 7 + i / 13) % (sizeof words - 1)]);
  return b;
}

// The smallest bare PE image findImageEnd reads: one section of 128 bytes ending the file.
Bytes tinyStub() {
  Bytes b(0x100);
  b[0] = 'M';
  b[1] = 'Z';
  // Offset of the PE signature, which the next line puts there.
  b[60] = 0x40;
  memcpy(&b[0x40], "PE\0\0", 4);
  b[0x40 + 6] = 1;  // one section, no optional header
  // The section header starts at 0x58: 0x40, plus 4 bytes of signature and 20 of file header, as
  // the optional header size stays zero. Pointer 0x80 plus size 0x80 gives 0x100, the size of the
  // image, so whatever is appended starts right at the image end.
  putLittle32(&b[0x58 + 16], 0x80);  // raw size
  putLittle32(&b[0x58 + 20], 0x80);  // raw pointer
  return b;
}

SettingsEntry text(uint8_t tag, const std::string& s) { return {tag, 0, textBytes(s)}; }
SettingsEntry value(uint8_t tag, uint8_t v) { return {tag, v, {}}; }

// The buffer is first made as large as the bound allows, then cut to the size lzCompress returns.
Bytes lzFile(const Bytes& content) {
  Bytes out(lzCompressedBound((uint32_t)content.size()));
  out.resize(lzCompress(content.data(), (uint32_t)content.size(), out.data()));
  return out;
}

// The doubled backslash leaves a backslash and an n in the text, the pair expandLineBreaks looks
// for; the real line ends are CR LF.
const char stringsFile[] =
    "; texts of the package\r\n[Messages]\r\n1=Extract now?\\nThe files go to the folder.\r\n"
    "2=Done\r\n\r\n[Dialog1002]\r\n0=Caption\r\n1001=Next\r\n";

std::vector<CabEntry> sampleFiles(bool withFolders) {
  std::vector<CabEntry> files;
  CabEntry a;
  a.storedName = withFolders ? "docs\\readme.txt" : "readme.txt";
  a.data = sampleText(3000);
  files.push_back(a);
  CabEntry b;
  b.storedName = withFolders ? "bin\\setup.exe" : "setup.exe";
  b.data = textBytes("MZ small program");
  files.push_back(b);
  // No data is set, so the cabinet also holds a file of size zero.
  CabEntry empty;
  empty.storedName = "empty.txt";
  files.push_back(empty);
  return files;
}

// MSZIP blocks of a writer-made cabinet as the inflate target takes them: the parameter byte,
// then each block's data after its "CK" with a 16-bit length before it.
Bytes inflateFrames(uint8_t parameters, const CabBytes& cab) {
  Bytes frames = {parameters};
  // Takes the folder record to follow the fixed header directly, and reads the blocks of that
  // first folder only.
  uint32_t at = getLittle32(&cab[cabHeaderSize + cabFolderFirstBlockAt]);
  uint16_t blocks = getLittle16(&cab[cabHeaderSize + cabFolderBlockCountAt]);
  for (uint16_t i = 0; i < blocks; ++i) {
    // The size at offset 4 of the 8-byte block header counts the "CK" too. With 300 stored, the
    // frame states 298 (bytes 2A 01), its data runs from at + 10 to at + 308, and the next block
    // starts at at + 308.
    uint16_t stored = getLittle16(&cab[at + 4]);
    frames.push_back((uint8_t)(stored - 2));
    frames.push_back((uint8_t)((stored - 2) >> 8));
    frames.insert(frames.end(), cab.begin() + at + 10, cab.begin() + at + 8 + stored);
    at += 8 + stored;
  }
  return frames;
}

void inflateSeeds() {
  Bytes data = sampleText(36000);
  // Overwrites bytes 20000 to 24999 with bits 24 to 31 of a product (0x9E for i = 1, 0x3C for i =
  // 2), a stretch with little to match amid the repeating text.
  for (size_t i = 0; i < 5000; ++i) data[20000 + i] = (uint8_t)(i * 2654435761u >> 24);
  CabEntry e;
  e.storedName = "a";
  e.data = data;
  // The parameter byte is the one the inflate target reads: 8 << 1 leaves bit 0 clear and caps
  // each block at 8 * 512 = 4096 bytes, so a block that expands further has to be refused.
  struct Seed {
    const char* name;
    int level;
    uint8_t parameters;
  } seeds[] = {{"stored-blocks", 0, 0}, {"fast-blocks", 1, 0}, {"best-blocks", 9, 0}, {"best-blocks-cap-4k", 9, 8 << 1}};
  for (const Seed& s : seeds) {
    CabWriterOptions o;
    o.level = s.level;
    save("inflate", s.name, inflateFrames(s.parameters, writeCabinet({e}, o)));
  }
  // Parameter 1 clears the history before each block, so a block with a match into an earlier one
  // must be refused.
  CabWriterOptions small;
  small.blockSize = 700;
  save("inflate", "small-blocks-reset", inflateFrames(1, writeCabinet({e}, small)));
}

void lzSeeds() {
  save("lz_expand", "text", lzFile(sampleText(5000)));
  save("lz_expand", "empty", lzFile({}));
  save("lz_expand", "runs", lzFile(Bytes(3000, 'x')));
}

// The strings may be plain text or an LZ file: they are copied by their range, so zero bytes
// inside them survive.
SettingsDescription sampleSettings(const Bytes& strings) {
  SettingsDescription s;
  s.entries = {text(TagTitle, "Sample package"), text(TagStartQuestion, "Extract the sample?"),
               text(TagRunFile, "setup.exe"), text(TagRunParameters, "/quiet"),
               text(TagDefaultFolder, "#1\\sample"), text(TagCheckValue, "1A2B3C4D"),
               text(TagStringsFile, std::string(strings.begin(), strings.end())),
               value(TagShowMode, showModeNormal), value(TagOptionFlags, optionKeepFolders),
               value(TagVersion, 12), value(TagHelperEntries, helperEntryStart | helperEntryFinish)};
  return s;
}

// The settings target takes a package file with its block descrambled.
Bytes descrambledBlock(Bytes package) {
  // The block's 4-byte length stands at the image end and the block right after it. The package is
  // a copy, so descrambling in place leaves the caller's bytes alone.
  uint32_t imageEnd = imageEndOf(package);
  uint32_t length = getLittle32(&package[imageEnd]);
  descrambleSettings(&package[imageEnd + 4], length);
  return package;
}

void settingsSeeds() {
  SettingsDescription plain = sampleSettings(textBytes(stringsFile));
  // Two parts of size zero give the part table entries without any part bytes having to follow.
  plain.partSizes = {0, 0};
  Bytes block = encodeSettings(plain);
  Bytes package = tinyStub();
  package.resize(package.size() + 4);
  // Puts the block together by hand, without assemblePackage: the length fills the 4 bytes just
  // added at 0x100, and the block starts at 0x104.
  putLittle32(&package[package.size() - 4], (uint32_t)block.size());
  package.insert(package.end(), block.begin(), block.end());
  save("settings", "records-without-integrity", descrambledBlock(package));
  save("settings", "sealed-lz-strings",
       descrambledBlock(assemblePackage(tinyStub(), sampleSettings(lzFile(textBytes(stringsFile))), {})));
  // The parts are plain filler, not cabinets: the settings target compares the sizes in the table
  // and decodes no part.
  save("settings", "sealed-two-parts",
       descrambledBlock(assemblePackage(tinyStub(), sampleSettings({}), {Bytes(5, 1), Bytes(9, 2)})));
}

void packageSeeds() {
  CabWriterOptions mszip, stored, lzx;
  stored.method = cabMethodStored;
  // 15 is the window size in bits, 32768 bytes, the smallest the LZX target tries.
  lzx.method = cabLzxType(15);
  SettingsDescription flat;
  flat.entries = {text(TagTitle, "flat"), text(TagCodePage, "1252")};
  save("package_reader", "mszip-flat", assemblePackage(tinyStub(), flat, {writeCabinet(sampleFiles(false), mszip)}));
  SettingsDescription folders;
  folders.entries = {text(TagKeepFolders, "1"), value(TagOptionFlags, optionKeepFolders), text(TagCodePage, "932")};
  // The two parts differ in method and in whether their names hold folders, so one package takes
  // the reader through both.
  save("package_reader", "two-parts-with-folders",
       assemblePackage(tinyStub(), folders,
                       {writeCabinet(sampleFiles(true), stored), writeCabinet(sampleFiles(false), lzx)}));
  const char password[] = "secret";
  // The key is as long as the password, without its ending zero.
  std::vector<uint8_t> key(strlen(password));
  deriveCipherKey(password, (uint32_t)key.size(), key.data());
  std::vector<Bytes> parts = {writeCabinet(sampleFiles(false), mszip)};
  // Enciphers the finished cabinet in place. This must come before assemblePackage, so that the
  // package carries the enciphered bytes.
  cipherBytes(parts[0].data(), (uint32_t)parts[0].size(), 0, key.data(), (uint32_t)key.size(), cipherEncode);
  // Eight hexadecimal digits, padded with zeros, and the ending zero.
  char checkValue[9];
  snprintf(checkValue, sizeof checkValue, "%08X", passwordCheckValue(password));
  SettingsDescription locked;
  locked.entries = {text(TagCheckValue, checkValue)};
  save("package_reader", "protected", assemblePackage(tinyStub(), locked, parts));
}

// The inputs of the targets that take text: a parameter byte and a name, a strings file.
void textSeeds() {
  struct Seed {
    const char* corpus;
    const char* name;
    // A std::string, because one seed starts with a zero byte and needs its length given: 1 + 16 =
    // 17. The parameter bytes stand in literals of their own where the name starts with a
    // hexadecimal digit, or "\x01" and "d" would read as 0x1D. Parameter 3 keeps folders with code
    // page 932, 5 keeps them with 936. The Shift-JIS seeds hold characters whose second byte is
    // 0x5C, the backslash, which must not be taken for a separator or a line break.
    std::string bytes;
  } seeds[] = {
      {"stored_name", "folders", std::string("\x01" "docs\\readme.txt")},
      {"stored_name", "flat-climbing", std::string("\x00" "..\\..\\readme.txt", 17)},
      {"stored_name", "folders-slashes", std::string("\x01" "bin/./tools/a.exe")},
      {"stored_name", "shift-jis-trail-backslash", std::string("\x03\x95\x5C\\a.txt")},
      {"stored_name", "chinese-drive", std::string("\x05" "C:\xB0\xA1.txt")},
      {"strings_file", "sections", stringsFile},
      {"strings_file", "shift-jis-line-breaks", "[Messages]\n7=\x95\x5Cn\\n\x83\x5C\\n\n"},
  };
  for (const Seed& seed : seeds) save(seed.corpus, seed.name, textBytes(seed.bytes));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: make_fuzz_seeds CORPUS_FOLDER\n");
    return 2;
  }
  corpora = argv[1];
  inflateSeeds();
  lzSeeds();
  settingsSeeds();
  packageSeeds();
  textSeeds();
  return 0;
}
