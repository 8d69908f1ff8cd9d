// Where centerWindow puts a window. Portable.
#pragma once
#include <stdint.h>

struct PlacementRect {
  int32_t left, top, right, bottom;
};

struct PlacementPoint {
  int32_t x, y;
};

// The top-left corner of a window of `width` and `height` centred on `centre` and kept inside
// `bounds`; a window larger than the bounds lines up with their left or top edge.
PlacementPoint centredPosition(const PlacementRect& centre, int32_t width, int32_t height,
                               const PlacementRect& bounds);
