/*
 * Converts between files on disk and the settings records that carry them. On the way in,
 * embeddedFileRecords reads and checks each file, and packPayload picks compressed or plain
 * storage within the record limit. On the way out, expandPayload tells the two forms apart by the
 * LZ signature alone, so packPayload must never store plain content that begins with it. The
 * describing and naming functions work on the expanded content.
 */
#include "builder/embedded_files.h"

#include <algorithm>
#include <iterator>

#include "builder/errors.h"
#include "builder/strings_file.h"
#include "package/lz_compress.h"
#include "package/lz_expand.h"
#include "package/rich_text.h"
#include "package/settings_block.h"
#include "platform/byte_order.h"

namespace {

const uint32_t recordLimit = 0xFFFF;
// Two bytes of a match stand for at most 18 input bytes, with a flag byte for every eight items:
// a larger input can never be compressed into a record.
const uint64_t largestPackable = (uint64_t)recordLimit * lzLongestMatch * 8 / 17;

struct EntryName {
  int32_t bit;
  const char* name;
};
const EntryName entryNames[] = {
    {helperEntryStart, "start"}, {helperEntryFile, "file"}, {helperEntryFinish, "finish"}};

// `size` is text because the exact figure is not always known: packPayload also passes "more than
// 65535".
std::string tooLarge(const std::string& name, const std::string& size) {
  return name + " does not fit a settings record: its stored form would take " + size +
         " bytes, and a record holds at most " + std::to_string(recordLimit);
}

// A 32-bit Windows program file: the stub cannot load anything else.
void checkHelperLibrary(const Bytes& library, const std::string& name) {
  // The 32-bit field at offset 60 gives the position of the PE header, and the 64-byte minimum
  // makes it readable. The header needs 6 bytes, 4 of signature and 2 of machine type, hence size
  // - 6, which cannot wrap once the minimum holds.
  const uint32_t machineI386 = 0x14C;
  bool valid = library.size() >= 64 && library[0] == 'M' && library[1] == 'Z';
  uint32_t header = valid ? getLittle32(library.data() + 60) : 0;
  valid = valid && header <= library.size() - 6 && library[header] == 'P' && library[header + 1] == 'E' &&
          library[header + 2] == 0 && library[header + 3] == 0 &&
          getLittle16(library.data() + header + 4) == machineI386;
  if (!valid) throw CommandError(name + " is not a 32-bit Windows library");
}

// As the stub decides it.
bool isRtf(const Bytes& text) { return startsWithRichTextMarker(std::string(text.begin(), text.end()).c_str()); }

}  // namespace

// Words must match exactly, without blanks, so "start, file" and an empty list are refused. A
// repeated word just sets its bit again, and "none" is accepted only on its own.
uint8_t parseHelperEntries(const std::string& list) {
  if (list == "none") return 0;
  uint8_t bits = 0;
  // For "start,file" (size 10), `start` goes 0, 6, 11 and the loop ends. The `<=` makes a trailing
  // comma yield an empty word, which is refused.
  for (size_t start = 0; start <= list.size();) {
    size_t comma = std::min(list.find(',', start), list.size());
    std::string word = list.substr(start, comma - start);
    start = comma + 1;
    const EntryName* found = std::find_if(std::begin(entryNames), std::end(entryNames),
                                          [&](const EntryName& e) { return word == e.name; });
    if (found == std::end(entryNames))
      throw UsageError("--helper-entries takes start, file and finish, separated by commas, or none");
    bits |= found->bit;
  }
  return bits;
}

std::string helperEntriesText(uint8_t bits) {
  std::string text;
  for (const EntryName& e : entryNames)
    if (bits & e.bit) text += (text.empty() ? "" : ", ") + std::string(e.name);
  return text.empty() ? "none" : text;
}

Bytes packPayload(const Bytes& content, const std::string& name) {
  // With an 18-byte longest match the bound is 65535 * 18 * 8 / 17 = 555120 bytes. Larger content
  // is refused before time is spent compressing it.
  if (content.size() > largestPackable) throw CommandError(tooLarge(name, "more than " + std::to_string(recordLimit)));
  Bytes packed(lzCompressedBound((uint32_t)content.size()));
  uint32_t length = lzCompress(content.data(), (uint32_t)content.size(), packed.data());
  if (length == 0) throw CommandError(name + ": out of memory");
  packed.resize(length);
  // Content that is packed to its own size or more stays plain. If it begins with the signature,
  // it is stored compressed even when that is larger, since expandPayload would otherwise try to
  // expand the original bytes.
  bool plain = packed.size() >= content.size() && !lzHasSignature(content.data(), (uint32_t)content.size());
  const Bytes& payload = plain ? content : packed;
  // Tested on the form chosen, so content above the limit still fits if it compresses well enough.
  if (payload.size() > recordLimit) throw CommandError(tooLarge(name, std::to_string(payload.size())));
  return payload;
}

Bytes expandPayload(const Bytes& payload) {
  if (!lzHasSignature(payload.data(), (uint32_t)payload.size())) return payload;
  // The size is only the header's claim and is tested before memory is reserved for it. A 100-byte
  // payload claiming 909 bytes gives 909 / 9 = 101, more than 100, and counts as truncated; 908
  // would pass.
  uint32_t size = 0;
  LzResult result = lzReadHeader(payload.data(), (uint32_t)payload.size(), &size);
  Bytes expanded;
  // No item expands to more than nine times its bytes: a larger size is never reached.
  if (result == lzOk && size / 9 > payload.size()) result = lzTruncated;
  if (result == lzOk) {
    expanded.resize(size);
    result = lzExpand(payload.data(), (uint32_t)payload.size(), expanded.data(), size);
  }
  if (result != lzOk) throw CommandError(std::string("damaged compressed file: ") + lzResultText(result));
  return expanded;
}

std::vector<SettingsEntry> embeddedFileRecords(const EmbeddedFileOptions& options) {
  // One without the other is refused. The list "none" counts as given, so a helper can be packed
  // with no entries called.
  if (options.helper.empty() != options.helperEntries.empty())
    throw UsageError("--helper and --helper-entries go together");
  std::vector<SettingsEntry> records;
  if (!options.stringsFile.empty()) {
    Bytes content = readWholeFile(options.stringsFile);
    checkStringsFile(content, options.stringsFile);
    records.push_back({TagStringsFile, 0, packPayload(content, options.stringsFile)});
  }
  if (!options.infoText.empty()) {
    Bytes content = readWholeFile(options.infoText);
    if (std::find(content.begin(), content.end(), 0) != content.end())
      throw CommandError("the information text " + options.infoText + " contains a zero byte");
    records.push_back({TagInfoText, 0, packPayload(content, options.infoText)});
  }
  if (!options.helper.empty()) {
    // Parsed before the library is read, so a bad list is reported as a usage error first.
    uint8_t entries = parseHelperEntries(options.helperEntries);
    Bytes library = readWholeFile(options.helper);
    checkHelperLibrary(library, options.helper);
    records.push_back({TagHelperLibrary, 0, packPayload(library, options.helper)});
    // The bits travel in the record's value field, and its data stays empty.
    records.push_back({TagHelperEntries, entries, {}});
  }
  return records;
}

bool isEmbeddedFileTag(uint8_t tag) {
  return tag == TagHelperLibrary || tag == TagStringsFile || tag == TagInfoText;
}

// Damage does not throw here: the message becomes part of the line, so one bad record does not
// stop a listing.
std::string describeEmbeddedFile(const SettingsEntry& entry) {
  bool compressed = lzHasSignature(entry.data.data(), (uint32_t)entry.data.size());
  std::string stored = std::to_string(entry.data.size()) + " bytes stored " + (compressed ? "compressed" : "plain");
  Bytes expanded;
  try {
    expanded = expandPayload(entry.data);
  } catch (const CommandError& e) {
    return stored + ", " + e.what();
  }
  std::string text = stored + ", expands to " + std::to_string(expanded.size()) + " bytes";
  if (entry.tag == TagInfoText) text += isRtf(expanded) ? ", rich text" : ", plain text";
  if (entry.tag == TagStringsFile) {
    try {
      // Checks the strings file again after expansion; one that fails is reported as not valid,
      // with its sizes still shown.
      std::vector<std::string> sections = checkStringsFile(expanded, "strings file");
      text += "; sections:";
      for (size_t i = 0; i < sections.size(); ++i) text += (i ? ", " : " ") + sections[i];
      if (sections.empty()) text += " none";
    } catch (const CommandError& e) {
      text += std::string("; not valid: ") + e.what();
    }
  }
  return text;
}

// Any tag other than the first two is named as information text, so callers filter with
// isEmbeddedFileTag first. `expanded` must be the expanded file, because the rich text marker is
// looked for at its start.
std::string embeddedFileName(const SettingsEntry& entry, const Bytes& expanded) {
  if (entry.tag == TagHelperLibrary) return "helper.dll";
  if (entry.tag == TagStringsFile) return "strings.ini";
  return isRtf(expanded) ? "information.rtf" : "information.txt";
}
