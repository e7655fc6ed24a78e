// Programs on one desktop: this test joins a private desktop (its own
// broker in a scratch folder) and starts the deskpeer program two or three
// times, then finds the peers' windows, reads their words and titles,
// sends and posts registered messages both ways, shares atoms, blocks and
// the clipboard, holds a DDE conversation, ends the session, and kills a
// peer in the middle of a send.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/client.h"
#include "user/loop.h"
#include "locres.h"
#include "user/clipboard.h"
#include "testsupport.h"
#include "win/shared_segment.h"
#include "windows.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Peer {
  pid_t pid = 0;
  int out = -1;
  HWND hwnd = 0;
};

// Reads one line from the peer's standard output, waiting at most `ms`.
std::string read_line(int fd, int ms) {
  std::string line;
  auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < end) {
    char c;
    ssize_t n = read(fd, &c, 1);
    if (n == 1) {
      if (c == '\n') return line;
      line += c;
    } else if (n == 0) {
      return line;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  return line;
}

Peer start_peer(const std::string& title) {
  Peer p;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return p;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  std::string exe = nbtest::program_dir() + "/deskpeer";
  // One argument per word: the peer's command line joins them again.
  std::vector<std::string> words;
  for (size_t at = 0; at < title.size();) {
    size_t sp = title.find(' ', at);
    if (sp == std::string::npos) sp = title.size();
    words.push_back(title.substr(at, sp - at));
    at = sp + 1;
  }
  std::vector<char*> argv = {const_cast<char*>("deskpeer")};
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int rc = posix_spawn(&p.pid, exe.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    p.pid = 0;
    return p;
  }
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  p.out = fds[0];
  std::string ready = read_line(p.out, 10000);
  if (ready.rfind("ready ", 0) == 0) p.hwnd = static_cast<HWND>(std::atoi(ready.c_str() + 6));
  return p;
}

// Exit code of a peer that ends within `ms`, -1 if it does not.
int wait_exit(Peer& p, int ms) {
  auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < end) {
    int status;
    pid_t r = waitpid(p.pid, &status, WNOHANG);
    if (r == p.pid) {
      p.pid = 0;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return -1;
}

void stop_peer(Peer& p) {
  if (p.pid > 0) {
    kill(p.pid, SIGKILL);
    waitpid(p.pid, nullptr, 0);
  }
  if (p.out >= 0) close(p.out);
  p = Peer{};
}

// Runs our message loop until `done` holds or `ms` pass.
bool pump_until(const std::function<bool()>& done, int ms = 5000) {
  auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < end) {
    MSG m;
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    if (done()) return true;
  }
  return done();
}

HGLOBAL text_block(const std::string& s, UINT flags = GMEM_MOVEABLE | GMEM_DDESHARE) {
  HGLOBAL h = GlobalAlloc(flags, static_cast<DWORD>(s.size() + 1));
  std::memcpy(GlobalLock(h), s.c_str(), s.size() + 1);
  GlobalUnlock(h);
  return h;
}

std::string block_text(HANDLE h, size_t skip = 0) {
  const char* p = static_cast<const char*>(GlobalLock(h));
  if (!p) return "<gone>";
  std::string s(p + skip, strnlen(p + skip, GlobalSize(h) - skip));
  GlobalUnlock(h);
  return s;
}

std::string atom_text(ATOM a) {
  char buf[256] = {};
  if (!GlobalGetAtomName(a, buf, sizeof buf)) return "<none>";
  return buf;
}

// What our own window hears: the DDE messages, and pings sent back to us.
struct Heard {
  UINT msg;
  WPARAM wp;
  LPARAM lp;
};
std::vector<Heard> g_heard;
UINT g_ping;
bool g_refuse_end = false;

LRESULT TestProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == g_ping) return static_cast<LRESULT>(wp) * 2 + 1;
  if ((msg >= WM_DDE_FIRST && msg <= WM_DDE_LAST) || msg == WM_QUERYENDSESSION ||
      msg == WM_ENDSESSION) {
    g_heard.push_back({msg, wp, lp});
    if (msg == WM_QUERYENDSESSION) return g_refuse_end ? FALSE : TRUE;
    return 0;
  }
  return DefWindowProc(h, msg, wp, lp);
}

const Heard* heard(UINT msg) {
  for (const Heard& h : g_heard)
    if (h.msg == msg) return &h;
  return nullptr;
}

class Desktop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new nbtest::ScratchDir;
    setenv("NB400_DESKTOP_DIR", dir_->path.c_str(), 1);
    setenv("NB400_SEND_TIMEOUT_MS", "4000", 1);
    unsetenv("DISPLAY");
    ASSERT_TRUE(nbwin::desktop::connect("desktest", 0));
    g_ping = RegisterWindowMessage("DeskPeer Ping");
    WNDCLASS wc{};
    wc.lpfnWndProc = &TestProc;
    wc.lpszClassName = "DeskTest";
    RegisterClass(&wc);
    self_ = CreateWindow("DeskTest", "the test", WS_OVERLAPPED, 0, 0, 50, 50, 0, 0, 0, nullptr);
  }
  static void TearDownTestSuite() {
    DestroyWindow(self_);
    nbwin::desktop::disconnect();
    delete dir_;
  }
  void SetUp() override { g_heard.clear(); }
  void TearDown() override {
    for (Peer& p : peers_) stop_peer(p);
    peers_.clear();
    g_refuse_end = false;
  }
  Peer& peer(const std::string& title) {
    peers_.push_back(start_peer(title));
    return peers_.back();
  }
  static UINT msg(const char* name) { return RegisterWindowMessage(name); }

  static nbtest::ScratchDir* dir_;
  static HWND self_;
  std::deque<Peer> peers_;  // references to peers stay valid as more start
};

nbtest::ScratchDir* Desktop::dir_ = nullptr;
HWND Desktop::self_ = 0;

TEST_F(Desktop, ProgramsFindEachOthersWindowsAndReadThem) {
  Peer& a = peer("Session A");
  Peer& b = peer("Session B");
  ASSERT_TRUE(a.hwnd && b.hwnd);
  // Handles are the desktop's: one number space, none shared by two windows.
  EXPECT_NE(a.hwnd, b.hwnd);
  EXPECT_NE(a.hwnd, self_);
  EXPECT_GE(a.hwnd, 0x8000);
  EXPECT_GE(self_, 0x8000);

  EXPECT_EQ(FindWindow("DeskPeer", "Session B"), b.hwnd);
  EXPECT_EQ(FindWindow("deskpeer", "session a"), a.hwnd) << "class and title ignore case";
  EXPECT_EQ(FindWindow("DeskPeer", "Session C"), 0);
  std::vector<HWND> seen;
  EnumWindows(
      [](HWND h, LPARAM lp) {
        char cls[32];
        GetClassName(h, cls, sizeof cls);
        if (std::strcmp(cls, "DeskPeer") == 0) reinterpret_cast<std::vector<HWND>*>(lp)->push_back(h);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&seen));
  EXPECT_EQ(seen.size(), 2u);

  char title[32];
  EXPECT_EQ(GetWindowText(b.hwnd, title, sizeof title), 9);
  EXPECT_STREQ(title, "Session B");
  EXPECT_EQ(GetWindowTextLength(a.hwnd), 9);
  EXPECT_EQ(GetWindowText(a.hwnd, title, 5), 4) << "cut to the buffer";
  EXPECT_EQ(GetWindowWord(a.hwnd, 0), 0x5EE0);
  // The second instance of a program gets hPrevInstance.
  EXPECT_EQ(GetWindowWord(a.hwnd, 2), 0);
  EXPECT_EQ(GetWindowWord(b.hwnd, 2), 1);
  EXPECT_EQ(GetWindowWord(b.hwnd, 200), 0) << "beyond the words";
  EXPECT_TRUE(IsWindow(a.hwnd));
  EXPECT_TRUE(IsWindowVisible(a.hwnd));
  RECT r{};
  GetWindowRect(a.hwnd, &r);
  EXPECT_EQ(r.right - r.left, 200);  // as the peer made it
  EXPECT_EQ(r.bottom - r.top, 100);
  EXPECT_FALSE(IsIconic(a.hwnd));
  ShowWindow(a.hwnd, SW_MINIMIZE);
  EXPECT_TRUE(IsIconic(a.hwnd));
  ShowWindow(a.hwnd, SW_RESTORE);
  EXPECT_FALSE(IsIconic(a.hwnd));
  EXPECT_FALSE(IsZoomed(a.hwnd));
  // A pointer of ours means nothing in another program: such messages stay.
  EXPECT_EQ(SendMessage(a.hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("Renamed")), 0);
  EXPECT_FALSE(PostMessage(a.hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("Renamed")));
  EXPECT_EQ(GetWindowText(a.hwnd, title, sizeof title), 9);

  // Operations on another program's window run in that program.
  EXPECT_TRUE(IsWindowEnabled(b.hwnd));
  EXPECT_FALSE(EnableWindow(b.hwnd, FALSE)) << "was enabled";
  EXPECT_FALSE(IsWindowEnabled(b.hwnd));
  ShowWindow(b.hwnd, SW_HIDE);
  EXPECT_FALSE(IsWindowVisible(b.hwnd));
  EXPECT_TRUE(IsWindowVisible(a.hwnd));
}

TEST_F(Desktop, TitlePositionAndPaintOfAnotherProgramsWindow) {
  Peer& a = peer("Before");
  ASSERT_TRUE(a.hwnd);
  char title[64];
  // Set in the peer; the title we read back is the peer's mirror.
  struct {
    const char* text;
  } titles[] = {{"Session A - 5250 Display"}, {""}, {"Sign on \xE9t\xE9"}};
  for (const auto& t : titles) {
    SetWindowText(a.hwnd, t.text);
    EXPECT_EQ(GetWindowText(a.hwnd, title, sizeof title), static_cast<int>(std::strlen(t.text)));
    EXPECT_STREQ(title, t.text);
  }
  std::string longest(2000, 'x');
  SetWindowText(a.hwnd, longest.c_str());
  EXPECT_EQ(GetWindowTextLength(a.hwnd), 1024) << "cut to the longest title that crosses";

  // Moves and sizes, each with what the flags keep.
  struct {
    int x, y, cx, cy;
    UINT flags;
    RECT want;
  } moves[] = {
      {10, 20, 300, 150, SWP_NOZORDER, {10, 20, 310, 170}},
      {40, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER, {40, 50, 340, 200}},
      {0, 0, 120, 80, SWP_NOMOVE | SWP_NOZORDER, {40, 50, 160, 130}},
  };
  for (const auto& m : moves) {
    EXPECT_TRUE(SetWindowPos(a.hwnd, 0, m.x, m.y, m.cx, m.cy, m.flags));
    RECT r{};
    GetWindowRect(a.hwnd, &r);
    EXPECT_EQ(r.left, m.want.left);
    EXPECT_EQ(r.top, m.want.top);
    EXPECT_EQ(r.right, m.want.right);
    EXPECT_EQ(r.bottom, m.want.bottom);
  }
  EXPECT_TRUE(MoveWindow(a.hwnd, 5, 6, 200, 100, TRUE));
  RECT r{};
  GetWindowRect(a.hwnd, &r);
  EXPECT_EQ(r.left, 5);
  EXPECT_EQ(r.bottom, 106);

  // Invalidated here, painted there.
  ASSERT_TRUE(pump_until([&] { return GetWindowWord(a.hwnd, 8) >= 1; }));
  WORD painted = GetWindowWord(a.hwnd, 8);
  RECT part{0, 0, 10, 10};
  InvalidateRect(a.hwnd, &part, TRUE);
  EXPECT_TRUE(pump_until([&] { return GetWindowWord(a.hwnd, 8) > painted; }));
  painted = GetWindowWord(a.hwnd, 8);
  InvalidateRect(a.hwnd, nullptr, FALSE);
  EXPECT_TRUE(pump_until([&] { return GetWindowWord(a.hwnd, 8) > painted; }));

  // A window that is gone: nothing happens and nothing waits.
  HWND gone = a.hwnd;
  stop_peer(a);
  ASSERT_TRUE(pump_until([&] { return !IsWindow(gone); }));
  auto t0 = Clock::now();
  SetWindowText(gone, "nobody");
  InvalidateRect(gone, nullptr, TRUE);
  EXPECT_FALSE(SetWindowPos(gone, 0, 1, 1, 1, 1, SWP_NOZORDER));
  EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(1000));
}

TEST_F(Desktop, RegisteredMessagesGoBothWays) {
  Peer& a = peer("Ping A");
  ASSERT_TRUE(a.hwnd);
  UINT echo = msg("DeskPeer Echo"), post = msg("DeskPeer Post");
  EXPECT_GE(g_ping, 0xC000u);
  // The same number in both programs: the peer answers only its own.
  EXPECT_EQ(SendMessage(a.hwnd, g_ping, 5, 0), 11);
  // The peer answers by sending to us first, while we wait for it.
  EXPECT_EQ(SendMessage(a.hwnd, echo, self_, 0), 1000 + 41);

  for (int i = 0; i < 3; ++i) EXPECT_TRUE(PostMessage(a.hwnd, post, 0, 0));
  EXPECT_TRUE(pump_until([&] { return GetWindowWord(a.hwnd, 4) == 3; }));
  EXPECT_TRUE(PostMessage(HWND_BROADCAST, post, 0, 0));
  EXPECT_TRUE(pump_until([&] { return GetWindowWord(a.hwnd, 4) == 4; }));

  // A window that is gone: posting fails, sending answers 0 at once.
  HWND gone = a.hwnd;
  stop_peer(a);
  ASSERT_TRUE(pump_until([&] { return !IsWindow(gone); }));
  EXPECT_FALSE(PostMessage(gone, post, 0, 0));
  EXPECT_EQ(SendMessage(gone, g_ping, 1, 0), 0);
}

TEST_F(Desktop, WhatTheTargetDidBeforeItAnsweredIsThereWhenSendMessageReturns) {
  Peer& a = peer("Order");
  ASSERT_TRUE(a.hwnd);
  UINT postback = msg("DeskPeer PostBack"), post = msg("DeskPeer Post");
  for (WORD round = 1; round <= 20; ++round) {
    ASSERT_EQ(SendMessage(a.hwnd, postback, self_, round), 1);
    // Its post is in our queue already, and its window words are new.
    EXPECT_FALSE(nbwin::loop::queue_idle()) << round;
    EXPECT_EQ(GetWindowWord(a.hwnd, 12), round);
    MSG m{};
    ASSERT_TRUE(PeekMessage(&m, self_, post, post, PM_REMOVE)) << round;
    EXPECT_EQ(m.lParam, static_cast<LPARAM>(round));
  }
}

TEST_F(Desktop, PostAppMessageReachesAnotherProgramsTask) {
  Peer& a = peer("Task A");
  ASSERT_TRUE(a.hwnd);
  UINT post = msg("DeskPeer Post");
  nbwin::desktop::RemoteWindow info;
  ASSERT_TRUE(nbwin::desktop::window_info(a.hwnd, info));
  HTASK task = info.task;
  ASSERT_NE(task, 0);
  EXPECT_NE(task, GetCurrentTask());
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(PostAppMessage(task, post, 0, 0));
  EXPECT_TRUE(pump_until([&] { return GetWindowWord(a.hwnd, 10) == 3; }));
  EXPECT_EQ(GetWindowWord(a.hwnd, 4), 0) << "to the task, not to its window";

  // Our own task: our queue, with no window.
  EXPECT_TRUE(PostAppMessage(GetCurrentTask(), post, 7, 9));
  MSG m{};
  ASSERT_TRUE(PeekMessage(&m, 0, post, post, PM_REMOVE));
  EXPECT_EQ(m.hwnd, 0);
  EXPECT_EQ(m.wParam, 7u);

  // A window handle is no task; a task that ended takes nothing.
  EXPECT_FALSE(PostAppMessage(a.hwnd, post, 0, 0));
  HWND gone = a.hwnd;
  stop_peer(a);
  ASSERT_TRUE(pump_until([&] { return !IsWindow(gone); }));
  EXPECT_FALSE(PostAppMessage(task, post, 0, 0));
}

TEST_F(Desktop, PostsToAFullQueueFailAtTheSenderAndNoneIsLost) {
  Peer& a = peer("Full queue");
  ASSERT_TRUE(a.hwnd);
  UINT post = msg("DeskPeer Post");
  nbwin::desktop::RemoteWindow info;
  ASSERT_TRUE(nbwin::desktop::window_info(a.hwnd, info));
  // The peer takes what arrives into its queue and handles none of it.
  ASSERT_TRUE(PostMessage(a.hwnd, msg("DeskPeer Stall"), 0, 0));
  ASSERT_EQ(SendMessage(a.hwnd, g_ping, 1, 0), 3) << "sent messages still answered";
  int ok = 0, failed = 0;
  for (int i = 0; i < 1200; ++i) {
    // Window and task posts fill the one queue.
    BOOL r = i % 2 ? PostMessage(a.hwnd, post, 0, 0) : PostAppMessage(info.task, post, 0, 0);
    (r ? ok : failed) += 1;
  }
  EXPECT_GE(ok, 1020);
  EXPECT_LE(ok, 1024);
  EXPECT_EQ(ok + failed, 1200);
  EXPECT_EQ(SendMessage(a.hwnd, msg("DeskPeer Unstall"), 0, 0), 1);
  // Every post that was accepted arrives.
  EXPECT_TRUE(pump_until([&] {
    return GetWindowWord(a.hwnd, 4) + GetWindowWord(a.hwnd, 10) == ok;
  }));
  EXPECT_EQ(GetWindowWord(a.hwnd, 4) + GetWindowWord(a.hwnd, 10), ok);
  // Room again once the queue drained.
  EXPECT_TRUE(PostMessage(a.hwnd, post, 0, 0));
}

TEST_F(Desktop, AtomsAndSharedBlocksAreSeenByAll) {
  Peer& a = peer("Atoms");
  ASSERT_TRUE(a.hwnd);
  ATOM mine = GlobalAddAtom("Session A");
  ATOM theirs = static_cast<ATOM>(SendMessage(a.hwnd, msg("DeskPeer Atom"), 0, mine));
  EXPECT_EQ(atom_text(theirs), "Session A!");
  EXPECT_EQ(GlobalFindAtom("session a!"), theirs);
  EXPECT_EQ(GlobalDeleteAtom(theirs), 0);
  EXPECT_EQ(GlobalFindAtom("Session A!"), 0) << "its one reference is gone";
  EXPECT_EQ(GlobalDeleteAtom(mine), 0);
  EXPECT_EQ(GlobalDeleteAtom(mine), mine) << "nothing left to delete";

  // Our block, changed by the peer in place.
  HGLOBAL block = text_block("hello block");
  EXPECT_GE(block, 0x8000);
  EXPECT_EQ(SendMessage(a.hwnd, msg("DeskPeer Block"), block, 0), 11);
  EXPECT_EQ(block_text(block), "HELLO BLOCK");
  EXPECT_EQ(GlobalFree(block), 0);
  EXPECT_EQ(SendMessage(a.hwnd, msg("DeskPeer Block"), block, 0), -1) << "freed for all";

  // The peer's block, read and freed here.
  HGLOBAL peers = static_cast<HGLOBAL>(SendMessage(a.hwnd, msg("DeskPeer NewBlock"), 0, 0));
  EXPECT_EQ(GlobalSize(peers), 17u);
  EXPECT_EQ(block_text(peers), "made by the peer");
  EXPECT_TRUE(GlobalFlags(peers) & GMEM_DDESHARE);
  EXPECT_EQ(GlobalFree(peers), 0);
  EXPECT_EQ(GlobalLock(peers), nullptr);

  // A block of one program alone stays its own.
  HGLOBAL local = text_block("not shared", GMEM_MOVEABLE);
  EXPECT_LT(local, 0x8000);
  EXPECT_EQ(SendMessage(a.hwnd, msg("DeskPeer Block"), local, 0), -1);
  GlobalFree(local);
}

TEST_F(Desktop, ClipboardSetInOneProgramIsReadInAnother) {
  Peer& a = peer("Clip");
  ASSERT_TRUE(a.hwnd);
  ASSERT_EQ(SendMessage(a.hwnd, msg("DeskPeer ClipSet"), 0, 0), 1);
  EXPECT_EQ(GetClipboardOwner(), a.hwnd);
  UINT link = RegisterClipboardFormat("Link");
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  EXPECT_TRUE(IsClipboardFormatAvailable(link));
  ASSERT_TRUE(OpenClipboard(self_));
  std::vector<UINT> formats;
  for (UINT f = EnumClipboardFormats(0); f; f = EnumClipboardFormats(f)) formats.push_back(f);
  EXPECT_EQ(formats, (std::vector<UINT>{CF_TEXT, CF_BITMAP, link}));
  EXPECT_EQ(block_text(GetClipboardData(CF_TEXT)), "text from the peer");
  BITMAP bm{};
  HBITMAP bmp = static_cast<HBITMAP>(GetClipboardData(CF_BITMAP));
  ASSERT_TRUE(GetObject(bmp, sizeof bm, &bm));
  EXPECT_EQ(bm.bmWidth, 3);
  EXPECT_EQ(bm.bmHeight, 2);
  // The promise: the peer renders it when we ask.
  EXPECT_EQ(block_text(GetClipboardData(link)), "DESKPEER|SCREEN|ROW1");
  EXPECT_TRUE(CloseClipboard());

  // One opener on the whole desktop at a time.
  ASSERT_TRUE(OpenClipboard(self_));
  EXPECT_EQ(SendMessage(a.hwnd, msg("DeskPeer ClipGet"), 0, 0), 0);
  EmptyClipboard();
  SetClipboardData(CF_TEXT, text_block("from the test", GMEM_MOVEABLE));  // copied to the desktop
  CloseClipboard();
  ATOM got = static_cast<ATOM>(SendMessage(a.hwnd, msg("DeskPeer ClipGet"), 0, 0));
  EXPECT_EQ(atom_text(got), "from the test");
  GlobalDeleteAtom(got);
  EXPECT_EQ(GetClipboardOwner(), self_);
}

TEST_F(Desktop, DdeConversationBetweenTwoPrograms) {
  Peer& a = peer("DDE server");
  ASSERT_TRUE(a.hwnd);
  ATOM app = GlobalAddAtom("DESKPEER"), topic = GlobalAddAtom("SCREEN");
  SendMessage(HWND_BROADCAST, WM_DDE_INITIATE, self_, MAKELONG(app, topic));
  GlobalDeleteAtom(app);
  GlobalDeleteAtom(topic);
  const Heard* ack = heard(WM_DDE_ACK);
  ASSERT_NE(ack, nullptr) << "the server answers the broadcast while it is being sent";
  HWND server = static_cast<HWND>(ack->wp);
  EXPECT_EQ(server, a.hwnd);
  EXPECT_EQ(atom_text(LOWORD(ack->lp)), "DESKPEER");
  GlobalDeleteAtom(LOWORD(ack->lp));
  GlobalDeleteAtom(HIWORD(ack->lp));
  g_heard.clear();

  auto next = [&](UINT m) -> Heard {
    Heard out{};
    pump_until([&] {
      for (auto it = g_heard.begin(); it != g_heard.end(); ++it)
        if (it->msg == m) {
          out = *it;
          g_heard.erase(it);
          return true;
        }
      return false;
    });
    return out;
  };
  auto data_text = [&](const Heard& h) {
    HGLOBAL block = LOWORD(h.lp);
    std::string text = block_text(block, DDE_BLOCK_VALUE);
    const void* p = GlobalLock(block);
    WORD flags = p ? DdeBlockFlags(p) : 0;
    UINT format = p ? DdeBlockFormat(p) : 0;
    GlobalUnlock(block);
    EXPECT_EQ(format, static_cast<UINT>(CF_TEXT));
    if (flags & DDE_FRELEASE) GlobalFree(block);
    GlobalDeleteAtom(HIWORD(h.lp));
    return text;
  };

  // Request.
  ASSERT_TRUE(PostMessage(server, WM_DDE_REQUEST, self_, MAKELONG(CF_TEXT, GlobalAddAtom("ROW1"))));
  Heard d = next(WM_DDE_DATA);
  ASSERT_EQ(d.msg, static_cast<UINT>(WM_DDE_DATA));
  EXPECT_EQ(data_text(d), "ROW1 SIGN ON");

  // Advise, then two updates arrive as data.
  HGLOBAL opts = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, DDEADVISE_SIZE);
  DdeSetBlockHeader(GlobalLock(opts), 0, CF_TEXT);
  GlobalUnlock(opts);
  ASSERT_TRUE(PostMessage(server, WM_DDE_ADVISE, self_, MAKELONG(opts, GlobalAddAtom("ROW1"))));
  Heard a1 = next(WM_DDE_ACK);
  EXPECT_TRUE(LOWORD(a1.lp) & DDE_FACK);
  GlobalDeleteAtom(HIWORD(a1.lp));
  for (int n : {41, 42}) {
    PostMessage(server, msg("DeskPeer Update"), 0, n);
    EXPECT_EQ(data_text(next(WM_DDE_DATA)), "ROW1 " + std::to_string(n));
  }

  // Poke: the server takes the block and frees it.
  HGLOBAL poke = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, DDE_BLOCK_VALUE + 9);
  void* pp = GlobalLock(poke);
  DdeSetBlockHeader(pp, DDE_FRELEASE, CF_TEXT);
  std::memcpy(DdeBlockValue(pp), "NEW TEXT", 9);
  GlobalUnlock(poke);
  ASSERT_TRUE(PostMessage(server, WM_DDE_POKE, self_, MAKELONG(poke, GlobalAddAtom("ROW1"))));
  Heard a2 = next(WM_DDE_ACK);
  EXPECT_TRUE(LOWORD(a2.lp) & DDE_FACK);
  GlobalDeleteAtom(HIWORD(a2.lp));
  EXPECT_EQ(GlobalLock(poke), nullptr) << "freed by the server";
  // The advise loop sends the poked text too... not here: the server
  // updates only on its own changes. A request shows the new value.
  PostMessage(server, WM_DDE_REQUEST, self_, MAKELONG(CF_TEXT, GlobalAddAtom("ROW1")));
  EXPECT_EQ(data_text(next(WM_DDE_DATA)), "NEW TEXT");

  // Execute: the commands come back with the ack, ours to free.
  HGLOBAL cmds = text_block("[Enter]");
  ASSERT_TRUE(PostMessage(server, WM_DDE_EXECUTE, self_, MAKELONG(0, cmds)));
  Heard a3 = next(WM_DDE_ACK);
  EXPECT_TRUE(LOWORD(a3.lp) & DDE_FACK);
  EXPECT_EQ(HIWORD(a3.lp), cmds);
  GlobalFree(cmds);

  // Terminate, answered in kind.
  ASSERT_TRUE(PostMessage(server, WM_DDE_TERMINATE, self_, 0));
  Heard t = next(WM_DDE_TERMINATE);
  EXPECT_EQ(static_cast<HWND>(t.wp), server);
}

TEST_F(Desktop, EndingTheSessionAsksEveryProgram) {
  Peer& a = peer("End A");
  Peer& b = peer("refuse End B");
  ASSERT_TRUE(a.hwnd && b.hwnd);
  // One program refuses: nobody ends, everybody hears it.
  EXPECT_FALSE(ExitWindows(0, 0));
  EXPECT_TRUE(heard(WM_QUERYENDSESSION) != nullptr);
  EXPECT_EQ(wait_exit(a, 200), -1);
  EXPECT_TRUE(IsWindow(a.hwnd));

  stop_peer(b);
  ASSERT_TRUE(pump_until([&] { return !IsWindow(b.hwnd); }));
  g_heard.clear();
  EXPECT_TRUE(ExitWindows(0, 0));
  const Heard* end = heard(WM_ENDSESSION);
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end->wp, static_cast<WPARAM>(TRUE));
  EXPECT_EQ(wait_exit(a, 5000), 7) << "the peer ends on WM_ENDSESSION";

  // A signal to the broker ends the session the same way.
  Peer& c = peer("End C");
  ASSERT_TRUE(c.hwnd);
  ucred cred{};
  socklen_t len = sizeof cred;
  ASSERT_EQ(getsockopt(nbwin::desktop::socket_fd(), SOL_SOCKET, SO_PEERCRED, &cred, &len), 0);
  g_heard.clear();
  ASSERT_EQ(kill(cred.pid, SIGTERM), 0);
  EXPECT_TRUE(pump_until([&] { return heard(WM_ENDSESSION) != nullptr; }));
  EXPECT_EQ(wait_exit(c, 5000), 7);
  EXPECT_TRUE(nbwin::desktop::connected()) << "the broker stays for the programs that stay";
}

TEST_F(Desktop, WinExecPassesTheCommandTailAndShowCommand) {
  ASSERT_GE(WinExec("DESKPEER.EXE Started quietly", SW_HIDE), 32u);
  HWND h = 0;
  ASSERT_TRUE(pump_until([&] { return (h = FindWindow("DeskPeer", "Started quietly")) != 0; }));
  EXPECT_FALSE(IsWindowVisible(h));
  nbwin::desktop::RemoteWindow info;
  ASSERT_TRUE(nbwin::desktop::window_info(h, info));
  Peer p;
  p.pid = static_cast<pid_t>(info.pid);
  stop_peer(p);
}

TEST_F(Desktop, ProgramKilledInTheMiddleOfASend) {
  Peer& a = peer("Doomed");
  ASSERT_TRUE(a.hwnd);
  nbwin::desktop::RemoteWindow info;
  ASSERT_TRUE(nbwin::desktop::window_info(a.hwnd, info));
  static std::vector<HTASK> ended;
  ended.clear();
  int notice = RegisterTaskExitNotice([](HTASK t, LPARAM) { ended.push_back(t); }, 0);

  pid_t pid = a.pid;
  std::thread killer([pid] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(pid, SIGKILL);
  });
  auto t0 = Clock::now();
  LRESULT r = SendMessage(a.hwnd, msg("DeskPeer Hang"), 0, 0);
  auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
  killer.join();
  EXPECT_EQ(r, 0);
  EXPECT_LT(waited, 2500) << "answered when the program died, not at the timeout";
  EXPECT_FALSE(IsWindow(a.hwnd));
  EXPECT_EQ(FindWindow("DeskPeer", "Doomed"), 0);
  EXPECT_TRUE(pump_until([&] {
    return std::find(ended.begin(), ended.end(), info.task) != ended.end();
  }));
  UnregisterTaskExitNotice(notice);
}

}  // namespace

namespace {

struct Counter {
  static void init(uint8_t* data, size_t) { data[0] = 0x5A; }
};

uint32_t get32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Another process of this desktop counting under the segment's lock; with
// `die_holding`, it dies with the lock taken.
pid_t count_in_child(int times, bool die_holding) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  nbwin::SharedSegment* s = nbwin::shared_segment_open("deskcount", 64, &Counter::init);
  if (!s) _exit(2);
  for (int i = 0; i < times; ++i) {
    nbwin::SharedSegmentLock lock(s);
    uint8_t* d = nbwin::shared_segment_data(s);
    put32(d + 4, get32(d + 4) + 1);
  }
  if (die_holding) {
    nbwin::shared_segment_lock(s, nullptr);
    uint8_t* d = nbwin::shared_segment_data(s);
    put32(d + 8, 0xDEAD);  // half of a two-field change
    _exit(0);
  }
  _exit(0);
}

TEST_F(Desktop, SharedSegmentIsOneForEveryProgram) {
  nbwin::SharedSegment* s = nbwin::shared_segment_open("deskcount", 64, &Counter::init);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(nbwin::shared_segment_open("deskcount", 128, nullptr), nullptr) << "one size for all";
  EXPECT_EQ(nbwin::shared_segment_open("../escape", 64, nullptr), nullptr);
  uint8_t* d = nbwin::shared_segment_data(s);
  EXPECT_EQ(d[0], 0x5A) << "made once";

  pid_t a = count_in_child(2000, false), b = count_in_child(2000, false);
  for (int i = 0; i < 2000; ++i) {
    nbwin::SharedSegmentLock lock(s);
    put32(d + 4, get32(d + 4) + 1);
  }
  int sa, sb;
  waitpid(a, &sa, 0);
  waitpid(b, &sb, 0);
  EXPECT_EQ(WEXITSTATUS(sa), 0);
  EXPECT_EQ(WEXITSTATUS(sb), 0);
  {
    nbwin::SharedSegmentLock lock(s);
    EXPECT_EQ(get32(d + 4), 6000u);
  }

  // A holder that dies: the next lock says so, and the state can be mended.
  pid_t c = count_in_child(0, true);
  waitpid(c, nullptr, 0);
  {
    nbwin::SharedSegmentLock lock(s);
    ASSERT_TRUE(lock.ok());
    EXPECT_TRUE(lock.owner_died());
    EXPECT_EQ(get32(d + 8), 0xDEADu);
    put32(d + 8, 0);
  }
  {
    nbwin::SharedSegmentLock lock(s);
    EXPECT_FALSE(lock.owner_died());
  }
  nbwin::shared_segment_close(s);
}

}  // namespace

namespace {

TEST_F(Desktop, LanguageResourceSlotsAreOneTableForEveryProgram) {
  Peer& a = peer("Slots A");
  ASSERT_TRUE(a.hwnd);
  UINT init = msg("DeskPeer LrInit"), release = msg("DeskPeer LrFree");
  LPCSTR rcdata = MAKEINTRESOURCE(5400);  // in lrt_app.dll's range
  // Loaded by the peer; its record and resources are seen here, through a
  // module handle of our own.
  ASSERT_EQ(SendMessage(a.hwnd, init, 3, 0), 1);
  EXPECT_EQ(LR_GETRESVERSION(3), 0x0102);
  EXPECT_EQ(LR_GETSTRINGRESLEN(3), 200);
  char lang[4] = {};
  EXPECT_EQ(LR_GETRESLANGUAGE(3, lang), 1);
  EXPECT_STREQ(lang, "deu");
  HINSTANCE mine = LR_GETRESINST(3);
  EXPECT_GE(mine, 32);
  DWORD found = LR_FINDRESOURCE(rcdata, RT_RCDATA);
  EXPECT_EQ(HIWORD(found), mine);
  EXPECT_GE(LR_SIZEOFRESOURCE(found), 6u);

  // Our use only counts (the file is not looked at); the slot stays
  // loaded until the last use on the desktop goes.
  EXPECT_EQ(LR_INITRESOURCES(3, "nothere.dll", 0), 1);
  EXPECT_EQ(SendMessage(a.hwnd, release, 3, 0), 0);
  EXPECT_NE(LR_FINDRESOURCE(rcdata, RT_RCDATA), 0u);
  LR_FREERESOURCES(3);
  EXPECT_EQ(LR_GETRESINST(3), 0);
  EXPECT_EQ(LR_FINDRESOURCE(rcdata, RT_RCDATA), 0u);
  EXPECT_EQ(LR_GETRESVERSION(3), 0x0102) << "the record outlives the last use";

  // A program that dies holding uses gives them back.
  Peer& b = peer("Slots B");
  ASSERT_TRUE(b.hwnd);
  ASSERT_EQ(SendMessage(b.hwnd, init, 3, 0), 1);
  ASSERT_EQ(SendMessage(b.hwnd, init, 3, 0), 1);
  EXPECT_NE(LR_FINDRESOURCE(rcdata, RT_RCDATA), 0u);
  stop_peer(b);
  EXPECT_EQ(LR_FINDRESOURCE(rcdata, RT_RCDATA), 0u);
  EXPECT_EQ(LR_GETRESINST(3), 0);
}

TEST_F(Desktop, KeyboardHookOfALibraryRunsInEveryProgram) {
  Peer& a = peer("Keys");
  ASSERT_TRUE(a.hwnd);
  UINT key = msg("DeskPeer Key");
  EXPECT_EQ(SendMessage(a.hwnd, key, VK_F8, 0), 1);
  HINSTANCE lib = LoadLibrary("DESKHOOK.DLL");
  ASSERT_GE(lib, 32);
  auto proc = reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(lib, "DeskKeyHook")));
  ASSERT_NE(proc, nullptr);
  HHOOK hook = SetWindowsHookEx(WH_KEYBOARD, proc, lib, 0);
  ASSERT_NE(hook, 0);
  EXPECT_EQ(SendMessage(a.hwnd, key, VK_F9, 0), 1) << "the hook ate F9 in the other program";
  EXPECT_EQ(SendMessage(a.hwnd, key, VK_F8, 0), 2);
  // A program that starts later gets the hook too.
  Peer& b = peer("Late keys");
  ASSERT_TRUE(b.hwnd);
  EXPECT_EQ(SendMessage(b.hwnd, key, VK_F9, 0), 0);
  EXPECT_TRUE(UnhookWindowsHookEx(hook));
  EXPECT_EQ(SendMessage(a.hwnd, key, VK_F9, 0), 3) << "gone from every program";
  FreeLibrary(lib);
}

int raw_connect() {
  std::string path = nbwin::desktop::wire::runtime_dir() + "/desktop.sock";
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// True when the broker closed the connection within two seconds.
bool dropped(int fd) {
  pollfd p{fd, POLLIN, 0};
  auto end = Clock::now() + std::chrono::seconds(2);
  while (Clock::now() < end) {
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[256];
    ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0) return true;
    if (n < 0 && errno != EAGAIN) return true;
  }
  return false;
}

TEST_F(Desktop, BrokerDropsAPeerThatSendsMalformedPackets) {
  using nbwin::desktop::wire::Kind;
  using nbwin::desktop::wire::Writer;
  auto hello = [] { return Writer(Kind::Hello, 1).u32(1).str("raw").u16(0).data(); };
  struct Case {
    const char* what;
    bool with_hello;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases = {
      {"a request before Hello", false, Writer(Kind::WinList, 2).data()},
      {"a second Hello", true, hello()},
      {"an unknown kind", true, Writer(static_cast<Kind>(999), 2).u32(0).data()},
      {"a string longer than the packet", true, Writer(Kind::WinNew, 2).u16(50).data()},
      {"bytes after the fields", true, Writer(Kind::AtomFind, 2).str("x").u8(0).data()},
      {"a block without its descriptor", true, Writer(Kind::BlockNew, 2).u32(10).u16(0).data()},
  };
  for (const Case& c : cases) {
    int fd = raw_connect();
    ASSERT_GE(fd, 0);
    if (c.with_hello) {
      std::vector<uint8_t> h = hello();
      ASSERT_EQ(send(fd, h.data(), h.size(), 0), static_cast<ssize_t>(h.size()));
      char buf[64];
      pollfd p{fd, POLLIN, 0};
      ASSERT_EQ(poll(&p, 1, 2000), 1);
      ASSERT_GT(recv(fd, buf, sizeof buf, 0), 0) << c.what << ": no answer to Hello";
    }
    ASSERT_EQ(send(fd, c.bytes.data(), c.bytes.size(), 0), static_cast<ssize_t>(c.bytes.size()));
    EXPECT_TRUE(dropped(fd)) << c.what;
    close(fd);
  }
  // The broker serves the others as before.
  EXPECT_GE(RegisterWindowMessage("DeskPeer Ping"), 0xC000u);
  EXPECT_EQ(GlobalDeleteAtom(GlobalAddAtom("still here")), 0);
}

}  // namespace

namespace {

TEST_F(Desktop, Tn5250SessionTableIsOneForAllPrograms) {
  Peer& a = peer("Tn A");
  Peer& b = peer("Tn B");
  ASSERT_TRUE(a.hwnd && b.hwnd);
  UINT alloc = msg("DeskPeer TnAlloc");
  EXPECT_EQ(SendMessage(a.hwnd, alloc, 0, 0), 1);
  EXPECT_EQ(SendMessage(b.hwnd, alloc, 0, 0), 2) << "the first slot is the other program's";
  EXPECT_EQ(SendMessage(a.hwnd, alloc, 0, 0), 3);
  // A program that dies leaves its slots to the others.
  stop_peer(a);
  EXPECT_EQ(SendMessage(b.hwnd, alloc, 0, 0), 1);
}

}  // namespace

namespace {

TEST_F(Desktop, OutsideClipboardReachesEveryProgramThroughItsProvider) {
  Peer& a = peer("Outside clip");
  ASSERT_TRUE(a.hwnd);
  static int renders = 0;
  static std::vector<std::vector<UINT>> changes;
  renders = 0;
  changes.clear();
  nbwin::clipboard::Provider p;
  p.changed = [](void*, const std::vector<UINT>& f) { changes.push_back(f); };
  p.render = [](void*, UINT format, std::vector<uint8_t>& out) {
    if (format != CF_TEXT) return false;
    ++renders;
    const char text[] = "from outside";
    out.assign(text, text + sizeof text);
    return true;
  };
  nbwin::clipboard::set_provider(&p);

  // An outside owner: the other program reads it, rendered here on demand.
  nbwin::clipboard::take_outside({CF_TEXT});
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  ATOM got = static_cast<ATOM>(SendMessage(a.hwnd, msg("DeskPeer ClipGet"), 0, 0));
  EXPECT_EQ(atom_text(got), "from outside");
  GlobalDeleteAtom(got);
  EXPECT_EQ(renders, 1);
  EXPECT_TRUE(changes.empty()) << "the provider's own change is no news to it";

  // Our change is news; the other program's change is its own provider's.
  ASSERT_TRUE(OpenClipboard(self_));
  EmptyClipboard();
  SetClipboardData(CF_TEXT, text_block("ours"));
  CloseClipboard();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0], (std::vector<UINT>{CF_TEXT}));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(nbwin::clipboard::render_bytes(CF_TEXT, bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string("ours\0", 5));
  SendMessage(a.hwnd, msg("DeskPeer ClipSet"), 0, 0);
  EXPECT_EQ(changes.size(), 1u);
  nbwin::clipboard::set_provider(nullptr);
}

}  // namespace
