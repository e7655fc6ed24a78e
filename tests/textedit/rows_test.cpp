// New rows opened by scrolling the text area, line numbers between
// neighbours (also past line 255), and tab fields aligned at their stops.
#include "edit_fixture.h"

namespace edittest {
namespace {

// Rows of 32 columns, text rows 2-7, prompt row 8.
class Rows : public EditTest {
 protected:
  void SetUp() override {
    EditTest::SetUp();
    screen(9, 32, 2, 7, 8);
    line_format(1, {{3, 1}, {28, 2}});
    for (int r = 2; r <= 7; ++r) text_row_set(r, "~~row" + std::to_string(r), 1, static_cast<uint16_t>(r));
  }
};

TEST_F(Rows, OpensRowBelowByScrollingDown) {
  int kind = 0;
  ASSERT_TRUE(InsertTextRow(3, kind, 0));
  EXPECT_EQ(kind, kScrollDown);
  EXPECT_EQ(view(3), "~~row3");
  EXPECT_EQ(view(4), "");
  EXPECT_EQ(view(5), "~~row4");
  EXPECT_EQ(view(7), "~~row6");  // the last row's text is dropped
  // Records follow their rows but keep the screen row number.
  EXPECT_EQ(text_row(5).LineNumber, 4);
  EXPECT_EQ(text_row(5).RowNumber, 5);
  EXPECT_EQ(LineSequence(4), 3u * 256 + 128);
  check_planes();
}

TEST_F(Rows, LastRowScrollsTheRowsAboveUp) {
  t().document_lines = 4;
  text_row(2).LineSpacing = 2;
  int kind = 0;
  ASSERT_TRUE(InsertTextRow(7, kind, 0));
  EXPECT_EQ(kind, kScrollUp);
  EXPECT_EQ(view(2), "~~row3");
  EXPECT_EQ(view(6), "~~row7");
  EXPECT_EQ(view(7), "");
  EXPECT_EQ(t().document_lines, 6);
  check_planes();
}

TEST_F(Rows, MarginSpanMovesOnlyTheTextBetweenMargins) {
  t().format.MarginSpan = true;
  for (int r = 2; r <= 7; ++r) write(r, std::string(2, static_cast<char>('0' + r)) + "row" + std::to_string(r));
  int kind = 0;
  ASSERT_TRUE(InsertTextRow(3, kind, 0));
  EXPECT_EQ(view(3), "33row3");
  EXPECT_EQ(view(4), "");
  EXPECT_EQ(view(5), "55row4");  // the cells before the margin stay with the screen row
  EXPECT_EQ(view(7), "77row6");
  check_planes();
}

TEST_F(Rows, NoRowWhenBothEndsHoldChanges) {
  struct Case {
    int row;
    bool first_changed, last_changed;
    bool ok;
  };
  for (const Case c : {Case{4, true, true, false}, Case{2, false, true, false},
                       Case{4, false, true, true}, Case{4, true, false, true}}) {
    SetUp();
    text_row(2).Changed = c.first_changed;
    text_row(7).Changed = c.last_changed;
    int kind = 0;
    EXPECT_EQ(InsertTextRow(c.row, kind, 0), c.ok) << c.row;
    EXPECT_EQ(errors(), c.ok ? std::vector<int>{} : std::vector<int>{76});
    if (!c.ok) {
      EXPECT_EQ(view(3), "~~row3");
    }
  }
}

TEST_F(Rows, NewRowTakesTheHangingIndent) {
  text_row(3).Indent1 = 2;
  int kind = 0;
  ASSERT_TRUE(InsertTextRow(3, kind, 3));
  EXPECT_EQ(text_row(4).Indent1, 5);
  EXPECT_EQ(text_row(4).Indent2, 0);
}

TEST_F(Rows, RowsInsertedBelowLineStayBetweenNeighbours) {
  // Below line 5 and above line 6, three times, always directly below 5.
  struct Case {
    uint16_t line;  // the line split from, and line + 1 below it
  };
  for (const Case c : {Case{5}, Case{300}}) {
    SetUp();
    text_row(3).LineNumber = c.line;
    text_row(4).LineNumber = static_cast<uint16_t>(c.line + 1);
    std::vector<uint32_t> seq;
    for (int k = 0; k < 3; ++k) {
      int kind = 0;
      ASSERT_TRUE(InsertTextRow(3, kind, 0));
      seq.push_back(LineSequence(4));
    }
    // Each new row sits between line and the row below it.
    for (int r = 3; r <= 6; ++r) {
      EXPECT_EQ(text_row(r).LineNumber, c.line) << "line " << c.line << " row " << r;
    }
    EXPECT_EQ(text_row(7).LineNumber, c.line + 1);
    for (int r = 3; r < 7; ++r) EXPECT_LT(LineSequence(r), LineSequence(r + 1)) << r;
    EXPECT_EQ(seq, (std::vector<uint32_t>{c.line * 256u + 128, c.line * 256u + 64,
                                          c.line * 256u + 32}));
  }
}

TEST_F(Rows, UsedUpGapRenumbersTheRunEvenly) {
  text_row(3).LineNumber = 5;
  text_row(3).SubNumber = 0;
  text_row(4).LineNumber = 5;
  text_row(4).SubNumber = 1;
  text_row(5).LineNumber = 6;
  int kind = 0;
  // The new row below row 3 finds no gap between 5.0 and 5.1.
  ASSERT_TRUE(InsertTextRow(3, kind, 0));
  EXPECT_EQ(text_row(3).SubNumber, 0);
  EXPECT_EQ(text_row(4).SubNumber, 63);
  EXPECT_EQ(text_row(5).SubNumber, 126);
  EXPECT_EQ(text_row(6).LineNumber, 6);
}

TEST_F(Rows, LastSubNumberRenumbersItsOwnLine) {
  // The new row 4 (a copy of row 3's record) has no text row below it and
  // follows sub-number 255: line 8 is renumbered, never line 9.
  for (int r = 5; r <= 7; ++r) text_row(r).LeftAreaOnly = true;
  text_row(2).LineNumber = 8;
  text_row(3).LineNumber = 8;
  text_row(3).SubNumber = 255;
  text_row(4).LineNumber = 8;
  text_row(4).SubNumber = 255;
  text_row(5).LineNumber = 9;
  text_row(6).LineNumber = 9;
  NumberInsertedRow(4);
  EXPECT_EQ(text_row(2).SubNumber, 0);
  EXPECT_EQ(text_row(3).SubNumber, 63);
  EXPECT_EQ(text_row(4).SubNumber, 126);
  EXPECT_EQ(text_row(5).SubNumber, 0);
  EXPECT_EQ(text_row(6).SubNumber, 0);
}

TEST_F(Rows, RenumberedRunStillRises) {
  // The run's first row already carries a sub-number above the even step.
  text_row(3).LineNumber = 4;
  text_row(3).SubNumber = 200;
  text_row(4).LineNumber = 4;
  text_row(4).SubNumber = 200;
  text_row(5).LineNumber = 4;
  text_row(5).SubNumber = 201;
  text_row(6).LineNumber = 5;
  NumberInsertedRow(4);
  EXPECT_LT(LineSequence(3), LineSequence(4));
  EXPECT_LT(LineSequence(4), LineSequence(5));
  EXPECT_LT(LineSequence(5), LineSequence(6));
}

// Tab fields: a tab code at cell 4, the stop at column 12 (cell 11).
struct AlignCase {
  const char* name;
  int kind;
  const char* before;
  const char* after;
};

class Align : public Rows, public ::testing::WithParamInterface<AlignCase> {};

TEST_P(Align, FieldLandsOnStop) {
  const AlignCase& c = GetParam();
  line_format(1, {{3, 1}, {12, c.kind}, {28, 2}});
  write(3, c.before);
  int cur = t().TextCursor;
  RealignTabFields(4 + 2 * 32 + 1, cur);
  EXPECT_EQ(view(3), c.after);
  check_planes();
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Align,
    ::testing::Values(
        //                                  cell 11 is the stop: "~~ab>~~~~~~X"
        AlignCase{"left", 3, "~~ab>xyz", "~~ab>~~~~~~xyz"},
        AlignCase{"right", 4, "~~ab>xyz", "~~ab>~~~xyz"},
        AlignCase{"right_line_end", 4, "~~ab>xyz|", "~~ab>~~~xyz|"},
        AlignCase{"centre_three", 5, "~~ab>xyz", "~~ab>~~~~~xyz"},
        AlignCase{"centre_two", 5, "~~ab>xy", "~~ab>~~~~~xy"},
        AlignCase{"decimal", 6, "~~ab>12.50", "~~ab>~~~~12.50"},
        AlignCase{"comma", 7, "~~ab>1,5", "~~ab>~~~~~1,5"},
        AlignCase{"colon", 8, "~~ab>a:b", "~~ab>~~~~~a:b"},
        AlignCase{"no_separator_aligns_right", 6, "~~ab>125", "~~ab>~~~125"},
        AlignCase{"shift_left", 3, "~~ab>~~~~~~~~xyz", "~~ab>~~~~~~xyz"}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST_F(Rows, TypingIntoRightAlignedFieldGrowsLeft) {
  line_format(1, {{3, 1}, {12, 4}, {28, 2}});
  write(3, "~~ab>~~~xy@z");
  SetInsertMode(true);
  const uint8_t q = code_of('Q');
  EXPECT_EQ(TypeTextChar(edit_display_of(q), q), 0);
  EXPECT_EQ(view(3), "~~ab>~~xyQ@z");
  check_planes();
}

TEST_F(Rows, TypingIntoDecimalFieldKeepsPointOnStop) {
  line_format(1, {{3, 1}, {12, 6}, {28, 2}});
  write(3, "~~ab>~~~~12@.50");
  SetInsertMode(true);
  const uint8_t d = code_of('3');
  EXPECT_EQ(TypeTextChar(edit_display_of(d), d), 0);
  EXPECT_EQ(view(3), "~~ab>~~~123@.50");
  EXPECT_EQ(edit_code(2 * 32 + 11), code_of('.'));
}

TEST_F(Rows, TypingIntoLeftFieldPushesFollowingText) {
  line_format(1, {{3, 1}, {12, 3}, {28, 2}});
  write(3, "~~ab>~~~~~~x@yz");
  SetInsertMode(true);
  const uint8_t k = code_of('K');
  EXPECT_EQ(TypeTextChar(edit_display_of(k), k), 0);
  EXPECT_EQ(view(3), "~~ab>~~~~~~xK@yz");
}

TEST_F(Rows, TabFieldInfoOfAPosition) {
  line_format(1, {{3, 1}, {12, 4}, {20, 3}, {28, 2}});
  write(3, "~~ab>~~~~~~xy>zz");
  const int base = 2 * 32;
  const TabField in = TabFieldInfo(base + 8);
  EXPECT_EQ(in.tab, base + 4);
  EXPECT_EQ(in.kind, kCodeTab);
  EXPECT_EQ(in.end, base + 13);
  EXPECT_EQ(in.stop, base + 11);
  EXPECT_EQ(in.stop_kind, 4);
  EXPECT_TRUE(in.in_field);
  EXPECT_FALSE(TabFieldInfo(base + 3).valid);
  EXPECT_FALSE(TabFieldInfo(base + 12).in_field);  // beyond the stop
  uint8_t kind = 0;
  EXPECT_EQ(NextTabStop(base + 11, base + 27, kind), base + 19);
  EXPECT_EQ(kind, 3);
  EXPECT_EQ(NextTabStop(base + 19, base + 27, kind), -1);
}

}  // namespace
}  // namespace edittest
