// ChooseColor: basic and custom colour cells, the current colour, red,
// green and blue with hue, saturation and luminosity, adding a custom
// colour; hooks and a program's own template.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "user/commdlg_internal.h"
#include "win/controls.h"
#include "win/text.h"
#include "win/gdi.h"
#include "win/user.h"

namespace {

using namespace nbwin::commdlg;

// ---- the cells control ---------------------------------------------------
// A grid of colour cells, eight to a row; a click selects a cell and tells
// the parent (WM_COMMAND, code kCellClicked).
constexpr const char* kCellsClass = "NbColorCells";
// Messages private to this class. The dialog fills and reads its grids through them alone, never
// touching the Cells state directly.
constexpr UINT kSetCell = WM_USER + 0x70;     // wParam index, lParam COLORREF
constexpr UINT kSelectCell = WM_USER + 0x71;  // wParam index
constexpr UINT kGetCell = WM_USER + 0x72;     // wParam index: its colour
constexpr UINT kGetSelected = WM_USER + 0x73;
constexpr WORD kCellClicked = 1;

// State of one grid. The number of cells is the size of colors, which grows as cells are set;
// selected is an index into it, or -1 for none.
struct Cells {
  std::vector<COLORREF> colors;
  int selected = -1;
};

// Per-window state, created by the first message that looks a window up and erased at
// WM_NCDESTROY.
std::map<HWND, Cells>& cells() {
  static std::map<HWND, Cells> m;
  return m;
}

// Rectangle of cell i in client coordinates. With 48 colours in a 280 by 172 client area there are
// 8 columns and 6 rows of 35 by 28 pixels, so cell 10 (column 2, row 1) is 70,28 to 105,56. Pixels
// left over by the division stay unused at the right and bottom. The lower limit of 1 avoids
// dividing by zero while there are no colours.
RECT cell_rect(HWND hwnd, const Cells& c, int i) {
  RECT r;
  GetClientRect(hwnd, &r);
  int cols = std::min<int>(8, std::max<int>(1, static_cast<int>(c.colors.size())));
  int rows = std::max<int>(1, (static_cast<int>(c.colors.size()) + cols - 1) / cols);
  int w = (r.right - r.left) / cols, h = (r.bottom - r.top) / rows;
  int x = (i % cols) * w, y = (i / cols) * h;
  return RECT{x, y, x + w, y + h};
}

LRESULT CALLBACK cells_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Cells& c = cells()[hwnd];
  switch (msg) {
    // This ends the life of c, so nothing after it may use the reference; the message goes
    // straight on to DefWindowProc.
    case WM_NCDESTROY: cells().erase(hwnd); break;
    case kSetCell:
      // Setting a cell past the end grows the grid and fills the gap with white: setting cell 15
      // of an empty grid makes 16 cells. The mask then keeps just the three colour bytes, so
      // stored values can be compared and are never negative.
      if (wp >= c.colors.size()) c.colors.resize(wp + 1u, RGB(255, 255, 255));
      c.colors[wp] = static_cast<COLORREF>(lp) & 0xFFFFFF;
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case kSelectCell:
      // An index outside the grid clears the selection.
      c.selected = wp < c.colors.size() ? static_cast<int>(wp) : -1;
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    // -1 cannot be mistaken for a colour, because stored colours have 24 bits.
    case kGetCell: return wp < c.colors.size() ? static_cast<LRESULT>(c.colors[wp]) : -1;
    case kGetSelected: return c.selected;
    case WM_LBUTTONDOWN: {
      int x = static_cast<int16_t>(LOWORD(lp)), y = static_cast<int16_t>(HIWORD(lp));
      for (int i = 0; i < static_cast<int>(c.colors.size()); ++i) {
        RECT r = cell_rect(hwnd, c, i);
        POINT p{x, y};
        if (PtInRect(&r, p)) {
          // The selection is stored before the parent is told, since SendMessage runs the parent's
          // handler at once and that handler asks for kGetSelected.
          c.selected = i;
          InvalidateRect(hwnd, nullptr, FALSE);
          SendMessage(GetParent(hwnd), WM_COMMAND, static_cast<WPARAM>(GetDlgCtrlID(hwnd)),
                      MAKELPARAM(hwnd, kCellClicked));
          break;
        }
      }
      return 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT all;
      GetClientRect(hwnd, &all);
      // A system colour index plus one stands for a brush handle in FillRect.
      FillRect(dc, &all, static_cast<HBRUSH>(COLOR_BTNFACE + 1));
      for (int i = 0; i < static_cast<int>(c.colors.size()); ++i) {
        RECT r = cell_rect(hwnd, c, i);
        RECT frame = r;
        // Each cell has a gap of 2 pixels, then a black frame 1 pixel wide, then the colour. The
        // focus rectangle, inset by 1, falls in the gap and does not cover the frame.
        InflateRect(&frame, -2, -2);
        FrameRect(dc, &frame, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        RECT inner = frame;
        InflateRect(&inner, -1, -1);
        HBRUSH b = CreateSolidBrush(c.colors[static_cast<size_t>(i)]);
        FillRect(dc, &inner, b);
        DeleteObject(b);
        // A grid of one cell is the current-colour sample, which has nothing to choose between and
        // so shows no selection mark.
        if (i == c.selected && c.colors.size() > 1) {
          RECT sel = r;
          InflateRect(&sel, -1, -1);
          DrawFocusRect(dc, &sel);
        }
      }
      EndPaint(hwnd, &ps);
      return 0;
    }
    default: break;
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

// Registers the class once; later calls find it and return. It has to run before the dialog is
// created, because the built-in layout names the class. CS_GLOBALCLASS lets dialogs created with
// the calling program's instance use it.
void register_cells() {
  WNDCLASS wc{};
  if (GetClassInfo(0, kCellsClass, &wc)) return;
  wc.style = CS_GLOBALCLASS;
  wc.lpfnWndProc = cells_proc;
  wc.hCursor = LoadCursor(0, IDC_ARROW);
  wc.lpszClassName = kCellsClass;
  RegisterClass(&wc);
}

// The 48 basic colours, row by row.
const COLORREF kBasic[48] = {
    RGB(255, 128, 128), RGB(255, 255, 232), RGB(128, 255, 128), RGB(0, 255, 128),
    RGB(128, 255, 255), RGB(0, 128, 255),   RGB(255, 128, 192), RGB(255, 128, 255),
    RGB(255, 0, 0),     RGB(255, 255, 128), RGB(128, 255, 0),   RGB(0, 255, 64),
    RGB(0, 255, 255),   RGB(0, 128, 192),   RGB(128, 128, 192), RGB(255, 0, 255),
    RGB(128, 64, 64),   RGB(255, 255, 0),   RGB(0, 255, 0),     RGB(0, 128, 128),
    RGB(0, 64, 128),    RGB(128, 128, 255), RGB(128, 0, 64),    RGB(255, 0, 128),
    RGB(128, 0, 0),     RGB(255, 128, 0),   RGB(0, 128, 0),     RGB(0, 128, 64),
    RGB(0, 0, 255),     RGB(0, 0, 160),     RGB(128, 0, 128),   RGB(128, 0, 255),
    RGB(64, 0, 0),      RGB(128, 64, 0),    RGB(0, 64, 0),      RGB(0, 64, 64),
    RGB(0, 0, 128),     RGB(0, 0, 64),      RGB(64, 0, 64),     RGB(64, 0, 128),
    RGB(0, 0, 0),       RGB(128, 128, 0),   RGB(128, 128, 64),  RGB(128, 128, 128),
    RGB(64, 128, 128),  RGB(192, 192, 192), RGB(64, 0, 64),     RGB(255, 255, 255)};

// ---- hue, saturation, luminosity on the desktop's 0..240 scale -----------
constexpr int kHlsMax = 240;

// Converts a colour to hue 0 to 239 and luminosity and saturation 0 to 240; note the output order
// h, l, s. RGB(255, 128, 0) has a largest part of 255 and a smallest of 0, giving l = 61455 / 510
// = 120, s = 240 and hue 128 / 255 * 40, rounded to 20.
void to_hls(COLORREF c, int& h, int& l, int& s) {
  int r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
  int mx = std::max({r, g, b}), mn = std::min({r, g, b});
  // Adding half of the divisor 510 rounds to nearest in integer arithmetic.
  l = ((mx + mn) * kHlsMax + 255) / 510;
  if (mx == mn) {
    s = 0;
    h = 160;  // undefined hue, as the dialog shows it
    return;
  }
  int d = mx - mn;
  // Neither divisor can be zero here: mx + mn is 0 only for black and 510 - mx - mn only for
  // white, and greys have already returned.
  s = l <= kHlsMax / 2 ? (d * kHlsMax + (mx + mn) / 2) / (mx + mn)
                       : (d * kHlsMax + (510 - mx - mn) / 2) / (510 - mx - mn);
  double hue;
  // Hue is first measured in sixths of the circle: around 0 when red is largest, around 2 for
  // green, around 4 for blue. Scaling makes each sixth 40 units.
  if (r == mx)
    hue = static_cast<double>(g - b) / d;
  else if (g == mx)
    hue = 2.0 + static_cast<double>(b - r) / d;
  else
    hue = 4.0 + static_cast<double>(r - g) / d;
  hue *= kHlsMax / 6.0;
  if (hue < 0) hue += kHlsMax;
  // Rounding can reach 240, which is the same hue as 0. RGB(255, 0, 1) gives about -0.16, becomes
  // 239.84, rounds to 240 and wraps to 0.
  h = static_cast<int>(std::lround(hue)) % kHlsMax;
}

// The way back from the 0..240 scale. Hue 80, luminosity 120, saturation 240 gives q = 1 and p =
// 0, and so RGB(0, 255, 0).
COLORREF from_hls(int h, int l, int s) {
  double H = h / static_cast<double>(kHlsMax), L = l / static_cast<double>(kHlsMax),
         S = s / static_cast<double>(kHlsMax);
  // Without saturation the hue has no effect and the result is a grey: luminosity 120 gives 127.5,
  // rounded to 128 in all three parts.
  if (s == 0) {
    int v = static_cast<int>(std::lround(L * 255));
    return RGB(v, v, v);
  }
  // q and p are the highest and lowest value a part can take. f follows one part round the hue
  // circle: rising from p to q, staying at q, falling back, then staying at p. Red and blue are
  // read a third of the circle either side of green, which is why f wraps t into 0..1.
  double q = L < 0.5 ? L * (1 + S) : L + S - L * S, p = 2 * L - q;
  auto f = [&](double t) {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.0 / 6) return p + (q - p) * 6 * t;
    if (t < 0.5) return q;
    if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
    return p;
  };
  auto v = [](double x) { return static_cast<int>(std::lround(std::clamp(x, 0.0, 1.0) * 255)); };
  return RGB(v(f(H + 1.0 / 3)), v(f(H)), v(f(H - 1.0 / 3)));
}

// ---- the dialog ----------------------------------------------------------

struct ColorCtx {
  // State of one dialog, a local of ChooseColor that lives as long as the modal loop. current is
  // the single source for every number shown. updating is true while the code itself writes the
  // edit fields, so that the EN_CHANGE this causes is not taken for typing.
  CHOOSECOLOR* cc = nullptr;
  COLORREF current = 0;
  int custom = 0;     // the custom cell Add fills
  bool updating = false;
};

std::map<HWND, ColorCtx*>& contexts() {
  static std::map<HWND, ColorCtx*> m;
  return m;
}

// Six consecutive ids, one for each label, so that open_full can show and hide the labels in a
// loop. The other labels are always visible and share -1.
constexpr int kLabels = 0x0760;  // our labels of the six numbers
constexpr int kRightSide[] = {COLOR_HUE, COLOR_SAT, COLOR_LUM, COLOR_RED, COLOR_GREEN, COLOR_BLUE,
                              COLOR_CURRENT, COLOR_ADD};

// Writes the current colour to all six fields and the sample cell. The updating flag must cover
// every write, or the first changed field would feed a half-updated set back into the colour.
void show_current(HWND dlg, ColorCtx& c) {
  c.updating = true;
  int h, l, s;
  to_hls(c.current, h, l, s);
  SetDlgItemInt(dlg, COLOR_RED, GetRValue(c.current), FALSE);
  SetDlgItemInt(dlg, COLOR_GREEN, GetGValue(c.current), FALSE);
  SetDlgItemInt(dlg, COLOR_BLUE, GetBValue(c.current), FALSE);
  SetDlgItemInt(dlg, COLOR_HUE, static_cast<UINT>(h), FALSE);
  SetDlgItemInt(dlg, COLOR_SAT, static_cast<UINT>(s), FALSE);
  SetDlgItemInt(dlg, COLOR_LUM, static_cast<UINT>(l), FALSE);
  SendDlgItemMessage(dlg, COLOR_CURRENT, kSetCell, 0, static_cast<LPARAM>(c.current));
  c.updating = false;
}

// Shows or hides the right half of the dialog. Controls missing from a program's template are
// skipped. The Define Custom Colors button is usable only while that half is hidden.
void open_full(HWND dlg, bool full) {
  for (int id : kRightSide)
    if (HWND h = GetDlgItem(dlg, id)) ShowWindow(h, full ? SW_SHOWNA : SW_HIDE);
  for (int id = kLabels; id < kLabels + 6; ++id)
    if (HWND h = GetDlgItem(dlg, id)) ShowWindow(h, full ? SW_SHOWNA : SW_HIDE);
  EnableWindow(GetDlgItem(dlg, COLOR_MIX), !full);
}

// A program's template may give plain frames for the cells: ours take
// their place.
void ensure_cells(HWND dlg, int id) {
  HWND h = GetDlgItem(dlg, id);
  if (!h) return;
  char cls[32] = {};
  GetClassName(h, cls, sizeof cls);
  if (lstrcmpi(cls, kCellsClass) == 0) return;
  RECT r;
  // The frame's rectangle comes in screen coordinates, but a child window is placed in its
  // parent's client area, hence the conversion.
  GetWindowRect(h, &r);
  POINT p{r.left, r.top};
  ScreenToClient(dlg, &p);
  ShowWindow(h, SW_HIDE);
  // The old frame gives up its id, so GetDlgItem and SendDlgItemMessage find the new grid under
  // that id instead of the hidden window.
  SetWindowWord(h, GWW_ID, 0);
  CreateWindow(kCellsClass, "", WS_CHILD | WS_VISIBLE, p.x, p.y, r.right - r.left, r.bottom - r.top,
               dlg, static_cast<HMENU>(id), 0, nullptr);
}

UINT call_hook(HWND dlg, ColorCtx& c, UINT msg, WPARAM wp, LPARAM lp) {
  const CHOOSECOLOR& cc = *c.cc;
  return (cc.Flags & CC_ENABLEHOOK) && cc.lpfnHook ? cc.lpfnHook(dlg, msg, wp, lp) : 0;
}

BOOL CALLBACK color_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    auto* c = reinterpret_cast<ColorCtx*>(lp);
    contexts()[dlg] = c;
    const CHOOSECOLOR& cc = *c->cc;
    // This has to precede the filling below, as a plain frame would not understand the kSetCell
    // messages.
    ensure_cells(dlg, COLOR_BOX1);
    ensure_cells(dlg, COLOR_CUSTOM1);
    ensure_cells(dlg, COLOR_CURRENT);
    for (int i = 0; i < 48; ++i) SendDlgItemMessage(dlg, COLOR_BOX1, kSetCell, static_cast<WPARAM>(i), static_cast<LPARAM>(kBasic[i]));
    // The caller's array must hold 16 colours; every one of them is read here.
    for (int i = 0; i < 16; ++i)
      SendDlgItemMessage(dlg, COLOR_CUSTOM1, kSetCell, static_cast<WPARAM>(i), static_cast<LPARAM>(cc.lpCustColors[i]));
    // Only the first match is marked. RGB(64, 0, 64) occurs twice in the table, at 38 and 46, and
    // cell 38 gets the selection.
    for (int i = 0; i < 48; ++i)
      if (kBasic[i] == c->current) {
        SendDlgItemMessage(dlg, COLOR_BOX1, kSelectCell, static_cast<WPARAM>(i), 0);
        break;
      }
    SendDlgItemMessage(dlg, COLOR_CUSTOM1, kSelectCell, static_cast<WPARAM>(c->custom), 0);
    for (int id : {COLOR_RED, COLOR_GREEN, COLOR_BLUE, COLOR_HUE, COLOR_SAT, COLOR_LUM})
      SendDlgItemMessage(dlg, id, EM_LIMITTEXT, 3, 0);
    show_current(dlg, *c);
    open_full(dlg, (cc.Flags & CC_FULLOPEN) != 0);
    // Has to follow open_full, which enables the button whenever the right half is closed.
    if (cc.Flags & CC_PREVENTFULLOPEN) EnableWindow(GetDlgItem(dlg, COLOR_MIX), FALSE);
    if (!(cc.Flags & CC_SHOWHELP)) ShowWindow(GetDlgItem(dlg, pshHelp), SW_HIDE);
    UINT r = call_hook(dlg, *c, msg, wp, reinterpret_cast<LPARAM>(c->cc));
    return (cc.Flags & CC_ENABLEHOOK) ? r : TRUE;
  }
  BOOL answer = FALSE;
  ColorCtx* c = command_after_hook(contexts(), dlg, msg, wp, lp, call_hook, answer);
  if (!c) return answer;
  WORD code = HIWORD(lp);
  switch (wp) {
    case IDOK:
      c->cc->rgbResult = c->current;
      EndDialog(dlg, IDOK);
      return TRUE;
    case IDCANCEL:
      EndDialog(dlg, IDCANCEL);
      return TRUE;
    case COLOR_MIX:
      open_full(dlg, true);
      return TRUE;
    case COLOR_BOX1:
    case COLOR_CUSTOM1:
      if (code == kCellClicked) {
        int i = static_cast<int>(SendDlgItemMessage(dlg, static_cast<int>(wp), kGetSelected, 0, 0));
        LRESULT col = SendDlgItemMessage(dlg, static_cast<int>(wp), kGetCell, static_cast<WPARAM>(i), 0);
        // A negative answer means that the index was outside the grid, and the current colour is
        // then kept.
        if (col >= 0) c->current = static_cast<COLORREF>(col);
        // A clicked custom cell also becomes the one that Add to Custom Colors fills next.
        if (wp == COLOR_CUSTOM1 && i >= 0) c->custom = i;
        show_current(dlg, *c);
      }
      return TRUE;
    case COLOR_ADD: {
      // This writes to the caller's array at once, so an added colour stays there even if the
      // dialog is cancelled afterwards.
      c->cc->lpCustColors[c->custom] = c->current;
      SendDlgItemMessage(dlg, COLOR_CUSTOM1, kSetCell, static_cast<WPARAM>(c->custom), static_cast<LPARAM>(c->current));
      // The target moves on with each added colour and goes from 15 back to 0, so a seventeenth
      // addition overwrites the first.
      c->custom = (c->custom + 1) % 16;
      SendDlgItemMessage(dlg, COLOR_CUSTOM1, kSelectCell, static_cast<WPARAM>(c->custom), 0);
      return TRUE;
    }
    case COLOR_RED:
    case COLOR_GREEN:
    case COLOR_BLUE:
    case COLOR_HUE:
    case COLOR_SAT:
    case COLOR_LUM: {
      // Changes made by the code itself are ignored; without this test, writing one scale would
      // trigger a recalculation of the other.
      if (code != EN_CHANGE || c->updating) return TRUE;
      BOOL ok = TRUE;
      UINT v = GetDlgItemInt(dlg, static_cast<int>(wp), &ok, FALSE);
      // An empty field is no number. The colour stays as it is until something valid is typed.
      if (!ok) return TRUE;
      int h, l, s;
      // Both scales are worked out from the current colour, so the two parts of a scale that were
      // not typed keep their present values.
      to_hls(c->current, h, l, s);
      int r = GetRValue(c->current), g = GetGValue(c->current), b = GetBValue(c->current);
      // Relies on the ids of red, green and blue being above those of hue, saturation and
      // luminosity, as do the tests below. Hue stops at 239 because 240 would be the same as 0.
      // Typing 999 for red counts as 255, though the field goes on showing 999.
      int cap = (wp == COLOR_HUE) ? kHlsMax - 1 : (wp >= COLOR_RED) ? 255 : kHlsMax;
      int n = std::min<int>(static_cast<int>(v), cap);
      switch (wp) {
        case COLOR_RED: r = n; break;
        case COLOR_GREEN: g = n; break;
        case COLOR_BLUE: b = n; break;
        case COLOR_HUE: h = n; break;
        case COLOR_SAT: s = n; break;
        default: l = n; break;
      }
      c->current = wp >= COLOR_RED ? RGB(r, g, b) : from_hls(h, l, s);
      // Show the other scale without disturbing the field being typed in.
      c->updating = true;
      int nh, nl, ns;
      to_hls(c->current, nh, nl, ns);
      // Only the other scale is rewritten. Writing the typed field too would replace its text in
      // the middle of an entry.
      if (wp >= COLOR_RED) {
        SetDlgItemInt(dlg, COLOR_HUE, static_cast<UINT>(nh), FALSE);
        SetDlgItemInt(dlg, COLOR_SAT, static_cast<UINT>(ns), FALSE);
        SetDlgItemInt(dlg, COLOR_LUM, static_cast<UINT>(nl), FALSE);
      } else {
        SetDlgItemInt(dlg, COLOR_RED, GetRValue(c->current), FALSE);
        SetDlgItemInt(dlg, COLOR_GREEN, GetGValue(c->current), FALSE);
        SetDlgItemInt(dlg, COLOR_BLUE, GetBValue(c->current), FALSE);
      }
      SendDlgItemMessage(dlg, COLOR_CURRENT, kSetCell, 0, static_cast<LPARAM>(c->current));
      c->updating = false;
      return TRUE;
    }
    default: return FALSE;
  }
}

// The built-in form. The basic grid takes 48 cells as 8 by 6 and the custom grid 16 cells as 8 by
// 2. Everything from x = 152 on is the right half that open_full shows and hides, so a control
// added there also needs an entry in kRightSide or a label id in the kLabels range.
nbwin::res::DialogTemplate color_layout() {
  Layout l("Color", 300, 190);
  l.add("Static", "&Basic Colors:", -1, SS_LEFT, 4, 4, 140, 9);
  l.add(kCellsClass, "", COLOR_BOX1, WS_TABSTOP | WS_GROUP, 4, 14, 140, 86);
  l.add("Static", "&Custom Colors:", -1, SS_LEFT, 4, 106, 140, 9);
  l.add(kCellsClass, "", COLOR_CUSTOM1, WS_TABSTOP | WS_GROUP, 4, 116, 140, 28);
  l.add("Button", "&Define Custom Colors >>", COLOR_MIX, BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP, 4, 150, 140, 14);
  l.add("Button", "OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 4, 170, 44, 14);
  l.add("Button", "Cancel", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP, 52, 170, 44, 14);
  l.add("Button", "&Help", pshHelp, BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP, 100, 170, 44, 14);
  l.add(kCellsClass, "", COLOR_CURRENT, 0, 152, 14, 60, 40);
  l.add("Static", "Hu&e:", kLabels + 0, SS_RIGHT, 152, 62, 30, 9);
  l.add("Edit", "", COLOR_HUE, ES_LEFT | WS_BORDER | WS_TABSTOP | WS_GROUP, 184, 60, 24, 12);
  l.add("Static", "&Sat:", kLabels + 1, SS_RIGHT, 152, 78, 30, 9);
  l.add("Edit", "", COLOR_SAT, ES_LEFT | WS_BORDER | WS_TABSTOP | WS_GROUP, 184, 76, 24, 12);
  l.add("Static", "&Lum:", kLabels + 2, SS_RIGHT, 152, 94, 30, 9);
  l.add("Edit", "", COLOR_LUM, ES_LEFT | WS_BORDER | WS_TABSTOP | WS_GROUP, 184, 92, 24, 12);
  l.add("Static", "&Red:", kLabels + 3, SS_RIGHT, 214, 62, 30, 9);
  l.add("Edit", "", COLOR_RED, ES_LEFT | WS_BORDER | WS_TABSTOP | WS_GROUP, 246, 60, 24, 12);
  l.add("Static", "&Green:", kLabels + 4, SS_RIGHT, 214, 78, 30, 9);
  l.add("Edit", "", COLOR_GREEN, ES_LEFT | WS_BORDER | WS_TABSTOP | WS_GROUP, 246, 76, 24, 12);
  l.add("Static", "Bl&ue:", kLabels + 5, SS_RIGHT, 214, 94, 30, 9);
  l.add("Edit", "", COLOR_BLUE, ES_LEFT | WS_BORDER | WS_TABSTOP | WS_GROUP, 246, 92, 24, 12);
  l.add("Button", "&Add to Custom Colors", COLOR_ADD, BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP, 152, 116, 140, 14);
  return l.t;
}

}  // namespace

extern "C" BOOL ChooseColor(CHOOSECOLOR* cc) {
  set_error(0);
  if (!cc) {
    set_error(CDERR_INITIALIZATION);
    return FALSE;
  }
  if (cc->lStructSize != sizeof(CHOOSECOLOR)) {
    set_error(CDERR_STRUCTSIZE);
    return FALSE;
  }
  if (!cc->lpCustColors) {
    set_error(CDERR_INITIALIZATION);
    return FALSE;
  }
  // A hook flag without a function is refused up front, before any window exists.
  if ((cc->Flags & CC_ENABLEHOOK) && !cc->lpfnHook) {
    set_error(CDERR_NOHOOK);
    return FALSE;
  }
  register_cells();
  ColorCtx c;
  c.cc = cc;
  // rgbResult is read only with CC_RGBINIT; otherwise the dialog starts from black. The mask drops
  // the top byte, so comparisons with table and custom colours work.
  c.current = (cc->Flags & CC_RGBINIT) ? cc->rgbResult & 0xFFFFFF : RGB(0, 0, 0);
  // Add starts at the first custom cell that already holds the current colour, or at cell 0 when
  // none does.
  for (int i = 0; i < 16; ++i)
    if ((cc->lpCustColors[i] & 0xFFFFFF) == c.current) {
      c.custom = i;
      break;
    }
  nbwin::res::DialogTemplate t;
  if (cc->Flags & (CC_ENABLETEMPLATE | CC_ENABLETEMPLATEHANDLE)) {
    // hInstance is passed twice because CHOOSECOLOR has no separate handle field: with
    // CC_ENABLETEMPLATEHANDLE it holds the memory block of the template, otherwise the module to
    // search.
    if (!own_template(cc->hInstance, cc->lpTemplateName, cc->hInstance,
                      (cc->Flags & CC_ENABLETEMPLATEHANDLE) != 0, t))
      return FALSE;
  } else {
    t = color_layout();
  }
  int r = run_modal(t, cc->hInstance, cc->hwndOwner, color_proc, reinterpret_cast<LPARAM>(&c));
  if (r == -1) {
    if (!error()) set_error(CDERR_DIALOGFAILURE);
    return FALSE;
  }
  // On OK, color_proc has already stored the colour in rgbResult; a cancelled dialog leaves
  // rgbResult as the caller set it.
  return r == IDOK ? TRUE : FALSE;
}
