// Starting the system's other programs.
#pragma once

#include "win/types.h"

extern "C" {

// Starts a program of the system: the first word of `cmdline` names it
// (".EXE" or no extension; any directory part is ignored, since only the
// program directory is searched, ignoring case); the rest is its command
// tail, split into arguments as the desktop's C runtime did. No shell is
// involved. `cmd_show` (an SW_ value) reaches the program in NB400_CMDSHOW
// and the unsplit tail in NB400_CMDLINE.
// Returns a value above 31 on success, else the desktop's error code:
// 2 file not found, 5 access denied, 8 out of memory, 11 not a program.
UINT WinExec(LPCSTR cmdline, UINT cmd_show);

}  // extern "C"
