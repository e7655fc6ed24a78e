// Menus and accelerators: menu bars and pop-up menus built in code or
// loaded from MENU templates, the system menu, TrackPopupMenu, and
// accelerator tables with TranslateAccelerator.
//
// Messages keep the 16-bit desktop's layouts: WM_INITMENU wParam = the
// menu bar; WM_INITMENUPOPUP wParam = the pop-up, lParam = MAKELONG(index,
// system menu); WM_MENUSELECT wParam = the item id (the pop-up's handle for
// a pop-up), lParam = MAKELONG(MF_ flags, menu), flags 0xFFFF with menu 0
// when the menu closes; WM_SYSCOMMAND SC_KEYMENU lParam = the key.
#pragma once

#include "win/types.h"
#include "win/user.h"

extern "C" {

#define MF_INSERT 0x0000
#define MF_CHANGE 0x0080
#define MF_APPEND 0x0100
#define MF_DELETE 0x0200
#define MF_REMOVE 0x1000
#define MF_BYCOMMAND 0x0000
#define MF_BYPOSITION 0x0400
#define MF_SEPARATOR 0x0800
#define MF_ENABLED 0x0000
#define MF_GRAYED 0x0001
#define MF_DISABLED 0x0002
#define MF_UNCHECKED 0x0000
#define MF_CHECKED 0x0008
#define MF_USECHECKBITMAPS 0x0200
#define MF_STRING 0x0000
#define MF_BITMAP 0x0004
#define MF_OWNERDRAW 0x0100
#define MF_POPUP 0x0010
#define MF_MENUBARBREAK 0x0020
#define MF_MENUBREAK 0x0040
#define MF_UNHILITE 0x0000
#define MF_HILITE 0x0080
#define MF_SYSMENU 0x2000
#define MF_HELP 0x4000
#define MF_MOUSESELECT 0x8000
#define MF_END 0x0080

#define TPM_LEFTBUTTON 0x0000
#define TPM_RIGHTBUTTON 0x0002
#define TPM_LEFTALIGN 0x0000
#define TPM_CENTERALIGN 0x0004
#define TPM_RIGHTALIGN 0x0008

// WM_MENUCHAR answers (HIWORD).
#define MNC_IGNORE 0
#define MNC_CLOSE 1
#define MNC_EXECUTE 2
#define MNC_SELECT 3

HMENU LoadMenu(HINSTANCE instance, LPCSTR name);
// A MENU or MENUEX template in memory; `tmpl` must lie in a global block
// (as LockResource gives it) so its size is known.
HMENU LoadMenuIndirect(const void* tmpl);
HMENU CreateMenu(void);
HMENU CreatePopupMenu(void);
// Destroys the menu and its pop-ups (not when they are still a window's).
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);

BOOL SetMenu(HWND hwnd, HMENU menu);
HMENU GetMenu(HWND hwnd);
void DrawMenuBar(HWND hwnd);
// The window's copy of the system menu (Restore, Move, Size, Minimize,
// Maximize, Close, Switch To...) that the program may change; `revert`
// drops the copy and answers 0.
HMENU GetSystemMenu(HWND hwnd, BOOL revert);

HMENU GetSubMenu(HMENU menu, int pos);
int GetMenuItemCount(HMENU menu);
// 0xFFFFFFFF for a pop-up or a position out of range, 0 for a separator.
UINT GetMenuItemID(HMENU menu, int pos);
int GetMenuString(HMENU menu, UINT item, LPSTR buffer, int size, UINT flags);
// MF_ flags of the item; for a pop-up the item count in the high byte.
// 0xFFFFFFFF when there is no such item.
UINT GetMenuState(HMENU menu, UINT item, UINT flags);

// `id` is the command, or the pop-up's handle with MF_POPUP. MF_BYCOMMAND
// finds items in pop-ups too.
BOOL AppendMenu(HMENU menu, UINT flags, UINT id, LPCSTR text);
BOOL InsertMenu(HMENU menu, UINT pos, UINT flags, UINT id, LPCSTR text);
BOOL ModifyMenu(HMENU menu, UINT pos, UINT flags, UINT id, LPCSTR text);
// DeleteMenu destroys a pop-up it removes; RemoveMenu leaves it alive.
BOOL DeleteMenu(HMENU menu, UINT pos, UINT flags);
BOOL RemoveMenu(HMENU menu, UINT pos, UINT flags);
// The previous MF_ENABLED/GRAYED/DISABLED, or -1 when there is no item.
int EnableMenuItem(HMENU menu, UINT item, UINT flags);
// The previous MF_CHECKED/MF_UNCHECKED, or -1 when there is no item.
int CheckMenuItem(HMENU menu, UINT item, UINT flags);
BOOL HiliteMenuItem(HWND hwnd, HMENU menu, UINT item, UINT flags);

// Shows `menu` at screen point (x, y) and tracks it until an item is
// chosen (WM_COMMAND to `owner`) or the menu is dismissed.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner,
                    LPCRECT rect);

// ---- Accelerators ----------------------------------------------------------
#define FVIRTKEY 0x01
#define FNOINVERT 0x02
#define FSHIFT 0x04
#define FCONTROL 0x08
#define FALT 0x10

HACCEL LoadAccelerators(HINSTANCE instance, LPCSTR name);
BOOL DestroyAcceleratorTable(HACCEL accel);
// For a key message matching an entry: WM_COMMAND (WM_SYSCOMMAND for a
// system menu command) to `hwnd` with HIWORD(lParam) = 1, after
// WM_INITMENU/WM_INITMENUPOPUP unless NOINVERT; nothing when the item is
// disabled, or the window is disabled or iconic. Answers whether it did.
int TranslateAccelerator(HWND hwnd, HACCEL accel, LPMSG msg);

}  // extern "C"
