// Device contexts: window DCs on the window layer's surfaces, memory DCs on
// bitmaps, their saved states, coordinate origins and drawing attributes.
#include <algorithm>

#include "gdi/internal.h"
#include "gdi/target.h"
#include "kernel/handles.h"

namespace nbwin::gdi {
namespace {

// Creates, tracks and destroys device contexts, and serves the calls that read or change their
// attributes. One State holds the display size, the system color source and the list of live DCs,
// which new_dc extends and destroy_dc shortens. The attributes sit in each DC's DcState, which
// SaveDC pushes whole onto a stack and RestoreDC puts back. A DC gets its surface and base
// rectangle first, then update_clip, and only then a handle.
struct State {
  int display_w = 1024;
  int display_h = 768;
  SystemColorFn syscolor = nullptr;
  std::vector<HDC> dcs;
};

State& st() {
  static State s;
  return s;
}

}  // namespace

// Overwrites the whole state, so anything specific to the DC, such as the bitmap of a memory DC,
// has to be set afterwards.
void init_dc_state(DcState& s) {
  s = DcState{};
  s.pen = stock_pen(BLACK_PEN);
  s.brush = stock_brush(WHITE_BRUSH);
  s.font = stock_font(SYSTEM_FONT);
}

// Takes over the Dc. When no handle can be had it returns 0 and lists nothing, and the caller must
// give back any surface reference it took.
HDC new_dc(Dc dc) {
  HDC h = new_object(Type::Dc, std::move(dc));
  if (h) st().dcs.push_back(h);
  return h;
}

namespace {

void destroy_dc(HDC hdc) {
  // Fetched while the handle still resolves; the object itself is deleted last, after the handle
  // is released.
  Object* o = object(hdc);
  Dc* dc = dc_of(hdc);
  if (!dc) return;
  if (dc->printing) print_free(*dc);
  if (dc->cr) cairo_destroy(dc->cr);
  // A memory DC borrows its bitmap's surface and must not destroy it. It only gives up its claim
  // on the bitmap, and only if the bitmap names this DC as its holder. Other DCs own a surface
  // reference, taken in open_surface_dc.
  if (dc->memory) {
    if (Bitmap* b = bitmap_of(dc->st.bitmap); b && b->selected_in == hdc) b->selected_in = 0;
  } else if (dc->surface) {
    cairo_surface_destroy(dc->surface);
  }
  auto& v = st().dcs;
  v.erase(std::remove(v.begin(), v.end(), hdc), v.end());
  nbwin::handles::release(hdc);
  delete o;
}

// Keeps 16 bits of each coordinate, x in the low word: (5, 3) becomes 0x00030005.
DWORD pack(POINT p) { return static_cast<DWORD>(MAKELONG(p.x, p.y)); }

}  // namespace

const std::vector<HDC>& live_dcs() { return st().dcs; }

HDC open_surface_dc(cairo_surface_t* surface, int origin_x, int origin_y, const RECT& clip,
                    HWND hwnd) {
  if (!surface) return 0;
  Dc dc;
  dc.surface = cairo_surface_reference(surface);
  dc.origin_x = origin_x;
  dc.origin_y = origin_y;
  RECT b = clip;
  // The drawing code addresses image rows directly, so the clip must not reach past the pixels
  // that exist. Other surface types keep the clip as given.
  if (cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE) {
    b.left = std::max(b.left, 0);
    b.top = std::max(b.top, 0);
    b.right = std::min(b.right, cairo_image_surface_get_width(surface));
    b.bottom = std::min(b.bottom, cairo_image_surface_get_height(surface));
  }
  dc.base = b;
  dc.hwnd = hwnd;
  init_dc_state(dc.st);
  update_clip(dc);
  HDC h = new_dc(std::move(dc));
  // Without a handle destroy_dc can never run for this DC, so the reference taken above is dropped
  // here.
  if (!h) cairo_surface_destroy(surface);
  return h;
}

// Memory DCs are left alone here; DeleteDC is their way out.
void close_surface_dc(HDC hdc) {
  Dc* dc = dc_of(hdc);
  if (dc && !dc->memory) destroy_dc(hdc);
}

void set_display_size(int width, int height) {
  st().display_w = width;
  st().display_h = height;
}

void set_system_color_source(SystemColorFn fn) { st().syscolor = fn; }

// White until a source has been set.
COLORREF system_color(int index) {
  if (st().syscolor) return st().syscolor(index);
  return RGB(255, 255, 255);
}

bool dc_is_mono(const Dc& dc) {
  if (!dc.memory) return false;
  Bitmap* b = bitmap_of(dc.st.bitmap);
  // A memory DC whose bitmap no longer resolves counts as monochrome.
  return !b || b->mono;
}

uint32_t to_pixel(const Dc& dc, COLORREF c) {
  // COLORREF has red in the low byte and the surface has blue there, so the two swap: 0x0000FF
  // becomes 0xFF0000.
  uint32_t px = ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
  if (dc_is_mono(dc)) {
    // Nearest of black and white by brightness.
    unsigned r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
    // The weights add up to 100, so the threshold is half of 255 * 100. Pure green gives 15045 and
    // turns white, pure red gives 7650 and turns black.
    return (r * 30 + g * 59 + b * 11) >= 12750 ? 0xFFFFFF : 0;
  }
  return px;
}

}  // namespace nbwin::gdi

using namespace nbwin::gdi;

HDC CreateCompatibleDC(HDC hdc) {
  // A null handle is allowed, a stale or foreign one is not.
  if (hdc && !dc_of(hdc)) return 0;
  Dc dc;
  dc.memory = true;
  init_dc_state(dc.st);
  HBITMAP bm = default_bitmap();
  Bitmap* b = bitmap_of(bm);
  if (!b) return 0;
  dc.st.bitmap = bm;
  // Borrowed without a reference, which is why destroy_dc does not release it for memory DCs.
  dc.surface = b->surface;
  dc.base = {0, 0, b->width, b->height};
  update_clip(dc);
  return new_dc(std::move(dc));
}

BOOL DeleteDC(HDC hdc) {
  Dc* dc = dc_of(hdc);
  if (!dc) return FALSE;
  destroy_dc(hdc);
  return TRUE;
}

int SaveDC(HDC hdc) {
  Dc* dc = dc_of(hdc);
  if (!dc) return 0;
  dc->saved.push_back(dc->st);
  // The new depth doubles as the level to hand to RestoreDC; 0 is left free to mean failure.
  return static_cast<int>(dc->saved.size());
}

BOOL RestoreDC(HDC hdc, int level) {
  Dc* dc = dc_of(hdc);
  if (!dc) return FALSE;
  int n = static_cast<int>(dc->saved.size());
  // Negative levels count back from the newest: with 3 states saved, -1 gives 3 and -3 gives 1.
  if (level < 0) level = n + 1 + level;
  if (level < 1 || level > n) return FALSE;
  DcState s = dc->saved[static_cast<size_t>(level - 1)];
  // Drops the restored level and those above it, so the state had to be copied out beforehand.
  dc->saved.resize(static_cast<size_t>(level - 1));
  HBITMAP bm = s.bitmap;
  HBITMAP cur = dc->st.bitmap;
  // Objects deleted since the save fall back to the defaults.
  if (!pen_of(s.pen)) s.pen = stock_pen(BLACK_PEN);
  if (!brush_of(s.brush)) s.brush = stock_brush(WHITE_BRUSH);
  if (!font_of(s.font)) s.font = stock_font(SYSTEM_FONT);
  // The current bitmap stays in place at first so that SelectObject makes the switch, rather than
  // the field being overwritten behind its back. If the saved bitmap is gone, the current one
  // remains selected.
  s.bitmap = cur;
  dc->st = s;
  if (dc->memory && bm != cur && bitmap_of(bm)) SelectObject(hdc, bm);
  update_clip(*dc);
  return TRUE;
}

HWND WindowFromDC(HDC hdc) {
  Dc* dc = dc_of(hdc);
  return dc ? dc->hwnd : 0;
}

int GetDeviceCaps(HDC hdc, int index) {
  Dc* dc = dc_of(hdc);
  if (!dc) return 0;
  // Printer DCs answer from their own table, before any display figure is used.
  if (dc->printing) return print_caps(*dc, index);
  bool mono = dc_is_mono(*dc);
  int w = st().display_w, h = st().display_h;
  switch (index) {
    case DRIVERVERSION: return 0x030A;
    case TECHNOLOGY: return DT_RASDISPLAY;
    // 25.4 mm per inch over 96 dpi, both scaled by ten to stay in integers: 1024 pixels give 270.
    case HORZSIZE: return w * 254 / 960;  // millimetres at 96 dpi
    case VERTSIZE: return h * 254 / 960;
    case HORZRES: return w;
    case VERTRES: return h;
    case BITSPIXEL: return mono ? 1 : 24;
    case PLANES: return 1;
    case NUMBRUSHES: return -1;
    case NUMPENS: return -1;
    case NUMFONTS: return 0;
    case NUMCOLORS: return mono ? 2 : 16;  // the system palette
    case ASPECTX: return 36;
    case ASPECTY: return 36;
    // The diagonal of the two aspects above: the root of 36² + 36² is about 51.
    case ASPECTXY: return 51;
    case RASTERCAPS:
      return RC_BITBLT | RC_BITMAP64 | RC_GDI20_OUTPUT | RC_DI_BITMAP | RC_DIBTODEV |
             RC_BIGFONT | RC_STRETCHBLT;
    case TEXTCAPS: return 0;
    case CLIPCAPS: return 1;
    case LOGPIXELSX: return 96;
    case LOGPIXELSY: return 96;
    case SIZEPALETTE: return 0;
    case NUMRESERVED: return 0;
    case COLORRES: return 24;
    default: return 0;
  }
}

int SetMapMode(HDC hdc, int mode) {
  Dc* dc = dc_of(hdc);
  if (!dc || mode != MM_TEXT) return 0;  // only MM_TEXT is served
  int old = dc->st.map_mode;
  dc->st.map_mode = mode;
  return old;
}

int GetMapMode(HDC hdc) {
  Dc* dc = dc_of(hdc);
  return dc ? dc->st.map_mode : 0;
}

DWORD SetViewportOrg(HDC hdc, int x, int y) {
  Dc* dc = dc_of(hdc);
  if (!dc) return 0;
  DWORD old = pack(dc->st.viewport_org);
  dc->st.viewport_org = {x, y};
  return old;
}

DWORD SetWindowOrg(HDC hdc, int x, int y) {
  Dc* dc = dc_of(hdc);
  if (!dc) return 0;
  DWORD old = pack(dc->st.window_org);
  dc->st.window_org = {x, y};
  return old;
}

DWORD GetViewportOrg(HDC hdc) {
  Dc* dc = dc_of(hdc);
  return dc ? pack(dc->st.viewport_org) : 0;
}

DWORD GetWindowOrg(HDC hdc) {
  Dc* dc = dc_of(hdc);
  return dc ? pack(dc->st.window_org) : 0;
}

DWORD OffsetViewportOrg(HDC hdc, int dx, int dy) {
  Dc* dc = dc_of(hdc);
  if (!dc) return 0;
  DWORD old = pack(dc->st.viewport_org);
  dc->st.viewport_org.x += dx;
  dc->st.viewport_org.y += dy;
  return old;
}

DWORD OffsetWindowOrg(HDC hdc, int dx, int dy) {
  Dc* dc = dc_of(hdc);
  if (!dc) return 0;
  DWORD old = pack(dc->st.window_org);
  dc->st.window_org.x += dx;
  dc->st.window_org.y += dy;
  return old;
}

BOOL LPtoDP(HDC hdc, POINT* points, int count) {
  Dc* dc = dc_of(hdc);
  if (!dc || (!points && count > 0)) return FALSE;
  for (int i = 0; i < count; ++i) points[i] = {dx_of(*dc, points[i].x), dy_of(*dc, points[i].y)};
  return TRUE;
}

BOOL DPtoLP(HDC hdc, POINT* points, int count) {
  Dc* dc = dc_of(hdc);
  if (!dc || (!points && count > 0)) return FALSE;
  // The reverse of LPtoDP: with the viewport origin at 10 and the window origin at 100, device 15
  // becomes logical 105.
  for (int i = 0; i < count; ++i)
    points[i] = {points[i].x - dc->st.viewport_org.x + dc->st.window_org.x,
                 points[i].y - dc->st.viewport_org.y + dc->st.window_org.y};
  return TRUE;
}

DWORD SetBrushOrg(HDC hdc, int x, int y) {
  Dc* dc = dc_of(hdc);
  if (!dc) return 0;
  DWORD old = pack(dc->st.brush_org);
  // Brush patterns repeat every 8 pixels, so only the remainder counts: 9 becomes 1 and -1 becomes
  // 7.
  dc->st.brush_org = {x & 7, y & 7};
  return old;
}

COLORREF SetTextColor(HDC hdc, COLORREF color) {
  Dc* dc = dc_of(hdc);
  if (!dc) return CLR_INVALID;
  COLORREF old = dc->st.text_color;
  // The top byte is dropped, so GetTextColor may return less than was passed in.
  dc->st.text_color = color & 0xFFFFFF;
  return old;
}

COLORREF GetTextColor(HDC hdc) {
  Dc* dc = dc_of(hdc);
  return dc ? dc->st.text_color : CLR_INVALID;
}

COLORREF SetBkColor(HDC hdc, COLORREF color) {
  Dc* dc = dc_of(hdc);
  if (!dc) return CLR_INVALID;
  COLORREF old = dc->st.bk_color;
  dc->st.bk_color = color & 0xFFFFFF;
  return old;
}

COLORREF GetBkColor(HDC hdc) {
  Dc* dc = dc_of(hdc);
  return dc ? dc->st.bk_color : CLR_INVALID;
}

int SetBkMode(HDC hdc, int mode) {
  Dc* dc = dc_of(hdc);
  if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  int old = dc->st.bk_mode;
  dc->st.bk_mode = mode;
  return old;
}

int GetBkMode(HDC hdc) {
  Dc* dc = dc_of(hdc);
  return dc ? dc->st.bk_mode : 0;
}

UINT SetTextAlign(HDC hdc, UINT align) {
  Dc* dc = dc_of(hdc);
  if (!dc) return 0;
  UINT old = dc->st.text_align;
  dc->st.text_align = align;
  return old;
}

UINT GetTextAlign(HDC hdc) {
  Dc* dc = dc_of(hdc);
  return dc ? dc->st.text_align : 0;
}

int SetROP2(HDC hdc, int mode) {
  Dc* dc = dc_of(hdc);
  // rop2_apply uses the mode minus one as a four-bit truth table, so values outside this range
  // must not get into the state.
  if (!dc || mode < R2_BLACK || mode > R2_WHITE) return 0;
  int old = dc->st.rop2;
  dc->st.rop2 = mode;
  return old;
}

int GetROP2(HDC hdc) {
  Dc* dc = dc_of(hdc);
  return dc ? dc->st.rop2 : 0;
}

int SetStretchBltMode(HDC hdc, int mode) {
  Dc* dc = dc_of(hdc);
  if (!dc || mode < BLACKONWHITE || mode > COLORONCOLOR) return 0;
  int old = dc->st.stretch_mode;
  dc->st.stretch_mode = mode;
  return old;
}

int GetStretchBltMode(HDC hdc) {
  Dc* dc = dc_of(hdc);
  return dc ? dc->st.stretch_mode : 0;
}

COLORREF GetNearestColor(HDC hdc, COLORREF color) {
  Dc* dc = dc_of(hdc);
  if (!dc) return CLR_INVALID;
  // A round trip through the pixel format: a monochrome DC yields black or white, others the color
  // without its top byte.
  return to_colorref(to_pixel(*dc, color));
}

// The returned position is packed to 16 bits per coordinate; MoveToEx hands back the full values.
DWORD MoveTo(HDC hdc, int x, int y) {
  Dc* dc = dc_of(hdc);
  if (!dc) return 0;
  DWORD old = pack(dc->st.pos);
  dc->st.pos = {x, y};
  return old;
}

BOOL MoveToEx(HDC hdc, int x, int y, POINT* old) {
  Dc* dc = dc_of(hdc);
  if (!dc) return FALSE;
  if (old) *old = dc->st.pos;
  dc->st.pos = {x, y};
  return TRUE;
}

DWORD GetCurrentPosition(HDC hdc) {
  Dc* dc = dc_of(hdc);
  return dc ? pack(dc->st.pos) : 0;
}
