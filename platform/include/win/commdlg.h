// The common dialogs: open and save file names, print and print setup,
// colour; built on the dialog manager, so tests drive them through their
// controls. The control ids are the desktop's (a program's own template
// for a common dialog uses them).
#pragma once

#include "win/types.h"

// ---- control ids of the common dialogs -----------------------------------
#define pshHelp 0x040e
#define psh1 0x0400
#define psh2 0x0401
#define chx1 0x0410
#define chx2 0x0411
#define rad1 0x0420
#define rad2 0x0421
#define rad3 0x0422
#define rad4 0x0423
#define stc1 0x0440
#define stc2 0x0441
#define stc3 0x0442
#define stc4 0x0443
#define stc5 0x0444
#define ico1 0x043c
#define lst1 0x0460
#define lst2 0x0461
#define cmb1 0x0470
#define cmb2 0x0471
#define cmb3 0x0472
#define edt1 0x0480
#define edt2 0x0481
#define edt3 0x0482

// Colour dialog controls
#define COLOR_HUE 703
#define COLOR_SAT 704
#define COLOR_LUM 705
#define COLOR_RED 706
#define COLOR_GREEN 707
#define COLOR_BLUE 708
#define COLOR_CURRENT 709
#define COLOR_ADD 712
#define COLOR_MIX 719
#define COLOR_BOX1 720
#define COLOR_CUSTOM1 721

// ---- open and save -------------------------------------------------------
#define OFN_READONLY 0x00000001L
#define OFN_OVERWRITEPROMPT 0x00000002L
#define OFN_HIDEREADONLY 0x00000004L
#define OFN_NOCHANGEDIR 0x00000008L
#define OFN_SHOWHELP 0x00000010L
#define OFN_ENABLEHOOK 0x00000020L
#define OFN_ENABLETEMPLATE 0x00000040L
#define OFN_ENABLETEMPLATEHANDLE 0x00000080L
#define OFN_NOVALIDATE 0x00000100L
#define OFN_ALLOWMULTISELECT 0x00000200L
#define OFN_EXTENSIONDIFFERENT 0x00000400L
#define OFN_PATHMUSTEXIST 0x00000800L
#define OFN_FILEMUSTEXIST 0x00001000L
#define OFN_CREATEPROMPT 0x00002000L
#define OFN_SHAREAWARE 0x00004000L
#define OFN_NOREADONLYRETURN 0x00008000L
#define OFN_NOTESTFILECREATE 0x00010000L

// ---- print ---------------------------------------------------------------
#define PD_ALLPAGES 0x00000000L
#define PD_SELECTION 0x00000001L
#define PD_PAGENUMS 0x00000002L
#define PD_NOSELECTION 0x00000004L
#define PD_NOPAGENUMS 0x00000008L
#define PD_COLLATE 0x00000010L
#define PD_PRINTTOFILE 0x00000020L
#define PD_PRINTSETUP 0x00000040L
#define PD_NOWARNING 0x00000080L
#define PD_RETURNDC 0x00000100L
#define PD_RETURNIC 0x00000200L
#define PD_RETURNDEFAULT 0x00000400L
#define PD_SHOWHELP 0x00000800L
#define PD_ENABLEPRINTHOOK 0x00001000L
#define PD_ENABLESETUPHOOK 0x00002000L
#define PD_ENABLEPRINTTEMPLATE 0x00004000L
#define PD_ENABLESETUPTEMPLATE 0x00008000L
#define PD_ENABLEPRINTTEMPLATEHANDLE 0x00010000L
#define PD_ENABLESETUPTEMPLATEHANDLE 0x00020000L
#define PD_USEDEVMODECOPIES 0x00040000L
#define PD_DISABLEPRINTTOFILE 0x00080000L
#define PD_HIDEPRINTTOFILE 0x00100000L

// ---- colour --------------------------------------------------------------
#define CC_RGBINIT 0x00000001L
#define CC_FULLOPEN 0x00000002L
#define CC_PREVENTFULLOPEN 0x00000004L
#define CC_SHOWHELP 0x00000008L
#define CC_ENABLEHOOK 0x00000010L
#define CC_ENABLETEMPLATE 0x00000020L
#define CC_ENABLETEMPLATEHANDLE 0x00000040L

// ---- CommDlgExtendedError ------------------------------------------------
#define CDERR_DIALOGFAILURE 0xFFFF
#define CDERR_GENERALCODES 0x0000
#define CDERR_STRUCTSIZE 0x0001
#define CDERR_INITIALIZATION 0x0002
#define CDERR_NOTEMPLATE 0x0003
#define CDERR_NOHINSTANCE 0x0004
#define CDERR_LOADSTRFAILURE 0x0005
#define CDERR_FINDRESFAILURE 0x0006
#define CDERR_LOADRESFAILURE 0x0007
#define CDERR_LOCKRESFAILURE 0x0008
#define CDERR_MEMALLOCFAILURE 0x0009
#define CDERR_MEMLOCKFAILURE 0x000A
#define CDERR_NOHOOK 0x000B
#define PDERR_PRINTERCODES 0x1000
#define PDERR_SETUPFAILURE 0x1001
#define PDERR_PARSEFAILURE 0x1002
#define PDERR_RETDEFFAILURE 0x1003
#define PDERR_LOADDRVFAILURE 0x1004
#define PDERR_GETDEVMODEFAIL 0x1005
#define PDERR_INITFAILURE 0x1006
#define PDERR_NODEVICES 0x1007
#define PDERR_NODEFAULTPRN 0x1008
#define PDERR_DNDMMISMATCH 0x1009
#define PDERR_CREATEICFAILURE 0x100A
#define PDERR_PRINTERNOTFOUND 0x100B
#define CFERR_CHOOSEFONTCODES 0x2000
#define FNERR_FILENAMECODES 0x3000
#define FNERR_SUBCLASSFAILURE 0x3001
#define FNERR_INVALIDFILENAME 0x3002
#define FNERR_BUFFERTOOSMALL 0x3003
#define CCERR_CHOOSECOLORCODES 0x5000

#ifndef RC_INVOKED

typedef UINT (CALLBACK* LPCCHOOKPROC)(HWND, UINT, WPARAM, LPARAM);
typedef LPCCHOOKPROC LPOFNHOOKPROC;
typedef LPCCHOOKPROC LPPRINTHOOKPROC;
typedef LPCCHOOKPROC LPSETUPHOOKPROC;

// Filters: pairs of NUL-ended strings (the text shown, then patterns
// separated by ";"), the list ending with an empty string.
typedef struct tagOFN {
  DWORD lStructSize;
  HWND hwndOwner;
  HINSTANCE hInstance;  // of lpTemplateName; with ENABLETEMPLATEHANDLE a template block
  LPCSTR lpstrFilter;
  LPSTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;   // 1-based; 0 takes the custom filter
  LPSTR lpstrFile;      // in: initial name; out: the full DOS path
  DWORD nMaxFile;
  LPSTR lpstrFileTitle; // out: the name without directory
  DWORD nMaxFileTitle;
  LPCSTR lpstrInitialDir;
  LPCSTR lpstrTitle;
  DWORD Flags;
  UINT nFileOffset;     // out: where the name starts in lpstrFile
  UINT nFileExtension;  // out: where the extension starts (0: none)
  LPCSTR lpstrDefExt;
  LPARAM lCustData;
  LPOFNHOOKPROC lpfnHook;
  LPCSTR lpTemplateName;
} OPENFILENAME, *LPOPENFILENAME;

typedef struct tagPD {
  DWORD lStructSize;
  HWND hwndOwner;
  HGLOBAL hDevMode;   // a DEVMODE block, or 0
  HGLOBAL hDevNames;  // a DEVNAMES block, or 0
  HDC hDC;            // out with PD_RETURNDC / PD_RETURNIC
  DWORD Flags;
  UINT nFromPage;
  UINT nToPage;
  UINT nMinPage;
  UINT nMaxPage;
  UINT nCopies;
  HINSTANCE hInstance;
  LPARAM lCustData;
  LPPRINTHOOKPROC lpfnPrintHook;
  LPSETUPHOOKPROC lpfnSetupHook;
  LPCSTR lpPrintTemplateName;
  LPCSTR lpSetupTemplateName;
  HGLOBAL hPrintTemplate;
  HGLOBAL hSetupTemplate;
} PRINTDLG, *LPPRINTDLG;

typedef struct tagCHOOSECOLOR {
  DWORD lStructSize;
  HWND hwndOwner;
  HWND hInstance;  // of lpTemplateName; with ENABLETEMPLATEHANDLE a template block
  COLORREF rgbResult;
  COLORREF* lpCustColors;  // 16 custom colours, kept by the caller
  DWORD Flags;
  LPARAM lCustData;
  LPCCHOOKPROC lpfnHook;
  LPCSTR lpTemplateName;
} CHOOSECOLOR, *LPCHOOSECOLOR;

#ifdef __cplusplus
extern "C" {
#endif

BOOL GetOpenFileName(OPENFILENAME* ofn);
BOOL GetSaveFileName(OPENFILENAME* ofn);
// Name part of a path into buf; 0, or the size needed when buf is too small.
short GetFileTitle(LPCSTR file, LPSTR buf, WORD size);
BOOL PrintDlg(PRINTDLG* pd);
BOOL ChooseColor(CHOOSECOLOR* cc);
// Why the last common dialog answered FALSE: 0 when the user cancelled.
DWORD CommDlgExtendedError(void);

#ifdef __cplusplus
}
#endif

#endif  // RC_INVOKED
