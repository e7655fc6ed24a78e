// The dialog manager and message boxes: dialogs from DIALOG and DIALOGEX
// templates (by name from a module's resources, or from a template in
// memory), modal and modeless, the dialog item helpers, keyboard
// navigation (IsDialogMessage), and MessageBox with its result codes.
//
// A modal dialog disables its owner, pumps messages (each one offered to
// the WH_MSGFILTER hooks with MSGF_DIALOGBOX first), sends WM_ENTERIDLE to
// the owner when its queue runs dry, and returns what EndDialog was given;
// -1 when the dialog could not be made (no template, a control class that
// is not registered, a window that could not be created).
#pragma once

#include "win/types.h"
#include "win/user.h"

extern "C" {

// ---- Dialog styles ---------------------------------------------------------
#define DS_ABSALIGN 0x01L
#define DS_SYSMODAL 0x02L
#define DS_LOCALEDIT 0x20L
#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define DS_NOIDLEMSG 0x100L
#define DS_CENTER 0x0800L

// The class of dialogs made without a CLASS statement.
#define WC_DIALOG "#32770"
// Window bytes a class must reserve to use DefDlgProc as its procedure
// (the VLMDIALOG style of dialog class).
#define DLGWINDOWEXTRA 30
// Window longs of a dialog: the result of the last message handled, the
// dialog procedure (a token, as GWL_WNDPROC), free for the program.
#define DWL_MSGRESULT 0
#define DWL_DLGPROC 4
#define DWL_USER 8

// ---- Dialog messages and codes ---------------------------------------------
#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
// HIWORD of a DM_GETDEFID answer when the dialog has a default push button.
#define DC_HASDEFID 0x534B

// WM_GETDLGCODE answers.
#define DLGC_WANTARROWS 0x0001
#define DLGC_WANTTAB 0x0002
#define DLGC_WANTALLKEYS 0x0004
#define DLGC_WANTMESSAGE 0x0004
#define DLGC_HASSETSEL 0x0008
#define DLGC_DEFPUSHBUTTON 0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_RADIOBUTTON 0x0040
#define DLGC_WANTCHARS 0x0080
#define DLGC_STATIC 0x0100
#define DLGC_BUTTON 0x2000

// Standard command ids, also MessageBox results.
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

// ---- Dialogs ---------------------------------------------------------------
// `tmpl` names an RT_DIALOG resource of `instance` (MAKEINTRESOURCE(n),
// "#n" or a name). Indirect forms take a template in memory: a global block
// (DialogBoxIndirect), or a pointer into one (CreateDialogIndirect, as
// LockResource gives it), so its size is known.
int DialogBox(HINSTANCE instance, LPCSTR tmpl, HWND owner, DLGPROC proc);
int DialogBoxParam(HINSTANCE instance, LPCSTR tmpl, HWND owner, DLGPROC proc, LPARAM param);
int DialogBoxIndirect(HINSTANCE instance, HGLOBAL tmpl, HWND owner, DLGPROC proc);
int DialogBoxIndirectParam(HINSTANCE instance, HGLOBAL tmpl, HWND owner, DLGPROC proc,
                           LPARAM param);
HWND CreateDialog(HINSTANCE instance, LPCSTR tmpl, HWND owner, DLGPROC proc);
HWND CreateDialogParam(HINSTANCE instance, LPCSTR tmpl, HWND owner, DLGPROC proc,
                       LPARAM param);
HWND CreateDialogIndirect(HINSTANCE instance, const void* tmpl, HWND owner, DLGPROC proc);
HWND CreateDialogIndirectParam(HINSTANCE instance, const void* tmpl, HWND owner, DLGPROC proc,
                               LPARAM param);
// Hides the dialog and ends a modal one with `result` once its procedure
// returns; a modeless dialog is only hidden (the program destroys it).
BOOL EndDialog(HWND dlg, int result);
LRESULT DefDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam);
// The dialog's keyboard handling for a message of a modeless dialog: TRUE
// when the message was for the dialog and has been handled.
BOOL IsDialogMessage(HWND dlg, LPMSG msg);

HWND GetDlgItem(HWND dlg, int id);
// Directory lists in a dialog: fills list box `list` (or combo box) with
// the files of `spec` ("C:\DIR\*.TXT", relative to the current
// directory) and, by `attr` (DDL_ flags), directories "[name]" and drives
// "[-c-]"; makes spec's directory the current one, shows it (lower case)
// in `path_static`, and leaves only the pattern in `spec`. FALSE for a
// spec whose directory does not exist.
int DlgDirList(HWND dlg, LPSTR spec, int list, int path_static, UINT attr);
int DlgDirListComboBox(HWND dlg, LPSTR spec, int combo, int path_static, UINT attr);
// The selected entry: TRUE and "name\" or "c:" for a directory or drive,
// FALSE and the file name for a file (FALSE and "" with no selection).
BOOL DlgDirSelectEx(HWND dlg, LPSTR out, int size, int list);
BOOL DlgDirSelectComboBoxEx(HWND dlg, LPSTR out, int size, int combo);
int GetDlgCtrlID(HWND hwnd);
void SetDlgItemText(HWND dlg, int id, LPCSTR text);
int GetDlgItemText(HWND dlg, int id, LPSTR buffer, int size);
void SetDlgItemInt(HWND dlg, int id, UINT value, BOOL is_signed);
// Leading blanks, an optional minus sign when signed, then digits; *ok is
// FALSE (and the answer 0) for anything else or a value out of range.
UINT GetDlgItemInt(HWND dlg, int id, BOOL* ok, BOOL is_signed);
void CheckDlgButton(HWND dlg, int id, UINT check);
void CheckRadioButton(HWND dlg, int first, int last, int check);
UINT IsDlgButtonChecked(HWND dlg, int id);
LRESULT SendDlgItemMessage(HWND dlg, int id, UINT msg, WPARAM wParam, LPARAM lParam);
HWND GetNextDlgTabItem(HWND dlg, HWND ctl, BOOL previous);
HWND GetNextDlgGroupItem(HWND dlg, HWND ctl, BOOL previous);
// Dialog units of the dialog's font to pixels.
void MapDialogRect(HWND dlg, LPRECT rect);
// MAKELONG(width, height) of the system font's average character.
LONG GetDialogBaseUnits(void);

// ---- Message boxes ---------------------------------------------------------
#ifndef MB_OK
#define MB_OK 0x0000
#endif
#define MB_OKCANCEL 0x0001
#define MB_ABORTRETRYIGNORE 0x0002
#define MB_YESNOCANCEL 0x0003
#define MB_YESNO 0x0004
#define MB_RETRYCANCEL 0x0005
#define MB_TYPEMASK 0x000F

#ifndef MB_ICONHAND
#define MB_ICONHAND 0x0010
#endif
#ifndef MB_ICONQUESTION
#define MB_ICONQUESTION 0x0020
#endif
#ifndef MB_ICONEXCLAMATION
#define MB_ICONEXCLAMATION 0x0030
#endif
#ifndef MB_ICONASTERISK
#define MB_ICONASTERISK 0x0040
#endif
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONMASK 0x00F0

#define MB_DEFBUTTON1 0x0000
#define MB_DEFBUTTON2 0x0100
#define MB_DEFBUTTON3 0x0200
#define MB_DEFMASK 0x0F00

#define MB_APPLMODAL 0x0000
#define MB_SYSTEMMODAL 0x1000
#define MB_TASKMODAL 0x2000
#define MB_MODEMASK 0x3000
#define MB_NOFOCUS 0x8000
#define MB_MISCMASK 0xC000

// IDOK..IDNO for the button chosen; Escape (or the close box) answers
// IDCANCEL where there is a Cancel button, and IDOK for MB_OK alone. 0 when
// the box could not be shown.
int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

}  // extern "C"
