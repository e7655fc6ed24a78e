// The DDE messages and the blocks they carry between programs.
//
// Conversations run on posted messages between two windows (the client
// broadcasts WM_DDE_INITIATE with SendMessage(HWND_BROADCAST, ...)); only
// values cross programs, so items, topics and applications travel as
// global atoms and data as shareable global blocks (GMEM_DDESHARE). The
// ownership rules are the desktop's: the poster of a message owns its
// atoms and block until the receiver takes them; when PostMessage fails
// the poster deletes the atoms and frees the block itself.
//
// lParam layouts (16-bit desktop):
//   WM_DDE_INITIATE  MAKELONG(aApplication, aTopic), sent
//   WM_DDE_ACK       to INITIATE: MAKELONG(aApplication, aTopic), sent;
//                    else MAKELONG(wStatus, aItem), or for EXECUTE
//                    MAKELONG(wStatus, hCommands)
//   WM_DDE_ADVISE    MAKELONG(hOptions (a DDEADVISE block), aItem)
//   WM_DDE_UNADVISE  MAKELONG(cfFormat, aItem)
//   WM_DDE_REQUEST   MAKELONG(cfFormat, aItem)
//   WM_DDE_DATA      MAKELONG(hData (a DDEDATA block), aItem)
//   WM_DDE_POKE      MAKELONG(hData (a DDEPOKE block), aItem)
//   WM_DDE_EXECUTE   MAKELONG(0, hCommands)
//   WM_DDE_TERMINATE 0
//
// The blocks are byte images, read and written through the accessors
// below (little-endian words):
//   DDEADVISE  word 0 flags (DDE_FDEFERUPD, DDE_FACKREQ), short 2 cfFormat
//   DDEDATA    word 0 flags (DDE_FRESPONSE, DDE_FRELEASE, DDE_FACKREQ),
//              short 2 cfFormat, the value from byte 4
//   DDEPOKE    word 0 flags (DDE_FRELEASE), short 2 cfFormat, the value
//              from byte 4
// and the WM_DDE_ACK status word: DDE_FACK, DDE_FBUSY, and the
// application's code in DDE_FAPPSTATUS.
#pragma once

#include "win/types.h"

#define WM_DDE_FIRST 0x03E0
#define WM_DDE_INITIATE (WM_DDE_FIRST)
#define WM_DDE_TERMINATE (WM_DDE_FIRST + 1)
#define WM_DDE_ADVISE (WM_DDE_FIRST + 2)
#define WM_DDE_UNADVISE (WM_DDE_FIRST + 3)
#define WM_DDE_ACK (WM_DDE_FIRST + 4)
#define WM_DDE_DATA (WM_DDE_FIRST + 5)
#define WM_DDE_REQUEST (WM_DDE_FIRST + 6)
#define WM_DDE_POKE (WM_DDE_FIRST + 7)
#define WM_DDE_EXECUTE (WM_DDE_FIRST + 8)
#define WM_DDE_LAST (WM_DDE_FIRST + 8)

// Status word of WM_DDE_ACK.
#define DDE_FACK 0x8000
#define DDE_FBUSY 0x4000
#define DDE_FAPPSTATUS 0x00FF
#define DDE_FNOTPROCESSED 0x0000

// Flags word of the blocks.
#define DDE_FACKREQ 0x8000
#define DDE_FDEFERUPD 0x4000
#define DDE_FRELEASE 0x2000
#define DDE_FRESPONSE 0x1000
#define DDE_FREQUESTED DDE_FRESPONSE

#define DDE_BLOCK_FLAGS 0
#define DDE_BLOCK_FORMAT 2
#define DDE_BLOCK_VALUE 4
#define DDEADVISE_SIZE 4

#ifndef RC_INVOKED

inline WORD DdeBlockFlags(const void* block) {
  const BYTE* b = static_cast<const BYTE*>(block);
  return static_cast<WORD>(b[DDE_BLOCK_FLAGS] | (b[DDE_BLOCK_FLAGS + 1] << 8));
}
inline UINT DdeBlockFormat(const void* block) {
  const BYTE* b = static_cast<const BYTE*>(block);
  return static_cast<UINT>(b[DDE_BLOCK_FORMAT] | (b[DDE_BLOCK_FORMAT + 1] << 8));
}
inline void DdeSetBlockHeader(void* block, WORD flags, UINT format) {
  BYTE* b = static_cast<BYTE*>(block);
  b[DDE_BLOCK_FLAGS] = static_cast<BYTE>(flags & 0xFF);
  b[DDE_BLOCK_FLAGS + 1] = static_cast<BYTE>(flags >> 8);
  b[DDE_BLOCK_FORMAT] = static_cast<BYTE>(format & 0xFF);
  b[DDE_BLOCK_FORMAT + 1] = static_cast<BYTE>((format >> 8) & 0xFF);
}
inline BYTE* DdeBlockValue(void* block) { return static_cast<BYTE*>(block) + DDE_BLOCK_VALUE; }

#endif  // RC_INVOKED
