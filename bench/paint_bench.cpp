// Paint cost of a full 5250 screen: 27 x 132 plus the message row (28 rows)
// in a 1,188 x 756 client area of 9 x 27 cells, drawn as the session
// painter draws it: one ExtTextOut per run of cells of one style, in the
// display face, into a window surface through the window layer's DC.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "../platform/gdi/target.h"
#include "win/gdi.h"

namespace {

constexpr int kRows = 28, kCols = 132, kCellW = 9, kCellH = 27;
constexpr int kWidth = kCols * kCellW, kHeight = kRows * kCellH;  // 1,188 x 756

struct Style {
  int font;  // 0 normal, 1 bold, 2 underlined, 3 both
  COLORREF fg, bg;
};

const std::array<Style, 5> kStyles = {{
    {0, RGB(0, 255, 0), RGB(0, 0, 0)},      // green, the default field
    {1, RGB(255, 255, 255), RGB(0, 0, 0)},  // white, high intensity
    {2, RGB(0, 255, 0), RGB(0, 0, 0)},      // underlined input field
    {0, RGB(0, 0, 0), RGB(0, 255, 0)},      // reverse image
    {3, RGB(255, 0, 0), RGB(0, 0, 0)},      // red, error text
}};

struct Run {
  int row, col, len, style;
};

// A busy screen: every row split into fields of 5 to 29 cells, each in the
// next style, like a menu or a subfile listing.
struct Screen {
  std::vector<std::string> text;
  std::vector<Run> runs;
  Screen() {
    const char* words = "Work with Objects  Opt  Object     Type     Library    Attribute ";
    for (int r = 0; r < kRows; ++r) {
      std::string line;
      for (int c = 0; c < kCols; ++c) line.push_back(words[(r * 7 + c) % 66]);
      text.push_back(line);
      int c = 0, k = r;
      while (c < kCols) {
        int len = std::min(kCols - c, 5 + (k * 11) % 25);
        runs.push_back({r, c, len, k % static_cast<int>(kStyles.size())});
        c += len;
        ++k;
      }
    }
  }
};

struct Painter {
  cairo_surface_t* surface = nullptr;
  HDC dc = 0;
  std::array<HFONT, 4> fonts{};
  Screen screen;
  Painter() {
    surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    for (int i = 0; i < 4; ++i)
      fonts[static_cast<size_t>(i)] =
          CreateFont(kCellH, kCellW, 0, 0, (i & 1) ? FW_BOLD : FW_NORMAL, 0, (i & 2) ? 1 : 0, 0,
                     ANSI_CHARSET, OUT_STRING_PRECIS, CLIP_STROKE_PRECIS, DRAFT_QUALITY,
                     FIXED_PITCH | FF_MODERN, "kx9");
  }
  ~Painter() {
    for (HFONT f : fonts) DeleteObject(f);
    cairo_surface_destroy(surface);
  }
  // One paint: a DC as BeginPaint gives it, the rows, the DC released.
  int paint(int first_row, int rows) {
    RECT clip{0, first_row * kCellH, kWidth, (first_row + rows) * kCellH};
    dc = nbwin::gdi::open_surface_dc(surface, 0, 0, clip, 1);
    HGDIOBJ old = SelectObject(dc, fonts[0]);
    int outputs = 0;
    for (const Run& r : screen.runs) {
      if (r.row < first_row || r.row >= first_row + rows) continue;
      const Style& st = kStyles[static_cast<size_t>(r.style)];
      SelectObject(dc, fonts[static_cast<size_t>(st.font)]);
      SetTextColor(dc, st.fg);
      SetBkColor(dc, st.bg);
      RECT cell{r.col * kCellW, r.row * kCellH, (r.col + r.len) * kCellW, (r.row + 1) * kCellH};
      ExtTextOut(dc, cell.left, cell.top, ETO_OPAQUE | ETO_CLIPPED, &cell,
                 screen.text[static_cast<size_t>(r.row)].data() + r.col,
                 static_cast<UINT>(r.len), nullptr);
      ++outputs;
    }
    SelectObject(dc, old);
    nbwin::gdi::close_surface_dc(dc);
    return outputs;
  }
};

Painter& painter() {
  static Painter p;
  return p;
}

void BM_FullScreenRepaint(benchmark::State& state) {
  Painter& p = painter();
  int outputs = 0;
  for (auto _ : state) outputs = p.paint(0, kRows);
  state.counters["text_outputs"] = outputs;
  state.counters["cells"] = kRows * kCols;
  state.SetLabel("28x132 in 1188x756, 9x27 cells, window-surface DC (open_surface_dc)");
}

void BM_OneRowRepaint(benchmark::State& state) {
  Painter& p = painter();
  int outputs = 0;
  int row = 0;
  for (auto _ : state) {
    outputs = p.paint(row, 1);
    row = (row + 1) % kRows;
  }
  state.counters["text_outputs"] = outputs;
  state.counters["cells"] = kCols;
  state.SetLabel("one row of 132 cells, window-surface DC (open_surface_dc)");
}

BENCHMARK(BM_FullScreenRepaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneRowRepaint)->Unit(benchmark::kMicrosecond);

}  // namespace
