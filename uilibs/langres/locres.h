// LOCRES: the language-resource API every program links.
//
// Resources are found through eleven slots, each holding one resource-only
// library and the identifier range it answers for; the INST variants try
// the caller's own module first. LOCRES also owns a pool of strings, a
// formatter whose format texts may reorder their values, message boxes
// whose texts may be identifiers, and date and time formatting after
// WIN.INI [intl]. Misuse is reported through one reporter (a message box
// captioned "LOCRES.DLL", or the error-log library nblog).
//
// Text references: a name, text or caption argument whose high bits are
// zero (MAKEINTRESOURCE(id)) is an identifier, otherwise the address of a
// NUL-terminated text.
//
// The library's state (slots, pool, error record) is per process: pool
// strings are addresses and cannot travel to another program's address
// space, so each program works on its own copy.
#pragma once

#include <cstdarg>

#include "win/types.h"

#define LR_SLOT_COUNT 11
#define LR_LIBINFO_SIZE 20
#define LR_ERRORINFO_SIZE 10
#define LR_DATEFORMAT_SIZE 21
#define LR_TIMEFORMAT_SIZE 11

// API numbers (the export ordinals), as the error record names them.
#define LR_API_ALLOCSTRING 1
#define LR_API_CONCATSTRING 2
#define LR_API_COPYSTRING 3
#define LR_API_CREATEDIALOG 4
#define LR_API_CREATEDIALOGPARAM 5
#define LR_API_DIALOGBOX 6
#define LR_API_DIALOGBOXPARAM 7
#define LR_API_FINDRESOURCE 8
#define LR_API_FORMATDATESTRING 9
#define LR_API_FORMATSTRING 10
#define LR_API_FORMATTIMESTRING 11
#define LR_API_FREESTRING 12
#define LR_API_GETDATEFORMAT 13
#define LR_API_GETERRORINFO 14
#define LR_API_GETLISTSEPARATOR 15
#define LR_API_GETRESINST 16
#define LR_API_GETRESLANGUAGE 17
#define LR_API_GETRESVERSION 18
#define LR_API_GETSTATS 19
#define LR_API_GETSTRINGRESLEN 20
#define LR_API_GETTIMEFORMAT 21
#define LR_API_INITRESOURCES 22
#define LR_API_LOADACCELERATORS 23
#define LR_API_LOADMENU 24
#define LR_API_LOADRESOURCE 25
#define LR_API_LOADSTRING 26
#define LR_API_RESIZESTRING 27
#define LR_API_SIZEOFRESOURCE 28
#define LR_API_MESSAGEBOXPRINTF 29
#define LR_API_MESSAGEBOX 30
#define LR_API_FREERESOURCES 31

// Error codes of the error record; the message text of code c is string
// 16500 + c of the slot that answers that identifier.
#define LR_ERR_ALLOC 1
#define LR_ERR_REALLOC 2
#define LR_ERR_DEALLOC 3
#define LR_ERR_STRING_LOAD 4
#define LR_ERR_NULL_DEST 5
#define LR_ERR_BAD_BUFFER 6
#define LR_ERR_BAD_FORMAT 7
#define LR_ERR_DLL_LOAD 8
#define LR_ERR_BAD_SLOT 12
#define LR_ERR_WRONG_SLOT 13
#define LR_MSG_BASE 16500
#define LR_HINT_MEMORY 16521
#define LR_HINT_INSTALL 16522

// Format codes of the date and time records.
#define LR_YEAR_2 3
#define LR_YEAR_4 4
#define LR_MONTH_PLAIN 5
#define LR_MONTH_2 6
#define LR_DAY_PLAIN 7
#define LR_DAY_2 8
#define LR_ELEM_NONE 0
#define LR_ELEM_MONTH 9
#define LR_ELEM_DAY 10
#define LR_ELEM_YEAR 11
#define LR_CLOCK_12 12
#define LR_CLOCK_24 13
#define LR_PAD_BLANK 14
#define LR_PAD_ZERO 15
#define LR_PAD_NONE 16

// The text handed out instead of a string after a reported failure. It is
// not a pool string; LR_FREESTRING accepts it and does nothing.
#define LR_ERROR_TEXT "*** LOCRES string error! ***"

extern "C" {

// The 10-byte error record: code, API number, task, two zero words (each
// 16-bit little-endian). The date record (21 bytes): year style, month
// style, day style, pad code (16-bit each), separator (8-bit), six 16-bit
// element codes. The time record (11 bytes): clock, hour pad code (16-bit
// each), separator, six reserved bytes.
typedef struct LrErrorInfo { BYTE bytes[LR_ERRORINFO_SIZE]; } LrErrorInfo;
typedef struct LrDateFormat { BYTE bytes[LR_DATEFORMAT_SIZE]; } LrDateFormat;
typedef struct LrTimeFormat { BYTE bytes[LR_TIMEFORMAT_SIZE]; } LrTimeFormat;

// Slots and information.
int LR_INITRESOURCES(WORD slot, LPCSTR file, WORD log_flag);
int LR_FREERESOURCES(WORD slot);
HINSTANCE LR_GETRESINST(WORD slot);
int LR_GETRESLANGUAGE(WORD slot, LPSTR buffer);  // buffer holds 4 bytes
WORD LR_GETRESVERSION(WORD slot);
WORD LR_GETSTRINGRESLEN(WORD slot);
int LR_GETERRORINFO(LrErrorInfo* record);
int LR_GETSTATS(WORD a, WORD b);

// Resource wrappers. A found resource is MAKELONG(resource, module).
int LR_DIALOGBOX(LPCSTR name, HWND owner, DLGPROC proc);
int LR_DIALOGBOXPARAM(LPCSTR name, HWND owner, DLGPROC proc, LPARAM init);
HWND LR_CREATEDIALOG(LPCSTR name, HWND owner, DLGPROC proc);
HWND LR_CREATEDIALOGPARAM(LPCSTR name, HWND owner, DLGPROC proc, LPARAM init);
DWORD LR_FINDRESOURCE(LPCSTR name, LPCSTR type);
HGLOBAL LR_LOADRESOURCE(DWORD found);
DWORD LR_SIZEOFRESOURCE(DWORD found);
HMENU LR_LOADMENU(LPCSTR name);
HACCEL LR_LOADACCELERATORS(LPCSTR name);

int LR_DIALOGBOXINST(HINSTANCE inst, LPCSTR name, HWND owner, DLGPROC proc);
int LR_DIALOGBOXPARAMINST(HINSTANCE inst, LPCSTR name, HWND owner, DLGPROC proc, LPARAM init);
HWND LR_CREATEDIALOGINST(HINSTANCE inst, LPCSTR name, HWND owner, DLGPROC proc);
HWND LR_CREATEDIALOGPARAMINST(HINSTANCE inst, LPCSTR name, HWND owner, DLGPROC proc,
                              LPARAM init);
DWORD LR_FINDRESOURCEINST(HINSTANCE inst, LPCSTR name, LPCSTR type);
HMENU LR_LOADMENUINST(HINSTANCE inst, LPCSTR name);
HACCEL LR_LOADACCELERATORSINST(HINSTANCE inst, LPCSTR name);

// Pool strings.
LPSTR LR_ALLOCSTRING(UINT size);
BOOL LR_FREESTRING(LPSTR string);
LPSTR LR_LOADSTRING(UINT id);
LPSTR LR_LOADSTRINGINST(HINSTANCE inst, UINT id);
LPSTR LR_COPYSTRING(LPSTR* variable, LPCSTR source);
LPSTR LR_CONCATSTRING(LPSTR* variable, LPCSTR source);
LPSTR LR_RESIZESTRING(LPSTR* variable, UINT size);

// Formatting. A format may end in '@' and a type list of letter and
// position pairs ("%s has %d items@W1D0"): the values come in the order of
// the list ('W' a 16-bit value passed as int, 'D' a 32-bit value passed as
// DWORD or LONG, or a text address for %s) and each lands at its position.
// Mode 1: the values follow the format; any other mode: the next argument
// is a va_list* holding them. Each directive is checked against the type
// list: %d %u %x %X %c need a W, %ld %lu %lx %lX and %s need a D.
LPSTR _LR_FORMATSTRING(int mode, LPCSTR format, ...);
LPSTR _LR_FORMATSTRINGINST(HINSTANCE inst, int mode, LPCSTR format, ...);

// Message boxes; a caption of 0 means none. The owner window of
// _LR_MESSAGEBOXPRINTF comes as a UINT, since the values follow it.
int LR_MESSAGEBOX(HWND owner, LPCSTR text, LPCSTR caption, UINT style);
int LR_MESSAGEBOXINST(HINSTANCE inst, HWND owner, LPCSTR text, LPCSTR caption, UINT style);
int _LR_MESSAGEBOXPRINTF(UINT style, LPCSTR text, LPCSTR caption, UINT owner, ...);
int _LR_MESSAGEBOXPRINTFINST(HINSTANCE inst, HWND owner, LPCSTR text, LPCSTR caption,
                             UINT style, ...);

// Dates and times: `time` is seconds since 1970 UTC (0 = now), shown in
// local time; a NULL record means the default from WIN.INI.
LPSTR LR_FORMATDATESTRING(LPSTR buffer, int size, DWORD time, const LrDateFormat* format);
LPSTR LR_FORMATTIMESTRING(LPSTR buffer, int size, DWORD time, const LrTimeFormat* format);
int LR_GETDATEFORMAT(LrDateFormat* record);
int LR_GETTIMEFORMAT(LrTimeFormat* record);
char LR_GETLISTSEPARATOR(void);

}  // extern "C"

// Record builders for callers that make their own formats.
inline LrDateFormat lr_make_date_format(WORD year, WORD month, WORD day, WORD pad, char sep,
                                        WORD first, WORD second, WORD third) {
  LrDateFormat f{};
  const WORD words[4] = {year, month, day, pad};
  for (int i = 0; i < 4; ++i) {
    f.bytes[2 * i] = LOBYTE(words[i]);
    f.bytes[2 * i + 1] = HIBYTE(words[i]);
  }
  f.bytes[8] = static_cast<BYTE>(sep);
  const WORD order[3] = {first, second, third};
  for (int i = 0; i < 3; ++i) {
    f.bytes[9 + 2 * i] = LOBYTE(order[i]);
    f.bytes[10 + 2 * i] = HIBYTE(order[i]);
  }
  return f;
}

inline LrTimeFormat lr_make_time_format(WORD clock, WORD pad, char sep) {
  LrTimeFormat f{};
  f.bytes[0] = LOBYTE(clock);
  f.bytes[1] = HIBYTE(clock);
  f.bytes[2] = LOBYTE(pad);
  f.bytes[3] = HIBYTE(pad);
  f.bytes[4] = static_cast<BYTE>(sep);
  return f;
}
