// hostsim's APPC front over the stand-in stack's wire.
#include "appclisten.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "snawire.h"

namespace {

// State of one accepted connection, closed or not. Bytes pass from `in`, cut into frames, to
// `inbound`, cut into records; answers wait in `host.output` until `host_turn` lets flush send
// them. An fd of -1 means closed, yet the object stays in the server's list so that its log can
// still be read.
struct Conn {
  int fd = -1;
  bool allocated = false;
  bool host_turn = false;
  bool rts = false;
  bool abend_asked = false;
  std::vector<uint8_t> in;        // bytes not yet a frame
  std::vector<uint8_t> inbound;   // a record the stack is still sending
  HsHost host;
  HsAppcConversation log;
  std::function<std::vector<uint8_t>(std::span<const uint8_t>)> service;
};

}  // namespace

struct HsAppcServer {
  HsAppcOptions options;
  int listen_fd = -1;
  // Pipe whose read end sits in the poll set: a byte written by another thread ends the poll
  // early.
  int wake[2] = {-1, -1};
  uint16_t port = 0;
  std::atomic<bool> stop{false};
  // Guards `conns` and everything inside each Conn. The options, port and descriptors are set
  // before the thread starts and so are read without it.
  std::mutex mu;
  std::vector<std::unique_ptr<Conn>> conns;
  std::thread thread;
};

namespace {

// Only trailing blanks and zeros are cut, so an all-blank field comes back empty and a blank
// inside a name stays.
std::string text(const uint8_t* p, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>(hs_from_ebcdic()[p[i]]);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

std::string upper(std::string s) {
  // The cast to unsigned char matters: toupper is undefined for negative values, which bytes from
  // 0x80 up become where char is signed.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Loops because send may take only part of a frame. MSG_NOSIGNAL turns a vanished peer into an
// error return instead of a SIGPIPE that would end the process. A failure closes the connection
// here, so callers must look at `fd` again afterwards.
void put(Conn& c, char type, std::span<const uint8_t> payload = {}) {
  if (c.fd < 0) return;
  const auto f = snawire::encode(type, payload);
  size_t at = 0;
  while (at < f.size()) {
    const ssize_t n = ::send(c.fd, f.data() + at, f.size() - at, MSG_NOSIGNAL);
    if (n <= 0) {
      ::close(c.fd);
      c.fd = -1;
      c.log.closed = true;
      return;
    }
    at += static_cast<size_t>(n);
  }
}

void finish(Conn& c) {
  if (c.fd >= 0) ::close(c.fd);
  c.fd = -1;
  c.log.closed = true;
}

// While the host holds the turn it sends what it has; after the last
// record of a screen it gives the turn back, and an ended host
// deallocates.
void flush(Conn& c) {
  while (c.host_turn && !c.host.output.empty() && c.fd >= 0) {
    HsOutput out = std::move(c.host.output.front());
    c.host.output.pop_front();
    put(c, 'R', out.record);
    ++c.log.records_out;
    // A record marked give_turn does not yield while others are queued behind it; only the last
    // one's mark counts.
    if (out.give_turn && c.host.output.empty() && !c.host.ended) {
      put(c, 'T');
      c.host_turn = false;
      c.rts = false;
    }
  }
  // Reached with the turn still held and nothing to send: an ended host closes the conversation, a
  // pending request to send gets the turn, and otherwise the host keeps it, so that a record
  // queued later can go out.
  if (c.host_turn && c.host.output.empty() && c.fd >= 0) {
    if (c.host.ended) {
      put(c, 'N');
      finish(c);
    } else if (c.rts) {
      put(c, 'T');
      c.host_turn = false;
      c.rts = false;
    }
  }
  c.log.screen = c.host.screen;
}

void allocate(HsAppcServer* s, Conn& c, const std::vector<uint8_t>& p) {
  uint8_t answer[6] = {};
  if (p.size() < snawire::kAlPip) {
    answer[1] = 1;   // parameter check
    put(c, 'a', answer);
    finish(c);
    return;
  }
  // The TP name as the caller gave it: EBCDIC, or ASCII bytes over EBCDIC blanks.
  const uint8_t* tp = p.data() + snawire::kAlTpName;
  // EBCDIC letters and digits all lie above 0x80 and ASCII below it, so one high byte settles the
  // encoding: C1 C2 40 40... is read as "AB".
  if (std::any_of(tp, tp + 64, [](uint8_t b) { return b >= 0x80; })) {
    c.log.tp_name = text(tp, 64);
  } else {
    // Stops at 0x40, the EBCDIC blank used as padding, which is also ASCII '@'; a name in ASCII
    // therefore ends before any '@'.
    for (size_t i = 0; i < 64 && tp[i] > 0x20 && tp[i] < 0x7F && tp[i] != 0x40; ++i)
      c.log.tp_name += static_cast<char>(tp[i]);
  }
  c.log.user = text(p.data() + snawire::kAlUser, 10);
  c.log.mode = text(p.data() + snawire::kAlMode, 8);
  c.log.conv_type = p[snawire::kAlConvType];
  c.log.sync_level = p[snawire::kAlSyncLevel];
  c.log.security = p[snawire::kAlSecurity];
  c.log.pip_length = p.size() - snawire::kAlPip;
  if (c.log.security != 0) {
    // Security "program": the user id and password must be the host's.
    const std::string password = text(p.data() + snawire::kAlPassword, 10);
    // The id is folded to upper case before the lookup, so keys in `users` must be upper case to
    // match. Passwords are folded on both sides.
    auto it = s->options.settings.users.find(upper(c.log.user));
    if (c.log.user.empty() || it == s->options.settings.users.end() ||
        upper(it->second) != upper(password)) {
      // Keeps the refused attempt visible in the conversation list, although `allocated` stays
      // false.
      c.log.security_failed = true;
      // Allocation error, security not valid.
      const uint8_t fail[6] = {0x00, 0x03, 0x08, 0x0F, 0x60, 0x51};
      put(c, 'a', fail);
      finish(c);
      return;
    }
  }
  put(c, 'a', answer);
  c.allocated = true;
  // With a service the scripted host is never started; its output queue merely carries the
  // service's answers.
  if (auto it = s->options.services.find(c.log.tp_name); it != s->options.services.end()) {
    c.service = it->second;
    return;
  }
  c.host.settings = s->options.settings;
  hs_start(c.host, HsForm::Appc, std::span<const uint8_t>(p.data() + snawire::kAlPip, c.log.pip_length));
  c.log.screen = c.host.screen;
}

void take_records(Conn& c, const std::vector<uint8_t>& data) {
  // Data frames need not line up with records: one may hold several records or part of one, so the
  // remainder waits here for the next frame.
  c.inbound.insert(c.inbound.end(), data.begin(), data.end());
  while (c.inbound.size() >= 2) {
    const size_t ll = static_cast<size_t>(c.inbound[0] << 8 | c.inbound[1]);
    // The two-byte big-endian length counts itself: 00 05 means three more bytes. A value below 2
    // would erase less than its own header, and 0 would loop forever, so the buffer is dropped.
    if (ll < 2) {
      c.inbound.clear();
      break;
    }
    if (c.inbound.size() < ll) break;
    // A view into `inbound`, valid only until the erase below.
    const std::span<const uint8_t> record(c.inbound.data(), ll);
    if (c.service) c.host.output.push_back(HsOutput{c.service(record), true});
    else hs_inbound(c.host, record);
    ++c.log.records_in;
    c.inbound.erase(c.inbound.begin(), c.inbound.begin() + static_cast<long>(ll));
  }
}

void frame(HsAppcServer* s, Conn& c, snawire::Frame& f) {
  // Nothing but an allocate may open a conversation; any other first frame closes the connection.
  if (!c.allocated) {
    if (f.type == 'A') allocate(s, c, f.payload);
    else finish(c);
    return;
  }
  switch (f.type) {
    case 'D': take_records(c, f.payload); break;
    case 'T': c.host_turn = true; break;
    case 'C':
      ++c.log.confirms;
      put(c, 'c');
      // A first payload byte of 1 makes the confirm hand over the turn as well.
      if (!f.payload.empty() && f.payload[0] == 1) c.host_turn = true;
      break;
    case 'S': c.rts = true; break;
    // Discards the partial record, so that the next data frame starts at a record length.
    case 'E': c.inbound.clear(); break;
    case 'N':
      c.log.ended_normally = true;
      finish(c);
      break;
    case 'X':
      c.log.abended_by_partner = true;
      finish(c);
      break;
    default: break;
  }
}

void read_conn(HsAppcServer* s, Conn& c) {
  uint8_t buf[8192];
  const ssize_t n = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
  if (n <= 0) {
    finish(c);
    return;
  }
  c.in.insert(c.in.end(), buf, buf + n);
  bool bad = false;
  // Handling a frame can close the connection, which leaves any frames behind it unread.
  while (c.fd >= 0) {
    auto f = snawire::take(c.in, bad);
    if (!f) break;
    frame(s, c, *f);
  }
  if (bad) finish(c);
}

void run(HsAppcServer* s) {
  while (!s->stop) {
    // Rebuilt on each pass: slot 0 is the listener, slot 1 the wake pipe, and slot i + 2 belongs
    // to order[i].
    std::vector<pollfd> fds;
    fds.push_back({s->listen_fd, POLLIN, 0});
    fds.push_back({s->wake[0], POLLIN, 0});
    std::vector<Conn*> order;
    {
      std::lock_guard<std::mutex> l(s->mu);
      for (auto& c : s->conns) {
        // The abend is sent here, not by the caller asking for it, so only this thread writes to
        // or closes a socket while it runs.
        if (c->abend_asked && c->fd >= 0) {
          put(*c, 'X');
          finish(*c);
        }
        if (c->fd >= 0) {
          flush(*c);
          // Flushing may have ended the conversation, and a closed descriptor must not enter the
          // poll set.
          if (c->fd < 0) continue;
          fds.push_back({c->fd, POLLIN, 0});
          order.push_back(c.get());
        }
      }
    }
    // Polls without the lock so that other threads can queue records or read logs meanwhile. The
    // pointers in `order` stay good because connections are held by unique_ptr and not removed
    // before the stop.
    if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
    if (fds[1].revents) {
      char b[16];
      (void)!::read(s->wake[0], b, sizeof b);
    }
    std::lock_guard<std::mutex> l(s->mu);
    if (fds[0].revents & POLLIN) {
      const int fd = ::accept4(s->listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto c = std::make_unique<Conn>();
        c->fd = fd;
        // Has no slot in this pass's poll set; it is first read on the next pass.
        s->conns.push_back(std::move(c));
      }
    }
    for (size_t i = 0; i < order.size(); ++i)
      if (fds[i + 2].revents && order[i]->fd >= 0) read_conn(s, *order[i]);
  }
}

void wake(HsAppcServer* s) { (void)!::write(s->wake[1], "w", 1); }

}  // namespace

// Returns null on failure. Otherwise the caller owns the server and must hand it to hs_appc_stop,
// which ends the thread.
HsAppcServer* hs_appc_start(const HsAppcOptions& options) {
  auto s = std::make_unique<HsAppcServer>();
  s->options = options;
  s->listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s->listen_fd < 0) return nullptr;
  int one = 1;
  ::setsockopt(s->listen_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(options.port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof sa;
  if (::bind(s->listen_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
      ::listen(s->listen_fd, 8) != 0 ||
      ::getsockname(s->listen_fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0 ||
      pipe2(s->wake, O_CLOEXEC) != 0) {
    ::close(s->listen_fd);
    return nullptr;
  }
  // Read back from the socket, since a requested port of 0 is replaced by the one the system
  // chose.
  s->port = ntohs(sa.sin_port);
  s->thread = std::thread(run, s.get());
  return s.release();
}

uint16_t hs_appc_port(const HsAppcServer* s) { return s ? s->port : 0; }

std::vector<HsAppcConversation> hs_appc_conversations(HsAppcServer* s) {
  std::vector<HsAppcConversation> out;
  std::lock_guard<std::mutex> l(s->mu);
  for (auto& c : s->conns)
    if (c->allocated || c->log.security_failed) out.push_back(c->log);
  return out;
}

namespace {
// Counts with the same filter as hs_appc_conversations, so an index into that list names the same
// conversation here. Closed ones keep their place; connections that never got as far as an
// allocate are skipped. Call with the lock held.
Conn* nth(HsAppcServer* s, size_t index) {
  size_t k = 0;
  for (auto& c : s->conns)
    if (c->allocated || c->log.security_failed) {
      if (k++ == index) return c.get();
    }
  return nullptr;
}
}  // namespace

void hs_appc_abend(HsAppcServer* s, size_t index) {
  {
    std::lock_guard<std::mutex> l(s->mu);
    if (Conn* c = nth(s, index)) c->abend_asked = true;
  }
  wake(s);
}

void hs_appc_queue(HsAppcServer* s, size_t index, std::vector<uint8_t> record, bool give_turn) {
  {
    std::lock_guard<std::mutex> l(s->mu);
    // An index without a conversation is ignored. The record waits in the queue until the partner
    // hands over the turn.
    if (Conn* c = nth(s, index)) c->host.output.push_back(HsOutput{std::move(record), give_turn});
  }
  wake(s);
}

bool hs_appc_wait(HsAppcServer* s, size_t count, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    {
      std::lock_guard<std::mutex> l(s->mu);
      size_t n = 0;
      // Counts conversations that have since closed too, but not those refused for security.
      for (auto& c : s->conns) n += c->allocated ? 1 : 0;
      if (n >= count) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

void hs_appc_stop(HsAppcServer* s) {
  if (!s) return;
  // The flag must be set before the wake, and the thread joined before the descriptors are closed,
  // as it still polls them. After the join the list needs no lock.
  s->stop = true;
  wake(s);
  if (s->thread.joinable()) s->thread.join();
  for (auto& c : s->conns)
    if (c->fd >= 0) ::close(c->fd);
  ::close(s->listen_fd);
  ::close(s->wake[0]);
  ::close(s->wake[1]);
  delete s;
}
