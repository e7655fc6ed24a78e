// The printer device context and the recording surface.
#include "prtsurface.h"

#include <algorithm>
#include <cstring>

#include "win/user.h"

namespace prt {
namespace {

// ---- the desktop's printer DC ----------------------------------------------

struct Gdi {
  // Zero while no printer is open. The gdi_ functions test it before they use the context, so a
  // call made too early does nothing or reports failure.
  HDC dc = 0;
  // Owned here: made by gdi_select_font and deleted when it is replaced or dropped.
  HFONT font = 0;
};
// One record for the whole process. Surfaces from gdi_surface() share it, so they work on the same
// context and font.
Gdi g_gdi;

// Keeps the window usable while the job spools.
BOOL CALLBACK FABORTPROC(HDC, int) {
  // Only what is waiting: an empty look at the queue counts as idle and a
  // run of them would sleep between pages.
  MSG msg;
  // The high word tells what is in the queue now, the low word what has come in since the last
  // look. The high word is the one needed here.
  while (HIWORD(GetQueueStatus(0x00FF)) != 0 && PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  // TRUE lets the job go on; this procedure does not cancel one.
  return TRUE;
}

bool gdi_open(void*, const std::string& device, const std::string& driver, const std::string& port,
              const DEVMODE* mode) {
  // A second open keeps the context and ignores the names and the mode passed. Another printer
  // needs gdi_close first.
  if (g_gdi.dc) return true;
  // CreateDC takes the driver before the device, the reverse of this function's parameters.
  g_gdi.dc = CreateDC(driver.c_str(), device.c_str(), port.c_str(), mode);
  if (!g_gdi.dc) return false;
  SetBkMode(g_gdi.dc, TRANSPARENT);
  return true;
}

void gdi_drop_font(void*) {
  if (!g_gdi.dc) return;
  // The stock font goes in first because a font must not be deleted while a context has it
  // selected.
  SelectObject(g_gdi.dc, GetStockObject(SYSTEM_FONT));
  if (g_gdi.font) DeleteObject(g_gdi.font);
  g_gdi.font = 0;
}

void gdi_close(void* ctx) {
  if (!g_gdi.dc) return;
  // The font, pen and brush are swapped for stock objects before DeleteDC, so no object made by
  // the program is still selected when the context goes.
  gdi_drop_font(ctx);
  SelectObject(g_gdi.dc, GetStockObject(NULL_PEN));
  SelectObject(g_gdi.dc, GetStockObject(NULL_BRUSH));
  DeleteDC(g_gdi.dc);
  g_gdi.dc = 0;
}

bool gdi_is_open(void*) { return g_gdi.dc != 0; }

void gdi_metrics(void*, int& dx, int& dy, POINT& page, POINT& offset) {
  dx = dy = 0;
  page = offset = POINT{0, 0};
  if (!g_gdi.dc) return;
  dx = GetDeviceCaps(g_gdi.dc, LOGPIXELSX);
  dy = GetDeviceCaps(g_gdi.dc, LOGPIXELSY);
  // An escape gives 0 when the driver lacks it and a negative value on error. Both leave the point
  // at 0, 0.
  if (Escape(g_gdi.dc, GETPHYSPAGESIZE, 0, nullptr, &page) <= 0) page = POINT{0, 0};
  if (Escape(g_gdi.dc, GETPRINTINGOFFSET, 0, nullptr, &offset) <= 0) offset = POINT{0, 0};
}

int gdi_start_doc(void*, const char* title) {
  if (!g_gdi.dc) return SP_ERROR;
  // The abort procedure has to be in place before StartDoc, as the spooler may call it from then
  // on.
  SetAbortProc(g_gdi.dc, FABORTPROC);
  DOCINFO di{static_cast<int>(sizeof(DOCINFO)), title, nullptr};
  return StartDoc(g_gdi.dc, &di);
}

int gdi_end_doc(void*) { return g_gdi.dc ? EndDoc(g_gdi.dc) : SP_ERROR; }
int gdi_abort_doc(void*) { return g_gdi.dc ? AbortDoc(g_gdi.dc) : SP_ERROR; }

int gdi_new_frame(void*) {
  if (!g_gdi.dc) return SP_ERROR;
  // Stock objects stand in during the escape, and the caller's font, pen and brush are put back
  // after it, so the next page goes on with the same drawing objects.
  HGDIOBJ f = SelectObject(g_gdi.dc, GetStockObject(SYSTEM_FONT));
  HGDIOBJ p = SelectObject(g_gdi.dc, GetStockObject(NULL_PEN));
  HGDIOBJ b = SelectObject(g_gdi.dc, GetStockObject(NULL_BRUSH));
  int r = Escape(g_gdi.dc, NEWFRAME, 0, nullptr, nullptr);
  SelectObject(g_gdi.dc, f);
  SelectObject(g_gdi.dc, p);
  SelectObject(g_gdi.dc, b);
  SetBkMode(g_gdi.dc, TRANSPARENT);
  return r;
}

bool gdi_reset(void*, const DEVMODE& mode) {
  if (!g_gdi.dc) return false;
  if (!ResetDC(g_gdi.dc, &mode)) return false;
  // A reset may bring back default attributes, so transparent text is asked for again, as after
  // gdi_open.
  SetBkMode(g_gdi.dc, TRANSPARENT);
  return true;
}

bool gdi_select_font(void*, const LOGFONT& lf, TEXTMETRIC& tm) {
  std::memset(&tm, 0, sizeof tm);
  if (!g_gdi.dc) return false;
  HFONT f = CreateFontIndirect(&lf);
  // On failure the old font stays selected and owned, and the metrics are all zero.
  if (!f) return false;
  // Select the new font first, then delete the old one, which is free only from that moment.
  SelectObject(g_gdi.dc, f);
  if (g_gdi.font) DeleteObject(g_gdi.font);
  g_gdi.font = f;
  return GetTextMetrics(g_gdi.dc, &tm) != FALSE;
}

void gdi_enum_fonts(void*, const char* face, FONTENUMPROC proc, LPARAM data) {
  // A null face makes EnumFonts list the faces; a name makes it list the sizes of that face.
  if (g_gdi.dc) EnumFonts(g_gdi.dc, face && *face ? face : nullptr, proc, data);
}

void gdi_text_out(void*, int x, int y, const uint8_t* text, int n) {
  if (g_gdi.dc && n > 0) TextOut(g_gdi.dc, x, y, reinterpret_cast<const char*>(text), n);
}

int gdi_pass_through(void*, const uint8_t* bytes, int n) {
  // The length goes into a 16-bit count, so 65535 bytes is the most one call can carry.
  if (!g_gdi.dc || n < 0 || n > 0xFFFF) return SP_ERROR;
  std::string block(2 + static_cast<size_t>(n), '\0');
  // The block starts with the count, low byte first. For 300 bytes (0x012C) it begins 2C 01 and is
  // 302 bytes long.
  block[0] = static_cast<char>(n & 0xFF);
  block[1] = static_cast<char>(n >> 8);
  if (n) std::memcpy(block.data() + 2, bytes, static_cast<size_t>(n));
  return Escape(g_gdi.dc, PASSTHROUGH, static_cast<int>(block.size()), block.data(), nullptr);
}

// The entries are matched by position, so their order must be that of the members of SurfaceOps.
const SurfaceOps kGdi = {gdi_open,       gdi_close,     gdi_is_open,    gdi_metrics,
                         gdi_start_doc,  gdi_end_doc,   gdi_abort_doc,  gdi_new_frame,
                         gdi_reset,      gdi_select_font, gdi_drop_font, gdi_enum_fonts,
                         gdi_text_out,   gdi_pass_through};

// ---- recording ------------------------------------------------------------

Recorder& rec(void* ctx) { return *static_cast<Recorder*>(ctx); }

void add(Recorder& r, Recorded::Kind k) {
  Recorded e{};
  e.kind = k;
  r.calls.push_back(e);
}

bool rec_open(void* ctx, const std::string& device, const std::string&, const std::string&,
              const DEVMODE* mode) {
  Recorder& r = rec(ctx);
  if (r.fail_open) return false;
  // As on the real surface, opening twice is accepted; the second call leaves no record.
  if (r.open) return true;
  r.open = true;
  Recorded e{};
  e.kind = Recorded::Open;
  e.text = device;
  if (mode) e.mode = *mode;
  r.calls.push_back(e);
  return true;
}

void rec_close(void* ctx) {
  Recorder& r = rec(ctx);
  if (!r.open) return;
  r.open = false;
  r.font = LOGFONT{};
  add(r, Recorded::Close);
}

bool rec_is_open(void* ctx) { return rec(ctx).open; }

void rec_metrics(void* ctx, int& dx, int& dy, POINT& page, POINT& offset) {
  Recorder& r = rec(ctx);
  dx = dy = r.open ? r.dpi : 0;
  page = r.open ? r.page : POINT{0, 0};
  offset = r.open ? r.offset : POINT{0, 0};
}

int rec_start_doc(void* ctx, const char* title) {
  Recorder& r = rec(ctx);
  Recorded e{};
  e.kind = Recorded::StartDoc;
  e.text = title ? title : "";
  r.calls.push_back(e);
  // The call is recorded even when it is set to fail, but only a result of 0 or more opens the
  // document.
  if (r.start_result >= 0) r.in_doc = true;
  return r.start_result;
}

int rec_end_doc(void* ctx) {
  Recorder& r = rec(ctx);
  r.in_doc = false;
  add(r, Recorded::EndDoc);
  return 1;
}

int rec_abort_doc(void* ctx) {
  Recorder& r = rec(ctx);
  r.in_doc = false;
  add(r, Recorded::AbortDoc);
  return 1;
}

int rec_new_frame(void* ctx) {
  add(rec(ctx), Recorded::NewFrame);
  return 1;
}

bool rec_reset(void* ctx, const DEVMODE& mode) {
  Recorder& r = rec(ctx);
  // The sides are swapped only when they disagree with the orientation, so repeating a mode does
  // not turn the page back: 2550 x 3300 becomes 3300 x 2550 and stays so at a second landscape
  // reset.
  if (mode.dmOrientation == DMORIENT_LANDSCAPE && r.page.x < r.page.y) std::swap(r.page.x, r.page.y);
  if (mode.dmOrientation == DMORIENT_PORTRAIT && r.page.x > r.page.y) std::swap(r.page.x, r.page.y);
  Recorded e{};
  e.kind = Recorded::Reset;
  e.mode = mode;
  r.calls.push_back(e);
  return true;
}

void metrics_of(const LOGFONT& lf, TEXTMETRIC& tm) {
  std::memset(&tm, 0, sizeof tm);
  int h = std::abs(lf.lfHeight);
  // Height 0 asks for a default, here 50. With no width given that makes the cell 30 wide, with
  // ascent 40 and descent 10.
  if (h == 0) h = 50;
  int w = lf.lfWidth > 0 ? lf.lfWidth : h * 3 / 5;
  tm.tmHeight = h;
  tm.tmAscent = h * 4 / 5;
  tm.tmDescent = h - tm.tmAscent;
  tm.tmAveCharWidth = tm.tmMaxCharWidth = w;
  tm.tmWeight = lf.lfWeight ? lf.lfWeight : FW_NORMAL;
  tm.tmUnderlined = lf.lfUnderline;
  tm.tmPitchAndFamily = FF_MODERN | TMPF_TRUETYPE;
}

bool rec_select_font(void* ctx, const LOGFONT& lf, TEXTMETRIC& tm) {
  Recorder& r = rec(ctx);
  r.font = lf;
  Recorded e{};
  e.kind = Recorded::Font;
  e.lf = lf;
  r.calls.push_back(e);
  metrics_of(lf, tm);
  return true;
}

void rec_drop_font(void* ctx) { rec(ctx).font = LOGFONT{}; }

void rec_enum_fonts(void* ctx, const char* face, FONTENUMPROC proc, LPARAM data) {
  Recorder& r = rec(ctx);
  // A copy, so that the default face can be added without changing the recorder.
  std::vector<Recorder::Face> faces = r.faces;
  if (faces.empty()) {
    faces.emplace_back();
    faces.back().name = "Mono";
  }
  for (const Recorder::Face& f : faces) {
    bool by_name = face && *face;
    if (by_name && f.name != face) continue;
    LOGFONT lf{};
    std::strncpy(lf.lfFaceName, f.name.c_str(), LF_FACESIZE - 1);
    lf.lfPitchAndFamily = f.pitch_family;
    lf.lfCharSet = f.charset;
    std::vector<std::pair<int, int>> sizes = f.sizes;
    // A listing of all faces reports each face once, at height 50; the list of sizes counts only
    // when a face is asked for by name.
    if (sizes.empty() || !by_name) sizes.assign(1, {0, 50});
    for (auto [w, h] : sizes) {
      lf.lfHeight = h;
      lf.lfWidth = w;
      TEXTMETRIC tm;
      metrics_of(lf, tm);
      proc(&lf, &tm, f.type, data);
    }
  }
}

void rec_text_out(void* ctx, int x, int y, const uint8_t* text, int n) {
  Recorder& r = rec(ctx);
  Recorded e{};
  e.kind = Recorded::Text;
  e.x = x;
  e.y = y;
  e.text.assign(reinterpret_cast<const char*>(text), static_cast<size_t>(n));
  // The font is stored with the text, so a test can check a line without looking back for the last
  // Font call.
  e.lf = r.font;
  r.calls.push_back(std::move(e));
}

int rec_pass_through(void* ctx, const uint8_t* bytes, int n) {
  Recorded e{};
  e.kind = Recorded::Pass;
  e.text.assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
  rec(ctx).calls.push_back(std::move(e));
  return n;
}

const SurfaceOps kRec = {rec_open,       rec_close,       rec_is_open,   rec_metrics,
                         rec_start_doc,  rec_end_doc,     rec_abort_doc, rec_new_frame,
                         rec_reset,      rec_select_font, rec_drop_font, rec_enum_fonts,
                         rec_text_out,   rec_pass_through};

}  // namespace

Surface gdi_surface() { return Surface{&kGdi, nullptr}; }
HDC gdi_surface_dc() { return g_gdi.dc; }
// The surface keeps a pointer to the caller's recorder, which must outlive it.
Surface recording_surface(Recorder& r) { return Surface{&kRec, &r}; }

}  // namespace prt
