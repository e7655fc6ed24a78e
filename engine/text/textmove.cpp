// The text editor's keys other than typing: cursor moves with the margins,
// the left area and the host's edge rules, the row-ending keys that split a
// row, Tab and indent tab, Home/End, delete left and the forward search.
#include <algorithm>

#include "s5250.h"
#include "text.h"
#include "textedit.h"

namespace {

TextState& ts() { return text_state(); }
int cursor() { return ts().TextCursor; }
int row_of(int p) { return text_row_of(p); }

// Ends a key operation: the cursor to its place, the status row refreshed,
// the error it showed (0 none) returned.
int finish(int position) {
  MoveTextCursor(position);
  UpdateTextStatus();
  return edit_take_error();
}

// A step handed to the host: the cursor stays.
int to_host(uint8_t aid) {
  // BuildTextReply gets the unchanged cursor. finish() then places the cursor on that same cell,
  // so the caller still receives the operation's error value.
  BuildTextReply(cursor(), aid);
  return finish(cursor());
}

int refuse(int code) {
  TextEditError(code);
  UpdateTextStatus();
  return edit_take_error();
}

// Both margin cells count as inside. The margins are those of the row holding p, which need not be
// the cursor's row.
bool outside_margins(int p) {
  const int r = row_of(p);
  return p < LeftMarginPos(r) || p > RightMarginPos(r);
}

// The left-area rule of a leftward move.
int left_area_wrap(int c, int a) {
  const int r = row_of(c);
  // Only a move that starts in the left area wraps, and it lands on the last left-area cell of the
  // row above. With rows starting at 80 and 160 and a width of 7, a step from 160 to 159 becomes
  // 80 + 7 - 1 = 86.
  if (InLeftAreaAt(c) && a < RowStart(r))
    return RowStart(NextTextRow(r, -1, false)) + ts().format.LeftAreaWidth - 1;
  return a;
}

}  // namespace

// The argument is the proposed target, not a distance. The first branch that matches corrects it,
// so their order matters: prompt row, right margin and tab field come before the edge rules. The
// step ends either in finish() at the corrected cell or in to_host() with the cursor unmoved.
int MoveCursorLeft(int a) {
  // The result is dropped on purpose: an error left by an earlier key must not come back from
  // finish() as this key's result.
  edit_take_error();
  const TextState& t = ts();
  const TextModes& m = t.modes;
  const int c = cursor(), r = row_of(c);
  const int lm = LeftMarginPos(r), rm = RightMarginPos(r), f = FirstTextPos(r);
  const bool in_area = InLeftAreaAt(c);
  const bool is_text = IsTextRow(r);
  const RowRecord& rec = text_row(r);
  const TabField tf = TabFieldInfo(c);
  if (m.PromptMode && r == t.format.PromptRow && a < t.PromptInputStart) {
    // The prompt's input area is a ring: leaving it on the left enters at the row's last column,
    // and MoveCursorRight does the reverse.
    a = LastColumnPos(r);
  } else if (is_text && a > rm) {
    // A cursor well right of the margin comes back in one step: with the margin at 70, a move from
    // 75 to 74 lands on 70.
    a = rm;
  } else if (m.Insert && c >= lm && c <= rm && is_text && !rec.LeftAreaOnly &&
             edit_code(a) == 0 && tf.in_field) {
    // In Insert mode the null cells that pad a tab field are not stops, so the cursor jumps over
    // them to the last filled cell.
    a = LastNonNull(tf.tab - 1, a);
  } else if (!t.format.HostEdges) {
    // Without host edges the text behaves as one run: stepping off the front of a row continues at
    // the right margin of the row above.
    if ((!is_text && a < RowStart(r)) || (in_area && a < RowStart(r)) ||
        (is_text && !in_area && a < f))
      a = RightMarginPos(NextTextRow(r, -1, true));
  } else if (!is_text) {
    a = std::max(a, RowStart(r) + 1);
  } else if (lm != f) {
    // The first text cell lies apart from the left margin here, so it is the stop for text. Only a
    // cursor already in the left area may pass it.
    if (a < f && !in_area) a = f;
    else a = left_area_wrap(c, a);
  } else if (HasLeftMargin(r) && a < lm && !in_area) {
    a = lm;
  } else if (HasLeftMargin(r) ||
             (a >= RowStart(r) + 1 &&
              (outside_margins(c) || !m.Insert || rec.LeftAreaOnly ||
               (edit_code(a) != 0 && c != RowStart(r) + 1) ||
               (!rec.FieldContinuationA && !rec.FieldContinuationB) || in_area))) {
    // A row without a left margin gets here only if the target is at least the row's second cell
    // and nothing calls for the host. In Insert mode, a step onto a null cell of a continuation
    // row goes to the host instead.
    a = left_area_wrap(c, a);
  } else {
    return to_host(0xD9);
  }
  return finish(a);
}

int MoveCursorRight(int a) {
  edit_take_error();
  const TextState& t = ts();
  const TextModes& m = t.modes;
  const int c = cursor(), r = row_of(c);
  const int lm = LeftMarginPos(r), rm = RightMarginPos(r), f = FirstTextPos(r);
  const int last = LastColumnPos(r);
  const bool in_area = InLeftAreaAt(c);
  const bool is_text = IsTextRow(r);
  const RowRecord& rec = text_row(r);
  // The tab field is looked up at the target, while MoveCursorLeft looks it up at the cursor.
  const TabField tf = TabFieldInfo(a);
  if (m.PromptMode && r == t.format.PromptRow && a > last) {
    a = t.PromptInputStart;
  } else if (is_text && !InLeftAreaAt(a) && a < f) {
    // Cells between the left area and the first text cell are no resting place, so a step into
    // that gap ends at the first text cell.
    a = f;
  } else if (c >= lm && c <= rm && is_text && !rec.LeftAreaOnly && m.Insert &&
             edit_code(a) == 0 && tf.in_field) {
    a = FirstNonNull(a, tf.stop - 1);
  } else if (!t.format.HostEdges) {
    if ((!is_text && a > last) || (is_text && a > rm && !in_area))
      a = FirstTextPos(NextTextRow(r, 1, true));
  } else if (!is_text) {
    a = std::min(a, last);
  } else if (HasRightMargin(r) && a > rm && !in_area) {
    a = rm;
  } else if (HasRightMargin(r) ||
             (a <= last &&
              (outside_margins(c) || !m.Insert || rec.LeftAreaOnly ||
               (edit_code(a) != 0 && c != last) || (!rec.RowFlag34 && !rec.RowFlag33)))) {
    // The left area forms its own column: with a width of 7 and a row start of 160, stepping from
    // 166 to 167 goes to the next row's start. If the text began further right, the gap branch
    // above would already have taken the step.
    if (in_area && a >= RowStart(r) + t.format.LeftAreaWidth)
      a = RowStart(NextTextRow(r, 1, false));
  } else {
    return to_host(0xDA);
  }
  return finish(a);
}

int MoveCursorUp(int times) {
  edit_take_error();
  for (int k = 0; k < times; ++k) {
    // The first step runs without this test; a repeat stops as soon as the keyboard is locked.
    if (k > 0 && IsKeyboardLocked()) break;
    const TextState& t = ts();
    if (t.modes.PromptMode) return refuse(kTextErrMode);
    const int c = cursor(), r = row_of(c);
    if (t.format.HostEdges) {
      const int up = NextTextRow(r, -1, false);
      // Two edges belong to the host: up from the first text row, and up into the text from a row
      // below the last text row. The remaining repeats are dropped, since the cursor has not
      // moved.
      if (r == t.format.FirstTextRow || (up <= t.format.LastTextRow && r > t.format.LastTextRow)) {
        BuildTextReply(c, 0xDC);
        break;
      }
    }
    // The remainder is the column, so the cursor keeps it across rows.
    MoveTextCursor(RowStart(NextTextRow(r, -1, true)) + c % t.numCols);
  }
  return finish(cursor());
}

int MoveCursorDown(int times) {
  edit_take_error();
  for (int k = 0; k < times; ++k) {
    if (k > 0 && IsKeyboardLocked()) break;
    const TextState& t = ts();
    if (t.modes.PromptMode) return refuse(kTextErrPromptMode);
    const int c = cursor(), f = row_of(c);
    const int g = NextTextRow(f, 1, true);
    const int last = t.format.LastTextRow;
    // With 24 rows and a last text row of 22, the steps 22 to 23, 23 to 24 and 23 to 1 go to the
    // host. Going from 24 to 1 stays local because of the test against numRows.
    if (t.format.HostEdges &&
        ((g > last && f <= last) || (g <= last && f > last && f != t.numRows) || g == t.numRows)) {
      BuildTextReply(c, 0xDB);
      break;
    }
    MoveTextCursor(RowStart(g) + c % t.numCols);
  }
  return finish(cursor());
}

int NextLineStart() {
  edit_take_error();
  const TextState& t = ts();
  const int c = cursor(), r = row_of(c);
  if (t.modes.PromptMode && r == t.format.PromptRow) return refuse(kTextErrPromptMode);
  const bool in_area = InLeftAreaAt(c);
  if (t.format.HostEdges) {
    // A cursor in the left area stays in that column of cells; one in the text goes to the next
    // row's first text cell.
    if (in_area) return finish(RowStart(NextTextRow(r, 1, false)));
    return finish(FirstTextPos(NextTextRow(r, 1, true)));
  }
  const int d = NextTextRow(r, 1, false);
  return finish(in_area ? RowStart(d) : FirstTextPos(d));
}

int HomeKey() {
  edit_take_error();
  const TextState& t = ts();
  const int c = cursor(), r = row_of(c);
  if (t.modes.PromptMode) {
    // In prompt mode Home acts as the Reset key and returns at once, without finish().
    text_edit_reset_key();
    return 0;
  }
  if (t.format.NoLocalWrap) return refuse(kTextErrMode);
  // From outside the text the key returns to the saved text position; from the text it goes to the
  // left area, or to the host when that area has no width.
  if (InLeftAreaAt(c) || !IsTextRow(r)) return finish(t.HostTextPosition);
  if (t.format.LeftAreaWidth == 0) {
    const bool had = text_edit_run_command_key(255, 0xF8);
    return to_host(had ? 0xF8 : 0xEC);
  }
  return finish(RowStart(r));
}

int RollKey(uint8_t aid) {
  edit_take_error();
  return to_host(aid);
}

// True means the key is finished and error holds its result. False means the caller must carry it
// out, and may then rely on the cursor being inside the margins of a text row, outside the left
// area, with prompt and find mode both off.
bool KeyFirstStep(uint8_t code, int& error) {
  edit_take_error();
  const TextState& t = ts();
  const int c = cursor(), r = row_of(c);
  const uint8_t display = edit_display_of(code);
  if (t.modes.PromptMode) {
    // The right margin cell itself takes no input, hence the strict comparison.
    if (c < RightMarginPos(r) && c >= t.PromptInputStart) {
      error = finish(OverwriteTextChar(display, code, c));
    } else {
      error = refuse(kTextErrPosition);
    }
    return true;
  }
  const bool in_area = InLeftAreaAt(c);
  if (t.modes.FindMode && !in_area && IsTextRow(r)) {
    int pos = c;
    // A miss leaves pos at the cursor, so finish() below then keeps the cursor where it was.
    FindForward(code, pos, 0, true);
    error = finish(pos);
    return true;
  }
  if (text_row(r).LeftAreaOnly || in_area || !IsTextRow(r) || outside_margins(c)) {
    error = refuse(kTextErrPosition);
    return true;
  }
  if (t.format.NoLocalWrap) {
    error = TypeTextChar(display, code);
    return true;
  }
  error = 0;
  return false;
}

int SplitLine(uint8_t code) {
  int error = 0;
  if (KeyFirstStep(code, error)) return error;
  TextState& t = ts();
  int p = cursor(), r = row_of(p);
  const int lm = LeftMarginPos(r), rm = RightMarginPos(r);
  const RowRecord& rec = text_row(r);
  const bool span = t.format.MarginSpan;
  // A local split needs both margins and a row whose format allows it; otherwise the host does the
  // split and nothing is changed here.
  if (!HasLeftMargin(r) || !HasRightMargin(r) || (span && LineFormatFlag(1, r)) ||
      LineFormatFlag(0, r) || (!span && rec.NoWrap))
    return to_host(code == kCodeLineEnd ? 0xEE : 0xEF);
  const int indent = HangingIndent(r);
  const int last = LastNonNull(p, rm);
  // The tail runs from the cursor to the last filled cell: with the cursor at 170 and the last at
  // 179 it is 10 cells. It is 0 when nothing follows, and the new row then starts empty.
  const int tail = last >= p ? last - p + 1 : 0;
  // Refusals have to come before InsertTextRow, while the rows are still untouched.
  if (FindCodeIn(lm, rm, 0x07) >= 0 || !RoomForWord(p, indent, tail))
    return refuse(kTextErrNoRoom);
  const uint8_t here = edit_code(p);
  // Outside Insert mode these codes under the cursor may not be displaced by a row ending.
  if (!t.modes.Insert && (here == 0x1C || here == 0x1A || here == 0xFC))
    return refuse(kTextErrProtected);
  int kind = 0;
  if (!InsertTextRow(r, kind, indent)) return finish(p);
  if (kind == kScrollUp) {
    // The insertion scrolled the text up, so the split row and the cursor cell now lie one row
    // higher: with 80 columns, 250 becomes 170. The margins read earlier still describe the old
    // place, so they are asked for again below.
    --r;
    p -= t.numCols;
  }
  // Cleared before the new row's first text cell is asked for on the next line.
  if (code == t.SpecialCode) text_row(r + 1).Indent1 = 0;
  const int h = FirstTextPos(r + 1);
  // The tail begins at the cursor cell, so it must be moved away before the row-ending code is
  // written there.
  if (tail > 0) MoveWordToRow(p, tail, h, false);
  edit_put(p, code, edit_display_of(code));
  ClearCells(p + 1, 1);
  RefreshCells(p, 2);
  FillBlanksBefore(p);
  MarkRowChanged(p, LeftMarginPos(r), RightMarginPos(r));
  int cur = h;
  // The cursor starts at the new row's first text cell, and both realignments may shift it.
  RealignTabFields(p, cur);
  RealignTabFields(h, cur);
  if (r + 1 != t.format.PromptRow) PutLineEnd(r + 1);
  return finish(cur);
}

int NextTabStopPos(int p) {
  uint8_t kind = 0;
  const int s = NextTabStop(p + 1, RightMarginPos(row_of(p)), kind);
  // Returning p itself tells TabKey that there was no stop, so the cursor does not move.
  return s >= 0 ? s : p;
}

int PrevTabStopPos(int p) {
  const int lm = LeftMarginPos(row_of(p));
  int at = lm, found = -1;
  // Stops can only be asked for in forward order, so this walks from the left margin and keeps the
  // last one found. With stops at 165, 170 and 175 and p at 176, the limit is 174 and the result
  // 170. The guard bounds the walk.
  for (int guard = 0; guard < kTextMaxCols; ++guard) {
    uint8_t kind = 0;
    const int s = NextTabStop(at + 1, p - 2, kind);
    if (s < 0) break;
    found = s;
    at = s;
  }
  return found >= 0 ? found : p;
}

int TabKey(uint8_t code) {
  int error = 0;
  if (KeyFirstStep(code, error)) return error;
  const TextState& t = ts();
  if (code == kCodeIndentTab && t.format.MarginSpan) return refuse(kTextErrMode);
  const uint8_t aid = code == kCodeTab ? 0xDF : 0xD8;
  const int c = cursor(), r = row_of(c);
  const int rm = RightMarginPos(r);
  const uint8_t display = edit_display_of(code);
  int cur = c;
  // A form end under the cursor is handled as in Insert mode, so the tab goes in before it instead
  // of overwriting it.
  if (t.modes.Insert || edit_code(c) == kCodeFormEnd) {
    const int d = InsertCharRight(display, code, c);
    cur = d;
    // An unchanged position means nothing was inserted, so there is nothing to realign.
    if (d != c) {
      uint8_t kind = 0;
      if (t.format.HostEdges && !HasRightMargin(r)) {
        // No stop ahead and no text after the tab: without a right margin, the host decides where
        // the cursor goes.
        if (NextTabStop(d, rm, kind) < 0 && LastNonNull(d, rm) < d) {
          BuildTextReply(d, aid);
        } else {
          RealignTabFields(d, cur);
          if (cur >= rm && NextTabStop(rm - 1, rm, kind) == rm) BuildTextReply(cur, aid);
        }
      } else {
        const bool moved = RealignTabFields(d, cur);
        // With no text to realign behind the tab, the cursor itself is carried on to the next
        // stop.
        if (!moved && LastNonNull(d, rm) < d) cur = NextTabStopPos(d);
      }
    }
  } else if (code == kCodeTab) {
    cur = OverwriteTextChar(display, code, c);
  } else {
    // Outside Insert mode the indent tab writes no code; it only moves the cursor.
    cur = NextTabStopPos(c);
  }
  if (cur != c) PutLineEnd(r);
  return finish(cur);
}

int CursorToPrevTabStop() {
  edit_take_error();
  return finish(PrevTabStopPos(cursor()));
}

int LineEndPos(int p) {
  const TextState& t = ts();
  const int r = row_of(p);
  if (!IsTextRow(r)) {
    TextEditError(kTextErrPosition);
    return -1;
  }
  if (HasRightMargin(r) || t.modes.PromptMode) {
    const int lm = LeftMarginPos(r), rm = RightMarginPos(r);
    const int q = LastNonNull(lm, rm);
    // A result left of the margin means the row is empty.
    if (q < lm) {
      if (t.modes.PromptMode) return t.PromptInputStart;
      return HasLeftMargin(r) ? lm : p;
    }
    const uint8_t c = edit_code(q);
    // The cursor goes onto a row-ending code but one past an ordinary last character, unless that
    // character fills the right margin. With the margin at 230, a last character at 200 gives 201
    // and one at 230 gives 230.
    if (c == kCodeLineEnd || c == t.SpecialCode || c == kCodeFormEnd || c == kCodeHyphen) return q;
    return q == rm ? q : q + 1;
  }
  // Without a right margin the host finds the end; -1 makes the caller leave the cursor alone.
  BuildTextReply(p, 0xEA);
  return -1;
}

int LineStartPos(int p) {
  const TextState& t = ts();
  const int r = row_of(p);
  const bool on_prompt = r == t.format.PromptRow;
  if (!IsTextRow(r) && !on_prompt) {
    TextEditError(kTextErrPosition);
    return -1;
  }
  if (HasLeftMargin(r) || on_prompt)
    return (t.modes.PromptMode && on_prompt) ? t.PromptInputStart : FirstTextPos(r);
  BuildTextReply(p, 0xE9);
  return -1;
}

int CursorToLineEnd() {
  edit_take_error();
  const int q = LineEndPos(cursor());
  return finish(q >= 0 ? q : cursor());
}

int CursorToLineStart() {
  edit_take_error();
  const int q = LineStartPos(cursor());
  return finish(q >= 0 ? q : cursor());
}

// ---------------------------------------------------------------------------
// Deletion.

bool DeleteShift(int s, int from, int count, int distance) {
  TextState& t = ts();
  const uint8_t gone = edit_code(s);
  // Outside prompt mode these codes cannot be deleted; DeleteLeft turns the false into the
  // protected error.
  if ((gone == 0x1C || gone == 0x07 || gone == 0xFC) && !t.modes.PromptMode) return false;
  if (s < 0 || s >= t.size || count < 0 || distance < 0 || from - distance < 0 ||
      from + count > t.size || from - distance + count + distance > t.size)
    return false;
  // A copy is needed because the shift below can overwrite this cell's attributes.
  const CellAttr deleted = t.attrs[s];
  const bool begins_marked = deleted.has_word && (deleted.word_attr & 0x04) &&
                             (s == RowStart(row_of(s)) || IsWordDelimiter(edit_code(s - 1)));
  if (!begins_marked && deleted.has_word && (deleted.word_attr & 0x80)) {
    // The marked word ends here: its earlier cells are no longer marked.
    for (int q = s - 1; q >= RowStart(row_of(s)) && !IsWordDelimiter(edit_code(q)); --q)
      if (t.attrs[q].has_word) t.attrs[q].word_attr &= static_cast<uint8_t>(~0x04);
  }
  // Closes the gap: with from 171, count 9 and distance 1, cells 171 to 179 move to 170 to 178 and
  // 179 is cleared.
  edit_move_cells(from, from - distance, count);
  ClearCells(from - distance + count, distance);
  // The cell that moved into s is now the word's first, so it takes over the mark of the deleted
  // one.
  if (begins_marked) {
    t.attrs[s].has_word = true;
    t.attrs[s].word_attr |= 0x04;
  }
  const int row = row_of(s);
  if (deleted.has_word && (deleted.word_attr & 0x60)) CloseAttributeRuns(row);
  const int first = std::min(s, from - distance);
  const int end = RightMarginPos(row) + 1;
  RefreshCells(first, std::max(end - first + 1, from + count - first));
  return true;
}

int DeleteLeft() {
  edit_take_error();
  const TextState& t = ts();
  const TextModes& m = t.modes;
  const int p = cursor(), r = row_of(p);
  const int lm = LeftMarginPos(r), rm = RightMarginPos(r), f = FirstTextPos(r);
  const bool in_area = InLeftAreaAt(p);
  const RowRecord& rec = text_row(r);
  if (m.FindMode && !m.PromptMode) return refuse(kTextErrMode);
  if ((!IsTextRow(r) && !m.PromptMode) || (rec.LeftAreaOnly && !in_area) ||
      (p < lm && !in_area) || p > rm)
    return refuse(kTextErrPosition);
  int s = -1;
  bool ok = false;
  int cur = -1;
  if (m.PromptMode) {
    if (p <= t.PromptInputStart) return refuse(kTextErrPosition);
    s = p - 1;
    ok = DeleteShift(s, p, rm - p, 1);
  } else if (in_area && p == RowStart(r)) {
    for (int u = r, k = 0; k < t.numRows; ++k) {
      u = NextTextRow(u, -1, true);
      if (u >= r) break;
      const int q = LastNonNull(RowStart(u), RowStart(u) + t.format.LeftAreaWidth - 1);
      if (q >= RowStart(u)) {
        s = q;
        break;
      }
    }
    if (s < 0) return refuse(kTextErrPosition);
    ok = DeleteShift(s, s, 0, 1);
  } else if (in_area) {
    s = p - 1;
    ok = DeleteShift(s, p, RowStart(r) + t.format.LeftAreaWidth - 1 - p + 1, 1);
  } else if (p == f) {
    for (int u = r, k = 0; k < t.numRows; ++k) {
      u = NextTextRow(u, -1, true);
      // A row at or below the starting one means the upward search has wrapped round, so there is
      // nothing earlier to delete.
      if (u >= r) break;
      if (!IsTextRow(u)) continue;
      const int q = LastNonNull(LeftMarginPos(u), RightMarginPos(u));
      if (q >= LeftMarginPos(u)) {
        s = q;
        break;
      }
    }
    if (s < 0) return refuse(kTextErrPosition);
    ok = DeleteShift(s, s + 1, 1, 1);
  } else {
    // Nulls just left of the cursor are skipped and closed up with the deletion: with p at 175 and
    // the last filled cell at 171, s is 171 and the shift is 4.
    s = LastNonNull(lm, p - 1);
    if (s < lm) {
      if (!HasLeftMargin(r)) return refuse(kTextErrPosition);
      // Only nulls lie between the margin and the cursor, so the text is pulled back to the
      // margin.
      s = lm;
      ok = DeleteShift(lm, p, rm - p, p - lm);
    } else if (m.Insert) {
      const TabField tf = TabFieldInfo(p);
      const int after = LastNonNull(s + 1, rm);
      int e = after;
      if (tf.valid) {
        uint8_t kind = 0;
        const int tab = FindTabCode(s, kind, 1);
        // Only the part up to the next tab code moves, so text behind that tab keeps its columns.
        // With p at 175 and the tab at 180, 6 cells shift.
        if (tab >= 0) e = tab;
      }
      const int count = after >= s + 1 ? e - p + 1 : 1;
      ok = DeleteShift(s, p, std::max(count, 0), p - s);
      if (ok) {
        cur = s;
        RealignTabFields(s, cur);
      }
    } else {
      ok = DeleteShift(s, p, rm - p, p - s);
    }
  }
  if (!ok) return refuse(kTextErrProtected);
  // The deleted cell may lie on an earlier row than the cursor did, so its own row is marked.
  const int srow = row_of(s);
  MarkRowChanged(s, LeftMarginPos(srow), RightMarginPos(srow));
  DropRowEndReset(srow);
  return finish(cur >= 0 ? cur : s);
}

// ---------------------------------------------------------------------------
// Search.

bool FindForward(uint8_t code, int& pos, int kind, bool report) {
  TextState& t = ts();
  // Remembered whether or not the search succeeds.
  t.LastFindCode = code;
  const int last_row = std::min<int>(t.format.LastTextRow, t.numRows);
  const int end = RowStart(last_row) + t.numCols - 1;
  // The search starts after pos and stops at the last text row without wrapping to the top; pos
  // changes only on a hit.
  for (int q = std::max(pos + 1, 0); q <= end && q < t.size; ++q) {
    const int r = row_of(q);
    if (!IsTextRow(r) || q < LeftMarginPos(r) || q > RightMarginPos(r)) continue;
    const CellAttr& a = t.attrs[q];
    const bool hit = kind == 0   ? edit_code(q) == code
                     : kind == 1 ? (a.has_char && a.char_attr == code)
                                 : (a.has_word && a.word_attr == code);
    if (hit) {
      pos = q;
      return true;
    }
  }
  // The host may carry the search on. The result is still false, but no not-found error is raised
  // even if report is set.
  if (t.pending.HostContinuesFind) {
    BuildTextReply(pos, (code == 0x1E || code == 0x1A) ? 0xE0 : 0xEB);
  } else if (report) {
    TextEditError(kTextErrNotFound);
  }
  return false;
}
