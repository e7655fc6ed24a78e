// The headless desktop: each top-level window draws into an offscreen
// image surface of its own, input comes only from the test API
// (win/testing.h), and beeps and cursors are recorded by the window layer.
// It is the backend when there is no display, and in every test.
#include <cairo.h>

#include "desktop/backend.h"

namespace nbwin::desktop {
namespace {

cairo_surface_t* create_surface(HWND, int width, int height) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  return s;
}

void destroy_surface(HWND, cairo_surface_t* s) { cairo_surface_destroy(s); }

void window_changed(HWND, bool, const RECT&) {}
void flush(HWND, const RECT&) {}
int event_fd() { return -1; }
void pump() {}
void beep(UINT) {}
void cursor_changed(HCURSOR) {}

const Backend kHeadless = {
    "headless", 1024, 768, &create_surface, &destroy_surface, &window_changed, &flush,
    &event_fd,  &pump, &beep, &cursor_changed,
};

const Backend* g_backend = &kHeadless;

}  // namespace

const Backend& backend() { return *g_backend; }
void set_backend(const Backend* b) { g_backend = b ? b : &kHeadless; }
const Backend& headless_backend() { return kHeadless; }

}  // namespace nbwin::desktop
