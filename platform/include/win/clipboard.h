// The desktop's clipboard.
//
// One clipboard for the desktop: a window opens it, empties it (and so
// becomes its owner), puts data in one handle per format, and closes it.
// Memory formats hold a global block (GMEM_MOVEABLE | GMEM_DDESHARE, as
// other programs read it); CF_BITMAP holds a bitmap. From SetClipboardData
// on the handle belongs to the clipboard: the caller never frees it, and
// EmptyClipboard frees it (GlobalFree or DeleteObject). A handle that
// GetClipboardData answers stays the clipboard's too, valid until the
// clipboard next changes.
//
// SetClipboardData with a NULL handle promises the format: the first
// GetClipboardData of it sends the owner WM_RENDERFORMAT, which answers
// with SetClipboardData (no OpenClipboard needed there). An owner that goes
// while promises are open gets WM_RENDERALLFORMATS first.
//
// Registered formats share the registered-message numbers (0xC000 up): the
// same name gives the same number as RegisterWindowMessage.
#pragma once

#include "win/types.h"

#define CF_TEXT 1
#define CF_BITMAP 2
#define CF_METAFILEPICT 3
#define CF_SYLK 4
#define CF_DIF 5
#define CF_TIFF 6
#define CF_OEMTEXT 7
#define CF_DIB 8
#define CF_PALETTE 9
#define CF_PENDATA 10
#define CF_RIFF 11
#define CF_WAVE 12
#define CF_OWNERDISPLAY 0x0080
#define CF_DSPTEXT 0x0081
#define CF_DSPBITMAP 0x0082
#define CF_DSPMETAFILEPICT 0x0083
#define CF_PRIVATEFIRST 0x0200
#define CF_PRIVATELAST 0x02FF
#define CF_GDIOBJFIRST 0x0300
#define CF_GDIOBJLAST 0x03FF

#define WM_RENDERFORMAT 0x0305
#define WM_RENDERALLFORMATS 0x0306
#define WM_DESTROYCLIPBOARD 0x0307
#define WM_DRAWCLIPBOARD 0x0308

#ifndef RC_INVOKED

extern "C" {

// FALSE while another window has it open.
BOOL OpenClipboard(HWND hwnd);
// FALSE when this program has not opened it.
BOOL CloseClipboard(void);
// Frees every handle and makes the opener the owner (the old owner gets
// WM_DESTROYCLIPBOARD). FALSE when not open.
BOOL EmptyClipboard(void);
// The handle, or NULL (also for a promise, or when not open).
HANDLE SetClipboardData(UINT format, HANDLE data);
// NULL when not open, or the format is not there or cannot be rendered.
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);
// The format after `format` in the order they were put (0 starts); 0 at
// the end or when not open.
UINT EnumClipboardFormats(UINT format);
int CountClipboardFormats(void);
// 0 for an empty or overlong name.
UINT RegisterClipboardFormat(LPCSTR name);
// Registered formats only: copies the name (cut at size - 1), answers its
// length, 0 for a predefined or unknown format.
int GetClipboardFormatName(UINT format, LPSTR buffer, int size);
HWND GetClipboardOwner(void);
HWND GetOpenClipboardWindow(void);

}  // extern "C"

#endif  // RC_INVOKED
