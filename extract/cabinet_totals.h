// Totals of the files stored in cabinet images, and the units they are shown in. Portable: the
// free-space check of the extraction uses them on mapped part files.
#pragma once
#include <stdint.h>

// True when the data starts with "MSCF".
bool hasCabinetSignature(const uint8_t* data, uint32_t size);

// The sum of the size fields of `count` file entries starting at `entry`; the walk ends early at
// an entry or name that would reach past `end`.
uint32_t sumFileEntrySizes(const uint8_t* entry, uint32_t count, const uint8_t* end);

// The total of the file sizes of a cabinet image: 0 for data without the signature, or whose
// file table lies outside the data.
uint32_t cabinetFileTotal(const uint8_t* data, uint32_t size);

// `bytes` in the unit of its size: bytes below 1024, kilobytes below 1048576, else megabytes;
// `unitTextId` receives the string id of the unit's name.
double sizeInUnits(uint32_t bytes, int32_t* unitTextId);
