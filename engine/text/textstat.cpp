// The status row and scale line of a text screen: the state text that the
// host's audit window table gives for the cell under the cursor, the
// document line number in half lines, the pitch in force, and the column
// scale with the margin and tab marks of the cursor row. Both rows are
// ordinary cells of the text screen. The refresh also runs the row prompt
// of RowPrompt rows and the automatic text reply.
#include <cstdio>
#include <cstring>

#include "s5250.h"
#include "texthnd.h"

namespace {

constexpr int kAuditColumn = 40;
constexpr int kAuditWidth = 20;
constexpr int kLineNumberColumn = 75;
constexpr int kFieldWidth = 4;

constexpr char kScaleTemplate[] =
    "....:....1....:....2....:....3....:....4....:....5....:....6....:....7....:....8....:....9"
    "....:...10....:...11....:...12....:...13....:...14....:...15....:...16....:...17....:...18"
    "....:...19....:...20....:...21....:...22....:...23....:...24....:...25....:.";
static_assert(sizeof kScaleTemplate - 1 == 256, "the scale template has 256 columns");
constexpr char kMarks[] = "<>TRCDMNXv|P";

bool valid_row(int row) { return row >= 1 && row <= text_state().numRows; }

int cursor_row() { return text_row_of(text_state().TextCursor); }

bool cursor_in_text_rows() {
  const TextScreenFormat& f = text_state().format;
  const int r = cursor_row();
  return r >= f.FirstTextRow && r <= f.LastTextRow;
}

// Replaces the codes of a field of a status row when they differ from
// `field` (compared as texts ended by a zero byte), and rebuilds its cells.
void put_field(int row, int column, const uint8_t* field, int width) {
  TextState& t = text_state();
  if (!valid_row(row) || column < 0 || column + width > t.numCols) return;
  const int at = (row - 1) * t.numCols + column;
  uint8_t* codes = s5250_model().ps.data() + at;
  if (std::strncmp(reinterpret_cast<const char*>(field), reinterpret_cast<const char*>(codes),
                   static_cast<size_t>(width)) == 0)
    return;
  std::memcpy(codes, field, static_cast<size_t>(width));
  DisplayFromCodes(at, width);
  RefreshCells(at, width);
}

// The code the audit window table is searched with.
uint8_t audit_code() {
  const TextState& t = text_state();
  uint8_t k = s5250_model().ps[t.TextCursor];
  if (!cursor_in_text_rows()) return k;
  const CellAttr& a = t.attrs[t.TextCursor];
  int hits = 0;
  if (a.has_char) {
    switch (a.char_attr) {
      case 0x00: k = 0x20; ++hits; break;
      case 0x06: k = 0x26; ++hits; break;
      case 0x02: k = 0x22; ++hits; break;
      case 0x04: k = 0x24; ++hits; break;
      default: break;
    }
  }
  if (a.has_word) {
    if (a.word_attr & 0x20) { k = 9; ++hits; }
    if (a.word_attr & 0x40) { k = 1; ++hits; }
    if (a.word_attr & 0x80) { k = 29; ++hits; }
  }
  return hits > 1 ? 16 : k;
}

// The entries of a host table: {length, ...}, ended by a zero length.
// Calls f(entry, length) until it returns true; a length below `min` or
// running past the slot ends the walk.
template <typename F>
void walk_entries(int kind, int min, F f) {
  const std::span<uint8_t> table = HostTable(TableSlotInUse(), kind);
  size_t pos = 0;
  while (pos < table.size()) {
    const size_t len = table[pos];
    if (len < static_cast<size_t>(min) || pos + len > table.size()) return;
    if (f(&table[pos], static_cast<int>(len))) return;
    pos += len;
  }
}

}  // namespace

void DrawAuditText(int row) {
  const uint8_t k = audit_code();
  uint8_t field[kAuditWidth] = {};
  walk_entries(kTableAudit, 2, [&](const uint8_t* e, int len) {
    if (e[1] != k) return false;
    std::memcpy(field, e + 2, static_cast<size_t>(std::min(len - 2, kAuditWidth)));
    return true;
  });
  put_field(row, kAuditColumn, field, kAuditWidth);
}

void LineNumberText(uint16_t half_lines, uint8_t out[4], uint8_t half_sign) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%05u", static_cast<unsigned>(half_lines / 2));
  uint8_t text[7];
  for (int i = 0; i < 5; ++i) text[i] = static_cast<uint8_t>(digits[i]);
  const bool odd = half_lines & 1;
  text[5] = odd ? half_sign : ' ';
  text[6] = ' ';
  int from = odd ? 2 : 1;
  // Leading zeros go, but the last digit always stays.
  if (text[0] == '0' && text[1] == '0') {
    while (from < 4 && text[from] == '0') ++from;
  }
  for (int i = 0; i < 4; ++i) out[i] = from + i < 7 ? text[from + i] : ' ';
}

void DrawLineNumber(int row) {
  TextState& t = text_state();
  const TextScreenFormat& f = t.format;
  if (t.modes.PromptMode) return;
  unsigned h = t.document_lines;
  if (cursor_in_text_rows()) {
    for (int r = f.FirstTextRow; r < cursor_row(); ++r) h += text_row(r).LineSpacing;
  }
  const uint16_t half = static_cast<uint16_t>(h);
  if (half == t.ShownHalfLines || text_row(f.FirstTextRow).LineSpacing > 6) return;
  if (!valid_row(row) || kLineNumberColumn + kFieldWidth > t.numCols) return;
  t.ShownHalfLines = half;
  uint8_t text[4];
  LineNumberText(half, text, s5250_model().host_to_pc[0xB8]);
  const int at = (row - 1) * t.numCols + kLineNumberColumn;
  std::memcpy(&t.display[at], text, 4);
  CodesFromDisplay(at, 4);
  RefreshCells(at, 4);
}

void DrawPitch(int row) {
  const TextState& t = text_state();
  const TextScreenFormat& f = t.format;
  uint8_t field[kFieldWidth] = {0x40, 0x40, 0x40, 0x40};
  const int looked = cursor_in_text_rows() ? cursor_row() : f.FirstTextRow;
  const uint8_t* lf = FindLineFormat(text_row(looked).LineFormatId);
  const int pairs = lf[0] > 3 ? (lf[0] - 3) / 2 : 0;
  if (pairs > 0 && lf[3 + 2 * (pairs - 1) + 1] == 12) {
    const int n = lf[3 + 2 * (pairs - 1)];
    const int slot = TableSlotInUse();
    // The index was checked when the scale line came; the pitch table may
    // have changed since.
    if (n > 0 && n <= PitchEntryCount(slot)) {
      const std::span<uint8_t> table = HostTable(slot, kTablePitch);
      std::memcpy(field, &table[(n - 1) * 5 + 1], kFieldWidth);
    }
  }
  put_field(row, f.PitchColumn - 1, field, kFieldWidth);
}

void DrawScaleLine(int row) {
  TextState& t = text_state();
  const TextScreenFormat& f = t.format;
  const int r = cursor_row();
  const RowRecord& rec = text_row(r);
  if (rec.NonText || rec.LineFormatId == t.ShownLineFormat) return;
  if (!valid_row(row)) return;
  t.ShownLineFormat = rec.LineFormatId;
  const uint8_t* lf = FindLineFormat(rec.LineFormatId);
  const int cols = t.numCols;
  const int at = (row - 1) * cols;
  const int start = f.LeftAreaWidth + ((f.MarginSpan && f.FormatFlag56) ? 6 : 2);
  // The marks of the last line format drawn go with it.
  for (int c = 0; c < cols; ++c) {
    if (at + c == 0) continue;
    t.attrs[at + c] = CellAttr{};
  }
  for (int c = 0; c < cols; ++c) {
    uint8_t ch = 0;
    if (c >= start - 1) {
      const int i = t.line_formats[0] + (c - (start - 1));
      ch = i < 256 ? static_cast<uint8_t>(kScaleTemplate[i]) : ' ';
    }
    t.display[at + c] = ch;
  }
  const int pairs = lf[0] > 3 ? (lf[0] - 3) / 2 : 0;
  const uint8_t flags = lf[1];
  for (int i = 0; i < pairs; ++i) {
    const int col = lf[3 + 2 * i] - 1;
    const int kind = lf[4 + 2 * i];
    if (kind == 12 && i == pairs - 1) break;
    if (kind < 1 || kind > 11) continue;
    if ((kind == 1 && (flags & 0x80)) || (kind == 2 && (flags & 0x40))) continue;
    if (col < 0 || col >= cols) continue;
    const int p = at + col;
    t.display[p] = static_cast<uint8_t>(kMarks[kind - 1]);
    const bool run_on = col > 0 && t.attrs[p - 1].char_attr == 0x10;
    t.attrs[p].char_attr = 0x10;
    t.attrs[p].has_char = !run_on || p == 0;
    if (col + 1 < cols) {
      t.attrs[p + 1].char_attr = 0;
      t.attrs[p + 1].has_char = true;
    }
  }
  if (f.MarginSpan) {
    const int lm = LeftMarginPos(r) % cols, rm = RightMarginPos(r) % cols;
    for (int c = 0; c < cols; ++c) {
      if (c < lm || c > rm) t.display[at + c] = 0;
    }
  }
  CodesFromDisplay(at, cols);
  RefreshCells(at, cols);
}

bool RowsNeedAutoReply() {
  const TextScreenFormat& f = text_state().format;
  auto changed = [](int r) { return valid_row(r) && text_row(r).Changed; };
  const int first = f.FirstTextRow, last = f.LastTextRow;
  if (first < 1 || last <= first) return false;
  return (changed(first) && changed(last)) || (changed(first) && changed(last - 1)) ||
         (changed(first + 1) && changed(last));
}

void text_update_status() {
  TextState& t = text_state();
  const TextScreenFormat& f = t.format;
  if (!t.modes.FormatDefined) return;
  if (f.StatusRow != 0) {
    DrawAuditText(f.StatusRow);
    DrawLineNumber(f.StatusRow);
    DrawPitch(f.StatusRow);
  }
  if (f.ScaleRow != 0) DrawScaleLine(f.ScaleRow);
  const bool prompt_row = text_row(cursor_row()).RowPrompt;
  if (prompt_row && !t.RowPromptShown) {
    t.RowPromptShown = true;
    // Without local wrap there are no command keys; a cursor move into the
    // row is no key that could be refused.
    if (!f.NoLocalWrap) RunCommandKey(kTextCmdRowPrompt, 0);
  } else if (!prompt_row && t.RowPromptShown) {
    t.RowPromptShown = false;
    if (valid_row(f.PromptRow)) ClearTextRow(f.PromptRow);
  }
  if (RowsNeedAutoReply()) BuildTextReply(t.TextCursor, kTextAidAuto);
}
