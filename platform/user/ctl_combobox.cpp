// The combo box: simple (edit over a list), drop-down (edit and a list that
// drops) and drop-down list (a selection field and a list that drops). The
// items live in a list box the combo box owns; the CB_ messages map onto
// its LB_ messages.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "user/dlg_internal.h"

namespace nbwin::dlg {
namespace {

// Runs the "ComboBox" window class as a shell around a list box and, in two of its three styles,
// an edit. WM_CREATE builds the inner windows and keeps their handles in a Combo record looked up
// by window; WM_NCDESTROY drops the record. The list holds both items and selection, so CB_
// messages are passed on to it, and the edit or painted field is refreshed from it. Events inside
// the edit or list come back as WM_COMMAND and reach the parent as CBN_ codes. Dropping and
// closing both go through show_list, which alone changes the dropped flag.
constexpr int kEditId = 1001;
constexpr int kListId = 1000;

// A zero edit marks the drop-down list style, and the text and focus handlers test it to choose
// between the edit and the list's selection. The focus flag is set only when there is no edit,
// because otherwise the edit takes the focus.
struct Combo {
  HWND edit = 0;
  HWND list = 0;
  bool dropped = false;
  bool focus = false;
  int field_h = 0;
  int drop_h = 0;  // the dropped list's height: the template's height less the field
};

// Map nodes do not move, so the Combo& held by combo_proc stays valid while nested messages create
// or destroy other combo boxes.
std::map<HWND, Combo>& combos() {
  static std::map<HWND, Combo> m;
  return m;
}

// The low two style bits form a number, not flags: CBS_SIMPLE is 1, CBS_DROPDOWN 2 and
// CBS_DROPDOWNLIST 3. Compare the result for equality, since testing 3 against the CBS_SIMPLE bit
// would also succeed.
LONG kind(HWND h) { return GetWindowLong(h, GWL_STYLE) & 3; }

RECT field_rect(HWND hwnd, Combo& c) {
  RECT r;
  GetClientRect(hwnd, &r);
  r.bottom = c.field_h;
  return r;
}

// WM_CREATE subtracts the same width from a drop-down's edit, so the edit ends where paint starts
// the button.
int button_w() { return GetSystemMetrics(SM_CXVSCROLL); }

LRESULT lb(Combo& c, UINT m, WPARAM w, LPARAM l) { return SendMessage(c.list, m, w, l); }

// Copies the list's selected item into the edit. A negative index means no selection and leaves
// the edit empty, so this is also the way to clear it.
void sync_edit(Combo& c) {
  if (!c.edit) return;
  int i = static_cast<int>(lb(c, LB_GETCURSEL, 0, 0));
  std::string s;
  if (i >= 0) {
    WPARAM at = static_cast<WPARAM>(i);
    // LB_GETTEXTLEN leaves out the NUL, so an item of 5 characters gets 6 bytes. A negative error
    // result becomes 0 before the cast, which would otherwise turn it into a huge size.
    s.resize(static_cast<size_t>(std::max<LRESULT>(0, lb(c, LB_GETTEXTLEN, at, 0))) + 1);
    lb(c, LB_GETTEXT, at, reinterpret_cast<LPARAM>(s.data()));
    s.resize(strlen(s.c_str()));
  }
  SetWindowText(c.edit, s.c_str());
}

// UpdateWindow paints before it returns, so the state that paint reads must be up to date before
// this is called.
void redraw(HWND hwnd) {
  InvalidateRect(hwnd, nullptr, FALSE);
  UpdateWindow(hwnd);
}

// Returns early for the simple style and when the list is already in the wanted state, so
// CBN_DROPDOWN and CBN_CLOSEUP are sent once per real change and callers may ask for a close at
// any time.
void show_list(HWND hwnd, Combo& c, bool show) {
  if (kind(hwnd) == CBS_SIMPLE || show == c.dropped) return;
  if (show) {
    // Sent before the sizes are read, so what the parent changes while handling it still counts
    // for this drop.
    notify(hwnd, CBN_DROPDOWN);
    RECT wr;
    GetWindowRect(hwnd, &wr);
    // The list gets at least three field heights: with a field of 22 and a drop_h of 38 it is made
    // 66 high.
    int h = std::max(c.drop_h, c.field_h * 3);
    // The list is a popup, so its position is in screen coordinates, and SWP_NOACTIVATE keeps the
    // combo box's own top-level window active.
    SetWindowPos(c.list, HWND_TOP, wr.left, wr.top + c.field_h, wr.right - wr.left, h, SWP_NOACTIVATE | SWP_SHOWWINDOW);
    c.dropped = true;
    UpdateWindow(c.list);
  } else {
    ShowWindow(c.list, SW_HIDE);
    c.dropped = false;
    notify(hwnd, CBN_CLOSEUP);
  }
  redraw(hwnd);
}

void paint(HWND hwnd) {
  Combo& c = combos()[hwnd];
  PAINTSTRUCT ps;
  HDC hdc = BeginPaint(hwnd, &ps);
  RECT cr;
  GetClientRect(hwnd, &cr);
  HBRUSH bg = ctl_color(hwnd, hdc, CTLCOLOR_EDIT);
  // In the simple style the edit and the list are visible children that paint themselves, so only
  // the background behind them is needed.
  if (kind(hwnd) == CBS_SIMPLE) {
    FillRect(hdc, &cr, bg);
    EndPaint(hwnd, &ps);
    return;
  }
  RECT f = field_rect(hwnd, c);
  frame(hdc, f, GetSysColor(COLOR_WINDOWFRAME));
  RECT btn{f.right - button_w(), f.top, f.right, f.bottom};
  RECT in{f.left + 1, f.top + 1, btn.left, f.bottom - 1};
  FillRect(hdc, &in, bg);
  draw_button_face(hdc, btn, c.dropped, false);
  int cx = (btn.left + btn.right) / 2, cy = (btn.top + btn.bottom) / 2;
  // Four rows, each two pixels shorter than the last, make the arrow: row 0 spans cx - 3 to cx + 4
  // (7 pixels) and row 3 just the one pixel at cx.
  for (int k = 0; k < 4; ++k)
    fill(hdc, RECT{cx - 3 + k, cy - 1 + k, cx + 4 - k, cy + k}, GetSysColor(COLOR_BTNTEXT));
  if (kind(hwnd) == CBS_DROPDOWNLIST) {
    int i = static_cast<int>(lb(c, LB_GETCURSEL, 0, 0));
    RECT t{in.left + 1, in.top + 1, in.right - 1, in.bottom - 1};
    if (i >= 0) {
      char buf[512] = {0};
      WPARAM at = static_cast<WPARAM>(i);
      // Text of up to 511 characters fits with its NUL. Longer text is not fetched, and the zeroed
      // buffer then draws as an empty string.
      if (lb(c, LB_GETTEXTLEN, at, 0) < static_cast<LRESULT>(sizeof buf))
        lb(c, LB_GETTEXT, at, reinterpret_cast<LPARAM>(buf));
      HGDIOBJ old = SelectObject(hdc, font_of(hwnd));
      SetBkMode(hdc, TRANSPARENT);
      if (c.focus) {
        fill(hdc, t, GetSysColor(COLOR_HIGHLIGHT));
        SetTextColor(hdc, GetSysColor(COLOR_HIGHLIGHTTEXT));
      }
      RECT tt{t.left + 2, t.top, t.right, t.bottom};
      DrawText(hdc, buf, -1, &tt, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
      SelectObject(hdc, old);
    }
    // DrawFocusRect inverts pixels, so it relies on the FillRect above having repainted the field
    // in this same pass; over an older focus frame it would erase it.
    if (c.focus) DrawFocusRect(hdc, &t);
  }
  EndPaint(hwnd, &ps);
}

// Selects for the keyboard handlers. An unchanged index returns at once, so pressing Down on the
// last item sends no CBN_SELCHANGE. The notification comes last, when list, edit and field already
// agree, and c is not touched after it.
void select(HWND hwnd, Combo& c, int i, bool notify_change) {
  if (i == static_cast<int>(lb(c, LB_GETCURSEL, 0, 0))) return;
  lb(c, LB_SETCURSEL, static_cast<WPARAM>(i), 0);
  sync_edit(c);
  redraw(hwnd);
  if (notify_change) notify(hwnd, CBN_SELCHANGE);
}

LRESULT combo_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto it = combos().find(hwnd);
  // A record is made only at WM_CREATE. Messages that come before it or after WM_NCDESTROY get
  // default handling and must not create one.
  if (it == combos().end()) {
    if (msg != WM_CREATE) return DefWindowProc(hwnd, msg, wp, lp);
    it = combos().emplace(hwnd, Combo{}).first;
  }
  Combo& c = it->second;
  switch (msg) {
    case WM_CREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCT*>(lp);
      c.field_h = 16 + 6;
      // Without LBS_NOTIFY the list would not send the LBN_ codes that WM_COMMAND below depends
      // on.
      LONG ls = LBS_NOTIFY | WS_VSCROLL | WS_BORDER;
      if (cs->style & CBS_SORT) ls |= LBS_SORT;
      if (cs->style & CBS_OWNERDRAWFIXED) ls |= LBS_OWNERDRAWFIXED;
      if (cs->style & CBS_OWNERDRAWVARIABLE) ls |= LBS_OWNERDRAWVARIABLE;
      if (cs->style & CBS_HASSTRINGS) ls |= LBS_HASSTRINGS;
      if ((cs->style & 3) == CBS_SIMPLE) {
        c.list = CreateWindow("ListBox", "", ls | WS_CHILD | WS_VISIBLE, 0, c.field_h, cs->cx,
                              std::max(0, cs->cy - c.field_h), hwnd, static_cast<HMENU>(kListId), cs->hInstance, nullptr);
      } else {
        // A popup is not clipped to the combo box, so it can hang below the field. It starts
        // hidden, and show_list gives it its real place and size before showing it.
        c.list = CreateWindowEx(WS_EX_TOPMOST, "ListBox", "", static_cast<DWORD>(ls | WS_POPUP), 0, 0,
                                cs->cx, 60, hwnd, 0, cs->hInstance, nullptr);
      }
      if ((cs->style & 3) != CBS_DROPDOWNLIST) {
        int w = (cs->style & 3) == CBS_SIMPLE ? cs->cx : cs->cx - button_w();
        c.edit = CreateWindow("Edit", "", WS_CHILD | WS_VISIBLE | WS_BORDER |
                              ((cs->style & CBS_AUTOHSCROLL) ? ES_AUTOHSCROLL : 0),
                              0, 0, w, c.field_h, hwnd, static_cast<HMENU>(kEditId), cs->hInstance, nullptr);
      }
      // Returning -1 from WM_CREATE makes the window's creation fail.
      if (!c.list) return -1;
      set_notify_target(c.list, hwnd);
      if ((cs->style & 3) != CBS_SIMPLE) {
        // The height given a drop-down combo box is that of its dropped
        // list; the window itself is the field, so the list's area never
        // covers (or takes the clicks of) the controls below it.
        c.drop_h = std::max(0, cs->cy - c.field_h);
        SetWindowPos(hwnd, 0, 0, 0, cs->cx, c.field_h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      }
      return 0;
    }
    case WM_DESTROY:
      set_notify_target(c.list, 0);
      // A child list goes away with its parent, but the popup is not a child and is destroyed
      // here.
      if (c.list && !(GetWindowLong(c.list, GWL_STYLE) & WS_CHILD)) DestroyWindow(c.list);
      return 0;
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_COMPAREITEM:
    case WM_DELETEITEM: {
      // The list's owner-draw requests go to the combo box's parent as the
      // combo box's own.
      UINT id = static_cast<UINT>(GetDlgCtrlID(hwnd));
      if (msg == WM_DRAWITEM) {
        auto* d = reinterpret_cast<DRAWITEMSTRUCT*>(lp);
        d->CtlType = ODT_COMBOBOX;
        d->CtlID = id;
        d->hwndItem = hwnd;
      } else if (msg == WM_MEASUREITEM) {
        // MEASUREITEMSTRUCT has no hwndItem, so only the type and id are rewritten.
        auto* d = reinterpret_cast<MEASUREITEMSTRUCT*>(lp);
        d->CtlType = ODT_COMBOBOX;
        d->CtlID = id;
      } else if (msg == WM_COMPAREITEM) {
        auto* d = reinterpret_cast<COMPAREITEMSTRUCT*>(lp);
        d->CtlType = ODT_COMBOBOX;
        d->CtlID = id;
        d->hwndItem = hwnd;
      } else {
        auto* d = reinterpret_cast<DELETEITEMSTRUCT*>(lp);
        d->CtlType = ODT_COMBOBOX;
        d->CtlID = id;
        d->hwndItem = hwnd;
      }
      return SendMessage(GetParent(hwnd), msg, static_cast<WPARAM>(id), lp);
    }
    case WM_CTLCOLOR:
      return SendMessage(GetParent(hwnd), msg, wp, lp);
    case WM_NCDESTROY:
      // This ends the life of c, so only the message arguments are used from here on.
      combos().erase(hwnd);
      forget_font(hwnd);
      return DefWindowProc(hwnd, msg, wp, lp);
    case WM_PAINT: paint(hwnd); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_SETFONT:
      set_font(hwnd, static_cast<HFONT>(wp));
      SendMessage(c.list, WM_SETFONT, wp, lp);
      if (c.edit) SendMessage(c.edit, WM_SETFONT, wp, lp);
      if (lp) redraw(hwnd);
      return 0;
    case WM_GETFONT: return font_of(hwnd);
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
      if (c.edit) {
        SetFocus(c.edit);
        // The pair 0 and 0xFFFF selects the whole text, as the edit reads an end of 0xFFFF as the
        // end of its text.
        SendMessage(c.edit, EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF));
      } else {
        c.focus = true;
        redraw(hwnd);
      }
      notify(hwnd, CBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS: {
      HWND to = static_cast<HWND>(wp);
      // Focus moving to the combo box's own edit or list has not left the control, so the list
      // stays open and the parent hears nothing.
      if (to == c.edit || to == c.list) return 0;
      c.focus = false;
      show_list(hwnd, c, false);
      redraw(hwnd);
      notify(hwnd, CBN_KILLFOCUS);
      return 0;
    }
    case WM_LBUTTONDOWN:
      if (GetFocus() != hwnd && GetFocus() != c.edit) SetFocus(hwnd);
      if (kind(hwnd) != CBS_SIMPLE) show_list(hwnd, combos()[hwnd], !combos()[hwnd].dropped);
      return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      // With Alt held, the arrows arrive as WM_SYSKEYDOWN; either one toggles the list, just as F4
      // does.
      if (wp == VK_F4 || (msg == WM_SYSKEYDOWN && (wp == VK_DOWN || wp == VK_UP))) {
        show_list(hwnd, c, !c.dropped);
        return 0;
      }
      if (msg == WM_KEYDOWN && (wp == VK_UP || wp == VK_DOWN || wp == VK_HOME || wp == VK_END ||
                                wp == VK_PRIOR || wp == VK_NEXT)) {
        int n = static_cast<int>(lb(c, LB_GETCOUNT, 0, 0));
        int cur = static_cast<int>(lb(c, LB_GETCURSEL, 0, 0));
        // With no selection cur is -1, and both Up and Down then land on item 0. An empty list can
        // give -1 here, which the n > 0 test keeps away from select.
        int to = cur;
        if (wp == VK_UP) to = std::max(0, cur - 1);
        if (wp == VK_DOWN) to = std::min(n - 1, cur + 1);
        if (wp == VK_HOME || wp == VK_PRIOR) to = 0;
        if (wp == VK_END || wp == VK_NEXT) to = n - 1;
        if (n > 0) select(hwnd, c, to, true);
        return 0;
      }
      if (msg == WM_KEYDOWN && wp == VK_RETURN && c.dropped) {
        show_list(hwnd, c, false);
        return 0;
      }
      break;
    case WM_CHAR:
      if (kind(hwnd) == CBS_DROPDOWNLIST && wp >= 0x20) {
        char s[2] = {static_cast<char>(wp), 0};
        // The search starts after the current item and wraps round, so typing the same letter
        // again steps through the items that begin with it.
        int k = static_cast<int>(lb(c, LB_FINDSTRING, static_cast<WPARAM>(lb(c, LB_GETCURSEL, 0, 0)), reinterpret_cast<LPARAM>(s)));
        if (k >= 0) select(hwnd, c, k, true);
        return 0;
      }
      break;
    case WM_COMMAND: {
      // The low word of lp is the sending window and the high word its notification code.
      HWND from = static_cast<HWND>(LOWORD(lp));
      WORD code = HIWORD(lp);
      if (from == c.edit) {
        if (code == EN_CHANGE) notify(hwnd, CBN_EDITCHANGE);
        else if (code == EN_UPDATE) notify(hwnd, CBN_EDITUPDATE);
        else if (code == EN_KILLFOCUS && GetFocus() != hwnd && GetFocus() != c.list) {
          show_list(hwnd, c, false);
          notify(hwnd, CBN_KILLFOCUS);
        }
      } else if (from == c.list) {
        if (code == LBN_SELCHANGE) {
          sync_edit(c);
          redraw(hwnd);
          notify(hwnd, CBN_SELCHANGE);
          // The parent may destroy the combo box while handling CBN_SELCHANGE, hence the IsWindow
          // test before the list is closed.
          if (kind(hwnd) != CBS_SIMPLE && IsWindow(hwnd)) show_list(hwnd, combos()[hwnd], false);
        } else if (code == LBN_DBLCLK) {
          notify(hwnd, CBN_DBLCLK);
        }
      }
      return 0;
    }
    case WM_SETTEXT:
      if (c.edit) return SendMessage(c.edit, msg, wp, lp);
      break;
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH: {
      if (c.edit) return SendMessage(c.edit, msg, wp, lp);
      int i = static_cast<int>(lb(c, LB_GETCURSEL, 0, 0));
      if (i < 0) {
        if (msg == WM_GETTEXT && lp && wp) reinterpret_cast<char*>(lp)[0] = 0;
        return 0;
      }
      WPARAM at = static_cast<WPARAM>(i);
      LRESULT len = lb(c, LB_GETTEXTLEN, at, 0);
      if (msg == WM_GETTEXTLENGTH) return len;
      std::string s(static_cast<size_t>(std::max<LRESULT>(len, 0)) + 1, '\0');
      lb(c, LB_GETTEXT, at, reinterpret_cast<LPARAM>(s.data()));
      auto* buf = reinterpret_cast<char*>(lp);
      if (!buf || !wp) return 0;
      // wp counts the NUL: with wp 4 the item "Hello" is copied as "Hel" and 3 is returned.
      size_t n = std::min<size_t>(wp - 1u, strlen(s.c_str()));
      std::copy_n(s.data(), n, buf);
      buf[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case CB_ADDSTRING: return lb(c, LB_ADDSTRING, wp, lp);
    case CB_INSERTSTRING: return lb(c, LB_INSERTSTRING, wp, lp);
    case CB_DELETESTRING: return lb(c, LB_DELETESTRING, wp, lp);
    case CB_RESETCONTENT:
      lb(c, LB_RESETCONTENT, 0, 0);
      if (c.edit) SetWindowText(c.edit, "");
      redraw(hwnd);
      return CB_OKAY;
    case CB_GETCOUNT: return lb(c, LB_GETCOUNT, 0, 0);
    case CB_GETCURSEL: return lb(c, LB_GETCURSEL, 0, 0);
    case CB_SETCURSEL: {
      // Goes to the list directly rather than through select, so a selection made by the program
      // sends no CBN_SELCHANGE, and the caller gets the list's own result.
      LRESULT r = lb(c, LB_SETCURSEL, wp, 0);
      sync_edit(c);
      redraw(hwnd);
      return r;
    }
    case CB_GETLBTEXT: return lb(c, LB_GETTEXT, wp, lp);
    case CB_GETLBTEXTLEN: return lb(c, LB_GETTEXTLEN, wp, lp);
    case CB_FINDSTRING: return lb(c, LB_FINDSTRING, wp, lp);
    case CB_FINDSTRINGEXACT: return lb(c, LB_FINDSTRINGEXACT, wp, lp);
    case CB_SELECTSTRING: {
      LRESULT r = lb(c, LB_SELECTSTRING, wp, lp);
      sync_edit(c);
      redraw(hwnd);
      return r;
    }
    case CB_GETITEMDATA: return lb(c, LB_GETITEMDATA, wp, lp);
    case CB_SETITEMDATA: return lb(c, LB_SETITEMDATA, wp, lp);
    // An index of -1 in 16 bits stands for the selection field; other values are list items.
    case CB_GETITEMHEIGHT: return static_cast<int16_t>(wp) == -1 ? c.field_h : lb(c, LB_GETITEMHEIGHT, wp, 0);
    case CB_SETITEMHEIGHT:
      if (static_cast<int16_t>(wp) == -1) {
        c.field_h = static_cast<int>(LOWORD(lp));
        redraw(hwnd);
        return CB_OKAY;
      }
      return lb(c, LB_SETITEMHEIGHT, wp, lp);
    case CB_SHOWDROPDOWN: show_list(hwnd, c, wp != 0); return TRUE;
    case CB_GETDROPPEDSTATE: return c.dropped;
    case CB_GETDROPPEDCONTROLRECT: {
      if (auto* r = reinterpret_cast<RECT*>(lp)) GetWindowRect(c.list, r);
      return CB_OKAY;
    }
    case CB_LIMITTEXT:
      if (!c.edit) return CB_ERR;
      SendMessage(c.edit, EM_LIMITTEXT, wp, 0);
      return TRUE;
    case CB_GETEDITSEL: return c.edit ? SendMessage(c.edit, EM_GETSEL, 0, 0) : CB_ERR;
    case CB_SETEDITSEL: return c.edit ? SendMessage(c.edit, EM_SETSEL, 0, lp) : CB_ERR;
    case CB_DIR: return lb(c, LB_DIR, wp, lp);
    case CB_SETEXTENDEDUI: return CB_OKAY;
    case CB_GETEXTENDEDUI: return FALSE;
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

}  // namespace

// Must run before the first combo box is created, and the "ListBox" and "Edit" classes must exist
// by then too, because WM_CREATE makes windows of both.
void register_combobox() {
  WNDCLASS wc{};
  wc.style = CS_GLOBALCLASS | CS_DBLCLKS;
  wc.lpfnWndProc = &combo_proc;
  wc.hCursor = LoadCursor(0, IDC_ARROW);
  wc.lpszClassName = "ComboBox";
  RegisterClass(&wc);
}

}  // namespace nbwin::dlg
