// Typing in overwrite and insert mode, the word wrap at the right margin and
// its undo, the left area, and the snapshot stack's depth.
#include "edit_fixture.h"

namespace edittest {
namespace {

// Rows of 24 columns: left margin column 3 (cell 2), right margin column 20
// (cell 19). Text rows 2-6, prompt row 7.
class Typing : public EditTest {
 protected:
  void SetUp() override {
    EditTest::SetUp();
    screen(8, 24, 2, 6, 7);
    line_format(1, {{3, 1}, {20, 2}});
    for (int r = 2; r <= 6; ++r) text_row_set(r, "", 1, static_cast<uint16_t>(r));
  }
  int type(char c) {
    const uint8_t code = code_of(c);
    const int e = TypeTextChar(edit_display_of(code), code);
    check_planes();
    return e;
  }
};

struct TypeCase {
  const char* name;
  bool insert;
  std::vector<const char*> before;  // rows 2.. (cursor marked '@')
  const char* keys;
  std::vector<const char*> after;
  std::vector<int> errors;
};

class TypeTable : public Typing, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(TypeTable, RowsAfterKeys) {
  const TypeCase& c = GetParam();
  for (size_t i = 0; i < c.before.size(); ++i) write(static_cast<int>(i) + 2, c.before[i]);
  SetInsertMode(c.insert);
  std::vector<int> errs;
  for (const char* k = c.keys; *k; ++k) {
    const int e = type(*k);
    if (e) errs.push_back(e);
  }
  for (size_t i = 0; i < c.after.size(); ++i)
    EXPECT_EQ(view(static_cast<int>(i) + 2), c.after[i]) << "row " << i + 2;
  EXPECT_EQ(errs, c.errors);
  EXPECT_EQ(errors(), c.errors);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TypeTable,
    ::testing::Values(
        TypeCase{"overtype_middle", false, {"~~a@bc"}, "XY", {"~~aXY@"}, {}},
        TypeCase{"overtype_fills_gap_with_blanks", false, {"~~ab~~~@"}, "Z", {"~~ab   Z@"}, {}},
        TypeCase{"line_end_joins_typed_text", false, {"~~ab|~@"}, "Z", {"~~ab  Z@"}, {}},
        TypeCase{"insert_middle", true, {"~~a@bc"}, "XY", {"~~aXY@bc"}, {}},
        TypeCase{"insert_into_empty_row", true, {"~~@"}, "hi", {"~~hi@"}, {}},
        // A free cell before the margin takes the shift; nothing wraps.
        TypeCase{"insert_full_row_free_cell", true,
                 {"~~@abcdefgh~ijklmno", "~~next"}, "X",
                 {"~~X@abcdefghijklmno", "~~next"}, {}},
        // A line end just before the margin is pushed onto it.
        TypeCase{"insert_line_end_before_margin", true,
                 {"~~@abcdefghijklmnop|"}, "X",
                 {"~~X@abcdefghijklmnop|"}, {}},
        // Overtyping the margin cell moves the last word to the next row.
        TypeCase{"overtype_wrap_last_word", false,
                 {"~~the quick brown f@", ""}, "ox",
                 {"~~the quick brown |", "~~fox@"}, {}},
        // One word fills the row: it is broken with a hyphen at the margin.
        TypeCase{"hyphen_break_whole_row", false,
                 {"~~abcdefghijklmnop@", ""}, "qr",
                 {"~~abcdefghijklmnopq^", "~~r@"}, {}},
        TypeCase{"outside_margins_refused", false, {"~@bc"}, "X", {"~@bc"}, {72}},
        TypeCase{"beyond_right_margin_refused", false, {"~~abc~~~~~~~~~~~~~~~~@"}, "X",
                 {"~~abc~~~~~~~~~~~~~~~~@"}, {72}},
        TypeCase{"protected_code_refused", false, {"~~a@!c"}, "X", {"~~a@!c"}, {73}},
        TypeCase{"form_end_inserts", false, {"~~a@%c"}, "X", {"~~aX@%c"}, {}}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST_F(Typing, InsertWrapMovesWordIntoNextRowOfParagraph) {
  write(2, "~~a quick br@own fo ~");
  write(3, "~~jumps");
  SetInsertMode(true);
  ASSERT_EQ(type('X'), 0);
  EXPECT_EQ(view(2), "~~a quick brX@own |");
  EXPECT_EQ(view(3), "~~fo jumps");
  EXPECT_TRUE(text_row(3).Changed);
}

TEST_F(Typing, InsertWrapOfWordUnderCursorFollowsIt) {
  write(2, "~~a quick brown f@o ~");
  write(3, "~~jumps");
  SetInsertMode(true);
  ASSERT_EQ(type('X'), 0);
  EXPECT_EQ(view(2), "~~a quick brown |");
  EXPECT_EQ(view(3), "~~fX@o jumps");
}

TEST_F(Typing, InsertWrapKeepsTextInTheMarginCell) {
  // The margin cell holds text: the last word leaves first, so no
  // character is pushed out of the row.
  write(2, "~~the quick br@own f ");
  write(3, "~~jumps");
  SetInsertMode(true);
  ASSERT_EQ(type('X'), 0);
  EXPECT_EQ(view(2), "~~the quick brX@own |");
  EXPECT_EQ(view(3), "~~f jumps");
}

TEST_F(Typing, InsertWrapOpensRowWhenNextRowIsOtherParagraph) {
  line_format(2, {{3, 1}, {20, 2}});
  text_row_set(3, "~~other", 2, 3);
  write(2, "~~a quick br@own fo ~");
  text_row(2).LineNumber = 2;
  SetInsertMode(true);
  ASSERT_EQ(type('X'), 0);
  EXPECT_EQ(view(2), "~~a quick brX@own |");
  EXPECT_EQ(view(3), "~~fo ");
  EXPECT_EQ(view(4), "~~other");
  // The new row numbers between its neighbours.
  EXPECT_EQ(text_row(3).LineNumber, 2);
  EXPECT_EQ(text_row(3).SubNumber, 128);
  EXPECT_EQ(text_row(4).LineNumber, 3);
}

TEST_F(Typing, FailedWrapLeavesRowAsItWas) {
  // The row does not wrap.
  text_row(2).NoWrap = true;
  write(2, "~~a quick br@own fo ~");
  SetInsertMode(true);
  const std::string before = view(2);
  EXPECT_EQ(type('X'), 70);
  EXPECT_EQ(view(2), before);
  EXPECT_EQ(errors(), std::vector<int>{70});
}

TEST_F(Typing, NoRowToOpenRefusesTheWrap) {
  line_format(2, {{3, 1}, {20, 2}});
  text_row(2).Changed = true;
  text_row(6).Changed = true;
  text_row(3).LineFormatId = 2;
  write(2, "~~a quick br@own fo ~");
  SetInsertMode(true);
  const std::string before = view(2);
  EXPECT_EQ(type('X'), 70);
  EXPECT_EQ(view(2), before);
  // The row opener reported its own refusal first.
  EXPECT_EQ(errors(), (std::vector<int>{76, 70}));
}

TEST_F(Typing, NoLocalWrapRules) {
  t().format.NoLocalWrap = true;
  write(2, "~~abcdefghijklmnopq@r");
  write(3, "~~keep");
  EXPECT_EQ(type('Z'), 0);
  EXPECT_EQ(view(2), "~~abcdefghijklmnopqZ");
  EXPECT_EQ(view(3), "~~@keep");  // left margin of the next row, no text moved
  SetInsertMode(true);
  write(2, "~~abcd@efghijklmnopqr");
  EXPECT_EQ(type('Z'), 70);
  EXPECT_EQ(view(2), "~~abcd@efghijklmnopqr");
}

TEST_F(Typing, LeftAreaOvertypesAndContinuesOnNextRow) {
  t().format.LeftAreaWidth = 2;
  write(2, "~@~abc");
  SetInsertMode(true);  // the left area always overtypes
  EXPECT_EQ(type('X'), 0);
  EXPECT_EQ(view(2), "~Xabc");
  EXPECT_EQ(cursor_row(), 3);
  EXPECT_EQ(cursor_col(), 0);
}

TEST_F(Typing, PromptModeTypesOnlyOnPromptRowAfterInputStart) {
  t().modes.PromptMode = true;
  t().PromptInputStart = static_cast<uint16_t>(6 * 24 + 5);
  cursor_at(7, 4);
  EXPECT_EQ(type('A'), 72);
  cursor_at(7, 5);
  EXPECT_EQ(type('A'), 0);
  EXPECT_EQ(view(7), "~    A@");  // blanks fill the gap before it
  cursor_at(2, 5);
  EXPECT_EQ(type('A'), 72);
}

TEST_F(Typing, HostEdgesSendsOverflowOfRowWithoutRightMargin) {
  line_format(2, {{3, 1}});
  text_row(2).LineFormatId = 2;
  t().format.HostEdges = true;
  write(2, "~~abcdefghijklmnopqrst@");
  EXPECT_EQ(type('u'), 0);
  EXPECT_EQ(aids(), std::vector<uint8_t>{0xDD});
}

TEST_F(Typing, InsertOverflowOfRowWithoutRightMargin) {
  // Left margin only: the row runs to the last column position (cell 22).
  struct Case {
    const char* name;
    bool host_edges;
    int col;
    const char* after;
    uint8_t aid;
    int error;
  };
  line_format(3, {{3, 1}});
  for (const Case c :
       {Case{"at_row_end_to_host", true, 21, "~~abcdefghijklmnopqrsX@t", 0xDD, 0},
        Case{"inside_to_host", true, 5, "~~abcX@defghijklmnopqrst", 0xD3, 0},
        Case{"inside_refused", false, 5, "~~abc@defghijklmnopqrstu", 0, 70}}) {
    SetUp();
    line_format(3, {{3, 1}});
    text_row(2).LineFormatId = 3;
    t().format.HostEdges = c.host_edges;
    write(2, "~~abcdefghijklmnopqrstu");
    cursor_at(2, c.col);
    SetInsertMode(true);
    EXPECT_EQ(type('X'), c.error) << c.name;
    EXPECT_EQ(view(2), c.after) << c.name;
    EXPECT_EQ(aids(), c.aid ? std::vector<uint8_t>{c.aid} : std::vector<uint8_t>{}) << c.name;
  }
}

TEST_F(Typing, FindModeMovesToNextOccurrence) {
  t().modes.FindMode = true;
  write(2, "~~@abcabc");
  EXPECT_EQ(type('c'), 0);
  EXPECT_EQ(view(2), "~~ab@cabc");
  EXPECT_EQ(type('q'), 75);
  EXPECT_EQ(view(2), "~~ab@cabc");
}

TEST_F(Typing, SnapshotStackRefusesSixthLevel) {
  for (int i = 0; i < kTextUndoLevels; ++i) EXPECT_TRUE(SaveLineForUndo(2));
  EXPECT_FALSE(SaveLineForUndo(2));
  // A wrap that needs a snapshot now fails as an operator error.
  write(2, "~~a quick br@own fo ~");
  SetInsertMode(true);
  const int e = TypeTextChar(edit_display_of(code_of('X')), code_of('X'));
  EXPECT_EQ(e, 70);
  EXPECT_EQ(view(2), "~~a quick br@own fo ");
  for (int i = 0; i < kTextUndoLevels; ++i) PopLineUndo();
  EXPECT_EQ(UndoDepth(), 0);
}

TEST_F(Typing, AttributeRunFollowsWrappedWord) {
  write(2, "~~the quick brown f@");
  // "brown f" underlined from its first cell: a run that continues.
  t().attrs[2 * 24 - 24 + 12].has_char = true;
  t().attrs[2 * 24 - 24 + 12].char_attr = 0x04;
  RefreshCells(24, 24);
  EXPECT_EQ(type('o'), 0);
  EXPECT_EQ(view(3), "~~fo@");
  const CellAttr& moved = t().attrs[2 * 24 + 2];
  EXPECT_TRUE(moved.has_char);
  EXPECT_EQ(moved.char_attr, 0x04);
  // The run is closed after the source row's margin.
  EXPECT_TRUE(t().attrs[24 + 20].has_char);
  EXPECT_EQ(t().attrs[24 + 20].char_attr, 0);
  EXPECT_TRUE(text_row(2).AttrResetAtEnd);
}

}  // namespace
}  // namespace edittest
