// The button pad's model: the 5250 function table, the 130 button records,
// the pad file "Jotboard.INI", and the edits (New, Copy, Delete, the undo
// copy, the grid).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "jbimage.h"

namespace jotboard {

constexpr int kSlots = 130;
constexpr int kNoButton = 255;
constexpr int kNewSize = 38;  // a new button's side, and how much New and Copy grow the pad

// ---- 5250 function table --------------------------------------------------
// Rows of 68 bytes: keyword at 5, function word at 20, display name at 26.
constexpr size_t kFunctionRow = 68;
constexpr size_t kKeyRow = 15;

struct FunctionRow {
  std::string keyword;
  std::string display;
  uint16_t word = 0;
};
struct FunctionTable {
  std::vector<FunctionRow> rows;
  // The row whose keyword equals `keyword` exactly, -1 for none.
  int find(const std::string& keyword) const;
};
enum class TableError { None, Missing, Mismatch };
// KB5250FUNC1 rows up to the first empty keyword, then the KB5250FUNC2 rows,
// each paired with the next KB5250FUNC2KEYS row (the names must match
// ignoring case: else Mismatch with the name in `bad_name`), whose value
// becomes the row's function word.
TableError build_function_table(std::span<const uint8_t> func1, std::span<const uint8_t> func2,
                                std::span<const uint8_t> keys, FunctionTable& out, std::string& bad_name);

// ---- Buttons ----------------------------------------------------------------
enum ButtonType { kText = 0, kBitmap = 1, kIcon = 2 };
enum ButtonKind { kFunction = 0, kMacro = 1 };

struct PadButton {
  std::string name;  // label, or the picture file's path (at most 80)
  int type = kText;
  std::optional<Dib> picture;  // scaled to the button's inside
  std::string info;            // information strip text (at most 80)
  int x = 0, y = 0, w = 0, h = 0;
  int function = -1;  // row of the function table
  std::string macro;  // macro file (at most 80)
  int kind = kFunction;
  bool in_use = false;
  bool selected_look = false;
  uint16_t window = 0;
};

struct Rect4 {
  int x = 10, y = 10, w = 100, h = 100;
  bool operator==(const Rect4&) const = default;
};

struct Pad {
  std::array<PadButton, kSlots> buttons;
  Rect4 rect;  // the pad window in screen pixels (view mode)
  int granularity = 1;
  bool file_exists = false;
};

// "x y w h"; missing or bad numbers keep the values given.
Rect4 parse_rect(const std::string& text, Rect4 def);
std::string format_rect(const Rect4& r);
std::string button_section(int n);  // "Button%02d"

// Reads [Main] and the button sections (stopping at the first section
// without Rect, and after the last slot). An x beyond the screen's width or
// a y beyond its height becomes 0. Pictures are not loaded here.
void read_pad_file(const std::string& path, const FunctionTable& table, int screen_w, int screen_h, Pad& pad);
// [Main] Rect (`rect`) and Granularity; with `buttons`, every button in use
// in slot order as Button00, Button01, ..., and no section beyond them.
void write_pad_main(const std::string& path, const Rect4& rect, int granularity);
void write_pad_file(const std::string& path, Pad& pad, const FunctionTable& table, const Rect4& rect,
                    bool buttons);

// ---- Edits -------------------------------------------------------------------
// First free slot, -1 when all are in use.
int first_free_slot(const Pad& pad);
// A new empty button 38 x 38 at x 0, 38 pixels above the strip's top;
// selected look, in use. -1 when the table is full.
int new_button(Pad& pad, int strip_top);
// A copy of `source` (name, information, type, size, function; and its
// macro, so that a macro button's copy plays the same file) placed as New
// places a button. -1 when the source is not in use or the table is full.
int copy_button(Pad& pad, int source, int strip_top);
void delete_button(Pad& pad, int slot);
// The undo copy: the table without pictures.
std::array<PadButton, kSlots> undo_copy(const Pad& pad);

// Grid: g x floor(v / g), never below 0.
int snap(int v, int g);
// The smallest side of a button with a sizing frame of `frame` pixels.
int min_button_side(int frame, int g);
// Smallest tracking size of the pad window.
struct Size2 {
  int cx = 0, cy = 0;
};
Size2 pad_min_track(const Pad& pad, int frame_x, int frame_y, int menu_h, int strip_h);

}  // namespace jotboard
