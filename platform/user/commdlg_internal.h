// What the common dialog files share: templates built in code, a
// program's own template, the hook call and the extended error.
#pragma once

#include <map>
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

// A message to an open dialog of `open` after WM_INITDIALOG. The program's
// hook sees it first and its answer stands (a brush for WM_CTLCOLOR, TRUE
// for handled); WM_DESTROY forgets the dialog. The dialog's state when the
// message is a WM_COMMAND left to the dialog, else null with `answer` the
// dialog procedure's result.
template <typename Ctx>
Ctx* command_after_hook(std::map<HWND, Ctx*>& open, HWND dlg, UINT msg, WPARAM wp, LPARAM lp,
                        UINT (*hook)(HWND, Ctx&, UINT, WPARAM, LPARAM), BOOL& answer) {
  answer = FALSE;
  auto it = open.find(dlg);
  if (it == open.end()) return nullptr;
  Ctx& c = *it->second;
  if (msg == WM_DESTROY) {
    hook(dlg, c, msg, wp, lp);
    open.erase(dlg);
    return nullptr;
  }
  if (UINT r = hook(dlg, c, msg, wp, lp)) {
    answer = static_cast<BOOL>(r);
    return nullptr;
  }
  return msg == WM_COMMAND ? &c : nullptr;
}

}  // namespace nbwin::commdlg
