// The router-API adapter: every entry point of the adapter interface is
// carried out by the router APPC API library's calls, bound by ordinal
// when the library starts. The router signs on by itself, so the mode,
// password and user id of an allocation are not passed on; its failures
// reach the emulators as parameter checks (primary 1, secondary 17), and
// "nothing yet" and "busy" as the codes on which they call or send again.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "adapter.h"
#include "rtrappc.h"
#include "win/module.h"
#include "win/sna.h"
#include "win/user.h"

namespace {

// The router's conversation id 0 is no conversation to the emulators.
constexpr uint32_t kConversationZero = 9999;
// The same number as kAsBadConversationType, so the codes alone do not tell a router failure from
// a refused conversation type.
constexpr uint32_t kRouterFailure = 17;

// module is nonzero only when every required call is bound. Testing it is therefore enough before
// using any pointer but userid, which needs its own null test.
struct RouterCalls {
  HINSTANCE module = 0;
  PFN_RTRAPPC_ALLOCATE allocate = nullptr;
  PFN_RTRAPPC_CONFIRM confirm = nullptr;
  PFN_RTRAPPC_CONV confirmed = nullptr;
  PFN_RTRAPPC_DEALLOCATE deallocate = nullptr;
  PFN_RTRAPPC_CONV flush = nullptr;
  PFN_RTRAPPC_GETATTRIBUTES getattributes = nullptr;
  PFN_RTRAPPC_CONV preparetoreceive = nullptr;
  PFN_RTRAPPC_RECEIVE receiveimmediate = nullptr;
  PFN_RTRAPPC_RECEIVE receiveandwait = nullptr;
  PFN_RTRAPPC_CONV rqstosend = nullptr;
  PFN_RTRAPPC_SENDDATA senddata = nullptr;
  PFN_RTRAPPC_CONFIRM senderror = nullptr;
  PFN_EHNDT_CONVERT asciitoebcdic = nullptr;
  PFN_EHNDT_CONVERT ebcdictoascii = nullptr;
  PFN_RTRAPPC_QUERYSYSTEMS querysystems = nullptr;
  PFN_RTRAPPC_ISROUTERLOADED isrouterloaded = nullptr;
  PFN_RTRAPPC_USERID userid = nullptr;   // optional: not one of RTRAPPC's calls
};

int g_mode = 0;                 // 1: the router API serves every call
// Four letters and a zero byte, filled in by LibMain and copied as 5 bytes into the version
// record.
char g_signature[5] = {};
// Set and cleared by FAPPCALLOCATE. The conversation entry points and FAPPCUSERID refuse to work
// while it is false, even when the library is bound.
bool g_router_present = false;
// The window last passed to the router as owner, refreshed before the calls that need one.
HWND g_active = 0;
RouterCalls g_router;

// MAKEINTRESOURCE puts the ordinal where GetProcAddress expects a name. A missing ordinal leaves
// out null and returns false.
template <typename F>
bool bind(HINSTANCE m, int ordinal, F& out) {
  out = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, MAKEINTRESOURCE(ordinal))));
  return out != nullptr;
}

void bind_router() {
  const HINSTANCE m = LoadLibrary("RTRAPPC.DLL");
  // LoadLibrary reports failure as a value below 32, not as zero. The table then stays empty, and
  // with it module.
  if (m < 32) return;
  RouterCalls& r = g_router;
  // The chain stops at the first ordinal that is missing, so on failure the table may be partly
  // filled.
  const bool all = bind(m, 3, r.allocate) && bind(m, 4, r.confirm) && bind(m, 5, r.confirmed) &&
                   bind(m, 6, r.deallocate) && bind(m, 7, r.flush) && bind(m, 8, r.getattributes) &&
                   bind(m, 9, r.preparetoreceive) && bind(m, 10, r.receiveimmediate) &&
                   bind(m, 11, r.receiveandwait) && bind(m, 12, r.rqstosend) &&
                   bind(m, 13, r.senddata) && bind(m, 14, r.senderror) &&
                   bind(m, 15, r.asciitoebcdic) && bind(m, 16, r.ebcdictoascii) &&
                   bind(m, 17, r.querysystems) && bind(m, 20, r.isrouterloaded);
  // The pointers bound so far lead into the library being freed, so the whole table is reset with
  // it.
  if (!all) {
    FreeLibrary(m);
    r = RouterCalls{};
    return;
  }
  // The result is ignored: a library without ordinal 23 is still usable, and FAPPCUSERID copes
  // with the null.
  bind(m, 23, r.userid);
  // Set last, because a nonzero module tells the other functions that the table is complete.
  r.module = m;
}

// The window active now owns the router's call (its sign-on dialog).
HWND owner() {
  g_active = GetActiveWindow();
  return g_active;
}

// Undoes the swap made in FAPPCALLOCATE: a router id of 0 is shown to the emulator as 9999 and
// turned back to 0 here before each router call.
uint32_t to_router(uint32_t id) { return id == kConversationZero ? 0 : id; }

// Success writes zeros too, so the caller's codes from an earlier failure do not linger.
AdapterResult codes(uint16_t* p, uint32_t* s, uint16_t primary, uint32_t secondary) {
  if (p) *p = primary;
  if (s) *s = secondary;
  return primary == 0 ? kAdOk : kAdVerbFailed;
}

// A router answer on a verb: success, or its failure as 1/17.
AdapterResult plain(uint16_t answer, uint16_t* p, uint32_t* s) {
  return answer == kRtrOk ? codes(p, s, 0, 0) : codes(p, s, kApParameterCheck, kRouterFailure);
}
// The same, with "nothing yet" and "busy" as "call again".
AdapterResult again(uint16_t answer, uint16_t* p, uint32_t* s) {
  if (answer == kRtrNothingYet || answer == kRtrBusy) return codes(p, s, kApNoDataYet, 0);
  return plain(answer, p, s);
}

// Conversation entry points need the router an allocation found.
bool refused(AdapterResult& r) {
  // The mode is tested first. A refusal puts only the result in r, 114 for the wrong mode or 115
  // for no router, and the caller's primary and secondary codes stay as they were.
  if (g_mode != 1) {
    r = kAdTcpFailure;
    return true;
  }
  if (!g_router_present || !g_router.module) {
    r = kAdInformation;
    return true;
  }
  return false;
}

// Serves both receive entry points. They differ in the router call used and in how a normal
// deallocation is reported.
AdapterResult receive(bool immediate, uint32_t conv, uint16_t fill, uint16_t max_length,
                      uint8_t* buffer, uint16_t* length, uint8_t* what, uint8_t* rts, uint16_t* p,
                      uint32_t* s) {
  AdapterResult r;
  if (refused(r)) return r;
  // Used for the answers that bring no data, so the caller does not act on a length or code from
  // an earlier call.
  auto nothing = [&] {
    if (length) *length = 0;
    if (what) *what = 0;
    if (rts) *rts = 0;
  };
  // Tested before the allocation. length and what are not written here, only the request flag and
  // the codes.
  if (max_length == 0 || !buffer) {
    if (rts) *rts = 0;
    return codes(p, s, kApParameterCheck, kAsNoBuffer);
  }
  // The router writes into this buffer, so the caller's own changes only when the receive
  // succeeded.
  uint8_t* temp = new (std::nothrow) uint8_t[max_length];
  if (!temp) return kAdNoMemory;
  // 0xFFFF is not a what-received code, so if the router leaves it unset the switch below reports
  // kWrIncomplete.
  uint16_t got_what = 0xFFFF, got_rts = 0, got_length = 0;
  const PFN_RTRAPPC_RECEIVE call = immediate ? g_router.receiveimmediate : g_router.receiveandwait;
  const uint16_t answer = call(owner(), to_router(conv), fill != 0 ? 1 : 0, max_length, temp,
                               &got_what, &got_rts, &got_length);
  AdapterResult result;
  if (answer == kRtrOk) {
    // Whatever length the router reports, the copy stays inside both buffers: 500 reported with
    // max_length 256 copies 256.
    const uint16_t n = got_length < max_length ? got_length : max_length;
    std::memcpy(buffer, temp, n);
    if (length) *length = n;
    if (what) {
      switch (got_what) {
        // The known codes pass through unchanged, for example 3 (confirm). 2 and any unlisted
        // value come out as 2, incomplete.
        case 0: case 1: case 3: case 4: case 5: case 6: *what = static_cast<uint8_t>(got_what); break;
        default: *what = kWrIncomplete; break;
      }
    }
    if (rts) *rts = got_rts == 1 ? 1 : 0;
    result = codes(p, s, 0, 0);
  } else if (answer == kRtrDeallocNormal && immediate) {
    // Only the immediate form reports the partner's normal end as primary 9. For the waiting form
    // the same answer falls through to 1/17.
    nothing();
    result = codes(p, s, kApDeallocNormal, 0);
  } else if (answer == kRtrNothingYet || answer == kRtrBusy) {
    // Primary 20 with length 0 makes the emulator call again, so busy must not reach the failure
    // branch below.
    nothing();
    result = codes(p, s, kApNoDataYet, 0);
  } else {
    // On a failure length and what keep the caller's values; the codes are what count.
    if (rts) *rts = 0;
    result = codes(p, s, kApParameterCheck, kRouterFailure);
  }
  // Every router answer comes through here, so the buffer is freed once on each path.
  delete[] temp;
  return result;
}

}  // namespace

#define EHN_EXPORT extern "C" __attribute__((visibility("default")))

// Runs when the library is loaded. It returns 1 even when no router library was found, so the load
// succeeds and the entry points report the missing router themselves.
EHN_EXPORT int LibMain(HINSTANCE, WORD, WORD, LPSTR) {
  // With neither flag set the mode is 0, no router library is loaded, and nearly every entry point
  // answers with an error. FAPPCVER still works.
  g_mode = (GetWinFlags() & (WF_STANDARD | WF_ENHANCED)) ? 1 : 0;
  std::memcpy(g_signature, "KOPL", 5);
  g_router_present = false;
  if (g_mode == 1) bind_router();
  return 1;
}

// Runs when the library is unloaded. The table is cleared after the free so that no pointer into
// the router library remains.
EHN_EXPORT int WEP(int) {
  if (g_router.module) FreeLibrary(g_router.module);
  g_router = RouterCalls{};
  g_router_present = false;
  return 1;
}

EHN_EXPORT AdapterResult FAPPCVER(uint8_t* record) {
  if (!record) return kAdOk;
  adapter_fill_version(record);
  DpmiVersion v;
  if (dpmi_get_version(v)) {
    char text[16];
    // The remainders keep each number to two digits, so the text is always 5 characters and a zero
    // byte: version 0.90 gives "00.90". Those 6 bytes fill the record from offset 8 to 13, just
    // short of kVrDpmi32 at 14.
    std::snprintf(text, sizeof text, "%02d.%02d", v.major % 100, v.minor % 100);
    std::memcpy(record + kVrDpmiText, text, 6);
    record[kVrDpmi32] = (v.flags & 1) ? 0x32 : 0x16;
    record[kVrRealMode] = (v.flags & 2) ? 1 : 0;
    record[kVrVirtualMemory] = (v.flags & 4) ? 1 : 0;
    record[kVrProcessor] = v.processor;
  }
  // The signature appears only after an allocation has found the router; before that the field
  // keeps its zeros.
  if (g_router_present) std::memcpy(record + kVrSignature, g_signature, 5);
  return kAdOk;
}

EHN_EXPORT AdapterResult FAPPCISRTRLOADED(HWND window) {
  if (g_mode != 1) return kAdTcpFailure;
  if (!g_router.module) return 0;
  // Any answer but 1 counts as not loaded.
  return static_cast<AdapterResult>(g_router.isrouterloaded(window) == 1 ? 1 : 0);
}

EHN_EXPORT AdapterResult FAPPCGETXLAT(uint16_t type, uint8_t* table) {
  if (g_mode != 1) return kAdTcpFailure;
  if (type != kXlatPcToHost && type != kXlatHostToPc) return kAdBadTableType;
  // The failure code depends on the direction: 112 for PC to host, 113 for host to PC. A null
  // table gives the same code as a missing library.
  const AdapterResult none = type == kXlatPcToHost ? AdapterResult{kAdRealModeFailed} : AdapterResult{kAdBadTableType};
  if (!table) return none;
  // The router's tables come from its table library.
  const HINSTANCE m = LoadLibrary("EHNRTRW.DLL");
  if (m < 32) return none;
  using TableCall = const uint8_t* (*)(HWND);
  // Ordinal 2 gives the PC to host table and ordinal 3 the other one.
  const auto call = reinterpret_cast<TableCall>(
      reinterpret_cast<void*>(GetProcAddress(m, MAKEINTRESOURCE(type == kXlatPcToHost ? 2 : 3))));
  // The table belongs to the library, so it is copied before FreeLibrary. After that t is only
  // tested for null.
  const uint8_t* t = call ? call(owner()) : nullptr;
  if (t) std::memcpy(table, t, kAdapterXlatSize);
  FreeLibrary(m);
  return t ? AdapterResult{kAdOk} : none;
}

EHN_EXPORT AdapterResult FAPPCSYSLIST(uint32_t, uint8_t* list) {
  if (g_mode != 1) return kAdTcpFailure;
  if (!list) return kAdOk;
  if (!g_router.module) return kAdVerbFailed;
  // Zeroed, with one entry more than kRtrMaxSystems, so entries the router does not fill read as
  // zero bytes.
  char names[(kRtrMaxSystems + 1) * kRtrSystemEntry] = {};
  uint16_t count = 0;
  const HWND window = owner();
  // A failed query leaves the caller's list as it was, because it is cleared only after this.
  if (g_router.querysystems(window, &count, names) != 0) return kAdVerbFailed;
  std::memset(list, 0, kAdapterSysListSize);
  // At most 256 / 8 = 32 systems fit. Only the first 8 bytes of each router entry are kept, so
  // entry 2 lands at offset 16.
  for (uint16_t i = 0; i < count && i < kAdapterSysListSize / 8; ++i)
    std::memcpy(list + 8 * i, names + kRtrSystemEntry * i, 8);
  // Converted in place, one byte per call, over the whole list and not just the filled entries. A
  // byte the router fails to convert keeps its old value.
  for (int i = 0; i < kAdapterSysListSize; ++i) {
    uint8_t out = 0;
    uint16_t size = 1;
    if (g_router.asciitoebcdic(window, list + i, &out, 1, &size) == 0) list[i] = out;
  }
  return kAdOk;
}

EHN_EXPORT AdapterResult FAPPCTPSTARTED(const char*, const char*, uint8_t* tp_id, uint16_t* p,
                                        uint32_t* s) {
  if (g_mode != 1) return kAdTcpFailure;
  // A fixed id is enough, because the other entry points here ignore the TP id they are given.
  static const uint8_t kTpId[8] = {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x43, 0x10};
  if (tp_id) std::memcpy(tp_id, kTpId, sizeof kTpId);
  // The answer is dropped: starting a TP succeeds with or without a router, and FAPPCALLOCATE
  // makes the check that counts.
  if (g_router.module) (void)g_router.isrouterloaded(owner());
  return codes(p, s, 0, 0);
}

EHN_EXPORT AdapterResult FAPPCTPENDED(const uint8_t*, uint16_t, uint16_t* p, uint32_t* s) {
  if (g_mode != 1) return kAdTcpFailure;
  return codes(p, s, 0, 0);
}

EHN_EXPORT AdapterResult FAPPCALLOCATE(HWND window, const uint8_t*, uint16_t buffer_size,
                                       uint16_t conv_type, uint16_t sync_level, const char* system,
                                       const char* tp_name, const char*, const char*, const char*,
                                       uint16_t pip_length, const uint8_t* pip,
                                       uint32_t* conversation_id, uint16_t* p, uint32_t* s) {
  if (g_mode != 1) return kAdTcpFailure;
  // Asked afresh at each allocation. If the router is gone, clearing the flag also makes the verbs
  // of earlier conversations answer 115.
  if (!g_router.module || g_router.isrouterloaded(window) != 1) {
    g_router_present = false;
    return kAdInformation;
  }
  g_router_present = true;
  // Must come before GetActiveWindow, so that the emulator's window becomes the owner of the
  // router's call. A minimised window is left alone.
  if (window && IsWindow(window) && !IsIconic(window)) SetActiveWindow(window);
  g_active = GetActiveWindow();
  // Refusals from here on also set the conversation id to 0, so the caller does not keep an old
  // one.
  auto refuse = [&](uint32_t secondary) {
    if (conversation_id) *conversation_id = 0;
    return codes(p, s, kApParameterCheck, secondary);
  };
  const size_t tp_length = tp_name ? std::strlen(tp_name) : 0;
  // The order decides the code when several arguments are wrong. With an empty TP name,
  // conversation type 3 is refused with 17 here, while type 2 passes this test and is refused with
  // 16 for the name.
  if (conv_type > 2) return refuse(kAsBadConversationType);
  if (sync_level > 2) return refuse(kAsBadSyncLevel);
  if (tp_length == 0 || tp_length > 64) return refuse(kAsBadTpName);
  if (conv_type == 2) return refuse(kAsBadConversationType);
  if (sync_level == 2) return refuse(kAsBadSyncLevel);

  // The emulators name the system in ANSI; a name in EBCDIC (any byte
  // above 0x7F) is converted.
  char name[9] = {};
  // Stays null when the caller names no system, and the router receives that null.
  const char* named = nullptr;
  if (system) {
    // name has 9 zeroed bytes and at most 8 are copied, so it always ends in a zero byte; a longer
    // name is cut.
    std::strncpy(name, system, 8);
    const size_t n = std::strlen(name);
    bool ebcdic = false;
    // EBCDIC capitals and digits all lie above 0x7F ('A' is 0xC1, '0' is 0xF0), while ASCII
    // letters and digits lie below it.
    for (size_t i = 0; i < n; ++i) ebcdic |= static_cast<uint8_t>(name[i]) >= 0x80;
    if (ebcdic) {
      uint16_t size = static_cast<uint16_t>(n);
      (void)g_router.ebcdictoascii(g_active, reinterpret_cast<const uint8_t*>(name),
                                   reinterpret_cast<uint8_t*>(name), static_cast<uint16_t>(n), &size);
    }
    named = name;
  }
  uint32_t id = 0;
  // Only 0 and 1 are left at this point for the conversation type and the sync level.
  const uint16_t answer = g_router.allocate(g_active, buffer_size, conv_type == 1 ? 1 : 0,
                                            sync_level == 1 ? 1 : 0, named, tp_name, pip_length, pip, &id);
  if (answer != kRtrOk) return refuse(kRouterFailure);
  // An id of 0 would look like no conversation to the emulator, so it is given as 9999, and
  // to_router turns it back on later calls.
  if (conversation_id) *conversation_id = id == 0 ? kConversationZero : id;
  return codes(p, s, 0, 0);
}

EHN_EXPORT AdapterResult FAPPCCONFIRM(const uint8_t*, uint32_t conv, uint8_t* rts, uint16_t* p,
                                      uint32_t* s) {
  AdapterResult r;
  if (refused(r)) return r;
  uint16_t flag = 0;
  const uint16_t answer = g_router.confirm(owner(), to_router(conv), &flag);
  // The flag is believed only when the call succeeded; after a failure the caller gets 0.
  if (rts) *rts = answer == kRtrOk && flag == 1 ? 1 : 0;
  return plain(answer, p, s);
}

EHN_EXPORT AdapterResult FAPPCCONFIRMED(const uint8_t*, uint32_t conv, uint16_t* p, uint32_t* s) {
  AdapterResult r;
  if (refused(r)) return r;
  return plain(g_router.confirmed(owner(), to_router(conv)), p, s);
}

EHN_EXPORT AdapterResult FAPPCDEALLOC(const uint8_t*, uint32_t conv, uint16_t type, uint16_t* p,
                                      uint32_t* s) {
  // Tested ahead of refused, so in the wrong mode this verb answers 100 where the other
  // conversation verbs answer 114.
  if (g_mode != 1) return kAdVerbFailed;
  AdapterResult r;
  if (refused(r)) return r;
  return plain(g_router.deallocate(owner(), to_router(conv), type), p, s);
}

EHN_EXPORT AdapterResult FAPPCFLUSH(const uint8_t*, uint32_t conv, uint16_t* p, uint32_t* s) {
  AdapterResult r;
  if (refused(r)) return r;
  // Uses again, not plain, so a busy router gives primary 20 and the emulator repeats the call
  // where plain would report 1/17.
  return again(g_router.flush(owner(), to_router(conv)), p, s);
}

EHN_EXPORT AdapterResult FAPPCGETATTR(const uint8_t*, uint32_t conv, uint8_t*, uint8_t* text8a,
                                      uint8_t* text8b, uint8_t* text10, uint16_t* p, uint32_t* s) {
  AdapterResult r;
  if (refused(r)) return r;
  uint16_t sync = 0;
  char first[8] = {};
  return plain(g_router.getattributes(owner(), to_router(conv), &sync, first,
                                      reinterpret_cast<char*>(text8a), reinterpret_cast<char*>(text8b),
                                      reinterpret_cast<char*>(text10)),
               p, s);
}

EHN_EXPORT AdapterResult FAPPCPPRCV(const uint8_t*, uint32_t conv, uint16_t* p, uint32_t* s) {
  AdapterResult r;
  if (refused(r)) return r;
  // No turn is kept on this side: the router tracks the conversation's state, and its answer is
  // just translated.
  return again(g_router.preparetoreceive(owner(), to_router(conv)), p, s);
}

EHN_EXPORT AdapterResult FAPPCRCVIMMD(const uint8_t*, uint32_t conv, uint16_t fill, uint16_t max_length,
                                      uint8_t* buffer, uint16_t* length, uint8_t* what, uint8_t* rts,
                                      uint16_t* p, uint32_t* s, uint8_t*, uint16_t*) {
  return receive(true, conv, fill, max_length, buffer, length, what, rts, p, s);
}

EHN_EXPORT AdapterResult FAPPCRCVWAIT(const uint8_t*, uint32_t conv, uint16_t fill, uint16_t max_length,
                                      uint8_t* buffer, uint16_t* length, uint8_t* what, uint8_t* rts,
                                      uint16_t* p, uint32_t* s) {
  return receive(false, conv, fill, max_length, buffer, length, what, rts, p, s);
}

EHN_EXPORT AdapterResult FAPPCRTS(const uint8_t*, uint32_t conv, uint16_t* p, uint32_t* s) {
  AdapterResult r;
  if (refused(r)) return r;
  return again(g_router.rqstosend(owner(), to_router(conv)), p, s);
}

EHN_EXPORT AdapterResult FAPPCSENDDATA(const uint8_t*, uint32_t conv, uint16_t length,
                                       const uint8_t* data, uint8_t* rts, uint16_t* p, uint32_t* s,
                                       uint8_t*, uint16_t*) {
  AdapterResult r;
  if (refused(r)) return r;
  if (length && !data) return codes(p, s, kApParameterCheck, kAsNoBuffer);
  // At least one byte is asked for, so a send of length 0 still passes a valid pointer. Without
  // memory the answer is 111 and the codes are not written.
  uint8_t* temp = new (std::nothrow) uint8_t[length ? length : 1];
  if (!temp) return kAdNoMemory;
  if (length) std::memcpy(temp, data, length);
  uint16_t flag = 0;
  const uint16_t answer = g_router.senddata(owner(), to_router(conv), length, temp, &flag);
  delete[] temp;
  if (rts) *rts = answer == kRtrOk && flag == 1 ? 1 : 0;
  // Both answers must be caught before plain, which would turn them into 1/17. Busy has its own
  // code here, 0xF002, which tells the emulator to send the same data again.
  if (answer == kRtrNothingYet) return codes(p, s, kApNoDataYet, 0);
  if (answer == kRtrBusy) return codes(p, s, kApBusy, 0);
  return plain(answer, p, s);
}

EHN_EXPORT AdapterResult FAPPCSENDERR(const uint8_t*, uint32_t conv, uint8_t* rts, uint16_t* p,
                                      uint32_t* s) {
  AdapterResult r;
  if (refused(r)) return r;
  uint16_t flag = 0;
  const uint16_t answer = g_router.senderror(owner(), to_router(conv), &flag);
  if (rts) *rts = answer == kRtrOk && flag == 1 ? 1 : 0;
  return again(answer, p, s);
}

EHN_EXPORT AdapterResult FAPPCUSERID(uint8_t* length, char* user_id, const char* system) {
  if (g_mode != 1) return kAdTcpFailure;
  // Needs an allocation that found the router, so asking for the user id before the first one
  // gives 101.
  if (!g_router_present || !g_router.module) return kAdNoRouter;
  const HWND window = owner();
  (void)g_router.isrouterloaded(window);
  char buffer[kAdapterUserIdSize] = {};
  // A router without the query has no user id to give.
  const uint16_t answer = g_router.userid ? g_router.userid(window, system, buffer)
                                          : static_cast<uint16_t>(kAdUserIdUnavailable);
  // The router's answer is returned as it is, not mapped to 1/17, and user_id is left untouched.
  if (answer != 0) {
    if (length) *length = 0;
    return answer;
  }
  // Forces an end after at most 10 characters, so the strlen calls below stay inside the buffer.
  // The caller's user_id needs room for 11 bytes.
  buffer[kAdapterUserIdSize - 1] = 0;
  if (user_id) std::memcpy(user_id, buffer, std::strlen(buffer) + 1);
  if (length) *length = static_cast<uint8_t>(std::strlen(buffer));
  return kAdOk;
}

// The list ends at the entry with ordinal 0 and a null name. Each name has to match an exported
// function above, and the numbering is the same as in the demonstration adapter.
extern "C" __attribute__((visibility("default"))) const WinModuleOrdinal win_module_ordinals[] = {
    {1, "FAPPCVER"},       {2, "FAPPCISRTRLOADED"}, {3, "FAPPCGETXLAT"},  {4, "FAPPCSYSLIST"},
    {5, "FAPPCTPSTARTED"}, {6, "FAPPCTPENDED"},     {7, "FAPPCALLOCATE"}, {8, "FAPPCSENDDATA"},
    {9, "FAPPCPPRCV"},     {10, "FAPPCRCVIMMD"},    {11, "FAPPCRCVWAIT"}, {12, "FAPPCRTS"},
    {13, "FAPPCCONFIRM"},  {14, "FAPPCCONFIRMED"},  {15, "FAPPCDEALLOC"}, {16, "FAPPCFLUSH"},
    {17, "FAPPCGETATTR"},  {18, "FAPPCSENDERR"},    {19, "FAPPCUSERID"},  {0, nullptr},
};
