// The cabinet writer of the builder: files in, cabinet files ("MSCF", version 1.3) out.
//
// Files go into folders in the order given; a folder is one stream cut into data blocks of at most
// `blockSize` uncompressed bytes, stored or MSZIP-compressed (zlib's raw deflate; every block ends
// with a final deflate block, and back references reach into the folder's previous 32 KiB; runs
// of blocks share one deflate stream, each run primed with the 32 KiB before it) or LZX-compressed
// (one LZX stream per folder, one 32 KiB frame per block).
// A cabinet set is either a row of complete cabinets (no file and no folder runs from one cabinet
// into the next: what the builder uses, because the stub extracts part by part) or a spanning set
// whose last folder and its files continue into the next cabinet, optionally cutting a data block
// in two.
//
// Builder only: C++17 with exceptions; the stub never links this.
#pragma once
#include <stdint.h>
#include <time.h>

#include <deque>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cabinet/cab_format.h"
#include "cabinet/writer/text_arena.h"

typedef std::vector<uint8_t> CabBytes;

// Input that cannot be written: a name too long, a file that cannot be read, a part size too small
// for the data, more entries or blocks than the 16-bit fields hold.
struct CabWriterError : std::runtime_error {
  explicit CabWriterError(const std::string& what) : std::runtime_error(what) {}
};

// More files, folders, blocks or bytes than one cabinet or folder holds: spreading the entries over
// several cabinets (a size bound) gets past it.
struct CabLimitError : CabWriterError {
  explicit CabLimitError(const std::string& what) : CabWriterError(what) {}
};

struct CabEntry {
  std::string storedName;  // folder parts joined by backslashes; 1 to 256 bytes
  CabBytes data;           // the content, unless sourcePath is set
  std::string sourcePath;  // when not empty, the content is read from this file while writing
  uint16_t date = 0;       // packed DOS date and time, local time
  uint16_t time = 0;
  uint16_t attributes = cabAttributeArchive;  // the cabAttribute* bits
};

// An entry of a CabEntryList as the writer reads it; valid while the list lives.
struct CabEntryView {
  std::string_view storedName;
  const CabBytes* data;                       // the content in memory; nullptr: read from the source file
  std::string_view sourceFolder, sourceName;  // the source path is the two put together
  uint16_t date, time, attributes;
  std::string sourcePath() const { return std::string(sourceFolder).append(sourceName); }
};

// The entries of a set, compact enough for hundreds of thousands of files: a record of 40 bytes
// each, the names in one arena, the folder of a source file kept once for all its files, a file
// name that ends its stored name kept only there.
class CabEntryList {
 public:
  CabEntryList() = default;
  // Implicit: for callers with few entries.
  CabEntryList(const std::vector<CabEntry>& entries);
  CabEntryList(std::initializer_list<CabEntry> entries) : CabEntryList(std::vector<CabEntry>(entries)) {}
  CabEntryList(CabEntryList&&) = default;
  CabEntryList& operator=(CabEntryList&&) = default;

  void add(const CabEntry& entry);
  // A folder that source files are read from: `prefix` is its path with the separator that joins
  // a file name to it. Answers the number that addFile takes.
  uint32_t addSourceFolder(std::string_view prefix);
  // An entry whose content is read at write time from the file `name` in source folder `folder`.
  void addFile(uint32_t folder, std::string_view name, std::string_view storedName, uint16_t date, uint16_t time,
               uint16_t attributes);

  size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  CabEntryView operator[](size_t i) const;

 private:
  static constexpr uint32_t noContent = 0xFFFFFFFF;
  struct Record {
    const char* storedName;
    const char* sourceName;
    uint32_t storedSize, sourceSize;
    uint32_t folder;   // in folders_
    uint32_t content;  // in contents_, or noContent for a source file
    uint16_t date, time, attributes;
  };
  std::deque<Record> records_;  // grows without moving: no peak of two copies
  std::vector<std::string_view> folders_{std::string_view()};  // folder 0: names are whole paths
  std::deque<CabBytes> contents_;
  TextArena text_;
};

// The E8 call translation of LZX folders: automatic turns it on for a folder whose first bytes
// are "MZ", the start of an executable.
enum class CallTranslation { automatic, on, off };

// Where the cabinets go when CabWriterOptions::output is set: each cabinet's bytes in order, in
// pieces, then its end. A cabinet whose blocks are written as they are made has its tables written
// as zeros first, then filled in with `patch` (`at` counts from the cabinet's start) before its
// end. Any call may throw.
class CabOutput {
 public:
  virtual ~CabOutput() = default;
  virtual void write(const uint8_t* data, size_t size) = 0;
  virtual void patch(uint64_t at, const uint8_t* data, size_t size) = 0;
  virtual void endCabinet() = 0;
  // Told before the first byte how many cabinets follow, by a writer that knows it then (one of
  // complete cabinets).
  virtual void expectCabinets(size_t) {}
};

struct CabWriterOptions {
  // Folder compression type: cabMethodStored, cabMethodMszip, or cabMethodLzx with the window
  // size bits (15 to 21) in bits 8-12 (cabLzxType).
  uint16_t method = cabMethodMszip;
  int level = 9;               // zlib level 0-9 for MSZIP; 1-9 for LZX
  uint32_t blockSize = 32768;  // uncompressed bytes per stored or MSZIP data block, 1 to 32768;
                               // LZX blocks always hold 32768 (the last one less)
  CallTranslation callTranslation = CallTranslation::automatic;
  // Threads that compress side by side: the blocks of an MSZIP folder, and LZX folders whose files
  // are all known in advance (every folder of a spanning set or of a set without a size bound;
  // under a bound, where a cabinet's first file is the one its predecessor had no room for, LZX
  // uses one). Stored folders use one. The output is the same for every count.
  unsigned jobs = 1;
  // When set, the size of every entry's source file as it was looked up (one for each entry; those
  // of entries in memory are not read). The MSZIP runs of a folder whose files are all known in
  // advance are cut shorter towards the end these sizes give the folder, so that the threads finish
  // together; the cuts depend on these sizes and the bytes read, whatever the thread count.
  const std::vector<uint64_t>* sourceSizes = nullptr;

  // Reserve areas. The reserve-size fields (header flag 4) are written when any size is nonzero or
  // `reserveFields` is set; every reserve byte is `reserveFill`.
  bool reserveFields = false;
  uint16_t headerReserve = 0;
  uint8_t folderReserve = 0;
  uint8_t blockReserve = 0;
  uint8_t reserveFill = 0;

  bool checksums = true;  // false: every block checksum is 0

  // The set: every cabinet carries `setId`, indexes count from `firstIndex`.
  uint16_t setId = 0;
  uint16_t firstIndex = 0;
  // Upper bound of one cabinet's size in bytes; 0 means one cabinet for everything. In a set of
  // complete cabinets a single file too large for the bound gets a cabinet of its own, larger
  // than the bound (reported in CabinetSet::oversized).
  uint32_t maxCabinetSize = 0;

  // Spanning set: the last folder of a cabinet and its files run on into the next cabinet;
  // with `splitBlocks` the data block at the cut is itself cut in two.
  bool spanning = false;
  bool splitBlocks = false;

  // When set, the cabinets go to `output` (CabinetSet::cabinets stays empty), and with `spillPath`
  // the compressed blocks that must wait for their cabinet (in a set of several, or of LZX folders
  // compressed side by side) wait in that file (removed at the end) rather than in memory: what is
  // held in memory then does not grow with the input. One cabinet of folders compressed one after
  // another gets its blocks as they are made.
  CabOutput* output = nullptr;
  std::string spillPath;

  // When set, told of every piece of input read (bytes) and of every file added (files 1); input
  // read again for a file that moves on to the next cabinet is told again.
  std::function<void(size_t bytes, size_t files)> progress;

  // Names stored as previous/next cabinet and disk in a spanning set (a set of complete cabinets
  // stores none). Given the cabinet's index; the defaults give "part1.cab" for index 0 and "".
  std::function<std::string(uint16_t index)> cabinetName;
  std::function<std::string(uint16_t index)> diskName;
};

struct CabinetSet {
  std::vector<CabBytes> cabinets;  // unless CabWriterOptions::output took them
  std::vector<uint64_t> sizes;     // of every cabinet
  // For every input entry, the position in `cabinets` of the cabinet that holds its first entry.
  std::vector<size_t> cabinetOfEntry;
  // Positions of cabinets larger than maxCabinetSize (only a single large file causes one).
  std::vector<size_t> oversized;
};

inline uint16_t cabLzxType(uint32_t windowBits) { return (uint16_t)(cabMethodLzx | (windowBits << 8)); }

// Writes `entries` in order. `folderBreaks` lists positions in `entries` at which a new folder
// starts (position 0 and duplicates are ignored). Throws CabWriterError.
CabinetSet writeCabinetSet(const CabEntryList& entries, const std::vector<size_t>& folderBreaks,
                           const CabWriterOptions& options);

// One cabinet holding everything (no size bound, no set): the common case.
CabBytes writeCabinet(const CabEntryList& entries, const CabWriterOptions& options = {});

// How file times become stored times: in local time (what the stub's platform assumes) or in UTC,
// and, for reproducible builds, no later than `latest` when `clamped`.
struct CabTimeRule {
  bool utc = false;
  bool clamped = false;
  time_t latest = 0;
};

// Packs a time into DOS date and time (seconds halved; years before 1980 give 1980-01-01 00:00:00,
// years after 2107 the last time the fields hold).
void cabDosDateTime(time_t when, uint16_t* date, uint16_t* time, const CabTimeRule& rule = {});

// What a file on disk is stored with: date and time from its modification time by `rule`,
// read-only from its permissions, archive always set; and its size as it was looked up. Throws
// CabWriterError when the file cannot be examined or is no regular file.
struct CabFileStamp {
  uint16_t date, time, attributes;
  uint64_t size;
};
CabFileStamp cabFileStamp(const std::string& sourcePath, const CabTimeRule& rule = {});
// The same from what a look at the file found.
CabFileStamp cabFileStamp(const struct stat& info, const CabTimeRule& rule);
