// nb400dspwalk: the display emulator nb400dsp run without a window system,
// driven as a person would drive it: it starts exactly as the program does
// (same start-up, same message loop), then types the sign-on of hostsim's
// demo user, walks the menu to the data entry screen and back, closes the
// window (the exit question answered Yes),
// prints each screen in the replay tool's dump format and writes a PNG of
// the session window. Arguments: the PNG path (default nb400dsp.png in the
// current directory) and the settings file hostsim.ini (default: beside the
// program). Exit status 0 when the walk completed.
#include <cstdio>
#include <iostream>
#include <string>

#include "dsp.h"
#include "hostsim.h"
#include "s5250.h"
#include "s5250conv.h"
#include "screendump.h"
#include "win/dirs.h"
#include "win/task.h"
#include "win/testing.h"
#include "win/testing_dialogs.h"
#include "win/time.h"

namespace {

struct Walk {
  int step = 0;
  DWORD since = 0;
  std::string user, password, png;
  bool failed = false;
  std::string why;
} g_walk;

std::string screen_text() {
  const S5250Model& m = s5250_model();
  std::string out;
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

void dump(const char* title) {
  std::cout << "# " << title << "\n";
  dump_screen(std::cout);
  std::cout.flush();
}

// One walk step per screen: waits for the screen named, then types.
struct Step {
  const char* wait_for;
  const char* title;
  void (*keys)();
};

void key(UINT vk) { nbwin::testing::key_press(vk); }
void type(const std::string& s) { nbwin::testing::type_text(s.c_str()); }

const Step kSteps[] = {
    {"Sign On", "sign-on", [] {
       type(g_walk.user);
       key(VK_TAB);
       type(g_walk.password);
       key(VK_RETURN);
     }},
    {"Main Menu", "main menu", [] {
       type("1");
       key(VK_RETURN);
     }},
    {"Order Entry", "data entry", [] { key(VK_F3); }},
    {"Main Menu", "back at the main menu", [] {
       nbwin::testing::snapshot_png(dsp_state().session, g_walk.png, false);
       // The window is closed as a person closes it: the exit question
       // answered Yes ends the host session.
       nbwin::testing::on_next_modal([](HWND dlg) { nbwin::testing::dlg_click(dlg, 100); });
       PostMessage(dsp_state().session, WM_CLOSE, 0, 0);
     }},
};
constexpr int kStepCount = sizeof kSteps / sizeof kSteps[0];

void on_pass() {
  Walk& w = g_walk;
  const DWORD now = GetTickCount();
  if (!w.since) w.since = now;
  if (w.step < kStepCount) {
    if (input_ready() && screen_text().find(kSteps[w.step].wait_for) != std::string::npos) {
      dump(kSteps[w.step].title);
      kSteps[w.step].keys();
      ++w.step;
      w.since = now;
    }
  }
  if (w.step < kStepCount && now - w.since > 10000) {
    w.failed = true;
    w.why = std::string("no screen \"") + kSteps[w.step].wait_for + "\"";
    w.step = kStepCount;
    dsp_state().quiet_close = true;
    PostMessage(dsp_state().session, WM_CLOSE, 0, 0);
  }
}

// What the program said in message boxes: headless, nobody sees them.
void print_boxes() {
  for (const auto& b : nbwin::testing::message_boxes())
    std::cerr << "nb400dspwalk: message \"" << b.text << "\"\n";
}

}  // namespace

int main(int argc, char** argv) {
  g_walk.png = argc > 1 ? argv[1] : "nb400dsp.png";
  const std::string ini = argc > 2 ? argv[2] : hs_settings_path(nbwin::dirs::program_dir());
  HsSettings settings;
  if (!hs_load_settings(ini, settings) || settings.demo_user.empty()) {
    std::cerr << "nb400dspwalk: " << ini << " names no demo user\n";
    return 1;
  }
  g_walk.user = settings.demo_user;
  g_walk.password = settings.users[settings.demo_user];
  char name[] = "nb400dsp";
  char* args[] = {name, nullptr};
  NbStartInfo info{};
  NbStartProgram(1, args, &info);
  if (!DspStartProgram(info.instance, info.prev_instance, info.cmd_line, info.cmd_show)) {
    print_boxes();
    std::cerr << "nb400dspwalk: the session did not start\n";
    NbEndProgram();
    return 1;
  }
  dsp_set_pass_hook(&on_pass);
  RunMessageLoop();
  NbEndProgram();
  print_boxes();
  if (g_walk.failed) {
    std::cerr << "nb400dspwalk: " << g_walk.why << "\n";
    return 1;
  }
  std::cout << "# window written to " << g_walk.png << "\n";
  return 0;
}
