// The static control: left, centred and right text (word-wrapped), simple
// and no-wrap text, black/gray/white rectangles and frames, and icons.
#include <map>
#include <string>

#include "user/dlg_internal.h"

// The GDI may not provide icons yet; statics draw none without them.
HICON LoadIcon(HINSTANCE instance, LPCSTR name) __attribute__((weak));
// The linker leaves an undefined weak function with a null address, so each caller tests the name
// itself before calling it.
BOOL DrawIcon(HDC hdc, int x, int y, HICON icon) __attribute__((weak));

namespace nbwin::dlg {
namespace {

// Holds the icon of each icon control by window handle. WM_CREATE and STM_SETICON fill it, and
// WM_NCDESTROY must erase the entry so that a later window given the same handle does not inherit
// the icon.
std::map<HWND, HICON>& icons() {
  static std::map<HWND, HICON> m;
  return m;
}

void paint(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC hdc = BeginPaint(hwnd, &ps);
  RECT r;
  GetClientRect(hwnd, &r);
  LONG style = GetWindowLong(hwnd, GWL_STYLE);
  LONG type = style & 0x0F;
  switch (type) {
    case SS_BLACKRECT: fill(hdc, r, GetSysColor(COLOR_WINDOWFRAME)); break;
    case SS_GRAYRECT: fill(hdc, r, GetSysColor(COLOR_BACKGROUND)); break;
    case SS_WHITERECT: fill(hdc, r, GetSysColor(COLOR_WINDOW)); break;
    case SS_BLACKFRAME: frame(hdc, r, GetSysColor(COLOR_WINDOWFRAME)); break;
    case SS_GRAYFRAME: frame(hdc, r, GetSysColor(COLOR_BACKGROUND)); break;
    case SS_WHITEFRAME: frame(hdc, r, GetSysColor(COLOR_WINDOW)); break;
    case SS_ICON: {
      HBRUSH b = ctl_color(hwnd, hdc, CTLCOLOR_STATIC);
      FillRect(hdc, &r, b);
      auto it = icons().find(hwnd);
      if (it != icons().end() && it->second && DrawIcon) DrawIcon(hdc, 0, 0, it->second);
      break;
    }
    default: {
      HBRUSH b = ctl_color(hwnd, hdc, CTLCOLOR_STATIC);
      // SS_SIMPLE text skips the fill and is drawn over whatever the window already shows.
      if (type != SS_SIMPLE) FillRect(hdc, &r, b);
      HGDIOBJ old = SelectObject(hdc, font_of(hwnd));
      // This has to follow ctl_color, whose handler sets the text colour of the same device
      // context and would otherwise undo the gray.
      if (!IsWindowEnabled(hwnd)) SetTextColor(hdc, GetSysColor(COLOR_GRAYTEXT));
      SetBkMode(hdc, TRANSPARENT);
      char buf[1024] = {0};
      GetWindowText(hwnd, buf, sizeof buf);
      // Left, centred and right text wraps at word breaks; every other type that reaches this
      // branch is drawn on a single line.
      UINT fmt = DT_EXPANDTABS;
      if (style & SS_NOPREFIX) fmt |= DT_NOPREFIX;
      if (type == SS_CENTER) fmt |= DT_CENTER | DT_WORDBREAK;
      else if (type == SS_RIGHT) fmt |= DT_RIGHT | DT_WORDBREAK;
      else if (type == SS_LEFT) fmt |= DT_WORDBREAK;
      else fmt |= DT_SINGLELINE;
      DrawText(hdc, buf, -1, &r, fmt);
      // The old font goes back before EndPaint, so the control's font is not left selected in a
      // released context.
      SelectObject(hdc, old);
    }
  }
  EndPaint(hwnd, &ps);
}

LRESULT static_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCT*>(lp);
      if ((cs->style & 0x0F) == SS_ICON && cs->lpszName && *cs->lpszName && LoadIcon) {
        std::string name = cs->lpszName;
        HICON icon = LoadIcon(cs->hInstance, name.c_str());
        // A failed load leaves no entry, and the control then paints only its background.
        if (icon) icons()[hwnd] = icon;
      }
      return 0;
    }
    case WM_NCDESTROY:
      icons().erase(hwnd);
      forget_font(hwnd);
      break;
    case WM_PAINT: paint(hwnd); return 0;
    // Claims the background is already erased, because paint does its own filling.
    case WM_ERASEBKGND: return 1;
    case WM_SETTEXT: {
      // The default procedure stores the new text first, so the repaint requested next reads the
      // new string.
      LRESULT r = DefWindowProc(hwnd, msg, wp, lp);
      InvalidateRect(hwnd, nullptr, TRUE);
      return r;
    }
    case WM_ENABLE: InvalidateRect(hwnd, nullptr, TRUE); return 0;
    case WM_SETFONT:
      set_font(hwnd, static_cast<HFONT>(wp));
      if (lp) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_GETFONT: return font_of(hwnd);
    case WM_GETDLGCODE: return DLGC_STATIC;
    case STM_GETICON: {
      auto it = icons().find(hwnd);
      return it == icons().end() ? 0 : it->second;
    }
    case STM_SETICON: {
      HICON old = 0;
      if (auto it = icons().find(hwnd); it != icons().end()) old = it->second;
      // A zero handle is stored too; paint checks for it and draws no icon. The previous handle
      // goes back to the sender and is not destroyed here.
      icons()[hwnd] = static_cast<HICON>(wp);
      InvalidateRect(hwnd, nullptr, TRUE);
      return old;
    }
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

}  // namespace

void register_static() {
  WNDCLASS wc{};
  // A global class can be used by every module, not only by the one that registers it.
  wc.style = CS_GLOBALCLASS;
  wc.lpfnWndProc = &static_proc;
  wc.hCursor = LoadCursor(0, IDC_ARROW);
  wc.lpszClassName = "Static";
  RegisterClass(&wc);
}

}  // namespace nbwin::dlg
