// A seeded run of random window operations, input and loop turns, checking
// that the tree stays consistent and nothing leaks or crashes (the test
// runs under ASan/UBSan), including procedures that destroy windows from
// inside their messages.
#include <cstdlib>
#include <random>
#include <vector>

#include "kernel/handles.h"
#include "wintest.h"

namespace {

using namespace wintest;
namespace t = nbwin::testing;

// Runs 3,000 random steps against a set of windows whose procedure, ChaosProc, now and then
// destroys, hides, focuses or invalidates one of them in the middle of a message. The loop and the
// procedure draw from one generator, so delivered messages also shift the sequence. Both reach the
// test's local generator and window list through these two globals, which must be null again
// before the locals go. Every 25 steps the window tree, focus and active window are checked, and
// at the end the count of window handles must be back where it began.
std::mt19937* g_rng = nullptr;
std::vector<HWND>* g_live = nullptr;

// About one message in 400 triggers an action. The action can send messages that enter this
// procedure again, and it can destroy h itself, so the default handling below may run on a dead
// handle.
LRESULT ChaosProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  // Now and then a message makes the window do something drastic.
  if (g_rng && g_live && !g_live->empty() && (*g_rng)() % 400 == 0) {
    // The list is only read here, so the test's own loops over it stay valid. The victim may
    // already be destroyed, because pruning happens once a step.
    HWND victim = (*g_live)[(*g_rng)() % g_live->size()];
    switch ((*g_rng)() % 4) {
      case 0: DestroyWindow(victim); break;
      case 1: ShowWindow(victim, SW_HIDE); break;
      case 2: SetFocus(victim); break;
      case 3: InvalidateRect(victim, nullptr, TRUE); break;
    }
  }
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    // The BeginPaint and EndPaint pair clears the update region. Without it WM_PAINT would keep
    // coming and the loop would not become idle.
    BeginPaint(h, &ps);
    EndPaint(h, &ps);
    return 0;
  }
  return DefWindowProc(h, m, w, l);
}

// The generator and the list are locals of the test and are gone by TearDown, while the base class
// may still send messages to remaining windows.
class Stress : public Desktop {
 protected:
  void TearDown() override {
    g_rng = nullptr;  // an early failure must not leave the procedure armed
    g_live = nullptr;
    Desktop::TearDown();
  }
};

TEST_F(Stress, RandomOperationsKeepTheDesktopSound) {
  WNDCLASS wc{};
  wc.lpfnWndProc = &ChaosProc;
  wc.style = CS_DBLCLKS;
  wc.cbWndExtra = 8;
  wc.hbrBackground = static_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = "Chaos";
  ASSERT_NE(RegisterClass(&wc), 0);
  // Taken before the first Chaos window exists, as the base for the leak check at the end.
  size_t windows_before = nbwin::handles::count(nbwin::handles::Kind::Window);
  // NB_STRESS_SEED runs another sequence (to hunt a failure by hand).
  const char* seed_env = getenv("NB_STRESS_SEED");
  std::mt19937 rng(seed_env ? static_cast<unsigned>(atoi(seed_env)) : 5250u);
  std::vector<HWND> live;
  g_rng = &rng;
  g_live = &live;
  // Gives 0 when no window is left, and possibly a handle that died earlier in the same step, so
  // the calls below are also tried with such handles.
  auto pick = [&]() -> HWND { return live.empty() ? 0 : live[rng() % live.size()]; };
  for (int step = 0; step < 3000; ++step) {
    // Windows also die unasked, with their parent or owner or through ChaosProc, so dead handles
    // are dropped at the start of each step.
    live.erase(std::remove_if(live.begin(), live.end(), [](HWND h) { return !IsWindow(h); }),
               live.end());
    if (live.size() > 60) DestroyWindow(pick());  // keep the desktop small
    int x = static_cast<int>(rng() % 600), y = static_cast<int>(rng() % 500);
    switch (rng() % 14) {
      case 0:
      case 1: {
        static const DWORD styles[] = {WS_OVERLAPPEDWINDOW | WS_VISIBLE, WS_POPUP | WS_VISIBLE,
                                       WS_POPUP | WS_BORDER, WS_OVERLAPPEDWINDOW | WS_VSCROLL};
        // About a third of the new top windows get an owner, which takes them along when it is
        // destroyed.
        HWND owner = rng() % 3 == 0 ? pick() : 0;
        HWND h = CreateWindow("Chaos", "w", styles[rng() % 4], x, y, 50 + static_cast<int>(rng() % 300),
                              40 + static_cast<int>(rng() % 200), owner, 0, 0, nullptr);
        // ChaosProc already runs during creation, so creation may fail and return 0.
        if (h) live.push_back(h);
        break;
      }
      case 2: {
        HWND p = pick();
        if (!p) break;
        HWND h = CreateWindow("Chaos", "", WS_CHILD | WS_VISIBLE | (rng() % 2 ? WS_BORDER : 0), x % 100,
                              y % 100, 10 + static_cast<int>(rng() % 80), 10 + static_cast<int>(rng() % 80),
                              p, static_cast<HMENU>(rng() % 100), 0, nullptr);
        if (h) live.push_back(h);
        break;
      }
      case 3: DestroyWindow(pick()); break;
      case 4: ShowWindow(pick(), static_cast<int>(rng() % 10)); break;
      case 5: MoveWindow(pick(), x, y, static_cast<int>(rng() % 400), static_cast<int>(rng() % 300), TRUE); break;
      case 6: SetFocus(pick()); break;
      case 7: PostMessage(pick(), WM_USER + static_cast<UINT>(rng() % 10), 0, 0); break;
      case 8: t::key_press(static_cast<UINT>('A' + rng() % 26), rng() % 8); break;
      case 9: if (HWND h = pick()) t::click(h, x % 60, y % 60, 1 + static_cast<int>(rng() % 2)); break;
      case 10: {
        RECT r{x % 100, y % 100, x % 100 + 30, y % 100 + 30};
        InvalidateRect(pick(), &r, rng() % 2);
        break;
      }
      case 11: ScrollWindow(pick(), static_cast<int>(rng() % 21) - 10, static_cast<int>(rng() % 21) - 10, nullptr, nullptr); break;
      case 12:
        SetTimer(pick(), static_cast<UINT>(1 + rng() % 3), static_cast<UINT>(1 + rng() % 50), nullptr);
        break;
      case 13: t::run_for(static_cast<DWORD>(rng() % 30)); break;
    }
    // Between these turns messages pile up, so posts, input and paints meet windows that have
    // changed or gone since.
    if (step % 7 == 0) t::run_until_idle();
    if (step % 25 != 0) continue;
    // The tree stays consistent: every child's parent lists it.
    for (HWND h : live) {
      if (!IsWindow(h)) continue;
      // For a top window GetParent would give the owner, not the tree parent, so the desktop
      // window is used instead.
      HWND p = GetWindowLong(h, GWL_STYLE) & WS_CHILD ? GetParent(h) : GetDesktopWindow();
      ASSERT_TRUE(IsWindow(p));
      bool listed = false;
      for (HWND c = GetWindow(p, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) listed |= c == h;
      ASSERT_TRUE(listed) << "step " << step;
    }
    HWND f = GetFocus();
    if (f) {
      ASSERT_TRUE(IsWindow(f));
    }
    HWND a = GetActiveWindow();
    if (a) {
      // A child can hold the focus but must not be the active window.
      ASSERT_TRUE(IsWindow(a) && !(GetWindowLong(a, GWL_STYLE) & WS_CHILD)) << step;
    }
    if (f) {
      ASSERT_FALSE(GetWindowLong(a, GWL_STYLE) & WS_CHILD);
    }
  }
  g_rng = nullptr;
  g_live = nullptr;
  // The globals are cleared first, so ChaosProc only does its default work while the windows are
  // torn down.
  t::reset_desktop();
  EXPECT_EQ(nbwin::handles::count(nbwin::handles::Kind::Window), windows_before);
}

}  // namespace
