// nbprint.drv: the printer driver of the desktop's printers. Its device
// mode entry points answer from the printer list's per-printer modes.
#include "win/module.h"
#include "win/print.h"

extern "C" {

int ExtDeviceMode(HWND owner, HINSTANCE, DEVMODE* out, LPCSTR device, LPCSTR, const DEVMODE* in,
                  LPCSTR, UINT mode) {
  return nbwin::printers::ext_device_mode(owner, out, device, in, mode);
}

void DeviceMode(HWND owner, HINSTANCE, LPCSTR device, LPCSTR) {
  nbwin::printers::device_mode_dialog(owner, device);
}

extern const WinModuleOrdinal win_module_ordinals[] = {
    {13, "DeviceMode"}, {90, "ExtDeviceMode"}, {0, nullptr},
};

}  // extern "C"
