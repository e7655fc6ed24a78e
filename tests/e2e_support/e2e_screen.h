// The operator's side of an end-to-end session, for tests: the screen as
// text, typing into fields, AID keys, waiting until the host invites input,
// and the sign-on walk with hostsim's demonstration user.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace e2e {

// Screen row `r` (1-based) through the display's table, control bytes as
// blanks, trailing blanks cut.
std::string row(int r);
bool screen_has(const std::string& text);

// Field `field` cleared and typed with `text` (cut at the field's end),
// marked modified, as the operator leaves it.
void fill(int field, const std::string& text);
// An AID key: the keyboard locks until the host answers.
void press(uint8_t aid);

// The host has given the turn and invited input.
bool input_invited();
// The session is over: reset and disconnected.
bool session_ended();
// Runs `idle` until `ready` holds (true) or the session has ended or
// `passes` idle passes are used up (false).
bool until_input(const std::function<void()>& idle, int passes,
                 const std::function<bool()>& ready = input_invited);

// hostsim's demonstration user and password from its settings file.
struct SignOn {
  std::string user, password;
};
bool demo_sign_on(const std::string& settings_path, SignOn& out);
// The sign-on screen's two fields typed and Enter pressed.
void sign_on(const std::string& user, const std::string& password);

}  // namespace e2e
