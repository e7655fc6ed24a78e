// Text output: TextOut, ExtTextOut and DrawText in the DC's font, colours,
// background mode and alignment, plus text measurement. Text is ANSI;
// positions come from the font's integer advances, so what GetTextExtent
// measures is exactly what is drawn.
#include <algorithm>
#include <cstring>

#include "gdi/internal.h"

namespace nbwin::gdi {
namespace {

// Resolves the DC's selected font to a realized one, using SYSTEM_FONT when the DC's handle gives
// no font, and answers nullptr only if that fails too. Measuring and drawing both start here, so a
// width reported for a string belongs to the font that draws it. TextOut goes through ExtTextOut,
// and ExtTextOut and DrawText both end in text_out with an advance per byte.
Realized* dc_font(Dc& dc) {
  Font* f = font_of(dc.st.font);
  if (!f) f = font_of(stock_font(SYSTEM_FONT));
  return f ? realize(*f) : nullptr;
}

// The intersection is built in a local list and swapped in, so `out` may be the list `eff` refers
// to. False means nothing is left to draw on.
bool clip_to(const std::vector<RECT>& eff, const RECT& r, std::vector<RECT>& out) {
  std::vector<RECT> v = rects_combine(eff, {r}, RGN_AND);
  out.swap(v);
  return !out.empty();
}

// Draws one run of text whose characters advance by `adv`, at logical
// (x, y) after alignment. Returns the run's width.
int text_out(Dc& dc, int x, int y, UINT options, const RECT* rect, const uint8_t* s, size_t n,
             const std::vector<int>& adv, const std::vector<int>* prefix_underline = nullptr) {
  Realized* r = dc_font(dc);
  if (!r) return 0;
  int total = 0;
  for (size_t i = 0; i < n; ++i) total += adv[i];
  const TEXTMETRIC& tm = metrics_of(*r);
  UINT align = dc.st.text_align;
  // With TA_UPDATECP the caller's x and y are ignored: the run starts at the current position,
  // which moves on below for the next call.
  if (align & TA_UPDATECP) {
    x = dc.st.pos.x;
    y = dc.st.pos.y;
  }
  int left = x;
  // TA_CENTER contains the TA_RIGHT bit, so the full mask must be compared first; testing TA_RIGHT
  // first would take centred text for right-aligned. TA_BASELINE and TA_BOTTOM below overlap in
  // the same way.
  if ((align & TA_CENTER) == TA_CENTER)
    left = x - total / 2;
  else if (align & TA_RIGHT)
    left = x - total;
  int top = y;
  if ((align & TA_BASELINE) == TA_BASELINE)
    top = y - tm.tmAscent;
  else if (align & TA_BOTTOM)
    top = y - tm.tmHeight;
  if (align & TA_UPDATECP) dc.st.pos.x = (align & TA_RIGHT) ? left : left + total;

  std::vector<RECT> saved;
  bool clipped = false;
  RECT opaque{0, 0, 0, 0};  // what ETO_OPAQUE filled, surface pixels
  if (rect) {
    RECT sr{sx(dc, rect->left), sy(dc, rect->top), sx(dc, rect->right), sy(dc, rect->bottom)};
    // A rectangle given with swapped edges is put in order, since the fill, the clip and the
    // `covered` test all read it as left to right and top to bottom.
    if (sr.left > sr.right) std::swap(sr.left, sr.right);
    if (sr.top > sr.bottom) std::swap(sr.top, sr.bottom);
    if (options & ETO_OPAQUE) {
      Brush bg;
      bg.color = dc.st.bk_color;
      fill_rect_rop(dc, sr, &bg, 0xF0);
      opaque = sr;
    }
    if (options & ETO_CLIPPED) {
      // The DC's clip is narrowed for this call only. The old list is kept and swapped back at the
      // end, and the dirty flag is raised both times because the list changes both times.
      saved = dc.eff;
      clip_to(saved, sr, dc.eff);
      dc.cr_clip_dirty = true;
      clipped = true;
    }
  }
  int px = sx(dc, left), py = sy(dc, top);
  // The text's own background, unless ETO_OPAQUE already laid it.
  bool covered = px >= opaque.left && py >= opaque.top && px + total <= opaque.right &&
                 py + tm.tmHeight <= opaque.bottom;
  if (dc.st.bk_mode == OPAQUE && n > 0 && !covered) {
    Brush bg;
    bg.color = dc.st.bk_color;
    fill_rect_rop(dc, RECT{px, py, px + total, py + tm.tmHeight}, &bg, 0xF0);
  }
  if (n > 0) {
    flush(dc);
    uint32_t color = to_pixel(dc, dc.st.text_color);
    draw_glyphs(dc, *r, px, py, s, n, adv, color);
    if (prefix_underline) {
      Brush fg;
      fg.color = dc.st.text_color;
      for (int i : *prefix_underline) {
        // An index can equal n: a '&' right before a line break marks a character that never
        // follows on that line.
        if (i < 0 || static_cast<size_t>(i) >= n) continue;
        int ux = px;
        for (int k = 0; k < i; ++k) ux += adv[static_cast<size_t>(k)];
        // The underline sits one row below the baseline row but stays inside the cell: height 16
        // and ascent 13 give row 14, ascent 15 gives row 15, not 16.
        int uy = py + std::min(tm.tmHeight - 1, tm.tmAscent + 1);
        fill_rect_rop(dc, RECT{ux, uy, ux + adv[static_cast<size_t>(i)], uy + 1}, &fg, 0xF0);
      }
    }
    RECT box{px, py, px + total, py + tm.tmHeight};
    mark_dirty(dc, box);
  }
  if (clipped) {
    dc.eff.swap(saved);
    dc.cr_clip_dirty = true;
  }
  return total;
}

// One advance per byte. A caller's dx replaces the font's widths entirely and must hold n entries.
std::vector<int> advances(Realized& r, const uint8_t* s, size_t n, const int* dx) {
  std::vector<int> a(n);
  for (size_t i = 0; i < n; ++i) a[i] = dx ? dx[i] : advance_of(r, s[i]);
  return a;
}

// One output line of DrawText, with '&' prefixes already removed; `underline` counts within
// `text`, not within the caller's string.
struct Line {
  std::string text;
  std::vector<int> underline;  // indexes of prefixed characters
  int width = 0;
};

}  // namespace
}  // namespace nbwin::gdi

using namespace nbwin::gdi;

BOOL GetTextMetrics(HDC hdc, TEXTMETRIC* metrics) {
  Dc* dc = dc_of(hdc);
  if (!dc || !metrics) return FALSE;
  Realized* r = dc_font(*dc);
  if (!r) return FALSE;
  *metrics = metrics_of(*r);
  // The resolution goes into the caller's copy, so the font's own metrics stay as they are.
  if (dc->printing) {
    // A printer's fonts are digitized at its own resolution.
    metrics->tmDigitizedAspectX = GetDeviceCaps(hdc, LOGPIXELSX);
    metrics->tmDigitizedAspectY = GetDeviceCaps(hdc, LOGPIXELSY);
  }
  return TRUE;
}

BOOL GetTextExtentPoint(HDC hdc, LPCSTR text, int count, SIZE* size) {
  Dc* dc = dc_of(hdc);
  // A null text is accepted with a count of 0, which measures as width 0 and the full font height.
  if (!dc || !size || count < 0 || (!text && count > 0)) return FALSE;
  Realized* r = dc_font(*dc);
  if (!r) return FALSE;
  int w = 0;
  for (int i = 0; i < count; ++i) w += advance_of(*r, static_cast<uint8_t>(text[i]));
  *size = {w, metrics_of(*r).tmHeight};
  return TRUE;
}

DWORD GetTextExtent(HDC hdc, LPCSTR text, int count) {
  SIZE s{0, 0};
  if (!GetTextExtentPoint(hdc, text, count, &s)) return 0;
  // Width in the low word, height in the high word: 50 by 16 gives 0x00100032. Each keeps only its
  // low 16 bits.
  return static_cast<DWORD>(MAKELONG(s.cx, s.cy));
}

int GetTextFace(HDC hdc, int size, LPSTR face) {
  Dc* dc = dc_of(hdc);
  if (!dc || size <= 0 || !face) return 0;
  Font* f = font_of(dc->st.font);
  if (!f) return 0;
  // A font asked for by family alone is drawn in the system face.
  const char* name = *f->lf.lfFaceName ? f->lf.lfFaceName : "System";
  // One byte is held back for the terminator, which the result doesn't count: "System" with size 5
  // gives "Syst" and 4.
  size_t n = std::min(std::strlen(name), static_cast<size_t>(size - 1));
  std::memcpy(face, name, n);
  face[n] = 0;
  return static_cast<int>(n);
}

BOOL ExtTextOut(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count,
                const int* dx) {
  Dc* dc = dc_of(hdc);
  // No text with a count of 0 is valid, so a caller can fill a rectangle with ETO_OPAQUE alone.
  if (!dc || (!text && count > 0)) return FALSE;
  Realized* r = dc_font(*dc);
  if (!r) return FALSE;
  auto s = reinterpret_cast<const uint8_t*>(text);
  text_out(*dc, x, y, options, rect, s, count, advances(*r, s, count, dx));
  return TRUE;
}

BOOL TextOut(HDC hdc, int x, int y, LPCSTR text, int count) {
  // Must come before the cast, which would turn a negative count into a huge unsigned one.
  if (count < 0) return FALSE;
  return ExtTextOut(hdc, x, y, 0, nullptr, text, static_cast<UINT>(count), nullptr);
}

int DrawText(HDC hdc, LPCSTR text, int count, RECT* rect, UINT format) {
  Dc* dc = dc_of(hdc);
  if (!dc || !rect || !text) return 0;
  Realized* r = dc_font(*dc);
  if (!r) return 0;
  size_t n = count < 0 ? std::strlen(text) : static_cast<size_t>(count);
  const TEXTMETRIC& tm = metrics_of(*r);
  int line_h = tm.tmHeight + ((format & DT_EXTERNALLEADING) ? tm.tmExternalLeading : 0);
  int tab_chars = (format & DT_TABSTOP) ? ((format >> 8) & 0xFF) : 8;
  if (tab_chars <= 0) tab_chars = 8;
  int tab_w = tab_chars * tm.tmAveCharWidth;
  bool tabs = format & DT_EXPANDTABS;

  // Characters of one line with their advances; a tab runs to the next stop.
  auto measure = [&](const std::string& s, std::vector<int>& adv) {
    adv.assign(s.size(), 0);
    int w = 0;
    for (size_t i = 0; i < s.size(); ++i) {
      uint8_t c = static_cast<uint8_t>(s[i]);
      // With stops every 56 pixels, a tab at 60 advances 52 to reach 112; one exactly on a stop
      // takes a full 56. Stops count from the start of the string measured, so each wrapped part
      // starts afresh.
      int a = (tabs && c == '\t') ? (tab_w - w % tab_w) : advance_of(*r, c);
      adv[i] = a;
      w += a;
    }
    return w;
  };

  // Split into lines, taking '&' prefixes out.
  std::vector<Line> raw(1);
  for (size_t i = 0; i < n; ++i) {
    char c = text[i];
    if (!(format & DT_SINGLELINE) && (c == '\r' || c == '\n')) {
      // CR LF counts as one break. A break at the very end still opens an empty line, which adds
      // to the height.
      if (c == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
      raw.emplace_back();
      continue;
    }
    // "A&B&&C" becomes "AB&C" with index 1 underlined; a lone '&' at the end is dropped.
    if (!(format & DT_NOPREFIX) && c == '&') {
      if (i + 1 < n && text[i + 1] == '&') {
        raw.back().text.push_back('&');
        ++i;
      } else if (i + 1 < n) {
        raw.back().underline.push_back(static_cast<int>(raw.back().text.size()));
      }
      continue;
    }
    raw.back().text.push_back(c);
  }

  int box_w = rect->right - rect->left;
  std::vector<Line> lines;
  std::vector<int> adv;
  for (Line& l : raw) {
    if (!(format & DT_WORDBREAK) || (format & DT_SINGLELINE)) {
      l.width = measure(l.text, adv);
      lines.push_back(std::move(l));
      continue;
    }
    // Word wrap: break after the last blank that still fits; a word wider
    // than the box stays whole on its own line.
    std::string rest = l.text;
    // Where `rest` begins within l.text, needed to rebase underline indexes for each part.
    int offset = 0;
    do {
      int w = measure(rest, adv);
      size_t cut = rest.size();
      if (w > box_w) {
        int acc = 0;
        size_t last_blank = std::string::npos;
        for (size_t i = 0; i < rest.size(); ++i) {
          // The blank itself may overhang, as only the text before it must fit. With 10-pixel
          // characters and a box of 50, "hello big world" breaks at index 5, then "big" and
          // "world" get their own lines.
          if (rest[i] == ' ' && acc <= box_w) last_blank = i;
          acc += adv[i];
          if (acc > box_w) break;
        }
        if (last_blank != std::string::npos && last_blank > 0) {
          cut = last_blank;
        } else {
          size_t sp = rest.find(' ');
          cut = sp == std::string::npos ? rest.size() : sp;
        }
      }
      Line part;
      part.text = rest.substr(0, cut);
      for (int u : l.underline)
        if (u >= offset && u < offset + static_cast<int>(cut)) part.underline.push_back(u - offset);
      size_t next = cut;
      while (next < rest.size() && rest[next] == ' ') ++next;
      // Blanks at the break are left out of both lines but still counted, so the indexes stay
      // aligned. The loop runs at least once, which keeps an empty line as a line.
      offset += static_cast<int>(next);
      rest = rest.substr(next);
      part.width = measure(part.text, adv);
      lines.push_back(std::move(part));
    } while (!rest.empty());
  }

  int height = line_h * static_cast<int>(lines.size());
  // Measuring only: right and bottom are rewritten to fit the widest line and all lines, and
  // nothing is drawn.
  if (format & DT_CALCRECT) {
    int maxw = 0;
    for (const Line& l : lines) maxw = std::max(maxw, l.width);
    rect->right = rect->left + maxw;
    rect->bottom = rect->top + height;
    return height;
  }

  int y = rect->top;
  // Vertical placement applies to single-line text only; other text starts at the top.
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER)
      y = rect->top + (rect->bottom - rect->top - line_h) / 2;
    else if (format & DT_BOTTOM)
      y = rect->bottom - line_h;
  }
  UINT saved_align = dc->st.text_align;
  // x and y are already final here, so the DC's own alignment and TA_UPDATECP must not shift them
  // again; the saved value is restored after the loop.
  dc->st.text_align = TA_LEFT | TA_TOP;
  UINT opts = (format & DT_NOCLIP) ? 0 : ETO_CLIPPED;
  for (const Line& l : lines) {
    int x = rect->left;
    if (format & DT_CENTER)
      x = rect->left + (box_w - l.width) / 2;
    else if (format & DT_RIGHT)
      x = rect->right - l.width;
    // `adv` still holds whatever was measured last, so each line is measured again before drawing.
    measure(l.text, adv);
    std::string shown = l.text;
    // Tabs are drawn as blanks, while `adv` keeps the distance to the stop.
    if (tabs)
      for (char& c : shown)
        if (c == '\t') c = ' ';
    text_out(*dc, x, y, opts, rect, reinterpret_cast<const uint8_t*>(shown.data()), shown.size(),
             adv, &l.underline);
    y += line_h;
  }
  dc->st.text_align = saved_align;
  return height;
}
