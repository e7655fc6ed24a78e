// The operator's side of an end-to-end session, for tests: reads and types
// the screen model directly, as the keyboard would leave it.
#include "e2e_screen.h"

#include "hostsim.h"
#include "s5250.h"
#include "s5250conv.h"

namespace e2e {

std::string row(int r) {
  const S5250Model& m = s5250_model();
  std::string s;
  for (int c = 0; c < m.columns; ++c) {
    // Rows count from 1 but cells from 0: with 80 columns, row 2 starts at cell 80.
    const uint8_t t = m.host_to_pc[m.ps[(r - 1) * m.columns + c]];
    s.push_back(t < 0x20 ? ' ' : static_cast<char>(t));
  }
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

bool screen_has(const std::string& text) {
  for (int r = 1; r <= s5250_model().rows; ++r)
    if (row(r).find(text) != std::string::npos) return true;
  return false;
}

void fill(int field, const std::string& text) {
  S5250Model& m = s5250_model();
  const int start = s5250_field_start(m, field);
  const int end = s5250_field_end(m, field);
  // The end cell belongs to the field. Clearing it all first keeps the tail of a longer earlier
  // entry from surviving behind a shorter text.
  for (int c = start; c <= end; ++c) m.ps[c] = 0x00;
  for (size_t i = 0; i < text.size() && start + static_cast<int>(i) <= end; ++i)
    m.ps[start + static_cast<int>(i)] = AsciiToHost(static_cast<uint8_t>(text[i]));
  // Without the modified bit a read of modified fields would leave this field out of the reply.
  s5250_field(m, field)[kFeFfw1] |= kFfwMdt;
  m.fields_modified = true;
}

void press(uint8_t aid) {
  S5250Model& m = s5250_model();
  s5250_lock_keyboard(m);
  m.aid = aid;
}

bool input_invited() {
  const ConvState& c = conv_state();
  return c.state == kConvSend && s5250_model().invited && c.host_turn && !c.awaiting_startup;
}

bool session_ended() { return conv_state().state == kConvReset && !conv_state().connected; }

bool until_input(const std::function<void()>& idle, int passes, const std::function<bool()>& ready) {
  // `idle` runs before the first check, so even a condition that already holds costs one pass.
  // `ready` is asked before the end of the session, so a pass that brings both counts as success;
  // zero passes give false at once.
  for (int i = 0; i < passes; ++i) {
    idle();
    if (ready()) return true;
    if (session_ended()) return false;
  }
  return false;
}

bool demo_sign_on(const std::string& settings_path, SignOn& out) {
  HsSettings s;
  if (!hs_load_settings(settings_path, s)) return false;
  out.user = s.demo_user;
  out.password = s.users[out.user];
  return true;
}

void sign_on(const std::string& user, const std::string& password) {
  // Relies on the sign-on screen having the user as field 0 and the password as field 1.
  fill(0, user);
  fill(1, password);
  press(0xF1);
}

}  // namespace e2e
