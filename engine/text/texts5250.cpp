// Text mode joined to the session: key dispatch while a text screen is
// shown, the keyboard lock and text mode flag, and the outbound text
// record with the records built in it (text reply, text save) and the
// pass-through records of SysReq and Attention.
#include <cstring>
#include <vector>

#include "s5250.h"
#include "text.h"

namespace {

bool iconic() { return s5250_iconic(); }

// No status event is raised while the window is iconic.
void repaint_status() {
  if (!iconic()) s5250_events().status_changed();
}

// Appends into the text record; a piece that does not fit fails the record.
struct RecordWriter {
  // Once a piece fails, ok stays false and later pieces are skipped, so a builder can write on
  // without checks and test ok once before finishing.
  bool ok = true;
  void bytes(const uint8_t* p, uint32_t n) {
    if (ok && !AppendToTextRecord(p, n)) ok = false;
  }
  void u8(uint8_t v) { bytes(&v, 1); }
  void u16(uint16_t v) {
    const uint8_t b[2] = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    bytes(b, 2);
  }
};

void start_record() {
  TextState& t = text_state();
  // The header's bytes are left free at the front; FinishTextRecord fills them in last, when the
  // length is known.
  t.record_length = kTextHeaderSize;
}

void abandon_record() {
  TextState& t = text_state();
  t.record_length = kTextHeaderSize;
  t.ready_length = 0;
}

uint8_t word_escape(uint8_t word_attr) {
  // Bit 0x04 is dropped before the lookup, so 0x24 gives 0x81 just as 0x20 does. Values without a
  // case give 0x00.
  switch (word_attr & ~0x04) {
    case 0x20: return 0x81;
    case 0x40: return 0x82;
    case 0x80: return 0x84;
    case 0xA0: return 0x85;
    case 0xC0: return 0x86;
    default: return 0x00;
  }
}

// Row record: header, row text, its length patched in front.
void append_row_record(RecordWriter& w, int row) {
  // The offset is taken before the header goes in, because the length can be patched only after
  // AppendRowText has counted the text. That length includes the header itself.
  const int at = TextRecordOffset();
  uint8_t h[kTextRowHeaderSize];
  BuildRowHeader(h, row);
  w.bytes(h, kTextRowHeaderSize);
  const int n = AppendRowText(row);
  if (n < 0) w.ok = false;
  if (w.ok) PatchLength16(at, static_cast<uint16_t>(kTextRowHeaderSize + n));
}

void append_pending_data(RecordWriter& w) {
  const TextState& t = text_state();
  const TextModes& s = t.modes;
  uint8_t d[kTextPendingDataSize] = {};
  // The length field says 16 while 18 bytes follow: hosts read it so.
  d[0] = 0x00;
  d[1] = 0x10;
  d[2] = 0xD9;
  d[3] = 0x38;
  // Each mode has its own bit, so Insert together with PromptMode gives 0x81. BuildTextReply
  // clears BlockDoneReport after a finished record, so a block's end is reported once.
  d[5] = static_cast<uint8_t>((s.Insert ? 0x80 : 0) | (s.FindMode ? 0x40 : 0) |
                              (t.BlockDoneReport ? 0x20 : 0) | (s.Block5 ? 0x08 : 0) |
                              (s.Block3 ? 0x04 : 0) | (s.Block4 ? 0x02 : 0) |
                              (s.PromptMode ? 0x01 : 0));
  d[7] = t.pending.PendingBytes[0];
  d[8] = t.pending.PendingBytes[1];
  d[9] = t.pending.PendingBytes[2];
  d[11] = static_cast<uint8_t>(t.pending.PendingRow);
  d[13] = static_cast<uint8_t>(t.pending.PendingColumn);
  d[14] = t.LastFindCode;
  d[15] = t.PromptAid;
  w.bytes(d, sizeof d);
}

// The rows a reply sends: first..last (0 when none).
void reply_rows(int position, uint8_t aid, int& first, int& last) {
  const TextState& t = text_state();
  first = last = 0;
  int lo = 0, hi = 0;
  for (int r = 1; r <= t.numRows; ++r) {
    if (!text_row(r).Changed) continue;
    if (!lo) lo = r;
    hi = r;
  }
  if (!lo) return;
  // Other AIDs send the whole span of changed rows, while the automatic one is limited to a window
  // of six rows.
  if (aid != kTextAidAuto) {
    first = lo;
    last = hi;
    return;
  }
  const int cursor_row = position / t.numCols + 1;
  // With rows 3, 6 and 10 changed and the text starting at row 2, a cursor on row 7 sends rows 3
  // to 6, and a cursor on row 3 sends rows 6 to 10. Unchanged rows in between are skipped by the
  // caller, and changed rows outside the window keep their flag for a later reply.
  if (cursor_row >= t.format.FirstTextRow + 2) {
    first = lo;
    last = lo;
    for (int r = lo; r <= lo + 5 && r <= t.numRows; ++r) {
      if (text_row(r).Changed) last = r;
    }
  } else {
    last = hi;
    first = hi;
    const int from = hi < 6 ? 1 : hi - 5;
    for (int r = hi; r >= from; --r) {
      if (text_row(r).Changed) first = r;
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Text reply and text save.

void BuildRowHeader(uint8_t h[kTextRowHeaderSize], int row) {
  // Building the header also changes the row: both change flags are cleared at the end, once they
  // are encoded. Callers therefore keep a copy of the rows to put back if the record fails.
  RowRecord& r = text_row(row);
  h[0] = h[1] = 0;
  h[2] = static_cast<uint8_t>((r.ClearRow ? 0x80 : 0) | (r.LeftAreaOnly ? 0x40 : 0) |
                              (r.NonText ? 0x20 : 0) | (r.Changed ? 0x10 : 0) |
                              (r.ChangedInRange ? 0x08 : 0) | (r.NoWrap ? 0x04 : 0) |
                              (r.RowFlag21 ? 0x02 : 0));
  h[3] = static_cast<uint8_t>((r.RowPrompt ? 0x80 : 0) | (r.FieldContinuationA ? 0x40 : 0) |
                              (r.FieldContinuationB ? 0x20 : 0) | (r.RowFlag34 ? 0x10 : 0) |
                              (r.RowFlag33 ? 0x08 : 0) | (r.LineSpacing & 0x07));
  h[4] = 0;
  h[5] = static_cast<uint8_t>(r.RowNumber);
  h[6] = static_cast<uint8_t>((r.RowFlag63 ? 0x08 : 0) | (r.AttrResetAtEnd ? 0x04 : 0) |
                              (r.RowFlag61 ? 0x02 : 0) | (r.RowFlag60 ? 0x01 : 0));
  h[7] = static_cast<uint8_t>(r.RowWord7 >> 8);
  h[8] = static_cast<uint8_t>(r.RowWord7);
  h[9] = static_cast<uint8_t>(r.LineNumber >> 8);
  h[10] = static_cast<uint8_t>(r.LineNumber);
  h[11] = r.SubNumber;
  h[12] = r.Indent1;
  h[13] = r.Indent2;
  h[14] = r.LineFormatId;
  r.Changed = false;
  r.ChangedInRange = false;
}

// Returns the number of bytes appended, which exceeds the number of cells when attributes are
// present, or -1 when the record is full. Two cells with a character attribute on the second take
// 1 + 3 + 1 = 5 bytes. A row off the screen gives 0.
int AppendRowText(int row) {
  const TextState& t = text_state();
  const S5250Model& m = s5250_model();
  if (row < 1 || row > t.numRows) return 0;
  const int start = (row - 1) * t.numCols;
  int last = start + t.numCols - 1;
  // An attribute on a null cell must still reach the host, so trimming the trailing nulls stops at
  // such a cell.
  auto explicit_attr = [&](int p) { return t.attrs[p].has_char || t.attrs[p].has_word; };
  while (last >= start && m.ps[last] == 0x00 && !explicit_attr(last)) --last;
  int count = 0;
  int run = start;  // first cell of the run of plain codes not yet appended
  auto flush = [&](int upto) -> bool {
    if (upto > run) {
      if (!AppendToTextRecord(m.ps.data() + run, static_cast<uint32_t>(upto - run))) return false;
      count += upto - run;
    }
    run = upto;
    return true;
  };
  for (int p = start; p <= last; ++p) {
    if (!explicit_attr(p)) continue;
    // The codes before this cell go out first. The run then starts at the cell itself, so its own
    // code follows its escapes.
    if (!flush(p)) return -1;
    const CellAttr& a = t.attrs[p];
    if (a.has_char) {
      const uint8_t e[3] = {0x10, 0x01, static_cast<uint8_t>(a.char_attr + 0x80)};
      if (!AppendToTextRecord(e, 3)) return -1;
      count += 3;
    }
    if (a.has_word) {
      const uint8_t e[3] = {0x10, 0x02, word_escape(a.word_attr)};
      if (!AppendToTextRecord(e, 3)) return -1;
      count += 3;
    }
  }
  // For an empty row last is start - 1, so nothing is left to flush and the count stays 0.
  if (!flush(last + 1)) return -1;
  return count;
}

void RenumberAfterReply() {
  TextState& t = text_state();
  int counter = 0;
  for (int r = 1; r <= t.numRows; ++r) {
    RowRecord& rec = text_row(r);
    if (rec.NonText || rec.LeftAreaOnly) continue;
    if (rec.SubNumber != 0 && !rec.Changed) {
      rec.SubNumber = 0;
      ++counter;
    }
    rec.LineNumber = static_cast<uint16_t>(rec.LineNumber + counter);
  }
}

// True means that the record is finished or that no read is pending, in which case an AID other
// than the automatic one is left waiting. False means that an earlier record is still unsent or
// that this one did not fit.
bool BuildTextReply(int position, uint8_t aid) {
  TextState& t = text_state();
  t.PendingAid = aid;
  if (!IsReadPending()) {
    // The AID waits for the next Read Text Screen.
    if (aid != kTextAidAuto) t.modes.AidWaiting = true;
    return true;
  }
  if (t.ready_length != 0) {
    // The last record is not sent yet: it is kept, and the AID waits.
    if (aid != kTextAidAuto) t.modes.AidWaiting = true;
    return false;
  }
  // A position off the screen falls back to the text cursor.
  if (position < 0 || position >= t.size) position = t.TextCursor;
  // The rows keep their flags should the record fail.
  const std::array<RowRecord, kTextMaxRows> kept = t.rows;
  start_record();
  RecordWriter w;
  // Row and column are sent counting from 1: cell 165 on an 80-column screen is row 3, column 6.
  w.u8(static_cast<uint8_t>(position / t.numCols + 1));
  w.u8(static_cast<uint8_t>(position % t.numCols + 1));
  w.u8(aid);
  const int field_at = TextRecordOffset();
  // The length of 12 covers these eight bytes and the host row and column after them. It stands
  // when no row is sent and is patched when rows follow.
  const uint8_t head[8] = {0x00, 0x0C, 0xD9, 0x32, 0x00, 0xD0, 0x00, 0x00};
  w.bytes(head, sizeof head);
  w.u16(static_cast<uint16_t>(HostTextRow()));
  w.u16(static_cast<uint16_t>(HostTextColumn()));
  int first, last;
  reply_rows(position, aid, first, last);
  if (first) {
    for (int r = first; r <= last && w.ok; ++r) {
      if (text_row(r).Changed) append_row_record(w, r);
    }
    if (w.ok) {
      // The patch comes before the pending data is appended, since that data carries a length of
      // its own.
      PatchLength16(field_at, static_cast<uint16_t>(TextRecordOffset() - field_at));
      RenumberAfterReply();
    }
  }
  append_pending_data(w);
  if (!w.ok) {
    t.rows = kept;
    abandon_record();
    return false;
  }
  // The automatic reply leaves the lock alone, so it does not interrupt typing.
  if (aid != kTextAidAuto) SetKeyboardLocked(true);
  FinishTextRecord();
  t.BlockDoneReport = false;
  // The read has now been answered, so the next AID waits until another read arrives.
  ClearPendingRead();
  return true;
}

// Builds the record as a series of commands and fields that can set up the same screen again:
// format, cursor and rows, pending operations, line formats and special code. Returns its length,
// or 0 when an earlier record is unsent or the new one does not fit.
uint32_t SaveTextScreen() {
  TextState& t = text_state();
  const S5250Model& m = s5250_model();
  if (t.ready_length != 0) return 0;
  const std::array<RowRecord, kTextMaxRows> kept = t.rows;
  start_record();
  RecordWriter w;
  if (m.config.appc) {
    const uint8_t appc[6] = {0x06, 0, 0, 0, 0, 0};
    w.bytes(appc, 6);
  }
  if (t.numCols == 132) {
    const uint8_t c[] = {0x04, 0x12, 0x01, 0x04, 0x20, 0x00, 0x04, 0xF3};
    w.bytes(c, sizeof c);
  } else {
    const uint8_t c[] = {0x04, 0x12, 0x01, 0x04, 0x40, 0x04, 0xF3};
    w.bytes(c, sizeof c);
  }
  const TextScreenFormat& s = t.format;
  const uint8_t dtsf[14] = {
      0x00, 0x0E, 0xD9, 0x34, 0x00,
      static_cast<uint8_t>((s.MarginSpan ? 0x80 : 0) | (s.FormatFlag56 ? 0x40 : 0) |
                           (s.FormatFlag55 ? 0x20 : 0) | (s.HostEdges ? 0x10 : 0) |
                           (s.NoLocalWrap ? 0x08 : 0)),
      static_cast<uint8_t>(0x40 | (s.FormatFlag67 ? 0x80 : 0) | (s.NoStatusRows ? 0x20 : 0) |
                           (s.UseSlot1 ? 0x10 : 0) | (s.FormatLevel & 0x0F)),
      0x00, static_cast<uint8_t>(s.TextRowCount), static_cast<uint8_t>(s.StatusRow),
      static_cast<uint8_t>(s.ScaleRow), static_cast<uint8_t>(s.LeftAreaWidth),
      static_cast<uint8_t>(s.PitchColumn), static_cast<uint8_t>(s.FirstTextRow)};
  w.bytes(dtsf, sizeof dtsf);
  // The cursor goes back 1-based, as Write Text Screen reads it.
  const uint16_t crow = static_cast<uint16_t>(t.TextCursor / t.numCols + 1);
  const uint16_t ccol = static_cast<uint16_t>(t.TextCursor % t.numCols + 1);
  const uint8_t b5 = static_cast<uint8_t>(0x80 | (t.TopHalfLine ? 0x40 : 0));
  // The field starts with a length of 12, for its eight bytes plus row and column; the patch after
  // the loop stretches it over all the row records.
  const int wts_at = TextRecordOffset();
  const uint8_t wts[8] = {0x00, 0x0C, 0xD9, 0x36, 0x00, b5, 0x20, 0x00};
  w.bytes(wts, sizeof wts);
  w.u16(crow);
  w.u16(ccol);
  for (int r = 1; r <= t.numRows && w.ok; ++r) append_row_record(w, r);
  if (w.ok) PatchLength16(wts_at, static_cast<uint16_t>(TextRecordOffset() - wts_at));
  const TextModes& md = t.modes;
  const PendingOperations& p = t.pending;
  const bool block = md.Block3 || md.Block4 || md.Block5;
  // The real keep-insert flag goes back, so a restore keeps Reset's behaviour.
  const uint8_t d5 = static_cast<uint8_t>(
      (p.KeepInsertOnReset ? 0x01 : 0) | (md.Insert ? 0x80 : 0) | (md.FindMode ? 0x40 : 0) |
      (p.HostDeletesBlocks ? 0x20 : 0) | (p.BlockStarted ? 0x10 : 0) |
      (p.ReportBlockDone ? 0x08 : 0) | (p.HostContinuesFind ? 0x04 : 0));
  uint8_t d6 = static_cast<uint8_t>(0x02 | (md.PromptMode ? 0x08 : 0) | (md.ErrorShown ? 0x04 : 0));
  if (block)
    d6 |= static_cast<uint8_t>(0x80 | (md.Block3 ? 0x40 : 0) | (md.Block5 ? 0x20 : 0) |
                               (md.Block4 ? 0x10 : 0));
  // The pending bytes, row and column are sent only while a block is active. Otherwise the short
  // form of seven bytes is used, and its length byte says so.
  if (block) {
    const uint8_t dpo[14] = {0x00, 0x0E, 0xD9, 0x33, 0x00, d5, d6,
                             p.PendingBytes[0], p.PendingBytes[1], p.PendingBytes[2], 0x00,
                             static_cast<uint8_t>(p.PendingRow), 0x00,
                             static_cast<uint8_t>(p.PendingColumn)};
    w.bytes(dpo, sizeof dpo);
  } else {
    const uint8_t dpo[7] = {0x00, 0x07, 0xD9, 0x33, 0x00, d5, d6};
    w.bytes(dpo, sizeof dpo);
  }
  // The line formats up to their ending zero byte.
  size_t lf_end = 1;
  // Each format begins with its own length, so the walk hops from one to the next: lengths 5 and 7
  // take lf_end from 1 to 6 to 13, giving 12 bytes. A length that would run past the table ends
  // the walk.
  while (lf_end < t.line_formats.size() && t.line_formats[lf_end] != 0) {
    const size_t len = t.line_formats[lf_end];
    if (lf_end + len > t.line_formats.size() - 1) break;
    lf_end += len;
  }
  const uint32_t lf_bytes = static_cast<uint32_t>(lf_end - 1);
  // The 8 counts this length field and the six bytes of dsl; byte 0 of the table travels in dsl,
  // not among the formats.
  w.u16(static_cast<uint16_t>(8 + lf_bytes));
  const uint8_t dsl[6] = {0xD9, 0x35, 0x00, 0x00, 0x00, t.line_formats[0]};
  w.bytes(dsl, sizeof dsl);
  w.bytes(t.line_formats.data() + 1, lf_bytes);
  const uint8_t dsc[9] = {0x00, 0x09, 0xD9, 0x37, 0x00, 0x00, 0x00, 0x01, t.SpecialCode};
  w.bytes(dsc, sizeof dsc);
  if (!md.ErrorShown) {
    const uint8_t un[8] = {0x00, 0x0C, 0xD9, 0x36, 0x00, b5, 0x00, 0x08};
    w.bytes(un, sizeof un);
    w.u16(crow);
    w.u16(ccol);
  }
  if (!w.ok) {
    t.rows = kept;
    abandon_record();
    return 0;
  }
  FinishTextRecord();
  return t.ready_length;
}

// ---------------------------------------------------------------------------
// The outbound text record.

bool AppendToTextRecord(const uint8_t* data, uint32_t length) {
  TextState& t = text_state();
  // The first test keeps the subtraction from wrapping below zero, so a huge length cannot slip
  // past the second.
  if (length > t.record.size() || t.record_length > t.record.size() - length) return false;
  if (length) std::memcpy(t.record.data() + t.record_length, data, length);
  t.record_length += length;
  return true;
}

// Offsets count from just after the header, the same base that PatchLength16 uses.
int TextRecordOffset() { return static_cast<int>(text_state().record_length) - kTextHeaderSize; }

void PatchLength16(int offset, uint16_t value) {
  TextState& t = text_state();
  const int at = kTextHeaderSize + offset;
  // Only bytes already appended can be patched; an offset outside them is ignored.
  if (at < kTextHeaderSize || at + 2 > static_cast<int>(t.record_length)) return;
  t.record[at] = static_cast<uint8_t>(value >> 8);
  t.record[at + 1] = static_cast<uint8_t>(value);
}

// Flags set through this reference stay in the state and go out with the next finished record,
// until ResetTextRecord clears them.
TextPass& s5250Pass() { return text_state().pass; }

namespace {

// The span is built without a check, so out must have room for kS5250HeaderSize bytes.
void write_pass(const TextPass& p, uint8_t* out) {
  s5250_write_header({.length = p.length, .record_type = p.SNAGDSType, .gds_flags = p.flags,
                      .reserved = p.reserved, .header_length = p.header_length,
                      .flags1 = p.flags1, .flags2 = p.flags2, .opcode = p.Opcode},
                     std::span<uint8_t, kS5250HeaderSize>(out, kS5250HeaderSize));
}

}  // namespace

// Must come last, because the header takes its length from what has been appended. The nonzero
// ready_length it sets then holds back new replies and saves until ResetTextRecord clears it.
void FinishTextRecord() {
  TextState& t = text_state();
  const S5250Model& m = s5250_model();
  TextPass& p = t.pass;
  p.length = static_cast<uint16_t>(t.record_length);
  p.SNAGDSType = 0x12A0;
  p.header_length = 4;
  p.Opcode = m.record_opcode;
  if (p.Opcode == kOpSave) {
    if (m.config.appc) p.flags2 |= 0x80;
    // The mask clears bits 0x46 of flags1 and keeps the others.
    p.flags1 &= 0xB9;
  } else {
    p.flags2 &= 0x7F;
  }
  write_pass(p, t.record.data());
  // The length is set before the event so that a handler calling TextRecord sees the full record.
  t.ready_length = t.record_length;
  text_events().record_ready(t.ready_length);
}

void QueuePassThroughRecord(uint8_t bits) {
  // A record of its own: only its own flag, the 10 bytes it really has,
  // and the last host opcode as it is.
  TextPass p;
  // The header is built in local storage, so a reply that is being built or waiting to be sent is
  // not disturbed.
  p.length = kTextHeaderSize;
  p.flags1 = bits;
  p.Opcode = s5250_model().record_opcode;
  uint8_t out[kTextHeaderSize];
  write_pass(p, out);
  const TextConnection& c = text_connection();
  c.ports->queue_operator_record(c.user, std::span<const uint8_t>(out, kTextHeaderSize));
}

void ResetTextRecord() {
  TextState& t = text_state();
  t.ready_length = 0;
  t.record_length = kTextHeaderSize;
  t.pass.flags = t.pass.flags1 = t.pass.flags2 = 0;
  // The event comes after the reset, so a handler can start a new record at once.
  text_events().record_sent();
}

// This is a view into the shared buffer, empty when nothing is ready. The next record overwrites
// the same bytes, so it should not be kept.
std::span<const uint8_t> TextRecord() {
  const TextState& t = text_state();
  return std::span<const uint8_t>(t.record.data(), t.ready_length);
}

// ---------------------------------------------------------------------------
// Keyboard lock, flags and cursor.

void SetKeyboardLocked(bool locked) {
  S5250Model& m = s5250_model();
  uint16_t& w = s5250_state_word(m);
  // The lock is held both in the state word and in keyboard_inhibited. Asking for the state it
  // already has does nothing, which saves a repaint and a false count in status_changes.
  if (((w & kStLocked) != 0) == locked) return;
  if (locked) {
    w |= kStLocked;
    if (!m.keyboard_inhibited) ++m.status_changes;
  } else {
    w &= static_cast<uint16_t>(~kStLocked);
  }
  m.keyboard_inhibited = locked;
  repaint_status();
}

bool IsKeyboardLocked() { return (s5250_state_word(s5250_model()) & kStLocked) != 0; }

void TextModeOn() { text_state().text_mode = true; }
void TextModeOff() { text_state().text_mode = false; }
bool TextModeIsOn() { return text_state().text_mode; }

void SetTextInsertFlag(bool on) {
  s5250_model().insert_flag = on;
  repaint_status();
}

void MoveTextCursor(int position) {
  TextState& t = text_state();
  S5250Model& m = s5250_model();
  if (position < 0) position = 0;
  // Positions past the end stop at the last cell, and both cursors get the same value, so the
  // session and the text engine agree.
  if (position >= t.size) position = t.size - 1;
  m.cursor = static_cast<uint16_t>(position);
  t.TextCursor = static_cast<uint16_t>(position);
  s5250_events().cursor_moved();
}

void ClearCellAttributes(bool wide) {
  TextState& t = text_state();
  // The count does not depend on the current screen size, so cells outside the present geometry
  // can be cleared as well.
  const int n = wide ? 3564 : 1920;
  for (int i = 0; i < n; ++i) t.attrs[i] = CellAttr{};
}

void RefreshAttributeCells() {
  TextState& t = text_state();
  const S5250Model& m = s5250_model();
  // A FirstTextRow of 0 fails the first test, so nothing is refreshed when no text area is set.
  for (int r = t.format.FirstTextRow; r >= 1 && r <= t.format.LastTextRow && r <= t.numRows; ++r) {
    const int start = (r - 1) * t.numCols;
    // The first cell of each row is left as it is.
    for (int c = 1; c < t.numCols; ++c) {
      const int p = start + c;
      const CellAttr& a = t.attrs[p];
      if (a.has_char || a.has_word) t.display[p] = t.ShowAttr ? 0xAB : m.host_to_pc[m.ps[p]];
      // A word attribute of exactly 0x04 shows the character even when attributes are made
      // visible, so this line must follow the one above.
      if (a.word_attr == 0x04) t.display[p] = m.host_to_pc[m.ps[p]];
    }
    InvalidateCells(start, t.numCols);
  }
}

void DropPendingKeys() {
  const TextConnection& c = text_connection();
  c.ports->drop_pending_keys(c.user);
}

// ---------------------------------------------------------------------------
// Key dispatch.

namespace {

// A data key on the SysReq line: the character goes into the error row.
void key_lock_data(uint8_t ch, int& result) {
  S5250Model& m = s5250_model();
  const int cols = m.columns;
  const int row_first = (m.error_row - 1) * cols, row_last = row_first + cols - 1;
  result = 0;
  if (m.error_row < 1 || m.error_row > m.rows || m.cursor < row_first || m.cursor > row_last) {
    result = 6;  // the cursor is not on the SysReq line
    return;
  }
  if (s5250_state_word(m) & kStInsert) {
    // Inserting needs a null in the cell before the last, since the shift pushes that cell's
    // content out. The shift runs from right to left so that no code is copied twice, and the
    // row's last cell takes no part in it.
    if (m.ps[row_last - 1] != 0x00) {
      result = 0x12;
      return;
    }
    for (int p = row_last - 1; p > m.cursor; --p) m.ps[p] = m.ps[p - 1];
  }
  m.ps[m.cursor] = ch;
  ++m.ps_changes;
  // The cursor stops at the last cell of the row, so further keys overwrite that cell instead of
  // leaving the line.
  if (m.cursor < row_last) ++m.cursor;
  s5250_events().cursor_moved();
}

}  // namespace

// Only local keys are held back here. AID keys go through, because BuildTextReply itself makes an
// AID wait when no read is pending.
bool TextKeyMustWait(const TextKey& key) {
  return key.cls == kTextKeyLocal && !(key.flags & kTextKeyAtOnce) &&
         (IsKeyboardLocked() || !IsReadPending());
}

// Returns 0 when the key was handled or quietly dropped, and another value when it was refused.
int DispatchTextKey(const TextKey& key) {
  S5250Model& m = s5250_model();
  switch (key.cls) {
    case kTextKeyData: {
      if (IsKeyboardLocked()) return 0;
      // The SysReq line is tested before the Cmd state, so while both are set a character still
      // goes into the error row.
      if (s5250_state_word(m) & kStSysReq) {
        int result = 0;
        key_lock_data(key.id, result);
        return result;
      }
      if (s5250_state_word(m) & kStCmd) return 3;
      const TextConnection& c = text_connection();
      c.ports->type_char(c.user, m.host_to_pc[key.id], key.id);
      return 0;
    }
    case kTextKeyNone:
      return 0;
    case kTextKeyAid:
      // AID bytes outside the table (a keyboard map can bind any) are refused.
      if (key.id < kTextAidFirst || key.id > kTextAidLast) return 1;
      text_aid_handlers()[key.id]();
      return 0;
    case kTextKeyLocal:
      // A held key also returns 0 without running, so a caller that wants to keep it has to ask
      // TextKeyMustWait first.
      if (TextKeyMustWait(key)) return 0;
      // The id is used directly as a table index, so it is checked before the lookup.
      if (key.id > kTextLocalLast) return 1;
      text_local_handlers()[key.id]();
      return 0;
    default:
      return 1;
  }
}

// ---------------------------------------------------------------------------
// The join to the interpreter.

namespace {

void attention_key() { QueuePassThroughRecord(kFlags1Attn); }
void sysreq_key() { QueuePassThroughRecord(kFlags1Sysr); }

}  // namespace

namespace {

// Resets the modes along with the flag, and does nothing when text mode is already off. Attributes
// are wiped only on request: clearing the unit asks for it, clearing the format does not.
void text_mode_off(bool clear_text_screen) {
  if (!TextModeIsOn()) return;
  TextState& t = text_state();
  if (t.text_mode) {
    t.modes = TextModes{};
    // The wide count covers the narrow one, so a screen that changed
    // size leaves no stale attributes behind.
    if (clear_text_screen) ClearCellAttributes(true);
  }
  TextModeOff();
}

}  // namespace

const S5250Ports& text_engine_ports() {
  // The table is static, so the returned reference stays valid for the life of the program.
  static constexpr S5250Ports kTextPorts = {
      .text_mode_on = [](void*) { return TextModeIsOn(); },
      .parse_text_fields = [](void*, std::span<const uint8_t> fields) {
        return ParseTextFields(fields);
      },
  };
  return kTextPorts;
}

void text_install_engine_hooks() {
  S5250Events& ev = s5250_events();
  ev.unit_cleared.subscribe([](void*, int rows, int cols) {
    // The new geometry is set first, so what follows already works with the new size.
    SetTextGeometry(rows, cols, rows * cols);
    text_mode_off(true);
  });
  ev.format_cleared.subscribe([](void*) { text_mode_off(false); });
  ev.cell_attributes_erased.subscribe([](void*, int from, int to) {
    TextState& t = text_state();
    // The range includes from but not to, and is cut to the screen so that the loop stays within
    // the text area's cells.
    if (from < 0) from = 0;
    if (to > t.size) to = t.size;
    for (int i = from; i < to; ++i) t.attrs[i] = CellAttr{};
  });
  text_local_handlers()[kTextLocalAttention] = &attention_key;
  text_local_handlers()[kTextLocalSysReq] = &sysreq_key;
}
