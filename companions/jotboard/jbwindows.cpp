/*
 * Runs the button pad as a program: start loads the libraries and the function table, run_cycle
 * builds the windows for view or edit mode, and step handles one message or does the idle work. In
 * view mode a click on a button posts its function or macro to the session window that owns the
 * pad; in edit mode the same buttons are selected, dragged and sized, and the properties window
 * changes them. Everything shares the one State behind st(). A change of mode goes through
 * WM_QUIT: restart sets the new mode, and on_quit takes the windows down and calls run_cycle
 * again. Whatever has to be saved must therefore be written before restart is called.
 */
#include "jbwindows.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "filedlg.h"
#include "locres.h"
#include "sharedhelpers.h"
#include "win/dirs.h"
#include "win/dospath.h"
#include "win/file.h"

namespace jotboard {

namespace {

// Window word of the pad (after the dialog's bytes): 1 in edit mode, so a
// second start can see the running pad's mode.
constexpr int kEditWord = DLGWINDOWEXTRA;
constexpr int kStripId = 222;
constexpr UINT kCmdEditMode = 69, kCmdHelp = 70;
constexpr UINT kCmdDeselect = 215, kCmdDrag = 219;

// The whole state of a run. start replaces it with a fresh State, and a change of mode keeps it,
// so the button model, the libraries and the palettes outlive the windows.
struct State {
  bool edit = false, restart = false, ended = false, running = false;
  int exit_code = 0;
  int selected = kNoButton;
  HWND owner = 0, pad = 0, props = 0, strip = 0;
  HINSTANCE lang = 0, keys = 0, own = 0;
  HACCEL accel = 0;
  FunctionTable table;
  UINT keystroke = 0;
  Pad padm;
  bool rect_read = false;
  std::string config_dir, pad_file, nb400_ini, caption, help_file;
  int frame_x = 4, frame_y = 4, menu_h = 18, screen_w = 1024, screen_h = 768;
  int dlu4x = 6, dlu8y = 13;
  HFONT info_font = 0;
  HBRUSH face = 0, shadow = 0, frame = 0, border = 0, highlight = 0, text = 0;
  HPEN shadow_pen = 0, face_pen = 0, highlight_pen = 0;
  WNDPROC std_button = nullptr;
  int hover = -1;  // the button under the mouse (view mode)
  // Edit state.
  bool dragging = false;
  POINT grab{0, 0};
  int drag_w = 0, drag_h = 0;
  std::array<PadButton, kSlots> undo;
  int undo_granularity = 1;
  Rect4 undo_rect;
  Rect4 new_rect;
  bool new_enlarged = false;
  bool in_new = false, in_copy = false, in_delete = false;
  bool filling = false;  // properties being filled: their notifications are ours
  bool help_mode = false, help_shown = false;
  bool lr_slot = false;  // the language-resource slot is ours
  PadPalette palette = default_pad_palette();
  HPALETTE pad_palette = 0, system_palette = 0;
  HWND vlm_dialog = 0;  // hidden, for its window procedure
  WNDPROC vlm_proc = nullptr;
};

State& st() {
  static State s;
  return s;
}

// Loads a string from the given library, or from the language library when `from` is 0. The buffer
// starts out zeroed, so a string that is not there comes back empty, and callers use that to skip
// a message box.
std::string text(UINT id, HINSTANCE from = 0) {
  char buf[512] = {};
  LoadString(from ? from : st().lang, id, buf, sizeof buf);
  return buf;
}

// A warning titled with the program caption; a text that cannot be loaded
// shows no box.
void warn(UINT id, const std::string& arg = "", HINSTANCE from = 0) {
  std::string t = text(id, from);
  if (t.empty()) return;
  char out[1024];
  std::snprintf(out, sizeof out, t.c_str(), arg.c_str());
  // The caption can still be empty here when the language library holds neither of the two texts
  // that start tries.
  std::string caption = st().caption.empty() ? "Jotboard" : st().caption;
  MessageBox(0, out, caption.c_str(), MB_OK | MB_ICONEXCLAMATION | MB_TASKMODAL);
}

// Marks the run as over and hands the code back, so start can end and return in one statement.
// With running false, step does nothing more and the loop in run stops.
int end_with(int code) {
  State& s = st();
  s.ended = true;
  s.running = false;
  s.exit_code = code;
  return code;
}

std::string upper(std::string v) {
  for (char& c : v) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return v;
}

// ---- System colours and metrics -------------------------------------------

void delete_objects() {
  State& s = st();
  for (HGDIOBJ o : {static_cast<HGDIOBJ>(s.face), static_cast<HGDIOBJ>(s.shadow), static_cast<HGDIOBJ>(s.frame),
                    static_cast<HGDIOBJ>(s.border), static_cast<HGDIOBJ>(s.highlight),
                    static_cast<HGDIOBJ>(s.text), static_cast<HGDIOBJ>(s.shadow_pen),
                    static_cast<HGDIOBJ>(s.face_pen), static_cast<HGDIOBJ>(s.highlight_pen)})
    if (o) DeleteObject(o);
  // The handles are cleared so that a second call, from make_objects or from end_program, deletes
  // nothing twice.
  s.face = s.shadow = s.frame = s.border = s.highlight = s.text = 0;
  s.shadow_pen = s.face_pen = s.highlight_pen = 0;
}

// Brushes and pens keep the colour they were made with, so this runs at the start and again at
// WM_SYSCOLORCHANGE. The old set is deleted first.
void make_objects() {
  State& s = st();
  delete_objects();
  s.border = CreateSolidBrush(GetSysColor(COLOR_ACTIVEBORDER));
  s.face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
  s.shadow = CreateSolidBrush(GetSysColor(COLOR_BTNSHADOW));
  s.frame = CreateSolidBrush(GetSysColor(COLOR_WINDOWFRAME));
  s.highlight = CreateSolidBrush(GetSysColor(COLOR_BTNHIGHLIGHT));
  s.highlight_pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
  s.text = CreateSolidBrush(GetSysColor(COLOR_BTNTEXT));
  s.shadow_pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
  s.face_pen = CreatePen(PS_SOLID, 2, GetSysColor(COLOR_BTNFACE));
}

// The metrics are kept because the rectangle, drag and size sums below use them all the time;
// WM_WININICHANGE reads them again.
void read_metrics() {
  State& s = st();
  s.frame_x = GetSystemMetrics(SM_CXFRAME);
  s.frame_y = GetSystemMetrics(SM_CYFRAME);
  s.menu_h = GetSystemMetrics(SM_CYMENU);
  s.screen_w = GetSystemMetrics(SM_CXSCREEN);
  s.screen_h = GetSystemMetrics(SM_CYSCREEN);
}

Rgb face_rgb() {
  COLORREF c = GetSysColor(COLOR_BTNFACE);
  return {GetRValue(c), GetGValue(c), GetBValue(c)};
}

// Fourteen vertical dialog units in pixels: dlu8y is the height of 8 units, so 13 gives 14 * 13 /
// 8 = 22. run_cycle measures dlu8y from the pad's own font before it makes the strip.
int strip_height() { return 14 * st().dlu8y / 8; }

// ---- Palettes -----------------------------------------------------------------

HPALETTE make_palette(const std::vector<PALETTEENTRY>& entries) {
  if (entries.empty()) return 0;
  // LOGPALETTE already contains one entry, so the block has room for one more than is used.
  std::vector<uint8_t> block(sizeof(LOGPALETTE) + entries.size() * sizeof(PALETTEENTRY));
  auto* lp = reinterpret_cast<LOGPALETTE*>(block.data());
  lp->palVersion = 0x300;
  lp->palNumEntries = static_cast<WORD>(entries.size());
  std::copy(entries.begin(), entries.end(), lp->palPalEntry);
  return CreatePalette(lp);
}

// The pad palette made anew from its entries.
void build_pad_palette() {
  State& s = st();
  std::vector<PALETTEENTRY> e;
  for (const Rgb& c : s.palette.entries) e.push_back(PALETTEENTRY{c.r, c.g, c.b, 0});
  HPALETTE p = make_palette(e);
  // The new palette is made before the old one is deleted, so a failure keeps the palette the pad
  // already had.
  if (!p) {
    MessageBeep(0);
    return;
  }
  if (s.pad_palette) DeleteObject(s.pad_palette);
  s.pad_palette = p;
}

// Only a display with a palette has one to keep.
void SaveSystemPalette() {
  State& s = st();
  HDC dc = GetDC(0);
  if (GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE) {
    const int n = GetDeviceCaps(dc, SIZEPALETTE);
    std::vector<PALETTEENTRY> e(static_cast<size_t>(std::max(n, 0)));
    // A partly read palette is not kept; system_palette then stays 0 and there is nothing to put
    // back at the end.
    if (!e.empty() && GetSystemPaletteEntries(dc, 0, static_cast<UINT>(e.size()), e.data()) == e.size())
      s.system_palette = make_palette(e);
  }
  ReleaseDC(0, dc);
}

// On: the pad palette realized in the window, and the buttons repainted
// when that changed colours (the count of entries mapped anew). Off: the
// system colours back.
UINT RealizePadPalette(HWND w, bool on) {
  State& s = st();
  UINT changed = 0;
  HDC dc = GetDC(w);
  if (!dc) return 0;
  if (on && s.pad_palette) {
    HPALETTE old = SelectPalette(dc, s.pad_palette, FALSE);
    changed = RealizePalette(dc);
    // The device context gets its former palette back before it is released, so that ours is not
    // left selected in it.
    if (old) SelectPalette(dc, old, FALSE);
    // An error from RealizePalette comes back as -1 and is reported as 0, the same as no change,
    // so the buttons are not repainted for it.
    if (changed && changed != static_cast<UINT>(-1)) {
      for (const PadButton& b : s.padm.buttons)
        if (b.in_use && b.window) InvalidateRect(b.window, nullptr, TRUE);
    } else {
      changed = 0;
    }
  } else if (!on && s.system_palette) {
    // Called without a buffer, GetPaletteEntries returns the number of entries, which sizes the
    // vector for the second call.
    std::vector<PALETTEENTRY> e(GetPaletteEntries(s.system_palette, 0, 0, nullptr));
    GetPaletteEntries(s.system_palette, 0, static_cast<UINT>(e.size()), e.data());
    // A copy is realized and deleted at once, so the saved palette stays as it was for the next
    // time the pad is hidden and for end_program.
    if (HPALETTE p = make_palette(e)) {
      HPALETTE old = SelectPalette(dc, p, FALSE);
      RealizePalette(dc);
      if (old) SelectPalette(dc, old, FALSE);
      DeleteObject(p);
    }
  }
  ReleaseDC(w, dc);
  return changed;
}

// The strip's top edge in the pad's client coordinates, which is also the lower limit for buttons.
// It is worked out from the current window size, so after the pad grows it gives the new place.
int strip_top() {
  RECT r;
  GetClientRect(st().pad, &r);
  return r.bottom - strip_height();
}

// ---- Pictures ---------------------------------------------------------------

std::vector<uint8_t> read_file(const std::string& dos_path, bool& opened) {
  // `opened` tells a file that is missing or not a regular file from one that opened but gave no
  // bytes. load_picture warns about a bitmap for the first case and not for the second.
  opened = false;
  std::string host;
  struct stat sb;
  if (nbwin::dos::to_host(dos_path, host) != 0 || stat(host.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode))
    return {};
  std::ifstream in(host, std::ios::binary);
  if (!in) return {};
  opened = true;
  // A picture file larger than this is no button's picture.
  if (sb.st_size > 8 * 1024 * 1024) return {};
  return {std::istreambuf_iterator<char>(in), {}};
}

// Loads the button's picture file at its inside size; a picture that does
// not load makes the button a text button.
void load_picture(PadButton& b, bool chosen_now) {
  State& s = st();
  b.picture.reset();
  if (b.type == kText) return;
  bool opened = false;
  std::vector<uint8_t> bytes = read_file(b.name, opened);
  Dib dib;
  bool ok = false;
  if (b.type == kBitmap) {
    // An icon that cannot be opened becomes a text button without a message; a bitmap is named in
    // a warning first.
    if (!opened) warn(984, b.name);
    ok = opened && parse_bitmap_file(bytes, dib) == ImageError::None;
  } else {
    ok = opened && parse_icon_file(bytes, 24, face_rgb(), dib) == ImageError::None;
  }
  if (!ok) {
    // The name is kept, so the button then shows the file's path as its label.
    b.type = kText;
    return;
  }
  // Colours join the pad palette when the user has just chosen the picture in the properties
  // window, not when the pad loads its buttons. A picture without a colour table adds nothing, and
  // the palette is not rebuilt for it.
  if (chosen_now && s.palette.building && !dib_colour_table(dib).empty()) {
    merge_into_pad_palette(s.palette, dib_colour_table(dib));
    build_pad_palette();
  }
  // Six pixels less than the button: an outline of 1 and a border of 2 on each side. A 38 x 38
  // button gets a 32 x 32 picture, and a very small button still gets one pixel.
  b.picture = scale_dib(dib, std::max(b.w - 6, 1), std::max(b.h - 6, 1));
}

// A picture is drawn when the name holds one of the two extensions, the type is not text and the
// picture has loaded. The name is compared in capitals because one read from the pad file can have
// any case.
bool shows_picture(const PadButton& b) {
  std::string n = upper(b.name);
  return (n.find(".BMP") != std::string::npos || n.find(".ICO") != std::string::npos) && b.type != kText &&
         b.picture;
}

// ---- Keystroke message -----------------------------------------------------

void send_button(const PadButton& b) {
  State& s = st();
  if (!s.owner || !IsWindow(s.owner)) return;
  // The message's first parameter tells the receiver how to read the second: 1 means a row of the
  // function table, 2 a global atom. A function button without a row and a macro button without a
  // file send nothing.
  if (b.kind == kFunction && b.function >= 0) {
    PostMessage(s.owner, s.keystroke, 1, MAKELONG(b.function, 0));
  } else if (b.kind == kMacro && !b.macro.empty()) {
    // A posted message carries numbers and no text, and the receiver may be another process, so
    // the file name travels as a global atom.
    ATOM a = GlobalAddAtom(b.macro.c_str());
    // The receiver deletes the atom; a message that never arrives cannot.
    if (a && !PostMessage(s.owner, s.keystroke, 2, MAKELONG(a, 0))) GlobalDeleteAtom(a);
  }
}

void owner_to_top() {
  State& s = st();
  if (s.owner && IsWindow(s.owner)) {
    BringWindowToTop(s.owner);
    SetFocus(s.owner);
  }
}

// ---- Buttons ----------------------------------------------------------------

int slot_of(HWND w) {
  // A button's control id is its slot number. Ids from 130 up belong to other children, such as
  // the strip with 222, and give -1.
  int id = GetDlgCtrlID(w);
  return id >= 0 && id < kSlots ? id : -1;
}

LRESULT FNEWBUTTONPROC(HWND w, UINT m, WPARAM wp, LPARAM lp);

// Makes the window for a slot that is already filled in. With `sizing` it gets the thick frame by
// which it can be resized; that style is fixed here, so select_button makes a new window to change
// it.
HWND create_button(int slot, bool sizing) {
  State& s = st();
  PadButton& b = s.padm.buttons[static_cast<size_t>(slot)];
  DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | BS_OWNERDRAW;
  if (sizing) style |= WS_BORDER | WS_THICKFRAME;
  HWND h = CreateWindow("BUTTON", b.type == kText ? b.name.c_str() : "", style, b.x, b.y, b.w, b.h, s.pad,
                        static_cast<HMENU>(slot), 0, nullptr);
  if (!h) return 0;
  WNDPROC old = SubclassWindow(h, &FNEWBUTTONPROC);
  // The buttons share the class BUTTON, so the procedure saved from the first one made serves for
  // all of them.
  if (!s.std_button) s.std_button = old;
  b.window = h;
  ShowWindow(h, SW_SHOW);
  UpdateWindow(h);
  return h;
}

void redraw_strip() {
  if (st().strip) InvalidateRect(st().strip, nullptr, TRUE);
}

void show_properties(bool on);

// Switches a button between its plain and its framed look by destroying its window and making
// another. A button that already has the wanted look is left alone. Switching off does not touch
// s.selected; that is left to the caller.
void select_button(int slot, bool on) {
  State& s = st();
  if (slot == kNoButton || slot < 0 || slot >= kSlots) return;
  PadButton& b = s.padm.buttons[static_cast<size_t>(slot)];
  if (!b.in_use || on == b.selected_look) return;
  if (b.window) DestroyWindow(b.window);
  b.window = 0;
  b.selected_look = on;
  HWND h = create_button(slot, on);
  if (on && h) {
    SetWindowPos(h, 0, b.x, b.y, b.w, b.h, SWP_NOZORDER | SWP_NOREDRAW);
    // The focus moves before s.selected does: WM_SETFOCUS in FNEWBUTTONPROC compares the two and
    // posts the deselection of the button that was selected until now.
    SetFocus(h);
    s.selected = slot;
    show_properties(true);
  }
}

void take_selection_away() {
  State& s = st();
  // With nothing selected this passes kNoButton, which select_button ignores.
  select_button(s.selected, false);
  s.selected = kNoButton;
  show_properties(false);
}

void draw_button(const DRAWITEMSTRUCT* d) {
  State& s = st();
  int slot = static_cast<int>(d->CtlID);
  if (slot < 0 || slot >= kSlots) return;
  const PadButton& b = s.padm.buttons[static_cast<size_t>(slot)];
  const bool pressed = d->itemState & ODS_SELECTED;
  if (!(d->itemAction & ODA_DRAWENTIRE) && !((d->itemAction & ODA_SELECT) && pressed)) return;
  HDC dc = d->hDC;
  RECT r = d->rcItem;
  const bool picture = shows_picture(b);
  // Outline in the frame colour, its corners white.
  FrameRect(dc, &r, s.frame);
  SetPixel(dc, r.left, r.top, RGB(255, 255, 255));
  SetPixel(dc, r.right - 1, r.top, RGB(255, 255, 255));
  SetPixel(dc, r.left, r.bottom - 1, RGB(255, 255, 255));
  SetPixel(dc, r.right - 1, r.bottom - 1, RGB(255, 255, 255));
  InflateRect(&r, -1, -1);
  // A selected button gets no 3-D border, since its sizing frame takes that place. The background
  // is filled for text only.
  if (s.edit && b.selected_look) {
    if (!picture) FillRect(dc, &r, s.face);
  } else if (pressed) {
    HGDIOBJ old = SelectObject(dc, s.shadow_pen);
    MoveTo(dc, r.left, r.bottom - 1);
    LineTo(dc, r.left, r.top);
    LineTo(dc, r.right, r.top);
    SelectObject(dc, old);
    // Together with the outline this starts the contents 4 pixels in from the top left instead of
    // 3, so they move one pixel right and down while the button is pressed.
    r.left += 1;
    r.top += 1;
    FillRect(dc, &r, s.face);
    r.left += 2;
    r.top += 2;
  } else {
    // Two-line 3-D border: highlight top and left, shadow bottom and right.
    for (int i = 0; i < 2; ++i) {
      HGDIOBJ old = SelectObject(dc, s.shadow_pen);
      // GDI leaves out the last point of a line, so the shadow runs one pixel past the top to
      // cover the corner, and the highlight stops just short of it.
      POINT sh[3] = {{r.left + i, r.bottom - 1 - i}, {r.right - 1 - i, r.bottom - 1 - i}, {r.right - 1 - i, r.top + i - 1}};
      Polyline(dc, sh, 3);
      SelectObject(dc, s.highlight_pen);
      POINT hi[3] = {{r.left + i, r.bottom - 2 - i}, {r.left + i, r.top + i}, {r.right - 1 - i, r.top + i}};
      Polyline(dc, hi, 3);
      SelectObject(dc, old);
    }
    InflateRect(&r, -2, -2);
    FillRect(dc, &r, s.face);
  }
  if (picture) {
    const Dib& p = *b.picture;
    // The Dib is packed, so its first byte starts the header and the colour table follows, which
    // is the layout BITMAPINFO describes. The picture already has the button's inside size and is
    // copied without stretching.
    const auto* info = reinterpret_cast<const BITMAPINFO*>(p.bytes.data());
    HPALETTE old = s.pad_palette ? SelectPalette(dc, s.pad_palette, FALSE) : 0;
    if (s.pad_palette) RealizePalette(dc);
    SetDIBitsToDevice(dc, r.left, r.top, static_cast<DWORD>(p.width()), static_cast<DWORD>(p.height()), 0, 0, 0,
                      static_cast<UINT>(p.height()), p.bits().data(), info, DIB_RGB_COLORS);
    if (old) SelectPalette(dc, old, FALSE);
  } else {
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    RECT t = r;
    const UINT flags = DT_CENTER | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX;
    // This pass only measures: DT_CALCRECT changes the rectangle and draws nothing, so the
    // rectangle is set again afterwards. Text 16 high in a space of 32 starts 8 lower; text taller
    // than the space starts at the top.
    int h = DrawText(dc, b.name.c_str(), -1, &t, flags | DT_CALCRECT);
    t = r;
    if (h < r.bottom - r.top) t.top += (r.bottom - r.top - h) / 2;
    DrawText(dc, b.name.c_str(), -1, &t, flags);
  }
}

// ---- Information strip ------------------------------------------------------

LRESULT FINFOWNDPROC(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  State& s = st();
  switch (m) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(w, &ps);
      RECT r;
      GetClientRect(w, &r);
      FillRect(dc, &r, s.face);
      HGDIOBJ old = SelectObject(dc, s.shadow_pen);
      MoveTo(dc, r.left, r.top);
      LineTo(dc, r.right, r.top);
      RECT in = r;
      InflateRect(&in, -4, -3);
      MoveTo(dc, in.left, in.bottom - 1);
      LineTo(dc, in.left, in.top);
      LineTo(dc, in.right, in.top);
      SelectObject(dc, s.highlight_pen);
      MoveTo(dc, in.left, in.bottom - 1);
      LineTo(dc, in.right - 1, in.bottom - 1);
      LineTo(dc, in.right - 1, in.top);
      SelectObject(dc, old);
      RECT area = r;
      InflateRect(&area, -5, -4);
      FillRect(dc, &area, s.face);
      // In edit mode the strip describes the selected button, in view mode the one under the
      // mouse. The two "none" values, 255 and -1, both fail the range test that follows.
      int current = s.edit ? s.selected : s.hover;
      if (current >= 0 && current < kSlots && s.padm.buttons[static_cast<size_t>(current)].in_use) {
        const std::string& info = s.padm.buttons[static_cast<size_t>(current)].info;
        HGDIOBJ f = SelectObject(dc, s.info_font);
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        ExtTextOut(dc, area.left + 2, area.top, ETO_CLIPPED, &area, info.c_str(), static_cast<UINT>(info.size()),
                   nullptr);
        SelectObject(dc, f);
      }
      EndPaint(w, &ps);
      return 0;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
      // A click on the strip makes the pad active; in view mode the focus goes straight back to
      // the session.
      if (!s.edit) owner_to_top();
      return 0;
    case WM_MOUSEMOVE:
      // The mouse has left the buttons for the strip. A window gets mouse moves only while the
      // pointer is over it, so the strip, the pad and the buttons each keep the hover state up to
      // date.
      if (!s.edit && s.hover != -1) {
        s.hover = -1;
        redraw_strip();
      }
      return 0;
    default: return DefWindowProc(w, m, wp, lp);
  }
}

// ---- Pad file ---------------------------------------------------------------

RECT window_rect(HWND w) {
  RECT r;
  GetWindowRect(w, &r);
  return r;
}

// The pad's rectangle as the file keeps it: the view-mode one.
Rect4 stored_rect() {
  State& s = st();
  RECT r = window_rect(s.pad);
  Rect4 v{r.left, r.top, r.right - r.left, r.bottom - r.top};
  // Undoes the shift ReadPadFile makes for edit mode. With frames of 4, a stored 10 10 100 100 is
  // shown at 6 6 104 104 and comes back here as 10 10 100 100, so changing modes does not make the
  // pad creep.
  if (s.edit) v = {v.x + s.frame_x, v.y + s.frame_y, v.w - s.frame_x, v.h - s.frame_y};
  return v;
}

// Writes just the rectangle and leaves granularity and buttons alone, so it is cheap enough for
// every WM_MOVE. Before CreateDialog has returned the pad's handle it does nothing.
void write_main_rect() {
  State& s = st();
  if (!s.pad) return;
  Rect4 r = stored_rect();
  WritePrivateProfileString("Main", "Rect", format_rect(r).c_str(), s.pad_file.c_str());
  s.padm.rect = r;
}

// The button sections are written in edit mode only; in view mode the file gets just its [Main]
// values. It relies on s.edit twice, here and in stored_rect, so it must run before restart
// changes the mode.
void WritePadFile() {
  State& s = st();
  write_pad_file(s.pad_file, s.padm, s.table, s.pad ? stored_rect() : s.padm.rect, s.edit);
}

void ReadPadFile(HWND pad) {
  State& s = st();
  // The file is read in full once in a run. In later cycles the model in memory is the current
  // one, and just the rectangle is taken from the file.
  if (!s.rect_read) {
    read_pad_file(s.pad_file, s.table, s.screen_w, s.screen_h, s.padm);
    s.rect_read = true;
  } else {
    Rect4 r = parse_rect([&] {
      char buf[41] = {};
      GetPrivateProfileString("Main", "Rect", "10 10 100 100", buf, sizeof buf, s.pad_file.c_str());
      return std::string(buf);
    }(), Rect4{});
    if (r.x > s.screen_w) r.x = 0;
    if (r.y > s.screen_h) r.y = 0;
    s.padm.rect = r;
  }
  Rect4 r = s.padm.rect;
  // In edit mode the window is moved up and left by one frame and made larger by the same amount;
  // stored_rect takes this back.
  if (s.edit) r = {r.x - s.frame_x, r.y - s.frame_y, r.w + s.frame_x, r.h + s.frame_y};
  MoveWindow(pad, r.x, r.y, r.w, r.h, TRUE);
  for (int i = 0; i < kSlots; ++i) {
    PadButton& b = s.padm.buttons[static_cast<size_t>(i)];
    // The handles come from windows of an earlier cycle and are no longer valid.
    b.window = 0;
    if (!b.in_use) continue;
    b.selected_look = false;
    // on_quit drops the pictures, so they are loaded here at the size the button has now. `false`
    // keeps their colours out of the pad palette.
    if (!b.picture) load_picture(b, false);
    create_button(i, false);
  }
}

// ---- Properties window (edit mode) -----------------------------------------

void show(int id, bool on) {
  if (HWND c = GetDlgItem(st().props, id)) ShowWindow(c, on ? SW_SHOW : SW_HIDE);
}
void enable(int id, bool on) {
  if (HWND c = GetDlgItem(st().props, id)) EnableWindow(c, on);
}

void show_properties(bool on) {
  State& s = st();
  if (!s.props) return;
  // Setting a field's text sends EN_CHANGE at once, before the call returns. While `filling` is
  // set, FTAPBOXCONFIG ignores it; otherwise showing a button would write back into it.
  s.filling = true;
  HWND p = s.props;
  // Without a selection the button fields are disabled, emptied or hidden. The fields for the
  // whole pad, such as the granularity in 215, stay as they are.
  if (!on || s.selected == kNoButton) {
    for (int id : {200, 201, 203, 205, 209, 211, 217, 218}) enable(id, false);
    SetDlgItemText(p, 201, "");
    for (int id : {204, 206, 207, 210, 212, 213}) show(id, false);
    for (int id : {203, 205, 209, 211}) CheckDlgButton(p, id, 0);
    s.filling = false;
    return;
  }
  const PadButton& b = s.padm.buttons[static_cast<size_t>(s.selected)];
  for (int id : {200, 201, 203, 205, 209, 211, 217, 218}) enable(id, true);
  SetDlgItemText(p, 201, b.info.c_str());
  const bool text_button = b.type == kText;
  CheckDlgButton(p, 203, text_button);
  CheckDlgButton(p, 205, !text_button);
  show(204, text_button);
  show(206, !text_button);
  show(207, !text_button);
  SetDlgItemText(p, text_button ? 204 : 206, b.name.c_str());
  const bool function = b.kind == kFunction;
  CheckDlgButton(p, 209, function);
  CheckDlgButton(p, 211, !function);
  show(210, function);
  show(212, !function);
  show(213, !function);
  if (function) {
    HWND combo = GetDlgItem(p, 210);
    int n = static_cast<int>(SendMessage(combo, CB_GETCOUNT, 0, 0)), at = -1;
    // The list's order need not be the table's, so the entry is found by the table row kept as its
    // item data. No match leaves -1, which clears the choice.
    for (int i = 0; i < n; ++i)
      if (static_cast<int>(SendMessage(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0)) == b.function) at = i;
    SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
  } else {
    SetDlgItemText(p, 212, b.macro.c_str());
  }
  s.filling = false;
}

// Reads a field of the properties window and cuts it to `max` characters, the limit the button
// record is meant to keep.
std::string item_text(int id, size_t max) {
  char buf[256] = {};
  GetDlgItemText(st().props, id, buf, sizeof buf);
  std::string v = buf;
  if (v.size() > max) v.resize(max);
  return v;
}

void repaint_selected() {
  State& s = st();
  if (s.selected != kNoButton)
    if (HWND w = s.padm.buttons[static_cast<size_t>(s.selected)].window) InvalidateRect(w, nullptr, TRUE);
}

// The picture named in 206 (when it changed), loaded for the selected button.
void take_picture_name(const std::string& typed) {
  State& s = st();
  if (s.selected == kNoButton) return;
  PadButton& b = s.padm.buttons[static_cast<size_t>(s.selected)];
  // Names are kept in capitals, so the tests for the extension below need one spelling.
  std::string name = upper(typed);
  // The same name is not read again when its picture is there. A name whose picture failed to load
  // is tried again.
  if (name == b.name && b.picture) return;
  b.name = name;
  if (name.find(".BMP") != std::string::npos)
    b.type = kBitmap;
  else if (name.find(".ICO") != std::string::npos)
    b.type = kIcon;
  else
    b.type = kText;
  // Stays on until teardown_windows, so every picture chosen in this edit session can add its
  // colours.
  s.palette.building = true;
  HCURSOR old = SetCursor(LoadCursor(0, IDC_WAIT));
  load_picture(b, true);
  SetCursor(old);
  repaint_selected();
}

// ---- The pad's file dialog (FILEOPEN) ---------------------------------------

std::string program_dir_dos();

// The file dialog's state, held outside the dialog so that choose_file can still read `chosen`
// after the window has gone. WM_INITDIALOG resets it each time.
struct FileDialog {
  bool pictures = false;
  std::string pattern, current, chosen, saved_cwd;
};
FileDialog& fdlg() {
  static FileDialog d;
  return d;
}

bool has_wildcard(const std::string& v) { return v.find_first_of("*?") != std::string::npos; }

std::string dlg_text(HWND dlg, int id) {
  char buf[261] = {};
  GetDlgItemText(dlg, id, buf, sizeof buf);
  return buf;
}

// The process's own directory comes back after each listing.
void restore_cwd() {
  const std::string& d = fdlg().saved_cwd;
  // _chdrive counts drives from 1, so 'C' - 'A' + 1 gives 3. The drive is set first and then the
  // directory on it.
  if (d.size() >= 2 && d[1] == ':') _chdrive(toupper(static_cast<unsigned char>(d[0])) - 'A' + 1);
  if (!d.empty()) _chdir(d.c_str());
}

// Lists `dir`: its subdirectories and the drives in 104, the files of each
// ";"-separated pattern in 105 (the typed name's own when it is a pattern),
// the directory in 111 and the name in 102. False when there is no such
// directory.
bool list_directory(HWND dlg, const std::string& dir, const std::string& name) {
  FileDialog& f = fdlg();
  std::string d = dir;
  // After a colon no backslash is added: "C:" gives "C:*.*", the current directory of that drive,
  // while "C:\PICS" gives "C:\PICS\*.*".
  if (!d.empty() && d.back() != '\\' && d.back() != ':') d += '\\';
  char spec[300];
  std::snprintf(spec, sizeof spec, "%s*.*", d.c_str());
  const bool ok = DlgDirList(dlg, spec, 104, 111, DDL_DIRECTORY | DDL_DRIVES | DDL_EXCLUSIVE) != 0;
  if (ok) {
    // DlgDirList has made the listed directory current, so its full path can be read here, and the
    // LB_DIR patterns below are looked up in it. That is why restore_cwd comes last.
    char cwd[260] = {};
    if (_getcwd(cwd, sizeof cwd)) f.current = cwd;
    HWND files = GetDlgItem(dlg, 105);
    SendMessage(files, LB_RESETCONTENT, 0, 0);
    const std::string patterns = has_wildcard(name) ? name : f.pattern;
    // For "*.bmp;*.ico" the first pass takes 0 to 5 and the second 6 to 11; the position then
    // becomes 12, past the length of 11, and the loop ends. Empty pieces are skipped.
    for (size_t at = 0; at <= patterns.size();) {
      size_t semi = patterns.find(';', at);
      if (semi == std::string::npos) semi = patterns.size();
      const std::string one = patterns.substr(at, semi - at);
      if (!one.empty()) SendMessage(files, LB_DIR, DDL_READWRITE, reinterpret_cast<LPARAM>(one.c_str()));
      at = semi + 1;
    }
    SetDlgItemText(dlg, 102, name.c_str());
  }
  restore_cwd();
  return ok;
}

// A name without drive or leading backslash lies in the listed directory.
std::string full_name(const std::string& name) {
  // With C:\PICS listed, "A.BMP" becomes "C:\PICS\A.BMP". The listed directory has to be put in by
  // hand, because the process is no longer in it.
  if (name.find(':') != std::string::npos || (!name.empty() && name[0] == '\\')) return name;
  std::string d = fdlg().current;
  if (!d.empty() && d.back() != '\\') d += '\\';
  return d + name;
}

void show_description(HWND dlg, const std::string& path) {
  if (!fdlg().pictures) SetDlgItemText(dlg, 106, MacroFileDescription(path).c_str());
}

// The separator stays with the directory: "C:\PAD\A.RCD" gives "C:\PAD\" and "A.RCD", and
// "C:A.RCD" gives "C:". A plain name gives an empty directory.
void split_path(const std::string& path, std::string& dir, std::string& name) {
  const size_t cut = path.find_last_of(":\\");
  dir = cut == std::string::npos ? "" : path.substr(0, cut + 1);
  name = cut == std::string::npos ? path : path.substr(cut + 1);
}

// Decides what the typed name is, in order: a directory is entered, a pattern is listed, and
// anything else is the chosen file. The dialog closes only in the last case, and a macro file must
// first pass MacroFileDescriptionValid.
void file_dialog_ok(HWND dlg) {
  FileDialog& f = fdlg();
  const std::string full = full_name(dlg_text(dlg, 102));
  BYTE attr = 0;
  if (QueryPathAttributes(full.c_str(), &attr) == 0 && (attr & 0x10)) {
    // The pattern goes along as the name, so the field shows it again instead of the directory
    // that was typed.
    if (!list_directory(dlg, full, f.pattern)) MessageBeep(0);
    return;
  }
  if (has_wildcard(full)) {
    // A pattern is listed, not taken as the file.
    std::string dir, pattern;
    split_path(full, dir, pattern);
    // A wildcard in the directory part cannot be listed, so it just beeps and the dialog stays
    // open.
    if (has_wildcard(dir) || !list_directory(dlg, dir, pattern)) MessageBeep(0);
    return;
  }
  if (!f.pictures && !MacroFileDescriptionValid(full)) {
    MessageBeep(0);
    return;
  }
  f.chosen = full;
  EndDialog(dlg, 100);
}

}  // namespace

BOOL CALLBACK FDLGGETFILENAME(HWND dlg, UINT m, WPARAM wp, LPARAM lp) {
  State& s = st();
  FileDialog& f = fdlg();
  switch (m) {
    case WM_INITDIALOG: {
      f = FileDialog{};
      f.pictures = lp != 0;
      f.pattern = f.pictures ? "*.bmp;*.ico" : "*.rcd";
      char cwd[260] = {};
      // Saved before the first listing, because each listing changes the current directory and
      // restore_cwd returns to this one.
      f.saved_cwd = _getcwd(cwd, sizeof cwd) ? cwd : "";
      // Each kind starts where its own field's file lies.
      std::string dir, name;
      split_path(item_text(f.pictures ? 206 : 212, 80), dir, name);
      if (dir.empty()) dir = f.pictures ? program_dir_dos() : s.config_dir;
      if (name.empty()) name = f.pattern;
      SetWindowText(dlg, text(f.pictures ? 801 : 802).c_str());
      SetDlgItemText(dlg, 100, text(67).c_str());
      ShowWindow(GetDlgItem(dlg, 112), SW_HIDE);
      if (f.pictures) {
        ShowWindow(GetDlgItem(dlg, 106), SW_HIDE);
        ShowWindow(GetDlgItem(dlg, 125), SW_HIDE);
      }
      SendDlgItemMessage(dlg, 102, EM_LIMITTEXT, 100, 0);
      // When the field's directory no longer exists, the listing falls back to the one the process
      // was in.
      if (!list_directory(dlg, dir, name)) list_directory(dlg, f.saved_cwd, name);
      if (!f.pictures && !has_wildcard(name)) show_description(dlg, full_name(name));
      SendDlgItemMessage(dlg, 102, EM_SETSEL, 0, MAKELONG(0, -1));
      SetFocus(GetDlgItem(dlg, 102));
      // FALSE tells the dialog manager that the focus has already been set; TRUE would move it to
      // the first control.
      return FALSE;
    }
    case WM_COMMAND: {
      const int id = static_cast<int>(wp);
      // In these 16-bit style messages the control id is `wp`, and the notification code is the
      // high word of `lp`.
      const UINT code = HIWORD(lp);
      switch (id) {
        case 100: file_dialog_ok(dlg); return TRUE;
        case 101:
        case IDCANCEL: EndDialog(dlg, 101); return TRUE;
        case 112: EndDialog(dlg, 112); return TRUE;
        case 104:
          if (code == LBN_SELCHANGE) {
            char picked[260] = {};
            DlgDirSelectEx(dlg, picked, sizeof picked, 104);
            std::string dir, typed;
            split_path(dlg_text(dlg, 102), dir, typed);
            // The picked directory or drive comes back ready to be joined to a name, so the
            // pattern is put right after it. A pattern typed by the user is kept; a plain file
            // name is replaced by the dialog's own pattern.
            SetDlgItemText(dlg, 102, (std::string(picked) + (has_wildcard(typed) ? typed : f.pattern)).c_str());
            SetDlgItemText(dlg, 106, "");
          } else if (code == LBN_DBLCLK) {
            // The first click of the double click has already put the entry in field 102, so OK
            // handles it like a typed name.
            file_dialog_ok(dlg);
          }
          return TRUE;
        case 105:
          if (code == LBN_SELCHANGE) {
            char picked[260] = {};
            DlgDirSelectEx(dlg, picked, sizeof picked, 105);
            SetDlgItemText(dlg, 102, picked);
            show_description(dlg, full_name(picked));
          } else if (code == LBN_DBLCLK) {
            file_dialog_ok(dlg);
          }
          return TRUE;
        default: return FALSE;
      }
    }
    case WM_CLOSE: EndDialog(dlg, 101); return TRUE;
    default: return FALSE;
  }
}

namespace {

// The pad's file dialog for pictures or macro files; the full path chosen.
bool choose_file(bool pictures, std::string& chosen) {
  State& s = st();
  const int r = DialogBoxParam(s.own, "FILEOPEN", s.props, &FDLGGETFILENAME, pictures ? 1 : 0);
  // Done once more after the dialog, whichever way it closed, so the process is back in its own
  // directory before anything else runs.
  restore_cwd();
  // file_dialog_ok ends the dialog with 100; any other result, including a dialog that could not
  // be made, leaves `chosen` untouched.
  if (r != 100) return false;
  chosen = fdlg().chosen;
  return true;
}

// Only asks for the change of mode. The windows stay until step finds WM_QUIT and on_quit rebuilds
// them, but s.edit changes at once, so the file has to be written before this call.
void restart(bool edit) {
  State& s = st();
  s.restart = true;
  s.edit = edit;
  PostQuitMessage(0);
}

void new_or_copy(bool copy) {
  State& s = st();
  bool& guard = copy ? s.in_copy : s.in_new;
  // Resizing, focus changes and the message box below can bring messages back into this window, so
  // a second New or Copy is refused while one is under way.
  if (guard) return;
  guard = true;
  if (first_free_slot(s.padm) < 0 || (copy && s.selected == kNoButton)) {
    if (first_free_slot(s.padm) < 0) {
      std::string t = text(800);
      if (!t.empty()) MessageBox(s.pad, t.c_str(), text(807).c_str(), MB_OK | MB_ICONSTOP);
    }
    guard = false;
    return;
  }
  RECT r = window_rect(s.pad);
  if (!copy) {
    // The size before the pad grows, to which cancel_edits shrinks it again.
    s.new_rect = {r.left, r.top, r.right - r.left, r.bottom - r.top};
    s.new_enlarged = true;
  }
  // The pad grows downward first, and WM_SIZE moves the strip during this call. With the strip's
  // top at 100 it moves to 138, and the new button at 138 - 38 = 100 fills the space just gained.
  MoveWindow(s.pad, r.left, r.top, r.right - r.left, r.bottom - r.top + kNewSize, TRUE);
  write_main_rect();
  // Taken now, because s.selected moves on to the new slot further down.
  int source = s.selected;
  if (!copy) take_selection_away();
  int slot = copy ? copy_button(s.padm, source, strip_top()) : new_button(s.padm, strip_top());
  if (slot >= 0) {
    if (copy) {
      PadButton& src = s.padm.buttons[static_cast<size_t>(source)];
      src.selected_look = true;  // let select_button take it away with its frame
      select_button(source, false);
    }
    PadButton& b = s.padm.buttons[static_cast<size_t>(slot)];
    b.selected_look = true;
    create_button(slot, true);
    SetFocus(b.window);
    s.selected = slot;
    show_properties(true);
  }
  guard = false;
}

void delete_selected() {
  State& s = st();
  if (s.in_delete || !s.edit || s.selected == kNoButton) return;
  s.in_delete = true;
  PadButton& b = s.padm.buttons[static_cast<size_t>(s.selected)];
  // The window goes first: delete_button clears the record and with it the handle.
  if (b.window) DestroyWindow(b.window);
  delete_button(s.padm, s.selected);
  s.selected = kNoButton;
  show_properties(false);
  s.in_delete = false;
}

// Keeps the place of the properties window in [Config] UpLeft of the pad file, where
// create_properties reads it the next time.
void write_upleft() {
  State& s = st();
  if (!s.props) return;
  RECT r = window_rect(s.props);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d %d", static_cast<int>(r.left), static_cast<int>(r.top));
  WritePrivateProfileString("Config", "UpLeft", buf, s.pad_file.c_str());
}

// Puts the table and granularity from the start of the editing back, shrinks the pad if New had
// enlarged it, and writes the file from that. The steps depend on their order: the pad has its
// size before the rectangle is written, and restart comes last because writing the buttons needs
// edit mode. The old button windows, no longer in the table, go with the pad.
void cancel_edits() {
  State& s = st();
  s.padm.buttons = s.undo;
  s.padm.granularity = s.undo_granularity;
  if (s.new_enlarged) {
    RECT r = window_rect(s.pad);
    MoveWindow(s.pad, r.left, r.top, s.new_rect.w, s.new_rect.h, TRUE);
  }
  WritePadFile();
  write_upleft();
  write_main_rect();
  restart(false);
}

void ok_edits() {
  WritePadFile();
  write_upleft();
  restart(false);
}

// Help topics of the properties window's controls, 0 for none.
DWORD help_topic(int id) {
  static const struct {
    int from, to;
    DWORD topic;
  } kTopics[] = {{200, 201, 3005}, {203, 204, 3010}, {205, 206, 3015}, {207, 207, 3020}, {209, 210, 3025},
                 {211, 212, 3030}, {213, 213, 3035}, {214, 215, 3040}, {216, 216, 3045}, {217, 217, 3050},
                 {218, 218, 3055}, {219, 219, 3060}, {220, 220, 3065}, {221, 221, 3070}};
  // The first range that holds the id wins: 206 lies in 205 to 206 and gives 3015.
  for (const auto& t : kTopics)
    if (id >= t.from && id <= t.to) return t.topic;
  return 0;
}

void end_help_mode() {
  State& s = st();
  s.help_mode = s.help_shown = false;
  SetCursor(LoadCursor(0, IDC_ARROW));
}

// In help mode a click on a control opens its topic instead of acting.
bool help_click(const MSG& msg) {
  State& s = st();
  if (!s.help_mode || !s.props || (msg.message != WM_LBUTTONDOWN && msg.message != WM_LBUTTONDBLCLK))
    return false;
  // Returning true drops the click, so in help mode the window's empty area reacts to nothing.
  if (msg.hwnd == s.props) return true;  // a click elsewhere does nothing
  // A click can land on a window inside a control, such as the edit part of a combo box. Climbing
  // to the direct child of the properties window finds the control whose id has a topic.
  HWND control = msg.hwnd;
  while (control && GetParent(control) != s.props) control = GetParent(control);
  if (!control) return false;
  if (DWORD topic = help_topic(GetDlgCtrlID(control))) {
    WinHelp(s.props, s.help_file.c_str(), HELP_CONTEXT, topic);
    // step ends help mode at the next idle moment once this is set, so one topic is shown for each
    // use.
    s.help_shown = true;
  }
  return true;
}

// The window procedure of the properties window. Each change goes straight into the selected
// button's record, so OK only has to write the file, and Cancel has to bring the undo copy back.
// `b` is null without a selection, and the cases that touch a button test for that.
LRESULT FTAPBOXCONFIG(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  State& s = st();
  switch (m) {
    case WM_ERASEBKGND:
      if (s.vlm_proc) return CallWindowProc(s.vlm_proc, w, m, wp, lp);
      break;
    case WM_QUERYNEWPALETTE: return static_cast<LRESULT>(RealizePadPalette(w, true));
    case WM_MOVE:
      // create_properties places the window before it shows it, and that first move is not a new
      // position to keep.
      if (IsWindowVisible(w)) write_upleft();
      break;
    case WM_CLOSE:
      // Closing the window counts as Cancel; the default handling would destroy it without a
      // restart.
      cancel_edits();
      return 0;
    case WM_COMMAND: {
      const UINT id = wp, code = HIWORD(lp);
      PadButton* b = s.selected != kNoButton ? &s.padm.buttons[static_cast<size_t>(s.selected)] : nullptr;
      switch (id) {
        case 201:
          if (code == EN_CHANGE && b && !s.filling) {
            b->info = item_text(201, 80);
            redraw_strip();
          }
          return 0;
        case 203:
          if (b && code == BN_CLICKED) {
            show(204, true);
            show(206, false);
            show(207, false);
            // A picture's path makes no sense as a label, so the name starts empty. Clicking Text
            // on a button that is a text button already keeps its label.
            if (b->type != kText) {
              b->type = kText;
              b->picture.reset();
              b->name.clear();
            }
            s.filling = true;
            SetDlgItemText(w, 204, b->name.c_str());
            s.filling = false;
            repaint_selected();
          }
          return 0;
        case 204:
          if (code == EN_CHANGE && b && !s.filling) {
            b->name = item_text(204, 80);
            SetWindowText(b->window, b->name.c_str());
            repaint_selected();
          }
          return 0;
        case 205:
          if (b && code == BN_CLICKED) {
            show(204, false);
            show(206, true);
            show(207, true);
            if (b->type == kText) {
              b->type = kBitmap;
              b->name.clear();
              SetWindowText(b->window, "");
            }
            s.filling = true;
            SetDlgItemText(w, 206, b->name.c_str());
            s.filling = false;
          }
          return 0;
        case 206:
          // Loaded when the field is left, not at every keystroke.
          if (code == EN_KILLFOCUS && b && !s.filling) take_picture_name(item_text(206, 80));
          return 0;
        case 207: {
          std::string f;
          if (b && choose_file(true, f)) {
            s.filling = true;
            SetDlgItemText(w, 206, upper(f).c_str());
            s.filling = false;
            // The field was filled under `filling` and need not lose the focus now, so the picture
            // is taken at once.
            take_picture_name(f);
          }
          return 0;
        }
        case 209:
          if (b && code == BN_CLICKED) {
            show(210, true);
            show(212, false);
            show(213, false);
            // A change of kind drops what belonged to the other kind. Clicking the kind already
            // chosen changes only which fields are visible.
            if (b->kind == kMacro) {
              b->kind = kFunction;
              b->function = -1;
              b->macro.clear();
              SendDlgItemMessage(w, 210, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
            }
          }
          return 0;
        case 210:
          if (b && code == CBN_SELCHANGE) {
            LRESULT at = SendDlgItemMessage(w, 210, CB_GETCURSEL, 0, 0);
            if (at >= 0) {
              b->kind = kFunction;
              // The item data is the row in the function table, the same number send_button posts.
              b->function = static_cast<int>(SendDlgItemMessage(w, 210, CB_GETITEMDATA, static_cast<WPARAM>(at), 0));
            }
          }
          return 0;
        case 211:
          if (b && code == BN_CLICKED) {
            show(210, false);
            show(212, true);
            show(213, true);
            if (b->kind == kFunction) {
              b->kind = kMacro;
              b->function = -1;
              b->macro.clear();
              s.filling = true;
              SetDlgItemText(w, 212, "");
              s.filling = false;
            }
          }
          return 0;
        case 212:
          if (code == EN_CHANGE && b && !s.filling) {
            b->kind = kMacro;
            b->macro = item_text(212, 80);
          }
          return 0;
        case 213: {
          std::string f;
          if (b && choose_file(false, f)) {
            b->kind = kMacro;
            b->macro = f.substr(0, 80);
            s.filling = true;
            SetDlgItemText(w, 212, b->macro.c_str());
            s.filling = false;
          }
          return 0;
        }
        case 215:
          if (code == EN_CHANGE && !s.filling) {
            std::string v = item_text(215, 2);
            // Typing adds one character at a time, so testing the last one is enough while the
            // user types at the end. The bad character is removed under `filling`, and the caret
            // goes behind the one digit that can remain.
            if (!v.empty() && !isdigit(static_cast<unsigned char>(v.back()))) {
              MessageBeep(0);
              v.pop_back();
              s.filling = true;
              SetDlgItemText(w, 215, v.c_str());
              SendDlgItemMessage(w, 215, EM_SETSEL, 0, MAKELONG(1, 1));
              s.filling = false;
            } else if (!v.empty()) {
              // "0" becomes 1, since the grid functions need at least 1. An empty field leaves the
              // granularity as it was.
              s.padm.granularity = std::max(1, atoi(v.c_str()));
            }
          }
          return 0;
        case 216: new_or_copy(false); return 0;
        case 217: new_or_copy(true); return 0;
        case 218: delete_selected(); return 0;
        case 219: WinHelp(w, s.help_file.c_str(), HELP_CONTEXT, 3000); return 0;
        case 510: {
          s.help_mode = true;
          HCURSOR help = LoadCursor(s.own, "HelpCur");
          SetCursor(help ? help : LoadCursor(0, IDC_CROSS));
          return 0;
        }
        case 520:
          // The first use of this command leaves help mode; without help mode it cancels the
          // editing.
          if (s.help_mode) {
            end_help_mode();
            return 0;
          }
          cancel_edits();
          return 0;
        case 220: cancel_edits(); return 0;
        case 221: ok_edits(); return 0;
        default: break;
      }
      break;
    }
    default: break;
  }
  // The class is used by a dialog template, so messages not handled here go to DefDlgProc and not
  // to DefWindowProc.
  return DefDlgProc(w, m, wp, lp);
}

// ---- Button subclass ----------------------------------------------------------

void start_drag(int slot, POINT grab_at) {
  State& s = st();
  if (slot < 0 || slot >= kSlots) return;
  PadButton& b = s.padm.buttons[static_cast<size_t>(slot)];
  const bool framed = b.selected_look;
  s.grab = grab_at;
  // The click position counts from the client area, which begins inside the frame, while b.x and
  // b.y are the outer corner. Adding the frame gives the distance from that corner.
  if (framed) {
    s.grab.x += s.frame_x;
    s.grab.y += s.frame_y;
  }
  RECT c;
  GetClientRect(s.pad, &c);
  POINT tl{c.left, c.top};
  ClientToScreen(s.pad, &tl);
  // Keeps the pointer where the whole button stays inside the pad and above the strip. In a client
  // area 200 wide, a button 38 wide grabbed at 10 may move the pointer from 10 to 172, so x runs
  // from 0 to 162. The 1 is added because the right and bottom edges of a clip rectangle are
  // outside it.
  RECT clip{tl.x + s.grab.x, tl.y + s.grab.y, tl.x + c.right + s.grab.x - b.w + 1,
            tl.y + c.bottom + s.grab.y - b.h - strip_height() + 1};
  ClipCursor(&clip);
  redraw_strip();
  s.drag_w = b.w;
  s.drag_h = b.h;
  // Posted and not called: selecting destroys and remakes the button's window, and that window's
  // procedure is still running here.
  PostMessage(s.pad, WM_COMMAND, kCmdDrag, MAKELONG(0, slot));
}

// The procedure put in front of the standard one for all pad buttons. In view mode it sends the
// button on a press and tracks the mouse for the strip; in edit mode it turns the press into a
// drag and keeps the record's place and size in step with the window.
LRESULT FNEWBUTTONPROC(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  State& s = st();
  const int slot = slot_of(w);
  WNDPROC std_proc = s.std_button ? s.std_button : DefWindowProc;
  if (slot < 0) return CallWindowProc(std_proc, w, m, wp, lp);
  PadButton& b = s.padm.buttons[static_cast<size_t>(slot)];
  if (!s.edit) {
    switch (m) {
      case WM_LBUTTONDOWN:
      case WM_LBUTTONDBLCLK: {
        // A double click is passed on as a plain press, so two quick clicks press and send twice.
        LRESULT r = CallWindowProc(std_proc, w, WM_LBUTTONDOWN, wp, lp);
        send_button(b);
        return r;
      }
      case WM_LBUTTONUP:
      case WM_RBUTTONUP: {
        LRESULT r = CallWindowProc(std_proc, w, m, wp, lp);
        // Comes after the standard procedure has finished the release, so that the button is done
        // with the mouse when the focus goes to the session.
        owner_to_top();
        return r;
      }
      case WM_MOUSEMOVE:
        if (s.hover != slot) {
          s.hover = slot;
          redraw_strip();
        }
        break;
      default: break;
    }
    return CallWindowProc(std_proc, w, m, wp, lp);
  }
  switch (m) {
    case WM_LBUTTONDOWN: {
      CallWindowProc(std_proc, w, m, wp, lp);
      // Posted before start_drag posts its own command, so the pad takes the old selection away
      // first and then selects this button.
      if (s.selected != kNoButton && s.selected != slot)
        PostMessage(s.pad, WM_COMMAND, kCmdDeselect, MAKELONG(0, s.selected));
      // Ends the press at once: the standard button gives up the mouse, which the pad itself will
      // capture for the drag.
      CallWindowProc(std_proc, w, WM_LBUTTONUP, wp, lp);
      s.selected = slot;
      // The coordinates are signed 16-bit values; without the casts a small negative one would
      // become a number near 65535.
      start_drag(slot, {static_cast<LONG>(static_cast<short>(LOWORD(lp))), static_cast<LONG>(static_cast<short>(HIWORD(lp)))});
      return 0;
    }
    case WM_SETFOCUS:
      // Reaching a button by keyboard selects it as well, so the one selected before is given back
      // here too.
      if (s.selected != kNoButton && s.selected != slot)
        PostMessage(s.pad, WM_COMMAND, kCmdDeselect, MAKELONG(0, s.selected));
      s.selected = slot;
      break;
    case WM_GETMINMAXINFO: {
      auto* mm = reinterpret_cast<MINMAXINFO*>(lp);
      RECT c;
      GetClientRect(s.pad, &c);
      const int g = s.padm.granularity;
      // The button may be as wide as the pad and as tall as the space between its own top and the
      // strip. The smallest size comes from min_button_side, the same sum as the grid uses.
      mm->ptMaxSize = {c.right, c.bottom - strip_height() - b.y};
      mm->ptMaxPosition = {0, 0};
      mm->ptMinTrackSize = {min_button_side(s.frame_x, g), min_button_side(s.frame_y, g)};
      mm->ptMaxTrackSize = mm->ptMaxSize;
      return 0;
    }
    case WM_SIZE:
      // Only a button with the sizing frame can be resized by the user; other size messages go to
      // the standard procedure.
      if (b.selected_look) {
        const int g = std::max(1, s.padm.granularity);
        // The client size is rounded down to the grid. With a grid of 5 and frames of 4, a client
        // of 33 x 31 becomes 30 x 30, and the window should then be 38 x 38.
        const int cw = LOWORD(lp) / g * g, ch = HIWORD(lp) / g * g;
        RECT r = window_rect(w);
        POINT tl{r.left, r.top};
        ScreenToClient(s.pad, &tl);
        // Dragging the left or top edge moves the corner too, so the position is taken along with
        // the size.
        b.x = tl.x;
        b.y = tl.y;
        const int want_w = cw + 2 * s.frame_x, want_h = ch + 2 * s.frame_y;
        if (want_w == r.right - r.left && want_h == r.bottom - r.top) {
          b.w = want_w;
          b.h = want_h;
          if (b.type != kText) load_picture(b, false);
          InvalidateRect(w, nullptr, TRUE);
        } else {
          // The window is brought to the grid size, which sends WM_SIZE again. That second pass
          // finds the sizes equal, stores them and ends the exchange, so nothing is stored for the
          // size in between.
          SetWindowPos(w, 0, 0, 0, want_w, want_h, SWP_NOMOVE | SWP_NOZORDER);
        }
        return 0;
      }
      break;
    case WM_NCPAINT:
      if (b.selected_look) {
        HDC dc = GetWindowDC(w);
        RECT r = window_rect(w);
        // A window device context counts from the window's own corner, so the screen rectangle is
        // moved to 0, 0 before drawing.
        OffsetRect(&r, -r.left, -r.top);
        FillRect(dc, &r, s.border);
        FrameRect(dc, &r, s.frame);
        ReleaseDC(w, dc);
        return 0;
      }
      break;
    default: break;
  }
  return CallWindowProc(std_proc, w, m, wp, lp);
}

// ---- Pad window ----------------------------------------------------------------

LRESULT FTAPBOXWNDPROC(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  State& s = st();
  switch (m) {
    case WM_CREATE:
    case WM_INITDIALOG:
      SetWindowText(w, text(807).c_str());
      // QPActive in NB400.INI is set when the pad opens in view mode and reset in WM_CLOSE;
      // opening in edit mode leaves it alone.
      if (!s.edit) WritePrivateProfileString("Display", "QPActive", "Yes", s.nb400_ini.c_str());
      if (HWND cfg = FindWindow("JBConfig", nullptr)) PostMessage(cfg, WM_SETFOCUS, 0, 0);
      break;
    case WM_MOVE:
      // ReadPadFile moves the pad before it is shown, and that move only repeats what the file
      // already says.
      if (IsWindowVisible(w)) write_main_rect();
      break;
    case WM_SIZE:
      // The first size messages come while the pad is being made, before run_cycle has created the
      // strip.
      if (s.strip) {
        RECT c;
        GetClientRect(w, &c);
        MoveWindow(s.strip, 0, c.bottom - strip_height(), c.right, strip_height(), TRUE);
      }
      break;
    case WM_ACTIVATE:
      if (LOWORD(wp) && static_cast<HWND>(LOWORD(lp)) == s.props && s.props) return 0;
      break;
    case WM_CLOSE:
      write_main_rect();
      if (!s.edit) WritePrivateProfileString("Display", "QPActive", "No", s.nb400_ini.c_str());
      // Tells on_quit that this quit ends the program. on_quit writes the pad file while the pad
      // window still exists.
      s.restart = false;
      PostQuitMessage(0);
      return 0;
    case WM_ERASEBKGND: {
      RECT r;
      GetClientRect(w, &r);
      FillRect(reinterpret_cast<HDC>(wp), &r, s.face);
      return 1;
    }
    case WM_MEASUREITEM: return 1;
    case WM_PALETTECHANGED:
      // The pad's own palette change comes back as this message; answering it would realize the
      // palette again and again.
      if (reinterpret_cast<HWND>(wp) == w) break;
      RealizePadPalette(w, true);
      return 0;
    case WM_QUERYNEWPALETTE: return static_cast<LRESULT>(RealizePadPalette(w, true));
    case WM_DRAWITEM: draw_button(reinterpret_cast<const DRAWITEMSTRUCT*>(lp)); return TRUE;
    case WM_SYSCOLORCHANGE: make_objects(); break;
    case WM_WININICHANGE: read_metrics(); break;
    case WM_GETMINMAXINFO: {
      auto* mm = reinterpret_cast<MINMAXINFO*>(lp);
      Size2 t = pad_min_track(s.padm, s.frame_x, s.frame_y, s.menu_h, strip_height());
      // Keeps the user from making the pad so small that a button in use would be cut off.
      mm->ptMinTrackSize = {t.cx, t.cy};
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_NCLBUTTONDOWN:
    case WM_RBUTTONDOWN:
      // A click beside the buttons drops the selection. During a drag the pad has captured the
      // mouse, so clicks that arrive then are not meant for the background.
      if (s.edit && !s.dragging) take_selection_away();
      break;
    case WM_MOUSEMOVE:
      if (s.edit) {
        if (s.dragging && s.selected != kNoButton) {
          PadButton& b = s.padm.buttons[static_cast<size_t>(s.selected)];
          const int g = std::max(1, s.padm.granularity);
          // The pointer minus the grab distance is the button's corner, rounded down to the grid:
          // pointer 57, grab 10 and grid 5 give 47 and then 45. The record is changed before the
          // window, so both agree.
          b.x = snap(static_cast<short>(LOWORD(lp)) - s.grab.x, g);
          b.y = snap(static_cast<short>(HIWORD(lp)) - s.grab.y, g);
          MoveWindow(b.window, b.x, b.y, b.w, b.h, TRUE);
        }
      } else if (s.hover != -1) {
        s.hover = -1;
        redraw_strip();
      }
      break;
    case WM_LBUTTONUP:
      if (s.edit) {
        if (s.dragging) {
          // Ends what kCmdDrag and start_drag set up: the capture, the clipping of the pointer and
          // its shape. Left in place, the clipping would confine the pointer after the drag.
          s.dragging = false;
          ReleaseCapture();
          ClipCursor(nullptr);
          SetCursor(LoadCursor(0, IDC_ARROW));
          if (s.selected != kNoButton)
            InvalidateRect(s.padm.buttons[static_cast<size_t>(s.selected)].window, nullptr, TRUE);
        }
      } else {
        owner_to_top();
      }
      break;
    case WM_SYSCOMMAND:
      if (wp == kCmdEditMode) {
        // Leaving edit mode by the menu keeps the edits, as OK does. The write must come before
        // restart, which changes s.edit.
        if (s.edit) WritePadFile();
        restart(!s.edit);
        return 0;
      }
      if (wp == kCmdHelp) {
        WinHelp(w, s.help_file.c_str(), HELP_INDEX, 0);
        return 0;
      }
      break;
    case WM_COMMAND:
      if (wp == kCmdDeselect) {
        int slot = HIWORD(lp);
        select_button(slot, false);
        // By the time this posted command arrives, s.selected usually names the next button
        // already, and then it must stay.
        if (s.selected == slot) s.selected = kNoButton;
        return 0;
      }
      if (wp == kCmdDrag) {
        int slot = HIWORD(lp);
        select_button(slot, true);
        s.selected = slot;
        s.dragging = true;
        // select_button has replaced the window that was pressed, so the pad takes the mouse
        // itself and moves the button from its own WM_MOUSEMOVE.
        SetCapture(w);
        HCURSOR move = LoadCursor(s.own, "MoveCur");
        SetCursor(move ? move : LoadCursor(0, IDC_SIZE));
        return 0;
      }
      break;
    default: break;
  }
  return DefDlgProc(w, m, wp, lp);
}

BOOL FENUMKX400WNDS(HWND w, LPARAM lp) {
  char cls[32] = {};
  GetClassName(w, cls, sizeof cls);
  if (strcasecmp(cls, "KX400DSP5250") == 0) {
    *reinterpret_cast<HWND*>(lp) = w;
    // FALSE stops the enumeration, so the first session window found is the one returned.
    return FALSE;
  }
  return TRUE;
}

HWND find_session() {
  HWND found = 0;
  EnumWindows(&FENUMKX400WNDS, reinterpret_cast<LPARAM>(&found));
  return found;
}

bool is_session(HWND w) {
  char cls[32] = {};
  return w && GetClassName(w, cls, sizeof cls) && strcasecmp(cls, "KX400DSP5250") == 0;
}

void set_owner(HWND owner) {
  State& s = st();
  s.owner = owner;
  // An owned window stays above its owner, which keeps the pad in front of the session it serves.
  SetWindowWord(s.pad, GWW_HWNDPARENT, owner);
}

// ---- Run cycle -------------------------------------------------------------------

bool create_properties() {
  State& s = st();
  s.props = CreateDialog(s.lang, "TapBoxConfig", 0, nullptr);
  if (!s.props) {
    // The pad's own text: 4 of the language library belongs to the keyboard maps.
    std::string t = text(4, s.own);
    if (!t.empty()) MessageBox(0, t.c_str(), text(807).c_str(), MB_OK | MB_ICONEXCLAMATION | MB_SYSTEMMODAL);
    return false;
  }
  SetWindowText(s.props, (text(807) + text(804)).c_str());
  for (int id : {201, 204, 206, 212}) SendDlgItemMessage(s.props, id, EM_LIMITTEXT, 80, 0);
  SendDlgItemMessage(s.props, 215, EM_LIMITTEXT, 2, 0);
  s.filling = true;
  SetDlgItemText(s.props, 215, std::to_string(s.padm.granularity).c_str());
  s.filling = false;
  char up[32] = {};
  GetPrivateProfileString("Config", "UpLeft", "308 4", up, sizeof up, s.pad_file.c_str());
  // These values stay when the stored text has no readable numbers.
  int x = 308, y = 4;
  std::sscanf(up, "%d %d", &x, &y);
  SetWindowPos(s.props, 0, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  // When the program starts in edit mode, the pad window that normally reads the file does not
  // exist yet, but the undo copy below needs the buttons. rect_read keeps ReadPadFile from reading
  // them a second time.
  if (!s.rect_read) {
    read_pad_file(s.pad_file, s.table, s.screen_w, s.screen_h, s.padm);
    s.rect_read = true;
  }
  s.undo_granularity = s.padm.granularity;
  s.undo_rect = s.padm.rect;
  s.undo = undo_copy(s.padm);
  s.new_enlarged = false;
  s.selected = kNoButton;
  show_properties(false);
  HWND combo = GetDlgItem(s.props, 210);
  for (size_t i = 0; i < s.table.rows.size(); ++i) {
    LRESULT at = SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.table.rows[i].display.c_str()));
    // The row number goes with the entry, since a sorted list puts the names in another order than
    // the table.
    SendMessage(combo, CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(i));
  }
  ShowWindow(s.props, SW_SHOW);
  return true;
}

// Builds the windows for the mode in s.edit and returns false when one of the two dialogs cannot
// be made; the caller then ends the program. The properties window comes first because it owns the
// pad in edit mode, and the strip comes after ReadPadFile has given the pad its size.
bool run_cycle() {
  State& s = st();
  // The session may have closed since the last cycle.
  if (s.owner && !IsWindow(s.owner)) s.owner = 0;
  s.restart = false;
  s.hover = -1;
  if (s.edit && !create_properties()) return false;
  s.pad = CreateDialog(s.own, s.edit ? "TapBoxEdit" : "TapBox", s.edit ? s.props : 0, nullptr);
  if (!s.pad) return false;
  // Read by start in a second copy of the program, which cannot see this one's State.
  SetWindowWord(s.pad, kEditWord, s.edit ? 1 : 0);
  RECT dlu{0, 0, 4, 8};
  // Turns 4 x 8 dialog units into pixels of the pad's font. strip_height depends on it, so it is
  // done before the strip is made.
  MapDialogRect(s.pad, &dlu);
  s.dlu4x = dlu.right;
  s.dlu8y = dlu.bottom;
  ReadPadFile(s.pad);
  RECT c;
  GetClientRect(s.pad, &c);
  s.strip = CreateWindow("JotboardInfoWind", "", WS_CHILD | WS_VISIBLE, 0, c.bottom - strip_height(), c.right,
                         strip_height(), s.pad, static_cast<HMENU>(kStripId), 0, nullptr);
  ShowWindow(s.strip, SW_SHOW);
  HMENU sys = GetSystemMenu(s.pad, FALSE);
  if (sys) {
    AppendMenu(sys, MF_SEPARATOR, 0, nullptr);
    AppendMenu(sys, MF_STRING | (s.edit ? MF_CHECKED : 0), kCmdEditMode, text(803).c_str());
    AppendMenu(sys, MF_STRING, kCmdHelp, text(805).c_str());
  }
  if (!s.edit) {
    // In view mode the pad belongs to a session window when there is one; without one, idle
    // decides what happens next.
    if (HWND session = find_session()) set_owner(session);
  }
  ShowWindow(s.pad, SW_SHOWNORMAL);
  SetCursor(LoadCursor(0, IDC_ARROW));
  return true;
}

// Takes down the windows of one cycle and forgets their handles. The model, the palettes and the
// libraries stay for the next cycle.
void teardown_windows() {
  State& s = st();
  s.palette.building = false;
  if (s.pad) {
    // The owner is another window, often of another program, so the tie is cut before the pad is
    // destroyed.
    SetWindowWord(s.pad, GWW_HWNDPARENT, 0);
    DestroyWindow(s.pad);
  }
  if (s.props) DestroyWindow(s.props);
  s.pad = s.props = s.strip = 0;
  s.dragging = false;
  for (PadButton& b : s.padm.buttons) b.window = 0;
}

// Frees everything a run has taken. start also calls it when it fails half way, so each handle is
// tested before use and cleared after it. Windows go before the drawing objects they use, and the
// libraries go near the end.
void end_program() {
  State& s = st();
  teardown_windows();
  if (s.vlm_dialog && IsWindow(s.vlm_dialog)) DestroyWindow(s.vlm_dialog);
  s.vlm_dialog = 0;
  s.vlm_proc = nullptr;
  // Must come before the loop below deletes the saved palette. The pad is gone by now, so window
  // 0, the whole screen, supplies the device context.
  RealizePadPalette(0, false);
  for (HPALETTE* p : {&s.pad_palette, &s.system_palette}) {
    if (*p) DeleteObject(*p);
    *p = 0;
  }
  for (PadButton& b : s.padm.buttons) b.picture.reset();
  delete_objects();
  if (s.info_font) DeleteObject(s.info_font);
  s.info_font = 0;
  if (s.lang) FreeLibrary(s.lang);
  if (s.keys) FreeLibrary(s.keys);
  if (s.own) FreeLibrary(s.own);
  s.lang = s.keys = s.own = 0;
  // The slot is given back only when start had obtained it; number 4 is the one it asked for.
  if (s.lr_slot) LR_FREERESOURCES(4);
  s.lr_slot = false;
}

void on_quit() {
  State& s = st();
  // On a restart the code that asked for it has already written the file, and s.edit now names the
  // next mode. Otherwise the file is written here, while the pad still has its window and
  // rectangle.
  if (!s.restart) WritePadFile();
  const bool again = s.restart;
  teardown_windows();
  for (PadButton& b : s.padm.buttons) b.picture.reset();
  // If the next cycle cannot build its windows, the program ends as if no restart had been asked
  // for.
  if (again && run_cycle()) return;
  end_program();
  end_with(0);
}

// ---- Start-up pieces ----------------------------------------------------------------

std::string program_dir_dos() {
  std::string dos;
  nbwin::dos::from_host(nbwin::dirs::program_dir(), dos);
  return dos;
}

// The first file of the program directory named `base` with any extension.
std::string first_named(const std::string& base) {
  DIR* d = opendir(nbwin::dirs::program_dir().c_str());
  if (!d) return "";
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    // For the base "nb400lng" this takes "NB400LNG.ENU" but not "nb400lng" alone or a name with a
    // second dot.
    if (n.size() > base.size() + 1 && strncasecmp(n.c_str(), base.c_str(), base.size()) == 0 &&
        n[base.size()] == '.' && n.find('.', base.size() + 1) == std::string::npos)
      names.push_back(n);
  }
  closedir(d);
  // readdir gives no fixed order; sorting makes the choice the same each time.
  std::sort(names.begin(), names.end());
  return names.empty() ? "" : names.front();
}

bool load_rcdata(HINSTANCE m, const char* name, std::span<const uint8_t>& out) {
  HRSRC r = FindResource(m, name, RT_RCDATA);
  HGLOBAL g = r ? LoadResource(m, r) : 0;
  auto* p = g ? static_cast<const uint8_t*>(LockResource(g)) : nullptr;
  if (!p) return false;
  // The span points into the loaded library and copies nothing, so it can be used only while that
  // library stays loaded. build_function_table copies what it needs.
  out = std::span<const uint8_t>(p, SizeofResource(m, r));
  return true;
}

LRESULT pad_class_proc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return FTAPBOXWNDPROC(w, m, wp, lp); }

void register_classes() {
  State& s = st();
  WNDCLASS wc{};
  wc.style = CS_BYTEALIGNWINDOW | CS_CLASSDC | CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = &pad_class_proc;
  // Two bytes beyond what a dialog needs, for the word at kEditWord.
  wc.cbWndExtra = DLGWINDOWEXTRA + 2;
  wc.lpszClassName = "Jotboard";
  wc.hCursor = LoadCursor(0, IDC_ARROW);
  RegisterClass(&wc);
  WNDCLASS info{};
  info.style = CS_HREDRAW | CS_VREDRAW;
  info.lpfnWndProc = &FINFOWNDPROC;
  info.lpszClassName = "JotboardInfoWind";
  info.hCursor = LoadCursor(0, IDC_ARROW);
  RegisterClass(&info);
  WNDCLASS cfg{};
  cfg.style = CS_HREDRAW | CS_VREDRAW;
  cfg.lpfnWndProc = &FTAPBOXCONFIG;
  cfg.cbWndExtra = DLGWINDOWEXTRA;
  cfg.lpszClassName = "JBConfig";
  cfg.hIcon = LoadIcon(s.own, "AppIcon");
  cfg.hCursor = LoadCursor(0, IDC_ARROW);
  RegisterClass(&cfg);
  // A registered name gives the same message number in every program that registers it, so the
  // session can recognise the posted keystrokes.
  s.keystroke = RegisterWindowMessage("NB400DSP 5250 Keystroke");
}

}  // namespace

// Prepares a run and builds the first windows. It returns 0 when there is nothing to do, 1 when it
// failed and has cleaned up, and -1 when the pad runs and step or run should be called.
int start(const char* command_line) {
  std::string cmd = command_line ? command_line : "";
  if (cmd.find("/PAD") == std::string::npos) return 0;
  // A pad runs already: raise its properties window when it edits, and
  // leave it as it is.
  if (HWND running = FindWindow("Jotboard", nullptr)) {
    if (GetWindowWord(running, kEditWord)) {
      HWND owner = GetWindow(running, GW_OWNER);
      if (owner) {
        BringWindowToTop(owner);
        ShowWindow(owner, SW_SHOW);
      }
    }
    return 0;
  }
  State& s = st();
  // Begins with a fresh State, so nothing from an earlier run in the same process is carried over.
  s = State{};
  s.owner = GetActiveWindow();
  HCURSOR wait = SetCursor(LoadCursor(0, IDC_WAIT));
  (void)wait;
  SaveSystemPalette();
  build_pad_palette();
  make_objects();
  read_metrics();
  s.info_font = CreateFont(13, 5, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Helv");
  s.own = LoadLibrary("JOTBOARD.RES");
  // LoadLibrary reports an error as a number below 32. It is set to 0, so that later code does not
  // take it for a library.
  if (s.own < 32) s.own = 0;
  register_classes();

  // Language library: DEFAULT.INI names it; else the first one installed,
  // used after a warning that says what was wrong.
  std::string pdir = program_dir_dos();
  const std::string default_ini = pdir + "\\DEFAULT.INI";
  UINT failure = 0;
  std::string failed = "DEFAULT.INI", lang_name;
  OFSTRUCT of{};
  char dist[64] = {};
  if (OpenFile(default_ini.c_str(), &of, OF_EXIST) == HFILE_ERROR) {
    failure = 961;
  } else if (!GetPrivateProfileString("Configuration", "DistLanguage", "", dist, sizeof dist, default_ini.c_str())) {
    failure = 962;
  } else {
    lang_name = dist;
    // A bare language is completed: "enu" becomes "nb400lng.enu". A value with a dot is taken as
    // the whole file name.
    if (lang_name.find('.') == std::string::npos) lang_name = "nb400lng." + lang_name;
    failed = lang_name;
    if (OpenFile((pdir + "\\" + lang_name).c_str(), &of, OF_EXIST) == HFILE_ERROR)
      failure = 963;
    else if ((s.lang = LoadLibrary(lang_name.c_str())) < 32)
      failure = 966;
  }
  if (failure) {
    s.lang = 0;
    lang_name = first_named("nb400lng");
    if (!lang_name.empty()) s.lang = LoadLibrary(lang_name.c_str());
    if (s.lang < 32) {
      s.lang = 0;
      // Without a language library there is no text to show, so a sound has to do.
      MessageBeep(0);
      MessageBeep(0);
      end_program();
      return end_with(1);
    }
  }
  s.caption = text(1400);
  if (s.caption.empty()) s.caption = text(807);
  // The warning waits until now because its text comes from the library that was just loaded
  // instead.
  if (failure) {
    std::string t = text(failure), title = text(967);
    if (!t.empty()) {
      char out[1024];
      std::snprintf(out, sizeof out, t.c_str(), failed.c_str());
      MessageBox(0, out, title.c_str(), MB_OK | MB_ICONEXCLAMATION);
    }
  }
  if (LR_INITRESOURCES(4, "nb4lrres.dll", 1) != 1) {
    std::string t = text(1498);
    if (!t.empty()) MessageBox(0, t.c_str(), text(904).c_str(), MB_OK | MB_ICONEXCLAMATION);
    end_program();
    return end_with(1);
  }
  s.lr_slot = true;
  // A hidden VLMDIALOG window, for the procedure that draws dialog
  // backgrounds; without an owner candidate it stands alone.
  if (s.owner && IsWindow(s.owner))
    s.vlm_dialog = CreateWindow("VLMDIALOG", "", WS_CHILD, 10, 20, 100, 16, s.owner, 0, 0, nullptr);
  if (!s.vlm_dialog) s.vlm_dialog = CreateWindow("VLMDIALOG", "", WS_POPUP, 10, 20, 100, 16, 0, 0, 0, nullptr);
  if (s.vlm_dialog) s.vlm_proc = reinterpret_cast<WNDPROC>(GetWindowLong(s.vlm_dialog, GWL_WNDPROC));
  // What follows the last dot of the library's name, "enu" for "nb400lng.enu"; it goes into the
  // help file's name below.
  const std::string code = lang_name.substr(lang_name.rfind('.') + 1);

  // Configuration directory.
  size_t at = cmd.find("/I");
  if (at != std::string::npos) {
    std::string path = upper(cmd.substr(at + 2));
    while (!path.empty() && path.front() == ' ') path.erase(0, 1);
    size_t cut = path.find_last_of('\\');
    // The file name is cut off: "C:\CFG\NB400.INI" leaves "C:\CFG". In the root of a drive the
    // backslash at position 2 is kept, so "C:\NB400.INI" leaves "C:\" and not "C:".
    s.config_dir = cut == std::string::npos ? "" : path.substr(0, cut == 2 && path[1] == ':' ? 3 : cut);
  } else {
    char dir[260] = {};
    GetProfileString("Nimbo!AS400", "ConfigDir", "", dir, sizeof dir);
    s.config_dir = dir;
  }
  if (s.config_dir.empty()) {
    warn(980);
    end_program();
    return end_with(1);
  }
  // File names are added directly from here on, so the directory must end in a backslash. A bare
  // "C:" stays as it is, because a backslash would turn the drive's current directory into its
  // root.
  if (s.config_dir.back() != '\\' && !(s.config_dir.size() == 2 && s.config_dir[1] == ':')) s.config_dir += '\\';
  s.nb400_ini = s.config_dir + "NB400.INI";
  if (OpenFile(s.nb400_ini.c_str(), &of, OF_EXIST) == HFILE_ERROR) {
    warn(981);
    end_program();
    return end_with(1);
  }
  char buf[260] = {};
  GetPrivateProfileString("Common", "LanguageDLL", "", buf, sizeof buf, s.nb400_ini.c_str());
  if (!*buf) {
    warn(982);
    end_program();
    return end_with(1);
  }
  if (pdir.size() <= 241) s.help_file = pdir + "\\quiln" + code + ".hlp";
  s.accel = LoadAccelerators(s.lang, "QPAcc");
  if (!s.accel) MessageBeep(0);

  // Keyboard library.
  char xlate[16] = {};
  GetPrivateProfileString("Common", "XlateLanguage", "", xlate, sizeof xlate, s.nb400_ini.c_str());
  if (!*xlate) {
    warn(964, "NB400.INI");
    end_program();
    return end_with(1);
  }
  std::string key_name = std::string("nb400key.") + xlate;
  std::string key_host;
  // Checked before loading, so that a missing library and one that does not load get different
  // messages.
  if (nbwin::dos::to_host(pdir + "\\" + key_name, key_host) != 0 || access(key_host.c_str(), F_OK) != 0) {
    warn(965, pdir + "\\" + key_name);
    end_program();
    return end_with(1);
  }
  s.keys = LoadLibrary(key_name.c_str());
  if (s.keys < 32) {
    s.keys = 0;
    warn(966, pdir + "\\" + key_name);
    end_program();
    return end_with(1);
  }

  std::span<const uint8_t> f1, f2, keys;
  // The first table comes from the language library and the other two from the keyboard library;
  // all three are needed.
  if (!load_rcdata(s.lang, "KB5250FUNC1", f1) || !load_rcdata(s.keys, "KB5250FUNC2", f2) ||
      !load_rcdata(s.keys, "KB5250FUNC2KEYS", keys)) {
    end_program();
    return end_with(1);
  }
  std::string bad;
  if (build_function_table(f1, f2, keys, s.table, bad) != TableError::None) {
    warn(21, bad, s.own);
    end_program();
    return end_with(1);
  }

  s.pad_file = s.config_dir + "Jotboard.INI";
  s.padm.file_exists = OpenFile(s.pad_file.c_str(), &of, OF_EXIST) != HFILE_ERROR;
  // Without a pad file there are no buttons to use, so the pad opens for editing.
  if (!s.padm.file_exists || cmd.find("/EDIT") != std::string::npos) s.edit = true;
  if (!run_cycle()) {
    end_program();
    return end_with(1);
  }
  // Set only once everything stands: until then step and abandon do nothing.
  s.running = true;
  return -1;
}

// Runs when no message waits and, in view mode, ties the pad to the session in use. An active
// session becomes its owner and shows it; when another window is active the pad is hidden, and
// when no session is left the program ends.
void idle() {
  State& s = st();
  if (s.edit || !s.pad) return;
  HWND active = GetActiveWindow();
  if (!active) return;
  if (active == s.pad) {
    // The pad should not keep the keyboard, so the focus returns to the session as soon as the pad
    // becomes active.
    if (s.owner && IsWindow(s.owner)) owner_to_top();
    return;
  }
  if (is_session(active) && !IsIconic(active)) {
    if (active != s.owner) {
      set_owner(active);
      BringWindowToTop(s.pad);
      // Shown without being activated, so the user can go on typing in the session.
      ShowWindow(s.pad, SW_SHOWNOACTIVATE);
    } else if (!IsWindowVisible(s.pad)) {
      ShowWindow(s.pad, SW_SHOWNOACTIVATE);
    }
    return;
  }
  s.owner = 0;
  if (!find_session()) {
    // The last session is gone: [Main] is written, QPActive stays.
    s.restart = false;
    PostQuitMessage(0);
    return;
  }
  if (is_session(active) && IsIconic(active)) return;
  if (IsWindowVisible(s.pad)) {
    // While the pad is out of sight the display gets the saved system palette back.
    RealizePadPalette(s.pad, false);
    SetWindowWord(s.pad, GWW_HWNDPARENT, 0);
    ShowWindow(s.pad, SW_HIDE);
  }
}

// Handles at most one message and returns whether the pad still runs, so a caller with a loop of
// its own can drive it too.
bool step() {
  State& s = st();
  if (!s.running) return false;
  MSG msg;
  if (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      on_quit();
      return s.running;
    }
    // For the properties window the order matters: help mode may swallow the click, then come the
    // accelerators, and then the dialog keys, which would otherwise use up a key first.
    if (s.props && (msg.hwnd == s.props || IsChild(s.props, msg.hwnd))) {
      if (help_click(msg)) return true;
      if (s.accel && TranslateAccelerator(s.props, s.accel, &msg)) return true;
      if (IsDialogMessage(s.props, &msg)) return true;
    }
    if (s.pad && IsDialogMessage(s.pad, &msg)) return true;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  } else {
    // The queue is empty, so the click that opened the help topic has been dealt with and the
    // normal pointer can return.
    if (s.help_shown) end_help_mode();
    idle();
  }
  return s.running;
}

int run() {
  while (step()) {
  }
  return st().exit_code;
}

// Ends a running pad at once from outside. Nothing is written to the pad file, unlike the way
// through on_quit.
void abandon() {
  State& s = st();
  if (!s.running) return;
  end_program();
  end_with(0);
}

HWND pad_window() { return st().pad; }
HWND properties_window() { return st().props; }
HWND strip_window() { return st().strip; }
// Gives 0 for a number that is no slot as well as for a slot without a window.
HWND button_window(int slot) {
  return slot >= 0 && slot < kSlots ? st().padm.buttons[static_cast<size_t>(slot)].window : 0;
}
bool edit_mode() { return st().edit; }
int selected_button() { return st().selected; }
// The live model, not a copy: changes made through it show up in the next write of the pad file.
Pad& model() { return st().padm; }
const FunctionTable& functions() { return st().table; }
const PadPalette& palette() { return st().palette; }
HPALETTE pad_palette() { return st().pad_palette; }
HPALETTE system_palette() { return st().system_palette; }
HWND vlm_dialog_window() { return st().vlm_dialog; }
std::string pad_file_path() { return st().pad_file; }

}  // namespace jotboard
