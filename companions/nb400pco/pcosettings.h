// Settings the DOS helper and its command interpreter read from NB400.INI
// in the configuration directory (WIN.INI [Nimbo!AS400] ConfigDir).
//
//   [Device<n>] HostPCCommands = Yes   the user let this session's host run
//                                      PC commands (off unless set)
//   [Common]    PCCommandPath          DOS folders, separated by ";", where
//                                      the interpreter finds programs
//
// The display emulator names the session in the helper's environment
// (NB400_PCCMD_DEVICE = the device number) when it starts the helper.
#pragma once

#include <string>
#include <vector>

namespace nb400pco {

constexpr const char* kDeviceVariable = "NB400_PCCMD_DEVICE";

// The NB400.INI path (DOS form), or "" when no configuration directory is set.
std::string nb400_ini();
// True only when the environment names a device whose HostPCCommands is Yes.
bool host_commands_enabled();
// The folders of [Common] PCCommandPath, as given.
std::vector<std::string> command_folders();

}  // namespace nb400pco
