// The message queue: posting against sending, filters and retrieval
// order, WM_QUIT, timers on the fake clock, registered messages and the
// descriptors the idle loop waits on.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "user/loop.h"
#include "win/time.h"
#include "wintest.h"

namespace {

using namespace wintest;

// Tests the message queue and its loop through windows whose procedures log what reaches them.
// Echo adds a window class that returns computed results, so a send shows by its return value and
// a post by when the log grows. Timers use a fake clock that the tests set and advance, or that a
// blocking wait moves on, so due times are exact. The log is shared, and tests clear it once
// set-up or an earlier step has filled it. The last tests cover descriptors, idle work and direct
// dispatch.
class Messages : public Desktop {};

// Drains the queue, dispatching everything.
std::vector<MSG> drain() {
  std::vector<MSG> got;
  MSG m;
  while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
    // The copy is taken before dispatch, so the result keeps the order of retrieval.
    got.push_back(m);
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
  return got;
}

LRESULT EchoProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  // Logging comes before any nested send, so an outer message stands ahead of the ones it causes.
  log().push_back({h, m, w, l});
  if (m == WM_USER) return static_cast<LRESULT>(w) * 2;
  // Each level adds 1 until w is 0, which goes to the default procedure and returns 0. Starting at
  // 5 gives a result of 5 from 6 calls.
  if (m == WM_USER + 1 && w > 0) {
    // Re-entrant: a send from inside a send.
    return 1 + SendMessage(h, WM_USER + 1, static_cast<WPARAM>(w - 1), 0);
  }
  return DefWindowProc(h, m, w, l);
}

class Echo : public Desktop {
 protected:
  void SetUp() override {
    Desktop::SetUp();
    WNDCLASS wc{};
    wc.lpfnWndProc = &EchoProc;
    wc.lpszClassName = "Echo";
    ASSERT_NE(RegisterClass(&wc), 0);
    hwnd = CreateWindow("Echo", "", WS_POPUP, 0, 0, 10, 10, 0, 0, 0, nullptr);
    ASSERT_NE(hwnd, 0);
    // Creating the window logs messages of its own; dropping them lets the tests count from zero.
    log().clear();
  }
  HWND hwnd = 0;
};

TEST_F(Echo, SendCallsAtOncePostWaitsForTheLoop) {
  EXPECT_EQ(SendMessage(hwnd, WM_USER, 21, 0), 42);
  EXPECT_EQ(count(hwnd, WM_USER), 1);
  EXPECT_EQ(SendMessage(hwnd, WM_USER + 1, 5, 0), 5);  // nested five deep
  EXPECT_EQ(count(hwnd, WM_USER + 1), 6);
  EXPECT_FALSE(InSendMessage());  // sends within the process
  log().clear();
  EXPECT_TRUE(PostMessage(hwnd, WM_USER, 1, 10));
  EXPECT_TRUE(PostMessage(hwnd, WM_USER, 2, 20));
  EXPECT_EQ(count(hwnd, WM_USER), 0);
  std::vector<MSG> got = drain();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].wParam, 1);
  EXPECT_EQ(got[1].lParam, 20);
  EXPECT_EQ(count(hwnd, WM_USER), 2);
  // No window has this handle, so the send returns 0 and no procedure runs.
  EXPECT_EQ(SendMessage(0x7777, WM_USER, 1, 0), 0);
}

TEST_F(Echo, PostFailsForGoneWindowsAndAFullQueue) {
  HWND gone = CreateWindow("Echo", "", WS_POPUP, 0, 0, 1, 1, 0, 0, 0, nullptr);
  DestroyWindow(gone);
  EXPECT_FALSE(PostMessage(gone, WM_USER, 0, 0));
  // The queue holds 1024 posted messages; the next post fails and doesn't push out an older one.
  for (int i = 0; i < 1024; ++i) ASSERT_TRUE(PostMessage(hwnd, WM_USER, 0, 0)) << i;
  EXPECT_FALSE(PostMessage(hwnd, WM_USER, 0, 0));
  MSG m;
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  EXPECT_TRUE(PostMessage(hwnd, WM_USER + 5, 0, 0));  // room again
  // 1024 less the one removed plus the one added is 1024 again.
  EXPECT_EQ(drain().size(), 1024u);
  // Messages posted to a window that goes are dropped with it.
  HWND brief = CreateWindow("Echo", "", WS_POPUP, 0, 0, 1, 1, 0, 0, 0, nullptr);
  PostMessage(brief, WM_USER, 0, 0);
  DestroyWindow(brief);
  EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_NOREMOVE));
}

TEST_F(Echo, PeekFiltersByWindowAndRange) {
  HWND other = CreateWindow("Echo", "", WS_POPUP, 0, 0, 1, 1, 0, 0, 0, nullptr);
  PostMessage(hwnd, WM_USER + 1, 1, 0);
  PostMessage(other, WM_USER + 2, 2, 0);
  PostMessage(hwnd, WM_USER + 3, 3, 0);
  PostMessage(other, WM_COMMAND, 4, 0);
  struct Case {
    HWND filter;
    UINT first, last;
    UINT remove;
    int want_wparam;  // 0: nothing
  } cases[] = {
      {other, 0, 0, PM_NOREMOVE, 2},           // window filter, left in place
      {0, WM_USER + 3, WM_USER + 3, PM_REMOVE, 3},  // range filter takes a later one
      {hwnd, WM_USER + 2, WM_USER + 2, PM_REMOVE, 0},  // both filters: nothing
      {0, WM_COMMAND, WM_COMMAND, PM_REMOVE, 4},
      {0, 0, 0, PM_REMOVE, 1},                  // oldest first
      {0, 0, 0, PM_REMOVE, 2},
      {0, 0, 0, PM_REMOVE, 0},                  // empty
  };
  // The cases share one queue and must run in this order. The first leaves message 2 in place, the
  // next ones take 3 and 4, and so 1 and 2 remain for the unfiltered reads.
  for (const Case& c : cases) {
    MSG m{};
    BOOL got = PeekMessage(&m, c.filter, c.first, c.last, c.remove);
    EXPECT_EQ(got != FALSE, c.want_wparam != 0) << c.want_wparam;
    if (got) {
      EXPECT_EQ(m.wParam, c.want_wparam);
    }
  }
}

TEST_F(Echo, RetrievalOrderPostedInputPaintTimer) {
  HWND w = top("Order");
  nbwin::testing::run_until_idle();
  SetTimer(w, 1, 10, nullptr);
  // The timer was set for 10 ms, so a jump of 20 makes it due before any message is read.
  nbwin::testing::advance_clock(20);
  InvalidateRect(w, nullptr, TRUE);
  nbwin::testing::key_down('A');
  PostMessage(w, WM_USER + 9, 0, 0);
  PostQuitMessage(3);
  std::vector<UINT> order;
  MSG m;
  // GetMessage returns zero on WM_QUIT, which ends this loop with the key, the paint and the timer
  // still waiting for the second one.
  while (GetMessage(&m, 0, 0, 0)) {
    order.push_back(m.message);
    DispatchMessage(&m);
    if (m.message == WM_TIMER) KillTimer(w, 1);
  }
  EXPECT_EQ(m.message, WM_QUIT);
  EXPECT_EQ(m.wParam, 3);
  // WM_QUIT comes after posted messages, ahead of input.
  EXPECT_EQ(order, (std::vector<UINT>{WM_USER + 9}));
  order.clear();
  while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
    order.push_back(m.message);
    // Dispatching matters here: WM_PAINT keeps coming back until the window has validated its
    // area.
    DispatchMessage(&m);
    if (m.message == WM_TIMER) KillTimer(w, 1);
  }
  // There is no WM_CHAR in the list because this loop doesn't call TranslateMessage.
  EXPECT_EQ(order, (std::vector<UINT>{WM_KEYDOWN, WM_PAINT, WM_TIMER}));
}

TEST_F(Echo, MessageTimeIsWhenPosted) {
  nbwin::testing::set_tick(5000);
  PostMessage(hwnd, WM_USER, 0, 0);
  nbwin::testing::advance_clock(250);
  MSG m;
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  // The stamp stays at the posting time although the clock has reached 5250 by the time of
  // reading.
  EXPECT_EQ(m.time, 5000u);
  EXPECT_EQ(GetMessageTime(), 5000u);
}

std::vector<std::pair<UINT, DWORD>> g_ticks;

void TimerCallback(HWND, UINT msg, UINT id, DWORD time) {
  EXPECT_EQ(msg, static_cast<UINT>(WM_TIMER));
  g_ticks.push_back({id, time});
}

TEST_F(Echo, TimersRunOnTheFakeClock) {
  nbwin::testing::set_tick(1000);
  EXPECT_EQ(SetTimer(hwnd, 7, 100, nullptr), 7u);
  // This stops at 1099, one tick before the timer is due.
  nbwin::testing::run_for(99);
  EXPECT_EQ(count(hwnd, WM_TIMER), 0);
  nbwin::testing::run_for(251);  // to 1350: due at 1100, 1200, 1300
  EXPECT_EQ(count(hwnd, WM_TIMER), 3);
  EXPECT_EQ(find(hwnd, WM_TIMER)->wp, 7);
  // Time that passes without the loop running makes one WM_TIMER, not many.
  log().clear();
  nbwin::testing::advance_clock(1000);
  nbwin::testing::run_until_idle();
  EXPECT_EQ(count(hwnd, WM_TIMER), 1);
  // Setting the same id again restarts it; KillTimer stops it.
  log().clear();
  SetTimer(hwnd, 7, 500, nullptr);
  // One tick short of the new 500 interval. The old interval of 100 would have fired by now, so
  // silence shows that it was replaced.
  nbwin::testing::run_for(499);
  EXPECT_EQ(count(hwnd, WM_TIMER), 0);
  EXPECT_TRUE(KillTimer(hwnd, 7));
  EXPECT_FALSE(KillTimer(hwnd, 7));
  nbwin::testing::run_for(2000);
  EXPECT_EQ(count(hwnd, WM_TIMER), 0);
}

TEST_F(Echo, BlockingWaitsMoveTheFakeClockToTheNextTimer) {
  nbwin::testing::set_tick(1000);
  SetTimer(hwnd, 1, 300, nullptr);
  SetTimer(hwnd, 2, 700, nullptr);
  MSG m;
  // With nothing queued, the wait itself moves the clock from 1000 to the first due time, 1300.
  ASSERT_TRUE(GetMessage(&m, 0, 0, 0));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_TIMER));
  EXPECT_EQ(m.wParam, 1);
  EXPECT_EQ(GetTickCount(), 1300u);
  // Left running, this timer would be due again at 1600, ahead of the other one at 1700.
  KillTimer(hwnd, 1);
  WaitMessage();
  EXPECT_EQ(GetTickCount(), 1700u);
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.wParam, 2);
  KillTimer(hwnd, 2);
}

TEST_F(Echo, TimerCallbacksAndWindowlessTimers) {
  g_ticks.clear();
  nbwin::testing::set_tick(0);
  // Without a window the id passed in is ignored and the call returns a new one, which KillTimer
  // needs later.
  UINT a = SetTimer(0, 0, 50, &TimerCallback);
  UINT b = SetTimer(0, 0, 120, &TimerCallback);
  EXPECT_NE(a, 0u);
  EXPECT_NE(b, 0u);
  EXPECT_NE(a, b);
  SetTimer(hwnd, 3, 30, &TimerCallback);
  nbwin::testing::run_for(150);
  // The callback runs instead of the window procedure.
  EXPECT_EQ(count(hwnd, WM_TIMER), 0);
  // The intervals are 30, 50 and 120 up to tick 150. Two timers are due together at 120 and at
  // 150, and there the windowless one, which was set earlier, comes first.
  std::vector<std::pair<UINT, DWORD>> want = {{3, 30}, {a, 50}, {3, 60}, {3, 90},
                                              {a, 100}, {b, 120}, {3, 120}, {a, 150}, {3, 150}};
  EXPECT_EQ(g_ticks, want);
  EXPECT_TRUE(KillTimer(0, a));
  // A destroyed window takes its timers along.
  DestroyWindow(hwnd);
  EXPECT_FALSE(KillTimer(hwnd, 3));
}

TEST_F(Messages, RegisteredMessagesShareNumbersByName) {
  UINT a = RegisterWindowMessage("NB400DSP 5250 Keystroke");
  UINT b = RegisterWindowMessage("nb400dsp 5250 keystroke");
  UINT c = RegisterWindowMessage("Hex mode key");
  // Registered messages lie between 0xC000 and 0xFFFF, apart from the WM_USER range.
  EXPECT_GE(a, 0xC000u);
  EXPECT_LE(a, 0xFFFFu);
  // Names are compared without regard to case.
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(RegisterWindowMessage(""), 0u);
  EXPECT_EQ(RegisterWindowMessage(nullptr), 0u);
  // A registered message travels like any other.
  HWND h = top();
  PostMessage(h, a, 1, 2);
  nbwin::testing::run_until_idle();
  EXPECT_EQ(count(h, a), 1);
}

TEST_F(Messages, InputFiltersPickKeysOrMouseOutOfOrder) {
  HWND h = top("Filters");
  nbwin::testing::run_until_idle();
  nbwin::testing::key_down('M');
  nbwin::testing::mouse_down(h, 3, 4);
  MSG m;
  // The range filter reaches past the older key press and leaves it in the queue.
  ASSERT_TRUE(PeekMessage(&m, 0, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_LBUTTONDOWN));
  EXPECT_EQ(m.lParam, MAKELPARAM(3, 4));
  EXPECT_FALSE(PeekMessage(&m, 0, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE));
  ASSERT_TRUE(PeekMessage(&m, 0, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_KEYDOWN));
  EXPECT_EQ(m.wParam, 'M');
  // The key is now down as far as GetKeyState knows.
  EXPECT_LT(GetKeyState('M'), 0);
  EXPECT_EQ(GetKeyState(VK_LBUTTON) & 0x8000, 0x8000);
  // The releases keep the key and the button from staying down after the test.
  nbwin::testing::key_up('M');
  nbwin::testing::mouse_up(h, 3, 4);
  nbwin::testing::run_until_idle();
}

TEST_F(Messages, BroadcastReachesEveryTopLevelWindow) {
  HWND a = top("A");
  HWND b = top("B", WS_POPUP);
  HWND c = child(a, 1, 0, 0, 5, 5);
  log().clear();
  EXPECT_TRUE(PostMessage(HWND_BROADCAST, WM_USER + 4, 0, 0));
  SendMessage(HWND_BROADCAST, WM_USER + 5, 0, 0);
  nbwin::testing::run_until_idle();
  for (HWND h : {a, b}) {
    EXPECT_EQ(count(h, WM_USER + 4), 1);
    EXPECT_EQ(count(h, WM_USER + 5), 1);
  }
  // The child has a parent, so a broadcast passes it by.
  EXPECT_EQ(count(c, WM_USER + 4), 0);
}

TEST_F(Messages, QuitEndsGetMessage) {
  PostQuitMessage(9);
  MSG m;
  EXPECT_FALSE(GetMessage(&m, 0, 0, 0));
  EXPECT_EQ(m.message, WM_QUIT);
  EXPECT_EQ(m.wParam, 9);
  // A window filter does not see WM_QUIT.
  HWND h = top();
  nbwin::testing::run_until_idle();
  PostQuitMessage(1);
  // The filtered read leaves the quit request pending, so the next run of the loop finds it,
  // returns false and records the code.
  EXPECT_FALSE(PeekMessage(&m, h, 0, 0, PM_REMOVE));
  EXPECT_FALSE(nbwin::testing::run_until_idle());
  EXPECT_EQ(nbwin::testing::quit_code(), 1);
}

struct Pipe {
  int fd[2];
  // Non-blocking ends are what let OnReadable read until the pipe is empty without hanging on the
  // last read.
  Pipe() { EXPECT_EQ(pipe2(fd, O_NONBLOCK), 0); }
  ~Pipe() {
    close(fd[0]);
    close(fd[1]);
  }
};

// OnReadable gets a null context pointer, so it finds its target window here.
HWND g_notify = 0;

void OnReadable(int fd, short, void*) {
  char buf[16];
  // The pipe is emptied because POLLIN stays set while data remains, and the loop would call back
  // again.
  while (read(fd, buf, sizeof buf) > 0) {
  }
  PostMessage(g_notify, WM_USER + 20, 0, 0);
}

TEST_F(Messages, WatchedDescriptorsWakeTheLoop) {
  g_notify = top();
  nbwin::testing::run_until_idle();
  Pipe p;
  int id = nbwin::loop::watch_fd(p.fd[0], POLLIN, &OnReadable, nullptr);
  ASSERT_EQ(write(p.fd[1], "x", 1), 1);
  // WaitMessage returns once the descriptor has turned into a message.
  WaitMessage();
  MSG m;
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_USER + 20u);
  nbwin::loop::unwatch(id);
  ASSERT_EQ(write(p.fd[1], "y", 1), 1);
  // The "y" is still unread in the pipe, so a watch that was still active would post a message
  // here.
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
}

int g_idle_runs = 0;
void CountIdle(void*) { ++g_idle_runs; }

TEST_F(Messages, IdleWorkRunsWhenTheQueueIsEmpty) {
  g_idle_runs = 0;
  int id = nbwin::loop::add_idle(&CountIdle, nullptr);
  MSG m;
  for (int i = 0; i < 5; ++i) PeekMessage(&m, 0, 0, 0, PM_REMOVE);
  // Each read of an empty queue runs the idle work at least once; more runs are allowed.
  EXPECT_GE(g_idle_runs, 5);
  nbwin::loop::remove_idle(id);
  int before = g_idle_runs;
  PeekMessage(&m, 0, 0, 0, PM_REMOVE);
  EXPECT_EQ(g_idle_runs, before);
  EXPECT_TRUE(nbwin::loop::queue_idle());
}

TEST_F(Messages, DispatchGoesToTheCurrentProcedure) {
  HWND h = top();
  // The message is built by hand, as dispatching needs only the structure and not the queue.
  MSG m{};
  m.hwnd = h;
  m.message = WM_USER + 30;
  log().clear();
  DispatchMessage(&m);
  EXPECT_EQ(count(h, WM_USER + 30), 1);
  m.hwnd = 0x7777;
  // An unknown window and a null message both return 0.
  EXPECT_EQ(DispatchMessage(&m), 0);
  EXPECT_EQ(DispatchMessage(nullptr), 0);
}

}  // namespace
