// Menus and accelerator tables for the LOCRES wrappers: the window layer's
// loaders, which tests may replace with recording ones.
#include "locres_testing.h"
#include "lr_internal.h"
#include "win/menu.h"

namespace {

struct State {
  locres::testing::MenuLoader menu = LoadMenu;
  locres::testing::AccelLoader accel = LoadAccelerators;
};

State& st() {
  static State s;
  return s;
}

}  // namespace

namespace lr {

HMENU load_menu(HINSTANCE inst, LPCSTR name) { return st().menu(inst, name); }
HACCEL load_accelerators(HINSTANCE inst, LPCSTR name) { return st().accel(inst, name); }

}  // namespace lr

namespace locres::testing {

void set_menu_loaders(MenuLoader menu, AccelLoader accel) {
  st().menu = menu ? menu : LoadMenu;
  st().accel = accel ? accel : LoadAccelerators;
}

}  // namespace locres::testing
