// The text-mode test fixture: a fresh session model and text state per
// test, builders for the host's text structured fields, and a small
// document page fed to the parser as real structured-field bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "s5250.h"
#include "session_fixture.h"
#include "testsupport.h"
#include "text.h"

namespace texttest {

using Bytes = std::vector<uint8_t>;

using nbtest::hex;
std::string to_hex(const Bytes& b);
Bytes ebc(const std::string& ansi);
Bytes cat(std::initializer_list<Bytes> parts);

// A structured field: its length, class 0xD9, the type, then the body.
Bytes sf(uint8_t type, const Bytes& body);
// A Write Text Screen row record: header fields and row data.
struct Row {
  int row = 0;
  uint8_t flags2 = 0, flags3 = 0, flags6 = 0;
  uint16_t line = 0;
  uint8_t sub = 0, indent1 = 0, indent2 = 0, format = 0;
  Bytes data;
};
Bytes row_record(const Row& r);
// Write Text Screen with a cursor (row and column 1-based).
Bytes wts(uint8_t b5, uint8_t b6, uint8_t control, int crow, int ccol,
          const std::vector<Row>& rows);
// A host record: Clear Unit (or Clear Unit Alternate when wide), then Write
// Structured Field with the fields.
Bytes text_record(const Bytes& fields, uint8_t opcode = kOpPut, bool wide = false);

// The page: a pitch table, a text screen format with status row and scale
// line, one line format (left margin 5, tab stop 10, right margin 70, pitch
// 1), and three text rows of a paragraph; the keyboard unlocked, the cursor
// on row 3 column 5.
Bytes page_fields();

class TextTest : public nbtest::SessionTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The fields through the parser directly.
  int parse(const Bytes& fields);
  // The fields in a host record through the interpreter; the response the
  // interpreter queued (empty when none).
  Bytes interpret(const Bytes& fields, uint8_t opcode = kOpPut, bool wide = false);
  void load_page();
  // Text codes of a row as ANSI (nulls as '~', attribute codes as '@').
  std::string row_codes(int row);
  TextState& t() { return text_state(); }
  S5250Model& m() { return s5250_model(); }
};

}  // namespace texttest
