/*
 * Binds the provider's entry points by name at run time and wraps them for the test clients;
 * load_provider has to run before call, call_str or completions, which go through the pointers it
 * fills.
 */
#include "hllcall.h"

#include <dlfcn.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

HLLWORD (*pWinHLLAPI)(HLLWORD*, char*, HLLWORD*, HLLWORD*);
HLLWORD (*pStartup)(HLLWORD, WHLLAPIDATA*);
HLLWORD (*pAsync)(HLLHWND, HLLWORD*, char*, HLLWORD*, HLLWORD*);
HLLHWND (*pAsyncWindow)(void);
int (*pAsyncFd)(void);
int (*pAsyncMessage)(HLLWORD*, uint32_t*);

void fail(const char* what, unsigned got) {
  printf("fail: %s (%u)\n", what, got);
  fflush(stdout);
  exit(1);
}

double now_s(void) {
  struct timespec t;
  /* Monotonic, so setting the system clock cannot stretch or cut a deadline. */
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

void* entry(void* lib, const char* name) {
  void* p = dlsym(lib, name);
  if (!p) fail(name, 0);
  return p;
}

void* load_provider(const char* path) {
  void* lib = dlopen(path, RTLD_NOW);
  if (!lib) fail(dlerror(), 0);
  *(void**)&pWinHLLAPI = entry(lib, "WinHLLAPI");
  *(void**)&pStartup = entry(lib, "WinHLLAPIStartup");
  *(void**)&pAsync = entry(lib, "WinHLLAPIAsync");
  *(void**)&pAsyncWindow = entry(lib, "WinHLLAPIAsyncWindow");
  *(void**)&pAsyncFd = entry(lib, "WinHLLAPIAsyncFd");
  *(void**)&pAsyncMessage = entry(lib, "WinHLLAPIAsyncMessage");
  return lib;
}

/* The provider takes its arguments by address, so it works on local copies; a null len goes in as
   0. */
HLLWORD call(HLLWORD function, char* data, HLLWORD* len, HLLWORD rc_in) {
  HLLWORD f = function, l = len ? *len : 0, rc = rc_in;
  pWinHLLAPI(&f, data, &l, &rc);
  if (len) *len = l;
  return rc;
}

/* Copies the text because the provider takes a writable buffer; out_len brings back, for a search,
   the position found. */
HLLWORD call_str(HLLWORD function, const char* text, HLLWORD* out_len, HLLWORD rc_in) {
  char buf[400];
  HLLWORD len = (HLLWORD)strlen(text);
  snprintf(buf, sizeof buf, "%s", text);
  HLLWORD rc = call(function, buf, &len, rc_in);
  if (out_len) *out_len = len;
  return rc;
}

/* Runs for the whole ms even after a completion, so a second one is counted too; with none, handle
   and lparam stay untouched. */
int completions(int ms, HLLWORD* handle, uint32_t* lparam) {
  int n = 0, fd = pAsyncFd();
  double end = now_s() + ms / 1000.0;
  while (now_s() < end) {
    struct pollfd p = {fd, POLLIN, 0};
    poll(&p, 1, 10);
    HLLWORD h;
    uint32_t lp;
    while (pAsyncMessage(&h, &lp)) {
      ++n;
      *handle = h;
      *lparam = lp;
    }
  }
  return n;
}
