// Jotboard, the button pad: started by the display emulator with "/PAD"
// (and "/EDIT" to edit the buttons).
#include "jbwindows.h"
#include "win/task.h"

int WinMain(HINSTANCE, HINSTANCE, LPSTR command_line, int) {
  int rc = jotboard::start(command_line);
  return rc >= 0 ? rc : jotboard::run();
}
