// LZX decoder for LZX folders. A folder is one LZX stream: its data blocks are the stream's frames
// of lzxFrameSize output bytes each (the last may be shorter), and each frame's compressed bytes
// end on a 16-bit boundary, so every data block starts a fresh bit reader while the window, the
// three repeated offsets, the code lengths and the block being decoded carry over.
//
// Memory safety: lzxRun never reads outside in[0, inSize) and writes only into the window and the
// decoder's frame buffer. Every count taken from the stream (block sizes, match lengths and
// distances, code-length runs, raw bytes) is compared with the room left, as a difference of
// in-range values, before any pointer moves by it; damage of any kind makes lzxRun answer 0.
//
// Our reading of the points the format leaves open, which the encoder follows:
//   - a match ends within its frame and within its block;
//   - a match reaches no further back than the folder's first byte;
//   - an uncompressed block's header is followed by 1 to 16 bits of padding up to the next
//     16-bit boundary, and a block of odd size by one padding byte after its data;
//   - only the last frame of a folder may be shorter than lzxFrameSize.
#pragma once
#include <stdint.h>

const uint32_t lzxFrameSize = 32768;
const uint32_t lzxMinWindowBits = 15;
const uint32_t lzxMaxWindowBits = 21;
const uint32_t lzxMainTableBits = 12;
const uint32_t lzxLengthTableBits = 10;
const uint32_t lzxSmallTableBits = 7;  // pretree and aligned-offset tree
const uint32_t lzxMostMainSymbols = 256 + 8 * 50;
const uint32_t lzxLengthSymbols = 249;
const uint32_t lzxPretreeSymbols = 20;
const uint32_t lzxAlignedSymbols = 8;
const uint32_t lzxLengthHeaders = 7;  // match lengths 2 to 8 need no length-tree symbol
const uint32_t lzxShortestMatch = 2;
const uint32_t lzxLongestMatch = 257;
const uint32_t lzxLongestCode = 16;
const uint32_t lzxBlockVerbatim = 1;
const uint32_t lzxBlockAligned = 2;
const uint32_t lzxBlockUncompressed = 3;
// Call translation covers the frames before this index, and in each longer frame the bytes
// before its last lzxUntranslatedTail.
const uint32_t lzxTranslatedFrames = 32768;
const uint32_t lzxUntranslatedTail = 10;

// Footer bits of a position slot: the offset bits that follow its main-tree symbol.
inline uint32_t lzxFooterBits(uint32_t slot) {
  if (slot < 4) return 0;
  uint32_t bits = (slot - 2) >> 1;
  return bits < 17 ? bits : 17;
}
// Position slots of a window: 30 to 38 for 2^15 to 2^19 bytes, then 42 and 50.
inline uint32_t lzxSlotCount(uint32_t windowBits) {
  return windowBits == 21 ? 50 : windowBits == 20 ? 42 : 2 * windowBits;
}
// The first formatted offset (offset + 2) of a slot from 3 on; slots 0 to 2 name the repeated
// offsets.
inline uint32_t lzxSlotBase(uint32_t slot) {
  if (slot < 4) return slot;
  if (slot >= 36) return (1u << 18) + ((slot - 36) << 17);
  return (2u | (slot & 1)) << (lzxFooterBits(slot));
}

// A canonical code: the symbols sorted by code, and a lookup table of the codes' first tableBits
// bits, a width fixed for each of the decoder's codes; its arrays hold the largest code.
struct LzxCode {
  uint16_t count[17];  // codes of each length
  uint16_t sorted[lzxMostMainSymbols];
  uint16_t table[1u << lzxMainTableBits];  // (symbol << 5) | length; 0 when longer or unused
};

struct LzxDecoder {
  uint8_t* window;      // windowSize bytes, from the reader's allocator
  uint32_t windowSize;  // 2^15 to 2^21
  uint32_t mainSymbols;
  uint32_t produced;      // bytes the folder's frames have yielded so far
  uint32_t frames;        // frames decoded so far
  uint32_t lastFrameShort;  // a short frame ended the stream
  uint32_t headerRead;
  uint32_t translationSize;  // 0: no call translation
  uint32_t blockType;
  uint32_t blockLeft;  // bytes the current block still yields
  uint32_t blockOdd;   // the current uncompressed block has an odd size
  uint32_t repeated[3];
  uint8_t mainLengths[lzxMostMainSymbols];
  uint8_t lengthLengths[lzxLengthSymbols];
  uint8_t alignedLengths[lzxAlignedSymbols];
  LzxCode main, length, aligned, pretree;
  uint8_t frame[lzxFrameSize];  // a frame after the call translation is undone
};

// Window size bits of a folder's compression type, or 0 when outside 15 to 21.
uint32_t lzxWindowBits(uint16_t compressionType);
// Prepares a decoder for windows of 2^windowBits bytes; `window` holds that many bytes.
void lzxInit(LzxDecoder* decoder, uint8_t* window, uint32_t windowBits);
// Forgets the stream: the next run starts a new folder.
void lzxReset(LzxDecoder* decoder);
// Decodes the next frame, which yields outSize bytes, from one data block's compressed bytes.
// Answers 1 with the bytes at *out (valid until the next run or reset), or 0 for damaged data.
int32_t lzxRun(LzxDecoder* decoder, const uint8_t* in, uint32_t inSize, uint32_t outSize,
               uint8_t** out);
