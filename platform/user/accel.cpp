// Accelerator tables: LoadAccelerators from ACCELERATORS templates and
// TranslateAccelerator, which turns a matching key into WM_COMMAND (or
// WM_SYSCOMMAND for a system menu item), after WM_INITMENU and
// WM_INITMENUPOPUP unless the entry is NOINVERT.
#include <map>
#include <memory>
#include <vector>

#include "kernel/handles.h"
#include "kernel/resfile.h"
#include "kernel/templates.h"
#include "user/dlg_internal.h"
#include "user/menu_internal.h"
#include "win/resource.h"

namespace {

using nbwin::handles::Kind;

// Owned through its accelerator handle from LoadAccelerators until DestroyAcceleratorTable deletes
// it.
struct Table {
  std::vector<nbwin::res::Accelerator> entries;
};

bool matches(const nbwin::res::Accelerator& a, const MSG& m) {
  bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
  // Bit 29 of a key message's lParam is set while Alt is held.
  bool alt = (m.lParam & (1L << 29)) != 0;
  if (a.flags & FVIRTKEY) {
    if (m.message != WM_KEYDOWN && m.message != WM_SYSKEYDOWN) return false;
    if (a.key != m.wParam) return false;
    // Modifiers must match exactly: Ctrl+Shift+S does not fire an entry that has FCONTROL alone.
    return shift == ((a.flags & FSHIFT) != 0) && ctrl == ((a.flags & FCONTROL) != 0) &&
           alt == ((a.flags & FALT) != 0);
  }
  // A character entry: the key's character as WM_CHAR (WM_SYSCHAR with Alt).
  if (m.message != WM_CHAR && m.message != WM_SYSCHAR) return false;
  // Shift and Ctrl are not compared here, since the character already reflects them: 'A' and 'a'
  // are different keys.
  if (a.key != m.wParam) return false;
  return alt == ((a.flags & FALT) != 0);
}

}  // namespace

extern "C" {

HACCEL LoadAccelerators(HINSTANCE instance, LPCSTR name) {
  std::span<const uint8_t> raw = nbwin::res::raw(instance, name, RT_ACCELERATOR);
  auto t = std::make_unique<Table>();
  if (raw.empty() || !nbwin::res::parse_accelerators(raw, t->entries)) return 0;
  HACCEL h = nbwin::handles::alloc(Kind::Accel, t.get());
  // The handle takes ownership only if alloc succeeded; otherwise the unique_ptr frees the table
  // on return.
  if (h) t.release();
  return h;
}

BOOL DestroyAcceleratorTable(HACCEL accel) {
  auto* t = nbwin::handles::get_as<Table>(accel, Kind::Accel);
  if (!t) return FALSE;
  nbwin::handles::release(accel);
  delete t;
  return TRUE;
}

int TranslateAccelerator(HWND hwnd, HACCEL accel, LPMSG msg) {
  auto* t = nbwin::handles::get_as<Table>(accel, Kind::Accel);
  if (!t || !msg || !IsWindow(hwnd)) return 0;
  // The first matching entry decides the result, and later duplicates are never reached.
  for (const nbwin::res::Accelerator& a : t->entries) {
    if (!matches(a, *msg)) continue;
    UINT cmd = a.cmd;
    HMENU bar = GetMenu(hwnd);
    HMENU sys = nbwin::menu::system_menu(hwnd, false);
    // 0xFFFFFFFF means the menu has no such item. A command found in both menus counts as the menu
    // bar's and goes out as WM_COMMAND.
    bool in_sys = sys && GetMenuState(sys, cmd, MF_BYCOMMAND) != 0xFFFFFFFFu && !(bar && GetMenuState(bar, cmd, MF_BYCOMMAND) != 0xFFFFFFFFu);
    if (!IsWindowEnabled(hwnd) || IsIconic(hwnd)) return 1;  // eaten, no command
    if (!(a.flags & FNOINVERT) && bar) {
      SendMessage(hwnd, WM_INITMENU, bar, 0);
      nbwin::menu::Menu* owner = nullptr;
      int index = 0;
      // An item lying directly on the bar has the bar as its owner, so no popup message is sent
      // for it.
      if (nbwin::menu::find(nbwin::menu::get(bar), cmd, MF_BYCOMMAND, &owner, &index) && owner &&
          owner->handle != bar) {
        SendMessage(hwnd, WM_INITMENUPOPUP, owner->handle, MAKELPARAM(0, 0));
      }
    }
    HMENU where = in_sys ? sys : bar;
    if (where) {
      // Read only after the init messages, because their handlers may gray or enable the item. A
      // command in neither menu yields 0xFFFFFFFF and is still sent.
      UINT st = GetMenuState(where, cmd, MF_BYCOMMAND);
      if (st != 0xFFFFFFFFu && (st & (MF_GRAYED | MF_DISABLED))) return 1;
    }
    // The 1 in the high word of WM_COMMAND's lParam marks an accelerator; a menu choice has 0
    // there.
    if (in_sys)
      SendMessage(hwnd, WM_SYSCOMMAND, static_cast<WPARAM>(cmd), 0);
    else
      SendMessage(hwnd, WM_COMMAND, static_cast<WPARAM>(cmd), MAKELPARAM(0, 1));
    return 1;
  }
  return 0;
}

}  // extern "C"
