// The session's DDE server under the service name "nb400dsp": other
// programs read screen text, numbers and rectangles (request), have them
// sent after every host record (advise), write into input fields (poke) and
// type keys or run menu commands (execute).
#pragma once

#include <cstdint>
#include <string>

#include <windows.h>

// Start-up: the separators of WIN.INI [intl], the server's state.
void InitDdeSupport();
// WM_DDE_INITIATE at the control window.
void DdeInitiate(HWND client, ATOM application, ATOM topic);
// After every host record: every conversation's advise links (or its end
// when the session no longer runs).
void DdeScreenUpdated();
// The control window's WM_CLOSE: every conversation ended, the class gone.
void ShutdownDdeServer(HWND control);
// Open conversations.
int DdeConversationCount();

extern "C" LRESULT FDDEWNDPROC(HWND, UINT, WPARAM, LPARAM);
extern "C" BOOL FDDESCRUPD(HWND, LPARAM);
extern "C" BOOL FDDECLSPROC(HWND, LPARAM);
