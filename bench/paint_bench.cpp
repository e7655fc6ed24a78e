// Paint cost of a full 5250 screen: 27 x 132 plus the message row (28 rows)
// in a 1,188 x 756 client area of 9 x 27 cells, drawn as the session
// painter draws it: one ExtTextOut per run of cells of one style, in the
// display face, into a headless window through WM_PAINT and BeginPaint.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "win/gdi.h"
#include "win/user.h"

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
  HWND hwnd = 0;
  std::array<HFONT, 4> fonts{};
  Screen screen;
  int outputs = 0;  // text outputs of the last paint
  Painter();
  ~Painter() {
    DestroyWindow(hwnd);
    for (HFONT f : fonts) DeleteObject(f);
  }
  // The rows the update rectangle touches, one ExtTextOut per run.
  void paint(HDC dc, const RECT& update) {
    outputs = 0;
    HGDIOBJ old = SelectObject(dc, fonts[0]);
    int first = update.top / kCellH, last = (update.bottom + kCellH - 1) / kCellH;
    for (const Run& r : screen.runs) {
      if (r.row < first || r.row >= last) continue;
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
  }
  // Invalidates the rows and lets the window repaint them now.
  void repaint(int first_row, int rows) {
    RECT r{0, first_row * kCellH, kWidth, (first_row + rows) * kCellH};
    InvalidateRect(hwnd, &r, FALSE);
    UpdateWindow(hwnd);
  }
};

Painter& painter();

LRESULT SessionProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    painter().paint(dc, ps.rcPaint);
    EndPaint(h, &ps);
    return 0;
  }
  return DefWindowProc(h, m, w, l);
}

Painter::Painter() {
  WNDCLASS wc{};
  wc.lpfnWndProc = &SessionProc;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.lpszClassName = "PaintBench";
  RegisterClass(&wc);
  for (int i = 0; i < 4; ++i)
    fonts[static_cast<size_t>(i)] =
        CreateFont(kCellH, kCellW, 0, 0, (i & 1) ? FW_BOLD : FW_NORMAL, 0, (i & 2) ? 1 : 0, 0,
                   ANSI_CHARSET, OUT_STRING_PRECIS, CLIP_STROKE_PRECIS, DRAFT_QUALITY,
                   FIXED_PITCH | FF_MODERN, "kx9");
  // A frameless window, so the client area is exactly 1,188 x 756.
  hwnd = CreateWindow("PaintBench", "Session", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight, 0,
                      0, 0, nullptr);
}

Painter& painter() {
  static Painter p;
  return p;
}

void BM_FullScreenRepaint(benchmark::State& state) {
  Painter& p = painter();
  RECT client;
  GetClientRect(p.hwnd, &client);
  for (auto _ : state) p.repaint(0, kRows);
  state.counters["text_outputs"] = p.outputs;
  state.counters["client_w"] = client.right;
  state.counters["client_h"] = client.bottom;
  state.SetLabel("28x132 of 9x27 cells, headless window, InvalidateRect+UpdateWindow+WM_PAINT");
}

void BM_OneRowRepaint(benchmark::State& state) {
  Painter& p = painter();
  int row = 0;
  for (auto _ : state) {
    p.repaint(row, 1);
    row = (row + 1) % kRows;
  }
  state.counters["text_outputs"] = p.outputs;
  state.SetLabel("one row of 132 cells, headless window, InvalidateRect+UpdateWindow+WM_PAINT");
}

BENCHMARK(BM_FullScreenRepaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneRowRepaint)->Unit(benchmark::kMicrosecond);

}  // namespace
