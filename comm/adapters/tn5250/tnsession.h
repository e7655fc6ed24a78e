// The TN5250 adapter's inside: the session record with its pools and
// queues, the Telnet byte layer (negotiation, subnegotiation, record
// pieces, outbound framing), the connection machine and the library-wide
// session table and settings. The entry points (tnentry.cpp) are the only
// callers outside tests.
//
// DESIGN: every buffer is allocated when a session starts; nodes move
// between a pool and its queue by index, and a node can be given back to
// its pool only once. The byte machines and the connection machine are row
// tables turned into a state x input index. Socket notifications only fill
// buffers and queue events; the entry points run at most one event a call.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <vector>

#include "adapter.h"
#include "win/types.h"

namespace tn {

// Telnet bytes and options.
enum : uint8_t {
  kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kNop = 241, kSe = 240,
  kEor = 239,
  kOptBinary = 0, kOptEcho = 1, kOptSga = 3, kOptTtype = 24, kOptEorOpt = 25,
  kSubIs = 0, kSubSend = 1,
};

// Option bits, host and own.
enum : uint8_t { kBitBinary = 0x01, kBitEor = 0x02, kBitTtype = 0x04, kBitSga = 0x10 };

// Session status flags.
enum : uint16_t {
  kStAddressKnown = 0x0001,
  kStLookupPending = 0x0002,
  kStLookupFailed = 0x0004,
  kStSelectPending = 0x0008,
  kStConnected = 0x0010,
  kStConnectFailed = 0x0020,
  kStDeferredConnect = 0x0040,
  kStConnecting = 0x0080,
  kStSocketError = 0x0100,
  kStPeerClosed = 0x0200,
  kStClosed = 0x0400,
  kStReadingStalled = 0x0800,
  kStNewRecord = 0x1000,
};

// Connection states and events.
enum : uint16_t { kCsIdle = 0, kCsResolving = 1, kCsConnecting = 2, kCsNegotiating = 3, kCsReady = 4 };
enum : uint8_t {
  kEvOpen = 0, kEvAddressKnown = 1, kEvConnected = 2, kEvNegotiated = 3, kEvOutputQueued = 4,
  kEvDeliver = 5, kEvClose = 6, kEvLookupFailed = 8, kEvConnectFailed = 9, kEvSocketError = 10,
  kEventCount = 15,
};

// Failing steps (primary codes of result 114).
enum : uint16_t {
  kStepClose = 0, kStepSocket = 1, kStepLookupStart = 2, kStepSelect = 4, kStepConnect = 8,
  kStepClosed = 9, kStepConnectNotice = 16, kStepSend = 32, kStepReceive = 256,
  kStepLookup = 512, kStepStartup = 1024, kStepNoBuffer = 2048,
};

// Window messages of the hidden socket window.
constexpr UINT kMsgLookup = 0x0401;
constexpr UINT kMsgSocket = 0x0402;
// Posted to the session's own window while pieces wait for the caller, so
// the message loop runs its idle work again instead of sleeping.
constexpr UINT kMsgPending = 0x0403;

constexpr int kSessions = 32;
constexpr int kTraceCopy = 70;
constexpr int kHostEntrySize = 1024;
constexpr int kTerminalNameMax = 40;
constexpr int kRecordHeader = 8;            // length, position, two flag bytes
// The largest record the session builds: a text-assist reply or save of a
// full 27 x 132 page (the text module's 27,648-byte record buffer). The send
// buffer holds it with every byte doubled as IAC plus IAC EOR, so no record
// the session can build is refused by the framing.
constexpr int kMaxRecord = 27648;
constexpr int kSendBufferBytes = kRecordHeader + 2 * kMaxRecord + 2;
constexpr int kSendData = kSendBufferBytes - kRecordHeader;
constexpr int kNegNodes = 7;
constexpr int kNegBufferBytes = 78;
constexpr int kEventNodes = 12;
constexpr int kTimeoutDefaultS = 30;
// WSAETIMEDOUT less 10000: the secondary of a time-out.
constexpr uint32_t kTimedOut = 60;
// Secondary code of a host that closed in the middle of a record or of the
// negotiation: as a reset, since what it sent cannot be used.
constexpr uint32_t kClosedEarly = 54;

// RecordBuffer flags.
enum : uint8_t { kRbPartlySent = 0x10, kRbEndsRecord = 0x40 };

// A pool node: the RecordBuffer behind it. `data` is allocated once.
struct Node {
  std::vector<uint8_t> data;
  uint16_t length = 0;
  uint16_t pos = 0;       // next byte to write, later next byte to send
  uint16_t taken = 0;     // bytes of a piece already handed to the caller
  uint8_t flags = 0;
  bool free = true;
};

struct Pool {
  std::vector<Node> nodes;
  std::deque<int> free_list;
  std::deque<int> queue;   // the queue fed from this pool, oldest first
  size_t high = 0;         // highest length the queue reached
};

[[nodiscard]] bool pool_build(Pool& p, int count, int buffer_bytes);
// -1 when the pool is empty.
int pool_take(Pool& p);
// false when the node is already in its pool.
bool pool_give(Pool& p, int node);
void pool_append(Pool& p, int node);
// Gives every queued node back.
void pool_drain(Pool& p);
size_t pool_free(const Pool& p);

struct Event {
  uint8_t code = 0;
  uint16_t primary = 0;
  uint32_t secondary = 0;
};

// What the entry point in progress hands back.
struct Call {
  uint16_t result = 0;
  uint16_t primary = 0;
  uint32_t secondary = 0;
  uint16_t max_length = 0;
  uint8_t* buffer = nullptr;
  uint16_t length = 0;
  uint8_t what = 0;
};

struct Session {
  uint16_t status = 0;
  uint16_t state = kCsIdle;
  uint16_t telnet_state = 0;
  uint16_t subneg_state = 0;
  HWND window = 0;
  UINT socket = ~0u;
  std::string host;
  uint8_t host_opts = 0;
  uint8_t own_opts = 0;
  bool negotiated = false;        // the option bits last held what completion needs
  bool record_complete = false;
  bool turn_request = false;
  bool connected_notice = false;
  std::array<uint8_t, 16> address{};
  std::string terminal;
  HANDLE lookup = 0;
  std::vector<char> host_entry;
  Pool recv, send, neg;
  std::array<Event, kEventNodes> events{};
  std::deque<int> event_queue;    // indexes into events
  std::deque<int> event_free;
  bool failure_lost = false;      // a failure event found the event pool empty
  bool pending_posted = false;    // a kMsgPending is in the queue
  Event lost_failure;
  // The codes the last socket step recorded.
  uint16_t primary = 0;
  uint32_t secondary = 0;
  Call* call = nullptr;
  std::array<uint8_t, kTraceCopy> sent_copy{};
  uint16_t sent_length = 0;
  bool sent_waiting = false;
  std::array<uint8_t, kTraceCopy> recv_copy{};
  uint16_t recv_length = 0;
  bool recv_waiting = false;
  bool commands_only = false;
  int current = -1;               // record buffer being filled
  bool mid_record = false;        // data bytes came after the last end of record
  uint32_t send_progress = 0;     // tick of the last byte sent while output waited
  // A chunk read from the socket and not yet fully parsed (the parser
  // waits for a free buffer instead of dropping what it has read).
  int chunk = -1;
  uint16_t chunk_pos = 0;
  bool eof = false;               // the peer's end was read
  uint16_t buffer_size = 0;       // receive size the pools were built with
  // Connect and negotiation must finish by this tick (0: no limit yet).
  uint32_t deadline = 0;
  uint32_t timeout_ms = 0;
};

// ---- Telnet byte layer (tntelnet.cpp) ---------------------------------------

enum class Parse { Done, Stalled };
// Runs bytes of the current chunk through the Telnet machine from `pos`;
// stops before a byte whose action cannot get a buffer, with `pos` there.
[[nodiscard]] Parse parse_bytes(Session& s, std::span<const uint8_t> chunk, uint16_t& pos);
// Start of a chunk: flags and the received copy.
void begin_chunk(Session& s, std::span<const uint8_t> chunk);

// Frames a record into `node` of the send pool: false when it is refused.
[[nodiscard]] bool frame_record(Node& node, std::span<const uint8_t> record);
// The terminal type for bytes 31-38 of a start-up request; "" when none.
std::string terminal_type(std::span<const uint8_t> pip);

// Row tables and their index.
constexpr int kAnyByte = 256;
struct ByteRow {
  uint8_t state;
  int input;
  uint8_t next;
  uint8_t action;
};
// state x inputs cells, each a row number or -1.
std::vector<int> build_dispatch_index(std::span<const ByteRow> rows, int states, int inputs, int any);
void build_indexes();

// ---- Connection machine and sockets (tnconn.cpp) -----------------------------

enum class Act : uint8_t {
  None, StartSocket, StartConnect, TakeConnection, DropOutput, DropRecords, SendNegotiation,
  SendQueued, DeliverRecord, CloseIdle, CloseResolving, CloseConnecting, CloseConnection,
  ReportFailure,
};
struct MachineCell {
  uint16_t next;
  Act action;
};
MachineCell machine_cell(uint16_t state, uint8_t event);

// false when the event pool is empty (failure events are kept anyway).
bool post_event(Session& s, uint8_t code);
// Runs one queued event; false with call->result set when its action failed.
bool pump_event(Session& s);
bool run_machine(Session& s, uint8_t event);
// Builds the pools from the library settings; false when one cannot be built.
[[nodiscard]] bool build_pools(Session& s);
void release_session(Session& s);
// Stores a socket step's codes; true when `error` is a real failure.
bool record_error(Session& s, uint16_t step, int error, bool from_notice);
// Reads what the socket has (and what a waiting chunk still holds).
void read_socket(Session& s, uint16_t error_step);
// Parses a waiting chunk and asks for read notifications again.
void refresh_reading(Session& s);
// A connect or negotiation past its deadline fails the session.
bool check_deadline(Session& s);
// Output that has not moved for the time-out (the host stopped reading)
// fails the session.
bool check_send_stall(Session& s);
// Wakes the caller's message loop while pieces wait to be received.
void note_pending(Session& s);

LRESULT event_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

// ---- Library state (tnentry.cpp) --------------------------------------------

struct Settings {
  uint16_t buffer_size = 0;
  uint16_t buffer_count = 0;
  uint16_t max_records = 0;
  uint16_t timeout_s = 0;
  uint16_t port = 0;
};

struct Slot {
  uint16_t state = 1;   // 1 free, 2 in use
  Session* session = nullptr;
};

struct Library {
  bool started = false;
  HINSTANCE instance = 0;
  bool class_registered = false;
  std::array<Slot, kSessions> table{};
  Settings settings;
};

Library& lib();
// Starts the library once (class and table); false when it cannot.
bool ensure_started();
void library_end();
// The in-use sessions, for the window procedure and the connect rule.
Session* session_at(int slot);

// The session table as every program that loads the library sees it (a
// shared segment of the desktop): which slots are taken, by which
// program, and which session is connecting. A slot of a program that died
// counts as free.
int table_claim();  // a free slot now ours, or -1
void table_release(int slot);
// Writes our sessions' connecting state where the other programs see it.
void table_publish();
// Another session, of any program, holds the connect turn.
bool table_other_connecting(const Session& s);

}  // namespace tn

// Test hooks: the library back to its start (every session released).
void tn5250_reset_for_tests();

// The library's exports, for callers that link the code itself (tests).
extern "C" {
AdapterResult FAPPCVER(uint8_t* record);
AdapterResult FAPPCISRTRLOADED(HWND owner);
AdapterResult FAPPCGETXLAT(uint16_t type, uint8_t* table);
AdapterResult FAPPCSYSLIST(uint32_t reserved, uint8_t* list);
AdapterResult FAPPCTPSTARTED(const char* lu, const char* tp_name, uint8_t* tp_id, uint16_t* primary,
                             uint32_t* secondary);
AdapterResult FAPPCTPENDED(const uint8_t* tp_id, uint16_t type, uint16_t* primary, uint32_t* secondary);
AdapterResult FTCPINIT(uint16_t buffer_size, uint16_t buffer_count, uint16_t max_records, uint16_t time_out,
                       uint16_t port);
AdapterResult FTCPIPCLEANUP(uint32_t* count);
AdapterResult FAPPCALLOCATE(HWND owner, const uint8_t* tp_id, uint16_t buffer_size, uint16_t conv_type,
                            uint16_t sync_level, const char* system, const char* tp_name, const char* mode,
                            const char* password, const char* user_id, uint16_t pip_length,
                            const uint8_t* pip, uint32_t* conversation_id, uint16_t* primary,
                            uint32_t* secondary);
AdapterResult FAPPCRCVIMMD(const uint8_t* tp_id, uint32_t id, uint16_t fill, uint16_t max_length,
                           uint8_t* buffer, uint16_t* length, uint8_t* what, uint8_t* rts, uint16_t* primary,
                           uint32_t* secondary, uint8_t* trace, uint16_t* trace_length);
AdapterResult FAPPCSENDDATA(const uint8_t* tp_id, uint32_t id, uint16_t length, const uint8_t* data,
                            uint8_t* rts, uint16_t* primary, uint32_t* secondary, uint8_t* trace,
                            uint16_t* trace_length);
AdapterResult FAPPCRTS(const uint8_t* tp_id, uint32_t id, uint16_t* primary, uint32_t* secondary);
AdapterResult FAPPCDEALLOC(const uint8_t* tp_id, uint32_t id, uint16_t type, uint16_t* primary,
                           uint32_t* secondary);
AdapterResult FAPPCUSERID(uint8_t* length, char* user_id, const char* system);
LRESULT TN5250EVENTPROC(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
}
