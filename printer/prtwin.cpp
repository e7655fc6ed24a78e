// The printer program's main window: menu states, commands, help mode, the
// Window menu, the toolbar, the status buttons and their panels, the
// status line, the layout, and the dialogs (exit question, printer
// selection, communication error and status, sign-on).
#include <algorithm>
#include <cstdio>
#include <cstring>

#include <sys/statvfs.h>

#include "pagelaydlg.h"
#include "prtdevice.h"
#include "prtrender.h"
#include "prtshell.h"
#include "sharedhelpers.h"
#include "toolbar.h"
#include "win/controls.h"
#include "win/dialog.h"
#include "win/dospath.h"
#include "win/help.h"
#include "win/menu.h"
#include "win/print.h"
#include "win/process.h"
#include "win/profile.h"
#include "win/user.h"

namespace {

PrtState& S() { return prt_state(); }

// Filled by FGETKX400WINDOWS through the pointer passed to EnumWindows, so its layout has to stay
// what that callback expects. The index is the device number, 1 to 32; kind is 1 for a display
// session and 0 for a printer session.
struct WindowTable {
  HWND window[33];
  int kind[33];
};

WindowTable window_table() {
  // Cleared first: a zero window means that no session runs under that number.
  WindowTable t{};
  EnumWindows(reinterpret_cast<WNDENUMPROC>(&FGETKX400WINDOWS), reinterpret_cast<LPARAM>(&t));
  return t;
}

const char* model_name() {
  switch (S().set.model) {
    case scs::kModel3812: return "IBM 3812";
    case scs::kModel5219: return "IBM 5219";
    // Any other value is shown as the 5224, which is also the default in PrtSettings.
    default: return "IBM 5224";
  }
}

std::string on_off(bool b) { return prt_text(b ? 22021 : 22022); }

// The port of the printer in use ("" when none is chosen yet).
std::string printer_port() {
  const prt::Device& d = prt::device();
  // The device part's port comes first. Before it has one, the last part of PCPrinter is taken:
  // "Laser,DRV,LPT1:" gives "LPT1:".
  if (!d.port.empty()) return d.port;
  const std::string& p = S().set.pc_printer;
  const size_t c = p.rfind(',');
  return c == std::string::npos ? "" : p.substr(c + 1);
}

std::string printer_device_name() {
  const prt::Device& d = prt::device();
  if (!d.device.empty()) return d.device;
  const std::string& p = S().set.pc_printer;
  // Without a comma find gives npos and the whole string is the name.
  return p.substr(0, p.find(','));
}

// Sets the main window's size from the toolbar height and the panel state, so both must be up to
// date before the call. It moves nothing inside the window except the toolbar; place_buttons has
// to follow where the buttons are affected.
void layout_window() {
  PrtState& s = S();
  if (!s.main || s.minimised) return;
  const int client_w = s.metrics.panel_w - 1;
  // With the toolbar (28) and no panel this is 28 + 88 + 6 - 1 = 121. Open, with the default
  // expanded height of 108, it is 141.
  const int client_h = s.toolbar_h + (s.set.window_state ? s.metrics.expanded_h : kCollapsedHeight) + 6 - 1;
  RECT wr, cr;
  GetWindowRect(s.main, &wr);
  GetClientRect(s.main, &cr);
  // The frame is measured rather than computed: the difference between window and client area
  // holds borders, caption and the menu bar, if one is shown.
  const int dw = (wr.right - wr.left) - (cr.right - cr.left);
  const int dh = (wr.bottom - wr.top) - (cr.bottom - cr.top);
  SetWindowPos(s.main, 0, 0, 0, client_w + dw, client_h + dh, SWP_NOMOVE | SWP_NOZORDER);
  if (s.toolbar) TB_RESIZE(s.toolbar, 1);
}

int button_y() {
  PrtState& s = S();
  RECT cr;
  GetClientRect(s.main, &cr);
  // The extra height of an open panel is taken out, so the buttons stay where they are when it
  // opens. With the default metrics, a client height of 121 closed or 141 open gives 28 + 15 / 2 =
  // 35 both times.
  const int expanded = s.set.window_state ? s.metrics.expanded_h - kCollapsedHeight : 0;
  return s.toolbar_h + (cr.bottom - expanded - s.toolbar_h - 78) / 2;
}

void place_buttons() {
  PrtState& s = S();
  if (!s.main) return;
  RECT cr;
  GetClientRect(s.main, &cr);
  // Ten pixels from either edge and one in the centre. The client width of 319 gives 10, 136 and
  // 263 for buttons 46 wide.
  const int xs[3] = {10, cr.right / 2 - 23, cr.right - 56};
  for (int i = 0; i < 3; ++i)
    if (s.buttons[i]) MoveWindow(s.buttons[i], xs[i], button_y(), kButtonW, kButtonH, TRUE);
}

int panel_of_button(int id) {
  if (id == kBtnSession) return kPanelSession;
  if (id == kBtnOptions) return kPanelOptions;
  // A CUPS queue is local when its device is attached to this machine.
  nbwin::printers::Printer p;
  // For a CUPS queue its own local flag decides. Other printers, and names that are not found, are
  // judged by the name of the port.
  if (nbwin::printers::find(printer_device_name(), p) && p.kind == nbwin::printers::Kind::Cups)
    return p.local ? kPanelLocal : kPanelNetwork;
  return prt_port_is_local(printer_port()) ? kPanelLocal : kPanelNetwork;
}

void toolbar_state() {
  PrtState& s = S();
  if (!s.toolbar) return;
  // While a job holds the printer context, printer setup and page layout are turned off in both
  // toolbar and menu. command() refuses them in the same state, so the two places must agree.
  const bool dc = prt::HasPrinterDC();
  TB_MODIFYBUTTON(s.toolbar, kCmdStartStop, 1026, !s.connected_display);
  TB_MODIFYBUTTON(s.toolbar, kCmdPanel2, 1025, 1);
  TB_MODIFYBUTTON(s.toolbar, kCmdPanel2, 1026, s.set.print_status_shown != 0);
  TB_MODIFYBUTTON(s.toolbar, kCmdPrintSetup2, 1025, !dc);
  TB_MODIFYBUTTON(s.toolbar, kCmdPageLayout2, 1025, !dc);
  if (HMENU m = GetMenu(s.main)) {
    EnableMenuItem(m, kCmdPrintSetup, dc ? MF_GRAYED : MF_ENABLED);
    EnableMenuItem(m, kCmdPageLayout, dc ? MF_GRAYED : MF_ENABLED);
  }
}

// A click has three outcomes: with no panel open it opens the button's panel, on the button of the
// open panel it closes it, and otherwise it changes to the other panel at the same window size.
// Menu, toolbar, keys and buttons all come here, so the check mark and the toolbar button are
// updated in one place.
void click_status_button(int id, bool from_keyboard) {
  PrtState& s = S();
  const int panel = panel_of_button(id);
  const int idx = id - kBtnSession;
  if (s.set.print_status_shown == 0 || !s.set.window_state) {
    s.set.window_state = true;
    s.set.print_status_shown = panel;
    s.set.button_focus = kFocusSession + idx;
    layout_window();
  } else if (s.set.print_status_shown == panel ||
             (id == kBtnPrinter && (s.set.print_status_shown == kPanelLocal || s.set.print_status_shown == kPanelNetwork))) {
    // The printer button has two panels, local and network. Either one counts as its own, so the
    // click closes the panel even if the printer has changed from one sort to the other in the
    // meantime.
    s.set.window_state = false;
    s.set.print_status_shown = 0;
    layout_window();
    // draw_button changes the pressed look only on a select action of the button, which a key
    // press handled by the main window does not cause.
    if (from_keyboard) s.down[idx] = false;
  } else {
    s.set.print_status_shown = panel;
    s.set.button_focus = kFocusSession + idx;
    if (from_keyboard) s.down[idx] = true;
  }
  place_buttons();
  // The focus goes back to the main window, so that its WM_KEYDOWN, and with it key(), gets the
  // arrow, Tab and Enter keys instead of the button.
  if (GetFocus() && (GetFocus() == s.buttons[0] || GetFocus() == s.buttons[1] || GetFocus() == s.buttons[2]))
    SetFocus(s.main);
  if (HMENU m = GetMenu(s.main)) CheckMenuItem(m, kCmdPanel, s.set.print_status_shown ? MF_CHECKED : MF_UNCHECKED);
  if (s.toolbar) TB_MODIFYBUTTON(s.toolbar, kCmdPanel2, 1026, s.set.print_status_shown != 0);
  InvalidateRect(s.main, nullptr, TRUE);
}

void toggle_toolbar() {
  PrtState& s = S();
  // This bit locks the toolbar. prt_create_controls tests the same bit to hide it and to grey its
  // menu item.
  if (s.object4 & 2) return;
  s.toolbar_shown = !s.toolbar_shown;
  s.set.toolbar_on = s.toolbar_shown;
  // The height is set before layout_window and place_buttons, because both compute from it.
  s.toolbar_h = s.toolbar_shown ? kToolbarHeight : 0;
  if (HMENU m = GetMenu(s.main)) CheckMenuItem(m, kCmdToolbar, s.toolbar_shown ? MF_CHECKED : MF_UNCHECKED);
  layout_window();
  place_buttons();
  if (s.toolbar) TB_SHOW(s.toolbar, s.toolbar_shown);
  InvalidateRect(s.main, nullptr, TRUE);
}

void next_window() {
  PrtState& s = S();
  WindowTable t = window_table();
  for (int step = 1; step <= 32; ++step) {
    // Numbers run in a ring from 1 to 32, starting after this device. Device 31 looks at 32, then
    // 1, then 2, and at step 32 comes back to itself.
    const int n = (s.device - 1 + step) % 32 + 1;
    if (!t.window[n]) continue;
    if (t.window[n] != s.main && IsWindow(t.window[n])) {
      if (IsIconic(t.window[n])) ShowWindow(t.window[n], SW_SHOWNORMAL);
      else BringWindowToTop(t.window[n]);
    }
    // The search ends at the first session found. If that is this window, nothing happens, as
    // there is no other one to go to.
    return;
  }
}

// The configuration program lives in the display emulator.
void launch_configuration(bool fn) {
  if (fn) {
    WinExec("nb400dsp.exe /N255 /FN /cfg", SW_SHOWNORMAL);
    return;
  }
  // A configuration window that is already open is brought to the front instead of starting a
  // second one. The /FN form above does not look for it.
  if (HWND cfg = FindWindow("KX400CFGCLASS", nullptr)) {
    BringWindowToTop(cfg);
    ShowWindow(cfg, SW_SHOWNORMAL);
    return;
  }
  WinExec("nb400dsp.exe /n255 /cfg", SW_SHOWNORMAL);
}

void close_all() {
  PrtState& s = S();
  WindowTable t = window_table();
  HWND table[kSessionSlots] = {};
  bool connected = false;
  for (int n = 1; n <= 32; ++n) {
    table[n] = t.window[n];
    // The sessions are asked one by one until one answers nonzero. One connected session is enough
    // for the question below, so the others are no longer asked.
    if (!connected && t.window[n]) {
      const UINT q = RegisterWindowMessage("VLMQUERY");
      connected = SendMessage(t.window[n], q, 1, 0) != 0;
    }
  }
  bool agreed = true;
  // Without a connected session there is nothing to lose, and closing goes on with no question.
  if (connected && s.main && s.msg_vlmqueryclose) agreed = prt_exit_question(2);
  if (HWND pad = FindWindow("Jotboard", "Jotboard")) SendMessage(pad, WM_CLOSE, 0, 0);
  if (connected && !agreed) return;
  if (CloseAllSessions(s.main, table)) {
    PumpMessages();
    // The window is tested again because the messages just pumped may have destroyed it.
    if (s.main && IsWindow(s.main)) SendMessage(s.main, s.msg_vlmqueryclose, static_cast<WPARAM>(-1), 0);
  }
}

int help_of(int id, LPARAM lp) {
  // Ids 1 to 32 are the entries window_menu adds, one per session. They share one help topic.
  if (lp == 0 && id > 0 && id < 33) return 2075;
  static const struct { int id, help; } kHelp[] = {
      {100, 2000}, {110, 2005}, {111, 2006}, {120, 2055}, {130, 2060}, {140, 2065}, {150, 2020},
      {160, 2010}, {170, 2015}, {171, 2016}, {212, 2025}, {213, 2026}, {214, 2030}, {215, 2035},
      {216, 2036}, {222, 2045}, {300, 2040}, {310, 2050}, {323, 2070}, {324, 2071}, {400, 2082},
      {410, 2081}, {411, 2079}, {470, 2080}, {450, 2083}, {460, 2084}};
  // This button starts or stops depending on the state, so its topic cannot come from the table.
  if (id == kCmdStartStop) return S().connected_display ? 2066 : 2061;
  for (const auto& h : kHelp)
    if (h.id == id) return h.help;
  // 0 means no topic: OnPrinterCommand then opens no help.
  return 0;
}

void start_session() {
  PrtState& s = S();
  // Starting greys both Start and Stop, so a second start cannot be chosen from the menu while the
  // session opens.
  SetMenuState(PrtMenuState::Starting);
  const int r = OpenPrinterSession();
  if (r != 0) {
    // Result 102 gets no message box here; other failures are reported. Both lead back to
    // Disconnected, which enables Start again.
    if (r != 102) (void)ReportPrinterCommError(1, 1001, 0, static_cast<unsigned>(r));
    SetMenuState(PrtMenuState::Disconnected);
    return;
  }
  if (s.toolbar) TB_MODIFYBUTTON(s.toolbar, kCmdStartStop, 1027, 0);
  // The line and the icon are drawn from this flag, so it is set before the repaint. The menu
  // stays in the Starting state until a later SetMenuState.
  s.connected_display = true;
  s.disconnected_shown = false;
  InvalidateRect(s.main, nullptr, TRUE);
}

void stop_session() {
  PrtState& s = S();
  // The question is asked only when connected. If the user declines, nothing has been changed yet.
  if (!prt_connected() || !prt_exit_question(3)) return;
  if (s.toolbar) TB_MODIFYBUTTON(s.toolbar, kCmdStartStop, 1027, 1);
  s.connected_display = false;
  InvalidateRect(s.main, nullptr, TRUE);
  // The state is set before the conversation is ended. Stopping allows neither Start nor Stop, and
  // a later Disconnected state enables Start again.
  SetMenuState(PrtMenuState::Stopping);
  EndPrinterConversation();
  s.status_refresh = true;
}

void command(HWND w, int id, LPARAM lp) {
  PrtState& s = S();
  // An entry of the Window menu: window_menu uses the device number as the command id. These ids
  // are taken before the switch and do not reach it.
  if (lp == 0 && id > 0 && id < 33) {
    WindowTable t = window_table();
    if (t.window[id]) {
      BringWindowToTop(t.window[id]);
      ShowWindow(t.window[id], SW_SHOWNORMAL);
    }
    return;
  }
  switch (id) {
    case kCmdConfigNew: launch_configuration(true); break;
    case kCmdConfigRun: launch_configuration(false); break;
    case kCmdConfigure:
    case kCmdConfigure2: {
      // nbwx.exe only from the program directory, never from the search path.
      const std::string nbwx = s.program_dir + "nbwx.exe";
      WinExec(FileExists(nbwx.c_str()) ? "nbwx.exe" : "nb400dsp.exe /N255 /FO /cfg", SW_SHOWNORMAL);
      break;
    }
    case kCmdStart: start_session(); break;
    case kCmdStop: stop_session(); break;
    case kCmdStartStop:
      if (s.toolbar) TB_MODIFYBUTTON(s.toolbar, kCmdStartStop, 1027, !(s.toggle_flag && s.connected_display));
      // Cleared in SetMenuState once the state is Disconnected or Connected.
      s.toggle_flag = true;
      if (s.connected_display) SendMessage(w, WM_COMMAND, kCmdStop, 0x00010001);
      else start_session();
      break;
    case kCmdCloseAll: close_all(); break;
    case kCmdExit:
      if (prt_conv().session_up) {
        if (!prt_exit_question(1)) break;
        WritePrivateProfileString(("DEVICE" + std::to_string(s.device)).c_str(), "SaveSettings",
                                  s.set.save_settings ? "Yes" : "No", s.config_file.c_str());
      }
      // The exit runs through WM_QUIT, at which PrinterLoopPass returns false. No window is
      // destroyed here.
      PostQuitMessage(0);
      break;
    case kCmdPrintSetup:
    case kCmdPrintSetup2:
      // Never while a job is open: the device and its fonts belong to it.
      if (prt::HasPrinterDC()) break;
      if (PrinterSelection()) {
        // The device part has its own copy of the choice, so it must be changed along with the
        // settings. Left alone, it would go on with the old printer.
        prt::device().pc_printer = s.set.pc_printer;
        prt::device().selected = false;  // chosen again from the new choice
        (void)prt::SessionPrintSetup(s.layout, s.layout_path);
      }
      break;
    case kCmdPageLayout:
    case kCmdPageLayout2:
      // The open job prints with this layout, so it is not edited until the context is released.
      if (prt::HasPrinterDC()) break;
      s.page_layout_running = true;
      InvalidateRect(w, nullptr, TRUE);
      prt::PageLayoutDialog(w, s.language, s.layout, s.layout_path);
      s.page_layout_running = false;
      InvalidateRect(w, nullptr, TRUE);
      break;
    case kCmdToolbar: toggle_toolbar(); break;
    case kCmdPanel:
    // The command acts on the button that has the focus. The ids run in parallel, so a focus of
    // 1518 gives button 1511, the options.
    case kCmdPanel2: click_status_button(kBtnSession + (s.set.button_focus - kFocusSession), true); break;
    case kCmdErrorReply:
      if (prt_connected()) {
        prt_request_reply(kPcError);
        PumpPrinterConversation();
      }
      // The job end is asked for with or without a host connection; only the reply above needs
      // one.
      s.job_end_request = true;
      break;
    case kCmdSaveSettings:
      s.set.save_settings = !s.set.save_settings;
      if (HMENU m = GetMenu(w)) CheckMenuItem(m, kCmdSaveSettings, s.set.save_settings ? MF_CHECKED : MF_UNCHECKED);
      // Written at once and not left to the saving of the other settings, so that the choice to
      // stop saving is itself kept.
      WritePrivateProfileString(("DEVICE" + std::to_string(s.device)).c_str(), "SaveSettings",
                                s.set.save_settings ? "Yes" : "No", s.config_file.c_str());
      break;
    case kCmdStatus:
      DialogBox(s.language, "COMMSTSPRN", w, reinterpret_cast<DLGPROC>(&FDLGCOMMSTSPROC_PRT));
      break;
    case kCmdNextWindow:
    case kCmdNextWindow2: next_window(); break;
    case kCmdHelpMode:
      s.help_mode = true;
      SetCursor(s.help_cursor);
      break;
    case kCmdHelpContents:
    case kCmdHelpContents2: WinHelp(w, s.help_file.c_str(), HELP_CONTEXT, 280); break;
    case kCmdHelpIndex:
    case kCmdHelpIndex2: WinHelp(w, s.help_file.c_str(), HELP_INDEX, 0); break;
    case kCmdHelpHelp: WinHelp(w, "VLMHELP.HLP", HELP_INDEX, 0); break;
    case kCmdAbout:
      // ShowAboutBox gets only the language module and the owner as arguments. The bitmap and the
      // device number are left in the shared state before the call.
      shared_helpers_state().about_bitmap = s.about;
      shared_helpers_state().device_number = s.device;
      ShowAboutBox(s.language, w);
      break;
    case kBtnSession:
    case kBtnOptions:
    // An lp of 0xFFFF marks a click that came from the keyboard.
    case kBtnPrinter: click_status_button(id, lp == 0xFFFF); break;
    default: break;
  }
}

// Rebuilds the Window menu as it opens. The first two items are fixed and stay; the session
// entries after them are deleted and made again, since sessions come and go between two openings.
void window_menu(HMENU popup) {
  PrtState& s = S();
  while (GetMenuItemCount(popup) > 2) DeleteMenu(popup, 2, MF_BYPOSITION);
  WindowTable t = window_table();
  // Only the length of text 400 is used, to drop that many characters from the front of the
  // titles. With a length of 8 a title of 20 characters shows its last 12, and one of 8 or fewer
  // is shown whole.
  const size_t cut = prt_text(400).size();
  // Display sessions first, a separator, then the printer sessions.
  bool displays = false;
  for (int kind : {1, 0}) {
    // No separator is added when there are no display sessions, so the printer list does not start
    // with one.
    if (kind == 0 && displays) AppendMenu(popup, MF_SEPARATOR, 0, nullptr);
    for (int n = 1; n <= 32; ++n) {
      if (!t.window[n] || t.kind[n] != kind) continue;
      char title[128];
      GetWindowText(t.window[n], title, sizeof title);
      const std::string shown = std::strlen(title) > cut ? std::string(title + cut) : std::string(title);
      // The device number becomes the command id; command() and help_of recognise it by its range,
      // 1 to 32.
      AppendMenu(popup, MF_STRING | (t.window[n] == s.main ? MF_CHECKED : 0), static_cast<UINT>(n), shown.c_str());
      if (kind == 1) displays = true;
    }
  }
}

void draw_text(HDC dc, int x, int y, const std::string& t) { TextOut(dc, x, y, t.c_str(), static_cast<int>(t.size())); }

void paint(HWND w) {
  PrtState& s = S();
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(w, &ps);
  RECT cr;
  GetClientRect(w, &cr);
  const int width = cr.right;
  // The link line between the three buttons.
  HPEN pen = CreatePen(PS_SOLID, 2, GetSysColor(COLOR_WINDOWTEXT));
  HGDIOBJ old_pen = SelectObject(dc, pen);
  const int icon_w = GetSystemMetrics(SM_CXICON), icon_h = GetSystemMetrics(SM_CYICON);
  const int line_y = s.toolbar_h + icon_h - 1;
  // While not connected the line to the host is broken by the icon.
  const bool broken = !s.connected_display && s.link_icon;
  // With a width of 319 and an icon 32 wide this gives (136 - 56 - 32) / 2 + 32 + 10 = 66. The
  // left part of the line runs from 59 to 133, and the icon covers 66 to 97 of it.
  const int icon_x = ((width - 46) / 2 - 56 - icon_w) / 2 + icon_w + 10;
  // Three strokes one pixel apart with a pen 2 wide make one thick line.
  for (int k = 0; k < 3; ++k) {
    MoveTo(dc, 59, line_y + k);
    if (broken) {
      LineTo(dc, icon_x - 1, line_y + k);
      MoveTo(dc, icon_x + icon_w + 1, line_y + k);
    }
    LineTo(dc, (width - 46) / 2 - 3, line_y + k);
    MoveTo(dc, (width + 46) / 2 + 3, line_y + k);
    LineTo(dc, width - 59, line_y + k);
  }
  // The old pen goes back in first, because a selected pen must not be deleted.
  SelectObject(dc, old_pen);
  DeleteObject(pen);
  if (broken) DrawIcon(dc, icon_x, s.toolbar_h + 7, s.link_icon);
  SetBkMode(dc, TRANSPARENT);
  // The expanded panel.
  if (s.set.window_state && s.set.print_status_shown) {
    HGDIOBJ old = s.panel_font ? SelectObject(dc, s.panel_font) : 0;
    const auto lines = prt_panel_lines();
    // The labels in a column, the values after the widest label.
    int widest = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
      const std::string label = lines[i].substr(0, lines[i].find('\t'));
      SIZE e{};
      GetTextExtentPoint(dc, label.c_str(), static_cast<int>(label.size()), &e);
      widest = std::max(widest, static_cast<int>(e.cx));
    }
    const int px = 4, py = s.toolbar_h + 66;
    const int lh = s.metrics.line_h;
    // The frame starts half a line down, so its top edge runs through the middle of the title.
    // With the toolbar shown and lines of 12, py is 94, the frame runs from 100 to 160 and three
    // rows start at 110, 122 and 134.
    RECT frame{px, py + lh / 2, s.metrics.panel_w - 1 - px, py + lh / 2 + 4 * lh + 12};
    // An etched frame, broken at the top by the title.
    HBRUSH shadow = CreateSolidBrush(GetSysColor(COLOR_BTNSHADOW));
    HBRUSH light = CreateSolidBrush(GetSysColor(COLOR_BTNHIGHLIGHT));
    FrameRect(dc, &frame, shadow);
    // The light frame lies one pixel right of and below the dark one, which gives the look of a
    // groove.
    RECT inner{frame.left + 1, frame.top + 1, frame.right + 1, frame.bottom + 1};
    FrameRect(dc, &inner, light);
    DeleteObject(shadow);
    DeleteObject(light);
    if (!lines.empty()) {
      SIZE e{};
      GetTextExtentPoint(dc, lines[0].c_str(), static_cast<int>(lines[0].size()), &e);
      // Wipes the two rows of the frame's top edge behind the title, with 2 pixels to spare on
      // either side of the text.
      RECT gap{px + 10, frame.top, px + 14 + e.cx, frame.top + 2};
      // FillRect accepts a system colour number plus one in place of a brush; such a value is not
      // deleted.
      FillRect(dc, &gap, static_cast<HBRUSH>(COLOR_WINDOW + 1));
      SetBkMode(dc, OPAQUE);
      SetBkColor(dc, GetSysColor(COLOR_WINDOW));
      draw_text(dc, px + 12, py, lines[0]);
      SetBkMode(dc, TRANSPARENT);
    }
    for (size_t i = 1; i < lines.size(); ++i) {
      const size_t tab = lines[i].find('\t');
      const int y = py + static_cast<int>(i) * lh + 4;
      draw_text(dc, px + 15, y, lines[i].substr(0, tab));
      // Values start 8 pixels after the widest label (23 - 15). A line without a tab has no value
      // to draw.
      if (tab != std::string::npos) draw_text(dc, px + 15 + widest + 23 - 15, y, lines[i].substr(tab + 1));
    }
    if (old) SelectObject(dc, old);
  }
  // The status line.
  HGDIOBJ old = s.status_font ? SelectObject(dc, s.status_font) : 0;
  TEXTMETRIC tm{};
  GetTextMetrics(dc, &tm);
  // The band is as high as the status font plus 2 pixels above and below, so it follows the font.
  const int band = tm.tmHeight + 4;
  RECT r{0, cr.bottom - band, cr.right, cr.bottom};
  HBRUSH grey = CreateSolidBrush(RGB(192, 192, 192));
  FillRect(dc, &r, grey);
  DeleteObject(grey);
  draw_text(dc, 10, r.top + 2, prt_status_left());
  const std::string right = prt_status_right();
  SIZE ext{};
  GetTextExtentPoint(dc, right.c_str(), static_cast<int>(right.size()), &ext);
  // The right-hand text is measured first and ends one widest character before the edge.
  draw_text(dc, cr.right - ext.cx - tm.tmMaxCharWidth, r.top + 2, right);
  if (old) SelectObject(dc, old);
  EndPaint(w, &ps);
  // Brings the buttons and menu items in line with the printer context at each repaint, so a
  // change of the job state needs no more than a repaint to show there.
  toolbar_state();
}

void draw_button(const DRAWITEMSTRUCT& d) {
  PrtState& s = S();
  const int idx = static_cast<int>(d.CtlID) - kBtnSession;
  // In help mode a click asks for help, so the pressed look must not change.
  if (idx < 0 || idx > 2 || s.help_mode) return;
  // A press with the focus flips the button between up and down, and it stays so after release. A
  // select action without the focus puts it up.
  if ((d.itemAction & ODA_SELECT) && (d.itemState & ODS_SELECTED) && (d.itemState & ODS_FOCUS))
    s.down[idx] = !s.down[idx];
  else if ((d.itemAction & ODA_SELECT) && !(d.itemState & ODS_FOCUS)) s.down[idx] = false;
  RECT r = d.rcItem;
  // Button 1512 shows a local or a network printer.
  int pic = idx * 2 + (s.down[idx] ? 1 : 0);
  if (idx == 2 && panel_of_button(kBtnPrinter) == kPanelNetwork) pic += 2;
  if (HBITMAP b = s.panels[pic]) {
    HDC mem = CreateCompatibleDC(d.hDC);
    HGDIOBJ old = SelectObject(mem, b);
    BitBlt(d.hDC, r.left, r.top, kButtonW, kButtonH, mem, 0, 0, SRCCOPY);
    SelectObject(mem, old);
    DeleteDC(mem);
    // The corners take the window's colour: the button looks rounded.
    const COLORREF win = GetSysColor(COLOR_WINDOW);
    SetPixel(d.hDC, r.left, r.top, win);
    SetPixel(d.hDC, r.left + kButtonW - 1, r.top, win);
    SetPixel(d.hDC, r.left, r.top + kButtonH - 1, win);
    SetPixel(d.hDC, r.left + kButtonW - 1, r.top + kButtonH - 1, win);
  } else {
    // Without the bitmap a plain box is drawn, darker when pressed, so the button can still be
    // used.
    FillRect(d.hDC, &r, static_cast<HBRUSH>(GetStockObject(s.down[idx] ? GRAY_BRUSH : LTGRAY_BRUSH)));
    FrameRect(d.hDC, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  }
  // Keeps the stored focus in step when a button gets the focus by mouse; key() and the panel
  // command start from it.
  if ((d.itemAction & ODA_FOCUS) && (d.itemState & ODS_FOCUS)) s.set.button_focus = kFocusSession + idx;
}

void key(int vk) {
  PrtState& s = S();
  // Keys that arrive before the window is set up are ignored.
  if (!s.created) return;
  // A reference to the setting itself, so the moves below are kept without being copied back.
  int& f = s.set.button_focus;
  switch (vk) {
    // Tab wraps from the last button to the first, while the arrow keys stop at the ends.
    case VK_TAB: f = f == kFocusPrinter ? kFocusSession : f + 1; break;
    case VK_RIGHT: if (f < kFocusPrinter) ++f; break;
    case VK_LEFT: if (f > kFocusSession) --f; break;
    case VK_HOME:
      f = kFocusSession;
      // Only when another panel is open: the same click on the open session panel would close it.
      if (s.set.print_status_shown && s.set.print_status_shown != kPanelSession) click_status_button(kBtnSession, true);
      break;
    case VK_END:
      f = kFocusPrinter;
      // Local and network are both panels of the printer button, so a click is made only from the
      // two others.
      if (s.set.print_status_shown == kPanelSession || s.set.print_status_shown == kPanelOptions)
        click_status_button(kBtnPrinter, true);
      break;
    case VK_RETURN:
    case VK_SPACE: click_status_button(kBtnSession + (f - kFocusSession), true); break;
    default: return;
  }
  InvalidateRect(s.main, nullptr, TRUE);
}

}  // namespace

void SetMenuState(PrtMenuState st) {
  PrtState& s = S();
  s.menu_state = st;
  // There is no menu to change before the window exists or while the menu bar is hidden.
  if (HMENU m = s.main ? GetMenu(s.main) : 0) {
    const bool can_start = st == PrtMenuState::Disconnected;
    const bool can_stop = st == PrtMenuState::Connected;
    EnableMenuItem(m, kCmdStart, can_start ? MF_ENABLED : MF_GRAYED);
    EnableMenuItem(m, kCmdStop, can_stop ? MF_ENABLED : MF_GRAYED);
  }
  // Only these two states settle the connection. Starting and Stopping grey the menu items and
  // leave the shown connection as it is.
  if (st == PrtMenuState::Disconnected || st == PrtMenuState::Connected) {
    s.connected_display = st == PrtMenuState::Connected;
    s.toggle_flag = false;
    s.repaint = s.status_refresh = true;
    if (s.toolbar) TB_MODIFYBUTTON(s.toolbar, kCmdStartStop, 1026, !s.connected_display);
  }
}

void prt_create_controls() {
  PrtState& s = S();
  HDC dc = GetDC(s.main);
  const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  // Eight points plus one pixel: at 96 dpi 96 * 8 / 72 is 10, so 11. The status font below comes
  // to 16.
  s.panel_font = CreateFont(dpi * 8 / 72 + 1, 0, 0, 0, 700, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Helv");
  s.status_font = CreateFont(dpi * 12 / 72, 0, 0, 0, 400, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Helv");
  // The panel font is measured because its line height sets the size of the expanded window. This
  // must come before layout_window.
  HGDIOBJ old = SelectObject(dc, s.panel_font);
  TEXTMETRIC tm{};
  GetTextMetrics(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(s.main, dc);
  s.metrics = prt_layout_metrics(GetSystemMetrics(SM_CXSCREEN), tm.tmHeight + tm.tmExternalLeading);
  s.toolbar = TB_CREATE(s.main, kToolbarId, WM_COMMAND, 0, 0, 1, 24, 22, 10, 0, 2);
  if (s.toolbar) {
    TB_ADDBITMAP(s.toolbar, s.language, 1000, 256);
    const struct { int cmd, glyph, text, style; } items[] = {
        {kCmdConfigure2, 29, 379, 0}, {kCmdPrintSetup2, 3, 380, 0}, {0, 10, 0, 1},
        {kCmdPageLayout2, 146, 381, 0}, {kCmdPanel2, 147, 382, 0x12}, {0, 10, 0, 1},
        {kCmdStartStop, 82, 384, 0x12}, {kCmdNextWindow2, 206, 385, 0}, {0, 10, 0, 1},
        {kCmdHelpIndex, 160, 386, 0}};
    for (const auto& it : items) {
      char* label = it.text ? LoadLangString(s.language, static_cast<UINT>(it.text)) : nullptr;
      // An item without a text id gets an empty label. The loaded string is released only after
      // the toolbar has been given it.
      TB_ADDITEM(s.toolbar, it.cmd, it.glyph, label ? label : "", "", "", 4, it.style);
      if (label) FreeLangString(label);
    }
    TB_SHOW(s.toolbar, 1);
  }
  s.toolbar_shown = true;
  s.toolbar_h = kToolbarHeight;
  // Hidden by the user's setting or by the lock bit. The toolbar still exists, and its height of 0
  // lets the layout close the gap.
  if (!s.set.toolbar_on || (s.object4 & 2)) {
    s.toolbar_shown = false;
    s.toolbar_h = 0;
    if (s.toolbar) TB_SHOW(s.toolbar, 0);
  }
  if (HMENU m = GetMenu(s.main)) {
    CheckMenuItem(m, kCmdToolbar, s.toolbar_shown ? MF_CHECKED : MF_UNCHECKED);
    if (s.object4 & 2) EnableMenuItem(m, kCmdToolbar, MF_GRAYED);
  }
  if (s.object3 == 2)
    if (HMENU sys = GetSystemMenu(s.main, FALSE)) EnableMenuItem(sys, kSysMenuBar, MF_GRAYED);
  // An open state without a panel would leave an empty area in the window, so it is cleared before
  // the first layout.
  if (s.set.print_status_shown == 0) s.set.window_state = false;
  layout_window();
  // The child ids run from kBtnSession in the order of the buttons and down arrays, so an id minus
  // kBtnSession is the index everywhere.
  for (int i = 0; i < 3; ++i)
    s.buttons[i] = CreateWindow("BUTTON", "", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, 0, 0, kButtonW, kButtonH, s.main,
                                static_cast<HMENU>(kBtnSession + i), s.instance, nullptr);
  place_buttons();
  // Comes last: the window has its menu up to here, and the toggle takes it off and lays the
  // window out again.
  if (!s.set.menubar_on) prt_toggle_menu_bar();
}

void prt_destroy_controls() {
  PrtState& s = S();
  for (HWND& b : s.buttons) {
    // The buttons are children and may have gone with the main window already. Clearing the
    // handles makes a second call harmless.
    if (b && IsWindow(b)) DestroyWindow(b);
    b = 0;
  }
  if (s.toolbar && IsWindow(s.toolbar)) DestroyWindow(s.toolbar);
  s.toolbar = 0;
  for (HFONT* f : {&s.panel_font, &s.status_font}) {
    if (*f) DeleteObject(*f);
    *f = 0;
  }
  // A menu taken off its window is not destroyed with that window, so the hidden one has to be
  // destroyed here.
  if (s.hidden_menu) DestroyMenu(s.hidden_menu);
  s.hidden_menu = 0;
}

void prt_toggle_menu_bar() {
  PrtState& s = S();
  HMENU sys = GetSystemMenu(s.main, FALSE);
  if (HMENU m = GetMenu(s.main)) {
    // Kept before SetMenu, which detaches the menu without destroying it. This handle is then the
    // way back to it.
    s.hidden_menu = m;
    SetMenu(s.main, 0);
    s.set.menubar_on = false;
    if (sys) CheckMenuItem(sys, kSysMenuBar, MF_UNCHECKED);
  } else if (s.hidden_menu) {
    SetMenu(s.main, s.hidden_menu);
    s.hidden_menu = 0;
    DrawMenuBar(s.main);
    s.set.menubar_on = true;
    if (sys) CheckMenuItem(sys, kSysMenuBar, MF_CHECKED);
    HMENU m2 = GetMenu(s.main);
    // While the menu was off, GetMenu gave 0 and changes to the check marks were skipped. They are
    // set again from the current state.
    CheckMenuItem(m2, kCmdPanel, s.set.print_status_shown ? MF_CHECKED : MF_UNCHECKED);
    CheckMenuItem(m2, kCmdToolbar, s.toolbar_shown ? MF_CHECKED : MF_UNCHECKED);
    CheckMenuItem(m2, kCmdSaveSettings, s.set.save_settings ? MF_CHECKED : MF_UNCHECKED);
  }
  // The menu bar takes its height from the client area, so the window is resized to keep the area
  // inside the same.
  layout_window();
}

void OnPrinterCommand(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  PrtState& s = S();
  if (msg == WM_INITMENUPOPUP) {
    // The fifth item of the menu bar is the Window menu. Its place counts here, so an item put in
    // front of it means changing this index.
    if (HMENU m = GetMenu(w); m && GetSubMenu(m, 4) == static_cast<HMENU>(wp))
      window_menu(static_cast<HMENU>(wp));
    return;
  }
  if (msg != WM_COMMAND) return;
  const int id = static_cast<int>(wp);
  // In help mode a command is not carried out: its help topic is opened instead. One command ends
  // the mode, and kCmdHelpLeave ends it without opening a topic.
  if (s.help_mode) {
    if (id != kCmdHelpLeave) {
      if (const int h = help_of(id, lp)) WinHelp(w, s.help_file.c_str(), HELP_CONTEXT, static_cast<DWORD>(h));
    }
    s.help_mode = false;
    SetCursor(LoadCursor(0, IDC_ARROW));
    return;
  }
  if (id == kCmdHelpMode2) {
    s.help_mode = true;
    SetCursor(s.help_cursor);
    return;
  }
  command(w, id, lp);
}

LRESULT prt_window_message(HWND w, UINT msg, WPARAM wp, LPARAM lp, bool& done) {
  PrtState& s = S();
  // Taken as handled unless a case says otherwise. Cases that set it to false leave the message to
  // the caller for further handling.
  done = true;
  switch (msg) {
    case WM_PAINT: paint(w); return 0;
    case WM_DRAWITEM: draw_button(*reinterpret_cast<const DRAWITEMSTRUCT*>(lp)); return TRUE;
    case WM_KEYDOWN:
      if (s.help_mode && IsWindowEnabled(w)) return 0;
      // Bits 16 to 23 of lp hold the scan code of the key, which is tested here ahead of the
      // virtual key.
      if (((lp >> 16) & 0xFF) == 0x5C) {
        SendMessage(w, WM_COMMAND, kCmdNextWindow, 0);
        return 0;
      }
      key(static_cast<int>(wp));
      // True for the seven keys that key() acts on; any other key is left to the caller.
      done = !(wp != VK_TAB && wp != VK_LEFT && wp != VK_RIGHT && wp != VK_HOME && wp != VK_END && wp != VK_RETURN &&
               wp != VK_SPACE);
      return 0;
    case WM_MOVE:
    case WM_SIZE:
      if (msg == WM_SIZE) {
        if (wp == SIZE_MINIMIZED) {
          s.minimised = true;
          s.set.show_type = 6;
        } else {
          s.minimised = false;
          s.set.show_type = wp == SIZE_MAXIMIZED ? 3 : 1;
        }
      }
      // The place and size are kept only in the normal state, so a minimised or maximised window
      // does not overwrite the rectangle to come back to.
      if (!IsIconic(w) && !IsZoomed(w)) {
        RECT r;
        GetWindowRect(w, &r);
        s.set.window[0] = r.left;
        s.set.window[1] = r.top;
        s.set.window[2] = r.right - r.left;
        s.set.window[3] = r.bottom - r.top;
      }
      done = false;
      return 0;
    case WM_SETCURSOR:
      if (s.help_mode) {
        // The cursor is set at each of these messages; otherwise default handling would bring back
        // the normal one as soon as the mouse moves.
        SetCursor(s.help_cursor);
        return TRUE;
      }
      done = false;
      return 0;
    default: done = false; return 0;
  }
}

// Builds the open panel's text afresh from the settings and the conversation, so a repaint is
// enough to show a change. The first line is the title and the others are "label, tab, value", the
// form paint() splits. With no panel open the list is empty.
std::vector<std::string> prt_panel_lines() {
  PrtState& s = S();
  std::vector<std::string> out;
  auto row = [&](UINT label, const std::string& value) { out.push_back(prt_text(label) + "\t" + value); };
  switch (s.set.print_status_shown) {
    case kPanelSession: {
      out.push_back(prt_text(22042));
      row(22005, model_name());
      // With a session up the name comes from the conversation, before that from the settings.
      // Trailing blanks are cut from either one.
      std::string dev = prt_conv().session_up ? prt_conv().id.device : s.set.vdev1;
      while (!dev.empty() && dev.back() == ' ') dev.pop_back();
      row(22006, dev);
      row(22007, s.set.msgq);
      break;
    }
    case kPanelOptions:
      out.push_back(prt_text(22043));
      row(22011, on_off(s.set.active));
      row(22012, on_off(prt_conv().settings.trace));
      row(22013, on_off(s.set.hex_dump));
      break;
    case kPanelLocal: {
      out.push_back(prt_text(22044));
      const UINT model = s.set.model == scs::kModel5224 ? 22023 : s.set.model == scs::kModel5219 ? 22024 : 22025;
      row(22016, prt_text(model));
      row(22017, printer_device_name() + prt_text(22056) + printer_port());
      row(22018, prt_text(s.set.cpi_override ? 22028 : 22027));
      break;
    }
    case kPanelNetwork: {
      out.push_back(prt_text(22045));
      row(22000, printer_device_name() + prt_text(22057) + printer_port());
      // The disk the spooled files go to.
      std::string host = ".";
      const std::string name = printer_device_name();
      // A name with a colon in second place is read as a path with a drive letter, and the drive's
      // directory is looked up. Otherwise the current directory stands for the disk.
      if (name.size() > 1 && name[1] == ':') nbwin::dos::drive_root(name[0], host);
      struct statvfs v {};
      char buf[128] = "";
      if (statvfs(host.c_str(), &v) == 0) {
        // Widened before the multiplication, so large disks do not overflow. 1,000,000 free blocks
        // of 4096 bytes give 4,000,000 KB.
        const unsigned long long free_kb = static_cast<unsigned long long>(v.f_bavail) * v.f_frsize / 1024;
        const unsigned long long total_kb = static_cast<unsigned long long>(v.f_blocks) * v.f_frsize / 1024;
        std::string f = prt_text(22093);
        // Text 22093 is used as the format, so a translation must keep two %llu fields, free space
        // first and total second. When statvfs fails the value stays empty.
        std::snprintf(buf, sizeof buf, f.empty() ? "%llu KB free of %llu KB" : f.c_str(), free_kb, total_kb);
      }
      row(22001, buf);
      // Fills the third row, which this panel has no value for.
      out.push_back("");
      break;
    }
    default: break;
  }
  return out;
}

std::string prt_status_left() {
  PrtState& s = S();
  std::string t;
  // The name is looked for in the conversation, then in the settings, and last comes text 22026.
  // Trailing blanks go before the cut to ten characters.
  if (prt_conv().session_up) t = prt_conv().id.system;
  if (t.empty()) t = s.set.system;
  if (t.empty()) t = prt_text(22026);
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t.substr(0, 10);
}

std::string prt_status_right() {
  if (!prt::HasPrinterDC()) return prt_text(22065);
  if (S().page_layout_running) return prt_text(22068);
  return prt_text(22066);
}

// ---- printer check and choice ---------------------------------------------

int PrinterCheck() {
  // Gives 1 when there is a printer to go on with and 0 when there is none. A choice made here is
  // put into both the settings and the device part, so the two do not differ.
  PrtState& s = S();
  std::string& pc = s.set.pc_printer;
  // An empty choice is accepted as long as the desktop has a default printer. It is left empty,
  // not filled in.
  if (pc.empty()) {
    if (prt_default_printer().empty()) {
      prt_warning(268);
      return 0;
    }
    return 1;
  }
  const auto installed = prt_installed_printers();
  if (installed.empty()) {
    prt_warning(268);
    return 0;
  }
  std::string fixed;
  switch (prt_match_printer(pc, installed, fixed)) {
    case PrtMatch::Exact: return 1;
    case PrtMatch::OtherPort:
      // The printer is there but on another port, so the corrected choice is taken over without a
      // question.
      pc = fixed;
      prt::device().pc_printer = pc;
      return 1;
    case PrtMatch::None: break;
  }
  const std::string device = pc.substr(0, pc.find(','));
  char buf[512];
  // Text 270 serves as the format for the device name, so it must hold one string field.
  wsprintf(buf, prt_text(270).c_str(), device.c_str());
  HWND logo = FindWindow("NB400Signon", nullptr);
  if (logo) SendMessage(logo, WM_TIMER, 0, 0);
  // Yes takes the default printer. Any other answer opens the list, and its outcome becomes the
  // result.
  if (MessageBox(s.main, buf, nullptr, MB_YESNO | MB_ICONEXCLAMATION) != IDYES) return PrinterSelection();
  const std::string def = prt_default_printer();
  if (def.empty()) {
    prt_warning(268);
    return 0;
  }
  pc = def;
  prt::device().pc_printer = pc;
  return 1;
}

int PrinterSelection() {
  PrtState& s = S();
  // 1 comes from a printer taken in the dialog. Cancel gives 0 and a dialog that could not be made
  // gives -1, and both count as no choice.
  return DialogBox(s.language, "PRTSEL", s.main, reinterpret_cast<DLGPROC>(&FDLGPRSELPROC)) == 1;
}

// ---- dialogs ----------------------------------------------------------------

extern "C" BOOL FDLGEXITPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG: {
      // Held to 1 to 3 because the text ids are computed from it: kind 2 uses 936 as the title and
      // 933 as the question.
      const int kind = std::clamp(static_cast<int>(lp), 1, 3);
      SetWindowText(dlg, prt_text(static_cast<UINT>(934 + kind)).c_str());
      SetDlgItemText(dlg, 150, prt_text(static_cast<UINT>(931 + kind)).c_str());
      CenterWindow(dlg);
      return TRUE;
    }
    case WM_COMMAND:
      if (wp == 100 || wp == 2 || wp == 101) {
        // The id of the button is the dialog's result, so the caller can tell the answers apart.
        EndDialog(dlg, static_cast<int>(wp));
        return TRUE;
      }
      return FALSE;
    default: return FALSE;
  }
}

extern "C" BOOL FDLGPRSELPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  PrtState& s = S();
  const std::string on = prt_text(402);
  auto take = [&](const std::string& line) {
    // An empty separator would be found at position 0 and give an empty device name, so it counts
    // as not found and the dialog stays open.
    const size_t at = on.empty() ? std::string::npos : line.find(on);
    if (at == std::string::npos) return false;
    const std::string device = line.substr(0, at), port = line.substr(at + on.size());
    char value[256];
    GetProfileString("devices", device.c_str(), "", value, sizeof value);
    const std::string v = value;
    // The line has no driver, so it comes from the [devices] entry. With " on " as separator,
    // "Laser on LPT1:" and the entry "DRV,LPT1:" give "Laser,DRV,LPT1:".
    s.set.pc_printer = device + "," + v.substr(0, v.find(',')) + "," + port;
    EndDialog(dlg, 1);
    return true;
  };
  switch (msg) {
    case WM_INITDIALOG: {
      const std::string def = prt_default_printer();
      const auto installed = prt_installed_printers();
      if (on.empty()) prt_warning(263);
      if (def.empty() || installed.empty()) prt_warning(268);
      if (!def.empty()) {
        // Shown in the same form as the lines of the list, so that button 103 can hand it to
        // take() as well.
        const std::string shown = def.substr(0, def.find(',')) + on + def.substr(def.rfind(',') + 1);
        SetDlgItemText(dlg, 105, shown.c_str());
      }
      for (const std::string& line : prt_selection_lines(installed, on))
        SendDlgItemMessage(dlg, 102, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
      CenterWindow(dlg);
      return TRUE;
    }
    case WM_COMMAND: {
      const int id = LOWORD(wp);
      // The notification code is in the high word of lp, and the control's id in wp. A double
      // click on a line does the same as the OK button.
      if (id == 100 || (id == 102 && HIWORD(static_cast<DWORD>(lp)) == LBN_DBLCLK)) {
        const LRESULT sel = SendDlgItemMessage(dlg, 102, LB_GETCURSEL, 0, 0);
        // Nothing is selected, so the dialog stays open.
        if (sel < 0) return TRUE;
        char line[300];
        SendDlgItemMessage(dlg, 102, LB_GETTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(line));
        take(line);
        return TRUE;
      }
      if (id == 103) {
        char line[300];
        GetDlgItemText(dlg, 105, line, sizeof line);
        take(line);
        return TRUE;
      }
      if (id == 2 || id == 101) {
        EndDialog(dlg, 0);
        return TRUE;
      }
      return FALSE;
    }
    default: return FALSE;
  }
}

extern "C" BOOL FDLGCOMMERRPROC_PRT(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      // The control ids double as the keys of the texts, so the dialog template and
      // prt_commerr_item must use the same numbers.
      for (int item : {101, 104, 105, 106}) SetDlgItemText(dlg, item, prt_commerr_item(item).c_str());
      if (HWND h = GetDlgItem(dlg, 102)) ShowWindow(h, SW_HIDE);
      CenterWindow(dlg);
      return TRUE;
    case WM_COMMAND:
      if (wp == 2 || wp == 100) {
        EndDialog(dlg, static_cast<int>(wp));
        return TRUE;
      }
      return FALSE;
    // Closing the window gives the same result as button 2.
    case WM_CLOSE: EndDialog(dlg, 2); return TRUE;
    default: return FALSE;
  }
}

extern "C" BOOL FDLGCOMMSTSPROC_PRT(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  PrtState& s = S();
  switch (msg) {
    case WM_INITDIALOG:
      for (int item : {111, 101, 102, 103, 104, 105, 106, 107})
        SetDlgItemText(dlg, item, prt_commsts_item(item).c_str());
      CheckDlgButton(dlg, 108, prt_conv().settings.trace ? 1 : 0);
      CheckDlgButton(dlg, 109, s.set.hex_dump ? 1 : 0);
      CenterWindow(dlg);
      return TRUE;
    case WM_COMMAND:
      if (wp == 100) {
        // The trace switch is held twice, in the running conversation and in the settings to be
        // saved. Both are set, so the change works at once and can be saved. The hex dump is
        // likewise passed on to scs.
        prt_conv().settings.trace = IsDlgButtonChecked(dlg, 108) != 0;
        s.set.trace = prt_conv().settings.trace;
        s.set.hex_dump = IsDlgButtonChecked(dlg, 109) != 0;
        scs::set_hex_dump(s.set.hex_dump);
        EndDialog(dlg, 100);
        return TRUE;
      }
      if (wp == 2) {
        // The check boxes are read only at button 100, so leaving this way changes nothing.
        EndDialog(dlg, 2);
        return TRUE;
      }
      return FALSE;
    case WM_CLOSE: EndDialog(dlg, 2); return TRUE;
    default: return FALSE;
  }
}

BOOL prt_signon_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  // The caller passes a pointer to such a record in lp, so its own type must have the same members
  // in the same order.
  struct Args {
    std::string partner, user, password;
  };
  // Kept between messages, as the pointer comes only with WM_INITDIALOG. It serves one sign-on
  // dialog at a time.
  static Args* args = nullptr;
  switch (msg) {
    case WM_INITDIALOG: {
      args = reinterpret_cast<Args*>(lp);
      char cap[128];
      GetWindowText(dlg, cap, sizeof cap);
      SetWindowText(dlg, (std::string(cap) + " - " + args->partner).c_str());
      // Ten characters at most, which fit the 16-byte buffers used below.
      SendDlgItemMessage(dlg, 123, EM_LIMITTEXT, 10, 0);
      SendDlgItemMessage(dlg, 125, EM_LIMITTEXT, 10, 0);
      // Button 101 stays off until both fields have text; the edit controls' messages turn it on
      // and off below.
      EnableWindow(GetDlgItem(dlg, 101), FALSE);
      return TRUE;
    }
    case WM_COMMAND: {
      const int id = LOWORD(wp);
      char u[16] = "", p[16] = "";
      GetDlgItemText(dlg, 123, u, sizeof u);
      GetDlgItemText(dlg, 125, p, sizeof p);
      if (id == 123 || id == 125) EnableWindow(GetDlgItem(dlg, 101), u[0] && p[0]);
      // Tested again here, so an empty name or password is not handed back however the command was
      // sent.
      if (id == 101 && u[0] && p[0]) {
        args->user = u;
        args->password = p;
        EndDialog(dlg, 101);
      } else if (id == 2 || id == 102) {
        // Leaves the caller's record unchanged; the result 102 tells that the sign-on was given
        // up.
        EndDialog(dlg, 102);
      } else if (id == 103) {
        WinHelp(dlg, S().help_file.c_str(), HELP_CONTEXT, 980);
      }
      return TRUE;
    }
    default: return FALSE;
  }
}
