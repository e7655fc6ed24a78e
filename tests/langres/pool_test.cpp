// LOCRES string pool: fixed and growable blocks, growth and compaction,
// the address check, and the string operations built on it.
#include <cstring>
#include <map>
#include <random>

#include "lrtest.h"

namespace {

using locres::testing::pool_index;
using locres::testing::pool_info;
using lrtest::boxes;

// Drives the LOCRES string pool through its exports and compares its counters, block sizes and
// error reports with what each step should leave behind. Descriptors 0 to 4 are the fixed blocks
// for short strings; those behind them are growable, and the table gains entries when they run out
// and compacts when enough are idle. A failed call shows up in the error record, read by
// error_code() and error_api(), and as a box in the VLMUI journal. The fixture counts global
// blocks before the library starts and expects the same number after it has stopped.
WORD error_code() {
  LrErrorInfo info{};
  LR_GETERRORINFO(&info);
  return lrtest::word_at(info.bytes, 0);
}

// The second word of the error record identifies the export that failed.
WORD error_api() {
  LrErrorInfo info{};
  LR_GETERRORINFO(&info);
  return lrtest::word_at(info.bytes, 2);
}

// Compares the text, not the address. Null is a separate outcome: LR_ALLOCSTRING answers it on
// failure, where LR_COPYSTRING answers the error text.
bool is_error_text(const char* s) { return s && std::strcmp(s, LR_ERROR_TEXT) == 0; }

class Pool : public lrtest::Locres {
 protected:
  // What the pool itself holds: 5 fixed, 15 growable and the error block.
  void SetUp() override {
    // The order matters: the base class puts the library back to its unstarted state, the baseline
    // is taken while it has no pool, and only then does start() allocate the blocks.
    lrtest::Locres::SetUp();
    baseline = nbwin::testing::memory_counts().global_blocks;
    lrtest::start();
  }
  void TearDown() override {
    lrtest::Locres::TearDown();
    // A test that stops at a failed ASSERT can leave a simulated failure switched on, which would
    // then spoil the tests that follow.
    nbwin::testing::memory_fail_allocations(0);
    nbwin::testing::memory_fail_locks(0);
    // The exit gave every block back.
    EXPECT_EQ(nbwin::testing::memory_counts().global_blocks, baseline);
  }
  size_t baseline = 0;
};

TEST_F(Pool, StartsWithTwentyDescriptorsAndTwentyOneBlocks) {
  EXPECT_EQ(pool_info().descriptors, 20u);
  EXPECT_EQ(pool_info().free_list, 15u);
  EXPECT_EQ(nbwin::testing::memory_counts().global_blocks - baseline, 21u);
}

TEST_F(Pool, ShortStringsTakeTheFixedBlocksFirst) {
  std::vector<LPSTR> s;
  // The first five strings use up the fixed blocks 0 to 4, so the sixth gets descriptor 5, the
  // first growable one.
  for (int i = 0; i < 6; ++i) s.push_back(LR_ALLOCSTRING(10));
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(pool_index(s[i]), i);
    EXPECT_EQ(s[i][0], '\0');
  }
  struct Case {
    UINT size;
    bool fixed;
  };
  // The size counts the NUL: 254 fits a fixed block's 254 bytes, 255 does not.
  for (Case c : {Case{0, true}, Case{1, true}, Case{254, true}, Case{255, false}}) {
    LPSTR one = LR_ALLOCSTRING(10);  // frees nothing: take one fixed back first
    // The other four fixed blocks are still taken, so this release leaves exactly one open and the
    // size alone decides where the next string goes.
    LR_FREESTRING(s[0]);
    LR_FREESTRING(one);
    s[0] = LR_ALLOCSTRING(c.size);
    EXPECT_EQ(pool_index(s[0]) < 5, c.fixed) << c.size;
    if (!c.fixed) {
      // A block is two bytes larger than the text it can hold, so 255 bytes need a block of at
      // least 257.
      EXPECT_GE(locres::testing::pool_block_size(pool_index(s[0])), c.size + 2);
    }
  }
  for (LPSTR p : s) EXPECT_TRUE(LR_FREESTRING(p));
  EXPECT_EQ(pool_info().fixed_in_use, 0u);
  EXPECT_EQ(pool_info().growable_out, 0u);
  EXPECT_TRUE(boxes().empty());
}

TEST_F(Pool, GrowableBlocksAreReusedWithinTheirSlack) {
  // 300 is past the 254 bytes of a fixed block, so the string is growable even though the fixed
  // blocks are free.
  LPSTR a = LR_ALLOCSTRING(300);
  int i = pool_index(a);
  EXPECT_EQ(locres::testing::pool_block_size(i), 318u);  // size + 18
  LR_FREESTRING(a);
  EXPECT_EQ(locres::testing::pool_block_size(i), 50u);  // shrunk on release
  // With the fixed blocks busy, its capacity of 48 serves 40 bytes (within
  // 100 of it) as it is; 200 bytes make it grow to 218.
  std::vector<LPSTR> fixed;
  // Without this the 40 bytes below would go to a fixed block and the growable one would not be
  // tried.
  for (int k = 0; k < 5; ++k) fixed.push_back(LR_ALLOCSTRING(1));
  LPSTR b = LR_ALLOCSTRING(40);
  EXPECT_EQ(pool_index(b), i);
  EXPECT_EQ(locres::testing::pool_block_size(i), 50u);
  LR_FREESTRING(b);
  b = LR_ALLOCSTRING(200);
  EXPECT_EQ(pool_index(b), i);
  EXPECT_EQ(locres::testing::pool_block_size(i), 218u);
  LR_FREESTRING(b);
  EXPECT_EQ(locres::testing::pool_block_size(i), 50u);
  for (LPSTR p : fixed) LR_FREESTRING(p);
  EXPECT_TRUE(boxes().empty());
}

TEST_F(Pool, ResizingAFixedStringMovesItOnlyPastTheFixedSize) {
  LPSTR s = LR_COPYSTRING(nullptr, "kept text");
  ASSERT_EQ(pool_index(s), 0);
  LPSTR same = s;
  EXPECT_EQ(LR_RESIZESTRING(&s, 200), same);
  EXPECT_EQ(s, same);
  // 300 bytes no longer fit the fixed block, so the text moves to a growable one and the fixed
  // block is released. The variable is updated along with the result; the old address is no longer
  // the string's.
  LPSTR moved = LR_RESIZESTRING(&s, 300);
  EXPECT_NE(moved, same);
  EXPECT_EQ(s, moved);
  EXPECT_STREQ(s, "kept text");
  EXPECT_GE(pool_index(s), 5);
  EXPECT_EQ(pool_info().fixed_in_use, 0u);
  // Back down: a growable string shrinks in place of its block.
  EXPECT_STREQ(LR_RESIZESTRING(&s, 20), "kept text");
  EXPECT_TRUE(LR_FREESTRING(s));
  EXPECT_TRUE(boxes().empty());
}

TEST_F(Pool, FreeingChecksTheAddress) {
  LPSTR s = LR_ALLOCSTRING(10);
  char stack[8] = "abc";
  struct Case {
    const char* what;
    LPSTR address;
    BOOL want;
  };
  // The rows depend on their order: "the string" is released by its own row, so that the next
  // finds the same address no longer handed out. The first row provokes a failed copy to get hold
  // of the error text, whose release is accepted.
  const Case cases[] = {
      {"error text", const_cast<LPSTR>(LR_COPYSTRING(reinterpret_cast<LPSTR*>(stack), "x")), TRUE},
      {"one byte off", s + 1, FALSE},
      {"one byte before", s - 1, FALSE},
      {"not pool memory", stack, FALSE},
      {"null", nullptr, FALSE},
      {"the string", s, TRUE},
      {"the string again", s, FALSE},
  };
  for (const Case& c : cases) {
    // For the first row this also removes the box raised by the failed copy while the table was
    // built.
    lrtest::clear_journal();
    EXPECT_EQ(LR_FREESTRING(c.address), c.want) << c.what;
    if (c.want) {
      EXPECT_TRUE(boxes().empty()) << c.what;
      continue;
    }
    EXPECT_EQ(error_code(), LR_ERR_DEALLOC) << c.what;
    EXPECT_EQ(error_api(), LR_API_FREESTRING) << c.what;
    ASSERT_EQ(boxes().size(), 1u) << c.what;
    EXPECT_NE(boxes()[0].find("|LR_FreeString error. LOCRES.DLL Error = '3'."), std::string::npos)
        << c.what;
  }
}

TEST_F(Pool, TheTableGrowsByTwentyAndCompactsBack) {
  std::vector<LPSTR> s;
  for (int i = 0; i < 16; ++i) s.push_back(LR_ALLOCSTRING(300));
  EXPECT_EQ(pool_info().descriptors, 40u);  // the 16th found no free block
  EXPECT_EQ(pool_info().growable_out, 16u);
  for (LPSTR p : s) EXPECT_STREQ(p, "");
  for (int i = 16; i < 36; ++i) s.push_back(LR_ALLOCSTRING(300));
  // 40 descriptors less the five fixed ones hold 35 growable strings, so the 36th adds another
  // twenty.
  EXPECT_EQ(pool_info().descriptors, 60u);
  for (int i = 0; i < 36; ++i) std::snprintf(s[i], 300, "string %d", i);
  // The table compacts once 40 of its entries are not handed out: the
  // live strings keep their addresses and texts and are renumbered behind
  // the fixed blocks, newest first.
  for (int i = 0; i < 15; ++i) EXPECT_TRUE(LR_FREESTRING(s[i]));
  EXPECT_EQ(pool_info().descriptors, 60u);
  EXPECT_TRUE(LR_FREESTRING(s[15]));
  EXPECT_EQ(pool_info().descriptors, 40u);
  EXPECT_EQ(pool_info().growable_out, 20u);
  // Each descriptor is either one of the five fixed or on exactly one of the two lists.
  EXPECT_EQ(pool_info().in_use_list + pool_info().free_list + 5, 40u);
  for (int i = 16; i < 36; ++i) {
    // The newest string, 35, gets descriptor 5 and the oldest one left, 16, gets 24.
    EXPECT_EQ(pool_index(s[i]), 5 + (35 - i)) << i;
    EXPECT_EQ(std::string(s[i]), "string " + std::to_string(i));
  }
  // Back to the start once nothing is handed out.
  for (int i = 16; i < 36; ++i) EXPECT_TRUE(LR_FREESTRING(s[i]));
  // The last release leaves all 40 entries idle, which meets the same limit and brings the table
  // back to its first size.
  EXPECT_EQ(pool_info().descriptors, 20u);
  EXPECT_EQ(pool_info().free_list, 15u);
  EXPECT_TRUE(boxes().empty());
}

// Random takes, releases and resizes against a model of what each live
// string must hold.
TEST_F(Pool, RandomUseKeepsEveryLiveStringAndTheLists) {
  // The fixed seed repeats the same draws, though the string a draw picks also depends on the
  // map's order by address.
  std::mt19937 rng(1234);
  std::map<LPSTR, std::string> live;
  for (int step = 0; step < 3000; ++step) {
    int op = static_cast<int>(rng() % 3);
    if (op == 0 || live.empty()) {
      // Half of the sizes stay within a fixed block and the rest range up to 900, so both kinds of
      // block are used. The size counts the NUL: 1 stands for an empty text.
      UINT size = static_cast<UINT>((rng() % 2) ? rng() % 250 + 1 : rng() % 900 + 1);
      std::string text(size - 1, static_cast<char>('a' + step % 26));
      LPSTR s = LR_COPYSTRING(nullptr, text.c_str());
      ASSERT_FALSE(is_error_text(s));
      live[s] = text;
    } else {
      auto it = live.begin();
      std::advance(it, static_cast<long>(rng() % live.size()));
      if (op == 1) {
        ASSERT_TRUE(LR_FREESTRING(it->first));
        live.erase(it);
      } else {
        // The address and text are copied out first because the map entry is erased below. The new
        // size is at least the text's length plus the NUL, so the resize cannot cut it and the
        // model stays true.
        std::string text = it->second;
        LPSTR s = it->first;
        UINT size = static_cast<UINT>(text.size() + 1 + rng() % 400);
        ASSERT_FALSE(is_error_text(LR_RESIZESTRING(&s, size)));
        live.erase(it);
        // The resize may have moved the string, so the text is filed again under the address now
        // in s.
        live[s] = text;
      }
    }
    auto info = pool_info();
    // These hold after each step: the model and the pool agree on how many strings are out, the
    // in-use list has the growable ones alone, and the two lists plus the five fixed blocks add up
    // to the table.
    ASSERT_EQ(info.fixed_in_use + info.growable_out, live.size());
    ASSERT_EQ(info.in_use_list, info.growable_out);
    ASSERT_EQ(info.in_use_list + info.free_list + 5, info.descriptors);
    // The table is a multiple of 20, or it has no idle growable entry: 22 growable strings out
    // would allow 27 descriptors.
    ASSERT_EQ(info.descriptors % 20 == 0 || info.descriptors == info.growable_out + 5, true);
  }
  // The contents are compared here, after the last step, so a text damaged by someone else's
  // growth, move or compaction is found in the strings that outlived it.
  for (auto& [s, text] : live) {
    EXPECT_EQ(std::string(s), text);
    EXPECT_GE(pool_index(s), 0);
  }
  for (auto& [s, text] : live) EXPECT_TRUE(LR_FREESTRING(s));
  EXPECT_TRUE(boxes().empty());
}

TEST_F(Pool, CopyConcatenateAndResize) {
  ASSERT_EQ(LR_INITRESOURCES(3, "lrt_app.dll", 0), 1);
  LPSTR v = nullptr;
  EXPECT_STREQ(LR_COPYSTRING(&v, MAKEINTRESOURCE(5001)), "Hello");
  EXPECT_STREQ(v, "Hello");
  EXPECT_STREQ(LR_CONCATSTRING(&v, " world"), "Hello world");
  EXPECT_STREQ(LR_CONCATSTRING(&v, MAKEINTRESOURCE(5002)), "Hello world");  // \x01: empty
  // Source and target are the same block here, so the text has to survive being read while its own
  // string becomes longer.
  EXPECT_STREQ(LR_CONCATSTRING(&v, v), "Hello worldHello world");  // its own text
  std::string big(600, 'b');
  // 22 characters, 600 more and the NUL make 623 bytes, which takes the string out of its fixed
  // block.
  EXPECT_STREQ(LR_CONCATSTRING(&v, big.c_str()), ("Hello worldHello world" + big).c_str());
  EXPECT_STREQ(LR_COPYSTRING(&v, "short"), "short");
  LPSTR kept = v;
  // EXPECT_EQ takes v by reference and compares after the call, so this holds even if the resize
  // moved the string.
  EXPECT_EQ(LR_RESIZESTRING(&v, 2000), v);
  EXPECT_STREQ(v, "short");
  EXPECT_TRUE(LR_FREESTRING(v));
  (void)kept;
  EXPECT_TRUE(boxes().empty());
}

TEST_F(Pool, StringOperationsReportMisuse) {
  char stack[16] = "stack";
  struct Case {
    const char* what;
    // Receives the address of a variable that points at stack memory. The rows that test a missing
    // variable or a null string ignore it.
    LPSTR (*call)(LPSTR* v);
    WORD code;
    WORD api;
  };
  const Case cases[] = {
      {"copy into a foreign buffer", [](LPSTR* v) { return LR_COPYSTRING(v, "x"); }, 6, 3},
      {"concatenate onto a foreign buffer", [](LPSTR* v) { return LR_CONCATSTRING(v, "x"); }, 6,
       2},
      {"concatenate onto no variable", [](LPSTR*) { return LR_CONCATSTRING(nullptr, "x"); }, 5,
       2},
      {"concatenate onto null", [](LPSTR*) {
         LPSTR none = nullptr;
         return LR_CONCATSTRING(&none, "x");
       }, 5, 2},
      {"resize a foreign buffer", [](LPSTR* v) { return LR_RESIZESTRING(v, 10); }, 6, 27},
      {"resize no variable", [](LPSTR*) { return LR_RESIZESTRING(nullptr, 10); }, 6, 27},
  };
  for (const Case& c : cases) {
    lrtest::clear_journal();
    LPSTR v = stack;
    EXPECT_TRUE(is_error_text(c.call(&v))) << c.what;
    EXPECT_EQ(v, stack) << c.what;  // the variable is left alone
    EXPECT_STREQ(stack, "stack") << c.what;
    EXPECT_EQ(error_code(), c.code) << c.what;
    EXPECT_EQ(error_api(), c.api) << c.what;
    EXPECT_EQ(boxes().size(), 1u) << c.what;
  }
  // A variable that holds the error text holds no string: the copy is new.
  LPSTR v = LR_RESIZESTRING(nullptr, 1);
  LPSTR copy = LR_COPYSTRING(&v, "fresh");
  EXPECT_STREQ(copy, "fresh");
  EXPECT_EQ(v, copy);
  EXPECT_TRUE(LR_FREESTRING(copy));
}

TEST_F(Pool, LoadingTextsByIdentifier) {
  ASSERT_EQ(LR_INITRESOURCES(3, "lrt_app.dll", 0), 1);
  HINSTANCE inst = LoadLibrary("lrt_inst.dll");
  ASSERT_GE(inst, 32);
  struct Case {
    const char* what;
    LPSTR got;
    const char* want;
    bool reported;
  };
  const Case cases[] = {
      {"slot text", LR_LOADSTRING(5001), "Hello", false},
      {"stored empty", LR_LOADSTRING(5002), "", false},
      {"no slot answers", LR_LOADSTRING(12), "", false},
      {"the slot lacks it", LR_LOADSTRING(5004), "", true},
      {"instance first", LR_LOADSTRINGINST(inst, 5001), "Inst hello", false},
      {"instance lacks it", LR_LOADSTRINGINST(inst, 5006), "%u of %u@W0W1", false},
      {"no instance", LR_LOADSTRINGINST(0, 5001), "Hello", false},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(c.got, c.want) << c.what;
    // Empty results are pool strings too and have to be released like the others.
    EXPECT_GE(pool_index(c.got), 0) << c.what;
    LR_FREESTRING(c.got);
  }
  // The journal has collected since SetUp, so this one box covers the whole table. It comes from
  // 5004, which the answering slot lacks; 12, for which no slot answers, gives an empty string
  // without a report.
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_NE(boxes()[0].find("|LR_LoadString error. LOCRES.DLL Error = '4'."), std::string::npos);
  FreeLibrary(inst);
}

TEST_F(Pool, WhenThePoolCannotSupplyAString) {
  ASSERT_EQ(LR_INITRESOURCES(3, "lrt_app.dll", 0), 1);
  // The count is far above what the calls below need, so allocation keeps failing until it is set
  // back to 0.
  nbwin::testing::memory_fail_allocations(1000);
  EXPECT_EQ(LR_ALLOCSTRING(300), nullptr);  // no report
  EXPECT_TRUE(boxes().empty());
  std::string big(400, 'x');
  EXPECT_TRUE(is_error_text(LR_COPYSTRING(nullptr, big.c_str())));
  EXPECT_EQ(error_code(), LR_ERR_ALLOC);
  // This still works because the fixed blocks were allocated at start and five characters fit one.
  LPSTR v = LR_COPYSTRING(nullptr, "small");
  // 406 bytes do not fit the fixed block, so the string would have to move to a growable one,
  // which cannot be enlarged now.
  EXPECT_TRUE(is_error_text(LR_CONCATSTRING(&v, big.c_str())));
  EXPECT_EQ(error_code(), LR_ERR_REALLOC);
  EXPECT_STREQ(v, "small");  // unchanged
  nbwin::testing::memory_fail_allocations(0);
  // The growable blocks cannot be locked: LR_LOADSTRING reports, the INST
  // form answers null.
  std::vector<LPSTR> fixed;
  // With v in the fifth, these four fill the fixed blocks, so the next string needs a growable
  // block and runs into the failing lock.
  for (int i = 0; i < 4; ++i) fixed.push_back(LR_ALLOCSTRING(1));
  nbwin::testing::memory_fail_locks(1);
  EXPECT_TRUE(is_error_text(LR_LOADSTRING(5001)));
  EXPECT_EQ(error_api(), LR_API_LOADSTRING);
  nbwin::testing::memory_fail_locks(1);
  EXPECT_EQ(LR_LOADSTRINGINST(0, 5001), nullptr);
  nbwin::testing::memory_fail_locks(0);
  for (LPSTR p : fixed) LR_FREESTRING(p);
  LR_FREESTRING(v);
}

TEST_F(Pool, ALibraryThatCannotMakeItsPoolDoesNotStart) {
  // The fixture has already started the library, so it is put back to its unstarted state for the
  // next call to build the pool anew.
  locres::testing::restart();
  nbwin::testing::memory_fail_allocations(3);
  EXPECT_EQ(LR_ALLOCSTRING(10), nullptr);
  EXPECT_FALSE(locres::testing::started());
  nbwin::testing::memory_fail_allocations(0);
  // A failed start is not remembered: the next call tries again. TearDown's block count also
  // covers whatever the failed attempt had allocated.
  LPSTR s = LR_ALLOCSTRING(10);
  EXPECT_NE(s, nullptr);
  EXPECT_TRUE(locres::testing::started());
  LR_FREESTRING(s);
}

}  // namespace
