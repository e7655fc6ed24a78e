// nb400prt: the printer emulator program.
#include "prtshell.h"
#include "win/task.h"

extern "C" int WinMain(HINSTANCE instance, HINSTANCE prev, LPSTR cmd_line, int cmd_show) {
  return PrinterWinMain(instance, prev, cmd_line, cmd_show);
}
