// The lock dialog "PWRDCRT", the gateway client settings
// "SNA_CLIENT_SETUP_DLG" (WIN.INI [Wnap]) and the auto sign-on dialog.
#include <cstring>

#include "cfglock.h"
#include "cfgprogram.h"
#include "sharedhelpers.h"
#include "win/help.h"

namespace {

// Runs three modal dialogs that edit stored settings: the lock and its password, the gateway
// client's values in WIN.INI, and automatic sign-on for one device. A dialog procedure loads its
// values on WM_INITDIALOG, keeps its controls consistent on WM_COMMAND, and stores them on OK
// before EndDialog hands a result back to the function that opened it. State that must outlast a
// message sits in file-level globals, so one instance of each dialog at a time is assumed. The
// sign-on globals have to be filled before that dialog is created, because its first message
// already reads them.
CfgProgramState& st() { return cfg_program(); }

// Ids that the dialog template lacks are skipped, so callers can pass a whole group.
void show(HWND dlg, std::initializer_list<int> ids, bool on) {
  for (int id : ids)
    if (HWND w = GetDlgItem(dlg, id)) ShowWindow(w, on ? SW_SHOW : SW_HIDE);
}

// A string id that yields empty text shows no box at all, so the caller carries on without any
// message.
void warn(HWND owner, HINSTANCE language, const std::string& caption, UINT id) {
  const std::string text = lang_text(language, id);
  if (!text.empty()) MessageBox(owner, text.c_str(), caption.c_str(), MB_OK | MB_ICONEXCLAMATION);
}

// ---- PWRDCRT ---------------------------------------------------------------------
enum : int {
  kLkPassword = 102, kLkEntry = 105, kLkRepeat = 107, kLkOk = 100, kLkCancel = 101, kLkBit1 = 200, kLkBit8 = 203,
  kLkFull = 210, kLkRestricted = 211, kLkNoMenu = 212, kLkToolbarEdit = 215, kLkNoToolbar = 216, kLkHelp = 217,
};
// Set when the lock dialog opens. password_box_clicked reads it to decide whether two blank fields
// are acceptable.
bool g_has_password = false;  // a password is stored (it is never shown)

// Kept apart from kLkFull on purpose: that radio button means no restriction, so it does not count
// as protection.
bool protection_checked(HWND dlg) {
  // The loop needs the ids from kLkBit1 to kLkBit8 (200 to 203) to stay contiguous.
  for (int id = kLkBit1; id <= kLkBit8; ++id)
    if (IsDlgButtonChecked(dlg, id)) return true;
  return IsDlgButtonChecked(dlg, kLkRestricted) || IsDlgButtonChecked(dlg, kLkNoMenu) ||
         IsDlgButtonChecked(dlg, kLkToolbarEdit) || IsDlgButtonChecked(dlg, kLkNoToolbar);
}

// Recomputes the OK button from the password box and the two fields. It also runs after each edit
// while the box is checked and after a protection change. One filled field disables OK; two filled
// fields enable it even if they differ, since the comparison is not made here.
void password_box_clicked(HWND dlg) {
  if (IsDlgButtonChecked(dlg, kLkPassword)) {
    const bool a = !cfg_item_text(dlg, kLkEntry, kLockPasswordMax).empty();
    const bool b = !cfg_item_text(dlg, kLkRepeat, kLockPasswordMax).empty();
    // Both fields empty keep the stored password.
    EnableWindow(GetDlgItem(dlg, kLkOk), (a && b) || (!a && !b && g_has_password));
    EnableWindow(GetDlgItem(dlg, kLkEntry), TRUE);
    EnableWindow(GetDlgItem(dlg, kLkRepeat), TRUE);
  } else {
    // Giving up the password gives up the protections with it. Setting check states from code
    // sends no click message, so protection_changed is not entered again from here.
    CheckRadioButton(dlg, kLkFull, kLkNoMenu, kLkFull);
    for (int id : {int{kLkToolbarEdit}, int{kLkNoToolbar}, 200, 201, 202, 203}) CheckDlgButton(dlg, id, 0);
    EnableWindow(GetDlgItem(dlg, kLkOk), TRUE);
  }
}

// Keeps the rule that protection goes with a checked password box: switching a protection on
// checks the box, and switching the last one off clears and disables it. The check state of the
// clicked control must already be updated, because protection_checked reads it from the dialog.
void protection_changed(HWND dlg, bool turned_on) {
  if (turned_on) {
    EnableWindow(GetDlgItem(dlg, kLkPassword), TRUE);
    CheckDlgButton(dlg, kLkPassword, 1);
  }
  if (protection_checked(dlg)) {
    password_box_clicked(dlg);
  } else {
    // The box is cleared before the fields are emptied. Emptying them raises EN_CHANGE, and the
    // handler ignores that message while the box is clear.
    CheckDlgButton(dlg, kLkPassword, 0);
    EnableWindow(GetDlgItem(dlg, kLkPassword), FALSE);
    SetDlgItemText(dlg, kLkEntry, "");
    SetDlgItemText(dlg, kLkRepeat, "");
    EnableWindow(GetDlgItem(dlg, kLkOk), TRUE);
  }
}

// ---- SNA_CLIENT_SETUP_DLG ----------------------------------------------------------
enum : int {
  // Ids 212 and 214 have no constant, but the code shows, hides and enables 212 to 215 as one
  // block that contains both server fields. The network ids 201 to 204 must stay contiguous, as
  // the radio group and checked_network run over that range.
  kSnDirs = 200, kSnLanman = 201, kSnNetware = 202, kSnVines = 203, kSnTcpip = 204, kSnExplain = 205,
  kSnNameLabel = 206, kSnName = 207, kSnDomainChoice = 208, kSnServerChoice = 209, kSnGroupLabel = 210,
  kSnGroup = 211, kSnServer1 = 213, kSnServer2 = 215, kSnDomainLabel = 217, kSnDomain = 218, kSnHelp = 216,
};
// The values as they were when the dialog opened. Typed text is not copied back here, so choosing
// another network refills the fields it sets from the stored values.
WnapEdit g_wnap;

// A string that cannot be loaded leaves the existing text in place. Loaded strings are released as
// soon as the window has taken the text.
void caption_texts(HWND dlg, UINT caption, UINT explain) {
  if (char* t = LoadLangString(st().language, caption)) {
    SetWindowText(dlg, t);
    FreeLangString(t);
  }
  if (char* t = LoadLangString(st().language, explain)) {
    SetDlgItemText(dlg, kSnExplain, t);
    FreeLangString(t);
  }
}

void servers_into_fields(HWND dlg) {
  std::string a, b;
  wnap_split_servers(g_wnap.remote, a, b);
  SetDlgItemText(dlg, kSnServer1, a.c_str());
  SetDlgItemText(dlg, kSnServer2, b.c_str());
  // The selection range is packed into lParam, start 0 and end 0x7FFF, which covers the whole text
  // so that typing replaces it.
  SendDlgItemMessage(dlg, kSnServer1, EM_SETSEL, 0, MAKELONG(0, 0x7FFF));
}

// Lays out the dialog for one network. NetWare and Vines use a name field, with a group for Vines;
// the other two offer a choice between a domain and a list of servers. It is used both for the
// first display and for each click on a network button.
void network_chosen(HWND dlg, int net) {
  CheckRadioButton(dlg, kSnLanman, kSnTcpip, net);
  // Judged from the stored Remote value, not from what is typed in the fields.
  const bool servers = wnap_is_server_list(g_wnap.remote);
  const bool name_kind = net == kSnNetware || net == kSnVines;
  show(dlg, {kSnNameLabel, kSnName}, name_kind);
  show(dlg, {kSnGroupLabel, kSnGroup}, net == kSnVines);
  show(dlg, {kSnDomainChoice, kSnServerChoice}, !name_kind);
  if (name_kind) {
    show(dlg, {212, 213, 214, 215, kSnDomainLabel, kSnDomain}, false);
    // A stored name is reused for NetWare if it is not a server list, but for Vines the stored
    // type must be VINES as well. With Remote SALES and type TCPIP, NetWare shows SALES while
    // Vines falls back to DOMAIN.
    const bool keep = !g_wnap.remote.empty() && !servers &&
                      (net == kSnNetware || cfg_iequal(g_wnap.nos_type, "VINES"));
    SetDlgItemText(dlg, kSnName, keep ? g_wnap.remote.c_str() : "DOMAIN");
    if (net == kSnVines) SetDlgItemText(dlg, kSnGroup, g_wnap.group.empty() ? "group@org" : g_wnap.group.c_str());
    caption_texts(dlg, net == kSnVines ? 1592 : 1591, net == kSnVines ? 1595 : 1594);
    return;
  }
  // An empty Remote counts as no server list, so it selects the domain choice.
  CheckRadioButton(dlg, kSnDomainChoice, kSnServerChoice, servers ? kSnServerChoice : kSnDomainChoice);
  if (servers) {
    show(dlg, {212, 213, 214, 215}, true);
    // Enabling is needed as well as showing, because the LANMAN domain layout leaves these same
    // controls disabled.
    for (int id = 212; id <= 215; ++id) EnableWindow(GetDlgItem(dlg, id), TRUE);
    show(dlg, {kSnDomainLabel, kSnDomain}, false);
    servers_into_fields(dlg);
  } else if (net == kSnTcpip) {
    // With TCP/IP the domain has a field of its own, which takes the place of the server block.
    show(dlg, {212, 213, 214, 215}, false);
    show(dlg, {kSnDomainLabel, kSnDomain}, true);
    SetDlgItemText(dlg, kSnDomain, g_wnap.remote.empty() ? "DOMAIN" : g_wnap.remote.c_str());
  } else {
    // A LANMAN domain has no name to enter: the server block stays visible but greyed, and OK then
    // stores an empty Remote.
    show(dlg, {212, 213, 214, 215}, true);
    for (int id = 212; id <= 215; ++id) EnableWindow(GetDlgItem(dlg, id), FALSE);
    show(dlg, {kSnDomainLabel, kSnDomain}, false);
  }
  caption_texts(dlg, 1590, 1593);
}

// Falls back to LANMAN if no button is checked, so callers always get a valid network id.
int checked_network(HWND dlg) {
  for (int id = kSnLanman; id <= kSnTcpip; ++id)
    if (IsDlgButtonChecked(dlg, id)) return id;
  return kSnLanman;
}

// ---- AUTOSIGNON ---------------------------------------------------------------------
struct SignOnRun {
  // Empty means there is no configuration to work on: the dialog warns when it opens, and OK
  // closes it without storing.
  std::string file;
  int device = 0;
  HINSTANCE language = 0;
  std::string caption;
  // Created on WM_INITDIALOG and deleted on WM_DESTROY.
  HPEN light = 0, grey = 0;
  HICON on = 0, off = 0;
  // Tells whether icon and frame have been measured; the first WM_PAINT does that and later ones
  // reuse the result.
  bool rects = false;
  RECT icon{}, frame{};
};
// The dialog procedure reaches its run through this global, not through a creation parameter, so
// RunAutoSignOn resets it for each run.
SignOnRun g_signon;

}  // namespace

// ---- The lock ---------------------------------------------------------------------------

extern "C" BOOL FDLGCFG7PROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG: {
      const LockKeys k = lock_read(st().ini_file);
      // Bits 0 to 3 of object1 map to boxes 200 to 203; a value of 5 checks 200 and 202.
      for (int b = 0; b < 4; ++b) CheckDlgButton(dlg, kLkBit1 + b, (k.object1 >> b) & 1);
      // Any object3 value other than 1 or 2 shows as full access.
      CheckRadioButton(dlg, kLkFull, kLkNoMenu, k.object3 == 1 ? kLkRestricted : k.object3 == 2 ? kLkNoMenu : kLkFull);
      // object4 packs two flags: bit 0 allows for toolbar editing and bit 1 for the missing
      // toolbar, so 3 checks both boxes.
      CheckDlgButton(dlg, kLkToolbarEdit, k.object4 & 1);
      CheckDlgButton(dlg, kLkNoToolbar, (k.object4 >> 1) & 1);
      SendDlgItemMessage(dlg, kLkEntry, EM_LIMITTEXT, kLockPasswordMax, 0);
      SendDlgItemMessage(dlg, kLkRepeat, EM_LIMITTEXT, kLockPasswordMax, 0);
      g_has_password = !k.control.empty();
      CheckDlgButton(dlg, kLkPassword, g_has_password);
      // The box follows the protection, not the mere presence of a password. If protection is on
      // but no password is stored, the blank fields leave OK disabled until both are filled.
      if (lock_protection_on(k)) {
        EnableWindow(GetDlgItem(dlg, kLkPassword), TRUE);
        CheckDlgButton(dlg, kLkPassword, 1);
        password_box_clicked(dlg);
      } else {
        CheckDlgButton(dlg, kLkPassword, 0);
        EnableWindow(GetDlgItem(dlg, kLkPassword), FALSE);
      }
      CenterWindow(dlg);
      return TRUE;
    }
    case WM_COMMAND: {
      // The control id is the whole of wParam and the notification code is the high word of
      // lParam, which is the 16-bit message layout.
      const int id = static_cast<int>(wParam);
      if (id == kLkPassword) {
        password_box_clicked(dlg);
        if (IsDlgButtonChecked(dlg, kLkPassword)) SetFocus(GetDlgItem(dlg, kLkEntry));
        return TRUE;
      }
      if ((id == kLkEntry || id == kLkRepeat) && HIWORD(lParam) == EN_CHANGE) {
        // Skipped while the box is clear, as password_box_clicked would then take its reset
        // branch.
        if (IsDlgButtonChecked(dlg, kLkPassword)) password_box_clicked(dlg);
        return TRUE;
      }
      if ((id >= kLkBit1 && id <= kLkBit8) || id == kLkToolbarEdit || id == kLkNoToolbar) {
        protection_changed(dlg, IsDlgButtonChecked(dlg, id) != 0);
        return TRUE;
      }
      if (id == kLkFull || id == kLkRestricted || id == kLkNoMenu) {
        // The radio group is set before protection_changed, which reads the button states back
        // from the dialog.
        CheckRadioButton(dlg, kLkFull, kLkNoMenu, id);
        protection_changed(dlg, id != kLkFull);
        return TRUE;
      }
      if (id == kLkHelp) {
        WinHelp(dlg, st().help_file.c_str(), HELP_CONTEXT, 5136);
        return TRUE;
      }
      if (id == kLkOk) {
        // The reverse of the mapping in WM_INITDIALOG: boxes 200 and 203 give object1 = 1 + 8 = 9,
        // and both toolbar boxes give object4 = 3.
        LockEdit e;
        for (int b = 0; b < 4; ++b)
          if (IsDlgButtonChecked(dlg, kLkBit1 + b)) e.object1 |= 1 << b;
        e.object3 = IsDlgButtonChecked(dlg, kLkRestricted) ? 1 : IsDlgButtonChecked(dlg, kLkNoMenu) ? 2 : 0;
        e.object4 = (IsDlgButtonChecked(dlg, kLkToolbarEdit) ? 1 : 0) + (IsDlgButtonChecked(dlg, kLkNoToolbar) ? 2 : 0);
        e.password_on = IsDlgButtonChecked(dlg, kLkPassword);
        e.password = cfg_item_text(dlg, kLkEntry, kLockPasswordMax);
        e.repeat = cfg_item_text(dlg, kLkRepeat, kLockPasswordMax);
        UINT refusal = 0;
        // A result of 0 is a refusal with a string id to show; the dialog then stays open with its
        // fields as typed. Other results travel through EndDialog to ConfigureLock.
        const int r = cfg_store_lock(e, refusal);
        if (!r) {
          warn(dlg, st().language, st().caption, refusal);
          return TRUE;
        }
        // Sent after the store has succeeded, so that windows reacting to it find the new
        // settings. SendMessage waits for the receivers before the dialog closes.
        SendMessage(HWND_BROADCAST, lock_protected_message(), 1, 0);
        EndDialog(dlg, r);
        return TRUE;
      }
      if (id == kLkCancel || id == IDCANCEL) {
        EndDialog(dlg, 0);
        return TRUE;
      }
      return FALSE;
    }
    case WM_CLOSE:
      EndDialog(dlg, 0);
      return TRUE;
    default: return FALSE;
  }
}

void ConfigureLock(HWND owner) {
  // The state before the dialog is kept because a successful store may change it, and the closing
  // message depends on both. An active lock demands the password first; any answer but 1 ends here
  // without opening the dialog. Cancelling returns 0 and shows no message.
  const LockKeys k = lock_read(st().ini_file);
  const bool was_active = lock_active(k);
  if (was_active && AskLockPassword(owner) != 1) return;
  const int r = DialogBoxParam(st().language, "PWRDCRT", owner, reinterpret_cast<DLGPROC>(&FDLGCFG7PROC), 0);
  if (r == 1 && was_active) warn(owner, st().language, st().caption, 622);
  if (r == 2 && !was_active) warn(owner, st().language, st().caption, 623);
}

// ---- Gateway client settings ---------------------------------------------------------------

WnapEdit wnap_read() {
  // One buffer serves all four reads, so each value is copied into the struct before the next call
  // overwrites it. Its 264 bytes cover the largest size passed, 261.
  char buf[264];
  WnapEdit e;
  GetProfileString("Wnap", "WBinPath", "", buf, 261);
  e.bin_path = buf;
  // Two servers of 15 characters make 35; read the value whole.
  GetProfileString("Wnap", "Remote", "", buf, 64);
  e.remote = buf;
  GetProfileString("Wnap", "NosType", "", buf, 16);
  e.nos_type = buf;
  GetProfileString("Wnap", "StGroupName", "", buf, 261);
  e.group = buf;
  return e;
}

// The chain stops at the first failed write, leaving later keys with their old values.
// LogonDomainName is blanked as the last step.
bool wnap_write(const WnapEdit& e) {
  return WriteProfileString("Wnap", "WBinPath", e.bin_path.c_str()) && WriteProfileString("Wnap", "Remote", e.remote.c_str()) &&
         WriteProfileString("Wnap", "NosType", e.nos_type.c_str()) &&
         WriteProfileString("Wnap", "StGroupName", e.group.c_str()) && WriteProfileString("Wnap", "LogonDomainName", "");
}

extern "C" BOOL FDLGSNACLIENTPROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG: {
      g_wnap = wnap_read();
      CenterWindow(dlg);
      std::string prog = st().program_dir;
      // Drops the trailing backslash so that the path can be compared with the stored one, but
      // keeps it on a root such as C:\, whose length is 3.
      if (prog.size() > 3 && prog.back() == '\\') prog.pop_back();
      SendDlgItemMessage(dlg, kSnDirs, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(prog.c_str()));
      int sel = 0;
      // A different stored path becomes the second entry and is selected, so opening the dialog
      // does not change the setting. Selecting by index relies on the list keeping insertion
      // order.
      if (!g_wnap.bin_path.empty() && g_wnap.bin_path != prog) {
        SendDlgItemMessage(dlg, kSnDirs, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(g_wnap.bin_path.c_str()));
        sel = 1;
      }
      SendDlgItemMessage(dlg, kSnDirs, CB_SETCURSEL, static_cast<WPARAM>(sel), 0);
      for (int id : {kSnName, kSnServer1, kSnServer2, kSnDomain}) SendDlgItemMessage(dlg, id, EM_LIMITTEXT, kWnapServerMax, 0);
      SendDlgItemMessage(dlg, kSnGroup, EM_LIMITTEXT, 260, 0);
      const std::string nos = cfg_upper(g_wnap.nos_type);
      // The stored type was put in upper case first, so its case does not matter. An empty or
      // unknown type is shown as LANMAN.
      network_chosen(dlg, nos == "NOVELL" ? kSnNetware : nos == "VINES" ? kSnVines : nos == "TCPIP" ? kSnTcpip : kSnLanman);
      return TRUE;
    }
    case WM_COMMAND: {
      const int id = static_cast<int>(wParam);
      if (id >= kSnLanman && id <= kSnTcpip) {
        network_chosen(dlg, id);
        return TRUE;
      }
      if (id == kSnDomainChoice || id == kSnServerChoice) {
        CheckRadioButton(dlg, kSnDomainChoice, kSnServerChoice, id);
        const bool tcp = checked_network(dlg) == kSnTcpip;
        // Unlike network_chosen, this switch leaves the text of the fields alone, so typed names
        // survive going back and forth.
        if (id == kSnServerChoice) {
          show(dlg, {212, 213, 214, 215}, true);
          for (int k = 212; k <= 215; ++k) EnableWindow(GetDlgItem(dlg, k), TRUE);
          show(dlg, {kSnDomainLabel, kSnDomain}, false);
          SendDlgItemMessage(dlg, kSnServer1, EM_SETSEL, 0, MAKELONG(0, 0x7FFF));
        } else if (tcp) {
          show(dlg, {212, 213, 214, 215}, false);
          show(dlg, {kSnDomainLabel, kSnDomain}, true);
        } else {
          // The domain field needs no hiding here, because network_chosen has already hidden it
          // for LANMAN.
          show(dlg, {212, 213, 214, 215}, true);
          for (int k = 212; k <= 215; ++k) EnableWindow(GetDlgItem(dlg, k), FALSE);
        }
        return TRUE;
      }
      if (id == kSnHelp) {
        WinHelp(dlg, st().help_file.c_str(), HELP_CONTEXT, 5133);
        return TRUE;
      }
      if (id == IDOK) {
        // Starts from empty values, so whatever the chosen network does not use is written as
        // empty; the group, for instance, is kept for Vines alone.
        WnapEdit e;
        e.bin_path = cfg_item_text(dlg, kSnDirs, 260);
        const int net = checked_network(dlg);
        if (net == kSnLanman || net == kSnTcpip) {
          e.nos_type = net == kSnLanman ? "LANMAN" : "TCPIP";
          // Servers ALPHA and BETA are stored as \\ALPHA \\BETA. The domain choice stores the
          // typed name for TCP/IP and leaves Remote empty for LANMAN.
          if (IsDlgButtonChecked(dlg, kSnServerChoice))
            e.remote = wnap_join_servers(cfg_item_text(dlg, kSnServer1, kWnapServerMax), cfg_item_text(dlg, kSnServer2, kWnapServerMax));
          else if (net == kSnTcpip)
            e.remote = cfg_item_text(dlg, kSnDomain, 17);
        } else {
          e.remote = cfg_item_text(dlg, kSnName, 17);
          e.nos_type = net == kSnNetware ? "NOVELL" : "VINES";
          if (net == kSnVines) e.group = cfg_item_text(dlg, kSnGroup, 260);
        }
        wnap_write(e);
        EndDialog(dlg, 1);
        return TRUE;
      }
      if (id == IDCANCEL) {
        EndDialog(dlg, 0);
        return TRUE;
      }
      (void)lParam;
      return FALSE;
    }
    case WM_CLOSE:
      EndDialog(dlg, 0);
      return TRUE;
    default: return FALSE;
  }
}

// Gives 1 after OK and 0 after cancelling or closing.
int RunGatewaySettings(HWND owner) {
  return DialogBoxParam(st().language, "SNA_CLIENT_SETUP_DLG", owner, reinterpret_cast<DLGPROC>(&FDLGSNACLIENTPROC), 0);
}

// ---- Auto sign-on -------------------------------------------------------------------------

extern "C" BOOL FAUTOSIGNONPROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
  SignOnRun& s = g_signon;
  switch (msg) {
    case WM_INITDIALOG: {
      s.light = CreatePen(PS_SOLID, 2, RGB(230, 230, 230));
      s.grey = CreatePen(PS_SOLID, 2, RGB(128, 128, 128));
      s.on = LoadIcon(s.language, "ICON_AUTOON");
      s.off = LoadIcon(s.language, "ICON_AUTOOFF");
      // Fields 102 to 105 are user, menu, library and program. The limit of 10 matches the one
      // used when they are read and written.
      for (int id = 102; id <= 105; ++id) SendDlgItemMessage(dlg, id, EM_LIMITTEXT, 10, 0);
      char prog[128] = "";
      GetProfileString("Nimbo!AS400", "ProgramDir", "", prog, sizeof prog);
      // Without a configuration file or a program directory the fields stay blank, but the dialog
      // still opens after the warning.
      if (s.file.empty() || !prog[0]) {
        MessageBeep(0);
        warn(dlg, s.language, s.caption, 113);
      } else {
        const AutoSignOnValues v = cfg_read_auto_signon(s.file, s.device);
        CheckDlgButton(dlg, 101, v.on);
        SetDlgItemText(dlg, 102, v.user.c_str());
        SetDlgItemText(dlg, 103, v.menu.c_str());
        SetDlgItemText(dlg, 104, v.library.c_str());
        SetDlgItemText(dlg, 105, v.program.c_str());
        // The language code is also needed for the name of the help file, hence the warning when
        // it is absent.
        if (cfg_get(s.file, "Common", "Language", 2).empty()) {
          MessageBeep(0);
          warn(dlg, s.language, s.caption, 114);
        }
      }
      return TRUE;
    }
    // Each activation puts the focus on the user field with its text selected. Returning FALSE
    // leaves the default handling of the message in place.
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE) {
        SetFocus(GetDlgItem(dlg, 102));
        SendDlgItemMessage(dlg, 102, EM_SETSEL, 0, MAKELONG(0, 0x7FFF));
      }
      return FALSE;
    case WM_PAINT: {
      // Converts a control's screen rectangle to dialog coordinates one corner at a time, treating
      // left/top and right/bottom as points. A missing control gives an all-zero rectangle.
      auto rect_of = [&](int id) {
        RECT r{};
        if (HWND w = GetDlgItem(dlg, id)) {
          GetWindowRect(w, &r);
          ScreenToClient(dlg, reinterpret_cast<POINT*>(&r.left));
          ScreenToClient(dlg, reinterpret_cast<POINT*>(&r.right));
        }
        return r;
      };
      if (!s.rects) {
        s.icon = rect_of(107);
        // The enlarged rectangle is also the area invalidated when box 101 is clicked.
        s.icon.bottom += 10;
        s.frame = rect_of(108);
        s.rects = true;
      }
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(dlg, &ps);
      if (HICON i = IsDlgButtonChecked(dlg, 101) ? s.on : s.off) DrawIcon(dc, s.icon.left, s.icon.top, i);
      const RECT& f = s.frame;
      // Grey on the left and top with light on the right and bottom makes the frame look sunken.
      // The pen changes at the top right corner, and LineTo continues from the current position,
      // so no MoveTo is needed there.
      HGDIOBJ old = SelectObject(dc, s.grey);
      MoveTo(dc, f.left - 1, f.bottom);
      LineTo(dc, f.left - 1, f.top - 1);
      LineTo(dc, f.right, f.top - 1);
      SelectObject(dc, s.light);
      LineTo(dc, f.right, f.bottom);
      LineTo(dc, f.left - 1, f.bottom);
      // The earlier pen goes back before the DC is released, so that neither own pen is still
      // selected when WM_DESTROY deletes it.
      SelectObject(dc, old);
      EndPaint(dlg, &ps);
      return TRUE;
    }
    case WM_COMMAND: {
      const int id = static_cast<int>(wParam);
      if (id == 101) {
        // Only the icon has to change; the repaint picks the on or off icon from the box's new
        // state.
        InvalidateRect(dlg, &s.icon, TRUE);
        return TRUE;
      }
      if (id == 106) {
        char prog[128] = "";
        GetProfileString("Nimbo!AS400", "ProgramDir", "", prog, sizeof prog);
        std::string help = prog;
        // With language US the name becomes quilnUS.hlp; without a language the question marks
        // remain.
        AppendPathPart(help, cfg_fill_pattern("quiln??.hlp", cfg_get(s.file, "Common", "Language", 2)).c_str());
        WinHelp(dlg, help.c_str(), HELP_CONTEXT, 976);
        return TRUE;
      }
      if (id == IDOK) {
        // Without a configuration file there is nothing to write to.
        if (!s.file.empty()) {
          AutoSignOnValues v;
          v.on = IsDlgButtonChecked(dlg, 101);
          v.user = cfg_item_text(dlg, 102, 10);
          v.menu = cfg_item_text(dlg, 103, 10);
          v.library = cfg_item_text(dlg, 104, 10);
          v.program = cfg_item_text(dlg, 105, 10);
          cfg_write_auto_signon(s.file, s.device, v);
        }
        EndDialog(dlg, 1);
        return TRUE;
      }
      if (id == IDCANCEL) {
        EndDialog(dlg, 0);
        return TRUE;
      }
      return FALSE;
    }
    case WM_CLOSE:
      EndDialog(dlg, 0);
      return TRUE;
    case WM_DESTROY:
      if (s.light) DeleteObject(s.light);
      if (s.grey) DeleteObject(s.grey);
      // Zeroed so that the handles cannot be deleted a second time.
      s.light = s.grey = 0;
      return FALSE;
    default: return FALSE;
  }
}

int RunAutoSignOn(HWND owner, HINSTANCE language, int device) {
  // A fresh object clears the cached rectangles and handles of the previous run, so the first
  // paint measures the new dialog.
  g_signon = SignOnRun{};
  g_signon.file = lock_config_file();  // the configuration directory's NB400.INI, as every program forms it
  g_signon.device = device;
  g_signon.language = language;
  g_signon.caption = shared_helpers_state().caption;
  return DialogBoxParam(language, "AUTOSIGNON", owner, reinterpret_cast<DLGPROC>(&FAUTOSIGNONPROC), 0);
}
