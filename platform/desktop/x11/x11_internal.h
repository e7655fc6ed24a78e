// What the X11 backend's files share: the connection, atoms, the map
// between top-level windows and X windows, and a bounded wait for a reply
// event (selections, drops).
#pragma once

#include <X11/Xlib.h>

#include <functional>
#include <string>
#include <vector>

#include "win/types.h"

namespace nbwin::desktop::x11 {

struct Conn {
  Display* dpy = nullptr;
  int screen = 0;
  Window root = 0;
  // An unmapped window of ours that owns the clipboard and receives
  // selection replies.
  Window helper = 0;
  Time last_time = CurrentTime;  // of the last event that carried a time
};

Conn& conn();
Atom atom(const char* name);
HWND hwnd_of(Window xw);  // 0 when it is not one of ours
Window xwin_of(HWND hwnd);

// Waits up to `ms` for an event `pred` accepts; meanwhile requests other
// programs make of our selections are served. Other events stay queued for
// the message loop.
bool wait_for(const std::function<bool(const XEvent&)>& pred, XEvent& out, int ms);

// The clipboard side (selection.cpp): true when it consumed the event.
bool selection_event(const XEvent& ev);
void selection_reset();
// File drops (xdnd.cpp).
bool dnd_event(const XEvent& ev);
void dnd_set_aware(Window xw, bool aware);
void dnd_reset();
// The local files of a text/uri-list (percent escapes decoded); other
// hosts' files and other schemes are left out.
std::vector<std::string> dnd_paths(const std::string& uri_list);

}  // namespace nbwin::desktop::x11
