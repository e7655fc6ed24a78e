// The call machinery as the functions outside the core dispatch use it:
// the connection check, requests run by the session, the blocking wait and
// the pump; and the entries through which the dispatch, the executors, the
// asynchronous starts and the pump reach those functions.
#pragma once

#include <cstdint>

#include <windows.h>

#include "hllcore.h"
#include "hllps.h"

namespace hll {

// ---- served by the dispatch (vhllapi.cpp) -----------------------------------

// The connected session's handle (held) or 0: the connection check.
uint16_t CallConnection(uint16_t app_h, bool writes);
// A request, listed; 0 when none can be made.
uint16_t CallMakeRequest(uint16_t app_h, uint16_t session_h, uint16_t function, uint16_t klass, uint8_t mode);
// The session runs the request; false when it did not answer.
bool CallExecute(uint16_t req_h);
void CallEndRequest(uint16_t req_h);
void CallRelease(uint16_t handle);
// One step of a blocking wait: 0 goes on, else 9, 0xF002 or 0xFFFF (time).
uint16_t CallBlockingStep(uint16_t app_h, uint16_t req_h, uint32_t start, uint32_t limit);
bool CallBeginBlocking(uint16_t app_h, uint16_t req_h);
void CallEndBlocking(uint16_t app_h);
void CallSwitchTrace(uint8_t keyword);
void CallTraceLine(const char* text);
// "ZAZEVID to Session msg" and "WinHLLAPIAsync".
UINT SessionMessage();
UINT AsyncMessage();
uint32_t NowMs();
PsView ViewOf(const Session& x);
bool IsMine(const Session& x);
// The session handle of a letter (held), 0 when the letter is none or the
// session is not attached; blank and zero name the connected session.
uint16_t SessionOfLetter(uint16_t app_h, uint8_t letter);

// ---- the functions served here -------------------------------------------

// The request routine of `fn` when it is one of these; false otherwise.
bool DispatchMore(uint16_t app_h, uint16_t fn, char* data, uint16_t* length, uint16_t* rcw, uint16_t& rc);
// The executor of a request of these functions, in the session's program.
void ExecuteMore(Request& r, const Session& x);
// An asynchronous start of 23, 41 or 50: the task handle (0 on failure).
uint16_t StartAsync(uint16_t app_h, HWND window, uint16_t fn, char* data, uint16_t* rc);
// One pump step of a standing asynchronous request, under the lock, in the
// session's program: true when a completion is to be posted.
bool PumpStep(Request& r, const Session& x);
// WinHLLAPISESSATTACH code 15: a close of the session was intercepted.
void CloseNotice(uint8_t letter);
// The session callbacks that cleanup asks for (type 6 or 7).
UINT SessionNoticeMessage();

}  // namespace hll
