// The text editor's rows and tab fields: opening an empty row by scrolling
// the text area, numbering it between its neighbours so the host can place
// it, and keeping the text after each tab code aligned at its tab stop.
#include <algorithm>

#include "s5250.h"
#include "text.h"
#include "textedit.h"

namespace {

TextState& ts() { return text_state(); }

// The pairs of a row's line format.
struct Pairs {
  // Three bytes come before the pairs, and f[0] is the whole length: a length of 9 gives (9 - 3) /
  // 2 = 3 pairs, in bytes 3 to 8.
  const uint8_t* f;
  int count() const { return f[0] > 3 ? (f[0] - 3) / 2 : 0; }
  int col(int i) const { return f[3 + 2 * i]; }
  int kind(int i) const { return f[4 + 2 * i]; }
};

Pairs pairs_of(int row) { return Pairs{FindLineFormat(text_row(row).LineFormatId)}; }

bool is_stop_kind(int k) { return k >= 3 && k <= 9; }

int first_text_row() { return std::max<int>(ts().format.FirstTextRow, 1); }
// The limit to numRows is applied last, so a first text row beyond the screen leaves last below
// first, and InsertTextRow then refuses every row.
int last_text_row() {
  return std::min<int>(std::max<int>(ts().format.LastTextRow, first_text_row()), ts().numRows);
}

// Copies the cells of a row to another: whole rows, or only the span
// [col, col + width) of every row.
void copy_row_cells(int from_row, int to_row, int col, int width) {
  const int cols = ts().numCols;
  // A start left of the row shortens the span by as much, so its right edge stays put: column -1
  // with width 74 becomes column 0 with width 73.
  if (col < 0) {
    width += col;
    col = 0;
  }
  if (col + width > cols) width = cols - col;
  if (width <= 0) return;
  edit_move_cells(RowStart(from_row) + col, RowStart(to_row) + col, width);
}

void move_record(int from_row, int to_row) {
  RowRecord moved = text_row(from_row);
  // RowNumber belongs to the place on the screen, so the target row keeps its own.
  moved.RowNumber = text_row(to_row).RowNumber;
  moved.RowPrompt = false;
  text_row(to_row) = moved;
}

void give_sequence(int row, uint32_t value) {
  RowRecord& r = text_row(row);
  r.LineNumber = static_cast<uint16_t>(value >> 8);
  r.SubNumber = static_cast<uint8_t>(value & 0xFF);
}

// The first row of the line keeps its sub-number and the rows directly below it are respaced. Four
// rows from base 0 use a step of 255 / 5 = 51 and get 0, 51, 102, 153.
void renumber_line(uint16_t line) {
  int first = 0;
  for (int r = 1; r <= kTextMaxRows; ++r) {
    if (text_row(r).LineNumber == line) {
      first = r;
      break;
    }
  }
  if (first == 0) return;
  int count = 0;
  while (first + count <= kTextMaxRows && text_row(first + count).LineNumber == line) ++count;
  // The run spreads evenly over what is left above the first row's
  // sub-number, so the values still rise row by row.
  const int base = text_row(first).SubNumber;
  const int step = base == 0 ? 255 / (count + 1) : (255 - base) / count;
  for (int k = 1; k < count; ++k)
    text_row(first + k).SubNumber = static_cast<uint8_t>(base + k * std::max(step, 1));
}

}  // namespace

uint32_t LineSequence(int row) {
  const RowRecord& r = text_row(row);
  return static_cast<uint32_t>(r.LineNumber) * 256 + r.SubNumber;
}

void ClearTextRow(int row) {
  if (row < 1 || row > ts().numRows) return;
  ClearCells(RowStart(row), ts().numCols);
  RefreshCells(RowStart(row), ts().numCols);
}

void NumberInsertedRow(int r) {
  const int last = last_text_row();
  int d = 0;
  for (int i = r + 1; i <= last; ++i) {
    if (IsTextRow(i) && !text_row(i).LeftAreaOnly) {
      d = i;
      break;
    }
  }
  const uint32_t v = LineSequence(r - 1);
  if (d == 0) {
    // Adding one must not carry out of the sub-number into the line number; when it would, the
    // line is respaced instead.
    if (((v + 1) & 0xFF) != 0) give_sequence(r, v + 1);
    else renumber_line(static_cast<uint16_t>(v >> 8));
    return;
  }
  const uint32_t w = (v + LineSequence(d)) / 2;
  // The midpoint rounds down to v when the neighbours leave no value between them, as with 1280
  // and 1281.
  if (w == v) renumber_line(static_cast<uint16_t>(w >> 8));
  else give_sequence(r, w);
}

bool InsertTextRow(int a, int& kind, int indent) {
  TextState& t = ts();
  const int first = first_text_row(), last = last_text_row();
  if (a < first || a > last) {
    TextEditError(kTextErrNoRow);
    return false;
  }
  const int cols = t.numCols;
  int col = 0, width = cols;
  if (t.format.MarginSpan) {
    col = LeftMarginPos(a) - RowStart(a);
    width = RightMarginPos(a) - LeftMarginPos(a) + 1;
  }
  int fresh;
  // A Changed row holds edits that no reply has carried yet, so it may not drop off either end.
  // Moving the rows below down is tried first; moving the rows above up is the fallback, and the
  // insert fails when both ends are blocked.
  if (text_row(last).Changed || a == last) {
    if (text_row(first).Changed || a == first) {
      TextEditError(kTextErrNoRow);
      return false;
    }
    kind = kScrollUp;
    // This has to read the first row's record before the loop below overwrites it.
    t.document_lines = static_cast<uint16_t>(t.document_lines + text_row(first).LineSpacing);
    if (t.format.MarginSpan) {
      if (t.format.FormatFlag56) col -= 3;
      if (t.format.FormatFlag55) width += 4;
    }
    for (int i = first; i < a; ++i) {
      copy_row_cells(i + 1, i, col, width);
      move_record(i + 1, i);
    }
    // The new row keeps the record of the row it was split from.
    text_row(a).RowPrompt = false;
    fresh = a;
    RefreshCells(RowStart(first), (a - first) * cols);
  } else {
    kind = kScrollDown;
    // Working from the bottom up reads each row before it is overwritten. Row a + 1 takes only the
    // record of row a, not its cells, because ClearTextRow empties it anyway.
    for (int i = last; i >= a + 1; --i) {
      if (i >= a + 2) copy_row_cells(i - 1, i, col, width);
      move_record(i - 1, i);
    }
    fresh = a + 1;
    if (last > a + 1) RefreshCells(RowStart(a + 2), (last - a - 1) * cols);
  }
  RowRecord& nr = text_row(fresh);
  // The new row folds both old indents and the extra one into Indent1, capped at what a byte
  // holds: 5 + 10 + 3 gives 18.
  nr.Indent1 = static_cast<uint8_t>(std::min(indent + nr.Indent1 + nr.Indent2, 255));
  nr.Indent2 = 0;
  NumberInsertedRow(fresh);
  ClearTextRow(fresh);
  return true;
}

// ---------------------------------------------------------------------------
// Tab fields.

int NextTabStop(int from, int to, uint8_t& kind) {
  // Looks for a stop in the range after from, up to and including to, on the row that from lies
  // in. The search relies on the pairs rising by column; with the row starting at cell 80, a pair
  // at column 10 is cell 89.
  kind = 0;
  const int row = text_row_of(std::max(from, 0));
  const Pairs pr = pairs_of(row);
  const int start = RowStart(row);
  const int n = pr.count();
  int i = 0;
  while (i < n && start + pr.col(i) - 1 <= from) ++i;
  while (i < n && !is_stop_kind(pr.kind(i)) && start + pr.col(i) - 1 < to) ++i;
  if (i >= n) return -1;
  const int pos = start + pr.col(i) - 1;
  if (!is_stop_kind(pr.kind(i)) || pos <= from || pos > to) return -1;
  kind = static_cast<uint8_t>(pr.kind(i));
  return pos;
}

// The cell p itself is not examined, so callers that want it included pass p + 1 when searching
// left or p - 1 when searching right. On -1 kind is left as it was.
int FindTabCode(int p, uint8_t& kind, int direction) {
  const int row = text_row_of(p);
  const int lm = LeftMarginPos(row), rm = RightMarginPos(row);
  if (direction < 0) {
    for (int i = std::min(p - 1, rm); i >= lm; --i) {
      if (edit_is_tab(edit_code(i))) {
        kind = edit_code(i);
        return i;
      }
    }
  } else {
    for (int i = std::max(p + 1, lm); i <= rm; ++i) {
      if (edit_is_tab(edit_code(i))) {
        kind = edit_code(i);
        return i;
      }
    }
  }
  return -1;
}

TabField TabFieldInfo(int p) {
  TabField tf;
  const int row = text_row_of(p);
  const RowRecord& rec = text_row(row);
  uint8_t kind = 0;
  int tab = FindTabCode(p, kind, -1);
  if (tab < 0) {
    // A continued field has no tab code on this row, so the first text position stands in for one.
    if ((rec.FieldContinuationA || rec.FieldContinuationB) && !HasLeftMargin(row)) {
      tab = FirstTextPos(row);
      kind = rec.FieldContinuationA ? kCodeIndentTab : kCodeTab;
    } else {
      return tf;
    }
  }
  tf.tab = tab;
  tf.kind = kind;
  uint8_t k2 = 0;
  const int end = FindTabCode(p, k2, 1);
  tf.end = end >= 0 ? end : RightMarginPos(row);
  tf.stop = NextTabStop(tab + 1, tf.end, tf.stop_kind);
  tf.valid = tf.stop >= 0 && tf.stop > tab;
  // Only the cells from after the tab up to the stop count as in the field, not the text beyond
  // the stop.
  tf.in_field = tf.valid && p > tab && p <= tf.stop;
  return tf;
}

namespace {

// The cell where a field's text meets its stop.
int alignment_point(int s, int e, int stop_kind, bool indent_field) {
  if (indent_field) return s;
  const uint8_t ce = edit_code(e);
  // x is 0 when e is a closing code and 1 when e is a character, so e + x is the edge just after
  // the text. A centred text in cells 10 to 15 has its edge at 16 and its middle at 10 + 6 / 2 =
  // 13.
  const int x = (ce == kCodeLineEnd || ce == ts().SpecialCode || ce == kCodeFormEnd ||
                 edit_is_tab(ce)) ? 0 : 1;
  auto first_of = [&](uint8_t ch) {
    const int at = FindCodeIn(s, e, ch);
    return at >= 0 ? at : e + x;
  };
  switch (stop_kind) {
    case 4: return e + x;
    case 5: return s + (e + x - s) / 2;
    case 6: return first_of(0x4B);
    case 7: return first_of(0x6B);
    case 8: return first_of(0x7A);
    default: return s;  // left, and the stop kind without an alignment of its own
  }
}

bool realign_from(int a, int& cursor);

// Moves the field's text right by n; false when it ended in a wrap attempt.
bool shift_field_right(int s, int e, int n, int& cursor, bool& moved) {
  const int row = text_row_of(s);
  const int rm = RightMarginPos(row);
  while (n > 0) {
    // All text up to the next null moves along. If that gap is smaller than n, a further pass
    // joins the text behind it and uses the next gap.
    int z = e;
    while (z < rm && edit_code(z) != 0) ++z;
    int free = 0;
    if (z >= rm) {
      z = rm;
      const uint8_t before = edit_code(rm - 1);
      // A line end or hyphen in the last usable cell may be overwritten, which yields one free
      // cell.
      if (before == kCodeLineEnd || before == kCodeHyphen) {
        z = rm - 1;
        free = 1;
      }
    } else {
      for (int q = z; q < rm && free < n; ++q) {
        const uint8_t c = edit_code(q);
        if (c != 0 && c != kCodeLineEnd) break;
        ++free;
      }
    }
    if (free == 0) {
      // The row is full: wrap at the cursor and realign the row it ends on.
      if (!SaveLineForUndo(row)) {
        TextEditError(kTextErrNoRoom);
        return false;
      }
      int at = cursor;
      bool no_wrap = false;
      if (WrapAtRightMargin(at, no_wrap)) {
        cursor = at;
        moved = true;
        // The first argument is passed by value, so the start stays fixed while the call updates
        // cursor.
        realign_from(cursor, cursor);
      } else if (cursor > LastColumnPos(row) && ts().format.HostEdges && no_wrap &&
                 !text_row(row).NoWrap) {
        BuildTextReply(cursor, 0xD7);
      } else {
        TextEditError(kTextErrNoRoom);
        RestoreLineFromUndo(row);
      }
      // The wrap, reply and restore paths all end here, so each successful save is matched by one
      // pop.
      PopLineUndo();
      return false;
    }
    const int count = z - s;
    edit_move_cells(s, s + free, count);
    ClearCells(s, free);
    // With s = 20, z = 25 and two free cells, cells 20 to 24 move to 22 to 26, and a cursor at 25
    // or 26 ends at 27.
    if (cursor >= s && cursor <= z) {
      cursor += free;
      moved = true;
    } else if (cursor > z && cursor < z + free) {
      cursor = z + free;
      moved = true;
    }
    RefreshCells(s, count + free);
    s += free;
    e += free;
    n -= free;
  }
  return true;
}

void shift_field_left(int s, int e, int n, int& cursor, bool& moved) {
  const int lm = LeftMarginPos(text_row_of(s));
  int k = 0;
  // Only nulls are given up, so the move stops at a tab code or other text even if n asks for
  // more.
  for (int q = s - 1; q >= lm && k < n && edit_code(q) == 0; --q) ++k;
  if (k == 0) return;
  // This must be worked out before the move, which changes the cells it reads.
  const bool after_null = cursor == e + 1 && (edit_code(e + 1) == 0 || edit_is_tab(edit_code(e)));
  edit_move_cells(s, s - k, e - s + 1);
  ClearCells(e - k + 1, k);
  if ((cursor >= s && cursor <= e) || after_null) {
    cursor -= k;
    moved = true;
  }
  RefreshCells(s - k, e - s + 1 + k);
}

bool realign_from(int a, int& cursor) {
  const int row = text_row_of(a);
  const int rm = RightMarginPos(row);
  const RowRecord& rec = text_row(row);
  int scan = a;
  // On a tab, or right after one, work starts with the field before that tab, since realigning it
  // moves the tab and with it the start of the next field.
  if (edit_is_tab(edit_code(a))) scan = a - 1;
  else if (edit_is_tab(edit_code(a - 1))) scan = a - 2;
  bool moved = false;
  for (int guard = 0; guard < kTextMaxCols && scan < rm; ++guard) {
    uint8_t kind = 0;
    int tab = -1;
    bool virtual_tab = false;
    if (scan >= LeftMarginPos(row) && edit_is_tab(edit_code(scan))) {
      tab = scan;
      kind = edit_code(scan);
    } else {
      tab = FindTabCode(scan + 1, kind, -1);
    }
    if (tab < 0 && HasLeftMargin(row)) tab = FindTabCode(scan - 1, kind, 1);
    if (tab < 0 && !HasLeftMargin(row) && (rec.FieldContinuationA || rec.FieldContinuationB)) {
      tab = FirstTextPos(row) - 1;
      kind = rec.FieldContinuationA ? kCodeIndentTab : kCodeTab;
      virtual_tab = true;
    }
    if (tab < 0 || tab >= rm) break;
    const int s = FirstNonNull(tab + 1, rm);
    if (s > rm) break;
    uint8_t stop_kind = 0;
    const int h = NextTabStop(virtual_tab ? tab + 1 : tab, rm, stop_kind);
    if (h < 0) break;
    uint8_t k2 = 0;
    int e = FindTabCode(tab + 1, k2, 1);
    if (e < 0) e = LastNonNull(tab + 1, rm - 1);
    if (e < s) break;
    const int g = alignment_point(s, e, stop_kind, kind == kCodeIndentTab);
    bool whole = true;
    if (g < h) {
      whole = shift_field_right(s, e, h - g, cursor, moved);
      e += h - g;
    } else if (g > h) {
      const int before = e;
      int k = 0;
      // The distance is counted in advance because shift_field_left does not return it, and after
      // the move the nulls are no longer there to count.
      for (int q = s - 1; q >= LeftMarginPos(row) && k < g - h && edit_code(q) == 0; --q) ++k;
      shift_field_left(s, e, g - h, cursor, moved);
      e = before - k;
    }
    if (!whole) break;
    // The field's end is the next field's tab, so the loop goes on from its new place; requiring e
    // to pass scan keeps it moving forward.
    if (e <= rm && edit_is_tab(edit_code(e)) && e > scan) {
      scan = e;
      continue;
    }
    break;
  }
  return moved;
}

}  // namespace

// True means the cursor variable was changed along with the text.
bool RealignTabFields(int a, int& cursor) { return realign_from(a, cursor); }
