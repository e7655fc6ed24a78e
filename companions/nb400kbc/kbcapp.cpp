// The keyboard map editor program: start-up, the main window and its
// commands, context help, the key-sequence and macro dialogs, the file
// dialogs and the message loop.
#include "kbcapp.h"

#include "cfglock.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "locres.h"
#include "sharedhelpers.h"
#include "win/commdlg.h"
#include "win/ctl3d.h"
#include "win/controls.h"
#include "win/dialog.h"
#include "win/file.h"
#include "win/help.h"
#include "win/menu.h"
#include "win/module.h"
#include "win/profile.h"
#include "win/resource.h"

namespace kbc {

// Runs the keyboard map editor's windows around one shared state object, reached through
// kbc_app(). StartKeyboardMapEditor fills it step by step, RunKeyboardMapEditor pumps messages and
// ReleaseKeyboardMapEditor takes everything down again, also after a start that failed halfway.
// Commands of the main window go through command() to the editor object, and RefreshMainWindow
// then sets lists, buttons, menu and title from the editor's state. The key-sequence and key map
// dialogs are modeless: while one is open it locks the main window and takes key ids through
// SetKeyTarget, which must be cleared before the dialog is destroyed.
struct AppUi : KbcUi {
  // Gives an empty string when the library handle is below 32 (no module) or the string is missing
  // or empty. Callers test for that and skip their message box. Texts are cut at 511 characters.
  std::string text(unsigned id) override {
    char buf[512];
    const int n = kbc_app().language >= 32 ? LoadString(kbc_app().language, id, buf, sizeof buf) : 0;
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  }
  // An open key-sequence dialog owns the box, so that the question stands in front of it;
  // otherwise the main window does.
  int box(const std::string& t, unsigned style) override {
    HWND owner = kbc_app().keyseq ? kbc_app().keyseq : kbc_app().main;
    return MessageBox(owner, t.c_str(), kbc_app().caption.c_str(), style);
  }
};

KbcApp& kbc_app() {
  static KbcApp a;
  return a;
}

bool KeyboardMapLockSet() { return cfg_lock_set(kLockKeyboardMap); }

// Topic 0 means "no help here": command() then stays in help mode and waits for another choice.
// For the lists, notification 5 must give 0, because a list losing the focus to the control just
// clicked would otherwise show its own topic first.
int HelpTopic(int command, int mode, int notification) {
  switch (command) {
    case kCmdOpen: return 1000;
    case kCmdSave: return 1005;
    case kCmdSaveAs: return 1010;
    case kCmdExit: return 1015;
    case kCmdUndo: return 1020;
    case kCmdKb101: return 1030;
    case kCmdKb83: return 1035;
    case kCmdKb122: return 1032;
    case kCmdPcMap: return 1040;
    case kCmdHelpIndex: return 1045;
    case kCmdHelpTopic: return 1055;
    case kCmdHelpOnHelp: return 1060;
    case kCmdAbout: return 1065;
    case kCmdContextHelp: return 1050;
    case 201:
    case 204:
      if (notification == 5) return 0;   // focus lost
      return mode == kModeMacros ? 1075 : 1070;
    case 202: return 1100;
    case 203: return 1105;
    case 208: return notification == 5 ? 0 : 1080;
    case 209: return 1085;
    case 210: return 1090;
    case 211: return 1095;
    default: return 0;
  }
}

namespace {

std::string upper(std::string s) {
  // The cast to unsigned char is needed: toupper is undefined for the negative values that
  // accented characters have where char is signed.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string help_file() { return "QUILN" + upper(kbc_app().language_code) + ".HLP"; }

// Shows nothing when the text cannot be loaded. The owner is whatever window has the focus, since
// start-up calls this before the main window exists.
void warn_text(unsigned id, std::string_view arg, const char* title, UINT style) {
  const std::string t = kbc_app().ui ? kbc_app().ui->text(id) : std::string();
  if (!t.empty()) MessageBox(GetFocus(), FormatText(t, arg).c_str(), title, style);
}

// Keeps the separator, so a file name can be appended directly: "C:\KBC\PROG.EXE" gives "C:\KBC\".
// A path without separator gives an empty string, which leaves names relative.
std::string program_dir() {
  char buf[260] = {};
  GetModuleFileName(kbc_app().instance, buf, sizeof buf);
  std::string dir = buf;
  const size_t slash = dir.find_last_of("\\:");
  return slash == std::string::npos ? std::string() : dir.substr(0, slash + 1);
}

// The language library of DEFAULT.INI, else the first "nb400lng" file of
// the program directory. 0 and the failure case (1-4) when the named one
// could not be had.
HINSTANCE load_language(int& failure, std::string& failed_name, std::string& loaded) {
  const std::string dir = program_dir();
  // Room for two characters and the terminator, so a longer DistLanguage value is cut to its first
  // two characters.
  char code[3] = {};
  failure = 0;
  std::string ini = dir + "DEFAULT.INI";
  HINSTANCE lib = 0;
  if (QueryPathAttributes(ini.c_str(), nullptr) != 0) {
    failure = 1;
  } else if (GetPrivateProfileString("Configuration", "DistLanguage", "", code, sizeof code, ini.c_str()) == 0) {
    failure = 2;
  } else {
    failed_name = std::string("nb400lng.") + code;
    if (QueryPathAttributes((dir + failed_name).c_str(), nullptr) != 0) failure = 3;
    else if ((lib = LoadLibrary(failed_name.c_str())) < 32) failure = 4;
    else loaded = failed_name;
  }
  // The failure case stays set even when the search below finds a library, so that the caller can
  // use that library and still tell the user what was wrong. For cases 1 and 2 the message names
  // the INI file, for 3 and 4 the library.
  if (failure) {
    failed_name = failure <= 2 ? "DEFAULT.INI" : failed_name;
    // After case 4 this still holds an error code below 32, which must not pass for a handle if
    // the search finds nothing.
    lib = 0;
    find_t f{};
    if (_dos_findfirst((dir + "NB400LNG.*").c_str(), 0, &f) == 0) lib = LoadLibrary(f.name);
    if (lib < 32) lib = 0;
    else loaded = f.name;
  }
  return lib;
}

HWND item(int id) { return GetDlgItem(kbc_app().main, id); }

// Lists are refilled only when their lines changed.
std::vector<std::string>& shown_lines(int id) {
  static std::vector<std::string> entries, sequences;
  return id == 201 ? entries : sequences;
}

void fill_list(int id, const std::vector<std::string>& lines, int selection) {
  HWND list = item(id);
  std::vector<std::string>& shown = shown_lines(id);
  // The count is compared as well as the lines, because the remembered lines outlive the window: a
  // newly created list box is empty while they may still describe the previous one. When both
  // agree only the selection is set, which avoids flicker and a lost scroll position.
  if (shown == lines && static_cast<int>(SendMessage(list, LB_GETCOUNT, 0, 0)) == static_cast<int>(lines.size())) {
    SendMessage(list, LB_SETCURSEL, static_cast<WPARAM>(selection), 0);
    return;
  }
  shown = lines;
  // Drawing is off while the list is refilled; it must be switched on again below, followed by an
  // invalidation, or the list would go on showing its old content.
  SendMessage(list, WM_SETREDRAW, FALSE, 0);
  SendMessage(list, LB_RESETCONTENT, 0, 0);
  int widest = 0;
  HDC dc = GetDC(list);
  for (const std::string& l : lines) {
    SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(l.c_str()));
    // The widest line in pixels becomes the horizontal extent, without which a list box does not
    // let long lines be scrolled sideways.
    widest = std::max(widest, static_cast<int>(LOWORD(GetTextExtent(dc, l.c_str(), static_cast<int>(l.size())))));
  }
  ReleaseDC(list, dc);
  SendMessage(list, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(widest), 0);
  SendMessage(list, LB_SETCURSEL, static_cast<WPARAM>(selection), 0);
  SendMessage(list, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(list, nullptr, TRUE);
}

void set_title() {
  KbcApp& a = kbc_app();
  std::string title = a.ui->text(1527);
  if (a.editor->file_open()) title += " - " + a.editor->current_file();
  SetWindowText(a.main, title.c_str());
}

// Replaces the picture instead of changing it: the old window is destroyed first, then a new one
// is created for the type. Control 213 of the main window marks the place.
void show_picture(int type) {
  KbcApp& a = kbc_app();
  if (a.picture) DestroyWindow(a.picture);
  RECT frame{};
  if (HWND f = item(213)) {
    GetWindowRect(f, &frame);
    // GetWindowRect answers in screen coordinates, but a child window is placed in its parent's
    // client coordinates, so both corners are converted.
    POINT tl{frame.left, frame.top}, br{frame.right, frame.bottom};
    ScreenToClient(a.main, &tl);
    ScreenToClient(a.main, &br);
    frame = RECT{tl.x, tl.y, br.x, br.y};
  }
  a.picture = CreateKeyboardPicture(a.language, a.main, type, frame);
}

// The common Open or Save dialog with the keyboard map filter; the chosen
// full name, or "" when cancelled (after its error message).
std::string choose_file(bool save, const std::string& initial, bool macro = false) {
  KbcApp& a = kbc_app();
  const std::string code = upper(a.keyboard_code);
  std::string custom = macro ? "Files (*.RCD)" : "Files (KB*." + code + "," + code + "*.KBM)";
  // The dialog wants pairs of label and pattern, each ended by a zero, with one more zero after
  // the last pair. The zeros are pushed singly because a std::string built from a literal stops at
  // the first one. For keyboard code "US" the pattern is "KB*.US;*.KBM".
  custom.push_back('\0');
  custom += macro ? "*.RCD" : "KB*." + code + ";*.KBM";
  custom.push_back('\0');
  custom.push_back('\0');
  char name[256] = {};
  // The buffer starts zeroed and one byte is held back, so the name stays terminated even when it
  // is cut.
  std::strncpy(name, initial.c_str(), sizeof name - 1);
  std::string dir = a.remembered_dir;
  // Only a real trailing backslash goes: "X:" stays a drive.
  if (dir.size() > 3 && dir.back() == '\\') dir.pop_back();
  // The structure only points at custom, name, dir and code. These locals must stay alive and
  // unchanged until the dialog has returned.
  OPENFILENAME ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = a.main;
  ofn.lpstrCustomFilter = custom.data();
  ofn.nMaxCustFilter = static_cast<DWORD>(custom.size());
  ofn.lpstrFile = name;
  ofn.nMaxFile = sizeof name;
  ofn.lpstrInitialDir = dir.empty() ? nullptr : dir.c_str();
  ofn.lpstrDefExt = macro ? "RCD" : code.c_str();
  // Save As may name a new file.
  ofn.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | (save ? 0 : OFN_FILEMUSTEXIST);
  const BOOL ok = save ? GetSaveFileName(&ofn) : GetOpenFileName(&ofn);
  if (!ok) {
    const DWORD err = CommDlgExtendedError();
    // Maps the error ranges onto consecutive string ids: 0xFFFF gives 3100, 0x0001 to 0x000B give
    // 3101 to 3111, 0x1001 to 0x100B give 3112 to 3122, 0x2001 gives 3123, and 0x3001 to 0x3003
    // give 3124 to 3126. Other codes give 0 and no message.
    const unsigned text = err == 0xFFFF ? 3100 : err <= 0x000B ? 3100 + err
                        : err >= 0x1001 && err <= 0x100B ? 3111 + (err - 0x1000)
                        : err == 0x2001 ? 3123 : err >= 0x3001 && err <= 0x3003 ? 3123 + (err - 0x3000) : 0;
    // An error code of 0 means that the user cancelled, which needs no message although the
    // mapping above yields 3100 for it.
    if (err && text) {
      const std::string t = a.ui->text(text);
      if (!t.empty()) MessageBox(a.main, t.c_str(), "Common Dialog Error", MB_OK);
    }
    return {};
  }
  const std::string full = name;
  const size_t slash = full.rfind('\\');
  // The macro dialog leaves the keyboard map dialogs' directory as it was.
  if (slash != std::string::npos && !macro) a.remembered_dir = upper(full.substr(0, slash + 1));
  return full;
}

// Each dialog takes again the place it was last moved to, for the run.
struct Place {
  RECT rect{};
  // Until this is set, restore_place leaves the dialog where its template put it.
  bool known = false;
};
Place& place(int which) {
  // One slot for each kPlace constant below. A further dialog needs both a new constant and a
  // larger array, since the index is not checked.
  static Place places[3];
  return places[which];
}
// Called before the dialog becomes visible, hence no repaint. The WM_MOVE this causes comes back
// to remember_place, which ignores hidden windows.
void restore_place(HWND dlg, int which) {
  const Place& p = place(which);
  if (p.known) {
    MoveWindow(dlg, p.rect.left, p.rect.top, p.rect.right - p.rect.left, p.rect.bottom - p.rect.top, FALSE);
  }
}
void remember_place(HWND dlg, int which) {
  if (!IsWindowVisible(dlg)) return;   // placed while being created
  GetWindowRect(dlg, &place(which).rect);
  place(which).known = true;
}
enum { kPlaceKeySeq, kPlacePcMap, kPlaceMacro };

// Whether a key-sequence text fits the width of the dialog's edit control.
bool fits_edit(HWND dlg, const std::string& text) {
  // Two limits apply: the number of characters the edit control accepts, and below it the width in
  // pixels, so that a sequence can be read without scrolling.
  if (text.size() > kSequenceMax) return false;
  HWND edit = GetDlgItem(dlg, 303);
  RECT r;
  GetClientRect(edit, &r);
  HDC dc = GetDC(dlg);
  // The text must be measured in the edit control's own font, as the dialog's device context
  // starts with another. The old font goes back in before the context is released.
  HGDIOBJ old = SelectObject(dc, static_cast<HGDIOBJ>(SendMessage(edit, WM_GETFONT, 0, 0)));
  const int width = LOWORD(GetTextExtent(dc, text.c_str(), static_cast<int>(text.size())));
  SelectObject(dc, old);
  ReleaseDC(dlg, dc);
  return width < r.right - r.left;
}

// Locking disables a fixed set of controls and grays three top-level menus. Unlocking only enables
// the menus and leaves the controls to RefreshMainWindow, because which of them may be used
// depends on the editor's state. The keyboard picture is not locked, since the open dialog takes
// its keys from there.
void lock_main(bool lock) {
  for (int id : {201, 202, 203, 204, 205, 206, 208, 209, 210, 211}) {
    if (lock) EnableWindow(item(id), FALSE);
  }
  for (UINT pos : {0u, 2u, 3u}) EnableMenuItem(kbc_app().menu, pos, MF_BYPOSITION | (lock ? MF_GRAYED : MF_ENABLED));
  DrawMenuBar(kbc_app().main);
  if (!lock) RefreshMainWindow();
}

void close_keyseq() {
  KbcApp& a = kbc_app();
  // Makes a second call harmless; the main window calls this on closing whether or not the dialog
  // is open.
  if (!a.keyseq) return;
  if (a.picture) ReleasePressedKeys(a.picture);
  // The key target holds this dialog's handle, so it has to go before the window does.
  SetKeyTarget({});
  HWND d = a.keyseq;
  remember_place(d, kPlaceKeySeq);
  // Cleared before DestroyWindow, so that whatever runs during the destruction no longer finds an
  // open dialog. The place was stored above because the window must still exist and be visible for
  // that.
  a.keyseq = 0;
  DestroyWindow(d);
  lock_main(false);
}

void rebuild_pcmap() {
  KbcApp& a = kbc_app();
  HWND list = GetDlgItem(a.pcmap, 401);
  SendMessage(list, LB_RESETCONTENT, 0, 0);
  HDC dc = GetDC(a.pcmap);
  // Average character width is taken from a sample text of at most 52 characters, and from it the
  // distance of a tab stop, about eight characters, is estimated. A sample of 52 characters 312
  // pixels wide gives 312 * 8 / 52 - 2 = 46.
  const std::string sample = a.ui->text(1526).substr(0, 52);
  const int sample_width = sample.empty() ? 52 * 6 : LOWORD(GetTextExtent(dc, sample.c_str(), static_cast<int>(sample.size())));
  // At least 1, because the tab loop below counts down by this value and would never end with 0.
  const int unit = std::max(1, sample_width * 8 / static_cast<int>(std::max<size_t>(sample.size(), 1)) - 2);
  int widest = 0;
  for (const PcMapLine& e : PcMapEntries(a.editor->doc(), a.pcmap_filter)) {
    std::string line = e.name;
    const int w = LOWORD(GetTextExtent(dc, line.c_str(), static_cast<int>(line.size())));
    // Tabs bring the "=" of the lines to a common column three stops in. With a unit of 46 and a
    // name 50 pixels wide, 88 pixels are left, then 42, then -4: two tabs. A name of 138 pixels or
    // more gets none.
    for (int left = 3 * unit - w; left > 0; left -= unit) line.push_back('\t');
    const std::string rest = "= " + e.sequence;
    line += rest;
    const int rest_width = LOWORD(GetTextExtent(dc, rest.c_str(), static_cast<int>(rest.size())));
    // A tab has no width of its own in this measurement, so the first column counts as three
    // units, or as the name's width when that is larger.
    widest = std::max(widest, std::max(w, 3 * unit) + rest_width);
    SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
  }
  ReleaseDC(a.pcmap, dc);
  SendMessage(list, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(widest), 0);
}

void close_pcmap() {
  KbcApp& a = kbc_app();
  if (!a.pcmap) return;
  if (a.picture) ReleasePressedKeys(a.picture);
  SetKeyTarget({});
  HWND d = a.pcmap;
  remember_place(d, kPlacePcMap);
  // Must be 0 before lock_main(false): the refresh it starts offers the key map command again only
  // when no such dialog is open.
  a.pcmap = 0;
  a.pcmap_filter.clear();
  DestroyWindow(d);
  lock_main(false);
}

// Carries out a menu, accelerator or control command. True means handled; false lets the window
// procedure pass the message to default dialog handling. Cases that change the editor's state
// leave by break, so that the refresh at the end shows the result.
bool command(int id, int code) {
  KbcApp& a = kbc_app();
  KeyMapEditor& ed = *a.editor;
  // In help mode a command is explained, not carried out. Everything is swallowed here, and the
  // mode lasts until a command with a topic is chosen or kCmdEndHelp arrives.
  if (a.help_mode) {
    if (id == kCmdEndHelp) {
      a.help_mode = false;
      SetCursor(LoadCursor(0, IDC_ARROW));
      return true;
    }
    // The click may already have moved the radio mark, although the mode does not change here.
    // Mark and focus go back to the button of the current mode.
    if (id == 205 || id == 206) {
      CheckRadioButton(a.main, 205, 206, ed.mode() == kModeMacros ? 206 : 205);
      SetFocus(item(ed.mode() == kModeMacros ? 206 : 205));
    }
    if (const int topic = HelpTopic(id, ed.mode(), code)) {
      a.help_mode = false;
      SetCursor(LoadCursor(0, IDC_ARROW));
      WinHelp(a.main, help_file().c_str(), HELP_CONTEXT, static_cast<DWORD>(topic));
    }
    return true;
  }
  switch (id) {
    case kCmdOpen: {
      // The check is asked for once in a run: after it has passed, lock_passed lets later Open
      // commands through. Refusal ends the command before any question about unsaved changes.
      if (KeyboardMapLockSet() && !a.lock_passed) {
        if (!cfg_lock_check(a.main, a.language, a.caption.c_str(), kLockKeyboardMap)) return true;
        a.lock_passed = true;
      }
      // False from the question stops the Open, so the map being edited stays loaded.
      if (ed.save_enabled() && !ed.AskSaveChanges()) return true;
      const std::string name = choose_file(false, "");
      if (!name.empty() && OpenKeyMap(name)) show_picture(ed.keyboard_type());
      break;
    }
    case kCmdSave:
      // A current name that IsKeyMapName does not accept for this keyboard code is not written to.
      // The user is warned and goes on with Save As, which does its own refresh.
      if (!IsKeyMapName(ed.current_file(), a.keyboard_code)) {
        warn_text(1529, a.keyboard_code, a.caption.c_str(), MB_OK | MB_ICONEXCLAMATION | MB_SYSTEMMODAL);
        return command(kCmdSaveAs, 0);
      }
      ed.Save();
      break;
    case kCmdSaveAs: {
      const std::string name = choose_file(true, "");
      if (!name.empty()) ed.SaveAs(name);
      break;
    }
    case kCmdExit:
      // Goes through WM_CLOSE so that the question about unsaved changes is asked in one place,
      // whichever way the program is left.
      SendMessage(a.main, WM_CLOSE, 0, 0);
      return true;
    case kCmdUndo:
      ed.UndoLastEdit();
      // The picture is rebuilt after an undo without comparing keyboard types, unlike the keyboard
      // commands below, which leave it alone when the type stays the same.
      if (a.picture) show_picture(ed.keyboard_type());
      break;
    case kCmdKb101:
    case kCmdKb83:
    case kCmdKb122: {
      const int before = ed.keyboard_type();
      ed.KeyboardCommand(id);
      if (ed.keyboard_type() != before) show_picture(ed.keyboard_type());
      break;
    }
    case kCmdHelpIndex:
      WinHelp(a.main, help_file().c_str(), HELP_INDEX, 0);
      return true;
    case kCmdHelpTopic:
    case kCmdHelpTopic2:
      WinHelp(a.main, help_file().c_str(), HELP_CONTEXT, 280);
      return true;
    case kCmdHelpOnHelp:
      WinHelp(a.main, "VLMHELP.HLP", HELP_INDEX, 0);
      return true;
    case kCmdAbout:
      ShowAboutBox(a.language, a.main);
      return true;
    case kCmdContextHelp:
      a.help_mode = true;
      SetCursor(a.help_cursor ? a.help_cursor : LoadCursor(0, IDC_CROSS));
      return true;
    case kCmdPcMap:
      // The two modeless dialogs exclude each other, since there is one key target and one lock of
      // the main window for both.
      if (!a.pcmap && !a.keyseq && ed.file_open()) {
        a.pcmap = CreateDialog(a.language, "PCMap", a.main, FSHOWMAPPROC);
        if (a.pcmap) {
          restore_place(a.pcmap, kPlacePcMap);
          ShowWindow(a.pcmap, SW_SHOW);
        }
      }
      return true;
    case 205:
    case 206:
      ed.SetMode(id == 206 ? kModeMacros : kModeFunctions);
      break;
    case 201:
      if (code == LBN_SELCHANGE) ed.SelectEntry(static_cast<int>(SendMessage(item(201), LB_GETCURSEL, 0, 0)));
      else if (code == LBN_DBLCLK && ed.mode() == kModeMacros) return command(203, 0);
      else return true;
      break;
    case 208:
      if (code == LBN_SELCHANGE) ed.SelectSequence(static_cast<int>(SendMessage(item(208), LB_GETCURSEL, 0, 0)));
      else if (code == LBN_DBLCLK) OpenKeySequenceDialog(true);
      else return true;
      break;
    case 202:
    case 203:
      // The last argument reaches the dialog as lParam: 1 for adding (202), 0 for changing (203).
      // The dialog is modal, so the refresh afterwards already sees the stored name.
      DialogBoxParam(a.language, "KBMacro", a.main, FKBMACROPROC, id == 202);
      break;
    case 204:
      ed.DeleteMacro();
      break;
    case 209:
    case 210:
      OpenKeySequenceDialog(id == 210);
      // Leaves without the common refresh, which would enable the controls that the new dialog has
      // just locked.
      return true;
    case 211:
      ed.EditSequence(KeyMapEditor::SeqOp::Delete, {});
      break;
    default:
      return false;
  }
  RefreshMainWindow();
  return true;
}

}  // namespace

// Does not touch the keyboard picture; the caller has to show the one for the new map's type. On
// failure the window is left as it was.
bool OpenKeyMap(const std::string& path) {
  KbcApp& a = kbc_app();
  if (!a.editor->Open(path)) return false;
  RefreshMainWindow();
  return true;
}

void RefreshMainWindow() {
  KbcApp& a = kbc_app();
  // Commands and closing dialogs can get here before the window or the editor is there, or after
  // either has gone.
  if (!a.main || !a.editor) return;
  KeyMapEditor& ed = *a.editor;
  const bool macros = ed.mode() == kModeMacros;
  fill_list(201, ed.entry_lines(), ed.entry_selection());
  fill_list(208, ed.sequence_lines(), ed.sequence_selection());
  SetDlgItemText(a.main, 200, a.ui->text(macros ? 1521 : 1520).c_str());
  for (int id : {202, 203, 204}) ShowWindow(item(id), macros ? SW_SHOW : SW_HIDE);
  // Adding a macro needs just an open file, while changing or deleting one needs a selected entry.
  // A selection below 0 means that nothing is selected.
  EnableWindow(item(202), macros && ed.file_open());
  EnableWindow(item(203), macros && ed.entry_selection() >= 0);
  EnableWindow(item(204), macros && ed.entry_selection() >= 0);
  CheckRadioButton(a.main, 205, 206, macros ? 206 : 205);
  EnableWindow(item(205), ed.file_open());
  EnableWindow(item(206), ed.file_open());
  // Both lists are enabled without condition, because this is also the way back from lock_main,
  // which disabled them.
  EnableWindow(item(201), TRUE);
  EnableWindow(item(208), TRUE);
  EnableWindow(item(209), ed.entry_selection() >= 0);
  EnableWindow(item(210), ed.sequence_selection() >= 0);
  EnableWindow(item(211), ed.sequence_selection() >= 0);
  HMENU m = a.menu;
  EnableMenuItem(m, kCmdSave, ed.save_enabled() ? MF_ENABLED : MF_GRAYED);
  EnableMenuItem(m, kCmdSaveAs, ed.file_open() ? MF_ENABLED : MF_GRAYED);
  EnableMenuItem(m, kCmdUndo, ed.undo_enabled() ? MF_ENABLED : MF_GRAYED);
  EnableMenuItem(m, kCmdPcMap, ed.file_open() && !a.pcmap ? MF_ENABLED : MF_GRAYED);
  for (int cmd : {kCmdKb101, kCmdKb83, kCmdKb122}) {
    EnableMenuItem(m, static_cast<UINT>(cmd), ed.file_open() ? MF_ENABLED : MF_GRAYED);
    const int type = cmd == kCmdKb101 ? 101 : cmd == kCmdKb83 ? 83 : 122;
    CheckMenuItem(m, static_cast<UINT>(cmd), ed.file_open() && type == ed.keyboard_type() ? MF_CHECKED : MF_UNCHECKED);
  }
  DrawMenuBar(a.main);
  set_title();
}

// Entry and, for a change, sequence must be selected: the dialog procedure uses both selections as
// vector indexes without checking them again.
void OpenKeySequenceDialog(bool change) {
  KbcApp& a = kbc_app();
  if (a.keyseq || a.editor->entry_selection() < 0) return;
  if (change && a.editor->sequence_selection() < 0) return;
  // Set before CreateDialog, because WM_INITDIALOG is handled inside that call and already reads
  // it.
  a.keyseq_change = change;
  a.keyseq = CreateDialog(a.language, "KeySeq", a.main, FADDPCKEYPROC);
  if (a.keyseq) {
    restore_place(a.keyseq, kPlaceKeySeq);
    ShowWindow(a.keyseq, SW_SHOW);
  }
}

BOOL CALLBACK FADDPCKEYPROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  KbcApp& a = kbc_app();
  (void)lParam;
  switch (msg) {
    case WM_INITDIALOG: {
      // Stored here and not only on return from CreateDialog, so that the handle is known to
      // everything run during initialisation.
      a.keyseq = dlg;
      lock_main(true);
      const KeyMapEditor& ed = *a.editor;
      const std::string entry = ed.entry_lines()[static_cast<size_t>(ed.entry_selection())];
      // The first character of an entry line is left out of the name shown. substr(1) throws on an
      // empty line, so entry lines must have at least one character.
      SetDlgItemText(dlg, 301, entry.substr(1).c_str());
      SendDlgItemMessage(dlg, 303, EM_LIMITTEXT, kSequenceMax, 0);
      std::string text;
      if (a.keyseq_change) {
        // The added space ends the last key word like the others. The [CMD] box below looks for
        // "[CMD] " with its space and would miss one at the very end.
        text = ed.sequence_lines()[static_cast<size_t>(ed.sequence_selection())] + " ";
        CheckDlgButton(dlg, 307, text.find("[CMD]") != std::string::npos);
        // The keys of the sequence are shown pressed.
        if (a.picture) {
          for (const PcKeyWord& k : a.vocabulary.keys) {
            // Tests whether a key belongs to the sequence by adding it to a copy: when the call
            // succeeds and the copy is unchanged, the key was there already.
            std::string probe = text;
            if (!AddKeyToText(a.vocabulary, k.code | kSideBoth, probe) || probe != text) continue;
            for (unsigned side : {kSideBoth, kSideLeft, kSideRight}) {
              // Only those sides are pressed for which the picture has a child window; the key id
              // combined with the side serves as control id.
              if (GetDlgItem(a.picture, static_cast<int>(k.code | side))) PressKey(a.picture, k.code | side);
            }
          }
        }
      }
      SetDlgItemText(dlg, 303, text.c_str());
      // Called with the id of each key chosen. It reads the text from the edit control every time,
      // as the user may also have typed there, and returns false to refuse the key when it cannot
      // be added or the result would not fit.
      SetKeyTarget([dlg](unsigned id) {
        // One byte more than the limit set by EM_LIMITTEXT, for the terminator.
        char buf[kSequenceMax + 1] = {};
        GetDlgItemText(dlg, 303, buf, sizeof buf);
        std::string t = buf;
        if (!AddKeyToText(kbc_app().vocabulary, id, t)) return false;
        if (!fits_edit(dlg, t)) {
          const std::string m = kbc_app().ui->text(1502);
          if (!m.empty()) MessageBox(dlg, m.c_str(), kbc_app().ui->text(904).c_str(), MB_OK | MB_ICONSTOP);
          return false;
        }
        SetDlgItemText(dlg, 303, t.c_str());
        return true;
      });
      return TRUE;
    }
    case WM_COMMAND:
      switch (wParam) {
        case 304: {
          char buf[kSequenceMax + 1] = {};
          GetDlgItemText(dlg, 303, buf, sizeof buf);
          if (!a.editor->EditSequence(a.keyseq_change ? KeyMapEditor::SeqOp::Change : KeyMapEditor::SeqOp::Add, buf)) {
            return TRUE;   // the user refused a duplicate: the dialog stays
          }
          close_keyseq();
          return TRUE;
        }
        // 2 is IDCANCEL, which dialog handling sends for the Esc key, so Esc and the button 306 do
        // the same.
        case 2:
        case 306:
          close_keyseq();
          return TRUE;
        case 305:
          // Text, pressed keys and check box show the same sequence in three ways and have to be
          // cleared together.
          if (a.picture) ReleasePressedKeys(a.picture);
          SetDlgItemText(dlg, 303, "");
          CheckDlgButton(dlg, 307, 0);
          return TRUE;
        case 307: {
          char buf[kSequenceMax + 1] = {};
          GetDlgItemText(dlg, 303, buf, sizeof buf);
          std::string t = buf;
          // The box is read after the click, so "checked" means that [CMD] is to be added. If it
          // does not fit, the mark is taken back to keep box and text in agreement.
          if (IsDlgButtonChecked(dlg, 307)) {
            if (!fits_edit(dlg, t + "[CMD] ")) {
              CheckDlgButton(dlg, 307, 0);
              const std::string m = a.ui->text(1502);
              if (!m.empty()) MessageBox(dlg, m.c_str(), a.ui->text(904).c_str(), MB_OK | MB_ICONSTOP);
              return TRUE;
            }
            t += "[CMD] ";
          } else if (const size_t at = t.find("[CMD] "); at != std::string::npos) {
            // 6 is the length of "[CMD] " including its space; only the first occurrence goes.
            t.erase(at, 6);
          }
          SetDlgItemText(dlg, 303, t.c_str());
          return TRUE;
        }
        default:
          return FALSE;
      }
    case WM_MOVE:
      remember_place(dlg, kPlaceKeySeq);
      return FALSE;
    case WM_CLOSE:
      close_keyseq();
      return TRUE;
    default:
      return FALSE;
  }
}

BOOL CALLBACK FSHOWMAPPROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
  KbcApp& a = kbc_app();
  switch (msg) {
    case WM_INITDIALOG:
      a.pcmap = dlg;
      // Starts with no filter and an empty list; lines appear only after the first key or the
      // [CMD] box has been chosen.
      a.pcmap_filter.clear();
      lock_main(true);
      // lock_main(true) does no refresh, so the command is grayed here; the refresh on closing
      // enables it again.
      EnableMenuItem(a.menu, kCmdPcMap, MF_GRAYED);
      SetKeyTarget([](unsigned id) {
        KbcApp& app = kbc_app();
        // Checked before the search for duplicates, so with a full filter even a key already in it
        // is refused with the message.
        if (app.pcmap_filter.size() >= kPcMapFilterMax) {
          const std::string m = app.ui->text(1502);
          if (!m.empty()) MessageBox(app.pcmap, m.c_str(), app.ui->text(904).c_str(), MB_OK | MB_ICONSTOP);
          return false;
        }
        const int row = app.vocabulary.find_key(id);
        if (row < 0) return false;
        const std::string& name = app.vocabulary.keys[static_cast<size_t>(row)].name;
        // A key already in the filter is accepted but not stored twice, so it does not use up one
        // of the limited places.
        if (std::find(app.pcmap_filter.begin(), app.pcmap_filter.end(), name) == app.pcmap_filter.end()) {
          app.pcmap_filter.push_back(name);
        }
        rebuild_pcmap();
        return true;
      });
      return TRUE;
    case WM_COMMAND:
      switch (wParam) {
        case 2:
        case 402:
          close_pcmap();
          return TRUE;
        case 403:
          if (a.picture) ReleasePressedKeys(a.picture);
          SendDlgItemMessage(dlg, 401, LB_RESETCONTENT, 0, 0);
          CheckDlgButton(dlg, 404, 0);
          a.pcmap_filter.clear();
          return TRUE;
        case 404:
          if (IsDlgButtonChecked(dlg, 404) && a.pcmap_filter.size() < kPcMapFilterMax) {
            a.pcmap_filter.push_back("[CMD]");
            rebuild_pcmap();
          }
          return TRUE;
        default:
          return FALSE;
      }
    case WM_MOVE:
      remember_place(dlg, kPlacePcMap);
      return FALSE;
    case WM_CLOSE:
      close_pcmap();
      return TRUE;
    default:
      return FALSE;
  }
}

BOOL CALLBACK FKBMACROPROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Set by WM_INITDIALOG and needed again when 802 is pressed, hence static. That works because
  // the dialog is modal and only one can be open.
  static bool adding = true;
  KbcApp& a = kbc_app();
  switch (msg) {
    case WM_MOVE:
      remember_place(dlg, kPlaceMacro);
      return FALSE;
    case WM_INITDIALOG: {
      adding = lParam != 0;
      restore_place(dlg, kPlaceMacro);
      SetWindowText(dlg, a.ui->text(adding ? 1522 : 1523).c_str());
      SendDlgItemMessage(dlg, 801, EM_LIMITTEXT, kSequenceMax, 0);
      const KeyMapEditor& ed = *a.editor;
      if (!adding && ed.entry_selection() >= 0) {
        SetDlgItemText(dlg, 801, ed.entry_lines()[static_cast<size_t>(ed.entry_selection())].substr(1).c_str());
      }
      return TRUE;
    }
    case WM_COMMAND:
      if (wParam == 802) {
        char buf[kSequenceMax + 1] = {};
        GetDlgItemText(dlg, 801, buf, sizeof buf);
        // An empty name is not stored, but the dialog closes all the same.
        if (buf[0]) a.editor->StoreMacroName(adding, buf);
        // Before EndDialog, which hides the dialog; remember_place takes no notice of a hidden
        // window.
        remember_place(dlg, kPlaceMacro);
        EndDialog(dlg, 1);
        return TRUE;
      }
      if (wParam == 2 || wParam == 803) {
        remember_place(dlg, kPlaceMacro);
        EndDialog(dlg, 0);
        return TRUE;
      }
      if (wParam == 804) {
        // Browsing only fills in the name, in capitals; nothing is stored until 802 is pressed.
        // Cancelling leaves the text as it was.
        const std::string file = choose_file(false, "", true);
        if (!file.empty()) SetDlgItemText(dlg, 801, upper(file).c_str());
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

LRESULT CALLBACK FMAINWNDPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  KbcApp& a = kbc_app();
  switch (msg) {
    case WM_COMMAND:
      // Controls can send notifications while CreateDialog is still running. a.main is not set
      // then, so they go to default handling. The high word of lParam carries the notification
      // code.
      if (a.main && a.editor && command(static_cast<int>(wParam), HIWORD(lParam))) return 0;
      break;
    case WM_CLOSE:
      // Returning 0 without destroying the window keeps the program running when the user backs
      // out of the question.
      if (a.editor && a.editor->save_enabled() && !a.editor->AskSaveChanges()) return 0;
      // The dialogs are closed in the regular way first, so that the key target is cleared and
      // their windows are gone before the main window is destroyed.
      close_keyseq();
      close_pcmap();
      DestroyWindow(hwnd);
      return 0;
    case WM_SETCURSOR:
    case WM_INITMENU:
      if (a.help_mode) {
        // The help cursor is set again at each mouse movement, as default handling would bring
        // back the class cursor. TRUE ends the processing of WM_SETCURSOR, while WM_INITMENU still
        // goes on to default handling.
        SetCursor(a.help_cursor ? a.help_cursor : LoadCursor(0, IDC_CROSS));
        if (msg == WM_SETCURSOR) return TRUE;
      }
      break;
    case WM_ERASEBKGND:
      if (a.vlm_proc) return CallWindowProc(a.vlm_proc, hwnd, msg, wParam, lParam);
      break;
    case WM_QUERYENDSESSION:
      // FALSE keeps Windows from ending the session; it is the answer when there are unsaved
      // changes and AskSaveChanges returns false.
      return !a.editor || !a.editor->save_enabled() || a.editor->AskSaveChanges();
    case WM_DESTROY:
      if (hwnd == a.main) {
        // Clearing the handle turns later refreshes and commands into no-ops. The picture, created
        // with this window as parent, is forgotten along with it, and the quit message ends the
        // loop in RunKeyboardMapEditor.
        a.main = 0;
        a.picture = 0;
        PostQuitMessage(0);
      }
      return 0;
    default:
      break;
  }
  return DefDlgProc(hwnd, msg, wParam, lParam);
}

int StartKeyboardMapEditor(HINSTANCE instance) {
  // Every dialog of the program gets the 3-D look.
  Ctl3dRegister(instance);
  Ctl3dAutoSubclass(instance);
  // A second start only brings the running editor to the front. It leaves before the shared state
  // is touched and gives back its own 3-D registration.
  if (HWND running = FindWindow(kMainClass, nullptr)) {
    BringWindowToTop(running);
    Ctl3dUnregister(instance);
    return 0;
  }
  KbcApp& a = kbc_app();
  // Forgets everything from an earlier run, such as a passed lock check and the remembered
  // directory.
  a = KbcApp{};
  a.instance = instance;
  a.ctl3d = true;
  a.own = LoadLibrary("NB400KBC.RES");
  // LoadLibrary reports errors as values below 32. They are turned into 0 so that the clean-up can
  // test handles simply. Without this library the program goes on, using standard cursors.
  if (a.own < 32) a.own = 0;
  if (a.own) a.help_cursor = LoadCursor(a.own, "HelpCursor");
  int failure = 0;
  std::string failed, loaded;
  a.language = load_language(failure, failed, loaded);
  // "nb400lng.en" gives "en", which later forms the help file's name.
  if (const size_t dot = loaded.rfind('.'); dot != std::string::npos) a.language_code = loaded.substr(dot + 1, 2);
  // Without the language library no message text can be read, so two beeps are the only sign.
  // Little has been acquired so far, and it is released here directly.
  if (!a.language) {
    MessageBeep(0);
    MessageBeep(0);
    Ctl3dUnregister(instance);
    a.ctl3d = false;
    if (a.own) FreeLibrary(a.own);
    a.own = 0;
    return 1;
  }
  a.ui = std::make_unique<AppUi>();
  a.caption = a.ui->text(1400);
  if (failure) {
    const std::string t = a.ui->text(failure == 1 ? 961 : failure == 2 ? 962 : failure == 3 ? 963 : 966);
    const std::string title = a.ui->text(967);
    // The library found instead is used, as the display emulator does.
    if (!t.empty() && !title.empty()) MessageBox(0, FormatText(t, failed).c_str(), title.c_str(), MB_OK | MB_ICONEXCLAMATION);
  }
  const std::string error_title = a.ui->text(904);
  // The text is shown before the release, because the release frees the library it is read from.
  // The result is always 1, the exit code of a failed start.
  auto fail = [&](unsigned id) {
    warn_text(id, "", error_title.c_str(), MB_OK | MB_ICONEXCLAMATION | MB_SYSTEMMODAL);
    ReleaseKeyboardMapEditor();
    return 1;
  };
  WNDCLASS wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW | CS_GLOBALCLASS;
  wc.lpfnWndProc = FMAINWNDPROC;
  // DefDlgProc keeps its own data in these extra window bytes, so a class whose procedure calls it
  // must reserve them.
  wc.cbWndExtra = DLGWINDOWEXTRA;
  wc.hInstance = instance;
  wc.hCursor = LoadCursor(0, IDC_ARROW);
  wc.hIcon = a.own ? LoadIcon(a.own, "KBCFGICO") : 0;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = kMainClass;
  if (!RegisterClass(&wc)) return fail(999);
  if (!RegisterEnterKeyClass(instance)) return fail(1420);
  // The configuration directory, the keyboard language and its library.
  char buf[260] = {};
  // A missing directory entry is reported but does not stop the start; the directory is then empty
  // and names are relative.
  if (GetProfileString("Nimbo!AS400", "ConfigDir", "", buf, sizeof buf) == 0) {
    warn_text(925, "", a.caption.c_str(), MB_OK | MB_ICONEXCLAMATION | MB_TASKMODAL);
  }
  a.config_dir = buf;
  // "C:\CFG" becomes "C:\CFG\", ready for a file name. "C:" stays as it is, because a backslash
  // would change the drive's current directory into its root.
  if (!a.config_dir.empty() && a.config_dir.back() != '\\' &&
      !(a.config_dir.size() == 2 && a.config_dir[1] == ':')) {
    a.config_dir += '\\';
  }
  a.remembered_dir = a.config_dir;
  char code[3] = {};
  GetPrivateProfileString("COMMON", "XLateLanguage", "", code, sizeof code, (a.config_dir + "NB400.INI").c_str());
  // The two-character code selects both the keyboard library and the file names of the maps, so
  // there is no going on without it.
  if (!code[0]) return fail(1425);
  a.keyboard_code = code;
  a.keyboard = LoadLibrary((std::string("nb400key.") + code).c_str());
  if (a.keyboard < 32) {
    a.keyboard = 0;
    ReleaseKeyboardMapEditor();
    return 1;
  }
  if (!LoadVocabulary(a.language, a.keyboard, a.vocabulary)) return fail(999);
  a.editor = std::make_unique<KeyMapEditor>(a.vocabulary, *a.ui, a.keyboard_code);
  // a.main receives the handle only when the call returns, so messages during the creation do not
  // reach command().
  a.main = CreateDialog(a.language, "KBCFGWND", 0, nullptr);
  if (!a.main) return fail(999);
  a.menu = LoadMenu(a.language, "KBCfgMenu");
  // Menu and editor must both be in place before the refresh below, which grays and checks the
  // menu's items.
  SetMenu(a.main, a.menu);
  a.accel = LoadAccelerators(a.language, "KBCfgMenu");
  if (!a.accel) return fail(1505);
  RefreshMainWindow();
  ShowWindow(a.main, SW_SHOW);
  a.about = LoadBitmap(a.language, "ABOUT");
  if (!a.about) return fail(999);
  // The shared helpers borrow these handles. ReleaseKeyboardMapEditor withdraws them again before
  // it frees the bitmap and the library.
  SharedHelpersState& helpers = shared_helpers_state();
  helpers.language = a.language;
  helpers.caption = a.caption;
  helpers.device_number = 0;
  helpers.about_bitmap = a.about;
  if (LR_INITRESOURCES(4, "nb4lrres.dll", 1) != 1) {
    warn_text(1498, "", error_title.c_str(), MB_OK | MB_ICONEXCLAMATION);
    ReleaseKeyboardMapEditor();
    return 1;
  }
  // Set only after success, so that the release gives back the resource slot only if it was
  // obtained.
  a.lr_slot = true;
  // The dialog background is drawn as the VLMDIALOG class draws it, by
  // default dialog handling when that class is not there.
  a.vlm_dialog = CreateWindow("VLMDIALOG", "", WS_CHILD, 10, 20, 100, 16, a.main, 0, instance, nullptr);
  // Only the window procedure is wanted; the hidden window itself is not shown. FMAINWNDPROC calls
  // this procedure with its own window to paint the background.
  if (a.vlm_dialog) a.vlm_proc = reinterpret_cast<WNDPROC>(GetWindowLong(a.vlm_dialog, GWL_WNDPROC));
  return 0;
}

int RunKeyboardMapEditor() {
  KbcApp& a = kbc_app();
  MSG m;
  while (GetMessage(&m, 0, 0, 0)) {
    // The modeless dialogs come before the accelerators, so that Tab, Enter, Esc and typed keys
    // work in them and are not taken as commands of the main window. A message one of them has
    // handled must not be dispatched again.
    if (a.keyseq && IsDialogMessage(a.keyseq, &m)) continue;
    if (a.pcmap && IsDialogMessage(a.pcmap, &m)) continue;
    if (a.main && a.accel && TranslateAccelerator(a.main, a.accel, &m)) continue;
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
  ReleaseKeyboardMapEditor();
  // m still holds the WM_QUIT message that ended the loop; its wParam is the code given to
  // PostQuitMessage.
  return static_cast<int>(m.wParam);
}

// May be called at any point of a failed start and again later: handles are tested before they are
// freed and set to 0 afterwards. Windows go first, then the editor, then the resources and
// libraries they were made from.
void ReleaseKeyboardMapEditor() {
  KbcApp& a = kbc_app();
  // The hidden window is a child of the main window and is already gone if that was closed by the
  // user, hence the IsWindow test.
  if (a.vlm_dialog && IsWindow(a.vlm_dialog)) DestroyWindow(a.vlm_dialog);
  a.vlm_dialog = 0;
  a.vlm_proc = nullptr;
  if (a.main) DestroyWindow(a.main);
  a.main = 0;
  a.editor.reset();
  if (a.lr_slot) LR_FREERESOURCES(4);
  a.lr_slot = false;
  if (a.about) {
    // The shared state is cleared only where it still holds this program's handle, so a handle set
    // by someone else is left alone.
    if (shared_helpers_state().about_bitmap == a.about) shared_helpers_state().about_bitmap = 0;
    DeleteObject(a.about);
  }
  a.about = 0;
  if (shared_helpers_state().language == a.language) shared_helpers_state().language = 0;
  if (a.keyboard) FreeLibrary(a.keyboard);
  if (a.language) FreeLibrary(a.language);
  a.keyboard = a.language = 0;
  if (a.own) FreeLibrary(a.own);
  a.own = 0;
  a.help_cursor = 0;
  // Windows refuses to unregister a class that still has windows, so this has to come after they
  // are destroyed.
  UnregisterClass(kMainClass, a.instance);
  UnregisterClass(kEnterKeyClass, a.instance);
  if (a.ctl3d) Ctl3dUnregister(a.instance);
  a.ctl3d = false;
}

}  // namespace kbc
