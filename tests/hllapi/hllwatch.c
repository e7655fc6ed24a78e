/* A WinHLLAPI client that looks at the status row and the fields and waits
 * for the host: plain C, the provider loaded by file name. The session A is
 * signed on and shows the main menu; each mode leaves it there again.
 *
 *   hllwatch <vhllapi.so> fields   OIA, field functions on the order entry screen
 *   hllwatch <vhllapi.so> pause    pause until the host writes, and its time-out
 *   hllwatch <vhllapi.so> notify   host notification, synchronous and asynchronous
 *   hllwatch <vhllapi.so> close    a close intercept (reads a line after "intercepting")
 *   hllwatch <vhllapi.so> keys     a keystroke intercept (reads a line after "intercepting")
 *
 * Each step prints a line; the last is "ok". A failed check prints
 * "fail: ..." and ends with status 1. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "hllcall.h"

static HLLWORD (*pCleanup)(void);

static void params(const char* text) {
  HLLWORD used = 0;
  if (call_str(HLL_SET_SESSION_PARAMETERS, text, &used, 0) != 0 || used != strlen(text)) fail(text, used);
}

static void begin(const char* options) {
  WHLLAPIDATA d;
  memset(&d, 0, sizeof d);
  if (pStartup(0x0101, &d) != 0) fail("startup", 0);
  params(options);
  double end = now_s() + 20;
  HLLWORD rc;
  do {
    rc = call_str(HLL_CONNECT_PS, "A", NULL, 0);
    if (rc == 0 || rc == 5) return;
    usleep(20000);
  } while (now_s() < end);
  fail("connect", rc);
}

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

/* Keys, then the wait for the keyboard. */
static void keys_and_wait(const char* keys, const char* then_shown) {
  HLLWORD rc = call_str(HLL_SEND_KEY, keys, NULL, 0);
  if (rc != 0) fail(keys, rc);
  rc = call(HLL_WAIT, NULL, NULL, 0);
  if (rc != 0) fail("wait", rc);
  if (then_shown && !find_text(then_shown, 20)) fail(then_shown, 0);
}

static void oia(unsigned char image[103]) {
  memset(image, 0xEE, 103);
  HLLWORD rc = call(HLL_COPY_OIA, (char*)image, NULL, 0);
  if (rc != 0 || image[0] != 0x39) fail("copy oia", rc);
}

static HLLWORD field_call(HLLWORD fn, const char* option, HLLWORD position, HLLWORD* out) {
  char d[4] = {option[0], option[1], 0, 0};
  HLLWORD len = 2;
  HLLWORD rc = call(fn, d, &len, position);
  if (out) *out = len;
  return rc;
}

static void end_session(void) {
  if (call(HLL_DISCONNECT_PS, NULL, NULL, 0) != 0) fail("disconnect", 0);
  if (pCleanup() != 1) fail("cleanup", 0);
  printf("ok\n");
}

/* The order entry screen: customer at row 5 column 30 (20 positions),
 * quantity (digits only) at row 7, product code at row 9 (3). */
enum { kCustomer = 4 * 80 + 30, kQuantity = 6 * 80 + 30, kProduct = 8 * 80 + 30 };

static int fields(void) {
  begin("STRLEN,NOATTRB,TWAIT,AUTORESET,NORETRY");
  unsigned char image[103];
  oia(image);
  if (image[91] & 0x20) fail("oia locked on the menu", image[91]);
  keys_and_wait("1@E", "Order Entry");
  printf("order entry\n");

  /* Where the fields are. */
  HLLWORD v = 0;
  if (field_call(HLL_FIND_FIELD_POSITION, "NU", 1, &v) != 0 || v != kCustomer) fail("first input field", v);
  if (field_call(HLL_FIND_FIELD_POSITION, "T ", kCustomer + 5, &v) != 0 || v != kCustomer) fail("this field", v);
  if (field_call(HLL_FIND_FIELD_LENGTH, "T ", kCustomer + 5, &v) != 0 || v != 20) fail("field length", v);
  if (field_call(HLL_FIND_FIELD_POSITION, "PU", kQuantity, &v) != 0 || v != kCustomer + 80) fail("previous input", v);
  if (field_call(HLL_FIND_FIELD_POSITION, "NU", 9 * 80 + 32, &v) != 24 || v != 0) fail("nothing after", v);
  if (field_call(HLL_FIND_FIELD_POSITION, "XU", 1, &v) != 2) fail("bad option", v);
  v = 0;
  if (call(HLL_QUERY_FIELD_ATTRIBUTE, NULL, &v, kCustomer) != 0 || (v & 0x20) || (v & 0x01)) fail("attribute", v);
  if (call(HLL_QUERY_FIELD_ATTRIBUTE, NULL, &v, 5) != 0 || !(v & 0x20)) fail("title attribute", v);

  /* Protected positions are refused; input fields take the text. */
  if (call_str(HLL_COPY_STRING_TO_PS, "XYZ", NULL, 5) != 5) fail("write on the title", 0);
  if (call_str(HLL_COPY_STRING_TO_FIELD, "XYZ", NULL, 5) != 24) fail("field write on the title", 0);
  if (call_str(HLL_COPY_STRING_TO_FIELD, "SMITH", NULL, kCustomer + 7) != 0) fail("copy string to field", 0);
  if (call_str(HLL_COPY_STRING_TO_PS, "ABC", NULL, kProduct) != 0) fail("copy string to ps", 0);
  if (call_str(HLL_COPY_STRING_TO_PS, "ABCD", NULL, kProduct) != 6) fail("product code cut", 0);
  if (call(HLL_QUERY_FIELD_ATTRIBUTE, NULL, &v, kCustomer + 1) != 0 || !(v & 0x01)) fail("modified", v);
  char text[64];
  memset(text, '#', sizeof text);
  HLLWORD len = 20;
  if (call(HLL_COPY_FIELD_TO_STRING, text, &len, kCustomer + 3) != 0 || memcmp(text, "SMITH     ", 10) != 0)
    fail("copy field to string", 0);
  len = 30;
  if (call(HLL_COPY_FIELD_TO_STRING, text, &len, kCustomer) != 6 || text[20] != '#') fail("field shorter", 0);
  HLLWORD found = 0;
  if (call_str(HLL_SEARCH_FIELD, "ITH", &found, kCustomer + 10) != 0 || found != kCustomer + 2) fail("search field", found);
  if (call_str(HLL_SEARCH_FIELD, "Order", &found, kCustomer) != 24 || found != 0) fail("search outside", found);
  printf("fields\n");

  /* A letter in the digits-only field: the keyboard locks until reset. */
  if (call(HLL_SET_CURSOR, NULL, NULL, kQuantity) != 0) fail("set cursor", 0);
  call_str(HLL_SEND_KEY, "x", NULL, 0);
  oia(image);
  if (!(image[91] & 0x20) || !(image[90] & 0x04)) fail("oia while locked", image[91]);
  if (call_str(HLL_COPY_STRING_TO_FIELD, "1", NULL, kQuantity) != 5) fail("write while locked", 0);
  printf("locked\n");
  if (call_str(HLL_SEND_KEY, "@R", NULL, 0) != 0) fail("reset", 0);
  if (call(HLL_WAIT, NULL, NULL, 0) != 0) fail("wait after reset", 0);
  oia(image);
  if (image[91] & 0x20) fail("oia after reset", image[91]);

  /* Enter: the host takes the fields; back to the menu after its answer. */
  keys_and_wait("@E", "added for SMITH");
  printf("order added\n");
  keys_and_wait("@3", "Main Menu");
  oia(image);
  if (image[91] & 0x20) fail("oia after the host's answer", image[91]);
  end_session();
  return 0;
}

static int pause_mode(void) {
  begin("STRLEN,TWAIT,AUTORESET,IPAUSE");
  /* Nothing happens: the pause lasts its time. */
  char d[8] = "AB";
  if (call(HLL_START_HOST_NOTIFICATION, d, NULL, 0) != 0) fail("start host notification", 0);
  double t0 = now_s();
  HLLWORD len = 2;
  HLLWORD rc = call(HLL_PAUSE, NULL, &len, 0);
  double took = now_s() - t0;
  if (rc != 0 || took < 0.95 || took > 5) fail("pause time-out", rc);
  printf("timed out after %.1f s\n", took);
  /* Enter on the menu: the host writes the menu again, the pause ends. */
  call_str(HLL_SEND_KEY, "@E", NULL, 0);
  t0 = now_s();
  len = 120;
  rc = call(HLL_PAUSE, NULL, &len, 0);
  took = now_s() - t0;
  if (rc != 26 || took > 30) fail("pause until the host writes", rc);
  printf("host wrote\n");
  printf("waiting\n");
  call(HLL_WAIT, NULL, NULL, 0);
  printf("query\n");
  strcpy(d, "A");
  rc = call(HLL_QUERY_HOST_UPDATE, d, NULL, 0);
  if (rc != 22 && rc != 23) fail("query host update", rc);
  if (call(HLL_QUERY_HOST_UPDATE, d, NULL, 0) != 0) fail("second query", 0);
  if (call(HLL_STOP_HOST_NOTIFICATION, d, NULL, 0) != 0) fail("stop", 0);
  if (call(HLL_QUERY_HOST_UPDATE, d, NULL, 0) != 8) fail("query after stop", 0);
  printf("stopped\n");
  /* Without a notification IPAUSE is a plain pause. */
  len = 1;
  t0 = now_s();
  if (call(HLL_PAUSE, NULL, &len, 0) != 0 || now_s() - t0 < 0.45) fail("plain pause", 0);
  end_session();
  return 0;
}

static int notify(void) {
  begin("STRLEN,TWAIT,AUTORESET");
  char d[8] = "AO";  /* status only */
  if (call(HLL_START_HOST_NOTIFICATION, d, NULL, 0) != 0) fail("start", 0);
  d[1] = 'Q';
  if (call(HLL_START_HOST_NOTIFICATION, d, NULL, 0) != 2) fail("bad option", 0);
  strcpy(d, "A");
  if (call(HLL_QUERY_HOST_UPDATE, d, NULL, 0) != 0) fail("nothing yet", 0);
  /* A write into the option field changes the presentation space only. */
  HLLWORD option = 0;
  char o[4] = "NU";
  HLLWORD len = 2;
  if (call(HLL_FIND_FIELD_POSITION, o, &len, 1) != 0) fail("option field", 0);
  option = len;
  if (call_str(HLL_COPY_STRING_TO_FIELD, " ", NULL, option) != 0) fail("write", 0);
  if (call(HLL_QUERY_HOST_UPDATE, d, NULL, 0) != 0) fail("status only", 0);
  /* The same registration, both watched now. */
  strcpy(d, "  B");
  d[0] = 0;  /* the connected session */
  d[1] = 'B';
  if (call(HLL_START_HOST_NOTIFICATION, d, NULL, 0) != 0) fail("restart", 0);
  keys_and_wait("@E", "Main Menu");
  strcpy(d, "A");
  HLLWORD rc = call(HLL_QUERY_HOST_UPDATE, d, NULL, 0);
  if (rc != 22 && rc != 23) fail("after enter", rc);
  if (call(HLL_STOP_HOST_NOTIFICATION, d, NULL, 0) != 0) fail("stop", 0);
  printf("synchronous\n");

  /* Asynchronous: a completion at each change, none after the stop. */
  HLLHWND w = pAsyncWindow();
  HLLWORD fn = HLL_START_HOST_NOTIFICATION;
  char a[8] = "AP";
  HLLWORD h = pAsync(w, &fn, a, NULL, &rc);
  if (!h || rc != 0) fail("async start", rc);
  HLLWORD got = 0;
  uint32_t lp = 0;
  if (completions(300, &got, &lp) != 0) fail("completion before a change", 0);
  keys_and_wait("@E", "Main Menu");
  int n = completions(1500, &got, &lp);
  if (n < 1 || got != h || HLL_ASYNC_FUNCTION(lp) != 23 || HLL_ASYNC_RC(lp) != 22) fail("async completion", (unsigned)n);
  strcpy(a, "A");
  if (call(HLL_STOP_HOST_NOTIFICATION, a, NULL, 0) != 0) fail("async stop", 0);
  keys_and_wait("@E", "Main Menu");
  if (completions(800, &got, &lp) != 0) fail("completion after the stop", 0);
  printf("asynchronous\n");
  end_session();
  return 0;
}

static void wait_line(void) {
  char line[32];
  fflush(stdout);
  if (!fgets(line, sizeof line, stdin)) exit(2);
}

static int close_mode(void) {
  begin("STRLEN,TWAIT");
  char d[16] = "A";
  if (call(HLL_START_CLOSE_INTERCEPT, d, NULL, 0) != 0) fail("start close intercept", 0);
  volatile HLLWORD* sem;
  memcpy((void*)&sem, d + 1, sizeof sem);
  if (sem[0] != 0xFFFF || sem[1] != 0xFFFF) fail("armed", sem[0]);
  /* Twice by one application, the second time asynchronously: counted once. */
  strcpy(d, "A");
  HLLWORD fn = HLL_START_CLOSE_INTERCEPT, rc = 0;
  HLLWORD h = pAsync(pAsyncWindow(), &fn, d, NULL, &rc);
  if (!h || rc != 0) fail("asynchronous start", rc);
  strcpy(d, "A");
  if (call(HLL_QUERY_CLOSE_INTERCEPT, d, NULL, 0) != 0) fail("no close yet", 0);
  printf("intercepting\n");
  wait_line();
  HLLWORD got = 0;
  uint32_t lp = 0;
  int n = completions(1500, &got, &lp);
  if (n != 1 || got != h || HLL_ASYNC_FUNCTION(lp) != 41 || HLL_ASYNC_RC(lp) != 26) fail("close completion", (unsigned)n);
  if (sem[0] || sem[1]) fail("semaphore", sem[0]);
  printf("close seen\n");
  strcpy(d, "A");
  if (call(HLL_QUERY_CLOSE_INTERCEPT, d, NULL, 0) != 26) fail("query close", 0);
  if (sem[0] != 0xFFFF) fail("armed again", sem[0]);
  if (call(HLL_QUERY_CLOSE_INTERCEPT, d, NULL, 0) != 0) fail("query again", 0);
  if (call(HLL_STOP_CLOSE_INTERCEPT, d, NULL, 0) != 0) fail("stop", 0);
  if (call(HLL_QUERY_CLOSE_INTERCEPT, d, NULL, 0) != 8) fail("query after stop", 0);
  (void)sem[0]; /* still readable */
  end_session();
  return 0;
}

static int keys_mode(void) {
  begin("STRLEN,NWAIT,AUTORESET");
  char d[16] = "AX";
  if (call(HLL_START_KEYSTROKE_INTERCEPT, d, NULL, 0) != 2) fail("bad option", 0);
  strcpy(d, "A");
  if (call(HLL_GET_KEY, d, NULL, 0) != 8) fail("get key before start", 0);
  strcpy(d, "AL");
  if (call(HLL_START_KEYSTROKE_INTERCEPT, d, NULL, 0) != 0) fail("start", 0);
  /* Again, asynchronously, AID keys only: the same registration. */
  strcpy(d, "AD");
  HLLWORD fn = HLL_START_KEYSTROKE_INTERCEPT, rc0 = 0;
  HLLWORD h = pAsync(pAsyncWindow(), &fn, d, NULL, &rc0);
  if (!h || rc0 != 0) fail("asynchronous start", rc0);
  strcpy(d, "A");
  if (call(HLL_GET_KEY, d, NULL, 0) != 25) fail("no key yet", 0);
  printf("intercepting\n");
  wait_line();
  HLLWORD got = 0;
  uint32_t lp = 0;
  int n = completions(1500, &got, &lp);
  if (n != 1 || got != h || HLL_ASYNC_FUNCTION(lp) != 50 || HLL_ASYNC_RC(lp) != 0) fail("key completion", (unsigned)n);
  /* The user pressed F5: the application sees it and passes it on. */
  double end = now_s() + 10;
  HLLWORD rc;
  do {
    memset(d + 1, '#', 10);
    d[0] = 'A';
    rc = call(HLL_GET_KEY, d, NULL, 0);
    if (rc == 25) usleep(20000);
  } while (rc == 25 && now_s() < end);
  if (rc != 0 || d[1] != 'M' || d[2] != '@' || d[3] != '5') fail("get key", rc);
  printf("key %c%c\n", d[2], d[3]);
  if (call_str(HLL_SEND_KEY, "@5", NULL, 0) != 0) fail("pass it on", 0);
  strcpy(d, "A");
  if (call(HLL_STOP_KEYSTROKE_INTERCEPT, d, NULL, 0) != 0) fail("stop", 0);
  if (call(HLL_STOP_KEYSTROKE_INTERCEPT, d, NULL, 0) != 8) fail("second stop", 0);
  params("TWAIT");
  call(HLL_WAIT, NULL, NULL, 0);
  end_session();
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  void* lib = load_provider(argv[1]);
  pCleanup = (HLLWORD(*)(void))entry(lib, "WinHLLAPICleanup");
  setvbuf(stdout, NULL, _IOLBF, 0);
  const char* mode = argv[2];
  if (strcmp(mode, "fields") == 0) return fields();
  if (strcmp(mode, "pause") == 0) return pause_mode();
  if (strcmp(mode, "notify") == 0) return notify();
  if (strcmp(mode, "close") == 0) return close_mode();
  if (strcmp(mode, "keys") == 0) return keys_mode();
  return 2;
}
