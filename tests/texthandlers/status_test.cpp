// The status row (state text, line number, pitch) and the scale line, the
// row prompt and the automatic text reply.
#include <cstring>

#include "handlers_fixture.h"

namespace texthandlers {
namespace {

constexpr char kTemplate[] = "....:....1....:....2....:....3....:....4....:....5....:....6....:....7....:....8";

class StatusTest : public Text3Test {};

TEST_F(StatusTest, LineNumberText) {
  struct Case {
    uint16_t half_lines;
    const char* shown;
  };
  const Case cases[] = {
      {24, "12  "}, {25, "12\xBD "}, {2, "1   "}, {3, "1\xBD  "}, {0, "0   "},
      {200, "100 "}, {2000, "1000"}, {20000, "0000"}, {20001, "000\xBD"}, {19999, "999\xBD"},
  };
  for (const Case& c : cases) {
    uint8_t out[4];
    LineNumberText(c.half_lines, out, 0xBD);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 4), c.shown) << c.half_lines;
  }
}

TEST_F(StatusTest, RowsAfterThePageAndAfterMoves) {
  load(table(0x30, 0x00, cat({audit(0xA3, "LOWER T"), audit(0xE3, "UPPER T")})));
  // The page's unlocking write refreshes the status before it counts the
  // page's document lines; the next refresh shows them.
  UpdateTextStatus();
  // Cursor on the 'T' of row 3 (document line 1).
  EXPECT_EQ(display(1, 40, 20), std::string("UPPER T") + std::string(13, ' '));
  EXPECT_EQ(display(1, 75, 4), "1   ");
  EXPECT_EQ(display(1, 14, 4), "10  ");
  std::string scale = std::string(" ") + std::string(kTemplate).substr(0, 79);
  scale[4] = '<';
  scale[9] = 'T';
  scale[69] = '>';
  EXPECT_EQ(display(2), scale);
  EXPECT_EQ(t().attrs[pos(2, 4)].char_attr, 0x10);
  EXPECT_TRUE(t().attrs[pos(2, 4)].has_char);
  EXPECT_EQ(t().attrs[pos(2, 5)].char_attr, 0x00);
  EXPECT_EQ(t().attrs[pos(2, 3)].char_attr, 0x00);
  // The codes of the status rows follow their display characters.
  EXPECT_EQ(m().ps[pos(2, 4)], m().pc_to_host['<']);

  // Row 5 column 8: "the lazy" has a 't' there; two rows further down.
  cursor_to(5, 4);
  UpdateTextStatus();
  EXPECT_EQ(display(1, 40, 20), std::string("LOWER T") + std::string(13, ' '));
  EXPECT_EQ(display(1, 75, 4), "3   ");
  // No entry for the code: the field is empty.
  cursor_to(5, 5);
  UpdateTextStatus();
  EXPECT_EQ(display(1, 40, 20), std::string(20, ' '));
  EXPECT_EQ(m().ps[pos(1, 40)], 0x00);
}

TEST_F(StatusTest, AuditCodeFromTheCellAttributes) {
  struct Case {
    const char* name;
    CellAttr attr;
    const char* text;
  };
  const Case cases[] = {
      {"plain cell: its code", {}, "UPPER T"},
      {"character attribute 0x04", {0x04, true, 0, false}, "BOLD"},
      {"character attribute 0x00", {0x00, true, 0, false}, "NORMAL"},
      {"word underscore", {0, false, 0x20, true}, "UNDER"},
      {"0x04 and word 0x20: mixed", {0x04, true, 0x20, true}, "MIXED"},
  };
  const Bytes tbl = table(0x30, 0x00,
                          cat({audit(0xE3, "UPPER T"), audit(0x24, "BOLD"), audit(0x20, "NORMAL"),
                               audit(9, "UNDER"), audit(16, "MIXED")}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    text_reset();
    text_install_handlers();
    load(tbl);
    t().attrs[pos(3, 4)] = c.attr;
    DrawAuditText(1);
    const std::string want = std::string(c.text) + std::string(20 - std::strlen(c.text), ' ');
    EXPECT_EQ(display(1, 40, 20), want);
  }
  // A cursor outside the text rows uses the raw code, and the pitch of the
  // first text row.
  text_reset();
  text_install_handlers();
  load(tbl);
  m().ps[pos(25, 3)] = 0xE3;
  t().attrs[pos(25, 3)] = CellAttr{0x04, true, 0, false};
  cursor_to(25, 3);
  UpdateTextStatus();
  EXPECT_EQ(display(1, 40, 7), "UPPER T");
  EXPECT_EQ(display(1, 14, 4), "10  ");
}

TEST_F(StatusTest, ScaleLineIsRedrawnOnlyForAnotherLineFormat) {
  // Line format 2: left margin 10 hidden by flag 0x80, right margin 60.
  std::vector<Row> rows = page_rows();
  rows[2].format = 2;
  load({}, rows);
  ASSERT_EQ(parse(sf(0x35, {0x00, 0x00, 0x00, 0x00, 0x0B, 0x00, 0x01, 5, 1, 10, 3, 70, 2, 1, 12,
                            0x09, 0x80, 0x02, 10, 1, 60, 2, 1, 12})),
            0);
  UpdateTextStatus();
  EXPECT_EQ(display(2, 4, 1), "<");
  // Same line format on row 4: the scale row is left as it is.
  t().display[pos(2, 30)] = 'x';
  cursor_to(4, 6);
  UpdateTextStatus();
  EXPECT_EQ(display(2, 30, 1), "x");
  // Row 5 has line format 2: no '<' (flag 0x80), '>' at column 59, and the
  // marks of format 1 are gone with their attributes.
  cursor_to(5, 12);
  UpdateTextStatus();
  EXPECT_EQ(display(2, 30, 1), std::string(1, kTemplate[29]));
  EXPECT_EQ(display(2, 9, 1), std::string(1, kTemplate[8]));
  EXPECT_EQ(display(2, 59, 1), ">");
  EXPECT_EQ(display(2, 69, 1), std::string(1, kTemplate[68]));
  EXPECT_FALSE(t().attrs[pos(2, 4)].has_char);
  EXPECT_EQ(t().attrs[pos(2, 4)].char_attr, 0);
}

// Margin span: the scale starts four columns later and shows nothing
// outside the cursor row's margins; a scale shift that runs past the end of
// the scale shows blanks.
TEST_F(StatusTest, MarginSpanScale) {
  ASSERT_EQ(parse(cat({sf(0x3A, cat({{0x00, 0x05}, ebc("10  ")})), sf(0x34, {0x00, 0xC0, 0xC0}),
                       sf(0x35, {0x00, 0x00, 0x00, 250, 0x0B, 0x00, 0x01, 5, 1, 10, 3, 70, 2, 1, 12}),
                       wts(0x80, 0x20, 0x08, 3, 5, page_rows())})),
            0);
  const std::string scale = display(2);
  EXPECT_EQ(scale.substr(0, 4), "    ");
  EXPECT_EQ(scale[4], '<');
  EXPECT_EQ(scale.substr(5, 6), "....T.");
  EXPECT_EQ(scale.substr(11, 58), std::string(58, ' '));
  EXPECT_EQ(scale[69], '>');
  EXPECT_EQ(scale.substr(70), std::string(10, ' '));
}

TEST_F(StatusTest, StalePitchIndexShowsBlanks) {
  load();
  // The pitch table changes after the scale line named entry 1.
  ASSERT_EQ(parse(sf(0x3A, {0xFF})), 0);
  cursor_to(4, 6);
  UpdateTextStatus();
  EXPECT_EQ(display(1, 14, 4), "    ");
}

TEST_F(StatusTest, NoStatusRowsDrawNothing) {
  ASSERT_EQ(parse(cat({sf(0x34, {0x00, 0x00, 0xA0}),
                       sf(0x35, {0x00, 0x00, 0x00, 0x00, 0x09, 0x00, 0x01, 5, 1, 10, 3, 70, 2}),
                       wts(0x80, 0x20, 0x08, 1, 5, {{.row = 1, .line = 1, .format = 1,
                                                     .data = ebc("    Text")}})})),
            0);
  EXPECT_EQ(t().format.StatusRow, 0);
  EXPECT_EQ(t().format.ScaleRow, 0);
  cursor_to(1, 6);
  UpdateTextStatus();
  EXPECT_EQ(row_codes(2), "");
}

TEST_F(StatusTest, RowPromptRunsOnceAndIsClearedOnLeaving) {
  std::vector<Row> rows = page_rows();
  rows[1].flags3 |= 0x80;  // row 4 prompts
  load(table(0x31, 0x00, command_key(252, 7, "ROW PROMPT")), rows);
  EXPECT_TRUE(traces().empty());
  cursor_to(4, 6);
  UpdateTextStatus();
  EXPECT_TRUE(t().RowPromptShown);
  EXPECT_EQ(display(24, 0, 10), "ROW PROMPT");
  ASSERT_EQ(traces().size(), 1u);
  EXPECT_EQ(traces()[0], "Operator prompt:\r\nROW PROMPT" + std::string(69, ' ') + "\r\n");
  cursor_to(4, 8);
  UpdateTextStatus();
  EXPECT_EQ(traces().size(), 1u);
  cursor_to(5, 6);
  UpdateTextStatus();
  EXPECT_FALSE(t().RowPromptShown);
  EXPECT_EQ(row_codes(24), "");
}

TEST_F(StatusTest, RowPromptWithoutLocalWrapShowsNothing) {
  std::vector<Row> rows = page_rows();
  rows[1].flags3 |= 0x80;
  load(table(0x31, 0x00, command_key(252, 7, "ROW PROMPT")), rows);
  t().format.NoLocalWrap = 1;
  cursor_to(4, 6);
  UpdateTextStatus();
  EXPECT_FALSE(t().modes.ErrorShown);
  EXPECT_FALSE(IsKeyboardLocked());
  EXPECT_EQ(row_codes(24), "");
}

TEST_F(StatusTest, BothEndsChangedSendTheAutomaticReply) {
  load();
  const int first = t().format.FirstTextRow, last = t().format.LastTextRow;
  text_row(first).Changed = true;
  UpdateTextStatus();
  EXPECT_EQ(reply_aid(), 0);
  text_row(last - 1).Changed = true;
  EXPECT_TRUE(RowsNeedAutoReply());
  UpdateTextStatus();
  EXPECT_EQ(reply_aid(), kTextAidAuto);
  // The automatic reply leaves the keyboard as it is.
  EXPECT_FALSE(IsKeyboardLocked());
  text_row(first).Changed = false;
  text_row(first + 1).Changed = true;
  text_row(last).Changed = true;
  EXPECT_TRUE(RowsNeedAutoReply());
}

}  // namespace
}  // namespace texthandlers
