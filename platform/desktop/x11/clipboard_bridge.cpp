// The desktop's clipboard and the X CLIPBOARD selection as one: the
// clipboard store's provider on one side, the selection on the other.
// Text travels as CF_TEXT (1252), pictures as CF_DIB; bitmaps held as
// CF_BITMAP stay with our programs, as the store decides.
#include <X11/Xlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "desktop/x11/selection.h"
#include "desktop/x11/x11_internal.h"
#include "gdi/image.h"
#include "user/clipboard.h"
#include "win/clipboard.h"

namespace nbwin::desktop::xsel {
namespace {

bool has(const std::vector<UINT>& formats, UINT f) {
  for (UINT x : formats)
    if (x == f) return true;
  return false;
}

// Our programs changed the clipboard: CLIPBOARD is ours, rendered when asked.
void changed(void*, const std::vector<UINT>& formats) {
  Content ours;
  ours.has_text = has(formats, CF_TEXT);
  ours.has_image = has(formats, CF_DIB);
  if (ours.has_text || ours.has_image) {
    // The closure is only stored here: offer() keeps it in the content, and the first request for
    // text or a picture runs it. A format that fails to render has its flag dropped, so the
    // request for it is refused.
    ours.fill = [](Content& c) {
      std::vector<uint8_t> bytes;
      if (c.has_text && clipboard::render_bytes(CF_TEXT, bytes)) {
        size_t n = 0;
        while (n < bytes.size() && bytes[n]) ++n;  // up to the NUL
        // The bytes 'a', 'b', 0, 'x' stop the scan at n = 2, so only "ab" is kept.
        c.text.assign(reinterpret_cast<const char*>(bytes.data()), n);
      } else {
        c.has_text = false;
      }
      // The buffer may still hold the text, so it is emptied before the picture is rendered into
      // it.
      bytes.clear();
      cairo_surface_t* s = nullptr;
      if (c.has_image && clipboard::render_bytes(CF_DIB, bytes)) s = surface_of_dib(bytes);
      if (s) {
        c.png = png_of(s);
        cairo_surface_destroy(s);
      }
      c.has_image = !c.png.empty();
    };
  }
  // This runs with neither format set too: offer() then gives up the selection if we hold it.
  offer(ours);
}

// Fetches one format from the selection for the store. Text gets the closing NUL that CF_TEXT
// carries, so "ab" becomes 3 bytes; a PNG is decoded to a surface and written out again as a DIB.
bool render(void*, UINT format, std::vector<uint8_t>& out) {
  if (format == CF_TEXT) {
    std::string text;
    if (!fetch_text(text)) return false;
    out.assign(text.begin(), text.end());
    out.push_back(0);
    return true;
  }
  if (format == CF_DIB) {
    std::vector<uint8_t> png;
    if (!fetch_png(png)) return false;
    cairo_surface_t* s = surface_of_png(png);
    if (!s) return false;
    out = dib_of(s);
    cairo_surface_destroy(s);
    return !out.empty();
  }
  return false;
}

// Another program holds CLIPBOARD: the store lists what it offers.
void outside() {
  std::vector<std::string> targets = fetch_targets(1000);
  std::vector<UINT> formats;
  for (const std::string& t : targets) {
    // Several target names stand for the same text, so has() keeps CF_TEXT from being listed
    // twice.
    if ((t == "UTF8_STRING" || t == "STRING" || t == "TEXT" ||
         t == "text/plain;charset=utf-8") &&
        !has(formats, CF_TEXT))
      formats.push_back(CF_TEXT);
    if (t == "image/png" && !has(formats, CF_DIB)) formats.push_back(CF_DIB);
  }
  clipboard::take_outside(formats);
}

void wr16(std::vector<uint8_t>& v, size_t at, uint16_t x) {
  v[at] = static_cast<uint8_t>(x & 0xFF);
  v[at + 1] = static_cast<uint8_t>(x >> 8);
}
void wr32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>((x >> (8 * i)) & 0xFF);
}

}  // namespace

void bridge_clipboard() {
  if (!available()) return;
  clipboard::Provider p;
  p.changed = &changed;
  p.render = &render;
  clipboard::set_provider(&p);
  on_lost(&outside);
  Display* d = x11::conn().dpy;
  Window owner = XGetSelectionOwner(d, x11::atom("CLIPBOARD"));
  // An owner that was there before us causes no SelectionClear here, so its formats are fetched at
  // once.
  if (owner != None && owner != x11::conn().helper) outside();
}

std::vector<uint8_t> dib_of(cairo_surface_t* s) {
  std::vector<uint8_t> out;
  if (!s || cairo_image_surface_get_format(s) == CAIRO_FORMAT_INVALID) return out;
  cairo_surface_flush(s);
  int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  if (w <= 0 || h <= 0) return out;
  // DIB rows are padded to 4 bytes: w = 5 needs 15 bytes, and 15 + 3 = 18 is masked down to 16.
  size_t stride = (static_cast<size_t>(w) * 3 + 3) & ~size_t{3};
  // The zero fill also supplies the row padding and the header fields not written below, such as
  // the compression, where 0 is BI_RGB.
  out.assign(40 + stride * h, 0);
  wr32(out, 0, 40);
  wr32(out, 4, static_cast<uint32_t>(w));
  wr32(out, 8, static_cast<uint32_t>(h));
  wr16(out, 12, 1);
  wr16(out, 14, 24);
  wr32(out, 20, static_cast<uint32_t>(stride * h));
  const uint8_t* data = cairo_image_surface_get_data(s);
  int sstride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < h; ++y) {
    const uint32_t* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * sstride);
    uint8_t* dst = out.data() + 40 + stride * (h - 1 - y);  // bottom row first
    for (int x = 0; x < w; ++x) {
      // A DIB stores blue, green, red: the pixel 0x00112233 is written as 33 22 11.
      dst[x * 3] = row[x] & 0xFF;
      dst[x * 3 + 1] = (row[x] >> 8) & 0xFF;
      dst[x * 3 + 2] = (row[x] >> 16) & 0xFF;
    }
  }
  return out;
}

cairo_surface_t* surface_of_dib(const std::vector<uint8_t>& dib) {
  gdi::DibImage img;
  if (dib.size() < 4 || !gdi::parse_packed_dib(dib.data(), dib.size(), img)) return nullptr;
  // The copy below trusts width and height, so the pixel count must match them exactly.
  if (img.width <= 0 || img.height <= 0 ||
      img.pixels.size() != static_cast<size_t>(img.width) * img.height)
    return nullptr;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, img.width, img.height);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  uint8_t* data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  // Copied row by row because cairo chooses its own stride, which need not equal width * 4.
  for (int y = 0; y < img.height; ++y)
    std::memcpy(data + static_cast<size_t>(y) * stride, &img.pixels[static_cast<size_t>(y) * img.width],
                static_cast<size_t>(img.width) * 4);
  cairo_surface_mark_dirty(s);
  return s;
}

}  // namespace nbwin::desktop::xsel
