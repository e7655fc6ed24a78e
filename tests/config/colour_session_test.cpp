// The colour editor on a real display session (the program in this process,
// headless, against hostsim's TN5250 server on loopback): an edited colour
// shows on the session window at once, is saved as a new table, and a new
// session of the device paints with it. Checked by the pixels painted.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "screen_probe.h"
#include "colour.h"
#include "dsp.h"
#include "dsp_loop.h"
#include "hostsim.h"
#include "profile.h"
#include "s5250.h"
#include "s5250conv.h"
#include "s5250host.h"
#include "s5250pnt.h"
#include "scheme.h"
#include "telnet.h"
#include "tn_host.h"
#include "toolbar.h"
#include "testsupport.h"
#include "win/dirs.h"
#include "win/profile.h"
#include "win/testing.h"
#include "win/testing_dialogs.h"

namespace t = nbwin::testing;
namespace fs = std::filesystem;

namespace {

using nbtest::screen_text;

void write_file(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Each test runs the whole program against its own server: SetUp writes the settings and starts
// the server, open_session starts the program, and stop ends it. The program's state lives in
// process-wide objects, so what one test leaves behind has to be reset before the next.
class ColourSession : public ::testing::Test {
 protected:
  void SetUp() override {
    t::reset_desktop();
    t::reset_dialogs();
    t::clear_message_boxes();
    dsp_reset();
    host_reset_context();
    profile_reset();
    cfg_ = nbwin::dirs::user_dir() + "/cfg";
    fs::create_directories(cfg_);
    write_file(nbwin::dirs::user_dir() + "/WIN.INI", "[Nimbo!AS400]\r\nConfigDir=C:\\WINDOWS\\cfg\r\n");
    ASSERT_TRUE(hs_load_settings(NB_SOURCE_DIR "/hostsim/hostsim.ini", settings_));
    // The server starts before nb400.ini is written because the port it listens on goes into
    // TCPPort.
    server_ = nbtest::start_tn_host(settings_);
    ASSERT_NE(server_, nullptr);
    write_file(cfg_ + "/nb400.ini",
               "[Common]\r\nDevList=1\r\n[Device1]\r\nDevType=Display\r\nTitle=Device 1\r\nCommBindingID=50\r\n"
               "TCPHost=127.0.0.1\r\nTCPPort=" + std::to_string(hs_tn_port(server_)) +
                   "\r\nActive=Yes\r\nScreenSize=80x24\r\nColorCap=Color\r\nColorTable=Table0\r\n");
  }
  void TearDown() override {
    // gtest runs TearDown even when SetUp stopped at a failed assertion, so the program may not
    // have started and server_ may still be null. The session ends before the server it talks to.
    stop();
    t::reset_dialogs();
    if (server_) hs_tn_stop(server_);
  }
  void stop() {
    // The guard passes over a program that has not started or is already cleaned up, so TearDown
    // can call this again after a test has done so itself.
    if (!dsp_state().cleaned_up && dsp_state().control) {
      ShutdownSession();
      ReleaseResources();
    }
  }
  bool run_until(const std::function<bool()>& done) {
    return nbtest::run_dsp_until(done);
  }
  void open_session() {
    ASSERT_EQ(DspStartProgram(GetModuleHandle(nullptr), 0, const_cast<LPSTR>(""), SW_SHOWNORMAL), 1);
    ASSERT_TRUE(dsp_state().session);
    ASSERT_TRUE(run_until([] { return screen_text().find("Sign On") != std::string::npos; })) << screen_text();
    // This predicate is true the first time it is called; it is there to handle the messages still
    // queued, not to wait for a condition.
    run_until([] { return t::run_until_idle(), true; });
  }
  // The middle of a blank cell near the bottom of the screen image.
  COLORREF blank_cell_pixel() {
    // Columns and rows count from 0, and the toolbar pushes the screen down. With cells of 8 by 16
    // and a toolbar of 30, the point is x = 2 * 8 + 4 = 20, y = 30 + 21 * 16 + 8 = 374. Pending
    // paints are handled first, or the pixel could be an old one.
    const PaintState& ps = paint_state();
    t::run_until_idle();
    return t::pixel(dsp_state().session, 2 * ps.cell_w + ps.cell_w / 2, ps.toolbar_h + 21 * ps.cell_h + ps.cell_h / 2);
  }
  CfgSession editor_session() const {
    const DspState& d = dsp_state();
    CfgSession s;
    s.session = d.session;
    s.language = d.language;
    s.config_dir = d.config_dir;
    s.program_dir = d.program_dir;
    s.language_code = d.language_code;
    s.caption = d.caption;
    return s;
  }

  nbtest::ScopedWinDir win_;
  std::string cfg_;
  HsSettings settings_;
  HsTnServer* server_ = nullptr;
};

}  // namespace

TEST_F(ColourSession, EditedColourShowsAtOnceIsSavedAndPaintsTheNextSession) {
  open_session();
  ASSERT_EQ(blank_cell_pixel(), RGB(0, 0, 0));  // the first table's background

  COLORREF live = 0;
  // Both dialog handlers are queued before the editor opens, because OpenColourEditor returns only
  // when its dialog has closed. They are used in order: this one for the editor, the next for the
  // dialog that its Save As click opens.
  t::on_next_modal([&](HWND dlg) {
    t::dlg_click(dlg, 301);  // the background
    t::dlg_click(dlg, 210);  // navy
    // Read while the editor is still open, so the colour must have reached the session window
    // before OK.
    live = blank_cell_pixel();
    t::dlg_click(dlg, kIdcColourSaveAs);
    t::dlg_click(dlg, kIdcColourOk);
  });
  t::on_next_modal([&](HWND save) {
    t::dlg_retype(save, kIdcColourName, "Navy");
    t::dlg_click(save, kIdcColourSaveAs);
  });
  EXPECT_EQ(OpenColourEditor(editor_session()), kColourEditorDone);
  EXPECT_EQ(live, RGB(0, 0, 128));
  char table[32] = {};
  GetPrivateProfileString("Device1", "ColorTable", "", table, sizeof table, dsp_state().config_file.c_str());
  EXPECT_STREQ(table, "Table2");

  // A new session of the device reads the saved table.
  stop();
  // The server and the files stay while the program's state in memory goes, so navy can reach the
  // second session only through what was saved.
  dsp_reset();
  host_reset_context();
  profile_reset();
  t::reset_desktop();
  open_session();
  EXPECT_EQ(profile_state().profile.colour_table, "Table2");
  EXPECT_EQ(blank_cell_pixel(), RGB(0, 0, 128));
}

TEST_F(ColourSession, CancelPutsTheSessionsColoursBack) {
  open_session();
  COLORREF live = 0;
  t::on_next_modal([&](HWND dlg) {
    t::dlg_click(dlg, 301);
    t::dlg_click(dlg, 203);  // red
    live = blank_cell_pixel();
    t::dlg_press_cancel(dlg);
  });
  EXPECT_EQ(OpenColourEditor(editor_session()), kColourEditorDone);
  EXPECT_EQ(live, RGB(255, 0, 0));
  EXPECT_EQ(blank_cell_pixel(), RGB(0, 0, 0));
}

TEST_F(ColourSession, TheSessionsToolbarComesFromTheDevicesSchemeAndTakesItsRoom) {
  open_session();
  HWND tb = toolbar_state().toolbar;
  ASSERT_TRUE(tb);
  EXPECT_EQ(GetParent(tb), dsp_state().session);
  EXPECT_EQ(SendMessage(tb, TBM_BUTTONCOUNT, 0, 0), 18);
  EXPECT_TRUE(fs::exists(cfg_ + "/VLMTBM.SCH"));
  EXPECT_TRUE(fs::exists(cfg_ + "/VLMTBDFT.SCH"));
  const int height = paint_state().toolbar_h;
  EXPECT_GT(height, 0);
  RECT r{};
  GetWindowRect(tb, &r);
  EXPECT_EQ(r.bottom - r.top, height);
  if (const char* png = getenv("NB400_COLOUR_PNG")) t::snapshot_png(dsp_state().session, png, false);

  // Hidden, it gives its room back to the screen.
  ToggleToolbar();
  run_until([] { return t::run_until_idle(), true; });
  if (const char* png = getenv("NB400_COLOUR_PNG2")) t::snapshot_png(dsp_state().session, png, false);
  EXPECT_FALSE(IsWindowVisible(tb));
  EXPECT_EQ(paint_state().toolbar_h, 0);
  // The probe adds toolbar_h to its y, so with the toolbar gone it moves up with the screen and
  // still meets the same cell.
  EXPECT_EQ(blank_cell_pixel(), RGB(0, 0, 0));
}
