// Rectangle regions for the window layer: update regions are kept as the
// same banded rectangle lists that region handles hold.
#pragma once

#include <vector>

#include "win/types.h"

namespace nbwin::gdi {

// The rectangles of a region handle: disjoint, sorted top to bottom and
// left to right. False for a handle that is not a region.
bool region_rects(HRGN region, std::vector<RECT>& out);
// Replaces a region's rectangles (any list; it is normalised).
bool set_region_rects(HRGN region, const std::vector<RECT>& rects);
// CombineRgn on plain lists: mode is RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF or
// RGN_COPY (a). The result is normalised.
std::vector<RECT> combine_rects(const std::vector<RECT>& a, const std::vector<RECT>& b,
                                int mode);
// The bounding box of a list ({0,0,0,0} when empty).
RECT rects_box(const std::vector<RECT>& rects);

}  // namespace nbwin::gdi
