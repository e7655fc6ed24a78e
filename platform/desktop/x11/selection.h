// The X CLIPBOARD selection, for the desktop's clipboard: while the program
// has put something on the clipboard we own CLIPBOARD and serve it to other
// programs (text as UTF8_STRING and STRING, a bitmap as image/png, and
// TARGETS); when another program owns it we fetch from that owner.
// Answers false (nothing there) when the X11 desktop is not in use.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace nbwin::desktop::xsel {

struct Content {
  bool has_text = false;
  std::string text;  // ANSI (1252), CR LF line ends
  bool has_image = false;
  std::vector<uint8_t> png;
  // Renders text and image the first time another program asks, so the
  // clipboard's promises are kept only when someone wants them.
  std::function<void(Content&)> fill;
};

// The X11 desktop is in use.
bool available();
// Takes CLIPBOARD and serves `content` until another program takes it.
// An empty content gives the selection up.
bool offer(const Content& content);
// CLIPBOARD is ours.
bool owned();
// Another program took CLIPBOARD from us (the desktop's clipboard then reads
// from the new owner): `fn` runs from the message loop.
void on_lost(void (*fn)());

// Fetch from the current owner (our own content when it is ours), waiting
// at most `timeout_ms` for its answer. Text comes as ANSI with CR LF line
// ends.
bool fetch_text(std::string& ansi, int timeout_ms = 2000);
bool fetch_png(std::vector<uint8_t>& png, int timeout_ms = 2000);
// The formats the owner offers (target names), empty when none answers.
std::vector<std::string> fetch_targets(int timeout_ms = 2000);

// Joins the desktop's clipboard to CLIPBOARD: what our programs put there
// is offered (CF_TEXT as text, CF_DIB as image/png), and what another
// program offers reads as CF_TEXT and CF_DIB. Done when the X11 desktop
// opens; again after a desktop reset (tests).
void bridge_clipboard();

// A packed 24-bit DIB of an image surface, and the surface of a packed DIB
// (null when malformed).
std::vector<uint8_t> dib_of(cairo_surface_t* surface);
cairo_surface_t* surface_of_dib(const std::vector<uint8_t>& dib);

// PNG of an image surface, and an RGB24 surface of PNG bytes (null when
// they are not a PNG).
std::vector<uint8_t> png_of(cairo_surface_t* surface);
cairo_surface_t* surface_of_png(const std::vector<uint8_t>& png);

}  // namespace nbwin::desktop::xsel
