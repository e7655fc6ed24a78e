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

#include <sys/mman.h>
#include <unistd.h>

#include "desktop/client.h"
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
  // A desktop block: shared memory the broker hands to every program.
  bool desk = false;
  bool foreign = false;  // another program's, mapped here while locked
  int fd = -1;
  uint8_t* map = nullptr;
  size_t map_len = 0;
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

Block* desk_open(uint16_t h);
void forget_block(uint16_t h, Block* b);

// A block of this program, or another program's desktop block opened here.
Block* block_or_desk(const Family& f, uint16_t h) {
  if (Block* b = block_of(f, h)) return b;
  if (f.kind != Kind::Global || !nbwin::desktop::connected() || !nbwin::desktop::is_shared(h) ||
      nbwin::handles::kind_of(h) != Kind::Free)
    return nullptr;
  return desk_open(h);
}

// A foreign block nobody here holds locked goes back to the broker's care.
void settle(uint16_t h, Block* b) {
  if (b && b->foreign && b->locks == 0) forget_block(h, b);
}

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

// ---- desktop blocks ----------------------------------------------------
// A GMEM_DDESHARE block of a program on the desktop is a memfd mapped
// shared; the broker keeps a descriptor and gives its handle (the same in
// every program). Another program's block is mapped on its first lock and
// unmapped when its last lock goes, so a block freed elsewhere is never
// read through a stale mapping.

bool map_block(Block& b, size_t size, uint16_t h) {
  size_t len = size ? size : 1;
  void* m = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_SHARED, b.fd, 0);
  if (m == MAP_FAILED) return false;
  b.map = static_cast<uint8_t*>(m);
  b.map_len = len;
  b.size = size;
  b.cap = size;
  st().by_address[b.map] = h;
  return true;
}

void unmap_block(Block& b) {
  if (!b.map) return;
  st().by_address.erase(b.map);
  munmap(b.map, b.map_len);
  b.map = nullptr;
  b.map_len = 0;
}

void forget_block(uint16_t h, Block* b) {
  unmap_block(*b);
  if (b->fd >= 0) close(b->fd);
  nbwin::handles::release(h);
  delete b;
}

uint16_t desk_alloc(UINT flags, size_t bytes) {
  int fd = memfd_create("nb400-block", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (ftruncate(fd, static_cast<off_t>(bytes ? bytes : 1)) != 0) {
    close(fd);
    return 0;
  }
  uint16_t h = nbwin::desktop::block_new(fd, static_cast<uint32_t>(bytes),
                                         static_cast<uint16_t>(flags));
  auto b = std::make_unique<Block>();
  b->desk = true;
  b->share = true;
  b->moveable = (flags & GMEM_MOVEABLE) != 0;
  b->fd = fd;
  if (!h || !nbwin::handles::alloc_at(h, Kind::Global, b.get())) {
    if (h) nbwin::desktop::block_free(h);
    close(fd);
    return 0;
  }
  if (!map_block(*b, bytes, h)) {
    nbwin::desktop::block_free(h);
    forget_block(h, b.release());
    return 0;
  }
  b.release();
  return h;
}

// Another program's block, opened for a lock or a question.
Block* desk_open(uint16_t h) {
  int fd;
  uint32_t size;
  uint16_t flags;
  if (!nbwin::desktop::block_open(h, fd, size, flags)) return nullptr;
  auto b = std::make_unique<Block>();
  b->desk = true;
  b->foreign = true;
  b->share = true;
  b->moveable = (flags & GMEM_MOVEABLE) != 0;
  b->fd = fd;
  b->size = size;
  if (!nbwin::handles::alloc_at(h, Kind::Global, b.get())) {
    close(fd);
    return nullptr;
  }
  return b.release();
}

uint16_t do_alloc(const Family& f, UINT flags, size_t bytes) {
  if (bytes > f.max || alloc_fails()) return 0;
  if (f.kind == Kind::Global && (flags & GMEM_DDESHARE) && nbwin::desktop::connected())
    return desk_alloc(flags, bytes);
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

uint16_t desk_realloc(uint16_t h, Block* b, size_t bytes, UINT flags) {
  if (flags & GMEM_MODIFY) {
    if (flags & GMEM_MOVEABLE) b->moveable = true;
    return h;
  }
  if (bytes == 0 || bytes > kMaxGlobal) return 0;  // a shared block is never discarded
  bool pinned = !b->moveable || b->locks > 0;
  if (bytes > b->size && pinned && !(flags & GMEM_MOVEABLE)) return 0;
  if (ftruncate(b->fd, static_cast<off_t>(bytes)) != 0) return 0;
  if (!nbwin::desktop::block_resize(h, static_cast<uint32_t>(bytes))) return 0;
  if (b->map) {
    unmap_block(*b);
    if (!map_block(*b, bytes, h)) return 0;
  } else {
    b->size = bytes;
  }
  return h;
}

uint16_t do_realloc(const Family& f, uint16_t h, size_t bytes, UINT flags) {
  Block* b = block_or_desk(f, h);
  if (!b) return 0;
  if (b->desk) {
    uint16_t r = desk_realloc(h, b, bytes, flags);
    settle(h, b);
    return r;
  }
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
  Block* b = block_or_desk(f, h);
  if (!b || b->discarded) return nullptr;
  State& s = st();
  if (s.fail_locks > 0) {
    --s.fail_locks;
    settle(h, b);
    return nullptr;
  }
  if (b->desk) {
    if (!b->map && !map_block(*b, b->size, h)) {
      settle(h, b);
      return nullptr;
    }
    ++b->locks;  // shared blocks count locks, fixed or not
    return b->map;
  }
  if (b->moveable) ++b->locks;
  return b->buf.get();
}

BOOL do_unlock(const Family& f, uint16_t h) {
  Block* b = block_of(f, h);
  if (!b || (!b->moveable && !b->desk) || b->locks == 0) return FALSE;
  --b->locks;
  BOOL left = b->locks > 0;
  settle(h, b);
  return left;
}

uint16_t do_free(const Family& f, uint16_t h) {
  Block* b = block_of(f, h);
  if (!b && f.kind == Kind::Global && nbwin::desktop::is_shared(h) &&
      nbwin::handles::kind_of(h) == Kind::Free)
    // Any program may free a desktop block, as on the desktop.
    return nbwin::desktop::block_free(h) ? 0 : h;
  if (!b) return h;
  if (b->desk) {
    nbwin::desktop::block_free(h);
    forget_block(h, b);
    return 0;
  }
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
  Block* b = block_or_desk(f, h);
  if (!b) return 0;
  if (b->desk) {
    UINT r = static_cast<UINT>(b->locks > 0xFF ? 0xFF : b->locks) | GMEM_DDESHARE;
    settle(h, b);
    return r;
  }
  UINT r = static_cast<UINT>(b->locks > 0xFF ? 0xFF : b->locks);
  if (b->discardable) r |= f.flag_discardable;
  if (b->discarded) r |= f.flag_discarded;
  if (b->share) r |= GMEM_DDESHARE;
  return r;
}

size_t do_size(const Family& f, uint16_t h) {
  Block* b = block_or_desk(f, h);
  size_t n = b && !b->discarded ? b->size : 0;
  settle(h, b);
  return n;
}

}  // namespace

namespace nbwin::memory {

// The broker says a block of ours was freed by another program (or with
// the clipboard): our handle goes, the mapping once no lock holds it.
void desk_block_gone(uint16_t h) {
  Block* b = block_of(kGlobal, h);
  if (!b || !b->desk) return;
  b->foreign = true;  // from now on only our locks keep it here
  settle(h, b);
}

}  // namespace nbwin::memory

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
