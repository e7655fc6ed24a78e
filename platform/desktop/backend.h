// The boundary between the window layer and a desktop backend (headless
// offscreen surfaces, X11, later the cross-process broker).
//
// The window layer owns windows, messages and painting; a backend owns where
// the pixels go and where input comes from. Calls go one way through the
// Backend table; input comes back through the nbwin::desktop::input_*
// functions, which the window layer implements.
//
// The layer keeps the desktop's window-rect arithmetic and metrics: a
// top-level window's rectangle and surface include its frame and caption.
// A backend whose window manager draws the frame shows only the part below
// the caption (menu bar and client area) and reports moves in the layer's
// terms.
#pragma once

#include <cairo.h>

#include <string>
#include <vector>

#include "win/types.h"

namespace nbwin::desktop {

struct Backend {
  const char* name;
  int screen_width;
  int screen_height;
  // The drawing surface of a top-level window (or of the desktop, hwnd =
  // the desktop window), `width` x `height` pixels, RGB24.
  cairo_surface_t* (*create_surface)(HWND hwnd, int width, int height);
  void (*destroy_surface)(HWND hwnd, cairo_surface_t* surface);
  // A top-level window was shown, hidden, moved or resized (screen
  // coordinates of its whole rectangle).
  void (*window_changed)(HWND hwnd, bool visible, const RECT& screen);
  // Pixels of a top-level surface changed inside `dirty` (surface pixels).
  void (*flush)(HWND hwnd, const RECT& dirty);
  // A file descriptor the message loop waits on for this backend's events,
  // or -1; `pump` turns what arrived into input_* calls.
  int (*event_fd)();
  void (*pump)();
  void (*beep)(UINT type);
  void (*cursor_changed)(HCURSOR cursor);

  // The entries below may be null (the headless desktop needs none).
  // Events already read from the connection but not yet pumped: the loop
  // must not sleep on the descriptor while any wait.
  bool (*events_queued)();
  // Title, owner, style (kind, top-most, minimised, maximised) or icon of a
  // top-level window changed; the backend reads them from the layer.
  void (*attributes_changed)(HWND hwnd);
  // A top-level window is going away (after its last window_changed).
  void (*window_destroyed)(HWND hwnd);
  // The mouse capture moved to `hwnd` (0: released).
  void (*capture_changed)(HWND hwnd);
  // SetCursorPos: the pointer is moved to a screen point.
  void (*warp_pointer)(int x, int y);
  // ClipCursor: the pointer is kept inside `rect` (null: anywhere).
  void (*confine_pointer)(const RECT* rect);
  // A top-level window became active (0: none of ours is).
  void (*activated)(HWND hwnd);
  // DragAcceptFiles changed for a top-level window.
  void (*accept_files)(HWND hwnd, bool accept);
};

// The backend in use; the headless one unless another was installed.
const Backend& backend();
void set_backend(const Backend* b);
const Backend& headless_backend();
// The desktop a program starts with: NB400_DESKTOP names one ("headless",
// "x11"); otherwise X11 when DISPLAY is set and opens, except under the
// tests (NB400_TESTING), which stay headless. Runs once, at the window
// layer's start.
void choose_backend();
// The X11 backend on `display` (null: DISPLAY), or null when it cannot
// open. Defined in desktop/x11.
const Backend* open_x11(const char* display);

// ---- input from the backend to the window layer ----
// A key went down or up: virtual key, scan code, extended-key flag. Repeats
// come as downs without an up in between.
void input_key(UINT vk, UINT scan, bool extended, bool down);
// The same, with the character the desktop's keyboard layout makes for the
// key (1252); TranslateMessage then posts it instead of looking it up on
// the US layout. -1: look it up; 0: the key makes no character.
void input_key_char(UINT vk, UINT scan, bool extended, bool down, int ch);
// A character the keyboard cannot type (no key for it): WM_CHAR to the focus.
void input_char(BYTE ch);
// The pointer moved to, or a button changed at, a screen point. `button`
// is 0 for a move, else 1 left, 2 right, 3 middle.
void input_mouse(int x, int y, int button, bool down);
// The lock keys' toggles as the desktop's keyboard has them.
void input_toggles(bool num, bool caps, bool scroll);

// ---- window manager events ----
// The window manager moved or sized a top-level window (its whole
// rectangle, screen coordinates).
void input_window_moved(HWND hwnd, const RECT& screen);
// The close box: WM_SYSCOMMAND SC_CLOSE, which makes WM_CLOSE.
void input_close(HWND hwnd);
// Iconified (true) or restored (false) by the window manager.
void input_iconified(HWND hwnd, bool iconic);
// The window manager gave one of our top-level windows the focus, or took
// it to another program's window (hwnd 0).
void input_activate(HWND hwnd);

// What a cursor handle stands for: a stock cursor (`stock` = its id,
// 32512 arrow ...) or a module's cursor resource (`instance`, `name`).
struct CursorInfo {
  int stock = 0;
  HINSTANCE instance = 0;
  const char* name = nullptr;  // "#<id>" or the resource name
};
bool cursor_info(HCURSOR cursor, CursorInfo& out);

// Files dropped on a top-level window at a screen point, as host paths
// (UTF-8); those outside every DOS drive are left out. Posts WM_DROPFILES
// to the window under the point that accepts files (or its nearest
// ancestor that does). False when nothing accepted them.
bool input_drop(HWND top, POINT screen, const std::vector<std::string>& host_paths);

}  // namespace nbwin::desktop
