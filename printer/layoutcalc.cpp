// The page layout dialog's arithmetic.
#include "layoutcalc.h"

#include <algorithm>
#include <cstdio>

#include "prtdevice.h"

namespace prt {

// A measure packs whole units in the high byte and hundredths in the low byte, so 0x0132 shows as
// "1.5" and 0x0205 as "2.05".
std::string ShowMeasure(uint16_t m) {
  int whole = m >> 8, h = m & 0xFF;
  char buf[16];
  if (h == 0) {
    std::snprintf(buf, sizeof buf, "%d", whole);
    return buf;
  }
  std::snprintf(buf, sizeof buf, "%d.%02d", whole, h);
  std::string s = buf;
  // Hundredths are nonzero here, so at most one zero can trail and the point is never left bare.
  if (s.back() == '0') s.pop_back();
  return s;
}

// Empty text or a lone "." yields 0, not -1. Only the first 12 characters are examined, and digits
// past the second decimal are dropped without rounding: "1.999" gives 1.99.
int ParseMeasure(const std::string& text) {
  std::string t = text.substr(0, 12);
  int whole = 0, h = 0, digits_after = 0;
  bool dot = false;
  for (char c : t) {
    if (c == '.') {
      if (dot) return -1;
      dot = true;
    } else if (c >= '0' && c <= '9') {
      if (!dot) {
        whole = whole * 10 + (c - '0');
        // Checking after each digit also keeps the product from overflowing.
        if (whole > 255) return -1;  // a measure keeps whole units in a byte
      } else if (digits_after < 2) {
        h = h * 10 + (c - '0');
        ++digits_after;
      }
    } else {
      return -1;
    }
  }
  if (digits_after == 1) h *= 10;  // ".5" is 50 hundredths
  return scs::measure(whole, h);
}

// Works in hundredths of a pixel: `d` is the length and `e` one centimetre. At 600 dpi, 1.00 inch
// gives d = 60000 and e = 23622, hence 2 cm and a remainder of 12756, or 54 hundredths.
uint16_t InchesToMetric(uint16_t m, int r) {
  if (r <= 0) return 0;
  int64_t h = 100 * (m >> 8) + (m & 0xFF);
  int64_t d = (r * h / 10) * 10;
  int64_t e = static_cast<int64_t>(r) * 10000 / 254;
  int64_t cm = d / e, hc = (d % e) * 100 / e;
  if (cm > 255) return scs::measure(255, 99);
  return scs::measure(static_cast<int>(cm), static_cast<int>(hc));
}

uint16_t MetricToInches(uint16_t v, int r) {
  if (r <= 0) return 0;
  int64_t k = 100 * (v >> 8) + (v & 0xFF);
  int64_t x = (static_cast<int64_t>(r) * 10000 / 254) * k / 100;
  // The division truncates, so the loop rounds up. 2.54 cm at 600 dpi gives x = 59999 and 99
  // hundredths, raised to 100; without it, one inch would come back as 0.99.
  int64_t hundredths = x / r;
  while (r * hundredths < x) ++hundredths;
  if (hundredths > 255 * 100 + 99) return scs::measure(255, 99);
  return scs::measure(static_cast<int>(hundredths / 100), static_cast<int>(hundredths % 100));
}

// The lower limit is applied after the step, so stepping 0.25 down with a least of 0.20 gives
// 0.20, not 0.15.
uint16_t SpinMargin(uint16_t m, bool up, uint16_t least) {
  int v = scs::measure_hundredths(m);
  v = up ? std::min(v + 10, 255 * 100 + 99) : v - 10;
  v = std::max(v, scs::measure_hundredths(least));
  v = std::max(v, 0);
  return scs::measure(v / 100, v % 100);
}

// A result of 0 does not mean `l` was left alone: valid edits are stored even beside a refused
// one, so callers should reread the margins.
int ValidateMargins(scs::PageLayout& l, const int entered[4], Margin editing) {
  uint16_t* margin[4] = {&l.top_margin, &l.left_margin, &l.bottom_margin, &l.right_margin};
  uint16_t want[4];
  bool refused = false, same = true;
  for (int i = 0; i < 4; ++i) {
    // An edit that does not parse keeps the margin it had.
    if (entered[i] < 0 || (entered[i] & 0xFF) > 99) {
      want[i] = *margin[i];
      refused = true;
    } else {
      want[i] = static_cast<uint16_t>(entered[i]);
    }
    same = same && want[i] == *margin[i];
  }
  if (same) {
    ApplyMargins(l);
    return 0;
  }
  const Device& d = device();
  int result = refused ? 0 : 1;
  uint16_t least_v = FromPixels(d.offset.y, d.dpi_y), least_h = FromPixels(d.offset.x, d.dpi_x);
  for (int i = 0; i < 4; ++i) {
    uint16_t least = (i == kTop || i == kBottom) ? least_v : least_h;
    // Applying the margins raises it to the offset itself.
    if (scs::measure_hundredths(want[i]) < scs::measure_hundredths(least)) result = 0;
  }
  // The trial copy yields the pixel edges the wanted margins would produce, while `l` keeps the
  // old ones in case they leave no room.
  scs::PageLayout t = l;
  t.top_margin = want[kTop];
  t.left_margin = want[kLeft];
  t.bottom_margin = want[kBottom];
  t.right_margin = want[kRight];
  ApplyMargins(t);
  int cell_w = std::max<int>(1, t.font.width), cell_h = std::max<int>(1, t.font.height + t.font.ext_leading);
  // Margins that exactly meet count as no room: 6.00 and 5.00 on an 11.00 page are refused.
  bool no_room = scs::measure_hundredths(want[kTop]) + scs::measure_hundredths(want[kBottom]) >=
                     scs::measure_hundredths(l.page_height) ||
                 scs::measure_hundredths(want[kLeft]) + scs::measure_hundredths(want[kRight]) >=
                     scs::measure_hundredths(l.page_width) ||
                 t.right_edge - t.left_edge < cell_w || t.bottom_edge - t.top_edge < cell_h;
  if (no_room) {
    // Only the margin being edited gives way, so that one cell remains.
    scs::PageLayout keep = l;
    // The limit is computed from the edges of the old margins, because the other three entered
    // values are dropped on this path.
    ApplyMargins(keep);
    int px = 0;
    switch (editing) {
      case kTop: px = keep.bottom_edge - cell_h - 2; break;
      case kBottom: px = d.phys.y - keep.top_edge - cell_h - 2; break;
      case kLeft: px = keep.right_edge - cell_w - 2; break;
      case kRight: px = d.phys.x - keep.left_edge - cell_w - 2; break;
    }
    // Pixels convert back at the resolution of the edited margin's own axis.
    int r = (editing == kTop || editing == kBottom) ? d.dpi_y : d.dpi_x;
    *margin[editing] = FromPixels(std::max(0, px), r);
    ApplyMargins(l);
    return 0;
  }
  for (int i = 0; i < 4; ++i) *margin[i] = want[i];
  ApplyMargins(l);
  return result;
}

// Reads the edges already in `l`, so its margins must have been applied beforehand.
void RecomputeFit(scs::PageLayout& l, bool clamp) {
  int cell_w = l.font.width, cell_h = l.font.height + l.font.ext_leading;
  int across = l.right_edge - l.left_edge;
  // The zero tests come first to protect the division.
  if (across <= 0 || cell_w <= 0 || across / cell_w == 0) {
    warn(kWarnNoColumns);
    l.left_margin = l.right_margin = scs::measure(0, 80);
    ApplyMargins(l);
    across = l.right_edge - l.left_edge;
  }
  // The fallback margins may still leave no width, so the guards are repeated and the count can be
  // 0. Otherwise 4800 pixels with a 60-pixel cell give 80.
  l.fitted_chars_per_line = static_cast<uint16_t>(cell_w > 0 ? std::max(0, across) / cell_w : 0);
  int down = l.bottom_edge - l.top_edge;
  if (down <= 0 || cell_h <= 0 || down / cell_h == 0) {
    l.top_margin = l.bottom_margin = scs::measure(0, 80);
    warn(kWarnNoLines);
    ApplyMargins(l);
    down = l.bottom_edge - l.top_edge;
  }
  l.fitted_lines_per_page = static_cast<uint16_t>(cell_h > 0 ? std::max(0, down) / cell_h : 0);
  if (clamp) {
    // Clamping only lowers the counts; a grid smaller than the fit keeps its size.
    l.chars_per_line = std::min(l.chars_per_line, l.fitted_chars_per_line);
    l.lines_per_page = std::min(l.lines_per_page, l.fitted_lines_per_page);
  }
  l.char_spacing = l.line_spacing = 0;
  l.reserved = 0;
}

}  // namespace prt
