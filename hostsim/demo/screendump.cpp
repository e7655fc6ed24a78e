// The screen dump of the replay tool's format.
#include "screendump.h"

#include <cstdio>
#include <string>

#include "s5250.h"
#include "win/codepage.h"

// Turns the shared display model into text: screen cells go from host code through the PC table to
// UTF-8, and the cursor and field lines follow from the same model.
void dump_screen(std::ostream& out) {
  S5250Model& m = s5250_model();
  out << "SCREEN " << m.rows << " " << m.columns << "\n";
  for (int r = 0; r < m.rows; ++r) {
    std::string line = "|";
    for (int c = 0; c < m.columns; ++c) {
      const int i = r * m.columns + c;
      const uint8_t t = m.host_to_pc[m.ps[i]];
      // All three low attribute bits set mark a non-display cell, so a password typed there stays
      // out of the dump.
      const bool hidden = (m.attribute_plane[i] & 0x07) == 0x07;
      if (t < 0x20 || hidden) line.push_back(' ');
      else nbwin::cp::append_utf8(line, nbwin::cp::ansi_to_unicode(t));
    }
    out << line << "|\n";
  }
  out << "CURSOR " << s5250_row_of(m, m.cursor) << " " << s5250_col_of(m, m.cursor) << "\n";
  out << "FIELDS " << m.field_count << "\n";
  for (int i = 0; i < m.field_count; ++i) {
    const uint8_t* e = s5250_field(m, i);
    const int start = s5250_field_start(m, i);
    // Both ends are inclusive: cells 85 to 89 give 89 - 85 + 1 = 5.
    const int length = s5250_field_last_cell(m, i) - start + 1;
    char buf[96];
    std::snprintf(buf, sizeof buf, "FIELD %d %d %d %02x %02x %02x\n", s5250_row_of(m, start),
                  s5250_col_of(m, start), length, e[kFeFfw1], e[kFeFfw2], e[kFeFlags]);
    out << buf;
  }
}
