// Menus: the objects behind HMENU, menu templates, the item calls, the
// system menu, and the menu bar in a window's non-client area, laid out
// in rows that wrap when the window is narrow.
#include <strings.h>

#include <algorithm>
#include <map>
#include <memory>

#include "kernel/handles.h"
#include "kernel/resfile.h"
#include "kernel/templates.h"
#include "user/dlg_internal.h"
#include "user/internal.h"
#include "user/menu_internal.h"
#include "user/ui_hooks.h"
#include "win/memory.h"
#include "win/resource.h"

namespace nbwin::dlg {
void scroll_draw_nonclient(HWND hwnd, HDC hdc);
bool scroll_nc_down(HWND hwnd, int hit, POINT screen);
void scroll_window_gone(HWND hwnd);
}  // namespace nbwin::dlg

namespace nbwin::menu {
namespace {

using handles::Kind;

struct State {
  // Owns the Menu objects; the handle table gets only the raw pointer from make. An entry
  // therefore has to leave this map and the handle table together, as destroy does.
  std::map<HMENU, std::unique_ptr<Menu>> menus;
  std::map<HWND, HMENU> system;  // windows' own copies of the system menu
  bool hooks = false;
};

State& st() {
  static State s;
  return s;
}

// The handle is allocated first, with the raw pointer. If that fails, the unique_ptr frees the
// object on return. Moving the unique_ptr into the map leaves the object where it is, so the
// pointer in the handle table stays valid.
HMENU make(bool popup) {
  auto m = std::make_unique<Menu>();
  m->popup = popup;
  HMENU h = handles::alloc(Kind::Menu, m.get());
  if (!h) return 0;
  m->handle = h;
  st().menus[h] = std::move(m);
  user::set_menu_bar_height_source(&bar_height);
  return h;
}

// Takes the menu out of the map before it visits the children, so a menu that contains itself ends
// the recursion at the failed lookup instead of looping. The local unique_ptr keeps the items
// readable until the walk is over.
void destroy(HMENU h) {
  auto it = st().menus.find(h);
  if (it == st().menus.end()) return;
  std::unique_ptr<Menu> m = std::move(it->second);
  st().menus.erase(it);
  handles::release(h);
  for (const Item& i : m->items)
    if (i.flags & MF_POPUP) destroy(popup_of(i));
}

// Builds depth first: a pop-up must exist before the item that refers to it, because set_item
// rejects a pop-up handle that is not live. If a sub-menu fails, destroy takes back all that was
// built under this level.
HMENU build(const std::vector<res::MenuItem>& items, bool popup, bool ex) {
  HMENU h = make(popup);
  if (!h) return 0;
  for (const res::MenuItem& it : items) {
    if (it.separator || (ex && (it.type & 0x800))) {
      AppendMenu(h, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    // The extended form keeps state and type in separate fields, which are translated bit by bit:
    // state 0x8 becomes MF_CHECKED and type 0x4000 becomes MF_HELP. The plain form already uses
    // MF_ bits and is only masked.
    UINT flags = ex ? ((it.state & 0x3) ? MF_GRAYED : 0) | ((it.state & 0x8) ? MF_CHECKED : 0)
                    : (it.flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_MENUBARBREAK |
                                   MF_MENUBREAK | MF_HELP));
    if (ex && (it.type & 0x20)) flags |= MF_MENUBARBREAK;
    if (ex && (it.type & 0x40)) flags |= MF_MENUBREAK;
    if (ex && (it.type & 0x4000)) flags |= MF_HELP;
    if (it.flags & MF_POPUP) {
      HMENU sub = build(it.items, true, ex);
      if (!sub) {
        destroy(h);
        return 0;
      }
      AppendMenu(h, flags | MF_POPUP, sub, it.text.c_str());
    } else {
      AppendMenu(h, flags | MF_STRING, it.id, it.text.c_str());
    }
  }
  return h;
}

// The order of the tests matters. WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so WS_DLGFRAME
// counts as a dialog frame only without WS_BORDER; a plain captioned window gets the thin border
// width.
int frame_of(HWND hwnd) {
  LONG style = GetWindowLong(hwnd, GWL_STYLE), ex = GetWindowLong(hwnd, GWL_EXSTYLE);
  if (style & WS_MINIMIZE) return 0;
  if (style & WS_THICKFRAME) return GetSystemMetrics(SM_CXFRAME);
  bool dlg = (ex & WS_EX_DLGMODALFRAME) || ((style & WS_DLGFRAME) && !(style & WS_BORDER));
  if (dlg) return GetSystemMetrics(SM_CXDLGFRAME);
  if (style & (WS_BORDER | WS_DLGFRAME)) return GetSystemMetrics(SM_CXBORDER);
  return 0;
}

// Keeps only item bits, so call flags such as MF_BYPOSITION are not stored. On false, `it` has
// already been overwritten, which is why InsertMenu and ModifyMenu fill a scratch item first.
bool set_item(Item& it, UINT flags, UINT id, LPCSTR text) {
  it.flags = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_MENUBARBREAK |
                      MF_MENUBREAK | MF_HELP | MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW |
                      MF_HILITE);
  it.id = (flags & MF_SEPARATOR) ? 0 : id;
  it.text = (flags & (MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW)) || !text ? "" : text;
  if ((flags & MF_POPUP) && !get(static_cast<HMENU>(id))) return false;
  return true;
}

// Redraws only for a menu attached to a window as its bar. Pop-ups need nothing here, since
// popup_size measures them again when they are shown and painted.
void changed(Menu* m) {
  if (m && m->window && !m->popup && IsWindow(m->window)) DrawMenuBar(m->window);
}

}  // namespace

// The pointer is good only until the menu is destroyed. After sending a message to a window, whose
// handler may destroy menus, look the handle up again as show_popup does.
Menu* get(HMENU h) { return handles::get_as<Menu>(h, Kind::Menu); }

// Check MF_POPUP first: in a command item the same field holds the command number.
HMENU popup_of(const Item& it) { return static_cast<HMENU>(it.id); }

// The result points into a vector, so inserting or erasing items in that menu invalidates it.
// `owner` and `index` are left untouched when nothing is found.
Item* find(Menu* m, UINT pos, UINT flags, Menu** owner, int* index) {
  if (!m) return nullptr;
  // A position counts only in `m` itself; sub-menus are not searched.
  if (flags & MF_BYPOSITION) {
    if (pos >= m->items.size()) return nullptr;
    if (owner) *owner = m;
    if (index) *index = static_cast<int>(pos);
    return &m->items[pos];
  }
  // Commands directly in this menu win over the same number deeper down. Separators are passed
  // over because set_item gives them id 0, which would otherwise answer a search for command 0.
  for (size_t i = 0; i < m->items.size(); ++i) {
    Item& it = m->items[i];
    if (!(it.flags & MF_POPUP) && !(it.flags & MF_SEPARATOR) && it.id == pos) {
      if (owner) *owner = m;
      if (index) *index = static_cast<int>(i);
      return &it;
    }
  }
  for (Item& it : m->items)
    if (it.flags & MF_POPUP)
      if (Item* r = find(get(popup_of(it)), pos, flags, owner, index)) return r;
  // A pop-up named by its handle, as the desktop allows.
  for (size_t i = 0; i < m->items.size(); ++i) {
    Item& it = m->items[i];
    // Comes last, so a command with the same number as a pop-up's handle is preferred.
    if ((it.flags & MF_POPUP) && it.id == pos) {
      if (owner) *owner = m;
      if (index) *index = static_cast<int>(i);
      return &it;
    }
  }
  return nullptr;
}

std::string label_of(const std::string& text) {
  size_t t = text.find('\t');
  return t == std::string::npos ? text : text.substr(0, t);
}

// "&Close\tAlt+F4" gives "Alt+F4" here and "&Close" in label_of. Without a tab the result is
// empty, and popup_size reserves no accelerator column if all are empty.
std::string accel_of(const std::string& text) {
  size_t t = text.find('\t');
  return t == std::string::npos ? "" : text.substr(t + 1);
}

// DT_CALCRECT measures without drawing. Prefix handling stays on, so the ampersand that marks a
// mnemonic adds no width, matching how the label is drawn.
int text_width(const std::string& s) {
  HDC dc = CreateCompatibleDC(0);
  HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
  RECT r{0, 0, 4000, 100};
  DrawText(dc, s.c_str(), -1, &r, DT_SINGLELINE | DT_CALCRECT);
  SelectObject(dc, old);
  DeleteDC(dc);
  return r.right - r.left;
}

int row_height() { return GetSystemMetrics(SM_CYMENU); }

// Writes each item's rect, so it must run before code reads them. With width 100 and items 40, 50
// and 30 wide, the first two take 0-40 and 40-90; the third would end at 120, so it goes to 0-30
// on the second row and the answer is 2.
int layout_bar(Menu& m, int width) {
  int rh = row_height() - 1;
  int x = 0, row = 0;
  for (size_t i = 0; i < m.items.size(); ++i) {
    Item& it = m.items[i];
    int w = (it.flags & MF_SEPARATOR) ? 8 : text_width(label_of(it.text)) + 16;
    // The x > 0 tests here and below mean that a break on the first item, or an item wider than
    // the bar, does not leave an empty row.
    bool brk = (it.flags & (MF_MENUBARBREAK | MF_MENUBREAK)) && x > 0;
    if (brk || (x > 0 && x + w > width)) {
      x = 0;
      ++row;
    }
    it.rect = RECT{x, row * rh, x + w, row * rh + rh};
    x += w;
  }
  // A help item sits at the right end of its row.
  for (size_t i = 0; i < m.items.size(); ++i) {
    // The first help item and all items after it in the same row move together, keeping their
    // order. If the last of them ends at 120 in a bar 200 wide, each shifts by 80. Later help
    // items get no shift of their own.
    if (!(m.items[i].flags & MF_HELP)) continue;
    int r = m.items[i].rect.top;
    size_t last = i;
    while (last + 1 < m.items.size() && m.items[last + 1].rect.top == r) ++last;
    int shift = width - m.items[last].rect.right;
    if (shift > 0)
      for (size_t k = i; k <= last; ++k) OffsetRect(&m.items[k].rect, shift, 0);
    break;
  }
  return row + 1;
}

// Lays the items out for the current width as a side effect. Rows are one pixel less than
// SM_CYMENU and the bar adds one for its bottom line: with 20, one row gives 20 and two give 39.
int bar_height(HWND hwnd) {
  user::Window* w = user::win(hwnd);
  if (!w || (w->style & WS_CHILD) || !w->menu) return 0;
  Menu* m = get(w->menu);
  if (!m) return 0;
  int width = (w->rect.right - w->rect.left) - 2 * frame_of(hwnd);
  // A very narrow window can make the width zero or negative; with 1, each item simply gets its
  // own row.
  int rows = layout_bar(*m, std::max(width, 1));
  return rows * (row_height() - 1) + 1;
}

// With a frame of 4 and a caption metric of 20, the bar starts at y = 23, and in a window 300 wide
// it spans x from 4 to 296. Without a bar, bottom equals top, which draw_bar takes as nothing to
// draw.
RECT bar_rect(HWND hwnd) {
  RECT wr;
  GetWindowRect(hwnd, &wr);
  int f = frame_of(hwnd);
  int top = f;
  if ((GetWindowLong(hwnd, GWL_STYLE) & WS_CAPTION) == WS_CAPTION)
    top += GetSystemMetrics(SM_CYCAPTION) - 1;
  return RECT{f, top, (wr.right - wr.left) - f, top + bar_height(hwnd)};
}

void draw_bar(HWND hwnd, HDC hdc, int hilite) {
  HMENU hm = GetMenu(hwnd);
  Menu* m = get(hm);
  if (!m || (GetWindowLong(hwnd, GWL_STYLE) & WS_CHILD)) return;
  RECT br = bar_rect(hwnd);
  if (br.bottom <= br.top) return;
  layout_bar(*m, br.right - br.left);
  dlg::fill(hdc, RECT{br.left, br.top, br.right, br.bottom - 1}, GetSysColor(COLOR_MENU));
  // This line is the extra pixel that bar_height adds below the rows.
  dlg::fill(hdc, RECT{br.left, br.bottom - 1, br.right, br.bottom}, GetSysColor(COLOR_WINDOWFRAME));
  HGDIOBJ old = SelectObject(hdc, GetStockObject(SYSTEM_FONT));
  SetBkMode(hdc, TRANSPARENT);
  for (size_t i = 0; i < m->items.size(); ++i) {
    const Item& it = m->items[i];
    if (it.flags & MF_SEPARATOR) continue;
    RECT r = it.rect;
    OffsetRect(&r, br.left, br.top);
    // Two sources of highlight: `hilite` is the item selected by tracking, or -1, while MF_HILITE
    // is set by HiliteMenuItem and lasts until it is cleared.
    bool hi = static_cast<int>(i) == hilite || (it.flags & MF_HILITE);
    if (hi) dlg::fill(hdc, r, GetSysColor(COLOR_HIGHLIGHT));
    COLORREF c = (it.flags & (MF_GRAYED | MF_DISABLED)) ? GetSysColor(COLOR_GRAYTEXT)
                 : hi ? GetSysColor(COLOR_HIGHLIGHTTEXT)
                      : GetSysColor(COLOR_MENUTEXT);
    SetTextColor(hdc, c);
    DrawText(hdc, label_of(it.text).c_str(), -1, &r, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
  }
  SelectObject(hdc, old);
}

HMENU system_menu(HWND hwnd, bool create) {
  auto it = st().system.find(hwnd);
  // A copy that the program has destroyed through its handle fails get and counts as missing, so
  // it is replaced when `create` is set.
  if (it != st().system.end() && get(it->second)) return it->second;
  if (!create) return 0;
  HMENU h = CreatePopupMenu();
  if (!h) return 0;
  AppendMenu(h, MF_STRING, SC_RESTORE, "&Restore");
  AppendMenu(h, MF_STRING, SC_MOVE, "&Move");
  AppendMenu(h, MF_STRING, SC_SIZE, "&Size");
  AppendMenu(h, MF_STRING, SC_MINIMIZE, "Mi&nimize");
  AppendMenu(h, MF_STRING, SC_MAXIMIZE, "Ma&ximize");
  AppendMenu(h, MF_SEPARATOR, 0, nullptr);
  AppendMenu(h, MF_STRING, SC_CLOSE, "&Close\tAlt+F4");
  AppendMenu(h, MF_SEPARATOR, 0, nullptr);
  AppendMenu(h, MF_STRING, SC_TASKLIST, "S&witch To...\tCtrl+Esc");
  Menu* m = get(h);
  m->system = true;
  m->window = hwnd;
  st().system[hwnd] = h;
  return h;
}

// The window's system menu copy is destroyed, but its bar menu is only detached and remains the
// program's to destroy. Clearing `window` keeps later edits from redrawing through a dead handle.
void window_gone(HWND hwnd) {
  auto it = st().system.find(hwnd);
  if (it != st().system.end()) {
    destroy(it->second);
    st().system.erase(it);
  }
  for (auto& [h, m] : st().menus)
    if (m->window == hwnd) m->window = 0;
  dlg::scroll_window_gone(hwnd);
}

}  // namespace nbwin::menu

namespace nbwin::user {

namespace {

void draw_nonclient(HWND hwnd, HDC hdc) {
  menu::draw_bar(hwnd, hdc, -1);
  dlg::scroll_draw_nonclient(hwnd, hdc);
}

// Scroll bars get the press first; the menu sees it only if they did not take it.
bool nc_button_down(HWND hwnd, int hit, POINT screen) {
  if (dlg::scroll_nc_down(hwnd, hit, screen)) return true;
  return menu::nc_down(hwnd, hit, screen);
}

// Filled by position, so the entries must stay in the order of the fields of UiHooks.
const UiHooks kHooks = {&draw_nonclient,    &nc_button_down,        &menu::menu_key,
                        &menu::sys_command, &menu::window_gone,     &dlg::ensure_classes};

}  // namespace

const UiHooks& menu_ui_hooks() { return kHooks; }
const UiHooks& ui_hooks() { return kHooks; }
void install_menu_ui_hooks() { set_menu_bar_height_source(&menu::bar_height); }

}  // namespace nbwin::user

using namespace nbwin::menu;

extern "C" {

HMENU CreateMenu(void) { return make(false); }
HMENU CreatePopupMenu(void) { return make(true); }

BOOL IsMenu(HMENU menu) { return get(menu) != nullptr; }

// Sub-menus go too, so handles got earlier from GetSubMenu are dead afterwards.
BOOL DestroyMenu(HMENU menu) {
  if (!get(menu)) return FALSE;
  destroy(menu);
  return TRUE;
}

HMENU LoadMenu(HINSTANCE instance, LPCSTR name) {
  std::span<const uint8_t> raw = nbwin::res::raw(instance, name, RT_MENU);
  nbwin::res::MenuTemplate t;
  if (raw.empty() || !nbwin::res::parse_menu(raw, t)) return 0;
  return build(t.items, false, t.extended);
}

HMENU LoadMenuIndirect(const void* tmpl) {
  if (!tmpl) return 0;
  // The global block behind the pointer supplies the size that bounds the parse; a template
  // outside such a block is refused.
  HGLOBAL h = GlobalHandle(tmpl);
  if (!h) return 0;
  auto* base = static_cast<const uint8_t*>(GlobalLock(h));
  if (!base) return 0;
  DWORD size = GlobalSize(h);
  auto* at = static_cast<const uint8_t*>(tmpl);
  nbwin::res::MenuTemplate t;
  // The template may start inside the block: 16 bytes into a block of 100, the parser gets the
  // remaining 84.
  bool ok = at >= base && at < base + size &&
            nbwin::res::parse_menu({at, static_cast<size_t>(base + size - at)}, t);
  GlobalUnlock(h);
  return ok ? build(t.items, false, t.extended) : 0;
}

BOOL SetMenu(HWND hwnd, HMENU menu) {
  nbwin::user::Window* w = nbwin::user::win(hwnd);
  if (!w || (w->style & WS_CHILD)) return FALSE;
  if (menu && !get(menu)) return FALSE;
  nbwin::user::install_menu_ui_hooks();
  // Detach before attach: when the same menu is set again, its `window` is cleared here and then
  // restored. The old menu is not destroyed.
  if (Menu* old = get(w->menu)) old->window = 0;
  w->menu = menu;
  if (Menu* m = get(menu)) m->window = hwnd;
  // The bar's height is part of the frame, so the non-client area must be worked out again.
  SetWindowPos(hwnd, 0, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  return TRUE;
}

HMENU GetMenu(HWND hwnd) {
  nbwin::user::Window* w = nbwin::user::win(hwnd);
  if (!w || (w->style & WS_CHILD)) return 0;
  return w->menu;
}

void DrawMenuBar(HWND hwnd) {
  if (!IsWindow(hwnd) || !IsWindowVisible(hwnd)) return;
  // The bar may have changed rows: let the frame change.
  SetWindowPos(hwnd, 0, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  HDC hdc = GetWindowDC(hwnd);
  draw_bar(hwnd, hdc, -1);
  ReleaseDC(hwnd, hdc);
}

HMENU GetSystemMenu(HWND hwnd, BOOL revert) {
  if (!IsWindow(hwnd)) return 0;
  if (revert) {
    if (HMENU h = system_menu(hwnd, false)) {
      DestroyMenu(h);
      nbwin::menu::window_gone(hwnd);
    }
    return 0;
  }
  return system_menu(hwnd, true);
}

HMENU GetSubMenu(HMENU menu, int pos) {
  Menu* m = get(menu);
  if (!m || pos < 0 || static_cast<size_t>(pos) >= m->items.size()) return 0;
  const Item& it = m->items[pos];
  return (it.flags & MF_POPUP) ? popup_of(it) : 0;
}

int GetMenuItemCount(HMENU menu) {
  Menu* m = get(menu);
  return m ? static_cast<int>(m->items.size()) : -1;
}

// The all-ones answer means either a bad position or a pop-up; a separator answers 0.
UINT GetMenuItemID(HMENU menu, int pos) {
  Menu* m = get(menu);
  if (!m || pos < 0 || static_cast<size_t>(pos) >= m->items.size()) return 0xFFFFFFFFu;
  const Item& it = m->items[pos];
  return (it.flags & MF_POPUP) ? 0xFFFFFFFFu : it.id;
}

int GetMenuString(HMENU menu, UINT item, LPSTR buffer, int size, UINT flags) {
  Item* it = find(get(menu), item, flags);
  // The buffer is emptied before the lookup result is tested, so a failed call leaves an empty
  // string.
  if (buffer && size > 0) buffer[0] = 0;
  if (!it) return 0;
  if (!buffer || size <= 0) return static_cast<int>(it->text.size());
  // Leaves room for the terminator: "&Close" into a buffer of 5 gives "&Clo" and returns 4.
  // Without a buffer the full length is returned.
  int n = std::min<int>(size - 1, static_cast<int>(it->text.size()));
  std::copy_n(it->text.data(), n, buffer);
  buffer[n] = 0;
  return n;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
  Item* it = find(get(menu), item, flags);
  if (!it) return 0xFFFFFFFFu;
  UINT s = it->flags & 0xFF;
  if (it->flags & MF_SEPARATOR) s |= MF_SEPARATOR;
  if (it->flags & MF_POPUP) {
    Menu* sub = get(popup_of(*it));
    // For a pop-up the item count takes the second byte, so MF_SEPARATOR, which lies above the low
    // byte, must be cleared. A plain pop-up with 3 items gives 0x0310.
    s = (s & 0xFF) | (static_cast<UINT>(sub ? sub->items.size() : 0) << 8);
  }
  return s;
}

BOOL InsertMenu(HMENU menu, UINT pos, UINT flags, UINT id, LPCSTR text) {
  Menu* m = get(menu);
  if (!m) return FALSE;
  Item it;
  if (!set_item(it, flags, id, text)) return FALSE;
  // Both the 32-bit and the 16-bit form of -1 mean append.
  if (pos == 0xFFFFFFFFu || pos == 0xFFFF) {
    m->items.push_back(it);
  } else {
    Menu* owner = m;
    int index = static_cast<int>(m->items.size());
    if (flags & MF_BYPOSITION) {
      index = std::min<int>(static_cast<int>(pos), static_cast<int>(m->items.size()));
    } else if (!find(m, pos, flags, &owner, &index)) {
      owner = m;
      index = static_cast<int>(m->items.size());
    }
    owner->items.insert(owner->items.begin() + index, it);
  }
  changed(m);
  return TRUE;
}

BOOL AppendMenu(HMENU menu, UINT flags, UINT id, LPCSTR text) {
  return InsertMenu(menu, 0xFFFFFFFFu, flags | MF_BYPOSITION, id, text);
}

// Replaces the state bits as well: a check mark or gray state is lost unless it is passed again in
// `flags`.
BOOL ModifyMenu(HMENU menu, UINT pos, UINT flags, UINT id, LPCSTR text) {
  Item* it = find(get(menu), pos, flags);
  if (!it) return FALSE;
  Item n;
  if (!set_item(n, flags, id, text)) return FALSE;
  if ((it->flags & MF_POPUP) && !(n.flags & MF_POPUP)) {
    // The pop-up it replaced stays alive only if it was reused.
  }
  n.rect = it->rect;
  *it = n;
  changed(get(menu));
  return TRUE;
}

// Only the item goes; its pop-up stays alive and can be used again, unlike in DeleteMenu.
BOOL RemoveMenu(HMENU menu, UINT pos, UINT flags) {
  Menu* owner = nullptr;
  int index = 0;
  if (!find(get(menu), pos, flags, &owner, &index)) return FALSE;
  owner->items.erase(owner->items.begin() + index);
  changed(get(menu));
  return TRUE;
}

BOOL DeleteMenu(HMENU menu, UINT pos, UINT flags) {
  Menu* owner = nullptr;
  int index = 0;
  Item* it = find(get(menu), pos, flags, &owner, &index);
  if (!it) return FALSE;
  // Read the handle before the erase, which leaves `it` invalid.
  HMENU sub = (it->flags & MF_POPUP) ? popup_of(*it) : 0;
  owner->items.erase(owner->items.begin() + index);
  if (sub) destroy(sub);
  changed(get(menu));
  return TRUE;
}

// Answers the previous gray and disabled bits, or -1 if not found. The bar is not redrawn, so a
// visible change there needs DrawMenuBar.
int EnableMenuItem(HMENU menu, UINT item, UINT flags) {
  Item* it = find(get(menu), item, flags);
  if (!it) return -1;
  int old = static_cast<int>(it->flags & (MF_GRAYED | MF_DISABLED));
  it->flags = (it->flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
  return old;
}

int CheckMenuItem(HMENU menu, UINT item, UINT flags) {
  Item* it = find(get(menu), item, flags);
  if (!it) return -1;
  int old = static_cast<int>(it->flags & MF_CHECKED);
  it->flags = (it->flags & ~MF_CHECKED) | (flags & MF_CHECKED);
  return old;
}

BOOL HiliteMenuItem(HWND hwnd, HMENU menu, UINT item, UINT flags) {
  Item* it = find(get(menu), item, flags);
  if (!it) return FALSE;
  it->flags = (it->flags & ~MF_HILITE) | (flags & MF_HILITE);
  // Redraws only if this menu is the window's bar; the highlight of an item elsewhere is just
  // recorded.
  if (hwnd && GetMenu(hwnd) == menu) DrawMenuBar(hwnd);
  return TRUE;
}

}  // extern "C"
