// The editor test fixture.
#include "edit_fixture.h"

#include <map>

namespace edittest {

namespace {

// Lets editor tests write and read screen rows as short strings in which marks stand for control
// codes and '@' for the cursor. screen lays out an empty text screen, line_format and text_row_set
// fill it, the test runs an edit, and view, errors and aids report the outcome. check_planes then
// confirms that codes, display and attributes still agree. Captured errors and line formats live
// in file-level variables, which SetUp clears for each test.
std::vector<int> g_errors;
std::vector<uint8_t> g_aids;
// Keyed by format id, so defining an id again replaces its record, and the table is laid out in id
// order.
std::map<uint8_t, std::vector<uint8_t>> g_formats;

void capture_error(int code) { g_errors.push_back(code); }

}  // namespace

// '@' has no code here because write treats it as the cursor. The marks cannot be used as ordinary
// text.
uint8_t code_of(char c) {
  switch (c) {
    case '~': return 0x00;
    case '|': return kCodeLineEnd;
    case '>': return kCodeTab;
    case '}': return kCodeIndentTab;
    case '^': return kCodeHyphen;
    case '#': return text_state().SpecialCode;
    case '%': return kCodeFormEnd;
    case '!': return 0x07;
    default: return s5250_default_pc_to_host()[static_cast<uint8_t>(c)];
  }
}

// Inverse of code_of. SpecialCode is known only at run time, so it cannot be a case label and this
// is a chain of tests.
char char_of(uint8_t code) {
  if (code == 0x00) return '~';
  if (code == kCodeLineEnd) return '|';
  if (code == kCodeTab) return '>';
  if (code == kCodeIndentTab) return '}';
  if (code == kCodeHyphen) return '^';
  if (code == text_state().SpecialCode) return '#';
  if (code == kCodeFormEnd) return '%';
  if (code == 0x07) return '!';
  return static_cast<char>(s5250_default_host_to_pc()[code]);
}

void EditTest::SetUp() {
  reset_session();
  text_connect_ports(nullptr, nullptr);
  text_events().clear_all();
  // Static, so the pointer handed to the editor stays valid after SetUp returns.
  static constexpr TextEditPorts kCapture = {.show_error = [](void*, int code) { capture_error(code); }};
  text_edit_connect_ports(&kCapture, nullptr);
  text_install_edit();
  ResetUndo();
  g_errors.clear();
  g_aids.clear();
  g_formats.clear();
}

void EditTest::TearDown() {
  SessionTest::TearDown();
  text_edit_connect_ports(nullptr, nullptr);
  text_connect_ports(nullptr, nullptr);
  text_events().clear_all();
}

// Rows are 1-based and the text area includes both ends: 3 to 20 gives 18 text rows. The geometry
// comes first because the loop below depends on the size it sets.
void EditTest::screen(int rows, int cols, int first, int last, int prompt) {
  SetTextGeometry(rows, cols, rows * cols);
  TextState& s = t();
  InitRowRecords();
  s.format = TextScreenFormat{};
  s.format.FirstTextRow = static_cast<uint16_t>(first);
  s.format.LastTextRow = static_cast<uint16_t>(last);
  s.format.TextRowCount = static_cast<uint16_t>(last - first + 1);
  s.format.PromptRow = static_cast<uint16_t>(prompt);
  s.modes.FormatDefined = true;
  s.text_mode = true;
  for (int i = 0; i < s.size; ++i) {
    m().ps[i] = 0;
    s.display[i] = ' ';
    s.attrs[i] = CellAttr{};
  }
  // Cell 0 carries both flags as the start of the attribute runs; check_planes exempts it for that
  // reason.
  s.attrs[0].has_char = s.attrs[0].has_word = true;
}

void EditTest::line_format(uint8_t id, std::vector<Pair> pairs, uint8_t flags) {
  // A format of the same id is replaced.
  std::vector<uint8_t> rec = {static_cast<uint8_t>(3 + 2 * pairs.size()), flags, id};
  for (const Pair& p : pairs) {
    rec.push_back(static_cast<uint8_t>(p.col));
    rec.push_back(static_cast<uint8_t>(p.kind));
  }
  // The whole table is rebuilt on each call. Records are packed from byte 1, so an 11-byte format
  // is followed by the next at byte 12, and the final byte is never written and stays zero.
  g_formats[id] = rec;
  auto& lf = t().line_formats;
  lf.fill(0);
  size_t at = 1;
  for (const auto& [key, bytes] : g_formats) {
    for (uint8_t b : bytes)
      if (at + 1 < lf.size()) lf[at++] = b;
  }
}

void EditTest::text_row_set(int row, const std::string& text, uint8_t format, uint16_t line,
                            uint8_t sub) {
  RowRecord& r = text_row(row);
  r.NonText = false;
  r.LineFormatId = format;
  r.LineNumber = line;
  r.SubNumber = sub;
  r.LineSpacing = 2;
  write(row, text);
}

// Replaces the row's codes and display but leaves its attributes. '@' takes up no cell: "ab@c"
// puts the cursor on the c in column 2. Text beyond the row's width is dropped.
void EditTest::write(int row, const std::string& text) {
  const int start = (row - 1) * t().numCols;
  for (int c = 0; c < t().numCols; ++c) {
    m().ps[start + c] = 0;
    t().display[start + c] = ' ';
  }
  int c = 0;
  for (char ch : text) {
    if (ch == '@') {
      MoveTextCursor(start + c);
      continue;
    }
    if (c >= t().numCols) break;
    const uint8_t code = code_of(ch);
    m().ps[start + c] = code;
    t().display[start + c] = edit_display_of(code);
    ++c;
  }
}

// Reads a row back in the notation of write. Output ends after the last code or the cursor,
// whichever is later, so A, null, B with the cursor in column 4 gives "A~B~@".
std::string EditTest::view(int row) {
  const int start = (row - 1) * t().numCols;
  std::string s;
  int keep = 0;
  for (int c = 0; c < t().numCols; ++c) {
    if (t().TextCursor == start + c) {
      s.push_back('@');
      keep = static_cast<int>(s.size());
    }
    s.push_back(char_of(m().ps[start + c]));
    if (m().ps[start + c] != 0) keep = static_cast<int>(s.size());
  }
  s.resize(keep);
  return s;
}

// Rows count from 1 and columns from 0: row 5, column 4 on an 80-column screen is cell 324, and
// the two functions below undo this.
void EditTest::cursor_at(int row, int col) { MoveTextCursor((row - 1) * t().numCols + col); }
int EditTest::cursor_row() { return t().TextCursor / t().numCols + 1; }
int EditTest::cursor_col() { return t().TextCursor % t().numCols; }

// Taking the list also empties it, so each call reports just the errors since the last one.
std::vector<int> EditTest::errors() {
  std::vector<int> e;
  e.swap(g_errors);
  return e;
}

std::vector<uint8_t> EditTest::aids() {
  // No read is pending in these tests, so each reply leaves its AID waiting.
  std::vector<uint8_t> a;
  // At most one AID can be waiting. Clearing it here lets the next key be seen separately.
  if (t().modes.AidWaiting) a.push_back(t().PendingAid);
  t().modes.AidWaiting = false;
  t().PendingAid = 0;
  return a;
}

// Expects every undo level to be closed, then stops at the first cell whose display does not match
// its code.
void EditTest::check_planes() {
  EXPECT_EQ(UndoDepth(), 0);
  for (int i = 0; i < t().size; ++i) {
    const uint8_t code = m().ps[i];
    ASSERT_EQ(t().display[i], edit_display_of(code))
        << "cell " << i << " (row " << i / t().numCols + 1 << " col " << i % t().numCols
        << ") code " << int(code);
    if (code == 0) {
      const CellAttr& a = t().attrs[i];
      // Only the cell after a right margin may carry a run's end mark.
      if (i == 0 || !(a.has_char || a.has_word)) continue;
      const int row = i / t().numCols + 1;
      // Null cells with explicit marks are accepted in one place, directly after the row's right
      // margin.
      EXPECT_EQ(i, RightMarginPos(row) + 1) << "explicit marks on a null cell " << i;
    }
  }
}

}  // namespace edittest
