// The classic desktop's fixed facts: system metrics of a 1,024 x 768 VGA
// screen, the default system colours, and the rectangle helpers.
#include <algorithm>
#include <array>

#include "desktop/backend.h"
#include "user/internal.h"

namespace nbwin::user {
namespace {

// Answers desktop-wide questions from constants, the backend and one changeable colour table, and
// does plain arithmetic on rectangles. The table's order is its contract: GetSysColor, through
// sys_color, and SetSysColors index it directly with the COLOR_ constants, and the windows are
// told after a change. Rectangles are half-open, with right and bottom just outside, and the
// helpers that test, combine or copy them rely on that or accept null pointers.
std::array<COLORREF, 21>& colors() {
  // 0x00BBGGRR
  static std::array<COLORREF, 21> c = {
      0xC0C0C0,  // COLOR_SCROLLBAR
      0xC0C0C0,  // COLOR_BACKGROUND
      0x800000,  // COLOR_ACTIVECAPTION (navy)
      0xFFFFFF,  // COLOR_INACTIVECAPTION
      0xFFFFFF,  // COLOR_MENU
      0xFFFFFF,  // COLOR_WINDOW
      0x000000,  // COLOR_WINDOWFRAME
      0x000000,  // COLOR_MENUTEXT
      0x000000,  // COLOR_WINDOWTEXT
      0xFFFFFF,  // COLOR_CAPTIONTEXT
      0xC0C0C0,  // COLOR_ACTIVEBORDER
      0xC0C0C0,  // COLOR_INACTIVEBORDER
      0xFFFFFF,  // COLOR_APPWORKSPACE
      0x800000,  // COLOR_HIGHLIGHT
      0xFFFFFF,  // COLOR_HIGHLIGHTTEXT
      0xC0C0C0,  // COLOR_BTNFACE
      0x808080,  // COLOR_BTNSHADOW
      0x808080,  // COLOR_GRAYTEXT
      0x000000,  // COLOR_BTNTEXT
      0x000000,  // COLOR_INACTIVECAPTIONTEXT
      0xFFFFFF,  // COLOR_BTNHIGHLIGHT
  };
  return c;
}

}  // namespace

// An unknown index answers 0, which is also black, so a caller cannot tell the two apart.
COLORREF sys_color(int index) {
  if (index < 0 || index >= static_cast<int>(colors().size())) return 0;
  return colors()[static_cast<size_t>(index)];
}

}  // namespace nbwin::user

extern "C" {

int GetSystemMetrics(int index) {
  const auto& be = nbwin::desktop::backend();
  switch (index) {
    case SM_CXSCREEN: return be.screen_width;
    case SM_CYSCREEN: return be.screen_height;
    case SM_CXVSCROLL: return 17;
    case SM_CYHSCROLL: return 17;
    case SM_CYCAPTION: return 20;
    case SM_CXBORDER: return 1;
    case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME: return 4;
    case SM_CYDLGFRAME: return 4;
    case SM_CYVTHUMB: return 17;
    case SM_CXHTHUMB: return 17;
    case SM_CXICON: return 32;
    case SM_CYICON: return 32;
    case SM_CXCURSOR: return 32;
    case SM_CYCURSOR: return 32;
    case SM_CYMENU: return 18;
    case SM_CXFULLSCREEN: return be.screen_width;
    // The screen less one caption: 768 - 20 = 748.
    case SM_CYFULLSCREEN: return be.screen_height - 20;
    case SM_CYKANJIWINDOW: return 0;
    case SM_MOUSEPRESENT: return 1;
    case SM_CYVSCROLL: return 17;
    case SM_CXHSCROLL: return 17;
    case SM_DEBUG: return 0;
    case SM_SWAPBUTTON: return 0;
    case SM_CXMIN: return 100;
    case SM_CYMIN: return 24;
    case SM_CXSIZE: return 18;
    case SM_CYSIZE: return 18;
    case SM_CXFRAME: return 4;
    case SM_CYFRAME: return 4;
    case SM_CXMINTRACK: return 100;
    case SM_CYMINTRACK: return 24;
    case SM_CXDOUBLECLK: return 4;
    case SM_CYDOUBLECLK: return 4;
    case SM_CXICONSPACING: return 64;
    case SM_CYICONSPACING: return 64;
    case SM_MENUDROPALIGNMENT: return 0;
    case SM_PENWINDOWS: return 0;
    case SM_DBCSENABLED: return 0;
  }
  return 0;
}

COLORREF GetSysColor(int index) { return nbwin::user::sys_color(index); }

// Pairs with an unknown index are skipped while the rest still apply, and the top byte of each
// value is dropped, so 0x02FFFFFF is stored as 0xFFFFFF.
void SetSysColors(int count, const int* indexes, const COLORREF* values) {
  if (count <= 0 || !indexes || !values) return;
  auto& c = nbwin::user::colors();
  for (int i = 0; i < count; ++i)
    if (indexes[i] >= 0 && indexes[i] < static_cast<int>(c.size()))
      c[static_cast<size_t>(indexes[i])] = values[i] & 0xFFFFFF;
  // Sent after the whole table is updated, so a handler that asks for any colour gets the new one.
  SendMessage(HWND_BROADCAST, WM_SYSCOLORCHANGE, 0, 0);
  InvalidateRect(0, nullptr, TRUE);
}

void SetRect(LPRECT r, int left, int top, int right, int bottom) {
  if (r) *r = {left, top, right, bottom};
}

void SetRectEmpty(LPRECT r) {
  if (r) *r = RECT{};
}

void CopyRect(LPRECT dst, LPCRECT src) {
  if (dst && src) *dst = *src;
}

// Null and inverted rectangles count as empty too.
BOOL IsRectEmpty(LPCRECT r) { return !r || r->right <= r->left || r->bottom <= r->top; }

// The right and bottom edges are outside: a rectangle from 0 to 10 holds 9 but not 10, so two that
// touch never both claim a pixel.
BOOL PtInRect(LPCRECT r, POINT pt) {
  return r && pt.x >= r->left && pt.x < r->right && pt.y >= r->top && pt.y < r->bottom;
}

void OffsetRect(LPRECT r, int dx, int dy) {
  if (!r) return;
  r->left += dx;
  r->right += dx;
  r->top += dy;
  r->bottom += dy;
}

// Negative amounts shrink. Nothing stops the edges from crossing: a width of 1 shrunk by 1 gives a
// right edge left of the left one, which IsRectEmpty reports as empty.
void InflateRect(LPRECT r, int dx, int dy) {
  if (!r) return;
  r->left -= dx;
  r->right += dx;
  r->top -= dy;
  r->bottom += dy;
}

BOOL IntersectRect(LPRECT dst, LPCRECT a, LPCRECT b) {
  if (!dst || !a || !b) return FALSE;
  // Built aside before dst is written, so dst may be one of the inputs, as it is when place_of
  // narrows its clip. Rectangles that merely touch give an empty result and FALSE.
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  if (r.right <= r.left || r.bottom <= r.top) {
    *dst = RECT{};
    return FALSE;
  }
  *dst = r;
  return TRUE;
}

BOOL UnionRect(LPRECT dst, LPCRECT a, LPCRECT b) {
  if (!dst || !a || !b) return FALSE;
  bool ea = IsRectEmpty(a), eb = IsRectEmpty(b);
  if (ea && eb) {
    *dst = RECT{};
    return FALSE;
  }
  // An empty rectangle adds nothing, not even its position: joining an all-zero one with 10,10 to
  // 20,20 gives the second, not 0,0 to 20,20.
  if (ea) {
    *dst = *b;
    return TRUE;
  }
  if (eb) {
    *dst = *a;
    return TRUE;
  }
  *dst = {std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
          std::max(a->bottom, b->bottom)};
  return TRUE;
}

BOOL EqualRect(LPCRECT a, LPCRECT b) {
  return a && b && a->left == b->left && a->top == b->top && a->right == b->right &&
         a->bottom == b->bottom;
}

}  // extern "C"
