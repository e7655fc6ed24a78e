// The fixture of the text-mode handler tests: a page fed to the parser as
// host field bytes (tables, format with status row and scale line, one line
// format, four text rows, a pending Read Text Screen), the handlers
// installed, and the trace lines captured.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "text_fixture.h"
#include "texthnd.h"

namespace texthandlers {

using texttest::Bytes;
using texttest::cat;
using texttest::ebc;
using texttest::Row;
using texttest::sf;
using texttest::wts;

inline std::vector<std::string>& traces() {
  static std::vector<std::string> lines;
  return lines;
}

// A host table field: id, then the entries as they stand.
inline Bytes table(uint8_t type, uint8_t id, const Bytes& entries) {
  return sf(type, cat({{id}, entries}));
}
// One command key entry: key id, action, prompt text.
inline Bytes command_key(uint8_t key, uint8_t action, const std::string& text = "") {
  const Bytes t = ebc(text);
  return cat({{static_cast<uint8_t>(t.size() + 3), key, action}, t});
}
// One message table entry.
inline Bytes message(uint8_t code, const std::string& text) {
  const Bytes t = ebc(text);
  return cat({{static_cast<uint8_t>(t.size() + 3), 0x00, code}, t});
}
// One audit window entry.
inline Bytes audit(uint8_t code, const std::string& text) {
  const Bytes t = ebc(text);
  return cat({{static_cast<uint8_t>(t.size() + 2), code}, t});
}
inline Bytes read_text_screen() { return sf(0x32, {0x00, 0x80, 0x00, 0x00}); }

// Left margin column 5, tab stop 10, right margin 70, pitch 1 (1-based).
inline Bytes scale_line() {
  return sf(0x35, {0x00, 0x00, 0x00, 0x00, 0x0B, 0x00, 0x01, 5, 1, 10, 3, 70, 2, 1, 12});
}

// Rows 3-6 of the page, single-spaced (two half lines each).
inline std::vector<Row> page_rows() {
  return {{.row = 3, .flags3 = 2, .line = 1, .format = 1, .data = ebc("    The quick brown fox")},
          {.row = 4, .flags3 = 2, .line = 2, .format = 1, .data = ebc("    jumps over")},
          {.row = 5, .flags3 = 2, .line = 3, .format = 1, .data = ebc("    the lazy dog.")},
          {.row = 6, .flags3 = 2, .line = 4, .format = 1, .data = ebc("    Amen")}};
}

class Text3Test : public texttest::TextTest {
 protected:
  static void trace_into_list(void*, const char* a, const char* b) {
    traces().push_back(std::string(a) + b);
  }
  static constexpr TextHandlerPorts kTracePorts = {.trace_text = &trace_into_list};
  void SetUp() override {
    TextTest::SetUp();
    traces().clear();
    text_handler_connect_ports(&kTracePorts, nullptr);
    text_install_handlers();
  }
  void TearDown() override {
    text_handler_connect_ports(nullptr, nullptr);
    TextTest::TearDown();
  }

  // The page with the given extra tables in front; the cursor on row 3
  // column 5 (1-based), the keyboard unlocked, a read pending.
  void load(const Bytes& tables = {}, const std::vector<Row>& rows = page_rows()) {
    ASSERT_EQ(parse(cat({tables,
                         sf(0x3A, cat({{0x00, 0x05}, ebc("10  ")})),
                         sf(0x34, {0x00, 0x00, 0xC0}),
                         scale_line(),
                         wts(0x80, 0x20, 0x08, 3, 5, rows),
                         read_text_screen()})),
              0);
    ASSERT_FALSE(IsKeyboardLocked());
  }
  // The host took the reply: the keyboard unlocks, a new read waits.
  void read_again() {
    ResetTextRecord();
    ASSERT_EQ(parse(cat({sf(0x36, {0x00, 0x80, 0x00, 0x08}), read_text_screen()})), 0);
  }

  static int pos(int row, int col) { return (row - 1) * text_state().numCols + col; }
  void cursor_to(int row, int col) { MoveTextCursor(pos(row, col)); }
  int crow() { return t().TextCursor / t().numCols + 1; }
  int ccol() { return t().TextCursor % t().numCols; }

  int local(uint8_t id) { return DispatchTextKey(TextKey{kTextKeyLocal, id, 0, 0}); }
  int aid(uint8_t a) { return DispatchTextKey(TextKey{kTextKeyAid, a, 0, 0}); }
  void type(const std::string& s) {
    for (uint8_t c : ebc(s)) DispatchTextKey(TextKey{kTextKeyData, c, 0, 0});
  }

  // The AID of the text record waiting to be sent, 0 when none.
  int reply_aid() {
    const auto r = TextRecord();
    return r.size() > 12 ? r[12] : 0;
  }
  Bytes record() {
    const auto r = TextRecord();
    return Bytes(r.begin(), r.end());
  }
  // Display characters of a row (trailing blanks kept), as ANSI.
  std::string display(int row, int from = 0, int count = -1) {
    std::string s;
    if (count < 0) count = t().numCols - from;
    for (int c = from; c < from + count; ++c) s.push_back(static_cast<char>(t().display[pos(row, c)]));
    return s;
  }
  // The error number of the last "Operator error" trace line, 0 when none.
  int last_error() {
    for (auto it = traces().rbegin(); it != traces().rend(); ++it) {
      if (it->rfind("Operator error ", 0) == 0) return std::atoi(it->c_str() + 15);
    }
    return 0;
  }
};

}  // namespace texthandlers
