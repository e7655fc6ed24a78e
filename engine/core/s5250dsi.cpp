// The 5250 data stream interpreter: checks a host record, runs its escape
// commands and the orders of Write To Display against the screen model,
// acts on the record's opcode and queues the answer the host expects.
//
// Every length, count and address comes from the host and is checked before
// use: a handler never reads past the record cursor's count and never writes
// outside the rows x columns cells in use. A bad record stops at the first
// fault with the error number whose sense code goes back to the host.
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>

#include "s5250.h"

namespace {

// Built-in copy of the ERROR table, used when the program's resource cannot
// be loaded: the sense code of each error number, then 12 zero bytes.
#define S5250_SENSE(row) row
constexpr char kSenseRows[] =
#include "s5250sense.inc"
    ;
#undef S5250_SENSE
static_assert(sizeof kSenseRows == kS5250SenseRows * 4 + 1);
constexpr std::array<uint8_t, kS5250ErrorTableSize> kErrorTable = [] {
  std::array<uint8_t, kS5250ErrorTableSize> t{};
  for (size_t i = 0; i + 1 < sizeof kSenseRows; ++i) t[i] = static_cast<uint8_t>(kSenseRows[i]);
  return t;
}();

// Whether the record being interpreted carried a read command.
bool g_read_command_seen = false;

S5250Events& events() { return s5250_events(); }
const S5250Ports& ports() { return *s5250_connection().ports; }
void* user() { return s5250_connection().user; }
bool iconic() { return s5250_iconic(); }
bool text_mode() { return s5250_text_mode_on(); }
S5250Damage whole_screen(const S5250Model& m) { return {1, m.rows}; }

// The screen as a record found it, so that its listeners hear which rows
// the record really changed rather than the whole screen each time.
struct ScreenBefore {
  uint16_t rows = 0, columns = 0;
  uint8_t geometry = 0;
  std::array<uint8_t, kS5250PsSize> ps{}, plane{};
};
ScreenBefore g_before;

void note_screen(const S5250Model& m) {
  g_before.rows = m.rows;
  g_before.columns = m.columns;
  g_before.geometry = m.geometry_flags;
  g_before.ps = m.ps;
  if (m.attribute_plane) std::memcpy(g_before.plane.data(), m.attribute_plane, kS5250PsSize);
}

// First and last row whose characters or attributes differ from the noted
// screen; a new geometry, or a change that left every cell as it was (a
// format table, say), counts as the whole screen.
S5250Damage changed_rows(const S5250Model& m) {
  const ScreenBefore& b = g_before;
  if (b.rows != m.rows || b.columns != m.columns || b.geometry != m.geometry_flags || !m.columns)
    return whole_screen(m);
  const size_t cols = m.columns;
  auto row_differs = [&](int row) {
    const size_t at = static_cast<size_t>(row - 1) * cols;
    if (at + cols > kS5250PsSize) return false;
    if (std::memcmp(b.ps.data() + at, m.ps.data() + at, cols) != 0) return true;
    return m.attribute_plane && std::memcmp(b.plane.data() + at, m.attribute_plane + at, cols) != 0;
  };
  int first = 1;
  while (first <= m.rows && !row_differs(first)) ++first;
  if (first > m.rows) return whole_screen(m);
  int last = m.rows;
  while (last > first && !row_differs(last)) --last;
  return {first, last};
}

// A host row/column pair as an offset; -1 for row 1 column 0 where allowed.
bool host_address(const S5250Model& m, int row, int col, bool allow_col0, int& out) {
  if (allow_col0 && row == 1 && col == 0) {
    out = -1;
    return true;
  }
  if (row < 1 || row > m.rows - 1 || col < 1 || col > m.columns) return false;
  out = (row - 1) * m.columns + (col - 1);
  return true;
}

uint8_t read_type_from_flags1(uint8_t flags1) {
  if ((flags1 & kFlags1Rm) && (flags1 & kFlags1Rma)) return 0x82;
  if (flags1 & kFlags1Rm) return 0x52;
  return 0x42;
}

void null_field(S5250Model& m, int i) {
  const int from = s5250_field_start(m, i);
  const int to = s5250_field_last_cell(m, i);
  for (int c = from; c <= to && c < kS5250PsSize; ++c) m.ps[c] = 0x00;
  ++m.ps_changes;
}

void recompute_fields_modified(S5250Model& m) {
  m.fields_modified = false;
  for (int i = 0; i < m.field_count; ++i) {
    if (s5250_field(m, i)[kFeFfw1] & kFfwMdt) {
      m.fields_modified = true;
      return;
    }
  }
}

void apply_cc1(S5250Model& m) {
  const uint8_t c = m.cc1 & 0xE0;
  if (!c) return;
  s5250_lock_keyboard(m);
  for (int i = 0; i < m.field_count; ++i) {
    uint8_t* e = s5250_field(m, i);
    const bool bypass = (e[kFeFfw1] & kFfwBypass) != 0;
    const bool mdt = (e[kFeFfw1] & kFfwMdt) != 0;
    bool mdt_off = false, null = false;
    switch (c) {
      case 0x40: mdt_off = !bypass; break;
      case 0x60: mdt_off = true; break;
      case 0x80: null = !bypass && mdt; break;
      case 0xA0: mdt_off = null = !bypass; break;
      case 0xC0: mdt_off = null = !bypass && mdt; break;
      case 0xE0: mdt_off = true; null = !bypass; break;
      default: break;
    }
    if (mdt_off) e[kFeFfw1] &= static_cast<uint8_t>(~kFfwMdt);
    if (null) null_field(m, i);
  }
  if (m.fields_modified) recompute_fields_modified(m);
}

void apply_cc2(S5250Model& m) {
  const uint16_t word = s5250_state_word(m);
  const bool sysreq = (word & kStSysReq) != 0;
  const bool keep = sysreq || (word & (kStLocked | kStOperatorError));
  if (keep) m.saved_cursor = m.cursor;
  const uint8_t cc2 = m.cc2;
  if (cc2 & 0x20) m.blink_cursor = false;
  if (cc2 & 0x10) m.blink_cursor = true;
  if (cc2 & 0x04) m.beep_request = true;
  if (cc2 & 0x03) {
    if (cc2 & 0x02) m.message_waiting = false;
    if (cc2 & 0x01) m.message_waiting = true;
    ++m.status_changes;
    events().status_changed();
  }
  // The insert cursor, when the host set one, is the home position; without
  // it the first input field is.
  int home = 0;
  if (m.insert_cursor >= 0) {
    home = m.insert_cursor;
  } else {
    for (int i = 0; i < m.field_count; ++i) {
      if (!(s5250_field(m, i)[kFeFfw1] & kFfwBypass)) {
        home = s5250_field_start(m, i);
        break;
      }
    }
  }
  m.home = static_cast<uint16_t>(home);
  // CC2 0x40: the cursor stays where it is.
  if (!(cc2 & 0x40)) m.cursor = m.home;
  if (s5250_keyboard_locked(m) && (cc2 & 0x08)) {
    s5250_state_word(m) &= static_cast<uint16_t>(~kStLocked);
    m.aid = 0;
  }
  if (m.move_cursor >= 0) m.cursor = static_cast<uint16_t>(m.move_cursor);
  if (keep && (sysreq || s5250_state_word(m) >= 0x4000)) {
    m.cursor = m.saved_cursor;
    if (sysreq) s5250_state_word(m) &= static_cast<uint16_t>(~kStLocked);
  }
}

S5250Error order_soh(S5250Model& m, S5250Reader& r) {
  if (r.left() < 1) return S5250Error::Short;
  const int n = r.u8();
  if (n < 1 || n > 7) return S5250Error::SohLength;
  if (r.left() < static_cast<uint32_t>(n)) return S5250Error::Short;
  uint8_t p[7] = {};
  for (int i = 0; i < n; ++i) p[i] = r.u8();
  m.fields.fill(0);
  m.field_count = 0;
  m.field_sequence = 1;
  m.aid_masks = {};
  m.error_row = static_cast<uint8_t>(m.rows);
  // Byte 4 (the host's error row) is not taken: errors stay on the message row.
  if (n >= 3) m.resequence_start = p[2];
  if (n == 7) {
    m.aid_masks[0] = p[4];
    m.aid_masks[1] = p[5];
    m.aid_masks[2] = p[6];
  }
  return S5250Error::None;
}

S5250Error order_ra(S5250Model& m, S5250Reader& r) {
  if (r.left() < 3) return S5250Error::Short;
  const int row = r.u8(), col = r.u8();
  const uint8_t ch = r.u8();
  int at;
  if (!host_address(m, row, col, false, at)) return S5250Error::Address;
  const int t = at + 1;
  const int wa = m.write_address < 0 ? 0 : m.write_address;
  if (t < wa) return S5250Error::RaBackwards;
  for (int c = wa; c < t; ++c) m.ps[c] = ch;
  m.write_address = static_cast<int16_t>(t);
  ++m.ps_changes;
  return S5250Error::None;
}

S5250Error order_ea(S5250Model& m, S5250Reader& r) {
  if (r.left() < 4) return S5250Error::Short;
  const int row = r.u8(), col = r.u8(), n = r.u8();
  int at;
  if (!host_address(m, row, col, false, at)) return S5250Error::Address;
  if (n < 2 || n > 5) return S5250Error::Address;
  if (r.left() < static_cast<uint32_t>(n - 1)) return S5250Error::Short;
  bool chars = false, ext = false;
  for (int i = 0; i < n - 1; ++i) {
    switch (r.u8()) {
      case 0x00: chars = true; break;
      case 0x02: ext = true; break;
      case 0xFF: chars = ext = true; break;
      case 0x01: case 0x03: case 0x05: break;
      default: return S5250Error::EaType;
    }
  }
  const int t = at + 1;
  const int wa = m.write_address < 0 ? 0 : m.write_address;
  if (t > wa) {
    if (chars) {
      std::memset(m.ps.data() + wa, 0, static_cast<size_t>(t - wa));
      ++m.ps_changes;
    }
    if (ext) events().cell_attributes_erased(wa, t);
  }
  m.write_address = static_cast<int16_t>(t);
  return S5250Error::None;
}

S5250Error order_td(S5250Model& m, S5250Reader& r) {
  if (r.left() < 2) return S5250Error::Short;
  const uint32_t n = r.be16();
  if (r.left() < n) return S5250Error::Short;
  const int wa = m.write_address < 0 ? 0 : m.write_address;
  if (wa + static_cast<int>(n) > s5250_display_size(m)) return S5250Error::WritePastEnd;
  std::memcpy(m.ps.data() + wa, r.span(n).data(), n);
  m.write_address = static_cast<int16_t>(wa + static_cast<int>(n));
  ++m.ps_changes;
  return S5250Error::None;
}

S5250Error order_address(S5250Model& m, S5250Reader& r, uint8_t order) {
  if (r.left() < 2) return S5250Error::Short;
  const int row = r.u8(), col = r.u8();
  int at;
  if (!host_address(m, row, col, order == kOrderSba, at)) return S5250Error::Address;
  switch (order) {
    case kOrderSba: m.write_address = static_cast<int16_t>(at); break;
    case kOrderIc:
      m.insert_cursor = static_cast<int16_t>(at);
      m.move_cursor = -1;
      break;
    case kOrderMc:
      m.move_cursor = static_cast<int16_t>(at);
      m.cursor = static_cast<uint16_t>(at);
      break;
    default: break;
  }
  return S5250Error::None;
}

S5250Error order_wdsf(S5250Reader& r) {
  if (r.left() <= 3) return S5250Error::Short;
  const uint32_t n = static_cast<uint32_t>((r.peek() << 8) | r.peek(1));
  if (n <= 3 || n > r.left()) return S5250Error::Short;
  r.skip(n);
  return S5250Error::None;
}

S5250Error order_sf(S5250Model& m, S5250Reader& r) {
  if (r.left() < 3) return S5250Error::Short;
  const int display = s5250_display_size(m);
  const bool input = (r.peek() & 0xC0) == 0x40;
  int entry = -1;
  bool is_new = false;
  uint8_t ffw1 = 0, ffw2 = 0, flags = 0;
  int reseq = -1;
  if (input) {
    s5250_lock_keyboard(m);
    if (r.left() < 5) return S5250Error::Short;
    const int pos = m.write_address + 1;
    // The table is in ascending screen order, so a field after the last
    // one needs no search; anything else is looked up.
    const int n = m.field_count;
    if (n == 0 || s5250_field_end(m, n - 1) < pos) {
      entry = -1;
    } else {
      for (int i = 0; i < n; ++i) {
        if (s5250_field_start(m, i) == pos) {
          entry = i;
          break;
        }
        if (s5250_field_end(m, i) >= pos) return S5250Error::SfInField;
      }
    }
    if (entry < 0) {
      if (m.field_count >= kS5250MaxFields) return S5250Error::FormatFull;
      is_new = true;
      entry = m.field_count;
    }
    ffw1 = r.u8() & 0x3F;
    ffw2 = r.u8();
    while (r.left() > 0 && (r.peek() & 0xC0) == 0x80) {
      if (r.left() < 5) return S5250Error::Short;
      const uint8_t a = r.u8(), b = r.u8();
      if (a == 0x80) reseq = b;
      else if (a == 0x84) flags |= kFfFlagTransparent;
      else if (a == 0xB1 && b == 0x40) ffw1 |= kFfwMod11;
      else if (a == 0xB1 && b == 0xA0) ffw1 |= kFfwMod10;
    }
  }
  if (r.left() < 3) return S5250Error::Short;
  const uint8_t attr = r.u8();
  const int length = r.be16();
  const int wa = m.write_address;
  if (is_new) {
    const bool signed_numeric = (ffw1 & kFfwShiftMask) == 7;
    // The field's cells (its sign cell included) must lie in the display area.
    if (length < (signed_numeric ? 2 : 1) || wa + length >= display) return S5250Error::FieldPastEnd;
  } else if (wa >= display) {
    return input ? S5250Error::FieldPastEnd : S5250Error::WritePastEnd;
  } else if (input && (ffw1 & kFfwShiftMask) == 7 && s5250_field_end(m, entry) + 1 >= display) {
    // Made signed numeric again, the field's sign cell would leave the display.
    return S5250Error::FieldPastEnd;
  }
  if (input) {
    uint8_t* e = s5250_field(m, entry);
    if (ffw1 & kFfwMdt) m.fields_modified = true;
    e[kFeFfw1] = ffw1;
    e[kFeFfw2] = ffw2;
    // By default each field points to the next one defined.
    e[kFeReseq] = static_cast<uint8_t>(reseq >= 0 ? reseq : entry + 2);
    e[kFeFlags] = static_cast<uint8_t>((e[kFeFlags] & kFfFlagEntered) | flags);
  }
  if (wa < 0) {
    const uint8_t t = m.host_to_pc[attr];
    if (t < 0x20) m.current_attribute = t;
  } else {
    m.ps[wa] = attr;
  }
  ++m.ps_changes;
  if (is_new) {
    uint8_t* e = s5250_field(m, entry);
    std::memset(e, 0, 2);
    std::memset(e + 10, 0, 14);
    const int end = wa + length - (((ffw1 & kFfwShiftMask) == 7) ? 1 : 0);
    s5250_set_field_start(m, entry, static_cast<uint16_t>(wa + 1));
    s5250_set_field_end(m, entry, static_cast<uint16_t>(end));
    ++m.field_count;
    m.field_sequence = static_cast<uint16_t>(m.field_count + 1);
    const int closing = wa + length + 1;
    if (closing < display) m.ps[closing] = 0x20;
  }
  m.write_address = static_cast<int16_t>(wa + 1);
  return S5250Error::None;
}

// Bytes that are orders (or ESC) inside Write To Display; all others are data.
constexpr std::array<bool, 256> kOrderByte = [] {
  std::array<bool, 256> t{};
  for (uint8_t b : std::initializer_list<uint8_t>{kOrderSoh, kOrderRa, kOrderEa, kEsc, kOrderTd,
                                                 kOrderSba, kOrderWea, kOrderIc, kOrderMc,
                                                 kOrderWdsf, kOrderSf}) {
    t[b] = true;
  }
  return t;
}();

// A run of data bytes from the write address on; the first one, `first`, is
// already taken. Stored up to the end of the display area, which is an error.
S5250Error data_run(S5250Model& m, S5250Reader& r, int display, uint8_t first) {
  const std::span<const uint8_t> more = r.rest();
  size_t k = 0;
  while (k < more.size() && !kOrderByte[more[k]]) ++k;
  const int run = static_cast<int>(k) + 1;
  const int wa = m.write_address;
  const int room = display - wa;
  const int n = run < room ? run : room;
  if (n > 0) {
    m.ps[static_cast<size_t>(wa)] = first;
    std::memcpy(m.ps.data() + wa + 1, more.data(), static_cast<size_t>(n - 1));
  }
  m.write_address = static_cast<int16_t>(wa + n);
  ++m.ps_changes;
  if (run > room) {
    r.skip(static_cast<size_t>(n > 0 ? n - 1 : 0));
    return S5250Error::WritePastEnd;
  }
  r.skip(k);
  return S5250Error::None;
}

S5250Error write_to_display(S5250Model& m, S5250Reader& r) {
  if (r.left() < 2) return S5250Error::Short;
  m.cc1 = r.u8();
  m.cc2 = r.u8();
  m.screen_changed = true;
  m.write_address = 0;
  apply_cc1(m);
  m.move_cursor = -1;
  const int display = s5250_display_size(m);
  S5250Error err = S5250Error::None;
  while (r.left() > 0 && err == S5250Error::None) {
    const uint8_t b = r.peek();
    if (b == kEsc) break;
    r.u8();
    switch (b) {
      case kOrderSoh: err = order_soh(m, r); break;
      case kOrderRa: err = order_ra(m, r); break;
      case kOrderEa: err = order_ea(m, r); break;
      case kOrderTd: err = order_td(m, r); break;
      case kOrderSba: case kOrderIc: case kOrderMc: err = order_address(m, r, b); break;
      case kOrderWea:  // consumed; extended attributes are not shown
        if (r.left() < 2) err = S5250Error::Short;
        else r.skip(2);
        break;
      case kOrderWdsf: err = order_wdsf(r); break;
      case kOrderSf: err = order_sf(m, r); break;
      default:
        if (m.write_address < 0) {
          // Before row 1 only the current attribute can be set; a data byte
          // below 0x20 that is no order is taken too. The current attribute
          // is a translated attribute (below 0x20): a byte whose translation
          // is none leaves it as it was.
          if (b > 0x3F) err = S5250Error::Address;
          else if (m.host_to_pc[b] < 0x20) m.current_attribute = m.host_to_pc[b];
        } else {
          err = data_run(m, r, display, b);
        }
        break;
    }
  }
  if (err != S5250Error::None) return err;
  apply_cc2(m);
  return S5250Error::None;
}

S5250Error clear_format_table(S5250Model& m) {
  m.fields.fill(0);
  m.field_count = 0;
  m.resequence_start = 0;
  m.field_sequence = 1;
  m.aid_masks = {};
  m.error_row = static_cast<uint8_t>(m.rows);
  m.write_address = 0;
  m.fields_modified = false;
  m.read_type = m.reply_opcode = m.aid = 0;
  s5250_state_word(m) &= 0xFF00;
  m.insert_cursor = m.move_cursor = -1;
  m.screen_changed = true;
  // Only the format goes: the screen stays, and with it the cells' attributes.
  events().format_cleared();
  return S5250Error::None;
}

S5250Error read_command(S5250Model& m, S5250Reader& r, uint8_t cmd) {
  if (r.left() < 2) return S5250Error::Short;
  if (r.left() > 2) return S5250Error::Command;
  m.cc1 = r.u8();
  m.cc2 = r.u8();
  m.read_type = cmd;
  m.reply_opcode = m.record_opcode;
  g_read_command_seen = true;
  if (!(m.state[0] & 0x7000)) m.state[0] &= static_cast<uint16_t>(~kStLocked);
  return S5250Error::None;
}

S5250Error write_error_code(S5250Model& m, S5250Reader& r) {
  m.aid = 0;
  if (r.left() == 0) return S5250Error::Short;
  if (r.peek() == kEsc) return S5250Error::Command;
  // Close the SysReq and error levels of the state stack.
  while (m.level > 0) {
    const uint16_t w = m.state[m.level];
    if (w & kStSysReq) m.cursor = m.sysreq_cursor;
    if (w & 0x7800) --m.level;
    else break;
  }
  s5250_state_word(m) |= (kStLocked | kStOperatorError);
  if (!text_mode()) m.blink_cursor = true;
  m.geometry_flags |= 0x01;
  m.screen_changed = true;
  ++m.ps_changes;
  auto move_cursor = [&m, &r]() -> S5250Error {
    r.u8();  // 0x13
    if (r.left() < 2) return S5250Error::Short;
    const int row = r.u8(), col = r.u8();
    int at;
    if (!host_address(m, row, col, false, at)) return S5250Error::Command;
    m.cursor = static_cast<uint16_t>(at);
    return S5250Error::None;
  };
  if (r.peek() == kOrderIc) {
    if (const S5250Error e = move_cursor(); e != S5250Error::None) return e;
  }
  // At most one message row of text: 132 bytes on a device configured for
  // 27 x 132, and never more than the row in use holds.
  int max = (m.config.device_caps & kCapWide) ? 132 : 80;
  if (max > m.columns) max = m.columns;
  const int row_start = (m.error_row - 1) * m.columns;
  int n = 0;
  while (r.left() > 0 && r.peek() != kEsc) {
    if (r.peek() == kOrderIc) return move_cursor();
    if (n >= max) {
      r.u8();  // text beyond the row is dropped
      continue;
    }
    m.ps[row_start + n++] = r.u8();
  }
  return S5250Error::None;
}

S5250Error roll(S5250Model& m, S5250Reader& r) {
  if (r.left() < 3) return S5250Error::Short;
  const uint8_t dir = r.u8();
  const int top = r.u8(), bottom = r.u8();
  const int count = dir & 0x1F;
  const bool down = (dir & 0x80) != 0;
  if (top < 1 || top > m.rows - 2 || bottom <= top || bottom > m.rows - 1 || bottom - top < count) {
    return S5250Error::RollParm;
  }
  const int cols = m.columns;
  for (int k = 0; k < count; ++k) {
    if (down) {
      for (int row = bottom; row > top; --row) {
        std::memcpy(m.ps.data() + (row - 1) * cols, m.ps.data() + (row - 2) * cols, cols);
      }
    } else {
      for (int row = top; row < bottom; ++row) {
        std::memcpy(m.ps.data() + (row - 1) * cols, m.ps.data() + row * cols, cols);
      }
    }
  }
  ++m.ps_changes;
  if (count) m.screen_changed = true;
  return S5250Error::None;
}

S5250Error run_command(S5250Model& m, S5250Reader& r, uint8_t cmd) {
  switch (cmd) {
    case kCmdSaveScreen:
      if (r.left()) return S5250Error::Command;
      m.pending_reply = kReplySave;
      return S5250Error::None;
    case kCmdNone: return S5250Error::None;
    case kCmdWriteToDisplay: return write_to_display(m, r);
    case kCmdRestoreScreen: return RestoreScreen(r);
    case kCmdClearUnitAlternate: {
      if (r.left() < 1) return S5250Error::Short;
      if (r.u8() != 0) return S5250Error::CuaParm;
      // A device not configured for 27 x 132 refuses the wide screen.
      if (!(m.config.device_caps & kCapWide)) return S5250Error::CuaParm;
      s5250_clear_unit(m, true);
      return S5250Error::None;
    }
    case kCmdWriteErrorCode: return write_error_code(m, r);
    case kCmdRoll: return roll(m, r);
    case kCmdClearUnit: s5250_clear_unit(m, false); return S5250Error::None;
    case kCmdReadInputFields: case kCmdReadMdtFields: case kCmdReadMdtAlternate: return read_command(m, r, cmd);
    case kCmdClearFormatTable: return clear_format_table(m);
    case kCmdReadScreen:
      if (r.left()) return S5250Error::Command;
      m.pending_reply = kReplyReadScreen;
      return S5250Error::None;
    case kCmdReadImmediate:
      if (r.left()) return S5250Error::Command;
      m.pending_reply = kReplyReadImmediate;
      return S5250Error::None;
    case kCmdWriteStructuredField: return s5250_write_structured_field(m, r);
    default: return S5250Error::Command;
  }
}

bool finish_record_opcode(S5250Model& m) {
  bool ack = false;
  switch (m.record_opcode) {
    case kOpInvite:
      m.invited = 1;
      m.reply_opcode = 3;
      if (!g_read_command_seen) m.read_type = read_type_from_flags1(m.record_flags1);
      break;
    case kOpPut:
    case kOpRestore:
      m.invited = 0;
      // A query reply built from this record is the answer; an
      // acknowledgement would overwrite it and leave the host waiting.
      if (m.config.appc && m.pending_response_len == 0) ack = true;
      break;
    case kOpPutGet:
      if (m.pending_response_len == 0) m.invited = 1;
      m.reply_opcode = 3;
      if (!g_read_command_seen && !text_mode()) m.read_type = read_type_from_flags1(m.record_flags1);
      break;
    case kOpSave: m.pending_reply = kReplySave; break;
    case kOpReadImmediate: m.pending_reply = kReplyReadImmediate; break;
    case kOpReadScreen: case 13: case 14: case 15: m.pending_reply = kReplyReadScreen; break;
    case kOpCancelInvite:
      m.invited = 0;
      ack = true;
      break;
    case kOpMsgOn:
    case kOpMsgOff:
      m.message_waiting = m.record_opcode == kOpMsgOn;
      if (m.message_waiting) m.beep_request = true;
      ++m.status_changes;
      events().status_changed();
      break;
    default: break;
  }
  return ack;
}

void build_response(S5250Model& m, S5250Error err, bool ack) {
  uint8_t* r = m.pending_response.data();
  if (err != S5250Error::None) {
    s5250_put_header(r, 14, kFlags1Err, 0, kOpNone);
    const auto sense = s5250_sense_code(static_cast<int>(err));
    std::memcpy(r + 10, sense.data(), 4);
    m.pending_response_len = 14;
    m.kept_sense = sense;
    m.sense_kept = true;
    m.aid = 0;
    m.invited = 0;
  } else if (ack) {
    s5250_put_header(r, 10, 0, 0, m.record_opcode);
    m.pending_response_len = 10;
  }
}

void pc_command_trigger(S5250Model& m) {
  static const uint8_t marker[5] = {0xFC, 0xD7, 0xC3, 0xD6, 0x40};
  if (std::memcmp(m.ps.data() + 2, marker, 5) != 0) return;
  const int display = s5250_display_size(m);
  for (int i = 0; i < display; ++i) {
    if (m.host_to_pc[m.ps[i]] < 0x20) m.ps[i] = 0x27;
  }
  if (m.ps[1] != 0) {
    std::string text;
    int c = 12;
    for (; c < display && text.size() < 132 && m.ps[c] != 0; ++c) {
      text.push_back(static_cast<char>(m.host_to_pc[m.ps[c]]));
    }
    // Commands run only where the session wired a launcher (an explicit
    // setting); the host alone never starts a program.
    const std::optional<unsigned> started = ports().win_exec(user(), text.c_str());
    if (started && *started < 32) {
      std::string second;
      switch (m.ps[11]) {
        case 0x80:
          // The text is one quoted argument; a quote in it would end the
          // argument early, so such a text is not passed on.
          if (text.find('"') == std::string::npos) second = "NB400PCO.EXE S \"" + text + "\"";
          break;
        case 0x83: second = "NB400PCO.EXE T foldername filename"; break;
        default: second = "COMMAND.COM /c " + text; break;
      }
      if (!second.empty()) (void)ports().win_exec(user(), second.c_str());
    }
    if (c < display) m.ps[c] = 0x37;
  }
  m.screen_changed = true;
  s5250_lock_keyboard(m);
  m.aid = 0xF1;
  ++m.ps_changes;
  if (!m.keyboard_inhibited || m.insert_flag) ++m.status_changes;
  m.keyboard_inhibited = true;
  m.insert_flag = false;
  if (!iconic()) events().status_changed();
}

void marker_screen(S5250Model& m) {
  if ((s5250_state_word(m) & 0xFF00) || m.columns != 80 || m.field_count != 0) return;
  const char* text = ports().marker_screen_text(user());
  if (!text) return;
  std::string want(text);
  want.resize(25, ' ');
  const int at = 4 * 80 + 19;
  for (int i = 0; i < 25; ++i) {
    if (static_cast<char>(m.host_to_pc[m.ps[at + i]]) != want[i]) return;
  }
  events().marker_screen_seen();
}

}  // namespace


const std::array<uint8_t, kS5250ErrorTableSize>& s5250_builtin_error_table() { return kErrorTable; }

std::array<uint8_t, 4> s5250_sense_code(int error) {
  std::array<uint8_t, 4> out{};
  if (error < 0 || error >= kS5250SenseRows) error = static_cast<int>(S5250Error::Command);
  std::span<const uint8_t> table(kErrorTable);
  const auto loaded = ports().load_rcdata(user(), "ERROR");
  if (loaded.size() >= kS5250SenseRows * 4) table = loaded;
  std::memcpy(out.data(), table.data() + error * 4, 4);
  return out;
}

int CheckRecordHeader(const uint8_t* record, uint32_t received_length) {
  if (!record || received_length < kS5250HeaderSize) return -2;
  HostRecordHeader h;
  if (!s5250_read_header(std::span<const uint8_t>(record, received_length), h)) return -2;
  if (h.length != received_length) return -2;
  if (h.record_type != kS5250RecordType) return -1;
  if (h.gds_flags & 0x40) events().end_requested();
  return h.gds_flags & 0xF0;
}

void InterpretRecord(std::span<const uint8_t> record) {
  S5250Model& m = s5250_model();
  if (record.size() < kS5250HeaderSize) return;
  // From the header length byte on: the GDS header (6 bytes) is done.
  S5250Reader r(record.subspan(6));
  if (s5250_state_word(m) & kStCommText) events().autoplay_requested();
  if (r.left() < 4 || r.peek() != kS5250HeaderLength) {
    events().fault(2, 87);
    return;
  }
  m.record_flags1 = r.peek(1);
  m.record_flags2 = r.peek(2);
  m.record_opcode = r.peek(3);
  if (!m.config.appc && m.record_flags1 == kFlags1Sysr) return;
  note_screen(m);
  r.skip(4);
  g_read_command_seen = false;
  S5250Error err = S5250Error::None;
  if (m.record_flags2 & 0x80) {
    // A block whose first byte is its own length; skipped.
    if (r.left() < 1 || r.peek() < 1 || r.peek() > r.left()) err = S5250Error::Short;
    else r.skip(r.peek());
  }
  if (err == S5250Error::None && r.left() > 0) {
    if (!iconic()) {
      if (!m.keyboard_inhibited) ++m.status_changes;
      m.keyboard_inhibited = true;
      events().status_changed();
    }
    while (r.left() > 0) {
      if (r.left() < 2 || r.peek() != kEsc) {
        err = S5250Error::Command;
        break;
      }
      r.skip(1);
      const uint8_t cmd = r.u8();
      err = run_command(m, r, cmd);
      if (cmd == kCmdReadImmediate) continue;
      if (err != S5250Error::None) break;
    }
  }
  bool ack = false;
  if (err == S5250Error::None) ack = finish_record_opcode(m);
  build_response(m, err, ack);

  pc_command_trigger(m);

  if (m.refit_request) {
    events().geometry_changed();
    m.refit_request = false;
  }
  if (m.screen_changed) {
    s5250_rebuild_attribute_plane(m);
    events().screen_changed(changed_rows(m));
    if (!iconic() && !ports().repaint_held(user())) {
      events().repaint_due(whole_screen(m));
      m.screen_changed = false;
      events().cursor_moved();
    }
  }
  bool inhibited = m.keyboard_inhibited;
  if ((s5250_state_word(m) & kStLocked) || ports().operator_record_queued(user())) {
    inhibited = true;
  } else if (m.invited || (s5250_state_word(m) & kStSysReq)) {
    inhibited = false;
  }
  if (inhibited != m.keyboard_inhibited) {
    m.keyboard_inhibited = inhibited;
    ++m.status_changes;
    if (!iconic()) events().status_changed();
    events().keyboard_state_changed(inhibited);
  }
  if (m.beep_request) {
    events().alarm();
    m.beep_request = false;
  }
  marker_screen(m);
  events().record_ended();
}

int s5250_interpret(std::span<const uint8_t> record) {
  const int r = CheckRecordHeader(record.data(), static_cast<uint32_t>(record.size()));
  if (r < 0) return r;
  InterpretRecord(record);
  return r;
}
