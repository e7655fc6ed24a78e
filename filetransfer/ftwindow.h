// The file transfer program's windows around the request form: the SQL
// options dialog with the host's field and file lists, the option dialogs,
// the progress dialog and its bar, Field Information, About, Save As Icon,
// the main window's drawing and its commands.
//
// The rules that decide texts and states are plain functions here, so they
// are checked without a window; the dialog procedures call them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "win/types.h"

namespace ft {

// A control's text, up to `limit` characters.
std::string DialogText(HWND dlg, int id, size_t limit);
// A control's rectangle in its parent's client coordinates.
RECT ChildRect(HWND parent, int id);

// Centres a dialog on the screen.
void CentreDialog(HWND dlg);

// ---- SQL options dialog ----

// Clauses of the dialog's editing copy (View All is 7).
enum SqlClause : int {
  kSqlFrom, kSqlSelect, kSqlWhere, kSqlGroupBy, kSqlHaving, kSqlOrderBy, kSqlJoinBy,
  kSqlClauses, kSqlViewAll = kSqlClauses,
};
// The List button while FROM is current: what it lists next.
enum ListMode : int { kListLibrary, kListFiles, kListMember, kListFormat };
struct ListButton {
  int mode;
  UINT textId;  // 2110 files, 2111 library, 2112 format, 2113 member
};
// From the last element of the file list.
ListButton ListButtonFor(std::string_view lastName);
// The picture of a clause button (0-6 clauses, 7 View All, 8 Reset).
int ClauseButtonBitmap(int index, bool current, bool focus, bool pressed);
// The operations the clause offers, in list order.
const char* const* ClauseOperations(int clause, int* count);
// All clauses that are not blank, one line each: name, two blanks, text.
std::string AllClausesText(const std::string texts[kSqlClauses]);
// A chosen library, file, member or format row put into the FROM text:
// the new text. `replaceLast` replaces the last element.
std::string InsertFromRow(const std::string& from, const std::string& row, bool replaceLast);
// The file list with a chosen item of the file combo's list (the main
// window's composition of a list item into the file list).
std::string ComposeFileList(const std::string& text, const std::string& item);

// `AS4MORERECPROC` through its template: 1 after OK, 0 after Cancel.
int RunSqlOptionsDialog(HWND owner);
// The field list query into the SQL options dialog (list 323) or the
// Field Information dialog (lists 200 and 202): 1 when the end came.
int ListFields(HWND dlg, const std::string& fileList);
int ListTablesInDialog(HWND dlg);

// ---- Option dialogs ----

int RunAs400SendOptions(HWND owner);
int RunPcReceiveOptions(HWND owner);
int RunPcSendOptions(HWND owner);
int RunDateFormatDialog(HWND owner);
int RunTimeFormatDialog(HWND owner);
int RunDecimalFormatDialog(HWND owner);
// The field description file proposed by the PC options dialogs.
std::string ProposedFdfName();
// Whether the record length of a new source file is accepted.
constexpr bool ValidRecordLength(long n) { return n >= 13 && n <= 4108; }

// ---- Progress, information and icon windows ----

// Fill boundary and percentage of the bar: 64-bit, so large byte totals
// do not overflow. `extra` is 3 for the bar, 4 for the minimised dialog.
struct BarFill {
  int boundary;
  int percent;
};
BarFill ComputeBarFill(int right, uint32_t value, uint32_t total, int extra);
void RegisterWindowClasses(HINSTANCE instance);
void OpenProgress(bool shown);
void CloseProgress();
void SetProgressText(const std::string& text, int control);
void ShowRecordCount();
void SetProgressTotal(uint32_t total);
void SetProgressValue(uint32_t value, uint32_t limit);
HWND ProgressWindow();
// Binds the runs' ports to the progress dialog and the password dialog.
void InstallRunWindows();

int RunFieldInformation(HWND owner);
int OpenAboutBox(HWND owner);
int RunSaveAsIcon(HWND owner);
// Whether a name can travel inside a Program Manager command unquoted:
// no ")", "," "]" "[" or quote of its own.
bool SafeProgmanArgument(std::string_view s);
std::string ProgmanQuote(std::string_view s);

// ---- Main window ----

// Help context of a command in help mode; 0 when it has none.
int HelpContextFor(int id, int code, bool receiving);
// Bitmap names by screen height and system font height.
const char* ArrowBitmap(int screenLines, bool up);
const char* LogoBitmap(int screenLines, int fontHeight, bool transferring);
// The lock indicator: whether the current direction is locked and its
// password not given yet in this run.
bool DirectionLocked(bool send);
void UpdateDirectionControls();
// The main window's WM_PAINT, its colours, the arrow click and the lock.
void PaintMainWindow(HWND hwnd);
bool MainWindowMouse(HWND hwnd, UINT msg, int x, int y);
void DrawLockIndicator(HWND hwnd);
// Commands of the main window this part carries; false when not one.
bool OnWindowCommand(HWND hwnd, int id, int code);
// Help mode takes the command instead: true when it did.
bool HelpModeCommand(HWND hwnd, int id, int code);
void OpenHelpTopic(HWND owner, UINT command, DWORD context);
// The main window's own messages of this part (WM_USER+8, WM_USER+21 ...).
bool MainWindowMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);
// The host's file list for the file combo.
void FillHostFileList(HWND hwnd);
std::string BrowsePcFile(HWND owner, const std::string& initialDir);
// The open dialog for a field description file: the chosen path, or "".
std::string BrowseFieldDescriptionFile(HWND dlg, const std::string& initialDir);
void RegisterLogoClass(HINSTANCE instance);

}  // namespace ft
