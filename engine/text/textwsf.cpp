// The host's text structured fields (class 0xD9, types 0x30-0x3B): they
// define the text screen, its scale lines and pending operations, write
// text rows, load the host tables and ask for the edited text.
//
// Every length, row, column, index and attribute value comes from the host
// and is checked before use; a fault ends the walk with its error number
// (which the interpreter turns into a negative response). What a field
// changed before its fault stays, as the host expects.
#include <cstring>

#include "s5250.h"
#include "text.h"

namespace {

using Field = std::span<const uint8_t>;

// High byte first. The caller must have checked that both bytes lie within the field.
uint16_t be16(Field f, size_t at) { return static_cast<uint16_t>((f[at] << 8) | f[at + 1]); }

void update_status() {
  text_events().status_due();
}

// ---- Host tables ----------------------------------------------------------

struct TableRule {
  int kind;
  // These lengths count the five bytes before the first entry: two of length, then class, type and
  // table id. A minimum of 5 therefore admits a table without entries.
  size_t min_length, max_length;    // of the field
  // An entry length counts its own length byte. The minimums given in one_field are 2 or more,
  // which keeps the walk moving forward.
  int entry_min, entry_max;         // of each entry
};

// Loads one of the two slots of a host table. The entries are checked in one pass over the field
// and copied as a single block afterwards, so readers such as walk_entries meet entries of an
// accepted length, followed by a zero end byte.
int host_table(Field f, const TableRule& rule) {
  if (f.size() < rule.min_length || f.size() > rule.max_length) return kTextErrLength;
  TextState& t = text_state();
  const uint8_t id = f[4];
  auto& ids = t.table_ids[rule.kind];
  // Id 0xFF unloads the kind: both slots lose their id and start with the zero that ends a walk.
  // Bytes after the id are not looked at.
  if (id == 0xFF) {
    ids = {0xFF, 0xFF};
    t.tables[rule.kind][0][0] = 0;
    t.tables[rule.kind][1][0] = 0;
    return 0;
  }
  const int slot = TableSlot(id);
  // A known id makes the field a no-op, even when it carries other entries.
  if (ids[slot] == id) return 0;  // already loaded
  auto& bytes = t.tables[rule.kind][slot];
  bytes[0] = 0;
  size_t at = 5;
  while (at < f.size()) {
    const int len = f[at];
    if (len < rule.entry_min || len > rule.entry_max || static_cast<size_t>(len) > f.size() - at)
      return kTextErrLength;
    // Keys 1 to 24 and 251 to 255 are accepted with actions 1 to 7, and action 7 goes with keys
    // 252 and 253 alone. Both bytes can be read because this kind has a minimum entry length of 3.
    if (rule.kind == kTableCommandKeys) {
      const uint8_t key = f[at + 1], action = f[at + 2];
      if (key == 0 || (key >= 25 && key <= 250)) return kTextErrValue;
      if (action == 0 || action > 7) return kTextErrValue;
      if (action == 7 && key != 252 && key != 253) return kTextErrValue;
    }
    at += static_cast<size_t>(len);
  }
  ids[slot] = id;
  const size_t n = f.size() - 5;
  // Without entries, the zero written to bytes[0] above already ends the table. Otherwise the end
  // byte needs one more place: a pitch field of 65 bytes has 60 bytes of entries and puts it at
  // index 60.
  if (n > 0) {
    std::memcpy(bytes.data(), f.data() + 5, n);
    bytes[n] = 0;
  }
  return 0;
}

// ---- 0x32 Read Text Screen ------------------------------------------------

int read_text_screen(Field f) {
  if (f.size() != 8) return kTextErrLength;
  TextState& t = text_state();
  if (!t.modes.FormatDefined) return kTextErrNoFormat;
  if (f[4] != 0x00 || f[5] != 0x80 || f[6] != 0x00 || f[7] != 0x00) return kTextErrValue;
  // The read is made pending first and then answered at once if an AID is already waiting.
  SetPendingRead();
  if (t.modes.AidWaiting) {
    // The AID stays waiting when the reply cannot be built now.
    if (BuildTextReply(t.TextCursor, t.PendingAid)) t.modes.AidWaiting = false;
  }
  return 0;
}

// ---- 0x33 Define Pending Operations ---------------------------------------

int define_pending_operations(Field f) {
  // The short form ends after the two flag bytes. The long form adds three bytes kept as they
  // come, then a row and a column of two bytes each, whose high byte must be zero.
  if (f.size() != 7 && f.size() != 14) return kTextErrLength;
  TextState& t = text_state();
  if (!t.modes.FormatDefined) return kTextErrNoFormat;
  if (f[4] != 0) return kTextErrValue;
  const uint8_t b5 = f[5], b6 = f[6];
  SetInsertMode((b5 & 0x80) != 0);
  t.modes.FindMode = (b5 & 0x40) != 0;
  // If one of the low seven bits is set, 0x02 must be set and 0x01 clear: 0x42 and 0x80 pass, 0x40
  // and 0x43 do not.
  if ((b6 & 0x7F) != 0 && !((b6 & 0x02) && !(b6 & 0x01))) return kTextErrValue;
  // A set bit turns its mode on; a clear bit leaves the mode as it was.
  if (b6 & 0x40) t.modes.Block3 = true;
  if (b6 & 0x20) t.modes.Block5 = true;
  if (b6 & 0x10) t.modes.Block4 = true;
  if (b6 & 0x08) t.modes.PromptMode = true;
  if (b6 & 0x04) t.modes.ErrorShown = true;
  // The three block modes depend on find mode, so without it they fall even when this field has
  // just set them.
  if (!t.modes.FindMode) t.modes.Block3 = t.modes.Block5 = t.modes.Block4 = false;
  // Built afresh and assigned after the last check. The short form thus drops the row, column and
  // bytes of an earlier field, while a refused field keeps them.
  PendingOperations p;
  p.HostDeletesBlocks = (b5 & 0x20) != 0;
  p.BlockStarted = (b5 & 0x10) != 0;
  p.ReportBlockDone = (b5 & 0x08) != 0;
  p.HostContinuesFind = (b5 & 0x04) != 0;
  p.KeepInsertOnReset = (b5 & 0x01) != 0;
  p.BlockPendingHost = (b6 & 0x80) != 0;
  if (f.size() == 14) {
    p.PendingBytes = {f[7], f[8], f[9]};
    const int row = f[11], col = f[13];
    // Column 0 would put the block start before its row.
    const int min_col = t.format.LeftAreaWidth > 1 ? t.format.LeftAreaWidth : 1;
    if (f[10] != 0 || row < 1 || row > t.numRows || text_row(row).NonText || f[12] != 0 ||
        col < min_col || col > t.numCols) {
      return kTextErrValue;
    }
    p.PendingRow = static_cast<uint16_t>(row);
    p.PendingColumn = static_cast<uint16_t>(col);
  }
  t.pending = p;
  return 0;
}

// ---- 0x34 Define Text Screen Format ---------------------------------------

int define_text_screen_format(Field f) {
  const size_t n = f.size();
  // Lengths 8 and 10 would cut a pair in half: bytes 7 and 8 give the number of text rows, bytes 9
  // and 10 the status row and scale line.
  if (n != 7 && n != 9 && n != 11 && n != 12 && n != 13 && n != 14) return kTextErrLength;
  TextState& t = text_state();
  S5250Model& m = s5250_model();
  const int rows = t.numRows, cols = t.numCols;
  // The new format is collected in s and assigned near the end, so a refused field leaves the
  // format in use as it was.
  TextScreenFormat s;
  const uint8_t b5 = f[5], b6 = f[6];
  s.MarginSpan = (b5 >> 7) & 1;
  s.FormatFlag56 = (b5 >> 6) & 1;
  s.FormatFlag55 = (b5 >> 5) & 1;
  s.HostEdges = (b5 >> 4) & 1;
  s.NoLocalWrap = (b5 >> 3) & 1;
  s.KeepContents = (b5 >> 2) & 1;
  s.FormatFlag67 = (b6 >> 7) & 1;
  s.NoStatusRows = (b6 >> 5) & 1;
  s.UseSlot1 = (b6 >> 4) & 1;
  s.FormatLevel = b6 & 0x0F;
  if (f[4] != 0 || !s.FormatFlag67 || (!s.NoStatusRows && !(b6 & 0x40))) return kTextErrValue;
  if ((s.MarginSpan && s.NoLocalWrap) || ((s.FormatFlag56 || s.FormatFlag55) && !s.MarginSpan) ||
      (s.FormatFlag56 && s.FormatFlag55)) {
    return kTextErrValue;
  }
  int first_default;
  // The defaults also serve as limits: the host's row count may not exceed the default count, and
  // its first text row may not be smaller than the default one.
  if (s.NoStatusRows) {
    s.TextRowCount = static_cast<uint16_t>(rows - 1);
    s.FirstTextRow = 1;
    s.StatusRow = s.ScaleRow = 0;
  } else {
    s.TextRowCount = static_cast<uint16_t>(rows - 3);
    s.FirstTextRow = 3;
    s.StatusRow = 1;
    s.ScaleRow = 2;
  }
  first_default = s.FirstTextRow;
  s.LeftAreaWidth = 0;
  s.PitchColumn = 15;
  bool rows_given = false;
  if (n >= 9) {
    if (f[7] != 0 || f[8] < 5 || f[8] > s.TextRowCount) return kTextErrValue;
    s.TextRowCount = f[8];
  }
  // At FormatLevel 8 or below, bytes 9 and 10 are ignored and the default rows stay. Row 0 means
  // that text_update_status does not draw the row.
  if (n >= 11 && s.FormatLevel > 8) {
    s.StatusRow = f[9];
    s.ScaleRow = f[10];
    rows_given = true;
  }
  if (n >= 12) {
    if (f[11] > cols - 5 || (s.NoLocalWrap && f[11] != 0)) return kTextErrValue;
    s.LeftAreaWidth = f[11];
  }
  if (n >= 13) {
    if (f[12] < 1 || f[12] > cols - 4) return kTextErrValue;
    s.PitchColumn = f[12];
  }
  if (n >= 14) {
    // The row after the last text row must still be on the screen. With 27 rows and 20 text rows
    // the first may be 7 at most, giving rows 7 to 26.
    if (s.TextRowCount + f[13] > rows || f[13] < first_default) return kTextErrValue;
    s.FirstTextRow = f[13];
  }
  s.LastTextRow = static_cast<uint16_t>(s.FirstTextRow + s.TextRowCount - 1);
  s.PromptRow = s.NoStatusRows ? static_cast<uint16_t>(s.FirstTextRow + s.TextRowCount)
                               : static_cast<uint16_t>(rows - 1);
  if (s.PromptRow > rows) return kTextErrValue;
  if (rows_given) {
    // The status row and scale line are drawn over a whole row: each must
    // be a row of the screen and lie outside the text rows.
    for (int r : {static_cast<int>(s.StatusRow), static_cast<int>(s.ScaleRow)}) {
      if (r > rows || (r != 0 && r >= s.FirstTextRow && r <= s.LastTextRow)) return kTextErrValue;
    }
  }
  // The checks end above this line; from here on the screen state changes and the function returns
  // 0.
  t.modes.FormatDefined = true;
  TextModeOn();
  t.HostTextPosition = 0;
  // The first cell carries explicit attributes whether or not the contents are kept. write_row
  // puts them back when it clears row 1, and DrawScaleLine passes over that cell.
  t.attrs[0] = CellAttr{0, true, 0, true};
  if (!s.KeepContents) {
    std::memset(m.ps.data(), 0, static_cast<size_t>(t.size));
    for (int i = 1; i < t.size; ++i) t.attrs[i] = CellAttr{};
    std::memset(t.display.data(), ' ', static_cast<size_t>(t.size));
    ++m.ps_changes;
    t.TextCursor = 0;
    MoveTextCursor(0);
  }
  SetKeyboardLocked(true);
  t.line_formats.fill(0);
  InitRowRecords();
  // MoveTextCursor and InitRowRecords above run while t.format still holds the previous format.
  t.format = s;
  m.screen_changed = true;
  return 0;
}

// ---- 0x35 Define Scale Line -----------------------------------------------

int check_line_format(Field lf, bool no_local_wrap) {
  // Walks the pairs of column and kind after the three leading bytes. lo and hi are the columns
  // open to the next pair, left and right tell that a bound on that side has been met. Once right
  // is set, kinds 11 and 12 alone can follow.
  const TextState& t = text_state();
  const int law = t.format.LeftAreaWidth, cols = t.numCols;
  if ((lf[1] & 0x1F) != 0) return kTextErrValue;
  if (((lf.size() - 3) & 1) != 0) return kTextErrLength;
  // With 80 columns and no left area the range is 3 to 78; kind 1 may also use 2, and kind 2 may
  // also use 79.
  int lo = law + 3, hi = cols - 2;
  bool left = false, right = false, k11 = false, k12 = false, prev_tab = false;
  const int pitch_entries = PitchEntryCount(TableSlotInUse());
  for (size_t i = 3; i + 1 < lf.size(); i += 2) {
    const int col = lf[i], kind = lf[i + 1];
    if (kind == 0 || kind > 12) return kTextErrValue;
    if (kind >= 3 && no_local_wrap) return kTextErrValue;
    const bool tab = kind >= 3 && kind <= 9;
    switch (kind) {
      case 1:
        if (left || right || col < lo - 1 || col > hi) return kTextErrValue;
        lo = col + 1;
        left = true;
        break;
      case 2:
        if (right || col < lo || col > hi + 1) return kTextErrValue;
        hi = col + 1;
        right = true;
        break;
      case 10:
        if (right || col < lo || col > hi) return kTextErrValue;
        lo = col + 1;
        left = true;
        break;
      case 11:
        if (k11 || k12 || (left && col < lo) || col < ((law + 2) & 0xFF) || col > cols)
          return kTextErrValue;
        lo = col;
        k11 = true;
        break;
      case 12:
        // Here the column byte is an index into the pitch table. Setting right and k12 makes each
        // later kind fail, so this pair is the last one, which is where DrawPitch and
        // DrawScaleLine look for it.
        if (k12 || col > pitch_entries) return kTextErrValue;
        lo = col + 1;
        hi = col;
        right = true;
        k12 = true;
        break;
      default:  // tab stops
        if (right) return kTextErrValue;
        // The first tab stop without a left bound may lie one column further left, at 2 in the
        // 80-column case.
        if (!left) {
          --lo;
          left = true;
        } else if (prev_tab) {
          // Neighbouring tab stops need a column between them: after a stop at 10, lo is 11 and
          // becomes 12 here.
          ++lo;
        }
        // A stop one past hi, such as 79 with hi at 78, counts as the right bound itself.
        if (col == hi + 1) {
          right = true;
          ++hi;
        }
        if (col < lo || col > hi) return kTextErrValue;
        lo = col + 1;
        break;
    }
    prev_tab = tab;
  }
  return 0;
}

int define_scale_line(Field f) {
  // At 407 bytes there are 399 bytes of entries, which take 401 places of line_formats together
  // with the scale offset and the end byte.
  if (f.size() < 8 || f.size() > 407) return kTextErrLength;
  TextState& t = text_state();
  if (!t.modes.FormatDefined) return kTextErrNoFormat;
  if (f[4] != 0 || f[5] != 0) return kTextErrValue;
  // The largest scale offset at which the 256-column template still covers the row. With 80
  // columns and no left area it is 177: DrawScaleLine starts the scale at column index 1, so index
  // 79 takes template place 177 + 78 = 255, the last one. With MarginSpan the limit does not
  // apply, and places past the template become blanks.
  const int limit = (t.format.LeftAreaWidth + 257 - t.numCols) & 0xFF;
  if (!t.format.MarginSpan && f[7] > limit) return kTextErrValue;
  // The old formats go before the new ones are checked, so a fault leaves no formats.
  t.line_formats.fill(0);
  t.line_formats[0] = f[7];
  size_t at = 8;
  while (at < f.size()) {
    const size_t len = f[at];
    if (len < 3 || len > f.size() - at) return kTextErrLength;
    if (int err = check_line_format(f.subspan(at, len), t.format.NoLocalWrap != 0)) return err;
    at += len;
  }
  std::memcpy(t.line_formats.data() + 1, f.data() + 8, f.size() - 8);
  t.line_formats[1 + f.size() - 8] = 0;
  // Without this, DrawScaleLine would skip a row whose format id equals the one last drawn,
  // although the format behind that id has changed.
  t.ShownLineFormat = 0;
  return 0;
}

// ---- 0x36 Write Text Screen -----------------------------------------------

void show_marker(int p) {
  TextState& t = text_state();
  // The mark goes to the display alone. write_row keeps it when it then stores the character of
  // the same cell.
  if (t.ShowAttr) t.display[p] = 0xAB;
}

// The end-of-word mark at p, and the marked-word walk left to the start of
// the word (never past the row start).
void end_of_word(int p, int row_start) {
  TextState& t = text_state();
  const S5250Model& m = s5250_model();
  // p is the cell after the word. The old bits count only while has_word is set; otherwise they
  // are replaced, not joined.
  CellAttr& a = t.attrs[p];
  a.word_attr = a.has_word ? static_cast<uint8_t>(a.word_attr | 0x80) : 0x80;
  a.has_word = true;
  if (p <= row_start) return;
  int i = p - 1;
  int mark;
  // After a delimiter, the delimiter's own cell takes the start bit. Otherwise, with a delimiter
  // at 80 and the word at 81 and 82, p is 83, the walk stops at 80 and cell 81 is marked.
  if (IsWordDelimiter(m.ps[i])) {
    mark = i;
  } else {
    while (i >= row_start && !IsWordDelimiter(m.ps[i])) {
      if (t.attrs[i].has_word) t.attrs[i].word_attr |= 0x04;
      --i;
    }
    mark = i + 1;
  }
  CellAttr& w = t.attrs[mark];
  w.word_attr = w.has_word ? static_cast<uint8_t>(w.word_attr | 0x04) : 0x04;
  w.has_word = true;
}

// An unknown value gives an empty attribute rather than an error, unlike the character attributes.
uint8_t word_attr_of(uint8_t v) {
  switch (v) {
    case 0x81: return 0x20;
    case 0x82: return 0x40;
    // The values the text reply and text save send back.
    case 0x84: return 0x80;
    // 0x85 and 0x86 join the bit of 0x84 to those of 0x81 and 0x82: 0x20 | 0x80 is 0xA0.
    case 0x85: return 0xA0;
    case 0x86: return 0xC0;
    default: return 0x00;
  }
}

// Needs a record of at least kTextRowHeaderSize bytes, which write_text_screen checks before it
// calls write_row.
RowRecord row_header(Field h) {
  RowRecord r;
  const uint8_t b2 = h[2], b3 = h[3], b6 = h[6];
  r.ClearRow = b2 & 0x80;
  r.LeftAreaOnly = b2 & 0x40;
  r.NonText = b2 & 0x20;
  r.Changed = b2 & 0x10;
  r.ChangedInRange = b2 & 0x08;
  r.NoWrap = b2 & 0x04;
  r.RowFlag21 = b2 & 0x02;
  r.RowPrompt = b3 & 0x80;
  r.FieldContinuationA = b3 & 0x40;
  r.FieldContinuationB = b3 & 0x20;
  r.RowFlag34 = b3 & 0x10;
  r.RowFlag33 = b3 & 0x08;
  r.LineSpacing = b3 & 0x07;
  r.RowNumber = be16(h, 4);
  r.RowFlag63 = b6 & 0x08;
  r.AttrResetAtEnd = b6 & 0x04;
  r.RowFlag61 = b6 & 0x02;
  r.RowFlag60 = b6 & 0x01;
  r.RowWord7 = be16(h, 7);
  r.LineNumber = be16(h, 9);
  r.SubNumber = h[11];
  r.Indent1 = h[12];
  r.Indent2 = h[13];
  r.LineFormatId = h[14];
  return r;
}

// Cells change as the bytes are read, whereas the row record is stored at the end. After a fault
// the old record therefore stays beside the cells already written.
int write_row(Field rec) {
  TextState& t = text_state();
  S5250Model& m = s5250_model();
  const RowRecord h = row_header(rec);
  const int row = h.RowNumber;
  if (row < 1 || row > t.numRows) return kTextErrValue;
  if ((row < t.format.FirstTextRow || row > t.format.LastTextRow) && !h.NonText &&
      !(h.LeftAreaOnly && row >= 3)) {
    return kTextErrValue;
  }
  if (row == t.format.PromptRow) t.modes.PromptMode = false;
  const int start = (row - 1) * t.numCols, end = start + t.numCols;
  if (h.ClearRow) {
    std::memset(m.ps.data() + start, 0, static_cast<size_t>(t.numCols));
    std::memset(t.display.data() + start, ' ', static_cast<size_t>(t.numCols));
    for (int i = start; i < end; ++i) t.attrs[i] = CellAttr{};
    if (start == 0) t.attrs[0] = CellAttr{0, true, 0, true};
  }
  int p = start;
  size_t at = kTextRowHeaderSize;
  // Text beyond the last column is dropped without an error, and orders in it are not looked at.
  while (at < rec.size() && p < end) {
    const uint8_t b = rec[at];
    // An attribute order takes three bytes but no cell; it applies to the cell that the next
    // character fills.
    if (b == 0x10) {
      if (rec.size() - at < 3) return kTextErrLength;
      const uint8_t kind = rec[at + 1], v = rec[at + 2];
      if (kind == 0x01) {
        // Character attributes index a table of 32 looks.
        if (v < 0x80 || v > 0x9F) return kTextErrValue;
        t.attrs[p].char_attr = static_cast<uint8_t>(v - 0x80);
        t.attrs[p].has_char = true;
      } else if (kind == 0x02) {
        t.attrs[p].word_attr = word_attr_of(v);
        t.attrs[p].has_word = true;
      } else {
        return kTextErrValue;
      }
      show_marker(p);
      at += 3;
      continue;
    }
    if (b == 0x1D) {
      end_of_word(p, start);
      show_marker(p);
      ++at;
      continue;
    }
    m.ps[p] = b;
    if (b >= 0x20 && b <= 0x3F) {
      // A code from 0x20 to 0x3F fills a cell and also acts as an attribute: 0x26 gives 6, as the
      // order value 0x86 does. An attribute already on the cell wins.
      if (!t.attrs[p].has_char) {
        t.attrs[p].char_attr = static_cast<uint8_t>(b - 0x20);
        t.attrs[p].has_char = true;
      }
      t.display[p] = ' ';
    } else if (!(t.ShowAttr && t.display[p] == 0xAB)) {
      t.display[p] = m.host_to_pc[b];
    }
    ++p;
    ++at;
  }
  t.rows[row - 1] = h;
  ++m.ps_changes;
  return 0;
}

int write_text_screen(Field f) {
  if (f.size() < 8 || (f.size() > 8 && f.size() < 12)) return kTextErrLength;
  TextState& t = text_state();
  if (!t.modes.FormatDefined) return kTextErrNoFormat;
  const uint8_t b5 = f[5], b6 = f[6], control = f[7];
  if (f[4] != 0 || !(b5 & 0x80) || (b5 & 0x07) || (b6 & ~0x20)) return kTextErrValue;
  // The short form writes no rows and keeps the host's last position.
  int cursor_row = HostTextRow(), cursor_col = HostTextColumn();
  if (f.size() > 8) {
    cursor_row = be16(f, 8);
    cursor_col = be16(f, 10);
    // Row or column 0 would put the cursor before the screen.
    if (cursor_row < 1 || cursor_row > t.numRows || cursor_col < 1 || cursor_col > t.numCols)
      return kTextErrValue;
  }
  t.TopHalfLine = (b5 & 0x40) != 0;
  if (b6 & 0x20) SetKeyboardLocked(true);
  bool any_rows = false;
  size_t at = 12;
  while (f.size() > 8 && at < f.size()) {
    if (f.size() - at < 2) return kTextErrLength;
    const size_t len = be16(f, at);
    if (len < kTextRowHeaderSize || len > f.size() - at) return kTextErrLength;
    any_rows = true;
    if (int err = write_row(f.subspan(at, len))) {
      // Rows written before the fault stay, so they have to be drawn.
      RefreshCells(0, t.size);
      return err;
    }
    at += len;
  }
  // Two text rows may not carry the same document line.
  for (int a = 1; a <= t.numRows; ++a) {
    // The records of the whole screen are compared, not just the rows sent with this field.
    const RowRecord& ra = text_row(a);
    if (ra.NonText || ra.LeftAreaOnly) continue;
    for (int b = a + 1; b <= t.numRows; ++b) {
      const RowRecord& rb = text_row(b);
      if (rb.NonText || rb.LeftAreaOnly) continue;
      if (ra.LineNumber == rb.LineNumber && ra.SubNumber == rb.SubNumber) {
        RefreshCells(0, t.size);
        return kTextErrValue;
      }
    }
  }
  if (any_rows) s5250_model().screen_changed = true;
  if (control & 0x80) {
    if (any_rows) RefreshCells(0, t.size);
    return kTextErrValue;
  }
  // Row 3, column 5 on 80 columns gives 2 * 80 + 4 = 164.
  const int p = (cursor_row - 1) * t.numCols + cursor_col - 1;
  // With the keyboard unlocked the user may be typing, so the cursor is left where it is.
  const bool move = IsKeyboardLocked() && !(control & 0x40);
  // write_row has already ended prompt mode if this field wrote the prompt row. While the mode
  // lasts, a position on the prompt row can move the cursor but is not stored, and a position
  // elsewhere is stored without moving it.
  if (!t.modes.PromptMode) {
    t.HostTextPosition = static_cast<uint16_t>(p);
    if (move) MoveTextCursor(p);
  } else if (cursor_row != t.format.PromptRow) {
    t.HostTextPosition = static_cast<uint16_t>(p);
  } else if (move) {
    MoveTextCursor(p);
  }
  if ((control & 0x08) && IsKeyboardLocked()) {
    t.modes.AidWaiting = false;
    SetKeyboardLocked(false);
    update_status();
  }
  t.document_lines =
      static_cast<uint16_t>(text_row(t.format.FirstTextRow).LineNumber * 2 + (t.TopHalfLine ? 1 : 0));
  if (any_rows) RefreshCells(0, t.size);
  return 0;
}

// ---- 0x37 Define Special Characters ---------------------------------------

int define_special_characters(Field f) {
  if (f[0] != 0 || (f[1] != 7 && f[1] != 9) || f.size() != f[1]) return kTextErrLength;
  TextState& t = text_state();
  if (!t.modes.FormatDefined) return kTextErrNoFormat;
  if (f[4] != 0 || f[5] != 0 || f[6] != 0) return kTextErrValue;
  // The 7-byte form is accepted and leaves SpecialCode as it was.
  if (f.size() == 9) {
    const uint8_t code = f[8];
    if (f[7] != 1 || !(code == 0x06 || code == 0x1F || code > 0x40)) return kTextErrValue;
    t.SpecialCode = code;
  }
  return 0;
}

// ---- 0x3B Define Key Masks -------------------------------------------------

int define_key_masks(Field f) {
  // ParseTextFields cuts each field to its own length, so with f[0] zero, f[1] equals f.size().
  if (f[0] != 0 || f[1] < 7 || f[1] > 17) return kTextErrLength;
  if (!text_state().format.NoLocalWrap || !text_state().modes.FormatDefined) return kTextErrNoFormat;
  if (f[4] != 0 || f[5] != 0 || f[6] != 0) return kTextErrValue;
  size_t at = 7;
  while (at < f.size()) {
    if (f.size() - at < 2) return kTextErrLength;
    const size_t len = f[at];
    const uint8_t type = f[at + 1];
    // Exactly one of the two top bits must be set, and it fixes the entry length: 2 for 0x80, 4
    // for 0x40.
    const bool a = type & 0x80, b = type & 0x40;
    if (a == b) return kTextErrValue;
    if ((a && len != 2) || (b && len != 4)) return kTextErrLength;
    if (len > f.size() - at) return kTextErrLength;
    at += len;
  }
  return 0;
}

// f[3] can be read because ParseTextFields refuses lengths below 4. The handlers check their own
// lengths before they read further.
int one_field(Field f) {
  switch (f[3]) {
    case 0x30: return host_table(f, {kTableAudit, 5, 516, 2, 22});
    case 0x31: return host_table(f, {kTableCommandKeys, 5, 388, 3, 82});
    case 0x32: return read_text_screen(f);
    case 0x33: return define_pending_operations(f);
    case 0x34: return define_text_screen_format(f);
    case 0x35: return define_scale_line(f);
    case 0x36: return write_text_screen(f);
    case 0x37: return define_special_characters(f);
    case 0x39: return host_table(f, {kTableMessages, 5, 772, 3, 83});
    // A pitch slot holds 12 entries and the end byte.
    case 0x3A: return host_table(f, {kTablePitch, 5, 65, 5, 5});
    case 0x3B: return define_key_masks(f);
    default: return kTextErrType;
  }
}

}  // namespace

int ParseTextFields(std::span<const uint8_t> data) {
  const TextState& t = text_state();
  // Limits further down, such as cols - 5 and rows - 3, count on a screen of at least 80 columns
  // and 25 rows.
  if (t.numCols <= 79 || t.numRows <= 24) return kTextErrNoFormat;
  size_t at = 0;
  while (at < data.size()) {
    const size_t left = data.size() - at;
    if (left < 4) return kTextErrLength;
    const size_t len = static_cast<size_t>((data[at] << 8) | data[at + 1]);
    // A field must hold its own header and end within the record.
    if (len < 4 || len > left) return kTextErrLength;
    if (int err = one_field(data.subspan(at, len))) return err;
    at += len;
  }
  return 0;
}
