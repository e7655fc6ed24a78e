// The hotspot dialogs: settings (HOTS0), the table (HOTS1), one hotspot
// (HOTS2), the predefined sets (HOTS4) and the conflict question (HOTS5).
// The table dialog edits the session's table in place; a copy taken before
// puts it back when the user cancels.
#include <cstring>

#include "filedlg.h"
#include "hotspot.h"
#include "profile.h"
#include "s5250kbd.h"
#include "sharedhelpers.h"

namespace {

// One row of HOTS5250FUNC. The keyword is what a function hotspot stores as its action; the
// description is what the dialogs show in its place.
struct FuncRow {
  std::string keyword, description;
};

// Shared by the dialog procedures below, which receive no object of their own. ConfigureHotspots
// refreshes the host's values before it opens a dialog, and FDLGHOTS1PROC loads the function rows
// before HOTS2 can be opened from it.
struct DialogState {
  std::vector<FuncRow> functions;   // HOTS5250FUNC
  int editing = 0;                  // position of the entry HOTS2 edits, 0 for a new one
  // Set while the file dialog of hots2_browse is up, so that a second browse command is ignored.
  bool browsing = false;
  HINSTANCE language = 0;
  std::string config_dir, config_file;
  int device = 0;
  HWND session = 0;
};
DialogState g_dlg;

std::string text(UINT id) { return lang_text(g_dlg.language, id); }
void warn(HWND owner, UINT id) {
  const std::string t = text(id);
  if (t.empty()) return;
  MessageBeep(MB_ICONEXCLAMATION);
  MessageBox(owner, t.c_str(), text(1400).c_str(), MB_OK | MB_ICONEXCLAMATION);
}

// Fixed rows of an RCDATA table of the language library: the rows before
// the first one `stop` refuses (or all rows when `drop_last`, but the last).
std::vector<std::vector<std::string>> rc_rows(const char* name, std::initializer_list<size_t> widths,
                                              bool drop_last, bool* found) {
  // The found flag turns true once the data is locked, even when no row follows, so callers can
  // tell a missing table from an empty one.
  std::vector<std::vector<std::string>> out;
  *found = false;
  HRSRC res = g_dlg.language ? FindResource(g_dlg.language, name, RT_RCDATA) : 0;
  if (!res) return out;
  HGLOBAL h = LoadResource(g_dlg.language, res);
  const auto* p = static_cast<const char*>(LockResource(h));
  size_t width = 0;
  for (size_t w : widths) width += w;
  const size_t size = SizeofResource(g_dlg.language, res);
  if (!p || width == 0) return out;
  *found = true;
  // A partial row at the end is ignored: widths 14 and 30 make 44 bytes a row, so 100 bytes hold 2
  // rows and the last 12 bytes are left out.
  size_t rows = size / width;
  // The count is unsigned, so a table without rows must not be counted down.
  if (drop_last && rows) --rows;
  for (size_t r = 0; r < rows; ++r) {
    std::vector<std::string> fields;
    size_t off = r * width;
    bool empty = false;
    for (size_t w : widths) {
      // A field that fills its whole width has no terminating zero, hence the bounded length.
      fields.emplace_back(p + off, strnlen(p + off, w));
      empty = empty || fields.back().empty();
      off += w;
    }
    // The first row with an empty field ends the table, whatever bytes come after it.
    if (empty) break;
    out.push_back(std::move(fields));
  }
  FreeResource(h);
  return out;
}

std::string describe(const HotspotEntry& e) {
  if (e.type == kHotspotMacro) return e.text + " ==> " + e.action;
  for (const FuncRow& f : g_dlg.functions)
    if (f.keyword == e.action) return e.text + " ==> " + f.description;
  // A keyword missing from the function rows still gets a line, with nothing after the arrow, so
  // the entry can be selected and removed.
  return e.text + " ==> ";
}

std::string item(HWND dlg, int id) {
  char buf[260] = "";
  GetDlgItemText(dlg, id, buf, sizeof buf);
  return buf;
}

// True means that HOTS2 is already ending as if cancelled, and the caller must do nothing more
// with the message.
bool owned_badly(HWND dlg) {
  if (!NotOwnedBySessionWindow(dlg)) return false;
  warn(dlg, kTxtHotspotNotOwned);
  EndDialog(dlg, 108);
  return true;
}

// HOTS2: the chosen action and whether OK may end it.
std::string hots2_action(HWND dlg) {
  // In macro mode the action is the typed file name, otherwise the keyword of the selected
  // function. An empty result means that no action is chosen, which keeps OK disabled.
  if (IsDlgButtonChecked(dlg, 103)) return item(dlg, 104).substr(0, kHotspotFieldMax);
  const LRESULT sel = SendDlgItemMessage(dlg, 102, LB_GETCURSEL, 0, 0);
  // The list row is used directly as an index into the function rows, so the list must show them
  // in the same order. Without a selection the value is negative.
  if (sel < 0 || static_cast<size_t>(sel) >= g_dlg.functions.size()) return "";
  return g_dlg.functions[static_cast<size_t>(sel)].keyword;
}
// Builds the entry with the same cuts as hots2_ok, so the line measured here is that of the entry
// OK would store.
void hots2_update(HWND dlg) {
  const std::string t = item(dlg, 100).substr(0, kHotspotFieldMax);
  const std::string a = hots2_action(dlg);
  HotspotEntry e{t, static_cast<uint8_t>(IsDlgButtonChecked(dlg, 103) ? kHotspotMacro : kHotspotFunction), a};
  // A hotspot whose file line would be too long to read back is refused.
  EnableWindow(GetDlgItem(dlg, 107), !t.empty() && !a.empty() && HotspotFileLine(e).size() <= kHotspotLineMax);
}
// Swaps the function list for the macro name and its browse button, or back. The update comes last
// because it reads the radio button set here, and the other mode's action may be empty.
void hots2_show(HWND dlg, bool macro) {
  CheckRadioButton(dlg, 101, 103, macro ? 103 : 101);
  ShowWindow(GetDlgItem(dlg, 102), macro ? SW_HIDE : SW_SHOW);
  ShowWindow(GetDlgItem(dlg, 104), macro ? SW_SHOW : SW_HIDE);
  ShowWindow(GetDlgItem(dlg, 105), macro ? SW_SHOW : SW_HIDE);
  hots2_update(dlg);
}

// The text goes over as a pointer. That holds because the call returns after the dialog has
// closed, and HOTS5 uses the pointer at its start. The result is 103 to replace the existing
// hotspot, 104 to stop, or 102.
int ask_conflict(HWND owner, const std::string& t) {
  return DialogBoxParam(g_dlg.language, "HOTS5", owner, &FDLGHOTS5PROC,
                        reinterpret_cast<LPARAM>(t.c_str()));
}

// Stores the fields as a new hotspot, or in place of the entry being edited. A refused conflict
// leaves the table as it was, and the dialog ends with 107 either way.
void hots2_ok(HWND dlg) {
  HotspotTable& table = session_hotspots();
  const std::string t = item(dlg, 100).substr(0, kHotspotFieldMax);
  const std::string a = hots2_action(dlg);
  const uint8_t type = IsDlgButtonChecked(dlg, 103) ? kHotspotMacro : kHotspotFunction;
  int index = 0;
  // The first try may not replace anything, so a hotspot that already has this text is reported
  // through index instead of being overwritten.
  const int r = AddHotspot(table, t, type, a, &index, kHotspotAddOnly);
  if (r == kHotspotAdded) {
    // The text was changed to an unused one. The old entry goes after the new one is in, so
    // running out of memory above leaves the old entry in place.
    if (g_dlg.editing) RemoveHotspot(table, g_dlg.editing);
  } else if (r == kHotspotNoMemory) {
    warn(dlg, kTxtHotspotNoMemory);
  } else if (index == g_dlg.editing || ask_conflict(dlg, t) == 103) {
    if (g_dlg.editing && index != g_dlg.editing) RemoveHotspot(table, g_dlg.editing);
    if (AddHotspot(table, t, type, a, nullptr, kHotspotReplace) == kHotspotNoMemory) warn(dlg, kTxtHotspotNoMemory);
  }
  EndDialog(dlg, 107);
}

void hots2_browse(HWND dlg) {
  if (g_dlg.browsing) return;
  g_dlg.browsing = true;
  FileDlgBlock& b = file_dialog_block();
  // The block is shared with the macro dialogs, so values left by an earlier use must be cleared
  // before it is filled.
  b = FileDlgBlock{};
  SplitFilePath(item(dlg, 104), b.directory, b.name);
  if (b.directory.empty()) b.directory = g_dlg.config_dir;
  if (b.name.empty()) b.name = "*.rcd";
  b.pattern = "*.rcd";
  b.caption = kTxtHotspotBrowseCaption;
  b.ok_text = kTxtHotspotBrowseOk;
  if (RunFileDialog(false, dlg, g_dlg.language) == kFileDlgOk) {
    std::string dir, name;
    SplitFilePath(b.path, dir, name);
    // Just the file name returns to the field; the directory chosen in the dialog is dropped.
    SetDlgItemText(dlg, 104, name.c_str());
  }
  g_dlg.browsing = false;
  hots2_update(dlg);
}

void hots1_fill(HWND dlg) {
  SendDlgItemMessage(dlg, 107, LB_RESETCONTENT, 0, 0);
  // Positions count from 1, as RemoveHotspot and the editing field use them, which leaves 0 to
  // mean no entry. Kept as item data, they stay right wherever the list box places the line.
  int pos = 1;
  for (const HotspotEntry& e : HotspotEntries(session_hotspots())) {
    const LRESULT i = SendDlgItemMessage(dlg, 107, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(describe(e).c_str()));
    SendDlgItemMessage(dlg, 107, LB_SETITEMDATA, static_cast<WPARAM>(i), pos++);
  }
  // Refilling the list drops its selection, so remove and change stay disabled until a line is
  // selected again.
  EnableWindow(GetDlgItem(dlg, 101), FALSE);
  EnableWindow(GetDlgItem(dlg, 102), FALSE);
}
int hots1_selected(HWND dlg) {
  const LRESULT sel = SendDlgItemMessage(dlg, 107, LB_GETCURSEL, 0, 0);
  if (sel < 0) return 0;
  return static_cast<int>(SendDlgItemMessage(dlg, 107, LB_GETITEMDATA, static_cast<WPARAM>(sel), 0));
}

// HOTS4's Add: the chosen set's rows in the chosen mode.
void hots4_add(HWND dlg) {
  const LRESULT sel = SendDlgItemMessage(dlg, 100, CB_GETCURSEL, 0, 0);
  bool found = false;
  const auto sets = rc_rows("HOTSMASTTBL", {30, 10}, false, &found);
  // Also covers a missing list of sets: it comes back empty, so no selection is in range.
  if (sel < 0 || static_cast<size_t>(sel) >= sets.size()) return;
  // The second column of a set's row names the resource that holds its hotspots, as a hotspot text
  // of up to 8 characters and a function keyword of up to 10.
  const auto rows = rc_rows(sets[static_cast<size_t>(sel)][1].c_str(), {8, 10}, true, &found);
  if (!found) {
    warn(dlg, kTxtHotspotMissing);
    EndDialog(dlg, 104);
    return;
  }
  const int mode = IsDlgButtonChecked(dlg, 106) ? kHotspotKeep : IsDlgButtonChecked(dlg, 107) ? kHotspotReplace
                                                                                                : kHotspotAddOnly;
  for (const auto& row : rows) {
    int r = AddHotspot(session_hotspots(), row[0], kHotspotFunction, row[1], nullptr, mode);
    if (r == kHotspotConflict) {
      const int answer = ask_conflict(dlg, row[0]);
      // Stops at this row. The rows added so far stay in the table unless HOTS4 itself is then
      // cancelled. An answer of 102 skips just this row and goes on.
      if (answer == 104) break;
      if (answer == 103) r = AddHotspot(session_hotspots(), row[0], kHotspotFunction, row[1], nullptr, kHotspotReplace);
    }
    if (r == kHotspotNoMemory) {
      warn(dlg, kTxtHotspotNoMemory);
      // Ending with 104 makes FDLGHOTS1PROC put back its copy, so a set that did not fit is not
      // left half added.
      EndDialog(dlg, 104);
      return;
    }
  }
  const std::string t = text(kTxtHotspotSetAdded);
  if (!t.empty()) MessageBox(dlg, t.c_str(), text(1400).c_str(), MB_OK | MB_ICONINFORMATION);
}

// The session's section in the configuration file: device 3 gives Device3.
std::string device_section() { return "Device" + std::to_string(g_dlg.device); }

}  // namespace

namespace {

void refresh_host() {
  // Each accessor of the host is optional; a missing one gives 0 or an empty string. The values
  // are kept for the dialogs' whole run, so they must be read before the first one opens.
  const HotspotHost& h = hotspot_host();
  g_dlg.language = h.language ? h.language() : 0;
  g_dlg.session = h.session ? h.session() : 0;
  g_dlg.config_dir = h.config_dir ? h.config_dir() : std::string();
  g_dlg.config_file = h.config_file ? h.config_file() : std::string();
  g_dlg.device = h.device ? h.device() : 0;
}

}  // namespace

extern "C" BOOL FDLGHOTS0PROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
  SessionProfile& p = profile_state().profile;
  switch (msg) {
    case WM_INITDIALOG:
      // Mode 3 is the individual table; any other value is shown as the global one.
      CheckRadioButton(dlg, 105, 106, p.hotspot_mode == 3 ? 106 : 105);
      CheckDlgButton(dlg, 108, p.hotspots_defined);
      CheckDlgButton(dlg, 109, p.hotspots_undefined);
      if (!p.hotspots_undefined) p.hotspots_dblclicks = false;
      CheckDlgButton(dlg, 110, p.hotspots_dblclicks);
      EnableWindow(GetDlgItem(dlg, 110), p.hotspots_undefined);
      return TRUE;
    case WM_COMMAND:
      switch (wParam) {
        case 109: {
          const bool on = IsDlgButtonChecked(dlg, 109) != 0;
          EnableWindow(GetDlgItem(dlg, 110), on);
          if (!on) CheckDlgButton(dlg, 110, 0);
          return TRUE;
        }
        case 100:
        // Both buttons save the same settings. The id passed to EndDialog tells ConfigureHotspots
        // whether to stop there (100) or go on to the table (102).
        case 102: {
          const std::string sec = device_section();
          const char* ini = g_dlg.config_file.c_str();
          const bool individual = IsDlgButtonChecked(dlg, 106) != 0;
          auto yes = [](bool b) { return b ? "Yes" : "No"; };
          p.hotspot_mode = individual ? 3 : 2;
          p.hotspots_defined = IsDlgButtonChecked(dlg, 108) != 0;
          p.hotspots_undefined = IsDlgButtonChecked(dlg, 109) != 0;
          // Double clicks count just for undefined hotspots, so the setting cannot stay on without
          // the other.
          p.hotspots_dblclicks = p.hotspots_undefined && IsDlgButtonChecked(dlg, 110) != 0;
          WritePrivateProfileString(sec.c_str(), "HotspotsTableType", individual ? "Individual" : "Global", ini);
          WritePrivateProfileString(sec.c_str(), "HotspotsDefined", yes(p.hotspots_defined), ini);
          WritePrivateProfileString(sec.c_str(), "HotspotsUnDefined", yes(p.hotspots_undefined), ini);
          WritePrivateProfileString(sec.c_str(), "HotspotsDblClicks", yes(p.hotspots_dblclicks), ini);
          EndDialog(dlg, static_cast<int>(wParam));
          return TRUE;
        }
        case 101:
        case IDCANCEL: EndDialog(dlg, 101); return TRUE;
        default: return FALSE;
      }
    default: return FALSE;
  }
}

extern "C" BOOL FDLGHOTS1PROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG: {
      bool found = false;
      g_dlg.functions.clear();
      for (const auto& r : rc_rows("HOTS5250FUNC", {14, 30}, false, &found)) g_dlg.functions.push_back({r[0], r[1]});
      if (!found) {
        warn(dlg, kTxtHotspotMissing);
        // The result 105 is the cancel value, on which ConfigureHotspots restores its copy of the
        // table.
        EndDialog(dlg, 105);
        return TRUE;
      }
      hots1_fill(dlg);
      // OK stays disabled until a command below has been carried out.
      EnableWindow(GetDlgItem(dlg, 104), FALSE);
      return TRUE;
    }
    case WM_COMMAND:
      switch (wParam) {
        case 107:
          // The notification code is taken from the high word of lParam, where 16-bit Windows
          // packs it.
          if (HIWORD(lParam) == LBN_SELCHANGE) {
            EnableWindow(GetDlgItem(dlg, 101), TRUE);
            EnableWindow(GetDlgItem(dlg, 102), TRUE);
          }
          return TRUE;
        case 100:
        case 102:
          // HOTS2 learns from this field whether it changes an entry or makes a new one, so it
          // must be set before the dialog opens.
          g_dlg.editing = wParam == 102 ? hots1_selected(dlg) : 0;
          if (wParam == 102 && !g_dlg.editing) return TRUE;
          DialogBox(g_dlg.language, "HOTS2", dlg, &FDLGHOTS2PROC);
          g_dlg.editing = 0;
          break;
        case 101:
          if (int sel = hots1_selected(dlg)) RemoveHotspot(session_hotspots(), sel);
          break;
        case 103: {
          // HOTS4 adds straight into the session's table. This copy undoes its additions alone;
          // the edits made earlier in HOTS1 are part of the copy and stay.
          const HotspotTable copy = session_hotspots();
          if (DialogBox(g_dlg.language, "HOTS4", dlg, &FDLGHOTS4PROC) == 104) session_hotspots() = copy;
          break;
        }
        case 104: EndDialog(dlg, 104); return TRUE;
        case 105:
        case IDCANCEL: EndDialog(dlg, 105); return TRUE;
        default: return FALSE;
      }
      // Reached by the commands that may have changed the table: positions may have moved, so the
      // whole list is rebuilt.
      hots1_fill(dlg);
      EnableWindow(GetDlgItem(dlg, 104), TRUE);
      return TRUE;
    default: return FALSE;
  }
}

extern "C" BOOL FDLGHOTS2PROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG: {
      if (owned_badly(dlg)) return TRUE;
      SendDlgItemMessage(dlg, 100, EM_LIMITTEXT, kHotspotFieldMax, 0);
      SendDlgItemMessage(dlg, 104, EM_LIMITTEXT, kHotspotFieldMax, 0);
      for (const FuncRow& f : g_dlg.functions)
        SendDlgItemMessage(dlg, 102, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.description.c_str()));
      bool macro = false;
      if (g_dlg.editing) {
        const auto entries = HotspotEntries(session_hotspots());
        // The editing field counts from 1 and the vector from 0.
        const HotspotEntry& e = entries[static_cast<size_t>(g_dlg.editing - 1)];
        SetDlgItemText(dlg, 100, e.text.c_str());
        macro = e.type == kHotspotMacro;
        if (macro) SetDlgItemText(dlg, 104, e.action.c_str());
        else
          for (size_t i = 0; i < g_dlg.functions.size(); ++i)
            if (g_dlg.functions[i].keyword == e.action) SendDlgItemMessage(dlg, 102, LB_SETCURSEL, static_cast<WPARAM>(i), 0);
      } else {
        SendDlgItemMessage(dlg, 102, LB_SETCURSEL, 0, 0);
      }
      hots2_show(dlg, macro);
      return TRUE;
    }
    case WM_COMMAND:
      // Ownership is tested again at each command, since HOTS2 may stay open for long after its
      // start.
      if (owned_badly(dlg)) return TRUE;
      switch (wParam) {
        case 101: hots2_show(dlg, false); return TRUE;
        case 103: hots2_show(dlg, true); return TRUE;
        case 100:
        case 104:
          if (HIWORD(lParam) == EN_CHANGE) hots2_update(dlg);
          return TRUE;
        case 102:
          if (HIWORD(lParam) == LBN_SELCHANGE) hots2_update(dlg);
          return TRUE;
        case 105: hots2_browse(dlg); return TRUE;
        case 107:
          // The command counts just while the button is enabled, that is, while hots2_update
          // accepts the fields.
          if (IsWindowEnabled(GetDlgItem(dlg, 107))) hots2_ok(dlg);
          return TRUE;
        case 108:
        case IDCANCEL: EndDialog(dlg, 108); return TRUE;
        default: return FALSE;
      }
    default: return FALSE;
  }
}

extern "C" BOOL FDLGHOTS4PROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG: {
      bool found = false;
      const auto sets = rc_rows("HOTSMASTTBL", {30, 10}, false, &found);
      if (!found) {
        warn(dlg, kTxtHotspotMissing);
        EndDialog(dlg, 104);
        return TRUE;
      }
      for (const auto& s : sets) SendDlgItemMessage(dlg, 100, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s[0].c_str()));
      SendDlgItemMessage(dlg, 100, CB_SETCURSEL, 0, 0);
      // The default, 108, is the mode in which hots4_add asks about conflicts.
      CheckRadioButton(dlg, 106, 108, 108);
      return TRUE;
    }
    case WM_COMMAND:
      switch (wParam) {
        // HOTS4 stays open after a set, so several can be added before 103 keeps them or 104 takes
        // them back together.
        case 102: hots4_add(dlg); return TRUE;
        case 103: EndDialog(dlg, 103); return TRUE;
        case 104:
        case IDCANCEL: EndDialog(dlg, 104); return TRUE;
        default: return FALSE;
      }
    default: return FALSE;
  }
}

extern "C" BOOL FDLGHOTS5PROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      if (lParam) SetDlgItemText(dlg, 100, reinterpret_cast<const char*>(lParam));
      return TRUE;
    case WM_COMMAND:
      if (wParam == 102 || wParam == 103 || wParam == 104) EndDialog(dlg, static_cast<int>(wParam));
      else if (wParam == IDCANCEL) EndDialog(dlg, 104);
      return TRUE;
    default: return FALSE;
  }
}

void ConfigureHotspots() {
  refresh_host();
  SessionProfile& p = profile_state().profile;
  // Taken before HOTS0 opens, because its OK changes the mode in the profile.
  const bool was_global = hotspots_global();
  const int r = DialogBox(g_dlg.language, "HOTS0", g_dlg.session, &FDLGHOTS0PROC);
  if (r != 100 && r != 102) return;
  bool publish = false;
  if (was_global != hotspots_global()) {
    if (!hotspots_global()) {
      char n[16];
      // A session that switches to its own table gets a file name made from its device number:
      // device 7 gives hotspots.07.
      std::snprintf(n, sizeof n, "hotspots.%02d", g_dlg.device % 100);
      p.hotspots_file = n;
    }
    // The table held so far belongs to the other mode, so it is emptied before the session's file
    // is loaded.
    session_hotspots() = HotspotTable{};
    LoadSessionHotspots();
  }
  if (r == 102) {
    const HotspotTable copy = session_hotspots();
    if (DialogBox(g_dlg.language, "HOTS1", g_dlg.session, &FDLGHOTS1PROC) == 105) {
      session_hotspots() = copy;
    } else {
      // A reference: a default chosen here stays as the session's file name for later use.
      std::string& name = hotspot_file_name();
      if (name.empty()) name = hotspots_global() ? "hotspots.dft" : p.hotspots_file;
      // A name with a drive or a leading backslash is used as it stands. Otherwise the directory
      // is put in front without a separator, so it must end in one.
      const std::string full = name.find(':') != std::string::npos || name[0] == '\\' ? name : g_dlg.config_dir + name;
      // A failed write just beeps, and the file name then does not go into the configuration.
      if (!WriteHotspotFile(full, session_hotspots())) MessageBeep(0);
      else if (!hotspots_global())
        WritePrivateProfileString(device_section().c_str(), "HotspotsFile", name.c_str(), g_dlg.config_file.c_str());
    }
    publish = true;
  }
  // The table in memory is what the sessions use, saved or not.
  if (publish && hotspots_global()) PublishSharedHotspots();
}
