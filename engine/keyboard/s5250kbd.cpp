// The 5250 keyboard functions: data keys with the checks of each field's
// shift type, insert and overwrite, Field Exit and its signed forms, Dup and
// Field Mark, the erase and delete functions, cursor movement, SysReq,
// Attention, Test Request, Reset and hexadecimal character entry, carried
// out for the pending key action outside the text-assist mode.
#include <cstring>

#include "s5250kbd.h"
#include "win/user.h"

// Carries out one pending key action on the 5250 screen model. RunKeyAction takes the action from
// the keyboard state, RunKeyClass sends it by class to the data-key path, RunAidKey or
// RunLocalFunction, and the result comes back as 0 for nothing to report, -1 for silently refused
// or an operator error code to show. The routines share the model: its state word, cursor,
// presentation space and field table. Editing routines raise the change count through bump. On the
// SysReq line the edit functions work on the error row instead of a field. Hex entry feeds its
// finished character back through RunKeyAction.
int s5250kbd_short_record(uint8_t flags1);

namespace {

S5250Model& M() { return s5250_model(); }
uint16_t& word() { return s5250_state_word(M()); }
bool locked() { return (word() & kStLocked) != 0; }
bool sysreq() { return (word() & kStSysReq) != 0; }
bool cmd() { return (word() & kStCmd) != 0; }
bool exit_required() { return (word() & kStFieldExit) != 0; }
bool iconic() { return s5250_iconic(); }
void repaint_status() {
  if (!iconic()) s5250_events().status_changed();
}
void bump() { ++M().ps_changes; }

uint8_t ffw1(int f) { return s5250_field(M(), f)[kFeFfw1]; }
uint8_t ffw2(int f) { return s5250_field(M(), f)[kFeFfw2]; }
int fstart(int f) { return s5250_field_start(M(), f); }
int fend(int f) { return s5250_field_end(M(), f); }
int shift(int f) { return ffw1(f) & kFfwShiftMask; }
int adjust(int f) { return ffw2(f) & 0x07; }
bool right_adjust(int f) { return adjust(f) == 5 || adjust(f) == 6; }
bool signed_numeric(int f) { return shift(f) == 7; }
bool entered(int f) { return (s5250_field(M(), f)[kFeFlags] & kFfFlagEntered) != 0; }
void set_entered(int f, bool on) {
  uint8_t& b = s5250_field(M(), f)[kFeFlags];
  b = on ? (b | kFfFlagEntered) : (b & ~kFfFlagEntered);
}
void set_modified(int f) {
  s5250_field(M(), f)[kFeFfw1] |= kFfwMdt;
  M().fields_modified = true;
}
int display() { return s5250_display_size(M()); }
int cols() { return M().columns; }
// Counts rows from 1. With 80 columns and error row 24, row_first is 1840 and row_end 1920; an
// error row outside the screen falls back to the last row.
int error_row() {
  const S5250Model& m = M();
  return m.error_row >= 1 && m.error_row <= m.rows ? m.error_row : m.rows;
}
int row_first() { return (error_row() - 1) * cols(); }        // (E - 1) x cols
int row_end() { return error_row() * cols(); }                 // E x cols
void null_cells(int from, int to) {
  if (to >= from) std::memset(M().ps.data() + from, 0, static_cast<size_t>(to - from + 1));
}
void redraw_cursor() { MoveCursor(M().cursor); }

// Whether f is a field of the table that holds the cursor: the callers from
// outside (HLLAPI, the file service) name their own field.
bool holds_cursor(int f) {
  const S5250Model& m = M();
  return f >= 0 && f < m.field_count && m.cursor >= fstart(f) && m.cursor <= fend(f);
}

// The field that blocks AIDs and some functions: entered, right-adjust or
// signed, not yet exited.
bool not_exited(int f) {
  return f >= 0 && !locked() && (right_adjust(f) || signed_numeric(f)) && !exit_required() &&
         entered(f);
}

// A data key through the checks of the keyboard: lock, SysReq line, field
// guards, then the field's shift type. Hex entry types through here too.
int run_data_key(uint8_t ch, uint8_t subclass, int f) {
  S5250Model& m = M();
  if (locked()) return 0;
  if (sysreq()) {
    // Typing uses the row without its first and last cell: 1841 to 1918 for row 24 of 80 columns.
    // A cursor outside that range is first brought to its start.
    const int last = row_end() - 2;
    if (m.cursor <= row_first() || m.cursor > last) MoveCursor(row_first() + 1);
    if (word() & kStInsert) {
      if (m.ps[last] != 0) return kOerrInsertFull;
      if (m.cursor < last) {
        std::memmove(m.ps.data() + m.cursor + 1, m.ps.data() + m.cursor,
                     static_cast<size_t>(last - m.cursor));
      }
      m.ps[m.cursor] = ch;
      bump();
      MoveCursor(m.cursor + 1);
      RepaintField(f);
      return 0;
    }
    m.ps[m.cursor] = ch;
    bump();
    redraw_cursor();
    return MoveCursorChecked(f, m.cursor + 1);
  }
  if (f < 0) return kOerrNoField;
  if (cmd()) return kOerrCmd;
  if (exit_required()) return kOerrExitRequired;
  return CheckDataKey(subclass, ch, f);
}

int next_input_start() {
  const int n = FindNextInputField();
  return n >= 0 ? fstart(n) : M().home;
}

int field_advance_target(int f) {
  const int n = FindNextInputField();
  if (n >= 0) return fstart(n);
  if (f >= 0) return fstart(f);
  return M().home;
}

}  // namespace

// A position outside the screen becomes 0. The event is raised even when the position stays the
// same, which redraw_cursor relies on.
void MoveCursor(int p) {
  S5250Model& m = M();
  if (p < 0 || p >= s5250_screen_size(m)) p = 0;
  m.cursor = static_cast<uint16_t>(p);
  s5250_events().cursor_moved();
}

// The answer -1 covers both no field and a bypass field, so a caller that gets an index has a
// field open to input.
int FindFieldAtCursor() {
  const S5250Model& m = M();
  for (int i = 0; i < m.field_count; ++i) {
    if (m.cursor >= fstart(i) && m.cursor <= fend(i)) {
      return (ffw1(i) & kFfwBypass) ? -1 : i;
    }
  }
  return -1;
}

// Wraps to the first input field; -1 means there is none. With starts 100, 200 and 300, a cursor
// at 200 gives the field at 300, and one at 300 gives the field at 100. The hit is the nearest
// field only if the table is in screen order.
int FindNextInputField() {
  const S5250Model& m = M();
  int first = -1;
  for (int i = 0; i < m.field_count; ++i) {
    if (ffw1(i) & kFfwBypass) continue;
    if (first < 0) first = i;
    if (fstart(i) > m.cursor) return i;
  }
  return first;
}

// A cursor inside a field, past its start, gets that same field. With starts 100 and 200, cursor
// 205 gives 200, cursor 200 gives 100, and cursor 100 wraps to 200.
int FindPreviousInputField() {
  const S5250Model& m = M();
  int last = -1, before = -1;
  for (int i = 0; i < m.field_count; ++i) {
    if (ffw1(i) & kFfwBypass) continue;
    last = i;
    if (fstart(i) < m.cursor) before = i;
  }
  return before >= 0 ? before : last;
}

void RunKeyAction() {
  KbdState& k = kbd_state();
  S5250Model& m = M();
  int r;
  if (s5250_text_mode_on()) {
    r = kbd_dispatch_text_key(k.vKEY);
  } else {
    r = RunKeyClass();
  }
  if (exit_required()) {
    m.blink_cursor = true;
  } else {
    m.blink_cursor = false;
    redraw_cursor();
  }
  // The action is used up before any error is shown; HexEntryHookProc saves and restores the
  // action around its call for this reason.
  k.vKEY = KeyAction{};
  if (!m.keyboard_inhibited && k.oper_pending) {
    m.keyboard_inhibited = true;
    ++m.status_changes;
    repaint_status();
    k.status_indicators &= static_cast<uint8_t>(~0x80);
  }
  if (r != 0 && r != -1) ShowOperatorError(r);
}

int RunKeyClass() {
  const KeyAction a = kbd_state().vKEY;
  const int f = FindFieldAtCursor();
  switch (a.cls) {
    case kKcData: return run_data_key(a.id, a.subclass, f);
    case kKcNone: return 0;
    case kKcAid:
      if (not_exited(f)) return kOerrNotExited;
      return RunAidKey(a.id, f);
    case kKcLocal: return RunLocalFunction(a.id, f);
    default: return kOerrClass;
  }
}

// The field's shift type decides which key subclasses may enter. Subclass 2 is refused only by
// type 1 and is the only one that types 5 and 7 accept. An unknown subclass types nothing and
// reports no error.
int CheckDataKey(uint8_t subclass, uint8_t ch, int f) {
  if (f < 0 || f >= M().field_count) return kOerrNoField;
  const int s = shift(f);
  switch (subclass) {
    case 1:
      if (ffw2(f) & 0x20) ch = key_tables().monocase[ch];
      if (s == 3) return kOerrNumeric;
      if (s == 5) return kOerrDigits;
      if (s == 7) return kOerrSigned;
      return EnterCharacter(ch, f);
    case 2:
      if (s == 1) return kOerrAlpha;
      return EnterCharacter(ch, f);
    case 4:
      // 0x60 is the EBCDIC minus and 0x4E the plus: type 3 fields take both, type 1 takes the
      // minus alone.
      if (s == 1 && ch != 0x60) return kOerrAlpha;
      if (s == 3 && ch != 0x60 && ch != 0x4E) return kOerrNumeric;
      if (s == 5) return kOerrDigits;
      if (s == 7) return kOerrSigned;
      return EnterCharacter(ch, f);
    case 8:
      if (s == 5) return kOerrDigits;
      if (s == 7) return kOerrSigned;
      return EnterCharacter(ch, f);
    default: return 0;
  }
}

int EnterCharacter(uint8_t ch, int f) {
  S5250Model& m = M();
  if (f < 0 || f >= m.field_count) return kOerrNoField;
  const int end = fend(f);
  if (m.cursor < fstart(f) || m.cursor > end) return kOerrNoField;
  const bool insert = (word() & kStInsert) != 0;
  if (insert) {
    // Insert needs a null in the last cell, because the shift would push its character out of the
    // field. A blank (0x40) there counts as data.
    if (m.ps[end] != 0) return kOerrInsertFull;
    std::memmove(m.ps.data() + m.cursor + 1, m.ps.data() + m.cursor,
                 static_cast<size_t>(end - m.cursor));
  }
  m.ps[m.cursor] = ch;
  bump();
  set_modified(f);
  set_entered(f, true);
  if (insert) RepaintField(f);
  return AdvanceAfterData(f);
}

int AdvanceAfterData(int f) {
  S5250Model& m = M();
  if (f >= 0 && m.cursor == fend(f)) {
    // A full field of these kinds keeps the cursor on its last cell and waits: with the exit bit
    // set, the next data key is refused until Field Exit or a cursor move clears it.
    if ((ffw2(f) & 0x40) || right_adjust(f) || signed_numeric(f)) {
      redraw_cursor();
      word() |= kStFieldExit;
      return 0;
    }
    if (ffw2(f) & 0x80) return RunAidKey(0xF1, f);
    if (int r = CheckMandatoryFill(f, -1)) return r;
    MoveCursor(next_input_start());
    return 0;
  }
  MoveCursor(m.cursor + 1 < display() ? m.cursor + 1 : 0);
  return 0;
}

// Clears from the cursor to the end, then slides what is left to the right edge and fills the gap.
// Six cells with 12 typed, cursor on the third: i stops at start + 1, by is 4, and zero fill gives
// 000012. With nothing left the whole field gets the fill.
void RightAdjustField(int f) {
  S5250Model& m = M();
  if (f < 0 || f >= m.field_count) return;
  const int start = fstart(f), end = fend(f);
  if (m.cursor >= start && m.cursor <= end) null_cells(m.cursor, end);
  bump();
  const uint8_t fill = adjust(f) == 5 ? 0xF0 : 0x40;
  int i = end;
  while (i >= start && m.ps[i] == 0) --i;
  if (i >= start) {
    const int by = end - i;
    std::memmove(m.ps.data() + start + by, m.ps.data() + start, static_cast<size_t>(i - start + 1));
    std::memset(m.ps.data() + start, fill, static_cast<size_t>(by));
  } else {
    std::memset(m.ps.data() + start, fill, static_cast<size_t>(end - start + 1));
  }
}

// The order of steps matters: the rest of the field is adjusted or cleared first, then come the
// mandatory fill check, the sign, the flags and last the cursor move. An error return skips the
// steps after it, so the cursor stays in the field.
int FieldExit(int f, bool minus) {
  S5250Model& m = M();
  if (cmd()) return kOerrCmd;
  if (sysreq()) {
    if (minus) return kOerrSysReq;
    null_cells(m.cursor, row_end() - 2);
    bump();
    RepaintField(-1);
    MoveCursor(row_first() + 1);
    return 0;
  }
  if (!holds_cursor(f)) return kOerrNoField;
  if (minus && shift(f) != 3 && shift(f) != 7) return kOerrFieldMinus;
  const int start = fstart(f), end = fend(f);
  // When an exit is already required, the field is full and the cursor stands on its last
  // character; adjusting or clearing from there would erase it.
  if (!exit_required()) {
    if (m.cursor != start) {
      if (CheckMandatoryFill(f, -1)) return kOerrExitMandFill;
    } else {
      set_entered(f, false);
    }
    if (right_adjust(f) || signed_numeric(f)) {
      RightAdjustField(f);
    } else {
      null_cells(m.cursor, end);
      bump();
    }
  }
  if (int r = CheckMandatoryFill(f, -1)) return r;
  // A signed field keeps its sign in the cell after its end: 0x60 for minus, 0x40 for plus.
  if (signed_numeric(f) && end + 1 < display()) {
    m.ps[end + 1] = minus ? 0x60 : 0x40;
    bump();
  }
  // A type 3 field has no sign cell, so the minus goes into the zone of its last digit: 0xF5
  // becomes 0xD5, and a blank or null becomes 0xD0. Any other character is refused.
  if (minus && shift(f) == 3) {
    const uint8_t c = m.ps[end];
    if ((c & 0xF0) != 0xF0 && c != 0x40 && c != 0) return kOerrFieldMinusChar;
    m.ps[end] = static_cast<uint8_t>((c & 0x0F) | 0xD0);
    bump();
  }
  set_entered(f, false);
  set_modified(f);
  RepaintField(f);
  if (ffw2(f) & 0x80) {
    redraw_cursor();
    return RunAidKey(0xF1, f);
  }
  MoveCursor(next_input_start());
  word() &= static_cast<uint16_t>(~kStFieldExit);
  return 0;
}

// Moving within the field needs no fill check; leaving it does, and leaving also ends its entered
// state. An accepted move off the SysReq line drops a pending exit and wraps at both ends of the
// display.
int MoveCursorChecked(int f, int p) {
  if (locked()) return -1;
  if (cmd()) return kOerrCmd;
  if (sysreq()) {
    if (p <= row_first()) p = row_end() - 1;
    if (p >= row_end() - 1) p = row_first() + 1;
    MoveCursor(p);
    return 0;
  }
  if (f >= 0 && f < M().field_count && (p < fstart(f) || p > fend(f))) {
    if (int r = CheckMandatoryFill(f, p)) return r;
    set_entered(f, false);
  }
  word() &= static_cast<uint16_t>(~kStFieldExit);
  if (p >= display()) p = 0;
  if (p < 0) p = display() - 1;
  MoveCursor(p);
  return 0;
}

int CursorLeft(int f) {
  int p = M().cursor - 1;
  if (p < 0) p = display() - 1;
  return MoveCursorChecked(f, p);
}

// At the start of a field the cursor goes to the end of the previous input field; the only input
// field on the screen wraps to its own end.
int BackspaceCursor(int f) {
  S5250Model& m = M();
  if (sysreq()) return CursorLeft(f);
  if (f < 0) {
    const int n = FindPreviousInputField();
    if (n >= 0) return MoveCursorChecked(-1, fend(n));
    return MoveCursorChecked(-1, m.cursor == 0 ? row_first() - 1 : m.cursor - 1);
  }
  if (m.cursor != fstart(f)) return CursorLeft(f);
  const int n = FindPreviousInputField();
  return MoveCursorChecked(f, n >= 0 ? fend(n) : fend(f));
}

int DataEndOffset(int f) {
  const S5250Model& m = M();
  if (f < 0 || f >= m.field_count) return 0;
  const int start = fstart(f);
  // The scan starts one cell before the end, so the offset never points past the field: ten cells
  // with data in the first four give 4, ten full cells give 9, the last cell.
  for (int i = fend(f) - 1; i >= start; --i) {
    if (m.ps[i] != 0) return i - start + 1;
  }
  return 0;
}

int DeleteCharacter(int f) {
  S5250Model& m = M();
  if (locked()) return -1;
  if (sysreq()) {
    const int last = row_end() - 2;
    if (m.cursor >= row_first() + 1 && m.cursor <= last) {
      std::memmove(m.ps.data() + m.cursor, m.ps.data() + m.cursor + 1,
                   static_cast<size_t>(last - m.cursor));
      m.ps[last] = 0;
      bump();
    }
    RepaintField(-1);
  } else {
    if (!holds_cursor(f)) return kOerrNoField;
    const int end = fend(f);
    std::memmove(m.ps.data() + m.cursor, m.ps.data() + m.cursor + 1,
                 static_cast<size_t>(end - m.cursor));
    m.ps[end] = 0;
    bump();
    set_modified(f);
    set_entered(f, true);
    RepaintField(f);
  }
  redraw_cursor();
  return 0;
}

int EraseInput() {
  S5250Model& m = M();
  if (locked()) return -1;
  if (sysreq()) return kOerrSysReq;
  if (m.field_count == 0) return 0;
  for (int i = 0; i < m.field_count; ++i) {
    if (ffw1(i) & kFfwBypass) continue;
    set_entered(i, false);
    set_modified(i);
    const int last = s5250_field_last_cell(m, i) < display() ? s5250_field_last_cell(m, i) : fend(i);
    null_cells(fstart(i), last);
    // Repaints whole rows: with 80 columns, a field from 170 to 185 gives cells 160 to 239.
    if (!iconic()) kbd_events().cells_changed(fstart(i) / cols() * cols(), (last / cols() + 1) * cols() - 1);
  }
  bump();
  // The cursor leaves the field it was in, so an exit it owed is gone too.
  word() &= static_cast<uint16_t>(~kStFieldExit);
  MoveCursor(m.home);
  kbd_events().window_update_due();
  return 0;
}

namespace {

int erase_to_end(int f, bool line_only) {
  S5250Model& m = M();
  if (cmd()) return kOerrCmd;
  if (sysreq()) {
    null_cells(m.cursor, row_end() - 2);
    bump();
    RepaintField(-1);
    return 0;
  }
  if (!holds_cursor(f)) return kOerrNoField;
  const int end = fend(f);
  int n = end - m.cursor + 1;
  if (line_only) {
    // Cells left in the row, the cursor's own included: at 150 with 80 columns, 80 - 70 = 10, so
    // 150 to 159 are cleared.
    const int to_line_end = cols() - m.cursor % cols();
    if (to_line_end < n) n = to_line_end;
  }
  null_cells(m.cursor, m.cursor + n - 1);
  bump();
  // The sign is reset only when the erase reaches the end of the field; a line erase that stops
  // earlier keeps it.
  if (signed_numeric(f) && m.cursor + n - 1 == end && end + 1 < display()) m.ps[end + 1] = 0x40;
  set_modified(f);
  set_entered(f, true);
  RepaintField(f);
  return 0;
}

}  // namespace

int EraseToEndOfField(int f) { return erase_to_end(f, false); }
int EraseFieldToLineEnd(int f) { return erase_to_end(f, true); }

namespace {

int sysreq_function(int f) {
  S5250Model& m = M();
  if (word() & 0x7800) return 0;
  if (int r = CheckMandatoryFill(f, -1)) return r;
  if (m.level >= 4) return 0;
  m.sysreq_cursor = m.cursor;
  ++m.level;
  // Assigned, not ORed, so insert, Cmd and exit bits do not carry over. It must come before the
  // move, because MoveCursorChecked treats the target as a place on the error row only when this
  // bit is set.
  word() = kStSysReq;
  if (int r = MoveCursorChecked(f, row_first() + 1)) return r;
  PrepareMessageRow(0x34);
  if (m.keyboard_inhibited || m.insert_flag) ++m.status_changes;
  m.keyboard_inhibited = false;
  m.insert_flag = false;
  m.geometry_flags |= 0x01;
  RepaintField(-1);
  return 0;
}

int start_hex_entry() {
  KbdState& k = kbd_state();
  // Also while the keyboard is locked: the character typed at the end goes
  // through the data-key path, whose lock check drops it.
  if (kbd_macro_recording() || kbd_macro_playing()) return 0;
  if (k.hex_hook) return 0;
  k.hex_count = 0;
  k.hex_digits = {};
  k.hex_hook = SetWindowsHookEx(WH_KEYBOARD, HexEntryHookProc, 0, 0);
  return 0;
}

}  // namespace

// The ids are those of the local rows in KBF_ROWS. f is the input field under the cursor, or -1;
// an id without a case does nothing.
int RunLocalFunction(int id, int f) {
  S5250Model& m = M();
  // These functions would leave the field unfinished. Home counts only when the cursor is already
  // at home, because it then becomes an AID key.
  if (not_exited(f) && (id == 22 || id == 24 || id == 25 || (id == 5 && m.cursor == m.home))) {
    return kOerrNotExited;
  }
  const int D = display();
  int p;
  switch (id) {
    case 1:
      kbd_print_screen();
      return 0;
    case 3:
      if (locked()) return -1;
      if (cmd()) return kOerrCmd;
      word() |= kStInsert;
      if (!m.insert_flag) ++m.status_changes;
      m.insert_flag = true;
      repaint_status();
      return 0;
    case 4: return DeleteCharacter(f);
    case 5:
      if (m.cursor == m.home) return RunAidKey(0xF8, f);
      return MoveCursorChecked(f, m.home);
    case 6: return EraseInput();
    case 7:
      p = m.cursor - cols();
      return MoveCursorChecked(f, p < 0 ? p + D : p);
    case 8:
      p = m.cursor + cols();
      return MoveCursorChecked(f, p >= D ? p - D : p);
    case 9: return CursorLeft(f);
    case 10:
      p = m.cursor;
      for (int i = 0; i < 3; ++i) p = p - 1 < 0 ? D - 1 : p - 1;
      return MoveCursorChecked(f, p);
    case 11:
    case 12:
      p = m.cursor;
      for (int i = 0; i < (id == 11 ? 1 : 3); ++i) {
        ++p;
        if (p >= D && !sysreq()) p = 0;
      }
      return MoveCursorChecked(f, p);
    case 13: return MoveCursorChecked(f, field_advance_target(f));
    case 14: return ResetKeyboardState();
    case 15: return BackspaceCursor(f);
    case 16:
    case 21: return FieldExit(f, false);
    case 17: {
      if (sysreq()) return MoveCursorChecked(f, field_advance_target(f));
      // The start of the next row: cursor 165 with 80 columns gives 240. If no input field starts
      // there or later, the search wraps as for Tab.
      const int below = (m.cursor / cols() + 1) * cols();
      for (int i = 0; i < m.field_count; ++i) {
        if (!(ffw1(i) & kFfwBypass) && fstart(i) >= below) return MoveCursorChecked(f, fstart(i));
      }
      return MoveCursorChecked(f, field_advance_target(f));
    }
    case 18:
      if (f >= 0 && m.cursor != fstart(f)) return MoveCursorChecked(f, fstart(f));
      {
        const int n = FindPreviousInputField();
        return MoveCursorChecked(f, n >= 0 ? fstart(n) : m.home);
      }
    case 19: {
      if (locked()) return -1;
      if (sysreq()) return kOerrSysReq;
      if (cmd()) return kOerrCmd;
      if (!holds_cursor(f)) return kOerrNoField;
      if (!(ffw1(f) & kFfwDup)) return kOerrDupNotAllowed;
      // Dup fills every cell from the cursor to the end with 0x1C, so the old tail of the field
      // cannot remain.
      std::memset(m.ps.data() + m.cursor, 0x1C, static_cast<size_t>(fend(f) - m.cursor + 1));
      bump();
      set_modified(f);
      if (int r = CheckMandatoryFill(f, -1)) return r;
      RepaintField(f);
      MoveCursor(next_input_start());
      return 0;
    }
    case 20: return FieldExit(f, true);
    case 22:
      word() |= kStCmd;
      return 0;
    case 23: return s5250kbd_short_record(kFlags1Attn);
    case 24: return sysreq_function(f);
    case 25: return s5250kbd_short_record(kFlags1Tstr);
    case 27: return EraseToEndOfField(f);
    case 28:
      if (locked()) return -1;
      if (cmd()) return kOerrCmd;
      if (m.insert_flag) {
        word() &= static_cast<uint16_t>(~kStInsert);
        m.insert_flag = false;
      } else {
        word() |= kStInsert;
        m.insert_flag = true;
      }
      ++m.status_changes;
      repaint_status();
      return 0;
    case 29:
      p = m.cursor - 3 * cols();
      return MoveCursorChecked(f, p < 0 ? p + D : p);
    case 30:
      p = m.cursor + 3 * cols();
      return MoveCursorChecked(f, p >= D ? p - D : p);
    case 31: {
      if (f < 0) return kOerrNoField;
      // The backspace can land in the previous field, so the field is looked up again before the
      // delete.
      const int r = BackspaceCursor(f);
      if (r != 0) return r;
      return DeleteCharacter(FindFieldAtCursor());
    }
    case 32:
      if (locked()) return -1;
      if (sysreq()) return kOerrSysReq;
      if (cmd()) return kOerrCmd;
      if (f < 0) return kOerrNoField;
      if (!(ffw1(f) & kFfwDup)) return kOerrDupNotAllowed;
      return EnterCharacter(0x1E, f);
    case 33: {
      const int r = MoveCursorChecked(f, m.home);
      if (r != 0) return r;
      return RunAidKey(0xF8, FindFieldAtCursor());
    }
    case 34:
      if (f < 0) return kOerrNoField;
      return MoveCursorChecked(f, fstart(f));
    case 40:
      if (f < 0) return kOerrNoField;
      return MoveCursorChecked(f, fstart(f) + DataEndOffset(f));
    case 56: case 57: case 58: case 59: case 60:
      ActivateSessionWindow(id - 55);
      return 0;
    case 61: return start_hex_entry();
    case 62: return EraseFieldToLineEnd(f);
    default: return 0;
  }
}

// ---------------------------------------------------------------------------
// Switching to another session window.

namespace {

// Passed to find_session by address through the LPARAM of EnumWindows: n goes in, found comes out,
// and seen counts the session windows looked at.
struct SessionSearch {
  int n;
  int seen;
  HWND found;
};

// " n" with no further digit, so session 1 does not find the window of 12.
bool title_names_session(const std::string& title, int n) {
  std::string want(1, ' ');
  want += std::to_string(n);
  for (size_t at = title.find(want); at != std::string::npos; at = title.find(want, at + 1)) {
    const size_t after = at + want.size();
    if (after >= title.size() || title[after] < '0' || title[after] > '9') return true;
  }
  return false;
}

BOOL CALLBACK find_session(HWND hwnd, LPARAM lp) {
  auto* s = reinterpret_cast<SessionSearch*>(lp);
  char cls[64] = {};
  GetClassName(hwnd, cls, sizeof cls);
  if (std::strcmp(cls, "KX400DSP5250") != 0) return TRUE;
  if (++s->seen > 64) return FALSE;
  char title[257] = {};
  GetWindowText(hwnd, title, 256);
  if (title_names_session(title, s->n)) {
    s->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

int ActivateSessionWindow(int n) {
  SessionSearch s{n, 0, 0};
  EnumWindows(find_session, reinterpret_cast<LPARAM>(&s));
  if (!s.found) return 0;
  if (IsIconic(s.found)) ShowWindow(s.found, SW_RESTORE);
  else BringWindowToTop(s.found);
  return 1;
}

// ---------------------------------------------------------------------------
// Hexadecimal entry: a keyboard hook collects two hexadecimal digits.

namespace {

// Ends the entry by a posted message, so that the hook is not removed from within its own
// procedure. The value sent is 1 for a typed character and 0 for a broken-off entry, which brings
// up the warning.
void end_hex_entry(bool typed) {
  KbdState& k = kbd_state();
  HWND w = kbd_main_window();
  const WPARAM v = typed ? 1 : 0;
  if (w && PostMessage(w, RegisterWindowMessage("Hex mode key"), v, v)) return;
  // No main window to tell: the hook goes at once.
  if (k.hex_hook) {
    UnhookWindowsHookEx(k.hex_hook);
    k.hex_hook = 0;
  }
  if (!typed) kbd_show_warning(94);
}

// The digit keys of the main block and the letter keys A-F; keypad keys
// are other keys and end hex entry.
int hex_value(WPARAM vk) {
  // The virtual-key codes of these keys equal the ASCII characters, so the same function also
  // decodes the digits stored in hex_digits.
  if (vk >= '0' && vk <= '9') return static_cast<int>(vk - '0');
  if (vk >= 'A' && vk <= 'F') return static_cast<int>(vk - 'A' + 10);
  return -1;
}

}  // namespace

void KbdHexModeMessage(WPARAM wParam) {
  KbdState& k = kbd_state();
  if (k.hex_hook) {
    UnhookWindowsHookEx(k.hex_hook);
    k.hex_hook = 0;
  }
  if (wParam == 0) kbd_show_warning(94);
}

LRESULT HexEntryHookProc(int code, WPARAM vk, LPARAM key_data) {
  KbdState& k = kbd_state();
  if (code < 0) return CallNextHookEx(k.hex_hook, code, vk, key_data);
  // The top bit marks a key release. Releases and Shift are swallowed without counting as input,
  // so Shift does not end the entry.
  if ((static_cast<uint32_t>(key_data) & 0x80000000u) || vk == VK_SHIFT) return 1;
  const int d = hex_value(vk);
  if (d < 0) {
    end_hex_entry(false);
    return 0;
  }
  if (k.hex_count < 2) k.hex_digits[static_cast<size_t>(k.hex_count)] = "0123456789ABCDEF"[d];
  if (++k.hex_count < 2) return 1;
  // C then 1 gives 12 << 4 | 1 = 0xC1.
  const int v = (hex_value(static_cast<WPARAM>(k.hex_digits[0])) << 4) |
                hex_value(static_cast<WPARAM>(k.hex_digits[1]));
  k.hex_count = 0;
  if (v <= 0x39) {
    end_hex_entry(false);
    return 1;
  }
  end_hex_entry(true);
  // The character goes through the data-key path of the keyboard, with its
  // lock and field checks, as if its key had been pressed.
  for (const KeyRecord& r : key_map().char_records) {
    // The record supplies subclass and flags for the checks; a code without a data record types
    // nothing.
    if (r.cls == kKcData && r.id == v) {
      const KeyAction saved = k.vKEY;
      k.vKEY = KeyAction{kKcData, static_cast<uint8_t>(v), r.subclass, r.flags};
      RunKeyAction();
      k.vKEY = saved;
      break;
    }
  }
  return 1;
}
