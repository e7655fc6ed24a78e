// The printer device's measures and margins, the font table, the best-fit
// rule and the fitted default layout, on the recording surface.
#include "prtout_fixture.h"

#include <cstring>

#include "testsupport.h"

namespace prttest {
namespace {

// A measure holds inches in the high byte and hundredths in the low one, so 0x0150 is 1.80 inches,
// not 1.50, and makes 540 pixels at 300 dpi.
TEST(Measures, ToAndFromPixels) {
  struct Case {
    uint16_t measure;
    int dpi, pixels;
  } cases[] = {{0x0150, 300, 540}, {0x0000, 300, 0}, {0x0001, 300, 3}, {0x0100, 72, 72},
               {0x0050, 600, 480}, {0x0A00, 1200, 12000}};
  for (const Case& c : cases) EXPECT_EQ(prt::ToPixels(c.measure, c.dpi), c.pixels) << c.measure;
  EXPECT_EQ(prt::FromPixels(540, 300), 0x0150);
  // FromPixels rounds up to the next hundredth: 541 / 300 is 1.803, which gives 1.81.
  EXPECT_EQ(prt::FromPixels(541, 300), 0x0151);
  EXPECT_EQ(prt::FromPixels(299, 300), 0x0100);  // 0.99 rolls over to the next inch
  // No resolution (the metrics failed): nothing to divide by.
  EXPECT_EQ(prt::ToPixels(0x0150, 0), 0);
  EXPECT_EQ(prt::FromPixels(540, 0), 0);
  // Converting back never loses a pixel, at any resolution.
  for (int r : {72, 96, 150, 180, 240, 300, 360, 600, 1200}) {
    for (int in = 0; in < 15; ++in) {
      for (int h = 0; h < 100; ++h) {
        uint16_t m = scs::measure(in, h);
        int p = prt::ToPixels(m, r);
        // Below 100 dpi a pixel is wider than a hundredth of an inch (about 1.39 hundredths at 72
        // dpi), so the measure may come back up to two hundredths smaller. The pixel count checked
        // next has no such allowance.
        ASSERT_GE(scs::measure_hundredths(prt::FromPixels(p, r)), scs::measure_hundredths(m) - (r < 100 ? 2 : 0))
            << r << " " << m;
        ASSERT_GE(prt::ToPixels(prt::FromPixels(p, r), r), p) << r << " " << m;
      }
    }
  }
}

// Inherits the fixture's SetUp, so a test begins in host-formatting mode unless it calls start
// again.
class Device : public Out {};

// An offset of 50 pixels at 300 dpi is 0.167 inch, rounded up to a margin of 0.17. The edge stays
// at the offset itself, 50, and not the 51 pixels that 0.17 would convert to. Margins already
// beyond the offset are kept: 1.00 inch takes 300 pixels off the bottom.
TEST_F(Device, MarginsAreRaisedToThePrintingOffset) {
  rec.offset = POINT{40, 50};
  // The device takes in the changed offset only when its metrics are read again, so this must come
  // before ApplyMargins.
  prt::DeviceMetrics();
  scs::PageLayout l = scs::default_layout(false);
  l.top_margin = 0x000A;  // 0.10 inch
  l.bottom_margin = 0x0100;
  l.left_margin = 0x0005;
  l.right_margin = 0x0050;
  prt::ApplyMargins(l);
  EXPECT_EQ(l.top_margin, 0x0011);  // 0.17
  EXPECT_EQ(l.top_edge, 50);
  EXPECT_EQ(l.bottom_edge, 3300 - 300);
  EXPECT_EQ(l.left_margin, prt::FromPixels(40, 300));
  EXPECT_EQ(l.left_edge, 40);
  EXPECT_EQ(l.right_edge, 2550 - 240);
}

// Covers both modes: 0.80-inch margins for a user layout and none for host formatting, each with
// the full 132 by 66 grid.
TEST_F(Device, DefaultLayoutFitsTheGridInsideItsMargins) {
  struct Case {
    bool host;
    uint16_t margin;
  } cases[] = {{false, 80}, {true, 0}};
  for (const Case& c : cases) {
    start(c.host);
    EXPECT_EQ(layout.top_margin, c.margin);
    EXPECT_EQ(layout.left_margin, c.margin);
    EXPECT_EQ(layout.chars_per_line, 132);
    EXPECT_EQ(layout.lines_per_page, 66);
    EXPECT_EQ(layout.page_width, 0x0832);  // 8.50
    EXPECT_EQ(layout.page_height, 0x0B00);
    EXPECT_GE(layout.fitted_chars_per_line, 132);
    EXPECT_GE(layout.fitted_lines_per_page, 66);
    // Between 0.80-inch margins there are 2550 - 480 = 2070 pixels, so a cell may be at most 15
    // wide for 132 columns.
    EXPECT_LE(132 * layout.font.width, layout.right_edge - layout.left_edge);
    EXPECT_STREQ(layout.face.data(), "Mono");
  }
}

TEST_F(Device, SessionSetUpTakesTheLayoutFileAndRecomputesItsEdges) {
  nbtest::ScratchDir dir;
  scs::PageLayout saved = layout;
  saved.top_margin = 0x0100;
  // Edges are pixels of one particular device, so a stored edge cannot be reused. The 1 must be
  // replaced by 300, worked out from the 1.00-inch margin.
  saved.top_edge = 1;  // written by another printer
  std::string file = dir.path + "/PAGELAY.SCH";
  ASSERT_EQ(scs::write_layout_file(file, saved), scs::LayoutStatus::Ok);
  scs::PageLayout l = scs::default_layout(false);
  ASSERT_EQ(prt::SessionPrintSetup(l, file), 1);
  EXPECT_EQ(l.top_margin, 0x0100);
  EXPECT_EQ(l.top_edge, 300);
  // A missing file gives the default layout.
  scs::PageLayout d = scs::default_layout(false);
  // A missing file still counts as a successful set-up, with the return value 1.
  ASSERT_EQ(prt::SessionPrintSetup(d, dir.path + "/none.sch"), 1);
  EXPECT_EQ(d.top_margin, 80);
}

// Each case asks whether candidate k should replace b, the best so far, for a cell of 20 by 40.
// External leading counts towards the height, so 38 + 2 is an exact 40. The order of the arguments
// matters, as the rule is not symmetric: an exact cell replaces others and is itself never
// replaced.
TEST(BetterFit, TheRules) {
  auto size = [](int w, int h, int lead = 0) {
    scs::FontSize s;
    s.width = static_cast<uint16_t>(w);
    s.height = static_cast<uint16_t>(h);
    s.ext_leading = static_cast<uint16_t>(lead);
    return s;
  };
  struct Case {
    scs::FontSize k, b;
    bool want;
    const char* why;
  } cases[] = {
      {size(20, 38, 2), size(18, 36), true, "an exact cell wins at once"},
      {size(19, 40), size(20, 38, 2), false, "nothing beats an exact cell"},
      {size(19, 35), size(18, 36), false, "wider but lower does not replace"},
      {size(18, 38), size(18, 36), true, "as wide and taller, still fitting"},
      {size(22, 30), size(24, 30), true, "less too wide"},
      {size(18, 30), size(24, 30), true, "fits across where the best does not"},
      {size(21, 30), size(18, 36), false, "too wide never replaces a fitting one"},
      {size(18, 44), size(18, 46), true, "less too tall"},
      {size(19, 30), size(18, 46), true, "fitting and wider than a too-tall one"},
  };
  for (const Case& c : cases) EXPECT_EQ(prt::BetterFit(c.k, c.b, 20, 40), c.want) << c.why;
}

TEST_F(Device, FontTableFromTheFaces) {
  auto F = [](const char* name, uint8_t pitch = FIXED_PITCH | FF_MODERN, int type = TRUETYPE_FONTTYPE,
              std::vector<std::pair<int, int>> sizes = {}, uint8_t charset = ANSI_CHARSET) {
    prt::Recorder::Face f;
    f.name = name;
    f.pitch_family = pitch;
    f.type = type;
    f.sizes = std::move(sizes);
    f.charset = charset;
    return f;
  };
  // Two of these six faces should remain. The repeated Mono, the variable-pitch Sans, the symbol
  // character set and the raster face that is not a device font are all left out.
  rec.faces = {F("Mono"),
               F("Mono"),  // the same face twice
               F("Sans", VARIABLE_PITCH | FF_SWISS),
               F("Symbols", FIXED_PITCH, TRUETYPE_FONTTYPE, {}, SYMBOL_CHARSET),
               F("Bitmap", FIXED_PITCH | FF_MODERN, RASTER_FONTTYPE),
               F("Line", FIXED_PITCH | FF_MODERN, DEVICE_FONTTYPE | RASTER_FONTTYPE,
                 {{10, 20}, {12, 20}, {12, 25}})};
  ASSERT_TRUE(prt::BuildPrinterFontTable());
  auto& t = prt::font_table();
  ASSERT_EQ(t.faces.size(), 2u);
  EXPECT_EQ(t.faces[0].name, "Mono");
  EXPECT_TRUE(t.faces[0].scalable);
  ASSERT_EQ(t.faces[0].sizes.size(), prt::kStandardPoints.size());
  EXPECT_EQ(t.faces[0].sizes[8].points, 12);
  // 12 points at 300 dpi is 12 * 300 / 72 = 50 pixels.
  EXPECT_EQ(t.faces[0].sizes[8].height, 50);
  // The device face's raster sizes, one per cell height.
  EXPECT_EQ(t.faces[1].name, "Line");
  EXPECT_FALSE(t.faces[1].scalable);
  // The sizes 10x20 and 12x20 share a height and become one entry, leaving heights 20 and 25. The
  // latter is 25 * 72 / 300 = 6 points.
  ASSERT_EQ(t.faces[1].sizes.size(), 2u);
  EXPECT_EQ(t.faces[1].sizes[1].height, 25);
  EXPECT_EQ(t.faces[1].sizes[1].points, 6);

  // A scalable face is made at exactly the cell asked for.
  prt::SelectFontBySize(50, 25);
  EXPECT_EQ(prt::current_font().lfWidth, 25);
  EXPECT_EQ(prt::current_font().lfHeight, 50);
  EXPECT_STREQ(prt::current_font().lfFaceName, "Mono");

  rec.faces = {F("Sans", VARIABLE_PITCH | FF_SWISS)};
  // Cleared so that the warning checked below can only come from this build, which finds no
  // fixed-pitch face.
  prt::device().last_warning = 0;
  EXPECT_FALSE(prt::BuildPrinterFontTable());
  EXPECT_TRUE(prt::device().no_fonts);
  EXPECT_EQ(prt::device().last_warning, prt::kWarnNoFixedFont);
}

// For device fonts the width is held to twice the height (100x20 becomes 40x20) and the height to
// three times the width (10x50 becomes 10x30). A width of 0 sets no limit, so the height of 50
// stays. A TrueType face gets the cell asked for, however wide.
TEST_F(Device, DeviceFontsAreMadeInSensibleProportions) {
  struct Case {
    int w, h, want_w, want_h;
  } cases[] = {{100, 20, 40, 20}, {10, 50, 10, 30}, {0, 50, 0, 50}, {30, 50, 30, 50}};
  for (const Case& c : cases) {
    prt::CreatePrinterFont(c.w, c.h, FIXED_PITCH, "Courier", DEVICE_FONTTYPE);
    EXPECT_EQ(prt::current_font().lfWidth, c.want_w) << c.w << "x" << c.h;
    EXPECT_EQ(prt::current_font().lfHeight, c.want_h) << c.w << "x" << c.h;
    EXPECT_EQ(prt::current_font().lfOutPrecision, OUT_DEVICE_PRECIS);
  }
  prt::CreatePrinterFont(100, 20, FIXED_PITCH, "Mono", TRUETYPE_FONTTYPE);
  EXPECT_EQ(prt::current_font().lfWidth, 100);
  EXPECT_EQ(prt::current_font().lfOutPrecision, OUT_TT_ONLY_PRECIS);
}

// At 300 dpi a point is 300 / 72 pixels, about 4.17, and the result goes to the nearest pixel, not
// always up as FromPixels does.
TEST_F(Device, PointsAndPixels) {
  EXPECT_EQ(prt::PointsToPixels(12), 50);
  EXPECT_EQ(prt::PointsToPixels(7), 29);  // 29.17
  EXPECT_EQ(prt::PointsToPixels(11), 46);  // 45.83 rounds up
  EXPECT_EQ(prt::PixelsToPoints(50), 12);
  EXPECT_EQ(prt::PixelsToPoints(25), 6);
}

// With 0 characters per line no cell width can be derived. The call warns and puts the side
// margins back to 0.80 inch, even though they were 0 on entry.
TEST_F(Device, FittingALayoutWithNoColumnsWarns) {
  scs::PageLayout l = layout;
  l.chars_per_line = 0;
  l.left_margin = l.right_margin = 0;
  prt::FitFontToLayout(l, false);
  EXPECT_EQ(prt::device().last_warning, prt::kWarnNoCharsPerLine);
  EXPECT_EQ(l.left_margin, 80);
  EXPECT_EQ(l.right_margin, 80);
}

// The size is looked up by points among the face's listed sizes, so 15 points finds nothing
// although the face is scalable.
TEST_F(Device, FindLayoutFontByFaceAndPoints) {
  EXPECT_TRUE(prt::FindLayoutFont(layout, true));
  scs::PageLayout l = layout;
  l.font.points = 15;  // not a standard size
  EXPECT_FALSE(prt::FindLayoutFont(l, true));
  std::strcpy(l.face.data(), "Nothing");
  EXPECT_FALSE(prt::FindLayoutFont(l, true));
}

}  // namespace
}  // namespace prttest
