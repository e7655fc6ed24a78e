// The key and AID handlers of text mode: the two tables the text-mode key
// dispatch indexes with a key's function id or AID byte, and the handlers
// with logic of their own (Reset, the attribute and end-of-word keys,
// centring, the code keys, the find key and command key 251). The rest
// forward to the editing engine or hand the key to the host as a text AID.
#include <algorithm>

#include "s5250.h"
#include "texthnd.h"

namespace {

TextState& ts() { return text_state(); }
S5250Model& model() { return s5250_model(); }
int cursor() { return ts().TextCursor; }

void reply(uint8_t aid) { BuildTextReply(cursor(), aid); }

// Turns an AID into a function without parameters, as the handler tables require.
template <uint8_t Aid>
void reply_key() { reply(Aid); }

// F1-F24: the host's command key, else the AID itself.
template <int N, uint8_t Aid>
void function_key() {
  // A nonzero result means the key has been dealt with; sending the AID as well would make two
  // actions of one key.
  if (!RunCommandKey(N, Aid)) reply(Aid);
}

// Key number and AID rise together: starting from 13 and 0xB1, index 11 puts key 24 at 0xBC.
template <int N, uint8_t Aid, size_t... I>
void fill_function_keys(std::array<TextKeyHandler, 256>& t, std::index_sequence<I...>) {
  ((t[Aid + I] = &function_key<N + static_cast<int>(I), static_cast<uint8_t>(Aid + I)>), ...);
}

void move_to(int p) {
  MoveTextCursor(p);
  UpdateTextStatus();
}

bool protected_at(int p) {
  const uint8_t c = model().ps[p];
  return c == 0x1C || c == 0x07 || c == 0xFC;
}

// The refusals the attribute keys share: 72 for a position outside the
// row's text, 73 for a protected code (unless inserting or prompting).
bool attribute_refused(int a, int r, int lm, int rm) {
  const RowRecord& rec = text_row(r);
  if (rec.NonText || rec.LeftAreaOnly || InLeftArea(a, lm) || a < lm || a > rm) {
    ShowTextOperatorError(kTextErrPosition);
    return true;
  }
  if (protected_at(a) && !ts().modes.Insert && !ts().modes.PromptMode) {
    ShowTextOperatorError(kTextErrProtected);
    return true;
  }
  return false;
}

// The callers pass kind 0 for a code, 1 for a character attribute and 2 for a word attribute.
// FindForward advances p, and the cursor follows only on a hit.
void find_and_move(uint8_t value, int kind) {
  int p = cursor();
  if (FindForward(value, p, kind, true)) MoveTextCursor(p);
  UpdateTextStatus();
}

void after_attribute(int a, int r, int lm, int rm) {
  TextState& t = ts();
  if (t.ShowAttr) t.display[a] = 0xAB;
  CloseAttributeRuns(r);
  // The count reaches one cell past the right margin: with a = 10 and rm = 20 it is 12, cells 10
  // to 21.
  RefreshCells(a, rm - a + 2);
  MarkRowChanged(a, lm, rm);
  UpdateTextStatus();
}

// Unlike attribute_refused, this accepts a position in the left area.
bool outside_text(int a, int r) {
  const RowRecord& rec = text_row(r);
  const int lm = LeftMarginPos(r);
  return rec.NonText || rec.LeftAreaOnly ||
         ((a < lm || a > RightMarginPos(r)) && !InLeftArea(a, lm));
}

// Code keys in prompt mode: the code is typed into the answer.
void code_in_prompt(uint8_t code) {
  TextState& t = ts();
  const int a = cursor();
  // The answer runs from PromptInputStart up to, but not including, the last column of the prompt
  // row. The row is checked first because the host supplies it and it may lie off the screen.
  const int row = t.format.PromptRow;
  if (row < 1 || row > t.numRows || text_row_of(a) != row || a >= LastColumnPos(row) ||
      a < t.PromptInputStart) {
    ShowTextOperatorError(kTextErrPosition);
    return;
  }
  // The host code and its display character are passed together so both planes agree; the returned
  // position becomes the new cursor.
  MoveTextCursor(OverwriteTextChar(model().host_to_pc[code], code, a));
}

// The next 0x1E and the next 0x1A after the cursor. These lookups report
// nothing, not even to a host that continues searches: the key decides
// what to send, so one key makes at most one reply.
void find_1e_or_1a(int& p1, int& p2, bool& f1, bool& f2) {
  PendingOperations& po = ts().pending;
  // The flag is saved and put back, since it must be off only for these two searches.
  const bool host_continues = po.HostContinuesFind;
  po.HostContinuesFind = false;
  p1 = p2 = cursor();
  f1 = FindForward(0x1E, p1, 0, false);
  f2 = FindForward(0x1A, p2, 0, false);
  po.HostContinuesFind = host_continues;
}

// --- the plain table entries ----------------------------------------------

void print_key() { text_handler_print_screen(); }
void insert_on() { SetInsertMode(true); }
void insert_toggle() { SetInsertMode(!ts().modes.Insert); }
void delete_key() {
  // Has no AID to fall back on, unlike the function keys: without a command key entry the delete
  // key is refused.
  if (!RunCommandKey(kTextCmdDelete, 0xE8)) ShowTextOperatorError(kTextErrMode);
}
void home_key() { HomeKey(); }
void up_key() { MoveCursorUp(1); }
void down_key() { MoveCursorDown(1); }
void up3_key() { MoveCursorUp(3); }
void down3_key() { MoveCursorDown(3); }
// The left and right movers take a target position, while the up and down movers take a number of
// rows.
void left_key() { MoveCursorLeft(cursor() - 1); }
void left3_key() { MoveCursorLeft(cursor() - 3); }
void right_key() { MoveCursorRight(cursor() + 1); }
void right3_key() { MoveCursorRight(cursor() + 3); }
void tab_key() { TabKey(kCodeTab); }
void indent_tab_key() { TabKey(kCodeIndentTab); }
void delete_left_key() { DeleteLeft(); }
void paragraph_key() { SplitLine(ts().SpecialCode); }
void line_end_key() { SplitLine(kCodeLineEnd); }
void new_line_key() { NextLineStart(); }
void back_tab_key() { CursorToPrevTabStop(); }
// Attention and system request are queued as pass-through records instead of being sent as a text
// AID.
void attention_key() { QueuePassThroughRecord(kFlags1Attn); }
void sysreq_key() { QueuePassThroughRecord(kFlags1Sysr); }
void line_start_key() { CursorToLineStart(); }
void line_end_pos_key() { CursorToLineEnd(); }
void char_attr_02() { CharAttrKey(0x02); }
void char_attr_00() { CharAttrKey(0x00); }
void char_attr_04() { CharAttrKey(0x04); }
void word_attr_40() { WordAttrKey(0x40); }
void word_attr_20() { WordAttrKey(0x20); }
void roll_down() { RollKey(0xF4); }
void roll_up() { RollKey(0xF5); }

}  // namespace

// ---------------------------------------------------------------------------

void TextResetKey() {
  // Undoes one layer per press: first a shown error, then a prompt, then a started block, and last
  // a pending block together with find mode. Insert mode ends only when there was nothing else to
  // cancel.
  TextState& t = ts();
  TextModes& md = t.modes;
  PendingOperations& po = t.pending;
  // Must come before the lock test below: a shown error locks the keyboard, so the other order
  // would leave Reset unable to clear it.
  if (md.ErrorShown) {
    RestorePromptRow(t.SavedErrorRow.data());
    SetKeyboardLocked(false);
    DropPendingKeys();
    md.ErrorShown = false;
    return;
  }
  if (IsKeyboardLocked()) return;
  if (md.PromptMode) {
    md.PromptMode = false;
    RestorePromptRow(t.SavedPromptRow.data());
    // A block or find mode outlives the prompt. Its saved row has just been put back, so the copy
    // is zeroed and a later Reset does not bring the same contents back again.
    if (TextBlockPending() || md.FindMode) t.SavedPromptRow.fill(0);
    MoveTextCursor(t.HostTextPosition);
    UpdateTextStatus();
    return;
  }
  bool applied = false;
  if (md.Block5 && po.ReportBlockDone) {
    po.ReportBlockDone = false;
    applied = true;
  }
  // Tested before the general block case because here the host is told with 0xE4 and the key ends,
  // without restoring the begin cell.
  if (po.BlockStarted) {
    po.BlockStarted = false;
    md.Block3 = md.Block4 = md.Block5 = false;
    reply(0xE4);
    return;
  }
  if (TextBlockPending()) {
    RestoreBlockStart();
    md.Block3 = md.Block4 = md.Block5 = false;
    po.BlockPendingHost = false;
    t.BeginMarker = false;
    applied = true;
  }
  // Not an else branch: one press can end both a pending block and find mode.
  if (md.FindMode) {
    RestorePromptRow(t.SavedPromptRow.data());
    md.FindMode = false;
    UpdateTextStatus();
    applied = true;
  }
  if (!applied && md.Insert && !po.KeepInsertOnReset) SetInsertMode(false);
}

// In find mode the key searches for the attribute instead of setting it. Otherwise it gives the
// cursor cell an attribute of its own, which the refresh spreads to the following cells that have
// none.
void CharAttrKey(uint8_t value) {
  TextState& t = ts();
  if (t.modes.FindMode) {
    find_and_move(value, 1);
    return;
  }
  const int a = cursor(), r = text_row_of(a);
  const int lm = LeftMarginPos(r), rm = RightMarginPos(r);
  if (attribute_refused(a, r, lm, rm)) return;
  CellAttr& c = t.attrs[a];
  if (value != 0) {
    // Only the cell's own attribute is combined: 0x04 with key value 0x02 gives 0x06. A value
    // merely inherited from the left is replaced. Key value 0 leaves an existing nonzero attribute
    // alone and otherwise makes the cell start a plain run.
    if (c.has_char && c.char_attr != 0) c.char_attr = static_cast<uint8_t>(c.char_attr | value);
    else c.char_attr = value;
  } else if (!(c.has_char && c.char_attr != 0)) {
    c.char_attr = 0;
  }
  c.has_char = true;
  after_attribute(a, r, lm, rm);
}

void WordAttrKey(uint8_t value) {
  TextState& t = ts();
  if (t.modes.FindMode) {
    find_and_move(value, 2);
    return;
  }
  const int a = cursor(), r = text_row_of(a);
  const int lm = LeftMarginPos(r), rm = RightMarginPos(r);
  if (attribute_refused(a, r, lm, rm)) return;
  // The two word attributes 0x20 and 0x40 exclude each other, and a key first takes the other one
  // away. On a cell with 0x40, the 0x20 key gives 0x00, and a second press gives 0x20.
  const uint8_t other = value == 0x20 ? 0x40 : 0x20;
  CellAttr& c = t.attrs[a];
  if (c.has_word && (c.word_attr & other)) {
    c.word_attr = static_cast<uint8_t>(c.word_attr & ~other);
  } else if (c.has_word) {
    c.word_attr = static_cast<uint8_t>((c.word_attr & ~other) | value);
  } else {
    c.word_attr = value;
    c.has_word = true;
  }
  after_attribute(a, r, lm, rm);
}

// Expects the cursor just behind the word. With a word in cells 10 to 13 and the cursor at 14,
// cell 14 gets 0x80 and cell 10 gets 0x04, which the refresh then carries over the cells between.
void EndOfWordKey() {
  TextState& t = ts();
  if (t.modes.FindMode) {
    find_and_move(0x80, 2);
    return;
  }
  const int a = cursor(), r = text_row_of(a);
  const int lm = LeftMarginPos(r), rm = RightMarginPos(r);
  // At the margin or behind a delimiter there is no word to the left to mark. The a > 0 test keeps
  // the read of the preceding code inside the plane.
  if (a == lm || (a > 0 && IsWordDelimiter(model().ps[a - 1]))) {
    ShowTextOperatorError(kTextErrPosition);
    return;
  }
  if (attribute_refused(a, r, lm, rm)) return;
  // Only the nearest cell to the left with its own word attribute decides, since its value is the
  // one in force at the cursor.
  for (int q = a; q >= lm; --q) {
    if (!t.attrs[q].has_word) continue;
    if (t.attrs[q].word_attr & 0x04) return;  // already inside a marked word
    break;
  }
  t.attrs[a].word_attr |= 0x80;
  t.attrs[a].has_word = true;
  // Stays at the margin when no delimiter is found, so the row's first word starts there.
  int first = lm;
  for (int q = a - 1; q >= lm; --q) {
    if (IsWordDelimiter(model().ps[q])) {
      first = q + 1;
      break;
    }
    // Cells with their own attribute inherit nothing in RefreshCells, so they need the bit set
    // directly; the others pick it up from the first cell.
    if (t.attrs[q].has_word) t.attrs[q].word_attr |= 0x04;
  }
  t.attrs[first].word_attr |= 0x04;
  t.attrs[first].has_word = true;
  RefreshCells(first, a - first + 1);
  MarkRowChanged(a, lm, rm);
  UpdateTextStatus();
}

// Trims filler at both ends, then shifts the remaining text so that its middle meets the middle
// between the margins, and leaves the cursor behind the text. Refusals come before anything is
// changed.
void CentreKey() {
  TextState& t = ts();
  auto& ps = model().ps;
  if (t.modes.PromptMode) {
    ShowTextOperatorError(kTextErrPromptMode);
    return;
  }
  if (t.modes.FindMode) {
    ShowTextOperatorError(kTextErrMode);
    return;
  }
  const int a = cursor(), r = text_row_of(a);
  const int lm = LeftMarginPos(r), rm = RightMarginPos(r);
  bool tab_stop = false;
  // Any format pair of kind 3 to 8 counts. A tab code at the margin blocks centring only when the
  // row has such a pair.
  for (int k = 3; k <= 8; ++k) tab_stop = tab_stop || LineFormatHasKind(r, k);
  const bool tab_at_lm = ps[lm] == kCodeTab || ps[lm] == kCodeIndentTab;
  if (text_row(r).NonText || a < lm || a > rm || (tab_at_lm && tab_stop) ||
      FirstTextPosition(r, lm) != lm) {
    ShowTextOperatorError(kTextErrPosition);
    return;
  }
  // Without both a kind 1 and a kind 2 pair the margins are only fallback values, so the key goes
  // to the host instead.
  if (!LineFormatHasKind(r, 1) || !LineFormatHasKind(r, 2)) {
    reply(0xED);
    return;
  }
  const uint8_t special = t.SpecialCode;
  auto filler = [&](uint8_t c) { return c == 0x40 || c == 0x00 || c == 0x03 || c == special; };
  int e = rm;
  while (e >= lm && filler(ps[e])) --e;
  // A row of nothing but filler has no text to centre and is left as it is.
  if (e < lm) return;
  int s = lm;
  while (s <= e && filler(ps[s])) ++s;
  const int m = e - s + 1;
  // With margins 10 and 69 the target is 10 + 60 / 2 = 40. Text in cells 10 to 19 has its middle
  // at 15, so it moves by 25 to cells 35 to 44.
  const int target = lm + (rm - lm + 1) / 2;
  const int middle = s + m / 2;
  if (target == middle) {
    move_to(e + 1);
    return;
  }
  int d = target - middle;
  // The shift is limited so that the moved text stays at least one cell clear of the margin it
  // moves towards. The limit may be 0; then no cell is moved or cleared.
  if (d < 0) d = -std::min(-d, std::max(s - lm - 1, 0));
  else d = std::min(d, std::max(rm - e - 1, 0));
  const int ns = s + d, ne = e + d;
  // All three planes move together.
  if (d > 0) {
    // A move to the right copies from the end and a move to the left from the start, so that
    // overlapping cells are read before they are overwritten.
    for (int p = e; p >= s; --p) {
      ps[p + d] = ps[p];
      t.display[p + d] = t.display[p];
      t.attrs[p + d] = t.attrs[p];
    }
  } else if (d < 0) {
    for (int p = s; p <= e; ++p) {
      ps[p + d] = ps[p];
      t.display[p + d] = t.display[p];
      t.attrs[p + d] = t.attrs[p];
    }
  }
  // After a move to the right the cells from the old start up to the new start are cleared, 10 to
  // 34 in the example of margins 10 and 69. After a move to the left it is those behind the new
  // end, through one cell past the old end but not beyond the margin.
  int free_from = s, free_to = ns - 1;
  if (d < 0) {
    free_from = ne + 1;
    free_to = std::min(e + 1, rm);
  }
  for (int p = free_from; p <= free_to; ++p) {
    ps[p] = 0;
    t.display[p] = ' ';
    t.attrs[p] = CellAttr{};
  }
  // Spans both the old and the new place of the text, so the cleared cells are repainted too.
  const int lo = std::min(s, ns), hi = std::max(free_to, ne);
  RefreshCells(lo, hi - lo + 1);
  PutLineEnd(r);
  FillBlanksBefore(ns);
  MarkRowChanged(a, lm, rm);
  move_to(ne + 1);
}

void RequiredSpaceKey() {
  TextState& t = ts();
  const int a = cursor(), r = text_row_of(a);
  // Comes before the find test, so the left area refuses this key in find mode as well.
  if (InLeftArea(a, LeftMarginPos(r))) {
    ShowTextOperatorError(kTextErrPosition);
    return;
  }
  if (t.modes.FindMode) {
    find_and_move(kCodeRequiredSpace, 0);
    return;
  }
  TypeTextChar(model().host_to_pc[kCodeRequiredSpace], kCodeRequiredSpace);
}

// In find mode the key searches for its code, except in the left area, where it goes to the host.
// In a prompt it types the code; elsewhere the host gets 0xE7 unless MarginSpan refuses the key.
void CodeKey0C() {
  TextState& t = ts();
  const int a = cursor(), r = text_row_of(a);
  if (t.modes.FindMode) {
    if (InLeftArea(a, LeftMarginPos(r))) reply(0xE7);
    else find_and_move(kCodeFormEnd, 0);
    return;
  }
  if (t.modes.PromptMode) code_in_prompt(kCodeFormEnd);
  else if (t.format.MarginSpan) ShowTextOperatorError(kTextErrMode);
  else reply(0xE7);
  UpdateTextStatus();
}

// The mode tests come before the position tests because find and prompt mode have their own rules
// on where the cursor may be.
void CodeKey1E() {
  TextState& t = ts();
  const int a = cursor(), r = text_row_of(a);
  if (t.format.NoLocalWrap) {
    ShowTextOperatorError(kTextErrMode);
    return;
  }
  if (t.modes.FindMode) {
    int p1, p2;
    bool f1, f2;
    find_1e_or_1a(p1, p2, f1, f2);
    // The nearer of the two codes wins, and the cursor lands on the code itself, whereas FindKey
    // goes one cell past it.
    if (f1 && (!f2 || p1 <= p2)) MoveTextCursor(p1);
    else if (f2) MoveTextCursor(p2);
    else ShowTextOperatorError(kTextErrNotFound);
  } else if (t.modes.PromptMode) {
    code_in_prompt(0x1E);
  } else if (t.format.MarginSpan) {
    ShowTextOperatorError(kTextErrMode);
  } else if (outside_text(a, r)) {
    ShowTextOperatorError(kTextErrPosition);
  } else if (protected_at(a) || model().ps[a] == 0x1A) {
    ShowTextOperatorError(kTextErrProtected);
  } else {
    reply(0xD6);
  }
  UpdateTextStatus();
}

// Moves locally only when a 0x1E comes before any 0x1A. From 100, with 0x1E at 120 and 0x1A at
// 150, the cursor goes to 121; with the two exchanged, or with no 0x1E found, the host gets 0xE0.
void FindKey() {
  TextState& t = ts();
  const int a = cursor(), r = text_row_of(a);
  if (t.format.NoLocalWrap || t.modes.FindMode) {
    ShowTextOperatorError(kTextErrMode);
    return;
  }
  if (t.modes.PromptMode) {
    ShowTextOperatorError(kTextErrPromptMode);
    return;
  }
  if (outside_text(a, r)) {
    ShowTextOperatorError(kTextErrPosition);
    return;
  }
  int p1, p2;
  bool f1, f2;
  find_1e_or_1a(p1, p2, f1, f2);
  if (f1 && (!f2 || p1 < p2)) MoveTextCursor(p1 + 1);
  else reply(0xE0);
  UpdateTextStatus();
}

void CommandKey251() {
  TextState& t = ts();
  const int r = text_row_of(cursor());
  if (t.format.NoLocalWrap) {
    ShowTextOperatorError(kTextErrMode);
  } else if (t.modes.PromptMode) {
    ShowTextOperatorError(kTextErrPromptMode);
  } else if (text_row(r).NonText || text_row(r).LeftAreaOnly) {
    ShowTextOperatorError(kTextErrPosition);
  } else if (t.modes.FindMode) {
    // Recorded ahead of the reply, so the code is already in the state while the reply is built.
    t.LastFindCode = 0x10;
    reply(0xEB);
  } else if (!RunCommandKey(kTextCmdKey251, 0xD5)) {
    ShowTextOperatorError(kTextErrNoCommandKey);
  }
}

namespace {

// The editor's errors, command keys and Reset are the handlers' own.
constexpr TextEditPorts kHandlerEditPorts = {
    .show_error = [](void*, int code) { ShowTextOperatorError(code); },
    .run_command_key = [](void*, int key, uint8_t aid) { return RunCommandKey(key, aid) != 0; },
    .reset_key = [](void*) { TextResetKey(); },
};

}  // namespace

// The editor is installed first and its ports are connected to these handlers afterwards. Both
// tables are cleared before they are filled, so entries set earlier by others are lost.
void text_install_handlers() {
  text_install_edit();
  text_events().status_due.subscribe([](void*) { text_update_status(); });
  text_edit_connect_ports(&kHandlerEditPorts, nullptr);

  auto& l = text_local_handlers();
  // Function ids without an assignment below keep NoKeyAction and are ignored.
  l.fill(&NoKeyAction);
  l[1] = &print_key;
  l[3] = &insert_on;
  l[4] = &delete_key;
  l[5] = &home_key;
  l[6] = &reply_key<0xE3>;
  l[7] = &up_key;
  l[8] = &down_key;
  l[9] = &left_key;
  l[10] = &left3_key;
  l[11] = &right_key;
  l[12] = &right3_key;
  l[13] = &tab_key;
  l[14] = &TextResetKey;
  l[15] = l[31] = &delete_left_key;
  l[16] = l[20] = l[21] = l[48] = &paragraph_key;
  l[17] = &new_line_key;
  l[18] = &back_tab_key;
  l[19] = &reply_key<0xE3>;
  l[23] = &attention_key;
  l[24] = &sysreq_key;
  l[25] = &reply_key<0xBD>;
  l[28] = &insert_toggle;
  l[29] = &up3_key;
  l[30] = &down3_key;
  l[34] = &line_start_key;
  l[35] = &char_attr_02;
  l[36] = &reply_key<0xE6>;
  l[37] = &line_end_key;
  l[38] = &CentreKey;
  l[39] = &char_attr_00;
  l[40] = &line_end_pos_key;
  l[41] = &word_attr_40;
  l[42] = &word_attr_20;
  l[43] = &CommandKey251;
  l[44] = &FindKey;
  l[46] = &CodeKey0C;
  l[50] = &RequiredSpaceKey;
  l[51] = &indent_tab_key;
  l[52] = &CodeKey1E;
  l[53] = &reply_key<0xE5>;
  l[54] = &char_attr_04;
  l[55] = &EndOfWordKey;

  auto& a = text_aid_handlers();
  a.fill(&NoKeyAction);
  fill_function_keys<1, 0x31>(a, std::make_index_sequence<12>{});
  // Together the two ranges fill 0x31 to 0x3C and 0xB1 to 0xBC. 0xBD follows directly but is a
  // plain reply, not a function key.
  fill_function_keys<13, 0xB1>(a, std::make_index_sequence<12>{});
  a[0xBD] = &reply_key<0xBD>;
  a[0xF1] = &EndPromptOrBlock;
  a[0xF3] = &reply_key<0xF3>;
  a[0xF4] = &roll_down;
  a[0xF5] = &roll_up;
}
