// Printer fonts over the print surface.
#include "prtfont.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "prtdevice.h"

namespace prt {
namespace {

// Keeps the table of fixed-pitch printer fonts and the font in use, and picks the size that best
// fills a layout's grid. BuildPrinterFontTable lists the faces and measures their sizes;
// FitFontToLayout then searches them and marks a selection, TakeFontSize copies it into the
// layout, and SelectLayoutFont makes the font on the surface. These steps depend on each other
// through the table's selected indexes, and on the device's resolution and the layout's pixel
// edges being set beforehand.
FontTable g_table;
LOGFONT g_font{};
TEXTMETRIC g_tm{};
// Tells whether the font in g_font is in effect; g_font keeps its last description after a failed
// selection or a deletion.
bool g_has_font = false;

Surface& surf() { return device().surface; }

// The height a printed line takes up, external leading included; the fit compares and divides by
// this.
int cell_of(const scs::FontSize& s) { return s.height + s.ext_leading; }

// Returns 1 on every path so that the enumeration goes on. It keeps fixed-pitch ANSI faces that
// belong to the device, and TrueType faces as well unless the session asks for device fonts.
int CALLBACK enum_face(const LOGFONT* lf, const TEXTMETRIC*, int type, LPARAM data) {
  auto& faces = *reinterpret_cast<std::vector<Face>*>(data);
  if (!(lf->lfPitchAndFamily & FIXED_PITCH) || lf->lfCharSet != ANSI_CHARSET) return 1;
  bool device_font = (type & DEVICE_FONTTYPE) != 0;
  bool truetype = (type & TRUETYPE_FONTTYPE) != 0;
  if (!(device_font || (!device().device_fonts && truetype))) return 1;
  std::string name(lf->lfFaceName, strnlen(lf->lfFaceName, LF_FACESIZE));
  if (name.size() > 31) name.resize(31);  // the layout record keeps 32 bytes
  // Compares after the cut to 31 characters, so two long names alike up to there count as one face
  // and the first is kept.
  for (const Face& f : faces)
    if (f.name == name) return 1;
  Face f;
  f.name = name;
  f.scalable = !(type & RASTER_FONTTYPE);
  f.type = type;
  f.pitch_family = lf->lfPitchAndFamily;
  faces.push_back(std::move(f));
  return 1;
}

// Collects the sizes of a face that does not scale; of several with the same height, the first is
// kept.
int CALLBACK enum_size(const LOGFONT* lf, const TEXTMETRIC* tm, int, LPARAM data) {
  Face& f = *reinterpret_cast<Face*>(data);
  for (const scs::FontSize& s : f.sizes)
    if (s.height == tm->tmHeight) return 1;
  scs::FontSize s;
  s.height = static_cast<uint16_t>(tm->tmHeight);
  s.width = static_cast<uint16_t>(lf->lfWidth);
  s.points = static_cast<uint16_t>(PixelsToPoints(tm->tmHeight));
  s.ext_leading = static_cast<uint16_t>(tm->tmExternalLeading);
  f.sizes.push_back(s);
  return 1;
}

LOGFONT make_font(int width, int height, uint8_t pitch_family, const std::string& face, int type) {
  // Integer division sets the limits: 70 wide by 20 high gives 3 and is cut to a width of 40; 20
  // wide by 100 high gives 5 and is cut to a height of 60. The zero tests prevent a division by
  // zero and leave an unspecified dimension open.
  if ((type & DEVICE_FONTTYPE) && !(type & TRUETYPE_FONTTYPE)) {
    // Device fonts are made in sensible proportions only.
    if (height && width / height > 2) width = 2 * height;
    if (width && height / width > 3) height = 3 * width;
  }
  LOGFONT lf{};
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = ANSI_CHARSET;
  lf.lfOutPrecision = (type & TRUETYPE_FONTTYPE) ? OUT_TT_ONLY_PRECIS : OUT_DEVICE_PRECIS;
  lf.lfQuality = PROOF_QUALITY;
  lf.lfPitchAndFamily = pitch_family;
  // The structure was zeroed, so a name cut at this length still ends in a zero.
  std::strncpy(lf.lfFaceName, face.c_str(), LF_FACESIZE - 1);
  return lf;
}

// Remembers the description even if the surface refuses it, but clears the metrics then, so no
// caller measures with those of another font.
void select(const LOGFONT& lf) {
  g_font = lf;
  g_has_font = surf().ops && surf().ops->select_font(surf().ctx, lf, g_tm);
  if (!g_has_font) g_tm = TEXTMETRIC{};
}

// The best size over the faces searched, as (face, size) indexes.
bool search(int w, int h, int only_face, int& bf, int& bs) {
  bf = bs = -1;
  for (int fi = 0; fi < static_cast<int>(g_table.faces.size()); ++fi) {
    if (only_face >= 0 && fi != only_face) continue;
    const Face& f = g_table.faces[static_cast<size_t>(fi)];
    for (int si = 0; si < static_cast<int>(f.sizes.size()); ++si) {
      const scs::FontSize& k = f.sizes[static_cast<size_t>(si)];
      // The bf test must come first: it takes the first candidate outright and keeps -1 from being
      // used as an index.
      if (bf < 0 || BetterFit(k, g_table.faces[static_cast<size_t>(bf)].sizes[static_cast<size_t>(bs)], w, h)) {
        bf = fi;
        bs = si;
      }
    }
  }
  return bf >= 0;
}

int find_face(const char* name) {
  for (size_t i = 0; i < g_table.faces.size(); ++i)
    if (g_table.faces[i].name == name) return static_cast<int>(i);
  return -1;
}

}  // namespace

FontTable& font_table() { return g_table; }
const LOGFONT& current_font() { return g_font; }
const TEXTMETRIC& current_metrics() { return g_tm; }
bool has_font() { return g_has_font; }

// Adding half the resolution rounds to the nearest point: 42 pixels at 300 dpi give (3024 + 150) /
// 300 = 10.
int PixelsToPoints(int height) {
  int r = device().dpi_y;
  if (r <= 0) return 0;
  return (height * 72 + r / 2) / r;
}

// Rounds up from a remainder of 36, half of 72: 10 points at 300 dpi are 3000 / 72 = 41, remainder
// 48, hence 42.
int PointsToPixels(int points) {
  int r = device().dpi_y;
  int p = points * r;
  return p / 72 + (p % 72 > 35 ? 1 : 0);
}

bool BuildPrinterFontTable() {
  // Emptied first, so a failure below leaves no faces of a former printer.
  g_table = FontTable{};
  bool took = !HasPrinterDC();
  if (took && !GetPrinterDC()) {
    device().no_fonts = true;
    return false;
  }
  // Collects all faces before measuring any, so selecting fonts and listing sizes do not happen
  // inside the face enumeration.
  std::vector<Face> faces;
  surf().ops->enum_fonts(surf().ctx, nullptr, enum_face, reinterpret_cast<LPARAM>(&faces));
  for (Face& f : faces) {
    if (f.scalable) {
      for (int pt : kStandardPoints) {
        // Width 0 leaves the width to the font mapper; the metrics then tell the cell really
        // obtained. The points stored are the ones asked for, which lets FindLayoutFont match them
        // exactly.
        LOGFONT lf = make_font(0, PointsToPixels(pt), FIXED_PITCH, f.name, f.type);
        TEXTMETRIC tm{};
        if (!surf().ops->select_font(surf().ctx, lf, tm)) continue;
        scs::FontSize s;
        s.height = static_cast<uint16_t>(tm.tmHeight);
        s.width = static_cast<uint16_t>(tm.tmAveCharWidth);
        s.points = static_cast<uint16_t>(pt);
        s.ext_leading = static_cast<uint16_t>(tm.tmExternalLeading);
        f.sizes.push_back(s);
      }
    } else {
      surf().ops->enum_fonts(surf().ctx, f.name.c_str(), enum_size, reinterpret_cast<LPARAM>(&f));
    }
  }
  // Each face left in the table has at least one size, so its selected index has something to
  // point at.
  std::erase_if(faces, [](const Face& f) { return f.sizes.empty(); });
  if (g_has_font) select(g_font);  // measuring replaced the font in use
  else if (surf().ops) surf().ops->drop_font(surf().ctx);
  g_table.faces = std::move(faces);
  device().no_fonts = g_table.faces.empty();
  if (took) ReleasePrinterDC();
  if (g_table.faces.empty()) {
    warn(kWarnNoFixedFont);
    return false;
  }
  return true;
}

// With all false the faces stay but lose their sizes, which is why TakeFontSize and NearestSize
// test for an empty size list. The font in use is dropped either way.
void FreeFontTable(bool all) {
  for (Face& f : g_table.faces) f.sizes.clear();
  if (all) g_table = FontTable{};
  DeletePrinterFont();
}

void DeletePrinterFont() {
  if (surf().ops) surf().ops->drop_font(surf().ctx);
  g_has_font = false;
  g_tm = TEXTMETRIC{};
}

// Tells whether candidate k should replace the best so far, b, for a cell of w by h. An exact
// match wins, and anything not too wide beats something too wide. For 30 by 50, a 28 by 48 cell
// replaces 32 by 50, and 29 by 49 then replaces that one, being less short and no narrower.
bool BetterFit(const scs::FontSize& k, const scs::FontSize& b, int w, int h) {
  int dwk = k.width - w, dhk = cell_of(k) - h;
  int dwb = b.width - w, dhb = cell_of(b) - h;
  if (dwk == 0 && dhk == 0) return true;
  if (dwb == 0 && dhb == 0) return false;
  if (dwb > 0) return dwk <= 0 || dwk < dwb;
  if (dwk > 0) return false;
  if (dhb < 0) return (dhk == 0 || (dhb < dhk && dhk < 0)) && dwk >= dwb;
  // A best of exactly the wanted height gives way to nothing but an exact match, even if a
  // candidate is nearer in width.
  if (dhb == 0) return false;
  if (dhb > 0) {
    // Between two cells that are too tall, the smaller excess decides, whatever their widths; a
    // candidate that is not too tall must be wider than b yet narrower than wanted.
    if (dhk > 0) return dhk < dhb;
    return dwb < dwk && dwk < 0;
  }
  return false;
}

// Makes a font of normal weight without underline, so a style has to be set again through
// SetFontStyle afterwards.
void CreatePrinterFont(int width, int height, uint8_t pitch_family, const std::string& face,
                       int type) {
  select(make_font(width, height, pitch_family, face, type));
}

void SelectLayoutFont(const scs::PageLayout& l) {
  std::string face(l.face.data(), strnlen(l.face.data(), l.face.size()));
  CreatePrinterFont(l.font.width, l.font.height, l.pitch_family, face, l.font_type);
}

// Works on a copy of the current description and sets both attributes each time, so passing false
// removes a style left from before.
void SetFontStyle(bool bold, bool underline) {
  LOGFONT lf = g_font;
  lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  lf.lfUnderline = underline ? 1 : 0;
  select(lf);
}

// Takes height before width, the reverse of search and CreatePrinterFont. With an empty table the
// current font stays.
void SelectFontBySize(int height, int width) {
  int bf, bs;
  if (!search(width, height, -1, bf, bs)) return;
  const Face& f = g_table.faces[static_cast<size_t>(bf)];
  const scs::FontSize& s = f.sizes[static_cast<size_t>(bs)];
  // Every face the desktop's printers offer scales, device faces too: a
  // scalable face is made at exactly the cell, so the host's columns line up.
  if (f.scalable)
    CreatePrinterFont(width, height, f.pitch_family, f.name, f.type);
  else
    CreatePrinterFont(s.width, s.height, f.pitch_family, f.name, f.type);
}

// Divides the space between the edges by the wanted grid: 2070 pixels for 132 characters give a
// width of 15, and 2820 for 66 lines a height of 42. The fitted counts are then worked out from
// the size found, so a width of 15 fits 138 characters. It marks the table's selection but leaves
// the layout's font to TakeFontSize.
void FitFontToLayout(scs::PageLayout& l, bool this_face_only) {
  if (l.chars_per_line == 0) {
    warn(kWarnNoCharsPerLine);
    l.left_margin = l.right_margin = scs::measure(0, 80);
    return;
  }
  int across = l.right_edge - l.left_edge, down = l.bottom_edge - l.top_edge;
  int w = across / l.chars_per_line;
  int h = l.lines_per_page ? down / l.lines_per_page : 0;
  int only = -1;
  if (this_face_only) {
    only = find_face(std::string(l.face.data(), strnlen(l.face.data(), l.face.size())).c_str());
    if (only < 0) return;
  }
  int bf, bs;
  if (!search(w, h, only, bf, bs)) return;
  const scs::FontSize& s = g_table.faces[static_cast<size_t>(bf)].sizes[static_cast<size_t>(bs)];
  // Margins that cross give a negative span, which counts as no room.
  l.fitted_chars_per_line = static_cast<uint16_t>(s.width ? std::max(0, across) / s.width : 0);
  l.fitted_lines_per_page = static_cast<uint16_t>(cell_of(s) ? std::max(0, down) / cell_of(s) : 0);
  l.char_spacing = l.line_spacing = 0;
  g_table.selected = bf;
  g_table.faces[static_cast<size_t>(bf)].selected = bs;
}

void TakeFontSize(scs::PageLayout& l, bool store) {
  (void)store;  // the selection is already the table's
  if (g_table.faces.empty()) return;
  const Face& f = g_table.faces[static_cast<size_t>(g_table.selected)];
  if (f.sizes.empty()) return;
  l.font = f.sizes[static_cast<size_t>(f.selected)];
  // Clearing first removes the tail of a longer former name, and copying at most 31 bytes keeps
  // the terminating zero that decode_layout insists on.
  l.face.fill(0);
  std::memcpy(l.face.data(), f.name.data(), std::min(f.name.size(), l.face.size() - 1));
  l.pitch_family = f.pitch_family;
  l.font_type = static_cast<uint16_t>(f.type);
  ApplyMargins(l);
}

void FitLayout(scs::PageLayout& l, int n, int lines, bool store) {
  bool took = !HasPrinterDC() && GetPrinterDC();
  l.chars_per_line = static_cast<uint16_t>(n);
  l.lines_per_page = static_cast<uint16_t>(lines);
  FitFontToLayout(l, false);
  // When the wanted characters do not fit, the margins shrink to the unprintable border and the
  // search runs once more; ApplyMargins has to renew the edges in between.
  if (l.fitted_chars_per_line < n) {
    const Device& d = device();
    l.top_margin = l.bottom_margin = FromPixels(d.offset.y, d.dpi_y);
    l.left_margin = l.right_margin = FromPixels(d.offset.x, d.dpi_x);
    l.chars_per_line = static_cast<uint16_t>(n);
    l.lines_per_page = static_cast<uint16_t>(lines);
    ApplyMargins(l);
    FitFontToLayout(l, false);
  }
  TakeFontSize(l, store);
  // If even that leaves too little room the grid gives way: 132 wanted with 120 fitted becomes
  // 120.
  l.chars_per_line = std::min(l.chars_per_line, l.fitted_chars_per_line);
  l.lines_per_page = std::min(l.lines_per_page, l.fitted_lines_per_page);
  SelectLayoutFont(l);
  if (took) ReleasePrinterDC();
}

// Matches by name and points, not pixels, because the same size differs between printers: 10
// points are 42 pixels at 300 dpi but 83 at 600. With store false it merely tests and leaves the
// selection alone.
bool FindLayoutFont(const scs::PageLayout& l, bool store) {
  int fi = find_face(std::string(l.face.data(), strnlen(l.face.data(), l.face.size())).c_str());
  if (fi < 0) return false;
  Face& f = g_table.faces[static_cast<size_t>(fi)];
  for (size_t si = 0; si < f.sizes.size(); ++si) {
    if (f.sizes[si].points == l.font.points) {
      if (store) {
        g_table.selected = fi;
        f.selected = static_cast<int>(si);
      }
      return true;
    }
  }
  return false;
}

// Moves the selection of a face with fixed sizes to the height closest to the one given; a
// scalable face keeps its own. On a tie the earlier size stays: for 35, heights 30 and 40 are
// equally far and the first listed is chosen.
void NearestSize(int height) {
  if (g_table.faces.empty()) return;
  Face& f = g_table.faces[static_cast<size_t>(g_table.selected)];
  if (f.scalable || f.sizes.empty()) return;
  int best = 0;
  for (size_t i = 1; i < f.sizes.size(); ++i)
    if (std::abs(f.sizes[i].height - height) < std::abs(f.sizes[static_cast<size_t>(best)].height - height))
      best = static_cast<int>(i);
  f.selected = best;
}

}  // namespace prt
