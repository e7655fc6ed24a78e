// GDI objects behind handles: pens, brushes, fonts, bitmaps, regions, the
// stock objects, and selecting them into device contexts.
#include <algorithm>
#include <cstring>

#include "gdi/internal.h"
#include "kernel/handles.h"

namespace nbwin::gdi {
namespace {

using nbwin::handles::Kind;

// Stock handles, made on demand by stock() and default_bitmap() and kept from then on; 0 means not
// made yet. The array is indexed by the stock number itself.
struct State {
  std::array<HANDLE, SYSTEM_FIXED_FONT + 1> stock{};
  HBITMAP default_bitmap = 0;
};

State& st() {
  static State s;
  return s;
}

// The handle must lead to a GDI object and that object's variant must hold a T; either failure
// gives nullptr. The pointer goes stale once DeleteObject frees the object.
template <typename T>
T* get_v(HANDLE h) {
  Object* o = object(h);
  return o ? std::get_if<T>(&o->v) : nullptr;
}

// Builds one stock object and registers it with `stock` set, so DeleteObject leaves it alone. Each
// case must keep type and value in step: the lookups read the variant, while SelectObject and
// GetObjectType switch on the type.
HANDLE make_stock(int index) {
  Object* o = new Object{Type::Pen, true, std::monostate{}};
  switch (index) {
    case WHITE_BRUSH: case LTGRAY_BRUSH: case GRAY_BRUSH: case DKGRAY_BRUSH:
    case BLACK_BRUSH: case NULL_BRUSH: {
      // Indexed by the stock number, since the brushes run from WHITE_BRUSH, 0, to NULL_BRUSH, 5;
      // LTGRAY_BRUSH is 1 and gets 192 grey. The last entry only fills the slot of NULL_BRUSH.
      static const COLORREF colors[] = {RGB(255, 255, 255), RGB(192, 192, 192),
                                        RGB(128, 128, 128), RGB(64, 64, 64), RGB(0, 0, 0),
                                        0};
      Brush b;
      b.style = index == NULL_BRUSH ? BS_NULL : BS_SOLID;
      b.color = colors[index];
      o->type = Type::Brush;
      o->v = b;
      break;
    }
    case WHITE_PEN: case BLACK_PEN: case NULL_PEN: {
      Pen p;
      p.style = index == NULL_PEN ? PS_NULL : PS_SOLID;
      p.color = index == WHITE_PEN ? RGB(255, 255, 255) : 0;
      o->type = Type::Pen;
      o->v = p;
      break;
    }
    case OEM_FIXED_FONT: case ANSI_FIXED_FONT: case ANSI_VAR_FONT: case SYSTEM_FONT:
    case DEVICE_DEFAULT_FONT: case SYSTEM_FIXED_FONT: {
      Font f;
      f.lf.lfWeight = FW_NORMAL;
      f.lf.lfCharSet = index == OEM_FIXED_FONT ? OEM_CHARSET : ANSI_CHARSET;
      if (index == ANSI_VAR_FONT) {
        f.lf.lfHeight = 13;
        f.lf.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
        std::strcpy(f.lf.lfFaceName, "Helv");
      } else {
        // The system font: 8 x 16 cells.
        f.lf.lfHeight = 16;
        f.lf.lfWidth = 8;
        f.lf.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
        std::strcpy(f.lf.lfFaceName, index == SYSTEM_FONT ? "System" : "Fixedsys");
      }
      o->type = Type::Font;
      o->v = f;
      break;
    }
    // The variant stays at std::monostate, so palette_of() finds no Palette in it and entries_of()
    // answers with the shared static colours instead.
    case DEFAULT_PALETTE:
      o->type = Type::Palette;
      break;
    default:
      delete o;
      return 0;
  }
  HANDLE h = nbwin::handles::alloc(Kind::Gdi, o);
  if (!h) delete o;
  return h;
}

cairo_surface_t* new_surface(int w, int h) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  return s;
}

// Every DC currently alive, to refuse deleting what one has selected.
bool selected_anywhere(HANDLE h);

}  // namespace

Object* object(HANDLE h) { return nbwin::handles::get_as<Object>(h, Kind::Gdi); }
Pen* pen_of(HANDLE h) { return get_v<Pen>(h); }
Brush* brush_of(HANDLE h) { return get_v<Brush>(h); }
Font* font_of(HANDLE h) { return get_v<Font>(h); }
Bitmap* bitmap_of(HANDLE h) { return get_v<Bitmap>(h); }
Region* region_of(HANDLE h) { return get_v<Region>(h); }
Dc* dc_of(HANDLE h) { return get_v<Dc>(h); }
Icon* icon_of(HANDLE h) { return get_v<Icon>(h); }

// Moves the value into a heap Object reached through the new handle. `type` must match the
// alternative in `value`, as nothing here compares them. If no handle is left the Object is freed,
// but not a bitmap's cairo surface, which the caller must destroy as new_bitmap does.
HANDLE new_object(Type type, decltype(Object::v) value) {
  Object* o = new Object{type, false, std::move(value)};
  HANDLE h = nbwin::handles::alloc(Kind::Gdi, o);
  if (!h) delete o;
  return h;
}

HANDLE stock(int index) {
  if (index < 0 || index > SYSTEM_FIXED_FONT) return 0;
  // A reference into the cache, so the assignment below also stores the handle. A cached handle
  // that no longer leads to an object is replaced.
  HANDLE& h = st().stock[index];
  if (!h || !object(h)) h = make_stock(index);
  return h;
}

HPEN stock_pen(int index) { return stock(index); }
HBRUSH stock_brush(int index) { return stock(index); }
HFONT stock_font(int index) { return stock(index); }

// Makes the shared bitmap on first use. The stock mark lets SelectObject put it into several
// memory DCs at once and keeps DeleteObject from freeing it.
HBITMAP default_bitmap() {
  HBITMAP& h = st().default_bitmap;
  if (!h || !bitmap_of(h)) {
    Bitmap b;
    b.width = b.height = 1;
    b.mono = true;
    b.surface = new_surface(1, 1);
    reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(b.surface))[0] = 0xFF000000u;
    cairo_surface_mark_dirty(b.surface);
    h = new_object(Type::Bitmap, b);
    if (Object* o = object(h)) o->stock = true;
  }
  return h;
}

HBITMAP new_bitmap(int w, int h, bool mono) {
  // An empty or negative size yields a 1 x 1 monochrome bitmap whatever `mono` says. CreateBitmap
  // calls back in here with a size of 1, which ends the recursion.
  if (w <= 0 || h <= 0) return CreateBitmap(1, 1, 1, 1, nullptr);
  // The area may reach 2^26 pixels, 256 MB at four bytes each: 8192 x 8192 just passes, while
  // 32767 x 2049 is 67,139,583 pixels and gives 0.
  if (w > 32767 || h > 32767 || static_cast<long long>(w) * h > (1LL << 26)) return 0;
  Bitmap b;
  b.width = w;
  b.height = h;
  b.mono = mono;
  b.surface = new_surface(w, h);
  if (!b.surface) return 0;
  // New bitmaps start black, as the desktop's do.
  uint8_t* data = cairo_image_surface_get_data(b.surface);
  int stride = cairo_image_surface_get_stride(b.surface);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
    std::fill(row, row + w, 0xFF000000u);
  }
  cairo_surface_mark_dirty(b.surface);
  HBITMAP hb = new_object(Type::Bitmap, b);
  if (!hb) cairo_surface_destroy(b.surface);
  return hb;
}

LONG row_size(const Bitmap& b) {
  // A mono width of 17 gives (32 / 16) * 2 = 4 bytes. A colour width of 5 gives (16 / 2) * 2 = 16
  // bytes, one of them padding.
  return b.mono ? ((b.width + 15) / 16) * 2 : ((b.width * 3 + 1) / 2) * 2;
}

namespace {
// Tells DeleteObject whether a live DC still uses the object. A bitmap whose DC is gone counts as
// free, because dc_of() then fails. Regions never count, since SelectClipRgn copies their
// rectangles.
bool selected_anywhere(HANDLE h) {
  // DCs keep their selection in their state; a bitmap remembers its DC.
  if (Bitmap* b = bitmap_of(h)) return b->selected_in != 0 && dc_of(b->selected_in);
  // Pens, brushes and fonts have no link back to a DC and may be selected in several, so the live
  // DCs are searched.
  for (HDC hdc : live_dcs()) {
    Dc* dc = dc_of(hdc);
    if (dc && (dc->st.pen == h || dc->st.brush == h || dc->st.font == h)) return true;
  }
  return false;
}
}  // namespace

}  // namespace nbwin::gdi

using namespace nbwin::gdi;

HGDIOBJ GetStockObject(int index) { return stock(index); }

// A width of 0 or less is stored as 1, and the top byte of the colour is dropped.
HPEN CreatePen(int style, int width, COLORREF color) {
  if (style < PS_SOLID || style > PS_INSIDEFRAME) return 0;
  Pen p;
  p.style = static_cast<UINT>(style);
  p.width = std::max(1, width);
  p.color = color & 0xFFFFFF;
  return new_object(Type::Pen, p);
}

HPEN CreatePenIndirect(const LOGPEN* pen) {
  if (!pen) return 0;
  return CreatePen(static_cast<int>(pen->lopnStyle), pen->lopnWidth.x, pen->lopnColor);
}

HBRUSH CreateSolidBrush(COLORREF color) {
  Brush b;
  b.color = color & 0xFFFFFF;
  return new_object(Type::Brush, b);
}

HBRUSH CreateHatchBrush(int style, COLORREF color) {
  if (style < HS_HORIZONTAL || style > HS_DIAGCROSS) return 0;
  Brush b;
  b.style = BS_HATCHED;
  b.hatch = style;
  b.color = color & 0xFFFFFF;
  return new_object(Type::Brush, b);
}

// Copies an 8 x 8 tile. The modulo repeats a smaller bitmap, so at a width of 3 column 7 takes
// source column 1; of a larger one only the top left 8 x 8 pixels count.
HBRUSH CreatePatternBrush(HBITMAP bitmap) {
  Bitmap* bm = bitmap_of(bitmap);
  if (!bm) return 0;
  Brush b;
  b.style = BS_PATTERN;
  b.mono = bm->mono;
  cairo_surface_flush(bm->surface);
  const uint8_t* data = cairo_image_surface_get_data(bm->surface);
  int stride = cairo_image_surface_get_stride(bm->surface);
  // The brush keeps its own copy, so the bitmap may be deleted afterwards.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      uint32_t px = reinterpret_cast<const uint32_t*>(
                        data + (y % bm->height) * stride)[x % bm->width] & 0xFFFFFF;
      b.pattern[y * 8 + x] = bm->mono ? (px ? 1 : 0) : px;
    }
  return new_object(Type::Brush, b);
}

// lbHatch holds the hatch style for BS_HATCHED but the bitmap handle for BS_PATTERN. BS_NULL gives
// the shared stock brush, which a caller may still pass to DeleteObject without effect.
HBRUSH CreateBrushIndirect(const LOGBRUSH* brush) {
  if (!brush) return 0;
  switch (brush->lbStyle) {
    case BS_SOLID: return CreateSolidBrush(brush->lbColor);
    case BS_NULL: return GetStockObject(NULL_BRUSH);
    case BS_HATCHED: return CreateHatchBrush(brush->lbHatch, brush->lbColor);
    case BS_PATTERN: return CreatePatternBrush(static_cast<HBITMAP>(brush->lbHatch));
    default: return 0;
  }
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel, const void* bits) {
  if (planes != 1 || (bits_per_pixel != 1 && bits_per_pixel != 24 && bits_per_pixel != 32))
    return 0;
  bool mono = bits_per_pixel == 1;
  HBITMAP h = new_bitmap(width, height, mono);
  if (h && bits) {
    Bitmap* b = bitmap_of(h);
    // 32-bit rows have four bytes per pixel and no padding, a layout SetBitmapBits does not read,
    // so they are unpacked here.
    if (bits_per_pixel == 32) {
      // Rows of B, G, R, unused bytes.
      const auto* src = static_cast<const uint8_t*>(bits);
      uint8_t* data = cairo_image_surface_get_data(b->surface);
      int stride = cairo_image_surface_get_stride(b->surface);
      for (int y = 0; y < b->height; ++y) {
        auto* out = reinterpret_cast<uint32_t*>(data + y * stride);
        const uint8_t* in = src + static_cast<size_t>(y) * b->width * 4;
        for (int x = 0; x < b->width; ++x)
          out[x] = 0xFF000000u | (in[4 * x + 2] << 16) | (in[4 * x + 1] << 8) | in[4 * x];
      }
      cairo_surface_mark_dirty(b->surface);
    } else {
      // Here `bits` must hold full rows padded as row_size counts them: a 24-bit bitmap 5 wide and
      // 4 high reads 64 bytes.
      SetBitmapBits(h, static_cast<DWORD>(row_size(*b) * b->height), bits);
    }
  }
  return h;
}

HBITMAP CreateBitmapIndirect(const BITMAP* bitmap) {
  if (!bitmap) return 0;
  return CreateBitmap(bitmap->bmWidth, bitmap->bmHeight, bitmap->bmPlanes, bitmap->bmBitsPixel,
                      bitmap->bmBits);
}

HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height) {
  Dc* dc = dc_of(hdc);
  if (!dc) return 0;
  // A memory DC still holding its default bitmap is monochrome, and so is
  // what it makes: the desktop behaves so, and programs rely on it.
  return new_bitmap(width, height, dc_is_mono(*dc));
}

// Returns the number of bytes written, and writes whole rows only: at 16 bytes a row, a size of 40
// copies two rows and returns 32.
LONG GetBitmapBits(HBITMAP bitmap, LONG size, void* bits) {
  Bitmap* b = bitmap_of(bitmap);
  if (!b || !bits || size <= 0) return 0;
  cairo_surface_flush(b->surface);
  const uint8_t* data = cairo_image_surface_get_data(b->surface);
  int stride = cairo_image_surface_get_stride(b->surface);
  auto* out = static_cast<uint8_t*>(bits);
  LONG row = row_size(*b);
  LONG done = 0;
  for (int y = 0; y < b->height && done + row <= size; ++y) {
    const auto* in = reinterpret_cast<const uint32_t*>(data + y * stride);
    uint8_t* o = out + done;
    std::memset(o, 0, static_cast<size_t>(row));
    for (int x = 0; x < b->width; ++x) {
      if (b->mono) {
        // The leftmost pixel is the highest bit: x = 10 sets 0x80 >> 2 = 0x20 in byte 1.
        if (in[x] & 0xFFFFFF) o[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      } else {
        o[3 * x] = in[x] & 0xFF;
        o[3 * x + 1] = (in[x] >> 8) & 0xFF;
        o[3 * x + 2] = (in[x] >> 16) & 0xFF;
      }
    }
    done += row;
  }
  return done;
}

// The reverse of GetBitmapBits, with the same row layout. It stops at the first row `size` does
// not fully cover; the rows from there on keep their pixels.
LONG SetBitmapBits(HBITMAP bitmap, DWORD size, const void* bits) {
  Bitmap* b = bitmap_of(bitmap);
  if (!b || !bits) return 0;
  cairo_surface_flush(b->surface);
  uint8_t* data = cairo_image_surface_get_data(b->surface);
  int stride = cairo_image_surface_get_stride(b->surface);
  const auto* in = static_cast<const uint8_t*>(bits);
  DWORD row = static_cast<DWORD>(row_size(*b));
  DWORD done = 0;
  for (int y = 0; y < b->height && done + row <= size; ++y) {
    auto* out = reinterpret_cast<uint32_t*>(data + y * stride);
    const uint8_t* i = in + done;
    for (int x = 0; x < b->width; ++x) {
      if (b->mono)
        out[x] = (i[x / 8] & (0x80 >> (x % 8))) ? 0xFFFFFFFFu : 0xFF000000u;
      else
        out[x] = 0xFF000000u | (i[3 * x + 2] << 16) | (i[3 * x + 1] << 8) | i[3 * x];
    }
    done += row;
  }
  cairo_surface_mark_dirty(b->surface);
  return static_cast<LONG>(done);
}

// Returns the previous selection, which the caller needs to restore it, or 0 on failure. A region
// instead returns the clip's complexity from SelectClipRgn, and palettes are refused because they
// go through SelectPalette.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h) {
  Dc* dc = dc_of(hdc);
  Object* o = object(h);
  if (!dc || !o) return 0;
  HGDIOBJ old = 0;
  switch (o->type) {
    case Type::Pen: old = dc->st.pen; dc->st.pen = h; break;
    case Type::Brush: old = dc->st.brush; dc->st.brush = h; break;
    case Type::Font: old = dc->st.font; dc->st.font = h; break;
    case Type::Region: return static_cast<HGDIOBJ>(SelectClipRgn(hdc, h));
    case Type::Bitmap: {
      Bitmap* b = std::get_if<Bitmap>(&o->v);
      if (!dc->memory) return 0;
      if (dc->st.bitmap == h) return h;
      // A bitmap lives in one memory DC at a time.
      if (b->selected_in && b->selected_in != hdc && dc_of(b->selected_in) && !o->stock)
        return 0;
      old = dc->st.bitmap;
      // Lets the outgoing bitmap be deleted or selected elsewhere. The stock bitmap never records
      // a DC, since several may hold it at the same time.
      if (Bitmap* ob = bitmap_of(old)) ob->selected_in = 0;
      b->selected_in = o->stock ? 0 : hdc;
      dc->st.bitmap = h;
      // The cairo context is bound to the old bitmap's surface, so it cannot be kept for the new
      // one.
      if (dc->cr) {
        cairo_destroy(dc->cr);
        dc->cr = nullptr;
      }
      dc->surface = b->surface;
      // The new bitmap may differ in size, so the drawable area follows it. A clip region selected
      // earlier stays in force, cut to that area.
      dc->base = {0, 0, b->width, b->height};
      update_clip(*dc);
      break;
    }
    default:
      return 0;
  }
  return old;
}

BOOL DeleteObject(HGDIOBJ h) {
  Object* o = object(h);
  if (!o || o->type == Type::Dc) return FALSE;
  if (o->stock) return TRUE;  // stock objects outlive every caller
  if (selected_anywhere(h)) return FALSE;
  // Bitmap has no destructor to free its surface, so that happens by hand. The handle is released
  // before the delete, so that it never leads to freed memory.
  if (Bitmap* b = std::get_if<Bitmap>(&o->v)) cairo_surface_destroy(b->surface);
  nbwin::handles::release(h);
  delete o;
  return TRUE;
}

int GetObject(HGDIOBJ h, int size, void* buffer) {
  Object* o = object(h);
  if (!o || size < 0) return 0;
  // A null buffer asks for the full size. Otherwise a short buffer gets the front part of the
  // structure and the count of bytes copied.
  auto copy = [&](const void* src, int n) {
    if (!buffer) return n;
    int k = std::min(n, size);
    std::memcpy(buffer, src, static_cast<size_t>(k));
    return k;
  };
  switch (o->type) {
    case Type::Pen: {
      const Pen& p = std::get<Pen>(o->v);
      LOGPEN lp{p.style, POINT{p.width, 0}, p.color};
      return copy(&lp, sizeof lp);
    }
    case Type::Brush: {
      const Brush& b = std::get<Brush>(o->v);
      LOGBRUSH lb{b.style, b.color, b.hatch};
      return copy(&lb, sizeof lb);
    }
    case Type::Font:
      return copy(&std::get<Font>(o->v).lf, sizeof(LOGFONT));
    case Type::Bitmap: {
      const Bitmap& b = std::get<Bitmap>(o->v);
      // Colour bitmaps report 24 bits even when made from 32-bit data. bmWidthBytes * bmHeight is
      // the buffer size GetBitmapBits needs for the whole image.
      BITMAP bm{};
      bm.bmWidth = b.width;
      bm.bmHeight = b.height;
      bm.bmPlanes = 1;
      bm.bmBitsPixel = b.mono ? 1 : 24;
      bm.bmWidthBytes = row_size(b);
      return copy(&bm, sizeof bm);
    }
    default:
      return 0;
  }
}

int GetObjectType(HGDIOBJ h) {
  Object* o = object(h);
  if (!o) return 0;
  switch (o->type) {
    case Type::Pen: return OBJ_PEN;
    case Type::Brush: return OBJ_BRUSH;
    case Type::Font: return OBJ_FONT;
    case Type::Bitmap: return OBJ_BITMAP;
    case Type::Region: return OBJ_REGION;
    case Type::Palette: return OBJ_PAL;
    case Type::Dc: return std::get<Dc>(o->v).memory ? OBJ_MEMDC : OBJ_DC;
    default: return 0;
  }
}

BOOL UnrealizeObject(HGDIOBJ h) {
  // Brush origins are taken from the DC at each fill, so there is nothing
  // cached to reset; palettes are fixed.
  Object* o = object(h);
  return o && (o->type == Type::Brush || o->type == Type::Palette) ? TRUE : FALSE;
}

// ---- palettes ---------------------------------------------------------------

namespace {

// Finds only palettes with entries of their own. The stock palette gives nullptr, which is how
// SetPaletteEntries comes to refuse it.
Palette* palette_of(HANDLE h) {
  Object* o = object(h);
  return o && o->type == Type::Palette ? std::get_if<Palette>(&o->v) : nullptr;
}

// The default palette: the 20 static colours the display always has.
const std::vector<PALETTEENTRY>& default_entries() {
  static const std::vector<PALETTEENTRY> v = [] {
    static const COLORREF c[20] = {
        RGB(0, 0, 0),       RGB(128, 0, 0),     RGB(0, 128, 0),     RGB(128, 128, 0),
        RGB(0, 0, 128),     RGB(128, 0, 128),   RGB(0, 128, 128),   RGB(192, 192, 192),
        RGB(192, 220, 192), RGB(166, 202, 240), RGB(255, 251, 240), RGB(160, 160, 164),
        RGB(128, 128, 128), RGB(255, 0, 0),     RGB(0, 255, 0),     RGB(255, 255, 0),
        RGB(0, 0, 255),     RGB(255, 0, 255),   RGB(0, 255, 255),   RGB(255, 255, 255)};
    std::vector<PALETTEENTRY> e;
    for (COLORREF x : c) e.push_back({GetRValue(x), GetGValue(x), GetBValue(x), 0});
    return e;
  }();
  return v;
}

const std::vector<PALETTEENTRY>* entries_of(HPALETTE h) {
  if (Palette* p = palette_of(h)) return &p->entries;
  Object* o = object(h);
  return o && o->type == Type::Palette ? &default_entries() : nullptr;
}

}  // namespace

HPALETTE CreatePalette(const LOGPALETTE* palette) {
  if (!palette || palette->palNumEntries == 0 || palette->palNumEntries > 1024) return 0;
  Palette p;
  p.entries.assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
  return new_object(Type::Palette, std::move(p));
}

HPALETTE SelectPalette(HDC hdc, HPALETTE palette, BOOL) {
  Dc* dc = dc_of(hdc);
  if (!dc || !entries_of(palette)) return 0;
  // st.palette is 0 until one is selected; the stock handle stands in for it, because a returned 0
  // means failure.
  HPALETTE old = dc->st.palette ? dc->st.palette : static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE));
  dc->st.palette = palette;
  return old;
}

UINT RealizePalette(HDC hdc) { return dc_of(hdc) ? 0 : static_cast<UINT>(-1); }

UINT GetSystemPaletteEntries(HDC, UINT, UINT, LPPALETTEENTRY) { return 0; }

// Without a buffer it returns the palette's size. The count is cut at the end: with 20 entries,
// start 18 and count 5 copy 2.
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, LPPALETTEENTRY entries) {
  const auto* e = entries_of(palette);
  if (!e) return 0;
  if (!entries) return static_cast<UINT>(e->size());
  if (start >= e->size()) return 0;
  UINT n = std::min<UINT>(count, static_cast<UINT>(e->size()) - start);
  std::copy(e->begin() + start, e->begin() + start + n, entries);
  return n;
}

// Overwrites existing entries only; those past the end are dropped, so the palette never grows.
UINT SetPaletteEntries(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* entries) {
  Palette* p = palette_of(palette);
  if (!p || !entries || start >= p->entries.size()) return 0;
  UINT n = std::min<UINT>(count, static_cast<UINT>(p->entries.size()) - start);
  std::copy(entries, entries + n, p->entries.begin() + start);
  return n;
}

// Searches for the smallest squared RGB distance, and the lowest index wins a tie. In the default
// palette RGB(64, 0, 0) is 4096 away from both entry 0 and entry 1, so the result is 0.
UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF color) {
  const auto* e = entries_of(palette);
  if (!e || e->empty()) return CLR_INVALID;
  UINT best = 0;
  long best_d = -1;
  for (size_t i = 0; i < e->size(); ++i) {
    long dr = (*e)[i].peRed - GetRValue(color), dg = (*e)[i].peGreen - GetGValue(color),
         db = (*e)[i].peBlue - GetBValue(color);
    long d = dr * dr + dg * dg + db * db;
    if (best_d < 0 || d < best_d) {
      best_d = d;
      best = static_cast<UINT>(i);
    }
  }
  return best;
}
