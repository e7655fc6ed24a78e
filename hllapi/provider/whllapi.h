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
  HLL_SET_CURSOR = 40,
  HLL_POST_INTERCEPT_STATUS = 52,
  HLL_COPY_PS_RAW = 199
};

/* Return codes. */
enum {
  HLL_OK = 0,
  HLL_NOT_CONNECTED = 1,
  HLL_PARAMETER_ERROR = 2,
  HLL_TIMEOUT = 4,
  HLL_INHIBITED = 5,
  HLL_BAD_POSITION = 7,
  HLL_NOT_CONNECTED_HERE = 8,
  HLL_SYSTEM_ERROR = 9,
  HLL_NOT_SUPPORTED = 10,
  HLL_UNAVAILABLE = 11,
  HLL_NOT_FOUND = 24,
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

/* Completions for programs without a window of their own. */
HLLHWND WinHLLAPIAsyncWindow(void);
int WinHLLAPIAsyncFd(void);
/* 1 and the completion (task handle, MAKELONG(function, rc)); 0 none yet. */
int WinHLLAPIAsyncMessage(HLLWORD* async_task, uint32_t* lparam);

#ifdef __cplusplus
}
#endif

#endif
