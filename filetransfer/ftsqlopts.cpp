// The SQL options dialog: the receive statement's clauses edited one at a
// time, with the clause's operations and the host's libraries, files,
// members, formats or fields to insert; and the field list query that the
// Field Information dialog shares.
#include <algorithm>
#include <cstring>

#include "ftengine.h"
#include "ftprogram.h"
#include "ftrun.h"
#include "ftstate.h"
#include "ftutil.h"
#include "ftwindow.h"
#include "statements.h"
#include "win/controls.h"
#include "win/dialog.h"
#include "win/gdi.h"
#include "win/help.h"
#include "win/user.h"

namespace ft {

namespace {

// The ids are used by arithmetic: the nine buttons run from 300 (the clauses in order, then View
// All 307 and Reset 308) and their labels in the same order from 309 to 317. Renumbering one
// control breaks the loops and the index calculations below.
enum : int {
  kIdEditCaption = 319, kIdClauseName = 320, kIdClauseEdit = 321, kIdOpsList = 322,
  kIdRowList = 323, kIdRowLabel = 324, kIdListButton = 326, kIdPartout = 318,
  kIdLastName = 335, kIdFullList = 336, kIdFirstButton = 300, kIdViewAll = 307, kIdReset = 308,
  kIdFirstLabel = 309, kIdMainFileBox = 112, kIdMainHost = 110,
  // Field Information's lists.
  kIdFieldRows = 200, kIdCountRows = 202,
};
// A selection is kept as two 16-bit halves of one DWORD, so this limit has to stay well under
// 65535.
constexpr int kClauseLimit = 4095;
// 28671 characters. Seven full clauses of 4095 already make 28665, so with the clause names added
// the composed text can pass the limit, and ShowAllClauses cuts it there.
constexpr int kViewAllLimit = 0x6FFF;

const char* const kFromOps[] = {", "};
const char* const kSelectOps[] = {", ", "(", ")", "AVG(", "MIN(", "MAX(", "SUM(", "COUNT(*)"};
// ClauseOperations holds the length of each of these arrays as a plain number, so an operation
// added or removed here needs its count changed there too.
const char* const kWhereOps[] = {", ", "(", ")", "=", "<", ">", "<=", ">=", "<>", "><", " AND ",
                                 " OR ", "NOT ", "LIKE ", "IN ", "BETWEEN ", "SUBSTR(", "+", "-",
                                 "*", "/"};
const char* const kGroupOps[] = {", "};
const char* const kHavingOps[] = {", ", "(", ")", "=", "<", ">", "<=", ">=", "<>", "><", " AND ",
                                  " OR ", "NOT ", "AVG(", "MIN(", "MAX(", "SUM(", "COUNT(*)"};
const char* const kOrderOps[] = {", ", "(", ")", " ASC ", " DESC ", " ASC ABS ", " DESC ABS ",
                                 "AVG(", "MIN(", "MAX(", "SUM(", "COUNT(*)"};
const char* const kJoinOps[] = {"=", "<>", "><", ">", "<", ">=", "<=", " AND "};

// State of the one open dialog. InitSqlDialog starts it afresh and FreeDialog gives up the
// handles; the texts hold every clause, while the edit box holds just the one being edited.
struct SqlDialog {
  std::string texts[kSqlClauses];
  int current = kSqlFrom;
  // Start in the low word, end in the high word, the form EM_GETSEL returns. It is saved when the
  // edit box loses the focus, so a list entry can still go in where the caret was.
  DWORD selection = 0;  // remembered selection of the edit box
  // Set together with the list button's text; ListTablesInDialog reads it to decide whether the
  // last FROM element serves as the search pattern.
  int listMode = kListLibrary;
  // True after a listing made from the last FROM element: the chosen row then takes that element's
  // place instead of being appended. Any change of the FROM text clears it.
  bool replaceLast = false;
  bool sqlTarget = false;  // ListFields works for this dialog
  // Index 0 to 8 of the label, or -1 for none. DrawClauseButton shows the matching button as
  // pressed.
  int pressed = -1;        // label under a mouse press
  HBRUSH grey = 0, window = 0;
  std::string captions[9];
  HWND dlg = 0;
};
SqlDialog g_sql;
// The lists' own window procedures, which the subclass procedures must call for what they don't
// handle.
WNDPROC g_opsProc = nullptr, g_rowsProc = nullptr;

// The result can start with the blanks that follow a comma; ShowLastFileName skips them itself.
std::string LastElement(const std::string& list) {
  return list.substr(LastListElementStart(list));
}

std::string ListText(HWND list, int index) {
  LRESULT n = SendMessage(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  // LB_ERR is negative, so a bad index gives an empty string just as an empty entry does.
  if (n <= 0) return {};
  // One more character than the reported length, because LB_GETTEXT also writes the terminating
  // null; the resize below then drops it.
  std::string s(static_cast<size_t>(n) + 1, '\0');
  SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(s.data()));
  s.resize(std::strlen(s.c_str()));
  return s;
}

int TextWidth(HWND w, const std::string& s) {
  HDC dc = GetDC(w);
  SIZE size{0, 0};
  GetTextExtentPoint(dc, s.c_str(), static_cast<int>(s.size()), &size);
  ReleaseDC(w, dc);
  return size.cx;
}

void SetListButtonMode(HWND dlg, const std::string& last) {
  ListButton b = ListButtonFor(last);
  g_sql.listMode = b.mode;
  SetDlgItemText(dlg, kIdListButton, LoadText(b.textId).c_str());
}

// Shows at most 50 characters of the name in upper case, dropping characters from the end until
// the rest plus "..." fits.
void ShowLastFileName(HWND dlg, const std::string& name) {
  HWND ctl = GetDlgItem(dlg, kIdLastName);
  size_t start = 0;
  while (start < name.size() && IsSpaceChar(name[start])) ++start;
  std::string s = UpperText(name.substr(start, 50));
  RECT r{};
  GetClientRect(ctl, &r);
  // The control is a multi-line edit, so two line widths less one "W" count as room. With 100
  // pixels of width and a "W" of 10, the text may take 190.
  int room = 2 * (r.right - r.left) - TextWidth(ctl, "W");
  bool cut = false;
  // The dots are measured even for a name not yet cut, so adding them afterwards can't overflow
  // the room.
  while (!s.empty() && TextWidth(ctl, s + "...") > room) {
    s.pop_back();
    cut = true;
  }
  if (cut) s += "...";
  SetWindowText(ctl, s.c_str());
}

// JOIN BY makes sense for two or more files, so its label, button and the kIdPartout box are
// enabled only when the list has a comma outside parentheses.
void UpdateJoinControls(HWND dlg, const std::string& files) {
  bool several = !IsBlankText(files) && HasOuterComma(files);
  bool was = IsWindowEnabled(GetDlgItem(dlg, kIdFirstButton + int{kSqlJoinBy})) != FALSE;
  EnableWindow(GetDlgItem(dlg, kIdFirstLabel + int{kSqlJoinBy}), several);
  EnableWindow(GetDlgItem(dlg, kIdFirstButton + int{kSqlJoinBy}), several);
  EnableWindow(GetDlgItem(dlg, kIdPartout), several);
  // PaintLabel picks grey or normal text from the enabled state, so the label is redrawn when that
  // state flips, and not at every keystroke in FROM.
  if (was != several) InvalidateRect(GetDlgItem(dlg, kIdFirstLabel + int{kSqlJoinBy}), nullptr, TRUE);
}

void FillOperations(HWND dlg, int clause) {
  HWND list = GetDlgItem(dlg, kIdOpsList);
  SendMessage(list, LB_RESETCONTENT, 0, 0);
  int n = 0;
  const char* const* ops = ClauseOperations(clause, &n);
  for (int i = 0; i < n; ++i) SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(ops[i]));
  SendMessage(list, LB_SETCURSEL, 0, 0);
}

void StoreClause(HWND dlg) {
  // In View All the box holds the text composed from all clauses, which must not be stored as one
  // clause.
  if (g_sql.current == kSqlViewAll) return;
  g_sql.texts[g_sql.current] = DialogText(dlg, kIdClauseEdit, kClauseLimit);
}

void CaretToEnd(HWND dlg) {
  HWND edit = GetDlgItem(dlg, kIdClauseEdit);
  int len = GetWindowTextLength(edit);
  SendMessage(edit, EM_SETSEL, 0, MAKELONG(len, len));
  // The remembered selection has to follow each caret move made by code, or the next insertion
  // would go to the old place.
  g_sql.selection = MAKELONG(len, len);
}

// Prepares the edit box for clause k. For View All it returns without touching g_sql.current;
// ChooseClause sets that afterwards and then fills the box.
void ShowClause(HWND dlg, int k, int previous) {
  HWND edit = GetDlgItem(dlg, kIdClauseEdit);
  if (k == kSqlViewAll) {
    SendMessage(edit, EM_LIMITTEXT, kViewAllLimit, 0);
    SendMessage(edit, EM_SETREADONLY, TRUE, 0);
    SetDlgItemText(dlg, kIdClauseName, LoadText(2207).c_str());
    EnableWindow(GetDlgItem(dlg, kIdEditCaption), FALSE);
    return;
  }
  // FROM lists libraries, files, members or formats, the other clauses list fields. Crossing
  // between the two empties the row list, while going from WHERE to ORDER BY keeps the fields
  // already fetched.
  if ((k == kSqlFrom) != (previous == kSqlFrom))
    SendDlgItemMessage(dlg, kIdRowList, LB_RESETCONTENT, 0, 0);
  SendMessage(edit, EM_LIMITTEXT, kClauseLimit, 0);
  SendMessage(edit, EM_SETREADONLY, FALSE, 0);
  EnableWindow(GetDlgItem(dlg, kIdEditCaption), TRUE);
  g_sql.current = k;  // EN_CHANGE of the new text belongs to k
  SetWindowText(edit, g_sql.texts[k].c_str());
  SetDlgItemText(dlg, kIdClauseName, LoadText(static_cast<UINT>(2200 + k)).c_str());
  CaretToEnd(dlg);
}

// Sets the controls around the list button. It reads the stored FROM text, so StoreClause must
// have run before it when FROM was the clause being edited.
void SetListArea(HWND dlg, int k) {
  HWND last = GetDlgItem(dlg, kIdLastName), full = GetDlgItem(dlg, kIdFullList);
  const std::string& from = g_sql.texts[kSqlFrom];
  if (k == kSqlFrom) {
    ShowWindow(last, SW_SHOW);
    ShowWindow(full, SW_HIDE);
    EnableWindow(last, FALSE);
    EnableWindow(full, FALSE);
    // For FROM, the last file name decides what the button lists next.
    SetListButtonMode(dlg, LastElement(from));
    ShowLastFileName(dlg, LastElement(from));
    EnableWindow(GetDlgItem(dlg, kIdRowLabel), TRUE);
    EnableWindow(GetDlgItem(dlg, kIdListButton), TRUE);
    SetDlgItemText(dlg, kIdRowLabel, LoadText(2220).c_str());
    return;
  }
  SetDlgItemText(dlg, kIdRowLabel, LoadText(2120).c_str());
  SetDlgItemText(dlg, kIdListButton, LoadText(2114).c_str());
  // Fields can be listed only for named files, so a blank FROM disables the button and the row
  // label.
  bool has = !IsBlankText(from);
  EnableWindow(GetDlgItem(dlg, kIdRowLabel), has);
  EnableWindow(GetDlgItem(dlg, kIdListButton), has);
  // One file is shown by name in the disabled edit; several are shown whole in the read-only one,
  // which stays enabled so that its text can be scrolled.
  if (!HasOuterComma(from)) {
    ShowWindow(last, SW_SHOW);
    ShowWindow(full, SW_HIDE);
    ShowLastFileName(dlg, LastElement(from));
  } else {
    ShowWindow(last, SW_HIDE);
    ShowWindow(full, SW_SHOW);
    EnableWindow(full, TRUE);
    SendMessage(full, EM_SETREADONLY, TRUE, 0);
    SetWindowText(full, from.c_str());
  }
}

// The buttons' looks and the edit box's text colour both depend on g_sql.current, so this belongs
// after its change.
void RepaintClauseEdit(HWND dlg) {
  InvalidateRect(GetDlgItem(dlg, kIdClauseEdit), nullptr, TRUE);
  for (int i = 0; i < 9; ++i) InvalidateRect(GetDlgItem(dlg, kIdFirstButton + i), nullptr, FALSE);
}

void ShowAllClauses(HWND dlg) {
  SetDlgItemText(dlg, kIdClauseEdit, AllClausesText(g_sql.texts).substr(0, kViewAllLimit).c_str());
}

// Leaves the current clause and shows clause k or View All. The text is stored first, because
// ShowClause overwrites the box and SetListArea reads the stored FROM.
void ChooseClause(HWND dlg, int k) {
  StoreClause(dlg);
  int previous = g_sql.current;
  // View All is drawn by button 7, so a larger clause value is brought down to that index.
  if (k != previous) InvalidateRect(GetDlgItem(dlg, kIdFirstButton + std::min(previous, 7)), nullptr, FALSE);
  ShowClause(dlg, k, previous);
  SetListArea(dlg, k);
  // For View All this must come before ShowAllClauses: the EN_CHANGE handler ignores changes only
  // while the current clause is View All.
  g_sql.current = k;
  RepaintClauseEdit(dlg);
  if (k == kSqlViewAll) {
    ShowAllClauses(dlg);
  } else {
    FillOperations(dlg, k);
    // A "*" of SELECT is selected, so typing replaces it.
    if (k == kSqlSelect && !g_sql.texts[k].empty() && g_sql.texts[k][0] == '*') {
      SendDlgItemMessage(dlg, kIdClauseEdit, EM_SETSEL, 0, MAKELONG(0, 1));
      // The same range is remembered, so an operation or field chosen from a list replaces the "*"
      // as well.
      g_sql.selection = MAKELONG(0, 1);
    }
  }
  SetFocus(GetDlgItem(dlg, kIdClauseEdit));
}

// Replaces the remembered selection and puts the caret behind the new text. With "*" selected as 0
// to 1, inserting "CUSNO" leaves "CUSNO" with the caret at 5.
void InsertAtSelection(HWND dlg, const std::string& text) {
  HWND edit = GetDlgItem(dlg, kIdClauseEdit);
  int start = LOWORD(g_sql.selection), end = HIWORD(g_sql.selection);
  SendMessage(edit, EM_SETSEL, 0, MAKELONG(start, end));
  SendMessage(edit, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(text.c_str()));
  int at = start + static_cast<int>(text.size());
  SendMessage(edit, EM_SETSEL, 0, MAKELONG(at, at));
  g_sql.selection = MAKELONG(at, at);
  SetFocus(edit);
}

// For other clauses the row goes in at the caret. For FROM the whole list is composed anew,
// because the row is either appended or takes the place of the last element.
void ChooseRow(HWND dlg, const std::string& row) {
  if (g_sql.current == kSqlViewAll || row.empty()) return;
  if (g_sql.current != kSqlFrom) {
    InsertAtSelection(dlg, row);
    return;
  }
  HWND edit = GetDlgItem(dlg, kIdClauseEdit);
  std::string from = DialogText(dlg, kIdClauseEdit, kClauseLimit);
  std::string next = InsertFromRow(from, row, g_sql.replaceLast);
  // A list that would pass the limit is refused with a beep and the box keeps its text.
  if (next.size() > kClauseLimit) {
    MessageBeep(0);
    return;
  }
  // 0 to 0xFFFF covers the whole text, since the clause limit is far smaller.
  SendMessage(edit, EM_SETSEL, 0, MAKELONG(0, 0xFFFF));
  // The replacement raises EN_CHANGE, whose handler stores FROM, renews the list button and clears
  // replaceLast. After "LIB/" became "LIB/A", choosing "LIB/B" therefore gives "LIB/A, LIB/B".
  SendMessage(edit, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(next.c_str()));
  CaretToEnd(dlg);
  SetFocus(edit);
}

void ResetClauses(HWND dlg) {
  int a = MessageBox(dlg,
                     "All of the clauses except FROM will be reset to defaults.  Would you like "
                     "to continue?",
                     shell().caption.c_str(), MB_ICONEXCLAMATION | MB_OKCANCEL);
  if (a == IDOK) {
    g_sql.texts[kSqlSelect] = "*";
    // Relies on the clause numbers from WHERE up to the end being exactly those besides FROM and
    // SELECT.
    for (int i = kSqlWhere; i < kSqlClauses; ++i) g_sql.texts[i].clear();
    if (g_sql.current == kSqlViewAll) {
      // Choosing View All again composes the text from the cleared clauses; StoreClause does
      // nothing in that state, so the composed text can't get into a clause.
      PostMessage(dlg, WM_COMMAND, kIdViewAll, 0);
    } else if (g_sql.current == kSqlSelect) {
      // The box must show "*" before the posted command arrives, because ChooseClause first stores
      // the box's text and would bring the old SELECT back.
      SetDlgItemText(dlg, kIdClauseEdit, "*");
      PostMessage(dlg, WM_COMMAND, kIdFirstButton + int{kSqlSelect}, 0);
    } else if (g_sql.current != kSqlFrom) {
      // The box is emptied along with the stored text, or the next StoreClause would restore the
      // old clause.
      SetDlgItemText(dlg, kIdClauseEdit, "");
    }
  }
  SetFocus(GetDlgItem(dlg, kIdClauseEdit));
}

// Lists tables while FROM is current and fields otherwise. Both listings disable the dialog while
// they run, so after a failure the focus is put back where it was.
void ListCommand(HWND dlg) {
  HWND focus = GetFocus();
  bool ok;
  if (g_sql.current != kSqlFrom) {
    // Set just for the call, so that ListFields fills this dialog's row list with names instead of
    // Field Information's lists.
    g_sql.sqlTarget = true;
    HCURSOR old = SetCursor(LoadCursor(0, IDC_WAIT));
    // AS4FILENAME follows each change of the FROM text through EN_CHANGE, so it names the files as
    // last edited.
    ok = ListFields(dlg, program().profile.AS4FILENAME) != 0;
    SetCursor(old ? old : LoadCursor(0, IDC_ARROW));
    g_sql.sqlTarget = false;
  } else {
    ok = ListTablesInDialog(dlg) != 0;
  }
  if (!ok) SetFocus(focus);
}

// Runs before EndDialog on each way out. The handles are zeroed, so a second call deletes no brush
// twice, and the two edits destroyed here are those InitSqlDialog created.
void FreeDialog(HWND dlg) {
  if (g_sql.grey) DeleteObject(g_sql.grey);
  if (g_sql.window) DeleteObject(g_sql.window);
  g_sql.grey = g_sql.window = 0;
  DestroyWindow(GetDlgItem(dlg, kIdLastName));
  DestroyWindow(GetDlgItem(dlg, kIdFullList));
  g_sql.dlg = 0;
}

// Space in either list chooses the entry as a double click does.
LRESULT CALLBACK ListSpaceProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, WNDPROC own) {
  if (msg == WM_KEYDOWN && wParam == VK_SPACE) {
    int id = GetDlgCtrlID(hwnd);
    // The low word carries the list's handle and the high word the notification code, the layout
    // in which the dialog's WM_COMMAND case reads it.
    PostMessage(GetParent(hwnd), WM_COMMAND, static_cast<WPARAM>(id),
                MAKELONG(static_cast<WORD>(hwnd), LBN_DBLCLK));
  }
  // The list's own search would move the selection to an entry starting
  // with a blank before the chosen one is taken.
  if (msg == WM_CHAR && wParam == ' ') return 0;
  return CallWindowProc(own, hwnd, msg, wParam, lParam);
}

}  // namespace

// A clause label: bold, the character after "&" underlined, the "&" not
// drawn; the JOIN BY label grey while it is disabled.
void PaintLabel(HWND label) {
  int i = GetDlgCtrlID(label) - kIdFirstLabel;
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(label, &ps);
  RECT r;
  GetClientRect(label, &r);
  HBRUSH grey = CreateSolidBrush(RGB(192, 192, 192));
  FillRect(dc, &r, grey);
  DeleteObject(grey);
  // Any other control id gets the grey background and no text, which keeps the captions index in
  // range.
  if (i >= 0 && i < 9) {
    // Eight points in pixels; the -36 is half the divisor and rounds. At 96 dpi, (-768 - 36) / 72
    // gives -11. The negative sign asks CreateFont for character height rather than cell height.
    int height = (-8 * GetDeviceCaps(dc, LOGPIXELSY) - 36) / 72;
    HFONT font = CreateFont(height, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 0, "MS Sans Serif");
    HGDIOBJ old = SelectObject(dc, font);
    SetBkColor(dc, RGB(192, 192, 192));
    bool disabled = i == kSqlJoinBy && !IsWindowEnabled(label);
    SetTextColor(dc, disabled ? RGB(128, 128, 128) : GetSysColor(COLOR_WINDOWTEXT));
    DrawText(dc, g_sql.captions[i].c_str(), -1, &r, DT_LEFT | DT_SINGLELINE | DT_VCENTER);
    // The font has to leave the DC before it can be deleted.
    SelectObject(dc, old);
    DeleteObject(font);
  }
  EndPaint(label, &ps);
}

// The labels are parts of their buttons: a press on one goes to the
// dialog, which captures the mouse until the button comes up.
WNDPROC g_labelProc = nullptr;
LRESULT CALLBACK LabelProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONUP) {
    // The halves are taken as signed, since a captured mouse can report positions left of or above
    // the window.
    POINT pt{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    HWND dlg = GetParent(hwnd);
    ClientToScreen(hwnd, &pt);
    ScreenToClient(dlg, &pt);
    // The dialog expects its own client coordinates: a press at (5, 6) in a label standing at
    // (120, 40) arrives as (125, 46).
    return SendMessage(dlg, msg, wParam, MAKELONG(static_cast<WORD>(pt.x), static_cast<WORD>(pt.y)));
  }
  if (msg == WM_PAINT) {
    PaintLabel(hwnd);
    return 0;
  }
  return CallWindowProc(g_labelProc, hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK OPSLISTPROC(HWND h, UINT m, WPARAM w, LPARAM l) {
  return ListSpaceProc(h, m, w, l, g_opsProc);
}
LRESULT CALLBACK FIELDLISTPROC(HWND h, UINT m, WPARAM w, LPARAM l) {
  return ListSpaceProc(h, m, w, l, g_rowsProc);
}

namespace {

void DrawClauseButton(const DRAWITEMSTRUCT* di) {
  int index = static_cast<int>(di->CtlID) - kIdFirstButton;
  bool focus = (di->itemState & ODS_FOCUS) != 0;
  // A button looks pressed either by its own state or because the mouse is down on its label.
  bool pressed = (di->itemState & ODS_SELECTED) != 0 || index == g_sql.pressed;
  bool current = index == g_sql.current || (index == 7 && g_sql.current == kSqlViewAll);
  int bitmap = ClauseButtonBitmap(index, current, focus, pressed);
  RECT r = di->rcItem;
  // The picture is copied unscaled and cut to the button's size; if the resource can't be loaded,
  // the drawing below takes over.
  if (HBITMAP bmp = LoadBitmap(shell().instance, MAKEINTRESOURCE(bitmap))) {
    HDC mem = CreateCompatibleDC(di->hDC);
    HGDIOBJ old = SelectObject(mem, bmp);
    BitBlt(di->hDC, r.left, r.top, r.right - r.left, r.bottom - r.top, mem, 0, 0, SRCCOPY);
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(bmp);
    return;
  }
  // The program has no button pictures: the same looks drawn.
  COLORREF face = pressed ? RGB(128, 128, 128)
                  : index == 8 ? RGB(192, 192, 192)
                  : current ? RGB(0, 0, 128) : RGB(192, 192, 192);
  HBRUSH b = CreateSolidBrush(face);
  FillRect(di->hDC, &r, b);
  DeleteObject(b);
  // Light and dark edges swap when pressed, which makes the raised button look sunken.
  HPEN light = CreatePen(PS_SOLID, 1, pressed ? RGB(0, 0, 0) : RGB(255, 255, 255));
  HPEN dark = CreatePen(PS_SOLID, 1, pressed ? RGB(255, 255, 255) : RGB(0, 0, 0));
  HGDIOBJ old = SelectObject(di->hDC, light);
  MoveTo(di->hDC, r.left, r.bottom - 1);
  LineTo(di->hDC, r.left, r.top);
  LineTo(di->hDC, r.right - 1, r.top);
  // Changing the pen leaves the current position alone, so the dark edges go on from where the
  // light ones ended.
  SelectObject(di->hDC, dark);
  LineTo(di->hDC, r.right - 1, r.bottom - 1);
  LineTo(di->hDC, r.left, r.bottom - 1);
  SelectObject(di->hDC, old);
  DeleteObject(light);
  DeleteObject(dark);
  if (focus) {
    RECT f{r.left + 3, r.top + 3, r.right - 3, r.bottom - 3};
    DrawFocusRect(di->hDC, &f);
  }
}

// LineTo leaves out the end point, so callers pass a position one past the last pixel they want
// drawn.
void FrameLine(HDC dc, int x1, int y1, int x2, int y2, COLORREF c) {
  HPEN pen = CreatePen(PS_SOLID, 1, c);
  HGDIOBJ old = SelectObject(dc, pen);
  MoveTo(dc, x1, y1);
  LineTo(dc, x2, y2);
  SelectObject(dc, old);
  DeleteObject(pen);
}

// An etched frame around a hidden group box, its top line broken where
// the group's caption stands.
void GroupFrame(HDC dc, HWND dlg, int group, const char* caption) {
  RECT r = ChildRect(dlg, group);
  // A group without width gets no frame.
  if (r.right <= r.left) return;
  SIZE s{0, 0};
  GetTextExtentPoint(dc, caption, static_cast<int>(std::strlen(caption)), &s);
  // The caption starts 8 pixels in, with 3 free on each side. For a frame at 10 and a caption 100
  // wide, the top line is broken from 15 to 121.
  int gapLeft = r.left + 8 - 3, gapRight = r.left + 8 + s.cx + 3;
  int top = r.top + s.cy / 2;
  const COLORREF grey = RGB(128, 128, 128), white = RGB(255, 255, 255);
  // Grey first, then white one pixel further right and down, which gives the etched look.
  for (int i = 0; i < 2; ++i) {
    COLORREF c = i == 0 ? grey : white;
    FrameLine(dc, r.left + i, top + i, gapLeft, top + i, c);
    FrameLine(dc, gapRight, top + i, r.right - 1, top + i, c);
    FrameLine(dc, r.left + i, top + i, r.left + i, r.bottom, c);
  }
  FrameLine(dc, r.left, r.bottom - 2, r.right - 1, r.bottom - 2, grey);
  FrameLine(dc, r.left, r.bottom - 1, r.right, r.bottom - 1, white);
  FrameLine(dc, r.right - 2, top, r.right - 2, r.bottom - 1, grey);
  FrameLine(dc, r.right - 1, top, r.right - 1, r.bottom, white);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  RECT t{gapLeft + 3, r.top, gapRight, r.top + s.cy};
  DrawText(dc, caption, -1, &t, DT_LEFT | DT_SINGLELINE);
}

void PaintSqlDialog(HWND dlg) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(dlg, &ps);
  // InitSqlDialog hides these two group boxes, but their positions still tell where the frames go.
  GroupFrame(dc, dlg, 140, "SQL Edit Options:");
  GroupFrame(dc, dlg, 141, "SQL Misc Options:");
  EndPaint(dlg, &ps);
}

// The area, in dialog coordinates, where a press counts for label i: from the button's left edge
// to the label's right edge, starting at the label's top and as high as the button.
RECT LabelRect(HWND dlg, int i) {
  RECT r{}, b{};
  GetWindowRect(GetDlgItem(dlg, kIdFirstLabel + i), &r);
  GetWindowRect(GetDlgItem(dlg, kIdFirstButton + i), &b);
  r.bottom = r.top + (b.bottom - b.top);
  r.left = b.left;  // the button and its label act as one
  // A RECT is laid out as two points, so each corner is converted in place.
  ScreenToClient(dlg, reinterpret_cast<POINT*>(&r.left));
  ScreenToClient(dlg, reinterpret_cast<POINT*>(&r.right));
  return r;
}

void InitSqlDialog(HWND dlg) {
  ProgramState& ps = program();
  const ClauseStore& store = statement_state().clauses;
  // Clears everything left from an earlier run; the brushes must already have been freed by
  // FreeDialog, since their handles are overwritten here.
  g_sql = SqlDialog{};
  g_sql.dlg = dlg;
  g_sql.grey = CreateSolidBrush(RGB(192, 192, 192));
  g_sql.window = CreateSolidBrush(GetSysColor(COLOR_WINDOW));
  ShowWindow(GetDlgItem(dlg, 140), SW_HIDE);
  ShowWindow(GetDlgItem(dlg, 141), SW_HIDE);
  SendDlgItemMessage(dlg, kIdClauseEdit, EM_LIMITTEXT, kClauseLimit, 0);
  // The main window's file box is the source while that window exists; otherwise the shell's
  // stored text is used.
  if (HWND main = shell().mainWindow) {
    ps.profile.AS4FILENAME = DialogText(main, kIdMainFileBox, kClauseLimit);
  } else {
    ps.profile.AS4FILENAME = shell().fileText.substr(0, kClauseLimit);
  }
  UpdateJoinControls(dlg, ps.profile.AS4FILENAME);
  g_sql.texts[kSqlFrom] = ps.profile.AS4FILENAME;
  auto text = [&](int i) { return store.texts[i] ? *store.texts[i] : std::string(); };
  // An unset or empty SELECT means all fields, so the dialog starts it as "*".
  g_sql.texts[kSqlSelect] = text(kClauseSelect).empty() ? "*" : text(kClauseSelect);
  g_sql.texts[kSqlWhere] = text(kClauseWhere);
  g_sql.texts[kSqlGroupBy] = text(kClauseGroupBy);
  g_sql.texts[kSqlHaving] = text(kClauseHaving);
  g_sql.texts[kSqlOrderBy] = text(kClauseOrderBy);
  g_sql.texts[kSqlJoinBy] = text(kClauseJoinBy);
  SetDlgItemText(dlg, kIdClauseName, LoadText(2200).c_str());
  // Posted rather than done here, so the edit box gets its text and caret after this
  // initialisation has returned.
  PostMessage(dlg, WM_USER + 7, 0, 0);
  SetDlgItemText(dlg, kIdRowLabel, LoadText(2220).c_str());

  // The last file name, and the whole list when it names several files.
  RECT button = ChildRect(dlg, kIdListButton), ops = ChildRect(dlg, kIdOpsList);
  RECT label = ChildRect(dlg, kIdRowLabel), rows = ChildRect(dlg, kIdRowList);
  // The two edits fill the space between the list button and the row list's right edge. With the
  // button ending at 100 and the rows at 300, x is 110 and the width 188.
  int x = button.right + 10, y = button.top;
  int w = std::max(10, rows.right - 2 - x), h = std::max(10, label.top - ops.top);
  HINSTANCE inst = shell().instance;
  CreateWindow("Edit", "", WS_CHILD | WS_VISIBLE | WS_DISABLED | ES_MULTILINE, x, y, w, h, dlg,
               static_cast<HMENU>(kIdLastName), inst, nullptr);
  int lineHeight = 16;
  {
    HDC dc = GetDC(dlg);
    SIZE s{0, 0};
    GetTextExtentPoint(dc, "W", 1, &s);
    ReleaseDC(dlg, dc);
    if (s.cy > 0) lineHeight = 2 * s.cy;
  }
  // Created hidden in the same place as the other edit; SetListArea shows one or the other.
  CreateWindow("Edit", "", WS_CHILD | ES_UPPERCASE | ES_AUTOHSCROLL | ES_READONLY, x, y, w - 5,
               lineHeight, dlg, static_cast<HMENU>(kIdFullList), inst,
               nullptr);
  SetListButtonMode(dlg, LastElement(ps.profile.AS4FILENAME));
  ShowLastFileName(dlg, LastElement(ps.profile.AS4FILENAME));
  FillOperations(dlg, kSqlFrom);
  CheckDlgButton(dlg, kIdPartout, store.PARTOUT == 1 ? BST_CHECKED : BST_UNCHECKED);
  // From here on each list's messages pass through ListSpaceProc, so the returned procedure must
  // be kept for forwarding.
  g_opsProc = SubclassWindow(GetDlgItem(dlg, kIdOpsList), OPSLISTPROC);
  g_rowsProc = SubclassWindow(GetDlgItem(dlg, kIdRowList), FIELDLISTPROC);
  for (int i = 0; i < 9; ++i) {
    WNDPROC own = SubclassWindow(GetDlgItem(dlg, kIdFirstLabel + i), LabelProc);
    // One variable serves all nine labels, which assumes that they share a window class and so the
    // same original procedure.
    if (own) g_labelProc = own;
  }
  for (int i = 0; i < 9; ++i) g_sql.captions[i] = LoadText(static_cast<UINT>(2234 + i));
  CentreDialog(dlg);
}

// Carries the dialog's texts out to the clause store, the profile, the shell and the main window.
// The clause being edited is stored first, or its latest typing would be lost.
void OkSqlDialog(HWND dlg) {
  ProgramState& ps = program();
  StoreClause(dlg);
  ClauseStore& store = statement_state().clauses;
  FreeClauseTexts();
  ps.profile.AS4FILENAME = g_sql.texts[kSqlFrom];
  // The dialog and the store number the clauses differently, the store having no FROM. This array
  // must follow the store's order and have kClauseCount entries.
  const int order[] = {kSqlSelect, kSqlWhere, kSqlGroupBy, kSqlHaving, kSqlOrderBy, kSqlJoinBy};
  for (int i = 0; i < kClauseCount; ++i) store.texts[i] = g_sql.texts[order[i]];
  shell().fileText = ps.profile.AS4FILENAME;
  if (HWND main = shell().mainWindow)
    SetDlgItemText(main, kIdMainFileBox, ps.profile.AS4FILENAME.c_str());
  store.PARTOUT = IsDlgButtonChecked(dlg, kIdPartout) == BST_CHECKED ? 1 : 0;
}

BOOL CALLBACK AS4MORERECPROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      InitSqlDialog(dlg);
      return TRUE;
    case WM_USER + 7:
      // Falls back to the first clause if View All is current, since that has no text of its own.
      SetDlgItemText(dlg, kIdClauseEdit, g_sql.texts[g_sql.current < kSqlClauses ? g_sql.current : 0].c_str());
      CaretToEnd(dlg);
      return TRUE;
    case WM_PAINT:
      PaintSqlDialog(dlg);
      return TRUE;
    case WM_DRAWITEM: {
      auto* di = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (di->CtlID >= 300 && di->CtlID <= 317) DrawClauseButton(di);
      return TRUE;
    }
    case WM_CTLCOLOR: {
      // The low word of lParam is the control's handle and the high word the kind of control.
      HWND ctl = static_cast<HWND>(LOWORD(lParam));
      int type = HIWORD(lParam);
      HDC dc = static_cast<HDC>(wParam);
      int id = GetDlgCtrlID(ctl);
      if (id == kIdLastName || id == kIdFullList) {
        SetTextColor(dc, RGB(128, 128, 128));
        SetBkColor(dc, RGB(192, 192, 192));
        // The brush itself is the return value, and Windows paints with it, so it must live until
        // the dialog closes.
        return static_cast<BOOL>(g_sql.grey);
      }
      if (id == kIdClauseEdit) {
        SetBkColor(dc, GetSysColor(COLOR_WINDOW));
        if (g_sql.current == kSqlViewAll) SetTextColor(dc, RGB(128, 128, 128));
        return static_cast<BOOL>(g_sql.window);
      }
      if (type == CTLCOLOR_STATIC || type == CTLCOLOR_BTN || type == CTLCOLOR_DLG) {
        SetBkColor(dc, RGB(192, 192, 192));
        return static_cast<BOOL>(g_sql.grey);
      }
      return FALSE;
    }
    case WM_LBUTTONDOWN: {
      // With the mouse captured, the dialog gets the release even outside the label, so the
      // pressed look can't get stuck.
      SetCapture(dlg);
      POINT pt{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      for (int i = 0; i < 9; ++i) {
        RECT r = LabelRect(dlg, i);
        if (PtInRect(&r, pt) && IsWindowEnabled(GetDlgItem(dlg, kIdFirstLabel + i))) {
          g_sql.pressed = i;
          InvalidateRect(GetDlgItem(dlg, kIdFirstButton + i), nullptr, FALSE);
          break;
        }
      }
      return TRUE;
    }
    case WM_LBUTTONUP: {
      ReleaseCapture();
      POINT pt{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      int i = g_sql.pressed;
      // Cleared before the redraw at the end, so that the button is painted released.
      g_sql.pressed = -1;
      if (i >= 0) {
        RECT r = LabelRect(dlg, i);
        HWND button = GetDlgItem(dlg, kIdFirstButton + i);
        // Releasing over the same enabled label acts as a click on its button; releasing elsewhere
        // only gives that button the focus.
        if (PtInRect(&r, pt) && IsWindowEnabled(GetDlgItem(dlg, kIdFirstLabel + i)))
          PostMessage(dlg, WM_COMMAND, static_cast<WPARAM>(kIdFirstButton + i), 0);
        else
          SetFocus(button);
        InvalidateRect(button, nullptr, FALSE);
      }
      return TRUE;
    }
    case WM_COMMAND: {
      int id = wParam;
      int code = HIWORD(lParam);
      if (id >= kIdFirstButton && id < kIdFirstButton + int{kSqlClauses}) {
        ChooseClause(dlg, id - kIdFirstButton);
      } else if (id == kIdViewAll) {
        ChooseClause(dlg, kSqlViewAll);
      } else if (id == kIdReset) {
        ResetClauses(dlg);
      } else if (id == kIdClauseEdit) {
        if (code == EN_KILLFOCUS) {
          // A click in a list takes the focus from the edit box, so the selection has to be read
          // at this moment.
          g_sql.selection = static_cast<DWORD>(SendDlgItemMessage(dlg, kIdClauseEdit, EM_GETSEL, 0, 0));
        } else if (code == EN_CHANGE && g_sql.current != kSqlViewAll) {
          shell().ProfileChanged = true;
          // A FROM change takes effect at once on the profile's file name, the JOIN BY controls,
          // the list button and the shown last name.
          if (g_sql.current == kSqlFrom) {
            std::string from = DialogText(dlg, kIdClauseEdit, kClauseLimit);
            program().profile.AS4FILENAME = from;
            g_sql.texts[kSqlFrom] = from;
            UpdateJoinControls(dlg, from);
            SetListButtonMode(dlg, LastElement(from));
            ShowLastFileName(dlg, LastElement(from));
            g_sql.replaceLast = false;
          }
        }
      } else if ((id == kIdOpsList || id == kIdRowList) && code == LBN_DBLCLK) {
        // The composed text is read-only, so nothing can be inserted into it.
        if (g_sql.current == kSqlViewAll) return TRUE;
        HWND list = GetDlgItem(dlg, id);
        LRESULT sel = SendMessage(list, LB_GETCURSEL, 0, 0);
        if (sel < 0) return TRUE;
        std::string row = ListText(list, static_cast<int>(sel));
        if (id == kIdOpsList) InsertAtSelection(dlg, row);
        else ChooseRow(dlg, row);
      } else if (id == kIdListButton) {
        ListCommand(dlg);
      } else if (id == IDOK) {
        // Order matters here: OkSqlDialog reads the controls and the texts, then the resources go,
        // and the dialog ends last.
        OkSqlDialog(dlg);
        FreeDialog(dlg);
        EndDialog(dlg, 1);
      } else if (id == IDCANCEL) {
        FreeDialog(dlg);
        EndDialog(dlg, 0);
      } else if (id == 123) {
        OpenHelpTopic(dlg, HELP_CONTEXT, 270);
      }
      return TRUE;
    }
    case WM_CLOSE:
      FreeDialog(dlg);
      EndDialog(dlg, 0);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

// Pressed wins over everything, then the Reset button, which has no current state, then focus. A
// current clause button 2 gives 1989, with the focus 1990; View All, current with the focus, gives
// 1993.
int ClauseButtonBitmap(int index, bool current, bool focus, bool pressed) {
  if (pressed) return 1997;
  if (index == 8) return focus ? 1987 : 1986;
  if (focus) return current ? (index == 7 ? 1993 : 1990) : 1996;
  return current ? (index == 7 ? 1992 : 1989) : 1995;
}

// Picks what to list next from how far the last name has got: blank gives libraries, "LIB/" or
// "LIB/C*" files, "LIB/FILE" or "LIB/FILE(*)" members, "LIB/FILE(M)" or "LIB/FILE(M,*)" formats,
// and "LIB/FILE(M,F)" libraries again for a further name.
ListButton ListButtonFor(std::string_view n) {
  if (IsBlankText(n)) return {kListLibrary, 2111};
  std::string_view t = TrimTrailingBlanks(n);
  if (!t.empty() && t.back() == '/') return {kListFiles, 2110};
  size_t slash = n.find('/');
  // Only the part from the slash on is examined, so nothing in the library name can steer the
  // choice.
  std::string_view s = slash == std::string_view::npos ? n : n.substr(slash);
  auto after = [&](size_t at, char c) { return at != std::string_view::npos && s.find(c, at + 1) != std::string_view::npos; };
  size_t comma = s.find(',');
  // The comma is tested before the parenthesis because "(M,F)" would also pass the parenthesis
  // test and be taken for a name without a format.
  if (after(comma, ')')) return after(comma, '*') ? ListButton{kListFormat, 2112} : ListButton{kListLibrary, 2111};
  size_t paren = s.find('(');
  if (after(paren, ')')) return after(paren, '*') ? ListButton{kListMember, 2113} : ListButton{kListFormat, 2112};
  return s.find('*') != std::string_view::npos ? ListButton{kListFiles, 2110} : ListButton{kListMember, 2113};
}

const char* const* ClauseOperations(int clause, int* count) {
  struct Ops {
    const char* const* list;
    int n;
  };
  // Indexed by clause number, so the rows must stay in the order of the kSql values. The lists are
  // static and the caller frees nothing.
  static const Ops table[] = {
      {kFromOps, 1}, {kSelectOps, 8}, {kWhereOps, 21}, {kGroupOps, 1},
      {kHavingOps, 18}, {kOrderOps, 12}, {kJoinOps, 8},
  };
  if (clause < 0 || clause >= kSqlClauses) {
    *count = 0;
    return nullptr;
  }
  *count = table[clause].n;
  return table[clause].list;
}

// One line for each clause that isn't blank, the name and text two blanks apart. The built-in
// names stand in when a string resource is missing.
std::string AllClausesText(const std::string texts[kSqlClauses]) {
  static const char* const names[] = {"FROM", "SELECT", "WHERE", "GROUP BY", "HAVING", "ORDER BY", "JOIN BY"};
  std::string out;
  for (int i = 0; i < kSqlClauses; ++i) {
    if (IsBlankText(texts[i])) continue;
    std::string name = LoadText(static_cast<UINT>(2200 + i));
    out += (name.empty() ? names[i] : name) + "  " + texts[i] + "\r\n";
  }
  return out;
}

// Returns the new FROM text without touching the dialog. Replacing turns "A/B, C/" and the row
// "C/D" into "A/B, C/D"; appending turns "A/B" and "C/" into "A/B, C/".
std::string InsertFromRow(const std::string& from, const std::string& row, bool replaceLast) {
  if (replaceLast) {
    size_t start = LastListElementStart(from);
    while (start < from.size() && IsSpaceChar(from[start])) ++start;
    return from.substr(0, start) + row;
  }
  std::string out = from;
  std::string_view t = TrimTrailingBlanks(out);
  // The blank test must come first, as back() on an empty view is undefined. A list already ending
  // in a comma gets no second one.
  if (!IsBlankText(out) && t.back() != ',') out += ", ";
  return out + row;
}

std::string ComposeFileList(const std::string& text, const std::string& item) {
  std::string t = text;
  // A list item replaces what followed the parenthesis it was listed for.
  if (t.find(')') != std::string::npos && item.find(',') != std::string::npos)
    t.resize(t.rfind(')'));
  // Length without trailing blanks, so that a comma followed by blanks is still seen as the last
  // character.
  size_t n = TrimTrailingBlanks(t).size();
  std::string s = t.substr(LastListElementStart(t));
  bool star = s.find('*') != std::string::npos;
  if (n > 0 && t[n - 1] != ',' && item.find('/') != std::string::npos && !star) t += ", ";
  // The pattern's own part goes: from its last comma, else its last "(",
  // else after its last "/". Without a "*" nothing of it is cut.
  if (star) {
    // Where the last element starts within the whole text; the cuts found in s are added to it.
    size_t base = t.size() - s.size();
    size_t cut;
    if ((cut = s.rfind(',')) != std::string::npos || (cut = s.rfind('(')) != std::string::npos)
      t.resize(base + cut);
    else if ((cut = s.rfind('/')) != std::string::npos)
      t.resize(base + cut + 1);
    else
      t.resize(base);
  }
  return t + item;
}

// Fills the row list from the host. It returns 1 only when the records were read to their end, and
// 0 for a blank host name or any failure.
int ListTablesInDialog(HWND dlg) {
  ProgramState& ps = program();
  std::string host = shell().mainWindow ? DialogText(shell().mainWindow, kIdMainHost, 10) : shell().hostText.substr(0, 10);
  if (IsBlankText(host)) return 0;
  // Must be done before messages are pumped below, so that the user can't start a second listing
  // from this dialog.
  EnableWindow(dlg, FALSE);
  HCURSOR old = SetCursor(LoadCursor(0, IDC_WAIT));
  ps.CatalogueListingActive = true;
  SetCapture(dlg);
  engine().systemName = host;
  std::string pattern;
  if (g_sql.listMode != kListLibrary) {
    // Files, members and formats are looked up by the last FROM element, and the chosen row will
    // replace it. Libraries are listed with an empty pattern and get appended.
    pattern = LastElement(DialogText(dlg, kIdClauseEdit, kClauseLimit));
    g_sql.replaceLast = true;
  } else {
    g_sql.replaceLast = false;
  }
  std::string statement;
  int result = 0;
  bool started = false, reachedEnd = false;
  HWND list = GetDlgItem(dlg, kIdRowList);
  if (BuildExtractTablesStatement(TrimTrailingBlanks(pattern), statement)) {
    PumpWaitingMessages();
    if (StartTransferRequest(statement)) {
      started = true;
      if (ReadTemplates()) {
        SetCursor(LoadCursor(0, IDC_ARROW));
        SendMessage(list, LB_RESETCONTENT, 0, 0);
        int widest = 0;
        for (;;) {
          std::string row;
          int n = ReceiveHostRecord(row, 1);
          // A negative count is a failure and zero the normal end; only the latter sets reachedEnd
          // and makes the listing succeed.
          if (n < 0) break;
          if (n == 0) {
            reachedEnd = true;
            result = 1;
            SendMessage(list, LB_SETCURSEL, 0, 0);
            break;
          }
          // Only the record's first column is wanted, so the row is cut to that column's length
          // when a descriptor gives it.
          size_t first = ps.descriptors.count > 0 ? ps.descriptors.entries[0].length : row.size();
          if (row.size() > first) row.resize(first);
          row.assign(TrimTrailingBlanks(row));
          if (row.empty()) continue;
          // With the slash, a chosen library leaves FROM ending in "LIB/", which makes
          // ListButtonFor offer files next.
          if (g_sql.listMode == kListLibrary && row.back() != '/') row += '/';
          SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row.c_str()));
          widest = std::max(widest, TextWidth(list, row));
          SendMessage(list, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(widest), 0);
        }
      }
    }
  }
  ps.CatalogueListingActive = false;
  EnableWindow(dlg, TRUE);
  // A request that started but wasn't read to its end has to be ended before the close; the close
  // itself runs in either case.
  if (started && !reachedEnd) EndTransferRequest();
  CloseTransferRequest();
  ReleaseCapture();
  SetCursor(old ? old : LoadCursor(0, IDC_ARROW));
  return result;
}

// Serves two dialogs: the SQL options get just field names in their row list, Field Information
// gets record counts and a table of field attributes. It returns 1 only if all records were read.
int ListFields(HWND dlg, const std::string& files) {
  ProgramState& ps = program();
  // Both conditions are needed, so that a call for another dialog never writes into the SQL
  // dialog's list.
  const bool sqlTarget = g_sql.sqlTarget && dlg == g_sql.dlg;
  ps.CatalogueListingActive = true;
  EnableWindow(dlg, FALSE);
  engine().systemName = shell().mainWindow ? DialogText(shell().mainWindow, kIdMainHost, 10) : shell().hostText.substr(0, 10);
  int result = 0;
  bool started = false, reachedEnd = false;
  const bool several = HasOuterComma(files);
  // With several files the name column is 4 characters wider, which moves all later columns: the
  // data type starts at 14 instead of 10.
  const size_t prefix = several ? 4 : 0;
  HWND target = GetDlgItem(dlg, sqlTarget ? kIdRowList : kIdCountRows);
  SendMessage(target, LB_RESETCONTENT, 0, 0);
  bool counted = true;
  if (!sqlTarget) {
    // Each file's record count first; one that cannot be counted ends it.
    MainDialogTexts texts{files, shell().pcFileText};
    size_t pos = 0;
    // NextListElement moves pos along and has to set it to npos after the last element, or the
    // loop would not end.
    while (pos != std::string::npos) {
      std::string one(TrimTrailingBlanks(NextListElement(files, pos)));
      size_t lead = one.find_first_not_of(' ');
      one = lead == std::string::npos ? std::string() : one.substr(lead);
      long count = QueryRecordCount(texts, &one);
      if (count < 0) {
        counted = false;
        break;
      }
      std::string n = std::to_string(count);
      SendMessage(target, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(n.c_str()));
    }
  }
  std::string statement;
  HWND fieldsList = GetDlgItem(dlg, kIdFieldRows);
  // A failed count skips the field query altogether, leaving the result at 0.
  if (counted && BuildExtractColumnsStatement(files, statement) && StartTransferRequest(statement)) {
    started = true;
    if (ReadTemplates()) {
      if (!sqlTarget) {
        SendMessage(fieldsList, LB_RESETCONTENT, 0, 0);
        int stops[6] = {60, 120, 180, 240, 300, 360};
        SendMessage(fieldsList, LB_SETTABSTOPS, 6, reinterpret_cast<LPARAM>(stops));
        const char* header = "Field Name\tData Type \tData Length\tMax Digits\tDecimal   \tField Text";
        SendMessage(fieldsList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(header));
      }
      int widest = 0;
      for (;;) {
        std::string row;
        int n = ReceiveHostRecord(row, 1);
        if (n < 0) break;
        if (n == 0) {
          reachedEnd = true;
          result = 1;
          break;
        }
        // Cuts one column out of the record without its trailing blanks. A short record gives
        // empty columns, because substr would throw for a start beyond the end.
        auto part = [&](size_t at, size_t len) {
          return at < row.size() ? std::string(TrimTrailingBlanks(row.substr(at, len))) : std::string();
        };
        std::string name = part(0, prefix + 10);
        if (sqlTarget) {
          SendMessage(target, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
        } else {
          size_t at = prefix + 10;
          // Offsets count from the end of the name column. For one file the type is at 10, the
          // length at 15, the digits at 21, the decimals at 27 and the text at 33.
          std::string line = name + "\t" + part(at, 5) + "\t" + part(at + 5, 6) + "\t" +
                             part(at + 11, 6) + "\t" + part(at + 17, 6) + "\t" + part(at + 23, 50) + "\t";
          SendMessage(fieldsList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
          // TextWidth doesn't expand the tabs to their stops, so 500 pixels are added to let the
          // scroll range reach the end of the line.
          widest = std::max(widest, TextWidth(fieldsList, line) + 500);
          SendMessage(fieldsList, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(widest), 0);
        }
      }
    }
  }
  if (started && !reachedEnd) EndTransferRequest();
  CloseTransferRequest();
  EnableWindow(dlg, TRUE);
  ps.CatalogueListingActive = false;
  return result;
}

// Modal: returns 1 after OK and 0 after Cancel or closing, the values the dialog procedure gives
// to EndDialog.
int RunSqlOptionsDialog(HWND owner) {
  return DialogBox(shell().language, "AS4MORERECDLG", owner, AS4MORERECPROC);
}

}  // namespace ft
