// The session's DDE server under the service name "nb400dsp": other
// programs read screen text, numbers and rectangles (request), have them
// sent after every host record (advise), write into input fields (poke) and
// type keys or run menu commands (execute).
#pragma once

#include <cstdint>
#include <string>

#include <windows.h>

// Start-up: the separators of WIN.INI [intl], the server's state.
void InitDdeSupport();
// WM_DDE_INITIATE at the control window.
void DdeInitiate(HWND client, ATOM application, ATOM topic);
// After every host record: every conversation's advise links (or its end
// when the session no longer runs).
void DdeScreenUpdated();
// The control window's WM_CLOSE: every conversation ended, the class gone.
void ShutdownDdeServer(HWND control);
// Open conversations.
int DdeConversationCount();

// ---- Names, answers and commands (the parts the conversations use) -------

// An item: kind '0' none, '1' SysItems, '2' Topics, '3' Status, '4'
// Formats, 'C' the cursor ("R<r>C<c>"), 'T' text, 'N' zoned number, 'S' signed number, 'R' rectangle.
// Offsets count cells of the presentation space; a rectangle's length is
// its rows and its decimals its columns.
struct DdeItem {
  char kind = '0';
  int offset = 0;
  int length = 0;
  int decimals = 0;
};
// Parses an item name against the screen's geometry; false when invalid.
bool ParseDdeItem(const char* name, DdeItem& out);
// At most 6 decimal digits and nothing else; 0 otherwise.
int ParseDdeNumber(const char* text, size_t length);
// The answer to an item (the value of the data block); `empty` gives the
// answer of a screen condition that does not hold now.
std::string DdeItemText(const DdeItem& item, bool empty = false);
// Whether the screen shows `text` from row, column (1-based); non-display
// cells count as blanks.
bool ScreenTextMatches(const char* text, int row, int column);

// A topic: "System", a device number, a device with a screen condition, or
// a screen condition alone.
struct DdeTopic {
  enum Kind { Invalid, System, Device } kind = Invalid;
  int device = 0;                   // 0: no device named
  bool condition = false;
  int row = 0, column = 0;
  std::string text;
};
DdeTopic ParseDdeTopic(const char* topic);

// Execute: bracketed 5250 function names of the function table ("[ENTER]",
// "[FLDEXT]", case ignored) and text typed as it stands ("[[" types "["),
// or menu commands "[Command(22)]". The whole string is checked before
// anything runs. Answers 0 done, else why not (kExec...).
enum : int { kExecDone = 0, kExecSyntax = 1, kExecNoSession = 2, kExecFull = 3, kExecNoCommand = 4 };
int RunDdeExecute(const std::string& commands);
// Poke: text written into the input field under a text item; 0 done,
// else why not (kPoke...).
enum : int { kPokeDone = 0, kPokeItem = 1, kPokeLocked = 2, kPokeField = 3, kPokeChars = 4, kPokeNoSession = 5 };
int RunDdePoke(const DdeItem& item, const std::string& text);

extern "C" LRESULT FDDEWNDPROC(HWND, UINT, WPARAM, LPARAM);
extern "C" BOOL FDDESCRUPD(HWND, LPARAM);
extern "C" BOOL FDDECLSPROC(HWND, LPARAM);
