// hostsimtnd: hostsim's TN5250 server as a program, for trying a display
// session against the scripted host by hand. Listens on 127.0.0.1 only, on
// the port given as its argument, else [Telnet] Port of hostsim.ini, else
// 2323; users and passwords come from hostsim.ini. Ends on SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "telnet.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

// [Telnet] Port of the settings file, 0 when absent.
int ini_port(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  bool section = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') {
      section = line == "[Telnet]";
      continue;
    }
    if (section && line.rfind("Port=", 0) == 0) return std::atoi(line.c_str() + 5);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  HsTnOptions o;
  const std::string ini = hs_settings_path(hs_program_dir(argv[0]));
  if (!hs_load_settings(ini, o.settings)) std::fprintf(stderr, "hostsimtnd: %s not read, no users\n", ini.c_str());
  int port = argc > 1 ? std::atoi(argv[1]) : ini_port(ini);
  if (port <= 0) port = 2323;
  if (port > 65535) {
    std::fprintf(stderr, "hostsimtnd: port %d out of range\n", port);
    return 2;
  }
  o.port = static_cast<uint16_t>(port);
  HsTnServer* s = hs_tn_start(o);
  if (!s) {
    std::fprintf(stderr, "hostsimtnd: cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  std::printf("hostsimtnd: TN5250 host %s on 127.0.0.1:%u\n", o.settings.system_name.c_str(), hs_tn_port(s));
  std::fflush(stdout);
  while (!g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  hs_tn_stop(s);
  return 0;
}
