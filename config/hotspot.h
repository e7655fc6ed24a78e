// Hotspots: screen texts that run a 5250 function or play a macro when the
// user clicks them, the hotspot table and its file ("hotspots.dft" for the
// table all display sessions share, "hotspots.NN" for a session's own), the
// click on a screen character, and the dialogs that edit settings and table.
//
// DESIGN: each session works on its own copy of the table. The shared table
// lives in a shared segment of the desktop (a byte image with a generation
// counter); a session publishes its copy there, counts the generation up
// and tells the other sessions with "NB400DSP Common area changed"; they
// take a fresh copy when the generation moved. No session ever holds a
// pointer into another session's memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>

enum : uint8_t { kHotspotFunction = 1, kHotspotMacro = 2 };
// AddHotspot modes and results.
enum : int { kHotspotAddOnly = 0, kHotspotReplace = 1, kHotspotKeep = 2 };
enum : int { kHotspotAdded = 0, kHotspotConflict = 1, kHotspotNoMemory = 2 };

// Language texts.
enum : UINT {
  kTxtHotspotBrowseCaption = 69, kTxtHotspotBrowseOk = 70, kTxtHotspotNoCopy = 73,
  kTxtHotspotNoMemory = 74, kTxtHotspotMissing = 75, kTxtHotspotNotOwned = 76,
  kTxtHotspotFileOpen = 78, kTxtHotspotBadLine = 79, kTxtHotspotSetAdded = 80,
};

// The table's bound: its bytes (text NUL, type, action NUL per entry).
constexpr size_t kHotspotTableMax = 65000;
constexpr size_t kHotspotFieldMax = 131;     // text and macro name, as typed
constexpr size_t kHotspotLineMax = 189;      // a file line's characters before its line end

struct HotspotEntry {
  std::string text;
  uint8_t type = kHotspotFunction;
  std::string action;   // the function's keyword or the macro file name
  bool operator==(const HotspotEntry&) const = default;
};

struct HotspotTable {
  std::vector<uint8_t> bytes;   // the entries, packed in order of addition
  bool operator==(const HotspotTable&) const = default;
};

// `index` receives the 1-based position of the entry with the same text, or
// the position after the last entry.
int AddHotspot(HotspotTable& table, const std::string& text, uint8_t type, const std::string& action,
               int* index, int mode);
void RemoveHotspot(HotspotTable& table, int position);
std::vector<HotspotEntry> HotspotEntries(const HotspotTable& table);
// The 1-based position of the entry with exactly this text, 0 when none.
int FindHotspot(const HotspotTable& table, const std::string& text);

// ---- The file ------------------------------------------------------------
// One line of the file (without its line end).
std::string HotspotFileLine(const HotspotEntry& e);
// A line as read (its line end removed): false for a bad line; `empty` is
// set for an empty line, which is skipped.
bool ParseHotspotLine(const std::string& line, HotspotEntry& out, bool* empty = nullptr);
// Reads a hotspot file into the table: 0 loaded, 1 a bad line (the entries
// before it stay), 2 the file cannot be opened.
int ReadHotspotFile(const std::string& path, HotspotTable& table);
// Writes the table atomically; false when it cannot be written.
bool WriteHotspotFile(const std::string& path, const HotspotTable& table);

// ---- The session's hotspots -------------------------------------------------
struct HotspotHost {
  HWND (*session)() = nullptr;
  std::string (*config_dir)() = nullptr;     // DOS path ending in a backslash
  std::string (*config_file)() = nullptr;    // NB400.INI
  int (*device)() = nullptr;
  HINSTANCE (*language)() = nullptr;
  std::string (*text)(UINT id) = nullptr;
};
void hotspot_connect(const HotspotHost& host);
void hotspot_disconnect();
const HotspotHost& hotspot_host();
// The session's table and the name of the file it came from.
HotspotTable& session_hotspots();
std::string& hotspot_file_name();
bool hotspots_global();

// 0, or 1 when the session's hotspot file has a bad line.
int LoadSessionHotspots();
int LoadHotspotFile();
void LoadDefaultHotspots(HotspotTable& table);
// Publishes the session's table as the shared one and tells every session.
void PublishSharedHotspots();
void BroadcastCommonAreaChange();
// The session window's answer to "NB400DSP Common area changed".
LRESULT OnCommonAreaChanged(WPARAM sender_device);
// A click on the screen character at `row`, `column` (0-based, of the
// presentation space). Returns whether it typed the word under the click.
bool HotspotClick(int row, int column);
bool HotspotTypedWord();
// The rows of the row text the click reads (for tests and the matcher).
std::string HotspotRowText(int row);
// The entry that covers `column` of `row_text`: the longest, the first of
// equally long ones; -1 when none.
int MatchHotspot(const std::vector<HotspotEntry>& entries, const std::string& row_text, int column);

// ---- Dialogs ---------------------------------------------------------------
// The menu command: settings, then the table when asked.
void ConfigureHotspots();
extern "C" BOOL FDLGHOTS0PROC(HWND, UINT, WPARAM, LPARAM);
extern "C" BOOL FDLGHOTS1PROC(HWND, UINT, WPARAM, LPARAM);
extern "C" BOOL FDLGHOTS2PROC(HWND, UINT, WPARAM, LPARAM);
extern "C" BOOL FDLGHOTS4PROC(HWND, UINT, WPARAM, LPARAM);
extern "C" BOOL FDLGHOTS5PROC(HWND, UINT, WPARAM, LPARAM);
