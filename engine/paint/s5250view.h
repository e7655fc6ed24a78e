// A bare session view for tools, tests and benchmarks: a frameless window
// whose WM_PAINT draws the session as the session window does (screen rows,
// the area beyond them, the status line), with the display fonts, the
// status bitmaps and both scroll bar controls, and a PNG of its client area.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win/types.h"

struct PaintViewOptions {
  int cell_w = 9, cell_h = 16;
  int toolbar_h = 0;
  // Client size; 0 makes the window fit the screen image and status line.
  int client_w = 0, client_h = 0;
  // Where the status bitmaps come from; "" leaves the boxes empty.
  std::string bitmap_module = "nb400dsp.res";
};

// The font size table from the display font files nbfont02.fon to
// nbfont16.fon in the program directory: (average width, height) of every
// size each face lists, in the order found.
std::vector<uint32_t> paint_build_font_table();

// Creates the view (closing one open before), selects the font for the
// cell, loads the bitmaps and subscribes the painter to the session's events
// (and, when no program has connected the session, answers its window ports).
// 0 when the window cannot be made.
HWND paint_view_open(const PaintViewOptions& options);
void paint_view_close();
HWND paint_view_window();
// Repaints the whole view now and writes its client area as PNG.
bool paint_view_png(const std::string& path);
