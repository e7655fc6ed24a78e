// The printer program's entry, start-up, message loop and heartbeat, the
// job-end rules, the window procedures, settings and shutdown, and the
// launch check.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bindcomm.h"
#include "locres.h"
#include "prtdevice.h"
#include "prtrender.h"
#include "prtshell.h"
#include "s5250host.h"
#include "scramble.h"
#include "sharedhelpers.h"
#include "toolbar.h"
#include "win/dirs.h"
#include "win/dospath.h"
#include "win/file.h"
#include "win/module.h"
#include "win/process.h"
#include "win/profile.h"
#include "win/resource.h"
#include "win/time.h"
#include "win/user.h"

namespace {

PrtState g;
// No SetTimer call here uses this id: PrinterLoopPass posts WM_TIMER with it when the deadline has
// passed. kWake belongs to a real timer whose message does no work in FMAINWNDPROC; its arrival
// just ends WaitMessage.
constexpr UINT kHeartbeat = 1;
constexpr UINT kWake = 2;
// FGETKX400WINDOWS recognises printer windows of other instances by this name, so instances must
// agree on it to see each other's device numbers.
constexpr char kClass[] = "KX400PrtClass";

// The cast to unsigned char is needed because toupper is undefined for negative values, which a
// plain char above 0x7F can be.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Message boxes can come up before the main window exists, so the owner falls back to the start
// window and then to whatever has the focus.
HWND owner() {
  if (g.main && IsWindow(g.main)) return g.main;
  if (g.start_window && IsWindow(g.start_window)) return g.start_window;
  return GetFocus();
}

// SendMessage returns after the logo's window has handled the message, so a message box opened by
// the caller comes after that and not in the middle of it.
void close_start_logo() {
  if (HWND logo = FindWindow("NB400Signon", nullptr)) SendMessage(logo, WM_TIMER, 0, 0);
}

std::string conv_text(unsigned id) { return prt_text(id); }

// ---- the conversation's windows --------------------------------------------

int ui_signon(const std::string& partner, std::string& user, std::string& password) {
  // The dialog procedure receives just the address of this struct through LPARAM, so the order and
  // types of its fields must agree with what that procedure casts to. User and password start
  // empty and are copied out whatever the dialog returned; the caller has to judge by the result.
  struct Args {
    std::string partner, user, password;
  } a{partner, "", ""};
  const int r = DialogBoxParam(g.language, "SIGNON", g.main, reinterpret_cast<DLGPROC>(&prt_signon_proc),
                               reinterpret_cast<LPARAM>(&a));
  user = a.user;
  password = a.password;
  return r;
}
void ui_error() {
  DialogBox(g.language, "COMMERR", g.main, reinterpret_cast<DLGPROC>(&FDLGCOMMERRPROC_PRT));
}
void ui_status() {
  DialogBox(g.language, "COMMSTSPRN", g.main, reinterpret_cast<DLGPROC>(&FDLGCOMMSTSPROC_PRT));
}
void ui_info(unsigned id) {
  const std::string t = prt_text(id);
  if (!t.empty()) MessageBox(GetFocus(), t.c_str(), g.caption.c_str(), MB_OK | MB_ICONINFORMATION);
}
void ui_flash() {
  if (g.main) FlashWindow(g.main, TRUE);
}
void ui_menu(PrtMenuState s) { SetMenuState(s); }
void ui_repaint() {
  if (g.main) InvalidateRect(g.main, nullptr, TRUE);
}

// Yields an empty vector when the module is 0 or the resource is missing or cannot be loaded. The
// bytes are copied before the resource is unlocked and freed, so the result does not depend on the
// module staying loaded.
std::vector<uint8_t> rcdata(HINSTANCE module, const char* name) {
  HRSRC res = module ? FindResource(module, name, RT_RCDATA) : 0;
  if (!res) return {};
  HGLOBAL loaded = LoadResource(module, res);
  if (!loaded) return {};
  const DWORD size = SizeofResource(module, res);
  std::vector<uint8_t> out;
  if (const auto* p = static_cast<const uint8_t*>(LockResource(loaded))) out.assign(p, p + size);
  UnlockResource(loaded);
  FreeResource(loaded);
  return out;
}

// Tries the configured language first, then the first nb400lng.* file found in the program
// directory. Returns 1 with g.language loaded, or 0 with g.language set to 0. LoadLibrary reports
// failure as a value below 32, so such a value must not be kept as a handle.
int find_language_library() {
  const std::string dir = g.program_dir;
  const std::string default_ini = dir + "DEFAULT.INI";
  char code[8] = "";
  std::string path, name;
  int warn = 0;
  if (FileExists(default_ini.c_str()))
    GetPrivateProfileString("Configuration", "DistLanguage", "", code, 3, default_ini.c_str());
  if (code[0]) {
    char pattern[260];
    lstrcpyn(pattern, (dir + "nb400lng.??").c_str(), sizeof pattern);
    FillNamePattern(pattern, code);
    path = pattern;
    name = GetFileNamePart(path.c_str());
    // The problem is just noted here, because the text of the warning comes from a language
    // library and none is loaded yet. It is shown at the end, once the fallback has supplied one.
    if (!FileExists(path.c_str())) warn = 963;
    else if ((g.language = LoadLibrary(path.c_str())) < 32) {
      g.language = 0;
      warn = 966;
    }
  }
  if (!g.language) {
    find_t found{};
    path.clear();
    if (_dos_findfirst((dir + "nb400lng.*").c_str(), _A_NORMAL, &found) == 0) path = dir + found.name;
    if (path.empty() || (g.language = LoadLibrary(path.c_str())) < 32) {
      g.language = 0;
      // Without a language library there is no text to show, so two beeps are the whole error
      // report.
      MessageBeep(0);
      MessageBeep(0);
      return 0;
    }
  }
  const size_t dot = path.rfind('.');
  // The extension is the language code: nb400lng.xx gives "xx", and PrinterStart then builds the
  // help file name quilnxx.hlp from it.
  g.language_code = dot == std::string::npos ? "" : path.substr(dot + 1);
  if (warn) {
    const std::string f = prt_text(static_cast<UINT>(warn)), caption = prt_text(967);
    if (!f.empty()) {
      char t[512];
      wsprintf(t, f.c_str(), name.c_str());
      MessageBox(0, t, caption.c_str(), MB_OK | MB_ICONEXCLAMATION);
    }
  }
  return 1;
}

// Copies g.set and the translation tables into the data stream core, the device and the job, so it
// needs LoadPrinterSettings to have succeeded. Later changes to g.set reach those parts only
// through another copy.
void apply_settings_to_core() {
  const PrtSettings& s = g.set;
  scs::set_model(s.model);
  scs::set_hex_dump(s.hex_dump);
  scs::set_cpi_override(s.cpi_override);
  scs::set_translation(g.primary, g.alternate);
  prt::Device& d = prt::device();
  d.pc_printer = s.pc_printer;
  d.page_rotation = s.page_rotation;
  d.paper_size = s.paper_size;
  d.dm_source = s.dm_source;
  // The inverse of the value given to set_cpi_override above; the two must change together, as
  // must the layout default chosen in PrinterStart.
  d.cpi_host = !s.cpi_override;
  d.device_fonts = s.device_fonts;
  d.title = s.title;
  prt::job().timeout_s = s.timeout_s;
  prt::job().clock = []() -> uint32_t { return GetTickCount(); };
}

// Runs after LoadPrinterSettings, since it reads the device number, the configuration directory,
// the settings and the translation table that function fills in. It also installs the ui_
// callbacks, through which the conversation opens dialogs and changes the menu.
void fill_conversation_settings() {
  PrtConv& c = prt_conv();
  const PrtSettings& s = g.set;
  PrtConvSettings& cs = c.settings;
  cs.device = g.device;
  const int row = FindAdapterEntry(static_cast<uint16_t>(s.binding));
  if (row >= 0) {
    cs.signon_kind = adapter_table()[static_cast<size_t>(row)].gateway;
    cs.description_text = adapter_table()[static_cast<size_t>(row)].description_text;
  }
  cs.lu_alias = s.lu_alias;
  cs.local_tp = s.local_tp;
  cs.plu_alias = s.plu_alias;
  cs.mode = s.mode;
  if (!s.remote_tp.empty()) {
    // The field is first filled with 0x40, the EBCDIC blank, and then at most eight bytes are laid
    // over it. A name of three bytes therefore keeps blanks behind it instead of remains of an
    // earlier name.
    cs.remote_tp.fill(0x40);
    std::memcpy(cs.remote_tp.data(), s.remote_tp.data(), std::min<size_t>(8, s.remote_tp.size()));
  }
  cs.user_id = s.user_id;
  // The stored password is scrambled; only the clear text goes on.
  std::string pw = s.password;
  if (!pw.empty()) {
    std::vector<char> buf(pw.begin(), pw.end());
    // UnscrambleText works in place on pw.size() bytes, and the added zero ends the string for the
    // assignment below, which reads up to the first zero byte.
    buf.push_back(0);
    UnscrambleText(buf.data(), static_cast<int>(pw.size()));
    pw = buf.data();
  }
  cs.password = pw;
  cs.prompt_logon = s.prompt_logon;
  // Depends on signon_kind, which the adapter row set above, so this line must stay after that
  // lookup.
  cs.system = cs.signon_kind == kPcSignonSna ? s.plu_alias : s.system;
  cs.vdev1 = s.vdev1;
  cs.msgq = s.msgq;
  cs.model = s.model;
  cs.autocut = s.autocut;
  cs.trace = s.trace;
  std::string host;
  // to_host returns 0 on success; if the path cannot be converted, trace_dir keeps the value it
  // had.
  if (nbwin::dos::to_host(g.config_dir, host) == 0) cs.trace_dir = host;
  cs.title = s.title;
  std::copy(g.primary.begin(), g.primary.end(), cs.from_ebcdic.begin());
  c.adapter = &bind_state().entries;
  c.window = g.main;
  c.text = conv_text;
  c.majmsg = rcdata(g.own_res, "MAJMSG");
  c.minmsg = rcdata(g.own_res, "MINMSG");
  c.ui.signon = ui_signon;
  c.ui.error_dialog = ui_error;
  c.ui.status_dialog = ui_status;
  c.ui.info_box = ui_info;
  c.ui.flash = ui_flash;
  c.ui.menu_state = ui_menu;
  c.ui.repaint = ui_repaint;
}

bool create_start_window(int show) {
  (void)show;
  char cls[32];
  // The low 16 bits of the instance handle make the class name differ between instances.
  // PrinterShutdown builds the same name again to unregister the class, so both formats must stay
  // equal.
  std::snprintf(cls, sizeof cls, "KXPTemp%04X", static_cast<unsigned>(g.instance) & 0xFFFF);
  WNDCLASS wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = FCTLPROC;
  wc.cbWndExtra = 4;
  wc.hInstance = g.instance;
  wc.hCursor = LoadCursor(0, IDC_ARROW);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = cls;
  if (!RegisterClass(&wc)) {
    MessageBeep(0);
    return false;
  }
  const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  const int w = std::min(sw, 2 * (GetSystemMetrics(SM_CXDLGFRAME) + GetSystemMetrics(SM_CXBORDER)) + 384);
  // Compares a quarter of the width with a third of the height to lower the window on flat
  // screens. 640 x 480 gives 160 / 160 = 1; 640 x 200 gives 160 / 66 = 2, so the height is halved,
  // and 250 / 2 = 125 is then raised to the minimum of 162.
  const int ratio = std::max(1, (sw / 4) / std::max(1, sh / 3));
  const int h = std::clamp((2 * (GetSystemMetrics(SM_CYDLGFRAME) + GetSystemMetrics(SM_CYBORDER)) + 240) / ratio,
                           162, sh);
  g.start_window = CreateWindow(cls, "", WS_POPUP | WS_DLGFRAME, (sw - w) / 2, (sh - h) / 2, w, h, 0, 0,
                                g.instance, nullptr);
  if (g.start_window) SetWindowWord(g.start_window, 0, static_cast<WORD>(-1));
  return g.start_window != 0;
}

bool create_main_window() {
  WNDCLASS wc{};
  // The class is not unregistered at shutdown, so a second start in the same process may find it
  // already there; registering it again would fail.
  if (!GetClassInfo(g.instance, kClass, &wc)) {
    wc = WNDCLASS{};
    wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = FMAINWNDPROC;
    // The last two of these 32 bytes, at offset 30, hold the device number that FGETKX400WINDOWS
    // reads in other instances. Fewer extra bytes would put that word outside the window's
    // storage.
    wc.cbWndExtra = 32;
    wc.hInstance = g.instance;
    wc.hIcon = g.program_res ? LoadIcon(g.program_res, "PrtNimbo") : 0;
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kClass;
    if (!RegisterClass(&wc)) return false;
  }
  // WM_CREATE reaches FMAINWNDPROC before CreateWindow returns, so g.main is still 0 while it is
  // handled; code on that path has to use the window handle it is passed.
  g.main = CreateWindow(kClass, g.caption.c_str(), WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                        CW_USEDEFAULT, CW_USEDEFAULT, 400, 200, 0, g.menu, g.instance, nullptr);
  return g.main != 0;
}

void fail_start() {
  // Start-up ended after the window exists: the settings are not saved.
  g.set.save_settings = false;
  PrinterShutdown();
}

}  // namespace

PrtState& prt_state() { return g; }

void prt_reset() {
  g = PrtState{};
  prt_conv_reset();
}

// Gives an empty string while no language library is loaded, so it can be called at any stage of
// start-up; callers that must not show an empty box test for that.
std::string prt_text(UINT id) { return g.language ? lang_text(g.language, id) : std::string(); }

// The text is used as a wsprintf format just when arg is given, so a percent sign in a text
// without an argument is shown as it stands. The result is the MessageBox button, IDOK or
// IDCANCEL.
int prt_warning(UINT id, bool ok_cancel, const char* arg) {
  close_start_logo();
  std::string t = prt_text(id);
  if (arg) {
    char buf[1024];
    wsprintf(buf, t.c_str(), arg);
    t = buf;
  }
  return MessageBox(owner(), t.c_str(), nullptr, (ok_cancel ? MB_OKCANCEL : MB_OK) | MB_ICONEXCLAMATION);
}

// Kind selects the question the dialog procedure puts: 1 when the window or the Windows session is
// closing, 2 for a VLMQUERYCLOSE message. Any result other than 100, a failed dialog included,
// counts as no.
bool prt_exit_question(int kind) {
  const int r = DialogBoxParam(g.language, "DLGEXIT", g.main ? g.main : owner(),
                               reinterpret_cast<DLGPROC>(&FDLGEXITPROC), kind);
  return r == 100;
}

int LoadPrinterTables(HINSTANCE) {
  // The command and control tables the program carries.
  scs::install_default_tables();
  // The status buttons' pictures: up and down of each (a missing one is
  // drawn plain).
  for (int i = 0; i < 8; ++i)
    if (g.program_res) g.panels[i] = LoadBitmap(g.program_res, MAKEINTRESOURCE(1502 + i));
  (void)scs::ScsResetAndMark();
  return 1;
}

// Returns 1 only when this instance is to go on as the printer in g.device. On 0 another program
// may have been started instead, and LoadPrinterSettings passes the 0 on so that start-up ends.
int LaunchSessions() {
  if (HWND cfg = FindWindow("KX400CFGCLASS", nullptr)) {
    prt_warning(286);
    BringWindowToTop(cfg);
    ShowWindow(cfg, SW_SHOWNORMAL);
    return 0;
  }
  InUseMarks in_use{};
  // FGETKX400WINDOWS declares the same struct for itself and receives this one as an address, so
  // both declarations must stay identical. Slot 0 is unused: device numbers run from 1 to 32 and
  // serve as indexes.
  struct Table {
    HWND window[33];
    int kind[33];
  } table{};
  EnumWindows(reinterpret_cast<WNDENUMPROC>(&FGETKX400WINDOWS), reinterpret_cast<LPARAM>(&table));
  // This instance's own main window exists by now but is not counted: its device word is still 0,
  // and the callback takes only 1 to 32.
  for (int n = 1; n <= 32; ++n) in_use[static_cast<size_t>(n)] = table.window[n] ? 1 : 0;
  int device = prt_next_device(g.config_file, in_use, 0, g.cmd.device);
  // The high bit of GetAsyncKeyState means the key is down now, so holding Escape during start-up
  // leads to configuration even when a device is free.
  if (device == 0 || g.cmd.config || g.configuration_new || (GetAsyncKeyState(VK_ESCAPE) & 0x8000)) {
    // The configuration program is the display emulator's: it is started
    // with this instance's mode, and this instance ends as the program's
    // "end the instance" answer would have it.
    static const char* const kModes[] = {" /FN", "", " /FO"};
    // With device 255 and mode 0 the command becomes "nb400dsp.exe /N255 /FN /cfg". The mode is an
    // index into kModes and has to be 0, 1 or 2.
    const std::string cmd = std::string("nb400dsp.exe /N") +
                            (g.cmd.device == 255 ? "255" : std::to_string(g.cmd.device)) +
                            kModes[prt_config_mode(g.cmd)] + " /cfg";
    if (WinExec(cmd.c_str(), SW_SHOWNORMAL) < 32) prt_warning(299, false, g.config_file.c_str());
    return 0;
  }
  char type[24];
  GetPrivateProfileString(("Device" + std::to_string(device)).c_str(), "DevType", "", type, 19,
                          g.config_file.c_str());
  if (upper(type) == "PRINTER") {
    g.device = device;
    return 1;
  }
  // Another kind of device: the display emulator takes it.
  const std::string cmd = "nb400dsp.exe /n" + std::to_string(device);
  if (WinExec(cmd.c_str(), SW_SHOWNORMAL) < 32) MessageBeep(0);
  return 0;
}

int LoadPrinterSettings() {
  char dir[256] = "";
  GetProfileString("Nimbo!AS400", "ConfigDir", "", dir, sizeof dir);
  if (!dir[0]) {
    char windows[144];
    GetWindowsDirectory(windows, sizeof windows);
    const std::string first = std::string(1, windows[0]) + ":\\nb400\\user\\";
    const std::string second = g.program_dir + "USER\\";
    std::string found;
    if (FileExists((first + "nb400.ini").c_str())) found = first;
    else if (FileExists((second + "nb400.ini").c_str())) found = second;
    bool take = false;
    if (!found.empty()) {
      std::string t = prt_text(920);
      char buf[512];
      wsprintf(buf, t.c_str(), found.c_str());
      take = MessageBox(owner(), buf, g.caption.c_str(), MB_YESNO | MB_ICONEXCLAMATION) == IDYES;
      // Saved just when the user accepts the directory, so the next start reads it from the
      // profile and does not ask again.
      if (take) WriteProfileString("Nimbo!AS400", "ConfigDir", found.c_str());
    }
    if (take) lstrcpyn(dir, found.c_str(), sizeof dir);
    else {
      shared_helpers_state().language = g.language;
      if (DialogBoxParam(g.language, "GetConfigPath", g.start_window,
                         reinterpret_cast<DLGPROC>(&GETCONFIGPATHPROC), reinterpret_cast<LPARAM>(dir)) != IDOK ||
          !dir[0]) {
        close_start_logo();
        return 0;
      }
    }
  }
  std::string cfg = dir;
  if (!cfg.empty() && cfg.back() != '\\' && !(cfg.size() == 2 && cfg[1] == ':')) cfg += '\\';
  g.config_dir = cfg;
  if (!g.cmd.ini_path.empty()) {
    const std::string& p = g.cmd.ini_path;
    // A path that starts with a backslash or has a drive letter is used as given; one such as
    // TEST.INI is taken relative to the configuration directory.
    g.config_file = (p[0] == '\\' || (p.size() > 1 && p[1] == ':')) ? p : cfg + p;
  } else {
    g.config_file = cfg + "nb400.ini";
  }
  // A missing file is not an error here: the flag makes LaunchSessions start the configuration
  // program.
  if (!FileExists(g.config_file.c_str())) g.configuration_new = true;
  if (!LaunchSessions()) return 0;
  if (const int e = prt_load_translation(g.config_file, g.device, g.program_dir, g.primary, g.alternate)) {
    prt_warning(static_cast<UINT>(e));
    return 0;
  }
  int error = 0;
  g.set = prt_read_settings(g.config_file, g.device, error);
  if (error) {
    prt_warning(static_cast<UINT>(error));
    return 0;
  }
  g.object3 = static_cast<int>(GetPrivateProfileInt("Common", "Object3", 0, g.config_file.c_str()));
  g.object4 = static_cast<int>(GetPrivateProfileInt("Common", "Object4", 0, g.config_file.c_str()));
  if (FindAdapterEntry(static_cast<uint16_t>(g.set.binding)) < 0) {
    char buf[256];
    wsprintf(buf, prt_text(1541).c_str(), g.set.binding);
    MessageBox(owner(), buf, g.caption.c_str(), MB_OK | MB_ICONEXCLAMATION);
    return 0;
  }
  prt_conv().tp_id.fill(0);
  UnloadAdapterLibrary();
  host_context().language = g.language;
  host_context().caption = g.caption;
  if (!LoadAdapterLibrary(static_cast<uint16_t>(g.set.binding))) return 0;
  return 1;
}

int SavePrinterSettings() {
  // The minimised state goes into a copy, so g.set keeps the show type it was loaded with.
  // PrinterStart reads the stored 2 as a request to start minimised.
  PrtSettings saved = g.set;
  if (g.minimised) saved.show_type = 2;
  if (!prt_write_settings(g.config_file, g.device, saved)) {
    prt_warning(261);
    return 0;
  }
  return 1;
}

// Once the start window exists, each failure path runs PrinterShutdown before returning false, so
// PrinterWinMain has nothing to release. The language library is loaded early because warnings,
// menu and caption take their text from it.
bool PrinterStart(HINSTANCE instance, LPSTR cmd_line, int show) {
  g.instance = instance;
  g.cmd = prt_parse_command_line(cmd_line ? cmd_line : "");
  char module[260];
  GetModuleFileName(instance, module, sizeof module);
  g.program_dir = module;
  StripFileName(g.program_dir);
  if (g.program_dir.empty() || g.program_dir.back() != '\\') g.program_dir += '\\';
  if (!create_start_window(show)) return false;
  if (!find_language_library()) {
    PrinterShutdown();
    return false;
  }
  if (LR_INITRESOURCES(4, "NB4LRRES.DLL", 1) == 1) {
    g.lr_slot = true;
  } else {
    const std::string t = prt_text(1498), c = prt_text(904);
    if (!t.empty() && !c.empty()) {
      MessageBox(0, t.c_str(), c.c_str(), MB_OK | MB_ICONEXCLAMATION);
      PrinterShutdown();
      return false;
    }
  }
  g.caption = prt_text(1400);
  shared_helpers_state().language = g.language;
  shared_helpers_state().caption = g.caption;
  g.about = LoadBitmap(g.language, "ABOUT");
  g.own_res = LoadLibrary((g.program_dir + "nb400comm.res").c_str());
  // Values below 32 are error codes; setting them to 0 lets later code, the shutdown included,
  // test the handle simply for non-zero.
  if (g.own_res < 32) g.own_res = 0;
  g.program_res = LoadLibrary((g.program_dir + "nb400prt.res").c_str());
  if (g.program_res < 32) g.program_res = 0;
  LoadPrinterTables(instance);
  g.accel = LoadAccelerators(g.language, "PrinterAcc");
  g.wait_cursor = LoadCursor(0, IDC_WAIT);
  if (!g.accel) prt_warning(263);
  g.help_cursor = g.program_res ? LoadCursor(g.program_res, "HelpCur") : 0;
  if (!g.help_cursor) g.help_cursor = LoadCursor(0, IDC_ARROW);
  if (g.program_res) g.link_icon = LoadIcon(g.program_res, MAKEINTRESOURCE(1501));
  g.menu = LoadMenu(g.language, "KX400PrtMenu");
  if (!g.menu) {
    prt_warning(1303);
    fail_start();
    return false;
  }
  if (!create_main_window()) {
    fail_start();
    return false;
  }
  if (!LoadPrinterSettings()) {
    fail_start();
    return false;
  }
  apply_settings_to_core();
  fill_conversation_settings();
  g.layout_path.clear();
  std::string host;
  if (nbwin::dos::to_host(g.config_dir + "PAGELAY.SCH", host) == 0) g.layout_path = host;
  // CPI Host: the host formats the page; OverrideHost: the page layout does.
  g.layout = scs::default_layout(!g.set.cpi_override);
  prt::reset_device(prt::gdi_surface());
  // The settings were already applied once, but the device has been reset since, so they are
  // written again. The timeout and clock are likewise set anew after reset_job.
  apply_settings_to_core();
  prt::reset_job();
  prt::job().timeout_s = g.set.timeout_s;
  prt::job().clock = []() -> uint32_t { return GetTickCount(); };
  (void)prt::SessionPrintSetup(g.layout, g.layout_path);
  scs::set_renderer(prt::render_fn, &g.layout);
  scs::set_clock([]() -> uint32_t { return GetTickCount(); });
  // Makes this device number visible to other instances. It is set only after the settings have
  // loaded, so a start that fails earlier does not occupy a number.
  SetWindowWord(g.main, 30, static_cast<WORD>(g.device));
  char title[160];
  std::snprintf(title, sizeof title, "%s%s", prt_text(400).c_str(), g.set.title.c_str());
  SetWindowText(g.main, title);
  prt_create_controls();
  // A stored position of 0, 0 counts as none, and the window stays where CW_USEDEFAULT put it.
  // SWP_NOSIZE makes the two zero sizes irrelevant.
  if (g.set.window[0] || g.set.window[1])
    SetWindowPos(g.main, 0, g.set.window[0], g.set.window[1], 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  const bool minimised = g.set.show_type == 2 || g.set.show_type == 6 || g.set.show_type == SW_SHOWMINNOACTIVE;
  ShowWindow(g.main, minimised ? SW_SHOWMINNOACTIVE : (g.set.show_type == 3 ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL));
  SetMenuState(PrtMenuState::Disconnected);
  // The first heartbeat with a session or a capture file turns this flag into job_ready, and
  // without job_ready the heartbeat does not run the data stream.
  if (PrinterCheck()) g.printer_checked = true;
  if (HMENU m = GetMenu(g.main)) CheckMenuItem(m, kCmdSaveSettings, g.set.save_settings ? MF_CHECKED : MF_UNCHECKED);
  if (!g.cmd.capture.empty()) {
    std::string cap = g.cmd.capture;
    // A name starting with / is already a host path; others are converted, and if that fails the
    // name is tried unchanged.
    if (cap[0] != '/' && nbwin::dos::to_host(g.cmd.capture, host) == 0) cap = host;
    if (scs::open_capture_file(cap.c_str())) g.capture = true;
  }
  // Posted and not sent, so the command is handled by the message loop after PrinterStart has
  // finished.
  if (g.set.active) PostMessage(g.main, WM_COMMAND, kCmdStart, 0);
  close_start_logo();
  ShowWindow(g.start_window, SW_HIDE);
  UpdateWindow(g.main);
  g.help_file = g.program_dir + "quiln" + g.language_code + ".hlp";
  // TimerTick counts units of 30 ms: a value of 2 gives a beat about every 60 ms. The wake-up
  // timer uses the same period but not less than 10 ms.
  g.deadline = GetTickCount() + static_cast<uint32_t>(g.set.timer_tick) * 30u;
  SetTimer(g.main, kWake, static_cast<UINT>(std::max(g.set.timer_tick * 30, 10)), nullptr);
  // Set last, because PrinterShutdown saves the settings only when it is set; a start that stopped
  // half-way must not overwrite the file.
  g.created = true;
  return true;
}

// Handles at most one message and then checks the heartbeat, so a full queue cannot hold the beat
// back. Returns false just for WM_QUIT, after the shutdown has run, with the exit code in code.
bool PrinterLoopPass(int& code) {
  MSG msg;
  if (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PrinterShutdown();
      code = static_cast<int>(msg.wParam);
      return false;
    }
    if (!(g.accel && g.main && TranslateAccelerator(g.main, g.accel, &msg))) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
  // TimerTick 0: a heartbeat each time the clock has moved on.
  const DWORD now = GetTickCount();
  // The signed difference stays right when the tick count wraps: a deadline of 0xFFFFFFF0 and a
  // time of 0x00000010 give 32, which is due.
  if (static_cast<int32_t>(now - g.deadline) >= 0 && now != g.last_beat) {
    g.last_beat = now;
    g.deadline = now + static_cast<uint32_t>(g.set.timer_tick) * 30u;
    if (g.main) PostMessage(g.main, WM_TIMER, kHeartbeat, 0);
  }
  return true;
}

int PrinterWinMain(HINSTANCE instance, HINSTANCE, LPSTR cmd_line, int show) {
  if (!PrinterStart(instance, cmd_line, show)) return 0;
  int code = 0;
  // The loop waits in the desktop (the wake-up timer bounds it) instead of
  // spinning; the heartbeat keeps its TimerTick period.
  MSG peek;
  for (;;) {
    if (!PrinterLoopPass(code)) return code;
    if (!PeekMessage(&peek, 0, 0, 0, PM_NOREMOVE) && static_cast<int32_t>(GetTickCount() - g.deadline) < 0)
      WaitMessage();
  }
}

void PrinterHeartbeat() {
  // A dialog opened from within the beat dispatches messages itself, so a heartbeat already in the
  // queue could arrive here again. The flag turns it away, and each return after it is set must
  // clear it.
  if (g.in_heartbeat) return;
  g.in_heartbeat = true;
  PrtConv& c = prt_conv();
  if (c.busy) {
    g.in_heartbeat = false;
    return;
  }
  if (prt_connected()) PumpPrinterConversation();
  prt::Job& j = prt::job();
  const uint32_t now = GetTickCount();
  // An open capture file stands in for a session, so its data takes the same path through ScsRun
  // and the job-end rules.
  if (c.session_up || g.capture) {
    if (c.session_up && !g.connected_shown) {
      g.connected_shown = true;
      g.disconnected_shown = false;
      SetMenuState(PrtMenuState::Connected);
    }
    if (g.printer_checked) {
      j.open = j.doc_started = false;
      g.job_ready = true;
      g.printer_checked = false;
    }
    // Handled before ScsRun, so data processed in this beat falls into the next job. A request
    // made while no job is open is dropped.
    if (g.job_end_request) {
      if (j.open) {
        prt::PrintJobEnd(g.layout);
        ++g.jobs_ended;
      }
      g.job_end_request = false;
    }
    if (!scs::stopped() && g.job_ready) {
      scs::set_run_start(now);
      scs::ScsRun(g.layout);
    }
    // Ends the job when the input is exactly one byte, that byte is 0x00, and it has already been
    // read (position 1). A longer record that merely begins with 0x00 does not match.
    if (g.set.auto_separate && j.open && scs::input_length() == 1 && scs::input_byte(0) == 0x00 &&
        scs::input_position() == 1) {
      prt::PrintJobEnd(g.layout);
      ++g.jobs_ended;
      WriteConversationTrace(kTvClosePmAuto, nullptr, 0);
    }
    if (g.set.timer_separate && j.open && static_cast<int32_t>(now - j.deadline) > 0) {
      prt::PrintJobEnd(g.layout);
      ++g.jobs_ended;
      WriteConversationTrace(kTvClosePmTime, nullptr, 0);
    }
    // A capture file read to its end is one whole job.
    if (g.capture && !c.session_up && g.job_ready && !scs::ScsHasWork(g.layout)) {
      g.capture = false;
      prt::PrintJobEnd(g.layout);
      ++g.jobs_ended;
    }
  }
  // disconnected_shown makes this branch run once for each loss of the session; the connected
  // branch above clears it again.
  if (!c.session_up && !g.disconnected_shown) {
    g.disconnected_shown = true;
    g.connected_shown = false;
    SetMenuState(PrtMenuState::Disconnected);
    if (c.failed) {
      // The host went away part-way: what it sent of the file is not a job.
      if (j.open) {
        prt::PrintJobAbort(g.layout);
        ++g.jobs_aborted;
      }
      scs::reset_input();
      (void)scs::ScsResetAndMark();
    } else if (j.open) {
      scs::flush(g.layout);
      prt::PrintJobEnd(g.layout);
      ++g.jobs_ended;
    }
  }
  g.in_heartbeat = false;
  if (g.status_refresh || g.repaint) {
    g.status_refresh = g.repaint = false;
    if (g.main) InvalidateRect(g.main, nullptr, TRUE);
  }
}

// Also serves start-ups that stopped half-way: handles are tested before release and set to 0
// after, so a repeated call does not free them twice. Conversation and job are finished first,
// while renderer, layout and printer DC still exist; the language library goes last of the
// libraries.
void PrinterShutdown() {
  // Must be set before DestroyWindow, or WM_DESTROY would post another WM_QUIT after the loop has
  // ended.
  g.shutting_down = true;
  if (prt_connected()) EndPrinterConversation();
  // An open job is finished: the host's records were acknowledged.
  if (prt::job().open) {
    scs::flush(g.layout);
    prt::PrintJobEnd(g.layout);
    ++g.jobs_ended;
  }
  scs::close_capture();
  scs::set_renderer(nullptr, nullptr);
  if (g.set.save_settings && g.created) {
    SavePrinterSettings();
    g.set.save_settings = false;
  }
  if (g.about) DeleteObject(g.about);
  g.about = 0;
  prt::ReleasePrinterDC();
  prt_destroy_controls();
  if (g.main && IsWindow(g.main)) DestroyWindow(g.main);
  g.main = 0;
  if (g.start_window && IsWindow(g.start_window)) DestroyWindow(g.start_window);
  g.start_window = 0;
  UnloadAdapterLibrary();
  for (HBITMAP& b : g.panels) {
    if (b) DeleteObject(b);
    b = 0;
  }
  if (g.own_res) FreeLibrary(g.own_res);
  g.own_res = 0;
  if (g.program_res) FreeLibrary(g.program_res);
  g.program_res = 0;
  if (g.lr_slot) LR_FREERESOURCES(4);
  g.lr_slot = false;
  if (g.language) FreeLibrary(g.language);
  g.language = 0;
  char cls[32];
  std::snprintf(cls, sizeof cls, "KXPTemp%04X", static_cast<unsigned>(g.instance) & 0xFFFF);
  // Windows refuses to unregister a class that still has windows, so this has to follow the
  // destruction of the start window.
  UnregisterClass(cls, g.instance);
  g.created = false;
  g.shutting_down = false;
}

// Called by EnumWindows for each top-level window. Printer windows keep their device number at
// offset 30 and display windows at offset 0. The range check protects the 33-entry arrays, and
// returning TRUE keeps the enumeration going.
extern "C" BOOL FGETKX400WINDOWS(HWND w, LPARAM lp) {
  struct Table {
    HWND window[33];
    int kind[33];
  };
  auto* t = reinterpret_cast<Table*>(lp);
  char cls[32];
  GetClassName(w, cls, sizeof cls);
  int n = 0, kind = -1;
  if (std::strcmp(cls, kClass) == 0) {
    n = GetWindowWord(w, 30);
    kind = 0;
  } else if (std::strcmp(cls, "KX400DSP5250") == 0) {
    n = GetWindowWord(w, 0);
    kind = 1;
  }
  if (kind >= 0 && n >= 1 && n <= 32) {
    t->window[n] = w;
    t->kind[n] = kind;
  }
  return TRUE;
}

// The start window hides itself on a key, a mouse button or the loss of focus; it is not
// destroyed, since it can still own dialogs.
extern "C" LRESULT FCTLPROC(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_CREATE) g.msg_vlmquery = RegisterWindowMessage("VLMQUERY");
  if (g.msg_vlmquery && msg == g.msg_vlmquery && wp == 1) return 0;
  switch (msg) {
    case WM_KILLFOCUS:
    case WM_KEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN: ShowWindow(w, SW_HIDE); return 0;
    default: return DefWindowProc(w, msg, wp, lp);
  }
}

extern "C" LRESULT FMAINWNDPROC(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  // Sees each message before the switch below. That is why WM_COMMAND and WM_INITMENUPOPUP simply
  // return 0 there: their work has been done by then.
  OnPrinterCommand(w, msg, wp, lp);
  if (msg == WM_CREATE) {
    g.msg_vlmquery = RegisterWindowMessage("VLMQUERY");
    g.msg_vlmqueryclose = RegisterWindowMessage("VLMQUERYCLOSE");
    if (HMENU sys = GetSystemMenu(w, FALSE)) {
      AppendMenu(sys, MF_SEPARATOR, 0, nullptr);
      AppendMenu(sys, MF_STRING, kSysConfigure, prt_text(1496).c_str());
      AppendMenu(sys, MF_SEPARATOR, 0, nullptr);
      AppendMenu(sys, MF_STRING | MF_CHECKED, kSysMenuBar, prt_text(1497).c_str());
    }
    return 0;
  }
  if (g.msg_vlmquery && msg == g.msg_vlmquery && wp == 1) return prt_conv().session_up ? 1 : 0;
  if (g.msg_vlmqueryclose && msg == g.msg_vlmqueryclose) {
    // Both spellings of -1 are accepted, as the value may arrive as 16 bits (0xFFFF) or at the
    // full width of WPARAM.
    if (static_cast<WPARAM>(wp) == static_cast<WPARAM>(-1) || wp == 0xFFFF) {
      if (IsWindowEnabled(w)) {
        // Lets the posted WM_CLOSE pass without the exit question; WM_CLOSE clears it again.
        g.forced_close = true;
        PostMessage(w, WM_CLOSE, 0, 0);
      }
      return 1;
    }
    return prt_exit_question(2) ? 1 : 0;
  }
  switch (msg) {
    case WM_TIMER:
      if (wp == kHeartbeat) PrinterHeartbeat();
      return 0;
    case WM_CLOSE:
      if (prt_conv().session_up && !g.forced_close && !prt_exit_question(1)) return 0;
      // Stores just the choice whether to save. The settings themselves are written by
      // PrinterShutdown, which PrinterLoopPass runs when it meets the WM_QUIT posted below.
      WritePrivateProfileString(("DEVICE" + std::to_string(g.device)).c_str(), "SaveSettings",
                                g.set.save_settings ? "Yes" : "No", g.config_file.c_str());
      g.forced_close = false;
      PostQuitMessage(0);
      return 0;
    case WM_QUERYENDSESSION:
      // A disabled main window means that a modal dialog is open, so the end of the Windows
      // session is refused with a message until the dialog is closed.
      if (!IsWindowEnabled(w)) {
        char t[256], buf[512];
        GetWindowText(w, t, sizeof t);
        wsprintf(buf, prt_text(946).c_str(), t);
        MessageBox(w, buf, g.caption.c_str(), MB_OK | MB_ICONEXCLAMATION);
        return 0;
      }
      if (!prt_conv().session_up) return 1;
      if (!prt_exit_question(1)) return 0;
      WritePrivateProfileString(("DEVICE" + std::to_string(g.device)).c_str(), "SaveSettings",
                                g.set.save_settings ? "Yes" : "No", g.config_file.c_str());
      return 1;
    case WM_DESTROY:
      // Destroyed by the shutdown itself: the loop has ended already.
      if (!g.shutting_down) PostQuitMessage(0);
      return 0;
    case WM_SYSCOMMAND:
      if ((wp & 0xFFF0) == (kSysConfigure & 0xFFF0) && wp == kSysConfigure) {
        PostMessage(w, WM_COMMAND, kCmdConfigure, 0);
        return 0;
      }
      if (wp == kSysMenuBar) {
        prt_toggle_menu_bar();
        return 0;
      }
      return DefWindowProc(w, msg, wp, lp);
    case WM_COMMAND:
    case WM_INITMENUPOPUP: return 0;
    case WM_MOVE:
    case WM_SIZE:
    case WM_PAINT:
    case WM_DRAWITEM:
    case WM_KEYDOWN:
    case WM_SETCURSOR: {
      bool done = false;
      // prt_window_message reports through done whether it dealt with the message; if not, its
      // result is ignored and the default handling applies.
      LRESULT r = prt_window_message(w, msg, wp, lp, done);
      if (done) return r;
      return DefWindowProc(w, msg, wp, lp);
    }
    default: return DefWindowProc(w, msg, wp, lp);
  }
}
