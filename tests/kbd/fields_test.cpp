// Field editing: data keys against each shift type, insert and overwrite,
// the Field Exit family, Dup and Field Mark, the erase functions, cursor
// movement and the guards of the local functions.
#include "kbd_fixture.h"

namespace kbdtest {
namespace {

using Fields = KbdTest;

// Runs single key actions against hand-built input fields and compares the returned code, the
// cells, the cursor and the field's flags with what is expected. Each test adds fields with
// field(), places the cursor, then sends data keys through type() or run() and functions through
// local() or aid(). A result of 0 lets the key through, -1 is a function dropped while the
// keyboard is locked, and other values are operator error codes. All of it works on one shared
// session model, so the loops over case tables call SetUp() again before each case; otherwise
// fields, typed cells and state bits would carry over.
struct DataCase {
  int subclass;
  uint8_t ch;
  // Goes into the first FFW byte whole, although the shift type is just its low three bits: 0x13
  // has to answer like 3 and 0x11 like 1.
  uint8_t shift;
  int expected;  // 0 = accepted
};

TEST_F(Fields, DataKeysAgainstShiftTypes) {
  // EBCDIC codes. 0x7C is '@' in the US code page; it is sent with subclass 4 as the character
  // that is neither minus nor plus.
  const uint8_t A = 0xC1, one = 0xF1, minus = 0x60, plus = 0x4E, sign = 0x7C, comma = 0x6B;
  const DataCase cases[] = {
      // subclass 1: letters
      {1, A, 0, 0}, {1, A, 1, 0}, {1, A, 3, 0x09}, {1, A, 5, 0x24}, {1, A, 7, 0x10}, {1, A, 2, 0},
      // subclass 2: digits
      {2, one, 0, 0}, {2, one, 1, 0x08}, {2, one, 3, 0}, {2, one, 5, 0}, {2, one, 7, 0}, {2, one, 6, 0},
      // subclass 4: signs; the alphabetic field takes only '-', the numeric one '-' and '+'
      {4, minus, 1, 0}, {4, plus, 1, 0x08}, {4, sign, 1, 0x08},
      {4, minus, 3, 0}, {4, plus, 3, 0}, {4, sign, 3, 0x09},
      {4, minus, 5, 0x24}, {4, minus, 7, 0x10}, {4, sign, 0, 0}, {4, sign, 4, 0},
      // subclass 8: blank, comma, period
      {8, comma, 1, 0}, {8, comma, 3, 0}, {8, comma, 5, 0x24}, {8, comma, 7, 0x10}, {8, comma, 0, 0},
      // FFW byte 1 bits beside the shift type do not change the answer
      {1, A, 0x13, 0x09}, {2, one, 0x11, 0x08},
  };
  for (const DataCase& c : cases) {
    SetUp();
    const int f = field(5, 10, 5, c.shift);
    cursor(pos(5, 10));
    // Calls run() and not type(), because type() would look the subclass up in the keyboard
    // library and the case could not choose it.
    const int r = run(kKcData, c.ch, static_cast<uint8_t>(c.subclass));
    SCOPED_TRACE(::testing::Message() << "subclass " << c.subclass << " char " << int(c.ch)
                                      << " shift " << int(c.shift));
    EXPECT_EQ(r, c.expected);
    if (c.expected == 0) {
      EXPECT_EQ(s5250_model().ps[pos(5, 10)], c.ch);
      EXPECT_TRUE(mdt(f));
      EXPECT_TRUE(entered(f));
      EXPECT_EQ(at(), pos(5, 11));
    } else {
      // A refused key must leave no trace: the cell stays null and the field is not marked as
      // modified, so a later read would not send it.
      EXPECT_EQ(s5250_model().ps[pos(5, 10)], 0);
      EXPECT_FALSE(mdt(f));
    }
  }
}

TEST_F(Fields, MonocaseFieldUppercasesLettersOnly) {
  // 0x20 in the second FFW byte is the monocase bit. The keys arrive as 0x81, 0x82 and 0xF1 and
  // are stored as 0xC1, 0xC2 and 0xF1.
  field(5, 10, 5, 0, 0x20);
  cursor(pos(5, 10));
  EXPECT_EQ(type("ab1"), 0);
  EXPECT_EQ(cells(pos(5, 10), 3), ebcdic("AB1"));
}

TEST_F(Fields, KeyGuardsBeforeTheField) {
  field(5, 10, 5);
  cursor(pos(7, 1));
  EXPECT_EQ(type("A"), 0x0005);
  cursor(pos(5, 10));
  word() |= kStCmd;
  EXPECT_EQ(type("A"), 0x0003);
  // Plain assignment, not |=, so that the command bit set above is gone and each refusal is seen
  // on its own.
  word() = kStFieldExit;
  EXPECT_EQ(type("A"), 0x0018);
  word() = kStLocked;
  EXPECT_EQ(type("A"), 0);  // dropped
  // type() gives 0 for an accepted key and for a dropped one alike, so only the cell can tell them
  // apart.
  EXPECT_EQ(s5250_model().ps[pos(5, 10)], 0);
  // The word is still locked here, yet a key of class 3 gets an error code where the data key was
  // silently dropped.
  EXPECT_EQ(run(3, 0), 0x0001);
}

TEST_F(Fields, InsertShiftsRightAndRefusesAFullField) {
  field(5, 10, 5);
  cursor(pos(5, 10));
  ASSERT_EQ(type("ABC"), 0);
  cursor(pos(5, 10));
  ASSERT_EQ(local(28), 0);  // insert on
  EXPECT_TRUE(s5250_model().insert_flag);
  // ABC moves two cells to the right and its C lands in column 14, the last of the five cells. The
  // field is now full, which the next key relies on.
  ASSERT_EQ(type("XY"), 0);
  EXPECT_EQ(cells(pos(5, 10), 5), ebcdic("XYABC"));
  const Bytes before = cells(pos(5, 10), 5);
  cursor(pos(5, 11));
  // One more insert would push the C out of the field. The key is refused as a whole: no cell
  // changes and the cursor does not move.
  EXPECT_EQ(type("Z"), 0x0012);
  EXPECT_EQ(cells(pos(5, 10), 5), before);
  EXPECT_EQ(at(), pos(5, 11));
}

struct ExitCase {
  const char* name;
  // The two FFW bytes passed to field(). In these cases the low three bits of ffw1 are the shift
  // type, and those of ffw2 choose the adjustment: 5 fills with zeros, 6 with blanks, 7 demands a
  // filled field.
  uint8_t ffw1, ffw2;
  int len;
  const char* typed;
  int function;  // 16 Field Exit, 21 Field+, 20 Field-
  int expected;
  const char* cells;  // '_' = null
  // The sign cell lies directly after the `len` cells, at start + len, so the cell comparison does
  // not cover it and it is checked separately.
  int sign;           // expected sign cell, -1 none
};

TEST_F(Fields, FieldExitFamily) {
  const ExitCase cases[] = {
      {"zero fill", 0x00, 0x05, 5, "12", 16, 0, "00012", -1},
      {"blank fill", 0x00, 0x06, 5, "12", 16, 0, "   12", -1},
      {"empty zero fill", 0x00, 0x05, 3, "", 16, 0, "000", -1},
      {"plain field nulls the rest", 0x00, 0x00, 5, "AB", 16, 0, "AB___", -1},
      {"signed Field+", 0x07, 0x00, 4, "12", 21, 0, "  12", 0x40},
      {"signed Field-", 0x07, 0x00, 4, "12", 20, 0, "  12", 0x60},
      {"signed Field Exit", 0x07, 0x05, 4, "7", 16, 0, "0007", 0x40},
      {"Field- numeric nulls the digits after", 0x03, 0x00, 3, "4", 20, 0, "4_\xD0", -1},
      {"Field- alphanumeric", 0x00, 0x00, 3, "A", 20, 0x0016, "A__", -1},
      {"Field- digits only", 0x05, 0x00, 3, "1", 20, 0x0016, "1__", -1},
      {"mandatory fill left half full", 0x00, 0x07, 3, "A", 16, 0x0017, "A__", -1},
  };
  for (const ExitCase& c : cases) {
    SetUp();
    SCOPED_TRACE(c.name);
    const int f = field(5, 10, c.len, c.ffw1, c.ffw2);
    // Gives a successful exit somewhere to go; the cursor check below compares with this field's
    // start.
    const int next = field(6, 10, 3);
    cursor(pos(5, 10));
    ASSERT_EQ(type(c.typed), 0);
    EXPECT_EQ(local(c.function), c.expected);
    Bytes want;
    for (const char* p = c.cells; *p; ++p) {
      // Three kinds of character: '_' becomes a null, a byte from 0x80 up is taken as a finished
      // EBCDIC code, and the rest is converted. The 0xD0 of the Field- case needs the second kind:
      // typing 4 in three cells and pressing Field- gives F4 00 D0, the minus zone in a last cell
      // that was empty.
      if (*p == '_') want.push_back(0);
      else if (static_cast<uint8_t>(*p) >= 0x80) want.push_back(static_cast<uint8_t>(*p));
      else want.push_back(ebcdic(*p));
    }
    EXPECT_EQ(cells(pos(5, 10), c.len), want);
    if (c.sign >= 0) {
      EXPECT_EQ(s5250_model().ps[pos(5, 10) + c.len], c.sign);
    }
    if (c.expected == 0) {
      EXPECT_EQ(at(), s5250_field_start(s5250_model(), next));
      // The exit itself marks the field as modified: the case with nothing typed expects the bit
      // as well. The entered flag goes off again, since an exited field no longer holds back an
      // AID key.
      EXPECT_TRUE(mdt(f));
      EXPECT_FALSE(entered(f));
    }
  }
}

TEST_F(Fields, FieldMinusOnTheLastDigitOfAFullNumericField) {
  // Field exit required: typing to the end keeps the cursor there.
  const int f = field(5, 10, 2, 0x03, 0x40);
  cursor(pos(5, 10));
  ASSERT_EQ(type("45"), 0);
  EXPECT_EQ(at(), pos(5, 11));
  // The state bit, not the cursor position, records that the last cell has been filled. It makes
  // the next data key fail with 0x0018 while Field- is still accepted.
  EXPECT_TRUE(word() & kStFieldExit);
  EXPECT_EQ(type("6"), 0x0018);
  EXPECT_EQ(local(20), 0);
  // Field- works on the last digit in place: 0xF5 keeps its digit half and changes its zone from F
  // to D, giving 0xD5.
  EXPECT_EQ(cells(pos(5, 10), 2), (Bytes{0xF4, 0xD5}));
  EXPECT_FALSE(word() & kStFieldExit);
  // A letter in the last cell cannot take the minus zone.
  SetUp();
  field(5, 10, 2, 0x03, 0x40);
  // The cells and the state bit are set by hand because a numeric field refuses a typed letter
  // with 0x0009.
  s5250_model().ps[pos(5, 10)] = 0xF4;
  s5250_model().ps[pos(5, 11)] = 0xC1;
  cursor(pos(5, 11));
  word() |= kStFieldExit;
  EXPECT_EQ(local(20), 0x0026);
  EXPECT_EQ(s5250_model().ps[pos(5, 11)], 0xC1);
  (void)f;
}

TEST_F(Fields, RightAdjustFieldWaitsForItsExit) {
  field(5, 10, 3, 0, 0x05);
  cursor(pos(5, 10));
  ASSERT_EQ(type("123"), 0);
  EXPECT_EQ(at(), pos(5, 12));
  EXPECT_EQ(type("4"), 0x0018);
  // An AID in an entered, not exited right-adjust field.
  SetUp();
  // Shift type 7 is the signed numeric field, which is right-adjusted even with a second FFW byte
  // of 0.
  field(5, 10, 3, 0x07);
  cursor(pos(5, 10));
  ASSERT_EQ(type("1"), 0);
  EXPECT_EQ(aid(0xF1), 0x0020);
  EXPECT_EQ(local(22), 0x0020);
  EXPECT_EQ(local(24), 0x0020);
  // The refused keys must not leave an AID code behind, or a reply could go out with the field
  // unadjusted.
  EXPECT_EQ(s5250_model().aid, 0);
}

TEST_F(Fields, AutoEnterAtTheLastCell) {
  // 0x80 in the second FFW byte asks for auto enter: B fills the last cell and the Enter code 0xF1
  // appears with no Enter key pressed. The keyboard then locks as after a real Enter.
  field(5, 10, 2, 0, 0x80);
  cursor(pos(5, 10));
  ASSERT_EQ(type("AB"), 0);
  EXPECT_EQ(s5250_model().aid, 0xF1);
  EXPECT_TRUE(word() & kStLocked);
  EXPECT_TRUE(s5250_model().keyboard_inhibited);
}

TEST_F(Fields, MandatoryFillIsCheckedWhenLeavingTheField) {
  field(5, 10, 3, 0, 0x07);
  field(6, 10, 3);
  cursor(pos(5, 10));
  ASSERT_EQ(type("A"), 0);
  // Leaving by a cursor function gives 0x0014, whereas Field Exit on the same kind of field gives
  // 0x0017.
  EXPECT_EQ(local(13), 0x0014);  // field advance
  EXPECT_EQ(at(), pos(5, 11));
  ASSERT_EQ(type("BC"), 0);      // filled: the cursor moves on
  EXPECT_EQ(at(), pos(6, 10));
}

TEST_F(Fields, DupAndFieldMark) {
  const int f = field(5, 10, 4, kFfwDup);
  field(6, 10, 3);
  cursor(pos(5, 11));
  EXPECT_EQ(local(19), 0);
  // Dup fills from the cursor to the field's end, so the first cell, left of the cursor, stays
  // null. Field Mark below stores a single 0x1E.
  EXPECT_EQ(cells(pos(5, 10), 4), (Bytes{0, 0x1C, 0x1C, 0x1C}));
  EXPECT_TRUE(mdt(f));
  EXPECT_EQ(at(), pos(6, 10));
  cursor(pos(5, 10));
  EXPECT_EQ(local(32), 0);
  EXPECT_EQ(s5250_model().ps[pos(5, 10)], 0x1E);
  // Without the enable bit, and with the cursor outside every field.
  cursor(pos(6, 10));
  EXPECT_EQ(local(19), 0x0019);
  EXPECT_EQ(local(32), 0x0019);
  cursor(pos(10, 1));
  EXPECT_EQ(local(19), 0x0005);
  // The cursor is still outside the fields, so -1 in place of 0x0005 shows that the lock is tested
  // before the field is looked up.
  word() = kStLocked;
  EXPECT_EQ(local(19), -1);
}

TEST_F(Fields, EraseFunctions) {
  const int a = field(5, 10, 5, 0x07);
  const int b = field(6, 10, 5);
  const int byp = field(7, 10, 5, kFfwBypass);
  S5250Model& m = s5250_model();
  // Six cells for a field of five: the sixth is the sign cell of the signed numeric field.
  for (int i = 0; i < 6; ++i) m.ps[pos(5, 10) + i] = 0xF1;
  for (int i = 0; i < 5; ++i) m.ps[pos(6, 10) + i] = 0xC1;
  for (int i = 0; i < 5; ++i) m.ps[pos(7, 10) + i] = 0xC2;
  // Erase EOF from the middle; the sign cell becomes a blank.
  cursor(pos(5, 12));
  EXPECT_EQ(local(27), 0);
  EXPECT_EQ(cells(pos(5, 10), 6), (Bytes{0xF1, 0xF1, 0, 0, 0, 0x40}));
  EXPECT_TRUE(mdt(a));
  // Erase Input: every input field, the sign cell too; bypass fields stay.
  m.home = static_cast<uint16_t>(pos(5, 10));
  cursor(pos(6, 12));
  word() |= kStFieldExit;
  EXPECT_EQ(local(6), 0);
  EXPECT_EQ(cells(pos(5, 10), 6), Bytes(6, 0));
  EXPECT_EQ(cells(pos(6, 10), 5), Bytes(5, 0));
  EXPECT_EQ(cells(pos(7, 10), 5), Bytes(5, 0xC2));
  // Nothing was typed into this field and its cells were written directly, so the modified bit
  // comes from Erase Input.
  EXPECT_TRUE(mdt(b));
  EXPECT_FALSE(mdt(byp));
  EXPECT_EQ(at(), pos(5, 10));
  EXPECT_FALSE(word() & kStFieldExit);
  // Erase to line end stops at the row's end.
  SetUp();
  // Columns 78 to 80 of row 5 and the first three cells of row 6. Erasing from column 79 clears
  // two cells and leaves the three on the next row.
  field(5, 78, 6);
  for (int i = 0; i < 6; ++i) s5250_model().ps[pos(5, 78) + i] = 0xC1;
  cursor(pos(5, 79));
  EXPECT_EQ(local(62), 0);
  EXPECT_EQ(cells(pos(5, 78), 6), (Bytes{0xC1, 0, 0, 0xC1, 0xC1, 0xC1}));
}

TEST_F(Fields, DeleteAndBackspace) {
  const int f = field(5, 10, 5);
  field(3, 10, 4);
  cursor(pos(5, 10));
  ASSERT_EQ(type("ABCD"), 0);
  cursor(pos(5, 11));
  EXPECT_EQ(local(4), 0);
  EXPECT_EQ(cells(pos(5, 10), 5), ebcdic("ACD__"));
  EXPECT_TRUE(entered(f));
  // Delete left the cursor on column 11, so this removes the A in column 10, closes the gap and
  // steps the cursor back.
  EXPECT_EQ(local(31), 0);  // delete left
  EXPECT_EQ(cells(pos(5, 10), 5), ebcdic("CD___"));
  EXPECT_EQ(at(), pos(5, 10));
  // Backspace at a field's start goes to the previous field's end.
  EXPECT_EQ(local(15), 0);
  EXPECT_EQ(at(), pos(3, 13));
}

struct MoveCase {
  const char* name;
  int from;
  int function;
  int to;
};

// Positions run from 0 to 1919 and wrap there, not into row 25. The fast moves go three cells:
// 1918 + 3 wraps to 1, and 1 - 3 wraps to 1918. Three rows up from position 80 is 80 - 240 + 1920
// = 1760, the start of row 23.
TEST_F(Fields, CursorMovesAndWraps) {
  const MoveCase cases[] = {
      {"up from the first row", pos(1, 5), 7, pos(24, 5)},
      {"down from the last row", pos(24, 5), 8, pos(1, 5)},
      {"left from 0", 0, 9, pos(24, 80)},
      {"right from the last display cell", pos(24, 80), 11, 0},
      {"fast right across the end", pos(24, 79), 12, 1},
      {"fast left", pos(1, 2), 10, pos(24, 80) - 1},
      {"three rows up", pos(2, 1), 29, pos(23, 1)},
      {"three rows down", pos(23, 1), 30, pos(2, 1)},
      {"field advance without fields", pos(10, 10), 13, pos(1, 1)},
      {"field backspace without fields", pos(10, 10), 18, pos(1, 1)},
  };
  for (const MoveCase& c : cases) {
    SetUp();
    SCOPED_TRACE(c.name);
    cursor(c.from);
    EXPECT_EQ(local(c.function), 0);
    EXPECT_EQ(at(), c.to);
  }
}

TEST_F(Fields, FieldMovesFollowTheFieldTable) {
  field(3, 10, 5);
  field(3, 40, 5, kFfwBypass);
  field(8, 20, 5);
  field(12, 5, 5);
  S5250Model& m = s5250_model();
  m.home = static_cast<uint16_t>(pos(3, 10));
  cursor(pos(3, 12));
  EXPECT_EQ(local(13), 0);  // the bypass field is skipped
  EXPECT_EQ(at(), pos(8, 20));
  EXPECT_EQ(local(17), 0);  // new line: the first field below this row
  EXPECT_EQ(at(), pos(12, 5));
  EXPECT_EQ(local(13), 0);  // wraps to the first field
  EXPECT_EQ(at(), pos(3, 10));
  cursor(pos(8, 23));
  EXPECT_EQ(local(18), 0);  // field backspace: to its own start first
  EXPECT_EQ(at(), pos(8, 20));
  EXPECT_EQ(local(18), 0);
  // The bypass field at (3, 40) lies between the two and is skipped backwards too.
  EXPECT_EQ(at(), pos(3, 10));
  s5250_model().ps[pos(8, 20)] = 0xC1;
  s5250_model().ps[pos(8, 21)] = 0xC2;
  cursor(pos(8, 20));
  EXPECT_EQ(local(40), 0);  // field end: after the last character
  EXPECT_EQ(at(), pos(8, 22));
  EXPECT_EQ(local(34), 0);
  EXPECT_EQ(at(), pos(8, 20));
  cursor(pos(20, 1));
  EXPECT_EQ(local(34), 0x0005);
  EXPECT_EQ(local(40), 0x0005);
}

TEST_F(Fields, HomeAtHomeSendsRecordBackspace) {
  field(3, 10, 5);
  s5250_model().home = static_cast<uint16_t>(pos(3, 10));
  cursor(pos(10, 1));
  EXPECT_EQ(local(5), 0);
  EXPECT_EQ(at(), pos(3, 10));
  EXPECT_EQ(s5250_model().aid, 0);
  // The cursor now stands on the home position, so the same key no longer moves it but sets an AID
  // code.
  EXPECT_EQ(local(5), 0);
  EXPECT_EQ(s5250_model().aid, 0xF8);
}

struct GuardCase {
  int function;
  uint16_t word;
  bool in_field;
  int expected;
};

TEST_F(Fields, LocalFunctionGuards) {
  const GuardCase cases[] = {
      {3, kStLocked, true, -1},      {3, kStCmd, true, 0x0003},   {28, kStLocked, true, -1},
      {28, kStCmd, true, 0x0003},    {4, kStLocked, true, -1},    {4, 0, false, 0x0005},
      {6, kStLocked, true, -1},      {6, kStSysReq, true, 0x0006}, {27, kStCmd, true, 0x0003},
      {27, 0, false, 0x0005},        {16, kStCmd, true, 0x0003},  {16, 0, false, 0x0005},
      {20, kStSysReq, true, 0x0006}, {23, kStSysReq, true, 0x0006}, {23, kStCmd, true, 0x0003},
      {25, kStSysReq, true, 0x0006}, {11, kStLocked, true, -1},   {11, kStCmd, true, 0x0003},
      {32, kStSysReq, true, 0x0006}, {31, 0, false, 0x0005},      {26, 0, true, 0},
      {45, 0, true, 0},
  };
  for (const GuardCase& c : cases) {
    SetUp();
    SCOPED_TRACE(::testing::Message() << "function " << c.function << " word " << c.word);
    // The Dup bit is set so that function 32 cannot fail with 0x0019 for want of it.
    field(5, 10, 5, kFfwDup);
    cursor(c.in_field ? pos(5, 11) : pos(9, 1));
    // The system request state is set up with level 1 and the cursor on row 25, which replaces the
    // position chosen by in_field.
    if (c.word == kStSysReq) {
      s5250_model().level = 1;
      cursor(pos(25, 2));
    }
    word() = c.word;
    EXPECT_EQ(local(c.function), c.expected);
  }
}

TEST_F(Fields, InsertModeAndItsStatus) {
  S5250Model& m = s5250_model();
  const uint32_t before = m.status_changes;
  EXPECT_EQ(local(3), 0);
  EXPECT_TRUE(word() & kStInsert);
  EXPECT_TRUE(m.insert_flag);
  EXPECT_EQ(m.status_changes, before + 1);
  EXPECT_EQ(local(28), 0);  // toggle off
  EXPECT_FALSE(word() & kStInsert);
  EXPECT_FALSE(m.insert_flag);
  // Turns insert on once more, so that the reset has something to clear in both the flag and the
  // state word.
  EXPECT_EQ(local(28), 0);
  EXPECT_EQ(ResetKeyboardState(), 0);
  EXPECT_FALSE(m.insert_flag);
  EXPECT_FALSE(word() & kStInsert);
}

}  // namespace
}  // namespace kbdtest
