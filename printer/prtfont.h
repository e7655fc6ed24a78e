// Printer fonts: the table of the printer's fixed-pitch faces and their
// sizes, the best-fit choice of a size for a character cell, and the
// printer font the renderer draws with.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pagelay.h"
#include "win/gdi.h"

namespace prt {

struct Face {
  std::string name;
  bool scalable = false;
  int type = 0;  // RASTER_FONTTYPE, DEVICE_FONTTYPE, TRUETYPE_FONTTYPE
  uint8_t pitch_family = 0;
  std::vector<scs::FontSize> sizes;
  int selected = 0;
};

struct FontTable {
  std::vector<Face> faces;
  int selected = 0;
};

FontTable& font_table();
// The standard sizes of a scalable face, in points.
inline constexpr std::array<int, 14> kStandardPoints = {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 18, 24, 36};

bool BuildPrinterFontTable();
void FreeFontTable(bool all);

int PixelsToPoints(int height);
int PointsToPixels(int points);

// Whether candidate k should replace the best so far b for a cell w x h.
bool BetterFit(const scs::FontSize& k, const scs::FontSize& b, int w, int h);

void CreatePrinterFont(int width, int height, uint8_t pitch_family, const std::string& face,
                       int type);
void SelectLayoutFont(const scs::PageLayout& l);
void SetFontStyle(bool bold, bool underline);
void SelectFontBySize(int height, int width);
// The font in use and its metrics (zero when there is none).
const LOGFONT& current_font();
const TEXTMETRIC& current_metrics();
bool has_font();
void DeletePrinterFont();

void FitFontToLayout(scs::PageLayout& l, bool this_face_only);
void FitLayout(scs::PageLayout& l, int chars_per_line, int lines_per_page, bool store);
void TakeFontSize(scs::PageLayout& l, bool store);
bool FindLayoutFont(const scs::PageLayout& l, bool store);
void NearestSize(int height);

}  // namespace prt
