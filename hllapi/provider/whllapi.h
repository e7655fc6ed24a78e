/* WinHLLAPI for client programs: the provider vhllapi.so's entry points,
 * function numbers and return codes.
 *
 * A program loads vhllapi.so from the suite's program directory (dlopen, or
 * LoadLibrary("vhllapi.dll") on the desktop) and binds the names below;
 * every name is exported in upper case as well (WINHLLAPI, ...).
 *
 * Programs that are not built on the desktop interface get completions of
 * asynchronous calls through a descriptor: pass WinHLLAPIAsyncWindow() as
 * the window, wait until WinHLLAPIAsyncFd() is readable, then take the
 * completions with WinHLLAPIAsyncMessage(). */
#ifndef NB400_WHLLAPI_H
#define NB400_WHLLAPI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint16_t HLLWORD;
typedef uint16_t HLLHWND;
typedef intptr_t (*HLLBLOCKINGHOOK)(void);

/* What WinHLLAPIStartup fills. */
typedef struct WHLLAPIDATA {
  HLLWORD wVersion;
  char szDescription[128];
} WHLLAPIDATA;

/* Function numbers. */
enum {
  HLL_CONNECT_PS = 1,
  HLL_DISCONNECT_PS = 2,
  HLL_SEND_KEY = 3,
  HLL_WAIT = 4,
  HLL_COPY_PS = 5,
  HLL_SEARCH_PS = 6,
  HLL_QUERY_CURSOR = 7,
  HLL_COPY_PS_TO_STRING = 8,
  HLL_SET_SESSION_PARAMETERS = 9,
  HLL_QUERY_SESSIONS = 10,
  HLL_RESERVE = 11,
  HLL_RELEASE = 12,
  HLL_COPY_OIA = 13,
  HLL_QUERY_FIELD_ATTRIBUTE = 14,
  HLL_COPY_STRING_TO_PS = 15,
  HLL_PAUSE = 18,
  HLL_QUERY_SYSTEM = 20,
  HLL_RESET_SYSTEM = 21,
  HLL_QUERY_SESSION_STATUS = 22,
  HLL_START_HOST_NOTIFICATION = 23,
  HLL_QUERY_HOST_UPDATE = 24,
  HLL_STOP_HOST_NOTIFICATION = 25,
  HLL_SEARCH_FIELD = 30,
  HLL_FIND_FIELD_POSITION = 31,
  HLL_FIND_FIELD_LENGTH = 32,
  HLL_COPY_STRING_TO_FIELD = 33,
  HLL_COPY_FIELD_TO_STRING = 34,
  HLL_SET_CURSOR = 40,
  /* Start Close Intercept: bytes 1 on of the data string receive the
   * address of the close semaphore (two 16-bit words, 0 0 once a close
   * was intercepted), sizeof(void*) bytes: give it room. The address stays
   * readable while the provider is loaded. */
  HLL_START_CLOSE_INTERCEPT = 41,
  HLL_QUERY_CLOSE_INTERCEPT = 42,
  HLL_STOP_CLOSE_INTERCEPT = 43,
  HLL_START_KEYSTROKE_INTERCEPT = 50,
  HLL_GET_KEY = 51,
  HLL_POST_INTERCEPT_STATUS = 52,
  HLL_STOP_KEYSTROKE_INTERCEPT = 53,
  HLL_CONVERT = 99,
  HLL_CONNECT_WINDOW_SERVICES = 101,
  HLL_DISCONNECT_WINDOW_SERVICES = 102,
  HLL_QUERY_WINDOW_COORDINATES = 103,
  HLL_WINDOW_STATUS = 104,
  HLL_CHANGE_PS_NAME = 105,
  HLL_CHANGE_WINDOW_NAME = 106,
  HLL_COPY_PS_RAW = 199
};

/* Return codes. */
enum {
  HLL_OK = 0,
  HLL_NOT_CONNECTED = 1,
  HLL_PARAMETER_ERROR = 2,
  HLL_TIMEOUT = 4,
  HLL_INHIBITED = 5,
  HLL_TRUNCATED = 6,
  HLL_BAD_POSITION = 7,
  HLL_NOT_CONNECTED_HERE = 8,
  HLL_SYSTEM_ERROR = 9,
  HLL_NOT_SUPPORTED = 10,
  HLL_UNAVAILABLE = 11,
  HLL_UNKNOWN_KEY = 20,
  HLL_STATUS_CHANGED = 21,
  HLL_PS_CHANGED = 22,
  HLL_BOTH_CHANGED = 23,
  HLL_NOT_FOUND = 24,
  HLL_NO_KEY = 25,
  HLL_HOST_EVENT = 26,
  HLL_INVALID_FUNCTION = 301,
  HLL_NO_SUCH_CALL = 0xF001,
  HLL_CANCELLED = 0xF002,
  HLL_STARTUP_FAILED = 0xF003
};

/* The asynchronous completion: lParam = MAKELONG(function, return code). */
#define HLL_ASYNC_FUNCTION(lparam) ((HLLWORD)((uint32_t)(lparam) & 0xFFFF))
#define HLL_ASYNC_RC(lparam) ((HLLWORD)(((uint32_t)(lparam) >> 16) & 0xFFFF))

HLLWORD WinHLLAPI(HLLWORD* function, char* data, HLLWORD* length, HLLWORD* rc);
HLLWORD WinHLLAPIAsync(HLLHWND window, HLLWORD* function, char* data, HLLWORD* length, HLLWORD* rc);
HLLWORD WinHLLAPIStartup(HLLWORD version, WHLLAPIDATA* data);
HLLWORD WinHLLAPICleanup(void);
HLLWORD WinHLLAPIIsBlocking(void);
HLLBLOCKINGHOOK WinHLLAPISetBlockingHook(HLLBLOCKINGHOOK hook);
HLLWORD WinHLLAPIUnhookBlockingHook(void);
HLLWORD WinHLLAPICancelAsyncRequest(HLLWORD async_task);
HLLWORD WinHLLAPICancelBlockingCall(void);
intptr_t DEFAULTBLOCKINGHOOK(void);

/* The Basic entry points: strings are fixed-length buffers, filled to
 * their size and padded with zeros. VBCOPYOIA puts the whole 103-byte image
 * into the array and its format byte into the word; VBCOPYFIELDTOSTR puts
 * the field's text into the string and leaves the array alone. */
HLLWORD VBCOPYPS(char* data, void* unused, HLLWORD* length, HLLWORD* rc);
HLLWORD VBQUERYSYSTEM(char* version, char* level, char* date, HLLWORD* word, char* two_a, char* two_b,
                      HLLWORD* length, HLLWORD* rc);
HLLWORD VBQUERYSESSIONSTATUS(char* letter, char* long_name, char* type, HLLWORD* word, HLLWORD* rows,
                             HLLWORD* columns, HLLWORD* code_page, void* unused, HLLWORD* length, HLLWORD* rc);
HLLWORD VBQUERYWINDOWCOORD(char* letter, HLLWORD* left, HLLWORD* bottom, HLLWORD* right, HLLWORD* top,
                           HLLWORD* length, HLLWORD* rc);
HLLWORD VBWINDOWSTATUS(char* letter, HLLWORD* option, HLLWORD* flags, HLLWORD* x, HLLWORD* y, HLLWORD* width,
                       HLLWORD* height, HLLWORD* zorder, HLLWORD* length, HLLWORD* rc);
HLLWORD VBCOPYFIELDTOSTR(char* text, void* array, HLLWORD* length, HLLWORD* rc);
HLLWORD VBCOPYOIA(void* unused, unsigned char* image, HLLWORD* format, HLLWORD* length, HLLWORD* rc);

/* Completions for programs without a window of their own. */
HLLHWND WinHLLAPIAsyncWindow(void);
int WinHLLAPIAsyncFd(void);
/* 1 and the completion (task handle, MAKELONG(function, rc)); 0 none yet. */
int WinHLLAPIAsyncMessage(HLLWORD* async_task, uint32_t* lparam);

#ifdef __cplusplus
}
#endif

#endif
