// What the window layer hands the GDI: device contexts that draw on a
// window's cairo surface.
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

}  // namespace nbwin::gdi
