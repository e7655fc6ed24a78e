// What the window layer hands the GDI: device contexts that draw on a
// window's cairo surface, and the few facts of the desktop the GDI reports.
#pragma once

#include <cairo.h>

#include "win/types.h"

namespace nbwin::gdi {

// A display DC drawing on `surface`: logical (0,0) lies at (origin_x,
// origin_y) in surface pixels and nothing is drawn outside `clip` (surface
// pixels). `hwnd` is what WindowFromDC answers. Returns 0 when out of handles.
HDC open_surface_dc(cairo_surface_t* surface, int origin_x, int origin_y, const RECT& clip,
                    HWND hwnd);
// Frees a DC made by open_surface_dc (ReleaseDC, EndPaint).
void close_surface_dc(HDC dc);

// The screen size GetDeviceCaps reports (HORZRES, VERTRES); the headless
// desktop's 1,024 x 768 until a backend says otherwise.
void set_display_size(int width, int height);

// Where FillRect and friends find the colour of a COLOR_xxx + 1 brush
// value; the window layer installs GetSysColor. Without it such a brush
// fills with the classic window colour (white).
using SystemColorFn = COLORREF (*)(int index);
void set_system_color_source(SystemColorFn fn);

// What the screen shows, for reading back through the desktop's DC: the
// window layer composes the desktop and the windows on it into a new
// surface of the desktop surface's size, or answers nullptr for any other
// window. The GDI reads a blit's or GetPixel's source from it.
using ScreenComposer = cairo_surface_t* (*)(HWND hwnd);
void set_screen_composer(ScreenComposer fn);

}  // namespace nbwin::gdi
