// Global and local memory blocks.
//
// Both families share one implementation; they differ in handle kind, size
// limit and flag values. A block's buffer never moves while the block is
// locked (or fixed) unless the caller lets it move with GMEM_MOVEABLE, so
// pointers handed out by a lock stay valid. An address map answers
// GlobalHandle/LocalHandle for any address inside a block.
#include <cstring>
#include <map>
#include <memory>
#include <new>

#include "kernel/handles.h"
#include "win/memory.h"
#include "win/testing_memory.h"

namespace {

using nbwin::handles::Kind;

constexpr size_t kMaxGlobal = 16u * 1024 * 1024;
constexpr size_t kMaxLocal = 0xFFFF;

struct Block {
  std::unique_ptr<uint8_t[]> buf;
  size_t cap = 0;
  size_t size = 0;
  bool moveable = false;
  bool discardable = false;
  bool share = false;
  bool discarded = false;
  int locks = 0;
};

struct State {
  std::map<const uint8_t*, uint16_t> by_address;
  int fail_allocs = 0;
  int fail_locks = 0;
};

State& st() {
  static State s;
  return s;
}

bool alloc_fails() {
  State& s = st();
  if (s.fail_allocs > 0) {
    --s.fail_allocs;
    return true;
  }
  return false;
}

// A zeroed buffer of at least one byte, so even an empty block has an
// address of its own.
std::unique_ptr<uint8_t[]> new_buffer(size_t size) {
  return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[size ? size : 1]());
}

struct Family {
  Kind kind;
  size_t max;
  uint16_t flag_discardable;  // GMEM_DISCARDABLE or LMEM_DISCARDABLE
  uint16_t flag_discarded;
};

constexpr Family kGlobal{Kind::Global, kMaxGlobal, GMEM_DISCARDABLE, GMEM_DISCARDED};
constexpr Family kLocal{Kind::Local, kMaxLocal, LMEM_DISCARDABLE, LMEM_DISCARDED};

Block* block_of(const Family& f, uint16_t h) { return nbwin::handles::get_as<Block>(h, f.kind); }

void drop_buffer(Block& b) {
  if (b.buf) st().by_address.erase(b.buf.get());
  b.buf.reset();
  b.cap = 0;
}

void take_buffer(Block& b, std::unique_ptr<uint8_t[]> buf, size_t cap, uint16_t h) {
  drop_buffer(b);
  b.buf = std::move(buf);
  b.cap = cap;
  st().by_address[b.buf.get()] = h;
}

uint16_t do_alloc(const Family& f, UINT flags, size_t bytes) {
  if (bytes > f.max || alloc_fails()) return 0;
  auto b = std::make_unique<Block>();
  b->moveable = (flags & GMEM_MOVEABLE) != 0;
  b->discardable = b->moveable && (flags & f.flag_discardable) != 0;
  b->share = f.kind == Kind::Global && (flags & GMEM_DDESHARE) != 0;
  std::unique_ptr<uint8_t[]> buf;
  if (bytes == 0 && b->moveable) {
    b->discarded = true;  // a moveable block of no bytes starts discarded
  } else {
    buf = new_buffer(bytes);
    if (!buf) return 0;
  }
  uint16_t h = nbwin::handles::alloc(f.kind, b.get());
  if (!h) return 0;
  Block* raw = b.release();
  if (buf) take_buffer(*raw, std::move(buf), bytes, h);
  raw->size = bytes;
  return h;
}

uint16_t do_realloc(const Family& f, uint16_t h, size_t bytes, UINT flags) {
  Block* b = block_of(f, h);
  if (!b) return 0;
  if (flags & GMEM_MODIFY) {
    if ((flags & GMEM_MOVEABLE) && !b->moveable) b->moveable = true;
    b->discardable = b->moveable && (flags & f.flag_discardable) != 0;
    return h;
  }
  if (bytes == 0 && (flags & GMEM_MOVEABLE) && b->moveable) {
    if (b->locks > 0) return 0;  // a locked block is never discarded
    drop_buffer(*b);
    b->size = 0;
    b->discarded = true;
    return h;
  }
  if (bytes > f.max) return 0;
  if (b->discarded) {
    if (alloc_fails()) return 0;
    auto buf = new_buffer(bytes);
    if (!buf) return 0;
    take_buffer(*b, std::move(buf), bytes, h);
    b->size = bytes;
    b->discarded = false;
    return h;
  }
  if (bytes <= b->cap) {
    if (bytes > b->size) std::memset(b->buf.get() + b->size, 0, bytes - b->size);
    b->size = bytes;
    return h;
  }
  // Growing needs a new buffer. Outstanding pointers (a locked moveable
  // block, any fixed block) may go stale only with the caller's consent.
  bool pinned = !b->moveable || b->locks > 0;
  if (pinned && !(flags & GMEM_MOVEABLE)) return 0;
  if (alloc_fails()) return 0;
  auto buf = new_buffer(bytes);
  if (!buf) return 0;
  std::memcpy(buf.get(), b->buf.get(), b->size);
  take_buffer(*b, std::move(buf), bytes, h);
  b->size = bytes;
  return h;
}

void* do_lock(const Family& f, uint16_t h) {
  Block* b = block_of(f, h);
  if (!b || b->discarded) return nullptr;
  State& s = st();
  if (s.fail_locks > 0) {
    --s.fail_locks;
    return nullptr;
  }
  if (b->moveable) ++b->locks;
  return b->buf.get();
}

BOOL do_unlock(const Family& f, uint16_t h) {
  Block* b = block_of(f, h);
  if (!b || !b->moveable || b->locks == 0) return FALSE;
  --b->locks;
  return b->locks > 0;
}

uint16_t do_free(const Family& f, uint16_t h) {
  Block* b = block_of(f, h);
  if (!b) return h;
  drop_buffer(*b);
  nbwin::handles::release(h);
  delete b;
  return 0;
}

uint16_t do_handle(const Family& f, const void* p) {
  if (!p) return 0;
  const State& s = st();
  auto addr = static_cast<const uint8_t*>(p);
  auto it = s.by_address.upper_bound(addr);
  if (it == s.by_address.begin()) return 0;
  --it;
  Block* b = block_of(f, it->second);
  if (!b) return 0;
  size_t extent = b->size ? b->size : 1;
  return addr < it->first + extent ? it->second : 0;
}

UINT do_flags(const Family& f, uint16_t h) {
  Block* b = block_of(f, h);
  if (!b) return 0;
  UINT r = static_cast<UINT>(b->locks > 0xFF ? 0xFF : b->locks);
  if (b->discardable) r |= f.flag_discardable;
  if (b->discarded) r |= f.flag_discarded;
  if (b->share) r |= GMEM_DDESHARE;
  return r;
}

size_t do_size(const Family& f, uint16_t h) {
  Block* b = block_of(f, h);
  return b && !b->discarded ? b->size : 0;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, DWORD bytes) { return do_alloc(kGlobal, flags, bytes); }
HGLOBAL GlobalReAlloc(HGLOBAL mem, DWORD bytes, UINT flags) {
  return do_realloc(kGlobal, mem, bytes, flags);
}
LPVOID GlobalLock(HGLOBAL mem) { return do_lock(kGlobal, mem); }
BOOL GlobalUnlock(HGLOBAL mem) { return do_unlock(kGlobal, mem); }
DWORD GlobalSize(HGLOBAL mem) { return static_cast<DWORD>(do_size(kGlobal, mem)); }
HGLOBAL GlobalFree(HGLOBAL mem) { return do_free(kGlobal, mem); }
HGLOBAL GlobalHandle(LPCVOID p) { return do_handle(kGlobal, p); }
UINT GlobalFlags(HGLOBAL mem) { return do_flags(kGlobal, mem); }

HLOCAL LocalAlloc(UINT flags, UINT bytes) { return do_alloc(kLocal, flags, bytes); }
HLOCAL LocalReAlloc(HLOCAL mem, UINT bytes, UINT flags) {
  return do_realloc(kLocal, mem, bytes, flags);
}
LPVOID LocalLock(HLOCAL mem) { return do_lock(kLocal, mem); }
BOOL LocalUnlock(HLOCAL mem) { return do_unlock(kLocal, mem); }
UINT LocalSize(HLOCAL mem) { return static_cast<UINT>(do_size(kLocal, mem)); }
HLOCAL LocalFree(HLOCAL mem) { return do_free(kLocal, mem); }
HLOCAL LocalHandle(LPCVOID p) { return do_handle(kLocal, p); }
UINT LocalFlags(HLOCAL mem) { return do_flags(kLocal, mem); }
UINT LocalShrink(HLOCAL, UINT bytes) { return bytes; }

namespace nbwin::testing {

MemoryCounts memory_counts() {
  MemoryCounts c;
  for (const auto& [addr, h] : st().by_address) {
    (void)addr;
    if (Block* b = block_of(kGlobal, h)) c.global_bytes += b->size;
    if (Block* b = block_of(kLocal, h)) c.local_bytes += b->size;
  }
  c.global_blocks = nbwin::handles::count(Kind::Global);
  c.local_blocks = nbwin::handles::count(Kind::Local);
  return c;
}

void memory_fail_allocations(int count) { st().fail_allocs = count > 0 ? count : 0; }
void memory_fail_locks(int count) { st().fail_locks = count > 0 ? count : 0; }

}  // namespace nbwin::testing
