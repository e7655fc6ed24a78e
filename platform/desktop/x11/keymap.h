// X keyboard to the desktop's keys: the virtual key of an X key, its scan
// code on the US 101-key keyboard and the ANSI character of a keysym.
// Pure functions, so the tables are tested without a server.
#pragma once

#include <cstdint>

#include "win/types.h"

namespace nbwin::desktop::x11 {

struct KeyMapping {
  UINT vk = 0;
  UINT scan = 0;
  bool extended = false;
};

// `base` is the keysym of the key's first level (what the key cap shows
// unshifted), `effective` the keysym with the modifiers and NumLock
// applied; `keycode` the X key code, taken as an evdev code when
// `evdev_codes` (the usual server keymap) for the key's position. False for
// keys the desktop has no virtual key for.
bool map_key(uint32_t base, uint32_t effective, unsigned keycode, bool evdev_codes,
             KeyMapping& out);

// The character a keysym types in ANSI (1252), or -1 when it types none
// there (function keys, dead keys, characters 1252 lacks).
int keysym_to_ansi(uint32_t keysym);

// Unicode of a keysym, or 0.
char32_t keysym_to_unicode(uint32_t keysym);

}  // namespace nbwin::desktop::x11
