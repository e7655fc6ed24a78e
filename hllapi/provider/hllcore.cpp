// The provider's shared records and lists: the segment, the find and
// release routines and the cleanup.
#include "hllcore.h"

#include <cstring>

#include <windows.h>

#include "win/shared_segment.h"

namespace hll {

namespace {

// Keeps the applications, sessions, registrations and requests as fixed slots in one shared
// segment and names them by 16-bit handles. A new record is live but on no list until ListAppend
// puts it there; the Find routines walk the lists and add a hold, which ReleaseRecord gives back.
// Cleanup ends records and takes them off their lists, but a slot still held is freed only by its
// last release. The list and record routines do not take the lock themselves, so the caller must
// have a Lock whose ok() is true.
constexpr uint32_t kMagic = 0x4C4C4831;  // layout version of the segment

nbwin::SharedSegment* g_seg = nullptr;
// Remembers a failed open, so it is not tried again until close_segment clears the flag.
bool g_tried = false;

// Leaves the list capacities alone; ListAppend refuses a list until its capacity has been set.
void init_segment(uint8_t* data, size_t) {
  auto* s = reinterpret_cast<Segment*>(data);
  s->magic = kMagic;
  s->first_start_pending = 1;
}

}  // namespace

Segment* segment() {
  if (!g_seg && !g_tried) {
    g_tried = true;
    g_seg = nbwin::shared_segment_open("vhllapi-1", sizeof(Segment), &init_segment);
  }
  if (!g_seg) return nullptr;
  auto* s = reinterpret_cast<Segment*>(nbwin::shared_segment_data(g_seg));
  // A segment with another layout number is treated as absent, since its bytes would be misread as
  // these records.
  return s->magic == kMagic ? s : nullptr;
}

// Pointers obtained from segment() or the record routines must not be used after this. The next
// segment() call opens it afresh.
void close_segment() {
  if (g_seg) nbwin::shared_segment_close(g_seg);
  g_seg = nullptr;
  g_tried = false;
}

// segment() comes first because it sets g_seg. When the segment is absent or cannot be locked, ok_
// is false and the destructor unlocks nothing.
Lock::Lock() : ok_(segment() && nbwin::shared_segment_lock(g_seg, nullptr)) {}
Lock::~Lock() {
  if (ok_) nbwin::shared_segment_unlock(g_seg);
}

// ---- lists -------------------------------------------------------------------

namespace {
// The first zero ends a list, which is why 0 can never be a handle.
int count_of(const List& l) {
  int n = 0;
  while (n < kListMax && l.e[static_cast<size_t>(n)]) ++n;
  return n;
}
}  // namespace

int ListAppend(List& list, uint16_t handle) {
  const int n = count_of(list);
  if (list.capacity < 2) return 0;  // not made yet
  // Keeps room for the new entry and the closing zero. With capacity 16 and 14 entries the
  // difference is 2, so the capacity becomes 48; at 304 it cannot grow and the append fails with
  // 302 entries. The array itself has its full size from the start.
  if (list.capacity - n <= 2) {
    if (list.capacity + 32 > kListMax) return 0;
    list.capacity = static_cast<uint16_t>(list.capacity + 32);
  }
  list.e[static_cast<size_t>(n)] = handle;
  list.e[static_cast<size_t>(n) + 1] = 0;
  return 1;
}

int ListRemove(List& list, uint16_t handle) {
  for (int i = 0; i < kListMax && list.e[static_cast<size_t>(i)]; ++i)
    if (list.e[static_cast<size_t>(i)] == handle) {
      // Moves the closing zero down as well. The last read is e[kListMax], the extra element of
      // the array.
      for (int j = i; j < kListMax; ++j) list.e[static_cast<size_t>(j)] = list.e[static_cast<size_t>(j) + 1];
      return 1;
    }
  return 0;
}

// Handle 0 asks for the first entry. A handle no longer on the list gives 0, so a walk that
// removes entries must fetch the next one before removing.
uint16_t ListNext(const List& list, uint16_t handle) {
  if (!handle) return list.e[0];
  for (int i = 0; i < kListMax && list.e[static_cast<size_t>(i)]; ++i)
    if (list.e[static_cast<size_t>(i)] == handle) return list.e[static_cast<size_t>(i) + 1];
  return 0;
}

// ---- records -----------------------------------------------------------------

Small* small_rec(uint16_t h, uint16_t tag) {
  Segment* s = segment();
  // Handles count from 1: handle 1 is slot 0. The three small kinds share the slots, so the tag
  // test keeps a session handle from being read as an application.
  if (!s || h == 0 || h > kSmallSlots) return nullptr;
  Small& r = s->small[static_cast<size_t>(h - 1)];
  return r.h.tag == tag ? &r : nullptr;
}
App* app_rec(uint16_t h) {
  Small* r = small_rec(h, kTagApp);
  return r ? &r->app : nullptr;
}
Session* session_rec(uint16_t h) {
  Small* r = small_rec(h, kTagSession);
  return r ? &r->ses : nullptr;
}
Reg* reg_rec(uint16_t h) {
  Small* r = small_rec(h, kTagReg);
  return r ? &r->reg : nullptr;
}
Request* req_rec(uint16_t h) {
  Segment* s = segment();
  // Request handles run from 0x2001 to 0x2040 for slots 0 to 63, well above the small handles,
  // which end at 304.
  if (!s || h <= kRequestBase || h > kRequestBase + kRequestSlots) return nullptr;
  Request& r = s->req[static_cast<size_t>(h - kRequestBase - 1)];
  return r.h.tag == kTagReq ? &r : nullptr;
}

namespace {
Head* head_of(uint16_t h) {
  Segment* s = segment();
  if (!s) return nullptr;
  if (h >= 1 && h <= kSmallSlots) {
    Small& r = s->small[static_cast<size_t>(h - 1)];
    return r.h.tag ? &r.h : nullptr;
  }
  if (Request* r = req_rec(h)) return &r->h;
  return nullptr;
}
}  // namespace

// Takes the first free slot, zeroed, with no holds; 0 means that all slots are taken.
uint16_t new_small(uint16_t tag) {
  Segment* s = segment();
  if (!s) return 0;
  for (size_t i = 0; i < s->small.size(); ++i)
    if (s->small[i].h.tag == 0) {
      std::memset(static_cast<void*>(&s->small[i]), 0, sizeof(Small));
      s->small[i].h.tag = tag;
      s->small[i].h.state = kLive;
      return static_cast<uint16_t>(i + 1);
    }
  return 0;
}

uint16_t new_request() {
  Segment* s = segment();
  if (!s) return 0;
  for (size_t i = 0; i < s->req.size(); ++i)
    if (s->req[i].h.tag == 0) {
      // The data block is written before it is read; only the fields are cleared.
      std::memset(static_cast<void*>(&s->req[i]), 0, offsetof(Request, data));
      s->req[i].h.tag = kTagReq;
      s->req[i].h.state = kLive;
      // The cleared bytes are not valid defaults, as most options start at a nonzero keyword
      // number.
      s->req[i].opt = Options{};
      return static_cast<uint16_t>(kRequestBase + i + 1);
    }
  return 0;
}

// Frees the slot whatever its holds and leaves its handle on any list; the pruning in Cleanup
// drops such handles.
void free_record(uint16_t h) {
  if (Head* hd = head_of(h)) hd->tag = 0;
}

// ---- find and release --------------------------------------------------------

namespace {
uint16_t hold(uint16_t h) {
  if (Head* hd = head_of(h)) ++hd->locks;
  return h;
}
}  // namespace

uint16_t FindApplication(uint16_t task) {
  Segment* s = segment();
  if (!s) return 0;
  for (uint16_t h = ListNext(s->apps, 0); h; h = ListNext(s->apps, h)) {
    App* a = app_rec(h);
    // Task 0 matches the first application on the list. The handle comes back held and needs a
    // ReleaseRecord.
    if (a && (task == 0 || a->task == task)) return hold(h);
  }
  return 0;
}

uint16_t FindSession(uint8_t letter) {
  Segment* s = segment();
  if (!s) return 0;
  for (uint16_t h = ListNext(s->sessions, 0); h; h = ListNext(s->sessions, h)) {
    Session* x = session_rec(h);
    if (x && x->letter == letter) return hold(h);
  }
  return 0;
}

// For these functions a letter filter is compared; registrations and requests of others match
// whatever the letter.
bool has_letter_class(uint16_t f) { return f == 1 || f == 23 || f == 41 || f == 50 || f == 101; }

uint16_t FindRegistration(uint16_t function, uint16_t task, uint8_t letter, uint16_t previous) {
  Segment* s = segment();
  if (!s) return 0;
  // With `previous` given, the search resumes behind it, so it must still be on the list or the
  // result is 0. Its hold is not released here. A zero function, task or letter matches any.
  bool past = previous == 0;
  for (uint16_t h = ListNext(s->regs, 0); h; h = ListNext(s->regs, h)) {
    if (!past) {
      past = h == previous;
      continue;
    }
    Reg* r = reg_rec(h);
    if (!r) continue;
    if (function && r->function != function) continue;
    if (task && r->task != task) continue;
    if (has_letter_class(r->function) && letter && r->letter != letter) continue;
    return hold(h);
  }
  return 0;
}

int ReleaseRecord(uint16_t h) {
  Head* hd = head_of(h);
  if (!hd) return 0;
  // The test stops the count from wrapping below 0. A live record stays in its slot even with no
  // holder.
  if (hd->locks) --hd->locks;
  if (hd->locks == 0 && hd->state == kEnded) {
    hd->tag = 0;
    return 1;
  }
  return 0;
}

// ---- cleanup -----------------------------------------------------------------

void Cleanup(const CleanupFilter& f, CleanupWork& work) {
  Segment* s = segment();
  if (!s) return;
  // Handles that name nothing any more are dropped on the way.
  auto prune = [](List& l, auto valid) {
    for (uint16_t h = ListNext(l, 0); h;) {
      uint16_t next = ListNext(l, h);
      if (!valid(h)) ListRemove(l, h);
      h = next;
    }
  };
  // Pruning first lets the loops below use the records without a null test.
  prune(s->reqs, [](uint16_t h) { return req_rec(h) != nullptr; });
  prune(s->regs, [](uint16_t h) { return reg_rec(h) != nullptr; });
  prune(s->sessions, [](uint16_t h) { return session_rec(h) != nullptr; });
  prune(s->apps, [](uint16_t h) { return app_rec(h) != nullptr; });

  for (uint16_t h = ListNext(s->reqs, 0); h; h = ListNext(s->reqs, h)) {
    Request* r = req_rec(h);
    if (f.task && r->task != f.task) continue;
    if (f.function && r->klass != f.function) continue;
    if (f.letter && has_letter_class(r->klass) && r->letter != f.letter) continue;
    // Requests are only marked, not removed, and finished or posting ones are left alone. The
    // cancelled state has the same value as kEnded, so the last ReleaseRecord frees the slot.
    if (r->h.state == kLive || r->h.state == kReady) r->h.state = kCancelledState;
  }
  // Off the list, the record can no longer be found; the current holders can still use it until
  // they release it.
  auto end = [&](List& l, uint16_t h) {
    Head* hd = head_of(h);
    hd->state = kEnded;
    ListRemove(l, h);
    if (hd->locks == 0) hd->tag = 0;
  };
  if (f.regs)
    for (uint16_t h = ListNext(s->regs, 0); h;) {
      uint16_t next = ListNext(s->regs, h);
      Reg* r = reg_rec(h);
      const bool match = (!f.task || r->task == f.task) && (!f.function || r->function == f.function) &&
                         (!f.letter || !has_letter_class(r->function) || r->letter == f.letter);
      if (match) {
        // The window is looked up through the session list, so registrations must be ended before
        // the sessions are. It is only noted here, because enabling a window must wait until the
        // lock is released.
        if (r->function == 1 && r->window_disabled) {
          uint16_t sh = 0;
          for (uint16_t x = ListNext(s->sessions, 0); x; x = ListNext(s->sessions, x))
            if (session_rec(x) && session_rec(x)->letter == r->letter) sh = x;
          if (Session* ses = session_rec(sh)) work.enable.push_back(ses->window);
        }
        end(s->regs, h);
      }
      h = next;
    }
  if (f.sessions)
    for (uint16_t h = ListNext(s->sessions, 0); h;) {
      uint16_t next = ListNext(s->sessions, h);
      // Sessions are chosen by letter alone and applications by task alone; the other filter
      // fields do not limit them.
      if (!f.letter || session_rec(h)->letter == f.letter) end(s->sessions, h);
      h = next;
    }
  if (f.apps)
    for (uint16_t h = ListNext(s->apps, 0); h;) {
      uint16_t next = ListNext(s->apps, h);
      if (!f.task || app_rec(h)->task == f.task) end(s->apps, h);
      h = next;
    }
}

// Call it after the lock is released, as the window calls can run code in other programs.
void FinishCleanup(const CleanupWork& work) {
  for (uint16_t w : work.enable) {
    HWND h = static_cast<HWND>(w);
    // The window may have been destroyed since Cleanup noted it.
    if (!IsWindow(h)) continue;
    EnableWindow(h, TRUE);
    if (GetActiveWindow() == h) SetFocus(h);
  }
}

}  // namespace hll
