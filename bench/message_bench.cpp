// Message throughput of the window layer on the headless desktop: posted
// messages through PeekMessage/TranslateMessage/DispatchMessage to a window
// procedure, direct sends, keys from the input queue to WM_CHAR, and the
// cost of an empty peek on the fake clock (the idle loop never sleeps there).
#include <benchmark/benchmark.h>

#include "win/testing.h"
#include "win/testing_kernel.h"
#include "win/user.h"

namespace {

long g_seen = 0;

LRESULT CountProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m >= WM_USER || m == WM_CHAR) {
    ++g_seen;
    return 0;
  }
  return DefWindowProc(h, m, w, l);
}

HWND make_window() {
  nbwin::testing::reset_desktop();
  nbwin::testing::fake_clock(1000, 0);
  WNDCLASS wc{};
  wc.lpfnWndProc = &CountProc;
  wc.lpszClassName = "BenchWin";
  RegisterClass(&wc);
  HWND h = CreateWindow("BenchWin", "Bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 480, 0,
                        0, 0, nullptr);
  nbwin::testing::run_until_idle();
  return h;
}

// Batches of 256 posts, then the loop drains them.
void BM_PostAndDispatch(benchmark::State& state) {
  HWND h = make_window();
  const int batch = 256;
  MSG m;
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) PostMessage(h, WM_USER + 1, static_cast<WPARAM>(i), i);
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
  }
  state.SetItemsProcessed(state.iterations() * batch);
  state.SetLabel("post + peek + translate + dispatch, messages/s");
  benchmark::DoNotOptimize(g_seen);
}
BENCHMARK(BM_PostAndDispatch);

void BM_SendMessage(benchmark::State& state) {
  HWND h = make_window();
  for (auto _ : state) benchmark::DoNotOptimize(SendMessage(h, WM_USER + 2, 1, 2));
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("in-process send to a window procedure");
}
BENCHMARK(BM_SendMessage);

// A key press through the input queue: WM_KEYDOWN, WM_CHAR, WM_KEYUP.
void BM_KeyToChar(benchmark::State& state) {
  HWND h = make_window();
  SetFocus(h);
  MSG m;
  for (auto _ : state) {
    nbwin::testing::key_press('A');
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("key presses/s, three messages each");
}
BENCHMARK(BM_KeyToChar);

void BM_EmptyPeek(benchmark::State& state) {
  make_window();
  MSG m;
  for (auto _ : state) benchmark::DoNotOptimize(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("empty PeekMessage on the fake clock, no sleep");
}
BENCHMARK(BM_EmptyPeek);

}  // namespace
