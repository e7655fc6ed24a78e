// What the common dialog files share: templates built in code, a
// program's own template, the hook call and the extended error.
#pragma once

#include <string>

#include "kernel/templates.h"
#include "win/commdlg.h"
#include "win/dialog.h"

namespace nbwin::commdlg {

// The error CommDlgExtendedError reports.
void set_error(DWORD code);
DWORD error();

// A template under construction, in dialog units.
struct Layout {
  res::DialogTemplate t;
  Layout(const char* title, int cx, int cy);
  void add(const char* cls, const char* text, int id, DWORD style, int x, int y, int cx, int cy);
};

// The program's own template: a resource of `instance` by name, or a
// block of a template when `handle` is set. False (and CDERR_ error set)
// when it cannot be had.
bool own_template(HINSTANCE instance, LPCSTR name, HGLOBAL block, bool by_handle,
                  res::DialogTemplate& out);

// Runs a modal dialog of the template; its result, or -1.
int run_modal(const res::DialogTemplate& t, HINSTANCE instance, HWND owner, DLGPROC proc,
              LPARAM param);

}  // namespace nbwin::commdlg
