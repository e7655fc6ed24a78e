// CLRDROP: the colour-swatch control. One colour as a sunken swatch in a
// frame that marks the selected swatch; tells its parent when it is
// clicked or gets the focus. Loaded by name (LoadLibrary("CLRDROP.DLL")),
// which registers the window class "Clrdrop".
#pragma once

#include "win/types.h"

// Control messages. The colour value is red, green, blue in its low three
// bytes (a COLORREF) and the selection mark in the fourth.
#define CDM_GETCOLOR (WM_USER + 1)
#define CDM_SETCOLOR (WM_USER + 2)  // wParam value word, lParam colour value
#define CDM_GETCOLOR2 (WM_USER + 3)
#define CDM_SETVALUE (WM_USER + 4)  // wParam value word; notifies as a click

// WM_COMMAND notification codes (HIWORD of lParam) to the parent.
#define CDN_COLORSET 0x402
#define CDN_CLICKED 0x404
#define CDN_FOCUS 0x405

#define CD_SELECTED 1  // the mark that draws the black frame

// Style bit known to the dialog editor only.
#define SPNS_WRAP 0x0001

// Ordinals.
#define CLRDROP_ORD_WEP 1
#define CLRDROP_ORD_INFO 2
#define CLRDROP_ORD_STYLE 3
#define CLRDROP_ORD_FLAGS 4
#define CLRDROP_ORD_WNDFN 5
#define CLRDROP_ORD_DLGFN 6

typedef HGLOBAL (*CLRDROPINFO_FN)(void);
typedef BOOL (*CLRDROPSTYLE_FN)(HWND owner, HGLOBAL style, FARPROC str_to_id, FARPROC id_to_str);
typedef WORD (*CLRDROPFLAGS_FN)(DWORD flags, DWORD style, LPSTR buffer, WORD size);
