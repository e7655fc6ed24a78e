// The display emulator program nb400dsp: the entry and its message loop,
// the session start-up, the control and session windows, and the small
// services around them (warning boxes, preferences, system metrics, print
// screen).
//
// DESIGN: one instance of the program serves one session, so the program's
// state is one module-level record (dsp_state()). The start-up and the loop
// are split into steps that tests can run one by one; WinMain runs them in
// order. Services of later parts of the program (configuration program,
// HLLAPI, macros, hotspots) answer "not available" here.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include <windows.h>

#include "s5250kbd.h"

constexpr int kInUseSlots = 34;
using InUseTable = std::array<uint8_t, kInUseSlots>;

struct DspMetrics {
  int icon_w = 32, icon_h = 32, menu_h = 0, frame_w = 0, frame_h = 0;
  int border_w = 0, border_h = 0, caption_h = 0, screen_w = 640, screen_h = 480;
  int status_box_w = 19, status_line_h = 19;
};

struct DspState {
  HINSTANCE instance = 0, prev_instance = 0;
  std::string program_dir;                // DOS path ending in a backslash
  HINSTANCE language = 0;
  std::string language_code;              // extension of the loaded language library
  std::string caption;                    // text 1400
  HWND control = 0, session = 0;
  HACCEL accel = 0;
  HMENU menu = 0;                         // the menu bar while it is hidden
  HBITMAP about = 0;
  HINSTANCE own_res = 0;                  // nb400dsp.res: status bitmaps, ERROR table
  HINSTANCE keyboard = 0;                 // nb400key.??
  HGLOBAL attr_plane = 0;
  HGLOBAL common_area = 0;
  bool common_area_owned = false;
  UINT msg_common_changed = 0, msg_hllapi = 0, msg_cmdtool = 0, msg_f10 = 0, msg_printkey = 0,
       msg_keystroke = 0, msg_hexkey = 0, msg_vlmquery = 0, msg_vlmqueryclose = 0;
  bool started_minimised = false;
  bool cleaned_up = false;
  bool lr_slot = false;                   // the shared resource library holds our slot
  bool dde = false;
  bool logo_started = false;
  int device = 0;
  std::string config_dir;                 // DOS path ending in a backslash
  std::string config_file;
  DspMetrics metrics;
  // Default placement from the font table.
  int default_cell_w = 7, default_cell_h = 12;
  RECT default_rect{};                    // x, y, width, height
  // Idle pacing and blink.
  DWORD pacing_time = 0;
  int skipped = 0;
  uint8_t held_keyup = 0;
  uint8_t status_painted = 0xFF;
  // Session window state.
  bool session_running = false;
  bool quiet_close = false;
  int mark_row = -1, mark_col = -1;
  bool marking = false;
  bool activation_click = false, mark_frozen = false;
  bool help_mode = false;                 // the next status-box click shows its help
  int pressed_box = 255;                  // status box under a held button, 255 none
  int show_type = 1;
  RECT placement{};
  // The key records of the status-box and mouse actions: Enter, Error
  // Reset and Insert, built from the function table at start-up.
  enum { kBuiltinEnter, kBuiltinErrorReset, kBuiltinInsert };
  std::array<KeyRecord, 3> builtin_keys{};
  // NumLock forcing.
  bool numlock_forced = false;
  uint8_t numlock_saved = 0xFF;
};

DspState& dsp_state();
void dsp_reset();

// Texts of the language library; "" when missing.
std::string dsp_text(UINT id);
// A warning box with a text formatted with one string (text missing: none).
int dsp_warning_text(HWND owner, UINT id, const char* arg = nullptr, UINT buttons = MB_OK);

// ---- Entry and loop ---------------------------------------------------------
// The language library search; 0 when none can be loaded (the program ends).
int FindLanguageLibrary();
int DspStartProgram(HINSTANCE instance, HINSTANCE prev, LPSTR cmd_line, int cmd_show);
int RunMessageLoop();
// One pass of the loop: a message handled, or the idle work. Returns false
// when the loop ends (exit code in `code`); `waited` tells whether nothing
// was in hand so that the caller may sleep.
bool DspLoopPass(int& code, bool& in_hand);
void IdleUpdate();
void ShowInfoBox(const char* text);
extern "C" LRESULT FCTLPROC(HWND, UINT, WPARAM, LPARAM);
// Called once per loop pass when set (headless drivers of the program).
using DspPassHook = void (*)();
void dsp_set_pass_hook(DspPassHook hook);

// ---- Start-up ---------------------------------------------------------------
int StartSession(const char* cmd_line, InUseTable& in_use, bool logo_started);
extern "C" BOOL FACTVINST(HWND window, LPARAM table);
void FillInUseTable(InUseTable& in_use);
int FindFreeDevice(const InUseTable& in_use, int kind);
int FindLastFreeDevice(const InUseTable& in_use, int kind);
int IsAutoOpenDevice(int device);
int CommandLineDevice(const char* cmd_line);   // -1 none, else the number read
int BuildFontTable();
int CreateSessionWindow(int device, int show);
int CloseStartLogo();
// The built-in key records from the loaded function table; false when one of
// their functions is not in it.
bool BuildBuiltinKeyRecords();
// WriteDefaultConfig: the configuration program's (cfgfile.h).
// Shutdown: the session ended, everything released. ShutdownSession
// answers 1, or 0 when the settings could not be saved (the window stays).
int ShutdownSession();
void ReleaseResources();

// ---- Session window ---------------------------------------------------------
extern "C" LRESULT FWNDPROC(HWND, UINT, WPARAM, LPARAM);
void SizeWindowToFit(int anchor);
// The minimised window's picture: the program's icon, or what waits for the
// user (an open host PC file before a message).
HICON MinimisedIcon();
// Help mode: the help cursor until a topic is shown.
void EnterHelpMode();
void ShowHelpContext(DWORD context);
// The exit question; true when the user confirmed.
bool ConfirmExit(int kind);

// ---- Macros and hotspots ------------------------------------------------------
// The macro and hotspot services connected to this program, and the
// program's calls into them.
void dsp_connect_macros();
void dsp_disconnect_macros();
void dsp_keystroke_macro(LPARAM atom);   // the button pad's macro, as a global atom
void dsp_macro_idle();
void dsp_macro_box();                    // a click on the status line's macro box
void dsp_message_box_click();            // a click on the message-waiting box
// ---- WinHLLAPI attach -------------------------------------------------------
// The provider vhllapi.dll of the program directory, when the session has a
// short-name letter and an application has started the provider.
void AttachHllapiProvider();
void DetachHllapiProvider();
bool HllapiAttached();
// The idle pass while attached (the provider's asynchronous pump).
void HllapiIdle();
// The session window's answer to "ZAZEVID to Session msg".
LRESULT OnHllapiSessionMsg(WPARAM wParam, LPARAM lParam);
extern "C" uint32_t FHLLSESSPROC(uint16_t type, void* data);

// ---- Services ---------------------------------------------------------------
int ShowWarningById(HWND owner, UINT id);
int RunPreferencesDialog();
extern "C" BOOL FDLGPREFSPROC(HWND, UINT, WPARAM, LPARAM);
void ReadSystemMetrics();
void PrintScreen();

// ---- Colour editor and toolbar schemes ---------------------------------------
// The session record the colour editor (config/colour.h) and the toolbar
// schemes (config/scheme.h) are given.
struct CfgSession;
CfgSession dsp_cfg_session();
// Before the session window is made: the toolbar serves this device.
void dsp_toolbar_setup(int device);
// The session window's WM_CREATE, WM_SIZE and WM_DESTROY.
void dsp_toolbar_created(HWND session);
void dsp_toolbar_sized();
void dsp_toolbar_destroyed();
// After the administrator's restrictions: a toolbar they hid takes no room,
// and `editing_locked` forbids customising it.
void dsp_toolbar_restricted(bool editing_locked);

// ---- Menu commands, session commands and exit -------------------------------
// (dsp_menu.cpp, dsp_cmds.cpp, dsp_exit.cpp)

// What the program asks of neighbours that are not linked in yet: the
// HLLAPI close intercept. A port left empty is a service not built yet.
// The macro state comes from the macro library unless a port replaces it.
struct DspServices {
  // 0 idle, 1 plays, 2 plays paused, 3 records, 4 records paused.
  int (*macro_state)() = nullptr;
  // An HLLAPI application intercepts closing: the close request is counted
  // and the provider told (code 15); true when it took the close.
  bool (*hllapi_take_close)() = nullptr;
};
DspServices& dsp_services();
// The box of a service not built yet (text 1598).
void dsp_not_available();
// The macro state (DspServices::macro_state, else the macro library's).
int dsp_macro_state();

// The Window menu's table: display session n in slot n - 1, printer session
// n in slot n + 31; built fresh each time.
constexpr int kWindowSlots = 64;
constexpr UINT kFirstWindowItem = 71;
using SessionSlotTable = std::array<HWND, kWindowSlots>;
extern "C" BOOL FRBLDMENU(HWND window, LPARAM table);
void BuildSessionSlotTable(SessionSlotTable& table);
void ActivateSessionSlot(UINT id);
void NextSessionWindow();

// A row of the command table.
struct MenuCommand {
  UINT id;
  UINT twin;          // the toolbar's twin id, 0 none
  DWORD help;         // help context of the id
  uint8_t lock_bit;   // [Common] Object2 bit that refuses it (Object3 = 1), 0 none
  UINT lock_text;
};
// The row of an id (twins find their command's row); nullptr when unknown.
const MenuCommand* FindMenuCommand(UINT id);
// The help context shown for an id in help mode (100 when not listed).
DWORD MenuHelpContext(UINT id);
// The text that refuses the command under the configuration lock, 0 none.
UINT MenuLockText(UINT id);
LRESULT OnMenuCommand(HWND window, UINT message, WPARAM id, LPARAM lParam);
LRESULT OnInitMenu(HWND window, UINT message, WPARAM menu, LPARAM lParam);
// The help file: program directory + "quiln??.hlp" in the language.
std::string HelpFileName();

// Session commands.
bool ToggleConnection();
void Disconnect();
void ShowCommStatus();
void StartConfiguration(bool new_configuration);
void ToggleSaveSettings();
void EnlargeFont();
void ReduceFont();
void RefitFont();
void RefreshStatusLine();
void ShowFontSelection();
extern "C" BOOL FONTSELPROC(HWND, UINT, WPARAM, LPARAM);
void ToggleBlink();
void ToggleShowAttr();
void ToggleMenuBar();
void ShowKeyboardMapDialog();
extern "C" BOOL FDLGKBMAPPROC(HWND, UINT, WPARAM, LPARAM);
// The line of list 103 for a key record (virtual-key or character record).
std::string FormatKeyAssignment(const KeyRecord& record, bool virtual_key);
void StartKeyboardRemapper();
void StartFileTransfer(bool send);
void StartButtonPad(bool edit);
void ChoosePrinter(HWND owner);
// The font ladder's arithmetic: the target of one step up or down from the
// cell (w, h), before the display limit.
struct CellSize {
  int w = 0, h = 0;
  bool operator==(const CellSize&) const = default;
};
CellSize font_step_target(CellSize cell, bool enlarge);

// Exit.
void ExitSession();
void CloseAll();
extern "C" BOOL FACTVINSTHWNDS(HWND window, LPARAM table);
extern "C" BOOL FDLGEXITPROC(HWND, UINT, WPARAM, LPARAM);
void EndConversation(int flag);
int SaveDisplaySettings();
int OpenProgressDialog(int device);
void CloseProgressDialog();
HWND progress_dialog();
extern "C" BOOL STATUSBARPROC(HWND, UINT, WPARAM, LPARAM);
int CentreWindowOver(HWND parent, HWND child);
// The session's ports of these parts (progress dialog, connection toggle),
// installed at start-up.
void dsp_install_command_ports();
