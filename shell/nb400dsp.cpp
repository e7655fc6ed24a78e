// nb400dsp: the display emulator program.
#include "dsp.h"
#include "win/task.h"

extern "C" int WinMain(HINSTANCE instance, HINSTANCE prev, LPSTR cmd_line, int cmd_show) {
  if (!DspStartProgram(instance, prev, cmd_line, cmd_show)) return 0;
  return RunMessageLoop();
}
