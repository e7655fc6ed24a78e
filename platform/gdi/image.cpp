// Bitmaps and icons from device-independent bitmaps: CreateDIBitmap, and
// LoadBitmap, LoadIcon and DrawIcon from a module's resources. Resource
// files are outside input, so every header field, colour count and row
// size is checked against the bytes actually present.
#include "gdi/image.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "gdi/internal.h"
#include "kernel/resfile.h"
#include "win/resource.h"

namespace nbwin::gdi {
namespace {

// Decodes device-independent bitmaps into top-row-first 0x00RRGGBB arrays, turns those into
// bitmaps, icons or drawing on a DC, and copies bitmap pixels back out as DIB rows. Input from
// resources and from callers meets in read_header, which validates the fields and fills a Header,
// and decode, which relies on that Header to walk the rows. Caller pointers carry no length, so
// caller_dib first repacks the header and colour table into a sized buffer for parse_dib. Loaded
// icons live in one cache keyed by module and name, which a module-release callback clears for
// that module.
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened before the shift, because a top byte of 0x80 or more shifted by 24 as a
// plain int would run into the sign bit.
uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// What read_header has established and decode depends on: a width and row count within
// 1..kMaxSide, and a depth decode has a case for. The colour table stays empty above 8 bits per
// pixel.
struct Header {
  int width = 0;
  int height = 0;  // signed: negative rows run top-down
  int bpp = 0;
  size_t length = 0;  // header and colour table
  std::vector<uint32_t> colors;
};

// With both sides at this limit and 32 bits per pixel, a row takes 131068 bytes and the image
// 4294705156, still under 2^32, so the size products do not wrap even with a 32-bit size_t.
constexpr int kMaxSide = 32767;

// Rows of a signed DIB height; 0 when it is 0 or too large to be one
// (INT_MIN has no positive counterpart).
int rows_of(int32_t height) {
  // Widening comes before the negation, which would overflow in 32 bits for INT_MIN. A height of
  // -600 gives 600 rows.
  const int64_t r = height < 0 ? -static_cast<int64_t>(height) : height;
  return r > kMaxSide ? 0 : static_cast<int>(r);
}
constexpr uint32_t kBiRgb = 0, kBiBitfields = 3;

// Fills h from n bytes at d, and on failure may leave it half filled. Each length test comes
// before the reads it covers: 12 bytes for the short header, 40 for the longer fields, then the
// masks and colour table. doubled_height is set for icon images, whose height counts two pictures.
bool read_header(const uint8_t* d, size_t n, Header& h, bool doubled_height) {
  if (n < 12) return false;
  uint32_t hsize = le32(d);
  size_t entry = 4;
  uint32_t used = 0, compression = kBiRgb;
  int planes;
  // The 12-byte header has 16-bit sizes, 3-byte colour entries and no compression or colour-count
  // fields, so those two keep their defaults.
  if (hsize == 12) {
    h.width = le16(d + 4);
    h.height = static_cast<int16_t>(le16(d + 6));
    planes = le16(d + 8);
    h.bpp = le16(d + 10);
    entry = 3;
  } else {
    if (hsize < 40 || hsize > n) return false;
    h.width = static_cast<int32_t>(le32(d + 4));
    h.height = static_cast<int32_t>(le32(d + 8));
    planes = le16(d + 12);
    h.bpp = le16(d + 14);
    compression = le32(d + 16);
    used = le32(d + 32);
  }
  if (planes != 1) return false;
  if (h.bpp != 1 && h.bpp != 4 && h.bpp != 8 && h.bpp != 16 && h.bpp != 24 && h.bpp != 32)
    return false;
  // Run-length rows are refused, since decode expects a fixed stride.
  if (compression != kBiRgb && !(compression == kBiBitfields && (h.bpp == 16 || h.bpp == 32)))
    return false;
  const int ah = rows_of(h.height);
  if (h.width < 1 || h.width > kMaxSide || ah < 1) return false;
  // An icon's height covers the colour rows and the mask rows together, so it must be positive and
  // even: 64 stands for a 32-row icon.
  if (doubled_height && (h.height < 2 || h.height % 2)) return false;
  size_t ncolors = 0;
  if (h.bpp <= 8) {
    // A count of zero means a full table, 16 entries at 4 bits. A shorter table is accepted, a
    // longer one refused.
    ncolors = used ? used : (1u << h.bpp);
    if (ncolors > (1u << h.bpp)) return false;
  }
  // A 40-byte header is followed by its three colour masks; a longer one holds them inside itself.
  size_t masks = compression == kBiBitfields && hsize == 40 ? 12 : 0;
  size_t len = hsize + masks + ncolors * entry;
  // This must come before the mask and colour reads below, which rely on it to stay within n.
  if (len > n) return false;
  // Bit fields: only the standard layouts are taken.
  if (compression == kBiBitfields) {
    // Offset 40 fits both layouts: just past a 40-byte header, or inside a longer one.
    const uint8_t* m = d + 40;
    // Headers of 41 to 51 bytes are too short to contain the three masks and have none after them.
    if (hsize < 52 && masks == 0) return false;
    uint32_t r = le32(m), g = le32(m + 4), b = le32(m + 8);
    bool ok = (h.bpp == 32 && r == 0xFF0000 && g == 0xFF00 && b == 0xFF) ||
              (h.bpp == 16 && r == 0x7C00 && g == 0x3E0 && b == 0x1F);
    if (!ok) return false;
  }
  // Entries are stored blue, green, red; the fourth byte of a 4-byte entry is ignored.
  const uint8_t* pal = d + hsize + masks;
  for (size_t i = 0; i < ncolors; ++i) {
    const uint8_t* q = pal + i * entry;
    h.colors.push_back((static_cast<uint32_t>(q[2]) << 16) | (q[1] << 8) | q[0]);
  }
  h.length = len;
  return true;
}

// Rows are padded to a multiple of 4 bytes. Three pixels at 24 bits are 72 bits, rounded up to 96,
// so 12 bytes.
size_t row_bytes(int width, int bpp) {
  return ((static_cast<size_t>(width) * bpp + 31) / 32) * 4;
}

// Rows [0, rows) of the image (bottom-up unless the height is negative).
bool decode(const Header& h, int rows, const uint8_t* bits, size_t n,
            std::vector<uint32_t>& out) {
  size_t stride = row_bytes(h.width, h.bpp);
  // One test covers the whole image before the first read, so the loops below need no bounds
  // checks on the row data. The last row must have its padding too.
  if (stride * static_cast<size_t>(rows) > n) return false;
  out.assign(static_cast<size_t>(h.width) * rows, 0);
  bool top_down = h.height < 0;
  for (int r = 0; r < rows; ++r) {
    const uint8_t* row = bits + stride * static_cast<size_t>(r);
    // Output is top row first whatever the file order: in a bottom-up image of 3 rows, stored row
    // 0 lands at y 2.
    int y = top_down ? r : rows - 1 - r;
    uint32_t* o = out.data() + static_cast<size_t>(y) * h.width;
    for (int x = 0; x < h.width; ++x) {
      uint32_t v = 0;
      switch (h.bpp) {
        case 1: case 4: case 8: {
          size_t bit = static_cast<size_t>(x) * h.bpp;
          // The leftmost pixel sits in the highest bits of a byte. At 4 bits, x 3 starts at bit
          // 12: byte 1, shift 8 - 4 - 4 = 0, the low half.
          unsigned idx = (row[bit / 8] >> (8 - h.bpp - bit % 8)) & ((1u << h.bpp) - 1);
          // An index past a short colour table shows black.
          v = idx < h.colors.size() ? h.colors[idx] : 0;
          break;
        }
        case 16: {
          unsigned p = le16(row + 2 * x);
          unsigned r5 = (p >> 10) & 31, g5 = (p >> 5) & 31, b5 = p & 31;
          // Scales 0..31 to 0..255 with both ends exact: 31 gives 255 and 16 gives 131.
          v = ((r5 * 255 / 31) << 16) | ((g5 * 255 / 31) << 8) | (b5 * 255 / 31);
          break;
        }
        case 24:
          v = (static_cast<uint32_t>(row[3 * x + 2]) << 16) | (row[3 * x + 1] << 8) | row[3 * x];
          break;
        case 32:
          v = (static_cast<uint32_t>(row[4 * x + 2]) << 16) | (row[4 * x + 1] << 8) | row[4 * x];
          break;
      }
      o[x] = v;
    }
  }
  return true;
}

// The order of the table matters: with white first this is false, and LoadBitmap then makes a
// colour bitmap.
bool black_and_white(const Header& h) {
  return h.bpp == 1 && h.colors.size() == 2 && h.colors[0] == 0 && h.colors[1] == 0xFFFFFF;
}

}  // namespace

// On failure out may already hold changed pixels; its size and flags are set only on success.
bool parse_dib(const uint8_t* info, size_t info_size, const uint8_t* bits, size_t bits_size,
               DibImage& out) {
  if (!info || !bits) return false;
  Header h;
  if (!read_header(info, info_size, h, false)) return false;
  int rows = rows_of(h.height);
  if (!decode(h, rows, bits, bits_size, out.pixels)) return false;
  out.width = h.width;
  out.height = rows;
  out.bits_per_pixel = h.bpp;
  out.black_and_white = black_and_white(h);
  return true;
}

bool parse_packed_dib(const uint8_t* data, size_t size, DibImage& out) {
  Header h;
  if (!data || !read_header(data, size, h, false)) return false;
  int rows = rows_of(h.height);
  // The subtraction cannot wrap, because read_header refuses a length beyond size.
  if (!decode(h, rows, data + h.length, size - h.length, out.pixels)) return false;
  out.width = h.width;
  out.height = rows;
  out.bits_per_pixel = h.bpp;
  out.black_and_white = black_and_white(h);
  return true;
}

bool parse_icon_image(const uint8_t* data, size_t size, DibImage& color,
                      std::vector<uint8_t>& mask) {
  Header h;
  if (!data || !read_header(data, size, h, true)) return false;
  int rows = h.height / 2;
  Header xor_part = h;
  // Halving leaves the height positive, so decode takes the colour rows as bottom-up.
  xor_part.height = rows;
  size_t xor_len = row_bytes(h.width, h.bpp) * static_cast<size_t>(rows);
  if (!decode(xor_part, rows, data + h.length, size - h.length, color.pixels)) return false;
  Header and_part;
  and_part.width = h.width;
  and_part.height = rows;
  and_part.bpp = 1;
  // This two-entry table makes decode hand back the raw mask bits as 0 and 1 instead of colours.
  and_part.colors = {0, 1};
  std::vector<uint32_t> m;
  // The mask follows the colour rows directly. The first decode has already shown that xor_len
  // bytes are present, so this remainder cannot wrap; keep the two calls in this order.
  if (!decode(and_part, rows, data + h.length + xor_len, size - h.length - xor_len, m))
    return false;
  mask.assign(m.begin(), m.end());
  color.width = h.width;
  color.height = rows;
  color.bits_per_pixel = h.bpp;
  return true;
}

namespace {

// Returns a new bitmap handle that the caller owns, or 0 if none could be made. With mono set,
// exact black stays black and any other colour becomes white.
HBITMAP bitmap_from(const DibImage& img, bool mono) {
  HBITMAP hb = new_bitmap(img.width, img.height, mono);
  Bitmap* b = bitmap_of(hb);
  if (!b) return 0;
  uint8_t* data = cairo_image_surface_get_data(b->surface);
  int stride = cairo_image_surface_get_stride(b->surface);
  for (int y = 0; y < img.height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
    for (int x = 0; x < img.width; ++x) {
      uint32_t v = img.pixels[static_cast<size_t>(y) * img.width + x];
      if (mono) v = v ? 0xFFFFFF : 0;
      // The top byte is filled so the pixel is opaque wherever cairo reads that byte as alpha.
      row[x] = 0xFF000000u | v;
    }
  }
  // Cairo has to be told when pixels were written behind its back, or it may go on using stale
  // data.
  cairo_surface_mark_dirty(b->surface);
  return hb;
}

struct State {
  std::map<std::pair<HINSTANCE, std::string>, HICON> icons;  // shared per name
};

State& st() {
  static State s;
  return s;
}

// Integer ids and strings share one key space: id 32512 becomes "#32512", while "app" and "App"
// both become "APP" and so find the same icon.
std::string name_key(LPCSTR name) {
  if (IS_INTRESOURCE(name)) return "#" + std::to_string(reinterpret_cast<uintptr_t>(name));
  std::string s(name);
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The bytes of one resource, copied out of its block.
bool resource_bytes(HINSTANCE inst, LPCSTR name, LPCSTR type, std::vector<uint8_t>& out) {
  HRSRC r = FindResource(inst, name, type);
  if (!r) return false;
  DWORD size = SizeofResource(inst, r);
  HGLOBAL g = LoadResource(inst, r);
  if (!g) return false;
  const void* p = LockResource(g);
  // The bytes are copied while the block is locked, so the result does not depend on it after
  // FreeResource. A null lock still passes through both releases and then reports failure.
  if (p) out.assign(static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + size);
  UnlockResource(g);
  FreeResource(g);
  return p != nullptr;
}

// Colour and mask must both hold width x height entries, top row first, because DrawIcon reads
// them with the same index.
HICON icon_from(const DibImage& color, const std::vector<uint8_t>& mask) {
  Icon ic;
  ic.width = color.width;
  ic.height = color.height;
  ic.color = color.pixels;
  ic.mask = mask;
  return new_object(Type::Icon, std::move(ic));
}

// The desktop's own icons, drawn here: 32 x 32 pictures on a transparent
// ground.
HICON system_icon(int id) {
  constexpr int n = 32;
  DibImage img;
  img.width = img.height = n;
  img.pixels.assign(n * n, 0);
  std::vector<uint8_t> mask(n * n, 1);
  // Painting a pixel also clears its mask entry, so DrawIcon replaces the screen there. Untouched
  // pixels keep mask 1 and colour 0, which leaves the screen as it was.
  auto put = [&](int x, int y, uint32_t c) {
    img.pixels[static_cast<size_t>(y * n + x)] = c;
    mask[static_cast<size_t>(y * n + x)] = 0;
  };
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      // 15.5 is the middle of 0..31, which makes the shapes symmetrical. On the axis the disc
      // reaches from 1 to 30.
      double dx = x - 15.5, dy = y - 15.5;
      bool disc = dx * dx + dy * dy <= 15.0 * 15.0;
      switch (id) {
        case 32513:  // hand: a red disc with a white bar
          if (disc) put(x, y, (y >= 14 && y <= 17 && x >= 7 && x <= 24) ? 0xFFFFFF : 0xFF0000);
          break;
        case 32514:  // question: a blue disc with a white dot and stem
        case 32516:  // asterisk (information): a blue disc with a white i
          if (disc) {
            bool mark = (x >= 14 && x <= 17) && ((y >= 7 && y <= 10) || (y >= 13 && y <= 24));
            put(x, y, mark ? 0xFFFFFF : 0x0000FF);
          }
          break;
        case 32515:  // exclamation: a yellow triangle with a black bar
          // The half-width grows by 0.55 a row: 0.5 at y 2 covers x 15 and 16, and 15.35 at y 29
          // covers 1 to 30.
          if (y >= 2 && y <= 29 && std::abs(x - 15.5) <= (y - 2) * 0.55 + 0.5) {
            bool mark = (x >= 14 && x <= 17) && ((y >= 9 && y <= 21) || (y >= 24 && y <= 27));
            put(x, y, mark ? 0 : 0xFFFF00);
          }
          break;
        default:  // application: a window with a blue caption
          if (x >= 2 && x <= 29 && y >= 4 && y <= 27) {
            bool edge = x == 2 || x == 29 || y == 4 || y == 27;
            put(x, y, edge ? 0 : (y <= 9 ? 0x000080 : 0xFFFFFF));
          }
          break;
      }
    }
  return icon_from(img, mask);
}

}  // namespace

}  // namespace nbwin::gdi

using namespace nbwin::gdi;

// A DIB from a caller's header and rows (their sizes follow from the header).
static bool caller_dib(const BITMAPINFO* info, const void* bits, DibImage& img) {
  if (!info || !bits) return false;
  // The caller's buffers carry no sizes: take what the header says they hold.
  const BITMAPINFOHEADER& bi = info->bmiHeader;
  // The 12-byte header form is not taken from callers, since the fields read below need the full
  // 40 bytes.
  if (bi.biSize < sizeof(BITMAPINFOHEADER) || bi.biBitCount > 32) return false;
  size_t ncolors = bi.biBitCount <= 8 ? (bi.biClrUsed ? bi.biClrUsed : (1u << bi.biBitCount)) : 0;
  // The count is capped before it sizes the buffer and drives reads of the caller's table.
  // read_header then applies the tighter limit for the depth: 200 colours at 4 bits pass here and
  // fail there.
  if (ncolors > 256) return false;
  std::vector<uint8_t> packed(40 + ncolors * 4);
  uint8_t* p = packed.data();
  auto put16 = [&](size_t o, uint32_t v) { p[o] = v & 0xFF; p[o + 1] = (v >> 8) & 0xFF; };
  auto put32 = [&](size_t o, uint32_t v) { put16(o, v & 0xFFFF); put16(o + 2, v >> 16); };
  // The copy always declares a 40-byte header, whatever size the caller gave, so that the table at
  // offset 40 is where read_header looks for it. Fields not written stay zero.
  put32(0, 40);
  put32(4, static_cast<uint32_t>(bi.biWidth));
  put32(8, static_cast<uint32_t>(bi.biHeight));
  put16(12, bi.biPlanes);
  put16(14, bi.biBitCount);
  put32(16, bi.biCompression);
  put32(32, static_cast<uint32_t>(ncolors));
  for (size_t i = 0; i < ncolors; ++i) {
    const RGBQUAD& q = info->bmiColors[i];
    p[40 + 4 * i] = q.rgbBlue;
    p[40 + 4 * i + 1] = q.rgbGreen;
    p[40 + 4 * i + 2] = q.rgbRed;
  }
  const int rows = rows_of(bi.biHeight);
  // A negative width must be stopped before the next line, where it would turn into a huge size_t.
  if (bi.biWidth <= 0 || bi.biWidth > kMaxSide || rows <= 0) return false;
  // This is the same sum decode makes, so its length test passes by construction and the caller
  // must really supply that many bytes. A 10 x 4 image at 24 bits needs 32 bytes a row, 128 in
  // all.
  size_t bits_size = ((static_cast<size_t>(bi.biWidth) * bi.biBitCount + 31) / 32) * 4 * rows;
  if (!parse_dib(packed.data(), packed.size(), static_cast<const uint8_t*>(bits), bits_size, img))
    return false;
  return true;
}

// A null hdc is allowed and gives a colour bitmap; a handle that is not a DC fails.
HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                       const BITMAPINFO* info, UINT usage) {
  Dc* dc = dc_of(hdc);
  if (!header || (hdc && !dc) || usage != DIB_RGB_COLORS) return 0;
  int w = header->biWidth, h = rows_of(header->biHeight);
  bool mono = dc && dc_is_mono(*dc);
  // Without CBM_INIT only the size in header counts. With it, size and pixels both come from info.
  if (!(init & CBM_INIT)) return new_bitmap(w, h, mono);
  if (!bits || !info) return 0;
  DibImage img;
  if (!caller_dib(info, bits, img)) return 0;
  return bitmap_from(img, mono);
}

namespace {

// Draws rows of a DIB on a DC through a bitmap of them; `src` in DIB
// coordinates (y from the bottom for a bottom-up DIB).
int draw_dib(HDC hdc, int x, int y, int w, int h, int src_x, int src_y, int src_w, int src_h,
             const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) {
  if (!dc_of(hdc) || usage != DIB_RGB_COLORS) return 0;
  DibImage img;
  if (!caller_dib(info, bits, img)) return 0;
  HBITMAP bm = bitmap_from(img, false);
  if (!bm) return 0;
  HDC mem = CreateCompatibleDC(0);
  HGDIOBJ old = SelectObject(mem, bm);
  // Bottom-up rows count from the bottom: the source's top is that far up.
  int top = info->bmiHeader.biHeight > 0 ? img.height - src_y - src_h : src_y;
  // In a bottom-up image of 100 rows, src_y 10 and src_h 20 give a top of 70.
  BOOL ok = StretchBlt(hdc, x, y, w, h, mem, src_x, top, src_w, src_h, rop);
  // The bitmap is taken out of the memory DC before either is deleted, as GDI does not delete a
  // bitmap that is still selected.
  SelectObject(mem, old);
  DeleteDC(mem);
  DeleteObject(bm);
  return ok ? img.height : 0;
}

}  // namespace

int StretchDIBits(HDC hdc, int x, int y, int width, int height, int src_x, int src_y,
                  int src_width, int src_height, const void* bits, const BITMAPINFO* info,
                  UINT usage, DWORD rop) {
  return draw_dib(hdc, x, y, width, height, src_x, src_y, src_width, src_height, bits, info,
                  usage, rop);
}

int SetDIBitsToDevice(HDC hdc, int x, int y, DWORD width, DWORD height, int src_x, int src_y,
                      UINT start, UINT lines, const void* bits, const BITMAPINFO* info,
                      UINT usage) {
  // Bands of a DIB (start > 0) are not drawn: callers give whole images.
  if (start != 0 || !info || lines < static_cast<UINT>(rows_of(info->bmiHeader.biHeight))) return 0;
  int w = static_cast<int>(width), h = static_cast<int>(height);
  // Source and target sizes are equal, so nothing is scaled. Success reports the caller's line
  // count, not the image height draw_dib returns.
  return draw_dib(hdc, x, y, w, h, src_x, src_y, w, h, bits, info, usage, SRCCOPY) ? static_cast<int>(lines) : 0;
}

int SetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT lines, const void* bits,
              const BITMAPINFO* info, UINT usage) {
  Bitmap* b = bitmap_of(hbm);
  if (!b || !info || start != 0 || usage != DIB_RGB_COLORS || (hdc && !dc_of(hdc))) return 0;
  int rows = rows_of(info->bmiHeader.biHeight);
  // Partial images are refused. A height that rows_of turns into 0 gets past this test but fails
  // in caller_dib.
  if (lines < static_cast<UINT>(rows)) return 0;
  DibImage img;
  if (!caller_dib(info, bits, img)) return 0;
  // Straight into the bitmap's pixels, whether or not a DC holds it.
  cairo_surface_flush(b->surface);
  uint8_t* data = cairo_image_surface_get_data(b->surface);
  int stride = cairo_image_surface_get_stride(b->surface);
  // Only the top-left area common to both is written; the rest of a larger bitmap keeps its
  // pixels.
  int h = std::min(img.height, b->height), w = std::min(img.width, b->width);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
    for (int x = 0; x < w; ++x) {
      uint32_t v = img.pixels[static_cast<size_t>(y) * img.width + x];
      if (b->mono) {
        unsigned r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, bl = v & 0xFF;
        // The weights add up to 100, so the sum runs to 25500 and 12750 is the midpoint. Grey 127
        // gives 12700, black; grey 128 gives 12800, white.
        v = (r * 30 + g * 59 + bl * 11) >= 12750 ? 0xFFFFFF : 0;
      }
      row[x] = 0xFF000000u | v;
    }
  }
  cairo_surface_mark_dirty(b->surface);
  // Counts the rows of the DIB, even when a shorter bitmap took fewer.
  return rows;
}

// With null bits this fills in the header and returns the bitmap's height. Otherwise the header
// must already describe the bitmap, and rows from start on are copied out.
int GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT lines, void* bits, BITMAPINFO* info,
              UINT usage) {
  Bitmap* b = bitmap_of(hbm);
  if (!b || !info || usage != DIB_RGB_COLORS || (hdc && !dc_of(hdc))) return 0;
  BITMAPINFOHEADER& bi = info->bmiHeader;
  if (bi.biSize < sizeof(BITMAPINFOHEADER)) return 0;
  if (!bits) {
    // Only the header asked for: the bitmap's size in 24-bit rows.
    bi.biWidth = b->width;
    bi.biHeight = b->height;
    bi.biPlanes = 1;
    // A request for 32 bits is kept; any other depth becomes 24. These are the two depths the
    // copying path accepts.
    if (bi.biBitCount != 32) bi.biBitCount = 24;
    bi.biCompression = BI_RGB;
    bi.biSizeImage = static_cast<DWORD>(((b->width * bi.biBitCount + 31) / 32) * 4 * b->height);
    bi.biClrUsed = 0;
    return b->height;
  }
  if (bi.biBitCount != 24 && bi.biBitCount != 32) return 0;  // colour-table forms are not made
  // The height may have either sign, but its row count must match. The test on start also keeps
  // the subtraction below from wrapping.
  if (bi.biWidth != b->width || rows_of(bi.biHeight) != b->height || start >= static_cast<UINT>(b->height))
    return 0;
  int bpp = bi.biBitCount / 8;
  size_t stride = ((static_cast<size_t>(b->width) * bi.biBitCount + 31) / 32) * 4;
  int count = static_cast<int>(std::min<UINT>(lines, static_cast<UINT>(b->height) - start));
  cairo_surface_flush(b->surface);
  const uint8_t* data = cairo_image_surface_get_data(b->surface);
  int sstride = cairo_image_surface_get_stride(b->surface);
  auto* out = static_cast<uint8_t*>(bits);
  bool bottom_up = bi.biHeight > 0;
  for (int i = 0; i < count; ++i) {
    int dib_row = static_cast<int>(start) + i;  // counted as the DIB counts them
    int y = bottom_up ? b->height - 1 - dib_row : dib_row;
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * sstride);
    // Output begins at the front of the buffer whatever start is, so the caller needs room for the
    // copied rows only.
    uint8_t* o = out + static_cast<size_t>(i) * stride;
    // Clears the padding, and at 32 bits the fourth byte of each pixel, which the loop does not
    // write.
    std::memset(o, 0, stride);
    for (int x = 0; x < b->width; ++x) {
      uint32_t v = row[x];
      o[x * bpp] = v & 0xFF;
      o[x * bpp + 1] = (v >> 8) & 0xFF;
      o[x * bpp + 2] = (v >> 16) & 0xFF;
    }
  }
  return count;
}

// Each call builds a separate bitmap, unlike LoadIcon, which shares its handles.
HBITMAP LoadBitmap(HINSTANCE instance, LPCSTR name) {
  if (!name) return 0;
  std::vector<uint8_t> data;
  if (!resource_bytes(instance, name, RT_BITMAP, data)) return 0;
  DibImage img;
  if (!parse_packed_dib(data.data(), data.size(), img)) return 0;
  return bitmap_from(img, img.black_and_white);
}

namespace {
// A module's icons go with the module, as on the desktop.
void forget_module_icons(HINSTANCE instance) {
  auto& cache = st().icons;
  for (auto it = cache.begin(); it != cache.end();) {
    // Icons cached under a null instance belong to no module and are never dropped here.
    if (instance && it->first.first == instance) {
      if (Object* o = object(it->second); o && o->type == Type::Icon) {
        // The stock mark set by LoadIcon comes off first, so that DeleteObject gets an ordinary
        // object.
        o->stock = false;
        DeleteObject(it->second);
      }
      // erase returns the next entry, so this branch must not advance the iterator again.
      it = cache.erase(it);
    } else {
      ++it;
    }
  }
}
// Made after the icon cache and so gone before it at exit: modules freed
// later find no listener.
struct IconReleaseHook {
  IconReleaseHook() {
    // Called for its effect alone: the cache finishes construction inside this constructor, and
    // C++ destroys such statics in reverse order of completion.
    st();
    nbwin::res::on_module_released(&forget_module_icons);
  }
  ~IconReleaseHook() { nbwin::res::off_module_released(&forget_module_icons); }
};
}  // namespace

HICON LoadIcon(HINSTANCE instance, LPCSTR name) {
  if (!name) return 0;
  // Built on the first call with a name, before anything is cached, so every cached icon is
  // covered by the callback.
  static IconReleaseHook hook;
  auto key = std::make_pair(instance, name_key(name));
  auto& cache = st().icons;
  // The handle is checked again because its object may have gone since; a stale entry is then
  // replaced further down.
  if (auto it = cache.find(key); it != cache.end() && icon_of(it->second)) return it->second;
  HICON h = 0;
  if (!instance) {
    uintptr_t id = reinterpret_cast<uintptr_t>(name);
    // Ids 32512 to 32516 are drawn in code. Other names with a null instance go on to the resource
    // lookup.
    if (IS_INTRESOURCE(name) && id >= 32512 && id <= 32516) h = system_icon(static_cast<int>(id));
  }
  if (!h) {
    std::vector<uint8_t> group;
    if (!resource_bytes(instance, name, RT_GROUP_ICON, group)) return 0;
    // Icon directory: reserved, type 1, count, then 14-byte entries.
    if (group.size() < 6 || le16(group.data() + 2) != 1) return 0;
    size_t count = le16(group.data() + 4);
    if (count == 0 || group.size() < 6 + count * 14) return 0;
    // The entry nearest 32 x 32, then the most colours.
    int best = -1, best_score = 0;
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* e = group.data() + 6 + i * 14;
      // A size byte of 0 stands for 256, which does not fit in a byte.
      int w = e[0] ? e[0] : 256, hh = e[1] ? e[1] : 256;
      int bpp = le16(e + 6);
      // One pixel of size difference costs 100 while depth adds at most 32, so size always decides
      // first. A 32 x 32 entry at 4 bits scores 4; a 16 x 16 one at 32 bits scores -3168. On a tie
      // the earlier entry stays.
      int score = -(std::abs(w - 32) + std::abs(hh - 32)) * 100 + std::min(bpp, 32);
      if (best < 0 || score > best_score) {
        best = static_cast<int>(i);
        best_score = score;
      }
    }
    // The last two bytes of an entry give the id of the RT_ICON resource that holds the picture.
    WORD id = le16(group.data() + 6 + static_cast<size_t>(best) * 14 + 12);
    std::vector<uint8_t> image;
    if (!resource_bytes(instance, MAKEINTRESOURCE(id), RT_ICON, image)) return 0;
    DibImage color;
    std::vector<uint8_t> mask;
    if (!parse_icon_image(image.data(), image.size(), color, mask)) return 0;
    h = icon_from(color, mask);
  }
  if (h) {
    if (Object* o = object(h)) o->stock = true;  // shared: DestroyIcon keeps it
    // Only successes are stored, so a failed load is tried afresh next time.
    cache[key] = h;
  }
  return h;
}

// Reports whether the handle is an icon and frees nothing; forget_module_icons does the deleting.
BOOL DestroyIcon(HICON icon) {
  Object* o = object(icon);
  if (!o || o->type != Type::Icon) return FALSE;
  return TRUE;  // loaded icons are shared by every caller and live on
}

BOOL DrawIcon(HDC hdc, int x, int y, HICON icon) {
  Dc* dc = dc_of(hdc);
  Icon* ic = icon_of(icon);
  if (!dc || !ic || !dc->surface ||
      cairo_surface_get_type(dc->surface) != CAIRO_SURFACE_TYPE_IMAGE)
    return FALSE;
  // Pending drawing has to reach the surface before its pixels are read and changed directly.
  flush(*dc);
  int ox = sx(*dc, x), oy = sy(*dc, y);
  uint8_t* data = cairo_image_surface_get_data(dc->surface);
  int stride = cairo_image_surface_get_stride(dc->surface);
  bool mono = dc_is_mono(*dc);
  // The rectangles must not overlap: where the mask is 1, a second pass would XOR the colour back
  // out.
  for (const RECT& c : dc->eff) {
    // A clip ending at 100 and an icon 32 wide placed at 90 leave columns 90 to 99. If they do not
    // meet, the loops run zero times.
    int l = std::max(c.left, ox), r = std::min(c.right, ox + ic->width);
    int t = std::max(c.top, oy), b = std::min(c.bottom, oy + ic->height);
    for (int py = t; py < b; ++py) {
      auto* row = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(py) * stride);
      for (int px = l; px < r; ++px) {
        size_t k = static_cast<size_t>(py - oy) * ic->width + (px - ox);
        // The AND mask keeps or clears the screen, the image is XORed on.
        uint32_t d = ic->mask[k] ? (row[px] & 0xFFFFFF) : 0;
        // Mask 0 gives the icon's colour, mask 1 with black leaves the screen alone, and mask 1
        // with white inverts it.
        uint32_t v = d ^ ic->color[k];
        if (mono) v = to_pixel(*dc, to_colorref(v));
        row[px] = 0xFF000000u | v;
      }
    }
    if (l < r && t < b) mark_dirty(*dc, RECT{l, t, r, b});
  }
  return TRUE;
}
