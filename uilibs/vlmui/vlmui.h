// VLMUI, the outside user-interface services library, as this system calls
// it: by ordinal, through LoadLibrary("VLMUI.DLL") and GetProcAddress.
//
// The stand-in (vlmui.so) runs its dialogs and message boxes on the
// platform's, and keeps a short journal of the calls it got so tests can
// see which module and template a caller named.
#pragma once

#include "win/types.h"

#define VLMUI_ORD_STARTUP 20
#define VLMUI_ORD_SHUTDOWN 21
#define VLMUI_ORD_DIALOGBOX 23
#define VLMUI_ORD_DIALOGBOXPARAM 24
#define VLMUI_ORD_CREATEDIALOG 25
#define VLMUI_ORD_CREATEDIALOGPARAM 26
#define VLMUI_ORD_MESSAGEBOX 33
#define VLMUI_ORD_ANNOUNCEDIALOG 43
// Around a dialog the toolbar editor opens (45 and 47 with its template
// number) and closes (46); they do nothing but note the call.
#define VLMUI_ORD_DIALOGOPENED 45
#define VLMUI_ORD_DIALOGCLOSED 46
#define VLMUI_ORD_DIALOGSHOWN 47

typedef int (*VLMUI_STARTUP_PROC)(void);
typedef int (*VLMUI_SHUTDOWN_PROC)(void);
typedef int (*VLMUI_ANNOUNCE_PROC)(WORD template_id);
typedef int (*VLMUI_DIALOGOPENED_PROC)(HWND dialog, WORD template_id);
typedef int (*VLMUI_DIALOGCLOSED_PROC)(HWND dialog);
typedef int (*VLMUI_DIALOGSHOWN_PROC)(HWND dialog, WORD template_id);
typedef int (*VLMUI_DIALOGBOX_PROC)(HINSTANCE module, LPCSTR name, HWND owner, DLGPROC proc);
typedef int (*VLMUI_DIALOGBOXPARAM_PROC)(HINSTANCE module, LPCSTR name, HWND owner,
                                         DLGPROC proc, LPARAM init);
typedef HWND (*VLMUI_CREATEDIALOG_PROC)(HINSTANCE module, LPCSTR name, HWND owner,
                                        DLGPROC proc);
typedef HWND (*VLMUI_CREATEDIALOGPARAM_PROC)(HINSTANCE module, LPCSTR name, HWND owner,
                                             DLGPROC proc, LPARAM init);
typedef int (*VLMUI_MESSAGEBOX_PROC)(HWND owner, LPCSTR text, LPCSTR caption, UINT style);

// Journal (exported by name): one line per call, oldest first, each ended
// by '\n', at most the last 64 calls. Lines:
//   "20" / "21"
//   "43 <id>", "45 <dialog> <id>", "46 <dialog>", "47 <dialog> <id>"
//   "23 <module> <name> <owner>", "24 <module> <name> <owner> <init>",
//   "25 ...", "26 ..." (a name is "#<id>" or the text)
//   "33 <owner> <style hex>|<caption or (none)>|<text>"
// with each line break of a text written as the two characters \n.
typedef const char* (*VLMUI_JOURNAL_PROC)(void);
typedef void (*VLMUI_CLEARJOURNAL_PROC)(void);
