// The router library's conversation side: the calls that start, drive and
// end APPC conversations through the stack's verb blocks, the table of open
// conversations, the stack's codes turned into the router's results, the
// text conversions and the capabilities record.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "rtrinternal.h"
#include "win/module.h"
#include "win/sna.h"

namespace rtr {
namespace {

// Drives APPC conversations by filling verb blocks for the stack and turning its answers into
// router results, and also converts text between PC and host. An allocate call starts a
// transaction program, allocates the conversation under it and records both ids in a table slot.
// Later calls find the slot by conversation id, build their block from it, run the verb and pass
// the codes through MapAppcResult, which may also mark a system for a new sign-on. The state kept
// in the slot is a record for callers and for working out the next state; no call refuses a verb
// because of it, as that judgement is left to the stack.
struct ConversationEntry {
  uint32_t id = 0;                    // 0: a free slot
  std::array<uint8_t, 8> tp{};
  uint8_t state = kRtrReset;
  std::string user;                   // as used for the allocation
  HWND owner = 0;
  uint8_t mapped = 0;
};
// A fixed array, so a pointer from find() stays valid while its slot is in use. The table holds at
// most 32 open conversations.
std::array<ConversationEntry, kRtrMaxSystems> g_convs;

ConversationEntry* find(uint32_t id) {
  // Free slots carry id 0, so without this test a lookup of 0 would return a free slot as if it
  // were a conversation.
  if (id == 0) return nullptr;
  for (ConversationEntry& c : g_convs)
    if (c.id == id) return &c;
  return nullptr;
}

// Marks the slot in system_index, which RTRAPPC_ALLOCATE sets before it allocates; the next
// RTRAPPC_ALLOCATE for that system then shows the sign-on dialog.
void needs_signon_again() {
  const int i = state().system_index;
  if (i >= 0 && i < kRtrMaxSystems) state().systems[static_cast<size_t>(i)].signon_needed = 1;
}

// The secondary code is looked at only for primary codes 1, 2 and 3; otherwise the primary decides
// alone. For example, primary 0x0003 with secondary 0x080F6051 gives 55, the result callers also
// see for a cancelled sign-on, while primary 0x0001 with secondary 0x03 gives 81, a bad partner.
uint16_t map_primary(uint16_t primary, uint32_t secondary) {
  switch (primary) {
    case 0x0000: return 0;
    case 0x0001:
      switch (secondary) {
        case 0x01: case 0x02: return 21;
        case 0x03: return 81;
        case 0x11: return 24;
        case 0x12: return 25;
        case 0x13: return 55;
        case 0x16: return 27;
        case 0x31: return 29;
        case 0x51: return 30;
        case 0xB5: case 0xC4: case 0xD5: return 32;
        case 0xD7: return 26;
        default: return 99;
      }
    case 0x0002:
      switch (secondary) {
        case 0x41: return 40;
        case 0xB1: case 0xC1: case 0xD1: return 41;
        case 0xE1: return 42;
        case 0x52: case 0x53: case 0x61: case 0xA3: case 0xF2: return 43;
        default: return 44;
      }
    case 0x0003:
      switch (secondary) {
        case 0x04: return 50;
        case 0x05: return 51;
        case 0x084C0000: return 52;
        case 0x10086021: return 53;
        case 0x084B6031: return 54;
        case 0x080F6051: return 55;
        case 0x10086034: return 56;
        case 0x10086031: return 57;
        case 0x10086032: return 58;
        case 0x10086041: return 59;
        default: return 99;
      }
    // The receive calls handle 0x0009 themselves as a normal end, so it becomes 70 only for the
    // other verbs.
    case 0x0005: case 0x0006: case 0x0007: case 0x0009: return 70;
    case 0x000C: case 0x0011: return 2;
    case 0x000D: case 0x0012: case 0x0021: return 3;
    case 0x000E: case 0x0013: return 4;
    case 0x000F: return 5;
    case 0x0010: return 6;
    case 0x0014: return 7;
    case 0xF002: return 8;
    default: return 20;
  }
}

// The stack's codes as the router's result. A failure makes the user sign
// on again at the next allocation; "nothing yet" and "busy" are no failure.
uint16_t MapAppcResult(uint16_t primary, uint32_t secondary) {
  // Runs before the mapping, so that any caller who maps a result also records the need for a
  // sign-on.
  if (primary != 0 && primary != 0x0014 && primary != 0xF002) needs_signon_again();
  return map_primary(primary, secondary);
}
uint16_t mapped_result(const Block& b) { return MapAppcResult(primary_of(b), secondary_of(b)); }

// Fills the part that verbs on an open conversation share: the mapped flag at 2, the transaction
// program id at 10 to 17 and the conversation id at 18 to 21. The fields of the single verb start
// at 22.
Block conv_block(uint16_t verb, size_t size, const ConversationEntry& c) {
  Block b = make_block(verb, size);
  b[2] = c.mapped;
  std::memcpy(b.data() + 10, c.tp.data(), 8);
  sna_put32(b.data() + 18, c.id);
  return b;
}

// Ten (or eight) bytes of a text through the ANSI-to-EBCDIC table.
void put_ebcdic(uint8_t* field, const std::string& text, size_t width) {
  // A text longer than the field is cut, and a shorter one is filled up with 0x40, the EBCDIC
  // blank.
  for (size_t i = 0; i < width; ++i)
    field[i] = i < text.size() ? kAnsiToEbcdicTable[static_cast<uint8_t>(text[i])] : 0x40;
}

bool blank(const char* s) {
  // A missing text counts as blank, which lets callers test this first and then use strlen.
  if (!s) return true;
  for (; *s; ++s)
    if (*s != ' ') return false;
  return true;
}

// The pointers are borrowed: the texts must stay unchanged until AllocateConversation returns.
// Both allocate calls fill this, one from the system table and the other mostly from its caller's
// arguments.
struct AllocateArgs {
  HWND window = 0;
  uint16_t conv_type = 0, sync_level = 0;
  const char* partner = nullptr;
  const char* tp_name = nullptr;
  const char* mode = nullptr;
  uint16_t security = 0;
  const char* user = nullptr;
  const char* password = nullptr;
  uint16_t pip_length = 0;
  const uint8_t* pip = nullptr;
  const char* local = nullptr;
};

// Checks the arguments, finds a free slot, starts a transaction program, allocates the
// conversation and only then fills the slot. A return before the last step leaves the table
// unchanged.
uint16_t AllocateConversation(const AllocateArgs& a, uint32_t* conversation_id) {
  // Cleared first, so a caller sees id 0 after any failure.
  if (conversation_id) *conversation_id = 0;
  const size_t tp_length = a.tp_name ? std::strlen(a.tp_name) : 0;
  if (a.conv_type > 1) return kRtrBadConvType;
  if (a.sync_level > 1) return kRtrBadSyncLevel;
  if (a.partner && std::strlen(a.partner) > 8) return kRtrBadPartner;
  // The name field of the block runs from 52 to 115, exactly 64 bytes; a longer name would run
  // into the security byte at 116.
  if (tp_length == 0 || tp_length > 64) return kRtrBadTpName;
  if (a.mode && std::strlen(a.mode) > 8) return kRtrParameterCheck;
  if (a.security > 2) return kRtrBadSecurity;
  // The blank test comes first because strlen must not get a null pointer. User id and password
  // are required whatever the security value is.
  if (blank(a.user) || std::strlen(a.user) > 10) return kRtrBadUserId;
  if (blank(a.password) || std::strlen(a.password) > 10) return kRtrBadPassword;
  if (a.local && std::strlen(a.local) > 8) return kRtrParameterCheck;
  // A full table is found before anything is started: a conversation the
  // table cannot hold could never be driven or ended.
  ConversationEntry* slot = nullptr;
  for (ConversationEntry& c : g_convs)
    if (c.id == 0) {
      slot = &c;
      break;
    }
  if (!slot) return kRtrTableFull;

  Block t = make_block(kSnaTpStarted, 90);
  // Without a local alias the field stays zero. The length was checked above, so the padded text
  // is exactly eight bytes.
  if (!blank(a.local)) {
    const std::string local = pad_credential(a.local, 8);
    std::memcpy(t.data() + 10, local.data(), 8);
  }
  APPC(t.data());
  // Nothing has been started at this point, so there is nothing to end.
  if (primary_of(t) != 0) return mapped_result(t);
  std::array<uint8_t, 8> tp{};
  std::memcpy(tp.data(), t.data() + 18, 8);

  const uint8_t mapped = a.conv_type == 1 ? 1 : 0;
  // Lives to the end of the function and so covers the allocate verb, which gets only the token.
  FarPtr pip(a.pip_length ? a.pip : nullptr, a.pip_length);
  Block b = make_block(kSnaAllocate, 180);
  b[2] = mapped;
  std::memcpy(b.data() + 10, tp.data(), 8);
  b[22] = mapped;
  b[23] = static_cast<uint8_t>(a.sync_level);
  b[26] = 0;
  const std::string partner = pad(a.partner ? a.partner : "", 8);
  std::memcpy(b.data() + 36, partner.data(), 8);
  // Mode, user id and password go through the EBCDIC table, while the partner alias and the
  // transaction program name are copied as they are.
  if (a.mode) put_ebcdic(b.data() + 44, pad(a.mode, 8), 8);
  else std::memset(b.data() + 44, 0x40, 8);
  std::memcpy(b.data() + 52, a.tp_name, tp_length);
  // Only the first eight bytes are blank-filled. A name of 5 bytes gets 0x40 at 57 to 59, and the
  // rest of the field stays zero.
  if (tp_length < 8) std::memset(b.data() + 52 + tp_length, 0x40, 8 - tp_length);
  b[116] = static_cast<uint8_t>(a.security);
  std::string password = pad_credential(a.password, 10), user = pad_credential(a.user, 10);
  put_ebcdic(b.data() + 128, password, 10);
  put_ebcdic(b.data() + 138, user, 10);
  wipe(password);
  sna_put16(b.data() + 148, a.pip_length);
  sna_put32(b.data() + 150, pip.token);
  APPC(b.data());
  std::memset(b.data() + 128, 0, 10);   // the password does not stay behind
  const uint32_t id = sna_get32(b.data() + 18);
  // Taken before the clean-up below, so the caller gets the reason the allocation failed and not
  // the outcome of ending the program.
  const uint16_t result = mapped_result(b);
  if (result != kRtrOk) {
    // The transaction program started for it ends with the failure.
    Block e = make_block(kSnaTpEnded, 19);
    std::memcpy(e.data() + 10, tp.data(), 8);
    e[18] = 1;
    APPC(e.data());
    return result;
  }
  // Id 0 marks a free slot, so it cannot be recorded as a conversation.
  if (id != 0) {
    slot->id = id;
    slot->tp = tp;
    // A new conversation starts with this side allowed to send.
    slot->state = kRtrSend;
    slot->user = user;
    slot->owner = a.window;
    slot->mapped = mapped;
  }
  if (conversation_id) *conversation_id = id;
  return result;
}

// Runs a verb that needs no fields beyond the shared part. The request-to-send flag is byte 22 of
// the answer, so `rts` may be passed only with a block of at least 23 bytes; the 22-byte verbs
// leave it out.
uint16_t run(ConversationEntry& c, uint16_t verb, size_t size, uint16_t* rts = nullptr) {
  Block b = conv_block(verb, size, c);
  APPC(b.data());
  if (rts) *rts = b[22] == 1 ? 1 : 0;
  return mapped_result(b);
}

// Common body of both receive calls; only the verb differs. It maps most primary codes itself,
// because a receive has ordinary outcomes, such as a normal end, that the general mapping treats
// as failures.
uint16_t ReceiveConversation(uint16_t verb, uint32_t id, uint16_t fill, uint16_t max_length,
                             uint8_t* buffer, uint16_t* what, uint16_t* rts, uint16_t* length) {
  ConversationEntry* c = find(id);
  if (!c) return kRtrUnknownConversation;
  // A zero length gives token 0, so the buffer pointer is then not used at all.
  FarPtr data(max_length ? buffer : nullptr, max_length);
  Block b = conv_block(verb, 41, *c);
  b[24] = 0;
  b[25] = fill != 0 ? 1 : 0;
  sna_put16(b.data() + 28, max_length);
  sna_put32(b.data() + 32, data.token);
  APPC(b.data());
  if (rts) *rts = b[26] == 1 ? 1 : 0;
  // Never more than the caller's buffer, whatever the stack says.
  if (length) *length = std::min(sna_get16(b.data() + 30), max_length);
  const uint16_t primary = primary_of(b);
  switch (primary) {
    case 0x0000: {
      // 0xFFFF stands for a value not in the list below; `what` and the state are then left as
      // they were.
      uint16_t w = 0xFFFF;
      uint8_t next = c->state;
      // Here the stack reports what arrived, and that also fixes the next state: data keeps this
      // side receiving, 0x0001 hands it the turn to send, and the confirm kinds wait for
      // RTRAPPC_CONFIRMED.
      switch (sna_get16(b.data() + 22)) {
        case 0x0001: w = kRtrWrSend, next = kRtrSend; break;
        case 0x0002: w = kRtrWrConfirm, next = kRtrConfirmState; break;
        case 0x0003: w = kRtrWrConfirmSend, next = kRtrConfirmSendState; break;
        case 0x0004: w = kRtrWrConfirmDealloc, next = kRtrConfirmDeallocState; break;
        case 0x0100: w = kRtrWrData, next = kRtrReceive; break;
        case 0x0200: w = kRtrWrDataComplete, next = kRtrReceive; break;
        case 0x0400: w = kRtrWrDataIncomplete, next = kRtrReceive; break;
        default: break;
      }
      if (w != 0xFFFF && what) *what = w;
      c->state = next;
      return kRtrOk;
    }
    // The state is kept and no new sign-on is asked for.
    case 0x0002: return kRtrStateCheck;
    // The slot stays in use after the partner's normal end; RTRAPPC_DEALLOCATE is still needed to
    // end the transaction program and free the slot.
    case 0x0009: c->state = kRtrReset; return kRtrDeallocNormal;
    // The partner reported an error but the conversation goes on, so the result is returned
    // directly, without marking the system for a new sign-on.
    case 0x000C: case 0x0011: case 0x000D: case 0x0012: case 0x000E: case 0x0013:
      if (c->state == kRtrSend) c->state = kRtrReceive;
      return primary == 0x000C || primary == 0x0011 ? kRtrProgErrorNoTrunc
             : primary == 0x000D || primary == 0x0012 ? kRtrProgErrorTrunc
                                                      : kRtrProgErrorPurging;
    // Nothing has arrived yet, which is no failure: the caller may simply ask again.
    case 0x0014: c->state = kRtrReceive; return kRtrNothingYet;
    default:
      // Codes not listed above all come back as kRtrDeallocAbend, without the finer results of
      // MapAppcResult.
      c->state = kRtrReset;
      needs_signon_again();
      return kRtrDeallocAbend;
  }
}

// The four conversions: `table` cells of 0 count as not converted;
// `fill` pads the rest of a longer target (0: no padding).
uint16_t convert(const uint8_t* table, const uint8_t* source, uint8_t* target,
                 uint16_t source_length, uint16_t* target_size, int fill) {
  // Null source and target are accepted when the source length is 0. `target_size` is always
  // needed: it carries the room in and the converted count out.
  if (!target_size || (source_length && (!source || !target))) return kRtrParameterCheck;
  const uint16_t size = *target_size;
  // Conversion stops at the shorter of the two lengths, so the target is never overrun.
  const uint16_t n = std::min(source_length, size);
  uint16_t failed = 0, first = 0;
  for (uint16_t i = 0; i < n; ++i) {
    // The source byte is read before the target byte is written, so both may be the same buffer.
    const uint8_t v = table[source[i]];
    target[i] = v;
    if (v != 0) continue;
    ++failed;
    const int p = source_length - (n - i);
    // Keeps the position of a byte that did not convert, counted from 1. With 5 source bytes, room
    // for 5 and only the third one failing, `p` is 2, the result is 3 and the size handed back is
    // 5 - 1 = 4.
    if (first == 0 && p != 0) first = static_cast<uint16_t>(1 + p);
  }
  // With 5 source bytes and room for 8, bytes 5 to 7 get the fill. A negative fill leaves them
  // untouched.
  if (fill >= 0 && size > source_length && target)
    std::memset(target + source_length, fill, size - source_length);
  *target_size = static_cast<uint16_t>(source_length - failed);
  return first;
}

}  // namespace

// Frees each slot without sending a verb; LibMain calls it when the library is loaded.
void reset_conversations() { g_convs = {}; }

}  // namespace rtr

using namespace rtr;

// C linkage keeps the plain name and default visibility exports it, so that programs can find a
// call by the name in the ordinal table.
#define RTR_EXPORT extern "C" __attribute__((visibility("default")))

// Allocates with the configured data of a system: its aliases, mode, user id and password come
// from the table. The dialog comes up first when the slot needs a sign-on. The buffer size is not
// used.
RTR_EXPORT uint16_t RTRAPPC_ALLOCATE(HWND window, uint16_t, uint16_t conv_type, uint16_t sync_level,
                                     const char* system, const char* tp_name, uint16_t pip_length,
                                     const uint8_t* pip, uint32_t* conversation_id) {
  RouterState& st = state();
  st.system_index = 0;
  if (conversation_id) *conversation_id = 0;
  int slot = 0;
  if (system && *system) {
    // Padding makes a short name match in either case: "s1" is looked up as "S1" and six blanks. A
    // name over eight characters is refused without a search.
    slot = std::strlen(system) > 8 ? -1 : find_system(pad(system, 8));
    if (slot < 0) return kRtrSystemNotConfigured;
  } else if (st.systems[0].partner.empty()) {
    return kRtrSystemNotConfigured;
  }
  SystemEntry& e = st.systems[static_cast<size_t>(slot)];
  if (e.signon_needed && !run_signon(window, slot)) return kRtrSignOnCancelled;
  // Must be set before the allocation, because a failure there marks the slot that system_index
  // points at.
  st.system_index = slot;
  AllocateArgs a;
  a.window = window;
  a.conv_type = conv_type;
  a.sync_level = sync_level;
  // These pointers lead into the table entry, which must not change until AllocateConversation
  // returns.
  a.partner = e.partner.c_str();
  a.tp_name = tp_name;
  a.mode = e.mode.c_str();
  a.security = 2;
  a.user = e.user.c_str();
  a.password = e.password.c_str();
  a.pip_length = pip_length;
  a.pip = pip;
  a.local = e.local.c_str();
  const uint16_t r = AllocateConversation(a, conversation_id);
  if (r == kRtrOk) {
    // The system last reached becomes the one that RTRAPPC_GETDEFAULTSYSTEM reports.
    st.default_system = e.partner;
    e.signon_needed = 0;
  } else {
    // This covers arguments refused before any verb ran too, which MapAppcResult never sees. Even
    // a system with stored credentials then shows the dialog next time.
    e.signon_needed = 1;
  }
  return r;
}

// Takes mode, security, user id and password from the caller, so it shows no dialog and leaves the
// slot's credentials alone. The table supplies the local alias, and also the partner when no
// system is named.
RTR_EXPORT uint16_t RTRAPPC_EXTENDEDALLOCATE(HWND window, uint16_t, uint16_t conv_type,
                                             uint16_t sync_level, const char* system,
                                             const char* tp_name, const char* mode,
                                             uint16_t security, const char* user_id,
                                             const char* password, uint16_t pip_length,
                                             const uint8_t* pip, uint32_t* conversation_id) {
  RouterState& st = state();
  if (conversation_id) *conversation_id = 0;
  int slot = 0;
  if (system && *system) {
    slot = -1;
    // The name is compared as given, without padding, while the table holds padded aliases: a
    // system "S1" is found only as "S1" with six blanks.
    for (int i = 0; i < kRtrMaxSystems && !st.systems[static_cast<size_t>(i)].partner.empty(); ++i)
      if (st.systems[static_cast<size_t>(i)].partner == system) {
        slot = i;
        break;
      }
    if (slot < 0) return kRtrNoSuchSystem;
  }
  const SystemEntry& e = st.systems[static_cast<size_t>(slot)];
  AllocateArgs a;
  a.window = window;
  a.conv_type = conv_type;
  a.sync_level = sync_level;
  a.partner = system && *system ? system : e.partner.c_str();
  a.tp_name = tp_name;
  a.mode = mode;
  a.security = security;
  a.user = user_id;
  a.password = password;
  a.pip_length = pip_length;
  a.pip = pip;
  a.local = e.local.c_str();
  return AllocateConversation(a, conversation_id);
}

RTR_EXPORT uint16_t RTRAPPC_CONFIRM(HWND, uint32_t id, uint16_t* rts) {
  ConversationEntry* c = find(id);
  if (!c) return kRtrUnknownConversation;
  // 23 bytes is the smallest block that still holds the request-to-send flag at 22.
  return run(*c, kSnaConfirm, 23, rts);
}

RTR_EXPORT uint16_t RTRAPPC_CONFIRMED(HWND, uint32_t id) {
  ConversationEntry* c = find(id);
  if (!c) return kRtrUnknownConversation;
  const uint16_t r = run(*c, kSnaConfirmed, 22);
  // The next state follows from the kind of confirm request that a receive call recorded: a plain
  // one returns to receiving, one with send gives this side the turn, and one with deallocate ends
  // the conversation.
  if (c->state == kRtrConfirmState) c->state = kRtrReceive;
  else if (c->state == kRtrConfirmSendState) c->state = kRtrSend;
  else if (c->state == kRtrConfirmDeallocState) c->state = kRtrReset;
  return r;
}

RTR_EXPORT uint16_t RTRAPPC_DEALLOCATE(HWND, uint32_t id, uint16_t type) {
  ConversationEntry* c = find(id);
  if (!c) return kRtrUnknownConversation;
  Block b = conv_block(kSnaDeallocate, 30, *c);
  // Type 0 stays 0 and type 2 depends on the conversation: 5 when mapped, 2 when basic. Every
  // other type becomes 1.
  b[23] = type == 0 ? 0 : type == 2 ? (c->mapped ? 5 : 2) : 1;
  APPC(b.data());
  // Each conversation has its own transaction program, started at allocation, so it is ended here
  // as well. Its id must be copied before the slot is cleared below.
  Block e = make_block(kSnaTpEnded, 19);
  std::memcpy(e.data() + 10, c->tp.data(), 8);
  e[18] = 0;
  APPC(e.data());
  *c = ConversationEntry{};
  return mapped_result(e);
}

RTR_EXPORT uint16_t RTRAPPC_FLUSH(HWND, uint32_t id) {
  ConversationEntry* c = find(id);
  return c ? run(*c, kSnaFlush, 22) : uint16_t{kRtrUnknownConversation};
}

RTR_EXPORT uint16_t RTRAPPC_GETATTRIBUTES(HWND, uint32_t id, uint16_t* sync_level, char* text1,
                                          char* text2, char* text3, char* text4) {
  ConversationEntry* c = find(id);
  if (!c) return kRtrUnknownConversation;
  Block b = conv_block(kSnaGetAttributes, 128, *c);
  APPC(b.data());
  if (sync_level) *sync_level = b[23];
  // Where each text lies in the answer and how wide it is; the last one takes bytes 92 to 101.
  const struct {
    size_t at, width;
    char* out;
  } fields[] = {{24, 8, text1}, {40, 8, text2}, {64, 8, text3}, {92, 10, text4}};
  for (const auto& f : fields) {
    if (!f.out) continue;
    // Copying stops at a zero byte and writes no end mark, so a caller who wants strings clears
    // the buffers beforehand. Null targets are skipped.
    for (size_t i = 0; i < f.width && b[f.at + i] != 0; ++i) f.out[i] = static_cast<char>(b[f.at + i]);
  }
  return mapped_result(b);
}

RTR_EXPORT uint16_t RTRAPPC_PREPARETORECEIVE(HWND, uint32_t id) {
  ConversationEntry* c = find(id);
  // The recorded state does not change here; the next receive call sets it from the stack's
  // answer.
  return c ? run(*c, kSnaPrepareToReceive, 24) : uint16_t{kRtrUnknownConversation};
}

RTR_EXPORT uint16_t RTRAPPC_RECEIVEIMMEDIATE(HWND, uint32_t id, uint16_t fill, uint16_t max_length,
                                             uint8_t* buffer, uint16_t* what, uint16_t* rts,
                                             uint16_t* length) {
  // This verb returns at once; with nothing there the result is kRtrNothingYet.
  return ReceiveConversation(kSnaReceiveImmediate, id, fill, max_length, buffer, what, rts, length);
}

RTR_EXPORT uint16_t RTRAPPC_RECEIVEANDWAIT(HWND, uint32_t id, uint16_t fill, uint16_t max_length,
                                           uint8_t* buffer, uint16_t* what, uint16_t* rts,
                                           uint16_t* length) {
  // This verb waits in the stack until something arrives or the conversation ends.
  return ReceiveConversation(kSnaReceiveAndWait, id, fill, max_length, buffer, what, rts, length);
}

RTR_EXPORT uint16_t RTRAPPC_RQSTOSEND(HWND, uint32_t id) {
  ConversationEntry* c = find(id);
  // A 22-byte block has no request-to-send byte to read back, so none is asked for.
  return c ? run(*c, kSnaRequestToSend, 22) : uint16_t{kRtrUnknownConversation};
}

RTR_EXPORT uint16_t RTRAPPC_SENDDATA(HWND, uint32_t id, uint16_t length, const uint8_t* data,
                                     uint16_t* rts) {
  ConversationEntry* c = find(id);
  if (!c) return kRtrUnknownConversation;
  // A length of 0 with no data is allowed and sends an empty record with token 0.
  if (length && !data) return kRtrParameterCheck;
  FarPtr ptr(length ? data : nullptr, length);
  Block b = conv_block(kSnaSendData, 32, *c);
  sna_put16(b.data() + 24, length);
  sna_put32(b.data() + 26, ptr.token);
  b[30] = 0;
  APPC(b.data());
  if (rts) *rts = b[22] == 1 ? 1 : 0;
  const uint16_t p = primary_of(b);
  // These two codes mean the partner reported an error and now has the turn, so this side goes on
  // by receiving. Any other failure puts the state to reset, though the slot stays until
  // RTRAPPC_DEALLOCATE.
  if (p == 0x000E || p == 0x0013) c->state = kRtrReceive;
  else if (p != 0) c->state = kRtrReset;
  return mapped_result(b);
}

RTR_EXPORT uint16_t RTRAPPC_SENDERROR(HWND, uint32_t id, uint16_t* rts) {
  ConversationEntry* c = find(id);
  if (!c) return kRtrUnknownConversation;
  Block b = conv_block(kSnaSendError, 32, *c);
  b[23] = 0;
  APPC(b.data());
  if (rts) *rts = b[22] == 1 ? 1 : 0;
  const uint16_t p = primary_of(b);
  // A successful error report gives this side the turn to send. The three program-error codes
  // leave it receiving, and any other code resets the state.
  c->state = p == 0 ? kRtrSend : (p == 0x000C || p == 0x000D || p == 0x000E) ? kRtrReceive : kRtrReset;
  return mapped_result(b);
}

RTR_EXPORT uint16_t RTRAPPC_QUERYCONVSTATE(HWND, uint32_t id) {
  const ConversationEntry* c = find(id);
  return c ? c->state : uint16_t{kRtrNoState};
}

RTR_EXPORT uint16_t RTRAPPC_REMOTEPROGRAMSTART(HWND, uint16_t, uint16_t, uint16_t, uint16_t,
                                               uint16_t, uint16_t, uint16_t, uint16_t, uint16_t) {
  // Answers "not supported" whatever the arguments are.
  return kRtrNothingYet;
}

// Fills in a record supplied by the caller: byte 1 must be 23, a two-byte total length is at 2,
// and the items start at 4. Each item has a two-byte length, a type byte and then room for the
// answer, which is written in place.
RTR_EXPORT uint16_t RTRAPPC_GETCAPABILITIES(HWND, uint8_t* record) {
  if (!record) return kRtrParameterCheck;
  if (record[1] != 23) return kRtrOtherFailure;
  const uint16_t total = sna_get16(record + 2);
  if (total <= 4) return kRtrParameterCheck;
  int items = 0, answered = 0;
  // `at` is wider than the 16-bit lengths, so adding one to it cannot wrap round.
  for (uint32_t at = 4; at < total;) {
    const uint16_t length = at + 2 <= total ? sna_get16(record + at) : 0;
    // A zero length, or too little left for a length field, ends the walk; without this an item of
    // length 0 would loop for ever.
    if (length == 0) break;
    ++items;
    // An item is read and written only as far as it and the record reach.
    const uint32_t room = std::min<uint32_t>(length, total - at);
    uint8_t* item = record + at;
    const uint8_t type = room > 2 ? item[2] : 0;
    if (type == 2 && room >= 6) {
      item[3] = 0;
      sna_put16(item + 4, 1024);
    } else if (type == 3 && room >= 5) {
      item[3] = 1;
      item[4] = 0;
    } else if (type == 4 && room >= 4) {
      item[3] = 0;
    }
    if (type == 2 || type == 4) ++answered;
    at += length;
  }
  // Byte 0 becomes 0 when exactly one item is of a type other than 2 and 4. Items of types 2, 3
  // and 4 count 3 against 2 and give 0; types 2 and 4 alone count 2 against 2 and give 1.
  record[0] = items == answered + 1 ? 0 : 1;
  return kRtrOk;
}

RTR_EXPORT uint16_t EHNDT_ASCIITOEBCDIC(HWND, const uint8_t* source, uint8_t* target,
                                        uint16_t source_length, uint16_t* target_size) {
  // Uses the replaceable table, built in at first and the stack's own once RTRAPPC_ISROUTERLOADED
  // has fetched it. The rest of a longer target is filled with EBCDIC blanks.
  return convert(state().pc_to_host.data(), source, target, source_length, target_size, 0x40);
}

RTR_EXPORT uint16_t EHNDT_EBCDICTOASCII(HWND, const uint8_t* source, uint8_t* target,
                                        uint16_t source_length, uint16_t* target_size) {
  // The same in the other direction, filled with PC blanks.
  return convert(state().host_to_pc.data(), source, target, source_length, target_size, 0x20);
}

RTR_EXPORT uint16_t EHNDT_ANSITOEBCDIC(HWND, const uint8_t* source, uint8_t* target,
                                       uint16_t source_length, uint16_t* target_size) {
  // The ANSI pair uses fixed tables that the stack never replaces, and -1 leaves the rest of the
  // target as it was.
  return convert(kAnsiToEbcdicTable, source, target, source_length, target_size, -1);
}

RTR_EXPORT uint16_t EHNDT_EBCDICTOANSI(HWND, const uint8_t* source, uint8_t* target,
                                       uint16_t source_length, uint16_t* target_size) {
  return convert(kEbcdicToAnsiTable, source, target, source_length, target_size, -1);
}

// Links ordinals to exported names for programs that bind by number, so a number must stay with
// its call. The names must match the exports exactly, and the entry with the null name ends the
// list. Ordinal 41 is the sign-on dialog procedure from the configuration side.
extern "C" __attribute__((visibility("default"))) const WinModuleOrdinal win_module_ordinals[] = {
    {3, "RTRAPPC_ALLOCATE"},        {4, "RTRAPPC_CONFIRM"},
    {5, "RTRAPPC_CONFIRMED"},       {6, "RTRAPPC_DEALLOCATE"},
    {7, "RTRAPPC_FLUSH"},           {8, "RTRAPPC_GETATTRIBUTES"},
    {9, "RTRAPPC_PREPARETORECEIVE"}, {10, "RTRAPPC_RECEIVEIMMEDIATE"},
    {11, "RTRAPPC_RECEIVEANDWAIT"}, {12, "RTRAPPC_RQSTOSEND"},
    {13, "RTRAPPC_SENDDATA"},       {14, "RTRAPPC_SENDERROR"},
    {15, "EHNDT_ASCIITOEBCDIC"},    {16, "EHNDT_EBCDICTOASCII"},
    {17, "RTRAPPC_QUERYSYSTEMS"},   {18, "RTRAPPC_EXTENDEDALLOCATE"},
    {19, "RTRAPPC_GETCAPABILITIES"}, {20, "RTRAPPC_ISROUTERLOADED"},
    {21, "RTRAPPC_QUERYCONVSTATE"}, {25, "RTRAPPC_GETDEFAULTSYSTEM"},
    {26, "EHNDT_EBCDICTOANSI"},     {27, "EHNDT_ANSITOEBCDIC"},
    {28, "RTRAPPC_REMOTEPROGRAMSTART"}, {41, "ROUTERSODLGPROC"},
    {0, nullptr},
};
