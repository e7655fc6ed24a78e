// The line renderer and the print job.
#include "prtrender.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "prtdevice.h"
#include "prtfont.h"

namespace prt {
namespace {

Job g_job;
bool g_geometry_pending = false;  // an orientation change waits for the next page

Surface& surf() { return device().surface; }

uint32_t now_ms() {
  if (g_job.clock) return g_job.clock();
  using namespace std::chrono;
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool host_pitch(const scs::PageLayout& l) { return l.host_formatting != 0; }

// The interpreter's line step and units per inch, with the defaults.
void steps(int& step, int& upi) {
  scs::Snapshot s = scs::snapshot();
  upi = s.upi > 0 ? s.upi : 72;
  step = s.step > 0 ? s.step : upi / 6;
}

int host_line_dist() {
  int step, upi;
  steps(step, upi);
  return static_cast<int>(static_cast<int64_t>(device().dpi_y) * step / upi);
}

// The host's page length in pixels: a form feed moves down to it.
int host_page_px() {
  scs::Snapshot s = scs::snapshot();
  int upi = s.upi > 0 ? s.upi : 72;
  int units = s.page_l > 0 ? s.page_l : s.lpp * (s.step > 0 ? s.step : upi / 6);
  return static_cast<int>(static_cast<int64_t>(device().dpi_y) * units / upi);
}

void host_font(int width_px) {
  SelectFontBySize(g_job.line_dist, width_px);
}

int round_div(int a, int b) { return b ? (a + b / 2) / b : 0; }

void place_start(scs::PageLayout& l) {
  const Device& d = device();
  g_job.y_start = g_job.y = std::max(0, l.top_edge - static_cast<int>(d.offset.y));
  g_job.x_start = g_job.x = std::max(0, l.left_edge - static_cast<int>(d.offset.x));
}

// Metrics, edges and page size after the device's mode changed.
void refresh_geometry(scs::PageLayout& l) {
  DeviceMetrics();
  l.top_edge = l.left_edge = l.bottom_edge = l.right_edge = 0;
  ApplyMargins(l);
  l.page_width = FromPixels(device().phys.x, device().dpi_x);
  l.page_height = FromPixels(device().phys.y, device().dpi_y);
  place_start(l);
}

void apply_style() {
  if (has_font()) SetFontStyle(g_job.bold, g_job.underline);
}

void take_metrics() {
  const TEXTMETRIC& tm = current_metrics();
  g_job.char_w = tm.tmAveCharWidth;
  g_job.line_h = tm.tmHeight + tm.tmExternalLeading;
}

int line_step(const scs::PageLayout& l) {
  return host_pitch(l) ? g_job.line_dist : LayoutLineHeight(l);
}

void draw_run(scs::PageLayout& l, const uint8_t* run, int n, int advance) {
  Job& j = g_job;
  if (n <= 0) return;
  auto fit = [&](int count) {
    if (j.char_w <= 0) return 0;
    if (j.x + count * j.char_w > l.right_edge) count = std::max(0, (l.right_edge - j.x) / j.char_w);
    return count;
  };
  auto draw = [&]() {
    int m = host_pitch(l) ? n : std::min<int>(n, l.chars_per_line);
    m = fit(m);
    if (m > 0) surf().ops->text_out(surf().ctx, j.x, j.y, run, m);
    j.page_has_content = j.page_dirty = true;
    j.x += advance * j.char_w;
  };
  // In user-layout mode the page also ends after the layout's line count.
  bool room = j.y + j.line_h <= l.bottom_edge;
  if (!host_pitch(l) && l.lines_per_page)
    room = room && j.y - j.y_start < l.lines_per_page * LayoutLineHeight(l);
  if (room) {
    draw();
    return;
  }
  if (host_pitch(l)) {
    j.x += advance * j.char_w;
    return;
  }
  NewPage(l);
  draw();
}

// Moves down; true when that started a new page.
bool line_feed(scs::PageLayout& l, int dist) {
  Job& j = g_job;
  j.y += dist;
  j.page_dirty = true;
  if (host_pitch(l)) {
    // A host form feed comes as a movement to the end of the host's page:
    // reaching it, or the paper's bottom, starts the next page with what
    // is left of the movement.
    int page = host_page_px();
    int down = j.y - j.y_start;
    if (page > 0 && down >= page) {
      int rest = down - page;
      NewPage(l);
      j.y = j.y_start + std::min(rest, std::max(0, l.bottom_edge - j.y_start));
      return true;
    }
    if (j.y + j.line_h > l.bottom_edge) {
      NewPage(l);
      return true;
    }
    return false;
  }
  // In user-layout mode the host's page maps onto the layout's: the paper
  // stays at the end of a full page, whatever more the host moves down, and
  // the next text starts the next page at its top.
  int end = l.lines_per_page ? j.y_start + l.lines_per_page * LayoutLineHeight(l) : l.bottom_edge;
  if (j.y > end) j.y = end;
  return false;
}

void pitch_font(scs::PageLayout& l, double pitch) {
  if (host_pitch(l)) {
    if (pitch <= 0) return;
    g_job.line_dist = host_line_dist();
    host_font(static_cast<int>(device().dpi_x / pitch + 0.5));
    apply_style();
  } else {
    SelectLayoutFont(l);
    apply_style();
  }
  take_metrics();
}

void run_controls(scs::PageLayout& l, const uint8_t* b, int n) {
  Job& j = g_job;
  int i = 0;
  auto at = [&](int k) { return i + k < n ? b[i + k] : 0; };
  while (i < n) {
    uint8_t c = b[i];
    if (c == 0xF0 && i + 1 < n) {
      uint8_t k = b[i + 1];
      int used = 2;
      switch (k) {
        case 0x01: case 0x1A:
          j.y -= line_step(l) / 3;
          break;
        case 0x02: case 0x19:
          j.y += line_step(l) / 3;
          break;
        case 0x03: case 0x04:
          j.underline = k == 0x03;
          apply_style();
          break;
        case 0x0F: case 0x10:
          j.bold = k == 0x0F;
          apply_style();
          break;
        case 0x05: case 0x06: case 0x07: case 0x08: case 0x09:
          pitch_font(l, at(2));
          used = 4;
          break;
        case 0x3C:
          if (at(2)) j.renderer_pitch = at(2);
          pitch_font(l, at(2));
          used = 3;
          break;
        case 0x3D: case 0x3E: case 0x3F: case 0x40:
          // 13.3, 16.7, 18 and 20 pitch, in tenths.
          pitch_font(l, at(2) / 10.0);
          used = 3;
          break;
        case 0x0C: {
          int d = at(2);
          if (host_pitch(l)) {
            int step, upi;
            steps(step, upi);
            j.line_dist = static_cast<int>(static_cast<int64_t>(d) * device().dpi_y / upi);
          } else {
            int step, upi;
            steps(step, upi);
            j.line_dist = (step ? d / step : 1) * LayoutLineHeight(l);
          }
          used = 3;
          break;
        }
        case 0x11: case 0x16: case 0x17:
          if (host_pitch(l)) j.line_dist = device().dpi_y / (k == 0x11 ? 4 : k == 0x16 ? 6 : 8);
          else j.line_dist = LayoutLineHeight(l);
          break;
        case 0x0D: SetPrintQuality(DMRES_DRAFT, l); break;
        case 0x0E: SetPrintQuality(DMRES_HIGH, l); break;
        case 0x12: if (host_pitch(l)) SetOrientation(DMORIENT_LANDSCAPE, l); break;
        case 0x13: if (host_pitch(l)) SetOrientation(DMORIENT_PORTRAIT, l); break;
        case 0x1B: SetPaperSource(DMBIN_UPPER, l); break;
        case 0x1C: case 0x1D: SetPaperSource(DMBIN_LOWER, l); break;
        case 0x38: SetPaperSource(DMBIN_MANUAL, l); break;
        case 0x39: SetPaperSource(DMBIN_TRACTOR, l); break;
        case 0x3A: SetPaperSource(DMBIN_AUTO, l); break;
        case 0x3B: SetPaperSource(DMBIN_ENVELOPE, l); break;
        default: break;
      }
      i += used;
    } else if (c == 0xFE && at(1) == 0xED) {
      i += 4;
    } else if (c == 0xFE && at(1) == 0xEF) {
      i += 5;
    } else if (c == 0x0A) {
      line_feed(l, j.line_dist);
      ++i;
    } else if (c == 0x0C) {
      if (host_pitch(l) || scs::snapshot().page_lines == l.lines_per_page) NewPage(l);
      else j.page_dirty = true;
      ++i;
    } else if (c == 0x0D) {
      j.x = j.x_start;
      ++i;
    } else {
      ++i;
    }
  }
}

struct Collect {
  uint8_t buf[255];
  int n = 0;
};

void collect(void* ctx, std::span<const uint8_t> bytes) {
  Collect& c = *static_cast<Collect*>(ctx);
  // A string that would not fit is left out.
  if (c.n + static_cast<int>(bytes.size()) > static_cast<int>(sizeof c.buf)) return;
  std::memcpy(c.buf + c.n, bytes.data(), bytes.size());
  c.n += static_cast<int>(bytes.size());
}

}  // namespace

Job& job() { return g_job; }

void reset_job() {
  Job keep = g_job;
  g_job = Job{};
  g_job.renderer_pitch = keep.renderer_pitch;
  g_job.timeout_s = keep.timeout_s;
  g_job.clock = keep.clock;
  g_job.flush_composer = keep.flush_composer;
  g_geometry_pending = false;
}

int LayoutLineHeight(const scs::PageLayout& l) {
  if (l.fitted_lines_per_page == l.lines_per_page) return l.font.height + l.font.ext_leading;
  return l.lines_per_page ? (l.bottom_edge - l.top_edge) / l.lines_per_page : 0;
}

int PrintJobStart(scs::PageLayout& l) {
  Device& d = device();
  Job& j = g_job;
  if (!HasPrinterDC() && !GetPrinterDC()) {
    // The line stays with the composer and is offered again: the user is
    // told once, not at every try.
    if (j.failed != kWarnNoPrinterDc) warn(kWarnNoPrinterDc);
    j.failed = kWarnNoPrinterDc;
    return 0;
  }
  if (d.selected && !j.doc_started) {
    if (surf().ops->start_doc(surf().ctx, d.title.c_str()) < 0) {
      if (j.failed != kWarnStartDocFailed) warn(kWarnStartDocFailed);
      j.failed = kWarnStartDocFailed;
      ReleasePrinterDC();
      return 0;
    }
    j.pages = 1;
    DeviceMetrics();
    ApplyMargins(l);
    l.page_width = FromPixels(d.phys.x, d.dpi_x);
    l.page_height = FromPixels(d.phys.y, d.dpi_y);
    if (j.renderer_pitch <= 0) j.renderer_pitch = 10;
  }
  j.bold = j.underline = false;
  if (host_pitch(l)) {
    j.line_dist = host_line_dist();
    host_font(round_div(d.dpi_x, j.renderer_pitch));
  } else {
    j.line_dist = LayoutLineHeight(l);
    SelectLayoutFont(l);
  }
  take_metrics();
  place_start(l);
  j.doc_started = true;
  j.open = true;
  j.failed = 0;
  return 1;
}

void PrintJobEnd(scs::PageLayout& l) {
  Job& j = g_job;
  if (j.ending) return;
  j.ending = true;
  // Lines the composer still holds belong to this job.
  if (j.flush_composer && j.open) scs::flush(l);
  if (j.doc_started) {
    if (j.page_dirty) NewPage(l);
    DeletePrinterFont();
    if (device().selected) surf().ops->end_doc(surf().ctx);
  }
  ReleasePrinterDC();
  j.page_has_content = j.open = j.doc_started = false;
  j.page_dirty = false;
  j.pages = 0;
  j.ending = false;
}

void PrintJobAbort(scs::PageLayout&) {
  Job& j = g_job;
  if (j.ending) return;
  j.ending = true;
  // What the job printed so far is void: the document is dropped, never
  // finished as if it were whole.
  if (j.doc_started) {
    DeletePrinterFont();
    if (device().selected) surf().ops->abort_doc(surf().ctx);
  }
  ReleasePrinterDC();
  j.page_has_content = j.open = j.doc_started = false;
  j.page_dirty = false;
  j.pages = 0;
  j.ending = false;
}

void NewPage(scs::PageLayout& l) {
  Job& j = g_job;
  surf().ops->new_frame(surf().ctx);
  j.page_dirty = j.page_has_content = false;
  if (g_geometry_pending) {
    g_geometry_pending = false;
    refresh_geometry(l);
  }
  j.x = j.x_start;
  j.y = j.y_start;
  ++j.pages;
  scs::set_page_line_count(1);
}

int RenderLine(scs::PageLayout& l, const scs::LineView& line) {
  Job& j = g_job;
  if (!j.open && !PrintJobStart(l)) return 0;
  if (line.flags & scs::kLineRaw) {
    // Exactly the bytes the host placed: padding would corrupt printer data.
    int n = std::clamp(line.raw_len, 0, scs::kLastTextCol);
    surf().ops->pass_through(surf().ctx, line.chars + 1, n);
    j.raw_sent = true;
  } else {
    if (j.raw_sent) {
      bool keep = j.flush_composer;
      j.flush_composer = false;  // this line is the one being handed on
      PrintJobEnd(l);
      j.flush_composer = keep;
      j.raw_sent = false;
      if (!PrintJobStart(l)) return 0;
    }
    take_metrics();
    uint8_t run[scs::kLineCols + 1];
    int n = 0;
    const int end = std::min(line.end_col, scs::kLineCols - 1);
    for (int c = 1; c <= end; ++c) {
      if (line.has_controls(c)) {
        draw_run(l, run, n, n);
        n = 0;
        Collect ctl;
        line.each_control(line.line, c, &ctl, collect);
        run_controls(l, ctl.buf, ctl.n);
        take_metrics();
      }
      if (c == line.end_col) break;
      if (uint8_t ov = line.overstrike[c]) {
        // The overstrike goes over the column's own character, drawn next.
        run[n++] = ov;
        draw_run(l, run, n, n - 1);
        n = 0;
        j.page_dirty = true;
      }
      uint8_t ch = line.chars[c];
      if (ch == 0x00) {
        run[n++] = ' ';
      } else if (ch == 0x0A) {
        draw_run(l, run, n, n);
        n = 0;
        line_feed(l, line_step(l));
      } else if (ch == 0x0D) {
        draw_run(l, run, n, n);
        n = 0;
        j.x = j.x_start;
      } else {
        run[n++] = ch;
      }
    }
    // Text left at the end is drawn too, never dropped.
    draw_run(l, run, n, n);
  }
  j.deadline = now_ms() + static_cast<uint32_t>(j.timeout_s) * 1000u;
  return 1;
}

void SetOrientation(int o, scs::PageLayout& l) {
  Job& j = g_job;
  Device& d = device();
  if (o == j.orientation) return;
  j.orientation = o;
  if (!d.has_mode) return;
  DEVMODE m = d.mode;
  m.dmOrientation = static_cast<int16_t>(o);
  m.dmFields = DM_ORIENTATION;
  if (!HasPrinterDC() || !surf().ops->reset(surf().ctx, m)) return;
  d.mode.dmOrientation = static_cast<int16_t>(o);
  if (j.page_dirty) {
    // Lines already on this page stay where they are; the new paper
    // starts with the next page.
    g_geometry_pending = true;
  } else {
    refresh_geometry(l);
  }
}

void SetPaperSource(int s, scs::PageLayout& l) {
  (void)l;
  Job& j = g_job;
  Device& d = device();
  if (s == j.source) return;
  j.source = s;
  if (!d.has_mode) return;
  DEVMODE m = d.mode;
  m.dmDefaultSource = static_cast<int16_t>(s);
  m.dmFields = DM_DEFAULTSOURCE;
  if (HasPrinterDC() && surf().ops->reset(surf().ctx, m)) d.mode.dmDefaultSource = static_cast<int16_t>(s);
}

void SetPrintQuality(int q, scs::PageLayout& l) {
  Job& j = g_job;
  Device& d = device();
  if (q == j.quality || !d.has_mode) return;
  j.quality = q;
  if (d.mode.dmPrintQuality == q) return;
  d.mode.dmPrintQuality = static_cast<int16_t>(q);
  d.mode.dmFields |= DM_PRINTQUALITY;
  // The quality is the device's resolution. A host-pitch job with nothing
  // printed yet starts again at the new one; a job under way, or a user
  // layout fitted to the device, keeps its own to the end of the job.
  if (host_pitch(l) && j.doc_started && j.pages <= 1 && !j.page_dirty) {
    bool keep = j.flush_composer;
    j.flush_composer = false;
    PrintJobEnd(l);
    j.flush_composer = keep;
    BuildPrinterFontTable();
    PrintJobStart(l);
  }
}

int render_fn(void* ctx, const scs::LineView& line, const scs::PageLayout&) {
  return RenderLine(*static_cast<scs::PageLayout*>(ctx), line);
}

}  // namespace prt
