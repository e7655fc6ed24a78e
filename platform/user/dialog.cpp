// The dialog manager: dialogs from DIALOG/DIALOGEX templates laid out in
// dialog units of the template font, DefDlgProc, the modal loop, EndDialog,
// the dialog item helpers and the keyboard interface (IsDialogMessage:
// Tab, arrows within groups, Enter, Escape, mnemonics).
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kernel/resfile.h"
#include "kernel/templates.h"
#include "user/dlg_internal.h"
#include "win/memory.h"
#include "win/resource.h"
#include "win/text.h"

namespace nbwin::dlg {
namespace {

// Bookkeeping for one dialog window. It is freed when the window gets WM_NCDESTROY, so a pointer
// to it can go stale across any call that sends messages; code here looks it up again with
// state_of after such calls.
struct DlgState {
  DLGPROC proc = nullptr;
  // IDOK also serves as "not chosen yet": create_dialog replaces it with a default button's id
  // only while it still has this value.
  int defid = IDOK;
  bool ended = false;
  int result = 0;
  bool modal = false;
  HWND focus = 0;  // the control that had the focus when the dialog lost it
  HFONT font = 0;
  bool own_font = false;
  int bx = 8, by = 16;  // base units of the dialog's font
  HWND owner = 0;         // a modal dialog's owner, disabled while it runs
  bool reenable = false;  // the owner is to be enabled again at the end
};

struct State {
  std::map<HWND, std::unique_ptr<DlgState>> dialogs;
  // CreateWindowEx sends messages before it returns the handle, so the state waits here until the
  // first message to reach DefDlgProc ties it to the window.
  std::unique_ptr<DlgState> pending;  // for the dialog being created
  // The running modal dialogs, with the innermost at the back.
  std::vector<HWND> modal;
  std::map<int, HBRUSH> brushes;
};

State& st() {
  static State s;
  return s;
}

// Gives null for a window that is no dialog or whose state is already freed.
DlgState* state_of(HWND dlg) {
  auto it = st().dialogs.find(dlg);
  return it == st().dialogs.end() ? nullptr : it->second.get();
}

std::string class_name(HWND h) {
  char buf[64] = {0};
  GetClassName(h, buf, sizeof buf);
  return buf;
}

bool is_class(HWND h, const char* name) { return strcasecmp(class_name(h).c_str(), name) == 0; }

LONG style_of(HWND h) { return GetWindowLong(h, GWL_STYLE); }

// Computes a * b / c in 64 bits, rounding halves away from zero, for a positive c. For 50 * 9 / 4
// it takes (450 + 2) / 4 = 113, and for -50 it gives -113.
int muldiv(int a, int b, int c) {
  long long p = static_cast<long long>(a) * b;
  long long q = p >= 0 ? (p + c / 2) / c : -((-p + c / 2) / c);
  return static_cast<int>(q);
}

// Controls of a dialog in z-order, which for children is creation order:
// the tab order.
std::vector<HWND> controls(HWND dlg) {
  std::vector<HWND> v;
  for (HWND h = GetWindow(dlg, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) v.push_back(h);
  return v;
}

// Visible and enabled by its own style (the dialog itself may be hidden).
bool usable(HWND h) {
  LONG s = GetWindowLong(h, GWL_STYLE);
  return (s & WS_VISIBLE) && !(s & WS_DISABLED);
}

// The direct child of `dlg` that holds `h`, or 0.
HWND child_of(HWND dlg, HWND h) {
  while (h && GetParent(h) != dlg) {
    // A window that is not a child ends the climb, since GetParent would then give its owner and
    // lead out of the dialog.
    if (!(style_of(h) & WS_CHILD)) return 0;
    h = GetParent(h);
  }
  return h;
}

// With a message, the control can answer for that very key; with null it describes itself in
// general.
LRESULT dlg_code(HWND h, MSG* m) {
  return SendMessage(h, WM_GETDLGCODE, 0, reinterpret_cast<LPARAM>(m));
}

void measure_font(HFONT font, int& bx, int& by) {
  HDC dc = CreateCompatibleDC(0);
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRIC tm{};
  GetTextMetrics(dc, &tm);
  static const char alpha[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  DWORD ext = GetTextExtent(dc, alpha, 52);
  // The average letter width, rounded to nearest: an extent of 400 gives (400 + 26) / 52 = 8.
  bx = (LOWORD(ext) + 26) / 52;
  by = tm.tmHeight;
  SelectObject(dc, old);
  DeleteDC(dc);
  // The fallbacks keep both units positive. GetDialogBaseUnits relies on that, as it takes a zero
  // width to mean "not measured yet".
  if (bx <= 0) bx = 8;
  if (by <= 0) by = 16;
}

// Pushes the default-button look onto `want` (0: the dialog's own default)
// and takes it off every other push button.
void show_default(HWND dlg, HWND want) {
  DlgState* s = state_of(dlg);
  // If no control has the default id, `want` stays 0 and every push button loses the default look.
  if (!want && s) want = GetDlgItem(dlg, s->defid);
  for (HWND h : controls(dlg)) {
    if (!is_class(h, "Button")) continue;
    LONG type = style_of(h) & 0x0F;
    if (type != BS_PUSHBUTTON && type != BS_DEFPUSHBUTTON) continue;
    LONG target = h == want ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
    // Only buttons whose look really changes get the message, which avoids needless redraws.
    if (type != target) SendMessage(h, BM_SETSTYLE, static_cast<WPARAM>(target), TRUE);
  }
}

// Moves the focus to a control the way the keyboard does: an edit gets
// all its text selected, a push button shows as the default.
void focus_control(HWND dlg, HWND ctl) {
  if (!ctl) return;
  LRESULT code = dlg_code(ctl, nullptr);
  // The packed range 0 to 0xFFFF covers the whole text of a 16-bit sized edit.
  if (code & DLGC_HASSETSEL) SendMessage(ctl, EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF));
  SetFocus(ctl);
  if (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))
    show_default(dlg, ctl);
  else
    show_default(dlg, 0);
}

HWND first_tab(HWND dlg) {
  for (HWND h : controls(dlg))
    if (usable(h) && (style_of(h) & WS_TABSTOP)) return h;
  return 0;
}

// Sends the command even when the dialog has no control with this id, so Escape yields IDCANCEL
// without a Cancel button. A button that exists but is disabled only beeps.
void press_button(HWND dlg, int id) {
  HWND b = GetDlgItem(dlg, id);
  if (b && !IsWindowEnabled(b)) {
    MessageBeep(0);
    return;
  }
  SendMessage(dlg, WM_COMMAND, static_cast<WPARAM>(id), MAKELPARAM(b, BN_CLICKED));
}

// Alt+letter or a letter the focused control does not want.
bool do_mnemonic(HWND dlg, HWND from, char ch) {
  char up[2] = {ch, 0};
  AnsiUpperBuff(up, 1);
  std::vector<HWND> v = controls(dlg);
  if (v.empty()) return false;
  size_t start = 0;
  HWND cur = child_of(dlg, from);
  // The search starts after the current control and wraps, so repeated presses step through
  // controls sharing a letter. With five controls and the focus on index 3 the order is 4, 0, 1,
  // 2, 3; without a current control it starts at 0.
  for (size_t i = 0; i < v.size(); ++i)
    if (v[i] == cur) start = i + 1;
  for (size_t k = 0; k < v.size(); ++k) {
    HWND h = v[(start + k) % v.size()];
    // Only visibility is tested here, so a disabled label can still lead to its control. Disabled
    // controls that are not labels are passed over further down.
    if (!(style_of(h) & WS_VISIBLE)) continue;
    bool is_static = is_class(h, "Static");
    if (is_static && (style_of(h) & SS_NOPREFIX)) continue;
    char buf[256] = {0};
    GetWindowText(h, buf, sizeof buf);
    char m = mnemonic_of(buf);
    if (!m) continue;
    char mu[2] = {m, 0};
    AnsiUpperBuff(mu, 1);
    if (mu[0] != up[0]) continue;
    LRESULT code = dlg_code(h, nullptr);
    if (is_static || (code & DLGC_STATIC)) {
      // A label (or group box) hands over to the control after it.
      size_t at = std::find(v.begin(), v.end(), h) - v.begin();
      for (size_t j = 1; j < v.size(); ++j) {
        HWND n = v[(at + j) % v.size()];
        if (usable(n) && !(dlg_code(n, nullptr) & DLGC_STATIC)) {
          focus_control(dlg, n);
          return true;
        }
      }
      // The key counts as used even when no control after the label can take the focus.
      return true;
    }
    if (!IsWindowEnabled(h)) continue;
    if (code & DLGC_BUTTON) {
      focus_control(dlg, h);
      SendMessage(h, kBmClick, 0, 0);
      return true;
    }
    focus_control(dlg, h);
    return true;
  }
  return false;
}

// Each system colour index gets one brush, made on first use and shared from then on, so callers
// must not delete what they receive.
void make_brush_cache_entry(int index, HBRUSH& out) {
  auto& b = st().brushes;
  auto it = b.find(index);
  if (it == b.end()) it = b.emplace(index, CreateSolidBrush(GetSysColor(index))).first;
  out = it->second;
}

}  // namespace

HBRUSH sys_brush(int index) {
  HBRUSH b = 0;
  make_brush_cache_entry(index, b);
  return b;
}

// Besides returning a brush, this sets the text and background colours of the device context; only
// the brush differs between the two cases.
HBRUSH default_ctl_color(HDC hdc, int type) {
  if (type == CTLCOLOR_SCROLLBAR) {
    SetBkColor(hdc, GetSysColor(COLOR_WINDOW));
    SetTextColor(hdc, GetSysColor(COLOR_WINDOWTEXT));
    return sys_brush(COLOR_SCROLLBAR);
  }
  SetBkColor(hdc, GetSysColor(COLOR_WINDOW));
  SetTextColor(hdc, GetSysColor(COLOR_WINDOWTEXT));
  return sys_brush(COLOR_WINDOW);
}

// The receiver of WM_CTLCOLOR may set colours in the device context and answer with a brush. An
// answer of 0 means it has no wish, and the defaults then replace the colours as well.
HBRUSH ctl_color(HWND ctl, HDC hdc, int type) {
  HWND parent = parent_of(ctl);
  HBRUSH b = 0;
  if (parent)
    b = static_cast<HBRUSH>(SendMessage(parent, WM_CTLCOLOR, hdc, MAKELPARAM(ctl, type)));
  if (!b) b = default_ctl_color(hdc, type);
  return b;
}

namespace {
// Controls whose notifications go to a window other than their parent. A control without an entry
// uses GetParent.
std::map<HWND, HWND>& targets() {
  static std::map<HWND, HWND> m;
  return m;
}
}  // namespace

HWND parent_of(HWND ctl) {
  auto it = targets().find(ctl);
  if (it != targets().end()) {
    if (IsWindow(it->second)) return it->second;
    // The target window is gone, so the entry is dropped and the real parent takes over again.
    targets().erase(it);
  }
  return GetParent(ctl);
}

void set_notify_target(HWND ctl, HWND target) {
  if (target)
    targets()[ctl] = target;
  else
    targets().erase(ctl);
}

// The message is sent, not posted, so the receiver's handler runs before this returns and may even
// destroy the control. Callers must allow for that before they touch the window again.
void notify(HWND ctl, int code) {
  HWND parent = parent_of(ctl);
  if (!parent) return;
  SendMessage(parent, WM_COMMAND, static_cast<WPARAM>(GetDlgCtrlID(ctl)),
              MAKELPARAM(ctl, static_cast<WORD>(code)));
}

// On false, `bx` and `by` keep the caller's values.
bool dialog_units(HWND dlg, int& bx, int& by) {
  DlgState* s = state_of(dlg);
  if (!s) return false;
  bx = s->bx;
  by = s->by;
  return true;
}

int compare_nocase(const std::string& a, const std::string& b) { return lstrcmpi(a.c_str(), b.c_str()); }

// Compares upper-cased copies of equal length, leaving both arguments unchanged.
bool prefix_nocase(const std::string& text, const std::string& prefix) {
  if (prefix.size() > text.size()) return false;
  std::string a = text.substr(0, prefix.size()), b = prefix;
  AnsiUpperBuff(a.data(), static_cast<UINT>(a.size()));
  AnsiUpperBuff(b.data(), static_cast<UINT>(b.size()));
  return a == b;
}

// A doubled ampersand is a literal one and is skipped as a pair: "A && &B" gives 'B'. The loop
// stops one short of the end, so a trailing ampersand gives no mnemonic.
char mnemonic_of(const std::string& text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    if (text[i + 1] == '&') {
      ++i;
      continue;
    }
    return text[i + 1];
  }
  return 0;
}

HWND top_modal() { return st().modal.empty() ? 0 : st().modal.back(); }

// Handles one message per round and then asks `done` again. False comes back only for WM_QUIT;
// true covers a finished condition, a destroyed window and the test mode's early exit.
bool modal_loop(HWND hwnd, HWND owner, int filter, bool dialog,
                const std::function<bool()>& done) {
  bool idle_sent = false;
  bool ran_script = false;
  bool no_idle = dialog && (style_of(hwnd) & DS_NOIDLEMSG);
  while (!done() && IsWindow(hwnd)) {
    MSG m;
    if (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
      idle_sent = false;
      if (m.message == WM_QUIT) {
        // The quit message has been taken off the queue, so it is posted again for the loops
        // outside this one to see.
        PostQuitMessage(static_cast<int>(m.wParam));
        return false;
      }
      // The filter comes before the dialog keys, so a hook can take even a Tab or Escape.
      if (CallMsgFilter(&m, filter)) continue;
      if (dialog && IsDialogMessage(hwnd, &m)) continue;
      TranslateMessage(&m);
      DispatchMessage(&m);
      continue;
    }
    // WM_ENTERIDLE goes out once each time the queue runs empty, and a new message or a script
    // arms it again.
    if (!idle_sent) {
      idle_sent = true;
      if (owner && !no_idle)
        SendMessage(owner, WM_ENTERIDLE, static_cast<WPARAM>(dialog ? MSGF_DIALOGBOX : filter),
                    static_cast<LPARAM>(hwnd));
      continue;  // look once more before going on
    }
    std::function<void(HWND)> script;
    // The window is tested again right before a script is taken, so that none is spent on a dialog
    // already finished.
    if (!done() && IsWindow(hwnd) && take_modal_script(script)) {
      script(hwnd);
      ran_script = true;
      idle_sent = false;
      continue;
    }
    // Under test, a loop nobody drives any more gives up.
    if (ran_script || modal_test_mode()) return true;
    WaitMessage();
  }
  return true;
}

// Queues the state, creates the window hidden, fits its size and place, adds the controls and
// sends WM_INITDIALOG. Only then may the dialog be shown. A result of 0 means creation failed or
// the dialog was destroyed on the way.
HWND create_dialog(HINSTANCE instance, const res::DialogTemplate& t, HWND owner, DLGPROC proc,
                   LPARAM param, bool modal) {
  ensure_classes();
  auto ds = std::make_unique<DlgState>();
  ds->proc = proc;
  ds->modal = modal;
  HFONT font = 0;
  if (t.has_font) {
    HDC dc = CreateCompatibleDC(0);
    int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    DeleteDC(dc);
    if (dpi <= 0) dpi = 96;
    // A negative height asks for the character height without internal leading. At 96 dpi, 8
    // points become (768 + 36) / 72 = 11, passed as -11.
    font = CreateFont(-muldiv(t.point_size, dpi, 72), 0, 0, 0,
                      t.weight ? t.weight : FW_NORMAL, t.italic ? 1 : 0, 0, 0, DEFAULT_CHARSET,
                      OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                      DEFAULT_PITCH | FF_DONTCARE, t.font_name.c_str());
    ds->own_font = font != 0;
  }
  if (font) {
    measure_font(font, ds->bx, ds->by);
  } else {
    LONG u = GetDialogBaseUnits();
    ds->bx = LOWORD(u);
    ds->by = HIWORD(u);
  }
  ds->font = font;
  int bx = ds->bx, by = ds->by;

  std::string cls = WC_DIALOG;
  if (t.class_name.ordinal) return 0;  // class atoms are not supported in templates
  if (!t.class_name.name.empty()) cls = t.class_name.name;
  WNDCLASS wc{};
  // This check runs before the state is queued, so an unknown class leaves nothing pending.
  if (!GetClassInfo(instance, cls.c_str(), &wc)) {
    if (ds->own_font) DeleteObject(font);
    return 0;
  }

  // Visibility is held back so that no half-built dialog appears; the template's own style is
  // consulted again at the end.
  DWORD style = t.style & ~WS_VISIBLE;
  DWORD ex = t.ex_style;
  if (style & DS_MODALFRAME) ex |= WS_EX_DLGMODALFRAME;
  if (style & DS_SYSMODAL) ex |= WS_EX_TOPMOST;
  // A modal dialog has to be a window of its own, since run_dialog disables its owner and a
  // disabled parent would block a child too.
  if (modal) style &= ~WS_CHILD;
  HWND top_owner = owner;
  // Only a top-level window can own another, so the search climbs from a child owner to the window
  // that holds it.
  if (!(style & WS_CHILD))
    while (top_owner && (style_of(top_owner) & WS_CHILD)) top_owner = GetParent(top_owner);
  // A horizontal unit is a quarter of the base width and a vertical one an eighth of the base
  // height. With a 6 by 13 font, 50 by 14 units become 75 by 23 pixels.
  int cx = muldiv(t.cx, bx, 4), cy = muldiv(t.cy, by, 8);
  int x = muldiv(t.x, bx, 4), y = muldiv(t.y, by, 8);

  HMENU menu = 0;
  // For a child window the menu parameter means the control id, so a child dialog loads no menu.
  if (!(style & WS_CHILD) && (t.menu.ordinal || !t.menu.name.empty())) {
    std::string mname = t.menu.ordinal ? "#" + std::to_string(t.menu.ordinal) : t.menu.name;
    menu = LoadMenu(instance, mname.c_str());
  }

  // This must come before CreateWindowEx, whose first messages already need the dialog procedure
  // and the font data.
  st().pending = std::move(ds);
  HWND dlg = CreateWindowEx(ex, cls.c_str(), t.title.c_str(), style, 0, 0, cx, cy,
                            (style & WS_CHILD) ? owner : top_owner, menu, instance, nullptr);
  if (st().pending) {
    // The class procedure never passed a message to DefDlgProc.
    if (dlg) st().dialogs[dlg] = std::move(st().pending);
    // Also drops the state when no window was made; otherwise the next dialog window would pick it
    // up.
    st().pending.reset();
  }
  DlgState* s = state_of(dlg);
  if (!dlg || !s) {
    if (dlg) DestroyWindow(dlg);
    if (font) DeleteObject(font);
    if (menu) DestroyMenu(menu);
    return 0;
  }
  if (!s->proc) s->proc = proc;
  // Grow the window so the client area is what the template asks.
  RECT wr, cr;
  GetWindowRect(dlg, &wr);
  GetClientRect(dlg, &cr);
  // The difference between window and client size is the frame, and it is added to the wanted
  // client size. If a 200 pixel window has a 194 pixel client area, the width becomes 206.
  int w = cx + (wr.right - wr.left) - cr.right, h = cy + (wr.bottom - wr.top) - cr.bottom;
  if (style & WS_CHILD) {
    SetWindowPos(dlg, 0, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
  } else {
    int sx = x, sy = y;
    int scr_w = GetSystemMetrics(SM_CXSCREEN), scr_h = GetSystemMetrics(SM_CYSCREEN);
    if (style & DS_CENTER) {
      sx = (scr_w - w) / 2;
      sy = (scr_h - h) / 2;
    } else if (top_owner && !(style & DS_ABSALIGN)) {
      // Template coordinates count from the owner's client area unless DS_ABSALIGN makes them
      // screen coordinates.
      POINT p{0, 0};
      ClientToScreen(top_owner, &p);
      sx += p.x;
      sy += p.y;
    }
    // The lower bound is applied last, so a dialog larger than the screen starts at 0. On a 640
    // pixel screen with a 700 pixel dialog, the limit of -60 turns into 0.
    sx = std::max(0, std::min(sx, scr_w - w));
    sy = std::max(0, std::min(sy, scr_h - h));
    SetWindowPos(dlg, 0, sx, sy, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (font) SendMessage(dlg, WM_SETFONT, font, FALSE);

  for (const res::DialogItem& it : t.items) {
    // An ordinal travels as text such as "#5", the form in which resource functions accept a
    // number in place of a name.
    std::string text = it.text.ordinal ? "#" + std::to_string(it.text.ordinal) : it.text.name;
    const void* data = it.creation_data.empty() ? nullptr : it.creation_data.data();
    // Items are forced to be children of the dialog whatever the template says, and the menu
    // parameter carries their id. They use the same base units as the dialog, so the layout scales
    // as a whole.
    HWND c = CreateWindowEx(it.ex_style, it.class_name.c_str(), text.c_str(),
                            (it.style | WS_CHILD) & ~WS_POPUP, muldiv(it.x, bx, 4),
                            muldiv(it.y, by, 8), muldiv(it.cx, bx, 4), muldiv(it.cy, by, 8), dlg,
                            static_cast<HMENU>(it.id), instance, const_cast<void*>(data));
    if (!c) {
      // A control class that is not registered fails the dialog.
      DestroyWindow(dlg);
      return 0;
    }
    if (font) SendMessage(c, WM_SETFONT, font, FALSE);
    if (is_class(c, "Button") && (style_of(c) & 0x0F) == BS_DEFPUSHBUTTON) {
      // The state is looked up afresh because creating a control sends messages. Once a default
      // button has set an id other than IDOK, later ones leave it alone.
      if (DlgState* ss = state_of(dlg); ss && ss->defid == IDOK) ss->defid = static_cast<int>(it.id);
    }
  }
  // Handlers that ran while the controls were made may have destroyed the dialog.
  if (!IsWindow(dlg)) return 0;
  HWND first = first_tab(dlg);
  // The first tab stop is offered as the focus candidate. A zero answer means the procedure has
  // dealt with the focus itself.
  LRESULT r = SendMessage(dlg, WM_INITDIALOG, first, param);
  if (!IsWindow(dlg)) return 0;
  if (r) {
    // WM_INITDIALOG answered TRUE: the focus goes to the first tab stop.
    first = first_tab(dlg);
    // The tab stop was looked up a second time because WM_INITDIALOG may have hidden, disabled or
    // added controls.
    if (first) focus_control(dlg, first);
  }
  // A modal dialog is left hidden here, since run_dialog shows it.
  if ((t.style & WS_VISIBLE) && !modal) {
    ShowWindow(dlg, SW_SHOWNORMAL);
    UpdateWindow(dlg);
  }
  return dlg;
}

// Disables the owner, runs the loop and destroys the dialog. The result is the one given to
// EndDialog, or -1 if the dialog went away or the loop stopped without it.
int run_dialog(HWND dlg, HWND owner, int filter) {
  while (owner && (style_of(owner) & WS_CHILD)) owner = GetParent(owner);
  // An owner that was disabled beforehand is left that way at the end.
  bool reenable = owner && IsWindowEnabled(owner);
  if (reenable) EnableWindow(owner, FALSE);
  DlgState* s = state_of(dlg);
  if (s) {
    s->owner = owner;
    s->reenable = reenable;
  }
  // EndDialog may have been called during WM_INITDIALOG; the dialog is then never shown and the
  // loop ends at its first test.
  if (s && !s->ended) {
    ShowWindow(dlg, SW_SHOWNORMAL);
    UpdateWindow(dlg);
  }
  st().modal.push_back(dlg);
  // The condition looks the state up every time, since any dispatched message may free it.
  modal_loop(dlg, owner, filter, true, [dlg] {
    DlgState* d = state_of(dlg);
    return !d || d->ended;
  });
  st().modal.erase(std::remove(st().modal.begin(), st().modal.end(), dlg), st().modal.end());
  s = state_of(dlg);
  int result = s && s->ended ? s->result : -1;
  // EndDialog clears the flag when it has already enabled the owner. If the state is gone, the
  // local value still tells that the owner must be enabled.
  if (s) reenable = s->reenable;
  // The owner is enabled before the dialog is destroyed; a disabled window cannot take the
  // activation, which would go to some other window.
  if (reenable && IsWindow(owner)) EnableWindow(owner, TRUE);
  if (IsWindow(dlg)) {
    if (owner && IsWindow(owner) && GetActiveWindow() == dlg) SetActiveWindow(owner);
    DestroyWindow(dlg);
  }
  return result;
}

}  // namespace nbwin::dlg

using namespace nbwin::dlg;

namespace {

LRESULT dialog_class_proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefDlgProc(h, m, w, l); }

// Template bytes for a resource name, or from a block.
bool template_of(HINSTANCE instance, LPCSTR name, nbwin::res::DialogTemplate& t) {
  std::span<const uint8_t> raw = nbwin::res::raw(instance, name, RT_DIALOG);
  return !raw.empty() && nbwin::res::parse_dialog(raw, t);
}

// Takes a pointer that may lie inside a global block and limits the parser to the rest of that
// block. In a block of 500 bytes, a pointer 120 bytes in leaves 380 to read.
bool template_at(const void* p, nbwin::res::DialogTemplate& t) {
  if (!p) return false;
  HGLOBAL h = GlobalHandle(p);
  if (!h) return false;
  auto* base = static_cast<const uint8_t*>(GlobalLock(h));
  if (!base) return false;
  DWORD size = GlobalSize(h);
  auto* at = static_cast<const uint8_t*>(p);
  bool ok = at >= base && at < base + size &&
            nbwin::res::parse_dialog({at, static_cast<size_t>(base + size - at)}, t);
  GlobalUnlock(h);
  return ok;
}

// Here the template starts at the beginning of the block, and the block's size is the limit.
bool template_block(HGLOBAL h, nbwin::res::DialogTemplate& t) {
  auto* base = static_cast<const uint8_t*>(GlobalLock(h));
  if (!base) return false;
  bool ok = nbwin::res::parse_dialog({base, static_cast<size_t>(GlobalSize(h))}, t);
  GlobalUnlock(h);
  return ok;
}

}  // namespace

namespace nbwin::dlg {

// Registers only the classes that are not found yet, so it can run before every dialog.
void ensure_classes() {
  WNDCLASS wc{};
  if (!GetClassInfo(0, WC_DIALOG, &wc)) {
    wc = WNDCLASS{};
    wc.style = CS_DBLCLKS | CS_SAVEBITS | CS_GLOBALCLASS;
    wc.lpfnWndProc = &dialog_class_proc;
    // The extra window bytes hold the dialog slots, among them DWL_MSGRESULT, which DefDlgProc
    // writes.
    wc.cbWndExtra = DLGWINDOWEXTRA;
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    wc.lpszClassName = WC_DIALOG;
    RegisterClass(&wc);
  }
  if (!GetClassInfo(0, "Static", &wc)) register_static();
  if (!GetClassInfo(0, "Button", &wc)) register_button();
  if (!GetClassInfo(0, "Edit", &wc)) register_edit();
  if (!GetClassInfo(0, "ListBox", &wc)) register_listbox();
  if (!GetClassInfo(0, "ComboBox", &wc)) register_combobox();
  if (!GetClassInfo(0, "ScrollBar", &wc)) register_scrollbar();
  if (!GetClassInfo(0, "VLMDIALOG", &wc)) register_vlm_classes();
}

}  // namespace nbwin::dlg

extern "C" {

// Gives -1 when the template cannot be read or the dialog cannot be created; otherwise run_dialog
// supplies the result.
int DialogBoxParam(HINSTANCE instance, LPCSTR tmpl, HWND owner, DLGPROC proc, LPARAM param) {
  nbwin::res::DialogTemplate t;
  if (!template_of(instance, tmpl, t)) return -1;
  HWND dlg = create_dialog(instance, t, owner, proc, param, true);
  if (!dlg) return -1;
  return run_dialog(dlg, owner);
}

int DialogBox(HINSTANCE instance, LPCSTR tmpl, HWND owner, DLGPROC proc) {
  return DialogBoxParam(instance, tmpl, owner, proc, 0);
}

int DialogBoxIndirectParam(HINSTANCE instance, HGLOBAL tmpl, HWND owner, DLGPROC proc,
                           LPARAM param) {
  nbwin::res::DialogTemplate t;
  if (!template_block(tmpl, t)) return -1;
  HWND dlg = create_dialog(instance, t, owner, proc, param, true);
  if (!dlg) return -1;
  return run_dialog(dlg, owner);
}

int DialogBoxIndirect(HINSTANCE instance, HGLOBAL tmpl, HWND owner, DLGPROC proc) {
  return DialogBoxIndirectParam(instance, tmpl, owner, proc, 0);
}

HWND CreateDialogParam(HINSTANCE instance, LPCSTR tmpl, HWND owner, DLGPROC proc, LPARAM param) {
  nbwin::res::DialogTemplate t;
  if (!template_of(instance, tmpl, t)) return 0;
  return create_dialog(instance, t, owner, proc, param, false);
}

HWND CreateDialog(HINSTANCE instance, LPCSTR tmpl, HWND owner, DLGPROC proc) {
  return CreateDialogParam(instance, tmpl, owner, proc, 0);
}

// Unlike the modal counterpart, this takes a pointer to the template and not a memory handle,
// hence template_at.
HWND CreateDialogIndirectParam(HINSTANCE instance, const void* tmpl, HWND owner, DLGPROC proc,
                               LPARAM param) {
  nbwin::res::DialogTemplate t;
  if (!template_at(tmpl, t)) return 0;
  return create_dialog(instance, t, owner, proc, param, false);
}

HWND CreateDialogIndirect(HINSTANCE instance, const void* tmpl, HWND owner, DLGPROC proc) {
  return CreateDialogIndirectParam(instance, tmpl, owner, proc, 0);
}

// Only marks the dialog as ended and hides it. For a modal dialog, modal_loop sees the mark and
// run_dialog destroys the window; a modeless one stays hidden until its program destroys it.
BOOL EndDialog(HWND dlg, int result) {
  DlgState* s = state_of(dlg);
  if (!s) return FALSE;
  s->ended = true;
  s->result = result;
  // The owner comes back before the dialog goes, so activation returns to
  // it; hidden at once, no further key reaches the dialog.
  if (s->modal && s->reenable && IsWindow(s->owner)) {
    // Cleared so that run_dialog does not enable the owner a second time, after other code may
    // have disabled it again.
    s->reenable = false;
    EnableWindow(s->owner, TRUE);
    if (GetActiveWindow() == dlg) SetActiveWindow(s->owner);
  }
  ShowWindow(dlg, SW_HIDE);
  return TRUE;
}

// The application's procedure sees each message first, and the defaults below run only for what it
// leaves unhandled.
LRESULT DefDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  State& g = st();
  DlgState* s = state_of(dlg);
  if (!s) {
    // The first message of a new window claims the state queued by create_dialog. A dialog window
    // made in another way gets a plain state without a procedure.
    auto fresh = g.pending ? std::move(g.pending) : std::make_unique<DlgState>();
    s = fresh.get();
    g.dialogs[dlg] = std::move(fresh);
  }
  if (s->proc) {
    // Reset first, so that a result left by an earlier message is not returned for this one.
    SetWindowLong(dlg, DWL_MSGRESULT, 0);
    BOOL handled = s->proc(dlg, msg, wParam, lParam);
    // The procedure may have destroyed the dialog, which frees the state, so the old pointer must
    // not be used.
    s = state_of(dlg);
    if (!s) return handled;
    switch (msg) {
      case WM_CTLCOLOR:
      case WM_COMPAREITEM:
      case WM_VKEYTOITEM:
      case WM_CHARTOITEM:
      case WM_QUERYDRAGICON:
      case WM_INITDIALOG:
        // These messages return the procedure's own value, not DWL_MSGRESULT. For WM_INITDIALOG
        // even FALSE goes back, because the default below would turn it into TRUE and move the
        // focus.
        if (handled || msg == WM_INITDIALOG) return handled;
        break;
      default:
        if (handled) return GetWindowLong(dlg, DWL_MSGRESULT);
    }
  }
  switch (msg) {
    case WM_INITDIALOG: return TRUE;
    case WM_ERASEBKGND: {
      auto hdc = static_cast<HDC>(wParam);
      // The dialog asks itself for the brush, which gives its procedure the chance to choose the
      // background.
      HBRUSH b = static_cast<HBRUSH>(
          SendMessage(dlg, WM_CTLCOLOR, hdc, MAKELPARAM(dlg, CTLCOLOR_DLG)));
      if (!b) b = default_ctl_color(hdc, CTLCOLOR_DLG);
      RECT r;
      GetClientRect(dlg, &r);
      FillRect(hdc, &r, b);
      return 1;
    }
    case WM_CTLCOLOR:
      return static_cast<LRESULT>(default_ctl_color(static_cast<HDC>(wParam), HIWORD(lParam)));
    case WM_CLOSE: {
      HWND c = GetDlgItem(dlg, IDCANCEL);
      // A disabled Cancel button also blocks closing; without such a button IDCANCEL is still
      // posted.
      if (c && !IsWindowEnabled(c)) {
        MessageBeep(0);
        return 0;
      }
      PostMessage(dlg, WM_COMMAND, IDCANCEL, MAKELPARAM(c, BN_CLICKED));
      return 0;
    }
    case WM_NEXTDLGCTL: {
      HWND target;
      // A nonzero low word means wParam is the control itself; otherwise wParam gives the
      // direction, nonzero for backwards.
      if (LOWORD(lParam))
        target = static_cast<HWND>(wParam);
      else
        target = GetNextDlgTabItem(dlg, GetFocus(), wParam != 0);
      focus_control(dlg, target);
      return 0;
    }
    case DM_GETDEFID:
      return s->defid ? MAKELRESULT(s->defid, DC_HASDEFID) : 0;
    case DM_SETDEFID:
      s->defid = wParam;
      show_default(dlg, 0);
      return TRUE;
    case WM_SETFONT:
      s->font = static_cast<HFONT>(wParam);
      return 0;
    case WM_GETFONT: return s->font;
    case WM_ACTIVATE:
      if (wParam == WA_INACTIVE) {
        HWND f = GetFocus();
        if (f && IsChild(dlg, f)) s->focus = f;
      } else {
        // The remembered control is used only while it exists inside this dialog. Failing that, a
        // focus already within the dialog stays where it is, and only then does the first tab stop
        // get it.
        HWND f = s->focus && IsWindow(s->focus) && IsChild(dlg, s->focus) ? s->focus : 0;
        if (!f && !(GetFocus() && IsChild(dlg, GetFocus()))) f = first_tab(dlg);
        if (f) SetFocus(f);
      }
      return 0;
    case WM_SETFOCUS: {
      HWND f = s->focus && IsWindow(s->focus) && IsChild(dlg, s->focus) ? s->focus : first_tab(dlg);
      if (f) focus_control(dlg, f);
      return 0;
    }
    case WM_NCDESTROY: {
      if (s->own_font && s->font) DeleteObject(s->font);
      // This frees the state, so `s` must not be used after it.
      g.dialogs.erase(dlg);
      return DefWindowProc(dlg, msg, wParam, lParam);
    }
    case WM_COMMAND:
    case WM_SYSCHAR:
      return 0;
  }
  return DefWindowProc(dlg, msg, wParam, lParam);
}

// TRUE means the message is finished with, either as a dialog key or by being dispatched here, so
// the caller must not dispatch it again.
BOOL IsDialogMessage(HWND dlg, LPMSG msg) {
  if (!msg || !dlg || !IsWindow(dlg)) return FALSE;
  if (msg->hwnd != dlg && !IsChild(dlg, msg->hwnd)) return FALSE;
  HWND focus = msg->hwnd;
  switch (msg->message) {
    case WM_KEYDOWN: {
      LRESULT code = dlg_code(focus, msg);
      if (code & (DLGC_WANTMESSAGE)) break;
      switch (msg->wParam) {
        case VK_TAB:
          // Leaves only the inner switch; control then reaches the dispatch at the end and the
          // control receives its Tab.
          if (code & DLGC_WANTTAB) break;
          focus_control(dlg, GetNextDlgTabItem(dlg, focus, GetKeyState(VK_SHIFT) < 0));
          return TRUE;
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN: {
          if (code & DLGC_WANTARROWS) break;
          bool prev = msg->wParam == VK_LEFT || msg->wParam == VK_UP;
          HWND n = GetNextDlgGroupItem(dlg, focus, prev);
          if (n && n != focus) {
            focus_control(dlg, n);
            // Arrow keys select as well as move: a radio button reached this way is clicked too.
            if (dlg_code(n, nullptr) & DLGC_RADIOBUTTON) SendMessage(n, kBmClick, 1, 0);
          }
          return TRUE;
        }
        case VK_RETURN: {
          LRESULT fc = dlg_code(focus, msg);
          if ((fc & DLGC_DEFPUSHBUTTON) && IsWindowEnabled(focus)) {
            press_button(dlg, GetDlgCtrlID(focus));
            return TRUE;
          }
          // A focused push button takes Enter for itself, ahead of the dialog's default button.
          if (fc & DLGC_UNDEFPUSHBUTTON) {
            press_button(dlg, GetDlgCtrlID(focus));
            return TRUE;
          }
          LRESULT def = SendMessage(dlg, DM_GETDEFID, 0, 0);
          press_button(dlg, HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK);
          return TRUE;
        }
        case VK_ESCAPE:
          press_button(dlg, IDCANCEL);
          return TRUE;
      }
      break;
    }
    case WM_CHAR: {
      LRESULT code = dlg_code(focus, msg);
      if (code & (DLGC_WANTCHARS | DLGC_WANTMESSAGE)) break;
      // The work of these keys is done at WM_KEYDOWN, so their characters are swallowed.
      if (msg->wParam == '\t' || msg->wParam == '\r' || msg->wParam == 0x1B) return TRUE;
      if (do_mnemonic(dlg, focus, static_cast<char>(msg->wParam))) return TRUE;
      break;
    }
    case WM_SYSCHAR:
      if (do_mnemonic(dlg, focus, static_cast<char>(msg->wParam))) return TRUE;
      break;
  }
  TranslateMessage(msg);
  DispatchMessage(msg);
  return TRUE;
}

// Control ids are 16-bit words, so the argument is cut to match: -1 finds a control whose id reads
// as 65535.
HWND GetDlgItem(HWND dlg, int id) {
  for (HWND h = GetWindow(dlg, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT))
    if (GetDlgCtrlID(h) == static_cast<int>(static_cast<WORD>(id))) return h;
  return 0;
}

int GetDlgCtrlID(HWND hwnd) { return GetWindowWord(hwnd, GWW_ID); }

void SetDlgItemText(HWND dlg, int id, LPCSTR text) {
  if (HWND h = GetDlgItem(dlg, id)) SetWindowText(h, text ? text : "");
}

int GetDlgItemText(HWND dlg, int id, LPSTR buffer, int size) {
  HWND h = GetDlgItem(dlg, id);
  if (!h) {
    if (buffer && size > 0) buffer[0] = 0;
    return 0;
  }
  return GetWindowText(h, buffer, size);
}

void SetDlgItemInt(HWND dlg, int id, UINT value, BOOL is_signed) {
  char buf[16];
  // Values count as 16 bits: 65535 is written as "-1" when signed and as "65535" when not.
  if (is_signed)
    snprintf(buf, sizeof buf, "%d", static_cast<int>(static_cast<int16_t>(value)));
  else
    snprintf(buf, sizeof buf, "%u", static_cast<unsigned>(static_cast<uint16_t>(value)));
  SetDlgItemText(dlg, id, buf);
}

// Returns 0 for a missing control or bad text as well as for a real zero; only `ok` tells them
// apart. Spaces around the number are allowed, other characters are not.
UINT GetDlgItemInt(HWND dlg, int id, BOOL* ok, BOOL is_signed) {
  if (ok) *ok = FALSE;
  char buf[64] = {0};
  HWND h = GetDlgItem(dlg, id);
  if (!h) return 0;
  GetWindowText(h, buf, sizeof buf);
  const char* p = buf;
  while (*p == ' ') ++p;
  bool neg = false;
  if (is_signed && *p == '-') {
    neg = true;
    ++p;
  }
  if (*p < '0' || *p > '9') return 0;
  long v = 0;
  while (*p >= '0' && *p <= '9') {
    v = v * 10 + (*p - '0');
    // Checking after each digit keeps `v` at 655359 or less, so long input cannot overflow it.
    if (v > 65535) return 0;
    ++p;
  }
  while (*p == ' ') ++p;
  if (*p) return 0;
  if (neg) v = -v;
  // The loop's limit fits unsigned values only: a signed "40000" gets through it and is turned
  // down here.
  if (is_signed ? (v < -32768 || v > 32767) : v > 65535) return 0;
  if (ok) *ok = TRUE;
  return static_cast<UINT>(static_cast<int>(v));
}

void CheckDlgButton(HWND dlg, int id, UINT check) {
  if (HWND h = GetDlgItem(dlg, id)) SendMessage(h, BM_SETCHECK, static_cast<WPARAM>(check), 0);
}

// Goes by id and not by group; a `check` outside the range clears every button in it.
void CheckRadioButton(HWND dlg, int first, int last, int check) {
  for (HWND h : controls(dlg)) {
    int id = GetDlgCtrlID(h);
    if (id >= first && id <= last)
      SendMessage(h, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
  }
}

UINT IsDlgButtonChecked(HWND dlg, int id) {
  HWND h = GetDlgItem(dlg, id);
  return h ? static_cast<UINT>(SendMessage(h, BM_GETCHECK, 0, 0)) : 0;
}

LRESULT SendDlgItemMessage(HWND dlg, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND h = GetDlgItem(dlg, id);
  return h ? SendMessage(h, msg, wParam, lParam) : 0;
}

HWND GetNextDlgTabItem(HWND dlg, HWND ctl, BOOL previous) {
  std::vector<HWND> v = controls(dlg);
  if (v.empty()) return 0;
  HWND cur = child_of(dlg, ctl);
  size_t at = v.size();
  for (size_t i = 0; i < v.size(); ++i)
    if (v[i] == cur) at = i;
  // Without a current control, the search begins at the first control going forward and at the
  // last going back.
  if (at == v.size()) at = previous ? 0 : v.size() - 1;
  // The last round returns to the starting control, so a lone tab stop finds itself. If there is
  // none, the result is the current control, or 0.
  for (size_t k = 1; k <= v.size(); ++k) {
    size_t i = previous ? (at + v.size() - k) % v.size() : (at + k) % v.size();
    if (usable(v[i]) && (style_of(v[i]) & WS_TABSTOP)) return v[i];
  }
  return cur;
}

HWND GetNextDlgGroupItem(HWND dlg, HWND ctl, BOOL previous) {
  std::vector<HWND> v = controls(dlg);
  HWND cur = child_of(dlg, ctl);
  auto it = std::find(v.begin(), v.end(), cur);
  if (it == v.end()) return 0;
  size_t at = it - v.begin();
  // The group: from the WS_GROUP control at or before `cur` to the one
  // before the next WS_GROUP control.
  size_t first = at;
  while (first > 0 && !(style_of(v[first]) & WS_GROUP)) --first;
  size_t last = at + 1;
  while (last < v.size() && !(style_of(v[last]) & WS_GROUP)) ++last;
  size_t n = last - first;
  for (size_t k = 1; k < n; ++k) {
    size_t off = at - first;
    // Wraps inside the group. In a group at indexes 3 to 6, the step after 6 gives (3 + 1) % 4 =
    // 0, index 3; the step before 3 gives (0 + 4 - 1) % 4 = 3, index 6.
    size_t i = first + (previous ? (off + n - k) % n : (off + k) % n);
    if (usable(v[i])) return v[i];
  }
  return cur;
}

void MapDialogRect(HWND dlg, LPRECT rect) {
  if (!rect) return;
  int bx = 8, by = 16;
  // A window without dialog state is converted with the system font's units.
  if (!dialog_units(dlg, bx, by)) {
    LONG u = GetDialogBaseUnits();
    bx = LOWORD(u);
    by = HIWORD(u);
  }
  rect->left = muldiv(rect->left, bx, 4);
  rect->right = muldiv(rect->right, bx, 4);
  rect->top = muldiv(rect->top, by, 8);
  rect->bottom = muldiv(rect->bottom, by, 8);
}

LONG GetDialogBaseUnits(void) {
  static int bx = 0, by = 0;
  // Measured on the first call and kept; measure_font never leaves the width at 0, so this happens
  // once.
  if (!bx) measure_font(static_cast<HFONT>(GetStockObject(SYSTEM_FONT)), bx, by);
  return MAKELONG(bx, by);
}

}  // extern "C"
