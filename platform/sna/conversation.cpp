// The stand-in stack's conversation model over TCP to the partner.
#include "conversation.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "snawire.h"
#include "win/profile.h"
#include "win/sna.h"
#include "win/testing_sna.h"

namespace nbsna {
namespace {

// Each conversation is a Conv in the map of one process-wide Stack, found by id, and verb calls
// become frames on its loopback TCP connection. conv_allocate connects, sends the allocate frame
// and adds the entry once the partner has accepted; later verb calls look the entry up and test
// its state before they send. pump turns incoming bytes into flags and queued events, which
// conv_receive, broken and await_confirmed consume and turn into state changes and return codes.
// conv_deallocate sends the ending frame where one is due, closes the socket and removes the
// entry. The same Stack carries the switches that tests set.
enum class St { Send, Receive, Confirm, ConfirmSend, ConfirmDealloc, Reset };

// What the partner sent, in order.
struct Event {
  char type = 0;                 // 'R' record, 'T', 'C', 'N', 'X', 'E', 'F' connection lost
  uint8_t confirm_kind = 0;
  std::vector<uint8_t> bytes;
};

// Has no destructor, so dropping or moving a Conv never closes the socket: whoever discards one
// calls close_fd first.
struct Conv {
  int fd = -1;
  St state = St::Send;
  AllocateArgs args;
  std::vector<uint8_t> in;       // bytes read, not yet a whole frame
  std::deque<Event> events;
  // Belongs to the front event only, so it must go back to 0 whenever that record is finished or
  // purged; otherwise the next record would start part way in.
  size_t record_pos = 0;         // delivered bytes of the record in front
  bool rts_received = false;     // the partner asked for the turn
  // Set by pump and cleared by await_confirmed when used, so one answer satisfies one confirm.
  bool confirmed = false;        // the partner answered a confirm
};

struct Injection {
  uint16_t verb;
  Codes codes;
  // Uses left; take_injection removes the entry when this reaches 0.
  int count;
  uint16_t what;
};

struct Stack {
  std::mutex mu;
  std::map<uint32_t, Conv> convs;
  // 0 is never handed out, because conv_allocate returns it to mean no conversation.
  uint32_t next_id = 1;
  bool running = true;
  uint16_t port = 0;
  std::vector<Injection> injections;
  std::vector<std::vector<uint8_t>> blocks;
  // -1 means no claim is pending; 0 cannot serve for that, since a claimed length of 0 is valid.
  int claimed_length = -1;
};
// A function-local static is built on first use, so the stack is ready whatever the order in which
// other statics are initialised.
Stack& stack() {
  static Stack s;
  return s;
}

constexpr int kConnectMs = 5000;
constexpr int kWaitMs = 30000;

Codes codes(uint16_t p, uint32_t s = 0) { return Codes{p, s}; }
Codes state_check() { return codes(kSnaStateCheck, 0); }
Codes bad_conversation() { return codes(kSnaParameterCheck, kSnaBadConversationId); }

// A port set by a test wins over the profile; a result of 0 makes conv_allocate report an unknown
// partner.
uint16_t partner_port() {
  Stack& s = stack();
  if (s.port) return s.port;
  return static_cast<uint16_t>(GetProfileInt("SNA", "PartnerPort", 0));
}

// Leaves -1 behind, which put and pump test, so a second call does nothing and cannot close a
// descriptor number that has since been reused.
void close_fd(Conv& c) {
  if (c.fd >= 0) ::close(c.fd);
  c.fd = -1;
}

bool write_all(Conv& c, const std::vector<uint8_t>& bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL makes a dead connection
    // an error return here instead of a SIGPIPE that would end the process.
    const ssize_t n = ::send(c.fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

bool put(Conv& c, char type, std::span<const uint8_t> payload = {}) {
  if (c.fd < 0) return false;
  if (write_all(c, snawire::encode(type, payload))) return true;
  close_fd(c);
  // The loss is also queued, so that a later receive finds it in order, after the events that had
  // already arrived.
  c.events.push_back(Event{'F', 0, {}});
  return false;
}

// Frames read so far become events; 'S' and 'c' are flags, not events.
// Waits up to `ms` for the first new bytes when `ms` > 0.
void pump(Conv& c, int ms) {
  if (c.fd < 0) return;
  bool waited = false, lost = false;
  for (;;) {
    pollfd p{c.fd, POLLIN, 0};
    // Only the first poll waits; later ones use 0, so the loop takes what is already there and
    // stops. With ms 50 and two chunks ready, both are read without a further wait.
    const int r = ::poll(&p, 1, waited ? 0 : ms);
    waited = true;
    if (r <= 0) break;
    uint8_t buf[4096];
    const ssize_t n = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
    // 0 is the partner's orderly close and a negative value an error; both count as a lost
    // connection, since poll had just reported the socket ready.
    if (n <= 0) {
      lost = true;
      break;
    }
    c.in.insert(c.in.end(), buf, buf + n);
  }
  // What arrived before the connection went is delivered first.
  bool bad = false;
  // A frame may be split over several reads: a partial one stays in c.in until a later pump
  // completes it.
  while (auto f = snawire::take(c.in, bad)) {
    switch (f->type) {
      case 'S': c.rts_received = true; break;
      case 'c': c.confirmed = true; break;
      case 'R': c.events.push_back(Event{'R', 0, std::move(f->payload)}); break;
      // A confirm without a payload counts as kind 0, a plain confirm.
      case 'C': c.events.push_back(Event{'C', f->payload.empty() ? uint8_t{0} : f->payload[0], {}}); break;
      case 'T': case 'N': case 'X': case 'E': c.events.push_back(Event{f->type, 0, {}}); break;
      default: bad = true; break;
    }
    if (bad) break;
  }
  if (bad || lost) {
    close_fd(c);
    // A partner that said how it ended needs no "connection lost" after it.
    const bool said = !c.events.empty() && (c.events.back().type == 'N' || c.events.back().type == 'X');
    // A record followed by 'N' and a close queues just 'R', 'N'; a record followed by a bare close
    // queues 'R', 'F'. A malformed frame adds 'F' in either case, as nothing after it can be
    // trusted to be in step.
    if (bad || !said) c.events.push_back(Event{'F', 0, {}});
  }
}

bool has_event(const Conv& c) { return !c.events.empty(); }

// Waits for the partner to answer a confirm; a failure event in the way
// ends the wait with its code.
Codes await_confirmed(Conv& c) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (!c.confirmed) {
    // Short waits let the loop look at both the flag and the deadline about every 50 ms.
    pump(c, 50);
    // Tested before the events, so an answer that came together with the partner's close still
    // counts as confirmed.
    if (c.confirmed) break;
    for (const Event& e : c.events) {
      if (e.type == 'X' || e.type == 'F') {
        c.events.clear();
        c.state = St::Reset;
        return codes(e.type == 'X' ? kSnaDeallocAbendProg : kSnaConvFailureNoRetry);
      }
      if (e.type == 'E') {
        c.events.pop_front();
        // The partner's error report takes the turn, so the program must receive next.
        c.state = St::Receive;
        return codes(kSnaProgErrorPurging);
      }
    }
    if (std::chrono::steady_clock::now() > end) return codes(kSnaConvFailureRetry);
  }
  // Cleared for the next confirm, which would otherwise succeed without waiting for its own
  // answer.
  c.confirmed = false;
  return codes(kSnaOk);
}

// In send state the partner can only have ended the conversation: an
// abnormal end or a lost connection waits in the events.
bool broken(Conv& c, Codes& out) {
  // A wait of 0 keeps sends from blocking: only what has already arrived is looked at.
  pump(c, 0);
  for (const Event& e : c.events) {
    if (e.type != 'X' && e.type != 'F') continue;
    out = codes(e.type == 'X' ? kSnaDeallocAbendProg : kSnaConvFailureNoRetry);
    c.events.clear();
    c.state = St::Reset;
    close_fd(c);
    return true;
  }
  return false;
}

Conv* find(uint32_t id) {
  auto it = stack().convs.find(id);
  return it == stack().convs.end() ? nullptr : &it->second;
}

}  // namespace

bool stack_running() {
  std::lock_guard<std::mutex> l(stack().mu);
  return stack().running;
}

// Entries are searched in the order they were injected, so several for one verb apply one after
// another. An entry with count 2 answers two calls and is erased on the second; the return right
// after erase matters because the iterator is no longer valid.
bool take_injection(uint16_t verb, Codes& out, uint16_t* what) {
  std::lock_guard<std::mutex> l(stack().mu);
  auto& v = stack().injections;
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (it->verb != verb) continue;
    out = it->codes;
    if (what) *what = it->what;
    if (--it->count <= 0) v.erase(it);
    return true;
  }
  return false;
}

size_t reported_length(size_t actual) {
  std::lock_guard<std::mutex> l(stack().mu);
  // The exchange makes a claim good for one receive; the next one reports the actual length again.
  const int claim = std::exchange(stack().claimed_length, -1);
  return claim >= 0 ? static_cast<size_t>(claim) : actual;
}

void record_block(const uint8_t* block, size_t length) {
  std::lock_guard<std::mutex> l(stack().mu);
  stack().blocks.emplace_back(block, block + length);
}

// Works on a local Conv and puts it in the map only after the partner has accepted, so a failed
// allocate leaves no entry and id stays 0. The stack mutex is not held while connecting and
// waiting for the answer.
Codes conv_allocate(const AllocateArgs& a, uint32_t& id) {
  id = 0;
  const uint16_t port = partner_port();
  if (port == 0) return codes(kSnaParameterCheck, kSnaUnknownPartner);
  Conv c;
  c.args = a;
  c.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (c.fd < 0) return codes(kSnaAllocationError, 4);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(c.fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    close_fd(c);
    return codes(kSnaAllocationError, 4);
  }
  // Nagle's algorithm is turned off because small frames such as a confirm are waited on by the
  // other side, and holding them back would slow each exchange.
  int one = 1;
  ::setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // The vector starts zeroed and the PIP data comes last, so its length follows from the size of
  // the payload.
  std::vector<uint8_t> p(snawire::kAlPip + a.pip.size());
  std::copy(a.tp_name.begin(), a.tp_name.end(), p.begin() + snawire::kAlTpName);
  std::copy(a.user.begin(), a.user.end(), p.begin() + snawire::kAlUser);
  std::copy(a.password.begin(), a.password.end(), p.begin() + snawire::kAlPassword);
  std::copy(a.mode.begin(), a.mode.end(), p.begin() + snawire::kAlMode);
  std::copy(a.partner.begin(), a.partner.end(), p.begin() + snawire::kAlPartner);
  p[snawire::kAlConvType] = a.conv_type;
  p[snawire::kAlSyncLevel] = a.sync_level;
  p[snawire::kAlSecurity] = a.security;
  std::copy(a.pip.begin(), a.pip.end(), p.begin() + snawire::kAlPip);
  if (!write_all(c, snawire::encode('A', p))) {
    close_fd(c);
    return codes(kSnaAllocationError, 4);
  }
  // The partner answers the allocate (its security check included).
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectMs);
  std::optional<snawire::Frame> answer;
  while (!answer && c.fd >= 0 && std::chrono::steady_clock::now() < end) {
    pollfd pf{c.fd, POLLIN, 0};
    if (::poll(&pf, 1, 50) <= 0) continue;
    uint8_t buf[512];
    const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    // Bytes that arrive behind the answer stay in c.in and move into the map with the Conv, where
    // the first pump finds them.
    c.in.insert(c.in.end(), buf, buf + n);
    bool bad = false;
    answer = snawire::take(c.in, bad);
    if (bad) break;
  }
  if (!answer || answer->type != 'a' || answer->payload.size() < 6) {
    close_fd(c);
    return codes(kSnaAllocationError, 4);
  }
  const auto& q = answer->payload;
  // Both codes are big-endian: the payload 00 03 00 00 01 02 gives primary 3 and secondary 0x102.
  const Codes r = codes(static_cast<uint16_t>(q[0] << 8 | q[1]),
                        uint32_t{q[2]} << 24 | uint32_t{q[3]} << 16 | uint32_t{q[4]} << 8 | q[5]);
  if (r.primary != kSnaOk) {
    close_fd(c);
    return r;
  }
  std::lock_guard<std::mutex> l(stack().mu);
  id = stack().next_id++;
  // After the counter wraps, 0 is skipped to keep it free as the "none" id.
  if (stack().next_id == 0) stack().next_id = 1;
  c.state = St::Send;
  stack().convs.emplace(id, std::move(c));
  return r;
}

Codes conv_send(uint32_t id, std::span<const uint8_t> data, bool& rts) {
  Conv* c = find(id);
  rts = false;
  if (!c) return bad_conversation();
  Codes gone;
  // Looked at before sending, so the program learns that the partner has ended the conversation
  // instead of writing into it.
  if (c->state == St::Send && broken(*c, gone)) return gone;
  if (c->state != St::Send) return state_check();
  // One call makes one 'D' frame. Empty data sends nothing but still checks the state and reports
  // a pending request to send.
  if (!data.empty() && !put(*c, 'D', data)) return codes(kSnaConvFailureNoRetry);
  rts = std::exchange(c->rts_received, false);
  return codes(kSnaOk);
}

Codes conv_prepare_to_receive(uint32_t id) {
  Conv* c = find(id);
  if (!c) return bad_conversation();
  Codes gone;
  if (c->state == St::Send && broken(*c, gone)) return gone;
  if (c->state != St::Send) return state_check();
  if (!put(*c, 'T')) return codes(kSnaConvFailureNoRetry);
  c->state = St::Receive;
  return codes(kSnaOk);
}

// Nothing has to be written: conv_send passes its data to the socket at once, so only the id and
// state are checked.
Codes conv_flush(uint32_t id) {
  Conv* c = find(id);
  if (!c) return bad_conversation();
  if (c->state != St::Send) return state_check();
  return codes(kSnaOk);
}

Codes conv_confirm(uint32_t id, bool& rts) {
  Conv* c = find(id);
  rts = false;
  if (!c) return bad_conversation();
  // A conversation allocated at sync level 0 has no confirm, whatever its state.
  if (c->state != St::Send || c->args.sync_level == 0) return state_check();
  const uint8_t kind = 0;
  if (!put(*c, 'C', std::span<const uint8_t>(&kind, 1))) return codes(kSnaConvFailureNoRetry);
  const Codes r = await_confirmed(*c);
  rts = std::exchange(c->rts_received, false);
  return r;
}

Codes conv_confirmed(uint32_t id) {
  Conv* c = find(id);
  if (!c) return bad_conversation();
  St next;
  // The state set by conv_receive from the confirm kind decides what follows: the program goes on
  // receiving, gets the turn, or finds the conversation ended.
  switch (c->state) {
    case St::Confirm: next = St::Receive; break;
    case St::ConfirmSend: next = St::Send; break;
    case St::ConfirmDealloc: next = St::Reset; break;
    default: return state_check();
  }
  if (!put(*c, 'c')) return codes(kSnaConvFailureNoRetry);
  // Changed only once the answer is sent, so a failed send leaves the confirm state as it was.
  c->state = next;
  return codes(kSnaOk);
}

Codes conv_request_to_send(uint32_t id) {
  Conv* c = find(id);
  if (!c) return bad_conversation();
  if (c->state != St::Receive && c->state != St::Confirm) return state_check();
  if (!put(*c, 'S')) return codes(kSnaConvFailureNoRetry);
  return codes(kSnaOk);
}

Codes conv_send_error(uint32_t id, bool& rts) {
  Conv* c = find(id);
  rts = false;
  if (!c) return bad_conversation();
  if (c->state == St::Reset) return state_check();
  if (!put(*c, 'E')) return codes(kSnaConvFailureNoRetry);
  // Whatever the partner sent is purged; the turn is ours.
  c->events.clear();
  c->record_pos = 0;
  c->state = St::Send;
  rts = std::exchange(c->rts_received, false);
  return codes(kSnaOk);
}

Codes conv_receive(uint32_t id, bool wait, bool logical_records, uint8_t* buffer, size_t max,
                   Received& out) {
  out = Received{};
  Conv* c = find(id);
  if (!c) return bad_conversation();
  if (c->state == St::Send) {
    // Receive-and-wait in send state gives the turn first.
    if (!wait) return state_check();
    if (!put(*c, 'T')) return codes(kSnaConvFailureNoRetry);
    c->state = St::Receive;
  }
  if (c->state != St::Receive) return state_check();
  pump(*c, 0);
  if (wait) {
    // The deadline is looked at between pumps of 50 ms. If nothing has come by then the state
    // stays Receive, and the caller gets a retry code.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (!has_event(*c) && std::chrono::steady_clock::now() < end) pump(*c, 50);
  }
  out.rts = c->rts_received;
  if (!has_event(*c)) return codes(wait ? kSnaConvFailureRetry : kSnaUnsuccessful);
  Event& e = c->events.front();
  switch (e.type) {
    case 'R': {
      const size_t left = e.bytes.size() - c->record_pos;
      // A record larger than the buffer is handed out in pieces: 10 bytes with max 4 arrive as 4,
      // 4 and 2, with record_pos at 4, then 8, then back to 0. Only the last piece reports
      // complete, and only then is the record popped.
      const size_t n = std::min(left, max);
      if (n) std::memcpy(buffer, e.bytes.data() + c->record_pos, n);
      out.length = n;
      if (n < left) {
        c->record_pos += n;
        out.what = logical_records ? kSnaWrDataIncomplete : kSnaWrData;
      } else {
        c->record_pos = 0;
        c->events.pop_front();
        out.what = logical_records ? kSnaWrDataComplete : kSnaWrData;
      }
      return codes(kSnaOk);
    }
    case 'T':
      c->events.pop_front();
      c->state = St::Send;
      // The partner has just given the turn away, so its earlier request for it no longer stands;
      // out.rts was filled before this.
      c->rts_received = false;
      out.what = kSnaWrSend;
      return codes(kSnaOk);
    case 'C': {
      // Copied out first, because pop_front destroys the event that e refers to.
      const uint8_t kind = e.confirm_kind;
      c->events.pop_front();
      if (c->args.sync_level == 0) {
        c->state = St::Reset;
        return codes(kSnaDeallocAbendSvc);
      }
      c->state = kind == 1 ? St::ConfirmSend : kind == 2 ? St::ConfirmDealloc : St::Confirm;
      out.what = kind == 1 ? kSnaWrConfirmSend : kind == 2 ? kSnaWrConfirmDealloc : kSnaWrConfirm;
      return codes(kSnaOk);
    }
    case 'E':
      c->events.pop_front();
      c->record_pos = 0;
      return codes(kSnaProgErrorNoTrunc);
    case 'N':
      c->events.clear();
      c->state = St::Reset;
      close_fd(*c);
      return codes(kSnaDeallocNormal);
    case 'X':
      c->events.clear();
      c->state = St::Reset;
      close_fd(*c);
      return codes(kSnaDeallocAbendProg);
    default:
      c->events.clear();
      c->state = St::Reset;
      return codes(kSnaConvFailureNoRetry);
  }
}

Codes conv_deallocate(uint32_t id, uint8_t type) {
  Conv* c = find(id);
  if (!c) return bad_conversation();
  Codes r = codes(kSnaOk);
  // A conversation the partner has ended is freed whatever the type.
  if (c->state == St::Reset && type <= 5) type = 5;
  switch (type) {
    case 0:  // sync level: a confirmed end where the level asks for it
      if (c->state != St::Send) return state_check();
      if (c->args.sync_level != 0) {
        const uint8_t kind = 2;
        if (put(*c, 'C', std::span<const uint8_t>(&kind, 1))) r = await_confirmed(*c);
      }
      put(*c, 'N');
      break;
    case 1:
      if (c->state != St::Send) return state_check();
      put(*c, 'N');
      break;
    case 2: case 3: case 4:
      // An abnormal end needs no turn, so these types are accepted in each state; in Reset there
      // is no longer a partner to tell.
      if (c->state != St::Reset) put(*c, 'X');
      break;
    case 5:
      if (c->state != St::Reset) return state_check();
      break;
    default:
      return codes(kSnaParameterCheck, 0x00000051);
  }
  close_fd(*c);
  std::lock_guard<std::mutex> l(stack().mu);
  stack().convs.erase(id);
  return r;
}

// Answers from the allocate arguments without any traffic, so it works in each state. For an
// unknown id, out is left untouched.
Codes conv_attributes(uint32_t id, Attributes& out) {
  Conv* c = find(id);
  if (!c) return bad_conversation();
  out.sync_level = c->args.sync_level;
  out.partner = c->args.partner;
  out.mode = c->args.mode;
  out.user = c->args.user;
  return codes(kSnaOk);
}

void conv_reset_all() {
  std::lock_guard<std::mutex> l(stack().mu);
  for (auto& [id, c] : stack().convs) {
    if (c.fd >= 0 && c.state != St::Reset) {
      // Sent once with the result ignored: the entry is dropped in any case, so a failure has
      // nobody to be reported to.
      const auto f = snawire::encode('X');
      (void)!::send(c.fd, f.data(), f.size(), MSG_NOSIGNAL);
    }
    close_fd(c);
  }
  stack().convs.clear();
}

void conv_end_tp(const std::array<uint8_t, 8>& tp) {
  std::lock_guard<std::mutex> l(stack().mu);
  for (auto it = stack().convs.begin(); it != stack().convs.end();) {
    Conv& c = it->second;
    if (c.args.tp != tp) {
      ++it;
      continue;
    }
    if (c.fd >= 0 && c.state != St::Reset) {
      const auto f = snawire::encode('X');
      (void)!::send(c.fd, f.data(), f.size(), MSG_NOSIGNAL);
    }
    close_fd(c);
    // erase returns the next entry; stepping the old iterator instead would use one that is no
    // longer valid.
    it = stack().convs.erase(it);
  }
}

int conv_count() {
  std::lock_guard<std::mutex> l(stack().mu);
  return static_cast<int>(stack().convs.size());
}

}  // namespace nbsna

namespace nbwin::testing {

void sna_set_partner_port(uint16_t port) {
  std::lock_guard<std::mutex> l(nbsna::stack().mu);
  nbsna::stack().port = port;
}
void sna_set_running(bool running) {
  std::lock_guard<std::mutex> l(nbsna::stack().mu);
  nbsna::stack().running = running;
}
void sna_inject(uint16_t verb, uint16_t primary, uint32_t secondary, int count, uint16_t what_received) {
  std::lock_guard<std::mutex> l(nbsna::stack().mu);
  nbsna::stack().injections.push_back({verb, {primary, secondary}, count, what_received});
}
int sna_conversations() { return nbsna::conv_count(); }
void sna_claim_received_length(uint16_t length) {
  std::lock_guard<std::mutex> l(nbsna::stack().mu);
  // The 16-bit length widens to int, so even 0xFFFF becomes 65535 and cannot be mistaken for the
  // -1 of no claim.
  nbsna::stack().claimed_length = length;
}
const std::vector<std::vector<uint8_t>>& sna_blocks() { return nbsna::stack().blocks; }

}  // namespace nbwin::testing

// The other parts of the stack reset with the conversations.
namespace nbsna {
void appc_reset();
void dos_reset();
}  // namespace nbsna

namespace nbwin::testing {
void sna_reset() {
  // next_id is not rewound, so an id kept from before the reset does not match a new conversation
  // until the counter wraps.
  nbsna::conv_reset_all();
  {
    // The block releases this mutex before dos_reset takes the DOS one. The router calls
    // reported_length with its own mutex held, so holding the two here in the opposite order could
    // deadlock.
    std::lock_guard<std::mutex> l(nbsna::stack().mu);
    nbsna::stack().running = true;
    nbsna::stack().port = 0;
    nbsna::stack().injections.clear();
    nbsna::stack().blocks.clear();
    nbsna::stack().claimed_length = -1;
  }
  nbsna::appc_reset();
  nbsna::dos_reset();
}
}  // namespace nbwin::testing
