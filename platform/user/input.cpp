// Keyboard and mouse: the input queue that backends fill, key state (the
// layer owns the NumLock, CapsLock and ScrollLock toggles), key message
// lParam bits, TranslateMessage on the US keyboard, mouse messages with hit
// testing, click activation and double clicks, cursors, the caret and
// MessageBeep.
#include <cairo.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "desktop/backend.h"
#include "gdi/target.h"
#include "kernel/clock.h"
#include "kernel/handles.h"
#include "user/internal.h"
#include "win/gdi.h"
#include "win/resource.h"
#include "win/testing.h"
#include "win/time.h"

namespace nbwin::user {
namespace {

// Turns raw keyboard and mouse input into window messages. The input functions of the desktop
// namespace update the key state as of now and queue an InputEvent; input_peek works out what
// message an event would make at this moment, and input_remove takes the event out, brings the key
// state the program sees up to that message, and runs click activation. The testing functions
// enter through the same desktop functions as a backend. The caret and the cursors live in the
// same State, which reset_input replaces as a whole.
constexpr size_t kInputLimit = 1024;

// The last button press read from the queue, against which is_double measures the next one. Button
// 0 matches no press, so a cleared Click cannot start a double click.
struct Click {
  int button = 0;
  HWND hwnd = 0;
  DWORD time = 0;
  POINT pt{};
};

struct Caret {
  HWND owner = 0;
  int width = 0;
  int height = 0;
  // In client coordinates of the owner; invert_caret adds the client origin.
  POINT pos{};
  int hide = 1;     // ShowCaret calls owed before it shows
  bool on = false;  // currently drawn
  // Tick, in milliseconds, at which caret_tick next turns the caret over.
  uint32_t next = 0;
};

// In both key arrays bit 0x80 means down and bit 0x01 is the toggle. `async` changes when input
// arrives and `sync` when its message is taken from the queue, so a program that lags behind still
// sees the keys as they were for the message it is handling.
struct State {
  std::deque<InputEvent> events;
  std::array<BYTE, 256> sync{};   // GetKeyState: as of the last key message read
  std::array<BYTE, 256> async{};  // GetAsyncKeyState: as the keyboard is now
  // Set by each press and cleared when GetAsyncKeyState reports it in its low bit.
  std::array<bool, 256> pressed_since{};
  POINT cursor{0, 0};
  Click last_click;
  bool clip_cursor = false;
  RECT cursor_clip{};
  int show_cursor = 0;
  HCURSOR cursor_handle = 0;
  // Holds loaded and created cursors alike; reset_input walks this map to release the handles.
  std::map<HCURSOR, std::string> cursor_names;
  std::map<std::string, HCURSOR> cursors;  // "<instance>:<name>" -> handle
  std::map<HCURSOR, nbwin::testing::CreatedCursor> created;  // CreateCursor
  std::vector<UINT> beeps;
  Caret caret;
  UINT blink = 500;
  UINT dblclk = 500;
  bool swap = false;
  // The character the desktop's layout gave the key message read last.
  struct LastKey {
    UINT vk = 0;
    LPARAM lparam = 0;
    // -1 means the layout said nothing and the US table decides; 0 means the key makes no
    // character.
    int ch = -1;
  } last_key;
};

State& st() {
  static State s;
  return s;
}

bool down(const std::array<BYTE, 256>& ks, UINT vk) { return (ks[vk & 0xFF] & 0x80) != 0; }

// Read from `async` as an event is queued, so the MK_ bits belong to the moment of the input and
// not to the moment the message is read.
WPARAM key_flags() {
  State& s = st();
  WPARAM f = 0;
  if (down(s.async, VK_LBUTTON)) f |= MK_LBUTTON;
  if (down(s.async, VK_RBUTTON)) f |= MK_RBUTTON;
  if (down(s.async, VK_MBUTTON)) f |= MK_MBUTTON;
  if (down(s.async, VK_SHIFT)) f |= MK_SHIFT;
  if (down(s.async, VK_CONTROL)) f |= MK_CONTROL;
  return f;
}

void push(const InputEvent& e) {
  State& s = st();
  if (s.events.size() >= kInputLimit) return;  // the keyboard buffer is full: dropped
  s.events.push_back(e);
}

bool is_toggle(UINT vk) { return vk == VK_NUMLOCK || vk == VK_CAPITAL || vk == VK_SCROLL; }

// Every key keeps a toggle bit. For CapsLock starting at 0x00, a press gives 0x81, repeats leave
// it, the release gives 0x01, the next press 0x80 and its release 0x00.
void apply_key(std::array<BYTE, 256>& ks, UINT vk, bool up) {
  BYTE& b = ks[vk & 0xFF];
  if (up) {
    b &= static_cast<BYTE>(~0x80);
  } else {
    if (!(b & 0x80)) b ^= 0x01;  // toggles flip on each press, not on repeats
    b |= 0x80;
  }
}

// The character a key makes on the US keyboard, or -1.
int char_for(UINT vk, const std::array<BYTE, 256>& ks) {
  bool shift = down(ks, VK_SHIFT), ctrl = down(ks, VK_CONTROL), alt = down(ks, VK_MENU);
  bool caps = (ks[VK_CAPITAL] & 1) != 0;
  // Ctrl and Alt together make no character on this layout.
  if (ctrl && alt) return -1;
  if (vk >= 'A' && vk <= 'Z') {
    // Ctrl with a letter gives the control codes 1 to 26: Ctrl+C is 3.
    if (ctrl) return static_cast<int>(vk - 'A' + 1);
    // Shift and CapsLock cancel each other, so Shift+A with CapsLock on gives 'a'.
    bool upper = shift != caps;
    return static_cast<int>(upper ? vk : vk - 'A' + 'a');
  }
  if (vk >= '0' && vk <= '9') {
    if (ctrl) return -1;
    static const char shifted[] = ")!@#$%^&*(";
    // The string is indexed by the digit: Shift+2 picks '@'.
    return shift ? shifted[vk - '0'] : static_cast<int>(vk);
  }
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return ctrl ? -1 : static_cast<int>('0' + vk - VK_NUMPAD0);
  switch (vk) {
    case VK_SPACE: return ' ';
    case VK_RETURN: return ctrl ? '\n' : '\r';
    case VK_BACK: return ctrl ? 0x7F : 0x08;
    case VK_TAB: return ctrl ? -1 : '\t';
    case VK_ESCAPE: return 0x1B;
    case VK_CANCEL: return ctrl ? 0x03 : -1;
    case VK_MULTIPLY: return '*';
    case VK_ADD: return '+';
    case VK_SUBTRACT: return '-';
    case VK_DECIMAL: return '.';
    case VK_DIVIDE: return '/';
  }
  // `ctrl` is the character made with Ctrl held, -1 for none: Ctrl+[ gives 0x1B, while Ctrl+;
  // gives nothing.
  struct Oem {
    UINT vk;
    char plain, shifted;
    int ctrl;
  };
  static const Oem oem[] = {
      {VK_OEM_1, ';', ':', -1},      {VK_OEM_PLUS, '=', '+', -1},  {VK_OEM_COMMA, ',', '<', -1},
      {VK_OEM_MINUS, '-', '_', 0x1F}, {VK_OEM_PERIOD, '.', '>', -1}, {VK_OEM_2, '/', '?', -1},
      {VK_OEM_3, '`', '~', -1},      {VK_OEM_4, '[', '{', 0x1B},   {VK_OEM_5, '\\', '|', 0x1C},
      {VK_OEM_6, ']', '}', 0x1D},    {VK_OEM_7, '\'', '"', -1},    {VK_OEM_102, '\\', '|', 0x1C},
  };
  for (const Oem& o : oem)
    if (o.vk == vk) return ctrl ? o.ctrl : (shift ? o.shifted : o.plain);
  return -1;
}

// `sys` comes in with the event's own flag and is only ever raised here, never cleared. Returns 0
// when there is neither a focus window nor an active one.
HWND key_target(bool& sys) {
  HWND f = GetFocus();
  if (f && win(f)) return f;
  // No focus: the active window gets the keys as system keys.
  sys = true;
  HWND a = GetActiveWindow();
  return win(a) ? a : 0;
}

UINT key_message(const InputEvent& e, bool sys) {
  if (e.kind == InputEvent::Char) return sys ? WM_SYSCHAR : WM_CHAR;
  if (sys) return e.up ? WM_SYSKEYUP : WM_SYSKEYDOWN;
  return e.up ? WM_KEYUP : WM_KEYDOWN;
}

bool is_button_down(UINT m) {
  return m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN || m == WM_MBUTTONDOWN;
}

int button_of(UINT m) {
  switch (m) {
    case WM_LBUTTONDOWN: return 1;
    case WM_RBUTTONDOWN: return 2;
    case WM_MBUTTONDOWN: return 3;
  }
  return 0;
}

// A press counts as the second of a pair only with the same button on the same window, soon enough
// and close enough to the first. The class style CS_DBLCLKS is asked for in the client area only;
// captions and frames take double clicks without it.
bool is_double(const InputEvent& e, HWND target, bool client) {
  State& s = st();
  if (!is_button_down(e.mouse_msg)) return false;
  Window* w = win(target);
  if (!w) return false;
  if (client && !(w->cls->style & CS_DBLCLKS)) return false;
  const Click& c = s.last_click;
  if (c.button != button_of(e.mouse_msg) || c.hwnd != target) return false;
  // The limit itself still counts: at 500 ms a press at 1000 pairs with one at 1500, but not with
  // one at 1501.
  if (e.time - c.time > s.dblclk) return false;
  // The metric is the full width of the area, so half of it is allowed to each side: a width of 4
  // lets the mouse stray 2 pixels left or right.
  return std::abs(e.pt.x - c.pt.x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
         std::abs(e.pt.y - c.pt.y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2;
}

// The message an event makes now; false when it has nowhere to go.
bool convert(const InputEvent& e, MSG& m, LONG* hit_out) {
  m = MSG{};
  m.time = e.time;
  m.pt = e.pt;
  if (e.kind != InputEvent::Mouse) {
    bool sys = e.sys;
    HWND t = key_target(sys);
    if (!t) return false;
    m.hwnd = t;
    m.message = key_message(e, sys);
    m.wParam = static_cast<WPARAM>(e.kind == InputEvent::Char ? e.ch : e.vk);
    m.lParam = e.key_lparam;
    return true;
  }
  // A window with the capture gets the mouse wherever it is, always as client messages and without
  // a hit test.
  HWND t = GetCapture();
  LONG hit = HTCLIENT;
  if (!t || !win(t)) {
    t = WindowFromPoint(e.pt);
    if (!t || t == desktop()) return false;
    Window* tw = win(t);
    Window* top = top_of(tw);
    if (top && (top->style & WS_DISABLED)) return false;
    // The answer is a 16-bit code, and the cast keeps negative ones such as HTTRANSPARENT (-1)
    // negative. The send runs the window's own procedure, which may destroy the window, hence the
    // check that follows.
    hit = static_cast<LONG>(static_cast<int16_t>(
        SendMessage(t, WM_NCHITTEST, 0, MAKELPARAM(e.pt.x, e.pt.y))));
    if (!win(t)) return false;
  }
  if (hit_out) *hit_out = hit;
  m.hwnd = t;
  bool client = hit == HTCLIENT;
  UINT msg = e.mouse_msg;
  if (is_double(e, t, client)) msg += 2;  // WM_xBUTTONDOWN -> WM_xBUTTONDBLCLK
  if (client) {
    POINT p = e.pt;
    ScreenToClient(t, &p);
    m.message = msg;
    m.wParam = e.keys;
    m.lParam = MAKELPARAM(p.x, p.y);
  } else {
    // Shifts a client message to its non-client twin: WM_LBUTTONDOWN 0x0201 - 0x0200 + 0x00A0 is
    // 0x00A1, WM_NCLBUTTONDOWN. These carry the hit code and screen coordinates.
    m.message = msg - WM_MOUSEMOVE + WM_NCMOUSEMOVE;
    m.wParam = static_cast<WPARAM>(hit);
    m.lParam = MAKELPARAM(e.pt.x, e.pt.y);
  }
  return true;
}

// Turns the caret's pixels over whether it is drawn or not, so callers must keep `on` in step.
// Owner, position and size have to be the same for the call that draws and the call that erases.
void invert_caret() {
  Caret& c = st().caret;
  Window* w = win(c.owner);
  if (!w || c.width <= 0 || c.height <= 0) return;
  SurfacePlace sp = place_of(*w, true);
  if (!sp.top || !sp.top->surface) return;
  RECT r{sp.x + c.pos.x, sp.y + c.pos.y, sp.x + c.pos.x + c.width, sp.y + c.pos.y + c.height};
  // From here r is only the visible part of the caret, in surface coordinates; a caret that is
  // clipped away entirely is not drawn.
  if (!IntersectRect(&r, &r, &sp.clip)) return;
  // Inverting twice restores what was there, so blinking needs no copy.
  HDC dc = gdi::open_surface_dc(sp.top->surface, sp.x, sp.y, sp.clip, c.owner);
  if (!dc) return;
  PatBlt(dc, c.pos.x, c.pos.y, c.width, c.height, DSTINVERT);
  gdi::close_surface_dc(dc);
  if (desktop::backend().flush) desktop::backend().flush(sp.top->hwnd, r);
}

void caret_off() {
  Caret& c = st().caret;
  if (c.on) {
    invert_caret();
    c.on = false;
  }
}

void caret_on() {
  Caret& c = st().caret;
  // A caret is drawn only when no hide is owed and its window and that window's ancestors are
  // visible. Testing `on` first keeps a second call from erasing it.
  if (!c.on && c.hide == 0 && c.owner && win(c.owner) && visible_chain(*win(c.owner))) {
    invert_caret();
    c.on = true;
    // Starts a full interval, so a caret just shown or moved stays visible for a whole blink time.
    c.next = clock::now_ms() + st().blink;
  }
}

// `ext` marks the keys that set bit 24 of lParam. It tells apart keys that share a scan code, such
// as Home and keypad 7, both 0x47.
struct KeyInfo {
  UINT vk;
  BYTE scan;
  bool ext;
};

// Scan codes (set 1) of the US 101/102-key keyboard.
const KeyInfo kKeys[] = {
    {VK_ESCAPE, 0x01, false}, {'1', 0x02, false},  {'2', 0x03, false},  {'3', 0x04, false},
    {'4', 0x05, false},       {'5', 0x06, false},  {'6', 0x07, false},  {'7', 0x08, false},
    {'8', 0x09, false},       {'9', 0x0A, false},  {'0', 0x0B, false},  {VK_OEM_MINUS, 0x0C, false},
    {VK_OEM_PLUS, 0x0D, false}, {VK_BACK, 0x0E, false}, {VK_TAB, 0x0F, false},
    {'Q', 0x10, false}, {'W', 0x11, false}, {'E', 0x12, false}, {'R', 0x13, false},
    {'T', 0x14, false}, {'Y', 0x15, false}, {'U', 0x16, false}, {'I', 0x17, false},
    {'O', 0x18, false}, {'P', 0x19, false}, {VK_OEM_4, 0x1A, false}, {VK_OEM_6, 0x1B, false},
    {VK_RETURN, 0x1C, false}, {VK_CONTROL, 0x1D, false}, {'A', 0x1E, false}, {'S', 0x1F, false},
    {'D', 0x20, false}, {'F', 0x21, false}, {'G', 0x22, false}, {'H', 0x23, false},
    {'J', 0x24, false}, {'K', 0x25, false}, {'L', 0x26, false}, {VK_OEM_1, 0x27, false},
    {VK_OEM_7, 0x28, false}, {VK_OEM_3, 0x29, false}, {VK_SHIFT, 0x2A, false},
    {VK_OEM_5, 0x2B, false}, {'Z', 0x2C, false}, {'X', 0x2D, false}, {'C', 0x2E, false},
    {'V', 0x2F, false}, {'B', 0x30, false}, {'N', 0x31, false}, {'M', 0x32, false},
    {VK_OEM_COMMA, 0x33, false}, {VK_OEM_PERIOD, 0x34, false}, {VK_OEM_2, 0x35, false},
    {VK_MULTIPLY, 0x37, false}, {VK_MENU, 0x38, false}, {VK_SPACE, 0x39, false},
    {VK_CAPITAL, 0x3A, false}, {VK_F1, 0x3B, false}, {VK_F2, 0x3C, false}, {VK_F3, 0x3D, false},
    {VK_F4, 0x3E, false}, {VK_F5, 0x3F, false}, {VK_F6, 0x40, false}, {VK_F7, 0x41, false},
    {VK_F8, 0x42, false}, {VK_F9, 0x43, false}, {VK_F10, 0x44, false}, {VK_NUMLOCK, 0x45, false},
    {VK_SCROLL, 0x46, false}, {VK_NUMPAD7, 0x47, false}, {VK_NUMPAD8, 0x48, false},
    {VK_NUMPAD9, 0x49, false}, {VK_SUBTRACT, 0x4A, false}, {VK_NUMPAD4, 0x4B, false},
    {VK_NUMPAD5, 0x4C, false}, {VK_NUMPAD6, 0x4D, false}, {VK_ADD, 0x4E, false},
    {VK_NUMPAD1, 0x4F, false}, {VK_NUMPAD2, 0x50, false}, {VK_NUMPAD3, 0x51, false},
    {VK_NUMPAD0, 0x52, false}, {VK_DECIMAL, 0x53, false}, {VK_OEM_102, 0x56, false},
    {VK_F11, 0x57, false}, {VK_F12, 0x58, false}, {VK_CLEAR, 0x4C, false},
    {VK_HOME, 0x47, true}, {VK_UP, 0x48, true}, {VK_PRIOR, 0x49, true}, {VK_LEFT, 0x4B, true},
    {VK_RIGHT, 0x4D, true}, {VK_END, 0x4F, true}, {VK_DOWN, 0x50, true}, {VK_NEXT, 0x51, true},
    {VK_INSERT, 0x52, true}, {VK_DELETE, 0x53, true}, {VK_DIVIDE, 0x35, true},
    {VK_SNAPSHOT, 0x37, true}, {VK_CANCEL, 0x46, true}, {VK_PAUSE, 0x45, false},
};

const KeyInfo* key_info(UINT vk) {
  for (const KeyInfo& k : kKeys)
    if (k.vk == vk) return &k;
  return nullptr;
}

// With NumLock off the keypad types the cursor keys (without the extended
// flag, which tells them from the grey keys).
UINT keypad_without_numlock(UINT vk) {
  // Ordered by keypad digit: VK_NUMPAD7 is entry 7, VK_HOME.
  static const UINT nav[] = {VK_INSERT, VK_END, VK_DOWN, VK_NEXT, VK_LEFT,
                             VK_CLEAR,  VK_RIGHT, VK_HOME, VK_UP, VK_PRIOR};
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return nav[vk - VK_NUMPAD0];
  if (vk == VK_DECIMAL) return VK_DELETE;
  return vk;
}

}  // namespace

bool input_pending() { return !st().events.empty(); }

// Finds the first event whose message fits the filter and leaves it queued; `index` is for
// input_remove. A zero `filter` accepts any window, and 0 for both `first` and `last` any message.
// Messages are worked out afresh on each call, because focus, capture and windows may have changed
// since the input came.
bool input_peek(MSG& out, size_t& index, HWND filter, UINT first, UINT last) {
  State& s = st();
  for (size_t i = 0; i < s.events.size();) {
    MSG m;
    if (!convert(s.events[i], m, nullptr)) {
      if (i == 0) {
        // Input with nowhere to go is dropped, as the desktop does.
        InputEvent e = s.events.front();
        s.events.pop_front();
        // The program's key state must follow even a dropped key; otherwise a lost release would
        // leave the key down for GetKeyState.
        if (e.kind == InputEvent::Key) apply_key(s.sync, e.vk, e.up);
        continue;
      }
      // An event with no target further back stays queued, as it may have one by the time it
      // reaches the front.
      ++i;
      continue;
    }
    bool range = (first == 0 && last == 0) || (m.message >= first && m.message <= last);
    if ((!filter || m.hwnd == filter) && range) {
      out = m;
      index = i;
      return true;
    }
    ++i;
  }
  return false;
}

// Takes an event out for good. False can also mean that the event was used up without a message to
// deliver, for instance when WM_MOUSEACTIVATE ate the click, so the queue may still hold others.
bool input_remove(size_t index, MSG& msg) {
  State& s = st();
  if (index >= s.events.size()) return false;
  // A copy, since the entry is erased while its data is still needed.
  InputEvent e = s.events[index];
  LONG hit = HTCLIENT;
  MSG m;
  bool ok = convert(e, m, &hit);
  // Must come before the sends below: their handlers can read the queue themselves and would meet
  // the same event again.
  s.events.erase(s.events.begin() + static_cast<long>(index));
  if (e.kind == InputEvent::Key) {
    // This is where GetKeyState catches up with the keyboard, one key message at a time.
    apply_key(s.sync, e.vk, e.up);
    // Kept for TranslateMessage, which makes characters from presses only.
    if (!e.up) s.last_key = State::LastKey{e.vk, e.key_lparam, e.key_char};
  }
  if (!ok) return false;
  if (e.kind == InputEvent::Mouse) {
    for (UINT b : {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON}) {
      // The buttons' state comes from the flags stored with the event, not from `async`, which may
      // be further ahead. The toggle bit is kept.
      bool d = (e.keys & (b == VK_LBUTTON ? MK_LBUTTON : b == VK_RBUTTON ? MK_RBUTTON : MK_MBUTTON));
      s.sync[b] = static_cast<BYTE>((s.sync[b] & 1) | (d ? 0x80 : 0));
    }
    bool dbl = m.message == WM_LBUTTONDBLCLK || m.message == WM_RBUTTONDBLCLK ||
               m.message == WM_MBUTTONDBLCLK || m.message == WM_NCLBUTTONDBLCLK ||
               m.message == WM_NCRBUTTONDBLCLK || m.message == WM_NCMBUTTONDBLCLK;
    // Forgetting the pair makes a third quick press an ordinary one again, so three presses read
    // as down, double click, down.
    if (dbl)
      s.last_click = Click{};
    else if (is_button_down(e.mouse_msg))
      s.last_click = Click{button_of(e.mouse_msg), m.hwnd, e.time, e.pt};
    HWND t = m.hwnd;
    UINT client_msg = e.mouse_msg;
    // A press in a top-level window that is not active asks the window under the mouse whether to
    // activate. This comes before the press is delivered, so the program handles the click as the
    // active window.
    if (is_button_down(client_msg) && !GetCapture()) {
      Window* top = top_of(win(t));
      if (top && top->hwnd != GetActiveWindow()) {
        LRESULT r = SendMessage(t, WM_MOUSEACTIVATE, top->hwnd, MAKELPARAM(hit, client_msg));
        if (r == MA_ACTIVATE || r == MA_ACTIVATEANDEAT) activate(top->hwnd, WA_CLICKACTIVE);
        // The "eat" answers swallow the press: the event is gone and no message follows.
        if (r == MA_ACTIVATEANDEAT || r == 4 /* MA_NOACTIVATEANDEAT */) return false;
        // The handlers run by the activation may have destroyed the window.
        if (!win(t)) return false;
      }
    }
    // Lets the window choose its cursor before the mouse message arrives; while the mouse is
    // captured the cursor stays as it is.
    if (!GetCapture() && win(t)) SendMessage(t, WM_SETCURSOR, t, MAKELPARAM(hit, client_msg));
    if (!win(t)) return false;
  }
  msg = m;
  return true;
}

// Keeps the handle of a window that is gone from matching a later press in is_double.
void input_forget_window(HWND hwnd) {
  if (st().last_click.hwnd == hwnd) st().last_click = Click{};
}

// Forgets the caret without inverting it, unlike DestroyCaret, which first erases it from a living
// window.
void caret_window_gone(HWND hwnd) {
  if (st().caret.owner == hwnd) st().caret = Caret{};
}

// Painting over an inverted caret and inverting it again later would leave a stray block, so the
// caret is taken off first. caret_show_after_paint pays back the hide this adds.
void caret_hide_for_paint(HWND hwnd) {
  if (st().caret.owner == hwnd) HideCaret(hwnd);
}

void caret_show_after_paint(HWND hwnd) {
  if (st().caret.owner == hwnd) ShowCaret(hwnd);
}

// Blinks the caret and returns the milliseconds until the next change, or -1 when there is nothing
// to blink. With a blink time of 500 and `next` at 1500, a call at 1200 returns 300; a call at
// 1500 turns the caret over, moves `next` to 2000 and returns 500.
int caret_tick(uint32_t now) {
  State& s = st();
  Caret& c = s.caret;
  if (!c.owner || c.hide != 0) return -1;
  if (nb_tick_reached(now, c.next)) {
    if (c.on) {
      invert_caret();
      c.on = false;
    } else if (win(c.owner) && visible_chain(*win(c.owner))) {
      invert_caret();
      c.on = true;
    }
    c.next = now + s.blink;
  }
  // Signed, so that a time already past comes out negative and is raised to 0 instead of becoming
  // a huge wait.
  return static_cast<int>(std::max<int32_t>(0, static_cast<int32_t>(c.next - now)));
}

void reset_input() {
  State& s = st();
  // The handles must be released while the map still lists them, before the new State takes its
  // place.
  for (auto& [h, name] : s.cursor_names) handles::release(h);
  s = State{};
}

// Works from the outside in: client area, frame, caption, menu strip, then scroll bars. `pt` is in
// screen coordinates and is made relative to the window's corner first. Each test relies on those
// before it having returned.
LONG hit_test(Window& w, POINT pt) {
  int ox = 0, oy = 0;
  window_origin_on_screen(w, ox, oy);
  POINT p{pt.x - ox, pt.y - oy};
  int W = w.rect.right - w.rect.left, H = w.rect.bottom - w.rect.top;
  if (p.x < 0 || p.y < 0 || p.x >= W || p.y >= H) return HTNOWHERE;
  if (w.style & WS_MINIMIZE) return HTCAPTION;
  RECT ci = client_in_window(w);
  if (PtInRect(&ci, p)) return HTCLIENT;
  // The left offset of the client area is the frame's thickness, and it is used for all four
  // sides.
  int f = ci.left;
  if (p.x < f || p.y < f || p.x >= W - f || p.y >= H - f) {
    if (!(w.style & WS_THICKFRAME)) return HTBORDER;
    // Corners reach along the frame by a caption's height to be easier to grab. With a frame of 4
    // and a corner of 20, the point (2, 10) is HTTOPLEFT, while (2, 50) in a tall window is
    // HTLEFT.
    int corner = GetSystemMetrics(SM_CYCAPTION);
    bool left = p.x < f, right = p.x >= W - f, top = p.y < f, bottom = p.y >= H - f;
    if ((top || p.y < corner) && (left || p.x < corner)) return HTTOPLEFT;
    if ((top || p.y < corner) && (right || p.x >= W - corner)) return HTTOPRIGHT;
    if ((bottom || p.y >= H - corner) && (left || p.x < corner)) return HTBOTTOMLEFT;
    if ((bottom || p.y >= H - corner) && (right || p.x >= W - corner)) return HTBOTTOMRIGHT;
    if (left) return HTLEFT;
    if (right) return HTRIGHT;
    if (top) return HTTOP;
    return HTBOTTOM;
  }
  int y = f;
  // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME, so a test for nonzero would also
  // accept a window with a plain border.
  if ((w.style & WS_CAPTION) == WS_CAPTION) {
    int ch = GetSystemMetrics(SM_CYCAPTION) - 1;
    if (p.y < y + ch) {
      int box = GetSystemMetrics(SM_CXSIZE);
      if ((w.style & WS_SYSMENU) && p.x < f + box) return HTSYSMENU;
      int right = W - f;
      // Boxes are placed from the right edge, one pixel apart. With a width of 200, a frame of 4
      // and boxes of 18, the maximize box starts at 178 and the minimize box covers 159 to 176;
      // 177 counts as caption.
      if (w.style & WS_MAXIMIZEBOX) {
        if (p.x >= right - box) return HTMAXBUTTON;
        right -= box + 1;
      }
      if ((w.style & WS_MINIMIZEBOX) && p.x >= right - box && p.x < right) return HTMINBUTTON;
      return HTCAPTION;
    }
    y += ch;
  }
  // What lies between the caption and the client area is the menu bar.
  if (p.y < ci.top && p.y >= y) return HTMENU;
  // In the corner where both bars meet, the vertical one wins by being tested first.
  if ((w.style & WS_VSCROLL) && p.x >= ci.right) return HTVSCROLL;
  if ((w.style & WS_HSCROLL) && p.y >= ci.bottom) return HTHSCROLL;
  return HTNOWHERE;
}

}  // namespace nbwin::user

namespace nbwin::desktop {

using user::InputEvent;

void input_key(UINT vk, UINT scan, bool extended, bool is_down) {
  input_key_char(vk, scan, extended, is_down, -1);
}

// Queues a key event with the lParam bits of a key message. `ch` is the character the desktop's
// layout gave: negative for unknown, 0 for none.
void input_key_char(UINT vk, UINT scan, bool extended, bool is_down, int ch) {
  user::ensure_init();
  auto& s = user::st();
  vk &= 0xFF;
  // Read before the state changes: it tells a repeat from a first press.
  bool was_down = user::down(s.async, vk);
  if (!is_down && !was_down) return;  // an up without a down
  user::apply_key(s.async, vk, !is_down);
  if (is_down) s.pressed_since[vk] = true;
  // Read after the state changes, so the press of Alt itself has bit 29 set and its release does
  // not.
  bool alt = user::down(s.async, VK_MENU);
  bool ctrl = user::down(s.async, VK_CONTROL);
  InputEvent e;
  e.kind = InputEvent::Key;
  e.vk = vk;
  e.up = !is_down;
  // Keys with Alt are system keys unless Ctrl is held as well. Alt is named on its own because its
  // release arrives with `alt` already false.
  e.sys = ((alt || vk == VK_MENU) && !ctrl) || vk == VK_F10;
  // Repeat count 1 with the scan code in bits 16 to 23. 'A' has scan code 0x1E, so its first press
  // is 0x001E0001 and its release, with bits 30 and 31, 0xC01E0001.
  uint32_t lp = 1 | ((scan & 0xFF) << 16);
  if (extended) lp |= 1u << 24;
  if (alt) lp |= 1u << 29;
  if (was_down) lp |= 1u << 30;
  if (!is_down) lp |= 1u << 31;
  // The step through LONG makes bit 31 the sign, so the lParam of a release is negative.
  e.key_lparam = static_cast<LPARAM>(static_cast<LONG>(lp));
  e.key_char = ch < 0 ? -1 : ch & 0xFF;
  e.time = clock::now_ms();
  e.pt = s.cursor;
  user::push(e);
}

void input_toggles(bool num, bool caps, bool scroll) {
  user::ensure_init();
  auto& s = user::st();
  const std::pair<UINT, bool> t[] = {{VK_NUMLOCK, num}, {VK_CAPITAL, caps}, {VK_SCROLL, scroll}};
  // Sets both states directly, without key messages, so keyboard and program agree at once.
  for (auto [vk, on] : t)
    for (auto* ks : {&s.async, &s.sync}) {
      BYTE& b = (*ks)[vk];
      b = static_cast<BYTE>((b & ~1) | (on ? 1 : 0));
    }
}

bool cursor_info(HCURSOR cursor, CursorInfo& out) {
  auto& s = user::st();
  auto n = s.cursor_names.find(cursor);
  if (n == s.cursor_names.end()) return false;
  out = CursorInfo{};
  // Points into the map's own string, so it holds only until the cursor is destroyed or the input
  // is reset.
  out.name = n->second.c_str();
  for (const auto& [key, h] : s.cursors) {
    if (h != cursor) continue;
    // The key starts with the instance in decimal, and strtoul stops at the colon.
    out.instance = static_cast<HINSTANCE>(std::strtoul(key.c_str(), nullptr, 10));
    break;
  }
  if (!out.instance && out.name[0] == '#') out.stock = std::atoi(out.name + 1);
  return true;
}

// Queues a character that has no key behind it, so the key state stays as it is.
void input_char(BYTE ch) {
  user::ensure_init();
  InputEvent e;
  e.kind = InputEvent::Char;
  e.ch = ch;
  e.key_lparam = 1;
  e.time = clock::now_ms();
  e.pt = user::st().cursor;
  user::push(e);
}

void input_mouse(int x, int y, int button, bool is_down) {
  user::ensure_init();
  auto& s = user::st();
  // The right and bottom edges lie outside the clip rectangle, hence the -1. The clamp to the
  // screen comes second and has the last word.
  if (s.clip_cursor) {
    x = std::clamp<int>(x, s.cursor_clip.left, s.cursor_clip.right - 1);
    y = std::clamp<int>(y, s.cursor_clip.top, s.cursor_clip.bottom - 1);
  }
  x = std::clamp(x, 0, backend().screen_width - 1);
  y = std::clamp(y, 0, backend().screen_height - 1);
  s.cursor = {x, y};
  InputEvent e;
  e.kind = InputEvent::Mouse;
  e.pt = s.cursor;
  e.time = clock::now_ms();
  // Swapped before the key state is touched, so VK_LBUTTON and WM_LBUTTONDOWN both mean the main
  // button, whichever one was pressed.
  if (s.swap && button == 1) button = 2;
  else if (s.swap && button == 2) button = 1;
  if (button == 0) {
    e.mouse_msg = WM_MOUSEMOVE;
  } else {
    UINT vk = button == 1 ? VK_LBUTTON : button == 2 ? VK_RBUTTON : VK_MBUTTON;
    user::apply_key(s.async, vk, !is_down);
    if (is_down) s.pressed_since[vk] = true;
    UINT base = button == 1 ? WM_LBUTTONDOWN : button == 2 ? WM_RBUTTONDOWN : WM_MBUTTONDOWN;
    e.mouse_msg = is_down ? base : base + 1;
  }
  // Taken after the state has changed: a press includes its own MK_ bit and a release does not.
  e.keys = user::key_flags();
  if (e.mouse_msg == WM_MOUSEMOVE && !s.events.empty()) {
    // Moves in a row make one move to the last point.
    InputEvent& last = s.events.back();
    // Only the newest event may be replaced; a press in between keeps the moves before and after
    // it apart.
    if (last.kind == InputEvent::Mouse && last.mouse_msg == WM_MOUSEMOVE) {
      last = e;
      return;
    }
  }
  user::push(e);
}

}  // namespace nbwin::desktop

namespace nbwin::testing {

namespace {
void mods_down(unsigned mods) {
  if (mods & kShift) key_down(VK_SHIFT);
  if (mods & kCtrl) key_down(VK_CONTROL);
  if (mods & kAlt) key_down(VK_MENU);
}
// Releases in the reverse order of mods_down, as nested keys come up.
void mods_up(unsigned mods) {
  if (mods & kAlt) key_up(VK_MENU);
  if (mods & kCtrl) key_up(VK_CONTROL);
  if (mods & kShift) key_up(VK_SHIFT);
}
UINT driver_vk(UINT vk) {
  if (!(user::st().async[VK_NUMLOCK] & 1)) return user::keypad_without_numlock(vk);
  return vk;
}
// The scan code is that of the key asked for, even when NumLock changes its meaning. With NumLock
// off, VK_NUMPAD7 is sent as VK_HOME with scan code 0x47 and no extended flag, while the grey Home
// has the flag set.
void send_key(UINT vk, bool is_down) {
  UINT mapped = driver_vk(vk);
  const user::KeyInfo* k = user::key_info(vk);
  bool ext = k ? k->ext : false;
  if (mapped != vk) ext = false;  // the keypad's cursor keys
  desktop::input_key(mapped, k ? k->scan : 0, ext, is_down);
}
}  // namespace

void key_down(UINT vk) { send_key(vk, true); }
void key_up(UINT vk) { send_key(vk, false); }

// Leaves the key down; key_up has to follow. If the key was up before, the first call is its press
// and the others are repeats.
void key_repeat(UINT vk, int count) {
  for (int i = 0; i < count; ++i) send_key(vk, true);
}

void key_press(UINT vk, unsigned mods) {
  mods_down(mods);
  key_down(vk);
  key_up(vk);
  mods_up(mods);
}

// Types through real key presses as far as the US keyboard has the character, so the program sees
// key messages and their translation. The presses are only queued here; nothing is read.
void type_text(const char* text) {
  if (!text) return;
  static const char shifted_digits[] = ")!@#$%^&*(";
  struct Oem {
    UINT vk;
    char plain, shifted;
  };
  static const Oem oem[] = {
      {VK_OEM_1, ';', ':'},  {VK_OEM_PLUS, '=', '+'},   {VK_OEM_COMMA, ',', '<'},
      {VK_OEM_MINUS, '-', '_'}, {VK_OEM_PERIOD, '.', '>'}, {VK_OEM_2, '/', '?'},
      {VK_OEM_3, '`', '~'},  {VK_OEM_4, '[', '{'},      {VK_OEM_5, '\\', '|'},
      {VK_OEM_6, ']', '}'},  {VK_OEM_7, '\'', '"'},
  };
  bool caps = (user::st().async[VK_CAPITAL] & 1) != 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    unsigned char c = *p;
    UINT vk = 0;
    bool shift = false;
    if (c >= 'a' && c <= 'z') {
      vk = c - 'a' + 'A';
      // With CapsLock on, Shift is what gives a lower case letter.
      shift = caps;
    } else if (c >= 'A' && c <= 'Z') {
      vk = c;
      shift = !caps;
    } else if (c >= '0' && c <= '9') {
      vk = c;
    } else if (c == ' ') {
      vk = VK_SPACE;
    } else if (c == '\r' || c == '\n') {
      vk = VK_RETURN;
    } else if (c == '\t') {
      vk = VK_TAB;
    } else if (c == '\b') {
      vk = VK_BACK;
    } else if (c == 0x1B) {
      vk = VK_ESCAPE;
    } else {
      // The position in the string is the digit: '@' is at 2, so it is typed as Shift+2.
      for (int d = 0; d < 10 && !vk; ++d)
        if (shifted_digits[d] == c) {
          vk = '0' + d;
          shift = true;
        }
      for (const Oem& o : oem) {
        if (vk) break;
        if (o.plain == c) vk = o.vk;
        if (o.shifted == c) {
          vk = o.vk;
          shift = true;
        }
      }
    }
    // A character without a key here, such as an accented letter, goes in directly as a character
    // event.
    if (!vk) {
      desktop::input_char(c);
      continue;
    }
    key_press(vk, shift ? static_cast<unsigned>(kShift) : 0u);
  }
}

void set_toggle(UINT vk, bool on) {
  auto& s = user::st();
  if (!user::is_toggle(vk)) return;
  for (auto* ks : {&s.async, &s.sync}) {
    BYTE& b = (*ks)[vk];
    b = static_cast<BYTE>((b & ~1) | (on ? 1 : 0));
  }
}

namespace {
void mouse_at(HWND hwnd, int x, int y, int button, bool is_down) {
  POINT p{x, y};
  ClientToScreen(hwnd, &p);
  desktop::input_mouse(p.x, p.y, button, is_down);
}
}  // namespace

void mouse_move(HWND hwnd, int x, int y) { mouse_at(hwnd, x, y, 0, false); }
void mouse_down(HWND hwnd, int x, int y, int button) { mouse_at(hwnd, x, y, button, true); }
void mouse_up(HWND hwnd, int x, int y, int button) { mouse_at(hwnd, x, y, button, false); }

void click(HWND hwnd, int x, int y, int button, unsigned mods) {
  mods_down(mods);
  mouse_move(hwnd, x, y);
  mouse_down(hwnd, x, y, button);
  mouse_up(hwnd, x, y, button);
  mods_up(mods);
}

// The message becomes a double click when the second press is read, and in a client area only for
// a class with CS_DBLCLKS. The move in between does no harm, since only presses are remembered.
void double_click(HWND hwnd, int x, int y, int button) {
  click(hwnd, x, y, button);
  click(hwnd, x, y, button);
}

std::vector<UINT> beeps() { return user::st().beeps; }
void clear_beeps() { user::st().beeps.clear(); }
HCURSOR current_cursor() { return user::st().cursor_handle; }

// The pointer is into the map and holds until that cursor is destroyed or the input is reset.
const CreatedCursor* created_cursor(HCURSOR cursor) {
  auto& c = user::st().created;
  auto it = c.find(cursor);
  return it == c.end() ? nullptr : &it->second;
}

std::string cursor_name(HCURSOR cursor) {
  auto& n = user::st().cursor_names;
  auto it = n.find(cursor);
  return it == n.end() ? std::string() : it->second;
}

}  // namespace nbwin::testing

using namespace nbwin::user;

extern "C" {

BOOL TranslateMessage(const MSG* msg) {
  if (!msg) return FALSE;
  if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) return FALSE;
  const State::LastKey& k = st().last_key;
  // The layout's character is used only when the message matches the last press read in both key
  // and lParam. Any other key message, such as one the program made itself, goes through the US
  // table with the state as of the last key message.
  int ch = k.ch >= 0 && k.vk == msg->wParam && k.lparam == msg->lParam
               ? (k.ch == 0 ? -1 : k.ch)
               : char_for(msg->wParam, st().sync);
  if (ch < 0) return FALSE;
  UINT m = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
  // Posted with the same lParam, so the character arrives through the queue after the key message
  // has been dealt with.
  return PostMessage(msg->hwnd, m, static_cast<WPARAM>(ch), msg->lParam);
}

int GetKeyState(int vk) {
  BYTE b = st().sync[static_cast<UINT>(vk) & 0xFF];
  // Through 16 bits, so that a key held down gives a negative number and the toggle stays in bit
  // 0.
  return static_cast<int16_t>(((b & 0x80) ? 0x8000 : 0) | (b & 1));
}

int GetAsyncKeyState(int vk) {
  State& s = st();
  UINT k = static_cast<UINT>(vk) & 0xFF;
  int r = ((s.async[k] & 0x80) ? 0x8000 : 0) | (s.pressed_since[k] ? 1 : 0);
  // Reading uses up the "pressed since" bit: a second call without a new press reports 0 there.
  s.pressed_since[k] = false;
  return static_cast<int16_t>(r);
}

void GetKeyboardState(BYTE* state) {
  if (state) std::copy(st().sync.begin(), st().sync.end(), state);
}

void SetKeyboardState(BYTE* state) {
  if (!state) return;
  State& s = st();
  std::copy(state, state + 256, s.sync.begin());
  // The toggles are the keyboard's own: they change with the state set.
  for (UINT vk : {VK_NUMLOCK, VK_CAPITAL, VK_SCROLL})
    s.async[vk] = static_cast<BYTE>((s.async[vk] & ~1) | (state[vk] & 1));
}

BOOL EnableHardwareInput(BOOL) { return TRUE; }

// 0: virtual key to scan code; 1: scan code to virtual key; 2: virtual key
// to its unshifted character.
UINT MapVirtualKey(UINT code, UINT mapType) {
  if (mapType == 0) {
    const KeyInfo* k = key_info(code);
    return k ? k->scan : 0;
  }
  if (mapType == 1) {
    // The first plain entry wins and extended keys are passed over, so 0x47 gives VK_NUMPAD7 and
    // not VK_HOME.
    for (const KeyInfo& k : kKeys)
      if (k.scan == code && !k.ext) return k.vk;
    return 0;
  }
  if (mapType == 2) {
    std::array<BYTE, 256> none{};
    int ch = char_for(code, none);
    return ch < 0 ? 0 : static_cast<UINT>(ch);
  }
  return 0;
}

HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name) {
  State& s = st();
  if (!name) return 0;
  // A numeric id becomes text, 32512 as "#32512", so that both kinds of name fit one map;
  // cursor_info turns it back into a number.
  std::string key_name = IS_INTRESOURCE(name)
                             ? "#" + std::to_string(reinterpret_cast<uintptr_t>(name))
                             : std::string(name);
  if (!instance && !IS_INTRESOURCE(name)) return 0;
  // A module's cursor must be among its resources.
  if (instance && !FindResource(instance, name, RT_GROUP_CURSOR)) return 0;
  if (!instance) {
    auto id = reinterpret_cast<uintptr_t>(name);
    bool known = (id >= 32512 && id <= 32516) || (id >= 32640 && id <= 32645);
    if (!known) return 0;
  }
  // The instance is part of the key, so two modules may use the same name. Loading a cursor again
  // gives the same handle.
  std::string key = std::to_string(instance) + ":" + key_name;
  auto it = s.cursors.find(key);
  if (it != s.cursors.end()) return it->second;
  HCURSOR h = nbwin::handles::alloc(nbwin::handles::Kind::Other, nullptr);
  if (!h) return 0;
  s.cursors[key] = h;
  s.cursor_names[h] = key_name;
  return h;
}

HCURSOR SetCursor(HCURSOR cursor) {
  State& s = st();
  HCURSOR old = s.cursor_handle;
  s.cursor_handle = cursor;
  if (old != cursor && nbwin::desktop::backend().cursor_changed)
    nbwin::desktop::backend().cursor_changed(cursor);
  return old;
}

HCURSOR GetCursor(void) { return st().cursor_handle; }

HCURSOR CreateCursor(HINSTANCE, int hot_x, int hot_y, int width, int height, const void* and_bits,
                     const void* xor_bits) {
  // 1 bit per pixel, rows padded to 16 bits, AND mask then XOR mask.
  if (width <= 0 || height <= 0 || width > 256 || height > 256 || !and_bits || !xor_bits ||
      hot_x < 0 || hot_y < 0 || hot_x >= width || hot_y >= height)
    return 0;
  State& s = st();
  HCURSOR h = nbwin::handles::alloc(nbwin::handles::Kind::Other, nullptr);
  if (!h) return 0;
  // Each row is rounded up to 16 bits: a width of 17 takes 4 bytes, and 16 such rows take 64. Both
  // of the caller's masks must hold that much.
  size_t row = static_cast<size_t>((width + 15) / 16) * 2, size = row * static_cast<size_t>(height);
  nbwin::testing::CreatedCursor c;
  c.hot = {hot_x, hot_y};
  c.width = width;
  c.height = height;
  // The masks are copied, so the caller may free its own afterwards.
  c.and_mask.assign(static_cast<const uint8_t*>(and_bits), static_cast<const uint8_t*>(and_bits) + size);
  c.xor_mask.assign(static_cast<const uint8_t*>(xor_bits), static_cast<const uint8_t*>(xor_bits) + size);
  s.created[h] = std::move(c);
  s.cursor_names[h] = "created";
  return h;
}

BOOL DestroyCursor(HCURSOR cursor) {
  State& s = st();
  if (auto it = s.created.find(cursor); it != s.created.end()) {
    // A cursor the program made is its own to destroy (not while shown).
    if (s.cursor_handle == cursor) return FALSE;
    s.created.erase(it);
    s.cursor_names.erase(cursor);
    nbwin::handles::release(cursor);
    return TRUE;
  }
  // Loaded cursors are shared and live as long as the program.
  return s.cursor_names.count(cursor) ? TRUE : FALSE;
}

int ShowCursor(BOOL show) {
  State& s = st();
  s.show_cursor += show ? 1 : -1;
  return s.show_cursor;
}

void GetCursorPos(LPPOINT pt) {
  if (pt) *pt = st().cursor;
}

// Takes the way of real mouse input: the point is clamped and a move message is queued.
void SetCursorPos(int x, int y) {
  nbwin::desktop::input_mouse(x, y, 0, false);
  if (nbwin::desktop::backend().warp_pointer) nbwin::desktop::backend().warp_pointer(x, y);
}

void ClipCursor(LPCRECT rect) {
  State& s = st();
  s.clip_cursor = rect != nullptr;
  if (rect) s.cursor_clip = *rect;
  if (nbwin::desktop::backend().confine_pointer)
    nbwin::desktop::backend().confine_pointer(rect ? &s.cursor_clip : nullptr);
}

UINT GetDoubleClickTime(void) { return st().dblclk; }
void SetDoubleClickTime(UINT ms) { st().dblclk = ms ? ms : 500; }

BOOL SwapMouseButton(BOOL swap) {
  BOOL old = st().swap ? TRUE : FALSE;
  st().swap = swap != FALSE;
  return old;
}

void CreateCaret(HWND hwnd, HBITMAP, int width, int height) {
  if (!win(hwnd)) return;
  // There is a single caret for all windows, so the old one is erased before the new one takes
  // over its fields.
  DestroyCaret();
  Caret& c = st().caret;
  c.owner = hwnd;
  // A size of zero means the thickness of a window border.
  c.width = width > 0 ? width : GetSystemMetrics(SM_CXBORDER);
  c.height = height > 0 ? height : GetSystemMetrics(SM_CYBORDER);
  c.hide = 1;
  c.on = false;
}

void DestroyCaret(void) {
  // Has to come first, while owner, position and size are still known; otherwise the inverted
  // block would stay on the window.
  caret_off();
  st().caret = Caret{};
}

void ShowCaret(HWND hwnd) {
  Caret& c = st().caret;
  if (!c.owner || (hwnd && hwnd != c.owner)) return;
  // Hides add up and shows pay them back one by one: after two HideCaret calls, two ShowCaret
  // calls are needed. Surplus shows are not saved up, as the count stops at 0.
  if (c.hide > 0) --c.hide;
  if (c.hide == 0) caret_on();
}

void HideCaret(HWND hwnd) {
  Caret& c = st().caret;
  if (!c.owner || (hwnd && hwnd != c.owner)) return;
  caret_off();
  ++c.hide;
}

void SetCaretPos(int x, int y) {
  Caret& c = st().caret;
  if (!c.owner) return;
  bool was = c.on;
  // Erased at the old position before `pos` changes, since inverting at the new place would leave
  // the old block behind. It is drawn again only if it was visible, so a caret in the dark half of
  // its blink stays dark.
  caret_off();
  c.pos = {x, y};
  if (was) caret_on();
}

void GetCaretPos(LPPOINT pt) {
  if (pt) *pt = st().caret.pos;
}

// 0 brings back the default of 500. A blink already under way keeps its end, and the new time
// counts from the next change.
void SetCaretBlinkTime(UINT ms) { st().blink = ms ? ms : 500; }
UINT GetCaretBlinkTime(void) { return st().blink; }

void MessageBeep(UINT type) {
  st().beeps.push_back(type);
  if (nbwin::desktop::backend().beep) nbwin::desktop::backend().beep(type);
}

}  // extern "C"
