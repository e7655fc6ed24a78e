// Device contexts, objects, regions and clipping of the graphics layer.
#include <gtest/gtest.h>

#include <vector>

#include "gdi/region.h"
#include "gdi/target.h"
#include "kernel/handles.h"
#include "win/gdi.h"

namespace {

using nbwin::handles::Kind;

// A memory DC with a colour bitmap selected, cleaned up at the end.
struct Canvas {
  // `surface` backs `screen`, and `dc` and `bmp` are made compatible with `screen`. Tests draw
  // into `dc`, so their pixels land in the bitmap and not on the surface.
  HDC screen = 0;
  HDC dc = 0;
  HBITMAP bmp = 0;
  HBITMAP old = 0;
  cairo_surface_t* surface = nullptr;
  Canvas(int w, int h, COLORREF fill = RGB(255, 255, 255)) {
    surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    screen = nbwin::gdi::open_surface_dc(surface, 0, 0, RECT{0, 0, w, h}, 0);
    dc = CreateCompatibleDC(screen);
    // Made from `screen` rather than `dc`: the new memory DC still holds its monochrome bitmap,
    // and a bitmap compatible with it would be monochrome too.
    bmp = CreateCompatibleBitmap(screen, w, h);
    old = SelectObject(dc, bmp);
    HBRUSH b = CreateSolidBrush(fill);
    RECT r{0, 0, w, h};
    FillRect(dc, &r, b);
    DeleteObject(b);
  }
  ~Canvas() {
    // The order matters: the bitmap has to be out of the DC before it can be deleted, and the
    // surface must outlive the DC that draws on it.
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
    nbwin::gdi::close_surface_dc(screen);
    cairo_surface_destroy(surface);
  }
};

// Makes the objects that live for the whole process (stock objects, the
// default bitmap of memory DCs), so handle counts compare exactly.
void make_lasting_objects() {
  // The loop counts on the stock object indexes running from WHITE_BRUSH up to SYSTEM_FIXED_FONT.
  for (int i = WHITE_BRUSH; i <= SYSTEM_FIXED_FONT; ++i) GetStockObject(i);
  DeleteDC(CreateCompatibleDC(0));
}

TEST(GdiDc, MemoryDcStartsMonochromeAndTakesBitmaps) {
  make_lasting_objects();
  // Taken after the lasting objects exist; otherwise their first creation would look like a leak
  // at the final comparison.
  size_t before = nbwin::handles::count(Kind::Gdi);
  HDC dc = CreateCompatibleDC(0);
  ASSERT_NE(dc, 0);
  EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 1);
  // What a fresh memory DC makes compatible is monochrome, like its bitmap.
  HBITMAP mono = CreateCompatibleBitmap(dc, 4, 4);
  BITMAP bm{};
  ASSERT_EQ(GetObject(mono, sizeof bm, &bm), static_cast<int>(sizeof bm));
  EXPECT_EQ(bm.bmBitsPixel, 1);
  EXPECT_EQ(bm.bmWidth, 4);
  HBITMAP colour = CreateBitmap(3, 2, 1, 32, nullptr);
  HBITMAP old = SelectObject(dc, colour);
  EXPECT_NE(old, 0);
  // The DC takes its depth from the selected bitmap, and one created with 32 bits is reported as
  // 24.
  EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 24);
  // A bitmap lives in one DC at a time.
  HDC other = CreateCompatibleDC(0);
  EXPECT_EQ(SelectObject(other, colour), 0);
  // And cannot be deleted while selected.
  EXPECT_FALSE(DeleteObject(colour));
  // Putting the default bitmap back releases `colour`, so the deletion refused above now succeeds.
  SelectObject(dc, old);
  EXPECT_TRUE(DeleteObject(colour));
  EXPECT_TRUE(DeleteObject(mono));
  DeleteDC(other);
  DeleteDC(dc);
  EXPECT_EQ(nbwin::handles::count(Kind::Gdi), before);
}

TEST(GdiDc, NoHandleLeaksAcrossObjectLifecycles) {
  make_lasting_objects();
  size_t before = nbwin::handles::count(Kind::Gdi);
  // The canvas is made and torn down within each round, so its own DCs and bitmap are part of the
  // leak check as well.
  for (int i = 0; i < 3; ++i) {
    Canvas c(8, 8);
    HPEN p = CreatePen(PS_DASH, 1, RGB(1, 2, 3));
    HBRUSH b = CreateHatchBrush(HS_CROSS, RGB(4, 5, 6));
    HFONT f = CreateFont(16, 8, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, FIXED_PITCH, "kx8");
    HRGN r = CreateRectRgn(0, 0, 2, 2);
    HGDIOBJ op = SelectObject(c.dc, p);
    HGDIOBJ ob = SelectObject(c.dc, b);
    HGDIOBJ of = SelectObject(c.dc, f);
    // The refusal must leave the pen intact, because the deletion after it is deselected is
    // expected to succeed.
    EXPECT_FALSE(DeleteObject(p));  // still selected
    SelectObject(c.dc, op);
    SelectObject(c.dc, ob);
    SelectObject(c.dc, of);
    for (HGDIOBJ o : {HGDIOBJ(p), HGDIOBJ(b), HGDIOBJ(f), HGDIOBJ(r)}) EXPECT_TRUE(DeleteObject(o));
  }
  EXPECT_EQ(nbwin::handles::count(Kind::Gdi), before);
}

TEST(GdiDc, SaveAndRestoreBringBackAttributesAndObjects) {
  Canvas c(10, 10);
  HPEN red = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
  SetTextColor(c.dc, RGB(1, 2, 3));
  // SaveDC returns the depth of the stack after the push, so the first save is level 1. Everything
  // changed from here on must be undone by restoring that level.
  int level = SaveDC(c.dc);
  EXPECT_EQ(level, 1);
  HGDIOBJ old = SelectObject(c.dc, red);
  SetTextColor(c.dc, RGB(9, 9, 9));
  SetBkMode(c.dc, TRANSPARENT);
  SetViewportOrg(c.dc, 3, 4);
  IntersectClipRect(c.dc, 0, 0, 1, 1);
  EXPECT_EQ(SaveDC(c.dc), 2);
  SetTextColor(c.dc, RGB(7, 7, 7));
  // A negative level counts back from the top: -1 pops the second save, which was taken while the
  // text colour was (9, 9, 9).
  EXPECT_TRUE(RestoreDC(c.dc, -1));
  EXPECT_EQ(GetTextColor(c.dc), RGB(9, 9, 9));
  // A positive level names a save directly; restoring level 1 empties the stack, so the RestoreDC
  // at the end has nothing to return to.
  EXPECT_TRUE(RestoreDC(c.dc, level));
  EXPECT_EQ(GetTextColor(c.dc), RGB(1, 2, 3));
  EXPECT_EQ(GetBkMode(c.dc), OPAQUE);
  EXPECT_EQ(GetViewportOrg(c.dc), 0u);
  // SelectObject returns what was selected before. Getting `old` back from selecting `old` shows
  // that RestoreDC had already replaced the red pen, which is also why that pen can be deleted
  // below.
  EXPECT_EQ(SelectObject(c.dc, old), old);  // the stock pen was back in place
  RECT box;
  EXPECT_EQ(GetClipBox(c.dc, &box), SIMPLEREGION);
  // The clip had been cut to one pixel at an origin of (3, 4); a right edge of 10 means the whole
  // canvas is open again.
  EXPECT_EQ(box.right, 10);
  EXPECT_FALSE(RestoreDC(c.dc, 1));  // nothing saved any more
  DeleteObject(red);
}

TEST(GdiDc, OriginsMoveDrawingAndWindowDcsStayInsideTheirClip) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 40, 30);
  // A client area at (10, 5) of the surface, 20 x 10 pixels.
  HDC dc = nbwin::gdi::open_surface_dc(s, 10, 5, RECT{10, 5, 30, 15}, 77);
  EXPECT_EQ(WindowFromDC(dc), 77);
  HBRUSH white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  RECT all{-100, -100, 100, 100};
  FillRect(dc, &all, white);
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 255, 255));
  // Client x = 20 is surface x = 30, the first column past the clip's right edge.
  EXPECT_EQ(GetPixel(dc, 20, 0), CLR_INVALID);  // outside the client area
  nbwin::gdi::close_surface_dc(dc);
  // Cairo requires a flush before the pixel memory is read directly.
  cairo_surface_flush(s);
  // Reads surface coordinates without going through a DC. Rows are `stride` bytes apart, and the
  // mask drops the top byte, which RGB24 leaves unused.
  auto px = [&](int x, int y) {
    const uint8_t* d = cairo_image_surface_get_data(s);
    return reinterpret_cast<const uint32_t*>(d + y * cairo_image_surface_get_stride(s))[x] &
           0xFFFFFF;
  };
  // (10, 5) and (29, 14) are the first and last pixels inside the clip. The other three lie one
  // step outside it and keep the zero a new image surface starts with.
  EXPECT_EQ(px(10, 5), 0xFFFFFFu);
  EXPECT_EQ(px(29, 14), 0xFFFFFFu);
  EXPECT_EQ(px(9, 5), 0u);
  EXPECT_EQ(px(30, 14), 0u);
  EXPECT_EQ(px(10, 15), 0u);

  Canvas c(20, 20, RGB(0, 0, 0));
  SetViewportOrg(c.dc, 5, 5);
  SetWindowOrg(c.dc, 2, 0);
  // Device = logical - window origin + viewport origin, so x is 2 - 2 + 5 = 5 and y is 0 - 0 + 5 =
  // 5.
  SetPixel(c.dc, 2, 0, RGB(10, 20, 30));  // lands on device (5, 5)
  // With both origins back at zero, GetPixel below takes plain device coordinates.
  SetViewportOrg(c.dc, 0, 0);
  SetWindowOrg(c.dc, 0, 0);
  EXPECT_EQ(GetPixel(c.dc, 5, 5), RGB(10, 20, 30));
  POINT p{2, 0};
  SetViewportOrg(c.dc, 5, 5);
  SetWindowOrg(c.dc, 2, 0);
  LPtoDP(c.dc, &p, 1);
  EXPECT_EQ(p.x, 5);
  EXPECT_EQ(p.y, 5);
  cairo_surface_destroy(s);
}

TEST(GdiDc, DeviceCapsOfTheDisplay) {
  Canvas c(4, 4);
  struct Case { int index; int value; } cases[] = {
      {HORZRES, 1024}, {VERTRES, 768}, {LOGPIXELSX, 96}, {LOGPIXELSY, 96},
      {BITSPIXEL, 24}, {PLANES, 1},    {NUMCOLORS, 16},
  };
  for (const Case& k : cases) EXPECT_EQ(GetDeviceCaps(c.screen, k.index), k.value) << k.index;
  EXPECT_TRUE(GetDeviceCaps(c.screen, RASTERCAPS) & RC_BITBLT);
  EXPECT_TRUE(GetDeviceCaps(c.screen, RASTERCAPS) & RC_STRETCHBLT);
  EXPECT_EQ(GetNearestColor(c.screen, RGB(1, 2, 3)), RGB(1, 2, 3));
  HDC mono = CreateCompatibleDC(0);
  // A monochrome DC has two colours to offer, so light grey goes to white and dark blue to black.
  EXPECT_EQ(GetNearestColor(mono, RGB(200, 200, 200)), RGB(255, 255, 255));
  EXPECT_EQ(GetNearestColor(mono, RGB(20, 20, 90)), RGB(0, 0, 0));
  DeleteDC(mono);
}

TEST(GdiObjects, GetObjectDescribesWhatWasCreated) {
  HPEN pen = CreatePen(PS_DOT, 3, RGB(1, 2, 3));
  LOGPEN lp{};
  EXPECT_EQ(GetObject(pen, sizeof lp, &lp), static_cast<int>(sizeof lp));
  EXPECT_EQ(lp.lopnStyle, static_cast<UINT>(PS_DOT));
  EXPECT_EQ(lp.lopnWidth.x, 3);
  EXPECT_EQ(lp.lopnColor, RGB(1, 2, 3));
  HBRUSH hatch = CreateHatchBrush(HS_BDIAGONAL, RGB(9, 8, 7));
  LOGBRUSH lb{};
  GetObject(hatch, sizeof lb, &lb);
  EXPECT_EQ(lb.lbStyle, static_cast<UINT>(BS_HATCHED));
  EXPECT_EQ(lb.lbHatch, HS_BDIAGONAL);
  HFONT font = CreateFont(-12, 0, 0, 0, 700, 1, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Helv");
  LOGFONT lf{};
  GetObject(font, sizeof lf, &lf);
  // The sign has to survive: a negative height asks for a character height, a positive one for a
  // cell height.
  EXPECT_EQ(lf.lfHeight, -12);
  EXPECT_EQ(lf.lfWeight, 700);
  EXPECT_STREQ(lf.lfFaceName, "Helv");
  EXPECT_EQ(GetObjectType(font), OBJ_FONT);
  EXPECT_EQ(GetObjectType(GetStockObject(NULL_PEN)), OBJ_PEN);
  // Brushes can be unrealized, while a pen is refused.
  EXPECT_TRUE(UnrealizeObject(hatch));
  EXPECT_FALSE(UnrealizeObject(pen));
  // Deleting a stock object is harmless and leaves it usable.
  EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(GetObjectType(GetStockObject(BLACK_BRUSH)), OBJ_BRUSH);
  EXPECT_EQ(GetObject(0, sizeof lf, &lf), 0);
  for (HGDIOBJ o : {HGDIOBJ(pen), HGDIOBJ(hatch), HGDIOBJ(font)}) DeleteObject(o);
}

TEST(GdiObjects, BitmapBitsRoundTripInTheirOwnRows) {
  // 3 x 2 at 24 bits: B, G, R per pixel, rows padded to 16 bits (10 bytes).
  const uint8_t bits[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 0};
  HBITMAP b = CreateBitmap(3, 2, 1, 24, bits);
  BITMAP bm{};
  GetObject(b, sizeof bm, &bm);
  // Three pixels of 3 bytes make 9, rounded up to an even 10.
  EXPECT_EQ(bm.bmWidthBytes, 10);
  EXPECT_EQ(bm.bmBitsPixel, 24);
  HDC dc = CreateCompatibleDC(0);
  HGDIOBJ old = SelectObject(dc, b);
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(3, 2, 1));
  // Row 1 starts at byte 10 and pixel 2 at byte 16, where 70, 80, 90 are blue, green and red.
  EXPECT_EQ(GetPixel(dc, 2, 1), RGB(90, 80, 70));
  SelectObject(dc, old);
  uint8_t back[20] = {};
  EXPECT_EQ(GetBitmapBits(b, sizeof back, back), 20);
  EXPECT_EQ(std::vector<uint8_t>(back, back + 20), std::vector<uint8_t>(bits, bits + 20));
  // A 15-byte buffer holds one full 10-byte row; the 5 bytes left over cannot take another, so
  // they are not used.
  EXPECT_EQ(GetBitmapBits(b, 15, back), 10) << "whole rows only";
  // 32-bit input rows: B, G, R, unused.
  const uint8_t wide[8] = {1, 2, 3, 99, 4, 5, 6, 99};
  HBITMAP w = CreateBitmap(2, 1, 1, 32, wide);
  old = SelectObject(dc, w);
  EXPECT_EQ(GetPixel(dc, 1, 0), RGB(6, 5, 4));
  SelectObject(dc, old);
  EXPECT_EQ(CreateBitmap(2, 2, 1, 8, nullptr), 0) << "palette formats have no meaning here";
  EXPECT_EQ(CreateBitmap(2, 2, 2, 1, nullptr), 0);
  EXPECT_EQ(CreateBitmap(40000, 2, 1, 1, nullptr), 0);
  DeleteDC(dc);
  DeleteObject(b);
  DeleteObject(w);
}

std::vector<RECT> rects_of(HRGN r) {
  std::vector<RECT> v;
  nbwin::gdi::region_rects(r, v);
  return v;
}

TEST(GdiRegion, CombineGivesCanonicalBands) {
  // `want` lists rectangles in bands, top to bottom and left to right within a band, with
  // neighbours of equal extent joined. The overlapping union, for example, splits at y = 5 and y =
  // 10, where its left and right edges change.
  struct Case {
    const char* name;
    RECT a, b;
    int mode;
    int kind;
    std::vector<RECT> want;
  } cases[] = {
      {"or side by side merges", {0, 0, 10, 10}, {10, 0, 20, 10}, RGN_OR, SIMPLEREGION,
       {{0, 0, 20, 10}}},
      {"or stacked merges", {0, 0, 10, 5}, {0, 5, 10, 10}, RGN_OR, SIMPLEREGION,
       {{0, 0, 10, 10}}},
      {"or overlapping", {0, 0, 10, 10}, {5, 5, 15, 15}, RGN_OR, COMPLEXREGION,
       {{0, 0, 10, 5}, {0, 5, 15, 10}, {5, 10, 15, 15}}},
      {"and", {0, 0, 10, 10}, {5, 5, 15, 15}, RGN_AND, SIMPLEREGION, {{5, 5, 10, 10}}},
      {"and disjoint", {0, 0, 4, 4}, {5, 5, 9, 9}, RGN_AND, NULLREGION, {}},
      {"diff hole", {0, 0, 9, 9}, {3, 3, 6, 6}, RGN_DIFF, COMPLEXREGION,
       {{0, 0, 9, 3}, {0, 3, 3, 6}, {6, 3, 9, 6}, {0, 6, 9, 9}}},
      {"xor", {0, 0, 4, 2}, {2, 0, 6, 2}, RGN_XOR, COMPLEXREGION, {{0, 0, 2, 2}, {4, 0, 6, 2}}},
      {"copy", {1, 2, 3, 4}, {0, 0, 0, 0}, RGN_COPY, SIMPLEREGION, {{1, 2, 3, 4}}},
  };
  for (const Case& c : cases) {
    HRGN a = CreateRectRgnIndirect(&c.a);
    HRGN b = CreateRectRgnIndirect(&c.b);
    // CombineRgn writes into an existing region, so an empty one is created to receive the result.
    HRGN d = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(CombineRgn(d, a, b, c.mode), c.kind) << c.name;
    auto got = rects_of(d);
    // This must stop the test on a mismatch, since the loop below indexes `want` by the size of
    // `got`.
    ASSERT_EQ(got.size(), c.want.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].left, c.want[i].left) << c.name << " " << i;
      EXPECT_EQ(got[i].top, c.want[i].top) << c.name << " " << i;
      EXPECT_EQ(got[i].right, c.want[i].right) << c.name << " " << i;
      EXPECT_EQ(got[i].bottom, c.want[i].bottom) << c.name << " " << i;
    }
    for (HRGN r : {a, b, d}) DeleteObject(r);
  }
}

TEST(GdiRegion, QueriesAndOffsets) {
  HRGN r = CreateRectRgn(0, 0, 10, 10);
  HRGN hole = CreateRectRgn(2, 2, 4, 4);
  CombineRgn(r, r, hole, RGN_DIFF);
  EXPECT_TRUE(PtInRegion(r, 0, 0));
  EXPECT_FALSE(PtInRegion(r, 3, 3));
  EXPECT_FALSE(PtInRegion(r, 10, 0));  // right edges are outside
  RECT in{2, 2, 4, 4}, across{3, 3, 6, 6};
  // The rectangle fills the hole exactly and touches nothing of the region, while `across` reaches
  // past the hole's edge at 4.
  EXPECT_FALSE(RectInRegion(r, &in));
  EXPECT_TRUE(RectInRegion(r, &across));
  EXPECT_EQ(OffsetRgn(r, 5, 1), COMPLEXREGION);
  RECT box;
  GetRgnBox(r, &box);
  EXPECT_EQ(box.left, 5);
  EXPECT_EQ(box.bottom, 11);
  // The same shape built at its moved place: the hole 2..4 shifted by (5, 1) becomes 7..9 across
  // and 3..5 down.
  HRGN same = CreateRectRgn(5, 1, 15, 11);
  HRGN h2 = CreateRectRgn(7, 3, 9, 5);
  CombineRgn(same, same, h2, RGN_DIFF);
  EXPECT_TRUE(EqualRgn(r, same));
  // The window layer keeps update areas as plain lists.
  auto u = nbwin::gdi::combine_rects({{0, 0, 5, 5}}, {{3, 3, 8, 8}}, RGN_OR);
  RECT ub = nbwin::gdi::rects_box(u);
  EXPECT_EQ(ub.right, 8);
  // The union of the two squares has three bands, y 0..3, 3..5 and 5..8, with one rectangle in
  // each.
  EXPECT_EQ(u.size(), 3u);
  EXPECT_EQ(CombineRgn(r, r, 0, RGN_OR), ERROR);
  for (HRGN x : {r, hole, same, h2}) DeleteObject(x);
}

TEST(GdiClip, FillsStayInsideTheClipRegion) {
  Canvas c(12, 12, RGB(0, 0, 0));
  HRGN rg = CreateRectRgn(2, 2, 10, 10);
  EXPECT_EQ(SelectClipRgn(c.dc, rg), SIMPLEREGION);
  // Each call narrows the clip already set: 2..10 both ways, minus the square 4..6, then cut at x
  // = 8. What stays open is x 2..7 and y 2..9 around a 2 x 2 hole, as drawn in `want`.
  EXPECT_EQ(ExcludeClipRect(c.dc, 4, 4, 6, 6), COMPLEXREGION);
  EXPECT_EQ(IntersectClipRect(c.dc, 0, 0, 8, 12), COMPLEXREGION);
  RECT all{0, 0, 12, 12};
  FillRect(c.dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  // Region 0 removes the clip, so that GetPixel can read the whole canvas, including pixels the
  // fill had to leave black.
  SelectClipRgn(c.dc, 0);
  const char* want[] = {
      "............", "............", "..######....", "..######....",
      "..##..##....", "..##..##....", "..######....", "..######....",
      "..######....", "..######....", "............", "............",
  };
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x)
      EXPECT_EQ(GetPixel(c.dc, x, y) == RGB(255, 255, 255), want[y][x] == '#') << x << "," << y;
  // Clip rectangles follow the origins at the time they are set.
  SetViewportOrg(c.dc, 4, 0);
  // With the viewport at x = 4 this clips to device pixel (4, 0). Moving the origin back
  // afterwards must not move the clip.
  IntersectClipRect(c.dc, 0, 0, 1, 1);
  SetViewportOrg(c.dc, 0, 0);
  EXPECT_TRUE(PtVisible(c.dc, 4, 0));
  EXPECT_FALSE(PtVisible(c.dc, 0, 0));
  DeleteObject(rg);
}

}  // namespace
