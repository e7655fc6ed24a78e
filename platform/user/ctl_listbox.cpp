// The list box control: single, multiple and extended selection, sorted
// lists, owner-drawn fixed and variable items (WM_MEASUREITEM,
// WM_DRAWITEM, WM_COMPAREITEM, WM_DELETEITEM), tab stops, horizontal
// extent, several columns (LBS_MULTICOLUMN: items fill a column top to
// bottom, then the next one; the horizontal bar scrolls by columns), the
// LB_ messages and LBN_ notifications (LBS_NOTIFY), keyboard and mouse.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "kernel/dospath.h"
#include "user/dlg_internal.h"
#include "win/file.h"
#include "win/text.h"

namespace nbwin::dlg {
namespace {

// Owner-draw records go to the parent with the control's id (a word) as wParam.
template <class Record>
LRESULT tell_owner(HWND hwnd, UINT msg, Record& r) {
  // The record goes by address and SendMessage returns only after the parent has handled it, so a
  // record on the caller's stack is enough and the parent's changes to it can be read back, as
  // item_height does with itemHeight.
  return SendMessage(parent_of(hwnd), msg, static_cast<WPARAM>(r.CtlID),
                     reinterpret_cast<LPARAM>(&r));
}

// One item. With strings the text is filled on insertion and data starts at 0; without strings the
// text stays empty and data holds the value passed in.
struct Entry {
  std::string text;
  DWORD data = 0;
  // Counts only for the multiple and extended styles; a single-selection list goes by List::cur
  // instead.
  bool sel = false;
  // Used only with LBS_OWNERDRAWVARIABLE; 0 makes item_height fall back to the common height.
  int height = 0;
};

// The state of one list box window, created at WM_NCCREATE and erased at WM_NCDESTROY. Indexes are
// positions in items, and -1 in cur or anchor means none.
struct List {
  std::vector<Entry> items;
  int cur = -1;    // the selection (single) or the caret (multiple)
  // The fixed end of a Shift range in an extended list. A plain or Ctrl click and the space bar
  // move it; a Shift click leaves it.
  int anchor = -1;
  // Index of the first item shown, not a pixel offset. With several columns it is divided by the
  // rows per column to find the first column shown.
  int top = 0;
  // Common item height, cached. 0 means not measured yet, and the next call to item_height fills
  // it in.
  int item_h = 0;
  int extent = 0;
  std::vector<int> tabs;  // pixels
  bool focus = false;
  bool tracking = false;
  bool vbar = false;  // made with WS_VSCROLL: the bar comes and goes
  int asked_h = 0;    // the window height asked for at creation
  int col_w = 0;      // LBS_MULTICOLUMN: the column width (0: the client width)
  bool hbar = false;  // made with WS_HSCROLL (the columns' bar comes and goes)
};

// References to a List stay good while other list boxes come and go, because std::map does not
// move its nodes. Only erasing this window's own entry makes them dangle.
std::map<HWND, List>& lists() {
  static std::map<HWND, List> m;
  return m;
}

LONG style_of(HWND h) { return GetWindowLong(h, GWL_STYLE); }
bool multi(HWND h) { return (style_of(h) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0; }
bool owner_draw(HWND h) { return (style_of(h) & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) != 0; }
// An owner-drawn list without LBS_HASSTRINGS keeps only a 32-bit value per item, so text calls
// must branch on this first.
bool has_strings(HWND h) { return !owner_draw(h) || (style_of(h) & LBS_HASSTRINGS); }

// Passing -1 for i asks for the common height, which callers use for empty lists and for rows of
// equal height.
int item_height(HWND hwnd, List& l, int i) {
  if ((style_of(hwnd) & LBS_OWNERDRAWVARIABLE) && i >= 0 && i < static_cast<int>(l.items.size()) &&
      l.items[i].height > 0)
    return l.items[i].height;
  // Measured on first use. The font's line height is the default, and an owner-draw parent sees it
  // in itemHeight and may replace it; an answer of 0 keeps the default.
  if (!l.item_h) {
    HDC dc = GetDC(hwnd);
    HGDIOBJ old = SelectObject(dc, font_of(hwnd));
    l.item_h = line_height(dc);
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    if (owner_draw(hwnd)) {
      MEASUREITEMSTRUCT mi{ODT_LISTBOX, static_cast<UINT>(GetDlgCtrlID(hwnd)), 0, 0,
                           static_cast<UINT>(l.item_h), 0};
      tell_owner(hwnd, WM_MEASUREITEM, mi);
      if (mi.itemHeight) l.item_h = static_cast<int>(mi.itemHeight);
    }
  }
  return l.item_h;
}

// Several columns of rows (fixed item heights only).
bool columns(HWND hwnd) {
  // Items of differing height give no fixed number of rows, so LBS_OWNERDRAWVARIABLE switches the
  // column layout off.
  return (style_of(hwnd) & LBS_MULTICOLUMN) && !(style_of(hwnd) & LBS_OWNERDRAWVARIABLE);
}

int rows_per_column(HWND hwnd, List& l) {
  RECT r;
  GetClientRect(hwnd, &r);
  // Only whole rows count: a client height of 100 with items of 16 gives 6. The result is at least
  // 1 because callers divide by it.
  return std::max(1, r.bottom / std::max(1, item_height(hwnd, l, -1)));
}

int column_width(HWND hwnd, List& l) {
  RECT r;
  GetClientRect(hwnd, &r);
  // Never below 1, since index_at and visible_count divide by it.
  return l.col_w > 0 ? l.col_w : std::max(1, static_cast<int>(r.right));
}

// How many items fit whole in the window, at least 1. Paging, scroll ranges and make_visible all
// rest on this number.
int visible_count(HWND hwnd, List& l) {
  RECT r;
  GetClientRect(hwnd, &r);
  // Whole columns only, but at least one: a client width of 250 with columns of 100 and 6 rows
  // gives 2 * 6 = 12.
  if (columns(hwnd))
    return rows_per_column(hwnd, l) * std::max(1, static_cast<int>(r.right) / column_width(hwnd, l));
  // Heights are added from the top item on, so with variable heights the answer depends on the
  // scroll position.
  int y = 0, n = 0;
  for (int i = l.top; i < static_cast<int>(l.items.size()); ++i) {
    y += item_height(hwnd, l, i);
    if (y > r.bottom) break;
    ++n;
  }
  // Reached with nothing to count or a first item taller than the window; the common height then
  // gives an estimate.
  if (l.items.empty() || n == 0) n = std::max(1, r.bottom / std::max(1, item_height(hwnd, l, -1)));
  return std::max(1, n);
}

// The item's rectangle in client coordinates for the current scroll position. Items before the top
// get negative positions, and the result is not clipped to the window.
RECT item_rect(HWND hwnd, List& l, int i) {
  RECT r;
  GetClientRect(hwnd, &r);
  if (columns(hwnd)) {
    const int rows = rows_per_column(hwnd, l), w = column_width(hwnd, l);
    const int h = item_height(hwnd, l, -1);
    // With 6 rows and top 12, item 20 lies in column 20 / 6 - 12 / 6 = 1, row 20 % 6 = 2. Columns
    // of 100 and rows of 16 then give the rectangle 100, 32, 200, 48.
    const int col = (i < 0 ? 0 : i / rows) - l.top / rows, row = i < 0 ? 0 : i % rows;
    return RECT{col * w, row * h, col * w + w, row * h + h};
  }
  int y = 0;
  if (i >= l.top)
    for (int k = l.top; k < i; ++k) y += item_height(hwnd, l, k);
  else
    for (int k = i; k < l.top; ++k) y -= item_height(hwnd, l, k);
  return RECT{0, y, r.right, y + item_height(hwnd, l, i)};
}

// Brings the scroll bar in line with the item count, the window size and top. It must run after a
// change to one of them; it draws no items itself.
void update_scroll(HWND hwnd, List& l) {
  if (columns(hwnd)) {
    if (!l.hbar) return;
    const int rows = rows_per_column(hwnd, l);
    // Rounded up so a part-filled last column counts: 20 items in 6 rows make (20 + 5) / 6 = 4
    // columns.
    const int cols = (static_cast<int>(l.items.size()) + rows - 1) / rows;
    const int shown = visible_count(hwnd, l) / rows;
    // Range and position are in columns, not items. The range is set without drawing, so the bar
    // is drawn once by the SetScrollPos that follows.
    SetScrollRange(hwnd, SB_HORZ, 0, std::max(0, cols - shown), FALSE);
    SetScrollPos(hwnd, SB_HORZ, l.top / rows, TRUE);
    return;
  }
  if (!l.vbar) return;
  int maxtop = std::max(0, static_cast<int>(l.items.size()) - visible_count(hwnd, l));
  // An empty range would hide the bar. The range of 0 to 1 keeps it on show, disabled, as
  // LBS_DISABLENOSCROLL asks.
  if (maxtop == 0 && (style_of(hwnd) & LBS_DISABLENOSCROLL)) {
    SetScrollRange(hwnd, SB_VERT, 0, 1, FALSE);
    EnableScrollBar(hwnd, SB_VERT, ESB_DISABLE_BOTH);
    return;
  }
  // When all items fit, maxtop is 0 and the empty range hides the bar.
  SetScrollRange(hwnd, SB_VERT, 0, maxtop, FALSE);
  SetScrollPos(hwnd, SB_VERT, l.top, TRUE);
}

// Without LBS_NOINTEGRALHEIGHT the list shrinks to whole rows.
void integral_height(HWND hwnd, List& l) {
  LONG st = style_of(hwnd);
  if ((st & (LBS_NOINTEGRALHEIGHT | LBS_OWNERDRAWVARIABLE)) || !(st & WS_CHILD)) return;
  RECT wr, cr;
  GetWindowRect(hwnd, &wr);
  GetClientRect(hwnd, &cr);
  // From the height asked for, so a later font gives its own whole rows.
  int frame_h = (wr.bottom - wr.top) - cr.bottom;
  // Asked for 100 with a frame of 2 leaves a client height of 98. With rows of 16 the remainder is
  // 2, so the window becomes 98 high and shows exactly 6 rows.
  int client = l.asked_h - frame_h;
  int ih = item_height(hwnd, l, -1);
  // A list too low for even one row keeps its height, as shrinking would leave nothing.
  if (ih <= 0 || client < ih) return;
  int h = l.asked_h - client % ih;
  // Nothing is sent when the height is already right, which spares a needless round of size
  // messages.
  if (h != wr.bottom - wr.top)
    SetWindowPos(hwnd, 0, 0, 0, wr.right - wr.left, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void redraw(HWND hwnd) {
  if (style_of(hwnd) & LBS_NOREDRAW) return;
  // No erase is asked for, because paint fills the whole client area itself.
  InvalidateRect(hwnd, nullptr, FALSE);
  // Paints at once instead of waiting for the message queue, so an owner-draw parent can get
  // WM_DRAWITEM before this call returns.
  UpdateWindow(hwnd);
}

// Draws one item at its place, or hands it to the parent. The device context must already hold the
// list's font and colours, which paint sets up.
void draw_item(HWND hwnd, HDC hdc, List& l, int i, HBRUSH bg) {
  RECT r = item_rect(hwnd, l, i);
  // The multiple styles go by each item's own flag; a single-selection list has no flags to keep
  // in step, just cur.
  bool sel = i >= 0 && i < static_cast<int>(l.items.size()) &&
             (multi(hwnd) ? l.items[i].sel : i == l.cur);
  bool focus = l.focus && i == l.cur;
  if (owner_draw(hwnd)) {
    DRAWITEMSTRUCT di{};
    di.CtlType = ODT_LISTBOX;
    di.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
    di.itemID = static_cast<UINT>(i);
    di.itemAction = ODA_DRAWENTIRE;
    di.itemState = (sel ? ODS_SELECTED : 0) | (focus ? ODS_FOCUS : 0) |
                   (IsWindowEnabled(hwnd) ? 0 : ODS_DISABLED);
    di.hwndItem = hwnd;
    di.hDC = hdc;
    di.rcItem = r;
    di.itemData = l.items[i].data;
    tell_owner(hwnd, WM_DRAWITEM, di);
    return;
  }
  FillRect(hdc, &r, sel ? sys_brush(COLOR_HIGHLIGHT) : bg);
  // Kept so that the highlight or grey colour does not carry over to the next item, which shares
  // the device context.
  COLORREF old = GetTextColor(hdc);
  if (sel) SetTextColor(hdc, GetSysColor(COLOR_HIGHLIGHTTEXT));
  else if (!IsWindowEnabled(hwnd)) SetTextColor(hdc, GetSysColor(COLOR_GRAYTEXT));
  // Text starts 2 pixels in and moves left by the horizontal scroll position.
  int x = 2 - (style_of(hwnd) & WS_HSCROLL ? GetScrollPos(hwnd, SB_HORZ) : 0);
  const std::string& s = l.items[i].text;
  if ((style_of(hwnd) & LBS_USETABSTOPS) && s.find('\t') != std::string::npos) {
    size_t start = 0;
    int col = 0, tab_i = 0;
    // The test is <= so that text ending in a tab still gets its last, empty piece and leaves by
    // the break below.
    while (start <= s.size()) {
      size_t end = s.find('\t', start);
      std::string part = s.substr(start, end == std::string::npos ? std::string::npos : end - start);
      TextOut(hdc, x + col, r.top, part.c_str(), static_cast<int>(part.size()));
      if (end == std::string::npos) break;
      int w = LOWORD(GetTextExtent(hdc, part.c_str(), static_cast<int>(part.size())));
      // The stop is chosen by the tab's number, not by the position reached. Without stops they
      // fall every 32 pixels: text ending at 40 goes on at (40 / 32 + 1) * 32 = 64. Past the last
      // of the stops 50 and 100, the third tab goes to 100 + 32 = 132.
      int next = tab_i < static_cast<int>(l.tabs.size()) ? l.tabs[tab_i]
                 : l.tabs.empty() ? ((col + w) / 32 + 1) * 32
                                  : l.tabs.back() + (tab_i - static_cast<int>(l.tabs.size()) + 1) * 32;
      // Text that runs past its stop is not drawn over; the next piece starts where it ended.
      col = std::max(next, col + w);
      ++tab_i;
      start = end + 1;
    }
  } else {
    TextOut(hdc, x, r.top, s.c_str(), static_cast<int>(s.size()));
  }
  SetTextColor(hdc, old);
  if (focus) DrawFocusRect(hdc, &r);
}

void paint(HWND hwnd) {
  List& l = lists()[hwnd];
  PAINTSTRUCT ps;
  HDC hdc = BeginPaint(hwnd, &ps);
  HBRUSH bg = ctl_color(hwnd, hdc, CTLCOLOR_LISTBOX);
  RECT cr;
  GetClientRect(hwnd, &cr);
  // Covers the space past the last item too. WM_ERASEBKGND does nothing here, so without this fill
  // old pixels would stay.
  FillRect(hdc, &cr, bg);
  HGDIOBJ old = SelectObject(hdc, font_of(hwnd));
  // Otherwise each TextOut would lay its own background box over the highlight bar.
  SetBkMode(hdc, TRANSPARENT);
  int n = static_cast<int>(l.items.size());
  for (int i = l.top; i < n; ++i) {
    RECT r = item_rect(hwnd, l, i);
    // Items run in order down the list, or column by column to the right, so the first one wholly
    // outside ends the loop.
    if (columns(hwnd) ? r.left >= cr.right : r.top >= cr.bottom) break;
    draw_item(hwnd, hdc, l, i, bg);
  }
  // An empty list has no item to carry the focus, so the rectangle goes where the first item would
  // be.
  if (n == 0 && l.focus) {
    RECT r = item_rect(hwnd, l, 0);
    DrawFocusRect(hdc, &r);
  }
  SelectObject(hdc, old);
  EndPaint(hwnd, &ps);
}

void notify_if(HWND hwnd, int code) {
  if (style_of(hwnd) & LBS_NOTIFY) notify(hwnd, code);
}

// Moves top by the least needed to show item i and updates the bar, but does not repaint; callers
// call redraw afterwards. An index of -1 is ignored.
void make_visible(HWND hwnd, List& l, int i) {
  if (i < 0) return;
  int vis = visible_count(hwnd, l);
  if (columns(hwnd)) {
    // The first item shown always heads a column.
    const int rows = rows_per_column(hwnd, l), shown = std::max(1, vis / rows);
    // Rounds down to the head of the column: item 20 with 6 rows gives 18.
    if (i < l.top) l.top = i / rows * rows;
    else if (i >= l.top + vis) l.top = (i / rows - shown + 1) * rows;
    update_scroll(hwnd, l);
    return;
  }
  if (i < l.top) l.top = i;
  else if (i >= l.top + vis) l.top = i - vis + 1;
  update_scroll(hwnd, l);
}

// Below zero means a sorts before b. Strings compare without regard to case; without strings the
// parent decides through WM_COMPAREITEM, where an index of -1 marks an item not yet in the list.
int compare(HWND hwnd, List& l, const Entry& a, int ia, const Entry& b, int ib) {
  if (has_strings(hwnd)) return lstrcmpi(a.text.c_str(), b.text.c_str());
  COMPAREITEMSTRUCT ci{ODT_LISTBOX, static_cast<UINT>(GetDlgCtrlID(hwnd)), hwnd,
                       static_cast<UINT>(ia), a.data, static_cast<UINT>(ib), b.data};
  (void)l;
  return static_cast<int>(tell_owner(hwnd, WM_COMPAREITEM, ci));
}

// Adds one item and returns its index, LB_ERR for a bad position or LB_ERRSPACE when full. With
// sorted set, the given position is ignored.
int insert(HWND hwnd, List& l, int at, LPARAM lp, bool sorted) {
  Entry e;
  if (has_strings(hwnd)) e.text = lp ? reinterpret_cast<const char*>(lp) : "";
  else e.data = static_cast<DWORD>(lp);
  int n = static_cast<int>(l.items.size());
  // Keeps indexes within a signed 16-bit word, which is how listbox_proc reads them from messages.
  if (n >= 32767) return LB_ERRSPACE;
  if (sorted) {
    at = n;
    // Stops at the first item that sorts after the new one, so equal items keep the order they
    // came in: "pear" added to apple, pear, plum goes to index 2.
    for (int i = 0; i < n; ++i)
      if (compare(hwnd, l, e, -1, l.items[i], i) < 0) {
        at = i;
        break;
      }
  } else if (at < 0 || at > n) {
    // Only -1 means append; other positions outside the list are refused.
    if (at != -1) return LB_ERR;
    at = n;
  }
  if (style_of(hwnd) & LBS_OWNERDRAWVARIABLE) {
    // The parent is asked before the item is in the list, with the index it is going to have and
    // the common height as default.
    MEASUREITEMSTRUCT mi{ODT_LISTBOX, static_cast<UINT>(GetDlgCtrlID(hwnd)), static_cast<UINT>(at), 0,
                         static_cast<UINT>(item_height(hwnd, l, -1)), e.data};
    tell_owner(hwnd, WM_MEASUREITEM, mi);
    e.height = static_cast<int>(mi.itemHeight);
  }
  // The compare and measure messages ran the parent's code, which may have destroyed this window.
  // The state is therefore looked up afresh, and l is not used again.
  auto it = lists().find(hwnd);
  if (it == lists().end()) return LB_ERR;
  List& L = it->second;
  L.items.insert(L.items.begin() + at, e);
  // The caret and the anchor stay on the same items when one is put in at or before them.
  if (L.cur >= at) ++L.cur;
  if (L.anchor >= at) ++L.anchor;
  update_scroll(hwnd, L);
  redraw(hwnd);
  return at;
}

// Moves the single selection; -1 clears it. Choosing the current item again neither repaints nor
// notifies.
void select_single(HWND hwnd, List& l, int i, bool notify_change) {
  if (i == l.cur) return;
  l.cur = i;
  make_visible(hwnd, l, i);
  redraw(hwnd);
  // Sent last: the parent can already read the new selection, and nothing here touches the list
  // after its handler has run.
  if (notify_change) notify_if(hwnd, LBN_SELCHANGE);
}

void select_range(List& l, int a, int b, bool on) {
  // The ends may come in either order, as when Shift-clicking above the anchor; the loop then
  // keeps to existing items.
  if (a > b) std::swap(a, b);
  for (int i = std::max(0, a); i <= b && i < static_cast<int>(l.items.size()); ++i) l.items[i].sel = on;
}

// Finds the item under a client point. Points outside the items give a nearby one, so a drag past
// the edge keeps selecting; -1 means an empty list.
int index_at(HWND hwnd, List& l, int x, int y) {
  int n = static_cast<int>(l.items.size());
  if (columns(hwnd)) {
    if (!n) return -1;
    const int rows = rows_per_column(hwnd, l), h = std::max(1, item_height(hwnd, l, -1));
    const int col = std::max(0, x) / column_width(hwnd, l);
    const int row = std::clamp(y / h, 0, rows - 1);
    // With 6 rows, top 12, columns of 100 and rows of 16, the point 130, 40 is column 1, row 2: (2
    // + 1) * 6 + 2 = item 20. Points past the end give the last item.
    return std::min(n - 1, (l.top / rows + col) * rows + row);
  }
  int top = 0;
  for (int i = l.top; i < n; ++i) {
    int h = item_height(hwnd, l, i);
    if (y < top + h) return i;
    top += h;
  }
  return n ? n - 1 : -1;
}

// Applies a click according to the selection style. keydown also calls it for extended lists,
// passing MK_SHIFT when Shift is down.
void click_item(HWND hwnd, List& l, int i, WPARAM keys) {
  if (i < 0) return;
  LONG st = style_of(hwnd);
  if (st & LBS_EXTENDEDSEL) {
    // Shift selects from the anchor to the item and leaves the anchor alone, so further Shift
    // clicks pivot on the same item. Ctrl held as well keeps the earlier selection.
    if (keys & MK_SHIFT) {
      if (!(keys & MK_CONTROL))
        for (auto& e : l.items) e.sel = false;
      select_range(l, l.anchor < 0 ? i : l.anchor, i, true);
    } else if (keys & MK_CONTROL) {
      l.items[i].sel = !l.items[i].sel;
      l.anchor = i;
    } else {
      for (auto& e : l.items) e.sel = false;
      l.items[i].sel = true;
      l.anchor = i;
    }
    l.cur = i;
  } else if (st & LBS_MULTIPLESEL) {
    l.items[i].sel = !l.items[i].sel;
    l.cur = i;
  } else {
    // A click on the item already selected changes nothing, so no LBN_SELCHANGE goes out.
    if (i == l.cur) return;
    l.cur = i;
  }
  make_visible(hwnd, l, i);
  redraw(hwnd);
  notify_if(hwnd, LBN_SELCHANGE);
}

// Works out the target item first, then applies it by selection style. Only space acts on the spot
// and returns early.
void keydown(HWND hwnd, List& l, WPARAM vk) {
  int n = static_cast<int>(l.items.size());
  if (!n) return;
  int to = l.cur;
  int page = visible_count(hwnd, l);
  // Across columns, left and right move by a column's rows.
  const int across = columns(hwnd) ? rows_per_column(hwnd, l) : 1;
  switch (vk) {
    case VK_UP: to = std::max(0, l.cur - 1); break;
    case VK_DOWN: to = std::min(n - 1, l.cur + 1); break;
    case VK_LEFT: to = std::max(0, l.cur - across); break;
    case VK_RIGHT: to = std::min(n - 1, l.cur + across); break;
    // A page is one less than the visible count, so one item stays in view: from item 0 with 5
    // visible, page down goes to item 4.
    case VK_PRIOR: to = std::max(0, l.cur - page + 1); break;
    case VK_NEXT: to = std::min(n - 1, std::max(0, l.cur) + page - 1); break;
    case VK_HOME: to = 0; break;
    case VK_END: to = n - 1; break;
    case VK_SPACE:
      if (style_of(hwnd) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) {
        if (l.cur >= 0) {
          l.items[l.cur].sel = !l.items[l.cur].sel;
          l.anchor = l.cur;
          redraw(hwnd);
          notify_if(hwnd, LBN_SELCHANGE);
        }
      }
      return;
    default: return;
  }
  // Without a caret, a movement key goes to the first item, End included.
  if (l.cur < 0) to = 0;
  // Here the arrows move just the caret; selection changes only by space or click, so no
  // notification is sent.
  if (style_of(hwnd) & LBS_MULTIPLESEL) {
    l.cur = to;
    make_visible(hwnd, l, to);
    redraw(hwnd);
    return;
  }
  if (style_of(hwnd) & LBS_EXTENDEDSEL) {
    // GetKeyState returns a negative value while the key is down. Without Shift, click_item drops
    // the old selection and selects the target alone.
    WPARAM keys = GetKeyState(VK_SHIFT) < 0 ? MK_SHIFT : 0;
    if (to != l.cur || l.cur < 0) click_item(hwnd, l, to, keys);
    return;
  }
  select_single(hwnd, l, to, true);
}

// Searches onward from the item after the given one and wraps round, so that item is tried last.
// With 5 items and after = 3 the order is 4, 0, 1, 2, 3. Both kinds of match ignore case.
int find(List& l, int after, const std::string& s, bool exact) {
  int n = static_cast<int>(l.items.size());
  if (!n) return LB_ERR;
  int start = (after < -1 || after >= n) ? 0 : after + 1;
  for (int k = 0; k < n; ++k) {
    int i = (start + k) % n;
    const std::string& t = l.items[i].text;
    if (exact ? lstrcmpi(t.c_str(), s.c_str()) == 0 : prefix_nocase(t, s)) return i;
  }
  return LB_ERR;
}

// LB_DIR: files matching `spec` (lower case, as the desktop lists them),
// subdirectories as "[name]" and drives as "[-x-]", by the DDL_ flags.
int list_dir(HWND hwnd, UINT attr, const char* spec) {
  std::string pattern = spec && *spec ? spec : "*.*";
  std::string dir;
  size_t cut = pattern.find_last_of("\\:");
  // Keeps the closing separator, so the directory search below can simply append its own pattern.
  if (cut != std::string::npos) dir = pattern.substr(0, cut + 1);
  bool exclusive = (attr & DDL_EXCLUSIVE) != 0;
  unsigned kinds = attr & (DDL_READONLY | DDL_HIDDEN | DDL_SYSTEM | DDL_ARCHIVE);
  // The result is the index of the last string added, or LB_ERR if nothing was.
  int last = LB_ERR;
  auto add = [&](const std::string& s) {
    // Goes through the window's own message, so LBS_SORT applies to these names as to others.
    LRESULT r = SendMessage(hwnd, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.c_str()));
    if (r >= 0) last = static_cast<int>(r);
    return r != LB_ERRSPACE;
  };
  auto lower = [](std::string s) {
    AnsiLowerBuff(s.data(), static_cast<UINT>(s.size()));
    return s;
  };
  find_t f{};
  // An exclusive request without file attributes wants no files at all, only directories or
  // drives.
  if (!exclusive || kinds) {
    for (unsigned rc = _dos_findfirst(pattern.c_str(), kinds, &f); rc == 0; rc = _dos_findnext(&f)) {
      if (f.attrib & _A_SUBDIR) continue;
      // Exclusive listing keeps only files that have at least one of the attributes asked for.
      if (exclusive && !(static_cast<unsigned>(f.attrib) & kinds)) continue;
      if (!add(lower(f.name))) return LB_ERRSPACE;
    }
  }
  if (attr & DDL_DIRECTORY) {
    // Subdirectories are listed whatever the file pattern is, so a search for *.txt still shows
    // them all.
    std::string all = dir + "*.*";
    for (unsigned rc = _dos_findfirst(all.c_str(), _A_SUBDIR | (kinds & (_A_HIDDEN | _A_SYSTEM)), &f); rc == 0;
         rc = _dos_findnext(&f)) {
      // The attribute lets directories in but does not shut ordinary files out, so they are
      // skipped here. "." is dropped while ".." stays as the way up.
      if (!(f.attrib & _A_SUBDIR) || std::string(f.name) == ".") continue;
      if (!add("[" + lower(f.name) + "]")) return LB_ERRSPACE;
    }
  }
  if (attr & DDL_DRIVES) {
    std::string host;
    for (char d = 'A'; d <= 'Z'; ++d)
      if (dos::drive_root(d, host)) {
        // Drive C becomes "[-c-]".
        std::string s = "[-";
        s += static_cast<char>(d - 'A' + 'a');
        s += "-]";
        if (!add(s)) return LB_ERRSPACE;
      }
  }
  return last;
}

// Only tells the owner; it removes nothing. Callers run it before erasing, while the item's data
// can still be read.
void delete_item(HWND hwnd, List& l, int i) {
  if (owner_draw(hwnd) && !has_strings(hwnd)) {
    DELETEITEMSTRUCT di{ODT_LISTBOX, static_cast<UINT>(GetDlgCtrlID(hwnd)), static_cast<UINT>(i), hwnd,
                        l.items[i].data};
    tell_owner(hwnd, WM_DELETEITEM, di);
  }
}

LRESULT listbox_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto it = lists().find(hwnd);
  // The state begins with WM_NCCREATE. Messages before that or after WM_NCDESTROY get the default
  // handling and create no entry.
  if (it == lists().end()) {
    if (msg != WM_NCCREATE) return DefWindowProc(hwnd, msg, wp, lp);
    it = lists().emplace(hwnd, List{}).first;
  }
  List& l = it->second;
  int n = static_cast<int>(l.items.size());
  // Many messages carry an index in wParam. The signed 16-bit reading turns 0xFFFF into -1.
  int i = static_cast<int16_t>(wp);
  switch (msg) {
    case WM_CREATE:
      // Both bar flags are taken from the creation style once; update_scroll reads them rather
      // than the window's current style.
      l.vbar = (reinterpret_cast<CREATESTRUCT*>(lp)->style & WS_VSCROLL) != 0;
      l.hbar = (reinterpret_cast<CREATESTRUCT*>(lp)->style & WS_HSCROLL) != 0;
      l.asked_h = reinterpret_cast<CREATESTRUCT*>(lp)->cy;
      // The height is settled before the scroll range, which depends on how many rows fit.
      integral_height(hwnd, l);
      update_scroll(hwnd, l);
      return 0;
    case WM_DESTROY:
      // The owner hears of each item while the window still exists; the entries themselves go at
      // WM_NCDESTROY.
      for (int k = 0; k < n; ++k) delete_item(hwnd, l, k);
      return 0;
    case WM_NCDESTROY:
      // From here l refers to freed memory, so only hwnd may be used.
      lists().erase(hwnd);
      forget_font(hwnd);
      return DefWindowProc(hwnd, msg, wp, lp);
    case WM_PAINT: paint(hwnd); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_SIZE: update_scroll(hwnd, l); return 0;
    case WM_SETFONT:
      set_font(hwnd, static_cast<HFONT>(wp));
      // A height set by the owner outlives a font change; otherwise it is measured again with the
      // new font.
      if (!owner_draw(hwnd)) l.item_h = 0;
      integral_height(hwnd, lists()[hwnd]);
      if (lp) redraw(hwnd);
      return 0;
    case WM_GETFONT: return font_of(hwnd);
    // Makes the dialog manager pass arrow keys and characters to the list instead of using them
    // for moving between controls.
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
      l.focus = true;
      redraw(hwnd);
      notify_if(hwnd, LBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      l.focus = false;
      redraw(hwnd);
      notify_if(hwnd, LBN_KILLFOCUS);
      return 0;
    case WM_ENABLE: redraw(hwnd); return 0;
    case WM_LBUTTONDOWN: {
      // SetFocus runs handlers in other windows, which may destroy this one, hence the new lookup
      // before the click is used.
      if (GetFocus() != hwnd) SetFocus(hwnd);
      auto f = lists().find(hwnd);
      if (f == lists().end()) return 0;
      int k = index_at(hwnd, f->second, static_cast<int16_t>(LOWORD(lp)),
                       static_cast<int16_t>(HIWORD(lp)));
      click_item(hwnd, f->second, k, wp);
      // click_item may have notified the parent, so the window is looked up once more before
      // capture is taken.
      f = lists().find(hwnd);
      if (f != lists().end() && !multi(hwnd)) {
        f->second.tracking = true;
        // With capture, moves outside the window still arrive and the selection follows the drag
        // until the button goes up.
        SetCapture(hwnd);
      }
      return 0;
    }
    case WM_MOUSEMOVE:
      if (l.tracking && !multi(hwnd)) {
        int k = index_at(hwnd, l, static_cast<int16_t>(LOWORD(lp)), static_cast<int16_t>(HIWORD(lp)));
        if (k >= 0 && k != l.cur) select_single(hwnd, l, k, true);
      }
      return 0;
    case WM_LBUTTONUP:
      if (l.tracking) {
        l.tracking = false;
        ReleaseCapture();
      }
      return 0;
    case WM_LBUTTONDBLCLK:
      notify_if(hwnd, LBN_DBLCLK);
      return 0;
    case WM_KEYDOWN:
      if (style_of(hwnd) & LBS_WANTKEYBOARDINPUT) {
        // The parent's answer decides: -2 means it dealt with the key, 0 or more names the item to
        // select, and -1 leaves the key to keydown.
        LRESULT r = SendMessage(parent_of(hwnd), WM_VKEYTOITEM, wp, MAKELPARAM(l.cur, hwnd));
        if (r == -2) return 0;
        if (r >= 0) {
          select_single(hwnd, lists()[hwnd], static_cast<int>(r), true);
          return 0;
        }
      }
      keydown(hwnd, l, wp);
      return 0;
    case WM_CHAR: {
      if (!has_strings(hwnd) || wp < 0x20) return 0;
      std::string s(1, static_cast<char>(wp));
      // The search starts after the current item, so pressing the same letter again steps through
      // the items that begin with it.
      int k = find(l, l.cur, s, false);
      if (k >= 0) {
        if (multi(hwnd)) {
          l.cur = k;
          make_visible(hwnd, l, k);
          redraw(hwnd);
        } else {
          select_single(hwnd, l, k, true);
        }
      }
      return 0;
    }
    case WM_VSCROLL: {
      int maxtop = std::max(0, n - visible_count(hwnd, l));
      int t = l.top;
      switch (wp) {
        case SB_LINEUP: --t; break;
        case SB_LINEDOWN: ++t; break;
        case SB_PAGEUP: t -= visible_count(hwnd, l); break;
        case SB_PAGEDOWN: t += visible_count(hwnd, l); break;
        case SB_TOP: t = 0; break;
        case SB_BOTTOM: t = maxtop; break;
        case SB_THUMBTRACK: case SB_THUMBPOSITION: t = static_cast<int16_t>(LOWORD(lp)); break;
        default: return 0;
      }
      // Each scroll request ends here, so line and page steps need no limits of their own.
      t = std::clamp(t, 0, maxtop);
      if (t != l.top) {
        l.top = t;
        update_scroll(hwnd, l);
        redraw(hwnd);
      }
      return 0;
    }
    case LB_ADDSTRING:
      return insert(hwnd, l, -1, lp, (style_of(hwnd) & LBS_SORT) != 0);
    // The caller's position is used even with LBS_SORT; -1 appends.
    case LB_INSERTSTRING: return insert(hwnd, l, i, lp, false);
    case LB_DELETESTRING: {
      if (i < 0 || i >= n) return LB_ERR;
      delete_item(hwnd, l, i);
      l.items.erase(l.items.begin() + i);
      // n is still the count before the deletion, so n - 2 is the new last index. Deleting the
      // only item of a multiple list gives min(0, -1) = -1, no caret.
      if (l.cur == i) l.cur = multi(hwnd) ? std::min(i, n - 2) : -1;
      else if (l.cur > i) --l.cur;
      l.top = std::max(0, std::min(l.top, n - 2));
      update_scroll(hwnd, l);
      redraw(hwnd);
      return n - 1;
    }
    case LB_RESETCONTENT:
      // Owners are told about each item before the clear, since delete_item reads the entries.
      for (int k = 0; k < n; ++k) delete_item(hwnd, l, k);
      l.items.clear();
      l.cur = l.anchor = -1;
      l.top = 0;
      update_scroll(hwnd, l);
      redraw(hwnd);
      return 0;
    case LB_GETCOUNT: return n;
    case LB_GETCURSEL:
      if (multi(hwnd)) return l.cur;
      return l.cur >= 0 ? l.cur : LB_ERR;
    case LB_SETCURSEL:
      if (multi(hwnd)) return LB_ERR;
      // -1 clears the selection and also returns LB_ERR. A change made by message sends no
      // LBN_SELCHANGE.
      if (i < -1 || i >= n) {
        select_single(hwnd, l, -1, false);
        return LB_ERR;
      }
      select_single(hwnd, l, i, false);
      return i < 0 ? LB_ERR : i;
    case LB_GETSEL: {
      int k = static_cast<int16_t>(wp);
      if (k < 0 || k >= n) return LB_ERR;
      return multi(hwnd) ? l.items[k].sel : k == l.cur;
    }
    case LB_SETSEL: {
      if (!multi(hwnd)) return LB_ERR;
      // The index is in lParam here, as wParam holds the on or off flag. -1 means all items and
      // leaves the caret where it is.
      int k = static_cast<int16_t>(LOWORD(lp));
      if (k == -1) {
        for (auto& e : l.items) e.sel = wp != 0;
      } else {
        if (k < 0 || k >= n) return LB_ERR;
        l.items[k].sel = wp != 0;
        l.cur = k;
      }
      redraw(hwnd);
      return 0;
    }
    case LB_SELITEMRANGE: {
      if (!multi(hwnd)) return LB_ERR;
      select_range(l, static_cast<int16_t>(LOWORD(lp)), static_cast<int16_t>(HIWORD(lp)), wp != 0);
      redraw(hwnd);
      return 0;
    }
    case LB_GETSELCOUNT: {
      if (!multi(hwnd)) return LB_ERR;
      return std::count_if(l.items.begin(), l.items.end(), [](const Entry& e) { return e.sel; });
    }
    case LB_GETSELITEMS: {
      if (!multi(hwnd)) return LB_ERR;
      auto* out = reinterpret_cast<int*>(lp);
      int k = 0;
      // Stops at wParam entries, the size of the caller's array, and returns how many it found up
      // to that limit.
      for (int j = 0; j < n && k < static_cast<int>(wp); ++j)
        if (l.items[j].sel) {
          if (out) out[k] = j;
          ++k;
        }
      return k;
    }
    case LB_GETTEXT: {
      if (i < 0 || i >= n) return LB_ERR;
      if (!has_strings(hwnd)) {
        // Without strings the caller receives the 32-bit value, so its buffer needs 4 bytes;
        // LB_GETTEXTLEN reports the same 4.
        if (lp) *reinterpret_cast<DWORD*>(lp) = l.items[i].data;
        return 4;
      }
      auto* buf = reinterpret_cast<char*>(lp);
      const std::string& s = l.items[i].text;
      if (buf) {
        // No length is passed in: the buffer must hold the text plus its closing zero, one more
        // than LB_GETTEXTLEN returns.
        std::copy(s.begin(), s.end(), buf);
        buf[s.size()] = 0;
      }
      return static_cast<LRESULT>(s.size());
    }
    case LB_GETTEXTLEN:
      if (i < 0 || i >= n) return LB_ERR;
      return has_strings(hwnd) ? static_cast<LRESULT>(l.items[i].text.size()) : 4;
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT:
    case LB_SELECTSTRING: {
      if (!lp) return LB_ERR;
      int k;
      if (!has_strings(hwnd)) {
        k = LB_ERR;
        // Without strings the value itself is compared, always from the first item; the start
        // index is not used.
        for (int j = 0; j < n; ++j)
          if (l.items[j].data == static_cast<DWORD>(lp)) {
            k = j;
            break;
          }
      } else {
        k = find(l, i, reinterpret_cast<const char*>(lp), msg == LB_FINDSTRINGEXACT);
      }
      if (msg == LB_SELECTSTRING && k >= 0) {
        if (multi(hwnd)) {
          l.cur = k;
          make_visible(hwnd, l, k);
          redraw(hwnd);
        } else {
          select_single(hwnd, l, k, false);
        }
      }
      return k;
    }
    case LB_GETITEMDATA:
      if (i < 0 || i >= n) return LB_ERR;
      return static_cast<LRESULT>(l.items[i].data);
    case LB_SETITEMDATA:
      if (i < 0 || i >= n) return LB_ERR;
      l.items[i].data = static_cast<DWORD>(lp);
      return 0;
    case LB_GETTOPINDEX: return l.top;
    case LB_SETTOPINDEX:
      // An empty list accepts index 0 only.
      if (i < 0 || i >= std::max(n, 1)) return LB_ERR;
      l.top = std::min(i, std::max(0, n - 1));
      // Rounds down to the head of a column: index 20 with 6 rows becomes 18.
      if (columns(hwnd)) l.top = l.top / rows_per_column(hwnd, l) * rows_per_column(hwnd, l);
      update_scroll(hwnd, l);
      redraw(hwnd);
      return 0;
    case LB_GETITEMRECT: {
      if (i < 0 || (i >= n && n)) return LB_ERR;
      if (auto* r = reinterpret_cast<RECT*>(lp)) *r = item_rect(hwnd, l, i);
      return 0;
    }
    case LB_SETTABSTOPS: {
      l.tabs.clear();
      // Stops arrive in quarters of the base width and are stored in pixels: 20 units at a width
      // of 8 give 40. In a dialog its own units replace the system's.
      int bx = LOWORD(GetDialogBaseUnits());
      int dbx = 0, dby = 0;
      if (dialog_units(GetParent(hwnd), dbx, dby)) bx = dbx;
      // No stops given: the list is already cleared, so drawing goes back to a stop every 32
      // pixels.
      if (wp == 0) return TRUE;
      auto* t = reinterpret_cast<const int*>(lp);
      if (!t) return FALSE;
      if (wp == 1) {
        // A single value is a spacing, repeated 32 times: 20 units at a width of 8 give stops at
        // 40, 80, 120 and so on.
        for (int k = 1; k <= 32; ++k) l.tabs.push_back(t[0] * k * bx / 4);
      } else {
        for (WPARAM k = 0; k < wp; ++k) l.tabs.push_back(t[k] * bx / 4);
      }
      redraw(hwnd);
      return TRUE;
    }
    case LB_GETHORIZONTALEXTENT: return l.extent;
    case LB_SETHORIZONTALEXTENT: {
      l.extent = static_cast<int>(wp);
      if (style_of(hwnd) & WS_HSCROLL) {
        RECT r;
        GetClientRect(hwnd, &r);
        // The range is the part that does not fit: an extent of 500 in a client width of 200
        // scrolls from 0 to 300.
        SetScrollRange(hwnd, SB_HORZ, 0, std::max(0, l.extent - r.right), TRUE);
      }
      return 0;
    }
    case WM_HSCROLL: {
      if (columns(hwnd)) {
        const int rows = rows_per_column(hwnd, l);
        const int shown = std::max(1, visible_count(hwnd, l) / rows);
        // The furthest first column: 20 items in 6 rows are 4 columns, and with 2 shown the last
        // position is 2.
        const int last = std::max(0, (n + rows - 1) / rows - shown);
        int col = l.top / rows;
        switch (wp) {
          case SB_LINEUP: --col; break;
          case SB_LINEDOWN: ++col; break;
          case SB_PAGEUP: col -= shown; break;
          case SB_PAGEDOWN: col += shown; break;
          case SB_TOP: col = 0; break;
          case SB_BOTTOM: col = last; break;
          case SB_THUMBTRACK: case SB_THUMBPOSITION: col = static_cast<int16_t>(LOWORD(lp)); break;
          default: return 0;
        }
        col = std::clamp(col, 0, last);
        if (col * rows != l.top) {
          // The bar counts columns while top counts items, so the column is turned back into the
          // index of its first item.
          l.top = col * rows;
          update_scroll(hwnd, l);
          redraw(hwnd);
        }
        return 0;
      }
      int pos = GetScrollPos(hwnd, SB_HORZ), mn = 0, mx = 0;
      GetScrollRange(hwnd, SB_HORZ, &mn, &mx);
      switch (wp) {
        case SB_LINEUP: pos -= 8; break;
        case SB_LINEDOWN: pos += 8; break;
        case SB_PAGEUP: pos -= 64; break;
        case SB_PAGEDOWN: pos += 64; break;
        case SB_THUMBTRACK: case SB_THUMBPOSITION: pos = static_cast<int16_t>(LOWORD(lp)); break;
        default: return 0;
      }
      // The pixel offset lives only in the scroll bar; draw_item reads it back from there, so it
      // must be set before the redraw.
      SetScrollPos(hwnd, SB_HORZ, std::clamp(pos, mn, mx), TRUE);
      redraw(hwnd);
      return 0;
    }
    case LB_SETCARETINDEX:
      if (i < 0 || i >= n) return LB_ERR;
      // Moves the caret without touching the sel flags or notifying the parent.
      l.cur = i;
      make_visible(hwnd, l, i);
      redraw(hwnd);
      return 0;
    case LB_GETCARETINDEX: return l.cur;
    case LB_SETCOLUMNWIDTH:
      l.col_w = static_cast<int>(wp);
      update_scroll(hwnd, l);
      redraw(hwnd);
      return 0;
    case LB_SETITEMHEIGHT:
      // With variable heights only the indexed item changes; otherwise the height applies to all
      // items and the index is ignored.
      if (style_of(hwnd) & LBS_OWNERDRAWVARIABLE) {
        if (i < 0 || i >= n) return LB_ERR;
        l.items[i].height = static_cast<int>(LOWORD(lp));
      } else {
        l.item_h = static_cast<int>(LOWORD(lp));
      }
      update_scroll(hwnd, l);
      redraw(hwnd);
      return 0;
    case LB_GETITEMHEIGHT: return item_height(hwnd, l, i);
    case LB_DIR: return list_dir(hwnd, wp, reinterpret_cast<const char*>(lp));
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

}  // namespace

void register_listbox() {
  WNDCLASS wc{};
  // Without CS_DBLCLKS the window would get no WM_LBUTTONDBLCLK, and LBN_DBLCLK would never be
  // sent. CS_GLOBALCLASS lets other modules create the class too.
  wc.style = CS_GLOBALCLASS | CS_DBLCLKS;
  wc.lpfnWndProc = &listbox_proc;
  wc.hCursor = LoadCursor(0, IDC_ARROW);
  wc.lpszClassName = "ListBox";
  RegisterClass(&wc);
}

}  // namespace nbwin::dlg
