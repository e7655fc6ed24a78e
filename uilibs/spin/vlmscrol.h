// VLMSCROL: the MicroScroll spin-button control. A two-arrow button that
// steps a 16-bit position inside a range and reports each step to its
// associate window as WM_VSCROLL / WM_HSCROLL. Loaded by name
// (LoadLibrary("VLMSCROL.DLL")), which registers the window class; the
// wrappers and the dialog-editor entry points are bound by ordinal.
#pragma once

#include "win/types.h"

// Window styles (low word).
#define MSS_VERTICAL 0x0001
#define MSS_HORIZONTAL 0x0002
#define MSS_NOPEGSCROLL 0x0004
#define MSS_TEXTHASRANGE 0x0008
#define MSS_INVERTRANGE 0x0010

// Control messages.
#define MSM_HWNDASSOCIATESET (WM_USER + 1)
#define MSM_HWNDASSOCIATEGET (WM_USER + 2)
#define MSM_DWRANGESET (WM_USER + 3)
#define MSM_DWRANGEGET (WM_USER + 4)
#define MSM_WCURRENTPOSSET (WM_USER + 5)
#define MSM_WCURRENTPOSGET (WM_USER + 6)
#define MSM_FNOPEGSCROLLSET (WM_USER + 7)
#define MSM_FNOPEGSCROLLGET (WM_USER + 8)
#define MSM_FINVERTRANGESET (WM_USER + 9)
#define MSM_FINVERTRANGEGET (WM_USER + 10)
#define MSM_CRCOLORSET (WM_USER + 11)
#define MSM_CRCOLORGET (WM_USER + 12)

// WM_COMMAND notification codes to the associate.
#define MSN_ASSOCIATEGAIN 1
#define MSN_ASSOCIATELOSS 2
#define MSN_RANGECHANGE 3

// Colour slots.
#define MSCOLOR_FACE 0
#define MSCOLOR_ARROW 1
#define MSCOLOR_SHADOW 2
#define MSCOLOR_HIGHLIGHT 3
#define MSCOLOR_FRAME 4

// Ordinals.
#define VLMSCROL_ORD_WEP 1
#define VLMSCROL_ORD_HCTLINFO 2
#define VLMSCROL_ORD_FSHOWCTLSTYLEDLG 3
#define VLMSCROL_ORD_WTRANSLATECTLFLAGS 4
#define VLMSCROL_ORD_MICROSCROLLWNDPROC 5
#define VLMSCROL_ORD_FCTLSTYLEDLGPROC 6
#define VLMSCROL_ORD_MSHWNDASSOCIATESET 7
#define VLMSCROL_ORD_MSHWNDASSOCIATEGET 8
#define VLMSCROL_ORD_MSDWRANGESET 9
#define VLMSCROL_ORD_MSDWRANGEGET 10
#define VLMSCROL_ORD_MSWCURRENTPOSSET 11
#define VLMSCROL_ORD_MSWCURRENTPOSGET 12
#define VLMSCROL_ORD_MSFNOPEGSCROLLSET 13
#define VLMSCROL_ORD_MSFNOPEGSCROLLGET 14
#define VLMSCROL_ORD_MSFINVERTRANGESET 15
#define VLMSCROL_ORD_MSFINVERTRANGEGET 16
#define VLMSCROL_ORD_MSCRCOLORSET 17
#define VLMSCROL_ORD_MSCRCOLORGET 18

// The dialog editor's custom-control records (16-bit desktop layout).
#define CTLTYPES 12
#define CTLDESCR 22
#define CTLCLASS 20
#define CTLTITLE 94

typedef struct tagCTLSTYLE {
  WORD wX, wY, wCx, wCy, wId;
  DWORD dwStyle;
  char szClass[CTLCLASS];
  char szTitle[CTLTITLE];
} CTLSTYLE, *LPCTLSTYLE;

// The id text to an id: low word the id, high word nonzero on success.
typedef DWORD (*LPFNSTRTOID)(LPCSTR text);
// The id to its text in buffer; returns the length.
typedef WORD (*LPFNIDTOSTR)(WORD id, LPSTR buffer, WORD size);

// Wrapper and entry point types, as bound by ordinal.
typedef HWND (*MSHWNDASSOCIATESET_FN)(HWND, HWND);
typedef HWND (*MSHWNDASSOCIATEGET_FN)(HWND);
typedef DWORD (*MSDWRANGESET_FN)(HWND, WORD, WORD);
typedef DWORD (*MSDWRANGEGET_FN)(HWND);
typedef WORD (*MSWCURRENTPOSSET_FN)(HWND, WORD);
typedef WORD (*MSWCURRENTPOSGET_FN)(HWND);
typedef BOOL (*MSFLAGSET_FN)(HWND, BOOL);
typedef BOOL (*MSFLAGGET_FN)(HWND);
typedef COLORREF (*MSCRCOLORSET_FN)(HWND, WORD, COLORREF);
typedef COLORREF (*MSCRCOLORGET_FN)(HWND, WORD);
typedef HGLOBAL (*HCTLINFO_FN)(void);
typedef BOOL (*FSHOWCTLSTYLEDLG_FN)(HWND, HGLOBAL, LPFNSTRTOID, LPFNIDTOSTR);
typedef WORD (*WTRANSLATECTLFLAGS_FN)(DWORD, LPSTR, WORD);
