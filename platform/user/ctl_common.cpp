// Drawing and state helpers the standard controls share: fills and frames
// in the classic look, the raised push-button face, the focus rectangle,
// and the font each control was given with WM_SETFONT.
#include <map>

#include "user/dlg_internal.h"

namespace nbwin::dlg {
namespace {

std::map<HWND, HFONT>& fonts() {
  static std::map<HWND, HFONT> m;
  return m;
}

}  // namespace

void fill(HDC hdc, const RECT& r, COLORREF c) {
  HBRUSH b = CreateSolidBrush(c);
  FillRect(hdc, &r, b);
  DeleteObject(b);
}

void frame(HDC hdc, const RECT& r, COLORREF c) {
  HBRUSH b = CreateSolidBrush(c);
  FrameRect(hdc, &r, b);
  DeleteObject(b);
}

void draw_button_face(HDC hdc, RECT r, bool pressed, bool is_default) {
  COLORREF black = GetSysColor(COLOR_WINDOWFRAME);
  // Rounded-corner black outline, thicker for the default button.
  frame(hdc, RECT{r.left + 1, r.top, r.right - 1, r.top + 1}, black);
  frame(hdc, RECT{r.left + 1, r.bottom - 1, r.right - 1, r.bottom}, black);
  frame(hdc, RECT{r.left, r.top + 1, r.left + 1, r.bottom - 1}, black);
  frame(hdc, RECT{r.right - 1, r.top + 1, r.right, r.bottom - 1}, black);
  InflateRect(&r, -1, -1);
  if (is_default) {
    frame(hdc, r, black);
    InflateRect(&r, -1, -1);
  }
  fill(hdc, r, GetSysColor(COLOR_BTNFACE));
  COLORREF hi = GetSysColor(COLOR_BTNHIGHLIGHT), sh = GetSysColor(COLOR_BTNSHADOW);
  if (pressed) {
    fill(hdc, RECT{r.left, r.top, r.right, r.top + 1}, sh);
    fill(hdc, RECT{r.left, r.top, r.left + 1, r.bottom}, sh);
    return;
  }
  fill(hdc, RECT{r.left, r.top, r.right - 1, r.top + 1}, hi);
  fill(hdc, RECT{r.left, r.top, r.left + 1, r.bottom - 1}, hi);
  fill(hdc, RECT{r.left + 1, r.bottom - 1, r.right, r.bottom}, sh);
  fill(hdc, RECT{r.right - 1, r.top + 1, r.right, r.bottom}, sh);
  fill(hdc, RECT{r.left + 2, r.bottom - 2, r.right, r.bottom - 1}, sh);
  fill(hdc, RECT{r.right - 2, r.top + 2, r.right - 1, r.bottom}, sh);
}

HFONT font_of(HWND hwnd) {
  auto it = fonts().find(hwnd);
  if (it != fonts().end() && it->second) return it->second;
  return static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
}

void set_font(HWND hwnd, HFONT font) { fonts()[hwnd] = font; }
void forget_font(HWND hwnd) { fonts().erase(hwnd); }

int line_height(HDC hdc) {
  TEXTMETRIC tm{};
  GetTextMetrics(hdc, &tm);
  return tm.tmHeight > 0 ? tm.tmHeight : 16;
}

}  // namespace nbwin::dlg

extern "C" void DrawFocusRect(HDC hdc, const RECT* rect) {
  if (!rect) return;
  // A dotted frame drawn by inverting every other pixel, so drawing it
  // twice takes it away.
  for (int x = rect->left; x < rect->right; x += 2) {
    RECT a{x, rect->top, x + 1, rect->top + 1};
    InvertRect(hdc, &a);
    RECT b{x, rect->bottom - 1, x + 1, rect->bottom};
    if (rect->bottom - 1 > rect->top) InvertRect(hdc, &b);
  }
  for (int y = rect->top + 2; y < rect->bottom - 1; y += 2) {
    RECT a{rect->left, y, rect->left + 1, y + 1};
    InvertRect(hdc, &a);
    RECT b{rect->right - 1, y, rect->right, y + 1};
    if (rect->right - 1 > rect->left) InvertRect(hdc, &b);
  }
}
