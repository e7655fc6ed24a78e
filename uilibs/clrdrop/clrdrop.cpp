// CLRDROP: the colour-swatch control and the dialog editor's entry points.
#include "clrdrop.h"

#include <algorithm>
#include <cstring>

#include "win/dialog.h"
#include "win/gdi.h"
#include "win/memory.h"
#include "win/module.h"
#include "win/user.h"

namespace {

constexpr char kClass[] = "Clrdrop";
constexpr char kStyleProp[] = "CtlDlgStyleData";

// Window data: colour value (bytes 0-3: red, green, blue, mark), value
// word (4-5), unused (6-7).
constexpr int kColourAt = 0;
constexpr int kValueAt = 4;

// Set by LibMain; WEP and CLRDROPSTYLE need it to name the module.
HINSTANCE g_self = 0;

// Packs WM_COMMAND the 16-bit way: control id in wParam, window in the low word of lParam, code in
// the high word. SendMessage returns only after the parent has handled it, so callers can rely on
// what the parent sees at that moment.
void notify(HWND hwnd, WORD code) {
  if (HWND parent = GetParent(hwnd))
    SendMessage(parent, WM_COMMAND, static_cast<WPARAM>(GetDlgCtrlID(hwnd)), MAKELONG(hwnd, code));
}

DWORD colour_value(HWND hwnd) { return static_cast<DWORD>(GetWindowLong(hwnd, kColourAt)); }

void line_path(HDC dc, std::initializer_list<POINT> points) {
  Polyline(dc, points.begin(), static_cast<int>(points.size()));
}

// All geometry follows from the client size: at 60 by 40 the margin d is 10 and the swatch spans
// 10,10 to 50,30.
void paint(HWND hwnd, HDC dc) {
  RECT c;
  GetClientRect(hwnd, &c);
  const int w = c.right, h = c.bottom, d = h / 4;
  const DWORD v = colour_value(hwnd);
  const RECT inner = {d, d, w - d, h - d};

  // The mask drops the mark byte, which is not part of the colour: 0x010000FF is painted as
  // 0x0000FF, pure red. The nearest device colour keeps the fill solid rather than dithered.
  HBRUSH fill = CreateSolidBrush(GetNearestColor(dc, v & 0x00FFFFFF));
  FillRect(dc, &inner, fill);
  DeleteObject(fill);

  // The mark byte picks the outer frame: black when it equals CD_SELECTED, light grey for any
  // other value.
  HPEN frame = CreatePen(PS_SOLID, 2, (v >> 24) == CD_SELECTED ? RGB(0, 0, 0) : RGB(192, 192, 192));
  HGDIOBJ old = SelectObject(dc, frame);
  line_path(dc, {{1, 1}, {w - 1, 1}, {w - 1, h - 1}, {1, h - 1}, {1, 1}});

  const int l = inner.left, t = inner.top, r = inner.right, b = inner.bottom;
  HPEN black = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
  HPEN dark = CreatePen(PS_SOLID, 1, RGB(64, 64, 64));
  HPEN white = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
  SelectObject(dc, black);
  // Dark lines on the left and top and a white one on the right and bottom make the swatch look
  // sunken. For a swatch of 10,10 to 50,30 the black line runs 8,31 to 8,8 to 51,8.
  line_path(dc, {{l - 2, b + 1}, {l - 2, t - 2}, {r + 1, t - 2}});
  SelectObject(dc, dark);
  line_path(dc, {{l, b}, {l, t}, {r, t}});
  SelectObject(dc, white);
  line_path(dc, {{l, b + 1}, {r + 1, b + 1}, {r + 1, t}});
  // The original pen goes back first, because a pen still selected into a device context must not
  // be deleted.
  SelectObject(dc, old);
  for (HPEN p : {frame, black, dark, white}) DeleteObject(p);
}

LRESULT window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_USER:
      return 0;
    // Returns all four bytes, the mark included, so a caller wanting only the colour has to mask
    // the top byte.
    case CDM_GETCOLOR:
    case CDM_GETCOLOR2:
      return static_cast<LRESULT>(colour_value(hwnd));
    case CDM_SETCOLOR:
      // The parent hears of it while the old colour is still in place.
      SetWindowWord(hwnd, kValueAt, wp);
      notify(hwnd, CDN_COLORSET);
      // The top byte of lParam becomes the mark, so this message also selects or deselects the
      // swatch.
      SetWindowLong(hwnd, kColourAt, static_cast<LONG>(lp));
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    // Nothing is invalidated, since the value word plays no part in painting.
    case CDM_SETVALUE:
      SetWindowWord(hwnd, kValueAt, wp);
      notify(hwnd, CDN_CLICKED);
      return 0;
    case WM_CREATE:
      // Goes through the normal path, so the parent already gets CDN_COLORSET during creation,
      // before CreateWindow has returned the handle to it.
      SendMessage(hwnd, CDM_SETCOLOR, 0, 0);
      return 0;
    case WM_SETFOCUS:
      notify(hwnd, CDN_FOCUS);
      return 0;
    case WM_ERASEBKGND:
      // Nonzero reports the background as dealt with, so the class brush is not applied and paint
      // draws over what is there.
      return 1;
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    // A click is the press and its release: the control captures the mouse
    // and reports once the button comes up, wherever that is.
    case WM_LBUTTONDOWN:
      SetCapture(hwnd);
      return 0;
    case WM_LBUTTONUP:
      // Ignores a release whose press did not start here. Capture is dropped before the parent is
      // told, so the parent can open a window of its own in response.
      if (GetCapture() != hwnd) return 0;
      ReleaseCapture();
      notify(hwnd, CDN_CLICKED);
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      paint(hwnd, dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    default:
      return DefWindowProc(hwnd, msg, wp, lp);
  }
}

// What CLRDROPSTYLE hands its dialog through the owner's property.
struct StyleData {
  // Handle of a memory block holding a CtlStyle; it is locked only while being read or written.
  HGLOBAL style;
  FARPROC str_to_id;
  FARPROC id_to_str;
};

struct CtlStyle {  // the dialog editor's record: position, id, style, texts
  WORD x, y, cx, cy, id;
  DWORD style;
  char cls[20];
  char title[94];
};

}  // namespace

extern "C" {

// CS_GLOBALCLASS lets other modules create the control. The redraw styles are needed because the
// drawing scales with the window, and the 8 extra bytes hold the window data. Returns 0 if
// registration fails.
int LibMain(HINSTANCE instance, WORD, WORD, LPSTR) {
  g_self = instance;
  WNDCLASS wc{};
  wc.style = CS_GLOBALCLASS | CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = window_proc;
  wc.cbWndExtra = 8;
  wc.hInstance = instance;
  wc.hCursor = LoadCursor(0, IDC_ARROW);
  // System colours are passed as index plus one, so that index 0 is not taken for a null brush.
  wc.hbrBackground = static_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kClass;
  return RegisterClass(&wc) ? 1 : 0;
}

int WEP(int) {
  UnregisterClass(kClass, g_self);
  return 1;
}

LRESULT CLRDROPWNDFN(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return window_proc(hwnd, msg, wp, lp); }

// Fills the block by byte offset, which keeps the layout independent of struct padding. Whatever
// is not written stays zero through GMEM_ZEROINIT. The handle goes to the caller unlocked, or 0 if
// memory runs out.
HGLOBAL CLRDROPINFO(void) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 512);
  if (!h) return 0;
  auto* b = static_cast<BYTE*>(GlobalLock(h));
  if (!b) {
    GlobalFree(h);
    return 0;
  }
  // Stores the low byte first: 256 becomes the bytes 0 and 1.
  auto word = [&](int at, WORD v) {
    b[at] = LOBYTE(v);
    b[at + 1] = HIBYTE(v);
  };
  word(0, 256);  // version
  word(2, 1);    // one control type
  std::strcpy(reinterpret_cast<char*>(b + 4), kClass);
  std::strcpy(reinterpret_cast<char*>(b + 24), kClass);
  const DWORD style = WS_CHILD | WS_BORDER;
  word(128, 0);
  word(130, 7);
  word(132, 12);
  // The 32-bit style is split into two words: 0x40800000 puts 0 at 134 and 0x4080 at 136.
  word(134, LOWORD(style));
  word(136, HIWORD(style));
  std::strcpy(reinterpret_cast<char*>(b + 138), kClass);
  GlobalUnlock(h);
  return h;
}

// Looks its data up again for each message through the owner's property, so it works only while
// CLRDROPSTYLE has that property set; otherwise it returns FALSE.
BOOL CLRDROPDLGFN(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  HWND owner = GetWindow(dlg, GW_OWNER);
  HLOCAL hd = owner ? GetProp(owner, kStyleProp) : 0;
  auto* d = hd ? static_cast<StyleData*>(LocalLock(hd)) : nullptr;
  if (!d) return FALSE;
  auto id_to_str = reinterpret_cast<WORD (*)(WORD, LPSTR, WORD)>(reinterpret_cast<void*>(d->id_to_str));
  auto str_to_id = reinterpret_cast<DWORD (*)(LPCSTR)>(reinterpret_cast<void*>(d->str_to_id));
  BOOL handled = FALSE;
  if (msg == WM_INITDIALOG) {
    if (auto* cs = static_cast<CtlStyle*>(GlobalLock(d->style))) {
      char id[20] = "";
      // Without a converter the text stays empty, and OK therefore starts disabled.
      if (id_to_str) id_to_str(cs->id, id, sizeof id);
      SetDlgItemText(dlg, 4, id);
      CheckDlgButton(dlg, 6, (cs->style & SPNS_WRAP) ? 1 : 0);
      EnableWindow(GetDlgItem(dlg, IDOK), id[0] != '\0');
      GlobalUnlock(d->style);
    }
    handled = TRUE;
  } else if (msg == WM_COMMAND && wp == 4) {
    char id[20] = "";
    GetDlgItemText(dlg, 4, id, sizeof id);
    EnableWindow(GetDlgItem(dlg, IDOK), id[0] != '\0');
    handled = TRUE;
  } else if (msg == WM_COMMAND && wp == IDOK) {
    char id[20] = "";
    GetDlgItemText(dlg, 4, id, sizeof id);
    // A nonzero high word means success and the low word is the id: 0x00010064 gives 100. With a
    // zero high word nothing is stored and the dialog stays open.
    DWORD v = str_to_id ? str_to_id(id) : 0;
    if (HIWORD(v)) {
      if (auto* cs = static_cast<CtlStyle*>(GlobalLock(d->style))) {
        cs->id = LOWORD(v);
        // Replaces the whole low word and keeps the high one, so any other control-specific bits
        // are cleared.
        cs->style = (cs->style & 0xFFFF0000u) | (IsDlgButtonChecked(dlg, 6) ? SPNS_WRAP : 0);
        GlobalUnlock(d->style);
      }
      EndDialog(dlg, IDOK);
    }
    handled = TRUE;
  } else if (msg == WM_COMMAND && wp == IDCANCEL) {
    EndDialog(dlg, IDCANCEL);
    handled = TRUE;
  }
  // Balances the lock above on every path that got the data, also after EndDialog, which only
  // marks the dialog for closing.
  LocalUnlock(hd);
  return handled;
}

// The library carries no "StyleDlg" template, so the dialog never opens
// and the answer is 0; the property is set and removed all the same.
BOOL CLRDROPSTYLE(HWND owner, HGLOBAL style, FARPROC str_to_id, FARPROC id_to_str) {
  HLOCAL hd = LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, sizeof(StyleData));
  if (!hd) return FALSE;
  if (auto* d = static_cast<StyleData*>(LocalLock(hd))) {
    *d = {style, str_to_id, id_to_str};
    LocalUnlock(hd);
  }
  SetProp(owner, kStyleProp, hd);
  int r = DialogBoxParam(g_self, "StyleDlg", owner, CLRDROPDLGFN, 0);
  // The property goes before the memory, so the owner is never left with a freed handle.
  RemoveProp(owner, kStyleProp);
  LocalFree(hd);
  return r == IDOK ? 1 : 0;
}

// Returns the length without the terminator and cuts text that does not fit: with size 5 the
// buffer gets "SPNS" and the result is 4. The zero check must precede size - 1, which would wrap
// around.
WORD CLRDROPFLAGS(DWORD, DWORD style, LPSTR buffer, WORD size) {
  const char* t = (style & SPNS_WRAP) ? "SPNS_WRAP" : "";
  if (!buffer || size == 0) return 0;
  size_t n = std::min<size_t>(std::strlen(t), size - 1u);
  std::memcpy(buffer, t, n);
  buffer[n] = '\0';
  return static_cast<WORD>(n);
}

// A const array has internal linkage in C++ unless declared extern. The null name marks the end of
// the table.
extern const WinModuleOrdinal win_module_ordinals[] = {
    {CLRDROP_ORD_WEP, "WEP"},
    {CLRDROP_ORD_INFO, "CLRDROPINFO"},
    {CLRDROP_ORD_STYLE, "CLRDROPSTYLE"},
    {CLRDROP_ORD_FLAGS, "CLRDROPFLAGS"},
    {CLRDROP_ORD_WNDFN, "CLRDROPWNDFN"},
    {CLRDROP_ORD_DLGFN, "CLRDROPDLGFN"},
    {0, nullptr},
};

}  // extern "C"
