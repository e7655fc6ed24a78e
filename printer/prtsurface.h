// The print surface: what the renderer, the device part and the fonts ask
// of a printer. One surface is the real printer device context (a printer
// of the desktop's list: the PDF printer or a CUPS queue); another records
// every call for tests and benchmarks, with a fixed device and one
// fixed-pitch scalable face.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win/gdi.h"
#include "win/print.h"

namespace prt {

struct SurfaceOps {
  // Gets a device context for the printer (device, driver, port) with the
  // device mode; false when there is none.
  bool (*open)(void* ctx, const std::string& device, const std::string& driver,
               const std::string& port, const DEVMODE* mode);
  void (*close)(void* ctx);
  bool (*is_open)(void* ctx);
  // LOGPIXELSX/Y, GETPHYSPAGESIZE and GETPRINTINGOFFSET (0, 0 when the
  // escape fails).
  void (*metrics)(void* ctx, int& dpi_x, int& dpi_y, POINT& page, POINT& offset);
  // StartDoc: negative on failure.
  int (*start_doc)(void* ctx, const char* title);
  int (*end_doc)(void* ctx);
  int (*abort_doc)(void* ctx);
  // NEWFRAME: ends the page; below 0 on failure.
  int (*new_frame)(void* ctx);
  // ResetDC with the mode: false leaves the context as it was.
  bool (*reset)(void* ctx, const DEVMODE& mode);
  // Creates the font, selects it (deleting the one it replaces) and reads
  // its metrics; false when it could not be made.
  bool (*select_font)(void* ctx, const LOGFONT& lf, TEXTMETRIC& tm);
  // Selects the stock system font and deletes the printer font.
  void (*drop_font)(void* ctx);
  // EnumFonts: every face (face empty) or the sizes of one.
  void (*enum_fonts)(void* ctx, const char* face, FONTENUMPROC proc, LPARAM data);
  void (*text_out)(void* ctx, int x, int y, const uint8_t* text, int n);
  // PASSTHROUGH: the bytes unchanged; below 0 on failure.
  int (*pass_through)(void* ctx, const uint8_t* bytes, int n);
};

struct Surface {
  const SurfaceOps* ops = nullptr;
  void* ctx = nullptr;
};

// The printer device context of the desktop.
Surface gdi_surface();
// The device context behind the GDI surface, 0 when none.
HDC gdi_surface_dc();

// ---- recording surface ----------------------------------------------------

struct Recorded {
  enum Kind { Open, Close, StartDoc, EndDoc, AbortDoc, NewFrame, Reset, Font, Text, Pass } kind;
  int x = 0, y = 0;
  std::string text;  // Text: the characters; StartDoc: the title; Pass: the bytes
  LOGFONT lf{};      // Font: the font asked for; Text: the font in use
  DEVMODE mode{};    // Reset
};

struct Recorder {
  int dpi = 300;
  POINT page{2550, 3300};  // letter at 300 dpi
  POINT offset{0, 0};
  bool fail_open = false;
  int start_result = 1;
  bool open = false;
  bool in_doc = false;
  LOGFONT font{};
  std::vector<Recorded> calls;
  // The faces the recorder offers; none given: one "Mono", fixed pitch,
  // TrueType. A font's cell is the height asked for and its width the one
  // asked for or height * 3 / 5; a raster face lists its sizes (width,
  // height) when enumerated by name.
  struct Face {
    std::string name;
    uint8_t pitch_family = FIXED_PITCH | FF_MODERN;
    int type = TRUETYPE_FONTTYPE;
    std::vector<std::pair<int, int>> sizes;
    uint8_t charset = ANSI_CHARSET;
  };
  std::vector<Face> faces;
};

Surface recording_surface(Recorder& r);

}  // namespace prt
