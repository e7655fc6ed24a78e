// The message queue: posting and sending, PeekMessage and GetMessage with
// their filters and retrieval order, timers, hooks, registered messages and
// the idle wait.
//
// Retrieval order is the desktop's: posted messages, WM_QUIT, input
// (keyboard and mouse, read from the input queue only when retrieved, so
// focus and capture changes made meanwhile count), WM_PAINT, WM_TIMER.
// A loop that keeps finding the queue empty waits in poll() for a few
// milliseconds (never with the fake clock), so an idle program uses no CPU.
// GetMessage and WaitMessage block; on the fake clock they move it to the
// next timer rather than wait for ever.
#include <poll.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include <dlfcn.h>

#include "desktop/backend.h"
#include "desktop/client.h"
#include "kernel/clock.h"
#include "kernel/handles.h"
#include "user/internal.h"
#include "user/loop.h"
#include "win/task.h"
#include "win/time.h"

namespace nbwin::user {
namespace {

constexpr size_t kQueueLimit = 1024;
// Empty peeks in a row before the loop waits, and the longest wait.
constexpr int kEmptyPeeksBeforeWait = 3;
constexpr int kIdleWaitMs = 4;
// The longest a blocked GetMessage or WaitMessage sleeps between looks.
constexpr int kLongestBlockMs = 1000;

struct Timer {
  HWND hwnd = 0;
  UINT id = 0;
  UINT elapse = 0;
  TIMERPROC proc = nullptr;
  uint32_t due = 0;
};

struct Hook {
  HHOOK handle = 0;
  int type = 0;
  HOOKPROC proc = nullptr;
  // A desktop-wide hook: the module file and export every program loads.
  std::string module, name;
};

struct Watch {
  int id = 0;
  int fd = -1;
  short events = 0;
  loop::ReadyFn fn = nullptr;
  void* ctx = nullptr;
};

struct Idle {
  int id = 0;
  loop::IdleFn fn = nullptr;
  void* ctx = nullptr;
};

struct State {
  std::deque<MSG> posted;
  bool quit = false;
  int quit_code = 0;
  std::vector<Timer> timers;
  UINT next_timer_id = 1;
  std::vector<Hook> hooks;  // newest first
  std::vector<std::string> atoms;  // index i is atom 0xC000 + i
  DWORD last_time = 0;
  DWORD last_pos = 0;
  int empty_peeks = 0;
  int cross_send_depth = 0;
  std::vector<Watch> watches;
  std::vector<Idle> idles;
  int next_watch = 1;
  bool local_hook_only = false;
};

State& st() {
  static State s;
  return s;
}

DWORD cursor_pos_dword() {
  POINT pt{};
  GetCursorPos(&pt);
  return static_cast<DWORD>(MAKELONG(pt.x, pt.y));
}

bool in_range(UINT msg, UINT first, UINT last) {
  if (first == 0 && last == 0) return true;
  return msg >= first && msg <= last;
}

bool matches(const MSG& m, HWND filter, UINT first, UINT last) {
  if (filter && m.hwnd != filter) return false;
  return in_range(m.message, first, last);
}

Timer* find_timer(HWND hwnd, UINT id) {
  for (Timer& t : st().timers)
    if (t.hwnd == hwnd && t.id == id) return &t;
  return nullptr;
}

// The earliest due timer matching the filter.
Timer* due_timer(HWND filter, UINT first, UINT last) {
  if (!in_range(WM_TIMER, first, last)) return nullptr;
  uint32_t now = clock::now_ms();
  Timer* best = nullptr;
  for (Timer& t : st().timers) {
    if (filter && t.hwnd != filter) continue;
    if (!nb_tick_reached(now, t.due)) continue;
    if (!best || static_cast<int32_t>(t.due - best->due) < 0) best = &t;
  }
  return best;
}

// Milliseconds until the next timer (and caret blink), -1 when none.
int next_deadline(bool with_caret = true) {
  uint32_t now = clock::now_ms();
  int best = -1;
  for (const Timer& t : st().timers) {
    int32_t left = static_cast<int32_t>(t.due - now);
    if (left < 0) left = 0;
    if (best < 0 || left < best) best = left;
  }
  int caret = caret_tick(now);
  if (with_caret && caret >= 0 && (best < 0 || caret < best)) best = caret;
  return best;
}

void run_idle_sources() {
  std::vector<Idle> idles = st().idles;
  for (const Idle& i : idles) i.fn(i.ctx);
}

// Waits in poll() on the backend and the watched descriptors for at most
// `ms` (0 with the fake clock unless `real`), then hands out what arrived.
void wait_events(int ms, bool real = false) {
  State& s = st();
  int budget = real ? ms : clock::wait_budget(ms);
  std::vector<pollfd> fds;
  std::vector<Watch> watches = s.watches;
  const desktop::Backend& be = desktop::backend();
  int bfd = be.event_fd ? be.event_fd() : -1;
  if (bfd >= 0) fds.push_back({bfd, POLLIN, 0});
  // Events the backend has read already would not wake poll().
  if (be.events_queued && be.events_queued()) budget = 0;
  for (const Watch& w : watches) fds.push_back({w.fd, w.events, 0});
  if (fds.empty()) {
    if (budget > 0) poll(nullptr, 0, budget);
  } else {
    int n = poll(fds.data(), fds.size(), budget);
    if (n > 0) {
      size_t base = bfd >= 0 ? 1 : 0;
      for (size_t i = 0; i < watches.size(); ++i) {
        short re = fds[base + i].revents;
        if (re == 0) continue;
        // Still watched? A callback may have dropped a later one.
        bool live = std::any_of(s.watches.begin(), s.watches.end(),
                                [&](const Watch& w) { return w.id == watches[i].id; });
        if (live) watches[i].fn(watches[i].fd, re, watches[i].ctx);
      }
    }
  }
  if (be.pump) be.pump();
  run_idle_sources();
}

bool post(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  State& s = st();
  if (s.posted.size() >= kQueueLimit) return false;
  MSG m{};
  m.hwnd = hwnd;
  m.message = msg;
  m.wParam = wp;
  m.lParam = lp;
  m.time = clock::now_ms();
  m.pt.x = static_cast<int16_t>(LOWORD(cursor_pos_dword()));
  m.pt.y = static_cast<int16_t>(HIWORD(cursor_pos_dword()));
  s.posted.push_back(m);
  nbwin::desktop::queue_length(s.posted.size());
  return true;
}

std::vector<HWND> top_windows() {
  std::vector<HWND> out;
  if (Window* d = win(desktop())) out = d->children;
  return out;
}

// One retrieval attempt; `remove` as PM_REMOVE.
bool peek_once(MSG& out, HWND filter, UINT first, UINT last, bool remove) {
  State& s = st();
  for (auto it = s.posted.begin(); it != s.posted.end(); ++it) {
    if (!matches(*it, filter, first, last)) continue;
    out = *it;
    if (remove) {
      s.posted.erase(it);
      nbwin::desktop::queue_length(s.posted.size());
    }
    return true;
  }
  if (s.quit && !filter && in_range(WM_QUIT, first, last)) {
    out = MSG{};
    out.message = WM_QUIT;
    out.wParam = static_cast<WPARAM>(s.quit_code);
    out.time = clock::now_ms();
    if (remove) s.quit = false;
    return true;
  }
  for (;;) {
    size_t index = 0;
    if (!input_peek(out, index, filter, first, last)) break;
    bool is_key = out.message >= WM_KEYFIRST && out.message <= WM_KEYLAST;
    if (is_key && hooks_installed(WH_KEYBOARD) &&
        (out.message == WM_KEYDOWN || out.message == WM_KEYUP || out.message == WM_SYSKEYDOWN ||
         out.message == WM_SYSKEYUP)) {
      // The hook sees the key before the window; a nonzero answer eats it.
      if (call_hooks(WH_KEYBOARD, remove ? HC_ACTION : HC_NOREMOVE, out.wParam, out.lParam)) {
        MSG eaten = out;
        input_remove(index, eaten);
        continue;
      }
    }
    if (!remove) return true;
    if (input_remove(index, out)) return true;
  }
  if (in_range(WM_PAINT, first, last)) {
    if (HWND h = next_paint(filter)) {
      out = MSG{};
      out.hwnd = h;
      out.message = WM_PAINT;
      out.time = clock::now_ms();
      return true;
    }
  }
  if (Timer* t = due_timer(filter, first, last)) {
    out = MSG{};
    out.hwnd = t->hwnd;
    out.message = WM_TIMER;
    out.wParam = static_cast<WPARAM>(t->id);
    out.lParam = reinterpret_cast<LPARAM>(t->proc);
    out.time = clock::now_ms();
    if (remove) t->due = clock::now_ms() + t->elapse;
    return true;
  }
  return false;
}

// What GetMessage and WaitMessage do while nothing is there. On the fake
// clock, time would never bring the next timer, so the clock jumps to it;
// with no timer only descriptors can bring something, and the wait is real
// (a few milliseconds) so that the program does not spin.
void block_wait() {
  if (clock::faked()) {
    int deadline = next_deadline(false);
    if (deadline > 0) clock::advance(static_cast<uint32_t>(deadline));
    wait_events(deadline >= 0 ? 0 : kIdleWaitMs, true);
    return;
  }
  // Everything that can bring a message wakes poll() (the backend, sockets,
  // the broker) or is a timer, so the wait lasts until then; the bound only
  // keeps a program whose descriptors all failed from sleeping for ever.
  int deadline = next_deadline();
  wait_events(deadline < 0 ? kLongestBlockMs : std::min(deadline, kLongestBlockMs));
}

}  // namespace

void purge_window(HWND hwnd) {
  State& s = st();
  s.posted.erase(std::remove_if(s.posted.begin(), s.posted.end(),
                                [&](const MSG& m) { return m.hwnd == hwnd; }),
                 s.posted.end());
  nbwin::desktop::queue_length(s.posted.size());
  s.timers.erase(std::remove_if(s.timers.begin(), s.timers.end(),
                                [&](const Timer& t) { return t.hwnd == hwnd; }),
                 s.timers.end());
}

bool hooks_installed(int type) {
  for (const Hook& h : st().hooks)
    if (h.type == type) return true;
  return false;
}

LRESULT call_hooks(int type, int code, WPARAM wp, LPARAM lp) {
  for (const Hook& h : st().hooks)
    if (h.type == type) return h.proc(code, wp, lp);
  return 0;
}

ATOM add_atom(const char* name) {
  State& s = st();
  for (size_t i = 0; i < s.atoms.size(); ++i)
    if (strcasecmp(s.atoms[i].c_str(), name) == 0) return static_cast<ATOM>(0xC000 + i);
  if (s.atoms.size() >= 0x4000) return 0;
  s.atoms.emplace_back(name);
  return static_cast<ATOM>(0xC000 + s.atoms.size() - 1);
}

ATOM register_name(const char* name) {
  if (std::strlen(name) > 255) return 0;
  if (nbwin::desktop::connected()) {
    // The same number in every program of the desktop.
    if (ATOM a = nbwin::desktop::register_name(name)) return a;
  }
  return add_atom(name);
}

bool atom_name(ATOM atom, std::string& name) {
  if (nbwin::desktop::connected() && nbwin::desktop::atom_name(atom, name)) return true;
  const State& s = st();
  if (atom < 0xC000 || static_cast<size_t>(atom - 0xC000) >= s.atoms.size()) return false;
  name = s.atoms[atom - 0xC000];
  return true;
}

void set_local_hook_only(bool on) { st().local_hook_only = on; }

int next_timer_ms() { return next_deadline(); }

void reset_queue() {
  State& s = st();
  for (const Hook& h : s.hooks) handles::release(h.handle);
  std::vector<std::string> atoms = std::move(s.atoms);
  s = State{};
  s.atoms = std::move(atoms);  // numbers stay stable for the process
}

}  // namespace nbwin::user

namespace nbwin::loop {

int watch_fd(int fd, short events, ReadyFn fn, void* ctx) {
  auto& s = user::st();
  int id = s.next_watch++;
  s.watches.push_back({id, fd, events, fn, ctx});
  return id;
}

void set_watch_events(int id, short events) {
  for (auto& w : user::st().watches)
    if (w.id == id) w.events = events;
}

void unwatch(int id) {
  auto& v = user::st().watches;
  v.erase(std::remove_if(v.begin(), v.end(), [&](const user::Watch& w) { return w.id == id; }),
          v.end());
}

int add_idle(IdleFn fn, void* ctx) {
  auto& s = user::st();
  int id = s.next_watch++;
  s.idles.push_back({id, fn, ctx});
  return id;
}

void remove_idle(int id) {
  auto& v = user::st().idles;
  v.erase(std::remove_if(v.begin(), v.end(), [&](const user::Idle& i) { return i.id == id; }),
          v.end());
}

void enter_cross_send() { ++user::st().cross_send_depth; }
void leave_cross_send() { --user::st().cross_send_depth; }

bool queue_idle() {
  MSG m{};
  return !user::peek_once(m, 0, 0, 0, false);
}

}  // namespace nbwin::loop

using namespace nbwin::user;

extern "C" {

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  ensure_init();
  if (hwnd == HWND_BROADCAST) {
    for (HWND h : top_windows())
      if (win(h)) SendMessage(h, msg, wParam, lParam);
    for (HWND h : nbwin::desktop::other_windows()) SendMessage(h, msg, wParam, lParam);
    return 0;
  }
  Window* w = win(hwnd);
  if (!w && nbwin::desktop::is_shared(hwnd)) {
    // Another program's window: only the values cross.
    LRESULT r = 0;
    nbwin::desktop::send(hwnd, msg, wParam, lParam, nbwin::desktop::wire::Op::Message, r);
    return r;
  }
  if (!w) return 0;
  return call_proc(w->proc, hwnd, msg, wParam, lParam);
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  ensure_init();
  if (hwnd == HWND_BROADCAST) {
    BOOL ok = TRUE;
    for (HWND h : top_windows())
      if (!post(h, msg, wParam, lParam)) ok = FALSE;
    if (nbwin::desktop::post(HWND_BROADCAST, msg, wParam, lParam) == 0) ok = FALSE;
    return ok;
  }
  if (hwnd && !win(hwnd) && nbwin::desktop::is_shared(hwnd))
    return nbwin::desktop::post(hwnd, msg, wParam, lParam) == 1 ? TRUE : FALSE;
  if (hwnd && !win(hwnd)) return FALSE;
  return post(hwnd, msg, wParam, lParam) ? TRUE : FALSE;
}

BOOL PostAppMessage(HTASK task, UINT msg, WPARAM wParam, LPARAM lParam) {
  ensure_init();
  if (!task || task == GetCurrentTask()) return post(0, msg, wParam, lParam) ? TRUE : FALSE;
  // Task ids of other programs are the desktop's.
  if (nbwin::desktop::is_shared(task))
    return nbwin::desktop::post_task(task, msg, wParam, lParam) == 1 ? TRUE : FALSE;
  return FALSE;
}

void PostQuitMessage(int exitCode) {
  st().quit = true;
  st().quit_code = exitCode;
}

BOOL PeekMessage(LPMSG msg, HWND hwnd, UINT first, UINT last, UINT remove) {
  ensure_init();
  if (!msg) return FALSE;
  reap();
  nbwin::desktop::pump();
  bool rm = (remove & PM_REMOVE) != 0;
  State& s = st();
  if (s.posted.empty()) {
    // Descriptor and backend events turn into messages here.
    if (const auto& be = nbwin::desktop::backend(); be.pump) be.pump();
    run_idle_sources();
  }
  MSG m{};
  bool got = peek_once(m, hwnd, first, last, rm);
  if (!got) {
    // PM_NOYIELD: the caller has work in hand and waits itself when it has
    // none; what the descriptors hold is still collected, without sleeping.
    if (remove & PM_NOYIELD) {
      wait_events(0);
      got = peek_once(m, hwnd, first, last, rm);
    } else if (++s.empty_peeks >= kEmptyPeeksBeforeWait) {
      int deadline = next_deadline();
      int ms = deadline < 0 ? kIdleWaitMs : std::min(deadline, kIdleWaitMs);
      wait_events(ms);
      got = peek_once(m, hwnd, first, last, rm);
    }
    if (!got) return FALSE;
  }
  s.empty_peeks = 0;
  if (rm && hooks_installed(WH_GETMESSAGE))
    call_hooks(WH_GETMESSAGE, HC_ACTION, PM_REMOVE, reinterpret_cast<LPARAM>(&m));
  if (rm) {
    s.last_time = m.time;
    s.last_pos = static_cast<DWORD>(MAKELONG(m.pt.x, m.pt.y));
  }
  *msg = m;
  return TRUE;
}

BOOL GetMessage(LPMSG msg, HWND hwnd, UINT first, UINT last) {
  ensure_init();
  if (!msg) return FALSE;
  for (;;) {
    reap();
    nbwin::desktop::pump();
    MSG m{};
    if (peek_once(m, hwnd, first, last, true)) {
      State& s = st();
      s.empty_peeks = 0;
      if (hooks_installed(WH_GETMESSAGE))
        call_hooks(WH_GETMESSAGE, HC_ACTION, PM_REMOVE, reinterpret_cast<LPARAM>(&m));
      s.last_time = m.time;
      s.last_pos = static_cast<DWORD>(MAKELONG(m.pt.x, m.pt.y));
      *msg = m;
      return m.message != WM_QUIT;
    }
    block_wait();
  }
}

void WaitMessage(void) {
  ensure_init();
  for (;;) {
    MSG m{};
    if (peek_once(m, 0, 0, 0, false)) return;
    block_wait();
  }
}

LRESULT DispatchMessage(const MSG* msg) {
  if (!msg) return 0;
  if (msg->message == WM_TIMER && msg->lParam) {
    auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
    ++proc_depth;
    proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
    --proc_depth;
    return 0;
  }
  Window* w = win(msg->hwnd);
  if (!w) return 0;
  return call_proc(w->proc, msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

UINT RegisterWindowMessage(LPCSTR name) {
  if (!name || !*name) return 0;
  return register_name(name);
}

BOOL InSendMessage(void) { return st().cross_send_depth > 0 ? TRUE : FALSE; }

DWORD GetMessageTime(void) { return st().last_time; }
DWORD GetMessagePos(void) { return st().last_pos; }

// HIWORD: kinds waiting (QS_ bits); the desktop's layout of 16 bits.
DWORD GetQueueStatus(UINT) {
  State& s = st();
  DWORD bits = 0;
  if (!s.posted.empty()) bits |= 0x0008;  // QS_POSTMESSAGE
  if (input_pending()) bits |= 0x0001 | 0x0002 | 0x0004;
  if (due_timer(0, 0, 0)) bits |= 0x0010;  // QS_TIMER
  if (next_paint(0)) bits |= 0x0020;  // QS_PAINT
  return MAKELONG(bits, bits);
}

BOOL GetInputState(void) { return input_pending() ? TRUE : FALSE; }

UINT SetTimer(HWND hwnd, UINT id, UINT elapse, TIMERPROC proc) {
  ensure_init();
  State& s = st();
  if (hwnd && !win(hwnd)) return 0;
  if (elapse == 0) elapse = 1;
  if (!hwnd) {
    // Timers without a window get an id of their own.
    do {
      id = s.next_timer_id++;
      if (s.next_timer_id == 0) s.next_timer_id = 1;
    } while (find_timer(0, id));
  }
  uint32_t due = nbwin::clock::now_ms() + elapse;
  if (Timer* t = find_timer(hwnd, id)) {
    t->elapse = elapse;
    t->proc = proc;
    t->due = due;
  } else {
    if (s.timers.size() >= 256) return 0;
    s.timers.push_back({hwnd, id, elapse, proc, due});
  }
  return id ? id : 1;
}

BOOL KillTimer(HWND hwnd, UINT id) {
  State& s = st();
  for (auto it = s.timers.begin(); it != s.timers.end(); ++it) {
    if (it->hwnd == hwnd && it->id == id) {
      s.timers.erase(it);
      return TRUE;
    }
  }
  return FALSE;
}

HHOOK SetWindowsHookEx(int idHook, HOOKPROC proc, HINSTANCE instance, HTASK task) {
  ensure_init();
  if (!proc) return 0;
  if (idHook != WH_KEYBOARD && idHook != WH_GETMESSAGE && idHook != WH_MSGFILTER) return 0;
  State& s = st();
  HHOOK h = nbwin::handles::alloc(nbwin::handles::Kind::Hook, reinterpret_cast<void*>(proc));
  if (!h) return 0;
  Hook hook{h, idHook, proc, {}, {}};
  // A keyboard hook in a library for no task in particular is the
  // desktop's: every program loads the library and calls the same export
  // from its own input path.
  Dl_info info{};
  if (idHook == WH_KEYBOARD && instance && !task && !s.local_hook_only &&
      nbwin::desktop::connected() && dladdr(reinterpret_cast<void*>(proc), &info) &&
      info.dli_fname && info.dli_sname && info.dli_saddr == reinterpret_cast<void*>(proc) &&
      nbwin::desktop::in_program_dir(info.dli_fname)) {
    hook.module = info.dli_fname;
    hook.name = info.dli_sname;
    nbwin::desktop::hook_add(idHook, hook.module, hook.name);
  }
  s.hooks.insert(s.hooks.begin(), hook);
  return h;
}

HHOOK SetWindowsHook(int idHook, HOOKPROC proc) { return SetWindowsHookEx(idHook, proc, 0, 0); }

BOOL UnhookWindowsHookEx(HHOOK hook) {
  State& s = st();
  for (auto it = s.hooks.begin(); it != s.hooks.end(); ++it) {
    if (it->handle == hook) {
      nbwin::handles::release(hook);
      if (!it->module.empty()) nbwin::desktop::hook_remove(it->type, it->module, it->name);
      s.hooks.erase(it);
      return TRUE;
    }
  }
  return FALSE;
}

BOOL UnhookWindowsHook(int idHook, HOOKPROC proc) {
  for (const Hook& h : st().hooks)
    if (h.type == idHook && h.proc == proc) return UnhookWindowsHookEx(h.handle);
  return FALSE;
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
  State& s = st();
  auto it = std::find_if(s.hooks.begin(), s.hooks.end(),
                         [&](const Hook& h) { return h.handle == hook; });
  if (it == s.hooks.end()) return 0;
  int type = it->type;
  for (++it; it != s.hooks.end(); ++it)
    if (it->type == type) return it->proc(code, wParam, lParam);
  return 0;
}

LRESULT DefHookProc(int code, WPARAM wParam, LPARAM lParam, HHOOK* hook) {
  return hook ? CallNextHookEx(*hook, code, wParam, lParam) : 0;
}

BOOL CallMsgFilter(LPMSG msg, int code) {
  if (!msg || !hooks_installed(WH_MSGFILTER)) return FALSE;
  return call_hooks(WH_MSGFILTER, code, 0, reinterpret_cast<LPARAM>(msg)) ? TRUE : FALSE;
}

FARPROC MakeProcInstance(FARPROC proc, HINSTANCE) { return proc; }
void FreeProcInstance(FARPROC) {}

}  // extern "C"
