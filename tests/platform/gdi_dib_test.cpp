// Device-independent bitmaps drawn and read back (StretchDIBits,
// SetDIBits, GetDIBits, both row orders), and palettes as bookkeeping.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "win/gdi.h"

namespace {

// Checks that device-independent bitmap data lands in a 24-bit bitmap with rows and colours in
// place and comes back unchanged, and that palettes keep and answer their entries. Dib builds the
// input: a header plus blue-green-red rows padded to four bytes, with picture row y stored at h -
// 1 - y when bottom-up. Canvas supplies the DC and bitmap the calls write into, and GetPixel then
// reads the result. The palette test uses neither and works on handles alone.
struct Dib {
  BITMAPINFO info{};
  std::vector<uint8_t> bits;
  // A w x h 24-bit DIB of `px` (top row first, 0x00RRGGBB), stored bottom-up
  // unless top_down.
  Dib(int w, int h, const std::vector<uint32_t>& px, bool top_down = false) {
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = top_down ? -h : h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    // Rows round up to whole 32-bit units: w = 3 needs 72 bits, (72 + 31) / 32 gives 3 units, so
    // 12 bytes with 3 of zero padding.
    size_t stride = ((static_cast<size_t>(w) * 24 + 31) / 32) * 4;
    bits.assign(stride * h, 0);
    for (int y = 0; y < h; ++y) {
      int row = top_down ? y : h - 1 - y;
      for (int x = 0; x < w; ++x) {
        uint32_t v = px[static_cast<size_t>(y) * w + x];
        uint8_t* p = &bits[row * stride + x * 3];
        p[0] = v & 0xFF;
        p[1] = (v >> 8) & 0xFF;
        p[2] = (v >> 16) & 0xFF;
      }
    }
  }
};

struct Canvas {
  HDC dc = CreateCompatibleDC(0);
  HBITMAP bm;
  HGDIOBJ old;
  Canvas(int w, int h) {
    HDC screen = CreateCompatibleDC(0);
    // A compatible bitmap takes its format from the bitmap selected in the DC, and a fresh memory
    // DC holds a monochrome one. The 24-bit probe is what makes bm a colour bitmap.
    HBITMAP probe = CreateBitmap(1, 1, 1, 24, nullptr);
    SelectObject(screen, probe);
    bm = CreateCompatibleBitmap(screen, w, h);
    // The DC goes first because probe is still selected into it.
    DeleteDC(screen);
    DeleteObject(probe);
    old = SelectObject(dc, bm);
  }
  ~Canvas() {
    SelectObject(dc, old);
    DeleteObject(bm);
    DeleteDC(dc);
  }
};

// These are in the 0x00RRGGBB order Dib takes. A COLORREF keeps red in the low byte, so they
// cannot be compared with GetPixel results.
constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF;

TEST(Dib, StretchDIBitsKeepsRowOrderAndScales) {
  for (bool top_down : {false, true}) {
    Dib d(2, 2, {kRed, kGreen, kBlue, kWhite}, top_down);
    Canvas c(4, 4);
    // The result counts the 2 source rows, not the 4 painted. Each source pixel fills a 2 x 2
    // block, so (3, 1) shows the upper right one, green.
    EXPECT_EQ(StretchDIBits(c.dc, 0, 0, 4, 4, 0, 0, 2, 2, d.bits.data(), &d.info, DIB_RGB_COLORS,
                            SRCCOPY),
              2);
    EXPECT_EQ(GetPixel(c.dc, 0, 0), RGB(255, 0, 0)) << top_down;
    EXPECT_EQ(GetPixel(c.dc, 3, 1), RGB(0, 255, 0)) << top_down;
    EXPECT_EQ(GetPixel(c.dc, 1, 3), RGB(0, 0, 255)) << top_down;
    EXPECT_EQ(GetPixel(c.dc, 3, 3), RGB(255, 255, 255)) << top_down;
  }
  // The source rectangle counts rows from the bottom of a bottom-up DIB:
  // (0, 0, 1, 1) is its lower left pixel.
  Dib d(2, 2, {kRed, kGreen, kBlue, kWhite});
  Canvas c(1, 1);
  StretchDIBits(c.dc, 0, 0, 1, 1, 0, 0, 1, 1, d.bits.data(), &d.info, DIB_RGB_COLORS, SRCCOPY);
  EXPECT_EQ(GetPixel(c.dc, 0, 0), RGB(0, 0, 255));
}

TEST(Dib, SetAndGetDIBitsRoundTrip) {
  std::vector<uint32_t> px = {kRed, kGreen, kBlue, kWhite, 0x123456, 0x654321};
  Dib d(3, 2, px);
  Canvas c(3, 2);
  ASSERT_EQ(SetDIBits(c.dc, c.bm, 0, 2, d.bits.data(), &d.info, DIB_RGB_COLORS), 2);
  EXPECT_EQ(GetPixel(c.dc, 1, 1), RGB(0x12, 0x34, 0x56));
  EXPECT_EQ(GetPixel(c.dc, 2, 1), RGB(0x65, 0x43, 0x21));

  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  // With no buffer and a bit count of 0 the call only fills in the header, which then sizes the
  // buffer for the second call.
  ASSERT_EQ(GetDIBits(c.dc, c.bm, 0, 2, nullptr, &info, DIB_RGB_COLORS), 2);
  EXPECT_EQ(info.bmiHeader.biWidth, 3);
  EXPECT_EQ(info.bmiHeader.biHeight, 2);
  EXPECT_EQ(info.bmiHeader.biBitCount, 24);
  EXPECT_EQ(info.bmiHeader.biSizeImage, 24u);  // rows of 9 bytes padded to 12
  std::vector<uint8_t> back(info.bmiHeader.biSizeImage);
  ASSERT_EQ(GetDIBits(c.dc, c.bm, 0, 2, back.data(), &info, DIB_RGB_COLORS), 2);
  // The comparison includes the padding bytes, which are zero in both vectors, and relies on the
  // positive biHeight for bottom-up rows.
  EXPECT_EQ(back, d.bits);
  // Colour-table forms are not produced.
  info.bmiHeader.biBitCount = 8;
  EXPECT_EQ(GetDIBits(c.dc, c.bm, 0, 2, back.data(), &info, DIB_RGB_COLORS), 0);
  // A header that lies about its size is refused.
  Dib bad(3, 2, px);
  // A row of 70000 pixels would take 210000 bytes, while bits holds 24. The call receives no
  // buffer length, so only the header can give this away.
  bad.info.bmiHeader.biWidth = 70000;
  EXPECT_EQ(StretchDIBits(c.dc, 0, 0, 3, 2, 0, 0, 3, 2, bad.bits.data(), &bad.info,
                          DIB_RGB_COLORS, SRCCOPY),
            0);
}

TEST(Palette, KeptAndAnsweredAt24Bits) {
  // LOGPALETTE already contains one entry, so two more make room for three.
  std::vector<uint8_t> block(sizeof(LOGPALETTE) + 2 * sizeof(PALETTEENTRY));
  auto* lp = reinterpret_cast<LOGPALETTE*>(block.data());
  lp->palVersion = 0x300;
  lp->palNumEntries = 3;
  lp->palPalEntry[0] = {0, 0, 0, 0};
  lp->palPalEntry[1] = {250, 10, 10, 0};
  lp->palPalEntry[2] = {10, 10, 250, PC_NOCOLLAPSE};
  HPALETTE pal = CreatePalette(lp);
  ASSERT_NE(pal, 0);
  EXPECT_EQ(GetNearestPaletteIndex(pal, RGB(200, 0, 0)), 1u);
  EXPECT_EQ(GetNearestPaletteIndex(pal, RGB(0, 0, 200)), 2u);
  EXPECT_EQ(GetPaletteEntries(pal, 0, 0, nullptr), 3u);
  PALETTEENTRY e[3];
  // Only entries 1 and 2 remain from index 1, so a request for 5 yields 2, and e[1] is palette
  // entry 2.
  EXPECT_EQ(GetPaletteEntries(pal, 1, 5, e), 2u);
  EXPECT_EQ(e[1].peBlue, 250);
  PALETTEENTRY green{0, 255, 0, 0};
  EXPECT_EQ(SetPaletteEntries(pal, 0, 1, &green), 1u);
  EXPECT_EQ(GetNearestPaletteIndex(pal, RGB(0, 200, 0)), 0u);

  HDC dc = CreateCompatibleDC(0);
  HPALETTE def = SelectPalette(dc, pal, FALSE);
  EXPECT_EQ(def, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)));
  EXPECT_EQ(RealizePalette(dc), 0u);
  EXPECT_EQ(GetPaletteEntries(def, 0, 0, nullptr), 20u);
  // Selecting the default back returns pal and frees it from the DC before it is deleted.
  EXPECT_EQ(SelectPalette(dc, def, FALSE), pal);
  DeleteDC(dc);
  EXPECT_TRUE(DeleteObject(pal));
}

}  // namespace
