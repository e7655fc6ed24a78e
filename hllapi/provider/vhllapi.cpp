// vhllapi.so: the WinHLLAPI provider's entry points, the request routines
// that run in the calling program, the executors that run in the session's
// program, the asynchronous pump and the session attach protocol.
//
// A request travels as a record of the shared segment: the caller makes it,
// sends its handle to the provider's endpoint window in the session's
// program, which hands it to the session callback (type 2); the session
// passes it back through WinHLLAPISESSATTACH code 2, and the executor runs
// there on the session's own screen model.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include <windows.h>

#include "desktop/client.h"
#include "hllcore.h"
#include "hllps.h"
#include "whllapi.h"
#include "win/dirs.h"
#include "win/task.h"

using namespace hll;

extern "C" {
HLLWORD WinHLLAPISESSATTACH(HLLWORD code, HLLWORD letter, void* data);
BOOL FACTVINST(HWND window, LPARAM);
int LibMain(HINSTANCE, WORD, WORD, LPSTR);
int WEP(int);
}

namespace {

constexpr const char* kDescription = "QUILN! 5250 WinHLLAPI interface 1.1.3";
// It also stands for a wait that is not over yet. The drivers loop while they see it, so it stays
// an inner code and is not handed to the application.
constexpr uint16_t kPending = 0xFFFE;  // Send Key: a key refused while input is inhibited
// Milliseconds: four minutes for a refused key to be taken, one minute for a wait with option 18.
constexpr uint32_t kSendKeyLimitMs = 240000, kWaitLimitMs = 60000;

// State of this one program, held in its own memory and not in the shared segment, so it is read
// and written without the segment's Lock.
struct Local {
  bool ready = false;
  bool by_loader = false;  // LoadLibrary ran LibMain: the program chose its desktop
  UINT msg_session = 0, msg_async = 0, msg_exec = 0;
  bool class_made = false;
  // Handle of the task exit notice, given back in WEP; 0 means none is registered.
  int exit_notice = 0;
  // Completions for programs without a window of their own.
  HWND async_window = 0;
  // Both stay -1 until WinHLLAPIAsyncFd is first called. event_fd tells that completions wait;
  // epoll_fd watches it together with the desktop's socket.
  int event_fd = -1, epoll_fd = -1;
  // Request handle and message lparam (function in the low word, result in the high word), oldest
  // first. AsyncProc adds at the back, WinHLLAPIAsyncMessage takes from the front.
  std::deque<std::pair<uint16_t, uint32_t>> completions;
  bool pump_busy = false;
};
Local g;

// The platform's one clock; limits are unsigned differences, so its wrap
// after 49 days ends no wait early.
uint32_t now_ms() { return GetTickCount(); }

HTASK task() { return GetCurrentTask(); }

LRESULT CALLBACK EndpointProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK AsyncProc(HWND, UINT, WPARAM, LPARAM);
void on_task_exit(HTASK task, LPARAM);

// Everything a program needs before its first call: the desktop (a program
// not built on it joins here), the shared state, the messages and classes.
bool ready() {
  // The setup below runs once per load; later calls only look again whether the segment is there.
  // WEP clears the flag, so a call after it sets everything up anew.
  if (g.ready) return segment() != nullptr;
  g.ready = true;
  const char* alone = std::getenv("NB400_DESKTOP");
  // NB400_DESKTOP set to "none" keeps the program off the desktop; any other value, or none, lets
  // it join.
  if (!g.by_loader && !nbwin::desktop::connected() && !(alone && std::strcmp(alone, "none") == 0)) {
    char name[32] = "hllapi-client";
    if (FILE* f = std::fopen("/proc/self/comm", "r")) {
      // The kernel ends the name with a newline, which is cut off here. If the file cannot be
      // read, the default name stands.
      if (std::fgets(name, sizeof name, f)) name[std::strcspn(name, "\n")] = 0;
      std::fclose(f);
    }
    nbwin::desktop::connect(name, 0);
  }
  // Registering the same string gives the same number in every program of the desktop, so caller
  // and session agree on these messages without storing them in the segment.
  g.msg_session = RegisterWindowMessage("ZAZEVID to Session msg");
  g.msg_async = RegisterWindowMessage("WinHLLAPIAsync");
  g.msg_exec = RegisterWindowMessage("ZAZEVID request");
  // A class left by an earlier load of this library names its old code.
  UnregisterClass("ZAZEVIDEndpoint", 0);
  UnregisterClass("ZAZEVIDAsync", 0);
  WNDCLASS wc{};
  wc.lpfnWndProc = &EndpointProc;
  wc.lpszClassName = "ZAZEVIDEndpoint";
  RegisterClass(&wc);
  wc.lpfnWndProc = &AsyncProc;
  wc.lpszClassName = "ZAZEVIDAsync";
  RegisterClass(&wc);
  // The notice lets this program clean the shared lists when another task ends without calling
  // WinHLLAPICleanup.
  g.exit_notice = RegisterTaskExitNotice(&on_task_exit, 0);
  return segment() != nullptr;
}

// True when there is no segment or its error state is set. The entry points test it right after
// ready() and then touch no shared record.
bool broken() {
  Segment* s = segment();
  return !s || s->error_state != 0;
}

// ---- the trace file ------------------------------------------------------------

// The trace goes to the user's own folder: the program directory may not be
// writable.
std::string trace_path() { return nbwin::dirs::user_dir() + "/ZAZEVID.TRC"; }

// The caller holds the Lock. The mark is shared, so HllTraceLine stops writing in all programs and
// the beeps are not repeated for each line.
void trace_failed(Segment* s) {
  s->trace_failed = 1;
  for (int i = 0; i < 3; ++i) MessageBeep(0);
}

// Opens, appends and closes for each line, so several programs can add to one file without keeping
// it open. There is no O_CREAT: the file must have been made by switch_trace, and a missing one
// counts as a failure.
void HllTraceLine(const char* fmt, ...) {
  Segment* s = segment();
  if (!s || !s->trace_on || s->trace_failed) return;
  char line[256];
  va_list ap;
  va_start(ap, fmt);
  // Two bytes are kept back for the line end: at most 253 characters, then CR, LF and the closing
  // zero fill the 256 exactly. Longer text is cut.
  std::vsnprintf(line, sizeof line - 2, fmt, ap);
  va_end(ap);
  std::strcat(line, "\r\n");
  const int fd = open(trace_path().c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  const size_t n = std::strlen(line);
  const bool ok = fd >= 0 && write(fd, line, n) == static_cast<ssize_t>(n);
  if (fd >= 0) close(fd);
  if (!ok) {
    Lock l;
    trace_failed(s);
  }
}

// TRON (22) and TROFF (21), provider-wide.
void switch_trace(uint8_t keyword) {
  Lock l;
  Segment* s = segment();
  if (!l.ok()) return;
  if (keyword == 21) {
    s->trace_on = 0;
    return;
  }
  if (s->trace_on) return;
  if (s->trace_made) {
    s->trace_on = 1;
    return;
  }
  // Set before the open, so a failed start is not tried again. A later TRON then sets trace_on,
  // but trace_failed still keeps HllTraceLine silent.
  s->trace_made = 1;
  const int fd = open(trace_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  static const char header[] = "**** Start of WinEHLLAPI trace **** V0116 \r\n";
  const bool ok = fd >= 0 && write(fd, header, sizeof header - 1) == static_cast<ssize_t>(sizeof header - 1);
  if (fd >= 0) close(fd);
  if (ok) s->trace_on = 1;
  else s->trace_failed = 1;
}

// ---- the session view --------------------------------------------------------

template <typename T>
T read_ptr(const Session& s, int i) {
  const void* p = reinterpret_cast<const void*>(s.pointers[static_cast<size_t>(i)]);
  T v{};
  if (p) std::memcpy(&v, p, sizeof v);
  return v;
}

// Call this only where mine() holds, as the pointers belong to the session's program. Sizes, flags
// and cursor are copied at this moment, while ps and attr point at the live planes, so each look
// at the session needs a new view.
PsView view_of(const Session& s) {
  PsView v;
  v.ps = reinterpret_cast<const uint8_t*>(s.pointers[kHllPs]);
  v.attr = reinterpret_cast<const uint8_t*>(s.pointers[kHllAttrPlane]);
  v.rows = read_ptr<uint16_t>(s, kHllRows);
  v.columns = read_ptr<uint16_t>(s, kHllColumns);
  v.screen_flags = read_ptr<uint8_t>(s, kHllScreenFlags);
  v.inhibited = read_ptr<uint16_t>(s, kHllInhibited);
  v.host_to_pc = reinterpret_cast<const uint8_t*>(s.pointers[kHllHostToPc]);
  v.cursor = read_ptr<uint16_t>(s, kHllCursor);
  return v;
}

// True in the program that attached the session, the only one where its pointers and callback can
// be used.
bool mine(const Session& s) { return s.pid == static_cast<uint32_t>(getpid()); }

// A session whose program ended without detaching is ended here (under the
// lock), so that its connections end with it; false then.
bool session_alive(uint16_t session_h) {
  Session* x = session_rec(session_h);
  if (!x) return false;
  // Signal 0 sends nothing and only tests that the process exists. Only ESRCH counts as dead: a
  // refusal such as EPERM still proves that the process is there.
  if (kill(static_cast<pid_t>(x->pid), 0) == 0 || errno != ESRCH) return true;
  CleanupFilter f;
  f.letter = x->letter;
  f.sessions = f.regs = true;
  CleanupWork work;  // its windows went with it
  ReleaseRecord(session_h);
  Cleanup(f, work);
  return false;
}

// ---- requests ----------------------------------------------------------------

// The caller's application record, held; 0 when the task never started up.
uint16_t hold_app() {
  Lock l;
  return l.ok() ? FindApplication(task()) : 0;
}
// Takes 0 as well, so callers can release the result of a failed lookup without testing it.
void release(uint16_t h) {
  Lock l;
  if (l.ok() && h) ReleaseRecord(h);
}

// The connection check: the session's handle (held) or 0.
uint16_t connection(uint16_t app_h, bool writes) {
  Lock l;
  App* a = app_rec(app_h);
  if (!l.ok() || !a || a->letter == ' ' || a->letter == 0) return 0;
  if (a->opt.sharing == kSuperWrite || (writes && a->opt.sharing == kReadWrite)) return 0;
  const uint16_t sh = FindSession(a->letter);
  if (!sh || !session_alive(sh)) return 0;
  // The letter in the application record does not prove a connection: a live registration of
  // function 1 for the same task and letter must exist too.
  const uint16_t rh = FindRegistration(1, a->task, a->letter, 0);
  Reg* r = reg_rec(rh);
  // Worked out while the registration is still held; after the release below the record may go.
  const bool live = r && small_rec(rh, kTagReg)->h.state == kLive;
  if (rh) ReleaseRecord(rh);
  if (!live) {
    ReleaseRecord(sh);
    return 0;
  }
  return sh;
}

// A request on the session, listed; 0 when none can be made.
uint16_t make_request(uint16_t app_h, uint16_t session_h, uint16_t function, uint16_t klass, uint8_t mode) {
  Lock l;
  Segment* s = segment();
  App* a = app_rec(app_h);
  Session* x = session_rec(session_h);
  if (!l.ok() || !a) return 0;
  const uint16_t h = new_request();
  Request* r = req_rec(h);
  if (!r) return 0;
  r->function = function;
  r->klass = klass;
  r->letter = x ? x->letter : a->letter;
  r->task = a->task;
  r->app = app_h;
  r->session = session_h;
  r->mode = mode;
  // The number tells this request from a later one that gets the same handle. execute sends it
  // along and EndpointProc compares it.
  r->sequence = s->sequence++;
  // A copy, so the request runs with the options that held when it was made, and a routine may
  // change them for one step, as do_send_key does.
  r->opt = a->opt;
  if (!ListAppend(s->reqs, h)) {
    free_record(h);
    return 0;
  }
  return h;
}

// The end of a blocking request. Unlike end_async it gives back no holds; those stay with the
// routine that took them.
void end_request(uint16_t h) {
  Lock l;
  if (!l.ok()) return;
  ListRemove(segment()->reqs, h);
  free_record(h);
}

// Has the session run the request; false when it did not answer.
bool execute(uint16_t req_h) {
  HWND endpoint = 0;
  uint32_t seq = 0;
  {
    Lock l;
    Request* r = req_rec(req_h);
    Session* x = r ? session_rec(r->session) : nullptr;
    if (!l.ok() || !x) return false;
    endpoint = static_cast<HWND>(x->endpoint);
    seq = r->sequence;
  }
  if (!endpoint) return false;
  return SendMessage(endpoint, g.msg_exec, req_h, static_cast<LPARAM>(seq)) == 1;
}

// A request whose record is gone counts as cancelled, so a driver stops instead of waiting on
// nothing.
bool cancelled(uint16_t req_h) {
  Lock l;
  Request* r = req_rec(req_h);
  return !r || r->h.state == kCancelledState;
}

// ---- executors (in the session's program) -----------------------------------

uint32_t send_key_name(const Session& x, const std::string& name) {
  if (name.empty()) return kHllUnknownKey;
  return static_cast<uint32_t>(SendMessage(static_cast<HWND>(x.window), g.msg_session, 4,
                                           reinterpret_cast<LPARAM>(name.c_str())));
}

// Sends the keys one by one and can be resumed. With three keys and the third refused, key_at
// becomes 2 and rc kPending; do_send_key waits, sets retrying and runs it again, which starts at
// index 2. If that key is refused once more the result is 4.
void run_send_keys(Request& r, const Session& x) {
  const std::string keys(reinterpret_cast<const char*>(r.data), static_cast<size_t>(r.length));
  const std::vector<std::string> names = KeyStrings(keys, static_cast<char>(r.opt.escape));
  // The reset key goes out only at the true start of a call. key_at is also 0 when the very first
  // key was refused, so retrying is tested too, or the retry would send the reset again.
  if (r.key_at == 0 && !r.retrying && r.opt.reset == 16 && send_key_name(x, "@R") != 0) {
    r.rc = 9;
    return;
  }
  for (size_t i = r.key_at; i < names.size(); ++i) {
    const uint32_t a = send_key_name(x, names[i]);
    // The flag covers just the one key being repeated. Once that key is taken, the keys after it
    // get the normal treatment, including a wait of their own.
    if (r.retrying) {
      r.retrying = 0;
      if (a != 0) {
        r.rc = 4;
        return;
      }
      continue;
    }
    // The keys before the unknown one have already reached the session and are not taken back.
    if (a == kHllUnknownKey) {
      r.rc = 2;
      return;
    }
    if (a == kHllRefused) {
      r.key_at = static_cast<uint16_t>(i);
      // Retry option 44 reports the inhibited input at once; otherwise the caller's program waits
      // and repeats the key.
      r.rc = r.opt.retry == 44 ? 5 : kPending;
      return;
    }
    // Looked at after a key has been taken, so a cancel stops the rest but does not undo what was
    // sent.
    if (r.h.state == kCancelledState) {
      r.rc = HLL_CANCELLED;
      return;
    }
  }
  r.rc = 0;
}

// One look at the session, without waiting here: 18 waits up to the limit and then gives 4, 19
// waits without end, 20 answers at once with 0 or 5. With start_ms 1000 and input inhibited, 61000
// still gives kPending, since 60000 is not above the limit, and 61001 gives 4.
uint16_t wait_step(const Request& r, uint16_t inhibited) {
  switch (r.opt.wait) {
    case 18:
      if (!inhibited) return 0;
      return now_ms() - r.start_ms > kWaitLimitMs ? 4 : kPending;
    case 19: return inhibited ? kPending : 0;
    case 20: return inhibited ? 5 : 0;
    default: return 9;
  }
}

// Runs in the session's program and leaves result code, data, length and position in the shared
// request, where the waiting caller reads them. The record is copied under the Lock and the work
// is done without it, because sending keys and changing the window can run other code.
void run_executor(Request& r) {
  Session x{};
  {
    Lock l;
    Session* s = session_rec(r.session);
    // In any other program the session's pointers would name foreign memory, so the request is
    // answered with 1 before a view is made.
    if (!l.ok() || !s || !mine(*s)) {
      r.rc = 1;
      return;
    }
    x = *s;
  }
  const PsView v = view_of(x);
  // do_send_key reads this to learn whether the keyboard is free, apart from the result code.
  r.inhibited = v.inhibited;
  const int size = ps_size(v);
  switch (r.function) {
    case HLL_CONNECT_PS: r.rc = v.inhibited ? 5 : 0; break;
    case HLL_SEND_KEY: run_send_keys(r, x); break;
    case HLL_WAIT: r.rc = wait_step(r, v.inhibited); break;
    case HLL_COPY_PS:
      // Both ends are counted from 0 and included, so the last position is size - 1. The text is
      // delivered even with result 5, which only tells that input is inhibited.
      r.length = CopyPresentationSpace(v, r.opt, 0, size - 1, r.data);
      r.rc = v.inhibited ? 5 : 0;
      break;
    case HLL_COPY_PS_RAW:
      std::memcpy(r.data, v.ps, static_cast<size_t>(size));
      r.length = size;
      r.rc = v.inhibited ? 5 : 0;
      break;
    case HLL_COPY_PS_TO_STRING: {
      // Computed wide: a position near 65535 must not wrap into range.
      const int64_t pos = r.position, len = r.length;
      // With option 23 each position takes two bytes and an odd last byte still counts as one: a
      // length of 9 covers 5 positions.
      const int64_t positions = r.opt.eab == 23 ? (len + 1) / 2 : len;
      // Positions count from 1. On a screen of 1920, position 1919 with 3 positions would end at
      // 1921 and gives 2, while 2 positions end at 1920 and fit.
      if (pos < 1 || pos + positions - 1 > size) {
        r.rc = 2;
        break;
      }
      CopyPresentationSpace(v, r.opt, static_cast<int>(pos - 1), static_cast<int>(pos + positions - 2), r.data);
      r.rc = v.inhibited ? 5 : 0;
      break;
    }
    case HLL_SEARCH_PS: {
      const std::string text(reinterpret_cast<const char*>(r.data), static_cast<size_t>(r.length));
      int found = 0;
      // position carries the start on the way in and the found place on the way out, so it is read
      // as an argument before it is overwritten.
      r.rc = static_cast<uint16_t>(SearchPresentationSpace(v, r.opt, text, r.position, found));
      r.position = found;
      break;
    }
    case HLL_QUERY_CURSOR:
      // The session counts the cursor from 0, applications from 1: the top left corner is answered
      // as 1.
      r.position = v.cursor + 1;
      r.rc = 0;
      break;
    case HLL_RESERVE: {
      {
        // The mark belongs to the connection that disabled the window; do_release clears it again.
        // The Lock is dropped before the window is touched.
        Lock l;
        if (Reg* g1 = reg_rec(r.reg)) g1->window_disabled = 1;
      }
      EnableWindow(static_cast<HWND>(x.window), FALSE);
      r.rc = v.inhibited ? 5 : 0;
      break;
    }
    default: break;  // no executor
  }
}

// ---- the asynchronous pump -------------------------------------------------

struct Post {
  uint16_t handle, window;
  uint32_t lparam;
};

// Gives back the three holds an asynchronous request has carried since async_wait, then unlists
// and frees it. The Lock must be held; the handles are read before the record is freed.
void end_async(Segment* s, uint16_t h) {
  Request* r = req_rec(h);
  if (!r) return;
  ReleaseRecord(r->reg);
  ReleaseRecord(r->session);
  ReleaseRecord(r->app);
  ListRemove(s->reqs, h);
  free_record(h);
}

// Works in three stages: under the Lock it steps the waits of its own sessions and collects what
// is finished, without the Lock it posts the results, and under the Lock again it ends or restores
// each request. Posts may run this program's messages, which take the Lock themselves.
void RunAsyncRequests() {
  // Not inside itself: a post may let this program's messages run.
  if (g.pump_busy) return;
  g.pump_busy = true;
  struct Out {
    Post post;
    // The state before this pass took the request, needed to put it back when the post failed.
    uint8_t was;
  };
  std::vector<Out> posts;
  {
    Lock l;
    Segment* s = segment();
    if (!l.ok()) {
      g.pump_busy = false;
      return;
    }
    for (uint16_t h = ListNext(s->reqs, 0); h; h = ListNext(s->reqs, h)) {
      Request* r = req_rec(h);
      // Requests with mode 1 have a caller that drives them and are left alone.
      if (!r || r->mode != 0) continue;
      if (r->h.state == kLive && r->function == HLL_WAIT) {
        Session* x = session_rec(r->session);
        if (!x || !mine(*x)) continue;  // stepped by the session's own program
        ++r->steps;
        // The screen is in this program's memory, so one direct look is enough and no message to
        // the endpoint is needed. Results other than kPending end the wait.
        const uint16_t rc = wait_step(*r, view_of(*x).inhibited);
        if (rc != kPending) {
          r->rc = rc;
          r->h.state = kReady;
        }
      }
      // A cancel wins over the wait's own outcome: the window is told HLL_CANCELLED.
      if (r->h.state == kCancelledState) r->rc = HLL_CANCELLED;
      if (r->h.state == kCancelledState || r->h.state == kReady) {
        // Taken by this pass: another program's pump leaves it alone.
        posts.push_back({{h, r->window, static_cast<uint32_t>(MAKELONG(r->function, r->rc))}, r->h.state});
        r->h.state = kPosting;
      }
    }
  }
  std::vector<bool> posted;
  for (const Out& o : posts)
    posted.push_back(IsWindow(static_cast<HWND>(o.post.window)) &&
                     PostMessage(static_cast<HWND>(o.post.window), g.msg_async, o.post.handle,
                                 static_cast<LPARAM>(o.post.lparam)));
  {
    Lock l;
    // The records are looked up again by handle, because they may have changed or gone while the
    // Lock was free.
    Segment* s = segment();
    for (size_t i = 0; s && i < posts.size(); ++i) {
      Request* r = req_rec(posts[i].post.handle);
      if (!r) continue;
      // A cancelled request ends even when nobody could be told.
      if (posts[i].was == kCancelledState || (posted[i] && r->function == HLL_WAIT)) end_async(s, posts[i].post.handle);
      else if (r->h.state == kPosting) r->h.state = posts[i].was;
    }
  }
  g.pump_busy = false;
}

// ---- the endpoint window in the session's program --------------------------

LRESULT CALLBACK EndpointProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // The test for nonzero keeps a message number that was never registered from matching message 0.
  if (msg == g.msg_exec && msg) {
    uintptr_t callback = 0;
    Request* r = nullptr;
    {
      Lock l;
      r = req_rec(static_cast<uint16_t>(wp));
      Session* x = r ? session_rec(r->session) : nullptr;
      // The handle may be stale or reused by the time the message arrives. Only a request with the
      // same sequence number, on a session of this very program, is run; anything else answers 0,
      // which execute reports as false.
      if (!l.ok() || !x || !mine(*x) || r->sequence != static_cast<uint32_t>(lp)) return 0;
      callback = x->callback;
    }
    if (!callback) return 0;
    // The Lock is free here because the executor takes it. The sender waits in SendMessage
    // meanwhile and keeps the request listed until this returns.
    reinterpret_cast<HllSessionProc>(callback)(2, r);
    return 1;
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

// ---- completions for programs without a window -----------------------------

LRESULT CALLBACK AsyncProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == g.msg_async && msg) {
    g.completions.emplace_back(static_cast<uint16_t>(wp), static_cast<uint32_t>(lp));
    if (g.event_fd >= 0) {
      const uint64_t one = 1;
      (void)!write(g.event_fd, &one, sizeof one);
    }
    return 0;
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

// ---- cleanup when a program of the desktop ends -----------------------------

void on_task_exit(HTASK t, LPARAM) {
  CleanupWork work;
  {
    Lock l;
    Segment* s = segment();
    if (!l.ok()) return;
    CleanupFilter f;
    f.task = static_cast<uint16_t>(t);
    f.apps = f.regs = true;
    Cleanup(f, work);
    // The dead program's own calls have nobody to finish them.
    for (uint16_t h = ListNext(s->reqs, 0); h;) {
      // The next handle is read first, because the current record may be unlinked and freed in
      // this turn.
      uint16_t next = ListNext(s->reqs, h);
      Request* r = req_rec(h);
      if (r && r->task == static_cast<uint16_t>(t) && r->mode != 0) {
        ListRemove(s->reqs, h);
        free_record(h);
      }
      h = next;
    }
    // A session program that ended without detaching.
    for (uint16_t h = ListNext(s->sessions, 0); h;) {
      uint16_t next = ListNext(s->sessions, h);
      Session* x = session_rec(h);
      if (x && x->task == static_cast<uint16_t>(t)) {
        // Registrations go by letter here and not by task, so that other programs' connections to
        // the ended session go with it.
        CleanupFilter fs;
        fs.letter = x->letter;
        fs.sessions = fs.regs = true;
        Cleanup(fs, work);
      }
      h = next;
    }
  }
  FinishCleanup(work);
}

// ---- the blocking driver -----------------------------------------------------

// One blocking call's wait: hook, cancel, time. 0 goes on; else the code.
uint16_t blocking_step(uint16_t app_h, uint16_t req_h, uint32_t start, uint32_t limit) {
  uintptr_t hook = 0;
  {
    Lock l;
    // The hook is read anew at each step, so a change made during the wait takes effect at once.
    if (App* a = app_rec(app_h)) hook = a->hook;
  }
  HLLBLOCKINGHOOK fn = hook ? reinterpret_cast<HLLBLOCKINGHOOK>(hook) : &DEFAULTBLOCKINGHOOK;
  // The hook runs before the cancel test, so a cancel requested from inside the hook is seen in
  // the same step. A hook that returns 0 ends the call with 9.
  if (fn() == 0) return 9;
  if (cancelled(req_h)) return HLL_CANCELLED;
  if (limit && now_ms() - start > limit) return 0xFFFF;
  // Looks at the session are cheap but not free: a short breath between them.
  if (int fd = nbwin::desktop::socket_fd(); fd >= 0) {
    // poll returns early when the desktop has something to deliver, so messages are not held up
    // for the full 2 ms. Without a desktop socket the step simply sleeps.
    pollfd p{fd, POLLIN, 0};
    poll(&p, 1, 2);
  } else {
    usleep(2000);
  }
  return 0;
}

// An application has at most one blocking call. The hook lets the program's messages run, so it
// may call in again during a wait; that second call is refused here and reported as 10.
// WinHLLAPICancelBlockingCall finds the request through this field.
bool begin_blocking(uint16_t app_h, uint16_t req_h) {
  Lock l;
  App* a = app_rec(app_h);
  if (!a || a->blocking) return false;
  a->blocking = req_h;
  return true;
}
// Call it before end_request, so that the application record does not name a freed request.
void end_blocking(uint16_t app_h) {
  Lock l;
  if (App* a = app_rec(app_h)) a->blocking = 0;
}

// ---- request routines (in the caller's program) -----------------------------

uint16_t do_connect(uint16_t app_h, const char* data) {
  const uint8_t letter = data ? static_cast<uint8_t>(data[0]) : 0;
  if (!((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z'))) return 1;
  uint16_t session_h = 0, req_h = 0;
  HWND window = 0;
  bool physical = false, already = false;
  {
    Lock l;
    Segment* s = segment();
    App* a = app_rec(app_h);
    if (!l.ok() || !a) return 9;
    session_h = FindSession(letter);
    if (!session_h || !session_alive(session_h)) return 11;
    window = static_cast<HWND>(session_rec(session_h)->window);
    physical = a->opt.connect == 28;
    // Its own connection first: an application already connected stays so.
    if (uint16_t own = FindRegistration(1, a->task, letter, 0)) {
      already = true;
      ReleaseRecord(own);
    } else {
      for (uint16_t h = ListNext(s->regs, 0); h; h = ListNext(s->regs, h)) {
        Reg* r = reg_rec(h);
        if (!r || r->function != 1 || r->letter != letter || r->task == a->task) continue;
        App* other = app_rec(r->app);
        if (!other) continue;
        // The wish of the newcomer is measured against each other program's connection to the same
        // letter. An existing connection with key option 41 also demands the same key.
        if (!SharingAllows(other->opt.sharing, a->opt.sharing) ||
            (other->opt.key_option == 41 && other->opt.key != a->opt.key)) {
          ReleaseRecord(session_h);
          return 11;
        }
      }
    }
    if (already) {
      // The call still makes this letter the current one, so later calls go to this session.
      a->letter = letter;
      ReleaseRecord(session_h);
    } else {
      const uint16_t rh = new_small(kTagReg);
      Reg* r = reg_rec(rh);
      if (!r || !ListAppend(s->regs, rh)) {
        if (rh) free_record(rh);
        ReleaseRecord(session_h);
        return 9;
      }
      r->letter = letter;
      r->session = session_h;
      r->task = a->task;
      r->app = app_h;
      r->function = 1;
      a->letter = letter;
    }
  }
  if (already) {
    if (physical) ShowWindow(window, SW_SHOWNORMAL);
    return 0;
  }
  req_h = make_request(app_h, session_h, HLL_CONNECT_PS, 1, 1);
  uint16_t rc = 9;
  if (req_h && execute(req_h)) {
    Lock l;
    rc = req_rec(req_h)->rc;
  }
  if (req_h) end_request(req_h);
  release(session_h);
  // Windows are touched only after the Lock is free, as such calls can send messages to the
  // session's program.
  if (physical) {
    if (IsIconic(window)) ShowWindow(window, SW_SHOWNORMAL);
    else BringWindowToTop(window);
  }
  return rc;
}

// Both lookups only test that the session and the connection exist, and their holds are dropped at
// once. The filter then names task, letter and function 1, so other programs' connections stay.
uint16_t do_disconnect(uint16_t app_h) {
  CleanupWork work;
  {
    Lock l;
    App* a = app_rec(app_h);
    if (!l.ok() || !a || a->letter == ' ') return 1;
    const uint16_t sh = FindSession(a->letter);
    const uint16_t rh = sh ? FindRegistration(1, a->task, a->letter, 0) : 0;
    if (sh) ReleaseRecord(sh);
    if (!rh) return 1;
    ReleaseRecord(rh);
    CleanupFilter f;
    f.task = a->task;
    f.letter = a->letter;
    f.function = 1;
    f.regs = true;
    Cleanup(f, work);
  }
  FinishCleanup(work);
  return 0;
}

// Undoes HLL_RESERVE. Without a connection to the current letter it gives 8 and leaves the window
// as it is.
uint16_t do_release(uint16_t app_h) {
  HWND window = 0;
  {
    Lock l;
    App* a = app_rec(app_h);
    if (!l.ok() || !a) return 1;
    const uint8_t letter = a->letter;
    if (!((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z'))) return 1;
    const uint16_t sh = FindSession(letter);
    if (!sh) return 1;
    window = static_cast<HWND>(session_rec(sh)->window);
    ReleaseRecord(sh);
    const uint16_t rh = FindRegistration(1, a->task, letter, 0);
    if (!rh) return 8;
    reg_rec(rh)->window_disabled = 0;
    ReleaseRecord(rh);
  }
  if (IsWindow(window)) {
    EnableWindow(window, TRUE);
    // A window that was disabled can be active and yet have no keyboard focus, so the focus is
    // given back to it.
    if (GetActiveWindow() == window) SetFocus(window);
  }
  return 0;
}

// A request on the connected session: made, run, results read by `read`.
template <typename Fill, typename Read>
uint16_t on_session(uint16_t app_h, uint16_t function, bool writes, Fill fill, Read read) {
  const uint16_t sh = connection(app_h, writes);
  if (!sh) return 1;
  const uint16_t rh = make_request(app_h, sh, function, 1, 1);
  uint16_t rc = 9;
  if (rh) {
    Request* r;
    {
      Lock l;
      r = req_rec(rh);
      // The connection's registration, named for the executors (Reserve).
      if (App* a = app_rec(app_h)) {
        r->reg = FindRegistration(1, a->task, a->letter, 0);
        // The handle only names the registration for the executor; the request keeps no hold on
        // it.
        if (r->reg) ReleaseRecord(r->reg);
      }
    }
    fill(*r);
    if (execute(rh)) {
      rc = r->rc;
      read(*r, rc);
    }
    end_request(rh);
  }
  release(sh);
  return rc;
}

// Sends the keys and, if one is refused while input is inhibited, waits here and has the executor
// resume at that key. One request serves the whole call and switches between HLL_SEND_KEY and
// HLL_WAIT.
uint16_t do_send_key(uint16_t app_h, const char* data, uint16_t length) {
  Options opt;
  {
    Lock l;
    App* a = app_rec(app_h);
    if (!a) return 9;
    // Kept as a copy, because the waiting loop changes the request's options and they must be put
    // back before the keys go on.
    opt = a->opt;
  }
  std::string keys;
  // The session stays held for the whole call: its record cannot go meanwhile.
  const uint16_t sh = connection(app_h, true);
  if (!sh) return 1;
  if (FetchDataString(data, length, opt, 255, keys) != 0) {
    release(sh);
    return 2;
  }
  const uint16_t rh = make_request(app_h, sh, HLL_SEND_KEY, 1, 1);
  if (!rh) {
    release(sh);
    return 9;
  }
  Request* r;
  {
    Lock l;
    r = req_rec(rh);
  }
  std::memcpy(r->data, keys.data(), keys.size());
  r->length = static_cast<int32_t>(keys.size());
  uint16_t rc = 9;
  bool blocking = false;
  while (execute(rh)) {
    rc = r->rc;
    if (rc != kPending) break;
    // A key refused while input is inhibited: the application's one blocking
    // call waits until the keyboard is free, then the key goes again.
    if (!blocking && !(blocking = begin_blocking(app_h, rh))) {
      rc = 10;
      break;
    }
    const uint32_t start = now_ms();
    r->look = 1;
    uint16_t why = 0;
    for (;;) {
      // Option 20 makes each run a single look without waiting in the session. The loop then reads
      // the inhibited field, and the waiting itself happens in blocking_step, where the hook and a
      // cancel have their turn.
      r->function = HLL_WAIT;
      r->opt.wait = 20;
      if (!execute(rh)) {
        why = 9;
        break;
      }
      if (!r->inhibited) break;
      if ((why = blocking_step(app_h, rh, start, kSendKeyLimitMs)) != 0) break;
    }
    // Restored on the way out as well as before a retry. key_at is left alone, so the next run
    // continues at the refused key.
    r->function = HLL_SEND_KEY;
    r->opt = opt;
    r->look = 0;
    if (why) {
      rc = why == 0xFFFF ? 5 : why;
      break;
    }
    r->retrying = 1;
    // This stands as the result if the session does not answer the repeated request.
    rc = 9;
  }
  if (blocking) end_blocking(app_h);
  end_request(rh);
  release(sh);
  return rc;
}

// Each round asks the session once and then gives the hook a turn. Options 19 and 20 use no time
// limit here; for option 18 both wait_step and blocking_step count from the same start.
uint16_t do_wait(uint16_t app_h) {
  const uint16_t sh = connection(app_h, false);
  if (!sh) return 1;
  const uint16_t rh = make_request(app_h, sh, HLL_WAIT, 1, 1);
  if (!rh) {
    release(sh);
    return 9;
  }
  if (!begin_blocking(app_h, rh)) {
    end_request(rh);
    release(sh);
    return 10;
  }
  Request* r;
  {
    Lock l;
    r = req_rec(rh);
  }
  const uint32_t start = now_ms();
  r->start_ms = start;
  uint16_t rc = 9;
  for (;;) {
    if (!execute(rh)) {
      rc = 9;
      break;
    }
    rc = r->rc;
    if (rc != kPending) break;
    const uint16_t why = blocking_step(app_h, rh, start, r->opt.wait == 18 ? kWaitLimitMs : 0);
    if (why) {
      // Input free at the very end answers 0 whatever stopped the wait.
      r->opt.wait = 20;
      rc = execute(rh) && r->rc == 0 ? 0 : (why == 0xFFFF ? 4 : why);
      break;
    }
  }
  end_blocking(app_h);
  end_request(rh);
  release(sh);
  return rc;
}

// Query Sessions: each attached session asked for its size.
uint16_t do_query_sessions(uint16_t app_h, char* data, HLLWORD* length) {
  std::vector<std::pair<uint8_t, HWND>> sessions;
  bool configured = false;
  {
    Lock l;
    Segment* s = segment();
    App* a = app_rec(app_h);
    if (!l.ok() || !a) {
      if (length) *length = 0;
      return 9;
    }
    configured = a->opt.cfgsize == 32;
    for (uint16_t h = ListNext(s->sessions, 0); h; h = ListNext(s->sessions, h))
      if (Session* x = session_rec(h)) sessions.emplace_back(x->letter, static_cast<HWND>(x->window));
  }
  const size_t room = length ? *length : 0;
  // The count is returned even when the room is too small: with 3 sessions and 24 bytes the caller
  // gets 2 and the count 3, and can come again with 36. The given length is read before it is
  // overwritten.
  if (length) *length = static_cast<HLLWORD>(sessions.size());
  if (room < sessions.size() * 12 || (!data && !sessions.empty())) return 2;
  for (size_t i = 0; i < sessions.size(); ++i) {
    const auto size = static_cast<uint32_t>(SendMessage(sessions[i].second, g.msg_session, 3, 0));
    // One answer carries two sizes; with option 32 the high word is used, otherwise the low word.
    const uint16_t ps = static_cast<uint16_t>(configured ? size >> 16 : size & 0xFFFF);
    // An entry is 12 bytes: the letter, eight blanks, 'H', and the size in two bytes, copied with
    // memcpy because the buffer need not be aligned.
    char* e = data + 12 * i;
    e[0] = static_cast<char>(sessions[i].first);
    std::memset(e + 1, ' ', 8);
    e[9] = 'H';
    std::memcpy(e + 10, &ps, 2);
  }
  return 0;
}

// Set Cursor: the session is asked directly.
uint16_t do_set_cursor(uint16_t app_h, uint16_t position) {
  HWND window = 0;
  {
    const uint16_t sh = connection(app_h, false);
    if (!sh) return 1;
    Lock l;
    window = static_cast<HWND>(session_rec(sh)->window);
    ReleaseRecord(sh);
  }
  if (position == 0) return 7;
  const auto a = static_cast<uint32_t>(SendMessage(window, g.msg_session, 5, static_cast<LPARAM>(position - 1)));
  if (a == 0) return 0;
  if (a == kHllUnknownKey) return 7;
  if (a == kHllRefused) return 4;
  return 9;
}

bool connection_ok(uint16_t app_h) {
  const uint16_t sh = connection(app_h, false);
  release(sh);
  return sh != 0;
}

// Several functions take their position from the return code word, so rcw is input here; WinHLLAPI
// writes the result over it only after this returns.
uint16_t dispatch(uint16_t app_h, uint16_t fn, char* data, HLLWORD* length, HLLWORD* rcw) {
  switch (fn) {
    case HLL_CONNECT_PS: return do_connect(app_h, data);
    case HLL_DISCONNECT_PS: return do_disconnect(app_h);
    case HLL_SEND_KEY: return do_send_key(app_h, data, length ? *length : 0);
    case HLL_WAIT: return do_wait(app_h);
    case HLL_COPY_PS:
    case HLL_COPY_PS_RAW:
      return on_session(
          app_h, fn, false, [](Request&) {},
          [&](Request& r, uint16_t rc) {
            // Result 5 also carries data. The length word is not consulted, so the caller's buffer
            // must have room for all r.length bytes.
            if ((rc == 0 || rc == 5) && data) std::memcpy(data, r.data, static_cast<size_t>(r.length));
          });
    case HLL_COPY_PS_TO_STRING: {
      const uint16_t len = length ? *length : 0;
      return on_session(
          app_h, fn, false,
          [&](Request& r) {
            r.length = len;
            r.position = rcw ? *rcw : 0;
          },
          [&](Request& r, uint16_t rc) {
            if ((rc == 0 || rc == 5) && data) std::memcpy(data, r.data, len);
          });
    }
    case HLL_SEARCH_PS: {
      Options opt;
      {
        Lock l;
        if (App* a = app_rec(app_h)) opt = a->opt;
      }
      // Both words are saved first, because the length word is cleared below and later receives
      // the found position.
      const uint16_t start = rcw ? *rcw : 0;
      const uint16_t given = length ? *length : 0;
      // The found position, 0 whenever the search did not succeed.
      if (length) *length = 0;
      std::string text;
      // Tested before the text is read, so a call without a connection gives 1 even when its text
      // is bad. on_session then makes its own check.
      if (!connection_ok(app_h)) return 1;
      if (FetchDataString(data, given, opt, kPsMax, text) != 0) return 2;
      return on_session(
          app_h, fn, false,
          [&](Request& r) {
            std::memcpy(r.data, text.data(), text.size());
            r.length = static_cast<int32_t>(text.size());
            r.position = start;
          },
          [&](Request& r, uint16_t) {
            if (length) *length = static_cast<HLLWORD>(r.position);
          });
    }
    case HLL_QUERY_CURSOR:
      return on_session(
          app_h, fn, false, [](Request&) {},
          [&](Request& r, uint16_t) {
            if (length) *length = static_cast<HLLWORD>(r.position);
          });
    case HLL_RESERVE: return on_session(app_h, fn, false, [](Request&) {}, [](Request&, uint16_t) {});
    case HLL_RELEASE: return do_release(app_h);
    case HLL_SET_SESSION_PARAMETERS: {
      int rc = 2, used = 0;
      uint8_t trace = 0;
      {
        Lock l;
        App* a = app_rec(app_h);
        if (!a || !data || !length) return 2;
        // The trace switches as the keywords come: TRON before a bad token holds.
        rc = SetSessionParameters(data, *length, a->opt, used, trace);
        *length = static_cast<HLLWORD>(used);
      }
      // Done after the block above has freed the Lock, as switch_trace takes it itself.
      if (trace) switch_trace(trace);
      return static_cast<uint16_t>(rc);
    }
    case HLL_POST_INTERCEPT_STATUS: MessageBeep(0); return 0;
    case HLL_QUERY_SESSIONS: return do_query_sessions(app_h, data, length);
    case HLL_SET_CURSOR: return do_set_cursor(app_h, rcw ? *rcw : 0);
    default: break;
  }
  // The functions of the operator information area, fields, session
  // parameters, queries, window services, pause and intercepts are not
  // served by this provider.
  static const uint16_t known[] = {13, 14, 15, 18, 20, 21, 22, 23, 24, 25, 30, 31, 32,
                                   33, 34, 41, 42, 43, 50, 51, 53, 99, 101, 102, 103, 104, 105, 106};
  // Functions named in the table give 10, numbers unknown to this provider 301.
  for (uint16_t k : known)
    if (k == fn) return 10;
  return 301;
}

}  // namespace

extern "C" {

// The result goes through rc; the return value is 0 in every case. The application record stays
// held for the whole call, so it cannot go while the hook runs messages, and a task that never
// called WinHLLAPIStartup gets 9.
HLLWORD WinHLLAPI(HLLWORD* function, char* data, HLLWORD* length, HLLWORD* rc) {
  if (!ready() || broken()) {
    if (rc) *rc = 9;
    return 0;
  }
  const uint16_t fn = function ? *function : 0;
  HllTraceLine("WinHLLAPI - enter - func : %d", fn);
  const uint16_t app_h = hold_app();
  uint16_t out;
  if (!app_h) out = 9;
  else if (fn >= 200) out = 301;
  else if (fn == 0 || fn == 90 || fn == 91 || (fn >= 120 && fn <= 127)) out = 10;
  else out = dispatch(app_h, fn, data, length, rc);
  release(app_h);
  if (rc) *rc = out;
  HllTraceLine("WinHLLAPI - exit - func : %d - return : %d", fn, out);
  return 0;
}

}  // extern "C"

namespace {

void set_hook(uint16_t app_h, uintptr_t hook) {
  Lock l;
  if (App* a = app_rec(app_h)) a->hook = hook;
}

// Returns the request handle, or 0 with the reason in *rc. On success the session's hold is not
// released here: it passes to the request, and end_async gives it back. On failure it is released
// at once.
uint16_t async_wait(uint16_t app_h, HWND window, HLLWORD* rc) {
  const uint16_t sh = connection(app_h, false);
  if (!sh) {
    *rc = 1;
    return 0;
  }
  const uint16_t rh = make_request(app_h, sh, HLL_WAIT, 1, 0);
  if (!rh) {
    release(sh);
    *rc = 9;
    return 0;
  }
  Lock l;
  Request* r = req_rec(rh);
  App* a = app_rec(app_h);
  r->window = static_cast<uint16_t>(window);
  r->start_ms = now_ms();
  // The request holds its application, session and registration.
  r->reg = a ? FindRegistration(1, a->task, a->letter, 0) : 0;
  *rc = 0;
  return rh;
}

}  // namespace

extern "C" {

// Only the wait can run asynchronously. A handle other than 0 means that a completion will be
// posted to the window, with this handle as wparam; with 0 nothing was started and *rc tells why.
HLLWORD WinHLLAPIAsync(HLLHWND window, HLLWORD* function, char* data, HLLWORD* length, HLLWORD* rc) {
  (void)data;
  (void)length;
  HLLWORD dummy = 0;
  if (!rc) rc = &dummy;
  if (!ready() || broken()) {
    *rc = 9;
    return 0;
  }
  const uint16_t fn = function ? *function : 0;
  HllTraceLine("WinHLLAPIAsync - enter - func : %d", fn);
  // The window is tested before the application is looked up, so a bad window gives 2 even for a
  // task that never started up.
  const uint16_t app_h = (window && IsWindow(static_cast<HWND>(window))) ? hold_app() : 0;
  if (!window || !IsWindow(static_cast<HWND>(window))) *rc = 2;
  else if (!app_h) *rc = 9;
  if (!app_h) {
    HllTraceLine("WinHLLAPIAsync - exit - func : %d - return : %d", fn, *rc);
    return 0;
  }
  uint16_t handle = 0;
  if (fn == HLL_WAIT) handle = async_wait(app_h, static_cast<HWND>(window), rc);
  else if (fn == 23 || fn == 41 || fn == 50 || fn == 90 || fn == 91) *rc = 10;
  else *rc = 301;
  if (!handle) release(app_h);  // a started request keeps holding it
  HllTraceLine("WinHLLAPIAsync - exit - func : %d - return : %d", fn, *rc);
  return handle;
}

// Makes the task's application record with default options. A second call by the same task finds
// the record and leaves its options, hook and connection as they are.
HLLWORD WinHLLAPIStartup(HLLWORD, WHLLAPIDATA* data) {
  if (!ready() || broken()) return HLL_STARTUP_FAILED;
  HllTraceLine("WinHLLAPIStartup - enter");
  bool first = false;
  {
    Lock l;
    Segment* s = segment();
    if (!l.ok()) return HLL_STARTUP_FAILED;
    // The count goes from 32767 back to 1, not to 0, so 0 keeps meaning that no program has
    // started yet.
    s->startup_count = static_cast<uint16_t>(s->startup_count >= 32767 ? 1 : s->startup_count + 1);
    // The flag is in the segment, so only the first program to start sets the list sizes and calls
    // on the running sessions.
    if (s->first_start_pending) {
      s->first_start_pending = 0;
      s->apps.capacity = 16;
      s->sessions.capacity = 34;
      s->regs.capacity = 32;
      s->reqs.capacity = 32;
      first = true;
    }
  }
  if (data) {
    data->wVersion = 0x0101;
    std::strncpy(data->szDescription, kDescription, sizeof data->szDescription - 1);
    data->szDescription[sizeof data->szDescription - 1] = 0;
  }
  uint16_t rc = 0;
  {
    Lock l;
    Segment* s = segment();
    if (const uint16_t h = FindApplication(task())) {
      ReleaseRecord(h);
    } else {
      const uint16_t nh = new_small(kTagApp);
      App* a = app_rec(nh);
      if (!a || !ListAppend(s->apps, nh)) {
        if (nh) free_record(nh);
        rc = 9;
      } else {
        a->task = task();
        a->pid = static_cast<uint32_t>(getpid());
        a->version = 0x0101;
        a->hook = reinterpret_cast<uintptr_t>(&DEFAULTBLOCKINGHOOK);
        a->letter = ' ';
        a->opt = Options{};
      }
    }
  }
  // Sessions already running attach now; later ones attach at their start.
  if (first) EnumWindows(&FACTVINST, 0);
  HllTraceLine("WinHLLAPIStartup - exit");
  return rc;
}

// Ends the application and its registrations, and so its connections. It returns 1 even when the
// task had no record.
HLLWORD WinHLLAPICleanup(void) {
  if (!ready() || broken()) return 0;
  HllTraceLine("WinHLLAPICleanup - enter");
  CleanupWork work;
  {
    Lock l;
    CleanupFilter f;
    f.task = task();
    f.apps = f.regs = true;
    if (l.ok()) Cleanup(f, work);
  }
  FinishCleanup(work);
  HllTraceLine("WinHLLAPICleanup - exit");
  return 1;
}

HLLWORD WinHLLAPIIsBlocking(void) {
  if (!ready() || broken()) return 0;
  HllTraceLine("WinHLLAPIIsBlocking - enter");
  bool b = false;
  {
    Lock l;
    const uint16_t h = FindApplication(task());
    b = h && app_rec(h)->blocking != 0;
    if (h) ReleaseRecord(h);
  }
  HllTraceLine("WinHLLAPIIsBlocking - exit");
  return b ? 1 : 0;
}

// Returns the hook that was set before, so the program can put it back. A null hook is stored as
// it is, and blocking_step then uses the default one.
HLLBLOCKINGHOOK WinHLLAPISetBlockingHook(HLLBLOCKINGHOOK hook) {
  if (!ready() || broken()) return nullptr;
  HllTraceLine("WinHLLAPISetBlockingHook - enter");
  HLLBLOCKINGHOOK old = nullptr;
  {
    Lock l;
    if (const uint16_t h = FindApplication(task())) {
      App* a = app_rec(h);
      old = reinterpret_cast<HLLBLOCKINGHOOK>(a->hook);
      a->hook = reinterpret_cast<uintptr_t>(hook);
      ReleaseRecord(h);
    }
  }
  HllTraceLine("WinHLLAPISetBlockingHook - exit");
  return old;
}

HLLWORD WinHLLAPIUnhookBlockingHook(void) {
  if (!ready() || broken()) return 0;
  HllTraceLine("WinHLLAPIUnhookBlockingHook - enter");
  const uint16_t h = hold_app();
  if (h) set_hook(h, reinterpret_cast<uintptr_t>(&DEFAULTBLOCKINGHOOK));
  release(h);
  HllTraceLine("WinHLLAPIUnhookBlockingHook - exit");
  return h ? 1 : 0;
}

// Only marks the request. The blocked call sees the mark at its next step and returns
// HLL_CANCELLED itself, so this is meant to be called from within the hook's messages.
HLLWORD WinHLLAPICancelBlockingCall(void) {
  if (!ready() || broken()) return HLL_NO_SUCH_CALL;
  HllTraceLine("WinHLLAPICancelBlockingCall - enter");
  HLLWORD rc = HLL_NO_SUCH_CALL;
  {
    Lock l;
    if (const uint16_t h = FindApplication(task())) {
      if (Request* r = req_rec(app_rec(h)->blocking)) {
        r->h.state = kCancelledState;
        rc = 0;
      }
      ReleaseRecord(h);
    }
  }
  HllTraceLine("WinHLLAPICancelBlockingCall - exit");
  return rc;
}

// The mark is all that happens here: a later pass of RunAsyncRequests posts HLL_CANCELLED to the
// window and frees the request. Cancelling the same request twice gives HLL_NO_SUCH_CALL the
// second time.
HLLWORD WinHLLAPICancelAsyncRequest(HLLWORD handle) {
  if (!ready() || broken()) return HLL_NO_SUCH_CALL;
  HllTraceLine("WinHLLAPICancelAsyncRequest - enter - Task ID : %04X", handle);
  bool found = false;
  {
    Lock l;
    Request* r = req_rec(handle);
    // Only the caller's own requests: a handle is a reused slot number.
    if (r && r->mode == 0 && r->task == task() && r->h.state != kCancelledState) {
      r->h.state = kCancelledState;
      found = true;
    }
  }
  HllTraceLine(found ? "WinHLLAPICancelAsyncRequest - exit" : "WinHLLAPICancelAsyncRequest - exit - abnormal");
  return found ? 0 : HLL_NO_SUCH_CALL;
}

// Handles at most one message per call. The first look leaves the message in the queue, so a
// WM_QUIT stays there for the program's own loop while the 0 returned here ends the blocking call.
intptr_t DEFAULTBLOCKINGHOOK(void) {
  MSG m;
  if (!PeekMessage(&m, 0, 0, 0, PM_NOREMOVE)) return 1;
  if (m.message == WM_QUIT) return 0;
  if (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
  return 1;
}

// Gives a program without windows one to pass to WinHLLAPIAsync. It is made at the first call,
// reused after that, and destroyed in WEP.
HLLHWND WinHLLAPIAsyncWindow(void) {
  if (!ready()) return 0;
  if (!g.async_window)
    g.async_window = CreateWindow("ZAZEVIDAsync", "", WS_POPUP, 0, 0, 0, 0, 0, 0, 0, nullptr);
  return static_cast<HLLHWND>(g.async_window);
}

// The descriptor becomes readable for a queued completion and for traffic on the desktop's socket.
// The socket matters because a completion arrives as a posted message and reaches the queue only
// when WinHLLAPIAsyncMessage dispatches it.
int WinHLLAPIAsyncFd(void) {
  if (!ready()) return -1;
  if (g.epoll_fd < 0) {
    g.event_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    g.epoll_fd = epoll_create1(EPOLL_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    epoll_ctl(g.epoll_fd, EPOLL_CTL_ADD, g.event_fd, &ev);
    if (int fd = nbwin::desktop::socket_fd(); fd >= 0) epoll_ctl(g.epoll_fd, EPOLL_CTL_ADD, fd, &ev);
  }
  return g.epoll_fd;
}

// Call it when the descriptor is readable. It dispatches the waiting messages first, which lets
// AsyncProc fill the queue, then clears the event and hands out one completion. With two queued,
// the first call returns 1 and sets the event again, the second returns 1 and leaves it clear, and
// a third returns 0.
int WinHLLAPIAsyncMessage(HLLWORD* handle, uint32_t* lparam) {
  MSG m;
  while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
    if (m.message == WM_QUIT) break;
    DispatchMessage(&m);
  }
  if (g.event_fd >= 0) {
    uint64_t v;
    (void)!read(g.event_fd, &v, sizeof v);
  }
  if (g.completions.empty()) return 0;
  if (handle) *handle = g.completions.front().first;
  if (lparam) *lparam = g.completions.front().second;
  g.completions.pop_front();
  // More waiting: the descriptor stays readable.
  if (!g.completions.empty() && g.event_fd >= 0) {
    const uint64_t one = 1;
    (void)!write(g.event_fd, &one, sizeof one);
  }
  return 1;
}

// ---- the display emulator's entry --------------------------------------------

HLLWORD WinHLLAPISESSATTACH(HLLWORD code, HLLWORD letter_word, void* data) {
  if (!ready() || broken()) return kHllProviderBroken;
  const uint8_t letter = static_cast<uint8_t>(letter_word & 0xFF);
  switch (code) {
    case kHllExecute:
      // The pointer is the shared request that EndpointProc gave to the callback, so results
      // written here are seen by the calling program.
      if (data) run_executor(*static_cast<Request*>(data));
      return 0;
    case kHllStartupCount: {
      Lock l;
      return l.ok() ? segment()->startup_count : 0;
    }
    case kHllAttach: {
      const auto* t = static_cast<const SessionPointerTable*>(data);
      if (!t) return kHllNoMemory;
      {
        Lock l;
        if (!l.ok()) return kHllNoMemory;
        // FindSession holds what it finds, so the hold is dropped before the duplicate is refused.
        if (const uint16_t h = FindSession(letter)) {
          ReleaseRecord(h);
          return kHllDuplicate;
        }
      }
      HWND endpoint = CreateWindow("ZAZEVIDEndpoint", "", WS_POPUP, 0, 0, 0, 0, 0, 0, 0, nullptr);
      Lock l;
      Segment* s = segment();
      const uint16_t h = new_small(kTagSession);
      Session* x = session_rec(h);
      if (!x || !endpoint) {
        if (endpoint) DestroyWindow(endpoint);
        if (h) free_record(h);
        return kHllNoMemory;
      }
      x->letter = letter;
      x->window = static_cast<uint16_t>(t->window);
      x->endpoint = static_cast<uint16_t>(endpoint);
      x->task = GetCurrentTask();
      x->pid = static_cast<uint32_t>(getpid());
      // The callback and the pointers are addresses of this program. They are stored beside its
      // process id so that mine() can keep other programs from using them.
      x->callback = reinterpret_cast<uintptr_t>(t->callback);
      for (int i = 0; i < kHllPointerCount; ++i)
        x->pointers[static_cast<size_t>(i)] = reinterpret_cast<uintptr_t>(t->pointers[i]);
      // Listed last, once all fields are set, so whoever finds the session finds it complete.
      if (!ListAppend(s->sessions, h)) {
        free_record(h);
        DestroyWindow(endpoint);
        return kHllListFull;
      }
      return 0;
    }
    case kHllDetach: {
      CleanupWork work;
      HWND endpoint = 0;
      {
        Lock l;
        if (!l.ok()) return 0;
        if (const uint16_t h = FindSession(letter)) {
          Session* x = session_rec(h);
          // The endpoint window belongs to the program that made it, so only that program destroys
          // it.
          if (mine(*x)) endpoint = static_cast<HWND>(x->endpoint);
          ReleaseRecord(h);
        }
        CleanupFilter f;
        f.letter = letter;
        f.sessions = f.regs = true;
        Cleanup(f, work);
      }
      FinishCleanup(work);
      // Cancelled waits are told now: no session may be left to pump them.
      RunAsyncRequests();
      // Destroyed only after the session has left the lists, so no new request is sent to a window
      // that is gone.
      if (endpoint) DestroyWindow(endpoint);
      return 0;
    }
    // Asynchronous waits move on only when the session's program makes this call, because only
    // that program can look at its own screen.
    case kHllIdle: RunAsyncRequests(); return 0;
    default: return 0;
  }
}

// Called once for each top-level window. It sends message code 1, the call to attach, to display
// windows with a device number from 1 to 32, and returns TRUE so that the enumeration goes on.
BOOL FACTVINST(HWND window, LPARAM) {
  char cls[40] = {};
  GetClassName(window, cls, sizeof cls);
  const WORD device = GetWindowWord(window, 0);
  if (std::strcmp(cls, "KX400DSP5250") == 0 && device >= 1 && device <= 32)
    SendMessage(window, g.msg_session, 1, 0);
  return TRUE;
}

// Run by the loader before any entry point, so ready() finds by_loader set and does not join the
// desktop on the program's behalf.
int LibMain(HINSTANCE, WORD, WORD, LPSTR) {
  g.by_loader = true;
  return 1;
}

// Undoes ready() at unload. The exit notice goes first, so nothing calls into code that is
// leaving, and the window goes before its class, since a class with a living window cannot be
// unregistered.
int WEP(int) {
  if (g.exit_notice) UnregisterTaskExitNotice(g.exit_notice);
  g.exit_notice = 0;
  if (g.async_window && IsWindow(g.async_window)) DestroyWindow(g.async_window);
  g.async_window = 0;
  UnregisterClass("ZAZEVIDEndpoint", 0);
  UnregisterClass("ZAZEVIDAsync", 0);
  close_segment();
  g.ready = false;
  return 1;
}

// Upper-case names: GetProcAddress matches without case, dlsym does not.
#define HLL_ALIAS(name, upper) __typeof__(name) upper __attribute__((alias(#name)));
HLL_ALIAS(WinHLLAPI, WINHLLAPI)
HLL_ALIAS(WinHLLAPIAsync, WINHLLAPIASYNC)
HLL_ALIAS(WinHLLAPIStartup, WINHLLAPISTARTUP)
HLL_ALIAS(WinHLLAPICleanup, WINHLLAPICLEANUP)
HLL_ALIAS(WinHLLAPIIsBlocking, WINHLLAPIISBLOCKING)
HLL_ALIAS(WinHLLAPISetBlockingHook, WINHLLAPISETBLOCKINGHOOK)
HLL_ALIAS(WinHLLAPIUnhookBlockingHook, WINHLLAPIUNHOOKBLOCKINGHOOK)
HLL_ALIAS(WinHLLAPICancelAsyncRequest, WINHLLAPICANCELASYNCREQUEST)
HLL_ALIAS(WinHLLAPICancelBlockingCall, WINHLLAPICANCELBLOCKINGCALL)
HLL_ALIAS(WinHLLAPIAsyncWindow, WINHLLAPIASYNCWINDOW)
HLL_ALIAS(WinHLLAPIAsyncFd, WINHLLAPIASYNCFD)
HLL_ALIAS(WinHLLAPIAsyncMessage, WINHLLAPIASYNCMESSAGE)

extern const WinModuleOrdinal win_module_ordinals[] = {
    {1, "WEP"},
    {2, "WinHLLAPISESSATTACH"},
    {3, "DEFAULTBLOCKINGHOOK"},
    {4, "FACTVINST"},
    {1001, "WinHLLAPI"},
    {1002, "WinHLLAPIAsync"},
    {1003, "WinHLLAPIStartup"},
    {1004, "WinHLLAPICleanup"},
    {1005, "WinHLLAPIIsBlocking"},
    {1006, "WinHLLAPISetBlockingHook"},
    {1007, "WinHLLAPIUnhookBlockingHook"},
    {1008, "WinHLLAPICancelAsyncRequest"},
    {1009, "WinHLLAPICancelBlockingCall"},
    {0, nullptr},
};

}  // extern "C"
