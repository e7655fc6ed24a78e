// Session painting cost: a busy 27 x 132 screen (28 rows with the message
// row) drawn by the session painter into a headless session view at
// 9 x 16 cells. Full repaint: InvalidateRect + UpdateWindow, WM_PAINT and
// the painter (rows, beyond-the-screen fill, status line). One row after a
// keystroke: the character stored, its row invalidated and repainted, the
// cursor moved on and redrawn.
#include <benchmark/benchmark.h>

#include <string>

#include "busy_view.h"
#include "win/testing.h"

namespace {

struct Setup {
  HWND hwnd = 0;
  int text_outputs = 0;
  Setup() { hwnd = open_busy_view(); }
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
