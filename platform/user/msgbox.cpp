// MessageBox: a dialog laid out in code in the system font, with the icon,
// the text word-wrapped, and the button set of the MB_ type; task- and
// system-modal forms disable the program's other top-level windows.
#include <algorithm>
#include <string>
#include <vector>

#include "user/dlg_internal.h"
#include "win/testing_dialogs.h"

namespace nbwin::dlg {
namespace {

// Shows a modal message box as a dialog template built in memory and returns the id of the button
// that ended it. MessageBox first takes a ready answer if there is one, then falls back to the
// default button when no modal script is pending, and otherwise measures the text, lays out the
// items and runs the dialog; each path records its outcome. The list from buttons_for drives the
// layout, the default button and the ids box_proc accepts, so the three agree for a given type.
// The type travels to box_proc as the init parameter and stays in the dialog's DWL_USER long,
// while its icon bits go to the icon control's window word for icon_proc to paint from.
struct Btn {
  int id;
  const char* text;
};

// The order here is both the left-to-right order on screen and the index the MB_DEFBUTTON bits
// choose from. Unknown types fall back to a lone OK, so the list is never empty and callers can
// use size() - 1.
std::vector<Btn> buttons_for(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
    case MB_ABORTRETRYIGNORE: return {{IDABORT, "&Abort"}, {IDRETRY, "&Retry"}, {IDIGNORE, "&Ignore"}};
    case MB_YESNOCANCEL: return {{IDYES, "&Yes"}, {IDNO, "&No"}, {IDCANCEL, "Cancel"}};
    case MB_YESNO: return {{IDYES, "&Yes"}, {IDNO, "&No"}};
    case MB_RETRYCANCEL: return {{IDRETRY, "&Retry"}, {IDCANCEL, "Cancel"}};
    default: return {{IDOK, "OK"}};
  }
}

constexpr int kIconId = 0x7F00;  // the icon static
constexpr int kTextId = 0xFFFF;

// The icon of a box, drawn in the classic shapes.
void draw_icon(HDC hdc, UINT icon, int x, int y) {
  // The old brush and pen go back into the DC before the new ones are deleted, because a GDI
  // object must not be deleted while it is selected.
  auto brush_ellipse = [&](COLORREF fillc, COLORREF pen_c, int l, int t, int r, int b) {
    HBRUSH br = CreateSolidBrush(fillc);
    HPEN pen = CreatePen(PS_SOLID, 1, pen_c);
    HGDIOBJ ob = SelectObject(hdc, br), op = SelectObject(hdc, pen);
    Ellipse(hdc, l, t, r, b);
    SelectObject(hdc, ob);
    SelectObject(hdc, op);
    DeleteObject(br);
    DeleteObject(pen);
  };
  // Centres one character in the 32 by 32 cell at x, y. The negative height asks for 22 pixels of
  // character height without internal leading, and the transparent mode lets the shape drawn
  // before it show through.
  auto glyph = [&](const char* s, COLORREF c) {
    HFONT f = CreateFont(-22, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, 0, 0, 0,
                         VARIABLE_PITCH | FF_SWISS, "Arial");
    HGDIOBJ of = SelectObject(hdc, f);
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, c);
    RECT r{x, y, x + 32, y + 32};
    DrawText(hdc, s, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(hdc, of);
    DeleteObject(f);
  };
  COLORREF black = RGB(0, 0, 0);
  // A value without a case draws nothing, which leaves only the background icon_proc has filled.
  switch (icon) {
    case MB_ICONHAND:
      brush_ellipse(RGB(255, 0, 0), black, x, y, x + 32, y + 32);
      glyph("X", RGB(255, 255, 255));
      break;
    case MB_ICONQUESTION:
      brush_ellipse(RGB(255, 255, 255), black, x, y, x + 32, y + 28);
      glyph("?", RGB(0, 0, 255));
      break;
    case MB_ICONEXCLAMATION: {
      HBRUSH br = CreateSolidBrush(RGB(255, 255, 0));
      HPEN pen = CreatePen(PS_SOLID, 1, black);
      HGDIOBJ ob = SelectObject(hdc, br), op = SelectObject(hdc, pen);
      Rectangle(hdc, x + 2, y + 2, x + 30, y + 30);
      SelectObject(hdc, ob);
      SelectObject(hdc, op);
      DeleteObject(br);
      DeleteObject(pen);
      glyph("!", black);
      break;
    }
    case MB_ICONASTERISK:
      brush_ellipse(RGB(255, 255, 255), black, x, y, x + 32, y + 32);
      glyph("i", RGB(0, 0, 255));
      break;
  }
}

LRESULT icon_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hwnd, &ps);
    RECT r;
    GetClientRect(hwnd, &r);
    FillRect(hdc, &r, ctl_color(hwnd, hdc, CTLCOLOR_MSGBOX));
    // Word 0 holds the MB_ICON bits that box_proc stores during WM_INITDIALOG.
    draw_icon(hdc, static_cast<UINT>(GetWindowWord(hwnd, 0)), 0, 0);
    EndPaint(hwnd, &ps);
    return 0;
  }
  // Reports the background as erased, since WM_PAINT fills the whole client area itself.
  if (msg == WM_ERASEBKGND) return 1;
  if (msg == WM_GETDLGCODE) return DLGC_STATIC;
  return DefWindowProc(hwnd, msg, wp, lp);
}

void ensure_icon_class() {
  WNDCLASS wc{};
  // A class that is already registered is left alone, so every box can call this.
  if (GetClassInfo(0, "NbMsgBoxIcon", &wc)) return;
  wc.style = CS_GLOBALCLASS;
  wc.lpfnWndProc = &icon_proc;
  // Two extra bytes make room for the one word that carries the icon bits.
  wc.cbWndExtra = 2;
  wc.lpszClassName = "NbMsgBoxIcon";
  RegisterClass(&wc);
}

BOOL box_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG: {
      UINT type = static_cast<UINT>(lp);
      // Kept so that WM_COMMAND can rebuild the same button list later.
      SetWindowLong(dlg, DWL_USER, static_cast<LONG>(type));
      std::vector<Btn> bs = buttons_for(type);
      // The default-button bits become an index, clamped to the last button: MB_DEFBUTTON3 on a
      // Yes/No box gives 0x200 >> 8 = 2, which becomes 1, the No button.
      size_t def = std::min<size_t>((type & MB_DEFMASK) >> 8, bs.size() - 1);
      HWND b = GetDlgItem(dlg, bs[def].id);
      SendMessage(dlg, DM_SETDEFID, static_cast<WPARAM>(bs[def].id), 0);
      if (b) SetFocus(b);
      if (HWND ic = GetDlgItem(dlg, kIconId)) SetWindowWord(ic, 0, static_cast<WORD>(type & MB_ICONMASK));
      // FALSE tells the dialog manager that the focus was set here, so it does not move it to the
      // first tab stop.
      return FALSE;
    }
    case WM_CTLCOLOR: {
      HDC hdc = static_cast<HDC>(wp);
      (void)lp;
      SetTextColor(hdc, GetSysColor(COLOR_WINDOWTEXT));
      SetBkColor(hdc, GetSysColor(COLOR_WINDOW));
      return static_cast<BOOL>(sys_brush(COLOR_WINDOW));
    }
    case WM_COMMAND: {
      UINT type = static_cast<UINT>(GetWindowLong(dlg, DWL_USER));
      std::vector<Btn> bs = buttons_for(type);
      int id = wp;
      if (id == IDCANCEL) {
        // Escape and the close box: Cancel where there is one, OK for a
        // box with OK alone, nothing otherwise.
        bool has_cancel = std::any_of(bs.begin(), bs.end(), [](const Btn& b) { return b.id == IDCANCEL; });
        if (!has_cancel) {
          if (bs.size() == 1) id = IDOK;
          else {
            MessageBeep(0);
            return TRUE;
          }
        }
      }
      // Only ids from the box's own list end the dialog; a command with another id is swallowed.
      if (std::any_of(bs.begin(), bs.end(), [id](const Btn& b) { return b.id == id; })) EndDialog(dlg, id);
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace
}  // namespace nbwin::dlg

using namespace nbwin::dlg;

// Returns 0 when the dialog cannot be created, a value no button uses.
extern "C" int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  std::string t = text ? text : "", cap = caption ? caption : "Error";
  std::vector<Btn> bs = buttons_for(type);
  size_t def = std::min<size_t>((type & MB_DEFMASK) >> 8, bs.size() - 1);
  UINT icon = type & MB_ICONMASK;
  // Sounds before the shortcuts below, so boxes answered without a dialog beep too.
  if (icon) MessageBeep(icon);
  int answer = 0;
  if (take_message_box_answer(answer)) {
    record_message_box(owner, cap, t, type, answer, true);
    return answer;
  }
  if (nbwin::testing::pending_modal_scripts() == 0) {
    // Nobody to press a button: the default button answers.
    record_message_box(owner, cap, t, type, bs[def].id, false);
    return bs[def].id;
  }
  ensure_classes();
  ensure_icon_class();

  // Layout in pixels of the system font; the template is in dialog units,
  // which are two pixels each with that font.
  HDC dc = CreateCompatibleDC(0);
  HGDIOBJ of = SelectObject(dc, GetStockObject(SYSTEM_FONT));
  int scr_w = GetSystemMetrics(SM_CXSCREEN);
  // Long text wraps at five eighths of the screen width but no narrower than 200 pixels: a
  // 640-pixel screen gives 400. DT_CALCRECT then sets the rectangle to the size the text needs.
  RECT tr{0, 0, std::max(200, scr_w * 5 / 8), 0};
  DrawText(dc, t.c_str(), -1, &tr, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
  DWORD capw = GetTextExtent(dc, cap.c_str(), static_cast<int>(cap.size()));
  int btn_w = 80;
  for (const Btn& b : bs) {
    std::string s = b.text;
    // The ampersand only marks the mnemonic and takes no width. All buttons share the width of the
    // widest label plus 24, at least 80.
    s.erase(std::remove(s.begin(), s.end(), '&'), s.end());
    btn_w = std::max<int>(btn_w, LOWORD(GetTextExtent(dc, s.c_str(), static_cast<int>(s.size()))) + 24);
  }
  SelectObject(dc, of);
  DeleteDC(dc);
  int margin = 16, icon_w = icon ? 32 + 16 : 0;
  int text_w = tr.right - tr.left, text_h = std::max(tr.bottom - tr.top, 16);
  int body_h = std::max(text_h, icon ? 32 : 0);
  int btn_h = 28, gap = 12;
  int row_w = static_cast<int>(bs.size()) * btn_w + (static_cast<int>(bs.size()) - 1) * gap;
  // The widest of three needs wins: icon with text, button row, or caption plus 64. Two 80-pixel
  // buttons make a row of 172, so they need 204 with margins.
  int cw = std::max({margin * 2 + icon_w + text_w, margin * 2 + row_w, static_cast<int>(LOWORD(capw)) + 64});
  int ch = margin + body_h + margin + btn_h + margin;
  // Even sizes survive the halving into dialog units; an odd width of 205 would otherwise lose a
  // pixel.
  cw += cw & 1;
  ch += ch & 1;

  nbwin::res::DialogTemplate tpl;
  tpl.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;
  if (type & MB_SYSTEMMODAL) tpl.style |= DS_SYSMODAL;
  tpl.cx = cw / 2;
  tpl.cy = ch / 2;
  tpl.title = cap;
  auto item = [&](const char* cls, const std::string& s, DWORD style, int x, int y, int w, int h,
                  int id) {
    nbwin::res::DialogItem it;
    it.class_name = cls;
    it.text.name = s;
    it.style = style | WS_CHILD | WS_VISIBLE;
    it.x = x / 2;
    it.y = y / 2;
    // Sizes round up where positions round down, so an odd width of 101 becomes 51 units, or 102
    // pixels, and nothing is cut off.
    it.cx = (w + 1) / 2;
    it.cy = (h + 1) / 2;
    it.id = static_cast<uint32_t>(id);
    tpl.items.push_back(it);
  };
  if (icon) item("NbMsgBoxIcon", "", 0, margin, margin, 32, 32, kIconId);
  int ty = margin + (body_h - text_h) / 2;
  // SS_NOPREFIX matches the DT_NOPREFIX used for measuring, so ampersands in the text stay
  // literal. The two extra pixels leave slack against wrapping earlier than measured.
  item("Static", t, SS_LEFT | SS_NOPREFIX, margin + icon_w, ty, text_w + 2, text_h, kTextId);
  int bx = (cw - row_w) / 2, by = margin + body_h + margin;
  for (size_t i = 0; i < bs.size(); ++i) {
    // WS_GROUP on the first button alone puts the whole row in one group for the arrow keys.
    DWORD st = (i == def ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | WS_TABSTOP | (i == 0 ? WS_GROUP : 0);
    item("Button", bs[i].text, st, bx + static_cast<int>(i) * (btn_w + gap), by, btn_w, btn_h, bs[i].id);
  }

  // Task-modal boxes without an owner, and system-modal boxes, keep the
  // program's other windows from taking input while they are up.
  std::vector<HWND> disabled;
  if ((!owner && (type & MB_TASKMODAL)) || (type & MB_SYSTEMMODAL)) {
    EnumWindows(
        [](HWND h, LPARAM p) -> BOOL {
          // Windows already disabled are not listed, so they stay disabled afterwards. The list is
          // gathered before the dialog exists, which keeps the box itself out of it.
          if (IsWindowVisible(h) && IsWindowEnabled(h)) reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&disabled));
    for (HWND h : disabled) EnableWindow(h, FALSE);
  }
  HWND dlg = create_dialog(0, tpl, owner, &box_proc, static_cast<LPARAM>(type), true);
  int result = 0;
  // The message box's loop reports MSGF_MESSAGEBOX to message filters.
  if (dlg) result = run_dialog(dlg, owner, MSGF_MESSAGEBOX);
  for (HWND h : disabled)
    if (IsWindow(h)) EnableWindow(h, TRUE);
  record_message_box(owner, cap, t, type, result, false);
  return result;
}
