// Cursor moves against the margins and the host's edge rules, the line
// keys, Tab and indent tab, Home/End, delete left and the forward search.
#include "edit_fixture.h"

namespace edittest {
namespace {

// Rows of 24 columns: format 1 has margins at columns 3 and 20 (cells 2 and
// 19) and a tab stop at column 10 (cell 9); format 2 has no margins.
// Text rows 2-6, prompt row 7.
class Moves : public EditTest {
 protected:
  void SetUp() override {
    EditTest::SetUp();
    screen(8, 24, 2, 6, 7);
    line_format(1, {{3, 1}, {10, 3}, {20, 2}});
    line_format(2, {{12, 10}});  // a further mark only
    for (int r = 2; r <= 6; ++r) text_row_set(r, "", 1, static_cast<uint16_t>(r));
  }
  static int pos(int row, int col) { return (row - 1) * 24 + col; }
  int key(char c) {
    const uint8_t code = code_of(c);
    const int e = TypeTextChar(edit_display_of(code), code);
    check_planes();
    return e;
  }
};

struct MoveCase {
  const char* name;
  bool host_edges;
  uint8_t format;     // of the cursor row
  int indent;         // Indent1 of the cursor row
  int row, col;       // cursor before
  int step;           // -1/-3 left, +1/+3 right
  int to_row, to_col;
  uint8_t aid;        // 0 when none
};

class MoveTable : public Moves, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(MoveTable, CursorLandsOrHostIsAsked) {
  const MoveCase& c = GetParam();
  t().format.HostEdges = c.host_edges;
  text_row(c.row).LineFormatId = c.format;
  text_row(c.row).Indent1 = static_cast<uint8_t>(c.indent);
  write(3, "~~abc");
  cursor_at(c.row, c.col);
  const int target = t().TextCursor + c.step;
  EXPECT_EQ(c.step < 0 ? MoveCursorLeft(target) : MoveCursorRight(target), 0);
  EXPECT_EQ(cursor_row(), c.to_row);
  EXPECT_EQ(cursor_col(), c.to_col);
  EXPECT_EQ(aids(), c.aid ? std::vector<uint8_t>{c.aid} : std::vector<uint8_t>{});
}

INSTANTIATE_TEST_SUITE_P(
    Edges, MoveTable,
    ::testing::Values(
        MoveCase{"left_inside", false, 1, 0, 3, 5, -1, 3, 4, 0},
        MoveCase{"fast_left_inside", false, 1, 0, 3, 8, -3, 3, 5, 0},
        MoveCase{"left_at_margin_goes_up", false, 1, 0, 3, 2, -1, 2, 19, 0},
        MoveCase{"left_at_margin_stays_with_host_edges", true, 1, 0, 3, 2, -1, 3, 2, 0},
        MoveCase{"left_first_row_wraps_to_row_above_prompt", false, 1, 0, 2, 2, -1, 6, 19, 0},
        MoveCase{"left_no_margin_sends_d9", true, 2, 0, 3, 1, -1, 3, 1, 0xD9},
        MoveCase{"left_indented_stops_at_first_text", true, 1, 2, 3, 4, -1, 3, 4, 0},
        MoveCase{"left_indented_goes_up", false, 1, 2, 3, 4, -1, 2, 19, 0},
        MoveCase{"right_inside", false, 1, 0, 3, 5, 1, 3, 6, 0},
        MoveCase{"right_at_margin_goes_down", false, 1, 0, 3, 19, 1, 4, 2, 0},
        MoveCase{"right_at_margin_stays_with_host_edges", true, 1, 0, 3, 19, 1, 3, 19, 0},
        MoveCase{"right_before_first_text_jumps_to_it", false, 1, 3, 3, 1, 1, 3, 5, 0},
        MoveCase{"right_no_margin_sends_da", true, 2, 0, 3, 22, 1, 3, 22, 0xDA},
        MoveCase{"right_last_row_wraps_to_first", false, 1, 0, 6, 19, 3, 2, 2, 0}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST_F(Moves, ContinuedFieldRowAsksHostOnlyInInsertMode) {
  // A row without left margin that continues a field: with insert on and
  // an empty cell ahead the host moves the cursor; overwrite moves locally.
  for (const bool insert : {true, false}) {
    SetUp();
    t().format.HostEdges = true;
    text_row(3).LineFormatId = 2;
    text_row(3).FieldContinuationA = true;
    SetInsertMode(insert);
    cursor_at(3, 5);
    EXPECT_EQ(MoveCursorLeft(pos(3, 4)), 0);
    EXPECT_EQ(cursor_col(), insert ? 5 : 4) << insert;
    EXPECT_EQ(aids(), insert ? std::vector<uint8_t>{0xD9} : std::vector<uint8_t>{}) << insert;
  }
}

TEST_F(Moves, LeftAreaEdges) {
  // A two-column left area before the margin at cell 2.
  struct Case {
    bool host_edges;
    int col, step;
    int to_row, to_col;
  };
  for (const Case c : {Case{false, 0, -1, 2, 19}, Case{true, 0, -1, 2, 1},
                       Case{false, 1, 1, 3, 2}, Case{true, 1, 1, 4, 0}}) {
    t().format.LeftAreaWidth = 2;
    t().format.HostEdges = c.host_edges;
    cursor_at(3, c.col);
    const int target = t().TextCursor + c.step;
    EXPECT_EQ(c.step < 0 ? MoveCursorLeft(target) : MoveCursorRight(target), 0);
    EXPECT_EQ(cursor_row(), c.to_row) << c.host_edges << " " << c.col;
    EXPECT_EQ(cursor_col(), c.to_col) << c.host_edges << " " << c.col;
  }
}

TEST_F(Moves, InsertModeJumpsOverEmptyPartOfTabField) {
  write(3, "~~ab>~~~~xy");
  SetInsertMode(true);
  cursor_at(3, 8);
  EXPECT_EQ(MoveCursorLeft(pos(3, 7)), 0);
  EXPECT_EQ(cursor_col(), 4);  // back to the tab code
}

TEST_F(Moves, UpAndDown) {
  struct Case {
    const char* name;
    bool host_edges, prompt, up;
    int row;
    int to_row;
    uint8_t aid;
    int error;
  };
  for (const Case c : {Case{"up", false, false, true, 4, 3, 0, 0},
                       Case{"up_first_row_wraps", false, false, true, 2, 6, 0, 0},
                       Case{"up_first_row_host", true, false, true, 2, 2, 0xDC, 0},
                       Case{"up_in_prompt", false, true, true, 4, 4, 0, 77},
                       Case{"down", false, false, false, 4, 5, 0, 0},
                       Case{"down_last_row_wraps", false, false, false, 6, 2, 0, 0},
                       Case{"down_in_prompt", false, true, false, 4, 4, 0, 74}}) {
    SetUp();
    t().format.HostEdges = c.host_edges;
    t().modes.PromptMode = c.prompt;
    cursor_at(c.row, 7);
    const int e = c.up ? MoveCursorUp() : MoveCursorDown();
    EXPECT_EQ(e, c.error) << c.name;
    EXPECT_EQ(cursor_row(), c.to_row) << c.name;
    EXPECT_EQ(cursor_col(), 7) << c.name;
    EXPECT_EQ(aids(), c.aid ? std::vector<uint8_t>{c.aid} : std::vector<uint8_t>{}) << c.name;
  }
}

TEST_F(Moves, NonTextRowsAreSkipped) {
  text_row(4).NonText = true;
  cursor_at(3, 7);
  MoveCursorDown();
  EXPECT_EQ(cursor_row(), 5);
  MoveCursorUp();
  EXPECT_EQ(cursor_row(), 3);
  EXPECT_EQ(NextTextRow(3, 1, false), 5);
}

TEST_F(Moves, FastUpStopsWhenTheKeyboardLocks) {
  cursor_at(6, 3);
  EXPECT_EQ(MoveCursorUp(3), 0);
  EXPECT_EQ(cursor_row(), 3);
  SetKeyboardLocked(true);
  cursor_at(6, 3);
  EXPECT_EQ(MoveCursorUp(3), 0);
  EXPECT_EQ(cursor_row(), 5);
}

TEST_F(Moves, NewLineAndHome) {
  text_row(4).Indent1 = 2;
  cursor_at(3, 10);
  EXPECT_EQ(NextLineStart(), 0);
  EXPECT_EQ(cursor_row(), 4);
  EXPECT_EQ(cursor_col(), 4);
  // Home without left area asks the host (key 255 has no entry here).
  EXPECT_EQ(HomeKey(), 0);
  EXPECT_EQ(aids(), std::vector<uint8_t>{0xEC});
  t().format.LeftAreaWidth = 2;
  EXPECT_EQ(HomeKey(), 0);
  EXPECT_EQ(cursor_col(), 0);
  t().HostTextPosition = static_cast<uint16_t>(pos(5, 6));
  EXPECT_EQ(HomeKey(), 0);  // from the left area: the host's cursor
  EXPECT_EQ(t().TextCursor, pos(5, 6));
  t().format.NoLocalWrap = true;
  EXPECT_EQ(HomeKey(), 77);
}

TEST_F(Moves, EndAndStartOfRow) {
  struct Case {
    const char* row;
    int end_col;
  };
  for (const Case c : {Case{"~~abc", 5}, Case{"~~abc|", 5}, Case{"", 2},
                       Case{"~~abcdefghijklmnopqr", 19}}) {
    write(3, c.row);
    cursor_at(3, 3);
    EXPECT_EQ(CursorToLineEnd(), 0) << c.row;
    EXPECT_EQ(cursor_col(), c.end_col) << c.row;
  }
  text_row(3).Indent1 = 1;
  EXPECT_EQ(CursorToLineStart(), 0);
  EXPECT_EQ(cursor_col(), 3);
  text_row(3).LineFormatId = 2;
  EXPECT_EQ(CursorToLineEnd(), 0);
  EXPECT_EQ(aids(), std::vector<uint8_t>{0xEA});
  EXPECT_EQ(CursorToLineStart(), 0);
  EXPECT_EQ(aids(), std::vector<uint8_t>{0xE9});
  cursor_at(7, 3);
  EXPECT_EQ(CursorToLineEnd(), 72);
}

TEST_F(Moves, LineEndSplitsRowAtHangingIndent) {
  write(3, "~~}~~~~~~hello wo@rld");
  write(4, "~~next");
  text_row(4).LineFormatId = 2;  // another paragraph: the split opens a row
  EXPECT_EQ(SplitLine(kCodeLineEnd), 0);
  EXPECT_EQ(view(3), "~~}~~~~~~hello wo|");
  // One indent tab before the cursor: the new row starts at the stop.
  EXPECT_EQ(view(4), "~~~~~~~~~@rld|");
  EXPECT_EQ(text_row(4).Indent1, 7);
  EXPECT_EQ(view(5), "~~next");
  check_planes();
}

TEST_F(Moves, NewParagraphStartsAtTheMargin) {
  text_row(3).Indent1 = 1;
  write(3, "~~~}~~~~~hello wo@rld");
  EXPECT_EQ(SplitLine(t().SpecialCode), 0);
  EXPECT_EQ(view(3), "~~~}~~~~~hello wo#");
  EXPECT_EQ(view(4), "~~@rld|");
  EXPECT_EQ(text_row(4).Indent1, 0);
  check_planes();
}

TEST_F(Moves, SplitRefusals) {
  write(3, "~~ab@c");
  text_row(3).LineFormatId = 2;
  EXPECT_EQ(SplitLine(kCodeLineEnd), 0);
  EXPECT_EQ(aids(), std::vector<uint8_t>{0xEE});
  text_row(3).LineFormatId = 1;
  text_row(2).Changed = true;
  text_row(6).Changed = true;
  EXPECT_EQ(SplitLine(kCodeLineEnd), 76);
  EXPECT_EQ(view(3), "~~ab@c");
  write(3, "~~ab@c!");
  EXPECT_EQ(SplitLine(kCodeLineEnd), 70);
  cursor_at(3, 0);
  EXPECT_EQ(SplitLine(kCodeLineEnd), 72);
}

TEST_F(Moves, TabKeys) {
  // Overwrite: the tab code is typed and the cursor advances; the row the
  // cursor left gets its line end.
  write(3, "~~@ab");
  EXPECT_EQ(TabKey(kCodeTab), 0);
  EXPECT_EQ(view(3), "~~>@b|");
  // Overwrite indent tab only moves to the next stop.
  write(3, "~~@ab");
  EXPECT_EQ(TabKey(kCodeIndentTab), 0);
  EXPECT_EQ(view(3), "~~ab|~~~~@");
  // Insert at the end of the text: the tab goes in, the cursor to the stop.
  SetInsertMode(true);
  write(3, "~~ab@");
  EXPECT_EQ(TabKey(kCodeTab), 0);
  EXPECT_EQ(view(3), "~~ab>~~~~@|");
  // Back tab from after the stop returns to it.
  cursor_at(3, 14);
  EXPECT_EQ(CursorToPrevTabStop(), 0);
  EXPECT_EQ(cursor_col(), 9);
  t().format.MarginSpan = true;
  EXPECT_EQ(TabKey(kCodeIndentTab), 77);
}

struct DeleteCase {
  const char* name;
  bool insert;
  std::vector<const char*> before;  // rows 2..
  std::vector<const char*> after;
  int error;
};

class DeleteTable : public Moves, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteTable, DeleteLeft) {
  const DeleteCase& c = GetParam();
  SetInsertMode(c.insert);
  for (size_t i = 0; i < c.before.size(); ++i) write(static_cast<int>(i) + 2, c.before[i]);
  EXPECT_EQ(DeleteLeft(), c.error);
  for (size_t i = 0; i < c.after.size(); ++i)
    EXPECT_EQ(view(static_cast<int>(i) + 2), c.after[i]) << "row " << i + 2;
  check_planes();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeleteTable,
    ::testing::Values(
        DeleteCase{"middle_overwrite", false, {"~~abc@def"}, {"~~ab@def"}, 0},
        DeleteCase{"middle_insert", true, {"~~abc@def"}, {"~~ab@def"}, 0},
        DeleteCase{"after_gap_closes_it", true, {"~~abc~~@d"}, {"~~ab@d"}, 0},
        // At the first text position: the row above loses its last cell.
        DeleteCase{"joins_previous_row_line_end", false, {"~~one|", "~~@two"},
                   {"~~one@", "~~two"}, 0},
        DeleteCase{"skips_empty_rows_above", false, {"~~one", "", "~~@two"},
                   {"~~on@", "", "~~two"}, 0},
        DeleteCase{"only_nulls_before_pulls_text_to_margin", false, {"~~~~~@two"}, {"~~@two"},
                   0},
        DeleteCase{"protected_refused", false, {"~~a!@b"}, {"~~a!@b"}, 73},
        DeleteCase{"outside_margins_refused", false, {"~@abc"}, {"~@abc"}, 72},
        DeleteCase{"nothing_above_refused", false, {"~~@two"}, {"~~@two"}, 72}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST_F(Moves, DeleteInsideTabFieldRealigns) {
  line_format(1, {{3, 1}, {10, 4}, {20, 2}});
  SetInsertMode(true);
  // Right field: the line end that ends "xyz" sits on the stop at cell 9.
  write(3, "~~ab>~xyz@|");
  EXPECT_EQ(DeleteLeft(), 0);
  EXPECT_EQ(view(3), "~~ab>~~xy@|");
  check_planes();
}

TEST_F(Moves, DeleteMarkedWordKeepsTheMarkOnItsNewFirstCell) {
  write(3, "~~a b@cd");
  const int b = pos(3, 4);
  for (int i = b; i <= b + 2; ++i) {
    t().attrs[i].has_word = true;
    t().attrs[i].word_attr = 0x04;
  }
  cursor_at(3, 5);
  EXPECT_EQ(DeleteLeft(), 0);
  EXPECT_EQ(view(3), "~~a @cd");
  EXPECT_TRUE(t().attrs[b].has_word);
  EXPECT_EQ(t().attrs[b].word_attr & 0x04, 0x04);
}

TEST_F(Moves, DeletedWordEndUnmarksOnlyItsOwnRow) {
  // Margin at column 1: the marked word starts in the row's first cell, and
  // the row above ends with marked text in its last cell.
  line_format(3, {{1, 1}, {20, 2}});
  text_row(3).LineFormatId = 3;
  write(2, "~~abcdefghijklmnopqrstuv");
  write(3, "ab@c");
  const int above = pos(2, 23), a = pos(3, 0), b = pos(3, 1);
  for (int i : {above, a}) {
    t().attrs[i].has_word = true;
    t().attrs[i].word_attr = 0x04;
  }
  t().attrs[b].has_word = true;
  t().attrs[b].word_attr = 0x84;
  EXPECT_EQ(DeleteLeft(), 0);
  EXPECT_EQ(view(3), "a@c");
  EXPECT_EQ(t().attrs[a].word_attr & 0x04, 0);
  EXPECT_EQ(t().attrs[above].word_attr, 0x04);
}

TEST_F(Moves, FindForward) {
  write(3, "~~abcabc");
  write(5, "~~xyz");
  struct Case {
    char code;
    int from_col;
    bool host_continues;
    int found_row, found_col;  // 0: not found
    int error;
    uint8_t aid;
  };
  for (const Case c : {Case{'c', 2, false, 3, 4, 0, 0}, Case{'c', 4, false, 3, 7, 0, 0},
                       Case{'y', 4, false, 5, 3, 0, 0}, Case{'q', 2, false, 0, 0, 75, 0},
                       Case{'q', 2, true, 0, 0, 0, 0xEB}}) {
    t().pending.HostContinuesFind = c.host_continues;
    int at = pos(3, c.from_col);
    const bool found = FindForward(code_of(c.code), at, 0, true);
    EXPECT_EQ(found, c.found_row != 0) << c.code;
    if (found) {
      EXPECT_EQ(at, pos(c.found_row, c.found_col)) << c.code;
    }
    EXPECT_EQ(errors(), c.error ? std::vector<int>{c.error} : std::vector<int>{}) << c.code;
    EXPECT_EQ(aids(), c.aid ? std::vector<uint8_t>{c.aid} : std::vector<uint8_t>{}) << c.code;
    EXPECT_EQ(t().LastFindCode, code_of(c.code));
  }
  // Explicit attributes are searched too.
  t().attrs[pos(5, 3)].has_char = true;
  t().attrs[pos(5, 3)].char_attr = 0x02;
  int at = pos(2, 0);
  EXPECT_TRUE(FindForward(0x02, at, 1, true));
  EXPECT_EQ(at, pos(5, 3));
}

}  // namespace
}  // namespace edittest
