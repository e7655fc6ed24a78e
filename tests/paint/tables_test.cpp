// Pure pieces of the painter: font choice, fitting, scroll ranges, click
// travel, cell look and the default attribute files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "s5250pnt.h"
#include "win/module.h"
#include "win/profile.h"

namespace {

uint32_t cell(int w, int h) { return static_cast<uint32_t>(MAKELONG(w, h)); }

// The widest width not above the asked one wins, then the tallest height of that width not above
// the asked one: {9, 17} goes to width 8 and takes 16 over 12. When nothing is low enough the
// answer is the table's first entry, not its smallest, which is why {6, 8} stands last here.
TEST(PaintFontChoice, NearestEntryOfTheTable) {
  const std::vector<uint32_t> table = {cell(8, 12), cell(8, 16), cell(10, 20), cell(6, 8)};
  struct Case {
    const char* name;
    PaintCell want, got;
  } cases[] = {
      {"exact", {8, 16}, {8, 16}},
      {"lower height of the same width", {8, 15}, {8, 12}},
      {"width without entries falls to the next width", {9, 15}, {8, 12}},
      {"next width keeps the asked height", {9, 17}, {8, 16}},
      {"above every entry", {40, 90}, {10, 20}},
      {"huge cell from a profile", {32767, 32767}, {10, 20}},
      {"nothing low enough: the first entry", {5, 5}, {8, 12}},
      {"height below every entry of a width", {10, 4}, {8, 12}},
  };
  for (const Case& c : cases) EXPECT_EQ(paint_pick_font_cell(table, c.want), c.got) << c.name;
  EXPECT_EQ(paint_pick_font_cell({}, {8, 12}), (PaintCell{0, 0}));
}

// Each side is divided and rounded down, then goes up by one pixel when only little is missing:
// 719 / 80 = 8 with 79 left, one pixel short of 9 per column. Neither side falls below 1, even
// when the status line is higher than the window, as in the tiny case.
TEST(PaintFontChoice, FitToWindow) {
  struct Case {
    const char* name;
    PaintFitInput in;
    bool bar;
    PaintCell got;
  } cases[] = {
      // 720 = 80 x 9, 419 - 19 = 400 = 25 x 16.
      {"exact fit", {720, 419, 19, 0, 19, 25, 80}, false, {9, 16}},
      {"toolbar height comes off", {720, 449, 19, 30, 19, 25, 80}, false, {9, 16}},
      // 719: w 8 and 79 left over; (80 - 79) x 100 / 8 = 12 < 15 raises w.
      {"width one short rounds up", {719, 419, 19, 0, 19, 25, 80}, false, {9, 16}},
      // 700: w 8, rest 60; (80 - 60) x 100 / 8 = 250: stays.
      {"width far short stays", {700, 419, 19, 0, 19, 25, 80}, false, {8, 16}},
      // Scroll-bar flag takes one box width off: (720 - 19) / 80 = 8.
      {"scroll bar space", {720, 419, 19, 0, 19, 25, 80}, true, {8, 16}},
      // rh = 24, rw = 60 >= 19: (25 - 24) x 100 / 16 = 6 raises h.
      {"height one row short rounds up", {700, 418, 19, 0, 19, 25, 80}, false, {8, 16}},
      {"tiny window", {3, 10, 19, 0, 19, 25, 80}, false, {1, 1}},
      {"wide screen", {1188, 775, 19, 0, 19, 28, 132}, false, {9, 27}},
  };
  for (const Case& c : cases) EXPECT_EQ(paint_fit_cell(c.in, c.bar), c.got) << c.name;
}

// The wide screen's cell fills the screen's width; its height follows the
// width, and the screen height on small screens.
TEST(PaintFontChoice, WideScreenCell) {
  // The width is the screen's share per column, rounded down: about 1024 / 132 = 7. A screen 100
  // wide would give 0 and is held at 1, and the height, three times that, follows as 3.
  struct Case {
    int screen_w, screen_h, frame_w, w, h;
  } cases[] = {
      {1024, 768, 4, 7, 14},  // twice the width
      {600, 768, 4, 4, 12},   // below 5 pixels wide: three times
      {1024, 400, 4, 7, 11},  // less than 480 high: 1.6 times
      {1024, 250, 4, 7, 7},   // less than 300 high: the width
      {100, 768, 4, 1, 3},    // never below one pixel
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screen_w * 10000 + c.screen_h);
    const uint32_t cell = paint_wide_cell(c.screen_w, c.screen_h, c.frame_w, 132);
    EXPECT_EQ(LOWORD(cell), c.w);
    EXPECT_EQ(HIWORD(cell), c.h);
  }
}

// One bar can bring on the other. In the short window 17 of 25 rows show, so the vertical bar
// takes 19 pixels; the 701 left hold 77 of 80 columns, though 720 would hold them all. Origins are
// cut to the new maxima: column 70, row 20 becomes column 3, row 8.
TEST(PaintScrollBars, Ranges) {
  struct Case {
    const char* name;
    // The last two flags are maximised and fitted. Only with both set are 2 hidden pixels of a row
    // let pass; 4 bring the bars back.
    PaintScrollInput in;
    // Both bar flags, the width the vertical bar takes, then maximum and position for rows, and
    // the same for columns.
    PaintScrollResult want;
  } cases[] = {
      {"screen fits", {720, 419, 19, 19, 9, 16, 25, 80, 0, 0, false, true},
       {false, false, 0, 0, 0, 0, 0}},
      // 300 - 19 = 281 px show 17 rows: 8 hidden rows; 720 - 19 = 701 show 77 columns.
      {"short window", {720, 300, 19, 19, 9, 16, 25, 80, 0, 5, false, true},
       {true, true, 19, 8, 5, 3, 0}},
      {"origin beyond the new maximum", {720, 300, 19, 19, 9, 16, 25, 80, 70, 20, false, true},
       {true, true, 19, 8, 8, 3, 3}},
      // Maximised and fitted: 1.6 px (10 % of a row) hidden shows no bar.
      {"maximised, 2 of 16 pixels hidden", {720, 417, 19, 19, 9, 16, 25, 80, 0, 0, true, true},
       {false, false, 0, 0, 0, 0, 0}},
      {"same window not maximised", {720, 417, 19, 19, 9, 16, 25, 80, 0, 0, false, true},
       {true, true, 19, 1, 0, 3, 0}},
      {"maximised, a quarter hidden", {720, 415, 19, 19, 9, 16, 25, 80, 0, 0, true, true},
       {true, true, 19, 1, 0, 3, 0}},
      {"maximised without fitting", {720, 417, 19, 19, 9, 16, 25, 80, 0, 0, true, false},
       {true, true, 19, 1, 0, 3, 0}},
      {"narrow only", {500, 419, 19, 19, 9, 16, 25, 80, 40, 0, false, true},
       {false, true, 0, 0, 0, 25, 25}},
  };
  for (const Case& c : cases) EXPECT_EQ(paint_scroll_ranges(c.in), c.want) << c.name;
}

// Rows count from the origin: y = 382 gives (382 - 30) / 16 = 22, plus 2 = row 24, the last one.
// The area has room for more rows below it, so a point there must miss although it is above the
// status line.
TEST(PaintClickToCell, PointToCell) {
  // 25 rows from row 2 on: rows 2-24 are on show, then the rows past the screen.
  const PaintCellGeometry g{720, 449, 19, 30, 19, 9, 16, 0, 2, 25, 80};
  struct Case {
    int x, y;
    bool hit;
    int row, col;
  } cases[] = {
      {0, 30, true, 2, 0},
      {8, 45, true, 2, 0},
      {9, 46, true, 3, 1},
      {701, 100, true, 6, 77},          // the edge of the vertical bar's space counts
      {702, 100, false, 0, 0},
      {100, 29, false, 0, 0},           // the toolbar
      {100, 30 + 16 * 22, true, 24, 11},
      {100, 30 + 16 * 23, false, 0, 0}, // below the last row
      {100, 431, false, 0, 0},          // the status line
      {-1, 100, false, 0, 0},
  };
  for (const Case& c : cases) {
    // Starting at -1 shows that a miss writes 0 to both instead of leaving them alone.
    int row = -1, col = -1;
    EXPECT_EQ(paint_point_to_cell(g, c.x, c.y, row, col), c.hit) << c.x << "," << c.y;
    EXPECT_EQ(row, c.row) << c.x << "," << c.y;
    EXPECT_EQ(col, c.col) << c.x << "," << c.y;
  }
}

// Click travel through MoveCursorToClick, with a cursor mover standing in
// for the keyboard's local functions.
std::vector<int>& moves() {
  // The fake mover appends and the tests compare. The list outlives a test, so SetUp and travel()
  // empty it.
  static std::vector<int> v;
  return v;
}

// Ids 7 and 8 go one row up and down, 9 and 11 one column left and right, 10 and 12 three columns.
// Each wraps within its own row or column, so 12 from column 78 lands on column 1 of the same row.
// Another id is recorded but moves nothing.
void fake_cursor_function(int id) {
  moves().push_back(id);
  S5250Model& m = s5250_model();
  const int rows = m.rows, cols = m.columns, n = rows * cols;
  int p = m.cursor;
  const int row = p / cols, col = p % cols;
  switch (id) {
    case 7: p = ((row + rows - 1) % rows) * cols + col; break;
    case 8: p = ((row + 1) % rows) * cols + col; break;
    case 9: p = row * cols + (col + cols - 1) % cols; break;
    case 10: p = row * cols + (col + cols - 3) % cols; break;
    case 11: p = row * cols + (col + 1) % cols; break;
    case 12: p = row * cols + (col + 3) % cols; break;
  }
  m.cursor = static_cast<uint16_t>(p % n);
}

// MoveCursorToClick asks for one cursor function at a time through the ports, the fake mover
// changes the model's cursor, and the ids collected in moves() are the path taken.
struct ClickFixture : ::testing::Test {
  void SetUp() override {
    s5250_reset_model();
    paint_reset();
    // program() lives on between tests, so this also takes back entries that an earlier test
    // changed.
    connect_program(&program());
    moves().clear();
  }
  void TearDown() override {
    paint_connect_ports(nullptr, nullptr);
    paint_connect_macros(nullptr, nullptr);
  }
  // The program's ports the painter sees: the fake cursor functions; a test
  // changes entries.
  static PaintPorts& program() {
    static PaintPorts ports;
    return ports;
  }
  static void connect_program(PaintPorts* ports) {
    *ports = PaintPorts{};
    ports->run_cursor_function = [](void*, int id) { fake_cursor_function(id); };
    paint_connect_ports(ports, nullptr);
  }
  std::vector<int> travel(int from_row, int from_col, int to_row, int to_col) {
    S5250Model& m = s5250_model();
    m.cursor = static_cast<uint16_t>(from_row * m.columns + from_col);
    moves().clear();
    paint_state().click_row = to_row;
    paint_state().click_col = to_col;
    MoveCursorToClick();
    EXPECT_EQ(m.cursor, to_row * m.columns + to_col);
    return moves();
  }
};

std::vector<int> times(int id, int n) { return std::vector<int>(static_cast<size_t>(n), id); }
std::vector<int> cat(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(ClickFixture, ShorterWayRound) {
  EXPECT_EQ(travel(5, 10, 5, 9), std::vector<int>{9});
  // 30 columns are ten moves of three; the 32 of the next line leave two over, done as single
  // moves at the end.
  EXPECT_EQ(travel(5, 10, 5, 40), times(12, 10));
  EXPECT_EQ(travel(5, 10, 5, 42), cat(times(12, 10), times(11, 2)));
  // Exactly half the row: the other way round, leftwards.
  EXPECT_EQ(travel(5, 10, 5, 50).front(), 10);
  EXPECT_EQ(travel(5, 78, 5, 1), std::vector<int>{12});   // round the row's end
  EXPECT_EQ(travel(5, 79, 5, 1), times(11, 2));
  EXPECT_EQ(travel(2, 4, 4, 4), times(8, 2));
  EXPECT_EQ(travel(1, 4, 23, 4), times(7, 3));       // up through the top, 25 rows round
  EXPECT_EQ(travel(1, 4, 3, 6), cat(times(8, 2), times(11, 2)));
}

// Each block sets one reason not to move and takes it back before the next, so the cursor stays at
// 10 throughout and a failure points to its own block.
TEST_F(ClickFixture, RefusalsAndGuards) {
  S5250Model& m = s5250_model();
  m.cursor = 10;
  paint_state().click_row = 3;
  paint_state().click_col = 3;
  m.keyboard_inhibited = true;
  MoveCursorToClick();
  EXPECT_TRUE(moves().empty());
  m.keyboard_inhibited = false;
  // Changed after connecting, so the painter has to read the entry through the pointer it was
  // given.
  program().keys_waiting = [](void*) { return true; };
  MoveCursorToClick();
  EXPECT_TRUE(moves().empty());
  program().keys_waiting = PaintPorts{}.keys_waiting;
  // A playing macro is asked about, the cursor stays.
  static bool asked = false;
  // State 1 is a playing macro. The comma expression notes that the question came and then answers
  // false, so the macro is not to be stopped.
  static constexpr PaintMacroPorts kPlaying = {
      .macro_state = [](void*) { return 1; },
      .ask_stop_macro = [](void*) { return asked = true, false; },
  };
  paint_connect_macros(&kPlaying, nullptr);
  MoveCursorToClick();
  EXPECT_TRUE(asked);
  EXPECT_TRUE(moves().empty());
  paint_connect_macros(nullptr, nullptr);
  // The SysReq line does not leave its row.
  s5250_state_word(m) |= kStSysReq;
  MoveCursorToClick();
  EXPECT_TRUE(moves().empty());
  s5250_state_word(m) &= static_cast<uint16_t>(~kStSysReq);
  // A mover that does nothing: the travel gives up instead of spinning.
  program().run_cursor_function = [](void*, int id) { moves().push_back(id); };
  MoveCursorToClick();
  // Exactly one request: the loop must end as soon as a move leaves the cursor where it was.
  EXPECT_EQ(moves().size(), 1u);
}

// Gives the next single move, or 0 when the target is reached or lies on another row under SysReq.
// The first case is the 78 to 1 that ShorterWayRound crosses with 12; text mode goes back with 10
// instead. In the fourth, 70 to 2 is 12 columns rightwards against 68 leftwards, so SysReq still
// wraps there.
TEST(PaintClickStep, TextModeAndSysReqGoStraight) {
  struct Case {
    int cursor, target;
    bool text, sysreq;
    int id;
  } cases[] = {
      {5 * 80 + 78, 5 * 80 + 1, true, false, 10},   // text mode: straight left
      {1 * 80, 23 * 80, true, false, 8},            // text mode: straight down
      {24 * 80 + 2, 24 * 80 + 70, false, true, 12}, // SysReq line: right stays right
      {24 * 80 + 70, 24 * 80 + 2, false, true, 12}, // leftwards the shorter way round
      {24 * 80 + 2, 3 * 80, false, true, 0},
      {7, 7, false, false, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(paint_click_step(25, 80, c.cursor, c.target, c.text, c.sysreq), c.id)
        << c.cursor << " -> " << c.target;
}

// 0xC1 is A in EBCDIC and 0x40 the blank. Attribute 0xE7 acts like 0x07 and hides the character,
// and hiding wins over the dup sign. A code such as 0x24 is itself an attribute and is shown, when
// asked for, as 0x24 - 0x20 = 0x04.
TEST(PaintCellLook, CharactersAndStyles) {
  s5250_reset_model();
  paint_profile_defaults();
  PaintProfile& p = paint_profile();
  const S5250Model& m = s5250_model();
  struct Case {
    const char* name;
    uint8_t code, attribute;
    bool show_attr;
    uint8_t want;
    bool attr_cell;
  } cases[] = {
      {"letter", 0xC1, 0x00, false, 'A', false},
      {"code below the dup", 0x05, 0x00, false, ' ', false},
      {"dup", 0x1C, 0x00, false, KX_DUP_CHAR, false},
      {"field mark", 0x1E, 0x00, false, KX_FIELD_MARK_CHAR, false},
      {"non-display", 0xC1, 0x07, false, ' ', false},
      {"dup in a non-display field", 0x1C, 0x0F, false, ' ', false},
      {"column separator blank", 0x40, 0x08, false, 183, false},
      {"column separator null", 0x00, 0x08, false, 183, false},
      {"column separator letter", 0xC1, 0x08, false, 'A', false},
      {"attribute byte", 0x24, 0x00, false, ' ', true},
      {"attribute byte shown", 0x24, 0x00, true, 0x04, true},
      {"attribute past the table", 0xC1, 0xE7, false, ' ', false},
  };
  for (const Case& c : cases) {
    // p refers to the shared profile, not a copy, hence the defaults put back at the end.
    p.show_attr = c.show_attr;
    bool is_attr = false;
    EXPECT_EQ(paint_cell_char(m, p, c.code, c.attribute, is_attr), c.want) << c.name;
    EXPECT_EQ(is_attr, c.attr_cell) << c.name;
  }
  p.show_attr = false;
  p.use_color = true;
  const PaintStyle green = paint_style(p, 0x00, false);
  EXPECT_EQ(green, (PaintStyle{0, RGB(0, 255, 0), RGB(0, 0, 0)}));
  EXPECT_EQ(paint_style(p, 0x00, true), (PaintStyle{0, RGB(0, 0, 0), RGB(0, 255, 0)}));
  EXPECT_EQ(paint_style(p, 0x01, false), paint_style(p, 0x00, true)) << "reverse image";
  EXPECT_EQ(paint_style(p, 0x04, false).font, 2) << "underline";
  EXPECT_EQ(paint_style(p, 0xFF, false), paint_style(p, 0x1F, false)) << "masked";
  // Rows from a file with digits above the tables stay inside them.
  p.colour_rows[3] = {0xF, 0xF, 0xF, 1, 1};
  EXPECT_EQ(paint_style(p, 3, false), (PaintStyle{3, p.colour_fg[15], p.colour_bg[15]}));
  p.use_color = false;
  EXPECT_EQ(paint_style(p, 0x02, false), (PaintStyle{1, RGB(255, 255, 255), RGB(0, 0, 0)}));
  paint_profile_defaults();
}

// Each colour differs, so a swapped index would show. The eight replace entries 0 to 7, entry 8
// keeps its default, and the background palette ends up equal to the foreground one.
TEST(PaintColourTable, EditorColoursBecomeBothPalettes) {
  paint_profile_defaults();
  std::array<COLORREF, 8> c;
  for (int i = 0; i < 8; ++i) c[static_cast<size_t>(i)] = RGB(i, 2 * i, 3 * i);
  EXPECT_EQ(ApplyColorTable(0, c.data()), 1);
  const PaintProfile& p = paint_profile();
  for (int i = 0; i < 8; ++i) EXPECT_EQ(p.colour_fg[static_cast<size_t>(i)], c[static_cast<size_t>(i)]);
  EXPECT_EQ(p.colour_fg[8], RGB(192, 192, 192));
  EXPECT_EQ(p.colour_bg, p.colour_fg);
  paint_profile_defaults();
}

// A row needs five single hex digits, a colour three pairs in the order red, green, blue. Blanks
// and commas both separate a row's digits and text after the fifth is ignored; too few values, a
// non-hex letter or a null row give false.
TEST(PaintAttributeFiles, ValueReaders) {
  PaintAttrRow r{};
  EXPECT_TRUE(paint_parse_attr_value("2 1 0 0 1", r));
  EXPECT_EQ(r, (PaintAttrRow{2, 1, 0, 0, 1}));
  EXPECT_TRUE(paint_parse_attr_value("F,E,D,C,B trailing", r));
  EXPECT_EQ(r, (PaintAttrRow{15, 14, 13, 12, 11}));
  EXPECT_FALSE(paint_parse_attr_value("2 1 0 0", r));
  EXPECT_FALSE(paint_parse_attr_value("2 1 G 0 1", r));
  EXPECT_FALSE(paint_parse_attr_value(nullptr, r));
  COLORREF c = 0;
  EXPECT_TRUE(paint_parse_colour_value("FF 80 00 ", c));
  EXPECT_EQ(c, RGB(255, 128, 0));
  EXPECT_FALSE(paint_parse_colour_value("FF 80", c));
  EXPECT_FALSE(paint_parse_colour_value("FF 8X 00", c));
}

// The shipped files hold the built-in tables.
TEST(PaintAttributeFiles, DefaultFilesMatchTheBuiltInTables) {
  paint_profile_defaults();
  const PaintProfile& p = paint_profile();
  // The files beside the program, by the program's own DOS path.
  char self[260] = {};
  ASSERT_GT(GetModuleFileName(0, self, sizeof self), 0);
  std::string dir = self;
  // Keeps the backslash. If the path had none, npos + 1 would wrap to 0 and leave dir empty.
  dir.resize(dir.rfind('\\') + 1);
  const std::string mono = dir + "mono.att", colr = dir + "colr.att";
  char buf[64];
  for (int a = 0; a < 32; ++a) {
    char key[8];
    // Keys run from ATTX20 to ATTX3F: the attribute bytes start at 0x20, the table index at 0.
    snprintf(key, sizeof key, "ATTX%02X", 0x20 + a);
    PaintAttrRow r{};
    // A missing key comes back as the empty default, which the reader rejects, so the ASSERT names
    // the key.
    GetPrivateProfileString("AttrTab", key, "", buf, sizeof buf, mono.c_str());
    ASSERT_TRUE(paint_parse_attr_value(buf, r)) << key;
    EXPECT_EQ(r, p.mono_rows[static_cast<size_t>(a)]) << "mono " << key;
    GetPrivateProfileString("AttrTab", key, "", buf, sizeof buf, colr.c_str());
    ASSERT_TRUE(paint_parse_attr_value(buf, r)) << key;
    EXPECT_EQ(r, p.colour_rows[static_cast<size_t>(a)]) << "colour " << key;
  }
  for (int i = 0; i < 16; ++i) {
    char key[8];
    snprintf(key, sizeof key, "CLRX%02X", i);
    COLORREF c = 0;
    GetPrivateProfileString("FgndClr", key, "", buf, sizeof buf, mono.c_str());
    ASSERT_TRUE(paint_parse_colour_value(buf, c)) << key;
    EXPECT_EQ(c, p.mono_fg[static_cast<size_t>(i)]) << "mono " << key;
    GetPrivateProfileString("Table0", key, "", buf, sizeof buf, colr.c_str());
    ASSERT_TRUE(paint_parse_colour_value(buf, c)) << key;
    EXPECT_EQ(c, p.colour_fg[static_cast<size_t>(i)]) << "Table0 " << key;
  }
  EXPECT_EQ(GetPrivateProfileInt("GLOBAL", "NumberOfColorTables", -1, colr.c_str()), 1);
  GetPrivateProfileString("Table1", "Description", "", buf, sizeof buf, colr.c_str());
  EXPECT_STRNE(buf, "");
}

}  // namespace
