// Text output: colours and backgrounds at known cells, alignment, clipping,
// spacing arrays, DrawText layout, the display faces' own glyphs, and a
// PNG of a window with text, lines and a bitmap to look at.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gdi/target.h"
#include "win/gdi.h"
#include "win/testing.h"
#include "win/user.h"

#ifndef NB_PROGRAM_DIR
#define NB_PROGRAM_DIR "."
#endif

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 128);

// A window-like DC on an image surface of our own, filled white.
struct Surface {
  cairo_surface_t* s;
  HDC dc;
  int w, h;
  Surface(int w_, int h_) : w(w_), h(h_) {
    s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    dc = nbwin::gdi::open_surface_dc(s, 0, 0, RECT{0, 0, w, h}, 0);
    RECT r{0, 0, w, h};
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  ~Surface() {
    nbwin::gdi::close_surface_dc(dc);
    cairo_surface_destroy(s);
  }
  // Pixels of `c` inside [l, r) x [t, b).
  int count(COLORREF c, int l, int t, int r, int b) const {
    int n = 0;
    for (int y = t; y < b; ++y)
      for (int x = l; x < r; ++x) n += GetPixel(dc, x, y) == c;
    return n;
  }
  // The box of pixels that differ from `bg`; {0,0,0,0} when none.
  RECT changed(COLORREF bg) const {
    RECT b{w, h, 0, 0};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (GetPixel(dc, x, y) != bg) {
          b.left = std::min(b.left, x);
          b.top = std::min(b.top, y);
          b.right = std::max(b.right, x + 1);
          b.bottom = std::max(b.bottom, y + 1);
        }
    return b.right ? b : RECT{0, 0, 0, 0};
  }
};

HFONT cell_font(int w, int h, int weight = FW_NORMAL, BYTE underline = 0) {
  char face[16];
  std::snprintf(face, sizeof face, "kx%d", w);
  return CreateFont(h, w, 0, 0, weight, 0, underline, 0, ANSI_CHARSET, OUT_STRING_PRECIS,
                    CLIP_STROKE_PRECIS, DRAFT_QUALITY, FIXED_PITCH | FF_MODERN, face);
}

TEST(GdiText, TextColourAndBackgroundAtKnownCells) {
  Surface s(60, 40);
  HFONT f = cell_font(9, 27);
  HGDIOBJ old = SelectObject(s.dc, f);
  SetTextColor(s.dc, kRed);
  SetBkColor(s.dc, kBlue);
  ASSERT_TRUE(TextOut(s.dc, 3, 5, "W W", 3));
  // Cell k spans x 3 + 9k .. 3 + 9(k+1), y 5 .. 32.
  for (int k = 0; k < 3; ++k) {
    int l = 3 + 9 * k;
    int red = s.count(kRed, l, 5, l + 9, 32);
    int blue = s.count(kBlue, l, 5, l + 9, 32);
    EXPECT_EQ(red + blue, 9 * 27) << "cell " << k << " holds only text and background";
    if (k == 1) {
      EXPECT_EQ(red, 0) << "the blank cell";
    } else {
      EXPECT_GT(red, 20) << "cell " << k;
    }
  }
  // Nothing outside the three cells.
  RECT box = s.changed(kWhite);
  EXPECT_EQ(box.left, 3);
  EXPECT_EQ(box.top, 5);
  EXPECT_EQ(box.right, 30);
  EXPECT_EQ(box.bottom, 32);

  // Transparent mode leaves the background alone.
  Surface t(60, 40);
  SelectObject(t.dc, f);
  SetTextColor(t.dc, kRed);
  SetBkMode(t.dc, TRANSPARENT);
  TextOut(t.dc, 3, 5, "W", 1);
  EXPECT_EQ(t.count(kBlue, 0, 0, 60, 40), 0);
  EXPECT_EQ(t.count(kRed, 0, 0, 60, 40), s.count(kRed, 3, 5, 12, 32));
  SelectObject(s.dc, old);
  DeleteObject(f);
}

TEST(GdiText, ExtTextOutOpaqueClippedAndSpacing) {
  HFONT f = cell_font(8, 16);
  {
    // ETO_OPAQUE fills the rectangle whatever the background mode.
    Surface s(40, 30);
    SelectObject(s.dc, f);
    SetBkMode(s.dc, TRANSPARENT);
    SetBkColor(s.dc, kBlue);
    RECT r{2, 2, 30, 25};
    ExtTextOut(s.dc, 4, 4, ETO_OPAQUE, &r, "", 0, nullptr);
    EXPECT_EQ(s.count(kBlue, 0, 0, 40, 30), 28 * 23);
    SelectObject(s.dc, GetStockObject(SYSTEM_FONT));
  }
  {
    // ETO_CLIPPED keeps the text inside the rectangle.
    Surface s(60, 30);
    SelectObject(s.dc, f);
    SetTextColor(s.dc, kRed);
    SetBkColor(s.dc, kBlue);
    RECT r{4, 0, 12, 30};  // one cell and a half
    ExtTextOut(s.dc, 0, 0, ETO_CLIPPED, &r, "MMMM", 4, nullptr);
    RECT box = s.changed(kWhite);
    EXPECT_EQ(box.left, 4);
    EXPECT_EQ(box.right, 12);
    EXPECT_EQ(box.bottom, 16);
    SelectObject(s.dc, GetStockObject(SYSTEM_FONT));
  }
  {
    // A spacing array places each character; the background covers the sum.
    Surface s(80, 30);
    SelectObject(s.dc, f);
    SetTextColor(s.dc, kRed);
    SetBkColor(s.dc, kBlue);
    int dx[] = {30, 20};
    ExtTextOut(s.dc, 0, 0, 0, nullptr, "II", 2, dx);
    EXPECT_GT(s.count(kRed, 0, 0, 8, 16), 0);
    EXPECT_EQ(s.count(kRed, 8, 0, 30, 16), 0);
    EXPECT_GT(s.count(kRed, 30, 0, 38, 16), 0);
    EXPECT_EQ(s.changed(kWhite).right, 50);
    SelectObject(s.dc, GetStockObject(SYSTEM_FONT));
  }
  DeleteObject(f);
}

TEST(GdiText, AlignmentMovesTheTextBox) {
  HFONT f = cell_font(8, 16);
  struct Case {
    UINT align;
    RECT want;  // the opaque box of "ab" drawn at (40, 30)
  } cases[] = {
      {TA_LEFT | TA_TOP, {40, 30, 56, 46}},
      {TA_RIGHT | TA_TOP, {24, 30, 40, 46}},
      {TA_CENTER | TA_TOP, {32, 30, 48, 46}},
      {TA_LEFT | TA_BOTTOM, {40, 14, 56, 30}},
  };
  for (const Case& c : cases) {
    Surface s(80, 60);
    SelectObject(s.dc, f);
    SetBkColor(s.dc, kBlue);
    SetTextAlign(s.dc, c.align);
    TextOut(s.dc, 40, 30, "ab", 2);
    RECT b = s.changed(kWhite);
    EXPECT_EQ(b.left, c.want.left) << c.align;
    EXPECT_EQ(b.top, c.want.top) << c.align;
    EXPECT_EQ(b.right, c.want.right) << c.align;
    EXPECT_EQ(b.bottom, c.want.bottom) << c.align;
    SelectObject(s.dc, GetStockObject(SYSTEM_FONT));
  }
  // TA_BASELINE puts the baseline at y: the box starts an ascent above it.
  Surface s(80, 60);
  SelectObject(s.dc, f);
  TEXTMETRIC tm;
  GetTextMetrics(s.dc, &tm);
  SetBkColor(s.dc, kBlue);
  SetTextAlign(s.dc, TA_BASELINE);
  TextOut(s.dc, 0, 40, "a", 1);
  EXPECT_EQ(s.changed(kWhite).top, 40 - tm.tmAscent);
  // TA_UPDATECP draws at the current position and moves it on.
  SetTextAlign(s.dc, TA_UPDATECP);
  MoveTo(s.dc, 10, 0);
  TextOut(s.dc, 999, 999, "abc", 3);
  EXPECT_EQ(LOWORD(GetCurrentPosition(s.dc)), 34);
  SelectObject(s.dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(f);
}

TEST(GdiText, DrawTextLaysOutDialogText) {
  Surface s(200, 100);
  HFONT f = cell_font(8, 16);
  SelectObject(s.dc, f);
  // Word breaks at blanks; DT_CALCRECT measures without drawing.
  RECT r{0, 0, 60, 0};
  int h = DrawText(s.dc, "one two three four", -1, &r, DT_WORDBREAK | DT_CALCRECT);
  EXPECT_EQ(h, 48);  // "one two" / "three" / "four"
  EXPECT_EQ(r.right, 56);
  EXPECT_EQ(r.bottom, 48);
  EXPECT_EQ(s.changed(kWhite).right, 0) << "CALCRECT draws nothing";
  // Prefix: "&&" is one '&', "&x" underlines x and is not drawn itself.
  RECT c{0, 0, 200, 20};
  DrawText(s.dc, "&a&&b", -1, &c, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(c.right, 24);
  RECT n{0, 0, 200, 20};
  DrawText(s.dc, "&a&&b", -1, &n, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  EXPECT_EQ(n.right, 40);
  // Centred on one line: the text box sits in the middle.
  SetBkColor(s.dc, kBlue);
  RECT box{20, 10, 120, 60};
  DrawText(s.dc, "abcd", 4, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  RECT got = s.changed(kWhite);
  EXPECT_EQ(got.left, 20 + (100 - 32) / 2);
  EXPECT_EQ(got.top, 10 + (50 - 16) / 2);
  EXPECT_EQ(got.right - got.left, 32);
  // Right-aligned and clipped to the rectangle.
  Surface t(100, 40);
  SelectObject(t.dc, f);
  SetBkColor(t.dc, kBlue);
  RECT rr{10, 0, 50, 16};
  DrawText(t.dc, "abcdefgh", -1, &rr, DT_RIGHT | DT_SINGLELINE);
  RECT g2 = t.changed(kWhite);
  EXPECT_EQ(g2.left, 10);
  EXPECT_EQ(g2.right, 50);
  // The prefixed character gets a line under it in the text colour.
  Surface u(60, 20);
  SelectObject(u.dc, f);
  SetBkMode(u.dc, TRANSPARENT);
  RECT ur{0, 0, 60, 20};
  DrawText(u.dc, "&_", -1, &ur, DT_SINGLELINE | DT_NOCLIP);
  RECT plain = u.changed(kWhite);
  Surface v(60, 20);
  SelectObject(v.dc, f);
  SetBkMode(v.dc, TRANSPARENT);
  RECT vr{0, 0, 60, 20};
  DrawText(v.dc, "&x", -1, &vr, DT_SINGLELINE);
  EXPECT_EQ(v.count(0, 0, 0, 8, 16) > 0, true);
  EXPECT_GT(plain.right, 0);
  for (HDC d : {s.dc, t.dc, u.dc, v.dc}) SelectObject(d, GetStockObject(SYSTEM_FONT));
  DeleteObject(f);
}

TEST(GdiText, DisplayFacesDrawAttributeGlyphs) {
  // Dup and field mark have glyphs of their own in the display faces,
  // distinct from each other, from the attribute marker and from a blank;
  // every attribute byte shows the same marker.
  HFONT f = cell_font(9, 16);
  std::vector<std::vector<COLORREF>> shots;
  for (char ch : {char(KX_DUP_CHAR), char(KX_FIELD_MARK_CHAR), '\x05', '\x1C', ' '}) {
    Surface s(9, 16);
    SelectObject(s.dc, f);
    TextOut(s.dc, 0, 0, &ch, 1);
    std::vector<COLORREF> px;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 9; ++x) px.push_back(GetPixel(s.dc, x, y));
    shots.push_back(px);
    SelectObject(s.dc, GetStockObject(SYSTEM_FONT));
  }
  EXPECT_EQ(shots[2], shots[3]) << "attribute bytes share the marker";
  for (size_t i = 0; i < shots.size(); ++i)
    for (size_t j = i + 1; j < shots.size(); ++j)
      if (!(i == 2 && j == 3)) {
        EXPECT_NE(shots[i], shots[j]) << i << " " << j;
      }
  DeleteObject(f);
}

TEST(GdiText, UnderlineAndBoldFaces) {
  HFONT normal = cell_font(9, 20);
  HFONT bold = cell_font(9, 20, FW_BOLD);
  HFONT under = cell_font(9, 20, FW_NORMAL, 1);
  auto ink = [](HFONT f) {
    Surface s(9, 20);
    SelectObject(s.dc, f);
    TextOut(s.dc, 0, 0, "H", 1);
    int n = s.count(0, 0, 0, 9, 20);
    SelectObject(s.dc, GetStockObject(SYSTEM_FONT));
    return n;
  };
  EXPECT_GT(ink(bold), ink(normal));
  EXPECT_GT(ink(under), ink(normal));
  // Underline stays inside the cell: a blank shows only the rule.
  Surface s(9, 20);
  SelectObject(s.dc, under);
  TextOut(s.dc, 0, 0, " ", 1);
  RECT b = s.changed(kWhite);
  EXPECT_EQ(b.left, 0);
  EXPECT_EQ(b.right, 9);
  EXPECT_LE(b.bottom, 20);
  EXPECT_EQ(b.bottom - b.top, 1);
  SelectObject(s.dc, GetStockObject(SYSTEM_FONT));
  for (HFONT f : {normal, bold, under}) DeleteObject(f);
}

// Text, lines and a bitmap, as a session window paints them.
void draw_picture(HDC dc) {
  HBRUSH face = CreateSolidBrush(RGB(192, 192, 192));
  RECT all{0, 0, 320, 160};
  FillRect(dc, &all, face);
  // A 5250-like screen: green on black cells in the display face.
  RECT scr{0, 0, 320, 81};
  FillRect(dc, &scr, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  HFONT f = cell_font(9, 27);
  HGDIOBJ old = SelectObject(dc, f);
  SetBkColor(dc, RGB(0, 0, 0));
  SetTextColor(dc, RGB(0, 255, 0));
  TextOut(dc, 0, 0, "Sign On  \xAB\xBD", 11);
  SetTextColor(dc, RGB(255, 255, 255));
  SetBkColor(dc, RGB(0, 0, 255));
  TextOut(dc, 0, 27, "User . . QSECOFR", 16);
  SetTextColor(dc, RGB(255, 0, 0));
  SetBkColor(dc, RGB(0, 0, 0));
  TextOut(dc, 0, 54, "\x81\x8D\x05 field", 9);
  SelectObject(dc, old);
  // The system font on the grey face.
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 0));
  TextOut(dc, 4, 90, "System font 8x16", 16);
  HFONT helv = CreateFont(-12, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "MS Sans Serif");
  old = SelectObject(dc, helv);
  TextOut(dc, 4, 110, "Helv bold: Hotspots & Macros", 28);
  SelectObject(dc, old);
  // Lines: a solid blue cross, a dashed pen, an XOR ruler across the screen.
  HPEN blue = CreatePen(PS_SOLID, 2, RGB(0, 0, 255));
  old = SelectObject(dc, blue);
  MoveTo(dc, 200, 95);
  LineTo(dc, 310, 150);
  MoveTo(dc, 200, 150);
  LineTo(dc, 310, 95);
  SelectObject(dc, old);
  HPEN dash = CreatePen(PS_DASH, 1, RGB(128, 0, 0));
  old = SelectObject(dc, dash);
  MoveTo(dc, 0, 130);
  LineTo(dc, 320, 130);
  SelectObject(dc, old);
  SetROP2(dc, R2_NOT);
  MoveTo(dc, 0, 40);
  LineTo(dc, 320, 40);
  SetROP2(dc, R2_COPYPEN);
  // A bitmap: a 16 x 15 picture stretched into a 30 x 28 status box.
  HDC mem = CreateCompatibleDC(dc);
  HBITMAP bm = CreateCompatibleBitmap(dc, 16, 15);
  HGDIOBJ oldbm = SelectObject(mem, bm);
  RECT bmr{0, 0, 16, 15};
  FillRect(mem, &bmr, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  HBRUSH yellow = CreateSolidBrush(RGB(255, 255, 0));
  HGDIOBJ ob = SelectObject(mem, yellow);
  Ellipse(mem, 1, 1, 15, 14);
  SelectObject(mem, ob);
  StretchBlt(dc, 150, 120, 30, 28, mem, 0, 0, 15, 15, SRCCOPY);
  SelectObject(mem, oldbm);
  DeleteDC(mem);
  for (HGDIOBJ o : {HGDIOBJ(face), HGDIOBJ(f), HGDIOBJ(helv), HGDIOBJ(blue), HGDIOBJ(dash),
                    HGDIOBJ(bm), HGDIOBJ(yellow)})
    EXPECT_TRUE(DeleteObject(o));
}

LRESULT PictureProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    draw_picture(dc);
    EndPaint(h, &ps);
    return 0;
  }
  return DefWindowProc(h, m, w, l);
}

TEST(GdiPicture, TextLinesAndBitmapAsPng) {
  namespace t = nbwin::testing;
  t::reset_desktop();
  WNDCLASS wc{};
  wc.lpfnWndProc = &PictureProc;
  wc.hbrBackground = static_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = "GdiPicture";
  ASSERT_NE(RegisterClass(&wc), 0);
  // A popup whose client area is the 320 x 160 picture, and a framed
  // window around the same picture for the look of the whole.
  HWND h = CreateWindow("GdiPicture", "GDI", WS_POPUP | WS_VISIBLE, 0, 0, 320, 160, 0, 0, 0,
                        nullptr);
  HWND framed = CreateWindow("GdiPicture", "GDI picture", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 60,
                             60, 340, 220, 0, 0, 0, nullptr);
  ASSERT_NE(h, 0);
  t::run_until_idle();
  std::string path = std::string(NB_PROGRAM_DIR) + "/gdi_picture.png";
  ASSERT_TRUE(t::snapshot_png(framed, path, false));
  // The bitmap's yellow landed in the box, the ruler inverted black to white,
  // the display text sits in its cells.
  EXPECT_EQ(t::pixel(h, 165, 134), RGB(255, 255, 0));
  EXPECT_EQ(t::pixel(h, 300, 40), RGB(255, 255, 255));
  EXPECT_EQ(t::pixel(h, 100, 5), RGB(0, 0, 0));
  int green = 0, white_on_blue = 0;
  for (int y = 0; y < 27; ++y)
    for (int x = 0; x < 9 * 7; ++x) green += t::pixel(h, x, y) == RGB(0, 255, 0);
  for (int y = 27; y < 54; ++y)
    for (int x = 0; x < 9 * 16; ++x) white_on_blue += t::pixel(h, x, y) == RGB(0, 0, 255);
  EXPECT_GT(green, 100);
  EXPECT_GT(white_on_blue, 9 * 16 * 27 / 2);
  t::reset_desktop();
}

}  // namespace
