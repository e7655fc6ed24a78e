// VLMSCROL: the MicroScroll spin-button control, its exported wrappers and
// the dialog editor's custom-control entry points.
#include "vlmscrol.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "win/controls.h"
#include "win/dialog.h"
#include "win/gdi.h"
#include "win/memory.h"
#include "win/module.h"
#include "win/resource.h"
#include "win/user.h"

namespace {

// State bits of the instance record.
constexpr WORD kDisabled = 0x01;
constexpr WORD kHidden = 0x02;
constexpr WORD kOutside = 0x04;  // the mouse has left the pressed half
constexpr WORD kFirstDown = 0x08;
constexpr WORD kSecondDown = 0x10;
// Mask for testing or clearing both halves at once; at most one of the two bits is set, since a
// press clears both before setting its own.
constexpr WORD kPressed = kFirstDown | kSecondDown;

// A held button steps at once, again after kDelayMs, and from then on every kRepeatMs. The first
// timer is replaced by the second when it fires.
constexpr UINT kDelayTimer = 500;
constexpr UINT kRepeatTimer = 501;
constexpr UINT kDelayMs = 400;
constexpr UINT kRepeatMs = 50;
// Marks a colour slot that follows the system colours. RGB() leaves the top byte zero, so no
// ordinary colour equals it.
constexpr COLORREF kDefault = 0xFFFFFFFF;

// The instance record, in the library's local heap; its handle is window
// word 0.
struct Instance {
  // The window that gets the notifications and scroll messages: the parent at creation, later
  // whatever the associate message sets. With 0 nothing is sent.
  HWND assoc;
  // A copy of the window style taken at WM_CREATE. The peg and invert messages change this copy
  // and leave the window's own style alone.
  DWORD style;
  WORD min, max, pos;
  WORD state;
  // Indexed by the MSCOLOR_ slots; kDefault in a slot makes colour_of choose the colour at paint
  // time.
  COLORREF colours[5];
};

HINSTANCE g_self = 0;
char g_class[32] = "VLMMicroScroll";

// Locks the record, so each non-null result needs one LocalUnlock; window_proc does that on both
// of its ways out. The result is null before WM_NCCREATE has stored a handle and after
// WM_NCDESTROY has cleared it.
Instance* rec(HWND hwnd) {
  HLOCAL h = GetWindowWord(hwnd, 0);
  return h ? static_cast<Instance*>(LocalLock(h)) : nullptr;
}

bool vertical(const Instance& r) { return (r.style & MSS_VERTICAL) != 0; }
UINT scroll_msg(const Instance& r) { return vertical(r) ? WM_VSCROLL : WM_HSCROLL; }

// Midpoint of a range; computed wide so that it lies inside the range.
WORD middle(WORD lo, WORD hi) { return static_cast<WORD>((static_cast<DWORD>(lo) + hi) / 2); }

// Mimics an ordinary control's WM_COMMAND: the control id in wp, the window and the code in lp.
// SendMessage waits, so the receiver's handler has finished before the caller goes on.
void notify(HWND hwnd, HWND to, WORD code) {
  if (to) SendMessage(to, WM_COMMAND, static_cast<WPARAM>(GetDlgCtrlID(hwnd)), MAKELONG(hwnd, code));
}

// The low word of l is the position. step puts the control's window in the high word, while
// changes made by message put 0 there, so a receiver can tell the two apart.
void scroll(const Instance& r, WORD code, LPARAM l) {
  if (r.assoc) SendMessage(r.assoc, scroll_msg(r), code, l);
}

// "min,max,pos": decimal digits, each number ended by a comma or (the last)
// by the end of the text.
bool parse_range(const char* t, WORD out[3]) {
  // "0,9,5" gives 0, 9 and 5; "0,9" fails at the missing comma. The limit is tested after each
  // digit, so v never exceeds 655359 and cannot wrap. A comma after the third number is accepted
  // and what follows it ignored. On failure out may already hold the first numbers, so callers
  // must not use it then.
  for (int i = 0; i < 3; ++i) {
    if (*t < '0' || *t > '9') return false;
    DWORD v = 0;
    while (*t >= '0' && *t <= '9') {
      v = v * 10 + static_cast<DWORD>(*t++ - '0');
      if (v > 0xFFFF) return false;
    }
    out[i] = static_cast<WORD>(v);
    if (i < 2) {
      if (*t != ',') return false;
      ++t;
    } else if (*t != '\0' && *t != ',') {
      return false;
    }
  }
  return true;
}

// The halves share the divider. At a height of 20 the upper one covers rows 0 to 10 and the lower
// one rows 10 to 19, as a RECT leaves out its right and bottom edges. A repaint of either half
// thus includes the dividing line.
RECT half_rect(HWND hwnd, const Instance& r, bool second) {
  RECT c;
  GetClientRect(hwnd, &c);
  int w = c.right, h = c.bottom;
  if (vertical(r)) return second ? RECT{0, h / 2, w, h} : RECT{0, 0, w, h / 2 + 1};
  return second ? RECT{w / 2, 0, w, h} : RECT{0, 0, w / 2 + 1, h};
}

// UpdateWindow paints at once instead of waiting for the queue, so the pressed look shows before
// the associate handles the scroll message.
void repaint_half(HWND hwnd, const Instance& r, bool second) {
  RECT h = half_rect(hwnd, r, second);
  InvalidateRect(hwnd, &h, FALSE);
  UpdateWindow(hwnd);
}

// One click or one repeat of the pressed half.
void step(HWND hwnd, Instance& r, bool second) {
  // Without MSS_INVERTRANGE the second half (lower or right) raises the position and the first
  // lowers it; the flag swaps them. From 5, a click on the upper half gives 4, or 6 when inverted.
  bool up = second != ((r.style & MSS_INVERTRANGE) != 0);  // towards the maximum
  bool pegged = up ? r.pos >= r.max : r.pos <= r.min;
  // At the end of the range the position stays put. The scroll message still goes out unless
  // MSS_NOPEGSCROLL is set.
  if (pegged && (r.style & MSS_NOPEGSCROLL)) return;
  if (!pegged) r.pos = static_cast<WORD>(up ? r.pos + 1 : r.pos - 1);
  // The code names the half that was pressed, not the direction of the change, so inverting the
  // range does not alter it.
  scroll(r, second ? SB_LINEDOWN : SB_LINEUP, MAKELONG(r.pos, hwnd));
}

// Stops both timers because either may be running, depending on how long the button was held. It
// clears the half bits, so a caller that wants to repaint the half must note which one it was
// first.
void stop_pressing(HWND hwnd, Instance& r) {
  KillTimer(hwnd, kDelayTimer);
  KillTimer(hwnd, kRepeatTimer);
  ReleaseCapture();
  r.state &= static_cast<WORD>(~(kPressed | kOutside));
}

// --- painting ------------------------------------------------------------------

COLORREF colour_of(const Instance& r, int slot) {
  // One system colour per slot; -1 marks the slot whose default is plain white.
  static const int sys[5] = {COLOR_BTNFACE, COLOR_BTNTEXT, COLOR_BTNSHADOW, -1, COLOR_WINDOWFRAME};
  if (r.colours[slot] != kDefault) return r.colours[slot];
  return sys[slot] < 0 ? RGB(255, 255, 255) : GetSysColor(sys[slot]);
}

// LineTo leaves out the end point, which is why callers that need the last pixel pass a coordinate
// one further on.
void line(HDC dc, int x0, int y0, int x1, int y1) {
  MoveTo(dc, x0, y0);
  LineTo(dc, x1, y1);
}

// A filled triangle of the selected pen's colour: scan lines between the
// edges, then the outline.
void triangle(HDC dc, POINT a, POINT b, POINT c) {
  POINT p[3] = {a, b, c};
  int y0 = std::min({a.y, b.y, c.y}), y1 = std::max({a.y, b.y, c.y});
  int x0 = std::min({a.x, b.x, c.x}), x1 = std::max({a.x, b.x, c.x});
  // Scans across the longer extent: rows for a tall triangle, columns for a wide one. With the tip
  // at (5,3) and corners (2,6) and (8,6), the height 3 is less than the width 6, so columns are
  // used. Column 3 meets the left edge at y = 3 + 3 * -2 / -3 = 5 and the base at 6, and is drawn
  // from 5 to 6.
  if (y1 - y0 >= x1 - x0) {
    for (int y = y0; y <= y1; ++y) {
      // Starts with the bounds crossed, so a scan line that meets no edge fails the lo <= hi test
      // and draws nothing.
      int lo = 1 << 30, hi = -(1 << 30);
      for (int i = 0; i < 3; ++i) {
        POINT s = p[i], e = p[(i + 1) % 3];
        if ((y < s.y && y < e.y) || (y > s.y && y > e.y)) continue;
        // An edge lying along the scan line has no slope to divide by; both of its ends are taken
        // instead.
        int x = s.y == e.y ? s.x : s.x + (e.x - s.x) * (y - s.y) / (e.y - s.y);
        lo = std::min({lo, x, s.y == e.y ? e.x : x});
        hi = std::max({hi, x, s.y == e.y ? e.x : x});
      }
      if (lo <= hi) line(dc, lo, y, hi + 1, y);
    }
  } else {
    for (int x = x0; x <= x1; ++x) {
      int lo = 1 << 30, hi = -(1 << 30);
      for (int i = 0; i < 3; ++i) {
        POINT s = p[i], e = p[(i + 1) % 3];
        if ((x < s.x && x < e.x) || (x > s.x && x > e.x)) continue;
        int y = s.x == e.x ? s.y : s.y + (e.y - s.y) * (x - s.x) / (e.x - s.x);
        lo = std::min({lo, y, s.x == e.x ? e.y : y});
        hi = std::max({hi, y, s.x == e.x ? e.y : y});
      }
      if (lo <= hi) line(dc, x, lo, x, hi + 1);
    }
  }
  POINT outline[4] = {a, b, c, a};
  Polyline(dc, outline, 4);
}

// The three corners in client coordinates, named by role because the disabled look draws the sides
// one by one.
struct Arrow {
  POINT apex, base1, base2;  // base1 the left (or upper) corner
};

// Places the arrow about the centre of its half, three pixels to either side. In an 11 by 20
// vertical control the first arrow has its tip at (5,3) and corners at (2,6) and (8,6); the second
// has its tip at (5,16) and its corners on row 13.
Arrow arrow(const Instance& r, int w, int h, bool second, bool pressed) {
  Arrow a;
  if (vertical(r)) {
    if (!second) a = {{w / 2, h / 4 - 2}, {w / 2 - 3, h / 4 + 1}, {w / 2 + 3, h / 4 + 1}};
    else a = {{w / 2, h / 2 + h / 4 + 1}, {w / 2 - 3, h / 2 + h / 4 - 2}, {w / 2 + 3, h / 2 + h / 4 - 2}};
  } else {
    if (!second) a = {{w / 4 - 2, h / 2}, {w / 4 + 1, h / 2 - 3}, {w / 4 + 1, h / 2 + 3}};
    else a = {{w / 2 + w / 4 + 1, h / 2}, {w / 2 + w / 4 - 2, h / 2 - 3}, {w / 2 + w / 4 - 2, h / 2 + 3}};
  }
  // The arrow moves one pixel right and down with the pressed look.
  if (pressed) {
    for (POINT* p : {&a.apex, &a.base1, &a.base2}) {
      ++p->x;
      ++p->y;
    }
  }
  return a;
}

void paint(HWND hwnd, HDC dc, const Instance& r) {
  RECT c;
  GetClientRect(hwnd, &c);
  const int w = c.right, h = c.bottom;
  HPEN pens[5];
  // Pens are made anew for each paint, so a changed slot or system colour takes effect at the next
  // one.
  for (int i = 0; i < 5; ++i) pens[i] = CreatePen(PS_SOLID, 1, colour_of(r, i));
  HBRUSH face = CreateSolidBrush(colour_of(r, MSCOLOR_FACE));
  HGDIOBJ old_pen = SelectObject(dc, pens[MSCOLOR_FRAME]);
  HGDIOBJ old_brush = SelectObject(dc, face);
  // Draws the frame and fills the whole client area with the face colour. WM_ERASEBKGND relies on
  // this when it reports the background as done.
  Rectangle(dc, 0, 0, w, h);
  if (vertical(r)) line(dc, 0, h / 2, w, h / 2);
  else line(dc, w / 2, 0, w / 2, h);

  for (bool second : {false, true}) {
    RECT hr = half_rect(hwnd, r, second);
    // Inside the frame and the divider.
    int l = hr.left + 1, t = hr.top + 1, rt = hr.right - 2, b = hr.bottom - 2;
    // A half looks pressed only while the mouse is over it; dragging off shows it raised although
    // the press goes on.
    bool down = (r.state & (second ? kSecondDown : kFirstDown)) && !(r.state & kOutside);
    if (down) {
      // Pressed: a single shadow line at the left and top. The raised look has highlight there and
      // a shadow two pixels thick at the right and bottom.
      SelectObject(dc, pens[MSCOLOR_SHADOW]);
      line(dc, l, b, l, t);
      line(dc, l, t, rt + 1, t);
    } else {
      SelectObject(dc, pens[MSCOLOR_HIGHLIGHT]);
      line(dc, l, b, l, t);
      line(dc, l, t, rt, t);
      SelectObject(dc, pens[MSCOLOR_SHADOW]);
      line(dc, rt, t, rt, b + 1);
      line(dc, rt - 1, t + 1, rt - 1, b + 1);
      line(dc, l, b, rt + 1, b);
      line(dc, l + 1, b - 1, rt + 1, b - 1);
    }
    Arrow a = arrow(r, w, h, second, down);
    if (!(r.state & kDisabled)) {
      SelectObject(dc, pens[MSCOLOR_ARROW]);
      triangle(dc, a.apex, a.base1, a.base2);
      continue;
    }
    // Disabled: two sides of each arrow as embossed lines.
    const bool first_arrow = !second;
    if (first_arrow) {
      SelectObject(dc, pens[MSCOLOR_ARROW]);
      line(dc, a.apex.x, a.apex.y, a.base1.x, a.base1.y);
      SelectObject(dc, pens[MSCOLOR_HIGHLIGHT]);
      // The added 1 lengthens the base line by a pixel, sideways or downwards, to make up for the
      // end point LineTo omits.
      line(dc, a.base1.x, a.base1.y, a.base2.x + (vertical(r) ? 1 : 0), a.base2.y + (vertical(r) ? 0 : 1));
    } else {
      SelectObject(dc, pens[MSCOLOR_ARROW]);
      line(dc, a.base1.x, a.base1.y, a.base2.x + (vertical(r) ? 1 : 0), a.base2.y + (vertical(r) ? 0 : 1));
      SelectObject(dc, pens[MSCOLOR_HIGHLIGHT]);
      if (vertical(r)) {
        line(dc, a.base2.x, a.base2.y, a.apex.x, a.apex.y);
        // The line above stops short of the tip, so the tip is set by itself.
        SetPixel(dc, a.apex.x, a.apex.y, colour_of(r, MSCOLOR_HIGHLIGHT));
      } else {
        line(dc, a.apex.x, a.apex.y, a.base2.x, a.base2.y);
      }
    }
  }
  // The old pen and brush go back first: a GDI object must not be deleted while it is selected
  // into a device context.
  SelectObject(dc, old_pen);
  SelectObject(dc, old_brush);
  for (HPEN p : pens) DeleteObject(p);
  DeleteObject(face);
}

// --- the window procedure --------------------------------------------------------

LRESULT control_message(HWND hwnd, Instance& r, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg - WM_USER) {
    // The old associate hears of its loss while it is still recorded, the new one of its gain once
    // it is in place. A value that is not a window is refused with -1, so passing 0 does not
    // detach the control.
    case 1: {
      HWND to = static_cast<HWND>(wp);
      if (!IsWindow(to)) return -1;
      HWND old = r.assoc;
      notify(hwnd, old, MSN_ASSOCIATELOSS);
      r.assoc = to;
      notify(hwnd, to, MSN_ASSOCIATEGAIN);
      return old;
    }
    case 2: return r.assoc;
    case 3: {
      WORD lo = LOWORD(lp), hi = HIWORD(lp);
      // The maximum must be greater than the minimum; otherwise the answer is -1 and nothing
      // changes.
      if (hi <= lo) return -1;
      // Sent before the change, so the associate can still read the old range while handling it.
      notify(hwnd, r.assoc, MSN_RANGECHANGE);
      LRESULT old = MAKELONG(r.min, r.max);
      r.min = lo;
      r.max = hi;
      // A position on either limit counts as outside too. With the position at 5, a new range of 5
      // to 20 moves it to 12 and reports that; a range of 0 to 20 leaves it alone and sends no
      // scroll message.
      if (r.pos <= lo || r.pos >= hi) {
        r.pos = middle(lo, hi);
        scroll(r, SB_THUMBPOSITION, MAKELONG(r.pos, 0));
      }
      return old;
    }
    case 4: return MAKELONG(r.min, r.max);
    case 5: {
      // Here both limits are allowed. An accepted position is reported to the associate even if it
      // equals the old one.
      if (wp < r.min || wp > r.max) return -1;
      WORD old = r.pos;
      r.pos = wp;
      scroll(r, SB_THUMBPOSITION, MAKELONG(r.pos, 0));
      return old;
    }
    case 6: return r.pos;
    case 7:
    // One body serves both flags, picked by message number. The old setting comes back as 0 or 1,
    // whereas the matching queries return the style bit itself.
    case 9: {
      DWORD bit = msg - WM_USER == 7 ? MSS_NOPEGSCROLL : MSS_INVERTRANGE;
      bool was = (r.style & bit) != 0;
      if (wp) r.style |= bit;
      else r.style &= ~bit;
      return was ? 1 : 0;
    }
    case 8: return r.style & MSS_NOPEGSCROLL;
    case 10: return r.style & MSS_INVERTRANGE;
    case 11: {
      // An unknown slot is answered with 0 and changes nothing. Storing 0xFFFFFFFF puts a slot
      // back on its system colour.
      if (wp >= 5) return 0;
      COLORREF old = r.colours[wp];
      r.colours[wp] = static_cast<COLORREF>(lp);
      InvalidateRect(hwnd, nullptr, FALSE);
      return static_cast<LRESULT>(old);
    }
    case 12: return wp > 4 ? 0 : static_cast<LRESULT>(r.colours[wp]);
    default: return 0;
  }
}

LRESULT window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    // The record is made at WM_NCCREATE so that it exists by WM_CREATE, which fills it in.
    // Returning FALSE on a failed allocation makes the window's creation fail.
    HLOCAL h = LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, sizeof(Instance));
    if (!h) return FALSE;
    SetWindowWord(hwnd, 0, h);
    return DefWindowProc(hwnd, msg, wp, lp);
  }
  if (msg == WM_NCDESTROY) {
    if (HLOCAL h = GetWindowWord(hwnd, 0)) {
      // The handle is cleared before the block is freed, so a message arriving later finds no
      // record and goes to DefWindowProc.
      SetWindowWord(hwnd, 0, 0);
      LocalFree(h);
    }
    return DefWindowProc(hwnd, msg, wp, lp);
  }
  Instance* rp = rec(hwnd);
  if (!rp) return DefWindowProc(hwnd, msg, wp, lp);
  Instance& r = *rp;
  LRESULT result = 0;
  // The private messages are split off first; the switch below deals with the system ones.
  if (msg >= WM_USER) {
    result = control_message(hwnd, r, msg, wp, lp);
    LocalUnlock(GetWindowWord(hwnd, 0));
    return result;
  }
  switch (msg) {
    case WM_CREATE: {
      r.assoc = GetParent(hwnd);
      r.style = static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
      // When both directions are given, vertical wins, as it does in the style dialog.
      if ((r.style & MSS_VERTICAL) && (r.style & MSS_HORIZONTAL)) r.style &= ~static_cast<DWORD>(MSS_HORIZONTAL);
      WORD v[3] = {0, 9, 5};
      char text[64] = "";
      if ((r.style & MSS_TEXTHASRANGE) && GetWindowText(hwnd, text, sizeof text) > 0 &&
          parse_range(text, v)) {
        // A position outside the given range is replaced by the midpoint: "0,10,20" starts at 5.
        if (v[2] < v[0] || v[2] > v[1]) v[2] = middle(v[0], v[1]);
      } else {
        // Set again because parse_range may have overwritten some of the defaults before it
        // failed.
        v[0] = 0;
        v[1] = 9;
        v[2] = 5;
      }
      r.min = v[0];
      r.max = v[1];
      r.pos = v[2];
      r.state = 0;
      for (COLORREF& c : r.colours) c = kDefault;
      break;
    }
    case WM_LBUTTONDOWN:
    // The class asks for double clicks, so the second of two quick clicks arrives as this message;
    // treating it as a press makes fast clicking count fully.
    case WM_LBUTTONDBLCLK: {
      RECT c;
      GetClientRect(hwnd, &c);
      int x = static_cast<short>(LOWORD(lp)), y = static_cast<short>(HIWORD(lp));
      // A click exactly on the divider belongs to the first half, in line with half_rect.
      bool second = vertical(r) ? y > c.bottom / 2 : x > c.right / 2;
      r.state = static_cast<WORD>((r.state & ~(kPressed | kOutside)) | (second ? kSecondDown : kFirstDown));
      // The press is shown and the first step made right away, on button down; releasing the
      // button does not step.
      repaint_half(hwnd, r, second);
      step(hwnd, r, second);
      // Capture brings the mouse moves and the button-up here even when the pointer has left the
      // control.
      SetCapture(hwnd);
      SetTimer(hwnd, kDelayTimer, kDelayMs, nullptr);
      break;
    }
    case WM_TIMER:
      if (wp == kDelayTimer) {
        // The delay timer is used once. The same message goes on to step below, so the first
        // repeat comes after about 400 ms and the next about 50 ms later.
        KillTimer(hwnd, kDelayTimer);
        SetTimer(hwnd, kRepeatTimer, kRepeatMs, nullptr);
      }
      // While the mouse is off the pressed half the timer keeps running without stepping, so
      // repeating resumes when the pointer returns.
      if ((wp == kDelayTimer || wp == kRepeatTimer) && (r.state & kPressed) && !(r.state & kOutside))
        step(hwnd, r, (r.state & kSecondDown) != 0);
      break;
    case WM_MOUSEMOVE:
      if (r.state & kPressed) {
        bool second = (r.state & kSecondDown) != 0;
        RECT hr = half_rect(hwnd, r, second);
        // Under capture the coordinates can be negative; the cast to short keeps the sign that the
        // unsigned words would lose.
        POINT p = {static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
        bool outside = !PtInRect(&hr, p);
        // Repaints only on crossing the edge, not on every move. Since the bit differs from the
        // new state at this point, the XOR sets it correctly.
        if (outside != ((r.state & kOutside) != 0)) {
          r.state ^= kOutside;
          repaint_half(hwnd, r, second);
        }
      }
      break;
    case WM_LBUTTONUP:
      if (r.state & kPressed) {
        // Read before stop_pressing clears the bits that say which half it was.
        bool second = (r.state & kSecondDown) != 0;
        stop_pressing(hwnd, r);
        repaint_half(hwnd, r, second);
      }
      break;
    case WM_CANCELMODE:
      // Windows sends this when, for instance, a message box opens during a press. The button-up
      // may then go elsewhere, so timers and capture are given up here.
      stop_pressing(hwnd, r);
      break;
    case WM_ENABLE:
      if (wp) r.state &= static_cast<WORD>(~kDisabled);
      else r.state |= kDisabled;
      // The arrows are drawn embossed while disabled, so the whole control is repainted.
      InvalidateRect(hwnd, nullptr, FALSE);
      break;
    case WM_SHOWWINDOW:
      if (wp) r.state &= static_cast<WORD>(~kHidden);
      else r.state |= kHidden;
      break;
    case WM_ERASEBKGND:
      result = 1;  // the paint covers everything
      break;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      paint(hwnd, dc, r);
      EndPaint(hwnd, &ps);
      break;
    }
    default:
      result = DefWindowProc(hwnd, msg, wp, lp);
      break;
  }
  LocalUnlock(GetWindowWord(hwnd, 0));
  return result;
}

// --- the dialog editor's style dialog --------------------------------------------

struct StyleDialog {
  // The caller's block, holding a CTLSTYLE. The dialog locks it just while reading or writing it
  // and does not free it.
  HGLOBAL style;
  // Turns the id text into a number: a nonzero high word means success, and the low word is then
  // the id.
  LPFNSTRTOID str_to_id;
  LPFNIDTOSTR id_to_str;
};

StyleDialog* g_dialog = nullptr;  // one style dialog at a time (it is modal)

// The text must be "min,max,pos"; a position outside the range (compared
// signed) is warned about and still accepted.
bool check_range_text(HWND dlg) {
  char text[CTLTITLE] = "";
  GetDlgItemText(dlg, 101, text, sizeof text);
  WORD v[3];
  // On failure the field gets the focus with its whole text selected, ready for retyping, and
  // false keeps the dialog open when OK was pressed.
  if (!parse_range(text, v)) {
    MessageBeep(0);
    SetFocus(GetDlgItem(dlg, 101));
    SendDlgItemMessage(dlg, 101, EM_SETSEL, 0, MAKELONG(0, 0x7FFF));
    return false;
  }
  auto s = [](WORD x) { return static_cast<short>(x); };
  if (s(v[2]) < s(v[0]) || s(v[2]) > s(v[1])) {
    char msg[80] = "", cap[32] = "";
    LoadString(g_self, 10, msg, sizeof msg);
    LoadString(g_self, 0, cap, sizeof cap);
    MessageBox(dlg, msg, cap, MB_OK | MB_ICONEXCLAMATION);
    SendDlgItemMessage(dlg, 101, EM_SETSEL, 0, MAKELONG(0, 0x7FFF));
  }
  return true;
}

}  // namespace

extern "C" {

// The class name comes from string 0, and the class is registered just if it is not known yet. A
// result of 0 tells the loader that the library could not start.
int LibMain(HINSTANCE instance, WORD, WORD, LPSTR) {
  g_self = instance;
  LoadString(instance, 0, g_class, sizeof g_class);
  WNDCLASS wc{};
  if (GetClassInfo(0, g_class, &wc)) return 1;  // registered once per load
  // CS_GLOBALCLASS lets other modules create the control. The redraw styles repaint it in full on
  // resizing, since the divider and arrows are placed by the size.
  wc.style = CS_GLOBALCLASS | CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = window_proc;
  // Room for window word 0, where the handle of the instance record lives; rec depends on it.
  wc.cbWndExtra = 2;
  wc.hInstance = instance;
  wc.hCursor = LoadCursor(0, IDC_ARROW);
  wc.hbrBackground = static_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = g_class;
  return RegisterClass(&wc) ? 1 : 0;
}

int WEP(int) { return 1; }

LRESULT MICROSCROLLWNDPROC(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  return window_proc(hwnd, msg, wp, lp);
}

// Like the wrappers that follow, this sends a message and waits for control_message to answer. The
// old associate is returned, or -1 cast to HWND if assoc is not a window.
HWND MSHWNDASSOCIATESET(HWND ms, HWND assoc) {
  return static_cast<HWND>(SendMessage(ms, MSM_HWNDASSOCIATESET, assoc, 0));
}
HWND MSHWNDASSOCIATEGET(HWND ms) { return static_cast<HWND>(SendMessage(ms, MSM_HWNDASSOCIATEGET, 0, 0)); }
DWORD MSDWRANGESET(HWND ms, WORD min, WORD max) {
  // The minimum travels in the low word and the maximum in the high one; the old range comes back
  // packed the same way. A refused range gives 0xFFFFFFFF.
  return static_cast<DWORD>(SendMessage(ms, MSM_DWRANGESET, 0, MAKELONG(min, max)));
}
DWORD MSDWRANGEGET(HWND ms) { return static_cast<DWORD>(SendMessage(ms, MSM_DWRANGEGET, 0, 0)); }
WORD MSWCURRENTPOSSET(HWND ms, WORD pos) {
  // A refused position comes back as 0xFFFF, the low word of -1.
  return static_cast<WORD>(SendMessage(ms, MSM_WCURRENTPOSSET, pos, 0));
}
WORD MSWCURRENTPOSGET(HWND ms) { return static_cast<WORD>(SendMessage(ms, MSM_WCURRENTPOSGET, 0, 0)); }
BOOL MSFNOPEGSCROLLSET(HWND ms, BOOL on) {
  return static_cast<BOOL>(SendMessage(ms, MSM_FNOPEGSCROLLSET, on ? 1 : 0, 0));
}
BOOL MSFNOPEGSCROLLGET(HWND ms) { return static_cast<BOOL>(SendMessage(ms, MSM_FNOPEGSCROLLGET, 0, 0)); }
BOOL MSFINVERTRANGESET(HWND ms, BOOL on) {
  return static_cast<BOOL>(SendMessage(ms, MSM_FINVERTRANGESET, on ? 1 : 0, 0));
}
BOOL MSFINVERTRANGEGET(HWND ms) { return static_cast<BOOL>(SendMessage(ms, MSM_FINVERTRANGEGET, 0, 0)); }
// The whole old colour (its low word alone would lose the blue byte).
COLORREF MSCRCOLORSET(HWND ms, WORD slot, COLORREF colour) {
  return static_cast<COLORREF>(SendMessage(ms, MSM_CRCOLORSET, slot, static_cast<LPARAM>(colour)));
}
COLORREF MSCRCOLORGET(HWND ms, WORD slot) {
  return static_cast<COLORREF>(SendMessage(ms, MSM_CRCOLORGET, slot, 0));
}

// Describes the control to a dialog editor in a global block that passes to the caller. The return
// is 0 if the block cannot be allocated or locked.
HGLOBAL HCTLINFO(void) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 512);
  if (!h) return 0;
  auto* b = static_cast<BYTE*>(GlobalLock(h));
  if (!b) {
    GlobalFree(h);
    return 0;
  }
  // Values are stored byte by byte, low byte first, so the layout does not depend on how a
  // compiler would pad a struct.
  auto word = [&](int at, WORD v) {
    b[at] = LOBYTE(v);
    b[at + 1] = HIBYTE(v);
  };
  auto dword = [&](int at, DWORD v) {
    word(at, LOWORD(v));
    word(at + 2, HIWORD(v));
  };
  word(0, 64);  // version
  word(2, 2);   // control types
  LoadString(g_self, 0, reinterpret_cast<char*>(b + 4), CTLCLASS);
  LoadString(g_self, 1, reinterpret_cast<char*>(b + 24), CTLTITLE);
  struct Type {
    WORD w, h;
    DWORD style;
    UINT text;
  } types[2] = {{11, 20, WS_CHILD | WS_VISIBLE | MSS_VERTICAL, 3},
                {21, 12, WS_CHILD | WS_VISIBLE | MSS_HORIZONTAL, 4}};
  for (int i = 0; i < 2; ++i) {
    // The type records start at byte 128 and take 32 bytes each, so these two lie at 128 and 160.
    // Within one, the width is at 2, the height at 4, the style at 6 and the description at 10.
    int at = 128 + 32 * i;
    word(at, 0);
    word(at + 2, types[i].w);
    word(at + 4, types[i].h);
    dword(at + 6, types[i].style);
    LoadString(g_self, types[i].text, reinterpret_cast<char*>(b + at + 10), CTLDESCR);
  }
  GlobalUnlock(h);
  return h;
}

// The style as text, "MSS_VERTICAL | MSS_TEXTHASRANGE" style, cut at the
// buffer's size; returns the length written.
WORD WTRANSLATECTLFLAGS(DWORD style, LPSTR buffer, WORD size) {
  std::string t = (style & MSS_HORIZONTAL) ? "MSS_HORIZONTAL | " : "MSS_VERTICAL | ";
  if (style & MSS_TEXTHASRANGE) t += "MSS_TEXTHASRANGE | ";
  if (style & MSS_NOPEGSCROLL) t += "MSS_NOPEGSCROLL | ";
  if (style & MSS_INVERTRANGE) t += "MSS_INVERTRANGE | ";
  // Takes off the last "| " but leaves the blank before it: a plain vertical style gives
  // "MSS_VERTICAL " with 13 characters.
  t.resize(t.size() - 2);
  if (!buffer || size == 0) return 0;
  // One byte is kept for the NUL, which the returned length does not count.
  size_t n = std::min<size_t>(t.size(), size - 1u);
  std::memcpy(buffer, t.data(), n);
  buffer[n] = '\0';
  return static_cast<WORD>(n);
}

BOOL FCTLSTYLEDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  // The dialog's data reaches this procedure through g_dialog; without FSHOWCTLSTYLEDLG having set
  // it, messages are left unhandled.
  StyleDialog* d = g_dialog;
  if (!d) return FALSE;
  if (msg == WM_INITDIALOG) {
    auto* cs = static_cast<CTLSTYLE*>(GlobalLock(d->style));
    if (!cs) {
      EndDialog(dlg, 0);
      return TRUE;
    }
    char id[32] = "";
    if (d->id_to_str) d->id_to_str(cs->wId, id, sizeof id);
    SetDlgItemText(dlg, 100, id);
    SetDlgItemText(dlg, 101, cs->szTitle);
    // Horizontal is ticked only when its bit stands alone; both bits or neither show as vertical,
    // matching what the control does at creation.
    CheckRadioButton(dlg, 102, 103, (cs->dwStyle & MSS_HORIZONTAL) && !(cs->dwStyle & MSS_VERTICAL) ? 103 : 102);
    CheckDlgButton(dlg, 104, (cs->dwStyle & MSS_TEXTHASRANGE) ? 1 : 0);
    CheckDlgButton(dlg, 105, (cs->dwStyle & MSS_NOPEGSCROLL) ? 1 : 0);
    CheckDlgButton(dlg, 106, (cs->dwStyle & MSS_INVERTRANGE) ? 1 : 0);
    GlobalUnlock(d->style);
    return TRUE;
  }
  if (msg != WM_COMMAND) return FALSE;
  switch (wp) {
    case 104:
      // Ticking the box checks the text at once as an early warning. The result is dropped because
      // OK checks again.
      if (IsDlgButtonChecked(dlg, 104)) (void)check_range_text(dlg);
      return TRUE;
    case IDOK: {
      if (IsDlgButtonChecked(dlg, 104) && !check_range_text(dlg)) return TRUE;
      char id[32] = "";
      GetDlgItemText(dlg, 100, id, sizeof id);
      DWORD v = d->str_to_id ? d->str_to_id(id) : 0;
      // An id the editor's callback does not accept leaves the dialog open with nothing stored.
      // Without a callback v is 0, so OK has the same effect.
      if (!HIWORD(v)) return TRUE;
      auto* cs = static_cast<CTLSTYLE*>(GlobalLock(d->style));
      if (!cs) {
        EndDialog(dlg, 0);
        return TRUE;
      }
      DWORD bits = IsDlgButtonChecked(dlg, 103) ? MSS_HORIZONTAL : MSS_VERTICAL;
      if (IsDlgButtonChecked(dlg, 104)) bits |= MSS_TEXTHASRANGE;
      if (IsDlgButtonChecked(dlg, 105)) bits |= MSS_NOPEGSCROLL;
      if (IsDlgButtonChecked(dlg, 106)) bits |= MSS_INVERTRANGE;
      // The control's own bits fill the low word and are replaced as a whole; the general window
      // styles in the high word are kept.
      cs->dwStyle = (cs->dwStyle & 0xFFFF0000u) | bits;
      cs->wId = LOWORD(v);
      GetDlgItemText(dlg, 101, cs->szTitle, CTLTITLE);
      GlobalUnlock(d->style);
      EndDialog(dlg, 1);
      return TRUE;
    }
    case IDCANCEL:
      EndDialog(dlg, 0);
      return TRUE;
    default:
      return FALSE;
  }
}

BOOL FSHOWCTLSTYLEDLG(HWND owner, HGLOBAL style, LPFNSTRTOID str_to_id, LPFNIDTOSTR id_to_str) {
  // The record can live on the stack because DialogBox returns only after the dialog has ended.
  // The previous pointer is put back afterwards, so a nested call leaves the outer dialog's data
  // in place.
  StyleDialog d{style, str_to_id, id_to_str};
  StyleDialog* outer = g_dialog;
  g_dialog = &d;
  int r = DialogBox(g_self, MAKEINTRESOURCE(1), owner, FCTLSTYLEDLGPROC);
  g_dialog = outer;
  // Only OK ends the dialog with 1; Cancel, a failed lock and a dialog that could not be created
  // give FALSE.
  return r == 1;
}

// Maps the export numbers to names; the null entry ends the table.
extern const WinModuleOrdinal win_module_ordinals[] = {
    {VLMSCROL_ORD_WEP, "WEP"},
    {VLMSCROL_ORD_HCTLINFO, "HCTLINFO"},
    {VLMSCROL_ORD_FSHOWCTLSTYLEDLG, "FSHOWCTLSTYLEDLG"},
    {VLMSCROL_ORD_WTRANSLATECTLFLAGS, "WTRANSLATECTLFLAGS"},
    {VLMSCROL_ORD_MICROSCROLLWNDPROC, "MICROSCROLLWNDPROC"},
    {VLMSCROL_ORD_FCTLSTYLEDLGPROC, "FCTLSTYLEDLGPROC"},
    {VLMSCROL_ORD_MSHWNDASSOCIATESET, "MSHWNDASSOCIATESET"},
    {VLMSCROL_ORD_MSHWNDASSOCIATEGET, "MSHWNDASSOCIATEGET"},
    {VLMSCROL_ORD_MSDWRANGESET, "MSDWRANGESET"},
    {VLMSCROL_ORD_MSDWRANGEGET, "MSDWRANGEGET"},
    {VLMSCROL_ORD_MSWCURRENTPOSSET, "MSWCURRENTPOSSET"},
    {VLMSCROL_ORD_MSWCURRENTPOSGET, "MSWCURRENTPOSGET"},
    {VLMSCROL_ORD_MSFNOPEGSCROLLSET, "MSFNOPEGSCROLLSET"},
    {VLMSCROL_ORD_MSFNOPEGSCROLLGET, "MSFNOPEGSCROLLGET"},
    {VLMSCROL_ORD_MSFINVERTRANGESET, "MSFINVERTRANGESET"},
    {VLMSCROL_ORD_MSFINVERTRANGEGET, "MSFINVERTRANGEGET"},
    {VLMSCROL_ORD_MSCRCOLORSET, "MSCRCOLORSET"},
    {VLMSCROL_ORD_MSCRCOLORGET, "MSCRCOLORGET"},
    {0, nullptr},
};

}  // extern "C"
