// Fonts: exact cell metrics of the display faces, the system font,
// proportional faces measured as drawn, and the display font files that
// AddFontResource registers and EnumFonts lists.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "gdi/target.h"
#include "testsupport.h"
#include "win/gdi.h"

namespace {

// Selects fonts into a DC over an in-memory cairo surface and compares the metrics and extents
// reported with the pixels drawn. Screen owns that surface and DC, starts out white, and on
// destruction puts the system font back, closes the DC and then destroys the surface beneath it.
// The later tests register font files and list them through callbacks, which receive the address
// of a local container or counter in their LPARAM. Registrations outlive a Screen, so the tests
// remove the files they add.
struct Screen {
  cairo_surface_t* s;
  HDC dc;
  explicit Screen(int w = 64, int h = 64) {
    s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    dc = nbwin::gdi::open_surface_dc(s, 0, 0, RECT{0, 0, w, h}, 0);
    RECT r{0, 0, w, h};
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  ~Screen() {
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
    nbwin::gdi::close_surface_dc(dc);
    cairo_surface_destroy(s);
  }
};

// Builds the face name from the width, so w = 7 asks for "kx7". CreateFont takes the height before
// the width, the reverse of this function's order.
HFONT display_font(int w, int h, int weight = FW_NORMAL) {
  char face[16];
  std::snprintf(face, sizeof face, "kx%d", w);
  return CreateFont(h, w, 0, 0, weight, 0, 0, 0, ANSI_CHARSET, OUT_STRING_PRECIS,
                    CLIP_STROKE_PRECIS, DRAFT_QUALITY, FIXED_PITCH | FF_MODERN, face);
}

TEST(GdiFont, DisplayFacesHaveExactCells) {
  struct Cell { int w, h; } cells[] = {{2, 4}, {7, 12}, {8, 16}, {9, 27}, {9, 9}, {12, 30}, {16, 48}};
  for (const Cell& c : cells) {
    for (int weight : {FW_NORMAL, FW_BOLD}) {
      Screen s;
      HFONT f = display_font(c.w, c.h, weight);
      SelectObject(s.dc, f);
      TEXTMETRIC tm{};
      ASSERT_TRUE(GetTextMetrics(s.dc, &tm));
      EXPECT_EQ(tm.tmHeight, c.h) << c.w << "x" << c.h;
      EXPECT_EQ(tm.tmAscent + tm.tmDescent, c.h);
      EXPECT_EQ(tm.tmAveCharWidth, c.w);
      EXPECT_EQ(tm.tmMaxCharWidth, c.w);
      EXPECT_EQ(tm.tmExternalLeading, 0);
      EXPECT_EQ(tm.tmWeight, weight);
      // The flag's sense is the reverse of its name: a set bit means variable pitch, so 0 is a
      // fixed-pitch face.
      EXPECT_EQ(tm.tmPitchAndFamily & TMPF_FIXED_PITCH, 0) << "fixed pitch";
      // The extent packs width in the low word and height in the high word. For 7 x 12 cells the
      // five characters give MAKELONG(35, 12), the byte 0xBD counting as one cell like the
      // letters.
      EXPECT_EQ(GetTextExtent(s.dc, "AbC1\xBD", 5), static_cast<DWORD>(MAKELONG(5 * c.w, c.h)));
      char face[LF_FACESIZE];
      EXPECT_GT(GetTextFace(s.dc, sizeof face, face), 0);
      EXPECT_EQ(std::toupper(face[0]), 'K');
      // The font has to leave the DC before it is deleted; the system font takes its place.
      SelectObject(s.dc, GetStockObject(SYSTEM_FONT));
      DeleteObject(f);
    }
  }
  // A negative height asks for the same cell.
  Screen s;
  // For the proportional faces below, a negative height leaves out the internal leading. Here -20
  // still gives a tmHeight of 20, the whole cell.
  HFONT f = CreateFont(-20, 10, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "KX10");
  SelectObject(s.dc, f);
  TEXTMETRIC tm{};
  GetTextMetrics(s.dc, &tm);
  EXPECT_EQ(tm.tmHeight, 20);
  EXPECT_EQ(tm.tmAveCharWidth, 10);
  SelectObject(s.dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(f);
}

TEST(GdiFont, DisplayFacesNeverPaintOutsideTheirCells) {
  // Every character of the code page in a row of 7 x 12 cells.
  std::string all;
  for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
  // Leaves a margin of 10 pixels on the left and right of the 1792 pixel row, so that overhang at
  // either end would land on the surface and be seen.
  Screen s(256 * 7 + 20, 40);
  HFONT f = display_font(7, 12);
  SelectObject(s.dc, f);
  // With no background painted, only the glyphs themselves can change a pixel.
  SetBkMode(s.dc, TRANSPARENT);
  // The length is passed explicitly because the first of the 256 characters is NUL.
  TextOut(s.dc, 10, 10, all.data(), 256);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 256 * 7 + 20; ++x)
      if (x < 10 || x >= 10 + 256 * 7 || y < 10 || y >= 22) {
        // The text occupies x 10 to 1801 and y 10 to 21; everything else must still be white.
        // ASSERT ends the test at the first stray pixel instead of reporting thousands.
        ASSERT_EQ(GetPixel(s.dc, x, y), RGB(255, 255, 255)) << x << "," << y;
      }
  SelectObject(s.dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(f);
}

TEST(GdiFont, SystemFontIsEightBySixteen) {
  Screen s;
  TEXTMETRIC tm{};
  ASSERT_TRUE(GetTextMetrics(s.dc, &tm));  // a fresh DC has the system font
  EXPECT_EQ(tm.tmHeight, 16);
  EXPECT_EQ(tm.tmAveCharWidth, 8);
  EXPECT_EQ(GetTextExtent(s.dc, "Setup", 5), static_cast<DWORD>(MAKELONG(40, 16)));
  char face[LF_FACESIZE];
  GetTextFace(s.dc, sizeof face, face);
  EXPECT_STREQ(face, "System");
  SIZE sz{};
  // An empty string has no width but still reports the height of the line.
  EXPECT_TRUE(GetTextExtentPoint(s.dc, "", 0, &sz));
  EXPECT_EQ(sz.cx, 0);
  EXPECT_EQ(sz.cy, 16);
}

TEST(GdiFont, ProportionalFacesMeasureWhatTheyDraw) {
  struct Case { const char* face; int height; } cases[] = {
      {"MS Sans Serif", -12}, {"Helv", 13}, {"Tms Rmn", 20}, {"Courier New", -14}, {"", 16}};
  for (const Case& c : cases) {
    Screen s(200, 40);
    HFONT f = CreateFont(c.height, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, c.face);
    SelectObject(s.dc, f);
    TEXTMETRIC tm{};
    GetTextMetrics(s.dc, &tm);
    // A positive height asks for the whole cell, a negative one for the cell less its internal
    // leading. So 13 must give tmHeight 13, while -12 must give 12 only after tmInternalLeading is
    // subtracted.
    if (c.height > 0) {
      EXPECT_EQ(tm.tmHeight, c.height) << c.face;
    } else {
      EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, -c.height) << c.face;
    }
    DWORD ext = GetTextExtent(s.dc, "iiWW.", 5);
    DWORD i = GetTextExtent(s.dc, "i", 1), w = GetTextExtent(s.dc, "W", 1),
          d = GetTextExtent(s.dc, ".", 1);
    // The string must be as wide as the sum of its characters measured singly, so no kerning or
    // fractional advance may show in the total.
    EXPECT_EQ(LOWORD(ext), 2 * LOWORD(i) + 2 * LOWORD(w) + LOWORD(d)) << c.face;
    EXPECT_EQ(HIWORD(ext), static_cast<WORD>(tm.tmHeight));
    // The opaque background covers exactly the measured box.
    SetBkColor(s.dc, RGB(0, 0, 255));
    // Text and background share one colour, so the glyphs cannot break up the box being measured.
    SetTextColor(s.dc, RGB(0, 0, 255));
    TextOut(s.dc, 5, 5, "iiWW.", 5);
    // Ends up one past the last blue pixel in the top row of the box. The text starts at x = 5,
    // hence 5 plus the measured width.
    int right = 0;
    for (int x = 0; x < 200; ++x)
      if (GetPixel(s.dc, x, 5) == RGB(0, 0, 255)) right = x + 1;
    EXPECT_EQ(right, 5 + LOWORD(ext)) << c.face;
    SelectObject(s.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(f);
  }
  // Variable-pitch faces say so; 'i' is narrower than 'W'.
  Screen s;
  HFONT f = CreateFont(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Helv");
  SelectObject(s.dc, f);
  TEXTMETRIC tm{};
  GetTextMetrics(s.dc, &tm);
  EXPECT_NE(tm.tmPitchAndFamily & TMPF_FIXED_PITCH, 0);
  EXPECT_LT(LOWORD(GetTextExtent(s.dc, "i", 1)), LOWORD(GetTextExtent(s.dc, "W", 1)));
  SelectObject(s.dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(f);
}

struct Size { int lf_w, lf_h, tm_w, tm_h, type; };

// Appends one entry per font, so callers clear the vector before listing again. It returns 0 on
// the 100th entry, which ends a runaway listing.
int collect(const LOGFONT* lf, const TEXTMETRIC* tm, int type, LPARAM data) {
  auto* v = reinterpret_cast<std::vector<Size>*>(data);
  v->push_back({lf->lfWidth, lf->lfHeight, tm->tmAveCharWidth, tm->tmHeight, type});
  return v->size() < 100 ? 1 : 0;
}

// Counts calls in the int behind data and returns 0 on the third, which stops the enumeration.
int stop_at_three(const LOGFONT*, const TEXTMETRIC*, int, LPARAM data) {
  return ++*reinterpret_cast<int*>(data) < 3;
}

int faces(const LOGFONT* lf, const TEXTMETRIC*, int, LPARAM data) {
  reinterpret_cast<std::vector<std::string>*>(data)->push_back(lf->lfFaceName);
  return 1;
}

// The cast holds only for EnumFontFamilies, which passes an ENUMLOGFONT whose first member is the
// LOGFONT. With EnumFonts there would be no full name to read.
int full_names(const LOGFONT* lf, const TEXTMETRIC*, int, LPARAM data) {
  auto* elf = reinterpret_cast<const ENUMLOGFONT*>(lf);
  reinterpret_cast<std::vector<std::string>*>(data)->push_back(elf->elfFullName);
  return 1;
}

// The program directory pointed at the shipped font files.
struct FontDir {
  nbtest::ScopedWinDir windir;
  nbtest::ScopedProgDir prog{NB_SOURCE_DIR "/resources/fonts"};
};

TEST(GdiFont, FontFilesRegisterTheirSizes) {
  FontDir dir;
  Screen s;
  std::vector<Size> sizes;
  EnumFonts(s.dc, "KX9", collect, reinterpret_cast<LPARAM>(&sizes));
  EXPECT_TRUE(sizes.empty()) << "not registered yet";

  ASSERT_EQ(AddFontResource("nbfont09.fon"), 1);
  EnumFonts(s.dc, "kx9", collect, reinterpret_cast<LPARAM>(&sizes));
  ASSERT_EQ(sizes.size(), 19u);  // 9 x 9 up to 9 x 27, in file order
  for (size_t i = 0; i < sizes.size(); ++i) {
    EXPECT_EQ(sizes[i].lf_w, 9);
    // Heights rise by one per entry, from 9 at index 0 to 27 at index 18, so file order is checked
    // as well as the count.
    EXPECT_EQ(sizes[i].lf_h, 9 + static_cast<int>(i));
    EXPECT_EQ(sizes[i].tm_w, 9);
    EXPECT_EQ(sizes[i].tm_h, 9 + static_cast<int>(i));
    EXPECT_EQ(sizes[i].type, RASTER_FONTTYPE);
  }
  int n = 0;
  // EnumFonts returns the last callback result, here 0. A count of 3 out of 19 sizes shows that
  // the listing really stopped.
  EXPECT_EQ(EnumFonts(s.dc, "KX9", stop_at_three, reinterpret_cast<LPARAM>(&n)), 0);
  EXPECT_EQ(n, 3);

  // A font of the face with no width takes the file's first cell.
  HFONT f = CreateFont(0, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "KX9");
  SelectObject(s.dc, f);
  TEXTMETRIC tm{};
  GetTextMetrics(s.dc, &tm);
  EXPECT_EQ(tm.tmHeight, 9);
  EXPECT_EQ(tm.tmAveCharWidth, 9);
  SelectObject(s.dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(f);

  std::vector<std::string> names;
  // A null face name lists the faces themselves instead of the sizes of one face.
  EnumFonts(s.dc, nullptr, faces, reinterpret_cast<LPARAM>(&names));
  EXPECT_NE(std::find(names.begin(), names.end(), "KX9"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "System"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "DejaVu Sans Mono"), names.end());
  std::vector<std::string> full;
  EnumFontFamilies(s.dc, "KX9", full_names, reinterpret_cast<LPARAM>(&full));
  EXPECT_EQ(full.size(), 19u);
  EXPECT_EQ(full.front(), "KX9");

  // Registered twice, removed twice; the DOS path names the same file.
  EXPECT_EQ(AddFontResource("P:\\NBFONT09.FON"), 1);
  // Registrations are counted: the first removal leaves all 19 sizes listed, the second empties
  // the list, and a third has nothing to remove and fails.
  EXPECT_TRUE(RemoveFontResource("nbfont09.fon"));
  sizes.clear();
  EnumFonts(s.dc, "KX9", collect, reinterpret_cast<LPARAM>(&sizes));
  EXPECT_EQ(sizes.size(), 19u);
  EXPECT_TRUE(RemoveFontResource("nbfont09.fon"));
  sizes.clear();
  EnumFonts(s.dc, "KX9", collect, reinterpret_cast<LPARAM>(&sizes));
  EXPECT_TRUE(sizes.empty());
  EXPECT_FALSE(RemoveFontResource("nbfont09.fon"));
  EXPECT_EQ(AddFontResource("nbfont99.fon"), 0);
}

TEST(GdiFont, MalformedFontFilesAreRefused) {
  nbtest::ScratchDir dir;
  // The 40-letter face exceeds LF_FACESIZE, which is 32 with its terminator. The binary text
  // carries an explicit length because it contains zero bytes. The oversized file is a valid one
  // followed by a single long comment, so only its size is at fault.
  struct Case { const char* name; std::string text; } cases[] = {
      {"empty", ""},
      {"no cells", "Face=KX9\n"},
      {"no face", "Cells=9x12\n"},
      {"zero height", "Face=KX9\nCells=9x0\n"},
      {"falling range", "Face=KX9\nCells=9x27-20\n"},
      {"not a size", "Face=KX9\nCells=abc\n"},
      {"huge number", "Face=KX9\nCells=99999x12\n"},
      {"stray line", "Face=KX9\nCells=9x12\nhello\n"},
      {"long face", "Face=" + std::string(40, 'K') + "\nCells=9x12\n"},
      {"binary", std::string("MZ\x90\x00\x03\x00\x00\x00\x04\x00", 10)},
      {"too big", "Face=KX9\nCells=9x12\n" + std::string(70000, ';')},
      {"too many cells", "Face=KX9\nCells=" + [] {
         // Nine widths with 255 heights each ask for 2295 cells in just 72 characters, so the
         // file's size is not what is tested here.
         std::string s;
         for (int w = 1; w <= 9; ++w) s += std::to_string(w) + "x1-255,";
         return s;
       }()},
  };
  for (const Case& c : cases) {
    std::string path = dir.path + "/bad.fon";
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // AddFontResource opens it. Each case overwrites the last.
    std::ofstream(path, std::ios::binary) << c.text;
    EXPECT_EQ(AddFontResource(path.c_str()), 0) << c.name;
  }
  std::string good = dir.path + "/good.fon";
  // Covers what a valid file may hold: a comment, CRLF line ends, a blank after a comma, and a
  // single size beside a range. 5x8 and 5x10-11 make three cells, the last 11 high.
  std::ofstream(good) << "; comment\r\nFace=KX5\r\nCells=5x8, 5x10-11\r\n";
  ASSERT_EQ(AddFontResource(good.c_str()), 1);
  Screen s;
  std::vector<Size> sizes;
  EnumFonts(s.dc, "KX5", collect, reinterpret_cast<LPARAM>(&sizes));
  ASSERT_EQ(sizes.size(), 3u);
  EXPECT_EQ(sizes[2].lf_h, 11);
  EXPECT_TRUE(RemoveFontResource(good.c_str()));
  EXPECT_EQ(AddFontResource(nullptr), 0);
}

}  // namespace
