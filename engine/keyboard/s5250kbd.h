// The 5250 keyboard of a display session: keyboard state, operator errors
// and operator records, AID keys, the local keyboard functions and field
// editing, key records with their dispatch and the typeahead buffer, and the
// keyboard-map compiler with the key function tables it reads.
//
// DESIGN: the keyboard works on the session model of s5250.h and keeps its
// own state in one module-level struct (kbd_state()). What it needs of the
// program around it (the text-assist mode, macros, texts, message boxes,
// the screen print) goes through three port tables, each connected by its
// party with one call and "not available" by default, so the keyboard skips
// that effect; what it tells the painter goes out as KbdEvents. Keyboard functions return 0 (done), -1
// (refused because the keyboard is locked; nothing shown) or an operator
// error code, which RunKeyAction shows on the error row.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "s5250.h"
#include "s5250funcs.h"
#include "win/types.h"

// ---------------------------------------------------------------------------
// Results and operator error codes.

constexpr int kKbDone = 0;
constexpr int kKbLocked = -1;
enum : int {
  kOerrClass = 0x0001,          // key action of an unknown class (or an AID byte not valid)
  kOerrCmd = 0x0003,            // data key or function while Cmd is pending
  kOerrNoField = 0x0005,        // cursor outside every input field
  kOerrSysReq = 0x0006,         // not allowed in the SysReq line
  kOerrMandEnter = 0x0007,      // mandatory-enter field not entered
  kOerrAlpha = 0x0008,
  kOerrNumeric = 0x0009,
  kOerrSigned = 0x0010,
  kOerrInsertFull = 0x0012,
  kOerrMandFill = 0x0014,
  kOerrSelfCheck = 0x0015,
  kOerrFieldMinus = 0x0016,
  kOerrExitMandFill = 0x0017,
  kOerrExitRequired = 0x0018,
  kOerrDupNotAllowed = 0x0019,
  kOerrNotExited = 0x0020,
  kOerrDigits = 0x0024,
  kOerrFieldMinusChar = 0x0026,
  kOerrNotAvailable = 0x0099,
};

// Key action classes.
enum : uint8_t { kKcData = 1, kKcNone = 2, kKcAid = 4, kKcLocal = 8, kKcMacro = 16 };

// Key record conditions.
enum : uint8_t {
  kKrShiftDown = 0x01, kKrShiftUp = 0x02, kKrCtrlDown = 0x04, kKrCtrlUp = 0x08,
  kKrCompDown = 0x10, kKrCompUp = 0x20, kKrCommand = 0x40, kKrVirtual = 0x80,
};
// Key record flags.
enum : uint8_t { kKfAtOnce = 0x02, kKfNoRepeat = 0x04 };

// A key record: one entry of the compiled keyboard map, of macro playback
// or of the program's own records (paste, hotspots, mouse actions).
struct KeyRecord {
  uint8_t key = 0;          // virtual key (pseudo 21/22 left/right Ctrl, 23/24 main/keypad Enter) or PC character
  uint8_t conditions = 0;
  uint8_t companion = 0;
  uint8_t cls = 0;
  uint8_t id = 0;           // cHFUNCID
  uint8_t subclass = 0;
  uint8_t flags = 0;
  uint16_t function = 0;    // function table row, 0 = none
};

// The pending key action vKEY; class 0 = nothing pending.
struct KeyAction {
  uint8_t cls = 0;
  uint8_t id = 0;
  uint8_t subclass = 0;
  uint8_t flags = 0;
};

// One typeahead entry: kind 1 a key record, kind 2 a function table row.
struct TypeaheadEntry {
  KeyRecord record;
  uint16_t function = 0;
  uint8_t command = 0;
  uint8_t kind = 0;
};

constexpr int kKeyBuffMin = 50;
constexpr int kKeyBuffMax = 5000;
constexpr int kKeyRecordCapacity = 200;   // per record table, record 0 and the end record included
constexpr int kKeyOverflowSlots = 100;
constexpr int kMaxMacros = 63;
constexpr int kFunctionRowSize = 68;
constexpr int kKeyNameRowSize = 52;
constexpr int kFunc2KeySize = 15;
constexpr int kOperatorRecordMax = 10 + 132;

// ---------------------------------------------------------------------------
// What the keyboard needs of the program around it.

struct KbdCellGeometry {
  int cell_width = 0, cell_height = 0;
  int scroll_x = 0, scroll_y = 0;     // scroll origins in cells
  int toolbar_height = 0;
};

// Text-assist mode, through the text-mode join: the dispatcher for key
// actions (0 done or an operator error), the text-mode cell attributes of
// the error row (first cell of the row, columns, attribute), and whether a
// held key must wait.
struct KbdTextPorts {
  int (*dispatch_text_key)(void* user, const KeyAction& action) = [](void*, const KeyAction&) {
    return 0;
  };
  void (*text_row_attributes)(void* user, int first_cell, int columns, uint8_t attribute) =
      [](void*, int, int, uint8_t) {};
  bool (*text_key_must_wait)(void* user) = [](void*) { return false; };
};
void kbd_connect_text(const KbdTextPorts* ports, void* user);

// The macro recorder: state, playback, recording. With none, nothing plays
// or records and a written line has nothing to fail.
struct KbdMacroPorts {
  bool (*macro_playing)(void* user) = [](void*) { return false; };
  bool (*macro_paused)(void* user) = [](void*) { return false; };
  bool (*macro_recording)(void* user) = [](void*) { return false; };
  bool (*macro_record_paused)(void* user) = [](void*) { return false; };
  void (*play_macro_file)(void* user, const char* name) = [](void*, const char*) {};
  bool (*record_write)(void* user, const std::string& line) =  // false: the write failed
      [](void*, const std::string&) { return true; };
  void (*record_changed)(void* user) = [](void*) {};
};
void kbd_connect_macros(const KbdMacroPorts* ports, void* user);

// The program: a language text (empty when missing), a warning box with a
// language text, the OK/Cancel box of a keyboard-map error (true when Cancel
// was chosen; nothing: the keyboard shows a box of its own), the window that
// receives "Hex mode key", the screen print (local function 1), the ruler
// (mode 0-3), and the painter's hold and cell geometry.
struct KbdPorts {
  std::string (*lang_text)(void* user, unsigned id) = [](void*, unsigned) { return std::string(); };
  void (*show_warning)(void* user, unsigned id) = [](void*, unsigned) {};
  std::optional<bool> (*ask_cancel)(void* user, const std::string& text) =
      [](void*, const std::string&) -> std::optional<bool> { return std::nullopt; };
  HWND (*main_window)(void* user) = [](void*) -> HWND { return 0; };
  void (*print_screen)(void* user) = [](void*) {};
  void (*draw_ruler)(void* user, bool draw) = [](void*, bool) {};
  bool (*paint_hold)(void* user) = [](void*) { return false; };
  KbdCellGeometry (*cell_geometry)(void* user) = [](void*) { return KbdCellGeometry{}; };
};
void kbd_connect_ports(const KbdPorts* ports, void* user);

// What the keyboard tells the painter.
struct KbdEvents {
  // Cells first..last need drawing (invalidated without erasing, updated).
  S5250Event<int, int> cells_changed;
  S5250Event<> window_update_due;   // after Erase Input: draw what is invalid now

  void clear_all() {
    cells_changed.clear();
    window_update_due.clear();
  }
};
KbdEvents& kbd_events();
// Every table back to "not available" and no subscribers.
void kbd_disconnect();

// Through the ports, for the keyboard's own files.
int kbd_dispatch_text_key(const KeyAction& action);
void kbd_text_row_attributes(int first_cell, int columns, uint8_t attribute);
bool kbd_text_key_must_wait();
bool kbd_macro_playing();
bool kbd_macro_paused();
bool kbd_macro_recording();
bool kbd_macro_record_paused();
void kbd_play_macro_file(const char* name);
bool kbd_record_write(const std::string& line);
void kbd_record_changed();
std::string kbd_lang_text(unsigned id);
void kbd_show_warning(unsigned id);
std::optional<bool> kbd_ask_cancel(const std::string& text);
HWND kbd_main_window();
void kbd_print_screen();
void kbd_draw_ruler(bool draw);
bool kbd_paint_hold();
KbdCellGeometry kbd_cell_geometry();
// The session's answer whether typed keys are held back.
bool kbd_keys_held();

// ---------------------------------------------------------------------------
// Keyboard state.

struct KbdState {
  KeyAction vKEY;
  bool hold = false;
  bool cmd_previous = false;
  bool reset_while_pending = false;
  bool enter_after_function = false;
  uint8_t status_indicators = 0;      // 0x01 typeahead indicator, 0x80 repaint request
  // The operator record: error code, SysReq, attention, test request.
  std::array<uint8_t, kOperatorRecordMax> oper{};
  uint16_t oper_length = 0;
  bool oper_pending = false;
  uint16_t shown_error = 0;           // the code on the error row, sent as it is
  uint8_t ruler_mode = 0;
  // Hex entry.
  int hex_count = 0;
  std::array<char, 3> hex_digits{};
  HHOOK hex_hook = 0;
  // Typeahead ring: size entries, wrapping at size; holds size - 1.
  std::vector<TypeaheadEntry> ring;
  int ring_size = kKeyBuffMin;
  int ring_in = 0, ring_out = 0;
  // Macro recording line.
  std::string record_line;
  bool in_quote = false;
};

KbdState& kbd_state();
// Back to the start: no action, empty typeahead of `key_buff_size` (50-5000,
// clamped), no operator record (the session's ports ask OperatorRecordPending).
// The compiled map and tables are kept.
void kbd_reset(int key_buff_size = kKeyBuffMin);
// Resizes the typeahead ring (KeyBuffSize, clamped to 50-5000); the keys
// waiting are dropped.
void kbd_set_typeahead_size(int key_buff_size);
int kbd_typeahead_count();

// The operator record for the conversation driver: pending, its bytes, and
// "sent" (clears the flag).
bool OperatorRecordPending();
std::span<const uint8_t> OperatorRecord();
void OperatorRecordSent();

// Whether an AID byte is one the keyboard may send.
bool s5250_valid_aid(uint8_t aid);

// ---------------------------------------------------------------------------
// Keyboard state, AID keys and operator errors.

void ShowOperatorError(int code);
int ResetKeyboardState();
int RunAidKey(uint8_t aid, int field);
uint8_t* StartErrorRecord();
void PrepareMessageRow(uint8_t attribute);
void RepaintField(int field);
RECT CellRectangle(int position);
int CheckMandatoryFill(int field, int position);
int FindMandatoryEnterField();
int CheckSelfCheckFields();

// ---------------------------------------------------------------------------
// Keyboard functions and field editing.

void RunKeyAction();
int RunKeyClass();
int CheckDataKey(uint8_t subclass, uint8_t ch, int field);
int EnterCharacter(uint8_t ch, int field);
int AdvanceAfterData(int field);
int RunLocalFunction(int id, int field);
int FieldExit(int field, bool minus);
void RightAdjustField(int field);
int MoveCursorChecked(int field, int position);
int FindFieldAtCursor();
int FindNextInputField();
int FindPreviousInputField();
int DeleteCharacter(int field);
int EraseInput();
int EraseToEndOfField(int field);
int EraseFieldToLineEnd(int field);
int BackspaceCursor(int field);
int CursorLeft(int field);
int DataEndOffset(int field);
int ActivateSessionWindow(int n);
LRESULT HexEntryHookProc(int code, WPARAM vk, LPARAM key_data);
// The main loop's answer to "Hex mode key": removes the hook; wParam 0
// shows warning text 94.
void KbdHexModeMessage(WPARAM wParam);
// The plain cursor move of the painter: sets the cursor and redraws it.
void MoveCursor(int position);

// ---------------------------------------------------------------------------
// Key dispatch and typeahead.

int DispatchKeyEntry(const KeyRecord& record, LPARAM key_lparam);
int QueueKeyEntry(const KeyRecord& record);
int QueueFunction(unsigned function_index);
int ExecuteKeyAction(const KeyRecord* record, bool command, uint16_t function_index);
// The keys part of the idle work: runs the pending action under its hold
// rules and replays typeahead entries; returns whether anything ran.
bool KbdIdleKeys();
// The session window's key messages through the compiled map (WM_KEYDOWN,
// WM_KEYUP, WM_SYSKEYDOWN, WM_CHAR): true when the message was consumed; a
// message not consumed goes on to TranslateMessage and DispatchMessage.
bool KbdKeyMessage(UINT message, WPARAM wParam, LPARAM lParam);

// ---------------------------------------------------------------------------
// Keyboard-map compiler and key function tables.

struct KeyTables {
  std::vector<uint8_t> functions;     // 68-byte rows, KB5250FUNC1 then KB5250FUNC2
  int function_count = 0;
  std::vector<uint8_t> key_names;     // 52-byte rows of KBPCFUNC
  int key_name_count = 0;
  std::array<uint8_t, 256> monocase{};
  bool loaded = false;
};

struct KeyMap {
  std::vector<KeyRecord> vk_records;    // record 0 unused, the last an all-zero record
  std::vector<KeyRecord> char_records;
  std::array<uint16_t, 256> vk_index{};
  std::array<uint16_t, 256> char_index{};
  std::array<uint8_t, 6> keyup_keys{};
  uint8_t command_key = 0;
  uint16_t numlock = 0;
  std::vector<ATOM> macros;             // macro atoms, numbers 1-63
  uint8_t held_keyup = 0;               // a key of the key-up list held down
};

KeyTables& key_tables();
KeyMap& key_map();

// Function table row accessors (row index 0-based).
std::string kbf_name(int row);
uint16_t kbf_class(int row);
uint16_t kbf_id(int row);
uint16_t kbf_subclass(int row);
uint16_t kbf_flags(int row);
std::string key_name_text(int row);
uint16_t key_name_code(int row);
// The PC key-name row of a code, -1 when none.
int find_key_name(uint16_t code);
int find_key_name(const std::string& name);

// 0, or 6 when a table is missing or KB5250FUNC2 and its keys disagree.
int LoadKeyFunctionTables(HINSTANCE language, HINSTANCE keyboard);
// The same from tables held in memory.
int LoadKeyFunctionTablesFrom(std::span<const uint8_t> monocase, std::span<const uint8_t> pcfunc,
                              std::span<const uint8_t> func1, std::span<const uint8_t> func2,
                              std::span<const uint8_t> func2keys);
// 0 no error, 1 errors reported and accepted, 2 cancelled, 4 read error,
// 5 cannot open. `errors` counts the errors reported.
int CompileKeyboardMap(const char* file_name, int& errors);
// The same on map text held in memory (the file's bytes).
int CompileKeyboardMapText(std::span<const uint8_t> text, const char* file_name, int& errors);
bool ReportKeyMapError(unsigned text_id, int line, const char* file_name);
bool StringsDiffer(const char* a, const char* b);
bool KeyNameContinues(const std::string& token, const char* key_name);

// Records for one key code, in trial order, as the main loop offers them.
std::span<const KeyRecord> kbd_vk_records(uint8_t code);
std::span<const KeyRecord> kbd_char_records(uint8_t ch);

// The recording text of one action, appended to the recording line.
void RecordKeyText(const KeyRecord& action, bool command);
