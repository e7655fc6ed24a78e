/*
 * Turns bitmap and icon files into device-independent bitmaps held in one byte vector: a 40-byte
 * header, the colour table, then rows bottom-up, each padded to 4 bytes. The parsers check sizes
 * and offsets against the file before copying, and report the first problem as an ImageError with
 * the output left empty. Icons and scaled pictures go through a top-down pixel array and come out
 * as 24-bit pictures without a table, while a parsed bitmap keeps its own depth and table. The
 * palette functions work apart from this: they start from 20 fixed colours and fold the colour
 * tables of further pictures into one list of at most 256.
 */
#include "jbimage.h"

#include <algorithm>
#include <cstdlib>

namespace jotboard {

namespace {

// Pictures larger than this are refused: a button is never near it, and a
// header may not make us allocate what the file does not hold.
constexpr int kMaxSide = 4096;

// The readers take the least significant byte first and check no bounds, so the caller must have
// compared the span's size with the offset beforehand.
uint32_t u16(std::span<const uint8_t> d, size_t at) { return d[at] | (d[at + 1] << 8); }
uint32_t u32(std::span<const uint8_t> d, size_t at) {
  // The top byte is widened to unsigned before the shift; as a plain int, a value of 128 or more
  // would be shifted into the sign bit.
  return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (static_cast<uint32_t>(d[at + 3]) << 24);
}
int32_t i32(std::span<const uint8_t> d, size_t at) { return static_cast<int32_t>(u32(d, at)); }
void put16(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  v[at] = static_cast<uint8_t>(x);
  v[at + 1] = static_cast<uint8_t>(x >> 8);
}
void put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + static_cast<size_t>(i)] = static_cast<uint8_t>(x >> (8 * i));
}

// Bytes not written here stay zero, which among others means no compression. The height is stored
// positive, which marks the rows as bottom-up, and pixel() counts on that.
std::vector<uint8_t> header40(int width, int height, int bits, int colours, uint32_t image) {
  std::vector<uint8_t> h(40, 0);
  put32(h, 0, 40);
  put32(h, 4, static_cast<uint32_t>(width));
  put32(h, 8, static_cast<uint32_t>(height));
  put16(h, 12, 1);
  put16(h, 14, static_cast<uint32_t>(bits));
  put32(h, 20, image);
  put32(h, 32, static_cast<uint32_t>(colours));
  return h;
}

// Index or colour of one pixel of a row of `bits` per pixel.
uint32_t sample(const uint8_t* row, int x, int bits) {
  switch (bits) {
    // The leftmost pixel sits in the highest bit: x = 10 is byte 1 shifted right by 5.
    case 1: return (row[x / 8] >> (7 - x % 8)) & 1;
    // Two pixels share a byte, the even x in the high half and the odd x in the low half.
    case 4: return (row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF;
    case 8: return row[x];
    // The file order is blue, green, red, so the value comes out as 0xRRGGBB, which is how
    // colour_of() splits it again.
    case 24: return row[3 * x] | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16);
    // The fourth byte of a 32-bit pixel is left out, so any alpha in it has no effect.
    case 32: return row[4 * x] | (row[4 * x + 1] << 8) | (row[4 * x + 2] << 16);
    default: return 0;
  }
}

// At 24 bits and more the sample is itself the colour; below that it is an index into 4-byte
// entries stored blue, green, red, unused. An index past the table gives a default Rgb instead of
// reading beyond it.
Rgb colour_of(uint32_t s, int bits, std::span<const uint8_t> table, int colours) {
  if (bits >= 24) return {static_cast<uint8_t>(s >> 16), static_cast<uint8_t>(s >> 8), static_cast<uint8_t>(s)};
  if (s >= static_cast<uint32_t>(colours)) return {};
  const uint8_t* e = table.data() + 4 * s;
  return {e[2], e[1], e[0]};
}

}  // namespace

// The header is read from the bytes on each call, and fewer than 40 bytes count as a picture of
// size zero. This is how the cleared output of a failed parse answers.
int Dib::width() const { return bytes.size() >= 40 ? static_cast<int>(u32(bytes, 4)) : 0; }
int Dib::height() const { return bytes.size() >= 40 ? static_cast<int>(u32(bytes, 8)) : 0; }
int Dib::bit_count() const { return bytes.size() >= 40 ? static_cast<int>(u16(bytes, 14)) : 0; }
int Dib::colours() const {
  return bytes.size() >= 40 ? colour_table_entries(u32(bytes, 32), bit_count()) : 0;
}
std::span<const uint8_t> Dib::bits() const {
  // The pixel rows have no stored offset: they start right behind the table, so the colour count
  // in the header must match the entries really present.
  size_t at = 40 + 4 * static_cast<size_t>(colours());
  return at <= bytes.size() ? std::span<const uint8_t>(bytes).subspan(at) : std::span<const uint8_t>();
}
Rgb Dib::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width() || y >= height()) return {};
  const uint32_t stride = row_bytes(width(), bit_count());
  std::span<const uint8_t> b = bits();
  // y counts from the top but rows are stored bottom-up, so in a picture 10 high y = 0 is stored
  // row 9.
  size_t at = static_cast<size_t>(height() - 1 - y) * stride;
  if (at + stride > b.size()) return {};
  std::span<const uint8_t> table(bytes.data() + 40, 4 * static_cast<size_t>(colours()));
  return colour_of(sample(b.data() + at, x, bit_count()), bit_count(), table, colours());
}

int colour_table_entries(uint32_t colours_used, int bit_count) {
  if (bit_count > 8) return 0;
  // A count of zero in the header means the full table for the depth, so 0 at 8 bits gives 256. A
  // nonzero count is returned unchecked; the parsers compare it with 1 << bits first.
  if (colours_used) return static_cast<int>(colours_used);
  switch (bit_count) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
  }
}

uint32_t row_bytes(int width, int bit_count) {
  // Rounds the row up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
  // words, 16 bytes. The product is taken in 64 bits so that it cannot overflow.
  return static_cast<uint32_t>((static_cast<uint64_t>(width) * static_cast<uint32_t>(bit_count) + 31) / 32 * 4);
}

ImageError parse_bitmap_file(std::span<const uint8_t> file, Dib& out) {
  out.bytes.clear();
  // 18 bytes are just enough to read the info header's size field, so a file with another header
  // kind is reported as HeaderSize even when it is shorter than 54 bytes.
  if (file.size() < 14 + 4) return ImageError::TooShort;
  if (file[0] != 'B' || file[1] != 'M') return ImageError::NotBitmap;
  if (u32(file, 14) != 40) return ImageError::HeaderSize;
  if (file.size() < 14 + 40) return ImageError::TooShort;
  const int32_t width = i32(file, 18), height = i32(file, 22);
  const uint32_t planes = u16(file, 26), bits = u16(file, 28), compression = u32(file, 30);
  // A negative height is legal and means top-down rows. The range must be tested before std::abs
  // below, which is undefined for the most negative int.
  if (width <= 0 || width > kMaxSide || height == 0 || height < -kMaxSide || height > kMaxSide)
    return ImageError::BadSize;
  if (planes != 1 || compression != 0 || (bits != 1 && bits != 4 && bits != 8 && bits != 24))
    return ImageError::BadBitCount;
  const uint32_t used = u32(file, 46);
  if (bits <= 8 && used > (1u << bits)) return ImageError::BadColours;
  const int colours = colour_table_entries(bits <= 8 ? used : 0, static_cast<int>(bits));
  const size_t table_at = 14 + 40, table_bytes = 4 * static_cast<size_t>(colours);
  if (table_at + table_bytes > file.size()) return ImageError::Truncated;
  const int rows = std::abs(height);
  const uint32_t stride = row_bytes(width, static_cast<int>(bits));
  // The header's own image size is not trusted: the rows are what we read.
  const size_t image = static_cast<size_t>(stride) * static_cast<size_t>(rows);
  // Zero is taken to mean that the rows follow the table directly. An offset inside the headers or
  // table is refused, and testing it against the file size first keeps the subtraction from
  // wrapping.
  size_t bits_at = u32(file, 10);
  if (bits_at == 0) bits_at = table_at + table_bytes;
  if (bits_at < table_at + table_bytes) return ImageError::BadOffset;
  if (bits_at > file.size() || file.size() - bits_at < image) return ImageError::Truncated;
  // The resolved colour count is written, not the file's zero, so Dib::colours() finds the same
  // table that is copied next.
  out.bytes = header40(width, rows, static_cast<int>(bits), colours, static_cast<uint32_t>(image));
  out.bytes.insert(out.bytes.end(), file.begin() + table_at, file.begin() + static_cast<long>(table_at + table_bytes));
  const size_t start = out.bytes.size();
  out.bytes.resize(start + image);
  for (int r = 0; r < rows; ++r) {
    // Rows are kept bottom-up; a top-down file (negative height) is turned.
    int from = height > 0 ? r : rows - 1 - r;
    std::copy_n(file.begin() + static_cast<long>(bits_at + static_cast<size_t>(from) * stride), stride,
                out.bytes.begin() + static_cast<long>(start + static_cast<size_t>(r) * stride));
  }
  return ImageError::None;
}

// Above 7 bits the deepest image strictly below the screen's depth wins, but the search starts
// from entry 0, which stays if nothing beats it: {4, 8, 24} on a 24-bit screen gives 1, {32, 8}
// gives 0. On lower depths an exact match is wanted, else entry 0. Among equals the first is kept,
// and -1 is returned for an empty list.
int choose_icon_image(std::span<const int> bit_counts, int screen_bits) {
  if (bit_counts.empty()) return -1;
  int taken = 0;
  if (screen_bits > 7) {
    for (size_t i = 0; i < bit_counts.size(); ++i)
      if (bit_counts[i] < screen_bits && bit_counts[i] > bit_counts[static_cast<size_t>(taken)])
        taken = static_cast<int>(i);
    return taken;
  }
  for (size_t i = 0; i < bit_counts.size(); ++i)
    if (bit_counts[i] == screen_bits) return static_cast<int>(i);
  return 0;
}

ImageError parse_icon_file(std::span<const uint8_t> file, int screen_bits, Rgb face, Dib& out) {
  out.bytes.clear();
  // A directory with one entry and one image header at least; a small
  // 16 x 16 icon is shorter than some readers would accept.
  if (file.size() < 6 + 16 + 40) return ImageError::TooShort;
  if (u16(file, 0) != 0 || u16(file, 2) != 1) return ImageError::NotIcon;
  const uint32_t count = u16(file, 4);
  if (count == 0) return ImageError::NoImage;
  if (6 + 16 * static_cast<size_t>(count) > file.size()) return ImageError::Truncated;
  // Each image's place, checked against the file, and its bit count.
  struct Image {
    size_t at = 0, size = 0;
    int bits = 0;
  };
  std::vector<Image> images;
  std::vector<int> bit_counts;
  // The whole directory is checked, so one bad entry refuses the file even if another image would
  // have been chosen. The depth comes from the image's own header, not from its directory entry.
  for (uint32_t i = 0; i < count; ++i) {
    const size_t e = 6 + 16 * static_cast<size_t>(i);
    Image im{u32(file, e + 12), u32(file, e + 8), 0};
    if (im.at > file.size() || file.size() - im.at < im.size || im.size < 40) return ImageError::BadOffset;
    if (u32(file, im.at) != 40) return ImageError::HeaderSize;
    im.bits = static_cast<int>(u16(file, im.at + 14));
    images.push_back(im);
    bit_counts.push_back(im.bits);
  }
  const Image& im = images[static_cast<size_t>(choose_icon_image(bit_counts, screen_bits))];
  std::span<const uint8_t> d = file.subspan(im.at, im.size);
  const int32_t width = i32(d, 4), double_height = i32(d, 8);
  const int bits = im.bits;
  // The header's height covers the colour rows and the mask rows together, hence it must be even:
  // 64 stands for a picture 32 high.
  if (width <= 0 || width > 256 || double_height <= 0 || double_height % 2 || double_height / 2 > 256)
    return ImageError::BadSize;
  if (u16(d, 12) != 1 || u32(d, 16) != 0 ||
      (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32))
    return ImageError::BadBitCount;
  const int height = double_height / 2;
  const uint32_t used = u32(d, 32);
  if (bits <= 8 && used > (1u << bits)) return ImageError::BadColours;
  const int colours = colour_table_entries(bits <= 8 ? used : 0, bits);
  const size_t table = 40, colour_at = table + 4 * static_cast<size_t>(colours);
  // The mask's rows are padded to 32 bits like any bitmap's.
  const size_t colour_bytes = static_cast<size_t>(row_bytes(width, bits)) * static_cast<size_t>(height);
  const size_t mask_stride = row_bytes(width, 1), mask_at = colour_at + colour_bytes;
  // A 16 x 16 image of 4 bits with a full table needs 40 + 64 bytes up to the colour rows, 16 rows
  // of 8 bytes, then 16 mask rows of 4: 296 bytes in all.
  if (mask_at + mask_stride * static_cast<size_t>(height) > d.size()) return ImageError::Truncated;
  std::span<const uint8_t> tab = d.subspan(table, 4 * static_cast<size_t>(colours));
  std::vector<Rgb> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    const int row = height - 1 - y;  // rows are bottom-up
    const uint8_t* c = d.data() + colour_at + static_cast<size_t>(row) * row_bytes(width, bits);
    const uint8_t* m = d.data() + mask_at + static_cast<size_t>(row) * mask_stride;
    for (int x = 0; x < width; ++x) {
      Rgb colour = colour_of(sample(c, x, bits), bits, tab, colours);
      // A set mask bit with colour zero shows the face, a set bit with another colour inverts the
      // face by it, and a clear bit shows the icon's colour.
      const bool masked = (m[x / 8] >> (7 - x % 8)) & 1;
      // face AND mask, then XOR the colour bits.
      Rgb base = masked ? face : Rgb{};
      pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] = {
          static_cast<uint8_t>(base.r ^ colour.r), static_cast<uint8_t>(base.g ^ colour.g),
          static_cast<uint8_t>(base.b ^ colour.b)};
    }
  }
  out = make_dib24(width, height, pixels);
  return ImageError::None;
}

// Expects width * height pixels, top row first, and does not check the vector's length. Padding
// bytes at the row ends stay zero.
Dib make_dib24(int width, int height, const std::vector<Rgb>& top_down) {
  Dib dib;
  const uint32_t stride = row_bytes(width, 24);
  dib.bytes = header40(width, height, 24, 0, stride * static_cast<uint32_t>(height));
  const size_t start = dib.bytes.size();
  dib.bytes.resize(start + static_cast<size_t>(stride) * static_cast<size_t>(height), 0);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = dib.bytes.data() + start + static_cast<size_t>(height - 1 - y) * stride;
    for (int x = 0; x < width; ++x) {
      const Rgb& p = top_down[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
      row[3 * x] = p.b;
      row[3 * x + 1] = p.g;
      row[3 * x + 2] = p.r;
    }
  }
  return dib;
}

// Takes the nearest source pixel without blending: from 32 wide to 16, x = 3 reads source x = 6.
// The result has no colour table, so colours for the palette must be taken from the picture before
// scaling.
Dib scale_dib(const Dib& dib, int width, int height) {
  width = std::max(width, 1);
  height = std::max(height, 1);
  std::vector<Rgb> px(static_cast<size_t>(width) * static_cast<size_t>(height));
  const int sw = std::max(dib.width(), 1), sh = std::max(dib.height(), 1);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      px[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
          dib.pixel(x * sw / width, y * sh / height);
  return make_dib24(width, height, px);
}

std::vector<Rgb> dib_colour_table(const Dib& dib) {
  std::vector<Rgb> out;
  const int n = dib.colours();
  // An entry is read if all four of its bytes are there, so a table cut short gives fewer colours.
  for (int i = 0; i < n && 40 + 4 * static_cast<size_t>(i) + 3 < dib.bytes.size(); ++i) {
    const uint8_t* e = dib.bytes.data() + 40 + 4 * i;
    out.push_back({e[2], e[1], e[0]});
  }
  return out;
}

PadPalette default_pad_palette() {
  // The 20 colours every palette device reserves, in their usual order.
  static const Rgb kDefault[20] = {
      {0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
      {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
      {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},
      {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
  PadPalette p;
  // These entries must stay first, since merge_into_pad_palette() recognises them by an index
  // below 20.
  p.entries.assign(std::begin(kDefault), std::end(kDefault));
  return p;
}

void merge_into_pad_palette(PadPalette& pad, std::span<const Rgb> colours) {
  if (!pad.building) return;
  // Counts calls, not colours: the whole call uses the same weight m.
  const int m = ++pad.merges;
  for (const Rgb& c : colours) {
    // Higher than any distance can be, as the largest is (255 + 255 + 127) / 3 = 212, so the first
    // entry is always taken as a start. Blue counts half.
    int best = 300;
    size_t at = 0;
    for (size_t i = 0; i < pad.entries.size(); ++i) {
      const Rgb& e = pad.entries[i];
      int d = (std::abs(e.g - c.g) + std::abs(e.r - c.r) + std::abs(e.b - c.b) / 2) / 3;
      if (d < best) {
        best = d;
        at = i;
      }
    }
    // A near colour is averaged into its entry, and so is a far one once 256 entries are reached.
    // In the second merge, 103 meeting 100 gives (100 * 2 + 103) / 3 = 101. If the nearest is one
    // of the first 20, that entry stays as it is and the colour is dropped.
    if (best < 4 || pad.entries.size() >= 256) {
      if (at >= 20) {
        Rgb& e = pad.entries[at];
        e.r = static_cast<uint8_t>((e.r * m + c.r) / (m + 1));
        e.g = static_cast<uint8_t>((e.g * m + c.g) / (m + 1));
        e.b = static_cast<uint8_t>((e.b * m + c.b) / (m + 1));
      }
    } else {
      // Entries added here take part in the search for the later colours of the same call, so near
      // duplicates within one table share an entry.
      pad.entries.push_back(c);
    }
  }
}

}  // namespace jotboard
