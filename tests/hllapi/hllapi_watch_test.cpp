// WinHLLAPI end to end, the status row and fields, waiting for the host and
// intercepts: a private desktop, the display emulator signed on to
// hostsim's TN5250 server on loopback, and outside clients (C programs and
// Python scripts) on its session: OIA while the keyboard is locked and after
// the host's answer, the field functions on the order entry screen (the
// host receiving what was written), a pause ended by the host's screen and
// one that times out, host notification, a close intercept keeping the
// window open, a keystroke intercept that sees the user's F5 and passes it
// on, and EHLLAPI clients that know only the bridge.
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
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/client.h"
#include "hostsim.h"
#include "s5250.h"
#include "telnet.h"
#include "testsupport.h"
#include "windows.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Child {
  pid_t pid = 0;
  int out = -1, in = -1;
};

Child spawn(const std::vector<std::string>& args) {
  Child c;
  int o[2], i[2];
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
  close(o[1]);
  close(i[0]);
  if (rc != 0) {
    close(o[0]);
    close(i[1]);
    c.pid = 0;
    return c;
  }
  fcntl(o[0], F_SETFL, O_NONBLOCK);
  c.out = o[0];
  c.in = i[1];
  return c;
}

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
  for (;;) {
    const std::string l = read_line(c, ms);
    seen += l + "\n";
    if (l == want) return true;
    if (l.rfind("fail", 0) == 0 || l.find("<timeout>") != std::string::npos || l.empty()) return false;
  }
}

int wait_exit(Child& c, int ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < end) {
    int status;
    if (waitpid(c.pid, &status, WNOHANG) == c.pid) {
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
  static void SetUpTestSuite() {
    desk_ = new nbtest::ScratchDir;
    win_ = new nbtest::ScopedWinDir;
    setenv("NB400_DESKTOP_DIR", desk_->path.c_str(), 1);
    unsetenv("DISPLAY");
    unsetenv("NB400_DESKTOP");
    settings_ = new HsSettings;
    ASSERT_TRUE(hs_load_settings(NB_SOURCE_DIR "/hostsim/hostsim.ini", *settings_));
    std::mt19937 rng(static_cast<unsigned>(getpid()));
    for (int i = 0; i < 50 && !server_; ++i) {
      HsTnOptions o;
      o.settings = *settings_;
      o.port = static_cast<uint16_t>(2000 + rng() % 8000);
      server_ = hs_tn_start(o);
    }
    ASSERT_NE(server_, nullptr);
    const std::string user_dir = win_->dir.path;
    std::filesystem::create_directories(user_dir + "/cfg");
    write_file(user_dir + "/WIN.INI", "[Nimbo!AS400]\r\nConfigDir=C:\\WINDOWS\\cfg\r\n");
    write_file(user_dir + "/cfg/nb400.ini",
               "[Common]\r\nDevList=1\r\n[Device1]\r\nEHLLAPISName=A\r\nDevType=Display\r\nTitle=Device 1\r\n"
               "CommBindingID=50\r\nTCPHost=127.0.0.1\r\nTCPPort=" +
                   std::to_string(hs_tn_port(server_)) +
                   "\r\nActive=Yes\r\nScreenSize=80x24\r\nColorCap=Color\r\nColorTable=Table0\r\n");
    ASSERT_TRUE(nbwin::desktop::connect("hllwatchtest", 0));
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
  void TearDown() override {
    if (dsp_.pid > 0) kill(dsp_.pid, SIGCONT);
    for (Child& c : clients_) stop(c);
  }

  Child& client(std::vector<std::string> args) {
    args.insert(args.begin(), {HLLWATCH_PATH, nbtest::program_dir() + "/vhllapi.so"});
    clients_.push_back(spawn(args));
    return clients_.back();
  }
  static bool enabled() {
    pump_until([] { return false; }, 20);
    return IsWindowEnabled(session_) != FALSE;
  }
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
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}


// The inbound records the host received so far with this AID.
std::vector<std::vector<uint8_t>> inbound_with_aid(HsTnServer* server, uint8_t aid) {
  std::vector<std::vector<uint8_t>> out;
  for (const HsTnConnection& c : hs_tn_connections(server))
    for (const auto& r : c.records)
      // A 10-byte header, the cursor, the AID, then the fields.
      if (r.size() > 12 && r[12] == aid) out.push_back(r);
  return out;
}

TEST_F(Hllapi, FieldFunctionsOnTheOrderEntryScreenAndTheHostReceivesWhatTheyWrote) {
  signed_on();
  Child& c = client({"fields"});
  std::string seen;
  EXPECT_TRUE(expect_line(c, "fields", seen)) << seen;
  EXPECT_TRUE(expect_line(c, "locked", seen)) << seen;
  EXPECT_TRUE(expect_line(c, "order added", seen)) << seen;
  EXPECT_TRUE(expect_line(c, "ok", seen)) << seen;
  EXPECT_EQ(wait_exit(c, 5000), 0);
  bool found = false;
  for (const auto& r : inbound_with_aid(server_, 0xF1))
    if (contains(r, ebcdic("SMITH")) && contains(r, ebcdic("ABC"))) found = true;
  EXPECT_TRUE(found) << "no Enter with the fields written through the provider";
}

TEST_F(Hllapi, PauseEndsWhenTheHostWritesAndRunsItsTimeOtherwise) {
  signed_on();
  Child& c = client({"pause"});
  std::string seen;
  EXPECT_TRUE(expect_line(c, "host wrote", seen)) << seen;
  EXPECT_TRUE(expect_line(c, "ok", seen)) << seen;
  EXPECT_EQ(wait_exit(c, 5000), 0);
}

TEST_F(Hllapi, HostNotificationReportsOnlyWatchedChangesSynchronouslyAndAsynchronously) {
  signed_on();
  Child& c = client({"notify"});
  std::string seen;
  EXPECT_TRUE(expect_line(c, "synchronous", seen)) << seen;
  EXPECT_TRUE(expect_line(c, "asynchronous", seen)) << seen;
  EXPECT_TRUE(expect_line(c, "ok", seen)) << seen;
  EXPECT_EQ(wait_exit(c, 5000), 0);
}

TEST_F(Hllapi, ACloseInterceptKeepsTheSessionWindowOpenAndTellsTheClient) {
  signed_on();
  Child& c = client({"close"});
  std::string seen;
  ASSERT_TRUE(expect_line(c, "intercepting", seen)) << seen;
  PostMessage(session_, WM_CLOSE, 0, 0);
  ASSERT_EQ(write(c.in, "go\n", 3), 3);
  EXPECT_TRUE(expect_line(c, "close seen", seen)) << seen;
  EXPECT_TRUE(expect_line(c, "ok", seen)) << seen;
  EXPECT_EQ(wait_exit(c, 5000), 0);
  pump_until([] { return false; }, 200);
  EXPECT_TRUE(IsWindow(session_));
  EXPECT_EQ(waitpid(dsp_.pid, nullptr, WNOHANG), 0) << "the session program ended";
}

TEST_F(Hllapi, AKeystrokeInterceptSeesTheUsersKeyAndPassesItOn) {
  signed_on();
  const size_t before = inbound_with_aid(server_, 0x35).size();
  Child& c = client({"keys"});
  std::string seen;
  ASSERT_TRUE(expect_line(c, "intercepting", seen)) << seen;
  PostMessage(session_, WM_KEYDOWN, VK_F5, 0x003F0001);
  PostMessage(session_, WM_KEYUP, VK_F5, static_cast<LPARAM>(0xC03F0001u));
  // Held for the client: the host has not seen it.
  pump_until([] { return false; }, 300);
  EXPECT_EQ(inbound_with_aid(server_, 0x35).size(), before);
  ASSERT_EQ(write(c.in, "go\n", 3), 3);
  EXPECT_TRUE(expect_line(c, "key @5", seen)) << seen;
  EXPECT_TRUE(expect_line(c, "ok", seen)) << seen;
  EXPECT_EQ(wait_exit(c, 5000), 0);
  EXPECT_TRUE(pump_until([&] { return inbound_with_aid(server_, 0x35).size() == before + 1; }, 5000))
      << "F5 passed on once";
}

TEST_F(Hllapi, AnEhllapiClientThatKnowsOnlyTheBridge) {
  signed_on();
  Child c = spawn({EHLLCLIENT_PATH, nbtest::program_dir() + "/vrs3ehap.so"});
  std::string seen;
  EXPECT_TRUE(expect_line(c, "ok", seen)) << seen;
  EXPECT_EQ(wait_exit(c, 5000), 0);
  stop(c);
}

TEST_F(Hllapi, AnEhllapiTaskThatEndsIsCleanedUpForTheNextClient) {
  signed_on();
  Child c = spawn({EHLLCLIENT_PATH, nbtest::program_dir() + "/vrs3ehap.so", "leave"});
  std::string seen;
  EXPECT_TRUE(expect_line(c, "left", seen)) << seen;
  EXPECT_EQ(wait_exit(c, 5000), 0);
  stop(c);
  // Its keyed connection ended with it: a client without the key connects.
  Child next = spawn({HLLCLIENT_PATH, nbtest::program_dir() + "/vhllapi.so", "connect", "5"});
  EXPECT_TRUE(expect_line(next, "ok", seen)) << seen;
  EXPECT_EQ(wait_exit(next, 5000), 0);
  stop(next);
}

TEST_F(Hllapi, PythonClientsOfTheStatusRowFieldsAndTheBridge) {
  signed_on();
  const nbtest::CommandRun r = nbtest::run_command(HLL_PYTHON_ENV "python3 " NB_SOURCE_DIR "/tests/hllapi/hllwatch.py " +
                                                   nbtest::program_dir() + " 2>&1");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("ok"), std::string::npos) << r.out;
}

}  // namespace
