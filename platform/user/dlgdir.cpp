// DlgDirList and DlgDirSelectEx: directory lists in a dialog's list or
// combo box over the platform's DOS paths.
#include <algorithm>
#include <cstring>
#include <string>

#include "kernel/dospath.h"
#include "win/controls.h"
#include "win/dialog.h"
#include "win/text.h"
#include "win/user.h"

namespace {

// Fills a list or combo box with the names that match a spec, and turns a selected entry back into
// a piece of a path. dir_list makes the directory part of the spec current first, because the box
// is then given the bare pattern and lists the current directory. dir_select strips the brackets
// that mark drives and directories. The exported functions differ only in the flag that picks list
// box or combo box messages.
int dir_list(HWND dlg, LPSTR spec, int id, int path_static, UINT attr, bool combo) {
  std::string s = spec && *spec ? spec : "*.*";
  size_t cut = s.find_last_of("\\:");
  // "C:\DOCS\*.TXT" splits into "C:\DOCS\" and "*.TXT"; "C:" leaves the pattern empty, which then
  // becomes "*.*".
  std::string dir = cut == std::string::npos ? "" : s.substr(0, cut + 1);
  std::string pattern = cut == std::string::npos ? s : s.substr(cut + 1);
  if (pattern.empty()) pattern = "*.*";
  if (!dir.empty()) {
    if (dir.size() == 2 && dir[1] == ':') {
      if (nbwin::dos::set_current_drive(static_cast<char>(dir[0] & ~0x20)) != 0) return FALSE;
    } else {
      std::string full;
      if (nbwin::dos::qualify(dir, full) != 0) return FALSE;
      if (nbwin::dos::set_current_drive(full[0]) != 0 || nbwin::dos::set_current_dir(full) != 0)
        return FALSE;
    }
  }
  // The pattern goes back into the caller's buffer, which holds at least
  // what it held.
  if (spec) {
    // Never writes past the old text and its terminator: an empty spec stays empty although "*.*"
    // is listed.
    size_t room = std::strlen(spec) + 1, n = std::min(pattern.size(), room - 1);
    std::memcpy(spec, pattern.data(), n);
    spec[n] = 0;
  }
  if (id) {
    HWND box = GetDlgItem(dlg, id);
    if (!box) return FALSE;
    SendMessage(box, combo ? CB_RESETCONTENT : LB_RESETCONTENT, 0, 0);
    SendMessage(box, combo ? CB_DIR : LB_DIR, static_cast<WPARAM>(attr & ~DDL_POSTMSGS),
                reinterpret_cast<LPARAM>(pattern.c_str()));
  }
  if (path_static) {
    char d = nbwin::dos::current_drive();
    std::string shown = std::string(1, d) + ":" + nbwin::dos::current_dir(d);
    AnsiLowerBuff(shown.data(), static_cast<UINT>(shown.size()));
    SetDlgItemText(dlg, path_static, shown.c_str());
  }
  return TRUE;
}

// FALSE means a plain file as well as a failure. `out` is emptied first, so after a failed lookup
// it holds an empty string.
BOOL dir_select(HWND dlg, LPSTR out, int size, int id, bool combo) {
  if (!out || size <= 0) return FALSE;
  out[0] = 0;
  HWND box = GetDlgItem(dlg, id);
  if (!box) return FALSE;
  LRESULT i = SendMessage(box, combo ? CB_GETCURSEL : LB_GETCURSEL, 0, 0);
  if (i < 0) return FALSE;
  LRESULT len = SendMessage(box, combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
  if (len < 0) return FALSE;
  std::string text(static_cast<size_t>(len) + 1, '\0');
  SendMessage(box, combo ? CB_GETLBTEXT : LB_GETTEXT, static_cast<WPARAM>(i),
              reinterpret_cast<LPARAM>(text.data()));
  text.resize(std::strlen(text.c_str()));
  std::string result = text;
  BOOL is_dir = FALSE;
  // Drives must be tested before directories, since "[-c-]" is bracketed too. It gives "c:", while
  // "[SUB]" gives "SUB\".
  if (text.size() >= 4 && text[0] == '[' && text[1] == '-' && text[text.size() - 2] == '-') {
    result = std::string(1, text[2]) + ":";
    is_dir = TRUE;
  } else if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
    result = text.substr(1, text.size() - 2) + "\\";
    is_dir = TRUE;
  }
  lstrcpyn(out, result.c_str(), size);
  return is_dir;
}

}  // namespace

extern "C" {

int DlgDirList(HWND dlg, LPSTR spec, int list, int path_static, UINT attr) {
  return dir_list(dlg, spec, list, path_static, attr, false);
}
int DlgDirListComboBox(HWND dlg, LPSTR spec, int combo, int path_static, UINT attr) {
  return dir_list(dlg, spec, combo, path_static, attr, true);
}
BOOL DlgDirSelectEx(HWND dlg, LPSTR out, int size, int list) {
  return dir_select(dlg, out, size, list, false);
}
BOOL DlgDirSelectComboBoxEx(HWND dlg, LPSTR out, int size, int combo) {
  return dir_select(dlg, out, size, combo, true);
}

}  // extern "C"
