// hostsim's transfer program on its APPC front: the router's transfer
// function on the PC sends one request record per call, and the program
// answers each with the transfer function's results over SQLite (fthost).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "appclisten.h"

// The answer record to one request record.
std::vector<uint8_t> hsft_appc_answer(std::span<const uint8_t> request);
// Serves the transfer program on the listener these options start.
void hsft_appc_serve(HsAppcOptions& options);
