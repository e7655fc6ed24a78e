// Toolbar painting: the display emulator's default toolbar (13 buttons and
// 5 spacers from the language library's glyph strip) on the headless
// desktop. "FullRepaint" invalidates the whole toolbar and paints it, as
// after adding or removing buttons; "OneButton" checks or unchecks one
// button, which repaints only that button's rectangle.
#include <benchmark/benchmark.h>

#include "toolbar.h"
#include "win/module.h"
#include "win/user.h"

namespace {

struct Bar {
  HWND owner = 0, toolbar = 0;
  HINSTANCE lang = 0;
  Bar() {
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "BenchOwner";
    RegisterClass(&wc);
    owner = CreateWindow("BenchOwner", "Session", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640,
                         480, 0, 0, 0, nullptr);
    toolbar = TB_CREATE(owner, 101, WM_COMMAND, 0, 0, 1, 24, 22, 10, 0, TBF_EDITABLE);
    lang = LoadLibrary("NB400LNG.US");
    TB_ADDBITMAP(toolbar, lang, 1000, 256);
    const int glyphs[] = {29, 96, 0, 6, 7, 0, 46, 47, 0, 64, 15, 14, 0, 34, 206, 61, 0, 160};
    int command = 139;
    for (int g : glyphs) {
      if (g == 0) {
        TB_ADDITEM(toolbar, 0, 10, nullptr, nullptr, nullptr, TBS_ENABLED, TBST_SPACER);
      } else {
        TB_ADDITEM(toolbar, command++, g, "label", "description", "Session", TBS_ENABLED,
                   TBST_TOGGLE);
      }
    }
    TB_SHOW(toolbar, TRUE);
    UpdateWindow(toolbar);
  }
};

Bar& bar() {
  static Bar b;
  return b;
}

void FullRepaint(benchmark::State& state) {
  Bar& b = bar();
  for (auto _ : state) {
    InvalidateRect(b.toolbar, nullptr, TRUE);
    UpdateWindow(b.toolbar);
  }
}
BENCHMARK(FullRepaint);

void OneButton(benchmark::State& state) {
  Bar& b = bar();
  bool on = false;
  for (auto _ : state) {
    on = !on;
    SendMessage(b.toolbar, TBM_SETCHECKED, 145, on);
    UpdateWindow(b.toolbar);
  }
}
BENCHMARK(OneButton);

}  // namespace
