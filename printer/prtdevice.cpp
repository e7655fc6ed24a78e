// The printer device part.
#include "prtdevice.h"

#include <cstring>

#include "prtfont.h"

namespace prt {
namespace {

// Holds the session's one printer: its choice, device mode, context and metrics, and turns layout
// margins into device pixels. SessionPrintSetup shows the order the parts need: choose a printer,
// open its context, take the metrics, build the font table, settle the layout, then select its
// font. A function that may open the context notes whether it did so and closes it just in that
// case, leaving a caller's context open. The font code reads the resolution and offsets from the
// same Device.
Device g_dev{};

// Gives the n-th comma-separated part, counted from 0, without surrounding blanks: part 1 of "A, B
// ,C" is "B". A missing or blank part gives an empty string.
std::string field(const std::string& s, int n) {
  size_t a = 0;
  for (int i = 0; i < n; ++i) {
    a = s.find(',', a);
    if (a == std::string::npos) return {};
    ++a;
  }
  size_t e = s.find(',', a);
  std::string f = s.substr(a, e == std::string::npos ? std::string::npos : e - a);
  size_t b = f.find_first_not_of(' '), t = f.find_last_not_of(' ');
  return b == std::string::npos ? std::string() : f.substr(b, t - b + 1);
}

// The measure of p pixels, truncated.
int measure_of(int p, int r) { return (p / r) * 100 + (p % r) * 100 / r; }

}  // namespace

Device& device() { return g_dev; }

// The old context is closed and its font dropped first, since FreeFontTable reaches the surface
// through g_dev and would otherwise act on the new one.
void reset_device(Surface s) {
  if (g_dev.surface.ops) g_dev.surface.ops->close(g_dev.surface.ctx);
  FreeFontTable(true);
  g_dev = Device{};
  g_dev.surface = s;
}

// Records the id even when no callback is set.
void warn(int text_id) {
  g_dev.last_warning = text_id;
  if (g_dev.warn) g_dev.warn(g_dev.warn_ctx, text_id);
}

bool printer_exists(const std::string& pc_printer) {
  nbwin::printers::Printer p;
  std::string dev = field(pc_printer, 0);
  return !dev.empty() && nbwin::printers::find(dev, p);
}

bool choose_printer() {
  Device& d = g_dev;
  nbwin::printers::Printer p;
  // The configured printer stays the session's as long as the desktop has
  // it; only a missing one falls back to the default.
  std::string dev = field(d.pc_printer, 0);
  if (dev.empty() || !nbwin::printers::find(dev, p)) {
    std::string def = nbwin::printers::default_device();
    if (!nbwin::printers::find(field(def, 0), p)) return false;
  }
  DEVMODE m{};
  if (!nbwin::printers::get_devmode(p.device, m)) return false;
  // Zero means the session has no settings yet, so it adopts the printer's own in the else branch;
  // otherwise the session's three settings are merged into the printer's mode.
  if (d.page_rotation != 0) {
    DEVMODE want{};
    want.dmSize = sizeof(DEVMODE);
    want.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_DEFAULTSOURCE;
    want.dmOrientation = static_cast<int16_t>(d.page_rotation);
    want.dmPaperSize = static_cast<int16_t>(d.paper_size);
    want.dmDefaultSource = static_cast<int16_t>(d.dm_source);
    // A value the printer does not know leaves its own.
    DEVMODE merged = m;
    if (nbwin::printers::merge_devmode(merged, want)) m = merged;
  } else {
    d.page_rotation = m.dmOrientation;
    d.paper_size = m.dmPaperSize;
    d.dm_source = m.dmDefaultSource;
  }
  d.device = p.device;
  d.driver = p.driver;
  d.port = p.port;
  d.mode = m;
  d.has_mode = true;
  d.selected = true;
  // Stores the full triple of the printer found, so after a fallback the default printer becomes
  // the session's named one.
  d.pc_printer = p.device + "," + p.driver + "," + p.port;
  return true;
}

bool GetPrinterDC() {
  Device& d = g_dev;
  if (!d.surface.ops) return false;
  // An open context is shared and not counted, so one ReleasePrinterDC closes it for everyone.
  if (d.surface.ops->is_open(d.surface.ctx)) return true;
  if (!d.selected && !choose_printer()) {
    warn(kWarnNoPrinter);
    return false;
  }
  if (!d.surface.ops->open(d.surface.ctx, d.device, d.driver, d.port, d.has_mode ? &d.mode : nullptr))
    return false;
  // A new context does not have the session's font, so the last one is made again. Type 0 skips
  // the device-font proportion limits, which were applied when the font was first made.
  if (has_font()) {
    LOGFONT lf = current_font();
    CreatePrinterFont(lf.lfWidth, lf.lfHeight, lf.lfPitchAndFamily, lf.lfFaceName, 0);
  }
  // Keeps just the offset; resolution and sheet size in g_dev change in DeviceMetrics.
  int dx, dy;
  POINT page;
  d.surface.ops->metrics(d.surface.ctx, dx, dy, page, d.offset);
  return true;
}

void ReleasePrinterDC() {
  Device& d = g_dev;
  if (!d.surface.ops || !d.surface.ops->is_open(d.surface.ctx)) return;
  d.surface.ops->close(d.surface.ctx);
}

bool HasPrinterDC() {
  const Device& d = g_dev;
  return d.surface.ops && d.surface.ops->is_open(d.surface.ctx);
}

void DeviceMetrics() {
  bool took = !HasPrinterDC();
  if (took && !GetPrinterDC()) return;
  Device& d = g_dev;
  d.surface.ops->metrics(d.surface.ctx, d.dpi_x, d.dpi_y, d.phys, d.offset);
  if (took) ReleasePrinterDC();
}

// Gives the pixel count whose truncated measure reaches m. For 0.33 inch at 180 dpi the product
// truncates to 59, which reads back as 32 hundredths, so the walk moves on to 60.
int ToPixels(uint16_t m, int r) {
  if (r <= 0) return 0;
  int inches = m >> 8, hundredths = m & 0xFF;
  int want = inches * 100 + hundredths;
  int p = r * hundredths / 100 + r * inches;
  // A bounded walk: each step moves the truncated measure by at most one
  // hundredth at resolutions above 100, a few pixels below.
  for (int i = 0; i < r && measure_of(p, r) < want; ++i) ++p;
  return p;
}

// Rounds up so that the measure covers at least p pixels: 60 at 180 dpi starts at 33 hundredths,
// which is 59 pixels, and becomes 34. The carry keeps hundredths below 100, and the result is
// capped at 255.99.
uint16_t FromPixels(int p, int r) {
  if (r <= 0 || p <= 0) return 0;
  int inches = p / r, hundredths = (p % r) * 100 / r;
  for (int i = 0; i < 200 && r * hundredths / 100 + r * inches < p; ++i) {
    if (++hundredths == 100) {
      hundredths = 0;
      ++inches;
    }
  }
  if (inches > 255) return scs::measure(255, 99);
  return scs::measure(inches, hundredths);
}

// Raises a margin that lies inside the unprintable border and rewrites the measure in that case
// alone, so other margins do not drift. Bottom and right edges are counted from the top left: 3300
// pixels less a 240-pixel margin gives 3060. The metrics must be current.
void ApplyMargins(scs::PageLayout& l) {
  const Device& d = g_dev;
  auto edge = [](uint16_t& margin, int off, int r, uint16_t& near_edge) {
    int px = ToPixels(margin, r);
    if (px < off) {
      px = off;
      margin = FromPixels(off, r);
    }
    near_edge = static_cast<uint16_t>(px);
  };
  auto far = [](uint16_t& margin, int off, int r, int phys, uint16_t& far_edge) {
    int px = ToPixels(margin, r);
    if (px < off) {
      px = off;
      margin = FromPixels(off, r);
    }
    far_edge = static_cast<uint16_t>(std::max(0, phys - px));
  };
  edge(l.top_margin, d.offset.y, d.dpi_y, l.top_edge);
  far(l.bottom_margin, d.offset.y, d.dpi_y, d.phys.y, l.bottom_edge);
  edge(l.left_margin, d.offset.x, d.dpi_x, l.left_edge);
  far(l.right_margin, d.offset.x, d.dpi_x, d.phys.x, l.right_edge);
}

void DefaultLayout(scs::PageLayout& l) {
  uint16_t m = l.host_formatting ? 0 : scs::measure(0, 80);
  l.top_margin = l.left_margin = l.bottom_margin = l.right_margin = m;
  l.cpi = 10;
  l.lpi = 6;
  l.chars_per_line = 132;
  l.lines_per_page = 66;
  // Without fonts or a context the layout keeps the plain numbers set above, and its edges and
  // page size stay as they were.
  if (g_dev.no_fonts) return;
  bool took = !HasPrinterDC();
  if (took && !GetPrinterDC()) return;
  DeviceMetrics();
  // The edges must exist before FitLayout, which divides the space between them.
  ApplyMargins(l);
  l.page_width = FromPixels(g_dev.phys.x, g_dev.dpi_x);
  l.page_height = FromPixels(g_dev.phys.y, g_dev.dpi_y);
  FitLayout(l, 132, 66, true);
  if (took) ReleasePrinterDC();
}

int SessionPrintSetup(scs::PageLayout& l, const std::string& layout_path) {
  if (!g_dev.selected && !choose_printer()) {
    warn(kWarnNoPrinter);
    return 0;
  }
  if (!GetPrinterDC()) return 0;
  DeviceMetrics();
  // A failure here does not end the set-up; the table has then warned and set no_fonts, which
  // DefaultLayout checks.
  BuildPrinterFontTable();
  bool from_file = false;
  if (!l.host_formatting && !layout_path.empty()) {
    scs::PageLayout read = l;
    from_file = scs::read_layout_file(layout_path, read) == scs::LayoutStatus::Ok;
    if (from_file) l = read;
  }
  if (!from_file) {
    DefaultLayout(l);
  } else {
    // A layout written with another printer: the edges are this one's.
    ApplyMargins(l);
    l.page_width = FromPixels(g_dev.phys.x, g_dev.dpi_x);
    l.page_height = FromPixels(g_dev.phys.y, g_dev.dpi_y);
  }
  FindLayoutFont(l, true);
  // Selected before the release, so that GetPrinterDC can make the same font again whenever it
  // reopens the context.
  SelectLayoutFont(l);
  ReleasePrinterDC();
  return 1;
}

}  // namespace prt
