// Host-defined command keys of text mode: the host's command key table
// binds function keys and a few editing keys to local actions (a prompt on
// the prompt row, a cursor prompt, the begin of a marked block, the hyphen,
// a plain prompt text); marked blocks end with Enter and are either handed
// to the host or deleted locally. Beside them the operator errors of text
// mode, shown on the prompt row with the host's own texts when it gave any.
// Both displays keep a copy of the row they cover so Reset can put it back.
#include <cstdio>
#include <cstring>
#include <string>

#include "s5250.h"
#include "texthnd.h"

namespace {

// F1-F24 when the F1 entry is a cursor prompt.
constexpr uint8_t kRemap[24] = {3,  2,  7,  1,  5,  6,  10, 8,  9,  4,  11, 21,
                                13, 14, 15, 16, 17, 18, 19, 20, 12, 22, 23, 24};

const TextHandlerPorts kNoHandlerPorts{};
struct {
  const TextHandlerPorts* ports = &kNoHandlerPorts;
  void* user = nullptr;
} g_ports;

void trace(const std::string& first, const std::string& second) {
  g_ports.ports->trace_text(g_ports.user, first.c_str(), second.c_str());
}

bool valid_row(int row) { return row >= 1 && row <= text_state().numRows; }
int row_start(int row) { return (row - 1) * text_state().numCols; }

// Cells of a row lose their codes and attributes (cell 0 keeps its flags).
void clear_row(int row) {
  TextState& t = text_state();
  const int at = row_start(row);
  for (int c = 0; c < t.numCols; ++c) {
    s5250_model().ps[at + c] = 0;
    t.display[at + c] = ' ';
    if (at + c == 0) {
      t.attrs[0].char_attr = t.attrs[0].word_attr = 0;
      continue;
    }
    t.attrs[at + c] = CellAttr{};
  }
}

void rebuild_row(int row) {
  const int cols = text_state().numCols;
  DisplayFromCodes(row_start(row), cols);
  RefreshCells(row_start(row), cols);
}

// The command key entry of a key in the table in use; nullptr when none.
const uint8_t* find_command_entry(int key) {
  const std::span<uint8_t> table = HostTable(TableSlotInUse(), kTableCommandKeys);
  size_t pos = 0;
  while (pos < table.size()) {
    const size_t len = table[pos];
    if (len < 3 || pos + len > table.size()) return nullptr;
    if (table[pos + 1] == key) return &table[pos];
    pos += len;
  }
  return nullptr;
}

// The prompt text: shown on the prompt row, traced. The row the host had
// there is saved only when no prompt of ours covers it already, so Reset
// always gives back the host's row.
void show_prompt(const uint8_t* text, bool keep_saved) {
  TextState& t = text_state();
  const int row = t.format.PromptRow;
  if (!valid_row(row)) return;
  const int at = row_start(row);
  const int n = std::min(kTextPromptLength, t.numCols);
  if (!keep_saved) {
    t.SavedPromptRow.fill(0);
    std::memcpy(t.SavedPromptRow.data(), &s5250_model().ps[at], static_cast<size_t>(t.numCols));
  }
  clear_row(row);
  std::memcpy(&s5250_model().ps[at], text, static_cast<size_t>(n));
  rebuild_row(row);
  MoveTextCursor(t.TextCursor);
  std::string shown(reinterpret_cast<const char*>(&t.display[at]), static_cast<size_t>(n));
  trace("Operator prompt:\r\n", shown + "\r\n");
}

bool prompt_up() {
  const TextModes& m = text_state().modes;
  return m.PromptMode || m.FindMode;
}

// Restores one cell and the cell after it from the three saved bytes.
void restore_cell(int p) {
  TextState& t = text_state();
  const auto& b = t.pending.PendingBytes;
  auto set_attr = [&](int q, uint8_t v) {
    if (q < 0 || q >= t.size || q == 0) return;
    if (v != 0) {
      t.attrs[q].char_attr = static_cast<uint8_t>(v - 0x80);
      t.attrs[q].has_char = true;
    } else {
      t.attrs[q].has_char = false;
    }
  };
  if (p < 0 || p >= t.size) return;
  set_attr(p, b[0]);
  s5250_model().ps[p] = b[1];
  if (p + 1 < t.size && (p + 1) % t.numCols != 0) set_attr(p + 1, b[2]);
}

int block_start_pos() {
  const TextState& t = text_state();
  const int r = t.pending.PendingRow, c = t.pending.PendingColumn;
  // The host can name the block start; a row or column it could not hold
  // names no cell.
  if (r < 1 || r > t.numRows || c < 1 || c > t.numCols) return -1;
  return (r - 1) * t.numCols + c - 1;
}

bool blocking_code(uint8_t c) {
  switch (c) {
    case 0x07: case 0x0B: case 0x0D: case 0x17: case 0x18: case 0x19: case 0x1A: case 0x1C:
      return true;
    default:
      return false;
  }
}

bool blocking_in(int from, int to, bool only_07) {
  const auto& ps = s5250_model().ps;
  for (int p = std::max(from, 0); p <= to && p < text_state().size; ++p) {
    if (only_07 ? ps[p] == 0x07 : blocking_code(ps[p])) return true;
  }
  return false;
}

// The last character of a row between its margins (-1 when empty).
int last_character(int row) {
  const auto& ps = s5250_model().ps;
  const int lm = LeftMarginPos(row);
  for (int p = RightMarginPos(row); p >= lm && p >= 0; --p) {
    if (ps[p] != 0x00 && ps[p] != 0x40) return p;
  }
  return -1;
}

bool ends_before_last(int row, int end) {
  const int last = last_character(row);
  return last < 0 || end < last;
}

bool deletable(int s, int e) {
  const TextState& t = text_state();
  const int rs = text_row_of(s), re = text_row_of(e);
  // The host can name the block start itself: both ends must lie in the
  // text of text rows before anything is deleted here.
  for (const auto& [row, p] : {std::pair{rs, s}, std::pair{re, e}}) {
    if (text_row(row).NonText || p < LeftMarginPos(row) || p > RightMarginPos(row)) return false;
  }
  if (text_row(rs).RowPrompt || text_row(re).RowPrompt) return false;
  if (BlockMarkInRow(rs) || BlockMarkInRow(re)) return false;
  if (re - rs > 1) return false;
  if (!LineFormatHasKind(rs, 2)) return false;
  const int lm = LeftMarginPos(rs), rm = RightMarginPos(rs);
  if (s == FirstTextPosition(rs, lm)) {
    if (re != rs || !ends_before_last(rs, e)) return false;
  }
  if (re != rs) {
    if (blocking_in(s, rm, false)) return false;
    if (!LineFormatHasKind(re, 1) || !LineFormatHasKind(re, 2)) return false;
    if (!ends_before_last(re, e)) return false;
  } else if (blocking_in(s, e, false)) {
    return false;
  }
  if (blocking_in(lm, rm, true)) return false;
  if (blocking_code(t.pending.PendingBytes[1])) return false;
  return true;
}

// Clears cells of the planes (codes and attributes).
void null_cells(int from, int to) {
  TextState& t = text_state();
  for (int p = std::max(from, 1); p <= to && p < t.size; ++p) {
    s5250_model().ps[p] = 0;
    t.attrs[p] = CellAttr{};
  }
}

void delete_rows(int s, int e) {
  TextState& t = text_state();
  auto& ps = s5250_model().ps;
  const int rs = text_row_of(s), re = text_row_of(e);
  for (int r = rs; r <= re; ++r) {
    const int lm = LeftMarginPos(r), rm = RightMarginPos(r);
    const int from = r == rs ? s : FirstTextPosition(r, lm);
    if (r < re) {
      null_cells(from, rm);
    } else {
      int end = e;
      if (end < rm) {
        while (end + 1 < rm && ps[end + 1] == 0x00) ++end;
      }
      const int moved = rm - end;
      for (int i = 0; i < moved; ++i) {
        ps[from + i] = ps[end + 1 + i];
        t.attrs[from + i] = t.attrs[end + 1 + i];
      }
      null_cells(from + std::max(moved, 0), rm);
      int cursor = from;
      MoveTextCursor(cursor);
      if (RealignTabFields(from, cursor)) MoveTextCursor(cursor);
    }
  }
  for (int r = rs; r <= re; ++r) {
    RowRecord& rec = text_row(r);
    if (rec.AttrResetAtEnd) DropRowEndReset(r);
    CloseAttributeRuns(r);
    rec.Changed = true;
    rec.ChangedInRange = true;
    rebuild_row(r);
  }
}

}  // namespace

void text_handler_connect_ports(const TextHandlerPorts* ports, void* user) {
  g_ports.ports = ports ? ports : &kNoHandlerPorts;
  g_ports.user = ports ? user : nullptr;
}

void text_handler_print_screen() { g_ports.ports->print_screen(g_ports.user); }

bool TextBlockPending() {
  const TextModes& m = text_state().modes;
  return m.Block3 || m.Block4 || m.Block5;
}

void RestorePromptRow(const uint8_t* saved) {
  TextState& t = text_state();
  const int row = t.format.PromptRow;
  if (!valid_row(row)) return;
  clear_row(row);
  std::memcpy(&s5250_model().ps[row_start(row)], saved, static_cast<size_t>(t.numCols));
  rebuild_row(row);
}

void ShowOperatorPrompt(const uint8_t* text) { show_prompt(text, prompt_up()); }

void ShowTextOperatorError(int n) {
  TextState& t = text_state();
  const S5250Model& m = s5250_model();
  SetKeyboardLocked(true);
  // A second error keeps the row the first one covered.
  const bool keep_saved = t.modes.ErrorShown;
  t.modes.ErrorShown = true;
  uint8_t code = 0x00;
  char fallback[8] = " 0000 ";
  if (n == 11 || (n >= 70 && n <= 78) || n == 99) {
    code = static_cast<uint8_t>((n / 10) << 4 | (n % 10));
    std::snprintf(fallback, sizeof fallback, " %04d ", n);
  }
  std::string codes;
  const std::span<uint8_t> table = HostTable(TableSlotInUse(), kTableMessages);
  for (size_t pos = 0; pos < table.size();) {
    const size_t len = table[pos];
    if (len < 3 || pos + len > table.size()) break;
    if (table[pos + 1] == 0 && table[pos + 2] == code && len > 3) {
      codes.assign(reinterpret_cast<const char*>(&table[pos + 3]), len - 3);
      break;
    }
    pos += len;
  }
  if (codes.empty()) {
    for (const char* c = fallback; *c; ++c) codes.push_back(static_cast<char>(m.pc_to_host[static_cast<uint8_t>(*c)]));
  }
  const int row = t.format.PromptRow;
  if (codes.size() > static_cast<size_t>(t.numCols)) codes.resize(static_cast<size_t>(t.numCols));
  std::string shown;
  for (char c : codes) {
    const uint8_t v = static_cast<uint8_t>(c);
    shown.push_back(static_cast<char>(v >= 0x20 && v <= 0x3F ? ' ' : m.host_to_pc[v]));
  }
  char head[32];
  std::snprintf(head, sizeof head, "Operator error %d: ", n);
  trace(head, shown + "\r\n");
  if (!valid_row(row)) return;
  const int at = row_start(row);
  if (!keep_saved) {
    t.SavedErrorRow.fill(0);
    std::memcpy(t.SavedErrorRow.data(), &s5250_model().ps[at], static_cast<size_t>(t.numCols));
  }
  clear_row(row);
  if (at != 0) {
    t.attrs[at].char_attr = 2;
    t.attrs[at].has_char = true;
  }
  std::memcpy(&s5250_model().ps[at], codes.data(), codes.size());
  std::memcpy(&t.display[at], shown.data(), shown.size());
  RefreshCells(at, t.numCols);
}

int RunCommandKey(int key, uint8_t aid) {
  TextState& t = text_state();
  if (t.format.NoLocalWrap) {
    ShowTextOperatorError(kTextErrMode);
    return 1;
  }
  uint8_t data[kTextPromptLength] = {};
  if (key >= 1 && key <= 24) {
    const uint8_t* f1 = find_command_entry(1);
    if (f1 && f1[2] == 2 && t.format.FormatFlag67) key = kRemap[key - 1];
  }
  const uint8_t* e = find_command_entry(key);
  if (!e) return 0;
  const int length = std::min(e[0] - 3, kTextPromptLength);
  std::memcpy(data, e + 3, static_cast<size_t>(length));
  switch (e[2]) {
    case 1: {
      const bool was_up = prompt_up();
      t.PromptAid = aid;
      if (!t.modes.PromptMode) {
        t.modes.PromptMode = true;
        t.HostTextPosition = t.TextCursor;
      }
      if (valid_row(t.format.PromptRow)) {
        const int p = row_start(t.format.PromptRow) + length;
        t.PromptInputStart = static_cast<uint16_t>(p);
        MoveTextCursor(p);
      }
      show_prompt(data, was_up);
      t.RowPromptShown = false;
      break;
    }
    case 2:
      if (t.modes.PromptMode || t.modes.FindMode) break;
      t.modes.FindMode = true;
      show_prompt(data, false);
      break;
    case 3: case 4: case 5:
      BeginBlock(aid, e[2], data);
      break;
    case 6:
      TypeTextChar(s5250_model().host_to_pc[kCodeHyphen], kCodeHyphen);
      break;
    case 7:
      ShowOperatorPrompt(data);
      break;
    default:
      break;
  }
  return 1;
}

void BeginBlock(uint8_t aid, int kind, const uint8_t* data) {
  TextState& t = text_state();
  TextModes& md = t.modes;
  if (md.PromptMode) {
    ShowTextOperatorError(kTextErrPromptMode);
    return;
  }
  if (TextBlockPending() || t.pending.BlockPendingHost) {
    ShowTextOperatorError(kTextErrBlockPending);
    return;
  }
  const int p = t.TextCursor;
  const int r = text_row_of(p);
  const RowRecord& rec = text_row(r);
  const int lm = LeftMarginPos(r), rm = RightMarginPos(r);
  if (rec.NonText || InLeftArea(p, lm) || p < lm || p > rm ||
      ((kind == 4 || kind == 5) && rec.LeftAreaOnly)) {
    ShowTextOperatorError(kTextErrPosition);
    return;
  }
  t.BlockAid = aid;
  const bool was_up = prompt_up();
  md.FindMode = true;
  if (kind == 3) md.Block3 = true;
  else if (kind == 4) md.Block4 = true;
  else md.Block5 = true;
  t.pending.PendingRow = static_cast<uint16_t>(r);
  t.pending.PendingColumn = static_cast<uint16_t>(p % t.numCols + 1);
  show_prompt(data, was_up);
  // The begin cell carries the marker attribute; the next cell keeps the
  // attribute the begin cell had so the marker does not run on.
  CellAttr& a = t.attrs[p];
  auto& b = t.pending.PendingBytes;
  b[0] = a.has_char ? static_cast<uint8_t>(a.char_attr + 0x80) : 0;
  b[1] = s5250_model().ps[p];
  b[2] = 0;
  if (p + 1 < t.size) {
    CellAttr& next = t.attrs[p + 1];
    if (!next.has_char) {
      next.char_attr = a.char_attr;
      next.has_char = true;
    } else {
      b[2] = static_cast<uint8_t>(next.char_attr + 0x80);
    }
  }
  a.char_attr = 3;
  a.has_char = true;
  t.BeginMarker = true;
  MarkRowChanged(p, lm, rm);
  RefreshCells(row_start(r), t.numCols);
}

void RestoreBlockStart() {
  const int p = block_start_pos();
  if (p < 0) return;
  restore_cell(p);
  rebuild_row(text_row_of(p));
}

void EndPromptOrBlock() {
  TextState& t = text_state();
  if (t.modes.PromptMode) {
    BuildTextReply(t.TextCursor, t.PromptAid);
  } else if (TextBlockPending()) {
    EndBlock();
  } else {
    BuildTextReply(t.TextCursor, 0xF1);
  }
}

void EndBlock() {
  TextState& t = text_state();
  TextModes& md = t.modes;
  const int p = t.TextCursor;
  const int r = text_row_of(p);
  const RowRecord& rec = text_row(r);
  const int lm = LeftMarginPos(r), rm = RightMarginPos(r);
  // Enter in the left area goes to the host and leaves the block pending.
  if (!rec.NonText && InLeftArea(p, lm)) {
    BuildTextReply(p, 0xF1);
    return;
  }
  if (rec.NonText || p < lm || p > rm || ((md.Block4 || md.Block5) && rec.LeftAreaOnly)) {
    ShowTextOperatorError(kTextErrPosition);
    return;
  }
  md.FindMode = false;
  if (md.Block5 && t.pending.ReportBlockDone) {
    t.BlockDoneReport = true;
    t.pending.ReportBlockDone = false;
  }
  if (!md.Block5 || t.pending.HostDeletesBlocks) {
    md.Block3 = md.Block4 = false;
    BuildTextReply(t.TextCursor, t.BlockAid);
  } else {
    DeleteBlockLocally();
  }
  md.Block5 = false;
  MoveTextCursor(t.TextCursor);
  UpdateTextStatus();
}

void DeleteBlockLocally() {
  TextState& t = text_state();
  int s = block_start_pos();
  int e = t.TextCursor;
  if (s < 0) {
    // No cell to start from: the host does the block.
    BuildTextReply(t.TextCursor, t.BlockAid);
    RestorePromptRow(t.SavedPromptRow.data());
    return;
  }
  const int marker = s;
  if (e < s) {
    t.BeginMarker = false;
    std::swap(s, e);
  } else {
    MoveTextCursor(s);
  }
  t.pending.PendingRow = static_cast<uint16_t>(text_row_of(s));
  t.pending.PendingColumn = static_cast<uint16_t>(s % t.numCols + 1);
  if (deletable(s, e)) {
    restore_cell(marker);
    delete_rows(s, e);
  } else {
    if (t.BeginMarker) {
      MoveTextCursor(e);
    } else {
      t.pending.PendingRow = static_cast<uint16_t>(text_row_of(e));
      t.pending.PendingColumn = static_cast<uint16_t>(e % t.numCols + 1);
    }
    BuildTextReply(t.TextCursor, t.BlockAid);
  }
  RestorePromptRow(t.SavedPromptRow.data());
}
