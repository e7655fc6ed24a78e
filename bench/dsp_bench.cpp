// The display emulator program over TN5250 on loopback.
//
// EnterToScreenPainted: the program in this process, its own message loop
// (RunMessageLoop, which sleeps in the desktop's wait when nothing is in
// hand), signed on to hostsim's Telnet server; each sample is Enter pressed
// on the main menu until the host's answer is interpreted, input invited
// again and the window painted. Reports the median and the 99th percentile
// in microseconds (hostsim's own time included).
//
// IdleSessions32: 32 nb400dsp processes, each connected to hostsimtnd and
// waiting at the sign-on screen; the CPU all of them use over 10 s, in per
// cent of one core.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dsp.h"
#include "hostsim.h"
#include "s5250.h"
#include "s5250conv.h"
#include "telnet.h"
#include "win/dirs.h"
#include "win/task.h"
#include "win/testing.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void write_file(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string device(int n, int port) {
  return "[Device" + std::to_string(n) + "]\r\nDevType=Display\r\nTitle=Device " + std::to_string(n) +
         "\r\nCommBindingID=50\r\nTCPHost=127.0.0.1\r\nTCPPort=" + std::to_string(port) +
         "\r\nActive=Yes\r\nScreenSize=80x24\r\nColorCap=Color\r\nColorTable=Table0\r\n";
}

// A per-user folder whose WIN.INI names a configuration directory holding
// NB400.INI with `devices` display devices on `port`.
std::string make_windir(int devices, int port) {
  char tmpl[] = "/tmp/dsp-bench-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  fs::create_directories(dir + "/cfg");
  write_file(dir + "/WIN.INI", "[Nimbo!AS400]\r\nConfigDir=C:\\WINDOWS\\cfg\r\n");
  std::string list, sections;
  for (int n = 1; n <= devices; ++n) {
    list += std::to_string(n) + " ";
    sections += device(n, port);
  }
  write_file(dir + "/cfg/nb400.ini", "[Common]\r\nDevList=" + list + "\r\nStartAll=No\r\n" + sections);
  return dir;
}

std::string screen_text() {
  const S5250Model& m = s5250_model();
  std::string out;
  for (int i = 0; i < m.rows * m.columns && i < static_cast<int>(m.ps.size()); ++i) {
    const uint8_t c = m.host_to_pc[m.ps[static_cast<size_t>(i)]];
    out += c < 32 ? ' ' : static_cast<char>(c);
  }
  return out;
}

bool input_ready() {
  const ConvState& c = conv_state();
  const S5250Model& m = s5250_model();
  return c.state == kConvSend && m.invited && c.host_turn && !c.awaiting_startup && !m.keyboard_inhibited &&
         m.field_count > 0;
}

// The walk the loop's pass hook drives: sign on, then Enter on the menu.
struct Run {
  HsSettings settings;
  int samples = 0, wanted = 0;
  int phase = 0;  // 0 sign-on, 1 signing on, 2 ready, 3 Enter pressed, 4 sent
  Clock::time_point pressed;
  std::vector<double> us;
  Clock::time_point deadline;
} g_run;

void on_pass() {
  Run& r = g_run;
  if (Clock::now() > r.deadline) {
    PostQuitMessage(1);
    return;
  }
  switch (r.phase) {
    case 0:
      if (input_ready() && screen_text().find("Sign On") != std::string::npos) {
        nbwin::testing::type_text(r.settings.demo_user.c_str());
        nbwin::testing::key_press(VK_TAB);
        nbwin::testing::type_text(r.settings.users[r.settings.demo_user].c_str());
        nbwin::testing::key_press(VK_RETURN);
        r.phase = 1;
      }
      return;
    case 1:
      if (input_ready() && screen_text().find("Main Menu") != std::string::npos) r.phase = 2;
      return;
    case 2:
      if (r.samples == r.wanted) {
        PostQuitMessage(0);
        return;
      }
      r.pressed = Clock::now();
      nbwin::testing::key_press(VK_RETURN);
      r.phase = 3;
      return;
    case 3:
      // The key went through the keyboard: the AID locked it.
      if (!input_ready()) r.phase = 4;
      return;
    case 4:
      // Answered, interpreted, input invited, and the window painted (no
      // paint left in the queue).
      if (input_ready() && !GetUpdateRect(dsp_state().session, nullptr, FALSE)) {
        r.us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - r.pressed).count());
        ++r.samples;
        r.phase = 2;
      }
      return;
  }
}

int free_port(std::mt19937& rng) {
  for (;;) {
    const int p = 2000 + static_cast<int>(rng() % 8000);
    HsTnOptions o;
    o.port = static_cast<uint16_t>(p);
    if (HsTnServer* s = hs_tn_start(o)) {
      hs_tn_stop(s);
      return p;
    }
  }
}

void BM_EnterToScreenPainted(benchmark::State& state) {
  Run& r = g_run;
  if (!hs_load_settings(NB_SOURCE_DIR "/hostsim/hostsim.ini", r.settings)) {
    state.SkipWithError("hostsim.ini");
    return;
  }
  HsTnServer* server = nullptr;
  std::mt19937 rng(static_cast<unsigned>(getpid()));
  for (int i = 0; i < 50 && !server; ++i) {
    HsTnOptions o;
    o.settings = r.settings;
    o.port = static_cast<uint16_t>(2000 + rng() % 8000);
    server = hs_tn_start(o);
  }
  if (!server) {
    state.SkipWithError("no loopback port");
    return;
  }
  const std::string windir = make_windir(1, hs_tn_port(server));
  setenv("NB400_WINDIR", windir.c_str(), 1);
  for (auto _ : state) {
    r.us.clear();
    r.samples = 0;
    r.wanted = static_cast<int>(state.range(0));
    r.phase = 0;
    r.deadline = Clock::now() + std::chrono::seconds(60);
    dsp_reset();
    if (!DspStartProgram(GetModuleHandle(nullptr), 0, const_cast<LPSTR>("/N1"), SW_SHOWNORMAL)) {
      state.SkipWithError("the program did not start");
      break;
    }
    dsp_set_pass_hook(&on_pass);
    const int code = RunMessageLoop();
    dsp_set_pass_hook(nullptr);
    if (code != 0 || r.us.empty()) {
      state.SkipWithError("the walk did not finish");
      break;
    }
  }
  if (!r.us.empty()) {
    std::sort(r.us.begin(), r.us.end());
    state.counters["median_us"] = r.us[r.us.size() / 2];
    state.counters["p99_us"] = r.us[std::min(r.us.size() - 1, r.us.size() * 99 / 100)];
    state.counters["samples"] = static_cast<double>(r.us.size());
  }
  hs_tn_stop(server);
  fs::remove_all(windir);
}
BENCHMARK(BM_EnterToScreenPainted)->Arg(500)->Iterations(1)->Unit(benchmark::kMillisecond);

// utime + stime of a process in clock ticks.
long cpu_ticks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = s.rfind(')');
  if (close == std::string::npos) return 0;
  std::vector<std::string> f;
  std::string cur;
  for (size_t i = close + 2; i < s.size(); ++i) {
    if (s[i] == ' ') {
      f.push_back(cur);
      cur.clear();
    } else {
      cur += s[i];
    }
  }
  // After the name: state is field 0, utime 11, stime 12.
  return f.size() > 12 ? std::atol(f[11].c_str()) + std::atol(f[12].c_str()) : 0;
}

bool shared_desktop_ = false;

pid_t spawn(const std::vector<std::string>& args, const std::string& windir) {
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("NB400_WINDIR", windir.c_str(), 1);
    if (!shared_desktop_) setenv("NB400_DESKTOP", "none", 1);
    unsetenv("DISPLAY");
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    freopen("/dev/null", "w", stdout);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// Arg 1: the 32 instances share one desktop (one broker, one focus); 0: each
// is alone on its own and so has the focus.
void BM_IdleSessions32(benchmark::State& state) {
  shared_desktop_ = state.range(0) != 0;
  const std::string bin = nbwin::dirs::program_dir();
  std::mt19937 rng(static_cast<unsigned>(getpid()) + 1);
  const int port = free_port(rng);
  const std::string windir = make_windir(32, port);
  for (auto _ : state) {
    std::vector<pid_t> pids;
    const pid_t host = spawn({bin + "/hostsimtnd", std::to_string(port)}, windir);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int n = 1; n <= 32; ++n) pids.push_back(spawn({bin + "/nb400dsp", "/N" + std::to_string(n)}, windir));
    // Connected and at the sign-on screen before the measurement starts.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    long before = 0, after = 0;
    int alive = 0;
    for (pid_t p : pids) before += cpu_ticks(p);
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    for (pid_t p : pids) {
      after += cpu_ticks(p);
      if (kill(p, 0) == 0) ++alive;
    }
    for (pid_t p : pids) kill(p, SIGTERM);
    for (pid_t p : pids) waitpid(p, nullptr, 0);
    kill(host, SIGTERM);
    waitpid(host, nullptr, 0);
    const double cpu = static_cast<double>(after - before) / static_cast<double>(sysconf(_SC_CLK_TCK));
    state.counters["cpu_percent_of_one_core"] = 100.0 * cpu / secs;
    state.counters["sessions_alive"] = alive;
  }
  fs::remove_all(windir);
}
BENCHMARK(BM_IdleSessions32)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
