// The keyboard hook across the programs of one desktop: this test joins a
// private desktop, registers windows with the library, and has another
// program (kbdpeer) press keys in its own input path.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "desktop/client.h"
#include "nb400kbd.h"
#include "testsupport.h"
#include "win/testing.h"
#include "windows.h"

// Checks the hook between two processes on one private desktop. The fixture joins the desktop and
// makes a window here; the test then spawns the peer, reads its window handle from a pipe and
// sends it key requests, each answered with a bit mask. The peer inherits its environment through
// environ, so it must be started after SetUp has set the desktop variables.
extern char** environ;

namespace {

namespace t = nbwin::testing;

struct Peer {
  pid_t pid = 0;
  int out = -1;
  HWND hwnd = 0;
};

Peer start_peer() {
  Peer p;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return p;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  std::string exe = nbtest::program_dir() + "/kbdpeer";
  char* argv[] = {const_cast<char*>("kbdpeer"), nullptr};
  int rc = posix_spawn(&p.pid, exe.c_str(), &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  // The child holds its own copy of the write end. Keeping this one open would stop read from
  // returning 0 when the peer exits early.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    p.pid = 0;
    return p;
  }
  p.out = fds[0];
  std::string line;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Without blocking, the ten second limit holds even when the peer prints nothing: read then
  // gives -1 and the loop sleeps 2 ms.
  fcntl(p.out, F_SETFL, O_NONBLOCK);
  while (std::chrono::steady_clock::now() < end) {
    char c;
    ssize_t n = read(p.out, &c, 1);
    if (n == 1 && c == '\n') break;
    if (n == 1) line += c;
    if (n == 0) break;
    if (n < 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // The prefix is six characters, so "ready 65" gives handle 65. Anything else leaves hwnd 0,
  // which the test asserts against.
  if (line.rfind("ready ", 0) == 0) p.hwnd = static_cast<HWND>(std::atoi(line.c_str() + 6));
  return p;
}

// Works on a peer that never started: pid 0 must not reach kill, where it would mean the whole
// process group. The reset makes a second call do nothing.
void stop_peer(Peer& p) {
  if (p.pid > 0) {
    kill(p.pid, SIGKILL);
    waitpid(p.pid, nullptr, 0);
  }
  if (p.out >= 0) close(p.out);
  p = Peer{};
}

class HookDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("NB400_DESKTOP_DIR", dir.path.c_str(), 1);
    setenv("NB400_SEND_TIMEOUT_MS", "4000", 1);
    unsetenv("DISPLAY");
    ASSERT_TRUE(nbwin::desktop::connect("kbdtest", 0));
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "KbdSession";
    RegisterClass(&wc);
    self = CreateWindow("KbdSession", "session", WS_OVERLAPPEDWINDOW, 0, 0, 100, 80, 0, 0, 0, nullptr);
    key = RegisterWindowMessage("KbdPeer Key");
  }
  void TearDown() override {
    stop_peer(peer);
    for (HWND h : registered) FHOOKSETUP(0, 0, h);
    DestroyWindow(self);
    nbwin::desktop::disconnect();
  }
  LRESULT press(UINT vk, unsigned mods = 0) { return SendMessage(peer.hwnd, key, static_cast<WPARAM>(vk), mods); }
  nbtest::ScratchDir dir;
  HWND self = 0;
  UINT key = 0;
  Peer peer;
  std::vector<HWND> registered;
};

TEST_F(HookDesktop, TheHookActsInAnotherProgramOnItsWindows) {
  peer = start_peer();
  ASSERT_TRUE(peer.hwnd);
  EXPECT_EQ(press(VK_F10), 1) << "no hook yet: F10 reaches the window";
  ASSERT_EQ(FHOOKSETUP(1, 0, self), 0);
  registered.push_back(self);
  EXPECT_EQ(press(VK_F10), 1) << "F10 in a window that is not registered goes on as usual";
  // Exactly 4 also means bit 0 is clear, so the space never reached the peer's window.
  EXPECT_EQ(press(VK_SPACE, t::kCtrl | t::kShift), 4) << "Ctrl+Shift+Space copies the program's window";
  // The table is the desktop's: a window of the other program, registered
  // from here, gets F10 as the message there.
  ASSERT_EQ(FHOOKSETUP(1, 0, peer.hwnd), 0);
  registered.push_back(peer.hwnd);
  EXPECT_EQ(nb400kbd::registered_count(), 2);
  EXPECT_EQ(press(VK_F10), 2);
  // Removed again, and the hook with the last registration.
  EXPECT_EQ(FHOOKSETUP(0, 0, peer.hwnd), 0);
  EXPECT_EQ(FHOOKSETUP(0, 0, self), 0);
  // Both entries were removed by hand above, so TearDown has none left to remove.
  registered.clear();
  EXPECT_FALSE(nb400kbd::hook_installed());
  EXPECT_EQ(press(VK_SPACE, t::kCtrl | t::kShift), 1) << "no hook: the space is the window's";
}

}  // namespace
