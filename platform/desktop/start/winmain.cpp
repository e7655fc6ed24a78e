// main() of every program of the suite: the desktop start, then WinMain.
#include "win/task.h"

int main(int argc, char** argv) {
  NbStartInfo info{};
  NbStartProgram(argc, argv, &info);
  int rc = WinMain(info.instance, info.prev_instance, info.cmd_line, info.cmd_show);
  NbEndProgram();
  return rc;
}
