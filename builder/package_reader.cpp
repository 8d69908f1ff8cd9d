/*
 * Runs the cabinet reader over parts that it sees as files, through callbacks that serve reads
 * from PartBytes and pass output to the caller's sinks. readParts registers the parts by name in a
 * Session, makes one reader and calls readOnePart for each part in order; notify then opens and
 * finishes a sink for each file offered. Exceptions do not cross the reader: callbacks store the
 * first in the Session and answer an error value, and readOnePart rethrows it once cabCopy has
 * returned.
 */
#include "builder/package_reader.h"

#include <stdio.h>
#include <string.h>

#include <exception>
#include <map>

#include "builder/errors.h"
#include "cabinet/cab_reader.h"
#include "cabinet/writer/cab_writer.h"
#include "platform/memory.h"

namespace {

struct Session;

// What a reader handle points at: a part served from memory, or the sink of an output file.
struct Stream {
  // Set for an input, null for an output. The callbacks tell the two apart by this: readPart and
  // seekPart refuse a stream without a part, writeOutput one without a sink.
  const PartBytes* part = nullptr;
  uint32_t position = 0;
  std::unique_ptr<FileSink> sink;
  StoredFile file;  // an output's entry as offered
  Session* session = nullptr;
};

struct Session {
  std::map<std::string, const PartBytes*> files;  // by part file name
  const FileVisitor* visitor;
  PartTally tally;
  std::exception_ptr failure;  // the first error of a visitor or sink
};

// The open callback receives a path but no user value, so it finds its session here. readParts
// sets it for the length of its run, and readPart records its failures through it too.
Session* activeSession;

// Index 0 gives "part1.cab". readParts registers the parts under these names and readOnePart asks
// for them, so both must use this function.
std::string partFileName(size_t index) { return "part" + std::to_string(index + 1) + ".cab"; }

Stream* streamOf(CabHandle handle) { return reinterpret_cast<Stream*>(handle); }

CabHandle handleOf(Stream* stream) { return reinterpret_cast<CabHandle>(stream); }

// Keeps the first failure, since later ones may merely follow from it.
void recordFailure(Session* session, std::exception_ptr failure) {
  if (!session->failure) session->failure = failure;
}

// Like every callback of the reader, never throws: a failure is kept for readOnePart to rethrow.
CabHandle openPart(char* path, int32_t, int32_t) {
  try {
    auto found = activeSession->files.find(path);
    if (found == activeSession->files.end()) return -1;
    // Each opening gets its own Stream, so a part opened twice has two independent positions.
    // closeStream frees it.
    Stream* stream = new Stream;
    stream->part = found->second;
    return handleOf(stream);
  } catch (...) {
    recordFailure(activeSession, std::current_exception());
    return -1;
  }
}

// Answers a short count near the part's end, 0 at or past it, and -1 as unsigned on failure. The
// position moves on after a successful read.
uint32_t readPart(CabHandle handle, void* buffer, uint32_t count) {
  Stream* stream = streamOf(handle);
  if (!stream->part) return (uint32_t)-1;
  uint32_t size = stream->part->size;
  uint32_t left = stream->position < size ? size - stream->position : 0;
  uint32_t n = count < left ? count : left;
  try {
    readPartBytes(*stream->part, stream->position, static_cast<uint8_t*>(buffer), n);
  } catch (...) {
    recordFailure(activeSession, std::current_exception());
    return (uint32_t)-1;
  }
  stream->position += n;
  return n;
}

uint32_t writeOutput(CabHandle handle, const void* buffer, uint32_t count) {
  Stream* stream = streamOf(handle);
  if (!stream->sink) return 0;
  try {
    stream->sink->write(static_cast<const uint8_t*>(buffer), count);
    return count;
  } catch (...) {
    recordFailure(stream->session, std::current_exception());
    // Falling short of `count` tells the reader that the write failed.
    return 0;
  }
}

// Destroys an output's sink with the stream; if finish() has not completed by then, the sink knows
// its file failed.
int32_t closeStream(CabHandle handle) {
  delete streamOf(handle);
  return 0;
}

// Origin 0 is the start, 1 the current position, anything else the end: -10 from the end of 1000
// bytes gives 990. A target below 0 or above INT32_MAX answers -1 and leaves the position alone.
int32_t seekPart(CabHandle handle, int32_t distance, int32_t origin) {
  Stream* stream = streamOf(handle);
  if (!stream->part) return -1;
  int64_t base = origin == 0 ? 0 : origin == 1 ? stream->position : stream->part->size;
  int64_t at = base + distance;
  if (at < 0 || at > INT32_MAX) return -1;
  stream->position = (uint32_t)at;
  return (int32_t)at;
}

StoredFile storedFileOf(const ReaderNotification* n) {
  return StoredFile{n->fileName, (uint32_t)n->size, n->date, n->time, (uint16_t)(n->attributes & ~cabAttributeRunAfter)};
}

// Kinds 1 to 4; the cabinet announcement needs no answer.
intptr_t notify(int32_t kind, ReaderNotification* n) {
  Session* session = reinterpret_cast<Session*>(n->userValue);
  try {
    switch (kind) {
      case NotifyPartialFile:
        // Thrown inside the try, so it is recorded and answered with -1 like a visitor's own
        // error.
        throw PackageError(std::string(n->fileName) + " begins in an earlier part (the stub extracts every part on its own)");
      case NotifyCopyFile: {
        // Owned here until release(), so a throwing visitor leaks nothing; after that the reader
        // holds the handle until it is closed.
        std::unique_ptr<Stream> stream(new Stream);
        stream->session = session;
        stream->file = storedFileOf(n);
        stream->sink = (*session->visitor)(stream->file);
        return handleOf(stream.release());
      }
      case NotifyCloseFile: {
        Stream* stream = streamOf(n->handle);
        // finish() comes before the tally, so a file whose sink throws here is not counted.
        stream->sink->finish(stream->file);  // on a throw the reader closes the handle
        ++session->tally.files;
        // Adds the size the cabinet announced, not a count of the bytes written.
        session->tally.bytes += stream->file.size;
        closeStream(n->handle);
        return 1;
      }
      case NotifyNextCabinet:
        if (n->error)
          throw PackageError("the next part " + std::string(n->cabinetName) + " cannot be read: " +
                             readerErrorText(n->error, 0));
        n->cabinetPath[0] = 0;  // parts are served by name alone
        return 0;
      default:
        return 0;
    }
  } catch (...) {
    recordFailure(session, std::current_exception());
    return -1;
  }
}

class ReaderHandle {
 public:
  ReaderHandle() {
    reader_ = cabCreate(memAlloc, memFree, openPart, readPart, writeOutput, closeStream, seekPart, &error_);
    // A constructor that throws gets no destructor call, so cabDestroy does not see this null.
    if (!reader_) throw CommandError("the cabinet reader cannot be created: out of memory");
  }
  ~ReaderHandle() { cabDestroy(reader_); }
  CabinetReader* reader() { return reader_; }
  ReaderError& error() { return error_; }

 private:
  // The reader is given this member's address, so the object must stay in place while the reader
  // lives.
  ReaderError error_ = {0, 0};
  CabinetReader* reader_;
};

void readOnePart(ReaderHandle& reader, Session& session, size_t index) {
  std::string name = partFileName(index);
  // Lives on the stack, so its handle must not reach closeStream, which would delete it.
  Stream probe;
  probe.part = session.files[name];
  CabinetInfo info;
  if (!cabIsCabinet(reader.reader(), handleOf(&probe), &info)) {
    if (reader.error().code == CabErrorVersion) throw PackageError(readerErrorText(CabErrorVersion, reader.error().extra));
    throw PackageError("not a cabinet");
  }
  session.tally = PartTally();
  if (cabCopy(reader.reader(), name.c_str(), "", notify, nullptr, reinterpret_cast<intptr_t>(&session))) return;
  // The recorded exception comes first because it holds the cause, where the reader's code would
  // tell merely that a callback failed.
  if (session.failure) std::rethrow_exception(session.failure);
  throw PackageError(readerErrorText(reader.error().code, reader.error().extra));
}

}  // namespace

void readPartBytes(const PartBytes& part, uint32_t at, uint8_t* out, uint32_t count) {
  if (part.data)
    memcpy(out, part.data + at, count);
  else if (count)
    part.read(at, out, count);
}

std::string readerErrorText(int32_t code, uint32_t extra) {
  // Indexed by error code, so the order must follow the codes. The empty first entry fills index
  // 0, which is answered with "unknown error" like any code out of range.
  static const char* const texts[] = {
      "",
      "the cabinet cannot be opened",
      "short or foreign cabinet header",
      "cabinet version is not 1.3",
      "seek or read past the cabinet's data",
      "out of memory",
      "unknown compression method",
      "damaged data block",
      "a file cannot be written",
      "reserve sizes differ between cabinets",
      "wrong next cabinet",
      "stopped",
  };
  std::string text = code > 0 && code <= CabErrorStopped ? texts[code] : "unknown error";
  if (code == CabErrorVersion) {
    char version[16];
    // The high bits hold the major version and the low byte the minor: 0x0104 adds " but 1.4".
    snprintf(version, sizeof version, "%u.%u", extra >> 8, extra & 0xFF);
    text += std::string(" but ") + version;
  }
  return text + " (reader error " + std::to_string(code) + ")";
}

void readParts(const std::vector<PartBytes>& parts, const FileVisitor& visitor,
               const std::function<void(size_t part, const PartTally&)>& partDone) {
  Session session;
  session.visitor = &visitor;
  // Holds pointers into `parts`, which must stay unchanged until the run ends.
  for (size_t i = 0; i < parts.size(); ++i) session.files[partFileName(i)] = &parts[i];
  struct Activation {
    explicit Activation(Session* s) { activeSession = s; }
    // Runs on a throw as well, so no pointer to a dead session remains.
    ~Activation() { activeSession = nullptr; }
  } activation(&session);
  // Declared after the activation and so destroyed before it: callbacks made while the reader
  // closes still find the session.
  ReaderHandle reader;
  for (size_t i = 0; i < parts.size(); ++i) {
    try {
      readOnePart(reader, session, i);
    } catch (const PackageError& e) {
      throw PackageError("part " + std::to_string(i + 1) + ": " + e.what());
    } catch (const CommandError& e) {
      throw CommandError("part " + std::to_string(i + 1) + ": " + e.what());
    }
    // Outside the try, so what partDone throws is not given a part's name.
    partDone(i, session.tally);
  }
}
