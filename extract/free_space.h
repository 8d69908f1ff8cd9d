// The free-space check before extraction: the sizes of all files stored in the part files
// against the free space of the destination drive.
#pragma once
#include <windows.h>
#include <stdint.h>

#include "extract/cabinet_totals.h"

// The status of partTotalSize for a part file that cannot be opened or mapped; 0 otherwise.
const int32_t partUnreadable = -10;

// The total of the part file's file sizes; *status partUnreadable or 0.
uint32_t partTotalSize(const char* path, int32_t* status);

// Free bytes on the drive root, 0 when unknown.
uint64_t freeBytesOnDrive(const char* root);

// The per-file test of the extraction: false when the drive root is known to have less free space
// than `size`. The drive is measured again only when the files passed since the last measurement,
// plus this one, could take more than was free then, and at least once a second, since other
// programs write to the drive too.
bool fileFitsOnDrive(const char* root, uint32_t size);

// 1 when the drive root can take the files of every part file; else 0, after telling the user
// (and asking to make room and retry while the space is short).
int32_t checkFreeSpace(const char* root, HWND owner);
