// NB400KBC, the keyboard map editor: the program's start.
#include "kbcapp.h"
#include "win/task.h"

extern "C" int WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  if (const int code = kbc::StartKeyboardMapEditor(instance)) return code;
  if (!kbc::kbc_app().main) return 0;   // another editor was brought to the top
  return kbc::RunKeyboardMapEditor();
}
