// VTN5250: the adapter interface over TN5250. Each conversation is one
// Telnet connection: the allocate opens it, the send entry point frames
// and queues one record, the receive entry point hands out received record
// pieces and status one thing a call, the deallocate closes and frees it.
// Also here: the library start and end, the 32-slot session table and the
// library-wide settings of fTCPINIT.
//
// DESIGN: the session table is the desktop's: its slots (taken or free,
// the owning program, connecting or not) live in a shared segment, so the
// 32 sessions and the one-connect-at-a-time rule count every program that
// uses the library; each session record stays with the program that
// allocated it. Settings are per program. Conversation ids are the slot
// number plus one, since the display treats id 0 as "no conversation".
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "tnsession.h"
#include "win/gdi.h"
#include "win/module.h"
#include "win/net.h"
#include "win/shared_segment.h"
#include "win/time.h"
#include "win/user.h"

namespace tn {
namespace {

// State of this process alone: settings, the local slot table and the start-up flags. Slots hold
// session pointers, which mean nothing to another program, so only the taken and connecting marks
// go to the shared segment.
Library g_lib;

// The shared table: 8 bytes a slot, state (1 free, 2 taken), connecting
// (0 or 1), two spare bytes, the owner's process id (little-endian).
constexpr size_t kSharedRow = 8;
// Null until shared_table first opens the segment, and again after library_end. A failed open
// leaves it null, so the next call tries again.
nbwin::SharedSegment* g_shared = nullptr;

// Writes just the state byte of each whole row; a remainder shorter than 8 bytes is left alone.
void init_shared(uint8_t* data, size_t size) {
  for (size_t at = 0; at + kSharedRow <= size; at += kSharedRow) data[at] = 1;
}

// May return null when the segment cannot be opened. The table functions below check for that:
// claiming then falls back to the local table, and releasing and publishing do nothing.
nbwin::SharedSegment* shared_table() {
  if (!g_shared) g_shared = nbwin::shared_segment_open("vtn5250-sessions", kSessions * kSharedRow, &init_shared);
  return g_shared;
}

// Rebuilds the number byte by byte, so alignment does not matter: bytes 34 12 00 00 (hex) give
// 0x1234, process 4660.
uint32_t row_pid(const uint8_t* row) {
  return static_cast<uint32_t>(row[4]) | (static_cast<uint32_t>(row[5]) << 8) |
         (static_cast<uint32_t>(row[6]) << 16) | (static_cast<uint32_t>(row[7]) << 24);
}

// A slot counts as taken while its program lives.
bool row_taken(const uint8_t* row) {
  if (row[0] != 2) return false;
  // Signal 0 delivers nothing and just tests whether the process exists. Any error other than
  // ESRCH, such as a lack of permission, still means it exists. The test for a positive pid comes
  // first because kill treats 0 and negative numbers as process groups. A row left by a program
  // that died therefore counts as free without any cleanup.
  const auto pid = static_cast<pid_t>(row_pid(row));
  return pid > 0 && (pid == getpid() || kill(pid, 0) == 0 || errno != ESRCH);
}

// Ids run from 1 to 32 and map to slots 0 to 31. The range test must come before the subtraction,
// since id 0 would wrap around.
Session* find(uint32_t id) {
  if (id < 1 || id > kSessions) return nullptr;
  Slot& slot = g_lib.table[id - 1];
  return slot.state == 2 ? slot.session : nullptr;
}

// Forgets the session pointer without deleting the session, so callers run release_session first.
void free_slot(uint32_t id) {
  if (id < 1 || id > kSessions) return;
  g_lib.table[id - 1] = Slot{};
  table_release(static_cast<int>(id - 1));
}

// The caller's out-values at the end of a call.
void put_codes(const Call& c, uint16_t* primary, uint32_t* secondary) {
  if (primary) *primary = c.primary;
  if (secondary) *secondary = c.secondary;
}

// When nothing is copied, because the bytes are too many or no trace buffer was given,
// trace_length stays unwritten.
bool copy_trace(const uint8_t* from, uint16_t length, uint8_t* trace, uint16_t* trace_length) {
  if (length > kTraceCopy || !trace) return false;
  std::memcpy(trace, from, length);
  if (trace_length) *trace_length = length;
  return true;
}

// A socket error does not count here: its queued event must still go through pump_event, which
// hands the recorded error codes to the caller.
bool closed_for_good(const Session& s) {
  if (s.status & kStSocketError) return false;
  if (s.status & kStClosed) return true;
  // The host has closed: what it sent before is delivered first.
  return (s.status & kStPeerClosed) && s.eof && s.chunk < 0 && s.recv.queue.empty();
}

// Our own close also sets the state back to 0, which is below kCsReady, so kStClosed is tested
// first to keep it from looking like a broken negotiation.
bool closed_early(const Session& s) {
  return !(s.status & kStClosed) && (s.mid_record || s.state < kCsReady);
}

// A negotiation reply we sent, reported once as information with its bytes.
bool report_sent_negotiation(Session& s, Call& c, uint8_t* trace, uint16_t* trace_length) {
  // send_oldest fills sent_copy just before it sends a reply. There is room for one, so callers
  // report it before they pump another event that could overwrite it.
  if (!s.sent_waiting) return false;
  c.result = kAdInformation;
  c.primary = kApSentNegotiation;
  copy_trace(s.sent_copy.data(), s.sent_length, trace, trace_length);
  s.sent_waiting = false;
  return true;
}

// Negotiation from the host with no data behind it, reported the same way.
bool report_received_negotiation(Session& s, Call& c, uint8_t* trace, uint16_t* trace_length) {
  // Both flags are needed: negotiation that arrived together with data is not reported here.
  if (!s.recv_waiting || !s.commands_only) return false;
  c.result = kAdInformation;
  c.primary = kApReceivedNegotiation;
  copy_trace(s.recv_copy.data(), s.recv_length, trace, trace_length);
  s.recv_waiting = false;
  s.commands_only = false;
  return true;
}

bool register_class() {
  WNDCLASS probe{};
  // Registering a class name twice fails, so an existing class counts as success. That lets
  // ensure_started call this on each allocate.
  if (GetClassInfo(g_lib.instance, "VLM5250", &probe)) return true;
  WNDCLASS wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
  wc.lpfnWndProc = event_proc;
  wc.hInstance = g_lib.instance;
  wc.hIcon = LoadIcon(g_lib.instance, "VLM5250");
  wc.hCursor = LoadCursor(0, IDC_ARROW);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = "VLM5250";
  return RegisterClass(&wc) != 0;
}

}  // namespace

Library& lib() { return g_lib; }

// Returns a slot from 0 to 31, or -1 when none is free. It marks the shared row but not
// g_lib.table; the caller must fill that entry itself.
int table_claim() {
  nbwin::SharedSegment* t = shared_table();
  if (!t) {
    for (int i = 0; i < kSessions; ++i)
      if (g_lib.table[static_cast<size_t>(i)].state != 2) return i;
    return -1;
  }
  // The lock covers both the search and the marking; otherwise two programs could pick the same
  // free row.
  nbwin::SharedSegmentLock lock(t);
  uint8_t* d = nbwin::shared_segment_data(t);
  for (int i = 0; i < kSessions; ++i) {
    uint8_t* row = d + static_cast<size_t>(i) * kSharedRow;
    // The local table is checked as well, since a slot claimed while the segment could not be
    // opened has no mark in the shared row.
    if (row_taken(row) || g_lib.table[static_cast<size_t>(i)].state == 2) continue;
    const auto pid = static_cast<uint32_t>(getpid());
    row[0] = 2;
    // Clears a connecting mark that a dead owner may have left; under our live process id it would
    // block the other programs.
    row[1] = 0;
    for (int b = 0; b < 4; ++b) row[4 + b] = static_cast<uint8_t>(pid >> (8 * b));
    return i;
  }
  return -1;
}

void table_release(int slot) {
  nbwin::SharedSegment* t = shared_table();
  if (!t || slot < 0 || slot >= kSessions) return;
  nbwin::SharedSegmentLock lock(t);
  uint8_t* row = nbwin::shared_segment_data(t) + static_cast<size_t>(slot) * kSharedRow;
  // The owner is compared so that a row now held by another program is left alone.
  if (row[0] == 2 && row_pid(row) == static_cast<uint32_t>(getpid())) {
    row[0] = 1;
    row[1] = 0;
  }
}

// Copies the connecting flag of each of our sessions into its shared row. post_event calls it as
// soon as a connect gets its turn, and pump_event calls it on entry, so a finished connect shows
// to other programs at this program's next pump.
void table_publish() {
  nbwin::SharedSegment* t = shared_table();
  if (!t) return;
  nbwin::SharedSegmentLock lock(t);
  uint8_t* d = nbwin::shared_segment_data(t);
  for (int i = 0; i < kSessions; ++i) {
    uint8_t* row = d + static_cast<size_t>(i) * kSharedRow;
    if (row[0] != 2 || row_pid(row) != static_cast<uint32_t>(getpid())) continue;
    const Session* s = session_at(i);
    row[1] = s && (s->status & kStConnecting) ? 1 : 0;
  }
}

// Our own sessions are judged by their live status, which also works without the segment; other
// programs are judged by their rows.
bool table_other_connecting(const Session& s) {
  for (int i = 0; i < kSessions; ++i) {
    const Session* o = session_at(i);
    if (o && o != &s && (o->status & kStConnecting)) return true;
  }
  nbwin::SharedSegment* t = shared_table();
  if (!t) return false;
  nbwin::SharedSegmentLock lock(t);
  const uint8_t* d = nbwin::shared_segment_data(t);
  for (int i = 0; i < kSessions; ++i) {
    const uint8_t* row = d + static_cast<size_t>(i) * kSharedRow;
    // Rows with our process id are skipped: one may belong to the asking session, and the loop
    // above has covered the rest. row_taken keeps a program that died while connecting from
    // holding the turn for ever.
    if (row_pid(row) != static_cast<uint32_t>(getpid()) && row[1] && row_taken(row)) return true;
  }
  return false;
}

// Takes the slot number counted from 0, unlike find, which takes a conversation id.
Session* session_at(int slot) {
  if (slot < 0 || slot >= kSessions) return nullptr;
  const Slot& s = g_lib.table[static_cast<size_t>(slot)];
  return s.state == 2 ? s.session : nullptr;
}

// The table is wiped on the first start alone, since a later call may come while conversations are
// open.
bool ensure_started() {
  if (!g_lib.started) {
    for (Slot& s : g_lib.table) s = Slot{};
    g_lib.started = true;
  }
  // The class may have gone with a desktop reset; a session needs it.
  g_lib.class_registered = register_class();
  return g_lib.class_registered;
}

void library_end() {
  for (int i = 0; i < kSessions; ++i) {
    if (Session* s = session_at(i)) {
      // The close needs a Call for any result it writes. This one lives for one loop pass, which
      // is enough because the session is deleted within it.
      Call c;
      s->call = &c;
      if (!(s->status & kStClosed)) run_machine(*s, kEvClose);
      release_session(*s);
      table_release(i);
    }
    g_lib.table[static_cast<size_t>(i)] = Slot{};
  }
  // Comes after the loop because a class cannot be unregistered while windows of it exist, and
  // release_session destroys them.
  if (g_lib.class_registered) UnregisterClass("VLM5250", g_lib.instance);
  g_lib.class_registered = false;
  g_lib.started = false;
  // Must follow the last table_release, which would open the segment again through shared_table.
  nbwin::shared_segment_close(g_shared);  // the library may be unloaded next
  g_shared = nullptr;
}

}  // namespace tn

void tn5250_reset_for_tests() {
  tn::library_end();
  // library_end keeps the settings, so they are put back to their defaults separately.
  tn::g_lib.settings = tn::Settings{};
}

using namespace tn;

extern "C" {

LRESULT TN5250EVENTPROC(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return event_proc(hwnd, msg, wp, lp); }

int LibMain(HINSTANCE instance, WORD, WORD, LPSTR) {
  // Must be set before ensure_started, which registers the window class under this instance.
  g_lib.instance = instance;
  return ensure_started() ? 1 : 0;
}

int WEP(int) {
  library_end();
  return 1;
}

// FAPPCVER, FAPPCGETXLAT and FAPPCSYSLIST report success without touching the memory they are
// given.
AdapterResult FAPPCVER(uint8_t*) { return kAdOk; }
AdapterResult FAPPCISRTRLOADED(HWND) { return 1; }
AdapterResult FAPPCGETXLAT(uint16_t, uint8_t*) { return kAdOk; }
AdapterResult FAPPCSYSLIST(uint32_t, uint8_t*) { return kAdOk; }

AdapterResult FAPPCTPSTARTED(const char*, const char*, uint8_t* tp_id, uint16_t* primary,
                             uint32_t* secondary) {
  static const uint8_t kTn5250[6] = {0xE3, 0xD5, 0xF5, 0xF2, 0xF5, 0xF0};
  // The caller's buffer must hold six bytes; no terminator is written.
  if (tp_id) std::memcpy(tp_id, kTn5250, sizeof kTn5250);
  if (primary) *primary = 0;
  if (secondary) *secondary = 0;
  return kAdOk;
}

AdapterResult FAPPCTPENDED(const uint8_t*, uint16_t, uint16_t* primary, uint32_t* secondary) {
  if (primary) *primary = 0;
  if (secondary) *secondary = 0;
  return kAdOk;
}

AdapterResult FTCPINIT(uint16_t buffer_size, uint16_t buffer_count, uint16_t max_records, uint16_t time_out,
                       uint16_t port) {
  // Buffer size, buffer count and time-out are taken over when a conversation is allocated. The
  // record limit is read at each socket read and the port when an address is filled in, so a
  // change can reach conversations already open.
  g_lib.settings = Settings{buffer_size, buffer_count, max_records, time_out, port};
  return 1;
}

AdapterResult FTCPIPCLEANUP(uint32_t* count) {
  if (!count) return 1;
  // Winsock wants one WSACleanup for each successful WSAStartup, and the loop stops at the first
  // failure. A count of 3 allows up to 14 calls. The sum is 64 bits wide because a count near the
  // 32-bit limit would otherwise wrap to a small number.
  const uint64_t calls = static_cast<uint64_t>(*count) + 11;
  for (uint64_t i = 0; i < calls; ++i)
    if (WSACleanup() != 0) break;
  *count = 0;
  return 1;
}

// Success means that the opening has begun, not that the host has answered. Later receive and send
// calls pump the events that connect and negotiate, and FAPPCRCVIMMD reports kAdConnected. The
// conversation id is valid only with kAdOk.
AdapterResult FAPPCALLOCATE(HWND, const uint8_t*, uint16_t, uint16_t, uint16_t, const char* system,
                            const char*, const char*, const char*, const char*, uint16_t pip_length,
                            const uint8_t* pip, uint32_t* conversation_id, uint16_t* primary,
                            uint32_t* secondary) {
  if (!system || !*system) return kAdNoHostName;
  if (!ensure_started()) return kAdNoSocketWindow;
  Session* s = new (std::nothrow) Session;
  if (!s) return kAdNoSessionMemory;
  const int slot = table_claim();
  if (slot < 0) {
    delete s;
    return kAdAllSessionsInUse;
  }
  g_lib.table[static_cast<size_t>(slot)] = Slot{2, s};
  const uint32_t id = static_cast<uint32_t>(slot + 1);
  if (conversation_id) *conversation_id = id;
  Call c;
  if (primary) *primary = 0;
  if (secondary) *secondary = 0;
  // The one way out after the slot is taken. The codes are copied first, then the session is
  // deleted and its slot freed, so s must not be used afterwards.
  auto give_up = [&](AdapterResult r) {
    put_codes(c, primary, secondary);
    s->call = nullptr;
    release_session(*s);
    free_slot(id);
    return r;
  };
  s->call = &c;
  // The start-up request must hold the device type and model.
  s->terminal = pip ? terminal_type(std::span<const uint8_t>(pip, pip_length)) : std::string();
  if (s->terminal.empty()) return give_up(kAdNoTerminalType);
  if (!build_pools(*s)) return give_up(kAdNoPools);
  WSADATA wsa{};
  const int rc = WSAStartup(MAKEWORD(1, 1), &wsa);
  if (rc != 0) {
    c.primary = kStepStartup;
    // Same shortening as in record_error: 10091 is reported as 91.
    c.secondary = rc >= 10000 ? static_cast<uint32_t>(rc - 10000) : static_cast<uint32_t>(rc);
    return give_up(kAdTcpFailure);
  }
  // The low byte is the major version, so 1.0 is refused while 1.1 and 2.2 pass.
  if (LOBYTE(wsa.wVersion) == 0 || (LOBYTE(wsa.wVersion) == 1 && HIBYTE(wsa.wVersion) == 0))
    return give_up(kAdOldSockets);
  s->window = CreateWindow("VLM5250", "TN5250", WS_OVERLAPPED, 100, 100, 500, 500, 0, 0, g_lib.instance,
                           nullptr);
  if (!s->window) return give_up(kAdNoSocketWindow);
  build_indexes();
  // The string copy can run out of memory, and the exception must not leave a function with C
  // linkage.
  try {
    s->host = system;
  } catch (...) {
    return give_up(kAdNoSessionMemory);
  }
  s->state = kCsIdle;
  s->timeout_ms = static_cast<uint32_t>(g_lib.settings.timeout_s ? g_lib.settings.timeout_s : kTimeoutDefaultS) *
                  1000u;
  // One deadline covers lookup, connect and negotiation; check_deadline ignores it once the state
  // is kCsReady. pump_event restarts it when a connect that waited for its turn may go on.
  s->deadline = GetTickCount() + s->timeout_ms;
  // The window and host name must be ready by now, because start_socket uses both. If the socket
  // or lookup cannot be started, the failure is queued and reaches the caller through a later
  // pump.
  if (!run_machine(*s, kEvOpen)) return give_up(kAdTcpFailure);
  s->call = nullptr;
  put_codes(c, primary, secondary);
  return kAdOk;
}

AdapterResult FAPPCRCVIMMD(const uint8_t*, uint32_t id, uint16_t, uint16_t max_length, uint8_t* buffer,
                           uint16_t* length, uint8_t* what, uint8_t* rts, uint16_t* primary,
                           uint32_t* secondary, uint8_t* trace, uint16_t* trace_length) {
  Session* s = find(id);
  if (!s) return kAdUnknownConversation;
  Call c;
  c.max_length = max_length;
  c.buffer = buffer;
  s->call = &c;
  if (rts) *rts = 0;
  // The lambda lets each early return end in the common tail below, which detaches the local Call
  // from the session and fills the out-values.
  [&] {
    if (s->connected_notice) {
      s->connected_notice = false;
      c.result = kAdConnected;
      return;
    }
    if (closed_for_good(*s)) {
      c.result = kAdTcpFailure;
      c.primary = kStepClosed;
      c.secondary = 0;
      // Only a close between whole records after the negotiation is the
      // host's normal end; a half record or negotiation is a failure.
      if (closed_early(*s)) {
        c.primary = kStepSend;
        c.secondary = kClosedEarly;
      }
      return;
    }
    if (report_sent_negotiation(*s, c, trace, trace_length)) return;
    // On false, the machine or a time-out check has already put the result and codes into c.
    if (!pump_event(*s)) return;
    // The connection made by this event is news before any negotiation.
    if (s->connected_notice) {
      s->connected_notice = false;
      c.result = kAdConnected;
      return;
    }
    if (report_received_negotiation(*s, c, trace, trace_length)) return;
    // Earlier calls may have freed buffers, so a paused read is tried again before the queue is
    // examined.
    if (s->status & kStReadingStalled) refresh_reading(*s);
    if (!s->recv.queue.empty()) {
      // The deliver event skips the queue and runs at once. A 500-byte piece with max_length 200
      // goes out as 200, 200 and 100 bytes over three calls, the first two marked kWrIncomplete.
      run_machine(*s, kEvDeliver);
      note_pending(*s);
      return;
    }
    if (buffer && max_length) buffer[0] = 0;
    c.length = 0;
    // Reached only with no piece queued, so the turn is offered after the received data. Both
    // flags are cleared together and give one kWrSend.
    if (s->turn_request || s->record_complete) {
      s->turn_request = s->record_complete = false;
      c.what = kWrSend;
      return;
    }
    c.result = kAdInformation;
    c.primary = kApNoDataYet;
    c.what = kWrData;
  }();
  s->call = nullptr;
  if (length) *length = c.length;
  if (what) *what = c.what;
  put_codes(c, primary, secondary);
  return c.result;
}

AdapterResult FAPPCRCVWAIT(const uint8_t*, uint32_t, uint16_t, uint16_t, uint8_t*, uint16_t*, uint8_t*,
                           uint8_t*, uint16_t*, uint32_t*) {
  return kAdOk;
}

// A record goes from the pool through frame_record into the send queue, and the queued event sends
// it when its turn comes. A call with length 0 sends no new record but still pumps one event.
AdapterResult FAPPCSENDDATA(const uint8_t*, uint32_t id, uint16_t length, const uint8_t* data, uint8_t* rts,
                            uint16_t* primary, uint32_t* secondary, uint8_t* trace, uint16_t* trace_length) {
  Session* s = find(id);
  if (!s) return kAdUnknownConversation;
  Call c;
  s->call = &c;
  uint8_t request = 0;
  [&] {
    if (length > 0) {
      if (!data) {
        c.result = kAdInternal;
        return;
      }
      // The end record closes the connection and sends nothing.
      if (length >= 5 && data[4] == 0x40) {
        if (!(s->status & kStClosed)) run_machine(*s, kEvClose);
        request = 1;
        return;
      }
      if (closed_for_good(*s)) {
        c.result = kAdSendOnClosed;
        return;
      }
      // The send pool has a single node, so this fails until the previous record has gone out
      // completely.
      int n = pool_take(s->send);
      if (n < 0) {
        // The previous record is still going out: move it on, and if the
        // buffer is still taken answer "busy", which the caller retries.
        if (!pump_event(*s)) {
          request = 1;
          return;
        }
        n = pool_take(s->send);
        if (n < 0) {
          c.result = kAdVerbFailed;
          c.primary = kApBusy;
          c.secondary = 0;
          return;
        }
      }
      if (!frame_record(s->send.nodes[static_cast<size_t>(n)], std::span<const uint8_t>(data, length))) {
        // Without this the only send buffer would stay taken and later sends would answer busy.
        pool_give(s->send, n);
        c.result = kAdInternal;
        return;
      }
      pool_append(s->send, n);
      // Restarts the stall clock for a queue that was empty; otherwise check_send_stall would
      // count the idle time since the last send and could report a time-out at once.
      if (s->send.queue.size() == 1) s->send_progress = GetTickCount();
      post_event(*s, kEvOutputQueued);
    }
    if (closed_for_good(*s)) {
      c.result = kAdSendOnClosed;
      return;
    }
    // This return leaves the record just queued for a later call to send.
    if (report_sent_negotiation(*s, c, trace, trace_length)) return;
    if (!pump_event(*s)) {
      request = 1;
      return;
    }
    if (report_received_negotiation(*s, c, trace, trace_length)) return;
    // Tells the caller that received pieces are waiting to be fetched.
    request = s->recv.queue.empty() ? 0 : 1;
  }();
  s->call = nullptr;
  if (rts) *rts = request;
  put_codes(c, primary, secondary);
  return c.result;
}

AdapterResult FAPPCRTS(const uint8_t*, uint32_t id, uint16_t* primary, uint32_t* secondary) {
  Session* s = find(id);
  if (!s) return kAdUnknownConversation;
  // The next receive call that finds no piece queued answers kWrSend.
  s->turn_request = true;
  if (primary) *primary = s->primary;
  if (secondary) *secondary = s->secondary;
  return kAdOk;
}

AdapterResult FAPPCDEALLOC(const uint8_t*, uint32_t id, uint16_t, uint16_t*, uint32_t*) {
  Session* s = find(id);
  if (!s) return kAdUnknownConversation;
  Call c;
  s->call = &c;
  // The close tries once to send what is still queued. Its outcome does not change the result,
  // since the session is freed either way.
  if (!(s->status & kStClosed)) run_machine(*s, kEvClose);
  s->call = nullptr;
  release_session(*s);
  free_slot(id);
  return kAdOk;
}

AdapterResult FAPPCCONFIRM(const uint8_t*, uint32_t, uint8_t*, uint16_t*, uint32_t*) { return kAdOk; }
AdapterResult FAPPCCONFIRMED(const uint8_t*, uint32_t, uint16_t*, uint32_t*) { return kAdOk; }
AdapterResult FAPPCFLUSH(const uint8_t*, uint32_t, uint16_t*, uint32_t*) { return kAdOk; }
AdapterResult FAPPCGETATTR(const uint8_t*, uint32_t, uint8_t*, uint8_t*, uint8_t*, uint8_t*, uint16_t*,
                           uint32_t*) {
  return kAdOk;
}
AdapterResult FAPPCPPRCV(const uint8_t*, uint32_t, uint16_t*, uint32_t*) { return kAdOk; }
AdapterResult FAPPCSENDERR(const uint8_t*, uint32_t, uint8_t*, uint16_t*, uint32_t*) { return kAdOk; }

AdapterResult FAPPCUSERID(uint8_t* length, char*, const char*) {
  if (length) *length = 0;
  return kAdUserIdUnavailable;
}

// Names for binding without regard to case.
extern const WinModuleOrdinal win_module_ordinals[];
// A const array would be private to this file without the extern declaration before it. The entry
// with a null name ends the list.
const WinModuleOrdinal win_module_ordinals[] = {
    {1, "FAPPCVER"},       {2, "FAPPCISRTRLOADED"}, {3, "FAPPCGETXLAT"},  {4, "FAPPCSYSLIST"},
    {5, "FAPPCTPSTARTED"}, {6, "FAPPCTPENDED"},     {7, "FAPPCALLOCATE"}, {8, "FAPPCCONFIRM"},
    {9, "FAPPCCONFIRMED"}, {10, "FAPPCDEALLOC"},    {11, "FAPPCFLUSH"},   {12, "FAPPCGETATTR"},
    {13, "FAPPCPPRCV"},    {14, "FAPPCRCVIMMD"},    {15, "FAPPCRCVWAIT"}, {16, "FAPPCRTS"},
    {17, "FAPPCSENDDATA"}, {18, "FAPPCSENDERR"},    {19, "FAPPCUSERID"},  {20, "FTCPINIT"},
    {21, "FTCPIPCLEANUP"}, {22, "TN5250EVENTPROC"}, {0, nullptr},
};

}  // extern "C"
