// Resources of modules: found by type and name in the module's .res file.
//
// Names and types are numbers (MAKEINTRESOURCE(n), or a string "#n") or
// strings compared ignoring case. LoadResource gives a moveable global
// block holding a copy of the data; loading the same resource again gives
// the same block with one more use, FreeResource drops a use and frees the
// block at zero, and FreeLibrary frees what is left. LockResource and
// UnlockResource are GlobalLock and GlobalUnlock on that block. Text in
// .res files is UTF-16; LoadString answers it in the ANSI code page.
// A NULL instance means the running program (see win/module.h).
#pragma once

#include "win/types.h"
#include "win/memory.h"

#define RT_CURSOR MAKEINTRESOURCE(1)
#define RT_BITMAP MAKEINTRESOURCE(2)
#define RT_ICON MAKEINTRESOURCE(3)
#define RT_MENU MAKEINTRESOURCE(4)
#define RT_DIALOG MAKEINTRESOURCE(5)
#define RT_STRING MAKEINTRESOURCE(6)
#define RT_FONTDIR MAKEINTRESOURCE(7)
#define RT_FONT MAKEINTRESOURCE(8)
#define RT_ACCELERATOR MAKEINTRESOURCE(9)
#define RT_RCDATA MAKEINTRESOURCE(10)
#define RT_MESSAGETABLE MAKEINTRESOURCE(11)
#define RT_GROUP_CURSOR MAKEINTRESOURCE(12)
#define RT_GROUP_ICON MAKEINTRESOURCE(14)
#define RT_VERSION MAKEINTRESOURCE(16)

#ifndef RC_INVOKED

// NULL when the module has no such resource.
HRSRC FindResource(HINSTANCE instance, LPCSTR name, LPCSTR type);
// NULL for an invalid resource or when memory runs out.
HGLOBAL LoadResource(HINSTANCE instance, HRSRC resource);
LPVOID LockResource(HGLOBAL loaded);
// FALSE when the last use was dropped (the block is gone), TRUE otherwise.
BOOL FreeResource(HGLOBAL loaded);
DWORD SizeofResource(HINSTANCE instance, HRSRC resource);
#define UnlockResource(h) GlobalUnlock(h)

// String `id` of the module's string tables, cut at size - 1 and ended by a
// NUL; returns its length, 0 (with an empty buffer) when there is none.
int LoadString(HINSTANCE instance, UINT id, LPSTR buffer, int size);

#endif  // RC_INVOKED
