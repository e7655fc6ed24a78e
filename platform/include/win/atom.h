// Atom tables: a local table per program and the global table shared by
// the programs of the desktop (in-process until the desktop broker holds
// it).
//
// Names compare ignoring case and hold at most 255 characters. String
// atoms count their references: each Add takes one, each Delete drops one,
// the atom goes when the count reaches zero. Integer atoms (MAKEINTATOM(n)
// or the name "#n", 1 <= n < MAXINTATOM) are their own value, need no
// table entry and never go; string atoms start at MAXINTATOM (0xC000).
#pragma once

#include "win/types.h"

#define MAXINTATOM 0xC000

#ifndef RC_INVOKED

// 0 when the name is empty, too long, an integer out of range, or the table
// is full.
ATOM AddAtom(LPCSTR name);
ATOM FindAtom(LPCSTR name);
// 0 on success, the atom itself when it names nothing.
ATOM DeleteAtom(ATOM atom);
// Copies the name, cut at size - 1, and returns its length; integer atoms
// read "#n". 0 for an unknown atom.
UINT GetAtomName(ATOM atom, LPSTR buffer, int size);
// Accepted for compatibility; the table grows as needed.
BOOL InitAtomTable(int size);

ATOM GlobalAddAtom(LPCSTR name);
ATOM GlobalFindAtom(LPCSTR name);
ATOM GlobalDeleteAtom(ATOM atom);
UINT GlobalGetAtomName(ATOM atom, LPSTR buffer, int size);

#endif  // RC_INVOKED
