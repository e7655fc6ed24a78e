// The 5250 functions and AID keys of the function table, in row order.
//
// The row index crosses program borders: the button pad sends it, keyboard
// map dialogs show it, and the language library's KB5250FUNC1 table holds
// these rows in this order (resources/nb400lng/kbtables.rc is generated from
// this list by resources/nb400key/gen_kbtables.py; a test compares them).
// The keyboard library's data keys (KB5250FUNC2) follow these rows.
//
// KBF_ROW(symbol, name, class, function id, subclass, flags)
//   class 2 no action, 4 AID key (id = AID byte), 8 local function (id 1-62)
//   flags 0x02 run at once (not held while input is inhibited),
//         0x04 ignore auto-repeated key-downs
//
// Keep one row per line: the generator reads this file line by line.
#pragma once

#define KBF_ROWS(KBF_ROW) \
  KBF_ROW(NONE,       "[NONE]",       2, 0x00, 0, 0x00) \
  KBF_ROW(ENTER,      "[ENTER]",      4, 0xF1, 0, 0x04) \
  KBF_ROW(HELP,       "[HELP]",       4, 0xF3, 0, 0x04) \
  KBF_ROW(ROLLDN,     "[ROLLDN]",     4, 0xF4, 0, 0x00) \
  KBF_ROW(ROLLUP,     "[ROLLUP]",     4, 0xF5, 0, 0x00) \
  KBF_ROW(PRINT,      "[PRINT]",      4, 0xF6, 0, 0x04) \
  KBF_ROW(RECBKSP,    "[RECBKSP]",    4, 0xF8, 0, 0x04) \
  KBF_ROW(CLEAR,      "[CLEAR]",      4, 0xBD, 0, 0x04) \
  KBF_ROW(PF1,        "[PF1]",        4, 0x31, 0, 0x04) \
  KBF_ROW(PF2,        "[PF2]",        4, 0x32, 0, 0x04) \
  KBF_ROW(PF3,        "[PF3]",        4, 0x33, 0, 0x04) \
  KBF_ROW(PF4,        "[PF4]",        4, 0x34, 0, 0x04) \
  KBF_ROW(PF5,        "[PF5]",        4, 0x35, 0, 0x04) \
  KBF_ROW(PF6,        "[PF6]",        4, 0x36, 0, 0x04) \
  KBF_ROW(PF7,        "[PF7]",        4, 0x37, 0, 0x04) \
  KBF_ROW(PF8,        "[PF8]",        4, 0x38, 0, 0x04) \
  KBF_ROW(PF9,        "[PF9]",        4, 0x39, 0, 0x04) \
  KBF_ROW(PF10,       "[PF10]",       4, 0x3A, 0, 0x04) \
  KBF_ROW(PF11,       "[PF11]",       4, 0x3B, 0, 0x04) \
  KBF_ROW(PF12,       "[PF12]",       4, 0x3C, 0, 0x04) \
  KBF_ROW(PF13,       "[PF13]",       4, 0xB1, 0, 0x04) \
  KBF_ROW(PF14,       "[PF14]",       4, 0xB2, 0, 0x04) \
  KBF_ROW(PF15,       "[PF15]",       4, 0xB3, 0, 0x04) \
  KBF_ROW(PF16,       "[PF16]",       4, 0xB4, 0, 0x04) \
  KBF_ROW(PF17,       "[PF17]",       4, 0xB5, 0, 0x04) \
  KBF_ROW(PF18,       "[PF18]",       4, 0xB6, 0, 0x04) \
  KBF_ROW(PF19,       "[PF19]",       4, 0xB7, 0, 0x04) \
  KBF_ROW(PF20,       "[PF20]",       4, 0xB8, 0, 0x04) \
  KBF_ROW(PF21,       "[PF21]",       4, 0xB9, 0, 0x04) \
  KBF_ROW(PF22,       "[PF22]",       4, 0xBA, 0, 0x04) \
  KBF_ROW(PF23,       "[PF23]",       4, 0xBB, 0, 0x04) \
  KBF_ROW(PF24,       "[PF24]",       4, 0xBC, 0, 0x04) \
  KBF_ROW(PCPRINT,    "[PCPRINT]",    8,    1, 0, 0x06) \
  KBF_ROW(RULE,       "[RULE]",       8,    2, 0, 0x06) \
  KBF_ROW(INSERT,     "[INSERT]",     8,    3, 0, 0x04) \
  KBF_ROW(DELETE,     "[DELETE]",     8,    4, 0, 0x00) \
  KBF_ROW(HOME,       "[HOME]",       8,    5, 0, 0x04) \
  KBF_ROW(ERASEINP,   "[ERASEINP]",   8,    6, 0, 0x04) \
  KBF_ROW(UP,         "[UP]",         8,    7, 0, 0x00) \
  KBF_ROW(DOWN,       "[DOWN]",       8,    8, 0, 0x00) \
  KBF_ROW(LEFT,       "[LEFT]",       8,    9, 0, 0x00) \
  KBF_ROW(FASTLEFT,   "[FASTLEFT]",   8,   10, 0, 0x00) \
  KBF_ROW(RIGHT,      "[RIGHT]",      8,   11, 0, 0x00) \
  KBF_ROW(FASTRIGHT,  "[FASTRIGHT]",  8,   12, 0, 0x00) \
  KBF_ROW(TAB,        "[TAB]",        8,   13, 0, 0x00) \
  KBF_ROW(RESET,      "[RESET]",      8,   14, 0, 0x06) \
  KBF_ROW(BACKSPACE,  "[BACKSPACE]",  8,   15, 0, 0x00) \
  KBF_ROW(FLDEXT,     "[FLDEXT]",     8,   16, 0, 0x04) \
  KBF_ROW(NEWLINE,    "[NEWLINE]",    8,   17, 0, 0x00) \
  KBF_ROW(BACKTAB,    "[BACKTAB]",    8,   18, 0, 0x00) \
  KBF_ROW(DUP,        "[DUP]",        8,   19, 0, 0x04) \
  KBF_ROW(FIELDMINUS, "[FIELD-]",     8,   20, 0, 0x04) \
  KBF_ROW(FIELDPLUS,  "[FIELD+]",     8,   21, 0, 0x04) \
  KBF_ROW(CMD,        "[CMD]",        8,   22, 0, 0x04) \
  KBF_ROW(ATTN,       "[ATTN]",       8,   23, 0, 0x06) \
  KBF_ROW(SYSREQ,     "[SYSREQ]",     8,   24, 0, 0x06) \
  KBF_ROW(TESTREQ,    "[TESTREQ]",    8,   25, 0, 0x06) \
  KBF_ROW(ERASEEOF,   "[ERASEEOF]",   8,   27, 0, 0x00) \
  KBF_ROW(INSTOGGLE,  "[INSTOGGLE]",  8,   28, 0, 0x04) \
  KBF_ROW(FASTUP,     "[FASTUP]",     8,   29, 0, 0x00) \
  KBF_ROW(FASTDOWN,   "[FASTDOWN]",   8,   30, 0, 0x00) \
  KBF_ROW(DELLEFT,    "[DELLEFT]",    8,   31, 0, 0x00) \
  KBF_ROW(FIELDMARK,  "[FIELDMARK]",  8,   32, 0, 0x04) \
  KBF_ROW(HOMEBKSP,   "[HOMEBKSP]",   8,   33, 0, 0x04) \
  KBF_ROW(FLDSTART,   "[FLDSTART]",   8,   34, 0, 0x00) \
  KBF_ROW(FLDEND,     "[FLDEND]",     8,   40, 0, 0x00) \
  KBF_ROW(SESSION1,   "[SESSION1]",   8,   56, 0, 0x06) \
  KBF_ROW(SESSION2,   "[SESSION2]",   8,   57, 0, 0x06) \
  KBF_ROW(SESSION3,   "[SESSION3]",   8,   58, 0, 0x06) \
  KBF_ROW(SESSION4,   "[SESSION4]",   8,   59, 0, 0x06) \
  KBF_ROW(SESSION5,   "[SESSION5]",   8,   60, 0, 0x06) \
  KBF_ROW(HEX,        "[HEX]",        8,   61, 0, 0x04) \
  KBF_ROW(ERASELINE,  "[ERASELINE]",  8,   62, 0, 0x00)

#ifndef RC_INVOKED
// Row numbers: kKbfENTER, kKbfRESET, ...; kKbfRowCount is the count of these
// rows (the keyboard library's rows follow).
enum KbfRow : int {
#define KBF_ENUM(sym, name, cls, id, sub, flags) kKbf##sym,
  KBF_ROWS(KBF_ENUM)
#undef KBF_ENUM
  kKbfRowCount
};
#endif
