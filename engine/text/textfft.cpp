// Text-assist state: the planes, geometry, flags and host-defined records
// of the text screen, and the small operations on them that every other
// text-mode piece shares (cell refresh, line format lookups, margins).
#include <cstring>

#include "s5250.h"
#include "text.h"

namespace {

// Code outside this namespace reaches this through text_state(), which runs start_once first;
// start_once itself must use it directly, since calling text_state() there would lead back into
// it.
TextState g_text;
const TextPorts kNoTextPorts{};
// The ports pointer is never null: with nothing connected it points at kNoTextPorts, and that
// address is also what text_ports_connected tests.
TextConnection g_ports{&kNoTextPorts, nullptr};
TextEvents g_events;
RowRecord g_scratch_row;
std::array<TextKeyHandler, kTextLocalLast + 1> g_local;
std::array<TextKeyHandler, 256> g_aid;
// Six bytes per cell, rebuilt by text_cell_attr_bytes on each call.
std::array<uint8_t, (kTextMaxCells + 1) * 6> g_attr_bytes{};
bool g_started = false;

// Runs its body once. Both handler tables are filled with NoKeyAction, so a key that nobody has
// installed does nothing when dispatched.
void start_once() {
  if (g_started) return;
  g_started = true;
  for (auto& ids : g_text.table_ids) ids = {0xFF, 0xFF};
  g_local.fill(&NoKeyAction);
  g_aid.fill(&NoKeyAction);
}

bool iconic() { return s5250_iconic(); }

}  // namespace

TextState& text_state() {
  start_once();
  return g_text;
}

// Clears only the text state; handler tables, connected ports and event subscribers survive. The
// table ids go back to 0xFF, the value that TableSlot treats as no slot.
void text_reset() {
  start_once();
  g_text = TextState{};
  for (auto& ids : g_text.table_ids) ids = {0xFF, 0xFF};
}

// The pointer is kept, not the ports themselves, so they must outlive the connection. Passing null
// disconnects and drops user as well.
void text_connect_ports(const TextPorts* ports, void* user) {
  g_ports.ports = ports ? ports : &kNoTextPorts;
  g_ports.user = ports ? user : nullptr;
}

const TextConnection& text_connection() { return g_ports; }

// Compares addresses, so a caller's own TextPorts counts as connected even if its entries are all
// defaults.
bool text_ports_connected() { return g_ports.ports != &kNoTextPorts; }

TextEvents& text_events() { return g_events; }

std::array<TextKeyHandler, kTextLocalLast + 1>& text_local_handlers() {
  start_once();
  return g_local;
}

std::array<TextKeyHandler, 256>& text_aid_handlers() {
  start_once();
  return g_aid;
}

void NoKeyAction() {}

// Returns 1 once the capacity is stored, or 0 with the old capacity kept.
int AllocTextBuffers(int capacity) {
  // The planes are part of the state; only the capacity is checked.
  if (capacity < 0 || capacity > kTextMaxCells) return 0;
  text_state().capacity = capacity;
  return 1;
}

void SetTextGeometry(int rows, int cols, int size) {
  TextState& t = text_state();
  // Out-of-range geometry cannot come from the interpreter; it is clamped
  // so no plane is ever indexed beyond its end.
  if (rows < 1) rows = 1;
  if (rows > kTextMaxRows) rows = kTextMaxRows;
  if (cols < 1) cols = 1;
  if (cols > kTextMaxCols) cols = kTextMaxCols;
  // Tested after rows and cols are clamped, so the limit is the final grid. With 10 rows of 40
  // columns a size of 500 or -1 becomes 400, while 300 is kept.
  if (size > rows * cols || size < 0) size = rows * cols;
  t.numRows = rows;
  t.numCols = cols;
  t.size = size;
}

// Insert mode is held in three places, the mode flag, the kStInsert bit and the flag behind
// SetTextInsertFlag. Change it through here so they stay equal.
void SetInsertMode(bool on) {
  TextState& t = text_state();
  S5250Model& m = s5250_model();
  t.modes.Insert = on;
  if (on) s5250_state_word(m) |= kStInsert;
  else s5250_state_word(m) &= static_cast<uint16_t>(~kStInsert);
  SetTextInsertFlag(on);
}

void SetPendingRead() {
  text_state().modes.PendingRead = true;
  s5250_model().read_type = 0xF3;
}

void ClearPendingRead() {
  text_state().modes.PendingRead = false;
  s5250_model().read_type = 0;
}

// Not a plain getter: it overwrites the flag from read_type, so setting modes.PendingRead alone is
// lost at the next call.
bool IsReadPending() {
  // The 5250 read commands set the same byte; the flag follows it.
  TextState& t = text_state();
  t.modes.PendingRead = s5250_model().read_type != 0;
  return t.modes.PendingRead;
}

// Covers every possible row, not just numRows, so a later change of geometry finds its rows
// numbered. RowNumber is one above the array index.
void InitRowRecords() {
  TextState& t = text_state();
  for (int r = 0; r < kTextMaxRows; ++r) {
    t.rows[r] = RowRecord{};
    t.rows[r].RowNumber = static_cast<uint16_t>(r + 1);
    t.rows[r].NonText = true;
  }
}

// Rows count from 1. Any other row yields a shared scratch record, cleared on each such call, so
// writes to it have no lasting effect and callers need no range check of their own.
RowRecord& text_row(int row) {
  if (row < 1 || row > kTextMaxRows) {
    g_scratch_row = RowRecord{};
    g_scratch_row.NonText = true;
    return g_scratch_row;
  }
  return text_state().rows[row - 1];
}

// Walks variable-length records that start at offset 1: byte 0 is the length, byte 1 the flags,
// byte 2 the id, then the pairs. An id that is not found yields the first record, never null.
const uint8_t* FindLineFormat(uint8_t id) {
  const auto& lf = text_state().line_formats;
  size_t pos = 1;
  while (pos + 2 < lf.size()) {
    const uint8_t len = lf[pos];
    // A length of 0 would keep pos in place forever, and one that runs past the table would lead
    // to reads beyond its end.
    if (len == 0 || len <= 3 || pos + len > lf.size()) break;
    if (lf[pos + 2] == id) return &lf[pos];
    pos += len;
  }
  return &lf[1];
}

namespace {

// The pairs of a line format: count and the byte of pair i.
int pair_count(const uint8_t* f) { return f[0] > 3 ? (f[0] - 3) / 2 : 0; }
// Pair i takes the bytes at 3 + 2i and 4 + 2i. A record of length 7 has (7 - 3) / 2 = 2 pairs, in
// bytes 3-4 and 5-6.
uint8_t pair_col(const uint8_t* f, int i) { return f[3 + 2 * i]; }
uint8_t pair_kind(const uint8_t* f, int i) { return f[4 + 2 * i]; }

const uint8_t* row_format(int row) { return FindLineFormat(text_row(row).LineFormatId); }

int row_start(int row) { return (row - 1) * text_state().numCols; }

}  // namespace

bool LineFormatHasKind(int row, int kind) {
  const uint8_t* f = row_format(row);
  for (int i = 0; i < pair_count(f); ++i) {
    if (pair_kind(f, i) == kind) return true;
  }
  return false;
}

// Values 0, 1 and 2 of which test the bits 0x80, 0x40 and 0x20 of the flag byte.
bool LineFormatFlag(int which, int row) {
  if (which < 0 || which > 2) return false;
  return (row_format(row)[1] & (0x80 >> which)) != 0;
}

// Positions count from 0 and rows from 1: with 80 columns, position 79 is in row 1 and 80 in row
// 2.
int text_row_of(int position) { return position / text_state().numCols + 1; }

void MarkRowChanged(int position, int from, int to) {
  RowRecord& r = text_row(text_row_of(position));
  r.Changed = true;
  if (from <= position && position <= to) r.ChangedInRange = true;
}

int FirstTextPosition(int row, int position) {
  const RowRecord& r = text_row(row);
  return position + r.Indent1 + r.Indent2;
}

// Pair columns count from 1, hence the - 1: row 2 of an 80-column screen with column 10 gives 80 +
// 10 - 1 = 89. The margin is the first pair of kind 1, or the second when a kind 11 pair precedes
// it; otherwise the row's second cell is used.
int LeftMarginPos(int row) {
  const RowRecord& r = text_row(row);
  const uint8_t* f = row_format(row);
  const int n = pair_count(f);
  if (!r.NonText && n >= 1) {
    if (pair_kind(f, 0) == 1) return row_start(row) + pair_col(f, 0) - 1;
    if (n >= 2 && pair_kind(f, 0) == 11 && pair_kind(f, 1) == 1)
      return row_start(row) + pair_col(f, 1) - 1;
  }
  return row_start(row) + 1;
}

// Looks for the kind 2 pair at the end of the format, where it may be followed by 11, by 12, or by
// 11 and then 12. Any other ending, or a NonText row, gives the row's last cell but one.
int RightMarginPos(int row) {
  const RowRecord& r = text_row(row);
  const uint8_t* f = row_format(row);
  const int n = pair_count(f);
  const int fallback = row_start(row) + text_state().numCols - 2;
  if (r.NonText || n == 0) return fallback;
  // Counts from the last pair, which is 1, and gives 0 when there are too few pairs, so a short
  // format is never read before its first pair.
  auto kind = [&](int from_end) { return n - from_end >= 0 ? pair_kind(f, n - from_end) : 0; };
  int at = -1;
  if (kind(1) == 2) at = n - 1;
  else if (kind(2) == 2 && (kind(1) == 11 || kind(1) == 12)) at = n - 2;
  else if (kind(3) == 2 && kind(2) == 11 && kind(1) == 12) at = n - 3;
  if (at < 0) return fallback;
  return row_start(row) + pair_col(f, at) - 1;
}

bool InLeftArea(int position, int left_margin_position) {
  const TextState& t = text_state();
  const int row = text_row_of(position);
  const int col = position % t.numCols;
  return !text_row(row).NonText && t.format.LeftAreaWidth != 0 &&
         col + 1 <= t.format.LeftAreaWidth && LineFormatHasKind(row, 1) &&
         position < left_margin_position;
}

bool BeforeLeftMargin(int position) { return position < LeftMarginPos(text_row_of(position)); }
bool AfterRightMargin(int position) { return position > RightMarginPos(text_row_of(position)); }

// Tests has_word first because RefreshCells copies the 0x04 bit into cells without a word
// attribute of their own; those copies must not count as marks.
bool BlockMarkInRow(int row) {
  const TextState& t = text_state();
  const int lm = LeftMarginPos(row), rm = RightMarginPos(row);
  for (int p = lm; p <= rm && p < t.size; ++p) {
    if (p < 0) continue;
    const CellAttr& a = t.attrs[p];
    if (a.has_word && (a.word_attr & 0x84)) return true;
  }
  return false;
}

// Entries are five bytes long. Counting stops at a zero first byte or where no whole entry fits.
int PitchEntryCount(int slot) {
  if (slot < 0 || slot > 1) return 0;
  const auto& table = text_state().tables[kTablePitch][slot];
  int n = 0;
  for (int at = 0; at + 5 <= kTextTableSlotSize[kTablePitch] && table[at] != 0; at += 5) ++n;
  return n;
}

// The high bit picks the slot, so 0x83 gives 1 and 0x03 gives 0. The id 0xFF comes back as 0xFF,
// for which HostTable returns an empty span and PitchEntryCount 0.
int TableSlot(uint8_t id) {
  if (id == 0xFF) return 0xFF;
  return (id & 0x80) ? 1 : 0;
}

int TableSlotInUse() { return text_state().format.UseSlot1 ? 1 : 0; }

// The span is a writable view of the live table, not a copy.
std::span<uint8_t> HostTable(int slot, int kind) {
  if (slot < 0 || slot > 1 || kind < 0 || kind > 3) return {};
  return std::span<uint8_t>(text_state().tables[kind][slot].data(),
                            static_cast<size_t>(kTextTableSlotSize[kind]));
}

int HostTextRow() {
  const TextState& t = text_state();
  return t.HostTextPosition / t.numCols + 1;
}

// With 80 columns, position 165 is row 3, column 6, both counted from 1.
int HostTextColumn() {
  const TextState& t = text_state();
  return t.HostTextPosition % t.numCols + 1;
}

// Clips the range to the screen, then lets cells without their own attributes take those of the
// cell before. Position -3 with count 10 becomes position 0 with count 7.
void RefreshCells(int position, int count) {
  TextState& t = text_state();
  if (position < 0) {
    count += position;
    position = 0;
  }
  if (position + count > t.size) count = t.size - position;
  if (count <= 0) return;
  for (int i = position; i < position + count; ++i) {
    if (t.display[i] == 0) t.display[i] = ' ';
    CellAttr& a = t.attrs[i];
    // Going left to right matters: each cell reads a neighbour that is already settled, so one
    // attribute spreads along the whole run. Cell 0 has no neighbour to read.
    if (i == 0 || (a.has_char && a.has_word)) continue;
    const CellAttr& prev = t.attrs[i - 1];
    // The 0x80 bit marks a single cell and is not passed on.
    if (!a.has_word) a.word_attr = static_cast<uint8_t>(prev.word_attr & ~0x80);
    if (!a.has_char) a.char_attr = prev.char_attr;
  }
  InvalidateCells(position, count);
}

// Reports rows and columns from 0, with the end column exclusive: with 80 columns, position 85 and
// count 3 give row 1, columns 5 to 8. A range over several rows is widened to full rows.
void InvalidateCells(int position, int count) {
  const TextState& t = text_state();
  if (count <= 0 || iconic() || !g_events.cells_changed.has_subscribers()) return;
  const int first = position / t.numCols, last = (position + count - 1) / t.numCols;
  if (first == last) {
    const int c = position % t.numCols;
    g_events.cells_changed(first, c, last, c + count);
  } else {
    g_events.cells_changed(first, 0, last, t.numCols);
  }
}

void CodesFromDisplay(int position, int count) {
  TextState& t = text_state();
  S5250Model& m = s5250_model();
  for (int i = position; i < position + count; ++i) {
    if (i < 0 || i >= t.size) continue;
    m.ps[i] = m.pc_to_host[t.display[i]];
  }
}

// Returns the count asked for, even when cells outside the screen were skipped. Codes 0x20 to 0x3F
// show as blanks unless ShowAttr is set.
int DisplayFromCodes(int position, int count) {
  TextState& t = text_state();
  const S5250Model& m = s5250_model();
  for (int i = position; i < position + count; ++i) {
    if (i < 0 || i >= t.size) continue;
    const uint8_t code = m.ps[i];
    if (!t.ShowAttr && code >= 0x20 && code <= 0x3F) t.display[i] = ' ';
    else t.display[i] = m.host_to_pc[code];
  }
  return count;
}

// Expects a host code from the ps plane, not a display character.
bool IsWordDelimiter(uint8_t c) {
  switch (c) {
    case 0x00: case 0x02: case 0x05: case 0x06: case 0x0C: case 0x1A: case 0x1E: case 0x1F:
    case 0x40: case 0x41:
      return true;
    default:
      return c >= 0x20 && c <= 0x3F;
  }
}

std::span<const uint8_t> text_display_chars() {
  const TextState& t = text_state();
  return std::span<const uint8_t>(t.display.data(), static_cast<size_t>(t.size));
}

// Each call rewrites one shared buffer, so a span from an earlier call shows the new contents.
// Unlike text_display_chars, it does not follow later changes to the cells.
std::span<const uint8_t> text_cell_attr_bytes() {
  const TextState& t = text_state();
  for (int i = 0; i < t.size; ++i) {
    uint8_t* o = g_attr_bytes.data() + i * 6;
    const CellAttr& a = t.attrs[i];
    o[0] = a.char_attr;
    o[1] = a.has_char ? 1 : 0;
    o[2] = 0;
    o[3] = a.word_attr;
    o[4] = a.has_word ? 1 : 0;
    o[5] = 0;
  }
  return std::span<const uint8_t>(g_attr_bytes.data(), static_cast<size_t>(t.size) * 6);
}
