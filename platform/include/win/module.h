// Modules and instances: libraries loaded by name, and the running program.
//
// LoadLibrary(name) looks in the program directory only (no search path;
// any DOS directory part of the name is ignored), finding the name as given
// while ignoring case:
//   - a file that begins with the .res signature (an empty 32-byte resource
//     entry) is a resource-only module, opened as data and never run;
//   - otherwise a name ending in ".DLL", ".EXE" or ".DRV", or with no
//     extension, is the code module `<lowercase base>.so`, loaded with
//     dlopen. Its resources, if any, are `<lowercase base>.res` beside it.
// Loading a module that is already loaded returns the same handle and
// takes one more reference; FreeLibrary drops one and unloads at zero.
// Module handles are 32 or above; a result below 32 is an error code:
//   2  file not found          11 not a module (invalid file)
//   8  out of memory           20 the module's LibMain refused to start
//
// A code module may export, with C linkage:
//   int LibMain(HINSTANCE instance, WORD data_seg, WORD heap_size, LPSTR cmd);
//     called once after loading (data_seg and heap_size are 0, cmd is "");
//     returning 0 refuses the load.
//   int WEP(int exit_type);  called once before unloading (WEP_FREE_DLL).
//   const WinModuleOrdinal win_module_ordinals[];  its exports by ordinal,
//     ended by an entry with ordinal 0. GetProcAddress(h, MAKEINTRESOURCE(n))
//     binds the name listed for n; GetProcAddress(h, name) binds the exact
//     name, else a listed name that matches ignoring case.
//
// The running program's own instance: GetModuleHandle(NULL) returns it
// (a WinMain launcher passes it as hInstance). Its resources are the file
// `<program name>.res` (found ignoring case) in the program directory,
// where the program name is the executable's file name. Resource
// functions given a NULL instance use the program's instance.
#pragma once

#include "win/types.h"

#define WEP_FREE_DLL 0
#define WEP_SYSTEM_EXIT 1

#ifndef RC_INVOKED

extern "C" {
// One row of a module's `win_module_ordinals` table.
typedef struct WinModuleOrdinal {
  WORD ordinal;
  const char* name;
} WinModuleOrdinal;
}

typedef int (*WIN_LIBMAIN)(HINSTANCE, WORD, WORD, LPSTR);
typedef int (*WIN_WEP)(int);

HINSTANCE LoadLibrary(LPCSTR name);
// FALSE for a handle that names no loaded module.
BOOL FreeLibrary(HINSTANCE module);
// NULL when the module has no such export (resource modules have none).
FARPROC GetProcAddress(HINSTANCE module, LPCSTR name);
// By module name ("VTN5250") or file name ("vtn5250.dll"), ignoring case
// and any directory part; NULL gives the running program. 0 when not loaded.
HMODULE GetModuleHandle(LPCSTR name);
// The module's file as a DOS path, cut at size - 1; returns its length,
// 0 for an unknown module or a file outside every DOS drive.
int GetModuleFileName(HINSTANCE module, LPSTR buffer, int size);
// References held on a loaded module, 0 for an unknown one.
int GetModuleUsage(HINSTANCE module);

#endif  // RC_INVOKED
