// The open and save dialogs of macro files.
#include "filedlg.h"

#include <cctype>
#include <cstring>

#include "macro.h"
#include "sharedhelpers.h"
#include "win/file.h"

namespace {

// The dialog procedures are callbacks, so they share the state of the run through one instance of
// this. session and guard last beyond a run; init_common sets the two directories again each time.
struct DialogRun {
  HWND (*session)() = nullptr;
  HINSTANCE language = 0;
  bool guard = false;
  std::string current;     // the directory the lists show
  std::string saved_cwd;   // the process's directory, put back after each listing
  bool file_selected = false;
};
DialogRun g_dlg;
// Carries the request in and the result out: the procedures read captions, pattern and name from
// it, and path is written just before the dialog closes with a file. Cancelling leaves path as it
// was.
FileDlgBlock g_block;

std::string text(UINT id) { return lang_text(g_dlg.language, id); }

// The process's drive and directory as they were before the dialog listed.
void restore_cwd() {
  const std::string& d = g_dlg.saved_cwd;
  if (d.empty()) return;
  // _chdrive counts from 1, so C gives 3. The drive is set on its own because a DOS change of
  // directory leaves the current drive alone.
  if (d.size() >= 2 && d[1] == ':') _chdrive(std::toupper(static_cast<unsigned char>(d[0])) - 'A' + 1);
  _chdir(d.c_str());
}
HWND session() { return g_dlg.session ? g_dlg.session() : 0; }

bool has_wildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }
bool is_directory(const std::string& path) {
  BYTE attr = 0;
  return QueryPathAttributes(path.c_str(), &attr) == 0 && (attr & 0x10);
}
std::string item_text(HWND dlg, int id) {
  char buf[260] = "";
  GetDlgItemText(dlg, id, buf, sizeof buf);
  return buf;
}
std::string join_current(const std::string& name) {
  // A name with a drive or a leading backslash stands on its own. Otherwise it goes under the
  // directory shown: SUB\A.MAC with C:\NB shown gives C:\NB\SUB\A.MAC. The process's own directory
  // will not do, since restore_cwd puts it back after each listing.
  if (name.find(':') != std::string::npos || (!name.empty() && name[0] == '\\')) return name;
  std::string dir = g_dlg.current;
  if (!dir.empty() && dir.back() != '\\') dir += '\\';
  return dir + name;
}
int ask(HWND dlg, UINT id, UINT type) {
  const std::string t = text(id);
  if (t.empty()) return IDYES;
  return MessageBox(dlg, t.c_str(), text(1400).c_str(), type);
}

// Lists `dir` + `pattern`: files into 105, subdirectories and drives into
// 104; the directory shown in 111 and 103. false when it does not exist.
bool fill_lists(HWND dlg, const std::string& dir, const std::string& pattern) {
  std::string d = dir;
  if (!d.empty() && d.back() != '\\' && d.back() != ':') d += '\\';
  char spec[260];
  std::snprintf(spec, sizeof spec, "%s%s", d.c_str(), pattern.c_str());
  bool ok = DlgDirList(dlg, spec, kFileDlgFiles, kFileDlgCurrent, DDL_READWRITE) != 0;
  if (ok) {
    char cwd[260] = "";
    // DlgDirList makes the listed directory the current one, so _getcwd returns its full path, and
    // the listing of subdirectories below works on it too. restore_cwd must therefore come after
    // both.
    if (_getcwd(cwd, sizeof cwd)) g_dlg.current = cwd;
    char dirs[16] = "*.*";
    DlgDirList(dlg, dirs, kFileDlgDirs, 0, DDL_DIRECTORY | DDL_DRIVES | DDL_EXCLUSIVE);
    SetDlgItemText(dlg, kFileDlgPath, g_dlg.current.c_str());
    SetDlgItemText(dlg, kFileDlgCurrent, g_dlg.current.c_str());
    SetDlgItemText(dlg, kFileDlgEdit, pattern.c_str());
  }
  restore_cwd();
  g_dlg.file_selected = false;
  return ok;
}

// A typed name that is a directory or a pattern: the lists show it.
// true when it was one (listed or refused with a beep).
bool list_if_directory(HWND dlg, const std::string& full, const std::string& default_pattern) {
  // A directory that cannot be listed still returns true, so the caller keeps the dialog open and
  // does not take the name for a file.
  if (is_directory(full)) {
    if (!fill_lists(dlg, full, default_pattern)) MessageBeep(0);
    return true;
  }
  if (!has_wildcard(full)) return false;
  std::string dir, pattern;
  SplitFilePath(full, dir, pattern);
  if (has_wildcard(dir) || !fill_lists(dlg, dir, pattern)) MessageBeep(0);
  return true;
}

void on_file_selected(HWND dlg, bool save) {
  char name[260] = "";
  DlgDirSelectEx(dlg, name, sizeof name, kFileDlgFiles);
  if (!save) SendDlgItemMessage(dlg, kFileDlgDirs, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  SetDlgItemText(dlg, kFileDlgEdit, name);
  const std::string desc = MacroFileDescription(join_current(name));
  // When saving, a description already typed is kept if the chosen file has none.
  if (!save || !desc.empty()) SetDlgItemText(dlg, kFileDlgDescription, desc.c_str());
  g_dlg.file_selected = true;
}

void on_dir_selected(HWND dlg, bool save) {
  char dir[260] = "";
  DlgDirSelectEx(dlg, dir, sizeof dir, kFileDlgDirs);
  std::string edit = item_text(dlg, kFileDlgEdit), part_dir, part;
  SplitFilePath(edit, part_dir, part);
  std::string pattern;
  if (save) pattern = g_dlg.file_selected ? g_block.pattern : part;
  else pattern = !g_dlg.file_selected && has_wildcard(part) ? part : g_block.pattern;
  if (g_dlg.file_selected || !save) {
    SendDlgItemMessage(dlg, kFileDlgFiles, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    SetDlgItemText(dlg, kFileDlgDescription, "");
  }
  g_dlg.file_selected = false;
  SetDlgItemText(dlg, kFileDlgEdit, (std::string(dir) + pattern).c_str());
}

void init_common(HWND dlg, const FileDlgBlock& b) {
  char cwd[260] = "";
  // Read before the first fill_lists, which changes the directory and restores it from this value.
  g_dlg.saved_cwd = _getcwd(cwd, sizeof cwd) ? cwd : "";
  g_dlg.current = b.directory;
  // A given name serves as the listing pattern. If the directory cannot be listed, the process's
  // own directory is shown with the default pattern, and the name is put back in the edit field
  // afterwards.
  if (!fill_lists(dlg, b.directory, b.name.empty() ? b.pattern : b.name)) {
    fill_lists(dlg, g_dlg.saved_cwd, b.pattern);
  }
  SetDlgItemText(dlg, kFileDlgEdit, (b.name.empty() ? b.pattern : b.name).c_str());
}

void open_ok(HWND dlg) {
  const std::string full = join_current(item_text(dlg, kFileDlgEdit));
  if (list_if_directory(dlg, full, g_block.pattern)) return;
  // The dialog closes only for a file whose macro header can be read; otherwise it stays open with
  // the name still in the edit field.
  if (!MacroFileDescriptionValid(full)) {
    MessageBeep(0);
    const std::string t = text(kTxtNoMacroFile);
    if (!t.empty()) MessageBox(dlg, t.c_str(), text(1400).c_str(), MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  g_block.path = full;
  EndDialog(dlg, kFileDlgOk);
}

void save_choice(HWND dlg, int choice, bool double_click) {
  std::string full = AddDefaultExtension(join_current(item_text(dlg, kFileDlgEdit)), g_block.extension);
  if (is_directory(full)) {
    if (!fill_lists(dlg, full, g_block.pattern)) MessageBeep(0);
    return;
  }
  if (has_wildcard(full)) {
    MessageBeep(0);
    return;
  }
  const bool exists = FileExists(full.c_str()) != 0;
  // Asks only when the button and the disk disagree: Save on an existing file, or Replace and
  // Append on a missing one. A double click asks either way.
  UINT question = 0;
  if (double_click) question = exists ? kTxtMacroReplace : kTxtMacroCreate;
  else if (choice == kFileDlgSave && exists) question = kTxtMacroReplace;
  else if ((choice == kFileDlgReplace || choice == kFileDlgAppend) && !exists) question = kTxtMacroCreate;
  if (question) {
    if (ask(dlg, question, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    // After a yes the file's existence decides, not the button: Append on a missing file ends as
    // Save, and Save on an existing one as Replace.
    choice = exists ? kFileDlgReplace : kFileDlgSave;
  }
  g_block.path = full;
  g_block.description = item_text(dlg, kFileDlgDescription);
  EndDialog(dlg, choice);
}

}  // namespace

FileDlgBlock& file_dialog_block() { return g_block; }
bool& file_dialog_guard() { return g_dlg.guard; }
void file_dialog_set_session(HWND (*session)()) { g_dlg.session = session; }

int RunFileDialog(bool save, HWND owner, HINSTANCE language) {
  // g_dlg and g_block exist once, so a second dialog would overwrite the first one's state; it is
  // answered as cancelled.
  if (g_dlg.guard) return kFileDlgCancel;
  g_dlg.guard = true;
  g_dlg.language = language;
  const int r = DialogBoxParam(language, save ? "FILESAVE" : "FILEOPEN", owner,
                               save ? &FDLGSAVEFILE : &FDLGOPENFILE, 0);
  g_dlg.guard = false;
  restore_cwd();
  // A negative result means the dialog could not be run; callers see it as cancelled.
  return r < 0 ? kFileDlgCancel : r;
}

void SplitFilePath(const std::string& path, std::string& dir, std::string& name) {
  const size_t cut = path.find_last_of(":\\");
  if (cut == std::string::npos) {
    dir.clear();
    name = path;
  } else {
    dir = path.substr(0, cut + 1);
    name = path.substr(cut + 1);
  }
}

std::string AddDefaultExtension(const std::string& path, const std::string& extension) {
  return path.find('.') == std::string::npos ? path + extension : path;
}

int NotOwnedBySessionWindow(HWND window) {
  // Climbs from the window through its parents; 0 means the session window was met. Without a
  // session the answer is 1.
  HWND s = session();
  for (HWND w = window; w; w = GetParent(w))
    if (s && w == s) return 0;
  return 1;
}

std::string MacroFileDescription(const std::string& path) {
  std::string d;
  FILE* f = _dos_fopen(path.c_str(), "r");
  if (!f) return d;
  if (ReadMacroHeader(f, &d) != 0) d.clear();
  std::fclose(f);
  return d;
}

bool MacroFileDescriptionValid(const std::string& path) {
  FILE* f = _dos_fopen(path.c_str(), "r");
  if (!f) return false;
  const bool ok = ReadMacroHeader(f, nullptr) == 0;
  std::fclose(f);
  return ok;
}

extern "C" BOOL FDLGOPENFILE(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG: {
      if (NotOwnedBySessionWindow(dlg)) {
        MessageBeep(0);
        MessageBeep(0);
        EndDialog(dlg, kFileDlgCancel);
        return TRUE;
      }
      const FileDlgBlock& b = g_block;
      if (b.caption) SetWindowText(dlg, text(b.caption).c_str());
      if (b.ok_text) SetDlgItemText(dlg, kFileDlgOk, text(b.ok_text).c_str());
      ShowWindow(GetDlgItem(dlg, kFileDlgNone), b.ok_text == kTxtAutoPlayOk ? SW_SHOW : SW_HIDE);
      SendDlgItemMessage(dlg, kFileDlgEdit, EM_LIMITTEXT, 100, 0);
      init_common(dlg, b);
      // Comes after init_common, because join_current needs the directory set there. A pattern has
      // no description to show.
      if (!b.name.empty() && !has_wildcard(b.name))
        SetDlgItemText(dlg, kFileDlgDescription, MacroFileDescription(join_current(b.name)).c_str());
      SendDlgItemMessage(dlg, kFileDlgEdit, EM_SETSEL, 0, MAKELONG(0, 0x7FFF));
      SetFocus(GetDlgItem(dlg, kFileDlgEdit));
      // FALSE tells Windows that the focus has been set here; TRUE would let it choose the
      // control.
      return FALSE;
    }
    case WM_COMMAND: {
      const int code = HIWORD(lParam);
      switch (wParam) {
        case kFileDlgFiles:
          if (code == LBN_SELCHANGE) on_file_selected(dlg, false);
          else if (code == LBN_DBLCLK) open_ok(dlg);
          return TRUE;
        case kFileDlgDirs:
          if (code == LBN_SELCHANGE) on_dir_selected(dlg, false);
          else if (code == LBN_DBLCLK) open_ok(dlg);
          return TRUE;
        case kFileDlgOk: open_ok(dlg); return TRUE;
        case kFileDlgNone: EndDialog(dlg, kFileDlgNone); return TRUE;
        case kFileDlgCancel:
        case IDCANCEL: EndDialog(dlg, kFileDlgCancel); return TRUE;
        default: return FALSE;
      }
    }
    default: return FALSE;
  }
}

extern "C" BOOL FDLGSAVEFILE(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG: {
      // Stricter than FDLGOPENFILE: the session window must be the direct parent, not just further
      // up.
      if (!session() || GetParent(dlg) != session()) {
        EndDialog(dlg, kFileDlgCancel);
        return TRUE;
      }
      const FileDlgBlock& b = g_block;
      if (b.save_caption) {
        SetWindowText(dlg, text(b.save_caption).c_str());
        ShowWindow(GetDlgItem(dlg, kFileDlgDescription), SW_HIDE);
        ShowWindow(GetDlgItem(dlg, kFileDlgDescLabel), SW_HIDE);
      }
      SendDlgItemMessage(dlg, kFileDlgEdit, EM_LIMITTEXT, 100, 0);
      SendDlgItemMessage(dlg, kFileDlgDescription, EM_LIMITTEXT, 100, 0);
      init_common(dlg, b);
      SendDlgItemMessage(dlg, kFileDlgDescription, EM_SETSEL, 0, MAKELONG(0, 0x7FFF));
      SetFocus(GetDlgItem(dlg, b.save_caption ? kFileDlgEdit : kFileDlgDescription));
      return FALSE;
    }
    case WM_COMMAND: {
      const int code = HIWORD(lParam);
      switch (wParam) {
        case kFileDlgFiles:
          if (code == LBN_SELCHANGE) on_file_selected(dlg, true);
          else if (code == LBN_DBLCLK) save_choice(dlg, kFileDlgSave, true);
          return TRUE;
        case kFileDlgDirs:
          if (code == LBN_SELCHANGE) on_dir_selected(dlg, true);
          else if (code == LBN_DBLCLK) {
            const std::string full = join_current(item_text(dlg, kFileDlgEdit));
            // The first click has already put directory and name in the edit field. With a pattern
            // there the directory is listed; with a file name, as in SUB\A.MAC, it goes on to the
            // save question.
            if (!list_if_directory(dlg, full, g_block.pattern)) save_choice(dlg, kFileDlgSave, true);
          }
          return TRUE;
        case kFileDlgSave:
        case kFileDlgReplace:
        case kFileDlgAppend: save_choice(dlg, static_cast<int>(wParam), false); return TRUE;
        case kFileDlgDiscard: EndDialog(dlg, kFileDlgDiscard); return TRUE;
        case kFileDlgCancel:
        case IDCANCEL: EndDialog(dlg, kFileDlgCancel); return TRUE;
        default: return FALSE;
      }
    }
    default: return FALSE;
  }
}
