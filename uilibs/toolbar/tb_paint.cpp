// Drawing the toolbar: glyph strips, the button faces in their states, the
// spacer sign of the editor's list, the insertion mark and the drag cursor.
#include <algorithm>
#include <cctype>

#include "tb_internal.h"
#include "win/gdi.h"
#include "win/user.h"

namespace tb {
namespace {

constexpr COLORREF kFace = RGB(192, 192, 192);
constexpr COLORREF kShadow = RGB(128, 128, 128);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
// Where the source (mask) is 0 the pattern is painted, elsewhere the
// destination stays; and the reverse.
constexpr DWORD kPaintWhereClear = 0x00B8074Au;
constexpr DWORD kPaintWhereSet = 0x00E20746u;

// LineTo leaves out the end point, so callers pass an end one past the last pixel they want.
void line(HDC dc, int x1, int y1, int x2, int y2) {
  MoveTo(dc, x1, y1);
  LineTo(dc, x2, y2);
}

HPEN pen_of(COLORREF c) { return CreatePen(PS_SOLID, 1, c); }

// The strip holding glyph g and g's column in it, loading its bitmap the
// first time; 0 when no strip has it.
HBITMAP strip_for(State& s, int g, int* column) {
  int first = 0;
  for (GlyphStrip& strip : s.strips) {
    // Glyph numbers run on from strip to strip: with strips of 10 and 5 glyphs, glyph 12 is column
    // 2 of the second. A bitmap that fails to load leaves `loaded` at 0, so the next call tries
    // again.
    if (g >= first && g < first + strip.count) {
      if (!strip.loaded)
        strip.loaded = strip.instance ? LoadBitmap(strip.instance, MAKEINTRESOURCE(strip.bitmap))
                                      : static_cast<HBITMAP>(strip.bitmap);
      *column = g - first;
      return strip.loaded;
    }
    first += strip.count;
  }
  return 0;
}

// Selects the strip into the shared DC only when it is not selected yet.
bool select_strip(State& s, HBITMAP bmp) {
  Shared& sh = shared();
  if (!bmp || !sh.dc) return false;
  if (sh.dc_strip == static_cast<int>(bmp) && sh.dc_strip_owner == static_cast<int>(s.self))
    return true;
  HGDIOBJ old = SelectObject(sh.dc, bmp);
  if (!old) return false;
  // Only the first object replaced is the DC's own bitmap; later ones are strips. It is kept so
  // that release_strip_bitmaps can put it back.
  if (!sh.dc_old) sh.dc_old = static_cast<HBITMAP>(old);
  sh.dc_strip = static_cast<int>(bmp);
  sh.dc_strip_owner = static_cast<int>(s.self);
  return true;
}

void lower3(const char* label, char out[4]) {
  int n = 0;
  for (; n < 3 && label[n]; ++n)
    out[n] = static_cast<char>(std::tolower(static_cast<unsigned char>(label[n])));
  out[n] = 0;
}

// The negative height asks for a character height rather than a cell height. The caller must
// delete the font.
HFONT text_font(int pixels, int weight) {
  return CreateFont(-pixels, 0, 0, 0, weight, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, VARIABLE_PITCH | FF_SWISS, "Arial");
}

void draw_letters(HDC dc, const char* label, RECT box, COLORREF colour) {
  char three[4];
  lower3(label, three);
  HFONT f = text_font(10, FW_MEDIUM);
  HGDIOBJ old = SelectObject(dc, f);
  SetTextColor(dc, colour);
  SetBkMode(dc, TRANSPARENT);
  DrawText(dc, three, -1, &box, DT_SINGLELINE | DT_CENTER | DT_BOTTOM | DT_NOPREFIX);
  // The font has to leave the DC before it can be deleted. The text colour and background mode set
  // above stay changed in the DC.
  SelectObject(dc, old);
  DeleteObject(f);
}

// Inverting the same pixels twice restores them, so one call both draws and removes the mark. The
// empty rectangle of a toolbar without a mark is skipped.
void invert(State& s, const RECT& r) {
  if (IsRectEmpty(&r)) return;
  HDC dc = GetDC(s.self);
  PatBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, DSTINVERT);
  ReleaseDC(s.self, dc);
}

}  // namespace

HBRUSH take_dither_brush() {
  Shared& sh = shared();
  // Each take needs one release_dither_brush call. The second test builds the brush again when an
  // earlier attempt failed, although the use count is already above 0.
  if (sh.dither_uses++ == 0 || !sh.dither) {
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    uint8_t bits[8 * 8 * 4];
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        // A checkerboard: pixels with an odd x + y are white, the others have the button face
        // colour as it is when the brush is made. Bytes are stored blue, green, red, unused, as a
        // 32-bit bitmap expects.
        const COLORREF c = ((x + y) & 1) ? kWhite : face;
        uint8_t* p = bits + (y * 8 + x) * 4;
        p[0] = GetBValue(c);
        p[1] = GetGValue(c);
        p[2] = GetRValue(c);
        p[3] = 0;
      }
    HBITMAP pattern = CreateBitmap(8, 8, 1, 32, bits);
    sh.dither = pattern ? CreatePatternBrush(pattern) : 0;
    if (pattern) DeleteObject(pattern);
  }
  return sh.dither;
}

void release_dither_brush() {
  Shared& sh = shared();
  // A release without a matching take is ignored, so the count does not go below 0.
  if (sh.dither_uses <= 0 || --sh.dither_uses > 0) return;
  if (sh.dither) DeleteObject(sh.dither);
  sh.dither = 0;
}

void release_strip_bitmaps(State& s) {
  Shared& sh = shared();
  // A bitmap cannot be deleted while selected into a DC, so the shared DC gets its own bitmap back
  // first. This is skipped when another toolbar's strip is selected, which must stay there.
  if (sh.dc_strip_owner == static_cast<int>(s.self)) {
    if (sh.dc && sh.dc_old) SelectObject(sh.dc, sh.dc_old);
    sh.dc_old = 0;
    sh.dc_strip = -1;
    sh.dc_strip_owner = 0;
  }
  // Strips with instance 0 use a bitmap handle the caller owns, so those are not deleted.
  for (GlyphStrip& g : s.strips)
    if (g.instance && g.loaded) DeleteObject(g.loaded);
  s.strips.clear();
}

bool can_draw_glyphs(State& s) {
  if (s.strips.empty()) return false;
  int column = 0;
  // Asking for glyph 0 loads the first strip as a side effect, which shows whether its bitmap is
  // usable. A first strip that declares no glyphs passes as well.
  return strip_for(s, 0, &column) != 0 || s.strips.front().count == 0;
}

void draw_button(State& s, HDC dc, const Item& it, int x, int y) {
  const int W = s.w, H = s.h;
  BYTE st = state(it);
  // Indeterminate counts only on an enabled button that is not pressed, and it then replaces
  // enabled, so the grey drawing path below is taken. Enabled + indeterminate becomes
  // indeterminate alone; with pressed added, the indeterminate bit is dropped instead.
  if ((st & TBS_INDETERMINATE) && (st & TBS_ENABLED) && !(st & TBS_PRESSED)) {
    st = static_cast<BYTE>(st & ~TBS_ENABLED);
  } else {
    st = static_cast<BYTE>(st & ~TBS_INDETERMINATE);
  }
  const bool pressed = st & TBS_PRESSED;
  const bool checked = st & TBS_CHECKED;
  const bool enabled = st & TBS_ENABLED;
  const bool indeterminate = st & TBS_INDETERMINATE;

  RECT face{x, y, x + W, y + H};
  HBRUSH grey = CreateSolidBrush(kFace);
  FillRect(dc, &face, grey);
  DeleteObject(grey);

  HPEN black = pen_of(kBlack), white = pen_of(kWhite), shadow = pen_of(kShadow);
  HGDIOBJ old_pen = SelectObject(dc, black);
  // The four border lines stop short of the corners, which keep the face grey and make the button
  // look rounded.
  line(dc, x + 1, y, x + W - 1, y);
  line(dc, x + 1, y + H - 1, x + W - 1, y + H - 1);
  line(dc, x, y + 1, x, y + H - 1);
  line(dc, x + W - 1, y + 1, x + W - 1, y + H - 1);
  if (pressed) {
    SelectObject(dc, shadow);
    line(dc, x + 1, y + 1, x + W - 1, y + 1);
    line(dc, x + 1, y + 1, x + 1, y + H - 1);
  } else {
    SelectObject(dc, white);
    line(dc, x + 1, y + 1, x + W - 2, y + 1);
    line(dc, x + 1, y + 1, x + 1, y + H - 2);
    SelectObject(dc, shadow);
    line(dc, x + W - 2, y + 1, x + W - 2, y + H - 1);
    line(dc, x + 1, y + H - 2, x + W - 1, y + H - 2);
    line(dc, x + W - 3, y + 2, x + W - 3, y + H - 2);
    line(dc, x + 2, y + H - 3, x + W - 2, y + H - 3);
  }
  // The pens can be deleted only once none of them is selected in the DC.
  SelectObject(dc, old_pen);
  DeleteObject(black);
  DeleteObject(white);
  DeleteObject(shadow);

  const bool pushed = checked || pressed;
  int g = glyph(it);
  // The second picture is the next glyph number. It is raised before strip_for runs, so the pair
  // may even lie in two strips.
  if ((style(it) & TBST_SECONDGLYPH) && pushed) ++g;
  // A pushed button draws its glyph one pixel further right and down, and the text box below moves
  // with it.
  const int gx = x + (pushed ? 4 : 3), gy = y + (pushed ? 4 : 3);
  // The glyph size follows from the button size: 24 by 22 gives 16 by 15. The same width is the
  // distance between columns in the strip.
  const int gw = W - 8, gh = H - 7;
  int column = 0;
  HBITMAP strip = strip_for(s, g, &column);
  // Without a usable strip the button keeps just its face and border; a text button's letters are
  // left out too.
  if (!strip || !select_strip(s, strip)) return;
  HDC src = shared().dc;
  const int src_x = column * gw;

  if (enabled) {
    BitBlt(dc, gx, gy, gw, gh, src, src_x, 0, SRCCOPY);
    if (style(it) & TBST_TEXT) {
      // For a raised 24 by 22 button at (0, 0) the box is (2, 8) to (21, 19), so the letters go
      // over the lower part of the glyph and must be drawn after it.
      RECT box{x + (pushed ? 3 : 2), y + (pushed ? 9 : 8), 0, 0};
      box.right = box.left + W - 5;
      box.bottom = box.top + H - 11;
      draw_letters(dc, label(it), box, kBlack);
    }
  }
  // A plain enabled button is finished; the mask below serves the disabled, indeterminate and
  // checked looks.
  if (enabled && !checked) return;

  // The mask: set where the glyph shows face grey or white.
  HDC mask = s.mem_dc;
  RECT all{0, 0, W, H};
  FillRect(mask, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  // Copying colour to monochrome sets the pixels that equal the source's background colour and
  // clears the rest. The first copy therefore marks face grey, and the second, with SRCPAINT, adds
  // white to it.
  SetBkColor(src, kFace);
  BitBlt(mask, 0, 0, gw, gh, src, src_x, 0, SRCCOPY);
  SetBkColor(src, kWhite);
  BitBlt(mask, 0, 0, gw, gh, src, src_x, 0, SRCPAINT);

  // From monochrome to colour, 0 bits take the text colour and 1 bits the background colour. Black
  // and white turn the mask into all-zero and all-one pixels, which the two pattern operations
  // rely on.
  SetTextColor(dc, kBlack);
  SetBkColor(dc, kWhite);
  if (!enabled) {
    HBRUSH brush = 0;
    HGDIOBJ old_brush = 0;
    // The engraved look: a white copy one pixel down and right, then the shadow-coloured one over
    // it. The order matters, since the grey must cover the white where they overlap. An
    // indeterminate button gets no white copy.
    if (!indeterminate) {
      brush = CreateSolidBrush(kWhite);
      old_brush = SelectObject(dc, brush);
      BitBlt(dc, gx + 1, gy + 1, gw, gh, mask, 0, 0, kPaintWhereClear);
      SelectObject(dc, old_brush);
      DeleteObject(brush);
    }
    brush = CreateSolidBrush(kShadow);
    old_brush = SelectObject(dc, brush);
    BitBlt(dc, gx, gy, gw, gh, mask, 0, 0, kPaintWhereClear);
    SelectObject(dc, old_brush);
    DeleteObject(brush);
  }
  if (checked || indeterminate) {
    // ANDing the mask with itself shifted by (1, 1) keeps a pixel set only if its upper left
    // neighbour was set too: (5, 5) needs (4, 4). The dither thus stays off the white copy that a
    // disabled button has there.
    if (checked) BitBlt(mask, 1, 1, gw, gh, mask, 0, 0, SRCAND);
    // This borrows the shared brush without taking it, so a user must hold it through
    // take_dither_brush; otherwise the pattern is left out.
    HBRUSH dither = shared().dither;
    if (dither) {
      SetBrushOrg(dc, 0, 0);
      HGDIOBJ old_brush = SelectObject(dc, dither);
      BitBlt(dc, gx, gy, gw, gh, mask, 0, 0, kPaintWhereSet);
      SelectObject(dc, old_brush);
    }
  }
}

void draw_spacer_sign(HDC dc, const RECT& r) {
  // The bracket arms are a third of the width but at least 3 pixels: 30 wide gives 10, 6 wide
  // gives 3.
  const int w = r.right - r.left, third = std::max(3, w / 3);
  const int top = r.top, bottom = r.bottom - 1;
  HPEN black = pen_of(kBlack), white = pen_of(kWhite), shadow = pen_of(kShadow);
  HGDIOBJ old = SelectObject(dc, black);
  // Left bracket opening right, right bracket opening left.
  const int lx = r.left, rx = r.right - 1;
  POINT left[4] = {{lx + third, top}, {lx, top}, {lx, bottom}, {lx + third, bottom}};
  POINT right[4] = {{rx - third, top}, {rx, top}, {rx, bottom}, {rx - third, bottom}};
  Polyline(dc, left, 4);
  Polyline(dc, right, 4);
  SelectObject(dc, white);
  line(dc, lx + 1, top + 1, lx + third, top + 1);
  line(dc, lx + 1, top + 1, lx + 1, bottom);
  SelectObject(dc, shadow);
  line(dc, rx - 1, top + 1, rx - 1, bottom);
  line(dc, rx - third, bottom - 1, rx, bottom - 1);
  SelectObject(dc, old);
  DeleteObject(black);
  DeleteObject(white);
  DeleteObject(shadow);
}

void paint(State& s) {
  PAINTSTRUCT ps;
  // BeginPaint and EndPaint run even when there is nothing to draw, because they clear the update
  // region; without them Windows would keep sending paint messages.
  HDC dc = BeginPaint(s.self, &ps);
  RECT client;
  GetClientRect(s.self, &client);
  if (!s.strips.empty()) {
    const int y = (client.bottom - s.h) / 2;
    for (int k = 0; k < static_cast<int>(s.items.size()); ++k) {
      const Item& it = s.items[k];
      RECT r, overlap;
      if (is_spacer(it) || !item_rect(s.items, k, s.w, s.h, &r)) continue;
      // Only the vertical position changes here: item_rect gives a fixed top, while the buttons
      // are centred in the client height. A height of 28 with h = 22 gives y = 3.
      OffsetRect(&r, 0, y - r.top);
      if (!IntersectRect(&overlap, &r, &ps.rcPaint)) continue;
      draw_button(s, dc, it, r.left, y);
    }
    if (!(s.flags & TBF_ARRANGING)) {
      HPEN frame = pen_of(GetSysColor(COLOR_WINDOWFRAME));
      HGDIOBJ old = SelectObject(dc, frame);
      line(dc, 0, client.bottom - 1, client.right, client.bottom - 1);
      SelectObject(dc, old);
      DeleteObject(frame);
    }
  }
  RECT overlap;
  // Just the repainted part of the mark is inverted again; the part outside still shows on screen
  // and a second inversion would erase it. It comes after the buttons, which would otherwise cover
  // it.
  if (!IsRectEmpty(&s.mark) && IntersectRect(&overlap, &s.mark, &ps.rcPaint))
    PatBlt(dc, overlap.left, overlap.top, overlap.right - overlap.left,
           overlap.bottom - overlap.top, DSTINVERT);
  EndPaint(s.self, &ps);
}

void place_mark(State& s, int k) {
  // s.mark must match what is inverted on screen, so the old mark is removed before the field
  // changes, here and in the move below.
  if (k == -1) {
    invert(s, s.mark);
    SetRectEmpty(&s.mark);
    return;
  }
  RECT now = mark_rect(s.items, k, s.w, s.h);
  // Leaving an unchanged mark alone avoids flicker while the mouse moves within one position.
  if (EqualRect(&now, &s.mark)) return;
  invert(s, s.mark);
  s.mark = now;
  invert(s, s.mark);
}

// A cursor of the system's size: the frame picture with the item's glyph
// (or the spacer picture) at (2, 2), a text button's letters below it.
HCURSOR make_drag_cursor(State& s, const Item& it) {
  Shared& sh = shared();
  const int cw = GetSystemMetrics(SM_CXCURSOR), ch = GetSystemMetrics(SM_CYCURSOR);
  HDC image = CreateCompatibleDC(0);
  HDC src = CreateCompatibleDC(0);
  HBITMAP xor_bmp = CreateBitmap(cw, ch, 1, 1, nullptr);
  HBITMAP and_bmp = CreateBitmap(cw, ch, 1, 1, nullptr);
  HCURSOR cursor = 0;
  // If one of the four objects cannot be made, the result is 0 and the cleanup at the end frees
  // those that were.
  if (image && src && xor_bmp && and_bmp) {
    RECT all{0, 0, cw, ch};
    HGDIOBJ old_image = SelectObject(image, and_bmp);
    // An AND mask of all ones with an XOR mask of all zeros is fully transparent, so the cursor
    // shows nothing where the frame pictures add nothing.
    FillRect(image, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    if (sh.frame_mask) {
      HGDIOBJ o = SelectObject(src, sh.frame_mask);
      BitBlt(image, 0, 0, cw, ch, src, 0, 0, SRCCOPY);
      SelectObject(src, o);
    }
    SelectObject(image, xor_bmp);
    FillRect(image, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    if (sh.frame) {
      HGDIOBJ o = SelectObject(src, sh.frame);
      BitBlt(image, 0, 0, cw, ch, src, 0, 0, SRCCOPY);
      SelectObject(src, o);
    }
    // The picture area is fixed at 16 by 15 whatever the button size, while the column offset
    // below still uses the strip's own glyph width, s.w - 8.
    const int gw = 16, gh = 15;
    if (is_spacer(it)) {
      HBITMAP pic = LoadBitmap(self_instance(), MAKEINTRESOURCE(kBmpSpacer));
      if (pic) {
        HGDIOBJ o = SelectObject(src, pic);
        BitBlt(image, 2, 2, gw, gh, src, 0, 0, SRCCOPY);
        SelectObject(src, o);
        DeleteObject(pic);
      }
    } else {
      int column = 0;
      HBITMAP strip = strip_for(s, glyph(it), &column);
      if (strip && select_strip(s, strip)) {
        // Face grey and white become the cursor's white, the rest black.
        HDC glyphs = sh.dc;
        SetBkColor(glyphs, kFace);
        // SRCAND combines the glyph with the frame picture already there, so pixels the frame left
        // black stay black.
        BitBlt(image, 2, 2, gw, gh, glyphs, column * (s.w - 8), 0, SRCAND);
      }
      if (style(it) & TBST_TEXT) {
        // The strip behind the letters is blacked out first, so the white text does not merge with
        // the glyph's lower rows.
        RECT box{2, 9, 22, 19};
        FillRect(image, &box, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        draw_letters(image, label(it), box, kWhite);
      }
    }
    SelectObject(image, old_image);
    // Rows of a monochrome bitmap are padded to 16 bits: a 32 by 32 cursor needs 4 bytes a row,
    // 128 in all. CreateCursor reads the same layout.
    std::vector<uint8_t> and_bits(static_cast<size_t>(((cw + 15) / 16) * 2 * ch));
    std::vector<uint8_t> xor_bits(and_bits.size());
    GetBitmapBits(and_bmp, static_cast<LONG>(and_bits.size()), and_bits.data());
    GetBitmapBits(xor_bmp, static_cast<LONG>(xor_bits.size()), xor_bits.data());
    // The hot spot is (6, 6). The cursor is not stored here, so it belongs to the caller.
    cursor = CreateCursor(self_instance(), 6, 6, cw, ch, and_bits.data(), xor_bits.data());
  }
  if (xor_bmp) DeleteObject(xor_bmp);
  if (and_bmp) DeleteObject(and_bmp);
  if (image) DeleteDC(image);
  if (src) DeleteDC(src);
  return cursor;
}

}  // namespace tb
