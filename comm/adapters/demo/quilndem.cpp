// The demonstration adapter: carries a display session's conversation to
// hostsim in the same process, with the half-duplex rules of an APPC
// partner, so the session cannot tell it from a real one. The allocate
// hands the start-up request to the host; records the display sends go to
// the host as they complete; when the display gives up the turn
// (prepare to receive) the host's records are delivered piece by piece,
// and after the last record of a screen the turn comes back ("send").
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "adapter.h"
#include "hostsim.h"
#include "win/dirs.h"
#include "win/module.h"

namespace {

// Conversation ids are slot numbers plus one, so the ids run from 1 to 8. A ninth allocate without
// a deallocate finds no slot and fails with primary 1, secondary 24.
constexpr int kSlots = 8;
// APPC state check: the verb is not allowed in the conversation's state.
constexpr uint16_t kApStateCheck = 2;

// The display holds the turn while host_turn and turn_due are both false. FAPPCPPRCV sets
// host_turn, and handing over "send" clears it. turn_due is only set while host_turn is set, and
// the two are cleared together.
struct Conversation {
  bool used = false;
  HsHost host;
  bool host_turn = false;           // the host holds the turn
  bool turn_due = false;            // the host has given the turn back; "send" is next
  bool rts = false;                 // the display asked for the turn
  std::vector<uint8_t> inbound;     // a record the display is still sending
  std::vector<uint8_t> piece;       // the host record being handed over
  // Counts the bytes of piece already handed over, so piece.size() - piece_pos is what is left.
  size_t piece_pos = 0;
  // Copied from the host's output when the record is taken off the queue, and looked at only when
  // its last piece goes out.
  bool piece_gives_turn = false;
};

// One table serves the whole process: the entry points keep nothing else between calls.
struct State {
  Conversation slots[kSlots];
  bool tp_started = false;
};
State g;

// Every started TP gets this same id. Conversations are told apart by conversation id alone.
const uint8_t kTpId[kAdapterTpIdSize] = {'Q', 'U', 'I', 'L', 'N', 'D', 'E', 'M'};

// Also carries answers that are not errors, such as "no data yet" (20) and a normal deallocation
// (9). The caller must read the primary code before treating kAdVerbFailed as a failure.
AdapterResult fail(uint16_t* p, uint32_t* s, uint16_t primary, uint32_t secondary) {
  if (p) *p = primary;
  if (s) *s = secondary;
  return kAdVerbFailed;
}

// The range test comes before the index, since id 0 would otherwise reach slots[-1]. The TP id is
// only tested for null; its bytes are compared in FAPPCALLOCATE alone.
Conversation* find(const uint8_t* tp, uint32_t id) {
  if (!tp || id == 0 || id > kSlots || !g.slots[id - 1].used) return nullptr;
  return &g.slots[id - 1];
}

// A failed load may have filled part of s, so s is replaced with plain defaults. The file is read
// on each call: a change shows at the next allocate or system list, while a running conversation
// keeps the copy it started with.
HsSettings load_settings() {
  HsSettings s;
  if (!hs_load_settings(hs_settings_path(nbwin::dirs::program_dir()), s)) s = HsSettings{};
  return s;
}

// The display's bytes go to the host one whole record at a time.
void take_from_display(Conversation& c, const uint8_t* data, uint16_t length) {
  // One send may carry part of a record or several, so the bytes are gathered here first.
  c.inbound.insert(c.inbound.end(), data, data + length);
  while (c.inbound.size() >= 2) {
    // The first two bytes are the length, high byte first, and count themselves: 00 0A is a record
    // of 10 bytes, 8 of them after the length.
    const size_t ll = static_cast<size_t>(c.inbound[0] << 8 | c.inbound[1]);
    // A length of 0 would erase nothing below and the loop would never end. There is no way to
    // find the next record's start, so everything gathered is given up.
    if (ll < 2) {  // not a record: dropped
      c.inbound.clear();
      break;
    }
    // The rest of the record is still to come. With 00 0A in front and 7 bytes gathered, the loop
    // stops and the next send resumes it.
    if (c.inbound.size() < ll) break;
    // The span points into inbound, so the host must have the record before the erase moves the
    // bytes behind it to the front.
    hs_inbound(c.host, std::span<const uint8_t>(c.inbound.data(), ll));
    c.inbound.erase(c.inbound.begin(), c.inbound.begin() + static_cast<long>(ll));
  }
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) AdapterResult FAPPCVER(uint8_t* record) {
  if (record) adapter_fill_version(record);
  return kAdOk;
}

// Answers 1 without asking anything, because this adapter needs no router.
__attribute__((visibility("default"))) AdapterResult FAPPCISRTRLOADED(HWND) { return 1; }

__attribute__((visibility("default"))) AdapterResult FAPPCGETXLAT(uint16_t type, uint8_t* table) {
  // Only the low byte counts: 0x0108 selects the same table as 8.
  const uint8_t t = static_cast<uint8_t>(type);
  if (!table || (t != kXlatPcToHost && t != kXlatHostToPc)) return kAdBadTableType;
  const auto& src = t == kXlatPcToHost ? hs_to_ebcdic() : hs_from_ebcdic();
  std::memcpy(table, src.data(), kAdapterXlatSize);
  return kAdOk;
}

// The list holds 32 entries of 8 bytes. The first is the configured system name in EBCDIC and the
// other 31 stay zero.
__attribute__((visibility("default"))) AdapterResult FAPPCSYSLIST(uint32_t, uint8_t* list) {
  if (!list) return kAdOk;
  std::memset(list, 0, kAdapterSysListSize);
  // Cut to 8 characters, then filled with blanks to exactly 8, so the copy below always has 8
  // bytes to read: "DEMO" becomes "DEMO" and four blanks.
  std::string name = load_settings().system_name.substr(0, 8);
  name.resize(8, ' ');
  const auto e = hs_ebcdic(name);
  std::memcpy(list, e.data(), 8);
  return kAdOk;
}

__attribute__((visibility("default"))) AdapterResult FAPPCTPSTARTED(const char*, const char* tp_name,
                                                                    uint8_t* tp_id, uint16_t* p,
                                                                    uint32_t* s) {
  // A TP name has 1 to 64 characters; FAPPCALLOCATE keeps the same limit.
  if (!tp_name || !*tp_name || std::strlen(tp_name) > 64) return fail(p, s, kApParameterCheck, kAsBadTpName);
  if (!tp_id) return fail(p, s, kApParameterCheck, kAsNoBuffer);
  std::memcpy(tp_id, kTpId, kAdapterTpIdSize);
  g.tp_started = true;
  return kAdOk;
}

__attribute__((visibility("default"))) AdapterResult FAPPCTPENDED(const uint8_t*, uint16_t, uint16_t*,
                                                                  uint32_t*) {
  g.tp_started = false;
  return kAdOk;
}

__attribute__((visibility("default"))) AdapterResult FAPPCALLOCATE(
    HWND, const uint8_t* tp_id, uint16_t, uint16_t conv_type, uint16_t sync_level, const char*,
    const char* tp_name, const char*, const char*, const char*, uint16_t pip_length,
    const uint8_t* pip, uint32_t* conversation_id, uint16_t* p, uint32_t* s) {
  // Only the id handed out by FAPPCTPSTARTED is accepted, byte for byte.
  if (!tp_id || std::memcmp(tp_id, kTpId, kAdapterTpIdSize) != 0)
    return fail(p, s, kApParameterCheck, kAsBadConversationId);
  if (!tp_name || !*tp_name || std::strlen(tp_name) > 64) return fail(p, s, kApParameterCheck, kAsBadTpName);
  if (conv_type > kConvTypeMapped) return fail(p, s, kApParameterCheck, kAsBadConversationType);
  if (sync_level > kSyncConfirm) return fail(p, s, kApParameterCheck, kAsBadSyncLevel);
  if (pip_length && !pip) return fail(p, s, kApParameterCheck, kAsNoBuffer);
  if (!conversation_id) return fail(p, s, kApParameterCheck, kAsNoBuffer);
  // The lowest free slot is taken, and slot 0 becomes id 1, which leaves 0 free to mean no
  // conversation in find.
  for (int i = 0; i < kSlots; ++i) {
    Conversation& c = g.slots[i];
    if (c.used) continue;
    c = Conversation{};
    c.used = true;
    // The settings must be in place before hs_start, which is given the host object that holds
    // them.
    c.host.settings = load_settings();
    // A null pip can only arrive here with length 0, and the host then gets an empty span.
    hs_start(c.host, HsForm::Appc, std::span<const uint8_t>(pip, pip ? pip_length : 0));
    *conversation_id = static_cast<uint32_t>(i + 1);
    return kAdOk;
  }
  // Every conversation slot is in use: the partner cannot take another.
  return fail(p, s, kApParameterCheck, kAsAllocateRetry);
}

__attribute__((visibility("default"))) AdapterResult FAPPCSENDDATA(
    const uint8_t* tp_id, uint32_t id, uint16_t length, const uint8_t* data, uint8_t* rts,
    uint16_t* p, uint32_t* s, uint8_t*, uint16_t*) {
  Conversation* c = find(tp_id, id);
  if (!c) return fail(p, s, kApParameterCheck, kAsBadConversationId);
  // Sending is allowed only in the display's own turn; otherwise the answer is the state check,
  // primary 2, and no byte is taken.
  if (c->host_turn || c->turn_due) return fail(p, s, kApStateCheck, 0);
  if (length && !data) return fail(p, s, kApParameterCheck, kAsNoBuffer);
  if (rts) *rts = 0;
  if (length) take_from_display(*c, data, length);
  return kAdOk;
}

__attribute__((visibility("default"))) AdapterResult FAPPCPPRCV(const uint8_t* tp_id, uint32_t id,
                                                                uint16_t* p, uint32_t* s) {
  Conversation* c = find(tp_id, id);
  if (!c) return fail(p, s, kApParameterCheck, kAsBadConversationId);
  if (c->host_turn || c->turn_due) return fail(p, s, kApStateCheck, 0);
  // From here on sends are refused and receives allowed, until a receive answers "send".
  c->host_turn = true;
  return kAdOk;
}

// Each call gives one thing: a piece of a record, the turn, or a code saying there is nothing. A
// record in hand is finished first, then a due turn is given, and only then is the next record
// taken from the queue.
__attribute__((visibility("default"))) AdapterResult FAPPCRCVIMMD(
    const uint8_t* tp_id, uint32_t id, uint16_t, uint16_t max_length, uint8_t* buffer,
    uint16_t* length, uint8_t* what, uint8_t* rts, uint16_t* p, uint32_t* s, uint8_t*, uint16_t*) {
  Conversation* c = find(tp_id, id);
  if (!c) return fail(p, s, kApParameterCheck, kAsBadConversationId);
  if (!c->host_turn) return fail(p, s, kApStateCheck, 0);
  if (!buffer || !length || !what || max_length == 0) return fail(p, s, kApParameterCheck, kAsNoBuffer);
  if (rts) *rts = 0;
  *length = 0;
  if (c->piece.empty() && !c->turn_due) {
    // The queue is looked at before the ended flag, so records queued before the host ended still
    // reach the display.
    if (c->host.output.empty()) {
      // A host that has ended deallocates; one that waits hands the turn
      // back when the display asked for it.
      if (c->host.ended) return fail(p, s, kApDeallocNormal, 0);
      // The request is used up here, and the turn goes back without any data.
      if (c->rts) {
        c->rts = false;
        c->host_turn = false;
        *what = kWrSend;
        return kAdOk;
      }
      return fail(p, s, kApNoDataYet, 0);
    }
    // The record is moved out before pop_front, which destroys the queue's front element.
    HsOutput out = std::move(c->host.output.front());
    c->host.output.pop_front();
    c->piece = std::move(out.record);
    c->piece_pos = 0;
    c->piece_gives_turn = out.give_turn;
  }
  // The turn travels in a call of its own, with length 0, after the call that gave the last data.
  if (c->turn_due) {
    c->turn_due = false;
    c->host_turn = false;
    c->rts = false;
    *what = kWrSend;
    return kAdOk;
  }
  // With 300 bytes left, max_length 128 and no piece_size, three calls give 128, 128 and 44 bytes,
  // marked incomplete, incomplete and complete.
  size_t n = c->piece.size() - c->piece_pos;
  size_t cap = max_length;
  // A positive piece_size can only lower the caller's limit, so n still fits the buffer and the
  // 16-bit length.
  if (c->host.settings.piece_size > 0) cap = std::min(cap, static_cast<size_t>(c->host.settings.piece_size));
  // A remainder that exactly fills the limit is already the last piece, so no empty piece follows
  // it.
  const bool last = n <= cap;
  if (!last) n = cap;
  std::memcpy(buffer, c->piece.data() + c->piece_pos, n);
  c->piece_pos += n;
  *length = static_cast<uint16_t>(n);
  *what = last ? kWrComplete : kWrIncomplete;
  if (last) {
    c->piece.clear();
    c->piece_pos = 0;
    // The turn is held back while more records are queued, even if this one was marked to give it.
    if (c->piece_gives_turn && c->host.output.empty()) c->turn_due = true;
  }
  return kAdOk;
}

// Does not wait: with nothing queued it answers primary 20 at once, as the immediate form does.
__attribute__((visibility("default"))) AdapterResult FAPPCRCVWAIT(
    const uint8_t* tp_id, uint32_t id, uint16_t fill, uint16_t max_length, uint8_t* buffer,
    uint16_t* length, uint8_t* what, uint8_t* rts, uint16_t* p, uint32_t* s) {
  return FAPPCRCVIMMD(tp_id, id, fill, max_length, buffer, length, what, rts, p, s, nullptr, nullptr);
}

__attribute__((visibility("default"))) AdapterResult FAPPCRTS(const uint8_t* tp_id, uint32_t id,
                                                              uint16_t* p, uint32_t* s) {
  Conversation* c = find(tp_id, id);
  if (!c) return fail(p, s, kApParameterCheck, kAsBadConversationId);
  // Only noted here. It takes effect when a receive finds the queue empty, and is cleared whenever
  // the turn goes back.
  c->rts = true;
  return kAdOk;
}

__attribute__((visibility("default"))) AdapterResult FAPPCCONFIRM(const uint8_t* tp_id, uint32_t id,
                                                                  uint8_t* rts, uint16_t* p,
                                                                  uint32_t* s) {
  if (!find(tp_id, id)) return fail(p, s, kApParameterCheck, kAsBadConversationId);
  if (rts) *rts = 0;
  return kAdOk;
}

__attribute__((visibility("default"))) AdapterResult FAPPCCONFIRMED(const uint8_t* tp_id, uint32_t id,
                                                                    uint16_t* p, uint32_t* s) {
  if (!find(tp_id, id)) return fail(p, s, kApParameterCheck, kAsBadConversationId);
  return kAdOk;
}

// Clears the slot, with any queued records and half-sent bytes, and the next allocate may hand out
// the same id again.
__attribute__((visibility("default"))) AdapterResult FAPPCDEALLOC(const uint8_t* tp_id, uint32_t id,
                                                                  uint16_t, uint16_t* p,
                                                                  uint32_t* s) {
  Conversation* c = find(tp_id, id);
  if (!c) return fail(p, s, kApParameterCheck, kAsBadConversationId);
  *c = Conversation{};
  return kAdOk;
}

// There is nothing to push out, since FAPPCSENDDATA passes each record on as soon as it is whole.
__attribute__((visibility("default"))) AdapterResult FAPPCFLUSH(const uint8_t* tp_id, uint32_t id,
                                                                uint16_t* p, uint32_t* s) {
  if (!find(tp_id, id)) return fail(p, s, kApParameterCheck, kAsBadConversationId);
  return kAdOk;
}

__attribute__((visibility("default"))) AdapterResult FAPPCGETATTR(
    const uint8_t* tp_id, uint32_t id, uint8_t* sync_level, uint8_t* text8a, uint8_t* text8b,
    uint8_t* text10, uint16_t* p, uint32_t* s) {
  Conversation* c = find(tp_id, id);
  if (!c) return fail(p, s, kApParameterCheck, kAsBadConversationId);
  if (sync_level) *sync_level = kSyncConfirm;
  // Taken from the conversation's own settings, so it names the system as it was at the allocate.
  std::string name = c->host.settings.system_name.substr(0, 8);
  name.resize(8, ' ');
  const auto e = hs_ebcdic(name);
  // The 8-byte texts get no zero byte behind them.
  if (text8a) std::memcpy(text8a, e.data(), 8);
  if (text8b) std::memcpy(text8b, hs_ebcdic("QPCSUPP ").data(), 8);
  // This one does end in a zero byte, so the caller's buffer needs 11 bytes.
  if (text10) {
    std::memcpy(text10, hs_ebcdic("          ").data(), 10);
    text10[10] = 0;
  }
  return kAdOk;
}

__attribute__((visibility("default"))) AdapterResult FAPPCSENDERR(const uint8_t* tp_id, uint32_t id,
                                                                  uint8_t* rts, uint16_t* p,
                                                                  uint32_t* s) {
  if (!find(tp_id, id)) return fail(p, s, kApParameterCheck, kAsBadConversationId);
  if (rts) *rts = 0;
  return kAdOk;
}

__attribute__((visibility("default"))) AdapterResult FAPPCUSERID(uint8_t* length, char*, const char*) {
  // user_id is left untouched, so the zero length is what tells the caller there is no name.
  if (length) *length = 0;
  return kAdUserIdUnavailable;
}

}  // extern "C"

// The exports by ordinal; the session binds them by name ignoring case,
// which the loader matches against this list.
extern "C" __attribute__((visibility("default"))) const WinModuleOrdinal win_module_ordinals[] = {
    {1, "FAPPCVER"},       {2, "FAPPCISRTRLOADED"}, {3, "FAPPCGETXLAT"},  {4, "FAPPCSYSLIST"},
    {5, "FAPPCTPSTARTED"}, {6, "FAPPCTPENDED"},     {7, "FAPPCALLOCATE"}, {8, "FAPPCSENDDATA"},
    {9, "FAPPCPPRCV"},     {10, "FAPPCRCVIMMD"},    {11, "FAPPCRCVWAIT"}, {12, "FAPPCRTS"},
    {13, "FAPPCCONFIRM"},  {14, "FAPPCCONFIRMED"},  {15, "FAPPCDEALLOC"}, {16, "FAPPCFLUSH"},
    {17, "FAPPCGETATTR"},  {18, "FAPPCSENDERR"},    {19, "FAPPCUSERID"},  {0, nullptr},
};
