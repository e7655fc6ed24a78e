// The TN5250 adapter's byte layer: the table-driven Telnet parser that
// splits data from commands, the option negotiation it answers by itself
// (BINARY, END-OF-RECORD, TERMINAL-TYPE, SUPPRESS-GO-AHEAD; everything else
// refused), the terminal-type subnegotiation, record pieces built from the
// received data, and outbound framing (0xFF doubled, IAC EOR).
//
// Negotiation follows RFC 1143's rule: a WONT or DONT is sent only when it
// changes an option's state, never to acknowledge an option already off, so
// two peers cannot answer each other for ever. A refusal (DONT for WILL,
// WONT for DO) is always allowed.
#include <algorithm>
#include <cstring>

#include "tnsession.h"

namespace tn {
namespace {

// Telnet machine states.
enum : uint8_t { kTsData, kTsIac, kTsWill, kTsWont, kTsDo, kTsDont, kTsSb, kTsSbIac, kTsCount };

// The WILL, WONT, DO and DONT states consume the option byte itself, so the option actions below
// receive the option number as their byte. Data and subnegotiation actions receive the plain input
// byte.
enum : uint8_t {
  kANone, kAStore, kAStoreFF, kAEndRecord, kAFeedSub, kAResetSub,
  kAHostOpt, kADontEcho, kASendDont, kAHostDrops, kAOwnOpt, kASendWont, kADropOwn,
};

// A row's position here is what the index stores, and specific rows win over the kAnyByte row of
// their state wherever they stand. Inside a subnegotiation, IAC IAC feeds a single 0xFF to the
// inner machine, because the first IAC only changes state.
constexpr ByteRow kTelnetRows[] = {
    {kTsData, kIac, kTsIac, kANone},
    {kTsData, kAnyByte, kTsData, kAStore},
    {kTsIac, kIac, kTsData, kAStoreFF},
    {kTsIac, kSb, kTsSb, kANone},
    {kTsIac, kNop, kTsData, kANone},
    {kTsIac, kWill, kTsWill, kANone},
    {kTsIac, kWont, kTsWont, kANone},
    {kTsIac, kDo, kTsDo, kANone},
    {kTsIac, kDont, kTsDont, kANone},
    {kTsIac, kEor, kTsData, kAEndRecord},
    {kTsIac, kAnyByte, kTsData, kANone},
    {kTsSb, kIac, kTsSbIac, kANone},
    {kTsSb, kAnyByte, kTsSb, kAFeedSub},
    {kTsSbIac, kSe, kTsData, kAResetSub},
    {kTsSbIac, kAnyByte, kTsSb, kAFeedSub},
    {kTsWill, kOptBinary, kTsData, kAHostOpt},
    {kTsWill, kOptEcho, kTsData, kADontEcho},
    {kTsWill, kOptSga, kTsData, kAHostOpt},
    {kTsWill, kOptEorOpt, kTsData, kAHostOpt},
    {kTsWill, kAnyByte, kTsData, kASendDont},
    {kTsWont, kOptBinary, kTsData, kAHostDrops},
    {kTsWont, kOptEorOpt, kTsData, kAHostDrops},
    {kTsWont, kOptSga, kTsData, kAHostDrops},
    // An option we never agreed to is already off: nothing to answer.
    {kTsWont, kAnyByte, kTsData, kANone},
    {kTsDo, kOptBinary, kTsData, kAOwnOpt},
    {kTsDo, kOptSga, kTsData, kAOwnOpt},
    {kTsDo, kOptEorOpt, kTsData, kAOwnOpt},
    {kTsDo, kOptTtype, kTsData, kAOwnOpt},
    {kTsDo, kAnyByte, kTsData, kASendWont},
    {kTsDont, kOptBinary, kTsData, kADropOwn},
    {kTsDont, kOptEorOpt, kTsData, kADropOwn},
    {kTsDont, kOptSga, kTsData, kADropOwn},
    {kTsDont, kOptTtype, kTsData, kADropOwn},
    {kTsDont, kAnyByte, kTsData, kANone},
};

// The inner machine answers at the SEND byte, not at the closing IAC SE. For FF FA 18 01 FF F0, 18
// leads to kSsTtype, 01 queues the terminal name and moves to kSsAbsorb, and SE resets to
// kSsStart. Absorbing the rest means one subnegotiation gets at most one reply.
enum : uint8_t { kSsStart, kSsTtype, kSsAbsorb, kSsCount };
enum : uint8_t { kSNone, kSSendTtype };
constexpr ByteRow kSubnegRows[] = {
    {kSsStart, kOptTtype, kSsTtype, kSNone},
    {kSsStart, kAnyByte, kSsAbsorb, kSNone},
    {kSsTtype, kSubSend, kSsAbsorb, kSSendTtype},
    {kSsTtype, kAnyByte, kSsAbsorb, kSNone},
    {kSsAbsorb, kAnyByte, kSsAbsorb, kSNone},
};

struct Indexes {
  std::vector<int> telnet, subneg;
};
Indexes& idx() {
  static Indexes i;
  return i;
}

// Zero means an option whose state is not tracked. act() calls this for every byte, data included,
// but uses the result only in actions whose rows name one of these four options.
uint8_t option_bit(uint8_t opt) {
  switch (opt) {
    case kOptBinary: return kBitBinary;
    case kOptEorOpt: return kBitEor;
    case kOptTtype: return kBitTtype;
    case kOptSga: return kBitSga;
    default: return 0;
  }
}

// The host side needs bits 0x03 and our side 0x07. SUPPRESS-GO-AHEAD is agreed to when offered but
// never required, so own_opts of 0x07 and 0x17 both pass.
bool complete(const Session& s) {
  return (s.host_opts & (kBitBinary | kBitEor)) == (kBitBinary | kBitEor) &&
         (s.own_opts & (kBitBinary | kBitEor | kBitTtype)) == (kBitBinary | kBitEor | kBitTtype);
}

// Posts "negotiation complete" when the options first come to hold what
// a 5250 session needs (again only after they were lost and regained).
void completion_test(Session& s) {
  // The event fires on the change from incomplete to complete only. Later option replies that
  // leave the bits complete do not post it again.
  const bool now = complete(s);
  if (now && !s.negotiated) post_event(s, kEvNegotiated);
  s.negotiated = now;
}

// Queues a negotiation reply; false when no buffer is free.
bool queue_reply(Session& s, std::span<const uint8_t> bytes) {
  // The node is taken before anything else changes, so a false return leaves the session as it was
  // and the parser can run the same byte again. The longest reply is the terminal type, 4 + 40 + 2
  // = 46 bytes.
  const int n = pool_take(s.neg);
  if (n < 0) return false;
  Node& node = s.neg.nodes[static_cast<size_t>(n)];
  const size_t len = std::min(bytes.size(), node.data.size());
  std::memcpy(node.data.data(), bytes.data(), len);
  node.length = static_cast<uint16_t>(len);
  node.pos = 0;
  node.flags = 0;
  pool_append(s.neg, n);
  post_event(s, kEvOutputQueued);
  return true;
}

bool option_reply(Session& s, uint8_t cmd, uint8_t opt) {
  const uint8_t b[3] = {kIac, cmd, opt};
  return queue_reply(s, b);
}

bool send_terminal_type(Session& s) {
  std::vector<uint8_t> b = {kIac, kSb, kOptTtype, kSubIs};
  const size_t n = std::min(s.terminal.size(), static_cast<size_t>(kTerminalNameMax));
  b.insert(b.end(), s.terminal.begin(), s.terminal.begin() + static_cast<long>(n));
  b.push_back(kIac);
  b.push_back(kSe);
  return queue_reply(s, b);
}

// A record buffer for the next data byte.
bool open_piece(Session& s) {
  // The piece joins the receive queue before it holds any data, so the queue's last node may still
  // be filling. When the pool is empty, the current piece and the status flags stay unchanged.
  const int n = pool_take(s.recv);
  if (n < 0) return false;
  Node& node = s.recv.nodes[static_cast<size_t>(n)];
  node.length = 0;
  node.pos = 0;
  node.taken = 0;
  node.flags = 0;
  pool_append(s.recv, n);
  s.current = n;
  s.status &= static_cast<uint16_t>(~kStNewRecord);
  return true;
}

bool store(Session& s, uint8_t byte) {
  s.commands_only = false;
  // kStNewRecord is raised at the start of a chunk, after an end of record and after a stall. The
  // next byte then opens a fresh piece even if the current one has room.
  if ((s.status & kStNewRecord) || s.current < 0) {
    if (!open_piece(s)) return false;
  }
  Node& node = s.recv.nodes[static_cast<size_t>(s.current)];
  // A chunk never holds more data bytes than one buffer; a resumed chunk
  // that fills one goes on in the next piece.
  if (node.pos >= node.data.size()) {
    // The byte has not been stored yet, so failing here loses nothing. After a successful open the
    // nested call finds an empty buffer and goes no deeper, since pool_build gives each node at
    // least one data byte.
    if (!open_piece(s)) return false;
    return store(s, byte);
  }
  node.data[node.pos++] = byte;
  node.length = node.pos;
  s.mid_record = true;
  return true;
}

bool end_record(Session& s) {
  // An end of record may arrive with no open piece. If one chunk ends in data and the next starts
  // with IAC EOR, the first piece carries no end flag and a second piece of length 0 carries it.
  if ((s.status & kStNewRecord) || s.current < 0) {
    if (!open_piece(s)) return false;
  }
  s.recv.nodes[static_cast<size_t>(s.current)].flags |= kRbEndsRecord;
  s.status |= kStNewRecord;
  s.mid_record = false;
  return true;
}

bool run_subneg(Session& s, uint8_t byte) {
  const int row = idx().subneg[static_cast<size_t>(s.subneg_state) * 256 + byte];
  if (row < 0) return true;
  const ByteRow& r = kSubnegRows[row];
  bool ok = true;
  if (r.action == kSSendTtype) ok = send_terminal_type(s);
  // The state moves on only after the reply is queued; otherwise the same SEND byte must find
  // kSsTtype again when parsing resumes.
  if (ok) s.subneg_state = r.next;
  return ok;
}

bool act(Session& s, uint8_t action, uint8_t byte) {
  const uint8_t bit = option_bit(byte);
  bool ok = true;
  switch (action) {
    case kANone: return true;
    case kAStore: return store(s, byte);
    case kAStoreFF: return store(s, 0xFF);
    case kAEndRecord: return end_record(s);
    case kAFeedSub: return run_subneg(s, byte);
    case kAResetSub: s.subneg_state = kSsStart; return true;
    case kAHostOpt:
      // A bit changes only once its reply is queued, and a request that matches the current bit
      // gets no answer. Host bytes FF FB 19 yield FF FD 19 and set kBitEor in host_opts; a second
      // FF FB 19 is silent. The three cases below follow the same pattern.
      if (!(s.host_opts & bit)) {
        ok = option_reply(s, kDo, byte);
        if (ok) s.host_opts |= bit;
      }
      break;
    case kAHostDrops:
      if (s.host_opts & bit) {
        ok = option_reply(s, kDont, byte);
        if (ok) s.host_opts &= static_cast<uint8_t>(~bit);
      }
      break;
    case kAOwnOpt:
      if (!(s.own_opts & bit)) {
        ok = option_reply(s, kWill, byte);
        if (ok) s.own_opts |= bit;
      }
      break;
    case kADropOwn:
      if (s.own_opts & bit) {
        ok = option_reply(s, kWont, byte);
        if (ok) s.own_opts &= static_cast<uint8_t>(~bit);
      }
      break;
    case kADontEcho:
    case kASendDont: ok = option_reply(s, kDont, byte); break;
    case kASendWont: ok = option_reply(s, kWont, byte); break;
    default: return true;
  }
  // Every option action ends here, so losing a required bit also clears negotiated, which lets the
  // completion event fire again once the bit returns.
  completion_test(s);
  return ok;
}

}  // namespace

std::vector<int> build_dispatch_index(std::span<const ByteRow> rows, int states, int inputs, int any) {
  // A cell sits at state * inputs + input. For the Telnet table, cell 255 of kTsData holds row 0
  // (IAC) and its other 255 cells hold row 1 (store). Cells that no row covers stay -1.
  std::vector<int> index(static_cast<size_t>(states * inputs), -1);
  for (size_t i = 0; i < rows.size(); ++i) {
    const ByteRow& r = rows[i];
    // The any marker must lie outside the input range; 256 does, with inputs 0 to 255.
    if (r.state >= states || r.input == any) continue;
    if (r.input < 0 || r.input >= inputs) continue;
    index[static_cast<size_t>(r.state * inputs + r.input)] = static_cast<int>(i);
  }
  // "Any" rows fill only what single-input rows left empty.
  for (size_t i = 0; i < rows.size(); ++i) {
    const ByteRow& r = rows[i];
    if (r.state >= states || r.input != any) continue;
    for (int c = 0; c < inputs; ++c) {
      int& cell = index[static_cast<size_t>(r.state * inputs + c)];
      if (cell < 0) cell = static_cast<int>(i);
    }
  }
  return index;
}

void build_indexes() {
  idx().telnet = build_dispatch_index(kTelnetRows, kTsCount, 256, kAnyByte);
  idx().subneg = build_dispatch_index(kSubnegRows, kSsCount, 256, kAnyByte);
}

void begin_chunk(Session& s, std::span<const uint8_t> chunk) {
  // Stays true until store() sees a data byte; an end of record alone does not clear it.
  s.commands_only = true;
  s.status |= kStNewRecord;
  // A chunk longer than 70 bytes is not copied, and the earlier copy and its length stay in place.
  if (chunk.size() <= static_cast<size_t>(kTraceCopy)) {
    std::memcpy(s.recv_copy.data(), chunk.data(), chunk.size());
    s.recv_length = static_cast<uint16_t>(chunk.size());
    s.recv_waiting = true;
  }
}

Parse parse_bytes(Session& s, std::span<const uint8_t> chunk, uint16_t& pos) {
  if (idx().telnet.empty()) build_indexes();
  while (pos < chunk.size()) {
    const uint8_t b = chunk[pos];
    // The Telnet state lives in the session, so a command split across chunks, such as IAC at the
    // end of one and EOR at the start of the next, still parses as one.
    const int row = idx().telnet[static_cast<size_t>(s.telnet_state) * 256 + b];
    if (row < 0) {
      ++pos;
      continue;
    }
    const ByteRow& r = kTelnetRows[row];
    // The action runs before the state and position advance. On a stall both still point at the
    // refused byte, so a later call with the same chunk and pos repeats exactly that step.
    if (!act(s, r.action, b)) {
      // What was stored so far goes out as a piece of its own; the rest
      // waits in the chunk until a buffer is free.
      s.status |= kStNewRecord;
      return Parse::Stalled;
    }
    s.telnet_state = r.next;
    ++pos;
  }
  return Parse::Done;
}

bool frame_record(Node& node, std::span<const uint8_t> record) {
  if (record.empty() || record.size() > static_cast<size_t>(kMaxRecord)) return false;
  // The size is worked out before any write, so a refused record leaves the node untouched. Record
  // 12 FF 34 needs 3 + 2 + 1 = 6 bytes and becomes 12 FF FF 34 FF EF.
  size_t need = record.size() + 2;
  for (uint8_t b : record) need += b == 0xFF;
  if (need > static_cast<size_t>(kSendData) || need > node.data.size()) return false;
  size_t o = 0;
  for (uint8_t b : record) {
    node.data[o++] = b;
    if (b == 0xFF) node.data[o++] = 0xFF;
  }
  node.data[o++] = kIac;
  node.data[o++] = kEor;
  // The cast cannot cut the value: the largest frame is 2 * 27648 + 2 = 55298 bytes, below the
  // 16-bit limit.
  node.length = static_cast<uint16_t>(o);
  node.pos = 0;
  node.flags = 0;
  return true;
}

std::string terminal_type(std::span<const uint8_t> pip) {
  struct Row {
    uint8_t type[4];
    uint8_t model[4];
    const char* name;
  };
  static const Row kTable[] = {
      {{0xF3, 0xF1, 0xF9, 0xF6}, {0x40, 0x40, 0xC1, 0xF1}, "IBM-3196-A1"},
      {{0xF3, 0xF1, 0xF7, 0xF9}, {0xF0, 0xF0, 0xF0, 0xF2}, "IBM-3179-2"},
      {{0xF3, 0xF1, 0xF8, 0xF0}, {0xF0, 0xF0, 0xF0, 0xF2}, "IBM-3180-2"},
      {{0xF3, 0xF4, 0xF7, 0xF7}, {0x40, 0x40, 0xC6, 0xC3}, "IBM-3477-FC"},
  };
  // Offsets 31 to 38 are read, so at least 39 bytes must be present.
  if (pip.size() < 39) return "";
  for (const Row& r : kTable) {
    if (std::memcmp(pip.data() + 31, r.type, 4) != 0) continue;
    // The first row with a matching type decides: a different model gives an empty name without
    // trying further rows.
    return std::memcmp(pip.data() + 35, r.model, 4) == 0 ? r.name : "";
  }
  return "";
}

// ---- Pools --------------------------------------------------------------------

bool pool_build(Pool& p, int count, int buffer_bytes) {
  // buffer_bytes counts the 8-byte record header, which is not part of data: 78 gives 70 usable
  // bytes. Any failure, including one halfway through allocation, leaves an empty pool.
  p = Pool{};
  if (count <= 0 || buffer_bytes <= kRecordHeader) return false;
  try {
    p.nodes.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      p.nodes[static_cast<size_t>(i)].data.assign(static_cast<size_t>(buffer_bytes - kRecordHeader), 0);
      p.free_list.push_back(i);
    }
  } catch (...) {
    p = Pool{};
    return false;
  }
  return true;
}

int pool_take(Pool& p) {
  if (p.free_list.empty()) return -1;
  // The taken node is in neither the free list nor the queue until the caller appends it or gives
  // it back.
  const int n = p.free_list.front();
  p.free_list.pop_front();
  p.nodes[static_cast<size_t>(n)].free = false;
  return n;
}

bool pool_give(Pool& p, int n) {
  if (n < 0 || static_cast<size_t>(n) >= p.nodes.size()) return false;
  Node& node = p.nodes[static_cast<size_t>(n)];
  // The free flag stops a second return, which would put the same index in the free list twice and
  // hand one buffer to two users.
  if (node.free) return false;
  // The node may sit anywhere in the queue or not be queued at all; both cases are accepted.
  auto it = std::find(p.queue.begin(), p.queue.end(), n);
  if (it != p.queue.end()) p.queue.erase(it);
  node.free = true;
  node.length = node.pos = node.taken = 0;
  node.flags = 0;
  p.free_list.push_back(n);
  return true;
}

void pool_append(Pool& p, int n) {
  // The node must come from pool_take and be queued once. pool_drain counts on this, because its
  // loop ends only when each pool_give removes the front entry.
  p.queue.push_back(n);
  p.high = std::max(p.high, p.queue.size());
}

void pool_drain(Pool& p) {
  while (!p.queue.empty()) pool_give(p, p.queue.front());
}

size_t pool_free(const Pool& p) { return p.free_list.size(); }

}  // namespace tn
