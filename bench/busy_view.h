// The busy 27 x 132 screen (28 rows with the message row) the painting
// benches draw, and the session view at 9 x 16 cells they draw it into.
#pragma once

#include <cstdint>

#include "s5250pnt.h"
#include "s5250view.h"

// Fields of 4 to 22 cells in rotating attributes (normal, reverse, high,
// underline, red, turquoise separators, yellow, pink, blue), text between.
inline void busy_screen() {
  S5250Model& m = s5250_model();
  m.geometry_flags = 0x08 | 0x01;
  m.rows = 28;
  m.columns = 132;
  static const uint8_t attrs[] = {0x20, 0x21, 0x22, 0x24, 0x28, 0x30, 0x32, 0x38, 0x3A, 0x26};
  const char* words = "WRKOBJ QGPL *ALL OBJECT TYPE LIBRARY ATTRIBUTE TEXT 12345 ";
  int k = 0;
  for (int r = 0; r < m.rows; ++r) {
    int c = 0;
    while (c < m.columns) {
      const int len = 4 + (r * 7 + k * 5) % 19;
      m.ps[static_cast<size_t>(r * m.columns + c)] = attrs[k % 10];
      for (int i = 1; i < len && c + i < m.columns; ++i) {
        const char ch = words[(r + c + i) % 58];
        m.ps[static_cast<size_t>(r * m.columns + c + i)] = m.pc_to_host[static_cast<uint8_t>(ch)];
      }
      c += len;
      ++k;
    }
  }
  s5250_rebuild_attribute_plane(m);
}

// The model reset to the busy screen, painted in colour, in a new view.
inline HWND open_busy_view() {
  s5250_reset_model();
  busy_screen();
  paint_profile().use_color = true;
  PaintViewOptions o;
  o.cell_w = 9;
  o.cell_h = 16;
  return paint_view_open(o);
}
