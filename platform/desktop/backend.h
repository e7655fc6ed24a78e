// The boundary between the window layer and a desktop backend (headless
// offscreen surfaces, later X11 and the cross-process broker).
//
// The window layer owns windows, messages and painting; a backend owns where
// the pixels go and where input comes from. Calls go one way through the
// Backend table; input comes back through the nbwin::desktop::input_*
// functions, which the window layer implements.
#pragma once

#include <cairo.h>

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
};

// The backend in use; the headless one unless another was installed.
const Backend& backend();
void set_backend(const Backend* b);
const Backend& headless_backend();

// ---- input from the backend to the window layer ----
// A key went down or up: virtual key, scan code, extended-key flag. Repeats
// come as downs without an up in between.
void input_key(UINT vk, UINT scan, bool extended, bool down);
// A character the keyboard cannot type (no key for it): WM_CHAR to the focus.
void input_char(BYTE ch);
// The pointer moved to, or a button changed at, a screen point. `button`
// is 0 for a move, else 1 left, 2 right, 3 middle.
void input_mouse(int x, int y, int button, bool down);

}  // namespace nbwin::desktop
