// The toolbar's rules without windows: button and scheme byte images,
// geometry and hit testing, radio runs, the tooltip timing and the
// editor's text helpers.
#include <algorithm>
#include <cctype>

#include "tb_internal.h"
#include "win/memory.h"

namespace tb {

// Only the last byte of each field is overwritten: a text that fills its field loses its final
// character, a shorter one is unchanged.
void terminate_texts(Item& it) {
  it[TBI_LABEL + TBI_LABEL_SIZE - 1] = 0;
  it[TBI_DESCRIPTION + TBI_DESCRIPTION_SIZE - 1] = 0;
  it[TBI_GROUP + TBI_GROUP_SIZE - 1] = 0;
}

Item item_from(const uint8_t* bytes) {
  Item it{};
  std::memcpy(it.data(), bytes, TBI_SIZE);
  terminate_texts(it);
  return it;
}

// Clearing the whole field first removes what is left of a longer text and supplies the closing
// NUL, which the copy leaves out. A null text gives an empty field.
void put_text(Item& it, int offset, int size, const char* text) {
  std::memset(&it[offset], 0, static_cast<size_t>(size));
  if (!text) return;
  size_t n = std::min(std::strlen(text), static_cast<size_t>(size - 1));
  std::memcpy(&it[offset], text, n);
}

Item make_item(int command, int glyph, const char* label, const char* description,
               const char* group, int state, int style) {
  Item it{};
  put16(&it[TBI_GLYPH], static_cast<uint16_t>(glyph));
  put16(&it[TBI_COMMAND], static_cast<uint16_t>(command));
  it[TBI_STATE] = static_cast<uint8_t>(state);
  it[TBI_STYLE] = static_cast<uint8_t>(style);
  put_text(it, TBI_LABEL, TBI_LABEL_SIZE, label);
  put_text(it, TBI_DESCRIPTION, TBI_DESCRIPTION_SIZE, description);
  put_text(it, TBI_GROUP, TBI_GROUP_SIZE, group);
  return it;
}

HGLOBAL make_scheme_block(const char* name, std::span<const Item> items) {
  // The block stores its count in 16 bits, so a larger number could not be read back.
  if (items.size() > 0xFFFF) return 0;
  const DWORD size = TBSB_SIZE(static_cast<DWORD>(items.size()));
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE | GMEM_ZEROINIT, size);
  if (!h) return 0;
  auto* p = static_cast<uint8_t*>(GlobalLock(h));
  // A block that cannot be filled is freed here, so the caller gets either a complete block to own
  // or 0.
  if (!p) {
    GlobalFree(h);
    return 0;
  }
  if (name) std::strncpy(reinterpret_cast<char*>(p + TBSB_NAME), name, TBSB_NAME_SIZE - 1);
  put16(p + TBSB_COUNT, static_cast<uint16_t>(items.size()));
  put16(p + TBSB_RESERVED, 0);
  for (size_t i = 0; i < items.size(); ++i)
    std::memcpy(p + TBSB_ITEMS + i * TBI_SIZE, items[i].data(), TBI_SIZE);
  GlobalUnlock(h);
  return h;
}

bool read_scheme_block(HGLOBAL block, std::vector<Item>& items, std::string* name) {
  auto* p = static_cast<const uint8_t*>(GlobalLock(block));
  if (!p) return false;
  // GlobalSize may report more than was asked for, so the checks below accept spare bytes at the
  // end.
  const DWORD size = GlobalSize(block);
  bool ok = size >= TBSB_ITEMS;
  if (ok) {
    const DWORD count = get16(p + TBSB_COUNT);
    // The count comes from the block itself, so it is checked before a record is read: a count of
    // 2 needs 37 + 2 * 146 = 329 bytes. The outputs are touched after this test, so a failed read
    // leaves the caller's items and name as they were.
    ok = TBSB_SIZE(count) <= size;
    if (ok) {
      items.clear();
      items.reserve(count);
      for (DWORD i = 0; i < count; ++i) items.push_back(item_from(p + TBSB_ITEMS + i * TBI_SIZE));
      if (name) {
        char n[TBSB_NAME_SIZE] = {};
        std::memcpy(n, p + TBSB_NAME, TBSB_NAME_SIZE - 1);
        *name = n;
      }
    }
  }
  GlobalUnlock(block);
  return ok;
}

// ---- geometry ---------------------------------------------------------------

constexpr int kLeft = 8;
constexpr int kTop = 3;

// Buttons step by w - 1 so that neighbours share one border column: with w = 24 they start at 8,
// 31 and 54. A spacer keeps its width in pixels in the glyph field.
int advance(const Item& it, int w) {
  if (is_hidden(it)) return 0;
  return is_spacer(it) ? glyph(it) : w - 1;
}

static int left_of(std::span<const Item> items, int k, int w) {
  int x = kLeft;
  for (int i = 0; i < k && i < static_cast<int>(items.size()); ++i) x += advance(items[i], w);
  return x;
}

bool item_rect(std::span<const Item> items, int k, int w, int h, RECT* r) {
  if (k < 0 || k >= static_cast<int>(items.size()) || is_hidden(items[k])) return false;
  const int left = left_of(items, k, w);
  const Item& it = items[k];
  *r = RECT{left, kTop, left + (is_spacer(it) ? glyph(it) : w), kTop + h};
  return true;
}

int hit_test(std::span<const Item> items, int w, int h, int x, int y, bool arranging) {
  if (x - kLeft < 0) return -1;
  if (y - kTop < 0 || y - kTop >= h) return -1;
  if (items.empty()) return -1;
  int edge = kLeft;
  for (int k = 0; k < static_cast<int>(items.size()); ++k) {
    if (is_hidden(items[k])) continue;
    edge += advance(items[k], w);
    // A shared border column belongs to the right-hand button: with w = 24, x = 30 hits item 0 and
    // x = 31 item 1. Outside arranging mode a spacer at 2 gives ~2 = -3.
    if (edge > x) return is_spacer(items[k]) && !arranging ? ~k : k;
  }
  return ~static_cast<int>(items.size());
}

bool far_outside(int x, int y, int client_w, int client_h) {
  return x < -24 || y < -22 || x > client_w + 24 || y > client_h + 22;
}

RECT mark_rect(std::span<const Item> items, int k, int w, int h) {
  const int n = static_cast<int>(items.size());
  int edge = kLeft;
  // Past the end, the search runs backwards to skip hidden items at the tail; with no visible item
  // the edge stays at 8. A single 24-wide button ends at 32, so its mark runs from 28 to 36.
  if (k >= n) {
    RECT r;
    for (int i = n - 1; i >= 0; --i)
      if (item_rect(items, i, w, h, &r)) {
        edge = r.right;
        break;
      }
  } else {
    edge = left_of(items, k, w);
  }
  return RECT{edge - 4, 0, edge + 4, h + 6};
}

// Item k is taken as a member without a test. Two groups side by side form one run unless an item
// without TBST_RADIO stands between them.
void radio_run(std::span<const Item> items, int k, int* first, int* last) {
  int a = k, b = k;
  while (a > 0 && (style(items[a - 1]) & TBST_RADIO)) --a;
  while (b + 1 < static_cast<int>(items.size()) && (style(items[b + 1]) & TBST_RADIO)) ++b;
  *first = a;
  *last = b;
}

// ---- tooltip timing -------------------------------------------------------------

TipActions tooltip_step(int& tip_state, TipShared& shared, int pos, bool tick,
                        bool parent_active, DWORD now, bool timer_ok) {
  TipActions a;
  auto to_idle = [&] {
    tip_state = kTipIdle;
    a.stop_timer = true;
    a.hide = true;
  };
  if (!parent_active) {
    to_idle();
    shared.last_pos = -1;
    shared.wait_start = now;
    return a;
  }
  if (pos == -1) {
    to_idle();
    return a;
  }
  // This return skips the last_pos update, so during a wait a tick compares with the position of
  // the step before it that got through, not with the latest mouse move.
  if (tip_state != kTipIdle && !tick) return a;  // mouse moves only start a wait
  switch (tip_state) {
    case kTipIdle:
      if (pos >= 0 && timer_ok) {
        tip_state = kTipFirstWait;
        a.start_timer = true;
        shared.wait_start = now;
      }
      break;
    case kTipFirstWait:
      if (pos < 0) {
        to_idle();
      } else if (pos == shared.last_pos) {
        // Unsigned subtraction stays right when the tick count wraps. For a wait begun at 1000, a
        // tick at 1700 is still too early and one at 1750 shows the tooltip.
        if (now - shared.wait_start > static_cast<DWORD>(kTipFirstDelay)) {
          tip_state = kTipShown;
          a.show = true;
        }
      } else {
        shared.wait_start = now;
      }
      break;
    case kTipShortWait:
      // Being on no item (-2) restarts the short wait but keeps the timer, so crossing a gap does
      // not bring back the long first delay.
      if (pos < 0 || pos != shared.last_pos) {
        shared.wait_start = now;
      } else if (now - shared.wait_start > static_cast<DWORD>(kTipNextDelay)) {
        tip_state = kTipShown;
        a.show = true;
        shared.wait_start = now;
      }
      break;
    case kTipShown:
      if (pos != shared.last_pos) {
        a.hide = true;
        tip_state = kTipShortWait;
        shared.wait_start = now;
      }
      break;
    default:
      tip_state = kTipIdle;
      break;
  }
  shared.last_pos = pos;
  return a;
}

POINT tooltip_place(POINT cursor, int button_top, int width, int height, int screen_w,
                    int screen_h) {
  POINT p{cursor.x > 1 ? cursor.x - 2 : cursor.x, cursor.y + 17};
  // On a screen 600 high, a cursor at y = 570 and a height of 20 give 587 + 20 > 596, so the
  // tooltip moves above the button.
  if (p.y + height > screen_h - 4) p.y = button_top - height;
  if (p.x + width > screen_w - 4) p.x = screen_w - 2 - width;
  return p;
}

// ---- editor helpers ---------------------------------------------------------------

std::string trim_blanks(const std::string& s) {
  size_t a = s.find_first_not_of(' ');
  // An empty or all-blank text ends here; substr would throw on npos.
  if (a == std::string::npos) return {};
  size_t b = s.find_last_not_of(' ');
  return s.substr(a, b - a + 1);
}

// The unsigned parameter matters: tolower is undefined for negative values, which ANSI letters
// above 127 would give as plain char.
static int fold(unsigned char c) { return std::tolower(c); }

bool same_text(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (fold(static_cast<unsigned char>(*a)) != fold(static_cast<unsigned char>(*b))) return false;
  return *a == *b;
}

int compare_entries(const Item& a, const Item& b) {
  if (is_spacer(a) != is_spacer(b)) return is_spacer(a) ? -1 : 1;
  const char* x = label(a);
  const char* y = label(b);
  for (; *x && *y; ++x, ++y) {
    int d = fold(static_cast<unsigned char>(*x)) - fold(static_cast<unsigned char>(*y));
    if (d) return d < 0 ? -1 : 1;
  }
  // When one label is the start of the other, the shorter comes first: "Save" before "Save As".
  if (*x == *y) return 0;
  return *x ? 1 : -1;
}

}  // namespace tb
