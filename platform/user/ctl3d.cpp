// The 3-D control library stand-in: registrations counted per instance.
#include <map>

#include "win/ctl3d.h"
#include "win/user.h"

namespace {
// Counts registrations for each instance handle, and the other calls answer from that table:
// Ctl3dAutoSubclass asks for one instance, the rest only whether anyone is registered.
std::map<HINSTANCE, int>& registered() {
  static std::map<HINSTANCE, int> m;
  return m;
}
}  // namespace

extern "C" {

BOOL Ctl3dRegister(HINSTANCE instance) {
  ++registered()[instance];
  return TRUE;
}

BOOL Ctl3dUnregister(HINSTANCE instance) {
  auto it = registered().find(instance);
  if (it == registered().end()) return FALSE;
  // An instance registered twice stays until its second unregistration. Erasing at zero matters
  // because the other calls test for an empty table.
  if (--it->second <= 0) registered().erase(it);
  return TRUE;
}

BOOL Ctl3dAutoSubclass(HINSTANCE instance) { return registered().count(instance) ? TRUE : FALSE; }
BOOL Ctl3dSubclassDlg(HWND dlg, WORD) { return IsWindow(dlg) && !registered().empty(); }
BOOL Ctl3dSubclassCtl(HWND ctl) { return IsWindow(ctl) && !registered().empty(); }
BOOL Ctl3dColorChange(void) { return !registered().empty(); }
BOOL Ctl3dEnabled(void) { return !registered().empty(); }
WORD Ctl3dGetVer(void) { return 0x0220; }

}  // extern "C"
