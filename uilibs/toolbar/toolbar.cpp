// The toolbar control: its window class, the exported calls, the window
// messages, clicks in normal use and while arranging, notifications to the
// owner, docking and the tooltip window with its timing.
#include <algorithm>
#include <map>
#include <memory>
#include <new>

#include "locres.h"
#include "tb_internal.h"
#include "win/dialog.h"
#include "win/gdi.h"
#include "win/memory.h"
#include "win/module.h"
#include "win/shell.h"
#include "win/time.h"
#include "win/user.h"

namespace tb {
namespace {

// State that all toolbars of the process share, reached through lib(). The states sit in a map
// because a toolbar window has just two extra bytes (cbWndExtra is 2): room for a WORD key, not
// for a pointer.
struct Library {
  HINSTANCE self = 0;
  bool loaded = false;
  Shared shared;
  // Toolbar states by the key kept in the window's data word.
  std::map<WORD, std::unique_ptr<State>> states;
  // Zero is kept out of use as a key: it is what the window word holds before on_create and after
  // on_destroy, so state_of finds nothing then.
  WORD next_key = 1;
};

Library& lib() {
  static Library l;
  return l;
}

constexpr COLORREF kGrey = RGB(192, 192, 192);
constexpr COLORREF kTipYellow = RGB(255, 255, 128);

// The sign matters: while the mouse is captured, positions left of or above the toolbar are
// negative. A low word of 0xFFFB is -5, not 65531.
short sx(LPARAM l) { return static_cast<short>(LOWORD(l)); }
short sy(LPARAM l) { return static_cast<short>(HIWORD(l)); }

int helv_height(int points) {
  HDC screen = GetDC(0);
  int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen) ReleaseDC(0, screen);
  // A negative height asks CreateFont for the character height without internal leading. Adding
  // 36, half of 72, rounds to the nearest pixel: 8 points at 96 dpi give 768 + 36 = 804, and 804 /
  // 72 makes -11.
  return -(points * dpi + 36) / 72;
}

bool take_shared() {
  Shared& sh = lib().shared;
  // The first toolbar creates the shared objects; later ones just raise the count. Each successful
  // call needs one release_shared.
  if (sh.uses++ > 0) return true;
  HINSTANCE self = self_instance();
  sh.dc = CreateCompatibleDC(0);
  sh.grey = CreateSolidBrush(kGrey);
  if (!sh.dc || !sh.grey) {
    if (sh.dc) DeleteDC(sh.dc);
    if (sh.grey) DeleteObject(sh.grey);
    sh = Shared{};
    return false;
  }
  sh.dc_strip = -1;
  sh.spacer = make_item(0, 10, own_text(kTxtSpaceLabel).c_str(),
                        own_text(kTxtSpaceDescription).c_str(), "", TBS_ENABLED, TBST_SPACER);
  sh.cur_move = LoadCursor(self, MAKEINTRESOURCE(kCurMove));
  sh.cur_nodrop = LoadCursor(self, MAKEINTRESOURCE(kCurNoDrop));
  sh.cur_remove = LoadCursor(self, MAKEINTRESOURCE(kCurRemove));
  sh.cur_down = LoadCursor(self, MAKEINTRESOURCE(kCurNotifyDown));
  sh.frame = LoadBitmap(self, MAKEINTRESOURCE(kBmpDragFrame));
  sh.frame_mask = LoadBitmap(self, MAKEINTRESOURCE(kBmpDragMask));
  sh.tip_font = CreateFont(helv_height(8), 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                           VARIABLE_PITCH | FF_SWISS, "Helv");
  return true;
}

void release_shared() {
  Shared& sh = lib().shared;
  // A call with no use outstanding does nothing, and the objects go when the last user leaves.
  if (sh.uses <= 0 || --sh.uses > 0) return;
  // The DC gets its original object back first, so that no bitmap is still selected in it when it
  // is deleted.
  if (sh.dc_old) SelectObject(sh.dc, sh.dc_old);
  DeleteDC(sh.dc);
  DeleteObject(sh.grey);
  if (sh.frame) DeleteObject(sh.frame);
  if (sh.frame_mask) DeleteObject(sh.frame_mask);
  if (sh.tip_font) DeleteObject(sh.tip_font);
  // The dither brush and the open editor count have lifetimes of their own and must survive the
  // reset below. on_destroy, for one, calls release_dither_brush after this function.
  const int dither_uses = sh.dither_uses;
  const HBRUSH dither = sh.dither;
  const int editors = sh.editors_open;
  sh = Shared{};
  sh.dither_uses = dither_uses;
  sh.dither = dither;
  sh.editors_open = editors;
}

// One button's mask bitmap in the toolbar's own memory DC.
bool make_drawing_objects(State& s, int* code) {
  // The DC is made once and kept. A later call, such as the one in TB_CREATE after the size is
  // set, replaces the bitmap alone.
  if (!s.mem_dc) {
    s.mem_dc = CreateCompatibleDC(0);
    if (!s.mem_dc) {
      *code = kErrNoDc;
      return false;
    }
  }
  HBITMAP mono = CreateBitmap(s.w, s.h, 1, 1, nullptr);
  if (!mono) {
    *code = kErrNoBitmap;
    return false;
  }
  // The new bitmap is selected before the old one is deleted, since GDI does not delete a bitmap
  // that is selected in a DC. What the first selection returns is the DC's own bitmap; it is
  // stored once and put back in free_drawing_objects.
  HBITMAP old = static_cast<HBITMAP>(SelectObject(s.mem_dc, mono));
  if (s.mono) {
    DeleteObject(s.mono);
  } else {
    s.mono_old = old;
  }
  s.mono = mono;
  return true;
}

void free_drawing_objects(State& s) {
  if (s.mem_dc) {
    // Deselecting our bitmap first is what lets the DeleteObject below succeed.
    if (s.mono_old) SelectObject(s.mem_dc, s.mono_old);
    DeleteDC(s.mem_dc);
  }
  if (s.mono) DeleteObject(s.mono);
  s.mem_dc = 0;
  s.mono = 0;
}

LRESULT notify_owner(State& s, WPARAM first, LPARAM second) {
  // A message number of zero turns notifications off. Nothing here touches the state after the
  // send, because the owner may destroy the toolbar while handling it.
  if (!s.message || !s.owner) return 0;
  return SendMessage(s.owner, s.message, first, second);
}

// A completed click: the owner, then the second window. The label handed
// out is a copy, since the owner may change the buttons during its call.
void notify_click(HWND hwnd, const Item& it) {
  State* s = state_of(hwnd);
  if (!s) return;
  Item copy = it;
  // The owner gets the label pointer just for items with one of these style bits and 0 otherwise;
  // the second window is handed the label in either case. The pointer is valid during the call
  // alone, as it points into the local copy.
  const bool pass = (style(copy) & (TBST_TEXT | TBST_PASSLABEL)) != 0;
  // Both values are read before the owner is called, since the state may be gone when that call
  // returns. For the same reason the second window is tested again just before its message is
  // sent.
  const HWND second = s->notify2;
  const UINT message = s->message;
  char* text = reinterpret_cast<char*>(&copy[TBI_LABEL]);
  notify_owner(*s, command(copy), pass ? reinterpret_cast<LPARAM>(text) : 0);
  if (second && message && IsWindow(second))
    SendMessage(second, message, command(copy), reinterpret_cast<LPARAM>(text));
}

// ---- tooltip -------------------------------------------------------------------

void tip_hide(State& s) {
  if (s.tooltip && IsWindowVisible(s.tooltip)) ShowWindow(s.tooltip, SW_HIDE);
}

void tip_stop(State& s) {
  if (s.timer_on) KillTimer(s.self, kTooltipTimer);
  s.timer_on = false;
}

void tip_show(State& s, int pos) {
  if (!s.tooltip || pos < 0 || pos >= static_cast<int>(s.items.size())) return;
  const Item& it = s.items[pos];
  char text[80] = {};
  // At most 79 characters go into the zeroed 80, so the text stays terminated; longer labels are
  // cut.
  std::strncpy(text, label(it), 79);
  SetWindowText(s.tooltip, text);
  HDC dc = GetDC(s.tooltip);
  // The text is measured in the font TOOLTIPWNDPROC paints with. If the two differed, the window
  // would not fit its text.
  HGDIOBJ old = shared().tip_font ? SelectObject(dc, shared().tip_font) : 0;
  SIZE ext{0, 0};
  GetTextExtentPoint(dc, text, static_cast<int>(std::strlen(text)), &ext);
  if (old) SelectObject(dc, old);
  ReleaseDC(s.tooltip, dc);
  POINT cursor;
  GetCursorPos(&cursor);
  RECT r;
  POINT top{0, 0};
  // Without a rectangle for the item, the toolbar's own top left corner stands in for it.
  if (item_rect(s.items, pos, s.w, s.h, &r)) top = POINT{r.left, r.top};
  ClientToScreen(s.self, &top);
  // Four more pixels leave room for a one-pixel border and a one-pixel margin on both sides. A
  // text of 40 by 13 gets a window of 44 by 17, and it is drawn at (1, 1) of the client area.
  const int w = ext.cx + 4, h = ext.cy + 4;
  POINT at = tooltip_place(cursor, top.y, w, h, GetSystemMetrics(SM_CXSCREEN),
                           GetSystemMetrics(SM_CYSCREEN));
  // Neither call may activate the tip: tooltip_timing compares the active window with the
  // toolbar's parent, and the user's window would lose the focus.
  SetWindowPos(s.tooltip, HWND_TOPMOST, at.x, at.y, w, h, SWP_NOACTIVATE);
  ShowWindow(s.tooltip, SW_SHOWNOACTIVATE);
  // A tip that is already visible may keep its size while its text changes, so a full repaint is
  // forced.
  InvalidateRect(s.tooltip, nullptr, TRUE);
}

void tip_reset(State& s) {
  tip_hide(s);
  tip_stop(s);
  s.tip_state = kTipIdle;
}

// tooltip_step makes the decision and this function carries it out. Mouse moves arrive with tick
// false, timer ticks with tick true.
void tooltip_timing(State& s, int pos, bool tick) {
  const bool active = GetActiveWindow() == GetParent(s.self);
  TipActions a = tooltip_step(s.tip_state, shared().tip, pos, tick, active, GetTickCount());
  if (a.start_timer) {
    s.timer_on = SetTimer(s.self, kTooltipTimer, kTooltipTick, nullptr) != 0;
    // Without a timer no tick would ever move the state on, so it goes back to idle and a later
    // mouse move can try again.
    if (!s.timer_on) s.tip_state = kTipIdle;
  }
  // Stopping and hiding come before showing, so a step that asks for both hide and show ends with
  // the new tip visible.
  if (a.stop_timer) tip_stop(s);
  if (a.hide) tip_hide(s);
  if (a.show) tip_show(s, pos);
}

// Once the mouse has left the toolbar no more moves arrive here, so the timer has to ask for the
// cursor position itself. The step is told an item index, -2 for a place inside the toolbar but
// over no item, or -1 for outside.
void tooltip_tick(State& s) {
  POINT p;
  GetCursorPos(&p);
  ScreenToClient(s.self, &p);
  RECT client;
  GetClientRect(s.self, &client);
  int pos = -1;
  if (PtInRect(&client, p)) {
    pos = hit_test(s.items, s.w, s.h, p.x, p.y, false);
    if (pos < 0) pos = -2;
  }
  tooltip_timing(s, pos, true);
}

// ---- clicks ------------------------------------------------------------------------

void set_bit(State& s, int k, BYTE bit, bool on) {
  BYTE& st = s.items[k][TBI_STATE];
  const BYTE old = st;
  st = on ? (st | bit) : (st & ~bit);
  // An unchanged state costs no redraw, which lets WM_MOUSEMOVE call this on every move without
  // flicker. The index must be valid; it is not checked.
  if (st != old) redraw_item(s, k);
}

// Unchecks the first checked member of k's radio run other than k.
void uncheck_other(State& s, int k) {
  int first, last;
  radio_run(s.items, k, &first, &last);
  for (int i = first; i <= last; ++i)
    if (i != k && (state(s.items[i]) & TBS_CHECKED)) {
      set_bit(s, i, TBS_CHECKED, false);
      // Stopping at the first hit is enough as long as the run has at most one checked item
      // besides k.
      return;
    }
}

// Button up over the pressed, enabled item: toggle or radio, then tell.
void complete_click(HWND hwnd, State& s, int k) {
  set_bit(s, k, TBS_PRESSED, false);
  const BYTE st = style(s.items[k]);
  if ((st & TBST_TOGGLE) && (st & TBST_RADIO)) {
    // A click on the radio item already chosen sends no notification; it just comes up again.
    if (state(s.items[k]) & TBS_CHECKED) return;  // already the chosen one
    set_bit(s, k, TBS_CHECKED, true);
    uncheck_other(s, k);
  } else if (st & TBST_TOGGLE) {
    set_bit(s, k, TBS_CHECKED, !(state(s.items[k]) & TBS_CHECKED));
  }
  // The new look is painted before the owner is told, since handling the command may take long.
  // The notification comes last because the owner may change the buttons or destroy the toolbar,
  // so s must not be used after it.
  UpdateWindow(hwnd);
  notify_click(hwnd, s.items[k]);
}

void button_down(HWND hwnd, State& s, int x, int y, bool dbl) {
  tip_reset(s);
  const int pos = hit_test(s.items, s.w, s.h, x, y, false);
  // Over a button, a double click counts as another press, so quick clicking loses no clicks. Just
  // the empty area reports it as a double click.
  if (dbl && pos < 0) {
    notify_owner(s, TBN_DBLCLK, 0);
    return;
  }
  // In this mode the owner hears of the press itself, with command 0 and no text for an empty
  // place. There is no capture and no pressed item, so this press leads to no click in button_up.
  if (s.flags & TBF_NOTIFYDOWN) {
    if (pos >= 0) {
      Item copy = s.items[pos];
      notify_owner(s, command(copy), reinterpret_cast<LPARAM>(&copy[TBI_LABEL]));
    } else {
      notify_owner(s, 0, 0);
    }
    return;
  }
  if (pos < 0) return;
  // A disabled item is captured too, though it does not look pressed. button_up then ends the
  // press without a click.
  s.pressed = pos;
  SetCapture(hwnd);
  if (state(s.items[pos]) & TBS_ENABLED) {
    set_bit(s, pos, TBS_PRESSED, true);
    UpdateWindow(hwnd);
  }
}

void button_up(HWND hwnd, State& s, int x, int y) {
  const int k = s.pressed;
  if (k < 0) return;
  if (GetCapture() == hwnd) ReleaseCapture();
  // The press is over before complete_click runs, so messages that arrive during the owner's call
  // do not find a button still held.
  s.pressed = -1;
  if (k >= static_cast<int>(s.items.size())) return;
  // While arranging, arrange_up hands a release over the same item to this function, so the hit
  // test has to use the same mode as the one that set the pressed item.
  const int pos = hit_test(s.items, s.w, s.h, x, y, (s.flags & TBF_ARRANGING) != 0);
  if (!(state(s.items[k]) & TBS_ENABLED)) return;
  if (pos == k) {
    complete_click(hwnd, s, k);
  } else {
    set_bit(s, k, TBS_PRESSED, false);
  }
}

// ---- arranging ---------------------------------------------------------------------

bool outside_parent(HWND hwnd, int x, int y) {
  HWND parent = GetParent(hwnd);
  // A toolbar without a parent is never outside it. Otherwise the point goes through screen
  // coordinates, the common ground of the two client areas.
  if (!parent) return false;
  POINT p{x, y};
  ClientToScreen(hwnd, &p);
  ScreenToClient(parent, &p);
  RECT r;
  GetClientRect(parent, &r);
  return !PtInRect(&r, p);
}

// The place a drop at (x, y) stands for: a position, the count (past the
// last item) or -1.
int drop_position(State& s, int x, int y) {
  int pos = hit_test(s.items, s.w, s.h, x, y, true);
  if (pos >= 0 || pos == -1) return pos;
  return static_cast<int>(s.items.size());
}

void show_cursor(State& s, HCURSOR c) {
  // A cursor that failed to load leaves the last one in place. The remembered handle is more than
  // looks: arrange_up reads it to tell whether the drag was showing removal.
  if (!c) return;
  s.shown = c;
  SetCursor(c);
}

void arrange_down(HWND hwnd, State& s, int x, int y) {
  tip_reset(s);
  const int pos = hit_test(s.items, s.w, s.h, x, y, true);
  if (pos < 0) return;
  s.pressed = pos;
  SetCapture(hwnd);
  HCURSOR c = make_drag_cursor(s, s.items[pos]);
  // The state owns the drag cursor, which lives until the next drag replaces it or on_destroy
  // frees it.
  if (s.drag_cursor) DestroyCursor(s.drag_cursor);
  s.drag_cursor = c;
  show_cursor(s, c);
}

// Three cases: an item dragged in from the editor's list while this window has the capture, plain
// movement with nothing held, and one of the toolbar's own buttons on the move.
void arrange_move(HWND hwnd, State& s, int x, int y) {
  Shared& sh = shared();
  if (sh.list_drag && GetCapture() == hwnd) {
    if (outside_parent(hwnd, x, y)) {
      // The old cursor is saved once, on the way out of the parent. Without this test the next
      // move would save the no-drop cursor itself, and coming back could not restore the drag
      // cursor.
      if (GetCursor() != sh.cur_nodrop) {
        sh.before_nodrop = GetCursor();
        SetCursor(sh.cur_nodrop);
      }
      place_mark(s, -1);
      return;
    }
    if (GetCursor() == sh.cur_nodrop && sh.before_nodrop) SetCursor(sh.before_nodrop);
    place_mark(s, drop_position(s, x, y));
    return;
  }
  if (s.pressed < 0) {
    if (hit_test(s.items, s.w, s.h, x, y, true) >= 0) SetCursor(sh.cur_move);
    return;
  }
  RECT client;
  GetClientRect(hwnd, &client);
  // Leaving the parent is tested first and wins. Far from the toolbar but still inside the parent
  // means removal; outside the parent means no drop at all.
  if (outside_parent(hwnd, x, y)) {
    show_cursor(s, sh.cur_nodrop);
    place_mark(s, -1);
  } else if (far_outside(x, y, client.right, client.bottom)) {
    show_cursor(s, sh.cur_remove);
    place_mark(s, -1);
  } else {
    show_cursor(s, s.drag_cursor);
    place_mark(s, drop_position(s, x, y));
  }
}

void end_drag_look(State& s) {
  place_mark(s, -1);
  SetCursor(LoadCursor(0, IDC_ARROW));
  s.shown = 0;
}

void list_drop(HWND hwnd, State& s, int x, int y) {
  Shared& sh = shared();
  sh.list_drag = false;
  if (GetCapture() == hwnd) ReleaseCapture();
  const int pos = outside_parent(hwnd, x, y) ? -1 : drop_position(s, x, y);
  end_drag_look(s);
  // A -1 must be stopped here, because insert_items takes any position out of range as "append". A
  // position equal to the count is a real drop past the last item.
  if (pos >= 0) insert_items(s, pos, std::span<const Item>(&sh.dragged, 1));
}

void arrange_up(HWND hwnd, State& s, int x, int y) {
  const int k = s.pressed;
  if (k < 0) return;
  // Read now, because end_drag_look clears the remembered cursor.
  const bool removing = s.shown && s.shown == shared().cur_remove;
  const int n = static_cast<int>(s.items.size());
  RECT client;
  GetClientRect(hwnd, &client);
  const int pos = hit_test(s.items, s.w, s.h, x, y, true);
  // Put down where it was picked up, the item is simply clicked. button_up needs the pressed index
  // and the capture, so this branch leaves before they are cleared below.
  if (pos == k) {
    end_drag_look(s);
    button_up(hwnd, s, x, y);
    return;
  }
  if (GetCapture() == hwnd) ReleaseCapture();
  s.pressed = -1;
  end_drag_look(s);
  if (k >= n) return;
  if (pos != -1) {
    if (outside_parent(hwnd, x, y)) return;
    int to = pos >= 0 ? pos : n;
    Item moved = s.items[k];
    s.items.erase(s.items.begin() + k);
    // Taking item k out moves everything after it down by one. With five items, moving 1 to 4
    // inserts at 3, just before the old item 4; moving 3 to 1 inserts at 1. A drop past the end
    // becomes 5 - 1 = 4, the end of the remaining four.
    if (k < to) --to;
    s.items.insert(s.items.begin() + to, moved);
    s.modified = true;
    redraw_all(s);
  } else if (removing && far_outside(x, y, client.right, client.bottom)) {
    if (n <= 1) {
      MessageBeep(0);
      return;
    }
    s.items.erase(s.items.begin() + k);
    s.modified = true;
    redraw_all(s);
  }
}

// ---- creation and destruction --------------------------------------------------------

LRESULT on_create(HWND hwnd) {
  Library& l = lib();
  // Resources are taken in a fixed order, and each failure gives back those already taken.
  // Returning -1 makes the window creation fail; as the window word is still zero, a WM_DESTROY
  // that follows finds no state and frees nothing twice.
  take_dither_brush();
  if (!take_shared()) {
    release_dither_brush();
    return -1;
  }
  std::unique_ptr<State> s(new (std::nothrow) State);
  if (!s) {
    release_shared();
    release_dither_brush();
    return -1;  // no state, no toolbar; nothing to tell
  }
  s->self = hwnd;
  s->owner = GetParent(hwnd);
  int code = 0;
  if (!make_drawing_objects(*s, &code)) {
    free_drawing_objects(*s);
    release_shared();
    release_dither_brush();
    difficulty_box(0, code);
    return -1;
  }
  // A failed tip window is no reason to give up: tip_show does nothing without one.
  s->tooltip = CreateWindowEx(WS_EX_TOPMOST, TB_TOOLTIP_CLASS_NAME, "", WS_POPUP | WS_BORDER, 0,
                              0, 10, 10, hwnd, 0, self_instance(), nullptr);
  WORD key = l.next_key++;
  // The counter wraps from 65535 to 0, and a second step skips the zero.
  if (!key) key = l.next_key++;
  l.states[key] = std::move(s);
  // From here on state_of finds the toolbar. Messages that came earlier went to DefWindowProc.
  SetWindowWord(hwnd, 0, key);
  DragAcceptFiles(hwnd, TRUE);
  return 0;
}

void on_destroy(HWND hwnd) {
  Library& l = lib();
  const WORD key = GetWindowWord(hwnd, 0);
  auto it = l.states.find(key);
  if (it == l.states.end()) return;
  State& s = *it->second;
  tip_stop(s);
  // The tip is owned by the toolbar window and may already have been destroyed along with it.
  if (s.tooltip && IsWindow(s.tooltip)) DestroyWindow(s.tooltip);
  if (GetCapture() == hwnd) ReleaseCapture();
  release_strip_bitmaps(s);
  free_drawing_objects(s);
  if (s.catalogue) GlobalFree(s.catalogue);
  if (s.drag_cursor) DestroyCursor(s.drag_cursor);
  // This ends the life of s, so what follows uses the handle alone. Clearing the window word makes
  // any late message fall through to DefWindowProc.
  l.states.erase(it);
  SetWindowWord(hwnd, 0, 0);
  release_shared();
  release_dither_brush();
}

// The answer is the masked bit itself, not 1, and -1 for an unknown command. As -1 is nonzero too,
// callers have to tell the two apart.
int test_bit(State* s, WPARAM cmd, BYTE bit) {
  auto it = std::find_if(s->items.begin(), s->items.end(),
                         [&](const Item& i) { return command(i) == cmd; });
  if (it == s->items.end()) return -1;
  return state(*it) & bit;
}

int find_command(const State& s, WPARAM cmd) {
  for (size_t i = 0; i < s.items.size(); ++i)
    if (command(s.items[i]) == cmd) return static_cast<int>(i);
  return -1;
}

LRESULT set_state_message(State& s, UINT msg, WPARAM cmd, LPARAM value) {
  const int k = find_command(s, cmd);
  if (k < 0) return 1;
  const bool on = value != 0;
  switch (msg) {
    case TBM_SETENABLED:
      set_bit(s, k, TBS_ENABLED, on);
      break;
    case TBM_SETCHECKED: {
      const bool was = state(s.items[k]) & TBS_CHECKED;
      set_bit(s, k, TBS_CHECKED, on);
      // Just a change from off to on has to clear the rest of the run; unchecking an item may
      // leave a run with none checked.
      if (on && !was && (style(s.items[k]) & TBST_RADIO)) uncheck_other(s, k);
      break;
    }
    case TBM_SETPRESSED:
      set_bit(s, k, TBS_PRESSED, on);
      break;
    case TBM_SETHIDDEN: {
      // Hiding an item shifts the ones after it, so the whole bar is redrawn instead of one item
      // as in set_bit.
      BYTE& st = s.items[k][TBI_STATE];
      st = on ? (st | TBS_HIDDEN) : (st & ~TBS_HIDDEN);
      redraw_all(s);
      break;
    }
    case TBM_SETINDETERMINATE:
      set_bit(s, k, TBS_INDETERMINATE, on);
      break;
  }
  return 1;
}

}  // namespace

// ---- shared pieces ---------------------------------------------------------------------

Shared& shared() { return lib().shared; }

HINSTANCE self_instance() {
  Library& l = lib();
  if (!l.loaded) {
    // Marked before the attempt, so a failed load is not repeated by later calls.
    l.loaded = true;
    HINSTANCE h = LoadLibrary("QUILNTB.DLL");
    // In 16-bit Windows a LoadLibrary result below 32 is an error code, not a handle.
    l.self = h >= 32 ? h : 0;
  }
  return l.self;
}

// Both classes must exist before a toolbar is created, since on_create makes a tooltip window as
// well. Asking GetClassInfo first makes repeated calls harmless.
bool ensure_classes() {
  HINSTANCE self = self_instance();
  WNDCLASS wc{};
  if (!GetClassInfo(0, TB_CLASS_NAME, &wc)) {
    wc = WNDCLASS{};
    wc.style = CS_GLOBALCLASS | CS_DBLCLKS;
    wc.lpfnWndProc = TOOLBARWNDPROC;
    // Two bytes for the state key at offset 0; state_of and on_destroy read them. CS_DBLCLKS above
    // is what makes double click messages arrive at all.
    wc.cbWndExtra = 2;
    wc.hInstance = self;
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
    wc.lpszClassName = TB_CLASS_NAME;
    if (!RegisterClass(&wc)) return false;
  }
  if (!GetClassInfo(0, TB_TOOLTIP_CLASS_NAME, &wc)) {
    static HBRUSH yellow = 0;
    if (!yellow) yellow = CreateSolidBrush(kTipYellow);
    wc = WNDCLASS{};
    wc.style = CS_GLOBALCLASS;
    wc.lpfnWndProc = TOOLTIPWNDPROC;
    wc.hInstance = self;
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    wc.hbrBackground = yellow;
    wc.lpszClassName = TB_TOOLTIP_CLASS_NAME;
    if (!RegisterClass(&wc)) return false;
  }
  return true;
}

State* state_of(HWND toolbar) {
  if (!toolbar || !IsWindow(toolbar)) return nullptr;
  Library& l = lib();
  auto it = l.states.find(GetWindowWord(toolbar, 0));
  // The handle is compared because a window of another class may hold a matching number in its
  // extra bytes. Callers get null for anything that is not a live toolbar.
  return it == l.states.end() || it->second->self != toolbar ? nullptr : it->second.get();
}

std::string own_text(UINT id) {
  LPSTR text = LR_LOADSTRINGINST(self_instance(), id);
  // The loader reports failure through a marker text, which becomes an empty string here. The text
  // is copied before its buffer is freed.
  std::string out = text && std::strcmp(text, LR_ERROR_TEXT) != 0 ? text : "";
  if (text) LR_FREESTRING(text);
  return out;
}

void difficulty_box(HWND owner, int code) {
  _LR_MESSAGEBOXPRINTFINST(self_instance(), owner, MAKEINTRESOURCE(kTxtDifficulty),
                           MAKEINTRESOURCE(kTxtCaption), MB_OK, code);
}

void redraw_item(State& s, int k) {
  RECT r;
  // The background is not erased, so a button changing its look does not flash. An item without a
  // rectangle needs no redraw.
  if (item_rect(s.items, k, s.w, s.h, &r)) InvalidateRect(s.self, &r, FALSE);
}

void redraw_all(State& s) { InvalidateRect(s.self, nullptr, TRUE); }

bool insert_items(State& s, int pos, std::span<const Item> items) try {
  const int n = static_cast<int>(s.items.size());
  // Any position out of range appends, which is how TBM_ADDBUTTONS uses -1.
  if (pos < 0 || pos > n) pos = n;
  // Positions travel through messages as signed 16-bit numbers, so an index above 32767 could not
  // be addressed.
  if (n + items.size() > 0x7FFF) return false;
  // All preparation is done on a copy. If memory runs out during it, the toolbar's own list has
  // not been touched.
  std::vector<Item> fresh(items.begin(), items.end());
  for (Item& it : fresh) {
    terminate_texts(it);
    if (!is_spacer(it)) continue;
    put_text(it, TBI_LABEL, TBI_LABEL_SIZE, own_text(kTxtSpaceLabel).c_str());
    put_text(it, TBI_DESCRIPTION, TBI_DESCRIPTION_SIZE, own_text(kTxtSpaceDescription).c_str());
    // Read as signed, 0xFFFF is -1 and is replaced by 8 just like 0.
    if (static_cast<int16_t>(glyph(it)) < 1) put16(&it[TBI_GLYPH], 8);
  }
  s.items.insert(s.items.begin() + pos, fresh.begin(), fresh.end());
  // The held item keeps its identity: two items inserted at 1 move a pressed index of 3 to 5. With
  // nothing pressed, -1 is below any position and stays.
  if (s.pressed >= pos) s.pressed += static_cast<int>(fresh.size());
  s.modified = true;
  redraw_all(s);
  return true;
} catch (const std::bad_alloc&) {
  return false;  // the buttons stay as they were
}

bool replace_items(State& s, std::span<const Item> items) {
  std::vector<Item> old;
  // The old buttons are set aside, not copied, so putting them back after a failure needs no
  // memory. The pressed index is dropped in either case, since it belonged to the old list.
  old.swap(s.items);
  s.pressed = -1;
  if (!insert_items(s, 0, items)) {
    s.items.swap(old);
    return false;
  }
  return true;
}

// Glyphs are numbered straight through all strips, and the result is the number of the strip's
// first glyph, or -1 without memory. After strips of 10 and 5, a new one starts at 15.
int add_strip(State& s, int count, HINSTANCE instance, UINT bitmap) try {
  int first = 0;
  for (size_t k = 0; k < s.strips.size(); ++k) {
    GlyphStrip& g = s.strips[k];
    if (g.instance == instance && g.bitmap == bitmap) {
      if (g.count >= count) return first;
      // Only the last strip can grow in place, since a longer earlier one would renumber the
      // glyphs after it. With strips A of 10 and B of 5, B asked for with 8 grows and returns 10,
      // while A asked for with 12 is added again and starts at 15.
      if (k + 1 == s.strips.size()) {
        g.count = count;
        return first;
      }
    }
    first += g.count;
  }
  s.strips.push_back(GlyphStrip{count, instance, bitmap, 0});
  return first;
} catch (const std::bad_alloc&) {
  return -1;
}

}  // namespace tb

using namespace tb;

extern "C" {

LRESULT TOOLBARWNDPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Creation has to come before the lookup, as it is what makes the state.
  if (msg == WM_CREATE) return on_create(hwnd);
  State* s = state_of(hwnd);
  if (!s) return DefWindowProc(hwnd, msg, wParam, lParam);
  const bool arranging = (s->flags & TBF_ARRANGING) != 0;
  switch (msg) {
    case WM_DESTROY:
      on_destroy(hwnd);
      return 0;
    case WM_PAINT:
      paint(*s);
      return 0;
    case WM_SIZE:
      return 0;
    case WM_COMMAND:
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
      // Child controls send these to their parent, which is the toolbar; the owner is the one to
      // answer them.
      return SendMessage(s->owner, msg, wParam, lParam);
    case WM_DROPFILES: {
      POINT p{-1, -1};
      DragQueryPoint(static_cast<HDROP>(wParam), &p);
      const int k = hit_test(s->items, s->w, s->h, p.x, p.y, false);
      if (k >= 0 && (style(s->items[k]) & TBST_DROPFILES)) {
        // The drop handle passes to the owner, who has to finish it. The button's command travels
        // in lParam.
        SendMessage(s->owner, WM_DROPFILES, wParam, command(s->items[k]));
      } else {
        DragFinish(static_cast<HDROP>(wParam));  // nobody else will free it
      }
      return 0;
    }
    case WM_SETCURSOR:
      if (LOWORD(lParam) == HTCLIENT) {
        if (s->flags & TBF_NOTIFYDOWN && shared().cur_down) {
          SetCursor(shared().cur_down);
          // TRUE keeps DefWindowProc from setting the class arrow again.
          return TRUE;
        }
        if (arranging && s->pressed < 0 && !shared().list_drag) {
          POINT p;
          GetCursorPos(&p);
          ScreenToClient(hwnd, &p);
          if (hit_test(s->items, s->w, s->h, p.x, p.y, true) >= 0 && shared().cur_move) {
            SetCursor(shared().cur_move);
            return TRUE;
          }
        }
      }
      break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (arranging) {
        arrange_down(hwnd, *s, sx(lParam), sy(lParam));
      } else {
        button_down(hwnd, *s, sx(lParam), sy(lParam), msg == WM_LBUTTONDBLCLK);
      }
      return 0;
    case WM_MOUSEMOVE:
      if (arranging) {
        arrange_move(hwnd, *s, sx(lParam), sy(lParam));
        return 0;
      }
      if (s->pressed >= 0) {
        const int k = s->pressed;
        if (k < static_cast<int>(s->items.size()) && (state(s->items[k]) & TBS_ENABLED)) {
          // The held button follows the mouse: it comes up when the mouse slides off and goes down
          // again on return. This works outside the window thanks to the capture taken in
          // button_down.
          const bool over = hit_test(s->items, s->w, s->h, sx(lParam), sy(lParam), false) == k;
          set_bit(*s, k, TBS_PRESSED, over);
        }
      } else if (s->flags & TBF_TOOLTIPS) {
        const int pos = hit_test(s->items, s->w, s->h, sx(lParam), sy(lParam), false);
        if (pos >= 0) tooltip_timing(*s, pos, false);
      }
      return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
      // A drag from the list ends with either mouse button; otherwise the right button does
      // nothing here.
      if (arranging && shared().list_drag && GetCapture() == hwnd) {
        list_drop(hwnd, *s, sx(lParam), sy(lParam));
      } else if (msg == WM_LBUTTONUP) {
        if (arranging) {
          arrange_up(hwnd, *s, sx(lParam), sy(lParam));
        } else {
          button_up(hwnd, *s, sx(lParam), sy(lParam));
        }
      }
      return 0;
    case WM_TIMER:
      if (wParam == kTooltipTimer) tooltip_tick(*s);
      return 0;
    case TBM_SETENABLED:
    case TBM_SETCHECKED:
    case TBM_SETPRESSED:
    case TBM_SETHIDDEN:
    case TBM_SETINDETERMINATE:
      return set_state_message(*s, msg, wParam, lParam);
    case TBM_ISENABLED:
      return test_bit(s, wParam, TBS_ENABLED);
    case TBM_ISCHECKED:
      return test_bit(s, wParam, TBS_CHECKED);
    case TBM_ISPRESSED:
      return test_bit(s, wParam, TBS_PRESSED);
    case TBM_ISHIDDEN:
      return test_bit(s, wParam, TBS_HIDDEN);
    case TBM_ISINDETERMINATE:
      return test_bit(s, wParam, TBS_INDETERMINATE);
    case TBM_SETSTATE: {
      const int k = find_command(*s, wParam);
      if (k < 0) return 1;
      const BYTE old = state(s->items[k]);
      const BYTE now = static_cast<BYTE>(lParam);
      // The whole byte is stored as given, without the radio handling of TBM_SETCHECKED.
      s->items[k][TBI_STATE] = now;
      if ((old ^ now) & TBS_HIDDEN) {
        redraw_all(*s);
      } else if (old != now) {
        redraw_item(*s, k);
      }
      return 1;
    }
    case TBM_GETSTATE: {
      const int k = find_command(*s, wParam);
      return k < 0 ? -1 : state(s->items[k]);
    }
    case TBM_ADDBITMAP:
      // The low word of lParam is the instance and the high word the bitmap id, as TB_ADDBITMAP
      // packs them.
      return add_strip(*s, wParam, LOWORD(lParam), HIWORD(lParam));
    case TBM_ADDBUTTONS:
    case TBM_INSERTBUTTON: {
      const auto* p = reinterpret_cast<const uint8_t*>(lParam);
      const int count = msg == TBM_ADDBUTTONS ? static_cast<int>(wParam) : 1;
      // Adding zero buttons counts as success, even with a null pointer; a missing item for an
      // insert does not.
      if (!p || count <= 0) return msg == TBM_ADDBUTTONS && count == 0 ? 1 : 0;
      std::vector<Item> items;
      items.reserve(static_cast<size_t>(count));
      for (int i = 0; i < count; ++i) items.push_back(item_from(p + i * TBI_SIZE));
      const int pos = msg == TBM_ADDBUTTONS ? -1 : static_cast<int16_t>(wParam);
      return insert_items(*s, pos, items) ? 1 : 0;
    }
    case TBM_DELETEBUTTON: {
      const int k = static_cast<int16_t>(wParam);
      if (k < 0 || k >= static_cast<int>(s->items.size())) return 0;
      s->items.erase(s->items.begin() + k);
      // Deleting the held button ends the press and gives the mouse back. Deleting an earlier one
      // moves the index along: with 4 pressed, deleting 2 leaves 3.
      if (s->pressed == k) {
        s->pressed = -1;
        if (GetCapture() == hwnd) ReleaseCapture();
      } else if (s->pressed > k) {
        --s->pressed;
      }
      s->modified = true;
      redraw_all(*s);
      return 1;
    }
    case TBM_GETBUTTON: {
      const int k = static_cast<int16_t>(wParam);
      if (k < 0 || k >= static_cast<int>(s->items.size()) || !lParam) return 0;
      // The caller's buffer must have room for TBI_SIZE bytes.
      std::memcpy(reinterpret_cast<void*>(lParam), s->items[k].data(), TBI_SIZE);
      return 1;
    }
    case TBM_BUTTONCOUNT:
      return static_cast<LRESULT>(s->items.size());
    case TBM_COMMANDTOINDEX:
      return find_command(*s, wParam);
    case TBM_SETNOTIFYWINDOW:
      s->notify2 = wParam;
      return 1;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

LRESULT TOOLTIPWNDPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    char text[80] = {};
    GetWindowText(hwnd, text, sizeof text);
    HGDIOBJ old = shared().tip_font ? SelectObject(dc, shared().tip_font) : 0;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    TextOut(dc, 1, 1, text, static_cast<int>(std::strlen(text)));
    if (old) SelectObject(dc, old);
    EndPaint(hwnd, &ps);
    return 0;
  }
  // A mouse click on the tip must not activate it either.
  if (msg == WM_MOUSEACTIVATE) return MA_NOACTIVATE;
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

HWND TB_CREATE(HWND owner, int id, UINT message, int, int, int reserved1, int width, int height,
               int reserved2, DWORD, int flags) {
  if (!ensure_classes()) return 0;
  HWND hwnd = CreateWindow(TB_CLASS_NAME, "", WS_CHILD, 0, 0, 10, 10, owner,
                           static_cast<HMENU>(id), self_instance(), nullptr);
  // No state means that on_create failed or no window was made.
  State* s = state_of(hwnd);
  if (!s) return 0;
  s->message = message;
  s->reserved1 = static_cast<WORD>(reserved1);
  s->reserved2 = static_cast<WORD>(reserved2);
  // The sizes must be in place before make_drawing_objects runs again below, as they set the size
  // of the bitmap that replaces the one from on_create.
  s->w = width;
  s->h = height;
  s->flags = static_cast<BYTE>(flags);
  s->notify2 = 0;
  if (s->catalogue) GlobalFree(s->catalogue);
  s->catalogue = 0;
  s->catalogue_count = 0;
  s->schemes.clear();
  int code = 0;
  if (width <= 0 || height <= 0 || !make_drawing_objects(*s, &code)) {
    // on_destroy frees everything the toolbar holds, so nothing is left to release here.
    DestroyWindow(hwnd);
    difficulty_box(owner, kErrButtonBitmap);
    return 0;
  }
  TB_RESIZE(hwnd, TRUE);
  return hwnd;
}

HWND CREATETOOLBAR(HWND owner, DWORD style, int id, int glyphs, HINSTANCE instance, UINT bitmap,
                   const BYTE* items, int count) {
  if (!ensure_classes()) return 0;
  HWND hwnd = CreateWindow(TB_CLASS_NAME, "", style | WS_CHILD, 0, 0, 10, 10, owner,
                           static_cast<HMENU>(id), self_instance(), nullptr);
  State* s = state_of(hwnd);
  if (!s) return 0;
  // Unlike TB_CREATE, this call sets no button size, message or flags and does not place the
  // window; visibility comes from the caller's style.
  add_strip(*s, glyphs, instance, bitmap);
  if (items && count > 0) SendMessage(hwnd, TBM_ADDBUTTONS, static_cast<WPARAM>(count),
                                      reinterpret_cast<LPARAM>(items));
  return hwnd;
}

int TB_ADDBITMAP(HWND toolbar, HINSTANCE instance, UINT bitmap, int glyphs) {
  // The first glyph number is dropped here; a caller that needs it has to send TBM_ADDBITMAP
  // directly.
  SendMessage(toolbar, TBM_ADDBITMAP, static_cast<WPARAM>(glyphs), MAKELPARAM(instance, bitmap));
  return 1;
}

int TB_ADDITEM(HWND toolbar, int command, int glyph, LPCSTR label, LPCSTR description,
               LPCSTR group, int state, int style) {
  Item it = make_item(command, glyph, label, description, group, state, style);
  SendMessage(toolbar, TBM_ADDBUTTONS, 1, reinterpret_cast<LPARAM>(it.data()));
  return 1;
}

int TB_SETEDITORITEMS(HWND toolbar, HGLOBAL items, int count) {
  State* s = state_of(toolbar);
  if (!s) return 1;
  // The toolbar takes over the memory block and frees it on replacement or in on_destroy. Passing
  // the same handle again just updates the count. If the toolbar is unknown, the block stays with
  // the caller.
  if (s->catalogue && s->catalogue != items) GlobalFree(s->catalogue);
  s->catalogue = items;
  s->catalogue_count = std::max(count, 0);
  return 1;
}

int TB_ADDSCHEME(HWND toolbar, LPCSTR name, int protect) try {
  State* s = state_of(toolbar);
  if (!s) return 0;
  SchemeEntry e;
  // One byte is left for the terminator of a fixed-size name field; a null name becomes an empty
  // one.
  e.name = name ? std::string(name).substr(0, TBSB_NAME_SIZE - 1) : "";
  e.protect = protect != 0;
  s->schemes.push_back(std::move(e));
  return 1;
} catch (const std::bad_alloc&) {
  return 0;
}

int TB_SETSCHEME(HWND toolbar, HGLOBAL block) {
  State* s = state_of(toolbar);
  std::vector<Item> items;
  const bool ok = read_scheme_block(block, items);
  // The block is used up whatever the outcome, even for an unknown toolbar, so the caller must not
  // free it.
  if (block) GlobalFree(block);
  if (!s || !ok) return 0;
  // A readable scheme without items succeeds and leaves the buttons alone. The modified flag is
  // cleared afterwards because insert_items has just set it.
  if (!items.empty() && !replace_items(*s, items)) return 0;
  s->modified = false;
  return 1;
}

int TB_EDIT(HWND toolbar, LPSTR group, LPSTR scheme) {
  State* s = state_of(toolbar);
  if (!s || !(s->flags & TBF_EDITABLE)) return 0;
  if (shared().editors_open > 0) return -1;  // one editor at a time
  SetCursor(LoadCursor(0, IDC_WAIT));
  return run_editor(*s, group, scheme);
}

int TB_MODIFYBUTTON(HWND toolbar, int command, UINT message, int value) {
  // Messages outside this range are ignored. The result is 1 either way, so the reply to a query
  // is lost here and has to be fetched with SendMessage.
  if (message >= TBM_SETENABLED && message <= TBM_COMMANDTOINDEX)
    SendMessage(toolbar, message, static_cast<WPARAM>(command), value);
  return 1;
}

int TB_SHOW(HWND toolbar, BOOL show) {
  ShowWindow(toolbar, show ? SW_SHOW : SW_HIDE);
  return 1;
}

int TB_SIZE(HWND toolbar, int, int, int) { return TB_RESIZE(toolbar, FALSE); }

int TB_RESIZE(HWND toolbar, BOOL repaint) {
  State* s = state_of(toolbar);
  if (!s) return 1;
  RECT client;
  GetClientRect(s->owner, &client);
  // With an owner client area of 640 by 480 and buttons 30 high, a bottom toolbar starts at 480 -
  // 30 - 5 = 445 and is 36 high, so it ends one pixel below the edge. The width gets two border
  // widths on top of 640.
  const int y = (s->flags & TBF_BOTTOM) ? client.bottom - s->h - 5 : 0;
  MoveWindow(toolbar, 0, y, client.right + 2 * GetSystemMetrics(SM_CXBORDER), s->h + 6, repaint);
  return 1;
}

int TB_GETFLAGSTATE(HWND toolbar, int bits) {
  State* s = state_of(toolbar);
  return s ? (s->flags & bits) : 0;
}

int TB_GETFLAGS(HWND toolbar) {
  State* s = state_of(toolbar);
  return s ? s->flags : 0;
}

int TB_SETFLAGS(HWND toolbar, int flags) {
  // Just the low byte is kept: 0x101 becomes 1. Nothing is moved or redrawn, so a changed
  // TBF_BOTTOM shows at the next TB_RESIZE.
  if (State* s = state_of(toolbar)) s->flags = static_cast<BYTE>(flags);
  return 1;
}

int TB_SETMESSAGE(HWND toolbar, UINT message) {
  // Zero silences both the owner and the second window.
  if (State* s = state_of(toolbar)) s->message = message;
  return 1;
}

// The explicit extern is needed because a const array at this level would otherwise be private to
// its source file. New exports go before the closing row of zero and null.
extern const WinModuleOrdinal win_module_ordinals[] = {
    {TB_ORD_TOOLBARWNDPROC, "TOOLBARWNDPROC"},
    {TB_ORD_TOOLTIPWNDPROC, "TOOLTIPWNDPROC"},
    {TB_ORD_CREATETOOLBAR, "CREATETOOLBAR"},
    {TB_ORD_CREATE, "TB_CREATE"},
    {TB_ORD_ADDBITMAP, "TB_ADDBITMAP"},
    {TB_ORD_ADDITEM, "TB_ADDITEM"},
    {TB_ORD_EDIT, "TB_EDIT"},
    {TB_ORD_MODIFYBUTTON, "TB_MODIFYBUTTON"},
    {TB_ORD_SHOW, "TB_SHOW"},
    {TB_ORD_SIZE, "TB_SIZE"},
    {TB_ORD_SETEDITORITEMS, "TB_SETEDITORITEMS"},
    {TB_ORD_GETFLAGSTATE, "TB_GETFLAGSTATE"},
    {TB_ORD_GETFLAGS, "TB_GETFLAGS"},
    {TB_ORD_SETFLAGS, "TB_SETFLAGS"},
    {TB_ORD_SETMESSAGE, "TB_SETMESSAGE"},
    {TB_ORD_RESIZE, "TB_RESIZE"},
    {TB_ORD_ADDSCHEME, "TB_ADDSCHEME"},
    {TB_ORD_SETSCHEME, "TB_SETSCHEME"},
    {TB_ORD_EDITORMSGPROC, "EDITORMSGPROC"},
    {TB_ORD_LISTBOXWNDPROC, "LISTBOXWNDPROC"},
    {TB_ORD_SAVESCHEMEDLGPROC, "SAVESCHEMEDLGPROC"},
    {TB_ORD_GENERALDLGPROC, "GENERALDLGPROC"},
    {0, nullptr},
};

}  // extern "C"
