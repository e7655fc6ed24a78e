// The 5250 data stream interpreter: checks a host record, runs its escape
// commands and the orders of Write To Display against the screen model,
// acts on the record's opcode and queues the answer the host expects.
//
// Every length, count and address comes from the host and is checked before
// use: a handler never reads past the record cursor's count and never writes
// outside the rows x columns cells in use. A bad record stops at the first
// fault with the error number whose sense code goes back to the host.
#include <cstring>
#include <string>

#include "s5250.h"

namespace {

// Built-in copy of the ERROR table, used when the program's resource cannot
// be loaded: the sense code of each error number, then 12 zero bytes.
constexpr std::array<uint8_t, kS5250ErrorTableSize> kErrorTable = {
    0x00, 0x01, 0x00, 0x00,  0x08, 0x2D, 0x01, 0x00,  0x10, 0x03, 0x01, 0x01,
    0x10, 0x03, 0x01, 0x03,  0x10, 0x03, 0x01, 0x05,  0x10, 0x05, 0x01, 0x03,
    0x10, 0x05, 0x01, 0x10,  0x10, 0x05, 0x01, 0x11,  0x10, 0x05, 0x01, 0x12,
    0x10, 0x05, 0x01, 0x1B,  0x10, 0x05, 0x01, 0x1C,  0x10, 0x05, 0x01, 0x1D,
    0x10, 0x05, 0x01, 0x21,  0x10, 0x05, 0x01, 0x22,  0x10, 0x05, 0x01, 0x23,
    0x10, 0x05, 0x01, 0x25,  0x10, 0x05, 0x01, 0x26,  0x10, 0x05, 0x01, 0x27,
    0x10, 0x05, 0x01, 0x28,  0x10, 0x05, 0x01, 0x29,  0x10, 0x05, 0x01, 0x2A,
    0x10, 0x05, 0x01, 0x2B,  0x10, 0x05, 0x01, 0x2C,  0x10, 0x05, 0x01, 0x2D,
    0x10, 0x05, 0x01, 0x2E,  0x10, 0x05, 0x01, 0x2F,  0x10, 0x05, 0x01, 0x30,
    0x10, 0x05, 0x01, 0x80,  0x10, 0x05, 0x01, 0x81,  0x10, 0x05, 0x01, 0x86,
    0x10, 0x05, 0x01, 0x87,  0x10, 0x05, 0x01, 0x88,  0x08, 0x1C, 0x01, 0x00,
};

// Whether the record being interpreted carried a read command.
bool g_read_command_seen = false;

S5250Hooks& hooks() { return s5250_hooks(); }
bool iconic() { return hooks().is_iconic && hooks().is_iconic(); }
bool text_mode() { return hooks().text_mode_on && hooks().text_mode_on(); }

// Record cursor helpers; callers check the count first.
uint32_t left(const S5250Model& m) { return m.record_count; }
uint8_t peek(const S5250Model& m, uint32_t k = 0) { return m.record[m.record_pos + k]; }
uint8_t take(S5250Model& m) {
  --m.record_count;
  return m.record[m.record_pos++];
}
uint16_t take16(S5250Model& m) {
  const uint16_t hi = take(m);
  return static_cast<uint16_t>((hi << 8) | take(m));
}
void skip(S5250Model& m, uint32_t n) {
  m.record_pos += n;
  m.record_count -= n;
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
    if (hooks().repaint_status) hooks().repaint_status();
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

int order_soh(S5250Model& m) {
  if (left(m) < 1) return kErrShort;
  const int n = take(m);
  if (n < 1 || n > 7) return kErrSohLength;
  if (left(m) < static_cast<uint32_t>(n)) return kErrShort;
  uint8_t p[7] = {};
  for (int i = 0; i < n; ++i) p[i] = take(m);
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
  return 0;
}

int order_ra(S5250Model& m) {
  if (left(m) < 3) return kErrShort;
  const int row = take(m), col = take(m);
  const uint8_t ch = take(m);
  int at;
  if (!host_address(m, row, col, false, at)) return kErrAddress;
  const int t = at + 1;
  const int wa = m.write_address < 0 ? 0 : m.write_address;
  if (t < wa) return kErrRaBackwards;
  for (int c = wa; c < t; ++c) m.ps[c] = ch;
  m.write_address = static_cast<int16_t>(t);
  ++m.ps_changes;
  return 0;
}

int order_ea(S5250Model& m) {
  if (left(m) < 4) return kErrShort;
  const int row = take(m), col = take(m), n = take(m);
  int at;
  if (!host_address(m, row, col, false, at)) return kErrAddress;
  if (n < 2 || n > 5) return kErrAddress;
  if (left(m) < static_cast<uint32_t>(n - 1)) return kErrShort;
  bool chars = false, ext = false;
  for (int i = 0; i < n - 1; ++i) {
    switch (take(m)) {
      case 0x00: chars = true; break;
      case 0x02: ext = true; break;
      case 0xFF: chars = ext = true; break;
      case 0x01: case 0x03: case 0x05: break;
      default: return kErrEaType;
    }
  }
  const int t = at + 1;
  const int wa = m.write_address < 0 ? 0 : m.write_address;
  if (t > wa) {
    if (chars) {
      std::memset(m.ps.data() + wa, 0, static_cast<size_t>(t - wa));
      ++m.ps_changes;
    }
    if (ext && hooks().clear_cell_attributes) hooks().clear_cell_attributes(wa, t);
  }
  m.write_address = static_cast<int16_t>(t);
  return 0;
}

int order_td(S5250Model& m) {
  if (left(m) < 2) return kErrShort;
  const uint32_t n = take16(m);
  if (left(m) < n) return kErrShort;
  const int wa = m.write_address < 0 ? 0 : m.write_address;
  if (wa + static_cast<int>(n) > s5250_display_size(m)) return kErrWritePastEnd;
  std::memcpy(m.ps.data() + wa, m.record + m.record_pos, n);
  skip(m, n);
  m.write_address = static_cast<int16_t>(wa + static_cast<int>(n));
  ++m.ps_changes;
  return 0;
}

int order_address(S5250Model& m, uint8_t order) {
  if (left(m) < 2) return kErrShort;
  const int row = take(m), col = take(m);
  int at;
  if (!host_address(m, row, col, order == 0x11, at)) return kErrAddress;
  switch (order) {
    case 0x11: m.write_address = static_cast<int16_t>(at); break;
    case 0x13:
      m.insert_cursor = static_cast<int16_t>(at);
      m.move_cursor = -1;
      break;
    case 0x14:
      m.move_cursor = static_cast<int16_t>(at);
      m.cursor = static_cast<uint16_t>(at);
      break;
    default: break;
  }
  return 0;
}

int order_wdsf(S5250Model& m) {
  if (left(m) <= 3) return kErrShort;
  const uint32_t n = static_cast<uint32_t>((peek(m) << 8) | peek(m, 1));
  if (n <= 3 || n > left(m)) return kErrShort;
  skip(m, n);
  return 0;
}

int order_sf(S5250Model& m) {
  if (left(m) < 3) return kErrShort;
  const int display = s5250_display_size(m);
  const bool input = (peek(m) & 0xC0) == 0x40;
  int entry = -1;
  bool is_new = false;
  uint8_t ffw1 = 0, ffw2 = 0, flags = 0;
  int reseq = -1;
  if (input) {
    s5250_lock_keyboard(m);
    if (left(m) < 5) return kErrShort;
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
        if (s5250_field_end(m, i) >= pos) return kErrSfInField;
      }
    }
    if (entry < 0) {
      if (m.field_count >= kS5250MaxFields) return kErrFormatFull;
      is_new = true;
      entry = m.field_count;
    }
    ffw1 = take(m) & 0x3F;
    ffw2 = take(m);
    while (left(m) > 0 && (peek(m) & 0xC0) == 0x80) {
      if (left(m) < 5) return kErrShort;
      const uint8_t a = take(m), b = take(m);
      if (a == 0x80) reseq = b;
      else if (a == 0x84) flags |= kFfFlagTransparent;
      else if (a == 0xB1 && b == 0x40) ffw1 |= kFfwMod11;
      else if (a == 0xB1 && b == 0xA0) ffw1 |= kFfwMod10;
    }
  }
  if (left(m) < 3) return kErrShort;
  const uint8_t attr = take(m);
  const int length = take16(m);
  const int wa = m.write_address;
  if (is_new) {
    const bool signed_numeric = (ffw1 & kFfwShiftMask) == 7;
    // The field's cells (its sign cell included) must lie in the display area.
    if (length < (signed_numeric ? 2 : 1) || wa + length >= display) return kErrFieldPastEnd;
  } else if (wa >= display) {
    return input ? kErrFieldPastEnd : kErrWritePastEnd;
  } else if (input && (ffw1 & kFfwShiftMask) == 7 && s5250_field_end(m, entry) + 1 >= display) {
    // Made signed numeric again, the field's sign cell would leave the display.
    return kErrFieldPastEnd;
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
  return 0;
}

// Bytes that are orders (or ESC) inside Write To Display; all others are data.
constexpr std::array<bool, 256> kOrderByte = [] {
  std::array<bool, 256> t{};
  for (int b : {0x01, 0x02, 0x03, 0x04, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x1D}) t[b] = true;
  return t;
}();

// A run of data bytes from the write address on; the first one is already
// taken. Stored up to the end of the display area, which is an error.
int data_run(S5250Model& m, int display) {
  const uint8_t* src = m.record + m.record_pos - 1;
  const uint32_t avail = m.record_count + 1;
  uint32_t k = 1;
  while (k < avail && !kOrderByte[src[k]]) ++k;
  const int wa = m.write_address;
  const int room = display - wa;
  const int n = static_cast<int>(k) < room ? static_cast<int>(k) : room;
  if (n > 0) std::memcpy(m.ps.data() + wa, src, static_cast<size_t>(n));
  m.write_address = static_cast<int16_t>(wa + n);
  ++m.ps_changes;
  if (static_cast<int>(k) > room) {
    skip(m, static_cast<uint32_t>(n > 0 ? n - 1 : 0));
    return kErrWritePastEnd;
  }
  skip(m, k - 1);
  return 0;
}

int write_to_display(S5250Model& m) {
  if (left(m) < 2) return kErrShort;
  m.cc1 = take(m);
  m.cc2 = take(m);
  m.screen_changed = true;
  m.write_address = 0;
  apply_cc1(m);
  m.move_cursor = -1;
  const int display = s5250_display_size(m);
  int err = 0;
  while (left(m) > 0 && !err) {
    const uint8_t b = peek(m);
    if (b == 0x04) break;
    take(m);
    switch (b) {
      case 0x01: err = order_soh(m); break;
      case 0x02: err = order_ra(m); break;
      case 0x03: err = order_ea(m); break;
      case 0x10: err = order_td(m); break;
      case 0x11: case 0x13: case 0x14: err = order_address(m, b); break;
      case 0x12:  // Write Extended Attribute: consumed; extended attributes are not shown
        if (left(m) < 2) err = kErrShort;
        else skip(m, 2);
        break;
      case 0x15: err = order_wdsf(m); break;
      case 0x1D: err = order_sf(m); break;
      default:
        if (m.write_address < 0) {
          // Before row 1 only the current attribute can be set; a data byte
          // below 0x20 that is no order is taken too. The current attribute
          // is a translated attribute (below 0x20): a byte whose translation
          // is none leaves it as it was.
          if (b > 0x3F) err = kErrAddress;
          else if (m.host_to_pc[b] < 0x20) m.current_attribute = m.host_to_pc[b];
        } else {
          err = data_run(m, display);
        }
        break;
    }
  }
  if (err) return err;
  apply_cc2(m);
  return 0;
}

int clear_format_table(S5250Model& m) {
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
  if (text_mode() && hooks().text_mode_off) hooks().text_mode_off(false);
  return 0;
}

int read_command(S5250Model& m, uint8_t cmd) {
  if (left(m) < 2) return kErrShort;
  if (left(m) > 2) return kErrCommand;
  m.cc1 = take(m);
  m.cc2 = take(m);
  m.read_type = cmd;
  m.reply_opcode = m.record_opcode;
  g_read_command_seen = true;
  if (!(m.state[0] & 0x7000)) m.state[0] &= static_cast<uint16_t>(~kStLocked);
  return 0;
}

int write_error_code(S5250Model& m) {
  m.aid = 0;
  if (left(m) == 0) return kErrShort;
  if (peek(m) == 0x04) return kErrCommand;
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
  auto move_cursor = [&m]() -> int {
    take(m);  // 0x13
    if (left(m) < 2) return kErrShort;
    const int row = take(m), col = take(m);
    int at;
    if (!host_address(m, row, col, false, at)) return kErrCommand;
    m.cursor = static_cast<uint16_t>(at);
    return 0;
  };
  if (peek(m) == 0x13) {
    if (int e = move_cursor()) return e;
  }
  // At most one message row of text: 132 bytes on a device configured for
  // 27 x 132, and never more than the row in use holds.
  int max = (m.config.device_caps & kCapWide) ? 132 : 80;
  if (max > m.columns) max = m.columns;
  const int row_start = (m.error_row - 1) * m.columns;
  int n = 0;
  while (left(m) > 0 && peek(m) != 0x04) {
    if (peek(m) == 0x13) return move_cursor();
    if (n >= max) {
      take(m);  // text beyond the row is dropped
      continue;
    }
    m.ps[row_start + n++] = take(m);
  }
  return 0;
}

int roll(S5250Model& m) {
  if (left(m) < 3) return kErrShort;
  const uint8_t dir = take(m);
  const int top = take(m), bottom = take(m);
  const int count = dir & 0x1F;
  const bool down = (dir & 0x80) != 0;
  if (top < 1 || top > m.rows - 2 || bottom <= top || bottom > m.rows - 1 || bottom - top < count) {
    return kErrRollParm;
  }
  const int cols = m.columns;
  for (int k = 0; k < count; ++k) {
    if (down) {
      for (int r = bottom; r > top; --r) {
        std::memcpy(m.ps.data() + (r - 1) * cols, m.ps.data() + (r - 2) * cols, cols);
      }
    } else {
      for (int r = top; r < bottom; ++r) {
        std::memcpy(m.ps.data() + (r - 1) * cols, m.ps.data() + r * cols, cols);
      }
    }
  }
  ++m.ps_changes;
  if (count) m.screen_changed = true;
  return 0;
}

int run_command(S5250Model& m, uint8_t cmd) {
  switch (cmd) {
    case 0x02:
      if (left(m)) return kErrCommand;
      m.pending_reply = 4;
      return 0;
    case 0x04: return 0;
    case 0x11: return write_to_display(m);
    case 0x12: return RestoreScreen();
    case 0x20: {
      if (left(m) < 1) return kErrShort;
      if (take(m) != 0) return kErrCuaParm;
      // A device not configured for 27 x 132 refuses the wide screen.
      if (!(m.config.device_caps & kCapWide)) return kErrCuaParm;
      s5250_clear_unit(m, true);
      return 0;
    }
    case 0x21: return write_error_code(m);
    case 0x23: return roll(m);
    case 0x40: s5250_clear_unit(m, false); return 0;
    case 0x42: case 0x52: case 0x82: return read_command(m, cmd);
    case 0x50: return clear_format_table(m);
    case 0x62:
      if (left(m)) return kErrCommand;
      m.pending_reply = 8;
      return 0;
    case 0x72:
      if (left(m)) return kErrCommand;
      m.pending_reply = 6;
      return 0;
    case 0xF3: return s5250_write_structured_field(m);
    default: return kErrCommand;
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
    case kOpSave: m.pending_reply = 4; break;
    case kOpReadImmediate: m.pending_reply = 6; break;
    case kOpReadScreen: case 13: case 14: case 15: m.pending_reply = 8; break;
    case kOpCancelInvite:
      m.invited = 0;
      ack = true;
      break;
    case kOpMsgOn:
    case kOpMsgOff:
      m.message_waiting = m.record_opcode == kOpMsgOn;
      if (m.message_waiting) m.beep_request = true;
      ++m.status_changes;
      if (hooks().repaint_status) hooks().repaint_status();
      break;
    default: break;
  }
  return ack;
}

void build_response(S5250Model& m, int err, bool ack) {
  uint8_t* r = m.pending_response.data();
  if (err) {
    const uint8_t neg[10] = {0x00, 0x0E, 0x12, 0xA0, 0x00, 0x00, 0x04, 0x80, 0x00, 0x00};
    std::memcpy(r, neg, 10);
    const auto sense = s5250_sense_code(err);
    std::memcpy(r + 10, sense.data(), 4);
    m.pending_response_len = 14;
    m.kept_sense = sense;
    m.sense_kept = true;
    m.aid = 0;
    m.invited = 0;
  } else if (ack) {
    const uint8_t a[9] = {0x00, 0x0A, 0x12, 0xA0, 0x00, 0x00, 0x04, 0x00, 0x00};
    std::memcpy(r, a, 9);
    r[9] = m.record_opcode;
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
    if (hooks().win_exec && hooks().win_exec(text.c_str()) < 32) {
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
      if (!second.empty()) hooks().win_exec(second.c_str());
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
  if (!iconic() && hooks().repaint_status) hooks().repaint_status();
}

void marker_screen(S5250Model& m) {
  if ((s5250_state_word(m) & 0xFF00) || m.columns != 80 || m.field_count != 0) return;
  if (!hooks().marker_screen_text) return;
  const char* text = hooks().marker_screen_text();
  if (!text) return;
  std::string want(text);
  want.resize(25, ' ');
  const int at = 4 * 80 + 19;
  for (int i = 0; i < 25; ++i) {
    if (static_cast<char>(m.host_to_pc[m.ps[at + i]]) != want[i]) return;
  }
  if (hooks().marker_screen_seen) hooks().marker_screen_seen();
}

}  // namespace

void s5250_clear_unit(S5250Model& m, bool wide) {
  const bool was_wide = (m.geometry_flags & 0x08) != 0;
  if (wide != was_wide) {
    m.refit_request = true;
    if (wide && hooks().keep_window_rect) hooks().keep_window_rect();
  }
  m.rows = wide ? 28 : 25;
  m.columns = wide ? 132 : 80;
  m.ps.fill(0);
  std::memset(m.attribute_plane, 0, kS5250PsSize);
  ++m.ps_changes;
  m.fields.fill(0);
  m.aid_masks = {};
  m.field_count = 0;
  m.error_row = static_cast<uint8_t>(m.rows);
  m.ps[(m.rows - 1) * m.columns] = 0x22;
  m.ps[m.rows * m.columns - 1] = 0x27;
  m.geometry_flags = wide ? 0x08 : 0;
  m.read_type = m.reply_opcode = m.aid = 0;
  s5250_lock_keyboard(m);
  m.write_address = 0;
  m.current_attribute = 0;
  m.resequence_start = 0;
  m.field_sequence = 1;
  m.fields_modified = false;
  m.ps[0] = 0x20;
  m.cursor = 1;
  m.insert_cursor = m.move_cursor = -1;
  m.screen_changed = true;
  if (hooks().set_text_geometry) hooks().set_text_geometry(m.rows, m.columns);
  if (text_mode() && hooks().text_mode_off) hooks().text_mode_off(true);
}

const std::array<uint8_t, kS5250ErrorTableSize>& s5250_builtin_error_table() { return kErrorTable; }

std::array<uint8_t, 4> s5250_sense_code(int error) {
  std::array<uint8_t, 4> out{};
  if (error < 0 || error >= kS5250SenseRows) error = kErrCommand;
  std::span<const uint8_t> table(kErrorTable);
  if (hooks().load_rcdata) {
    const auto loaded = hooks().load_rcdata("ERROR");
    if (loaded.size() >= kS5250SenseRows * 4) table = loaded;
  }
  std::memcpy(out.data(), table.data() + error * 4, 4);
  return out;
}

int CheckRecordHeader(const uint8_t* record, uint32_t received_length) {
  S5250Model& m = s5250_model();
  if (!record || received_length < kS5250HeaderSize) return -2;
  HostRecordHeader h;
  if (!s5250_read_header(std::span<const uint8_t>(record, received_length), h)) return -2;
  if (h.length != received_length) return -2;
  if (h.record_type != kS5250RecordType) return -1;
  if ((h.gds_flags & 0x40) && hooks().conversation_term_flag) hooks().conversation_term_flag();
  m.record = record;
  m.record_pos = 6;
  m.record_count = h.length - 6u;
  return h.gds_flags & 0xF0;
}

void InterpretRecord() {
  S5250Model& m = s5250_model();
  if (!m.record) return;
  if ((s5250_state_word(m) & kStCommText) && hooks().autoplay_request) hooks().autoplay_request();
  if (left(m) < 4 || peek(m) != 4) {
    if (hooks().comm_error) hooks().comm_error(2, 87);
    if (hooks().conversation_to_term) hooks().conversation_to_term();
    m.record_count = 0;
    return;
  }
  m.record_flags1 = peek(m, 1);
  m.record_flags2 = peek(m, 2);
  m.record_opcode = peek(m, 3);
  if (!m.config.appc && m.record_flags1 == kFlags1Sysr) {
    m.record_count = 0;
    return;
  }
  skip(m, 4);
  g_read_command_seen = false;
  int err = 0;
  if (m.record_flags2 & 0x80) {
    // A block whose first byte is its own length; skipped.
    if (left(m) < 1 || peek(m) < 1 || peek(m) > left(m)) err = kErrShort;
    else skip(m, peek(m));
  }
  if (!err && left(m) > 0) {
    if (!iconic()) {
      if (!m.keyboard_inhibited) ++m.status_changes;
      m.keyboard_inhibited = true;
      if (hooks().repaint_status) hooks().repaint_status();
    }
    while (left(m) > 0) {
      if (left(m) < 2 || peek(m) != 0x04) {
        err = kErrCommand;
        break;
      }
      skip(m, 1);
      const uint8_t cmd = take(m);
      err = run_command(m, cmd);
      if (cmd == 0x72) continue;
      if (err) break;
    }
  }
  bool ack = false;
  if (!err) ack = finish_record_opcode(m);
  build_response(m, err, ack);
  m.record_count = 0;

  pc_command_trigger(m);

  if (m.refit_request) {
    if (hooks().refit_window) hooks().refit_window();
    m.refit_request = false;
  }
  if (m.screen_changed) {
    s5250_rebuild_attribute_plane(m);
    if (hooks().dde_update_links) hooks().dde_update_links();
    if (!iconic() && !(hooks().file_service_hold && hooks().file_service_hold())) {
      if (hooks().repaint_window) hooks().repaint_window();
      m.screen_changed = false;
      if (hooks().draw_cursor) hooks().draw_cursor();
    }
  }
  bool inhibited = m.keyboard_inhibited;
  if ((s5250_state_word(m) & kStLocked) ||
      (hooks().operator_record_queued && hooks().operator_record_queued())) {
    inhibited = true;
  } else if (m.invited || (s5250_state_word(m) & kStSysReq)) {
    inhibited = false;
  }
  if (inhibited != m.keyboard_inhibited) {
    m.keyboard_inhibited = inhibited;
    ++m.status_changes;
    if (!iconic() && hooks().repaint_status) hooks().repaint_status();
  }
  if (m.beep_request) {
    if (hooks().beep) hooks().beep();
    m.beep_request = false;
  }
  marker_screen(m);
}

int s5250_interpret(std::span<const uint8_t> record) {
  const int r = CheckRecordHeader(record.data(), static_cast<uint32_t>(record.size()));
  if (r < 0) return r;
  InterpretRecord();
  return r;
}
