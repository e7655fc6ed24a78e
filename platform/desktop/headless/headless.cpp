// The headless desktop: each top-level window draws into an offscreen
// image surface of its own, input comes only from the test API
// (win/testing.h), and beeps and cursors are recorded by the window layer.
// It is the backend when there is no display, and in every test.
#include <cairo.h>

#include <cstdlib>
#include <cstring>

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
    "headless", 1024,    768,     &create_surface, &destroy_surface, &window_changed,
    &flush,     &event_fd, &pump, &beep,           &cursor_changed,
    nullptr,    nullptr,   nullptr, nullptr,       nullptr,
    nullptr,    nullptr,   nullptr,
};

const Backend* g_backend = &kHeadless;
bool g_chosen = false;

}  // namespace

const Backend& backend() { return *g_backend; }
void set_backend(const Backend* b) {
  g_backend = b ? b : &kHeadless;
  g_chosen = true;
}
const Backend& headless_backend() { return kHeadless; }

void choose_backend() {
  if (g_chosen) return;
  g_chosen = true;
  const char* want = std::getenv("NB400_DESKTOP");
  if (want && std::strcmp(want, "headless") == 0) return;
  bool x11 = want && std::strcmp(want, "x11") == 0;
  if (!x11) {
    const char* display = std::getenv("DISPLAY");
    if (std::getenv("NB400_TESTING") || !display || !*display) return;
  }
  if (const Backend* b = open_x11(nullptr)) g_backend = b;
}

}  // namespace nbwin::desktop
