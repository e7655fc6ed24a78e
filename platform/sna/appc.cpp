// The stand-in APPC verb entry and its WinAPPC start-up calls: reads the
// verb blocks at their fields, keeps the started transaction programs, and
// runs the conversation verbs on the conversation model.
#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <mutex>

#include "conversation.h"
#include "win/sna.h"
#include "win/testing_sna.h"

namespace nbsna {
namespace {

using TpId = std::array<uint8_t, 8>;

// Executes APPC verb blocks in place: APPC reads the verb number at the start of the block, run
// picks a handler, and the handler reads its inputs and stores its outputs at fixed offsets.
// Handlers return their codes instead of writing them, and APPC stores the codes last, from offset
// 4. A program must be started before its other verbs are accepted, because they carry the id that
// TP_STARTED handed out. The table of programs, the id counter and the start-up counts share one
// mutex, while conversations live in the conversation model and are reached without that mutex
// held.
struct AppcState {
  std::mutex mu;
  std::map<TpId, std::array<uint8_t, 8>> tps;   // TP id -> local LU alias
  uint32_t next_tp = 1;
  int winappc_result = 0, wincsv_result = 0;
  int winappc_started = 0, wincsv_started = 0;
};
// A function-local static is built on first use, and C++ makes that construction thread-safe, so
// the order in which files initialize doesn't matter.
AppcState& st() {
  static AppcState s;
  return s;
}

void answer(uint8_t* b, Codes c) { sna_put_codes(b + 4, c.primary, c.secondary); }

// The block size of each verb, for the record tests keep.
size_t block_size(uint16_t verb) {
  // An unlisted verb is recorded by its first 10 bytes, which cover the verb and the return codes:
  // two bytes of primary code at 4 and four of secondary at 6.
  switch (verb) {
    case kSnaTpStarted: return 90;
    case kSnaTpEnded: return 19;
    case kSnaAllocate: return 180;
    case kSnaConfirm: return 23;
    case kSnaConfirmed: case kSnaFlush: case kSnaRequestToSend: return 22;
    case kSnaDeallocate: return 30;
    case kSnaGetAttributes: return 128;
    case kSnaPrepareToReceive: return 24;
    case kSnaReceiveAndWait: case kSnaReceiveImmediate: return 41;
    case kSnaSendData: case kSnaSendError: return 32;
    default: return 10;
  }
}

// Takes the mutex itself, so it must not be called with the mutex held; std::mutex is not
// recursive.
bool known_tp(const uint8_t* b) {
  TpId id;
  std::memcpy(id.data(), b + 10, 8);
  std::lock_guard<std::mutex> l(st().mu);
  return st().tps.count(id) != 0;
}

Codes tp_started(uint8_t* b) {
  TpId id{};
  std::lock_guard<std::mutex> l(st().mu);
  const uint32_t n = st().next_tp++;
  // The id is four fixed letters followed by the counter, high byte first: the first program ends
  // in 0, 0, 0, 1 and number 258 in 0, 0, 1, 2.
  id = {'N', 'B', 'T', 'P', static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
        static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
  std::array<uint8_t, 8> alias{};
  std::memcpy(alias.data(), b + 10, 8);
  st().tps[id] = alias;
  // The new id goes out at offset 18, but later verbs bring it in at offset 10, which in this
  // block holds the LU alias.
  std::memcpy(b + 18, id.data(), 8);
  return {};
}

Codes tp_ended(uint8_t* b) {
  TpId id;
  std::memcpy(id.data(), b + 10, 8);
  {
    std::lock_guard<std::mutex> l(st().mu);
    // run has already checked the id, but released the mutex afterwards, so another thread may
    // have ended the program since. The erase decides which of them succeeds.
    if (st().tps.erase(id) == 0) return {kSnaParameterCheck, kSnaBadTpId};
  }
  // Called after the inner scope has released the mutex, so the conversation model never runs
  // under it.
  conv_end_tp(id);
  return {};
}

// Gathers the block's fields into AllocateArgs. Conversation type and sync level must each be 0 or
// 1, and both are checked before the PIP pointer is resolved.
Codes allocate(uint8_t* b) {
  AllocateArgs a;
  std::memcpy(a.tp.data(), b + 10, 8);
  a.conv_type = b[22];
  a.sync_level = b[23];
  if (a.conv_type > 1) return {kSnaParameterCheck, 0x00000011};
  if (a.sync_level > 1) return {kSnaParameterCheck, kSnaSyncLevelNotSupported};
  std::memcpy(a.partner.data(), b + 36, 8);
  std::memcpy(a.mode.data(), b + 44, 8);
  std::memcpy(a.tp_name.data(), b + 52, 64);
  a.security = b[116];
  std::memcpy(a.password.data(), b + 128, 10);
  std::memcpy(a.user.data(), b + 138, 10);
  const uint16_t pip_length = sna_get16(b + 148);
  // With a zero length the pointer is not looked at, so a null one is fine. Otherwise the data is
  // copied, and the arguments no longer depend on the caller's memory.
  if (pip_length) {
    const auto* pip = static_cast<const uint8_t*>(far_ptr_resolve(sna_get32(b + 150), pip_length));
    if (!pip) return {kSnaParameterCheck, kSnaBadFarPointer};
    a.pip.assign(pip, pip + pip_length);
  }
  uint32_t id = 0;
  const Codes r = conv_allocate(a, id);
  // Stored whatever the outcome; id starts at 0, so a failure that leaves it alone puts 0 in the
  // block.
  sna_put32(b + 18, id);
  return r;
}

Codes receive(uint8_t* b, bool wait) {
  const uint16_t max = sna_get16(b + 28);
  auto* buffer = static_cast<uint8_t*>(far_ptr_resolve(sna_get32(b + 32), max));
  // A null buffer is accepted only with a maximum length of 0, where there is nothing to store.
  if (max && !buffer) return {kSnaParameterCheck, kSnaBadFarPointer};
  Received got;
  const Codes r = conv_receive(sna_get32(b + 18), wait, b[25] == 1, buffer, max, got);
  // The outputs are written whatever codes conv_receive returned, so the caller also finds them
  // set beside a failure.
  sna_put16(b + 22, got.what);
  b[26] = got.rts ? 1 : 0;
  sna_put16(b + 30, static_cast<uint16_t>(reported_length(got.length)));
  return r;
}

Codes send_data(uint8_t* b) {
  const uint16_t length = sna_get16(b + 24);
  const auto* data = static_cast<const uint8_t*>(far_ptr_resolve(sna_get32(b + 26), length));
  if (length && !data) return {kSnaParameterCheck, kSnaBadFarPointer};
  bool rts = false;
  // data can be null here only when length is 0, and the model then gets an empty span.
  const Codes r = conv_send(sna_get32(b + 18), std::span<const uint8_t>(data, data ? length : 0), rts);
  b[22] = rts ? 1 : 0;
  return r;
}

Codes attributes(uint8_t* b) {
  Attributes a;
  const Codes r = conv_attributes(sna_get32(b + 18), a);
  // On failure the output fields keep what the caller had in them; only the return codes change.
  if (r.primary != kSnaOk) return r;
  b[23] = a.sync_level;
  std::memcpy(b + 40, a.partner.data(), 8);
  std::memcpy(b + 64, a.mode.data(), 8);
  std::memcpy(b + 92, a.user.data(), 10);
  return r;
}

Codes run(uint8_t* b, uint16_t verb) {
  // This has to come before the id check, since a program that is just starting has no id yet.
  if (verb == kSnaTpStarted) return tp_started(b);
  if (!known_tp(b)) return {kSnaParameterCheck, kSnaBadTpId};
  if (verb == kSnaTpEnded) return tp_ended(b);
  if (verb == kSnaAllocate) return allocate(b);
  // Read only after TP_ENDED and ALLOCATE are dealt with: a TP_ENDED block is 19 bytes long, so
  // four bytes at 18 would run past its end, and ALLOCATE uses this field for output.
  const uint32_t conv = sna_get32(b + 18);
  bool rts = false;
  Codes r;
  switch (verb) {
    case kSnaConfirm:
      r = conv_confirm(conv, rts);
      b[22] = rts ? 1 : 0;
      return r;
    case kSnaConfirmed: return conv_confirmed(conv);
    case kSnaDeallocate: return conv_deallocate(conv, b[23]);
    case kSnaFlush: return conv_flush(conv);
    case kSnaGetAttributes: return attributes(b);
    case kSnaPrepareToReceive: return conv_prepare_to_receive(conv);
    case kSnaReceiveAndWait: return receive(b, true);
    case kSnaReceiveImmediate: return receive(b, false);
    case kSnaRequestToSend: return conv_request_to_send(conv);
    case kSnaSendData: return send_data(b);
    case kSnaSendError:
      r = conv_send_error(conv, rts);
      b[22] = rts ? 1 : 0;
      return r;
    default: return {kSnaParameterCheck, 0};
  }
}

}  // namespace

// Leaves next_tp running, so programs started after a reset don't get ids handed out before it.
// Conversations are not ended here.
void appc_reset() {
  std::lock_guard<std::mutex> l(st().mu);
  st().tps.clear();
  st().winappc_result = st().wincsv_result = 0;
  st().winappc_started = st().wincsv_started = 0;
}

}  // namespace nbsna

using namespace nbsna;

extern "C" void APPC(uint8_t* b) {
  if (!b) return;
  const uint16_t verb = sna_get16(b);
  // Recorded before any field is written, so the record is taken from the block as the caller
  // filled it in.
  record_block(b, block_size(verb));
  Codes r;
  uint16_t what = 0;
  // The stopped stack is tested first, so an injected result is not consumed while the stack is
  // down. An injected result replaces the verb altogether, and run is not called.
  if (!stack_running()) {
    r = {kSnaStackNotLoaded, 0};
  } else if (take_injection(verb, r, &what)) {
    if (verb == kSnaReceiveAndWait || verb == kSnaReceiveImmediate) {
      sna_put16(b + 22, what);
      sna_put16(b + 30, static_cast<uint16_t>(reported_length(0)));
    }
  } else {
    r = run(b, verb);
  }
  answer(b, r);
}

extern "C" int WINAPPCSTARTUP(uint16_t, uint8_t*) {
  std::lock_guard<std::mutex> l(st().mu);
  // A start-up that is set to fail isn't counted, so it needs no matching clean-up.
  if (st().winappc_result != 0) return st().winappc_result;
  ++st().winappc_started;
  return 0;
}

extern "C" BOOL WINAPPCCLEANUP(void) {
  std::lock_guard<std::mutex> l(st().mu);
  // The count never goes below zero: after two start-ups, two clean-ups return TRUE and a third
  // returns FALSE.
  if (st().winappc_started == 0) return FALSE;
  --st().winappc_started;
  return TRUE;
}

// Counted apart from WinAPPC, so a clean-up of one cannot balance a start-up of the other.
extern "C" int WINCSVSTARTUP(uint16_t) {
  std::lock_guard<std::mutex> l(st().mu);
  if (st().wincsv_result != 0) return st().wincsv_result;
  ++st().wincsv_started;
  return 0;
}

extern "C" BOOL WINCSVCLEANUP(void) {
  std::lock_guard<std::mutex> l(st().mu);
  if (st().wincsv_started == 0) return FALSE;
  --st().wincsv_started;
  return TRUE;
}

namespace nbwin::testing {
// The results apply to each later start-up until they are set again or appc_reset returns them to
// 0. Start-ups already counted stay counted.
void sna_set_startup_results(int winappc, int wincsv) {
  std::lock_guard<std::mutex> l(st().mu);
  st().winappc_result = winappc;
  st().wincsv_result = wincsv;
}
int sna_winappc_started() {
  std::lock_guard<std::mutex> l(st().mu);
  return st().winappc_started;
}
int sna_wincsv_started() {
  std::lock_guard<std::mutex> l(st().mu);
  return st().wincsv_started;
}
// Counts the programs started and not yet ended; a test can expect 0 once each TP_STARTED has had
// its TP_ENDED.
int sna_tps() {
  std::lock_guard<std::mutex> l(st().mu);
  return static_cast<int>(st().tps.size());
}
}  // namespace nbwin::testing
