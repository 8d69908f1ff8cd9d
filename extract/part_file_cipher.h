// Deciphering a part file in place.
#pragma once
#include <stdint.h>

#include "package/part_cipher.h"

// Transforms the whole file at 'path' through one writable mapping; 1 when done, 0 when the file
// cannot be opened or mapped (an empty file cannot be mapped), which leaves it unchanged.
int32_t cipherPartFile(const char* path, const char* password, uint32_t length,
                       CipherDirection direction);
