// Session painting cost: a busy 27 x 132 screen (28 rows with the message
// row) drawn by the session painter into a headless session view at
// 9 x 16 cells. Full repaint: InvalidateRect + UpdateWindow, WM_PAINT and
// the painter (rows, beyond-the-screen fill, status line). One row after a
// keystroke: the character stored, its row invalidated and repainted, the
// cursor moved on and redrawn.
#include <benchmark/benchmark.h>

#include <string>

#include "s5250pnt.h"
#include "s5250view.h"
#include "win/testing.h"

namespace {

// Fields of 4 to 22 cells in rotating attributes (normal, reverse, high,
// underline, red, turquoise separators, yellow, pink, blue), text between.
void busy_screen() {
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

struct Setup {
  HWND hwnd = 0;
  int text_outputs = 0;
  Setup() {
    s5250_reset_model();
    busy_screen();
    paint_profile().use_color = true;
    PaintViewOptions o;
    o.cell_w = 9;
    o.cell_h = 16;
    hwnd = paint_view_open(o);
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

void BM_FullRepaint(benchmark::State& state) {
  Setup& s = setup();
  if (!s.hwnd) {
    state.SkipWithError("no session view");
    return;
  }
  for (auto _ : state) paint_repaint_window();
  const PaintState& p = paint_state();
  state.counters["client_w"] = p.client_w;
  state.counters["client_h"] = p.client_h;
  state.SetLabel("28x132 busy screen, 9x16 cells, InvalidateRect+UpdateWindow+WM_PAINT+status line");
}

void BM_KeystrokeRow(benchmark::State& state) {
  Setup& s = setup();
  if (!s.hwnd) {
    state.SkipWithError("no session view");
    return;
  }
  S5250Model& m = s5250_model();
  int pos = 5 * m.columns + 10;
  for (auto _ : state) {
    m.ps[static_cast<size_t>(pos)] = 0xC1;
    paint_repaint_cells(pos - pos % m.columns, pos - pos % m.columns + m.columns - 1);
    pos = pos + 1 >= 27 * m.columns ? 0 : pos + 1;
    if (m.host_to_pc[m.ps[static_cast<size_t>(pos)]] < 0x20) ++pos;
    paint_move_cursor(pos);
  }
  state.SetLabel("one 132-cell row invalidated and repainted, cursor moved and redrawn");
}

BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeystrokeRow)->Unit(benchmark::kMicrosecond);

}  // namespace
