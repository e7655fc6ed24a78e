// Menus and accelerator tables for the LOCRES wrappers.
//
// The platform's window layer does not offer LoadMenu and LoadAccelerators
// yet: until it does, the built-in loaders answer 0 (not found), which is
// the wrappers' failure result. Tests put recording loaders in their place.
#include "locres_testing.h"
#include "lr_internal.h"

namespace {

HMENU menu_not_connected(HINSTANCE, LPCSTR) { return 0; }
HACCEL accel_not_connected(HINSTANCE, LPCSTR) { return 0; }

struct State {
  locres::testing::MenuLoader menu = menu_not_connected;
  locres::testing::AccelLoader accel = accel_not_connected;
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
  st().menu = menu ? menu : menu_not_connected;
  st().accel = accel ? accel : accel_not_connected;
}

}  // namespace locres::testing
