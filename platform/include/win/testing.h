// Test hooks of the window layer on the headless desktop: input injection,
// running the message loop, snapshots and pixel probes, and what the layer
// recorded (beeps, cursors). The fake clock is in win/testing_kernel.h.
#pragma once

#include <string>
#include <vector>

#include "win/types.h"

namespace nbwin::testing {

// Modifier keys held around an injected key or click.
enum : unsigned { kShift = 1, kCtrl = 2, kAlt = 4 };

// Keyboard, as the keyboard driver reports it: virtual key with its scan
// code, extended flag and the NumLock mapping of the keypad. Events wait in
// the input queue until the loop reads them.
void key_down(UINT vk);
void key_up(UINT vk);
// `count` more downs of a key already held (auto-repeat).
void key_repeat(UINT vk, int count = 1);
// Modifiers down, key down and up, modifiers up.
void key_press(UINT vk, unsigned mods = 0);
// Types ANSI text on the US keyboard: characters with a key are typed with
// that key (Shift as needed); others arrive as bare WM_CHAR.
void type_text(const char* text);
// Sets a toggle key's state (VK_NUMLOCK, VK_CAPITAL, VK_SCROLL) without a
// key event.
void set_toggle(UINT vk, bool on);

// Mouse, at client coordinates of `hwnd`. `button` 1 left, 2 right,
// 3 middle.
void mouse_move(HWND hwnd, int x, int y);
void mouse_down(HWND hwnd, int x, int y, int button = 1);
void mouse_up(HWND hwnd, int x, int y, int button = 1);
void click(HWND hwnd, int x, int y, int button = 1, unsigned mods = 0);
void double_click(HWND hwnd, int x, int y, int button = 1);

// Runs PeekMessage/TranslateMessage/DispatchMessage until nothing is left
// (no posted or input message, no paint, no timer due). False when WM_QUIT
// came (its code in quit_code()).
bool run_until_idle();
int quit_code();
// Moves the fake clock on by `ms`, stopping at each timer deadline on the
// way to run the loop, so timers fire as often as they would in real time.
// (GetMessage and WaitMessage, which block, move the fake clock to the next
// timer themselves.)
void run_for(DWORD ms);

// Snapshots a window (its whole rectangle, or only the client area) as a
// PNG file; false when the window or the file cannot be had.
bool snapshot_png(HWND hwnd, const std::string& path, bool client_only);
// A pixel of a window, client or window coordinates; CLR_INVALID outside.
COLORREF pixel(HWND hwnd, int x, int y, bool client = true);

// MessageBeep calls, oldest first.
std::vector<UINT> beeps();
void clear_beeps();
// The cursor last set, and the name it was loaded by ("" when unknown;
// system cursors answer "#32512" and so on).
HCURSOR current_cursor();
std::string cursor_name(HCURSOR cursor);
// A cursor CreateCursor made: its hot spot, size and masks (1 bit per
// pixel, rows padded to 16 bits); nullptr for any other.
struct CreatedCursor {
  POINT hot{0, 0};
  int width = 0;
  int height = 0;
  std::vector<uint8_t> and_mask;
  std::vector<uint8_t> xor_mask;
};
const CreatedCursor* created_cursor(HCURSOR cursor);

// Files dropped from a file manager at a client point of `hwnd`, as host
// paths (UTF-8): the desktop's drop, up to WM_DROPFILES being posted.
// False when no window there accepts files.
bool drop_files(HWND hwnd, int x, int y, const std::vector<std::string>& host_paths);

// Destroys every window and clears the queue, timers, hooks, classes,
// keyboard state, capture and caret, so each test starts from a bare
// desktop.
void reset_desktop();

}  // namespace nbwin::testing
