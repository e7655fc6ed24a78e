// The configuration program, one module inside both emulators: the main
// window with the device list (owner-drawn command buttons, drag to
// reorder, F1 help), new, modify, delete and open of devices, the
// device, advanced and global settings dialogs, the lock dialog, the
// gateway client settings and the auto sign-on dialog.
//
// DESIGN: the program's state for one run is one record (cfg_program());
// the decisions (device list, records, list lines, button rules, device
// values, what a dialog writes) are plain functions on it that the dialogs
// call and tests call directly. Every dialog checks all its values before
// it writes one key, so a refused OK leaves NB400.INI as it was.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>

#include "cfgfile.h"

constexpr int kCfgStartAll = 0xFFEE;
enum : int { kCfgModeNew = 0, kCfgModeNormal = 1, kCfgModeOpen = 2 };
enum : int { kCfgKindNone = 0, kCfgKindDisplay = 1, kCfgKindPrinter = 2 };

// Main window controls and commands.
enum : int {
  kCmdNew = 14570, kCmdModify = 14571, kCmdDelete = 14572, kCmdOpen = 14573, kCmdGlobal = 14574,
  kCmdLock = 14575, kIdDeviceList = 14576, kCmdStartAll = 101, kCmdExit = 102, kCmdHelpContents = 48,
  kCmdHelpTopic = 62, kCmdHelpWindows = 66, kCmdAbout = 67,
};

// A device record: kind, running, columns and colour of a display, type of a printer.
struct CfgRecord {
  int kind = kCfgKindNone;
  bool running = false;
  int columns = 80;
  bool colour = false;
  int printer_type = 0;   // 0 dot matrix, 1 daisy wheel, 2 laser
};

struct CfgProgramState {
  HINSTANCE instance = 0, language = 0;
  std::string ini_file, caption, program_dir, help_file;
  int mode = kCfgModeNormal;
  bool new_mode = false;
  // List positions: device numbers in DevList order, negative while running.
  std::vector<int> list;
  std::array<CfgRecord, kCfgMaxDevices + 1> records{};
  std::array<std::string, kCfgMaxDevices + 1> titles{};
  std::vector<CfgLangRow> languages;
  HWND window = 0, caller = 0, list_box = 0;
  bool caller_hidden = false;
  int item_height = 16;
  // Dragging in the list.
  int released_row = -1;
  bool dragging = false;
  int drag_device = 0;
  std::string drag_text;
  HHOOK hook = 0;
  bool large_buttons = false;
  HBITMAP bitmaps[3] = {0, 0, 0};
  HICON icons[6] = {0, 0, 0, 0, 0, 0};
  HFONT font = 0;
};
CfgProgramState& cfg_program();
void cfg_program_reset();

// Tests drive the main window from here: called when its loop finds nothing
// to do. The hook posts or clicks what the user would.
using CfgIdleHook = void (*)(HWND window);
void cfg_set_idle_hook(CfgIdleHook hook);

// ---- The entries both emulators call ---------------------------------------
// Result: 0 cancelled or failed, a device 1-32 to open, or kCfgStartAll.
int RunConfiguration(HINSTANCE instance, HINSTANCE language, int device, const char* ini_file, HWND caller,
                     const char* caption, const char* program_dir, const uint8_t* in_use, int mode);
extern "C" BOOL FDLGCFG1PROC(HWND, UINT, WPARAM, LPARAM);
extern "C" LRESULT FCFG1LBPROC(HWND, UINT, WPARAM, LPARAM);

// ---- Devices and the list ----------------------------------------------------
// Reads DevList and the devices' records and titles (in_use: 33 bytes or null).
void cfg_load_devices(const uint8_t* in_use);
std::string cfg_list_line(int device);
int cfg_lowest_free_device();
bool cfg_store_dev_list();
// Whether DevList already holds the list in its written form.
bool cfg_dev_list_stored();
// Button rules for the selected position (-1 none).
struct CfgButtons {
  bool open = false, modify = false, del = false, start_all = false, global = true;
};
CfgButtons cfg_button_states(int selected);
// Moves the list position `from` to `to` (the drag's list operation).
void cfg_move_position(int from, int to);
// Deletes a device: its list position, record, title and section; DevList rewritten.
bool cfg_delete_device(int device);
std::string cfg_text(UINT id);
std::string cfg_default_title(int kind, int device);

// ---- The adapters ---------------------------------------------------------------
bool cfg_adapter_present(int row);
int cfg_default_binding(bool printer);
// Rows offered in the adapter list: present and listed ones, and the current one.
std::vector<int> cfg_adapter_rows(int current_binding, bool printer);
bool cfg_adapter_lists_systems(int binding);
// 0 TCP/IP, 1 router, 2 LU aliases; -1 without a row.
int cfg_adapter_signon_kind(int binding);
// 1/4 host system, 2 LU aliases, 3 TCP/IP; 0 without a row.
int cfg_adapter_panel(int binding);
// The host system list: the current name, "*DEFAULT" and the adapter's names.
std::vector<std::string> cfg_system_list(int binding, const std::string& current);
// The colour tables of the configuration directory's colour file ([Display]
// ColrAtts): "Table<n>" and its description; empty without a file.
std::vector<std::pair<std::string, std::string>> cfg_colour_tables();
// Host names or alias values of every listed device, without empty ones and repeats.
std::vector<std::string> cfg_key_values(const char* key, bool upper);

// ---- The device being edited ------------------------------------------------------
struct DeviceEdit {
  int number = 0;
  bool printer = false;
  std::string title;
  int binding = 3;
  std::string system = "*DEFAULT";
  std::string tcp_host, tcp_port = "23";
  std::string plu_alias, lu_alias;
  bool auto_open = true, active = true, prompt_logon = true;
  bool wide = false, text_assist = false;
  std::string vdev1, letter, user_id, password, msgq = "QSYSOPR";
  std::string colour_table;   // "" keeps what the section holds ("Table1" when nothing)
  int printer_type = 0;
};
DeviceEdit device_edit_new(int number, bool printer);
DeviceEdit device_edit_load(int number, bool printer);
// 0 when the values can be stored, else the text that refuses them.
UINT device_edit_check(const DeviceEdit& e);
// Writes every key, then the list and the record; false when a write failed.
bool device_edit_store(const DeviceEdit& e);
// The advanced dialog's own check: 0 or text 14802.
UINT device_edit_check_advanced(const DeviceEdit& e);

// ---- Global settings ------------------------------------------------------------------
// Languages offered: rows whose "dspxlate.<code>" is in the program directory.
std::vector<int> cfg_offered_languages();
// The keyboard map name for a language: "" when it needs no question, else
// the name the question proposes.
std::string cfg_keyboard_map_fix(const std::string& name, const std::string& code);
struct GlobalEdit {
  bool start_all = false;
  std::string keyboard_map;
  int language_row = -1;
};
bool cfg_store_global(const GlobalEdit& g);

// ---- Dialog entries ------------------------------------------------------------------
// A dialog item's text, at most `limit` characters.
std::string cfg_item_text(HWND dlg, int id, int limit);
int cfg_run_new();
int cfg_run_modify(int device);
int cfg_run_global();
void ConfigureLock(HWND owner);
// The lock dialog's OK: 0 refused (text 624 shown), 1 stored without a
// password, 2 with one.
struct LockEdit {
  int object1 = 0, object3 = 0, object4 = 0;
  bool password_on = false;
  std::string password, repeat;
};
int cfg_store_lock(const LockEdit& e, UINT& refusal);
extern "C" BOOL FDLGCFG7PROC(HWND, UINT, WPARAM, LPARAM);
extern "C" BOOL FDLGCFG6PROC(HWND, UINT, WPARAM, LPARAM);
extern "C" BOOL FDLGFILENEWPROC(HWND, UINT, WPARAM, LPARAM);
extern "C" BOOL FDLGCFG5PROC(HWND, UINT, WPARAM, LPARAM);
extern "C" BOOL FDLGCFG2PROC(HWND, UINT, WPARAM, LPARAM);

// ---- Gateway client settings (WIN.INI [Wnap]) ----------------------------------
struct WnapEdit {
  std::string bin_path, remote, nos_type, group;
};
WnapEdit wnap_read();
bool wnap_write(const WnapEdit& e);
int RunGatewaySettings(HWND owner);
extern "C" BOOL FDLGSNACLIENTPROC(HWND, UINT, WPARAM, LPARAM);

// ---- Auto sign-on (the running display session's device) -------------------------
// The dialog over the session window for its device; NB400.INI is found
// through WIN.INI [Nimbo!AS400] ConfigDir. 1 stored, 0 cancelled.
int RunAutoSignOn(HWND owner, HINSTANCE language, int device);
extern "C" BOOL FAUTOSIGNONPROC(HWND, UINT, WPARAM, LPARAM);
