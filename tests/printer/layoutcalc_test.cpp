// The page layout dialog's arithmetic: measures typed and shown, metric
// conversions, spinning, margin checks and the fit.
#include "layoutcalc.h"
#include "prtout_fixture.h"

namespace prttest {
namespace {

TEST(LayoutCalc, MeasuresTypedAndShown) {
  struct Case {
    const char* typed;
    int measure;
    const char* shown;
  } cases[] = {{"1.5", 0x0132, "1.5"}, {"0.8", 0x0050, "0.8"}, {".5", 0x0032, "0.5"},
               {"2.05", 0x0205, "2.05"}, {"3", 0x0300, "3"},     {"1.234", 0x0117, "1.23"},
               {"255.99", 0xFF63, "255.99"}, {"", 0, "0"}};
  for (const Case& c : cases) {
    EXPECT_EQ(prt::ParseMeasure(c.typed), c.measure) << c.typed;
    EXPECT_EQ(prt::ShowMeasure(static_cast<uint16_t>(c.measure)), c.shown) << c.typed;
  }
  for (const char* bad : {"-1", "1a", "1.2.3", "300", "1,5", " 1"})
    EXPECT_EQ(prt::ParseMeasure(bad), -1) << bad;
}

TEST(LayoutCalc, MetricConversions) {
  EXPECT_EQ(prt::InchesToMetric(0x0050, 300), 0x0203);  // 0.80 inch is 2.03 cm
  EXPECT_EQ(prt::InchesToMetric(0x0055, 300), 0x020F);  // 0.85 inch is 2.15 cm
  EXPECT_EQ(prt::InchesToMetric(0x0100, 300), 0x0236);  // 2.54 cm
  EXPECT_EQ(prt::MetricToInches(0x0236, 300), 0x0100);
  // Back and forth never gives a smaller margin.
  for (int h = 0; h < 400; h += 7) {
    uint16_t m = scs::measure(h / 100, h % 100);
    EXPECT_GE(scs::measure_hundredths(prt::MetricToInches(prt::InchesToMetric(m, 300), 300)) + 1,
              scs::measure_hundredths(m))
        << h;
  }
  EXPECT_EQ(prt::InchesToMetric(0x0100, 0), 0);
}

TEST(LayoutCalc, SpinningMargins) {
  struct Case {
    uint16_t m;
    bool up;
    uint16_t least, want;
  } cases[] = {{0x0050, true, 0, 0x005A},  {0x005A, true, 0, 0x0100}, {0x015F, true, 0, 0x0205},
               {0x0105, false, 0, 0x005F}, {0x0050, false, 0, 0x0046}, {0x0005, false, 0, 0x0000},
               {0x0014, false, 0x0011, 0x0011}};
  for (const Case& c : cases) EXPECT_EQ(prt::SpinMargin(c.m, c.up, c.least), c.want) << c.m << c.up;
}

class Margins : public Out {
 protected:
  void SetUp() override { start(false); }
  int check(int top, int left, int bottom, int right, prt::Margin editing) {
    int e[4] = {top, left, bottom, right};
    return prt::ValidateMargins(layout, e, editing);
  }
};

TEST_F(Margins, TakenRaisedOrCutBack) {
  EXPECT_EQ(check(0x0100, 80, 80, 80, prt::kTop), 1);
  EXPECT_EQ(layout.top_margin, 0x0100);
  EXPECT_EQ(layout.top_edge, 300);
  EXPECT_EQ(check(0x0100, 80, 80, 80, prt::kTop), 0);  // nothing changed
  // A margin that leaves no column is cut back to one cell from the right edge.
  EXPECT_EQ(check(0x0100, 0x0832, 80, 80, prt::kLeft), 0);
  EXPECT_EQ(layout.left_margin, prt::FromPixels(layout.right_edge - layout.font.width - 2, 300));
  EXPECT_EQ((layout.right_edge - layout.left_edge) / layout.font.width, 1);
  // An edit that does not parse keeps its margin.
  EXPECT_EQ(check(-1, 80, 0x0110, 80, prt::kBottom), 0);
  EXPECT_EQ(layout.top_margin, 0x0100);
  EXPECT_EQ(layout.bottom_margin, 0x0110);
}

TEST_F(Margins, RaisedToThePrintingOffset) {
  rec.offset = POINT{50, 50};
  prt::DeviceMetrics();
  EXPECT_EQ(check(0x000A, 80, 80, 80, prt::kTop), 0);
  EXPECT_EQ(layout.top_margin, 0x0011);
  EXPECT_EQ(layout.top_edge, 50);
}

TEST_F(Margins, FitAndClamp) {
  layout.chars_per_line = 500;
  prt::RecomputeFit(layout, false);
  EXPECT_EQ(layout.chars_per_line, 500);
  int fitted = layout.fitted_chars_per_line;
  EXPECT_EQ(fitted, (layout.right_edge - layout.left_edge) / layout.font.width);
  prt::RecomputeFit(layout, true);
  EXPECT_EQ(layout.chars_per_line, fitted);
  // No room across: 0.80-inch margins and a warning.
  layout.left_margin = 0x0400;
  layout.right_margin = 0x0500;
  prt::ApplyMargins(layout);
  prt::RecomputeFit(layout, true);
  EXPECT_EQ(prt::device().last_warning, prt::kWarnNoColumns);
  EXPECT_EQ(layout.left_margin, 80);
  EXPECT_EQ(layout.fitted_chars_per_line, fitted);
}

}  // namespace
}  // namespace prttest
