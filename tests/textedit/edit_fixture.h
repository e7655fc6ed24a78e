// The editor test fixture: a small text screen set up directly in the text
// state (narrow rows keep the row strings readable), rows written and read
// as strings, the operator errors and host replies the editor produced, and
// the plane invariants checked after every step.
//
// Row strings: printable characters are typed text (blank = 0x40), '~' a
// null cell, '|' line end, '>' tab, '}' indent tab, '^' hyphen, '#' the new
// paragraph code, '%' the 0x0C row end, '!' a protected code (0x07). '@'
// stands before the cell that holds the cursor. Trailing nulls are dropped.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "s5250.h"
#include "session_fixture.h"
#include "text.h"
#include "textedit.h"

namespace edittest {

struct Pair {
  int col;   // 1-based
  int kind;  // 1 left margin, 2 right margin, 3-9 tab stops, 11, 12
};

class EditTest : public nbtest::SessionTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A text screen of rows x cols: text rows first..last, prompt row below.
  void screen(int rows, int cols, int first, int last, int prompt);
  // Adds a line format (pairs in order).
  void line_format(uint8_t id, std::vector<Pair> pairs, uint8_t flags = 0);
  // Makes a row a text row with a format and line number and writes it.
  void text_row_set(int row, const std::string& text, uint8_t format = 1, uint16_t line = 0,
                    uint8_t sub = 0);
  // Writes a row's cells (and the cursor when the string holds '@').
  void write(int row, const std::string& text);
  std::string view(int row);
  void cursor_at(int row, int col);
  int cursor_row();
  int cursor_col();
  // The errors shown and the AIDs sent since the last call.
  std::vector<int> errors();
  std::vector<uint8_t> aids();
  // The three planes agree and no snapshot is left.
  void check_planes();

  TextState& t() { return text_state(); }
  S5250Model& m() { return s5250_model(); }
};

uint8_t code_of(char c);
char char_of(uint8_t code);

}  // namespace edittest
