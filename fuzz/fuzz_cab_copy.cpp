// libFuzzer target: cabCopy on arbitrary bytes, with in-memory callbacks; a broken rule of the
// entry below traps.
//
// The bytes are one cabinet, or two when "MSCF" occurs again later on: the first is opened as
// "a.cab", every other name opens the second (or, without one, the first again). The handler
// writes every file whose name starts with an even byte, skips the others, and stops a repeated
// request for the next cabinet. runCabCopy answers 0, or the number of the broken rule:
//   1 a write to a handle other than the open output, or past the file's size
//   2 NotifyCloseFile for a file not completely written, or for another handle
//   3 a cabinet or output handle left open, or closed twice
//   4 memory left allocated
//   5 a stored name that the stub's rule lets through, with or without the folders, reaching
//     outside the destination
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "cabinet/cab_reader.h"
#include "fuzz/stays_inside.h"
#include "package/stored_name.h"

namespace {

const int maxHandles = 64;
const CabHandle outputHandle = 1000;

struct State {
  const uint8_t* data[2];
  uint32_t size[2];
  bool open[maxHandles];
  int file[maxHandles];
  uint32_t position[maxHandles];
  int handles;
  bool outputOpen;
  uint32_t outputSize, written;
  long allocations;
  int broken;
};

State& state() {
  static State s;
  return s;
}

void breakRule(int rule) {
  if (!state().broken) state().broken = rule;
}

void* fuzzAlloc(uint32_t size) {
  ++state().allocations;
  return malloc(size ? size : 1);
}
void fuzzFree(void* p) {
  --state().allocations;
  free(p);
}

CabHandle fuzzOpen(char* path, int32_t, int32_t) {
  State& s = state();
  if (s.handles == maxHandles) return -1;
  int file = strcmp(path, "a.cab") == 0 || !s.data[1] ? 0 : 1;
  int h = s.handles++;
  s.open[h] = true;
  s.file[h] = file;
  s.position[h] = 0;
  return h;
}

bool valid(CabHandle h) { return h >= 0 && h < state().handles && state().open[h]; }

uint32_t fuzzRead(CabHandle h, void* buffer, uint32_t count) {
  State& s = state();
  if (!valid(h)) return (uint32_t)-1;
  uint32_t size = s.size[s.file[h]], at = s.position[h];
  uint32_t n = at < size ? size - at : 0;
  if (n > count) n = count;
  if (n) memcpy(buffer, s.data[s.file[h]] + at, n);
  s.position[h] = at + n;
  return n;
}

int32_t fuzzSeek(CabHandle h, int32_t distance, int32_t origin) {
  State& s = state();
  if (!valid(h)) return -1;
  int64_t at = (origin == 1 ? (int64_t)s.position[h] : 0) + distance;
  if (at < 0 || at > INT32_MAX) return -1;
  s.position[h] = (uint32_t)at;
  return (int32_t)at;
}

uint32_t fuzzWrite(CabHandle h, const void*, uint32_t count) {
  State& s = state();
  if (h != outputHandle || !s.outputOpen || count > s.outputSize - s.written) breakRule(1);
  s.written += count;
  return count;
}

int32_t fuzzClose(CabHandle h) {
  State& s = state();
  if (h == outputHandle) {
    if (!s.outputOpen) breakRule(3);
    s.outputOpen = false;
    return 0;
  }
  if (!valid(h)) {
    breakRule(3);
    return -1;
  }
  s.open[h] = false;
  return 0;
}

int noLeadBytes(uint8_t) { return 0; }

void checkName(const char* name) {
  if (storedNameIsSafe(name, true, noLeadBytes) && !staysInside(name)) breakRule(5);
  const char* component = storedFileComponent(name, noLeadBytes);
  if (storedNameIsSafe(name, false, noLeadBytes) && (!staysInside(component) || holdsSeparator(component)))
    breakRule(5);
}

intptr_t fuzzNotify(int32_t kind, ReaderNotification* n) {
  State& s = state();
  switch (kind) {
    case NotifyCopyFile:
      checkName(n->fileName);
      if (n->fileName[0] & 1) return 0;
      if (s.outputOpen) breakRule(3);
      s.outputOpen = true;
      s.outputSize = (uint32_t)n->size;
      s.written = 0;
      return outputHandle;
    case NotifyCloseFile:
      if (n->handle != outputHandle || s.written != s.outputSize) breakRule(2);
      fuzzClose(n->handle);
      return 1;
    case NotifyNextCabinet:
      return n->error ? -1 : 0;
    default:
      return 0;
  }
}

int runCabCopy(const uint8_t* data, size_t size) {
  State& s = state();
  memset(&s, 0, sizeof s);
  if (size > 0x7FFFFFFF) return 0;
  s.data[0] = data;
  s.size[0] = (uint32_t)size;
  for (size_t at = 4; at + 4 <= size; ++at)
    if (memcmp(data + at, "MSCF", 4) == 0) {
      s.data[1] = data + at;
      s.size[1] = (uint32_t)(size - at);
      s.size[0] = (uint32_t)at;
      break;
    }
  ReaderError error = {0, 0};
  CabinetReader* reader =
      cabCreate(fuzzAlloc, fuzzFree, fuzzOpen, fuzzRead, fuzzWrite, fuzzClose, fuzzSeek, &error);
  if (!reader) return 4;
  CabHandle h = fuzzOpen((char*)"a.cab", 0, 0);
  CabinetInfo info;
  cabIsCabinet(reader, h, &info);
  fuzzClose(h);
  cabCopy(reader, "a.cab", "", fuzzNotify, 0, 0);
  if (s.data[1]) cabCopy(reader, "b.cab", "", fuzzNotify, 0, 0);
  cabDestroy(reader);
  for (int i = 0; i < s.handles; ++i)
    if (s.open[i]) breakRule(3);
  if (s.outputOpen) breakRule(3);
  if (s.allocations) breakRule(4);
  return s.broken;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (runCabCopy(data, size) != 0) __builtin_trap();
  return 0;
}
