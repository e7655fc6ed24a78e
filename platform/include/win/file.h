// DOS files and paths: OpenFile and the _l* handle functions, the Windows
// and system directories, the DOS calls (find first/next, free disk space,
// current drive and directory) and the C runtime's text-mode streams.
//
// The DOS side of the file system:
// - Drive letters map to host directories: the per-user folder's
//   drives.ini ([Drives] C=/host/dir ...; a relative directory is taken
//   from the per-user folder, "~/" from $HOME). C: defaults to the
//   folder's c/ directory (created on first use). The program directory
//   gets a drive of its own, P: (or the next free letter), unless it lies
//   inside a mapped drive.
// - The Windows directory is C:\WINDOWS. It is the per-user folder itself,
//   laid over C: whatever C: maps to, so C:\WINDOWS\WIN.INI is the folder's
//   WIN.INI. The system directory is C:\WINDOWS\SYSTEM (its system/ folder).
// - Both "\" and "/" separate; names are found ignoring case; names are
//   used as given (no cut to 8.3); new files get the case given. Names are
//   DOS (OEM, code page 850) bytes; OpenFile and the profile functions take
//   ANSI names and convert them, as the desktop's kernel does.
// - A path never leaves its drive: ".." at a drive root fails with DOS
//   error 5 (access denied).
// - Each process has its own current drive and a current directory per
//   drive; at start they are the host working directory when it lies on a
//   DOS drive, else the program directory.
#pragma once

#include <cstddef>
#include <cstdio>

#include "win/types.h"

#define OF_READ 0x0000
#define OF_WRITE 0x0001
#define OF_READWRITE 0x0002
#define OF_SHARE_COMPAT 0x0000
#define OF_SHARE_EXCLUSIVE 0x0010
#define OF_SHARE_DENY_WRITE 0x0020
#define OF_SHARE_DENY_READ 0x0030
#define OF_SHARE_DENY_NONE 0x0040
#define OF_PARSE 0x0100
#define OF_DELETE 0x0200
#define OF_VERIFY 0x0400
#define OF_SEARCH 0x0400
#define OF_CANCEL 0x0800
#define OF_CREATE 0x1000
#define OF_PROMPT 0x2000
#define OF_EXIST 0x4000
#define OF_REOPEN 0x8000

#define OFS_MAXPATHNAME 128

// The open-file record. cBytes = sizeof(OFSTRUCT); fFixedDisk nonzero for
// a fixed disk; nErrCode the DOS error of a failed call (0 on success);
// reserved the file's DOS date and time (little-endian words, date first);
// szPathName the full DOS path (upper case, OEM characters), filled even
// when the open fails, and used by OF_REOPEN.
typedef struct tagOFSTRUCT {
  BYTE cBytes;
  BYTE fFixedDisk;
  WORD nErrCode;
  BYTE reserved[4];
  char szPathName[OFS_MAXPATHNAME];
} OFSTRUCT, *LPOFSTRUCT;

// DOS file attributes.
#define _A_NORMAL 0x00
#define _A_RDONLY 0x01
#define _A_HIDDEN 0x02
#define _A_SYSTEM 0x04
#define _A_VOLID 0x08
#define _A_SUBDIR 0x10
#define _A_ARCH 0x20

// Find first/next record. reserved holds the search's state; attrib the
// entry's attributes, wr_time/wr_date its DOS time and date, name its name
// in upper case (only entries with 8.3 names are seen).
struct find_t {
  char reserved[21];
  char attrib;
  unsigned wr_time;
  unsigned wr_date;
  long size;
  char name[13];
};

struct diskfree_t {
  unsigned total_clusters;
  unsigned avail_clusters;
  unsigned sectors_per_cluster;
  unsigned bytes_per_sector;
};

#ifdef __cplusplus
extern "C" {
#endif

// Opens, creates, tests, deletes or qualifies a file (ANSI name). A name
// without drive or directory is looked for in the current directory, then
// the Windows directory, the system directory and the program directory
// (never elsewhere; OF_CREATE does not search). OF_SEARCH also searches a
// name given with a directory when it is not found there. Returns a file
// handle (closed again for OF_EXIST, 1 for OF_DELETE, 0 for OF_PARSE) or
// HFILE_ERROR with the DOS error in nErrCode. The sharing flags are
// accepted and not enforced; OF_PROMPT and OF_CANCEL show nothing.
HFILE OpenFile(LPCSTR name, OFSTRUCT* ofs, UINT mode);
// Opens an existing file (OEM name) with OF_READ, OF_WRITE or OF_READWRITE
// (plus sharing flags).
HFILE _lopen(LPCSTR path, int mode);
// Creates or empties a file and opens it for reading and writing; attr 1
// makes it read-only (once closed), 2 hidden and 4 system are accepted.
HFILE _lcreat(LPCSTR path, int attr);
// Bytes read or written, or (UINT)HFILE_ERROR. Writing 0 bytes cuts (or
// extends) the file at the current position, as DOS does.
UINT _lread(HFILE h, LPVOID buf, UINT count);
UINT _lwrite(HFILE h, LPCSTR buf, UINT count);
long _hread(HFILE h, LPVOID buf, long count);
long _hwrite(HFILE h, LPCSTR buf, long count);
// origin 0 start, 1 current, 2 end. The new position or HFILE_ERROR.
LONG _llseek(HFILE h, LONG offset, int origin);
// 0 or HFILE_ERROR.
HFILE _lclose(HFILE h);

// "C:\WINDOWS" and "C:\WINDOWS\SYSTEM": the length copied, or the size
// needed (with the NUL) when buf is too small.
UINT GetWindowsDirectory(LPSTR buf, UINT size);
UINT GetSystemDirectory(LPSTR buf, UINT size);

#define TF_FORCEDRIVE 0x80

// A temporary file name "~PPPUUUU.TMP" (the first three characters of
// prefix, the unique number in hex) in the temporary directory
// C:\WINDOWS\TEMP (the per-user folder's temp/, private to the user), or
// with TF_FORCEDRIVE in the root of drive `drive` (a letter). unique 0
// picks a number whose file does not exist yet and creates the file empty;
// any other number is used as given, with no file made or checked. Returns
// the number used, 0 on failure.
UINT GetTempFileName(BYTE drive, LPCSTR prefix, UINT unique, LPSTR buf);

// DOS find first/next: `path` may end in a pattern of "*" and "?" (8.3
// matching: "*" fills the rest of the name or extension, "*.*" matches
// every name). Normal, read-only and archive entries always match; hidden,
// system and directory entries only when asked for in attrib. 0, or a DOS
// error (2 no match, 3 no such directory, 18 no more files).
unsigned _dos_findfirst(const char* path, unsigned attrib, struct find_t* info);
unsigned _dos_findnext(struct find_t* info);
// Free space of a drive (0 current, 1 A:, 2 B: ...); cluster counts are
// capped at 65535 as DOS reports them. 0 or DOS error 15.
unsigned _dos_getdiskfree(unsigned drive, struct diskfree_t* info);

// The C runtime's rename and remove on DOS paths: 0 or a DOS error (2, 3,
// 5; rename onto an existing name gives 5).
unsigned _dos_rename(const char* oldpath, const char* newpath);
unsigned _dos_remove(const char* path);
// Our own addition for safe saves: moves a finished temporary file over
// `target` in one step (the old file stays whole until then), on one drive.
// 0 or a DOS error.
unsigned _dos_replace(const char* tmppath, const char* target);

// Current drive (1 = A:) and directory of this process.
int _getdrive(void);
int _chdrive(int drive);               // 0 or -1
int _chdir(const char* path);          // 0 or -1; also sets the drive's directory only
char* _getcwd(char* buf, int size);    // "C:\DIR"; NULL when it does not fit
// The full DOS path of `path` (drive and directory qualified, "." and ".."
// resolved, case as given); NULL when it cannot be formed or exceeds size.
char* _fullpath(char* buf, const char* path, size_t size);

// The C runtime's fopen on a DOS path. Modes as the C runtime's: "r", "w",
// "a", with "+", and "b" (binary) or "t"/nothing (text). In text mode
// reading folds CR LF to LF and ends at the first Ctrl-Z; writing turns LF
// into CR LF; appending first drops a Ctrl-Z at the end of the file. ftell
// and fseek count bytes of the file. Close with fclose.
FILE* _dos_fopen(const char* path, const char* mode);
// Size in bytes of the file behind a stream from _dos_fopen (or fopen);
// -1 on error.
long _dos_filelength(FILE* stream);

#ifdef __cplusplus
}
#endif
