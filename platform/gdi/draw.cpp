// Raster drawing on image surfaces: fills, lines, shapes, blits and pixels,
// with the desktop's binary and ternary raster operations applied bit for
// bit to 24-bit pixels, clipped by the DC's rectangle list.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "gdi/internal.h"
#include "gdi/target.h"

namespace nbwin::gdi {
namespace {

// Draws by reading and writing the 32-bit rows of Cairo image surfaces directly. The GDI calls
// turn logical coordinates into surface pixels with sx and sy, then use the fill routines, the
// Stroke line walker or the loops of StretchBlt, which stay inside the rectangles of dc.eff and
// combine pixels through rop2_apply and rop3_apply. Direct access needs flush before the first
// touch and mark_dirty after the writes, or Cairo and the memory get out of step. Printing DCs are
// diverted to the print_ functions before pixels are touched. Color takes the low 24 bits, and
// writes set the top byte to 0xFF.
constexpr uint32_t kMask = 0xFFFFFF;

// The stride counts bytes, hence the byte pointer. y is not checked, so callers clip first.
uint32_t* row_of(Dc& dc, int y) {
  uint8_t* data = cairo_image_surface_get_data(dc.surface);
  return reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) *
                                                cairo_image_surface_get_stride(dc.surface));
}

bool is_image(const Dc& dc) {
  return dc.surface && cairo_surface_get_type(dc.surface) == CAIRO_SURFACE_TYPE_IMAGE &&
         cairo_image_surface_get_data(dc.surface) != nullptr;
}

// The ternary operation `rop3` on pattern, source and destination bits.
inline uint32_t rop3_apply(int rop3, uint32_t p, uint32_t s, uint32_t d) {
  // Shortcuts for common codes; the loop below would give the same results.
  switch (rop3) {
    case 0x00: return 0;
    case 0xFF: return kMask;
    case 0xCC: return s;
    case 0xF0: return p;
    case 0x55: return ~d & kMask;
    case 0x33: return ~s & kMask;
    case 0x66: return s ^ d;
    case 0x88: return s & d;
    case 0xEE: return s | d;
    case 0x5A: return p ^ d;
    default: break;
  }
  uint32_t r = 0;
  // Bit i of the code is the result where pattern, source and destination are bits 2, 1 and 0 of
  // i. For 0xC0 bits 6 and 7 are set, so the terms P & S & ~D and P & S & D add up to P & S.
  for (int i = 0; i < 8; ++i) {
    if (!((rop3 >> i) & 1)) continue;
    uint32_t m = ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    r |= m;
  }
  return r & kMask;
}

// The binary operation `rop2` (R2_xxx) on pen and destination bits.
inline uint32_t rop2_apply(int rop2, uint32_t p, uint32_t d) {
  switch (rop2) {
    case R2_COPYPEN: return p;
    case R2_XORPEN: return p ^ d;
    case R2_NOT: return ~d & kMask;
    default: break;
  }
  // R2_MASKPEN is 9, so t is 8 and only the term p & d remains. t fits four bits because SetROP2
  // limits the mode.
  int t = rop2 - 1;  // truth table indexed by (pen << 1) | dest
  uint32_t r = 0;
  if (t & 1) r |= ~p & ~d;
  if (t & 2) r |= ~p & d;
  if (t & 4) r |= p & ~d;
  if (t & 8) r |= p & d;
  return r & kMask;
}

// Entries that differ only in the source bit lie 2 apart in the code; if each such pair is equal,
// the source has no effect. 0xF0 ^ 0x3C is 0xCC, and masked with 0x33 that is 0, so PATCOPY needs
// no source.
bool rop_uses_source(int rop3) { return (((rop3 >> 2) ^ rop3) & 0x33) != 0; }
// The same test for the pattern bit, whose entries lie 4 apart: 0x55 gives 0, so inverting needs
// no brush.
bool rop_uses_pattern(int rop3) { return (((rop3 >> 4) ^ rop3) & 0x0F) != 0; }

bool hatch_bit(int style, int x, int y) {
  switch (style) {
    case HS_HORIZONTAL: return y == 3;
    case HS_VERTICAL: return x == 3;
    // y grows downwards, so equal coordinates run from top left to bottom right.
    case HS_FDIAGONAL: return x == y;
    case HS_BDIAGONAL: return x + y == 7;
    case HS_CROSS: return x == 3 || y == 3;
    case HS_DIAGCROSS: return x == y || x + y == 7;
    default: return false;
  }
}

// The brush's pixel at surface (x, y); false where a hatch leaves a gap in
// transparent mode, or for a null brush.
inline bool brush_pixel(const Dc& dc, const Brush& b, int x, int y, uint32_t& out) {
  switch (b.style) {
    case BS_SOLID: out = to_pixel(dc, b.color); return true;
    case BS_HATCHED: {
      // Counted from the DC's own origin, so the pattern stays put relative to the DC wherever
      // that lies on the surface. With x 20, origin 10 and brush origin 3 the column is 7. The
      // mask also wraps negative differences into 0 to 7.
      int bx = (x - dc.origin_x - dc.st.brush_org.x) & 7;
      int by = (y - dc.origin_y - dc.st.brush_org.y) & 7;
      if (hatch_bit(b.hatch, bx, by)) {
        out = to_pixel(dc, b.color);
        return true;
      }
      if (dc.st.bk_mode != OPAQUE) return false;
      out = to_pixel(dc, dc.st.bk_color);
      return true;
    }
    case BS_PATTERN: {
      int bx = (x - dc.origin_x - dc.st.brush_org.x) & 7;
      int by = (y - dc.origin_y - dc.st.brush_org.y) & 7;
      // The pattern is 8 rows of 8 values. In a monochrome one, nonzero takes the background color
      // and zero the text color.
      uint32_t v = b.pattern[static_cast<size_t>(by * 8 + bx)];
      if (b.mono)
        out = to_pixel(dc, v ? dc.st.bk_color : dc.st.text_color);
      else
        out = dc_is_mono(dc) ? to_pixel(dc, to_colorref(v)) : v;
      return true;
    }
    default: return false;
  }
}

bool intersect(const RECT& a, const RECT& b, RECT& out) {
  // Written even when the result is false; it may then be inverted and must not be used.
  out = {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  return out.left < out.right && out.top < out.bottom;
}

// Right and bottom edges are exclusive. An empty list hides everything.
inline bool visible(const Dc& dc, int x, int y) {
  for (const RECT& r : dc.eff)
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
  return false;
}

RECT normalized(int l, int t, int r, int b) {
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  return {l, t, r, b};
}

// What a binary raster operation lays on white paper.
uint32_t print_color2(int rop2, uint32_t pen) {
  return rop2_apply(rop2, pen, kMask) & kMask;
}

// Real brush handles win over the small color numbers. The result may point into scratch, so the
// caller must keep that alive as long as it uses the brush.
const Brush* brush_for(HBRUSH h, Brush& scratch) {
  if (const Brush* b = brush_of(h)) return b;
  if (h > 0 && h < 32) {  // COLOR_xxx + 1
    scratch = Brush{};
    scratch.color = system_color(h - 1) & 0xFFFFFF;
    return &scratch;
  }
  return nullptr;
}

// One pen stroke along a line, in surface pixels, excluding the end point.
struct Stroke {
  Dc& dc;
  const Pen& pen;
  // Counts plotted points, clipped ones included, and carries on over successive line calls, so
  // dashes run on around a corner.
  int step = 0;
  void plot(int x, int y) {
    uint32_t color = to_pixel(dc, pen.color);
    // The dash styles apply to pens up to one pixel wide; wider ones are drawn solid.
    if (pen.style != PS_SOLID && pen.style != PS_INSIDEFRAME && pen.width <= 1) {
      static const int dash[] = {18, 6};
      static const int dot[] = {3, 3};
      static const int dashdot[] = {9, 6, 3, 6};
      static const int dashdotdot[] = {9, 3, 3, 3, 3, 3};
      const int* pat = dash;
      int n = 2;
      if (pen.style == PS_DOT) { pat = dot; n = 2; }
      if (pen.style == PS_DASHDOT) { pat = dashdot; n = 4; }
      if (pen.style == PS_DASHDOTDOT) { pat = dashdotdot; n = 6; }
      int total = 0;
      for (int i = 0; i < n; ++i) total += pat[i];
      // Even segments are ink, odd ones gaps. For PS_DOT the period is 6: step 4 leaves 1 after
      // the first 3 pixels, which is in segment 1, a gap.
      int pos = step++ % total, seg = 0;
      while (pos >= pat[seg]) pos -= pat[seg++];
      if (seg % 2) {  // a gap
        if (dc.st.bk_mode != OPAQUE) return;
        color = to_pixel(dc, dc.st.bk_color);
      }
    }
    if (pen.width <= 1) {
      plot_rop2(dc, x, y, color, dc.st.rop2);
      return;
    }
    // A square around the point: width 3 covers y - 1 to y + 1, width 4 covers y - 2 to y + 1.
    int h = pen.width / 2;
    for (int yy = y - h; yy < y - h + pen.width; ++yy)
      for (int xx = x - h; xx < x - h + pen.width; ++xx) plot_rop2(dc, xx, yy, color, dc.st.rop2);
  }
  // Bresenham's method with dy kept negative, so one error term serves both axes. From (0, 0) to
  // (3, 1) it plots (0, 0), (1, 0) and (2, 1) and stops on reaching the end; equal points plot
  // nothing.
  void line(int x0, int y0, int x1, int y1) {
    int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    int sxs = x0 < x1 ? 1 : -1, sys = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    while (x0 != x1 || y0 != y1) {
      plot(x0, y0);
      int e2 = 2 * err;
      if (e2 >= dy) { err += dy; x0 += sxs; }
      if (e2 <= dx) { err += dx; y0 += sys; }
    }
  }
};

// The box around the whole clip list. With an empty list it is a zero rectangle, which mark_dirty
// ignores.
RECT dirty_box(const Dc& dc) {
  RECT b = dc.eff.empty() ? RECT{0, 0, 0, 0} : dc.eff[0];
  for (const RECT& r : dc.eff) {
    b.left = std::min(b.left, r.left);
    b.top = std::min(b.top, r.top);
    b.right = std::max(b.right, r.right);
    b.bottom = std::max(b.bottom, r.bottom);
  }
  return b;
}

nbwin::gdi::ScreenComposer g_composer = nullptr;

// Reads of a screen DC see the composed screen for as long as it lives.
struct ScreenView {
  // Stays null when nothing was swapped, which turns the destructor into a no-op.
  Dc* dc = nullptr;
  cairo_surface_t* saved = nullptr;
  cairo_surface_t* composed = nullptr;
  explicit ScreenView(Dc* d) {
    // Only DCs tied to a window are redirected; memory and printer DCs keep their own surface.
    if (!d || d->memory || d->printing || !g_composer || !d->hwnd) return;
    composed = g_composer(d->hwnd);
    if (!composed) return;
    dc = d;
    saved = d->surface;
    // From here on row_of and flush on this DC work on the composed picture. Writes made meanwhile
    // would be lost with it, so the view is for reading only.
    d->surface = composed;
  }
  ~ScreenView() {
    if (!dc) return;
    dc->surface = saved;
    cairo_surface_destroy(composed);
  }
  // A copy would restore the surface and release the composed one a second time.
  ScreenView(const ScreenView&) = delete;
  ScreenView& operator=(const ScreenView&) = delete;
};

}  // namespace

void set_screen_composer(ScreenComposer fn) { g_composer = fn; }

// Makes pending Cairo drawing land in memory before pixels are touched directly.
void flush(Dc& dc) {
  if (dc.surface && !dc.printing) cairo_surface_flush(dc.surface);
}

void mark_dirty(Dc& dc, const RECT& r) {
  if (dc.surface && !dc.printing && r.right > r.left && r.bottom > r.top)
    cairo_surface_mark_dirty_rectangle(dc.surface, r.left, r.top, r.right - r.left,
                                       r.bottom - r.top);
}

// Clips each pixel but neither flushes nor marks anything dirty; callers do both once around their
// loop.
void plot_rop2(Dc& dc, int x, int y, uint32_t color, int rop2) {
  if (!visible(dc, x, y)) return;
  if (dc.printing) {
    // R2_NOP has to be caught here: worked out against white paper it would lay down white instead
    // of leaving the page alone.
    if (rop2 != R2_NOP) print_fill(dc, RECT{x, y, x + 1, y + 1}, print_color2(rop2, color));
    return;
  }
  uint32_t* p = row_of(dc, y) + x;
  *p = 0xFF000000u | rop2_apply(rop2, color, *p & kMask);
}

void fill_rect_rop(Dc& dc, const RECT& r, const Brush* brush, int rop3) {
  if (dc.printing) {
    // Paper takes no raster operations: what is laid down is the pattern,
    // black or white; operations that only change the page are left out.
    if (rop3 == 0x00 || rop3 == 0xFF)
      print_fill(dc, r, rop3 ? 0xFFFFFF : 0);
    else if (rop_uses_pattern(rop3) && brush && brush->style != BS_NULL)
      print_fill(dc, r, to_pixel(dc, brush->color));
    return;
  }
  if (!is_image(dc)) return;
  flush(dc);
  // Operations that ignore the pattern go on without a brush, as InvertRect relies on; those that
  // read it draw nothing with a missing or null one.
  bool need_p = rop_uses_pattern(rop3);
  if (need_p && (!brush || brush->style == BS_NULL)) return;
  // A plain solid fill does not depend on the old pixels, so whole row spans can be written at
  // once.
  bool solid_copy = need_p && brush->style == BS_SOLID && rop3 == 0xF0;
  uint32_t solid = solid_copy ? 0xFF000000u | to_pixel(dc, brush->color) : 0;
  for (const RECT& c : dc.eff) {
    RECT a;
    if (!intersect(c, r, a)) continue;
    for (int y = a.top; y < a.bottom; ++y) {
      uint32_t* row = row_of(dc, y);
      if (solid_copy) {
        std::fill(row + a.left, row + a.right, solid);
        continue;
      }
      for (int x = a.left; x < a.right; ++x) {
        uint32_t p = 0;
        // A gap in a transparent hatch leaves the pixel as it is.
        if (need_p && !brush_pixel(dc, *brush, x, y, p)) continue;
        // The source is passed as 0, so operations that read one do not belong here; PatBlt
        // rejects them.
        row[x] = 0xFF000000u | rop3_apply(rop3, p, 0, row[x] & kMask);
      }
    }
    mark_dirty(dc, a);
  }
}

// The brush color takes the pen's place in the operation. A brush is required even for modes that
// ignore it, such as R2_BLACK.
void fill_rect_rop2(Dc& dc, const RECT& r, const Brush* brush, int rop2) {
  if (dc.printing) {
    if (brush && brush->style != BS_NULL && rop2 != R2_NOP)
      print_fill(dc, r, print_color2(rop2, to_pixel(dc, brush->color)));
    return;
  }
  if (!is_image(dc) || !brush || brush->style == BS_NULL) return;
  flush(dc);
  for (const RECT& c : dc.eff) {
    RECT a;
    if (!intersect(c, r, a)) continue;
    for (int y = a.top; y < a.bottom; ++y) {
      uint32_t* row = row_of(dc, y);
      for (int x = a.left; x < a.right; ++x) {
        uint32_t p;
        if (brush_pixel(dc, *brush, x, y, p))
          row[x] = 0xFF000000u | rop2_apply(rop2, p, row[x] & kMask);
      }
    }
    mark_dirty(dc, a);
  }
}

}  // namespace nbwin::gdi

using namespace nbwin::gdi;

namespace {

// A brush with the rectangle in surface pixels, for the fill calls.
int fill_logical(HDC hdc, const RECT* rect, HBRUSH hbrush, int rop3) {
  Dc* dc = dc_of(hdc);
  if (!dc || !rect) return FALSE;
  Brush scratch;
  const Brush* b = brush_for(hbrush, scratch);
  if (!b) return FALSE;
  // The corners are not put in order, so on a surface an inverted rectangle fills nothing and the
  // call still reports success.
  RECT r{sx(*dc, rect->left), sy(*dc, rect->top), sx(*dc, rect->right), sy(*dc, rect->bottom)};
  fill_rect_rop(*dc, r, b, rop3);
  return TRUE;
}

bool pixel_surface(Dc* dc) {
  // Printer DCs count as having no pixels, whatever their surface is. A null DC is accepted and
  // gives false.
  if (dc && dc->printing) return false;
  return dc && dc->surface && cairo_surface_get_type(dc->surface) == CAIRO_SURFACE_TYPE_IMAGE;
}

// Takes logical coordinates. Each call makes its own Stroke, so dashes start afresh with each
// segment of a Polyline.
void stroke_line(Dc& dc, int x0, int y0, int x1, int y1) {
  const Pen* pen = pen_of(dc.st.pen);
  if (pen && pen->style != PS_NULL && dc.printing) {
    print_line(dc, *pen, sx(dc, x0), sy(dc, y0), sx(dc, x1), sy(dc, y1));
    return;
  }
  if (!pen || pen->style == PS_NULL || !pixel_surface(&dc)) return;
  flush(dc);
  Stroke s{dc, *pen};
  s.line(sx(dc, x0), sy(dc, y0), sx(dc, x1), sy(dc, y1));
  mark_dirty(dc, dirty_box(dc));
}

}  // namespace

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
  return fill_logical(hdc, rect, brush, 0xF0);
}

int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush) {
  if (!rect) return FALSE;
  RECT r = *rect;
  if (r.right <= r.left || r.bottom <= r.top) return TRUE;
  // One logical unit thick. The sides overlap at the corners, which is harmless because a plain
  // pattern copy gives the same pixel twice.
  RECT sides[4] = {{r.left, r.top, r.right, r.top + 1},
                   {r.left, r.bottom - 1, r.right, r.bottom},
                   {r.left, r.top, r.left + 1, r.bottom},
                   {r.right - 1, r.top, r.right, r.bottom}};
  for (const RECT& s : sides)
    if (!fill_logical(hdc, &s, brush, 0xF0)) return FALSE;
  return TRUE;
}

void InvertRect(HDC hdc, const RECT* rect) {
  Dc* dc = dc_of(hdc);
  if (!dc || !rect) return;
  RECT r{sx(*dc, rect->left), sy(*dc, rect->top), sx(*dc, rect->right), sy(*dc, rect->bottom)};
  // 0x55 inverts the destination and reads no pattern, so no brush is needed; a second call
  // restores the pixels.
  fill_rect_rop(*dc, r, nullptr, 0x55);
}

BOOL PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop) {
  Dc* dc = dc_of(hdc);
  if (!dc) return FALSE;
  // The operation's code is in bits 16 to 23: PATCOPY, 0x00F00021, gives 0xF0.
  int rop3 = static_cast<int>((rop >> 16) & 0xFF);
  if (rop_uses_source(rop3)) return FALSE;
  // Ordering the corners makes negative sizes work: x 10 with width -4 covers 6 to 9.
  RECT r = normalized(sx(*dc, x), sy(*dc, y), sx(*dc, x + width), sy(*dc, y + height));
  fill_rect_rop(*dc, r, brush_of(dc->st.brush), rop3);
  return TRUE;
}

namespace {

// A blit onto paper: the source's pixels painted scaled (any operation that
// reads the source), or the brush, black or white laid down.
BOOL print_stretch(Dc& d, int x, int y, int width, int height, HDC src, int src_x, int src_y,
                   int src_width, int src_height, DWORD rop) {
  int rop3 = static_cast<int>((rop >> 16) & 0xFF);
  int dl = nbwin::gdi::sx(d, x), dt = nbwin::gdi::sy(d, y);
  int dw = std::abs(width), dh = std::abs(height);
  // With a negative width x is the rightmost pixel: x 10 and width -4 start at 7 and cover 7 to
  // 10.
  if (width < 0) dl -= dw - 1;
  if (height < 0) dt -= dh - 1;
  RECT target{dl, dt, dl + dw, dt + dh};
  if (!rop_uses_source(rop3)) {
    fill_rect_rop(d, target, brush_of(d.st.brush), rop3);
    return TRUE;
  }
  Dc* s = dc_of(src);
  if (!pixel_surface(s)) return FALSE;
  ScreenView screen(s);
  if (dw == 0 || dh == 0 || src_width == 0 || src_height == 0) return TRUE;
  int sl = nbwin::gdi::sx(*s, src_width < 0 ? src_x + src_width + 1 : src_x);
  int st = nbwin::gdi::sy(*s, src_height < 0 ? src_y + src_height + 1 : src_y);
  flush(*s);
  // Sizes go in as absolute values; the two flags carry the mirroring, which is wanted when the
  // signs on the two sides differ.
  print_blit(d, target, *s, sl, st, std::abs(src_width), std::abs(src_height),
             (width < 0) != (src_width < 0), (height < 0) != (src_height < 0));
  return TRUE;
}

}  // namespace

// Walks the visible destination pixels and maps each back to one source pixel, without blending.
// Zero sizes, a missing brush for a pattern operation and a source rectangle wholly off its
// surface all return TRUE with nothing drawn; DCs without pixels return FALSE.
BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int src_x, int src_y,
                int src_width, int src_height, DWORD rop) {
  Dc* d = dc_of(dest);
  if (d && d->printing) return print_stretch(*d, x, y, width, height, src, src_x, src_y, src_width,
                                            src_height, rop);
  if (!pixel_surface(d)) return FALSE;
  int rop3 = static_cast<int>((rop >> 16) & 0xFF);
  bool need_s = rop_uses_source(rop3);
  // The source handle is not even looked up for operations that ignore it, so it may be null.
  Dc* s = need_s ? dc_of(src) : nullptr;
  if (need_s && !pixel_surface(s)) return FALSE;
  // Within one DC the swap is skipped, because it would send the writes to the temporary picture
  // as well.
  ScreenView screen(s != d ? s : nullptr);
  if (width == 0 || height == 0 || (need_s && (src_width == 0 || src_height == 0))) return TRUE;
  const Brush* brush = brush_of(d->st.brush);
  bool need_p = rop_uses_pattern(rop3);
  if (need_p && (!brush || brush->style == BS_NULL)) return TRUE;

  // Source pixels copied first, so a blit within one surface reads the
  // picture as it was.
  int sw = std::abs(src_width), sh = std::abs(src_height);
  // The source pixels that exist are copied first (so a blit within one
  // surface reads the picture as it was); the rest of the source rectangle
  // leaves the destination alone.
  int sl = 0, st = 0;   // source rectangle, surface pixels
  RECT have{0, 0, 0, 0};  // the part of it inside the source surface
  std::vector<uint32_t> srcpix;
  if (need_s) {
    flush(*s);
    // A negative source width also makes src_x the rightmost pixel, so -4 at 10 reads 7 to 10.
    sl = nbwin::gdi::sx(*s, src_width < 0 ? src_x + src_width + 1 : src_x);
    st = nbwin::gdi::sy(*s, src_height < 0 ? src_y + src_height + 1 : src_y);
    RECT surf{0, 0, cairo_image_surface_get_width(s->surface),
              cairo_image_surface_get_height(s->surface)};
    if (!intersect(surf, RECT{sl, st, sl + sw, st + sh}, have)) return TRUE;
    int hw = have.right - have.left;
    srcpix.assign(static_cast<size_t>(hw) * (have.bottom - have.top), 0);
    bool smono = dc_is_mono(*s), dmono = dc_is_mono(*d);
    // Converted to a pixel value so it can be compared directly with what the source row holds.
    uint32_t s_bk = to_pixel(*s, s->st.bk_color);
    uint32_t d_fg = to_pixel(*d, d->st.text_color), d_bg = to_pixel(*d, d->st.bk_color);
    for (int yy = have.top; yy < have.bottom; ++yy) {
      const uint32_t* row = row_of(*s, yy);
      for (int xx = have.left; xx < have.right; ++xx) {
        uint32_t v = row[xx] & kMask;
        if (smono && !dmono)
          v = v ? d_bg : d_fg;  // mono to colour: 0 takes the text colour, 1 the background
        else if (!smono && dmono)
          v = v == s_bk ? kMask : 0;  // colour to mono: the background colour becomes white
        srcpix[static_cast<size_t>(yy - have.top) * hw + (xx - have.left)] = v;
      }
    }
  }
  flush(*d);
  int dl = nbwin::gdi::sx(*d, x), dt = nbwin::gdi::sy(*d, y);
  int dw = std::abs(width), dh = std::abs(height);
  if (width < 0) dl -= dw - 1;
  if (height < 0) dt -= dh - 1;
  // Mirror when the two widths (or heights) differ in sign.
  bool flip_x = (width < 0) != (src_width < 0);
  bool flip_y = (height < 0) != (src_height < 0);
  RECT target{dl, dt, dl + dw, dt + dh};
  for (const RECT& c : d->eff) {
    RECT a;
    if (!intersect(c, target, a)) continue;
    for (int yy = a.top; yy < a.bottom; ++yy) {
      uint32_t* row = row_of(*d, yy);
      int j = 0;
      if (need_s) {
        int oy = yy - dt;
        // Mirrored before scaling, so destination row 0 reads from the far end of the source.
        if (flip_y) oy = dh - 1 - oy;
        // For 4 source rows on 8 destination rows, row 5 reads 5 * 4 / 8 = 2. The wide product
        // avoids overflow, and since oy is below dh the result stays below sh.
        j = st + static_cast<int>(static_cast<long long>(oy) * sh / dh);
        // This row of the source rectangle lies outside its surface and was never copied into
        // srcpix.
        if (j < have.top || j >= have.bottom) continue;
      }
      for (int xx = a.left; xx < a.right; ++xx) {
        uint32_t sv = 0, pv = 0;
        if (need_s) {
          int ox = xx - dl;
          if (flip_x) ox = dw - 1 - ox;
          int i = sl + static_cast<int>(static_cast<long long>(ox) * sw / dw);
          if (i < have.left || i >= have.right) continue;
          sv = srcpix[static_cast<size_t>(j - have.top) * (have.right - have.left) +
                      (i - have.left)];
        }
        if (need_p && !brush_pixel(*d, *brush, xx, yy, pv)) continue;
        row[xx] = 0xFF000000u | rop3_apply(rop3, pv, sv, row[xx] & kMask);
      }
    }
    mark_dirty(*d, a);
  }
  return TRUE;
}

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int src_x, int src_y,
            DWORD rop) {
  // Passing the same size for both sides gives a 1:1 mapping, and the signs always agree, so
  // nothing is mirrored.
  return StretchBlt(dest, x, y, width, height, src, src_x, src_y, width, height, rop);
}

// Ignores the raster mode. On a surface it returns the color really stored, so a monochrome DC
// answers black or white; a clipped point gives CLR_INVALID.
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
  Dc* dc = dc_of(hdc);
  if (dc && dc->printing) {
    int px = sx(*dc, x), py = sy(*dc, y);
    if (!visible(*dc, px, py)) return CLR_INVALID;
    print_fill(*dc, RECT{px, py, px + 1, py + 1}, to_pixel(*dc, color));
    return color & 0xFFFFFF;
  }
  if (!pixel_surface(dc)) return CLR_INVALID;
  int px = sx(*dc, x), py = sy(*dc, y);
  if (!visible(*dc, px, py)) return CLR_INVALID;
  flush(*dc);
  uint32_t v = to_pixel(*dc, color);
  row_of(*dc, py)[px] = 0xFF000000u | v;
  mark_dirty(*dc, RECT{px, py, px + 1, py + 1});
  return to_colorref(v);
}

COLORREF GetPixel(HDC hdc, int x, int y) {
  Dc* dc = dc_of(hdc);
  if (!pixel_surface(dc)) return CLR_INVALID;
  // Must come before the flush and the read, so that both act on the composed picture.
  ScreenView screen(dc);
  int px = sx(*dc, x), py = sy(*dc, y);
  if (!visible(*dc, px, py)) return CLR_INVALID;
  flush(*dc);
  return to_colorref(row_of(*dc, py)[px] & kMask);
}

BOOL LineTo(HDC hdc, int x, int y) {
  Dc* dc = dc_of(hdc);
  if (!dc) return FALSE;
  stroke_line(*dc, dc->st.pos.x, dc->st.pos.y, x, y);
  // The end point itself was not drawn; a following LineTo starts on it. The position moves even
  // when there is no pen to draw with.
  dc->st.pos = {x, y};
  return TRUE;
}

// Leaves the current position untouched, and the last point is not drawn.
BOOL Polyline(HDC hdc, const POINT* points, int count) {
  Dc* dc = dc_of(hdc);
  if (!dc || !points || count < 2) return FALSE;
  for (int i = 0; i + 1 < count; ++i)
    stroke_line(*dc, points[i].x, points[i].y, points[i + 1].x, points[i + 1].y);
  return TRUE;
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  Dc* dc = dc_of(hdc);
  if (dc && dc->printing) {
    RECT r = normalized(sx(*dc, left), sy(*dc, top), sx(*dc, right), sy(*dc, bottom));
    print_rectangle(*dc, r, pen_of(dc->st.pen), brush_of(dc->st.brush));
    return TRUE;
  }
  if (!pixel_surface(dc)) return FALSE;
  RECT r = normalized(sx(*dc, left), sy(*dc, top), sx(*dc, right), sy(*dc, bottom));
  const Pen* pen = pen_of(dc->st.pen);
  const Brush* brush = brush_of(dc->st.brush);
  int rop2 = dc->st.rop2;
  if (!pen || pen->style == PS_NULL) {
    // Without a pen the interior stops a pixel short, as on the desktop.
    fill_rect_rop2(*dc, RECT{r.left, r.top, r.right - 1, r.bottom - 1}, brush, rop2);
    return TRUE;
  }
  int w = std::max(1, pen->width);
  // A pen too thick for the box falls back to one pixel: width 3 in a box 6 wide would leave no
  // interior.
  if (r.right - r.left <= 2 * w || r.bottom - r.top <= 2 * w) w = 1;
  fill_rect_rop2(*dc, RECT{r.left + w, r.top + w, r.right - w, r.bottom - w}, brush, rop2);
  if (pen->style == PS_SOLID || pen->style == PS_INSIDEFRAME || pen->width > 1) {
    Brush pb;
    pb.color = pen->color;
    // Top and bottom take the full width and the sides only what lies between, so no pixel is hit
    // twice. With an XOR mode a second hit would undo the first.
    RECT sides[4] = {{r.left, r.top, r.right, r.top + w},
                     {r.left, r.bottom - w, r.right, r.bottom},
                     {r.left, r.top + w, r.left + w, r.bottom - w},
                     {r.right - w, r.top + w, r.right, r.bottom - w}};
    for (const RECT& s : sides) fill_rect_rop2(*dc, s, &pb, rop2);
  } else {
    flush(*dc);
    // One Stroke for all four lines keeps the dashes running around the frame. Each line omits its
    // end point, which the next one plots, so corners are drawn once.
    Stroke s{*dc, *pen};
    s.line(r.left, r.top, r.right - 1, r.top);
    s.line(r.right - 1, r.top, r.right - 1, r.bottom - 1);
    s.line(r.right - 1, r.bottom - 1, r.left, r.bottom - 1);
    s.line(r.left, r.bottom - 1, r.left, r.top);
    mark_dirty(*dc, r);
  }
  return TRUE;
}

BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) {
  Dc* dc = dc_of(hdc);
  if (dc && dc->printing) {
    RECT r = normalized(sx(*dc, left), sy(*dc, top), sx(*dc, right), sy(*dc, bottom));
    print_ellipse(*dc, r, pen_of(dc->st.pen), brush_of(dc->st.brush));
    return TRUE;
  }
  if (!pixel_surface(dc)) return FALSE;
  RECT r = normalized(sx(*dc, left), sy(*dc, top), sx(*dc, right), sy(*dc, bottom));
  if (r.right - r.left < 1 || r.bottom - r.top < 1) return TRUE;
  const Pen* pen = pen_of(dc->st.pen);
  const Brush* brush = brush_of(dc->st.brush);
  bool has_pen = pen && pen->style != PS_NULL;
  int w = has_pen ? std::max(1, pen->width) : 0;
  double cx = (r.left + r.right) / 2.0, cy = (r.top + r.bottom) / 2.0;
  double a = (r.right - r.left) / 2.0, b = (r.bottom - r.top) / 2.0;
  // May be zero or negative with a thick pen. The test on ai and bi below then avoids the
  // division, and the whole ellipse is drawn as ring.
  double ai = a - w, bi = b - w;
  uint32_t pen_px = has_pen ? to_pixel(*dc, pen->color) : 0;
  flush(*dc);
  // Pixel centres inside the outer ellipse are drawn: those also inside
  // the inner one with the brush, the ring with the pen.
  // Only the visible part of the box is visited.
  RECT vis;
  if (!intersect(r, dirty_box(*dc), vis)) return TRUE;
  for (int y = vis.top; y < vis.bottom; ++y) {
    double ny = (y + 0.5 - cy);
    for (int x = vis.left; x < vis.right; ++x) {
      // Measured from the pixel's centre: in a box from 0 to 4, pixel 0 lies at -1.5 from the
      // middle, within the radius of 2.
      double nx = (x + 0.5 - cx);
      if ((nx * nx) / (a * a) + (ny * ny) / (b * b) > 1.0) continue;
      bool inner = ai > 0 && bi > 0 && (nx * nx) / (ai * ai) + (ny * ny) / (bi * bi) <= 1.0;
      // Without a pen the pixels go to the brush, even if rounding puts one just outside the inner
      // test.
      if (inner || !has_pen) {
        uint32_t p;
        if (brush && brush->style != BS_NULL && brush_pixel(*dc, *brush, x, y, p))
          plot_rop2(*dc, x, y, p, dc->st.rop2);
      } else {
        plot_rop2(*dc, x, y, pen_px, dc->st.rop2);
      }
    }
  }
  mark_dirty(*dc, r);
  return TRUE;
}
