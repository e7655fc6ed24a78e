// The desktop's clock calls over the platform clock, and the test hooks
// that fake it.
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "kernel/clock.h"
#include "win/testing_kernel.h"
#include "win/time.h"

extern "C" {

// Serves tick and calendar time from one shared clock, which tests can replace with a fake. The
// faking functions change that shared state, so the time calls here see it at once. The hooks that
// set or advance a single value first switch a real clock to a fake one, and then apply their
// change.
DWORD GetTickCount(void) { return nbwin::clock::now_ms(); }
DWORD GetCurrentTime(void) { return nbwin::clock::now_ms(); }

// Whole seconds, rounded down: -1 ms gives -1, -1000 ms gives -1 and -1001 ms gives -2.
time_t nb_time(time_t* out) {
  int64_t ms = nbwin::clock::wall_ms();
  // Floor division: a fake clock may sit before 1970.
  time_t t = static_cast<time_t>(ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000));
  if (out) *out = t;
  return t;
}

BOOL nb_localtime(time_t t, struct tm* out) {
  if (!out) return FALSE;
  return localtime_r(&t, out) ? TRUE : FALSE;
}

// `out` must hold 26 bytes: 25 characters with the newline, plus the terminator. Clamping keeps
// each number within its column width.
LPSTR nb_asctime(const struct tm* when, LPSTR out) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (!out) return nullptr;
  if (!when) {
    out[0] = '\0';
    return out;
  }
  // Out-of-range fields are shown as '?' rather than read out of the tables.
  const char* day = when->tm_wday >= 0 && when->tm_wday < 7 ? kDays[when->tm_wday] : "???";
  const char* month = when->tm_mon >= 0 && when->tm_mon < 12 ? kMonths[when->tm_mon] : "???";
  auto clamp = [](int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; };
  std::snprintf(out, 26, "%.3s %.3s %2d %02d:%02d:%02d %04d\n", day, month,
                clamp(when->tm_mday, 0, 99), clamp(when->tm_hour, 0, 99),
                clamp(when->tm_min, 0, 99), clamp(when->tm_sec, 0, 99),
                clamp(when->tm_year + 1900, 0, 9999));
  return out;
}

}  // extern "C"

namespace nbwin::testing {

void fake_clock(DWORD tick, time_t wall, bool advance_on_wait) {
  // Widened to 64 bits before multiplying, so the milliseconds do not overflow a 32-bit time_t.
  clock::set_fake(tick, static_cast<int64_t>(wall) * 1000, advance_on_wait);
}

void real_clock() { clock::set_real(); }

void set_tick(DWORD tick) {
  // Starts the fake from the current wall time, so setting the tick does not disturb the date.
  if (!clock::faked()) clock::set_fake(tick, clock::wall_ms(), false);
  clock::set_fake_tick(tick);
}

void set_wall_time(time_t wall) {
  // The 0 wall time is only a filler that the next call replaces; the tick carries on from its
  // present value.
  if (!clock::faked()) clock::set_fake(clock::now_ms(), 0, false);
  clock::set_fake_wall(static_cast<int64_t>(wall) * 1000);
}

void advance_clock(DWORD ms) {
  if (!clock::faked()) clock::set_fake(clock::now_ms(), clock::wall_ms(), false);
  clock::advance(ms);
}

void set_time_zone(const char* tz) {
  if (tz) setenv("TZ", tz, 1);
  else unsetenv("TZ");
  // localtime_r need not reread TZ by itself, so the change is applied here. It affects the whole
  // process.
  tzset();
}

}  // namespace nbwin::testing
