// The toolbar's rules without windows: the button and scheme byte images,
// hit testing, the tooltip timing and placement, the editor's text rules.
#include <gtest/gtest.h>

#include "tb_internal.h"
#include "toolbar.h"
#include "win/memory.h"

namespace {

using tb::Item;

// The image holds two 16-bit numbers, a state byte, a style byte, then text fields of 40, 80 and
// 20 bytes. make_item takes the command first but stores it second: 0x1234 lands in bytes 2 and 3
// as 34 12, and 0x0102 in bytes 0 and 1 as 02 01.
TEST(ToolbarItemImage, FieldsSitAtTheirOffsetsLittleEndian) {
  Item it = tb::make_item(0x1234, 0x0102, "Copy", "Copies the selection", "Edit",
                          TBS_ENABLED | TBS_CHECKED, TBST_TOGGLE);
  ASSERT_EQ(it.size(), 146u);
  EXPECT_EQ(it[0], 0x02);
  EXPECT_EQ(it[1], 0x01);
  EXPECT_EQ(it[2], 0x34);
  EXPECT_EQ(it[3], 0x12);
  EXPECT_EQ(it[4], TBS_ENABLED | TBS_CHECKED);
  EXPECT_EQ(it[5], TBST_TOGGLE);
  EXPECT_STREQ(reinterpret_cast<const char*>(&it[6]), "Copy");
  EXPECT_STREQ(reinterpret_cast<const char*>(&it[46]), "Copies the selection");
  EXPECT_STREQ(reinterpret_cast<const char*>(&it[126]), "Edit");
}

TEST(ToolbarItemImage, LongTextsAreCutToTheirFields) {
  // Long enough to overflow all three fields. Each keeps its last byte for the terminating zero,
  // hence 39, 79 and 19 characters.
  const std::string long_text(200, 'x');
  Item it = tb::make_item(1, 0, long_text.c_str(), long_text.c_str(), long_text.c_str(), 0, 0);
  EXPECT_EQ(std::strlen(tb::label(it)), 39u);
  EXPECT_EQ(std::strlen(tb::description(it)), 79u);
  EXPECT_EQ(std::strlen(tb::group(it)), 19u);
}

TEST(ToolbarItemImage, UnterminatedFieldsFromOutsideAreEnded) {
  uint8_t raw[TBI_SIZE];
  // No byte of this record is zero, so after a plain copy strlen would run from the label on
  // through the later fields. item_from has to end each text field itself.
  std::memset(raw, 'A', sizeof raw);
  Item it = tb::item_from(raw);
  EXPECT_EQ(std::strlen(tb::label(it)), 39u);
  EXPECT_EQ(std::strlen(tb::description(it)), 79u);
  EXPECT_EQ(std::strlen(tb::group(it)), 19u);
}

TEST(ToolbarSchemeBlock, RoundTripIsByteExact) {
  std::vector<Item> items = {tb::make_item(139, 29, "Setup", "Configure", "Session", 4, 0),
                             tb::make_item(0, 10, "", "", "", 4, TBST_SPACER),
                             tb::make_item(160, 176, "A", "notepad.exe", "User", 4, 0x40)};
  HGLOBAL h = tb::make_scheme_block("Mine", items);
  ASSERT_NE(h, 0);
  // A 33-byte name field and a 4-byte count, low byte first, come before the records: 37 + 438 =
  // 475 bytes. The second record therefore starts at 37 + 146 = 183.
  ASSERT_EQ(GlobalSize(h), 37u + 146u * 3u);
  auto* p = static_cast<const uint8_t*>(GlobalLock(h));
  EXPECT_STREQ(reinterpret_cast<const char*>(p), "Mine");
  EXPECT_EQ(p[33], 3);
  EXPECT_EQ(p[34], 0);
  EXPECT_EQ(p[35], 0);
  EXPECT_EQ(p[36], 0);
  EXPECT_EQ(std::memcmp(p + 37 + 146, items[1].data(), 146), 0);
  GlobalUnlock(h);
  std::vector<Item> back;
  std::string name;
  // Reading leaves the block with the caller, who still has to free it.
  ASSERT_TRUE(tb::read_scheme_block(h, back, &name));
  EXPECT_EQ(name, "Mine");
  EXPECT_EQ(back, items);
  GlobalFree(h);
}

TEST(ToolbarSchemeBlock, CountBeyondTheBlockIsRefused) {
  // One record makes 183 bytes, while a count of 2 needs 329. The 20-byte block below ends before
  // the count at offset 33, so the size has to be checked before the count is read.
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 37 + 146);
  auto* p = static_cast<uint8_t*>(GlobalLock(h));
  p[33] = 2;  // claims two records, holds one
  GlobalUnlock(h);
  std::vector<Item> items;
  EXPECT_FALSE(tb::read_scheme_block(h, items));
  GlobalFree(h);
  HGLOBAL tiny = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 20);
  EXPECT_FALSE(tb::read_scheme_block(tiny, items));
  GlobalFree(tiny);
}

// [button, spacer of 8, button] with 24 x 22 buttons.
std::vector<Item> row() {
  // Left edges come out at 8, 31 and 39: a 24-pixel button moves the next item on by 23, while a
  // spacer moves it on by its full width, which is kept in the glyph field.
  return {tb::make_item(1, 0, "a", "", "", 4, 0), tb::make_item(0, 8, "", "", "", 4, TBST_SPACER),
          tb::make_item(2, 1, "b", "", "", 4, 0)};
}

TEST(ToolbarGeometry, HitTestTable) {
  const std::vector<Item> items = row();
  struct Case {
    int x, y;
    bool arranging;
    int want;
  };
  // A plain index is an item that can be used; ~index marks a spacer, or the place after the last
  // item, and -1 means no position. Arranging turns a spacer into a plain index because it can be
  // dragged. A shared column belongs to the right-hand item, so 31 hits the spacer and 62 is
  // already past the last button.
  const Case cases[] = {
      {40, 10, false, 2}, {35, 10, false, ~1}, {35, 10, true, 1}, {70, 10, false, ~3},
      {5, 10, false, -1}, {20, 1, false, -1},  {20, 25, false, -1}, {8, 3, false, 0},
      {30, 24, false, 0}, {31, 10, false, ~1}, {61, 10, false, 2},  {62, 10, true, ~3},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tb::hit_test(items, 24, 22, c.x, c.y, c.arranging), c.want)
        << "(" << c.x << ", " << c.y << ")" << (c.arranging ? " arranging" : "");
  // With no items, "after the last" would be ~0, which is the same number as -1.
  EXPECT_EQ(tb::hit_test({}, 24, 22, 20, 10, false), -1);
}

TEST(ToolbarGeometry, ItemRectanglesShareBorderColumns) {
  const std::vector<Item> items = row();
  RECT r;
  ASSERT_TRUE(tb::item_rect(items, 0, 24, 22, &r));
  EXPECT_EQ(r.left, 8);
  EXPECT_EQ(r.right, 32);
  EXPECT_EQ(r.top, 3);
  EXPECT_EQ(r.bottom, 25);
  ASSERT_TRUE(tb::item_rect(items, 1, 24, 22, &r));
  EXPECT_EQ(r.left, 31);
  EXPECT_EQ(r.right, 39);
  ASSERT_TRUE(tb::item_rect(items, 2, 24, 22, &r));
  EXPECT_EQ(r.left, 39);
  EXPECT_EQ(r.right, 63);
  EXPECT_FALSE(tb::item_rect(items, 3, 24, 22, &r));
}

TEST(ToolbarGeometry, HiddenItemsTakeNoRoomAndCannotBeHit) {
  std::vector<Item> items = row();
  // With the first button hidden the spacer moves to 8-16 and the last button to 16-40, but the
  // indexes stay as they were.
  items[0][TBI_STATE] |= TBS_HIDDEN;
  RECT r;
  EXPECT_FALSE(tb::item_rect(items, 0, 24, 22, &r));
  ASSERT_TRUE(tb::item_rect(items, 2, 24, 22, &r));
  EXPECT_EQ(r.left, 16);
  EXPECT_EQ(tb::hit_test(items, 24, 22, 10, 10, false), ~1);
  EXPECT_EQ(tb::hit_test(items, 24, 22, 20, 10, false), 2);
}

TEST(ToolbarGeometry, InsertionMarkStandsOnTheLeftEdgeOrAfterTheLast) {
  const std::vector<Item> items = row();
  // The mark is 8 wide, centred on the edge, and as high as the bar: 39 - 4 = 35 for item 2. After
  // the last item it is centred on that item's right edge, 63.
  RECT m = tb::mark_rect(items, 2, 24, 22);
  EXPECT_EQ(m.left, 35);
  EXPECT_EQ(m.right, 43);
  EXPECT_EQ(m.top, 0);
  EXPECT_EQ(m.bottom, 28);
  m = tb::mark_rect(items, 3, 24, 22);
  EXPECT_EQ(m.left, 59);
  EXPECT_EQ(m.right, 67);
}

TEST(ToolbarGeometry, FarOutsideBounds) {
  // The margin is 24 pixels across and 22 down, and a point exactly on it is still near: 300 + 24
  // = 324 is inside, 325 is out.
  EXPECT_FALSE(tb::far_outside(-24, 10, 300, 28));
  EXPECT_TRUE(tb::far_outside(-25, 10, 300, 28));
  EXPECT_TRUE(tb::far_outside(10, -23, 300, 28));
  EXPECT_FALSE(tb::far_outside(324, 50, 300, 28));
  EXPECT_TRUE(tb::far_outside(325, 10, 300, 28));
  EXPECT_TRUE(tb::far_outside(10, 51, 300, 28));
}

TEST(ToolbarGeometry, RadioRunIsTheConsecutiveMembers) {
  std::vector<Item> items = {tb::make_item(1, 0, "", "", "", 4, TBST_TOGGLE),
                             tb::make_item(2, 0, "", "", "", 4, TBST_TOGGLE | TBST_RADIO),
                             tb::make_item(3, 0, "", "", "", 4 | TBS_HIDDEN, TBST_TOGGLE | TBST_RADIO),
                             tb::make_item(4, 0, "", "", "", 4, TBST_TOGGLE | TBST_RADIO),
                             tb::make_item(5, 0, "", "", "", 4, 0)};
  int a, b;
  // Both ends are inclusive. The hidden member does not break the run, but the plain toggle before
  // it and the ordinary button after it do.
  tb::radio_run(items, 3, &a, &b);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 3);
}

// One step of the timing script: the call, then the state and actions.
struct TipStep {
  DWORD at;
  int pos;
  bool tick;
  bool active;
  int state;
  bool show, hide;
};

TEST(TooltipTiming, Script) {
  const TipStep steps[] = {
      {0, 0, false, true, tb::kTipFirstWait, false, false},    // rest on button 0
      {50, 0, true, true, tb::kTipFirstWait, false, false},
      {700, 0, true, true, tb::kTipFirstWait, false, false},   // not more than 700 yet
      {750, 0, true, true, tb::kTipShown, true, false},        // first tick past 700
      {760, 1, false, true, tb::kTipShown, false, false},      // moves change nothing now
      {800, 1, true, true, tb::kTipShortWait, false, true},    // next button: hide
      {850, 1, true, true, tb::kTipShortWait, false, false},   // 50 ms
      {901, 1, true, true, tb::kTipShown, true, false},        // more than 100 ms
      {950, -2, true, true, tb::kTipShortWait, false, true},   // on the toolbar, on no item
      {1000, -1, true, true, tb::kTipIdle, false, true},       // off the toolbar
      {1010, 2, false, true, tb::kTipFirstWait, false, false},
      {1060, 2, true, false, tb::kTipIdle, false, true},       // another program active
  };
  // Both live outside the loop because tooltip_step updates them in place and each step builds on
  // the one before. The short wait that begins at 800, for example, is still running at 850 (50
  // ms) and over at 901 (101 ms).
  int state = tb::kTipIdle;
  tb::TipShared shared;
  for (const TipStep& s : steps) {
    tb::TipActions a = tb::tooltip_step(state, shared, s.pos, s.tick, s.active, 100000 + s.at);
    EXPECT_EQ(state, s.state) << "at " << s.at;
    EXPECT_EQ(a.show, s.show) << "at " << s.at;
    EXPECT_EQ(a.hide, s.hide) << "at " << s.at;
  }
}

TEST(TooltipTiming, FirstWaitLeavingForEmptySpaceStops) {
  int state = tb::kTipIdle;
  tb::TipShared shared;
  tb::TipActions a = tb::tooltip_step(state, shared, 3, false, true, 10);
  EXPECT_TRUE(a.start_timer);
  // Nothing has been shown yet, so leaving the item goes straight to idle. Once a tip is up, the
  // same position starts the short wait instead.
  a = tb::tooltip_step(state, shared, -2, true, true, 60);
  EXPECT_EQ(state, tb::kTipIdle);
  EXPECT_TRUE(a.stop_timer);
}

TEST(TooltipPlacement, BelowTheCursorMovedInAtTheEdges) {
  // The tip goes 2 left of the cursor and 17 below it. At the right edge it is moved in by its
  // width, 60. When 740 + 17 + 16 would pass 768, it goes above the given line instead: 730 - 16 =
  // 714.
  POINT p = tb::tooltip_place({100, 50}, 40, 60, 16, 1024, 768);
  EXPECT_EQ(p.x, 98);
  EXPECT_EQ(p.y, 67);
  p = tb::tooltip_place({1000, 50}, 40, 60, 16, 1024, 768);
  EXPECT_EQ(p.x, 1024 - 2 - 60);
  p = tb::tooltip_place({100, 740}, 730, 60, 16, 1024, 768);
  EXPECT_EQ(p.y, 730 - 16);
  p = tb::tooltip_place({1, 50}, 40, 60, 16, 1024, 768);
  EXPECT_EQ(p.x, 1);
}

TEST(EditorText, TrimAndCompare) {
  EXPECT_EQ(tb::trim_blanks("  My Scheme  "), "My Scheme");
  EXPECT_EQ(tb::trim_blanks("    "), "");
  EXPECT_TRUE(tb::same_text("Session", "SESSION"));
  EXPECT_FALSE(tb::same_text("Session", "Sessions"));
  Item sp = tb::make_item(0, 10, "[Space]", "", "", 4, TBST_SPACER);
  Item a = tb::make_item(1, 0, "apple", "", "", 4, 0);
  Item b = tb::make_item(2, 0, "Banana", "", "", 4, 0);
  // Spacers sort ahead of buttons. Labels compare without regard to case, so "apple" precedes
  // "Banana" although 'B' has the lower character code, and equal labels tie even when the
  // commands differ.
  EXPECT_LT(tb::compare_entries(sp, a), 0);
  EXPECT_LT(tb::compare_entries(a, b), 0);
  EXPECT_GT(tb::compare_entries(b, a), 0);
  EXPECT_EQ(tb::compare_entries(a, tb::make_item(3, 0, "APPLE", "", "", 4, 0)), 0);
}

}  // namespace
