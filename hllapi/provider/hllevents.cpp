// Pause, host notification, close and keystroke intercepts: standing
// registrations of an application on one session, their queries, their
// asynchronous starts and the close notice.
#include "hllevents.h"

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <windows.h>

#include "hllcall.h"
#include "whllapi.h"

namespace hll {

namespace {

// The first pair marks a close registration that no executor has handled yet. Executor 41
// recognises it, counts the intercept once and replaces it with the armed value. CloseNotice
// writes zeros, and the next query arms the pair again.
constexpr uint16_t kSemNew0 = 0xAAFF, kSemNew1 = 0xFFAA, kSemArmed = 0xFFFF;
constexpr uint32_t kGetKeyLimitMs = 60000;

template <typename T>
T read_at(const Session& x, int i) {
  T v{};
  // The bytes are copied, so the session's address needs no alignment for T. A null pointer entry
  // reads as zero, which lets a counter the session does not offer look like one that stands
  // still.
  if (const void* p = reinterpret_cast<const void*>(x.pointers[static_cast<size_t>(i)])) std::memcpy(&v, p, sizeof v);
  return v;
}
template <typename T>
T* ptr_at(const Session& x, int i) {
  return reinterpret_cast<T*>(x.pointers[static_cast<size_t>(i)]);
}

// Record handles count from 1 and the array from 0. A zero handle would index far outside the
// array, so callers check or create the registration first.
std::array<uint16_t, 2>& semaphore_of(uint16_t reg_h) {
  return segment()->close_semaphore[static_cast<size_t>(reg_h - 1)];
}

// The session named by byte 0 and the caller's live registration of `fn`
// there. 1 when the session is missing, 8 when the registration is.
struct Target {
  uint16_t session = 0, reg = 0;
  uint8_t letter = 0;
};
// On success `t` holds the session and any registration found. On failure it holds nothing, so
// stop and get_key may return at once. With `need_reg` false a missing registration still answers
// 0 and leaves `t.reg` zero, on which start relies.
uint16_t target_of(uint16_t app_h, const char* data, uint16_t fn, bool need_reg, Target& t) {
  t.session = SessionOfLetter(app_h, static_cast<uint8_t>(data ? data[0] : 0));
  if (!t.session) return 1;
  Lock l;
  Session* x = session_rec(t.session);
  App* a = app_rec(app_h);
  t.letter = x ? x->letter : 0;
  if (!x || !a) {
    ReleaseRecord(t.session);
    t.session = 0;
    return 1;
  }
  for (uint16_t h = FindRegistration(fn, a->task, t.letter, 0); h;) {
    if (small_rec(h, kTagReg)->h.state == kLive) {
      t.reg = h;
      break;
    }
    // The next match is looked up while `h` is still held, because the search continues from that
    // record. The one that is picked keeps its hold.
    const uint16_t next = FindRegistration(fn, a->task, t.letter, h);
    ReleaseRecord(h);
    h = next;
  }
  if (need_reg && !t.reg) {
    ReleaseRecord(t.session);
    t.session = 0;
    return 8;
  }
  return 0;
}
void release_target(Target& t) {
  Lock l;
  if (t.reg) ReleaseRecord(t.reg);
  if (t.session) ReleaseRecord(t.session);
  // Clearing the handles makes a second release do nothing.
  t = Target{};
}

// The caller's registration of `fn` on the target session, made when it
// has none (held once more for the caller); 0 when no room.
uint16_t registration(uint16_t app_h, Target& t, uint16_t fn) {
  // A reused registration of 41 keeps its semaphore words, so the executor does not count the same
  // intercept twice.
  if (t.reg) return t.reg;
  Lock l;
  Segment* s = segment();
  App* a = app_rec(app_h);
  const uint16_t rh = new_small(kTagReg);
  Reg* r = reg_rec(rh);
  // The append comes last in the test, so on failure the new record is in no list and can be freed
  // directly.
  if (!a || !r || !ListAppend(s->regs, rh)) {
    if (rh) free_record(rh);
    return 0;
  }
  r->letter = t.letter;
  r->session = t.session;
  r->task = a->task;
  r->app = app_h;
  r->function = fn;
  if (fn == 41) semaphore_of(rh) = {kSemNew0, kSemNew1};
  small_rec(rh, kTagReg)->h.locks = 1;  // the caller's hold
  t.reg = rh;
  return rh;
}

// A request of `fn` on the target, run by the session; 9 when it could not be.
uint16_t run(uint16_t app_h, const Target& t, uint16_t fn, uint16_t klass, uint8_t look,
             const std::function<void(Request&)>& read = [](Request&) {}) {
  const uint16_t rh = CallMakeRequest(app_h, t.session, fn, klass, 1);
  if (!rh) return 9;
  Request* r;
  {
    Lock l;
    r = req_rec(rh);
    r->reg = t.reg;
    r->look = look;
  }
  uint16_t rc = 9;
  if (CallExecute(rh)) {
    // Result and data are taken out before CallEndRequest gives the request up.
    rc = r->rc;
    read(*r);
  }
  CallEndRequest(rh);
  return rc;
}

// An asynchronous request of the registration ends without a completion.
void end_async_of(uint16_t reg_h) {
  Lock l;
  Segment* s = segment();
  Reg* g = reg_rec(reg_h);
  if (!l.ok() || !g || !g->async_task) return;
  const uint16_t h = g->async_task;
  // The link is cut before the checks below, so the registration stops naming the request even
  // when that handle turns out to be something else.
  g->async_task = 0;
  g->window = 0;
  Request* r = req_rec(h);
  // Only an asynchronous request that still belongs to this registration is dismantled. Any other
  // record under that handle is left as it is.
  if (!r || r->mode != 0 || r->reg != reg_h) return;
  // These are the three holds the request took over in StartAsync. They are given back before the
  // record leaves the list and is freed.
  ReleaseRecord(r->reg);
  ReleaseRecord(r->session);
  ReleaseRecord(r->app);
  ListRemove(s->reqs, h);
  free_record(h);
}

uint16_t stop(uint16_t app_h, const char* data, uint16_t fn) {
  Target t;
  if (const uint16_t rc = target_of(app_h, data, fn, true, t)) return rc;
  // The asynchronous request goes first, since it holds the registration that the cleanup is about
  // to remove.
  end_async_of(t.reg);
  CleanupWork work;
  {
    Lock l;
    App* a = app_rec(app_h);
    CleanupFilter f;
    // Task, letter and function together confine the cleanup to this one kind of registration on
    // this one session.
    f.task = a ? a->task : 0;
    f.letter = t.letter;
    f.function = fn;
    f.regs = true;
    if (a) Cleanup(f, work);
  }
  release_target(t);
  // The second half of the cleanup runs after the lock and this call's own holds are gone.
  FinishCleanup(work);
  return 0;
}

// A call that runs as the application's one blocking call without waiting.
uint16_t as_blocking(uint16_t app_h, const Target& t, uint16_t fn, uint16_t klass) {
  const uint16_t rh = CallMakeRequest(app_h, t.session, fn, klass, 1);
  if (!rh) return 9;
  if (!CallBeginBlocking(app_h, rh)) {
    CallEndRequest(rh);
    return 10;
  }
  Request* r;
  {
    Lock l;
    r = req_rec(rh);
    r->reg = t.reg;
    // With `look` set, executor 24 moves the seen counters forward, so a change is reported by one
    // query only. Pause passes 0 to leave them alone.
    r->look = 1;
  }
  const uint16_t rc = CallExecute(rh) ? r->rc : 9;
  CallEndBlocking(app_h);
  CallEndRequest(rh);
  return rc;
}

// The option stands in byte 1, or in byte 6 when byte 1 is 'A'. 'P' in byte 1 gives 'P'; 'A' there
// with 'B' in byte 6 gives 'B'. Anything else gives 0, which start answers with 2.
uint8_t notification_option(const char* data) {
  const char o = data[1] == 'A' ? data[6] : data[1];
  return (o == 'P' || o == 'O' || o == 'B') ? static_cast<uint8_t>(o) : 0;
}

// The start of 23, 41 or 50: the registration made or reused, the session
// told. `t` keeps the session and registration held.
uint16_t start(uint16_t app_h, char* data, uint16_t fn, Target& t) {
  if (!data) return 1;
  if (const uint16_t rc = target_of(app_h, data, fn, false, t)) return rc;
  uint8_t option = 0;
  // The options are checked before a registration is made, so a bad one leaves no new registration
  // behind.
  if (fn == 23 && !(option = notification_option(data))) return 2;
  if (fn == 50 && !(option = (data[1] == 'D' || data[1] == 'L') ? static_cast<uint8_t>(data[1]) : 0)) return 2;
  if (!registration(app_h, t, fn)) return 9;
  {
    Lock l;
    Reg* g = reg_rec(t.reg);
    if (!g) return 9;
    if (fn == 23) {
      // 'P' watches the presentation space alone, 'O' the status alone, 'B' both.
      g->watch_status = option != 'P';
      g->watch_ps = option != 'O';
    }
    if (fn == 50) {
      g->option = option;
      g->key_notified = 0;
    }
  }
  // The executor records the starting state in the session: the counters seen so far, the armed
  // semaphore or the intercept mode. Without it, changes from before the start would be reported
  // as new.
  const uint16_t rc = run(app_h, t, fn, fn, 0);
  if (rc != 0) return rc;
  if (fn == 41) {
    // The client watches the semaphore at its own address of the shared state.
    const void* address = &semaphore_of(t.reg);
    // The address lands at offset 1, right behind the session letter, and may be unaligned. The
    // caller's buffer needs room for a whole pointer there.
    std::memcpy(data + 1, &address, sizeof address);
  }
  return 0;
}

uint16_t pause(uint16_t app_h, uint16_t half_seconds) {
  const uint16_t rh = CallMakeRequest(app_h, 0, 18, 0, 1);
  if (!rh) return 9;
  if (!CallBeginBlocking(app_h, rh)) {
    CallEndRequest(rh);
    return 10;
  }
  // One unit is 500 ms, so 6 gives 3000 ms. The largest count, 65535, gives 32767500 and still
  // fits in 32 bits.
  const uint32_t start_ms = NowMs(), limit = static_cast<uint32_t>(half_seconds) * 500u;
  bool interruptible = false;
  uint16_t task = 0;
  {
    Lock l;
    if (App* a = app_rec(app_h)) {
      interruptible = a->opt.pause == 11;
      task = a->task;
    }
  }
  uint16_t rc = 0;
  for (;;) {
    if (interruptible) {
      // Every live notification of the application, on any session.
      std::vector<Target> watched;
      {
        Lock l;
        // The targets are only collected under the lock; their requests run after it is released.
        // Each collected entry keeps its holds until release_target below, while registrations
        // that are not live or have no session are released here.
        for (uint16_t h = FindRegistration(23, task, 0, 0); h;) {
          Reg* g = reg_rec(h);
          if (g && small_rec(h, kTagReg)->h.state == kLive) {
            Target t;
            t.reg = h;
            t.letter = g->letter;
            t.session = FindSession(g->letter);
            if (t.session) {
              watched.push_back(t);
              h = FindRegistration(23, task, 0, h);
              continue;
            }
          }
          const uint16_t next = FindRegistration(23, task, 0, h);
          ReleaseRecord(h);
          h = next;
        }
      }
      bool happened = false;
      for (Target& t : watched) {
        // A look only: Query Host Update still reports the change.
        const uint16_t seen = happened ? 0 : run(app_h, t, 24, 23, 0);
        happened = happened || seen == 21 || seen == 22 || seen == 23;
        release_target(t);
      }
      // This test comes before the wait, so a change that was already unreported when the pause
      // began ends it at once with 26.
      if (happened) {
        rc = 26;
        break;
      }
    }
    // A zero pause passes 1 as its limit and leaves after this single step. The answer 0xFFFF is
    // the normal end and becomes 0, other nonzero answers are returned as they are, and 0 goes
    // round again.
    const uint16_t why = CallBlockingStep(app_h, rh, start_ms, limit ? limit : 1);
    if (why == 0xFFFF || limit == 0) {
      rc = why == 0xFFFF ? 0 : why;
      break;
    }
    if (why) {
      rc = why;
      break;
    }
  }
  CallEndBlocking(app_h);
  CallEndRequest(rh);
  return rc;
}

// Get Key: the pending key's name from the session, as the caller's bytes.
uint16_t get_key(uint16_t app_h, char* data) {
  Target t;
  if (const uint16_t rc = target_of(app_h, data, 50, true, t)) return rc;
  // The request is function 51, but it works under the registration of 50 that target_of required.
  const uint16_t rh = CallMakeRequest(app_h, t.session, 51, 50, 1);
  if (!rh) {
    release_target(t);
    return 9;
  }
  if (!CallBeginBlocking(app_h, rh)) {
    CallEndRequest(rh);
    release_target(t);
    return 10;
  }
  Options opt;
  {
    Lock l;
    if (App* a = app_rec(app_h)) opt = a->opt;
    req_rec(rh)->reg = t.reg;
  }
  Request* r;
  {
    Lock l;
    r = req_rec(rh);
  }
  const uint32_t start_ms = NowMs();
  uint16_t rc = 9;
  for (;;) {
    // Bytes 1 to 7 are cleared before each try, so no outcome leaves old key bytes behind. The
    // session letter in byte 0 stays.
    std::memset(data + 1, 0, 7);
    if (!CallExecute(rh)) break;
    const uint32_t answer = static_cast<uint32_t>(r->position);
    if (answer == kHllKeyCopied) {
      const char* name = reinterpret_cast<const char*>(r->data);
      const size_t n = strnlen(name, 5);
      if (n == 0) {
        // A name starting with '@' is returned as 'M' and the caller's own escape character in
        // place of each '@'. "@E" becomes M, escape, E; a four-character name adds a second escape
        // and its last character. A plain "a" becomes A, a.
        rc = 20;
      } else if (name[0] == '@') {
        data[1] = 'M';
        data[2] = static_cast<char>(opt.escape);
        data[3] = n > 1 ? name[1] : 0;
        if (n >= 4) {
          data[4] = static_cast<char>(opt.escape);
          data[5] = name[3];
        }
        rc = 0;
      } else {
        data[1] = 'A';
        data[2] = name[0];
        rc = 0;
      }
      break;
    }
    if (answer == kHllNoKey) {
      // Wait option 20 gives up at once and 18 after 60 seconds; other values keep stepping until
      // a key or a nonzero step answer arrives. The unsigned difference stays right when the clock
      // wraps.
      if (opt.wait == 20 || (opt.wait == 18 && NowMs() - start_ms > kGetKeyLimitMs)) {
        rc = 25;
        break;
      }
      const uint16_t why = CallBlockingStep(app_h, rh, start_ms, 0);
      if (why) {
        rc = why;
        break;
      }
      continue;
    }
    rc = answer == kHllUnknownKey ? 20 : 9;
    break;
  }
  // Clearing the mark lets PumpStep announce the next key. After 25 it stays set, since no key was
  // taken.
  if (rc == 0 || rc == 20 || rc == 9) {
    Lock l;
    if (Reg* g = reg_rec(t.reg)) g->key_notified = 0;
  }
  CallEndBlocking(app_h);
  CallEndRequest(rh);
  release_target(t);
  return rc;
}

}  // namespace

// Counters are compared for inequality, so wrapping does no harm and several changes give one
// report. With status seen at 4 and now 6, and the space unchanged, the answer is 21. The seen
// values are left to the caller to update.
uint16_t HostUpdate(const Reg& g, uint32_t status_now, uint32_t ps_now) {
  const bool status = g.watch_status && status_now != g.seen_status;
  const bool ps = g.watch_ps && ps_now != g.seen_ps;
  if (status && ps) return 23;
  if (status) return 21;
  if (ps) return 22;
  return 0;
}

bool DispatchEvents(uint16_t app_h, uint16_t fn, char* data, uint16_t* length, uint16_t* rcw, uint16_t& rc) {
  (void)rcw;
  switch (fn) {
    // For Pause the length word carries the number of half seconds.
    case 18: rc = pause(app_h, length ? *length : 0); return true;
    case 23:
    case 41:
    case 50: {
      Target t;
      rc = start(app_h, data, fn, t);
      release_target(t);
      return true;
    }
    case 24:
    case 42: {
      Target t;
      // A query works on the registration its start function made: 24 on that of 23, 42 on that of
      // 41.
      rc = target_of(app_h, data, fn == 24 ? 23 : 41, true, t);
      if (rc == 0) rc = as_blocking(app_h, t, fn, fn == 24 ? 23 : 41);
      release_target(t);
      return true;
    }
    case 25: rc = stop(app_h, data, 23); return true;
    case 43: rc = stop(app_h, data, 41); return true;
    case 53: rc = stop(app_h, data, 50); return true;
    case 51: rc = data ? get_key(app_h, data) : 1; return true;
    default: return false;
  }
}

void ExecuteEvents(Request& r, const Session& x) {
  const uint32_t status_now = read_at<uint32_t>(x, kHllStatusChanges), ps_now = read_at<uint32_t>(x, kHllPsChanges);
  switch (r.function) {
    case 23: {
      Lock l;
      if (Reg* g = reg_rec(r.reg)) {
        g->seen_status = status_now;
        g->seen_ps = ps_now;
      }
      r.rc = 0;
      break;
    }
    case 24: {
      Lock l;
      Reg* g = reg_rec(r.reg);
      r.rc = g ? HostUpdate(*g, status_now, ps_now) : 8;
      // A plain look leaves the seen values, so the same change can still be reported later.
      if (g && r.look) {
        g->seen_status = status_now;
        g->seen_ps = ps_now;
      }
      break;
    }
    case 41: {
      bool count = false;
      {
        Lock l;
        Reg* g = reg_rec(r.reg);
        if (!g) {
          r.rc = 8;
          break;
        }
        auto& sem = semaphore_of(r.reg);
        // The marks must be tested before the next line overwrites them, or a new registration
        // could not be told from a repeated start.
        count = sem[0] == kSemNew0 && sem[1] == kSemNew1;
        sem = {kSemArmed, kSemArmed};
        g->seen_closes = read_at<uint32_t>(x, kHllCloseRequests);
      }
      if (count)
        if (uint32_t* n = ptr_at<uint32_t>(x, kHllCloseIntercepts)) ++*n;
      r.rc = 0;
      break;
    }
    case 42: {
      Lock l;
      Reg* g = reg_rec(r.reg);
      if (!g) {
        r.rc = 8;
        break;
      }
      const uint32_t now = read_at<uint32_t>(x, kHllCloseRequests);
      // Any number of close requests since the last query gives a single 26. The query then takes
      // the present count as seen and arms the semaphore again.
      r.rc = now != g->seen_closes ? 26 : 0;
      g->seen_closes = now;
      semaphore_of(r.reg) = {kSemArmed, kSemArmed};
      break;
    }
    case 50: {
      uint8_t option = 0;
      {
        Lock l;
        if (Reg* g = reg_rec(r.reg)) option = g->option;
      }
      if (uint8_t* mode = ptr_at<uint8_t>(x, kHllInterceptMode)) *mode = option;
      r.rc = 0;
      break;
    }
    case 51: {
      std::memset(r.data, 0, 8);
      uint32_t answer = kHllUnknownKey;
      // Without a callback the answer stays kHllUnknownKey, which get_key turns into 20. The
      // answer travels in `position`, because `rc` only says that the executor ran.
      if (x.callback) answer = reinterpret_cast<HllSessionProc>(x.callback)(8, r.data);
      r.data[5] = 0;
      r.position = static_cast<int32_t>(answer);
      r.rc = 0;
      break;
    }
    default: break;  // no executor
  }
}

uint16_t StartAsync(uint16_t app_h, HWND window, uint16_t fn, char* data, uint16_t* rc) {
  Target t;
  *rc = start(app_h, data, fn, t);
  if (*rc != 0) {
    release_target(t);
    return 0;
  }
  // A second start replaces the first one's request.
  end_async_of(t.reg);
  // From here on success does not release `t`: its holds pass to the request and are given back by
  // end_async_of.
  const uint16_t rh = CallMakeRequest(app_h, t.session, fn, fn, 0);
  if (!rh) {
    release_target(t);
    *rc = 9;
    return 0;
  }
  Lock l;
  Request* r = req_rec(rh);
  Reg* g = reg_rec(t.reg);
  r->window = static_cast<uint16_t>(window);
  r->start_ms = NowMs();
  // The request holds its application (the caller's hold), session and registration.
  r->reg = t.reg;
  if (g) {
    g->window = r->window;
    g->async_task = rh;
  }
  return rh;
}

// True means the request is complete and `r.rc` is set. Requests of 41 never complete here;
// CloseNotice posts their message.
bool PumpStep(Request& r, const Session& x) {
  Reg* g = reg_rec(r.reg);
  if (!g) return false;
  switch (r.function) {
    case 23: {
      ++r.steps;
      const uint32_t status_now = read_at<uint32_t>(x, kHllStatusChanges), ps_now = read_at<uint32_t>(x, kHllPsChanges);
      const uint16_t code = HostUpdate(*g, status_now, ps_now);
      // The seen values move only when something is reported, so nothing is lost between steps.
      if (!code) return false;
      r.rc = code;
      g->seen_status = status_now;
      g->seen_ps = ps_now;
      return true;
    }
    case 50: {
      ++r.steps;
      std::memset(r.data, 0, 5);
      if (const uint8_t* key = ptr_at<const uint8_t>(x, kHllInterceptedKey)) std::memcpy(r.data, key, 5);
      const uint8_t type = r.data[1];
      // Option 'L' reacts to any nonzero type byte, 'D' only to type 4.
      const bool pending = (g->option == 'L' && type != 0) || (g->option == 'D' && type == 4);
      // A pending key is announced once; the mark holds back further notices until get_key or a
      // new start clears it.
      if (g->key_notified || !pending) return false;
      g->key_notified = 1;
      r.rc = 0;
      return true;
    }
    default: return false;
  }
}

void CloseNotice(uint8_t letter) {
  std::vector<std::pair<HWND, uint16_t>> posts;
  {
    Lock l;
    Segment* s = segment();
    if (!l.ok()) return;
    for (uint16_t h = ListNext(s->regs, 0); h; h = ListNext(s->regs, h)) {
      Reg* g = reg_rec(h);
      if (!g || g->function != 41 || g->letter != letter || small_rec(h, kTagReg)->h.state != kLive) continue;
      // The semaphore is zeroed for every matching registration, also for those without a window,
      // whose client watches it directly.
      semaphore_of(h) = {0, 0};
      if (g->window && g->async_task) posts.emplace_back(static_cast<HWND>(g->window), g->async_task);
    }
  }
  // Messages are posted after the lock is released. The low word of the last parameter is function
  // 41 and the high word code 26, together 0x001A0029.
  for (const auto& [window, handle] : posts)
    if (IsWindow(window)) PostMessage(window, AsyncMessage(), handle, static_cast<LPARAM>(MAKELONG(41, 26)));
}

UINT SessionNoticeMessage() {
  static const UINT m = RegisterWindowMessage("ZAZEVID session notice");
  return m;
}

}  // namespace hll
