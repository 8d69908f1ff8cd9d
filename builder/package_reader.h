// Runs the cabinet reader over a package's parts, the way the stub extracts them:
// part after part, every file the reader offers going to the sink the caller's visitor answers.
#pragma once
#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct StoredFile {
  std::string name;  // as stored: folder parts joined by backslashes
  uint32_t size;
  uint16_t date, time;   // DOS date and time, local time
  uint16_t attributes;   // without the run-after mark
};

// Where one file's content goes. Both calls may throw CommandError, which stops the reading; a
// sink destroyed without finish() belongs to a file that failed.
class FileSink {
 public:
  virtual ~FileSink() = default;
  virtual void write(const uint8_t* data, uint32_t count) = 0;
  // After the last byte.
  virtual void finish(const StoredFile& file) = 0;
};

// The sink for each offered file; may throw CommandError.
typedef std::function<std::unique_ptr<FileSink>(const StoredFile&)> FileVisitor;

// A part in memory (`data`), or read through `read` as the reader asks for it.
struct PartBytes {
  const uint8_t* data;
  uint32_t size;
  // Without `data`: fills `out` with `count` bytes from `at`; may throw CommandError.
  std::function<void(uint32_t at, uint8_t* out, uint32_t count)> read = nullptr;
};

// Fills `out` with the `count` bytes of `part` at `at` (within its size), from memory or through
// its `read`; may throw CommandError.
void readPartBytes(const PartBytes& part, uint32_t at, uint8_t* out, uint32_t count);

struct PartTally {
  size_t files = 0;
  uint64_t bytes = 0;
};

// Reads the parts in order, served to the reader under the stub's part file names, and calls
// `partDone` with the part's index and the files that began in it once it is read. Throws
// PackageError naming the part ("part 2: ...") when a part is not a cabinet, the reader fails
// (with its error code) or a file begins in an earlier part (the stub refuses those); what a
// visitor or sink throws, with the part named. Not reentrant: the reader's open callback has no context of its own.
void readParts(const std::vector<PartBytes>& parts, const FileVisitor& visitor,
               const std::function<void(size_t part, const PartTally&)>& partDone);

// "damaged data block (reader error 7)" and so on, for the codes of cabinet/cab_reader.h.
std::string readerErrorText(int32_t code, uint32_t extra);
