// hostsimappcd: hostsim's APPC listener as a program, the partner of the
// stand-in SNA stack for trying a display session over the SNA adapters by
// hand (WIN.INI [SNA] PartnerPort names its port to the stack). Listens on
// 127.0.0.1 only, on the port given as its argument, else 2350; users and
// passwords come from hostsim.ini. A second argument names a transfer
// database (hostsimftdb makes one): the host then also serves the router's
// transfer function. Ends on SIGINT or SIGTERM.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "appclisten.h"
#include "ftappc.h"
#include "fthost.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

}  // namespace

int main(int argc, char** argv) {
  HsAppcOptions o;
  const std::string ini = hs_settings_path(hs_program_dir(argv[0]));
  if (!hs_load_settings(ini, o.settings)) std::fprintf(stderr, "hostsimappcd: %s not read, no users\n", ini.c_str());
  const int port = argc > 1 ? std::atoi(argv[1]) : 2350;
  if (port <= 0 || port > 65535) {
    std::fprintf(stderr, "hostsimappcd: port %d out of range\n", port);
    return 2;
  }
  o.port = static_cast<uint16_t>(port);
  if (argc > 2) {
    HsFtConfig cfg;
    cfg.db_path = argv[2];
    cfg.systems = {o.settings.system_name};
    std::string error;
    if (!hsft_open(cfg, &error)) {
      std::fprintf(stderr, "hostsimappcd: %s: %s\n", argv[2], error.c_str());
      return 1;
    }
    hsft_appc_serve(o);
  }
  HsAppcServer* s = hs_appc_start(o);
  if (!s) {
    std::fprintf(stderr, "hostsimappcd: cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  std::printf("hostsimappcd: APPC partner %s on 127.0.0.1:%u\n", o.settings.system_name.c_str(),
              hs_appc_port(s));
  std::fflush(stdout);
  while (!g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  hs_appc_stop(s);
  hsft_close();
  return 0;
}
