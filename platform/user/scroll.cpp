// Scroll bars: the geometry and classic drawing shared by scroll bar
// controls and the window's own bars, the scroll bar control, and the
// window scroll bar calls (SetScrollRange, SetScrollPos, ShowScrollBar,
// EnableScrollBar) with their mouse tracking.
#include <algorithm>
#include <map>

#include "user/dlg_internal.h"
#include "user/ui_hooks.h"
#include "win/text.h"

namespace nbwin::dlg {
namespace {

// Draws, hit-tests and tracks scroll bars for two hosts: a control with its own procedure, and the
// bars in a window's frame. Both keep a ScrollInfo per handle, in ctls and wbars, and share one
// geometry: arrow_len sizes the arrows, scroll_thumb places the thumb, and scroll_hit and
// pos_from_point turn points into parts and positions. Mouse and key input leaves the stored
// position alone; it goes out as WM_VSCROLL or WM_HSCROLL, and the position moves when the
// receiver answers with SetScrollPos or SBM_SETPOS. A bar with an empty range shows no thumb and
// ignores clicks.
struct WinBars {
  ScrollInfo vert, horz;
};

// bar_of adds an entry the first time a window's bar is asked for, and scroll_window_gone removes
// it. Map nodes do not move, so a pointer to a ScrollInfo outlives inserts for other windows.
std::map<HWND, WinBars>& wbars() {
  static std::map<HWND, WinBars> m;
  return m;
}

// Mouse state beside the scroll values. pressed and tracking are set together on button down and
// cleared together on button up; pressed holds an SB_ code, or -1 for none, because SB_LINEUP is
// 0.
struct Ctl {
  ScrollInfo si;
  int pressed = -1;  // part held by the mouse
  bool tracking = false;
  int thumb_off = 0;  // where in the thumb the mouse took it
  // The last position reported during a thumb drag. It is painted in place of si.pos and sent
  // again as the final position on release.
  int track_pos = 0;
};

std::map<HWND, Ctl>& ctls() {
  static std::map<HWND, Ctl> m;
  return m;
}

// Arrows are square until the bar gets too short, then they split its length. A bar 17 thick and
// 200 long has 17 pixel arrows; at 20 long they are 10 each and no track is left.
int arrow_len(const RECT& r, bool vertical) {
  int len = vertical ? r.bottom - r.top : r.right - r.left;
  int thick = vertical ? r.right - r.left : r.bottom - r.top;
  return std::min(thick, len / 2);
}

void triangle(HDC hdc, const RECT& r, int dir, COLORREF c) {
  // dir: 0 up, 1 down, 2 left, 3 right
  int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  // Line i is 2 * i + 1 pixels across, so the four lines measure 1, 3, 5 and 7 from the tip to the
  // base, whichever way the triangle points.
  for (int i = 0; i < 4; ++i) {
    RECT line;
    switch (dir) {
      case 0: line = {cx - i, cy - 2 + i, cx + i + 1, cy - 1 + i}; break;
      case 1: line = {cx - i, cy + 1 - i, cx + i + 1, cy + 2 - i}; break;
      case 2: line = {cx - 2 + i, cy - i, cx - 1 + i, cy + i + 1}; break;
      default: line = {cx + 1 - i, cy - i, cx + 2 - i, cy + i + 1}; break;
    }
    fill(hdc, line, c);
  }
}

// The rectangle comes by value because it is shrunk to get inside the border. A pressed face stays
// flat; a raised one draws the shadow after the highlight, so the shadow owns the two corners they
// share.
void face(HDC hdc, RECT r, bool pressed) {
  frame(hdc, r, GetSysColor(COLOR_WINDOWFRAME));
  InflateRect(&r, -1, -1);
  fill(hdc, r, GetSysColor(COLOR_BTNFACE));
  if (pressed) return;
  fill(hdc, RECT{r.left, r.top, r.right, r.top + 1}, GetSysColor(COLOR_BTNHIGHLIGHT));
  fill(hdc, RECT{r.left, r.top, r.left + 1, r.bottom}, GetSysColor(COLOR_BTNHIGHLIGHT));
  fill(hdc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, GetSysColor(COLOR_BTNSHADOW));
  fill(hdc, RECT{r.right - 1, r.top, r.right, r.bottom}, GetSysColor(COLOR_BTNSHADOW));
}

// One disabled arrow still leaves a working bar. An empty range or both arrows disabled takes away
// the thumb, greys both arrows and makes clicks do nothing.
bool usable(const ScrollInfo& si) { return si.max > si.min && si.disabled != ESB_DISABLE_BOTH; }

}  // namespace

// The thumb is a square, whatever the range, in the same coordinates as r; an empty rectangle
// means there is none. For a 17 by 200 bar with range 0 to 100 and position 50, the track is 166,
// the travel 166 - 17 = 149 and the offset 50 * 149 / 100 = 74, so the thumb starts 17 + 74 = 91
// pixels down.
RECT scroll_thumb(const RECT& r, bool vertical, const ScrollInfo& si) {
  int a = arrow_len(r, vertical);
  int len = vertical ? r.bottom - r.top : r.right - r.left;
  int thick = vertical ? r.right - r.left : r.bottom - r.top;
  int track = len - 2 * a;
  int t = std::min(thick, track);
  if (!usable(si) || track < t || t <= 0) return RECT{0, 0, 0, 0};
  int span = si.max - si.min;
  // The product is formed in 64 bits because a wide range times the track length can exceed an
  // int.
  int off = static_cast<int>(static_cast<long long>(si.pos - si.min) * (track - t) / span);
  if (vertical) return RECT{r.left, r.top + a + off, r.right, r.top + a + off + t};
  return RECT{r.left + a + off, r.top, r.left + a + off + t, r.bottom};
}

void draw_scrollbar(HDC hdc, const RECT& r, bool vertical, const ScrollInfo& si,
                    int pressed_part) {
  int a = arrow_len(r, vertical);
  RECT up = vertical ? RECT{r.left, r.top, r.right, r.top + a} : RECT{r.left, r.top, r.left + a, r.bottom};
  RECT dn = vertical ? RECT{r.left, r.bottom - a, r.right, r.bottom}
                     : RECT{r.right - a, r.top, r.right, r.bottom};
  RECT track = vertical ? RECT{r.left, up.bottom, r.right, dn.top} : RECT{up.right, r.top, dn.left, r.bottom};
  // Painted from back to front: the track and outline first, then the arrow faces, whose own
  // borders cover the outline, and the thumb last.
  fill(hdc, track, GetSysColor(COLOR_SCROLLBAR));
  frame(hdc, r, GetSysColor(COLOR_WINDOWFRAME));
  bool on = usable(si);
  COLORREF ink_up = on && !(si.disabled & ESB_DISABLE_LTUP) ? GetSysColor(COLOR_BTNTEXT) : GetSysColor(COLOR_GRAYTEXT);
  COLORREF ink_dn = on && !(si.disabled & ESB_DISABLE_RTDN) ? GetSysColor(COLOR_BTNTEXT) : GetSysColor(COLOR_GRAYTEXT);
  face(hdc, up, pressed_part == SB_LINEUP);
  face(hdc, dn, pressed_part == SB_LINEDOWN);
  triangle(hdc, up, vertical ? 0 : 2, ink_up);
  triangle(hdc, dn, vertical ? 1 : 3, ink_dn);
  RECT th = scroll_thumb(r, vertical, si);
  if (!IsRectEmpty(&th)) face(hdc, th, false);
}

// Answers an SB_ code or -1. Each part owns its first pixel and not the one past its end: with a
// thumb from 91 to 108, 90 is SB_PAGEUP, 91 is SB_THUMBTRACK and 108 is SB_PAGEDOWN. Arrows are
// reported even on an unusable bar, so callers test usable as well.
int scroll_hit(const RECT& r, bool vertical, const ScrollInfo& si, POINT p) {
  if (!PtInRect(&r, p)) return -1;
  int a = arrow_len(r, vertical);
  int v = vertical ? p.y - r.top : p.x - r.left;
  int len = vertical ? r.bottom - r.top : r.right - r.left;
  if (v < a) return SB_LINEUP;
  if (v >= len - a) return SB_LINEDOWN;
  RECT th = scroll_thumb(r, vertical, si);
  if (IsRectEmpty(&th)) return -1;
  int t0 = vertical ? th.top - r.top : th.left - r.left;
  int t1 = vertical ? th.bottom - r.top : th.right - r.left;
  if (v < t0) return SB_PAGEUP;
  if (v >= t1) return SB_PAGEDOWN;
  return SB_THUMBTRACK;
}

namespace {

// The reverse of scroll_thumb: v_in_bar is where the thumb's leading edge would lie, counted from
// the start of the bar. Clamping lets a drag past either end settle on the minimum or maximum.
int pos_from_point(const RECT& r, bool vertical, const ScrollInfo& si, int v_in_bar) {
  int a = arrow_len(r, vertical);
  int len = vertical ? r.bottom - r.top : r.right - r.left;
  int thick = vertical ? r.right - r.left : r.bottom - r.top;
  int track = len - 2 * a;
  int t = std::min(thick, track);
  int room = track - t;
  // No travel means nothing to divide by.
  if (room <= 0) return si.min;
  int off = std::clamp(v_in_bar - a, 0, room);
  // Adding half the travel rounds to the nearest position: offset 74 of 149 over a range of 100
  // gives (7400 + 74) / 149 = 50.
  return si.min + static_cast<int>((static_cast<long long>(off) * (si.max - si.min) + room / 2) / room);
}

// The control's handle rides in the high word and is 0 for a window's own bar, which is how the
// receiver tells them apart. The low word carries just 16 bits of the position.
void send_scroll(HWND target, HWND ctl, bool vertical, int code, int pos) {
  SendMessage(target, vertical ? WM_VSCROLL : WM_HSCROLL, static_cast<WPARAM>(code),
              MAKELPARAM(static_cast<WORD>(pos), ctl));
}

bool ctl_vertical(HWND h) { return (GetWindowLong(h, GWL_STYLE) & SBS_VERT) != 0; }

void ctl_paint(HWND hwnd) {
  Ctl& c = ctls()[hwnd];
  PAINTSTRUCT ps;
  HDC hdc = BeginPaint(hwnd, &ps);
  ctl_color(hwnd, hdc, CTLCOLOR_SCROLLBAR);
  RECT r;
  GetClientRect(hwnd, &r);
  if (GetWindowLong(hwnd, GWL_STYLE) & SBS_SIZEBOX) {
    fill(hdc, r, GetSysColor(COLOR_BTNFACE));
  } else {
    // A copy, so that the drag position and the disabled look affect this drawing and not the
    // stored values.
    ScrollInfo si = c.si;
    if (c.tracking && c.pressed == SB_THUMBTRACK) si.pos = c.track_pos;
    if (!IsWindowEnabled(hwnd)) si.disabled = ESB_DISABLE_BOTH;
    draw_scrollbar(hdc, r, ctl_vertical(hwnd), si, c.pressed);
  }
  EndPaint(hwnd, &ps);
}

// No erase is asked for since painting covers the whole client area, and UpdateWindow paints now
// so the thumb keeps up with the mouse.
void redraw(HWND hwnd) {
  InvalidateRect(hwnd, nullptr, FALSE);
  UpdateWindow(hwnd);
}

LRESULT scrollbar_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE: ctls()[hwnd] = Ctl{}; ctls()[hwnd].si.max = 0; return 0;
    case WM_NCDESTROY: ctls().erase(hwnd); break;
    case WM_PAINT: ctl_paint(hwnd); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_ENABLE: redraw(hwnd); return 0;
    case WM_GETDLGCODE: return 0;
    // The class asks for double clicks, so the second of two quick clicks arrives under its own
    // message and has to count as another press.
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      Ctl& c = ctls()[hwnd];
      RECT r;
      GetClientRect(hwnd, &r);
      POINT p{static_cast<int16_t>(LOWORD(lp)), static_cast<int16_t>(HIWORD(lp))};
      bool v = ctl_vertical(hwnd);
      int part = scroll_hit(r, v, c.si, p);
      if (part < 0 || !usable(c.si) || !IsWindowEnabled(hwnd)) return 0;
      if ((part == SB_LINEUP && (c.si.disabled & ESB_DISABLE_LTUP)) ||
          (part == SB_LINEDOWN && (c.si.disabled & ESB_DISABLE_RTDN)))
        return 0;
      // The state is in place before anything is sent, because the parent's handler runs inside
      // send_scroll and may make the control repaint.
      c.pressed = part;
      c.tracking = true;
      SetCapture(hwnd);
      if (GetWindowLong(hwnd, GWL_STYLE) & WS_TABSTOP) SetFocus(hwnd);
      HWND parent = GetParent(hwnd);
      if (part == SB_THUMBTRACK) {
        RECT th = scroll_thumb(r, v, c.si);
        // Keeps the grip: with the thumb at 91 and the mouse at 95 the offset is 4, and later
        // moves subtract it so the thumb does not jump.
        c.thumb_off = v ? p.y - th.top : p.x - th.left;
        c.track_pos = c.si.pos;
      } else {
        send_scroll(parent, hwnd, v, part, 0);
      }
      redraw(hwnd);
      return 0;
    }
    case WM_MOUSEMOVE: {
      auto it = ctls().find(hwnd);
      if (it == ctls().end()) return 0;
      Ctl& c = it->second;
      if (!c.tracking || c.pressed != SB_THUMBTRACK) return 0;
      RECT r;
      GetClientRect(hwnd, &r);
      bool v = ctl_vertical(hwnd);
      POINT p{static_cast<int16_t>(LOWORD(lp)), static_cast<int16_t>(HIWORD(lp))};
      int pos = pos_from_point(r, v, c.si, (v ? p.y : p.x) - c.thumb_off);
      // Mouse moves that stay within one position send nothing.
      if (pos != c.track_pos) {
        c.track_pos = pos;
        send_scroll(GetParent(hwnd), hwnd, v, SB_THUMBTRACK, pos);
        redraw(hwnd);
      }
      return 0;
    }
    case WM_LBUTTONUP: {
      auto it = ctls().find(hwnd);
      if (it == ctls().end() || !it->second.tracking) return 0;
      Ctl& c = it->second;
      // The part is copied and the state cleared before the capture goes and the parent hears of
      // it, as the parent's handler may start something new or destroy the control.
      int part = c.pressed;
      c.tracking = false;
      c.pressed = -1;
      ReleaseCapture();
      bool v = ctl_vertical(hwnd);
      HWND parent = GetParent(hwnd);
      if (part == SB_THUMBTRACK) send_scroll(parent, hwnd, v, SB_THUMBPOSITION, c.track_pos);
      send_scroll(parent, hwnd, v, SB_ENDSCROLL, 0);
      if (IsWindow(hwnd)) redraw(hwnd);
      return 0;
    }
    case WM_KEYDOWN: {
      bool v = ctl_vertical(hwnd);
      // SB_LINEUP is 0, so -1 has to stand for a key with no meaning here.
      int code = -1;
      switch (wp) {
        case VK_UP: case VK_LEFT: code = SB_LINEUP; break;
        case VK_DOWN: case VK_RIGHT: code = SB_LINEDOWN; break;
        case VK_PRIOR: code = SB_PAGEUP; break;
        case VK_NEXT: code = SB_PAGEDOWN; break;
        case VK_HOME: code = SB_TOP; break;
        case VK_END: code = SB_BOTTOM; break;
      }
      if (code >= 0) {
        send_scroll(GetParent(hwnd), hwnd, v, code, 0);
        send_scroll(GetParent(hwnd), hwnd, v, SB_ENDSCROLL, 0);
      }
      return 0;
    }
    case SBM_SETPOS: {
      Ctl& c = ctls()[hwnd];
      int old = c.si.pos;
      // std::clamp needs its upper bound not to be below the lower one, hence the inner max. The
      // position arrives as a signed 16 bit value.
      c.si.pos = std::clamp(static_cast<int>(static_cast<int16_t>(wp)), c.si.min, std::max(c.si.min, c.si.max));
      if (lp && old != c.si.pos) redraw(hwnd);
      return old;
    }
    case SBM_GETPOS: return ctls()[hwnd].si.pos;
    case SBM_SETRANGE: {
      Ctl& c = ctls()[hwnd];
      c.si.min = static_cast<int16_t>(LOWORD(lp));
      c.si.max = static_cast<int16_t>(HIWORD(lp));
      if (c.si.max < c.si.min) std::swap(c.si.min, c.si.max);
      c.si.pos = std::clamp(c.si.pos, c.si.min, c.si.max);
      if (wp) redraw(hwnd);
      return 0;
    }
    case SBM_GETRANGE: {
      Ctl& c = ctls()[hwnd];
      return MAKELRESULT(c.si.min, c.si.max);
    }
    case SBM_ENABLE_ARROWS: {
      Ctl& c = ctls()[hwnd];
      // Keeps the two arrow bits; both set equals ESB_DISABLE_BOTH, the value usable tests for.
      c.si.disabled = wp & 3;
      redraw(hwnd);
      return TRUE;
    }
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

// Null for a dead window or a handle that is no scroll bar control. For window bars it creates the
// entry, and a value other than SB_VERT yields the horizontal one.
ScrollInfo* bar_of(HWND hwnd, int bar) {
  if (!IsWindow(hwnd)) return nullptr;
  if (bar == SB_CTL) {
    auto it = ctls().find(hwnd);
    return it == ctls().end() ? nullptr : &it->second.si;
  }
  WinBars& w = wbars()[hwnd];
  return bar == SB_VERT ? &w.vert : &w.horz;
}

// Where a window's own bar lies, window coordinates.
RECT win_bar_rect(HWND hwnd, bool vertical) {
  RECT wr, cr;
  GetWindowRect(hwnd, &wr);
  GetClientRect(hwnd, &cr);
  POINT o{0, 0};
  ClientToScreen(hwnd, &o);
  int cl = o.x - wr.left, ct = o.y - wr.top;
  int sv = GetSystemMetrics(SM_CXVSCROLL), sh = GetSystemMetrics(SM_CYHSCROLL);
  // The bar overlaps the client area by one pixel and fills the strip client_in_window reserves:
  // with a client right edge at 200, a 17 pixel bar runs from 199 to 216.
  if (vertical) return RECT{cl + cr.right - 1, ct - 1, cl + cr.right - 1 + sv, ct + cr.bottom + 1};
  return RECT{cl - 1, ct + cr.bottom - 1, cl + cr.right + 1, ct + cr.bottom - 1 + sh};
}

void draw_win_bars(HWND hwnd, HDC hdc) {
  LONG style = GetWindowLong(hwnd, GWL_STYLE);
  // Looked up with find so that drawing adds no entry. The style bits decide whether a bar is
  // drawn; the entry supplies its values.
  auto it = wbars().find(hwnd);
  ScrollInfo v, h;
  v.max = h.max = 0;
  if (it != wbars().end()) {
    v = it->second.vert;
    h = it->second.horz;
  }
  if (style & WS_VSCROLL) draw_scrollbar(hdc, win_bar_rect(hwnd, true), true, v, -1);
  if (style & WS_HSCROLL) draw_scrollbar(hdc, win_bar_rect(hwnd, false), false, h, -1);
}

void redraw_frame(HWND hwnd) {
  if (!IsWindowVisible(hwnd)) return;
  HDC hdc = GetWindowDC(hwnd);
  draw_win_bars(hwnd, hdc);
  ReleaseDC(hwnd, hdc);
}

void set_shown(HWND hwnd, int bar, bool show) {
  LONG style = GetWindowLong(hwnd, GWL_STYLE), ns = style;
  if (bar == SB_VERT || bar == SB_BOTH) ns = show ? (ns | WS_VSCROLL) : (ns & ~WS_VSCROLL);
  if (bar == SB_HORZ || bar == SB_BOTH) ns = show ? (ns | WS_HSCROLL) : (ns & ~WS_HSCROLL);
  // Stopping when nothing changes matters: the call below leads to WM_SIZE, and a handler that
  // sets the same range again would otherwise go round without end.
  if (ns == style) return;
  SetWindowLong(hwnd, GWL_STYLE, ns);
  SetWindowPos(hwnd, 0, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

}  // namespace

void register_scrollbar() {
  WNDCLASS wc{};
  wc.style = CS_GLOBALCLASS | CS_DBLCLKS;
  wc.lpfnWndProc = &scrollbar_proc;
  wc.hCursor = LoadCursor(0, IDC_ARROW);
  wc.lpszClassName = "ScrollBar";
  RegisterClass(&wc);
}

// The window bars' share of the non-client hooks.
void scroll_draw_nonclient(HWND hwnd, HDC hdc) { draw_win_bars(hwnd, hdc); }
void scroll_window_gone(HWND hwnd) { wbars().erase(hwnd); }

// Runs its own message loop and returns once the button is up, the capture is lost or the window
// is gone. True means the click was consumed, which includes a click on a disabled bar.
bool scroll_nc_down(HWND hwnd, int hit, POINT screen) {
  if (hit != HTVSCROLL && hit != HTHSCROLL) return false;
  bool vertical = hit == HTVSCROLL;
  ScrollInfo* si = bar_of(hwnd, vertical ? SB_VERT : SB_HORZ);
  if (!si || !usable(*si)) return true;
  RECT r = win_bar_rect(hwnd, vertical);
  RECT wr;
  GetWindowRect(hwnd, &wr);
  POINT p{screen.x - wr.left, screen.y - wr.top};
  int part = scroll_hit(r, vertical, *si, p);
  if (part < 0) return true;
  int thumb_off = 0;
  if (part == SB_THUMBTRACK) {
    RECT th = scroll_thumb(r, vertical, *si);
    thumb_off = vertical ? p.y - th.top : p.x - th.left;
  } else {
    send_scroll(hwnd, 0, vertical, part, 0);
  }
  // Track until the button comes up.
  SetCapture(hwnd);
  int track = si->pos;
  for (;;) {
    MSG m;
    if (!PeekMessage(&m, 0, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {
      // With the queue empty, this is the way out when a handler has destroyed the window or taken
      // the capture, as no button-up may come then.
      if (!IsWindow(hwnd) || GetCapture() != hwnd) break;
      WaitMessage();
      continue;
    }
    POINT sp = m.pt;
    if (CallMsgFilter(&m, MSGF_SCROLLBAR)) continue;
    if (m.message == WM_MOUSEMOVE && part == SB_THUMBTRACK) {
      POINT q{sp.x - wr.left, sp.y - wr.top};
      // Fetched again for each move because the handler of the last SB_THUMBTRACK may have changed
      // the range or destroyed the window.
      ScrollInfo* s2 = bar_of(hwnd, vertical ? SB_VERT : SB_HORZ);
      if (!s2) break;
      int pos = pos_from_point(r, vertical, *s2, (vertical ? q.y : q.x) - thumb_off);
      if (pos != track) {
        track = pos;
        send_scroll(hwnd, 0, vertical, SB_THUMBTRACK, pos);
      }
    } else if (m.message == WM_LBUTTONUP) {
      break;
    }
  }
  if (GetCapture() == hwnd) ReleaseCapture();
  if (!IsWindow(hwnd)) return true;
  if (part == SB_THUMBTRACK) send_scroll(hwnd, 0, vertical, SB_THUMBPOSITION, track);
  send_scroll(hwnd, 0, vertical, SB_ENDSCROLL, 0);
  return true;
}

}  // namespace nbwin::dlg

using namespace nbwin::dlg;

extern "C" {

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw_now) {
  if (bar == SB_CTL) return static_cast<int>(SendMessage(hwnd, SBM_SETPOS, static_cast<WPARAM>(pos), redraw_now));
  ScrollInfo* si = bar_of(hwnd, bar);
  if (!si) return 0;
  int old = si->pos;
  // A window bar takes the full int, while a control gets its position through a 16 bit message
  // value.
  si->pos = std::clamp(pos, si->min, std::max(si->min, si->max));
  if (redraw_now) redraw_frame(hwnd);
  return old;
}

int GetScrollPos(HWND hwnd, int bar) {
  if (bar == SB_CTL) return static_cast<int>(SendMessage(hwnd, SBM_GETPOS, 0, 0));
  ScrollInfo* si = bar_of(hwnd, bar);
  return si ? si->pos : 0;
}

void SetScrollRange(HWND hwnd, int bar, int min_pos, int max_pos, BOOL redraw_now) {
  if (bar == SB_CTL) {
    SendMessage(hwnd, SBM_SETRANGE, static_cast<WPARAM>(redraw_now), MAKELPARAM(min_pos, max_pos));
    return;
  }
  // SB_BOTH and unknown values stop here; bar_of would take them for the horizontal bar.
  if (bar != SB_VERT && bar != SB_HORZ) return;
  ScrollInfo* si = bar_of(hwnd, bar);
  if (!si) return;
  if (max_pos < min_pos) std::swap(min_pos, max_pos);
  si->min = min_pos;
  si->max = max_pos;
  si->pos = std::clamp(si->pos, si->min, si->max);
  // An empty range takes the window's bar away; a range brings it back.
  set_shown(hwnd, bar, max_pos > min_pos);
  if (redraw_now) redraw_frame(hwnd);
}

void GetScrollRange(HWND hwnd, int bar, LPINT min_pos, LPINT max_pos) {
  int a = 0, b = 0;
  if (bar == SB_CTL) {
    LRESULT r = SendMessage(hwnd, SBM_GETRANGE, 0, 0);
    // The message packs both ends into 16 bit words, so a negative end needs its sign restored.
    a = static_cast<int16_t>(LOWORD(r));
    b = static_cast<int16_t>(HIWORD(r));
  } else if (ScrollInfo* si = bar_of(hwnd, bar)) {
    a = si->min;
    b = si->max;
  }
  if (min_pos) *min_pos = a;
  if (max_pos) *max_pos = b;
}

void ShowScrollBar(HWND hwnd, int bar, BOOL show) {
  if (!IsWindow(hwnd)) return;
  if (bar == SB_CTL) {
    ShowWindow(hwnd, show ? SW_SHOWNA : SW_HIDE);
    return;
  }
  // Changes the style bit alone; the range and position stay for when the bar returns.
  set_shown(hwnd, bar, show != 0);
}

BOOL EnableScrollBar(HWND hwnd, UINT bar, UINT arrows) {
  if (bar == SB_CTL) return static_cast<BOOL>(SendMessage(hwnd, SBM_ENABLE_ARROWS, static_cast<WPARAM>(arrows), 0));
  bool any = false;
  for (int b : {SB_HORZ, SB_VERT}) {
    if (bar != SB_BOTH && static_cast<int>(bar) != b) continue;
    if (ScrollInfo* si = bar_of(hwnd, b)) {
      si->disabled = arrows & 3;
      any = true;
    }
  }
  if (any) redraw_frame(hwnd);
  return any;
}

}  // extern "C"
