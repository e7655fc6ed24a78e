// NB400KBD: the keyboard hook the display sessions register their windows
// with. While one is registered a desktop-wide keyboard hook hands F10 and
// Alt+Print Screen to the registered window that has the focus, as the
// registered messages "NB400DSP F10 msg" and "NB400DSP Printkey msg", and
// Ctrl+Shift+Space copies the focused top-level window to the clipboard.
#pragma once

#include "windows.h"

extern "C" {
// flag 1 registers `window`, 0 removes it; 0 on success, 1 when the table
// is full or the window is not registered.
WORD FHOOKSETUP(WORD flag, HINSTANCE caller, HWND window);
// The hook procedure: 1 when the key is swallowed.
LRESULT FKBHOOK(int code, WPARAM vk, LPARAM key_data);
}

namespace nb400kbd {

constexpr int kMaxWindows = 32;

// What the hook does with one key event (pure; the hook gathers the facts).
struct KeyEvent {
  WORD vk = 0;
  LPARAM key_data = 0;  // the keyboard lParam
  int code = 0;         // hook code
  bool ctrl = false, shift = false, alt = false;
  bool focus_registered = false;
};
enum class Action { Pass, CopyWindow, PostF10, PostPrintKey, Swallow };
Action decide(const KeyEvent& e);

// For tests: registrations in the shared table, and whether this program
// holds the hook now.
int registered_count();
bool hook_installed();

}  // namespace nb400kbd
