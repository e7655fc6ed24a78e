/* An EHLLAPI client: it knows only the bridge and its one entry point
 * HLLAPI, and makes no start-up or clean-up call.
 *
 *   ehllclient <vrs3ehap.so>         queries and the status row
 *   ehllclient <vrs3ehap.so> leave   connects alone (a key of its own) and ends
 *                                    without disconnecting
 *
 * Prints "ok" when every check holds, "fail: ..." otherwise. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

typedef unsigned short WORD16;
static void (*pHLLAPI)(WORD16*, char*, WORD16*, WORD16*);

static void fail(const char* what, unsigned got) {
  printf("fail: %s (%u)\n", what, got);
  fflush(stdout);
  exit(1);
}

static WORD16 call(WORD16 function, char* data, WORD16* len, WORD16 rc_in) {
  WORD16 f = function, l = len ? *len : 0, rc = rc_in;
  pHLLAPI(&f, data, &l, &rc);
  if (len) *len = l;
  return rc;
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  void* lib = dlopen(argv[1], RTLD_NOW);
  if (!lib) fail(dlerror(), 0);
  pHLLAPI = (void (*)(WORD16*, char*, WORD16*, WORD16*))dlsym(lib, "HLLAPI");
  if (!pHLLAPI) fail("HLLAPI", 0);
  if (dlsym(lib, "WinHLLAPI")) fail("the bridge exports only its own entry", 0);

  /* The very first call is served: the bridge started the task up. */
  char sys[40];
  memset(sys, '#', sizeof sys);
  if (call(20, sys, NULL, 0) != 0 || memcmp(sys, "105030193", 9) != 0 || memcmp(sys + 12, "UE0116", 6) != 0)
    fail("query system", 0);
  if (argc >= 3 && strcmp(argv[2], "leave") == 0) {
    char keyed[] = "KEY$ABCDEFGH";
    WORD16 n = (WORD16)strlen(keyed);
    if (call(9, keyed, &n, 0) != 0) fail("key", n);
    char a[4] = "A";
    WORD16 one = 1, rc = 1;
    for (int i = 0; i < 200 && rc != 0 && rc != 5; ++i) {
      rc = call(1, a, &one, 0);
      if (rc != 0 && rc != 5) usleep(20000);
    }
    if (rc != 0 && rc != 5) fail("connect", rc);
    printf("left\n");
    return 0;
  }
  char conn[4] = "A";
  WORD16 len = 1, rc = 1;
  for (int i = 0; i < 200 && rc != 0 && rc != 5; ++i) {
    rc = call(1, conn, &len, 0);
    if (rc != 0 && rc != 5) usleep(20000);
  }
  if (rc != 0 && rc != 5) fail("connect", rc);
  unsigned char oia[103];
  if (call(13, (char*)oia, NULL, 0) != 0 || oia[0] != 0x39) fail("copy oia", 0);
  char status[18];
  memset(status, 0, sizeof status);
  status[0] = 'A';
  len = 18;
  WORD16 rows, columns;
  if (call(22, status, &len, 0) != 0 || status[9] != 'F') fail("query session status", 0);
  memcpy(&rows, status + 11, 2);
  memcpy(&columns, status + 13, 2);
  if (rows != 24 || columns != 80) fail("rows and columns", rows);
  char cv[4] = {'A', 'P', 0, 0};
  WORD16 row = 0;
  if (call(99, cv, &row, 81) != 1 || row != 2) fail("convert", row);
  if (call(2, NULL, NULL, 0) != 0) fail("disconnect", 0);
  printf("ok\n");
  return 0;
}
