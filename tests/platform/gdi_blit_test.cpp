// Raster operations on the pixels of image surfaces: each blit and pen
// operation as a table, inversions that undo themselves, stretching,
// monochrome conversion, brushes, and the shapes' exact pixels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "win/gdi.h"

namespace {

// A memory DC holding a colour bitmap of w x h, cleaned up at the end.
struct Mem {
  HDC dc;
  HBITMAP bmp;
  HGDIOBJ old;
  int w, h;
  Mem(int w_, int h_, COLORREF fill, bool mono = false) : w(w_), h(h_) {
    dc = CreateCompatibleDC(0);
    bmp = mono ? CreateBitmap(w, h, 1, 1, nullptr) : CreateBitmap(w, h, 1, 32, nullptr);
    old = SelectObject(dc, bmp);
    HBRUSH b = CreateSolidBrush(fill);
    RECT r{0, 0, w, h};
    FillRect(dc, &r, b);
    DeleteObject(b);
  }
  ~Mem() {
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
  }
  std::vector<COLORREF> pixels() const {
    std::vector<COLORREF> v;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) v.push_back(GetPixel(dc, x, y));
    return v;
  }
  // One character per pixel: '#' where the pixel is `ink`, '.' otherwise.
  std::vector<std::string> map(COLORREF ink) const {
    std::vector<std::string> rows;
    for (int y = 0; y < h; ++y) {
      std::string r;
      for (int x = 0; x < w; ++x) r += GetPixel(dc, x, y) == ink ? '#' : '.';
      rows.push_back(r);
    }
    return rows;
  }
};

constexpr DWORD kS = 0xF0CCAA, kD = 0x0F3C55, kP = 0x339966;  // bit patterns
constexpr DWORD kM = 0xFFFFFF;

TEST(GdiBlit, EachRasterOperationOnPixels) {
  struct Case {
    const char* name;
    DWORD rop;
    DWORD want;
  } cases[] = {
      {"SRCCOPY", SRCCOPY, kS},
      {"SRCPAINT", SRCPAINT, kS | kD},
      {"SRCAND", SRCAND, kS & kD},
      {"SRCINVERT", SRCINVERT, kS ^ kD},
      {"SRCERASE", SRCERASE, kS & (~kD & kM)},
      {"NOTSRCCOPY", NOTSRCCOPY, ~kS & kM},
      {"NOTSRCERASE", NOTSRCERASE, ~(kS | kD) & kM},
      {"MERGECOPY", MERGECOPY, kP & kS},
      {"MERGEPAINT", MERGEPAINT, (~kS & kM) | kD},
      {"PATCOPY", PATCOPY, kP},
      {"PATPAINT", PATPAINT, kP | (~kS & kM) | kD},
      {"PATINVERT", PATINVERT, kP ^ kD},
      {"DSTINVERT", DSTINVERT, ~kD & kM},
      {"BLACKNESS", BLACKNESS, 0},
      {"WHITENESS", WHITENESS, kM},
  };
  for (const Case& c : cases) {
    Mem src(2, 2, kS), dst(2, 2, kD);
    HBRUSH pat = CreateSolidBrush(kP);
    HGDIOBJ ob = SelectObject(dst.dc, pat);
    EXPECT_TRUE(BitBlt(dst.dc, 0, 0, 2, 2, src.dc, 0, 0, c.rop)) << c.name;
    for (COLORREF px : dst.pixels()) EXPECT_EQ(px, c.want) << c.name;
    SelectObject(dst.dc, ob);
    DeleteObject(pat);
  }
  // PatBlt takes the operations that need no source, and refuses others.
  Mem d(3, 3, kD);
  HBRUSH pat = CreateSolidBrush(kP);
  HGDIOBJ ob = SelectObject(d.dc, pat);
  EXPECT_TRUE(PatBlt(d.dc, 0, 0, 3, 3, PATINVERT));
  EXPECT_EQ(GetPixel(d.dc, 1, 1), kP ^ kD);
  EXPECT_FALSE(PatBlt(d.dc, 0, 0, 3, 3, SRCCOPY));
  SelectObject(d.dc, ob);
  DeleteObject(pat);
}

TEST(GdiBlit, EachPenOperationOnPixels) {
  struct Case {
    int rop2;
    DWORD want;
  } cases[] = {
      {R2_COPYPEN, kP},          {R2_NOT, ~kD & kM},          {R2_XORPEN, kP ^ kD},
      {R2_BLACK, 0},             {R2_WHITE, kM},              {R2_NOP, kD},
      {R2_MERGEPEN, kP | kD},    {R2_MASKPEN, kP & kD},       {R2_NOTCOPYPEN, ~kP & kM},
      {R2_NOTXORPEN, ~(kP ^ kD) & kM}, {R2_MASKPENNOT, kP & ~kD & kM},
      {R2_MERGENOTPEN, (~kP & kM) | kD},
  };
  for (const Case& c : cases) {
    Mem m(5, 3, kD);
    HPEN pen = CreatePen(PS_SOLID, 1, kP);
    HGDIOBJ op = SelectObject(m.dc, pen);
    SetROP2(m.dc, c.rop2);
    MoveTo(m.dc, 0, 1);
    LineTo(m.dc, 4, 1);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(GetPixel(m.dc, x, 1), c.want) << c.rop2 << " x " << x;
    EXPECT_EQ(GetPixel(m.dc, 4, 1), kD) << "the end point is not drawn";
    EXPECT_EQ(GetPixel(m.dc, 0, 0), kD);
    SelectObject(m.dc, op);
    DeleteObject(pen);
  }
}

TEST(GdiBlit, InvertingTwiceRestoresTheImage) {
  Mem m(40, 30, RGB(10, 200, 30));
  // Something to look at: text, a frame, a hatch.
  HBRUSH hatch = CreateHatchBrush(HS_DIAGCROSS, RGB(200, 0, 90));
  HGDIOBJ ob = SelectObject(m.dc, hatch);
  Rectangle(m.dc, 2, 2, 30, 25);
  SelectObject(m.dc, ob);
  SetTextColor(m.dc, RGB(0, 0, 255));
  TextOut(m.dc, 5, 5, "Ab", 2);
  const auto before = m.pixels();

  RECT r{3, 4, 33, 20};
  InvertRect(m.dc, &r);
  EXPECT_NE(m.pixels(), before);
  InvertRect(m.dc, &r);
  EXPECT_EQ(m.pixels(), before) << "InvertRect";

  // The ruler: R2_NOT lines drawn twice.
  SetROP2(m.dc, R2_NOT);
  for (int pass = 0; pass < 2; ++pass) {
    MoveTo(m.dc, 0, 12);
    LineTo(m.dc, 40, 12);
    MoveTo(m.dc, 17, 0);
    LineTo(m.dc, 17, 30);
  }
  SetROP2(m.dc, R2_COPYPEN);
  EXPECT_EQ(m.pixels(), before) << "R2_NOT lines";

  // The mark: an R2_XORPEN rectangle outline, and XOR blits.
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(0x55, 0xAA, 0x0F));
  HGDIOBJ op = SelectObject(m.dc, pen);
  HGDIOBJ nb = SelectObject(m.dc, GetStockObject(NULL_BRUSH));
  SetROP2(m.dc, R2_XORPEN);
  Rectangle(m.dc, 1, 1, 20, 20);
  Rectangle(m.dc, 1, 1, 20, 20);
  SetROP2(m.dc, R2_COPYPEN);
  SelectObject(m.dc, op);
  SelectObject(m.dc, nb);
  EXPECT_EQ(m.pixels(), before) << "XOR rectangle";

  Mem src(10, 10, RGB(0x12, 0x34, 0x56));
  BitBlt(m.dc, 5, 5, 10, 10, src.dc, 0, 0, SRCINVERT);
  BitBlt(m.dc, 5, 5, 10, 10, src.dc, 0, 0, SRCINVERT);
  EXPECT_EQ(m.pixels(), before) << "SRCINVERT";
  PatBlt(m.dc, 0, 0, 40, 30, DSTINVERT);
  PatBlt(m.dc, 0, 0, 40, 30, DSTINVERT);
  EXPECT_EQ(m.pixels(), before) << "DSTINVERT";
  DeleteObject(pen);
  DeleteObject(hatch);
}

TEST(GdiBlit, StretchMirrorAndOverlap) {
  Mem src(2, 2, 0);
  SetPixel(src.dc, 0, 0, RGB(255, 0, 0));
  SetPixel(src.dc, 1, 0, RGB(0, 255, 0));
  SetPixel(src.dc, 0, 1, RGB(0, 0, 255));
  SetPixel(src.dc, 1, 1, RGB(255, 255, 255));
  Mem dst(4, 4, 0);
  StretchBlt(dst.dc, 0, 0, 4, 4, src.dc, 0, 0, 2, 2, SRCCOPY);
  EXPECT_EQ(dst.map(RGB(255, 0, 0)), (std::vector<std::string>{"##..", "##..", "....", "...."}));
  EXPECT_EQ(dst.map(RGB(255, 255, 255)), (std::vector<std::string>{"....", "....", "..##", "..##"}));
  // A negative width mirrors: x is then the rightmost pixel.
  Mem mir(2, 2, 0);
  StretchBlt(mir.dc, 1, 0, -2, 2, src.dc, 0, 0, 2, 2, SRCCOPY);
  EXPECT_EQ(GetPixel(mir.dc, 0, 0), RGB(0, 255, 0));
  EXPECT_EQ(GetPixel(mir.dc, 1, 0), RGB(255, 0, 0));
  // Shrinking samples.
  Mem small(1, 1, 0);
  StretchBlt(small.dc, 0, 0, 1, 1, dst.dc, 0, 0, 4, 4, SRCCOPY);
  EXPECT_EQ(GetPixel(small.dc, 0, 0), RGB(255, 0, 0));
  // A blit within one bitmap reads the picture as it was (scrolling).
  Mem line(6, 1, 0);
  for (int x = 0; x < 6; ++x) SetPixel(line.dc, x, 0, RGB(x * 10, 0, 0));
  BitBlt(line.dc, 1, 0, 5, 1, line.dc, 0, 0, SRCCOPY);
  for (int x = 1; x < 6; ++x) EXPECT_EQ(GetPixel(line.dc, x, 0), RGB((x - 1) * 10, 0, 0));
  // Clipped to the destination's clip region.
  Mem clip(4, 4, 0);
  IntersectClipRect(clip.dc, 1, 1, 3, 3);
  BitBlt(clip.dc, 0, 0, 4, 4, 0, 0, 0, WHITENESS);
  SelectClipRgn(clip.dc, 0);
  EXPECT_EQ(clip.map(RGB(255, 255, 255)), (std::vector<std::string>{"....", ".##.", ".##.", "...."}));
}

TEST(GdiBlit, MonochromeConversions) {
  // 0 bits take the destination's text colour, 1 bits its background.
  const uint8_t bits[] = {0xA0, 0x00, 0x50, 0x00};  // rows "1010", "0101", padded to words
  HBITMAP mono = CreateBitmap(4, 2, 1, 1, bits);
  HDC mdc = CreateCompatibleDC(0);
  HGDIOBJ old = SelectObject(mdc, mono);
  Mem dst(4, 2, 0);
  SetTextColor(dst.dc, RGB(255, 0, 0));
  SetBkColor(dst.dc, RGB(0, 0, 255));
  BitBlt(dst.dc, 0, 0, 4, 2, mdc, 0, 0, SRCCOPY);
  EXPECT_EQ(dst.map(RGB(0, 0, 255)), (std::vector<std::string>{"#.#.", ".#.#"}));
  EXPECT_EQ(dst.map(RGB(255, 0, 0)), (std::vector<std::string>{".#.#", "#.#."}));
  // Colour to monochrome: the source's background colour becomes white.
  Mem col(3, 1, RGB(9, 9, 9));
  SetPixel(col.dc, 1, 0, RGB(1, 2, 3));
  SetBkColor(col.dc, RGB(1, 2, 3));
  BitBlt(mdc, 0, 0, 3, 1, col.dc, 0, 0, SRCCOPY);
  EXPECT_EQ(GetPixel(mdc, 0, 0), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(mdc, 1, 0), RGB(255, 255, 255));
  uint8_t back[4] = {};
  EXPECT_EQ(GetBitmapBits(mono, sizeof back, back), 4);
  EXPECT_EQ(back[0] & 0xE0, 0x40);
  SelectObject(mdc, old);
  DeleteDC(mdc);
  DeleteObject(mono);
}

TEST(GdiBlit, BrushesPatternsAndOrigins) {
  // A monochrome 8 x 8 checkerboard as a pattern brush.
  uint8_t bits[16];
  for (int y = 0; y < 8; ++y) {
    bits[2 * y] = (y % 2) ? 0x55 : 0xAA;
    bits[2 * y + 1] = 0;
  }
  HBITMAP pat = CreateBitmap(8, 8, 1, 1, bits);
  HBRUSH br = CreatePatternBrush(pat);
  DeleteObject(pat);  // the brush keeps its own copy
  Mem m(4, 2, 0);
  SetTextColor(m.dc, RGB(255, 0, 0));
  SetBkColor(m.dc, RGB(0, 255, 0));
  RECT r{0, 0, 4, 2};
  FillRect(m.dc, &r, br);
  EXPECT_EQ(m.map(RGB(0, 255, 0)), (std::vector<std::string>{"#.#.", ".#.#"}));
  SetBrushOrg(m.dc, 1, 0);
  FillRect(m.dc, &r, br);
  EXPECT_EQ(m.map(RGB(0, 255, 0)), (std::vector<std::string>{".#.#", "#.#."}));
  DeleteObject(br);

  // Hatches leave gaps in the background colour, or untouched when transparent.
  HBRUSH h = CreateHatchBrush(HS_VERTICAL, RGB(0, 0, 255));
  Mem o(8, 2, RGB(9, 9, 9));
  SetBkColor(o.dc, RGB(255, 255, 255));
  RECT ro{0, 0, 8, 2};
  FillRect(o.dc, &ro, h);
  EXPECT_EQ(o.map(RGB(0, 0, 255)), (std::vector<std::string>{"...#....", "...#...."}));
  EXPECT_EQ(GetPixel(o.dc, 0, 0), RGB(255, 255, 255));
  Mem t(8, 1, RGB(9, 9, 9));
  SetBkMode(t.dc, TRANSPARENT);
  RECT rt{0, 0, 8, 1};
  FillRect(t.dc, &rt, h);
  EXPECT_EQ(GetPixel(t.dc, 0, 0), RGB(9, 9, 9));
  DeleteObject(h);
  // System colour brushes (COLOR_xxx + 1) with no colour source: white.
  Mem s(2, 2, 0);
  RECT rs{0, 0, 2, 2};
  EXPECT_TRUE(FillRect(s.dc, &rs, static_cast<HBRUSH>(5 + 1)));
  EXPECT_EQ(GetPixel(s.dc, 1, 1), RGB(255, 255, 255));
}

TEST(GdiBlit, ShapesHitTheirPixels) {
  const COLORREF ink = RGB(0, 0, 0), fill = RGB(255, 0, 0);
  Mem m(7, 6, RGB(255, 255, 255));
  HBRUSH red = CreateSolidBrush(fill);
  HGDIOBJ ob = SelectObject(m.dc, red);
  Rectangle(m.dc, 1, 1, 6, 5);
  EXPECT_EQ(m.map(ink), (std::vector<std::string>{".......", ".#####.", ".#...#.", ".#...#.",
                                                   ".#####.", "......."}));
  EXPECT_EQ(m.map(fill), (std::vector<std::string>{".......", ".......", "..###..", "..###..",
                                                    ".......", "......."}));
  // Without a pen the fill stops a pixel short on the right and bottom.
  Mem n(5, 5, RGB(255, 255, 255));
  SelectObject(n.dc, red);
  SelectObject(n.dc, GetStockObject(NULL_PEN));
  Rectangle(n.dc, 0, 0, 4, 4);
  EXPECT_EQ(n.map(fill), (std::vector<std::string>{"###..", "###..", "###..", ".....", "....."}));
  SelectObject(n.dc, GetStockObject(WHITE_BRUSH));
  SelectObject(n.dc, GetStockObject(BLACK_PEN));
  // FrameRect: one pixel of the brush around the rectangle.
  Mem f(5, 4, RGB(255, 255, 255));
  RECT fr{0, 0, 5, 4};
  FrameRect(f.dc, &fr, red);
  EXPECT_EQ(f.map(fill), (std::vector<std::string>{"#####", "#...#", "#...#", "#####"}));
  // Ellipse: inside its box, symmetric, outline in the pen, inside filled.
  Mem e(12, 10, RGB(255, 255, 255));
  SelectObject(e.dc, red);
  Ellipse(e.dc, 1, 1, 11, 9);
  auto em = e.map(RGB(255, 255, 255));
  EXPECT_EQ(em[0], "############");
  EXPECT_EQ(em[9], "############");
  for (const std::string& row : em) {
    EXPECT_EQ(row[0], '#');
    EXPECT_EQ(row[11], '#');
    EXPECT_EQ(row, std::string(row.rbegin(), row.rend()));
  }
  EXPECT_EQ(GetPixel(e.dc, 5, 4), fill);
  EXPECT_EQ(GetPixel(e.dc, 1, 4), ink);
  // Polyline draws every segment, the current position stays.
  Mem p(5, 5, RGB(255, 255, 255));
  POINT pts[] = {{0, 0}, {4, 0}, {4, 4}};
  MoveTo(p.dc, 2, 2);
  Polyline(p.dc, pts, 3);
  EXPECT_EQ(p.map(ink), (std::vector<std::string>{"#####", "....#", "....#", "....#", "....."}));
  EXPECT_EQ(GetCurrentPosition(p.dc), static_cast<DWORD>(MAKELONG(2, 2)));
  SelectObject(m.dc, ob);
  SelectObject(e.dc, ob);
  DeleteObject(red);
}

TEST(GdiBlit, PixelsOutsideTheBitmapAreInvalid) {
  Mem m(3, 3, RGB(1, 1, 1));
  EXPECT_EQ(GetPixel(m.dc, 3, 0), CLR_INVALID);
  EXPECT_EQ(GetPixel(m.dc, -1, 0), CLR_INVALID);
  EXPECT_EQ(SetPixel(m.dc, 0, 5, RGB(2, 2, 2)), CLR_INVALID);
  EXPECT_EQ(SetPixel(m.dc, 2, 2, RGB(2, 2, 2)), RGB(2, 2, 2));
  // Drawing far outside does nothing and does not crash.
  MoveTo(m.dc, -100000, -5);
  LineTo(m.dc, -99990, 100);
  BitBlt(m.dc, -50, -50, 10, 10, m.dc, 100, 100, SRCCOPY);
  EXPECT_EQ(GetPixel(m.dc, 0, 0), RGB(1, 1, 1));
  // Huge shapes cost only their visible part.
  HGDIOBJ ob = SelectObject(m.dc, GetStockObject(BLACK_BRUSH));
  Ellipse(m.dc, -1000000, -1000000, 1000000, 1000000);
  EXPECT_EQ(GetPixel(m.dc, 1, 1), RGB(0, 0, 0));
  SelectObject(m.dc, ob);
  // A source partly outside its bitmap copies only what exists.
  Mem src(2, 2, RGB(7, 7, 7));
  Mem dst(4, 4, RGB(1, 1, 1));
  BitBlt(dst.dc, 0, 0, 4, 4, src.dc, -1, -1, SRCCOPY);
  EXPECT_EQ(dst.map(RGB(7, 7, 7)), (std::vector<std::string>{"....", ".##.", ".##.", "...."}));
  StretchBlt(dst.dc, 0, 0, 4, 4, src.dc, 0, 0, 30000, 30000, SRCCOPY);
  EXPECT_EQ(GetPixel(dst.dc, 0, 0), RGB(7, 7, 7));
  EXPECT_EQ(GetPixel(dst.dc, 3, 3), RGB(1, 1, 1)) << "its sample lies outside the source";
}

}  // namespace
