// The session's clipboard: Copy puts the marked rectangle (or the whole
// screen) on the desktop's clipboard as text, bitmap or both, always with
// the "Link" format naming the session and the rectangle for DDE links;
// Cut copies and then empties the marked cells of the input fields; Paste
// types the clipboard's text into the session as keystrokes. The options
// are the session's settings (SessionProfile: copy_prompt, copy_type,
// copy_opt, paste_prompt, paste_opt), saved at exit.
#pragma once

#include <cstdint>
#include <string>

#include <windows.h>

// Command 22 and its twin 141. False when nothing was copied (prompt
// cancelled, clipboard busy).
bool CopyToClipboard(HWND owner);
// Command 29: a shown mark is removed first, then the whole screen is copied.
bool CopyScreenToClipboard(HWND owner);
// Command 21. Refused (a beep, false) while the keyboard is locked.
bool CutToClipboard(HWND owner);
// Commands 23 and 142. False when nothing was pasted.
bool PasteFromClipboard();
// Command 24: the DLGEDITOPTS dialog; true when OK stored the options.
bool ShowEditOptions();

extern "C" BOOL FDLGCOPYPRMTPROC(HWND, UINT, WPARAM, LPARAM);
extern "C" BOOL FDLGPASTEPRMPROC(HWND, UINT, WPARAM, LPARAM);
extern "C" BOOL FDLGEDITOPTSPROC(HWND, UINT, WPARAM, LPARAM);

// The text of a screen rectangle (start offset into the presentation
// space, rows and columns within the screen) as Copy and the DDE rectangle
// items give it: non-display cells and attribute bytes are blanks; `cr`
// ends rows with CR LF, `tab` turns runs of blanks between words into one
// tab. The answer is the text without a terminating NUL.
std::string FormatScreenText(int start, int rows, int columns, bool cr, bool tab);

// Puts the "Link" format for the rectangle (0-based top row and left
// column, sizes in cells) on the clipboard.
void PutLinkOnClipboard(HWND owner, int top, int left, int rows, int columns);
// The 40 bytes of the "Link" format for device `device`.
std::string LinkFormatBytes(int device, int top, int left, int rows, int columns);
// The registered number of the "Link" format (registered on first use; 0
// when the registration failed).
UINT LinkClipboardFormat();
