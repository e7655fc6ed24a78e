/* What the outside WinHLLAPI clients share: the provider loaded by file
 * name, its entry points bound by name, and the calls through them. */
#ifndef HLLCALL_H
#define HLLCALL_H

#include "whllapi.h"

extern HLLWORD (*pWinHLLAPI)(HLLWORD*, char*, HLLWORD*, HLLWORD*);
extern HLLWORD (*pStartup)(HLLWORD, WHLLAPIDATA*);
extern HLLWORD (*pAsync)(HLLHWND, HLLWORD*, char*, HLLWORD*, HLLWORD*);
extern HLLHWND (*pAsyncWindow)(void);
extern int (*pAsyncFd)(void);
extern int (*pAsyncMessage)(HLLWORD*, uint32_t*);

/* Prints "fail: what (got)" and ends the program with status 1. */
void fail(const char* what, unsigned got);
double now_s(void);

/* Opens the provider and binds the entry points above; any missing one fails.
 * The library, for binding the rest. */
void* load_provider(const char* path);
void* entry(void* lib, const char* name);

/* One call; the return code. `len` is in and out. */
HLLWORD call(HLLWORD function, char* data, HLLWORD* len, HLLWORD rc_in);
HLLWORD call_str(HLLWORD function, const char* text, HLLWORD* out_len, HLLWORD rc_in);

/* Completions arriving within `ms`: how many, and the last one. */
int completions(int ms, HLLWORD* handle, uint32_t* lparam);

#endif
