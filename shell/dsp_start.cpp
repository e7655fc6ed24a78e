// The session start-up: configuration directory, device choice and the
// launch of further instances, then the fonts, buffers, profile, keyboard
// and the session window of a display device.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "dsp.h"
#include "dsp_dde.h"
#include "hotspot.h"
#include "profile.h"
#include "s5250.h"
#include "s5250conv.h"
#include "s5250dlg.h"
#include "s5250host.h"
#include "s5250kbd.h"
#include "s5250pcf.h"
#include "s5250pnt.h"
#include "s5250sts.h"
#include "s5250view.h"
#include "bindcomm.h"
#include "cfgfile.h"
#include "cfgprogram.h"
#include "locres.h"
#include "session.h"
#include "sharedhelpers.h"
#include "text.h"
#include "textjoin.h"
#include "win/file.h"

namespace {

constexpr const char* kSessionClass = "KX400DSP5250";

// Reads one value as a string of at most size characters. The buffer holds one more for the
// terminator, and a missing section or key gives an empty string through the empty default.
std::string ini_string(const char* section, const char* key, int size, const std::string& file) {
  std::string buf(static_cast<size_t>(size) + 1, '\0');
  GetPrivateProfileString(section, key, "", buf.data(), size + 1, file.c_str());
  // The string still has its full buffer length here; cutting it at the terminator makes empty()
  // and comparisons work for the callers.
  buf.resize(strlen(buf.c_str()));
  return buf;
}

std::string upper(std::string s) {
  // The detour over unsigned char matters for letters above 127, which would reach toupper as
  // negative numbers and are not allowed there.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string device_section(int n) { return "Device" + std::to_string(n); }

// The configured devices in list order, up to the first that stops a scan.
std::vector<int> scan_list() {
  const DspState& d = dsp_state();
  const std::string list = ini_string("Common", "DevList", 255, d.config_file);
  std::vector<int> out;
  for (int n : parse_dev_list(list)) {
    // A listed device without a DevType ends the scan instead of being skipped: with 1, 2 and 3
    // listed and no type for 2, only 1 is returned.
    if (ini_string(device_section(n).c_str(), "DevType", 18, d.config_file).empty()) break;
    out.push_back(n);
  }
  return out;
}

// The sign of the result carries the type: a display gives n, a printer -n, and 0 means unknown or
// not wanted. Kind 0 accepts both, 1 displays, 2 printers, so printer 3 gives -3 for kind 0 and 0
// for kind 1.
int signed_device(int n, int kind) {
  const std::string type = upper(ini_string(device_section(n).c_str(), "DevType", 18, dsp_state().config_file));
  const bool display = type == "DISPLAY", printer = type == "PRINTER";
  if ((kind == 0 || kind == 1) && display) return n;
  if ((kind == 0 || kind == 2) && printer) return -n;
  return 0;
}

// Takes the first device in scan order, or in reverse, whose entry in the table is zero and whose
// type fits. It reads the configuration file anew on each call and returns 0 when nothing is left,
// which ends the callers' loops.
int find_device(const InUseTable& in_use, int kind, bool from_end) {
  std::vector<int> list = scan_list();
  if (from_end) std::reverse(list.begin(), list.end());
  for (int n : list)
    if (!in_use[static_cast<size_t>(n)])
      if (int s = signed_device(n, kind)) return s;
  return 0;
}

// Starts the emulator for a device ("%s /N%d"); a failed start beeps.
bool launch(int device) {
  // The sign only picks the program; the switch gets the plain number. Device -4 runs
  // "nb400prt.exe /N4".
  const char* program = device < 0 ? "nb400prt.exe" : "nb400dsp.exe";
  char line[300];
  wsprintf(line, "%s /N%d", program, std::abs(device));
  // WinExec reports its errors as values below 32, so a larger result means the program was
  // started.
  if (WinExec(line, SW_SHOWNORMAL) >= 32) return true;
  MessageBeep(0);
  return false;
}

int fail_text(UINT id, const char* arg = nullptr) {
  // The return value is 0 so that StartSession can report and give up in one statement.
  CloseStartLogo();
  dsp_warning_text(dsp_state().control, id, arg);
  return 0;
}

// The session's own program ports: host commands started with WinExec, the
// sense-code table from the program's resources.
const SessionPorts kProgramPorts = {
    .win_exec = [](void*, const char* line) -> std::optional<unsigned> {
      return WinExec(line, SW_SHOWNORMAL);
    },
    .load_rcdata = [](void*, const char* name) -> std::span<const uint8_t> {
      // The library handle is looked up at each call, so the port table can be constant although
      // the library is loaded later. Without library or resource the caller gets an empty span.
      HINSTANCE res = dsp_state().own_res;
      if (!res) return {};
      HRSRC r = FindResource(res, name, RT_RCDATA);
      HGLOBAL g = r ? LoadResource(res, r) : 0;
      const void* p = g ? LockResource(g) : nullptr;
      if (!p) return {};
      // The span points into the loaded resource and is no copy, so it must not be used after
      // ReleaseResources frees the library.
      return {static_cast<const uint8_t*>(p), SizeofResource(res, r)};
    },
};

constexpr KbdPorts kKeyboardPorts = {
    .lang_text = [](void*, unsigned id) { return dsp_text(id); },
    .show_warning = [](void*, unsigned id) { ShowWarningById(dsp_state().session, id); },
    .main_window = [](void*) { return dsp_state().control; },
    .print_screen = [](void*) { PrintScreen(); },
};

constexpr PaintPorts kPainterPorts = {
    // A click moves the cursor by the cursor keys' own functions.
    .run_cursor_function =
        [](void*, int id) {
          // Results 0 and -1 show nothing; other values go to the operator as error numbers.
          const int r = RunLocalFunction(id, FindFieldAtCursor());
          if (r != 0 && r != -1) ShowOperatorError(r);
        },
};

// Keys wait for a keystroke intercept as well as for what the session
// holds them for itself (the PC file service).
S5250Ports g_session_ports;
bool (*g_keys_held)(void*) = nullptr;
void hold_keys_for_hllapi() {
  const S5250Connection c = s5250_connection();
  // Without ports there is nothing to wrap. Ports already wrapped are left alone too: wrapping
  // them again would store the new function as its own predecessor, and the call would never end.
  if (!c.ports || c.ports == &g_session_ports) return;
  g_session_ports = *c.ports;
  g_keys_held = c.ports->keys_held;
  g_session_ports.keys_held = [](void* user) { return g_keys_held(user) || HllapiHoldsKey(); };
  // The user pointer is handed on unchanged, because the copied functions still expect the context
  // they were connected with.
  s5250_connect_ports(&g_session_ports, c.user);
}

void wire_session() {
  DspState& d = dsp_state();
  HostContext& ctx = host_context();
  ctx.language = d.language;
  ctx.caption = d.caption;
  ctx.device = d.device;
  session_reset();
  session_connect(&kProgramPorts, nullptr);
  // This wraps the ports connected at this moment and does nothing when there are none, so it has
  // to stay behind the connecting.
  hold_keys_for_hllapi();
  dsp_install_command_ports();
  HostEvents& host = host_events();
  host.window_due.subscribe([](void*) { paint_repaint_window(); });
  host.status_line_due.subscribe([](void*) {
    // The window is looked up when the event fires, not when it is subscribed: the wiring runs
    // before CreateSessionWindow, and the handle is cleared again at the end.
    if (HWND w = dsp_state().session; w)
      if (HDC dc = GetDC(w)) {
        PaintStatusLine(dc);
        ReleaseDC(w, dc);
      }
  });
  text_join_session();
  pcf_install_hooks();
  paint_install_engine_hooks();
  kbd_connect_ports(&kKeyboardPorts, nullptr);
  paint_connect_ports(&kPainterPorts, nullptr);
  dsp_connect_macros();
}

}  // namespace

// Called by EnumWindows for each top-level window, with the table passed through the LPARAM. It
// recognises the emulator's windows by class name and reads the device number from their window
// words.
extern "C" BOOL FACTVINST(HWND window, LPARAM table) {
  auto* in_use = reinterpret_cast<InUseTable*>(table);
  char cls[41] = "";
  GetClassName(window, cls, sizeof cls);
  if (strcmp(cls, kSessionClass) == 0) {
    // The word is read as signed, so 0xFFFF becomes -1 and fails the range test together with 0,
    // the value a new window has before its number is stored.
    const int n = static_cast<int16_t>(GetWindowWord(window, 0));
    if (n >= 1 && n <= 32) (*in_use)[static_cast<size_t>(n)] = static_cast<uint8_t>(n);
  } else if (strcmp(cls, "KX400PrtClass") == 0) {
    const int n = static_cast<int16_t>(GetWindowWord(window, 30));
    if (n >= 1 && n <= 32) (*in_use)[static_cast<size_t>(n)] = static_cast<uint8_t>(n);
  } else if ((strcmp(cls, "KX400CTL5250") == 0 && window != dsp_state().control) ||
             strstr(cls, "KXPTemp")) {
    // A control window holds -1 in word 0 while its program is configuring, as StartSession sets
    // it. Entry 0 belongs to no device and serves as the flag for this.
    if (static_cast<int16_t>(GetWindowWord(window, 0)) == -1) (*in_use)[0] = 255;
  }
  // TRUE keeps the enumeration going, since several instances may be running.
  return TRUE;
}

void FillInUseTable(InUseTable& in_use) {
  // Everything is cleared first, entry 0 included, so devices whose windows have gone since the
  // last call become free again.
  in_use.fill(0);
  EnumWindows(&FACTVINST, reinterpret_cast<LPARAM>(&in_use));
}

int FindFreeDevice(const InUseTable& in_use, int kind) { return find_device(in_use, kind, false); }
int FindLastFreeDevice(const InUseTable& in_use, int kind) { return find_device(in_use, kind, true); }

int IsAutoOpenDevice(int device) {
  if (ini_string("Common", "DevList", 255, dsp_state().config_file).empty()) return 0;
  // The number may come signed from FindFreeDevice, negative for a printer, while the section
  // names use the plain number.
  const std::string v = ini_string(device_section(std::abs(device)).c_str(), "AutoOpen", 7,
                                   dsp_state().config_file);
  return !v.empty() && (v[0] == 'Y' || v[0] == 'y');
}

// Gives the number after the first /N, or -1 when there is none: "/N5" and "/N 5" give 5, "/N12"
// gives 12, and "/NX" gives -1.
int CommandLineDevice(const char* cmd_line) {
  for (const char* p = cmd_line; *p; ++p) {
    if (p[0] != '/' || (p[1] != 'N' && p[1] != 'n')) continue;
    // At most two characters are taken, so "/N123" reads as 12. The fourth character is looked at
    // only when the third exists, which keeps the read inside the string.
    char two[3] = {p[2], p[2] ? p[3] : '\0', 0};
    const char* q = two;
    while (*q == ' ') ++q;
    if (!std::isdigit(static_cast<unsigned char>(*q))) return -1;
    return std::atoi(q);
  }
  return -1;
}

int CloseStartLogo() {
  static UINT kill = 0;
  // A registered message has the same number in all programs of the Windows session, so the logo
  // window knows it even if it belongs to another program. One registration is enough, hence the
  // static.
  if (!kill) kill = RegisterWindowMessage("KILLSIGNON");
  HWND logo = FindWindow("NB400Signon", nullptr);
  // With no logo window this does nothing and returns 0, so the various ways out of the start-up
  // can call it without asking first.
  return logo ? static_cast<int>(SendMessage(logo, kill, 0, 0)) : 0;
}

int BuildFontTable() {
  DspState& d = dsp_state();
  PaintProfile& prof = paint_profile();
  prof.font_table = paint_build_font_table();
  if (prof.font_table.empty()) return 0;
  const DspMetrics& m = d.metrics;
  // The cell is 7 wide; its height depends on the screen: 7 at 640 by 200, 10 at 640 by 350 or 720
  // by 348, otherwise 12.
  int cell_h = 12;
  if (m.screen_w == 640 && m.screen_h == 200) cell_h = 7;
  else if ((m.screen_w == 640 && m.screen_h == 350) || (m.screen_w == 720 && m.screen_h == 348)) cell_h = 10;
  // Width goes in the low word and height in the high word, so 7 by 12 is 0x000C0007. Any other
  // value coming back means this cell was not obtained, and the start fails.
  const uint32_t want = static_cast<uint32_t>(MAKELONG(7, cell_h));
  if (SelectDisplayFont(want) != want) return 0;
  d.default_cell_w = 7;
  d.default_cell_h = cell_h;
  const int area = 18 * 7 + 5 * m.status_box_w;
  (void)area;
  // Room for 80 columns and the frame, but not beyond the screen plus its frames. With a 4-pixel
  // frame that is 560 + 8 = 568.
  const int w = std::min(m.screen_w + 2 * m.frame_w, 80 * 7 + 2 * m.frame_w);
  const int h = std::min(m.screen_h, m.menu_h + m.caption_h + m.status_line_h + 2 * m.frame_h + 24 * cell_h);
  // The rectangle holds x, y, width and height, not edges. On a 1024-pixel screen a width of 568
  // gives x = (1024 - 568) / 2 = 228; x may go down to minus one frame, y not below 0.
  d.default_rect = {std::max(-m.frame_w, (m.screen_w - w) / 2), std::max(0, (m.screen_h - h) / 2), w, h};
  return 1;
}

bool BuildBuiltinKeyRecords() {
  // Older keyboard libraries name Error Reset and the insert toggle by
  // their short names; the function table of ours by the long ones.
  static constexpr const char* kNames[3][2] = {
      {"[ENTER]", "[ENTER]"}, {"[ERRRST]", "[RESET]"}, {"[INSTGL]", "[INSTOGGLE]"}};
  DspState& d = dsp_state();
  const int rows = key_tables().function_count;
  // The order of the names is the order of the slots in builtin_keys, which run_box_action later
  // picks by index; the two must change together.
  for (int k = 0; k < 3; ++k) {
    int row = 0;
    while (row < rows && kbf_name(row) != kNames[k][0] && kbf_name(row) != kNames[k][1]) ++row;
    // One missing name makes the whole start fail, because a status box would otherwise queue an
    // empty record.
    if (row == rows) return false;
    KeyRecord r;
    r.cls = static_cast<uint8_t>(kbf_class(row));
    r.id = static_cast<uint8_t>(kbf_id(row));
    r.subclass = static_cast<uint8_t>(kbf_subclass(row));
    r.flags = static_cast<uint8_t>(kbf_flags(row));
    // The row itself is kept as the function number, so a record fits only the table it was built
    // from.
    r.function = static_cast<uint16_t>(row);
    d.builtin_keys[k] = r;
  }
  return true;
}

// Returns 0 on success and 1 on failure, the reverse of StartSession. It needs the default cell
// and rectangle from BuildFontTable and the profile already read.
int CreateSessionWindow(int device, int show) {
  DspState& d = dsp_state();
  // Each program registers the class for itself: a session window of
  // another instance does not make the class this program's.
  WNDCLASS probe{};
  if (!GetClassInfo(d.instance, kSessionClass, &probe)) {
    WNDCLASS wc{};
    wc.style = 0x4B;
    wc.lpfnWndProc = &FWNDPROC;
    // Six bytes make three words, filled in below: the device at 0, the common area handle at 2
    // and the HLLAPI name at 4. Other instances read the first two.
    wc.cbWndExtra = 6;
    wc.hInstance = d.instance;
    wc.hIcon = LoadIcon(d.own_res ? d.own_res : d.instance, "NIMBOICON");
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = kSessionClass;
    RegisterClass(&wc);
  }
  HMENU menu = LoadMenu(d.language, "MENU5250");
  // A missing menu is only reported; the window is then created without one.
  if (!menu) dsp_warning_text(GetFocus(), 52);
  const SessionProfile& p = profile_state().profile;
  const DspMetrics& m = d.metrics;
  RECT r = p.window_rect;  // x, y, width, height
  // The width may exceed the screen by both frames, the height may not. With a screen of 1024 and
  // a frame of 4, 1032 is accepted and 1033 falls back to the default rectangle.
  if (!p.has_window_rect || r.right == 0 || r.right - 2 * m.frame_w > m.screen_w || r.bottom > m.screen_h) {
    SelectDisplayFont(static_cast<uint32_t>(MAKELONG(d.default_cell_w, d.default_cell_h)));
    r = d.default_rect;
    // The default height counts 24 text rows; one more row is added when the height alone still
    // fits the screen.
    if (r.bottom + d.default_cell_h <= m.screen_h) r.bottom += d.default_cell_h;
  } else if (p.font_w && p.font_h) {
    SelectDisplayFont(static_cast<uint32_t>(MAKELONG(p.font_w, p.font_h)));
  } else {
    SelectDisplayFont(static_cast<uint32_t>(MAKELONG(d.default_cell_w, d.default_cell_h)));
  }
  // This has to precede CreateWindow, which sends WM_CREATE before it returns, and that handler
  // already calls dsp_toolbar_created.
  dsp_toolbar_setup(device);
  d.session = CreateWindow(kSessionClass, "", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, r.left, r.top,
                           r.right, r.bottom, 0, menu, d.instance, nullptr);
  if (!d.session) {
    dsp_warning_text(d.control, 86);
    return 1;
  }
  ApplyMenuRestrictions(d.session);
  dsp_toolbar_restricted(ApplyToolbarRestrictions(d.session) == RestrictionResult::ToolbarNotAvailable);
  SetWindowWord(d.session, 0, static_cast<WORD>(device));
  SetWindowWord(d.session, 2, static_cast<WORD>(d.common_area));
  // The step through uint8_t stops sign extension: a character of 0x80 is stored as 0x0080, not
  // 0xFF80.
  SetWindowWord(d.session, 4, static_cast<WORD>(static_cast<uint8_t>(p.hllapi_name)));
  host_context().session_window = d.session;
  PaintState& ps = paint_state();
  ps.window = d.session;
  ps.status_h = m.status_line_h;
  ps.status_box_w = m.status_box_w;
  RECT client;
  GetClientRect(d.session, &client);
  ps.client_w = client.right;
  ps.client_h = client.bottom;
  // The horizontal bar shares the status line and starts behind 18 cells and 5 boxes: with cells
  // of 7 and boxes of 19 at 126 + 95 = 221. In a client width of 560 it gets 560 - 19 - 221 = 320.
  const int area = 18 * ps.cell_w + 5 * ps.status_box_w;
  ps.hscroll = CreateWindow("ScrollBar", "", WS_CHILD | SBS_HORZ, area, client.bottom - ps.status_h,
                            std::max(0, static_cast<int>(client.right) - ps.status_box_w - area), ps.status_h,
                            d.session, 0, d.instance, nullptr);
  ps.vscroll = CreateWindow("ScrollBar", "", WS_CHILD | SBS_VERT, client.right - ps.status_box_w, ps.toolbar_h,
                            ps.status_box_w, client.bottom - ps.status_h, d.session, 0, d.instance, nullptr);
  SetScreenSize();
  const std::string title = dsp_text(993) + p.title;
  SetWindowText(d.session, title.c_str());
  d.session_running = true;
  CloseStartLogo();
  ShowWindow(d.session, show);
  UpdateWindow(d.session);
  UpdateScrollBars();
  return 0;
}

// Returns 1 when the session runs and 0 for every other end, including a printer device handed
// over successfully. It undoes nothing on failure; ReleaseResources tests each handle and copes
// with a start that stopped halfway.
int StartSession(const char* cmd_line, InUseTable& in_use, bool logo_started) {
  DspState& d = dsp_state();
  const std::string cmd = cmd_line ? cmd_line : "";
  // Configuration directory.
  char dir[256] = "";
  GetProfileString("Nimbo!AS400", "ConfigDir", "", dir, sizeof dir);
  if (!dir[0]) {
    char windows[144];
    GetWindowsDirectory(windows, sizeof windows);
    std::string first = std::string(1, windows[0]) + ":\\nb400\\user\\";
    std::string second = d.program_dir + "USER\\";
    std::string found;
    if (FileExists((first + "nb400.ini").c_str())) found = first;
    else if (FileExists((second + "nb400.ini").c_str())) found = second;
    bool take = false;
    if (!found.empty()) {
      std::string shown = found;
      // The closing backslash is dropped only in the text shown; the stored path keeps it.
      if (shown.size() > 3) shown.pop_back();
      take = dsp_warning_text(0, 920, shown.c_str(), MB_YESNO) == IDYES;
      if (take) WriteProfileString("Nimbo!AS400", "ConfigDir", found.c_str());
    }
    if (take) {
      lstrcpyn(dir, found.c_str(), sizeof dir);
    } else {
      shared_helpers_state().language = d.language;
      // Reached when nothing was found or the offer was declined. A cancel or an empty path ends
      // the start.
      if (DialogBoxParam(d.language, "GetConfigPath", d.control, reinterpret_cast<DLGPROC>(&GETCONFIGPATHPROC),
                         reinterpret_cast<LPARAM>(dir)) != IDOK || !dir[0])
        return 0;
    }
  }
  std::string cfg = dir;
  // A bare drive such as "D:" gets no backslash, which would change its meaning from the current
  // directory of the drive to its root.
  if (!cfg.empty() && cfg.back() != '\\' && !(cfg.size() == 2 && cfg[1] == ':')) cfg += '\\';
  d.config_dir = cfg;
  d.config_file = cfg + "nb400.ini";
  // The test must stay ahead of WriteDefaultConfig; once the defaults are written, a new file
  // could not be told from an old one.
  bool run_config = !FileExists(d.config_file.c_str());
  // A file written by hand gets the defaults it lacks at every start (only
  // keys that are still empty).
  if (WriteDefaultConfig(d.program_dir.c_str(), d.config_file.c_str(), d.control, d.caption.c_str()))
    return 0;
  if (in_use[0] == 255) return fail_text(81, d.caption.c_str());
  const int switched = CommandLineDevice(cmd.c_str());
  int device = 0;
  // The number 99 passes as if no device were named, yet it is not negative, so may_launch below
  // stays false: this instance takes the first free device and starts no others.
  if (switched >= 0 && switched != 99) {
    if (switched < 1 || switched > 32 || in_use[static_cast<size_t>(switched)]) return fail_text(82);
    device = switched;
  }
  if (!device) {
    device = std::abs(FindFreeDevice(in_use, 0));
    if (!device) run_config = true;
  }
  const bool cfg_switch = cmd.find("/C") != std::string::npos || cmd.find("/c") != std::string::npos;
  if (cfg_switch) run_config = true;
  bool cfg_switch_done = false;
  // The top bit says that Escape is down at this moment, so holding it during the start opens the
  // configuration.
  if (run_config || (GetAsyncKeyState(VK_ESCAPE) & 0x8000)) {
    if (WriteDefaultConfig(d.program_dir.c_str(), d.config_file.c_str(), d.control, d.caption.c_str()))
      return 0;
    CloseStartLogo();
    const bool open_mode = cmd.find("/FO") != std::string::npos;
    const bool new_mode = !cfg_switch || cmd.find("/FN") != std::string::npos;
    // /FO wins over /FN. Without /C the mode is new unless /FO is given; /C alone gives the normal
    // mode.
    const int mode = open_mode ? kCfgModeOpen : new_mode ? kCfgModeNew : kCfgModeNormal;
    SetWindowWord(d.control, 0, static_cast<WORD>(-1));  // configuring: other instances wait
    const int chosen = RunConfiguration(d.instance, d.language, device, d.config_file.c_str(), d.control,
                                        d.caption.c_str(), d.program_dir.c_str(), in_use.data(), mode);
    SetWindowWord(d.control, 0, 0);
    if (chosen == 0 || chosen == 0xFFFF) return 0;
    if (chosen == kCfgStartAll) {
      // Other instances may have started or ended while the dialog was open, so the table is built
      // again before devices are handed out.
      FillInUseTable(in_use);
      in_use[0] = 0;
      device = std::abs(FindFreeDevice(in_use, 0));
      if (!device) return 0;
      // The own device is marked before the loop so that it is not launched a second time. With 1,
      // 2 and 3 free, this instance keeps 1 and launches 3, then 2.
      in_use[static_cast<size_t>(device)] = static_cast<uint8_t>(device);
      while (int other = FindLastFreeDevice(in_use, 0)) {
        // Marked before the launch, whose window does not exist yet. Without the mark the loop
        // would find the same device for ever, also after a failed launch.
        in_use[static_cast<size_t>(std::abs(other))] = static_cast<uint8_t>(std::abs(other));
        launch(other);
      }
    } else {
      device = chosen;
    }
    cfg_switch_done = true;
  }
  SetWindowWord(d.control, 0, 0);
  // Other instances are started only from a plain start: no device switch, no /C and no
  // configuration just run. Launched instances get /N and therefore start no more themselves.
  const bool may_launch = switched < 0 && !cfg_switch && !cfg_switch_done;
  const std::string start_all = ini_string("Common", "StartAll", 7, d.config_file);
  if (may_launch && !start_all.empty() && (start_all[0] == 'Y' || start_all[0] == 'y')) {
    device = std::abs(FindFreeDevice(in_use, 0));
    if (!device) return 0;
    in_use[static_cast<size_t>(device)] = static_cast<uint8_t>(device);
    while (int other = FindLastFreeDevice(in_use, 0)) {
      in_use[static_cast<size_t>(std::abs(other))] = static_cast<uint8_t>(std::abs(other));
      launch(other);
    }
  } else if (may_launch && logo_started) {
    // The search works on a copy, so devices that are looked at and passed over stay free in the
    // real table. If none opens automatically, the first free device found earlier is kept.
    InUseTable seen = in_use;
    while (int n = FindFreeDevice(seen, 0)) {
      seen[static_cast<size_t>(std::abs(n))] = 1;
      if (IsAutoOpenDevice(n)) {
        device = std::abs(n);
        break;
      }
    }
    in_use[static_cast<size_t>(device)] = static_cast<uint8_t>(device);
    while (int other = FindLastFreeDevice(in_use, 0)) {
      if (std::abs(other) == device) break;
      // Each device is marked whether it opens automatically or not; otherwise the loop would
      // return to it endlessly.
      in_use[static_cast<size_t>(std::abs(other))] = static_cast<uint8_t>(std::abs(other));
      if (IsAutoOpenDevice(other)) {
        launch(other);
        PumpMessages();
      }
    }
  }
  d.device = device;
  const std::string type = upper(ini_string(device_section(device).c_str(), "DevType", 19, d.config_file));
  if (type == "PRINTER") {
    // The printer program takes over and this instance ends, so a successful launch returns 0 as
    // well.
    if (launch(-device)) return 0;
    return fail_text(83);
  }
  if (type != "DISPLAY") {
    char name[16];
    wsprintf(name, "DEVICE%02d", device);
    return fail_text(53, name);
  }
  // A display device.
  if (!BuildFontTable()) return fail_text(57);
  d.own_res = LoadLibrary((d.program_dir + "nb400dsp.res").c_str());
  // Values below 32 are error codes, not handles. The field goes back to 0 so that
  // ReleaseResources does not try to free one.
  if (d.own_res < 32) {
    d.own_res = 0;
    return fail_text(58);
  }
  status_load_bitmaps(d.own_res);
  wire_session();
  ProfileState& ps = profile_state();
  ps.device = device;
  ps.config_dir = d.config_dir;
  ps.ini_file = d.config_file;
  ps.program_dir = d.program_dir;
  ps.language = d.language;
  ps.caption = d.caption;
  // The hooks are set before ReadSessionProfile so that they are in place while the profile is
  // read.
  ps.hooks.close_start_logo = [] { CloseStartLogo(); };
  ps.hooks.typeahead_sized = [](int entries) {
    kbd_set_typeahead_size(entries);
    return true;
  };
  if (!ReadSessionProfile() || !AllocReceiveBuffers()) return 0;
  d.attr_plane = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 3696);
  // The block stays locked for the whole session; ReleaseResources unlocks it once and frees it.
  if (!d.attr_plane || !GlobalLock(d.attr_plane)) return fail_text(73);
  ResetPresentationSpace();
  ClearStartupResponse();
  if (HWND other = FindWindow(kSessionClass, nullptr)) {
    // This instance has no session window yet, so one found here belongs to another. Its block is
    // shared through the handle in word 2, and common_area_owned stays unset because the other
    // instance frees it.
    d.common_area = static_cast<HGLOBAL>(GetWindowWord(other, 2));
  } else {
    d.common_area = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE | GMEM_ZEROINIT, 6);
    d.common_area_owned = d.common_area != 0;
    if (!d.common_area) dsp_warning_text(GetFocus(), 73);
  }
  const std::string xlate = ini_string("Common", "XlateLanguage", 2, d.config_file);
  if (xlate.empty()) {
    dsp_warning_text(d.control, 964, "DEFAULT.INI");
    return 0;
  }
  char key_path[260];
  lstrcpyn(key_path, (d.program_dir + "nb400key.??").c_str(), sizeof key_path);
  FillNamePattern(key_path, xlate.c_str());
  // Only the extension, from the last dot on, is made lower case; the directory keeps its
  // spelling.
  for (char* c = strrchr(key_path, '.'); c && *c; ++c) *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  if (!FileExists(key_path)) {
    dsp_warning_text(d.control, 965, key_path);
    return 0;
  }
  d.keyboard = LoadLibrary(key_path);
  if (d.keyboard < 32) {
    d.keyboard = 0;
    dsp_warning_text(d.control, 966, key_path);
    return 0;
  }
  int error = LoadKeyFunctionTables(d.language, d.keyboard);
  if (!error) {
    int errors = 0;
    error = CompileKeyboardMap(ps.profile.keyboard_profile.c_str(), errors);
  }
  if (error) {
    CloseStartLogo();
    const char* map = ps.profile.keyboard_profile.c_str();
    // Error 1 is the one the user may accept and go on. Any other ends the start with text error +
    // 20, so error 3 shows text 23, followed by text 31.
    if (error == 1) {
      if (dsp_warning_text(d.control, 21, map, MB_OKCANCEL) == IDCANCEL) return 0;
    } else {
      const std::string format = dsp_text(static_cast<UINT>(error + 20));
      char text[600] = "";
      if (!format.empty()) wsprintf(text, format.c_str(), map);
      const std::string all = std::string(text) + "\n" + dsp_text(31);
      MessageBox(d.control, all.c_str(), d.caption.c_str(), MB_OK | MB_ICONEXCLAMATION);
      return 0;
    }
  }
  // A map that uses the keypad's keys as keys keeps NumLock on while the
  // program runs; the state found is put back at the end.
  if (key_map().numlock) {
    BYTE keys[256];
    GetKeyboardState(keys);
    // Bit 0 of a key's state is its toggle, bit 7 whether it is pressed; only the toggle is kept
    // for the restoring.
    d.numlock_saved = keys[VK_NUMLOCK] & 1;
    keys[VK_NUMLOCK] |= 1;
    SetKeyboardState(keys);
    d.numlock_forced = true;
  }
  // The search needs the function tables loaded above, and the status boxes of the window created
  // next use its records.
  if (!BuildBuiltinKeyRecords()) return 0;
  if (CreateSessionWindow(device, d.started_minimised ? SW_SHOWMINNOACTIVE : ps.profile.show_type))
    return 0;
  if (LoadSessionHotspots() == 1) return 0;
  if (!d.started_minimised) SetFocus(d.session);
  InitDdeSupport();
  // The session asks for its connection as soon as it runs.
  conv_state().connected = true;
  AttachHllapiProvider();
  return 1;
}

namespace {

// The session window goes with its menu bar, shown or hidden (the window
// takes no menu with it that it does not hold at that moment).
void destroy_session_window() {
  DspState& d = dsp_state();
  ProfileState& ps = profile_state();
  // A menu can be reached in three ways: on the window, saved by WM_DESTROY, or kept aside while
  // hidden. They are collected before the window goes, as GetMenu needs it alive.
  HMENU bars[3] = {d.session && IsWindow(d.session) ? GetMenu(d.session) : HMENU(0), d.menu,
                   ps.menu_removed ? ps.kept_menu : HMENU(0)};
  // The program is ending already: the window's own end posts no second quit.
  const HWND w = d.session;
  // The window procedure sees a zero session in WM_DESTROY and returns before it would post the
  // quit message.
  d.session = 0;
  d.session_running = false;
  paint_state().window = 0;
  host_context().session_window = 0;
  if (w && IsWindow(w)) {
    // Windows destroys a menu still attached together with its window; taking it off first leaves
    // that to the loop below.
    SetMenu(w, 0);
    DestroyWindow(w);
  }
  for (int i = 0; i < 3; ++i) {
    // Two or all three entries may be the same menu, so an entry equal to an earlier one is
    // skipped and no handle is destroyed twice.
    if (!bars[i] || (i > 0 && bars[i] == bars[0]) || (i > 1 && bars[i] == bars[1])) continue;
    DestroyMenu(bars[i]);
  }
  d.menu = 0;
  ps.kept_menu = 0;
  ps.menu_removed = false;
}

}  // namespace

// Returns 0 when the settings could not be saved; the session window then stays and a message is
// shown. Any other value means the window is gone.
int ShutdownSession() {
  DspState& d = dsp_state();
  paint_state().paint_hold = false;
  DetachHllapiProvider();
  // A conversation still open (the end of the desktop session) is ended
  // abortively: nothing waits for the host any longer.
  if (conv_state().state != kConvReset) ResetConversation();
  CloseProgressDialog();
  SetCursor(LoadCursor(0, IDC_WAIT));
  // A start that failed before it had a configuration file or a device has nothing to save and
  // counts as saved.
  const int saved = d.config_file.empty() || d.device < 1 ? 1 : SaveDisplaySettings();
  if (saved) {
    // GlobalFree returns zero on success, so the assignment also clears the field.
    if (ProfileState& ps = profile_state(); ps.typeahead) ps.typeahead = GlobalFree(ps.typeahead);
    destroy_session_window();
  } else {
    const std::string text = dsp_text(56);
    if (!text.empty()) MessageBox(d.control, text.c_str(), d.caption.c_str(), MB_OK | MB_ICONEXCLAMATION);
  }
  SetCursor(LoadCursor(0, IDC_ARROW));
  return saved;
}

// Gives back what StartSession and the session acquired. Users go before what they use: windows
// before their classes, and both before the libraries; handles are tested first because the start
// may have failed anywhere.
void ReleaseResources() {
  DspState& d = dsp_state();
  // The TN5250 library's clean-up, when it is bound and a connection was
  // ever made (a start that failed before has nothing to clean).
  if (BindState& b = bind_state(); b.tn5250 && b.entries.tcp_cleanup && conv_state().allocations > 0) {
    uint32_t count = static_cast<uint32_t>(conv_state().allocations);
    b.entries.tcp_cleanup(&count);
    // Cleared so that the same allocations are not cleaned up twice.
    conv_state().allocations = 0;
  }
  // Global atoms belong to the Windows session and would outlive the program if they were not
  // deleted here.
  for (ATOM a : key_map().macros) GlobalDeleteAtom(a);
  key_map().macros.clear();
  if (d.numlock_forced && d.numlock_saved != 0xFF) {
    BYTE keys[256];
    GetKeyboardState(keys);
    // Only the toggle bit is replaced, so a key held down at this moment keeps its pressed bit. A
    // saved value of 0xFF means that no state was stored.
    keys[VK_NUMLOCK] = static_cast<BYTE>((keys[VK_NUMLOCK] & ~1) | d.numlock_saved);
    SetKeyboardState(keys);
  }
  d.numlock_forced = false;
  d.numlock_saved = 0xFF;
  status_release();
  dsp_disconnect_macros();
  paint_remove_engine_hooks();
  paint_reset();
  session_disconnect();
  if (d.attr_plane) {
    GlobalUnlock(d.attr_plane);
    GlobalFree(d.attr_plane);
    d.attr_plane = 0;
  }
  // Only the instance that allocated the block frees it; the others merely forget the handle.
  if (d.common_area_owned && d.common_area) GlobalFree(d.common_area);
  d.common_area = 0;
  d.common_area_owned = false;
  if (d.control && IsWindow(d.control)) {
    // The DDE server is shut down through the control window, so this comes before the window is
    // destroyed.
    ShutdownDdeServer(d.control);
    DestroyWindow(d.control);
  }
  d.control = 0;
  // The class stays registered while a window of that name still exists, which may be another
  // instance's.
  if (!FindWindow("KX400CTL5250", nullptr)) UnregisterClass("KX400CTL5250", d.instance);
  // After a normal end the window is already gone, and this call releases the menu bar that
  // WM_DESTROY put aside. After a failed start it may have nothing to do.
  destroy_session_window();
  if (!FindWindow(kSessionClass, nullptr)) UnregisterClass(kSessionClass, d.instance);
  if (d.keyboard) FreeLibrary(d.keyboard);
  if (d.own_res) FreeLibrary(d.own_res);
  if (d.about) DeleteObject(d.about);
  d.keyboard = d.own_res = 0;
  d.about = 0;
  if (d.accel) DestroyAcceleratorTable(d.accel);
  d.accel = 0;
  if (d.language) FreeLibrary(d.language);
  d.language = 0;
  host_context().language = 0;
  if (d.lr_slot) LR_FREERESOURCES(4);
  d.lr_slot = false;
  profile_reset();
  UnloadAdapterLibrary();
  d.cleaned_up = true;
}
