// The keyboard hook library. The window table is shared by every program
// of the desktop (the hook runs in whichever program gets the key); each
// program that registers windows holds the desktop-wide hook while it has
// registrations, so the hook outlives no program that ended, and a table
// entry whose window is gone is dropped at the next registration.
#include "nb400kbd.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "win/shared_segment.h"

namespace {

// Shared table: 32 window handles, 16-bit little-endian, 0 = free.
constexpr size_t kTableBytes = nb400kbd::kMaxWindows * 2;

struct Local {
  nbwin::SharedSegment* table = nullptr;
  std::vector<HWND> mine;  // this program's registrations (the use count)
  HHOOK hook = 0;
  HOOKPROC proc = nullptr;
  HINSTANCE library = 0;
  HINSTANCE caller = 0;
  UINT f10_msg = 0;
  UINT print_msg = 0;
};

Local& local() {
  static Local l;
  return l;
}

nbwin::SharedSegment* table() {
  Local& l = local();
  if (!l.table) l.table = nbwin::shared_segment_open("nb400kbd", kTableBytes, nullptr);
  return l.table;
}

// Registering again answers the same number; asking each time keeps the
// numbers right after the desktop forgot its names (a test's reset).
void register_messages() {
  Local& l = local();
  l.f10_msg = RegisterWindowMessage("NB400DSP F10 msg");
  l.print_msg = RegisterWindowMessage("NB400DSP Printkey msg");
}

HWND entry(const uint8_t* d, int i) { return static_cast<HWND>(d[2 * i] | (d[2 * i + 1] << 8)); }
void set_entry(uint8_t* d, int i, HWND h) {
  d[2 * i] = static_cast<uint8_t>(h & 0xFF);
  d[2 * i + 1] = static_cast<uint8_t>(h >> 8);
}

bool is_registered(HWND window) {
  if (!window) return false;
  nbwin::SharedSegment* s = table();
  nbwin::SharedSegmentLock lock(s);
  if (!lock.ok()) return false;
  const uint8_t* d = nbwin::shared_segment_data(s);
  for (int i = 0; i < nb400kbd::kMaxWindows; ++i)
    if (entry(d, i) == window) return true;
  return false;
}

// The focused window's top-level (or nearest pop-up) window, copied from
// the screen onto the clipboard as a bitmap.
void copy_window_to_clipboard() {
  HWND w = GetFocus();
  if (!w) return;  // nothing whose rectangle could be copied
  while (!(GetWindowLong(w, GWL_STYLE) & WS_POPUP)) {
    HWND up = GetParent(w);
    if (!up) break;
    w = up;
  }
  RECT r;
  GetWindowRect(w, &r);
  const int width = r.right - r.left, height = r.bottom - r.top;
  HWND desktop = GetDesktopWindow();
  HDC screen = GetDC(desktop);
  HBITMAP bitmap = width > 0 && height > 0 ? CreateCompatibleBitmap(screen, width, height) : 0;
  if (!bitmap) {
    ReleaseDC(desktop, screen);
    MessageBeep(0);
    return;
  }
  HDC mem = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(mem, bitmap);
  BitBlt(mem, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
  SelectObject(mem, old);
  DeleteDC(mem);
  ReleaseDC(desktop, screen);
  if (OpenClipboard(desktop)) {
    EmptyClipboard();
    if (!SetClipboardData(CF_BITMAP, bitmap)) DeleteObject(bitmap);
    CloseClipboard();
  } else {
    DeleteObject(bitmap);
  }
}

}  // namespace

namespace nb400kbd {

Action decide(const KeyEvent& e) {
  const bool released = (e.key_data >> 31) & 1;
  const bool repeat = (e.key_data >> 30) & 1;
  if (e.vk == VK_SPACE && e.ctrl && e.shift && e.code >= 0) {
    // One copy per press: repeats and the release would each empty the
    // clipboard again.
    return !released && !repeat ? Action::CopyWindow : Action::Swallow;
  }
  if (e.vk == VK_F10 && e.focus_registered && e.code >= 0)
    return released ? Action::Swallow : Action::PostF10;
  if (e.vk == VK_SNAPSHOT && e.alt && e.focus_registered && e.code >= 0) return Action::PostPrintKey;
  return Action::Pass;
}

int registered_count() {
  nbwin::SharedSegment* s = table();
  nbwin::SharedSegmentLock lock(s);
  if (!lock.ok()) return 0;
  const uint8_t* d = nbwin::shared_segment_data(s);
  int n = 0;
  for (int i = 0; i < kMaxWindows; ++i) n += entry(d, i) != 0;
  return n;
}

bool hook_installed() { return local().hook != 0; }

}  // namespace nb400kbd

extern "C" {

// extern: a const array is otherwise local to this file and the loader
// would not find the table.
extern const WinModuleOrdinal win_module_ordinals[] = {{2, "FHOOKSETUP"}, {3, "FKBHOOK"}, {0, nullptr}};

int LibMain(HINSTANCE instance, WORD, WORD, LPSTR) {
  local().library = instance;
  register_messages();
  return 1;
}

int WEP(int) { return 1; }

WORD FHOOKSETUP(WORD flag, HINSTANCE caller, HWND window) {
  Local& l = local();
  l.caller = caller;
  register_messages();
  nbwin::SharedSegment* s = table();
  if (flag) {
    {
      nbwin::SharedSegmentLock lock(s);
      if (!lock.ok()) return 1;
      uint8_t* d = nbwin::shared_segment_data(s);
      int free_slot = -1;
      for (int i = 0; i < nb400kbd::kMaxWindows; ++i) {
        HWND h = entry(d, i);
        if (h && !IsWindow(h)) {
          // A window that went without being removed.
          set_entry(d, i, 0);
          auto it = std::find(l.mine.begin(), l.mine.end(), h);
          if (it != l.mine.end()) l.mine.erase(it);
          h = 0;
        }
        if (!h && free_slot < 0) free_slot = i;
      }
      if (free_slot < 0) return 1;
      set_entry(d, free_slot, window);
    }
    if (l.mine.empty() && !l.hook) {
      l.proc = &FKBHOOK;  // procedure instances are the procedures themselves here
      HINSTANCE owner = l.library ? l.library : GetModuleHandle(nullptr);
      l.hook = SetWindowsHookEx(WH_KEYBOARD, l.proc, owner, 0);
    }
    l.mine.push_back(window);
    return 0;
  }
  {
    nbwin::SharedSegmentLock lock(s);
    if (!lock.ok()) return 1;
    uint8_t* d = nbwin::shared_segment_data(s);
    int i = 0;
    while (i < nb400kbd::kMaxWindows && entry(d, i) != window) ++i;
    if (!window || i == nb400kbd::kMaxWindows) return 1;
    set_entry(d, i, 0);
  }
  auto it = std::find(l.mine.begin(), l.mine.end(), window);
  if (it == l.mine.end()) return 0;  // registered by another program
  l.mine.erase(it);
  if (l.mine.empty() && l.hook) {
    if (UnhookWindowsHookEx(l.hook)) l.proc = nullptr;
    l.hook = 0;
  }
  return 0;
}

LRESULT FKBHOOK(int code, WPARAM vk, LPARAM key_data) {
  Local& l = local();
  nb400kbd::KeyEvent e;
  e.vk = static_cast<WORD>(vk);
  e.key_data = key_data;
  e.code = code;
  e.ctrl = GetKeyState(VK_CONTROL) < 0;
  e.shift = GetKeyState(VK_SHIFT) < 0;
  e.alt = GetKeyState(VK_MENU) < 0 || ((key_data >> 29) & 1);
  HWND focus = GetFocus();
  if (vk == VK_F10 || vk == VK_SNAPSHOT) e.focus_registered = is_registered(focus);
  switch (nb400kbd::decide(e)) {
    case nb400kbd::Action::CopyWindow:
      copy_window_to_clipboard();
      return 1;
    case nb400kbd::Action::PostF10:
      register_messages();
      PostMessage(focus, l.f10_msg, VK_F10, key_data);
      return 1;
    case nb400kbd::Action::PostPrintKey:
      register_messages();
      PostMessage(focus, l.print_msg, VK_SNAPSHOT, key_data & ~(LPARAM{1} << 30));
      return 1;
    case nb400kbd::Action::Swallow:
      return 1;
    case nb400kbd::Action::Pass:
      break;
  }
  return CallNextHookEx(l.hook, code, vk, key_data);
}

}  // extern "C"
