// A router with the router library's calls at their ordinals, answering as
// a test scripts it, with the user-id query the router library lacks: the
// router-API adapter's own rules are shown against it.
#include <cstdint>
#include <cstring>

#include "rtrappc.h"
#include "win/module.h"

namespace {
uint16_t g_answer = 0;
uint32_t g_handed_out = 1;
uint16_t g_what = 0;
uint32_t g_last = 0xFFFFFFFF;

uint16_t seen(uint32_t conv) {
  g_last = conv;
  return g_answer;
}
}  // namespace

#define FAKE extern "C" __attribute__((visibility("default")))

// The answer every call gives, the id an allocation hands out, the
// what-received of a successful receive (0xFFFF: not written).
FAKE void FAKE_SCRIPT(uint16_t answer, uint32_t handed_out, uint16_t what) {
  g_answer = answer;
  g_handed_out = handed_out;
  g_what = what;
}
// The conversation id the last call was given.
FAKE uint32_t FAKE_LAST(void) { return g_last; }

FAKE int FAKE_ISROUTERLOADED(HWND) { return 1; }
FAKE uint16_t FAKE_ALLOCATE(HWND, uint16_t, uint16_t, uint16_t, const char*, const char*, uint16_t,
                            const uint8_t*, uint32_t* id) {
  *id = g_handed_out;
  return g_answer;
}
FAKE uint16_t FAKE_CONFIRM(HWND, uint32_t conv, uint16_t* rts) {
  *rts = 1;
  return seen(conv);
}
FAKE uint16_t FAKE_CONV(HWND, uint32_t conv) { return seen(conv); }
FAKE uint16_t FAKE_DEALLOCATE(HWND, uint32_t conv, uint16_t) { return seen(conv); }
FAKE uint16_t FAKE_GETATTRIBUTES(HWND, uint32_t conv, uint16_t* sync, char* t1, char* t2, char* t3,
                                 char* t4) {
  *sync = 1;
  std::memcpy(t1, "FIRST   ", 8);
  std::memcpy(t2, "PARTNER ", 8);
  std::memcpy(t3, "MODE    ", 8);
  std::memcpy(t4, "USER      ", 10);
  return seen(conv);
}
FAKE uint16_t FAKE_RECEIVE(HWND, uint32_t conv, uint16_t, uint16_t max, uint8_t* buffer, uint16_t* what,
                           uint16_t* rts, uint16_t* length) {
  if (g_answer == 0) {
    std::memcpy(buffer, "XYZ", max < 3 ? max : 3);
    *length = 3;
    if (g_what != 0xFFFF) *what = g_what;
    *rts = 1;
  }
  return seen(conv);
}
FAKE uint16_t FAKE_SENDDATA(HWND, uint32_t conv, uint16_t, const uint8_t*, uint16_t* rts) {
  *rts = 1;
  return seen(conv);
}
FAKE uint16_t FAKE_CONVERT(HWND, const uint8_t* source, uint8_t* target, uint16_t length, uint16_t* size) {
  std::memcpy(target, source, length < *size ? length : *size);
  return 0;
}
FAKE int FAKE_QUERYSYSTEMS(HWND, uint16_t* count, char* names) {
  *count = 0;
  (void)names;
  return g_answer;
}
FAKE uint16_t FAKE_USERID(HWND, const char*, char* buffer) {
  if (g_answer == 0) std::memcpy(buffer, "DEMO", 5);
  return g_answer;
}

extern "C" __attribute__((visibility("default"))) const WinModuleOrdinal win_module_ordinals[] = {
    {3, "FAKE_ALLOCATE"},  {4, "FAKE_CONFIRM"},       {5, "FAKE_CONV"},     {6, "FAKE_DEALLOCATE"},
    {7, "FAKE_CONV"},      {8, "FAKE_GETATTRIBUTES"}, {9, "FAKE_CONV"},     {10, "FAKE_RECEIVE"},
    {11, "FAKE_RECEIVE"},  {12, "FAKE_CONV"},         {13, "FAKE_SENDDATA"}, {14, "FAKE_CONFIRM"},
    {15, "FAKE_CONVERT"},  {16, "FAKE_CONVERT"},      {17, "FAKE_QUERYSYSTEMS"},
    {20, "FAKE_ISROUTERLOADED"}, {23, "FAKE_USERID"}, {0, nullptr},
};
