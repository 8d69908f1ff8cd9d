/*
 * Turns a list of entries into one cabinet or a set of them, and makes the date, attribute and
 * size stamps of source files. The entry list keeps compact records whose names point into text it
 * holds itself. Writing a set checks the options first, lends an in-memory output when the caller
 * gave none, then hands over to the spanning or the complete writer; writing a single cabinet
 * narrows that same path.
 */
#include "cabinet/writer/cab_writer.h"

#include "cabinet/lzx.h"

#include <string.h>
#include <sys/stat.h>

#include <algorithm>

#include "cabinet/writer/cabinet_sets.h"

namespace {

const size_t mostBlockBytes = 32768;  // an MSZIP block yields at most 32 KiB

void checkOptions(const CabWriterOptions& o) {
  // lzxWindowBits answers 0 outside 15 to 21 bits, and the comparison with the type rebuilt from
  // those bits refuses a method that differs anywhere else.
  bool lzx = (o.method & cabMethodMask) == cabMethodLzx && lzxWindowBits(o.method) &&
             o.method == cabLzxType(lzxWindowBits(o.method));
  if (o.method != cabMethodStored && o.method != cabMethodMszip && !lzx) throw CabWriterError("unknown compression method");
  if (o.level < 0 || o.level > 9) throw CabWriterError("the compression level must lie between 0 and 9");
  if (o.blockSize < 1 || o.blockSize > mostBlockBytes) throw CabWriterError("the block size must lie between 1 and 32768");
  if (o.jobs < 1) throw CabWriterError("at least one compression thread is needed");
  if (o.splitBlocks && !o.spanning) throw CabWriterError("split blocks need a spanning set");
}

// The cabinets kept in memory, when no output is given.
class MemoryOutput : public CabOutput {
 public:
  void write(const uint8_t* data, size_t size) override { open_.insert(open_.end(), data, data + size); }
  // `at` counts from the start of the open cabinet, and the patched range must already have been
  // written.
  void patch(uint64_t at, const uint8_t* data, size_t size) override { memcpy(&open_[at], data, size); }
  void endCabinet() override { cabinets.push_back(std::move(open_)), open_.clear(); }
  std::vector<CabBytes> cabinets;

 private:
  CabBytes open_;
};

// Positions 0 and those from `count` on are dropped, and duplicates set the same mark: 3 entries
// with breaks 0, 2, 2, 5 give false, false, true.
std::vector<bool> breakMarks(size_t count, const std::vector<size_t>& folderBreaks) {
  std::vector<bool> marks(count, false);
  for (size_t at : folderBreaks)
    if (at > 0 && at < count) marks[at] = true;
  return marks;
}

}  // namespace

CabEntryList::CabEntryList(const std::vector<CabEntry>& entries) {
  for (const CabEntry& entry : entries) add(entry);
}

void CabEntryList::add(const CabEntry& entry) {
  std::string_view stored = text_.keep(entry.storedName), source = text_.keep(entry.sourcePath);
  uint32_t content = noContent;
  // An empty source path marks an entry held in memory; otherwise entry.data is ignored and the
  // index stays noContent.
  if (entry.sourcePath.empty()) {
    content = (uint32_t)contents_.size();
    contents_.push_back(entry.data);
  }
  records_.push_back({stored.data(), source.data(), (uint32_t)stored.size(), (uint32_t)source.size(), 0, content,
                      entry.date, entry.time, entry.attributes});
}

uint32_t CabEntryList::addSourceFolder(std::string_view prefix) {
  folders_.push_back(text_.keep(prefix));
  return (uint32_t)(folders_.size() - 1);
}

void CabEntryList::addFile(uint32_t folder, std::string_view name, std::string_view storedName, uint16_t date,
                           uint16_t time, uint16_t attributes) {
  std::string_view stored = text_.keep(storedName);
  // When the stored name ends in the source name, one kept text serves both: for "dir/b.txt" and
  // "b.txt" the source is the view from index 4. The size test comes first because the unsigned
  // subtraction would wrap.
  bool endsStored = stored.size() >= name.size() && stored.substr(stored.size() - name.size()) == name;
  std::string_view source = endsStored ? stored.substr(stored.size() - name.size()) : text_.keep(name);
  records_.push_back({stored.data(), source.data(), (uint32_t)stored.size(), (uint32_t)source.size(), folder,
                      noContent, date, time, attributes});
}

CabEntryView CabEntryList::operator[](size_t i) const {
  const Record& r = records_[i];
  return {{r.storedName, r.storedSize}, r.content == noContent ? nullptr : &contents_[r.content],
          folders_[r.folder], {r.sourceName, r.sourceSize}, r.date, r.time, r.attributes};
}

CabinetSet writeCabinetSet(const CabEntryList& entries, const std::vector<size_t>& folderBreaks,
                           const CabWriterOptions& options) {
  checkOptions(options);
  if (options.sourceSizes && options.sourceSizes->size() != entries.size())
    throw CabWriterError("the source sizes must be one for every entry");
  std::vector<bool> breaks = breakMarks(entries.size(), folderBreaks);
  MemoryOutput memory;
  CabWriterOptions o = options;
  if (!o.output) o.output = &memory;
  CabinetSet set = o.spanning ? cabwriter::writeSpanningSet(entries, o, breaks) : cabwriter::writeCompleteSet(entries, o, breaks);
  // With the caller's own output, `memory` was never written to, so this leaves the list empty.
  set.cabinets = std::move(memory.cabinets);
  return set;
}

// splitBlocks is cleared along with spanning because checkOptions refuses the one without the
// other. The result comes from memory, so options.output must be null.
CabBytes writeCabinet(const CabEntryList& entries, const CabWriterOptions& options) {
  CabWriterOptions single = options;
  single.maxCabinetSize = 0;
  single.spanning = false;
  single.splitBlocks = false;
  return std::move(writeCabinetSet(entries, {}, single).cabinets[0]);
}

// Packs years since 1980, month and day into 7, 4 and 5 bits, and hour, minute and half seconds
// into 5, 6 and 5. 2024-03-05 14:30:45 gives 22629 and 29654.
void cabDosDateTime(time_t when, uint16_t* date, uint16_t* time, const CabTimeRule& rule) {
  if (rule.clamped && when > rule.latest) when = rule.latest;
  struct tm t;
#ifdef _WIN32
  bool known = (rule.utc ? gmtime_s(&t, &when) : localtime_s(&t, &when)) == 0;
#else
  bool known = (rule.utc ? gmtime_r(&when, &t) : localtime_r(&when, &t)) != nullptr;
#endif
  // `known` is tested first, as `t` may be unset after a failed conversion.
  if (!known || t.tm_year < 80) {
    *date = 1 << 5 | 1;  // 1980-01-01
    *time = 0;
    return;
  }
  if (t.tm_year > 207) {
    *date = 127 << 9 | 12 << 5 | 31;  // 2107-12-31 23:59:58
    *time = 23 << 11 | 59 << 5 | 29;
    return;
  }
  *date = (uint16_t)((t.tm_year - 80) << 9 | (t.tm_mon + 1) << 5 | t.tm_mday);
  *time = (uint16_t)(t.tm_hour << 11 | t.tm_min << 5 | std::min(t.tm_sec, 59) / 2);
}

CabFileStamp cabFileStamp(const std::string& sourcePath, const CabTimeRule& rule) {
  struct stat info;
  if (stat(sourcePath.c_str(), &info) != 0) throw CabWriterError("cannot examine " + sourcePath);
  if (!S_ISREG(info.st_mode)) throw CabWriterError(sourcePath + " is not a regular file");
  return cabFileStamp(info, rule);
}

CabFileStamp cabFileStamp(const struct stat& info, const CabTimeRule& rule) {
  CabFileStamp stamp;
  cabDosDateTime(info.st_mtime, &stamp.date, &stamp.time, rule);
  // Only the owner's write bit counts: mode 0444 adds the read-only attribute, 0644 does not.
  stamp.attributes = cabAttributeArchive | ((info.st_mode & S_IWUSR) ? 0 : cabAttributeReadOnly);
  stamp.size = (uint64_t)info.st_size;
  return stamp;
}
