// The file callbacks of the stub, in the shape of a low-level file interface:
// integer handles with -1 for none, byte counts for read and write, 0 from a successful close.
// The cabinet reader, the package reader, the part splitter and the extraction driver all open
// their files through fileOpen, so every file follows one set of rules and one failure message.
#pragma once
#include <stdint.h>

// Open flags, as the low-level file interface numbers them.
const int32_t openReadOnly = 0;
const int32_t openWriteOnly = 1;
const int32_t openReadWrite = 2;
const int32_t openCreate = 0x100;
const int32_t openTruncate = 0x200;
const int32_t openExclusive = 0x400;
const int32_t openBinary = 0x8000;

// Flags exactly 0: read an existing file; exactly 1: write, created anew; anything else: read and
// write, opened or created; with openCreate or openTruncate always created anew; with
// openExclusive created new, failing when the file exists. A "C:\\\\dir" path is changed in
// place to "C:\\dir". A failure shows the platform's error text with the path as caption, in
// every run, and answers -1. `mode` is not used.
intptr_t fileOpen(char* path, int32_t flags, int32_t mode);
uint32_t fileRead(intptr_t handle, void* buffer, uint32_t count);
uint32_t fileWrite(intptr_t handle, const void* buffer, uint32_t count);
// Closes the handle, after fileFlush; answers 0, or -1 when the close or a held write failed.
int32_t fileClose(intptr_t handle);
// Origin 0 start, 1 current position, 2 end; answers the new position or -1.
int32_t fileSeek(intptr_t handle, int32_t distance, int32_t origin);

const uint32_t writeBehindSize = 1u << 20;

// Writing behind for the extracted files: the bytes are copied into one of two buffers of
// writeBehindSize, and each full buffer is written on the writer thread while the caller fills the
// other, so that decoding or reading the next bytes overlaps writing the last ones; the rest is
// written at the flush, so a file smaller than one buffer waits for no thread. Without the
// thread every write is made on the caller's thread. One file at a time: the caller flushes or
// closes a file before it writes another this way. Answers `count`, or 0 once a write of this file
// failed.
uint32_t fileWriteBehind(intptr_t handle, const void* buffer, uint32_t count);
// Writes what is held for the handle and waits for its writes to end, so that nothing changes the
// file afterwards; answers 0, or -1 when one of them failed since the file's first write. A
// handle with nothing held answers 0.
int32_t fileFlush(intptr_t handle);
// Starts the writer thread, when one can be started; fileStopWriter, once for each start, ends it
// once every file written behind is flushed or closed.
void fileStartWriter();
void fileStopWriter();
