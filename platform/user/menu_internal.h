// The menu objects behind HMENU handles and what the menu files share:
// layout of the menu bar (wrapping onto more rows), drawing of bars and
// pop-ups, and the tracking loop.
#pragma once

#include <string>
#include <vector>

#include "win/menu.h"
#include "win/user.h"

namespace nbwin::menu {

struct Item {
  UINT flags = 0;  // MF_ state and type bits, MF_POPUP for a pop-up
  UINT id = 0;     // the command, or the pop-up's handle
  std::string text;
  RECT rect{};  // bar: in bar coordinates; pop-up: in the pop-up's client area
};

struct Menu {
  HMENU handle = 0;
  bool popup = false;
  bool system = false;
  std::vector<Item> items;
  HWND window = 0;  // the window whose bar (or system menu) it is
};

Menu* get(HMENU h);
HMENU popup_of(const Item& it);
// The item at `pos` (MF_BYPOSITION) or with command `pos` anywhere below
// `m` (MF_BYCOMMAND); `owner` receives the menu holding it.
Item* find(Menu* m, UINT pos, UINT flags, Menu** owner = nullptr, int* index = nullptr);

// The menu bar of a window: row layout for its current width.
int bar_height(HWND hwnd);
// Lays the bar items out (rects relative to the bar's top left) for a bar
// `width` pixels wide; answers the number of rows.
int layout_bar(Menu& m, int width);
// The bar's rectangle in window coordinates.
RECT bar_rect(HWND hwnd);
void draw_bar(HWND hwnd, HDC window_dc, int hilite);
int row_height();
// Text of an item as drawn: without the accelerator part after a tab.
std::string label_of(const std::string& text);
std::string accel_of(const std::string& text);
int text_width(const std::string& s);

// Tracking (menu_track.cpp).
bool nc_down(HWND hwnd, int hit, POINT screen);
bool menu_key(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
bool sys_command(HWND hwnd, WPARAM wp, LPARAM lp);
// Runs a menu: the bar of `hwnd` (popup = 0) starting at `start` (-1: none
// open, just the bar selected), or a pop-up at screen (x, y). Answers the
// command chosen (0 for none); `system` is set when it came from the
// system menu.
UINT track(HWND hwnd, HMENU popup, int x, int y, int start, bool open_first, bool& system);
void window_gone(HWND hwnd);
HMENU system_menu(HWND hwnd, bool create);

}  // namespace nbwin::menu
