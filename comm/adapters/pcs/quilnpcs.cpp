// The DOS-router adapter: every entry point copies a request or verb
// block into DOS memory and issues the router's real-mode interrupt
// through DPMI, with a stack of its own in DOS memory; the router answers
// in the same block. The router is found once, when the library starts.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "adapter.h"
#include "win/module.h"
#include "win/sna.h"
#include "win/user.h"

namespace {

// The router's interrupt vector (0: no router) and its signature.
struct Router {
  // Zero doubles as the "not found" state, so every entry point that needs the router tests this
  // field first and returns kAdNoRouter before it allocates any DOS memory.
  uint8_t vector = 0;
  // Four raw bytes with no terminator; FAPPCVER adds the closing zero when it copies them out.
  char signature[4] = {};
};
Router g_router;

// These go into AX as they stand. kRequest serves the translation table, system list and user-id
// calls, whose blocks start with a request code; kVerb serves the conversation verbs, whose code
// sits at kVCode.
constexpr uint16_t kRequest = 0x0100, kVerb = 0x0200;
constexpr uint32_t kStackBytes = 1024;
// The stack grows down from here, so SP starts at the last even offset of the 1024-byte block.
// Change it together with kStackBytes.
constexpr uint16_t kStackTop = 1022;
constexpr uint16_t kMinConvBuffer = 271;
// FAPPCALLOCATE puts an 8-byte header before its verb, which leaves 180 - 8 = 172 bytes for the
// verb itself. That is just enough for its last field, the four-byte pointer at 168.
constexpr size_t kAllocateBlock = 180, kVerbAt = 8;

// ANSI to code page 37 for the system name of the user-id request.
constexpr uint8_t kAnsiToHost[256] = {
#include "ansi037.inc"
};

// Verb block offsets.
enum : size_t {
  // Offsets count from the start of the verb, not of the DOS block, which matters in FAPPCALLOCATE
  // where the two differ by kVerbAt. Their meaning depends on the verb: send data uses bytes 40
  // and 41 as one length word, while a receive returns a flag in byte 40 and starts its maximum
  // length at 41. Several words lie at odd offsets, so they are read and written through the sna_
  // helpers.
  kVCode = 12, kVPrimary = 20, kVSecondary = 22, kVConvId = 34, kVByte38 = 38, kVByte39 = 39,
  kVWord40 = 40, kVMaxLength = 41, kVSendPtr = 42, kVRcvLength = 43, kVRcvPtr = 45,
  kVSyncLevel = 47, kVText1 = 64, kVText2 = 72, kVUserLength = 99, kVUser = 100,
};

// Reports a parameter error found before the router is called, in the same two codes a failed verb
// would give. Either pointer may be null.
AdapterResult fail(uint16_t* p, uint32_t* s, uint16_t primary, uint32_t secondary) {
  if (p) *p = primary;
  if (s) *s = secondary;
  return kAdVerbFailed;
}

// One piece of DOS memory, freed when it goes.
struct DosBlock {
  // Stays 0 when no bytes were asked for or the allocation failed; Call::ok() tells these two
  // cases apart by the size.
  uint16_t segment = 0;
  explicit DosBlock(uint32_t bytes) {
    // GlobalDosAlloc returns the real-mode segment in the high word and a selector in the low
    // word. The router runs in real mode, so the segment is what is kept.
    if (bytes) segment = HIWORD(GlobalDosAlloc(bytes));
  }
  ~DosBlock() {
    if (segment) GlobalDosFree(segment);
  }
  // A copy would free the same segment a second time in its destructor.
  DosBlock(const DosBlock&) = delete;
  DosBlock& operator=(const DosBlock&) = delete;
  uint8_t* at(uint16_t offset, size_t length) const { return dos_memory(segment, offset, length); }
  // The block's real-mode address with segment in the high half and offset 0 in the low half:
  // segment 0x1234 gives 0x12340000. This is the form the verbs' data pointer fields take.
  uint32_t far() const { return uint32_t{segment} << 16; }
};

// The memory of one call: stack, block and, for data verbs, the data.
struct Call {
  // Released together when the Call leaves scope, on error returns too, so results must be copied
  // to the caller before the entry point returns.
  DosBlock stack, block, data;
  size_t block_size, data_size;
  Call(size_t block_bytes, size_t data_bytes)
      : stack(kStackBytes), block(static_cast<uint32_t>(block_bytes)),
        data(static_cast<uint32_t>(data_bytes)), block_size(block_bytes), data_size(data_bytes) {}
  // Must be checked before b() or data.at() is used. A call without data passes on stack and block
  // alone, as a zero-byte DosBlock never gets a segment.
  bool ok() const { return stack.segment && block.segment && (data_size == 0 || data.segment); }
  uint8_t* b() const { return block.at(0, block_size); }
};

// The router's interrupt with AX, DS:DX = the block and SS:SP = the
// call's stack; false when the real-mode call failed.
bool CallDosRouter(uint16_t ax, const Call& c, uint16_t dx) {
  // Needs a nonzero g_router.vector and a Call whose ok() held. The result says only whether the
  // interrupt could be issued; how the verb itself went is in the block, where finish() reads it.
  RealModeCall regs;
  regs.eax = ax;
  regs.ds = c.block.segment;
  regs.edx = dx;
  regs.ss = c.stack.segment;
  regs.sp = kStackTop;
  return dpmi_simulate_interrupt(g_router.vector, regs);
}

// Bytes at seg:off as a descriptor based at the segment with limit
// 0xFFFF reads them: nothing past the segment's end.
const uint8_t* at_segment(uint16_t segment, uint32_t offset, size_t n) {
  // The sum is taken in more than 16 bits so that it can't wrap. Eight bytes at 0xFFF8 end exactly
  // at 0x10000 and pass; at 0xFFFC they would end at 0x10004 and give null.
  if (offset + n > 0x10000) return nullptr;
  return dos_memory(segment, static_cast<uint16_t>(offset), n);
}

bool veroda_at(uint16_t segment, uint32_t offset) {
  const uint8_t* p = at_segment(segment, offset, 6);
  return p && std::memcmp(p, "VERODA", 6) == 0;
}

// The router hooks one of the vectors 0x68 down to 0x60 with an entry
// that carries "APPC" and its signature; it is one this adapter can use
// when its version word or the VERODA mark is there.
void FindDosRouter() {
  // Clears an earlier result, so each return below that accepts nothing leaves the vector at 0.
  g_router = Router{};
  for (int v = 0x68; v >= 0x60; --v) {
    // A real-mode vector is four bytes at number times 4, offset word first and then segment:
    // vector 0x68 is read at 0x1A0.
    const uint8_t* e = dos_memory(0, static_cast<uint16_t>(v * 4), 4);
    if (!e) return;
    const uint16_t off = static_cast<uint16_t>(e[0] | e[1] << 8), seg = static_cast<uint16_t>(e[2] | e[3] << 8);
    // Eight bytes cover both parts at once: the four of "APPC" at entry + 5 and the four signature
    // bytes right after them.
    const uint8_t* mark = at_segment(seg, uint32_t{off} + 5, 8);
    if (!mark || std::memcmp(mark, "APPC", 4) != 0) continue;
    bool accepted = false;
    if (const uint8_t* w = at_segment(seg, uint32_t{off} + 15, 2)) accepted = (w[0] | w[1] << 8) == 0x4F4E;
    if (!accepted) accepted = veroda_at(seg, 259) || veroda_at(seg, 3);
    // Last resort: the mark may lie near the handler of vector 0x69 instead, at 7 or 15 bytes past
    // its entry.
    if (!accepted) {
      if (const uint8_t* e69 = dos_memory(0, 0x69 * 4, 4)) {
        const uint16_t o69 = static_cast<uint16_t>(e69[0] | e69[1] << 8);
        const uint16_t s69 = static_cast<uint16_t>(e69[2] | e69[3] << 8);
        accepted = veroda_at(s69, uint32_t{o69} + 7) || veroda_at(s69, uint32_t{o69} + 15);
      }
    }
    if (accepted) {
      g_router.vector = static_cast<uint8_t>(v);
      std::memcpy(g_router.signature, mark + 4, 4);
    }
    // The first vector carrying "APPC" ends the search even when it was not accepted; lower
    // vectors are not tried after it.
    return;
  }
}

// After a verb: the router's codes in natural order.
AdapterResult finish(const uint8_t* v, uint16_t* p, uint32_t* s) {
  // Both codes are stored high byte first, so they are put together byte by byte: primary bytes
  // 0x00 0x03 give 3. The codes are written on success as well, and only a nonzero primary makes
  // the result kAdVerbFailed.
  const uint16_t primary = static_cast<uint16_t>(v[kVPrimary] << 8 | v[kVPrimary + 1]);
  const uint32_t secondary = uint32_t{v[kVSecondary]} << 24 | uint32_t{v[kVSecondary + 1]} << 16 |
                             uint32_t{v[kVSecondary + 2]} << 8 | v[kVSecondary + 3];
  if (p) *p = primary;
  if (s) *s = secondary;
  return primary != 0 ? kAdVerbFailed : kAdOk;
}

// Each size ends just after the last field the verb uses. The default 38 ends after the
// conversation id (34 + 4), 39 adds byte 38, 46 takes in the send pointer at 42, 49 the receive
// pointer at 45, and 110 the ten characters at 100. A verb that starts using a later field needs a
// larger size here, or the access runs past the block.
size_t verb_block_size(uint8_t verb) {
  switch (verb) {
    case 3: case 16: return 39;
    case 5: case 15: return 46;
    case 7: return 110;
    case 11: case 12: return 49;
    default: return 38;
  }
}

// A conversation verb with no data: the block, the call, the codes.
// `fill` sets the verb's own fields, `read` takes its results.
template <typename Fill, typename Read>
AdapterResult simple_verb(uint8_t code, uint32_t conv, uint16_t* p, uint32_t* s, Fill fill, Read read) {
  // The adapter's own failures (no router, no memory, real-mode call failed) return without
  // touching p or s; the caller must look at the result before it trusts the codes.
  if (!g_router.vector) return kAdNoRouter;
  Call c(verb_block_size(code), 0);
  if (!c.ok()) return kAdNoMemory;
  uint8_t* v = c.b();
  v[kVCode] = code;
  sna_put32(v + kVConvId, conv);
  fill(v);
  if (!CallDosRouter(kVerb, c, 0)) return kAdRealModeFailed;
  v = c.b();
  // Runs before the codes are examined, so the caller's result fields are filled from the block
  // even when the verb failed.
  read(v);
  return finish(v, p, s);
}

AdapterResult receive(uint8_t code, uint32_t conv, uint16_t fill, uint16_t max_length,
                      uint8_t* buffer, uint16_t* length, uint8_t* what, uint8_t* rts,
                      uint16_t* p, uint32_t* s) {
  // A zero conversation id takes precedence over a missing buffer when both apply. On this path
  // rts is cleared, but length and what keep their old contents.
  if (conv == 0 || max_length == 0 || !buffer) {
    if (rts) *rts = 0;
    return fail(p, s, kApParameterCheck, conv == 0 ? kAsBadConversationId : kAsNoBuffer);
  }
  if (!g_router.vector) return kAdNoRouter;
  Call c(verb_block_size(code), max_length);
  if (!c.ok()) return kAdNoMemory;
  uint8_t* v = c.b();
  v[kVCode] = code;
  sna_put32(v + kVConvId, conv);
  v[kVByte39] = static_cast<uint8_t>(fill);
  sna_put16(v + kVMaxLength, max_length);
  // The router can't reach the caller's buffer from real mode, so it receives into the DOS data
  // block and the bytes are copied over afterwards.
  sna_put32(v + kVRcvPtr, c.data.far());
  if (!CallDosRouter(kVerb, c, 0)) return kAdRealModeFailed;
  v = c.b();
  // Never more than the caller's buffer, whatever the router says.
  const uint16_t n = std::min(sna_get16(v + kVRcvLength), max_length);
  if (const uint8_t* d = c.data.at(0, n); d && n) std::memcpy(buffer, d, n);
  if (length) *length = n;
  if (what) *what = v[kVByte38];
  // Only the single byte at 40 is the flag here; the byte after it already belongs to the maximum
  // length.
  if (rts) *rts = v[kVWord40];
  return finish(v, p, s);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int LibMain(HINSTANCE, WORD, WORD, LPSTR) {
  // The DPMI calls need Windows in protected mode. In any other mode the search is skipped, the
  // vector stays 0 and the router-based entry points answer kAdNoRouter.
  if (GetWinFlags() & (WF_STANDARD | WF_ENHANCED)) FindDosRouter();
  return 1;
}

__attribute__((visibility("default"))) int WEP(int) { return 1; }

__attribute__((visibility("default"))) AdapterResult FAPPCVER(uint8_t* record) {
  if (!record) return kAdOk;
  // Fills the whole record first; what DPMI and the router add below overwrites single fields, so
  // this has to stay ahead of them.
  adapter_fill_version(record);
  DpmiVersion v;
  if (dpmi_get_version(v)) {
    char text[16];
    // The remainders keep each number to two digits, so the text is five characters and a zero,
    // exactly the six bytes copied next. Version 0 and 90 gives "00.90".
    std::snprintf(text, sizeof text, "%02d.%02d", v.major % 100, v.minor % 100);
    std::memcpy(record + kVrDpmiText, text, 6);
    record[kVrDpmi32] = (v.flags & 1) ? 0x32 : 0x16;
    record[kVrRealMode] = (v.flags & 2) ? 1 : 0;
    record[kVrVirtualMemory] = (v.flags & 4) ? 1 : 0;
    record[kVrProcessor] = v.processor;
  }
  if (g_router.vector) {
    std::memcpy(record + kVrSignature, g_router.signature, 4);
    record[kVrSignature + 4] = 0;
  }
  return kAdOk;
}

__attribute__((visibility("default"))) AdapterResult FAPPCISRTRLOADED(HWND) { return 1; }

__attribute__((visibility("default"))) AdapterResult FAPPCGETXLAT(uint16_t type, uint8_t* table) {
  // Only the low byte of type counts, both in the check and in the request.
  const uint8_t t = static_cast<uint8_t>(type);
  if (!table || (t != kXlatPcToHost && t != kXlatHostToPc)) return kAdBadTableType;
  if (!g_router.vector) return kAdNoRouter;
  Call c(6, 0);
  if (!c.ok()) return kAdNoMemory;
  uint8_t* b = c.b();
  b[0] = 0;
  b[1] = t;
  if (!CallDosRouter(kRequest, c, 0)) return kAdRealModeFailed;
  b = c.b();
  // The answer is not the table but its address: offset at byte 2, segment at byte 4. The table
  // stays in the router's memory and is copied from there.
  const uint8_t* src = dos_memory(sna_get16(b + 4), sna_get16(b + 2), kAdapterXlatSize);
  if (!src) return kAdRealModeFailed;
  std::memcpy(table, src, kAdapterXlatSize);
  return kAdOk;
}

__attribute__((visibility("default"))) AdapterResult FAPPCSYSLIST(uint32_t, uint8_t* list) {
  if (!g_router.vector) return kAdNoRouter;
  // Two request bytes and 256 bytes for the list, so kAdapterSysListSize must not exceed 256.
  Call c(258, 0);
  if (!c.ok()) return kAdNoMemory;
  uint8_t* b = c.b();
  b[0] = 0;
  b[1] = 7;
  if (!CallDosRouter(kRequest, c, 0)) return kAdRealModeFailed;
  if (list) std::memcpy(list, c.b() + 2, kAdapterSysListSize);
  return kAdOk;
}

__attribute__((visibility("default"))) AdapterResult FAPPCUSERID(uint8_t* length, char* user_id,
                                                                 const char* system) {
  if (!g_router.vector) return kAdNoRouter;
  // Layout: request code in bytes 0 and 1, system name in 2 to 9, returned length in 10, and up to
  // ten characters in 11 to 20.
  Call c(22, 0);
  if (!c.ok()) return kAdNoMemory;
  uint8_t* b = c.b();
  b[0] = 0;
  b[1] = 16;
  // 0x40 is the EBCDIC blank. Short names are padded with it, and a null system sends eight
  // blanks.
  std::memset(b + 2, 0x40, 8);
  // The name ends at the first blank or control character, or after eight. The unsigned cast keeps
  // characters above 0x7F from comparing as negative here and from indexing before the table
  // below.
  for (int i = 0; system && i < 8 && static_cast<uint8_t>(system[i]) > ' '; ++i)
    b[2 + i] = kAnsiToHost[static_cast<uint8_t>(system[i])];
  if (!CallDosRouter(kRequest, c, 0)) return kAdRealModeFailed;
  b = c.b();
  const uint8_t n = b[10];
  // A length outside 1 to 10 yields length 0 and an empty string, still with kAdOk. The caller's
  // user_id needs room for 11 bytes, ten characters and the zero.
  const bool good = n >= 1 && n <= 10;
  if (length) *length = good ? n : 0;
  if (user_id) {
    if (good) std::memcpy(user_id, b + 11, n);
    user_id[good ? n : 0] = 0;
  }
  return kAdOk;
}

__attribute__((visibility("default"))) AdapterResult FAPPCTPSTARTED(const char*, const char*,
                                                                    uint8_t* tp_id, uint16_t* p,
                                                                    uint32_t* s) {
  // No router call is made here: every program gets this same fixed id, and the verbs below ignore
  // the id they are handed.
  static const uint8_t kTpId[kAdapterTpIdSize] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  if (tp_id) std::memcpy(tp_id, kTpId, kAdapterTpIdSize);
  if (p) *p = 0;
  if (s) *s = 0;
  return kAdOk;
}

__attribute__((visibility("default"))) AdapterResult FAPPCTPENDED(const uint8_t*, uint16_t, uint16_t* p,
                                                                  uint32_t* s) {
  // FAPPCTPSTARTED sets nothing up, so there is nothing to release and the id is not checked.
  if (p) *p = 0;
  if (s) *s = 0;
  return kAdOk;
}

__attribute__((visibility("default"))) AdapterResult FAPPCALLOCATE(
    HWND, const uint8_t*, uint16_t conv_buffer_size, uint16_t conv_type, uint16_t sync_level,
    const char* system, const char* tp_name, const char*, const char*, const char*,
    uint16_t pip_length, const uint8_t* pip, uint32_t* conversation_id, uint16_t* p, uint32_t* s) {
  // Clears the conversation id as well, so a refused caller holds 0, which the other verbs reject.
  // The returns for no router, no memory or a failed real-mode call don't go through here and
  // leave the id as it was.
  auto refuse = [&](uint32_t secondary) {
    if (conversation_id) *conversation_id = 0;
    return fail(p, s, kApParameterCheck, secondary);
  };
  if (conv_type > 2) return refuse(kAsBadConversationType);
  if (sync_level > 2) return refuse(kAsBadSyncLevel);
  // An empty name is refused like a missing one. The limit of 64 keeps the name, which starts at
  // 68, below byte 132 and so clear of the fields at 166.
  const size_t name_length = tp_name ? std::strlen(tp_name) : 0;
  if (name_length == 0 || name_length > 64) return refuse(kAsBadTpName);
  if (pip_length && !pip) return refuse(kAsNoBuffer);
  if (!g_router.vector) return kAdNoRouter;
  Call c(kAllocateBlock, pip_length);
  if (!c.ok()) return kAdNoMemory;
  uint8_t* a = c.b();
  a[0] = 'A';
  a[1] = 'B';
  // Smaller requests are raised to the minimum: 100 becomes 271, while 4096 stays.
  sna_put16(a + 6, std::max(conv_buffer_size, kMinConvBuffer));
  uint8_t* v = a + kVerbAt;
  v[kVCode] = 1;
  v[kVByte38] = static_cast<uint8_t>(conv_type);
  v[kVByte39] = static_cast<uint8_t>(sync_level);
  // At most eight characters are copied, without a terminator; a null system leaves the field
  // unwritten.
  if (system) std::memcpy(v + 51, system, std::min<size_t>(std::strlen(system), 8));
  v[67] = static_cast<uint8_t>(name_length);
  std::memcpy(v + 68, tp_name, name_length);
  // Without this data no second DOS block exists, so neither its length nor its pointer is
  // written.
  if (pip_length) {
    std::memcpy(c.data.at(0, pip_length), pip, pip_length);
    sna_put16(v + 166, pip_length);
    sna_put32(v + 168, c.data.far());
  }
  // DX points at the header's end, so the router sees the verb at DS:8 with the header just before
  // it.
  if (!CallDosRouter(kVerb, c, kVerbAt)) return kAdRealModeFailed;
  v = c.b() + kVerbAt;
  if (conversation_id) *conversation_id = sna_get32(v + kVConvId);
  return finish(v, p, s);
}

__attribute__((visibility("default"))) AdapterResult FAPPCCONFIRM(const uint8_t*, uint32_t conv,
                                                                  uint8_t* rts, uint16_t* p,
                                                                  uint32_t* s) {
  if (conv == 0) {
    if (rts) *rts = 0;
    return fail(p, s, kApParameterCheck, kAsBadConversationId);
  }
  // Verb 3 has no fields of its own to set; the flag comes back in byte 38, the last byte of its
  // 39-byte block.
  return simple_verb(3, conv, p, s, [](uint8_t*) {}, [&](const uint8_t* v) {
    if (rts) *rts = v[kVByte38];
  });
}

__attribute__((visibility("default"))) AdapterResult FAPPCCONFIRMED(const uint8_t*, uint32_t conv,
                                                                    uint16_t* p, uint32_t* s) {
  if (conv == 0) return fail(p, s, kApParameterCheck, kAsBadConversationId);
  return simple_verb(4, conv, p, s, [](uint8_t*) {}, [](const uint8_t*) {});
}

__attribute__((visibility("default"))) AdapterResult FAPPCDEALLOC(const uint8_t*, uint32_t conv,
                                                                  uint16_t type, uint16_t* p,
                                                                  uint32_t* s) {
  if (conv == 0) return fail(p, s, kApParameterCheck, kAsBadConversationId);
  // Only the low byte of type reaches the router.
  return simple_verb(5, conv, p, s, [&](uint8_t* v) { v[kVByte39] = static_cast<uint8_t>(type); },
                     [](const uint8_t*) {});
}

__attribute__((visibility("default"))) AdapterResult FAPPCFLUSH(const uint8_t*, uint32_t conv,
                                                                uint16_t* p, uint32_t* s) {
  if (conv == 0) return fail(p, s, kApParameterCheck, kAsBadConversationId);
  return simple_verb(6, conv, p, s, [](uint8_t*) {}, [](const uint8_t*) {});
}

__attribute__((visibility("default"))) AdapterResult FAPPCGETATTR(
    const uint8_t*, uint32_t conv, uint8_t* sync_level, uint8_t* text8a, uint8_t* text8b,
    uint8_t* text10, uint16_t* p, uint32_t* s) {
  if (conv == 0) return fail(p, s, kApParameterCheck, kAsBadConversationId);
  return simple_verb(7, conv, p, s, [](uint8_t*) {}, [&](const uint8_t* v) {
    if (sync_level) *sync_level = v[kVSyncLevel];
    // Both texts are copied as eight raw bytes, with no zero added and no translation.
    if (text8a) std::memcpy(text8a, v + kVText1, 8);
    if (text8b) std::memcpy(text8b, v + kVText2, 8);
    if (text10) {
      // The cap of ten keeps the read inside the 110-byte block and bounds the write: text10 needs
      // 11 bytes including the zero.
      const size_t n = std::min<size_t>(v[kVUserLength], 10);
      std::memcpy(text10, v + kVUser, n);
      text10[n] = 0;
    }
  });
}

__attribute__((visibility("default"))) AdapterResult FAPPCPPRCV(const uint8_t*, uint32_t conv,
                                                                uint16_t* p, uint32_t* s) {
  if (conv == 0) return fail(p, s, kApParameterCheck, kAsBadConversationId);
  return simple_verb(10, conv, p, s, [](uint8_t*) {}, [](const uint8_t*) {});
}

__attribute__((visibility("default"))) AdapterResult FAPPCRCVIMMD(
    const uint8_t*, uint32_t conv, uint16_t fill, uint16_t max_length, uint8_t* buffer,
    uint16_t* length, uint8_t* what, uint8_t* rts, uint16_t* p, uint32_t* s, uint8_t*, uint16_t*) {
  // Differs from FAPPCRCVWAIT only in the verb code, 12 against 11. The last two parameters are
  // ignored.
  return receive(12, conv, fill, max_length, buffer, length, what, rts, p, s);
}

__attribute__((visibility("default"))) AdapterResult FAPPCRCVWAIT(
    const uint8_t*, uint32_t conv, uint16_t fill, uint16_t max_length, uint8_t* buffer,
    uint16_t* length, uint8_t* what, uint8_t* rts, uint16_t* p, uint32_t* s) {
  return receive(11, conv, fill, max_length, buffer, length, what, rts, p, s);
}

__attribute__((visibility("default"))) AdapterResult FAPPCRTS(const uint8_t*, uint32_t conv,
                                                              uint16_t* p, uint32_t* s) {
  if (conv == 0) return fail(p, s, kApParameterCheck, kAsBadConversationId);
  return simple_verb(14, conv, p, s, [](uint8_t*) {}, [](const uint8_t*) {});
}

__attribute__((visibility("default"))) AdapterResult FAPPCSENDDATA(
    const uint8_t*, uint32_t conv, uint16_t length, const uint8_t* data, uint8_t* rts,
    uint16_t* p, uint32_t* s, uint8_t*, uint16_t*) {
  // Sending zero bytes is allowed, even with null data; the verb then goes out with length 0 and
  // its pointer field unwritten.
  if (conv == 0 || (length && !data)) {
    if (rts) *rts = 0;
    return fail(p, s, kApParameterCheck, conv == 0 ? kAsBadConversationId : kAsNoBuffer);
  }
  if (!g_router.vector) return kAdNoRouter;
  // simple_verb always makes a Call without data, so this verb builds its own, with room for the
  // bytes to send.
  Call c(verb_block_size(15), length);
  if (!c.ok()) return kAdNoMemory;
  uint8_t* v = c.b();
  v[kVCode] = 15;
  sna_put32(v + kVConvId, conv);
  sna_put16(v + kVWord40, length);
  if (length) {
    // The data must be in DOS memory before the interrupt, since the pointer in the verb is a
    // real-mode address.
    std::memcpy(c.data.at(0, length), data, length);
    sna_put32(v + kVSendPtr, c.data.far());
  }
  if (!CallDosRouter(kVerb, c, 0)) return kAdRealModeFailed;
  v = c.b();
  if (rts) *rts = v[kVByte38];
  return finish(v, p, s);
}

__attribute__((visibility("default"))) AdapterResult FAPPCSENDERR(const uint8_t*, uint32_t conv,
                                                                  uint8_t* rts, uint16_t* p,
                                                                  uint32_t* s) {
  if (conv == 0) {
    if (rts) *rts = 0;
    return fail(p, s, kApParameterCheck, kAsBadConversationId);
  }
  return simple_verb(16, conv, p, s, [](uint8_t*) {}, [&](const uint8_t* v) {
    if (rts) *rts = v[kVByte38];
  });
}

}  // extern "C"

// Maps ordinals to export names. Callers that import by number depend on these pairs, so keep
// existing numbers when adding an entry; they don't follow the order of the definitions, as
// FAPPCUSERID at 19 shows. The entry with 0 and a null name closes the table and must stay last.
extern "C" __attribute__((visibility("default"))) const WinModuleOrdinal win_module_ordinals[] = {
    {1, "FAPPCVER"},       {2, "FAPPCISRTRLOADED"}, {3, "FAPPCGETXLAT"},  {4, "FAPPCSYSLIST"},
    {5, "FAPPCTPSTARTED"}, {6, "FAPPCTPENDED"},     {7, "FAPPCALLOCATE"}, {8, "FAPPCSENDDATA"},
    {9, "FAPPCPPRCV"},     {10, "FAPPCRCVIMMD"},    {11, "FAPPCRCVWAIT"}, {12, "FAPPCRTS"},
    {13, "FAPPCCONFIRM"},  {14, "FAPPCCONFIRMED"},  {15, "FAPPCDEALLOC"}, {16, "FAPPCFLUSH"},
    {17, "FAPPCGETATTR"},  {18, "FAPPCSENDERR"},    {19, "FAPPCUSERID"},  {0, nullptr},
};
