// What the window layer's frame and DefWindowProc hand to menus and window
// scroll bars: the pieces of the non-client area they own, and the keys
// and clicks that open a menu.
//
// The window layer calls these through the table it is given (so it does
// not depend on the menu code being linked in); menus install the table
// the first time a menu or scroll bar is used, and set_menu_bar_height_source
// as well.
#pragma once

#include "win/types.h"

namespace nbwin::user {

struct UiHooks {
  // After the frame and caption are drawn (WM_NCPAINT): the menu bar and
  // the window's scroll bars, through a DC on the whole window.
  void (*draw_nonclient)(HWND hwnd, HDC window_dc);
  // DefWindowProc(WM_NCLBUTTONDOWN): HTMENU, HTSYSMENU, HTVSCROLL and
  // HTHSCROLL clicks; true when handled. `screen` is the point.
  bool (*nc_button_down)(HWND hwnd, int hit, POINT screen);
  // DefWindowProc(WM_SYSKEYDOWN, WM_SYSKEYUP, WM_SYSCHAR, WM_KEYDOWN of F10):
  // Alt alone and F10 open the menu bar, Alt+letter its mnemonic,
  // Alt+Space the system menu; true when handled.
  bool (*menu_key)(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  // DefWindowProc(WM_SYSCOMMAND) for SC_KEYMENU, SC_MOUSEMENU, SC_VSCROLL
  // and SC_HSCROLL; true when handled.
  bool (*sys_command)(HWND hwnd, WPARAM wParam, LPARAM lParam);
  // A window is going away (WM_NCDESTROY): its menu, system menu and
  // scroll state.
  void (*window_gone)(HWND hwnd);
  // Registers the standard control classes ("Button", "Edit", "Static",
  // "ListBox", "ComboBox", "ScrollBar") and the dialog class where they are
  // missing: for the layer's start-up and after a desktop reset, so that
  // CreateWindow finds them before any dialog was made.
  void (*system_classes)();
};

// The hooks in force (never null; entries may be).
const UiHooks& ui_hooks();
// The menu and scroll bar code's own table, and its installation.
const UiHooks& menu_ui_hooks();
void install_menu_ui_hooks();

}  // namespace nbwin::user
