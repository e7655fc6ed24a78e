// GetOpenFileName and GetSaveFileName: the file dialog over DOS paths, with
// its filters, directory and drive lists, the existence and overwrite
// checks, hooks and a program's own template.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "kernel/dospath.h"
#include "user/commdlg_internal.h"
#include "win/controls.h"
#include "win/file.h"
#include "win/text.h"
#include "win/user.h"

namespace {

using namespace nbwin::commdlg;

// Checks the caller's OPENFILENAME, runs a modal dialog over DOS paths and writes the chosen path
// back into the caller's buffers. The state of one call lives on the stack of run, and file_proc
// enters it under the dialog's handle so that later messages find it. The lists and the name field
// feed try_ok, which either moves the dialog to another pattern or directory, or sets the result
// and lets the dialog end with IDOK. Only after that does run copy the result out. The current
// directory has to be set, in upper case, before the lists are filled.
struct FileCtx {
  // The caller's own structure, not a copy: nFilterIndex and the read-only flag are written to it
  // while the dialog is open.
  OPENFILENAME* ofn = nullptr;
  bool save = false;
  std::string dir;  // "X:\DIR", no trailing backslash but for a root
  std::vector<std::pair<std::string, std::string>> filters;  // text, patterns
  std::string pattern;  // what the file list shows
  std::string result;   // full DOS path chosen
};

// The map does not own its contexts. Each points into a running call of run, and WM_DESTROY takes
// it out through command_after_hook.
std::map<HWND, FileCtx*>& contexts() {
  static std::map<HWND, FileCtx*> m;
  return m;
}

FileCtx* ctx_of(HWND dlg) {
  auto it = contexts().find(dlg);
  return it == contexts().end() ? nullptr : it->second;
}

// Works by length rather than up to a NUL, and on its own copy, so the caller's string stays as it
// was.
std::string upper(std::string s) {
  AnsiUpperBuff(s.data(), static_cast<UINT>(s.size()));
  return s;
}

// A root already ends in a backslash, so "C:\" and "A.TXT" give "C:\A.TXT", while "C:\DIR" gets
// one put between. An empty directory leaves the name alone.
std::string join(const std::string& dir, const std::string& name) {
  return dir.empty() || dir.back() == '\\' ? dir + name : dir + "\\" + name;
}

// A path that cannot be mapped to the host counts as no directory, just like one that is not
// there.
bool is_dir(const std::string& dos) {
  std::string host;
  struct stat st{};
  return nbwin::dos::to_host(dos, host) == 0 && ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_file(const std::string& dos) {
  std::string host;
  struct stat st{};
  return nbwin::dos::to_host(dos, host) == 0 && ::stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Also true for "C:NAME" and "\DIR", which are not complete paths: they must not be joined to the
// shown directory, and qualify completes them later.
bool is_absolute(const std::string& s) { return s.size() >= 2 && (s[1] == ':' || s[0] == '\\'); }

bool has_wildcards(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

// A name the desktop's file system could hold: no control characters and
// none of the marks DOS reserves.
bool valid_name(const std::string& s) {
  if (s.empty()) return false;
  // The character is unsigned so that accented letters from 0x80 up do not turn negative and fail
  // the test against 0x20.
  for (unsigned char c : s)
    if (c < 0x20 || std::strchr("\"<>|+=;,[]", c)) return false;
  return true;
}

// Refills the file, directory and drive lists from the context's directory and pattern. Whoever
// changes either of them must call this, or the dialog goes on showing the old contents.
void list_files(HWND dlg, FileCtx& c) {
  SendDlgItemMessage(dlg, lst1, LB_RESETCONTENT, 0, 0);
  SendDlgItemMessage(dlg, lst2, LB_RESETCONTENT, 0, 0);
  SendDlgItemMessage(dlg, cmb2, CB_RESETCONTENT, 0, 0);
  size_t at = 0;
  std::string pats = c.pattern.empty() ? "*.*" : c.pattern;
  // One LB_DIR for each pattern, all adding to the same list: "*.TXT;*.DOC" is cut at 5, giving
  // "*.TXT", then from 6 on, giving "*.DOC". Empty pieces, as in "*.TXT;;*.DOC", are passed over.
  while (at <= pats.size()) {
    size_t semi = pats.find(';', at);
    std::string one = pats.substr(at, semi == std::string::npos ? std::string::npos : semi - at);
    if (!one.empty()) {
      std::string spec = join(c.dir, one);
      SendDlgItemMessage(dlg, lst1, LB_DIR, DDL_READWRITE, reinterpret_cast<LPARAM>(spec.c_str()));
    }
    if (semi == std::string::npos) break;
    at = semi + 1;
  }
  std::string all = join(c.dir, "*.*");
  // Without DDL_EXCLUSIVE the ordinary files would be listed among the directories, and likewise
  // among the drives below.
  SendDlgItemMessage(dlg, lst2, LB_DIR, DDL_DIRECTORY | DDL_EXCLUSIVE, reinterpret_cast<LPARAM>(all.c_str()));
  SendDlgItemMessage(dlg, cmb2, CB_DIR, DDL_DRIVES | DDL_EXCLUSIVE, reinterpret_cast<LPARAM>("*.*"));
  // Builds the form in which CB_DIR lists a drive, "[-c-]" for C. The arithmetic holds only for a
  // capital letter, which is why the directory is kept in upper case.
  std::string drive = "[-";
  drive += static_cast<char>(c.dir[0] - 'A' + 'a');
  drive += "-]";
  SendDlgItemMessage(dlg, cmb2, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(drive.c_str()));
  std::string shown = c.dir;
  AnsiLowerBuff(shown.data(), static_cast<UINT>(shown.size()));
  SetDlgItemText(dlg, stc1, shown.c_str());
}

// Moves into `dos` (a directory); false when it is none.
bool change_dir(HWND dlg, FileCtx& c, const std::string& dos) {
  std::string full;
  if (nbwin::dos::qualify(dos, full) != 0 || !is_dir(full)) return false;
  // Only a root keeps its backslash: "C:\" has three characters and stays, "C:\DIR\" becomes
  // "C:\DIR".
  if (full.size() > 3 && full.back() == '\\') full.pop_back();
  c.dir = upper(full);
  list_files(dlg, c);
  return true;
}

// A negative index stands for the current selection. With nothing selected the list box answers a
// negative number too, and the result is an empty string.
std::string list_text(HWND dlg, int id, int index) {
  char buf[260] = {};
  if (index < 0) index = static_cast<int>(SendDlgItemMessage(dlg, id, LB_GETCURSEL, 0, 0));
  if (index < 0) return {};
  SendDlgItemMessage(dlg, id, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buf));
  return buf;
}

// Looks the dialog up without a null test, so it may be called only while the dialog is in the
// map. The box takes the caller's title when there is one.
void warn(HWND dlg, const std::string& text, UINT type = MB_OK | MB_ICONEXCLAMATION) {
  const OPENFILENAME* o = ctx_of(dlg)->ofn;
  MessageBox(dlg, text.c_str(), o->lpstrTitle ? o->lpstrTitle : (ctx_of(dlg)->save ? "Save As" : "Open"), type);
}

// What OK does with the name field: a pattern, a directory, or the file.
bool try_ok(HWND dlg, FileCtx& c) {
  // True means that the result is set and the dialog may close. Each false leaves it open, whether
  // the text was refused, the user said no, or the lists merely moved elsewhere.
  char buf[260] = {};
  GetDlgItemText(dlg, edt1, buf, sizeof buf);
  std::string text = buf;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  while (!text.empty() && text.front() == ' ') text.erase(0, 1);
  if (text.empty()) return false;
  if (has_wildcards(text)) {
    // The colon counts as a cut too, so "C:*.TXT" splits into "C:" and "*.TXT", and "SUB\*.TXT"
    // into "SUB\" and "*.TXT".
    size_t cut = text.find_last_of("\\:");
    std::string part = cut == std::string::npos ? "" : text.substr(0, cut + 1);
    // A relative part is meant from the directory on show, which need not be the process's current
    // one.
    if (!part.empty() && !is_absolute(part)) part = join(c.dir, part);
    if (!part.empty() && !change_dir(dlg, c, part)) {
      warn(dlg, upper(text) + "\nPath does not exist.\nCheck the path and try again.");
      return false;
    }
    // The pattern changes only after the directory was accepted, so a bad path leaves the old one
    // in force. The lists are filled again because change_dir filled them with the old pattern.
    c.pattern = cut == std::string::npos ? text : text.substr(cut + 1);
    list_files(dlg, c);
    return false;
  }
  std::string path = is_absolute(text) ? text : join(c.dir, text);
  // A directory is opened instead of returned, and the name field goes back to the pattern, ready
  // for the next choice.
  if (is_dir(path)) {
    change_dir(dlg, c, path);
    SetDlgItemText(dlg, edt1, c.pattern.c_str());
    return false;
  }
  std::string full;
  if (nbwin::dos::qualify(path, full) != 0) {
    warn(dlg, upper(text) + "\nThe filename is not valid.");
    return false;
  }
  size_t slash = full.find_last_of('\\');
  // The folder of a file in the root must keep its backslash: in "C:\A.TXT" the slash is at 2 and
  // three characters are taken, in "C:\DIR\A.TXT" it is at 6 and "C:\DIR" remains.
  std::string name = full.substr(slash + 1), folder = full.substr(0, slash == 2 ? 3 : slash);
  if (!valid_name(name)) {
    warn(dlg, upper(name) + "\nThe filename is not valid.");
    return false;
  }
  const OPENFILENAME& o = *c.ofn;
  // Must come before the existence checks, so that they test the name that will be returned:
  // "README" with the extension "TXT" is looked for as README.TXT. Any dot in the typed name
  // prevents this.
  if (o.lpstrDefExt && *o.lpstrDefExt && name.find('.') == std::string::npos) {
    full += ".";
    full += o.lpstrDefExt;
    name = full.substr(slash + 1);
  }
  full = upper(full);
  // A file that must exist needs an existing folder as well, so either flag brings on this test
  // and the user hears about the path first.
  if ((o.Flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST)) && !is_dir(folder)) {
    warn(dlg, full + "\nPath does not exist.\nCheck the path and try again.");
    return false;
  }
  bool exists = is_file(full);
  if ((o.Flags & OFN_FILEMUSTEXIST) && !exists) {
    warn(dlg, upper(name) + "\nFile not found.\nPlease verify the correct filename was given.");
    return false;
  }
  if (c.save && exists && (o.Flags & OFN_OVERWRITEPROMPT)) {
    std::string q = full + " already exists.\nDo you want to replace it?";
    if (MessageBox(dlg, q.c_str(), o.lpstrTitle ? o.lpstrTitle : "Save As",
                   MB_YESNO | MB_ICONEXCLAMATION) != IDYES)
      return false;
  }
  if (!c.save && !exists && (o.Flags & OFN_CREATEPROMPT)) {
    std::string q = full + "\nThis file does not exist.\nCreate the file?";
    if (MessageBox(dlg, q.c_str(), o.lpstrTitle ? o.lpstrTitle : "Open", MB_YESNO | MB_ICONQUESTION) != IDYES)
      return false;
  }
  // Set only when all checks and questions are passed.
  c.result = full;
  if (IsDlgButtonChecked(dlg, chx1))
    c.ofn->Flags |= OFN_READONLY;
  else
    c.ofn->Flags &= ~OFN_READONLY;
  return true;
}

// Zero, also when there is no hook, means that the dialog handles the message itself.
UINT call_hook(HWND dlg, FileCtx& c, UINT msg, WPARAM wp, LPARAM lp) {
  const OPENFILENAME& o = *c.ofn;
  return (o.Flags & OFN_ENABLEHOOK) && o.lpfnHook ? o.lpfnHook(dlg, msg, wp, lp) : 0;
}

BOOL CALLBACK file_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    auto* c = reinterpret_cast<FileCtx*>(lp);
    // Entered before any control is touched, since command_after_hook drops messages of a dialog
    // it cannot find.
    contexts()[dlg] = c;
    const OPENFILENAME& o = *c->ofn;
    if (o.lpstrTitle) SetWindowText(dlg, o.lpstrTitle);
    for (auto& [text, pats] : c->filters)
      SendDlgItemMessage(dlg, cmb1, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    // The caller counts filters from 1, and 0 is taken as the first here. An index past the end
    // selects nothing and leaves the pattern empty, which list_files reads as "*.*".
    DWORD index = o.nFilterIndex ? o.nFilterIndex - 1 : 0;
    if (index < c->filters.size()) {
      SendDlgItemMessage(dlg, cmb1, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
      c->pattern = c->filters[index].second;
    }
    // The length is bounded by nMaxFile, so a buffer without a closing NUL is not read past its
    // end.
    std::string initial = o.lpstrFile ? std::string(o.lpstrFile, strnlen(o.lpstrFile, o.nMaxFile)) : "";
    SetDlgItemText(dlg, edt1, initial.empty() ? c->pattern.c_str() : initial.c_str());
    list_files(dlg, *c);
    if (o.Flags & OFN_HIDEREADONLY) ShowWindow(GetDlgItem(dlg, chx1), SW_HIDE);
    CheckDlgButton(dlg, chx1, (o.Flags & OFN_READONLY) ? 1 : 0);
    if (!(o.Flags & OFN_SHOWHELP)) ShowWindow(GetDlgItem(dlg, pshHelp), SW_HIDE);
    // The hook gets the OPENFILENAME in place of the context pointer that came in lp. When hooks
    // are enabled its answer, not TRUE, tells the dialog manager whether to set the focus.
    UINT r = call_hook(dlg, *c, msg, wp, reinterpret_cast<LPARAM>(c->ofn));
    return (o.Flags & OFN_ENABLEHOOK) ? r : TRUE;
  }
  BOOL answer = FALSE;
  FileCtx* c = command_after_hook(contexts(), dlg, msg, wp, lp, call_hook, answer);
  if (!c) return answer;
  int code = HIWORD(lp);
  switch (wp) {
    case IDOK:
      if (try_ok(dlg, *c)) EndDialog(dlg, IDOK);
      return TRUE;
    case IDCANCEL:
      EndDialog(dlg, IDCANCEL);
      return TRUE;
    case lst1:
      if (code == LBN_SELCHANGE || code == LBN_DBLCLK) {
        std::string name = list_text(dlg, lst1, -1);
        // The name goes into the edit field first because try_ok reads it from there, so a double
        // click follows the same path as typing the name and pressing OK.
        if (!name.empty()) SetDlgItemText(dlg, edt1, name.c_str());
        if (code == LBN_DBLCLK && try_ok(dlg, *c)) EndDialog(dlg, IDOK);
      }
      return TRUE;
    case lst2:
      if (code == LBN_DBLCLK) {
        std::string entry = list_text(dlg, lst2, -1);
        // Strips the brackets of a directory entry: "[SUB]" has five characters, and three from
        // position 1 give "SUB".
        if (entry.size() > 2 && entry.front() == '[') change_dir(dlg, *c, join(c->dir, entry.substr(1, entry.size() - 2)));
      }
      return TRUE;
    case cmb1:
      if (code == CBN_SELCHANGE) {
        LRESULT i = SendDlgItemMessage(dlg, cmb1, CB_GETCURSEL, 0, 0);
        if (i >= 0 && static_cast<size_t>(i) < c->filters.size()) {
          c->pattern = c->filters[static_cast<size_t>(i)].second;
          // Back to counting from 1. This is written at the moment of choice, not when the dialog
          // closes.
          c->ofn->nFilterIndex = static_cast<DWORD>(i + 1);
          SetDlgItemText(dlg, edt1, c->pattern.c_str());
          list_files(dlg, *c);
        }
      }
      return TRUE;
    case cmb2:
      if (code == CBN_SELCHANGE) {
        char buf[16] = {};
        LRESULT i = SendDlgItemMessage(dlg, cmb2, CB_GETCURSEL, 0, 0);
        SendDlgItemMessage(dlg, cmb2, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
        // In "[-c-]" the letter stands at position 2. The dialog goes to that drive's own current
        // directory, not to its root.
        if (buf[0] == '[' && buf[1] == '-') {
          char d = static_cast<char>(buf[2] - 'a' + 'A');
          std::string where = std::string(1, d) + ":" + nbwin::dos::current_dir(d);
          change_dir(dlg, *c, where);
        }
      }
      return TRUE;
    default: return FALSE;
  }
}

// The ids must match those file_proc handles. The Help button and the read-only box are put in for
// every caller and hidden at WM_INITDIALOG if the flags ask for it.
nbwin::res::DialogTemplate file_layout(bool save) {
  Layout l(save ? "Save As" : "Open", 264, 134);
  l.add("Static", "File &Name:", stc3, SS_LEFT, 6, 6, 76, 9);
  l.add("Edit", "", edt1, ES_LEFT | ES_AUTOHSCROLL | ES_OEMCONVERT | WS_BORDER | WS_TABSTOP, 6, 16, 90, 12);
  l.add("ListBox", "", lst1, LBS_SORT | LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 6, 32, 90, 68);
  l.add("Static", "&Directories:", -1, SS_LEFT, 110, 6, 92, 9);
  l.add("Static", "", stc1, SS_LEFT | SS_NOPREFIX, 110, 18, 92, 9);
  l.add("ListBox", "", lst2, LBS_SORT | LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 110, 32, 92, 68);
  l.add("Static", "List Files of &Type:", stc2, SS_LEFT, 6, 104, 90, 9);
  l.add("ComboBox", "", cmb1, CBS_DROPDOWNLIST | WS_BORDER | WS_TABSTOP, 6, 114, 90, 60);
  l.add("Static", "Dri&ves:", stc4, SS_LEFT, 110, 104, 92, 9);
  l.add("ComboBox", "", cmb2, CBS_DROPDOWNLIST | CBS_SORT | WS_BORDER | WS_TABSTOP, 110, 114, 92, 60);
  l.add("Button", "OK", IDOK, BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP, 208, 6, 50, 14);
  l.add("Button", "Cancel", IDCANCEL, BS_PUSHBUTTON | WS_GROUP | WS_TABSTOP, 208, 24, 50, 14);
  l.add("Button", "&Help", pshHelp, BS_PUSHBUTTON | WS_GROUP | WS_TABSTOP, 208, 46, 50, 14);
  l.add("Button", "&Read Only", chx1, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP, 208, 68, 50, 12);
  return l.t;
}

std::vector<std::pair<std::string, std::string>> parse_filters(LPCSTR f) {
  std::vector<std::pair<std::string, std::string>> out;
  if (!f) return out;
  // Pairs of NUL-ended strings until an empty one; at most a sane number.
  for (int n = 0; *f && n < 256; ++n) {
    std::string text = f;
    f += text.size() + 1;
    std::string pats = f;
    // After an empty pattern the pointer stays on the closing NUL instead of stepping beyond it.
    // "Text\0\0" thus gives one pair with an empty pattern and ends the loop.
    f += pats.size() + (pats.empty() ? 0 : 1);
    out.emplace_back(text, pats);
    if (pats.empty()) break;
  }
  return out;
}

BOOL run(OPENFILENAME* ofn, bool save) {
  // Cleared first, so that a cancelled dialog returns FALSE with error 0 and the caller can tell
  // it from a failure.
  set_error(0);
  if (!ofn) {
    set_error(CDERR_INITIALIZATION);
    return FALSE;
  }
  if (ofn->lStructSize != sizeof(OPENFILENAME)) {
    set_error(CDERR_STRUCTSIZE);
    return FALSE;
  }
  if (!ofn->lpstrFile || ofn->nMaxFile == 0) {
    set_error(CDERR_INITIALIZATION);
    return FALSE;
  }
  if ((ofn->Flags & OFN_ENABLEHOOK) && !ofn->lpfnHook) {
    set_error(CDERR_NOHOOK);
    return FALSE;
  }
  FileCtx c;
  c.ofn = ofn;
  c.save = save;
  c.filters = parse_filters(ofn->lpstrFilter);
  std::string start = ofn->lpstrInitialDir && *ofn->lpstrInitialDir ? ofn->lpstrInitialDir : ".";
  std::string full;
  // A starting directory that is missing or malformed is no error: the dialog opens in the current
  // one.
  if (nbwin::dos::qualify(start, full) != 0 || !is_dir(full)) nbwin::dos::qualify(".", full);
  if (full.size() > 3 && full.back() == '\\') full.pop_back();
  c.dir = upper(full);
  nbwin::res::DialogTemplate t;
  if (ofn->Flags & (OFN_ENABLETEMPLATE | OFN_ENABLETEMPLATEHANDLE)) {
    // hInstance goes in twice because it holds either the module with the named resource or the
    // template block itself, depending on the flag. own_template has set the error when it fails.
    if (!own_template(ofn->hInstance, ofn->lpTemplateName, ofn->hInstance,
                      (ofn->Flags & OFN_ENABLETEMPLATEHANDLE) != 0, t))
      return FALSE;
  } else {
    t = file_layout(save);
  }
  int r = run_modal(t, ofn->hInstance, ofn->hwndOwner, file_proc, reinterpret_cast<LPARAM>(&c));
  if (r == -1) {
    // A more exact error set on the way is kept.
    if (!error()) set_error(CDERR_DIALOGFAILURE);
    return FALSE;
  }
  if (r != IDOK) return FALSE;
  // The closing NUL counts: "C:\A.TXT" has 8 characters and needs a buffer of 9.
  if (c.result.size() + 1 > ofn->nMaxFile) {
    // The size needed, in the buffer's first word, as the desktop gave it.
    if (ofn->nMaxFile >= 2) {
      auto need = static_cast<WORD>(c.result.size() + 1);
      std::memcpy(ofn->lpstrFile, &need, 2);
    }
    set_error(FNERR_BUFFERTOOSMALL);
    return FALSE;
  }
  std::memcpy(ofn->lpstrFile, c.result.c_str(), c.result.size() + 1);
  size_t slash = c.result.find_last_of('\\');
  // The search starts behind the last backslash, so a dot in a directory name is not taken. For
  // "C:\DIR\A.TXT" the slash is at 6 and the dot at 8, giving offsets 7 and 9; without a dot the
  // extension offset is 0.
  size_t dot = c.result.find('.', slash + 1);
  ofn->nFileOffset = static_cast<UINT>(slash + 1);
  ofn->nFileExtension = dot == std::string::npos ? 0 : static_cast<UINT>(dot + 1);
  if (ofn->lpstrFileTitle && ofn->nMaxFileTitle) {
    std::string title = c.result.substr(slash + 1);
    lstrcpyn(ofn->lpstrFileTitle, title.c_str(), static_cast<int>(ofn->nMaxFileTitle));
  }
  // Unless the caller forbids it, the chosen file's folder becomes the current drive and
  // directory.
  if (!(ofn->Flags & OFN_NOCHANGEDIR)) {
    nbwin::dos::set_current_drive(c.result[0]);
    nbwin::dos::set_current_dir(c.result.substr(0, slash == 2 ? 3 : slash));
  }
  return TRUE;
}

}  // namespace

extern "C" {

BOOL GetOpenFileName(OPENFILENAME* ofn) { return run(ofn, false); }
BOOL GetSaveFileName(OPENFILENAME* ofn) { return run(ofn, true); }

// Returns 0 when the title was copied, -1 for a name without a usable title, and otherwise the
// size needed with its NUL: "C:\A.TXT" with a buffer of 5 gives 6 and leaves the buffer untouched.
short GetFileTitle(LPCSTR file, LPSTR buf, WORD size) {
  if (!file) return -1;
  std::string f = file;
  size_t cut = f.find_last_of("\\:/");
  std::string title = cut == std::string::npos ? f : f.substr(cut + 1);
  if (title.empty() || has_wildcards(title)) return -1;
  if (!buf || size < title.size() + 1) return static_cast<short>(title.size() + 1);
  std::memcpy(buf, title.c_str(), title.size() + 1);
  return 0;
}

}  // extern "C"
