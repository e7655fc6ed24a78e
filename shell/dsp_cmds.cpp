// The session commands behind the menu: connect and disconnect, the status
// and printer dialogs, the configuration program, the font ladder and font
// selection, the display, menu bar and toolbar toggles, the keyboard-map
// function list, and the launchers of the companion programs.
#include <algorithm>
#include <cstring>

#include "dsp.h"
#include "profile.h"
#include "s5250.h"
#include "s5250conv.h"
#include "s5250host.h"
#include "s5250kbd.h"
#include "s5250pnt.h"
#include "s5250sts.h"
#include "bindcomm.h"
#include "macro.h"
#include "scheme.h"
#include "prnsel.h"
#include "sharedhelpers.h"
#include "text.h"
#include "toolbar.h"
#include "win/process.h"
#include "win/file.h"
#include "win/profile.h"

namespace {

// Carries out the session's menu commands by changing shared state (paint profile, session
// profile, conversation, toolbar) and then bringing the window, its menu marks and its scroll bars
// into line. Font commands work out a wanted cell, ask SelectDisplayFont for it and go on with the
// cell it answers, which may differ. The keyboard-map dialog lists functions and macros in one
// list box and tells them apart by the sign of the item data. Companion programs are started with
// WinExec; for some of them a window already running is looked up first. Menu updates go through
// the session window's current menu, so they do nothing while there is none.
HMENU bar_menu() {
  HWND w = dsp_state().session;
  return w ? GetMenu(w) : 0;
}

void check_item(UINT id, bool on) {
  if (HMENU m = bar_menu()) CheckMenuItem(m, id, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
}

bool maximised() { return dsp_state().session && IsZoomed(dsp_state().session); }

void invalidate() {
  if (dsp_state().session) InvalidateRect(dsp_state().session, nullptr, FALSE);
}

CellSize current_cell() { return {paint_state().cell_w, paint_state().cell_h}; }

// Width travels in the low word and height in the high word, both ways. Callers must use the
// answer and not their request.
CellSize select_cell(CellSize c) {
  const uint32_t r = SelectDisplayFont(static_cast<uint32_t>(MAKELONG(c.w, c.h)));
  return {LOWORD(r), HIWORD(r)};
}

// A cell the whole screen image of which fits on the display.
CellSize limit_to_display(CellSize c) {
  const DspState& d = dsp_state();
  const DspMetrics& m = d.metrics;
  const S5250Model& s = s5250_model();
  // The lower bound of 1 keeps the divisions below from dividing by zero.
  const int cols = std::max(1, static_cast<int>(s.columns)), rows = std::max(1, static_cast<int>(s.rows));
  // On a 1024-pixel display, 132 columns of 9 need 1188, so the width drops to 1024 / 132 = 7.
  if (c.w * cols > m.screen_w) c.w = m.screen_w / cols;
  const PaintState& ps = paint_state();
  const int menu_h = bar_menu() ? m.menu_h : 0;
  // Everything in the window's height that is not screen rows. With 80 pixels of it on a 768-pixel
  // display, 25 rows of 30 do not fit and the cell height becomes 688 / 25 = 27.
  const int extra = 2 * m.frame_h + m.caption_h + menu_h + ps.status_h + ps.toolbar_h;
  if (c.h * rows + extra > m.screen_h) c.h = (m.screen_h - extra) / rows;
  return c;
}

// A maximised window keeps its size even with auto_size on; the scroll bars are brought up to date
// in either case because the cell has changed.
void after_font_step() {
  if (paint_profile().auto_size && !maximised()) SizeWindowToFit(0);
  UpdateScrollBars();
  invalidate();
}

// Answers the program start's result, with its warning when it failed.
void launch_checked(const std::string& line, UINT failure_text) {
  // WinExec answers a value below 32 for a failure. The warning appears only if its text can be
  // found.
  if (WinExec(line.c_str(), SW_SHOWNORMAL) >= 32) return;
  const std::string t = dsp_text(failure_text);
  if (!t.empty()) MessageBox(dsp_state().control, t.c_str(), dsp_state().caption.c_str(), MB_OK | MB_ICONEXCLAMATION);
}

// The configuring window of an instance that is starting or configuring
// (word 2 of its control window), 0 when none is known.
HWND configuring_window() {
  struct Find {
    HWND own, found;
  } find{dsp_state().control, 0};
  EnumWindows(
      [](HWND w, LPARAM lp) -> BOOL {
        auto* f = reinterpret_cast<Find*>(lp);
        char cls[41] = "";
        GetClassName(w, cls, sizeof cls);
        // The own control window has the same class and is left out, or an instance could find
        // itself. GetWindowWord takes byte offsets, so 0 and 2 are the first two extra words.
        if (((std::strcmp(cls, "KX400CTL5250") == 0 && w != f->own) || std::strstr(cls, "KXPTemp")) &&
            static_cast<int16_t>(GetWindowWord(w, 0)) == -1 && GetWindowWord(w, 2))
          f->found = static_cast<HWND>(GetWindowWord(w, 2));
        // The enumeration goes on after a match, so with several candidates the last one wins.
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&find));
  return find.found;
}

// ---- Font selection dialog --------------------------------------------------
bool g_pending_select = false, g_pending_size = false;

// ---- Keyboard-map dialog ----------------------------------------------------
constexpr int kKbRun = 101, kKbList = 102, kKbKeys = 103;

std::string function_description(int row) { return kbf_name(row); }

// Macros are numbered from 1 and their names are kept as global atoms. A number outside the list
// gives an empty name.
std::string macro_name(int number) {
  const auto& macros = key_map().macros;
  if (number < 1 || number > static_cast<int>(macros.size())) return {};
  char name[129] = "";
  GlobalGetAtomName(macros[static_cast<size_t>(number - 1)], name, sizeof name);
  return name;
}

void fill_functions(HWND dlg) {
  HWND list = GetDlgItem(dlg, kKbList);
  // Hidden while it is filled, so the list is not redrawn for each added line.
  ShowWindow(list, SW_HIDE);
  SendMessage(list, LB_RESETCONTENT, 0, 0);
  for (int row = 0; row < key_tables().function_count; ++row) {
    const uint16_t cls = kbf_class(row);
    // Only functions of these two classes are offered; runs_selection accepts the same two when it
    // looks for their keys.
    if (cls != kKcAid && cls != kKcLocal) continue;
    const std::string text = function_description(row);
    const LRESULT at = SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    // Item data is row + 1, so that 0 can mean no selection; macros below store their negative
    // number. It is set at the index LB_ADDSTRING answered, because a sorted list may put the line
    // anywhere.
    if (at >= 0) SendMessage(list, LB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<WORD>(row + 1));
  }
  const int macros = static_cast<int>(key_map().macros.size());
  for (int i = 1; i <= macros; ++i) {
    const std::string file = macro_name(i);
    std::string description;
    // A name without a directory is the configuration directory's.
    const std::string path =
        file.find_first_of("\\/:") == std::string::npos ? dsp_state().config_dir + file : file;
    if (FILE* f = _dos_fopen(path.c_str(), "r")) {
      // A header that cannot be read leaves the description empty, and the macro is still listed
      // by its name.
      if (ReadMacroHeader(f, &description) != 0) description.clear();
      fclose(f);
    }
    char line[300];
    wsprintf(line, "( %s ) - %s", file.c_str(), description.c_str());
    const LRESULT at = SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
    if (at >= 0) SendMessage(list, LB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<WORD>(-i));
  }
  ShowWindow(list, SW_SHOW);
}

int selected_value(HWND dlg) {
  HWND list = GetDlgItem(dlg, kKbList);
  const LRESULT at = SendMessage(list, LB_GETCURSEL, 0, 0);
  if (at < 0) return 0;
  // The cast to 16 bits brings back the sign lost by storing a WORD: macro 3 was stored as 0xFFFD
  // and reads as -3 again.
  return static_cast<int16_t>(SendMessage(list, LB_GETITEMDATA, static_cast<WPARAM>(at), 0));
}

// Decodes the item data as fill_functions stored it: 5 means function row 4, -5 means macro number
// 5.
bool runs_selection(const KeyRecord& r, int value) {
  if (value > 0) return (r.cls == kKcAid || r.cls == kKcLocal) && r.function == value - 1;
  return r.cls == kKcMacro && r.id == -value;
}

// Shows the keys assigned to the selection, searching the virtual-key records first and then the
// character records. The flag given to add tells FormatKeyAssignment which kind of key value the
// record holds.
void fill_keys(HWND dlg, int value) {
  HWND keys = GetDlgItem(dlg, kKbKeys);
  SendMessage(keys, LB_RESETCONTENT, 0, 0);
  if (!value) return;
  const KeyMap& map = key_map();
  auto add = [&](const std::vector<KeyRecord>& records, bool vk) {
    for (const KeyRecord& r : records) {
      if (r.cls == 0 || !runs_selection(r, value)) continue;
      const std::string line = FormatKeyAssignment(r, vk);
      SendMessage(keys, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
    }
  };
  add(map.vk_records, true);
  add(map.char_records, false);
}

// Runs the selection; false when the dialog stays.
bool run_selection(HWND dlg) {
  // 0 means that nothing is selected, so the dialog stays open.
  const int value = selected_value(dlg);
  if (!value) return false;
  if (value < 0) {
    // A macro is started only from the idle state; otherwise the user is warned and the dialog
    // stays.
    if (dsp_macro_state() != kMacroIdle) {
      ShowWarningById(dlg, 48);
      return false;
    }
    PlayMacroFile(macro_name(-value).c_str());
    return true;
  }
  QueueFunction(static_cast<unsigned>(value - 1));
  return true;
}

void place_at_bottom(HWND dlg) {
  RECT r{};
  GetWindowRect(dlg, &r);
  const DspMetrics& m = dsp_state().metrics;
  const int w = r.right - r.left, h = r.bottom - r.top;
  // SWP_NOSIZE makes the two zero sizes ignored; the dialog is only moved, centred along the
  // display's bottom edge.
  SetWindowPos(dlg, 0, (m.screen_w - w) / 2, m.screen_h - h, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

}  // namespace

// The ladder's rungs are cells twice as high as wide. From a rung it moves one pixel of width:
// 8x16 goes to 9x18 or 7x14. A cell off the rungs first goes to one nearby: 8x20 enlarges to 10x20
// and reduces to 8x16, while 10x16 enlarges to 10x20 and reduces to 8x16.
CellSize font_step_target(CellSize c, bool enlarge) {
  if (enlarge) {
    if (c.h == 2 * c.w) return {c.w + 1, 2 * (c.w + 1)};
    if (c.h > 2 * c.w) return {c.h / 2, c.h};
    return {c.w, 2 * c.w};
  }
  if (c.h == 2 * c.w) return {c.w - 1, 2 * (c.w - 1)};
  if (c.h > 2 * c.w) return {c.w, 2 * c.w};
  return {c.h / 2, c.h};
}

bool ToggleConnection() {
  ConvState& c = conv_state();
  if (c.connected) {
    EndConversation(0);
  } else {
    // The flag is set before the conversation is pumped. As c refers to the shared state, the menu
    // items and the answer below follow whatever the call leaves there.
    c.connected = true;
    PumpConversation();
  }
  if (HMENU m = bar_menu()) {
    // Items 10 and 11 are opposites: 10 can be used while connected, 11 while not.
    EnableMenuItem(m, 10, MF_BYCOMMAND | (c.connected ? MF_ENABLED : MF_GRAYED));
    EnableMenuItem(m, 11, MF_BYCOMMAND | (c.connected ? MF_GRAYED : MF_ENABLED));
  }
  return c.connected;
}

void Disconnect() {
  // The hook is optional. When it is set and answers true it has dealt with the close, and neither
  // the question nor the disconnect follows.
  if (dsp_services().hllapi_take_close && dsp_services().hllapi_take_close()) return;
  // Disconnect never connects: a greyed item reached by a hot key does nothing.
  if (!conv_state().connected) return;
  if (!ConfirmExit(3)) return;
  ToggleConnection();
}

void ShowCommStatus() {
  // Either the bind state or the profile's setting is enough to choose the TCP dialog.
  const bool tn = bind_state().tn5250 || profile_state().profile.tn5250;
  host_ui().ports->comm_dialog(host_ui().user, tn ? CommDialog::TcpCommSts : CommDialog::CommSts);
}

void StartConfiguration(bool new_configuration) {
  InUseTable in_use{};
  FillInUseTable(in_use);
  if (new_configuration) {
    WinExec("nb400dsp.exe /N99 /FN /cfg", SW_SHOWNORMAL);
    return;
  }
  // With this mark in the table no second configuration is started: the window of the one under
  // way is brought to the front if it can be found.
  if (in_use[0] == 255) {
    if (HWND w = configuring_window(); w && IsWindow(w)) {
      BringWindowToTop(w);
      ShowWindow(w, SW_SHOWNORMAL);
    }
    return;
  }
  // The program by its own name: the start looks in the program directory
  // only, so a directory with blanks in its name cannot split the line.
  char module[260] = "";
  GetModuleFileName(dsp_state().instance, module, sizeof module);
  std::string name = GetFileNamePart(module);
  if (name.empty()) name = "nb400dsp.exe";
  WinExec((name + " /n99 /cfg").c_str(), SW_SHOWNORMAL);
}

void ToggleSaveSettings() {
  bool& s = profile_state().profile.save_settings;
  s = !s;
  check_item(16, s);
}

void EnlargeFont() {
  // The table's last entry is taken as the largest cell and its first as the smallest, so the two
  // font commands stop at opposite ends of it.
  const auto& table = paint_profile().font_table;
  if (table.empty()) return;
  const CellSize cur = current_cell();
  if (cur == CellSize{LOWORD(table.back()), HIWORD(table.back())}) return;
  CellSize target = font_step_target(cur, true);
  // Limiting happens before the selection, so that a window sized to its cells still fits on the
  // display. A maximised window is not resized and skips this.
  if (!maximised()) target = limit_to_display(target);
  CellSize got = select_cell(target);
  // The answer must have grown both ways to count as a step. Otherwise the next cell of 1 to 2 is
  // asked for without the limit, and the limit is then applied to what came back.
  if (!(got.w > cur.w && got.h > cur.h)) {
    got = select_cell({cur.w + 1, 2 * (cur.w + 1)});
    if (!maximised()) got = select_cell(limit_to_display(got));
  }
  after_font_step();
}

void ReduceFont() {
  const auto& table = paint_profile().font_table;
  if (table.empty()) return;
  const CellSize cur = current_cell();
  if (cur == CellSize{LOWORD(table.front()), HIWORD(table.front())}) return;
  CellSize got = select_cell(font_step_target(cur, false));
  // When the first request leaves the cell as it was, a narrower one is tried: 8x20 asks for 8x16
  // and, if it gets 8x20 again, for 7x14.
  if (got == cur) got = select_cell({cur.w - 1, 2 * (cur.w - 1)});
  after_font_step();
}

void RefitFont() {
  // With automatic selection off, the font the user chose is left alone.
  if (!paint_profile().auto_select) return;
  SelectDisplayFont(0);
  if (paint_profile().auto_size && !maximised()) SizeWindowToFit(0);
  else UpdateScrollBars();
  invalidate();
}

void RefreshStatusLine() {
  if (paint_profile().auto_size && !maximised()) SizeWindowToFit(0);
  if (HWND w = dsp_state().session)
    if (HDC dc = GetDC(w)) {
      // Painted directly through a window DC, so the line is up to date on return without waiting
      // for a WM_PAINT.
      PaintStatusLine(dc);
      ReleaseDC(w, dc);
    }
}

extern "C" BOOL FONTSELPROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
  PaintProfile& p = paint_profile();
  switch (msg) {
    case WM_INITDIALOG:
      // The switches are changed in pending copies, so Cancel and closing the window leave the
      // profiles untouched.
      g_pending_select = p.auto_select;
      g_pending_size = p.auto_size;
      CheckDlgButton(dlg, 100, g_pending_select);
      CheckDlgButton(dlg, 101, g_pending_size);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case 100: g_pending_select = !g_pending_select; CheckDlgButton(dlg, 100, g_pending_select); return TRUE;
        case 101: g_pending_size = !g_pending_size; CheckDlgButton(dlg, 101, g_pending_size); return TRUE;
        case IDOK:
          // The setting lives in three places: the paint profile used for drawing, the session
          // profile and the toolbar's state. All three must change together, or the buttons and
          // the stored settings would disagree with the window.
          p.auto_select = g_pending_select;
          p.auto_size = g_pending_size;
          profile_state().profile.auto_select = p.auto_select;
          profile_state().profile.auto_size = p.auto_size;
          toolbar_state().auto_select = p.auto_select;
          toolbar_state().auto_size = p.auto_size;
          UpdateToolbarButtons();
          EndDialog(dlg, 1);
          return TRUE;
        case IDCANCEL: EndDialog(dlg, 0); return TRUE;
        default: return FALSE;
      }
    case WM_CLOSE:
      EndDialog(dlg, 0);
      return TRUE;
    default:
      return FALSE;
  }
}

void ShowFontSelection() {
  const DspState& d = dsp_state();
  // This dialog ends 1 for OK and 0 for Cancel, and DialogBox answers -1 when it fails, so only a
  // value above 0 refits the font.
  if (DialogBox(d.language, "FontSelDlg", d.session, reinterpret_cast<DLGPROC>(&FONTSELPROC)) > 0) {
    RefitFont();
    RefreshStatusLine();
  }
}

void ToggleBlink() {
  bool& b = paint_profile().blink_pref;
  b = !b;
  check_item(26, b);
  paint_cursor_moved();
}

void ToggleShowAttr() {
  bool& a = paint_profile().show_attr;
  a = !a;
  check_item(27, a);
  // In text mode the attribute cells are refreshed first, so the repaint that follows shows the
  // new choice.
  if (TextModeIsOn()) RefreshAttributeCells();
  invalidate();
}

void ToggleMenuBar() {
  DspState& d = dsp_state();
  if (!d.session) return;
  SessionProfile& p = profile_state().profile;
  if (HMENU m = GetMenu(d.session)) {
    // SetMenu with 0 detaches the menu without destroying it. This handle is then the only way
    // back to it, so it is kept before the call.
    d.menu = m;
    SetMenu(d.session, 0);
    p.show_menu = false;
  } else if (d.menu) {
    SetMenu(d.session, d.menu);
    p.show_menu = true;
    // The restrictions work on the window, so they are applied again once the menu is attached.
    ApplyMenuRestrictions(d.session);
    (void)ApplyToolbarRestrictions(d.session);
  }
  // The system menu stays when the menu bar is gone, so its item 30 can still show the bar's
  // state.
  if (HMENU sys = GetSystemMenu(d.session, FALSE))
    CheckMenuItem(sys, 30, MF_BYCOMMAND | (p.show_menu ? MF_CHECKED : MF_UNCHECKED));
}

// Builds the line from left to right: modifier names, the companion key if there is one, then the
// key itself. A virtual key is looked up by name and leaves only a blank when unknown; a character
// record shows its character after two blanks.
std::string FormatKeyAssignment(const KeyRecord& r, bool virtual_key) {
  std::string line;
  auto add_text = [&](UINT id) {
    line += dsp_text(id);
    line += ' ';
  };
  if (r.conditions & kKrCommand) add_text(1401);
  if (r.conditions & kKrShiftDown) add_text(1402);
  if (r.conditions & kKrCtrlDown) add_text(1403);
  if (r.companion) {
    const int row = find_key_name(r.companion);
    if (row >= 0) line += key_name_text(row) + ' ';
  }
  if (virtual_key) {
    const int row = find_key_name(r.key);
    line += (row >= 0 ? key_name_text(row) : std::string()) + ' ';
  } else {
    line += "  ";
    line += static_cast<char>(r.key);
  }
  return line;
}

extern "C" BOOL FDLGKBMAPPROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      fill_functions(dlg);
      // Nothing is selected yet; the first LBN_SELCHANGE enables the button.
      EnableWindow(GetDlgItem(dlg, kKbRun), FALSE);
      place_at_bottom(dlg);
      SetFocus(GetDlgItem(dlg, kKbList));
      // FALSE tells the dialog manager that the focus has been set here; TRUE would let it move
      // the focus to its own default control.
      return FALSE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kKbList:
          // In 16-bit Windows WM_COMMAND carries the notification code in the high word of lParam,
          // while wParam holds only the control's id.
          if (HIWORD(lParam) == LBN_SELCHANGE) {
            EnableWindow(GetDlgItem(dlg, kKbRun), TRUE);
            fill_keys(dlg, selected_value(dlg));
          } else if (HIWORD(lParam) == LBN_DBLCLK && run_selection(dlg)) {
            EndDialog(dlg, 1);
          }
          return TRUE;
        case kKbRun:
          if (run_selection(dlg)) EndDialog(dlg, 1);
          return TRUE;
        case 100:
        case IDCANCEL:
          EndDialog(dlg, 0);
          return TRUE;
        default:
          return FALSE;
      }
    case WM_CLOSE:
      EndDialog(dlg, 0);
      return TRUE;
    default:
      return FALSE;
  }
}

void ShowKeyboardMapDialog() {
  const DspState& d = dsp_state();
  DialogBox(d.language, "KBMAP", d.session, reinterpret_cast<DLGPROC>(&FDLGKBMAPPROC));
}

void StartKeyboardRemapper() {
  // One remapper is enough: a running one is found by its window class and brought forward instead
  // of starting another.
  if (HWND w = FindWindow("KBCfgClass", nullptr)) {
    BringWindowToTop(w);
    return;
  }
  launch_checked(dsp_state().program_dir + "nb400kbc.exe", 1486);
}

void StartFileTransfer(bool send) {
  launch_checked(dsp_state().program_dir + "nb400ft.exe" + (send ? " -s" : " -r"), 1485);
}

void StartButtonPad(bool edit) {
  // The pad's window says whether it runs; the check mark follows it (a
  // hot key or the toolbar reach this without the menu's refresh).
  HWND pad = FindWindow("Jotboard", nullptr);
  if (!pad) {
    // SW_SHOWNOACTIVATE shows the pad without taking the focus from the session.
    WinExec(edit ? "jotboard.exe /PAD /EDIT" : "jotboard.exe /PAD", SW_SHOWNOACTIVATE);
    check_item(56, true);
  } else if (edit) {
    PostMessage(pad, WM_SYSCOMMAND, 69, 0);
    check_item(56, true);
  } else {
    // Without edit the command is a toggle, so a running pad is asked to close. The message is
    // posted and does not wait for the pad, so the mark is cleared at once.
    PostMessage(pad, WM_CLOSE, 0, 0);
    check_item(56, false);
  }
}

void ChoosePrinter(HWND owner) {
  HINSTANCE lib = LoadLibrary("PRNSEL.DLL");
  // 16-bit LoadLibrary reports a failure as a value below 32, not only as 0.
  if (lib < 32) {
    MessageBeep(0);
    return;
  }
  auto dialog = reinterpret_cast<PRINTSELPRNDIALOG_FN>(reinterpret_cast<void*>(GetProcAddress(lib, "PRINTSELPRNDIALOG")));
  if (!dialog) {
    FreeLibrary(lib);
    MessageBeep(0);
    return;
  }
  char driver[PRNSEL_NAMEMAX] = "", device[PRNSEL_NAMEMAX] = "", port[PRNSEL_NAMEMAX] = "";
  int r = dialog(owner, "", driver, device, port, 11);
  // On -1 the dialog is tried once more with another option value. The names are cleared first, so
  // nothing left by the first call can reach the entry.
  if (r == -1) {
    driver[0] = device[0] = port[0] = 0;
    r = dialog(owner, "", driver, device, port, 9);
  }
  if (r == 1) {
    // Room for three names of full length, two commas and the closing NUL.
    char entry[3 * PRNSEL_NAMEMAX + 3];
    // The "device" entry of the "windows" section names the default printer as device, driver,
    // port, while the dialog fills driver before device; the order here must not follow the
    // call's.
    wsprintf(entry, "%s,%s,%s", device, driver, port);
    WriteProfileString("windows", "device", entry);
  }
  // Freed only after the last call through dialog, whose code lies in the library.
  FreeLibrary(lib);
}
