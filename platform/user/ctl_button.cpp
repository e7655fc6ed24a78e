// The button control: push and default push buttons, check boxes (plain,
// automatic, three-state), radio buttons (plain and automatic), group
// boxes and owner-drawn buttons, operated by mouse (press, drag off,
// release) and keyboard (space, mnemonics through the dialog manager).
#include <map>

#include "user/dlg_internal.h"
#include "win/text.h"

namespace nbwin::dlg {
namespace {

// Runs the Button window class: button_proc turns mouse, keyboard and dialog manager messages into
// changes of a small state kept for each window, and paint draws from that state. Mouse and space
// bar only press and release; a completed press goes through click, which changes the check of the
// automatic types and then tells the parent. Check changes travel as BM_SETCHECK messages, so that
// the test of values and the repaint sit in one place. The state begins at WM_CREATE and is
// dropped at WM_NCDESTROY.
struct Btn {
  // 0, 1 or 2, the last only for the three-state types; BM_SETCHECK keeps it so.
  UINT check = 0;
  // Whether the button is drawn pressed. The mouse, the space bar and BM_SETSTATE all write it.
  bool pushed = false;
  bool focus = false;
  bool tracking = false;  // mouse captured since a button-down
  bool space = false;     // space bar held
};

// Looking up with [] makes a fresh entry for an unknown window, so a message before WM_CREATE
// finds default state.
std::map<HWND, Btn>& btns() {
  static std::map<HWND, Btn> m;
  return m;
}

// The low four bits of the style hold one type number, not separate flags, so they are compared as
// a whole.
LONG type_of(HWND h) { return GetWindowLong(h, GWL_STYLE) & 0x0F; }

bool is_check(LONG t) {
  return t == BS_CHECKBOX || t == BS_AUTOCHECKBOX || t == BS_3STATE || t == BS_AUTO3STATE;
}
bool is_radio(LONG t) { return t == BS_RADIOBUTTON || t == BS_AUTORADIOBUTTON; }
bool is_push(LONG t) { return t == BS_PUSHBUTTON || t == BS_DEFPUSHBUTTON; }

// Draws nothing itself: the parent gets WM_DRAWITEM with the state and does the painting. The
// action tells it whether to draw everything or just a change of selection.
void draw_owner(HWND hwnd, HDC hdc, UINT action) {
  Btn& b = btns()[hwnd];
  DRAWITEMSTRUCT di{};
  di.CtlType = ODT_BUTTON;
  di.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
  di.itemID = 0;
  di.itemAction = action;
  di.itemState = (b.pushed ? ODS_SELECTED : 0) | (b.focus ? ODS_FOCUS : 0) |
                 (IsWindowEnabled(hwnd) ? 0 : ODS_DISABLED);
  di.hwndItem = hwnd;
  di.hDC = hdc;
  GetClientRect(hwnd, &di.rcItem);
  SendMessage(GetParent(hwnd), WM_DRAWITEM, static_cast<WPARAM>(di.CtlID),
              reinterpret_cast<LPARAM>(&di));
}

void draw_text(HWND hwnd, HDC hdc, RECT r, UINT fmt, bool focus_rect) {
  char buf[512] = {0};
  GetWindowText(hwnd, buf, sizeof buf);
  SetBkMode(hdc, TRANSPARENT);
  if (!IsWindowEnabled(hwnd)) SetTextColor(hdc, GetSysColor(COLOR_GRAYTEXT));
  // Measured in a copy, because DT_CALCRECT overwrites the rectangle it is given. The size is then
  // used to place the text by hand.
  RECT calc = r;
  DrawText(hdc, buf, -1, &calc, fmt | DT_CALCRECT);
  int w = calc.right - calc.left, h = calc.bottom - calc.top;
  RECT t = r;
  if (fmt & DT_CENTER) {
    // A text 20 wide in a space of 40 starts 10 from the left. The final call drops DT_CENTER
    // since the rectangle already fits the text.
    t.left = r.left + (r.right - r.left - w) / 2;
  }
  t.top = r.top + (r.bottom - r.top - h) / 2;
  t.right = t.left + w;
  t.bottom = t.top + h;
  DrawText(hdc, buf, -1, &t, (fmt & ~DT_CENTER) | DT_NOCLIP);
  if (focus_rect && buf[0]) {
    RECT f{t.left - 1, t.top, t.right + 1, t.bottom};
    // The focus frame is one pixel wider than the text on either side, and is cut back to the area
    // given so that it does not run over the button's edge or the box.
    IntersectRect(&f, &f, &r);
    DrawFocusRect(hdc, &f);
  }
}

void paint(HWND hwnd, HDC hdc) {
  Btn& b = btns()[hwnd];
  RECT r;
  GetClientRect(hwnd, &r);
  LONG style = GetWindowLong(hwnd, GWL_STYLE);
  LONG t = style & 0x0F;
  if (t == BS_OWNERDRAW) {
    draw_owner(hwnd, hdc, ODA_DRAWENTIRE);
    return;
  }
  HBRUSH bg = ctl_color(hwnd, hdc, CTLCOLOR_BTN);
  HGDIOBJ old = SelectObject(hdc, font_of(hwnd));
  if (is_push(t) || t == BS_USERBUTTON) {
    draw_button_face(hdc, r, b.pushed, t == BS_DEFPUSHBUTTON);
    SetTextColor(hdc, GetSysColor(COLOR_BTNTEXT));
    RECT tr = r;
    InflateRect(&tr, -3, -3);
    // Moves the caption one pixel right and down along with the pressed face.
    if (b.pushed) OffsetRect(&tr, 1, 1);
    draw_text(hwnd, hdc, tr, DT_CENTER | DT_SINGLELINE, b.focus);
  } else if (t == BS_GROUPBOX) {
    // Only the frame and the caption: the controls inside show through.
    int lh = line_height(hdc);
    char buf[256] = {0};
    GetWindowText(hwnd, buf, sizeof buf);
    // The frame starts half a line down, so that its top edge runs through the middle of the
    // caption: with a line height of 16 it lies at 8.
    RECT fr{r.left, r.top + lh / 2, r.right, r.bottom};
    frame(hdc, fr, GetSysColor(COLOR_WINDOWFRAME));
    if (buf[0]) {
      RECT calc{0, 0, r.right, lh};
      DrawText(hdc, buf, -1, &calc, DT_SINGLELINE | DT_CALCRECT);
      RECT tr{r.left + 8, r.top, r.left + 10 + (calc.right - calc.left), r.top + lh};
      // Wipes out the piece of frame behind the caption, so it must follow the frame and precede
      // the text.
      FillRect(hdc, &tr, bg);
      SetBkMode(hdc, TRANSPARENT);
      if (!IsWindowEnabled(hwnd)) SetTextColor(hdc, GetSysColor(COLOR_GRAYTEXT));
      RECT dr{tr.left + 1, tr.top, tr.right, tr.bottom};
      DrawText(hdc, buf, -1, &dr, DT_SINGLELINE | DT_NOCLIP);
    }
  } else {
    FillRect(hdc, &r, bg);
    int box = 13;
    bool left_text = (style & BS_LEFTTEXT) != 0;
    int bx = left_text ? r.right - box : r.left;
    // Centres the box: in a height of 20, (20 - 13) / 2 puts it 3 down.
    int by = r.top + (r.bottom - r.top - box) / 2;
    RECT br{bx, by, bx + box, by + box};
    COLORREF ink = GetSysColor(COLOR_WINDOWFRAME);
    if (is_radio(t)) {
      HBRUSH white = CreateSolidBrush(b.pushed ? GetSysColor(COLOR_BTNFACE) : GetSysColor(COLOR_WINDOW));
      HPEN pen = CreatePen(PS_SOLID, 1, ink);
      HGDIOBJ ob = SelectObject(hdc, white), op = SelectObject(hdc, pen);
      Ellipse(hdc, br.left, br.top, br.right - 1, br.bottom - 1);
      if (b.check) {
        HBRUSH dot = CreateSolidBrush(ink);
        SelectObject(hdc, dot);
        Ellipse(hdc, br.left + 3, br.top + 3, br.right - 4, br.bottom - 4);
        // The dot's brush is taken out of the device context before it is deleted, as GDI objects
        // must not be deleted while selected.
        SelectObject(hdc, white);
        DeleteObject(dot);
      }
      SelectObject(hdc, ob);
      SelectObject(hdc, op);
      DeleteObject(white);
      DeleteObject(pen);
    } else {
      fill(hdc, br, b.pushed ? GetSysColor(COLOR_BTNFACE) : GetSysColor(COLOR_WINDOW));
      frame(hdc, br, ink);
      if (b.check == BST_INDETERMINATE) {
        RECT in = br;
        InflateRect(&in, -2, -2);
        fill(hdc, in, GetSysColor(COLOR_BTNSHADOW));
      } else if (b.check) {
        HPEN pen = CreatePen(PS_SOLID, 1, ink);
        HGDIOBJ op = SelectObject(hdc, pen);
        // LineTo leaves out its end point, hence the uneven ends. In a box from 0 to 13 one stroke
        // runs from 2,2 to 10,10 and the other from 10,2 to 2,10.
        MoveTo(hdc, br.left + 2, br.top + 2);
        LineTo(hdc, br.right - 2, br.bottom - 2);
        MoveTo(hdc, br.right - 3, br.top + 2);
        LineTo(hdc, br.left + 1, br.bottom - 2);
        SelectObject(hdc, op);
        DeleteObject(pen);
      }
    }
    RECT tr = r;
    if (left_text)
      tr.right = bx - 4;
    else
      tr.left = bx + box + 4;
    draw_text(hwnd, hdc, tr, DT_SINGLELINE | (left_text ? DT_RIGHT : 0), b.focus);
  }
  SelectObject(hdc, old);
}

// Paints at once instead of waiting for the message queue, so a press is visible before the click
// is handled.
void repaint(HWND hwnd) {
  InvalidateRect(hwnd, nullptr, FALSE);
  UpdateWindow(hwnd);
}

// Unchecks the other automatic radio buttons of the group.
void uncheck_group(HWND hwnd) {
  HWND parent = GetParent(hwnd);
  if (!parent) return;
  HWND start = hwnd;
  // The group is a ring, so the walk ends when it is back at the starting button, which is itself
  // left checked.
  for (HWND h = GetNextDlgGroupItem(parent, start, FALSE); h && h != start;
       h = GetNextDlgGroupItem(parent, h, FALSE)) {
    char cls[16] = {0};
    GetClassName(h, cls, sizeof cls);
    // The class is tested first because the low style bits mean other things in other controls.
    if (lstrcmpi(cls, "Button") == 0 && type_of(h) == BS_AUTORADIOBUTTON)
      SendMessage(h, BM_SETCHECK, BST_UNCHECKED, 0);
  }
}

void click(HWND hwnd) {
  LONG t = type_of(hwnd);
  Btn& b = btns()[hwnd];
  if (t == BS_AUTOCHECKBOX) {
    SendMessage(hwnd, BM_SETCHECK, b.check ? BST_UNCHECKED : BST_CHECKED, 0);
  } else if (t == BS_AUTO3STATE) {
    // Goes round through 0, 1, 2 and back to 0.
    SendMessage(hwnd, BM_SETCHECK, static_cast<WPARAM>((b.check + 1) % 3), 0);
  } else if (t == BS_AUTORADIOBUTTON) {
    SendMessage(hwnd, BM_SETCHECK, BST_CHECKED, 0);
    uncheck_group(hwnd);
  }
  // Sent last, so that the parent reads the new check. Plain check boxes and radio buttons get
  // only this notice, and the parent must set their check.
  notify(hwnd, BN_CLICKED);
}

// A group box lies over the buttons it frames: the mouse goes through it
// to the control beneath.
bool pass_mouse(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  HWND parent = GetParent(hwnd);
  if (!parent) return false;
  // The halves are signed: a position left of or above the window would otherwise become a large
  // positive number.
  POINT p{static_cast<int16_t>(LOWORD(lp)), static_cast<int16_t>(HIWORD(lp))};
  ClientToScreen(hwnd, &p);
  // GW_CHILD gives the topmost sibling, so the first one that fits is the one the user sees.
  for (HWND h = GetWindow(parent, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) {
    if (h == hwnd || !IsWindowVisible(h)) continue;
    RECT r;
    GetWindowRect(h, &r);
    if (!PtInRect(&r, p)) continue;
    char cls[16] = {0};
    GetClassName(h, cls, sizeof cls);
    // Other group boxes are skipped, or two overlapping ones would pass the message back and forth
    // without end.
    if (lstrcmpi(cls, "Button") == 0 && type_of(h) == BS_GROUPBOX) continue;
    // A disabled control takes the click and does nothing, rather than letting it fall to
    // something below.
    if (!IsWindowEnabled(h)) return true;
    POINT q = p;
    ScreenToClient(h, &q);
    SendMessage(h, msg, wp, MAKELPARAM(q.x, q.y));
    return true;
  }
  return false;
}

LRESULT button_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST && type_of(hwnd) == BS_GROUPBOX) {
    pass_mouse(hwnd, msg, wp, lp);
    return 0;
  }
  switch (msg) {
    case WM_CREATE: btns()[hwnd] = Btn{}; return 0;
    case WM_NCDESTROY:
      btns().erase(hwnd);
      forget_font(hwnd);
      break;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC hdc = BeginPaint(hwnd, &ps);
      paint(hwnd, hdc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND: return 1;
    // The dialog manager uses these answers to find the default button and to tell radio buttons
    // from the rest.
    case WM_GETDLGCODE: {
      LONG t = type_of(hwnd);
      if (t == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
      if (t == BS_PUSHBUTTON || t == BS_OWNERDRAW || t == BS_USERBUTTON)
        return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
      if (is_radio(t)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
      if (t == BS_GROUPBOX) return DLGC_STATIC;
      return DLGC_BUTTON;
    }
    case WM_SETFONT:
      set_font(hwnd, static_cast<HFONT>(wp));
      if (lp) repaint(hwnd);
      return 0;
    case WM_GETFONT: return font_of(hwnd);
    case WM_SETTEXT: {
      // The text must be stored before the repaint, which reads it back with GetWindowText.
      LRESULT r = DefWindowProc(hwnd, msg, wp, lp);
      repaint(hwnd);
      return r;
    }
    case WM_ENABLE: repaint(hwnd); return 0;
    case WM_SETFOCUS:
      btns()[hwnd].focus = true;
      repaint(hwnd);
      return 0;
    case WM_KILLFOCUS: {
      Btn& b = btns()[hwnd];
      b.focus = false;
      b.space = false;
      // While the mouse is captured the press belongs to the mouse and stays. A press by the space
      // bar is dropped, and its later release no longer clicks.
      if (!b.tracking) b.pushed = false;
      repaint(hwnd);
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      LONG t = type_of(hwnd);
      if (t == BS_GROUPBOX) return 0;
      // For the other types the second press of a double click counts as an ordinary one, so two
      // quick clicks toggle a check box twice.
      if (msg == WM_LBUTTONDBLCLK && (is_radio(t) || t == BS_OWNERDRAW || t == BS_USERBUTTON)) {
        notify(hwnd, BN_DOUBLECLICKED);
        return 0;
      }
      if (GetFocus() != hwnd) SetFocus(hwnd);
      SetCapture(hwnd);
      Btn& b = btns()[hwnd];
      b.tracking = true;
      b.pushed = true;
      repaint(hwnd);
      return 0;
    }
    case WM_MOUSEMOVE: {
      Btn& b = btns()[hwnd];
      if (!b.tracking) return 0;
      RECT r;
      GetClientRect(hwnd, &r);
      POINT p{static_cast<int16_t>(LOWORD(lp)), static_cast<int16_t>(HIWORD(lp))};
      bool in = PtInRect(&r, p);
      // The button comes up when the pointer is dragged off and goes down again on return; it
      // repaints only when that changes.
      if (in != b.pushed) {
        b.pushed = in;
        repaint(hwnd);
      }
      return 0;
    }
    case WM_LBUTTONUP: {
      Btn& b = btns()[hwnd];
      if (!b.tracking) return 0;
      b.tracking = false;
      // Remembered before the state is cleared: a release outside the button ends the press
      // without a click.
      bool was = b.pushed;
      b.pushed = false;
      ReleaseCapture();
      repaint(hwnd);
      // Runs after the capture is released and the button drawn up, because the parent's handler
      // may open a dialog or destroy this window.
      if (was) click(hwnd);
      return 0;
    }
    case WM_CANCELMODE: {
      Btn& b = btns()[hwnd];
      if (b.tracking) {
        b.tracking = b.pushed = false;
        ReleaseCapture();
        repaint(hwnd);
      }
      return 0;
    }
    case WM_KEYDOWN:
      if (wp == VK_SPACE && type_of(hwnd) != BS_GROUPBOX) {
        Btn& b = btns()[hwnd];
        // Holding the key repeats WM_KEYDOWN, and only the first one presses.
        if (!b.space) {
          b.space = true;
          b.pushed = true;
          repaint(hwnd);
        }
        return 0;
      }
      break;
    case WM_KEYUP:
      if (wp == VK_SPACE) {
        Btn& b = btns()[hwnd];
        // A release whose press went to another window, or was cancelled by losing the focus, does
        // nothing.
        if (b.space) {
          b.space = false;
          b.pushed = false;
          repaint(hwnd);
          click(hwnd);
        }
        return 0;
      }
      break;
    case WM_CHAR:
      if (wp == ' ') return 0;
      break;
    case kBmClick: {
      // From the dialog manager: arrows onto an automatic radio button
      // only check it when it is not checked yet.
      LONG t = type_of(hwnd);
      if (wp == 1 && t != BS_AUTORADIOBUTTON) return 0;
      if (wp == 1 && btns()[hwnd].check) return 0;
      click(hwnd);
      return 0;
    }
    case BM_GETCHECK: return btns()[hwnd].check;
    case BM_SETCHECK: {
      LONG t = type_of(hwnd);
      if (!is_check(t) && !is_radio(t)) return 0;
      UINT v = wp;
      // Values out of range become checked: 2 on a two-state button turns into 1, and so does 5 on
      // any type.
      if (v > 2 || (v == 2 && t != BS_3STATE && t != BS_AUTO3STATE)) v = v ? 1 : 0;
      Btn& b = btns()[hwnd];
      if (b.check != v) {
        b.check = v;
        repaint(hwnd);
      }
      return 0;
    }
    case BM_GETSTATE: {
      Btn& b = btns()[hwnd];
      // The check fills the two lowest bits and the flags lie above it: checked and pushed gives 1
      // | 4, which is 5.
      return b.check | (b.pushed ? BST_PUSHED : 0) | (b.focus ? BST_FOCUS : 0);
    }
    case BM_SETSTATE: {
      Btn& b = btns()[hwnd];
      bool v = wp != 0;
      if (v != b.pushed) {
        b.pushed = v;
        // An owner-drawn button is drawn directly with ODA_SELECT, so the parent can show the
        // change without redrawing everything.
        if (type_of(hwnd) == BS_OWNERDRAW) {
          HDC hdc = GetDC(hwnd);
          draw_owner(hwnd, hdc, ODA_SELECT);
          ReleaseDC(hwnd, hdc);
        } else {
          repaint(hwnd);
        }
      }
      return 0;
    }
    case BM_SETSTYLE: {
      LONG s = GetWindowLong(hwnd, GWL_STYLE);
      // Replaces only the type; the other style bits, such as BS_LEFTTEXT, are kept.
      SetWindowLong(hwnd, GWL_STYLE, (s & ~0x0FL) | (static_cast<LONG>(wp) & 0x0F));
      if (lp) repaint(hwnd);
      return 0;
    }
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

}  // namespace

void register_button() {
  WNDCLASS wc{};
  // Without CS_DBLCLKS no WM_LBUTTONDBLCLK would reach button_proc, and BN_DOUBLECLICKED would
  // never be sent.
  wc.style = CS_GLOBALCLASS | CS_DBLCLKS;
  wc.lpfnWndProc = &button_proc;
  wc.hCursor = LoadCursor(0, IDC_ARROW);
  wc.lpszClassName = "Button";
  RegisterClass(&wc);
}

}  // namespace nbwin::dlg
