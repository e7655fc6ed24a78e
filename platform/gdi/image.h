// Device-independent bitmaps as they come from resource files and callers:
// parsed with every size checked, into plain pixel arrays the GDI turns
// into bitmaps and icons.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace nbwin::gdi {

struct DibImage {
  int width = 0;
  int height = 0;
  int bits_per_pixel = 0;
  bool black_and_white = false;  // 1 bit per pixel with a black/white table
  std::vector<uint32_t> pixels;  // top row first, 0x00RRGGBB
};

// A packed DIB: BITMAPINFOHEADER (or the older 12-byte core header), the
// colour table, then the rows. False for anything malformed or truncated.
bool parse_packed_dib(const uint8_t* data, size_t size, DibImage& out);

// Header and colour table in `info`, rows in `bits` (the two halves of
// CreateDIBitmap).
bool parse_dib(const uint8_t* info, size_t info_size, const uint8_t* bits, size_t bits_size,
               DibImage& out);

// An icon image: a packed DIB twice as high as the icon, the colour image
// and then a 1-bit AND mask. `mask` holds 1 where the screen shows through.
bool parse_icon_image(const uint8_t* data, size_t size, DibImage& color,
                      std::vector<uint8_t>& mask);

}  // namespace nbwin::gdi
