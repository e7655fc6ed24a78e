// Programs and tasks: the WinMain start, task handles and the notice a
// library gets when a task of the desktop ends.
//
// A program links the start library (nbwinmain), whose main() joins the
// desktop (the broker; set NB400_DESKTOP=none to stay alone) and calls
// WinMain with:
//   hInstance      the program's instance (GetModuleHandle(NULL));
//   hPrevInstance  nonzero when another instance of the same program runs
//                  on the desktop;
//   lpCmdLine      the command tail WinExec passed, else the arguments
//                  joined by blanks (quoted where they hold one);
//   nCmdShow       the show command WinExec passed, else SW_SHOWNORMAL.
#pragma once

#include "win/types.h"

extern "C" {

int WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow);

// The running program's task: unique on the desktop while it runs.
HTASK GetCurrentTask(void);

// Called on the program's thread (from its message loop) when another
// task of the desktop ends, cleanly or not. Returns an id for the removal,
// 0 when `proc` is NULL.
typedef void (*TASKEXITPROC)(HTASK task, LPARAM data);
int RegisterTaskExitNotice(TASKEXITPROC proc, LPARAM data);
void UnregisterTaskExitNotice(int id);

// What the start library hands to WinMain (the start library's use).
typedef struct NbStartInfo {
  HINSTANCE instance;
  HINSTANCE prev_instance;
  LPSTR cmd_line;
  int cmd_show;
} NbStartInfo;
void NbStartProgram(int argc, char** argv, NbStartInfo* info);
void NbEndProgram(void);

}  // extern "C"
