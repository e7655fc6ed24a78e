// Keys for a session with no window system: the session window, the default
// keyboard map and the message loop that hands the window's key messages to
// the keyboard before translating and dispatching the rest.
#include "sessionkeys.h"

#include <cctype>
#include <fstream>
#include <iterator>
#include <vector>

#include "desktop/backend.h"
#include "s5250kbd.h"
#include "win/dirs.h"
#include "win/module.h"
#include "win/testing.h"
#include "win/user.h"

namespace {

// Plays a user's keyboard against a session window: keys are queued as platform input, and a
// message loop offers them to the 5250 keyboard code before normal dispatch. The window handle
// kept here is what the loop compares messages with, so session_keys_open must succeed before keys
// are pressed or typed. Queued keys have no effect until session_keys_run drains the queue.
struct SessionKeys {
  HWND window = 0;
};
SessionKeys g_keys;

LRESULT session_window_proc(HWND h, UINT msg, WPARAM w, LPARAM l) { return DefWindowProc(h, msg, w, l); }

// Handles below 32 are load errors. The language library is tried first; when it is absent or its
// tables do not load, nb400kbt.res stands in for it with the same key library.
bool load_tables() {
  HINSTANCE key = LoadLibrary("nb400key.us");
  if (key < 32) return false;
  HINSTANCE lang = LoadLibrary("nb400lng.us");
  if (lang >= 32 && LoadKeyFunctionTables(lang, key) == 0) return true;
  HINSTANCE alone = LoadLibrary("nb400kbt.res");
  return alone >= 32 && LoadKeyFunctionTables(alone, key) == 0;
}

}  // namespace

bool session_keys_open(std::string& why) {
  if (!load_tables()) {
    why = "the keyboard tables (nb400key.us, nb400lng.us) cannot be loaded";
    return false;
  }
  std::ifstream in(nbwin::dirs::program_dir() + "/kb101.us", std::ios::binary);
  const std::vector<uint8_t> map((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (map.empty()) {
    why = "the default keyboard map kb101.us cannot be read";
    return false;
  }
  int errors = 0;
  // Results below 2 are accepted, so a map may compile with lesser complaints and still be used.
  if (CompileKeyboardMapText(map, "kb101.us", errors) >= 2) {
    why = "the default keyboard map kb101.us does not compile";
    return false;
  }
  kbd_reset();
  if (!g_keys.window) {
    WNDCLASS wc{};
    wc.lpfnWndProc = session_window_proc;
    wc.lpszClassName = "NbSessionKeys";
    RegisterClass(&wc);
    g_keys.window = CreateWindow("NbSessionKeys", "session", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, 0, 0, 0,
                                 nullptr);
    if (!g_keys.window) {
      why = "no window for the keyboard";
      return false;
    }
    ShowWindow(g_keys.window, SW_SHOW);
  }
  SetFocus(g_keys.window);
  return true;
}

HWND session_keys_window() { return g_keys.window; }

// "Shift+Ctrl+F1" sheds SHIFT, then CTRL, and looks up F1. A head followed by nothing but its plus
// sign ends the loop, so "Shift++" leaves "+" as the key name.
bool session_key_parse(std::string text, unsigned& mods, uint16_t& code) {
  mods = 0;
  for (;;) {
    std::string head = text.substr(0, text.find('+'));
    for (char& c : head) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (text.find('+') == std::string::npos || text.size() == head.size() + 1) break;
    if (head == "SHIFT") mods |= nbwin::testing::kShift;
    else if (head == "CTRL" || head == "CONTROL") mods |= nbwin::testing::kCtrl;
    else if (head == "ALT") mods |= nbwin::testing::kAlt;
    else break;
    text = text.substr(head.size() + 1);
  }
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const int row = find_key_name(text);
  if (row < 0) return false;
  code = key_name_code(row);
  return code <= 0xFF;
}

void session_key_press(unsigned mods, uint16_t code) {
  using namespace nbwin::testing;
  if (mods & kShift) key_down(VK_SHIFT);
  if (mods & kCtrl) key_down(VK_CONTROL);
  if (mods & kAlt) key_down(VK_MENU);
  // Left and right keys share a virtual key and scan code; the extended flag tells them apart, set
  // for 22 and 24.
  if (code == 21 || code == 22) {
    nbwin::desktop::input_key(VK_CONTROL, 0x1D, code == 22, true);
    nbwin::desktop::input_key(VK_CONTROL, 0x1D, code == 22, false);
  } else if (code == 23 || code == 24) {
    nbwin::desktop::input_key(VK_RETURN, 0x1C, code == 24, true);
    nbwin::desktop::input_key(VK_RETURN, 0x1C, code == 24, false);
  } else {
    key_down(code);
    key_up(code);
  }
  if (mods & kAlt) key_up(VK_MENU);
  if (mods & kCtrl) key_up(VK_CONTROL);
  if (mods & kShift) key_up(VK_SHIFT);
}

void session_key_type(const std::string& text) { nbwin::testing::type_text(text.c_str()); }

void session_keys_run() {
  MSG msg;
  while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
    // A key the keyboard takes must not reach TranslateMessage, or it would also arrive as a
    // character.
    if (msg.hwnd == g_keys.window && KbdKeyMessage(msg.message, msg.wParam, msg.lParam)) continue;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
    KbdIdleKeys();
  }
  // Needed after the loop too, because a taken key skips the idle call inside it.
  KbdIdleKeys();
}
