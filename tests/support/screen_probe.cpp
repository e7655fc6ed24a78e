/*
 * Reads the session's global model and conversation state without changing either, for tests to
 * poll.
 */
#include "screen_probe.h"

#include <cstdint>

#include "s5250.h"
#include "s5250conv.h"

namespace nbtest {

std::string screen_text() {
  const S5250Model& m = s5250_model();
  std::string out;
  // Bounded by both the screen size and the buffer, so a short `ps` gives shorter text. No line
  // breaks are added between rows.
  for (int i = 0; i < m.rows * m.columns && i < static_cast<int>(m.ps.size()); ++i) {
    const uint8_t c = m.host_to_pc[m.ps[static_cast<size_t>(i)]];
    out += c < 32 ? ' ' : static_cast<char>(c);
  }
  return out;
}

bool input_ready() {
  const ConvState& c = conv_state();
  const S5250Model& m = s5250_model();
  return c.state == kConvSend && m.invited && c.host_turn && !c.awaiting_startup && !m.keyboard_inhibited &&
         m.field_count > 0;
}

}  // namespace nbtest
