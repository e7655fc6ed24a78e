// SCS command handlers: state and controls per handler and model.
#include <algorithm>
#include <functional>

#include "scs_fixture.h"

namespace scstest {
namespace {

using scs::kModel3812;
using scs::kModel5219;
using scs::kModel5224;

// The controls the composer has attached to a column of the current line.
std::string current_controls(int col) { return controls_at(scs::current_line(), col); }

struct StateCase {
  // Becomes part of the test's name unchanged, so it may hold only letters, digits and underscores
  // and must be unique in the list.
  const char* name;
  scs::Model model;
  Bytes bytes;
  // The cases pass generic lambdas whose auto& becomes a const Snapshot&, so a check can read the
  // state but not change it.
  std::function<void(const scs::Snapshot&)> check;
};

class HandlerState : public Scs, public ::testing::WithParamInterface<StateCase> {};

// SetUp() has already started a 3812; starting again with the case's model replaces that state
// before any byte is fed. No finish() follows, so the snapshot shows what the bytes alone have
// left.
TEST_P(HandlerState, SetsTheInterpreterState) {
  const StateCase& c = GetParam();
  start(c.model);
  feed(c.bytes);
  c.check(snap());
}

INSTANTIATE_TEST_SUITE_P(
    Handlers, HandlerState,
    ::testing::Values(
        StateCase{"mpp_default_10cpi", kModel3812, {0x2B, 0xC1, 0x01},
                  [](auto& s) { EXPECT_EQ(s.line_len, 132); }},
        StateCase{"mpp_default_12cpi", kModel3812,
                  {0x2B, 0xD2, 0x04, 0x29, 0x00, 0x0C, 0x2B, 0xC1, 0x01},
                  [](auto& s) { EXPECT_EQ(s.line_len, 159); }},
        StateCase{"mpp_default_15cpi", kModel3812,
                  {0x2B, 0xD2, 0x04, 0x29, 0x00, 0x0F, 0x2B, 0xC1, 0x01},
                  [](auto& s) { EXPECT_EQ(s.line_len, 198); }},
        StateCase{"mpp_given", kModel5224, {0x2B, 0xC1, 0x02, 0x50},
                  [](auto& s) { EXPECT_EQ(s.line_len, 80); }},
        StateCase{"mlp_one_on_3812_is_66", kModel3812, {0x2B, 0xC2, 0x02, 0x01},
                  [](auto& s) {
                    // The 3812 turns a parameter of 1 into 66 lines, while the 5219 case below
                    // takes it as written. At the starting step of 12, 66 lines make the page
                    // length of 792.
                    EXPECT_EQ(s.lpp, 66);
                    EXPECT_TRUE(s.vfs);
                    EXPECT_EQ(s.page_l, 792);
                  }},
        StateCase{"mlp_one_on_5219_is_1", kModel5219, {0x2B, 0xC2, 0x02, 0x01},
                  [](auto& s) { EXPECT_EQ(s.lpp, 1); }},
        StateCase{"sld_5219_maps_7_to_8", kModel5219, {0x2B, 0xC6, 0x02, 0x07},
                  [](auto& s) {
                    // Only the step is mapped; the spacing keeps the 7 that was sent.
                    EXPECT_EQ(s.step, 8);
                    EXPECT_EQ(s.spacing, 7);
                  }},
        StateCase{"sld_3812_keeps_7", kModel3812, {0x2B, 0xC6, 0x02, 0x07},
                  [](auto& s) { EXPECT_EQ(s.step, 7); }},
        StateCase{"sld_zero_keeps_step", kModel3812, {0x2B, 0xC6, 0x02, 0x00},
                  [](auto& s) { EXPECT_EQ(s.step, 12); }},
        StateCase{"sgea_no_parameter", kModel3812, {0x2B, 0xC8, 0x01},
                  [](auto& s) { EXPECT_EQ(s.subst, '-'); }},
        StateCase{"sgea_character", kModel3812, {0x2B, 0xC8, 0x03, 0x5C, 0x00},
                  [](auto& s) { EXPECT_EQ(s.subst, '*'); }},
        StateCase{"line_spacing_twips", kModel3812, {0x2B, 0xD2, 0x04, 0x15, 0x00, 0xF0},
                  [](auto& s) {
                    // The parameter 00F0 is 240 twips. With 1440 twips and 72 units to the inch
                    // that is 240 / 20 = 12 units, and 792 / 12 keeps 66 lines.
                    EXPECT_EQ(s.spacing, 12);
                    EXPECT_EQ(s.step, 12);
                    EXPECT_EQ(s.lpp, 66);
                  }},
        StateCase{"pitch_15_caps_line", kModel3812,
                  {0x2B, 0xC1, 0x02, 0xF0, 0x2B, 0xD2, 0x04, 0x29, 0x00, 0x0F},
                  [](auto& s) {
                    // The line length is set to F0, 240 columns, before the pitch changes. Scaled
                    // from 10 to 15 cpi it would be 360, so 198, which is 13.2 inches x 15, shows
                    // the cap.
                    EXPECT_EQ(s.cpi, 15);
                    EXPECT_EQ(s.line_len, 198);
                  }},
        StateCase{"margins", kModel3812, {0x2B, 0xD2, 0x06, 0x11, 0x02, 0xD0, 0x2A, 0x30},
                  [](auto& s) {
                    // 02D0 is 720 twips, or five columns of 144 twips at 10 cpi. Columns count
                    // from 1, so the margin is column 6, and the current column moves there at
                    // once. The second pair, 2A30, is the right margin of 10800 twips.
                    EXPECT_EQ(s.lm_twips, 720);
                    EXPECT_EQ(s.lm_col, 6);
                    EXPECT_EQ(s.col, 6);
                    EXPECT_EQ(s.rm_twips, 10800);
                  }},
        StateCase{"margins_zero_keep_left", kModel3812, {0x2B, 0xD2, 0x04, 0x11, 0x00, 0x00},
                  [](auto& s) { EXPECT_EQ(s.lm_twips, 144); }},
        StateCase{"margins_other_model", kModel5224, {0x2B, 0xD2, 0x04, 0x11, 0x02, 0xD0},
                  [](auto& s) { EXPECT_EQ(s.lm_twips, 144); }},
        StateCase{"vertical_margin", kModel3812, {0x2B, 0xD2, 0x04, 0x49, 0x02, 0xD0},
                  [](auto& s) { EXPECT_EQ(s.top_margin, 36); }},
        StateCase{"line_spacing_mode_3_stored_as_4", kModel5219, {0x2B, 0xD2, 0x03, 0x09, 0x03},
                  [](auto& s) { EXPECT_EQ(s.spacing_mode, 4); }},
        StateCase{"underscore_on_without_blanks", kModel3812,
                  {0x2B, 0xD4, 0x04, 0x0A, 0x01, 0x80},
                  [](auto& s) {
                    // The two flags are separate: the mode can be on while blanks are left out.
                    EXPECT_TRUE(s.ul_mode);
                    EXPECT_FALSE(s.ul_blanks);
                  }},
        StateCase{"overstrike_on", kModel3812, {0x2B, 0xD4, 0x04, 0x72, 0x61, 0x00},
                  [](auto& s) {
                    // The overstrike character arrives as 61 in the host's code and is stored
                    // translated, as '/'.
                    EXPECT_TRUE(s.os_mode);
                    EXPECT_EQ(s.os_char, '/');
                    EXPECT_TRUE(s.os_blanks);
                  }},
        StateCase{"alternate_translation", kModel3812,
                  {0x2B, 0xD1, 0x06, 0x01, 0x00, 0x00, 0x01, 0x00},
                  [](auto& s) { EXPECT_TRUE(s.alt_xlate); }},
        StateCase{"font_width_144", kModel3812,
                  {0x2B, 0xD1, 0x07, 0x05, 0x00, 0x0B, 0x00, 0x78, 0x01},
                  [](auto& s) {
                    // The width bytes 0078 are 120 twips, and 1440 / 120 = 12 cpi. The base pitch
                    // and the renderer's pitch must follow, or later scaling would start from the
                    // old 10.
                    EXPECT_EQ(s.cpi, 12);
                    EXPECT_EQ(s.base_cpi, 12);
                    EXPECT_EQ(s.renderer_pitch, 12);
                  }},
        StateCase{"font_width_zero_refused", kModel3812,
                  {0x2B, 0xD1, 0x07, 0x05, 0x00, 0x0B, 0x00, 0x00, 0x01},
                  [](auto& s) { EXPECT_EQ(s.cpi, 10); }},
        StateCase{"font_width_above_an_inch_refused", kModel3812,
                  {0x2B, 0xD1, 0x07, 0x05, 0x00, 0x0B, 0x05, 0xA1, 0x01},
                  [](auto& s) { EXPECT_EQ(s.cpi, 10); }},
        StateCase{"page_size_zero_width_changes_nothing", kModel3812,
                  {0x2B, 0xD2, 0x06, 0x40, 0x00, 0x00, 0x3D, 0xE0},
                  [](auto& s) {
                    // The length 3DE0 is valid, but the zero width before it leaves the starting
                    // values: 132 columns at 10 cpi are 13.2 inches, and 13.2 x 72 = 950.4 is kept
                    // as 950.
                    EXPECT_EQ(s.line_len, 132);
                    EXPECT_EQ(s.page_w, 950);
                  }},
        StateCase{"page_size_5219", kModel5219,
                  {0x2B, 0xD2, 0x06, 0x40, 0x2F, 0xD0, 0x3D, 0xE0},
                  [](auto& s) {
                    // 2FD0 is 12240 twips, 8.5 inches: 85 columns at 10 cpi and 612 units. 3DE0 is
                    // 15840 twips, 11 inches: 792 units, or 66 lines of 12.
                    EXPECT_EQ(s.line_len, 85);
                    EXPECT_EQ(s.page_w, 612);
                    EXPECT_EQ(s.page_l, 792);
                    EXPECT_EQ(s.lpp, 66);
                    EXPECT_FALSE(s.auto_nl);
                  }},
        StateCase{"page_reset_3812_wp", kModel3812, {0x2B, 0xD2, 0x03, 0x45, 0x01},
                  [](auto& s) {
                    EXPECT_EQ(s.line_len, 85);
                    EXPECT_EQ(s.lm_col, 15);
                    EXPECT_EQ(s.cur_line, 7);
                    EXPECT_EQ(s.top_margin, 84);
                    EXPECT_EQ(s.lpp, 68);
                    EXPECT_FALSE(s.scaled);
                    EXPECT_FALSE(s.auto_nl);
                  }},
        StateCase{"page_reset_3812_dp_scales", kModel3812, {0x2B, 0xD2, 0x03, 0x45, 0xFF},
                  [](auto& s) {
                    // The same command with FF instead of 01 gives the wide scaled page. The step
                    // still reads 12, so vertical positions go on counting in unscaled lines.
                    EXPECT_EQ(s.line_len, 220);
                    EXPECT_TRUE(s.scaled);
                    EXPECT_TRUE(s.landscape);
                    EXPECT_TRUE(s.vfs);
                    EXPECT_EQ(s.step, 12);
                  }},
        StateCase{"page_reset_5219_dp", kModel5219, {0x2B, 0xD2, 0x03, 0x45, 0x00},
                  [](auto& s) {
                    // A page length of 0 replaces the starting one, and the right margin of 19008
                    // twips is 13.2 inches, the width of 132 columns at 10 cpi.
                    EXPECT_EQ(s.page_l, 0);
                    EXPECT_EQ(s.subst, '-');
                    EXPECT_EQ(s.rm_twips, 19008);
                  }},
        StateCase{"page_reset_ignored_on_5224", kModel5224, {0x2B, 0xD2, 0x03, 0x45, 0x01},
                  [](auto& s) { EXPECT_EQ(s.line_len, 132); }},
        StateCase{"tab_stops_twips", kModel3812,
                  {0x2B, 0xD2, 0x0C, 0x01, 0x01, 0x00, 0x01, 0x68, 0x00, 0x02, 0xD0, 0x00,
                   0x04, 0x38},
                  [](auto& s) {
                    // After the length, the class and a unit byte of 01 for twips, each stop takes
                    // three bytes: 00 01 68 is 360. A slot holding 0 marks the end of the stops.
                    // In the next case the unit byte is 00, for columns, and column count 10
                    // becomes 10 x 144 = 1440.
                    EXPECT_EQ(s.tabs[0], 360);
                    EXPECT_EQ(s.tabs[1], 720);
                    EXPECT_EQ(s.tabs[2], 1080);
                    EXPECT_EQ(s.tabs[3], 0);
                  }},
        StateCase{"tab_stops_columns", kModel3812,
                  {0x2B, 0xD2, 0x06, 0x01, 0x00, 0x00, 0x00, 0x0A},
                  [](auto& s) { EXPECT_EQ(s.tabs[0], 1440); }},
        StateCase{"tab_stops_shorter_list_replaces", kModel3812,
                  {0x2B, 0xD2, 0x09, 0x01, 0x01, 0x00, 0x01, 0x68, 0x00, 0x02, 0xD0,
                   0x2B, 0xD2, 0x03, 0x01, 0x01},
                  [](auto& s) {
                    // The second list has no stops at all, and it must still clear the two that
                    // the first one set.
                    EXPECT_EQ(s.tabs[0], 0);
                    EXPECT_EQ(s.tabs[1], 0);
                  }},
        StateCase{"tab_stops_odd_bytes_consumed", kModel3812,
                  {0x2B, 0xD2, 0x07, 0x01, 0x01, 0x00, 0x01, 0x68, 0x77, 0xC1},
                  [](auto& s) {
                    // Length 07 covers one whole stop and a stray 77. That byte must go with the
                    // command; only the letter after it may advance the column, from 1 to 2.
                    EXPECT_EQ(s.tabs[0], 360);
                    EXPECT_EQ(s.col, 2);
                  }},
        StateCase{"baseline_depths", kModel3812, {0x09, 0x09, 0x38},
                  [](auto& s) {
                    // Two steps up and one down leave a depth of one: 38 first undoes a
                    // superscript and does not open a subscript.
                    EXPECT_EQ(s.sup, 1);
                    EXPECT_EQ(s.sub, 0);
                  }},
        StateCase{"absolute_column_clamped", kModel3812, {0x34, 0xC0, 0xFF},
                  [](auto& s) { EXPECT_EQ(s.col, 224); }},
        StateCase{"relative_column_beyond_line_ignored", kModel3812, {0x34, 0xC8, 0xF0},
                  [](auto& s) { EXPECT_EQ(s.col, 1); }},
        StateCase{"relative_column", kModel3812, {0x34, 0xC8, 0x09},
                  [](auto& s) { EXPECT_EQ(s.col, 10); }},
        StateCase{"justify_boundary_clamped", kModel3812, {0x2B, 0xD2, 0x04, 0x03, 0xFF, 0xFF},
                  [](auto& s) {
                    // FFFF is far beyond the line, so the boundary is held at 223, one less than
                    // the highest column, 224, that the absolute move above reaches.
                    EXPECT_TRUE(s.jtc_pending);
                    EXPECT_EQ(s.just_bound, 223);
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Scs, PitchAddsItsControlUnlessTheUserOverridesTheHost) {
  feed({0x2B, 0xD2, 0x04, 0x29, 0x00, 0x0C});
  // The first eight bytes open the line and do not come from the pitch command, as the second half
  // shows. What it adds is F0 07 0C 0A, where 0C is the 12 cpi asked for.
  EXPECT_EQ(current_controls(1), "F0 14 F0 16 F0 06 0A 0B F0 07 0C 0A");
  EXPECT_EQ(snap().line_len, 158);
  start(kModel3812);
  // Has to follow start(), which switches the override off.
  scs::set_cpi_override(true);
  feed({0x2B, 0xD2, 0x04, 0x29, 0x00, 0x0C});
  EXPECT_EQ(current_controls(1), "F0 14 F0 16 F0 06 0A 0B");
  EXPECT_EQ(snap().line_len, 158);  // 132 x 12 / 10, rescaled only
  EXPECT_EQ(snap().cpi, 12);
}

TEST_F(Scs, FontCommandSendsTheFontNumberAndPitch) {
  feed({0xC1, 0x2B, 0xD1, 0x07, 0x05, 0x00, 0x0B, 0x00, 0x90, 0x01});
  // The letter moves to column 2, away from the controls that open a line at column 1. The
  // expected bytes carry font 00 0B and pitch 0A: a width of 0090 is 144 twips, and 1440 / 144 =
  // 10.
  EXPECT_EQ(current_controls(2), "F0 3C 0A FE EF 00 0B 0A");
  EXPECT_EQ(snap().col, 2);  // the column is not changed
}

TEST_F(Scs, BoldControlsActOnlyOnThe3812) {
  for (scs::Model m : {kModel3812, kModel5219, kModel5224}) {
    start(m);
    feed({0xC1, 0x2B, 0xD1, 0x03, 0x8A, 0x00, 0xC2, 0x2B, 0xD1, 0x03, 0x8E, 0x00});
    // Each command follows a letter, so the two controls belong to columns 2 and 3. The other
    // models must consume the commands without leaving a control, and on all three only the
    // letters advance the column.
    std::string want2 = m == kModel3812 ? "F0 0F" : "";
    std::string want3 = m == kModel3812 ? "F0 10" : "";
    EXPECT_EQ(current_controls(2), want2) << m;
    EXPECT_EQ(current_controls(3), want3) << m;
    EXPECT_EQ(snap().col, 3) << m;
  }
}

TEST_F(Scs, BaselineShiftsPrintOneLevel) {
  // Superscript twice, then two subscripts: one start, and the end only
  // when the depth returns to the baseline.
  feed({0x09, 0xC1, 0x09, 0xC2, 0x38, 0xC3, 0x38, 0xC4});
  // The depth goes 1, 2, 1, 0 at columns 1 to 4. Only leaving and reaching 0 add a control, so F0
  // 01 stands at column 1, F0 19 at column 4 and nothing between them.
  EXPECT_EQ(current_controls(1), "F0 14 F0 16 F0 06 0A 0B F0 01");
  EXPECT_EQ(current_controls(2), "");
  EXPECT_EQ(current_controls(3), "");
  EXPECT_EQ(current_controls(4), "F0 19");
  // Shifts are for the 3812 and 5219 only.
  start(kModel5224);
  feed({0x09, 0xC1});
  EXPECT_EQ(snap().sup, 0);
}

TEST_F(Scs, WordUnderscoreUnderlinesTheWordBeforeTheColumn) {
  feed({0xC1, 0x40, 0xC2, 0xC3, 0x23});
  // The command comes at column 5 and looks back to the blank in column 2. The start control is
  // therefore put on column 3, already filled, and the end control on column 5.
  EXPECT_EQ(current_controls(3), "F0 03");
  EXPECT_EQ(current_controls(5), "F0 04");
  start(kModel3812);
  feed({0xC1, 0x40, 0x23});  // right after a blank: only the end
  EXPECT_EQ(current_controls(3), "F0 04");
  // Column 1 still holds just the controls that open the line: the search stopped at the blank and
  // did not reach back to the word before it.
  EXPECT_EQ(current_controls(1), "F0 14 F0 16 F0 06 0A 0B");
}

TEST_F(Scs, AbsoluteColumnLeftOfTheColumnOverprintsTheLine) {
  Bytes b(19, 0xC1);
  b.insert(b.end(), {0x34, 0xC0, 0x05, 0xC2});
  feed(b);
  ASSERT_EQ(lines.size(), 1u);
  // After 19 letters the column is 20, so going to column 5 means going back. The line is handed
  // on with a bare 0D, a return without a line feed, and B starts a second line on the same paper
  // line.
  EXPECT_EQ(lines[0].text, std::string(19, 'A'));
  EXPECT_EQ(lines[0].ctl[20], "0D");
  EXPECT_EQ(snap().col, 6);
  finish();
  EXPECT_EQ(lines.back().text, "    B");
}

TEST_F(Scs, HorizontalTabGoesToTheNextStop) {
  // Stops at 1 and 2 inches (plus the 0.1-inch left margin).
  feed({0x2B, 0xD2, 0x09, 0x01, 0x01, 0x00, 0x05, 0xA0, 0x00, 0x0B, 0x40, 0xC1, 0x05, 0xC2,
        0x05, 0xC3, 0x05, 0xC4});
  finish();
  // Column 1 is index 0 here. The stop at 05A0, 1440 twips, is ten columns of 144, so B stands at
  // index 10; the stop at 2880 puts C at index 20.
  const std::string& t = lines.back().text;
  EXPECT_EQ(t.substr(0, 1), "A");
  EXPECT_EQ(t.substr(10, 1), "B");
  EXPECT_EQ(t.substr(20, 1), "C");
  EXPECT_EQ(t.substr(21, 1), " ");  // no stop right of it: one blank
  EXPECT_EQ(t.substr(22, 1), "D");
}

TEST_F(Scs, FormFeedMovesToThePageEnd) {
  feed({0xC1, 0x15, 0xC2, 0x0C});
  // From line 2 (vertical position 12) a move of 780 units: chunks of 72.
  ASSERT_EQ(lines.size(), 2u);
  // lines[0] is the A line ended by 15; the move hangs on column 2 of the B line. The chunk size
  // is the third byte: 48 is 72 and 3C is the remaining 60.
  const std::string& c = lines[1].ctl[2];
  EXPECT_EQ(c.substr(0, 15), "F0 0C 48 0A 0D ");
  EXPECT_NE(c.find("F0 0C 3C 0A 0D"), std::string::npos);  // 780 = 10 x 72 + 60
  // The position restarts at the top, so the next page is measured from 0 and not from the old
  // page end.
  EXPECT_EQ(snap().vpos, 0);
  EXPECT_EQ(snap().cur_line, 1);
  EXPECT_TRUE(snap().top_pending);
}

TEST_F(Scs, FormFeedAtThePageEndAddsTheFormFeedControls) {
  // 66 new lines bring the position to the page end.
  Bytes b(66, 0x15);
  b.push_back(0x0C);
  feed(b);
  ASSERT_FALSE(lines.empty());
  // 66 x 12 = 792 is the whole page, so no distance is left to cover in chunks. The form feed
  // controls are used instead, on column 1 because the line is empty.
  EXPECT_EQ(lines.back().ctl[1], "0C 0D F0 1F");
}

TEST_F(Scs, RelativeVerticalMoveAddsMovementAndEndsTheLine) {
  feed({0xC1, 0x34, 0x4C, 0x03});
  ASSERT_EQ(lines.size(), 1u);
  // Three lines of 12 are 36 units, hex 24, moved by one line feed. The closing F0 0C 0C names the
  // normal step of 12 again; without it later line feeds would keep the larger one.
  EXPECT_EQ(lines[0].ctl[2], "F0 0C 24 0A 0D F0 0C 0C");
  EXPECT_EQ(snap().cur_line, 4);
  EXPECT_EQ(snap().vpos, 36);
}

TEST_F(Scs, AbsoluteVerticalAboveTheLineStartsANewPage) {
  feed({0x34, 0xC4, 0x0A, 0xC1, 0x34, 0xC4, 0x05, 0xC2});
  EXPECT_EQ(snap().cur_line, 5);
  EXPECT_EQ(snap().vpos, 48);
}

TEST_F(Scs, RequiredNewLineSetsTheMarginColumn) {
  feed({0x2B, 0xD2, 0x04, 0x11, 0x02, 0xD0, 0xC1, 0x06, 0xC2});
  // The margin of 720 twips is column 6. The new line returns there and not to column 1, and B
  // then advances the column to 7.
  EXPECT_EQ(snap().lm_col, 6);
  EXPECT_EQ(snap().col, 7);
  start(kModel5224);
  feed({0xC1, 0x06, 0xC2});  // the 5224 ignores it
  // Ignored means that no line ends: A and B stay on one line and the column reaches 3.
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(snap().col, 3);
}

TEST_F(Scs, PaperSourceAndQualityControls) {
  struct Case {
    scs::Model m;
    Bytes b;
    int col;
    // Empty where the model must consume the command without adding a control.
    std::string want;
  } cases[] = {
      {kModel5219, {0xC1, 0x2B, 0xD2, 0x04, 0x4C, 0x00, 0x02}, 2, "F0 39"},
      {kModel3812, {0xC1, 0x2B, 0xD2, 0x04, 0x4C, 0x00, 0x02}, 2, ""},
      {kModel5224, {0xC1, 0x2B, 0xD2, 0x0A, 0x48, 0, 0, 1, 2, 0, 0, 2, 0}, 2,
       "F0 3A F0 1C F0 0E"},
      {kModel3812, {0xC1, 0x2B, 0xD2, 0x0A, 0x48, 0, 0, 1, 1, 0, 0, 2, 0}, 2, "F0 1B"},
  };
  // Each case restarts the interpreter, so no control of the case before is left on the line. The
  // leading letter keeps the expected column free of the controls that open a line.
  for (const Case& c : cases) {
    start(c.m);
    feed(c.b);
    EXPECT_EQ(current_controls(c.col), c.want) << c.m;
  }
}

TEST_F(Scs, TextOrientationControls) {
  feed({0x2B, 0xD3, 0x06, 0xF6, 0x00, 0x00, 0x2D, 0x00});
  EXPECT_TRUE(snap().orient_by_host);
  EXPECT_EQ(current_controls(1), "F0 14 F0 16 F0 06 0A 0B F0 12");
  // The state carries over, since there is no start() between the feeds: this one has to take back
  // the orientation that the first one set.
  feed({0x2B, 0xD3, 0x06, 0xF6, 0x00, 0x00, 0xFF, 0xFF});
  EXPECT_FALSE(snap().orient_by_host);
  feed({0x2B, 0xD3, 0x06, 0xF6, 0x00, 0x00, 0x01, 0x00});
  EXPECT_TRUE(snap().scaled);
}

TEST_F(Scs, AMarginBeyondTheLineLengthDoesNotFeedLinesForEver) {
  // Line length 10, then a left margin at column 15: every character is
  // beyond the line, and a new line would not bring the column back.
  Bytes b = {0x2B, 0xC1, 0x02, 0x0A, 0x2B, 0xD2, 0x04, 0x11, 0x07, 0xE0};
  b.insert(b.end(), 50, 0xC1);
  feed(b);
  finish();
  // Every character is placed at the margin, one line each: bounded, none lost.
  EXPECT_LE(lines.size(), 51u);
  int placed = 0;
  // Counts the letters over all lines, because the test asks that none is lost and not which line
  // holds it.
  for (const Line& l : lines) placed += static_cast<int>(std::count(l.text.begin(), l.text.end(), 'A'));
  EXPECT_EQ(placed, 50);
  // An empty window shows that the input was used up, and that run() did not merely give up.
  EXPECT_EQ(snap().fill, 0);
}

}  // namespace
}  // namespace scstest

namespace scstest {
namespace {

TEST_F(Scs, AShortLengthByteNeverReadsTheNextCommand) {
  // Horizontal margins with a length that leaves no parameter: the bytes
  // after it are the next command (a letter), not the margin.
  feed({0x2B, 0xD2, 0x02, 0x11, 0xC1, 0xC2});
  // Length 02 counts itself and the class byte 11, so nothing is left for a margin. The starting
  // margin of 144 twips must stay, and both letters must print.
  EXPECT_EQ(snap().lm_twips, 144);
  finish();
  EXPECT_EQ(lines.back().text, "AB");
}

TEST_F(Scs, TheShellSeesTheInputBuffer) {
  // The length 000B is 11 bytes. The header takes 6 plus the 4 stored in byte 6, which leaves the
  // single payload byte.
  Bytes r = {0x00, 0x0B, 0, 0, 0, 0, 4, 0, 0, 0, 0x00};  // one null byte of payload
  ASSERT_EQ(scs::post_record(r, 0x0500), scs::Status::Ok);
  run();
  EXPECT_EQ(scs::input_length(), 1);
  EXPECT_EQ(scs::input_position(), 1);
  EXPECT_EQ(scs::input_byte(0), 0x00);
  // Index 5 is past the one byte of input; the read must still answer, with 0.
  EXPECT_EQ(scs::input_byte(5), 0x00);
}

}  // namespace
}  // namespace scstest

namespace scstest {
namespace {

TEST_F(Scs, ScaledPageMovesCountEveryLineFeed) {
  // After a data-processing page reset the 3812 prints the page scaled; a
  // move of three lines adds three line feeds and moves the position by
  // three steps, so later form feeds land at the page end.
  feed({0x2B, 0xD2, 0x03, 0x45, 0xFF, 0xC1, 0x34, 0x4C, 0x03});
  ASSERT_TRUE(snap().scaled);
  EXPECT_EQ(snap().vpos, 36);
  EXPECT_EQ(snap().cur_line, 4);
  ASSERT_FALSE(lines.empty());
  // A scaled page gets one plain line feed for each line, where the unscaled move of three lines
  // is a single step of 24 hex.
  EXPECT_EQ(lines.back().ctl[2], "0A 0A 0A");
}

TEST_F(Scs, LineEndsNeverMoveTheColumnBackOverText) {
  // Paragraph mode with a right margin left of the text: the line still
  // keeps every character.
  feed({0x2B, 0xD2, 0x06, 0x11, 0x00, 0x00, 0x02, 0xD0, 0x2B, 0xD2, 0x03, 0x0D, 0x01, 0xC1,
        0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0x0D});
  finish();
  ASSERT_FALSE(lines.empty());
  // The right margin 02D0 is 720 twips, five columns at 10 cpi, while the text fills eight. Taking
  // the column back to the margin at the line end would cut off the last letters.
  EXPECT_EQ(lines[0].text, "ABCDEFGH");
}

}  // namespace
}  // namespace scstest

namespace scstest {
namespace {

Bytes tab_list(int stops) {
  // The length counts itself, the class and the unit byte, then three bytes a stop. It must fit in
  // one byte: 84 stops give 255, and 85 would wrap round.
  int ll = 3 + 3 * stops;
  Bytes b = {0x2B, 0xD2, static_cast<uint8_t>(ll), 0x01, 0x00};  // in columns
  for (int i = 1; i <= stops; ++i) b.insert(b.end(), {0x00, 0x00, static_cast<uint8_t>(i)});
  return b;
}

TEST_F(Scs, TabStopListsLongerThanTheWindowSpanRefills) {
  Bytes b = tab_list(20);  // 65 bytes
  b.push_back(0xC1);
  feed(b);
  // Stop i + 1 was sent as a column count, so it is stored as that many columns of 144 twips. A
  // stop lost or shifted at a window refill would show up here.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(snap().tabs[i], (i + 1) * 144) << i;
  EXPECT_EQ(snap().tabs[20], 0);
  finish();
  EXPECT_EQ(lines.back().text, "A");
  // The longest list a length byte allows (84 stops) stays in the 86 slots.
  start(scs::kModel3812);
  b = tab_list(84);
  b.push_back(0xC2);
  feed(b);
  EXPECT_EQ(snap().tabs[83], 84 * 144);
  // The slot after the last stop must still read 0, so that the list has an end even at its
  // greatest length.
  EXPECT_EQ(snap().tabs[84], 0);
  finish();
  EXPECT_EQ(lines.back().text, "B");
}

TEST_F(Scs, PageScalingWithoutAPrintableAreaKeepsItsValues) {
  // start() computes the layout, so the change comes after it; run() passes this layout on to the
  // core in each pass.
  layout.page_width = layout.page_height = 0;
  feed({0x2B, 0xD2, 0x03, 0x45, 0xFF, 0x2B, 0xD2, 0x06, 0x40, 0x4A, 0x40, 0x3D, 0xE0,
        0x2B, 0xC6, 0x02, 0x08, 0xC1, 0x15});
  EXPECT_TRUE(snap().scaled);
  EXPECT_EQ(snap().cpi, 10);
  // With no printable area there is no ratio to scale by, so the step is the 8 sent by 2B C6, and
  // the pitch stays at 10.
  EXPECT_EQ(snap().step, 8);
  EXPECT_EQ(lines.back().text, "A");
}

}  // namespace
}  // namespace scstest
