// nb400ft: the file transfer program.
#include "ftprogram.h"
#include "win/task.h"

extern "C" int WinMain(HINSTANCE instance, HINSTANCE, LPSTR cmdLine, int cmdShow) {
  return ft::RunFileTransferProgram(instance, cmdLine, cmdShow);
}
