// Menu tracking: the modal loop behind the menu bar (opened by mouse,
// F10, Alt and mnemonics), the system menu and TrackPopupMenu. It owns the
// pop-up windows, moves the selection by keyboard and mouse, and sends
// WM_INITMENU, WM_INITMENUPOPUP, WM_MENUSELECT and WM_MENUCHAR to the
// owner; the chosen item comes as WM_COMMAND or WM_SYSCOMMAND afterwards.
#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "desktop/backend.h"
#include "user/dlg_internal.h"
#include "user/menu_internal.h"
#include "win/testing_dialogs.h"
#include "win/text.h"

namespace nbwin::dlg {
bool modal_test_mode();
}

namespace nbwin::menu {
namespace {

constexpr char kPopupClass[] = "#32768";
constexpr int kSepH = 8;

// Holds a handle, not a pointer, because the owner may destroy menus while it handles a message;
// level_menu looks it up each time.
struct Level {
  HMENU menu = 0;
  HWND wnd = 0;  // 0 for the bar
  int sel = -1;
};

// One tracking session, living on the stack of the function that starts it. `stack` runs from the
// outermost menu to the innermost, and keys go to the last entry.
struct Track {
  HWND owner = 0;
  bool bar = false;     // stack[0] is the owner's menu bar
  bool system = false;  // the menu is the system menu
  std::vector<Level> stack;
  bool done = false;
  UINT cmd = 0;
  // Set only by choose; leaving by Escape or a click outside keeps it false, and run then answers
  // 0.
  bool chosen = false;
  // Makes send_select report MF_MOUSESELECT and lets a drag along the bar open pop-ups.
  bool button_down = false;
};

// Set by run and cleared before it returns, since it points at the caller's local. The functions
// that start tracking refuse while it is set.
Track* g_track = nullptr;
// True while Alt is the last system key pressed, so its release should select the bar.
bool g_alt_alone = false;

// A copy of the level's menu and selection, kept by window because paint_popup receives only the
// HWND. redraw_level must refresh it before painting.
struct PopupInfo {
  HMENU menu = 0;
  int sel = -1;
};

std::map<HWND, PopupInfo>& popups() {
  static std::map<HWND, PopupInfo> m;
  return m;
}

// Climbs while the window is a child; a child without a parent gives 0, which menu_key treats as
// nothing to do.
HWND top_level(HWND h) {
  while (h && (GetWindowLong(h, GWL_STYLE) & WS_CHILD)) h = GetParent(h);
  return h;
}

int item_h(const Item& it) { return (it.flags & MF_SEPARATOR) ? kSepH : row_height(); }

// Measures the pop-up and stores each item's rect. With labels up to 60 wide and accelerators up
// to 50, the width is 16 + 60 + 24 + 50 + 16 = 166; without accelerators it is 92.
SIZE popup_size(Menu& m) {
  int lw = 0, aw = 0, h = 0;
  for (Item& it : m.items) {
    lw = std::max(lw, text_width(label_of(it.text)));
    aw = std::max(aw, text_width(accel_of(it.text)));
    h += item_h(it);
  }
  int w = 16 + lw + (aw ? 24 + aw : 0) + 16;
  int y = 0;
  for (Item& it : m.items) {
    it.rect = RECT{0, y, w, y + item_h(it)};
    y += item_h(it);
  }
  // Two more pixels each way for the one-pixel WS_BORDER on both sides, so the client area matches
  // the item rects.
  return SIZE{w + 2, h + 2};
}

void paint_popup(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC hdc = BeginPaint(hwnd, &ps);
  PopupInfo& pi = popups()[hwnd];
  Menu* m = get(pi.menu);
  RECT cr;
  GetClientRect(hwnd, &cr);
  dlg::fill(hdc, cr, GetSysColor(COLOR_MENU));
  if (m) {
    // Lays the items out again, since the owner can change them while the pop-up is open.
    popup_size(*m);
    HGDIOBJ old = SelectObject(hdc, GetStockObject(SYSTEM_FONT));
    SetBkMode(hdc, TRANSPARENT);
    for (size_t i = 0; i < m->items.size(); ++i) {
      const Item& it = m->items[i];
      RECT r = it.rect;
      if (it.flags & MF_SEPARATOR) {
        int y = (r.top + r.bottom) / 2;
        dlg::fill(hdc, RECT{r.left, y, r.right, y + 1}, GetSysColor(COLOR_MENUTEXT));
        continue;
      }
      bool hi = static_cast<int>(i) == pi.sel;
      if (hi) dlg::fill(hdc, r, GetSysColor(COLOR_HIGHLIGHT));
      COLORREF c = (it.flags & (MF_GRAYED | MF_DISABLED)) ? GetSysColor(COLOR_GRAYTEXT)
                   : hi ? GetSysColor(COLOR_HIGHLIGHTTEXT)
                        : GetSysColor(COLOR_MENUTEXT);
      SetTextColor(hdc, c);
      RECT t{r.left + 16, r.top, r.right - 8, r.bottom};
      DrawText(hdc, label_of(it.text).c_str(), -1, &t, DT_SINGLELINE | DT_VCENTER);
      std::string acc = accel_of(it.text);
      // Right-aligned in the same rectangle as the label. DT_NOPREFIX draws an ampersand in the
      // accelerator as it stands.
      if (!acc.empty()) DrawText(hdc, acc.c_str(), -1, &t, DT_SINGLELINE | DT_VCENTER | DT_RIGHT | DT_NOPREFIX);
      if (it.flags & MF_CHECKED) {
        // A check mark in the left margin.
        int x = r.left + 4, y = (r.top + r.bottom) / 2;
        // Three columns going down, then five going up, each two pixels high. With x = 4 and y =
        // 10 the tops run 9, 10, 11 and then 11 back up to 7.
        for (int k = 0; k < 3; ++k) dlg::fill(hdc, RECT{x + k, y + k - 1, x + k + 1, y + k + 1}, c);
        for (int k = 0; k < 5; ++k) dlg::fill(hdc, RECT{x + 3 + k, y + 1 - k, x + 4 + k, y + 3 - k}, c);
      }
      if (it.flags & MF_POPUP) {
        int x = r.right - 8, y = (r.top + r.bottom) / 2;
        // Four columns, 7, 5, 3 and 1 pixels high, make an arrow pointing right.
        for (int k = 0; k < 4; ++k) dlg::fill(hdc, RECT{x + k, y - 3 + k, x + k + 1, y + 4 - k}, c);
      }
    }
    SelectObject(hdc, old);
  }
  EndPaint(hwnd, &ps);
}

// Erasing is skipped because paint_popup fills the whole client area. MA_NOACTIVATE keeps a click
// from taking activation from the owner, and the popups() entry goes with the window.
LRESULT popup_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: paint_popup(hwnd); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    case WM_NCDESTROY: popups().erase(hwnd); break;
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

void ensure_class() {
  WNDCLASS wc{};
  if (GetClassInfo(0, kPopupClass, &wc)) return;
  wc.style = CS_GLOBALCLASS | CS_SAVEBITS;
  wc.lpfnWndProc = &popup_proc;
  wc.hCursor = LoadCursor(0, IDC_ARROW);
  wc.lpszClassName = kPopupClass;
  RegisterClass(&wc);
}

Menu* level_menu(const Level& l) { return get(l.menu); }

// Gray items can still be selected, so the owner hears about them through WM_MENUSELECT; choose is
// what refuses them.
bool selectable(const Item& it) { return !(it.flags & MF_SEPARATOR); }

// The item is named by its id, which for a pop-up item is the sub-menu's handle. A selection of -1
// sends nothing.
void send_select(Track& t, const Level& l) {
  Menu* m = level_menu(l);
  if (!m || l.sel < 0 || l.sel >= static_cast<int>(m->items.size())) return;
  const Item& it = m->items[l.sel];
  UINT flags = (it.flags & 0xFF) | (it.flags & MF_POPUP) | (t.system ? MF_SYSMENU : 0) |
               (t.button_down ? MF_MOUSESELECT : 0);
  SendMessage(t.owner, WM_MENUSELECT, static_cast<WPARAM>(it.id), MAKELPARAM(flags, l.menu));
}

// A pop-up takes the new selection into its PopupInfo and is painted at once; the bar has no
// window of its own, so it is drawn directly through the owner's window DC.
void redraw_level(Track& t, size_t i) {
  Level& l = t.stack[i];
  if (l.wnd) {
    popups()[l.wnd].sel = l.sel;
    InvalidateRect(l.wnd, nullptr, FALSE);
    UpdateWindow(l.wnd);
  } else {
    HDC hdc = GetWindowDC(t.owner);
    draw_bar(t.owner, hdc, l.sel);
    ReleaseDC(t.owner, hdc);
  }
}

// Does nothing if the selection is unchanged, so repeated mouse moves over one item neither
// repaint nor send WM_MENUSELECT again.
void set_sel(Track& t, size_t i, int sel) {
  Level& l = t.stack[i];
  if (l.sel == sel) return;
  l.sel = sel;
  redraw_level(t, i);
  send_select(t, t.stack[i]);
}

// Closes level i and everything deeper, innermost first. With a bar and two pop-ups open, an i of
// 1 leaves just the bar.
void close_from(Track& t, size_t i) {
  while (t.stack.size() > i) {
    if (t.stack.back().wnd) DestroyWindow(t.stack.back().wnd);
    t.stack.pop_back();
  }
}

// Screen rectangle of an item of level i.
RECT item_screen(Track& t, size_t i, int idx) {
  Level& l = t.stack[i];
  Menu* m = level_menu(l);
  RECT r = m->items[idx].rect;
  // Pop-up rects are relative to the client area and bar rects to the bar's top left, so each
  // needs its own offset to the screen.
  if (l.wnd) {
    POINT o{0, 0};
    ClientToScreen(l.wnd, &o);
    OffsetRect(&r, o.x, o.y);
  } else {
    RECT wr;
    GetWindowRect(t.owner, &wr);
    RECT br = bar_rect(t.owner);
    OffsetRect(&r, wr.left + br.left, wr.top + br.top);
  }
  return r;
}

void show_popup(Track& t, HMENU menu, int x, int y, int index, bool select_first) {
  Menu* m = get(menu);
  if (!m) return;
  SendMessage(t.owner, WM_INITMENUPOPUP, menu, MAKELPARAM(index, t.system ? 1 : 0));
  // The owner may edit or destroy the menu while handling WM_INITMENUPOPUP, so it is looked up
  // again and measured only now.
  m = get(menu);
  if (!m) return;
  ensure_class();
  SIZE s = popup_size(*m);
  int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  // Keeps the pop-up on the screen: 200 wide at x = 700 on a screen 800 wide, it moves to 600. One
  // larger than the screen starts at 0.
  x = std::max(0, std::min(x, sw - s.cx));
  y = std::max(0, std::min(y, sh - s.cy));
  HWND w = CreateWindowEx(WS_EX_TOPMOST, kPopupClass, "", WS_POPUP | WS_BORDER, x, y, s.cx, s.cy,
                          t.owner, 0, 0, nullptr);
  if (!w) return;
  // Must be in place before the window is shown, as painting reads the menu from here.
  popups()[w] = PopupInfo{menu, -1};
  Level l;
  l.menu = menu;
  l.wnd = w;
  t.stack.push_back(l);
  // Shown without activation, so the owner stays active while run handles the keys.
  ShowWindow(w, SW_SHOWNOACTIVATE);
  UpdateWindow(w);
  if (select_first) {
    for (size_t i = 0; i < m->items.size(); ++i)
      if (selectable(m->items[i])) {
        set_sel(t, t.stack.size() - 1, static_cast<int>(i));
        break;
      }
  }
}

// Opens the pop-up of the selected item of level i.
void open_sub(Track& t, size_t i, bool select_first) {
  // Any deeper pop-up closes first, so at most one hangs from this level, even if the selected
  // item turns out to have none.
  close_from(t, i + 1);
  Level& l = t.stack[i];
  Menu* m = level_menu(l);
  if (!m || l.sel < 0) return;
  const Item& it = m->items[l.sel];
  if (!(it.flags & MF_POPUP) || (it.flags & (MF_GRAYED | MF_DISABLED))) return;
  RECT r = item_screen(t, i, l.sel);
  // From a pop-up the new one opens beside the item; from the bar, below it.
  if (l.wnd)
    show_popup(t, popup_of(it), r.right, r.top, l.sel, select_first);
  else
    show_popup(t, popup_of(it), r.left, r.bottom, l.sel, select_first);
}

// Only records the choice. The loop in run then ends, and the command is posted after the pop-ups
// are gone.
void choose(Track& t, const Item& it) {
  if (it.flags & (MF_GRAYED | MF_DISABLED | MF_POPUP | MF_SEPARATOR)) return;
  t.cmd = it.id;
  t.chosen = true;
  t.done = true;
}

int step_sel(Menu* m, int from, int dir) {
  int n = static_cast<int>(m->items.size());
  if (!n) return -1;
  int i = from;
  for (int k = 0; k < n; ++k) {
    // Starts at either end when nothing is selected, and wraps otherwise: with 4 items, 3 down
    // gives (3 + 1 + 4) % 4 = 0 and 0 up gives 3. Adding n keeps the remainder from going
    // negative.
    i = i < 0 ? (dir > 0 ? 0 : n - 1) : (i + dir + n) % n;
    if (selectable(m->items[i])) return i;
  }
  // Only separators were found, so the selection stays as it was.
  return from;
}

// Both sides are upper-cased, so case does not matter, and the first match wins. Items without a
// mnemonic are skipped, so a zero character matches nothing.
int mnemonic_index(Menu* m, char ch) {
  char up[2] = {ch, 0};
  AnsiUpperBuff(up, 1);
  for (size_t i = 0; i < m->items.size(); ++i) {
    char c = dlg::mnemonic_of(m->items[i].text);
    if (!c) continue;
    char cu[2] = {c, 0};
    AnsiUpperBuff(cu, 1);
    if (cu[0] == up[0]) return static_cast<int>(i);
  }
  return -1;
}

void activate_item(Track& t, size_t lvl, int idx) {
  set_sel(t, lvl, idx);
  Menu* m = level_menu(t.stack[lvl]);
  const Item& it = m->items[idx];
  if (it.flags & MF_POPUP)
    open_sub(t, lvl, true);
  else
    choose(t, it);
}

void on_key(Track& t, const MSG& m) {
  size_t top = t.stack.size() - 1;
  Level& l = t.stack[top];
  Menu* menu = level_menu(l);
  // The owner destroyed the menu while it was open; end tracking.
  if (!menu) {
    t.done = true;
    return;
  }
  if (m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN) {
    switch (m.wParam) {
      case VK_ESCAPE:
        // Back one level; from the bar (or a lone pop-up) out of the menu.
        if (top == 0)
          t.done = true;
        else
          close_from(t, top);
        return;
      case VK_MENU:
      case VK_F10:
        t.done = true;
        return;
      case VK_UP:
      case VK_DOWN:
        // On the bar both arrows open the selected item's pop-up with its first item selected.
        if (!l.wnd) {
          open_sub(t, top, true);
          return;
        }
        set_sel(t, top, step_sel(menu, l.sel, m.wParam == VK_DOWN ? 1 : -1));
        return;
      case VK_LEFT:
      case VK_RIGHT: {
        bool right = m.wParam == VK_RIGHT;
        if (l.wnd && right && l.sel >= 0 && (menu->items[l.sel].flags & MF_POPUP)) {
          open_sub(t, top, true);
          return;
        }
        // Left closes a nested pop-up, but not the one directly under the bar. At depth 2 it goes
        // back one level; at depth 1 it falls through and moves to the previous bar item.
        if (l.wnd && !right && top > (t.bar ? 1u : 0u)) {
          close_from(t, top);
          return;
        }
        if (t.bar) {
          // Noted before closing: if a pop-up was open, the neighbour's opens too; otherwise only
          // the selection moves.
          bool was_open = t.stack.size() > 1;
          close_from(t, 1);
          Menu* bar = level_menu(t.stack[0]);
          set_sel(t, 0, step_sel(bar, t.stack[0].sel, right ? 1 : -1));
          if (was_open) open_sub(t, 0, true);
        }
        return;
      }
      case VK_RETURN:
        if (l.sel >= 0) activate_item(t, top, l.sel);
        return;
    }
    return;
  }
  if (m.message == WM_CHAR || m.message == WM_SYSCHAR) {
    char ch = static_cast<char>(m.wParam);
    // Enter and Escape were already handled as key presses; these are the characters
    // TranslateMessage made from them.
    if (ch == '\r' || ch == 0x1B) return;
    int idx = mnemonic_index(menu, ch);
    if (idx < 0) {
      // No mnemonic fits, so the owner decides: the high word of its answer is the action and the
      // low word an item index, used only if it lies within the menu.
      LRESULT r = SendMessage(t.owner, WM_MENUCHAR, m.wParam,
                              MAKELPARAM((l.wnd ? MF_POPUP : 0) | (t.system ? MF_SYSMENU : 0), l.menu));
      int code = HIWORD(r);
      if (code == MNC_EXECUTE && LOWORD(r) < menu->items.size()) idx = LOWORD(r);
      else if (code == MNC_CLOSE) {
        t.done = true;
        return;
      } else {
        MessageBeep(0);
        return;
      }
    }
    activate_item(t, top, idx);
  }
}

// Which level and item lies under a screen point (-1 when none).
bool hit(Track& t, POINT p, size_t& lvl, int& idx) {
  // Innermost first, because a sub-menu may overlap the menu it came from.
  for (size_t i = t.stack.size(); i-- > 0;) {
    Level& l = t.stack[i];
    Menu* m = level_menu(l);
    if (!m) continue;
    if (l.wnd) {
      RECT wr;
      GetWindowRect(l.wnd, &wr);
      if (!PtInRect(&wr, p)) continue;
    } else {
      RECT wr;
      GetWindowRect(t.owner, &wr);
      RECT br = bar_rect(t.owner);
      OffsetRect(&br, wr.left, wr.top);
      if (!PtInRect(&br, p)) continue;
    }
    lvl = i;
    // A point inside the menu but on no item, such as the border, still answers true with -1, so a
    // press there does not dismiss the menu.
    idx = -1;
    for (size_t k = 0; k < m->items.size(); ++k) {
      RECT r = item_screen(t, i, static_cast<int>(k));
      if (PtInRect(&r, p)) idx = static_cast<int>(k);
    }
    return true;
  }
  return false;
}

void on_mouse(Track& t, const MSG& m) {
  // The message's screen position serves client and non-client messages alike.
  POINT p = m.pt;
  size_t lvl = 0;
  int idx = -1;
  bool in = hit(t, p, lvl, idx);
  bool down = m.message == WM_LBUTTONDOWN || m.message == WM_NCLBUTTONDOWN ||
              m.message == WM_RBUTTONDOWN || m.message == WM_NCRBUTTONDOWN;
  bool up = m.message == WM_LBUTTONUP || m.message == WM_NCLBUTTONUP ||
            m.message == WM_RBUTTONUP || m.message == WM_NCRBUTTONUP;
  if (down) t.button_down = true;
  if (!in) {
    // A press outside all the menus dismisses them; a release outside only ends the drag.
    if (down) t.done = true;
    if (up) t.button_down = false;
    return;
  }
  if (idx < 0) {
    if (up) t.button_down = false;
    return;
  }
  Level& l = t.stack[lvl];
  Menu* menu = level_menu(l);
  const Item& it = menu->items[idx];
  if (!l.wnd) {
    // The bar: a press or a move while a pop-up is open switches pop-ups.
    if (down || t.stack.size() > 1 || t.button_down) {
      // Pressing the title whose pop-up is already open leaves it open.
      if (l.sel != idx || t.stack.size() == 1) {
        close_from(t, 1);
        set_sel(t, 0, idx);
        open_sub(t, 0, false);
      }
    }
    if (up) t.button_down = false;
    return;
  }
  if (m.message == WM_MOUSEMOVE || m.message == WM_NCMOUSEMOVE || down) {
    // Staying on the same item does nothing, so its open sub-menu survives small mouse moves.
    if (l.sel != idx) {
      close_from(t, lvl + 1);
      set_sel(t, lvl, selectable(it) ? idx : -1);
      if (it.flags & MF_POPUP) open_sub(t, lvl, false);
    }
    return;
  }
  // Items are chosen on release, so both a click and a press on the bar dragged down to an item
  // work.
  if (up) {
    t.button_down = false;
    if (!selectable(it)) return;
    set_sel(t, lvl, idx);
    if (it.flags & MF_POPUP) open_sub(t, lvl, false);
    else choose(t, it);
  }
}

UINT run(Track& t) {
  g_track = &t;
  SendMessage(t.owner, WM_ENTERMENULOOP, t.bar ? FALSE : TRUE, 0);
  bool idle_sent = false;
  // An empty stack, as when show_popup could not open a window, skips the loop and runs only the
  // closing steps.
  while (!t.done && IsWindow(t.owner) && !t.stack.empty()) {
    MSG m;
    if (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
      idle_sent = false;
      if (m.message == WM_QUIT) {
        // Posts the quit again so the program's outer loop sees it too.
        PostQuitMessage(static_cast<int>(m.wParam));
        break;
      }
      if (CallMsgFilter(&m, MSGF_MENU)) continue;
      if ((m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST)) {
        if (m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN) {
          // Characters come from the keys here too.
          TranslateMessage(&m);
        }
        // Key releases are dropped. No keyboard message reaches the focus window while the menu is
        // open.
        if (m.message != WM_KEYUP && m.message != WM_SYSKEYUP) on_key(t, m);
        continue;
      }
      if ((m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST) ||
          (m.message >= WM_NCMOUSEMOVE && m.message <= WM_NCMBUTTONDBLCLK)) {
        on_mouse(t, m);
        continue;
      }
      // Other messages go on as usual, so windows keep painting and timers keep running behind the
      // menu.
      DispatchMessage(&m);
      continue;
    }
    // WM_ENTERIDLE goes out once each time the queue runs empty, not on every pass.
    if (!idle_sent) {
      idle_sent = true;
      HWND w = t.stack.back().wnd;
      SendMessage(t.owner, WM_ENTERIDLE, MSGF_MENU, static_cast<LPARAM>(w));
      continue;
    }
    std::function<void(HWND)> script;
    if (dlg::take_modal_script(script)) {
      // The script gets the innermost pop-up, or the owner if only the bar is active. It may have
      // queued input, so the queue is looked at again before waiting.
      script(t.stack.back().wnd ? t.stack.back().wnd : t.owner);
      idle_sent = false;
      continue;
    }
    // On the headless desktop only injected input can come, so a menu
    // nobody drives any more is dismissed rather than waited on.
    if (dlg::modal_test_mode() || std::strcmp(desktop::backend().name, "headless") == 0) break;
    WaitMessage();
  }
  // The bar level stays so that its selection can be cleared and the bar redrawn below.
  close_from(t, t.bar ? 1 : 0);
  if (t.bar) {
    if (!t.stack.empty()) t.stack[0].sel = -1;
    if (IsWindow(t.owner)) {
      HDC hdc = GetWindowDC(t.owner);
      draw_bar(t.owner, hdc, -1);
      ReleaseDC(t.owner, hdc);
    }
  }
  t.stack.clear();
  if (IsWindow(t.owner)) {
    // Flags of 0xFFFF with no menu tell the owner that the menu has closed.
    SendMessage(t.owner, WM_MENUSELECT, 0, MAKELPARAM(0xFFFF, 0));
    SendMessage(t.owner, WM_EXITMENULOOP, t.bar ? FALSE : TRUE, 0);
  }
  g_track = nullptr;
  return t.chosen ? t.cmd : 0;
}

// Posted, not sent, so the owner handles the command after tracking has fully ended.
void post_command(HWND owner, UINT cmd, bool system) {
  if (!IsWindow(owner)) return;
  if (system)
    PostMessage(owner, WM_SYSCOMMAND, static_cast<WPARAM>(cmd), 0);
  else
    PostMessage(owner, WM_COMMAND, static_cast<WPARAM>(cmd), 0);
}

void track_system(HWND hwnd) {
  HMENU sys = system_menu(hwnd, true);
  if (!sys || g_track) return;
  Track t;
  t.owner = hwnd;
  t.system = true;
  SendMessage(hwnd, WM_INITMENU, sys, 0);
  RECT wr;
  GetWindowRect(hwnd, &wr);
  int f = (wr.right - wr.left) > 0 ? GetSystemMetrics(SM_CXFRAME) : 0;
  show_popup(t, sys, wr.left + f, wr.top + f + GetSystemMetrics(SM_CYCAPTION) - 1, 0, true);
  UINT cmd = run(t);
  if (cmd) post_command(hwnd, cmd, true);
}

// The bar: `start` item selected, its pop-up open when `open`.
void track_bar(HWND hwnd, int start, bool open, bool select_first, bool mouse) {
  HMENU bar = GetMenu(hwnd);
  Menu* m = get(bar);
  // A missing or empty bar does not enter the loop, nor does a call made while another menu is
  // being tracked.
  if (!m || m->items.empty() || g_track) return;
  Track t;
  t.owner = hwnd;
  t.bar = true;
  t.button_down = mouse;
  SendMessage(hwnd, WM_INITMENU, bar, 0);
  Level l;
  l.menu = bar;
  t.stack.push_back(l);
  RECT br = bar_rect(hwnd);
  // Must precede set_sel and open_sub, because item_screen places the pop-up from the stored
  // rects.
  layout_bar(*m, br.right - br.left);
  set_sel(t, 0, start < 0 ? step_sel(m, -1, 1) : start);
  if (open) open_sub(t, 0, select_first);
  UINT cmd = run(t);
  if (cmd) post_command(hwnd, cmd, false);
}

}  // namespace

// Does not track by itself: it sends WM_SYSCOMMAND with the hit code in the low four bits, which
// sys_command takes apart again, so the window procedure sees the command first.
bool nc_down(HWND hwnd, int hit_code, POINT screen) {
  if (hit_code == HTSYSMENU) {
    SendMessage(hwnd, WM_SYSCOMMAND, SC_MOUSEMENU | HTSYSMENU, MAKELPARAM(screen.x, screen.y));
    return true;
  }
  if (hit_code == HTMENU) {
    SendMessage(hwnd, WM_SYSCOMMAND, SC_MOUSEMENU | HTMENU, MAKELPARAM(screen.x, screen.y));
    return true;
  }
  return false;
}

// Answers true when the key was used up. Pressing and releasing Alt alone selects the bar; with
// Alt+F4 the F4 press clears the flag, so the release of Alt does nothing.
bool menu_key(HWND hwnd, UINT msg, WPARAM wp, LPARAM) {
  HWND top = top_level(hwnd);
  if (!top) return false;
  switch (msg) {
    case WM_SYSKEYDOWN:
      g_alt_alone = wp == VK_MENU;
      return false;
    case WM_KEYDOWN:
      return false;
    case WM_SYSKEYUP:
      if ((wp == VK_MENU && g_alt_alone) || wp == VK_F10) {
        g_alt_alone = false;
        SendMessage(top, WM_SYSCOMMAND, SC_KEYMENU, 0);
        return true;
      }
      g_alt_alone = false;
      return false;
    case WM_SYSCHAR:
      g_alt_alone = false;
      if (wp == '\r' || wp == 0x1B) return false;
      // The cast to BYTE keeps characters above 0x7F from being sign-extended.
      SendMessage(top, WM_SYSCOMMAND, SC_KEYMENU, static_cast<LPARAM>(static_cast<BYTE>(wp)));
      return true;
  }
  return false;
}

bool sys_command(HWND hwnd, WPARAM wp, LPARAM lp) {
  // The low four bits can carry a hit code, so they are masked off before comparing.
  UINT sc = wp & 0xFFF0;
  if (sc == SC_VSCROLL || sc == SC_HSCROLL) return true;
  if (sc == SC_MOUSEMENU) {
    if ((wp & 0x0F) == HTSYSMENU) {
      track_system(hwnd);
      return true;
    }
    // The signed casts matter for points left of or above the screen origin: 0xFFF6 becomes -10.
    POINT p{static_cast<int16_t>(LOWORD(lp)), static_cast<int16_t>(HIWORD(lp))};
    Menu* m = get(GetMenu(hwnd));
    if (!m) return true;
    RECT wr;
    GetWindowRect(hwnd, &wr);
    RECT br = bar_rect(hwnd);
    // The window may have changed width, so the rects are refreshed before the point is tested
    // against them.
    layout_bar(*m, br.right - br.left);
    for (size_t i = 0; i < m->items.size(); ++i) {
      RECT r = m->items[i].rect;
      OffsetRect(&r, wr.left + br.left, wr.top + br.top);
      if (PtInRect(&r, p)) {
        track_bar(hwnd, static_cast<int>(i), true, false, true);
        return true;
      }
    }
    return true;
  }
  if (sc != SC_KEYMENU) return false;
  char ch = static_cast<char>(lp & 0xFF);
  Menu* m = get(GetMenu(hwnd));
  if (ch == ' ') {
    // Alt+Space opens the system menu only on a window that has one, but is used up either way.
    if (GetWindowLong(hwnd, GWL_STYLE) & WS_SYSMENU) track_system(hwnd);
    return true;
  }
  // Alt or F10 on a window without a menu bar: nothing to open.
  if (!m && ch == 0) return true;
  if (!m) {
    MessageBeep(0);
    return true;
  }
  if (ch == 0) {
    track_bar(hwnd, -1, false, false, false);
    return true;
  }
  int idx = mnemonic_index(m, ch);
  if (idx < 0) {
    // An unmatched letter goes to the owner before any beep; MNC_CLOSE ends quietly.
    LRESULT r = SendMessage(hwnd, WM_MENUCHAR, static_cast<WPARAM>(static_cast<BYTE>(ch)),
                            MAKELPARAM(0, GetMenu(hwnd)));
    if (HIWORD(r) == MNC_EXECUTE && LOWORD(r) < m->items.size()) idx = LOWORD(r);
    else {
      if (HIWORD(r) != MNC_CLOSE) MessageBeep(0);
      return true;
    }
  }
  const Item& it = m->items[idx];
  if (it.flags & MF_POPUP) {
    track_bar(hwnd, idx, true, true, false);
  } else if (!(it.flags & (MF_GRAYED | MF_DISABLED))) {
    SendMessage(hwnd, WM_INITMENU, GetMenu(hwnd), 0);
    post_command(hwnd, it.id, false);
  }
  return true;
}

// Shows only the given pop-up. If it cannot be opened, run finds an empty stack and the answer is
// 0.
UINT track(HWND hwnd, HMENU popup, int x, int y, int, bool, bool& system) {
  system = false;
  if (!get(popup) || !IsWindow(hwnd) || g_track) return 0;
  Track t;
  t.owner = hwnd;
  show_popup(t, popup, x, y, 0, false);
  return run(t);
}

}  // namespace nbwin::menu

extern "C" BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, LPCRECT) {
  nbwin::menu::Menu* m = nbwin::menu::get(menu);
  if (!m || !IsWindow(owner)) return FALSE;
  SIZE s{0, 0};
  {
    // Alignment against the point.
    int w = 0;
    for (const auto& it : m->items)
      w = std::max(w, nbwin::menu::text_width(nbwin::menu::label_of(it.text)) +
                          nbwin::menu::text_width(nbwin::menu::accel_of(it.text)));
    // 58 covers the margins and gap of popup_size, 16 + 24 + 16, plus 2 border pixels. Text 100
    // wide gives 158, so centring moves x left by 79.
    s.cx = w + 58;
  }
  if (flags & TPM_CENTERALIGN) x -= s.cx / 2;
  else if (flags & TPM_RIGHTALIGN) x -= s.cx;
  bool system = false;
  UINT cmd = nbwin::menu::track(owner, menu, x, y, 0, false, system);
  if (cmd) PostMessage(owner, WM_COMMAND, static_cast<WPARAM>(cmd), 0);
  // TRUE means the menu was run, even if nothing was chosen; a choice arrives as WM_COMMAND.
  return TRUE;
}
