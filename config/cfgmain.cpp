// The configuration program's main window: RunConfiguration and its own
// message loop, the device list with dragging, the owner-drawn command
// buttons, the commands and F1 help.
#include <algorithm>
#include <cstring>

#include "cfglock.h"
#include "cfgprogram.h"
#include "sharedhelpers.h"
#include "win/help.h"

namespace {

// Runs a modeless dialog as a program's main window and returns what the user chose: a device
// number, kCfgStartAll, or 0 for leaving. RunConfiguration fills the shared state, builds the
// window and pumps messages until end_program posts the quit message whose code becomes the
// result. Buttons, menu, double clicks and posted messages all meet in command, which checks the
// lock or the button states where needed. In the state's device list a negative number marks a
// running device, while the list box keeps the positive number as item data; code that moves
// between the two must convert the sign.
CfgIdleHook g_idle_hook = nullptr;
// The original window procedures, called by the subclass procedures. One is enough for all command
// buttons because they share a window class.
WNDPROC g_list_proc = nullptr;
WNDPROC g_button_proc = nullptr;

// The ids must stay consecutive: layout, icons and captions are all computed from the distance to
// the first one.
constexpr int kButtonFirst = kCmdNew, kButtonLast = kCmdLock;
constexpr int kIdListFrame = 14610, kIdListTop = 14611;
constexpr UINT kSysAbout = 513;

CfgProgramState& st() { return cfg_program(); }

// -1 when no row is selected (LB_ERR) or the list box does not exist yet; callers test for a
// negative value before indexing the list.
int selected_position() {
  return st().list_box ? static_cast<int>(SendMessage(st().list_box, LB_GETCURSEL, 0, 0)) : -1;
}

void set_state(int id, bool on) {
  // The button and the menu item share one id, and either may be absent, as in the open mode,
  // which gets no menu.
  if (HWND item = GetDlgItem(st().window, id)) EnableWindow(item, on);
  if (HMENU menu = GetMenu(st().window)) EnableMenuItem(menu, static_cast<UINT>(id), on ? MF_ENABLED : MF_GRAYED);
}

void update_buttons() {
  const CfgButtons b = cfg_button_states(selected_position());
  set_state(kCmdOpen, b.open);
  set_state(kCmdStartAll, b.start_all);
  if (st().mode != kCfgModeOpen) {
    set_state(kCmdModify, b.modify);
    set_state(kCmdDelete, b.del);
    set_state(kCmdGlobal, b.global);
  }
}

// Rebuilds the list box from the device list and selects row `select`; -1 leaves no row selected.
// The box is hidden meanwhile so that the rows are not painted one by one.
void fill_list(int select) {
  HWND lb = st().list_box;
  ShowWindow(lb, SW_HIDE);
  SendMessage(lb, LB_RESETCONTENT, 0, 0);
  for (int d : st().list) {
    const std::string line = cfg_list_line(d);
    const int at = static_cast<int>(SendMessage(lb, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str())));
    SendMessage(lb, LB_SETITEMDATA, static_cast<WPARAM>(at), std::abs(d));
  }
  SendMessage(lb, LB_SETCURSEL, static_cast<WPARAM>(select), 0);
  ShowWindow(lb, SW_SHOW);
  // LB_SETCURSEL sends no LBN_SELCHANGE, so the buttons have to be updated here.
  update_buttons();
}

// Finds the device whether it is running or not, as the sign is ignored; -1 when it is not in the
// list.
int position_of(int device) {
  for (size_t i = 0; i < st().list.size(); ++i)
    if (std::abs(st().list[i]) == device) return static_cast<int>(i);
  return -1;
}

void warn(UINT id, const std::string& arg = {}) {
  std::string text = cfg_text(id);
  if (text.empty()) return;
  // Without an argument the text is shown as it stands, so a percent sign in it is not taken as a
  // format.
  if (!arg.empty()) {
    char buf[1024];
    wsprintf(buf, text.c_str(), arg.c_str());
    text = buf;
  }
  MessageBox(st().window, text.c_str(), st().caption.c_str(), MB_OK | MB_ICONEXCLAMATION);
}

// Only posts the quit message; the window stays alive until the loop in RunConfiguration has
// ended. The wait cursor is for a single device about to be opened.
void end_program(int result) {
  if (result > 0 && result != kCfgStartAll) SetCursor(LoadCursor(0, IDC_WAIT));
  PostQuitMessage(result);
}

// Lock bit 1 guards New, Modify, Delete and Global settings.
bool lock_passes() {
  // The keys are read at each command, so a lock set meanwhile by another program takes effect at
  // once.
  const LockKeys k = lock_read(st().ini_file);
  return !(k.object1 & kLockConfig) || AskLockPassword(st().window) == 1;
}

// In new mode the window is still hidden, so a refused password or a cancelled dialog must end the
// program; otherwise an invisible window would go on running.
void command_new() {
  if (!lock_passes()) {
    update_buttons();
    if (st().new_mode) end_program(0);
    return;
  }
  const int created = cfg_run_new();
  if (created <= 0) {
    if (st().new_mode) end_program(0);
    return;
  }
  // Selecting the new device comes first, because the Open command posted below acts on the
  // selected row.
  fill_list(position_of(created));
  if (st().new_mode) {
    // Cleared so that a later cancelled New returns to the list instead of ending the program.
    st().new_mode = false;
    PostMessage(st().window, WM_COMMAND, kCmdOpen, 0);
  }
}

void command_modify() {
  if (!lock_passes()) return update_buttons();
  const int at = selected_position();
  if (at < 0) return;
  const int d = st().list[static_cast<size_t>(at)];
  // The absolute value is needed as index, since the entry of a running device is negative.
  const CfgRecord& r = st().records[static_cast<size_t>(std::abs(d))];
  if (d < 0 || r.kind == kCfgKindNone) return warn(612);
  cfg_run_modify(d);
  // The rebuild shows the changed data, and the same row stays selected because modifying does not
  // go through the list order here.
  fill_list(at);
}

void command_delete() {
  if (!lock_passes()) return update_buttons();
  const int at = selected_position();
  if (at < 0) return;
  const int d = st().list[static_cast<size_t>(at)];
  // The test for a negative number must come first, as d is used as index right after it.
  if (d < 0 || st().records[static_cast<size_t>(d)].kind == kCfgKindNone) return warn(612);
  const std::string text = cfg_text(611);
  char buf[1024];
  wsprintf(buf, text.c_str(), st().titles[static_cast<size_t>(d)].c_str());
  if (MessageBox(st().window, buf, st().caption.c_str(), MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK) return;
  cfg_delete_device(d);
  // The selected row is gone, so no row is selected and the buttons follow that.
  fill_list(-1);
}

void command(int id) {
  const int at = selected_position();
  switch (id) {
    case kCmdNew: return command_new();
    case kCmdModify: return command_modify();
    case kCmdDelete: return command_delete();
    case kCmdOpen:
      // The button states are asked again because a double click or a posted command gets here
      // without passing the button. A running device is returned as its positive number.
      if (at >= 0 && cfg_button_states(at).open) end_program(std::abs(st().list[static_cast<size_t>(at)]));
      return;
    case kCmdGlobal:
      if (lock_passes()) cfg_run_global();
      return update_buttons();
    case kCmdLock:
      ConfigureLock(st().window);
      return update_buttons();
    case kCmdStartAll:
      if (cfg_button_states(at).start_all) end_program(kCfgStartAll);
      return;
    case kCmdExit:
    // The dialog manager sends IDCANCEL for the Esc key, which therefore leaves the program like
    // Exit.
    case IDCANCEL: return end_program(0);
    case kCmdHelpContents: WinHelp(st().window, st().help_file.c_str(), HELP_CONTENTS, 0); return;
    case kCmdHelpTopic: WinHelp(st().window, st().help_file.c_str(), HELP_CONTEXT, 280); return;
    case kCmdHelpWindows: WinHelp(st().window, "VLMHELP.HLP", HELP_CONTENTS, 0); return;
    case kCmdAbout: ShowAboutBox(st().instance, st().window); return;
    default: return;
  }
}

// F1 in any dialog box of the program; the help topic of the main window
// when that is the active one.
LRESULT MSGFILTERHOOKFUNC(int code, WPARAM wParam, LPARAM lParam) {
  const MSG* m = reinterpret_cast<const MSG*>(lParam);
  // Ctrl+F1 is let through; plain F1 is swallowed by returning 1, which makes the message loop
  // drop it.
  if (code == MSGF_DIALOGBOX && m && m->message == WM_KEYDOWN && m->wParam == VK_F1 &&
      !(GetKeyState(VK_CONTROL) & 0x8000)) {
    if (GetActiveWindow() == st().window) WinHelp(st().window, st().help_file.c_str(), HELP_CONTEXT, 910);
    return 1;
  }
  // The next hook in the chain is found through the stored handle, so it must be kept as long as
  // the hook is installed.
  return DefHookProc(code, wParam, lParam, &st().hook);
}

// ---- Drawing the command buttons ----------------------------------------------

void layout_buttons(HWND dlg) {
  HDC dc = GetDC(dlg);
  const int dpi_x = GetDeviceCaps(dc, LOGPIXELSX), dpi_y = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(dlg, dc);
  // The control's rectangle in client coordinates of the dialog, which MoveWindow expects for a
  // child; all zero when there is no such control.
  auto rect_of = [&](int id) {
    RECT r{};
    if (HWND w = GetDlgItem(dlg, id)) {
      GetWindowRect(w, &r);
      ScreenToClient(dlg, reinterpret_cast<POINT*>(&r.left));
      ScreenToClient(dlg, reinterpret_cast<POINT*>(&r.right));
    }
    return r;
  };
  if (dpi_x >= 72 && dpi_x <= 96 && dpi_y >= 72 && dpi_y <= 96)
    if (HWND top = GetDlgItem(dlg, kIdListTop)) {
      const RECT r = rect_of(kIdListTop);
      // Moved down by 7 and made 7 lower, so the bottom edge stays where it was.
      MoveWindow(top, r.left, r.top + 7, r.right - r.left, std::max(0, static_cast<int>(r.bottom - r.top) - 7), TRUE);
    }
  const RECT frame = rect_of(kIdListFrame);
  // 577 is exactly the width of six small buttons, 6 * 97 - 5, so the large set is taken only when
  // the frame is wider than that row.
  st().large_buttons = frame.right - frame.left > 577;
  const int w = st().large_buttons ? 124 : 97, h = st().large_buttons ? 86 : 71;
  // Neighbours overlap by one pixel so that their borders fall together: small buttons start at 0,
  // 96, 192 and so on.
  for (int k = 0; k <= kButtonLast - kButtonFirst; ++k)
    if (HWND b = GetDlgItem(dlg, kButtonFirst + k)) MoveWindow(b, k * (w - 1), 0, w, h, TRUE);
  const RECT lr = rect_of(kIdDeviceList);
  MoveWindow(st().list_box, frame.left, lr.top, frame.right - frame.left, lr.bottom - lr.top, TRUE);
  RECT wr, cr;
  GetWindowRect(dlg, &wr);
  GetClientRect(dlg, &cr);
  const int nonclient_h = (wr.bottom - wr.top) - cr.bottom;
  // Six buttons with five overlaps take 6 * w - 5 pixels, and one is added: 578 for small and 740
  // for large buttons. The width of the window borders is added below, since MoveWindow takes the
  // outer size.
  const int width = 6 * w - 5 + 1;
  MoveWindow(dlg, wr.left, wr.top, width + (wr.right - wr.left - cr.right), wr.bottom - wr.top + nonclient_h - 1, TRUE);
  const int base = st().large_buttons ? 130 : 110;
  // In the order draw_button picks them: normal, pressed, focused. RunConfiguration deletes them
  // at the end.
  for (int i = 0; i < 3; ++i) st().bitmaps[i] = LoadBitmap(st().language, MAKEINTRESOURCE(base + i));
  for (int i = 0; i < 6; ++i) st().icons[i] = LoadIcon(st().language, MAKEINTRESOURCE(120 + i));
}

void draw_button(const DRAWITEMSTRUCT& di) {
  HDC dc = di.hDC;
  const RECT r = di.rcItem;
  HBRUSH grey = CreateSolidBrush(RGB(192, 192, 192));
  FillRect(dc, &r, grey);
  DeleteObject(grey);
  const bool pressed = di.itemState & ODS_SELECTED;
  // Pressed wins over focused, as a button held down usually has the focus as well.
  const int which = pressed ? 1 : (di.itemState & ODS_FOCUS) ? 2 : 0;
  if (HBITMAP bmp = st().bitmaps[which]) {
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, bmp);
    BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, mem, 0, 0, SRCCOPY);
    // The bitmap must leave the memory DC before that is deleted, because it is used again for the
    // next button.
    SelectObject(mem, old);
    DeleteDC(mem);
  } else {
    // Without the bitmap a plain frame is drawn, darker while pressed, so the button can still be
    // seen.
    HBRUSH edge = CreateSolidBrush(pressed ? RGB(64, 64, 64) : RGB(128, 128, 128));
    FrameRect(dc, &r, edge);
    DeleteObject(edge);
  }
  const int id = static_cast<int>(di.CtlID);
  // The captions lie in two blocks of six texts, first lines and then second lines; an empty
  // second text makes a one-line button.
  const std::string first = cfg_text(static_cast<UINT>(id + 253)), second = cfg_text(static_cast<UINT>(id + 259));
  const bool two = !second.empty();
  const bool large = st().large_buttons;
  // Icon and text both move two pixels right and down while pressed.
  const int shift = pressed ? 2 : 0;
  const int icon_top = large ? (two ? 11 : 14) : (two ? 6 : 9);
  const int centre_above = large ? 20 : (two ? 17 : 15);
  const int width = r.right - r.left;
  if (HICON icon = st().icons[std::clamp(id - kButtonFirst, 0, 5)])
    DrawIcon(dc, r.left + width / 2 - 16 + shift, r.top + icon_top + shift, icon);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, (di.itemState & ODS_DISABLED) ? RGB(128, 128, 128) : RGB(0, 0, 0));
  HGDIOBJ old_font = st().font ? SelectObject(dc, st().font) : 0;
  TEXTMETRIC tm{};
  GetTextMetrics(dc, &tm);
  const int line_h = tm.tmHeight;
  const int centre = r.bottom - centre_above + shift;
  // Two lines meet at the centre, a single one is centred on it. For a small button with bottom 71
  // and line height 13, two lines start at 41 and 54, and a single one at 56 - 6 = 50.
  int y = centre - (two ? line_h : line_h / 2);
  for (const std::string& line : {first, second}) {
    if (line.empty()) continue;
    RECT lr{r.left + shift, y, r.right + shift, y + line_h};
    DrawText(dc, line.c_str(), -1, &lr, DT_CENTER | DT_SINGLELINE);
    y += line_h;
  }
  if (old_font) SelectObject(dc, old_font);
}

LRESULT CALLBACK FCFGBTNPROC(HWND w, UINT msg, WPARAM wParam, LPARAM lParam) {
  // The original procedure runs first so that the click is completed; then the focus returns to
  // the list, where the arrow keys are of use.
  const LRESULT r = CallWindowProc(g_button_proc, w, msg, wParam, lParam);
  if (msg == WM_LBUTTONUP && st().list_box) SetFocus(st().list_box);
  return r;
}

// Window enumerator: titles of running sessions.
BOOL FRTVTITLE(HWND w, LPARAM) {
  char cls[41] = "";
  GetClassName(w, cls, sizeof cls);
  int n = 0;
  // The device number is read from the window's extra bytes, at an offset that depends on the
  // class. The signed cast turns 0xFFFF into -1, which the range check below rejects.
  if (std::strcmp(cls, "KX400DSP5250") == 0) n = static_cast<int16_t>(GetWindowWord(w, 0));
  else if (std::strcmp(cls, "KX400PrtClass") == 0) n = static_cast<int16_t>(GetWindowWord(w, 30));
  // Returning TRUE continues the enumeration; the range check also protects the indexing of
  // records and titles.
  if (n < 1 || n > kCfgMaxDevices) return TRUE;
  char caption[128] = "";
  GetWindowText(w, caption, sizeof caption);
  const size_t prefix = cfg_text(993).size();
  // The prefix is skipped by its length alone, without comparing it. A caption no longer than the
  // prefix gives an empty rest and so the default title.
  const std::string rest = std::strlen(caption) > prefix ? std::string(caption + prefix) : std::string();
  const int kind = st().records[static_cast<size_t>(n)].kind;
  st().titles[static_cast<size_t>(n)] = rest.empty() ? cfg_default_title(kind, n) : rest;
  return TRUE;
}

}  // namespace

std::string cfg_item_text(HWND dlg, int id, int limit) {
  std::string buf(static_cast<size_t>(limit) + 1, '\0');
  GetDlgItemText(dlg, id, buf.data(), limit + 1);
  buf.resize(std::strlen(buf.c_str()));
  return buf;
}

void cfg_set_idle_hook(CfgIdleHook hook) { g_idle_hook = hook; }

// Lets the user reorder devices with the mouse. A press on the row where the button was last
// released starts a drag, moves carry the row along in the list box, and the release turns the
// box's order into the device list and stores it. Other messages go straight to the original
// procedure.
extern "C" LRESULT FCFG1LBPROC(HWND lb, UINT msg, WPARAM wParam, LPARAM lParam) {
  CfgProgramState& s = st();
  if (msg != WM_LBUTTONDOWN && msg != WM_MOUSEMOVE && msg != WM_LBUTTONUP)
    return CallWindowProc(g_list_proc, lb, msg, wParam, lParam);
  const int count = static_cast<int>(SendMessage(lb, LB_GETCOUNT, 0, 0));
  auto row_at = [&](LPARAM lp) {
    // The signed cast matters because a captured mouse can report positions above the list as
    // negative. With top row 3 and item height 16, y = 35 gives row 3 + 2 = 5, and y = -4 gives 2.
    const int y = static_cast<int16_t>(HIWORD(lp));
    const int top = static_cast<int>(SendMessage(lb, LB_GETTOPINDEX, 0, 0));
    return top + (y < 0 ? -1 : y / std::max(1, s.item_height));
  };
  switch (msg) {
    case WM_LBUTTONDOWN: {
      const int row = row_at(lParam);
      // A first click on another row only selects it; pressing there again starts the drag. The
      // range check excludes the empty area below the last row.
      if (row == s.released_row && row >= 0 && row < count) {
        s.dragging = true;
        s.drag_device = static_cast<int>(SendMessage(lb, LB_GETITEMDATA, static_cast<WPARAM>(row), 0));
        char text[256] = "";
        SendMessage(lb, LB_GETTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(text));
        s.drag_text = text;
        SetCursor(LoadCursor(0, IDC_SIZENS));
        SetCapture(lb);
      }
      break;
    }
    case WM_MOUSEMOVE:
      if (s.dragging && (wParam & MK_LBUTTON) && count > 0) {
        const int row = std::clamp(row_at(lParam), 0, count - 1);
        const int cur = static_cast<int>(SendMessage(lb, LB_GETCURSEL, 0, 0));
        if (cur >= 0 && row != cur) {
          // Deleting the row loses its text and item data, so both are put back from what was
          // saved at the press. Dragging A from row 0 to row 2 in A B C D gives B C A D, and the
          // new selection is where the next move starts from.
          SendMessage(lb, LB_DELETESTRING, static_cast<WPARAM>(cur), 0);
          SendMessage(lb, LB_INSERTSTRING, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(s.drag_text.c_str()));
          SendMessage(lb, LB_SETITEMDATA, static_cast<WPARAM>(row), s.drag_device);
          SendMessage(lb, LB_SETCURSEL, static_cast<WPARAM>(row), 0);
        }
        SetCursor(LoadCursor(0, IDC_SIZENS));
        // The original procedure must not see the move, or it would change the selection by
        // itself.
        return 0;
      }
      break;
    case WM_LBUTTONUP: {
      // The list box finishes its own handling of the click before the order is read back.
      const LRESULT r = CallWindowProc(g_list_proc, lb, msg, wParam, lParam);
      s.released_row = row_at(lParam);
      if (s.dragging) ReleaseCapture();
      s.dragging = false;
      SetCursor(LoadCursor(0, IDC_ARROW));
      // The list's order becomes the device list's.
      std::vector<int> list;
      for (int i = 0; i < count; ++i) {
        const int d = static_cast<int>(SendMessage(lb, LB_GETITEMDATA, static_cast<WPARAM>(i), 0));
        // The item data has no sign, so the mark for a running device is restored from its record.
        list.push_back(s.records[static_cast<size_t>(d)].running ? -d : d);
      }
      s.list = list;
      // Written in the list's order; a file that already holds it is left alone.
      if (!cfg_dev_list_stored()) cfg_store_dev_list();
      update_buttons();
      return r;
    }
    default: break;
  }
  return CallWindowProc(g_list_proc, lb, msg, wParam, lParam);
}

extern "C" BOOL FDLGCFG1PROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG: return TRUE;
    case WM_COMMAND: {
      const int id = static_cast<int>(wParam);
      if (id == kIdDeviceList) {
        // In 16-bit messages wParam is the control id alone, and the notification code is the high
        // word of lParam.
        const int code = HIWORD(lParam);
        if (code == LBN_SELCHANGE) update_buttons();
        if (code == LBN_DBLCLK) command(st().mode == kCfgModeOpen ? kCmdOpen : kCmdModify);
        return TRUE;
      }
      command(id);
      return TRUE;
    }
    case WM_DRAWITEM: {
      const auto* di = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (di && di->CtlType == ODT_BUTTON) draw_button(*di);
      return TRUE;
    }
    case WM_CTLCOLOR:
      // The brush handle itself is the result of this message; a stock brush must not be deleted.
      if (HIWORD(lParam) == CTLCOLOR_DLG) return static_cast<BOOL>(GetStockObject(LTGRAY_BRUSH));
      return FALSE;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == kSysAbout || wParam == kSysAbout) {
        ShowAboutBox(st().instance, dlg);
        return TRUE;
      }
      return FALSE;
    case WM_CLOSE:
      end_program(0);
      return TRUE;
    default: return FALSE;
  }
}

int RunConfiguration(HINSTANCE instance, HINSTANCE language, int device, const char* ini_file, HWND caller,
                     const char* caption, const char* program_dir, const uint8_t* in_use, int mode) {
  // The reset comes first because everything below, including the helpers that read the shared
  // state, builds on it.
  cfg_program_reset();
  CfgProgramState& s = st();
  s.instance = instance;
  s.language = language;
  s.ini_file = ini_file ? ini_file : "";
  s.caption = caption ? caption : "";
  s.program_dir = program_dir ? program_dir : "";
  s.mode = mode;
  s.new_mode = mode == kCfgModeNew;
  s.caller = caller;
  LockRunState& lock = lock_run_state();
  // AskLockPassword takes these from the lock's run state; without them it would look in no valid
  // file and find no dialog.
  lock.ini_file = s.ini_file;
  lock.language = language;
  lock.caption = s.caption;
  shared_helpers_state().language = language;
  shared_helpers_state().caption = s.caption;
  s.languages = cfg_lang_table(language);
  cfg_load_devices(in_use);
  // After loading the devices, because the default titles need the records' kinds; the titles of
  // running sessions then replace the loaded ones.
  EnumWindows(reinterpret_cast<WNDENUMPROC>(&FRTVTITLE), 0);

  const char* tmpl = mode == kCfgModeOpen ? "CFG1OPEN" : "CFG1MAIN";
  s.window = CreateDialogParam(language, tmpl, 0, reinterpret_cast<DLGPROC>(&FDLGCFG1PROC), 0);
  if (!s.window) {
    warn(613);
    return 0;
  }
  if (mode != kCfgModeOpen)
    if (HMENU menu = LoadMenu(language, "CfgMenu")) SetMenu(s.window, menu);
  if (caller) {
    // The caller's window class must reserve extra bytes for this word, which holds our window
    // handle until the end.
    SetWindowWord(caller, 2, static_cast<WORD>(s.window));
    // In new mode the caller stays visible, since this window is not shown at first. The flag
    // records that we hid it, so that a caller hidden before is not shown at the end.
    if (mode != kCfgModeNew && IsWindowVisible(caller)) {
      ShowWindow(caller, SW_HIDE);
      s.caller_hidden = true;
    }
  }
  SetClassWord(s.window, GCW_HICON, static_cast<WORD>(LoadIcon(language, MAKEINTRESOURCE(100))));
  const std::string code = cfg_get(s.ini_file, "Common", "Language", 2);
  // The language code fills the two question marks: "DE" gives quilnDE.hlp. The program directory
  // is put in front unchanged, so it must end with a backslash.
  s.help_file = s.program_dir + cfg_fill_pattern("quiln??.hlp", code);
  s.hook = SetWindowsHook(WH_MSGFILTER, &MSGFILTERHOOKFUNC);
  s.list_box = GetDlgItem(s.window, kIdDeviceList);
  if (mode != kCfgModeOpen) {
    for (int id = kButtonFirst; id <= kButtonLast; ++id)
      if (HWND b = GetDlgItem(s.window, id)) {
        WNDPROC old = SubclassWindow(b, &FCFGBTNPROC);
        if (!g_button_proc) g_button_proc = old;
      }
    layout_buttons(s.window);
  }
  CenterWindow(s.window);
  RECT wr;
  GetWindowRect(s.window, &wr);
  // A window larger than the screen would be centred to negative coordinates; moving it to 0 keeps
  // its title and top left corner in reach.
  if (wr.left < 0 || wr.top < 0)
    SetWindowPos(s.window, 0, std::max(0, static_cast<int>(wr.left)), std::max(0, static_cast<int>(wr.top)), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER);
  int select = position_of(device);
  g_list_proc = SubclassWindow(s.list_box, &FCFG1LBPROC);
  s.item_height = std::max(1, static_cast<int>(SendMessage(s.list_box, LB_GETITEMHEIGHT, 0, 0)));
  fill_list(select);
  // Makes the preselected row draggable at the first press.
  s.released_row = select;
  // Posted, not sent, so that New starts inside the message loop; the window is not shown until
  // then.
  if (s.new_mode) PostMessage(s.window, WM_COMMAND, kCmdNew, 0);
  else ShowWindow(s.window, SW_SHOWNORMAL);

  int result = 0;
  for (;;) {
    MSG m;
    if (!PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
      // With a hook the loop does not wait but calls it again and again while the queue is empty;
      // without one it sleeps until a message comes.
      if (g_idle_hook) g_idle_hook(s.window);
      else WaitMessage();
      continue;
    }
    // PeekMessage hands out WM_QUIT like any other message, unlike GetMessage, so the end of the
    // loop must be tested here.
    if (m.message == WM_QUIT) {
      result = static_cast<int>(m.wParam);
      break;
    }
    // The dialog manager's filter sees the window's messages first, as for
    // a dialog box (F1 help).
    if ((m.hwnd == s.window || IsChild(s.window, m.hwnd)) && CallMsgFilter(&m, MSGF_DIALOGBOX)) continue;
    // Handles Tab, the arrow keys, Enter and Esc; a message it has processed must not be
    // dispatched a second time.
    if (IsDialogMessage(s.window, &m)) continue;
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
  if (s.hook) UnhookWindowsHook(WH_MSGFILTER, &MSGFILTERHOOKFUNC);
  s.hook = 0;
  for (HBITMAP& b : s.bitmaps)
    if (b) DeleteObject(b), b = 0;
  // Cleared before the window is destroyed, so the caller does not keep a dead handle.
  if (caller) SetWindowWord(caller, 2, 0);
  DestroyWindow(s.window);
  s.window = s.list_box = 0;
  // Only when the user left without a choice; after a device or Start all the caller stays hidden
  // and has to decide itself.
  if (s.caller_hidden && result == 0) ShowWindow(caller, SW_SHOWNORMAL);
  s.languages.clear();
  return result;
}
