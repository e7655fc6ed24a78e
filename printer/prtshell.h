// The printer emulator program nb400prt: its entry and message loop with
// the heartbeat, the per-device settings over NB400.INI, the translation
// files, the job-end rules, the main window with its commands, toolbar,
// status buttons and panels, the launch check and the printer choice.
//
// DESIGN: one instance serves one printer device, so the program's state
// is one module-level record (prt_state()). Start-up and the loop are split
// into steps tests can run one by one (PrinterStart, PrinterLoopPass);
// PrinterWinMain runs them in order. The pure parts (command line, the
// device list scan, the printer matching, the layout arithmetic, the port
// class) are functions of their inputs.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>

#include "kxpappc.h"
#include "pagelay.h"
#include "prtxlate.h"
#include "scs.h"

// Command ids of the menu, the accelerators and the toolbar.
enum : int {
  kCmdConfigNew = 100, kCmdConfigure = 110, kCmdConfigure2 = 111, kCmdConfigRun = 120,
  kCmdStart = 130, kCmdStop = 140, kCmdCloseAll = 150, kCmdExit = 160, kCmdPrintSetup = 170,
  kCmdPrintSetup2 = 171, kCmdStartStop = 180, kCmdPageLayout = 212, kCmdPageLayout2 = 213,
  kCmdToolbar = 214, kCmdPanel = 215, kCmdPanel2 = 216, kCmdErrorReply = 222, kCmdSaveSettings = 300,
  kCmdStatus = 310, kCmdNextWindow = 323, kCmdNextWindow2 = 324, kCmdHelpMode = 400,
  kCmdHelpContents = 410, kCmdHelpIndex = 411, kCmdHelpHelp = 450, kCmdHelpIndex2 = 470,
  kCmdAbout = 460, kCmdHelpContents2 = 500, kCmdHelpMode2 = 510, kCmdHelpLeave = 520,
  kSysConfigure = 217, kSysMenuBar = 218,
  kBtnSession = 1510, kBtnOptions = 1511, kBtnPrinter = 1512,
  kPanelSession = 1513, kPanelOptions = 1514, kPanelLocal = 1515, kPanelNetwork = 1516,
  kFocusSession = 1517, kFocusOptions = 1518, kFocusPrinter = 1519,
};

constexpr int kToolbarId = 101;
constexpr int kToolbarHeight = 28;
constexpr int kButtonW = 46, kButtonH = 50;
constexpr int kCollapsedHeight = 88;

struct PrtCmdLine {
  int device = 255;        // 255: none given
  bool config = false;     // "/C" or "/CFG"
  bool fn = false, fo = false;
  std::string ini_path;    // "/I"
  std::string capture;     // "/D"
};
// Switches are read as words (case ignored), paths keep their case:
// "/N3" or "/N 3", "/C", "/CFG", "/FN", "/FO", "/I path", "/D path".
PrtCmdLine prt_parse_command_line(const std::string& line);
// The configuration program mode of the switches: 0 ("/FN" or no "/C"
// mode), 2 ("/FO"), 1 otherwise.
int prt_config_mode(const PrtCmdLine& c);

// [DEVICE<n>] of NB400.INI.
struct PrtSettings {
  int timer_tick = 5;
  bool save_settings = true;
  std::string prt_type = "DotMatrix";
  scs::Model model = scs::kModel5224;
  bool active = false;
  std::string title;
  std::string pc_printer;
  int show_type = 1;
  bool toolbar_on = true, menubar_on = true;
  int print_status_shown = 0;
  bool window_state = false;
  int button_focus = kFocusSession;
  int window[4] = {0, 0, 0, 0};
  bool cpi_override = false;
  int page_rotation = 0;
  bool hex_dump = false;
  std::string msgq;
  int paper_size = 1, dm_source = 1;
  bool trace = false;
  int timeout_s = 30;
  bool device_fonts = false;
  std::string system, vdev1;
  bool autocut = true, auto_separate = true, timer_separate = false;
  int binding = 3;
  std::string lu_alias, local_tp = "QUILN", user_id, password, plu_alias, mode = "QPCSUPP";
  std::string remote_tp;  // empty: the default
  bool prompt_logon = true;
};

// The model of a PrtType value; false when it names none.
bool prt_model_of(const std::string& prt_type, scs::Model& out);
// Reads [DEVICE<n>] of the file; message ids of what is wrong in `error`
// (260 for the printer type), 0 when all is well.
PrtSettings prt_read_settings(const std::string& ini, int device, int& error);
// Writes the saved keys, in their order; false when a write failed.
bool prt_write_settings(const std::string& ini, int device, const PrtSettings& s);
// The translation tables: [Printer] NXLate0x and MXLate0x of the
// configuration file name the files in the program directory; a device's
// own NXLate0x replaces the primary one. 0 or the message id.
int prt_load_translation(const std::string& ini, int device, const std::string& program_dir,
                         scs::XlateTable& primary, scs::XlateTable& alternate);

// ---- launch and printer choice ----------------------------------------------
using InUseMarks = std::array<uint8_t, 33>;
// The next device of [Common] DevList: kind 0 any, 1 display, 2 printer;
// `only` the device "/N" named (255: none); 0 when none.
int prt_next_device(const std::string& ini, const InUseMarks& in_use, int kind, int only);

// An installed printer as the desktop lists it ([devices]: the key and its
// value "driver,port[,port...]").
struct PrtInstalled {
  std::string device, value;
};
enum class PrtMatch { Exact, OtherPort, None };
// Matches PCPrinter against the installed printers: whole device names,
// driver the first part of the value, ",None" never; `fixed` gets the
// corrected choice for another port.
PrtMatch prt_match_printer(const std::string& pc_printer, const std::vector<PrtInstalled>& installed,
                           std::string& fixed);
std::vector<PrtInstalled> prt_installed_printers();
std::string prt_default_printer();  // WIN.INI [windows] device=, "" when none
// Whether a port is local (a parallel or serial port; no printer chosen yet).
bool prt_port_is_local(const std::string& port);
// The selection list's lines ("device" + text 402 + "port"), one per port.
std::vector<std::string> prt_selection_lines(const std::vector<PrtInstalled>& installed, const std::string& on);

// ---- the program ------------------------------------------------------------
struct PrtLayoutMetrics {
  int panel_w = 320;
  int expanded_h = 88 + 20;
  int line_h = 12;
};
PrtLayoutMetrics prt_layout_metrics(int screen_w, int font_line_h);

struct PrtState {
  HINSTANCE instance = 0, language = 0, own_res = 0;
  HINSTANCE program_res = 0;  // nb400prt.res: icons, help cursor, panel bitmaps
  HICON link_icon = 0;
  std::string language_code, program_dir, caption, config_dir, config_file, help_file;
  HWND start_window = 0, main = 0, toolbar = 0;
  HWND buttons[3] = {0, 0, 0};
  HACCEL accel = 0;
  HMENU menu = 0, hidden_menu = 0;
  HCURSOR help_cursor = 0, wait_cursor = 0;
  HBITMAP about = 0;
  HBITMAP panels[8] = {};
  HFONT panel_font = 0, status_font = 0;
  PrtCmdLine cmd;
  PrtSettings set;
  int device = 255;
  bool lr_slot = false;
  bool configuration_new = false;
  // Heartbeat and job rules.
  bool in_heartbeat = false, connected_shown = false, disconnected_shown = true;
  bool job_end_request = false, printer_checked = false, job_ready = false;
  bool forced_close = false, minimised = false, created = false, shutting_down = false;
  uint32_t deadline = 0, last_beat = 0;
  bool capture = false;        // a "/D" capture file feeds the interpreter
  // Window.
  bool help_mode = false;
  int help_context = 0;
  PrtMenuState menu_state = PrtMenuState::Disconnected;
  bool connected_display = false, toggle_flag = false, page_layout_running = false;
  bool toolbar_shown = true;
  int toolbar_h = kToolbarHeight;
  bool down[3] = {false, false, false};
  bool fn_flag = false;
  PrtLayoutMetrics metrics;
  bool status_refresh = false, repaint = false;
  int object3 = 0, object4 = 0;
  scs::PageLayout layout{};
  std::string layout_path;
  scs::XlateTable primary{}, alternate{};
  UINT msg_vlmquery = 0, msg_vlmqueryclose = 0;
  int jobs_ended = 0, jobs_aborted = 0;
};

PrtState& prt_state();
void prt_reset();
std::string prt_text(UINT id);
// The warning message: text id (formatted with `arg` when given), owned by
// the main window, else the start-up window, else the focus window.
int prt_warning(UINT id, bool ok_cancel = false, const char* arg = nullptr);
// Exit question kind 1, 2 or 3; true when the user agrees.
bool prt_exit_question(int kind);

int PrinterWinMain(HINSTANCE instance, HINSTANCE prev, LPSTR cmd_line, int show);
// The start-up up to the message loop; false when the program ends.
bool PrinterStart(HINSTANCE instance, LPSTR cmd_line, int show);
// One pass of the message loop; false at WM_QUIT (code in `code`).
bool PrinterLoopPass(int& code);
int LoadPrinterTables(HINSTANCE instance);
int LoadPrinterSettings();
int SavePrinterSettings();
void PrinterShutdown();
int LaunchSessions();
int PrinterCheck();
int PrinterSelection();
void PrinterHeartbeat();
void SetMenuState(PrtMenuState s);
void OnPrinterCommand(HWND w, UINT msg, WPARAM wp, LPARAM lp);
// The status panel open now (0, 1513 to 1516) and its lines as drawn.
std::vector<std::string> prt_panel_lines();
// The status line's two texts.
std::string prt_status_left();
std::string prt_status_right();

// The window's parts (prtwin.cpp) the window procedure calls.
BOOL prt_signon_proc(HWND, UINT, WPARAM, LPARAM);
void prt_create_controls();
void prt_destroy_controls();
void prt_toggle_menu_bar();
LRESULT prt_window_message(HWND w, UINT msg, WPARAM wp, LPARAM lp, bool& done);

extern "C" LRESULT FMAINWNDPROC(HWND, UINT, WPARAM, LPARAM);
extern "C" LRESULT FCTLPROC(HWND, UINT, WPARAM, LPARAM);
extern "C" BOOL FDLGEXITPROC(HWND, UINT, WPARAM, LPARAM);
extern "C" BOOL FDLGPRSELPROC(HWND, UINT, WPARAM, LPARAM);
extern "C" BOOL FDLGCOMMERRPROC_PRT(HWND, UINT, WPARAM, LPARAM);
extern "C" BOOL FDLGCOMMSTSPROC_PRT(HWND, UINT, WPARAM, LPARAM);
extern "C" BOOL FGETKX400WINDOWS(HWND, LPARAM);
