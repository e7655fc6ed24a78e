// Test fixture for the printer output: a printer device on the recording
// surface (300 dpi letter, one fixed-pitch face), hand-made composed lines,
// and the drawn text laid back out on a grid of pages, lines and columns.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "pagelay.h"
#include "prtdevice.h"
#include "prtfont.h"
#include "prtrender.h"
#include "prtsurface.h"
#include "scs.h"

namespace prttest {

using Bytes = std::vector<uint8_t>;

// A composed line as the composer would hand it on.
struct FakeLine {
  uint8_t chars[scs::kLineCols] = {};
  uint8_t over[scs::kLineCols] = {};
  uint16_t heads[scs::kLineCols] = {};
  std::map<int, std::vector<Bytes>> ctl;
  uint16_t flags = 0;
  int end_col = 1;
  int raw_len = 0;

  // Text from column 1, then a line feed control at the column after it.
  explicit FakeLine(const std::string& text = "", bool line_feed = true);
  FakeLine& at(int col, Bytes control);
  FakeLine& overstrike(int col, char c);
  scs::LineView view();
};

// Draws of one page: line -> text, from the Text calls (blanks dropped at
// the ends), with the cell width and line height given.
using Grid = std::map<int, std::map<int, std::string>>;
Grid grid_of(const std::vector<prt::Recorded>& calls, int x0, int y0, int cell_w, int line_h);
int count(const std::vector<prt::Recorded>& calls, prt::Recorded::Kind k);

class Out : public ::testing::Test {
 protected:
  void SetUp() override { start(true); }
  void TearDown() override;
  // A device on the recorder, its font table, and the default layout in
  // host-formatting or user-layout mode.
  void start(bool host_formatting);
  int render(FakeLine& l) { return prt::RenderLine(layout, l.view()); }
  const std::vector<prt::Recorded>& calls() const { return rec.calls; }
  std::vector<prt::Recorded> texts() const;
  prt::Recorder rec;
  scs::PageLayout layout;
};

}  // namespace prttest
