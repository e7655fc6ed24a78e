// The local text editor of text-assist mode: row geometry, typing in insert
// and overwrite mode with word wrap at the right margin, new rows with line
// numbers between their neighbours, tab fields aligned at their tab stops,
// cursor movement, the row-ending and tab keys, Home/End, delete left and
// the forward search.
//
// DESIGN: every operation works on the three planes of text.h (text codes =
// the presentation space, display characters, cell attributes) and keeps
// them in step. Key-level operations (TypeTextChar, the cursor moves,
// SplitLine, TabKey, DeleteLeft, HomeKey, the Cursor* keys) end with
// MoveTextCursor and the status refresh, and show their own operator
// errors through TextEditPorts::show_error; they return the error they
// showed (0 none) so callers never show it a second time. Steps the host
// must take go out as text replies (BuildTextReply) from here.
//
// text_install_edit() connects text.h's ports to the editor alone when
// nothing else is connected.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------
// Text codes with a meaning for the editor.

enum : uint8_t {
  kCodeNull = 0x00,
  kCodeIndentTab = 0x02,
  kCodeLineEnd = 0x03,
  kCodeTab = 0x05,
  kCodeFormEnd = 0x0C,  // ends a row like a line end; typing over it inserts
  kCodeBlank = 0x40,
  kCodeRequiredSpace = 0x41,
  kCodeHyphen = 0xCA,
};
bool IsProtectedCode(uint8_t code);  // 0x07, 0x1A, 0x1C, 0xFC

// Operator errors the editor raises.
enum : int {
  kTextErrNoRoom = 70,
  kTextErrBlockPending = 71,
  kTextErrPosition = 72,
  kTextErrProtected = 73,
  kTextErrPromptMode = 74,
  kTextErrNotFound = 75,
  kTextErrNoRow = 76,
  kTextErrMode = 77,
};

// What the editor asks of the key and command-key handlers; every entry
// starts as "not available" (nothing shown, no command key, no Reset).
struct TextEditPorts {
  // Shows a text operator error on the prompt row (locks the keyboard).
  void (*show_error)(void* user, int code) = [](void*, int) {};
  // Runs a host-defined command key; true when the key had an entry.
  bool (*run_command_key)(void* user, int key, uint8_t aid) = [](void*, int, uint8_t) {
    return false;
  };
  // The Reset key (ends a prompt).
  void (*reset_key)(void* user) = [](void*) {};
};
// `ports` must outlive the connection; nullptr: not available.
void text_edit_connect_ports(const TextEditPorts* ports, void* user);
// The Reset key and a command key, through the ports.
void text_edit_reset_key();
bool text_edit_run_command_key(int key, uint8_t aid);

// Connects text.h's ports to the editor alone (typed characters), unless
// ports are connected already. Idempotent.
void text_install_edit();

// Shows an operator error through the port; returns the code.
int TextEditError(int code);
// Tells text.h's subscribers that the status row needs refreshing.
void UpdateTextStatus();

// ---------------------------------------------------------------------------
// Row geometry (rows 1-based, positions as in text.h).

int RowStart(int row);
int LastColumnPos(int row);           // row start + columns - 2
bool IsTextRow(int row);              // in 1..numRows and not NonText
bool HasLeftMargin(int row);
bool HasRightMargin(int row);
int FirstTextPos(int row);            // left margin + Indent1 + Indent2
bool InLeftAreaAt(int position);      // left area of the position's row
// Steps up (direction -1) or down (+1) through the text rows above the
// prompt row, cyclically; with stop, the row just above the prompt row
// ends the walk even when it is no text row.
int NextTextRow(int row, int direction, bool stop);

// Scans within [from, to] (clamped to the screen).
int LastNonNull(int from, int to);    // from - 1 when all null
int FirstNonNull(int from, int to);   // to + 1 when all null
int FindCodeIn(int from, int to, uint8_t code);  // -1 when none

int FindLastWord(int row, bool& whole_row, int& start);
int HangingIndent(int row);
bool RoomForWord(int position, int indent, int length);

// ---------------------------------------------------------------------------
// Typing and word wrap.

int TypeTextChar(uint8_t display, uint8_t code);
int OverwriteTextChar(uint8_t display, uint8_t code, int position);
int InsertTextChar(uint8_t display, uint8_t code, int position);
int InsertCharRight(uint8_t display, uint8_t code, int position);
bool InsertCharLeft(uint8_t display, uint8_t code, int position);
bool WrapAtRightMargin(int& position, bool& no_wrap);
bool WrapOverwrite(int& position);
bool WrapInsert(int& position, bool& no_wrap);
void MoveWordToRow(int source, int length, int destination, bool hyphen_break);
bool PutLineEnd(int row);
bool FillBlanksBefore(int position);
void CloseAttributeRuns(int row);
void DropRowEndReset(int row);
// Clears cells of all three planes (null code, blank, no attributes).
void ClearCells(int position, int count);

// The row snapshot stack: five levels in use at most. A push beyond them
// is refused (false) and the caller fails its step with error 70.
constexpr int kTextUndoLevels = 5;
[[nodiscard]] bool SaveLineForUndo(int row);
void RestoreLineFromUndo(int row);
void PopLineUndo();
int UndoDepth();
void ResetUndo();

// ---------------------------------------------------------------------------
// New rows, line numbers, tab fields.

enum : int { kScrollUp = 2, kScrollDown = 3 };
bool InsertTextRow(int row, int& kind, int indent);
void ClearTextRow(int row);
void NumberInsertedRow(int row);
// Line sequence value: LineNumber * 256 + SubNumber (whole line number).
uint32_t LineSequence(int row);

struct TabField {
  int tab = -1;          // position of the tab or indent tab code
  uint8_t kind = 0;      // kCodeTab / kCodeIndentTab
  int end = -1;
  int stop = -1;
  uint8_t stop_kind = 0;
  bool valid = false;
  bool in_field = false;
};
TabField TabFieldInfo(int position);
int FindTabCode(int position, uint8_t& kind, int direction);
int NextTabStop(int from, int to, uint8_t& kind);
bool RealignTabFields(int position, int& cursor);

// ---------------------------------------------------------------------------
// Cursor, line keys, deletion, search. Each key operation moves the
// cursor (MoveTextCursor) and refreshes the status row.

int MoveCursorLeft(int target);       // cursor - 1, or - 3 for fast left
int MoveCursorRight(int target);      // cursor + 1 / + 3
int MoveCursorUp(int times = 1);      // fast up: 3 (stops when locked)
int MoveCursorDown(int times = 1);
int NextLineStart();
int HomeKey();
int RollKey(uint8_t aid);             // 0xF4 / 0xF5 to the host
// SplitLine and TabKey run KeyFirstStep themselves first.
int SplitLine(uint8_t code);
bool KeyFirstStep(uint8_t code, int& error);
int TabKey(uint8_t code);
int NextTabStopPos(int position);
int PrevTabStopPos(int position);
int CursorToPrevTabStop();            // back tab
// -1 when refused (error shown or reply sent).
int LineEndPos(int position);
int LineStartPos(int position);
int CursorToLineEnd();                // End
int CursorToLineStart();              // start of row
int DeleteLeft();
bool DeleteShift(int s, int from, int count, int distance);
// kind 0 text code, 1 explicit character attribute, 2 explicit word attribute.
bool FindForward(uint8_t code, int& position, int kind, bool report);

// ---------------------------------------------------------------------------
// Cell access shared by the editor's sources (positions outside the screen
// read as null and are never written).

uint8_t edit_code(int position);
void edit_put(int position, uint8_t code, uint8_t display);
uint8_t edit_display_of(uint8_t code);   // the display character of a code
bool edit_is_tab(uint8_t code);          // tab or indent tab code
void edit_move_cells(int source, int destination, int count);
int edit_take_error();                   // the error shown since the last call
