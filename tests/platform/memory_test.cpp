// Global and local memory blocks: locks, reallocation, flags, accounting.
#include <cstring>

#include <gtest/gtest.h>

#include "win/memory.h"
#include "win/testing_memory.h"

namespace {

using nbwin::testing::memory_counts;

// The same behaviour through both families.
struct Api {
  const char* name;
  HANDLE (*alloc)(UINT, DWORD);
  // The order is handle, size, flags; both realloc entries must keep it, as the tests pass plain
  // numbers.
  HANDLE (*realloc)(HANDLE, DWORD, UINT);
  LPVOID (*lock)(HANDLE);
  // True means locks remain; false covers the last unlock as well as a block that wasn't locked.
  BOOL (*unlock)(HANDLE);
  DWORD (*size)(HANDLE);
  // Zero means success; on failure the handle itself comes back.
  HANDLE (*free)(HANDLE);
  HANDLE (*handle)(LPCVOID);
  UINT (*flags)(HANDLE);
  // The bit is kept per family because the tests read it through either one's flags call.
  UINT discarded_flag;
};

// Entries follow the field order of Api. The lambdas capture nothing, so they convert to plain
// function pointers and bridge the differences in the signatures.
const Api kApis[] = {
    {"global", GlobalAlloc, GlobalReAlloc, GlobalLock, GlobalUnlock, GlobalSize, GlobalFree,
     GlobalHandle, GlobalFlags, GMEM_DISCARDED},
    {"local", [](UINT f, DWORD n) { return LocalAlloc(f, n); },
     [](HANDLE h, DWORD n, UINT f) { return LocalReAlloc(h, n, f); }, LocalLock, LocalUnlock,
     [](HANDLE h) { return static_cast<DWORD>(LocalSize(h)); }, LocalFree, LocalHandle, LocalFlags,
     LMEM_DISCARDED},
};

class Blocks : public ::testing::TestWithParam<Api> {};

TEST_P(Blocks, LockCountsAndFree) {
  const Api& a = GetParam();
  HANDLE h = a.alloc(GMEM_MOVEABLE, 100);
  ASSERT_GE(h, 32);
  EXPECT_EQ(a.size(h), 100u);
  void* p1 = a.lock(h);
  void* p2 = a.lock(h);
  ASSERT_NE(p1, nullptr);
  EXPECT_EQ(p1, p2);
  // The low byte of the flags holds the lock count, hence the mask before comparing with 2.
  EXPECT_EQ(a.flags(h) & 0xFF, 2u);
  EXPECT_EQ(a.handle(static_cast<char*>(p1) + 99), h);  // any address inside
  // The block covers offsets 0 to 99, so offset 100 is the first address that belongs to no handle
  // here.
  EXPECT_EQ(a.handle(static_cast<char*>(p1) + 100), 0);
  EXPECT_TRUE(a.unlock(h));   // one lock left
  EXPECT_FALSE(a.unlock(h));  // back to zero
  EXPECT_FALSE(a.unlock(h));  // not locked
  EXPECT_EQ(a.flags(h) & 0xFF, 0u);
  EXPECT_EQ(a.free(h), 0);
  EXPECT_EQ(a.free(h), h);  // stale handle: failure returns it
  EXPECT_EQ(a.lock(h), nullptr);
  EXPECT_EQ(a.size(h), 0u);
  // Valid handles start at 32, so 7 can't name a block.
  EXPECT_EQ(a.lock(7), nullptr);
}

TEST_P(Blocks, FixedBlocksDoNotCountLocks) {
  const Api& a = GetParam();
  HANDLE h = a.alloc(GMEM_FIXED, 8);
  ASSERT_GE(h, 32);
  EXPECT_NE(a.lock(h), nullptr);
  EXPECT_EQ(a.flags(h) & 0xFF, 0u);
  // No count was kept for the lock, so unlock has none left to report.
  EXPECT_FALSE(a.unlock(h));
  a.free(h);
}

TEST_P(Blocks, ZeroInitAndGrowthKeepContents) {
  const Api& a = GetParam();
  HANDLE h = a.alloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 16);
  auto* p = static_cast<unsigned char*>(a.lock(h));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], 0) << i;
  std::memcpy(p, "0123456789abcdef", 16);
  a.unlock(h);
  ASSERT_EQ(a.realloc(h, 4000, GMEM_MOVEABLE | GMEM_ZEROINIT), h);  // same handle
  EXPECT_EQ(a.size(h), 4000u);
  // The block may have moved while it was unlocked, so the old pointer must not be used again.
  p = static_cast<unsigned char*>(a.lock(h));
  EXPECT_EQ(std::memcmp(p, "0123456789abcdef", 16), 0);
  // Bytes 16 and 3999 are the first and last of the added part, which GMEM_ZEROINIT has to clear.
  EXPECT_EQ(p[16], 0);
  EXPECT_EQ(p[3999], 0);
  a.unlock(h);
  ASSERT_EQ(a.realloc(h, 4, 0), h);  // shrinking keeps the front
  EXPECT_EQ(a.size(h), 4u);
  p = static_cast<unsigned char*>(a.lock(h));
  EXPECT_EQ(std::memcmp(p, "0123", 4), 0);
  a.unlock(h);
  a.free(h);
}

TEST_P(Blocks, LockedBlockMovesOnlyWhenAllowed) {
  const Api& a = GetParam();
  HANDLE h = a.alloc(GMEM_MOVEABLE, 10);
  void* p = a.lock(h);
  EXPECT_EQ(a.realloc(h, 5000, 0), 0);  // would move under the lock
  // This succeeds and so adds a second lock. The next unlock leaves one, which means that the
  // growth to 5000 with GMEM_MOVEABLE happens on a block that is still locked.
  EXPECT_EQ(a.lock(h), p);              // nothing changed
  a.unlock(h);
  EXPECT_EQ(a.realloc(h, 5000, GMEM_MOVEABLE), h);
  EXPECT_EQ(a.size(h), 5000u);
  a.unlock(h);
  HANDLE f = a.alloc(GMEM_FIXED, 10);
  EXPECT_EQ(a.realloc(f, 5000, 0), 0);  // fixed: pointers are out there
  EXPECT_EQ(a.realloc(f, 5000, GMEM_MOVEABLE), f);
  a.free(f);
  a.free(h);
}

TEST_P(Blocks, DiscardAndRevive) {
  const Api& a = GetParam();
  HANDLE h = a.alloc(GMEM_MOVEABLE, 32);
  a.lock(h);
  // Size zero with GMEM_MOVEABLE asks for a discard, which drops the memory but keeps the handle.
  EXPECT_EQ(a.realloc(h, 0, GMEM_MOVEABLE), 0);  // locked: not discarded
  a.unlock(h);
  EXPECT_EQ(a.realloc(h, 0, GMEM_MOVEABLE), h);
  EXPECT_NE(a.flags(h) & a.discarded_flag, 0u);
  EXPECT_EQ(a.lock(h), nullptr);
  EXPECT_EQ(a.size(h), 0u);
  // A non-zero size gives the same handle memory again and clears the discarded flag.
  EXPECT_EQ(a.realloc(h, 8, GMEM_MOVEABLE), h);
  EXPECT_EQ(a.flags(h) & a.discarded_flag, 0u);
  EXPECT_NE(a.lock(h), nullptr);
  a.unlock(h);
  a.free(h);
  HANDLE empty = a.alloc(GMEM_MOVEABLE, 0);  // starts discarded
  ASSERT_GE(empty, 32);
  EXPECT_EQ(a.lock(empty), nullptr);
  a.free(empty);
}

TEST_P(Blocks, LeaksShowInTheCounts) {
  const Api& a = GetParam();
  auto before = memory_counts();
  HANDLE h1 = a.alloc(GMEM_MOVEABLE, 300);
  HANDLE h2 = a.alloc(GMEM_FIXED, 20);
  auto during = memory_counts();
  // Adding both families lets the same sums serve whichever one the parameter picks.
  size_t blocks = during.global_blocks + during.local_blocks;
  size_t bytes = during.global_bytes + during.local_bytes;
  EXPECT_EQ(blocks, before.global_blocks + before.local_blocks + 2);
  // 300 + 20 = 320: the count uses the requested sizes, without rounding.
  EXPECT_EQ(bytes, before.global_bytes + before.local_bytes + 320);
  a.free(h1);
  a.free(h2);
  auto after = memory_counts();
  EXPECT_EQ(after.global_blocks, before.global_blocks);
  EXPECT_EQ(after.local_blocks, before.local_blocks);
  EXPECT_EQ(after.global_bytes + after.local_bytes, before.global_bytes + before.local_bytes);
}

TEST_P(Blocks, InjectedFailures) {
  const Api& a = GetParam();
  // The argument is how many calls fail: the next allocation does, the one after it succeeds.
  nbwin::testing::memory_fail_allocations(1);
  EXPECT_EQ(a.alloc(GMEM_MOVEABLE, 10), 0);
  HANDLE h = a.alloc(GMEM_MOVEABLE, 10);
  ASSERT_GE(h, 32);
  nbwin::testing::memory_fail_allocations(1);
  EXPECT_EQ(a.realloc(h, 40000, GMEM_MOVEABLE), 0);
  // A failed growth must leave the block as it was, at 10 bytes.
  EXPECT_EQ(a.size(h), 10u);
  nbwin::testing::memory_fail_locks(1);
  EXPECT_EQ(a.lock(h), nullptr);
  EXPECT_NE(a.lock(h), nullptr);
  a.unlock(h);
  a.free(h);
}

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Memory, Blocks, ::testing::ValuesIn(kApis),
                         [](const auto& tp) { return std::string(tp.param.name); });

TEST(Memory, SizeLimitsAndFlags) {
  struct Case {
    bool global;
    DWORD bytes;
    bool ok;
  } cases[] = {
      {true, 16u * 1024 * 1024, true},
      {true, 16u * 1024 * 1024 + 1, false},
      {false, 0xFFFF, true},
      {false, 0x10000, false},
  };
  // Each limit is tried at its last good value and one above: 16 MB for global blocks and 65535
  // bytes for local ones.
  for (const Case& c : cases) {
    HANDLE h = c.global ? GlobalAlloc(GMEM_MOVEABLE, c.bytes) : LocalAlloc(LMEM_MOVEABLE, c.bytes);
    EXPECT_EQ(h != 0, c.ok) << c.bytes;
    // The void casts give both branches of the conditional one type.
    if (h) c.global ? (void)GlobalFree(h) : (void)LocalFree(h);
  }
  HGLOBAL s = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE | GMEM_ZEROINIT, 4);
  EXPECT_EQ(GlobalFlags(s) & GMEM_DDESHARE, static_cast<UINT>(GMEM_DDESHARE));
  EXPECT_EQ(GlobalFlags(s) & GMEM_DISCARDABLE, 0u);
  // With GMEM_MODIFY only the flags change. The size of 0 is ignored, not taken as a discard, as
  // the 4 bytes below confirm.
  EXPECT_EQ(GlobalReAlloc(s, 0, GMEM_MODIFY | GMEM_DISCARDABLE), s);
  EXPECT_NE(GlobalFlags(s) & GMEM_DISCARDABLE, 0u);
  EXPECT_EQ(GlobalSize(s), 4u);
  GlobalFree(s);
  // Global and local handles are not interchangeable.
  HLOCAL l = LocalAlloc(LHND, 4);
  EXPECT_EQ(GlobalLock(l), nullptr);
  EXPECT_EQ(GlobalFree(l), l);
  // Success here shows that the refused GlobalFree left the block alone.
  EXPECT_EQ(LocalFree(l), 0);
}

}  // namespace
