// Pictures of the button pad: ".BMP" and ".ICO" files read into packed
// device-independent bitmaps (40-byte header, colour table, bits), and the
// pad palette the pictures share. Every size in a file is checked against
// the file before it is used.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace jotboard {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// A packed DIB: BITMAPINFOHEADER (40 bytes), colour table (4 bytes an
// entry: blue, green, red, 0), bottom-up rows padded to 32 bits.
struct Dib {
  std::vector<uint8_t> bytes;
  int width() const;
  int height() const;
  int bit_count() const;
  int colours() const;  // entries of the colour table
  std::span<const uint8_t> bits() const;
  Rgb pixel(int x, int y) const;  // y counted from the top
};

// Entries of a colour table: the colours-used count of a 40-byte header
// when set, else by bit count 1 -> 2, 4 -> 16, 8 -> 256, others none.
int colour_table_entries(uint32_t colours_used, int bit_count);
uint32_t row_bytes(int width, int bit_count);

// Why a picture was refused (for tests and messages).
enum class ImageError { None, TooShort, NotBitmap, HeaderSize, BadSize, BadBitCount, BadColours, BadOffset,
                        Truncated, NotIcon, NoImage };

// Bitmap files: the "BM" file header and a 40-byte header (a 12-byte one is
// refused); 1, 4, 8 or 24 bits, uncompressed, bottom-up or top-down (the
// result is bottom-up).
ImageError parse_bitmap_file(std::span<const uint8_t> file, Dib& out);

// Icon files: type 1 directory, the image chosen by the screen's bits per
// pixel as the pad does; the result is a 24-bit picture of the image with
// the masked parts in `face`.
ImageError parse_icon_file(std::span<const uint8_t> file, int screen_bits, Rgb face, Dib& out);

// The directory entry the pad would take for a screen of `screen_bits`.
int choose_icon_image(std::span<const int> bit_counts, int screen_bits);

// The pad palette: the 20 default colours first, at most 256 entries.
struct PadPalette {
  std::vector<Rgb> entries;
  int merges = 0;
  bool building = false;  // only pictures chosen while editing add colours
};
PadPalette default_pad_palette();
// Merges a picture's colours into the palette (when building is on).
void merge_into_pad_palette(PadPalette& pad, std::span<const Rgb> colours);
std::vector<Rgb> dib_colour_table(const Dib& dib);

// Scales a picture to `width` x `height` (nearest pixel, colour on colour)
// as a 24-bit DIB.
Dib scale_dib(const Dib& dib, int width, int height);
// A 24-bit DIB of `width` x `height` from top-down pixels.
Dib make_dib24(int width, int height, const std::vector<Rgb>& top_down);

}  // namespace jotboard
