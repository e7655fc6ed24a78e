// A printer driver for the printer selection tests (PRNSETDRV.DRV): its
// device-mode entry answers what the test asks for and notes its call.
#include <string>

#include "win/module.h"
#include "win/print.h"
#include "win/dialog.h"
#include "win/user.h"

namespace {
int g_answer = IDOK;
std::string g_last;
}  // namespace

extern "C" {

int ExtDeviceMode(HWND owner, HINSTANCE, DEVMODE*, LPCSTR device, LPCSTR port, const DEVMODE*, LPCSTR,
                  UINT mode) {
  g_last = std::to_string(owner != 0) + " " + (device ? device : "") + " " + (port ? port : "") + " " +
           std::to_string(mode);
  return g_answer;
}

void DeviceMode(HWND, HINSTANCE, LPCSTR, LPCSTR) {}

void PRNSETDRV_ANSWER(int answer) { g_answer = answer; }
const char* PRNSETDRV_LAST(void) { return g_last.c_str(); }

extern const WinModuleOrdinal win_module_ordinals[] = {
    {13, "DeviceMode"}, {90, "ExtDeviceMode"}, {0, nullptr},
};

}  // extern "C"
