// Private state of the graphics layer: the objects behind GDI handles and
// the device context, shared by the files of platform/gdi.
#pragma once

#include <cairo.h>

#include <array>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "win/gdi.h"

namespace nbwin::gdi {

struct Realized;  // a font ready to draw (font.cpp)
struct Printing;  // a printer DC's printer, mode and job (print/printdc.cpp)

struct Pen {
  UINT style = PS_SOLID;
  int width = 1;
  COLORREF color = 0;
};

struct Brush {
  UINT style = BS_SOLID;
  COLORREF color = 0;
  int hatch = 0;
  // BS_PATTERN: 8 x 8 pixels, row major; mono patterns keep 0/1 in `pattern`
  // and take the DC's text and background colours when drawn.
  bool mono = false;
  std::array<uint32_t, 64> pattern{};
};

struct Font {
  LOGFONT lf{};
  std::shared_ptr<Realized> real;  // made on first use
};

struct Bitmap {
  int width = 0;
  int height = 0;
  bool mono = false;             // 1 bit per pixel: pixels are 0 or 0xFFFFFF
  cairo_surface_t* surface = nullptr;  // RGB24 image
  HDC selected_in = 0;
};

struct Region {
  std::vector<RECT> rects;  // banded, disjoint, sorted top to bottom
};

struct Icon {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> color;  // XOR image, 0x00RRGGBB
  std::vector<uint8_t> mask;    // AND mask, 1 = keep the screen
};

struct Palette {
  std::vector<PALETTEENTRY> entries;
};

// What SaveDC keeps.
struct DcState {
  HPEN pen = 0;
  HBRUSH brush = 0;
  HFONT font = 0;
  HBITMAP bitmap = 0;
  COLORREF text_color = 0;
  COLORREF bk_color = 0xFFFFFF;
  int bk_mode = OPAQUE;
  int rop2 = R2_COPYPEN;
  UINT text_align = 0;
  int stretch_mode = BLACKONWHITE;
  int map_mode = MM_TEXT;
  POINT window_org{0, 0};
  POINT viewport_org{0, 0};
  POINT brush_org{0, 0};
  POINT pos{0, 0};
  HPALETTE palette = 0;  // 0: the default palette
  bool has_clip = false;
  std::vector<RECT> clip;  // device units
};

struct Dc {
  bool memory = false;
  cairo_surface_t* surface = nullptr;  // window surface or the selected bitmap's
  int origin_x = 0;                    // device (0,0) in surface pixels
  int origin_y = 0;
  RECT base{0, 0, 0, 0};  // what the DC may touch, surface pixels
  HWND hwnd = 0;
  DcState st;
  std::vector<DcState> saved;
  // Effective clip in surface pixels (base, intersected with the clip
  // region); rebuilt when either changes.
  std::vector<RECT> eff;
  cairo_t* cr = nullptr;  // for text; clip kept in step with `eff`
  bool cr_clip_dirty = true;
  // Printer DCs: surface is the job's PDF surface (none outside a job) and
  // cr maps device pixels to its points.
  Printing* printing = nullptr;
};

enum class Type : uint8_t { Pen, Brush, Font, Bitmap, Region, Dc, Icon, Palette };

struct Object {
  Type type;
  bool stock = false;
  std::variant<Pen, Brush, Font, Bitmap, Region, Dc, Icon, std::monostate, Palette> v;
};

// Handle lookups; nullptr for a wrong handle or kind.
Object* object(HANDLE h);
Pen* pen_of(HANDLE h);
Brush* brush_of(HANDLE h);
Font* font_of(HANDLE h);
Bitmap* bitmap_of(HANDLE h);
Region* region_of(HANDLE h);
Dc* dc_of(HANDLE h);
Icon* icon_of(HANDLE h);
HANDLE new_object(Type type, decltype(Object::v) value);

// The default objects of a fresh DC.
HPEN stock_pen(int index);
HBRUSH stock_brush(int index);
HFONT stock_font(int index);
HBITMAP default_bitmap();  // the 1 x 1 monochrome bitmap of a new memory DC
HANDLE stock(int index);
// A new bitmap, black; 0 for a size out of range.
HBITMAP new_bitmap(int width, int height, bool mono);
// Bytes per row in GetBitmapBits form: 1 bit per pixel or B, G, R bytes,
// padded to 16 bits.
LONG row_size(const Bitmap& b);
// The DCs alive now.
const std::vector<HDC>& live_dcs();
// Registers a new DC; 0 when out of handles.
HDC new_dc(Dc dc);
// A fresh DC's drawing state.
void init_dc_state(DcState& s);

// Rebuilds dc.eff after a change to the base or the clip region.
void update_clip(Dc& dc);
// Logical to surface pixels.
inline int sx(const Dc& dc, int x) {
  return x - dc.st.window_org.x + dc.st.viewport_org.x + dc.origin_x;
}
inline int sy(const Dc& dc, int y) {
  return y - dc.st.window_org.y + dc.st.viewport_org.y + dc.origin_y;
}
// Logical to device units (clip regions).
inline int dx_of(const Dc& dc, int x) { return x - dc.st.window_org.x + dc.st.viewport_org.x; }
inline int dy_of(const Dc& dc, int y) { return y - dc.st.window_org.y + dc.st.viewport_org.y; }

bool dc_is_mono(const Dc& dc);
// A colour as the DC stores it: 0x00RRGGBB pixel value, black or white on
// monochrome bitmaps.
uint32_t to_pixel(const Dc& dc, COLORREF c);
inline COLORREF to_colorref(uint32_t px) {
  return RGB((px >> 16) & 0xFF, (px >> 8) & 0xFF, px & 0xFF);
}
// The system colour behind a COLOR_xxx + 1 brush value.
COLORREF system_color(int index);

// Pixel operations on the DC's surface, clipped by dc.eff (surface
// pixels). `rop3` is a ternary raster operation index (0..255).
void fill_rect_rop(Dc& dc, const RECT& r, const Brush* brush, int rop3);
void fill_rect_rop2(Dc& dc, const RECT& r, const Brush* brush, int rop2);
void plot_rop2(Dc& dc, int x, int y, uint32_t color, int rop2);
void mark_dirty(Dc& dc, const RECT& r);
void flush(Dc& dc);

// Region arithmetic on rectangle lists (surface or device units alike).
std::vector<RECT> rects_combine(const std::vector<RECT>& a, const std::vector<RECT>& b, int mode);
std::vector<RECT> rects_normalize(const std::vector<RECT>& a);
int rects_kind(const std::vector<RECT>& rects);

// Fonts (font.cpp).
Realized* realize(Font& font);
const TEXTMETRIC& metrics_of(const Realized& r);
int advance_of(const Realized& r, uint8_t ch);
// Draws ANSI text with its left edge at surface x and its top at surface y,
// each character at the given advance.
void draw_glyphs(Dc& dc, const Realized& r, int x, int y, const uint8_t* text, size_t n,
                 const std::vector<int>& advances, uint32_t color);
void font_reset_for_tests();
// The cairo context of the DC with its clip in step with dc.eff.
cairo_t* dc_cairo(Dc& dc);

// Printer DCs (print/printdc.cpp); the drawing calls hand them their work
// in surface (device) pixels.
void print_free(Dc& dc);
void print_fill(Dc& dc, const RECT& r, uint32_t color);
void print_line(Dc& dc, const Pen& pen, int x0, int y0, int x1, int y1);
void print_rectangle(Dc& dc, const RECT& r, const Pen* pen, const Brush* brush);
void print_ellipse(Dc& dc, const RECT& r, const Pen* pen, const Brush* brush);
// Paints `src`'s pixels (sl, st, sw, sh) scaled into `target`.
void print_blit(Dc& dc, const RECT& target, Dc& src, int sl, int st, int sw, int sh, bool flip_x,
                bool flip_y);
int print_caps(const Dc& dc, int index);

}  // namespace nbwin::gdi
