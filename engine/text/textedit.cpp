// The text editor's core: row geometry, typing in overwrite and insert
// mode, the word wrap at the right margin, the row-end bookkeeping of line
// ends and attribute runs, and the row snapshots that undo a failed wrap.
#include <algorithm>
#include <array>
#include <cstring>

#include "s5250.h"
#include "text.h"
#include "textedit.h"

namespace {

// Holds one row of each of the three planes. The arrays are sized for the widest row, and saving
// and restoring use only the first numCols cells.
struct Snapshot {
  std::array<uint8_t, kTextMaxCols> codes{};
  std::array<uint8_t, kTextMaxCols> display{};
  std::array<CellAttr, kTextMaxCols> attrs{};
};

const TextEditPorts kNoEditPorts{};

struct EditState {
  // Never null: with nothing connected it points at kNoEditPorts, whose entries do nothing, so the
  // callers below need no null check.
  const TextEditPorts* ports = &kNoEditPorts;
  void* user = nullptr;
  std::array<Snapshot, kTextUndoLevels> undo{};
  // Number of levels in use, and so also the index of the next free one; the newest snapshot is at
  // depth - 1.
  int depth = 0;
};

EditState g_edit;

TextState& ts() { return text_state(); }
S5250Model& sm() { return s5250_model(); }

bool valid(int p) { return p >= 0 && p < ts().size; }

}  // namespace

// ---------------------------------------------------------------------------
// Cell access shared by the editor's files.

uint8_t edit_code(int p) { return valid(p) ? sm().ps[p] : 0; }

// Writes two of the three planes: the cell's attributes stay as they are, and the caller does the
// refresh.
void edit_put(int p, uint8_t code, uint8_t display) {
  if (!valid(p)) return;
  sm().ps[p] = code;
  ts().display[p] = display;
}

// Nulls show as blanks, and so do codes 0x20 to 0x3F while ShowAttr is off. The stored code is
// unchanged, so only the display plane depends on that setting.
uint8_t edit_display_of(uint8_t code) {
  if (code == 0) return ' ';
  if (!ts().ShowAttr && code >= 0x20 && code <= 0x3F) return ' ';
  return sm().host_to_pc[code];
}

bool edit_is_tab(uint8_t c) { return c == kCodeTab || c == kCodeIndentTab; }

// Moves count cells of all three planes from src to dst (overlap allowed).
void edit_move_cells(int src, int dst, int count) {
  if (count <= 0) return;
  const int size = ts().size;
  // A move that would leave the screen at either end is dropped whole, not clipped, so the planes
  // can't end up shifted by different amounts.
  if (src < 0 || dst < 0 || src + count > size || dst + count > size) return;
  std::memmove(&sm().ps[dst], &sm().ps[src], static_cast<size_t>(count));
  std::memmove(&ts().display[dst], &ts().display[src], static_cast<size_t>(count));
  std::memmove(&ts().attrs[dst], &ts().attrs[src], sizeof(CellAttr) * static_cast<size_t>(count));
}

// ---------------------------------------------------------------------------
// Hooks.

void text_edit_connect_ports(const TextEditPorts* ports, void* user) {
  g_edit.ports = ports ? ports : &kNoEditPorts;
  g_edit.user = ports ? user : nullptr;
}

void text_edit_reset_key() { g_edit.ports->reset_key(g_edit.user); }

bool text_edit_run_command_key(int key, uint8_t aid) {
  return g_edit.ports->run_command_key(g_edit.user, key, aid);
}

namespace {
// Typed characters go to the editor; nothing else is there.
constexpr TextPorts kEditorPorts = {
    .type_char = [](void*, uint8_t display, uint8_t code) { (void)TypeTextChar(display, code); },
};
// Holds only the latest error; a second one raised before edit_take_error() replaces the first.
int g_last_error = 0;
}  // namespace

void text_install_edit() {
  if (!text_ports_connected()) text_connect_ports(&kEditorPorts, nullptr);
}

int TextEditError(int code) {
  // The code is recorded as well as shown, so a key operation can return it even when the step
  // that failed reported only an unchanged position.
  g_last_error = code;
  g_edit.ports->show_error(g_edit.user, code);
  return code;
}

// The error shown since the last call (0 none); key operations use it to
// report what their inner steps refused.
int edit_take_error() {
  const int e = g_last_error;
  g_last_error = 0;
  return e;
}

void UpdateTextStatus() {
  text_events().status_due();
}

bool IsProtectedCode(uint8_t c) { return c == 0x07 || c == 0x1A || c == 0x1C || c == 0xFC; }

// ---------------------------------------------------------------------------
// Geometry.

int RowStart(int row) { return (row - 1) * ts().numCols; }
int LastColumnPos(int row) { return RowStart(row) + ts().numCols - 2; }
// The range test comes first so that text_row() is not asked for a row off the screen.
bool IsTextRow(int row) { return row >= 1 && row <= ts().numRows && !text_row(row).NonText; }
bool HasLeftMargin(int row) { return LineFormatHasKind(row, 1); }
bool HasRightMargin(int row) { return LineFormatHasKind(row, 2); }
int FirstTextPos(int row) { return FirstTextPosition(row, LeftMarginPos(row)); }

bool InLeftAreaAt(int p) { return InLeftArea(p, LeftMarginPos(text_row_of(p))); }

int NextTextRow(int row, int direction, bool stop) {
  const TextState& t = ts();
  // The walk wraps at the row above the prompt row. With PromptRow 24, going down from row 23
  // leads to row 1. A PromptRow outside 2..numRows is ignored and the whole screen takes part.
  const int top = (t.format.PromptRow >= 2 && t.format.PromptRow <= t.numRows)
                      ? t.format.PromptRow - 1 : t.numRows;
  int r = row;
  // The step limit ends the walk on a screen without text rows; the row returned is then not a
  // text row, so callers that depend on one must test it.
  for (int step = 0; step < t.numRows; ++step) {
    r += direction < 0 ? -1 : 1;
    if (r < 1) r = top;
    if (r > top) r = 1;
    if (IsTextRow(r)) return r;
    if (stop && r == top) return r;
  }
  return r;
}

// Because an empty range gives from - 1, the result plus 1 is the first free cell whether or not
// text was found.
int LastNonNull(int from, int to) {
  for (int p = std::min(to, ts().size - 1); p >= from && p >= 0; --p)
    if (sm().ps[p] != 0) return p;
  return from - 1;
}

int FirstNonNull(int from, int to) {
  for (int p = std::max(from, 0); p <= to && p < ts().size; ++p)
    if (sm().ps[p] != 0) return p;
  return to + 1;
}

int FindCodeIn(int from, int to, uint8_t code) {
  for (int p = std::max(from, 0); p <= to && p < ts().size; ++p)
    if (sm().ps[p] == code) return p;
  return -1;
}

// Returns how many cells to move and sets start to the first of them. Trailing blanks and nulls
// count with the word: with "cat" in rm - 2..rm after a blank, the result is 3 and start is rm -
// 2.
int FindLastWord(int row, bool& whole_row, int& start) {
  whole_row = false;
  const int lm = LeftMarginPos(row), rm = RightMarginPos(row);
  const uint8_t special = ts().SpecialCode;
  int i = rm;
  int count = 0;
  // A line end on the margin is not counted, so it stays on its row when the word leaves.
  if (edit_code(rm) == kCodeLineEnd) i = rm - 1;
  // A special or form end code behind a blank belongs to the word before it. It is counted here,
  // and the walk then starts at the blank, which would otherwise end up between the two.
  if ((edit_code(rm) == special || edit_code(rm) == kCodeFormEnd) &&
      edit_code(rm - 1) == kCodeBlank) {
    count = 1;
    i = rm - 1;
  } else if (edit_is_tab(edit_code(rm))) {
    start = rm;
    return 1;
  } else if (edit_is_tab(edit_code(rm - 1))) {
    start = rm - 1;
    return 1;
  }
  // Trailing blanks and nulls, then the word; the walk never leaves the row.
  while (i > lm && (edit_code(i) == kCodeBlank || edit_code(i) == kCodeNull)) {
    ++count;
    --i;
  }
  while (i > lm) {
    const uint8_t c = edit_code(i);
    if (c == kCodeBlank || c == kCodeNull || edit_is_tab(c)) {
      start = i + 1;
      return count;
    }
    ++count;
    --i;
  }
  // No break was found right of the left margin, so only the margin cell's character moves.
  // MoveWordToRow then puts a hyphen in the cell it leaves.
  whole_row = true;
  start = rm;
  return 1;
}

// Counts the indent tabs from the first text position up to the cell before the cursor, then walks
// that many tab stops. The result is a distance from the first text position, not a position. With
// that position at 10, two indent tabs and a single stop at 15, it is 5 + 1 = 6: a tab without a
// stop adds one column.
int HangingIndent(int row) {
  const int f = FirstTextPos(row), rm = RightMarginPos(row);
  const int to = std::min(static_cast<int>(ts().TextCursor) - 1, rm);
  int tabs = 0;
  for (int p = f; p <= to; ++p)
    if (edit_code(p) == kCodeIndentTab) ++tabs;
  int at = f, left = 0;
  for (int k = 0; k < tabs; ++k) {
    uint8_t kind = 0;
    const int s = NextTabStop(at, rm, kind);
    if (s < 0) {
      left = tabs - k;
      break;
    }
    at = s;
  }
  return at - f + left;
}

bool RoomForWord(int p, int indent, int length) {
  const int row = text_row_of(p);
  const int f = FirstTextPos(row), rm = RightMarginPos(row);
  int from = f + indent;
  // An indent that reaches beyond the right margin is ignored rather than leaving a negative
  // width.
  if (from > rm) from = f;
  // The difference leaves one cell spare: from 15 to a margin at 70 there are 56 cells, but the
  // longest word accepted is 55.
  const int count = rm - from;
  int need = length;
  const uint8_t c = edit_code(p);
  if (ts().format.MarginSpan && (c == kCodeLineEnd || c == ts().SpecialCode) &&
      TabFieldInfo(p).in_field)
    ++need;
  return count >= need;
}

// ---------------------------------------------------------------------------
// The snapshot stack.

bool SaveLineForUndo(int row) {
  // Each successful save needs one PopLineUndo() on every way out of the caller, since
  // RestoreLineFromUndo() leaves the level on the stack. A missed pop would use up a level until
  // ResetUndo().
  if (g_edit.depth >= kTextUndoLevels || row < 1 || row > ts().numRows) return false;
  Snapshot& s = g_edit.undo[g_edit.depth];
  const int start = RowStart(row), n = ts().numCols;
  std::memcpy(s.codes.data(), &sm().ps[start], n);
  std::memcpy(s.display.data(), &ts().display[start], n);
  std::copy_n(&ts().attrs[start], n, s.attrs.begin());
  ++g_edit.depth;
  return true;
}

void RestoreLineFromUndo(int row) {
  if (g_edit.depth == 0 || row < 1 || row > ts().numRows) return;
  // The snapshot doesn't record its row number, so the caller must pass the row it saved. Changes
  // to neighbouring rows are not undone.
  const Snapshot& s = g_edit.undo[g_edit.depth - 1];
  const int start = RowStart(row), n = ts().numCols;
  std::memcpy(&sm().ps[start], s.codes.data(), n);
  std::memcpy(&ts().display[start], s.display.data(), n);
  std::copy_n(s.attrs.begin(), n, &ts().attrs[start]);
  RefreshCells(start, n);
}

void PopLineUndo() {
  if (g_edit.depth > 0) --g_edit.depth;
}

int UndoDepth() { return g_edit.depth; }
void ResetUndo() { g_edit.depth = 0; }

// ---------------------------------------------------------------------------
// Cells and attribute runs.

void ClearCells(int p, int count) {
  for (int i = p; i < p + count; ++i) {
    // Cells off the screen are skipped singly, so a range may overhang the edge. Nothing is
    // refreshed here; the caller does that.
    if (!valid(i)) continue;
    sm().ps[i] = 0;
    ts().display[i] = ' ';
    ts().attrs[i] = CellAttr{};
  }
}

void CloseAttributeRuns(int row) {
  const int lm = LeftMarginPos(row), rm = RightMarginPos(row);
  // The closing marks go into the cell after the right margin; if that is off the screen, there is
  // nowhere to put them.
  if (!valid(rm + 1)) return;
  TextState& t = ts();
  int last_char = -1;
  for (int p = std::max(lm - 1, 0); p <= rm + 1; ++p)
    if (t.attrs[p].has_char) last_char = p;
  // If the last explicit character attribute is not 0, the run is still open at the row's end. A 0
  // mark after the margin keeps it from running into the next row.
  if (last_char >= 0 && t.attrs[last_char].char_attr != 0) {
    t.attrs[rm + 1].has_char = true;
    t.attrs[rm + 1].char_attr = 0;
    text_row(row).AttrResetAtEnd = true;
  }
  // expect is the word mark that would complete the pair opened last: 0x20 calls for 0x40 and 0x40
  // for 0x20. A lone 0x20 leaves 0x40 to be written after the margin; 0x20 followed by 0x40 leaves
  // 0, and a mark already there is removed.
  uint8_t expect = 0;
  for (int p = std::max(lm - 1, 0); p <= rm; ++p) {
    const CellAttr& a = t.attrs[p];
    if (!a.has_word) continue;
    if (a.word_attr & 0x20) expect = expect == 0x20 ? 0 : (expect == 0 ? 0x40 : expect);
    if (a.word_attr & 0x40) expect = expect == 0x40 ? 0 : (expect == 0 ? 0x20 : expect);
  }
  CellAttr& end = t.attrs[rm + 1];
  if (expect) {
    end.has_word = true;
    end.word_attr = expect;
  } else {
    end.has_word = false;
    end.word_attr = 0;
  }
}

void DropRowEndReset(int row) {
  RowRecord& rec = text_row(row);
  const int lm = LeftMarginPos(row), rm = RightMarginPos(row);
  if (!rec.AttrResetAtEnd || !valid(rm + 1)) return;
  // The mark after the margin is dropped only if the text has an explicit 0 attribute of its own;
  // otherwise the row keeps it.
  for (int p = std::max(lm, 0); p <= rm; ++p) {
    const CellAttr& a = ts().attrs[p];
    if (a.has_char && a.char_attr == 0) {
      ts().attrs[rm + 1].has_char = false;
      return;
    }
  }
}

// ---------------------------------------------------------------------------
// Row ends.

bool FillBlanksBefore(int p) {
  const int row = text_row_of(p);
  const int lm = LeftMarginPos(row);
  if (p <= lm) return false;
  bool filled = false;
  auto blank = [&](int from, int to) {
    for (int i = std::max(from, 0); i <= to && i < ts().size; ++i) {
      if (sm().ps[i] != 0) continue;
      edit_put(i, kCodeBlank, edit_display_of(kCodeBlank));
      RefreshCells(i, 1);
      filled = true;
    }
  };
  const TabField tf = TabFieldInfo(p);
  // In a tab field only gaps between texts are filled; nulls directly after the tab stay. With the
  // tab at 10, text in 11 and 12 and p at 15, cells 13 and 14 become blanks. Behind p, nulls in 16
  // and 17 are filled if text follows at 18 within the stop.
  if (tf.in_field) {
    const int q = LastNonNull(tf.tab + 1, p - 1);
    if (q >= tf.tab + 1) blank(q + 1, p - 1);
    int z = p + 1;
    while (z <= tf.stop && edit_code(z) != 0) ++z;
    const int next = FirstNonNull(z, tf.stop);
    if (next <= tf.stop) blank(z, next - 1);
    return filled;
  }
  const int f = FirstTextPos(row);
  const int q = LastNonNull(f, p - 1);
  const uint8_t c = edit_code(q);
  // After a tab the blanks begin at its stop, so the cells the tab spans stay null. Without a stop
  // before p they begin right after the tab.
  if (q >= f && edit_is_tab(c)) {
    uint8_t kind = 0;
    const int stop = NextTabStop(q, p - 1, kind);
    blank(stop >= 0 ? stop : q + 1, p - 1);
    return filled;
  }
  blank(q + 1, p - 1);
  // Text now follows the old line end, so it becomes a blank too; left in place, it would end the
  // line in the middle of the row.
  if (q >= f && c == kCodeLineEnd && !ts().format.NoLocalWrap && !ts().modes.PromptMode) {
    edit_put(q, kCodeBlank, edit_display_of(kCodeBlank));
    RefreshCells(q, 1);
    filled = true;
  }
  return filled;
}

// Returns false without writing when the margin cell is taken or the text already has an ending
// code. On an empty row q is lm - 1, so the line end lands on the left margin.
bool PutLineEnd(int row) {
  const int lm = LeftMarginPos(row), rm = RightMarginPos(row);
  const int q = LastNonNull(lm, rm);
  if (q == rm) return false;
  const uint8_t c = edit_code(q);
  if (q >= lm && (c == kCodeLineEnd || c == kCodeHyphen || c == ts().SpecialCode ||
                  c == kCodeFormEnd))
    return false;
  int at = q + 1;
  // After a tab the line end belongs at the tab's stop, not in the cells the tab spans.
  if (q >= lm && edit_is_tab(c)) {
    uint8_t kind = 0;
    const int stop = NextTabStop(q, rm, kind);
    if (stop >= 0) at = stop;
  }
  if (!valid(at)) return false;
  edit_put(at, kCodeLineEnd, edit_display_of(kCodeLineEnd));
  RefreshCells(at, 1);
  return true;
}

// ---------------------------------------------------------------------------
// Moving words between rows.

void MoveWordToRow(int source, int length, int destination, bool hyphen_break) {
  const int srow = text_row_of(source), drow = text_row_of(destination);
  if (length <= 0 || !valid(source) || !valid(destination) || !valid(source + length - 1) ||
      !valid(destination + length - 1))
    return;
  TextState& t = ts();
  const CellAttr first = t.attrs[source];
  edit_move_cells(source, destination, length);
  const int srm = RightMarginPos(srow), dlm = LeftMarginPos(drow);
  if (first.char_attr != 0 && !first.has_char) {
    // The word continued a run: close it on its old row, open it on the new.
    if (valid(srm + 1)) {
      t.attrs[srm + 1].has_char = true;
      t.attrs[srm + 1].char_attr = 0;
      text_row(srow).AttrResetAtEnd = true;
    }
    t.attrs[destination].has_char = true;
    t.attrs[destination].char_attr = first.char_attr;
  }
  // The word brings its own explicit mark, so the one in the cell before the new row's left margin
  // is dropped.
  if (first.has_char && valid(dlm - 1)) t.attrs[dlm - 1].has_char = false;
  if (first.has_word && valid(dlm - 1)) t.attrs[dlm - 1].has_word = false;
  MarkRowChanged(destination, LeftMarginPos(drow), RightMarginPos(drow));
  CloseAttributeRuns(drow);
  RefreshCells(destination, length);
  // Clearing must come before PutLineEnd(), which looks for the last non-null cell and would
  // otherwise find the old word.
  ClearCells(source, length);
  // hyphen_break is FindLastWord's whole_row: the margin cell's character has just moved away and
  // the hyphen takes its cell.
  if (hyphen_break) {
    edit_put(srm, kCodeHyphen, edit_display_of(kCodeHyphen));
  } else {
    PutLineEnd(srow);
  }
  MarkRowChanged(source, LeftMarginPos(srow), srm);
  CloseAttributeRuns(srow);
  // The count includes the cell after the margin, where the closing marks go: from 75 with a
  // margin at 78, it is 5 cells, 75 to 79.
  RefreshCells(source, srm + 1 - source + 1);
}

// p comes in one past the character just typed, hence p - 1 for the row. With "cat" in 76..78, p =
// 79 and the next row's text starting at 81, the word goes to 81..83 and p becomes 84. The tests
// come before the move, so a refusal here changes no cell.
bool WrapOverwrite(int& p) {
  const int r = text_row_of(p - 1), n = r + 1;
  if (n > ts().numRows) return false;
  bool whole = false;
  int start = 0;
  const int len = FindLastWord(r, whole, start);
  const RowRecord& next = text_row(n);
  if (!IsTextRow(n) || next.LeftAreaOnly || !HasLeftMargin(n)) return false;
  if (RightMarginPos(n) - LeftMarginPos(n) < len) return false;
  const int f = FirstTextPos(n);
  bool form_end = false;
  for (int i = f; i < f + len; ++i) {
    const uint8_t c = edit_code(i);
    if (IsProtectedCode(c)) return false;
    if (c == kCodeFormEnd) form_end = true;
  }
  // A form end must not be overwritten by the word, so the wrap is done by inserting, which moves
  // the next row's text aside or adds a row.
  if (form_end) {
    bool no_wrap = false;
    return WrapInsert(p, no_wrap);
  }
  MoveWordToRow(start, len, f, whole);
  MarkRowChanged(f, LeftMarginPos(n), RightMarginPos(n));
  p = f + len;
  return true;
}

// Tries two ways in turn: put the word in front of the next row's text, or open a new row for it.
// On success p has followed the word; false means the caller must report or undo.
bool WrapInsert(int& p, bool& no_wrap) {
  int a = text_row_of(p - 1);
  int n = a + 1;
  const RowRecord& ra = text_row(a);
  if (!HasLeftMargin(a) && ra.Indent2 == 0) {
    // Tells InsertCharRight that the row's layout rules out a wrap, which affects the reply it
    // chooses; other refusals leave the flag alone.
    no_wrap = true;
    return false;
  }
  bool whole = false;
  int start = 0;
  const int len = FindLastWord(a, whole, start);
  const int hang = HangingIndent(a);
  bool merge = false;
  if (n <= ts().numRows && IsTextRow(n)) {
    const RowRecord& rn = text_row(n);
    const int lmn = LeftMarginPos(n), rmn = RightMarginPos(n), fn = FirstTextPos(n);
    const int last = LastNonNull(lmn, rmn);
    // On an empty row last is lmn - 1, so free is the full width between the margins.
    const int free = rmn - last;
    merge = free >= len && !edit_is_tab(edit_code(lmn)) && !ra.RowFlag21 &&
            rn.LineFormatId == ra.LineFormatId && !rn.LeftAreaOnly;
    for (int i = fn; merge && i < fn + len; ++i)
      if (edit_code(i) == kCodeFormEnd) merge = false;
    for (int i = start; merge && i < start + len; ++i)
      if (edit_code(i) == ts().SpecialCode) merge = false;
    if (merge) {
      const int cols = ts().numCols;
      // The next row must continue the same paragraph shape: either it has no left margin and no
      // indents, or its text starts in this row's first text column plus the hanging indent. With
      // column 5 and a hang of 4, it must start in column 9.
      const bool plain = !HasLeftMargin(n) && ra.Indent2 == 0 && fn == lmn;
      const bool hanging = (HasLeftMargin(n) || ra.Indent2 == 0) &&
                           fn % cols == FirstTextPos(a) % cols + hang;
      merge = plain || hanging;
    }
    if (merge) {
      const int lastn = LastNonNull(fn, rmn);
      // The existing text moves right first, leaving a gap of len cells for the word. The free >=
      // len test above keeps its last cell within the margin.
      if (lastn >= fn) edit_move_cells(fn, fn + len, lastn - fn + 1);
      MoveWordToRow(start, len, fn, whole);
      // The cursor follows only if it was in the word or just behind it: with start 76, len 3 and
      // fn 81, p goes from 79 to 84. A cursor further left stays.
      if (start <= p && p <= start + len) p += fn - start;
      return true;
    }
  }
  // Checked before InsertTextRow() so that a word that can't fit doesn't leave an empty new row
  // behind.
  if (!RoomForWord(p - 1, hang, len)) return false;
  int kind = 0;
  if (!InsertTextRow(a, kind, hang)) return false;
  const int cols = ts().numCols;
  // The screen scrolled to make room, so the old row is now one row higher. The rows, the cursor
  // and the word's start must follow before the word is moved.
  if (kind == kScrollUp) {
    --a;
    --n;
    p -= cols;
    start -= cols;
  }
  const int dest = FirstTextPos(n);
  MoveWordToRow(start, len, dest, whole);
  if (start <= p && p <= start + len) p += dest - start;
  return true;
}

// p is one past the typed character and is updated on success. no_wrap is set only by WrapInsert,
// so the caller must start it at false.
bool WrapAtRightMargin(int& p, bool& no_wrap) {
  const int r = text_row_of(p - 1);
  // Without local wrap no word moves; the cursor just goes to the left margin of the next text
  // row.
  if (ts().format.NoLocalWrap) {
    p = LeftMarginPos(NextTextRow(r, 1, false));
    return true;
  }
  if (!HasRightMargin(r) || text_row(r).NoWrap) return false;
  const TabField tf = TabFieldInfo(p - 1);
  // In a row with a left margin, text behind a tab is not wrapped unless its stop is of kind 3.
  if (tf.valid && p - 1 > tf.tab && tf.stop_kind != 3 && HasLeftMargin(r)) return false;
  const TextModes& m = ts().modes;
  if (m.Insert && !m.PromptMode) return WrapInsert(p, no_wrap);
  if (!m.Insert) return WrapOverwrite(p);
  return false;
}

// ---------------------------------------------------------------------------
// Typing.

namespace {

// Stores the character at p after a right shift of p..z-1; the insertion
// cell keeps its explicit marks, the shifted copy beside it drops them.
void shift_right_and_put(int p, int z, uint8_t display, uint8_t code) {
  // Cell z is overwritten, so the caller picks one that is null or may be lost. With z == p
  // nothing shifts and the character simply replaces the cell.
  edit_move_cells(p, p + 1, z - p);
  edit_put(p, code, display);
  if (valid(p + 1) && z > p) {
    ts().attrs[p + 1].has_char = false;
    ts().attrs[p + 1].has_word = false;
  }
  const int row = text_row_of(p);
  MarkRowChanged(p, LeftMarginPos(row), RightMarginPos(row));
  RefreshCells(p, z - p + 1);
  FillBlanksBefore(p);
}

uint8_t reply_aid_for(uint8_t code) {
  if (code == kCodeTab) return 0xDF;
  if (code == kCodeIndentTab) return 0xD8;
  return 0xDD;
}

}  // namespace

// Makes room by shifting the text before p left into the nearest null. With a null at 10 and p at
// 15, cells 11..14 go to 10..13 and the character lands in 14, so the cursor can stay at p. A tab
// met before a null ends the attempt without a change.
bool InsertCharLeft(uint8_t display, uint8_t code, int p) {
  const int row = text_row_of(p);
  const int lm = LeftMarginPos(row);
  if (p == lm) return false;
  int q = -1;
  for (int i = p - 1; i >= lm; --i) {
    const uint8_t c = edit_code(i);
    if (c == 0 || edit_is_tab(c)) {
      q = i;
      break;
    }
  }
  if (q < 0 || edit_code(q) != 0) return false;
  edit_move_cells(q + 1, q, p - 1 - q);
  edit_put(p - 1, code, display);
  ts().attrs[p - 1].has_char = false;
  ts().attrs[p - 1].has_word = false;
  MarkRowChanged(p - 1, lm, RightMarginPos(row));
  RefreshCells(q, p - q);
  FillBlanksBefore(p - 1);
  return true;
}

// Returns the new cursor position; p itself means the character was refused and an error raised.
// It tries a free cell in the row first, then a wrap, then a reply to the host.
int InsertCharRight(uint8_t display, uint8_t code, int p) {
  const int row = text_row_of(p);
  const int rm = RightMarginPos(row);
  const TextScreenFormat& f = ts().format;
  int z = -1;
  for (int i = p; i < rm; ++i) {
    if (edit_code(i) == 0) {
      z = i;
      break;
    }
  }
  // With no null left, a line end or hyphen just before the margin may still move onto the margin
  // cell.
  if (z < 0 && p <= rm && (edit_code(rm - 1) == kCodeLineEnd || edit_code(rm - 1) == kCodeHyphen))
    z = rm;
  if (z >= 0) {
    shift_right_and_put(p, std::max(z, p), display, code);
    return p + 1;
  }
  if (f.NoLocalWrap) {
    TextEditError(kTextErrNoRoom);
    return p;
  }
  const uint8_t at_rm = edit_code(rm);
  const TextModes& m = ts().modes;
  if (p <= rm && at_rm != 0 && at_rm != kCodeLineEnd && at_rm != kCodeHyphen && m.Insert &&
      !m.PromptMode && HasLeftMargin(row) && HasRightMargin(row) && !text_row(row).NoWrap) {
    // The shift would push the margin cell's character out of the row: the
    // last word goes to the next row first, then the character goes in. A
    // failed wrap ends the same way as below (error 70, row unchanged).
    if (!SaveLineForUndo(row)) {
      TextEditError(kTextErrNoRoom);
      return p;
    }
    int q = p;
    bool no_wrap = false;
    if (!WrapAtRightMargin(q, no_wrap)) {
      TextEditError(kTextErrNoRoom);
      RestoreLineFromUndo(row);
      PopLineUndo();
      return p;
    }
    // The wrap may have moved q to another row, so the search for room starts over there. This
    // level's snapshot is still held, so kTextUndoLevels also limits how deep the recursion can
    // go.
    const int res = InsertCharRight(display, code, q);
    PopLineUndo();
    return res;
  }
  if (!SaveLineForUndo(row)) {
    TextEditError(kTextErrNoRoom);
    return p;
  }
  // Only now is the margin cell given up; the snapshot above lets fail() bring its content back.
  shift_right_and_put(p, std::max(rm, p), display, code);
  int res = p + 1;
  // The row runs to the screen edge without a right margin, so the host continues it. The typed
  // character stays, and the snapshot is dropped without a restore.
  if (f.HostEdges && res >= LastColumnPos(row) && !HasRightMargin(row)) {
    BuildTextReply(p + 1, reply_aid_for(code));
    PopLineUndo();
    return p + 1;
  }
  bool no_wrap = false;
  if (WrapAtRightMargin(res, no_wrap)) {
    PopLineUndo();
    return res;
  }
  auto fail = [&] {
    TextEditError(kTextErrNoRoom);
    RestoreLineFromUndo(row);
    PopLineUndo();
    return p;
  };
  // No local wrap was possible. The host is asked only with HostEdges on and wrapping allowed in
  // the row; a row with both margins fails too, unless the cursor is past the last column and
  // no_wrap is set.
  if (!f.HostEdges || text_row(row).NoWrap) return fail();
  uint8_t aid = 0;
  if (res > LastColumnPos(row) && no_wrap) aid = 0xD7;
  else if (!HasLeftMargin(row)) aid = 0xD3;
  else if (HasRightMargin(row)) return fail();
  else aid = 0xD3;
  BuildTextReply(p + 1, aid);
  PopLineUndo();
  return p + 1;
}

int InsertTextChar(uint8_t display, uint8_t code, int p) {
  const TabField tf = TabFieldInfo(p);
  const bool in_tab = tf.valid && p > tf.tab && p <= tf.end;
  // At these stops the text grows to the left, so the character goes in before the cursor. If
  // there is no null between the tab and the cursor, the normal insert to the right follows.
  if (in_tab && tf.kind == kCodeTab &&
      (tf.stop_kind == 4 || tf.stop_kind == 9 ||
       (tf.stop_kind >= 6 && tf.stop_kind <= 8 && tf.stop >= p))) {
    if (InsertCharLeft(display, code, p)) {
      int cursor = p;
      RealignTabFields(p, cursor);
      return cursor;
    }
  }
  int res = InsertCharRight(display, code, p);
  // An unchanged position means the insert was refused, so there is nothing to realign.
  if (in_tab && res != p) {
    int cursor = res;
    if (RealignTabFields(p, cursor)) res = cursor;
  }
  return res;
}

int OverwriteTextChar(uint8_t display, uint8_t code, int p) {
  const TextState& t = ts();
  const uint8_t here = edit_code(p);
  if (IsProtectedCode(here) && !t.modes.PromptMode) {
    TextEditError(kTextErrProtected);
    return p;
  }
  if (here == kCodeFormEnd && !t.modes.PromptMode) return InsertTextChar(display, code, p);
  const int row = text_row_of(p);
  const int lm = LeftMarginPos(row), rm = RightMarginPos(row);
  edit_put(p, code, display);
  RefreshCells(p, 1);
  FillBlanksBefore(p);
  MarkRowChanged(p, lm, rm);
  int res = p + 1;
  if (InLeftArea(p, lm)) {
    // Past the area's last cell, typing goes on in the next text row. With a width of 6 and a row
    // start of 80, a character at 85 makes res 86, which leaves the area.
    if (res >= RowStart(row) + t.format.LeftAreaWidth) res = RowStart(NextTextRow(row, 1, false));
  } else if (t.format.HostEdges && res > rm && !HasRightMargin(row)) {
    BuildTextReply(p, 0xDD);
  } else if (res == rm + 1) {
    // The snapshot is taken after the character was stored, so a failed wrap keeps the character
    // and puts the cursor back on it.
    if (!SaveLineForUndo(row)) {
      TextEditError(kTextErrNoRoom);
      return p;
    }
    bool no_wrap = false;
    if (!WrapAtRightMargin(res, no_wrap)) {
      TextEditError(kTextErrNoRoom);
      RestoreLineFromUndo(row);
      res = p;
    }
    PopLineUndo();
  }
  return res;
}

int TypeTextChar(uint8_t display, uint8_t code) {
  // Discards an error left by an earlier operation, so that the value returned at the end belongs
  // to this key.
  edit_take_error();
  TextState& t = ts();
  const int p = t.TextCursor;
  const int row = text_row_of(p);
  const int lm = LeftMarginPos(row), rm = RightMarginPos(row);
  const bool in_area = InLeftArea(p, lm);
  const bool is_text = IsTextRow(row);
  const TextModes& m = t.modes;
  if ((!is_text && !m.PromptMode) || (text_row(row).LeftAreaOnly && !in_area) ||
      (is_text && (p < lm || p > rm) && !in_area))
    return TextEditError(kTextErrPosition);
  // On the prompt row, input is limited to the cells from PromptInputStart up to, but not
  // including, LastColumnPos.
  if (m.PromptMode && (row != t.format.PromptRow || p >= LastColumnPos(row) ||
                       p < t.PromptInputStart))
    return TextEditError(kTextErrPosition);
  int res;
  // In find mode the character is the search target and isn't stored; without a match the cursor
  // stays.
  if (m.FindMode && !in_area && is_text && row != t.format.PromptRow && !m.PromptMode) {
    int pos = p;
    res = FindForward(code, pos, 0, true) ? pos : p;
  } else if (in_area || m.PromptMode || !m.Insert) {
    res = OverwriteTextChar(display, code, p);
  } else {
    res = InsertTextChar(display, code, p);
  }
  MoveTextCursor(res);
  UpdateTextStatus();
  return edit_take_error();
}
