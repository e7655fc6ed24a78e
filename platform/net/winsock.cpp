// Windows Sockets 1.1 over non-blocking POSIX sockets. Notifications are
// window messages posted from the message loop: each socket with
// notifications is a descriptor the loop polls while idle, and its events
// are turned into FD_CONNECT (once), FD_READ (again after each recv while
// data remains), FD_WRITE (after the connect and after a send that would
// have blocked) and FD_CLOSE (once, when the peer ends or resets).
//
// DESIGN: readiness is level-triggered; an event that has been posted is
// disarmed until the call that consumes it (recv re-arms FD_READ), and the
// descriptor is polled only for events still armed, so an unread socket
// does not spin the loop. Host-name lookups run getaddrinfo on a worker
// thread (it may block on a name server); the worker only fills its own
// record and writes the request id into a pipe the loop watches, and the
// loop thread copies the answer into the caller's buffer and posts the
// message, so a cancelled request never touches the caller's memory.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#define NB_WINSOCK_IMPLEMENTATION
#include "kernel/handles.h"
#include "net/testing.h"
#include "user/loop.h"
#include "win/net.h"
#include "win/user.h"

namespace nbwin::ws {
namespace {

constexpr uint32_t kSockMagic = 0x534F434B;  // "SOCK"
constexpr uint32_t kLookupMagic = 0x4C4F4F4B;

struct Sock {
  uint32_t magic = kSockMagic;
  SOCKET handle = 0;
  int fd = -1;
  int watch = 0;
  HWND hwnd = 0;
  UINT msg = 0;
  long mask = 0;
  bool connecting = false;     // a non-blocking connect is under way
  bool connected = false;
  bool read_armed = false;
  bool write_armed = false;
  bool close_posted = false;
  bool eof = false;            // the peer's end was seen
};

// What the worker thread fills; shared so a cancelled request can finish.
struct LookupResult {
  std::string name;
  std::string canonical;
  std::vector<uint32_t> addrs;  // network order
  int error = 0;
};

struct Lookup {
  uint32_t magic = kLookupMagic;
  HANDLE handle = 0;
  uint32_t id = 0;
  HWND hwnd = 0;
  UINT msg = 0;
  char* buf = nullptr;
  int buflen = 0;
  std::shared_ptr<LookupResult> result;
};

struct State {
  int started = 0;
  int last_error = 0;
  WORD high_version = MAKEWORD(1, 1);
  int startup_error = 0;
  size_t sockets = 0;
  int pipe_r = -1, pipe_w = -1;
  int pipe_watch = 0;
  uint32_t next_lookup = 1;
  std::map<uint32_t, Lookup*> lookups;
};

State& st() {
  static State s;
  return s;
}

int fail(int error) {
  st().last_error = error;
  return SOCKET_ERROR;
}

int map_errno(int e) {
  switch (e) {
    case EWOULDBLOCK: return WSAEWOULDBLOCK;
    case EINPROGRESS: return WSAEWOULDBLOCK;
    case EALREADY: return WSAEALREADY;
    case EINTR: return WSAEINTR;
    case EBADF: case ENOTSOCK: return WSAENOTSOCK;
    case EACCES: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EMFILE: case ENFILE: return WSAEMFILE;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EPFNOSUPPORT: return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET: return WSAECONNRESET;
    case ENOBUFS: case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case EPIPE: case ESHUTDOWN: return WSAESHUTDOWN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case ELOOP: return WSAELOOP;
    case ENAMETOOLONG: return WSAENAMETOOLONG;
    case EHOSTDOWN: return WSAEHOSTDOWN;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    default: return WSAEINVAL;
  }
}

Sock* sock_of(SOCKET s) {
  if (s > 0xFFFF) return nullptr;
  Sock* k = handles::get_as<Sock>(static_cast<uint16_t>(s), handles::Kind::Other);
  return k && k->magic == kSockMagic ? k : nullptr;
}

void post(Sock& k, int event, int error) {
  if (!k.hwnd || !k.msg) return;
  PostMessage(k.hwnd, k.msg, static_cast<WPARAM>(k.handle),
              static_cast<LPARAM>(static_cast<DWORD>(MAKELONG(event, error))));
}

short wanted_events(const Sock& k) {
  short ev = 0;
  if (k.connecting) return POLLOUT;
  if (!k.connected) return 0;
  if ((k.read_armed && !k.eof) || ((k.mask & FD_CLOSE) && !k.close_posted)) ev |= POLLIN | POLLRDHUP;
  if (k.write_armed) ev |= POLLOUT;
  return ev;
}

void on_ready(int, short revents, void* ctx);

// Polls the descriptor for what is still armed; with nothing armed it is
// not polled at all (poll() reports hang-ups even for no events, which
// would wake the loop for ever).
void rewatch(Sock& k) {
  const short ev = k.msg ? wanted_events(k) : 0;
  if (ev == 0) {
    if (k.watch) nbwin::loop::unwatch(k.watch);
    k.watch = 0;
    return;
  }
  if (k.watch) {
    nbwin::loop::set_watch_events(k.watch, ev);
    return;
  }
  k.watch = nbwin::loop::watch_fd(k.fd, ev, on_ready, reinterpret_cast<void*>(static_cast<uintptr_t>(k.handle)));
}

int socket_error(int fd) {
  int err = 0;
  socklen_t len = sizeof err;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
  return err;
}

void on_ready(int, short revents, void* ctx) {
  Sock* k = sock_of(static_cast<SOCKET>(reinterpret_cast<uintptr_t>(ctx)));
  if (!k) return;
  if (!k->connecting && !k->connected) return;
  if (k->connecting) {
    if (!(revents & (POLLOUT | POLLERR | POLLHUP))) return;
    const int err = socket_error(k->fd);
    k->connecting = false;
    k->connected = err == 0;
    if (k->mask & FD_CONNECT) post(*k, FD_CONNECT, err ? map_errno(err) : 0);
    if (k->connected) {
      k->read_armed = (k->mask & FD_READ) != 0;
      if (k->mask & FD_WRITE) post(*k, FD_WRITE, 0);
    }
    rewatch(*k);
    return;
  }
  if (revents & (POLLIN | POLLRDHUP | POLLERR | POLLHUP)) {
    char probe = 0;
    const ssize_t n = ::recv(k->fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    const int perr = n < 0 ? errno : 0;
    if (n > 0 && k->read_armed) {
      k->read_armed = false;
      post(*k, FD_READ, 0);
    }
    if (n == 0) k->eof = true;
    const bool ended = n == 0 || (revents & (POLLRDHUP | POLLHUP)) ||
                       (n < 0 && perr != EAGAIN && perr != EWOULDBLOCK);
    if (ended && (k->mask & FD_CLOSE) && !k->close_posted) {
      int err = 0;
      if (n < 0 && perr != EAGAIN && perr != EWOULDBLOCK) err = map_errno(perr);
      else if (revents & POLLERR) err = map_errno(socket_error(k->fd));
      k->close_posted = true;
      post(*k, FD_CLOSE, err);
    }
    if (n < 0 && perr != EAGAIN && perr != EWOULDBLOCK) k->eof = true;
  }
  if ((revents & POLLOUT) && k->write_armed) {
    k->write_armed = false;
    post(*k, FD_WRITE, 0);
  }
  rewatch(*k);
}

void drop_watch(Sock& k) {
  if (k.watch) nbwin::loop::unwatch(k.watch);
  k.watch = 0;
}

// ---- Lookups ----------------------------------------------------------------

int map_gai(int rc) {
  switch (rc) {
    case EAI_NONAME: return WSAHOST_NOT_FOUND;
#ifdef EAI_NODATA
    case EAI_NODATA: return WSANO_DATA;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY: return WSANO_DATA;
#endif
    case EAI_AGAIN: return WSATRY_AGAIN;
    case EAI_MEMORY: return WSAENOBUFS;
    default: return WSANO_RECOVERY;
  }
}

void resolve(std::shared_ptr<LookupResult> r, uint32_t id, int pipe_w) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* res = nullptr;
  const int rc = getaddrinfo(r->name.c_str(), nullptr, &hints, &res);
  if (rc != 0) {
    r->error = map_gai(rc);
  } else {
    for (addrinfo* a = res; a; a = a->ai_next) {
      if (a->ai_family != AF_INET || a->ai_addrlen < sizeof(::sockaddr_in)) continue;
      ::sockaddr_in sin{};
      std::memcpy(&sin, a->ai_addr, sizeof sin);
      bool seen = false;
      for (uint32_t x : r->addrs) seen = seen || x == sin.sin_addr.s_addr;
      if (!seen) r->addrs.push_back(sin.sin_addr.s_addr);
    }
    r->canonical = res && res->ai_canonname ? res->ai_canonname : r->name;
    freeaddrinfo(res);
    if (r->addrs.empty()) r->error = WSANO_DATA;
  }
  // The loop thread picks the id up; a full pipe cannot happen with the
  // handful of lookups in flight, and a closed one means the process ends.
  ssize_t w = write(pipe_w, &id, sizeof id);
  (void)w;
}

// Lays out a hostent and what it points to inside `buf`. Answers the
// length used, or the length needed with *fits false.
int fill_hostent(const LookupResult& r, char* buf, int buflen, bool* fits) {
  const size_t n = r.addrs.size();
  const size_t ptrs = sizeof(char*);
  size_t need = sizeof(hostent);
  const size_t aliases_at = need;
  need += ptrs;  // empty alias list
  const size_t list_at = need;
  need += (n + 1) * ptrs;
  const size_t addrs_at = need;
  need += n * 4;
  const size_t name_at = need;
  need += r.canonical.size() + 1;
  *fits = need <= static_cast<size_t>(buflen);
  if (!*fits) return static_cast<int>(need);
  char* null_ptr = nullptr;
  std::memcpy(buf + aliases_at, &null_ptr, ptrs);
  for (size_t i = 0; i < n; ++i) {
    char* p = buf + addrs_at + i * 4;
    std::memcpy(p, &r.addrs[i], 4);
    std::memcpy(buf + list_at + i * ptrs, &p, ptrs);
  }
  std::memcpy(buf + list_at + n * ptrs, &null_ptr, ptrs);
  std::memcpy(buf + name_at, r.canonical.c_str(), r.canonical.size() + 1);
  hostent he{};
  he.h_name = buf + name_at;
  he.h_aliases = reinterpret_cast<char**>(buf + aliases_at);
  he.h_addrtype = AF_INET;
  he.h_length = 4;
  he.h_addr_list = reinterpret_cast<char**>(buf + list_at);
  std::memcpy(buf, &he, sizeof he);
  return static_cast<int>(need);
}

void finish_lookup(Lookup* lk) {
  handles::release(lk->handle);
  st().lookups.erase(lk->id);
  delete lk;
}

void on_pipe(int fd, short, void*) {
  for (;;) {
    uint32_t id = 0;
    const ssize_t n = read(fd, &id, sizeof id);
    if (n != static_cast<ssize_t>(sizeof id)) return;
    auto it = st().lookups.find(id);
    if (it == st().lookups.end()) continue;  // cancelled
    Lookup* lk = it->second;
    const LookupResult& r = *lk->result;
    int error = r.error;
    int used = 0;
    if (!error) {
      bool fits = false;
      used = fill_hostent(r, lk->buf, lk->buflen, &fits);
      if (!fits) error = WSAENOBUFS;
    }
    const HWND hwnd = lk->hwnd;
    const UINT msg = lk->msg;
    const HANDLE h = lk->handle;
    finish_lookup(lk);
    PostMessage(hwnd, msg, static_cast<WPARAM>(h),
                static_cast<LPARAM>(static_cast<DWORD>(MAKELONG(used, error))));
  }
}

bool ensure_pipe() {
  State& s = st();
  if (s.pipe_r >= 0) return true;
  int p[2];
  if (pipe2(p, O_NONBLOCK | O_CLOEXEC) != 0) return false;
  s.pipe_r = p[0];
  s.pipe_w = p[1];
  s.pipe_watch = nbwin::loop::watch_fd(s.pipe_r, POLLIN, on_pipe, nullptr);
  return true;
}

}  // namespace

int WSAStartup(WORD version, LPWSADATA data) {
  State& s = st();
  if (s.startup_error) return s.startup_error;
  if (LOBYTE(version) == 0) return WSAVERNOTSUPPORTED;
  if (!data) return WSAEFAULT;
  // The version both sides support: the lower of the two.
  const bool lower = LOBYTE(version) < LOBYTE(s.high_version) ||
                     (LOBYTE(version) == LOBYTE(s.high_version) && HIBYTE(version) < HIBYTE(s.high_version));
  std::memset(data, 0, sizeof *data);
  data->wVersion = lower ? version : s.high_version;
  data->wHighVersion = s.high_version;
  std::strcpy(data->szDescription, "Windows Sockets over POSIX sockets");
  std::strcpy(data->szSystemStatus, "Running");
  data->iMaxSockets = 256;
  data->iMaxUdpDg = 0;
  ++s.started;
  return 0;
}

int WSACleanup(void) {
  State& s = st();
  if (s.started <= 0) return fail(WSANOTINITIALISED);
  --s.started;
  return 0;
}

int WSAGetLastError(void) { return st().last_error; }
void WSASetLastError(int error) { st().last_error = error; }

SOCKET socket(int af, int type, int protocol) {
  State& s = st();
  if (s.started <= 0) {
    fail(WSANOTINITIALISED);
    return INVALID_SOCKET;
  }
  if (af != AF_INET) {
    fail(WSAEAFNOSUPPORT);
    return INVALID_SOCKET;
  }
  if (type != SOCK_STREAM) {
    fail(WSAESOCKTNOSUPPORT);
    return INVALID_SOCKET;
  }
  if (protocol != 0 && protocol != IPPROTO_TCP) {
    fail(WSAEPROTONOSUPPORT);
    return INVALID_SOCKET;
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    fail(map_errno(errno));
    return INVALID_SOCKET;
  }
  // Records go out as they are written; the 5250 exchange is request and answer.
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  auto k = std::make_unique<Sock>();
  k->fd = fd;
  const uint16_t h = handles::alloc(handles::Kind::Other, k.get());
  if (!h) {
    ::close(fd);
    fail(WSAEMFILE);
    return INVALID_SOCKET;
  }
  k->handle = h;
  k.release();
  ++s.sockets;
  return h;
}

int connect(SOCKET s, const struct sockaddr* name, int namelen) {
  Sock* k = sock_of(s);
  if (!k) return fail(WSAENOTSOCK);
  if (!name || namelen < static_cast<int>(sizeof(sockaddr_in))) return fail(WSAEFAULT);
  sockaddr_in in{};
  std::memcpy(&in, name, sizeof in);
  if (in.sin_family != AF_INET) return fail(WSAEAFNOSUPPORT);
  if (k->connecting) return fail(WSAEALREADY);
  if (k->connected) return fail(WSAEISCONN);
  ::sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_port = in.sin_port;
  sin.sin_addr.s_addr = in.sin_addr.s_addr;
  const int rc = ::connect(k->fd, reinterpret_cast<const ::sockaddr*>(&sin), sizeof sin);
  const int e = rc == 0 ? 0 : errno;
  if (rc != 0 && e != EINPROGRESS) return fail(map_errno(e));
  if (k->msg) {
    // FD_CONNECT is posted from the loop even when the connect is done at
    // once, so the caller always hears of it the same way.
    k->connecting = true;
    rewatch(*k);
  } else {
    k->connected = rc == 0;
  }
  if (rc != 0) return fail(WSAEWOULDBLOCK);
  return 0;
}

int recv(SOCKET s, char* buf, int len, int flags) {
  Sock* k = sock_of(s);
  if (!k) return fail(WSAENOTSOCK);
  if (len < 0 || (len > 0 && !buf)) return fail(WSAEFAULT);
  const ssize_t n = ::recv(k->fd, buf, static_cast<size_t>(len), flags & MSG_PEEK);
  const int e = n < 0 ? errno : 0;
  // Reading re-arms FD_READ: data still waiting brings another one.
  if (k->mask & FD_READ) k->read_armed = true;
  if (n == 0 && len > 0) k->eof = true;
  rewatch(*k);
  if (n < 0) return fail(map_errno(e));
  return static_cast<int>(n);
}

int send(SOCKET s, const char* buf, int len, int flags) {
  Sock* k = sock_of(s);
  if (!k) return fail(WSAENOTSOCK);
  if (len < 0 || (len > 0 && !buf)) return fail(WSAEFAULT);
  (void)flags;
  int f = MSG_NOSIGNAL;
  if (k->msg) f |= MSG_DONTWAIT;
  const ssize_t n = ::send(k->fd, buf, static_cast<size_t>(len), f);
  if (n < 0) {
    const int e = errno;
    if ((e == EAGAIN || e == EWOULDBLOCK) && (k->mask & FD_WRITE)) {
      k->write_armed = true;
      rewatch(*k);
    }
    return fail(map_errno(e));
  }
  return static_cast<int>(n);
}

int shutdown(SOCKET s, int how) {
  Sock* k = sock_of(s);
  if (!k) return fail(WSAENOTSOCK);
  if (how < 0 || how > 2) return fail(WSAEINVAL);
  const int h = how == SD_RECEIVE ? SHUT_RD : how == SD_SEND ? SHUT_WR : SHUT_RDWR;
  if (::shutdown(k->fd, h) != 0) return fail(map_errno(errno));
  return 0;
}

int closesocket(SOCKET s) {
  Sock* k = sock_of(s);
  if (!k) return fail(WSAENOTSOCK);
  drop_watch(*k);
  const int rc = ::close(k->fd);
  handles::release(static_cast<uint16_t>(s));
  k->magic = 0;
  delete k;
  --st().sockets;
  if (rc != 0) return fail(map_errno(errno));
  return 0;
}

u_long inet_addr(const char* cp) {
  if (!cp) return INADDR_NONE;
  ::in_addr a{};
  if (::inet_aton(cp, &a) == 0) return INADDR_NONE;
  return a.s_addr;
}

// The names are in parentheses: optimised builds of the C library define
// them as macros.
u_short(htons)(u_short v) { return ::htons(v); }
u_short(ntohs)(u_short v) { return ::ntohs(v); }
u_long(htonl)(u_long v) { return ::htonl(v); }
u_long(ntohl)(u_long v) { return ::ntohl(v); }

int WSAAsyncSelect(SOCKET s, HWND hwnd, UINT msg, long events) {
  Sock* k = sock_of(s);
  if (!k) return fail(WSAENOTSOCK);
  if (events && (!hwnd || !IsWindow(hwnd))) return fail(WSAEINVAL);
  const int fl = fcntl(k->fd, F_GETFL);
  if (fl < 0 || fcntl(k->fd, F_SETFL, fl | O_NONBLOCK) != 0) return fail(map_errno(errno));
  if (events == 0 || msg == 0) {
    drop_watch(*k);
    k->hwnd = 0;
    k->msg = 0;
    k->mask = 0;
    k->read_armed = k->write_armed = false;
    return 0;
  }
  k->hwnd = hwnd;
  k->msg = msg;
  k->mask = events;
  // A new request re-arms what it names: data already waiting brings FD_READ.
  k->read_armed = (events & FD_READ) != 0;
  k->write_armed = (events & FD_WRITE) != 0 && k->connected;
  rewatch(*k);
  return 0;
}

HANDLE WSAAsyncGetHostByName(HWND hwnd, UINT msg, const char* name, char* buf, int buflen) {
  State& s = st();
  if (s.started <= 0) {
    fail(WSANOTINITIALISED);
    return 0;
  }
  if (!name || !buf || buflen <= 0) {
    fail(WSAEFAULT);
    return 0;
  }
  if (!hwnd || !IsWindow(hwnd)) {
    fail(WSAEINVAL);
    return 0;
  }
  if (!ensure_pipe()) {
    fail(WSAENOBUFS);
    return 0;
  }
  auto lk = std::make_unique<Lookup>();
  lk->hwnd = hwnd;
  lk->msg = msg;
  lk->buf = buf;
  lk->buflen = buflen;
  lk->result = std::make_shared<LookupResult>();
  lk->result->name = name;
  lk->id = s.next_lookup++;
  const uint16_t h = handles::alloc(handles::Kind::Other, lk.get());
  if (!h) {
    fail(WSAENOBUFS);
    return 0;
  }
  lk->handle = h;
  try {
    std::thread(resolve, lk->result, lk->id, s.pipe_w).detach();
  } catch (...) {
    handles::release(h);
    fail(WSAENOBUFS);
    return 0;
  }
  s.lookups[lk->id] = lk.get();
  lk.release();
  return h;
}

int WSACancelAsyncRequest(HANDLE task) {
  Lookup* lk = handles::get_as<Lookup>(task, handles::Kind::Other);
  if (!lk || lk->magic != kLookupMagic) return fail(WSAEINVAL);
  // The worker still finishes; its answer finds no request and is dropped.
  finish_lookup(lk);
  return 0;
}

}  // namespace nbwin::ws

namespace nbwin::net_testing {

void set_startup(WORD high_version, int error) {
  nbwin::ws::st().high_version = high_version;
  nbwin::ws::st().startup_error = error;
}

void reset() { set_startup(MAKEWORD(1, 1), 0); }
size_t open_sockets() { return nbwin::ws::st().sockets; }
size_t pending_lookups() { return nbwin::ws::st().lookups.size(); }
int startup_count() { return nbwin::ws::st().started; }

}  // namespace nbwin::net_testing
