// Window classes and windows: creation and destruction with the desktop's
// message order, the window tree and z-order, show states, geometry, text,
// window words, enumeration, activation, focus and capture, and
// DefWindowProc.
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "desktop/backend.h"
#include "desktop/client.h"
#include "gdi/target.h"
#include "user/clipboard.h"
#include "kernel/handles.h"
#include "user/dlg_internal.h"
#include "user/internal.h"
#include "user/ui_hooks.h"
#include "win/menu.h"

// Menus are the menu module's; windows work without it.
extern "C" HMENU LoadMenu(HINSTANCE instance, LPCSTR name) __attribute__((weak));

namespace nbwin::user {

// Keeps the window tree and drives it with messages. One State owns the classes and windows and
// records the active, focus and capture handles; win turns a handle into a live window or null. A
// message can run a procedure that destroys any window, so pointers are fetched again after sends.
// CreateWindowEx builds, set_pos applies changes of place, order and visibility, and DestroyWindow
// leads through send_destroy and free_window to a graveyard that reap empties when proc_depth, the
// count of running procedures, is 0. Top-level windows are also reported to the backend, and some
// calls pass other programs' handles on.
int proc_depth = 0;

namespace {

using handles::Kind;

// Procedure tokens: a LONG cannot hold a procedure address, so GWL_WNDPROC
// answers a token from this table instead.
constexpr uint32_t kTokenBase = 0x7E000000u;
// The most tokens that can be issued. Token values run from kTokenBase + 1 to kTokenBase +
// kTokenSpan, so the base itself never names a procedure.
constexpr uint32_t kTokenSpan = 0x00100000u;

// Windows point at their class with a raw pointer, so both are held by unique_ptr: the objects
// stay where they are when the vector or map changes. The destructor gives back the surfaces of
// windows still alive at exit; free_window has done so for the others.
struct State {
  ~State() {
    for (auto& [h, w] : windows) drop_surface(*w);
  }
  bool init = false;
  std::vector<std::unique_ptr<Class>> classes;
  std::map<HWND, std::unique_ptr<Window>> windows;
  // Freed windows that a caller further up the stack may still refer to.
  std::vector<std::unique_ptr<Window>> graveyard;
  HWND desktop = 0;
  HWND active = 0;
  HWND focus = 0;
  HWND capture = 0;
  // Grows and never shrinks, so a token once issued keeps naming the same procedure.
  std::vector<WNDPROC> tokens;
  int cascade = 0;
  MenuBarHeightFn menu_height = nullptr;
};

State& st() {
  static State s;
  return s;
}

bool same_name(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// A class given by name or by atom.
Class* find_class(LPCSTR name) {
  if (!name) return nullptr;
  for (auto& c : st().classes) {
    // Tested before any comparison of text, because an atom is a small number in a pointer's place
    // and must not be read as a string.
    if (IS_INTRESOURCE(name)) {
      if (c->atom == static_cast<ATOM>(reinterpret_cast<uintptr_t>(name))) return c.get();
    } else if (same_name(c->name, name)) {
      return c.get();
    }
  }
  return nullptr;
}

// Undoes ProcToLong: 0x7E000003 is entry 2. Null means the value is no issued token, which
// call_proc takes as a sign that it holds a real address.
WNDPROC proc_of_token(LONG value) {
  uint32_t v = static_cast<uint32_t>(value);
  if (v <= kTokenBase || v > kTokenBase + kTokenSpan) return nullptr;
  size_t i = v - kTokenBase - 1;
  return i < st().tokens.size() ? st().tokens[i] : nullptr;
}

LRESULT desktop_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_ERASEBKGND) return 1;
  return DefWindowProc(hwnd, msg, wp, lp);
}

// The order of the tests matters. A thick frame wins over a dialog frame, and WS_DLGFRAME counts
// as a dialog frame only without WS_BORDER, because WS_CAPTION is those two bits together and a
// captioned window would otherwise get the wider edge. An icon has no frame.
int frame_width(const Window& w) {
  if (w.style & WS_MINIMIZE) return 0;
  if (w.style & WS_THICKFRAME) return GetSystemMetrics(SM_CXFRAME);
  bool dlg = (w.exstyle & WS_EX_DLGMODALFRAME) ||
             ((w.style & WS_DLGFRAME) && !(w.style & WS_BORDER));
  if (dlg) return GetSystemMetrics(SM_CXDLGFRAME);
  if (w.style & (WS_BORDER | WS_DLGFRAME)) return GetSystemMetrics(SM_CXBORDER);
  return 0;
}

// Takes the handle out of the parent's list but leaves w.parent as it was, so callers that move
// the window set it themselves.
void unlink(Window& w) {
  if (Window* p = win(w.parent)) {
    auto& c = p->children;
    c.erase(std::remove(c.begin(), c.end(), w.hwnd), c.end());
  }
}

bool topmost(HWND h) {
  Window* w = win(h);
  return w && (w->exstyle & WS_EX_TOPMOST);
}

// Places `w` among its siblings: at the top (below topmost windows unless
// it is one), at the bottom, or below `after`.
void link(Window& w, HWND after) {
  Window* p = win(w.parent);
  if (!p) return;
  auto& c = p->children;
  // Removed first so that the window is never listed twice. The front of the list is the top of
  // the z-order.
  c.erase(std::remove(c.begin(), c.end(), w.hwnd), c.end());
  if (after == HWND_BOTTOM) {
    c.push_back(w.hwnd);
    return;
  }
  if (after != HWND_TOP && after != HWND_TOPMOST && after != HWND_NOTOPMOST) {
    // A handle that is not a sibling falls through, and the window goes to the top.
    auto it = std::find(c.begin(), c.end(), after);
    if (it != c.end()) {
      c.insert(it + 1, w.hwnd);
      return;
    }
  }
  auto it = c.begin();
  if (!(w.exstyle & WS_EX_TOPMOST))
    while (it != c.end() && topmost(*it)) ++it;
  c.insert(it, w.hwnd);
}

// Owned windows stay above their owner.
void raise_with_owned(HWND hwnd) {
  Window* w = win(hwnd);
  if (!w || !is_top(*w)) return;
  link(*w, HWND_TOP);
  // A copy, since link reorders the list being walked.
  std::vector<HWND> tops = win(desktop())->children;
  // Walked from the bottom up so the owned windows keep their order: with A above B, B is raised
  // first and A then lands above it.
  for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
    Window* o = win(*it);
    if (o && o->owner == hwnd && o->hwnd != hwnd) link(*o, HWND_TOP);
  }
}

// Starts from defaults and lets the window change them through WM_GETMINMAXINFO. That message may
// destroy the window, so callers look the handle up again afterwards.
MINMAXINFO minmax_for(Window& w) {
  MINMAXINFO mmi{};
  int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
  int f = frame_width(w);
  // An icon reports no frame, but the maximized window will have one.
  if (w.style & WS_MINIMIZE) f = GetSystemMetrics(SM_CXFRAME);
  // Larger than the screen by a frame on each side, to push the frame out of sight: with a 4 pixel
  // frame, 1024 by 768 becomes 1032 by 776 placed at -4, -4.
  mmi.ptMaxSize = {cx + 2 * f, cy + 2 * f};
  mmi.ptMaxPosition = {-f, -f};
  mmi.ptMinTrackSize = {GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)};
  mmi.ptMaxTrackSize = {cx + 2 * f, cy + 2 * f};
  SendMessage(w.hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
  return mmi;
}

void notify_parents(Window& w, UINT event) {
  if (!(w.style & WS_CHILD) || (w.exstyle & WS_EX_NOPARENTNOTIFY)) return;
  // Handle, id and parent are copied because a parent's handler may destroy the child while the
  // walk is still going up.
  HWND child = w.hwnd;
  WORD id = w.id;
  HWND p = w.parent;
  while (Window* pw = win(p)) {
    if (pw->hwnd == desktop()) break;
    SendMessage(p, WM_PARENTNOTIFY, static_cast<WPARAM>(event), MAKELPARAM(child, id));
    // The first ancestor that is not itself a child is the last to be told.
    if (!(pw->style & WS_CHILD)) break;
    p = pw->parent;
  }
}

// A window contains itself. A dead handle is contained in nothing, since the walk ends at once.
bool contains(HWND ancestor, HWND h) {
  for (Window* w = win(h); w; w = win(w->parent)) {
    if (w->hwnd == ancestor) return true;
    if (w->hwnd == desktop()) break;
  }
  return false;
}

void set_focus_internal(HWND hwnd) {
  State& s = st();
  HWND old = s.focus;
  if (old == hwnd) return;
  // No window has the focus while the old one hears WM_KILLFOCUS. If that handler destroys the new
  // window, the next check returns and the focus stays at 0.
  s.focus = 0;
  if (old && win(old)) SendMessage(old, WM_KILLFOCUS, hwnd, 0);
  if (hwnd && !win(hwnd)) return;
  s.focus = hwnd;
  // The previous window is named only if it survived its own WM_KILLFOCUS.
  if (hwnd) SendMessage(hwnd, WM_SETFOCUS, win(old) ? old : 0, 0);
}

// WM_DESTROY travels from the parent down, the opposite of WM_NCDESTROY in free_window, so a
// parent hears it while its children still exist.
void send_destroy(HWND hwnd) {
  Window* w = win(hwnd);
  if (!w) return;
  w->destroying = true;
  clipboard::window_gone(hwnd, true);  // an owner renders its promises first
  SendMessage(hwnd, WM_DESTROY, 0, 0);
  // The handler may have freed the window, and with it the list of children.
  w = win(hwnd);
  if (!w) return;
  std::vector<HWND> kids = w->children;
  for (HWND k : kids) send_destroy(k);
}

// WM_NCDESTROY goes to the children first, then to the window, which is
// then freed.
void free_window(HWND hwnd) {
  State& s = st();
  if (!win(hwnd)) return;
  std::vector<HWND> kids = win(hwnd)->children;
  for (HWND k : kids) free_window(k);
  SendMessage(hwnd, WM_NCDESTROY, 0, 0);
  if (ui_hooks().window_gone) ui_hooks().window_gone(hwnd);
  clipboard::window_gone(hwnd, false);
  // Looked up again, because a procedure that ran during WM_NCDESTROY may already have freed this
  // window.
  auto it = s.windows.find(hwnd);
  if (it == s.windows.end() || it->second->dead) return;
  Window& w = *it->second;
  for (HWND k : std::vector<HWND>(w.children)) free_window(k);  // made during WM_NCDESTROY
  if (s.focus == hwnd) s.focus = 0;
  if (s.active == hwnd) s.active = 0;
  if (s.capture == hwnd) {
    s.capture = 0;
    if (desktop::backend().capture_changed) desktop::backend().capture_changed(0);
  }
  // The backend, queue, input, caret and DCs let go while the handle still resolves; once dead is
  // set below, win answers null for it.
  if (is_top(w) && desktop::backend().window_destroyed) desktop::backend().window_destroyed(hwnd);
  purge_window(hwnd);
  input_forget_window(hwnd);
  caret_window_gone(hwnd);
  forget_dcs(hwnd);
  drop_surface(w);
  unlink(w);
  if (w.cls) --w.cls->windows;
  w.dead = true;
  nbwin::desktop::window_gone(hwnd);
  handles::release(hwnd);
  // Kept rather than deleted, since a procedure of this very window may still be running and its
  // callers hold references. reap deletes it later.
  s.graveyard.push_back(std::move(it->second));
  s.windows.erase(it);
}

// Applies a new rectangle, z-order and visibility, with WM_WINDOWPOSCHANGING
// before and WM_WINDOWPOSCHANGED after.
BOOL set_pos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) {
  Window* w = win(hwnd);
  if (!w || hwnd == desktop()) return FALSE;
  WINDOWPOS wp{hwnd, after, x, y, cx, cy, flags};
  // Flags that keep the place or size still get real numbers, so a handler of WM_WINDOWPOSCHANGING
  // sees the present rectangle and not the caller's filler.
  if (flags & SWP_NOMOVE) {
    wp.x = w->rect.left;
    wp.y = w->rect.top;
  }
  if (flags & SWP_NOSIZE) {
    wp.cx = w->rect.right - w->rect.left;
    wp.cy = w->rect.bottom - w->rect.top;
  }
  // The window may edit the structure. From here on wp counts, not the arguments.
  SendMessage(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
  w = win(hwnd);
  if (!w) return FALSE;
  // A negative size would give an inverted rectangle.
  wp.cx = std::max(0, wp.cx);
  wp.cy = std::max(0, wp.cy);
  RECT old = w->rect;
  RECT nr{wp.x, wp.y, wp.x + wp.cx, wp.y + wp.cy};
  bool moved = nr.left != old.left || nr.top != old.top;
  bool sized = (nr.right - nr.left) != (old.right - old.left) ||
               (nr.bottom - nr.top) != (old.bottom - old.top);
  bool was_visible = (w->style & WS_VISIBLE) != 0;
  if ((moved || sized) && was_visible && !is_top(*w)) {
    // The parent shows through where the window was.
    if (Window* p = win(w->parent)) invalidate(*p, &old, true, true);
  }
  w->rect = nr;
  // The surface follows the new size before anything is marked for painting.
  if (sized) surface_for(*w);
  if ((moved || sized) && was_visible) invalidate_all(*w);
  if (wp.flags & SWP_FRAMECHANGED) invalidate_all(*w);
  if (!(wp.flags & SWP_NOZORDER)) {
    // The topmost bit has to be right before the window is placed, because link reads it to decide
    // whether to stay below the topmost windows.
    if (wp.hwndInsertAfter == HWND_TOPMOST) w->exstyle |= WS_EX_TOPMOST;
    if (wp.hwndInsertAfter == HWND_NOTOPMOST) w->exstyle &= ~WS_EX_TOPMOST;
    if (is_top(*w) && (wp.hwndInsertAfter == HWND_TOP || wp.hwndInsertAfter == HWND_TOPMOST ||
                       wp.hwndInsertAfter == HWND_NOTOPMOST))
      raise_with_owned(hwnd);
    else
      link(*w, wp.hwndInsertAfter);
  }
  if ((wp.flags & SWP_SHOWWINDOW) && !was_visible) {
    w->style |= WS_VISIBLE;
    invalidate_all(*w);
  }
  if ((wp.flags & SWP_HIDEWINDOW) && was_visible) {
    w->style &= ~WS_VISIBLE;
    if (!is_top(*w))
      if (Window* p = win(w->parent)) invalidate(*p, &w->rect, true, true);
  }
  if (is_top(*w) && desktop::backend().window_changed)
    desktop::backend().window_changed(hwnd, (w->style & WS_VISIBLE) != 0, w->rect);
  // Without SWP_NOACTIVATE a visible, enabled top-level window is activated by any call, even one
  // that just moves it, so internal callers pass the flag and decide on activation themselves.
  if (!(wp.flags & SWP_NOACTIVATE) && is_top(*w) && (w->style & WS_VISIBLE) &&
      !(w->style & WS_CHILD) && !(w->style & WS_DISABLED))
    activate(hwnd, WA_ACTIVE);
  // Hiding the active window hands the activation on.
  if ((wp.flags & SWP_HIDEWINDOW) && was_visible && st().active == hwnd) activate_next(hwnd);
  WINDOWPOS done = wp;
  done.x = nr.left;
  done.y = nr.top;
  done.cx = nr.right - nr.left;
  done.cy = nr.bottom - nr.top;
  // The flags are rebuilt from what really changed. A move to the same place reports SWP_NOMOVE,
  // and DefWindowProc then sends no WM_MOVE for it.
  done.flags = wp.flags & ~(SWP_NOMOVE | SWP_NOSIZE);
  if (!moved) done.flags |= SWP_NOMOVE;
  if (!sized) done.flags |= SWP_NOSIZE;
  if (win(hwnd)) SendMessage(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&done));
  return TRUE;
}

// Owned windows go while their owner is an icon and come back with it.
void show_owned(HWND owner, bool show) {
  std::vector<HWND> tops = win(desktop())->children;
  for (HWND h : tops) {
    Window* o = win(h);
    if (!o || o->owner != owner) continue;
    // Windows that are visible now are marked as hidden by their owner. One the program had hidden
    // itself carries no mark and stays hidden when the owner returns.
    if (!show && (o->style & WS_VISIBLE)) {
      SendMessage(h, WM_SHOWWINDOW, FALSE, SW_PARENTCLOSING);
      if (!(o = win(h))) continue;
      o->hidden_by_owner = true;
      set_pos(h, 0, 0, 0, 0, 0,
              SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    } else if (show && o->hidden_by_owner) {
      o->hidden_by_owner = false;
      SendMessage(h, WM_SHOWWINDOW, TRUE, SW_PARENTOPENING);
      if (!win(h)) continue;
      set_pos(h, 0, 0, 0, 0, 0,
              SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
}

// Picks the place from the number of icons there are, so it has to run before the window gets
// WS_MINIMIZE or it would count itself. Rows hold 14 and grow upward: on a 768 high screen slot 15
// gives x = 16 + 64 = 80 and y = 768 - 48 - 64 = 656.
RECT icon_rect() {
  int slot = 0;
  if (Window* d = win(desktop()))
    for (HWND h : d->children)
      if (Window* o = win(h); o && (o->style & WS_MINIMIZE)) ++slot;
  int sp = GetSystemMetrics(SM_CXICONSPACING);
  int x = 16 + (slot % 14) * sp;
  int y = GetSystemMetrics(SM_CYSCREEN) - 48 - (slot / 14) * sp;
  return {x, y, x + GetSystemMetrics(SM_CXICON), y + GetSystemMetrics(SM_CYICON)};
}

// Where a top-level window with CW_USEDEFAULT goes: cascaded from the top
// left, three quarters of the screen in size.
void default_placement(int& x, int& y, int& cx, int& cy, bool pos_default, bool size_default) {
  State& s = st();
  int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  if (pos_default) {
    // With a caption of 20 and a frame of 4 the step is 24, so windows start at 0, 24 and so on up
    // to 168, and the ninth is back at 0.
    int step = GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFRAME);
    x = y = (s.cascade % 8) * step;
    ++s.cascade;
  }
  if (size_default) {
    cx = sw * 3 / 4;
    cy = sh * 3 / 4;
  }
}

}  // namespace

// No menu code has installed its pieces: frames draw without them.
__attribute__((weak)) const UiHooks& ui_hooks() {
  // Value initialisation makes each hook null, which is why callers test an entry before using it.
  static const UiHooks none{};
  return none;
}

namespace {

// Another program's top-level window (the broker's directory).
bool foreign(HWND hwnd) {
  // A handle of this program never counts as foreign, as win is asked first.
  return !win(hwnd) && nbwin::desktop::connected() && nbwin::desktop::is_shared(hwnd);
}
bool foreign_info(HWND hwnd, nbwin::desktop::RemoteWindow& info) {
  return foreign(hwnd) && nbwin::desktop::window_info(hwnd, info);
}
LRESULT foreign_op(HWND hwnd, nbwin::desktop::wire::Op op, WPARAM wp) {
  // The answer is 0 unless send puts a reply in r.
  LRESULT r = 0;
  nbwin::desktop::send(hwnd, 0, wp, 0, op, r);
  return r;
}
// Cuts the text to fit and always ends it: "Calculator" in a buffer of 5 gives "Calc" and the
// answer 4, which leaves out the end mark.
int copy_out(const std::string& text, LPSTR buffer, int size) {
  if (!buffer || size <= 0) return 0;
  int n = std::min<int>(size - 1, static_cast<int>(text.size()));
  memcpy(buffer, text.data(), static_cast<size_t>(n));
  buffer[n] = 0;
  return n;
}

}  // namespace

// The gate from handle to window. A window in the graveyard is still an object in memory but
// answers null here, so code that checks win after a message cannot pick up a freed one.
Window* win(HWND hwnd) {
  Window* w = handles::get_as<Window>(hwnd, Kind::Window);
  return w && !w->dead ? w : nullptr;
}

HWND desktop() { return st().desktop; }

// Judged by the place in the tree, not by WS_CHILD: a child that SetParent moved to the desktop is
// a top-level window here.
bool is_top(const Window& w) { return w.parent == st().desktop && w.hwnd != st().desktop; }

Window* top_of(Window* w) {
  while (w && w->hwnd != desktop() && !is_top(*w)) w = win(w->parent);
  return w;
}

// Takes the frame, caption, menu bar and scroll bars off the window's rectangle, in window
// coordinates. A 300 by 200 window with a thick frame and a caption but no menu or bars gets 4, 23
// to 296, 196. Icons and the desktop are client area throughout.
RECT client_in_window(const Window& w) {
  int width = w.rect.right - w.rect.left, height = w.rect.bottom - w.rect.top;
  RECT c{0, 0, width, height};
  if (w.hwnd == desktop() || (w.style & WS_MINIMIZE)) return c;
  int f = frame_width(w);
  c.left += f;
  c.top += f;
  c.right -= f;
  c.bottom -= f;
  // One pixel less than the full height, since the caption shares a line with the border; the
  // scroll bars below overlap by a pixel in the same way. Both bits of WS_CAPTION must be set.
  if ((w.style & WS_CAPTION) == WS_CAPTION) c.top += GetSystemMetrics(SM_CYCAPTION) - 1;
  if (!(w.style & WS_CHILD) && w.menu && st().menu_height) c.top += st().menu_height(w.hwnd);
  if (w.style & WS_VSCROLL) c.right -= GetSystemMetrics(SM_CXVSCROLL) - 1;
  if (w.style & WS_HSCROLL) c.bottom -= GetSystemMetrics(SM_CYHSCROLL) - 1;
  // A window too small for its parts gets an empty client area, never a negative one.
  if (c.right < c.left) c.right = c.left;
  if (c.bottom < c.top) c.bottom = c.top;
  return c;
}

// Each window up to the desktop needs WS_VISIBLE. A chain that breaks off before the desktop
// counts as hidden.
bool visible_chain(const Window& w) {
  for (const Window* p = &w; p; p = win(p->parent)) {
    if (p->hwnd == desktop()) return true;
    if (!(p->style & WS_VISIBLE)) return false;
  }
  return false;
}

// A child's rectangle is relative to its parent's client area, so each step adds the parent's
// position and its client offset. A child at 10, 10 in a window at 100, 50 whose client area
// starts at 4, 23 lies at 114, 83.
void window_origin_on_screen(const Window& w, int& x, int& y) {
  x = w.rect.left;
  y = w.rect.top;
  for (const Window* p = win(w.parent); p && p->hwnd != desktop(); p = win(p->parent)) {
    RECT c = client_in_window(*p);
    x += p->rect.left + c.left;
    y += p->rect.top + c.top;
  }
}

// Finds where a window's pixels lie on the surface of its top-level window, and which part may be
// drawn. All coordinates count from that window's corner, not from the screen.
SurfacePlace place_of(Window& w, bool client) {
  SurfacePlace sp;
  Window* top = top_of(&w);
  if (!top) return sp;
  sp.top = top;
  RECT area = client ? client_in_window(w) : RECT{0, 0, w.rect.right - w.rect.left,
                                                  w.rect.bottom - w.rect.top};
  int ox = 0, oy = 0;  // w's window origin in top's window coordinates
  if (&w != top) {
    ox = w.rect.left;
    oy = w.rect.top;
    for (Window* p = win(w.parent); p && p != top; p = win(p->parent)) {
      RECT c = client_in_window(*p);
      ox += p->rect.left + c.left;
      oy += p->rect.top + c.top;
    }
    // The top window adds its client offset but not its position, because the surface begins at
    // its own corner.
    RECT tc = client_in_window(*top);
    ox += tc.left;
    oy += tc.top;
  }
  if (w.hwnd == desktop()) ox = oy = 0;
  sp.x = ox + area.left;
  sp.y = oy + area.top;
  RECT clip{sp.x, sp.y, ox + area.right, oy + area.bottom};
  // Clip by every ancestor's client area up to the top-level window.
  Window* c = &w;
  int cx = ox, cy = oy;
  while (c != top) {
    Window* p = win(c->parent);
    if (!p) break;
    // Steps back up the chain by taking off what the loop above added, so the clip needs no second
    // walk from the top.
    int px = cx - c->rect.left, py = cy - c->rect.top;  // p's client origin
    RECT pc = client_in_window(*p);
    int pwx = px - pc.left, pwy = py - pc.top;  // p's window origin
    RECT pr{pwx + pc.left, pwy + pc.top, pwx + pc.right, pwy + pc.bottom};
    IntersectRect(&clip, &clip, &pr);
    c = p;
    cx = pwx;
    cy = pwy;
  }
  // Last of all, nothing may reach past the surface's top-level window.
  RECT whole{0, 0, top->rect.right - top->rect.left, top->rect.bottom - top->rect.top};
  IntersectRect(&clip, &clip, &whole);
  sp.clip = clip;
  return sp;
}

void set_menu_bar_height_source(MenuBarHeightFn fn) { st().menu_height = fn; }

// Accepts an address or a token, so a value read with GetWindowLong can be called as it is. The
// depth goes up around the call to hold off reap while a procedure may refer to a freed window.
LRESULT call_proc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (WNDPROC real = proc_of_token(static_cast<LONG>(reinterpret_cast<intptr_t>(proc))))
    proc = real;
  if (!proc) return 0;
  ++proc_depth;
  LRESULT r = proc(hwnd, msg, wp, lp);
  --proc_depth;
  return r;
}

// Deletes freed windows, and does nothing while any procedure is on the stack.
void reap() {
  if (proc_depth == 0) st().graveyard.clear();
}

// Moves the activation in a fixed order: the old window hears WM_NCACTIVATE and WM_ACTIVATE, a
// focus outside the new window is dropped, then the new one is raised and told. A child stands for
// its top-level window, and 0 or the desktop leaves nothing active. The focus is not set here;
// DefWindowProc does that on WM_ACTIVATE.
void activate(HWND hwnd, int how) {
  State& s = st();
  Window* w = win(hwnd);
  if (w) w = top_of(w);
  hwnd = w ? w->hwnd : 0;
  if (hwnd == desktop()) hwnd = 0;
  HWND old = s.active;
  // Without this, activating the active window would send the messages again.
  if (hwnd == old) return;
  if (desktop::backend().activated) desktop::backend().activated(hwnd);
  if (old && win(old)) {
    SendMessage(old, WM_NCACTIVATE, FALSE, 0);
    if (win(old))
      SendMessage(old, WM_ACTIVATE, WA_INACTIVE, MAKELPARAM(hwnd, IsIconic(old) ? 1 : 0));
  }
  if (s.focus && (!hwnd || !contains(hwnd, s.focus))) set_focus_internal(0);
  if (!hwnd) {
    s.active = 0;
    if (old) {
      std::vector<HWND> tops = win(desktop())->children;
      for (HWND h : tops)
        if (win(h)) SendMessage(h, WM_ACTIVATEAPP, FALSE, 0);
    }
    return;
  }
  // Recorded before the new window is told, so that GetActiveWindow answers correctly inside its
  // handlers.
  s.active = hwnd;
  // WM_ACTIVATEAPP goes out when no window of this program was active before; a change between two
  // of its own windows does not send it.
  if (!old || !win(old)) {
    std::vector<HWND> tops = win(desktop())->children;
    for (HWND h : tops)
      if (win(h)) SendMessage(h, WM_ACTIVATEAPP, TRUE, 0);
  }
  if (!win(hwnd)) return;
  raise_with_owned(hwnd);
  SendMessage(hwnd, WM_NCACTIVATE, TRUE, 0);
  if (win(hwnd))
    SendMessage(hwnd, WM_ACTIVATE, static_cast<WPARAM>(how),
                MAKELPARAM(win(old) ? old : 0, IsIconic(hwnd) ? 1 : 0));
}

// The window that becomes active when `leaving` goes: its owner when that
// can be, else the topmost other visible, enabled top-level window.
void activate_next(HWND leaving) {
  Window* l = win(leaving);
  HWND next = 0;
  if (l && l->owner) {
    Window* o = win(l->owner);
    if (o && !o->destroying && (o->style & WS_VISIBLE) && !(o->style & WS_DISABLED))
      next = o->hwnd;
  }
  if (!next) {
    for (HWND h : win(desktop())->children) {
      Window* o = win(h);
      if (h == leaving || !o || o->destroying) continue;
      if ((o->style & WS_VISIBLE) && !(o->style & WS_DISABLED)) {
        next = h;
        break;
      }
    }
  }
  // With no candidate next is still 0, and the program is left without an active window.
  activate(next, WA_ACTIVE);
}

void ensure_init() {
  State& s = st();
  if (s.init) return;
  // Set before the work, because registering the control classes below calls RegisterClass, which
  // comes back here.
  s.init = true;
  // The backend has to be chosen first, as the screen size for the display and the desktop window
  // is read from it.
  desktop::choose_backend();
  gdi::set_system_color_source(&GetSysColor);
  gdi::set_screen_composer(&compose_screen);
  gdi::set_display_size(desktop::backend().screen_width, desktop::backend().screen_height);
  auto cls = std::make_unique<Class>();
  cls->name = "#32769";
  cls->atom = 32769;
  cls->proc = &desktop_proc;
  // A system colour serves as a brush when it is stored plus one, which leaves 0 free to mean no
  // brush.
  cls->background = static_cast<HBRUSH>(COLOR_BACKGROUND + 1);
  auto w = std::make_unique<Window>();
  w->cls = cls.get();
  w->proc = cls->proc;
  w->style = WS_VISIBLE | WS_CLIPCHILDREN;
  w->rect = {0, 0, desktop::backend().screen_width, desktop::backend().screen_height};
  HWND h = handles::alloc(Kind::Window, w.get());
  w->hwnd = h;
  s.desktop = h;
  surface_for(*w);
  s.windows[h] = std::move(w);
  s.classes.push_back(std::move(cls));
  // The standard control classes exist before any dialog, as on the desktop.
  if (auto f = ui_hooks().system_classes) f();
}

void reset_windows() {
  State& s = st();
  if (!s.init) return;
  // A copy, because DestroyWindow takes entries out of the list.
  std::vector<HWND> tops = win(s.desktop)->children;
  for (HWND h : tops) DestroyWindow(h);
  // Anything a procedure kept alive by refusing to go.
  tops = win(s.desktop)->children;
  for (HWND h : tops) free_window(h);
  s.active = s.focus = s.capture = 0;
  auto& v = s.classes;
  // Classes go after the windows, and those still in use stay, since a window points at its class.
  // The standard ones are registered anew at the end.
  v.erase(std::remove_if(v.begin(), v.end(),
                         [](const auto& c) { return c->name != "#32769" && c->windows == 0; }),
          v.end());
  s.cascade = 0;
  reap();
  if (auto f = ui_hooks().system_classes) f();
}

}  // namespace nbwin::user

using namespace nbwin::user;
using nbwin::handles::Kind;

namespace {
// Visits descendants depth first, each parent before its children. The list is copied because the
// callback may create or destroy windows; those gone since are skipped. A false from the callback
// ends the whole walk, not just one level.
bool enum_children(HWND parent, WNDENUMPROC proc, LPARAM lp) {
  Window* p = win(parent);
  if (!p) return true;
  std::vector<HWND> kids = p->children;
  for (HWND h : kids) {
    if (!win(h)) continue;
    if (!proc(h, lp)) return false;
    if (!enum_children(h, proc, lp)) return false;
  }
  return true;
}
}  // namespace

extern "C" {

ATOM RegisterClass(const WNDCLASS* wc) {
  ensure_init();
  // The name has to be real text, not an atom. A name already taken, in any letter case and by any
  // instance, is refused further down.
  if (!wc || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName) || !*wc->lpszClassName)
    return 0;
  if (wc->cbClsExtra < 0 || wc->cbWndExtra < 0 || wc->cbClsExtra > 1024 ||
      wc->cbWndExtra > 1024)
    return 0;
  if (find_class(wc->lpszClassName)) return 0;
  auto c = std::make_unique<Class>();
  c->name = wc->lpszClassName;
  c->atom = add_atom(wc->lpszClassName);
  if (!c->atom) return 0;
  c->style = wc->style;
  c->proc = wc->lpfnWndProc;
  c->wnd_extra = wc->cbWndExtra;
  c->instance = wc->hInstance;
  c->icon = wc->hIcon;
  c->cursor = wc->hCursor;
  c->background = wc->hbrBackground;
  // A numeric menu id is kept as text with a leading #, so 12 becomes "#12" and one string field
  // serves both forms. CreateWindowEx turns it back.
  if (wc->lpszMenuName) {
    if (IS_INTRESOURCE(wc->lpszMenuName))
      c->menu_name = "#" + std::to_string(reinterpret_cast<uintptr_t>(wc->lpszMenuName));
    else
      c->menu_name = wc->lpszMenuName;
  }
  c->extra.assign(static_cast<size_t>(wc->cbClsExtra), 0);
  // Read now, as the class is moved away on the next line.
  ATOM a = c->atom;
  st().classes.push_back(std::move(c));
  return a;
}

BOOL UnregisterClass(LPCSTR className, HINSTANCE) {
  Class* c = find_class(className);
  // Refused while windows of the class exist, because they hold a raw pointer to it.
  if (!c || c->windows > 0 || c->name == "#32769") return FALSE;
  auto& v = st().classes;
  v.erase(std::remove_if(v.begin(), v.end(), [&](const auto& p) { return p.get() == c; }),
          v.end());
  return TRUE;
}

BOOL GetClassInfo(HINSTANCE, LPCSTR className, LPWNDCLASS wc) {
  ensure_init();
  Class* c = find_class(className);
  if (!c || !wc) return FALSE;
  wc->style = c->style;
  wc->lpfnWndProc = c->proc;
  wc->cbClsExtra = static_cast<int>(c->extra.size());
  wc->cbWndExtra = c->wnd_extra;
  wc->hInstance = c->instance;
  wc->hIcon = c->icon;
  wc->hCursor = c->cursor;
  wc->hbrBackground = c->background;
  // This pointer and the name point into the class itself and are good until it is unregistered.
  // Passing them back to RegisterClass works, since a menu id comes back in its # form.
  wc->lpszMenuName = c->menu_name.empty() ? nullptr : c->menu_name.c_str();
  wc->lpszClassName = c->name.c_str();
  return TRUE;
}

int GetClassName(HWND hwnd, LPSTR buffer, int size) {
  Window* w = win(hwnd);
  if (nbwin::desktop::RemoteWindow info; !w && foreign_info(hwnd, info))
    return copy_out(info.cls, buffer, size);
  if (!w || !buffer || size <= 0) return 0;
  int n = std::min<int>(size - 1, static_cast<int>(w->cls->name.size()));
  memcpy(buffer, w->cls->name.data(), static_cast<size_t>(n));
  buffer[n] = 0;
  return n;
}

WORD GetClassWord(HWND hwnd, int index) {
  Window* w = win(hwnd);
  if (!w) return 0;
  Class& c = *w->cls;
  switch (index) {
    case GCW_HBRBACKGROUND: return c.background;
    case GCW_HCURSOR: return c.cursor;
    case GCW_HICON: return c.icon;
    case GCW_HMODULE: return c.instance;
    case GCW_CBWNDEXTRA: return static_cast<WORD>(c.wnd_extra);
    case GCW_CBCLSEXTRA: return static_cast<WORD>(c.extra.size());
    case GCW_STYLE: return static_cast<WORD>(c.style);
    case GCW_ATOM: return c.atom;
  }
  // Indexes from 0 up address the extra bytes, and both bytes of the word must lie inside them.
  if (index < 0 || static_cast<size_t>(index) + 2 > c.extra.size()) return 0;
  // The low byte comes first: 0x34 followed by 0x12 reads as 0x1234.
  return static_cast<WORD>(c.extra[index] | (c.extra[index + 1] << 8));
}

WORD SetClassWord(HWND hwnd, int index, WORD value) {
  Window* w = win(hwnd);
  if (!w) return 0;
  Class& c = *w->cls;
  WORD old = GetClassWord(hwnd, index);
  switch (index) {
    case GCW_HBRBACKGROUND: c.background = value; return old;
    case GCW_HCURSOR: c.cursor = value; return old;
    case GCW_HICON:
      c.icon = value;
      // The class icon shows on each top-level window of the class, so the backend is told about
      // all of them.
      for (HWND t : win(st().desktop)->children)
        if (Window* tw = win(t); tw && tw->cls == &c && nbwin::desktop::backend().attributes_changed)
          nbwin::desktop::backend().attributes_changed(t);
      return old;
    case GCW_STYLE: c.style = value; return old;
    case GCW_HMODULE: c.instance = value; return old;
  }
  if (index < 0 || static_cast<size_t>(index) + 2 > c.extra.size()) return 0;
  c.extra[index] = static_cast<uint8_t>(value & 0xFF);
  c.extra[index + 1] = static_cast<uint8_t>(value >> 8);
  return old;
}

LONG GetClassLong(HWND hwnd, int index) {
  Window* w = win(hwnd);
  if (!w) return 0;
  Class& c = *w->cls;
  if (index == GCL_WNDPROC) return ProcToLong(c.proc);
  if (index < 0 || static_cast<size_t>(index) + 4 > c.extra.size()) return 0;
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | c.extra[index + i];
  return static_cast<LONG>(v);
}

LONG SetClassLong(HWND hwnd, int index, LONG value) {
  Window* w = win(hwnd);
  if (!w) return 0;
  Class& c = *w->cls;
  LONG old = GetClassLong(hwnd, index);
  if (index == GCL_WNDPROC) {
    // A raw address is refused with 0; the value has to come from ProcToLong. Windows copy the
    // procedure when they are created, so the change affects later ones.
    WNDPROC p = proc_of_token(value);
    if (!p) return 0;
    c.proc = p;
    return old;
  }
  if (index < 0 || static_cast<size_t>(index) + 4 > c.extra.size()) return 0;
  // Stored lowest byte first, the order GetClassLong reads back.
  for (int i = 0; i < 4; ++i)
    c.extra[index + i] = static_cast<uint8_t>((static_cast<uint32_t>(value) >> (8 * i)) & 0xFF);
  return old;
}

// Builds the window hidden and lets its procedure take part: WM_GETMINMAXINFO for framed top-level
// windows, then WM_NCCREATE, WM_CREATE, WM_SIZE and WM_MOVE, and the show at the end. Any of these
// may destroy the window, so wp is fetched again after each, and the call answers 0 once it is
// gone.
HWND CreateWindowEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x,
                    int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                    LPVOID param) {
  ensure_init();
  State& s = st();
  Class* c = find_class(className);
  if (!c) {
    // The desktop's own classes (controls, dialogs) exist from the start.
    nbwin::dlg::ensure_classes();
    c = find_class(className);
  }
  if (!c || c->name == "#32769") return 0;
  HWND owner = 0;
  HWND real_parent = s.desktop;
  // For a child the parent must be a live window other than the desktop. For others it names an
  // owner, and a child given there is replaced by its top-level window.
  if (style & WS_CHILD) {
    if (!win(parent) || parent == s.desktop) return 0;
    real_parent = parent;
  } else if (parent && parent != s.desktop) {
    Window* p = win(parent);
    if (!p) return 0;
    owner = top_of(p)->hwnd;
  }
  bool top = !(style & WS_CHILD);
  if (top && !(style & WS_POPUP)) {
    // Overlapped windows always have a caption.
    style |= WS_CAPTION | WS_CLIPSIBLINGS;
    bool pos_def = x == CW_USEDEFAULT, size_def = width == CW_USEDEFAULT;
    default_placement(x, y, width, height, pos_def, size_def);
  } else {
    // Defaults make sense for overlapped windows only; popups and children get 0 for both values
    // of the pair.
    if (x == CW_USEDEFAULT) x = y = 0;
    if (width == CW_USEDEFAULT) width = height = 0;
  }
  auto w = std::make_unique<Window>();
  Window* wp = w.get();
  // Top-level windows of a program on the desktop get the broker's handle,
  // unique across programs; the program falls back to its own if the
  // broker is gone.
  HWND h = top ? nbwin::desktop::new_window(c->name, windowName ? windowName : "", style) : 0;
  // If the broker's handle cannot be used here it is given back, and a local one is taken instead.
  if (h && !nbwin::handles::alloc_at(h, Kind::Window, wp)) {
    nbwin::desktop::window_gone(h);
    h = 0;
  }
  if (!h) h = nbwin::handles::alloc(Kind::Window, wp);
  if (!h) return 0;
  wp->hwnd = h;
  wp->cls = c;
  ++c->windows;
  // WS_VISIBLE is held back so that creation runs hidden and ShowWindow sees a real change at the
  // end.
  wp->style = style & ~WS_VISIBLE;
  wp->exstyle = exStyle;
  wp->parent = real_parent;
  wp->owner = owner;
  if (style & WS_CHILD) {
    // For a child the menu argument carries its id.
    wp->id = static_cast<WORD>(menu);
  } else {
    if (!menu && !c->menu_name.empty() && LoadMenu) {
      // A top-level window without a menu of its own gets the class menu.
      const std::string& n = c->menu_name;
      menu = n[0] == '#' ? LoadMenu(c->instance, MAKEINTRESOURCE(std::atoi(n.c_str() + 1)))
                         : LoadMenu(c->instance, n.c_str());
    }
    wp->menu = menu;
  }
  wp->instance = instance;
  wp->proc = c->proc;
  wp->extra.assign(static_cast<size_t>(c->wnd_extra), 0);
  wp->rect = {x, y, x + std::max(0, width), y + std::max(0, height)};
  wp->normal = wp->rect;
  // The map owns the window from here; wp still points at the same object.
  s.windows[h] = std::move(w);
  if (Window* p = win(real_parent)) {
    if (top)
      link(*wp, HWND_TOP);
    else
      p->children.push_back(h);  // children keep creation order
  }
  surface_for(*wp);

  // The size is held to the largest the window allows, before CREATESTRUCT is filled, so
  // WM_NCCREATE and WM_CREATE report the final numbers.
  if (top && (style & (WS_THICKFRAME | WS_CAPTION))) {
    MINMAXINFO mmi = minmax_for(*wp);
    if (!(wp = win(h))) return 0;
    int cw = wp->rect.right - wp->rect.left, ch = wp->rect.bottom - wp->rect.top;
    cw = std::clamp<int>(cw, 0, mmi.ptMaxTrackSize.x);
    ch = std::clamp<int>(ch, 0, mmi.ptMaxTrackSize.y);
    wp->rect.right = wp->rect.left + cw;
    wp->rect.bottom = wp->rect.top + ch;
    wp->normal = wp->rect;
    surface_for(*wp);
  }
  CREATESTRUCT cs{};
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menu;
  cs.hwndParent = (style & WS_CHILD) ? parent : owner;
  cs.cx = wp->rect.right - wp->rect.left;
  cs.cy = wp->rect.bottom - wp->rect.top;
  cs.x = wp->rect.left;
  cs.y = wp->rect.top;
  cs.style = static_cast<LONG>(style);
  cs.lpszName = windowName;
  cs.lpszClass = className;
  cs.dwExStyle = exStyle;
  // A refusal at this point frees the window without WM_DESTROY. A -1 from WM_CREATE goes through
  // DestroyWindow, because by then the procedure may have set things up that it clears on that
  // message.
  if (!SendMessage(h, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    free_window(h);
    return 0;
  }
  if (!win(h)) return 0;
  if (SendMessage(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(h);
    return 0;
  }
  if (!(wp = win(h))) return 0;
  RECT cr = client_in_window(*wp);
  SendMessage(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(cr.right - cr.left, cr.bottom - cr.top));
  if (!(wp = win(h))) return 0;
  cr = client_in_window(*wp);
  SendMessage(h, WM_MOVE, 0, MAKELPARAM(wp->rect.left + cr.left, wp->rect.top + cr.top));
  if (!(wp = win(h))) return 0;
  notify_parents(*wp, WM_CREATE);
  if (!(wp = win(h))) return 0;
  if (style & WS_VISIBLE) {
    int cmd = SW_SHOW;
    if (style & WS_MAXIMIZE) cmd = SW_SHOWMAXIMIZED;
    if (style & WS_MINIMIZE) cmd = SW_SHOWMINIMIZED;
    // Cleared because ShowWindow works out the new rectangle only when the state changes; with
    // WS_MAXIMIZE already set it would leave the size alone.
    wp->style &= ~(WS_MAXIMIZE | WS_MINIMIZE);
    ShowWindow(h, cmd);
  }
  return win(h) ? h : 0;
}

HWND CreateWindow(LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                  int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  return CreateWindowEx(0, className, windowName, style, x, y, width, height, parent, menu,
                        instance, param);
}

// Takes the window down in stages: parents told, owned windows destroyed, the window hidden,
// activation, focus and capture moved away, then the destroy messages and the release. The
// destroying mark turns a second call from a handler into FALSE. A window that vanishes along the
// way counts as success.
BOOL DestroyWindow(HWND hwnd) {
  State& s = st();
  Window* w = win(hwnd);
  if (!w || hwnd == s.desktop || w->destroying) return FALSE;
  notify_parents(*w, WM_DESTROY);
  // A parent's WM_PARENTNOTIFY handler may have destroyed the window or started to.
  if (!(w = win(hwnd)) || w->destroying) return FALSE;
  w->destroying = true;
  // Owned windows go first.
  std::vector<HWND> tops = win(s.desktop)->children;
  for (HWND t : tops)
    if (Window* o = win(t); o && o->owner == hwnd) DestroyWindow(t);
  if (!(w = win(hwnd))) return TRUE;
  // Hidden before the destroy messages, so the parent's area is repainted and the backend stops
  // showing it.
  if (w->style & WS_VISIBLE) {
    w->style &= ~WS_VISIBLE;
    if (!is_top(*w))
      if (Window* p = win(w->parent)) invalidate(*p, &w->rect, true, true);
    if (is_top(*w) && nbwin::desktop::backend().window_changed)
      nbwin::desktop::backend().window_changed(hwnd, false, w->rect);
  }
  // Passed on while the window still exists, so that it hears of its own deactivation.
  if (s.active == hwnd) activate_next(hwnd);
  if (!(w = win(hwnd))) return TRUE;
  if (s.focus && contains(hwnd, s.focus)) {
    // The focus window hears WM_KILLFOCUS while it still exists.
    set_focus_internal(!is_top(*w) && win(w->parent) ? w->parent : 0);
    if (!(w = win(hwnd))) return TRUE;
  }
  if (s.capture && contains(hwnd, s.capture)) s.capture = 0;
  send_destroy(hwnd);
  free_window(hwnd);
  return TRUE;
}

// Also true for another program's top-level window, so a true answer does not mean that win
// returns something.
BOOL IsWindow(HWND hwnd) {
  if (win(hwnd)) return TRUE;
  nbwin::desktop::RemoteWindow info;
  return foreign_info(hwnd, info) ? TRUE : FALSE;
}

// Finds ancestors at any depth but stops at the first window that is not a child, so an owned
// popup is not a child of its owner.
BOOL IsChild(HWND parent, HWND hwnd) {
  Window* w = win(hwnd);
  while (w && (w->style & WS_CHILD)) {
    if (w->parent == parent) return TRUE;
    w = win(w->parent);
  }
  return FALSE;
}

BOOL IsWindowVisible(HWND hwnd) {
  Window* w = win(hwnd);
  // For another program's window its style bit decides; for one of ours the ancestors must be
  // visible too.
  if (nbwin::desktop::RemoteWindow info; !w && foreign_info(hwnd, info))
    return (info.style & WS_VISIBLE) ? TRUE : FALSE;
  return w && visible_chain(*w) ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd) {
  Window* w = win(hwnd);
  if (nbwin::desktop::RemoteWindow info; !w && foreign_info(hwnd, info))
    return (info.style & WS_DISABLED) ? FALSE : TRUE;
  return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

// Answers whether the window was disabled before, not whether the call worked. WM_ENABLE goes out
// on a real change only.
BOOL EnableWindow(HWND hwnd, BOOL enable) {
  Window* w = win(hwnd);
  if (!w && foreign(hwnd))
    return static_cast<BOOL>(foreign_op(hwnd, nbwin::desktop::wire::Op::EnableWindow, enable ? 1 : 0));
  if (!w) return FALSE;
  BOOL was_disabled = (w->style & WS_DISABLED) ? TRUE : FALSE;
  if (enable && was_disabled) {
    w->style &= ~WS_DISABLED;
    SendMessage(hwnd, WM_ENABLE, TRUE, 0);
  } else if (!enable && !was_disabled) {
    w->style |= WS_DISABLED;
    // A disabled window cannot keep the focus, nor can a control inside it.
    if (st().focus && contains(hwnd, st().focus)) set_focus_internal(0);
    if (st().capture == hwnd) st().capture = 0;
    SendMessage(hwnd, WM_ENABLE, FALSE, 0);
  }
  return was_disabled;
}

BOOL IsIconic(HWND hwnd) {
  Window* w = win(hwnd);
  if (nbwin::desktop::RemoteWindow info; !w && foreign_info(hwnd, info))
    return (info.style & WS_MINIMIZE) ? TRUE : FALSE;
  return w && (w->style & WS_MINIMIZE) ? TRUE : FALSE;
}

BOOL IsZoomed(HWND hwnd) {
  Window* w = win(hwnd);
  if (nbwin::desktop::RemoteWindow info; !w && foreign_info(hwnd, info))
    return (info.style & WS_MAXIMIZE) ? TRUE : FALSE;
  return w && (w->style & WS_MAXIMIZE) ? TRUE : FALSE;
}

HWND GetParent(HWND hwnd) {
  Window* w = win(hwnd);
  if (!w) return 0;
  if (w->style & WS_CHILD) return w->parent;
  // For a window that is not a child this is the owner, which may be 0.
  return w->owner;
}

HWND SetParent(HWND child, HWND newParent) {
  Window* w = win(child);
  if (!w || !(w->style & WS_CHILD)) return 0;
  Window* p = newParent ? win(newParent) : win(desktop());
  // A window cannot be moved into itself or one of its descendants, as that would make a loop in
  // the tree and the walks up to the desktop would not end.
  if (!p || contains(child, p->hwnd)) return 0;
  HWND old = w->parent;
  bool vis = (w->style & WS_VISIBLE) != 0;
  if (vis)
    if (Window* op = win(old)) invalidate(*op, &w->rect, true, true);
  unlink(*w);
  w->parent = p->hwnd;
  // The child arrives on top of its new siblings. Its rectangle is untouched, so it keeps the same
  // coordinates inside the new client area.
  p->children.insert(p->children.begin(), child);
  drop_surface(*w);
  surface_for(*w);
  if (vis) invalidate_all(*w);
  return old;
}

HWND GetWindow(HWND hwnd, UINT relation) {
  Window* w = win(hwnd);
  if (!w) return 0;
  if (relation == GW_CHILD) return w->children.empty() ? 0 : w->children.front();
  if (relation == GW_OWNER) return w->owner;
  Window* p = win(w->parent);
  if (!p) return 0;
  const auto& sib = p->children;
  auto it = std::find(sib.begin(), sib.end(), hwnd);
  if (it == sib.end()) return 0;
  switch (relation) {
    case GW_HWNDFIRST: return sib.front();
    case GW_HWNDLAST: return sib.back();
    // Next means further down the z-order, towards the back of the list.
    case GW_HWNDNEXT: return it + 1 == sib.end() ? 0 : *(it + 1);
    case GW_HWNDPREV: return it == sib.begin() ? 0 : *(it - 1);
  }
  return 0;
}

HWND GetTopWindow(HWND hwnd) {
  Window* w = win(hwnd ? hwnd : desktop());
  return w && !w->children.empty() ? w->children.front() : 0;
}

HWND GetNextWindow(HWND hwnd, UINT relation) { return GetWindow(hwnd, relation); }

HWND GetDesktopWindow(void) {
  ensure_init();
  return desktop();
}

// The point is in the parent's client coordinates. Hidden children are passed over but disabled
// ones are found; a miss gives the parent, and a point outside the client area gives 0.
HWND ChildWindowFromPoint(HWND parent, POINT pt) {
  Window* p = win(parent);
  if (!p) return 0;
  RECT cr = client_in_window(*p);
  RECT client{0, 0, cr.right - cr.left, cr.bottom - cr.top};
  if (!PtInRect(&client, pt)) return 0;
  for (HWND h : p->children) {
    Window* c = win(h);
    if (c && (c->style & WS_VISIBLE) && PtInRect(&c->rect, pt)) return h;
  }
  return parent;
}

HWND WindowFromPoint(POINT pt) {
  ensure_init();
  Window* d = win(desktop());
  Window* found = nullptr;
  for (HWND h : d->children) {
    Window* c = win(h);
    if (c && (c->style & WS_VISIBLE) && PtInRect(&c->rect, pt)) {
      found = c;
      break;
    }
  }
  if (!found) return desktop();
  // Descend into enabled, visible children under the point.
  while (!(found->style & WS_MINIMIZE)) {
    int sx = 0, sy = 0;
    window_origin_on_screen(*found, sx, sy);
    RECT cr = client_in_window(*found);
    // Screen to client coordinates of the window reached so far, the space in which its children's
    // rectangles are kept.
    POINT local{pt.x - sx - cr.left, pt.y - sy - cr.top};
    RECT client{0, 0, cr.right - cr.left, cr.bottom - cr.top};
    if (!PtInRect(&client, local)) break;
    Window* next = nullptr;
    for (HWND h : found->children) {
      Window* c = win(h);
      // Disabled children are passed over, unlike in ChildWindowFromPoint, so the point falls to
      // what lies behind them or to the parent.
      if (c && (c->style & WS_VISIBLE) && !(c->style & WS_DISABLED) && PtInRect(&c->rect, local)) {
        next = c;
        break;
      }
    }
    if (!next) break;
    found = next;
  }
  return found->hwnd;
}

// Works out a target rectangle and style for the command, lets set_pos apply them, then settles
// owned windows and activation. The answer is whether the window was visible before, not whether
// the call succeeded.
BOOL ShowWindow(HWND hwnd, int cmd) {
  State& s = st();
  Window* w = win(hwnd);
  if (!w && foreign(hwnd))
    return static_cast<BOOL>(foreign_op(hwnd, nbwin::desktop::wire::Op::ShowWindow, static_cast<WPARAM>(cmd)));
  if (!w || hwnd == s.desktop) return FALSE;
  BOOL was_visible = (w->style & WS_VISIBLE) ? TRUE : FALSE;
  bool top = is_top(*w);
  if (cmd == SW_HIDE) {
    if (!was_visible) return FALSE;
    SendMessage(hwnd, WM_SHOWWINDOW, FALSE, 0);
    if (!win(hwnd)) return was_visible;
    set_pos(hwnd, 0, 0, 0, 0, 0,
            SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // A focus inside the hidden window moves to the parent, or is dropped for a top-level window.
    if ((w = win(hwnd)) && s.focus && contains(hwnd, s.focus)) {
      if (!top && win(w->parent))
        set_focus_internal(w->parent);
      else
        set_focus_internal(0);
    }
    return was_visible;
  }
  // An unknown command is treated as a plain show.
  if (cmd < 0 || cmd > SW_RESTORE) cmd = SW_SHOWNORMAL;
  bool minimize = cmd == SW_SHOWMINIMIZED || cmd == SW_MINIMIZE || cmd == SW_SHOWMINNOACTIVE;
  bool maximize = cmd == SW_SHOWMAXIMIZED;
  bool restore = cmd == SW_SHOWNORMAL || cmd == SW_RESTORE || cmd == SW_SHOWNOACTIVATE;
  bool activates = top && (cmd == SW_SHOWNORMAL || cmd == SW_SHOW || cmd == SW_SHOWMINIMIZED ||
                           cmd == SW_SHOWMAXIMIZED || cmd == SW_RESTORE);
  // Sent for a hidden window that is about to appear; changing the state of a visible one does not
  // send it.
  if (!was_visible) {
    SendMessage(hwnd, WM_SHOWWINDOW, TRUE, 0);
    if (!(w = win(hwnd))) return was_visible;
  }
  RECT target = w->rect;
  bool change = false;
  bool was_iconic = (w->style & WS_MINIMIZE) != 0;
  if (minimize && !(w->style & WS_MINIMIZE)) {
    // normal is the rectangle to come back to. It is not taken from a maximized window, whose
    // rectangle is the enlarged one; restore_maximized remembers that state instead.
    if (!(w->style & WS_MAXIMIZE)) w->normal = w->rect;
    w->restore_maximized = (w->style & WS_MAXIMIZE) != 0;
    target = icon_rect();
    if (!top) OffsetRect(&target, 0, 0);
    w->style = (w->style & ~WS_MAXIMIZE) | WS_MINIMIZE;
    change = true;
  } else if (maximize && !(w->style & WS_MAXIMIZE)) {
    if (!(w->style & WS_MINIMIZE)) w->normal = w->rect;
    // Cleared before minmax_for asks for the frame width, which is 0 for an icon.
    w->style &= ~WS_MINIMIZE;
    w->style |= WS_MAXIMIZE;
    MINMAXINFO mmi = minmax_for(*w);
    if (!(w = win(hwnd))) return was_visible;
    target = {mmi.ptMaxPosition.x, mmi.ptMaxPosition.y, mmi.ptMaxPosition.x + mmi.ptMaxSize.x,
              mmi.ptMaxPosition.y + mmi.ptMaxSize.y};
    change = true;
  } else if (restore && (w->style & (WS_MINIMIZE | WS_MAXIMIZE))) {
    // SW_RESTORE brings an icon that had been maximized back to that state, while SW_SHOWNORMAL
    // always returns to the normal rectangle.
    bool back_to_max = cmd == SW_RESTORE && (w->style & WS_MINIMIZE) && w->restore_maximized;
    w->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
    if (back_to_max) {
      w->style |= WS_MAXIMIZE;
      MINMAXINFO mmi = minmax_for(*w);
      if (!(w = win(hwnd))) return was_visible;
      target = {mmi.ptMaxPosition.x, mmi.ptMaxPosition.y, mmi.ptMaxPosition.x + mmi.ptMaxSize.x,
                mmi.ptMaxPosition.y + mmi.ptMaxSize.y};
    } else {
      target = w->normal;
    }
    w->restore_maximized = false;
    change = true;
  }
  // Z-order and activation are left out here; activation is decided below, from the command.
  UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
  if (!was_visible) flags |= SWP_SHOWWINDOW;
  if (!change) flags |= SWP_NOMOVE | SWP_NOSIZE;
  else flags |= SWP_FRAMECHANGED;
  set_pos(hwnd, 0, target.left, target.top, target.right - target.left,
          target.bottom - target.top, flags);
  if (!win(hwnd)) return was_visible;
  // On a change to or from an icon the owned windows follow: was_iconic true means this one has
  // just opened, so they are shown again.
  if (top && was_iconic != (IsIconic(hwnd) != FALSE)) {
    show_owned(hwnd, was_iconic);
    if (!win(hwnd)) return was_visible;
  }
  if (activates)
    activate(hwnd, WA_ACTIVE);
  else if (cmd == SW_MINIMIZE && s.active == hwnd)
    activate_next(hwnd);
  return was_visible;
}

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  if (!win(hwnd) && foreign(hwnd)) {
    // Moved by its own program; the rectangle mirror follows before it answers.
    nbwin::desktop::wire::Writer d;
    // The receiver reads these by position: the window to insert after, four 32 bit numbers and
    // the flags, 20 bytes in all.
    d.u16(insertAfter);
    for (int v : {x, y, cx, cy}) d.u32(static_cast<uint32_t>(v));
    d.u16(static_cast<uint16_t>(flags));
    LRESULT r = 0;
    nbwin::desktop::send(hwnd, 0, 0, 0, nbwin::desktop::wire::Op::SetPos, r, d.data());
    return static_cast<BOOL>(r);
  }
  return set_pos(hwnd, insertAfter, x, y, cx, cy, flags);
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  return SetWindowPos(hwnd, 0, x, y, width, height,
                      SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL BringWindowToTop(HWND hwnd) {
  Window* w = win(hwnd);
  if (!w && foreign(hwnd))
    return static_cast<BOOL>(foreign_op(hwnd, nbwin::desktop::wire::Op::BringToTop, 0));
  if (!w) return FALSE;
  if (is_top(*w) && (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED)) {
    activate(hwnd, WA_ACTIVE);
    // Needed even after activate, which returns early when the window is already the active one.
    raise_with_owned(hwnd);
  } else {
    link(*w, HWND_TOP);
    if (w->style & WS_VISIBLE) invalidate_all(*w);
  }
  return TRUE;
}

// Screen coordinates, at any depth in the tree. An unknown window gives an empty rectangle, so
// callers never read old values.
void GetWindowRect(HWND hwnd, LPRECT rect) {
  if (!rect) return;
  Window* w = win(hwnd);
  if (nbwin::desktop::RemoteWindow info; !w && foreign_info(hwnd, info)) {
    *rect = info.rect;  // a top-level window's rectangle is on the screen
    return;
  }
  if (!w) {
    *rect = RECT{};
    return;
  }
  int x = 0, y = 0;
  window_origin_on_screen(*w, x, y);
  *rect = {x, y, x + w->rect.right - w->rect.left, y + w->rect.bottom - w->rect.top};
}

void GetClientRect(HWND hwnd, LPRECT rect) {
  if (!rect) return;
  Window* w = win(hwnd);
  if (!w) {
    *rect = RECT{};
    return;
  }
  RECT c = client_in_window(*w);
  *rect = {0, 0, c.right - c.left, c.bottom - c.top};
}

// Moves the point by the client area's corner on the screen; ScreenToClient takes the same amount
// off again. With an unknown window the point is left as it was.
void ClientToScreen(HWND hwnd, LPPOINT pt) {
  Window* w = win(hwnd);
  if (!w || !pt) return;
  int x = 0, y = 0;
  window_origin_on_screen(*w, x, y);
  RECT c = client_in_window(*w);
  pt->x += x + c.left;
  pt->y += y + c.top;
}

void ScreenToClient(HWND hwnd, LPPOINT pt) {
  Window* w = win(hwnd);
  if (!w || !pt) return;
  int x = 0, y = 0;
  window_origin_on_screen(*w, x, y);
  RECT c = client_in_window(*w);
  pt->x -= x + c.left;
  pt->y -= y + c.top;
}

// Changes the look of the caption and nothing else; the active window stays the same.
BOOL FlashWindow(HWND hwnd, BOOL invert) {
  Window* w = win(hwnd);
  if (!w) return FALSE;
  BOOL was_active = st().active == hwnd ? TRUE : FALSE;
  SendMessage(hwnd, WM_NCACTIVATE, static_cast<WPARAM>(invert ? !was_active : was_active), 0);
  return was_active;
}

void SetWindowText(HWND hwnd, LPCSTR text) {
  if (win(hwnd)) {
    SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
  } else if (foreign(hwnd)) {
    // The text crosses by value; the title mirror follows before it answers.
    std::string t = text ? text : "";
    // Text longer than the limit of a message between programs is cut here.
    t.resize(std::min(t.size(), nbwin::desktop::wire::kMaxTitle));
    LRESULT r = 0;
    nbwin::desktop::send(hwnd, 0, 0, 0, nbwin::desktop::wire::Op::SetText, r,
                         std::vector<uint8_t>(t.begin(), t.end()));
  }
}

int GetWindowText(HWND hwnd, LPSTR buffer, int size) {
  // Another program's title comes from the mirrored information without a message. For our own
  // windows WM_GETTEXT is sent, so a procedure can supply its own text.
  if (nbwin::desktop::RemoteWindow info; foreign_info(hwnd, info)) return copy_out(info.title, buffer, size);
  if (!win(hwnd) || !buffer || size <= 0) return 0;
  return static_cast<int>(
      SendMessage(hwnd, WM_GETTEXT, static_cast<WPARAM>(std::min(size, 0xFFFF)),
                  reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLength(HWND hwnd) {
  if (nbwin::desktop::RemoteWindow info; foreign_info(hwnd, info))
    return static_cast<int>(info.title.size());
  if (!win(hwnd)) return 0;
  return static_cast<int>(SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

WORD GetWindowWord(HWND hwnd, int index) {
  Window* w = win(hwnd);
  if (nbwin::desktop::RemoteWindow info; !w && index >= 0 && foreign_info(hwnd, info)) {
    // The mirrored extra bytes follow the same rule as local ones: both must exist, or the answer
    // is 0.
    if (static_cast<size_t>(index) + 2 > info.words.size()) return 0;
    return static_cast<WORD>(info.words[index] | (info.words[index + 1] << 8));
  }
  if (!w) return 0;
  switch (index) {
    case GWW_HINSTANCE: return w->instance;
    case GWW_HWNDPARENT: return (w->style & WS_CHILD) ? w->parent : w->owner;
    case GWW_ID: return w->id;
  }
  if (index < 0 || static_cast<size_t>(index) + 2 > w->extra.size()) return 0;
  return static_cast<WORD>(w->extra[index] | (w->extra[index + 1] << 8));
}

WORD SetWindowWord(HWND hwnd, int index, WORD value) {
  Window* w = win(hwnd);
  if (!w) return 0;
  WORD old = GetWindowWord(hwnd, index);
  switch (index) {
    case GWW_HINSTANCE: w->instance = value; return old;
    case GWW_ID: w->id = value; return old;
    case GWW_HWNDPARENT:
      // For a child this word changes the place in the tree. For others it sets the owner, always
      // a top-level window, and the desktop or a dead handle clears it.
      if (w->style & WS_CHILD) {
        SetParent(hwnd, value);
      } else {
        Window* o = win(value);
        w->owner = o && o->hwnd != desktop() ? top_of(o)->hwnd : 0;
      }
      return old;
  }
  if (index < 0 || static_cast<size_t>(index) + 2 > w->extra.size()) return 0;
  w->extra[index] = static_cast<uint8_t>(value & 0xFF);
  w->extra[index + 1] = static_cast<uint8_t>(value >> 8);
  // Other programs read these bytes from a mirror, which needs refreshing only when the value
  // differs.
  if (old != value) nbwin::desktop::window_changed(hwnd);
  return old;
}

// The same procedure gets the same token each time: the third one registered is 0x7E000003. A
// value that is already a token comes back unchanged, and 0 means null or a full table.
LONG ProcToLong(WNDPROC proc) {
  if (!proc) return 0;
  if (proc_of_token(static_cast<LONG>(reinterpret_cast<intptr_t>(proc))))
    return static_cast<LONG>(reinterpret_cast<intptr_t>(proc));  // already a token
  auto& t = st().tokens;
  auto it = std::find(t.begin(), t.end(), proc);
  size_t i = static_cast<size_t>(it - t.begin());
  if (it == t.end()) {
    if (t.size() >= kTokenSpan) return 0;
    t.push_back(proc);
  }
  return static_cast<LONG>(kTokenBase + i + 1);
}

LONG GetWindowLong(HWND hwnd, int index) {
  Window* w = win(hwnd);
  if (nbwin::desktop::RemoteWindow info; !w && foreign_info(hwnd, info)) {
    // Another program's procedure is nothing this program can call.
    if (index == GWL_STYLE) return static_cast<LONG>(info.style);
    if (index < 0 || static_cast<size_t>(index) + 4 > info.words.size()) return 0;
    uint32_t v = 0;
    // Starts with the highest byte, so bytes 0x78, 0x56, 0x34, 0x12 give 0x12345678.
    for (int i = 3; i >= 0; --i) v = (v << 8) | info.words[index + i];
    return static_cast<LONG>(v);
  }
  if (!w) return 0;
  switch (index) {
    case GWL_WNDPROC: return ProcToLong(w->proc);
    case GWL_STYLE: return static_cast<LONG>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG>(w->exstyle);
  }
  if (index < 0 || static_cast<size_t>(index) + 4 > w->extra.size()) return 0;
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | w->extra[index + i];
  return static_cast<LONG>(v);
}

LONG SetWindowLong(HWND hwnd, int index, LONG value) {
  Window* w = win(hwnd);
  if (!w) return 0;
  LONG old = GetWindowLong(hwnd, index);
  switch (index) {
    case GWL_WNDPROC: {
      // Takes tokens only, so pass the result of ProcToLong or an earlier GetWindowLong.
      WNDPROC p = proc_of_token(value);
      if (!p) return 0;
      w->proc = p;
      return old;
    }
    // Stores the bits without moving or repainting anything. A change that alters the client area
    // needs a SetWindowPos with SWP_FRAMECHANGED afterwards, as set_shown does.
    case GWL_STYLE:
    case GWL_EXSTYLE:
      (index == GWL_STYLE ? w->style : w->exstyle) = static_cast<DWORD>(value);
      if (is_top(*w) && nbwin::desktop::backend().attributes_changed)
        nbwin::desktop::backend().attributes_changed(hwnd);
      return old;
  }
  if (index < 0 || static_cast<size_t>(index) + 4 > w->extra.size()) return 0;
  for (int i = 0; i < 4; ++i)
    w->extra[index + i] = static_cast<uint8_t>((static_cast<uint32_t>(value) >> (8 * i)) & 0xFF);
  if (old != value) nbwin::desktop::window_changed(hwnd);
  return old;
}

// Hands back the previous procedure, which the new one reaches through CallWindowProc for messages
// it does not handle. A token is turned into the address first.
WNDPROC SubclassWindow(HWND hwnd, WNDPROC proc) {
  Window* w = win(hwnd);
  if (!w || !proc) return nullptr;
  WNDPROC old = w->proc;
  if (WNDPROC real = proc_of_token(static_cast<LONG>(reinterpret_cast<intptr_t>(proc))))
    proc = real;
  w->proc = proc;
  return old;
}

HWND FindWindow(LPCSTR className, LPCSTR windowName) {
  ensure_init();
  Class* c = nullptr;
  if (className) {
    // A class this program never registered may be another program's.
    c = find_class(className);
    if (!c) return nbwin::desktop::find_window(className, windowName);
  }
  // This program's top-level windows are tried first, from the top down, and other programs' after
  // them. A null class or name matches anything; titles compare without regard to case.
  for (HWND h : win(desktop())->children) {
    Window* w = win(h);
    if (!w || w->destroying) continue;
    if (c && w->cls != c) continue;
    if (windowName && strcasecmp(w->text.c_str(), windowName) != 0) continue;
    return h;
  }
  return nbwin::desktop::find_window(className, windowName);
}

BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam) {
  ensure_init();
  if (!proc) return FALSE;
  // A copy, as the callback may create or destroy windows; those gone since are skipped.
  std::vector<HWND> tops = win(desktop())->children;
  for (HWND h : tops)
    if (win(h) && !proc(h, lParam)) return FALSE;
  for (HWND h : nbwin::desktop::other_windows())
    if (!proc(h, lParam)) return FALSE;
  return TRUE;
}

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam) {
  if (!proc || !win(parent)) return FALSE;
  return enum_children(parent, proc, lParam) ? TRUE : FALSE;
}

HWND SetActiveWindow(HWND hwnd) {
  ensure_init();
  HWND old = st().active;
  Window* w = win(hwnd);
  if (!w || !is_top(*w)) return 0;
  activate(hwnd, WA_ACTIVE);
  return old;
}

HWND GetActiveWindow(void) { return st().active; }

HWND SetFocus(HWND hwnd) {
  ensure_init();
  State& s = st();
  // Taken before any activation, which can itself move the focus.
  HWND old = s.focus;
  if (!hwnd) {
    set_focus_internal(0);
    return old;
  }
  Window* w = win(hwnd);
  if (!w && foreign(hwnd)) return static_cast<HWND>(foreign_op(hwnd, nbwin::desktop::wire::Op::SetFocus, 0));
  if (!w || hwnd == s.desktop) return 0;
  Window* top = top_of(w);
  // The top-level window is activated first. Its WM_ACTIVATE handling may put the focus on that
  // window, and the call below then moves it to the one asked for.
  if (top && s.active != top->hwnd) {
    activate(top->hwnd, WA_ACTIVE);
    if (!win(hwnd)) return old;
  }
  set_focus_internal(hwnd);
  return old;
}

HWND GetFocus(void) { return st().focus; }

HWND SetCapture(HWND hwnd) {
  HWND old = st().capture;
  // An unknown handle leaves the capture where it is. The backend hears about a change, not a
  // repeat.
  if (win(hwnd)) {
    st().capture = hwnd;
    if (old != hwnd && nbwin::desktop::backend().capture_changed)
      nbwin::desktop::backend().capture_changed(hwnd);
  }
  return old;
}

void ReleaseCapture(void) {
  if (!st().capture) return;
  st().capture = 0;
  if (nbwin::desktop::backend().capture_changed) nbwin::desktop::backend().capture_changed(0);
}

HWND GetCapture(void) { return st().capture; }

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return call_proc(proc, hwnd, msg, wParam, lParam);
}

BOOL ExitWindows(DWORD, UINT) {
  ensure_init();
  // Every program's top-level windows: ours, then the desktop's others.
  std::vector<HWND> tops = win(desktop())->children;
  std::vector<HWND> others = nbwin::desktop::other_windows();
  tops.insert(tops.end(), others.begin(), others.end());
  bool ok = true;
  // The first refusal ends the questions, but the loop after it tells each window the outcome,
  // including those never asked.
  for (HWND h : tops)
    if (IsWindow(h) && !SendMessage(h, WM_QUERYENDSESSION, 0, 0)) {
      ok = false;
      break;
    }
  for (HWND h : tops)
    if (IsWindow(h)) SendMessage(h, WM_ENDSESSION, ok ? TRUE : FALSE, 0);
  return ok ? TRUE : FALSE;
}

// What a window does when its procedure leaves a message alone. Many effects are chained: a
// caption button becomes WM_SYSCOMMAND, SC_CLOSE becomes WM_CLOSE, and WM_CLOSE destroys, so a
// procedure can step in at any stage.
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Window* w = win(hwnd);
  if (!w) return 0;
  switch (msg) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
      if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) w->text = cs->lpszName;
      return TRUE;
    }
    case WM_SETTEXT: {
      auto* text = reinterpret_cast<const char*>(lParam);
      w->text = text ? text : "";
      if (is_top(*w) && nbwin::desktop::backend().attributes_changed)
        nbwin::desktop::backend().attributes_changed(hwnd);
      if ((w->style & WS_CAPTION) == WS_CAPTION) {
        w->nc_dirty = true;
        if (visible_chain(*w)) draw_frame(hwnd);
      }
      return TRUE;
    }
    case WM_GETTEXT: {
      auto* buf = reinterpret_cast<char*>(lParam);
      if (!buf || wParam == 0) return 0;
      // wParam counts the end mark, so one place is kept for it: a size of 5 copies at most 4
      // characters.
      size_t n = std::min<size_t>(wParam - 1u, w->text.size());
      memcpy(buf, w->text.data(), n);
      buf[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(w->text.size());
    case WM_PAINT: {
      // The pair marks the area as painted; otherwise the same WM_PAINT would keep coming back.
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_NCPAINT: draw_frame(hwnd); return 0;
    // Records how the caption should look and draws it at once if it can be seen. TRUE lets the
    // change go ahead.
    case WM_NCACTIVATE:
      w->caption_active = wParam != FALSE;
      if (visible_chain(*w) && (w->style & WS_CAPTION) == WS_CAPTION) {
        w->nc_dirty = true;
        draw_frame(hwnd);
      }
      return TRUE;
    case WM_ICONERASEBKGND: {
      // An icon sits on the desktop: its background is the desktop's.
      auto hdc = static_cast<HDC>(wParam);
      if (!hdc) return 0;
      RECT rc;
      GetClientRect(hwnd, &rc);
      return erase_background(hdc, rc, static_cast<HBRUSH>(COLOR_BACKGROUND + 1));
    }
    case WM_ERASEBKGND: {
      HBRUSH brush = w->cls->background;
      auto hdc = static_cast<HDC>(wParam);
      // Without a class brush the answer is 0, which says the background was not erased.
      if (!brush || !hdc) return 0;
      RECT rc;
      GetClientRect(hwnd, &rc);
      return erase_background(hdc, rc, brush);
    }
    case WM_ACTIVATE:
      // Gives a newly active window the focus. A program that wants it on a control handles
      // WM_ACTIVATE or moves it on WM_SETFOCUS.
      if (wParam != WA_INACTIVE && !IsIconic(hwnd)) SetFocus(hwnd);
      return 0;
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_QUERYENDSESSION:
    case WM_QUERYOPEN: return TRUE;
    case WM_SYSCOMMAND:
      // The low four bits carry details of the request and are not part of the command.
      switch (wParam & 0xFFF0) {
        case SC_KEYMENU:
        case SC_MOUSEMENU:
        case SC_VSCROLL:
        case SC_HSCROLL:
          if (ui_hooks().sys_command) ui_hooks().sys_command(hwnd, wParam, lParam);
          return 0;
        case SC_CLOSE:
          if (!(w->cls->style & CS_NOCLOSE)) SendMessage(hwnd, WM_CLOSE, 0, 0);
          return 0;
        case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); return 0;
        case SC_MAXIMIZE: ShowWindow(hwnd, SW_SHOWMAXIMIZED); return 0;
        case SC_RESTORE:
          // An icon may refuse to open.
          if (IsIconic(hwnd) && !SendMessage(hwnd, WM_QUERYOPEN, 0, 0)) return 0;
          ShowWindow(hwnd, SW_RESTORE);
          return 0;
      }
      return 0;
    case WM_KEYDOWN:
      if (wParam == VK_F10 && ui_hooks().menu_key) ui_hooks().menu_key(hwnd, msg, wParam, lParam);
      return 0;
    case WM_SYSKEYUP:
    case WM_SYSCHAR:
      if (ui_hooks().menu_key) ui_hooks().menu_key(hwnd, msg, wParam, lParam);
      return 0;
    case WM_NCLBUTTONDOWN: {
      // Screen coordinates can be negative, so each half is read as a signed 16 bit value.
      POINT pt{static_cast<int16_t>(LOWORD(lParam)), static_cast<int16_t>(HIWORD(lParam))};
      int hit = static_cast<int16_t>(wParam);
      if ((hit == HTMENU || hit == HTSYSMENU || hit == HTVSCROLL || hit == HTHSCROLL) &&
          ui_hooks().nc_button_down && ui_hooks().nc_button_down(hwnd, hit, pt))
        return 0;
      if (hit == HTMINBUTTON) SendMessage(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, lParam);
      if (hit == HTMAXBUTTON)
        SendMessage(hwnd, WM_SYSCOMMAND, IsZoomed(hwnd) ? SC_RESTORE : SC_MAXIMIZE, lParam);
      return 0;
    }
    case WM_NCLBUTTONDBLCLK:
      // An icon is restored even without a maximize box; an open window needs the box to switch
      // between maximized and normal.
      if (wParam == HTCAPTION && IsIconic(hwnd))
        SendMessage(hwnd, WM_SYSCOMMAND, SC_RESTORE, lParam);
      else if (wParam == HTCAPTION && (w->style & WS_MAXIMIZEBOX))
        SendMessage(hwnd, WM_SYSCOMMAND, IsZoomed(hwnd) ? SC_RESTORE : SC_MAXIMIZE, lParam);
      if (wParam == HTSYSMENU) SendMessage(hwnd, WM_SYSCOMMAND, SC_CLOSE, lParam);
      return 0;
    case WM_SYSKEYDOWN:
      if (ui_hooks().menu_key && ui_hooks().menu_key(hwnd, msg, wParam, lParam)) return 0;
      // Bit 29 is set while Alt is down. The close is posted to the top-level window, not sent, so
      // it runs after the key message has been dealt with.
      if (wParam == VK_F4 && (lParam & (1L << 29))) {
        Window* t = top_of(w);
        if (t) PostMessage(t->hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
      }
      return 0;
    case WM_NCHITTEST: {
      POINT pt{static_cast<int16_t>(LOWORD(lParam)), static_cast<int16_t>(HIWORD(lParam))};
      return hit_test(*w, pt);
    }
    case WM_SETCURSOR: {
      // The parent is asked first, and TRUE from it stops the child from setting a cursor of its
      // own.
      if ((w->style & WS_CHILD) && win(w->parent) &&
          SendMessage(w->parent, WM_SETCURSOR, wParam, lParam))
        return TRUE;
      if (!(w = win(hwnd))) return TRUE;
      int hit = static_cast<int16_t>(LOWORD(lParam));
      if (hit == HTCLIENT) {
        if (w->cls->cursor) SetCursor(w->cls->cursor);
        return w->cls->cursor ? TRUE : FALSE;
      }
      // A button press that hit no usable window, such as one blocked by a modal dialog, is
      // answered with a beep.
      if (hit == HTERROR && (HIWORD(lParam) == WM_LBUTTONDOWN ||
                             HIWORD(lParam) == WM_RBUTTONDOWN))
        MessageBeep(0);
      SetCursor(LoadCursor(0, IDC_ARROW));
      return FALSE;
    }
    case WM_MOUSEACTIVATE:
      if ((w->style & WS_CHILD) && win(w->parent)) {
        // A parent's non-zero answer decides for the child.
        LRESULT r = SendMessage(w->parent, WM_MOUSEACTIVATE, wParam, lParam);
        if (r) return r;
      }
      return MA_ACTIVATE;
    // WM_MOVE and WM_SIZE come from here, so a procedure that handles this message itself does not
    // receive them. A frame change counts as a new size even if the outer rectangle is the same,
    // because the client area may differ.
    case WM_WINDOWPOSCHANGED: {
      auto* wp = reinterpret_cast<const WINDOWPOS*>(lParam);
      if (!wp) return 0;
      RECT cr = client_in_window(*w);
      if (!(wp->flags & SWP_NOMOVE))
        SendMessage(hwnd, WM_MOVE, 0,
                    MAKELPARAM(w->rect.left + cr.left, w->rect.top + cr.top));
      if (!(w = win(hwnd))) return 0;
      if (!(wp->flags & SWP_NOSIZE) || (wp->flags & SWP_FRAMECHANGED)) {
        cr = client_in_window(*w);
        WPARAM kind = (w->style & WS_MINIMIZE)   ? SIZE_MINIMIZED
                      : (w->style & WS_MAXIMIZE) ? SIZE_MAXIMIZED
                                                 : SIZE_RESTORED;
        SendMessage(hwnd, WM_SIZE, kind, MAKELPARAM(cr.right - cr.left, cr.bottom - cr.top));
      }
      return 0;
    }
    case WM_CANCELMODE:
      if (st().capture == hwnd) st().capture = 0;
      return 0;
    case WM_SHOWWINDOW:
      return 0;
    case WM_SETREDRAW:
      // Just sets the mark; nothing is repainted when drawing is turned back on.
      w->no_redraw = wParam == FALSE;
      return 0;
  }
  return 0;
}

}  // extern "C"

// ---- window manager events from the backend ----
namespace nbwin::desktop {

void input_window_moved(HWND hwnd, const RECT& r) {
  user::Window* w = user::win(hwnd);
  // An icon's rectangle is chosen by ShowWindow and is not taken from the backend.
  if (!w || !user::is_top(*w) || (w->style & WS_MINIMIZE)) return;
  // set_pos reports its result to the backend, so an echo of our own move has to end here.
  if (EqualRect(&w->rect, &r)) return;
  user::set_pos(hwnd, 0, r.left, r.top, r.right - r.left, r.bottom - r.top,
                SWP_NOZORDER | SWP_NOACTIVATE);
}

// Posted, so the close runs from the message loop and the program can still refuse it. A disabled
// window, such as the owner of a modal dialog, ignores the request.
void input_close(HWND hwnd) {
  if (user::Window* w = user::win(hwnd); w && user::is_top(*w) && !(w->style & WS_DISABLED))
    PostMessage(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void input_iconified(HWND hwnd, bool iconic) {
  user::Window* w = user::win(hwnd);
  // A report of the state the window already has is dropped, which also ends the echo of our own
  // change.
  if (!w || !user::is_top(*w) || (IsIconic(hwnd) != FALSE) == iconic) return;
  ShowWindow(hwnd, iconic ? SW_SHOWMINNOACTIVE : SW_RESTORE);
}

void input_activate(HWND hwnd) {
  user::ensure_init();
  if (hwnd) {
    user::Window* w = user::win(hwnd);
    if (w && user::is_top(*w) && (w->style & WS_DISABLED)) {
      // The owner of a modal dialog: the dialog takes the activation.
      for (HWND h : user::win(user::desktop())->children) {
        user::Window* o = user::win(h);
        if (o && o->owner == hwnd && (o->style & WS_VISIBLE) && !(o->style & WS_DISABLED)) {
          w = o;
          hwnd = h;
          break;
        }
      }
    }
    // No enabled window was found to take the activation, so the present one stays.
    if (!w || !user::is_top(*w) || (w->style & WS_DISABLED)) return;
    // Focus coming back to the window that had it: the focus inside stays.
    if (user::st().active == hwnd) return;
    user::activate(hwnd, WA_ACTIVE);
    return;
  }
  // A handle of 0 means the activation has left this program.
  user::activate(0, WA_INACTIVE);
}

}  // namespace nbwin::desktop
