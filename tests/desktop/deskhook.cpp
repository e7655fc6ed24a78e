// deskhook.so: a keyboard hook library for the desktop-wide hook test. In
// every program that loads it, it eats the F9 key and lets others pass.
#include "windows.h"

extern "C" LRESULT DeskKeyHook(int code, WPARAM wp, LPARAM lp) {
  if (code >= 0 && wp == VK_F9) return 1;
  return CallNextHookEx(0, code, wp, lp);
}
