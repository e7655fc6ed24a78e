// The APPC verb-block adapter: every entry point fills one verb control
// block of the SNA stack, hands it to the stack's verb entry and turns the
// block's results into the adapter interface's. Built twice from this
// source: over APPC and ACSSVC, and (NB_ZGC_WINAPPC) over WinAPPC and
// WinCSV, which need their start-up and clean-up calls around the work.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "adapter.h"
#include "win/module.h"
#include "win/profile.h"
#include "win/sna.h"
#include "win/user.h"

namespace {

#ifdef NB_ZGC_WINAPPC
// Both builds compile every kWinAppc branch, because it is a constant and not a further #ifdef.
// The start-up and clean-up names must therefore be declared in either build.
constexpr bool kWinAppc = true;
#else
constexpr bool kWinAppc = false;
#endif

// [Common] ZGCSyncLevel of NB400.INI; 0 until the library start reads it
// (and in real mode, where it is not read).
int g_sync_setting = 0;

// Block offsets every verb shares.
enum : size_t {
  // The primary code takes two bytes, the secondary and the conversation id four each. The start
  // verb departs from this layout: its block has the LU alias at 10 and returns the TP id at 18,
  // so kBTpId and kBConvId do not apply to it.
  kBVerb = 0, kBOpext = 2, kBPrimary = 4, kBSecondary = 6, kBTpId = 10, kBConvId = 18,
};

constexpr uint16_t kCsvCodePageTable = 0x19;
constexpr uint16_t kPcCodePage = 437, kHostCodePage = 37;
// Written as primary_of yields them: the bytes 0xF0, 0x02 at offset 4 read as 0xF002.
constexpr uint16_t kStackUnsuccessful = 0x0014, kStackBusy = 0xF002;

using Block = std::vector<uint8_t>;

// Zero-filling matters: the entry points set only the fields they need, and the others reach the
// stack as 0. The size must cover the verb's last field, since the offsets used on the block are
// not checked. With a null tp_id the id field stays zero.
Block block(uint16_t verb, size_t size, const uint8_t* tp_id) {
  Block b(size, 0);
  sna_put16(b.data() + kBVerb, verb);
  if (tp_id) std::memcpy(b.data() + kBTpId, tp_id, kAdapterTpIdSize);
  return b;
}
// The conversation id fills bytes 18 to 21, so no conversation verb may use a block shorter than
// 22 bytes.
Block conv_block(uint16_t verb, size_t size, const uint8_t* tp_id, uint32_t conv) {
  Block b = block(verb, size, tp_id);
  sna_put32(b.data() + kBConvId, conv);
  return b;
}

// The stack's codes, as numbers (the block holds them most significant
// byte first).
uint16_t primary_of(const Block& b) { return static_cast<uint16_t>(b[kBPrimary] << 8 | b[kBPrimary + 1]); }
// Each high byte is widened before its shift; as a plain int, a first byte of 0x80 or more shifted
// by 24 would run into the sign bit.
uint32_t secondary_of(const Block& b) {
  return uint32_t{b[kBSecondary]} << 24 | uint32_t{b[kBSecondary + 1]} << 16 |
         uint32_t{b[kBSecondary + 2]} << 8 | b[kBSecondary + 3];
}

// Selects what finish does with the two busy codes. Start, end, allocate, deallocate and
// get-attributes use Kept and pass them on unchanged, FAPPCSENDDATA uses SendAgain, and the
// remaining conversation verbs use NoDataYet.
enum class Busy { Kept, NoDataYet, SendAgain };

// The block's codes to the caller. For the verbs that may find the
// conversation busy, "unsuccessful" and "TP busy" become "nothing yet,
// call again" (20); a busy send stays "busy" (0xF002), the one code on
// which the emulators send the record again rather than losing it.
AdapterResult finish(const Block& b, uint16_t* p, uint32_t* s, Busy busy) {
  uint16_t primary = primary_of(b);
  uint32_t secondary = secondary_of(b);
  // Both stack codes give the same answer, so a send that meets 0x0014 also reports kApBusy. The
  // secondary code is cleared because it belonged to the primary being replaced.
  if (busy != Busy::Kept && (primary == kStackUnsuccessful || primary == kStackBusy)) {
    primary = busy == Busy::SendAgain ? kApBusy : kApNoDataYet;
    secondary = 0;
  }
  if (p) *p = primary;
  if (s) *s = secondary;
  // A rewritten busy code is still nonzero and returns kAdVerbFailed, so a caller has to read the
  // primary code to tell a wait from a real failure.
  return primary != 0 ? kAdVerbFailed : kAdOk;
}

// For requests turned down before a verb is issued; the caller sees the same shape of result as
// from finish.
AdapterResult fail(uint16_t* p, uint32_t* s, uint16_t primary, uint32_t secondary) {
  if (p) *p = primary;
  if (s) *s = secondary;
  return kAdVerbFailed;
}

// A buffer the block points at, as a far-pointer token for the call.
struct FarPtr {
  uint32_t token;
  // The const_cast lets send data and receive buffers share one constructor.
  FarPtr(const void* p, size_t n) : token(far_ptr_register(const_cast<void*>(p), n)) {}
  // The token is released at scope end, so the object must be declared in the scope that calls the
  // stack and outlive that call.
  ~FarPtr() {
    if (token) far_ptr_release(token);
  }
  // A copy would release the same token twice.
  FarPtr(const FarPtr&) = delete;
  FarPtr& operator=(const FarPtr&) = delete;
};

// Takes the word as a number already read from the block. A value not listed, including the 0 a
// fresh block starts with, becomes kWrOther.
uint8_t what_received(uint16_t word) {
  switch (word) {
    case 0x0001: return kWrSend;
    case 0x0002: return kWrConfirm;
    case 0x0003: return kWrConfirmSend;
    case 0x0004: return kWrConfirmDealloc;
    case 0x0100: return kWrData;
    case 0x0200: return kWrComplete;
    case 0x0400: return kWrIncomplete;
    default: return kWrOther;
  }
}

// "NB400" in EBCDIC, blank-padded to the 64-byte TP name field.
void probe_tp_name(uint8_t* field) {
  static const uint8_t kName[] = {0xD5, 0xC2, 0xF4, 0xF0, 0xF0};
  // 0x40 is the EBCDIC blank. Filling the whole field first leaves blanks, not the block's zeros,
  // in the 59 bytes after the name.
  std::memset(field, 0x40, 64);
  std::memcpy(field, kName, sizeof kName);
}

AdapterResult receive(uint16_t verb, const uint8_t* tp_id, uint32_t conv, uint16_t fill,
                      uint16_t max_length, uint8_t* buffer, uint16_t* length, uint8_t* what,
                      uint8_t* rts, uint16_t* p, uint32_t* s) {
  // A zero conversation is reported ahead of a missing buffer when both are wrong. On this path
  // length and what are left untouched, so the caller must not read them after a parameter check.
  if (conv == 0 || max_length == 0 || !buffer) {
    if (rts) *rts = 0;
    return fail(p, s, kApParameterCheck, conv == 0 ? kAsBadConversationId : kAsNoBuffer);
  }
  FarPtr data(buffer, max_length);
  Block b = conv_block(verb, 41, tp_id, conv);
  b[24] = 0;
  // Only the low byte of fill reaches the block.
  b[25] = static_cast<uint8_t>(fill);
  sna_put16(b.data() + 28, max_length);
  sna_put32(b.data() + 32, data.token);
  APPC(b.data());
  // The results are copied out whether or not the verb succeeded; they mean something only once
  // the primary code has been checked.
  if (what) *what = what_received(sna_get16(b.data() + 22));
  if (rts) *rts = b[26];
  // Never more than the caller's buffer, whatever the stack says.
  if (length) *length = std::min(sna_get16(b.data() + 30), max_length);
  return finish(b, p, s, Busy::NoDataYet);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int LibMain(HINSTANCE, WORD, WORD, LPSTR) {
  if (GetWinFlags() & (WF_STANDARD | WF_ENHANCED)) {
    char dir[260] = {};
    GetProfileString("Nimbo!AS400", "ConfigDir", "", dir, sizeof dir);
    std::string path = dir;
    // The separator is added only where it is missing: C:\NB becomes C:\NB\NB400.INI. With no
    // directory the bare file name remains, and Windows then looks in its own directory.
    if (!path.empty() && path.back() != '\\') path += '\\';
    path += "NB400.INI";
    // A missing entry counts as 1, so FAPPCALLOCATE honours sync level 1 unless the entry is 0.
    g_sync_setting = static_cast<int>(GetPrivateProfileInt("Common", "ZGCSyncLevel", 1, path.c_str()));
  }
  return 1;
}

__attribute__((visibility("default"))) int WEP(int) { return 1; }

__attribute__((visibility("default"))) AdapterResult FAPPCVER(uint8_t* record) {
  if (record) adapter_fill_version(record);
  return kAdOk;
}

// Answers 1 for loaded and 0 for not loaded, unlike the result codes of the other entry points.
__attribute__((visibility("default"))) AdapterResult FAPPCISRTRLOADED(HWND) {
  if (kWinAppc) {
    const int r = WINAPPCSTARTUP(1, nullptr);
    if (r == 0) WINAPPCCLEANUP();   // the probe leaves the count as it found it
    // An already started interface also counts as loaded, but only a start-up that returned 0 is
    // cleaned up.
    return r == 0 || r == kWinAppcAlreadyStarted ? 1 : 0;
  }
  // In this build the proof is a real transaction program, started under the probe name and ended
  // at once.
  Block b = block(kSnaTpStarted, 90, nullptr);
  probe_tp_name(b.data() + 26);
  APPC(b.data());
  if (primary_of(b) != 0) return 0;
  // The new TP id is read from offset 18 of the start block and goes to the usual offset 10 of the
  // end block. Without this second verb every successful probe would leave a program started.
  Block e = block(kSnaTpEnded, 19, b.data() + 18);
  e[18] = 1;
  APPC(e.data());
  return 1;
}

__attribute__((visibility("default"))) AdapterResult FAPPCGETXLAT(uint16_t type, uint8_t* table) {
  const uint8_t t = static_cast<uint8_t>(type);
  // Arguments are checked before the start-up call, so a refusal has nothing to clean up.
  if (!table || (t != kXlatPcToHost && t != kXlatHostToPc)) return kAdBadTableType;
  if (kWinAppc && WINCSVSTARTUP(1) != 0) return kAdVerbFailed;
  FarPtr out(table, kAdapterXlatSize);
  Block b = block(kCsvCodePageTable, 20, nullptr);
  // The source page goes at 10 and the target at 12: PC to host sends 437 then 37, host to PC
  // sends 37 then 437.
  sna_put16(b.data() + 10, t == kXlatPcToHost ? kPcCodePage : kHostCodePage);
  sna_put16(b.data() + 12, t == kXlatPcToHost ? kHostCodePage : kPcCodePage);
  sna_put32(b.data() + 14, out.token);
  b[18] = 0;
  b[19] = 0xFF;
  ACSSVC(b.data());
  // Runs whatever the verb answered, to balance the start-up above. The result is still readable
  // afterwards because the block is local.
  if (kWinAppc) WINCSVCLEANUP();
  return primary_of(b) != 0 ? kAdVerbFailed : kAdOk;
}

// No systems are listed; the caller's buffer must hold kAdapterSysListSize bytes, all of which are
// zeroed.
__attribute__((visibility("default"))) AdapterResult FAPPCSYSLIST(uint32_t, uint8_t* list) {
  if (list) std::memset(list, 0, kAdapterSysListSize);
  return kAdOk;
}

// Reports no user id, with length 0 and ten zeroed bytes, so user_id must have room for ten.
__attribute__((visibility("default"))) AdapterResult FAPPCUSERID(uint8_t* length, char* user_id,
                                                                 const char*) {
  if (length) *length = 0;
  if (user_id) std::memset(user_id, 0, 10);
  return kAdOk;
}

__attribute__((visibility("default"))) AdapterResult FAPPCTPSTARTED(const char* lu_alias,
                                                                    const char* tp_name,
                                                                    uint8_t* tp_id, uint16_t* p,
                                                                    uint32_t* s) {
  // In the WinAPPC build each successful start keeps one start-up open until FAPPCTPENDED closes
  // it.
  if (kWinAppc && WINAPPCSTARTUP(1, nullptr) != 0) return fail(p, s, kApStartupFailed, 0);
  Block b = block(kSnaTpStarted, 90, nullptr);
  // Exactly eight bytes are compared and copied, so a non-null alias must be blank-padded to
  // eight. An all-blank alias leaves the field zero.
  if (lu_alias && std::memcmp(lu_alias, "        ", 8) != 0) std::memcpy(b.data() + 10, lu_alias, 8);
  // The name field holds 64 bytes; a longer name is cut, not run past it.
  if (tp_name) std::memcpy(b.data() + 26, tp_name, std::min<size_t>(std::strlen(tp_name), 64));
  APPC(b.data());
  if (tp_id) std::memcpy(tp_id, b.data() + 18, kAdapterTpIdSize);
  const AdapterResult r = finish(b, p, s, Busy::Kept);
  // A failed start gives the caller no program to end, so its start-up is undone here.
  if (r != kAdOk && kWinAppc) WINAPPCCLEANUP();
  return r;
}

__attribute__((visibility("default"))) AdapterResult FAPPCTPENDED(const uint8_t* tp_id, uint16_t type,
                                                                  uint16_t* p, uint32_t* s) {
  Block b = block(kSnaTpEnded, 19, tp_id);
  b[18] = static_cast<uint8_t>(type);
  APPC(b.data());
  // The clean-up runs even if the verb failed. Call this once for each successful start, since a
  // second call would take away another program's start-up.
  if (kWinAppc) WINAPPCCLEANUP();
  return finish(b, p, s, Busy::Kept);
}

__attribute__((visibility("default"))) AdapterResult FAPPCALLOCATE(
    HWND, const uint8_t* tp_id, uint16_t, uint16_t conv_type, uint16_t sync_level,
    const char* system, const char* tp_name, const char* mode, const char* password,
    const char* user_id, uint16_t pip_length, const uint8_t* pip, uint32_t* conversation_id,
    uint16_t* p, uint32_t* s) {
  // Zeroing the id keeps a caller from going on with one left from an earlier allocation.
  auto refuse = [&](uint32_t secondary) {
    if (conversation_id) *conversation_id = 0;
    return fail(p, s, kApParameterCheck, secondary);
  };
  if (conv_type > 2) return refuse(kAsBadConversationType);
  if (sync_level > 2) return refuse(kAsBadSyncLevel);
  const size_t name_length = tp_name ? std::strlen(tp_name) : 0;
  // A name over 64 bytes is refused here, not cut as in FAPPCTPSTARTED, because a shortened name
  // would ask for a different program.
  if (name_length == 0 || name_length > 64) return refuse(kAsBadTpName);
  // Conversation types 1 and 2 both go out as 1, and type 0 stays 0.
  const uint8_t mapped = conv_type == 1 || conv_type == 2 ? 1 : 0;
  FarPtr pip_ptr(pip, pip_length);
  Block b = block(kSnaAllocate, 180, tp_id);
  b[kBOpext] = mapped;
  b[22] = mapped;
  // Level 1 is requested only when the caller asks for it and the setting is nonzero; any other
  // combination goes out as 0.
  b[23] = sync_level == 1 && g_sync_setting != 0 ? 1 : 0;
  b[26] = 0;
  if (system) std::memcpy(b.data() + 36, system, std::min<size_t>(std::strlen(system), 8));
  if (mode) std::memcpy(b.data() + 44, mode, std::min<size_t>(std::strlen(mode), 8));
  std::memset(b.data() + 52, 0x40, 64);
  // The name is copied untranslated into a field padded with EBCDIC blanks, so the caller must
  // supply it in EBCDIC.
  std::memcpy(b.data() + 52, tp_name, name_length);
  b[116] = 2;
  // The fields adjoin: password at 128 to 137, user id at 138 to 147, PIP length from 148. The
  // limits of ten keep a long value out of the next field.
  if (password) std::memcpy(b.data() + 128, password, std::min<size_t>(std::strlen(password), 10));
  if (user_id) std::memcpy(b.data() + 138, user_id, std::min<size_t>(std::strlen(user_id), 10));
  if (pip_length) {
    sna_put16(b.data() + 148, pip_length);
    sna_put32(b.data() + 150, pip_ptr.token);
  }
  APPC(b.data());
  // The password does not stay on the stack.
  std::memset(b.data() + 128, 0, 10);
  // Copied on failure too, so the result decides whether the id may be used.
  if (conversation_id) *conversation_id = sna_get32(b.data() + kBConvId);
  return finish(b, p, s, Busy::Kept);
}

__attribute__((visibility("default"))) AdapterResult FAPPCCONFIRM(const uint8_t* tp_id, uint32_t conv,
                                                                  uint8_t* rts, uint16_t* p,
                                                                  uint32_t* s) {
  Block b = conv_block(kSnaConfirm, 23, tp_id, conv);
  APPC(b.data());
  // The request-to-send byte directly follows the conversation id, hence the block of 23 bytes.
  if (rts) *rts = b[22];
  return finish(b, p, s, Busy::NoDataYet);
}

__attribute__((visibility("default"))) AdapterResult FAPPCCONFIRMED(const uint8_t* tp_id, uint32_t conv,
                                                                    uint16_t* p, uint32_t* s) {
  Block b = conv_block(kSnaConfirmed, 22, tp_id, conv);
  APPC(b.data());
  return finish(b, p, s, Busy::NoDataYet);
}

__attribute__((visibility("default"))) AdapterResult FAPPCDEALLOC(const uint8_t* tp_id, uint32_t conv,
                                                                  uint16_t type, uint16_t* p,
                                                                  uint32_t* s) {
  Block b = conv_block(kSnaDeallocate, 30, tp_id, conv);
  // Types 0 and 2 pass through, and every other value, 3 for example, is sent as 1.
  b[23] = type == 0 ? 0 : type == 2 ? 2 : 1;
  APPC(b.data());
  return finish(b, p, s, Busy::Kept);
}

__attribute__((visibility("default"))) AdapterResult FAPPCFLUSH(const uint8_t* tp_id, uint32_t conv,
                                                                uint16_t* p, uint32_t* s) {
  Block b = conv_block(kSnaFlush, 22, tp_id, conv);
  APPC(b.data());
  return finish(b, p, s, Busy::NoDataYet);
}

__attribute__((visibility("default"))) AdapterResult FAPPCGETATTR(
    const uint8_t* tp_id, uint32_t conv, uint8_t* sync_level, uint8_t* text8a, uint8_t* text8b,
    uint8_t* text10, uint16_t* p, uint32_t* s) {
  Block b = conv_block(kSnaGetAttributes, 128, tp_id, conv);
  APPC(b.data());
  if (sync_level) *sync_level = b[23];
  if (text8a) std::memcpy(text8a, b.data() + 40, 8);
  if (text8b) std::memcpy(text8b, b.data() + 64, 8);
  if (text10) {
    // text10 needs eleven bytes, ten of text and the terminator. The two eight-byte texts get no
    // terminator.
    std::memcpy(text10, b.data() + 92, 10);
    text10[10] = 0;
  }
  return finish(b, p, s, Busy::Kept);
}

__attribute__((visibility("default"))) AdapterResult FAPPCPPRCV(const uint8_t* tp_id, uint32_t conv,
                                                                uint16_t* p, uint32_t* s) {
  Block b = conv_block(kSnaPrepareToReceive, 24, tp_id, conv);
  APPC(b.data());
  return finish(b, p, s, Busy::NoDataYet);
}

__attribute__((visibility("default"))) AdapterResult FAPPCRCVIMMD(
    const uint8_t* tp_id, uint32_t conv, uint16_t fill, uint16_t max_length, uint8_t* buffer,
    uint16_t* length, uint8_t* what, uint8_t* rts, uint16_t* p, uint32_t* s, uint8_t*, uint16_t*) {
  // The last two parameters are accepted but not used; apart from the verb, this call and
  // FAPPCRCVWAIT behave alike.
  return receive(kSnaReceiveImmediate, tp_id, conv, fill, max_length, buffer, length, what, rts, p, s);
}

__attribute__((visibility("default"))) AdapterResult FAPPCRCVWAIT(
    const uint8_t* tp_id, uint32_t conv, uint16_t fill, uint16_t max_length, uint8_t* buffer,
    uint16_t* length, uint8_t* what, uint8_t* rts, uint16_t* p, uint32_t* s) {
  return receive(kSnaReceiveAndWait, tp_id, conv, fill, max_length, buffer, length, what, rts, p, s);
}

__attribute__((visibility("default"))) AdapterResult FAPPCRTS(const uint8_t* tp_id, uint32_t conv,
                                                              uint16_t* p, uint32_t* s) {
  Block b = conv_block(kSnaRequestToSend, 22, tp_id, conv);
  APPC(b.data());
  return finish(b, p, s, Busy::NoDataYet);
}

__attribute__((visibility("default"))) AdapterResult FAPPCSENDDATA(
    const uint8_t* tp_id, uint32_t conv, uint16_t length, const uint8_t* data, uint8_t* rts,
    uint16_t* p, uint32_t* s, uint8_t*, uint16_t*) {
  // Keeps the caller's data registered until the function returns, which is after the stack call.
  FarPtr ptr(data, length);
  Block b = conv_block(kSnaSendData, 32, tp_id, conv);
  sna_put16(b.data() + 24, length);
  sna_put32(b.data() + 26, ptr.token);
  b[30] = 0;
  APPC(b.data());
  if (rts) *rts = b[22];
  return finish(b, p, s, Busy::SendAgain);
}

__attribute__((visibility("default"))) AdapterResult FAPPCSENDERR(const uint8_t* tp_id, uint32_t conv,
                                                                  uint8_t* rts, uint16_t* p,
                                                                  uint32_t* s) {
  Block b = conv_block(kSnaSendError, 32, tp_id, conv);
  APPC(b.data());
  if (rts) *rts = b[22];
  return finish(b, p, s, Busy::NoDataYet);
}

}  // extern "C"

// Callers may bind by number, so existing ordinals must keep their names. The zero entry ends the
// table. Putting extern "C" on the declaration itself also gives this const array external
// linkage.
extern "C" __attribute__((visibility("default"))) const WinModuleOrdinal win_module_ordinals[] = {
    {1, "FAPPCVER"},       {2, "FAPPCISRTRLOADED"}, {3, "FAPPCGETXLAT"},  {4, "FAPPCSYSLIST"},
    {5, "FAPPCTPSTARTED"}, {6, "FAPPCTPENDED"},     {7, "FAPPCALLOCATE"}, {8, "FAPPCSENDDATA"},
    {9, "FAPPCPPRCV"},     {10, "FAPPCRCVIMMD"},    {11, "FAPPCRCVWAIT"}, {12, "FAPPCRTS"},
    {13, "FAPPCCONFIRM"},  {14, "FAPPCCONFIRMED"},  {15, "FAPPCDEALLOC"}, {16, "FAPPCFLUSH"},
    {17, "FAPPCGETATTR"},  {18, "FAPPCSENDERR"},    {19, "FAPPCUSERID"},  {0, nullptr},
};
