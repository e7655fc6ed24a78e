// Keysyms and key codes to virtual keys, scan codes and ANSI characters.
#include "desktop/x11/keymap.h"

#define XK_PUBLISHING
#include <X11/keysym.h>

#include "kernel/codepage.h"
#include "win/user.h"

namespace nbwin::desktop::x11 {
namespace {

struct Sym {
  uint32_t keysym;
  UINT vk;
  bool ext;
};

// Keys whose virtual key does not depend on the layout.
const Sym kSyms[] = {
    {XK_BackSpace, VK_BACK, false},    {XK_Tab, VK_TAB, false},
    {XK_ISO_Left_Tab, VK_TAB, false},  {XK_Return, VK_RETURN, false},
    {XK_KP_Enter, VK_RETURN, true},    {XK_Escape, VK_ESCAPE, false},
    {XK_space, VK_SPACE, false},       {XK_Shift_L, VK_SHIFT, false},
    {XK_Shift_R, VK_SHIFT, false},     {XK_Control_L, VK_CONTROL, false},
    {XK_Control_R, VK_CONTROL, true},  {XK_Alt_L, VK_MENU, false},
    {XK_Alt_R, VK_MENU, true},         {XK_Meta_L, VK_MENU, false},
    {XK_Meta_R, VK_MENU, true},        {XK_Caps_Lock, VK_CAPITAL, false},
    {XK_Num_Lock, VK_NUMLOCK, false},  {XK_Scroll_Lock, VK_SCROLL, false},
    {XK_Pause, VK_PAUSE, false},       {XK_Break, VK_CANCEL, true},
    {XK_Print, VK_SNAPSHOT, true},     {XK_Sys_Req, VK_SNAPSHOT, true},
    {XK_Home, VK_HOME, true},          {XK_End, VK_END, true},
    {XK_Prior, VK_PRIOR, true},        {XK_Next, VK_NEXT, true},
    {XK_Left, VK_LEFT, true},          {XK_Right, VK_RIGHT, true},
    {XK_Up, VK_UP, true},              {XK_Down, VK_DOWN, true},
    {XK_Insert, VK_INSERT, true},      {XK_Delete, VK_DELETE, true},
    {XK_Help, VK_HELP, false},         {XK_Clear, VK_CLEAR, false},
    {XK_KP_Multiply, VK_MULTIPLY, false}, {XK_KP_Add, VK_ADD, false},
    {XK_KP_Subtract, VK_SUBTRACT, false}, {XK_KP_Divide, VK_DIVIDE, true},
    {XK_KP_Decimal, VK_DECIMAL, false},   {XK_KP_Separator, VK_DECIMAL, false},
    // NumLock off: the keypad's cursor keys, told from the grey ones by the
    // missing extended flag.
    {XK_KP_Home, VK_HOME, false},      {XK_KP_End, VK_END, false},
    {XK_KP_Prior, VK_PRIOR, false},    {XK_KP_Next, VK_NEXT, false},
    {XK_KP_Left, VK_LEFT, false},      {XK_KP_Right, VK_RIGHT, false},
    {XK_KP_Up, VK_UP, false},          {XK_KP_Down, VK_DOWN, false},
    {XK_KP_Insert, VK_INSERT, false},  {XK_KP_Delete, VK_DELETE, false},
    {XK_KP_Begin, VK_CLEAR, false},
    // The US layout's punctuation keys.
    {XK_semicolon, VK_OEM_1, false},   {XK_equal, VK_OEM_PLUS, false},
    {XK_comma, VK_OEM_COMMA, false},   {XK_minus, VK_OEM_MINUS, false},
    {XK_period, VK_OEM_PERIOD, false}, {XK_slash, VK_OEM_2, false},
    {XK_grave, VK_OEM_3, false},       {XK_bracketleft, VK_OEM_4, false},
    {XK_backslash, VK_OEM_5, false},   {XK_bracketright, VK_OEM_6, false},
    {XK_apostrophe, VK_OEM_7, false},  {XK_less, VK_OEM_102, false},
};

// evdev key codes (X key code - 8) of the extended keys and their scan
// codes; codes 1..88 equal the scan codes of the 101/102-key keyboard.
struct Ext {
  unsigned code;
  UINT scan;
};
const Ext kExtended[] = {
    {96, 0x1C},  {97, 0x1D},  {98, 0x35},  {99, 0x37},  {100, 0x38}, {102, 0x47},
    {103, 0x48}, {104, 0x49}, {105, 0x4B}, {106, 0x4D}, {107, 0x4F}, {108, 0x50},
    {109, 0x51}, {110, 0x52}, {111, 0x53}, {119, 0x45},
};

bool is_keypad_digit(uint32_t ks) { return ks >= XK_KP_0 && ks <= XK_KP_9; }

// Legacy keysyms of characters 1252 has beyond Latin-1.
struct Legacy {
  uint32_t keysym;
  char32_t u;
};
const Legacy kLegacy[] = {
    {XK_Scaron, 0x160}, {XK_scaron, 0x161}, {XK_Zcaron, 0x17D}, {XK_zcaron, 0x17E},
    {XK_OE, 0x152},     {XK_oe, 0x153},     {XK_Ydiaeresis, 0x178}, {XK_EuroSign, 0x20AC},
    {XK_emdash, 0x2014}, {XK_endash, 0x2013}, {XK_leftsinglequotemark, 0x2018},
    {XK_rightsinglequotemark, 0x2019}, {XK_leftdoublequotemark, 0x201C},
    {XK_rightdoublequotemark, 0x201D}, {XK_singlelowquotemark, 0x201A},
    {XK_doublelowquotemark, 0x201E}, {XK_dagger, 0x2020}, {XK_doubledagger, 0x2021},
    {XK_ellipsis, 0x2026}, {XK_trademark, 0x2122}, {XK_permille, 0x2030},
};

}  // namespace

bool map_key(uint32_t base, uint32_t effective, unsigned keycode, bool evdev_codes,
             KeyMapping& out) {
  out = KeyMapping{};
  UINT vk = 0;
  bool ext = false;
  // The keypad types digits or moves as NumLock says: the effective keysym.
  uint32_t ks = (effective >= XK_KP_Space && effective <= XK_KP_9) ? effective : base;
  if (is_keypad_digit(ks)) {
    vk = VK_NUMPAD0 + (ks - XK_KP_0);
  } else if (ks >= XK_a && ks <= XK_z) {
    vk = 'A' + (ks - XK_a);
  } else if (ks >= XK_A && ks <= XK_Z) {
    vk = ks;
  } else if (ks >= XK_0 && ks <= XK_9) {
    vk = ks;
  } else if (ks >= XK_F1 && ks <= XK_F24) {
    vk = VK_F1 + (ks - XK_F1);
  } else if (ks == XK_ISO_Level3_Shift || ks == XK_Mode_switch) {
    vk = VK_MENU;  // AltGr; the caller adds the Ctrl the desktop reports with it
    ext = true;
  } else {
    for (const Sym& s : kSyms)
      if (s.keysym == ks) {
        vk = s.vk;
        ext = s.ext;
        break;
      }
  }
  UINT scan = 0;
  unsigned code = keycode >= 8 ? keycode - 8 : 0;
  if (evdev_codes && code >= 1 && code <= 88) {
    scan = code;
  } else if (evdev_codes) {
    for (const Ext& e : kExtended)
      if (e.code == code) scan = e.scan;
  }
  if (!vk && scan && !ext) {
    // Another layout's letter or punctuation: the US key at that place.
    vk = MapVirtualKey(scan, 1);
  }
  if (!vk) return false;
  if (!scan) scan = MapVirtualKey(vk, 0);
  out.vk = vk;
  out.scan = scan;
  out.extended = ext;
  return true;
}

char32_t keysym_to_unicode(uint32_t ks) {
  if ((ks >= 0x20 && ks <= 0x7E) || (ks >= 0xA0 && ks <= 0xFF)) return ks;
  if ((ks & 0xFF000000u) == 0x01000000u) return ks & 0x00FFFFFFu;
  for (const Legacy& l : kLegacy)
    if (l.keysym == ks) return l.u;
  return 0;
}

int keysym_to_ansi(uint32_t ks) {
  char32_t u = keysym_to_unicode(ks);
  if (!u) return -1;
  return cp::unicode_to_ansi(u);
}

}  // namespace nbwin::desktop::x11
