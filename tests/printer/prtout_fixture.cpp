/*
 * Builds composed lines by hand, sends them through the printer code to a recorder, and turns the
 * recorded draws back into text by page, line and column. A FakeLine is filled through its
 * constructor and chained calls, then lent out as a LineView whose callback leads back to it.
 * Out::start must run before anything is rendered, since it resets the global device and job state
 * shared by the tests, and TearDown clears that state again.
 */
#include "prtout_fixture.h"

#include <cstring>

namespace prttest {
namespace {

// Serves as the view's each_control callback. Controls of a column are passed on in the order they
// were added, and a column without any makes no call.
void each(const void* line, int c, void* ctx, void (*fn)(void*, std::span<const uint8_t>)) {
  const FakeLine& l = *static_cast<const FakeLine*>(line);
  auto it = l.ctl.find(c);
  if (it == l.ctl.end()) return;
  for (const Bytes& b : it->second) fn(ctx, b);
}

}  // namespace

FakeLine::FakeLine(const std::string& text, bool line_feed) {
  std::memset(chars, ' ', sizeof chars);
  // Columns count from 1, so index 0 stays blank and the first character goes to index 1.
  for (size_t i = 0; i < text.size() && i + 1 < scs::kLineCols; ++i)
    chars[i + 1] = static_cast<uint8_t>(text[i]);
  end_col = static_cast<int>(text.size()) + 1;
  if (line_feed) at(end_col, {0x0A, 0x0D});
}

// Keeps heads in step with ctl: a column with at least one control has a nonzero head.
FakeLine& FakeLine::at(int col, Bytes control) {
  ctl[col].push_back(std::move(control));
  heads[col] = 1;
  return *this;
}

FakeLine& FakeLine::overstrike(int col, char c) {
  over[col] = static_cast<uint8_t>(c);
  return *this;
}

// The view borrows the arrays and the line itself, so the FakeLine must outlive it.
scs::LineView FakeLine::view() {
  scs::LineView v{};
  v.chars = chars;
  v.overstrike = over;
  v.flags = flags;
  v.end_col = end_col;
  v.raw_len = raw_len;
  v.each_control = each;
  v.line = this;
  v.control_heads = heads;
  return v;
}

Grid grid_of(const std::vector<prt::Recorded>& calls, int x0, int y0, int cell_w, int line_h) {
  Grid g;
  int page = 1;
  for (const prt::Recorded& c : calls) {
    if (c.kind == prt::Recorded::NewFrame) ++page;
    if (c.kind != prt::Recorded::Text) continue;
    // Adding half a cell picks the nearest column: with x0 240 and cells of 15, x 247 is column 1
    // and 248 is column 2.
    int line = (c.y - y0 + line_h / 2) / line_h + 1;
    int col = (c.x - x0 + cell_w / 2) / cell_w + 1;
    std::string& s = g[page][line];
    for (size_t i = 0; i < c.text.size(); ++i) {
      size_t at = static_cast<size_t>(col - 1) + i;
      // Blanks are skipped so they neither wipe out text drawn earlier in that cell nor lengthen
      // the line.
      if (c.text[i] == ' ') continue;
      if (s.size() <= at) s.resize(at + 1, ' ');
      s[at] = c.text[i];
    }
  }
  return g;
}

int count(const std::vector<prt::Recorded>& calls, prt::Recorded::Kind k) {
  int n = 0;
  for (const prt::Recorded& c : calls) n += c.kind == k;
  return n;
}

// The order matters: the recorder is renewed before the device is attached to it, and the metrics
// are read before the font table and layout that depend on the resolution.
void Out::start(bool host_formatting) {
  scs::install_default_tables();
  scs::ScsReset();
  rec = prt::Recorder{};
  prt::reset_device(prt::recording_surface(rec));
  prt::Device& d = prt::device();
  d.selected = true;
  d.has_mode = true;
  d.mode.dmOrientation = DMORIENT_PORTRAIT;
  d.mode.dmPaperSize = DMPAPER_LETTER;
  d.title = "PRT01";
  prt::DeviceMetrics();
  ASSERT_TRUE(prt::BuildPrinterFontTable());
  layout = scs::default_layout(host_formatting);
  prt::DefaultLayout(layout);
  prt::job().renderer_pitch = 10;
  prt::job().flush_composer = false;
  prt::reset_job();
  // Drops whatever the set-up recorded, so tests see only their own calls.
  rec.calls.clear();
}

void Out::TearDown() {
  prt::reset_job();
  // Detaches the global device from rec, which is destroyed with the fixture.
  prt::reset_device(prt::Surface{});
}

std::vector<prt::Recorded> Out::texts() const {
  std::vector<prt::Recorded> v;
  for (const prt::Recorded& c : rec.calls)
    if (c.kind == prt::Recorded::Text) v.push_back(c);
  return v;
}

}  // namespace prttest
