// The WinHLLAPI tests' session: a private desktop, hostsim's TN5250 server on
// loopback, the display emulator signed on to it, and outside client
// programs started and read line by line. A test file defines
// HLL_TEST_DESKTOP (the desktop's name) and HLL_TEST_CLIENT (the client
// program that Hllapi::client starts) before including this.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/client.h"
#include "hostsim.h"
#include "s5250.h"
#include "telnet.h"
#include "tn_host.h"
#include "testsupport.h"
#include "windows.h"

// Runs programs as child processes over pipes and gives a test suite one shared server and one
// shared display process. Suite setup goes in order: environment and settings, then the server,
// whose port goes into the display's configuration, then the desktop connection, the display and
// the wait for its window. Tests start clients through the fixture, read them with expect_line and
// reap them with wait_exit or stop. The static members last for the suite, while the client list
// belongs to one test.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// A pid of 0 means no process to kill or reap, and -1 no descriptor to close. Nothing is released
// on destruction, so stop() has to be called; copies share the same descriptors.
struct Child {
  pid_t pid = 0;
  int out = -1, in = -1;
};

Child spawn(const std::vector<std::string>& args) {
  Child c;
  int o[2], i[2];
  // Close-on-exec keeps these ends out of children started later, where an inherited write end
  // would hold off end of file. The dup2 copies on 0 and 1 lose the flag and survive.
  if (pipe2(o, O_CLOEXEC) != 0 || pipe2(i, O_CLOEXEC) != 0) return c;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, o[1], 1);
  posix_spawn_file_actions_adddup2(&fa, i[0], 0);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const int rc = posix_spawn(&c.pid, args[0].c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The parent must drop the child's ends, or read() would never report end of file after the
  // child exits.
  close(o[1]);
  close(i[0]);
  if (rc != 0) {
    close(o[0]);
    close(i[1]);
    c.pid = 0;
    return c;
  }
  // Lets read_line watch its deadline instead of blocking; the child's own end still blocks.
  fcntl(o[0], F_SETFL, O_NONBLOCK);
  c.out = o[0];
  c.in = i[1];
  return c;
}

// Reads byte by byte, since text taken beyond the newline would have nowhere to be kept. End of
// file and an empty line both return "", and a partial line at the deadline comes back as
// "wai<timeout>".
std::string read_line(const Child& c, int ms) {
  std::string line;
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < end) {
    char ch;
    const ssize_t n = read(c.out, &ch, 1);
    if (n == 1) {
      if (ch == '\n') return line;
      line += ch;
    } else if (n == 0) {
      return line;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  return line + "<timeout>";
}

// The child's lines until `want` (true) or the end of its output.
bool expect_line(const Child& c, const std::string& want, std::string& seen, int ms = 30000) {
  // The time limit applies to each line, not to the whole wait. An empty line ends it too, as it
  // looks like end of file.
  for (;;) {
    const std::string l = read_line(c, ms);
    seen += l + "\n";
    if (l == want) return true;
    if (l.rfind("fail", 0) == 0 || l.find("<timeout>") != std::string::npos || l.empty()) return false;
  }
}

// Returns the exit status, or 128 plus the signal (SIGKILL, 9, gives 137). At the deadline it
// returns -1 and keeps the pid, so stop() can still kill the child.
int wait_exit(Child& c, int ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < end) {
    int status;
    if (waitpid(c.pid, &status, WNOHANG) == c.pid) {
      // Once reaped, the number may be reused, and stop() must not signal it.
      c.pid = 0;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return -1;
}

void stop(Child& c) {
  if (c.pid > 0) {
    kill(c.pid, SIGKILL);
    waitpid(c.pid, nullptr, 0);
  }
  if (c.out >= 0) close(c.out);
  if (c.in >= 0) close(c.in);
  c = Child{};
}

void write_file(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Empties this thread's message queue before each check, and checks once more at the deadline.
bool pump_until(const std::function<bool()>& done, int ms = 10000) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < end) {
    MSG m;
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

class Hllapi : public ::testing::Test {
 protected:
  // A failed ASSERT leaves early; what was built so far stays in the statics for
  // TearDownTestSuite.
  static void SetUpTestSuite() {
    desk_ = new nbtest::ScratchDir;
    win_ = new nbtest::ScopedWinDir;
    setenv("NB400_DESKTOP_DIR", desk_->path.c_str(), 1);
    unsetenv("DISPLAY");
    unsetenv("NB400_DESKTOP");
    settings_ = new HsSettings;
    ASSERT_TRUE(hs_load_settings(NB_SOURCE_DIR "/hostsim/hostsim.ini", *settings_));
    server_ = nbtest::start_tn_host(*settings_);
    ASSERT_NE(server_, nullptr);
    const std::string user_dir = win_->dir.path;
    std::filesystem::create_directories(user_dir + "/cfg");
    write_file(user_dir + "/WIN.INI", "[Nimbo!AS400]\r\nConfigDir=C:\\WINDOWS\\cfg\r\n");
    write_file(user_dir + "/cfg/nb400.ini",
               "[Common]\r\nDevList=1\r\n[Device1]\r\nEHLLAPISName=A\r\nDevType=Display\r\nTitle=Device 1\r\n"
               "CommBindingID=50\r\nTCPHost=127.0.0.1\r\nTCPPort=" +
                   std::to_string(hs_tn_port(server_)) +
                   "\r\nActive=Yes\r\nScreenSize=80x24\r\nColorCap=Color\r\nColorTable=Table0\r\n");
    ASSERT_TRUE(nbwin::desktop::connect(HLL_TEST_DESKTOP, 0));
    dsp_ = spawn({nbtest::program_dir() + "/nb400dsp"});
    ASSERT_GT(dsp_.pid, 0);
    ASSERT_TRUE(pump_until([] { return (session_ = FindWindow("KX400DSP5250", nullptr)) != 0; }, 20000));
  }
  static void TearDownTestSuite() {
    if (dsp_.pid > 0) kill(dsp_.pid, SIGCONT);
    stop(dsp_);
    nbwin::desktop::disconnect();
    if (server_) hs_tn_stop(server_);
    delete settings_;
    delete win_;
    delete desk_;
  }
  // A display left stopped by a test would hang the next one; SIGCONT does nothing to a running
  // process.
  void TearDown() override {
    if (dsp_.pid > 0) kill(dsp_.pid, SIGCONT);
    for (Child& c : clients_) stop(c);
  }

  Child& client(std::vector<std::string> args) {
    args.insert(args.begin(), {HLL_TEST_CLIENT, nbtest::program_dir() + "/vhllapi.so"});
    clients_.push_back(spawn(args));
    return clients_.back();
  }
  // The condition is never true, so this handles messages for about 20 ms before reading the
  // window's state.
  static bool enabled() {
    pump_until([] { return false; }, 20);
    return IsWindowEnabled(session_) != FALSE;
  }
  // Signs on once per suite; after a failure the next call tries again. The ASSERT returns only
  // from this function, not from the calling test.
  static void signed_on() {
    if (signed_on_) return;
    Child c = spawn({HLLCLIENT_PATH, nbtest::program_dir() + "/vhllapi.so", "signon", settings_->demo_user,
                     settings_->users[settings_->demo_user]});
    std::string seen;
    signed_on_ = expect_line(c, "ok", seen, 60000) && wait_exit(c, 5000) == 0;
    stop(c);
    ASSERT_TRUE(signed_on_) << seen;
  }

  static nbtest::ScratchDir* desk_;
  static nbtest::ScopedWinDir* win_;
  static HsSettings* settings_;
  static HsTnServer* server_;
  static Child dsp_;
  static HWND session_;
  static bool signed_on_;
  std::deque<Child> clients_;  // references stay valid as more start
};

// The unnamed namespace gives each including source file its own copies, so these definitions
// don't clash at link time.
nbtest::ScratchDir* Hllapi::desk_ = nullptr;
nbtest::ScopedWinDir* Hllapi::win_ = nullptr;
HsSettings* Hllapi::settings_ = nullptr;
HsTnServer* Hllapi::server_ = nullptr;
Child Hllapi::dsp_;
HWND Hllapi::session_ = 0;
bool Hllapi::signed_on_ = false;

// Upper case, as the sign-on screen's fields keep what is typed.
std::vector<uint8_t> ebcdic(const std::string& s) {
  std::vector<uint8_t> out;
  for (char c : s) out.push_back(s5250_default_pc_to_host()[static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(c)))]);
  return out;
}

bool contains(const std::vector<uint8_t>& hay, const std::vector<uint8_t>& needle) {
  // An empty needle is found in any hay that isn't empty itself.
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

}  // namespace
