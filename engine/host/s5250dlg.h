// The windows of the host conversation: dialog procedures and the UI ports
// answered by the real windows.
#pragma once

#include "win/types.h"

extern "C" BOOL FDLGCOMMERRPROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam);
extern "C" BOOL FDLGCOMMSTSPROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL SignonDialogProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam);

// Warning box, SIGNON dialog, communication dialogs and caption flashing
// on the platform's windows; the progress ports stay "not available".
struct HostUiPorts;
const HostUiPorts& host_dialog_ports();
