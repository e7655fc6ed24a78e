// The display program's own loop, run by a test until what it waits for holds.
#pragma once

#include <unistd.h>

#include <chrono>
#include <functional>

#include "dsp.h"

namespace nbtest {

// Passes of the program's loop until `done` holds, at most `seconds`; a
// pass that found nothing to do sleeps `idle_us`. `each_pass` runs after
// every pass (another component's loop step). The last answer of `done`.
inline bool run_dsp_until(const std::function<bool()>& done, int seconds = 10, int idle_us = 100,
                          const std::function<void()>& each_pass = {}) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int code = 0;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    bool in_hand = true;
    if (!DspLoopPass(code, in_hand)) return done();
    if (each_pass) each_pass();
    if (!in_hand) usleep(static_cast<useconds_t>(idle_us));
  }
  return done();
}

}  // namespace nbtest
