// The connection to the desktop broker: start-up under the lock file,
// requests and their answers, cross-process sends that keep handling the
// sends that reach this program while they wait, deliveries, the mirror of
// this program's top-level windows, and hooks that other programs set.
//
// Ordering: before any packet leaves, the mirror of our windows is brought
// up to date, so a program that reads our window after hearing from us
// sees what we had set when we spoke.
#include "desktop/client.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <map>
#include <set>

#include "kernel/dirs.h"
#include "kernel/handles.h"
#include "user/internal.h"
#include "user/loop.h"

namespace nbwin::memory {
void desk_block_gone(uint16_t h);
}

namespace nbwin::desktop {
namespace {

using namespace wire;

constexpr int kBrokerWaitMs = 5000;
constexpr int kDefaultSendTimeoutMs = 5000;

struct Packet {
  std::vector<uint8_t> data;
  int fd = -1;
  int via = -1;  // the direct connection it came on, -1 for the broker
};

// A connection to another program that the broker made for us (a socket
// pair of its making, so the peer is a program of our desktop): sends go
// straight to it and its answers straight back.
struct Direct {
  uint16_t task = 0;
  int watch = 0;
  uint64_t gen = 0;
};

struct Snap {
  uint32_t style = 0;
  std::string title;
  std::vector<uint8_t> words;
  RECT rect{};
  bool sent = false;
};

struct TaskWatch {
  int id;
  TaskExitFn fn;
  void* user;
};

struct State {
  int sock = -1;
  int watch = 0;
  uint32_t seq = 1;
  uint16_t task = 0;
  uint16_t prev = 0;
  std::deque<Packet> inbox;
  std::map<uint32_t, std::pair<bool, LRESULT>> send_done;  // seq -> handled, result
  std::map<HWND, Snap> mine;
  bool flushing = false;
  int send_timeout = kDefaultSendTimeoutMs;
  std::vector<TaskWatch> task_watches;
  int next_watch = 1;
  std::set<std::string> own_hooks;                   // "id|module|name"
  std::map<std::string, HHOOK> foreign_hooks;        // the same keys
  std::map<std::string, void*> hook_modules;
  QueuePage* queue = nullptr;  // shared with the broker
  size_t queued = 0;
  std::map<int, Direct> direct;            // socket -> connection
  std::map<uint16_t, int> direct_by_task;  // task -> socket
  std::map<HWND, uint16_t> window_task;    // whose window, as far as we know
  uint64_t next_gen = 1;
};

State& st() {
  static State s;
  return s;
}

int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void unmap_queue() {
  State& s = st();
  if (s.queue) munmap(s.queue, kQueuePageSize);
  s.queue = nullptr;
}

// The page of our queue's numbers, sealed so that the broker can trust its
// size; -1 when none can be made (posts to us are then never refused).
int make_queue_page() {
  State& s = st();
  int fd = memfd_create("nb400-queue", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  if (ftruncate(fd, kQueuePageSize) != 0 ||
      fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
    close(fd);
    return -1;
  }
  void* p = mmap(nullptr, kQueuePageSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    close(fd);
    return -1;
  }
  s.queue = static_cast<QueuePage*>(p);
  __atomic_store_n(&s.queue->queued, static_cast<uint32_t>(s.queued), __ATOMIC_RELEASE);
  return fd;
}

void on_readable(int, short, void*);

void close_direct(int fd) {
  State& s = st();
  auto it = s.direct.find(fd);
  if (it == s.direct.end()) return;
  uint16_t task = it->second.task;
  if (it->second.watch) loop::unwatch(it->second.watch);
  close(fd);
  s.direct.erase(it);
  auto t = s.direct_by_task.find(task);
  if (t != s.direct_by_task.end() && t->second == fd) s.direct_by_task.erase(t);
  for (auto w = s.window_task.begin(); w != s.window_task.end();)
    w = w->second == task ? s.window_task.erase(w) : std::next(w);
}

// Keeps one connection per program: a second one to the same task goes.
int adopt(int fd, uint16_t task) {
  State& s = st();
  if (fd < 0) return -1;
  if (!task || s.direct_by_task.count(task)) {
    close(fd);
    return task ? s.direct_by_task[task] : -1;
  }
  Direct d;
  d.task = task;
  d.gen = s.next_gen++;
  d.watch = loop::watch_fd(fd, POLLIN, &on_readable, nullptr);
  s.direct[fd] = d;
  s.direct_by_task[task] = fd;
  return fd;
}

void lost() {
  State& s = st();
  if (s.sock < 0) return;
  while (!s.direct.empty()) close_direct(s.direct.begin()->first);
  s.window_task.clear();
  unmap_queue();
  if (s.watch) loop::unwatch(s.watch);
  s.watch = 0;
  close(s.sock);
  s.sock = -1;
  for (Packet& p : s.inbox)
    if (p.fd >= 0) close(p.fd);
  s.inbox.clear();
}

bool raw_send(const Writer& w, int fd = -1) {
  State& s = st();
  if (s.sock < 0) return false;
  if (!send_packet(s.sock, w.data(), fd)) {
    lost();
    return false;
  }
  return true;
}

void flush_mirror() {
  State& s = st();
  if (s.flushing || s.sock < 0) return;
  s.flushing = true;
  for (auto& [h, snap] : s.mine) {
    user::Window* w = user::win(h);
    if (!w) continue;
    std::vector<uint8_t> words(w->extra.begin(),
                               w->extra.begin() + static_cast<long>(std::min(w->extra.size(), kMaxWords)));
    const RECT& rc = w->rect;
    bool same_rect = snap.rect.left == rc.left && snap.rect.top == rc.top &&
                     snap.rect.right == rc.right && snap.rect.bottom == rc.bottom;
    if (snap.sent && snap.style == w->style && snap.title == w->text && snap.words == words && same_rect)
      continue;
    snap.rect = rc;
    snap.style = w->style;
    snap.title = w->text.substr(0, kMaxTitle);
    snap.words = words;
    snap.sent = true;
    Writer out(Kind::WinSet, 0);
    out.u16(h).u32(snap.style).str(snap.title).bytes(snap.words);
    for (LONG v : {rc.left, rc.top, rc.right, rc.bottom}) out.u32(static_cast<uint32_t>(v));
    raw_send(out);
  }
  s.flushing = false;
}

void handle_delivery(Packet& p);

// Reads one packet, waiting at most `ms`; false on timeout or a lost
// connection (then `alive` is false).
bool read_one(Packet& p, int ms, bool& alive) {
  State& s = st();
  alive = s.sock >= 0;
  if (!alive) return false;
  bool wb = false;
  if (recv_packet(s.sock, p.data, p.fd, ms, &wb)) return true;
  if (!wb) {
    lost();
    alive = false;
  }
  return false;
}

void take(Packet& p, bool dispatch_sends);

// What the broker has already brought, taken in without waiting: a program
// posts through the broker and answers us directly, and its posts must be
// in our queue when its answer is.
void drain_broker() {
  for (;;) {
    Packet p;
    bool alive;
    if (!read_one(p, 0, alive)) return;
    Reader r(p.data.data(), p.data.size());
    // Notices (hooks, tasks, blocks) apply now; sends wait their turn.
    if (r.kind() == Kind::SendDone || r.kind() == Kind::Reply || r.kind() == Kind::DeliverSend)
      take(p, false);
    else
      handle_delivery(p);
  }
}

// One packet from a direct connection, without waiting; a connection that
// broke is closed.
bool read_direct(Packet& p) {
  State& s = st();
  std::vector<int> fds;
  for (const auto& [fd, d] : s.direct) fds.push_back(fd);
  for (int fd : fds) {
    bool wb = false;
    int got = -1;
    if (recv_packet(fd, p.data, got, 0, &wb)) {
      if (got >= 0) close(got);  // nothing travels beside a direct packet
      p.fd = -1;
      p.via = fd;
      return true;
    }
    if (!wb) close_direct(fd);
  }
  return false;
}

// Waits at most `ms` for the broker or a direct connection.
bool read_any(Packet& p, int ms, bool& alive) {
  State& s = st();
  alive = s.sock >= 0;
  if (!alive) return false;
  if (read_direct(p)) return true;
  std::vector<pollfd> fds;
  fds.push_back({s.sock, POLLIN, 0});
  for (const auto& [fd, d] : s.direct) fds.push_back({fd, POLLIN, 0});
  int r;
  do r = poll(fds.data(), fds.size(), ms);
  while (r < 0 && errno == EINTR);
  if (r <= 0) return false;
  if (read_direct(p)) return true;
  if (fds[0].revents) return read_one(p, 0, alive);
  return false;
}

// What arrives while a request waits: answers of sends go to their
// waiters, posts into the queue at once, the rest waits in the inbox
// (sends to us are handled there only when `dispatch_sends`).
void take(Packet& p, bool dispatch_sends) {
  Reader r(p.data.data(), p.data.size());
  switch (r.kind()) {
    case Kind::SendDone: {
      bool handled = r.u8() != 0;
      LRESULT result = static_cast<LRESULT>(r.i64());
      if (r.done()) st().send_done[r.seq()] = {handled, result};
      return;
    }
    case Kind::Reply:  // an answer nobody waits for any more
      if (p.fd >= 0) close(p.fd);
      return;
    case Kind::DeliverPost:
    case Kind::PeerAdopt: handle_delivery(p); return;
    case Kind::DeliverSend:
      if (dispatch_sends) {
        handle_delivery(p);
        return;
      }
      break;
    default: break;
  }
  st().inbox.push_back(std::move(p));
}

// A request to the broker and its answer (the packet after the kind and
// sequence number). False when the broker is gone.
bool request(Writer& w, std::vector<uint8_t>& answer, int* fd_out = nullptr, int send_fd = -1) {
  flush_mirror();
  Reader head(w.data().data(), w.data().size());
  uint32_t seq = head.seq();
  if (!raw_send(w, send_fd)) return false;
  int64_t deadline = now_ms() + kBrokerWaitMs;
  for (;;) {
    int left = static_cast<int>(deadline - now_ms());
    if (left <= 0) return false;
    Packet p;
    bool alive;
    if (!read_one(p, left, alive)) {
      if (!alive) return false;
      continue;
    }
    Reader r(p.data.data(), p.data.size());
    if (r.kind() == Kind::Reply && r.seq() == seq) {
      answer = std::move(p.data);
      if (fd_out) *fd_out = p.fd;
      else if (p.fd >= 0) close(p.fd);
      return true;
    }
    if (r.kind() == Kind::Reply) {
      if (p.fd >= 0) close(p.fd);  // a stale answer
      continue;
    }
    take(p, false);
  }
}

// Messages of the window system whose lParam points into the sender's
// memory: nothing another program could read. Settings notices cross with
// lParam 0 (all sections changed); the others do not cross at all.
enum class Cross { Yes, ZeroParam, No };

Cross crossing(UINT msg) {
  switch (msg) {
    case WM_WININICHANGE:
    case WM_DEVMODECHANGE: return Cross::ZeroParam;
    case WM_CREATE:
    case WM_NCCREATE:
    case WM_SETTEXT:
    case WM_GETTEXT:
    case WM_GETMINMAXINFO:
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_DELETEITEM:
    case WM_COMPAREITEM:
    case WM_WINDOWPOSCHANGING:
    case WM_WINDOWPOSCHANGED:
    case WM_NCCALCSIZE:
    case 0x0220:  // WM_MDICREATE
      return Cross::No;
    default: return Cross::Yes;
  }
}

// False when the message must not cross; `lp` made safe where it may.
bool may_cross(UINT msg, LPARAM& lp) {
  switch (crossing(msg)) {
    case Cross::No: return false;
    case Cross::ZeroParam: lp = 0; return true;
    default: return true;
  }
}

uint32_t next_seq() {
  State& s = st();
  uint32_t q = s.seq++;
  if (!s.seq) s.seq = 1;
  return q;
}

// The fields of an answer.
Reader answer_of(const std::vector<uint8_t>& a) { return Reader(a.data(), a.size()); }

// A request whose answer is one yes/no byte.
bool request_ok(Writer& w) {
  std::vector<uint8_t> a;
  if (!request(w, a)) return false;
  Reader r = answer_of(a);
  uint8_t ok = r.u8();
  return r.done() && ok;
}

// A request that names a string and gets an atom back; 0 when refused.
ATOM request_atom(Kind kind, const std::string& name) {
  Writer w(kind, next_seq());
  w.str(name);
  std::vector<uint8_t> a;
  if (!request(w, a)) return 0;
  Reader r = answer_of(a);
  ATOM n = r.u16();
  return r.done() ? n : 0;
}

// The mirror goes to the broker first, so that whoever reads our windows
// after our answer sees what the message changed.
void answer_send(uint32_t id, bool handled, LRESULT result, int via) {
  if (!id) return;
  flush_mirror();
  if (via >= 0) {
    Writer w(Kind::SendDone, id);
    w.u8(handled ? 1 : 0).i64(static_cast<int64_t>(result));
    if (!send_packet(via, w.data())) close_direct(via);
    return;
  }
  Writer w(Kind::SendAnswer, id);
  w.u8(handled ? 1 : 0).i64(static_cast<int64_t>(result));
  raw_send(w);
}

}  // namespace

bool in_program_dir(const std::string& path) {
  char real[PATH_MAX], dir[PATH_MAX];
  if (!realpath(path.c_str(), real) || !realpath(dirs::program_dir().c_str(), dir)) return false;
  std::string r = real, d = dir;
  return r.size() > d.size() + 1 && r.compare(0, d.size(), d) == 0 && r[d.size()] == '/' &&
         r.find('/', d.size() + 1) == std::string::npos;
}

namespace {

void install_foreign_hooks(Reader& r) {
  State& s = st();
  uint16_t n = r.u16();
  std::set<std::string> listed;
  struct Item {
    uint16_t id;
    std::string module, name;
  };
  std::vector<Item> items;
  for (uint16_t i = 0; i < n && r.ok(); ++i) {
    Item it;
    it.id = r.u16();
    it.module = r.str(4096);
    it.name = r.str(kMaxName);
    items.push_back(it);
  }
  if (!r.done()) return;
  for (const Item& it : items) {
    std::string key = std::to_string(it.id) + "|" + it.module + "|" + it.name;
    listed.insert(key);
    if (s.own_hooks.count(key) || s.foreign_hooks.count(key)) continue;
    // Only a library of the system's own, as LoadLibrary would load it.
    if (!in_program_dir(it.module)) continue;
    void*& mod = s.hook_modules[it.module];
    if (!mod) mod = dlopen(it.module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!mod) continue;
    auto proc = reinterpret_cast<HOOKPROC>(dlsym(mod, it.name.c_str()));
    if (!proc) continue;
    user::set_local_hook_only(true);
    HHOOK h = SetWindowsHookEx(it.id, proc, 0, 0);
    user::set_local_hook_only(false);
    if (h) s.foreign_hooks[key] = h;
  }
  for (auto it = s.foreign_hooks.begin(); it != s.foreign_hooks.end();) {
    if (!listed.count(it->first)) {
      UnhookWindowsHookEx(it->second);
      it = s.foreign_hooks.erase(it);
    } else {
      ++it;
    }
  }
}

void handle_delivery(Packet& p) {
  Reader r(p.data.data(), p.data.size());
  if (p.via >= 0 && r.kind() != Kind::DeliverSend) return;  // nothing else comes that way
  if (r.kind() == Kind::PeerAdopt && p.via < 0) {
    uint16_t task = r.u16();
    if (r.done() && p.fd >= 0) adopt(p.fd, task);
    else if (p.fd >= 0) close(p.fd);
    p.fd = -1;
    return;
  }
  if (p.fd >= 0) {
    close(p.fd);
    p.fd = -1;
  }
  switch (r.kind()) {
    case Kind::DeliverPost: {
      HWND h = r.u16();
      UINT msg = r.u16();
      WPARAM wp = r.u16();
      LPARAM lp = static_cast<LPARAM>(r.i64());
      // A peer's pointer is nothing to follow here, whoever sent it.
      // Handle 0 is this program's task queue (PostAppMessage).
      if (r.done() && (h == 0 || user::win(h)) && may_cross(msg, lp)) PostMessage(h, msg, wp, lp);
      if (State& s = st(); s.queue) __atomic_add_fetch(&s.queue->taken, 1, __ATOMIC_RELEASE);
      return;
    }
    case Kind::DeliverSend: {
      uint32_t id = r.seq();
      HWND h = r.u16();
      UINT msg = r.u16();
      WPARAM wp = r.u16();
      LPARAM lp = static_cast<LPARAM>(r.i64());
      auto op = static_cast<Op>(r.u8());
      std::vector<uint8_t> data;
      if (r.more()) data = r.bytes(kMaxOpData);
      if (!r.done()) return;
      // Only the broker ends the session.
      if (op == Op::EndSession && p.via < 0) {
        ExitWindows(0, 0);
        return;
      }
      if (p.via >= 0) drain_broker();  // the sender's posts before its send
      if (!user::win(h) || op == Op::EndSession || op == Op::QueryEndSession ||
          (op == Op::Message && !may_cross(msg, lp))) {
        answer_send(id, false, 0, p.via);
        return;
      }
      LRESULT result = 0;
      loop::enter_cross_send();
      switch (op) {
        case Op::Message: result = SendMessage(h, msg, wp, lp); break;
        case Op::ShowWindow: result = ShowWindow(h, static_cast<int>(wp)); break;
        case Op::EnableWindow: result = EnableWindow(h, static_cast<BOOL>(wp)); break;
        case Op::SetFocus: result = SetFocus(h); break;
        case Op::BringToTop: result = BringWindowToTop(h); break;
        case Op::SetText: {
          std::string text(data.begin(), data.end());
          SetWindowText(h, text.c_str());
          result = 1;
          break;
        }
        case Op::SetPos: {
          Reader d(data.data(), data.size(), false);
          HWND after = d.u16();
          int v[4];
          for (int& x : v) x = static_cast<int32_t>(d.u32());
          UINT flags = d.u16();
          if (d.done()) result = SetWindowPos(h, after, v[0], v[1], v[2], v[3], flags);
          break;
        }
        case Op::Invalidate: {
          Reader d(data.data(), data.size(), false);
          bool has_rect = d.u8() != 0;
          RECT rc{};
          if (has_rect) {
            rc.left = static_cast<int32_t>(d.u32());
            rc.top = static_cast<int32_t>(d.u32());
            rc.right = static_cast<int32_t>(d.u32());
            rc.bottom = static_cast<int32_t>(d.u32());
          }
          if (d.done()) {
            InvalidateRect(h, has_rect ? &rc : nullptr, wp != 0);
            result = 1;
          }
          break;
        }
        default: break;
      }
      loop::leave_cross_send();
      answer_send(id, true, result, p.via);
      return;
    }
    case Kind::TaskExit: {
      uint16_t task = r.u16();
      if (!r.done()) return;
      if (auto d = st().direct_by_task.find(task); d != st().direct_by_task.end())
        close_direct(d->second);
      std::vector<TaskWatch> v = st().task_watches;
      for (const TaskWatch& t : v) t.fn(task, t.user);
      return;
    }
    case Kind::HookList: install_foreign_hooks(r); return;
    case Kind::BlockGone: {
      uint16_t h = r.u16();
      if (r.done()) nbwin::memory::desk_block_gone(h);
      return;
    }
    default: return;
  }
}

void on_readable(int, short, void*) { pump(); }

int connect_socket(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return -1;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  // Only a broker of our own user.
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) {
    close(fd);
    return -1;
  }
  return fd;
}

// Starts nb400desk from the program directory, detached (it outlives its
// starter), and waits for its "ready" line.
bool start_broker(const std::string& dir) {
  std::string exe = dirs::program_dir() + "/nb400desk";
  if (access(exe.c_str(), X_OK) != 0) return false;
  int pipefd[2];
  if (pipe2(pipefd, O_CLOEXEC) != 0) return false;
  int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
  pid_t pid = fork();
  if (pid < 0) {
    close(pipefd[0]);
    close(pipefd[1]);
    if (devnull >= 0) close(devnull);
    return false;
  }
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    setsid();
    pid_t again = fork();
    if (again != 0) _exit(again < 0 ? 1 : 0);
    dup2(pipefd[1], 1);
    if (devnull >= 0) {
      dup2(devnull, 0);
      dup2(devnull, 2);
    }
    char* argv[] = {const_cast<char*>("nb400desk"), const_cast<char*>(dir.c_str()), nullptr};
    execv(exe.c_str(), argv);
    _exit(127);
  }
  close(pipefd[1]);
  if (devnull >= 0) close(devnull);
  int status;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  char buf[8] = {};
  size_t got = 0;
  int64_t deadline = now_ms() + 3000;
  while (got < 6) {
    int left = static_cast<int>(deadline - now_ms());
    if (left <= 0) break;
    pollfd p{pipefd[0], POLLIN, 0};
    if (poll(&p, 1, left) <= 0) continue;
    ssize_t n = read(pipefd[0], buf + got, 6 - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(pipefd[0]);
  return got == 6 && std::memcmp(buf, "ready\n", 6) == 0;
}

}  // namespace

bool connect(const std::string& program, HINSTANCE instance) {
  State& s = st();
  if (s.sock >= 0) return true;
  if (const char* t = std::getenv("NB400_SEND_TIMEOUT_MS"); t && *t)
    s.send_timeout = std::max(1, std::atoi(t));
  std::string dir = runtime_dir();
  if (dir.empty()) return false;
  std::string sock_path = dir + "/desktop.sock";
  int lock = open((dir + "/desktop.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0) return false;
  while (flock(lock, LOCK_EX) != 0 && errno == EINTR) {
  }
  int fd = connect_socket(sock_path);
  if (fd < 0 && start_broker(dir)) fd = connect_socket(sock_path);
  if (fd < 0) {
    close(lock);
    return false;
  }
  s.sock = fd;
  Writer w(Kind::Hello, next_seq());
  w.u32(static_cast<uint32_t>(getpid())).str(program).u16(instance);
  std::vector<uint8_t> a;
  int page = make_queue_page();
  bool ok = request(w, a, nullptr, page);
  if (page >= 0) close(page);
  close(lock);  // the broker may end again once we are in
  if (!ok) {
    lost();
    return false;
  }
  Reader r = answer_of(a);
  s.task = r.u16();
  s.prev = r.u16();
  if (!r.done()) {
    lost();
    return false;
  }
  handles::set_local_limit(kSharedFirst);
  s.watch = loop::watch_fd(s.sock, POLLIN, &on_readable, nullptr);
  return true;
}

void disconnect() {
  lost();
  State& s = st();
  s.mine.clear();
  s.task = 0;
  s.prev = 0;
  handles::set_local_limit(0);
}

bool connected() { return st().sock >= 0; }
uint16_t task() { return st().task; }
uint16_t prev_instance() { return st().prev; }
int socket_fd() { return st().sock; }
bool is_shared(uint16_t handle) { return handle >= kSharedFirst && handle <= kSharedLast; }

void pump() {
  State& s = st();
  if (s.sock < 0) return;
  flush_mirror();
  // Direct connections: sends to us are handled, answers kept.
  for (Packet p; read_direct(p); p = Packet{}) {
    Reader r(p.data.data(), p.data.size());
    if (r.kind() == Kind::SendDone) {
      bool handled = r.u8() != 0;
      LRESULT result = static_cast<LRESULT>(r.i64());
      if (r.done()) s.send_done[r.seq()] = {handled, result};
    } else {
      handle_delivery(p);
    }
    if (s.sock < 0) return;
  }
  // What waited, then what arrived; each handled once, in order.
  for (;;) {
    Packet p;
    if (!s.inbox.empty()) {
      p = std::move(s.inbox.front());
      s.inbox.pop_front();
    } else {
      bool alive;
      if (!read_one(p, 0, alive)) return;
      Reader r(p.data.data(), p.data.size());
      if (r.kind() == Kind::Reply || r.kind() == Kind::SendDone) {
        take(p, true);
        continue;
      }
    }
    handle_delivery(p);
    if (s.sock < 0) return;
  }
}

HWND new_window(const std::string& cls, const std::string& title, DWORD style) {
  if (!connected()) return 0;
  Writer w(Kind::WinNew, next_seq());
  w.str(cls.substr(0, kMaxName)).str(title.substr(0, kMaxTitle)).u32(style);
  std::vector<uint8_t> a;
  if (!request(w, a)) return 0;
  Reader r = answer_of(a);
  HWND h = r.u16();
  if (!r.done() || !is_shared(h)) return 0;
  st().mine[h] = Snap{};
  return h;
}

void window_gone(HWND hwnd) {
  State& s = st();
  if (!s.mine.erase(hwnd)) return;
  Writer w(Kind::WinGone, 0);
  w.u16(hwnd);
  raw_send(w);
}

void window_changed(HWND hwnd) {
  State& s = st();
  if (s.sock >= 0 && s.mine.count(hwnd)) flush_mirror();
}

bool window_info(HWND hwnd, RemoteWindow& out) {
  if (!connected() || !is_shared(hwnd)) return false;
  Writer w(Kind::WinInfo, next_seq());
  w.u16(hwnd);
  std::vector<uint8_t> a;
  if (!request(w, a)) return false;
  Reader r = answer_of(a);
  if (!r.u8()) return false;
  out.pid = r.u32();
  out.task = r.u16();
  out.cls = r.str(kMaxName);
  out.title = r.str(kMaxTitle);
  out.style = r.u32();
  out.words = r.bytes(kMaxWords);
  out.rect.left = static_cast<int32_t>(r.u32());
  out.rect.top = static_cast<int32_t>(r.u32());
  out.rect.right = static_cast<int32_t>(r.u32());
  out.rect.bottom = static_cast<int32_t>(r.u32());
  return r.done();
}

HWND find_window(const char* cls, const char* title) {
  if (!connected()) return 0;
  Writer w(Kind::WinFind, next_seq());
  w.u8(cls ? 1 : 0).str(cls ? cls : "").u8(title ? 1 : 0).str(title ? title : "");
  std::vector<uint8_t> a;
  if (!request(w, a)) return 0;
  Reader r = answer_of(a);
  HWND h = r.u16();
  return r.done() ? h : 0;
}

std::vector<HWND> other_windows() {
  std::vector<HWND> v;
  if (!connected()) return v;
  Writer w(Kind::WinList, next_seq());
  std::vector<uint8_t> a;
  if (!request(w, a)) return v;
  Reader r = answer_of(a);
  uint16_t n = r.u16();
  for (uint16_t i = 0; i < n && r.ok(); ++i) v.push_back(r.u16());
  if (!r.done()) v.clear();
  return v;
}

namespace {
// A message posted to a window or a task elsewhere: -1 without the broker.
int post_to(Kind kind, uint16_t target, UINT msg, WPARAM wp, LPARAM lp) {
  if (!connected()) return -1;
  if (!may_cross(msg, lp)) return 0;
  Writer w(kind, next_seq());
  w.u16(target).u16(static_cast<uint16_t>(msg)).u16(static_cast<uint16_t>(wp));
  w.i64(static_cast<int64_t>(lp));
  return request_ok(w) ? 1 : 0;
}
}  // namespace

int post(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return post_to(Kind::Post, hwnd, msg, wp, lp); }

int post_task(uint16_t task, UINT msg, WPARAM wp, LPARAM lp) {
  return post_to(Kind::PostTask, task, msg, wp, lp);
}

void queue_length(size_t n) {
  State& s = st();
  s.queued = n;
  if (s.queue) __atomic_store_n(&s.queue->queued, static_cast<uint32_t>(n), __ATOMIC_RELEASE);
}

namespace {

// The direct connection to the program owning `hwnd`, made by the broker
// the first time; -1 when there is none to be had.
int direct_route(HWND hwnd, uint64_t& gen) {
  State& s = st();
  auto known = s.window_task.find(hwnd);
  if (known != s.window_task.end()) {
    auto d = s.direct_by_task.find(known->second);
    if (d != s.direct_by_task.end()) {
      gen = s.direct[d->second].gen;
      return d->second;
    }
  }
  Writer w(Kind::PeerOpen, next_seq());
  w.u16(hwnd);
  std::vector<uint8_t> a;
  int fd = -1;
  if (!request(w, a, &fd)) return -1;
  Reader r = answer_of(a);
  uint8_t ok = r.u8();
  uint16_t task = r.u16();
  if (!r.done() || !ok || fd < 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  int via = adopt(fd, task);
  if (via < 0) return -1;
  s.window_task[hwnd] = task;
  gen = s.direct[via].gen;
  return via;
}

bool direct_alive(int fd, uint64_t gen) {
  auto it = st().direct.find(fd);
  return it != st().direct.end() && it->second.gen == gen;
}

}  // namespace

bool send(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, Op op, LRESULT& result,
          const std::vector<uint8_t>& data) {
  State& s = st();
  result = 0;
  if (!connected()) return false;
  if (op == Op::Message && !may_cross(msg, lp)) return false;
  if (data.size() > kMaxOpData) return false;
  uint64_t gen = 0;
  int via = is_shared(hwnd) && op != Op::QueryEndSession && op != Op::EndSession
                ? direct_route(hwnd, gen)
                : -1;
  for (bool retried = false;;) {
    uint32_t seq = next_seq();
    Writer w(via >= 0 ? Kind::DeliverSend : Kind::Send, seq);
    w.u16(hwnd).u16(static_cast<uint16_t>(msg)).u16(static_cast<uint16_t>(wp));
    w.i64(static_cast<int64_t>(lp)).u8(static_cast<uint8_t>(op));
    if (!data.empty()) w.bytes(data);
    flush_mirror();
    if (via >= 0) {
      if (!send_packet(via, w.data())) {
        close_direct(via);
        return false;  // the program is gone
      }
    } else if (!raw_send(w)) {
      return false;
    }
    int64_t deadline = now_ms() + s.send_timeout;
    bool answered = false, handled = false;
    for (;;) {
      auto done = s.send_done.find(seq);
      if (done != s.send_done.end()) {
        handled = done->second.first;
        result = handled ? done->second.second : 0;
        s.send_done.erase(done);
        answered = true;
        if (via >= 0) drain_broker();  // its posts before its answer
        break;
      }
      // Sends to us that waited in the inbox come first: the target may be
      // waiting on one of them to answer ours.
      bool handled_one = false;
      for (size_t i = 0; i < s.inbox.size(); ++i) {
        Reader r(s.inbox[i].data.data(), s.inbox[i].data.size());
        if (r.kind() != Kind::DeliverSend) continue;
        Packet p = std::move(s.inbox[i]);
        s.inbox.erase(s.inbox.begin() + static_cast<long>(i));
        handle_delivery(p);
        handled_one = true;
        break;
      }
      if (handled_one) continue;
      if (via >= 0 && !direct_alive(via, gen)) return false;  // it died: no answer comes
      int left = static_cast<int>(deadline - now_ms());
      if (left <= 0) return false;  // a late answer is dropped when it comes
      Packet p;
      bool alive;
      if (!read_any(p, left, alive)) {
        if (!alive) return false;
        continue;
      }
      Reader r(p.data.data(), p.data.size());
      if (p.via >= 0) {
        if (r.kind() == Kind::SendDone) {
          bool h = r.u8() != 0;
          LRESULT v = static_cast<LRESULT>(r.i64());
          if (r.done()) s.send_done[r.seq()] = {h, v};
        } else {
          handle_delivery(p);
        }
        continue;
      }
      if (r.kind() == Kind::Reply) {
        if (p.fd >= 0) close(p.fd);
        continue;
      }
      take(p, true);
    }
    // Not handled there: the handle may have gone to another program since
    // we learnt its owner; the broker knows. Nothing ran, so asking again
    // is safe.
    if (answered && !handled && via >= 0 && !retried) {
      s.window_task.erase(hwnd);
      via = -1;
      retried = true;
      continue;
    }
    return answered && handled;
  }
}

ATOM atom_add(const std::string& name) { return request_atom(Kind::AtomAdd, name); }

ATOM register_name(const std::string& name) { return request_atom(Kind::RegisterName, name); }

ATOM atom_find(const std::string& name) { return request_atom(Kind::AtomFind, name); }

bool atom_delete(ATOM atom) {
  Writer w(Kind::AtomDelete, next_seq());
  w.u16(atom);
  return request_ok(w);
}

bool atom_name(ATOM atom, std::string& name) {
  Writer w(Kind::AtomName, next_seq());
  w.u16(atom);
  std::vector<uint8_t> a;
  if (!request(w, a)) return false;
  Reader r = answer_of(a);
  if (!r.u8()) return false;
  name = r.str(kMaxName);
  return r.done();
}

uint16_t block_new(int memfd, uint32_t size, uint16_t flags) {
  if (!connected()) return 0;
  Writer w(Kind::BlockNew, next_seq());
  w.u32(size).u16(flags);
  std::vector<uint8_t> a;
  if (!request(w, a, nullptr, memfd)) return 0;
  Reader r = answer_of(a);
  uint16_t h = r.u16();
  return r.done() && is_shared(h) ? h : 0;
}

bool block_open(uint16_t handle, int& fd, uint32_t& size, uint16_t& flags) {
  fd = -1;
  if (!connected() || !is_shared(handle)) return false;
  Writer w(Kind::BlockOpen, next_seq());
  w.u16(handle);
  std::vector<uint8_t> a;
  int got = -1;
  if (!request(w, a, &got)) return false;
  Reader r = answer_of(a);
  uint8_t found = r.u8();
  size = r.u32();
  flags = r.u16();
  if (!r.done() || !found || got < 0) {
    if (got >= 0) close(got);
    return false;
  }
  fd = got;
  return true;
}

bool block_resize(uint16_t handle, uint32_t size) {
  Writer w(Kind::BlockResize, next_seq());
  w.u16(handle).u32(size);
  return request_ok(w);
}

bool block_free(uint16_t handle) {
  Writer w(Kind::BlockFree, next_seq());
  w.u16(handle);
  return request_ok(w);
}

bool clip_open(HWND hwnd) {
  Writer w(Kind::ClipOpen, next_seq());
  w.u16(hwnd);
  return request_ok(w);
}

bool clip_close(bool& changed) {
  Writer w(Kind::ClipClose, next_seq());
  std::vector<uint8_t> a;
  changed = false;
  if (!request(w, a)) return false;
  Reader r = answer_of(a);
  uint8_t ok = r.u8();
  changed = r.u8() != 0;
  return r.done() && ok;
}

bool clip_empty(HWND& old_owner) {
  Writer w(Kind::ClipEmpty, next_seq());
  std::vector<uint8_t> a;
  old_owner = 0;
  if (!request(w, a)) return false;
  Reader r = answer_of(a);
  uint8_t ok = r.u8();
  old_owner = r.u16();
  return r.done() && ok;
}

bool clip_set(UINT format, uint16_t handle, uint8_t kind) {
  Writer w(Kind::ClipSet, next_seq());
  w.u16(static_cast<uint16_t>(format)).u16(handle).u8(kind);
  return request_ok(w);
}

bool clip_get(UINT format, uint16_t& handle, uint8_t& kind, HWND& owner) {
  Writer w(Kind::ClipGet, next_seq());
  w.u16(static_cast<uint16_t>(format));
  std::vector<uint8_t> a;
  if (!request(w, a)) return false;
  Reader r = answer_of(a);
  uint8_t found = r.u8();
  handle = r.u16();
  kind = r.u8();
  owner = r.u16();
  return r.done() && found;
}

bool clip_state(ClipState& out) {
  Writer w(Kind::ClipFormats, next_seq());
  std::vector<uint8_t> a;
  if (!request(w, a)) return false;
  Reader r = answer_of(a);
  out.opener = r.u16();
  out.opened_here = r.u8() != 0;
  out.owner = r.u16();
  uint16_t n = r.u16();
  out.formats.clear();
  for (uint16_t i = 0; i < n && r.ok(); ++i) out.formats.push_back(r.u16());
  return r.done();
}

bool hook_add(int id, const std::string& module, const std::string& name) {
  if (!connected()) return false;
  st().own_hooks.insert(std::to_string(id) + "|" + module + "|" + name);
  Writer w(Kind::HookAdd, next_seq());
  w.u16(static_cast<uint16_t>(id)).str(module).str(name);
  std::vector<uint8_t> a;
  return request(w, a);
}

bool hook_remove(int id, const std::string& module, const std::string& name) {
  if (!connected()) return false;
  st().own_hooks.erase(std::to_string(id) + "|" + module + "|" + name);
  Writer w(Kind::HookRemove, next_seq());
  w.u16(static_cast<uint16_t>(id)).str(module).str(name);
  std::vector<uint8_t> a;
  return request(w, a);
}

void segment_used(const std::string& shm_name) {
  Writer w(Kind::SegmentUsed, 0);
  w.str(shm_name);
  raw_send(w);
}

int on_task_exit(TaskExitFn fn, void* user) {
  State& s = st();
  int id = s.next_watch++;
  s.task_watches.push_back({id, fn, user});
  return id;
}

void off_task_exit(int id) {
  auto& v = st().task_watches;
  v.erase(std::remove_if(v.begin(), v.end(), [&](const TaskWatch& t) { return t.id == id; }),
          v.end());
}

}  // namespace nbwin::desktop
