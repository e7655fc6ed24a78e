// The platform's clock: real (CLOCK_MONOTONIC, CLOCK_REALTIME) or, for
// tests, a fake one that moves only when told to.
#include "kernel/clock.h"

#include <ctime>

namespace nbwin::clock {
namespace {

struct State {
  bool fake = false;
  bool advance_on_wait = false;
  uint32_t tick = 0;
  int64_t wall = 0;
};

State& state() {
  static State s;
  return s;
}

int64_t read_ms(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

// CLOCK_MONOTONIC counts from boot, like the desktop's tick count, and is
// the same in every process, so ticks can be compared across programs.
uint32_t now_ms() {
  const State& s = state();
  return s.fake ? s.tick : static_cast<uint32_t>(read_ms(CLOCK_MONOTONIC));
}

int64_t wall_ms() {
  const State& s = state();
  return s.fake ? s.wall : read_ms(CLOCK_REALTIME);
}

bool faked() { return state().fake; }

int wait_budget(int ms) {
  State& s = state();
  if (!s.fake) return ms < 0 ? 0 : ms;
  if (s.advance_on_wait && ms > 0) advance(static_cast<uint32_t>(ms));
  return 0;
}

void set_fake(uint32_t tick, int64_t wall, bool advance_on_wait) {
  State& s = state();
  s.fake = true;
  s.tick = tick;
  s.wall = wall;
  s.advance_on_wait = advance_on_wait;
}

void set_real() { state() = State{}; }

void advance(uint32_t ms) {
  State& s = state();
  s.tick += ms;  // wraps, as the desktop's does
  s.wall += ms;
}

void set_fake_tick(uint32_t tick) { state().tick = tick; }
void set_fake_wall(int64_t wall) { state().wall = wall; }

}  // namespace nbwin::clock
