// The status line: boxes with the session's state bitmaps, the position and
// system-name panels, the pressed look of a box under the mouse, and the hit
// test that the window procedure uses for clicks.
#include "s5250sts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "win/user.h"

// Draws the status line along the bottom of the client area and maps points in it back to its
// parts. The current state is gathered into one StatusInputs value, which selects a bitmap for
// each numbered box; the box is framed first and the bitmap is then stretched into the area the
// frame leaves. Drawing and hit testing work from the same client size, box width and character
// width, so a layout change has to be made in both. The client size is read again from the window
// before drawing on a borrowed DC. The names below are loaded by index, so their order must match
// the StatusBitmap values.
const std::array<const char*, kStatusBitmaps> kStatusBitmapNames = {
    "NOOPT",   "OPTIMIZE", "SYSAVAIL", "SYSNA",   "INPUTOK", "INPUTINH",
    "KBBUFF",  "IIKBBUFF", "MSGWAIT",  "MSGNW",   "INSMODE", "OVRMODE",
    "NOMACRO", "KBPLAY",   "KBPPAS",   "KBRCRD",  "KBRPAS",
};

namespace {

StatusState g_status;
const StatusPorts kNoStatusPorts{};
// The table pointer is never null: with nothing connected it points at the default table, so
// callers use it unchecked.
struct {
  const StatusPorts* ports = &kNoStatusPorts;
  void* user = nullptr;
} g_status_ports;

constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kLightGrey = RGB(192, 192, 192);
constexpr int kBitmapPart = 15;   // the upper-left 15 x 15 of each 16 x 15 bitmap

// The right and bottom edges are excluded, as in FillRect, so hline and vline come out one pixel
// thick. An empty or inverted rectangle draws nothing, which lets very small boxes pass through
// harmlessly.
void fill(HDC dc, int l, int t, int r, int b, COLORREF c) {
  if (r <= l || b <= t) return;
  RECT rc{l, t, r, b};
  HBRUSH br = CreateSolidBrush(c);
  FillRect(dc, &rc, br);
  DeleteObject(br);
}
void hline(HDC dc, int x1, int x2, int y, COLORREF c) { fill(dc, x1, y, x2, y + 1, c); }
void vline(HDC dc, int x, int y1, int y2, COLORREF c) { fill(dc, x, y1, x + 1, y2, c); }

COLORREF highlight() { return GetSysColor(COLOR_BTNHIGHLIGHT); }
COLORREF shadow() { return GetSysColor(COLOR_BTNSHADOW); }

HFONT status_font() {
  return g_status.font ? g_status.font : static_cast<HFONT>(GetStockObject(ANSI_VAR_FONT));
}

// Measured once with the status font and then cached in char_w. A font set later is measured only
// if char_w is put back to 0.
int char_width(HDC dc) {
  if (g_status.char_w > 0) return g_status.char_w;
  TEXTMETRIC tm{};
  const HGDIOBJ old = SelectObject(dc, status_font());
  GetTextMetrics(dc, &tm);
  SelectObject(dc, old);
  g_status.char_w = tm.tmAveCharWidth > 0 ? tm.tmAveCharWidth : 8;
  return g_status.char_w;
}

// A client rectangle starts at 0,0, so right and bottom are its width and height. Without a window
// the sizes already in the paint state stay in use.
void read_client() {
  PaintState& s = paint_state();
  if (!s.window) return;
  RECT r;
  GetClientRect(s.window, &r);
  s.client_w = r.right;
  s.client_h = r.bottom;
}

bool held() {
  PaintState& s = paint_state();
  return s.paint_hold && FindWindow("CmdToolClass", nullptr);
}

// Box 1 sits at the right end; boxes 2 to 6 run from the left edge. With a box width of 19, box 2
// covers x 0 to 19 and box 4 covers 38 to 57.
RECT box_rect(int box) {
  const PaintState& s = paint_state();
  const int w = s.status_box_w, top = s.client_h - s.status_h;
  if (box == 1) return {s.client_w - w, top, s.client_w, s.client_h};
  const int x = (box - 2) * w;
  return {x, top, x + w, s.client_h};
}

// A bitmap that did not load is null and leaves the box blank. The old object is selected back
// before the memory DC is deleted, so the shared bitmap is not left selected in it.
void blit(HDC dc, const RECT& area, StatusBitmap bm) {
  HBITMAP b = g_status.bitmaps[bm];
  if (!b || area.right <= area.left || area.bottom <= area.top) return;
  HDC mem = CreateCompatibleDC(dc);
  const HGDIOBJ old = SelectObject(mem, b);
  StretchBlt(dc, area.left, area.top, area.right - area.left, area.bottom - area.top, mem, 0, 0,
             kBitmapPart, kBitmapPart, SRCCOPY);
  SelectObject(mem, old);
  DeleteDC(mem);
}

// The frame call shrinks r to the inner area, so it has to come before blit.
void draw_box(HDC dc, int box, const StatusInputs& in) {
  RECT r = box_rect(box);
  if (box == 1) DrawRaisedSizeBox(dc, r);
  else if (box == 5 && in.insert) DrawPressedBox(dc, r);
  else DrawRaisedBox(dc, r);
  blit(dc, r, status_bitmap_for(box, in));
}

// With box width 19 and character width 8 the field needs a client width of 7*19 + 18*8 + 6 = 283.
// Row or column 0 draws the panel empty, even while a transfer count is available.
void position_field(HDC dc, int row, int col) {
  const PaintState& s = paint_state();
  const int w = s.status_box_w, c = char_width(dc);
  if (s.client_w < 7 * w + 18 * c + 6 || held()) return;
  RECT r{5 * w, s.client_h - s.status_h, 5 * w + 7 * c, s.client_h};
  DrawSunkenPanel(dc, r);
  if (row == 0 || col == 0) return;
  char text[24];
  const int blocks = status_transfer_blocks();
  if (blocks >= 0) snprintf(text, sizeof text, "% 5dK", blocks);
  else snprintf(text, sizeof text, "%02d-%02d", row, col);
  const int len = static_cast<int>(std::strlen(text));
  // Centres the text in seven characters: "05-12" at width 8 starts 8*(7-5)/2 = 8 pixels in.
  // Longer text starts at 0.
  DrawPanelText(dc, r, std::max(0, c * (7 - len) / 2), text);
}

void system_name_panel(HDC dc) {
  const PaintState& s = paint_state();
  const int w = s.status_box_w, c = char_width(dc);
  if (s.client_w < 7 * w + 11 * c) return;
  // In a narrower window the name takes the place of the position field. With box width 19 and
  // character width 8, the panel is absent below 221, starts at 95 up to 276, and at 151 from 277
  // on.
  const int x = s.client_w < 7 * w + 18 * c ? 5 * w : 5 * w + 7 * c;
  RECT r{x, s.client_h - s.status_h, x + 11 * c, s.client_h};
  DrawSunkenPanel(dc, r);
  if (!s5250_model().session_available) return;
  std::string name = g_status.tn5250 ? "TN5250" : g_status.system_name;
  if (name.size() > 11) name.resize(11);
  DrawPanelText(dc, r, std::max(0, c * (11 - static_cast<int>(name.size())) / 2), name.c_str());
}

template <typename F>
void with_window_dc(F f) {
  PaintState& s = paint_state();
  if (!s.window || IsIconic(s.window)) return;
  read_client();
  HDC dc = GetDC(s.window);
  f(dc);
  ReleaseDC(s.window, dc);
}

}  // namespace

StatusState& status_state() { return g_status; }
int status_transfer_blocks() { return g_status_ports.ports->transfer_blocks(g_status_ports.user); }

// A null table brings back the defaults and drops the user pointer with it. Only the pointer is
// stored, so the table must outlive the connection.
void status_connect_ports(const StatusPorts* ports, void* user) {
  g_status_ports.ports = ports ? ports : &kNoStatusPorts;
  g_status_ports.user = ports ? user : nullptr;
}

void status_load_bitmaps(HINSTANCE instance) {
  // Frees the earlier set first, so loading again does not leak bitmaps.
  status_release();
  g_status.instance = instance;
  for (int i = 0; i < kStatusBitmaps; ++i)
    g_status.bitmaps[static_cast<size_t>(i)] = LoadBitmap(instance, kStatusBitmapNames[static_cast<size_t>(i)]);
}

void status_release() {
  for (HBITMAP& b : g_status.bitmaps) {
    if (b) DeleteObject(b);
    b = 0;
  }
  g_status.instance = 0;
}

StatusInputs status_inputs() {
  const S5250Model& m = s5250_model();
  const PaintState& s = paint_state();
  StatusInputs in;
  in.maximised = s.window && IsZoomed(s.window);
  in.auto_size = paint_profile().auto_size;
  in.available = m.session_available;
  in.inhibited = m.keyboard_inhibited;
  in.keys_waiting = (g_status_ports.ports->indicators(g_status_ports.user) & 0x01) != 0;
  in.message_waiting = m.message_waiting;
  in.insert = m.insert_flag;
  in.macro = paint_macro_state();
  return in;
}

// Box 3 combines two flags: inhibited with keys waiting gives kBmIikbbuff, inhibited alone
// kBmInputinh. Any number outside 1 to 5 is treated as the macro box.
StatusBitmap status_bitmap_for(int box, const StatusInputs& in) {
  switch (box) {
    case 1: return in.maximised || in.auto_size ? kBmNoopt : kBmOptimize;
    case 2: return in.available ? kBmSysavail : kBmSysna;
    case 3:
      if (in.inhibited) return in.keys_waiting ? kBmIikbbuff : kBmInputinh;
      return in.keys_waiting ? kBmKbbuff : kBmInputok;
    case 4: return in.message_waiting ? kBmMsgwait : kBmMsgnw;
    case 5: return in.insert ? kBmInsmode : kBmOvrmode;
    default:
      switch (in.macro) {
        case 1: return kBmKbplay;
        case 2: return kBmKbppas;
        case 3: return kBmKbrcrd;
        case 4: return kBmKbrpas;
        default: return kBmNomacro;
      }
  }
}

// Kinds 1 to 6 are the box numbers used for drawing. Bounds are exclusive: with height 400 and
// status height 19 the band is y 383 to 396, and with box width 19 box 2 answers for x 4 to 17. A
// point in the band never reaches the cell lookup, even when it falls in a gap between boxes.
StatusHit status_hit_test(const StatusGeometry& g, int x, int y) {
  const int W = g.client_w, H = g.client_h, S = g.status_h, w = g.box_w, c = g.char_w;
  StatusHit hit;
  // The band's margins are kept in client coordinates, toolbar or not.
  if (y < H - 3 && y > H - S + 1) {
    auto in = [x](int lo, int hi) { return lo < x && x < hi; };
    if (in(W - w + 1, W - 3)) hit.kind = 1;
    else if (in(3, w - 1)) hit.kind = 2;
    else if (in(w + 3, 2 * w - 1)) hit.kind = 3;
    else if (in(2 * w + 3, 3 * w - 1)) hit.kind = 4;
    else if (in(3 * w + 3, 4 * w - 1)) hit.kind = 5;
    else if (in(4 * w + 3, 5 * w - 1)) hit.kind = 6;
    else if (W < 7 * w + 11 * c) hit.kind = kHitNothing;
    else if (W >= 7 * w + 18 * c) {
      // The position panel answers only where it is drawn.
      if (W >= 7 * w + 18 * c + 6 && in(5 * w + 3, 5 * w + 7 * c - 1)) hit.kind = kHitPosition;
      else if (in(5 * w + 7 * c + 3, 5 * w + 18 * c - 1)) hit.kind = kHitSystemName;
    } else if (in(5 * w + 3, 5 * w + 11 * c - 1)) {
      hit.kind = kHitSystemName;
    }
    return hit;
  }
  int row, col;
  if (paint_point_to_cell(g.cells, x, y, row, col)) {
    hit.kind = kHitCell;
    hit.row = row;
    hit.col = col;
  }
  return hit;
}

StatusGeometry status_geometry() {
  read_client();
  StatusGeometry g;
  const PaintState& s = paint_state();
  g.client_w = s.client_w;
  g.client_h = s.client_h;
  g.status_h = s.status_h;
  g.box_w = s.status_box_w;
  // The fallback of 8 serves when there is no window to measure with; it is not cached.
  g.char_w = g_status.char_w > 0 ? g_status.char_w : 8;
  if (s.window && g_status.char_w <= 0) {
    HDC dc = GetDC(s.window);
    g.char_w = char_width(dc);
    ReleaseDC(s.window, dc);
  }
  g.cells = paint_cell_geometry();
  return g;
}

StatusHit HitTestPoint(POINT pt) { return status_hit_test(status_geometry(), pt.x, pt.y); }

// Later lines overwrite the corners of earlier ones, so the drawing order shapes the bevel. On
// return r is the inner area; a 19 x 19 box leaves 15 x 15, so the bitmap is copied unscaled.
void DrawRaisedBox(HDC dc, RECT& r) {
  const int L = r.left, T = r.top, R = r.right, B = r.bottom;
  hline(dc, L, R, T, kBlack);
  vline(dc, R - 1, T, B, kBlack);
  hline(dc, L, R - 1, T + 1, highlight());
  vline(dc, L, T + 1, B, highlight());
  hline(dc, L, R - 1, B - 1, shadow());
  vline(dc, R - 2, T + 1, B, shadow());
  hline(dc, L + 1, R - 2, B - 2, shadow());
  vline(dc, R - 3, T + 2, B - 1, shadow());
  fill(dc, L + 1, T + 2, R - 3, B - 2, kLightGrey);
  r = {L + 1, T + 2, R - 3, B - 2};
}

// Mirrors DrawRaisedBox with the black edge on the left, as this box stands at the right end of
// the line.
void DrawRaisedSizeBox(HDC dc, RECT& r) {
  const int L = r.left, T = r.top, R = r.right, B = r.bottom;
  hline(dc, L, R, T, kBlack);
  vline(dc, L, T, B, kBlack);
  hline(dc, L + 1, R, T + 1, highlight());
  vline(dc, L + 1, T + 1, B, highlight());
  hline(dc, L + 1, R, B - 1, shadow());
  vline(dc, R - 1, T + 1, B, shadow());
  hline(dc, L + 2, R - 1, B - 2, shadow());
  vline(dc, R - 2, T + 2, B - 1, shadow());
  fill(dc, L + 2, T + 2, R - 2, B - 2, kLightGrey);
  r = {L + 2, T + 2, R - 2, B - 2};
}

// The inner area has the same size as in DrawRaisedBox but lies one pixel further right and down,
// so the bitmap appears to sink.
void DrawPressedBox(HDC dc, RECT& r) {
  const int L = r.left, T = r.top, R = r.right, B = r.bottom;
  hline(dc, L, R, T, kBlack);
  vline(dc, R - 1, T, B, kBlack);
  hline(dc, L, R - 1, T + 1, shadow());
  vline(dc, L, T + 1, B, shadow());
  fill(dc, L + 1, T + 2, R - 1, B, kLightGrey);
  r = {L + 2, T + 3, R - 2, B - 1};
}

void DrawPressedLook(HDC dc, RECT& r) {
  const int L = r.left, T = r.top, R = r.right, B = r.bottom;
  hline(dc, L, R, T, kBlack);
  vline(dc, L, T, B, kBlack);
  hline(dc, L + 1, R, T + 1, shadow());
  vline(dc, L + 1, T + 1, B, shadow());
  fill(dc, L + 2, T + 2, R, B, kLightGrey);
  r = {L + 2, T + 3, R - 2, B - 1};
}

// On return r lies inside the inset frame, four pixels below the original top; DrawPanelText
// counts on that offset.
void DrawSunkenPanel(HDC dc, RECT& r) {
  const int L = r.left, T = r.top, R = r.right, B = r.bottom;
  hline(dc, L, R, T, kBlack);
  fill(dc, L, T + 1, R, B, GetSysColor(COLOR_BTNFACE));
  const int l = L + 2, t = T + 3, rr = R - 2, b = B - 2;
  hline(dc, l, rr, t, shadow());
  vline(dc, l, t, b, shadow());
  hline(dc, l, rr, b - 1, highlight());
  vline(dc, rr - 1, t, b, highlight());
  r = {l + 1, t + 1, rr - 1, b - 1};
}

void DrawPanelText(HDC dc, const RECT& r, int x_offset, const char* text) {
  const HGDIOBJ old = SelectObject(dc, status_font());
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
  // One pixel below the panel's top line, inside the inset frame.
  const int old_mode = SetBkMode(dc, TRANSPARENT);
  // The text starts above r, so the clip rectangle trims whatever reaches the frame.
  ExtTextOut(dc, r.left + x_offset, r.top - 3, ETO_CLIPPED, &r, text,
             static_cast<UINT>(std::strlen(text)), nullptr);
  SetBkMode(dc, old_mode);
  SelectObject(dc, old);
}

void PaintStatusLine(HDC dc) {
  PaintState& s = paint_state();
  if (s.window) {
    read_client();
    if (IsIconic(s.window)) return;
  }
  const StatusInputs in = status_inputs();
  for (int box = 1; box <= 6; ++box) draw_box(dc, box, in);
}

void DrawStatusIndicator(int box) {
  if (box < 1 || box > 6) return;
  const StatusInputs in = status_inputs();
  // In these states box 1 shows kBmNoopt and gets no pressed look.
  if (box == 1 && (in.maximised || in.auto_size)) return;
  with_window_dc([&](HDC dc) {
    RECT r = box_rect(box);
    DrawPressedLook(dc, r);
    blit(dc, r, status_bitmap_for(box, in));
  });
}

void DrawPositionField(int row, int col) {
  with_window_dc([&](HDC dc) { position_field(dc, row, col); });
}

void DrawSystemNamePanel() {
  with_window_dc([](HDC dc) { system_name_panel(dc); });
}

void paint_status_line_dc(HDC dc) {
  PaintState& s = paint_state();
  read_client();
  if (s.window && IsIconic(s.window)) return;
  // The background must go first, since it covers the whole band and would erase boxes and panels
  // drawn earlier.
  fill(dc, 0, s.client_h - s.status_h, s.client_w, s.client_h, GetSysColor(COLOR_BTNFACE));
  PaintStatusLine(dc);
  const S5250Model& m = s5250_model();
  // When the field follows the mouse, zeros draw an empty panel in place of the cursor position.
  if (paint_profile().pos_display_mouse) position_field(dc, 0, 0);
  else position_field(dc, s5250_row_of(m, m.cursor), s5250_col_of(m, m.cursor));
  system_name_panel(dc);
}

void paint_refresh_status() {
  with_window_dc([](HDC dc) { paint_status_line_dc(dc); });
}
