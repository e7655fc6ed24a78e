// hostsim's TN5250 server for a test, on a loopback port picked at random
// so that tests running side by side do not meet.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <random>

#include "telnet.h"

namespace nbtest {

// Null when none of 50 ports tried could be had; `salt` varies the ports.
inline HsTnServer* start_tn_host(const HsSettings& settings, unsigned salt = 0) {
  std::mt19937 rng(static_cast<unsigned>(getpid()) ^ salt);
  HsTnServer* server = nullptr;
  for (int i = 0; i < 50 && !server; ++i) {
    HsTnOptions o;
    o.settings = settings;
    o.port = static_cast<uint16_t>(2000 + rng() % 8000);
    server = hs_tn_start(o);
  }
  return server;
}

}  // namespace nbtest
