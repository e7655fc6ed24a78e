// nb400demo: runs one display session end to end with no window system:
// the engine's conversation over the demonstration adapter (binding id 99)
// to hostsim in-process. It signs on with the demo user of hostsim's
// settings, walks the menu to the data entry screen, enters an order and
// ends the session, printing each screen in the replay tool's dump format.
// Every field is typed and every key pressed as a user would, through the
// platform's input queue into a session window whose keys go through the
// default keyboard map kb101.us; the engine builds the inbound records from
// what was typed. Exit status 0 when the walk completed, 1 when it did not.
#include <cstdio>
#include <iostream>
#include <string>

#include "bindcomm.h"
#include "hostsim.h"
#include "s5250.h"
#include "s5250conv.h"
#include "s5250host.h"
#include "s5250kbd.h"
#include "screendump.h"
#include "session.h"
#include "sessionkeys.h"
#include "win/dirs.h"
#include "win/module.h"
#include "win/testing_kernel.h"

namespace {

std::string g_error;  // why the walk stopped, when a key or the host refused it

void dump(const std::string& title) {
  std::cout << "# " << title << "\n";
  dump_screen(std::cout);
  std::cout.flush();
}

// The session's idle work: the keys waiting, then the conversation.
void step() {
  nbwin::testing::advance_clock(1);
  session_keys_run();
  PumpConversation();
}

// Runs the conversation until the host has given the turn and invited input.
bool until_input() {
  for (int i = 0; i < 1000; ++i) {
    step();
    const ConvState& c = conv_state();
    if (c.state == kConvSend && s5250_model().invited && c.host_turn && !c.awaiting_startup &&
        !s5250_model().keyboard_inhibited)
      return true;
    if (c.state == kConvReset && !c.connected) return false;
  }
  return false;
}

// An operator error on the error row stops the walk: the keys were refused.
bool keys_taken() {
  if (!(s5250_state_word(s5250_model()) & kStOperatorError)) return true;
  char code[8];
  std::snprintf(code, sizeof code, "%04X", kbd_state().shown_error);
  g_error = std::string("operator error ") + code;
  return false;
}

bool type(const std::string& text) {
  session_key_type(text);
  session_keys_run();
  return keys_taken();
}

bool key(const char* name) {
  unsigned mods = 0;
  uint16_t code = 0;
  if (!session_key_parse(name, mods, code)) {
    g_error = std::string("no key ") + name;
    return false;
  }
  session_key_press(mods, code);
  session_keys_run();
  return keys_taken();
}

// An AID key: the keyboard locks and the conversation sends what was typed;
// true when the host answered with its next screen.
bool press(const char* name) { return key(name) && until_input(); }

int fail(const char* why) {
  std::cerr << "nb400demo: " << why;
  if (!g_error.empty()) std::cerr << " (" << g_error << ")";
  std::cerr << "\n";
  return 1;
}

}  // namespace

int main() {
  nbwin::testing::fake_clock(1000, 0);
  HsSettings settings;
  if (!hs_load_settings(hs_settings_path(nbwin::dirs::program_dir()), settings))
    return fail("hostsim.ini cannot be read");
  const std::string user = settings.demo_user;
  if (user.empty() || !settings.users.count(user)) return fail("hostsim.ini names no demo user");
  const std::string password = settings.users[user];

  HostContext& ctx = host_context();
  ctx.language = LoadLibrary("nb400lng.us");
  ctx.tables = LoadLibrary("nb400comm.res");
  ctx.session_title = "Session A";
  ctx.device = 1;
  static constexpr HostUiPorts kConsoleUi = {
      .warning = [](void*, const char* text) { std::cerr << "nb400demo: " << text << "\n"; },
      .comm_dialog =
          [](void*, CommDialog) {
            const CommRecord& e = conv_state().comm;
            std::cout << "E communication error: "
                      << host_text(e.information_text ? e.information_text : e.operation_text) << "\n";
          },
  };
  host_connect_ui(&kConsoleUi, nullptr);
  s5250_model().config.appc = true;
  session_reset();
  session_connect(nullptr, nullptr);
  if (!AllocReceiveBuffers()) return fail("no receive buffer");
  ResetPresentationSpace();
  if (!LoadAdapterLibrary(99)) return fail("the demonstration adapter is not bound");

  std::string why;
  if (!session_keys_open(why)) return fail(why.c_str());

  std::cout << "# fields typed and keys pressed through the default keyboard map kb101.us\n";
  conv_state().connected = true;
  if (!until_input()) return fail("no sign-on screen");
  dump("sign-on");
  if (!type(user) || !key("Tab") || !type(password)) return fail("sign-on not typed");
  if (!press("Enter")) return fail("sign-on not answered");
  dump("main menu");
  if (!type("1")) return fail("menu option not typed");
  if (!press("Enter")) return fail("menu not answered");
  dump("data entry");
  // Field Exit (the right Ctrl key) ends each field; the product code, full
  // and neither right-adjusted nor exit-required, moves on by itself.
  if (!type("Smith") || !key("RCtrl") || !type("0000019") || !key("RCtrl") || !type("5") ||
      !key("RCtrl") || !type("1250") || !key("RCtrl") || !type("ABC") || !type("20260115") ||
      !key("RCtrl"))
    return fail("order not typed");
  dump("order typed");
  if (!press("Enter")) return fail("data entry not answered");
  dump("order added");
  if (!press("F3")) return fail("F3 not answered");
  if (!type("90")) return fail("sign-off option not typed");
  if (!press("Enter")) return fail("sign-off not answered");
  dump("signed off");
  conv_state().connected = false;
  for (int i = 0; i < 100 && conv_state().state != kConvReset; ++i) step();
  std::cout << (conv_state().state == kConvReset ? "# session ended\n" : "# session did not end\n");
  UnloadAdapterLibrary();
  return conv_state().state == kConvReset ? 0 : 1;
}
