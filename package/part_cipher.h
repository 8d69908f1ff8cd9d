// The password check value and the byte cipher of the parts of a protected package. The cipher
// hides a part's content from casual reading; it is not encryption.
#pragma once
#include <stdint.h>

// Mixed into the password to form the cipher key, as four little-endian bytes. A build setting
// (SFX_CIPHER_KEY), so that a distributor may choose an own value; the builder and the stub of one
// build share it, and a package works only with a stub of the same value.
const uint32_t cipherKeyConstant = SFX_CIPHER_KEY;

// The CRC-32 register (reflected polynomial 0xEDB88320) after 'count' bytes, from 'start', with no
// final complement.
uint32_t crc32(const uint8_t* bytes, uint32_t count, uint32_t start);

// A lossy per-byte shift and mask of a CRC: several passwords share one check value.
uint32_t mixCheckValue(uint32_t value);

// The check value stored in a protected package for this password.
uint32_t passwordCheckValue(const char* password);

// Reads a check-value text the way an unsigned base-16 conversion does: leading white space, an
// optional sign and 0x prefix, then hexadecimal digits up to the first other character; saturates
// at 0xFFFFFFFF.
uint32_t parseCheckValue(const char* text);

// Fills `key` (`length` bytes) with the key of the parts: password byte i XOR constant byte
// (i mod 4).
void deriveCipherKey(const char* password, uint32_t length, uint8_t* key);

uint8_t encodeCipherByte(uint8_t plain, uint8_t key);
uint8_t decodeCipherByte(uint8_t stored, uint8_t key);

enum CipherDirection { cipherDecode, cipherEncode };

// Transforms 'count' bytes of one part in place; 'offset' is the position of bytes[0] in the part,
// where the key position restarts at 0.
void cipherBytes(uint8_t* bytes, uint32_t count, uint32_t offset, const uint8_t* key,
                 uint32_t keyLength, CipherDirection direction);
