// The connection table editor and the transfer password check.
#include "ftconnect.h"

#include "cfglock.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ftio.h"
#include "ftprogram.h"
#include "ftutil.h"
#include "ftwindow.h"
#include "scramble.h"
#include "win/controls.h"
#include "win/dialog.h"
#include "win/help.h"
#include "win/profile.h"
#include "win/text.h"
#include "win/user.h"

namespace ft {

namespace {

// Keeps one table of host connections, merged from numbered keys in the [ZGCFT] section and from
// the device sections listed in DevList, and writes each change straight to the ini file. Records
// from [ZGCFT] have device -1 and stand first, at the index that is also their key number; device
// records follow. Adding, editing and removing keep that order, since loading stops at the first
// missing number. The list dialog finds the ini file, loads the table and tells the edit dialog
// through the current index what to work on, -1 meaning a new connection. The transfer password
// dialog uses none of this table.
ConnectionTable g_table;
constexpr const char* kSection = "ZGCFT";

// The path comes from the shared table, so iniPath must be set before the first read or write. The
// buffer has one extra byte for the closing zero, so at most limit characters come back.
std::string Read(const char* section, const std::string& key, size_t limit, const char* def = "") {
  const std::string& ini = g_table.iniPath;
  std::string buf(limit + 1, '\0');
  int n = GetPrivateProfileString(section, key.c_str(), def, buf.data(),
                                  static_cast<int>(buf.size()), ini.c_str());
  buf.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return buf;
}

// The default is a control character, which tells a missing key from one that is there but empty:
// an empty value still counts as present.
bool Present(const char* section, const std::string& key) {
  return Read(section, key, 16, "\x01") != "\x01";
}

// A null value deletes the key, which is how DeleteKeys and the sign-on cleanup use it.
void Put(const char* section, const std::string& key, const char* value) {
  WritePrivateProfileString(section, key.c_str(), value, g_table.iniPath.c_str());
}

std::string Key(const char* name, int i) { return name + std::to_string(i); }

// A stored value that cannot be unscrambled gives an empty password; the connection itself is
// still loaded.
std::string Unscrambled(const std::string& stored) {
  std::string clear;
  if (unscramble_value(stored, clear) != ScrambleStatus::Ok) clear.clear();
  return clear.substr(0, 10);
}

bool SameIgnoringCase(const std::string& a, const std::string& b) { return SameDosName(a, b); }

void DeleteKeys(int i) {
  for (const char* k : {"PLU", "LLU", "MOD", "ASK", "UID", "PWD"}) Put(kSection, Key(k, i), nullptr);
}

// The index new connections go to: after the last [ZGCFT] record.
int InsertionIndex() {
  // With devices -1, -1, 3, 5 the result is 2, and with no [ZGCFT] record it is 0. It is also the
  // next free key number in the section.
  int n = 0;
  for (int i = 0; i < g_table.count; ++i)
    if (g_table.entries[i].device == -1) n = i + 1;
  return n;
}

// Cuts the values to their field widths but does not pad them; WriteConnection does that after it
// has stored them. Mode and device are left as they are.
void Fill(SystemEntry& r, const ConnectionEdit& e) {
  r.partnerLu = e.partnerLu.substr(0, 8);
  r.localLu = e.localLu.substr(0, 8);
  r.userId = e.userId.substr(0, 10);
  r.password = e.password.substr(0, 10);
  r.prompt = e.prompt ? 1 : 0;
}

// Moves record `from` to `to` (to <= from), the records between one down.
void MoveUp(int from, int to) {
  // The record is copied out first because the loop overwrites its place. Moving 4 to 2 shifts 3
  // to 4 and 2 to 3, then puts the copy at 2.
  SystemEntry r = g_table.entries[from];
  for (int i = from; i > to; --i) g_table.entries[i] = g_table.entries[i - 1];
  g_table.entries[to] = r;
}

}  // namespace

ConnectionTable& connections() { return g_table; }

// Held names have a fixed width so they can be compared directly. A shorter name is raised to
// upper case and filled with blanks: "abc" at width 8 becomes "ABC" and five blanks.
std::string PadName(const std::string& name, size_t width) {
  std::string s = name.substr(0, width);
  if (s.size() == width) return s;
  AnsiUpper(s.data());
  s.resize(width, ' ');
  return s;
}

// Undoes the padding for display by cutting at the first blank, so a held name that is all blanks
// shows as empty.
std::string ShownName(const std::string& held) {
  size_t b = held.find(' ');
  return b == std::string::npos ? held : held.substr(0, b);
}

// An empty result covers both a missing ConfigDir setting and a directory without the file.
std::string FindConfigFile() {
  std::string dir = services().win_ini_get("Nimbo!AS400", "ConfigDir", "");
  if (dir.empty()) return {};
  std::string path = PathJoin(dir, "NB400.INI");
  return DosFileExists(path) ? path : std::string();
}

// The name is padded like the held ones before comparing, so callers may pass it as typed. Returns
// -1 when it is not in the table.
int FindConnection(const std::string& partnerLu) {
  std::string padded = PadName(partnerLu, 8);
  for (int i = 0; i < g_table.count; ++i)
    if (g_table.entries[i].partnerLu == padded) return i;
  return -1;
}

void LoadConnectionTable() {
  ConnectionTable& t = g_table;
  t.entries = {};
  t.count = 0;
  for (int i = 0; i < kMaxConnections; ++i) {
    // The first missing PLU number ends the section, even if higher numbers exist. This is why
    // RemoveConnection closes the gap it makes.
    if (!Present(kSection, Key("PLU", i))) break;
    SystemEntry& r = t.entries[t.count];
    r.partnerLu = PadName(Read(kSection, Key("PLU", i), 8), 8);
    r.localLu = PadName(Read(kSection, Key("LLU", i), 8), 8);
    std::string mode = Read(kSection, Key("MOD", i), 8);
    r.mode = PadName(mode.empty() ? "QPCSUPP" : mode, 8);
    std::string ask = Read(kSection, Key("ASK", i), 8);
    // Prompting is the default: only a value that starts with N turns it off. User and password
    // are read just in that case and otherwise stay empty.
    r.prompt = !ask.empty() && (ask[0] == 'N' || ask[0] == 'n') ? 0 : 1;
    if (!r.prompt) {
      r.userId = PadName(Read(kSection, Key("UID", i), 10), 10);
      r.password = PadName(Unscrambled(Read(kSection, Key("PWD", i), 24)), 10);
    }
    r.device = -1;
    ++t.count;
  }
  std::string list = Read("Common", "DevList", 127);
  size_t p = 0;
  // Device records are added behind the section's own, up to the same table limit; devices beyond
  // it are left out.
  while (p < list.size() && t.count < kMaxConnections) {
    while (p < list.size() && std::strchr(" ,\t\r\n", list[p])) ++p;
    size_t start = p;
    while (p < list.size() && !std::strchr(" ,\t\r\n", list[p])) ++p;
    if (p == start) break;
    std::string number = list.substr(start, p - start);
    // Four digits at most keep the later atoi well in range; any other token is skipped and the
    // scan goes on.
    bool digits = number.size() <= 4 && number.find_first_not_of("0123456789") == std::string::npos;
    if (!digits) continue;
    std::string section = "Device" + number;
    if (!Present(section.c_str(), "APPCPLUAlias")) continue;
    std::string ignore = Read(section.c_str(), "FTIgnore", 8);
    // RemoveConnection sets this key, so a device the user removed does not come back on the next
    // load.
    if (!ignore.empty() && (ignore[0] == 'Y' || ignore[0] == 'y')) continue;
    std::string plu = PadName(Read(section.c_str(), "APPCPLUAlias", 8), 8);
    bool known = false;
    for (int i = 0; i < t.count; ++i) known = known || SameIgnoringCase(t.entries[i].partnerLu, plu);
    // The first record with a partner name wins. A [ZGCFT] record therefore hides a device section
    // with the same name, and of two such devices the one listed earlier is kept.
    if (known) continue;
    SystemEntry& r = t.entries[t.count];
    r.partnerLu = plu;
    r.localLu = PadName(Read(section.c_str(), "APPCLUAlias", 8), 8);
    std::string mode = Read(section.c_str(), "APPCMode", 8);
    r.mode = PadName(mode.empty() ? "QPCSUPP" : mode, 8);
    std::string ask = Read(section.c_str(), "APPCPromptLogon", 8);
    r.prompt = !ask.empty() && (ask[0] == 'N' || ask[0] == 'n') ? 0 : 1;
    if (!r.prompt) {
      r.userId = PadName(Read(section.c_str(), "APPCUserID", 10), 10);
      r.password = PadName(Unscrambled(Read(section.c_str(), "APPCPassword", 24)), 10);
    }
    r.device = std::atoi(number.c_str());
    ++t.count;
  }
  std::string def = PadName(Read(kSection, "DefaultHostName", 8), 8);
  bool listed = false;
  for (int i = 0; i < t.count; ++i) listed = listed || SameIgnoringCase(t.entries[i].partnerLu, def);
  // A default that names no loaded connection is replaced in the file by the first one, or by an
  // empty value when the table is empty. Loading can thus write to the ini file.
  if (!listed) {
    std::string first = t.count ? t.entries[0].partnerLu : std::string();
    Put(kSection, "DefaultHostName", first.c_str());
  }
}

// The index is used as the key number, so this may be called only for records of the [ZGCFT] part,
// whose positions and numbers agree.
void WriteConnection(int i, bool setDefault) {
  SystemEntry& r = g_table.entries[i];
  if (setDefault) Put(kSection, "DefaultHostName", r.partnerLu.c_str());
  Put(kSection, Key("PLU", i), r.partnerLu.c_str());
  Put(kSection, Key("LLU", i), r.localLu.c_str());
  Put(kSection, Key("MOD", i), r.mode.c_str());
  // Fresh edits arrive unpadded from Fill. They are padded only after being stored, so the file
  // gets the name as entered while the table gets the fixed width that FindConnection needs.
  r.partnerLu = PadName(r.partnerLu, 8);
  r.localLu = PadName(r.localLu, 8);
  r.mode = PadName(r.mode, 8);
  // With prompting on, any user and password stored earlier are deleted from the file, so they do
  // not outlast the change.
  if (r.prompt) {
    Put(kSection, Key("ASK", i), "Yes");
    Put(kSection, Key("UID", i), nullptr);
    Put(kSection, Key("PWD", i), nullptr);
  } else {
    Put(kSection, Key("ASK", i), "No");
    Put(kSection, Key("UID", i), r.userId.c_str());
    std::string stored;
    // The held form is padded; the padding is no part of the password.
    std::string clear = r.password;
    while (!clear.empty() && clear.back() == ' ') clear.pop_back();
    // If scrambling fails the key is deleted, so neither a clear password nor the old one stays in
    // the file.
    if (scramble_value(clear.substr(0, 10), stored) == ScrambleStatus::Ok)
      Put(kSection, Key("PWD", i), stored.c_str());
    else
      Put(kSection, Key("PWD", i), nullptr);
    r.userId = PadName(r.userId, 10);
    r.password = PadName(r.password, 10);
  }
}

// With section records 0 to 2 and a device at 3, removing 1 deletes the keys numbered 1, moves
// record 2 to 1 and writes it there, moves the device to 2 in memory only, and at the end deletes
// the keys numbered 2.
void RemoveConnection(int a) {
  ConnectionTable& t = g_table;
  if (a < 0 || a >= t.count) return;
  int last = a;
  while (last + 1 < t.count && t.entries[last + 1].device == -1) ++last;
  // Here last is the highest [ZGCFT] number. A device record has no numbered keys, so it gets -1
  // and the final delete is passed over.
  if (last == a && t.entries[a].device != -1) last = -1;
  // A copy, because the shift below overwrites the entry while its name and device are still
  // needed.
  SystemEntry removed = t.entries[a];
  bool fromSection = removed.device == -1;
  if (fromSection) DeleteKeys(a);
  for (int i = a; i + 1 < t.count; ++i) {
    t.entries[i] = t.entries[i + 1];
    // The records only move: the user's default system stays as it was.
    if (fromSection && t.entries[i].device == -1) WriteConnection(i, false);
  }
  t.entries[t.count - 1] = SystemEntry{};
  --t.count;
  std::string list = Read("Common", "DevList", 127);
  size_t p = 0;
  while (p < list.size()) {
    while (p < list.size() && std::strchr(" ,\t\r\n", list[p])) ++p;
    size_t start = p;
    while (p < list.size() && !std::strchr(" ,\t\r\n", list[p])) ++p;
    if (p == start) break;
    std::string number = list.substr(start, p - start);
    if (number.find_first_not_of("0123456789") != std::string::npos || number.size() > 4) continue;
    std::string section = "Device" + number;
    // Every listed device with the removed partner name is marked, also when the record came from
    // [ZGCFT]. Otherwise a device section it had been hiding would appear on the next load.
    if (PadName(Read(section.c_str(), "APPCPLUAlias", 8), 8) == removed.partnerLu)
      Put(section.c_str(), "FTIgnore", "Yes");
  }
  std::string def = PadName(Read(kSection, "DefaultHostName", 8), 8);
  // Runs after the shift, so entry 0 is already the first of the remaining connections.
  if (def == removed.partnerLu) {
    std::string first = t.count ? t.entries[0].partnerLu : std::string();
    Put(kSection, "DefaultHostName", first.c_str());
  }
  // The last number's keys were copied one place down, so the old group is now a duplicate. It
  // must go after the shift, or the next load would list that connection twice.
  if (fromSection && last >= 0) DeleteKeys(last);
  // Removing the last row moves the selection up one; an emptied table gives -1, which FillList
  // turns into 0.
  if (t.current >= t.count) t.current = t.count - 1;
}

// A name already in the table is changed only if replace is set, and then keeps its mode. The test
// for a full table comes after that, so replacing still works at the limit.
AddAnswer AddConnection(const ConnectionEdit& e, bool replace) {
  ConnectionTable& t = g_table;
  int same = FindConnection(e.partnerLu);
  if (same >= 0) {
    if (!replace) return AddAnswer::NotChanged;
    EditConnection(same, e);
    return AddAnswer::Replaced;
  }
  // The stored table never holds more than 32 connections.
  if (t.count >= kMaxConnections) return AddAnswer::Full;
  // Inserting after the last section record gives the new one the next free key number. Only
  // device records shift, and they have no numbered keys to rewrite.
  int n = InsertionIndex();
  for (int i = t.count; i > n; --i) t.entries[i] = t.entries[i - 1];
  ++t.count;
  SystemEntry& r = t.entries[n];
  r = SystemEntry{};
  Fill(r, e);
  r.partnerLu = PadName(r.partnerLu, 8);
  // The blank fills the mode to its held width of 8.
  r.mode = "QPCSUPP ";
  r.device = -1;
  WriteConnection(n);
  t.current = n;
  return AddAnswer::Stored;
}

void EditConnection(int index, const ConnectionEdit& e) {
  ConnectionTable& t = g_table;
  if (index < 0 || index >= t.count) return;
  // A record that is already in the section keeps its place and number, so only its own keys are
  // rewritten.
  if (t.entries[index].device == -1) {
    Fill(t.entries[index], e);
    WriteConnection(index);
    t.current = index;
    return;
  }
  // Editing a device record turns it into a [ZGCFT] record: it moves behind the last of those and
  // takes device -1. With devices -1, -1, 3, 5, editing index 3 puts it at 2 and leaves device 3
  // at index 3. The device section is not changed; a later load skips it because its partner name
  // is already known.
  int n = InsertionIndex();
  MoveUp(index, n);
  SystemEntry& r = t.entries[n];
  Fill(r, e);
  r.device = -1;
  WriteConnection(n);
  t.current = n;
}

// ---- Dialogs ----

namespace {

// These numbers must agree with the controls in the dialog templates, since every lookup goes by
// them.
enum : int {
  kIdList = 401, kIdAdd = 402, kIdEdit = 403, kIdRemove = 404, kIdHelp = 123,
  kIdPartner = 410, kIdPartnerStatic = 411, kIdLocal = 412, kIdPrompt = 415, kIdUser = 416,
  kIdPassword = 417, kIdUserLabel = 418, kIdPasswordLabel = 419, kIdLockPassword = 205,
};

void FillList(HWND dlg) {
  ConnectionTable& t = g_table;
  HWND list = GetDlgItem(dlg, kIdList);
  SendMessage(list, LB_RESETCONTENT, 0, 0);
  for (int i = 0; i < t.count; ++i) {
    std::string s = ShownName(t.entries[i].partnerLu);
    SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.c_str()));
  }
  // The order of the two tests matters: an empty table first gives -1, then 0, so current never
  // leaves here as -1, which would mean adding.
  if (t.current >= t.count) t.current = t.count - 1;
  if (t.current < 0) t.current = 0;
  SendMessage(list, LB_SETCURSEL, static_cast<WPARAM>(t.current), 0);
  EnableWindow(GetDlgItem(dlg, kIdEdit), t.count > 0);
  EnableWindow(GetDlgItem(dlg, kIdRemove), t.count > 0);
}

void UpdateOk(HWND dlg) {
  bool editing = g_table.current >= 0;
  bool prompt = IsDlgButtonChecked(dlg, kIdPrompt) != 0;
  // A new connection needs a partner name, and one that does not prompt needs both user and
  // password. When editing, the name is fixed and not tested.
  bool ok = (editing || !DialogText(dlg, kIdPartner, 8).empty()) &&
            (prompt || (!DialogText(dlg, kIdUser, 10).empty() && !DialogText(dlg, kIdPassword, 10).empty()));
  EnableWindow(GetDlgItem(dlg, IDOK), ok);
}

void EnableSignOn(HWND dlg, bool on) {
  for (int id : {kIdUser, kIdPassword, kIdUserLabel, kIdPasswordLabel})
    EnableWindow(GetDlgItem(dlg, id), on);
}

BOOL CALLBACK EditConnectionProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
  ConnectionTable& t = g_table;
  switch (msg) {
    case WM_INITDIALOG: {
      SendDlgItemMessage(dlg, kIdPartner, EM_LIMITTEXT, 8, 0);
      SendDlgItemMessage(dlg, kIdLocal, EM_LIMITTEXT, 8, 0);
      SendDlgItemMessage(dlg, kIdUser, EM_LIMITTEXT, 10, 0);
      SendDlgItemMessage(dlg, kIdPassword, EM_LIMITTEXT, 10, 0);
      // The current index set by the list dialog picks the mode. Adding shows the partner box and
      // starts with prompting on, so the sign-on fields begin disabled.
      if (t.current < 0) {
        SetWindowText(dlg, LoadText(2577).c_str());
        ShowWindow(GetDlgItem(dlg, kIdPartnerStatic), SW_HIDE);
        ShowWindow(GetDlgItem(dlg, kIdPartner), SW_SHOW);
        SetFocus(GetDlgItem(dlg, kIdPartner));
        CheckDlgButton(dlg, kIdPrompt, 1);
        EnableSignOn(dlg, false);
      } else {
        const SystemEntry& r = t.entries[t.current];
        SetWindowText(dlg, LoadText(2576).c_str());
        std::string plu = ShownName(r.partnerLu);
        SetDlgItemText(dlg, kIdPartnerStatic, plu.c_str());
        // The hidden box is filled as well, because OK reads the partner name from it in both
        // modes.
        SetDlgItemText(dlg, kIdPartner, plu.c_str());
        ShowWindow(GetDlgItem(dlg, kIdPartner), SW_HIDE);
        ShowWindow(GetDlgItem(dlg, kIdPartnerStatic), SW_SHOW);
        SetDlgItemText(dlg, kIdLocal, ShownName(r.localLu).c_str());
        // Start and end are packed into lParam, the 16-bit form of this message; 0 to 0x7FFF
        // selects the whole text.
        SendDlgItemMessage(dlg, kIdLocal, EM_SETSEL, 0, MAKELONG(0, 0x7FFF));
        SetFocus(GetDlgItem(dlg, kIdLocal));
        CheckDlgButton(dlg, kIdPrompt, r.prompt ? 1 : 0);
        if (!r.prompt) {
          SetDlgItemText(dlg, kIdUser, ShownName(r.userId).c_str());
          SetDlgItemText(dlg, kIdPassword, ShownName(r.password).c_str());
        }
        EnableSignOn(dlg, !r.prompt);
      }
      UpdateOk(dlg);
      // FALSE keeps the focus set above; TRUE would let the dialog manager move it to its own
      // default control.
      return FALSE;
    }
    case WM_COMMAND: {
      int id = wParam;
      if (id == kIdPartner || id == kIdUser || id == kIdPassword) {
        UpdateOk(dlg);
        return TRUE;
      }
      if (id == kIdPrompt) {
        EnableSignOn(dlg, IsDlgButtonChecked(dlg, kIdPrompt) == 0);
        UpdateOk(dlg);
        return TRUE;
      }
      if (id == IDOK) {
        ConnectionEdit e;
        e.partnerLu = DialogText(dlg, kIdPartner, 8);
        e.localLu = DialogText(dlg, kIdLocal, 8);
        e.userId = DialogText(dlg, kIdUser, 10);
        e.password = DialogText(dlg, kIdPassword, 10);
        e.prompt = IsDlgButtonChecked(dlg, kIdPrompt) != 0;
        if (t.current < 0) {
          bool replace = false;
          // The question is asked before anything is stored: Yes replaces, No closes without a
          // change, and Cancel goes back to the fields. A name that exists thus reaches
          // AddConnection only with replace set.
          if (FindConnection(e.partnerLu) >= 0) {
            int a = ShowBox(LoadText(2575), MB_YESNOCANCEL | MB_ICONEXCLAMATION);
            if (a == IDCANCEL) return TRUE;
            if (a == IDNO) {
              EndDialog(dlg, 0);
              return TRUE;
            }
            replace = true;
          }
          // On a full table the dialog stays open, so the typed values are not lost.
          if (AddConnection(e, replace) == AddAnswer::Full) {
            ShowBox(FormatText(2573, std::to_string(kMaxConnections), kMaxConnections),
                    MB_OK | MB_ICONEXCLAMATION);
            return TRUE;
          }
        } else {
          EditConnection(t.current, e);
        }
        EndDialog(dlg, 1);
        return TRUE;
      }
      if (id == IDCANCEL) {
        EndDialog(dlg, 0);
        return TRUE;
      }
      if (id == kIdHelp) {
        OpenHelpTopic(dlg, HELP_CONTEXT, t.current < 0 ? 301 : 302);
        return TRUE;
      }
      return FALSE;
    }
    case WM_CLOSE:
      EndDialog(dlg, 0);
      return TRUE;
    default:
      return FALSE;
  }
}

BOOL CALLBACK CFGCONNECTPROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  ConnectionTable& t = g_table;
  switch (msg) {
    case WM_INITDIALOG:
      // Must come before the load, since all reads and writes take the path from the table. It is
      // looked up anew each time the dialog opens.
      t.iniPath = FindConfigFile();
      if (t.iniPath.empty()) {
        ShowBox(LoadText(2400), MB_OK | MB_ICONEXCLAMATION);
        EndDialog(dlg, 1);
        return TRUE;
      }
      LoadConnectionTable();
      t.current = 0;
      FillList(dlg);
      return TRUE;
    case WM_COMMAND: {
      int id = wParam;
      HWND list = GetDlgItem(dlg, kIdList);
      // Gives -1 when no row is selected, hence the tests below before Edit and Remove.
      int sel = static_cast<int>(SendMessage(list, LB_GETCURSEL, 0, 0));
      if (id == kIdList) {
        EnableWindow(GetDlgItem(dlg, kIdEdit), sel >= 0);
        // The notice code is in the high word of lParam. A double click goes on as if Edit had
        // been pressed; other list notices only refresh the Edit button.
        if (HIWORD(lParam) != LBN_DBLCLK) return TRUE;
        id = kIdEdit;
      }
      if (id == kIdAdd || id == kIdEdit) {
        if (id == kIdEdit && sel < 0) return TRUE;
        t.current = id == kIdAdd ? -1 : sel;
        DialogBox(shell().language, "EDITCONNECTDLG", dlg, EditConnectionProc);
        // Still negative means the new connection was not stored, so the earlier selection is
        // restored. Otherwise the current index already points at the stored record, which may
        // have moved.
        if (t.current < 0) t.current = sel;
        FillList(dlg);
        return TRUE;
      }
      if (id == kIdRemove) {
        if (sel < 0) return TRUE;
        if (ShowBox(LoadText(2574), MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK) return TRUE;
        t.current = sel;
        RemoveConnection(sel);
        FillList(dlg);
        return TRUE;
      }
      // Both buttons simply close: every change was written when it was made, and there is nothing
      // left to save or undo.
      if (id == IDOK || id == IDCANCEL) {
        EndDialog(dlg, 1);
        return TRUE;
      }
      if (id == kIdHelp) {
        OpenHelpTopic(dlg, HELP_CONTEXT, 300);
        return TRUE;
      }
      return FALSE;
    }
    case WM_CLOSE:
      EndDialog(dlg, 1);
      return TRUE;
    default:
      return FALSE;
  }
}

BOOL CALLBACK PASSWORDPROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      SendDlgItemMessage(dlg, kIdLockPassword, EM_LIMITTEXT, 20, 0);
      // OK is off until something is typed, so an empty password is not sent to the check from
      // here.
      EnableWindow(GetDlgItem(dlg, IDOK), FALSE);
      return TRUE;
    case WM_COMMAND:
      if (wParam == kIdLockPassword) {
        EnableWindow(GetDlgItem(dlg, IDOK), !DialogText(dlg, kIdLockPassword, 20).empty());
        return TRUE;
      }
      if (wParam == IDOK) {
        // Only Passed ends the dialog with 1. A wrong password keeps it open with the text
        // selected for another try, while the remaining results close it with 0 because trying
        // again would not help.
        switch (CheckLockPassword(DialogText(dlg, kIdLockPassword, 20))) {
          case LockCheck::Passed: EndDialog(dlg, 1); break;
          case LockCheck::NoConfigFile:
            ShowBox(LoadText(2400), MB_OK | MB_ICONEXCLAMATION);
            EndDialog(dlg, 0);
            break;
          case LockCheck::NoPassword:
            ShowBox(LoadText(2401), MB_OK | MB_ICONEXCLAMATION);
            EndDialog(dlg, 0);
            break;
          case LockCheck::NotAvailable:
            ShowBox(LoadText(2579), MB_OK | MB_ICONEXCLAMATION);
            EndDialog(dlg, 0);
            break;
          case LockCheck::Wrong:
            ShowBox(LoadText(2402), MB_OK | MB_ICONEXCLAMATION);
            SetFocus(GetDlgItem(dlg, kIdLockPassword));
            SendDlgItemMessage(dlg, kIdLockPassword, EM_SETSEL, 0, MAKELONG(0, 0x7FFF));
            break;
        }
        return TRUE;
      }
      if (wParam == IDCANCEL) {
        EndDialog(dlg, 0);
        return TRUE;
      }
      return FALSE;
    case WM_CLOSE:
      EndDialog(dlg, 0);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

// The dialog procedure ends with 1 on each of its paths, so the result does not tell whether a
// connection was changed.
int RunConnectionsDialog(HWND owner) {
  return DialogBox(shell().language, "CFGCONNECTDLG", owner, CFGCONNECTPROC);
}

// The typed password against the configuration lock's stored form; a
// stored form that cannot be checked keeps the transfer locked.
LockCheck CheckLockPassword(const std::string& typed) {
  std::string dir = services().win_ini_get("Nimbo!AS400", "ConfigDir", "");
  if (dir.empty()) return LockCheck::NoConfigFile;
  std::string ini = PathJoin(dir, "NB400.INI");
  const std::string control = services().profile_get(ini, "common", "control", "");
  // An empty stored value is not taken as free access: it gives NoPassword, for which the dialog
  // ends with 0.
  if (control.empty()) return LockCheck::NoPassword;
  switch (lock_verify_password(control, typed.substr(0, kLockPasswordMax))) {
    case LockVerify::Match: return LockCheck::Passed;
    case LockVerify::Mismatch: return LockCheck::Wrong;
    // Leaves the switch and so shares the NotAvailable result below with any value not listed
    // here.
    case LockVerify::Unreadable: break;
  }
  return LockCheck::NotAvailable;
}

int AskTransferPassword(bool) {
  // Compared with 1 exactly, so a dialog that could not be created, for which DialogBox gives -1,
  // counts as refused.
  return DialogBox(shell().language, "PWRDCHK", shell().mainWindow, PASSWORDPROC) == 1 ? 1 : 0;
}

}  // namespace ft
