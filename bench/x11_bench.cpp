// The X11 desktop's cost, on a private Xvfb: the session view (27 x 132
// busy screen plus message row, 9 x 16 cells, the product's painter)
// shown in an X window whose surface the server reads from shared memory.
// Key to row: a key event sent to the window through the server, read by
// the backend into the input queue and taken off it as WM_KEYDOWN, the
// character stored, its row repainted and the cursor moved, the pixels put
// on the window and the connection synced (the server has drawn them).
// Full repaint: the whole view repainted, put on the window and synced.
// The session's headers come before Xlib's, whose macros (None, Bool)
// clash with their names.
#include "busy_view.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "desktop/backend.h"
#include "desktop/x11/x11_internal.h"
#include "win/testing.h"
#include "win/user.h"

extern char** environ;

namespace {

pid_t g_server = 0;

void stop_server() {
  if (g_server > 0) {
    kill(g_server, SIGTERM);
    waitpid(g_server, nullptr, 0);
  }
}

// Xvfb on the first free display; DISPLAY names it.
bool start_server() {
  int fds[2];
  if (pipe(fds) != 0) return false;
  std::string fd = std::to_string(fds[1]);
  const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
                        "-nolisten", "tcp", nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  int rc = posix_spawnp(&g_server, "Xvfb", &fa, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  while (rc == 0 && poll(&p, 1, 10000) > 0) {
    char c;
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    number.push_back(c);
  }
  close(fds[0]);
  if (number.empty()) return false;
  std::atexit(&stop_server);
  setenv("DISPLAY", (":" + number).c_str(), 1);
  setenv("NB400_DESKTOP", "x11", 1);
  return true;
}

struct Setup {
  HWND hwnd = 0;
  Display* person = nullptr;  // the keyboard's side of the server
  Window xw = 0;
  std::string error;
  Setup() {
    if (!start_server()) {
      error = "Xvfb did not start";
      return;
    }
    hwnd = open_busy_view();
    if (!hwnd || std::string(nbwin::desktop::backend().name) != "x11") {
      error = "no session view on the X11 desktop";
      return;
    }
    ShowWindow(hwnd, SW_SHOWNORMAL);
    nbwin::testing::run_until_idle();
    xw = nbwin::desktop::x11::xwin_of(GetAncestorTop());
    person = XOpenDisplay(nullptr);
  }
  static HWND GetAncestorTop() {
    HWND h = paint_view_window();
    while (GetParent(h)) h = GetParent(h);
    return h;
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

void sync_server() { XSync(nbwin::desktop::x11::conn().dpy, False); }

void BM_X11KeyToRow(benchmark::State& state) {
  Setup& s = setup();
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  S5250Model& m = s5250_model();
  int pos = 5 * m.columns + 10;
  KeyCode a = XKeysymToKeycode(s.person, XK_a);
  for (auto _ : state) {
    XEvent ev{};
    ev.xkey.type = KeyPress;
    ev.xkey.display = s.person;
    ev.xkey.window = s.xw;
    ev.xkey.root = DefaultRootWindow(s.person);
    ev.xkey.keycode = a;
    ev.xkey.same_screen = True;
    XSendEvent(s.person, s.xw, False, KeyPressMask, &ev);
    ev.xkey.type = KeyRelease;
    XSendEvent(s.person, s.xw, False, KeyReleaseMask, &ev);
    XFlush(s.person);
    MSG msg;
    bool typed = false;
    while (!typed) {
      if (!PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) continue;
      if (msg.message == WM_KEYDOWN && msg.wParam == 'A') typed = true;
      else DispatchMessage(&msg);
    }
    m.ps[static_cast<size_t>(pos)] = 0xC1;
    paint_repaint_cells(pos - pos % m.columns, pos - pos % m.columns + m.columns - 1);
    pos = pos + 1 >= 27 * m.columns ? 0 : pos + 1;
    if (m.host_to_pc[m.ps[static_cast<size_t>(pos)]] < 0x20) ++pos;
    paint_move_cursor(pos);
    sync_server();
    // The key's release, so the next press is a press again.
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE))
      if (msg.message == WM_KEYUP) break;
  }
  state.SetLabel(
      "X key event through the server to WM_KEYDOWN, one 132-cell row repainted, cursor moved, "
      "put on the X window and synced");
}

void BM_X11FullRepaint(benchmark::State& state) {
  Setup& s = setup();
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  for (auto _ : state) {
    paint_repaint_window();
    sync_server();
  }
  const PaintState& p = paint_state();
  state.counters["client_w"] = p.client_w;
  state.counters["client_h"] = p.client_h;
  state.SetLabel("28x132 busy screen, 9x16 cells, repainted, put on the X window and synced");
}

BENCHMARK(BM_X11KeyToRow)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_X11FullRepaint)->Unit(benchmark::kMillisecond);

}  // namespace
