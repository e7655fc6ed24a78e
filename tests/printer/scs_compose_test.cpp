// Line composer: character placement, underscore, bold by double strike,
// overstrike, vertical movement, justification, pools and line ends.
#include <algorithm>

#include "scs_fixture.h"

namespace scstest {
namespace {

TEST_F(Scs, DoubleStrikeBecomesBold) {
  // A, backspace, A again, then B: bold on at column 1, off at column 2.
  feed({0xC1, 0x16, 0xC1, 0xC2, 0x15});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "AB");
  // The first eight bytes are the reset's own controls, which sit at column 1 of the first line;
  // F0 0F is what the double strike adds behind them.
  EXPECT_EQ(lines[0].ctl[1], "F0 14 F0 16 F0 06 0A 0B F0 0F");
  EXPECT_EQ(lines[0].ctl[2], "F0 10");
}

TEST_F(Scs, BoldByDoubleStrikeEndsWithTheLine) {
  feed({0xC1, 0x16, 0xC1, 0x15});
  ASSERT_EQ(lines.size(), 1u);
  // Nothing is printed after the bold A, so the line end has to close the bold. F0 10 lands at
  // column 2, behind the controls of the line feed.
  EXPECT_EQ(lines[0].ctl[2], "F0 0C 0C 0A 0D F0 10");
}

TEST_F(Scs, ADifferentCharacterOverAnotherIsAnOverstrike) {
  feed({0xC1, 0x16, 0x6D, 0xC2, 0x15});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "AB");
  // The second string has one place per column, with a dot where there is no overstrike: the
  // underscore lies on A and B has none.
  EXPECT_EQ(lines[0].over, "_.");
}

struct UnderscoreCase {
  const char* name;
  Bytes on;
  std::map<int, std::string> want;  // columns 1-6 after the reset's controls
};

TEST_F(Scs, UnderscoreRunsWithAndWithoutBlanks) {
  // A and B take columns 1 and 2, the blank column 3, C and D columns 4 and 5, and the mode ends
  // at column 6. Without blanks the underline therefore stops at 3 and starts again at 4.
  UnderscoreCase cases[] = {
      {"with blanks", {0x2B, 0xD4, 0x03, 0x0A, 0x01}, {{1, "F0 03"}, {6, "F0 04"}}},
      {"without blanks",
       {0x2B, 0xD4, 0x04, 0x0A, 0x01, 0x80},
       {{1, "F0 03"}, {3, "F0 04"}, {4, "F0 03"}, {6, "F0 04"}}},
  };
  for (const UnderscoreCase& c : cases) {
    start(scs::kModel3812);
    Bytes b = c.on;
    // No new line follows, so the text stays in the line being composed and is read through
    // current_line() instead of from lines.
    b.insert(b.end(), {0xC1, 0xC2, 0x40, 0xC3, 0xC4, 0x2B, 0xD4, 0x02, 0x0E});
    feed(b);
    for (int col = 1; col <= 6; ++col) {
      std::string got = controls_at(scs::current_line(), col);
      // The reset's eight control bytes show as two digits and a space each, 8 x 3 = 24
      // characters. A string no longer than that holds nothing of the test's own.
      if (col == 1) got = got.size() > 24 ? got.substr(24) : "";
      auto it = c.want.find(col);
      EXPECT_EQ(got, it == c.want.end() ? "" : it->second) << c.name << " col " << col;
    }
  }
}

TEST_F(Scs, OverstrikeModeFillsEveryColumn) {
  feed({0x2B, 0xD4, 0x04, 0x72, 0x61, 0x80, 0xC1, 0x40, 0xC2, 0x2B, 0xD4, 0x02, 0x76, 0xC3,
        0x15});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "A BC");
  EXPECT_EQ(lines[0].over, "/./.");  // blanks are left clear without overstrike blanks
}

TEST_F(Scs, RequiredSpaceIsNoBlankButPrintsAsOne) {
  feed({0xC1, 0x41, 0xC2, 0xCA, 0x15});
  ASSERT_EQ(lines.size(), 1u);
  // The required space is stored as a zero byte, which keeps it distinct from a blank. The
  // explicit length of 4 is needed because a plain literal would end at that byte.
  EXPECT_EQ(lines[0].text, std::string("A\0B-", 4));
}

TEST_F(Scs, CharactersPastTheLineLengthWrapOrAreDropped) {
  Bytes b = {0x2B, 0xC1, 0x02, 0x05};
  b.insert(b.end(), {0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0x15});
  feed(b);
  // The line length is set to 5, so F does not fit and opens a second line without any new line in
  // the data.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "ABCDE");
  EXPECT_EQ(lines[1].text, "FG");
  // A 5219 page size clears automatic new line: the rest is dropped.
  start(scs::kModel5219);
  // The width 0x02D0 is 720 twips, half an inch, which is 5 columns at 10 characters per inch. F
  // and G are the ones lost.
  b = {0x2B, 0xD2, 0x06, 0x40, 0x02, 0xD0, 0x3D, 0xE0};
  b.insert(b.end(), {0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0x15});
  feed(b);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "ABCDE");
}

TEST_F(Scs, AVerticalMoveIsChunkedByTheUnitsPerInch) {
  scs::VerticalMove(150, layout);
  // 150 is split as 72 + 72 + 6, in hex 48, 48 and 06, each chunk with its own feed. The closing
  // F0 0C 0C has no feed behind it and leaves the distance at 12 again.
  EXPECT_EQ(controls_at(scs::current_line(), 1).substr(24),
            "F0 0C 48 0A 0D F0 0C 48 0A 0D F0 0C 06 0A 0D F0 0C 0C");
  EXPECT_EQ(snap().vpos, 150);
}

TEST_F(Scs, AVerticalMoveOfOneStepIsAnOrdinaryLineFeed) {
  scs::VerticalMove(12, layout);
  EXPECT_EQ(controls_at(scs::current_line(), 1).substr(24), "F0 0C 0C 0A 0D");
  EXPECT_EQ(snap().cur_line, 1);
}

TEST_F(Scs, FixedStepsPickTheSmallerRemainder) {
  // A control table whose distance entry is the one byte 00: whole feeds.
  auto t = std::vector<uint8_t>(scs::shipped_control_table().begin(),
                                scs::shipped_control_table().end());
  size_t at = 0;
  // Entries are a length byte followed by that many bytes, so eleven skips leave at on the length
  // byte of the twelfth entry.
  for (int n = 1; n < 12; ++n) at += 1 + t[at];
  std::vector<uint8_t> fixed(t.begin(), t.begin() + static_cast<long>(at));
  fixed.insert(fixed.end(), {1, 0x00});
  // The old entry takes four bytes, its length and three more, and is stepped over as a whole. The
  // new one is two bytes shorter, so the resize below fills the end with zeros.
  fixed.insert(fixed.end(), t.begin() + static_cast<long>(at + 4), t.end());
  fixed.resize(224, 0);
  ASSERT_TRUE(scs::load_control_table(fixed));
  // Two steps of 12 would leave 3 over, three steps of 9 leave nothing, so the smaller step is
  // chosen. The F0 16 at the end is the same control the reset puts on a line.
  scs::VerticalMove(27, layout);  // 27 = 3 x 9, nothing left
  EXPECT_EQ(controls_at(scs::current_line(), 1).substr(24), "F0 17 0A 0A 0A 0D F0 16");
  EXPECT_EQ(snap().vpos, 27);
  // The control table belongs to the composer and not to this test's objects, so the edited one
  // has to be replaced before other tests compose lines.
  scs::install_default_tables();
}

TEST_F(Scs, APoolThatRunsOutDropsControlsWithOneReport) {
  int shown = 0;
  count_warnings(shown);
  start(scs::kModel3812);
  count_warnings(shown);
  scs::ScsFinishLine();  // a line without the reset's controls
  scs::ScsEmitLine(layout);
  lines.clear();
  // One byte more than the pool can take: 225 bells are kept, which print as 225 x 3 - 1
  // characters, and the last is dropped with a single warning.
  feed(Bytes(226, 0x2F));
  scs::LineView v = scs::current_line();
  std::string bells = controls_at(v, 1);
  EXPECT_EQ(bells.size(), 225u * 3 - 1);
  EXPECT_EQ(shown, 1);
  ASSERT_GE(scs::error_count(), 1);
  scs::ErrorReport e = scs::error_at(scs::error_count() - 1);
  EXPECT_EQ(e.area, 5);
  EXPECT_EQ(e.detail, 3);
  EXPECT_EQ(e.severity, 1);
}

// A run of one-byte controls added at once makes the strings one call each
// would, and runs out of either pool with the same one report.
TEST_F(Scs, RepeatedByteControlsMatchOneAtATime) {
  struct Case {
    // The two "before" values use up pool space first, so that the run under test starts with
    // little of it left.
    int nodes_before, text_before, col, count;
  };
  const Case cases[] = {
      {0, 0, 5, 0},    {0, 0, 5, 1},   {0, 0, 5, 40},  {3, 0, 5, 40},
      {3, 0, 7, 40},   {220, 0, 5, 10}, {0, 990, 5, 10}, {0, 0, 400, 3},
  };
  struct Composed {
    std::vector<std::vector<Bytes>> strings;  // by column
    int errors = 0;
    bool operator==(const Composed&) const = default;
  };
  auto compose = [&](const Case& c, bool at_once) {
    start(scs::kModel3812);
    scs::ScsFinishLine();  // a line without the reset's controls
    scs::ScsEmitLine(layout);
    for (int i = 0; i < c.nodes_before; ++i) scs::LineAddByte(5, 0x07);
    // Fills the text pool by an exact amount. A string costs its length byte plus its content, and
    // the length must fit in one byte, so 990 becomes three strings of 256 and one of 222.
    for (int left = c.text_before; left > 0;) {
      const int len = std::min(255, left - 1);
      Bytes s(static_cast<size_t>(len) + 1, 0x2B);
      s[0] = static_cast<uint8_t>(len);
      scs::LineAddControl(9, s.data());
      left -= len + 1;
    }
    if (at_once) {
      scs::LineAddByteRepeated(c.col, 0x0A, c.count);
    } else {
      for (int i = 0; i < c.count; ++i) scs::LineAddByte(c.col, 0x0A);
    }
    Composed out;
    const scs::LineView v = scs::current_line();
    for (int col = 0; col < scs::kLineCols; ++col) {
      std::vector<Bytes> at;
      // The callback gets its target through ctx because it captures nothing. The bytes are copied
      // out, since the next compose() starts the composer afresh while the results are still to be
      // compared.
      v.each_control(v.line, col, &at, [](void* ctx, std::span<const uint8_t> b) {
        static_cast<std::vector<Bytes>*>(ctx)->emplace_back(b.begin(), b.end());
      });
      out.strings.push_back(at);
    }
    out.errors = scs::error_count();
    return out;
  };
  for (const Case& c : cases) {
    const Composed one_by_one = compose(c, false);
    // A one-byte control costs one node and two bytes of text, its length and itself. 220 nodes
    // plus 10 overrun the first pool, 990 bytes plus 2 x 10 the second.
    const bool runs_out = c.nodes_before + c.count > scs::kNodePool ||
                          c.text_before + 2 * c.count > scs::kTextPool;
    // However many bytes of the run find no room, one report is made.
    EXPECT_EQ(one_by_one.errors, runs_out ? 1 : 0);
    EXPECT_TRUE(compose(c, true) == one_by_one)
        << c.nodes_before << " nodes, " << c.text_before << " text bytes, column " << c.col << ", "
        << c.count << " bytes";
  }
}

TEST_F(Scs, EbcdicYDiaeresisDoesNotEndTheLine) {
  // 0xDF prints as 0xFF in Windows-1252, the byte of the in-band end mark.
  feed({0xC1, 0xDF, 0xC2, 0x15});
  ASSERT_EQ(lines.size(), 1u);
  // The literal is split because a hex escape takes in every hex digit after it, and B is one.
  EXPECT_EQ(lines[0].text, "A\xFF" "B");
  // Three characters fill columns 1 to 3 and the end column is the one after them. Taking 0xFF for
  // the end mark would give 2.
  EXPECT_EQ(lines[0].end_col, 4);
}

TEST_F(Scs, TransparentBytesPrintAsData) {
  // The count of 3 covers C1 15 C2, so the first 0x15 is data and only the last one ends the line.
  feed({0x35, 0x03, 0xC1, 0x15, 0xC2, 0x15});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text.substr(0, 3), "A-B");  // 0x15 has no graphic
}

TEST_F(Scs, RawBytesAreKeptUnpadded) {
  // The count of 4 ends the raw data at 0A; the 0C after it is an ordinary control again and must
  // not show up in the raw bytes.
  feed({0x03, 0x04, 0x1B, 0x45, 0x0D, 0x0A, 0x0C});
  ASSERT_GE(lines.size(), 1u);
  const Line& raw = lines[0];
  EXPECT_TRUE(raw.flags & scs::kLineRaw);
  EXPECT_EQ(raw.raw, "\x1B\x45\r\n");
}

TEST_F(Scs, TwoLinesWaitWhileTheRendererCannotPrint) {
  scs::set_renderer([](void*, const scs::LineView&, const scs::PageLayout&) { return 0; },
                    nullptr);
  feed({0xC1, 0x15, 0xC2, 0x15, 0xC3, 0x15});
  // A renderer that returns 0 has not taken the line. The first line stays pending, the second
  // waits behind it, and with both places full the composer stops reading input.
  EXPECT_TRUE(snap().line_pending);
  EXPECT_TRUE(snap().line_waiting);
  EXPECT_GT(snap().fill, 0);  // the third line is not read yet
  scs::set_renderer(
      [](void* ctx, const scs::LineView& v, const scs::PageLayout&) {
        static_cast<std::vector<Line>*>(ctx)->push_back(record(v));
        return 1;
      },
      &lines);
  // No new data is fed: running again offers the held lines to the renderer and then reads the
  // third from the buffer.
  run();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2].text, "C");
}

// Paragraph justification: full paragraph mode, right margin at 1.5 inches.
Bytes paragraph() {
  return {0x2B, 0xD2, 0x06, 0x11, 0x00, 0x00, 0x08, 0x70,  // right margin 2160 twips
          0x2B, 0xD2, 0x04, 0x0D, 0x01, 0x50};              // paragraph, full
}

TEST_F(Scs, ParagraphLinesAreJustifiedWhenTextFollows) {
  struct Case {
    const char* name;
    Bytes next;
    bool justified;
  } cases[] = {
      {"next line begins with a letter", {0xC4, 0x15}, true},
      {"next line begins with a blank", {0x40, 0xC4, 0x15}, false},
      {"an empty line follows", {0x15}, false},
      {"a required new line follows", {0x06}, false},
  };
  for (const Case& c : cases) {
    start(scs::kModel3812);
    Bytes b = paragraph();
    // The leading 0x15 ends the line on which the margin and the mode were set, so "A B C" starts
    // on a line of its own.
    b.insert(b.end(), {0x15, 0xC1, 0x40, 0xC2, 0x40, 0xC3, 0x15});  // "A B C"
    b.insert(b.end(), c.next.begin(), c.next.end());
    feed(b);
    // Whether a line is justified depends on what comes after it, so the flush is needed to bring
    // out whatever is still held back.
    finish();
    const Line* l = nullptr;
    for (const Line& x : lines)
      if (x.text.find('A') != std::string::npos) l = &x;
    ASSERT_NE(l, nullptr) << c.name;
    // The right margin of 2160 twips is 15 columns. "A B C" takes 5, and the 10 left over are
    // shared by two gaps, which makes each 6 blanks wide.
    std::string want = c.justified ? "A      B      C" : "A B C";
    EXPECT_EQ(l->text.substr(0, want.size()), want) << c.name;
  }
}

TEST_F(Scs, JustifyToColumnSpreadsTheSegment) {
  // Boundary at column 10 (1440 twips at 10 CPI), full justification.
  feed({0x2B, 0xD2, 0x05, 0x03, 0x05, 0xA0, 0x64, 0xC1, 0x40, 0xC2, 0x40, 0xC3, 0x15});
  ASSERT_FALSE(lines.empty());
  // Five characters are spread over ten columns. The five extra blanks do not divide evenly by two
  // gaps: the first gets two and the last three.
  EXPECT_EQ(lines.back().text.substr(0, 10), "A   B    C");
  EXPECT_FALSE(snap().jtc_pending);
}

}  // namespace
}  // namespace scstest

namespace scstest {
namespace {

TEST_F(Scs, FlushHandsOnWaitingLinesWhole) {
  scs::set_renderer([](void*, const scs::LineView&, const scs::PageLayout&) { return 0; },
                    nullptr);
  feed({0xC1, 0xC2, 0x15, 0xC3, 0xC4, 0xC5, 0x15, 0xC6});
  // AB and CDE are both held now, and the F is still unread in the input.
  ASSERT_TRUE(snap().line_waiting);
  scs::set_renderer(
      [](void* ctx, const scs::LineView& v, const scs::PageLayout&) {
        static_cast<std::vector<Line>*>(ctx)->push_back(record(v));
        return 1;
      },
      &lines);
  finish();
  // The flush gives out just the two composed lines; F is not drawn into either of them.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "AB");
  EXPECT_EQ(lines[1].text, "CDE");
  // The rest is read once the lines are out; a last flush ends it.
  run();
  // F has no new line behind it, so it takes this flush to turn it into a line.
  finish();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2].text, "F");
}

}  // namespace
}  // namespace scstest

namespace scstest {
namespace {

TEST_F(Scs, RawDataWaitsWhileThePrinterCannotTakeALine) {
  scs::set_renderer([](void*, const scs::LineView&, const scs::PageLayout&) { return 0; },
                    nullptr);
  // A is refused by the renderer and still held when the raw data arrives. 0xFF is the largest
  // count one byte can give.
  Bytes b = {0xC1, 0x15, 0x03, 0xFF};
  // The values 0 to 254 include 0x00, 0x0C and 0x15, so a byte treated as a control or as an end
  // of text would be missing from the result.
  for (int i = 0; i < 255; ++i) b.push_back(static_cast<uint8_t>(i));
  feed(b);
  scs::set_renderer(
      [](void* ctx, const scs::LineView& v, const scs::PageLayout&) {
        static_cast<std::vector<Line>*>(ctx)->push_back(record(v));
        return 1;
      },
      &lines);
  run();
  finish();
  std::string raw;
  // The raw bytes may be spread over more than one line, so they are joined before the check; what
  // counts is that none is lost, doubled or out of order.
  for (const Line& l : lines) raw += l.raw;
  ASSERT_EQ(raw.size(), 255u);
  // Without the cast, values from 128 up would compare as negative where char is signed.
  for (int i = 0; i < 255; ++i) ASSERT_EQ(static_cast<uint8_t>(raw[i]), i) << i;
}

}  // namespace
}  // namespace scstest
