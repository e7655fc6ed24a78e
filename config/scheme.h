// Toolbar schemes of the display sessions: the session's toolbar (the
// QUILNTB control) made from the device's named scheme, the default scheme,
// the user's own buttons from NB400.INI [Toolbar], and the toolbar editor's
// requests to load, save and delete schemes.
//
// Files in the configuration directory: the master file "VLMTBM.SCH" (48-byte
// records: scheme name, scheme file name), the default scheme "VLMTBDFT.SCH"
// and saved schemes "TB<n>.SCH" (a reserved word, a count, 146-byte button
// records, little-endian).
//
// DESIGN: the byte images are built and read by the codecs below (no struct
// overlays); a scheme file is refused unless its sizes agree with its
// length, and only scheme file names of the two known forms are ever opened,
// written or deleted. Scheme files and the master file are rewritten through
// a temporary file and a rename. The session's toolbar state is module state
// (toolbar_state()); one display program serves one session.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <windows.h>

#include "cfgsession.h"

// ---- Sizes, names and ids ------------------------------------------------------
constexpr size_t kSchemeRecordSize = 48;       // master file record
constexpr size_t kSchemeNameSize = 33;         // name field (32 characters and NUL)
constexpr size_t kSchemeFileNameSize = 15;     // file field (14 characters and NUL)
constexpr size_t kSchemeItemSize = 146;        // ToolbarItem
constexpr size_t kSchemeFileHeader = 4;        // reserved word, count
constexpr int kSchemeMaxItems = 400;           // more than any toolbar shows
constexpr int kDefaultSchemeItems = 18;        // 13 buttons and 5 separators
constexpr int kDefaultSchemeButtons = 13;
constexpr int kToolbarControlId = 101;
constexpr UINT kMenuShowToolbar = 47;
constexpr UINT kMenuCustomiseToolbar = 152;
constexpr int kUserButtonCommand = 160;        // + slot (A = 0 ... Z = 25)
constexpr int kUserButtonGlyph = 176;          // + slot
constexpr char kMasterFileName[] = "VLMTBM.SCH";
constexpr char kDefaultSchemeFile[] = "VLMTBDFT.SCH";

using SchemeItem = std::array<uint8_t, kSchemeItemSize>;

struct SchemeRecord {
  std::string name;   // at most 32 characters
  std::string file;   // file name in the configuration directory
};

struct Scheme {
  std::string name;
  uint16_t reserved = 0;
  std::vector<SchemeItem> items;
};

// ---- Codecs --------------------------------------------------------------------
std::array<uint8_t, kSchemeRecordSize> scheme_record_encode(const SchemeRecord& r);
SchemeRecord scheme_record_decode(std::span<const uint8_t, kSchemeRecordSize> bytes);
// TB<digits>.SCH or VLMTBDFT.SCH (any case); nothing else is touched.
bool scheme_file_name_ok(const std::string& file);

SchemeItem scheme_item(int glyph, int command, int state, int style, const std::string& label,
                       const std::string& description, const std::string& group);
int scheme_item_glyph(const SchemeItem& it);
int scheme_item_command(const SchemeItem& it);
int scheme_item_style(const SchemeItem& it);
std::string scheme_item_label(const SchemeItem& it);
std::string scheme_item_description(const SchemeItem& it);
std::string scheme_item_group(const SchemeItem& it);

enum class [[nodiscard]] SchemeFileStatus { Ok, TooShort, CountMismatch, TooMany };
// A scheme file's bytes: refused when the count does not match the length
// or exceeds kSchemeMaxItems.
SchemeFileStatus scheme_file_decode(std::span<const uint8_t> bytes, Scheme& out);
std::vector<uint8_t> scheme_file_encode(const Scheme& s);
// The block handed to and from the toolbar library: name, count, reserved,
// records. 0 when memory fails.
HGLOBAL scheme_block_make(const Scheme& s);
// False when the block is missing or its count does not fit its size.
bool scheme_block_read(HGLOBAL block, Scheme& out);

// ---- The session's toolbar -----------------------------------------------------
struct ToolbarHooks {
  // The toolbar's height changed (0 hidden): the session lays itself out
  // again (RefreshStatusLine) and repaints.
  void (*layout_changed)(int height) = nullptr;
  // The menu bar that holds item 47 (the session window's when empty).
  HMENU (*menu)() = nullptr;
};

struct ToolbarState {
  CfgSession session;
  bool show_toolbar = true;        // [Device<n>] ShowToolbar as the profile read it
  bool auto_select = true, auto_size = true;
  HWND toolbar = 0;
  int height = 0;
  bool shown = false;
  bool description_window = true;
  std::string scheme;              // the current scheme name (32 characters at most)
  bool editing_locked = false;
  std::string title;               // the editor's title, text 128
  ToolbarHooks hooks;
};
ToolbarState& toolbar_state();
void toolbar_reset();
// Once per session, before the session window's WM_CREATE reaches CreateToolbar.
void toolbar_setup(const CfgSession& session, bool show_toolbar, bool auto_select,
                   bool auto_size, const ToolbarHooks& hooks = {});

void CreateToolbar(HWND session, bool force);
void ReadToolbarSettings();
void WriteToolbarSettings();
void ResetToolbarScheme();
SchemeRecord GetSchemeRecord(const std::string& name);
// The scheme of the record as a block for the toolbar library; 0 when it
// has no buttons or cannot be read.
HGLOBAL LoadSchemeFile(const SchemeRecord& record);
// 1 when the scheme kept its user buttons as they were.
int MergeUserButtons(Scheme& scheme);
std::vector<SchemeItem> UserButtonItems();
Scheme BuildDefaultScheme(bool with_separators);
// Results of CustomizeToolbar.
enum ToolbarCustomiseResult : int {
  kToolbarApplied = 0, kToolbarNotApplied = 1, kToolbarLocked = 2, kToolbarMissing = 3,
};
int CustomizeToolbar();
HGLOBAL LoadToolbarScheme(const char* name);
int SaveToolbarScheme(HGLOBAL block);
int DeleteToolbarScheme(const char* name);
void UpdateToolbarButtons();
void ShowToolbarState();
void LockToolbarEditing();

// ---- What the session window's menu calls ----------------------------------------
// The toolbar's WM_COMMAND requests (wParam 1 customise, 2 load, 3 save,
// 4 delete); the answer is the window procedure's (a block for 2).
LRESULT OnToolbarRequest(WPARAM request, LPARAM lParam);
// Menu 47: show or hide the toolbar (made when absent).
void ToggleToolbar();
// Menu 152: text 1550 when [Common] Object4 has bit 1, else CustomizeToolbar.
int CustomizeToolbarCommand();

// ---- Master file (configuration directory of the session) --------------------
std::vector<SchemeRecord> FillSchemeList();
bool FindMasterRecord(SchemeRecord& out, const std::string& name);
bool AppendMasterRecord(const SchemeRecord& record);
// The first "TB<n>.SCH" not yet on disk nor named by a master record.
std::string NewSchemeFileName();

extern "C" LRESULT TE_MSGFILTERHOOKFUNC(int code, WPARAM wParam, LPARAM lParam);
