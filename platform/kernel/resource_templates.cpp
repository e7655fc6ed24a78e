// Parsers of MENU, MENUEX, ACCELERATORS, DIALOG and DIALOGEX templates in
// the layouts windres writes. A small reader carries the position and
// refuses every read that would pass the end, so each parser is a plain
// walk over the fields.
#include <array>

#include "kernel/ansicase.h"
#include "kernel/codepage.h"
#include "kernel/templates.h"

namespace nbwin::res {
namespace {

// Decodes binary menu, accelerator and dialog templates into plain structures. Each public parser
// resets its output, wraps the bytes in a Reader and consumes the fields strictly in stored order,
// because the position of a field depends on the lengths of those before it. Menus recurse once
// per popup level, while dialogs loop over a stored item count. A false result can leave the
// output partly filled, so callers should use it only after true.
constexpr int kMaxMenuDepth = 16;
constexpr uint16_t kMfPopup = 0x0010;
constexpr uint16_t kMfEnd = 0x0080;
constexpr uint32_t kMftSeparator = 0x0800;
constexpr uint32_t kDsSetFont = 0x0040;

// Cursor over borrowed bytes. Every method keeps at <= b.size(), which the unsigned subtractions
// in the bounds checks depend on; code that moves `at` directly must check first.
struct Reader {
  std::span<const uint8_t> b;
  size_t at = 0;

  bool u8(uint8_t& v) {
    if (b.size() - at < 1) return false;
    v = b[at++];
    return true;
  }
  bool u16(uint16_t& v) {
    if (b.size() - at < 2) return false;
    v = static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
    at += 2;
    return true;
  }
  bool u32(uint32_t& v) {
    uint16_t lo, hi;
    // All four bytes are checked up front, so a short read does not consume the low half.
    if (b.size() - at < 4 || !u16(lo) || !u16(hi)) return false;
    v = lo | (static_cast<uint32_t>(hi) << 16);
    return true;
  }
  bool i16(int& v) {
    uint16_t u;
    if (!u16(u)) return false;
    // The cast restores the sign: 0xFFFF becomes -1.
    v = static_cast<int16_t>(u);
    return true;
  }
  // A NUL-ended UTF-16 string, in ANSI.
  bool sz(std::string& out) {
    std::u16string text;
    for (;;) {
      uint16_t c;
      if (!u16(c)) return false;
      if (c == 0) break;
      text += static_cast<char16_t>(c);
    }
    out = cp::utf16le_to_ansi(text);
    return true;
  }
  // 0x0000 (none), 0xFFFF + ordinal, or a string.
  bool sz_or_ord(Id& out) {
    out = Id{};
    if (b.size() - at < 2) return false;
    // Peeks without advancing, since this word may be the first character of a string. A zero word
    // falls through to sz, which consumes it as the terminator and leaves an empty name with
    // ordinal 0.
    uint16_t first = static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
    if (first == 0xFFFF) {
      at += 2;
      return u16(out.ordinal);
    }
    return sz(out.name);
  }
  // Alignment is relative to the start of the template. Padding after the
  // last field may be missing; the next read then fails.
  bool align4() {
    size_t to = (at + 3) & ~static_cast<size_t>(3);
    // Clamping preserves at <= b.size(): with 6 bytes and at 5, the target 8 becomes 6. The
    // constant true result lets the call sit in the || chains.
    at = to > b.size() ? b.size() : to;
    return true;
  }
};

// Reads one level of a MENU template, up to and including the item that carries kMfEnd. Nesting
// comes from the data, so the depth limit is what bounds the recursion.
bool menu_items(Reader& r, std::vector<MenuItem>& out, int depth) {
  if (depth > kMaxMenuDepth) return false;
  for (;;) {
    MenuItem item;
    uint16_t flags;
    if (!r.u16(flags)) return false;
    // A popup stores no id; reading one would take the first character of its text instead.
    if (!(flags & kMfPopup)) {
      uint16_t id;
      if (!r.u16(id)) return false;
      item.id = id;
    }
    if (!r.sz(item.text)) return false;
    item.flags = static_cast<uint16_t>(flags & ~kMfEnd);
    // A plain item with zero id and empty text counts as a separator whether its flags are 0 or
    // just 0x0800.
    item.separator = !(flags & kMfPopup) && item.id == 0 && item.text.empty() &&
                     (item.flags & ~0x0800u) == 0;
    // A popup's children come directly after its text, so they are consumed before this item's own
    // end flag is tested; that flag closes the current level, not the child list.
    if ((flags & kMfPopup) && !menu_items(r, item.items, depth + 1)) return false;
    out.push_back(std::move(item));
    if (flags & kMfEnd) return true;
  }
}

// The MENUEX counterpart of menu_items. Items are aligned to 4 bytes both before the fixed fields
// and after the text, and only popups carry a help id, placed ahead of their children.
bool menuex_items(Reader& r, std::vector<MenuItem>& out, int depth) {
  if (depth > kMaxMenuDepth) return false;
  for (;;) {
    MenuItem item;
    uint16_t res_info;
    if (!r.align4() || !r.u32(item.type) || !r.u32(item.state) || !r.u32(item.id) ||
        !r.u16(res_info) || !r.sz(item.text) || !r.align4())
      return false;
    item.separator = (item.type & kMftSeparator) != 0;
    if (res_info & 0x01) {
      // Sets the same flag that MENU popups have, so users of the tree can test for a popup in one
      // way.
      item.flags = kMfPopup;
      if (!r.u32(item.help_id) || !menuex_items(r, item.items, depth + 1)) return false;
    }
    out.push_back(std::move(item));
    if (res_info & kMfEnd) return true;
  }
}

// Order matters: index i stands for class ordinal 0x80 + i, so 0x82 gives "STATIC".
constexpr std::array<const char*, 6> kClassNames = {"BUTTON", "EDIT",      "STATIC",
                                                    "LISTBOX", "SCROLLBAR", "COMBOBOX"};

// Fills in both forms for predefined classes: 0x80 gains the name "BUTTON", and the name "button"
// becomes "BUTTON" with ordinal 0x80. An unlisted ordinal leaves the name empty, and an unlisted
// name leaves the ordinal 0.
void set_class(DialogItem& item, const Id& cls) {
  if (cls.ordinal) {
    item.class_ordinal = cls.ordinal;
    if (cls.ordinal >= 0x80 && cls.ordinal < 0x80 + kClassNames.size())
      item.class_name = kClassNames[cls.ordinal - 0x80];
    return;
  }
  item.class_name = cls.name;
  for (size_t i = 0; i < kClassNames.size(); ++i)
    if (ansicase::iequal(cls.name, kClassNames[i])) {
      item.class_ordinal = static_cast<uint16_t>(0x80 + i);
      item.class_name = kClassNames[i];
    }
}

bool dialog_item(Reader& r, bool ex, DialogItem& item) {
  if (!r.align4()) return false;
  // The extended form puts ex_style before style and the plain form the reverse; the id is also 32
  // bits wide in one and 16 in the other.
  if (ex) {
    if (!r.u32(item.help_id) || !r.u32(item.ex_style) || !r.u32(item.style)) return false;
  } else {
    if (!r.u32(item.style) || !r.u32(item.ex_style)) return false;
  }
  if (!r.i16(item.x) || !r.i16(item.y) || !r.i16(item.cx) || !r.i16(item.cy)) return false;
  if (ex) {
    if (!r.u32(item.id)) return false;
  } else {
    uint16_t id;
    if (!r.u16(id)) return false;
    item.id = id;
  }
  Id cls;
  uint16_t extra;
  if (!r.sz_or_ord(cls) || !r.sz_or_ord(item.text) || !r.u16(extra)) return false;
  set_class(item, cls);
  // `extra` is a byte count from the template, so it must fit in what is left before the iterators
  // are formed.
  if (r.b.size() - r.at < extra) return false;
  item.creation_data.assign(r.b.begin() + static_cast<std::ptrdiff_t>(r.at),
                            r.b.begin() + static_cast<std::ptrdiff_t>(r.at + extra));
  r.at += extra;
  return true;
}

}  // namespace

bool parse_menu(std::span<const uint8_t> bytes, MenuTemplate& out) {
  out = MenuTemplate{};
  Reader r{bytes};
  uint16_t version, offset;
  if (!r.u16(version) || !r.u16(offset)) return false;
  if (version == 0) {
    if (bytes.size() - r.at < offset) return false;
    r.at += offset;
    return menu_items(r, out.items, 0);
  }
  if (version != 1) return false;
  out.extended = true;
  // The offset counts from the end of its own field to the first item.
  size_t items_at = r.at;
  if (!r.u32(out.help_id) || bytes.size() - items_at < offset) return false;
  r.at = items_at + offset;
  return menuex_items(r, out.items, 0);
}

// Entries are 8 bytes, padding included even in the last. Bit 0x80 marks the last entry and is
// stripped, so 0x93 is stored as 0x13. Empty input fails, as no end mark is found.
bool parse_accelerators(std::span<const uint8_t> bytes, std::vector<Accelerator>& out) {
  out.clear();
  Reader r{bytes};
  for (;;) {
    uint16_t flags, key, cmd, pad;
    if (!r.u16(flags) || !r.u16(key) || !r.u16(cmd) || !r.u16(pad)) return false;
    out.push_back({static_cast<uint8_t>(flags & 0x7F), key, cmd});
    if (flags & 0x80) return true;
  }
}

bool parse_dialog(std::span<const uint8_t> bytes, DialogTemplate& out) {
  out = DialogTemplate{};
  Reader r{bytes};
  uint16_t count;
  // These four bytes mark the extended form. In a plain template they are already the style, so
  // the reader is still at 0 for the other branch.
  if (bytes.size() >= 4 && bytes[0] == 1 && bytes[1] == 0 && bytes[2] == 0xFF && bytes[3] == 0xFF) {
    out.extended = true;
    r.at = 4;
    if (!r.u32(out.help_id) || !r.u32(out.ex_style) || !r.u32(out.style)) return false;
  } else if (!r.u32(out.style) || !r.u32(out.ex_style)) {
    return false;
  }
  if (!r.u16(count) || !r.i16(out.x) || !r.i16(out.y) || !r.i16(out.cx) || !r.i16(out.cy))
    return false;
  if (!r.sz_or_ord(out.menu) || !r.sz_or_ord(out.class_name) || !r.sz(out.title)) return false;
  // The font fields exist only when this style bit is set; misjudging it would shift the reading
  // of every item that follows.
  if (out.style & kDsSetFont) {
    out.has_font = true;
    uint16_t points;
    if (!r.u16(points)) return false;
    out.point_size = points;
    if (out.extended) {
      uint16_t weight;
      uint8_t italic;
      if (!r.u16(weight) || !r.u8(italic) || !r.u8(out.charset)) return false;
      out.weight = weight;
      out.italic = italic != 0;
    }
    if (!r.sz(out.font_name)) return false;
  }
  // A count larger than the data holds fails at the first item that runs short.
  for (uint16_t i = 0; i < count; ++i) {
    DialogItem item;
    if (!dialog_item(r, out.extended, item)) return false;
    out.items.push_back(std::move(item));
  }
  return true;
}

}  // namespace nbwin::res
