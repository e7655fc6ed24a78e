// The X desktop's pure pieces, without a server: X keys to virtual keys,
// scan codes and characters, the layout's character reaching WM_CHAR, and
// the file lists of drops.
// GoogleTest (through wintest.h) before Xlib, whose macros it trips over.
#include "wintest.h"

#include <X11/keysym.h>

#include "desktop/backend.h"
#include "desktop/x11/keymap.h"
#include "desktop/x11/x11_internal.h"

namespace {

using nbwin::desktop::x11::KeyMapping;
using nbwin::desktop::x11::map_key;

struct KeyCase {
  const char* what;
  uint32_t base, effective;
  unsigned keycode;  // evdev code + 8
  UINT vk, scan;
  bool ext;
};

TEST(X11Keys, KeysMapToVirtualKeysAndUsScanCodes) {
  const KeyCase cases[] = {
      {"letter", XK_a, XK_A, 38, 'A', 0x1E, false},
      {"digit row", XK_1, XK_exclam, 10, '1', 0x02, false},
      {"F5", XK_F5, XK_F5, 71, VK_F5, 0x3F, false},
      {"F12", XK_F12, XK_F12, 96, VK_F12, 0x58, false},
      {"Return", XK_Return, XK_Return, 36, VK_RETURN, 0x1C, false},
      {"keypad Enter", XK_KP_Enter, XK_KP_Enter, 104, VK_RETURN, 0x1C, true},
      {"right Ctrl", XK_Control_R, XK_Control_R, 105, VK_CONTROL, 0x1D, true},
      {"grey Home", XK_Home, XK_Home, 110, VK_HOME, 0x47, true},
      {"grey Delete", XK_Delete, XK_Delete, 119, VK_DELETE, 0x53, true},
      {"keypad 7, NumLock on", XK_KP_Home, XK_KP_7, 79, VK_NUMPAD7, 0x47, false},
      {"keypad 7, NumLock off", XK_KP_Home, XK_KP_Home, 79, VK_HOME, 0x47, false},
      {"keypad divide", XK_KP_Divide, XK_KP_Divide, 106, VK_DIVIDE, 0x35, true},
      {"US punctuation", XK_bracketleft, XK_braceleft, 34, VK_OEM_4, 0x1A, false},
      {"102nd key", XK_less, XK_greater, 94, VK_OEM_102, 0x56, false},
      // German layout: the key right of L shows o umlaut; its place is the
      // US semicolon key.
      {"other layout's letter", XK_odiaeresis, XK_Odiaeresis, 47, VK_OEM_1, 0x27, false},
      // French layout: A sits where the US Q is; the key cap decides.
      {"AZERTY A", XK_a, XK_A, 24, 'A', 0x10, false},
      {"AltGr", XK_ISO_Level3_Shift, XK_ISO_Level3_Shift, 108, VK_MENU, 0x38, true},
  };
  for (const KeyCase& c : cases) {
    KeyMapping k;
    ASSERT_TRUE(map_key(c.base, c.effective, c.keycode, true, k)) << c.what;
    EXPECT_EQ(k.vk, c.vk) << c.what;
    EXPECT_EQ(k.scan, c.scan) << c.what;
    EXPECT_EQ(k.extended, c.ext) << c.what;
  }
  KeyMapping k;
  // Without evdev key codes the scan code comes from the US table.
  ASSERT_TRUE(map_key(XK_F5, XK_F5, 200, false, k));
  EXPECT_EQ(k.scan, 0x3Fu);
  // Keys the desktop has none for.
  EXPECT_FALSE(map_key(XK_Super_L, XK_Super_L, 133, true, k));
  EXPECT_FALSE(map_key(0x1008FF11 /* volume down */, 0x1008FF11, 130, true, k));
}

TEST(X11Keys, KeysymsTypeTheirAnsiCharacter) {
  using nbwin::desktop::x11::keysym_to_ansi;
  const std::pair<uint32_t, int> cases[] = {
      {XK_a, 'a'},          {XK_at, '@'},        {XK_udiaeresis, 0xFC},
      {XK_EuroSign, 0x80},  {XK_Scaron, 0x8A},   {0x1000152 /* U+0152 OE */, 0x8C},
      {0x10020AC, 0x80},    {XK_F1, -1},         {XK_dead_acute, -1},
      {0x1000416 /* Cyrillic Zhe */, -1},
  };
  for (auto [ks, want] : cases) EXPECT_EQ(keysym_to_ansi(ks), want) << std::hex << ks;
}

class LayoutChar : public wintest::Desktop {};

TEST_F(LayoutChar, TranslateMessagePostsTheCharacterTheLayoutGave) {
  HWND hwnd = top();
  nbwin::testing::run_until_idle();
  wintest::log().clear();
  namespace d = nbwin::desktop;
  // German AltGr+Q: Ctrl and Alt are down, as the desktop reports AltGr,
  // and the layout says '@'.
  d::input_key_char(VK_CONTROL, 0x1D, false, true, 0);
  d::input_key_char(VK_MENU, 0x38, true, true, 0);
  d::input_key_char('Q', 0x10, false, true, '@');
  d::input_key_char('Q', 0x10, false, false, 0);
  d::input_key_char(VK_MENU, 0x38, true, false, 0);
  d::input_key_char(VK_CONTROL, 0x1D, false, false, 0);
  // A dead key makes no character; the US table would have made one.
  d::input_key_char(VK_OEM_6, 0x1B, false, true, 0);
  d::input_key_char(VK_OEM_6, 0x1B, false, false, 0);
  // -1: the layer's own table.
  d::input_key_char('A', 0x1E, false, true, -1);
  d::input_key_char('A', 0x1E, false, false, -1);
  nbwin::testing::run_until_idle();
  std::string chars;
  for (const wintest::Logged& l : wintest::log())
    if (l.hwnd == hwnd && l.msg == WM_CHAR) chars.push_back(static_cast<char>(l.wp));
  EXPECT_EQ(chars, "@a");
  EXPECT_EQ(wintest::count(hwnd, WM_SYSCHAR), 0);
}

TEST_F(LayoutChar, LockTogglesFollowTheDesktop) {
  nbwin::desktop::input_toggles(true, false, true);
  EXPECT_EQ(GetKeyState(VK_NUMLOCK) & 1, 1);
  EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 0);
  EXPECT_EQ(GetKeyState(VK_SCROLL) & 1, 1);
  nbwin::desktop::input_toggles(false, true, false);
  EXPECT_EQ(GetKeyState(VK_NUMLOCK) & 1, 0);
  EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 1);
}

TEST(X11Drops, UriListsGiveLocalPaths) {
  using nbwin::desktop::x11::dnd_paths;
  std::string list =
      "# from the file manager\r\n"
      "file:///home/op/RECEIVE.TXT\r\n"
      "file://localhost/tmp/with%20space%25.txt\r\n"
      "file://elsewhere.example/etc/passwd\r\n"
      "http://example.org/a\r\n"
      "file:///tmp/bad%2\r\n"
      "file:///tmp/nul%00byte\r\n"
      "file:///tmp/last";  // no line end
  std::vector<std::string> want = {"/home/op/RECEIVE.TXT", "/tmp/with space%.txt", "/tmp/last"};
  EXPECT_EQ(dnd_paths(list), want);
}

}  // namespace
