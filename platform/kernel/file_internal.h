// Pieces the kernel's file modules share; not for the system's code.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "win/types.h"

namespace nbwin::file {

// DOS error code of a host errno.
int dos_error(int err);
std::string ansi_to_oem(std::string_view ansi);
std::string upper_oem(std::string_view oem);
// DOS packed date and time (local time; before 1980 gives 1 January 1980).
void dos_date_time(time_t t, uint16_t& date, uint16_t& time);

// The handle table: a host descriptor in, a handle (or -1) out.
int open_handle(int fd);
int host_fd(HFILE h);     // -1 for a handle not open
int close_handle(HFILE h);  // the descriptor, forgotten by the table; -1 if none
int open_count();

}  // namespace nbwin::file
