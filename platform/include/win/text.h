// Text services of the desktop: bounded formatting, ANSI case and
// ANSI <-> OEM conversion, and the l-string functions.
//
// Text is 8-bit Windows-1252 ("ANSI"); OEM is code page 850. Case follows
// 1252, so accented letters and the 1252 extras (S/Z with caron, OE, Y with
// diaeresis) change case too.
#pragma once

#include <cstdarg>

#include "win/types.h"

// The desktop never formats more than this many bytes, NUL included.
#define WSPRINTF_LIMIT 1024

extern "C" {

// Formats into `out` with the desktop's directives:
//   %[-][#][0][width][.precision][l]type   type: s c d i u x X, and %%.
// The short forms take an int holding a 16-bit value (cut to 16 bits, %d and
// %i signed); the l forms a 32-bit value (LONG or DWORD). A precision is the
// minimum digit count for numbers and the maximum length for %s. Output
// stops at WSPRINTF_LIMIT - 1 characters plus the NUL, however large `out`
// is, so `out` must hold WSPRINTF_LIMIT bytes or the longest possible
// result. Returns the number of characters stored, NUL excluded.
int wsprintf(LPSTR out, LPCSTR format, ...);
int wvsprintf(LPSTR out, LPCSTR format, va_list args);

// In place, whole string; or, when the pointer's high word is 0, the
// character in its low word, returned the same way.
LPSTR AnsiUpper(LPSTR text);
LPSTR AnsiLower(LPSTR text);
// Exactly `length` bytes (NULs included); returns `length`.
UINT AnsiUpperBuff(LPSTR text, UINT length);
UINT AnsiLowerBuff(LPSTR text, UINT length);

// 1252 is single-byte: the next character, never past the NUL; the previous
// one, never before `start`.
LPSTR AnsiNext(LPCSTR current);
LPSTR AnsiPrev(LPCSTR start, LPCSTR current);

// May convert in place (src == dst). Characters the target lacks get a
// look-alike where one exists, else '?'. Both return -1, as on the desktop.
int AnsiToOem(LPCSTR ansi, LPSTR oem);
int OemToAnsi(LPCSTR oem, LPSTR ansi);
void AnsiToOemBuff(LPCSTR ansi, LPSTR oem, UINT length);
void OemToAnsiBuff(LPCSTR oem, LPSTR ansi, UINT length);

LPSTR lstrcpy(LPSTR dst, LPCSTR src);
// Copies at most max - 1 characters and always ends `dst` with a NUL
// (nothing is written when max is 0).
LPSTR lstrcpyn(LPSTR dst, LPCSTR src, int max);
LPSTR lstrcat(LPSTR dst, LPCSTR src);
// NULL counts as an empty string.
int lstrlen(LPCSTR text);
// Dictionary order, as the desktop sorts: letters compare by their base
// letter first (a < B < c, e < \xE9 < f), then by accent, then lower case
// before upper. lstrcmpi ignores case only. Both return -1, 0 or 1.
int lstrcmp(LPCSTR a, LPCSTR b);
int lstrcmpi(LPCSTR a, LPCSTR b);

}  // extern "C"
