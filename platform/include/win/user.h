// Windows, messages, keyboard and mouse, hooks and painting of the desktop
// interface, with the desktop's constant values.
//
// Message layouts are the 16-bit desktop's: WPARAM is 16 bits and codes that
// later desktops moved into wParam stay in lParam (WM_ACTIVATE lParam =
// MAKELONG(other window, minimised), WM_COMMAND lParam = MAKELONG(control,
// notification)). LPARAM is pointer-sized, so in-process messages carry
// pointers (CREATESTRUCT, MINMAXINFO, WINDOWPOS, MSG).
#pragma once

#include "win/types.h"

extern "C" {

// ---- Messages --------------------------------------------------------------
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETREDRAW 0x000B
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUERYENDSESSION 0x0011
#define WM_QUIT 0x0012
#define WM_QUERYOPEN 0x0013
#define WM_ERASEBKGND 0x0014
#define WM_SYSCOLORCHANGE 0x0015
// Palette messages: a true-colour display sends none itself; programs
// send them to each other.
#define WM_QUERYNEWPALETTE 0x030F
#define WM_PALETTEISCHANGING 0x0310
#define WM_PALETTECHANGED 0x0311
#define WM_ENDSESSION 0x0016
#define WM_SHOWWINDOW 0x0018
#define WM_CTLCOLOR 0x0019
#define WM_WININICHANGE 0x001A
#define WM_DEVMODECHANGE 0x001B
#define WM_ACTIVATEAPP 0x001C
#define WM_FONTCHANGE 0x001D
#define WM_TIMECHANGE 0x001E
#define WM_CANCELMODE 0x001F
#define WM_SETCURSOR 0x0020
#define WM_MOUSEACTIVATE 0x0021
#define WM_CHILDACTIVATE 0x0022
#define WM_QUEUESYNC 0x0023
#define WM_GETMINMAXINFO 0x0024
#define WM_PAINTICON 0x0026
#define WM_ICONERASEBKGND 0x0027
#define WM_NEXTDLGCTL 0x0028
#define WM_SPOOLERSTATUS 0x002A
#define WM_DRAWITEM 0x002B
#define WM_MEASUREITEM 0x002C
#define WM_DELETEITEM 0x002D
#define WM_VKEYTOITEM 0x002E
#define WM_CHARTOITEM 0x002F
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_QUERYDRAGICON 0x0037
#define WM_COMPAREITEM 0x0039
#define WM_COMPACTING 0x0041
#define WM_WINDOWPOSCHANGING 0x0046
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_POWER 0x0048
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_NCCALCSIZE 0x0083
#define WM_NCHITTEST 0x0084
#define WM_NCPAINT 0x0085
#define WM_NCACTIVATE 0x0086
#define WM_GETDLGCODE 0x0087
// The non-client mouse messages keep the order of the client ones, 0x0160 lower: WM_LBUTTONDOWN
// 0x0201 less 0x0160 is WM_NCLBUTTONDOWN 0x00A1. They lie outside WM_MOUSEFIRST..WM_MOUSELAST, so
// a filter on that range misses them.
#define WM_NCMOUSEMOVE 0x00A0
#define WM_NCLBUTTONDOWN 0x00A1
#define WM_NCLBUTTONUP 0x00A2
#define WM_NCLBUTTONDBLCLK 0x00A3
#define WM_NCRBUTTONDOWN 0x00A4
#define WM_NCRBUTTONUP 0x00A5
#define WM_NCRBUTTONDBLCLK 0x00A6
#define WM_NCMBUTTONDOWN 0x00A7
#define WM_NCMBUTTONUP 0x00A8
#define WM_NCMBUTTONDBLCLK 0x00A9
#define WM_KEYFIRST 0x0100
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_DEADCHAR 0x0103
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_SYSDEADCHAR 0x0107
// One past WM_SYSDEADCHAR (0x0107). GetMessage and PeekMessage take both ends of a range as
// included, so WM_KEYFIRST..WM_KEYLAST covers the key and character messages.
#define WM_KEYLAST 0x0108
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_HSCROLL 0x0114
#define WM_VSCROLL 0x0115
#define WM_INITMENU 0x0116
#define WM_INITMENUPOPUP 0x0117
#define WM_MENUSELECT 0x011F
#define WM_MENUCHAR 0x0120
#define WM_ENTERIDLE 0x0121
#define WM_MOUSEFIRST 0x0200
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_RBUTTONDBLCLK 0x0206
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_MBUTTONDBLCLK 0x0209
#define WM_MOUSELAST 0x0209
#define WM_PARENTNOTIFY 0x0210
#define WM_ENTERMENULOOP 0x0211
#define WM_EXITMENULOOP 0x0212
#define WM_DROPFILES 0x0233
#define WM_CUT 0x0300
#define WM_COPY 0x0301
#define WM_PASTE 0x0302
#define WM_CLEAR 0x0303
#define WM_UNDO 0x0304
#define WM_USER 0x0400

// WM_ACTIVATE wParam
#define WA_INACTIVE 0
// Both active codes are nonzero, so wParam can be tested as a plain yes or no; compare with
// WA_CLICKACTIVE only where a mouse activation matters.
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2

// WM_SIZE wParam
#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2
#define SIZE_MAXSHOW 3
#define SIZE_MAXHIDE 4
#define SIZENORMAL SIZE_RESTORED
#define SIZEICONIC SIZE_MINIMIZED
#define SIZEFULLSCREEN SIZE_MAXIMIZED

// WM_MOUSEACTIVATE results
#define MA_ACTIVATE 1
#define MA_ACTIVATEANDEAT 2
#define MA_NOACTIVATE 3

// WM_NCHITTEST results
#define HTERROR (-2)
// The negative results need a signed reading. Once cut to 16 bits, as by LOWORD, -1 becomes 0xFFFF
// and no longer equals HTTRANSPARENT unless cast back to short.
#define HTTRANSPARENT (-1)
#define HTNOWHERE 0
#define HTCLIENT 1
#define HTCAPTION 2
#define HTSYSMENU 3
#define HTSIZE 4
#define HTGROWBOX HTSIZE
#define HTMENU 5
#define HTHSCROLL 6
#define HTVSCROLL 7
#define HTMINBUTTON 8
#define HTREDUCE HTMINBUTTON
#define HTMAXBUTTON 9
#define HTZOOM HTMAXBUTTON
// The eight sizing edges and corners run without a gap from HTLEFT (10) to HTBOTTOMRIGHT (17), so
// one range check finds them; HTBORDER (18) falls outside it.
#define HTLEFT 10
#define HTRIGHT 11
#define HTTOP 12
#define HTTOPLEFT 13
#define HTTOPRIGHT 14
#define HTBOTTOM 15
#define HTBOTTOMLEFT 16
#define HTBOTTOMRIGHT 17
#define HTBORDER 18

// WM_SYSCOMMAND wParam
#define SC_SIZE 0xF000
// The system uses the low four bits of wParam itself, so mask before comparing: 0xF012 & 0xFFF0
// gives 0xF010, SC_MOVE.
#define SC_MOVE 0xF010
#define SC_MINIMIZE 0xF020
#define SC_ICON SC_MINIMIZE
#define SC_MAXIMIZE 0xF030
#define SC_ZOOM SC_MAXIMIZE
#define SC_NEXTWINDOW 0xF040
#define SC_PREVWINDOW 0xF050
#define SC_CLOSE 0xF060
#define SC_VSCROLL 0xF070
#define SC_HSCROLL 0xF080
#define SC_MOUSEMENU 0xF090
#define SC_KEYMENU 0xF100
#define SC_ARRANGE 0xF110
#define SC_RESTORE 0xF120
#define SC_TASKLIST 0xF130
#define SC_SCREENSAVE 0xF140
#define SC_HOTKEY 0xF150

// Mouse message key flags (wParam)
#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010

// ---- Window styles ---------------------------------------------------------
#define WS_OVERLAPPED 0x00000000L
// This is the sign bit of a LONG, so a popup's style read through GetWindowLong is negative. Test
// it with &, not by comparing sizes.
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
// Both WS_BORDER and WS_DLGFRAME (0x00800000 | 0x00400000). A window with only a border also gives
// a nonzero style & WS_CAPTION, so a test for a caption must compare the masked value with
// WS_CAPTION.
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
// The two box styles reuse the bits of WS_GROUP and WS_TABSTOP. Which meaning holds depends on the
// window: groups and tab stops for controls in a dialog, boxes for windows with a caption.
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_TILED WS_OVERLAPPED
#define WS_ICONIC WS_MINIMIZE
#define WS_SIZEBOX WS_THICKFRAME
// Works out to 0x00CF0000. WS_OVERLAPPED adds no bit, so it can't be tested for with &; a window
// is overlapped when neither WS_POPUP nor WS_CHILD is set.
#define WS_OVERLAPPEDWINDOW \
  (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_TILEDWINDOW WS_OVERLAPPEDWINDOW
#define WS_POPUPWINDOW (WS_POPUP | WS_BORDER | WS_SYSMENU)
#define WS_CHILDWINDOW WS_CHILD

#define WS_EX_DLGMODALFRAME 0x00000001L
#define WS_EX_NOPARENTNOTIFY 0x00000004L
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_ACCEPTFILES 0x00000010L
#define WS_EX_TRANSPARENT 0x00000020L

// Class styles
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_KEYCVTWINDOW 0x0004
#define CS_DBLCLKS 0x0008
#define CS_OWNDC 0x0020
#define CS_CLASSDC 0x0040
#define CS_PARENTDC 0x0080
#define CS_NOKEYCVT 0x0100
#define CS_NOCLOSE 0x0200
#define CS_SAVEBITS 0x0800
#define CS_BYTEALIGNCLIENT 0x1000
#define CS_BYTEALIGNWINDOW 0x2000
#define CS_GLOBALCLASS 0x4000

// The cast through short makes this -32768, not 32768, so it stays the 16-bit desktop's value when
// held in an int coordinate.
#define CW_USEDEFAULT ((int)(short)0x8000)

// ---- Window words, longs, class words --------------------------------------
#define GWL_WNDPROC (-4)
// The prefix tells which accessor fits: GWW_ values go through GetWindowWord, GWL_ values through
// GetWindowLong. Negative indexes name built-in values; indexes from 0 up are byte offsets into
// the window's cbWndExtra bytes.
#define GWW_HINSTANCE (-6)
#define GWW_HWNDPARENT (-8)
#define GWW_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)

// Class values are shared by the windows of the class, so setting one through SetClassWord or
// SetClassLong affects the others too. GCW_ indexes go with the word calls, GCL_ indexes with the
// long calls.
#define GCL_MENUNAME (-8)
#define GCW_HBRBACKGROUND (-10)
#define GCW_HCURSOR (-12)
#define GCW_HICON (-14)
#define GCW_HMODULE (-16)
#define GCW_CBWNDEXTRA (-18)
#define GCW_CBCLSEXTRA (-20)
#define GCL_WNDPROC (-24)
#define GCW_STYLE (-26)
#define GCW_ATOM (-32)

// GetWindow
#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
// Starts a walk over the children: GW_CHILD gives the topmost one, then GW_HWNDNEXT steps down the
// Z order until it answers 0. Fetch the next window before destroying the current one, or the walk
// loses its place.
#define GW_CHILD 5

// ShowWindow
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
// WM_SHOWWINDOW lParam: why an owned window is hidden or shown
#define SW_PARENTCLOSING 1
// These reuse the numbers of the ShowWindow commands (2 is also SW_SHOWMINIMIZED), so they mean
// something only in this lParam. An lParam of 0 says the message came from a ShowWindow call.
#define SW_OTHERZOOM 2
#define SW_PARENTOPENING 3
#define SW_OTHERUNZOOM 4

// SetWindowPos
#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
// Without this flag insertAfter counts, and an argument of 0 there is HWND_TOP: a call meant only
// to move or size a window would also raise it.
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
// Makes the frame be worked out again even when the size stays the same; needed after
// SetWindowLong changes a border or caption style.
#define SWP_FRAMECHANGED 0x0020
#define SWP_DRAWFRAME SWP_FRAMECHANGED
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
#define SWP_NOCOPYBITS 0x0100
#define SWP_NOOWNERZORDER 0x0200
#define SWP_NOREPOSITION SWP_NOOWNERZORDER

#define HWND_DESKTOP ((HWND)0)
#define HWND_TOP ((HWND)0)
#define HWND_BOTTOM ((HWND)1)
// HWND has 16 bits, so -1 becomes 0xFFFF, the same value as HWND_BROADCAST, and -2 becomes 0xFFFE.
// Only the call tells them apart: an insertAfter argument means topmost, a message target means
// broadcast.
#define HWND_TOPMOST ((HWND)-1)
#define HWND_NOTOPMOST ((HWND)-2)
#define HWND_BROADCAST ((HWND)0xFFFF)

// ---- Structures ------------------------------------------------------------
typedef struct tagWNDCLASS {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  // Extra bytes kept for each window, reached by offset. With 6 bytes a LONG fits at offset 0 and
  // a WORD at offset 4; a LONG at 4 would run past the end.
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  // Either a brush or a COLOR_ index plus 1. The 1 is needed because COLOR_SCROLLBAR is 0, which
  // would read as no brush; COLOR_WINDOW (5) is given as 6.
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
} WNDCLASS, *LPWNDCLASS;

// What lParam points to in WM_NCCREATE and WM_CREATE. The fields are CreateWindowEx's arguments in
// reverse, so cy comes before cx and y before x; a positional initialiser must follow that order.
typedef struct tagCREATESTRUCT {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCSTR lpszName;
  LPCSTR lpszClass;
  DWORD dwExStyle;
} CREATESTRUCT, *LPCREATESTRUCT;

typedef struct tagMSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  // A millisecond tick that wraps, so measure between messages with nb_tick_elapsed rather than by
  // comparing values.
  DWORD time;
  POINT pt;
} MSG, *LPMSG;

// WM_GETMINMAXINFO passes this already filled with the defaults; the handler overwrites only the
// limits it wants to change.
typedef struct tagMINMAXINFO {
  POINT ptReserved;
  POINT ptMaxSize;
  POINT ptMaxPosition;
  POINT ptMinTrackSize;
  POINT ptMaxTrackSize;
} MINMAXINFO, *LPMINMAXINFO;

// A WM_WINDOWPOSCHANGING handler may edit these fields and the edited values are then applied.
// Check flags first: with SWP_NOMOVE set x and y carry no meaning, and with SWP_NOSIZE neither do
// cx and cy.
typedef struct tagWINDOWPOS {
  HWND hwnd;
  HWND hwndInsertAfter;
  int x;
  int y;
  int cx;
  int cy;
  UINT flags;
} WINDOWPOS, *LPWINDOWPOS;

// Filled by BeginPaint and handed back to the matching EndPaint, so keep it unchanged in between.
// A nonzero fErase means the background is still to be erased by the program; rcPaint is in client
// coordinates.
typedef struct tagPAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[16];
} PAINTSTRUCT, *LPPAINTSTRUCT;

// ---- Classes and windows ---------------------------------------------------
ATOM RegisterClass(const WNDCLASS* wc);
BOOL UnregisterClass(LPCSTR className, HINSTANCE instance);
BOOL GetClassInfo(HINSTANCE instance, LPCSTR className, LPWNDCLASS wc);
int GetClassName(HWND hwnd, LPSTR buffer, int size);
WORD GetClassWord(HWND hwnd, int index);
WORD SetClassWord(HWND hwnd, int index, WORD value);
LONG GetClassLong(HWND hwnd, int index);
LONG SetClassLong(HWND hwnd, int index, LONG value);

HWND CreateWindow(LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                  int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
// WM_NCCREATE and WM_CREATE reach the window procedure before this returns, so a handle the caller
// stores from the result isn't set yet there; use the procedure's own hwnd. For a WS_CHILD window
// the menu argument is the control's identifier.
HWND CreateWindowEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x,
                    int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                    LPVOID param);
BOOL DestroyWindow(HWND hwnd);

BOOL IsWindow(HWND hwnd);
BOOL IsChild(HWND parent, HWND hwnd);
BOOL IsWindowVisible(HWND hwnd);
BOOL IsWindowEnabled(HWND hwnd);
// The result is not success: it tells whether the window was disabled before the call, so a caller
// can put the old state back.
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsIconic(HWND hwnd);
BOOL IsZoomed(HWND hwnd);
HWND GetParent(HWND hwnd);
HWND SetParent(HWND child, HWND newParent);
HWND GetWindow(HWND hwnd, UINT relation);
HWND GetTopWindow(HWND hwnd);
HWND GetNextWindow(HWND hwnd, UINT relation);
HWND GetDesktopWindow(void);
// Takes a screen point, while ChildWindowFromPoint takes one in the parent's client coordinates;
// convert with ScreenToClient between the two.
HWND WindowFromPoint(POINT pt);
HWND ChildWindowFromPoint(HWND parent, POINT pt);

// Answers whether the window was visible before, not whether the call worked.
BOOL ShowWindow(HWND hwnd, int cmdShow);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL BringWindowToTop(HWND hwnd);
// The result is in screen coordinates, but MoveWindow places a child relative to its parent's
// client area. With that area starting at (100, 80), a child whose rectangle starts at (130, 95)
// sits at (30, 15).
void GetWindowRect(HWND hwnd, LPRECT rect);
void GetClientRect(HWND hwnd, LPRECT rect);
void ClientToScreen(HWND hwnd, LPPOINT pt);
void ScreenToClient(HWND hwnd, LPPOINT pt);
BOOL FlashWindow(HWND hwnd, BOOL invert);

void SetWindowText(HWND hwnd, LPCSTR text);
// The size counts the terminating zero, so the whole text needs a buffer of GetWindowTextLength
// plus 1; a shorter one gets cut text.
int GetWindowText(HWND hwnd, LPSTR buffer, int size);
int GetWindowTextLength(HWND hwnd);

WORD GetWindowWord(HWND hwnd, int index);
WORD SetWindowWord(HWND hwnd, int index, WORD value);
// GWL_WNDPROC travels as a 32-bit token standing for the procedure, since a
// procedure address does not fit in a LONG; CallWindowProc and
// SetWindowLong(GWL_WNDPROC) accept the token. SubclassWindow is the typed
// form for new code.
LONG GetWindowLong(HWND hwnd, int index);
LONG SetWindowLong(HWND hwnd, int index, LONG value);
// Keep the returned earlier procedure and pass it the messages not handled, through
// CallWindowProc; without that the window loses its former behaviour.
WNDPROC SubclassWindow(HWND hwnd, WNDPROC proc);
// The token of a procedure, for code that stores procedures in LONGs.
LONG ProcToLong(WNDPROC proc);

HWND FindWindow(LPCSTR className, LPCSTR windowName);
// Returning FALSE stops the enumeration. The LPARAM is handed through unchanged and is
// pointer-sized, so it can point to the caller's search state.
typedef BOOL (*WNDENUMPROC)(HWND, LPARAM);
BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam);
BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam);

HWND SetActiveWindow(HWND hwnd);
HWND GetActiveWindow(void);
HWND SetFocus(HWND hwnd);
HWND GetFocus(void);
HWND SetCapture(HWND hwnd);
void ReleaseCapture(void);
HWND GetCapture(void);

// ---- Messages and the queue ------------------------------------------------
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002

// Runs the window procedure and returns its result, so a pointer in lParam may refer to a local of
// the caller. PostMessage returns before the message is handled, so such a pointer must stay valid
// until then.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL PostAppMessage(HTASK task, UINT msg, WPARAM wParam, LPARAM lParam);
// Makes a later GetMessage return FALSE, which ends the usual loop. The exit code travels in
// wParam, which has only 16 bits.
void PostQuitMessage(int exitCode);
BOOL PeekMessage(LPMSG msg, HWND hwnd, UINT first, UINT last, UINT remove);
BOOL GetMessage(LPMSG msg, HWND hwnd, UINT first, UINT last);
void WaitMessage(void);
// Posts the character messages that follow from a key message and leaves the message itself alone.
// Call it before DispatchMessage, or WM_CHAR doesn't arrive for typed keys.
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessage(const MSG* msg);
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// The number is known only at run time, so it can't be a case label; store it and compare with if.
// The same name gives the same number to programs that register it.
UINT RegisterWindowMessage(LPCSTR name);
BOOL InSendMessage(void);
DWORD GetMessageTime(void);
DWORD GetMessagePos(void);
DWORD GetQueueStatus(UINT flags);
BOOL GetInputState(void);

typedef void (*TIMERPROC)(HWND, UINT, UINT, DWORD);
// With no procedure the timer arrives as WM_TIMER with the id in wParam, so an id must fit in 16
// bits. With no window the id argument is ignored, and KillTimer needs the returned one.
UINT SetTimer(HWND hwnd, UINT id, UINT elapse, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT id);

// ---- Hooks -----------------------------------------------------------------
#define WH_MSGFILTER (-1)
#define WH_JOURNALRECORD 0
#define WH_JOURNALPLAYBACK 1
#define WH_KEYBOARD 2
#define WH_GETMESSAGE 3
#define WH_CALLWNDPROC 4
#define WH_CBT 5
#define WH_SYSMSGFILTER 6
#define WH_MOUSE 7
#define WH_HARDWARE 8
// Hook numbers run from -1 to 9, so a table indexed by them needs 11 slots and an offset of 1:
// WH_MSGFILTER goes to slot 0 and WH_DEBUG to slot 10.
#define WH_DEBUG 9

#define HC_ACTION 0
#define HC_GETNEXT 1
#define HC_SKIP 2
#define HC_NOREMOVE 3
#define HC_NOREM HC_NOREMOVE

#define MSGF_DIALOGBOX 0
#define MSGF_MESSAGEBOX 1
#define MSGF_MENU 2
#define MSGF_MOVE 3
#define MSGF_SIZE 4
#define MSGF_SCROLLBAR 5
#define MSGF_NEXTWINDOW 6
#define MSGF_USER 4096

typedef LRESULT (*HOOKPROC)(int code, WPARAM wParam, LPARAM lParam);
// Returns the hook's handle (0 on failure); UnhookWindowsHook removes it by
// procedure, DefHookProc passes a message on from it.
HHOOK SetWindowsHook(int idHook, HOOKPROC proc);
BOOL UnhookWindowsHook(int idHook, HOOKPROC proc);
LRESULT DefHookProc(int code, WPARAM wParam, LPARAM lParam, HHOOK* hook);
HHOOK SetWindowsHookEx(int idHook, HOOKPROC proc, HINSTANCE instance, HTASK task);
BOOL UnhookWindowsHookEx(HHOOK hook);
// A hook procedure must pass a call with a negative code straight on through this and return its
// result, without acting on it.
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);
// What modal loops call for each message: the WH_MSGFILTER hooks see it first.
BOOL CallMsgFilter(LPMSG msg, int code);

// Procedure instances are the procedures themselves here.
FARPROC MakeProcInstance(FARPROC proc, HINSTANCE instance);
void FreeProcInstance(FARPROC proc);

// ---- Keyboard --------------------------------------------------------------
#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_CANCEL 0x03
#define VK_MBUTTON 0x04
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_CLEAR 0x0C
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_PAUSE 0x13
#define VK_CAPITAL 0x14
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_SELECT 0x29
#define VK_PRINT 0x2A
#define VK_EXECUTE 0x2B
#define VK_SNAPSHOT 0x2C
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_HELP 0x2F
// '0'..'9' and 'A'..'Z' are their own codes.
#define VK_NUMPAD0 0x60
// Keypad digits differ from the top-row ones: keypad 7 is 0x67 and top-row 7 is '7', 0x37.
// Subtract VK_NUMPAD0 to get the digit.
#define VK_NUMPAD1 0x61
#define VK_NUMPAD2 0x62
#define VK_NUMPAD3 0x63
#define VK_NUMPAD4 0x64
#define VK_NUMPAD5 0x65
#define VK_NUMPAD6 0x66
#define VK_NUMPAD7 0x67
#define VK_NUMPAD8 0x68
#define VK_NUMPAD9 0x69
#define VK_MULTIPLY 0x6A
#define VK_ADD 0x6B
#define VK_SEPARATOR 0x6C
#define VK_SUBTRACT 0x6D
#define VK_DECIMAL 0x6E
#define VK_DIVIDE 0x6F
#define VK_F1 0x70
#define VK_F2 0x71
#define VK_F3 0x72
#define VK_F4 0x73
#define VK_F5 0x74
#define VK_F6 0x75
#define VK_F7 0x76
#define VK_F8 0x77
#define VK_F9 0x78
#define VK_F10 0x79
#define VK_F11 0x7A
#define VK_F12 0x7B
#define VK_F13 0x7C
#define VK_F14 0x7D
#define VK_F15 0x7E
#define VK_F16 0x7F
#define VK_F17 0x80
#define VK_F18 0x81
#define VK_F19 0x82
#define VK_F20 0x83
#define VK_F21 0x84
#define VK_F22 0x85
#define VK_F23 0x86
#define VK_F24 0x87
#define VK_NUMLOCK 0x90
#define VK_SCROLL 0x91
#define VK_OEM_1 0xBA       // ;:
#define VK_OEM_PLUS 0xBB    // =+
#define VK_OEM_COMMA 0xBC   // ,<
#define VK_OEM_MINUS 0xBD   // -_
#define VK_OEM_PERIOD 0xBE  // .>
#define VK_OEM_2 0xBF       // /?
#define VK_OEM_3 0xC0       // `~
#define VK_OEM_4 0xDB       // [{
#define VK_OEM_5 0xDC       // \|
#define VK_OEM_6 0xDD       // ]}
#define VK_OEM_7 0xDE       // '"
#define VK_OEM_8 0xDF
#define VK_OEM_102 0xE2     // <> of the 102-key keyboard

// Key message lParam bits
#define KF_EXTENDED 0x0100
// These apply to HIWORD(lParam), not to lParam itself. An lParam of 0xC0000001 has the high word
// 0xC000, which is KF_UP | KF_REPEAT.
#define KF_DLGMODE 0x0800
#define KF_MENUMODE 0x1000
#define KF_ALTDOWN 0x2000
#define KF_REPEAT 0x4000
#define KF_UP 0x8000

// Key state: bit 15 (the sign of the SHORT) is down, bit 0 the toggle.
int GetKeyState(int vk);
int GetAsyncKeyState(int vk);
// Fills 256 bytes, one for each virtual key code, so the buffer must hold that many. In a byte the
// down state is bit 7 (0x80), not bit 15 as in GetKeyState.
void GetKeyboardState(BYTE* state);
void SetKeyboardState(BYTE* state);
BOOL EnableHardwareInput(BOOL enable);
UINT MapVirtualKey(UINT code, UINT mapType);

// ---- Mouse, cursor, caret, beep --------------------------------------------
#define IDC_ARROW MAKEINTRESOURCE(32512)
// A number dressed as a pointer: its upper bits are zero, so IS_INTRESOURCE tells it from a
// string, and it must not be read as text.
#define IDC_IBEAM MAKEINTRESOURCE(32513)
#define IDC_WAIT MAKEINTRESOURCE(32514)
#define IDC_CROSS MAKEINTRESOURCE(32515)
#define IDC_UPARROW MAKEINTRESOURCE(32516)
#define IDC_SIZE MAKEINTRESOURCE(32640)
#define IDC_ICON MAKEINTRESOURCE(32641)
#define IDC_SIZENWSE MAKEINTRESOURCE(32642)
#define IDC_SIZENESW MAKEINTRESOURCE(32643)
#define IDC_SIZEWE MAKEINTRESOURCE(32644)
#define IDC_SIZENS MAKEINTRESOURCE(32645)

// LoadCursor answers a handle for the system cursors; named cursors of a
// module are recorded under their name, since the headless desktop shows
// no pointer.
HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name);
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor(void);
// A monochrome cursor from an AND and an XOR mask (1 bit per pixel, rows
// padded to 16 bits): screen AND mask XOR image, as the desktop draws it.
HCURSOR CreateCursor(HINSTANCE instance, int hot_x, int hot_y, int width, int height,
                     const void* and_bits, const void* xor_bits);
BOOL DestroyCursor(HCURSOR cursor);
// Works on a counter, not a switch: the cursor shows while the count is 0 or more, so each hiding
// call needs its own showing call.
int ShowCursor(BOOL show);
void GetCursorPos(LPPOINT pt);
void SetCursorPos(int x, int y);
void ClipCursor(LPCRECT rect);
UINT GetDoubleClickTime(void);
void SetDoubleClickTime(UINT ms);
BOOL SwapMouseButton(BOOL swap);

// A new caret is hidden until ShowCaret. Create it on WM_SETFOCUS and destroy it on WM_KILLFOCUS,
// since the caret is shared between windows.
void CreateCaret(HWND hwnd, HBITMAP bitmap, int width, int height);
void DestroyCaret(void);
void ShowCaret(HWND hwnd);
void HideCaret(HWND hwnd);
void SetCaretPos(int x, int y);
void GetCaretPos(LPPOINT pt);
void SetCaretBlinkTime(UINT ms);
UINT GetCaretBlinkTime(void);

#define MB_OK 0x0000
#define MB_ICONHAND 0x0010
#define MB_ICONQUESTION 0x0020
// The icon values are a number in bits 4 to 7, not separate flags: 0x0030 equals MB_ICONHAND |
// MB_ICONQUESTION. Compare type & 0x00F0 as a whole.
#define MB_ICONEXCLAMATION 0x0030
#define MB_ICONASTERISK 0x0040
void MessageBeep(UINT type);

// ---- System metrics and colours --------------------------------------------
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXVSCROLL 2
#define SM_CYHSCROLL 3
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXDLGFRAME 7
#define SM_CYDLGFRAME 8
#define SM_CYVTHUMB 9
#define SM_CXHTHUMB 10
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CXCURSOR 13
#define SM_CYCURSOR 14
#define SM_CYMENU 15
#define SM_CXFULLSCREEN 16
#define SM_CYFULLSCREEN 17
#define SM_CYKANJIWINDOW 18
#define SM_MOUSEPRESENT 19
#define SM_CYVSCROLL 20
#define SM_CXHSCROLL 21
#define SM_DEBUG 22
#define SM_SWAPBUTTON 23
#define SM_RESERVED1 24
#define SM_RESERVED2 25
#define SM_RESERVED3 26
#define SM_RESERVED4 27
#define SM_CXMIN 28
#define SM_CYMIN 29
#define SM_CXSIZE 30
#define SM_CYSIZE 31
#define SM_CXFRAME 32
#define SM_CYFRAME 33
#define SM_CXMINTRACK 34
#define SM_CYMINTRACK 35
#define SM_CXDOUBLECLK 36
#define SM_CYDOUBLECLK 37
#define SM_CXICONSPACING 38
#define SM_CYICONSPACING 39
#define SM_MENUDROPALIGNMENT 40
#define SM_PENWINDOWS 41
#define SM_DBCSENABLED 42
// The number of metrics, not a metric: the indexes above run from 0 to 42.
#define SM_CMETRICS 43
int GetSystemMetrics(int index);

#define COLOR_SCROLLBAR 0
#define COLOR_BACKGROUND 1
#define COLOR_ACTIVECAPTION 2
#define COLOR_INACTIVECAPTION 3
#define COLOR_MENU 4
#define COLOR_WINDOW 5
#define COLOR_WINDOWFRAME 6
#define COLOR_MENUTEXT 7
#define COLOR_WINDOWTEXT 8
#define COLOR_CAPTIONTEXT 9
#define COLOR_ACTIVEBORDER 10
#define COLOR_INACTIVEBORDER 11
#define COLOR_APPWORKSPACE 12
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_BTNSHADOW 16
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_INACTIVECAPTIONTEXT 19
#define COLOR_BTNHIGHLIGHT 20
COLORREF GetSysColor(int index);
void SetSysColors(int count, const int* indexes, const COLORREF* colors);

// ---- Painting --------------------------------------------------------------
HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT ps);
// Must follow each BeginPaint. BeginPaint also clears the update region, so a WM_PAINT handler
// that neither calls it nor validates gets the message again and again.
void EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
void InvalidateRect(HWND hwnd, LPCRECT rect, BOOL erase);
void InvalidateRgn(HWND hwnd, HRGN region, BOOL erase);
void ValidateRect(HWND hwnd, LPCRECT rect);
void ValidateRgn(HWND hwnd, HRGN region);
BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase);
// Sends WM_PAINT straight to the window procedure when there is something to update, so painting
// is done on return; InvalidateRect alone only marks the area.
void UpdateWindow(HWND hwnd);
void ScrollWindow(HWND hwnd, int dx, int dy, LPCRECT scrollRect, LPCRECT clipRect);
HDC GetDC(HWND hwnd);
HDC GetWindowDC(HWND hwnd);
// Pairs with GetDC and GetWindowDC; a context from BeginPaint is given back by EndPaint instead.
int ReleaseDC(HWND hwnd, HDC hdc);

// ---- Rectangles ------------------------------------------------------------
void SetRect(LPRECT rect, int left, int top, int right, int bottom);
void SetRectEmpty(LPRECT rect);
void CopyRect(LPRECT dst, LPCRECT src);
BOOL IsRectEmpty(LPCRECT rect);
// Left and top count as inside, right and bottom don't: in a rectangle (0, 0, 10, 10) the point
// (9, 9) is inside and (10, 9) is not.
BOOL PtInRect(LPCRECT rect, POINT pt);
void OffsetRect(LPRECT rect, int dx, int dy);
// Moves each side, so the width grows by twice dx: left 10 and right 20 with dx 3 become 7 and 23,
// a width of 16. Negative values shrink.
void InflateRect(LPRECT rect, int dx, int dy);
// When nothing overlaps, dst becomes empty and the answer is FALSE. Rectangles that only share an
// edge don't overlap, since right and bottom are exclusive.
BOOL IntersectRect(LPRECT dst, LPCRECT a, LPCRECT b);
BOOL UnionRect(LPRECT dst, LPCRECT a, LPCRECT b);
BOOL EqualRect(LPCRECT a, LPCRECT b);

// ---- End of session --------------------------------------------------------
// Asks every top-level window WM_QUERYENDSESSION and, when all agree, sends
// WM_ENDSESSION; answers whether the session may end.
BOOL ExitWindows(DWORD reserved, UINT returnCode);

// ---- Window properties -------------------------------------------------------
// Named handles kept with a window until it is destroyed; a name is a
// string (compared ignoring case) or an atom (MAKEINTATOM), a string atom
// standing for its string.
BOOL SetProp(HWND hwnd, LPCSTR name, HANDLE data);
// Answers 0 for a missing name, so a stored 0 looks the same as no property. HANDLE has 16 bits,
// so a pointer doesn't fit.
HANDLE GetProp(HWND hwnd, LPCSTR name);
// Only takes the entry off the window and returns its handle; freeing what the handle stands for
// stays with the caller.
HANDLE RemoveProp(HWND hwnd, LPCSTR name);

// ---- The machine -------------------------------------------------------------
#define WF_PMODE 0x0001
#define WF_CPU286 0x0002
#define WF_CPU386 0x0004
#define WF_CPU486 0x0008
#define WF_STANDARD 0x0010
#define WF_WIN286 0x0010
#define WF_ENHANCED 0x0020
#define WF_WIN386 0x0020
#define WF_80x87 0x0400
// Protected mode, enhanced mode, a 486 with its coprocessor.
DWORD GetWinFlags(void);
// 0: the keyboard type (4, the enhanced 101/102-key keyboard); 1: its
// subtype (0); 2: the number of function keys (12).
int GetKeyboardType(int which);

}  // extern "C"

// Typed procedure instances (hook, dialog and window procedures).
template <typename P>
inline P MakeProcInstance(P proc, HINSTANCE) {
  // The same address goes back with its own type, so a HOOKPROC or WNDPROC needs no cast. A plain
  // FARPROC argument picks the non-template declaration instead.
  return proc;
}
// Does nothing, since the instance is the procedure itself: the procedure stays callable
// afterwards.
template <typename P>
inline void FreeProcInstance(P) {}
