// The transfer option dialogs, the progress dialog with its bar, Field
// Information, About and Save As Icon (a Program Manager conversation).
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "fdf.h"
#include "ftconnect.h"
#include "ftengine.h"
#include "ftprogram.h"
#include "ftrun.h"
#include "ftstate.h"
#include "ftutil.h"
#include "ftwindow.h"
#include "win/atom.h"
#include "win/controls.h"
#include "win/dde.h"
#include "win/dialog.h"
#include "win/gdi.h"
#include "win/help.h"
#include "win/memory.h"
#include "win/module.h"
#include "win/time.h"
#include "win/user.h"

namespace ft {

namespace {

// The message text comes from the string resources. A missing string shows no box and answers
// IDCANCEL, so a caller that asks a question sees it as declined.
int Box(HWND owner, UINT id, UINT flags) {
  std::string text = LoadText(id);
  if (text.empty()) return IDCANCEL;
  return MessageBox(owner, text.c_str(), shell().caption.c_str(), flags);
}

// ---- AS/400 options of a send ----

enum : int {
  // The radio ids of each group are consecutive because the dialog adds the stored value to the
  // first id: AS4OBJ 1 gives 150 + 1 = 151, create file, and AS4AUTH 2 gives 155 + 2 = 157.
  // Renumbering them changes what a stored profile means.
  kIdCreateMember = 150, kIdCreateFile = 151, kIdReplaceMember = 152, kIdAuthGroup = 154,
  kIdAuthRw = 155, kIdAuthRead = 156, kIdAuthAll = 157, kIdAuthNone = 158, kIdRefLabel = 159,
  kIdRefEdit = 160, kIdFileTextLabel = 163, kIdFileText = 164, kIdMemberTextLabel = 165,
  kIdMemberText = 166,
};
// Set when the dialog opens and read again on OK, so the text is stored in the field it was loaded
// from.
bool g_refFile = true;  // edit 160 holds the field reference file
HBRUSH g_labelBrush = 0;

// Creating a file opens all the fields, creating a member leaves just the member text open, and
// replacing a member greys everything. It runs once at the start and again at each click on one of
// the three radio buttons.
void EnableByCreation(HWND dlg) {
  bool file = IsDlgButtonChecked(dlg, kIdCreateFile) == BST_CHECKED;
  bool member = IsDlgButtonChecked(dlg, kIdCreateMember) == BST_CHECKED;
  for (int id : {kIdRefLabel, kIdRefEdit, kIdFileTextLabel, kIdFileText, kIdAuthGroup, kIdAuthRw,
                 kIdAuthRead, kIdAuthAll, kIdAuthNone})
    EnableWindow(GetDlgItem(dlg, id), file);
  for (int id : {kIdMemberTextLabel, kIdMemberText}) EnableWindow(GetDlgItem(dlg, id), file || member);
}

// The controls are loaded from the program's profile at the start and written back on OK. A failed
// check shows its message, puts the focus on the edit and returns without EndDialog, so the dialog
// stays open for a correction.
BOOL CALLBACK AS4MORESENDPROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  TransferProfile& p = program().profile;
  switch (msg) {
    case WM_INITDIALOG: {
      CentreDialog(dlg);
      // The values are range-checked before they are added to a control id. AS4OBJ 3, for example,
      // would address 153, which is none of the three radio buttons.
      if (p.AS4OBJ < 0 || p.AS4OBJ > 2 || p.AS4AUTH > 3) {
        Box(dlg, 1517, MB_OK | MB_ICONHAND);
        return TRUE;
      }
      CheckRadioButton(dlg, kIdCreateMember, kIdReplaceMember, kIdCreateMember + p.AS4OBJ);
      CheckRadioButton(dlg, kIdAuthRw, kIdAuthNone, kIdAuthRw + p.AS4AUTH);
      // Edit 160 has two uses. With a data file or a description file it names the field reference
      // file; otherwise its label is replaced by string 1455 and it takes the record length.
      g_refFile = p.PCFILEKIND == 1 || p.PCCRTFDF == 1;
      if (g_refFile) {
        SendDlgItemMessage(dlg, kIdRefEdit, EM_LIMITTEXT, 50, 0);
        SetDlgItemText(dlg, kIdRefEdit, p.AS4FRFNAME.c_str());
      } else {
        SetDlgItemText(dlg, kIdRefLabel, LoadText(1455).c_str());
        SendDlgItemMessage(dlg, kIdRefEdit, EM_LIMITTEXT, 4, 0);
        SetDlgItemInt(dlg, kIdRefEdit, p.AS4RCDLEN, FALSE);
      }
      // The limits match the 50 characters that DialogText reads back on OK, so nothing typed is
      // cut off there.
      SendDlgItemMessage(dlg, kIdFileText, EM_LIMITTEXT, 50, 0);
      SendDlgItemMessage(dlg, kIdMemberText, EM_LIMITTEXT, 50, 0);
      SetDlgItemText(dlg, kIdFileText, p.AS4FILETXT.c_str());
      SetDlgItemText(dlg, kIdMemberText, p.AS4MBRTXT.c_str());
      EnableByCreation(dlg);
      return TRUE;
    }
    case WM_COMMAND:
      switch (wParam) {
        case kIdCreateMember:
        case kIdCreateFile:
        case kIdReplaceMember:
          EnableByCreation(dlg);
          return TRUE;
        case IDOK: {
          // Replace is what remains when neither create button is checked, giving 2. The numbers
          // must agree with the id offsets used when the dialog opens.
          p.AS4OBJ = IsDlgButtonChecked(dlg, kIdCreateMember) ? 0 : IsDlgButtonChecked(dlg, kIdCreateFile) ? 1 : 2;
          // Here too the last value is the fallback: with none of the first three buttons checked
          // the authority is stored as 3, none.
          p.AS4AUTH = IsDlgButtonChecked(dlg, kIdAuthRead) ? 1 : IsDlgButtonChecked(dlg, kIdAuthRw) ? 0
                      : IsDlgButtonChecked(dlg, kIdAuthAll) ? 2 : 3;
          if (g_refFile) {
            p.AS4FRFNAME = DialogText(dlg, kIdRefEdit, 50);
            // A blank reference file is refused just for creating a file; in the other two cases
            // the edit is greyed and may stay empty.
            if (IsBlankText(p.AS4FRFNAME) && p.AS4OBJ == 1) {
              Box(dlg, 1519, MB_OK | MB_ICONEXCLAMATION);
              SetFocus(GetDlgItem(dlg, kIdRefEdit));
              return TRUE;
            }
          } else {
            // An empty or non-numeric text gives 0, and ValidRecordLength decides whether the
            // number is accepted. With four characters at most the number cannot exceed 9999, so
            // the cast to 16 bits below loses nothing.
            long n = std::strtol(DialogText(dlg, kIdRefEdit, 4).c_str(), nullptr, 10);
            if (!ValidRecordLength(n)) {
              Box(dlg, 1622, MB_OK | MB_ICONEXCLAMATION);
              SetFocus(GetDlgItem(dlg, kIdRefEdit));
              return TRUE;
            }
            p.AS4RCDLEN = static_cast<uint16_t>(n);
          }
          p.AS4FILETXT = DialogText(dlg, kIdFileText, 50);
          p.AS4MBRTXT = DialogText(dlg, kIdMemberText, 50);
          EndDialog(dlg, 1);
          return TRUE;
        }
        case IDCANCEL:
          EndDialog(dlg, 0);
          return TRUE;
        // Control 123 is the help button, under the same id in the other dialogs here that offer
        // help; each passes its own context number.
        case 123:
          OpenHelpTopic(dlg, HELP_CONTEXT, 264);
          return TRUE;
        default:
          return FALSE;
      }
    // In this message wParam is the device context and the low word of lParam the control's
    // window. The returned brush paints the label's background, and SetBkColor has to use the same
    // grey or the text cells would stand out. FALSE leaves the other controls to the default
    // colours.
    case WM_CTLCOLOR: {
      // The three labels sit on the grey face.
      int id = GetDlgCtrlID(static_cast<HWND>(LOWORD(lParam)));
      if (id != kIdRefLabel && id != kIdFileTextLabel && id != kIdMemberTextLabel) return FALSE;
      // The brush is made at the first label painted and reused, since this message comes again
      // with each repaint.
      if (!g_labelBrush) g_labelBrush = CreateSolidBrush(RGB(192, 192, 192));
      SetBkColor(static_cast<HDC>(wParam), RGB(192, 192, 192));
      return static_cast<BOOL>(g_labelBrush);
    }
    case WM_CLOSE:
      EndDialog(dlg, 0);
      return TRUE;
    case WM_DESTROY:
      // Windows does not free a brush returned for control colours, so it is deleted here.
      // Clearing the handle makes the next opening of the dialog create a new one.
      if (g_labelBrush) DeleteObject(g_labelBrush);
      g_labelBrush = 0;
      return FALSE;
    default:
      return FALSE;
  }
}

// ---- PC options ----

enum : int {
  // Append and overwrite, and data and source file, are adjacent pairs because CheckRadioButton
  // clears the whole range between the two ids it is given.
  kIdFdfCheck = 170, kIdFdfEdit = 171, kIdAppend = 175, kIdOverwrite = 176, kIdBrowse = 105,
  kIdDataFile = 185, kIdSourceFile = 186, kIdMainType = 104, kIdMainTypeLabel = 103,
};
// The proposal as ShowFdf put it into the edit. KeepFdf compares against it to tell whether the
// user chose another name.
std::string g_shownFdf;

// Browsing starts in the directory of the name now in the edit. An empty result leaves that name
// as it was.
void BrowseFdf(HWND dlg) {
  std::string name = BrowseFieldDescriptionFile(dlg, PathDirectory(DialogText(dlg, kIdFdfEdit, 255)));
  if (!name.empty()) SetDlgItemText(dlg, kIdFdfEdit, name.c_str());
}

// The description file's check box and the name proposed for it.
void ShowFdf(HWND dlg) {
  CheckDlgButton(dlg, kIdFdfCheck, program().profile.PCCRTFDF ? BST_CHECKED : BST_UNCHECKED);
  g_shownFdf = ProposedFdfName();
  SetDlgItemText(dlg, kIdFdfEdit, g_shownFdf.c_str());
}

// The description file's name as OK leaves it; a name other than the one
// proposed no longer follows the PC file's.
void KeepFdf(HWND dlg) {
  ProgramState& ps = program();
  ps.profile.PCFDFPATH = DialogText(dlg, kIdFdfEdit, 255);
  // Clearing the flag makes ProposedFdfName return the stored path from then on. If A.DAT proposed
  // A.FDF and the user leaves B.FDF, the dialog shows B.FDF next time, whatever the PC file is
  // called.
  if (!SameDosName(ps.profile.PCFDFPATH, g_shownFdf)) ps.PcFileNameEdited = false;
}

// The choice between append and overwrite goes to the run state, while the description file's
// switch and name go to the profile. Neither is touched on Cancel.
BOOL CALLBACK PCMORERECPROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
  ProgramState& ps = program();
  RunState& rs = run_state();
  switch (msg) {
    case WM_INITDIALOG: {
      CentreDialog(dlg);
      // PCFILEOP 0 means append and any other value overwrite; OK stores 0 or 1.
      CheckRadioButton(dlg, kIdAppend, kIdOverwrite, rs.PCFILEOP != 0 ? kIdOverwrite : kIdAppend);
      // A DIF file holds one table: it is always overwritten.
      if (ps.profile.PCFILETYPE == kPcDif) {
        CheckRadioButton(dlg, kIdAppend, kIdOverwrite, kIdOverwrite);
        // Append is greyed as well as unchecked, so OK finds it unchecked and stores 1. PCFILEOP
        // keeps its earlier value if the dialog is cancelled.
        EnableWindow(GetDlgItem(dlg, kIdAppend), FALSE);
      }
      ShowFdf(dlg);
      return TRUE;
    }
    case WM_COMMAND:
      switch (wParam) {
        case kIdBrowse: BrowseFdf(dlg); return TRUE;
        case IDOK:
          rs.PCFILEOP = IsDlgButtonChecked(dlg, kIdAppend) == BST_CHECKED ? 0 : 1;
          ps.profile.PCCRTFDF = IsDlgButtonChecked(dlg, kIdFdfCheck) == BST_CHECKED ? 1 : 0;
          KeepFdf(dlg);
          EndDialog(dlg, 1);
          return TRUE;
        case IDCANCEL: EndDialog(dlg, 0); return TRUE;
        case 123: OpenHelpTopic(dlg, HELP_CONTEXT, 266); return TRUE;
        default: return FALSE;
      }
    case WM_CLOSE: EndDialog(dlg, 0); return TRUE;
    default: return FALSE;
  }
}

// OK checks the combination of file kind and description before it stores either, so a refused
// choice leaves the profile as it was.
BOOL CALLBACK PCMORESENDPROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
  ProgramState& ps = program();
  switch (msg) {
    case WM_INITDIALOG:
      CentreDialog(dlg);
      // PCFILEKIND 1 is a data file; any other value shows as a source file.
      CheckRadioButton(dlg, kIdDataFile, kIdSourceFile, ps.profile.PCFILEKIND == 1 ? kIdDataFile : kIdSourceFile);
      ShowFdf(dlg);
      return TRUE;
    case WM_COMMAND:
      switch (wParam) {
        case kIdBrowse: BrowseFdf(dlg); return TRUE;
        case IDOK: {
          bool data = IsDlgButtonChecked(dlg, kIdDataFile) == BST_CHECKED;
          bool fdf = IsDlgButtonChecked(dlg, kIdFdfCheck) == BST_CHECKED;
          // A data file is only read through its description.
          if (data && !fdf) {
            Box(dlg, 1520, MB_OK | MB_ICONEXCLAMATION);
            SetFocus(GetDlgItem(dlg, kIdFdfCheck));
            return TRUE;
          }
          ps.profile.PCFILEKIND = data ? 1 : 0;
          ps.profile.PCCRTFDF = fdf ? 1 : 0;
          // The main window's file type and its label are usable just while no description file is
          // selected. There may be no main window, and then there is nothing to grey.
          if (HWND main = shell().mainWindow) {
            EnableWindow(GetDlgItem(main, kIdMainType), !fdf);
            EnableWindow(GetDlgItem(main, kIdMainTypeLabel), !fdf);
          }
          KeepFdf(dlg);
          EndDialog(dlg, 1);
          return TRUE;
        }
        case IDCANCEL: EndDialog(dlg, 0); return TRUE;
        case 123: OpenHelpTopic(dlg, HELP_CONTEXT, 265); return TRUE;
        default: return FALSE;
      }
    case WM_CLOSE: EndDialog(dlg, 0); return TRUE;
    default: return FALSE;
  }
}

// ---- Date, time and decimal formats ----

struct FormatDialog {
  // One record describes each of the three format dialogs, so that FormatProc can serve them all.
  // Without a separator list, check box 219 supplies the second value instead.
  int styleList, sepList;  // sepList 0 when none
  UINT firstStyle, styles, firstSep, seps;
  // With 4, styles 0 to 3 use the separator and the rest grey its list. 0 switches this greying
  // off.
  int sepStyles;           // styles below this use the separator
  DWORD help;
  // Both point into the profile. They are read when the dialog opens and written on OK alone, so
  // Cancel needs no undo.
  uint8_t* style;
  uint8_t* sep;
};
// DialogBox passes no parameter to the dialog procedure, so the record is handed over here. It is
// valid just while RunFormat is running, and FormatProc dereferences it at each message.
const FormatDialog* g_format = nullptr;

// The strings are added in the order of their resource ids and the list position is the stored
// value, so the resource strings must keep their order and the list must not sort.
void FillFormatList(HWND dlg, int id, UINT first, UINT count, uint8_t value) {
  HWND list = GetDlgItem(dlg, id);
  for (UINT i = 0; i < count; ++i) {
    std::string t = LoadText(first + i);
    SendMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t.c_str()));
  }
  // A position beyond the end, such as the 255 that Selection gives for no choice, leaves the list
  // without a selection.
  SendMessage(list, CB_SETCURSEL, value, 0);
}

// CB_GETCURSEL answers a negative number when nothing is selected. That becomes 255, as does
// anything above 254, so the result fits the profile's byte.
uint8_t Selection(HWND dlg, int id) {
  LRESULT sel = SendDlgItemMessage(dlg, id, CB_GETCURSEL, 0, 0);
  return sel < 0 || sel > 254 ? 255 : static_cast<uint8_t>(sel);
}

void EnableSeparator(HWND dlg) {
  const FormatDialog& f = *g_format;
  if (!f.sepList || !f.sepStyles) return;
  uint8_t s = Selection(dlg, f.styleList);
  // A missing selection reads as 255, which is not below the limit, so the separator is greyed
  // then too.
  EnableWindow(GetDlgItem(dlg, f.sepList), s < f.sepStyles);
}

BOOL CALLBACK FormatProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  const FormatDialog& f = *g_format;
  switch (msg) {
    case WM_INITDIALOG:
      CentreDialog(dlg);
      FillFormatList(dlg, f.styleList, f.firstStyle, f.styles, *f.style);
      // The check box takes the place of the list in the dialog without separators; any non-zero
      // value shows as checked.
      if (f.sepList) FillFormatList(dlg, f.sepList, f.firstSep, f.seps, *f.sep);
      else CheckDlgButton(dlg, 219, *f.sep ? BST_CHECKED : BST_UNCHECKED);
      EnableSeparator(dlg);
      return TRUE;
    case WM_COMMAND:
      // The notification code is in the high word of lParam. Other notifications of the list, such
      // as its opening, do not change the style and are passed over.
      if (static_cast<int>(wParam) == f.styleList && HIWORD(lParam) == CBN_SELCHANGE) {
        EnableSeparator(dlg);
        return TRUE;
      }
      if (wParam == IDOK) {
        *f.style = Selection(dlg, f.styleList);
        *f.sep = f.sepList ? Selection(dlg, f.sepList) : (IsDlgButtonChecked(dlg, 219) == BST_CHECKED ? 1 : 0);
        EndDialog(dlg, 1);
        return TRUE;
      }
      if (wParam == IDCANCEL) {
        EndDialog(dlg, 0);
        return TRUE;
      }
      if (wParam == 123) {
        OpenHelpTopic(dlg, HELP_CONTEXT, f.help);
        return TRUE;
      }
      return FALSE;
    case WM_CLOSE:
      EndDialog(dlg, 0);
      return TRUE;
    default:
      return FALSE;
  }
}

// The caller's record may be a local variable: the dialog is modal, so the record outlives each
// use of the pointer. The result is 1 for OK and 0 for Cancel.
int RunFormat(HWND owner, const char* tmpl, const FormatDialog& f) {
  g_format = &f;
  int r = DialogBox(shell().language, tmpl, owner, FormatProc);
  g_format = nullptr;
  return r;
}

// ---- Progress ----

struct Progress {
  // Zero while there is no progress dialog. The functions that update the dialog test it, so a run
  // can report its progress without one.
  HWND dlg = 0;
  HBRUSH grey = 0;
  COLORREF fill = RGB(128, 128, 128);
  // The icon's own copy of the counts. The dialog paints the icon itself, while the open dialog
  // leaves the painting to the bar control and its window words.
  uint32_t iconValue = 0, iconTotal = 0;
};
Progress g_progress;

// Gives grey, or blue when the screen shows the window colour as that same grey. The device
// context of the screen is borrowed for the comparison and must be released.
COLORREF FillColour() {
  HDC dc = GetDC(0);
  COLORREF near = GetNearestColor(dc, GetSysColor(COLOR_WINDOW));
  ReleaseDC(0, dc);
  return near == RGB(128, 128, 128) ? RGB(0, 0, 255) : RGB(128, 128, 128);
}

// The same text is drawn twice at the same place with the colours swapped, each time clipped to
// one part of the bar. A digit that lies across the boundary therefore changes colour exactly
// there.
void DrawPercentage(HDC dc, RECT area, uint32_t value, uint32_t total, int extra, COLORREF fill) {
  if (total == 0) return;
  // The boundary is a coordinate counted from 0, not from the left edge of the area. With right
  // 204, value 50 of 200 and extra 3 it is 51 + 3 = 54, and the text is 25%.
  BarFill f = ComputeBarFill(area.right, value, total, extra);
  char text[8];
  std::snprintf(text, sizeof text, "%d%%", f.percent);
  int len = static_cast<int>(std::strlen(text));
  SIZE four{0, 0};
  GetTextExtentPoint(dc, text, std::min(len, 4), &four);
  TEXTMETRIC tm{};
  GetTextMetrics(dc, &tm);
  int x = (area.right - four.cx) / 2, y = (area.bottom - tm.tmHeight) / 2 + 1;
  // The extra pixels can carry the boundary past the edge: at 100% with right 196 and extra 3 it
  // would be 199. It is held to 196, and the remaining part is then empty.
  RECT done{area.left, area.top, std::min(f.boundary, area.right), area.bottom};
  RECT rest{done.right, area.top, area.right, area.bottom};
  SetBkColor(dc, fill);
  SetTextColor(dc, RGB(192, 192, 192));
  ExtTextOut(dc, x, y, ETO_OPAQUE | ETO_CLIPPED, &done, text, static_cast<UINT>(len), nullptr);
  SetBkColor(dc, RGB(192, 192, 192));
  SetTextColor(dc, fill);
  ExtTextOut(dc, x, y, ETO_OPAQUE | ETO_CLIPPED, &rest, text, static_cast<UINT>(len), nullptr);
}

// The bar keeps its state in the window's extra bytes, the value at offset 0 and the total at
// offset 4. SetProgressTotal and SetProgressValue write them and painting reads them.
LRESULT CALLBACK BARWNDPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CREATE:
      SetWindowLong(hwnd, 0, 0);
      SetWindowLong(hwnd, 4, 0);
      return 0;
    // Erasing is skipped because the two opaque rectangles cover the bar's inner area on each
    // paint; an erase before them would flicker.
    case WM_ERASEBKGND:
    case WM_CHAR:
    case WM_SYSCHAR:
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT r;
      GetClientRect(hwnd, &r);
      InflateRect(&r, -4, -4);
      // Window words are signed. Casting back to unsigned restores counts of 2^31 and above.
      uint32_t value = static_cast<uint32_t>(GetWindowLong(hwnd, 0));
      uint32_t total = static_cast<uint32_t>(GetWindowLong(hwnd, 4));
      DrawPercentage(dc, r, value, total, 3, g_progress.fill);
      EndPaint(hwnd, &ps);
      return 0;
    }
    default:
      return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

// This dialog is modeless. Its messages never destroy it: Cancel and Close just raise
// ProgressCancelled for the run to see, and CloseProgress takes the window down.
BOOL CALLBACK STATUSBARPROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG: {
      CentreDialog(dlg);
      g_progress.grey = CreateSolidBrush(RGB(192, 192, 192));
      g_progress.fill = FillColour();
      // Otherwise a minimised dialog could start by painting the percentage of the previous run.
      g_progress.iconValue = g_progress.iconTotal = 0;
      std::string title;
      if (HWND main = shell().mainWindow) {
        char buf[256] = "";
        GetWindowText(main, buf, sizeof buf);
        title = buf;
      } else {
        title = shell().title;
      }
      // With a profile, what follows the first hyphen is replaced by the profile's name: "Transfer
      // - OLD" becomes "Transfer -" and then "Transfer - NEW". A title without a hyphen has the
      // name added at its end.
      if (!shell().profilePath.empty()) {
        size_t dash = title.find('-');
        if (dash != std::string::npos) title.resize(dash + 1);
        title += " " + std::string(PathNamePart(shell().profilePath));
      } else {
        // Without a profile the title is cut where string 1861 begins. The test for an empty
        // string is needed because an empty text is found at position 0 and would wipe the whole
        // title.
        size_t at = title.find(LoadText(1861));
        if (at != std::string::npos && !LoadText(1861).empty()) title.resize(at);
      }
      SetWindowText(dlg, title.c_str());
      return TRUE;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(dlg, &ps);
      // Minimised, the dialog draws the percentage into its icon, and that just while a transfer
      // is active. Otherwise it draws a frame round control 193, which paints its own inside.
      if (IsIconic(dlg)) {
        if (program().TransferActive) {
          RECT r;
          GetClientRect(dlg, &r);
          DrawPercentage(dc, r, g_progress.iconValue, g_progress.iconTotal, 4, g_progress.fill);
        }
      } else if (HWND bar = GetDlgItem(dlg, 193)) {
        RECT r;
        GetWindowRect(bar, &r);
        // A RECT is two points in a row, so each corner is converted from screen to dialog
        // coordinates as a POINT.
        ScreenToClient(dlg, reinterpret_cast<POINT*>(&r.left));
        ScreenToClient(dlg, reinterpret_cast<POINT*>(&r.right));
        // The frame lies two pixels outside the bar, where the bar's own painting does not cover
        // it.
        InflateRect(&r, 2, 2);
        HPEN grey = CreatePen(PS_SOLID, 1, RGB(128, 128, 128));
        HPEN white = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
        // Grey along the top and left with white along the bottom and right makes the bar look
        // sunken.
        HGDIOBJ old = SelectObject(dc, grey);
        MoveTo(dc, r.left, r.bottom - 1);
        LineTo(dc, r.left, r.top);
        LineTo(dc, r.right, r.top);
        SelectObject(dc, white);
        MoveTo(dc, r.right - 1, r.top + 1);
        LineTo(dc, r.right - 1, r.bottom - 1);
        LineTo(dc, r.left, r.bottom - 1);
        // The former pen goes back first, since a pen must not be deleted while it is selected
        // into a device context.
        SelectObject(dc, old);
        DeleteObject(grey);
        DeleteObject(white);
      }
      EndPaint(dlg, &ps);
      return TRUE;
    }
    // The main window is told of the change by a posted message, which it handles after this one
    // is done. FALSE leaves the minimising itself to the default handling.
    case WM_SIZE:
      if (wParam == SIZE_MINIMIZED && shell().mainWindow) PostMessage(shell().mainWindow, WM_USER + 3, 0, 0);
      return FALSE;
    // FALSE from a dialog procedure means not handled here, so the default answer applies and the
    // dialog does open from its icon.
    case WM_QUERYOPEN:
      if (shell().mainWindow) PostMessage(shell().mainWindow, WM_USER + 5, 0, 0);
      return FALSE;
    case WM_CLOSE:
      // The system menu's Close cannot end a transfer under way.
      if (!program().TransferActive) run_state().ProgressCancelled = true;
      return TRUE;
    case WM_COMMAND:
      if (wParam == IDCANCEL) run_state().ProgressCancelled = true;
      return TRUE;
    case WM_DESTROY:
      if (g_progress.grey) DeleteObject(g_progress.grey);
      g_progress.grey = 0;
      return FALSE;
    default:
      (void)lParam;
      return FALSE;
  }
}

void PortOpen(bool shown) { OpenProgress(shown); }
void PortText(const std::string& text) {
  if (text == LoadText(1844) || text == "Records transferred:") {
    ShowRecordCount();
    SetProgressText(text, 191);
  } else {
    SetProgressText(text, 190);
  }
}
void PortCount(uint32_t done, uint32_t total) {
  // Without a total there is no percentage to work out, and the display stays as it is.
  if (total == 0) return;
  // The total goes first because SetProgressValue repaints the bar at once and needs it. For 120
  // of 100 the bar keeps its last value, while the icon's count is held to 100.
  SetProgressTotal(total);
  SetProgressValue(done, total);
  g_progress.iconTotal = total;
  g_progress.iconValue = std::min(done, total);
  // Control 192 becomes visible through ShowRecordCount, so the number is written just when the
  // run counts records.
  if (g_progress.dlg && IsWindowVisible(GetDlgItem(g_progress.dlg, 192))) {
    std::string n = std::to_string(done);
    SetProgressText(n, 192);
  }
  // The icon is part of the dialog's own painting and has to be invalidated here; the open dialog
  // is not, as the bar repaints itself.
  if (g_progress.dlg && IsIconic(g_progress.dlg)) InvalidateRect(g_progress.dlg, nullptr, TRUE);
}
void PortClose() { CloseProgress(); }
void PortBeep() { MessageBeep(0); }

// ---- Field Information ----

HWND g_peekFocus = 0;
HBRUSH g_peekBrush = 0;

BOOL CALLBACK PEEKFILEPROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      // Listing the fields is left to a posted message, so that the dialog's initialisation is
      // over before that work begins.
      PostMessage(dlg, WM_USER + 2, 0, 0);
      SendDlgItemMessage(dlg, 204, EM_SETREADONLY, TRUE, 0);
      CentreDialog(dlg);
      // During initialisation the focus is still where it was before the dialog. It is given back
      // if the listing fails.
      g_peekFocus = GetFocus();
      return TRUE;
    case WM_USER + 2: {
      // The names come from the main window's field 112, or from the shell state when there is no
      // main window. They are stored in the profile as well, whatever the outcome of the listing.
      std::string files = shell().mainWindow ? DialogText(shell().mainWindow, 112, 4095) : shell().fileText;
      program().profile.AS4FILENAME = files;
      if (IsBlankText(files)) {
        Box(dlg, 1825, MB_OK | MB_ICONEXCLAMATION);
        EndDialog(dlg, 0);
        return TRUE;
      }
      ShowWindow(GetDlgItem(dlg, 204), SW_HIDE);
      // Text 1826 stands in for control 204 during the listing. UpdateWindow paints it now,
      // because no paint message is handled here before ListFields is called.
      SetDlgItemText(dlg, 201, LoadText(1826).c_str());
      ShowWindow(GetDlgItem(dlg, 201), SW_SHOW);
      UpdateWindow(dlg);
      if (ListFields(dlg, files)) {
        SetDlgItemText(dlg, 204, files.c_str());
        ShowWindow(GetDlgItem(dlg, 201), SW_HIDE);
        ShowWindow(GetDlgItem(dlg, 204), SW_SHOW);
      } else {
        if (g_peekFocus) SetFocus(g_peekFocus);
        EndDialog(dlg, 0);
      }
      return TRUE;
    }
    case WM_CTLCOLOR:
      // The file list is shown grey on the window colour.
      if (GetDlgCtrlID(static_cast<HWND>(LOWORD(lParam))) == 204) {
        HDC dc = static_cast<HDC>(wParam);
        SetTextColor(dc, RGB(128, 128, 128));
        SetBkColor(dc, GetSysColor(COLOR_WINDOW));
        // Brush and text background use the same system colour, so the text does not sit on
        // patches. The brush is kept for later repaints and deleted with the dialog.
        if (!g_peekBrush) g_peekBrush = CreateSolidBrush(GetSysColor(COLOR_WINDOW));
        return static_cast<BOOL>(g_peekBrush);
      }
      return FALSE;
    case WM_DESTROY:
      if (g_peekBrush) DeleteObject(g_peekBrush);
      g_peekBrush = 0;
      return FALSE;
    case WM_COMMAND:
      // Both buttons end with 1; 0 stands for blank file names, a failed listing or the system
      // menu's Close.
      if (wParam == IDOK || wParam == IDCANCEL) {
        EndDialog(dlg, 1);
        return TRUE;
      }
      if (wParam == 123) {
        OpenHelpTopic(dlg, HELP_CONTEXT, 267);
        return TRUE;
      }
      return FALSE;
    case WM_CLOSE:
      EndDialog(dlg, 0);
      return TRUE;
    default:
      return FALSE;
  }
}

// ---- About ----

BOOL CALLBACK ABOUTPROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      CentreDialog(dlg);
      SetDlgItemText(dlg, 208, LoadText(1420).c_str());
      SetDlgItemText(dlg, 207, LoadText(990).c_str());
      return TRUE;
    case WM_COMMAND:
      if (wParam == IDOK || wParam == IDCANCEL) {
        EndDialog(dlg, 1);
        return TRUE;
      }
      return FALSE;
    case WM_CLOSE:
      EndDialog(dlg, 1);
      return TRUE;
    default:
      return FALSE;
  }
}

// ---- Save As Icon: the Program Manager conversation ----

struct Conversation {
  // Zero until a server has answered the initiate message. The first answer sets it, and from then
  // on it addresses the commands and the terminate message.
  HWND server = 0;
  HWND client = 0;
  // Set when the server ends the conversation itself, so that EndConversation neither sends a
  // terminate message nor waits for one.
  bool serverEnded = false;
};

// The one conversation of Save As Icon's OK (a pointer does not fit the
// client window's words).
Conversation* g_conversation = nullptr;

LRESULT CALLBACK DDECLIENTWNDPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Conversation* c = g_conversation && g_conversation->client == hwnd ? g_conversation : nullptr;
  // This branch takes just the answer to the initiate message. An acknowledgement of a command
  // comes when the server is already known and is picked out of the queue by WaitFor. The two
  // atoms of the answer belong to the receiver, which must delete them.
  if (msg == WM_DDE_ACK && c && !c->server) {
    c->server = static_cast<HWND>(wParam);
    GlobalDeleteAtom(static_cast<ATOM>(LOWORD(lParam)));
    GlobalDeleteAtom(static_cast<ATOM>(HIWORD(lParam)));
    return 0;
  }
  if (msg == WM_DDE_TERMINATE && c && static_cast<HWND>(wParam) == c->server) c->serverEnded = true;
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

// Waits for `msg` to `hwnd` up to 4 seconds. Other messages are handled
// meanwhile, so the windows (and a server of this program) keep working.
bool WaitFor(HWND hwnd, UINT msg, MSG& got) {
  DWORD start = GetCurrentTime();
  for (;;) {
    // The awaited message is looked for first, with a filter, so that it reaches the caller in
    // `got` instead of being dispatched to the window procedure.
    if (PeekMessage(&got, hwnd, msg, msg, PM_REMOVE)) return true;
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFF00 to 0x00000100
    // it gives 0x200, 512 milliseconds.
    if (GetCurrentTime() - start >= 4000) return false;
    MSG other;
    if (PeekMessage(&other, 0, 0, 0, PM_REMOVE)) {
      // PeekMessage has removed the quit message from the queue. It is posted again so that the
      // outer message loops end too, and the wait is given up.
      if (other.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(other.wParam));
        return false;
      }
      TranslateMessage(&other);
      DispatchMessage(&other);
      continue;
    }
    WaitMessage();
  }
}

// The window class must be registered beforehand, which RunSaveAsIcon does. On success the caller
// must finish with EndConversation; on failure nothing is left open.
bool OpenConversation(HWND owner, Conversation& c) {
  c.client = CreateWindow("DDE.ClientClass", "DDE.Client", WS_CHILD, 0, 0, 0, 0, owner, 0,
                          shell().instance, nullptr);
  if (!c.client) return false;
  // This has to come before the broadcast: servers answer while SendMessage is still running, and
  // the window procedure finds the conversation through this pointer.
  g_conversation = &c;
  ATOM app = GlobalAddAtom("PROGMAN"), topic = GlobalAddAtom("PROGMAN");
  // The message is sent, not posted, so the answers are in when it returns and c.server can be
  // tested straight away.
  SendMessage(HWND_BROADCAST, WM_DDE_INITIATE, static_cast<WPARAM>(c.client), MAKELONG(app, topic));
  GlobalDeleteAtom(app);
  GlobalDeleteAtom(topic);
  if (!c.server) {
    DestroyWindow(c.client);
    c.client = 0;
    g_conversation = nullptr;
    return false;
  }
  return true;
}

// Sends one command and waits for its acknowledgement. True means the server accepted it; a
// timeout, a refusal or a failed post gives false.
bool Execute(Conversation& c, const std::string& command) {
  // The command travels in a shareable global block, with one more byte for the closing null.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, static_cast<DWORD>(command.size() + 1));
  if (!block) return false;
  std::memcpy(GlobalLock(block), command.c_str(), command.size() + 1);
  GlobalUnlock(block);
  if (!PostMessage(c.server, WM_DDE_EXECUTE, static_cast<WPARAM>(c.client), MAKELONG(0, block))) {
    // A message that was not posted has no receiver, so the block is freed here.
    GlobalFree(block);
    return false;
  }
  MSG ack{};
  bool got = WaitFor(c.client, WM_DDE_ACK, ack);
  // The block stays allocated during the wait, as the server reads the command from it; the client
  // frees it, not the server.
  GlobalFree(block);
  return got && (LOWORD(ack.lParam) & DDE_FACK) != 0;
}

// Both sides say goodbye: the client posts its terminate message and waits for the server's before
// destroying the window that would receive it. A conversation the server has already ended goes
// straight to the clearing up.
void EndConversation(Conversation& c) {
  if (!c.serverEnded) {
    PostMessage(c.server, WM_DDE_TERMINATE, static_cast<WPARAM>(c.client), 0);
    MSG m{};
    WaitFor(c.client, WM_DDE_TERMINATE, m);
  }
  DestroyWindow(c.client);
  c.client = 0;
  g_conversation = nullptr;
}

BOOL CALLBACK SAVEASICONPROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
  ShellState& sh = shell();
  switch (msg) {
    case WM_INITDIALOG:
      CentreDialog(dlg);
      SetDlgItemText(dlg, 195, LoadText(1480).c_str());
      if (!sh.profilePath.empty()) SetDlgItemText(dlg, 196, std::string(PathNamePart(sh.profilePath)).c_str());
      return TRUE;
    case WM_COMMAND:
      if (wParam == IDOK) {
        // The icon starts the program with the profile's path, so a profile that has no path yet
        // cannot be given one.
        if (sh.profilePath.empty()) {
          Box(dlg, 1820, MB_OK | MB_ICONEXCLAMATION);
          return TRUE;
        }
        std::string group = DialogText(dlg, 195, 255), item = DialogText(dlg, 196, 255);
        // Blank names fall back to the proposals the dialog opened with: string 1480 for the group
        // and the profile's file name for the item.
        if (IsBlankText(group)) group = LoadText(1480);
        if (IsBlankText(item)) item = std::string(PathNamePart(sh.profilePath));
        HCURSOR old = SetCursor(LoadCursor(0, IDC_WAIT));
        Conversation c;
        if (OpenConversation(dlg, c)) {
          // The program's own module is named as the source of the icon, with number 1 for
          // receiving and 2 for sending.
          char module[260] = "";
          GetModuleFileName(sh.instance, module, sizeof module);
          int icon = program().ReceiveDirection ? 1 : 2;
          // The names travel inside the command: quoted, so a ")" or ","
          // of theirs cannot end it or add another command.
          Execute(c, "[CreateGroup(" + ProgmanQuote(group) + ")]");
          // The item goes into the group that is active in Program Manager, which is why
          // CreateGroup is executed first.
          Execute(c, "[AddItem(" + ProgmanQuote(sh.profilePath) + "," + ProgmanQuote(item) + "," +
                         ProgmanQuote(module) + "," + std::to_string(icon) + ")]");
          EndConversation(c);
          // The wait cursor is replaced before the message box appears; if there was no cursor
          // before, the arrow is used.
          SetCursor(old ? old : LoadCursor(0, IDC_ARROW));
          Box(dlg, 1819, MB_OK | MB_ICONEXCLAMATION);
        } else {
          SetCursor(old ? old : LoadCursor(0, IDC_ARROW));
        }
        EndDialog(dlg, 0);
        return TRUE;
      }
      if (wParam == IDCANCEL) {
        EndDialog(dlg, 0);
        return TRUE;
      }
      if (wParam == 123) {
        OpenHelpTopic(dlg, HELP_CONTEXT, 268);
        return TRUE;
      }
      return FALSE;
    case WM_CLOSE:
      EndDialog(dlg, 0);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

// Reads up to `limit` characters, cutting off longer text. The buffer has one more for the closing
// null, so a limit of 50 reserves 51, and the string is then shortened to the length read.
std::string DialogText(HWND dlg, int id, size_t limit) {
  std::string s(limit + 1, '\0');
  int n = GetDlgItemText(dlg, id, s.data(), static_cast<int>(s.size()));
  s.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return s;
}

// The control's rectangle in the parent's client coordinates, or all zeros when there is no such
// control.
RECT ChildRect(HWND parent, int id) {
  RECT r{};
  if (HWND w = GetDlgItem(parent, id)) {
    GetWindowRect(w, &r);
    ScreenToClient(parent, reinterpret_cast<POINT*>(&r.left));
    ScreenToClient(parent, reinterpret_cast<POINT*>(&r.right));
  }
  return r;
}

void CentreDialog(HWND dlg) {
  RECT r;
  GetWindowRect(dlg, &r);
  int w = r.right - r.left, h = r.bottom - r.top;
  // Half of the free space goes to each side: a dialog 400 wide on a screen of 640 starts at 120.
  int x = (GetSystemMetrics(SM_CXSCREEN) - w) * 50 / 100;
  int y = (GetSystemMetrics(SM_CYSCREEN) - h) * 50 / 100;
  MoveWindow(dlg, x, y, w, h, FALSE);
}

void OpenHelpTopic(HWND owner, UINT command, DWORD context) {
  // There is one help file for each language, told apart by the language code within its name.
  std::string help = "QUILN" + shell().languageCode + ".HLP";
  WinHelp(owner, help.c_str(), command, context);
}

// While PcFileNameEdited is set the name follows the PC file, with its extension replaced by FDF;
// otherwise the stored name is proposed. *.FDF is the answer when there is nothing to go by.
std::string ProposedFdfName() {
  ProgramState& ps = program();
  if (ps.PcFileNameEdited) {
    std::string pc = shell().mainWindow ? DialogText(shell().mainWindow, 102, 255) : shell().pcFileText;
    if (pc.empty()) return "*.FDF";
    size_t dot = pc.rfind('.');
    size_t slash = pc.find_last_of("\\:");
    // A dot counts as the start of an extension just after the last backslash or colon.
    // C:\DATA.TXT gives C:\DATA.FDF, but C:\A.B\DATA has its dot in the directory and gives
    // C:\A.B\DATA.FDF.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) return pc.substr(0, dot + 1) + "FDF";
    // Four characters are added to at most 251, which keeps the name within the 255 that the
    // dialogs read back.
    return pc.size() < 252 ? pc + ".FDF" : pc;
  }
  return ps.profile.PCFDFPATH.empty() ? "*.FDF" : ps.profile.PCFDFPATH;
}

int RunAs400SendOptions(HWND owner) { return DialogBox(shell().language, "AS4MORESENDDLG", owner, AS4MORESENDPROC); }
int RunPcReceiveOptions(HWND owner) { return DialogBox(shell().language, "PCMORERECDLG", owner, PCMORERECPROC); }
int RunPcSendOptions(HWND owner) { return DialogBox(shell().language, "PCMORESENDDLG", owner, PCMORESENDPROC); }

int RunDateFormatDialog(HWND owner) {
  TransferProfile& p = program().profile;
  // Ten styles start at string 2540 and seven separators at 2550. The separator applies to styles
  // 0 to 3.
  const FormatDialog f{216, 217, 2540, 10, 2550, 7, 4, 290, &p.DATEFORMAT, &p.DATESEP};
  return RunFormat(owner, "DATEFORMATDLG", f);
}
int RunTimeFormatDialog(HWND owner) {
  TransferProfile& p = program().profile;
  // Seven styles start at string 2557 and six separators at 2564; style 0 alone uses a separator.
  const FormatDialog f{212, 213, 2557, 7, 2564, 6, 1, 291, &p.TIMEFORMAT, &p.TIMESEP};
  return RunFormat(owner, "TIMEFORMATDLG", f);
}
int RunDecimalFormatDialog(HWND owner) {
  TransferProfile& p = program().profile;
  // There is no separator list here, so check box 219 edits IGNOREDECERR next to the three decimal
  // styles.
  const FormatDialog f{218, 0, 2570, 3, 0, 0, 0, 292, &p.DECIMALSEP, &p.IGNOREDECERR};
  return RunFormat(owner, "DECIMALFORMATDLG", f);
}

// A value above the total counts as the total. The products are formed in 64 bits, since 200
// pixels times 30,000,000 records exceeds 32. The extra pixels are added after the division: 1 of
// 3 with right 200 and extra 3 gives 66 + 3 = 69 and 33 percent.
BarFill ComputeBarFill(int right, uint32_t value, uint32_t total, int extra) {
  if (total == 0) return {0, 0};
  int64_t v = std::min<uint64_t>(value, total);
  return {static_cast<int>(static_cast<int64_t>(right) * v / total + extra),
          static_cast<int>(v * 100 / total)};
}

// May be called repeatedly, as OpenProgress and RunSaveAsIcon do: a class that is already
// registered is left alone.
void RegisterWindowClasses(HINSTANCE instance) {
  RegisterLogoClass(instance);
  WNDCLASS wc{};
  if (!GetClassInfo(instance, "bar", &wc)) {
    // The record is cleared first, so that nothing but the fields set below goes into the
    // registration.
    wc = WNDCLASS{};
    wc.lpfnWndProc = BARWNDPROC;
    // Two 4-byte words, the value and the total that BARWNDPROC reads at offsets 0 and 4.
    wc.cbWndExtra = 8;
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    wc.lpszClassName = "bar";
    RegisterClass(&wc);
  }
  if (!GetClassInfo(instance, "DDE.ClientClass", &wc)) {
    wc = WNDCLASS{};
    wc.lpfnWndProc = DDECLIENTWNDPROC;
    wc.cbWndExtra = 8;  // the conversation record
    wc.hInstance = instance;
    wc.lpszClassName = "DDE.ClientClass";
    RegisterClass(&wc);
  }
}

// Opens the dialog in full, or as an icon with the main window hidden. If it cannot be created the
// main window is left untouched and the later progress calls do nothing to the screen.
void OpenProgress(bool shown) {
  ShellState& sh = shell();
  RegisterWindowClasses(sh.instance);
  if (g_progress.dlg) DestroyWindow(g_progress.dlg);
  g_progress.dlg = CreateDialog(sh.language, "STATUSBARDLG", sh.mainWindow, STATUSBARPROC);
  run_state().ProgressCancelled = false;
  if (!g_progress.dlg) return;
  // The record count stays hidden until ShowRecordCount swaps it with the message line.
  ShowWindow(GetDlgItem(g_progress.dlg, 191), SW_HIDE);
  ShowWindow(GetDlgItem(g_progress.dlg, 192), SW_HIDE);
  if (shown) {
    // The dialog is modeless, so disabling the main window is what keeps the user from working in
    // it during the run.
    if (sh.mainWindow) EnableWindow(sh.mainWindow, FALSE);
    ShowWindow(g_progress.dlg, SW_SHOWNORMAL);
  } else {
    if (sh.mainWindow) ShowWindow(sh.mainWindow, SW_HIDE);
    ShowWindow(g_progress.dlg, SW_SHOWMINIMIZED);
  }
  UpdateWindow(g_progress.dlg);
  // Waiting messages are handled now, before control goes back to the caller.
  PumpWaitingMessages();
}

void CloseProgress() {
  ShellState& sh = shell();
  if (sh.mainWindow) {
    // The main window is enabled before the dialog is destroyed. The other way round, Windows
    // could find no enabled window of the program to activate and bring another application
    // forward.
    EnableWindow(sh.mainWindow, TRUE);
    if (g_progress.dlg && IsIconic(sh.mainWindow)) {
      RECT r;
      GetWindowRect(g_progress.dlg, &r);
      RECT m;
      GetWindowRect(sh.mainWindow, &m);
      // A minimised main window takes over the place of the progress window, keeps its size and
      // stays minimised.
      MoveWindow(sh.mainWindow, r.left, r.top, m.right - m.left, m.bottom - m.top, FALSE);
      ShowWindow(sh.mainWindow, SW_SHOWMINIMIZED);
    } else {
      // This also brings back a main window that OpenProgress had hidden.
      ShowWindow(sh.mainWindow, SW_SHOWNORMAL);
    }
  }
  if (g_progress.dlg) DestroyWindow(g_progress.dlg);
  g_progress.dlg = 0;
  run_state().ProgressCancelled = false;
}

HWND ProgressWindow() { return g_progress.dlg; }

void SetProgressText(const std::string& text, int control) {
  if (g_progress.dlg) SetDlgItemText(g_progress.dlg, control, text.c_str());
}

void ShowRecordCount() {
  if (!g_progress.dlg) return;
  ShowWindow(GetDlgItem(g_progress.dlg, 190), SW_HIDE);
  EnableWindow(GetDlgItem(g_progress.dlg, 190), FALSE);
  for (int id : {191, 192}) {
    ShowWindow(GetDlgItem(g_progress.dlg, id), SW_SHOW);
    EnableWindow(GetDlgItem(g_progress.dlg, id), TRUE);
  }
}

// Stores the total without a repaint; it shows with the next SetProgressValue.
void SetProgressTotal(uint32_t total) {
  if (HWND bar = g_progress.dlg ? GetDlgItem(g_progress.dlg, 193) : 0)
    SetWindowLong(bar, 4, static_cast<LONG>(total));
}

// A value above the limit is ignored and the bar keeps its last state.
void SetProgressValue(uint32_t value, uint32_t limit) {
  if (value > limit) return;
  if (HWND bar = g_progress.dlg ? GetDlgItem(g_progress.dlg, 193) : 0) {
    SetWindowLong(bar, 0, static_cast<LONG>(value));
    InvalidateRect(bar, nullptr, FALSE);
    // The bar is painted at once, without waiting for the caller to return to a message loop.
    UpdateWindow(bar);
  }
}

// Starts from the ports already set and replaces the six that need windows, so the others keep
// their functions.
void InstallRunWindows() {
  RunPorts ports = run_ports();
  ports.open_progress = PortOpen;
  ports.progress_text = PortText;
  ports.progress_count = PortCount;
  ports.close_progress = PortClose;
  ports.beep = PortBeep;
  ports.password_dialog = AskTransferPassword;
  set_run_ports(ports);
}

int RunFieldInformation(HWND owner) { return DialogBox(shell().language, "PEEKFILEDLG", owner, PEEKFILEPROC); }
int OpenAboutBox(HWND owner) { return DialogBox(shell().language, "ABOUTDLG", owner, ABOUTPROC); }
int RunSaveAsIcon(HWND owner) {
  // The conversation's client window needs its class, and no progress dialog may have registered
  // it yet.
  RegisterWindowClasses(shell().instance);
  return DialogBox(shell().language, "SAVEASICONDLG", owner, SAVEASICONPROC);
}

// Tells whether a name is free of the characters with a meaning in Program Manager's command
// syntax. A blank is not one of them, so names with blanks pass unquoted.
bool SafeProgmanArgument(std::string_view s) { return s.find_first_of("()[],\"") == std::string_view::npos; }

// Names without special characters are returned unchanged. Others are enclosed in quotes: A,B
// becomes "A,B" and A"B becomes "A""B".
std::string ProgmanQuote(std::string_view s) {
  if (SafeProgmanArgument(s)) return std::string(s);
  // Inside quotes a quote of the name's own is doubled.
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace ft
