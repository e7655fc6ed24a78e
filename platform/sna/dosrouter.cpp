// The DOS side: a 640 KB arena of DOS memory, the DPMI services the router
// adapter uses (simulated real-mode interrupt, version), and the DOS
// router resident at its interrupt vector, which answers requests (AX
// 0x0100) and verbs (AX 0x0200) in the block at DS:DX on the stand-in
// stack's conversations.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "conversation.h"
#include "win/sna.h"
#include "win/testing_sna.h"

namespace nbsna {
namespace {

// DOS memory is one byte arena, and simulated interrupts are answered on blocks inside it.
// dos_router_register writes the tables, the entry and the interrupt vector;
// dpmi_simulate_interrupt then accepts a call only if the vector points at that entry and the
// caller's stack and block pass memory_locked. It records the block and hands it to request or
// verb, which write the answer back into the same block. All state sits in one Dos object under
// its mutex, which verb releases around the conversation calls that may wait for the partner.
constexpr uint32_t kArenaBytes = 640 * 1024;
// Allocation runs from here up to kResidentSegment: 0x7000 paragraphs of 16 bytes, or 448 KB.
constexpr uint16_t kFirstSegment = 0x2000;     // below: the system's own
constexpr uint16_t kResidentSegment = 0x9000;  // the router's tables
// 32 paragraphs are 512 bytes, exactly the two 256-byte code-page tables.
constexpr uint32_t kResidentParas = 32;
constexpr uint16_t kHandlerSegment = 0x0800;  // the router's resident code

struct RouterInfo {
  uint8_t vector = 0;
  char signature[4] = {};
};

struct Dos {
  std::mutex mu;
  std::vector<uint8_t> arena = std::vector<uint8_t>(kArenaBytes);
  // The order of the keys matters: memory_locked finds the block below an address by it, and
  // GlobalDosAlloc walks the gaps from low to high.
  std::map<uint16_t, uint32_t> blocks;   // segment -> paragraphs
  uint32_t limit = 0;                    // paragraphs allowed (0: all)
  RouterInfo router;
  uint16_t router_segment = 0, router_offset = 0;
  DpmiVersion version{0, 90, 0x0005, 3};
  bool fail_calls = false;
  // Reported as it is, apart from the real size of user, so the two may disagree.
  uint8_t user_length = 0;
  std::string user;
  std::vector<std::string> systems;
  std::vector<std::vector<uint8_t>> recorded;
};
Dos& dos() {
  static Dos d;
  return d;
}

uint32_t paras_in_use(const Dos& d) {
  uint32_t n = 0;
  for (const auto& [seg, p] : d.blocks) n += p;
  return n;
}

// Bytes at seg:off inside an allocated block or the resident area.
uint8_t* memory_locked(Dos& d, uint16_t seg, uint16_t off, size_t length) {
  const uint32_t addr = uint32_t{seg} * 16 + off;
  // The system's own memory (interrupt vectors, resident handlers).
  if (addr + length <= uint32_t{kFirstSegment} * 16) return d.arena.data() + addr;
  if (seg >= kResidentSegment && seg < kResidentSegment + kResidentParas) {
    if (addr + length > (uint32_t{kResidentSegment} + kResidentParas) * 16) return nullptr;
    return d.arena.data() + addr;
  }
  // upper_bound gives the first block above seg, so the one before it is the only block that can
  // contain seg; if there is none before it, the address is in no block.
  auto it = d.blocks.upper_bound(seg);
  if (it == d.blocks.begin()) return nullptr;
  --it;
  const uint32_t start = uint32_t{it->first} * 16, end = start + it->second * 16;
  if (addr < start || addr + length > end) return nullptr;
  return d.arena.data() + addr;
}

void answer(uint8_t* v, Codes c) { sna_put_codes(v + 20, c.primary, c.secondary); }

// A seg:0 far pointer's bytes.
uint8_t* far_locked(Dos& d, uint32_t far, size_t length) {
  // Only pointers to the start of a segment are accepted: 0x20040000 is segment 0x2004, while
  // 0x20040010 is refused.
  if (static_cast<uint16_t>(far) != 0) return nullptr;
  return memory_locked(d, static_cast<uint16_t>(far >> 16), 0, length);
}

// What-received words in the adapter interface's codes.
uint8_t what_code(uint16_t w) {
  switch (w) {
    case kSnaWrSend: return 6;
    case kSnaWrConfirm: return 3;
    case kSnaWrConfirmSend: return 4;
    case kSnaWrConfirmDealloc: return 5;
    case kSnaWrData: return 0;
    case kSnaWrDataComplete: return 1;
    case kSnaWrDataIncomplete: return 2;
    default: return 255;
  }
}

// Enough bytes for the highest field that verb touches: 11 and 12 end with the 4-byte pointer at
// 45, hence 49, and 15 with the one at 42, hence 46. A new field in verb needs its size raised
// here, or it could lie past the checked range.
size_t verb_block_size(uint8_t verb) {
  switch (verb) {
    case 3: case 16: return 39;
    case 5: case 15: return 46;
    case 7: return 110;
    case 11: case 12: return 49;
    default: return 38;
  }
}

// Fills 32 entries of 8 bytes. "HOST" becomes four letters and four EBCDIC blanks, a longer name
// is cut at 8, and entries past the last name stay zero.
void ebcdic_names(const std::vector<std::string>& names, uint8_t* list) {
  std::memset(list, 0, 256);
  uint8_t to_host[256];
  cp_table(437, 37, 0x40, to_host);
  for (size_t i = 0; i < names.size() && i < 32; ++i)
    for (size_t k = 0; k < 8; ++k)
      list[i * 8 + k] = to_host[static_cast<uint8_t>(k < names[i].size() ? names[i][k] : ' ')];
}

// Requests (AX 0x0100). The lock is held.
bool request(Dos& d, uint8_t* b) {
  switch (b[1]) {
    case 7:
      ebcdic_names(d.systems, b + 2);
      return true;
    case 8: case 9: {
      // The tables live in the router's resident area.
      const uint16_t off = b[1] == 8 ? 0 : 256;
      sna_put16(b + 2, off);
      sna_put16(b + 4, kResidentSegment);
      return true;
    }
    case 16:
      b[10] = d.user_length;
      // Zeroed first, so a user id shorter than 10 bytes leaves no old bytes of the caller's block
      // behind it.
      std::memset(b + 11, 0, 10);
      std::memcpy(b + 11, d.user.data(), std::min<size_t>(d.user.size(), 10));
      return true;
    default:
      return true;
  }
}

// Verbs (AX 0x0200) on the verb block `v` (`ab` the allocate block or
// nullptr). The lock is released around the conversation calls.
void verb(Dos& d, std::unique_lock<std::mutex>& l, uint8_t* v, uint8_t* ab) {
  const uint8_t code = v[12];
  const uint32_t conv = sna_get32(v + 34);
  bool rts = false;
  Codes r;
  switch (code) {
    case 1: {
      if (!ab || ab[0] != 'A' || ab[1] != 'B' || sna_get16(ab + 6) < 271) {
        r = {kSnaParameterCheck, 0};
        break;
      }
      AllocateArgs a;
      a.conv_type = v[38] ? 1 : 0;
      a.sync_level = v[39] ? 1 : 0;
      std::memcpy(a.partner.data(), v + 51, 8);
      const uint8_t n = v[67];
      // The length byte must be 1 to 64, the size of the name field; a larger one would run past
      // tp_name in the copy below. Shorter names keep the 0x40 padding.
      if (n == 0 || n > 64) {
        r = {kSnaParameterCheck, 0x10086021};
        break;
      }
      a.tp_name.fill(0x40);
      std::memcpy(a.tp_name.data(), v + 68, n);
      if (const uint16_t pl = sna_get16(v + 166)) {
        const uint8_t* pip = far_locked(d, sna_get32(v + 168), pl);
        if (!pip) {
          r = {kSnaParameterCheck, kSnaBadFarPointer};
          break;
        }
        // Copied while the lock is held, because the program's memory may change or be freed once
        // it is released.
        a.pip.assign(pip, pip + pl);
      }
      uint32_t id = 0;
      l.unlock();
      r = conv_allocate(a, id);
      l.lock();
      // After a failed allocate this writes 0, since conv_allocate clears id before anything else.
      sna_put32(v + 34, id);
      break;
    }
    case 3: l.unlock(); r = conv_confirm(conv, rts); l.lock(); v[38] = rts; break;
    case 4: l.unlock(); r = conv_confirmed(conv); l.lock(); break;
    case 5:
      l.unlock();
      r = conv_deallocate(conv, v[39]);
      // The router ends a conversation its program gives up out of turn.
      if (r.primary == kSnaStateCheck && v[39] <= 1) r = conv_deallocate(conv, 2);
      l.lock();
      break;
    // The lock stays held here and for verb 7, as neither call waits for the partner.
    case 6: r = conv_flush(conv); break;
    case 7: {
      Attributes a;
      r = conv_attributes(conv, a);
      // On failure the attribute fields of the block stay as the program left them.
      if (r.primary) break;
      v[47] = a.sync_level;
      std::memcpy(v + 64, a.partner.data(), 8);
      std::memcpy(v + 72, a.mode.data(), 8);
      v[99] = 0;
      break;
    }
    case 10: l.unlock(); r = conv_prepare_to_receive(conv); l.lock(); break;
    case 11: case 12: {
      const uint16_t max = sna_get16(v + 41);
      uint8_t* buf = far_locked(d, sna_get32(v + 45), max);
      if (!buf) {
        r = {kSnaParameterCheck, kSnaBadFarPointer};
        break;
      }
      // The receive runs without the lock and may wait for seconds, so it fills a private buffer
      // instead of arena memory.
      std::vector<uint8_t> tmp(max);
      Received got;
      l.unlock();
      // Verb 11 waits for data and 12 returns at once; only the value 1 in v[39] asks for logical
      // records.
      r = conv_receive(conv, code == 11, v[39] == 1, tmp.data(), max, got);
      l.lock();
      // Looked up again because the block may have been freed during the wait; then the data is
      // dropped instead of written there.
      buf = far_locked(d, sna_get32(v + 45), max);
      if (buf) std::memcpy(buf, tmp.data(), got.length);
      // A receive that ends without a what-received word, such as a normal deallocate, writes 0
      // here instead of the 255 that what_code gives for unknown words.
      v[38] = got.what ? what_code(got.what) : 0;
      v[40] = got.rts;
      sna_put16(v + 43, static_cast<uint16_t>(reported_length(got.length)));
      break;
    }
    case 14: l.unlock(); r = conv_request_to_send(conv); l.lock(); break;
    case 15: {
      const uint16_t len = sna_get16(v + 40);
      // A length of 0 needs no valid pointer and leads to an empty send.
      const uint8_t* data = len ? far_locked(d, sna_get32(v + 42), len) : nullptr;
      if (len && !data) {
        r = {kSnaParameterCheck, kSnaBadFarPointer};
        break;
      }
      std::vector<uint8_t> tmp(data, data + len);
      l.unlock();
      r = conv_send(conv, tmp, rts);
      l.lock();
      v[38] = rts;
      break;
    }
    case 16: l.unlock(); r = conv_send_error(conv, rts); l.lock(); v[38] = rts; break;
    default: r = {kSnaParameterCheck, 0}; break;
  }
  answer(v, r);
}

}  // namespace

void dos_reset() {
  Dos& d = dos();
  std::lock_guard<std::mutex> l(d.mu);
  d.blocks.clear();
  d.limit = 0;
  // A vector of 0 means no router, so simulated interrupts fail until the next registration.
  d.router = RouterInfo{};
  // Clears the vectors and the handler area, everything below kFirstSegment. Memory above that for
  // blocks needs no clearing, as GlobalDosAlloc zeroes each block it hands out.
  std::fill(d.arena.begin(), d.arena.begin() + uint32_t{kFirstSegment} * 16, uint8_t{0});
  d.version = DpmiVersion{0, 90, 0x0005, 3};
  d.fail_calls = false;
  d.user_length = 0;
  d.user.clear();
  d.systems.clear();
  d.recorded.clear();
}

}  // namespace nbsna

using nbsna::dos;

// First fit, rounded up to paragraphs. With blocks of 4 paragraphs at 0x2000 and 2 at 0x2010, a
// request for 100 bytes needs 7: it does not fit before the first block, moves to 0x2004, and fits
// there because 0x200B is below 0x2010. The result is 0x20042004.
DWORD GlobalDosAlloc(DWORD bytes) {
  auto& d = dos();
  std::lock_guard<std::mutex> l(d.mu);
  const uint32_t paras = std::max<uint32_t>(1, (bytes + 15) / 16);
  if (bytes == 0 || bytes > 0xFFFF0) return 0;
  if (d.limit && nbsna::paras_in_use(d) + paras > d.limit) return 0;
  uint32_t seg = nbsna::kFirstSegment;
  for (const auto& [s, p] : d.blocks) {
    if (seg + paras <= s) break;
    seg = std::max<uint32_t>(seg, s + p);
  }
  // The router's tables start here, so a block may end at this segment but not reach into it.
  if (seg + paras > nbsna::kResidentSegment) return 0;
  d.blocks[static_cast<uint16_t>(seg)] = paras;
  std::memset(d.arena.data() + seg * 16, 0, paras * 16);
  // The segment goes in the high word and the selector in the low word. Both are the same number
  // here, which lets GlobalDosFree use the selector as the map key.
  return seg << 16 | seg;
}

// Returns 0 on success and the selector itself when no block starts there, so freeing twice
// reports failure the second time.
WORD GlobalDosFree(WORD selector) {
  auto& d = dos();
  std::lock_guard<std::mutex> l(d.mu);
  return d.blocks.erase(selector) ? 0 : selector;
}

uint8_t* dos_memory(uint16_t segment, uint16_t offset, size_t length) {
  auto& d = dos();
  std::lock_guard<std::mutex> l(d.mu);
  return nbsna::memory_locked(d, segment, offset, length);
}

bool dpmi_get_version(DpmiVersion& out) {
  auto& d = dos();
  std::lock_guard<std::mutex> l(d.mu);
  out = d.version;
  return true;
}

bool dpmi_simulate_interrupt(uint8_t vector, RealModeCall& regs) {
  auto& d = dos();
  std::unique_lock<std::mutex> l(d.mu);
  if (d.fail_calls || d.router.vector == 0 || vector != d.router.vector) return false;
  // The interrupt goes where its vector points: it must be the router's entry.
  const uint8_t* ivt = d.arena.data() + uint32_t{vector} * 4;
  if ((ivt[0] | ivt[1] << 8) != d.router_offset || (ivt[2] | ivt[3] << 8) != d.router_segment) return false;
  // The router runs on the caller's stack: it must be DOS memory.
  if (!nbsna::memory_locked(d, regs.ss, static_cast<uint16_t>(regs.sp - 64), 64)) return false;
  const uint16_t ax = static_cast<uint16_t>(regs.eax);
  const uint16_t dx = static_cast<uint16_t>(regs.edx);
  if (ax == 0x0100) {
    // Six bytes are checked first because the request code in b[1] decides the full size, which is
    // then checked before anything more is touched.
    uint8_t* b = nbsna::memory_locked(d, regs.ds, dx, 6);
    if (!b) return false;
    const size_t size = b[1] == 7 ? 258 : b[1] == 16 ? 22 : 6;
    b = nbsna::memory_locked(d, regs.ds, dx, size);
    if (!b) return false;
    // Recorded before request runs, so the copy shows what the caller sent and not the answer.
    d.recorded.emplace_back(b, b + size);
    return nbsna::request(d, b);
  }
  if (ax != 0x0200) return false;
  uint8_t* v = nbsna::memory_locked(d, regs.ds, dx, 38);
  if (!v) return false;
  const bool allocate = v[12] == 1;
  uint8_t* ab = nullptr;
  if (allocate) {
    // The allocate block has an 8-byte header in front of the verb block, so DX must be at least 8
    // or the subtraction would wrap to the top of the segment. The 180 bytes are that header plus
    // 172, up to the end of the PIP pointer at v + 168.
    if (dx < 8 || !(ab = nbsna::memory_locked(d, regs.ds, static_cast<uint16_t>(dx - 8), 180))) return false;
    d.recorded.emplace_back(ab, ab + 180);
  } else {
    const size_t size = nbsna::verb_block_size(v[12]);
    if (!nbsna::memory_locked(d, regs.ds, dx, size)) return false;
    d.recorded.emplace_back(v, v + size);
  }
  nbsna::Codes inj;
  l.unlock();
  const bool running = nbsna::stack_running();
  uint16_t what = 0;
  // Taken before running is looked at, so a stack that is not running still uses up one count of
  // the injection, though its own code is the one answered.
  const bool injected = nbsna::take_injection(v[12], inj, &what);
  l.lock();
  // The arena may not have moved (it never does), but the block is looked
  // up again under the lock.
  v = nbsna::memory_locked(d, regs.ds, dx, 38);
  if (!v) return false;
  if (!running) nbsna::answer(v, {kSnaStackNotLoaded, 0});
  else if (injected) {
    nbsna::answer(v, inj);
    // An injected receive carries no data, but its what-received and length fields are still
    // filled, and a claimed length applies to it too.
    if (v[12] == 11 || v[12] == 12) {
      v[38] = nbsna::what_code(what);
      sna_put16(v + 43, static_cast<uint16_t>(nbsna::reported_length(0)));
    }
  }
  else nbsna::verb(d, l, v, ab);
  return true;
}

namespace nbwin::testing {

void dos_router_register(uint8_t vector, const char signature[4], DosRouterMark mark, uint16_t entry) {
  auto& d = dos();
  std::lock_guard<std::mutex> l(d.mu);
  d.router.vector = vector;
  std::memcpy(d.router.signature, signature, 4);
  d.router_segment = nbsna::kHandlerSegment;
  d.router_offset = entry;
  // The router's tables in its resident memory: PC-to-host, host-to-PC.
  uint8_t* t = d.arena.data() + uint32_t{nbsna::kResidentSegment} * 16;
  nbsna::cp_table(437, 37, 0x3F, t);
  nbsna::cp_table(37, 437, 0x1A, t + 256);
  // With vector 0 the tables are in place but there is no entry, and simulated interrupts are
  // refused.
  if (vector == 0) return;
  // Its entry: a jump over the marks, "APPC", the signature, the version
  // word; and the vector pointing at it.
  uint8_t* h = d.arena.data() + uint32_t{nbsna::kHandlerSegment} * 16;
  auto put = [&](uint32_t at, const void* bytes, size_t n) {
    // The position is 32 bits wide, so a mark past the end of the 64 KB segment is left out
    // instead of wrapping to its start.
    if (at + n <= 0x10000) std::memcpy(h + at, bytes, n);
  };
  // A short jump of 0x10 counts from the end of its own 2 bytes and lands at entry + 18, just past
  // the version word at entry + 15 and 16.
  const uint8_t jump[2] = {0xEB, 0x10};
  put(entry, jump, 2);
  put(uint32_t{entry} + 5, "APPC", 4);
  put(uint32_t{entry} + 9, signature, 4);
  const uint8_t word[2] = {0x4E, 0x4F};
  if (mark == DosRouterMark::VersionWord) put(uint32_t{entry} + 15, word, 2);
  // This mark and the next sit at fixed offsets in the segment, not relative to entry, and are
  // written last. With entry 0, the one at 3 covers bytes 3 to 8 and so replaces "APPC" at 5 to 8.
  if (mark == DosRouterMark::VerodaAt259) put(259, "VERODA", 6);
  if (mark == DosRouterMark::VerodaAt3) put(3, "VERODA", 6);
  uint8_t* ivt = d.arena.data() + uint32_t{vector} * 4;
  ivt[0] = static_cast<uint8_t>(entry);
  ivt[1] = static_cast<uint8_t>(entry >> 8);
  ivt[2] = static_cast<uint8_t>(nbsna::kHandlerSegment);
  ivt[3] = static_cast<uint8_t>(nbsna::kHandlerSegment >> 8);
  if (mark == DosRouterMark::VerodaAfter69) {
    // Another resident program at vector 0x69 carries the mark.
    constexpr uint16_t kOther = 0x0400;
    uint8_t* o = d.arena.data() + uint32_t{kOther} * 16;
    // The vector written below points at offset 0x20 of this segment, so the mark begins 7 bytes
    // after that program's entry.
    std::memcpy(o + 0x20 + 7, "VERODA", 6);
    uint8_t* v69 = d.arena.data() + 0x69 * 4;
    v69[0] = 0x20, v69[1] = 0, v69[2] = static_cast<uint8_t>(kOther), v69[3] = kOther >> 8;
  }
}
void dpmi_set_version(const DpmiVersion& v) {
  auto& d = dos();
  std::lock_guard<std::mutex> l(d.mu);
  d.version = v;
}
// Tested only when a new block is requested: blocks already allocated stay, even if they exceed
// the new limit.
void dos_set_arena_limit(uint32_t paragraphs) {
  auto& d = dos();
  std::lock_guard<std::mutex> l(d.mu);
  d.limit = paragraphs;
}
void dpmi_fail_calls(bool fail) {
  auto& d = dos();
  std::lock_guard<std::mutex> l(d.mu);
  d.fail_calls = fail;
}
// Counts blocks, not paragraphs, so a test can see whether each allocation was freed.
int dos_blocks_in_use() {
  auto& d = dos();
  std::lock_guard<std::mutex> l(d.mu);
  return static_cast<int>(d.blocks.size());
}
void dos_router_set_user(uint8_t length, const std::string& user_id) {
  auto& d = dos();
  std::lock_guard<std::mutex> l(d.mu);
  d.user_length = length;
  d.user = user_id;
}
// Names are kept whole here; the cut to 32 entries of 8 characters happens when request code 7
// builds its answer.
void dos_router_set_systems(const std::vector<std::string>& names) {
  auto& d = dos();
  std::lock_guard<std::mutex> l(d.mu);
  d.systems = names;
}
const std::vector<std::vector<uint8_t>>& dos_router_blocks() { return dos().recorded; }

}  // namespace nbwin::testing
