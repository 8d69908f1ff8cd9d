// make_avi: writes the progress dialog's animation, a small RLE8-compressed AVI clip of a dot
// circling a ring (40 frames, 32 x 32 pixels, 4 colours). The first and the last frame are whole
// pictures (key frames): the dialog shows the last one still and plays the clip from the first.
// Every other frame holds only the pixels that changed since the one before, which an animation
// played in order draws over the previous picture.
//
//   make_avi OUT.avi
//
// The clip in resources/ is this program's output; a unit test checks that they agree.
#include <math.h>
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "platform/byte_order.h"

namespace {

const int frameCount = 40;
const int side = 32;
const int framesPerSecond = 20;
const uint32_t palette[] = {0xF0F0F0, 0xC0C0C0, 0x2060C0, 0x80A0E0};  // 0x00RRGGBB

typedef std::vector<uint8_t> Bytes;

void put16(Bytes& out, uint32_t v) {
  out.resize(out.size() + 2);
  putLittle16(&out[out.size() - 2], (uint16_t)v);
}
void put32(Bytes& out, uint32_t v) {
  out.resize(out.size() + 4);
  putLittle32(&out[out.size() - 4], v);
}
void putTag(Bytes& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

Bytes chunk(const char* tag, const Bytes& body) {
  Bytes out;
  putTag(out, tag);
  put32(out, body.size());
  out.insert(out.end(), body.begin(), body.end());
  if (body.size() & 1) out.push_back(0);
  return out;
}

Bytes list(const char* type, const Bytes& body) {
  Bytes inner;
  putTag(inner, type);
  inner.insert(inner.end(), body.begin(), body.end());
  return chunk("LIST", inner);
}

// Pixel rows of frame n, bottom row first as bitmaps store them.
std::vector<uint8_t> framePixels(int n) {
  std::vector<uint8_t> pixels(side * side, 0);
  double angle = 2 * M_PI * n / frameCount;
  double dotX = 15.5 + 11 * cos(angle), dotY = 15.5 + 11 * sin(angle);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      double r = hypot(x - 15.5, y - 15.5);
      double d = hypot(x - dotX, y - dotY);
      uint8_t colour = 0;
      if (r > 9.5 && r < 12.5) colour = 1;
      if (d < 5.0) colour = 3;
      if (d < 3.5) colour = 2;
      pixels[(side - 1 - y) * side + x] = colour;
    }
  }
  return pixels;
}

void putRuns(Bytes& out, const uint8_t* pixels, int count) {
  for (int x = 0; x < count;) {
    int run = 1;
    while (x + run < count && pixels[x + run] == pixels[x] && run < 255) ++run;
    out.push_back(run);
    out.push_back(pixels[x]);
    x += run;
  }
}

// RLE8: runs of (count, colour), each row ended by 0 0, the bitmap by 0 1.
Bytes encodeRle8(const std::vector<uint8_t>& pixels) {
  Bytes out;
  for (int y = 0; y < side; ++y) {
    putRuns(out, &pixels[y * side], side);
    out.push_back(0);
    out.push_back(y == side - 1 ? 1 : 0);
  }
  return out;
}

// RLE8 over the previous picture: for each row with changes, a move (0 2 dx dy) to its first
// changed pixel and the runs up to its last; rows without changes are stepped over. A move goes
// right and up only, so a row whose changes start left of where the last one ended begins with an
// end of line (0 0), which moves to the row's start.
Bytes encodeRle8Delta(const std::vector<uint8_t>& previous, const std::vector<uint8_t>& pixels) {
  Bytes out;
  int x = 0, y = 0;  // where the next pixel would be drawn
  for (int row = 0; row < side; ++row) {
    int first = 0, last = side;
    while (first < side && pixels[row * side + first] == previous[row * side + first]) ++first;
    if (first == side) continue;
    while (pixels[row * side + last - 1] == previous[row * side + last - 1]) --last;
    if (row != y && first < x) {
      out.insert(out.end(), {0, 0});
      x = 0;
      ++y;
    }
    if (row != y || first != x) out.insert(out.end(), {0, 2, (uint8_t)(first - x), (uint8_t)(row - y)});
    putRuns(out, &pixels[row * side + first], last - first);
    x = last;
    y = row;
  }
  out.insert(out.end(), {0, 1});
  return out;
}

Bytes makeClip() {
  std::vector<Bytes> frames;
  uint32_t largest = 0;
  std::vector<uint8_t> previous;
  for (int n = 0; n < frameCount; ++n) {
    std::vector<uint8_t> pixels = framePixels(n);
    bool key = n == 0 || n == frameCount - 1;
    frames.push_back(key ? encodeRle8(pixels) : encodeRle8Delta(previous, pixels));
    if (frames.back().size() > largest) largest = frames.back().size();
    previous = pixels;
  }
  const int colours = sizeof palette / sizeof palette[0];

  Bytes mainHeader;
  put32(mainHeader, 1000000 / framesPerSecond);
  put32(mainHeader, largest * framesPerSecond);
  put32(mainHeader, 0);
  put32(mainHeader, 0x10);  // has an index
  put32(mainHeader, frameCount);
  put32(mainHeader, 0);
  put32(mainHeader, 1);  // streams
  put32(mainHeader, largest);
  put32(mainHeader, side);
  put32(mainHeader, side);
  for (int i = 0; i < 4; ++i) put32(mainHeader, 0);

  Bytes streamHeader;
  putTag(streamHeader, "vids");
  putTag(streamHeader, "mrle");
  put32(streamHeader, 0);
  put16(streamHeader, 0);
  put16(streamHeader, 0);
  put32(streamHeader, 0);
  put32(streamHeader, 1);                // scale
  put32(streamHeader, framesPerSecond);  // rate
  put32(streamHeader, 0);
  put32(streamHeader, frameCount);
  put32(streamHeader, largest);
  put32(streamHeader, 0xFFFFFFFF);
  put32(streamHeader, 0);
  put16(streamHeader, 0);
  put16(streamHeader, 0);
  put16(streamHeader, side);
  put16(streamHeader, side);

  Bytes format;
  put32(format, 40);
  put32(format, side);
  put32(format, side);
  put16(format, 1);
  put16(format, 8);
  put32(format, 1);  // BI_RLE8
  put32(format, largest);
  put32(format, 0);
  put32(format, 0);
  put32(format, colours);
  put32(format, 0);
  for (uint32_t rgb : palette) put32(format, rgb);  // blue, green, red, 0 in memory order

  Bytes streamList = chunk("strh", streamHeader);
  Bytes strf = chunk("strf", format);
  streamList.insert(streamList.end(), strf.begin(), strf.end());
  Bytes headers = chunk("avih", mainHeader);
  Bytes strl = list("strl", streamList);
  headers.insert(headers.end(), strl.begin(), strl.end());

  Bytes movie, index;
  uint32_t offset = 4;  // from the "movi" type
  for (size_t n = 0; n < frames.size(); ++n) {
    const Bytes& frame = frames[n];
    Bytes c = chunk("00dc", frame);
    putTag(index, "00dc");
    put32(index, n == 0 || n + 1 == frames.size() ? 0x10 : 0);  // key frame
    put32(index, offset);
    put32(index, frame.size());
    offset += c.size();
    movie.insert(movie.end(), c.begin(), c.end());
  }

  Bytes body;
  putTag(body, "AVI ");
  Bytes hdrl = list("hdrl", headers), movi = list("movi", movie), idx1 = chunk("idx1", index);
  body.insert(body.end(), hdrl.begin(), hdrl.end());
  body.insert(body.end(), movi.begin(), movi.end());
  body.insert(body.end(), idx1.begin(), idx1.end());
  return chunk("RIFF", body);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: make_avi OUT.avi\n");
    return 2;
  }
  Bytes clip = makeClip();
  FILE* out = fopen(argv[1], "wb");
  if (!out || fwrite(clip.data(), 1, clip.size(), out) != clip.size() || fclose(out) != 0) {
    fprintf(stderr, "make_avi: cannot write %s\n", argv[1]);
    return 1;
  }
  printf("wrote %s: %zu bytes, %d frames\n", argv[1], clip.size(), frameCount);
  return 0;
}
