// Private state of the window layer, shared by the files of platform/user:
// classes, windows, the message queue, timers, hooks and the keyboard.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "win/user.h"

namespace nbwin::user {

struct Class {
  std::string name;
  ATOM atom = 0;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int wnd_extra = 0;
  HINSTANCE instance = 0;
  HICON icon = 0;
  HCURSOR cursor = 0;
  HBRUSH background = 0;
  std::string menu_name;  // "#<n>" for a numbered menu
  std::vector<uint8_t> extra;
  int windows = 0;  // live windows of the class
};

struct Window {
  HWND hwnd = 0;
  Class* cls = nullptr;
  DWORD style = 0;
  DWORD exstyle = 0;
  HWND parent = 0;  // the desktop window for top-level windows
  HWND owner = 0;
  WORD id = 0;      // child windows: the control id passed as the menu
  HMENU menu = 0;   // top-level windows
  HINSTANCE instance = 0;
  WNDPROC proc = nullptr;
  std::string text;
  RECT rect{};     // window rectangle in the parent's client coordinates
  RECT normal{};   // restored placement while minimised or maximised
  bool restore_maximized = false;
  std::vector<uint8_t> extra;
  std::vector<HWND> children;  // z-order, top first
  std::vector<RECT> update;    // update region, client coordinates, disjoint
  bool erase = false;          // WM_ERASEBKGND owed at the next BeginPaint
  bool nc_dirty = false;       // frame owes a WM_NCPAINT
  bool caption_active = false; // as the last WM_NCACTIVATE said
  cairo_surface_t* surface = nullptr;  // top-level windows and the desktop
  bool destroying = false;
  bool dead = false;
  bool hidden_by_owner = false;  // an owned window hidden while its owner is an icon
  bool no_redraw = false;        // WM_SETREDRAW FALSE
  std::vector<std::pair<std::string, HANDLE>> props;  // SetProp, names upper-cased
};

// ---- windows (window.cpp) ----
Window* win(HWND hwnd);  // live window or nullptr
HWND desktop();
bool is_top(const Window& w);  // a child of the desktop
Window* top_of(Window* w);     // the top-level ancestor (itself when top)
// Client area within the window rectangle, window coordinates.
RECT client_in_window(const Window& w);
// Visible on screen: the window and all its ancestors are visible.
bool visible_chain(const Window& w);
// Where the window (client=false) or its client area lies on its top-level
// window's surface, and the part of it not clipped by its ancestors.
struct SurfacePlace {
  Window* top = nullptr;
  int x = 0, y = 0;  // origin in surface pixels
  RECT clip{};       // surface pixels
};
SurfacePlace place_of(Window& w, bool client);
// The desktop and its visible windows composed, for reads of the screen
// DC (a new surface), or nullptr when `hwnd` is not the desktop.
cairo_surface_t* compose_screen(HWND hwnd);
void window_origin_on_screen(const Window& w, int& x, int& y);
// Activation and focus moves (window.cpp).
void activate(HWND hwnd, int how);
void activate_next(HWND leaving);
LRESULT call_proc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
// Frees windows destroyed while procedures were still running.
void reap();
extern int proc_depth;
// The menu bar height of a window; 0 until menus exist.
using MenuBarHeightFn = int (*)(HWND hwnd);
void set_menu_bar_height_source(MenuBarHeightFn fn);

// ---- queue (message.cpp) ----
void purge_window(HWND hwnd);  // posted messages and timers of a dying window
LRESULT call_hooks(int type, int code, WPARAM wp, LPARAM lp);
bool hooks_installed(int type);
ATOM add_atom(const char* name);  // shared by classes and registered messages
// Registered message and clipboard format names: the desktop's numbers
// when connected to a broker, else this program's.
ATOM register_name(const char* name);
bool atom_name(ATOM atom, std::string& name);
// Hooks a program installs for another program's desktop-wide hook are
// its own only (not registered with the broker again).
void set_local_hook_only(bool on);
void reset_queue();
// Milliseconds until the next timer or caret blink; -1 when none.
int next_timer_ms();

// ---- input (input.cpp) ----
struct InputEvent {
  enum Kind : uint8_t { Key, Char, Mouse } kind = Key;
  UINT vk = 0;
  LPARAM key_lparam = 0;
  int key_char = -1;   // the desktop layout's character; -1: the US table
  bool up = false;
  bool sys = false;
  BYTE ch = 0;
  UINT mouse_msg = 0;  // client form: WM_MOUSEMOVE .. WM_MBUTTONUP
  POINT pt{};          // screen
  WPARAM keys = 0;     // MK_ flags at the event
  DWORD time = 0;
};
// The message the head-most event matching the filter makes, without
// removing it. `index` tells which event; false when none matches.
bool input_peek(MSG& out, size_t& index, HWND filter, UINT first, UINT last);
// Removes event `index` and applies its effects (key state, double-click
// tracking, activation on click). False when it turned out to be eaten.
bool input_remove(size_t index, MSG& msg);
bool input_pending();
void input_forget_window(HWND hwnd);
void caret_window_gone(HWND hwnd);
void caret_hide_for_paint(HWND hwnd);
void caret_show_after_paint(HWND hwnd);
// Blinks the caret when due; returns ms until the next blink (or -1).
int caret_tick(uint32_t now);
void reset_input();
LONG hit_test(Window& w, POINT screen);

// ---- painting (paint.cpp) ----
void invalidate(Window& w, const RECT* client_rect, bool erase, bool children);
void invalidate_all(Window& w);  // frame, client and children
bool needs_paint(const Window& w);
// The next window, in drawing order, that owes a WM_PAINT and matches the
// filter; frames owing only WM_NCPAINT are painted on the way.
HWND next_paint(HWND filter);
void draw_frame(HWND hwnd);  // DefWindowProc(WM_NCPAINT)
// DefWindowProc(WM_ERASEBKGND): fills `rect` with the class brush.
LRESULT erase_background(HDC hdc, const RECT& rect, HBRUSH brush);
void surface_for(Window& w);  // makes, resizes or drops a top-level surface
void drop_surface(Window& w);
void forget_dcs(HWND hwnd);
void rects_add(std::vector<RECT>& list, const RECT& r);
void rects_sub(std::vector<RECT>& list, const RECT& r);
RECT rects_bound(const std::vector<RECT>& list);

// ---- misc ----
COLORREF sys_color(int index);
void ensure_init();
// Destroys every window and drops the registered classes (tests).
void reset_windows();

}  // namespace nbwin::user
