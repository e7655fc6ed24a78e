// The session's clipboard on the X11 desktop under a private Xvfb: text
// copied in a session signed on to hostsim is pasted by xclip, and text
// xclip serves is pasted into the session's field and reaches the host.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "screen_probe.h"
#include "dsp.h"
#include "dsp_loop.h"
#include "dsp_clip.h"
#include "hostsim.h"
#include "profile.h"
#include "s5250.h"
#include "s5250conv.h"
#include "s5250host.h"
#include "s5250kbd.h"
#include "s5250pnt.h"
#include "telnet.h"
#include "tn_host.h"
#include "testsupport.h"
#include "win/dirs.h"
#include "win/testing.h"
#include "win/testing_dialogs.h"
// Last: Xlib defines None and Bool.
#include "xsession.h"

namespace {

using nbtest::screen_text;
using nbtest::input_ready;

namespace fs = std::filesystem;

// Takes the display program through a real sign-on in this process, then trades clipboard text
// with a separate xclip process. One X server is started for the suite, while each test gets its
// own configuration folder, host listener and session at the main menu. The program keeps its
// state in globals, so SetUp resets them before the start, and TearDown ends the session before it
// stops the listener the session talks to.
void write_file(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class ClipX11 : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string why;
    ASSERT_TRUE(xtest::start_server(why)) << why;
  }
  void SetUp() override {
    dsp_reset();
    host_reset_context();
    profile_reset();
    const std::string cfg = nbwin::dirs::user_dir() + "/cfg";
    fs::create_directories(cfg);
    // WIN.INI gives the folder as the program names it, C:\WINDOWS\cfg, while the test writes to
    // cfg under the user directory. Both must mean the same place, or nb400.ini is not found.
    write_file(nbwin::dirs::user_dir() + "/WIN.INI", "[Nimbo!AS400]\r\nConfigDir=C:\\WINDOWS\\cfg\r\n");
    ASSERT_TRUE(hs_load_settings(NB_SOURCE_DIR "/hostsim/hostsim.ini", settings_));
    server_ = nbtest::start_tn_host(settings_);
    ASSERT_NE(server_, nullptr);
    // Written only after the listener has started, because the port in it is read from the running
    // server.
    write_file(cfg + "/nb400.ini",
               "[Common]\r\nDevList=1\r\n[Device1]\r\nDevType=Display\r\nTitle=Device 1\r\nCommBindingID=50\r\n"
               "TCPHost=127.0.0.1\r\nTCPPort=" +
                   std::to_string(hs_tn_port(server_)) +
                   "\r\nActive=Yes\r\nScreenSize=80x24\r\nColorCap=Color\r\nColorTable=Table0\r\n");
    ASSERT_EQ(DspStartProgram(GetModuleHandle(nullptr), 0, const_cast<LPSTR>(""), SW_SHOWNORMAL), 1);
    ASSERT_TRUE(until_screen("Sign On")) << screen_text();
    SetFocus(dsp_state().session);
    nbwin::testing::type_text(settings_.demo_user.c_str());
    nbwin::testing::key_press(VK_TAB);
    nbwin::testing::type_text(settings_.users[settings_.demo_user].c_str());
    nbwin::testing::key_press(VK_RETURN);
    ASSERT_TRUE(until_screen("Main Menu")) << screen_text();
  }
  void TearDown() override {
    if (!dsp_state().cleaned_up && dsp_state().control) {
      ShutdownSession();
      ReleaseResources();
    }
    MSG msg;
    // Other leftovers are delivered, but a quit message is dropped so that it cannot end the next
    // test's loop.
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE))
      if (msg.message != WM_QUIT) DispatchMessage(&msg);
    if (server_) hs_tn_stop(server_);
  }
  bool run_until(const std::function<bool()>& done) {
    return nbtest::run_dsp_until(done, 10, 200);
  }
  bool until_screen(const char* text) {
    return run_until([&] { return input_ready() && screen_text().find(text) != std::string::npos; });
  }

  nbtest::ScopedWinDir win_;
  HsSettings settings_;
  HsTnServer* server_ = nullptr;
};

TEST_F(ClipX11, CopyInTheSessionPastesWithXclip) {
  SessionProfile& p = profile_state().profile;
  p.copy_prompt = false;
  p.copy_type = kCopyText;
  p.copy_opt = kCopyOptCr;
  PaintState& ps = paint_state();
  // Marks are zero-based and include both ends: columns 5 to 17 are 13 cells, so the second line
  // keeps the blank after "with".
  ps.mark_r1 = 4;
  ps.mark_r2 = 5;
  ps.mark_c1 = 5;
  ps.mark_c2 = 17;
  ToggleMarkRect();
  ASSERT_TRUE(CopyToClipboard(dsp_state().session));
  const xtest::Run out = xtest::run_tool({"xclip", "-o", "-selection", "clipboard", "-t", "UTF8_STRING"});
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(out.out, "1. Data entry\n2. Work with \n");
}

TEST_F(ClipX11, TextXclipServesIsPastedIntoTheField) {
  // Something of ours on the clipboard first, which xclip's takes over.
  ASSERT_TRUE(CopyToClipboard(dsp_state().session));
  const int pid = xtest::start_tool({"xclip", "-i", "-quiet", "-selection", "clipboard"}, "1");
  ASSERT_TRUE(xtest::loop_until([] {
    // The test's own copy already put text there, so the format alone would be true at once; the
    // changed owner shows that xclip has taken over.
    return GetClipboardOwner() != dsp_state().session && IsClipboardFormatAvailable(CF_TEXT) != FALSE;
  }));
  profile_state().profile.paste_prompt = false;
  ASSERT_TRUE(PasteFromClipboard());
  xtest::stop_tool(pid);
  // Paste only queues keys. The field is complete when the queue is empty and no key is left in
  // vKEY.
  ASSERT_TRUE(run_until([] { return kbd_typeahead_count() == 0 && !kbd_state().vKEY.cls; }));
  const S5250Model& m = s5250_model();
  EXPECT_EQ(m.host_to_pc[m.ps[19 * 80 + 6]], '1');
  SetFocus(dsp_state().session);
  nbwin::testing::key_press(VK_RETURN);
  EXPECT_TRUE(until_screen("Order Entry")) << screen_text();
}

}  // namespace
