// Global and local memory blocks behind 16-bit handles.
//
// A block is named by a handle from the process's handle space and reached
// through GlobalLock/LocalLock. Moveable blocks count their locks; a locked
// block keeps its address, and GlobalReAlloc moves a locked block only when
// the caller passes GMEM_MOVEABLE (so an outstanding pointer is never
// silently invalidated). GMEM_DDESHARE/GMEM_SHARE blocks are marked
// shareable; until the desktop broker exists they live in this process.
//
// Limits: a global block holds at most 16 MB, a local block at most
// 65,535 bytes, as on the desktop; larger requests fail with NULL.
#pragma once

#include "win/types.h"

#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_NOCOMPACT 0x0010
#define GMEM_NODISCARD 0x0020
#define GMEM_ZEROINIT 0x0040
#define GMEM_MODIFY 0x0080
#define GMEM_DISCARDABLE 0x0100
#define GMEM_NOT_BANKED 0x1000
#define GMEM_LOWER GMEM_NOT_BANKED
#define GMEM_SHARE 0x2000
#define GMEM_DDESHARE 0x2000
#define GMEM_NOTIFY 0x4000
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

// GlobalFlags results.
#define GMEM_DISCARDED 0x4000
#define GMEM_LOCKCOUNT 0x00FF

#define LMEM_FIXED 0x0000
#define LMEM_MOVEABLE 0x0002
#define LMEM_NOCOMPACT 0x0010
#define LMEM_NODISCARD 0x0020
#define LMEM_ZEROINIT 0x0040
#define LMEM_MODIFY 0x0080
#define LMEM_DISCARDABLE 0x0F00
#define LHND (LMEM_MOVEABLE | LMEM_ZEROINIT)
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)
#define NONZEROLHND LMEM_MOVEABLE
#define NONZEROLPTR LMEM_FIXED

// LocalFlags results.
#define LMEM_DISCARDED 0x4000
#define LMEM_LOCKCOUNT 0x00FF

#ifndef RC_INVOKED

// NULL when out of memory or the size is beyond the limit.
HGLOBAL GlobalAlloc(UINT flags, DWORD bytes);
// With GMEM_MODIFY only the flags change (GMEM_DISCARDABLE, and
// GMEM_MOVEABLE turns a fixed block moveable). A size of 0 with
// GMEM_MOVEABLE discards an unlocked moveable block: the handle stays
// valid, GlobalLock answers NULL until the block is reallocated. Bytes
// added by growth are zero. Returns the handle (the same one) or NULL.
HGLOBAL GlobalReAlloc(HGLOBAL mem, DWORD bytes, UINT flags);
// NULL for an invalid or discarded handle. Moveable blocks count locks.
LPVOID GlobalLock(HGLOBAL mem);
// FALSE once the lock count is back to zero (or the block is fixed),
// TRUE while locks remain.
BOOL GlobalUnlock(HGLOBAL mem);
// 0 for an invalid or discarded handle.
DWORD GlobalSize(HGLOBAL mem);
// NULL on success, the handle itself when it names no block.
HGLOBAL GlobalFree(HGLOBAL mem);
// The block that contains this address (any address inside it), or NULL.
HGLOBAL GlobalHandle(LPCVOID p);
// Lock count in GMEM_LOCKCOUNT, plus GMEM_DISCARDABLE, GMEM_DISCARDED,
// GMEM_DDESHARE.
UINT GlobalFlags(HGLOBAL mem);

#define GlobalDiscard(h) GlobalReAlloc((h), 0L, GMEM_MOVEABLE)

HLOCAL LocalAlloc(UINT flags, UINT bytes);
HLOCAL LocalReAlloc(HLOCAL mem, UINT bytes, UINT flags);
LPVOID LocalLock(HLOCAL mem);
BOOL LocalUnlock(HLOCAL mem);
UINT LocalSize(HLOCAL mem);
HLOCAL LocalFree(HLOCAL mem);
HLOCAL LocalHandle(LPCVOID p);
UINT LocalFlags(HLOCAL mem);
// The local heap has no fixed size here; answers the size asked for.
UINT LocalShrink(HLOCAL seg, UINT bytes);

#define LocalDiscard(h) LocalReAlloc((h), 0, LMEM_MOVEABLE)

#endif  // RC_INVOKED
