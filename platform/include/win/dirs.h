// Where the platform finds things on the Linux side.
#pragma once

#include <string>

namespace nbwin::dirs {

// Directory of the running program (host path, no trailing slash).
// NB400_PROGDIR overrides it, for tests that run programs from elsewhere.
std::string program_dir();
// The layer's per-user folder: WIN.INI, SYSTEM.INI, drives.ini, the
// default C: drive. NB400_WINDIR overrides it; it is created on first use.
std::string user_dir();

}  // namespace nbwin::dirs
