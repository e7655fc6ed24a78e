// PRNSEL: picks one of the desktop's printers, or reads the default one, in
// WIN.INI's terms: driver, device and port. Loaded by name
// (LoadLibrary("PRNSEL.DLL")), bound by ordinal.
#pragma once

#include "win/types.h"

// PRINTSELPRNDIALOG flags.
#define PRNSEL_SHOWDIALOG 0x0001
#define PRNSEL_READDEFAULT 0x0002  // fill the buffers from the default printer first
#define PRNSEL_DEFAULTONLY 0x0004  // only read the default printer
#define PRNSEL_SHOWSETUP 0x0008    // offer the "Setup..." button

// Each of the three buffers holds up to this many bytes, the NUL included;
// longer names are cut.
#define PRNSEL_NAMEMAX 256

#define PRNSEL_ORD_PRINTSELPRNDIALOG 1
#define PRNSEL_ORD_SELPRINTERDLGPROC 2
#define PRNSEL_ORD_WEP 999

// Dialog items.
#define IDC_PRNSEL_LIST 100
#define IDC_PRNSEL_HIDDEN 101
#define IDC_PRNSEL_SETUP 102

// owner, an unused text, driver, device and port (in and out, each
// PRNSEL_NAMEMAX bytes), flags -> 1 OK, 2 Cancel, -1 error, 0 nothing done.
typedef int (*PRINTSELPRNDIALOG_FN)(HWND owner, LPCSTR unused, LPSTR driver, LPSTR device, LPSTR port,
                                    WORD flags);
