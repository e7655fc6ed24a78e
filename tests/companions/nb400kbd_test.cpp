// The keyboard hook library on the headless desktop: registrations and the
// hook's life, the keys it hands to a registered window, the screen copy.
#include "nb400kbd.h"

#include <gtest/gtest.h>

#include <vector>

#include "testsupport.h"
#include "win/testing.h"
#include "windows.h"

namespace {

namespace t = nbwin::testing;

// Tests the hook at two levels: decide() gets plain key events from a table, and the fixture
// drives the installed hook with windows and simulated keys. The session windows share one window
// procedure that appends the messages of interest to g_got, and of() picks out one kind. Posted
// messages arrive only when the queue is run, so the key tests call run_until_idle before they
// look. Successful registrations made through reg() are listed for TearDown to undo.
struct Received {
  UINT msg;
  WPARAM wp;
  LPARAM lp;
};
// Shared by the windows of the test class and stored without the window handle, so a test can't
// tell from it which window got a message. SetUp empties it.
std::vector<Received> g_got;

LRESULT recorder(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  // RegisterWindowMessage returns numbers from 0xC000 up, so this catches the F10 and Print Screen
  // messages without naming them.
  if (m >= 0xC000 || m == WM_KEYDOWN || m == WM_SYSKEYDOWN || m == WM_SYSKEYUP || m == WM_KEYUP)
    g_got.push_back({m, wp, lp});
  return DefWindowProc(h, m, wp, lp);
}

class Hook : public ::testing::Test {
 protected:
  void SetUp() override {
    t::reset_desktop();
    g_got.clear();
    WNDCLASS wc{};
    wc.lpfnWndProc = recorder;
    wc.lpszClassName = "KbdTestSession";
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    RegisterClass(&wc);
    f10 = RegisterWindowMessage("NB400DSP F10 msg");
    print = RegisterWindowMessage("NB400DSP Printkey msg");
  }
  void TearDown() override {
    // One removal per entry, because a window registered several times is listed, and must be
    // removed, just as often.
    for (HWND h : registered) FHOOKSETUP(0, 0, h);
    t::reset_desktop();
  }
  HWND session(const char* title, int x = 10, int y = 10) {
    HWND h = CreateWindow("KbdTestSession", title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, x, y, 200, 120, 0,
                          0, 0, nullptr);
    return h;
  }
  // A failed ASSERT leaves only this helper, not the calling test, and the window is then not
  // listed for removal.
  void reg(HWND h) {
    ASSERT_EQ(FHOOKSETUP(1, 0, h), 0);
    registered.push_back(h);
  }
  // Keeps the order of arrival, so with a press and a release, index 0 is the press and index 1
  // the release.
  std::vector<Received> of(UINT msg) {
    std::vector<Received> r;
    for (const Received& g : g_got)
      if (g.msg == msg) r.push_back(g);
    return r;
  }
  nbtest::ScopedWinDir windir;
  std::vector<HWND> registered;
  UINT f10 = 0, print = 0;
};

TEST(HookDecision, KeysAndTransitions) {
  using nb400kbd::Action;
  // Bit 30 says the key was already down and bit 31 that it is being released. A first press has
  // neither, a repeat has bit 30, and a release has both.
  const LPARAM down = 1, repeat = LPARAM{1} << 30, up = (LPARAM{1} << 31) | (LPARAM{1} << 30);
  // Rows differ in few fields to show what decides. The first row and the one with code -1 share
  // all other inputs, yet one posts and the other passes, since a hook must pass on negative
  // codes. The Ctrl+Shift+Space rows have focus_registered false, so the copy does not depend on
  // registration.
  struct Case {
    const char* what;
    WORD vk;
    LPARAM data;
    bool ctrl, shift, alt, focus_registered;
    int code;
    Action want;
  } cases[] = {
      {"F10 down on a registered window", VK_F10, down, false, false, false, true, 0, Action::PostF10},
      {"F10 up is swallowed", VK_F10, up, false, false, false, true, 0, Action::Swallow},
      {"F10 elsewhere passes", VK_F10, down, false, false, false, false, 0, Action::Pass},
      {"F10 with a negative code passes", VK_F10, down, false, false, false, true, -1, Action::Pass},
      {"Alt+Print Screen down", VK_SNAPSHOT, down, false, false, true, true, 0, Action::PostPrintKey},
      {"Alt+Print Screen up too", VK_SNAPSHOT, up, false, false, true, true, 0, Action::PostPrintKey},
      {"Print Screen without Alt", VK_SNAPSHOT, down, false, false, false, true, 0, Action::Pass},
      {"Ctrl+Shift+Space copies", VK_SPACE, down, true, true, false, false, 0, Action::CopyWindow},
      {"its repeats only swallow", VK_SPACE, repeat, true, true, false, false, 0, Action::Swallow},
      {"its release only swallows", VK_SPACE, up, true, true, false, false, 0, Action::Swallow},
      {"Ctrl+Space passes", VK_SPACE, down, true, false, false, false, 0, Action::Pass},
      {"another key passes", VK_F9, down, false, false, false, true, 0, Action::Pass},
  };
  for (const Case& c : cases) {
    nb400kbd::KeyEvent e;
    e.vk = c.vk;
    e.key_data = c.data;
    e.ctrl = c.ctrl;
    e.shift = c.shift;
    e.alt = c.alt;
    e.focus_registered = c.focus_registered;
    e.code = c.code;
    EXPECT_EQ(nb400kbd::decide(e), c.want) << c.what;
  }
}

TEST_F(Hook, InstalledFromTheFirstRegistrationToTheLastRemoval) {
  HWND a = session("A"), b = session("B");
  EXPECT_FALSE(nb400kbd::hook_installed());
  reg(a);
  reg(b);
  EXPECT_TRUE(nb400kbd::hook_installed());
  EXPECT_EQ(nb400kbd::registered_count(), 2);
  EXPECT_EQ(FHOOKSETUP(0, 0, a), 0);
  EXPECT_TRUE(nb400kbd::hook_installed()) << "one registration left";
  // The refused removal must not touch the entry of b, or the hook would go while b still needs
  // it.
  EXPECT_EQ(FHOOKSETUP(0, 0, a), 1) << "not registered any more";
  EXPECT_TRUE(nb400kbd::hook_installed());
  EXPECT_EQ(FHOOKSETUP(0, 0, b), 0);
  EXPECT_FALSE(nb400kbd::hook_installed());
  registered.clear();
}

TEST_F(Hook, TableHoldsThirtyTwoRegistrations) {
  HWND a = session("A");
  for (int i = 0; i < nb400kbd::kMaxWindows; ++i) reg(a);  // the same window, many entries
  EXPECT_EQ(FHOOKSETUP(1, 0, a), 1) << "a 33rd registration";
  EXPECT_EQ(nb400kbd::registered_count(), nb400kbd::kMaxWindows);
  // An entry whose window is gone is taken back for the next one.
  HWND gone = session("gone");
  // Takes out one of the 32 entries for the same window; 31 stay, and the next window fills the
  // table again.
  EXPECT_EQ(FHOOKSETUP(0, 0, a), 0);
  registered.pop_back();
  reg(gone);
  // Destroyed without being unregistered, so its entry stays behind in a full table. Registering C
  // can succeed only by reusing that entry, which is why the count is still 32.
  DestroyWindow(gone);
  registered.pop_back();
  reg(session("C"));
  EXPECT_EQ(nb400kbd::registered_count(), nb400kbd::kMaxWindows);
}

TEST_F(Hook, F10AndAltPrintScreenReachTheRegisteredWindowAsMessages) {
  HWND a = session("A");
  reg(a);
  SetFocus(a);
  t::key_press(VK_F10);
  t::run_until_idle();
  // One message for a press and a release: the press is posted and the release is only swallowed.
  ASSERT_EQ(of(f10).size(), 1u);
  EXPECT_EQ(of(f10)[0].wp, VK_F10);
  EXPECT_EQ(of(WM_SYSKEYDOWN).size() + of(WM_SYSKEYUP).size(), 0u) << "never as a system key";

  g_got.clear();
  // Alt goes down first and up last, because Print Screen passes through the hook unless Alt is
  // held.
  t::key_down(VK_MENU);
  t::key_down(VK_SNAPSHOT);
  t::key_up(VK_SNAPSHOT);
  t::key_up(VK_MENU);
  t::run_until_idle();
  std::vector<Received> p = of(print);
  ASSERT_EQ(p.size(), 2u) << "down and up";
  for (const Received& r : p) {
    EXPECT_EQ(r.wp, VK_SNAPSHOT);
    // A release normally has bit 30 set, so for the second message this shows that the hook
    // changed the value and did not just forward it.
    EXPECT_EQ((r.lp >> 30) & 1, 0) << "previous-state bit cleared";
  }
  EXPECT_EQ((p[1].lp >> 31) & 1, 1) << "the release";
}

TEST_F(Hook, F10GoesOnAsUsualInAnUnregisteredWindow) {
  HWND a = session("A"), other = session("other", 300, 10);
  reg(a);
  SetFocus(other);
  t::key_press(VK_F10);
  t::run_until_idle();
  // Both windows record into the same list, so empty means that neither the focused window nor the
  // registered one got the message.
  EXPECT_TRUE(of(f10).empty());
  EXPECT_FALSE(of(WM_SYSKEYDOWN).empty()) << "the window got its own F10";
}

TEST_F(Hook, CtrlShiftSpaceCopiesTheFocusedTopLevelWindowOncePerPress) {
  HWND a = session("A", 40, 30);
  reg(a);
  // The focus is put on a 50 by 20 child, so the size checks below fail if the child is copied in
  // place of its top-level window.
  HWND child = CreateWindow("EDIT", "", WS_CHILD | WS_VISIBLE, 5, 5, 50, 20, a, 0, 0, nullptr);
  SetFocus(child);
  t::key_down(VK_CONTROL);
  t::key_down(VK_SHIFT);
  t::key_down(VK_SPACE);
  t::run_until_idle();
  ASSERT_TRUE(IsClipboardFormatAvailable(CF_BITMAP));
  ASSERT_TRUE(OpenClipboard(a));
  // The clipboard owns this bitmap, so the test must not delete it. The handle is kept to compare
  // with the one found after the repeats.
  HBITMAP first = static_cast<HBITMAP>(GetClipboardData(CF_BITMAP));
  CloseClipboard();
  BITMAP bm{};
  ASSERT_NE(GetObject(first, sizeof bm, &bm), 0);
  RECT r;
  GetWindowRect(a, &r);
  EXPECT_EQ(bm.bmWidth, r.right - r.left);
  EXPECT_EQ(bm.bmHeight, r.bottom - r.top);

  t::key_repeat(VK_SPACE, 3);
  t::key_up(VK_SPACE);
  t::key_up(VK_SHIFT);
  t::key_up(VK_CONTROL);
  t::run_until_idle();
  ASSERT_TRUE(OpenClipboard(a));
  EXPECT_EQ(GetClipboardData(CF_BITMAP), first) << "repeats and the release copy nothing";
  CloseClipboard();
  EXPECT_TRUE(of(WM_KEYDOWN).empty() || of(WM_KEYDOWN).back().wp != VK_SPACE) << "the space is swallowed";
}

}  // namespace
