// The status line of a display session: six bitmap boxes (window fit,
// session available, keyboard, message waiting, insert, macro) and two text
// panels (cursor or mouse position, or the transfer block count; the host
// system name) in the bottom band of the session window, in the 3-D look of
// the desktop's buttons; and the hit test of client points against boxes,
// panels and screen cells.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "s5250pnt.h"

// The 17 status bitmaps, in the order of their names.
enum StatusBitmap : int {
  kBmNoopt, kBmOptimize, kBmSysavail, kBmSysna, kBmInputok, kBmInputinh, kBmKbbuff,
  kBmIikbbuff, kBmMsgwait, kBmMsgnw, kBmInsmode, kBmOvrmode, kBmNomacro, kBmKbplay,
  kBmKbppas, kBmKbrcrd, kBmKbrpas, kStatusBitmaps
};
extern const std::array<const char*, kStatusBitmaps> kStatusBitmapNames;

struct StatusState {
  HINSTANCE instance = 0;                  // where the bitmaps come from
  std::array<HBITMAP, kStatusBitmaps> bitmaps{};
  HFONT font = 0;                          // status font (0: the stock variable font)
  int char_w = 0;                          // its average character width (0: measured)
  std::string system_name;                 // host system name of the profile
  bool tn5250 = false;                     // the session runs over TN5250
};
StatusState& status_state();
// Loads the bitmaps from `instance` (a missing one stays 0 and its box is
// drawn empty); status_release frees them.
void status_load_bitmaps(HINSTANCE instance);
void status_release();

// What the status line asks of the session; every entry starts as "not
// available" (no indicators, no transfer).
struct StatusPorts {
  // Status indicator flags, 0x01 keys waiting.
  uint8_t (*indicators)(void* user) = [](void*) -> uint8_t { return 0; };
  // The host file transfer's block count, -1 when none runs.
  int (*transfer_blocks)(void* user) = [](void*) { return -1; };
};
// `ports` must outlive the connection; nullptr: not available.
void status_connect_ports(const StatusPorts* ports, void* user);
// The transfer's block count the position panel shows instead of the
// position (-1: none runs).
int status_transfer_blocks();

// What the boxes show.
struct StatusInputs {
  bool maximised = false, auto_size = false;
  bool available = false;
  bool inhibited = false, keys_waiting = false;
  bool message_waiting = false;
  bool insert = false;
  int macro = 0;                           // 0 none, 1 plays, 2 plays paused, 3 records, 4 records paused
};
StatusInputs status_inputs();
// The bitmap of box 1-6 for these inputs.
StatusBitmap status_bitmap_for(int box, const StatusInputs& in);

// Hit test.
enum : int { kHitCell = 0, kHitPosition = 7, kHitSystemName = 8, kHitNothing = 255 };
struct StatusGeometry {
  int client_w = 0, client_h = 0;          // W, H
  int status_h = 19, box_w = 19, char_w = 8;  // S, w, c
  PaintCellGeometry cells;
};
struct StatusHit {
  int kind = kHitNothing, row = 0, col = 0;
  bool operator==(const StatusHit&) const = default;
};
StatusHit status_hit_test(const StatusGeometry& g, int x, int y);
StatusGeometry status_geometry();
StatusHit HitTestPoint(POINT pt);

// Drawing.
void PaintStatusLine(HDC dc);
void DrawStatusIndicator(int box);
void DrawPositionField(int row, int col);
void DrawSystemNamePanel();
// Frames: each draws its frame on `r` and shrinks `r` to what is left inside.
void DrawRaisedBox(HDC dc, RECT& r);
void DrawRaisedSizeBox(HDC dc, RECT& r);
void DrawPressedBox(HDC dc, RECT& r);
void DrawPressedLook(HDC dc, RECT& r);
void DrawSunkenPanel(HDC dc, RECT& r);
void DrawPanelText(HDC dc, const RECT& r, int x_offset, const char* text);
// The whole band: boxes, both panels (position of the cursor).
void paint_status_line_dc(HDC dc);
// The same through a DC of the session window.
void paint_refresh_status();
