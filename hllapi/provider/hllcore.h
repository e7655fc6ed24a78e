// The provider's state, shared by every program of the desktop that loads
// the provider: applications, sessions, registrations and requests, each a
// record in one shared segment, with the lists that order them.
//
// DESIGN: one provider state serves all programs, as one library copy with
// one data segment would. It lives in a shared segment (its bytes are the
// records below, reached by 16-bit handles, never by pointers); every list
// walk and record change happens under the segment's lock, and nothing that
// waits for another program (a send, a window operation, a hook) runs while
// the lock is held. The executors run in the session's own program, which
// alone may use the session's pointers and callback.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "hllsession.h"

namespace hll {

constexpr uint16_t kTagApp = 0xEF11, kTagSession = 0xFF01, kTagReg = 0xEE12, kTagReq = 0xED13;
constexpr uint8_t kLive = 1, kEnded = 2, kFinished = 4, kReady = 5;
constexpr uint8_t kPosting = 6;  // a completion being posted by one pump
constexpr uint8_t kCancelledState = 2;

constexpr int kListMax = 16 + 32 * 9;   // every list grows by 32 up to this
constexpr int kSmallSlots = kListMax;   // applications, sessions, registrations
constexpr int kRequestSlots = 64;
constexpr int kPsMax = 3564;
constexpr int kRequestData = 2 * 7400;  // the largest data block (copy with EAB)
constexpr uint16_t kRequestBase = 0x2000;

// The keyword numbers of the session parameters.
struct Options {
  uint8_t length_mode = 1;    // 1 STRLEN, 2 STREOT
  uint8_t eot = 0;
  uint8_t scope = 4;          // 4 SRCHALL, 5 SRCHFROM
  uint8_t direction = 6;      // 6 SRCHFRWD, 7 SRCHBKWD
  uint8_t attrb = 8;          // 8 NOATTRB, 9 ATTRB
  uint8_t pause = 10;
  uint8_t quiet = 12;
  uint8_t timeout = 0;
  uint8_t escape = '@';
  uint8_t reset = 16;         // 16 AUTORESET, 17 NORESET
  uint8_t wait = 20;          // 18 TWAIT, 19 LWAIT, 20 NWAIT
  uint8_t trace = 21;
  uint8_t eab = 24;           // 23 EAB, 24 NOEAB
  uint8_t xlate = 25;         // 25 NOXLATE, 26 XLATE
  uint8_t connect = 27;       // 27 CONLOG, 28 CONPHYS
  uint8_t oia = 29;
  uint8_t cfgsize = 31;
  uint8_t display = 33;       // 33 DISPLAY, 34 NODISPLAY
  uint8_t sharing = 35;       // 35 WRITE_SUPER ... 40 READ_WRITE
  uint8_t key_option = 42;    // 41 KEY$, 42 NOKEY
  std::array<char, 8> key{};
  uint8_t retry = 43;         // 43 RETRY, 44 NORETRY
};
enum Sharing : uint8_t { kWriteSuper = 35, kWriteWrite, kWriteRead, kWriteNone, kSuperWrite, kReadWrite };

struct Head {
  uint16_t tag;
  uint8_t state;
  uint16_t locks;
};

struct App {
  uint16_t task;
  uint32_t pid;
  uint16_t version;
  uintptr_t hook;             // the owner program's hook; called there only
  uint8_t letter;             // ' ' when not connected
  uint16_t blocking;          // request of the blocking call, 0 none
  Options opt;
};

struct Session {
  uint8_t letter;
  uint16_t window;
  uint16_t endpoint;          // the provider's window in the session program
  uint16_t task;
  uint32_t pid;
  uintptr_t callback;         // valid in the session program only
  std::array<uintptr_t, kHllPointerCount> pointers;
};

struct Reg {
  uint8_t letter;
  uint16_t session, task, app, function;
  uint8_t window_disabled;
};

// One slot for any of the three small kinds (the head's tag tells which).
struct Small {
  Head h;
  App app;
  Session ses;
  Reg reg;
};

struct Request {
  Head h;
  uint16_t function, klass;
  uint8_t letter;
  uint16_t task;
  uint16_t app, session, reg;  // handles the request holds (async) or names
  uint8_t mode;                // 1 synchronous, 0 asynchronous
  uint32_t sequence;
  uint16_t rc;
  Options opt;                 // the caller's options at the call
  uint16_t window;             // asynchronous: the window to notify
  uint32_t start_ms, steps;
  int32_t length;              // bytes in / produced
  int32_t position;            // 1-based position argument, found position
  uint16_t inhibited;
  uint16_t key_at;             // Send Key: the next key string
  uint8_t retrying, look;
  uint8_t data[kRequestData];
};

struct List {
  uint16_t capacity;
  std::array<uint16_t, kListMax + 1> e;
};

struct Segment {
  uint32_t magic;
  uint16_t error_state;
  uint16_t first_start_pending;
  uint32_t sequence;
  uint16_t startup_count;
  uint16_t reserved_pump;
  uint16_t trace_on, trace_made, trace_failed;
  List apps, sessions, regs, reqs;
  std::array<Small, kSmallSlots> small;
  std::array<Request, kRequestSlots> req;
};

// The segment of this program (opened on first use); null when it cannot be.
Segment* segment();
void close_segment();
// The segment's lock for one scope.
class Lock {
 public:
  Lock();
  ~Lock();
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

// Lists.
int ListAppend(List& list, uint16_t handle);
int ListRemove(List& list, uint16_t handle);
uint16_t ListNext(const List& list, uint16_t handle);

// Records by handle (null when the handle names no record of that kind).
Small* small_rec(uint16_t handle, uint16_t tag);
App* app_rec(uint16_t handle);
Session* session_rec(uint16_t handle);
Reg* reg_rec(uint16_t handle);
Request* req_rec(uint16_t handle);
uint16_t new_small(uint16_t tag);
uint16_t new_request();
void free_record(uint16_t handle);

// Find routines: the record locked once more; 0 when none.
uint16_t FindApplication(uint16_t task);
uint16_t FindSession(uint8_t letter);
uint16_t FindRegistration(uint16_t function, uint16_t task, uint8_t letter, uint16_t previous);
// One holder fewer; frees an ended record with no holder (1), else 0.
int ReleaseRecord(uint16_t handle);

struct CleanupFilter {
  uint16_t task = 0;
  uint8_t letter = 0;
  uint16_t function = 0;
  bool apps = false, sessions = false, regs = false;
};
// What a cleanup leaves to do outside the lock: windows to enable again.
struct CleanupWork {
  std::vector<uint16_t> enable;
};
void Cleanup(const CleanupFilter& f, CleanupWork& work);
// Enables the windows (and gives the focus to the active one).
void FinishCleanup(const CleanupWork& work);

bool has_letter_class(uint16_t function);

}  // namespace hll
