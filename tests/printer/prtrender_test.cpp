// The line renderer and print job on the recording surface: the job's
// start and end, runs and their clipping, the printer controls of a line,
// pass-through lines and page breaks in both layout modes.
#include "prtout_fixture.h"

#include <cstring>

namespace prttest {
namespace {

using prt::Recorded;

TEST_F(Out, TheFirstLineStartsTheDocumentAndTheEndEjectsThePage) {
  FakeLine a("HELLO");
  ASSERT_EQ(render(a), 1);
  ASSERT_GE(calls().size(), 2u);
  EXPECT_EQ(calls()[0].kind, Recorded::Open);
  EXPECT_EQ(count(calls(), Recorded::StartDoc), 1);
  for (const Recorded& c : calls()) {
    if (c.kind == Recorded::StartDoc) {
      EXPECT_EQ(c.text, "PRT01");
    }
  }
  EXPECT_TRUE(prt::job().open);
  EXPECT_EQ(prt::job().pages, 1);
  prt::PrintJobEnd(layout);
  EXPECT_EQ(count(calls(), Recorded::NewFrame), 1);
  EXPECT_EQ(count(calls(), Recorded::EndDoc), 1);
  EXPECT_EQ(calls().back().kind, Recorded::Close);
  EXPECT_FALSE(prt::job().open);
  EXPECT_EQ(prt::job().pages, 0);
}

TEST_F(Out, StartDocResults) {
  struct Case {
    int result;
    int taken;
    int warning;
  } cases[] = {{0, 1, 0}, {5, 1, 0}, {-1, 0, prt::kWarnStartDocFailed}};
  for (const Case& c : cases) {
    start(true);
    rec.start_result = c.result;
    FakeLine a("X");
    EXPECT_EQ(render(a), c.taken) << c.result;
    EXPECT_EQ(prt::device().last_warning, c.warning) << c.result;
  }
  start(true);
  rec.fail_open = true;
  prt::ReleasePrinterDC();
  FakeLine a("X");
  EXPECT_EQ(render(a), 0);
  EXPECT_EQ(prt::device().last_warning, prt::kWarnNoPrinterDc);
  // The composer offers the line again: no second warning, and the line
  // prints once the printer is back.
  prt::device().last_warning = 0;
  EXPECT_EQ(render(a), 0);
  EXPECT_EQ(prt::device().last_warning, 0);
  rec.fail_open = false;
  EXPECT_EQ(render(a), 1);
  EXPECT_EQ(texts().size(), 1u);
}

TEST_F(Out, HostPitchLinesLandOnTheHostGrid) {
  // 300 dpi, 10 pitch, 6 lines per inch: cells of 30 x 50 pixels.
  FakeLine a("AB");
  FakeLine b("");
  FakeLine c("   C");
  render(a);
  render(b);
  render(c);
  Grid g = grid_of(calls(), 0, 0, 30, 50);
  EXPECT_EQ(g[1][1], "AB");
  EXPECT_EQ(g[1][3], "   C");
  EXPECT_EQ(texts()[0].lf.lfWidth, 30);
  EXPECT_EQ(texts()[0].lf.lfHeight, 50);
}

TEST_F(Out, SuperscriptColumnsRiseAThirdOfALine) {
  FakeLine a("ABCDEFGHIJ");
  a.at(5, {0xF0, 0x01}).at(9, {0xF0, 0x02});
  render(a);
  auto t = texts();
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].text, "ABCD");
  EXPECT_EQ(t[0].y, 0);
  EXPECT_EQ(t[1].text, "EFGH");
  EXPECT_EQ(t[1].x, 4 * 30);
  EXPECT_EQ(t[1].y, -50 / 3);
  EXPECT_EQ(t[2].text, "IJ");
  EXPECT_EQ(t[2].y, 0);
}

TEST_F(Out, BoldAndUnderlineRecreateTheFont) {
  FakeLine a("ABC");
  a.at(1, {0xF0, 0x0F}).at(2, {0xF0, 0x10, 0xF0, 0x03}).at(3, {0xF0, 0x04});
  render(a);
  auto t = texts();
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].lf.lfWeight, FW_BOLD);
  EXPECT_EQ(t[0].lf.lfUnderline, 0);
  EXPECT_EQ(t[1].lf.lfWeight, FW_NORMAL);
  EXPECT_EQ(t[1].lf.lfUnderline, 1);
  EXPECT_EQ(t[2].lf.lfUnderline, 0);
  EXPECT_EQ(t[2].lf.lfWidth, 30);  // the cell stays the host's
}

TEST_F(Out, AnOverstrikeIsDrawnOverItsColumn) {
  FakeLine a("ABC");
  a.overstrike(2, '_');
  render(a);
  auto t = texts();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].text, "A_");  // the run up to the overstrike, with it
  EXPECT_EQ(t[0].x, 0);
  EXPECT_EQ(t[1].text, "BC");  // B drawn where the _ went
  EXPECT_EQ(t[1].x, 30);
}

TEST_F(Out, PitchControlsChangeTheCell) {
  struct Case {
    Bytes control;
    int width;
  } cases[] = {{{0xF0, 0x3C, 12}, 25},
               {{0xF0, 0x3C, 15}, 20},
               {{0xF0, 0x07, 0x0C, 0x0A}, 25},
               {{0xF0, 0x3D, 0x85}, 23},  // 13.3
               {{0xF0, 0x40, 0xC8}, 15}};  // 20
  for (const Case& c : cases) {
    start(true);
    FakeLine a("XY");
    a.at(1, c.control);
    render(a);
    ASSERT_EQ(texts().size(), 1u);
    EXPECT_EQ(texts()[0].lf.lfWidth, c.width) << int(c.control[1]);
    EXPECT_EQ(texts()[0].text, "XY");  // nothing of the control's bytes is eaten as text
  }
}

TEST_F(Out, FontNumberBytesHaveNoVisibleEffect) {
  FakeLine a("AB");
  a.at(1, {0xFE, 0xED, 0x00, 0x0A}).at(2, {0xFE, 0xEF, 0x00, 0x0A, 0x0A});
  render(a);
  auto t = texts();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].y, 0);
  EXPECT_EQ(t[1].y, 0);
  EXPECT_EQ(t[1].x, 30);
}

TEST_F(Out, TextWithoutAControlAtTheEndIsStillDrawn) {
  FakeLine a("TAIL", false);
  a.end_col = 5;
  render(a);
  ASSERT_EQ(texts().size(), 1u);
  EXPECT_EQ(texts()[0].text, "TAIL");
}

TEST_F(Out, RunsAreClippedAtTheRightEdge) {
  // 2550 pixels hold 85 cells of 30.
  FakeLine a(std::string(100, 'W'));
  render(a);
  ASSERT_EQ(texts().size(), 1u);
  EXPECT_EQ(texts()[0].text.size(), 85u);
}

TEST_F(Out, APassThroughLineSendsExactlyItsBytes) {
  FakeLine raw("", false);
  raw.flags = scs::kLineRaw;
  const char bytes[] = "\x1b(s3B\x0c";
  std::memcpy(raw.chars + 1, bytes, 6);
  raw.raw_len = 6;
  raw.end_col = 7;
  render(raw);
  ASSERT_EQ(count(calls(), Recorded::Pass), 1);
  for (const Recorded& c : calls()) {
    if (c.kind == Recorded::Pass) {
      EXPECT_EQ(c.text, std::string(bytes, 6));
    }
  }
  // An ordinary line after it ends that job and starts another.
  FakeLine a("AFTER");
  render(a);
  EXPECT_EQ(count(calls(), Recorded::EndDoc), 1);
  EXPECT_EQ(count(calls(), Recorded::StartDoc), 2);
  EXPECT_EQ(texts().size(), 1u);
}

TEST_F(Out, HostFormFeedMovementStartsTheNextPage) {
  // The composer turns a form feed into a movement to the end of the
  // host's 66-line page: 65 line feeds after line 1.
  FakeLine a("PAGE1");
  render(a);
  FakeLine move("", false);
  move.end_col = 1;
  Bytes feeds(65, 0x0A);
  move.at(1, feeds);
  render(move);
  FakeLine b("PAGE2");
  render(b);
  prt::PrintJobEnd(layout);
  EXPECT_EQ(count(calls(), Recorded::NewFrame), 2);
  Grid g = grid_of(calls(), 0, 0, 30, 50);
  EXPECT_EQ(g[1][1], "PAGE1");
  EXPECT_EQ(g[2][1], "PAGE2");
}

TEST_F(Out, FormFeedControlInHostPitchEjects) {
  FakeLine a("ONE");
  a.at(4, {0x0C});
  render(a);
  FakeLine b("TWO");
  render(b);
  EXPECT_EQ(count(calls(), Recorded::NewFrame), 1);
  EXPECT_EQ(texts()[1].y, 0);
}

TEST_F(Out, UserLayoutBreaksPagesByItsLineCount) {
  start(false);
  ASSERT_EQ(layout.lines_per_page, 66);
  for (int i = 1; i <= 67; ++i) {
    FakeLine a("L" + std::to_string(i));
    render(a);
  }
  EXPECT_EQ(count(calls(), Recorded::NewFrame), 1);
  auto t = texts();
  ASSERT_EQ(t.size(), 67u);
  EXPECT_EQ(t[66].text, "L67");
  EXPECT_EQ(t[66].y, t[0].y);  // the 67th line is the first of page 2
  EXPECT_EQ(t[0].y, layout.top_edge);
  EXPECT_EQ(t[0].x, layout.left_edge);
  EXPECT_LE(t[65].y + prt::LayoutLineHeight(layout), layout.bottom_edge);
}

TEST_F(Out, UserLayoutPageEndMovementLeavesTheNextPageAtItsTop) {
  // A full page, then the host's form feed as a movement past its end.
  start(false);
  for (int i = 1; i <= 66; ++i) {
    FakeLine a("L" + std::to_string(i));
    render(a);
  }
  FakeLine move("", false);
  move.end_col = 1;
  move.at(1, Bytes(22, 0x0A));
  render(move);
  FakeLine b("NEXT");
  render(b);
  EXPECT_EQ(count(calls(), Recorded::NewFrame), 1);
  auto t = texts();
  ASSERT_EQ(t.size(), 67u);
  EXPECT_EQ(t[66].y, layout.top_edge);
}

TEST_F(Out, UserLayoutFormFeedOnlyMarksAShortPage) {
  start(false);
  FakeLine a("X");
  a.at(2, {0x0C});
  render(a);
  EXPECT_EQ(count(calls(), Recorded::NewFrame), 0);
  EXPECT_TRUE(prt::job().page_dirty);
}

TEST_F(Out, LandscapeResetsTheDeviceAndTheEdges) {
  FakeLine a("X");
  a.at(1, {0xF0, 0x12});
  render(a);
  ASSERT_EQ(count(calls(), Recorded::Reset), 1);
  EXPECT_EQ(layout.right_edge, 3300);
  EXPECT_EQ(layout.bottom_edge, 2550);
  // Already landscape: nothing more.
  FakeLine b("Y");
  b.at(1, {0xF0, 0x12});
  render(b);
  EXPECT_EQ(count(calls(), Recorded::Reset), 1);
  // Back to portrait on a page with text: the next page takes it.
  FakeLine c("Z");
  c.at(1, {0xF0, 0x13});
  render(c);
  EXPECT_EQ(count(calls(), Recorded::Reset), 2);
  EXPECT_EQ(layout.right_edge, 3300);
  prt::NewPage(layout);
  EXPECT_EQ(layout.right_edge, 2550);
}

TEST_F(Out, PaperSourceControlsSetTheBin) {
  struct Case {
    uint8_t code;
    int bin;
  } cases[] = {{0x1B, DMBIN_UPPER}, {0x1C, DMBIN_LOWER}, {0x1D, DMBIN_LOWER}, {0x38, DMBIN_MANUAL},
               {0x39, DMBIN_TRACTOR}, {0x3A, DMBIN_AUTO}, {0x3B, DMBIN_ENVELOPE}};
  for (const Case& c : cases) {
    start(true);
    FakeLine a("X");
    a.at(1, {0xF0, c.code});
    render(a);
    const Recorded* reset = nullptr;
    for (const Recorded& r : calls())
      if (r.kind == Recorded::Reset) reset = &r;
    ASSERT_NE(reset, nullptr) << int(c.code);
    EXPECT_EQ(reset->mode.dmDefaultSource, c.bin);
    EXPECT_EQ(reset->mode.dmFields, static_cast<DWORD>(DM_DEFAULTSOURCE));
  }
}

TEST_F(Out, RenderedLinesSetTheSeparationDeadline) {
  static uint32_t now = 5000;
  prt::job().clock = [] { return now; };
  prt::job().timeout_s = 30;
  FakeLine a("X");
  render(a);
  EXPECT_EQ(prt::job().deadline, 35000u);
  prt::job().clock = nullptr;
}

}  // namespace
}  // namespace prttest
