// The main window's look (grey face, etched frames, the flow arrow, the
// lock indicator and the logo) and its commands: the dispatcher, help
// mode, the direction change, the host file list and the browsers.
#include <cstdlib>
#include <cstring>

#include "fdf.h"
#include "ftengine.h"
#include "ftio.h"
#include "ftprogram.h"
#include "ftrun.h"
#include "ftstate.h"
#include "ftutil.h"
#include "ftwindow.h"
#include "win/commdlg.h"
#include "win/controls.h"
#include "win/dialog.h"
#include "win/gdi.h"
#include "win/help.h"
#include "win/menu.h"
#include "win/user.h"

namespace ft {

namespace {

// The two radio ids must stay adjacent and in this order, because CheckRadioButton takes them as a
// range.
enum : int {
  kIdPcFile = 102, kIdTypeLabel = 103, kIdFileType = 104, kIdBrowse = 105, kIdPcOptions = 106,
  kIdPcBox = 107, kIdHost = 110, kIdFileList = 112, kIdViewFields = 113, kIdAs400Options = 116,
  kIdAs400Box = 117, kIdFileCopy = 119, kIdReceiveRadio = 124, kIdSendRadio = 125,
  kIdLogo = 130, kIdLock = 134,
};

// Set while ChangeDirection waits for the answer about saving the profile, so a second direction
// command arriving meanwhile is refused.
bool g_directionGuard = false;
// True from the combo's drop-down notice until FillHostFileList has finished. It keeps one opening
// of the list from starting a second fetch.
bool g_hostListPending = false;
bool g_arrowDown = false;  // the button went down on the arrow
// Background brush handed out for WM_CTLCOLOR: created on first need, kept because Windows goes on
// using it after the message returns, and freed in WM_DESTROY.
HBRUSH g_grey = 0;

// LineTo leaves out the end pixel, so callers pass an end one past the last pixel wanted. The old
// pen goes back into the DC before the new one is deleted, since a selected pen must not be
// deleted.
void Line(HDC dc, int x1, int y1, int x2, int y2, COLORREF c) {
  HPEN pen = CreatePen(PS_SOLID, 1, c);
  HGDIOBJ old = SelectObject(dc, pen);
  MoveTo(dc, x1, y1);
  LineTo(dc, x2, y2);
  SelectObject(dc, old);
  DeleteObject(pen);
}

// Grey on the top and left with white just inside the bottom and right makes the frame look
// pressed into the face.
void EtchedFrame(HDC dc, RECT r) {
  const COLORREF grey = RGB(128, 128, 128), white = RGB(255, 255, 255);
  Line(dc, r.left + 1, r.top, r.right - 1, r.top, grey);
  Line(dc, r.left, r.top, r.left, r.bottom, grey);
  Line(dc, r.left + 2, r.bottom - 2, r.right - 2, r.bottom - 2, white);
  Line(dc, r.right - 2, r.top + 2, r.right - 2, r.bottom - 1, white);
}

// Two nested one-pixel rings, light at the top and left and dark at the bottom and right, give the
// raised look.
void RaisedBorder(HDC dc, RECT r) {
  const COLORREF grey = RGB(128, 128, 128), white = RGB(255, 255, 255);
  for (int i = 0; i < 2; ++i) {
    Line(dc, r.left + i, r.top + i, r.right - i, r.top + i, white);
    Line(dc, r.left + i, r.top + i, r.left + i, r.bottom - i, white);
    Line(dc, r.left + i, r.bottom - 1 - i, r.right - i, r.bottom - 1 - i, grey);
    Line(dc, r.right - 1 - i, r.top + i, r.right - 1 - i, r.bottom - i, grey);
  }
}

// A bitmap of the program, or a drawn stand-in when it has none.
void DrawPicture(HDC dc, const char* name, RECT r, const char* fallbackText) {
  // The bitmap is copied at its own scale, so the rectangle crops it and never stretches it. It
  // must leave the memory DC before either is deleted.
  if (HBITMAP bmp = LoadBitmap(shell().instance, name)) {
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, bmp);
    BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, mem, 0, 0, SRCCOPY);
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(bmp);
    return;
  }
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 128));
  DrawText(dc, fallbackText, -1, &r, DT_LEFT | DT_SINGLELINE | DT_VCENTER);
}

// The arrow fills the gap between the AS/400 box and the PC box below it, 32 pixels wide and
// centred on the PC box. With a PC box from x 10 to 210 it runs from 94 to 126. Painting, hit
// testing and invalidation share this rectangle, so they can't drift apart.
RECT ArrowRect(HWND hwnd) {
  RECT as = ChildRect(hwnd, kIdAs400Box), pc = ChildRect(hwnd, kIdPcBox);
  int left = pc.left + ((pc.right - pc.left) - 32) / 2;
  return {left, as.bottom + 1, left + 32, pc.top - 1};
}

void DrawArrow(HWND hwnd, HDC dc) {
  RECT r = ArrowRect(hwnd);
  // When the boxes leave no gap between them there is no room for an arrow.
  if (r.bottom <= r.top) return;
  bool up = program().SendDirection;
  const char* name = ArrowBitmap(GetSystemMetrics(SM_CYSCREEN), up);
  // This load just tests whether the resource exists; DrawPicture loads its own copy, so this one
  // is deleted first.
  if (HBITMAP bmp = LoadBitmap(shell().instance, name)) {
    DeleteObject(bmp);
    DrawPicture(dc, name, r, "");
    return;
  }
  // The arrow drawn: a shaft and a head, pointing at the receiving side.
  HBRUSH b = CreateSolidBrush(RGB(0, 0, 128));
  int cx = (r.left + r.right) / 2, h = r.bottom - r.top;
  // A third of the height goes to the head, whose rows widen away from the tip. With a height of
  // 30 the head has 10 rows, from 1 pixel wide at the tip to 29 at the base (half is 9 * 16 / 10 =
  // 14), and the shaft covers the other 20.
  int head = h / 3;
  RECT shaft{cx - 4, up ? r.top + head : r.top, cx + 4, up ? r.bottom : r.bottom - head};
  FillRect(dc, &shaft, b);
  for (int i = 0; i < head; ++i) {
    int half = (i * 16) / (head ? head : 1);
    int y = up ? r.top + i : r.bottom - 1 - i;
    RECT row{cx - half, y, cx + half + 1, y + 1};
    FillRect(dc, &row, b);
  }
  DeleteObject(b);
}

// Window procedure of the "bmpsymbol" class: paints the logo for the current transfer state and
// opens the About box on a click.
LRESULT CALLBACK BITMAPWNDPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT r;
      GetClientRect(hwnd, &r);
      HBRUSH grey = CreateSolidBrush(RGB(192, 192, 192));
      FillRect(dc, &r, grey);
      DeleteObject(grey);
      RaisedBorder(dc, r);
      bool busy = run_state().TransferShown;
      // The font height is taken from the screen DC, not the logo's own, since LogoBitmap uses it
      // to choose between the bitmap sets on tall screens.
      HDC sdc = GetDC(0);
      TEXTMETRIC tm{};
      GetTextMetrics(sdc, &tm);
      ReleaseDC(0, sdc);
      const char* name = LogoBitmap(GetSystemMetrics(SM_CYSCREEN), tm.tmHeight, busy);
      RECT inner{r.left + 3, r.top + 3, r.right - 3, r.bottom - 3};
      if (HBITMAP bmp = LoadBitmap(shell().instance, name)) {
        DeleteObject(bmp);
        DrawPicture(dc, name, inner, "");
      } else {
        // The heart drawn: red at rest, green while a transfer runs.
        HBRUSH heart = CreateSolidBrush(busy ? RGB(0, 160, 0) : RGB(200, 0, 0));
        HGDIOBJ old = SelectObject(dc, heart);
        int w = inner.right - inner.left, h = inner.bottom - inner.top;
        // Two ellipses side by side form the lobes and a stack of rows forms the point. For an
        // inner square from 0 to 40, s is 20: the lobes span y 10 to 26, and the rows shrink from
        // 40 pixels wide at y 20 to 2 at y 29, moving down one pixel for every two steps.
        int s = (w < h ? w : h) / 2;
        int cx = (inner.left + inner.right) / 2, cy = (inner.top + inner.bottom) / 2;
        Ellipse(dc, cx - s, cy - s / 2, cx, cy + s / 3);
        Ellipse(dc, cx, cy - s / 2, cx + s, cy + s / 3);
        for (int i = 0; i < s; ++i) {
          RECT row{cx - s + i, cy + i / 2, cx + s - i, cy + i / 2 + 1};
          FillRect(dc, &row, heart);
        }
        SelectObject(dc, old);
        DeleteObject(heart);
      }
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_LBUTTONDOWN:
      // Capture makes the button-up arrive here even when the mouse has left the logo.
      SetCapture(hwnd);
      return 0;
    case WM_LBUTTONUP: {
      ReleaseCapture();
      RECT r;
      GetClientRect(hwnd, &r);
      // With capture the point can lie left of or above the logo, so the words are read as signed.
      // Releasing outside cancels the click, and help mode ignores it.
      POINT pt{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      if (PtInRect(&r, pt) && !shell().HelpMode) OpenAboutBox(shell().mainWindow);
      return 0;
    }
    default:
      // The logo's end is not the program's: it posts no WM_QUIT.
      return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

// Direction change to `send`: false when the user kept the current one.
bool ChangeDirection(HWND hwnd, bool send) {
  ShellState& sh = shell();
  ProgramState& ps = program();
  // A command for the direction already in force ends here, so no question about saving is asked.
  if (send == ps.SendDirection || g_directionGuard) return false;
  g_directionGuard = true;
  if (!AskToSaveProfile(1823)) {
    g_directionGuard = false;
    // The click may already have moved the radio mark, so a refusal puts it back on the direction
    // still in force.
    CheckRadioButton(hwnd, kIdReceiveRadio, kIdSendRadio, ps.SendDirection ? kIdSendRadio : kIdReceiveRadio);
    return false;
  }
  // The question about saving has been settled, so the old profile is let go: its path and file
  // flag are cleared and the new direction starts without a file.
  sh.ProfileChanged = false;
  ps.SendDirection = send;
  // The two flags are kept as opposites; code elsewhere tests either one, so change them together.
  ps.ReceiveDirection = !send;
  sh.profilePath.clear();
  sh.ProfileHasFile = false;
  g_directionGuard = false;
  sh.title = LoadText(send ? 1451 : 1450);
  RefreshWindowFields();
  UpdateDirectionControls();
  return true;
}

// Flips the flag behind a menu item and sets its check mark to match. The ids must agree with the
// table in UpdateDirectionControls and the cases in OnWindowCommand; an id unknown here changes
// nothing.
void ToggleOption(HWND hwnd, int id) {
  ShellState& sh = shell();
  RunState& rs = run_state();
  bool* flag = nullptr;
  switch (id) {
    case 147: flag = &sh.AUTORUN; break;
    case 148: flag = &rs.MINRUN; break;
    case 156: flag = &rs.SHOWRECNUM; break;
    case 157: flag = &rs.NOTIFYDONE; break;
    case 158: flag = &sh.DGNOTIFYDONE; break;
    case 160: flag = &sh.CLOSEWHENDONE; break;
    default: return;
  }
  *flag = !*flag;
  if (HMENU menu = GetMenu(hwnd)) CheckMenuItem(menu, static_cast<UINT>(id), MF_BYCOMMAND | (*flag ? MF_CHECKED : MF_UNCHECKED));
}

}  // namespace

// Picks the resource by screen height, with 350 and 480 as inclusive upper limits: 480 lines take
// the VGA arrow, 600 the 8514 one.
const char* ArrowBitmap(int lines, bool up) {
  if (lines <= 350) return up ? "EGAUP1ARROW" : "EGADW1ARROW";
  if (lines <= 480) return up ? "VGAUP1ARROW" : "VGADW1ARROW";
  return up ? "UP18514ARROW" : "DW18514ARROW";
}

// A tall screen alone isn't enough for the 8514 set: 768 lines with a font height of 16 still give
// VGARHeart, while a height of 20 gives R8514Heart.
const char* LogoBitmap(int lines, int fontHeight, bool transferring) {
  if (lines <= 350) return transferring ? "EGAGHeart" : "EGARHeart";
  if (lines > 480 && fontHeight >= 20) return transferring ? "G8514Heart" : "R8514Heart";
  return transferring ? "VGAGHeart" : "VGARHeart";
}

// Tells whether a direction is locked by the NB400.INI in the configured directory. It reads the
// profile again on each call that gets past the password flag, so an edit to the file shows at the
// next repaint. A password already given for the direction lifts its lock, and without a ConfigDir
// nothing is locked.
bool DirectionLocked(bool send) {
  RunState& rs = run_state();
  if (send ? rs.passwordGivenSend : rs.passwordGivenReceive) return false;
  std::string dir = services().win_ini_get("Nimbo!AS400", "ConfigDir", "");
  if (dir.empty()) return false;
  // A bare drive gets no backslash: "C:" gives "C:NB400.INI", while "C:\CFG" gives
  // "C:\CFG\NB400.INI".
  bool drive = dir.size() == 2 && dir[1] == ':';
  if (dir.back() != '\\' && !drive) dir += '\\';
  std::string ini = dir + "NB400.INI";
  long object1 = std::strtol(services().profile_get(ini, "common", "object1", "0").c_str(), nullptr, 10);
  std::string control = services().profile_get(ini, "common", "control", "");
  // Bit 4 locks sending and bit 2 receiving, so "6" locks both and "4" just sending. Neither bit
  // counts while the control key is empty.
  return !control.empty() && (object1 & (send ? 4 : 2)) != 0;
}

// Shows or removes the padlock by painting on the main window where the lock control sits, and
// resizes that control to match. It takes its own DC, so it can run outside WM_PAINT, as
// UpdateDirectionControls does.
void DrawLockIndicator(HWND hwnd) {
  HWND lock = GetDlgItem(hwnd, kIdLock);
  if (!lock) return;
  RECT r = ChildRect(hwnd, kIdLock);
  HDC dc = GetDC(hwnd);
  if (DirectionLocked(program().SendDirection)) {
    const int w = 24, h = 24;
    // The control grows to the padlock's size, which is how a later call finds the area to wipe.
    // FALSE keeps the move from causing a repaint.
    MoveWindow(lock, r.left, r.top, w, h, FALSE);
    RECT box{r.left, r.top, r.left + w, r.top + h};
    if (HBITMAP bmp = LoadBitmap(shell().instance, "PASSKEY")) {
      DeleteObject(bmp);
      DrawPicture(dc, "PASSKEY", box, "");
    } else {
      // The padlock drawn: a shackle over a body.
      HBRUSH body = CreateSolidBrush(RGB(160, 120, 0));
      RECT b{box.left + 3, box.top + 10, box.right - 3, box.bottom - 2};
      FillRect(dc, &b, body);
      DeleteObject(body);
      Line(dc, box.left + 7, box.top + 10, box.left + 7, box.top + 3, RGB(0, 0, 0));
      Line(dc, box.left + 7, box.top + 3, box.right - 7, box.top + 3, RGB(0, 0, 0));
      Line(dc, box.right - 7, box.top + 3, box.right - 7, box.top + 10, RGB(0, 0, 0));
    }
  } else {
    // The rectangle was read before the move, so it still has the padlock's 24 by 24 size and the
    // fill wipes the whole picture. Shrinking the control first and measuring again would leave
    // the padlock on screen.
    HBRUSH grey = CreateSolidBrush(RGB(192, 192, 192));
    FillRect(dc, &r, grey);
    DeleteObject(grey);
    MoveWindow(lock, r.left, r.top, 1, 1, FALSE);
  }
  ReleaseDC(hwnd, dc);
}

void PaintMainWindow(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT c;
  GetClientRect(hwnd, &c);
  HBRUSH grey = CreateSolidBrush(RGB(192, 192, 192));
  HGDIOBJ oldBrush = SelectObject(dc, grey);
  // The left and top outline falls outside the client area; the right and bottom outline is
  // covered later by RaisedBorder, so that call must follow this one.
  Rectangle(dc, c.left - 1, c.top - 1, c.right, c.bottom);
  SelectObject(dc, oldBrush);
  DeleteObject(grey);
  RECT as = ChildRect(hwnd, kIdAs400Box), pc = ChildRect(hwnd, kIdPcBox);
  // A grey line beside a white one makes a vertical groove to the right of the AS/400 box.
  Line(dc, as.right + 18, 2, as.right + 18, c.bottom - 2, RGB(128, 128, 128));
  Line(dc, as.right + 19, 2, as.right + 19, c.bottom - 2, RGB(255, 255, 255));
  EtchedFrame(dc, as);
  EtchedFrame(dc, pc);
  RaisedBorder(dc, c);
  // Each picture starts 9 pixels above its box and ends 16 below the box's top, so it has to be
  // drawn after the frames to cover their top line.
  DrawPicture(dc, "AS400", {as.left + 1, as.top - 25 + 16, as.left + 99, as.top + 16}, "AS/400");
  DrawPicture(dc, "PC", {pc.left + 1, pc.top - 25 + 16, pc.left + 99, pc.top + 16}, "PC");
  DrawArrow(hwnd, dc);
  EndPaint(hwnd, &ps);
  // Comes after EndPaint because it draws through its own DC, which isn't clipped to the area
  // being repainted.
  DrawLockIndicator(hwnd);
}

// Returns true when the mouse message belonged to the arrow; otherwise the caller passes it on for
// default handling.
bool MainWindowMouse(HWND hwnd, UINT msg, int x, int y) {
  POINT pt{x, y};
  if (msg == WM_LBUTTONDOWN) {
    RECT r = ArrowRect(hwnd);
    g_arrowDown = PtInRect(&r, pt) != 0;
    if (g_arrowDown) SetCapture(hwnd);
    return g_arrowDown;
  }
  if (msg == WM_LBUTTONUP && g_arrowDown) {
    // The press decides: where the button comes up does not matter.
    g_arrowDown = false;
    ReleaseCapture();
    // Posts the command of the opposite radio button, so an arrow click goes through
    // OnWindowCommand and ChangeDirection just like a radio click, with the same question about
    // saving.
    PostMessage(hwnd, WM_COMMAND, program().ReceiveDirection ? kIdSendRadio : kIdReceiveRadio, 0);
    return true;
  }
  return false;
}

// Brings buttons, title, menu, arrow and lock into line with the current state. It reads the state
// and doesn't decide it, so call it after the flags have changed; before the window exists it does
// nothing.
void UpdateDirectionControls() {
  ShellState& sh = shell();
  ProgramState& ps = program();
  RunState& rs = run_state();
  HWND w = sh.mainWindow;
  if (!w) return;
  bool send = ps.SendDirection;
  HWND options = GetDlgItem(w, kIdAs400Options);
  EnableWindow(options, TRUE);
  ShowWindow(options, SW_SHOW);
  SetWindowText(options, LoadText(send ? 2321 : 2320).c_str());
  // The file type can always be chosen when receiving. When sending, both PCFILEKIND and PCCRTFDF
  // must be 0.
  bool typeOn = !send || (ps.profile.PCFILEKIND == 0 && ps.profile.PCCRTFDF == 0);
  EnableWindow(GetDlgItem(w, kIdFileType), typeOn);
  EnableWindow(GetDlgItem(w, kIdTypeLabel), typeOn);
  CheckRadioButton(w, kIdReceiveRadio, kIdSendRadio, send ? kIdSendRadio : kIdReceiveRadio);
  std::string title = LoadText(send ? 1451 : 1450);
  // With a profile open, the name part of its path follows the direction text after a dash.
  if (!sh.profilePath.empty()) title += " - " + std::string(PathNamePart(sh.profilePath));
  sh.title = title;
  SetWindowText(w, title.c_str());
  if (HMENU menu = GetMenu(w)) {
    // The formats belong to what is received.
    EnableMenuItem(menu, 2, MF_BYPOSITION | (send ? MF_GRAYED | MF_DISABLED : MF_ENABLED));
    // ToggleOption sets a single mark; this table sets all of them from the flags, so a new option
    // must be added in both places.
    const std::pair<UINT, bool> marks[] = {{147, sh.AUTORUN}, {148, rs.MINRUN}, {156, rs.SHOWRECNUM},
                                           {157, rs.NOTIFYDONE}, {158, sh.DGNOTIFYDONE}, {160, sh.CLOSEWHENDONE}};
    for (const auto& [id, on] : marks) CheckMenuItem(menu, id, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
    EnableMenuItem(menu, 144, MF_BYCOMMAND | (sh.ProfileHasFile ? MF_ENABLED : MF_GRAYED));
    // A change to a top-level item isn't shown until the menu bar is redrawn.
    DrawMenuBar(w);
  }
  RECT arrow = ArrowRect(w);
  // The arrow is left to the next WM_PAINT, which reads the new direction.
  InvalidateRect(w, &arrow, TRUE);
  DrawLockIndicator(w);
}

// Maps a control or menu id to its help context; 0 means there is no topic to open. Losing the
// focus gives 0 for the edit and combo fields, so moving from 102 to 104 opens topic 260 and not
// the one for the field being left. Id 116 depends on the direction because its button opens a
// different dialog for each.
int HelpContextFor(int id, int code, bool receiving) {
  switch (id) {
    case 102: return code == EN_KILLFOCUS ? 0 : 259;
    case 104: return code == CBN_KILLFOCUS ? 0 : 260;
    case 110: return code == CBN_KILLFOCUS ? 0 : 255;
    case 112: return code == CBN_KILLFOCUS ? 0 : 256;
    case 105: return 261;
    case 106: return 262;
    case 113: return 258;
    case 116: return receiving ? 272 : 257;
    case 118: return 263;
    case 140: return 241;
    case 141: return 242;
    case 142: return 243;
    case 143: return 244;
    case 144: return 245;
    case 146: return 246;
    case 147: return 247;
    case 148: return 248;
    case 149: return 274;
    case 150: return 252;
    case 151: return 253;
    case 156: return 250;
    case 157: return 249;
    case 158: return 269;
    case 160: return 273;
    case 161: return 271;
    case 162: return 254;
    case 167: return 296;
    case 168: return 294;
    case 169: return 293;
    case 170: return 295;
    default: return 0;
  }
}

// In help mode every command is swallowed, even one without a topic, so asking about an item never
// carries it out. Ids 152 and 153 leave the mode.
bool HelpModeCommand(HWND hwnd, int id, int code) {
  ShellState& sh = shell();
  if (!sh.HelpMode) return false;
  if (id == 152 || id == 153) {
    sh.HelpMode = false;
    SetCursor(LoadCursor(0, IDC_ARROW));
    return true;
  }
  if (int context = HelpContextFor(id, code, program().ReceiveDirection))
    OpenHelpTopic(hwnd, HELP_CONTEXT, static_cast<DWORD>(context));
  return true;
}

// Handles the posted WM_USER + 8. The list is closed during the fetch and opened again if
// ListHostFiles succeeds; after a failure the old entries stay and the list remains closed.
void FillHostFileList(HWND hwnd) {
  HWND combo = GetDlgItem(hwnd, kIdFileList);
  SendMessage(combo, CB_SHOWDROPDOWN, FALSE, 0);
  std::string text = DialogText(hwnd, kIdFileList, 4095);
  engine().systemName = DialogText(hwnd, kIdHost, 10);
  std::vector<std::string> list;
  if (ListHostFiles(text, list)) {
    SendMessage(combo, CB_RESETCONTENT, 0, 0);
    for (const std::string& s : list) SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.c_str()));
    // Resetting the combo also clears its edit field, so the text saved beforehand is put back.
    SetWindowText(combo, text.c_str());
    SendMessage(combo, CB_SHOWDROPDOWN, TRUE, 0);
  }
  // Cleared last because opening the list sends CBN_DROPDOWN again; with the flag already down,
  // OnWindowCommand would start another fetch.
  g_hostListPending = false;
  // Picking an entry overwrites the combo's text, so a copy is kept here for WM_USER + 21 to build
  // on.
  SetDlgItemText(hwnd, kIdFileCopy, text.c_str());
}

namespace {

// An Open dialog on the transfer's own template (281) of the language
// library: the file chosen, "" when cancelled. The filter's parts are
// parted by ';' in its text.
std::string BrowseOnTemplate(HWND owner, std::string filter, const std::string& title,
                             const std::string& initialDir, const char* defExt, DWORD flags) {
  // The dialog wants NUL-parted strings ending in two NULs. "All;*.*" becomes "All", NUL, "*.*",
  // NUL, and c_str() supplies the last one. The filter is a by-value copy, so the caller's text
  // stays as it was.
  for (char& c : filter)
    if (c == ';') c = '\0';
  filter.push_back('\0');
  char file[256] = "";
  OPENFILENAME ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.hInstance = shell().language;
  ofn.lpTemplateName = MAKEINTRESOURCE(281);
  ofn.lpstrFilter = filter.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  // A null directory leaves the choice of starting place to the dialog.
  ofn.lpstrInitialDir = initialDir.empty() ? nullptr : initialDir.c_str();
  ofn.lpstrTitle = title.c_str();
  ofn.lpstrDefExt = defExt;
  // lpTemplateName and hInstance take effect just when the flags include OFN_ENABLETEMPLATE, so
  // callers must pass it.
  ofn.Flags = flags;
  if (!GetOpenFileName(&ofn)) return {};
  return file;
}

}  // namespace

// The path has to exist but the file needn't, so a name for a file yet to be created is accepted.
// An empty result means cancelled or failed, and callers leave their field alone.
std::string BrowsePcFile(HWND owner, const std::string& initialDir) {
  std::string filter = LoadText(2301), title = LoadText(2302);
  if (filter.empty() || title.empty()) {
    MessageBox(owner, "Error loading string from DLL", "MAIN", MB_OK | MB_ICONHAND);
    return {};
  }
  return BrowseOnTemplate(owner, filter, title, initialDir, nullptr,
                          OFN_PATHMUSTEXIST | OFN_ENABLETEMPLATE | OFN_HIDEREADONLY);
}

// Unlike BrowsePcFile, this supplies "FDF" for a name typed without an extension and asks for the
// current directory to be kept.
std::string BrowseFieldDescriptionFile(HWND dlg, const std::string& initialDir) {
  std::string filter = LoadText(2303), title = LoadText(2308);
  if (filter.empty() || title.empty()) {
    MessageBox(dlg, "Error loading string from DLL", shell().caption.c_str(), MB_OK | MB_ICONHAND);
    return {};
  }
  return BrowseOnTemplate(dlg, filter, title, initialDir, "FDF",
                          OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_ENABLETEMPLATE);
}

// Returns true when the command is dealt with and false to let the caller go on with it. During a
// transfer everything except id 2 is swallowed, so no dialog can alter the settings under a run.
bool OnWindowCommand(HWND hwnd, int id, int code) {
  ShellState& sh = shell();
  ProgramState& ps = program();
  // A run owns the profile and the request until it ends.
  if (ps.TransferActive && id != 2) return true;
  switch (id) {
    case kIdBrowse: {
      std::string path = BrowsePcFile(hwnd, PathDirectory(DialogText(hwnd, kIdPcFile, 255)));
      if (!path.empty()) SetDlgItemText(hwnd, kIdPcFile, path.c_str());
      return true;
    }
    case kIdPcOptions:
      if (ps.ReceiveDirection) RunPcReceiveOptions(hwnd);
      else RunPcSendOptions(hwnd);
      return true;
    case kIdFileList:
      // Fetching is posted so that the combo can finish its own drop-down handling first. While
      // the flag is up, further notices fall through.
      if (code == CBN_DROPDOWN && !g_hostListPending) {
        g_hostListPending = true;
        PostMessage(hwnd, WM_USER + 8, 0, 0);
        return true;
      }
      if (code == CBN_SELCHANGE) {
        // Posted because the combo puts the chosen entry into its edit field after this notice;
        // composing the text now would see it overwritten.
        PostMessage(hwnd, WM_USER + 21, 0, 0);
        return true;
      }
      return false;
    case kIdViewFields: RunFieldInformation(hwnd); return true;
    case kIdAs400Options:
      if (ps.ReceiveDirection) RunSqlOptionsDialog(hwnd);
      else RunAs400SendOptions(hwnd);
      return true;
    case kIdReceiveRadio:
    case kIdSendRadio:
      ChangeDirection(hwnd, id == kIdSendRadio);
      return true;
    case 133:
      SetFocus(GetDlgItem(hwnd, kIdFileList));
      // Opening the list this way raises CBN_DROPDOWN, so it leads to the same fetch as a click on
      // the combo's button.
      PostMessage(GetDlgItem(hwnd, kIdFileList), CB_SHOWDROPDOWN, TRUE, 0);
      return true;
    case 144: RunSaveAsIcon(hwnd); return true;
    case 147: case 148: case 156: case 157: case 158: case 160:
      ToggleOption(hwnd, id);
      return true;
    case 150: OpenHelpTopic(hwnd, HELP_CONTEXT, 280); return true;
    case 151: WinHelp(hwnd, "VLMHELP.HLP", HELP_INDEX, 0); return true;
    case 152:
      sh.HelpMode = true;
      SetCursor(LoadCursor(sh.instance, MAKEINTRESOURCE(2005)) ? LoadCursor(sh.instance, MAKEINTRESOURCE(2005))
                                                              : LoadCursor(0, IDC_ARROW));
      return true;
    case 161: OpenHelpTopic(hwnd, HELP_INDEX, 0); return true;
    case 162: OpenAboutBox(hwnd); return true;
    case 168: RunTimeFormatDialog(hwnd); return true;
    case 169: RunDateFormatDialog(hwnd); return true;
    case 170: RunDecimalFormatDialog(hwnd); return true;
    default: return false;
  }
}

// Returns true with result set when the message is fully handled. False hands it on, even where a
// case has done some work, as in WM_INITMENU and WM_DESTROY.
bool MainWindowMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  ShellState& sh = shell();
  switch (msg) {
    case WM_PAINT:
      PaintMainWindow(hwnd);
      result = 0;
      return true;
    case WM_ERASEBKGND:
      // Claims the background as erased, since PaintMainWindow fills the whole client area itself;
      // a separate erase would flicker.
      result = 1;
      return true;
    case WM_CTLCOLOR: {
      int type = HIWORD(lParam);
      HWND ctl = static_cast<HWND>(LOWORD(lParam));
      // These controls get the grey of the window face; the file type control is left out and
      // keeps its default colours.
      if ((type == CTLCOLOR_LISTBOX || type == CTLCOLOR_BTN || type == CTLCOLOR_STATIC) &&
          GetDlgCtrlID(ctl) != kIdFileType) {
        if (!g_grey) g_grey = CreateSolidBrush(RGB(192, 192, 192));
        SetBkColor(static_cast<HDC>(wParam), RGB(192, 192, 192));
        result = static_cast<LRESULT>(g_grey);
        return true;
      }
      return false;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
      if (MainWindowMouse(hwnd, msg, static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)))) {
        result = 0;
        return true;
      }
      return false;
    case WM_SETCURSOR:
      if (sh.HelpMode) {
        HCURSOR help = LoadCursor(sh.instance, MAKEINTRESOURCE(2005));
        SetCursor(help ? help : LoadCursor(0, IDC_ARROW));
        // TRUE stops the default handling from putting the ordinary cursor back at the next mouse
        // move.
        result = TRUE;
        return true;
      }
      return false;
    case WM_USER + 3:
      EnableWindow(hwnd, FALSE);
      ShowWindow(hwnd, SW_HIDE);
      result = 0;
      return true;
    case WM_USER + 5:
      ShowWindow(hwnd, SW_SHOWNORMAL);
      EnableWindow(hwnd, FALSE);
      result = 0;
      return true;
    case WM_USER + 8:
      // WM_DESTROY drops the flag, so a message still queued then fetches nothing.
      if (g_hostListPending) FillHostFileList(hwnd);
      result = 0;
      return true;
    case WM_USER + 21: {
      HWND combo = GetDlgItem(hwnd, kIdFileList);
      LRESULT sel = SendMessage(combo, CB_GETCURSEL, 0, 0);
      // CB_GETCURSEL gives a negative value when nothing is selected, and the text is then left
      // alone.
      if (sel >= 0) {
        LRESULT n = SendMessage(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(sel), 0);
        // CB_GETLBTEXTLEN leaves out the NUL that CB_GETLBTEXT writes, hence the extra byte; the
        // resize afterwards takes it off again.
        std::string item(static_cast<size_t>(n > 0 ? n : 0) + 1, '\0');
        SendMessage(combo, CB_GETLBTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(item.data()));
        item.resize(std::strlen(item.c_str()));
        // Builds on the copy saved by FillHostFileList, since the combo's own text now holds just
        // the chosen entry. The cut at 4095 matches the length read back from the control.
        std::string text = ComposeFileList(DialogText(hwnd, kIdFileCopy, 4095), item).substr(0, 4095);
        SetWindowText(combo, text.c_str());
        sh.fileText = text;
        sh.ProfileChanged = true;
        // Start and end are equal, so nothing is selected and the caret sits after the text, ready
        // for more typing.
        SendMessage(combo, CB_SETEDITSEL, 0, MAKELONG(text.size(), text.size()));
      }
      result = 0;
      return true;
    }
    case WM_CLOSE:
      // Closing is refused while a transfer is active, after a message to the user.
      if (program().TransferActive) {
        ShowBox(LoadText(1840), MB_OK | MB_ICONEXCLAMATION);
        result = 0;
        return true;
      }
      return false;
    case WM_QUERYENDSESSION:
      if (program().TransferActive) {
        // Anything but OK answers FALSE, which asks Windows to keep the session, and the transfer
        // carries on.
        if (ShowBox(LoadText(1839), MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK) {
          result = FALSE;
          return true;
        }
        // The run gives up and ends its request, so the host is not left
        // holding it open.
        run_state().ProgressCancelled = true;
      }
      // Reached with no transfer active or after the user agreed to give one up; the answer about
      // saving the profile then decides whether the session may end.
      result = AskToSaveProfile(2411) ? TRUE : FALSE;
      return true;
    case WM_INITMENU:
      if (sh.HelpMode) {
        HCURSOR help = LoadCursor(sh.instance, MAKEINTRESOURCE(2005));
        SetCursor(help ? help : LoadCursor(0, IDC_ARROW));
      }
      return false;
    case WM_QUERYDRAGICON:
      if (program().TransferActive) return false;
      result = static_cast<LRESULT>(LoadIcon(sh.instance, "ShowGDIIcon"));
      return result != 0;
    case WM_DESTROY:
      if (g_grey) DeleteObject(g_grey);
      // Zeroing the handle lets a later WM_CTLCOLOR create a new brush instead of using the
      // deleted one.
      g_grey = 0;
      g_hostListPending = false;
      return false;
    default:
      return false;
  }
}

void RegisterLogoClass(HINSTANCE instance) {
  WNDCLASS wc{};
  // A class that is already registered is left alone, so repeated calls do no harm.
  if (GetClassInfo(instance, "bmpsymbol", &wc)) return;
  // Cleared again so that nothing from the lookup ends up in the new class.
  wc = WNDCLASS{};
  wc.lpfnWndProc = BITMAPWNDPROC;
  wc.hInstance = instance;
  wc.hCursor = LoadCursor(0, IDC_ARROW);
  wc.lpszClassName = "bmpsymbol";
  RegisterClass(&wc);
}

}  // namespace ft
