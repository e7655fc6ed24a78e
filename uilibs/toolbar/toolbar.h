// QUILNTB, the toolbar library: a row of picture buttons docked along the
// top (or bottom) of an owner window, which tells its owner which button
// was clicked, shows labels as tooltips and is arranged in an editor that
// also keeps named sets of buttons (schemes). Programs link quilntb.so;
// its texts, dialogs, cursors and bitmaps are quilntb.res beside it.
//
// Buttons cross every interface as ToolbarItem byte images (146 bytes,
// little-endian): the add messages, the editor catalogue, the scheme blocks
// and the scheme files the display emulator writes.
#pragma once

#include <cstdint>

#include "win/types.h"

#define TB_CLASS_NAME "VelmoraToolbar_AS400"
#define TB_TOOLTIP_CLASS_NAME "VelmoraTooltip_AS400"

// ---- ToolbarItem ---------------------------------------------------------
#define TBI_GLYPH 0      // 16-bit: glyph index; a spacer's width in pixels
#define TBI_COMMAND 2    // 16-bit: command sent to the owner
#define TBI_STATE 4      // 8-bit: TBS_ bits
#define TBI_STYLE 5      // 8-bit: TBST_ bits
#define TBI_LABEL 6      // 40 bytes, NUL-terminated
#define TBI_DESCRIPTION 46  // 80 bytes
#define TBI_GROUP 126    // 20 bytes: the editor's function type
#define TBI_SIZE 146
#define TBI_LABEL_SIZE 40
#define TBI_DESCRIPTION_SIZE 80
#define TBI_GROUP_SIZE 20

#define TBS_CHECKED 0x01
#define TBS_PRESSED 0x02
#define TBS_ENABLED 0x04
#define TBS_HIDDEN 0x08
#define TBS_INDETERMINATE 0x10

#define TBST_SPACER 0x01
#define TBST_TOGGLE 0x02
#define TBST_RADIO 0x04      // with TBST_TOGGLE: a member of a radio group
#define TBST_TEXT 0x08       // three letters of the label on the face
#define TBST_SECONDGLYPH 0x10  // the next glyph while checked or pressed
#define TBST_DROPFILES 0x20
#define TBST_PASSLABEL 0x40  // the click passes the label

// ---- ToolbarSchemeBlock: name (33), count (16-bit), reserved (16-bit),
// then count ToolbarItem records.
#define TBSB_NAME 0
#define TBSB_NAME_SIZE 33
#define TBSB_COUNT 33
#define TBSB_RESERVED 35
#define TBSB_ITEMS 37
#define TBSB_SIZE(n) (37 + 146 * (n))

// ---- toolbar flags -------------------------------------------------------
#define TBF_EDITABLE 0x01
#define TBF_TOOLTIPS 0x02
#define TBF_ARRANGING 0x04
#define TBF_BOTTOM 0x08
#define TBF_NOTIFYDOWN 0x10

// ---- messages (first parameter: the command, unless said) ----------------
#define TBM_SETENABLED (WM_USER + 1)
#define TBM_SETCHECKED (WM_USER + 2)
#define TBM_SETPRESSED (WM_USER + 3)
#define TBM_SETHIDDEN (WM_USER + 4)
#define TBM_SETINDETERMINATE (WM_USER + 5)
#define TBM_ISENABLED (WM_USER + 9)
#define TBM_ISCHECKED (WM_USER + 10)
#define TBM_ISPRESSED (WM_USER + 11)
#define TBM_ISHIDDEN (WM_USER + 12)
#define TBM_ISINDETERMINATE (WM_USER + 13)
#define TBM_SETSTATE (WM_USER + 17)
#define TBM_GETSTATE (WM_USER + 18)
#define TBM_ADDBITMAP (WM_USER + 19)   // count; MAKELONG(instance, bitmap)
#define TBM_ADDBUTTONS (WM_USER + 20)  // count; items
#define TBM_INSERTBUTTON (WM_USER + 21)  // position; one item
#define TBM_DELETEBUTTON (WM_USER + 22)  // position
#define TBM_GETBUTTON (WM_USER + 23)     // position; 146-byte buffer
#define TBM_BUTTONCOUNT (WM_USER + 24)
#define TBM_COMMANDTOINDEX (WM_USER + 25)
#define TBM_SETNOTIFYWINDOW (WM_USER + 50)

// ---- notifications: (notification message, first, second) ----------------
#define TBN_DBLCLK 1        // double click on no button: (1, 0)
#define TBN_LOADSCHEME 2    // (2, name): the owner answers a scheme block or 0
#define TBN_SAVESCHEME 3    // (3, scheme block), freed by the toolbar
#define TBN_DELETESCHEME 4  // (4, name)

// Export ordinals.
#define TB_ORD_TOOLBARWNDPROC 2
#define TB_ORD_TOOLTIPWNDPROC 3
#define TB_ORD_CREATETOOLBAR 7
#define TB_ORD_CREATE 8
#define TB_ORD_ADDBITMAP 9
#define TB_ORD_ADDITEM 10
#define TB_ORD_EDIT 11
#define TB_ORD_MODIFYBUTTON 12
#define TB_ORD_SHOW 13
#define TB_ORD_SIZE 14
#define TB_ORD_SETEDITORITEMS 16
#define TB_ORD_GETFLAGSTATE 18
#define TB_ORD_GETFLAGS 19
#define TB_ORD_SETFLAGS 20
#define TB_ORD_SETMESSAGE 21
#define TB_ORD_RESIZE 22
#define TB_ORD_ADDSCHEME 23
#define TB_ORD_SETSCHEME 24
#define TB_ORD_EDITORMSGPROC 25
#define TB_ORD_LISTBOXWNDPROC 26
#define TB_ORD_SAVESCHEMEDLGPROC 27
#define TB_ORD_GENERALDLGPROC 28

extern "C" {

HWND TB_CREATE(HWND owner, int id, UINT message, int ignored1, int ignored2, int reserved1,
               int width, int height, int reserved2, DWORD unused, int flags);
HWND CREATETOOLBAR(HWND owner, DWORD style, int id, int glyphs, HINSTANCE instance,
                   UINT bitmap, const BYTE* items, int count);
int TB_ADDBITMAP(HWND toolbar, HINSTANCE instance, UINT bitmap, int glyphs);
int TB_ADDITEM(HWND toolbar, int command, int glyph, LPCSTR label, LPCSTR description,
               LPCSTR group, int state, int style);
int TB_SETEDITORITEMS(HWND toolbar, HGLOBAL items, int count);
int TB_ADDSCHEME(HWND toolbar, LPCSTR name, int protect);
int TB_SETSCHEME(HWND toolbar, HGLOBAL block);
int TB_EDIT(HWND toolbar, LPSTR group, LPSTR scheme);
int TB_MODIFYBUTTON(HWND toolbar, int command, UINT message, int value);
int TB_SHOW(HWND toolbar, BOOL show);
int TB_SIZE(HWND toolbar, int ignored1, int ignored2, int ignored3);
int TB_RESIZE(HWND toolbar, BOOL repaint);
int TB_GETFLAGSTATE(HWND toolbar, int bits);
int TB_GETFLAGS(HWND toolbar);
int TB_SETFLAGS(HWND toolbar, int flags);
int TB_SETMESSAGE(HWND toolbar, UINT message);

LRESULT TOOLBARWNDPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT TOOLTIPWNDPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL EDITORMSGPROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT LISTBOXWNDPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL SAVESCHEMEDLGPROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL GENERALDLGPROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam);

}  // extern "C"
