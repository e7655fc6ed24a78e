/*
 * Turns the pad's INI file into a Pad of 130 slots and back, joins three binary tables into one
 * function table, and makes the edits to the slots. read_pad_file keeps a function button as a row
 * number found with FunctionTable::find, and write_pad_file turns that number back into its
 * keyword, so both need the same table. Slots may have gaps while a pad is edited; writing numbers
 * the sections without gaps, because reading stops at the first section that has no Rect. No
 * window is made or moved here.
 */
#include "jbpad.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "windows.h"

namespace jotboard {

namespace {

// Reads a fixed-width text field, which ends at a zero byte, after `max` bytes or at the row's
// end, so a field that fills its width needs no terminator.
std::string cstr(std::span<const uint8_t> row, size_t at, size_t max) {
  std::string s;
  for (size_t i = at; i < row.size() && i < at + max && row[i]; ++i) s.push_back(static_cast<char>(row[i]));
  return s;
}

std::string profile(const std::string& path, const std::string& section, const char* key, const char* def,
                    int size) {
  // One byte more than `size`, so that a value of `size` characters fits together with its
  // terminator.
  std::vector<char> buf(static_cast<size_t>(size) + 1, 0);
  GetPrivateProfileString(section.c_str(), key, def, buf.data(), size + 1, path.c_str());
  return buf.data();
}

}  // namespace

int FunctionTable::find(const std::string& keyword) const {
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].keyword == keyword) return static_cast<int>(i);
  return -1;
}

TableError build_function_table(std::span<const uint8_t> func1, std::span<const uint8_t> func2,
                                std::span<const uint8_t> keys, FunctionTable& out, std::string& bad_name) {
  out.rows.clear();
  if (func1.empty() || func2.empty() || keys.empty()) return TableError::Missing;
  auto row_of = [](std::span<const uint8_t> r) {
    FunctionRow f;
    f.keyword = cstr(r, 5, 15);
    f.word = static_cast<uint16_t>(r[20] | (r[21] << 8));
    f.display = cstr(r, 26, 42);
    return f;
  };
  for (size_t at = 0; at + kFunctionRow <= func1.size(); at += kFunctionRow) {
    FunctionRow f = row_of(func1.subspan(at, kFunctionRow));
    if (f.keyword.empty()) break;
    out.rows.push_back(f);
  }
  size_t key = 0;
  for (size_t at = 0; at + kFunctionRow <= func2.size(); at += kFunctionRow) {
    FunctionRow f = row_of(func2.subspan(at, kFunctionRow));
    if (f.keyword.empty()) break;
    if (key + kKeyRow > keys.size()) {
      bad_name = f.keyword;
      return TableError::Mismatch;
    }
    std::span<const uint8_t> k = keys.subspan(key, kKeyRow);
    // Every KB5250FUNC2 row uses up one key row, so both tables must list their names in the same
    // order.
    key += kKeyRow;
    std::string name = cstr(k, 0, 13);
    if (strcasecmp(name.c_str(), f.keyword.c_str()) != 0) {
      bad_name = name;
      return TableError::Mismatch;
    }
    f.word = static_cast<uint16_t>(k[13] | (k[14] << 8));
    out.rows.push_back(f);
  }
  return TableError::None;
}

// Reads from left to right and stops at the first number that does not parse: "5 7 x 9" over 10 10
// 100 100 gives 5 7 100 100, the 9 unread.
Rect4 parse_rect(const std::string& text, Rect4 def) {
  int v[4] = {def.x, def.y, def.w, def.h};
  const char* p = text.c_str();
  for (int& n : v) {
    while (*p == ' ' || *p == '\t') ++p;
    char* end = nullptr;
    long x = std::strtol(p, &end, 10);
    if (end == p) break;
    // Held to the signed 16-bit range before it is narrowed to int, so 70000 becomes 32767.
    n = static_cast<int>(std::clamp(x, -32768L, 32767L));
    p = end;
  }
  return {v[0], v[1], v[2], v[3]};
}

std::string format_rect(const Rect4& r) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d %d %d %d", r.x, r.y, r.w, r.h);
  return buf;
}

std::string button_section(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "Button%02d", n);
  return buf;
}

void read_pad_file(const std::string& path, const FunctionTable& table, int screen_w, int screen_h, Pad& pad) {
  pad.rect = parse_rect(profile(path, "Main", "Rect", "10 10 100 100", 40), Rect4{});
  if (pad.rect.x > screen_w) pad.rect.x = 0;
  if (pad.rect.y > screen_h) pad.rect.y = 0;
  pad.granularity = std::max<int>(1, static_cast<int>(GetPrivateProfileInt("Main", "Granularity", 1, path.c_str())));
  int slot = 0;
  // The table has 130 slots: a file with more sections keeps the first 130.
  for (; pad.file_exists && slot < kSlots; ++slot) {
    const std::string section = button_section(slot);
    std::string rect = profile(path, section, "Rect", "", 80);
    if (rect.empty()) break;
    PadButton b;
    b.in_use = true;
    Rect4 r = parse_rect(rect, Rect4{0, 0, 0, 0});
    b.x = r.x, b.y = r.y, b.w = r.w, b.h = r.h;
    b.name = profile(path, section, "Name", "", 80);
    b.type = static_cast<int>(GetPrivateProfileInt(section.c_str(), "Type", 0, path.c_str()));
    if (b.type < kText || b.type > kIcon) b.type = kText;
    b.info = profile(path, section, "Text", "", 80);
    std::string f = profile(path, section, "Function", "", 80);
    if (!f.empty() && f[0] == '[') {
      b.kind = kFunction;
      // A bracketed name that the table does not hold leaves -1, and the button then has no
      // function to send.
      b.function = table.find(f);
    } else {
      b.kind = kMacro;
      b.macro = f;
    }
    pad.buttons[static_cast<size_t>(slot)] = std::move(b);
  }
  for (; slot < kSlots; ++slot) pad.buttons[static_cast<size_t>(slot)] = PadButton{};
}

void write_pad_main(const std::string& path, const Rect4& rect, int granularity) {
  WritePrivateProfileString("Main", "Rect", format_rect(rect).c_str(), path.c_str());
  WritePrivateProfileString("Main", "Granularity", std::to_string(granularity).c_str(), path.c_str());
}

void write_pad_file(const std::string& path, Pad& pad, const FunctionTable& table, const Rect4& rect,
                    bool buttons) {
  write_pad_main(path, rect, pad.granularity);
  pad.file_exists = true;
  if (!buttons) return;
  int n = 0;
  for (PadButton& b : pad.buttons) {
    if (!b.in_use) continue;
    // Slots 0, 2 and 5 in use become Button00, Button01 and Button02; the slots in memory keep
    // their places.
    const std::string s = button_section(n++);
    WritePrivateProfileString(s.c_str(), "Name", b.name.c_str(), path.c_str());
    WritePrivateProfileString(s.c_str(), "Type", std::to_string(b.type).c_str(), path.c_str());
    WritePrivateProfileString(s.c_str(), "Text", b.info.c_str(), path.c_str());
    WritePrivateProfileString(s.c_str(), "Rect", format_rect({b.x, b.y, b.w, b.h}).c_str(), path.c_str());
    std::string f;
    if (b.kind == kMacro)
      f = b.macro;
    else if (b.function >= 0 && b.function < static_cast<int>(table.rows.size()))
      f = table.rows[static_cast<size_t>(b.function)].keyword;
    WritePrivateProfileString(s.c_str(), "Function", f.c_str(), path.c_str());
    b.picture.reset();  // the restart loads it again at its size
  }
  // Sections left from earlier contents go, so the file holds exactly these.
  for (; n < kSlots; ++n) {
    const std::string s = button_section(n);
    // A null key name asks for the section's key names, and a few bytes are enough to learn
    // whether there are any.
    char keys[8] = {};
    if (GetPrivateProfileString(s.c_str(), nullptr, "", keys, sizeof keys, path.c_str()) > 0)
      WritePrivateProfileString(s.c_str(), nullptr, nullptr, path.c_str());
  }
}

int first_free_slot(const Pad& pad) {
  for (int i = 0; i < kSlots; ++i)
    if (!pad.buttons[static_cast<size_t>(i)].in_use) return i;
  return -1;
}

int new_button(Pad& pad, int strip_top) {
  int slot = first_free_slot(pad);
  if (slot < 0) return -1;
  PadButton b;
  b.in_use = true;
  b.selected_look = true;
  b.x = 0;
  b.y = strip_top - kNewSize;
  b.w = b.h = kNewSize;
  pad.buttons[static_cast<size_t>(slot)] = b;
  return slot;
}

int copy_button(Pad& pad, int source, int strip_top) {
  if (source < 0 || source >= kSlots || !pad.buttons[static_cast<size_t>(source)].in_use) return -1;
  int slot = first_free_slot(pad);
  if (slot < 0) return -1;
  PadButton& src = pad.buttons[static_cast<size_t>(source)];
  // The copy takes over the selected look; the caller still has to rebuild the source's window
  // without its sizing frame.
  src.selected_look = false;
  PadButton b;
  b.name = src.name;
  b.info = src.info;
  b.type = src.type;
  b.w = src.w;
  b.h = src.h;
  b.function = src.function;
  b.kind = src.kind;
  b.macro = src.macro;
  b.picture = src.picture;
  b.in_use = true;
  b.selected_look = true;
  b.x = 0;
  b.y = strip_top - kNewSize;
  pad.buttons[static_cast<size_t>(slot)] = b;
  return slot;
}

void delete_button(Pad& pad, int slot) {
  if (slot < 0 || slot >= kSlots) return;
  // The file is rewritten whole when editing ends; removing a section now
  // would leave a gap that ends the reader early.
  pad.buttons[static_cast<size_t>(slot)] = PadButton{};
}

std::array<PadButton, kSlots> undo_copy(const Pad& pad) {
  std::array<PadButton, kSlots> copy = pad.buttons;
  for (PadButton& b : copy) {
    // Pictures and window handles belong to the live pad: after an undo the pictures load again
    // from their files and the windows are made anew.
    b.picture.reset();
    b.window = 0;
  }
  return copy;
}

// Rounds down to the grid, so 17 on a grid of 5 gives 15; a grid below 1 counts as 1, which also
// keeps the division valid.
int snap(int v, int g) {
  if (g < 1) g = 1;
  if (v < 0) return 0;
  return g * (v / g);
}

// Three frames rounded up to the grid, plus the frame on both sides. With a frame of 4 a grid of 1
// gives 12 + 8 = 20, and a grid of 5 gives 15 + 8 = 23; adding 0.99 before floor does the rounding
// up.
int min_button_side(int frame, int g) {
  if (g < 1) g = 1;
  return g * static_cast<int>(std::floor(3.0 * frame / g + 0.99)) + 2 * frame;
}

// The window must reach the farthest right and bottom edges of the buttons in use. One 38 x 38
// button at 0, 0 with frames of 4, a menu of 18 and a strip of 22 needs 46 x 87.
Size2 pad_min_track(const Pad& pad, int frame_x, int frame_y, int menu_h, int strip_h) {
  Size2 s{20, 20};
  for (const PadButton& b : pad.buttons) {
    if (!b.in_use) continue;
    s.cx = std::max(s.cx, b.x + b.w + 2 * frame_x);
    s.cy = std::max(s.cy, strip_h + b.y + b.h + 2 * frame_y + menu_h + 1);
  }
  return s;
}

}  // namespace jotboard
