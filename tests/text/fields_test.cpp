// Text structured fields: a page built from real field bytes, each field
// type's rules and error numbers, and the state model operations they use.
#include "text_fixture.h"

namespace texttest {
namespace {

// ---- The page --------------------------------------------------------------

TEST_F(TextTest, PageBuildsTheTextScreen) {
  // Positions in these tests are 0-based cell offsets, (row - 1) * 80 + (column - 1), while rows
  // in the format and row records count from 1. Row 3 column 5 is therefore 2 * 80 + 4 = 164, the
  // cell that holds the 'T'.
  load_page();
  EXPECT_TRUE(TextModeIsOn());
  EXPECT_TRUE(t().modes.FormatDefined);
  const TextScreenFormat& f = t().format;
  EXPECT_EQ(f.FirstTextRow, 3);
  EXPECT_EQ(f.LastTextRow, 24);
  EXPECT_EQ(f.StatusRow, 1);
  EXPECT_EQ(f.ScaleRow, 2);
  EXPECT_EQ(f.PromptRow, 24);
  EXPECT_EQ(row_codes(3), "    The quick brown fox");
  EXPECT_EQ(row_codes(5), "    the lazy dog.");
  for (int r = 1; r <= 25; ++r) {
    EXPECT_EQ(text_row(r).RowNumber, r);
    EXPECT_EQ(text_row(r).NonText, r < 3 || r > 5) << "row " << r;
  }
  EXPECT_EQ(text_row(4).LineNumber, 2);
  EXPECT_EQ(t().display[2 * 80 + 4], 'T');
  EXPECT_EQ(t().display[2 * 80 + 60], ' ');
  // Unlocked by the write, cursor on row 3 column 5.
  EXPECT_FALSE(IsKeyboardLocked());
  EXPECT_EQ(t().TextCursor, 2 * 80 + 4);
  EXPECT_EQ(m().cursor, 2 * 80 + 4);
  EXPECT_EQ(t().HostTextPosition, 2 * 80 + 4);
  EXPECT_EQ(t().document_lines, 2);
  EXPECT_EQ(LeftMarginPos(3), 2 * 80 + 4);
  EXPECT_EQ(RightMarginPos(3), 2 * 80 + 69);
  EXPECT_TRUE(LineFormatHasKind(3, 3));
  EXPECT_EQ(PitchEntryCount(0), 1);
}

TEST_F(TextTest, FieldErrorBecomesNegativeResponse) {
  // Define Text Screen Format with byte 6 bit 7 clear: value error 8.
  const Bytes r = interpret(sf(0x34, {0x00, 0x00, 0x40}));
  // The length 0x0E counts the whole 14-byte record: a ten-byte header with 0x80 in byte 7, then
  // four bytes that report the error. interpret yields this reply, while parse, used by most later
  // tests, gives the bare error number.
  EXPECT_EQ(to_hex(r), "00 0e 12 a0 00 00 04 80 00 00 10 05 01 12");
  EXPECT_FALSE(TextModeIsOn());
}

// No fields are passed to interpret, yet that is enough to end text mode, drop the format and the
// pending read, and wipe the cell attributes. The next test ends text mode by another command that
// leaves the attributes alone.
TEST_F(TextTest, ClearUnitEndsTextMode) {
  load_page();
  t().attrs[200].has_char = true;
  SetPendingRead();
  interpret(Bytes{});
  EXPECT_FALSE(TextModeIsOn());
  EXPECT_FALSE(t().modes.FormatDefined);
  EXPECT_FALSE(t().attrs[200].has_char);
  EXPECT_FALSE(IsReadPending());
  // Host tables survive.
  EXPECT_EQ(t().table_ids[kTablePitch][0], 0x00);
}

TEST_F(TextTest, ClearFormatTableEndsTextModeKeepingTheCells) {
  load_page();
  t().attrs[200] = CellAttr{0x02, true, 0x40, true};
  SetPendingRead();
  const uint8_t before = m().ps[2 * 80 + 8];
  // The record is spelled out by hand, a ten-byte header and the two-byte command 0x04 0x50, so
  // that nothing else in it could touch the screen. Its length field, 0x0C, counts all 12 bytes.
  const Bytes cft = {0x00, 0x0C, 0x12, 0xA0, 0x00, 0x00, 0x04, 0x00, 0x00, kOpPut, 0x04, 0x50};
  ASSERT_GE(s5250_interpret(cft), 0);
  EXPECT_FALSE(TextModeIsOn());
  EXPECT_FALSE(IsReadPending());
  EXPECT_FALSE(t().modes.FormatDefined);
  // Only the format goes: the screen and the cells' attributes stay.
  EXPECT_EQ(m().ps[2 * 80 + 8], before);
  EXPECT_TRUE(t().attrs[200].has_char);
  EXPECT_EQ(t().attrs[200].char_attr, 0x02);
  EXPECT_TRUE(t().attrs[200].has_word);
}

// ---- Walk ------------------------------------------------------------------

struct WalkCase {
  const char* name;
  Bytes fields;
  int error;
};

// A field starts with a two-byte length that counts itself, then a class byte and a type byte.
// "0020 d930 00" claims 32 bytes where 5 exist, and "0005 d9" is too short to hold even that head,
// although the field before it was good. The last two cases show types that are refused until a
// suitable format has been defined.
TEST_F(TextTest, WalkChecksEveryFieldAgainstTheData) {
  const std::vector<WalkCase> cases = {
      {"unknown type", sf(0x38, {0x00}), kTextErrType},
      {"zero length", hex("0000 d930"), kTextErrLength},
      {"length beyond the data", hex("0020 d930 00"), kTextErrLength},
      {"three bytes left", cat({sf(0x30, {0x01}), hex("0005 d9")}), kTextErrLength},
      {"needs a format", sf(0x32, {0x00, 0x80, 0x00, 0x00}), kTextErrNoFormat},
      {"key masks need no-local-wrap", sf(0x3B, {0, 0, 0}), kTextErrNoFormat},
  };
  for (const auto& c : cases) {
    // The fixture is rebuilt by hand for each case, because a format, table or text mode left by
    // an accepted field would change the outcome of the next one.
    SetUp();
    EXPECT_EQ(parse(c.fields), c.error) << c.name;
  }
}

// ---- Host tables -----------------------------------------------------------

struct TableCase {
  const char* name;
  Bytes field;
  int error;
  uint8_t slot0_id;     // afterwards
  uint8_t first_byte;   // slot 0's first byte afterwards
};

// How a table fails decides what is left of the old one. A bad entry leaves 0 in the slot's first
// byte, so the slot reads as empty. A field refused for its total size leaves the old 0x44 in
// place. Sending the id that is already loaded returns 0 without looking at the entries, which is
// why the lone 0xEE causes no length error.
TEST_F(TextTest, HostTables) {
  // An entry's length byte counts itself: 0x05 covers the length, 0x20 and the three letters.
  const Bytes audit = cat({{0x05, 0x20}, ebc("ABC")});
  const std::vector<TableCase> cases = {
      {"audit loads", sf(0x30, cat({{0x01}, audit})), 0, 0x01, 0x05},
      {"audit entry too short", sf(0x30, {0x01, 0x01, 0x20}), kTextErrLength, 0x00, 0x00},
      {"audit entry longer than the field", sf(0x30, {0x01, 0x09, 0x20, 0xC1}), kTextErrLength,
       0x00, 0x00},
      {"audit field too long", sf(0x30, Bytes(513, 0x02)), kTextErrLength, 0x00, 0x44},
      {"same id again is ignored", sf(0x30, {0x00, 0xEE}), 0, 0x00, 0x44},
      {"id 0xFF empties both", sf(0x30, {0xFF}), 0, 0xFF, 0x00},
      {"key 0", sf(0x31, {0x01, 0x03, 0x00, 0x01}), kTextErrValue, 0x00, 0x00},
      {"key 30", sf(0x31, {0x01, 0x03, 30, 0x01}), kTextErrValue, 0x00, 0x00},
      {"action 0", sf(0x31, {0x01, 0x03, 0x05, 0x00}), kTextErrValue, 0x00, 0x00},
      {"action 8", sf(0x31, {0x01, 0x03, 0x05, 0x08}), kTextErrValue, 0x00, 0x00},
      {"action 7 on key 251", sf(0x31, {0x01, 0x03, 251, 0x07}), kTextErrValue, 0x00, 0x00},
      {"action 7 on key 252", sf(0x31, {0x01, 0x03, 252, 0x07}), 0, 0x01, 0x03},
      {"message entry", sf(0x39, {0x01, 0x04, 0x00, 0x72, 0xC1}), 0, 0x01, 0x04},
      {"message entry of 2", sf(0x39, {0x01, 0x02, 0x00}), kTextErrLength, 0x00, 0x00},
      {"pitch entry of 4", sf(0x3A, {0x01, 0x04, 1, 2, 3}), kTextErrLength, 0x00, 0x00},
      {"pitch table of 12 entries", sf(0x3A, cat({{0x01}, Bytes(60, 0x05)})), 0, 0x01, 0x05},
      // 13 entries would not fit the 64-byte slot with its end byte.
      {"pitch table of 13 entries", sf(0x3A, cat({{0x01}, Bytes(65, 0x05)})), kTextErrLength,
       0x00, 0x44},
  };
  for (const auto& c : cases) {
    SetUp();
    // Slot 0 of every kind starts loaded with id 0 and an entry beginning 0x44.
    for (int k = 0; k < 4; ++k) {
      t().table_ids[k][0] = 0x00;
      t().tables[k][0][0] = 0x44;
    }
    // Byte 3 is the field type, after two length bytes and the class byte. It selects the table
    // kind in the order 0x30, 0x31, 0x39, 0x3A.
    const int kind = c.field[3] == 0x30 ? 0 : c.field[3] == 0x31 ? 1 : c.field[3] == 0x39 ? 2 : 3;
    EXPECT_EQ(parse(c.field), c.error) << c.name;
    EXPECT_EQ(t().table_ids[kind][0], c.slot0_id) << c.name;
    EXPECT_EQ(t().tables[kind][0][0], c.first_byte) << c.name;
  }
}

// The id 0x81 goes to slot 1, where the ids 0x00 and 0x01 of the other tests go to slot 0. Two
// entries of 5 bytes fill bytes 0 to 9, so byte 10 must be the zero that ends the table;
// PitchEntryCount finds 2 entries here and 0 in the untouched slot.
TEST_F(TextTest, HostTableEntriesEndWithZero) {
  ASSERT_EQ(parse(sf(0x3A, cat({{0x81, 0x05}, ebc("10  "), {0x05}, ebc("12  ")}))), 0);
  EXPECT_EQ(t().table_ids[kTablePitch][1], 0x81);
  EXPECT_EQ(PitchEntryCount(1), 2);
  EXPECT_EQ(t().tables[kTablePitch][1][10], 0x00);
  EXPECT_EQ(PitchEntryCount(0), 0);
}

// ---- Define Text Screen Format --------------------------------------------

struct FormatCase {
  const char* name;
  Bytes body;
  int error;
  // Left at 0 for refused fields, whose rows are never compared.
  int first = 0, last = 0, prompt = 0, status = 0, scale = 0;
};

// The body starts at byte 4 of the field. Byte 6 needs 0x80 plus a status choice: 0x40 puts status
// and scale on rows 1 and 2 with text from row 3, while 0x20 gives text rows 1 to 24 and the
// prompt on row 25. Byte 8 is the number of text rows, so 10 rows from row 3 end at 12, and from
// row 5 at 14. The status and scale rows that follow count only when the low digit of byte 6 is
// high enough: 9 takes them, 8 ignores them.
TEST_F(TextTest, DefineTextScreenFormat) {
  const std::vector<FormatCase> cases = {
      {"no status rows", {0x00, 0x00, 0xA0}, 0, 1, 24, 25, 0, 0},
      {"status rows", {0x00, 0x00, 0xC0}, 0, 3, 24, 24, 1, 2},
      {"length 8", {0x00, 0x00, 0xC0, 0x00}, kTextErrLength},
      {"byte 4 set", {0x01, 0x00, 0xC0}, kTextErrValue},
      {"bit 7 of byte 6 clear", {0x00, 0x00, 0x40}, kTextErrValue},
      {"neither status bit", {0x00, 0x00, 0x80}, kTextErrValue},
      {"margin span with no local wrap", {0x00, 0x88, 0xC0}, kTextErrValue},
      {"flag 56 alone", {0x00, 0x40, 0xC0}, kTextErrValue},
      {"flags 56 and 55", {0x00, 0xE0, 0xC0}, kTextErrValue},
      {"ten text rows", {0x00, 0x00, 0xC0, 0x00, 10}, 0, 3, 12, 24, 1, 2},
      {"four text rows", {0x00, 0x00, 0xC0, 0x00, 4}, kTextErrValue},
      {"more rows than the default", {0x00, 0x00, 0xC0, 0x00, 23}, kTextErrValue},
      {"status and scale rows taken at level 9",
       {0x00, 0x00, 0xC9, 0x00, 10, 20, 21}, 0, 3, 12, 24, 20, 21},
      {"status and scale rows skipped at level 8",
       {0x00, 0x00, 0xC8, 0x00, 10, 20, 21}, 0, 3, 12, 24, 1, 2},
      {"status row inside the text rows", {0x00, 0x00, 0xC9, 0x00, 10, 5, 2}, kTextErrValue},
      {"scale row beyond the screen", {0x00, 0x00, 0xC9, 0x00, 10, 1, 40}, kTextErrValue},
      {"left area too wide", {0x00, 0x00, 0xC0, 0x00, 10, 1, 2, 76}, kTextErrValue},
      {"left area with no local wrap", {0x00, 0x08, 0xC0, 0x00, 10, 1, 2, 4}, kTextErrValue},
      {"pitch column 0", {0x00, 0x00, 0xC0, 0x00, 10, 1, 2, 0, 0}, kTextErrValue},
      {"pitch column 77", {0x00, 0x00, 0xC0, 0x00, 10, 1, 2, 0, 77}, kTextErrValue},
      {"first text row 5", {0x00, 0x00, 0xC0, 0x00, 10, 1, 2, 0, 15, 5}, 0, 5, 14, 24, 1, 2},
      {"first text row below the default", {0x00, 0x00, 0xC0, 0x00, 10, 1, 2, 0, 15, 2},
       kTextErrValue},
      {"rows past the screen", {0x00, 0x00, 0xC0, 0x00, 20, 1, 2, 0, 15, 6}, kTextErrValue},
  };
  for (const auto& c : cases) {
    SetUp();
    EXPECT_EQ(parse(sf(0x34, c.body)), c.error) << c.name;
    // A refused format must leave text mode off, not half set up.
    EXPECT_EQ(TextModeIsOn(), c.error == 0) << c.name;
    if (c.error) continue;
    const TextScreenFormat& f = t().format;
    EXPECT_EQ(f.FirstTextRow, c.first) << c.name;
    EXPECT_EQ(f.LastTextRow, c.last) << c.name;
    EXPECT_EQ(f.PromptRow, c.prompt) << c.name;
    EXPECT_EQ(f.StatusRow, c.status) << c.name;
    EXPECT_EQ(f.ScaleRow, c.scale) << c.name;
    // Defining a format locks the keyboard; a later Write Text Screen with the unlock bit releases
    // it.
    EXPECT_TRUE(IsKeyboardLocked()) << c.name;
  }
}

// Bit 0x04 of byte 5 keeps the codes on the screen, though the row records are reset either way.
// The second definition lacks the bit, so the row is emptied and the cursor returns to 0.
TEST_F(TextTest, KeepContentsKeepsThePlanes) {
  load_page();
  ASSERT_EQ(parse(sf(0x34, {0x00, 0x04, 0xC0})), 0);
  EXPECT_EQ(row_codes(3), "    The quick brown fox");
  EXPECT_TRUE(text_row(3).NonText);  // row records start afresh anyway
  ASSERT_EQ(parse(sf(0x34, {0x00, 0x00, 0xC0})), 0);
  EXPECT_EQ(row_codes(3), "");
  EXPECT_EQ(t().TextCursor, 0);
}

// ---- Define Scale Line -----------------------------------------------------

struct ScaleCase {
  const char* name;
  Bytes formats;    // the line formats behind the 8-byte head
  int error;
  uint8_t shift = 0;
};

// A line format is a length byte, a flag byte and an id, followed by pairs of column and kind.
// Kind 1 is the left margin, 2 the right margin and 12 a pitch entry, given by its index in place
// of a column; kinds run from 1 to 12. The left margin must be at least 2 and the right margin at
// most 79. Tab stops need a gap, so 10 and 12 pass where 10 and 11 do not, and one before the left
// margin is refused, while kind 11 may stand there.
TEST_F(TextTest, DefineScaleLine) {
  const std::vector<ScaleCase> cases = {
      {"left margin at area + 2", {0x05, 0x00, 0x01, 2, 1}, 0},
      {"left margin at area + 1", {0x05, 0x00, 0x01, 1, 1}, kTextErrValue},
      {"right margin at 79", {0x07, 0x00, 0x01, 5, 1, 79, 2}, 0},
      {"right margin at 80", {0x07, 0x00, 0x01, 5, 1, 80, 2}, kTextErrValue},
      {"left after right", {0x07, 0x00, 0x01, 50, 2, 60, 1}, kTextErrValue},
      {"two pitch pairs", {0x07, 0x00, 0x01, 1, 12, 1, 12}, kTextErrValue},
      {"pitch index beyond the table", {0x05, 0x00, 0x01, 2, 12}, kTextErrValue},
      {"pitch index in the table", {0x05, 0x00, 0x01, 1, 12}, 0},
      {"kind 0", {0x05, 0x00, 0x01, 5, 0}, kTextErrValue},
      {"kind 13", {0x05, 0x00, 0x01, 5, 13}, kTextErrValue},
      {"low flag bits", {0x05, 0x01, 0x01, 5, 1}, kTextErrValue},
      {"flags 0x80 0x40 0x20", {0x05, 0xE0, 0x01, 5, 1}, 0},
      {"odd pair area", {0x06, 0x00, 0x01, 5, 1, 9}, kTextErrLength},
      {"format longer than the field", {0x09, 0x00, 0x01, 5, 1}, kTextErrLength},
      {"format of 2 bytes", {0x02, 0x00}, kTextErrLength},
      {"tab stops", {0x0B, 0x00, 0x01, 5, 1, 10, 3, 12, 4, 70, 2}, 0},
      {"tab stop right after a tab stop", {0x09, 0x00, 0x01, 5, 1, 10, 3, 11, 4}, kTextErrValue},
      {"tab stop before the left margin", {0x07, 0x00, 0x01, 2, 3, 5, 1}, kTextErrValue},
      {"kind 11 then left margin", {0x07, 0x00, 0x01, 2, 11, 5, 1}, 0},
      {"scale shift at the limit", {}, 0, 177},
      {"scale shift beyond the limit", {}, kTextErrValue, 178},
  };
  for (const auto& c : cases) {
    SetUp();
    // Exactly one pitch entry is loaded, which makes pitch index 1 valid and index 2 the first one
    // out of range.
    ASSERT_EQ(parse(cat({sf(0x3A, cat({{0x00, 0x05}, ebc("10  ")})), sf(0x34, {0x00, 0x00, 0xC0})})),
              0);
    const Bytes field = sf(0x35, cat({{0x00, 0x00, 0x00, c.shift}, c.formats}));
    EXPECT_EQ(parse(field), c.error) << c.name;
    if (c.error) {
      // A refused field must leave no line format behind. The check starts at byte 1 because byte
      // 0 holds the scale shift, not a format.
      for (size_t i = 1; i < t().line_formats.size(); ++i)
        ASSERT_EQ(t().line_formats[i], 0) << c.name << " byte " << i;
    } else {
      EXPECT_EQ(t().line_formats[0], c.shift) << c.name;
      for (size_t i = 0; i < c.formats.size(); ++i)
        EXPECT_EQ(t().line_formats[1 + i], c.formats[i]) << c.name;
      // The formats lie one after another from byte 1, and a zero where the next length byte would
      // be ends them.
      EXPECT_EQ(t().line_formats[1 + c.formats.size()], 0) << c.name;
    }
  }
}

// Byte 0 is the scale shift, so 399 bytes of formats fill bytes 1 to 399 and the closing zero
// lands on byte 400. The last format occupies bytes 397 to 399 with its id in the third, hence the
// 132 at 399.
TEST_F(TextTest, LargestScaleLineFits) {
  ASSERT_EQ(parse(sf(0x34, {0x00, 0x00, 0xC0})), 0);
  // 399 bytes of line formats: 133 formats of 3 bytes.
  Bytes formats;
  for (int i = 0; i < 133; ++i) formats.insert(formats.end(), {0x03, 0x00, static_cast<uint8_t>(i)});
  ASSERT_EQ(parse(sf(0x35, cat({{0x00, 0x00, 0x00, 0x00}, formats}))), 0);
  EXPECT_EQ(t().line_formats[399], 132);
  EXPECT_EQ(t().line_formats[400], 0);
}

// The result points at the format's length byte, so index 2 is its id and index 3 the column of
// its first pair. Id 2 is found with column 8. An id that is not there falls back to the first
// format instead of failing, so a caller that needs an exact match must compare the id itself.
TEST_F(TextTest, FindLineFormat) {
  ASSERT_EQ(parse(sf(0x34, {0x00, 0x00, 0xC0})), 0);
  EXPECT_EQ(FindLineFormat(7)[0], 0);  // no formats: the empty first record
  ASSERT_EQ(parse(sf(0x35, {0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x01, 5, 1, 0x05, 0x40, 0x02,
                            8, 1})),
            0);
  EXPECT_EQ(FindLineFormat(2)[3], 8);
  EXPECT_EQ(FindLineFormat(9)[2], 1);   // unknown id: the first format
  EXPECT_EQ(t().ShownLineFormat, 0);
}

// ---- Write Text Screen -----------------------------------------------------

struct WriteCase {
  const char* name;
  Bytes field;
  int error;
};

// The field may stop after byte 7 or go on with a two-byte cursor row and a two-byte column; a
// length of 10 cuts the cursor in half and is refused. Row records follow. The status row is
// refused as text but accepted when flags2 marks it as non-text (0x20), and a left-area row (0x40)
// must lie below row 2. A line number may appear twice only when the second row has a different
// sub number.
TEST_F(TextTest, WriteTextScreenChecks) {
  const Row ok{.row = 6, .line = 9, .data = ebc("x")};
  // Wraps one row in a field that is otherwise valid, so that an error can come only from the row
  // itself.
  auto with = [&](Row r) { return wts(0x80, 0x00, 0x00, 3, 5, {r}); };
  const std::vector<WriteCase> cases = {
      {"cursor row 0", wts(0x80, 0x00, 0x00, 0, 5, {}), kTextErrValue},
      {"cursor column 0", wts(0x80, 0x00, 0x00, 3, 0, {}), kTextErrValue},
      {"cursor row 26", wts(0x80, 0x00, 0x00, 26, 1, {}), kTextErrValue},
      {"cursor column 81", wts(0x80, 0x00, 0x00, 3, 81, {}), kTextErrValue},
      {"length 10", sf(0x36, {0x00, 0x80, 0x00, 0x00, 0x00, 0x03}), kTextErrLength},
      {"byte 5 bit 7 clear", wts(0x00, 0x00, 0x00, 3, 5, {}), kTextErrValue},
      {"byte 5 low bits", wts(0x81, 0x00, 0x00, 3, 5, {}), kTextErrValue},
      {"byte 6 other bits", wts(0x80, 0x10, 0x00, 3, 5, {}), kTextErrValue},
      {"control bit 7", wts(0x80, 0x00, 0x80, 3, 5, {ok}), kTextErrValue},
      {"row record of 14 bytes",
       sf(0x36, cat({{0x00, 0x80, 0x00, 0x00, 0, 3, 0, 5}, {0x00, 0x0E}, Bytes(12, 0)})),
       kTextErrLength},
      {"row record beyond the field",
       sf(0x36, cat({{0x00, 0x80, 0x00, 0x00, 0, 3, 0, 5}, {0x00, 0x20}, Bytes(13, 0)})),
       kTextErrLength},
      {"row 0", with({.row = 0, .line = 9}), kTextErrValue},
      {"row 26", with({.row = 26, .flags2 = 0x20, .line = 9}), kTextErrValue},
      {"status row as text", with({.row = 1, .line = 9}), kTextErrValue},
      {"status row as non-text", with({.row = 1, .flags2 = 0x20}), 0},
      {"left-area row below row 2", with({.row = 25, .flags2 = 0x40}), 0},
      {"left-area row 2", with({.row = 2, .flags2 = 0x40}), kTextErrValue},
      {"unknown escape", with({.row = 6, .line = 9, .data = {0x10, 0x03, 0x81}}), kTextErrValue},
      {"escape cut short", with({.row = 6, .line = 9, .data = {0xC1, 0x10, 0x01}}), kTextErrLength},
      {"character attribute beyond the table",
       with({.row = 6, .line = 9, .data = {0x10, 0x01, 0xA0}}), kTextErrValue},
      {"duplicate line number",
       wts(0x80, 0x00, 0x00, 3, 5, {ok, {.row = 7, .line = 9, .data = ebc("y")}}), kTextErrValue},
      {"inserted row shares the line number",
       wts(0x80, 0x00, 0x00, 3, 5, {ok, {.row = 7, .line = 9, .sub = 1, .data = ebc("y")}}), 0},
  };
  for (const auto& c : cases) {
    SetUp();
    // This format has text rows 3 to 24, with status on row 1 and scale on row 2; the row cases
    // depend on those limits.
    ASSERT_EQ(parse(sf(0x34, {0x00, 0x00, 0xC0})), 0);
    EXPECT_EQ(parse(c.field), c.error) << c.name;
  }
}

// The line numbers are compared only after the rows have been written. An error from this field
// therefore does not mean the screen is unchanged: both rows hold their text and row 7 already
// counts as a text row.
TEST_F(TextTest, DuplicateRowsAreStoredBeforeTheError) {
  ASSERT_EQ(parse(sf(0x34, {0x00, 0x00, 0xC0})), 0);
  EXPECT_EQ(parse(wts(0x80, 0x00, 0x00, 3, 5,
                      {{.row = 6, .line = 9, .data = ebc("one")},
                       {.row = 7, .line = 9, .data = ebc("two")}})),
            kTextErrValue);
  EXPECT_EQ(row_codes(6), "one");
  EXPECT_EQ(row_codes(7), "two");
  EXPECT_FALSE(text_row(7).NonText);
}

// The host position and the operator's cursor are separate values. Row 4 column 7 gives 3 * 80 + 6
// = 246 for the host position at once, but the cursor moves there only with the unlock. From then
// on the operator owns the cursor, and a later write leaves it where it is.
TEST_F(TextTest, WriteTextScreenCursorAndUnlock) {
  ASSERT_EQ(parse(sf(0x34, {0x00, 0x00, 0xC0})), 0);
  ASSERT_TRUE(IsKeyboardLocked());
  // Keep-cursor bit: only the host position changes.
  ASSERT_EQ(parse(wts(0x80, 0x00, 0x40, 4, 7, {})), 0);
  EXPECT_EQ(t().HostTextPosition, 3 * 80 + 6);
  EXPECT_EQ(t().TextCursor, 0);
  // Length 8 with the unlock bit: the cursor goes to the host position.
  int status = 0;
  // The subscriber captures nothing and so reaches the local count through a static pointer. The
  // pointer is good only while this test runs, so the event must not be raised after it returns.
  static int* counter;
  counter = &status;
  text_events().status_due.subscribe([](void*) { ++*counter; });
  t().modes.AidWaiting = true;
  ASSERT_EQ(parse(sf(0x36, {0x00, 0x80, 0x00, 0x08})), 0);
  EXPECT_EQ(t().TextCursor, 3 * 80 + 6);
  EXPECT_FALSE(IsKeyboardLocked());
  EXPECT_FALSE(t().modes.AidWaiting);
  EXPECT_EQ(status, 1);
  // Unlocked: a new cursor sets only the host position.
  ASSERT_EQ(parse(wts(0x80, 0x00, 0x00, 5, 1, {})), 0);
  EXPECT_EQ(t().HostTextPosition, 4 * 80);
  EXPECT_EQ(t().TextCursor, 3 * 80 + 6);
}

TEST_F(TextTest, PromptModeCursor) {
  ASSERT_EQ(parse(sf(0x34, {0x00, 0x00, 0xC0})), 0);
  // In prompt mode the row decides which value the write sets: the prompt row moves only the
  // cursor, another row only the host position. The keyboard is still locked from the format
  // definition, so the lock is not what holds the cursor back in the second write.
  t().modes.PromptMode = true;
  ASSERT_EQ(parse(wts(0x80, 0x00, 0x00, 24, 3, {})), 0);  // the prompt row: cursor only
  EXPECT_EQ(t().TextCursor, 23 * 80 + 2);
  EXPECT_EQ(t().HostTextPosition, 0);
  ASSERT_EQ(parse(wts(0x80, 0x00, 0x00, 4, 3, {})), 0);   // another row: host position only
  EXPECT_EQ(t().TextCursor, 23 * 80 + 2);
  EXPECT_EQ(t().HostTextPosition, 3 * 80 + 2);
  // Writing the prompt row ends prompt mode.
  ASSERT_EQ(parse(wts(0x80, 0x00, 0x00, 4, 3, {{.row = 24, .flags2 = 0x20}})), 0);
  EXPECT_FALSE(t().modes.PromptMode);
}

// The has_ flags say that the attribute was set at this very cell. A value without its flag was
// carried over from an earlier cell.
struct CellCase {
  const char* name;
  Bytes data;
  int cell;                    // column of the cell checked
  uint8_t code, char_attr, word_attr;
  bool has_char, has_word;
};

// Escapes fill no cell: after 0x10 0x01 0x85 the code 0xC1 still lands in column 0, with character
// attribute 0x05. An attribute code such as 0x22 does fill a cell and sets the attribute there.
// The mark 0x1D fills none: it puts 0x80 on the cell that comes next, then 0x04 on the start of
// the word before it. In "ab cd" that is column 3, since the walk back stops at the blank. If the
// cell just before the mark is a delimiter, that cell itself gets the 0x04.
TEST_F(TextTest, RowDataCells) {
  const std::vector<CellCase> cases = {
      {"plain code", ebc("ab"), 1, 0x82, 0, 0, false, false},
      {"character attribute", {0x10, 0x01, 0x85, 0xC1}, 0, 0xC1, 0x05, 0, true, false},
      {"carried to the next cell", {0x10, 0x01, 0x85, 0xC1, 0xC2}, 1, 0xC2, 0x05, 0, false, false},
      {"underscore begin", {0x10, 0x02, 0x81, 0xC1}, 0, 0xC1, 0, 0x20, false, true},
      {"underscore end", {0x10, 0x02, 0x82, 0xC1}, 0, 0xC1, 0, 0x40, false, true},
      {"word value from a save", {0x10, 0x02, 0x84, 0xC1}, 0, 0xC1, 0, 0x80, false, true},
      {"other word value", {0x10, 0x02, 0x99, 0xC1}, 0, 0xC1, 0, 0x00, false, true},
      {"attribute code", {0xC1, 0x22, 0xC2}, 1, 0x22, 0x02, 0, true, false},
      {"attribute code after an escape", {0x10, 0x01, 0x84, 0x22}, 0, 0x22, 0x04, 0, true, false},
      // "ab cd" then the end-of-word mark on the cell after "cd".
      {"end of word", {0x81, 0x82, 0x40, 0x83, 0x84, 0x1D}, 5, 0x00, 0, 0x80, false, true},
      {"start of the marked word", {0x81, 0x82, 0x40, 0x83, 0x84, 0x1D}, 3, 0x83, 0, 0x04, false,
       true},
      {"the word before is not marked", {0x81, 0x82, 0x40, 0x83, 0x84, 0x1D}, 0, 0x81, 0, 0,
       false, false},
      {"mark after a delimiter", {0x81, 0x40, 0x1D}, 1, 0x40, 0, 0x04, false, true},
      {"mark at the row start", {0x1D, 0x81}, 0, 0x81, 0, 0x80, false, true},
  };
  for (const auto& c : cases) {
    SetUp();
    ASSERT_EQ(parse(sf(0x34, {0x00, 0x00, 0xC0})), 0);
    ASSERT_EQ(parse(wts(0x80, 0x00, 0x00, 3, 1, {{.row = 6, .line = 1, .data = c.data}})), 0)
        << c.name;
    const int p = 5 * 80 + c.cell;
    EXPECT_EQ(m().ps[p], c.code) << c.name;
    EXPECT_EQ(t().attrs[p].char_attr, c.char_attr) << c.name;
    EXPECT_EQ(t().attrs[p].word_attr, c.word_attr) << c.name;
    EXPECT_EQ(t().attrs[p].has_char, c.has_char) << c.name;
    EXPECT_EQ(t().attrs[p].has_word, c.has_word) << c.name;
  }
}

TEST_F(TextTest, EndOfWordWalkStopsAtTheRowStart) {
  ASSERT_EQ(parse(sf(0x34, {0x00, 0x00, 0xC0})), 0);
  // Row 5 ends in a word; row 6 starts with one and the mark: the walk
  // must not reach back into row 5.
  ASSERT_EQ(parse(wts(0x80, 0x00, 0x00, 3, 1,
                      {{.row = 5, .line = 1, .data = Bytes(80, 0xC1)},
                       {.row = 6, .line = 2, .data = {0x10, 0x02, 0x81, 0xC2, 0xC3, 0x1D}}})),
            0);
  EXPECT_FALSE(t().attrs[5 * 80 - 1].has_word);
  // The start-of-word mark 0x04 is added to the underscore begin 0x20 already in the cell, giving
  // 0x24. Overwriting it would lose the underscore.
  EXPECT_EQ(t().attrs[5 * 80].word_attr, 0x24);
}

// Only the cell with its own character attribute shows 0xAB. The next cell merely inherits the
// attribute and keeps its letter, and the cell holding the attribute code 0x22 shows a blank.
TEST_F(TextTest, ShowAttrMarksEscapedCells) {
  ASSERT_EQ(parse(sf(0x34, {0x00, 0x00, 0xC0})), 0);
  t().ShowAttr = true;
  ASSERT_EQ(parse(wts(0x80, 0x00, 0x00, 3, 1,
                      {{.row = 6, .line = 1, .data = {0x10, 0x01, 0x82, 0xC1, 0xC2, 0x22}}})),
            0);
  EXPECT_EQ(t().display[5 * 80], 0xAB);
  EXPECT_EQ(t().display[5 * 80 + 1], 'B');
  EXPECT_EQ(t().display[5 * 80 + 2], ' ');
}

// The value 0x80 in flags2 empties the whole row before the data is stored. The three new codes
// reach only column 2, so without the clearing the old text and the attribute at column 10 would
// remain.
TEST_F(TextTest, ClearRowDropsTheRow) {
  load_page();
  t().attrs[2 * 80 + 10].has_char = true;
  ASSERT_EQ(parse(wts(0x80, 0x00, 0x00, 3, 1, {{.row = 3, .flags2 = 0x80, .line = 1,
                                                .data = ebc("new")}})),
            0);
  EXPECT_EQ(row_codes(3), "new");
  EXPECT_FALSE(t().attrs[2 * 80 + 10].has_char);
  EXPECT_EQ(t().display[2 * 80 + 10], ' ');
}

// ---- Pending operations, special characters, key masks, read ----------------

struct SimpleCase {
  const char* name;
  Bytes field;
  int error;
};

// Each type accepts only certain lengths: pending operations 7 or 14, special characters 7 or 9,
// read text screen 8. The special character must not be 0x40, though its neighbour 0x41 and the
// low code 0x1F are accepted. A pending position must lie on a text row, with a column from 1 to
// 80.
TEST_F(TextTest, SmallFields) {
  const std::vector<SimpleCase> cases = {
      {"pending ops of 7", sf(0x33, {0x00, 0x81, 0x02}), 0},
      {"pending ops of 8", sf(0x33, {0x00, 0x81, 0x02, 0x00}), kTextErrLength},
      {"pending ops byte 4", sf(0x33, {0x01, 0x00, 0x00}), kTextErrValue},
      {"pending ops byte 6 bit 0", sf(0x33, {0x00, 0x00, 0x03}), kTextErrValue},
      {"pending ops byte 6 bit 3 alone", sf(0x33, {0x00, 0x00, 0x08}), kTextErrValue},
      {"pending ops of 14", sf(0x33, {0x00, 0x40, 0xC2, 1, 2, 3, 0, 3, 0, 5}), 0},
      {"pending row non-text", sf(0x33, {0x00, 0x40, 0xC2, 1, 2, 3, 0, 1, 0, 5}), kTextErrValue},
      {"pending row 0", sf(0x33, {0x00, 0x40, 0xC2, 1, 2, 3, 0, 0, 0, 5}), kTextErrValue},
      {"pending column 0", sf(0x33, {0x00, 0x40, 0xC2, 1, 2, 3, 0, 3, 0, 0}), kTextErrValue},
      {"pending column 81", sf(0x33, {0x00, 0x40, 0xC2, 1, 2, 3, 0, 3, 0, 81}), kTextErrValue},
      {"special of 7", sf(0x37, {0x00, 0x00, 0x00}), 0},
      {"special 0x40", sf(0x37, {0x00, 0x00, 0x00, 0x01, 0x40}), kTextErrValue},
      {"special 0x41", sf(0x37, {0x00, 0x00, 0x00, 0x01, 0x41}), 0},
      {"special 0x1F", sf(0x37, {0x00, 0x00, 0x00, 0x01, 0x1F}), 0},
      {"special byte 7", sf(0x37, {0x00, 0x00, 0x00, 0x02, 0x41}), kTextErrValue},
      {"special of 8", sf(0x37, {0x00, 0x00, 0x00, 0x01}), kTextErrLength},
      {"read text screen", sf(0x32, {0x00, 0x80, 0x00, 0x00}), 0},
      {"read text screen value", sf(0x32, {0x00, 0x00, 0x00, 0x00}), kTextErrValue},
      {"read text screen of 9", sf(0x32, {0x00, 0x80, 0x00, 0x00, 0x00}), kTextErrLength},
  };
  for (const auto& c : cases) {
    SetUp();
    // Needed for the pending positions: a bare format definition leaves its rows marked non-text,
    // and row 3 would then be refused.
    load_page();
    EXPECT_EQ(parse(c.field), c.error) << c.name;
  }
}

// Bytes 5 and 6 carry the mode and block flags, bytes 7 to 9 are stored as they come, and the row
// and column after them stay 1-based. The modes are applied before the position is checked, so a
// refused field still changes them.
TEST_F(TextTest, PendingOperationsState) {
  load_page();
  ASSERT_EQ(parse(sf(0x33, {0x00, 0xFD, 0xF2, 7, 8, 9, 0, 4, 0, 6})), 0);
  const PendingOperations& p = t().pending;
  EXPECT_TRUE(t().modes.Insert);
  EXPECT_TRUE(s5250_state_word(m()) & kStInsert);
  EXPECT_TRUE(t().modes.FindMode);
  EXPECT_TRUE(t().modes.Block3 && t().modes.Block5 && t().modes.Block4);
  EXPECT_TRUE(p.HostDeletesBlocks && p.BlockStarted && p.ReportBlockDone && p.HostContinuesFind &&
              p.KeepInsertOnReset && p.BlockPendingHost);
  EXPECT_EQ(p.PendingBytes, (std::array<uint8_t, 3>{7, 8, 9}));
  EXPECT_EQ(p.PendingRow, 4);
  EXPECT_EQ(p.PendingColumn, 6);
  // Find mode off clears the block flags; a bad position leaves the record
  // but keeps insert and find mode.
  EXPECT_EQ(parse(sf(0x33, {0x00, 0x00, 0xF2, 7, 8, 9, 0, 1, 0, 6})), kTextErrValue);
  // The second field has byte 5 at zero, which switches insert and the block flags off even though
  // its non-text row 1 then makes the field fail. The stored row stays 4.
  EXPECT_FALSE(t().modes.Insert);
  EXPECT_FALSE(t().modes.Block3);
  EXPECT_EQ(t().pending.PendingRow, 4);
}

// After three zero bytes each mask is a length that counts itself, then a type byte with exactly
// one of 0x80 and 0x40. A 0x80 mask is 2 bytes long, while a 0x40 mask may carry data, as the one
// of 4 bytes with 1 and 2 does.
TEST_F(TextTest, KeyMasks) {
  const std::vector<SimpleCase> cases = {
      {"empty", sf(0x3B, {0, 0, 0}), 0},
      {"two masks", sf(0x3B, {0, 0, 0, 0x02, 0x80, 0x04, 0x40, 1, 2}), 0},
      {"both type bits", sf(0x3B, {0, 0, 0, 0x02, 0xC0}), kTextErrValue},
      {"no type bit", sf(0x3B, {0, 0, 0, 0x02, 0x00}), kTextErrValue},
      {"0x80 of length 3", sf(0x3B, {0, 0, 0, 0x03, 0x80, 0}), kTextErrLength},
      {"one byte left", sf(0x3B, {0, 0, 0, 0x02}), kTextErrLength},
      {"0x40 past the field", sf(0x3B, {0, 0, 0, 0x04, 0x40}), kTextErrLength},
      {"too long", sf(0x3B, Bytes(14, 0)), kTextErrLength},
  };
  for (const auto& c : cases) {
    SetUp();
    // Bit 0x08 of byte 5 selects no local wrap. Key masks are refused without it, and the cases
    // would then fail before their own rule was tested.
    ASSERT_EQ(parse(sf(0x34, {0x00, 0x08, 0xC0})), 0);
    EXPECT_EQ(parse(c.field), c.error) << c.name;
  }
}

// ---- State model operations --------------------------------------------------

struct RefreshCase {
  const char* name;
  CellAttr first, second;
  uint8_t char_attr, word_attr;  // of the second cell afterwards
};

// A cell takes over each attribute from the cell before it unless it has its own. The two are
// judged separately, so a cell with its own character attribute 7 still inherits the word
// attribute 0x20. The end-of-word bit 0x80 belongs to one cell and is dropped on the way: 0xA0
// arrives as 0x20.
TEST_F(TextTest, RefreshCellsCarriesAttributesForward) {
  const std::vector<RefreshCase> cases = {
      {"neither flag", {5, true, 0xA0, true}, {}, 5, 0x20},
      {"own character attribute", {5, true, 0x20, true}, {7, true, 0, false}, 7, 0x20},
      {"own word attribute", {5, true, 0x80, true}, {0, false, 0x40, true}, 5, 0x40},
      {"end-of-word mark not carried", {5, true, 0x80, true}, {}, 5, 0x00},
      {"both flags untouched", {5, true, 0x20, true}, {1, true, 0, true}, 1, 0x00},
  };
  for (const auto& c : cases) {
    SetUp();
    t().attrs[10] = c.first;
    t().attrs[11] = c.second;
    t().attrs[12] = CellAttr{};
    RefreshCells(10, 3);
    EXPECT_EQ(t().attrs[11].char_attr, c.char_attr) << c.name;
    EXPECT_EQ(t().attrs[11].word_attr, c.word_attr) << c.name;
    // Cell 12 has no flags and must match cell 11 rather than cell 10, which shows that values
    // pass on cell by cell.
    EXPECT_EQ(t().attrs[12].char_attr, c.char_attr) << c.name;
    EXPECT_EQ(t().display[12], ' ') << c.name;
  }
}

// The codes 0x20 to 0x3F are delimiters as a block and are checked by the second loop; outside it
// only the ten listed codes count. The loop variable is an int because a uint8_t would never reach
// 256.
TEST_F(TextTest, WordDelimiters) {
  std::vector<int> found;
  for (int c = 0; c < 256; ++c) {
    if (IsWordDelimiter(static_cast<uint8_t>(c)) && (c < 0x20 || c > 0x3F)) found.push_back(c);
  }
  EXPECT_EQ(found, (std::vector<int>{0x00, 0x02, 0x05, 0x06, 0x0C, 0x1A, 0x1E, 0x1F, 0x40, 0x41}));
  for (int c = 0x20; c <= 0x3F; ++c) EXPECT_TRUE(IsWordDelimiter(static_cast<uint8_t>(c)));
}

// The code 0x22 is drawn as a blank until ShowAttr is on, and then as whatever host_to_pc gives
// for it.
TEST_F(TextTest, DisplayFromCodesShowAttr) {
  m().ps[0] = 0x22;
  m().ps[1] = 0xC1;
  DisplayFromCodes(0, 2);
  EXPECT_EQ(t().display[0], ' ');
  EXPECT_EQ(t().display[1], 'A');
  t().ShowAttr = true;
  DisplayFromCodes(0, 2);
  EXPECT_EQ(t().display[0], m().host_to_pc[0x22]);
}

TEST_F(TextTest, InvalidateCellsRectangles) {
  // Static because the subscriber captures nothing, and cleared because it would keep its
  // rectangles if the test were repeated.
  static std::vector<std::array<int, 4>> rects;
  rects.clear();
  text_events().cells_changed.subscribe([](void*, int r0, int c0, int r1, int c1) {
    rects.push_back({r0, c0, r1, c1});
  });
  InvalidateCells(85, 3);
  InvalidateCells(78, 5);
  // A rectangle is first row, first column, last row and the column after the last, counted from
  // 0. Cell 85 is row 1 column 5, so 3 cells give columns 5 up to 8. Cells 78 to 82 cross a row
  // end, and the result widens to the full width of both rows.
  EXPECT_EQ(rects, (std::vector<std::array<int, 4>>{{1, 5, 1, 8}, {0, 0, 1, 80}}));
}

}  // namespace
}  // namespace texttest
