// WIN.INI sections that another part of the layer answers instead of the
// file (the printer list answers [windows] device=, [devices] and
// [PrinterPorts]).
#pragma once

#include <optional>
#include <string>

namespace nbwin::profile {

// Returns the value of `key` in `section` of WIN.INI, or the NUL-separated
// key list when `key` is null, or nothing to let the file answer.
using WinIniAnswer = std::optional<std::string> (*)(const char* section, const char* key);
void set_win_ini_answer(WinIniAnswer fn);

}  // namespace nbwin::profile
