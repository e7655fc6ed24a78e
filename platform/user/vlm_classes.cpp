// The control classes of the outside user-interface library that dialog
// templates name (VLMDIALOG, VLMCanvas, VLMStatic, VLMCheckBox,
// VLMRadioButton): the platform's dialog, frame, static text, check box
// and radio button under those names, so such dialogs open.
#include "user/dlg_internal.h"
#include "win/controls.h"
#include "win/dialog.h"
#include "win/user.h"

namespace nbwin::dlg {
namespace {

WNDPROC g_button = nullptr;
WNDPROC g_static = nullptr;

// A button of one kind whatever kind its template gave.
LRESULT as_button(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LONG kind) {
  if (msg == WM_NCCREATE) {
    LONG style = GetWindowLong(hwnd, GWL_STYLE);
    SetWindowLong(hwnd, GWL_STYLE, (style & ~0x0FL) | kind);
  }
  return CallWindowProc(g_button, hwnd, msg, wp, lp);
}

LRESULT CALLBACK canvas_proc(HWND h, UINT m, WPARAM w, LPARAM l) { return as_button(h, m, w, l, BS_GROUPBOX); }
LRESULT CALLBACK check_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  // A check box stays one (plain or automatic, two- or three-state).
  if (m == WM_NCCREATE) {
    LONG k = GetWindowLong(h, GWL_STYLE) & 0x0F;
    if (k != BS_CHECKBOX && k != BS_AUTOCHECKBOX && k != BS_3STATE && k != BS_AUTO3STATE)
      return as_button(h, m, w, l, BS_AUTOCHECKBOX);
  }
  return CallWindowProc(g_button, h, m, w, l);
}
LRESULT CALLBACK radio_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_NCCREATE) {
    LONG k = GetWindowLong(h, GWL_STYLE) & 0x0F;
    if (k != BS_RADIOBUTTON && k != BS_AUTORADIOBUTTON) return as_button(h, m, w, l, BS_AUTORADIOBUTTON);
  }
  return CallWindowProc(g_button, h, m, w, l);
}
LRESULT CALLBACK static_proc(HWND h, UINT m, WPARAM w, LPARAM l) { return CallWindowProc(g_static, h, m, w, l); }

void alias(const char* base, const char* name, WNDPROC proc) {
  WNDCLASS wc{};
  if (GetClassInfo(0, name, &wc) || !GetClassInfo(0, base, &wc)) return;
  if (proc) wc.lpfnWndProc = proc;
  wc.style |= CS_GLOBALCLASS;
  wc.lpszClassName = name;
  RegisterClass(&wc);
}

}  // namespace

void register_vlm_classes() {
  WNDCLASS wc{};
  if (!GetClassInfo(0, "Button", &wc) || !GetClassInfo(0, "Static", &wc)) return;
  GetClassInfo(0, "Button", &wc);
  g_button = wc.lpfnWndProc;
  GetClassInfo(0, "Static", &wc);
  g_static = wc.lpfnWndProc;
  alias(WC_DIALOG, "VLMDIALOG", nullptr);
  alias("Button", "VLMCanvas", canvas_proc);
  alias("Static", "VLMStatic", static_proc);
  alias("Button", "VLMCheckBox", check_proc);
  alias("Button", "VLMRadioButton", radio_proc);
}

}  // namespace nbwin::dlg
