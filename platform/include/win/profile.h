// Initialization-file (profile) functions with the classic desktop's
// semantics: sections and keys compared without case, values trimmed of
// blanks (and of one pair of enclosing quotes), results cut at the buffer
// size - 1, CR LF line ends and every untouched line kept on rewrite.
//
// Nothing is cached: every call reads the file. Every write takes an
// exclusive lock on "NAME.lock" beside the file, rewrites it into a
// temporary file and renames that over it, so programs running in parallel
// never lose or tear each other's writes; readers need no lock.
//
// File names are DOS paths. A name without a drive or directory lies in the
// Windows directory (see file.h). The WIN.INI functions use the Windows
// directory's WIN.INI, which is the per-user folder's WIN.INI.
#pragma once

#include "win/types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Copies the value of `key` in `section` (or `def` when missing; NULL def
// counts as "") into buf, at most size - 1 characters, and returns the
// length copied. A NULL key lists the section's keys, a NULL section the
// file's sections: each name ends with a NUL and the list with a second
// NUL; when the list does not fit, it is cut, ends in two NULs and the
// result is size - 2.
int GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR def, LPSTR buf, int size,
                            LPCSTR file);
// The value as a signed decimal number; trailing characters after the
// digits are ignored, a value without digits gives 0, a missing or empty
// value gives `def`. Negative numbers come back sign-extended (cast the
// result to int).
UINT GetPrivateProfileInt(LPCSTR section, LPCSTR key, int def, LPCSTR file);
// Sets key=value, creating the file and the section when needed. A NULL
// value deletes the key, a NULL key deletes the whole section. FALSE when
// the file cannot be written or a name cannot be stored (an empty name, a
// line break in a name, "]" in a section name, "=" in a key). A value is
// stored up to its first line break.
BOOL WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file);

// The same on WIN.INI.
int GetProfileString(LPCSTR section, LPCSTR key, LPCSTR def, LPSTR buf, int size);
UINT GetProfileInt(LPCSTR section, LPCSTR key, int def);
BOOL WriteProfileString(LPCSTR section, LPCSTR key, LPCSTR value);

#ifdef __cplusplus
}
#endif
