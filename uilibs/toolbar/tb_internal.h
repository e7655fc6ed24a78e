// What the toolbar library's files share: the button byte image, the
// per-toolbar state, the library's shared objects, the geometry and the
// tooltip timing (pure functions, so the rules can be tested alone).
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "toolbar.h"
#include "win/types.h"

namespace tb {

// ---- one button ------------------------------------------------------------
using Item = std::array<uint8_t, TBI_SIZE>;

inline uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

inline uint16_t glyph(const Item& it) { return get16(&it[TBI_GLYPH]); }
inline uint16_t command(const Item& it) { return get16(&it[TBI_COMMAND]); }
inline uint8_t state(const Item& it) { return it[TBI_STATE]; }
inline uint8_t style(const Item& it) { return it[TBI_STYLE]; }
inline const char* label(const Item& it) { return reinterpret_cast<const char*>(&it[TBI_LABEL]); }
inline const char* description(const Item& it) {
  return reinterpret_cast<const char*>(&it[TBI_DESCRIPTION]);
}
inline const char* group(const Item& it) { return reinterpret_cast<const char*>(&it[TBI_GROUP]); }
inline bool is_spacer(const Item& it) { return (style(it) & TBST_SPACER) != 0; }
inline bool is_hidden(const Item& it) { return (state(it) & TBS_HIDDEN) != 0; }

// Copies one record in from caller or file bytes; every text field ends in
// a NUL whatever the bytes held, so nothing reads past its field.
Item item_from(const uint8_t* bytes);
void terminate_texts(Item& it);
// Puts a text into a field of `size` bytes, cut to size - 1 characters.
void put_text(Item& it, int offset, int size, const char* text);
Item make_item(int command, int glyph, const char* label, const char* description,
               const char* group, int state, int style);

// ---- scheme blocks ------------------------------------------------------------
// A shareable moveable global block of 37 + 146 n bytes; 0 when memory fails.
HGLOBAL make_scheme_block(const char* name, std::span<const Item> items);
// The block's buttons; false when it cannot be locked or its count claims
// more records than its size holds.
bool read_scheme_block(HGLOBAL block, std::vector<Item>& items, std::string* name = nullptr);

// ---- geometry ---------------------------------------------------------------
// How far an item moves the next one right (0 for a hidden item).
int advance(const Item& it, int w);
// Item k's rectangle; false when there is none (past the end, hidden).
bool item_rect(std::span<const Item> items, int k, int w, int h, RECT* r);
// The item under (x, y): its position; the complement of a spacer's
// position outside arranging mode; the complement of the count past the
// last item; -1 for nothing.
int hit_test(std::span<const Item> items, int w, int h, int x, int y, bool arranging);
// A drop this far out of the toolbar removes the dragged button.
bool far_outside(int x, int y, int client_w, int client_h);
// The insertion mark for position k (k at or past the count: after the
// last item); empty when there is nowhere to put it.
RECT mark_rect(std::span<const Item> items, int k, int w, int h);
// Radio groups: the run of consecutive TBST_RADIO items holding k.
void radio_run(std::span<const Item> items, int k, int* first, int* last);

// ---- tooltip timing -------------------------------------------------------------
enum TipState { kTipIdle = 0, kTipFirstWait = 1, kTipShortWait = 2, kTipShown = 3 };
constexpr int kTipFirstDelay = 700;
constexpr int kTipNextDelay = 100;

// What one call of the timing asks the window side to do.
struct TipActions {
  bool start_timer = false;
  bool stop_timer = false;
  bool show = false;  // show the tooltip for the position
  bool hide = false;
};
// Shared by all toolbars: the last position seen and when the wait began.
struct TipShared {
  int last_pos = -1;
  DWORD wait_start = 0;
};
// One step: `pos` the position under the cursor (-1 off the toolbar, -2 on
// it but on no item), `tick` a timer call rather than a mouse move.
// `timer_ok` says whether a timer could be started.
TipActions tooltip_step(int& tip_state, TipShared& shared, int pos, bool tick,
                        bool parent_active, DWORD now, bool timer_ok = true);

// Where the tooltip goes: `cursor` and `button` (top) in screen
// coordinates, its size, the screen size.
POINT tooltip_place(POINT cursor, int button_top, int width, int height, int screen_w,
                    int screen_h);

// ---- editor helpers ---------------------------------------------------------------
// Blanks cut at both ends.
std::string trim_blanks(const std::string& s);
// Case-insensitive equality of two ANSI texts.
bool same_text(const char* a, const char* b);
// Catalogue order: spacers first, then by label ignoring case.
int compare_entries(const Item& a, const Item& b);

}  // namespace tb

// ---- the window side -----------------------------------------------------------
namespace tb {

// Texts, cursors and bitmaps of the library's own resources.
enum : UINT {
  kTxtHelpLine = 25001,
  kTxtSpaceLabel = 25002,
  kTxtSpaceDescription = 25003,
  kTxtDifficulty = 25010,
  kTxtCaption = 11501,
  kTxtProtectedPrompt = 16655,
  kTxtNamePrompt = 16656,
  kTxtSample = 25020,
  kCurMove = 11975,
  kCurNoDrop = 11976,
  kCurRemove = 11977,
  kCurNotifyDown = 11810,
  kBmpDragFrame = 301,
  kBmpDragMask = 302,
  kBmpSpacer = 303,
};

// Status codes of the "internal difficulty" box.
enum : int {
  kErrListGlyphs = 1,
  kErrPreviewOpen = 2,
  kErrPreviewApply = 3,
  kErrNoDc = 5,
  kErrNoBitmap = 6,
  kErrButtonBitmap = 9,
};

constexpr UINT kTooltipTimer = 100;
constexpr UINT kTooltipTick = 50;

struct GlyphStrip {
  int count = 0;
  HINSTANCE instance = 0;  // 0: `bitmap` is a bitmap handle the caller owns
  UINT bitmap = 0;
  HBITMAP loaded = 0;
};

struct SchemeEntry {
  std::string name;  // at most 32 characters
  bool protect = false;
};

struct State {
  HWND self = 0;
  HWND owner = 0;
  UINT message = 0;
  WORD reserved1 = 0;
  WORD reserved2 = 10;
  BYTE flags = 0;
  int w = 24, h = 22;
  HGLOBAL catalogue = 0;
  int catalogue_count = 0;
  std::vector<SchemeEntry> schemes;
  bool modified = false;
  HDC mem_dc = 0;  // with `mono`, one button's mask
  HBITMAP mono = 0;
  HBITMAP mono_old = 0;
  LPSTR group_buf = nullptr;
  LPSTR scheme_buf = nullptr;
  HWND tooltip = 0;
  int tip_state = kTipIdle;
  bool timer_on = false;
  int pressed = -1;
  HWND notify2 = 0;
  std::vector<GlyphStrip> strips;
  std::vector<Item> items;
  // Arranging.
  RECT mark{0, 0, 0, 0};
  HCURSOR drag_cursor = 0;
  HCURSOR shown = 0;
};

// Objects every toolbar of the process shares, made with the first one.
struct Shared {
  int uses = 0;
  HDC dc = 0;  // glyph strips are selected here for drawing
  HBITMAP dc_old = 0;
  int dc_strip_owner = 0;  // which toolbar's strip is selected (its window)
  int dc_strip = -1;
  HBRUSH grey = 0;
  Item spacer{};
  HCURSOR cur_move = 0, cur_nodrop = 0, cur_remove = 0, cur_down = 0;
  HBITMAP frame = 0, frame_mask = 0;
  HFONT tip_font = 0;
  int dither_uses = 0;
  HBRUSH dither = 0;
  TipShared tip;
  // The editor's drag from its list.
  bool list_drag = false;
  Item dragged{};
  HCURSOR before_nodrop = 0;
  int editors_open = 0;
};

Shared& shared();
HINSTANCE self_instance();
bool ensure_classes();
State* state_of(HWND toolbar);
std::string own_text(UINT id);
void difficulty_box(HWND owner, int code);

// Buttons: insertion (spacers get their texts), whole replacement.
bool insert_items(State& s, int pos, std::span<const Item> items);
bool replace_items(State& s, std::span<const Item> items);
void redraw_item(State& s, int k);
void redraw_all(State& s);
int add_strip(State& s, int count, HINSTANCE instance, UINT bitmap);

// Painting (tb_paint.cpp).
void paint(State& s);
void draw_button(State& s, HDC dc, const Item& it, int x, int y);
void draw_spacer_sign(HDC dc, const RECT& r);
void place_mark(State& s, int k);
HCURSOR make_drag_cursor(State& s, const Item& it);
HBRUSH take_dither_brush();
void release_dither_brush();
void release_strip_bitmaps(State& s);
bool can_draw_glyphs(State& s);

// Editor (tb_editor.cpp).
int run_editor(State& s, LPSTR group, LPSTR scheme);

}  // namespace tb
