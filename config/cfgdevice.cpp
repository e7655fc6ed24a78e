// The session configuration dialogs: display or printer, the device dialog
// of a display or printer, its advanced settings and the global settings.
// Each dialog keeps its values in the edit record until OK has checked all
// of them; only then are they written.
#include <algorithm>
#include <cstring>

#include "bindcomm.h"
#include "cfgprogram.h"
#include "sharedhelpers.h"
#include "win/help.h"

namespace {

// The First and Last names mark number ranges that show_panel shows or hides as a whole, so a
// control added inside a range appears and disappears with that panel.
enum : int {
  kIdTitle = 101, kIdAdapters = 103, kIdSystemLabel = 105, kIdSystem = 106, kIdTcpFirst = 110, kIdTcpHost = 111,
  kIdTcpPort = 113, kIdTcpLast = 113, kIdAliasFirst = 120, kIdLuAlias = 121, kIdPluAlias = 123, kIdAliasLast = 123,
  kIdDotMatrix = 130, kIdDaisy = 131, kIdLaser = 132, kIdOk = 140, kIdCancel = 141, kIdAdvanced = 142, kIdHelp = 143,
  kIdAutoSign = 180, kIdColours = 150,
};
// The numbers from kAdvUserLabel to kAdvPassword must stay together, because advanced_prompt_state
// enables and disables them as one range. The same holds for each radio button pair given to
// CheckRadioButton.
enum : int {
  kAdvOpen = 111, kAdvActive = 112, kAdvPrompt = 121, kAdvUserLabel = 122, kAdvUser = 123, kAdvPasswordLabel = 124,
  kAdvPassword = 125, kAdv80 = 131, kAdv132 = 132, kAdvAwp = 141, kAdvTextAssist = 142, kAdvVDevLabel = 150,
  kAdvVDev = 151, kAdvLetterLabel = 160, kAdvLetter = 161, kAdvMsgQ = 171, kAdvHelp = 103, kAdvGateway = 104,
  kAdvOk = 101, kAdvCancel = 102,
};
enum : int { kGlobNo = 102, kGlobYes = 103, kGlobKeyboard = 104, kGlobLanguages = 106, kGlobOk = 100, kGlobCancel = 101 };

// cfg_run_new or cfg_run_modify fills this before the dialog opens, since WM_INITDIALOG already
// reads it. One record is enough because the dialog is modal.
DeviceEdit g_edit;            // the device of the running device dialog
DeviceEdit g_advanced;        // the advanced dialog's working copy
// Owned by the device dialog: created in WM_INITDIALOG, deleted in WM_DESTROY, and 0 in between
// dialogs.
HBRUSH g_grey = 0;

CfgProgramState& st() { return cfg_program(); }

// Numbers without a control are skipped, so a range may have gaps and a template may lack some of
// the controls.
void show(HWND dlg, int first, int last, bool on) {
  for (int id = first; id <= last; ++id)
    if (HWND w = GetDlgItem(dlg, id)) ShowWindow(w, on ? SW_SHOW : SW_HIDE);
}

void enable(HWND dlg, int first, int last, bool on) {
  for (int id = first; id <= last; ++id)
    if (HWND w = GetDlgItem(dlg, id)) EnableWindow(w, on);
}

// When the text cannot be found no box appears, but the caller still treats the input as refused
// and keeps its dialog open.
void warn(HWND owner, UINT id) {
  const std::string text = cfg_text(id);
  if (!text.empty()) MessageBox(owner, text.c_str(), st().caption.c_str(), MB_OK | MB_ICONEXCLAMATION);
}

// Replaces the list and selects the entry equal to current, ignoring case. Without a match the
// first entry is selected, which is why callers clear the field again when their stored value is
// empty.
void fill_combo(HWND dlg, int id, const std::vector<std::string>& items, const std::string& current) {
  SendDlgItemMessage(dlg, id, CB_RESETCONTENT, 0, 0);
  int sel = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    SendDlgItemMessage(dlg, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(items[i].c_str()));
    if (cfg_iequal(items[i], current)) sel = static_cast<int>(i);
  }
  if (!items.empty()) SendDlgItemMessage(dlg, id, CB_SETCURSEL, static_cast<WPARAM>(sel), 0);
  // A matching entry is shown in the spelling of current, and an empty list still shows current.
  // With entries but no match, the first entry stays in the field.
  if (items.empty() || cfg_iequal(items[static_cast<size_t>(sel)], current)) SetDlgItemText(dlg, id, current.c_str());
}

// Panels 1 and 4 share the system name, 2 has the two aliases and 3 the TCP host and port. With
// another panel number all three groups are hidden.
void show_panel(HWND dlg) {
  const int panel = cfg_adapter_panel(g_edit.binding);
  show(dlg, kIdSystemLabel, kIdSystem, panel == 1 || panel == 4);
  show(dlg, kIdAliasFirst, kIdAliasLast, panel == 2);
  show(dlg, kIdTcpFirst, kIdTcpLast, panel == 3);
}

void fill_systems(HWND dlg, const std::string& current) {
  fill_combo(dlg, kIdSystem, cfg_system_list(g_edit.binding, current), current);
}

// Answers 0 when the adapter has no sign-on kind, and the callers then open no help. A printer
// distinguishes only kind 2 from the rest: its plain dialog gives 5121 for kind 2 and 5120
// otherwise.
DWORD help_topic(bool advanced) {
  const int kind = cfg_adapter_signon_kind(g_edit.binding);
  if (kind < 0) return 0;
  if (g_edit.printer) return advanced ? (kind == 2 ? 5131 : 5130) : (kind == 2 ? 5121 : 5120);
  // The first row is for the plain dialog, the second for the advanced one, and the column is the
  // kind. Advanced with kind 2 gives 5126. The clamp keeps a higher kind inside the row.
  static constexpr DWORD kDisplay[2][3] = {{5117, 5115, 5116}, {5127, 5125, 5126}};
  return kDisplay[advanced ? 1 : 0][std::clamp(kind, 0, 2)];
}

// The dialog's fields into the edit record.
void take_fields(HWND dlg) {
  g_edit.title = cfg_item_text(dlg, kIdTitle, kCfgTitleMax);
  g_edit.system = cfg_item_text(dlg, kIdSystem, 8);
  // For a printer the record's TCP values are left as they were loaded.
  if (!g_edit.printer) {
    g_edit.tcp_host = cfg_item_text(dlg, kIdTcpHost, 127);
    g_edit.tcp_port = cfg_item_text(dlg, kIdTcpPort, 4);
  }
  g_edit.plu_alias = cfg_upper(cfg_item_text(dlg, kIdPluAlias, 8));
  g_edit.lu_alias = cfg_upper(cfg_item_text(dlg, kIdLuAlias, 8));
  // The values follow the button numbers, so that WM_INITDIALOG can check kIdDotMatrix +
  // printer_type: 1 gives 131, the daisy wheel button. Dot matrix, 0, is the answer when neither
  // of the other two is checked.
  if (g_edit.printer)
    g_edit.printer_type = IsDlgButtonChecked(dlg, kIdDaisy) ? 1 : IsDlgButtonChecked(dlg, kIdLaser) ? 2 : 0;
  // The list shows the tables in number order.
  const int colour = GetDlgItem(dlg, kIdColours) ? static_cast<int>(SendDlgItemMessage(dlg, kIdColours, CB_GETCURSEL, 0, 0)) : -1;
  // With no list or no selection the index is negative and the record keeps its table. The list
  // position is used as an index into a freshly read table list, hence the range check before it
  // is used.
  if (!g_edit.printer && colour >= 0) {
    const auto tables = cfg_colour_tables();
    if (colour < static_cast<int>(tables.size())) g_edit.colour_table = tables[static_cast<size_t>(colour)].first;
  }
}

// The user and password fields, with their labels, are usable only while the prompt box is
// unchecked.
void advanced_prompt_state(HWND dlg) {
  enable(dlg, kAdvUserLabel, kAdvPassword, !IsDlgButtonChecked(dlg, kAdvPrompt));
}

}  // namespace

// ---- Display or printer -----------------------------------------------------------

extern "C" BOOL FDLGCFG6PROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
  // The dialog's result is the choice itself: 100 for a display, 101 for a printer, 102 for
  // cancel. cfg_run_new relies on these numbers.
  switch (msg) {
    case WM_INITDIALOG: {
      OFSTRUCT of{};
      // Printer can be chosen only if the printer program exists in the program directory under
      // one of its two names. OF_EXIST only tests for the file and leaves no handle open.
      const bool printer = OpenFile((st().program_dir + "NB400PRT.EXE").c_str(), &of, OF_EXIST) != HFILE_ERROR ||
                           OpenFile((st().program_dir + "nb400prt").c_str(), &of, OF_EXIST) != HFILE_ERROR;
      EnableWindow(GetDlgItem(dlg, 101), printer);
      CenterWindow(dlg);
      return TRUE;
    }
    case WM_COMMAND:
      if (wParam == 100 || wParam == 101) EndDialog(dlg, static_cast<int>(wParam));
      else if (wParam == 102 || wParam == IDCANCEL) EndDialog(dlg, 102);
      return TRUE;
    case WM_CLOSE:
      EndDialog(dlg, 102);
      return TRUE;
    default: return FALSE;
  }
}

// ---- The device dialog --------------------------------------------------------------

extern "C" BOOL FDLGFILENEWPROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Ends with the device number after a successful store and with 0 on cancel or close. Controls
  // are copied to g_edit only at certain points, mainly in take_fields, so g_edit can lag behind
  // the screen in between.
  switch (msg) {
    case WM_INITDIALOG: {
      g_grey = CreateSolidBrush(RGB(192, 192, 192));
      SendDlgItemMessage(dlg, kIdTitle, EM_LIMITTEXT, kCfgTitleMax, 0);
      SetDlgItemText(dlg, kIdTitle, g_edit.title.c_str());
      for (int row : cfg_adapter_rows(g_edit.binding, g_edit.printer)) {
        const AdapterRow& a = adapter_table()[static_cast<size_t>(row)];
        const std::string d = cfg_text(a.description_text);
        // The list reports where it placed the entry. The binding number is attached to that
        // position, so a later selection is resolved by its data and not by its place in
        // adapter_table.
        const int at = static_cast<int>(SendDlgItemMessage(dlg, kIdAdapters, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(d.c_str())));
        SendDlgItemMessage(dlg, kIdAdapters, CB_SETITEMDATA, static_cast<WPARAM>(at), a.binding_id);
        if (a.binding_id == g_edit.binding) SendDlgItemMessage(dlg, kIdAdapters, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
      }
      SendDlgItemMessage(dlg, kIdSystem, CB_LIMITTEXT, 8, 0);
      fill_systems(dlg, g_edit.system);
      if (!g_edit.printer) {
        SendDlgItemMessage(dlg, kIdTcpHost, CB_LIMITTEXT, 127, 0);
        fill_combo(dlg, kIdTcpHost, cfg_key_values("TCPHost", false), g_edit.tcp_host);
        // fill_combo would otherwise leave the first listed host in the field of a device that has
        // none. The two alias fields below are cleared for the same reason.
        if (g_edit.tcp_host.empty()) SetDlgItemText(dlg, kIdTcpHost, "");
        SendDlgItemMessage(dlg, kIdTcpPort, EM_LIMITTEXT, 4, 0);
        SetDlgItemText(dlg, kIdTcpPort, g_edit.tcp_port.c_str());
      }
      SendDlgItemMessage(dlg, kIdLuAlias, CB_LIMITTEXT, 8, 0);
      SendDlgItemMessage(dlg, kIdPluAlias, CB_LIMITTEXT, 8, 0);
      fill_combo(dlg, kIdLuAlias, cfg_key_values("APPCLUAlias", true), g_edit.lu_alias);
      fill_combo(dlg, kIdPluAlias, cfg_key_values("APPCPLUAlias", true), g_edit.plu_alias);
      if (g_edit.lu_alias.empty()) SetDlgItemText(dlg, kIdLuAlias, "");
      if (g_edit.plu_alias.empty()) SetDlgItemText(dlg, kIdPluAlias, "");
      if (g_edit.printer) CheckRadioButton(dlg, kIdDotMatrix, kIdLaser, kIdDotMatrix + g_edit.printer_type);
      if (!g_edit.printer) {
        // The colour tables of the colour file; the device's own is chosen.
        const std::string current = g_edit.colour_table.empty() ? std::string("Table1") : g_edit.colour_table;
        // Entries are added in the order of cfg_colour_tables, and take_fields turns the position
        // back into a table name. If the list sorted itself, the wrong table would be stored.
        for (const auto& [name, description] : cfg_colour_tables()) {
          // The name stands in for a missing description, so each table has a visible entry.
          const std::string shown = description.empty() ? name : description;
          const int at = static_cast<int>(SendDlgItemMessage(dlg, kIdColours, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(shown.c_str())));
          if (cfg_iequal(name, current)) SendDlgItemMessage(dlg, kIdColours, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
        }
      }
      show_panel(dlg);
      CenterWindow(dlg);
      return TRUE;
    }
    // The message's return value is the background brush itself, not a yes or no. Returning the
    // stock white brush creates nothing that would have to be deleted.
    case WM_CTLCOLOR: {
      const int id = GetDlgCtrlID(static_cast<HWND>(LOWORD(lParam)));
      const bool grey = id == kIdTcpHost || id == kIdSystem || id == kIdPluAlias || id == kIdLuAlias;
      return static_cast<BOOL>(grey ? g_grey : static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
    case WM_COMMAND: {
      const int id = static_cast<int>(wParam);
      // In this 16-bit form of WM_COMMAND the control number is in wParam and the notification
      // code in the high word of lParam.
      const int code = HIWORD(lParam);
      if (id == kIdAdapters && code == CBN_SELCHANGE) {
        const int at = static_cast<int>(SendDlgItemMessage(dlg, kIdAdapters, CB_GETCURSEL, 0, 0));
        // The record takes the new binding at once, because show_panel, the help topic and the
        // system list are all worked out from g_edit.binding.
        g_edit.binding = static_cast<int>(SendDlgItemMessage(dlg, kIdAdapters, CB_GETITEMDATA, static_cast<WPARAM>(at), 0));
        show_panel(dlg);
        return TRUE;
      }
      // The list is built again each time it opens, so it fits the adapter selected by then. The
      // name now in the field is passed along as the current one.
      if (id == kIdSystem && code == CBN_DROPDOWN) {
        fill_systems(dlg, cfg_item_text(dlg, kIdSystem, 8));
        return TRUE;
      }
      if (id == kIdOk) {
        // Number 0 means there is no device to store to; the dialog beeps three times and stays
        // open.
        if (!g_edit.number) {
          for (int i = 0; i < 3; ++i) MessageBeep(0);
          return TRUE;
        }
        take_fields(dlg);
        // The check answers 0 for accepted or the number of the text to show. Nothing is stored
        // until it has passed, and after a refusal the user can correct the fields in the open
        // dialog.
        if (const UINT refusal = device_edit_check(g_edit)) {
          warn(dlg, refusal);
          return TRUE;
        }
        if (!device_edit_store(g_edit)) {
          warn(dlg, 618);
          return TRUE;
        }
        // The number is not 0 here, so callers can tell a stored device from a cancelled dialog.
        EndDialog(dlg, g_edit.number);
        return TRUE;
      }
      if (id == kIdAdvanced) {
        // Brings the record up to date first, so the advanced dialog and its check work with what
        // is on the screen now.
        take_fields(dlg);
        const bool kind2 = cfg_adapter_signon_kind(g_edit.binding) == 2;
        // Kind 2 has its own template: a display uses CFGADVDSP2 for it and CFGADVDSP1 for the
        // other kinds.
        std::string tmpl = std::string(g_edit.printer ? "CFGADVPRT" : "CFGADVDSP") + (kind2 ? "2" : "1");
        g_advanced = g_edit;
        // Only the result 1 copies the working record back. Cancel, close or a dialog that could
        // not be opened leaves g_edit as it was.
        if (DialogBoxParam(st().language, tmpl.c_str(), dlg, reinterpret_cast<DLGPROC>(&FDLGCFG5PROC), 0) == 1)
          g_edit = g_advanced;
        return TRUE;
      }
      if (id == kIdHelp) {
        if (const DWORD topic = help_topic(false)) WinHelp(dlg, st().help_file.c_str(), HELP_CONTEXT, topic);
        return TRUE;
      }
      if (id == kIdAutoSign) {
        WinExec("AUTOSIGN.EXE", SW_SHOWNORMAL);
        return TRUE;
      }
      if (id == kIdCancel || id == IDCANCEL) {
        EndDialog(dlg, 0);
        return TRUE;
      }
      return FALSE;
    }
    case WM_CLOSE:
      EndDialog(dlg, 0);
      return TRUE;
    case WM_DESTROY:
      // Setting the handle to 0 after the delete keeps a later message from using or deleting the
      // old brush.
      if (g_grey) DeleteObject(g_grey);
      g_grey = 0;
      return FALSE;
    default: return FALSE;
  }
}

// ---- Advanced settings ------------------------------------------------------------------

extern "C" BOOL FDLGCFG5PROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  // A reference, so the assignment under OK changes g_advanced itself, which the device dialog
  // then copies to g_edit.
  DeviceEdit& e = g_advanced;
  switch (msg) {
    case WM_INITDIALOG:
      // The same limits are used when OK reads the fields: 10 characters for these four and 1 for
      // the letter.
      for (int id : {kAdvUser, kAdvPassword, kAdvVDev, kAdvMsgQ}) SendDlgItemMessage(dlg, id, EM_LIMITTEXT, 10, 0);
      SendDlgItemMessage(dlg, kAdvLetter, EM_LIMITTEXT, 1, 0);
      CheckDlgButton(dlg, kAdvOpen, e.auto_open);
      CheckDlgButton(dlg, kAdvActive, e.active);
      CheckDlgButton(dlg, kAdvPrompt, e.prompt_logon);
      SetDlgItemText(dlg, kAdvUser, e.user_id.c_str());
      SetDlgItemText(dlg, kAdvPassword, e.password.c_str());
      CheckRadioButton(dlg, kAdv80, kAdv132, e.wide ? kAdv132 : kAdv80);
      CheckRadioButton(dlg, kAdvAwp, kAdvTextAssist, e.text_assist ? kAdvTextAssist : kAdvAwp);
      SetDlgItemText(dlg, kAdvVDev, e.vdev1.c_str());
      SetDlgItemText(dlg, kAdvLetter, e.letter.c_str());
      SetDlgItemText(dlg, kAdvMsgQ, e.msgq.c_str());
      // The virtual device field and its label are disabled for adapters of sign-on kind 0.
      enable(dlg, kAdvVDevLabel, kAdvVDev, cfg_adapter_signon_kind(e.binding) != 0);
      // Must come after the prompt box has been set, because it reads the state of that box.
      advanced_prompt_state(dlg);
      // The gateway button is shown for binding 8 only, and a template may do without it.
      if (HWND g = GetDlgItem(dlg, kAdvGateway)) ShowWindow(g, e.binding == 8 ? SW_SHOW : SW_HIDE);
      CenterWindow(dlg);
      return TRUE;
    case WM_COMMAND: {
      const int id = static_cast<int>(wParam);
      if (id == kAdvPrompt) {
        advanced_prompt_state(dlg);
        return TRUE;
      }
      // A character that is not a letter is removed as soon as it is typed: "7" clears the field,
      // "q" stays and becomes "Q" at OK. Clearing the field can raise this notification again, and
      // the test for an empty text ends it there.
      if (id == kAdvLetter && HIWORD(lParam) == EN_CHANGE) {
        const std::string t = cfg_item_text(dlg, kAdvLetter, 1);
        if (!t.empty() && !std::isalpha(static_cast<unsigned char>(t[0]))) SetDlgItemText(dlg, kAdvLetter, "");
        return TRUE;
      }
      if (id == kAdvGateway) {
        RunGatewaySettings(dlg);
        return TRUE;
      }
      if (id == kAdvHelp) {
        if (const DWORD topic = help_topic(true)) WinHelp(dlg, st().help_file.c_str(), HELP_CONTEXT, topic);
        return TRUE;
      }
      if (id == kAdvOk) {
        // The input goes to a copy first, so a refused check leaves the working record unchanged.
        // Starting from e carries over the values this dialog does not show.
        DeviceEdit v = e;
        v.auto_open = IsDlgButtonChecked(dlg, kAdvOpen);
        v.active = IsDlgButtonChecked(dlg, kAdvActive);
        v.prompt_logon = IsDlgButtonChecked(dlg, kAdvPrompt);
        v.user_id = cfg_item_text(dlg, kAdvUser, 10);
        v.password = cfg_item_text(dlg, kAdvPassword, 10);
        // The two width buttons form one group, so reading the second is enough; unchecked means
        // 80 columns.
        v.wide = IsDlgButtonChecked(dlg, kAdv132);
        v.text_assist = IsDlgButtonChecked(dlg, kAdvTextAssist);
        v.vdev1 = cfg_item_text(dlg, kAdvVDev, 10);
        v.letter = cfg_upper(cfg_item_text(dlg, kAdvLetter, 1));
        v.msgq = cfg_item_text(dlg, kAdvMsgQ, 10);
        if (const UINT refusal = device_edit_check_advanced(v)) {
          warn(dlg, refusal);
          return TRUE;
        }
        e = v;
        EndDialog(dlg, 1);
        return TRUE;
      }
      if (id == kAdvCancel || id == IDCANCEL) {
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

// ---- Global settings ---------------------------------------------------------------------

extern "C" BOOL FDLGCFG2PROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
  const std::string& file = st().ini_file;
  switch (msg) {
    case WM_INITDIALOG: {
      const std::string current = cfg_upper(cfg_get(file, "Common", "XlateLanguage", 2));
      CheckRadioButton(dlg, kGlobNo, kGlobYes, cfg_yes(cfg_get(file, "Common", "StartAll", 3), false) ? kGlobYes : kGlobNo);
      std::string kb = cfg_get(file, "Display", "KeyboardProfile", 127);
      // Without a stored profile the default name is formed for the stored language. OK uses the
      // same pattern, but with the language chosen in the list.
      if (kb.empty()) kb = cfg_fill_pattern("kb101.??", current);
      // The whole name is shown and kept; only typing is limited.
      SetDlgItemText(dlg, kGlobKeyboard, kb.c_str());
      // The first language stays selected when the stored code is not among those offered.
      int sel = 0, at = 0;
      for (int row : cfg_offered_languages()) {
        const CfgLangRow& r = st().languages[static_cast<size_t>(row)];
        SendDlgItemMessage(dlg, kGlobLanguages, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(r.description.c_str()));
        // The languages offered may be only some of the rows, so each entry carries its row number
        // as data. The counter at matches the real position only while the list keeps its entries
        // in the order added.
        SendDlgItemMessage(dlg, kGlobLanguages, LB_SETITEMDATA, static_cast<WPARAM>(at), row);
        if (cfg_iequal(r.code, current)) sel = at;
        ++at;
      }
      SendDlgItemMessage(dlg, kGlobLanguages, LB_SETCURSEL, static_cast<WPARAM>(sel), 0);
      CenterWindow(dlg);
      return TRUE;
    }
    case WM_COMMAND: {
      const int id = static_cast<int>(wParam);
      if (id == kGlobOk) {
        const int at = static_cast<int>(SendDlgItemMessage(dlg, kGlobLanguages, LB_GETCURSEL, 0, 0));
        // LB_GETCURSEL answers a negative value when nothing is selected, and that must not be
        // used as a position below.
        if (at < 0) {
          // No translation file: there is no language to store.
          MessageBeep(0);
          return TRUE;
        }
        GlobalEdit g;
        g.language_row = static_cast<int>(SendDlgItemMessage(dlg, kGlobLanguages, LB_GETITEMDATA, static_cast<WPARAM>(at), 0));
        g.start_all = IsDlgButtonChecked(dlg, kGlobYes);
        g.keyboard_map = cfg_item_text(dlg, kGlobKeyboard, 127);
        // The language just chosen decides the default map and the check that follows, not the one
        // stored before.
        const std::string code = cfg_upper(st().languages[static_cast<size_t>(g.language_row)].code);
        if (g.keyboard_map.empty()) g.keyboard_map = cfg_fill_pattern("kb101.??", code);
        // An empty answer means there is nothing to propose. Otherwise the user is asked, and the
        // proposed name replaces the typed one only on Yes; if the question text is missing, the
        // typed name stays.
        const std::string fixed = cfg_keyboard_map_fix(g.keyboard_map, code);
        if (!fixed.empty()) {
          const std::string q = cfg_text(614);
          if (!q.empty() && MessageBox(dlg, q.c_str(), st().caption.c_str(), MB_YESNO | MB_ICONQUESTION) == IDYES)
            g.keyboard_map = fixed;
        }
        // If storing fails the dialog stays open with its values, so the user can try again or
        // cancel.
        if (!cfg_store_global(g)) {
          warn(dlg, 618);
          return TRUE;
        }
        EndDialog(dlg, 1);
        return TRUE;
      }
      if (id == kGlobCancel || id == IDCANCEL) {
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

// ---- Entries from the main window ----------------------------------------------------

int cfg_run_new() {
  CfgProgramState& s = st();
  // The number is looked up before any dialog opens, so the user is not asked to choose a kind
  // when no device number is free.
  const int number = cfg_lowest_free_device();
  if (!number) {
    warn(s.window, 610);
    return 0;
  }
  const int kind = DialogBoxParam(s.language, "CFG6CHC", s.window, reinterpret_cast<DLGPROC>(&FDLGCFG6PROC), 0);
  // Covers cancel, 102, and also a dialog that could not be created; in both cases nothing is
  // stored.
  if (kind != 100 && kind != 101) return 0;
  const bool printer = kind == 101;
  g_edit = device_edit_new(number, printer);
  const int r = DialogBoxParam(s.language, printer ? "CFG4PRT" : "DLGFILENEW", s.window,
                               reinterpret_cast<DLGPROC>(&FDLGFILENEWPROC), 0);
  // A negative result from a dialog that failed to open becomes 0, so the caller sees either a
  // device number or 0.
  return r > 0 ? r : 0;
}

int cfg_run_modify(int device) {
  CfgProgramState& s = st();
  // device is used directly as an index, so it must lie within the records. The record's kind
  // selects both the way it is loaded and the template.
  const bool printer = s.records[static_cast<size_t>(device)].kind == kCfgKindPrinter;
  g_edit = device_edit_load(device, printer);
  const int r = DialogBoxParam(s.language, printer ? "CFG4PRT" : "DLGFILENEW", s.window,
                               reinterpret_cast<DLGPROC>(&FDLGFILENEWPROC), 0);
  return r > 0 ? r : 0;
}

int cfg_run_global() {
  CfgProgramState& s = st();
  // Answers 1 only after the settings were stored; cancel and a dialog that failed to open both
  // give 0.
  return DialogBoxParam(s.language, "CFG2GLOB", s.window, reinterpret_cast<DLGPROC>(&FDLGCFG2PROC), 0) == 1 ? 1 : 0;
}
