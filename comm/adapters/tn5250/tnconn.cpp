// The TN5250 connection machine: five states, fifteen events, the event
// queue that carries socket notifications into it, the socket steps
// (create, resolve, connect, read, send, close) and the hidden window that
// receives the asynchronous notifications.
//
// DESIGN: notifications only queue events and fill buffers; an entry point
// runs one queued event a call. Reading never throws away what it has read:
// when no buffer is free the parser keeps its place in the chunk and
// reading pauses until the caller has taken pieces. A connect or a
// negotiation that does not finish within the time-out fails that session
// alone; the one-connect-at-a-time rule lasts until the connect completes.
#include <algorithm>
#include <cstring>

#include "tnsession.h"
#include "win/net.h"
#include "win/time.h"
#include "win/user.h"

namespace tn {
namespace {

constexpr MachineCell kDash[5] = {{0, Act::None}, {1, Act::None}, {2, Act::None}, {3, Act::None},
                                  {4, Act::None}};

// Next state and action for every state (columns) and event (rows).
constexpr MachineCell kMachine[kEventCount][5] = {
    /* 0 open */ {{1, Act::StartSocket}, {1, Act::None}, {2, Act::None}, {3, Act::None}, {4, Act::None}},
    /* 1 address known */
    {{0, Act::None}, {2, Act::StartConnect}, {2, Act::None}, {3, Act::None}, {4, Act::None}},
    /* 2 connected */
    {{0, Act::None}, {1, Act::None}, {3, Act::TakeConnection}, {3, Act::None}, {4, Act::None}},
    /* 3 negotiated */ {{0, Act::None}, {1, Act::None}, {4, Act::None}, {4, Act::None}, {4, Act::None}},
    /* 4 output queued */
    {{0, Act::DropOutput}, {1, Act::DropOutput}, {2, Act::DropOutput}, {3, Act::SendNegotiation},
     {4, Act::SendQueued}},
    /* 5 deliver */
    {{0, Act::DropRecords}, {1, Act::DropRecords}, {2, Act::DropRecords}, {3, Act::DropRecords},
     {4, Act::DeliverRecord}},
    /* 6 close */
    {{0, Act::CloseIdle}, {0, Act::CloseResolving}, {0, Act::CloseConnecting}, {0, Act::CloseConnection},
     {0, Act::CloseConnection}},
    /* 7 */ {{0, Act::None}, {0, Act::None}, {0, Act::None}, {3, Act::None}, {4, Act::None}},
    /* 8 lookup or socket failed */
    {{0, Act::None}, {0, Act::StartConnect}, {0, Act::None}, {0, Act::None}, {0, Act::None}},
    /* 9 connect failed */
    {{0, Act::None}, {0, Act::None}, {0, Act::TakeConnection}, {0, Act::None}, {0, Act::None}},
    /* 10 socket error or closed */
    {{0, Act::None}, {0, Act::None}, {0, Act::None}, {0, Act::ReportFailure}, {0, Act::ReportFailure}},
    /* 11 */ {kDash[0], kDash[1], kDash[2], kDash[3], kDash[4]},
    /* 12 */ {kDash[0], kDash[1], kDash[2], kDash[3], kDash[4]},
    /* 13 */ {kDash[0], kDash[1], kDash[2], kDash[3], kDash[4]},
    /* 14 */ {kDash[0], kDash[1], kDash[2], kDash[3], {3, Act::None}},
};

bool is_failure_event(uint8_t code) {
  return code == kEvLookupFailed || code == kEvConnectFailed || code == kEvSocketError;
}

// The connect turn is one for every program that uses the library.
bool other_connecting(const Session& s) { return table_other_connecting(s); }

bool fail_with(Session& s, uint16_t result) {
  if (s.call) s.call->result = result;
  return false;
}

void destroy_window(Session& s) {
  if (s.window && IsWindow(s.window)) DestroyWindow(s.window);
  s.window = 0;
}

void close_socket_handle(Session& s) {
  if (s.socket != INVALID_SOCKET) closesocket(s.socket);
  s.socket = INVALID_SOCKET;
}

void mark_closed(Session& s) {
  s.status = kStClosed;
  destroy_window(s);
}

void post_connect_failure(Session& s) {
  s.status &= static_cast<uint16_t>(~(kStSelectPending | kStConnecting));
  s.status |= kStConnectFailed;
  post_event(s, kEvConnectFailed);
}

bool connect_socket(Session& s) {
  if (WSAAsyncSelect(s.socket, s.window, kMsgSocket, FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE) != 0) {
    record_error(s, kStepSelect, WSAGetLastError(), false);
    post_connect_failure(s);
    return true;
  }
  s.status |= kStSelectPending;
  sockaddr_in sin{};
  std::memcpy(&sin, s.address.data(), sizeof sin);
  if (connect(s.socket, reinterpret_cast<const sockaddr*>(&sin), sizeof sin) == SOCKET_ERROR) {
    const int err = WSAGetLastError();
    if (err != WSAEWOULDBLOCK && err != WSAENOTCONN) {
      record_error(s, kStepConnect, err, false);
      post_connect_failure(s);
    }
  }
  return true;
}

void fill_address(Session& s, uint32_t addr_network) {
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_port = htons(lib().settings.port);
  sin.sin_addr.s_addr = addr_network;
  std::memcpy(s.address.data(), &sin, sizeof sin);
}

bool start_socket(Session& s) {
  s.telnet_state = 0;
  s.subneg_state = 0;
  s.socket = socket(AF_INET, SOCK_STREAM, 0);
  if (s.socket == INVALID_SOCKET) {
    record_error(s, kStepSocket, WSAGetLastError(), false);
    s.status |= kStLookupFailed;
    post_event(s, kEvLookupFailed);
    return true;
  }
  const uint32_t a = inet_addr(s.host.c_str());
  if (a != INADDR_NONE) {
    fill_address(s, a);
    s.status |= kStAddressKnown;
    post_event(s, kEvAddressKnown);
    return true;
  }
  fill_address(s, 0);
  s.lookup = WSAAsyncGetHostByName(s.window, kMsgLookup, s.host.c_str(), s.host_entry.data(),
                                   static_cast<int>(s.host_entry.size()));
  if (!s.lookup) {
    record_error(s, kStepLookupStart, WSAGetLastError(), false);
    s.status |= kStLookupFailed;
    post_event(s, kEvLookupFailed);
    return true;
  }
  s.status |= kStLookupPending;
  return true;
}

// One send of what remains of a node. false when the node is still partly
// sent (kept for the next try).
bool send_node(Session& s, Node& node) {
  const int left = node.length - node.pos;
  if (left <= 0) return true;
  const int n = send(s.socket, reinterpret_cast<const char*>(node.data.data() + node.pos), left, 0);
  if (n == SOCKET_ERROR) {
    const int err = WSAGetLastError();
    if (!record_error(s, kStepSend, err, false) || err == WSAENOTCONN) {
      node.flags |= kRbPartlySent;
      return false;
    }
    s.status |= kStSocketError;
    post_event(s, kEvSocketError);
    return true;  // the node is dropped with the connection
  }
  node.pos = static_cast<uint16_t>(node.pos + n);
  if (n > 0) s.send_progress = GetTickCount();
  if (node.pos < node.length) {
    node.flags |= kRbPartlySent;
    return false;
  }
  node.flags &= static_cast<uint8_t>(~kRbPartlySent);
  return true;
}

// Sends the oldest node of a pool's queue; a partly sent one goes back to
// the head and the event comes again.
void send_oldest(Session& s, Pool& p, bool copy_for_trace) {
  if (p.queue.empty()) return;
  const int n = p.queue.front();
  Node& node = p.nodes[static_cast<size_t>(n)];
  if (copy_for_trace && node.pos == 0 && node.length <= kTraceCopy) {
    std::memcpy(s.sent_copy.data(), node.data.data(), node.length);
    s.sent_length = node.length;
    s.sent_waiting = true;
  }
  if (!send_node(s, node)) {
    post_event(s, kEvOutputQueued);
    return;
  }
  pool_give(p, n);
  // One event sends one node; more waiting need another turn.
  if (!p.queue.empty()) post_event(s, kEvOutputQueued);
}

bool deliver_record(Session& s) {
  Call* c = s.call;
  if (s.recv.queue.empty()) {
    if (c) c->what = kWrSend;
    return true;
  }
  const int n = s.recv.queue.front();
  Node& node = s.recv.nodes[static_cast<size_t>(n)];
  const bool ends = (node.flags & kRbEndsRecord) != 0;
  const uint16_t left = static_cast<uint16_t>(node.length - node.taken);
  if (!c || !c->buffer || (c->max_length == 0 && left > 0)) return fail_with(s, kAdPieceTooLong);
  // A piece longer than the caller's buffer goes out in parts.
  const uint16_t part = std::min(left, c->max_length);
  std::memcpy(c->buffer, node.data.data() + node.taken, part);
  node.taken = static_cast<uint16_t>(node.taken + part);
  c->length = part;
  if (node.taken < node.length) {
    c->what = kWrIncomplete;
    return true;
  }
  c->what = ends ? kWrComplete : kWrIncomplete;
  if (s.current == n) s.current = -1;
  pool_give(s.recv, n);
  if (ends) s.record_complete = true;
  return true;
}

bool drop_records(Session& s) {
  pool_drain(s.recv);
  s.current = -1;
  return true;
}

// Sends what is still queued, once, so a record framed just before the
// close is not lost; then ends both directions.
bool close_socket_graceful(Session& s) {
  if (s.socket == INVALID_SOCKET) return true;
  bool ok = true;
  if (!(s.status & (kStPeerClosed | kStSocketError))) {
    for (Pool* p : {&s.neg, &s.send}) {
      while (!p->queue.empty()) {
        const int n = p->queue.front();
        if (!send_node(s, p->nodes[static_cast<size_t>(n)])) break;
        pool_give(*p, n);
      }
    }
  }
  if (!(s.status & kStPeerClosed)) {
    if (WSAAsyncSelect(s.socket, s.window, 0, 0) != 0) ok = false;
    if (shutdown(s.socket, SD_BOTH) != 0) ok = false;
  }
  if (closesocket(s.socket) != 0) ok = false;
  if (!ok) record_error(s, kStepClose, WSAGetLastError(), false);
  s.socket = INVALID_SOCKET;
  return ok;
}

bool run_action(Session& s, Act a) {
  switch (a) {
    case Act::None: return true;
    case Act::StartSocket: return start_socket(s);
    case Act::StartConnect:
      if (s.status & kStLookupFailed) {
        s.status = 0;
        return fail_with(s, kAdTcpFailure);
      }
      s.status &= static_cast<uint16_t>(~kStAddressKnown);
      return connect_socket(s);
    case Act::TakeConnection:
      if (!(s.status & kStConnectFailed)) {
        s.connected_notice = true;
        return true;
      }
      s.status = 0;
      return fail_with(s, kAdTcpFailure);
    case Act::DropOutput: pool_drain(s.send); return true;
    case Act::DropRecords:
      if (s.state == kCsNegotiating) {
        // The options already hold what a session needs and only the
        // "complete" event is still queued: the record is the host's first
        // screen, not early data.
        if (s.negotiated) {
          s.state = kCsReady;
          return deliver_record(s);
        }
        drop_records(s);
        return fail_with(s, kAdEarlyRecordsDropped);
      }
      return drop_records(s);
    case Act::SendNegotiation: send_oldest(s, s.neg, true); return true;
    case Act::SendQueued:
      send_oldest(s, s.neg, true);
      send_oldest(s, s.send, false);
      return true;
    case Act::DeliverRecord: return deliver_record(s);
    case Act::CloseIdle: mark_closed(s); return true;
    case Act::CloseResolving:
      if (s.status & kStLookupPending) {
        s.status &= static_cast<uint16_t>(~kStLookupPending);
        WSACancelAsyncRequest(s.lookup);
        s.lookup = 0;
      }
      close_socket_handle(s);
      mark_closed(s);
      return true;
    case Act::CloseConnecting:
      close_socket_handle(s);
      mark_closed(s);
      return true;
    case Act::CloseConnection:
      // A failing socket call is recorded (step 0) but the close completes:
      // the descriptor is gone either way.
      close_socket_graceful(s);
      mark_closed(s);
      return true;
    case Act::ReportFailure:
      s.status = 0;
      return fail_with(s, kAdTcpFailure);
  }
  return fail_with(s, kAdNoTransition);
}

Session* session_of_window(HWND hwnd) {
  for (int i = 0; i < kSessions; ++i) {
    Session* s = session_at(i);
    if (s && s->window == hwnd) return s;
  }
  return nullptr;
}

void on_lookup(Session& s, WPARAM wp, LPARAM lp) {
  const int error = HIWORD(static_cast<DWORD>(lp));
  s.lookup = 0;
  s.status &= static_cast<uint16_t>(~kStLookupPending);
  if (record_error(s, kStepLookup, error, true)) {
    s.status |= kStLookupFailed;
    post_event(s, kEvLookupFailed);
    return;
  }
  (void)wp;
  hostent he{};
  std::memcpy(&he, s.host_entry.data(), sizeof he);
  uint32_t addr = 0;
  if (he.h_addr_list && he.h_addr_list[0]) std::memcpy(&addr, he.h_addr_list[0], 4);
  fill_address(s, addr);
  s.status |= kStAddressKnown;
  post_event(s, kEvAddressKnown);
}

void on_socket(Session& s, LPARAM lp) {
  const int event = LOWORD(static_cast<DWORD>(lp));
  const int error = HIWORD(static_cast<DWORD>(lp));
  switch (event) {
    case FD_CONNECT:
      // The connect is over either way: another session may start its own.
      s.status &= static_cast<uint16_t>(~(kStSelectPending | kStConnecting));
      if (record_error(s, kStepConnectNotice, error, true)) {
        s.status |= kStConnectFailed;
        post_event(s, kEvConnectFailed);
      } else {
        s.status |= kStConnected;
        post_event(s, kEvConnected);
      }
      break;
    case FD_READ:
      s.status &= static_cast<uint16_t>(~kStConnecting);
      if (record_error(s, kStepReceive, error, true)) {
        s.status |= kStSocketError;
        post_event(s, kEvSocketError);
        break;
      }
      if (!(s.status & (kStPeerClosed | kStClosed))) read_socket(s, kStepReceive);
      note_pending(s);
      break;
    case FD_CLOSE:
      if (s.status & (kStPeerClosed | kStClosed)) break;
      read_socket(s, kStepSend);
      if (record_error(s, kStepReceive, error, true)) {
        // A reset: what was read is kept, the connection has failed.
        s.status |= kStSocketError;
        post_event(s, kEvSocketError);
      }
      if (!(s.status & kStClosed)) {
        WSAAsyncSelect(s.socket, s.window, 0, 0);
        s.status |= kStPeerClosed;
      }
      break;
    default: break;
  }
}

}  // namespace

MachineCell machine_cell(uint16_t state, uint8_t event) {
  if (state > kCsReady || event >= kEventCount) return {state, Act::None};
  return kMachine[event][state];
}

bool record_error(Session& s, uint16_t step, int error, bool from_notice) {
  if (error == 0 || error == WSAEWOULDBLOCK || (from_notice && error == WSAENOTCONN)) {
    s.primary = 0;
    s.secondary = 0;
    return false;
  }
  s.primary = step;
  s.secondary = error >= 10000 ? static_cast<uint32_t>(error - 10000) : static_cast<uint32_t>(error);
  return error != WSAENOTCONN;
}

bool post_event(Session& s, uint8_t code) {
  if (code == kEvAddressKnown) {
    if (other_connecting(s)) {
      s.status |= kStDeferredConnect;
      return true;
    }
    s.status |= kStConnecting;
    table_publish();
  }
  if (code == kEvOutputQueued) {
    for (int i : s.event_queue)
      if (s.events[static_cast<size_t>(i)].code == kEvOutputQueued) return true;
  }
  const Event e{code, s.primary, s.secondary};
  if (s.event_free.empty()) {
    // A failure must reach the caller even when the queue is full.
    if (is_failure_event(code) && !s.failure_lost) {
      s.failure_lost = true;
      s.lost_failure = e;
    }
    return false;
  }
  const int n = s.event_free.front();
  s.event_free.pop_front();
  s.events[static_cast<size_t>(n)] = e;
  s.event_queue.push_back(n);
  return true;
}

bool run_machine(Session& s, uint8_t event) {
  const MachineCell cell = machine_cell(s.state, event);
  const uint16_t before = s.state;
  if (!run_action(s, cell.action)) return false;
  // An action may have moved the state itself (a record that ends the
  // negotiation); otherwise the row says where to go.
  if (s.state == before) s.state = cell.next;
  return true;
}

bool check_deadline(Session& s) {
  if (!s.deadline || s.state >= kCsReady || (s.status & kStClosed)) return false;
  if (static_cast<int32_t>(GetTickCount() - s.deadline) < 0) return false;
  s.deadline = 0;
  const uint16_t step = s.state == kCsResolving && (s.status & kStLookupPending) ? kStepLookup
                        : s.state <= kCsConnecting                              ? kStepConnectNotice
                                                                                : kStepReceive;
  s.status = 0;
  if (s.call) {
    s.call->primary = step;
    s.call->secondary = kTimedOut;
  }
  return !fail_with(s, kAdTcpFailure);
}

bool check_send_stall(Session& s) {
  if (s.send.queue.empty() || !s.timeout_ms || (s.status & kStClosed)) return false;
  if (GetTickCount() - s.send_progress < s.timeout_ms) return false;
  if (s.call) {
    s.call->primary = kStepSend;
    s.call->secondary = kTimedOut;
  }
  return !fail_with(s, kAdTcpFailure);
}

bool pump_event(Session& s) {
  // A connect that ended here frees the turn for the other programs.
  table_publish();
  if (s.status & kStDeferredConnect) {
    if (!other_connecting(s)) {
      s.status &= static_cast<uint16_t>(~kStDeferredConnect);
      if (s.timeout_ms) s.deadline = GetTickCount() + s.timeout_ms;
      post_event(s, kEvAddressKnown);
    }
    return true;
  }
  if (check_deadline(s) || check_send_stall(s)) return false;
  Event e;
  if (!s.event_queue.empty()) {
    const int n = s.event_queue.front();
    s.event_queue.pop_front();
    e = s.events[static_cast<size_t>(n)];
    s.event_free.push_back(n);
  } else if (s.failure_lost) {
    s.failure_lost = false;
    e = s.lost_failure;
  } else {
    return true;
  }
  if (s.call) {
    s.call->primary = e.primary;
    s.call->secondary = e.secondary;
  }
  return run_machine(s, e.code);
}

bool build_pools(Session& s) {
  const Settings& st = lib().settings;
  // The chunk being read takes one buffer and its pieces at least one more.
  const int count = st.buffer_count ? std::max<int>(st.buffer_count, 2) : 0;
  s.buffer_size = st.buffer_size;
  if (!pool_build(s.recv, count, st.buffer_size + 9)) return false;
  if (!pool_build(s.send, 1, kSendBufferBytes)) return false;
  if (!pool_build(s.neg, kNegNodes, kNegBufferBytes)) return false;
  s.event_queue.clear();
  s.event_free.clear();
  for (int i = 0; i < kEventNodes; ++i) s.event_free.push_back(i);
  s.host_entry.assign(kHostEntrySize, 0);
  return true;
}

void release_session(Session& s) {
  if (s.lookup) WSACancelAsyncRequest(s.lookup);
  s.lookup = 0;
  close_socket_handle(s);
  destroy_window(s);
  delete &s;
}

// Parses the rest of a waiting chunk; true when it is all used.
bool finish_chunk(Session& s) {
  if (s.chunk < 0) return true;
  Node& node = s.recv.nodes[static_cast<size_t>(s.chunk)];
  if (parse_bytes(s, std::span<const uint8_t>(node.data.data(), node.length), s.chunk_pos) ==
      Parse::Stalled)
    return false;
  pool_give(s.recv, s.chunk);
  s.chunk = -1;
  return true;
}

void stall(Session& s) {
  s.status |= kStReadingStalled;
  if (!(s.status & kStPeerClosed) && WSAAsyncSelect(s.socket, s.window, kMsgSocket, FD_WRITE | FD_CLOSE) != 0)
    record_error(s, kStepSelect, WSAGetLastError(), false);
}

void read_socket(Session& s, uint16_t error_step) {
  const Settings& st = lib().settings;
  for (int guard = 0; guard < 4096; ++guard) {
    if (!finish_chunk(s)) {
      stall(s);
      return;
    }
    if (s.eof || s.socket == INVALID_SOCKET || (s.status & kStClosed)) return;
    if ((st.max_records && s.recv.queue.size() >= st.max_records) || pool_free(s.recv) == 0) {
      stall(s);
      return;
    }
    const int n = pool_take(s.recv);
    Node& node = s.recv.nodes[static_cast<size_t>(n)];
    const int want = std::min<int>(s.buffer_size, static_cast<int>(node.data.size()));
    const int got = recv(s.socket, reinterpret_cast<char*>(node.data.data()), want, 0);
    if (got == SOCKET_ERROR) {
      const int err = WSAGetLastError();
      pool_give(s.recv, n);
      if (record_error(s, error_step, err, false)) {
        s.status |= kStSocketError;
        post_event(s, kEvSocketError);
      }
      return;
    }
    if (got == 0) {
      pool_give(s.recv, n);
      s.eof = true;
      return;
    }
    node.length = static_cast<uint16_t>(got);
    s.chunk = n;
    s.chunk_pos = 0;
    begin_chunk(s, std::span<const uint8_t>(node.data.data(), node.length));
  }
}

void refresh_reading(Session& s) {
  s.status &= static_cast<uint16_t>(~kStReadingStalled);
  read_socket(s, kStepReceive);
  if (s.status & (kStReadingStalled | kStPeerClosed | kStClosed)) return;
  if (s.socket != INVALID_SOCKET &&
      WSAAsyncSelect(s.socket, s.window, kMsgSocket, FD_READ | FD_WRITE | FD_CLOSE) != 0)
    record_error(s, kStepSelect, WSAGetLastError(), false);
}

void note_pending(Session& s) {
  if (s.pending_posted || s.recv.queue.empty() || !s.window) return;
  s.pending_posted = PostMessage(s.window, kMsgPending, 0, 0) != 0;
}

LRESULT event_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kMsgPending) {
    if (Session* s = session_of_window(hwnd)) s->pending_posted = false;
    return 0;
  }
  if (msg == kMsgLookup || msg == kMsgSocket) {
    Session* s = session_of_window(hwnd);
    if (s && msg == kMsgLookup && s->lookup && wp == s->lookup) {
      on_lookup(*s, wp, lp);
      return (s->status & kStLookupFailed) ? 0 : 1;
    }
    if (s && msg == kMsgSocket && s->socket != INVALID_SOCKET && wp == static_cast<WPARAM>(s->socket)) {
      on_socket(*s, lp);
      return 0;
    }
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

}  // namespace tn
