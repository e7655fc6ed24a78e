// nb400demo: runs one display session end to end with no window system:
// the engine's conversation over the demonstration adapter (binding id 99)
// to hostsim in-process. It signs on with the demo user of hostsim's
// settings, walks the menu to the data entry screen, enters an order and
// ends the session, printing each screen in the replay tool's dump format.
// Until the keyboard functions exist, fields are filled through the screen
// model. Exit status 0 when the walk completed, 1 when it did not.
#include <iostream>
#include <string>

#include "bindcomm.h"
#include "hostsim.h"
#include "kernel/dirs.h"
#include "s5250.h"
#include "s5250conv.h"
#include "s5250host.h"
#include "screendump.h"
#include "win/module.h"
#include "win/testing_kernel.h"

namespace {

void dump(const std::string& title) {
  std::cout << "# " << title << "\n";
  dump_screen(std::cout);
  std::cout.flush();
}

void step() {
  nbwin::testing::advance_clock(1);
  PumpConversation();
}

// Runs the conversation until the host has given the turn and invited input.
bool until_input() {
  for (int i = 0; i < 1000; ++i) {
    step();
    const ConvState& c = conv_state();
    if (c.state == kConvSend && s5250_model().invited && c.host_turn && !c.awaiting_startup) return true;
    if (c.state == kConvReset && !c.connected) return false;
  }
  return false;
}

void fill(int field, const std::string& text) {
  S5250Model& m = s5250_model();
  if (field >= m.field_count) return;
  const int start = s5250_field_start(m, field), end = s5250_field_end(m, field);
  for (int c = start; c <= end; ++c) m.ps[c] = 0x00;
  for (size_t i = 0; i < text.size() && start + static_cast<int>(i) <= end; ++i)
    m.ps[start + static_cast<int>(i)] = AsciiToHost(static_cast<uint8_t>(text[i]));
  s5250_field(m, field)[kFeFfw1] |= kFfwMdt;
  m.fields_modified = true;
}

bool press(uint8_t aid) {
  S5250Model& m = s5250_model();
  s5250_lock_keyboard(m);
  m.aid = aid;
  return until_input();
}

int fail(const char* why) {
  std::cerr << "nb400demo: " << why << "\n";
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
  ctx.ui.warning = [](const char* text) { std::cerr << "nb400demo: " << text << "\n"; };
  ctx.ui.comm_dialog = [](CommDialog) {
    std::cout << "E communication error: " << host_text(conv_state().comm.information_text ? conv_state().comm.information_text : conv_state().comm.operation_text) << "\n";
  };
  s5250_model().config.appc = true;
  s5250_reset_model();
  conv_reset_all();
  if (!AllocReceiveBuffers()) return fail("no receive buffer");
  ResetPresentationSpace();
  if (!LoadAdapterLibrary(99)) return fail("the demonstration adapter is not bound");

  conv_state().connected = true;
  if (!until_input()) return fail("no sign-on screen");
  dump("sign-on");
  fill(0, user);
  fill(1, password);
  if (!press(0xF1)) return fail("sign-on not answered");
  dump("main menu");
  fill(0, "1");
  if (!press(0xF1)) return fail("menu not answered");
  dump("data entry");
  fill(0, "Smith");
  fill(1, "0000019");
  fill(2, "5");
  fill(3, "1250");
  fill(4, "ABC");
  fill(5, "20260115");
  if (!press(0xF1)) return fail("data entry not answered");
  dump("order added");
  if (!press(0x33)) return fail("F3 not answered");
  fill(0, "90");
  if (!press(0xF1)) return fail("sign-off not answered");
  dump("signed off");
  conv_state().connected = false;
  for (int i = 0; i < 100 && conv_state().state != kConvReset; ++i) step();
  std::cout << (conv_state().state == kConvReset ? "# session ended\n" : "# session did not end\n");
  UnloadAdapterLibrary();
  return conv_state().state == kConvReset ? 0 : 1;
}
