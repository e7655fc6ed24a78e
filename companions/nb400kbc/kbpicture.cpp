// The keyboard picture, its L-shaped Enter key and key-sequence text from
// clicks on the keys.
#include "kbpicture.h"

#include <algorithm>

#include "win/controls.h"
#include "win/dialog.h"
#include "win/gdi.h"
#include "win/resource.h"

namespace kbc {

namespace {

// One instance serves the whole program: the click target, the list of pressed keys and the
// library handles outlive any single picture window. `pressed` holds button ids, side bits
// included, in the order they were pressed.
struct PictureState {
  KeyTarget target;
  std::vector<unsigned> pressed;
  HINSTANCE language = 0;
  HINSTANCE program = 0;           // the Enter key's class belongs to it
  unsigned handling = 0;           // the key whose click is being handled
};
PictureState& state() {
  static PictureState s;
  return s;
}

// Window words of the Enter key.
enum : int { kWordWidth = 0, kWordHeight = 2, kWordEnabled = 4, kWordLook = 6 };
// `kHeldOutside` is more than the dragged-off look: a finished click and BM_SETSTATE with 0 also
// leave the key in it. `paint_enter` draws only `kPressed` differently, so the other looks serve
// the mouse logic.
enum : WORD { kEnabled = 5, kDisabled = 6, kFocused = 1, kPressed = 2, kHeldOutside = 3, kNormal = 4 };

// Filled by the first Enter key created and shared by later ones, so the face and shadow colours
// stay those of that moment, while the text colours are asked for at each paint.
struct EnterGdi {
  HBRUSH face = 0;
  HPEN face_pen = 0, shadow = 0, white = 0, black = 0;
};
EnterGdi& enter_gdi() {
  static EnterGdi g;
  return g;
}

// The inner corner of the L: the bottom-right corner of the "]" key, in
// the Enter key's client coordinates.
POINT inner_corner(HWND key) {
  // The rectangle comes back in screen coordinates and has to be converted for the key. Without a
  // "]" button the corner is (0,0), which leaves practically no notch.
  POINT p{0, 0};
  HWND bracket = GetDlgItem(GetParent(key), 3293);
  if (!bracket) return p;
  RECT r;
  GetWindowRect(bracket, &r);
  p.x = r.right;
  p.y = r.bottom;
  ScreenToClient(key, &p);
  return p;
}

// Needs at least one point, since the first is read unconditionally. LineTo leaves out its end
// pixel, so the last point of a path is not drawn.
void polyline(HDC dc, std::initializer_list<POINT> pts) {
  auto it = pts.begin();
  MoveTo(dc, it->x, it->y);
  for (++it; it != pts.end(); ++it) LineTo(dc, it->x, it->y);
}

// Handles below 32 are error codes in 16-bit Windows, so they count as no library. The limit of 6
// includes the closing NUL: at most five characters of the text are used before "Enter" stands in
// for a missing one.
std::string label_text() {
  char buf[16] = {};
  const int n = state().language >= 32 ? LoadString(state().language, 1525, buf, 6) : 0;
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string("Enter");
}

void paint_enter(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  const int w = static_cast<int16_t>(GetWindowWord(hwnd, kWordWidth));
  const int h = static_cast<int16_t>(GetWindowWord(hwnd, kWordHeight));
  const WORD look = GetWindowWord(hwnd, kWordLook);
  const bool pressed = look == kPressed;
  const POINT c = inner_corner(hwnd);
  const int x1 = c.x, y1 = c.y;
  EnterGdi& g = enter_gdi();
  const RECT bottom{2, y1 + 2, w - 2, h - 1};
  const RECT top{x1 + 3, 2, w - 2, y1 + 2};
  FillRect(dc, &bottom, g.face);
  FillRect(dc, &top, g.face);
  const std::string label = label_text();
  const DWORD ext = GetTextExtent(dc, label.c_str(), static_cast<int>(label.size()));
  const int lw = LOWORD(ext), lh = HIWORD(ext);
  const int off = pressed ? 1 : 0;
  SetTextColor(dc, GetSysColor(GetWindowWord(hwnd, kWordEnabled) == kDisabled ? COLOR_BTNSHADOW : COLOR_BTNTEXT));
  SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
  // The label is centred across the width and in a band as high as `y1` just below the inner
  // corner: with `y1` 30 and a text height of 16 it starts at 7 + 30 = 37. A pressed key shifts it
  // one pixel right and down.
  TextOut(dc, (w - lw - 2) / 2 + off, (y1 - lh) / 2 + y1 + off, label.c_str(), static_cast<int>(label.size()));
  HGDIOBJ old = SelectObject(dc, g.shadow);
  if (!pressed) {
    polyline(dc, {{1, h - 2}, {w - 3, h - 2}, {w - 3, 0}});
    polyline(dc, {{2, h - 3}, {w - 4, h - 3}, {w - 4, 1}});
    SelectObject(dc, g.white);
    polyline(dc, {{w - 4, 1}, {x1 + 2, 1}, {x1 + 2, y1 + 1}, {1, y1 + 1}, {1, h - 2}});
    polyline(dc, {{w - 5, 2}, {x1 + 4, 2}, {x1 + 4, y1 + 2}, {2, y1 + 2}, {2, h - 2}});
  } else {
    // The shadow pen is still selected here, so the edge that is white on a raised key turns dark
    // and the key looks sunken.
    polyline(dc, {{w - 4, 1}, {x1 + 2, 1}, {x1 + 2, y1 + 1}, {1, y1 + 1}, {1, h - 2}});
  }
  SelectObject(dc, g.black);
  polyline(dc, {{1, h - 1}, {w - 2, h - 1}, {w - 2, 0}, {x1 + 1, 0}, {x1 + 1, y1}, {0, y1}, {0, h - 1}});
  // The shared pens outlive this paint, so none may stay selected in the DC when it is given back.
  SelectObject(dc, old);
  EndPaint(hwnd, &ps);
}

void set_look(HWND hwnd, WORD look) {
  SetWindowWord(hwnd, kWordLook, look);
  InvalidateRect(hwnd, nullptr, FALSE);
}

// The bounding box minus the upper left notch. With the corner at (20,30), point (10,10) is
// outside, while (10,40) in the lower arm and (40,10) in the upper arm are inside.
bool inside_l(HWND hwnd, int x, int y) {
  const int w = static_cast<int16_t>(GetWindowWord(hwnd, kWordWidth));
  const int h = static_cast<int16_t>(GetWindowWord(hwnd, kWordHeight));
  const POINT c = inner_corner(hwnd);
  return x >= 0 && y >= 0 && x <= w - 2 && y <= h - 1 && (x >= c.x + 3 || y >= c.y + 1);
}

// Accepts a match at `p` only as a whole key: a blank must follow, and before it must come the
// start, a blank, or a side letter that itself begins the word. So "F1" is not found in "F10 ",
// but "CTRL" is found in "LCTRL ".
bool at_name(const std::string& text, size_t p, const std::string& name) {
  if (text.compare(p, name.size() + 1, name + " ") != 0) return false;
  if (p == 0 || text[p - 1] == ' ') return true;
  return (text[p - 1] == 'L' || text[p - 1] == 'R') && (p == 1 || text[p - 2] == ' ');
}

}  // namespace

bool AddKeyToText(const Vocabulary& v, unsigned id, std::string& text) {
  // Clears the two side bits: 0x0C0D becomes 0x0D, the code the vocabulary is searched for.
  const unsigned code = id & 0xF3FF;
  const int row = v.find_key(code);
  if (row < 0) return false;
  const std::string& name = v.keys[static_cast<size_t>(row)].name;
  const unsigned sides = id & kSideBoth;
  // 0 means no side letter, for code 0x10 (Shift) and for keys that exist once.
  const char letter = code == 0x10 || sides == kSideBoth ? 0 : sides == kSideLeft ? 'L' : 'R';
  for (size_t p = text.find(name); p != std::string::npos; p = text.find(name, p + 1)) {
    if (!at_name(text, p, name)) continue;
    // The other copy of a key already chosen: either copy will do.
    if (letter && p > 0 && text[p - 1] != ' ' && text[p - 1] != letter) text.erase(p - 1, 1);
    return true;
  }
  // Reached only when the key is not in the text yet. Clicking the left copy of a key named "CTRL"
  // gives "LCTRL "; the right copy then erases the "L" above, leaving "CTRL ", and further clicks
  // on either change nothing.
  if (letter) text.push_back(letter);
  text += name + " ";
  return true;
}

bool SequenceHasKey(const std::string& sequence, const std::string& name) {
  // `at_name` wants a blank after the name, so one is added for the last key of the sequence.
  const std::string text = sequence + " ";
  for (size_t p = text.find(name); p != std::string::npos; p = text.find(name, p + 1)) {
    if (at_name(text, p, name)) return true;
  }
  return false;
}

std::vector<PcMapLine> PcMapEntries(const KeyMapDoc& doc, const std::vector<std::string>& filter) {
  std::vector<PcMapLine> out;
  for (const FunctionNode& f : doc.nodes) {
    if (f.kind != Kind::Function && f.kind != Kind::Macro) continue;
    for (const std::string& s : f.sequences) {
      // Stays true for an empty filter, which therefore lists every sequence of the functions and
      // macros.
      bool all = true;
      for (const std::string& key : filter) all = all && SequenceHasKey(s, key);
      if (all) out.push_back({f.name, s});
    }
  }
  return out;
}

bool RegisterEnterKeyClass(HINSTANCE instance) {
  WNDCLASS wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = FENTERKEYPROC;
  // Room for the four window words at offsets 0, 2, 4 and 6; a further word needs a larger value
  // here.
  wc.cbWndExtra = 8;
  wc.hInstance = instance;
  wc.hCursor = LoadCursor(0, IDC_ARROW);
  wc.lpszClassName = kEnterKeyClass;
  // `FKEYBOARDPROC` creates the Enter key with this instance, so the class must be registered
  // before an 83-key picture is made.
  state().program = instance;
  return RegisterClass(&wc) != 0;
}

LRESULT CALLBACK FENTERKEYPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  EnterGdi& g = enter_gdi();
  switch (msg) {
    case WM_CREATE: {
      SetWindowWord(hwnd, kWordEnabled, kEnabled);
      SetWindowWord(hwnd, kWordLook, kNormal);
      RECT r;
      GetClientRect(hwnd, &r);
      SetWindowWord(hwnd, kWordWidth, static_cast<WORD>(r.right));
      SetWindowWord(hwnd, kWordHeight, static_cast<WORD>(r.bottom));
      if (!g.face) {
        g.face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
        g.face_pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNFACE));
        g.shadow = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
        g.white = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
        g.black = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
      }
      return 0;
    }
    case WM_PAINT:
      paint_enter(hwnd);
      return 0;
    case WM_SIZE:
      SetWindowWord(hwnd, kWordWidth, LOWORD(lParam));
      SetWindowWord(hwnd, kWordHeight, HIWORD(lParam));
      set_look(hwnd, kNormal);
      return 0;
    case WM_SETFOCUS:
      set_look(hwnd, kFocused);
      return 0;
    case WM_KILLFOCUS:
      set_look(hwnd, kNormal);
      return 0;
    case WM_ENABLE:
      SetWindowWord(hwnd, kWordEnabled, wParam ? kEnabled : kDisabled);
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_LBUTTONDOWN:
      set_look(hwnd, kPressed);
      // With the capture, moves and the button's release arrive here even when the mouse has left
      // the key.
      SetCapture(hwnd);
      return 0;
    case WM_MOUSEMOVE:
      if (GetCapture() == hwnd) {
        const bool in = inside_l(hwnd, static_cast<int16_t>(LOWORD(lParam)), static_cast<int16_t>(HIWORD(lParam)));
        const WORD look = GetWindowWord(hwnd, kWordLook);
        // Only these two looks change into each other, so dragging off the key and back restores
        // the press.
        if (in && look == kHeldOutside) set_look(hwnd, kPressed);
        if (!in && look == kPressed) set_look(hwnd, kHeldOutside);
      }
      return 0;
    case WM_LBUTTONUP:
      if (GetCapture() == hwnd) {
        // The click counts only when the button comes up on the key.
        const bool click = GetWindowWord(hwnd, kWordLook) == kPressed;
        // The look is changed before the parent hears of the click, because the parent may answer
        // with `PressKey`, whose BM_SETSTATE must have the last word. The capture is also gone by
        // then, leaving the mouse free for whatever the target opens.
        if (click) set_look(hwnd, kHeldOutside);
        ReleaseCapture();
        if (click) SendMessage(GetParent(hwnd), WM_COMMAND, kEnterKeyId, MAKELPARAM(hwnd, BN_CLICKED));
      }
      return 0;
    // Lets `PressKey` and `ReleasePressedKeys` treat this window like an ordinary button.
    case BM_SETSTATE:
      set_look(hwnd, wParam ? kPressed : kHeldOutside);
      return 0;
    case WM_DESTROY:
      // The pens and the brush are shared by every Enter key; the last
      // picture of the run keeps them until the program ends.
      return 0;
    default:
      return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

void SetKeyTarget(KeyTarget target) { state().target = std::move(target); }

// A reference to the live list: `PressKey` and `ReleasePressedKeys` change it, so copy it if it
// must survive them.
const std::vector<unsigned>& PressedKeys() { return state().pressed; }

void PressKey(HWND picture, unsigned id) {
  PictureState& s = state();
  // Beyond the limit, or for an id this picture has no button for, nothing is shown or recorded.
  if (s.pressed.size() >= kMaxPressedKeys) return;
  HWND key = GetDlgItem(picture, static_cast<int>(id));
  if (!key) return;
  EnableWindow(key, FALSE);
  SendMessage(key, BM_SETSTATE, 1, 0);
  s.pressed.push_back(id);
}

// Ids without a button on `picture` are skipped, but the list is emptied in any case.
void ReleasePressedKeys(HWND picture) {
  for (unsigned id : state().pressed) {
    if (HWND key = GetDlgItem(picture, static_cast<int>(id))) {
      EnableWindow(key, TRUE);
      SendMessage(key, BM_SETSTATE, 0, 0);
    }
  }
  state().pressed.clear();
}

BOOL CALLBACK FKEYBOARDPROC(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG: {
      // The 83-key picture's Enter key lies between "'", "]" and Backspace.
      HWND quote = GetDlgItem(dlg, 3294), bracket = GetDlgItem(dlg, 3293), back = GetDlgItem(dlg, 3080);
      if (quote && bracket && back) {
        RECT q, b, k;
        GetWindowRect(quote, &q);
        GetWindowRect(bracket, &b);
        GetWindowRect(back, &k);
        // From the right edge of "'" to that of Backspace, and from the top of "]" to the bottom
        // of "'". The box overlaps the "]" key, and that part becomes the notch of the L.
        POINT tl{q.right, b.top}, br{k.right, q.bottom};
        ScreenToClient(dlg, &tl);
        ScreenToClient(dlg, &br);
        CreateWindow(kEnterKeyClass, "", WS_CHILD | WS_VISIBLE, tl.x, tl.y, br.x - tl.x, br.y - tl.y, dlg,
                     static_cast<HMENU>(kEnterKeyId),
                     state().program, nullptr);
      }
      return TRUE;
    }
    case WM_COMMAND: {
      if (HIWORD(lParam) != BN_CLICKED) return FALSE;
      PictureState& s = state();
      const unsigned id = static_cast<unsigned>(wParam);
      // The target may run a message loop of its own; the same key's click arriving meanwhile is
      // swallowed instead of reaching the target twice.
      if (s.handling == id) return TRUE;
      s.handling = id;
      if (!s.target) MessageBeep(0);
      else if (s.target(id)) PressKey(dlg, id);
      s.handling = 0;
      return TRUE;
    }
    default:
      return FALSE;
  }
}

HWND CreateKeyboardPicture(HINSTANCE language, HWND parent, int type, const RECT& frame) {
  state().language = language;
  // Any type other than 83 and 122 gets the 101-key picture.
  const char* name = type == 83 ? "KB83" : type == 122 ? "KB122" : "KB101";
  HWND pic = CreateDialog(language, name, parent, FKEYBOARDPROC);
  if (!pic) return 0;
  RECT r;
  GetWindowRect(pic, &r);
  const int w = r.right - r.left, h = r.bottom - r.top;
  // The window rectangle serves only for the size; the position is in the parent's client
  // coordinates. A frame from 0 to 640 and a picture 600 wide give a left edge of 20.
  MoveWindow(pic, (frame.left + frame.right - w) / 2, (frame.top + frame.bottom - h) / 2, w, h, TRUE);
  ShowWindow(pic, SW_SHOW);
  return pic;
}

}  // namespace kbc
