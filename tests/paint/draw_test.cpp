// Pixels of a headless session view: attribute looks, the cursor, blink,
// the message row, dup marks, scroll bars, bounds, and a sign-on screen
// written as PNG.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "hostsim.h"
#include "hsrecord.h"
#include "s5250pnt.h"
#include "s5250sts.h"
#include "s5250view.h"
#include "session_fixture.h"
#include "win/controls.h"
#include "win/testing.h"
#include "win/testing_kernel.h"
#include "win/time.h"

namespace {

constexpr COLORREF kGreen = RGB(0, 255, 0), kBlack = RGB(0, 0, 0), kRed = RGB(255, 0, 0),
                   kTurquoise = RGB(0, 255, 255), kWhite = RGB(255, 255, 255);
constexpr int kCw = 9, kCh = 16;

struct DrawView : nbtest::SessionTest {
  HWND hwnd = 0;
  void SetUp() override {
    nbwin::testing::reset_desktop();
    nbwin::testing::fake_clock(1000000, 0);
    reset_session();
    ResetPresentationSpace();
    paint_profile_defaults();
    paint_profile().use_color = true;
  }
  void TearDown() override {
    paint_view_close();
    SessionTest::TearDown();
    nbwin::testing::real_clock();
  }
  // An attribute at (row, col - 1), the text from col, 0-based.
  void put(int row, int col, uint8_t attr, const std::string& text) {
    S5250Model& m = s5250_model();
    const int at = row * m.columns + col;
    m.ps[static_cast<size_t>(at - 1)] = attr;
    std::vector<uint8_t> e = hs_ebcdic(text);
    for (size_t i = 0; i < e.size(); ++i) m.ps[at + i] = e[i];
    m.ps[at + e.size()] = 0x20;
  }
  void open(int client_w = 0, int client_h = 0) {
    s5250_rebuild_attribute_plane(s5250_model());
    PaintViewOptions o;
    o.cell_w = kCw;
    o.cell_h = kCh;
    o.client_w = client_w;
    o.client_h = client_h;
    hwnd = paint_view_open(o);
    ASSERT_NE(hwnd, 0);
    ASSERT_EQ(paint_state().cell_w, kCw);
    ASSERT_EQ(paint_state().cell_h, kCh);
  }
  int count(int row, int col, COLORREF c) const {
    int n = 0;
    for (int y = row * kCh; y < (row + 1) * kCh; ++y)
      for (int x = col * kCw; x < (col + 1) * kCw; ++x) n += nbwin::testing::pixel(hwnd, x, y) == c;
    return n;
  }
  int count_cells(int row, int col, int n, COLORREF c) const {
    int total = 0;
    for (int i = 0; i < n; ++i) total += count(row, col + i, c);
    return total;
  }
  // Pixel rows of a cell that are one colour across the whole cell.
  int solid_rows(int row, int col, COLORREF c) const {
    int n = 0;
    for (int y = row * kCh; y < (row + 1) * kCh; ++y) {
      bool all = true;
      for (int x = col * kCw; x < (col + 1) * kCw; ++x) all = all && nbwin::testing::pixel(hwnd, x, y) == c;
      n += all;
    }
    return n;
  }
};

TEST_F(DrawView, AttributeLooks) {
  put(2, 10, 0x21, "REVERSE");
  put(4, 20, 0x24, std::string(6, '\0'));  // an underlined input field of nulls
  put(6, 10, 0x27, "SECRET");
  put(8, 10, 0x30, "        ");   // column separators under blanks
  put(10, 10, 0x20, "Normal");
  open();
  const int cell = kCw * kCh;
  // Reverse image: the cell's ground is green, its letter black.
  EXPECT_GT(count(2, 11, kGreen), cell / 2);
  EXPECT_GT(count(2, 11, kBlack), 0);
  EXPECT_LT(count(10, 11, kGreen), cell / 2);
  // Underline: a full green pixel row at the bottom of every null cell.
  for (int c = 20; c < 26; ++c) EXPECT_GE(solid_rows(4, c, kGreen), 1) << c;
  EXPECT_EQ(solid_rows(10, 12, kGreen), 0) << "plain text has no underline";
  // Non-display: nothing shows though the cells hold text.
  EXPECT_EQ(count_cells(6, 10, 6, kGreen), 0);
  EXPECT_EQ(count_cells(6, 10, 6, kWhite), 0);
  // Column separators: a turquoise dot in each blank cell, not a filled cell.
  for (int c = 10; c < 18; ++c) {
    EXPECT_GT(count(8, c, kTurquoise), 0) << c;
    EXPECT_LT(count(8, c, kTurquoise), cell / 4) << c;
  }
}

TEST_F(DrawView, DupAndFieldMarkShowMarksOtherLowCodesBlank) {
  S5250Model& m = s5250_model();
  put(3, 10, 0x20, "    ");
  m.ps[3 * 80 + 10] = 0x1C;
  m.ps[3 * 80 + 11] = 0x1E;
  m.ps[3 * 80 + 12] = 0x05;
  open();
  EXPECT_GT(count(3, 10, kGreen), 0);
  EXPECT_GT(count(3, 11, kGreen), 0);
  EXPECT_EQ(count(3, 12, kGreen), 0);
  EXPECT_NE(count(3, 10, kGreen), count(3, 11, kGreen)) << "two different marks";
}

TEST_F(DrawView, CursorCellInvertedAndRestored) {
  put(5, 10, 0x20, "ABC");
  open();
  const int b = 5 * 80 + 11;
  EXPECT_EQ(nbwin::testing::pixel(hwnd, 11 * kCw, 5 * kCh), kBlack);
  paint_move_cursor(b);
  EXPECT_EQ(s5250_model().cursor, b);
  EXPECT_EQ(nbwin::testing::pixel(hwnd, 11 * kCw, 5 * kCh), kGreen);
  EXPECT_GT(count(5, 11, kBlack), 0) << "the letter in black on green";
  paint_move_cursor(b + 1);
  EXPECT_EQ(nbwin::testing::pixel(hwnd, 11 * kCw, 5 * kCh), kBlack) << "old cell restored";
  EXPECT_EQ(nbwin::testing::pixel(hwnd, 12 * kCw, 5 * kCh), kGreen);
  // The keyboard's cursor moves reach the painter through the session's event.
  s5250_model().cursor = static_cast<uint16_t>(b);
  s5250_events().cursor_moved();
  EXPECT_EQ(nbwin::testing::pixel(hwnd, 12 * kCw, 5 * kCh), kBlack);
  EXPECT_EQ(nbwin::testing::pixel(hwnd, 11 * kCw, 5 * kCh), kGreen);
  // A full repaint keeps the cursor look.
  paint_repaint_window();
  EXPECT_EQ(nbwin::testing::pixel(hwnd, 11 * kCw, 5 * kCh), kGreen);
}

TEST_F(DrawView, BlinkPhasesOnTheClock) {
  put(7, 10, 0x2A, "BLINK");
  put(9, 10, 0x28, "STEADY");
  put(12, 10, 0x20, "cursor");
  open();
  paint_move_cursor(12 * 80 + 10);
  const DWORD t0 = GetTickCount();
  ASSERT_GT(count_cells(7, 10, 5, kRed), 0);
  struct Step {
    DWORD at;
    bool blink_shows;
  } steps[] = {{t0 + 401, false}, {t0 + 600, false}, {t0 + 802, true}, {t0 + 1203, false}};
  for (const Step& s : steps) {
    paint_blink_step(s.at);
    EXPECT_EQ(count_cells(7, 10, 5, kRed) > 0, s.blink_shows) << s.at - t0;
    EXPECT_GT(count_cells(9, 10, 6, kRed), 0) << "steady text stays";
  }
  // The cursor blinks every 200 ms once the Blink preference is on.
  paint_profile().blink_pref = true;
  const int cx = 10 * kCw, cy = 12 * kCh;
  DWORD t = t0 + 1203;
  std::vector<COLORREF> looks;
  for (int i = 0; i < 4; ++i) {
    t += 201;
    paint_blink_step(t);
    looks.push_back(nbwin::testing::pixel(hwnd, cx, cy));
  }
  EXPECT_NE(looks[0], looks[1]);
  EXPECT_EQ(looks[0], looks[2]);
  EXPECT_EQ(looks[1], looks[3]);
}

TEST_F(DrawView, MessageRowBlankUntilItHoldsAMessage) {
  put(24, 2, 0x20, "HIDDEN TEXT");
  open();
  EXPECT_EQ(count_cells(24, 2, 11, kGreen), 0);
  s5250_model().geometry_flags |= 0x01;
  paint_repaint_window();
  EXPECT_GT(count_cells(24, 2, 11, kGreen), 0);
}

TEST_F(DrawView, ScrollBarsWhenTheWindowIsSmaller) {
  put(20, 70, 0x20, "far");
  open(400, 200);
  const PaintState& s = paint_state();
  EXPECT_TRUE(IsWindowVisible(s.vscroll));
  EXPECT_TRUE(IsWindowVisible(s.hscroll));
  int lo = -1, hi = -1;
  GetScrollRange(s.vscroll, SB_CTL, &lo, &hi);
  EXPECT_EQ(hi, 25 - (200 - 19) / kCh);
  GetScrollRange(s.hscroll, SB_CTL, &lo, &hi);
  EXPECT_EQ(hi, 80 - (400 - 19) / kCw);
  // Scrolled past the far corner: the origins stop at the maxima, and the
  // text shows at its shifted place.
  paint_state().v_origin = 15;
  paint_state().h_origin = 60;
  UpdateScrollBars();
  EXPECT_EQ(paint_state().v_origin, 25 - (200 - 19) / kCh);
  EXPECT_EQ(paint_state().h_origin, 80 - (400 - 19) / kCw);
  EXPECT_EQ(GetScrollPos(s.vscroll, SB_CTL), paint_state().v_origin);
  paint_repaint_window();
  EXPECT_GT(count_cells(20 - paint_state().v_origin, 70 - paint_state().h_origin, 3, kGreen), 0);
}

TEST_F(DrawView, PaintingStaysInsideTheGeometry) {
  S5250Model& m = s5250_model();
  put(1, 1, 0x20, "x");
  // A plane value no attribute gives, and calls past every edge.
  for (int i = 0; i < s5250_screen_size(m); ++i) m.attribute_plane[i] = 0xFF;
  PaintViewOptions o;
  hwnd = paint_view_open(o);
  ASSERT_NE(hwnd, 0);
  HDC dc = GetDC(hwnd);
  PaintRows(dc, 0, 0, 20, 100, 70, 500);
  PaintRows(dc, 0, 0, -5, 10, -3, 10);
  PaintRows(dc, 0, 0, 30, 1, 0, 80);
  ReleaseDC(hwnd, dc);
  DrawCursorCell(kS5250PsSize + 10, false, false);
  DrawCursorCell(-4, false, false);
  m.cursor = kS5250PsSize - 1;  // beyond 25 x 80
  s5250_events().cursor_moved();
  paint_move_cursor(-1);
  EXPECT_EQ(m.cursor, 0);
  paint_blink_step(GetTickCount() + 1000);
  paint_repaint_window();
  SUCCEED();
}

TEST_F(DrawView, RulerAndMarkInvertAndComeBack) {
  put(5, 10, 0x20, "ABCDEF");
  open();
  paint_move_cursor(5 * 80 + 12);
  const int y = 6 * kCh;  // the line under the cursor row
  const COLORREF before = nbwin::testing::pixel(hwnd, 100, y);
  PaintState& s = paint_state();
  s.ruler_h = true;
  DrawRuler(true);
  EXPECT_NE(nbwin::testing::pixel(hwnd, 100, y), before);
  EXPECT_EQ(nbwin::testing::pixel(hwnd, 100, y), RGB(255, 255, 255) ^ before);
  DrawRuler(false);
  EXPECT_EQ(nbwin::testing::pixel(hwnd, 100, y), before);
  s.ruler_h = false;
  // The mark rectangle: its top edge inverted, then removed by a cell draw.
  s.mark_r1 = 2, s.mark_c1 = 3, s.mark_r2 = 4, s.mark_c2 = 8;
  const COLORREF top = nbwin::testing::pixel(hwnd, 5 * kCw, 2 * kCh);
  ToggleMarkRect();
  EXPECT_TRUE(s.mark_shown);
  EXPECT_NE(nbwin::testing::pixel(hwnd, 5 * kCw, 2 * kCh), top);
  DrawCursorCell(5 * 80 + 12, false, false);
  EXPECT_FALSE(s.mark_shown);
  EXPECT_EQ(nbwin::testing::pixel(hwnd, 5 * kCw, 2 * kCh), top);
}

// Text-assist screens come from the display characters and cell attributes
// of the text mode, whose character attributes the host sets freely.
std::vector<uint8_t> g_chars, g_attrs;
TEST_F(DrawView, TextModeRowsUseTheTextPlanes) {
  g_chars.assign(25 * 80, ' ');
  g_attrs.assign(25 * 80 * 6, 0);
  auto set_attr = [](int cell, uint8_t char_attr) {
    uint8_t* a = &g_attrs[static_cast<size_t>(cell) * 6];
    a[0] = char_attr;
    a[1] = 1;
    a[4] = 1;
  };
  set_attr(0, 0x00);
  const std::string text = "TEXT";
  for (size_t i = 0; i < text.size(); ++i) g_chars[3 * 80 + 10 + i] = static_cast<uint8_t>(text[i]);
  set_attr(3 * 80 + 10, 0xE1);   // past the rows: masked to 0x01, reverse image
  set_attr(3 * 80 + 14, 0x00);
  static constexpr PaintTextPorts kTextScreen = {
      .text_mode = [](void*) { return true; },
      .text_view =
          [](void*, PaintTextView& v) {
            v.chars = g_chars;
            v.cell_attrs = g_attrs;
            v.columns = 80;
            return true;
          },
  };
  paint_connect_text(&kTextScreen, nullptr);
  open();
  EXPECT_GT(count(3, 11, kGreen), kCw * kCh / 2) << "reverse image from the masked attribute";
  EXPECT_LT(count(3, 15, kGreen), kCw * kCh / 2);
  paint_connect_text(nullptr, nullptr);
}

TEST_F(DrawView, WideScreenInEveryColour) {
  S5250Model& m = s5250_model();
  s5250_clear_unit(m, true);
  ASSERT_EQ(m.columns, 132);
  static const struct {
    uint8_t attr;
    const char* text;
  } lines[] = {{0x20, "green"}, {0x21, "green reverse"}, {0x22, "white"}, {0x24, "green underline"},
               {0x28, "red"}, {0x2A, "red blink"}, {0x30, "turquoise   separators"},
               {0x32, "yellow   separators"}, {0x34, "turquoise underline"}, {0x36, "yellow underline"},
               {0x38, "pink"}, {0x3A, "blue"}, {0x3C, "pink underline"}, {0x3E, "blue underline"},
               {0x27, "hidden"}};
  int row = 1;
  for (const auto& l : lines) put(row++, 4, l.attr, l.text);
  put(26, 120, 0x22, "corner");
  open();
  EXPECT_EQ(paint_state().client_w, 132 * kCw);
  EXPECT_GT(count_cells(26, 120, 6, kWhite), 0);
  EXPECT_GT(count_cells(11, 4, 4, RGB(255, 0, 255)), 0) << "pink";
  EXPECT_GT(count_cells(12, 4, 4, RGB(0, 128, 255)), 0) << "blue";
  EXPECT_TRUE(paint_view_png(std::string(NB_PROGRAM_DIR) + "/paint_wide.png"));
}

// A change of screen size refits the window by AutoSelect and AutoSize:
// wide, the cell that fills the screen's width and the window sized to it;
// narrow again, the window's old rectangle and a font fitted to it.
TEST_F(DrawView, ScreenSizeChangesRefitTheWindow) {
  s5250_model().config.device_caps = kCapWide;
  open();
  static int fits = 0;
  fits = 0;
  static constexpr PaintPorts kFitting = {.size_window_to_fit = [](void*) { ++fits; }};
  paint_connect_ports(&kFitting, nullptr);
  RECT before{};
  GetWindowRect(hwnd, &before);
  const std::vector<uint8_t> wide = {0, 13, 0x12, 0xA0, 0, 0, 0x04, 0, 0, 0x03, 0x04, 0x20, 0x00};
  ASSERT_GE(s5250_interpret(wide), 0);
  ASSERT_EQ(s5250_model().columns, 132);
  EXPECT_EQ(fits, 1);
  const uint32_t want = paint_wide_cell(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                                        GetSystemMetrics(SM_CXFRAME), 132);
  EXPECT_NE(paint_state().wide_cell, 0u);
  EXPECT_LE(paint_state().cell_w, LOWORD(want) + 1) << "the font nearest the wide cell";
  // The window moved meanwhile; narrow again, it gets its rectangle back.
  MoveWindow(hwnd, 5, 5, 300, 200, TRUE);
  const std::vector<uint8_t> narrow = {0, 12, 0x12, 0xA0, 0, 0, 0x04, 0, 0, 0x03, 0x04, 0x40};
  ASSERT_GE(s5250_interpret(narrow), 0);
  ASSERT_EQ(s5250_model().columns, 80);
  RECT after{};
  GetWindowRect(hwnd, &after);
  EXPECT_TRUE(EqualRect(&before, &after));
  EXPECT_EQ(fits, 1);
  // Neither setting: only the scroll bars follow.
  paint_profile().auto_select = paint_profile().auto_size = false;
  const int cell = paint_state().cell_w;
  ASSERT_GE(s5250_interpret(wide), 0);
  EXPECT_EQ(paint_state().cell_w, cell);
  EXPECT_EQ(fits, 1);
  paint_connect_ports(nullptr, nullptr);
  s5250_model().config.device_caps = 0;
}

TEST_F(DrawView, SignOnScreenAsPng) {
  HsHost host;
  host.device_name = "QPADEV0001";
  const std::vector<uint8_t> rec = hs_signon_screen(host, "");
  s5250_model().session_available = true;
  status_state().tn5250 = true;
  ASSERT_GE(s5250_interpret(rec), 0);
  open();
  const std::string path = std::string(NB_PROGRAM_DIR) + "/paint_signon.png";
  std::remove(path.c_str());
  ASSERT_TRUE(paint_view_png(path));
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  unsigned char sig[8] = {};
  EXPECT_EQ(std::fread(sig, 1, 8, f), 8u);
  std::fclose(f);
  EXPECT_EQ(sig[1], 'P');
  // "Sign On" in high intensity (white) at row 1, column 36.
  EXPECT_GT(count_cells(0, 35, 7, kWhite), 0);
  // The user field: underlined, so green pixel rows.
  EXPECT_GE(solid_rows(5, 53, kGreen), 1);
}

}  // namespace
