// Test hooks of the kernel's clocks and program start.
//
// The assertion box is replaced with nb_set_assert_handler (win/debug.h).
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "win/types.h"

namespace nbwin::testing {

// Clock. A fake clock stands still until a test moves it. With
// `advance_on_wait` the message loop's idle waits move it on instead of
// sleeping, so timers and bounded waits run out at once.
void fake_clock(DWORD tick, time_t wall, bool advance_on_wait = false);
// Back to the real clocks.
void real_clock();
// Each of these switches to the fake clock first when it is not on.
void set_tick(DWORD tick);
void set_wall_time(time_t wall);
// Moves the tick count (wrapping at 32 bits) and the calendar clock on.
void advance_clock(DWORD ms);
// Sets TZ for nb_localtime ("UTC", "Europe/Berlin", ...); NULL unsets it.
void set_time_zone(const char* tz);

// WinExec. While recording, WinExec looks the program up as usual but
// starts nothing; every call is kept, failed ones too.
struct WinExecCall {
  std::string cmdline;
  UINT cmd_show = 0;
  std::string program;            // host path found, "" when none
  std::vector<std::string> argv;  // argv[0] is the program path
  UINT result = 0;
  bool console = false;           // a console program: no window, no show command
  std::string terminal;           // the terminal window it runs in, "" for none
};
// `result` is what a call that found its program returns.
void record_winexec(UINT result = 33);
void stop_recording_winexec();
std::vector<WinExecCall> winexec_calls();
void clear_winexec_calls();

// What GetWinFlags answers (0: the enhanced-mode default), for code that
// behaves differently in real mode.
void set_win_flags(DWORD flags);

}  // namespace nbwin::testing
