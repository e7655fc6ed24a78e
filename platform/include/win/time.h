// The desktop's clocks: the millisecond tick count and the calendar clock.
//
// Both can be faked from tests (win/testing_kernel.h); programs read the
// calendar clock through nb_time rather than the C library's time() so a
// test can set it.
#pragma once

#include <ctime>

#include "win/types.h"

extern "C" {

// Milliseconds since the system started, in 32 bits: it wraps after about
// 49.7 days, so compare tick values with nb_tick_elapsed / nb_tick_reached,
// never with < or >.
DWORD GetTickCount(void);
DWORD GetCurrentTime(void);

// Seconds since 1970 (UTC), like time(); also stored in *out when not NULL.
time_t nb_time(time_t* out);
// Local time of `t` in the time zone of TZ; FALSE when `t` is out of range.
BOOL nb_localtime(time_t t, struct tm* out);
// The C library's 26-byte date form, "Sun Mar  7 09:05:04 2004\n" (day of
// month padded with a blank), into `out`, which must hold 26 bytes.
LPSTR nb_asctime(const struct tm* when, LPSTR out);

}  // extern "C"

// Ticks from `start` to `now`, right across a wrap.
inline DWORD nb_tick_elapsed(DWORD start, DWORD now) { return now - start; }
// Whether `now` is at or past `deadline`, for deadlines less than 24.8 days
// away, right across a wrap.
inline bool nb_tick_reached(DWORD now, DWORD deadline) {
  return static_cast<int32_t>(now - deadline) >= 0;
}
