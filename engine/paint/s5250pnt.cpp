// Screen painting of a display session: cells in their attribute styles,
// the cursor, blink, ruler, mark, fonts, scroll bars and click travel.
//
// Runs of cells of one style go out as one ExtTextOut each; single cells
// (cursor, typing) are drawn directly through a DC of the session window;
// only format changes invalidate the window. Every index into the screen is
// bounded by the model's geometry, and every attribute value by the
// 32-row tables, whatever the host or a file put there.
#include "s5250pnt.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "s5250sts.h"
#include "win/controls.h"
#include "win/time.h"

namespace {

// Filled on first use by ensure_profile, so code outside this namespace reaches it through
// paint_profile() and not before the defaults are in.
PaintProfile g_profile;
PaintState g_state;
// Pairs a port table with the user pointer its functions receive. After connect, ports points
// either at the caller's table or at the empty one, so callers go through it without a null test.
// The table is kept by address, not copied, and so has to outlive the connection.
template <class Ports>
struct Connection {
  const Ports* ports;
  void* user;
  void connect(const Ports* p, void* u, const Ports& none) {
    ports = p ? p : &none;
    // The user pointer is dropped together with a null table, so the empty ports are never handed
    // a stale one.
    user = p ? u : nullptr;
  }
};
const PaintTextPorts kNoTextPorts{};
const PaintMacroPorts kNoMacroPorts{};
const PaintPorts kNoProgramPorts{};
Connection<PaintTextPorts> g_text{&kNoTextPorts, nullptr};
Connection<PaintMacroPorts> g_macros{&kNoMacroPorts, nullptr};
Connection<PaintPorts> g_program{&kNoProgramPorts, nullptr};
// Set by paint_profile_defaults itself, so a direct call to that function also counts and a later
// paint_profile() does not wipe what was set since.
bool g_profile_ready = false;

// Colour rows: font, foreground, background, column separator, blink, for
// the attributes 0x20-0x3F on the colour palette (0 black, 1 green, 2 white,
// 3 red, 4 turquoise, 5 yellow, 6 pink, 7 blue).
constexpr std::array<PaintAttrRow, 32> kColourRows = {{
    {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 2, 0, 0, 0}, {0, 0, 2, 0, 0},  // 20-23 green, white
    {2, 1, 0, 0, 0}, {2, 0, 1, 0, 0}, {2, 2, 0, 0, 0}, {0, 1, 0, 0, 0},  // 24-27
    {0, 3, 0, 0, 0}, {0, 0, 3, 0, 0}, {0, 3, 0, 0, 1}, {0, 0, 3, 0, 1},  // 28-2B red
    {2, 3, 0, 0, 0}, {2, 0, 3, 0, 0}, {2, 3, 0, 0, 1}, {0, 3, 0, 0, 0},  // 2C-2F
    {0, 4, 0, 1, 0}, {0, 0, 4, 1, 0}, {0, 5, 0, 1, 0}, {0, 0, 5, 1, 0},  // 30-33 turquoise, yellow
    {2, 4, 0, 0, 0}, {2, 0, 4, 0, 0}, {2, 5, 0, 0, 0}, {0, 4, 0, 0, 0},  // 34-37
    {0, 6, 0, 0, 0}, {0, 0, 6, 0, 0}, {0, 7, 0, 0, 0}, {0, 0, 7, 0, 0},  // 38-3B pink, blue
    {2, 6, 0, 0, 0}, {2, 0, 6, 0, 0}, {2, 7, 0, 0, 0}, {0, 7, 0, 0, 0},  // 3C-3F
}};

// The built-in colour rows use indices 0 to 7; the upper eight are reached when a row holds a
// digit from 8 to F, which paint_parse_attr_value accepts.
constexpr std::array<COLORREF, 16> kColourPalette = {
    RGB(0, 0, 0),       RGB(0, 255, 0),     RGB(255, 255, 255), RGB(255, 0, 0),
    RGB(0, 255, 255),   RGB(255, 255, 0),   RGB(255, 0, 255),   RGB(0, 128, 255),
    RGB(192, 192, 192), RGB(128, 128, 128), RGB(0, 128, 0),     RGB(128, 0, 0),
    RGB(0, 128, 128),   RGB(128, 128, 0),   RGB(128, 0, 128),   RGB(0, 0, 128),
};

// The same four shades repeat four times, so only the low two bits of an index matter here;
// mono_rows itself stays within 0 to 2.
constexpr std::array<COLORREF, 16> kMonoPalette = {
    RGB(0, 0, 0),       RGB(192, 192, 192), RGB(255, 255, 255), RGB(128, 128, 128),
    RGB(0, 0, 0),       RGB(192, 192, 192), RGB(255, 255, 255), RGB(128, 128, 128),
    RGB(0, 0, 0),       RGB(192, 192, 192), RGB(255, 255, 255), RGB(128, 128, 128),
    RGB(0, 0, 0),       RGB(192, 192, 192), RGB(255, 255, 255), RGB(128, 128, 128),
};

// Monochrome rows follow the attribute bits: 0x10 blink, 0x08 column
// separator, 0x04 underline, 0x02 high intensity, 0x01 reverse image; the
// low three bits all set mean non-display.
PaintAttrRows mono_rows() {
  // Each row is worked out from the bits of its own index. Index 0x16 has blink, underline and
  // high intensity set and gives font 3, ink 2 on ground 0, no separator, blink 1; index 0x0D
  // gives font 2, ink 0 on ground 1, separator 1, blink 0.
  PaintAttrRows rows{};
  for (int a = 0; a < 32; ++a) {
    PaintAttrRow& r = rows[static_cast<size_t>(a)];
    // The row of a non-display attribute is plain; the hiding is done in paint_cell_char, which
    // returns a blank for it. Leaving blink at 0 also keeps the blink pass away from such cells.
    if ((a & 7) == 7) {
      r = {0, 1, 0, 0, 0};
      continue;
    }
    const bool hi = a & 0x02, ul = a & 0x04;
    const uint8_t ink = hi ? 2 : 1;
    // Bit 0 is bold and bit 1 underline, the same numbering SelectDisplayFont uses when it creates
    // the four fonts. Both places have to change together.
    r[kRowFont] = static_cast<uint8_t>((ul ? 2 : 0) | (hi ? 1 : 0));
    r[kRowFg] = (a & 0x01) ? 0 : ink;
    r[kRowBg] = (a & 0x01) ? ink : 0;
    r[kRowColSep] = (a & 0x08) ? 1 : 0;
    r[kRowBlink] = (a & 0x10) ? 1 : 0;
  }
  return rows;
}

void ensure_profile() {
  if (!g_profile_ready) paint_profile_defaults();
}

// Returns -1 for anything but a hex digit, which lets the parsers tell a bad character from the
// digit 0.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// False also when there is no window at all, so callers test the handle separately before drawing.
bool iconic() { return g_state.window && IsIconic(g_state.window); }

// The paint-hold flag: held while the command tool's window exists.
bool held() {
  // The window search runs only while the flag is set. The first call after that window has gone
  // clears the flag, so nobody has to reset it and later calls cost nothing.
  if (!g_state.paint_hold) return false;
  if (FindWindow("CmdToolClass", nullptr)) return true;
  g_state.paint_hold = false;
  return false;
}

bool text_mode() { return g_text.ports->text_mode(g_text.user); }
bool text_view(PaintTextView& v) { return g_text.ports->text_view(g_text.user, v); }

void read_client() {
  // Without a window the last measured size stays in force. The client rectangle starts at 0,0, so
  // right and bottom are its width and height.
  if (!g_state.window) return;
  RECT r;
  GetClientRect(g_state.window, &r);
  g_state.client_w = r.right;
  g_state.client_h = r.bottom;
}

int screen_bottom_clip() {
  const int b = g_state.client_h - g_state.status_h;
  return b > 0 ? b : 0;
}

// One run of text in one style, clipped above the status line.
void draw_run(HDC dc, int x, int y, const char* text, int n, const PaintStyle& st) {
  const PaintState& s = g_state;
  // The rectangle is filled by the opaque text call itself, so a run covers what was there before
  // and needs no separate erase.
  RECT r{x, y, x + n * s.cell_w, y + s.cell_h};
  // A client height of 0 means the size has not been read yet, and nothing is clipped then. With a
  // height of 400 and a status line of 20, a 16 pixel cell at y 370 is cut at 380, and one at y
  // 380 is dropped by the next test.
  if (s.client_h > 0) r.bottom = std::min<int>(r.bottom, screen_bottom_clip());
  if (r.bottom <= r.top || n <= 0) return;
  // The index is masked to the four fonts. A font that was not created leaves the DC's present one
  // in place, and whichever is selected here is still selected on return.
  if (HFONT f = s.fonts[st.font & 3]) SelectObject(dc, f);
  SetTextColor(dc, st.fg);
  SetBkColor(dc, st.bg);
  ExtTextOut(dc, x, y, ETO_OPAQUE | ETO_CLIPPED, &r, text, static_cast<UINT>(n), nullptr);
}

bool message_row_blank(const S5250Model& m, int row) {
  // The last row shows blanks while bit 0x01 of the geometry flags is clear, whatever the model
  // holds there. paint_blink_step applies the same rule through its row count.
  return row == m.rows - 1 && !(m.geometry_flags & 0x01);
}

// The ruler lines through the cursor, inverted.
void ruler_lines(HDC dc) {
  const PaintState& s = g_state;
  const S5250Model& m = s5250_model();
  const int row = m.cursor / m.columns, col = m.cursor % m.columns;
  // Inverting twice restores the pixels, so one call draws the lines and a second at the same
  // cursor and origin removes them. Whether they are on screen is kept in ruler_drawn, not here.
  const int old = SetROP2(dc, R2_NOT);
  if (s.ruler_h) {
    // The line runs along the lower edge of the cursor row: row 5 with origin 0, 16 pixel cells
    // and a 30 pixel toolbar gives y 126.
    const int y = s.toolbar_h + s.cell_h * (row - s.v_origin + 1);
    if (y < s.client_h - s.status_h) {
      MoveTo(dc, 0, y);
      LineTo(dc, std::min(s.client_w, (m.columns - s.h_origin) * s.cell_w), y);
    }
  }
  if (s.ruler_v) {
    // One pixel left of the cursor cell, so in the first visible column the line falls at -1,
    // outside the window.
    const int x = s.cell_w * (col - s.h_origin) - 1;
    MoveTo(dc, x, 0);
    LineTo(dc, x, std::min(s.client_h - s.status_h, (m.rows - s.v_origin) * s.cell_h));
  }
  SetROP2(dc, old);
}

void mark_lines(HDC dc) {
  const PaintState& s = g_state;
  // The two corners may come in any order, as the mark can be pulled up or to the left; they are
  // sorted before use.
  const int r1 = std::min(s.mark_r1, s.mark_r2), r2 = std::max(s.mark_r1, s.mark_r2);
  const int c1 = std::min(s.mark_c1, s.mark_c2), c2 = std::max(s.mark_c1, s.mark_c2);
  // Edges scrolled off above or to the left are held at 0. Marked rows 2 to 4 with origin 0, 16
  // pixel cells and a 30 pixel toolbar give top 62 and bottom 110.
  const int top = std::max(0, (r1 - s.v_origin) * s.cell_h + s.toolbar_h);
  const int bottom = std::max(0, s.toolbar_h + s.cell_h * (r2 - s.v_origin + 1));
  const int left = std::max(0, (c1 - s.h_origin) * s.cell_w);
  const int right = std::max(0, s.cell_w * (c2 - s.h_origin + 1));
  const int status_top = s.client_h - s.status_h;
  const int old = SetROP2(dc, R2_NOT);
  MoveTo(dc, left, top);
  LineTo(dc, right, top);
  MoveTo(dc, right, top);
  LineTo(dc, right, std::min(bottom, status_top));
  // The lower edge is left out when it would reach the status line, and the side lines stop there,
  // since inverting pixels of the status line would damage it.
  if (bottom < status_top) {
    MoveTo(dc, left, bottom);
    LineTo(dc, right, bottom);
  }
  MoveTo(dc, left, top);
  LineTo(dc, left, std::min(bottom, status_top));
  SetROP2(dc, old);
}

// Reads one six-byte entry: byte 0 is a character attribute that counts if byte 1 or 2 is
// non-zero, byte 3 a word attribute that counts if byte 4 or 5 is. char_attr and word_attr are
// running values that a cell without its own attribute leaves alone, so callers must start them at
// 0 and feed the cells in order from cell 0.
uint8_t text_cell_attr(const PaintTextView& v, size_t cell, bool& has_char, bool& has_word,
                       uint8_t& char_attr, uint8_t& word_attr) {
  const size_t o = cell * 6;
  has_char = false;
  has_word = false;
  // A cell past the end of the attribute data reports no attributes and leaves the running values
  // as they were.
  if (o + 6 > v.cell_attrs.size()) return 0;
  const uint8_t* a = v.cell_attrs.data() + o;
  has_char = (a[1] | a[2]) != 0;
  has_word = (a[4] | a[5]) != 0;
  if (has_char) char_attr = a[0];
  if (has_word) word_attr = a[3];
  // The character attribute can be anything the host sent; the rows are 32.
  return static_cast<uint8_t>((char_attr | (word_attr & 0x1F)) & 0x1F);
}

}  // namespace

// ---------------------------------------------------------------------------
// Profile

PaintProfile& paint_profile() {
  // The reference is to the live profile: a change made through it takes effect at the next paint,
  // as ApplyColorTable relies on.
  ensure_profile();
  return g_profile;
}

void paint_profile_defaults() {
  g_profile_ready = true;
  // Everything in the profile is replaced, including colours and fonts set earlier, so this
  // belongs before any saved settings are loaded. PaintState is not touched.
  g_profile = PaintProfile{};
  g_profile.mono_rows = mono_rows();
  g_profile.colour_rows = kColourRows;
  g_profile.mono_fg = kMonoPalette;
  g_profile.mono_bg = kMonoPalette;
  g_profile.colour_fg = kColourPalette;
  g_profile.colour_bg = kColourPalette;
}

bool paint_parse_attr_value(const char* text, PaintAttrRow& out) {
  if (!text) return false;
  const size_t n = std::strlen(text);
  // Five digits with one separator between them need nine characters. The separators are not
  // looked at, and text after the ninth character is ignored: "2 1 0 0 1" gives {2, 1, 0, 0, 1}.
  if (n < 9) return false;
  PaintAttrRow r{};
  for (int i = 0; i < 5; ++i) {
    const int d = hex_digit(text[i * 2]);
    if (d < 0) return false;
    // A digit may be as high as F; paint_style masks the font and colour entries when it reads
    // them, so no range test is needed here.
    r[static_cast<size_t>(i)] = static_cast<uint8_t>(d);
  }
  // Written only after all five digits were good, so a caller's default row survives a bad value.
  out = r;
  return true;
}

bool paint_parse_colour_value(const char* text, COLORREF& out) {
  // Three two-digit hex values at positions 0, 3 and 6, with any character between them: "FF 80
  // 00" gives RGB(255, 128, 0). On failure the caller's colour is left as it was.
  if (!text || std::strlen(text) < 8) return false;
  int v[3];
  for (int i = 0; i < 3; ++i) {
    const int hi = hex_digit(text[i * 3]), lo = hex_digit(text[i * 3 + 1]);
    if (hi < 0 || lo < 0) return false;
    v[i] = hi * 16 + lo;
  }
  out = RGB(v[0], v[1], v[2]);
  return true;
}

PaintState& paint_state() { return g_state; }
void paint_connect_text(const PaintTextPorts* ports, void* user) {
  g_text.connect(ports, user, kNoTextPorts);
}
void paint_connect_macros(const PaintMacroPorts* ports, void* user) {
  g_macros.connect(ports, user, kNoMacroPorts);
}
void paint_connect_ports(const PaintPorts* ports, void* user) {
  g_program.connect(ports, user, kNoProgramPorts);
}
// MoveCursorToClick acts on two values of this state: 1 makes it offer to stop the macro, 3 makes
// it record each cursor step.
int paint_macro_state() { return g_macros.ports->macro_state(g_macros.user); }

void paint_reset() {
  // Fonts go first, then the font file they came from, and the state last: clearing it earlier
  // would lose the handles and the file name needed to free them. The profile and the connected
  // ports stay.
  for (HFONT& f : g_state.fonts) {
    if (f) DeleteObject(f);
    f = 0;
  }
  if (!g_state.font_file.empty()) RemoveFontResource(g_state.font_file.c_str());
  g_state = PaintState{};
}

bool paint_window_iconic() { return iconic(); }
// IsWindow is asked as well because the stored handle can outlast its window.
bool paint_has_window() { return g_state.window != 0 && IsWindow(g_state.window) != 0; }

namespace {
// The damage passed with the event is not used; the whole window is repainted.
void on_repaint_due(void*, const S5250Damage&) { paint_repaint_window(); }
void on_status_changed(void*) { paint_refresh_status(); }
void on_cursor_moved(void*) { paint_cursor_moved(); }
void on_screen_widening(void*) { paint_keep_window_rect(); }
void on_geometry_changed(void*) { paint_refit_window(); }
constexpr S5250Ports kPaintPorts = {
    .is_iconic = [](void*) { return paint_window_iconic(); },
    .has_window = [](void*) { return paint_has_window(); },
};
}  // namespace

const S5250Ports& paint_engine_ports() { return kPaintPorts; }

// paint_remove_engine_hooks unsubscribes by the same function addresses, so a hook added here
// needs its counterpart there.
void paint_install_engine_hooks() {
  S5250Events& ev = s5250_events();
  ev.repaint_due.subscribe(&on_repaint_due);
  ev.status_changed.subscribe(&on_status_changed);
  ev.cursor_moved.subscribe(&on_cursor_moved);
  ev.screen_widening.subscribe(&on_screen_widening);
  ev.geometry_changed.subscribe(&on_geometry_changed);
}

void paint_remove_engine_hooks() {
  S5250Events& ev = s5250_events();
  ev.repaint_due.unsubscribe(&on_repaint_due);
  ev.status_changed.unsubscribe(&on_status_changed);
  ev.cursor_moved.unsubscribe(&on_cursor_moved);
  ev.screen_widening.unsubscribe(&on_screen_widening);
  ev.geometry_changed.unsubscribe(&on_geometry_changed);
}

void paint_keep_window_rect() {
  PaintState& s = g_state;
  // A maximised window is skipped, because its rectangle is not a size to come back to; an earlier
  // kept rectangle then stays valid.
  if (!s.window || !IsWindow(s.window) || IsZoomed(s.window)) return;
  GetWindowRect(s.window, &s.kept_rect);
  s.have_kept_rect = true;
}

uint32_t paint_wide_cell(int screen_w, int screen_h, int frame_w, int columns) {
  // Zero is also what SelectDisplayFont takes as a request to fit the font to the window.
  if (columns <= 0) return 0;
  // A 1024 by 768 screen with a frame of 4 and 132 columns gives (1024 - 8) / 132 = 7, so a cell
  // of 7 by 14. At 640 by 480 the width is 4, which is below 5, and the height becomes 12.
  const int w = std::max(1, (screen_w - 2 * frame_w) / columns);
  int h = 2 * w;
  if (screen_h < 300) h = w;
  else if (screen_h < 480) h = w * 8 / 5;
  else if (w < 5) h = 3 * w;
  return static_cast<uint32_t>(MAKELONG(w, h));
}

void paint_refit_window() {
  PaintState& s = g_state;
  // The two preferences give four cases: auto_select lets the font follow the window, auto_size
  // lets the window follow the font. With both set, the column count decides which of them leads.
  const PaintProfile& p = paint_profile();
  const S5250Model& m = s5250_model();
  const bool window = s.window && IsWindow(s.window);
  const bool maximised = window && IsZoomed(s.window);
  auto size_to_fit = [] {
    g_program.ports->size_window_to_fit(g_program.user);
  };
  if (p.auto_select && p.auto_size) {
    if (m.columns == 132) {
      if (maximised) {
        SelectDisplayFont(0);
      } else {
        // The cell is chosen from the size of the screen rather than of the window, and the window
        // is then sized around it. The other order would measure the old, narrower window.
        s.wide_cell = SelectDisplayFont(paint_wide_cell(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                                                        GetSystemMetrics(SM_CXFRAME), m.columns));
        size_to_fit();
      }
    } else {
      // Back from the wide screen the window returns to the rectangle stored by
      // paint_keep_window_rect. This comes before the font is chosen, because SelectDisplayFont(0)
      // measures the client area.
      if (window && !maximised && s.have_kept_rect) {
        const RECT& r = s.kept_rect;
        MoveWindow(s.window, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
        // The rectangle is used once; otherwise a later geometry change would pull back a window
        // the user has moved since.
        s.have_kept_rect = false;
      }
      SelectDisplayFont(0);
      read_client();
      UpdateScrollBars();
    }
  } else if (p.auto_select) {
    SelectDisplayFont(0);
    UpdateScrollBars();
  } else if (p.auto_size) {
    // A maximised window cannot be sized to its font, so it is left as it is.
    if (!maximised) size_to_fit();
  } else {
    UpdateScrollBars();
  }
}

// ---------------------------------------------------------------------------
// Pure pieces

const PaintAttrRow& paint_row(const PaintProfile& p, uint8_t attribute) {
  const PaintAttrRows& rows = p.use_color ? p.colour_rows : p.mono_rows;
  // The mask maps 0x20-0x3F onto the 32 rows, so 0x28 reads row 8, and keeps any other byte inside
  // the table.
  return rows[attribute & 0x1F];
}

PaintStyle paint_style(const PaintProfile& p, uint8_t attribute, bool cursor_look) {
  const PaintAttrRow& r = paint_row(p, attribute);
  const PaintPalette& fg = p.use_color ? p.colour_fg : p.mono_fg;
  const PaintPalette& bg = p.use_color ? p.colour_bg : p.mono_bg;
  // The cursor look swaps the two indices, not the two colours: text is still taken from the
  // foreground palette and ground from the background one. Row 0 of the default colours is green
  // on black and becomes black on green.
  const uint8_t f = r[kRowFg] & 0x0F, b = r[kRowBg] & 0x0F;
  PaintStyle st;
  st.font = r[kRowFont] & 3;
  st.fg = cursor_look ? fg[b] : fg[f];
  st.bg = cursor_look ? bg[f] : bg[b];
  return st;
}

uint8_t paint_cell_char(const S5250Model& m, const PaintProfile& p, uint8_t code,
                        uint8_t attribute, bool& is_attribute) {
  const uint8_t t = m.host_to_pc[code];
  // A cell counts as an attribute by its translated value, not by its host code; anything below
  // 0x20 does. It is returned as a blank unless the profile asks for attributes to be shown.
  is_attribute = t < 0x20;
  if (is_attribute) return p.show_attr ? t : ' ';
  // Tested before the marks and the column separator, so a non-display field gives away neither
  // its text nor where a mark stands in it.
  if ((attribute & 0x07) == 0x07) return ' ';
  // Dup and field mark keep the blank of the table for every other reader
  // (copy, DDE, HLLAPI); on the screen they show their marks.
  if (code == 0x1C) return KX_DUP_CHAR;
  if (code == 0x1E) return KX_FIELD_MARK_CHAR;
  // Separators appear in blank cells only, and only where the attribute's row asks for them.
  if (t == ' ' && paint_row(p, attribute)[kRowColSep]) return p.column_sep_char;
  return t;
}

PaintCell paint_pick_font_cell(const std::vector<uint32_t>& table, PaintCell want) {
  // With no table the result is a default cell; SelectDisplayFont sees its zero width and uses the
  // requested size instead.
  if (table.empty()) return {};
  int max_w = 0, max_h = 0;
  for (uint32_t e : table) {
    max_w = std::max<int>(max_w, LOWORD(e));
    max_h = std::max<int>(max_h, HIWORD(e));
  }
  auto has = [&](int w, int h) {
    return std::find(table.begin(), table.end(), static_cast<uint32_t>(MAKELONG(w, h))) !=
           table.end();
  };
  // Nothing above the largest entry can match; starting there finds the same.
  const int top_h = std::min(want.h, max_h);
  // Width wins over height: the widest entry not wider than the request is taken, and among its
  // heights the tallest not above the request. With 6x20 and 8x10 in the table, a request for 8x20
  // finds 8x10.
  for (int w = std::min(want.w, max_w); w >= 1; --w) {
    for (int h = top_h; h >= 1; --h)
      if (has(w, h)) return {w, h};
  }
  // Nothing is as small as the request, so the first entry of the table serves as the fallback.
  return {LOWORD(table.front()), HIWORD(table.front())};
}

PaintCell paint_fit_cell(const PaintFitInput& in, bool scroll_bar) {
  // Rows, columns and cell sizes are held at 1 or more, so none of the divisions below can be by
  // zero, even for a window too small to show anything.
  const int rows = std::max(1, in.rows), cols = std::max(1, in.columns);
  const int avail_h = std::max(0, in.client_h - in.status_h - in.toolbar_h);
  const int client_w = std::max(0, in.client_w);
  int h = std::max(1, avail_h / rows);
  int w = std::max(1, std::max(0, scroll_bar ? client_w - in.status_box_w : client_w) / cols);
  const int rh = avail_h % rows;
  int rw = client_w % cols;
  // The width is rounded up when less than 15 percent of a cell is missing for it. 719 pixels for
  // 80 columns give 8 with 79 left over; one pixel short is 12 percent, so the cell becomes 9 and
  // the last column loses that pixel. With 715 pixels five are missing, 62 percent, and the cell
  // stays at 8.
  if (rw != 0 && (cols - rw) * 100 / w < 15) {
    ++w;
    rw = 0;
  }
  // The height is rounded up by the same measure, but only if the unused width is at least
  // status_box_w, the room paint_scroll_ranges sets aside for a vertical bar. 399 pixels for 25
  // rows give 15 with 24 left over, 6 percent short, and so 16.
  if (rw >= in.status_box_w && rh != 0 && (rows - rh) * 100 / h < 15) ++h;
  return {w, h};
}

PaintScrollResult paint_scroll_ranges(const PaintScrollInput& in) {
  PaintScrollResult r;
  const int ch = std::max(1, in.cell_h), cw = std::max(1, in.cell_w);
  const int avail = in.client_h - in.status_h;
  const int hidden = in.rows * ch - avail;
  bool need = in.rows * ch - 1 >= avail;
  // A maximised window with automatic fitting may lose up to 14 percent of a cell before a bar
  // appears, the counterpart of the rounding up in paint_fit_cell. With 16 pixel cells, 2 hidden
  // pixels are 12 percent and give no bar; 3 are 18 percent and do.
  if (in.maximised && in.auto_fit) need = hidden * 100 / ch > 14;
  if (need) {
    r.vbar = true;
    r.vbar_space = in.status_box_w;
    // Only whole visible rows count: 28 rows of 16 pixels in 400 show 25, so the origin can go up
    // to 3. An origin beyond the new maximum is pulled back by the clamp.
    r.v_max = std::max(0, in.rows - std::max(0, avail) / ch);
    r.v_origin = std::clamp(in.v_origin, 0, r.v_max);
  }
  // The vertical bar has to be settled first, because it narrows the room for columns. 80 columns
  // of 8 pixels just fit in 640; with a 16 pixel bar 78 are left and the horizontal range becomes
  // 2.
  r.h_max = std::max(0, in.columns - std::max(0, in.client_w - r.vbar_space) / cw);
  r.h_origin = std::clamp(in.h_origin, 0, r.h_max);
  r.hbar = r.h_max != 0;
  return r;
}

int paint_click_step(int rows, int columns, int cursor, int target, bool text, bool sysreq) {
  // Returns the next single step, not the whole route: 7 is up, 8 down, 9 and 10 left, 11 and 12
  // right. Zero means no step is to be made; the caller asks again from wherever the cursor
  // landed.
  if (rows <= 0 || columns <= 0 || cursor == target) return 0;
  const int cr = cursor / columns, cc = cursor % columns;
  const int tr = target / columns, tc = target % columns;
  if (cr != tr) {
    // Rows are settled before columns, and in this state the cursor is not taken to another row at
    // all.
    if (sysreq) return 0;
    if (text) return tr > cr ? 8 : 7;
    // Outside text mode the way over the screen edge counts too: on 25 rows, from row 1 to row 23
    // is 22 down but 3 up, so the step is up. Equal distances go up.
    const int down = (tr - cr + rows) % rows, up = (cr - tr + rows) % rows;
    return down < up ? 8 : 7;
  }
  const int right = (tc - cc + columns) % columns, left = (cc - tc + columns) % columns;
  bool go_right;
  // Text mode goes straight towards the target without wrapping. With sysreq that holds for a
  // target to the right; one to the left takes the shorter way. Otherwise column 78 to column 2 of
  // 80 is 4 to the right and 76 to the left, so right is taken.
  if (text || (sysreq && tc > cc)) go_right = tc > cc;
  else go_right = right < left;
  const int dist = go_right ? right : left;
  // More than two columns away selects the other function of the same direction, 12 rather than 11
  // here and 10 rather than 9 below.
  if (go_right) return dist > 2 ? 12 : 11;
  return dist > 2 ? 10 : 9;
}

bool paint_point_to_cell(const PaintCellGeometry& g, int x, int y, int& row, int& col) {
  // Both results are 0 whenever the point is refused, so a caller has to look at the return value
  // to tell that from the top left cell.
  row = col = 0;
  const int yy = y - g.toolbar_h;
  if (yy < 0 || yy > g.client_h - g.status_h - g.toolbar_h) return false;
  if (x < 0 || x > g.client_w - g.vbar_space) return false;
  // The origins turn a window position into a screen position. With a toolbar of 30, cells of 8 by
  // 16 and no scrolling, the point 100, 95 is row 4, column 12.
  const int r = yy / std::max(1, g.cell_h) + g.v_origin;
  const int c = x / std::max(1, g.cell_w) + g.h_origin;
  if (r >= g.rows || c >= g.columns) return false;
  row = r;
  col = c;
  return true;
}

PaintCellGeometry paint_cell_geometry() {
  // Uses the client size as last measured; nothing is read from the window here.
  const PaintState& s = g_state;
  const S5250Model& m = s5250_model();
  PaintCellGeometry g;
  g.client_w = s.client_w;
  g.client_h = s.client_h;
  g.status_h = s.status_h;
  g.toolbar_h = s.toolbar_h;
  g.vbar_space = s.vbar_space;
  g.cell_w = s.cell_w;
  g.cell_h = s.cell_h;
  g.h_origin = s.h_origin;
  g.v_origin = s.v_origin;
  g.rows = m.rows;
  g.columns = m.columns;
  return g;
}

// ---------------------------------------------------------------------------
// Painting

void PaintRows(HDC dc, int x0, int y0, int first_row, int n, int first_col, int ncols) {
  const S5250Model& m = s5250_model();
  const PaintProfile& p = paint_profile();
  const PaintState& s = g_state;
  if (s.cell_w <= 0 || s.cell_h <= 0) return;
  // Only cells inside the current geometry are read.
  if (first_row < 0) {
    // Cells asked for before the first row or column are cut off and the start point moves by as
    // many cells, so what remains still lands in its place.
    n += first_row;
    y0 -= first_row * s.cell_h;
    first_row = 0;
  }
  if (first_col < 0) {
    ncols += first_col;
    x0 -= first_col * s.cell_w;
    first_col = 0;
  }
  n = std::min(n, m.rows - first_row);
  ncols = std::min(ncols, m.columns - first_col);
  if (n <= 0 || ncols <= 0) return;

  std::array<PaintStyle, 32> styles;
  // The styles are worked out once per call, so the cell loop compares and copies ready entries
  // instead of going through the rows and palettes each time.
  for (int a = 0; a < 32; ++a) styles[static_cast<size_t>(a)] = paint_style(p, static_cast<uint8_t>(a), false);
  const HGDIOBJ old_font = s.fonts[0] ? SelectObject(dc, s.fonts[0]) : 0;
  char buf[kS5250PsSize];
  for (int i = 0; i < n; ++i) {
    const int row = first_row + i;
    const int y = y0 + i * s.cell_h;
    const uint8_t* ps = m.ps.data() + row * m.columns;
    const uint8_t* plane = m.attribute_plane + row * m.columns;
    const bool blank_row = message_row_blank(m, row);
    // The attribute plane gives the attribute in force at the first painted cell, so painting can
    // start in the middle of a field without looking back for its attribute cell.
    uint8_t cur = plane[first_col] & 0x1F;
    int run_start = first_col, len = 0;
    PaintStyle run_style{};
    for (int c = first_col; c < first_col + ncols; ++c) {
      uint8_t ch;
      const PaintStyle* st;
      if (blank_row) {
        ch = ' ';
        st = &styles[0];
      } else {
        bool is_attr;
        ch = paint_cell_char(m, p, ps[c], cur, is_attr);
        if (is_attr) {
          st = &styles[0];
          // The attribute cell itself is drawn in style 0; its value governs the cells after it.
          // The next row starts again from the plane.
          cur = m.host_to_pc[ps[c]] & 0x1F;
        } else {
          st = &styles[cur];
        }
      }
      if (len && !(*st == run_style)) {
        // A blank looks the same in any style of its ground without an
        // underline, so it joins the run before it (attribute cells mostly).
        if (ch == ' ' && st->bg == run_style.bg && !(st->font & 2) && !(run_style.font & 2)) {
          // run_style stays as it was, so text after the blank can still go on in the same run if
          // its style matches.
          buf[len++] = ' ';
          continue;
        }
        draw_run(dc, x0 + (run_start - first_col) * s.cell_w, y, buf, len, run_style);
        run_start = c;
        len = 0;
      }
      run_style = *st;
      buf[len++] = static_cast<char>(ch);
    }
    if (len) draw_run(dc, x0 + (run_start - first_col) * s.cell_w, y, buf, len, run_style);
  }
  if (old_font) SelectObject(dc, old_font);
}

void PaintTextModeRows(HDC dc, int x0, int y0, int first_row, int n, int first_col, int ncols) {
  PaintTextView v;
  if (!text_view(v) || v.columns <= 0) return;
  const PaintProfile& p = paint_profile();
  const PaintState& s = g_state;
  const S5250Model& m = s5250_model();
  if (s.cell_w <= 0 || s.cell_h <= 0) return;
  // The row count is also limited by the characters the view really holds, so a short buffer shows
  // fewer rows rather than being read past its end.
  const int rows = std::min<int>(m.rows, static_cast<int>(v.chars.size()) / v.columns);
  if (first_row < 0 || first_col < 0) return;
  n = std::min(n, rows - first_row);
  ncols = std::min(ncols, v.columns - first_col);
  if (n <= 0 || ncols <= 0) return;
  const HGDIOBJ old_font = s.fonts[0] ? SelectObject(dc, s.fonts[0]) : 0;
  char buf[kS5250PsSize];
  for (int i = 0; i < n; ++i) {
    const int row = first_row + i;
    const int y = y0 + i * s.cell_h;
    // The attributes in force at the row's first painted cell.
    uint8_t char_attr = 0, word_attr = 0;
    bool hc, hw;
    const size_t first = static_cast<size_t>(row * v.columns + first_col);
    // There is no attribute plane in text mode, so the running attributes are built up from cell 0
    // for every row. The first painted cell goes through text_cell_attr again below, which changes
    // nothing because it sets the same values.
    for (size_t k = 0; k <= first; ++k) text_cell_attr(v, k, hc, hw, char_attr, word_attr);
    uint8_t attr = static_cast<uint8_t>((char_attr | (word_attr & 0x1F)) & 0x1F);
    PaintStyle run_style = paint_style(p, attr, false);
    int run_start = first_col, len = 0;
    for (int c = first_col; c < first_col + ncols; ++c) {
      const size_t cell = static_cast<size_t>(row * v.columns + c);
      const uint8_t a = text_cell_attr(v, cell, hc, hw, char_attr, word_attr);
      // The style changes only at a cell that carries an attribute of its own; the others inherit
      // that of the run.
      PaintStyle st = run_style;
      if (hc || hw) {
        attr = a;
        st = paint_style(p, attr, false);
      }
      uint8_t ch = v.chars[cell];
      if (ch == ' ' && paint_row(p, attr)[kRowColSep]) ch = p.column_sep_char;
      if (len && !(st == run_style)) {
        draw_run(dc, x0 + (run_start - first_col) * s.cell_w, y, buf, len, run_style);
        run_start = c;
        len = 0;
      }
      run_style = st;
      buf[len++] = static_cast<char>(ch);
    }
    if (len) draw_run(dc, x0 + (run_start - first_col) * s.cell_w, y, buf, len, run_style);
  }
  if (old_font) SelectObject(dc, old_font);
}

void DrawCursorCell(int p, bool normal, bool blank) {
  // With normal true the cell gets its own colours back, with false the swapped ones of the
  // cursor; blank draws it empty for the off phase of a blink.
  PaintState& s = g_state;
  const S5250Model& m = s5250_model();
  if (!s.window || iconic()) return;
  if (s.mark_shown) {
    // The mark is an inverted outline, so it has to come off before a cell under it is redrawn.
    // Inverting it later over fresh pixels would leave pieces of line behind.
    ToggleMarkRect();
    s.mark_shown = false;
  }
  if (p < 0 || p >= s5250_screen_size(m)) return;
  const int r = p / m.columns - s.v_origin, k = p % m.columns - s.h_origin;
  // Cells scrolled off to the left or above are skipped; those below the screen area are cut off
  // by draw_run.
  if (r < 0 || k < 0) return;
  if (held()) return;
  uint8_t code = blank ? 0x40 : m.ps[static_cast<size_t>(p)];
  // 0x40 is the EBCDIC space. Codes below 0x1C are shown as one, while 0x1C and 0x1E pass through
  // to get their marks in paint_cell_char.
  if (code < 0x1C) code = 0x40;
  const uint8_t attr = m.attribute_plane[p] & 0x1F;
  bool is_attr;
  const PaintProfile& prof = paint_profile();
  const char ch = static_cast<char>(paint_cell_char(m, prof, code, attr, is_attr));
  read_client();
  HDC dc = GetDC(s.window);
  const HGDIOBJ old = s.fonts[0] ? SelectObject(dc, s.fonts[0]) : 0;
  draw_run(dc, k * s.cell_w, r * s.cell_h + s.toolbar_h, &ch, 1, paint_style(prof, attr, !normal));
  if (old) SelectObject(dc, old);
  ReleaseDC(s.window, dc);
}

void DrawTextCursorCell(int p, bool normal, bool blank) {
  PaintState& s = g_state;
  PaintTextView v;
  if (!s.window || iconic() || !text_view(v) || v.columns <= 0)
    return;
  if (p < 0 || static_cast<size_t>(p) >= v.chars.size()) return;
  const int r = p / v.columns - s.v_origin, k = p % v.columns - s.h_origin;
  if (r < 0 || k < 0 || held()) return;
  uint8_t char_attr = 0, word_attr = 0, attr = 0;
  bool hc, hw;
  // The attribute at p is the sum of what came before it, so the scan runs from the first cell;
  // what is left in attr is the value for p itself.
  for (int c = 0; c <= p; ++c) attr = text_cell_attr(v, static_cast<size_t>(c), hc, hw, char_attr, word_attr);
  const PaintProfile& prof = paint_profile();
  uint8_t ch = blank ? ' ' : v.chars[static_cast<size_t>(p)];
  if (ch == ' ' && paint_row(prof, attr)[kRowColSep]) ch = prof.column_sep_char;
  read_client();
  HDC dc = GetDC(s.window);
  const char c = static_cast<char>(ch);
  draw_run(dc, k * s.cell_w, r * s.cell_h + s.toolbar_h, &c, 1, paint_style(prof, attr, !normal));
  ReleaseDC(s.window, dc);
}

void paint_cursor_moved() {
  PaintState& s = g_state;
  const S5250Model& m = s5250_model();
  const int p = m.cursor;
  if (s.ruler_drawn) DrawRuler(false);
  const bool text = text_mode();
  // The model already holds the new position, so the cell to restore is known only from
  // drawn_cursor. A value of -1 means no cell carries the cursor look.
  if (s.drawn_cursor >= 0 && s.drawn_cursor != p) {
    if (text) DrawTextCursorCell(s.drawn_cursor, true, false);
    else DrawCursorCell(s.drawn_cursor, true, false);
  }
  if (text) {
    DrawTextCursorCell(p, false, false);
    g_text.ports->set_text_cursor(g_text.user, p);
  } else {
    DrawCursorCell(p, false, false);
  }
  s.drawn_cursor = p;
  s.cursor_shown = true;
  // Records when the cursor was last drawn by a move.
  s.cursor_time = GetTickCount();
  // The position field belongs either to the mouse or to the cursor, depending on the profile;
  // here it is written only in the second case.
  if (!paint_profile().pos_display_mouse)
    DrawPositionField(s5250_row_of(m, p), s5250_col_of(m, p));
  if (s.ruler_h || s.ruler_v) DrawRuler(true);
}

void paint_move_cursor(int p) {
  S5250Model& m = s5250_model();
  // Positions outside the screen are moved to the nearest end: on 25 by 80, -5 becomes 0 and 2000
  // becomes 1999.
  if (p < 0) p = 0;
  if (p >= s5250_screen_size(m)) p = s5250_screen_size(m) - 1;
  m.cursor = static_cast<uint16_t>(p);
  paint_cursor_moved();
}

void DrawRuler(bool flag) {
  PaintState& s = g_state;
  // The lines are inverted, so drawing them a second time would remove them. This test makes
  // repeated calls with the same flag harmless.
  if (flag == s.ruler_drawn) return;
  if (s.window && !iconic()) {
    read_client();
    HDC dc = GetDC(s.window);
    ruler_lines(dc);
    ReleaseDC(s.window, dc);
  }
  // Recorded even when nothing could be drawn, as with a minimised window; paint_window reads the
  // flag and draws the lines when the window is painted again.
  s.ruler_drawn = flag;
}

// Each call flips the outline. The corners, the origins and the cell size must therefore be the
// same when it is taken off as when it was drawn; hide it before changing any of them.
void ToggleMarkRect() {
  PaintState& s = g_state;
  if (s.window) {
    read_client();
    HDC dc = GetDC(s.window);
    mark_lines(dc);
    ReleaseDC(s.window, dc);
  }
  s.mark_shown = !s.mark_shown;
}

void SetScreenSize() {
  S5250Model& m = s5250_model();
  // Bit 0x08 chooses between the two geometries, 28 by 132 and 25 by 80. The scroll ranges depend
  // on both numbers and are brought up to date at the end.
  if (m.geometry_flags & 0x08) {
    m.rows = 28;
    m.columns = 132;
  } else {
    m.rows = 25;
    m.columns = 80;
  }
  UpdateScrollBars();
}

void UpdateScrollBars() {
  PaintState& s = g_state;
  // Nothing happens until both scroll bar controls exist, so this may be called early while the
  // window is being built.
  if (!s.hscroll || !s.vscroll) return;
  read_client();
  const S5250Model& m = s5250_model();
  const PaintProfile& p = paint_profile();
  PaintScrollInput in;
  in.client_w = s.client_w;
  in.client_h = s.client_h;
  in.status_h = s.status_h;
  in.status_box_w = s.status_box_w;
  in.cell_w = s.cell_w;
  in.cell_h = s.cell_h;
  in.rows = m.rows;
  in.columns = m.columns;
  in.h_origin = s.h_origin;
  in.v_origin = s.v_origin;
  in.maximised = s.window && IsZoomed(s.window);
  in.auto_fit = p.auto_size || p.auto_select;
  const PaintScrollResult r = paint_scroll_ranges(in);
  // The origins are written back as well: a larger window or smaller cell can shrink the range,
  // and painting must not start beyond it.
  s.vbar_space = r.vbar_space;
  s.v_max = r.v_max;
  s.v_origin = r.v_origin;
  s.h_max = r.h_max;
  s.h_origin = r.h_origin;
  // The range is set without a redraw and the position with one, so each bar is drawn once.
  SetScrollRange(s.vscroll, SB_CTL, 0, r.v_max, FALSE);
  SetScrollPos(s.vscroll, SB_CTL, r.v_origin, TRUE);
  ShowScrollBar(s.vscroll, SB_CTL, r.vbar);
  SetScrollRange(s.hscroll, SB_CTL, 0, r.h_max, FALSE);
  SetScrollPos(s.hscroll, SB_CTL, r.h_origin, TRUE);
  ShowScrollBar(s.hscroll, SB_CTL, r.hbar);
}

uint32_t FitFontToWindow(bool scroll_bar) {
  read_client();
  const PaintState& s = g_state;
  const S5250Model& m = s5250_model();
  PaintFitInput in;
  in.client_w = s.client_w;
  in.client_h = s.client_h;
  in.status_h = s.status_h;
  in.toolbar_h = s.toolbar_h;
  in.status_box_w = s.status_box_w;
  in.rows = m.rows;
  in.columns = m.columns;
  const PaintCell c = paint_fit_cell(in, scroll_bar);
  // Width in the low word and height in the high word, the form SelectDisplayFont takes.
  return static_cast<uint32_t>(MAKELONG(c.w, c.h));
}

uint32_t SelectDisplayFont(uint32_t cell) {
  PaintState& s = g_state;
  const PaintProfile& p = paint_profile();
  // The old fonts and their file are released before new ones are made, so handles do not pile up
  // over repeated size changes.
  for (HFONT& f : s.fonts) {
    if (f) DeleteObject(f);
    f = 0;
  }
  if (!s.font_file.empty()) {
    RemoveFontResource(s.font_file.c_str());
    s.font_file.clear();
  }
  // Zero asks for a fit to the window as it is now. That is why callers move or size the window
  // first.
  if (cell == 0) cell = FitFontToWindow(false);
  PaintCell want{LOWORD(cell), HIWORD(cell)};
  // A request with a width but no height takes the height of the first table entry.
  if (want.h == 0 && !p.font_table.empty()) want.h = HIWORD(p.font_table.front());
  PaintCell c = paint_pick_font_cell(p.font_table, want);
  if (c.w == 0) c = want;
  if (c.w <= 0 || c.h <= 0) return 0;
  char name[32];
  snprintf(name, sizeof name, "nbfont%02d.fon", c.w);
  // The name is kept only if the file was really added, so each removal matches one addition. A
  // width of 8 looks for nbfont08.fon and the face kx8.
  if (AddFontResource(name)) s.font_file = name;
  char face[16];
  snprintf(face, sizeof face, "kx%d", c.w);
  for (int i = 0; i < 4; ++i) {
    // Bit 0 of the index makes the font bold and bit 1 underlines it, which is how the font entry
    // of an attribute row is read.
    s.fonts[static_cast<size_t>(i)] =
        CreateFont(c.h, c.w, 0, 0, (i & 1) ? FW_BOLD : FW_NORMAL, 0, (i & 2) ? 1 : 0, 0,
                   ANSI_CHARSET, OUT_STRING_PRECIS, CLIP_STROKE_PRECIS, DRAFT_QUALITY,
                   FIXED_PITCH | FF_MODERN, face);
  }
  s.cell_w = c.w;
  s.cell_h = c.h;
  return static_cast<uint32_t>(MAKELONG(c.w, c.h));
}

void MoveCursorToClick() {
  PaintState& s = g_state;
  S5250Model& m = s5250_model();
  const int macro = paint_macro_state();
  // A click in this state never moves the cursor; it beeps, offers to stop the macro and ends
  // there.
  if (macro == 1) {
    MessageBeep(0);
    if (g_macros.ports->ask_stop_macro(g_macros.user)) g_macros.ports->stop_macro(g_macros.user);
    return;
  }
  // A lambda because the answer can change on the way: each cursor function run below may lock the
  // keyboard, and the loop asks again before every step.
  auto inhibited = [&] { return m.keyboard_inhibited || s5250_keyboard_locked(m); };
  const Connection<PaintPorts>& program = g_program;
  // Without a connected program no cursor function can run, so the ruler is not even taken down.
  if (program.ports == &kNoProgramPorts) return;
  if (inhibited() || program.ports->keys_waiting(program.user) ||
      program.ports->hllapi_intercept_l(program.user))
    return;
  const bool rh = s.ruler_h, rv = s.ruler_v;
  DrawRuler(false);
  // With both settings off, paint_cursor_moved does not draw the ruler again at each step on the
  // way. They are restored after the loop, whichever way it ended.
  s.ruler_h = s.ruler_v = false;
  // A click beyond the screen leads to its nearest row and column, so the target is a real cell.
  const int target = std::clamp(s.click_row, 0, m.rows - 1) * m.columns +
                     std::clamp(s.click_col, 0, m.columns - 1);
  std::array<int, 3> prev{-1, -1, -1};
  int h_moves = 0, v_moves = 0;
  bool moved = false;
  while (!inhibited()) {
    const int cur = m.cursor;
    if (cur == target) break;
    if (moved) {
      // A return to one of the last three positions means the cursor is going round in circles,
      // for instance because a step is undone by where the cursor may stand. The test waits for
      // the first move.
      if (std::find(prev.begin(), prev.end(), cur) != prev.end()) break;
      // A second limit for routes that never repeat a position: on 80 columns the loop ends once
      // more than 28 sideways steps were made, or more up and down steps than there are rows.
      if (h_moves > m.columns / 3 + 2 || v_moves > m.rows) break;
    }
    const int id = paint_click_step(m.rows, m.columns, cur, target, text_mode(),
                                    (s5250_state_word(m) & kStSysReq) != 0);
    if (id == 0) break;
    prev = {cur, prev[0], prev[1]};
    if (id == 7 || id == 8) ++v_moves;
    else ++h_moves;
    // The step is recorded before it is run, so the tokens keep the order of the moves.
    if (macro == 3) g_macros.ports->record_cursor_token(g_macros.user, id);
    program.ports->run_cursor_function(program.user, id);
    moved = true;
  }
  s.ruler_h = rh;
  s.ruler_v = rv;
  if (rh || rv) DrawRuler(true);
}

int ApplyColorTable(HWND, const COLORREF* colours) {
  PaintProfile& p = paint_profile();
  // Replaces the first eight of the sixteen colours. With a null table the foreground palette
  // stays, and the call only makes the background palette equal to it.
  if (colours) {
    for (int i = 0; i < 8; ++i) p.colour_fg[static_cast<size_t>(i)] = colours[i];
  }
  p.colour_bg = p.colour_fg;
  return 1;
}

// ---------------------------------------------------------------------------
// Window painting, blink, repaint helpers

void paint_window(HDC dc, const RECT& u) {
  PaintState& s = g_state;
  const S5250Model& m = s5250_model();
  read_client();
  const int screen_top = s.toolbar_h;
  const int status_top = s.client_h - s.status_h;
  if (s.cell_w > 0 && s.cell_h > 0) {
    // The update rectangle is widened to whole cells, first row rounded down and last row up. With
    // 16 pixel cells and a 30 pixel toolbar, 70 to 100 covers rows 2 to 4, and y0 becomes 62, the
    // real top of row 2.
    const int first_row = std::max(0, (u.top - screen_top) / s.cell_h) + s.v_origin;
    const int last_row = std::max(0, (std::min<int>(u.bottom, status_top) - screen_top + s.cell_h - 1) / s.cell_h) + s.v_origin;
    const int first_col = std::max(0, u.left / s.cell_w) + s.h_origin;
    const int last_col = std::max(0, (u.right + s.cell_w - 1) / s.cell_w) + s.h_origin;
    const int x0 = (first_col - s.h_origin) * s.cell_w;
    const int y0 = (first_row - s.v_origin) * s.cell_h + screen_top;
    if (text_mode()) PaintTextModeRows(dc, x0, y0, first_row, last_row - first_row, first_col, last_col - first_col);
    else PaintRows(dc, x0, y0, first_row, last_row - first_row, first_col, last_col - first_col);
    // What lies beyond the screen image, up to the status line.
    const HBRUSH fill = static_cast<HBRUSH>(GetStockObject(paint_profile().off_screen_grey ? GRAY_BRUSH : WHITE_BRUSH));
    const int right = (m.columns - s.h_origin) * s.cell_w;
    const int bottom = (m.rows - s.v_origin) * s.cell_h + screen_top;
    RECT r{right, screen_top, s.client_w, status_top};
    if (r.left < r.right && r.top < r.bottom) FillRect(dc, &r, fill);
    // This strip ends where the one on the right begins, so the two do not overlap.
    r = {0, bottom, std::min(right, s.client_w), status_top};
    if (r.left < r.right && r.top < r.bottom) FillRect(dc, &r, fill);
    // The cursor cell keeps its look.
    const int p = m.cursor;
    // The rows above were painted in their normal styles, cursor cell included, so its swapped
    // colours are put back here.
    if (s.cursor_shown && p < s5250_screen_size(m)) {
      const int cr = p / m.columns - s.v_origin, cc = p % m.columns - s.h_origin;
      if (cr >= 0 && cc >= 0 && !text_mode()) {
        bool is_attr;
        const PaintProfile& prof = paint_profile();
        const uint8_t attr = m.attribute_plane[p] & 0x1F;
        uint8_t code = m.ps[static_cast<size_t>(p)];
        if (code < 0x1C) code = 0x40;
        const char ch = static_cast<char>(paint_cell_char(m, prof, code, attr, is_attr));
        draw_run(dc, cc * s.cell_w, cr * s.cell_h + screen_top, &ch, 1, paint_style(prof, attr, true));
      }
    }
    // Brought in line with what is now on screen, so the next move restores the right cell, or
    // none.
    s.drawn_cursor = s.cursor_shown ? p : -1;
    // Inverted lines drawn again over what was repainted.
    if (s.ruler_drawn) ruler_lines(dc);
    if (s.mark_shown) mark_lines(dc);
  }
  if (u.bottom > status_top) paint_status_line_dc(dc);
}

void paint_blink_step(DWORD now) {
  PaintState& s = g_state;
  S5250Model& m = s5250_model();
  // Blinking pauses while the mark is shown, since DrawCursorCell would take the mark off.
  if (!s.window || iconic() || s.mark_shown || s.cell_w <= 0) return;
  const PaintProfile& p = paint_profile();
  // Text changes phase after 400 ms and the cursor, below, after 200, each with its own time
  // stamp. The unsigned difference stays right when the tick count wraps: 0x10 minus 0xFFFFFFF0 is
  // 0x20.
  if (now - s.blink_time > 400) {
    s.blink_on = !s.blink_on;
    read_client();
    HDC dc = GetDC(s.window);
    const HGDIOBJ old = s.fonts[0] ? SelectObject(dc, s.fonts[0]) : 0;
    const int rows = (m.geometry_flags & 0x01) ? m.rows : m.rows - 1;
    char buf[kS5250PsSize];
    for (int row = 0; row < rows; ++row) {
      const uint8_t* plane = m.attribute_plane + row * m.columns;
      const uint8_t* ps = m.ps.data() + row * m.columns;
      int c = 0;
      while (c < m.columns) {
        const uint8_t a = plane[c] & 0x1F;
        bool attr_cell = m.host_to_pc[ps[c]] < 0x20;
        // Attribute cells never blink, so they end a run and are passed over here.
        if (attr_cell || !paint_row(p, a)[kRowBlink]) {
          ++c;
          continue;
        }
        int e = c;
        while (e < m.columns && (plane[e] & 0x1F) == a && m.host_to_pc[ps[e]] >= 0x20) ++e;
        const bool sep = paint_row(p, a)[kRowColSep] != 0;
        for (int k = c; k < e; ++k) {
          bool is_attr;
          // In the off phase the text gives way to blanks, or to separators where the attribute
          // has them, so the column marks stay steady.
          buf[k - c] = s.blink_on ? static_cast<char>(paint_cell_char(m, p, ps[k], a, is_attr))
                                  : static_cast<char>(sep ? p.column_sep_char : ' ');
        }
        const int x = (c - s.h_origin) * s.cell_w, y = (row - s.v_origin) * s.cell_h + s.toolbar_h;
        if (row >= s.v_origin && e > s.h_origin) {
          // A run that begins left of the visible part is trimmed: columns 0 to 9 with origin 4
          // and 8 pixel cells have x at -32, and drawing starts at column 4, at x 0.
          const int from = std::max(c, s.h_origin);
          draw_run(dc, x + (from - c) * s.cell_w, y, buf + (from - c), e - from, paint_style(p, a, false));
        }
        c = e;
      }
    }
    if (old) SelectObject(dc, old);
    ReleaseDC(s.window, dc);
    s.blink_time = now;
    if (!(p.blink_pref && m.blink_cursor) && m.cursor < s5250_screen_size(m) &&
        paint_row(p, m.attribute_plane[m.cursor])[kRowBlink]) {
      // The pass above painted the cursor cell in its normal style, so it is drawn again in the
      // cursor look, empty in the off phase.
      DrawCursorCell(m.cursor, false, !s.blink_on);
      s.cursor_shown = true;
      s.drawn_cursor = m.cursor;
    }
  }
  if ((p.blink_pref || m.blink_cursor) && now - s.cursor_blink_time > 200 &&
      m.cursor < s5250_screen_size(m)) {
    const bool blinks = paint_row(p, m.attribute_plane[m.cursor])[kRowBlink] != 0;
    s.cursor_shown = !s.cursor_shown;
    DrawCursorCell(m.cursor, !s.cursor_shown, blinks && !s.blink_on);
    // While the cursor is in its off phase no cell carries its look, and -1 tells
    // paint_cursor_moved that there is nothing to restore.
    s.drawn_cursor = s.cursor_shown ? m.cursor : -1;
    s.cursor_blink_time = now;
  }
}

void paint_repaint_window() {
  if (!g_state.window) return;
  // No background erase is asked for, as the painting covers the area itself; erasing first would
  // flicker. UpdateWindow then paints at once instead of waiting for the message queue.
  InvalidateRect(g_state.window, nullptr, FALSE);
  UpdateWindow(g_state.window);
}

void paint_repaint_cells(int first_cell, int last_cell) {
  PaintState& s = g_state;
  const S5250Model& m = s5250_model();
  if (!s.window || s.cell_h <= 0 || m.columns <= 0) return;
  const int n = s5250_screen_size(m);
  first_cell = std::clamp(first_cell, 0, n - 1);
  // The lower bound is the first cell, so a reversed pair shrinks to that one cell instead of
  // giving an inverted range.
  last_cell = std::clamp(last_cell, first_cell, n - 1);
  const int r1 = first_cell / m.columns - s.v_origin, r2 = last_cell / m.columns - s.v_origin;
  // Whole rows are repainted, whatever the columns: cells 85 to 170 on 80 columns cover rows 1 and
  // 2. If the client width is not known yet, a width beyond any window stands in for it.
  RECT r{0, s.toolbar_h + r1 * s.cell_h, s.client_w ? s.client_w : 32767,
         s.toolbar_h + (r2 + 1) * s.cell_h};
  InvalidateRect(s.window, &r, FALSE);
  UpdateWindow(s.window);
}
