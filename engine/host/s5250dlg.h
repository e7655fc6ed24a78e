// The windows of the host conversation: dialog procedures and the
// installer that puts the real windows into the context's UI table.
#pragma once

#include "win/types.h"

extern "C" BOOL FDLGCOMMERRPROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam);
extern "C" BOOL FDLGCOMMSTSPROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL SignonDialogProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam);

// Warning box, SIGNON dialog, communication dialogs and caption flashing
// on the platform's windows (the shell calls it at start-up).
void host_install_dialogs();
