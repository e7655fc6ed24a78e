// Text reply and text save: golden bytes of a small edited page, the rows
// a reply chooses, renumbering, and save -> restore -> save.
#include "text_fixture.h"

namespace texttest {
namespace {

// Checks, byte by byte, the records text mode builds for the host, both replies and saves. The
// tests feed structured fields through the fixture, change cells and row marks directly, then let
// BuildTextReply, AppendRowText, FinishTextRecord or SaveTextScreen fill the one record buffer in
// the text state, which this helper copies out. A reply is built only once a read is pending, and
// the buffer must be emptied with ResetTextRecord before it takes another.
Bytes record_bytes() {
  const auto r = TextRecord();
  return Bytes(r.begin(), r.end());
}

// Parsing this field leaves a read pending, or answers at once with an AID that is already
// waiting. A failed ASSERT ends only this helper, so the calling test runs on.
void read_text_screen() { ASSERT_EQ(ParseTextFields(sf(0x32, {0x00, 0x80, 0x00, 0x00})), 0); }

// The lengths nest: row 4 has a 15-byte header and 20 bytes of text, 0x23 in all; 12 leading bytes
// make the field 0x2f; the 10-byte header, 3 bytes of cursor and AID and the closing 18 bytes
// bring the record to 78, or 0x4e.
TEST_F(TextTest, ReplyGoldenBytes) {
  load_page();
  // The operator typed 'J' over 'j' and gave 'u' a character attribute 5
  // and the underscore-end word attribute.
  const int row4 = 3 * 80;
  // The page's rows begin with four blanks, so the first letter sits at column index 4.
  m().ps[row4 + 4] = 0xD1;
  // Character attribute 5 goes out as 10 01 85, with 0x80 added, and word attribute 0x40 as 10 02
  // 82, both ahead of the cell's own code a4.
  t().attrs[row4 + 5] = CellAttr{0x05, true, 0x40, true};
  // Writing to the planes directly leaves no trace in the row record, and a row without a change
  // mark is left out of the reply.
  MarkRowChanged(row4 + 4, LeftMarginPos(4), RightMarginPos(4));
  read_text_screen();
  ASSERT_TRUE(BuildTextReply(t().TextCursor, 0xF1));
  EXPECT_EQ(to_hex(record_bytes()),
            "00 4e 12 a0 00 00 04 00 00 02 "   // header, opcode of the last host record
            "03 05 f1 "                        // cursor row 3 column 5, Enter
            "00 2f d9 32 00 d0 00 00 00 03 00 05 "  // Read Text Screen, host position 3/5
            "00 23 18 00 00 04 00 00 00 00 02 00 00 00 01 "  // row 4 header
            "40 40 40 40 d1 10 01 85 10 02 82 a4 94 97 a2 40 96 a5 85 99 "
            // Pending Data: its length field says 16 while 18 bytes go.
            "00 10 d9 38 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
  // Building the reply uses up the row's change marks and the pending read, and locks the keyboard
  // until the host answers.
  EXPECT_FALSE(text_row(4).Changed);
  EXPECT_FALSE(text_row(4).ChangedInRange);
  EXPECT_TRUE(IsKeyboardLocked());
  EXPECT_FALSE(IsReadPending());
  ResetTextRecord();
  EXPECT_TRUE(TextRecord().empty());
  // An empty record still counts the room reserved for its header, so its length goes back to the
  // header size and not to 0.
  EXPECT_EQ(t().record_length, static_cast<uint32_t>(kTextHeaderSize));
}

// Without changed rows the Read Text Screen field is just its 12 leading bytes, and the record is
// 10 + 3 + 12 + 18 = 43 bytes, 0x2b.
TEST_F(TextTest, ReplyWithoutChangedRows) {
  load_page();
  read_text_screen();
  ASSERT_TRUE(BuildTextReply(t().TextCursor, 0xF3));
  EXPECT_EQ(to_hex(record_bytes()),
            "00 2b 12 a0 00 00 04 00 00 02 03 05 f3 00 0c d9 32 00 d0 00 00 00 03 00 05 "
            "00 10 d9 38 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
}

// With no read pending BuildTextReply returns true but builds nothing: the automatic AID is
// dropped, while an operator's key is remembered and the keyboard stays unlocked.
TEST_F(TextTest, AidWaitsForTheNextRead) {
  load_page();
  ASSERT_TRUE(BuildTextReply(t().TextCursor, kTextAidAuto));
  EXPECT_FALSE(t().modes.AidWaiting);
  EXPECT_TRUE(TextRecord().empty());
  ASSERT_TRUE(BuildTextReply(t().TextCursor, 0xF3));  // Help
  EXPECT_TRUE(t().modes.AidWaiting);
  EXPECT_TRUE(TextRecord().empty());
  EXPECT_FALSE(IsKeyboardLocked());
  // The cursor moves after the key was pressed. The reply shows row 5, column 10, so the position
  // is taken when the read arrives.
  MoveTextCursor(4 * 80 + 9);
  read_text_screen();
  EXPECT_FALSE(t().modes.AidWaiting);
  const Bytes r = record_bytes();
  ASSERT_GE(r.size(), 13u);
  EXPECT_EQ(r[10], 5);
  EXPECT_EQ(r[11], 10);
  EXPECT_EQ(r[12], 0xF3);
}

// A false return means the buffer still holds an unsent reply. That record must stay untouched,
// and the new AID waits instead of being lost.
TEST_F(TextTest, NoNewReplyOverAnUnsentOne) {
  load_page();
  read_text_screen();
  ASSERT_TRUE(BuildTextReply(t().TextCursor, 0xF1));
  const Bytes first = record_bytes();
  // The first reply consumed its read. Setting another leaves the unsent record as the only reason
  // for the refusal.
  SetPendingRead();
  EXPECT_FALSE(BuildTextReply(t().TextCursor, 0xF3));
  EXPECT_EQ(record_bytes(), first);
  EXPECT_TRUE(t().modes.AidWaiting);
}

// Row numbers here are 1-based; sent lists the rows expected in the record, in order.
struct WindowCase {
  const char* name;
  std::vector<int> changed;
  int cursor_row;
  uint8_t aid;
  std::vector<int> sent;
};

// An operator's AID sends every changed row. The automatic results fit a span of six consecutive
// rows, taken from the first changed row or back from the last: with 3, 4, 5, 10 and 12 changed,
// rows 3 to 8 give 3, 4, 5 and rows 7 to 12 give 10, 12.
TEST_F(TextTest, RowsAReplySends) {
  const std::vector<WindowCase> cases = {
      {"every changed row", {3, 9, 20}, 3, 0xF1, {3, 9, 20}},
      {"auto, cursor low: from the first", {3, 4, 5, 10, 12}, 5, kTextAidAuto, {3, 4, 5}},
      {"auto, cursor high: up to the last", {3, 4, 5, 10, 12}, 3, kTextAidAuto, {10, 12}},
      {"auto, six rows at most", {4, 5, 6, 7, 8, 9, 10}, 12, kTextAidAuto, {4, 5, 6, 7, 8, 9}},
      {"auto, last below 6", {1, 3, 5}, 3, kTextAidAuto, {1, 3, 5}},
      {"auto, nothing changed", {}, 12, kTextAidAuto, {}},
  };
  for (const auto& c : cases) {
    // Each case needs a fresh session, because the unsent record of the case before would make
    // BuildTextReply refuse.
    SetUp();
    load_page();
    for (int r : c.changed) text_row(r).Changed = true;
    read_text_screen();
    ASSERT_TRUE(BuildTextReply((c.cursor_row - 1) * 80, c.aid)) << c.name;
    const Bytes rec = record_bytes();
    std::vector<int> sent;
    // The field starts at byte 13, after the header, cursor and AID, and its rows at 13 + 12 = 25.
    // Each row record opens with its own total length, which leads to the next one; byte 5 is the
    // low half of the row number.
    size_t at = 25;
    const size_t field_end = 13 + static_cast<size_t>(rec[13] << 8 | rec[14]);
    while (at < field_end) {
      sent.push_back(rec[at + 5]);
      at += static_cast<size_t>(rec[at] << 8 | rec[at + 1]);
    }
    EXPECT_EQ(sent, c.sent) << c.name;
    for (int r : c.sent) EXPECT_FALSE(text_row(r).Changed) << c.name;
    // An automatic reply leaves the operator free to go on typing.
    EXPECT_EQ(IsKeyboardLocked(), c.aid != kTextAidAuto) << c.name;
  }
}

TEST_F(TextTest, InsertedRowFoldsIntoTheLineNumbers) {
  ASSERT_EQ(interpret(cat({sf(0x34, {0x00, 0x00, 0xC0}),
                           wts(0x80, 0x20, 0x08, 3, 1,
                               {{.row = 3, .line = 1, .data = ebc("one")},
                                {.row = 4, .line = 1, .sub = 2, .data = ebc("inserted")},
                                {.row = 5, .line = 2, .data = ebc("two")}})})),
            Bytes{});
  // Only the inserted row is marked, yet the unmarked row 5 is renumbered as well.
  text_row(4).Changed = true;
  read_text_screen();
  ASSERT_TRUE(BuildTextReply(0, 0xF1));
  EXPECT_EQ(text_row(3).LineNumber, 1);
  EXPECT_EQ(text_row(4).LineNumber, 2);
  EXPECT_EQ(text_row(4).SubNumber, 0);
  EXPECT_EQ(text_row(5).LineNumber, 3);
  // The record carries the numbers as they were.
  const Bytes rec = record_bytes();
  // In a row record, bytes 9 and 10 hold the line number and byte 11 the sub-number.
  EXPECT_EQ(rec[25 + 10], 1);
  EXPECT_EQ(rec[25 + 11], 2);
}

// The int in attrs is a column counted from 0; text is the exact expected output for the row.
struct RowTextCase {
  const char* name;
  Bytes codes;                       // from column 0
  std::vector<std::pair<int, CellAttr>> attrs;
  Bytes text;
};

// A null is dropped only if no code or attribute follows. With an attribute in column 2, the bare
// null in column 1 stays too, giving C1 00, then the escape 10 01 81, then 00.
TEST_F(TextTest, RowText) {
  const std::vector<RowTextCase> cases = {
      {"trailing nulls dropped", {0xC1, 0xC2}, {}, {0xC1, 0xC2}},
      {"null inside kept", {0xC1, 0x00, 0xC2}, {}, {0xC1, 0x00, 0xC2}},
      {"trailing null with an attribute kept", {0xC1}, {{2, {0x01, true, 0, false}}},
       {0xC1, 0x00, 0x10, 0x01, 0x81, 0x00}},
      {"both escapes, character first", {0xC1}, {{0, {0x05, true, 0x40, true}}},
       {0x10, 0x01, 0x85, 0x10, 0x02, 0x82, 0xC1}},
      {"marked end of word", {0xC1}, {{0, {0, false, 0x84, true}}}, {0x10, 0x02, 0x84, 0xC1}},
      {"underscore pair", {0xC1}, {{0, {0, false, 0x60, true}}}, {0x10, 0x02, 0x00, 0xC1}},
      {"empty row", {}, {}, {}},
  };
  for (const auto& c : cases) {
    SetUp();
    ASSERT_EQ(parse(sf(0x34, {0x00, 0x00, 0xC0})), 0);
    const int start = 5 * 80;
    for (size_t i = 0; i < c.codes.size(); ++i) m().ps[start + i] = c.codes[i];
    for (const auto& [col, a] : c.attrs) t().attrs[start + col] = a;
    // The row text is appended right behind the room for the header, which is where the comparison
    // below starts.
    t().record_length = kTextHeaderSize;
    const int n = AppendRowText(6);
    EXPECT_EQ(n, static_cast<int>(c.text.size())) << c.name;
    EXPECT_EQ(Bytes(t().record.begin() + kTextHeaderSize, t().record.begin() + kTextHeaderSize + n),
              c.text)
        << c.name;
  }
}

// A cell costs 7 bytes here, its code and two 3-byte escapes, so a row takes 15 + 132 * 7 = 939
// bytes and the whole reply 26335.
TEST_F(TextTest, LargestReplyIsSentWhole) {
  // 28 rows of 132 cells, each with a code and both attribute escapes.
  ASSERT_EQ(interpret(sf(0x34, {0x00, 0x00, 0xA0}), kOpPut, true), Bytes{});
  for (int p = 0; p < 28 * 132; ++p) {
    m().ps[p] = 0xC1;
    t().attrs[p] = CellAttr{0x01, true, 0x20, true};
  }
  for (int r = 1; r <= 28; ++r) text_row(r).Changed = true;
  read_text_screen();
  ASSERT_TRUE(BuildTextReply(0, 0xF1));
  const uint32_t want = 10 + 3 + 12 + 28 * (15 + 132 * 7) + 18;
  ASSERT_EQ(TextRecord().size(), want);
  EXPECT_EQ(static_cast<uint32_t>(TextRecord()[0] << 8 | TextRecord()[1]), want);
  // The closing Pending Data field is 18 bytes long, so its class and type sit 16 and 15 bytes
  // before the end. Finding them there shows that nothing was cut off.
  EXPECT_EQ(TextRecord()[want - 16], 0xD9);
  EXPECT_EQ(TextRecord()[want - 15], 0x38);
  ResetTextRecord();
  m().record_opcode = kOpSave;
  const uint32_t saved = SaveTextScreen();
  // A save of the same full screen is larger than the reply, which makes it the tighter test of
  // the buffer's capacity.
  EXPECT_GT(saved, want);
  EXPECT_LE(saved, static_cast<uint32_t>(kTextRecordCapacity));
}

// An append is all or nothing: 3 bytes into 2 free ones fail and leave the length alone, 2 bytes
// fill the buffer exactly, and then even 1 is refused.
TEST_F(TextTest, RecordNeverGrowsPastItsBuffer) {
  t().record_length = kTextRecordCapacity - 2;
  const uint8_t three[3] = {1, 2, 3};
  EXPECT_FALSE(AppendToTextRecord(three, 3));
  EXPECT_EQ(t().record_length, static_cast<uint32_t>(kTextRecordCapacity - 2));
  EXPECT_TRUE(AppendToTextRecord(three, 2));
  EXPECT_FALSE(AppendToTextRecord(three, 1));
}

// flags2 is the value expected in byte 8 of the finished header.
struct HeaderCase {
  const char* name;
  uint8_t opcode;
  bool appc;
  uint8_t flags2;
};

// Bit 0x80 in byte 8 needs both a Save opcode and APPC. With no content the length field covers
// just the header, 00 0a.
TEST_F(TextTest, FinishTextRecordHeader) {
  const std::vector<HeaderCase> cases = {
      {"save over APPC", kOpSave, true, 0x80},
      {"save over TN5250", kOpSave, false, 0x00},
      {"put/get over APPC", kOpPutGet, true, 0x00},
  };
  for (const auto& c : cases) {
    SetUp();
    m().config.appc = c.appc;
    m().record_opcode = c.opcode;
    // A stale bit 0x80 must go for any opcode but Save.
    s5250Pass().flags2 = c.opcode == kOpSave ? 0x00 : 0x80;
    t().record_length = kTextHeaderSize;
    FinishTextRecord();
    const Bytes r = record_bytes();
    ASSERT_EQ(r.size(), 10u);
    EXPECT_EQ(to_hex(Bytes(r.begin(), r.begin() + 8)), "00 0a 12 a0 00 00 04 00") << c.name;
    EXPECT_EQ(r[8], c.flags2) << c.name;
    EXPECT_EQ(r[9], c.opcode) << c.name;
  }
}

// ---- Save and restore --------------------------------------------------------

Bytes save_now() {
  // The record is emptied first so that an earlier save or reply cannot get in the way; an empty
  // result stands for a failed save.
  ResetTextRecord();
  s5250_model().record_opcode = kOpSave;
  if (SaveTextScreen() == 0) return {};
  return record_bytes();
}

// The saved record handed back by the host as a Restore Screen record.
void restore(Bytes saved) {
  // Byte 9 of the header is the opcode, so changing it alone turns the saved record into a
  // restore.
  saved[9] = kOpRestore;
  ResetTextRecord();
  s5250_model().pending_response_len = 0;
  ASSERT_GE(s5250_interpret(saved), 0);
  ASSERT_EQ(s5250_model().pending_response_len == 14, false) << "negative response";
}

// block marks a block before the save; error_shown sets the mode flag that should come back with
// the keyboard locked.
struct SaveCase {
  const char* name;
  bool appc, wide, insert, keep_insert, block, error_shown;
};

// Comparing two saves covers whatever state the record carries, beyond the fields checked one by
// one.
TEST_F(TextTest, SaveRestoreSaveGivesTheSameBytes) {
  const std::vector<SaveCase> cases = {
      {"plain", false, false, false, false, false, false},
      {"insert kept on reset", false, false, true, true, false, false},
      {"APPC", true, false, true, false, false, false},
      {"wide screen", false, true, false, true, false, false},
      {"marked block", false, false, false, false, true, false},
      {"error shown", false, false, false, false, false, true},
  };
  for (const auto& c : cases) {
    SetUp();
    m().config.appc = c.appc;
    const Bytes response = interpret(page_fields(), kOpPut, c.wide);
    ASSERT_TRUE(response.empty() || response[7] != 0x80) << c.name;
    const int cols = c.wide ? 132 : 80;
    // Some editing: attributes, a changed row, the cursor, modes.
    t().attrs[3 * cols + 6] = CellAttr{0x04, true, 0x20, true};
    t().attrs[3 * cols + 9] = CellAttr{0x00, false, 0x40, true};
    m().ps[4 * cols + 20] = 0xC1;
    MarkRowChanged(4 * cols + 20, LeftMarginPos(5), RightMarginPos(5));
    MoveTextCursor(4 * cols + 21);
    SetInsertMode(c.insert);
    t().pending.KeepInsertOnReset = c.keep_insert;
    if (c.block) {
      ASSERT_EQ(parse(sf(0x33, {0x00, 0x50, 0xC2, 0xC1, 0x00, 0x00, 0, 4, 0, 7})), 0) << c.name;
    }
    if (c.error_shown) t().modes.ErrorShown = true;
    // Copied before the save, since the restore overwrites the live modes.
    const TextModes modes = t().modes;
    const Bytes first = save_now();
    ASSERT_FALSE(first.empty()) << c.name;
    EXPECT_EQ(first[8], c.appc ? 0x80 : 0x00) << c.name;
    restore(first);
    EXPECT_TRUE(TextModeIsOn()) << c.name;
    EXPECT_EQ(t().pending.KeepInsertOnReset, c.keep_insert) << c.name;
    EXPECT_EQ(t().modes.Insert, modes.Insert) << c.name;
    EXPECT_EQ(t().modes.Block3, modes.Block3) << c.name;
    EXPECT_EQ(t().modes.ErrorShown, modes.ErrorShown) << c.name;
    EXPECT_EQ(t().TextCursor, 4 * cols + 21) << c.name;
    EXPECT_EQ(IsKeyboardLocked(), c.error_shown) << c.name;
    EXPECT_EQ(row_codes(4), "    jumps over") << c.name;
    const Bytes second = save_now();
    EXPECT_EQ(to_hex(second), to_hex(first)) << c.name;
  }
}

// Pins the order of the fields in a save, from the front and from the back, so the length of the
// rows between them does not matter.
TEST_F(TextTest, SaveLayout) {
  load_page();
  const Bytes s = save_now();
  ASSERT_GT(s.size(), 40u);
  // Restore Screen in text form, Clear Unit, Write Structured Field.
  EXPECT_EQ(to_hex(Bytes(s.begin() + 10, s.begin() + 17)), "04 12 01 04 40 04 f3");
  // Define Text Screen Format of 14 bytes: never KeepContents.
  EXPECT_EQ(to_hex(Bytes(s.begin() + 17, s.begin() + 31)),
            "00 0e d9 34 00 00 c0 00 16 01 02 00 0f 03");
  // Write Text Screen, locked, the cursor 1-based.
  EXPECT_EQ(to_hex(Bytes(s.begin() + 31, s.begin() + 33 + 10)).substr(6),
            "d9 36 00 80 20 00 00 03 00 05");
  // The tail: pending operations of 7 bytes, scale line, special
  // characters, the unlocking write.
  const Bytes tail(s.end() - (7 + 19 + 9 + 12), s.end());
  // The tail is counted back from the end: 7 + 19 + 9 + 12 = 47 bytes, matching the four length
  // fields 07, 13, 09 and 0c.
  EXPECT_EQ(to_hex(tail),
            "00 07 d9 33 00 00 02 "
            "00 13 d9 35 00 00 00 00 0b 00 01 05 01 0a 03 46 02 01 0c "
            "00 09 d9 37 00 00 00 01 06 "
            "00 0c d9 36 00 80 00 08 00 03 00 05");
}

}  // namespace
}  // namespace texttest
