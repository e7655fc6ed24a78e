// Hooks: the keyboard hook sees keys before the window and can eat them,
// chains pass on through CallNextHookEx, the get-message hook sees and
// changes what the loop returns, and message filters serve modal loops.
#include "wintest.h"

namespace {

using namespace wintest;
namespace t = nbwin::testing;

// One shared record for the four hook procedures in this test. RewriteHook and F1Filter use `wp`
// for the message number and leave `lp` and the log size at 0, so those two fields mean something
// only for the keyboard hooks.
struct HookCall {
  int hook;  // which hook procedure
  int code;
  WPARAM wp;
  LPARAM lp;
  size_t window_messages_before;  // log size when the hook ran
};

// The static vector outlives each test, so SetUp has to clear it.
std::vector<HookCall>& calls() {
  static std::vector<HookCall> c;
  return c;
}

// A nonzero handle tells TearDown that the hook is still installed. A test that unhooks one itself
// must set it back to 0.
HHOOK g_first = 0, g_second = 0;
WPARAM g_eat = 0;  // the key the newest hook consumes

// Records before passing on, so the log size is taken before the rest of the chain runs.
LRESULT FirstHook(int code, WPARAM wp, LPARAM lp) {
  calls().push_back({1, code, wp, lp, log().size()});
  return CallNextHookEx(g_first, code, wp, lp);
}

// An eaten key is still recorded, because the push comes first. Negative codes must go on down the
// chain untouched, hence the test on `code`. Returning 1 without CallNextHookEx both drops the key
// and keeps older hooks from seeing it.
LRESULT SecondHook(int code, WPARAM wp, LPARAM lp) {
  calls().push_back({2, code, wp, lp, log().size()});
  if (code >= 0 && wp == g_eat) return 1;
  return CallNextHookEx(g_second, code, wp, lp);
}

class Hooks : public Desktop {
 protected:
  // The log is cleared last, after the window's creation messages have been handled, so tests can
  // count from zero.
  void SetUp() override {
    Desktop::SetUp();
    calls().clear();
    g_eat = 0;
    hwnd = top("Hooked");
    t::run_until_idle();
    log().clear();
  }
  // Hooks go before the base class tears down, and the handles are zeroed for the next test.
  void TearDown() override {
    if (g_first) UnhookWindowsHookEx(g_first);
    if (g_second) UnhookWindowsHookEx(g_second);
    g_first = g_second = 0;
    Desktop::TearDown();
  }
  HWND hwnd = 0;
};

TEST_F(Hooks, KeyboardHookSeesKeysBeforeTheWindow) {
  g_first = SetWindowsHookEx(WH_KEYBOARD, &FirstHook, 0, 0);
  ASSERT_NE(g_first, 0);
  t::key_press('A');
  t::run_until_idle();
  ASSERT_EQ(calls().size(), 2u);  // down and up
  EXPECT_EQ(calls()[0].code, HC_ACTION);
  EXPECT_EQ(calls()[0].wp, 'A');
  // The low word is the repeat count 1 and 0x1E is the scan code of A. The release adds bits 30
  // and 31 (0xC0000000): key was down, key is going up.
  EXPECT_EQ(static_cast<uint32_t>(calls()[0].lp), 0x001E0001u);
  EXPECT_EQ(static_cast<uint32_t>(calls()[1].lp), 0xC01E0001u);
  EXPECT_EQ(calls()[0].window_messages_before, 0u);  // the window had nothing yet
  EXPECT_EQ(count(hwnd, WM_KEYDOWN), 1);
  EXPECT_EQ(count(hwnd, WM_CHAR), 1);
}

TEST_F(Hooks, NewestHookFirstAndEatenKeysNeverArrive) {
  g_first = SetWindowsHookEx(WH_KEYBOARD, &FirstHook, 0, 0);
  g_second = SetWindowsHookEx(WH_KEYBOARD, &SecondHook, 0, 0);
  g_eat = 'X';
  t::key_press('X');
  t::key_press('Y');
  t::run_until_idle();
  std::vector<int> order;
  for (const HookCall& c : calls()) order.push_back(c.hook);
  // X (down, up) stops at the newest hook; Y passes through both.
  EXPECT_EQ(order, (std::vector<int>{2, 2, 2, 1, 2, 1}));
  // The one WM_KEYDOWN and the one WM_CHAR both belong to Y; an eaten key-down yields no character
  // either.
  EXPECT_EQ(count(hwnd, WM_KEYDOWN), 1);
  EXPECT_EQ(find(hwnd, WM_KEYDOWN)->wp, 'Y');
  EXPECT_EQ(count(hwnd, WM_CHAR), 1);
  // Unhooked, a hook sees nothing more.
  EXPECT_TRUE(UnhookWindowsHookEx(g_second));
  EXPECT_FALSE(UnhookWindowsHookEx(g_second));
  g_second = 0;
  calls().clear();
  log().clear();
  t::key_press('X');
  t::run_until_idle();
  // `g_eat` is still 'X', so the key arriving now shows that SecondHook is really out of the
  // chain.
  ASSERT_EQ(calls().size(), 2u);
  EXPECT_EQ(calls()[0].hook, 1);
  EXPECT_EQ(count(hwnd, WM_KEYDOWN), 1);
}

TEST_F(Hooks, PeekingWithoutRemovingTellsTheHook) {
  g_first = SetWindowsHookEx(WH_KEYBOARD, &FirstHook, 0, 0);
  t::key_down('B');
  MSG m;
  // PM_NOREMOVE leaves the key-down queued, so the hook sees the same key twice, with a different
  // code each time.
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_NOREMOVE));
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  ASSERT_EQ(calls().size(), 2u);
  EXPECT_EQ(calls()[0].code, HC_NOREMOVE);
  EXPECT_EQ(calls()[1].code, HC_ACTION);
  t::key_up('B');
  t::run_until_idle();
}

// `lp` points at the message about to be returned, so writing to it changes what the loop
// dispatches: WM_USER + 1 posted with 1 arrives with 99.
LRESULT RewriteHook(int code, WPARAM, LPARAM lp) {
  if (code == HC_ACTION) {
    auto* m = reinterpret_cast<MSG*>(lp);
    if (m->message == WM_USER + 1) m->wParam = 99;
    calls().push_back({3, code, static_cast<WPARAM>(m->message), 0, 0});
  }
  return 0;
}

TEST_F(Hooks, GetMessageHookSeesAndChangesMessages) {
  HHOOK h = SetWindowsHookEx(WH_GETMESSAGE, &RewriteHook, 0, 0);
  ASSERT_NE(h, 0);
  PostMessage(hwnd, WM_USER + 1, 1, 0);
  PostMessage(hwnd, WM_USER + 2, 2, 0);
  t::run_until_idle();
  ASSERT_EQ(calls().size(), 2u);
  EXPECT_EQ(calls()[0].wp, WM_USER + 1u);
  EXPECT_EQ(find(hwnd, WM_USER + 1)->wp, 99);
  EXPECT_EQ(find(hwnd, WM_USER + 2)->wp, 2);
  // Peeking without removing does not call it.
  calls().clear();
  PostMessage(hwnd, WM_USER + 1, 1, 0);
  MSG m;
  PeekMessage(&m, 0, 0, 0, PM_NOREMOVE);
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(m.wParam, 1);
  UnhookWindowsHookEx(h);
}

// A nonzero result means the filter took the message, and CallMsgFilter reports it as TRUE.
// Declined messages are recorded too.
LRESULT F1Filter(int code, WPARAM, LPARAM lp) {
  auto* m = reinterpret_cast<MSG*>(lp);
  calls().push_back({4, code, static_cast<WPARAM>(m->message), 0, 0});
  return m->message == WM_KEYDOWN && m->wParam == VK_F1 ? 1 : 0;
}

TEST_F(Hooks, MessageFiltersServeModalLoops) {
  MSG f1{hwnd, WM_KEYDOWN, VK_F1, 0, 0, {0, 0}};
  MSG other{hwnd, WM_KEYDOWN, VK_F2, 0, 0, {0, 0}};
  EXPECT_FALSE(CallMsgFilter(&f1, MSGF_DIALOGBOX));  // nobody hooked
  HHOOK h = SetWindowsHookEx(WH_MSGFILTER, &F1Filter, 0, 0);
  EXPECT_TRUE(CallMsgFilter(&f1, MSGF_DIALOGBOX));
  EXPECT_FALSE(CallMsgFilter(&other, MSGF_MENU));
  ASSERT_EQ(calls().size(), 2u);
  EXPECT_EQ(calls()[0].code, MSGF_DIALOGBOX);
  EXPECT_EQ(calls()[1].code, MSGF_MENU);
  UnhookWindowsHookEx(h);
  EXPECT_EQ(SetWindowsHookEx(WH_CBT, &F1Filter, 0, 0), 0);  // not served
}

TEST_F(Hooks, OldStyleHooksAndProcedureInstances) {
  HOOKPROC inst = MakeProcInstance(&SecondHook, 0);
  EXPECT_EQ(inst, &SecondHook);
  FARPROC raw = MakeProcInstance(reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&FirstHook)), 0);
  EXPECT_EQ(raw, reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&FirstHook)));
  FreeProcInstance(raw);
  g_eat = 'Z';
  // The old-style call is undone by hook type and procedure, not by handle. `g_second` can stay 0
  // here because SecondHook eats both Z messages before it reaches CallNextHookEx.
  HHOOK h = SetWindowsHook(WH_KEYBOARD, inst);
  ASSERT_NE(h, 0);
  t::key_press('Z');
  t::run_until_idle();
  EXPECT_EQ(count(hwnd, WM_KEYDOWN), 0);
  EXPECT_TRUE(UnhookWindowsHook(WH_KEYBOARD, inst));
  EXPECT_FALSE(UnhookWindowsHook(WH_KEYBOARD, inst));
  log().clear();
  t::key_press('Z');
  t::run_until_idle();
  EXPECT_EQ(count(hwnd, WM_KEYDOWN), 1);
  HHOOK none = 0;
  EXPECT_EQ(DefHookProc(0, 0, 0, &none), 0);
}

}  // namespace
