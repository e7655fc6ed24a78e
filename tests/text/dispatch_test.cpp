// Text-mode key dispatch, the keyboard lock and the pass-through records of
// SysReq and Attention.
#include "text_fixture.h"

namespace texttest {
namespace {

// Feeds single keys to DispatchTextKey and checks the result code together with what the key
// changed in the model. Recording ports take the place of typing and of the operator record queue,
// writing into the vectors below. A key that is dropped or held back can still return 0, so the
// tests look at the recorders, counters and cells as well. Table-driven tests call SetUp again for
// each case, which resets the recorders and loads the page afresh.
std::vector<std::pair<uint8_t, uint8_t>> g_typed;
std::vector<Bytes> g_records;
int g_local_runs = 0;

class DispatchTest : public TextTest {
 protected:
  // Runs more than once within a table-driven test, so it has to empty the recorders itself. The
  // port lambdas capture nothing and reach the vectors only because those have namespace scope.
  void SetUp() override {
    TextTest::SetUp();
    g_typed.clear();
    g_records.clear();
    g_local_runs = 0;
    static constexpr TextPorts kRecording = {
        .type_char = [](void*, uint8_t d, uint8_t c) { g_typed.push_back({d, c}); },
        .queue_operator_record =
            [](void*, std::span<const uint8_t> r) { g_records.emplace_back(r.begin(), r.end()); },
    };
    text_connect_ports(&kRecording, nullptr);
    load_page();
  }
};

// The first key reaches type_char as the pair 'A' and 0xC1. With kStCmd set the next one returns
// 3, and under the lock the third returns 0 but is dropped, which is why the count must still be 1
// at the end.
TEST_F(DispatchTest, DataKeys) {
  EXPECT_EQ(DispatchTextKey({kTextKeyData, 0xC1}), 0);
  EXPECT_EQ(g_typed, (std::vector<std::pair<uint8_t, uint8_t>>{{'A', 0xC1}}));
  s5250_state_word(m()) |= kStCmd;
  EXPECT_EQ(DispatchTextKey({kTextKeyData, 0xC2}), 3);
  // Cleared so that the lock alone decides what happens to the third key. The cast is needed
  // because ~ works on an int.
  s5250_state_word(m()) &= static_cast<uint16_t>(~kStCmd);
  SetKeyboardLocked(true);
  EXPECT_EQ(DispatchTextKey({kTextKeyData, 0xC3}), 0);
  EXPECT_EQ(g_typed.size(), 1u);
}

struct SysReqCase {
  const char* name;
  bool insert;
  int cursor_col;            // 0-based on the error row
  uint8_t second_last;       // code in the cell before the row's last cell
  int result;
  int cursor_after;
};

// With kStSysReq set, a data key is written straight into the error row instead of going to
// type_char. Insert needs column 78 empty: with 0xC1 there the key returns 0x12 and changes
// nothing. At column 79 the cursor stays put rather than running into the next row.
TEST_F(DispatchTest, SysReqLine) {
  const std::vector<SysReqCase> cases = {
      {"overwrite", false, 3, 0x00, 0, 4},
      {"insert", true, 3, 0x00, 0, 4},
      {"insert with the row full", true, 3, 0xC1, 0x12, 3},
      {"overwrite at the row end", false, 79, 0x00, 0, 79},
  };
  for (const auto& c : cases) {
    SetUp();
    const int row = (m().error_row - 1) * 80;
    s5250_state_word(m()) |= kStSysReq;
    if (c.insert) s5250_state_word(m()) |= kStInsert;
    m().ps[row + 3] = 0xC2;
    m().ps[row + 78] = c.second_last;
    m().cursor = static_cast<uint16_t>(row + c.cursor_col);
    const uint32_t changes = m().ps_changes;
    EXPECT_EQ(DispatchTextKey({kTextKeyData, 0xC1}), c.result) << c.name;
    EXPECT_EQ(m().cursor, row + c.cursor_after) << c.name;
    if (c.result == 0) {
      EXPECT_EQ(m().ps[row + c.cursor_col], 0xC1) << c.name;
      // An accepted key counts as one change, even when an insert also shifts the rest of the row.
      EXPECT_EQ(m().ps_changes, changes + 1) << c.name;
      if (c.insert) {
        // The 0xC2 planted at column 3 has moved one cell right to make room for the inserted
        // 0xC1.
        EXPECT_EQ(m().ps[row + 4], 0xC2) << c.name;
      }
    } else {
      EXPECT_EQ(m().ps[row + 3], 0xC2) << c.name;
      EXPECT_EQ(m().ps_changes, changes) << c.name;
    }
    EXPECT_TRUE(g_typed.empty()) << c.name;
  }
}

struct WaitCase {
  const char* name;
  TextKey key;
  bool locked, read_pending, wait;
};

// A local function waits when the keyboard is locked or no read is pending, unless it carries
// kTextKeyAtOnce. Dispatch returns 0 whether it ran or was held, so only g_local_runs tells the
// two apart.
TEST_F(DispatchTest, LocalFunctionsWaitForTheHost) {
  const std::vector<WaitCase> cases = {
      {"unlocked, read pending", {kTextKeyLocal, 5, 0, 0}, false, true, false},
      {"no read pending", {kTextKeyLocal, 5, 0, 0}, false, false, true},
      {"locked", {kTextKeyLocal, 5, 0, 0}, true, true, true},
      {"runs at once", {kTextKeyLocal, 5, 0, kTextKeyAtOnce}, true, false, false},
      {"an AID key never waits", {kTextKeyAid, 0xF1, 0, 0}, true, false, false},
  };
  for (const auto& c : cases) {
    SetUp();
    text_local_handlers()[5] = [] { ++g_local_runs; };
    SetKeyboardLocked(c.locked);
    if (c.read_pending) SetPendingRead();
    else ClearPendingRead();
    EXPECT_EQ(TextKeyMustWait(c.key), c.wait) << c.name;
    EXPECT_EQ(DispatchTextKey(c.key), 0) << c.name;
    if (c.key.cls == kTextKeyLocal) {
      EXPECT_EQ(g_local_runs, c.wait ? 0 : 1) << c.name;
    }
  }
}

struct RefuseCase {
  const char* name;
  TextKey key;
  int result;
};

TEST_F(DispatchTest, KeysOutsideTheTablesAreRefused) {
  // Static so that the captureless handler can count in it. It is zeroed by hand because a static
  // keeps its value if the test is repeated in one process.
  static int aid_runs;
  aid_runs = 0;
  text_aid_handlers()[0xF3] = [] { ++aid_runs; };
  SetPendingRead();
  const std::vector<RefuseCase> cases = {
      {"help", {kTextKeyAid, 0xF3}, 0},
      {"AID 247", {kTextKeyAid, 247}, 1},
      {"AID 248", {kTextKeyAid, 248}, 1},
      {"AID 48", {kTextKeyAid, 48}, 1},
      {"local 62", {kTextKeyLocal, 62, 0, kTextKeyAtOnce}, 0},
      {"local 63", {kTextKeyLocal, 63, 0, kTextKeyAtOnce}, 1},
      {"local 255", {kTextKeyLocal, 255, 0, kTextKeyAtOnce}, 1},
      {"no action", {kTextKeyNone, 0}, 0},
      {"macro class", {16, 1}, 1},
      {"class 0", {0, 0}, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(DispatchTextKey(c.key), c.result) << c.name;
  EXPECT_EQ(aid_runs, 1);
  EXPECT_EQ(row_codes(3), "    The quick brown fox");  // the operator's page is untouched
}

// Byte 7 of the ten-byte record holds the flag: 0x04 for SysReq, 0x40 for Attention. The second
// record must show 0x40 and not 0x44, so the flags do not add up. Byte 9 is the opcode set here.
TEST_F(DispatchTest, PassThroughRecordsCarryOnlyTheirOwnFlag) {
  m().record_opcode = 0x0D;  // an opcode this emulator does not know goes as it is
  EXPECT_EQ(DispatchTextKey({kTextKeyLocal, 24, 0, kTextKeyAtOnce}), 0);  // SysReq
  EXPECT_EQ(DispatchTextKey({kTextKeyLocal, 23, 0, kTextKeyAtOnce}), 0);  // Attention
  ASSERT_EQ(g_records.size(), 2u);
  EXPECT_EQ(to_hex(g_records[0]), "00 0a 12 a0 00 00 04 04 00 0d");
  EXPECT_EQ(to_hex(g_records[1]), "00 0a 12 a0 00 00 04 40 00 0d");
  // Nor do they reach the next text reply's header, even while one is
  // being built.
  SetPendingRead();
  ASSERT_TRUE(BuildTextReply(t().TextCursor, 0xF1));
  EXPECT_EQ(TextRecord()[7], 0x00);
}

TEST_F(DispatchTest, KeyboardLockCountsOnce) {
  static int repaints;
  repaints = 0;
  s5250_events().status_changed.subscribe([](void*) { ++repaints; });
  ASSERT_FALSE(IsKeyboardLocked());
  // Forced to false so that the later check proves the lock call itself sets it.
  m().keyboard_inhibited = false;
  const uint32_t before = m().status_changes;
  SetKeyboardLocked(true);
  SetKeyboardLocked(true);
  EXPECT_EQ(m().status_changes, before + 1);
  EXPECT_EQ(repaints, 1);
  EXPECT_TRUE(m().keyboard_inhibited);
  SetKeyboardLocked(false);
  EXPECT_FALSE(m().keyboard_inhibited);
  EXPECT_FALSE(s5250_state_word(m()) & kStLocked);
  static const S5250Ports iconic = {.is_iconic = [](void*) { return true; }};
  s5250_connect_ports(&iconic, nullptr);
  // Lock, unlock and lock again are three real changes, yet only two repaints are expected,
  // because is_iconic answers true for the last one.
  SetKeyboardLocked(true);
  EXPECT_EQ(repaints, 2);
}

// Insert mode is held in the text modes, the 5250 model and the state word, so a change has to go
// through SetInsertMode to keep the three in step.
TEST_F(DispatchTest, InsertModeFollowsTheStateWord) {
  SetInsertMode(true);
  EXPECT_TRUE(t().modes.Insert);
  EXPECT_TRUE(m().insert_flag);
  EXPECT_TRUE(s5250_state_word(m()) & kStInsert);
  SetInsertMode(false);
  EXPECT_FALSE(m().insert_flag);
  EXPECT_FALSE(s5250_state_word(m()) & kStInsert);
}

TEST_F(DispatchTest, ShowAttrRefresh) {
  const int p = 2 * 80 + 8;  // 'q' of "quick"
  // CellAttr lists the character attribute and its flag, then the word attribute and its flag.
  // This cell has only a character attribute and so shows the 0xAB marker; the next has only a
  // word attribute.
  t().attrs[p] = CellAttr{0x02, true, 0, false};
  t().attrs[p + 1] = CellAttr{0, false, 0x04, true};
  t().ShowAttr = true;
  RefreshAttributeCells();
  EXPECT_EQ(t().display[p], 0xAB);
  EXPECT_EQ(t().display[p + 1], 'u');  // a marked word always shows its character
  t().ShowAttr = false;
  RefreshAttributeCells();
  EXPECT_EQ(t().display[p], 'q');
}

}  // namespace
}  // namespace texttest
