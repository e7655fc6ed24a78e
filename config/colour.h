// Colour tables of the display sessions: the file "colr.att" in the
// configuration directory (named tables of sixteen colours, the work table,
// the editor's custom colours) and the colour editor dialog "CUSTCNTL" with
// its Save As and Delete dialogs, which recolours the session live while
// the user edits.
//
// DESIGN: the file side is plain functions over paths (list, load, write,
// convert, delete-and-renumber), so the configuration program and tests use
// it without a window. Tables are addressed by number everywhere; the list
// a person sees is built from the numbers, so a table without a name keeps
// its place. Whole-file rewrites go to a temporary file renamed over the
// old one. The editor is one modal dialog at a time: its working state is
// module state reached through colour_editor_state().
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>

#include "cfgsession.h"

// ---- Sizes and limits --------------------------------------------------------
constexpr int kColourElements = 9;         // CLRX00-CLRX08, the ones the editor edits
constexpr int kColourTableColours = 16;    // CLRX00-CLRX0F, the ones a session reads
constexpr int kColourPreviewColours = 8;   // what WM_USER+10 carries
constexpr int kPaletteSwatches = 24;
constexpr int kCustomColours = 6;
constexpr int kMaxColourTables = 40;       // Save As refused while NumberOfColorTables is above
constexpr UINT kMsgApplyColours = WM_USER + 10;  // to the session window: lParam 8 COLORREFs

// Control ids of the editor's dialogs.
enum : int {
  kIdcColourCancel = 102, kIdcColourSaveAs = 103, kIdcColourHelp = 104, kIdcColourOk = 109,
  kIdcColourDelete = 110, kIdcColourList = 111, kIdcColourDefine = 112, kIdcColourName = 113,
  kIdcColourDeleteNow = 114,
  kIdcPaletteFirst = 201, kIdcPaletteLast = 224,
  kIdcCustomFirst = 251, kIdcCustomLast = 256,
  kIdcElementFirst = 301, kIdcElementLast = 309,
};

// One colour as the editor keeps it: components, the packed colour (red in
// the low byte) and the palette or custom swatch whose colour matches (0 none).
struct ColourElement {
  uint16_t red = 0, blue = 0, green = 0;
  COLORREF packed = 0;
  uint16_t swatch = 0;
};
ColourElement colour_element(int r, int g, int b);
ColourElement colour_element(COLORREF c);

// ---- Values ----------------------------------------------------------------
// Two hexadecimal digits (either case) -> 0-255; a non-digit counts as 0.
int ParseHexByte(char high, char low);
// "RR GG BB " in upper-case hex, each pair followed by a blank.
std::string colour_value_text(COLORREF c);
// Digits at positions 1-2, 4-5 and 7-8; a short or empty text reads as black.
COLORREF colour_value_parse(const char* text);
// The near-grey rule applied on every write: close to light grey -> 192, 192, 192.
bool colour_is_near_grey(int r, int g, int b);
COLORREF colour_near_grey_rule(COLORREF c);

// ---- The file ----------------------------------------------------------------
// Results of the file operations.
enum class [[nodiscard]] ColourFileResult {
  Ok,
  NoFile,        // colr.att does not open
  NoCount,       // [GLOBAL] NumberOfColorTables missing
  NoTable,       // the section or its Description is missing
  TooLarge,      // 32000 bytes or more (deletion)
  WriteFailed,
  Refused,       // the operation is not allowed on this table
};

struct ColourTableName {
  int number = 0;              // the table's section is [Table<number>]
  std::string description;     // "" when the table has no Description
};
// The tables [Table0] to [Table<N>] in number order: for the colour editor's
// list and the configuration program. NoCount leaves `out` empty.
ColourFileResult colour_table_names(const std::string& colr_path, std::vector<ColourTableName>& out);
// [GLOBAL] NumberOfColorTables; -1 when missing.
int colour_table_count(const std::string& colr_path);
// CLRX00-CLRX0F of [Table<number>] (number -1: [UNSAVE]).
ColourFileResult colour_table_read(const std::string& colr_path, int number,
                                   std::array<COLORREF, kColourTableColours>& out);
// CLRX00-CLRX08 into [Table<number>] (-1: [UNSAVE]) after the near-grey rule,
// which is applied to `colours` too.
ColourFileResult colour_table_write(const std::string& colr_path, int number,
                                    std::array<COLORREF, kColourElements>& colours);
// A new table [Table<N+1>] named `name` with the nine colours, its CLRX09 to
// CLRX0F taken from [Table0]; NumberOfColorTables becomes N + 1.
ColourFileResult colour_table_add(const std::string& colr_path, const std::string& name,
                                  std::array<COLORREF, kColourElements>& colours, int& number);
// "Discription" keys moved to "Description" while UpdateVer is 0; true when
// the file was converted.
bool colour_file_convert(const std::string& colr_path);
// The file's text without [Table<d>], later tables renumbered down, the
// count (and the tables-added key above 2) lowered by one.
std::string colour_delete_transform(const std::string& text, int deleted);
// The [GLOBAL] key the deletion also lowers (when above 2).
extern const char kColourTablesAddedKey[];

// NB400.INI: the display devices of DevList (all of 1-32 when there is no
// DevList) whose ColorTable names the table.
bool IsColorTableInUse(int table, const std::string& ini_path);
// Devices naming a table above `deleted` name the one below it.
void RenumberDeviceColorTables(int deleted, const std::string& ini_path);
// [Device<n>] ColorTable := "Table<number>".
bool colour_assign_table(const std::string& ini_path, int device, int number);
// The device's table number from its ColorTable; -1 when missing or not "Table<k>".
int colour_device_table(const std::string& ini_path, int device);
// The rewrite of colr.att without the table (atomic); Ok when written.
ColourFileResult DeleteColorTableSection(const std::string& colr_path, int table);

// ---- The colour editor -------------------------------------------------------
// Results of the entry.
enum ColourEditorResult : int {
  kColourEditorDone = 0,         // the dialog ran (whatever the user chose)
  kColourEditorLocked = 1,       // the configuration lock forbids it (message shown)
  kColourEditorNoSwatches = 2,   // CLRDROP is missing (message shown)
  kColourEditorFailed = 3,       // no dialog could be made
};
// Commands 68, 70 and 145 of the session window.
int OpenColourEditor(const CfgSession& session);

// Sends the first eight colours to the session window (live preview).
void SendElementColours(HWND session, const std::array<ColourElement, kColourElements>& elements);

extern "C" {
BOOL CUSTCNTLDLGPROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL SAVEDLGPROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL DELETEDLGPROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam);
UINT CHOOSECOLORHOOKPROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CLRMSGFILTERHOOKFUNC(int code, WPARAM wParam, LPARAM lParam);
}

// The editor's working state while the dialog is open (tests look at it).
struct ColourEditorState {
  CfgSession session;
  std::string ini_path, colr_path;
  std::array<ColourElement, kColourElements> elements{}, restore{};
  std::array<ColourElement, kPaletteSwatches> palette{};
  std::array<ColourElement, kCustomColours> custom{};
  std::vector<ColourTableName> tables;   // the list, by position = table number
  int current_table = 0;
  int current_element = 308;
  int highlighted = 201;
  bool modified = false;
  HWND dialog = 0;
};
ColourEditorState& colour_editor_state();
void SetDefaultPalette(std::array<ColourElement, kPaletteSwatches>& palette);
