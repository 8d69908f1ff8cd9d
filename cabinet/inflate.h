// Deflate decoder for MSZIP folders: each data block is one deflate stream whose matches may reach
// back into the 32 KiB of output that earlier blocks of the folder produced.
//
// Memory safety: inflaterRun never reads outside in[0, inSize), never writes outside the
// Inflater, and a match reaching before the history kept since the last reset is damage.
#pragma once
#include <stdint.h>

const uint32_t inflateHistorySize = 32768;
const uint32_t inflateMaxOutput = 65535;  // per run: what one block header can state
// A symbol may start at the output's end and write this far past it (a longest match and its
// copy's overrun) before the decoder finds it too long.
const uint32_t inflateCopySlack = 288;

// First-level lookup tables index this many bits; longer codes (up to 15 bits) go through
// subtables of a fixed size, one per first-level prefix, at most one per symbol.
const unsigned litlenTableBits = 11;
const unsigned litlenSubBits = 15 - litlenTableBits;
const unsigned distTableBits = 8;
const unsigned distSubBits = 15 - distTableBits;
const uint32_t litlenSymbols = 288;
const uint32_t distSymbols = 32;
const uint32_t litlenTableSize = (1u << litlenTableBits) + litlenSymbols * (1u << litlenSubBits);
const uint32_t distTableSize = (1u << distTableBits) + distSymbols * (1u << distSubBits);

// Room for the history and a run's largest output; runs write their output after the previous
// one's, and the history slides to the window's start only when the next run might not fit, so
// that with runs of 32 KiB it moves once every third run.
const uint32_t inflateWindowSize = 3 * inflateHistorySize;

struct Inflater {
  uint32_t historyEnd;   // where in the window the history ends and the next run's output starts
  uint32_t litlenTemplate[litlenSymbols];  // table entries without their code length
  uint32_t distTemplate[distSymbols];
  uint32_t fixedLitlen[1u << litlenTableBits];
  uint32_t fixedDist[1u << distTableBits];
  uint32_t litlen[litlenTableSize];
  uint32_t dist[distTableSize];
  uint8_t window[inflateWindowSize + inflateCopySlack];
};

// Prepares a fresh Inflater (no history).
void inflaterInit(Inflater* inflater);
// Forgets the history: the next run starts a new folder.
void inflaterReset(Inflater* inflater);
// Decodes one deflate stream (up to its final block, or to the end of the input at a block
// boundary) yielding at most outLimit bytes. Answers 1 with the bytes at *out, valid until the
// next run or reset, or 0 for damaged data.
int32_t inflaterRun(Inflater* inflater, const uint8_t* in, uint32_t inSize, uint32_t outLimit,
                    uint8_t** out, uint32_t* outSize);
