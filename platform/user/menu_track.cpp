// Menu tracking: opening the bar by mouse, F10/Alt and mnemonics, pop-up
// windows, keyboard and mouse inside menus, TrackPopupMenu.
#include "user/dlg_internal.h"
#include "user/menu_internal.h"

namespace nbwin::menu {

bool nc_down(HWND, int, POINT) { return false; }
bool menu_key(HWND, UINT, WPARAM, LPARAM) { return false; }
bool sys_command(HWND, WPARAM, LPARAM) { return false; }
UINT track(HWND, HMENU, int, int, int, bool, bool& system) {
  system = false;
  return 0;
}

}  // namespace nbwin::menu

extern "C" BOOL TrackPopupMenu(HMENU, UINT, int, int, int, HWND, LPCRECT) { return FALSE; }
