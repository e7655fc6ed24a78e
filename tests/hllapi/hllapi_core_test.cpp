// The provider's pieces in-process: key strings, sharing, the caller's
// string, presentation space text with its options, search, the session
// parameters and the lists.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "hllcore.h"
#include "hllps.h"
#include "s5250.h"
#include "whllapi.h"

// Declared by hand for the start-up count test. C linkage carries no parameter types, so the
// linker won't notice if this stops matching the definition.
extern "C" uint16_t WinHLLAPISESSATTACH(uint16_t code, uint16_t letter, void* data);

namespace {

using namespace hll;

// A space becomes "@O", while "@A", "@S" and "@r" join the mnemonic after them into one
// four-character string, so "@S@E@r@3" gives two strings and not four. A form cut short gives an
// empty string in its place rather than nothing.
TEST(KeyStrings, SplitAsTheSessionNamesItsKeys) {
  struct Case {
    std::string keys;
    char escape;
    std::vector<std::string> want;
  } cases[] = {
      {"ab", '@', {"a", "b"}},
      {"a b", '@', {"a", "@O", "b"}},
      {"@E", '@', {"@E"}},
      {"x@Tyz@E", '@', {"x", "@T", "y", "z", "@E"}},
      {"@A@Q", '@', {"@A@Q"}},
      {"@Axyz", '@', {"@A@y", "z"}},  // the character between is not looked at
      {"@S@E@r@3", '@', {"@S@E", "@r@3"}},
      {"#E#T", '#', {"@E", "@T"}},     // mnemonics begin with "@" whatever the escape
      {"#@", '#', {"@@"}},
      {"a@", '@', {"a", "@"}},         // the escape last sends "@" alone
      {"a\x01\tb", '@', {"a", "b"}},   // control characters are skipped
      {"@A@", '@', {""}},              // a four-character form cut short
      {"x@S", '@', {"x", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(KeyStrings(c.keys, c.escape), c.want) << c.keys;
}

TEST(Sharing, TheMatrixOfWhoMayJoinWhom) {
  // Rows: the application connected; columns: the one asking, in the order
  // WRITE_SUPER, WRITE_WRITE, WRITE_READ, WRITE_NONE, SUPER_WRITE, READ_WRITE.
  const char* matrix[] = {"....x.", ".x..xx", ".....x", "......", "xx..x.", ".xx.xx"};
  // The indexes are added to kWriteSuper, so the six sharing constants must stay consecutive and
  // in the order of the columns. The order of the arguments matters too: row 5 admits column 4,
  // but row 4 refuses column 5.
  for (int a = 0; a < 6; ++a)
    for (int b = 0; b < 6; ++b)
      EXPECT_EQ(SharingAllows(static_cast<uint8_t>(kWriteSuper + a), static_cast<uint8_t>(kWriteSuper + b)),
                matrix[a][b] == 'x')
          << a << " " << b;
}

TEST(FetchDataString, ByLengthOrByEndCharacter) {
  Options len, eot, zero;
  // Length mode 2 ignores the length argument, which is 0 in these calls, and reads up to the end
  // character. "zero" leaves that character at its default, and its string ends at the NUL.
  eot.length_mode = 2;
  eot.eot = '!';
  zero.length_mode = 2;
  std::string out;
  EXPECT_EQ(FetchDataString("abcdef", 3, len, 255, out), 0);
  EXPECT_EQ(out, "abc");
  EXPECT_EQ(FetchDataString("abc", 0, len, 255, out), 2);
  // In length mode 0 is refused, and so is 256, one more than the limit of 255.
  EXPECT_EQ(FetchDataString("abc", 256, len, 255, out), 2);
  EXPECT_EQ(FetchDataString("ab!cd", 0, eot, 255, out), 0);
  EXPECT_EQ(out, "ab");
  // The end character comes first, so the string is empty, which is an error just like a length of
  // 0.
  EXPECT_EQ(FetchDataString("!x", 0, eot, 255, out), 2);
  EXPECT_EQ(FetchDataString("abcd", 0, zero, 255, out), 0);
  EXPECT_EQ(out, "abcd");
  EXPECT_EQ(FetchDataString("abcd", 0, zero, 3, out), 2);
}

// A 24 x 80 screen (25 rows with the message line) in code page 37.
struct Screen {
  // Every cell starts as 0x40, the EBCDIC blank, with attribute 0.
  std::vector<uint8_t> ps = std::vector<uint8_t>(kPsMax, 0x40), attr = std::vector<uint8_t>(kPsMax, 0);
  // The view points into this Screen's vectors and copies nothing, so the Screen must outlive it,
  // and later changes to the cells show through it.
  PsView view() const {
    PsView v;
    v.ps = ps.data();
    v.attr = attr.data();
    v.rows = 25;
    v.columns = 80;
    v.host_to_pc = s5250_default_host_to_pc().data();
    return v;
  }
  // Takes a 0-based offset, while the search reports 1-based positions: text put at 100 is found
  // at 101. The offset isn't checked against the size.
  void put(int at, const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i)
      ps[static_cast<size_t>(at) + i] = s5250_default_pc_to_host()[static_cast<uint8_t>(text[i])];
  }
};

TEST(CopyPresentationSpace, AttributesNonDisplayAndExtendedAttributes) {
  Screen s;
  s.put(0, "AB");
  s.ps[2] = 0x22;          // a field attribute byte
  s.put(3, "pw");
  s.attr[3] = s.attr[4] = 0x07;  // non-display
  s.attr[0] = 0x01;        // reverse image
  s.attr[1] = 0x09;        // reverse, blink: red in colour
  const PsView v = s.view();
  // The view has 25 rows, but the message line is left out: 24 * 80 = 1920. With screen_flags 1,
  // further down, it counts and the size is 25 * 80 = 2000.
  EXPECT_EQ(ps_size(v), 1920);
  uint8_t out[16] = {};
  Options o;
  // Both ends of the range are included, so 0 to 4 copies five cells. By default the attribute
  // byte in cell 2 comes out as a blank and the non-display "pw" is copied as it is.
  ASSERT_EQ(CopyPresentationSpace(v, o, 0, 4, out), 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 5), "AB pw");
  o.attrb = 9;
  o.display = 34;
  ASSERT_EQ(CopyPresentationSpace(v, o, 0, 4, out), 5);
  // With attrb 9 the attribute byte passes through as 0x22, and with display 34 the non-display
  // cells turn into blanks.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 5), std::string("AB\x22  ", 5));
  Options eab;
  eab.eab = 23;
  // With eab each cell takes two bytes, the character and then its attribute, so two cells return
  // 4 and the attributes are at out[1] and out[3].
  ASSERT_EQ(CopyPresentationSpace(v, eab, 0, 1, out), 4);
  EXPECT_EQ(out[1], 0x80);  // reverse image
  EXPECT_EQ(out[3], 0xA0);  // reverse and blink
  eab.xlate = 26;
  CopyPresentationSpace(v, eab, 0, 1, out);
  EXPECT_EQ(out[1], 0x20);  // green as background
  EXPECT_EQ(out[3], 0x40);  // red as background
  // The attribute bits follow from their meanings, value by value.
  Options bits;
  bits.eab = 23;
  for (uint8_t a = 0; a < 32; ++a) {
    s.attr[0] = a;
    CopyPresentationSpace(s.view(), bits, 0, 0, out);
    // When the low three bits are all set, the bits from 1, 4 and 8 are dropped, but 0x10 is still
    // added below. So 0x0D gives 0x80 + 0x40 + 0x20 = 0xE0, and 0x17 gives just 0x10.
    uint8_t want = (a & 7) == 7 ? 0 : static_cast<uint8_t>((a & 1 ? 0x80 : 0) | (a & 4 ? 0x40 : 0) | (a & 8 ? 0x20 : 0));
    if (a & 0x10) want |= 0x10;
    EXPECT_EQ(out[1], want) << int(a);
  }
  // The last row counts when the screen says so.
  Screen t;
  PsView w = t.view();
  w.screen_flags = 1;
  EXPECT_EQ(ps_size(w), 2000);
}

TEST(SearchPresentationSpace, ScopesDirectionsAndStarts) {
  Screen s;
  s.put(100, "Sign On");
  s.put(500, "Sign On");
  // Scope 5 limits the search to the part from the start position on, and direction 7 takes the
  // last match instead of the first. With both, start 1 and start 102 each find 501, as the scan
  // comes down from the end of the space.
  Options all, back, from, from_back;
  back.direction = 7;
  from.scope = 5;
  from_back.scope = 5;
  from_back.direction = 7;
  const PsView v = s.view();
  struct Case {
    const Options* o;
    std::string text;
    int start, rc, found;
  } cases[] = {
      {&all, "Sign On", 1, 0, 101},
      {&back, "Sign On", 1, 0, 501},
      {&from, "Sign On", 102, 0, 501},
      {&from_back, "Sign On", 102, 0, 501},
      {&from_back, "Sign On", 1, 0, 501},
      {&all, "sign on", 1, 24, 0},       // case counts
      {&all, "x", 0, 7, 0},              // the start must lie inside, also for SRCHALL
      {&all, "x", 1921, 7, 0},
      {&all, "", 1, 2, 0},
      {&all, std::string(1921, 'x'), 1, 2, 0},
      {&all, std::string(1920, ' '), 1, 24, 0},  // one start only: the screen is not all blank
      {&from, "  ", 1919, 0, 1919},      // S - L + 1: exactly one start
      {&from, "  ", 1920, 7, 0},         // S - L + 2
      {&from_back, "  ", 1920, 7, 0},
  };
  for (const Case& c : cases) {
    // Starts at -1 so that a search which fails without setting the result is caught: 0 is
    // expected then.
    int found = -1;
    EXPECT_EQ(SearchPresentationSpace(v, *c.o, c.text, c.start, found), c.rc) << c.text.substr(0, 10) << c.start;
    EXPECT_EQ(found, c.found) << c.text.substr(0, 10) << " " << c.start;
  }
}

TEST(SessionParameters, KeywordsGroupsAndBadTokens) {
  // "used" counts the characters accepted before the first bad token, without the separator in
  // front of it: "LWAIT,BOGUS,TWAIT" stops at 5, and TWAIT is not reached. A trailing separator
  // does count, so "LWAIT, " gives 7. Keywords may be in either case, but the value of TIMEOUT may
  // not.
  struct Case {
    std::string text;
    int rc, used;
  } cases[] = {
      {"STRLEN,TWAIT", 0, 12},
      {"twait attrb", 0, 11},
      {"ESC=#,EOT=!", 0, 11},
      {"TIMEOUT=J", 0, 9},
      {"TIMEOUT=j", 2, 0},
      {"KEY$abcdefgh,NORETRY", 0, 20},
      {"KEY$abc", 2, 0},
      {"LWAIT,BOGUS,TWAIT", 2, 5},
      {"ESC= ", 2, 0},
      {"LWAIT, ", 0, 7},
  };
  for (const Case& c : cases) {
    Options o;
    int used = -1;
    uint8_t trace = 0;
    EXPECT_EQ(SetSessionParameters(c.text.data(), static_cast<int>(c.text.size()), o, used, trace), c.rc) << c.text;
    EXPECT_EQ(used, c.used) << c.text;
  }
  Options o;
  int used;
  uint8_t trace = 0;
  // Sets many options in one call, so a keyword that disturbs another's field shows up. The trace
  // setting comes back through its own argument and not in Options.
  const std::string t = "twait,attrb,esc=#,key$12345678,write_none,conphys,eab,xlate,nodisplay,tron";
  ASSERT_EQ(SetSessionParameters(t.data(), static_cast<int>(t.size()), o, used, trace), 0);
  EXPECT_EQ(o.wait, 18);
  EXPECT_EQ(o.attrb, 9);
  EXPECT_EQ(o.escape, '#');
  EXPECT_EQ(o.key_option, 41);
  EXPECT_EQ(std::string(o.key.data(), 8), "12345678");
  EXPECT_EQ(o.sharing, kWriteNone);
  EXPECT_EQ(o.connect, 28);
  EXPECT_EQ(o.eab, 23);
  EXPECT_EQ(o.xlate, 26);
  EXPECT_EQ(o.display, 34);
  EXPECT_EQ(trace, 22);
  // A bad token keeps what came before it.
  Options p;
  const std::string u = "NORESET,NOPE";
  EXPECT_EQ(SetSessionParameters(u.data(), static_cast<int>(u.size()), p, used, trace), 2);
  EXPECT_EQ(p.reset, 17);
}

TEST(Lists, GrowByThirtyTwoWhenTwoPlacesRemainAndStayZeroEnded) {
  List l{};
  l.capacity = 4;
  EXPECT_EQ(ListAppend(l, 7), 1);
  EXPECT_EQ(l.capacity, 4);
  EXPECT_EQ(ListAppend(l, 8), 1);  // 3 free: no growth yet
  EXPECT_EQ(l.capacity, 4);
  // Two entries in four places leave two free, so the list grows to 4 + 32 = 36 before the 9 goes
  // in. The place after the last entry must stay zero, as it marks the end.
  EXPECT_EQ(ListAppend(l, 9), 1);  // exactly 2 free: grown first
  EXPECT_EQ(l.capacity, 36);
  EXPECT_EQ(l.e[3], 0);
  // Asking for the entry after 0 gives the first one. The last entry and a value not in the list
  // both give 0, so a caller can't tell the two apart.
  EXPECT_EQ(ListNext(l, 0), 7);
  EXPECT_EQ(ListNext(l, 8), 9);
  EXPECT_EQ(ListNext(l, 9), 0);
  EXPECT_EQ(ListNext(l, 42), 0);
  EXPECT_EQ(ListRemove(l, 8), 1);
  EXPECT_EQ(ListRemove(l, 8), 0);
  // Removal closes the gap: with 8 gone, 9 follows 7 directly.
  EXPECT_EQ(ListNext(l, 7), 9);
  // The largest list refuses and stays as it was.
  List full{};
  full.capacity = 16;
  int added = 0;
  while (ListAppend(full, static_cast<uint16_t>(added + 1))) ++added;
  // With two places free the list would have to grow first, and at kListMax it can't, so the
  // append returns 0 and the end marker stays.
  EXPECT_EQ(added, kListMax - 2);
  EXPECT_EQ(full.e[static_cast<size_t>(added)], 0);
}

}  // namespace

namespace {

using namespace hll;

// The shared records in this program's own segment (no desktop here).
class Records : public ::testing::Test {
 protected:
  // The segment outlives a single test, so records left by an earlier one are cleared here. The
  // lock is given back on return, before the test body takes its own.
  void SetUp() override {
    ASSERT_NE(segment(), nullptr);
    Lock l;
    Segment* s = segment();
    for (List* list : {&s->apps, &s->sessions, &s->regs, &s->reqs}) {
      // Each pass removes the entry it got, so asking for the first one again walks the whole
      // list. The handle leaves the list before its record is freed, so the list never names a
      // freed record.
      while (uint16_t h = ListNext(*list, 0)) {
        ListRemove(*list, h);
        free_record(h);
      }
      list->capacity = 32;
    }
  }
  // Takes no lock itself, and neither does reg(): the calling test must hold one.
  uint16_t session(uint8_t letter) {
    const uint16_t h = new_small(kTagSession);
    session_rec(h)->letter = letter;
    ListAppend(segment()->sessions, h);
    return h;
  }
  uint16_t reg(uint16_t function, uint16_t task, uint8_t letter) {
    const uint16_t h = new_small(kTagReg);
    Reg* r = reg_rec(h);
    r->function = function;
    r->task = task;
    r->letter = letter;
    ListAppend(segment()->regs, h);
    return h;
  }
};

TEST_F(Records, AnEndedRecordGoesWithItsLastHolderAndALiveOneNever) {
  Lock l;
  const uint16_t a = session('A');
  // A successful find also takes a hold on the record, which ReleaseRecord gives back. The first
  // release returns 0 because the record is still live, so a second find is needed to hold it
  // through the cleanup.
  ASSERT_EQ(FindSession('A'), a);
  EXPECT_EQ(ReleaseRecord(a), 0) << "a live record stays";
  EXPECT_NE(session_rec(a), nullptr);
  ASSERT_EQ(FindSession('A'), a);  // held while cleanup ends it
  CleanupFilter f;
  f.letter = 'A';
  f.sessions = true;
  CleanupWork w;
  Cleanup(f, w);
  EXPECT_EQ(FindSession('A'), 0) << "out of the list";
  EXPECT_NE(session_rec(a), nullptr) << "but kept for its holder";
  EXPECT_EQ(ReleaseRecord(a), 1);
  EXPECT_EQ(session_rec(a), nullptr);
}

TEST_F(Records, RegistrationsMatchByFunctionTaskAndLetterOfTheirKind) {
  Lock l;
  const uint16_t r1 = reg(1, 7, 'A'), r2 = reg(1, 8, 'B'), r3 = reg(23, 7, 'B'), r4 = reg(101, 7, 'A');
  // A zero function, task or letter matches any value, and "previous" resumes the search after
  // that record. {0, 7, 'A', r1} passes r2 for its task and r3 for its letter, and gives r4.
  struct Case {
    uint16_t function, task;
    uint8_t letter;
    uint16_t previous, want;
  } cases[] = {
      {1, 7, 'A', 0, r1}, {1, 0, 'B', 0, r2}, {1, 7, 'B', 0, 0},  {0, 7, 0, 0, r1},
      {0, 7, 0, r1, r3},  {0, 7, 'A', r1, r4}, {23, 0, 'B', 0, r3}, {0, 9, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const uint16_t got = FindRegistration(c.function, c.task, c.letter, c.previous);
    EXPECT_EQ(got, c.want) << c.function << " " << c.task << " " << c.letter;
    // Each match comes back held, so it must be released or the later cleanup could not free it.
    if (got) ReleaseRecord(got);
  }
  // A task's cleanup ends its registrations only.
  CleanupFilter f;
  f.task = 7;
  f.regs = true;
  CleanupWork w;
  Cleanup(f, w);
  EXPECT_EQ(FindRegistration(0, 7, 0, 0), 0);
  const uint16_t left = FindRegistration(0, 0, 0, 0);
  EXPECT_EQ(left, r2);
  ReleaseRecord(left);
}

TEST_F(Records, CleanupCancelsTheRequestsOfItsFilterAndLeavesThemListed) {
  Lock l;
  const uint16_t q1 = new_request(), q2 = new_request();
  req_rec(q1)->task = 7;
  req_rec(q1)->klass = 1;
  req_rec(q1)->letter = 'A';
  req_rec(q2)->task = 8;
  req_rec(q2)->klass = 1;
  req_rec(q2)->letter = 'A';
  ListAppend(segment()->reqs, q1);
  ListAppend(segment()->reqs, q2);
  CleanupFilter f;
  // Both requests have the same class and letter, so the task alone decides which one is
  // cancelled.
  f.task = 7;
  CleanupWork w;
  Cleanup(f, w);
  EXPECT_EQ(req_rec(q1)->h.state, kCancelledState);
  EXPECT_EQ(req_rec(q2)->h.state, kLive);
  EXPECT_EQ(ListNext(segment()->reqs, 0), q1) << "its owner ends it";
}

}  // namespace

namespace {

// The entry points in this program, on no desktop.
class Entry : public ::testing::Test {
 protected:
  // Runs once, before the first test of this suite calls an entry point.
  static void SetUpTestSuite() { setenv("NB400_DESKTOP", "none", 1); }
  // Returns the code left in rc, not a function result. The buffer is padded to 100 bytes, but the
  // length comes from the text, so the text must not be longer than that.
  uint16_t call(uint16_t fn, const char* text = "", uint16_t rc_in = 0) {
    std::string buf(text);
    buf.resize(100);
    uint16_t f = fn, len = static_cast<uint16_t>(std::strlen(text)), rc = rc_in;
    WinHLLAPI(&f, buf.data(), &len, &rc);
    return rc;
  }
};

TEST_F(Entry, FunctionNumbersBeforeAndAfterStartUp) {
  // Drops any start-up an earlier test left in this process, as the loop below expects 9 for every
  // number, even those that are refused with other codes once started.
  WinHLLAPICleanup();
  for (uint16_t fn : std::initializer_list<uint16_t>{0, 1, 5, 16, 52, 90, 199, 200, 65535}) EXPECT_EQ(call(fn, "A"), 9) << "never started: " << fn;
  WHLLAPIDATA d{};
  ASSERT_EQ(WinHLLAPIStartup(0x0101, &d), 0);
  EXPECT_EQ(WinHLLAPIStartup(0x0101, &d), 0) << "a second start-up fills the data again";
  struct Case {
    uint16_t fn, rc;
  } cases[] = {{0, 10},  {90, 10},  {91, 10},  {120, 10}, {127, 10}, {128, 301}, {16, 301}, {17, 301},
               {52, 0},  {199, 1},  {200, 301}, {300, 301}, {5, 1},   {7, 1},    {12, 1},   {13, 1},
               {23, 1},  {101, 1},  {2, 1}};  // served now: no session named, none connected
  for (const Case& c : cases) EXPECT_EQ(call(c.fn), c.rc) << c.fn;
  uint16_t fn = 4, rc = 0;
  EXPECT_EQ(WinHLLAPIAsync(0, &fn, nullptr, nullptr, &rc), 0);
  EXPECT_EQ(rc, 2) << "a null window";
  EXPECT_EQ(WinHLLAPICancelAsyncRequest(0x2001), HLL_NO_SUCH_CALL);
  EXPECT_EQ(WinHLLAPICancelBlockingCall(), HLL_NO_SUCH_CALL);
  // One clean-up undoes both start-ups, as they don't nest; the next one finds no record and still
  // returns 1.
  EXPECT_EQ(WinHLLAPICleanup(), 1);
  EXPECT_EQ(WinHLLAPICleanup(), 1) << "also for a task that has no record";
  EXPECT_EQ(call(7), 9);
}

TEST_F(Entry, TheStartUpCountRunsOneTo32767AndNeverZero) {
  WHLLAPIDATA d{};
  ASSERT_EQ(WinHLLAPIStartup(0x0101, &d), 0);
  {
    Lock l;
    // Puts the count at its top, so that the next start-up has to wrap it.
    segment()->startup_count = 32767;
  }
  ASSERT_EQ(WinHLLAPIStartup(0x0101, &d), 0);
  EXPECT_EQ(WinHLLAPISESSATTACH(12, 'A', nullptr), 1);
  EXPECT_EQ(WinHLLAPISESSATTACH(99, 'A', nullptr), 0);
  WinHLLAPICleanup();
}

}  // namespace
