// List boxes with several columns: items fill a column top to bottom, then
// the next; clicks, arrow keys and the horizontal bar work by columns.
#include "wintest.h"
#include "win/controls.h"
#include "win/dialog.h"

namespace {

using wintest::Desktop;
namespace t = nbwin::testing;

// Builds a 20-item list box with 50-pixel columns and checks where items land and how selection
// and scrolling move. SetUp reads the item height and derives the rows per column from it, so the
// tests state positions in terms of rows and ih and don't depend on the font. Item i belongs in
// column i / rows, at row i % rows.
class Columns : public Desktop {
 protected:
  void SetUp() override {
    Desktop::SetUp();
    parent = top("Parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 400, 300);
    list = CreateWindow("ListBox", "", WS_CHILD | WS_VISIBLE | LBS_MULTICOLUMN | LBS_NOTIFY |
                        LBS_NOINTEGRALHEIGHT | WS_HSCROLL, 10, 10, 160, 100, parent,
                        static_cast<HMENU>(7), 0, nullptr);
    ASSERT_NE(list, 0);
    for (int i = 0; i < 20; ++i) {
      const std::string s = "item " + std::to_string(i);
      SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.c_str()));
    }
    SendMessage(list, LB_SETCOLUMNWIDTH, 50, 0);
    ih = static_cast<int>(SendMessage(list, LB_GETITEMHEIGHT, 0, 0));
    RECT c;
    GetClientRect(list, &c);
    // Integer division drops a row that fits only in part, which LBS_NOINTEGRALHEIGHT allows.
    rows = c.bottom / ih;
    t::run_until_idle();
  }
  RECT rect_of(int i) {
    RECT r{};
    SendMessage(list, LB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r));
    return r;
  }
  HWND parent = 0, list = 0;
  int ih = 0, rows = 0;
};

TEST_F(Columns, ItemsFillColumnsTopToBottom) {
  // The checks need a second row and, with 20 items, a second column.
  ASSERT_GT(rows, 1);
  ASSERT_LT(rows, 20);
  RECT r = rect_of(0);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.right, 50);
  EXPECT_EQ(r.top, 0);
  r = rect_of(rows - 1);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, (rows - 1) * ih);
  // With 5 rows this would be item 6: column 6 / 5 = 1 and row 6 % 5 = 1, so left is 50 and top is
  // one item height.
  r = rect_of(rows + 1);
  EXPECT_EQ(r.left, 50);
  EXPECT_EQ(r.top, ih);
}

TEST_F(Columns, ClickArrowKeysAndScrollingGoByColumns) {
  // x = 75 lies between 50 and 100, and y is one and a half items down.
  t::click(list, 75, ih + ih / 2);  // second column, second row
  t::run_until_idle();
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), rows + 1);
  t::key_press(VK_RIGHT);
  t::run_until_idle();
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 2 * rows + 1);
  t::key_press(VK_LEFT);
  t::run_until_idle();
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), rows + 1);
  SendMessage(list, WM_HSCROLL, SB_LINEDOWN, 0);
  EXPECT_EQ(SendMessage(list, LB_GETTOPINDEX, 0, 0), rows);
  EXPECT_EQ(rect_of(rows).left, 0);
  // The bar counts columns while the top index counts items, so one step gives 1 here and rows
  // there.
  EXPECT_EQ(GetScrollPos(list, SB_HORZ), 1);
  SendMessage(list, WM_HSCROLL, SB_LINEUP, 0);
  EXPECT_EQ(SendMessage(list, LB_GETTOPINDEX, 0, 0), 0);
  // The last item brought into view shows its column at the right.
  SendMessage(list, LB_SETCURSEL, 19, 0);
  const int top = static_cast<int>(SendMessage(list, LB_GETTOPINDEX, 0, 0));
  // The top item must start a column.
  EXPECT_EQ(top % rows, 0);
  RECT r = rect_of(19);
  EXPECT_GE(r.left, 0);
  EXPECT_LE(r.right, 160);
}

}  // namespace
