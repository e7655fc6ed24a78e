// The status line: hit test, bitmap choice, the program's bitmaps, and the
// boxes and panels as drawn in a headless session view.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "s5250sts.h"
#include "s5250view.h"
#include "session_fixture.h"
#include "win/module.h"
#include "win/testing.h"
#include "win/testing_kernel.h"

namespace {

// Fixes the box at 19 pixels and the character at 8, so the panel thresholds come out as plain
// numbers. The 9 x 16 cell fits too: 419 less the status line's 19 leaves 400, exactly 25 rows.
StatusGeometry geometry(int W, int H, int toolbar = 0) {
  StatusGeometry g;
  g.client_w = W;
  g.client_h = H;
  g.status_h = 19;
  g.box_w = 19;
  g.char_w = 8;
  g.cells = PaintCellGeometry{W, H, 19, toolbar, 0, 9, 16, 0, 0, 25, 80};
  return g;
}

// With W = 720 and H = 419 the line starts at y = 400, boxes 2 to 6 at x = 0, 19, 38, 57 and 76,
// and the size box at 701. A hit needs the inner band, y = 402 to 415.
TEST(StatusHitTest, BoxesPanelsAndCells) {
  // w = 19, c = 8: both panels from 7w + 18c + 6 = 283, the name panel alone
  // from 7w + 11c = 221.
  struct Case {
    const char* name;
    int W, H, toolbar, x, y;
    // The part comes first, then row and column, which stay 0 unless the part is 0, the screen.
    // 255 means no part. At (100, 100) the cell is 100 / 16 = row 6, 100 / 9 = column 11.
    StatusHit want;
  } cases[] = {
      {"box 2", 720, 419, 0, 10, 410, {2, 0, 0}},
      {"box 2 margin", 720, 419, 0, 3, 410, {255, 0, 0}},
      {"box 3", 720, 419, 0, 29, 410, {3, 0, 0}},
      {"box 4", 720, 419, 0, 48, 410, {4, 0, 0}},
      {"box 5", 720, 419, 0, 67, 410, {5, 0, 0}},
      {"box 6", 720, 419, 0, 86, 410, {6, 0, 0}},
      {"between boxes 6 and 5", 720, 419, 0, 94, 410, {255, 0, 0}},
      {"size box", 720, 419, 0, 710, 410, {1, 0, 0}},
      {"size box right margin", 720, 419, 0, 717, 410, {255, 0, 0}},
      {"position panel", 720, 419, 0, 120, 410, {7, 0, 0}},
      {"between the panels", 720, 419, 0, 152, 410, {255, 0, 0}},
      {"system-name panel", 720, 419, 0, 200, 410, {8, 0, 0}},
      {"band top margin", 720, 419, 0, 10, 401, {255, 0, 0}},
      {"band top", 720, 419, 0, 10, 402, {2, 0, 0}},
      {"band bottom", 720, 419, 0, 10, 415, {2, 0, 0}},
      {"band bottom margin", 720, 419, 0, 10, 416, {255, 0, 0}},
      {"narrow: no panels", 220, 419, 0, 120, 410, {255, 0, 0}},
      {"narrow: boxes still", 220, 419, 0, 210, 410, {1, 0, 0}},
      {"name panel alone at 5w", 250, 419, 0, 120, 410, {8, 0, 0}},
      {"position panel not drawn yet", 280, 419, 0, 120, 410, {255, 0, 0}},
      {"name panel beside it", 280, 419, 0, 200, 410, {8, 0, 0}},
      {"toolbar keeps the bottom margin", 720, 449, 30, 10, 447, {255, 0, 0}},
      {"toolbar: band", 720, 449, 30, 10, 440, {2, 0, 0}},
      {"screen cell", 720, 419, 0, 100, 100, {0, 6, 11}},
      {"screen cell under a toolbar", 720, 449, 30, 100, 130, {0, 6, 11}},
      {"toolbar itself", 720, 449, 30, 100, 10, {255, 0, 0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(status_hit_test(geometry(c.W, c.H, c.toolbar), c.x, c.y), c.want) << c.name;
}

TEST(StatusBitmaps, ChoicePerState) {
  struct Case {
    const char* name;
    int box;
    // Filled by position: each case lists the flags up to the one it sets and leaves the rest at
    // their defaults, so a change in the member order of StatusInputs changes what these rows
    // mean.
    StatusInputs in;
    StatusBitmap want;
  } cases[] = {
      {"fit: normal window", 1, {}, kBmOptimize},
      {"fit: maximised", 1, {true, false}, kBmNoopt},
      {"fit: auto size", 1, {false, true}, kBmNoopt},
      {"available", 2, {false, false, true}, kBmSysavail},
      {"not available", 2, {}, kBmSysna},
      {"keyboard free", 3, {}, kBmInputok},
      {"inhibited", 3, {false, false, false, true, false}, kBmInputinh},
      {"keys waiting", 3, {false, false, false, false, true}, kBmKbbuff},
      {"inhibited, keys waiting", 3, {false, false, false, true, true}, kBmIikbbuff},
      {"message waiting", 4, {false, false, false, false, false, true}, kBmMsgwait},
      {"no message", 4, {}, kBmMsgnw},
      {"insert", 5, {false, false, false, false, false, false, true}, kBmInsmode},
      {"overwrite", 5, {}, kBmOvrmode},
      {"no macro", 6, {}, kBmNomacro},
      {"macro plays", 6, {false, false, false, false, false, false, false, 1}, kBmKbplay},
      {"macro plays paused", 6, {false, false, false, false, false, false, false, 2}, kBmKbppas},
      {"macro records", 6, {false, false, false, false, false, false, false, 3}, kBmKbrcrd},
      {"macro records paused", 6, {false, false, false, false, false, false, false, 4}, kBmKbrpas},
  };
  for (const Case& c : cases) EXPECT_EQ(status_bitmap_for(c.box, c.in), c.want) << c.name;
}

TEST(StatusBitmaps, TheProgramHasAllSeventeenAndEachLooksItsOwn) {
  HINSTANCE res = LoadLibrary("nb400dsp.res");
  // Win16 reports a failed load as a value below 32, not just as 0.
  ASSERT_GE(res, 32);
  // Holds the pixel bytes met so far; insert reports false when a later name brings the same
  // picture.
  std::set<std::vector<uint8_t>> seen;
  for (const char* name : kStatusBitmapNames) {
    HBITMAP b = LoadBitmap(res, name);
    ASSERT_NE(b, 0) << name;
    BITMAP bm{};
    GetObject(b, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 16) << name;
    EXPECT_EQ(bm.bmHeight, 15) << name;
    std::vector<uint8_t> bits(static_cast<size_t>(bm.bmWidthBytes * bm.bmHeight));
    GetBitmapBits(b, static_cast<LONG>(bits.size()), bits.data());
    EXPECT_TRUE(seen.insert(bits).second) << name << " looks like another bitmap";
    DeleteObject(b);
  }
  FreeLibrary(res);
}

// Opens the painter's window on the testing desktop and reads its pixels back. A test sets model,
// status state and ports first and then calls open(), because the checks look at what opening
// painted. Box width and top() are read once the view exists.
struct StatusView : nbtest::SessionTest {
  HWND hwnd = 0;
  void SetUp() override {
    nbwin::testing::reset_desktop();
    nbwin::testing::fake_clock(100000, 0);
    reset_session();
    ResetPresentationSpace();
    paint_profile_defaults();
    status_connect_ports(nullptr, nullptr);
    // Cleared so that no width carries over from an earlier test; opening the view must fill it
    // in, as PanelsFollowTheWindowWidth asserts.
    status_state().char_w = 0;
  }
  void TearDown() override {
    paint_view_close();
    SessionTest::TearDown();
    status_connect_ports(nullptr, nullptr);
    nbwin::testing::real_clock();
  }
  // With w = 0 the view picks the width, and the tests count on it having room for both panels.
  void open(int w = 0) {
    PaintViewOptions o;
    o.client_w = w;
    hwnd = paint_view_open(o);
    ASSERT_NE(hwnd, 0);
  }
  int top() const { return paint_state().client_h - paint_state().status_h; }
  COLORREF px(int x, int y) const { return nbwin::testing::pixel(hwnd, x, y); }
  // Whether the bitmap's 15 x 15 part shows 1:1 at (x, y) of the window.
  bool shows(StatusBitmap which, int x, int y) const {
    HBITMAP b = status_state().bitmaps[which];
    HDC mem = CreateCompatibleDC(0);
    HGDIOBJ old = SelectObject(mem, b);
    bool same = true;
    // Both loops stop at the first difference. The bitmaps are 16 wide, so their last column is
    // not compared.
    for (int j = 0; j < 15 && same; ++j)
      for (int i = 0; i < 15 && same; ++i) same = GetPixel(mem, i, j) == px(x + i, y + j);
    // GDI lets a bitmap sit in only one DC at a time, so it is released here before the DC goes.
    SelectObject(mem, old);
    DeleteDC(mem);
    return same;
  }
};

TEST_F(StatusView, BoxesShowTheirStateBitmaps) {
  S5250Model& m = s5250_model();
  // Together with the waiting-keys bit 0x01 below this picks kBmIikbbuff; either one alone would
  // give kBmInputinh or kBmKbbuff.
  m.keyboard_inhibited = true;
  static constexpr StatusPorts kKeysWaiting = {
      .indicators = [](void*) { return static_cast<uint8_t>(0x01); }};
  status_connect_ports(&kKeysWaiting, nullptr);
  open();
  const int w = paint_state().status_box_w;
  // Box n starts at (n - 2) * w. A raised box has its bitmap one pixel in and two down; the size
  // box, measured from the right edge, has it two pixels in.
  EXPECT_TRUE(shows(kBmSysna, 0 + 1, top() + 2));
  EXPECT_TRUE(shows(kBmIikbbuff, w + 1, top() + 2));
  EXPECT_TRUE(shows(kBmMsgnw, 2 * w + 1, top() + 2));
  EXPECT_TRUE(shows(kBmOvrmode, 3 * w + 1, top() + 2));
  EXPECT_TRUE(shows(kBmNomacro, 4 * w + 1, top() + 2));
  EXPECT_TRUE(shows(kBmNoopt, paint_state().client_w - w + 2, top() + 2));
  // Raised: highlight down the left edge.
  EXPECT_EQ(px(3 * w, top() + 8), GetSysColor(COLOR_BTNHIGHLIGHT));
}

TEST_F(StatusView, InsertModeSinksItsBox) {
  s5250_model().insert_flag = true;
  open();
  const int w = paint_state().status_box_w;
  EXPECT_EQ(px(3 * w, top() + 8), GetSysColor(COLOR_BTNSHADOW));
  EXPECT_TRUE(shows(kBmInsmode, 3 * w + 2, top() + 3)) << "one pixel right and down";
}

TEST_F(StatusView, MouseHoldDrawsThePressedLook) {
  open();
  const int w = paint_state().status_box_w;
  // Box 4 starts at 2 * w. The held look has a black left edge in place of highlight or shadow,
  // and the bitmap moves from (1, 2) to (2, 3), as in a sunken box.
  DrawStatusIndicator(4);
  EXPECT_EQ(px(2 * w, top() + 8), RGB(0, 0, 0));
  EXPECT_TRUE(shows(kBmMsgnw, 2 * w + 2, top() + 3));
}

// Counts pixels of exactly colour c, with r and b outside the area. Callers stay three pixels
// inside a panel so that its frame is not taken for text.
int ink(HWND hwnd, int l, int t, int r, int b, COLORREF c) {
  int n = 0;
  for (int y = t; y < b; ++y)
    for (int x = l; x < r; ++x) n += nbwin::testing::pixel(hwnd, x, y) == c;
  return n;
}

TEST_F(StatusView, PanelsFollowTheWindowWidth) {
  s5250_model().session_available = true;
  status_state().tn5250 = true;
  open();
  const int w = paint_state().status_box_w, c = status_state().char_w;
  ASSERT_GT(c, 0);
  const COLORREF text = GetSysColor(COLOR_BTNTEXT);
  // Wide: the position at 5w, the name after it; both with text.
  EXPECT_EQ(px(5 * w + 4, top()), RGB(0, 0, 0));
  EXPECT_GT(ink(hwnd, 5 * w + 3, top() + 3, 5 * w + 7 * c - 3, paint_state().client_h - 3, text), 0);
  EXPECT_GT(ink(hwnd, 5 * w + 7 * c + 3, top() + 3, 5 * w + 18 * c - 3, paint_state().client_h - 3, text), 0);
  // Too narrow for both: only the name, at 5w.
  paint_view_close();
  // One pixel below the two-panel width. The name panel, 11c wide, moves to 5w, so 5w + 11c + 4,
  // which lies inside it when both panels show, is now bare button face.
  open(7 * w + 18 * c - 1);
  EXPECT_EQ(px(5 * w + 4, top()), RGB(0, 0, 0));
  EXPECT_EQ(px(5 * w + 11 * c + 4, top()), GetSysColor(COLOR_BTNFACE));
  // Too narrow for any panel.
  paint_view_close();
  open(7 * w + 11 * c - 1);
  EXPECT_EQ(px(5 * w + 4, top()), GetSysColor(COLOR_BTNFACE));
}

TEST_F(StatusView, TransferCountReplacesThePosition) {
  static constexpr StatusPorts kTransfer = {.transfer_blocks = [](void*) { return 42; }};
  status_connect_ports(&kTransfer, nullptr);
  open();
  const int w = paint_state().status_box_w, c = status_state().char_w;
  const COLORREF text = GetSysColor(COLOR_BTNTEXT);
  // "   42K" right-aligned in five places and a K: the first characters are blank.
  EXPECT_EQ(ink(hwnd, 5 * w + 3, top() + 3, 5 * w + 3 + 2 * c, paint_state().client_h - 3, text), 0);
  EXPECT_GT(ink(hwnd, 5 * w + 3 + 3 * c, top() + 3, 5 * w + 7 * c - 3, paint_state().client_h - 3, text), 0);
}

}  // namespace
