// A private X server for one test binary, and the person at it: Xvfb on a
// display number it picks itself, the desktop pointed at it before the
// window layer starts, a connection of the test's own to look at what the
// server shows, and the X tools (xdotool, xclip) run while the program's
// message loop keeps going.
#pragma once

#include <X11/Xlib.h>

#include <functional>
#include <string>
#include <vector>

#include "win/types.h"

namespace xtest {

// Starts the server once per process; the desktop's backend is X11 from
// then on. False (with the reason) when it cannot start.
bool start_server(std::string& why);
Display* viewer();  // the test's own connection
Window xwin(HWND hwnd);

struct Run {
  int status = -1;
  std::string out;
};
// Runs a tool with arguments (no shell), feeding `input` on its standard
// input, while the message loop runs; gives up after `timeout_ms`.
Run run_tool(const std::vector<std::string>& argv, const std::string& input = "",
             int timeout_ms = 10000);
// Starts a tool that stays (xclip serving a selection); returns its pid.
int start_tool(const std::vector<std::string>& argv, const std::string& input);
void stop_tool(int pid);

// Runs the message loop until `done` says so or `timeout_ms` passes.
bool loop_until(const std::function<bool()>& done, int timeout_ms = 5000);

}  // namespace xtest
