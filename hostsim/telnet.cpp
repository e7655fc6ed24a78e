// hostsim's TN5250 server: a listener on 127.0.0.1, one scripted host per
// connection, the negotiation led the way an IBM i Telnet server leads it,
// records framed with IAC EOR both ways, and the fault modes tests ask for.
#include "telnet.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Serves scripted 5250 sessions over Telnet from one background thread. run polls the listener and
// the clients, accept_one sends the opening requests, and on_bytes splits what arrives into
// commands and records. on_command moves a connection through its phases until first_screen starts
// the host; after that on_record hands records to hs_inbound and sends back what the host queued.
// Callers read the logs from their own threads, so the logs, the connection list and the closing
// of sockets share one mutex, while parser and host state belong to the server thread.
enum : uint8_t {
  kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240, kEor = 239,
  kBinary = 0, kTtype = 24, kEorOpt = 25, kNewEnviron = 39,
};
// NEW-ENVIRON subnegotiation codes.
enum : uint8_t { kEnvIs = 0, kEnvSend = 1, kEnvVar = 0, kEnvValue = 1, kEnvEsc = 2, kEnvUserVar = 3 };

// The 27 x 132 terminal types.
bool wide_type(const std::string& t) { return t == "IBM-3477-FC" || t == "IBM-3180-2"; }

// The device name a client offers in NEW-ENVIRON IS (VAR or USERVAR
// DEVNAME); "" when none or not a name a device may have.
std::string offered_device(const std::vector<uint8_t>& k) {
  // IAC SB 39 IS ... IAC SE
  std::string name, value, found;
  bool in_value = false, have = false;
  // Ends the variable being collected. Text before the first VAR or USERVAR is dropped, as have is
  // still false, and a second DEVNAME replaces the first.
  auto flush = [&] {
    if (have && name == "DEVNAME") found = value;
    name.clear();
    value.clear();
    in_value = false;
  };
  // Starts past IAC SB 39 IS and stops before the closing IAC SE. For USERVAR DEVNAME VALUE ws1,
  // name collects DEVNAME, value collects ws1, and the result is WS1.
  for (size_t i = 4; i + 2 < k.size(); ++i) {
    uint8_t b = k[i];
    if (b == kEnvVar || b == kEnvUserVar) {
      flush();
      have = true;
      continue;
    }
    if (b == kEnvValue) {
      in_value = true;
      continue;
    }
    // ESC makes the next byte literal, so a value can hold the codes 0 to 3. The bound keeps the
    // closing IAC from being taken as the escaped byte.
    if (b == kEnvEsc && i + 3 < k.size()) b = k[++i];
    (in_value ? value : name).push_back(static_cast<char>(b));
  }
  flush();
  if (found.empty() || found.size() > 10) return "";
  for (char& c : found) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '$' && c != '#' && c != '@') return "";
  }
  // Digits and the special characters may only follow a letter: WS1 is taken, 1WS is refused.
  if (!std::isalpha(static_cast<unsigned char>(found[0]))) return "";
  return found;
}

// One client's state. Entries stay in the server's list after their socket closes, so the logs
// remain readable and pointers to them hold until hs_tn_stop.
struct Conn {
  int fd = -1;
  HsTnConnection log;
  HsHost host;
  int phase = 0;       // 0 asked for the terminal type, 1 asked to send it, 2 options asked, 3 data
  // 0 record data, 1 after IAC, 2 option byte due, 3 inside a subnegotiation, 4 after IAC inside
  // one. It persists between reads, so a command or record may be split anywhere.
  int pstate = 0;      // client byte parser
  std::vector<uint8_t> rec, cmd;
  // What the client has agreed to so far. The flags are only ever set, so its answers may come in
  // any order, even before they are asked for.
  bool will_ttype = false, will_eor = false, do_eor = false, will_bin = false, do_bin = false;
  bool deaf = false;   // reads nothing more (StopReading)
  bool env_done = false;   // NEW-ENVIRON refused, or its answer read
  std::string device;      // the device name the client offered
};

}  // namespace

// Allocated by hs_tn_start and deleted by hs_tn_stop. opt, port and listen_fd are set before the
// thread starts and stay unchanged while it runs, so they are read without the lock.
struct HsTnServer {
  HsTnOptions opt;
  int listen_fd = -1;
  uint16_t port = 0;
  std::thread thread;
  std::atomic<bool> stop{false};
  // Self-pipe: hs_tn_stop writes to end 1 so that a poll waiting on end 0 returns at once.
  int wake[2] = {-1, -1};
  // Guards conns, every Conn's log and the closing of client sockets.
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::unique_ptr<Conn>> conns;
};

namespace {

// Sends all of b, looping over partial sends, and gives up on an error or on stop. The send can
// block, so the mutex must not be held by the caller, and it is taken here only to log.
void send_bytes(HsTnServer& s, Conn& c, const std::vector<uint8_t>& b) {
  if (c.fd < 0 || b.empty()) return;
  auto one = [&](const uint8_t* p, size_t n) {
    size_t off = 0;
    while (off < n && !s.stop) {
      // Without MSG_NOSIGNAL, writing to a connection the client has closed would raise SIGPIPE
      // and end the process.
      const ssize_t w = ::send(c.fd, p + off, n - off, MSG_NOSIGNAL);
      if (w < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      {
        std::lock_guard<std::mutex> g(s.mu);
        // Logs just what the kernel took: 1000 bytes accepted as 600 and 400 give two segments.
        c.log.wire.push_back({false, std::vector<uint8_t>(p + off, p + off + w)});
      }
      off += static_cast<size_t>(w);
    }
    return off == n;
  };
  if (s.opt.mode == HsTnMode::ByteSegments) {
    for (uint8_t x : b) {
      if (!one(&x, 1)) return;
      // A moment between bytes, so each one is also read on its own.
      std::this_thread::sleep_for(std::chrono::microseconds(150));
    }
    return;
  }
  one(b.data(), b.size());
}

void close_conn(HsTnServer& s, Conn& c, bool reset) {
  if (c.fd < 0) return;
  std::lock_guard<std::mutex> g(s.mu);
  if (reset) {
    // Linger on with a zero timeout makes close send a reset instead of an orderly end.
    linger l{1, 0};
    setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  } else {
    ::shutdown(c.fd, SHUT_WR);
  }
  ::close(c.fd);
  // Cleared under the same lock as the close, so hs_tn_stop cannot shut down a descriptor number
  // already given to another file. It also marks the connection as closed for the loops here.
  c.fd = -1;
  c.log.closed = true;
  s.cv.notify_all();
}

// Frames the queued host records into one buffer and empties the queue. count is added to, so
// callers start it at 0.
std::vector<uint8_t> take_output(Conn& c, int& count) {
  std::vector<uint8_t> out;
  for (const HsOutput& o : c.host.output) {
    const auto f = hs_tn_frame(o.record);
    out.insert(out.end(), f.begin(), f.end());
    ++count;
  }
  c.host.output.clear();
  return out;
}

// Copies the host's state into the log for other threads. Callers do this before sending, so a
// counted screen may not be on the wire yet.
void note_host(HsTnServer& s, Conn& c, int screens) {
  std::lock_guard<std::mutex> g(s.mu);
  c.log.screens += screens;
  c.log.screen = c.host.screen;
  c.log.user = c.host.user;
}

// Starts the host and sends, in one buffer, the extra commands, the extra records and then the
// first screen. Waiters are released first, so they may wake before these bytes leave.
void first_screen(HsTnServer& s, Conn& c) {
  {
    std::lock_guard<std::mutex> g(s.mu);
    c.log.negotiated = true;
    s.cv.notify_all();
  }
  c.host.settings = s.opt.settings;
  c.host.tn_wide = wide_type(c.log.terminal_type);
  c.host.tn_device = c.device;
  hs_start(c.host, HsForm::Tn5250);
  std::vector<uint8_t> out = s.opt.after_negotiation;
  for (const auto& r : s.opt.first_records) {
    const auto f = hs_tn_frame(r);
    out.insert(out.end(), f.begin(), f.end());
  }
  // The host has still been started and will answer later records; only its opening output is
  // dropped.
  if (s.opt.first_records_only) c.host.output.clear();
  int count = 0;
  const auto screen = take_output(c, count);
  out.insert(out.end(), screen.begin(), screen.end());
  note_host(s, c, count);
  if (s.opt.mode == HsTnMode::Reset || s.opt.mode == HsTnMode::CloseMidRecord) {
    // Half of the whole buffer, extras included: 900 bytes become 450.
    out.resize(out.size() / 2);
    send_bytes(s, c, out);
    close_conn(s, c, s.opt.mode == HsTnMode::Reset);
    return;
  }
  send_bytes(s, c, out);
  if (s.opt.mode == HsTnMode::CloseAfterRecord) close_conn(s, c, false);
  // Takes the socket out of the poll set, so from here on the client's close goes unnoticed too.
  if (s.opt.mode == HsTnMode::StopReading) c.deaf = true;
}

// Logs one whole command, records what it grants and then advances the phase if the conditions are
// met. Commands of other shapes are just logged.
void on_command(HsTnServer& s, Conn& c) {
  {
    std::lock_guard<std::mutex> g(s.mu);
    c.log.commands.push_back(c.cmd);
  }
  const std::vector<uint8_t>& k = c.cmd;
  if (k.size() == 3) {
    const uint8_t verb = k[1], opt = k[2];
    if (opt == kTtype && verb == kWill) c.will_ttype = true;
    if (opt == kTtype && verb == kWill && s.opt.mode == HsTnMode::CloseInNegotiation) {
      close_conn(s, c, false);
      return;
    }
    if (opt == kEorOpt && verb == kWill) c.will_eor = true;
    if (opt == kEorOpt && verb == kDo) c.do_eor = true;
    if (opt == kBinary && verb == kWill) c.will_bin = true;
    if (opt == kBinary && verb == kDo) c.do_bin = true;
    // Without a terminal type the negotiation cannot reach phase 2, so the refusal ends the
    // connection.
    if (opt == kTtype && verb == kWont && c.phase < 2) {
      close_conn(s, c, false);
      return;
    }
    // NEW-ENVIRON: a refusal is taken; a client that will is asked for
    // its variables.
    if (opt == kNewEnviron && (verb == kWont || verb == kDont)) c.env_done = true;
    if (opt == kNewEnviron && verb == kWill && !c.env_done)
      send_bytes(s, c, {kIac, kSb, kNewEnviron, kEnvSend, kEnvVar, kEnvUserVar, kIac, kSe});
  }
  if (k.size() >= 6 && k[1] == kSb && k[2] == kNewEnviron && k[3] == kEnvIs) {
    c.device = offered_device(k);
    c.env_done = true;
  }
  if (k.size() >= 6 && k[1] == kSb && k[2] == kTtype && k[3] == 0) {
    std::lock_guard<std::mutex> g(s.mu);
    // Drops the four leading bytes and the closing IAC SE. An empty name leaves the connection in
    // phase 1.
    c.log.terminal_type.assign(k.begin() + 4, k.end() - 2);
  }
  // Each step waits for the client's answer to the one before: WILL TERMINAL-TYPE, then its name,
  // then the options. The name is read without the lock because only this thread writes it.
  if (c.phase == 0 && c.will_ttype) {
    c.phase = 1;
    send_bytes(s, c, {kIac, kSb, kTtype, 1, kIac, kSe});
  } else if (c.phase == 1 && !c.log.terminal_type.empty()) {
    c.phase = 2;
    send_bytes(s, c, {kIac, kDo, kEorOpt, kIac, kWill, kEorOpt, kIac, kDo, kBinary, kIac, kWill, kBinary});
  }
  // Not part of the chain above, so a client that granted everything early gets its first screen
  // in the same call that entered phase 2. END-OF-RECORD and BINARY are needed in both directions,
  // and the NEW-ENVIRON question must be settled.
  if (c.phase == 2 && c.will_eor && c.do_eor && c.will_bin && c.do_bin && c.env_done && c.fd >= 0) {
    c.phase = 3;
    first_screen(s, c);
  }
}

void on_record(HsTnServer& s, Conn& c) {
  {
    std::lock_guard<std::mutex> g(s.mu);
    c.log.records.push_back(c.rec);
  }
  // Records that arrive before the negotiation is done are logged but never reach the host.
  if (c.phase == 3) {
    hs_inbound(c.host, c.rec);
    int count = 0;
    const auto out = take_output(c, count);
    note_host(s, c, count);
    send_bytes(s, c, out);
  }
  c.rec.clear();
}

// Byte-by-byte parser. The loop rechecks fd because a command or record handled on the way may
// close the connection, and the rest of the buffer is then dropped.
void on_bytes(HsTnServer& s, Conn& c, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n && c.fd >= 0; ++i) {
    const uint8_t b = p[i];
    switch (c.pstate) {
      case 0:
        if (b == kIac) c.pstate = 1;
        else c.rec.push_back(b);
        break;
      case 1:
        if (b == kIac) {
          c.rec.push_back(0xFF);
          c.pstate = 0;
        } else if (b == kEor) {
          c.pstate = 0;
          on_record(s, c);
        } else if (b == kWill || b == kWont || b == kDo || b == kDont) {
          c.cmd = {kIac, b};
          c.pstate = 2;
        } else if (b == kSb) {
          c.cmd = {kIac, kSb};
          c.pstate = 3;
        } else {
          // A two-byte command such as IAC NOP; it does not disturb the record being collected.
          c.cmd = {kIac, b};
          c.pstate = 0;
          on_command(s, c);
        }
        break;
      case 2:
        c.cmd.push_back(b);
        c.pstate = 0;
        on_command(s, c);
        break;
      case 3:
        c.cmd.push_back(b);
        if (b == kIac) c.pstate = 4;
        break;
      case 4:
        if (b == kIac) {
          // The first 0xFF was stored in state 3, so the second is skipped and one remains.
          c.pstate = 3;  // a doubled 0xFF inside the subnegotiation
        } else {
          c.cmd.push_back(b);
          c.pstate = 0;
          if (b == kSe) on_command(s, c);
        }
        break;
    }
  }
}

void accept_one(HsTnServer& s) {
  const int fd = ::accept4(s.listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  int one = 1;
  // Turns off Nagle's algorithm, which could otherwise merge the single-byte sends of
  // ByteSegments.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  auto c = std::make_unique<Conn>();
  c->fd = fd;
  // Stays valid when conns grows, since the list holds pointers and the Conn itself does not move.
  Conn& ref = *c;
  {
    std::lock_guard<std::mutex> g(s.mu);
    s.conns.push_back(std::move(c));
  }
  if (s.opt.mode == HsTnMode::Silence) return;
  // The IBM i order: DO NEW-ENVIRON, then DO TERMINAL-TYPE. A preamble
  // that asks for NEW-ENVIRON itself is not asked twice.
  std::vector<uint8_t> hello = s.opt.preamble;
  bool env_asked = false;
  for (size_t i = 0; i + 2 < hello.size(); ++i)
    env_asked = env_asked || (hello[i] == kIac && hello[i + 1] == kDo && hello[i + 2] == kNewEnviron);
  if (!env_asked) hello.insert(hello.end(), {kIac, kDo, kNewEnviron});
  hello.insert(hello.end(), {kIac, kDo, kTtype});
  send_bytes(s, ref, hello);
}

// The thread's loop. It rebuilds the poll set each round: the wake pipe, the listener if there is
// one, then the open clients in the order of who.
void run(HsTnServer* s) {
  std::vector<uint8_t> buf(65536);
  while (!s->stop) {
    std::vector<pollfd> fds;
    std::vector<Conn*> who;
    fds.push_back({s->wake[0], POLLIN, 0});
    if (s->listen_fd >= 0) fds.push_back({s->listen_fd, POLLIN, 0});
    {
      std::lock_guard<std::mutex> g(s->mu);
      for (auto& c : s->conns)
        if (c->fd >= 0 && !c->deaf) {
          fds.push_back({c->fd, POLLIN, 0});
          who.push_back(c.get());
        }
    }
    // The 100 ms limit rechecks stop even without a wake-up; timeouts and interrupted polls just
    // go round again.
    if (::poll(fds.data(), fds.size(), 100) <= 0) continue;
    if (fds[0].revents) break;
    size_t i = 1;
    if (s->listen_fd >= 0) {
      // A client accepted now is not in who, so it is first read in the next round.
      if (fds[1].revents & POLLIN) accept_one(*s);
      i = 2;
    }
    for (size_t k = 0; k < who.size(); ++k, ++i) {
      if (!fds[i].revents) continue;
      Conn& c = *who[k];
      const ssize_t n = ::recv(c.fd, buf.data(), buf.size(), 0);
      // End of stream and errors are handled alike: the connection is closed and its log kept.
      if (n <= 0) {
        close_conn(*s, c, false);
        continue;
      }
      {
        std::lock_guard<std::mutex> g(s->mu);
        c.log.wire.push_back({true, std::vector<uint8_t>(buf.begin(), buf.begin() + n)});
      }
      on_bytes(*s, c, buf.data(), static_cast<size_t>(n));
    }
  }
}

}  // namespace

// Doubles 0xFF so data cannot be taken for a command: 01 FF becomes 01 FF FF FF EF.
std::vector<uint8_t> hs_tn_frame(std::span<const uint8_t> record) {
  std::vector<uint8_t> out;
  out.reserve(record.size() + record.size() / 16 + 2);
  for (uint8_t b : record) {
    out.push_back(b);
    if (b == kIac) out.push_back(kIac);
  }
  out.push_back(kIac);
  out.push_back(kEor);
  return out;
}

// The caller owns the result and must pass it to hs_tn_stop. The thread is started last, when no
// step that can fail with nullptr remains.
HsTnServer* hs_tn_start(const HsTnOptions& options) {
  auto s = std::make_unique<HsTnServer>();
  s->opt = options;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (options.mode == HsTnMode::StopReading) {
    // Set before listen, so accepted sockets start with it: the client's
    // output backs up after a few records.
    int small = 4096;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(options.port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // With port 0 the system picks one at bind, and getsockname reads back the number it chose.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(fd);
    return nullptr;
  }
  s->port = ntohs(a.sin_port);
  if (options.mode == HsTnMode::Refuse) {
    // The port was free a moment ago and nothing listens on it now.
    ::close(fd);
  } else {
    if (::listen(fd, 8) != 0) {
      ::close(fd);
      return nullptr;
    }
    s->listen_fd = fd;
  }
  // Also made in Refuse mode, where the thread runs without a listener and stops the same way.
  if (pipe2(s->wake, O_CLOEXEC) != 0) {
    if (s->listen_fd >= 0) ::close(s->listen_fd);
    return nullptr;
  }
  s->thread = std::thread(run, s.get());
  return s.release();
}

uint16_t hs_tn_port(const HsTnServer* s) { return s ? s->port : 0; }

std::vector<HsTnConnection> hs_tn_connections(HsTnServer* s) {
  std::vector<HsTnConnection> out;
  if (!s) return out;
  std::lock_guard<std::mutex> g(s->mu);
  for (const auto& c : s->conns) out.push_back(c->log);
  return out;
}

// Counts connections that ever finished, including those closed since.
bool hs_tn_wait_negotiated(HsTnServer* s, size_t count, int ms) {
  if (!s) return false;
  std::unique_lock<std::mutex> g(s->mu);
  return s->cv.wait_for(g, std::chrono::milliseconds(ms), [&] {
    size_t n = 0;
    for (const auto& c : s->conns) n += c->log.negotiated;
    return n >= count;
  });
}

// Stops in a fixed order: set the flag, wake poll, shut the sockets down to release a blocked
// send, join, and only then close and free. No other call may be using s by now.
void hs_tn_stop(HsTnServer* s) {
  if (!s) return;
  s->stop = true;
  const char x = 1;
  ssize_t w = ::write(s->wake[1], &x, 1);
  (void)w;
  {
    std::lock_guard<std::mutex> g(s->mu);
    for (auto& c : s->conns)
      if (c->fd >= 0) ::shutdown(c->fd, SHUT_RDWR);
  }
  if (s->thread.joinable()) s->thread.join();
  // The thread has ended, so the lock is no longer needed.
  for (auto& c : s->conns)
    if (c->fd >= 0) ::close(c->fd);
  if (s->listen_fd >= 0) ::close(s->listen_fd);
  ::close(s->wake[0]);
  ::close(s->wake[1]);
  delete s;
}
