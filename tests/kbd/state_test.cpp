// Keyboard state: operator errors on the error row and the records they
// queue, Reset over the state stack, the SysReq line, attention and test
// request records, the checks of AID keys and the self-check fields.
#include "kbd_fixture.h"
#include "engine_test_util.h"

namespace kbdtest {
namespace {

using State = KbdTest;
using enginetest::hex;

// Copies the pending record so a test can compare it whole with a hex string. Reading leaves the
// record queued; OperatorRecordSent() is what takes it off.
Bytes oper() {
  auto r = OperatorRecord();
  return Bytes(r.begin(), r.end());
}

TEST_F(State, OperatorErrorShowsItsDigitsAndQueuesTheCode) {
  S5250Model& m = s5250_model();
  ShowOperatorError(0x0015);
  const int b = pos(25, 1);
  EXPECT_EQ(m.ps[b], 0x2A);
  EXPECT_EQ(cells(b + 1, 4), ebcdic("0015"));
  EXPECT_EQ(m.ps[b + 79], 0x27);
  // The plane holds the attribute byte less 0x20, so the 0x2A in column 1 gives 0x0A for the
  // digits after it.
  EXPECT_EQ(m.attribute_plane[b + 1], 0x2A - 0x20);
  // The error is a new entry on the state stack, so the word below it survives until Reset.
  EXPECT_EQ(m.level, 1);
  EXPECT_EQ(word(), 0xE000);
  EXPECT_TRUE(m.keyboard_inhibited);
  EXPECT_TRUE(m.blink_cursor);
  EXPECT_TRUE(m.geometry_flags & 0x01);
  ASSERT_TRUE(OperatorRecordPending());
  // The first two bytes are the record's length, 0x000C for 12 bytes, and the last two carry the
  // error code.
  EXPECT_EQ(oper(), hex("000C12A0000004010000 0015"));
  // The interpreter sees it through the session: the keyboard stays inhibited.
  const S5250Connection& session = s5250_connection();
  EXPECT_TRUE(session.ports->operator_record_queued(session.user));
  OperatorRecordSent();
  EXPECT_FALSE(OperatorRecordPending());
}

TEST_F(State, ErrorWhileTheSessionIsNotAvailableIsSentByTheNextAid) {
  S5250Model& m = s5250_model();
  m.session_available = false;
  ShowOperatorError(0x0009);
  // No record could be queued, so the word lacks the 0x2000 bit that a sent error has; the AID
  // further down sets it.
  EXPECT_EQ(word(), 0xC000);
  EXPECT_FALSE(OperatorRecordPending());
  EXPECT_EQ(aid(0xF1), 0x0099);
  // The host rewrote the error row meanwhile: the code itself is sent.
  m.ps[pos(25, 2)] = 0xC1;
  m.session_available = true;
  // This AID only delivers the waiting error: it returns 0 and the word becomes 0xE000, but m.aid
  // stays 0 because the key itself is not sent.
  EXPECT_EQ(aid(0xF1), 0);
  EXPECT_EQ(word(), 0xE000);
  EXPECT_EQ(oper(), hex("000C12A00000040100000009"));
  EXPECT_EQ(m.aid, 0);
}

TEST_F(State, ErrorsOnAnotherErrorRow) {
  S5250Model& m = s5250_model();
  m.error_row = 10;
  ShowOperatorError(0x0024);
  EXPECT_EQ(cells(pos(10, 2), 4), ebcdic("0024"));
  EXPECT_EQ(m.ps[pos(10, 1)], 0x2A);
  EXPECT_EQ(ResetKeyboardState(), 0);
  // Reset writes 7, that is 0x27 less 0x20, over all 80 columns of the row and leaves the
  // characters in ps alone.
  for (int c = 1; c <= 80; ++c) EXPECT_EQ(m.attribute_plane[pos(10, c)], 7);
  EXPECT_EQ(cells(pos(10, 2), 4), ebcdic("0024"));  // hidden, still held
  EXPECT_FALSE(m.geometry_flags & 0x01);
}

// base is the state word lying under the error; locked_after tells whether its lock must outlast
// the Reset.
struct ResetCase {
  const char* name;
  uint16_t base;
  bool locked_after;
};

TEST_F(State, ResetOverTheBaseWord) {
  const ResetCase cases[] = {
      {"over an AID lock", kStLocked, true},
      {"over an open keyboard", 0, false},
      {"over insert and Cmd", kStInsert | kStCmd, false},
  };
  for (const ResetCase& c : cases) {
    // gtest runs SetUp once per test, so the loop calls it again to start each case afresh.
    SetUp();
    SCOPED_TRACE(c.name);
    S5250Model& m = s5250_model();
    m.state[0] = c.base;
    ShowOperatorError(0x0005);
    EXPECT_EQ(m.level, 1);
    EXPECT_EQ(local(14), 0);
    EXPECT_EQ(m.level, 0);
    EXPECT_EQ((word() & kStLocked) != 0, c.locked_after);
    EXPECT_EQ(m.keyboard_inhibited, c.locked_after);
    // Reset takes off the error and also strips insert and Cmd from the base word, while an AID
    // lock stays.
    EXPECT_EQ(word() & (kStInsert | kStCmd | 0x7000), 0);
  }
}

TEST_F(State, ResetShowsTheCommunicationTextAgain) {
  // A static can be used by the lambda without a capture. It keeps its value between runs of the
  // test, hence the explicit zero.
  static int shown;
  shown = 0;
  s5250_events().comm_message_due.subscribe([](void*) { ++shown; });
  S5250Model& m = s5250_model();
  // Builds the stack by hand: the communication text as base word, an error above it.
  m.level = 1;
  m.state[0] = kStCommText;
  m.state[1] = 0xE000;
  EXPECT_EQ(ResetKeyboardState(), 0);
  EXPECT_EQ(word(), kStCommText);
  EXPECT_EQ(shown, 1);
  // Removes the subscriber, so that later tests do not run this lambda.
  s5250_events().comm_message_due.clear();
}

TEST_F(State, SysReqLineAndItsRecord) {
  S5250Model& m = s5250_model();
  field(5, 10, 5);
  cursor(pos(5, 12));
  ASSERT_EQ(local(24), 0);
  EXPECT_EQ(word(), kStSysReq);
  EXPECT_EQ(m.level, 1);
  // Column 1 is taken by the attribute 0x34, so input starts in column 2.
  EXPECT_EQ(at(), pos(25, 2));
  EXPECT_EQ(m.ps[pos(25, 1)], 0x34);
  EXPECT_FALSE(m.keyboard_inhibited);
  // Typing on the error row: A, B, a null, C.
  ASSERT_EQ(type("AB"), 0);
  // Moving right over a cell leaves it null, and the record carries it as the EBCDIC blank 0x40:
  // C1 C2 40 C3, four bytes after the ten of the header, which makes the length 0x000E.
  ASSERT_EQ(local(11), 0);
  ASSERT_EQ(type("C"), 0);
  EXPECT_EQ(aid(0xF3), 0x0006);  // only Enter leaves the line
  EXPECT_EQ(aid(0xF1), 0);
  EXPECT_EQ(oper(), hex("000E12A0000004040000 C1C240C3"));
  EXPECT_EQ(m.level, 0);
  EXPECT_EQ(at(), pos(5, 12));  // back where SysReq was pressed
  // An empty line sends the bare header; a second one waits for the first.
  SetUp();
  ASSERT_EQ(local(24), 0);
  EXPECT_EQ(aid(0xF1), 0);
  EXPECT_EQ(oper(), hex("000A12A00000040400 00"));
  ASSERT_EQ(local(24), 0);
  EXPECT_EQ(aid(0xF1), 0);
  // The first record is still pending, so the Enter returns 0 but the line stays up. The return
  // value alone does not show that a record was queued.
  EXPECT_EQ(word(), kStSysReq);
}

TEST_F(State, SysReqLineCursorStaysOnItsColumns) {
  ASSERT_EQ(local(24), 0);
  EXPECT_EQ(local(9), 0);  // left from column 1 stays there
  EXPECT_EQ(at(), pos(25, 2));
  // The line uses columns 2 to 79; moving right from 79 goes back to 2.
  cursor(pos(25, 79));
  EXPECT_EQ(local(11), 0);  // right from the last usable column wraps
  EXPECT_EQ(at(), pos(25, 2));
  ASSERT_EQ(type("XY"), 0);
  cursor(pos(25, 2));
  EXPECT_EQ(local(4), 0);  // delete
  EXPECT_EQ(s5250_model().ps[pos(25, 2)], ebcdic('Y'));
  EXPECT_EQ(local(16), 0);  // Field Exit clears the rest of the line
  EXPECT_EQ(s5250_model().ps[pos(25, 2)], 0);
  EXPECT_EQ(local(14), 0);  // Reset leaves the line
  EXPECT_EQ(word(), 0);
}

TEST_F(State, AttentionAndTestRequest) {
  S5250Model& m = s5250_model();
  // Both actions queue a bare ten-byte header. The records differ only in the eighth byte, 0x40
  // for local(23) and 0x02 for local(25).
  EXPECT_EQ(local(23), 0);
  EXPECT_EQ(oper(), hex("000A12A0000004400000"));
  OperatorRecordSent();
  EXPECT_EQ(local(25), 0);
  EXPECT_EQ(oper(), hex("000A12A0000004020000"));
  EXPECT_EQ(local(23), 0);  // one record waits: nothing more
  EXPECT_EQ(oper(), hex("000A12A0000004020000"));
  OperatorRecordSent();
  m.session_available = false;
  EXPECT_EQ(local(23), 0x0099);
  EXPECT_FALSE(OperatorRecordPending());
}

TEST_F(State, MandatoryEnterFieldsAreCheckedInTableOrder) {
  S5250Model& m = s5250_model();
  field(5, 10, 5, 0, 0x08);
  const int second = field(6, 10, 5, 0, 0x08);
  field(7, 10, 5);
  // With its modified flag set the second field passes, so the first one alone refuses the AID and
  // draws the cursor to row 5.
  s5250_field(m, second)[kFeFfw1] |= kFfwMdt;
  cursor(pos(7, 10));
  EXPECT_EQ(aid(0xF1), 0x0007);
  EXPECT_EQ(at(), pos(5, 10));
  EXPECT_EQ(m.aid, 0);
  EXPECT_EQ(aid(0x33), 0);  // F3 does not check them
  EXPECT_EQ(m.aid, 0x33);
}

struct CheckCase {
  uint8_t kind;  // kFfwMod10 or kFfwMod11
  const char* digits;
  bool passes;
};

// Worked by hand, modulus 11 weights the digits 2, 3, 4 from the right of the check digit: 1236
// gives 3*2 + 2*3 + 1*4 = 16, remainder 5, check digit 11 - 5 = 6. For 121 the sum is 12 and the
// check digit would be 10, so neither 1210 nor 1219 passes. Modulus 10 doubles every other digit:
// 456 gives 3 + 5 + 8 = 16, check digit 4.
TEST_F(State, SelfCheckFields) {
  const CheckCase cases[] = {
      {kFfwMod11, "1236", true}, {kFfwMod11, "140", true},  {kFfwMod11, "141", false},
      {kFfwMod11, "1210", false}, {kFfwMod11, "1219", false}, {kFfwMod10, "1230", true},
      {kFfwMod10, "4563", false}, {kFfwMod10, "4564", true},  {kFfwMod10, "79927398713", true},
      {kFfwMod10, "79927398710", false}, {kFfwMod10, "____", true}, {kFfwMod11, "    ", true},
  };
  for (const CheckCase& c : cases) {
    SetUp();
    SCOPED_TRACE(c.digits);
    const int n = static_cast<int>(std::string(c.digits).size());
    // A plain field to hold the cursor, so that finding it at row 6 afterwards proves the refusal
    // moved it.
    field(5, 10, 2);
    const int f = field(6, 10, n, c.kind | 0x03);
    const Bytes b = ebcdic(c.digits);
    std::copy(b.begin(), b.end(), s5250_model().ps.begin() + pos(6, 10));
    cursor(pos(5, 10));
    EXPECT_EQ(CheckSelfCheckFields(), c.passes ? -1 : f);
    EXPECT_EQ(aid(0xF1), c.passes ? 0 : 0x0015);
    if (!c.passes) {
      EXPECT_EQ(at(), pos(6, 10));
    }
  }
}

TEST_F(State, AidLocksTheKeyboard) {
  S5250Model& m = s5250_model();
  m.level = 0;
  // Insert mode lives both in the state word and in insert_flag; the AID has to clear the two
  // together.
  m.state[0] = kStInsert;
  m.insert_flag = true;
  EXPECT_EQ(aid(0xF5), 0);
  EXPECT_EQ(m.aid, 0xF5);
  EXPECT_EQ(word(), kStLocked);
  EXPECT_TRUE(m.keyboard_inhibited);
  EXPECT_FALSE(m.insert_flag);
  EXPECT_EQ(aid(0xF1), 0);  // locked: dropped
  // An accepted and a dropped AID both return 0, so the unchanged m.aid is what proves the second
  // was dropped.
  EXPECT_EQ(m.aid, 0xF5);
}

TEST_F(State, AidBytesTheHostWouldNotKnowAreRefused) {
  for (uint8_t a : {uint8_t(0x00), uint8_t(0x42), uint8_t(0x99), uint8_t(0xF2), uint8_t(0xFF)}) {
    SetUp();
    EXPECT_EQ(aid(a), 0x0001) << int(a);
    EXPECT_EQ(s5250_model().aid, 0);
    EXPECT_FALSE(word() & kStLocked);
  }
  for (uint8_t a : {uint8_t(0x31), uint8_t(0x3C), uint8_t(0xB1), uint8_t(0xBC), uint8_t(0xBD),
                    uint8_t(0xF1), uint8_t(0xF3), uint8_t(0xF6), uint8_t(0xF8)}) {
    // An accepted AID locks the keyboard and the next would be dropped, so each needs a fresh
    // start.
    SetUp();
    EXPECT_EQ(aid(a), 0) << int(a);
    EXPECT_EQ(s5250_model().aid, a);
  }
}

TEST_F(State, NotAvailableRefusesAids) {
  s5250_model().session_available = false;
  EXPECT_EQ(aid(0xF1), 0x0099);
  EXPECT_EQ(s5250_model().aid, 0);
}

TEST_F(State, RunKeyActionShowsTheResultAndClearsTheAction) {
  field(5, 10, 5, 0x03);
  cursor(pos(5, 10));
  // The field does not take 0xC1, which gives error 0009 on the error row.
  kbd_state().vKEY = KeyAction{kKcData, 0xC1, 1, 0};
  RunKeyAction();
  EXPECT_EQ(kbd_state().vKEY.cls, 0);
  EXPECT_EQ(cells(pos(25, 2), 4), ebcdic("0009"));
  EXPECT_EQ(word(), 0xE000);
  // Locked: -1 shows nothing.
  SetUp();
  word() = kStLocked;
  kbd_state().vKEY = KeyAction{kKcLocal, 11, 0, 0};
  RunKeyAction();
  EXPECT_EQ(s5250_model().level, 0);
  // A shown error would have put 0x2A here and raised the level to 1.
  EXPECT_EQ(s5250_model().ps[pos(25, 1)], 0);
}

}  // namespace
}  // namespace kbdtest
