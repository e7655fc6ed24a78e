// A start-up request hostsim reads: three GDS headers, then the device
// name, type and model in EBCDIC.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostsim.h"

inline std::vector<uint8_t> sna_startup_request(const std::string& device = "DSP01") {
  std::vector<uint8_t> pip(41, 0x40);
  pip[0] = 0;
  pip[1] = 41;
  pip[2] = 0x12, pip[3] = 0xF5, pip[6] = 0x12, pip[7] = 0xE2, pip[10] = 0x12, pip[11] = 0xA0;
  std::string name = device;
  name.resize(10, ' ');
  const auto id = hs_ebcdic(name + "31790002");
  std::copy(id.begin(), id.end(), pip.begin() + 21);
  return pip;
}
