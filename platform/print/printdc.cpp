// Printer device contexts: a job is drawn on a cairo PDF surface at the
// device's resolution, page by page; at EndDoc the PDF printer files it in
// its folder and a CUPS printer gets it as a PDF job with the job's title.
// Pass-through bytes are kept apart and go to a raw queue unchanged.
#include <cairo-pdf.h>
#include <cups/cups.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "gdi/internal.h"
#include "kernel/ansicase.h"
#include "kernel/codepage.h"
#include "kernel/dirs.h"
#include "print/internal.h"
#include "win/dialog.h"

namespace nbwin::gdi {

struct Printing {
  nbwin::printers::Printer printer;
  DEVMODE mode{};
  bool info_only = false;  // CreateIC
  int dpi = 300;
  int page_w = 0, page_h = 0;  // the printable area, device pixels, as oriented
  int phys_w = 0, phys_h = 0;  // the whole paper
  int off_x = 0, off_y = 0;    // where the printable area starts on it
  ABORTPROC abort = nullptr;
  // The job.
  bool in_doc = false;
  bool aborted = false;
  bool drawn = false;  // something on the current page
  bool resize = false;  // the next page takes the mode's new size
  int pages = 0;       // pages ended
  std::string title;
  std::string spool;  // the PDF being written
  FILE* out = nullptr;
  std::string raw;  // pass-through bytes in order
};

namespace {

using nbwin::printers::Kind;

double pts(const Printing& p, int px) { return px * 72.0 / p.dpi; }

// Device pixels of the mode's paper and its printable area, as oriented.
void apply_mode(Printing& p) {
  p.dpi = nbwin::printers::resolution_of(p.mode.dmPrintQuality);
  int w = 2159, h = 2794;
  nbwin::printers::paper_size(p.mode.dmPaperSize, w, h);
  nbwin::printers::Margins m;
  nbwin::printers::margins(p.printer, p.mode.dmPaperSize, m);
  auto px = [&](double tenths_mm) { return static_cast<int>(std::lround(tenths_mm * p.dpi / 254.0)); };
  // Margins come in hundredths of a millimetre, the paper in tenths.
  int l = px(m.left / 10.0), t = px(m.top / 10.0), r = px(m.right / 10.0), b = px(m.bottom / 10.0);
  p.phys_w = px(w);
  p.phys_h = px(h);
  if (p.mode.dmOrientation == DMORIENT_LANDSCAPE) {
    // Turned a quarter: the portrait left edge is at the landscape bottom.
    std::swap(p.phys_w, p.phys_h);
    int nl = t, nt = r, nr = b, nb = l;
    l = nl, t = nt, r = nr, b = nb;
  }
  if (l + r >= p.phys_w || t + b >= p.phys_h) l = t = r = b = 0;
  p.off_x = l;
  p.off_y = t;
  p.page_w = p.phys_w - l - r;
  p.page_h = p.phys_h - t - b;
}

void set_base(Dc& dc) {
  dc.base = RECT{0, 0, dc.printing->page_w, dc.printing->page_h};
  update_clip(dc);
  dc.cr_clip_dirty = true;
  if (dc.cr) {
    // Device (0, 0) is the corner of the printable area.
    cairo_identity_matrix(dc.cr);
    cairo_scale(dc.cr, 72.0 / dc.printing->dpi, 72.0 / dc.printing->dpi);
    cairo_translate(dc.cr, dc.printing->off_x, dc.printing->off_y);
  }
}

cairo_status_t write_out(void* closure, const unsigned char* data, unsigned int length) {
  FILE* f = static_cast<FILE*>(closure);
  return std::fwrite(data, 1, length, f) == length ? CAIRO_STATUS_SUCCESS
                                                   : CAIRO_STATUS_WRITE_ERROR;
}

std::string spool_dir() {
  std::string d = nbwin::dirs::user_dir() + "/spool";
  ::mkdir(d.c_str(), 0700);
  return d;
}

// A name for a file from the job's title: letters, digits and a few safe
// marks only, so no title can leave the folder or hide the file.
std::string file_stem(const std::string& title) {
  std::string s;
  for (char c : title) {
    unsigned char u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == ' ' || c == '-' || c == '_' || c == '(' || c == ')')
      s += c;
    else if (!s.empty() && s.back() != '_')
      s += '_';
    if (s.size() >= 64) break;
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '_')) s.pop_back();
  size_t a = s.find_first_not_of(' ');
  s = a == std::string::npos ? std::string() : s.substr(a);
  return s.empty() ? "job" : s;
}

// Moves `from` into `dir` under the first free name "stem.ext",
// "stem (2).ext"...; never replaces a file. The name, or "" on failure.
std::string file_as(const std::string& from, const std::string& dir, const std::string& stem,
                    const char* ext) {
  for (int n = 1; n < 10000; ++n) {
    std::string name = dir + "/" + stem + (n > 1 ? " (" + std::to_string(n) + ")" : "") + ext;
    if (::link(from.c_str(), name.c_str()) == 0) {
      ::unlink(from.c_str());
      return name;
    }
    if (errno != EEXIST) return {};
  }
  return {};
}

bool write_file(const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return ::close(fd) == 0 && done == bytes.size();
}

const char* media_source(int bin) {
  switch (bin) {
    case DMBIN_UPPER: return "top";
    case DMBIN_LOWER: return "bottom";
    case DMBIN_MIDDLE: return "middle";
    case DMBIN_MANUAL: return "manual";
    case DMBIN_ENVELOPE: return "envelope";
    case DMBIN_ENVMANUAL: return "envelope";
    case DMBIN_AUTO: return "auto";
    case DMBIN_TRACTOR: return "tractor";
    case DMBIN_LARGECAPACITY: return "large-capacity";
    default: return nullptr;
  }
}

// One CUPS job of `format` carrying `data` (a file's contents or bytes).
bool cups_submit(const Printing& p, const char* format, const std::string& data) {
  cups_option_t* opts = nullptr;
  int n = 0;
  if (std::strcmp(format, CUPS_FORMAT_RAW) != 0) {
    if (const char* media = nbwin::printers::paper_media(p.mode.dmPaperSize))
      n = cupsAddOption("media", media, n, &opts);
    // The pages themselves are shaped landscape or portrait; asking CUPS to
    // turn them as well would turn a landscape page twice.
    if (const char* src = media_source(p.mode.dmDefaultSource))
      n = cupsAddOption("media-source", src, n, &opts);
    if (p.mode.dmPrintQuality == DMRES_DRAFT || p.mode.dmPrintQuality == DMRES_HIGH)
      n = cupsAddOption("print-quality", p.mode.dmPrintQuality == DMRES_HIGH ? "5" : "3", n,
                        &opts);
  }
  if (p.mode.dmCopies > 1)
    n = cupsAddOption("copies", std::to_string(p.mode.dmCopies).c_str(), n, &opts);
  std::string title = nbwin::cp::ansi_to_utf8(p.title);
  cupsSetServer(nullptr);
  const char* queue = p.printer.device.c_str();
  int job = cupsCreateJob(CUPS_HTTP_DEFAULT, queue, title.c_str(), n, opts);
  cupsFreeOptions(n, opts);
  if (job <= 0) return false;
  if (cupsStartDocument(CUPS_HTTP_DEFAULT, queue, job, title.c_str(), format, 1) !=
      HTTP_STATUS_CONTINUE) {
    cupsCancelJob2(CUPS_HTTP_DEFAULT, queue, job, 0);
    return false;
  }
  bool ok = cupsWriteRequestData(CUPS_HTTP_DEFAULT, data.data(), data.size()) ==
            HTTP_STATUS_CONTINUE;
  ok = cupsFinishDocument(CUPS_HTTP_DEFAULT, queue) == IPP_STATUS_OK && ok;
  return ok;
}

bool read_all(const std::string& path, std::string& out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// Ends the PDF surface and closes the spool file; FALSE when writing failed.
bool close_surface(Dc& dc) {
  Printing& p = *dc.printing;
  bool ok = true;
  if (dc.cr) {
    cairo_destroy(dc.cr);
    dc.cr = nullptr;
  }
  if (dc.surface) {
    cairo_surface_finish(dc.surface);
    ok = cairo_surface_status(dc.surface) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(dc.surface);
    dc.surface = nullptr;
  }
  if (p.out) {
    ok = std::fclose(p.out) == 0 && ok;
    p.out = nullptr;
  }
  return ok;
}

void discard_job(Dc& dc) {
  Printing& p = *dc.printing;
  close_surface(dc);
  if (!p.spool.empty()) ::unlink(p.spool.c_str());
  p.spool.clear();
  p.raw.clear();
  p.in_doc = false;
  p.drawn = false;
  p.pages = 0;
}

// Hands the finished job over; FALSE when it could not be delivered.
bool deliver(Dc& dc) {
  Printing& p = *dc.printing;
  if (p.drawn) {
    cairo_show_page(dc.cr);
    ++p.pages;
    p.drawn = false;
  }
  bool ok = close_surface(dc);
  bool has_pdf = ok && p.pages > 0;
  if (ok && p.printer.kind == Kind::Pdf) {
    std::string dir = nbwin::printers::pdf_folder(), stem = file_stem(p.title);
    if (has_pdf) ok = !file_as(p.spool, dir, stem, ".pdf").empty();
    if (ok && !p.raw.empty()) {
      std::string tmp = spool_dir() + "/raw-" + std::to_string(::getpid()) + "-" +
                        std::to_string(reinterpret_cast<uintptr_t>(&p));
      ok = write_file(tmp, p.raw) && !file_as(tmp, dir, stem, ".raw").empty();
      ::unlink(tmp.c_str());
    }
  } else if (ok) {
    std::string pdf;
    if (has_pdf) ok = read_all(p.spool, pdf) && cups_submit(p, CUPS_FORMAT_PDF, pdf);
    // A queue that is not raw would take the bytes as a document of its
    // own guessing; they go to raw queues only.
    if (ok && !p.raw.empty() && p.printer.raw) ok = cups_submit(p, CUPS_FORMAT_RAW, p.raw);
  }
  if (!p.spool.empty()) ::unlink(p.spool.c_str());
  p.spool.clear();
  p.raw.clear();
  p.in_doc = false;
  p.pages = 0;
  return ok;
}

// A mode changed on a page already drawn on takes effect with the next page.
void next_page_size(Dc& dc) {
  Printing& p = *dc.printing;
  if (!p.resize || !dc.surface) return;
  cairo_pdf_surface_set_size(dc.surface, pts(p, p.phys_w), pts(p, p.phys_h));
  p.resize = false;
}

int start_doc(HDC hdc, Dc& dc, const char* name) {
  Printing& p = *dc.printing;
  if (p.info_only || p.in_doc) return SP_ERROR;
  p.title = name ? name : "";
  p.aborted = false;
  p.resize = false;
  p.drawn = false;
  p.pages = 0;
  p.raw.clear();
  std::string tmpl = spool_dir() + "/job-XXXXXX";
  std::vector<char> path(tmpl.begin(), tmpl.end());
  path.push_back('\0');
  int fd = ::mkstemp(path.data());
  if (fd < 0) return SP_OUTOFDISK;
  p.out = ::fdopen(fd, "wb");
  if (!p.out) {
    ::close(fd);
    ::unlink(path.data());
    return SP_OUTOFDISK;
  }
  p.spool = path.data();
  cairo_surface_t* s = cairo_pdf_surface_create_for_stream(write_out, p.out, pts(p, p.phys_w),
                                                           pts(p, p.phys_h));
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    dc.surface = nullptr;
    discard_job(dc);
    return SP_OUTOFMEMORY;
  }
  std::string t = nbwin::cp::ansi_to_utf8(p.title);
  cairo_pdf_surface_set_metadata(s, CAIRO_PDF_METADATA_TITLE, t.c_str());
  cairo_pdf_surface_set_metadata(s, CAIRO_PDF_METADATA_CREATOR, "NB400");
  dc.surface = s;
  dc.cr = cairo_create(s);
  set_base(dc);
  p.in_doc = true;
  (void)hdc;
  static int job_number = 0;
  job_number = job_number % 0x7FFF + 1;
  return job_number;
}

int end_page(HDC hdc, Dc& dc) {
  Printing& p = *dc.printing;
  if (!p.in_doc) return SP_ERROR;
  cairo_show_page(dc.cr);
  ++p.pages;
  p.drawn = false;
  next_page_size(dc);
  // The abort procedure runs between pages; it may let the user cancel.
  if (p.abort && !p.abort(hdc, 0)) {
    p.aborted = true;
    discard_job(dc);
    return SP_APPABORT;
  }
  return 1;
}

int end_doc(Dc& dc) {
  Printing& p = *dc.printing;
  if (!p.in_doc) return SP_ERROR;
  return deliver(dc) ? 1 : SP_ERROR;
}

int abort_doc(Dc& dc) {
  if (!dc.printing->in_doc) return SP_ERROR;
  discard_job(dc);
  return 1;
}

HDC open_printer_dc(LPCSTR driver, LPCSTR device, LPCSTR port, const DEVMODE* init, bool info_only) {
  (void)port;
  if (!device) return 0;
  if (driver && *driver) {
    std::string d = nbwin::ansicase::upper(driver);
    if (d.size() > 4 && d.compare(d.size() - 4, 4, ".DRV") == 0) d.resize(d.size() - 4);
    if (d != nbwin::printers::kDriver) return 0;
  }
  auto p = std::make_unique<Printing>();
  if (!nbwin::printers::find(device, p->printer)) return 0;
  if (!nbwin::printers::get_devmode(p->printer.device, p->mode)) return 0;
  if (init && !nbwin::printers::merge_devmode(p->mode, *init)) return 0;
  p->info_only = info_only;
  apply_mode(*p);
  Dc dc;
  init_dc_state(dc.st);
  dc.printing = p.get();
  dc.base = RECT{0, 0, p->page_w, p->page_h};
  update_clip(dc);
  HDC h = new_dc(std::move(dc));
  if (h) p.release();
  return h;
}

Dc* printer_dc(HDC hdc) {
  Dc* dc = dc_of(hdc);
  return dc && dc->printing ? dc : nullptr;
}

void set_rgb(cairo_t* cr, uint32_t px) {
  cairo_set_source_rgb(cr, ((px >> 16) & 0xFF) / 255.0, ((px >> 8) & 0xFF) / 255.0,
                       (px & 0xFF) / 255.0);
}

// A pen's stroke set up on cr (device pixels); FALSE for the null pen.
bool set_pen(Dc& dc, cairo_t* cr, const Pen* pen) {
  if (!pen || pen->style == PS_NULL) return false;
  set_rgb(cr, to_pixel(dc, pen->color));
  // A one-pixel pen stays visible at any resolution: a point's width.
  double w = std::max(pen->width, 1);
  cairo_set_line_width(cr, w);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  double u = w * 3;
  static const double dash[] = {6, 2}, dot[] = {1, 1}, dashdot[] = {3, 2, 1, 2},
                      dashdotdot[] = {3, 1, 1, 1, 1, 1};
  const double* pat = nullptr;
  int n = 0;
  switch (pen->width <= 1 ? pen->style : PS_SOLID) {
    case PS_DASH: pat = dash; n = 2; break;
    case PS_DOT: pat = dot; n = 2; break;
    case PS_DASHDOT: pat = dashdot; n = 4; break;
    case PS_DASHDOTDOT: pat = dashdotdot; n = 6; break;
    default: break;
  }
  double scaled[6];
  for (int i = 0; i < n; ++i) scaled[i] = pat[i] * u;
  cairo_set_dash(cr, scaled, n, 0);
  return true;
}

}  // namespace

void print_free(Dc& dc) {
  if (!dc.printing) return;
  // A DC deleted in the middle of a job prints nothing.
  if (dc.printing->in_doc) discard_job(dc);
  close_surface(dc);
  delete dc.printing;
  dc.printing = nullptr;
}

void print_fill(Dc& dc, const RECT& r, uint32_t color) {
  cairo_t* cr = dc_cairo(dc);
  if (!cr || r.right <= r.left || r.bottom <= r.top) return;
  set_rgb(cr, color);
  cairo_new_path(cr);
  cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
  cairo_fill(cr);
  dc.printing->drawn = true;
}

void print_line(Dc& dc, const Pen& pen, int x0, int y0, int x1, int y1) {
  cairo_t* cr = dc_cairo(dc);
  if (!cr) return;
  cairo_save(cr);
  if (set_pen(dc, cr, &pen)) {
    cairo_new_path(cr);
    // Pixel centres, as the raster pen draws them.
    cairo_move_to(cr, x0 + 0.5, y0 + 0.5);
    cairo_line_to(cr, x1 + 0.5, y1 + 0.5);
    cairo_stroke(cr);
    dc.printing->drawn = true;
  }
  cairo_restore(cr);
}

void print_rectangle(Dc& dc, const RECT& r, const Pen* pen, const Brush* brush) {
  cairo_t* cr = dc_cairo(dc);
  if (!cr || r.right <= r.left || r.bottom <= r.top) return;
  cairo_save(cr);
  bool has_pen = pen && pen->style != PS_NULL;
  double w = has_pen ? std::max(pen->width, 1) : 0;
  if (brush && brush->style != BS_NULL) {
    set_rgb(cr, to_pixel(dc, brush->color));
    cairo_new_path(cr);
    if (has_pen)
      cairo_rectangle(cr, r.left + w, r.top + w, r.right - r.left - 2 * w, r.bottom - r.top - 2 * w);
    else
      cairo_rectangle(cr, r.left, r.top, r.right - r.left - 1, r.bottom - r.top - 1);
    cairo_fill(cr);
  }
  if (set_pen(dc, cr, pen)) {
    cairo_new_path(cr);
    // The frame lies inside the rectangle.
    cairo_rectangle(cr, r.left + w / 2, r.top + w / 2, r.right - r.left - w, r.bottom - r.top - w);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
  dc.printing->drawn = true;
}

void print_ellipse(Dc& dc, const RECT& r, const Pen* pen, const Brush* brush) {
  cairo_t* cr = dc_cairo(dc);
  if (!cr || r.right <= r.left || r.bottom <= r.top) return;
  cairo_save(cr);
  bool has_pen = pen && pen->style != PS_NULL;
  double w = has_pen ? std::max(pen->width, 1) : 0;
  double cx = (r.left + r.right) / 2.0, cy = (r.top + r.bottom) / 2.0;
  double a = (r.right - r.left - w) / 2.0, b = (r.bottom - r.top - w) / 2.0;
  auto path = [&] {
    cairo_new_path(cr);
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, std::max(a, 0.5), std::max(b, 0.5));
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr);
  };
  if (brush && brush->style != BS_NULL) {
    set_rgb(cr, to_pixel(dc, brush->color));
    path();
    cairo_fill(cr);
  }
  if (set_pen(dc, cr, pen)) {
    path();
    cairo_stroke(cr);
  }
  cairo_restore(cr);
  dc.printing->drawn = true;
}

void print_blit(Dc& dc, const RECT& target, Dc& src, int sl, int st, int sw, int sh, bool flip_x,
                bool flip_y) {
  cairo_t* cr = dc_cairo(dc);
  if (!cr || !src.surface) return;
  int dw = target.right - target.left, dh = target.bottom - target.top;
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_rectangle(cr, target.left, target.top, dw, dh);
  cairo_clip(cr);
  cairo_translate(cr, target.left + (flip_x ? dw : 0), target.top + (flip_y ? dh : 0));
  cairo_scale(cr, (flip_x ? -1.0 : 1.0) * dw / sw, (flip_y ? -1.0 : 1.0) * dh / sh);
  cairo_set_source_surface(cr, src.surface, -sl, -st);
  // Pixels stay pixels when a bitmap is enlarged onto paper.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  cairo_restore(cr);
  dc.printing->drawn = true;
}

int print_caps(const Dc& dc, int index) {
  const Printing& p = *dc.printing;
  switch (index) {
    case DRIVERVERSION: return 0x0100;
    case TECHNOLOGY: return DT_RASPRINTER;
    case HORZSIZE: return p.page_w * 254 / (p.dpi * 10);  // millimetres of the printable area
    case VERTSIZE: return p.page_h * 254 / (p.dpi * 10);
    case HORZRES: return p.page_w;
    case VERTRES: return p.page_h;
    case BITSPIXEL: return 24;
    case PLANES: return 1;
    case NUMBRUSHES: return -1;
    case NUMPENS: return -1;
    case NUMFONTS: return 0;
    case NUMCOLORS: return -1;
    case ASPECTX: return p.dpi;
    case ASPECTY: return p.dpi;
    case ASPECTXY: return static_cast<int>(std::lround(p.dpi * std::sqrt(2.0)));
    case RASTERCAPS:
      return RC_BITBLT | RC_BITMAP64 | RC_GDI20_OUTPUT | RC_DI_BITMAP | RC_DIBTODEV |
             RC_BIGFONT | RC_STRETCHBLT | RC_SCALING;
    case TEXTCAPS: return 0;
    case CLIPCAPS: return 1;
    case LOGPIXELSX: return p.dpi;
    case LOGPIXELSY: return p.dpi;
    case SIZEPALETTE: return 0;
    case NUMRESERVED: return 0;
    case COLORRES: return 24;
    default: return 0;
  }
}

}  // namespace nbwin::gdi

using namespace nbwin::gdi;

extern "C" {

HDC CreateDC(LPCSTR driver, LPCSTR device, LPCSTR port, const DEVMODE* init) {
  return open_printer_dc(driver, device, port, init, false);
}

HDC CreateIC(LPCSTR driver, LPCSTR device, LPCSTR port, const DEVMODE* init) {
  return open_printer_dc(driver, device, port, init, true);
}

int StartDoc(HDC hdc, const DOCINFO* info) {
  Dc* dc = printer_dc(hdc);
  if (!dc) return SP_ERROR;
  return start_doc(hdc, *dc, info ? info->lpszDocName : nullptr);
}

int StartPage(HDC hdc) {
  Dc* dc = printer_dc(hdc);
  return dc && dc->printing->in_doc ? 1 : SP_ERROR;
}

int EndPage(HDC hdc) {
  Dc* dc = printer_dc(hdc);
  return dc ? end_page(hdc, *dc) : SP_ERROR;
}

int EndDoc(HDC hdc) {
  Dc* dc = printer_dc(hdc);
  return dc ? end_doc(*dc) : SP_ERROR;
}

int AbortDoc(HDC hdc) {
  Dc* dc = printer_dc(hdc);
  return dc ? abort_doc(*dc) : SP_ERROR;
}

int SetAbortProc(HDC hdc, ABORTPROC proc) {
  Dc* dc = printer_dc(hdc);
  if (!dc) return SP_ERROR;
  dc->printing->abort = proc;
  return 1;
}

HDC ResetDC(HDC hdc, const DEVMODE* mode) {
  Dc* dc = printer_dc(hdc);
  if (!dc || !mode) return 0;
  Printing& p = *dc->printing;
  DEVMODE m = p.mode;
  if (!nbwin::printers::merge_devmode(m, *mode)) return 0;
  p.mode = m;
  apply_mode(p);
  // The page being drawn keeps its size; the next one has the new one.
  p.resize = true;
  if (!p.drawn) next_page_size(*dc);
  set_base(*dc);
  return hdc;
}

int Escape(HDC hdc, int escape, int count, LPCSTR in, void* out) {
  Dc* any = dc_of(hdc);
  if (!any) return SP_ERROR;
  Dc* dc = any->printing ? any : nullptr;
  auto word_at = [&](const char* p) {
    return static_cast<int>(static_cast<uint8_t>(p[0]) | (static_cast<uint8_t>(p[1]) << 8));
  };
  switch (escape) {
    case QUERYESCSUPPORT: {
      if (!in || count < 2) return 0;
      int asked = word_at(in);
      static const int kPrinter[] = {NEWFRAME,        ABORTDOC,          QUERYESCSUPPORT,
                                     SETABORTPROC,    STARTDOC,          ENDDOC,
                                     GETPHYSPAGESIZE, GETPRINTINGOFFSET, PASSTHROUGH,
                                     SETCOPYCOUNT,    FLUSHOUTPUT,       DRAFTMODE};
      if (!dc) return asked == QUERYESCSUPPORT ? 1 : 0;
      return std::find(std::begin(kPrinter), std::end(kPrinter), asked) != std::end(kPrinter);
    }
    default: break;
  }
  if (!dc) return 0;
  Printing& p = *dc->printing;
  switch (escape) {
    case NEWFRAME: return end_page(hdc, *dc);
    case ABORTDOC: return abort_doc(*dc);
    case SETABORTPROC:
      // The procedure itself is passed where the input would be.
      p.abort = reinterpret_cast<ABORTPROC>(const_cast<char*>(in));
      return 1;
    case STARTDOC: {
      std::string name;
      if (in) name.assign(in, count > 0 ? strnlen(in, static_cast<size_t>(count)) : std::strlen(in));
      return start_doc(hdc, *dc, name.c_str());
    }
    case ENDDOC: return end_doc(*dc);
    case GETPHYSPAGESIZE:
      if (!out) return SP_ERROR;
      *static_cast<POINT*>(out) = POINT{p.phys_w, p.phys_h};
      return 1;
    case GETPRINTINGOFFSET:
      if (!out) return SP_ERROR;
      *static_cast<POINT*>(out) = POINT{p.off_x, p.off_y};
      return 1;
    case PASSTHROUGH: {
      // The block's first word counts the bytes that follow it.
      if (!in || !p.in_doc) return SP_ERROR;
      int n = word_at(in);
      p.raw.append(in + 2, static_cast<size_t>(n));
      return n;
    }
    case SETCOPYCOUNT: {
      int want = in ? *reinterpret_cast<const int*>(in) : 1;
      want = std::clamp(want, 1, 999);
      p.mode.dmCopies = static_cast<int16_t>(want);
      if (out) *static_cast<int*>(out) = want;
      return 1;
    }
    case FLUSHOUTPUT:
    case DRAFTMODE: return 1;
    default: return 0;
  }
}

}  // extern "C"
