// The bare session view: the painter in a window of its own, for the replay
// tool's snapshots, the paint tests and the paint benchmark.
#include "s5250view.h"

#include <cstdio>

#include "s5250pnt.h"
#include "s5250sts.h"
#include "win/controls.h"
#include "win/module.h"
#include "win/testing.h"
#include "win/testing_dialogs.h"
#include "win/user.h"

namespace {

constexpr const char* kViewClass = "NB5250View";

struct View {
  HWND hwnd = 0;
  HINSTANCE bitmaps = 0;
};
View g_view;

LRESULT ViewProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      paint_window(dc, ps.rcPaint);
      EndPaint(h, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;  // the painter covers every pixel
    default:
      return DefWindowProc(h, msg, w, l);
  }
}

int collect_size(const LOGFONT*, const TEXTMETRIC* tm, int, LPARAM data) {
  auto* table = reinterpret_cast<std::vector<uint32_t>*>(data);
  table->push_back(static_cast<uint32_t>(MAKELONG(tm->tmAveCharWidth, tm->tmHeight)));
  return 1;
}

}  // namespace

std::vector<uint32_t> paint_build_font_table() {
  std::vector<uint32_t> table;
  HDC dc = GetDC(0);
  for (int i = 2; i <= 16; ++i) {
    char file[32], face[16];
    snprintf(file, sizeof file, "nbfont%02d.fon", i);
    snprintf(face, sizeof face, "KX%d", i);
    if (!AddFontResource(file)) continue;
    EnumFonts(dc, face, &collect_size, reinterpret_cast<LPARAM>(&table));
    RemoveFontResource(file);
  }
  ReleaseDC(0, dc);
  return table;
}

HWND paint_view_open(const PaintViewOptions& o) {
  paint_view_close();
  // Registered each time: a test desktop reset forgets classes.
  WNDCLASS wc{};
  wc.lpfnWndProc = &ViewProc;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = kViewClass;
  RegisterClass(&wc);
  PaintProfile& prof = paint_profile();
  if (prof.font_table.empty()) prof.font_table = paint_build_font_table();
  paint_reset();
  PaintState& s = paint_state();
  s.toolbar_h = o.toolbar_h;
  const S5250Model& m = s5250_model();
  // The font first, so a fitted window knows its cell.
  SelectDisplayFont(static_cast<uint32_t>(MAKELONG(o.cell_w, o.cell_h)));
  const int w = o.client_w ? o.client_w : m.columns * s.cell_w;
  const int h = o.client_h ? o.client_h : m.rows * s.cell_h + s.status_h + s.toolbar_h;
  g_view.hwnd = CreateWindow(kViewClass, "Session", WS_POPUP | WS_VISIBLE, 0, 0, w, h, 0, 0, 0,
                             nullptr);
  if (!g_view.hwnd) return 0;
  s.window = g_view.hwnd;
  s.client_w = w;
  s.client_h = h;
  // The scroll bars as the session window has them: the horizontal one in
  // the status line after the panels, the vertical one at the right edge.
  // The desktop registers its control classes with the first dialog; the
  // view has none, so it asks for them here.
  WNDCLASS bar{};
  if (!GetClassInfo(0, "ScrollBar", &bar)) nbwin::testing::reset_dialogs();
  const int area = 18 * s.cell_w + 5 * s.status_box_w;
  s.hscroll = CreateWindow("ScrollBar", "", WS_CHILD | SBS_HORZ, area, h - s.status_h,
                           std::max(0, w - s.status_box_w - area), s.status_h, g_view.hwnd, 0, 0,
                           nullptr);
  s.vscroll = CreateWindow("ScrollBar", "", WS_CHILD | SBS_VERT, w - s.status_box_w,
                           s.toolbar_h, s.status_box_w, h - s.status_h - s.toolbar_h,
                           g_view.hwnd, 0, 0, nullptr);
  if (!o.bitmap_module.empty()) {
    g_view.bitmaps = LoadLibrary(o.bitmap_module.c_str());
    if (g_view.bitmaps >= 32) status_load_bitmaps(g_view.bitmaps);
    else g_view.bitmaps = 0;
  }
  paint_install_engine_hooks();
  // A bare view with no program around it answers the session's window ports.
  if (!s5250_ports_connected()) s5250_connect_ports(&paint_engine_ports(), nullptr);
  UpdateScrollBars();
  s.cursor_shown = true;
  paint_repaint_window();
  return g_view.hwnd;
}

void paint_view_close() {
  status_release();
  if (g_view.bitmaps) FreeLibrary(g_view.bitmaps);
  g_view.bitmaps = 0;
  if (g_view.hwnd && IsWindow(g_view.hwnd)) DestroyWindow(g_view.hwnd);
  g_view.hwnd = 0;
  paint_reset();
  paint_remove_engine_hooks();
  if (s5250_connection().ports == &paint_engine_ports()) s5250_connect_ports(nullptr, nullptr);
}

HWND paint_view_window() { return g_view.hwnd; }

bool paint_view_png(const std::string& path) {
  if (!g_view.hwnd) return false;
  paint_repaint_window();
  return nbwin::testing::snapshot_png(g_view.hwnd, path, true);
}
