// Test hooks of WinHelp: every call is recorded; no viewer is started while
// NB400_TESTING is set.
#pragma once

#include <string>
#include <vector>

#include "win/types.h"

namespace nbwin::testing {

struct HelpRecord {
  HWND owner = 0;
  std::string file;     // as the program named it
  UINT command = 0;
  DWORD data = 0;
  std::string opened;   // host path (with "#context-n") the viewer was given, "" when none
  bool missing = false;  // the help file was not found and the user was told
};

std::vector<HelpRecord> help_requests();
void clear_help_requests();

}  // namespace nbwin::testing
