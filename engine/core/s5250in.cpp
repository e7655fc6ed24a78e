// Inbound records: the read replies, the save-screen record and Restore
// Screen, which reads a save-screen record back from the host.
//
// Replies are built in the model's send buffer; every append is bounded by
// the buffer, which is sized for the largest record. A restore record comes
// from the host and is checked whole before any of it is taken over, so a bad
// one leaves the session as it was.
#include <cstring>
#include <vector>

#include "s5250.h"

namespace {

// Once the buffer is full further bytes are dropped and send_length stays at the buffer size, so
// no append can run past the end.
void put(S5250Model& m, uint8_t b) {
  if (m.send_length < m.send.size()) m.send[m.send_length++] = b;
}

// High byte first, the order in which RestoreScreen takes its 16-bit values back: 0x1234 goes out
// as 0x12, 0x34.
void put16(S5250Model& m, uint16_t v) {
  put(m, static_cast<uint8_t>(v >> 8));
  put(m, static_cast<uint8_t>(v));
}

void put_cursor_aid(S5250Model& m, uint8_t aid) {
  put(m, static_cast<uint8_t>(s5250_row_of(m, m.cursor)));
  put(m, static_cast<uint8_t>(s5250_col_of(m, m.cursor)));
  put(m, aid);
}

uint8_t inbound_flags2(const S5250Model& m) { return m.config.appc ? 0x80 : 0x00; }

// Fields in reply order: table order, or the resequence chain from the
// resequence start, ending at 0xFF, an unknown number or a revisit.
std::vector<int> reply_order(const S5250Model& m) {
  std::vector<int> order;
  // A start of 0 means that no resequencing is in force. Otherwise numbers are 1-based: start 3,
  // with field 3 naming 1 and field 1 naming 0xFF, gives indices 2, 0. Fields outside the chain
  // are left out of the reply.
  if (m.resequence_start == 0) {
    for (int i = 0; i < m.field_count; ++i) order.push_back(i);
    return order;
  }
  // The chain comes from field data and may loop back on itself; without this table such a loop
  // would never end.
  std::array<bool, kS5250MaxFields> seen{};
  int number = m.resequence_start;
  while (number != 0xFF) {
    const int i = number - 1;
    if (i < 0 || i >= m.field_count || seen[i]) break;
    seen[i] = true;
    order.push_back(i);
    number = s5250_field(m, i)[kFeReseq];
  }
  return order;
}

// Such a field keeps its sign in the cell after its end, which put_signed_numeric and the checks
// in RestoreScreen both count on.
bool signed_numeric(const S5250Model& m, int i) {
  return (s5250_field(m, i)[kFeFfw1] & kFfwShiftMask) == 7;
}

bool transparent(const S5250Model& m, int i) {
  return (s5250_field(m, i)[kFeFlags] & kFfFlagTransparent) != 0;
}

uint8_t blank_null(uint8_t c) { return c == 0x00 ? 0x40 : c; }

// The sign cell is not sent itself; it is folded into the last digit. A last digit 0xF5 followed
// by 0x60 (EBCDIC minus) goes out as 0xD5, without the minus as 0xF5.
void put_signed_numeric(S5250Model& m, int i) {
  const int start = s5250_field_start(m, i), end = s5250_field_end(m, i);
  for (int c = start; c < end; ++c) put(m, blank_null(m.ps[c]));
  uint8_t last = m.ps[end];
  if (end + 1 < kS5250PsSize && m.ps[end + 1] == 0x60) last = static_cast<uint8_t>(0xD0 | (last & 0x0F));
  put(m, blank_null(last));
}

void put_transparent(S5250Model& m, int i) {
  const int start = s5250_field_start(m, i), end = s5250_field_end(m, i);
  for (int c = start; c <= end; ++c) put(m, m.ps[c]);
}

void put_sba_form(S5250Model& m, int i, bool alternate) {
  const int start = s5250_field_start(m, i), end = s5250_field_end(m, i);
  if (transparent(m, i)) {
    put(m, 0x10);
    // Both ends belong to the field, so cells 100 to 109 give a count of 10.
    put16(m, static_cast<uint16_t>(end - start + 1));
    put_transparent(m, i);
    return;
  }
  put(m, 0x11);
  put(m, static_cast<uint8_t>(s5250_row_of(m, start)));
  put(m, static_cast<uint8_t>(s5250_col_of(m, start)));
  if (signed_numeric(m, i)) {
    put_signed_numeric(m, i);
    return;
  }
  // Trailing nulls are not sent. A field of nothing but nulls ends with last = start - 1, so only
  // its address goes out, which still reports the field as changed.
  int last = end;
  while (last >= start && m.ps[last] == 0x00) --last;
  // Nulls inside the remaining text become blanks, except in the alternate form, which keeps them
  // apart from typed blanks.
  for (int c = start; c <= last; ++c) put(m, alternate ? m.ps[c] : blank_null(m.ps[c]));
}

// No address and no trimming: each field takes its full width, since position in the record is all
// that tells the fields apart.
void put_data_only(S5250Model& m, int i) {
  if (transparent(m, i)) {
    put_transparent(m, i);
  } else if (signed_numeric(m, i)) {
    put_signed_numeric(m, i);
  } else {
    const int start = s5250_field_start(m, i), end = s5250_field_end(m, i);
    for (int c = start; c <= end; ++c) put(m, blank_null(m.ps[c]));
  }
}

void put_all_data_only(S5250Model& m) {
  for (int i : reply_order(m)) put_data_only(m, i);
}


}  // namespace

// Starts over at byte 10, right after the header, and so discards any record still in the buffer.
// The length stays 0 until s5250_patch_send_length runs after the last append.
void StartInboundRecord(uint8_t flags1, uint8_t flags2, uint8_t opcode) {
  S5250Model& m = s5250_model();
  s5250_put_header(m.send.data(), 0, flags1, flags2, opcode);  // length patched when complete
  m.send_length = 10;
}

// The length counts its own byte. With 6 the block is 06, row, column, AID, 00, 00.
void AppendCursorBlock(int length, uint8_t aid) {
  S5250Model& m = s5250_model();
  put(m, static_cast<uint8_t>(length));
  put(m, static_cast<uint8_t>(s5250_row_of(m, m.cursor)));
  put(m, static_cast<uint8_t>(s5250_col_of(m, m.cursor)));
  put(m, aid);
  for (int i = 4; i < length; ++i) put(m, 0x00);
}

// Works on 0-based table indices. A negative field asks for the first one; -1 comes back for an
// empty order, for the last field and for a field outside the resequence chain.
int NextFieldInOrder(int field) {
  const auto order = reply_order(s5250_model());
  if (field < 0) return order.empty() ? -1 : order[0];
  for (size_t k = 0; k + 1 < order.size(); ++k) {
    if (order[k] == field) return order[k + 1];
  }
  return -1;
}

// The three mask bytes act as one 24-bit mask with aid_masks[2] lowest, and a set bit holds the
// field data back. AID 0xB3 tests 0x10 << 2 = 0x40 in aid_masks[1]. An AID outside these ranges
// sends fields, apart from the four that never do.
bool AidSendsFields() {
  const S5250Model& m = s5250_model();
  const uint8_t a = m.aid;
  if (a == 0xBD || a == 0xF3 || a == 0xF6 || a == 0xF8) return false;
  if (a >= 0x31 && a <= 0x38) return !(m.aid_masks[2] & (1u << (a - 0x31)));
  if (a >= 0x39 && a <= 0x3C) return !(m.aid_masks[1] & (1u << (a - 0x39)));
  if (a >= 0xB1 && a <= 0xB4) return !(m.aid_masks[1] & (0x10u << (a - 0xB1)));
  if (a >= 0xB5 && a <= 0xBC) return !(m.aid_masks[0] & (1u << (a - 0xB5)));
  return true;
}

namespace {

// The read replies as records in the send buffer; the state is left as it is.
uint32_t read_modified_record(S5250Model& m) {
  const bool alternate = m.read_type == 0x82;
  StartInboundRecord(0, inbound_flags2(m), m.reply_opcode);
  if (m.config.appc) AppendCursorBlock(6, m.aid);
  put_cursor_aid(m, m.aid);
  // Without a changed field, or with an AID that holds data back, the reply ends after the cursor
  // and AID.
  if (m.fields_modified && AidSendsFields()) {
    for (int i : reply_order(m)) {
      if (s5250_field(m, i)[kFeFfw1] & kFfwMdt) put_sba_form(m, i, alternate);
    }
  }
  return m.send_length;
}

uint32_t read_input_record(S5250Model& m) {
  // Pass-through takes the short form with zero flags even when appc is set, so it has to be
  // tested first.
  if (m.config.passthru) {
    StartInboundRecord(0, 0, m.reply_opcode);
    put_cursor_aid(m, m.aid);
  } else {
    StartInboundRecord(0, inbound_flags2(m), m.reply_opcode);
    if (m.config.appc) AppendCursorBlock(6, m.aid);
    else put_cursor_aid(m, m.aid);
  }
  // Unlike Read Modified this ignores the modified tags: either all fields in reply order are
  // sent, or none.
  if (AidSendsFields()) put_all_data_only(m);
  return m.send_length;
}

// No key has to be pressed for this reply, so the AID is sent as 0 and the AID masks are not
// consulted.
uint32_t read_immediate_record(S5250Model& m) {
  StartInboundRecord(0, inbound_flags2(m), m.pending_reply);
  if (m.config.appc) AppendCursorBlock(6, 0);
  else put_cursor_aid(m, 0);
  if (m.fields_modified) put_all_data_only(m);
  s5250_patch_send_length();
  return m.send_length;
}

uint32_t read_screen_record(S5250Model& m) {
  StartInboundRecord(0, 0, m.pending_reply);
  const int n = s5250_display_size(m);
  // Cells go out as stored, nulls included, with no cursor or AID before them.
  for (int i = 0; i < n; ++i) put(m, m.ps[i]);
  s5250_patch_send_length();
  return m.send_length;
}

}  // namespace

uint32_t ReadModifiedReply() {
  S5250Model& m = s5250_model();
  const uint32_t n = read_modified_record(m);
  // The read is now answered; with read_type 0, s5250_read_reply_record builds nothing until
  // another read is set.
  m.read_type = 0;
  return n;
}

uint32_t ReadInputReply() {
  S5250Model& m = s5250_model();
  const uint32_t n = read_input_record(m);
  m.read_type = 0;
  return n;
}

uint32_t ReadImmediateReply() {
  S5250Model& m = s5250_model();
  const uint32_t n = read_immediate_record(m);
  m.read_type = 0;
  return n;
}

uint32_t ReadScreenReply() {
  S5250Model& m = s5250_model();
  const uint32_t n = read_screen_record(m);
  m.read_type = 0;
  return n;
}

// The order and width of every value from the form byte on must match RestoreScreen, which reads
// them back by position. A change to one needs the same change in the other.
uint32_t BuildSaveScreen() {
  S5250Model& m = s5250_model();
  StartInboundRecord(0, inbound_flags2(m), m.pending_reply);
  if (m.config.appc) {
    put(m, 0x06);
    for (int i = 0; i < 5; ++i) put(m, 0x00);
  }
  put(m, 0x04);
  put(m, 0x12);
  // The form byte, the first thing RestoreScreen reads; 0 says that a full image follows.
  put(m, 0x00);
  put16(m, m.cursor);
  put(m, m.aid);
  put(m, m.read_type);
  put(m, m.fields_modified ? 1 : 0);
  put(m, m.blink_cursor ? 1 : 0);
  put(m, m.error_row);
  for (uint8_t mask : m.aid_masks) put(m, mask);
  put(m, m.geometry_flags);
  put(m, m.cc1);
  put(m, m.cc2);
  put(m, m.resequence_start);
  // The value -1 travels as 0xFFFF and becomes -1 again through the int16_t cast in RestoreScreen.
  put16(m, static_cast<uint16_t>(m.insert_cursor));
  put(m, m.level);
  put(m, m.current_attribute);
  put16(m, m.home);
  // Only the high byte and bit 0x02 of each word are saved: 0x1237 goes out as 0x1202.
  for (uint16_t w : m.state) put16(m, static_cast<uint16_t>(w & 0xFF02));
  put16(m, m.field_count);
  for (int i = 0; i < m.field_count * kS5250FieldEntrySize; ++i) put(m, m.fields[i]);
  // The screen in run-length groups: a literal count and its cells, then a
  // run count and the one repeated cell.
  const uint32_t n_at = m.send_length;
  // Holds the place of the coded size, which is known only after the loop.
  put16(m, 0);
  const int n = s5250_screen_size(m);
  const uint8_t* c = m.ps.data();
  int i = 0;
  for (;;) {
    const uint32_t l_at = m.send_length;
    put(m, 0);
    int l = 0;
    while (i < n && l < 255) {
      // Only three equal cells or more end a literal; a pair costs no more as literals. Cells A B
      // C C C C become 02 A B 04 C.
      if (n - i >= 3 && c[i] == c[i + 1] && c[i] == c[i + 2]) break;
      put(m, c[i++]);
      ++l;
    }
    // The count was put down as 0 before its cells and is filled in here.
    if (l_at < m.send.size()) m.send[l_at] = static_cast<uint8_t>(l);
    if (i >= n) break;
    int r = 1;
    while (i + r < n && r < 255 && c[i + r] == c[i]) ++r;
    // A single cell can be met here only after a full literal of 255. A run count of 0, with no
    // cell after it, then leads on to the next literal.
    if (r == 1) r = 0;
    put(m, static_cast<uint8_t>(r));
    if (r > 0) {
      put(m, c[i]);
      i += r;
    }
    if (i >= n) break;
  }
  // The two bytes of the size itself are not counted.
  const uint32_t coded = m.send_length - n_at - 2;
  m.send[n_at] = static_cast<uint8_t>(coded >> 8);
  m.send[n_at + 1] = static_cast<uint8_t>(coded);
  s5250_patch_send_length();
  return m.send_length;
}

S5250Error RestoreScreen(S5250Reader& in) {
  S5250Model& m = s5250_model();
  if (!in.need(1)) return S5250Error::Short;
  // Read on a copy: the record moves on only when all of it is taken over.
  S5250Reader r = in;
  const uint8_t form = r.u8();
  // Form 1 carries nothing to restore: the byte is taken and the session stays as it is.
  if (form == 1) {
    in = r;
    return S5250Error::None;
  }
  // Covers the fixed values from cursor to home, 20 bytes in all. The 12 asked for later are five
  // state words and the field count.
  if (!r.need(20)) return S5250Error::Short;
  const uint16_t cursor = r.be16();
  const uint8_t aid = r.u8(), read_type = r.u8(), fields_modified = r.u8(), blink = r.u8();
  const uint8_t error_row = r.u8();
  // Braces evaluate their elements left to right, so the masks are read in record order.
  const std::array<uint8_t, 3> masks{r.u8(), r.u8(), r.u8()};
  const uint8_t geometry_flags = r.u8(), cc1 = r.u8(), cc2 = r.u8(), reseq = r.u8();
  const int16_t ic = static_cast<int16_t>(r.be16());
  const uint8_t level = r.u8(), current_attribute = r.u8();
  const uint16_t home = r.be16();
  if (!r.need(12)) return S5250Error::Short;
  std::array<uint16_t, 5> state{};
  for (auto& w : state) w = r.be16();
  const uint16_t count = r.be16();

  const bool wide = (geometry_flags & 0x08) != 0;
  const int rows = wide ? 28 : 25, cols = wide ? 132 : 80;
  // Cursor and home may lie anywhere on the screen, but fields and the insert cursor must stay
  // above the last row: 25 x 80 gives a screen of 2000 and a display of 1920.
  const int screen = rows * cols, display = (rows - 1) * cols;
  // Values are taken back only when this emulator could have saved them:
  // offsets inside the screen, a level of the stack, a known read type.
  if (cursor >= screen || home >= screen || level > 4 || error_row < 1 || error_row > rows ||
      (ic != -1 && (ic < 0 || ic >= display)) || current_attribute > 0x1F ||
      (read_type != 0 && read_type != 0x42 && read_type != 0x52 && read_type != 0x82) ||
      count > kS5250MaxFields) {
    return S5250Error::RestoreData;
  }
  const uint32_t table_bytes = static_cast<uint32_t>(count) * kS5250FieldEntrySize;
  if (!r.need(table_bytes)) return S5250Error::Short;
  std::array<uint8_t, kS5250FieldTableSize> fields{};
  std::memcpy(fields.data(), r.span(table_bytes).data(), table_bytes);
  for (int i = 0; i < count; ++i) {
    const uint8_t* e = fields.data() + i * kS5250FieldEntrySize;
    // Table entries hold their offsets low byte first, unlike the other 16-bit values of the
    // record.
    const int start = e[kFeStart] | (e[kFeStart + 1] << 8);
    const int end = e[kFeEnd] | (e[kFeEnd + 1] << 8);
    // The sign cell after a signed numeric field must also lie inside the display.
    const int last = (e[kFeFfw1] & kFfwShiftMask) == 7 ? end + 1 : end;
    if (start > end || last >= display) return S5250Error::RestoreData;
    // Fields follow each other in screen order, as the interpreter defines them.
    if (i > 0) {
      const uint8_t* p = e - kS5250FieldEntrySize;
      // Fields may touch but not overlap: after one ending at 99 the next may start at 100.
      if (start <= (p[kFeEnd] | (p[kFeEnd + 1] << 8))) return S5250Error::RestoreData;
    }
  }
  if (!r.need(2)) return S5250Error::Short;
  const uint32_t coded = r.be16();
  if (!r.need(coded)) return S5250Error::Short;
  std::array<uint8_t, kS5250PsSize> ps{};
  const uint8_t* c = r.rest().data();
  uint32_t pos = 0;
  int cell = 0;
  while (pos < coded) {
    const uint32_t l = c[pos++];
    // pos never exceeds coded here, so the subtraction cannot wrap. Both the bytes left and the
    // cells left are checked before the copy.
    if (l > coded - pos || cell + static_cast<int>(l) > screen) return S5250Error::RestoreData;
    std::memcpy(ps.data() + cell, c + pos, l);
    cell += static_cast<int>(l);
    pos += l;
    // A literal that completes the screen is saved without a run count, so the data may end here.
    if (pos >= coded) break;
    const int run = c[pos++];
    if (run > 0) {
      if (pos >= coded || cell + run > screen) return S5250Error::RestoreData;
      std::memset(ps.data() + cell, c[pos++], static_cast<size_t>(run));
      cell += run;
    }
  }
  // The groups must fill the screen exactly; too few cells are refused as well as too many.
  if (cell != screen) return S5250Error::RestoreData;
  r.skip(coded);

  // All checked: take it over.
  if (rows != m.rows) m.refit_request = true;
  m.rows = static_cast<uint16_t>(rows);
  m.columns = static_cast<uint16_t>(cols);
  m.cursor = cursor;
  m.aid = aid;
  m.read_type = read_type;
  m.fields_modified = fields_modified != 0;
  m.blink_cursor = blink != 0;
  m.error_row = error_row;
  m.aid_masks = masks;
  m.geometry_flags = geometry_flags;
  m.cc1 = cc1;
  m.cc2 = cc2;
  m.resequence_start = reseq;
  m.insert_cursor = ic;
  m.level = level;
  m.current_attribute = current_attribute;
  m.home = home;
  m.state = state;
  m.field_count = count;
  m.field_sequence = static_cast<uint16_t>(count + 1);
  m.fields = fields;
  m.ps = ps;
  m.screen_changed = true;
  ++m.ps_changes;
  in = r;
  return S5250Error::None;
}

// The length counts the 10 header bytes too: a record of 13 bytes starts 00 0D.
void s5250_patch_send_length() {
  S5250Model& m = s5250_model();
  m.send[0] = static_cast<uint8_t>(m.send_length >> 8);
  m.send[1] = static_cast<uint8_t>(m.send_length);
}

// Leaves the pending state alone, so the same reply can be built again until
// s5250_pending_reply_sent is called. Returns 0 when none is pending.
uint32_t s5250_pending_reply_record() {
  S5250Model& m = s5250_model();
  switch (m.pending_reply) {
    case kReplySave: return BuildSaveScreen();
    case kReplyReadImmediate: return read_immediate_record(m);
    case kReplyReadScreen: return read_screen_record(m);
    default: return 0;
  }
}

void s5250_pending_reply_sent() {
  S5250Model& m = s5250_model();
  // A save does not answer a read, so one still open keeps its type. pending_reply must be tested
  // before it is cleared.
  if (m.pending_reply == kReplyReadImmediate || m.pending_reply == kReplyReadScreen) m.read_type = 0;
  m.pending_reply = 0;
}

uint32_t s5250_build_pending_reply() {
  const uint32_t n = s5250_pending_reply_record();
  s5250_pending_reply_sent();
  return n;
}

uint32_t s5250_read_reply_record() {
  S5250Model& m = s5250_model();
  // A reply needs both the host's invitation and a key; until then 0 is returned and nothing is
  // built.
  if (!m.invited || !m.aid) return 0;
  uint32_t n = 0;
  switch (m.read_type) {
    case kCmdReadMdtFields: case kCmdReadMdtAlternate: n = read_modified_record(m); break;
    case kCmdReadInputFields: n = read_input_record(m); break;
    default: return 0;
  }
  // The two builders above leave the length open, so it is filled in here.
  s5250_patch_send_length();
  return n;
}

// Ends the exchange: the next reply needs a new read, a new invitation and a new AID.
void s5250_read_reply_sent() {
  S5250Model& m = s5250_model();
  m.read_type = 0;
  m.aid = 0;
  m.invited = 0;
  m.insert_cursor = m.move_cursor = -1;
}

uint32_t s5250_build_read_reply() {
  const uint32_t n = s5250_read_reply_record();
  // When nothing was built the state is kept, so an AID pressed before the invitation is not lost.
  if (n) s5250_read_reply_sent();
  return n;
}
