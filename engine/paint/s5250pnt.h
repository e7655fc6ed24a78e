// Screen painting of a display session: the 5250 screen drawn into the
// session window's client area from the presentation space and attribute
// plane, the display fonts and their cell size, the cursor and its blink,
// attribute blink, ruler lines, the mark rectangle, scroll bars, the colour
// table from the colour editor, and the cursor travel to a clicked cell.
//
// DESIGN: one module-level state (paint_state()) for the one session of the
// program, and the display profile (paint_profile()) that the session
// profile reader fills. The pieces that are plain arithmetic (font choice,
// fitting, scroll ranges, click travel, cell look) are pure functions on
// small structs, so they can be checked without a window. Attribute values
// from the host or a file are masked to the table sizes wherever they index.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "s5250.h"
#include "win/gdi.h"
#include "win/user.h"

// ---------------------------------------------------------------------------
// Display profile: attribute display rows and palettes, and the settings the
// painter reads.

constexpr int kPaintAttrRows = 32;      // one per 5250 attribute 0x20-0x3F
constexpr int kPaintPalette = 16;
enum : int { kRowFont = 0, kRowFg = 1, kRowBg = 2, kRowColSep = 3, kRowBlink = 4 };
using PaintAttrRow = std::array<uint8_t, 5>;
using PaintAttrRows = std::array<PaintAttrRow, kPaintAttrRows>;
using PaintPalette = std::array<COLORREF, kPaintPalette>;

struct PaintProfile {
  PaintAttrRows mono_rows{}, colour_rows{};
  PaintPalette mono_fg{}, mono_bg{}, colour_fg{}, colour_bg{};
  uint8_t column_sep_char = 183;
  bool show_attr = false;
  bool use_color = false;
  bool auto_size = true;
  bool auto_select = true;
  bool pos_display_mouse = false;   // PosDisplay MOUSE
  bool blink_pref = false;          // the Blink preference: the cursor blinks
  bool off_screen_grey = false;     // OffScrnClr GRAY
  // Font size table: (cell width low word, cell height high word), in the
  // order the font files listed them.
  std::vector<uint32_t> font_table;
};

PaintProfile& paint_profile();
// The built-in attribute rows and palettes (the same as the shipped
// mono.att and colr.att Table0); the settings back to their defaults.
void paint_profile_defaults();

// Readers of the attribute files' values: an ATTX value ("0 7 0 0 0", one
// hexadecimal digit every two characters) and a CLRX value ("RR GG BB").
// false when the text is too short or not hexadecimal.
bool paint_parse_attr_value(const char* text, PaintAttrRow& out);
bool paint_parse_colour_value(const char* text, COLORREF& out);

// ---------------------------------------------------------------------------
// Display state.

struct PaintState {
  HWND window = 0;                 // the session window
  HWND hscroll = 0, vscroll = 0;   // its scroll bar controls
  int cell_w = 0, cell_h = 0;
  std::array<HFONT, 4> fonts{};    // normal, bold, underlined, underlined bold
  std::string font_file;           // font resource added, "" when none
  int h_origin = 0, v_origin = 0;  // first visible column and row
  int h_max = 0, v_max = 0;
  int vbar_space = 0;              // width the vertical bar takes while shown
  int client_w = 0, client_h = 0;
  int toolbar_h = 0;
  int status_h = 19;               // status line height
  int status_box_w = 19;           // status box width
  bool ruler_h = false, ruler_v = false, ruler_drawn = false;
  bool cursor_shown = false;
  DWORD cursor_time = 0;
  int drawn_cursor = -1;           // cell drawn in cursor look, -1 none
  int click_row = 0, click_col = 0;
  int mark_r1 = 0, mark_c1 = 0, mark_r2 = 0, mark_c2 = 0;
  bool mark_shown = false;
  bool paint_hold = false;
  bool blink_on = true;            // attribute blink phase
  DWORD blink_time = 0;
  DWORD cursor_blink_time = 0;
  // The window rectangle kept when Clear Unit Alternate widened the
  // screen, given back when it is narrow again; the wide screen's cell.
  bool have_kept_rect = false;
  RECT kept_rect{};
  uint32_t wide_cell = 0;
};

PaintState& paint_state();
// Releases the fonts and the font resource and clears the state (the
// profile is kept).
void paint_reset();

// What text-assist mode shows: its planes.
struct PaintTextView {
  std::span<const uint8_t> chars;     // display characters, one per cell
  // Cell attribute records, 6 bytes a cell: character attribute, has-char
  // flag (16 bits), word attribute, has-word flag (16 bits).
  std::span<const uint8_t> cell_attrs;
  int columns = 0;
};
// What the painter asks, of three parties, each connecting its table with
// one call (nullptr: not available; the table must outlive the connection).
// Text-assist mode, through the text-mode join: whether a text screen is
// shown, its planes, and where its cursor now is.
struct PaintTextPorts {
  bool (*text_mode)(void* user) = [](void*) { return false; };
  bool (*text_view)(void* user, PaintTextView& out) = [](void*, PaintTextView&) { return false; };
  void (*set_text_cursor)(void* user, int position) = [](void*, int) {};
};
void paint_connect_text(const PaintTextPorts* ports, void* user);
// The macro recorder: its state (0 none, 1 plays, 2 plays paused, 3 records,
// 4 records paused), the question before a click stops a playing macro
// (beeps and asks text 47; true on Yes), the stop, and a recorded cursor key.
struct PaintMacroPorts {
  int (*macro_state)(void* user) = [](void*) { return 0; };
  bool (*ask_stop_macro)(void* user) = [](void*) { return false; };
  void (*stop_macro)(void* user) = [](void*) {};
  void (*record_cursor_token)(void* user, int id) = [](void*, int) {};
};
void paint_connect_macros(const PaintMacroPorts* ports, void* user);
int paint_macro_state();
// The program. Click travel runs local cursor function `id` as the pending
// key action; a click moves the cursor only while a program is connected.
struct PaintPorts {
  void (*run_cursor_function)(void* user, int id) = [](void*, int) {};
  bool (*keys_waiting)(void* user) = [](void*) { return false; };  // typeahead or an action pending
  bool (*hllapi_intercept_l)(void* user) = [](void*) { return false; };  // key-intercept mode 'L'
  void (*size_window_to_fit)(void* user) = [](void*) {};  // the window sized to the screen image
};
void paint_connect_ports(const PaintPorts* ports, void* user);

// Subscribes the painter to the session's repaint, status and cursor events
// and to the changes of screen size (the window kept and refitted around
// them), and takes it off them again.
void paint_install_engine_hooks();
void paint_remove_engine_hooks();
// The painter's window as the session's ports see it: iconic, and whether it
// exists. paint_engine_ports() answers those two and nothing else.
bool paint_window_iconic();
bool paint_has_window();
const S5250Ports& paint_engine_ports();
// Before Clear Unit Alternate widens the screen: the window's rectangle.
void paint_keep_window_rect();
// After a change of screen size, by AutoSelect and AutoSize: the font,
// the window size and the scroll bars.
void paint_refit_window();
// The cell of a 27 x 132 screen that fills the screen's width (the height
// from the width and the screen height).
uint32_t paint_wide_cell(int screen_w, int screen_h, int frame_w, int columns);

// ---------------------------------------------------------------------------
// Pure pieces.

// A cell's look: font index and colours.
struct PaintStyle {
  uint8_t font = 0;
  COLORREF fg = 0, bg = 0;
  bool operator==(const PaintStyle&) const = default;
};
// The style of a plane value (0-31; higher values are masked), normal or in
// cursor look, from the rows and palettes UseColor selects.
PaintStyle paint_style(const PaintProfile& p, uint8_t attribute, bool cursor_look);
const PaintAttrRow& paint_row(const PaintProfile& p, uint8_t attribute);

// The character a cell shows (normal painting): `code` the host code,
// `attribute` the running attribute (plane value). Returns the byte to draw;
// `is_attribute` is set for attribute cells (whose translation is below
// 0x20), which take the style of attribute 0.
uint8_t paint_cell_char(const S5250Model& m, const PaintProfile& p, uint8_t code,
                        uint8_t attribute, bool& is_attribute);

// Nearest entry of the font size table: the exact cell, else lower heights
// of the same width, else the next lower width from the asked height down;
// the first entry when nothing fits; (0, 0) for an empty table.
struct PaintCell {
  int w = 0, h = 0;
  bool operator==(const PaintCell&) const = default;
};
PaintCell paint_pick_font_cell(const std::vector<uint32_t>& table, PaintCell want);

struct PaintFitInput {
  int client_w = 0, client_h = 0, status_h = 0, toolbar_h = 0, status_box_w = 0;
  int rows = 25, columns = 80;
};
PaintCell paint_fit_cell(const PaintFitInput& in, bool scroll_bar);

struct PaintScrollInput {
  int client_w = 0, client_h = 0, status_h = 0, status_box_w = 0;
  int cell_w = 1, cell_h = 1, rows = 25, columns = 80;
  int h_origin = 0, v_origin = 0;
  bool maximised = false, auto_fit = false;   // auto_fit: AutoSize or AutoSelect
};
struct PaintScrollResult {
  bool vbar = false, hbar = false;
  int vbar_space = 0;
  int v_max = 0, v_origin = 0, h_max = 0, h_origin = 0;
  bool operator==(const PaintScrollResult&) const = default;
};
PaintScrollResult paint_scroll_ranges(const PaintScrollInput& in);

// The next local function of the cursor travel from `cursor` to `target`
// (offsets): 7 up, 8 down, 9 left, 10 three left, 11 right, 12 three right;
// 0 when the cursor is there or the move is not allowed (another row in the
// SysReq line).
int paint_click_step(int rows, int columns, int cursor, int target, bool text_mode, bool sysreq);

// A client point to a screen cell; false when the point is off the screen.
struct PaintCellGeometry {
  int client_w = 0, client_h = 0, status_h = 0, toolbar_h = 0, vbar_space = 0;
  int cell_w = 1, cell_h = 1, h_origin = 0, v_origin = 0, rows = 25, columns = 80;
};
bool paint_point_to_cell(const PaintCellGeometry& g, int x, int y, int& row, int& col);
PaintCellGeometry paint_cell_geometry();

// ---------------------------------------------------------------------------
// Painting and cursor.

// The cursor move: cursor := position (-1 counts as 0), the old cell drawn
// normal and the new one in cursor look. (The keyboard's MoveCursor sets the
// cursor and reaches the redraw through the engine's cursor hook.)
void paint_move_cursor(int position);
void DrawCursorCell(int position, bool normal, bool blank);
void DrawTextCursorCell(int position, bool normal, bool blank);
void PaintRows(HDC dc, int x, int y, int first_row, int rows, int first_col, int cols);
void PaintTextModeRows(HDC dc, int x, int y, int first_row, int rows, int first_col, int cols);
void DrawRuler(bool draw);
void SetScreenSize();
void UpdateScrollBars();
uint32_t FitFontToWindow(bool scroll_bar);
uint32_t SelectDisplayFont(uint32_t cell);
void ToggleMarkRect();
void MoveCursorToClick();
int ApplyColorTable(HWND window, const COLORREF* colours);

// Paints the part of the client area in `update`: the screen rows it
// touches, the area beyond the screen image, and the status line. For
// WM_PAINT of the session window.
void paint_window(HDC dc, const RECT& update);
// Attribute blink and cursor blink, the idle work's last steps; `now` is
// the tick count.
void paint_blink_step(DWORD now);
// The cursor redraw after the model's cursor moved (the engine's cursor hook):
// the old cell normal, the new one in cursor look.
void paint_cursor_moved();
// Invalidate and update the whole window (the engine's repaint hook).
void paint_repaint_window();
// Invalidates the rows of cells first..last and updates the window.
void paint_repaint_cells(int first_cell, int last_cell);
