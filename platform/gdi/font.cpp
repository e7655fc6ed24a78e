// Fonts: the display faces "kx<n>" (a monospace face scaled to an exact
// cell), the system font, and the desktop's other face names mapped to the
// project's fonts through a private fontconfig configuration, so text
// renders the same on every machine. Also the display font files that
// AddFontResource registers and EnumFonts lists.
#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "gdi/fontfile.h"
#include "gdi/internal.h"
#include "kernel/codepage.h"
#include "kernel/dirs.h"
#include "kernel/dospath.h"

#ifndef NB_RESOURCES_DIR
#define NB_RESOURCES_DIR ""
#endif

namespace nbwin::gdi {

// The three typefaces that every requested face name is reduced to; family_name turns each into
// the name fontconfig looks for.
enum class Family : uint8_t { Mono, Sans, Serif };

// A font ready to draw: build fills it once, and fonts with equal keys share it through the cache.
// The arrays are indexed by ANSI byte, so text needs no conversion while drawing.
struct Realized {
  cairo_scaled_font_t* sf = nullptr;
  bool cell = false;      // every character takes the cell width
  bool display = false;   // a kx face: the platform draws glyphs 0x00-0x1F
  // Zero for faces not on cells; draw_glyphs then falls back to the average width.
  int cell_w = 0;
  int ascent = 0;
  TEXTMETRIC tm{};
  // Advances are whole pixels, rounded once in build, so measuring and drawing can agree.
  std::array<int, 256> adv{};
  // An entry means something only where has is true for the same byte.
  std::array<unsigned long, 256> glyph{};
  std::array<bool, 256> has{};
  bool underline = false;
  bool strike = false;
  std::string family;
};

namespace {

struct Registered {
  std::string face;  // as the file spells it, e.g. "KX9"
  std::string path;  // host path
  // Not empty once registered, since parse_font_file refuses a file without cells; enumerate calls
  // front() relying on this. The first entry also supplies the default height.
  std::vector<std::pair<int, int>> cells;  // (width, height) in file order
  // Counts the AddFontResource calls for this path; the entry goes when it drops to zero.
  int refs = 0;
};

// Everything build depends on, with default sizes already worked out. A positive h is the full
// height of the line, a negative h the em height, as in a LOGFONT.
struct Key {
  Family family;
  bool cell;
  bool display;
  int w, h;
  int weight;
  bool italic, underline, strike;
  // Any field added to Key must be added here too, or two different fonts would compare equal and
  // share one cache entry.
  auto tie() const { return std::tie(family, cell, display, w, h, weight, italic, underline, strike); }
  bool operator<(const Key& o) const { return tie() < o.tie(); }
};

// Shared by the whole module. Entries stay in the cache even after a font file is removed, which
// does no harm because keys hold resolved sizes, not references to faces.
struct State {
  FcConfig* config = nullptr;
  bool tried = false;
  std::vector<Registered> faces;
  std::map<Key, std::shared_ptr<Realized>> cache;
};

State& st() {
  static State s;
  return s;
}

// True for regular files only; a directory or an empty path gives false.
bool file_exists(const std::string& p) {
  struct stat sb;
  return !p.empty() && ::stat(p.c_str(), &sb) == 0 && S_ISREG(sb.st_mode);
}

const char* kFallbackConfig =
    "<?xml version=\"1.0\"?><!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">"
    "<fontconfig><dir>/usr/share/fonts/truetype/dejavu</dir>"
    "<cachedir prefix=\"xdg\">nb400-fontconfig</cachedir></fontconfig>";

// The private configuration: resources/fonts/fonts.conf beside the program
// or in the source tree, else the same directory list built in.
FcConfig* config() {
  State& s = st();
  // The configuration is built on the first call and reused afterwards, so later changes to
  // fonts.conf have no effect in a running process.
  if (s.tried) return s.config;
  s.tried = true;
  FcConfig* c = FcConfigCreate();
  // Order matters: the directory beside the program wins over the resources directory.
  std::string candidates[] = {nbwin::dirs::program_dir() + "/fonts/fonts.conf",
                              std::string(NB_RESOURCES_DIR) + "/fonts/fonts.conf"};
  bool loaded = false;
  for (const std::string& p : candidates) {
    // A file that exists but fails to parse does not end the search; the next candidate is tried,
    // then the built-in text.
    if (file_exists(p) &&
        FcConfigParseAndLoad(c, reinterpret_cast<const FcChar8*>(p.c_str()), FcTrue)) {
      loaded = true;
      break;
    }
  }
  if (!loaded)
    FcConfigParseAndLoadFromMemory(c, reinterpret_cast<const FcChar8*>(kFallbackConfig), FcTrue);
  // Parsing only records the directories. This step scans them, and without it the configuration
  // would hold no fonts to match.
  FcConfigBuildFonts(c);
  s.config = c;
  return c;
}

const char* family_name(Family f) {
  switch (f) {
    case Family::Mono: return "DejaVu Sans Mono";
    case Family::Serif: return "DejaVu Serif";
    default: return "DejaVu Sans";
  }
}

std::string upper(std::string_view s) {
  std::string o(s);
  // The cast keeps bytes above 0x7F from reaching toupper as negative values, which is undefined
  // behaviour.
  for (char& c : o) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return o;
}

// "KX<n>" with n a decimal number; answers n, or 0.
int display_face_width(std::string_view face) {
  // Two letters and one to three digits, so n cannot pass 999 and cannot overflow. "KX9" gives 9,
  // while "KX300" passes this test but gives 0 at the range check below.
  if (face.size() < 3 || face.size() > 5) return 0;
  if (std::toupper(static_cast<unsigned char>(face[0])) != 'K' ||
      std::toupper(static_cast<unsigned char>(face[1])) != 'X')
    return 0;
  int n = 0;
  for (char c : face.substr(2)) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return 0;
    n = n * 10 + (c - '0');
  }
  return n >= 1 && n <= 255 ? n : 0;
}

// Ignores case and returns the first match, so the earlier of two files naming the same face wins.
// The pointer goes into the faces vector and must not be kept across adding or removing a font.
Registered* find_face(std::string_view face) {
  std::string u = upper(face);
  for (Registered& r : st().faces)
    if (upper(r.face) == u) return &r;
  return nullptr;
}

// Asks the private configuration for the nearest font and wraps it for cairo. Weight is reduced to
// bold or regular. The caller owns the returned face; null means nothing matched.
cairo_font_face_t* open_face(Family fam, bool bold, bool italic) {
  FcConfig* c = config();
  FcPattern* pat = FcPatternCreate();
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family_name(fam)));
  FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_OBLIQUE : FC_SLANT_ROMAN);
  // Both substitution steps must come before FcFontMatch, which expects a pattern with the
  // configuration's rules and the defaults filled in.
  FcConfigSubstitute(c, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult res;
  FcPattern* match = FcFontMatch(c, pat, &res);
  FcPatternDestroy(pat);
  if (!match) return nullptr;
  // Rendering is fixed here, whatever the user's own settings say.
  FcPatternDel(match, FC_ANTIALIAS);
  // Adding a value appends it to the property's list, so the old one is deleted first; otherwise
  // the matched value would stay in front and win.
  FcPatternAddBool(match, FC_ANTIALIAS, FcFalse);
  FcPatternDel(match, FC_EMBEDDED_BITMAP);
  FcPatternAddBool(match, FC_EMBEDDED_BITMAP, FcFalse);
  cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(match);
  FcPatternDestroy(match);
  return face;
}

cairo_font_options_t* fixed_options() {
  cairo_font_options_t* o = cairo_font_options_create();
  cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_NONE);
  cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_FULL);
  // Metrics stay fractional here because build does its own rounding, after scaling.
  cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_subpixel_order(o, CAIRO_SUBPIXEL_ORDER_DEFAULT);
  return o;
}

// Turns a key into a drawable font in three steps: measure the face per em, work out the two
// scales that give the requested size, then look up glyph and advance for each of the 256 bytes.
// Returns null if no usable face is found.
std::shared_ptr<Realized> build(const Key& k) {
  auto r = std::make_shared<Realized>();
  r->cell = k.cell;
  r->display = k.display;
  r->underline = k.underline;
  r->strike = k.strike;
  r->family = family_name(k.family);
  r->cell_w = k.cell ? k.w : 0;
  cairo_font_face_t* face = open_face(k.family, k.weight >= FW_SEMIBOLD, k.italic);
  if (!face) return nullptr;
  cairo_font_options_t* opts = fixed_options();
  // Em-relative metrics first, from a large unhinted instance.
  cairo_matrix_t m, id;
  cairo_matrix_init_scale(&m, 1000, 1000);
  cairo_matrix_init_identity(&id);
  cairo_scaled_font_t* probe = cairo_scaled_font_create(face, &m, &id, opts);
  cairo_font_extents_t fe;
  cairo_scaled_font_extents(probe, &fe);
  // The probe is 1000 units per em, so dividing by 1000 gives fractions of an em.
  double asc = fe.ascent / 1000.0, desc = fe.descent / 1000.0;
  cairo_text_extents_t te;
  cairo_scaled_font_text_extents(probe, "x", &te);
  double xadv = te.x_advance / 1000.0;
  cairo_scaled_font_destroy(probe);
  // These values are divisors below, so a face with no height or no width for "x" is refused here.
  if (asc + desc <= 0 || xadv <= 0) {
    cairo_font_face_destroy(face);
    cairo_font_options_destroy(opts);
    return nullptr;
  }

  int height = 0;  // tmHeight
  double em_y, em_x;
  // A positive height covers ascent plus descent, a negative one the em alone. If asc + desc were
  // 1.1, an h of 22 would give em_y 20, and an h of -20 would give em_y 20 and a height of 22.
  if (k.h > 0) {
    height = k.h;
    em_y = k.h / (asc + desc);
  } else {
    em_y = -k.h;
    height = static_cast<int>(std::lround(em_y * (asc + desc)));
  }
  // The horizontal scale is chosen so that "x" advances exactly k.w. With xadv 0.6 and a width of
  // 9, em_x is 15, whatever em_y is, so glyphs may be stretched or squeezed.
  if (k.cell) {
    em_x = k.w / xadv;
  } else if (k.w > 0) {
    em_x = k.w / xadv;
  } else {
    // With no width given, both scales are equal and the face keeps its natural proportions.
    em_x = em_y;
  }
  r->ascent = static_cast<int>(std::lround(em_y * asc));
  // Rounding could otherwise push the ascent past the height and make tmDescent negative.
  if (r->ascent > height) r->ascent = height;
  cairo_matrix_init_scale(&m, em_x, em_y);
  // The scaled font holds its own reference to the face, so the face can be released right after.
  r->sf = cairo_scaled_font_create(face, &m, &id, opts);
  cairo_font_face_destroy(face);
  cairo_font_options_destroy(opts);

  int maxw = 0;
  for (int b = 0; b < 256; ++b) {
    char32_t u = nbwin::cp::ansi_to_unicode(static_cast<uint8_t>(b));
    std::string utf8;
    nbwin::cp::append_utf8(utf8, u);
    cairo_glyph_t* glyphs = nullptr;
    int ng = 0;
    // Control codes in both ranges are refused before asking cairo. The rest must give exactly one
    // glyph, and index 0 is the font's missing-character glyph, so it counts as absent.
    bool ok = u >= 0x20 && !(u >= 0x7F && u < 0xA0) &&
              cairo_scaled_font_text_to_glyphs(r->sf, 0, 0, utf8.data(),
                                               static_cast<int>(utf8.size()), &glyphs, &ng,
                                               nullptr, nullptr, nullptr) ==
                  CAIRO_STATUS_SUCCESS &&
              ng == 1 && glyphs[0].index != 0;
    if (ok) {
      r->glyph[static_cast<size_t>(b)] = glyphs[0].index;
      r->has[static_cast<size_t>(b)] = true;
    }
    // cairo may have allocated the array even when the glyph was refused, so it is freed on both
    // paths.
    if (glyphs) cairo_glyph_free(glyphs);
    int a;
    // On cells, even bytes without a glyph take the full width, which keeps columns aligned.
    // Elsewhere a missing glyph takes no room at all.
    if (k.cell) {
      a = k.w;
    } else if (ok) {
      cairo_glyph_t g{r->glyph[static_cast<size_t>(b)], 0, 0};
      cairo_text_extents_t e;
      cairo_scaled_font_glyph_extents(r->sf, &g, 1, &e);
      a = static_cast<int>(std::lround(e.x_advance));
    } else {
      a = 0;
    }
    r->adv[static_cast<size_t>(b)] = a;
    if (b >= 0x20) maxw = std::max(maxw, a);
  }
  TEXTMETRIC& tm = r->tm;
  tm.tmHeight = height;
  tm.tmAscent = r->ascent;
  tm.tmDescent = height - r->ascent;
  // The part of the height beyond the em: a height of 22 with an em of 20 gives 2.
  tm.tmInternalLeading = std::max(0, height - static_cast<int>(std::lround(em_y)));
  tm.tmExternalLeading = 0;
  // The width of "x" stands for the average, matching how em_x was chosen from a requested width.
  tm.tmAveCharWidth = k.cell ? k.w : r->adv['x'];
  tm.tmMaxCharWidth = maxw;
  tm.tmWeight = k.weight ? k.weight : FW_NORMAL;
  tm.tmItalic = k.italic;
  tm.tmUnderlined = k.underline;
  tm.tmStruckOut = k.strike;
  tm.tmFirstChar = k.display ? 0x00 : 0x20;
  tm.tmLastChar = 0xFF;
  tm.tmDefaultChar = '?';
  tm.tmBreakChar = ' ';
  BYTE fam = k.family == Family::Mono ? FF_MODERN : k.family == Family::Serif ? FF_ROMAN : FF_SWISS;
  // TMPF_FIXED_PITCH has the reverse of its name's meaning in Windows: set means variable pitch.
  // That is why it is added for the proportional families and left out for Mono.
  if (k.display || (k.cell && k.family == Family::Mono))
    tm.tmPitchAndFamily = fam;  // fixed pitch: the bit stays clear
  else
    tm.tmPitchAndFamily = static_cast<BYTE>(fam | TMPF_VECTOR | TMPF_TRUETYPE |
                                            (k.family == Family::Mono ? 0 : TMPF_FIXED_PITCH));
  tm.tmCharSet = ANSI_CHARSET;
  tm.tmOverhang = 0;
  tm.tmDigitizedAspectX = 96;
  tm.tmDigitizedAspectY = 96;
  return r;
}

bool iequals(std::string_view a, const char* b) {
  // The lengths are compared first because a string_view need not end in a zero; strncasecmp then
  // stays within both strings.
  return a.size() == std::strlen(b) && strncasecmp(a.data(), b, a.size()) == 0;
}

// Reduces a LOGFONT to what build needs. Kx names are tried first, then the cell-based system
// names, then the known face lists, and last the pitch and family bits.
Key key_of(const LOGFONT& lf) {
  // Bounded, so a name filling the whole array without a terminator is still read within it.
  std::string_view face(lf.lfFaceName, strnlen(lf.lfFaceName, LF_FACESIZE));
  Key k{};
  k.weight = lf.lfWeight ? lf.lfWeight : FW_NORMAL;
  k.italic = lf.lfItalic != 0;
  k.underline = lf.lfUnderline != 0;
  k.strike = lf.lfStrikeOut != 0;
  // A negative width is treated as not given.
  int h = lf.lfHeight, w = std::max(0, lf.lfWidth);
  if (int n = display_face_width(face)) {
    // A display face: the cell asked for, else a size its file lists.
    k.family = Family::Mono;
    k.cell = k.display = true;
    // On cells the sign of the height is dropped: either form means the cell height.
    int ah = std::abs(h);
    if (w == 0) w = n;
    if (ah == 0) {
      Registered* r = find_face(face);
      // The first listed height is used even if its width differs from w. With no registered file
      // the cell is twice as high as wide, so "KX9" with no size becomes 9 by 18.
      ah = r && !r->cells.empty() ? r->cells.front().second : 2 * w;
    }
    k.w = w;
    k.h = ah;
    return k;
  }
  if (iequals(face, "System") || iequals(face, "Fixedsys") || iequals(face, "Terminal")) {
    k.family = Family::Mono;
    k.cell = true;
    int ah = std::abs(h) ? std::abs(h) : 16;
    k.h = ah;
    // Height 16 gives the 8 by 16 cell; other heights get half as much width, so 20 gives 10. The
    // minimum of 1 keeps a height of 1 from yielding a zero width.
    k.w = w ? w : (ah == 16 ? 8 : std::max(1, ah / 2));
    return k;
  }
  static const char* mono[] = {"Courier", "Courier New", "Modern", "DejaVu Sans Mono",
                               "Liberation Mono", "Lucida Console"};
  static const char* serif[] = {"Tms Rmn", "Times New Roman", "MS Serif", "Roman", "Times",
                                "DejaVu Serif"};
  static const char* sans[] = {"Helv", "MS Sans Serif", "Arial", "Swiss", "Helvetica",
                               "DejaVu Sans", "Small Fonts"};
  bool known = false;
  // No name appears in more than one list, so the order of the three loops does not matter.
  for (const char* n : mono)
    if (iequals(face, n)) { k.family = Family::Mono; known = true; }
  for (const char* n : serif)
    if (iequals(face, n)) { k.family = Family::Serif; known = true; }
  for (const char* n : sans)
    if (iequals(face, n)) { k.family = Family::Sans; known = true; }
  if (!known) {
    // The high four bits hold the family and the low two the pitch. Fixed pitch is tested first,
    // so it wins over a roman family.
    int fam = lf.lfPitchAndFamily & 0xF0;
    if ((lf.lfPitchAndFamily & 3) == FIXED_PITCH || fam == FF_MODERN)
      k.family = Family::Mono;
    else if (fam == FF_ROMAN)
      k.family = Family::Serif;
    else
      k.family = Family::Sans;
  }
  // The sign is kept here, so build can tell a line height from an em height.
  k.h = h == 0 ? 16 : h;
  k.w = w;
  // A monospace face with a width is drawn on exact cells.
  k.cell = k.family == Family::Mono && w > 0;
  // Exact cells need a full cell height, so an em height is taken as that height instead.
  if (k.cell && k.h < 0) k.h = -k.h;
  return k;
}

// ---- display font files --------------------------------------------------

std::string trim(std::string s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  size_t b = s.find_last_not_of(" \t\r\n");
  // When the text is all blanks, b is also npos; testing a first avoids using it.
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// Accepts plain digits only, with no sign or blanks. The limit of four digits rules out overflow,
// and out is left alone on failure.
bool parse_int(const std::string& s, int lo, int hi, int& out) {
  if (s.empty() || s.size() > 4) return false;
  int v = 0;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    v = v * 10 + (c - '0');
  }
  if (v < lo || v > hi) return false;
  out = v;
  return true;
}

}  // namespace

// Reads "key = value" lines and succeeds only if both a face and at least one cell were found.
// Unknown keys are ignored, a later FACE replaces an earlier one, and CELLS lines add up. After a
// failure the outputs may be partly filled.
bool parse_font_file(const std::string& text, std::string& face,
                     std::vector<std::pair<int, int>>& cells) {
  face.clear();
  cells.clear();
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    line = trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#' || line[0] == '[') continue;
    size_t eq = line.find('=');
    // One line without "=" rejects the whole file, which also turns away most files of other
    // kinds.
    if (eq == std::string::npos) return false;
    std::string key = upper(trim(line.substr(0, eq)));
    std::string val = trim(line.substr(eq + 1));
    if (key == "FACE") {
      // The name must leave room for the terminator in lfFaceName.
      if (val.empty() || val.size() >= LF_FACESIZE) return false;
      face = val;
    } else if (key == "CELLS") {
      for (char& c : val)
        if (c == ',') c = ' ';
      std::istringstream items(val);
      std::string item;
      // Each item is a width and a height or range of heights: "9x14-16" adds (9,14), (9,15) and
      // (9,16). A range running backwards rejects the file.
      while (items >> item) {
        size_t x = item.find_first_of("xX");
        if (x == std::string::npos) return false;
        int w, h1, h2;
        std::string hs = item.substr(x + 1);
        size_t dash = hs.find('-');
        if (!parse_int(item.substr(0, x), 1, 255, w)) return false;
        if (dash == std::string::npos) {
          if (!parse_int(hs, 1, 255, h1)) return false;
          h2 = h1;
        } else if (!parse_int(hs.substr(0, dash), 1, 255, h1) ||
                   !parse_int(hs.substr(dash + 1), 1, 255, h2) || h2 < h1) {
          return false;
        }
        for (int h = h1; h <= h2; ++h) {
          // Tested before the duplicate check, so once 512 cells are held even a repeated one
          // rejects the file.
          if (cells.size() >= 512) return false;
          // Repeats are dropped and the first position kept, since file order decides the default
          // height and the enumeration order.
          if (std::find(cells.begin(), cells.end(), std::make_pair(w, h)) == cells.end())
            cells.push_back({w, h});
        }
      }
    }
  }
  return !face.empty() && !cells.empty();
}

// Builds the font on first use. The result is kept in the font and in the shared cache; callers
// borrow the pointer and must not free it. A failure is not remembered, so the next call tries
// again.
Realized* realize(Font& font) {
  if (font.real) return font.real.get();
  Key k = key_of(font.lf);
  auto& cache = st().cache;
  auto it = cache.find(k);
  if (it == cache.end()) {
    auto r = build(k);
    if (!r) return nullptr;
    it = cache.emplace(k, r).first;
  }
  font.real = it->second;
  return font.real.get();
}

const TEXTMETRIC& metrics_of(const Realized& r) { return r.tm; }
int advance_of(const Realized& r, uint8_t ch) { return r.adv[ch]; }

namespace {

// Creates the cairo context when first needed and brings its clip up to date with dc.eff. The
// surface must exist; both callers check it first.
void ensure_cairo(Dc& dc) {
  if (!dc.cr) {
    dc.cr = cairo_create(dc.surface);
    cairo_set_antialias(dc.cr, CAIRO_ANTIALIAS_NONE);
    dc.cr_clip_dirty = true;
  }
  if (dc.cr_clip_dirty) {
    // cairo_clip can only narrow the current clip, so the old one is reset first. Any leftover
    // path is dropped as well, or it would become part of the new clip.
    cairo_reset_clip(dc.cr);
    cairo_new_path(dc.cr);
    for (const RECT& r : dc.eff)
      cairo_rectangle(dc.cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
    // With no visible rectangles, nothing may be painted, so the clip gets an empty area.
    if (dc.eff.empty()) cairo_rectangle(dc.cr, 0, 0, 0, 0);
    cairo_clip(dc.cr);
    dc.cr_clip_dirty = false;
  }
}

constexpr uint8_t kDupByte = 0x81;
constexpr uint8_t kFieldMarkByte = 0x8D;

void box(cairo_t* cr, double x, double y, double w, double h) {
  if (w > 0 && h > 0) cairo_rectangle(cr, x, y, w, h);
}

}  // namespace

// The clip is refreshed only inside this call, so fetch the context again after changing the clip
// instead of holding on to it.
cairo_t* dc_cairo(Dc& dc) {
  if (!dc.surface) return nullptr;
  ensure_cairo(dc);
  return dc.cr;
}

// Draws n bytes with their cells' top left corner at (x, y). The advances vector must hold at
// least n entries, and color is 0xRRGGBB. Boxes and lines are collected in one path, glyphs in a
// list, and both are painted at the end.
void draw_glyphs(Dc& dc, const Realized& r, int x, int y, const uint8_t* text, size_t n,
                 const std::vector<int>& advances, uint32_t color) {
  if (!dc.surface || n == 0) return;
  ensure_cairo(dc);
  cairo_t* cr = dc.cr;
  cairo_save(cr);
  cairo_set_source_rgb(cr, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                       (color & 0xFF) / 255.0);
  int total = 0;
  for (size_t i = 0; i < n; ++i) total += advances[i];
  int h = r.tm.tmHeight;
  if (r.cell) {
    // Cell faces never paint outside their row of cells.
    cairo_new_path(cr);
    // Advances may add up to a negative total, so the left edge is the smaller end and the width
    // the absolute value. cairo_restore removes this extra clip.
    cairo_rectangle(cr, std::min(x, x + total), y, std::abs(total), h);
    cairo_clip(cr);
  }
  cairo_set_scaled_font(cr, r.sf);
  std::vector<cairo_glyph_t> gl;
  gl.reserve(n);
  int pos = x;
  int cw = r.cell_w ? r.cell_w : r.tm.tmAveCharWidth;
  cairo_new_path(cr);
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = text[i];
    if (r.has[b]) {
      // cairo places glyphs by their baseline, hence the ascent added to the top of the cell.
      gl.push_back({r.glyph[b], static_cast<double>(pos), static_cast<double>(y + r.ascent)});
    } else if (r.display && (b < 0x20 || b == kDupByte || b == kFieldMarkByte)) {
      // Glyphs the face lacks: dup (an overlined asterisk) and field mark
      // (an overlined semicolon) in two of the bytes 1252 leaves unused, and
      // a hollow box marking attribute bytes (below 0x20).
      int t = std::max(1, h / 16);
      if (b == kDupByte || b == kFieldMarkByte) {
        uint8_t base = b == kDupByte ? '*' : ';';
        gl.push_back({r.glyph[base], static_cast<double>(pos), static_cast<double>(y + r.ascent)});
        box(cr, pos, y + std::max(0, h / 8), cw, t);
      } else {
        int bw = std::max(2, cw / 2), bh = std::max(2, h / 3);
        int bx = pos + (cw - bw) / 2, by = y + (h - bh) / 2;
        box(cr, bx, by, bw, t);
        box(cr, bx, by + bh - t, bw, t);
        box(cr, bx, by, t, bh);
        box(cr, bx + bw - t, by, t, bh);
      }
    }
    // Runs for every byte, including those that draw nothing, so the following text keeps its
    // place.
    pos += advances[i];
  }
  int thick = std::max(1, h / 14);
  // Sits just below the baseline, but is moved up if needed so that its full thickness stays
  // within the height.
  if (r.underline) box(cr, std::min(x, x + total), y + std::min(h - thick, r.ascent + 1), std::abs(total), thick);
  if (r.strike) box(cr, std::min(x, x + total), y + r.ascent * 2 / 3, std::abs(total), thick);
  // Strokes that overlap, such as box corners, stay filled under cairo's default winding rule. The
  // fill also empties the path.
  cairo_fill(cr);
  if (!gl.empty()) cairo_show_glyphs(cr, gl.data(), static_cast<int>(gl.size()));
  cairo_restore(cr);
}

// Only the registered faces are cleared. The configuration and the realized fonts remain, as
// neither depends on them.
void font_reset_for_tests() {
  State& s = st();
  s.faces.clear();
}

}  // namespace nbwin::gdi

using namespace nbwin::gdi;

namespace {

// Tries the path as a host path, then translated from DOS form, then as a bare name in the program
// directory. An empty result means no regular file was found.
std::string host_path_of(LPCSTR path) {
  if (!path || !*path) return {};
  std::string p(path);
  if (file_exists(p)) return p;
  std::string host;
  if (nbwin::dos::to_host(p, host) == 0 && file_exists(host)) return host;
  // Bare names are looked up in the program directory.
  if (p.find('/') == std::string::npos && p.find('\\') == std::string::npos) {
    std::string in_prog = nbwin::dirs::program_dir() + "/" + p;
    if (file_exists(in_prog)) return in_prog;
  }
  return {};
}

}  // namespace

int AddFontResource(LPCSTR path) {
  std::string host = host_path_of(path);
  if (host.empty()) return 0;
  // Matching on the resolved path means different spellings that resolve to the same string share
  // one entry, and the file is not read again.
  for (Registered& r : st().faces)
    if (r.path == host) {
      ++r.refs;
      return 1;
    }
  std::ifstream f(host, std::ios::binary);
  std::string text;
  char buf[4096];
  // The last block is usually short and makes read fail, so gcount is checked as well to keep
  // those bytes.
  while (f.read(buf, sizeof buf) || f.gcount() > 0) {
    text.append(buf, static_cast<size_t>(f.gcount()));
    if (text.size() > 65536) return 0;  // not one of ours
  }
  Registered r;
  if (!parse_font_file(text, r.face, r.cells)) return 0;
  r.path = host;
  r.refs = 1;
  st().faces.push_back(std::move(r));
  return 1;
}

// Undoes one AddFontResource call; the face disappears only after as many removals as additions.
BOOL RemoveFontResource(LPCSTR path) {
  std::string host = host_path_of(path);
  auto& v = st().faces;
  for (auto it = v.begin(); it != v.end(); ++it) {
    // The given path is also compared directly, so a font added by its host path can be removed
    // after the file itself is gone.
    if (it->path == host || (path && it->path == path)) {
      // erase invalidates the iterator, so the loop must not go on; the function returns at once.
      if (--it->refs <= 0) v.erase(it);
      return TRUE;
    }
  }
  return FALSE;
}

// Copies the description only. The actual font is chosen later by realize, so an unknown face name
// is not an error here.
HFONT CreateFontIndirect(const LOGFONT* font) {
  if (!font) return 0;
  Font f;
  f.lf = *font;
  // Forces a terminator, because callers may pass a name that fills the whole array.
  f.lf.lfFaceName[LF_FACESIZE - 1] = 0;
  return new_object(Type::Font, f);
}

HFONT CreateFont(int height, int width, int escapement, int orientation, int weight,
                 BYTE italic, BYTE underline, BYTE strike_out, BYTE charset,
                 BYTE out_precision, BYTE clip_precision, BYTE quality,
                 BYTE pitch_and_family, LPCSTR face) {
  LOGFONT lf{};
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  lf.lfItalic = italic;
  lf.lfUnderline = underline;
  lf.lfStrikeOut = strike_out;
  lf.lfCharSet = charset;
  lf.lfOutPrecision = out_precision;
  lf.lfClipPrecision = clip_precision;
  lf.lfQuality = quality;
  lf.lfPitchAndFamily = pitch_and_family;
  // The structure starts zeroed and one byte is held back, so the name stays terminated. With a
  // null face the name is empty and key_of decides by pitch and family.
  if (face) std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return CreateFontIndirect(&lf);
}

namespace {

struct Enumerated {
  LOGFONT lf{};
  TEXTMETRIC tm{};
  int type = 0;
};

// Realizes a temporary font to learn its true measurements and reports those in place of the
// requested size. If that fails, the requested size stays and the metrics are all zero.
Enumerated describe(const char* face, int w, int h, BYTE pitch, int type) {
  Enumerated e;
  std::strncpy(e.lf.lfFaceName, face, LF_FACESIZE - 1);
  e.lf.lfHeight = h;
  e.lf.lfWidth = w;
  e.lf.lfWeight = FW_NORMAL;
  e.lf.lfCharSet = ANSI_CHARSET;
  e.lf.lfOutPrecision = type == TRUETYPE_FONTTYPE ? OUT_STROKE_PRECIS : OUT_STRING_PRECIS;
  e.lf.lfClipPrecision = CLIP_STROKE_PRECIS;
  e.lf.lfQuality = DRAFT_QUALITY;
  e.lf.lfPitchAndFamily = pitch;
  Font f;
  f.lf = e.lf;
  if (Realized* r = realize(f)) {
    e.tm = r->tm;
    e.lf.lfHeight = r->tm.tmHeight;
    e.lf.lfWidth = r->tm.tmAveCharWidth;
  }
  e.type = type;
  return e;
}

// Every face, or the sizes of one, in enumeration order.
std::vector<Enumerated> enumerate(LPCSTR face, bool printer) {
  // A null or empty face asks for one entry per face; a name asks for the sizes of that face. An
  // unknown name gives an empty list.
  std::vector<Enumerated> out;
  struct Scalable { const char* name; BYTE pitch; };
  static const Scalable scalable[] = {{"DejaVu Sans Mono", FIXED_PITCH | FF_MODERN},
                                      {"DejaVu Sans", VARIABLE_PITCH | FF_SWISS},
                                      {"DejaVu Serif", VARIABLE_PITCH | FF_ROMAN}};
  if (printer) {
    // A printer offers its fixed-pitch device face and the scalable faces;
    // display faces and the system font belong to the screen.
    constexpr BYTE kCourier = FIXED_PITCH | FF_MODERN;
    if (!face || !*face || strcasecmp(face, "Courier") == 0)
      out.push_back(describe("Courier", 0, 50, kCourier, DEVICE_FONTTYPE));
    for (const Scalable& s : scalable)
      if (!face || !*face || strcasecmp(face, s.name) == 0)
        out.push_back(describe(s.name, 0, 50, s.pitch, TRUETYPE_FONTTYPE));
    return out;
  }
  if (!face || !*face) {
    // One entry per registered file, at its first listed cell; asking for the face by name gives
    // all its cells.
    for (const Registered& r : st().faces)
      out.push_back(describe(r.face.c_str(), r.cells.front().first, r.cells.front().second,
                             FIXED_PITCH | FF_MODERN, RASTER_FONTTYPE));
    out.push_back(describe("System", 8, 16, FIXED_PITCH | FF_MODERN, RASTER_FONTTYPE));
    for (const Scalable& s : scalable)
      out.push_back(describe(s.name, 0, 16, s.pitch, TRUETYPE_FONTTYPE));
    return out;
  }
  if (Registered* r = find_face(face)) {
    std::string name = r->face;
    for (auto [w, h] : r->cells)
      out.push_back(describe(name.c_str(), w, h, FIXED_PITCH | FF_MODERN, RASTER_FONTTYPE));
    return out;
  }
  if (strcasecmp(face, "System") == 0) {
    out.push_back(describe("System", 8, 16, FIXED_PITCH | FF_MODERN, RASTER_FONTTYPE));
    return out;
  }
  for (const Scalable& s : scalable)
    if (strcasecmp(face, s.name) == 0) out.push_back(describe(s.name, 0, 16, s.pitch, TRUETYPE_FONTTYPE));
  return out;
}

}  // namespace

// Returns the last callback result, 0 for a bad device context or null callback, and 1 when there
// was nothing to list.
int EnumFonts(HDC hdc, LPCSTR face, FONTENUMPROC proc, LPARAM data) {
  Dc* dc = dc_of(hdc);
  if (!dc || !proc) return 0;
  int result = 1;
  // The list is complete before the first callback, so a callback that adds or removes fonts does
  // not disturb the loop.
  for (const Enumerated& e : enumerate(face, dc->printing != nullptr)) {
    result = proc(&e.lf, &e.tm, e.type, data);
    // A zero from the callback ends the enumeration and becomes the result.
    if (!result) break;
  }
  return result;
}

// Walks the same list as EnumFonts but passes the larger structures, which live only for the
// duration of each callback.
int EnumFontFamilies(HDC hdc, LPCSTR family, FONTENUMPROC proc, LPARAM data) {
  Dc* dc = dc_of(hdc);
  if (!dc || !proc) return 0;
  int result = 1;
  for (const Enumerated& e : enumerate(family, dc->printing != nullptr)) {
    ENUMLOGFONT elf{};
    elf.elfLogFont = e.lf;
    std::strncpy(elf.elfFullName, e.lf.lfFaceName, LF_FULLFACESIZE - 1);
    std::strcpy(elf.elfStyle, "Regular");
    NEWTEXTMETRIC ntm{};
    // Relies on NEWTEXTMETRIC starting with the same fields in the same layout as TEXTMETRIC; the
    // ntm fields after them are then set separately.
    std::memcpy(&ntm, &e.tm, sizeof(TEXTMETRIC));
    // Height less internal leading gives back the em: 22 less 2 is 20.
    ntm.ntmSizeEM = static_cast<UINT>(e.tm.tmHeight - e.tm.tmInternalLeading);
    ntm.ntmCellHeight = static_cast<UINT>(e.tm.tmHeight);
    ntm.ntmAvgWidth = static_cast<UINT>(e.tm.tmAveCharWidth);
    // elfLogFont is the first member, so the callback can cast this pointer back to ENUMLOGFONT to
    // reach the full name and style.
    result = proc(&elf.elfLogFont, reinterpret_cast<const TEXTMETRIC*>(&ntm), e.type, data);
    if (!result) break;
  }
  return result;
}
