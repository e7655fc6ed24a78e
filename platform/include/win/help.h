// Help: WinHelp opens a program's help in the desktop's viewer.
//
// A help file "NAME.HLP" is one of ours beside it: NAME.HTM, NAME.HTML or
// NAME.TXT (names ignoring case). HELP_CONTEXT n opens the topic anchored
// "context-n" of an HTML file; HELP_INDEX/HELP_CONTENTS, HELP_KEY and
// HELP_HELPONHELP open the file; HELP_QUIT closes nothing (the viewer is
// the user's). A name without a directory is looked for in the current
// directory, the Windows directory and the program directory. A missing
// help file is reported in a message box, as the help engine did, and the
// call still answers TRUE.
#pragma once

#include "win/types.h"

#define HELP_CONTEXT 0x0001
#define HELP_QUIT 0x0002
#define HELP_INDEX 0x0003
#define HELP_CONTENTS 0x0003
#define HELP_HELPONHELP 0x0004
#define HELP_SETINDEX 0x0005
#define HELP_SETCONTENTS 0x0005
#define HELP_CONTEXTPOPUP 0x0008
#define HELP_FORCEFILE 0x0009
#define HELP_KEY 0x0101
#define HELP_COMMAND 0x0102
#define HELP_PARTIALKEY 0x0105
#define HELP_MULTIKEY 0x0201
#define HELP_SETWINPOS 0x0203

#ifndef RC_INVOKED
#ifdef __cplusplus
extern "C" {
#endif

// FALSE for an unknown command or a missing file name (HELP_QUIT needs
// none).
BOOL WinHelp(HWND owner, LPCSTR file, UINT command, DWORD data);

#ifdef __cplusplus
}
#endif
#endif
