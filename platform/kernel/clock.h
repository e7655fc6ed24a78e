// The one clock of the platform layer: the tick count, the calendar clock,
// and how long the message loop may sleep. Tests swap in a fake clock
// (win/testing_kernel.h); then nothing sleeps.
#pragma once

#include <cstdint>

namespace nbwin::clock {

// The tick count: milliseconds since the system started, 32 bits.
uint32_t now_ms();
// The calendar clock: milliseconds since 1970 (UTC).
int64_t wall_ms();
bool faked();

// The message loop calls this before blocking in poll() for up to `ms`
// milliseconds with nothing to do, and blocks for the returned time instead:
// `ms` on the real clock, 0 on the fake one. A fake clock set to move on
// while waiting advances by `ms` here, so bounded waits and timers run out
// without sleeping.
int wait_budget(int ms);

// Test hooks behind win/testing_kernel.h.
void set_fake(uint32_t tick, int64_t wall_ms, bool advance_on_wait);
void set_real();
void advance(uint32_t ms);
void set_fake_tick(uint32_t tick);
void set_fake_wall(int64_t wall_ms);

}  // namespace nbwin::clock
