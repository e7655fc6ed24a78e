// The LOCRES string pool: five fixed 256-byte blocks for short strings and
// a table of growable blocks that grows and compacts in steps of twenty.
//
// Every block starts with a 16-bit word holding its own descriptor index;
// the string handed out is the address behind it. That word and the
// descriptor together let any address be checked before it is trusted.
#include <cstring>
#include <vector>

#include "locres_testing.h"
#include "lr_internal.h"
#include "win/memory.h"

namespace {

constexpr UINT kFlags = GMEM_MOVEABLE | GMEM_SHARE | GMEM_NOT_BANKED;
constexpr WORD kFixed = 1;
constexpr WORD kGrowable = 2;
constexpr size_t kFixedCount = 5;
constexpr size_t kFixedSize = 256;
constexpr size_t kFixedRoom = kFixedSize - 2;  // capacity, NUL included
constexpr size_t kStep = 20;
constexpr size_t kGrowableStart = 32;
constexpr size_t kErrorSize = 128;
constexpr size_t kSlack = 100;  // a block this much too large is still reused
constexpr size_t kExtra = 18;   // what a reallocated block gets beyond the request
constexpr size_t kShrinkSize = 50;
constexpr size_t kKeepMin = 32, kKeepMax = 132;
// Capacities are 16-bit: a block must stay within a 64 KB segment.
constexpr size_t kMaxRequest = 0xFFFF - kExtra;
constexpr int kNone = -1;

struct Descriptor {
  WORD kind = 0;
  HGLOBAL mem = 0;
  size_t capacity = 0;
  bool in_use = false;
  char* block = nullptr;  // the locked block; nullptr while a growable block is free
  int prev = kNone;
  int next = kNone;
};

struct State {
  bool ready = false;
  std::vector<Descriptor> table;
  size_t growable_out = 0;
  int free_head = kNone;
  int used_head = kNone;
  HGLOBAL error_mem = 0;
  char* error_block = nullptr;
};

State& st() {
  static State s;
  return s;
}

// The error text when the pool itself could not be made.
char g_error_fallback[kErrorSize];

void write_index(char* block, size_t index) {
  block[0] = static_cast<char>(index & 0xFF);
  block[1] = static_cast<char>((index >> 8) & 0xFF);
}

size_t read_index(const char* block) {
  return static_cast<unsigned char>(block[0]) | (static_cast<unsigned char>(block[1]) << 8);
}

void unlink(int& head, int i) {
  auto& t = st().table;
  Descriptor& d = t[i];
  if (d.prev != kNone) t[d.prev].next = d.next;
  else head = d.next;
  if (d.next != kNone) t[d.next].prev = d.prev;
  d.prev = d.next = kNone;
}

void push_front(int& head, int i) {
  auto& t = st().table;
  t[i].prev = kNone;
  t[i].next = head;
  if (head != kNone) t[head].prev = i;
  head = i;
}

size_t room_of(HGLOBAL mem) {
  DWORD size = GlobalSize(mem);
  return size >= 2 ? size - 2 : 0;
}

// Sizes a growable block for `size` bytes (rule: reuse it within 100
// bytes of slack, else reallocate to size + 18), then locks it.
bool size_and_lock(size_t i, size_t size) {
  Descriptor& d = st().table[i];
  if (!(d.capacity >= size && d.capacity <= size + kSlack)) {
    if (!GlobalReAlloc(d.mem, static_cast<DWORD>(size + kExtra), GMEM_MOVEABLE)) return false;
    d.capacity = room_of(d.mem);
  }
  auto* p = static_cast<char*>(GlobalLock(d.mem));
  if (!p) return false;
  d.block = p;
  write_index(p, i);
  return true;
}

// Adds 20 growable blocks at the front of the free list.
bool grow_table() {
  State& s = st();
  std::vector<HGLOBAL> mems;
  for (size_t k = 0; k < kStep; ++k) {
    HGLOBAL h = GlobalAlloc(kFlags, kGrowableStart);
    if (!h) {
      for (HGLOBAL m : mems) GlobalFree(m);
      return false;
    }
    mems.push_back(h);
  }
  size_t base = s.table.size();
  for (HGLOBAL h : mems) {
    Descriptor d;
    d.kind = kGrowable;
    d.mem = h;
    d.capacity = room_of(h);
    s.table.push_back(d);
  }
  for (size_t k = kStep; k-- > 0;) push_front(s.free_head, static_cast<int>(base + k));
  return true;
}

char* take_growable(size_t size) {
  State& s = st();
  if (s.free_head == kNone && !grow_table()) return nullptr;
  int i = s.free_head;
  if (!size_and_lock(static_cast<size_t>(i), size)) return nullptr;
  unlink(s.free_head, i);
  push_front(s.used_head, i);
  ++s.growable_out;
  Descriptor& d = s.table[i];
  d.in_use = true;
  return d.block + 2;
}

// The descriptor of a handed-out string, or -1. The address is looked up
// among the blocks first, so nothing is read outside one.
int index_of(const char* s) {
  const State& p = st();
  if (!s || !p.ready) return kNone;
  auto a = reinterpret_cast<uintptr_t>(s);
  if (a < 2) return kNone;
  HGLOBAL h = GlobalHandle(reinterpret_cast<const void*>(a - 2));
  if (!h || GlobalHandle(reinterpret_cast<const void*>(a - 1)) != h) return kNone;
  size_t i = read_index(s - 2);
  if (i >= p.table.size()) return kNone;
  const Descriptor& d = p.table[i];
  if (!d.in_use || !d.block || d.block + 2 != s) return kNone;
  return static_cast<int>(i);
}

void compact() {
  State& s = st();
  size_t n = (s.growable_out / kStep) * kStep + kStep;
  n = std::max(n, kStep);
  n = std::max(n, kFixedCount + s.growable_out);
  std::vector<Descriptor> table(s.table.begin(), s.table.begin() + kFixedCount);
  int used_head = kNone, free_head = kNone, tail = kNone;
  auto append = [&](Descriptor d, int& head) {
    int i = static_cast<int>(table.size());
    d.prev = tail;
    d.next = kNone;
    if (tail != kNone) table[tail].next = i;
    else head = i;
    if (d.block) write_index(d.block, static_cast<size_t>(i));
    table.push_back(d);
    tail = i;
  };
  for (int i = s.used_head; i != kNone; i = s.table[i].next) append(s.table[i], used_head);
  tail = kNone;
  for (int i = s.free_head; i != kNone; i = s.table[i].next) {
    if (table.size() < n) append(s.table[i], free_head);
    else GlobalFree(s.table[i].mem);
  }
  s.table = std::move(table);
  s.used_head = used_head;
  s.free_head = free_head;
}

}  // namespace

namespace lr {

bool pool_create() {
  State& s = st();
  if (s.ready) return true;
  s = State{};
  s.table.resize(kFixedCount);
  bool ok = true;
  for (size_t i = 0; i < kFixedCount && ok; ++i) {
    Descriptor& d = s.table[i];
    d.kind = kFixed;
    d.mem = GlobalAlloc(kFlags, kFixedSize);
    d.block = d.mem ? static_cast<char*>(GlobalLock(d.mem)) : nullptr;
    ok = d.block != nullptr;
    if (ok) {
      write_index(d.block, i);
      d.capacity = room_of(d.mem);
    }
  }
  if (ok) {
    // The growable entries 5..19, linked in index order.
    for (size_t i = kFixedCount; i < kStep && ok; ++i) {
      Descriptor d;
      d.kind = kGrowable;
      d.mem = GlobalAlloc(kFlags, kGrowableStart);
      ok = d.mem != 0;
      if (ok) d.capacity = room_of(d.mem);
      s.table.push_back(d);
    }
    for (size_t i = s.table.size(); ok && i-- > kFixedCount;)
      push_front(s.free_head, static_cast<int>(i));
  }
  if (ok) {
    s.error_mem = GlobalAlloc(kFlags | GMEM_ZEROINIT, kErrorSize);
    s.error_block = s.error_mem ? static_cast<char*>(GlobalLock(s.error_mem)) : nullptr;
    ok = s.error_block != nullptr;
  }
  s.ready = true;
  if (!ok) pool_release();
  return ok;
}

void pool_release() {
  State& s = st();
  if (!s.ready) return;
  for (Descriptor& d : s.table) {
    if (!d.mem) continue;
    if (d.block) GlobalUnlock(d.mem);
    GlobalFree(d.mem);
  }
  if (s.error_mem) {
    if (s.error_block) GlobalUnlock(s.error_mem);
    GlobalFree(s.error_mem);
  }
  s = State{};
}

bool pool_ready() { return st().ready; }

char* pool_take(size_t size) {
  State& s = st();
  if (!s.ready || size > kMaxRequest) return nullptr;
  if (size == 0) size = 1;
  if (size <= kFixedRoom) {
    for (size_t i = 0; i < kFixedCount; ++i) {
      Descriptor& d = s.table[i];
      if (!d.in_use) {
        d.in_use = true;
        return d.block + 2;
      }
    }
  }
  return take_growable(size);
}

bool pool_is_string(const char* s) { return index_of(s) != kNone; }

size_t pool_room(const char* s) {
  int i = index_of(s);
  return i == kNone ? 0 : st().table[i].capacity;
}

bool pool_give_back(char* str) {
  int i = index_of(str);
  if (i == kNone) return false;
  State& s = st();
  Descriptor& d = s.table[i];
  if (d.kind == kGrowable) {
    GlobalUnlock(d.mem);
    if (!(d.capacity >= kKeepMin && d.capacity <= kKeepMax)) {
      if (!GlobalReAlloc(d.mem, kShrinkSize, GMEM_MOVEABLE)) {
        // Still handed out: lock it again where it is.
        d.block = static_cast<char*>(GlobalLock(d.mem));
        return false;
      }
      d.capacity = room_of(d.mem);
    }
    --s.growable_out;
    d.block = nullptr;
    unlink(s.used_head, i);
    push_front(s.free_head, i);
  }
  d.in_use = false;
  if (s.table.size() > kStep && s.table.size() - s.growable_out >= 2 * kStep) compact();
  return true;
}

char* pool_resize(char* str, size_t size) {
  int i = index_of(str);
  if (i == kNone || size > kMaxRequest) return nullptr;
  if (size == 0) size = 1;
  State& s = st();
  if (s.table[i].kind == kFixed) {
    if (size <= kFixedRoom) return str;
    char* grown = take_growable(size);
    if (!grown) return nullptr;
    std::memcpy(grown, str, kFixedRoom);
    pool_give_back(str);
    return grown;
  }
  Descriptor& d = s.table[i];
  GlobalUnlock(d.mem);
  if (!size_and_lock(static_cast<size_t>(i), size)) {
    // The block did not change size: it stays locked where it was.
    d.block = static_cast<char*>(GlobalLock(d.mem));
    return nullptr;
  }
  char* out = d.block + 2;
  // A shrunk block keeps a terminated string.
  if (!std::memchr(out, '\0', d.capacity)) out[d.capacity - 1] = '\0';
  return out;
}

char* error_text() {
  State& s = st();
  char* block = s.error_block ? s.error_block : g_error_fallback;
  std::memset(block, 0, kErrorSize);
  std::memcpy(block, LR_ERROR_TEXT, sizeof LR_ERROR_TEXT);
  return block;
}

bool is_error_text(const char* str) {
  return str && (str == st().error_block || str == g_error_fallback);
}

}  // namespace lr

namespace locres::testing {

PoolInfo pool_info() {
  const State& s = st();
  PoolInfo info;
  info.descriptors = s.table.size();
  info.growable_out = s.growable_out;
  for (size_t i = 0; i < s.table.size() && i < kFixedCount; ++i)
    if (s.table[i].in_use) ++info.fixed_in_use;
  for (int i = s.free_head; i != kNone; i = s.table[i].next) ++info.free_list;
  for (int i = s.used_head; i != kNone; i = s.table[i].next) ++info.in_use_list;
  return info;
}

int pool_index(const char* s) { return index_of(s); }

size_t pool_block_size(int index) {
  const State& s = st();
  if (index < 0 || static_cast<size_t>(index) >= s.table.size()) return 0;
  return s.table[index].mem ? GlobalSize(s.table[index].mem) : 0;
}

}  // namespace locres::testing
