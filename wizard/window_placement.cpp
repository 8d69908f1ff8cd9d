#include "wizard/window_placement.h"

namespace {

// Centred on [low, high] and moved inside [lowest, highest]; the low edge wins when it does not fit.
int32_t centredStart(int32_t low, int32_t high, int32_t size, int32_t lowest, int32_t highest) {
  int32_t start = (low + high) / 2 - size / 2;
  if (start < lowest) return lowest;
  if (start + size > highest) return highest - size;
  return start;
}

}  // namespace

PlacementPoint centredPosition(const PlacementRect& centre, int32_t width, int32_t height,
                               const PlacementRect& bounds) {
  return {centredStart(centre.left, centre.right, width, bounds.left, bounds.right),
          centredStart(centre.top, centre.bottom, height, bounds.top, bounds.bottom)};
}
