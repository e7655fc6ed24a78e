/* A WinHLLAPI client as an outside program writes one: plain C, the
 * provider loaded by file name and bound by name, no desktop of its own.
 *
 *   hllclient <vhllapi.so> signon <user> <password>
 *   hllclient <vhllapi.so> async      (reads a line from stdin at each pause)
 *   hllclient <vhllapi.so> reserve    (reads a line after reserve and release)
 *   hllclient <vhllapi.so> hold       (connects alone, reserves, then sleeps)
 *   hllclient <vhllapi.so> connect <seconds>
 *   hllclient <vhllapi.so> outlive    (connects, reads a line, then waits for
 *                                      the session's end to show as "not connected")
 *
 * Each step prints one line; the last line is "ok" when every check held.
 * Any failed check prints "fail: ..." and ends with status 1. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "hllcall.h"

static HLLWORD (*pCleanup)(void);
static HLLWORD (*pCancelAsync)(HLLWORD);

static void startup(void) {
  WHLLAPIDATA d;
  memset(&d, 0, sizeof d);
  HLLWORD rc = pStartup(0x0101, &d);
  if (rc != 0) fail("startup", rc);
  if (d.wVersion != 0x0101) fail("startup version", d.wVersion);
  if (strcmp(d.szDescription, "QUILN! 5250 WinHLLAPI interface 1.1.3") != 0) fail("startup description", 0);
}

static void params(const char* text) {
  HLLWORD used = 0;
  HLLWORD rc = call_str(HLL_SET_SESSION_PARAMETERS, text, &used, 0);
  if (rc != 0 || used != strlen(text)) fail("set session parameters", rc);
}

static HLLWORD connect_a(double seconds) {
  double end = now_s() + seconds;
  HLLWORD rc;
  do {
    rc = call_str(HLL_CONNECT_PS, "A", NULL, 0);
    if (rc == 0 || rc == 5) return rc;
    usleep(20000);
  } while (now_s() < end);
  return rc;
}

/* Position of `text` on the screen, waiting up to `seconds` for it. */
static HLLWORD find_text(const char* text, double seconds) {
  double end = now_s() + seconds;
  do {
    HLLWORD pos = 0;
    HLLWORD rc = call_str(HLL_SEARCH_PS, text, &pos, 1);
    if (rc == 0) return pos;
    if (rc != 24) fail("search", rc);
    usleep(20000);
  } while (now_s() < end);
  return 0;
}

static void wait_line(void) {
  char line[32];
  fflush(stdout);
  if (!fgets(line, sizeof line, stdin)) exit(2);
}

static int signon(const char* user, const char* password) {
  startup();
  params("STRLEN,NOATTRB,NWAIT,AUTORESET");
  HLLWORD rc = connect_a(20);
  if (rc != 0 && rc != 5) fail("connect", rc);
  printf("connected %u\n", rc);
  char entries[64];
  HLLWORD room = sizeof entries;
  rc = call(HLL_QUERY_SESSIONS, entries, &room, 0);
  HLLWORD size;
  memcpy(&size, entries + 10, 2);
  if (rc != 0 || room != 1 || entries[0] != 'A' || entries[9] != 'H' || (size != 1920 && size != 2000))
    fail("query sessions", rc);
  room = 11;
  if (call(HLL_QUERY_SESSIONS, entries, &room, 0) != 2 || room != 1) fail("query sessions, too little room", 0);
  HLLWORD at = find_text("Sign On", 20);
  if (!at) fail("sign-on screen", 0);
  printf("sign-on at %u\n", at);

  char ps[4000];
  memset(ps, 0, sizeof ps);
  rc = call(HLL_COPY_PS, ps, NULL, 0);
  if (rc != 0) fail("copy", rc);
  if (strlen(ps) != 1920) fail("copy length", (unsigned)strlen(ps));
  if (memcmp(ps + at - 1, "Sign On", 7) != 0) fail("copy text", at);
  for (int i = 0; i < 1920; ++i)
    if ((unsigned char)ps[i] < 0x20) fail("attribute byte shown", (unsigned)i);

  /* The row of the title, as a string from its first column. */
  char row[81];
  memset(row, 0, sizeof row);
  HLLWORD len = 80;
  rc = call(HLL_COPY_PS_TO_STRING, row, &len, (HLLWORD)((at - 1) / 80 * 80 + 1));
  if (rc != 0 || !strstr(row, "Sign On")) fail("copy to string", rc);
  /* Past the end: nothing is written. */
  len = 2;
  memset(row, '#', 4);
  rc = call(HLL_COPY_PS_TO_STRING, row, &len, 1920);
  if (rc != 2 || row[0] != '#') fail("copy to string past the end", rc);

  HLLWORD cursor = 0;
  rc = call(HLL_QUERY_CURSOR, NULL, &cursor, 0);
  if (rc != 0 || cursor < 1 || cursor > 1920) fail("query cursor", cursor);
  printf("cursor %u\n", cursor);

  /* The cursor to the user field: the first input position after the title. */
  if (call(HLL_SET_CURSOR, NULL, NULL, 0) != 7) fail("set cursor 0", 0);
  if (call(HLL_SET_CURSOR, NULL, NULL, 1921) != 7) fail("set cursor on the message line", 0);
  rc = call(HLL_SET_CURSOR, NULL, NULL, cursor);
  HLLWORD moved = 0;
  call(HLL_QUERY_CURSOR, NULL, &moved, 0);
  if (rc != 0 || moved != cursor) fail("set cursor", rc);

  char keys[300];
  snprintf(keys, sizeof keys, "%s@T%s@E", user, password);
  rc = call_str(HLL_SEND_KEY, keys, NULL, 0);
  if (rc != 0) fail("send key", rc);
  params("TWAIT");
  rc = call(HLL_WAIT, NULL, NULL, 0);
  if (rc != 0) fail("wait", rc);
  at = find_text("Main Menu", 20);
  if (!at) fail("next screen", 0);
  printf("next screen at %u\n", at);

  rc = call(HLL_DISCONNECT_PS, NULL, NULL, 0);
  if (rc != 0) fail("disconnect", rc);
  rc = call(HLL_QUERY_CURSOR, NULL, &cursor, 0);
  if (rc != 1) fail("query after disconnect", rc);
  if (pCleanup() != 1) fail("cleanup", 0);
  return 0;
}

static int async_calls(void) {
  startup();
  params("LWAIT");
  HLLWORD rc = connect_a(20);
  if (rc != 0 && rc != 5) fail("connect", rc);
  HLLHWND w = pAsyncWindow();
  if (!w) fail("async window", 0);

  HLLWORD fn = HLL_WAIT, handle = 0;
  HLLWORD h = pAsync(w, &fn, NULL, NULL, &rc);
  if (!h || rc != 0) fail("async wait", rc);
  uint32_t lp = 0;
  int n = completions(1500, &handle, &lp);
  if (n != 1 || handle != h || HLL_ASYNC_FUNCTION(lp) != 4 || HLL_ASYNC_RC(lp) != 0) fail("async once", (unsigned)n);
  if (pCancelAsync(h) != HLL_NO_SUCH_CALL) fail("cancel after completion", 0);
  printf("async once\n");

  /* The session stops here, so the next wait cannot complete before it is cancelled. */
  printf("pause\n");
  wait_line();
  h = pAsync(w, &fn, NULL, NULL, &rc);
  if (!h || rc != 0) fail("second async wait", rc);
  if (pCancelAsync(h) != 0) fail("cancel", 0);
  printf("cancelled\n");
  wait_line();
  n = completions(1500, &handle, &lp);
  if (n != 1 || handle != h || HLL_ASYNC_RC(lp) != HLL_CANCELLED) fail("async cancelled once", (unsigned)n);
  if (pCancelAsync(h) != HLL_NO_SUCH_CALL) fail("cancelled request gone", 0);
  /* Bad window, and functions that have no asynchronous form. */
  HLLWORD f3 = 3, f90 = 90;
  if (pAsync(0, &fn, NULL, NULL, &rc) != 0 || rc != 2) fail("null window", rc);
  if (pAsync(w, &f3, NULL, NULL, &rc) != 0 || rc != 301) fail("async send key", rc);
  if (pAsync(w, &f90, NULL, NULL, &rc) != 0 || rc != 10) fail("async 90", rc);
  pCleanup();
  return 0;
}

static int reserve(void) {
  startup();
  HLLWORD rc = connect_a(20);
  if (rc != 0 && rc != 5) fail("connect", rc);
  rc = call(HLL_RESERVE, NULL, NULL, 0);
  if (rc != 0 && rc != 5) fail("reserve", rc);
  printf("reserved\n");
  wait_line();
  rc = call(HLL_RELEASE, NULL, NULL, 0);
  if (rc != 0) fail("release", rc);
  printf("released\n");
  wait_line();
  call(HLL_DISCONNECT_PS, NULL, NULL, 0);
  if (call(HLL_RELEASE, NULL, NULL, 0) != 8) fail("release without connection", 0);
  pCleanup();
  return 0;
}

static int hold(void) {
  startup();
  params("WRITE_NONE");
  HLLWORD rc = connect_a(20);
  if (rc != 0 && rc != 5) fail("connect", rc);
  rc = call(HLL_RESERVE, NULL, NULL, 0);
  if (rc != 0 && rc != 5) fail("reserve", rc);
  printf("held\n");
  fflush(stdout);
  for (;;) pause();
  return 0;
}

static int outlive(void) {
  startup();
  HLLWORD rc = connect_a(20);
  if (rc != 0 && rc != 5) fail("connect", rc);
  printf("connected\n");
  wait_line();
  /* The session's program has ended: its connection ends with it. */
  double end = now_s() + 10;
  HLLWORD cursor;
  while ((rc = call(HLL_QUERY_CURSOR, NULL, &cursor, 0)) != 1 && now_s() < end) usleep(20000);
  if (rc != 1) fail("still connected", rc);
  if ((rc = call_str(HLL_CONNECT_PS, "A", NULL, 0)) != 11) fail("connect to the ended session", rc);
  pCleanup();
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  void* lib = load_provider(argv[1]);
  *(void**)&pCleanup = entry(lib, "WINHLLAPICLEANUP");
  *(void**)&pCancelAsync = entry(lib, "WinHLLAPICancelAsyncRequest");
  setvbuf(stdout, NULL, _IOLBF, 0);
  int r = 2;
  const char* mode = argv[2];
  if (strcmp(mode, "signon") == 0 && argc >= 5) r = signon(argv[3], argv[4]);
  else if (strcmp(mode, "async") == 0) r = async_calls();
  else if (strcmp(mode, "reserve") == 0) r = reserve();
  else if (strcmp(mode, "hold") == 0) r = hold();
  else if (strcmp(mode, "outlive") == 0) r = outlive();
  else if (strcmp(mode, "connect") == 0 && argc >= 4) {
    startup();
    HLLWORD rc = connect_a(atof(argv[3]));
    printf("connect %u\n", rc);
    pCleanup();
    r = rc == 0 || rc == 5 ? 0 : 1;
  }
  if (r == 0) printf("ok\n");
  return r;
}
