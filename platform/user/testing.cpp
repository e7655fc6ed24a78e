// The window layer's test API (win/testing.h): running the loop until
// idle or through fake time, snapshots and pixel probes of the headless
// surfaces, and resetting the desktop between tests.
#include <cairo.h>

#include <algorithm>

#include "kernel/clock.h"
#include "user/clipboard.h"
#include "user/internal.h"
#include "win/gdi.h"
#include "win/testing.h"

namespace nbwin::testing {
namespace {

int g_quit_code = 0;

// A window's area on its top-level surface: the whole window or its client.
bool area_of(HWND hwnd, bool client, user::SurfacePlace& sp, int& width, int& height) {
  user::Window* w = user::win(hwnd);
  if (!w) return false;
  sp = user::place_of(*w, client);
  if (!sp.top || !sp.top->surface) return false;
  if (client) {
    RECT c;
    GetClientRect(hwnd, &c);
    width = c.right;
    height = c.bottom;
  } else {
    width = w->rect.right - w->rect.left;
    height = w->rect.bottom - w->rect.top;
  }
  return true;
}

}  // namespace

bool run_until_idle() {
  MSG m;
  // A loop that never goes idle (a paint that never validates, a timer of
  // 1 ms on a moving clock) still ends.
  for (long guard = 0; guard < 1000000; ++guard) {
    if (!PeekMessage(&m, 0, 0, 0, PM_REMOVE)) return true;
    if (m.message == WM_QUIT) {
      g_quit_code = static_cast<int16_t>(m.wParam);
      return false;
    }
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
  return true;
}

int quit_code() { return g_quit_code; }

void run_for(DWORD ms) {
  if (!clock::faked()) clock::set_fake(clock::now_ms(), clock::wall_ms(), false);
  DWORD left = ms;
  for (;;) {
    run_until_idle();
    if (left == 0) break;
    int next = user::next_timer_ms();
    DWORD step = (next <= 0 || static_cast<DWORD>(next) > left) ? left : static_cast<DWORD>(next);
    if (next == 0) step = 1;
    step = std::min(step, left);
    clock::advance(step);
    left -= step;
  }
}

bool snapshot_png(HWND hwnd, const std::string& path, bool client_only) {
  user::SurfacePlace sp;
  int width = 0, height = 0;
  if (!area_of(hwnd, client_only, sp, width, height) || width <= 0 || height <= 0) return false;
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(out);
  cairo_set_source_surface(cr, sp.top->surface, -sp.x, -sp.y);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  bool ok = cairo_surface_write_to_png(out, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(out);
  return ok;
}

COLORREF pixel(HWND hwnd, int x, int y, bool client) {
  user::SurfacePlace sp;
  int width = 0, height = 0;
  if (!area_of(hwnd, client, sp, width, height)) return CLR_INVALID;
  if (x < 0 || y < 0 || x >= width || y >= height) return CLR_INVALID;
  cairo_surface_t* s = sp.top->surface;
  cairo_surface_flush(s);
  int sx = sp.x + x, sy = sp.y + y;
  if (sx < 0 || sy < 0 || sx >= cairo_image_surface_get_width(s) ||
      sy >= cairo_image_surface_get_height(s))
    return CLR_INVALID;
  const unsigned char* row =
      cairo_image_surface_get_data(s) + static_cast<size_t>(sy) * cairo_image_surface_get_stride(s);
  uint32_t px = reinterpret_cast<const uint32_t*>(row)[sx];
  return RGB((px >> 16) & 0xFF, (px >> 8) & 0xFF, px & 0xFF);
}

void reset_desktop() {
  user::ensure_init();
  user::reset_windows();
  user::reset_queue();
  user::reset_input();
  clipboard::reset();
  g_quit_code = 0;
}

}  // namespace nbwin::testing
