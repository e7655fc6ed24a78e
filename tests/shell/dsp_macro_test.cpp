// Macros and hotspots in the display program, headless, against hostsim's
// TN5250 server on loopback: a macro recorded on the data entry screen and
// saved, then played into a fresh session, sends the host the same records;
// AutoPlay signs on by itself; the macro box pauses; a hotspot click sends
// its AID; the button pad's keystroke and macro messages reach the host.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "screen_probe.h"
#include "dsp.h"
#include "dsp_loop.h"
#include "filedlg.h"
#include "hostsim.h"
#include "hotspot.h"
#include "jbwindows.h"
#include "macro.h"
#include "profile.h"
#include "s5250.h"
#include "s5250conv.h"
#include "s5250host.h"
#include "s5250kbd.h"
#include "s5250pnt.h"
#include "s5250sts.h"
#include "telnet.h"
#include "tn_host.h"
#include "testsupport.h"
#include "win/dirs.h"
#include "win/testing.h"
#include "win/testing_dialogs.h"
#include "win/testing_kernel.h"

namespace {

using nbtest::screen_text;
using nbtest::input_ready;

namespace fs = std::filesystem;
namespace t = nbwin::testing;

void write_file(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

using Records = std::vector<std::vector<uint8_t>>;

class DspMacros : public ::testing::Test {
 protected:
  void SetUp() override {
    cfg_ = nbwin::dirs::user_dir() + "/cfg";
    fs::create_directories(cfg_);
    write_file(nbwin::dirs::user_dir() + "/WIN.INI", "[Nimbo!AS400]\r\nConfigDir=C:\\WINDOWS\\cfg\r\n");
    reset_program();
    ASSERT_TRUE(hs_load_settings(NB_SOURCE_DIR "/hostsim/hostsim.ini", settings_));
    server_ = nbtest::start_tn_host(settings_, 0x31u);
    ASSERT_NE(server_, nullptr);
  }
  void TearDown() override {
    end_program();
    if (server_) hs_tn_stop(server_);
  }
  void reset_program() {
    t::reset_desktop();
    t::clear_message_boxes();
    t::reset_dialogs();
    dsp_reset();
    host_reset_context();
    profile_reset();
  }
  void end_program() {
    if (!dsp_state().cleaned_up && dsp_state().control) {
      ShutdownSession();
      ReleaseResources();
    }
  }
  void configure(const std::string& extra = "", const std::string& display = "") {
    write_file(cfg_ + "/nb400.ini", "[Common]\r\nDevList=1\r\n" + display + "[Device1]\r\n" + extra +
                                        "DevType=Display\r\nTitle=Device 1\r\nCommBindingID=50\r\n"
                                        "TCPHost=127.0.0.1\r\nTCPPort=" + std::to_string(hs_tn_port(server_)) +
                                        "\r\nActive=Yes\r\nScreenSize=80x24\r\nColorCap=Color\r\nColorTable=Table0\r\n");
  }
  int start() { return DspStartProgram(GetModuleHandle(nullptr), 0, const_cast<LPSTR>(""), SW_SHOWNORMAL); }
  // The program's loop (and the button pad's, when it runs) until `done`.
  bool run_until(const std::function<bool()>& done, int seconds = 10) {
    return nbtest::run_dsp_until(done, seconds, 100, [this] { if (pad_) jotboard::step(); });
  }
  bool until_screen(const char* text) {
    return run_until([&] { return input_ready() && screen_text().find(text) != std::string::npos; });
  }
  void sign_on() {
    ASSERT_TRUE(until_screen("Sign On")) << screen_text();
    t::type_text(settings_.demo_user.c_str());
    t::key_press(VK_TAB);
    t::type_text(settings_.users[settings_.demo_user].c_str());
    t::key_press(VK_RETURN);
    ASSERT_TRUE(until_screen("Main Menu")) << screen_text();
  }
  void to_order_entry() {
    t::type_text("1");
    t::key_press(VK_RETURN);
    ASSERT_TRUE(until_screen("Order Entry")) << screen_text();
  }
  // The records the display sent on connection `n` (0 the first).
  Records sent(size_t n) {
    const auto c = hs_tn_connections(server_);
    return n < c.size() ? c[n].records : Records{};
  }
  bool until_records(size_t n, size_t count) {
    return run_until([&] { return sent(n).size() >= count && input_ready(); });
  }
  // A fresh session of the program on a new connection.
  void restart() {
    end_program();
    reset_program();
    ASSERT_EQ(start(), 1);
  }
  POINT cell_point(int row, int col) {
    const PaintState& ps = paint_state();
    return {col * ps.cell_w + ps.cell_w / 2, row * ps.cell_h + ps.toolbar_h + ps.cell_h / 2};
  }
  static POINT box_point(int box) {
    const PaintState& ps = paint_state();
    const int y = ps.client_h - ps.status_h / 2;
    for (int x = 0; x < ps.client_w; ++x)
      if (HitTestPoint({x, y}).kind == box) return POINT{x + 3, y};
    ADD_FAILURE() << "no box " << box;
    return POINT{0, 0};
  }

  nbtest::ScopedWinDir win_;
  std::string cfg_;
  HsSettings settings_;
  HsTnServer* server_ = nullptr;
  bool pad_ = false;
};

TEST_F(DspMacros, RecordedOnDataEntryAndPlayedIntoAFreshSessionSendsTheSameRecords) {
  // The 101-key map with Field Exit on the keypad's plus key, which the
  // test keyboard can press.
  std::string map = read_file(std::string(NB_PROGRAM_DIR) + "/kb101.us");
  const size_t fe = map.find("[FLDEXT]"), fp = map.find("[FIELD+]");
  ASSERT_NE(fe, std::string::npos);
  ASSERT_NE(fp, std::string::npos);
  map.replace(fp, map.find('\n', fp) - fp, "[FIELD+]\t=\t\t\t; Field plus\r");
  map.replace(fe, map.find('\n', fe) - fe, "[FLDEXT]\t= NUM +\t\t; Field exit\r");
  write_file(cfg_ + "/fe.map", map);
  configure("", "[Display]\r\nKeyboardProfile=fe.map\r\n");
  ASSERT_EQ(start(), 1);
  sign_on();
  to_order_entry();
  const size_t before = sent(0).size();
  ASSERT_EQ(BeginMacroRecording(), kMacroDone);
  t::type_text("Ann");
  t::key_press(VK_ADD);  // Field Exit
  t::key_press(VK_TAB);
  t::type_text("12");
  t::key_press(VK_ADD);
  t::key_press(VK_TAB);
  t::type_text("abc");
  t::key_press(VK_RETURN);
  ASSERT_TRUE(until_screen("Order 0001 added for Ann")) << screen_text();
  t::on_next_modal([](HWND dlg) {
    t::dlg_retype(dlg, kFileDlgEdit, "ORDER");
    t::dlg_retype(dlg, kFileDlgDescription, "One order");
    t::dlg_click(dlg, kFileDlgSave);
  });
  ASSERT_EQ(StopMacro(), kMacroDone);
  const Records first = sent(0);
  ASSERT_GT(first.size(), before);
  const std::string macro = read_file(cfg_ + "/ORDER.RCD");
  EXPECT_EQ(macro.substr(0, 15), " * One order * ");
  EXPECT_NE(macro.find("\"Ann\" [FLDEXT] [TAB] \"12\" [FLDEXT] [TAB] \"abc\" [ENTER]"), std::string::npos) << macro;

  restart();
  sign_on();
  to_order_entry();
  const size_t start_at = sent(1).size();
  ASSERT_EQ(PlayMacroFile("ORDER.RCD"), kMacroDone);
  ASSERT_TRUE(until_screen("Order 0001 added for Ann")) << screen_text();
  ASSERT_TRUE(run_until([] { return !MacroPlaying(); }));
  const Records second = sent(1);
  ASSERT_EQ(second.size() - start_at, first.size() - before);
  for (size_t i = 0; i < first.size() - before; ++i) EXPECT_EQ(second[start_at + i], first[before + i]) << i;
  HsReply reply;
  ASSERT_TRUE(hs_parse_reply(second.back(), reply));
  EXPECT_EQ(reply.aid, 0xF1);
}

TEST_F(DspMacros, AutoPlaySignsOnWhenTheSessionFirstTakesInput) {
  write_file(cfg_ + "/signon.rcd", " * Sign on * \r\n\"" + settings_.demo_user + "\" [TAB] \"" +
                                       settings_.users[settings_.demo_user] + "\" [ENTER]\r\n");
  configure("AutoPlay=C:\\WINDOWS\\cfg\\signon.rcd\r\n");
  ASSERT_EQ(start(), 1);
  EXPECT_EQ(AutoPlayName(), "C:\\WINDOWS\\cfg\\signon.rcd");
  ASSERT_TRUE(until_screen("Main Menu")) << screen_text();
  EXPECT_TRUE(run_until([] { return !MacroPlaying(); }));
  EXPECT_TRUE(t::message_boxes().empty());
}

TEST_F(DspMacros, MacroBoxPausesAndResumesAndThePausedPictureShows) {
  write_file(cfg_ + "/menu.rcd", " * Menu * \r\n\"1\" [PAUSE] [ENTER]\r\n");
  configure();
  ASSERT_EQ(start(), 1);
  sign_on();
  ASSERT_EQ(PlayMacroFile("menu.rcd"), kMacroDone);
  EXPECT_EQ(status_inputs().macro, kMacroPlaying);
  ASSERT_TRUE(run_until([] { return MacroPaused(); }));
  EXPECT_EQ(status_inputs().macro, kMacroPlayingPaused);
  EXPECT_EQ(status_bitmap_for(6, status_inputs()), kBmKbppas);
  EXPECT_FALSE(screen_text().find("Order Entry") != std::string::npos);
  // A click on the macro box resumes it.
  const POINT p = box_point(6);
  t::click(dsp_state().session, p.x, p.y);
  ASSERT_TRUE(until_screen("Order Entry")) << screen_text();
  EXPECT_TRUE(run_until([] { return !MacroPlaying(); }));
  EXPECT_EQ(status_bitmap_for(6, status_inputs()), kBmNomacro);
}

TEST_F(DspMacros, ClickOnAnFKeyLegendSendsItsAidAndADoubleClickOnAWordTypesItAndEnters) {
  configure();
  ASSERT_EQ(start(), 1);
  sign_on();
  to_order_entry();
  const std::string screen = screen_text();
  const size_t at = screen.find("F3=Exit");
  ASSERT_NE(at, std::string::npos);
  const int cols = s5250_model().columns;
  const size_t before = sent(0).size();
  const POINT p = cell_point(static_cast<int>(at) / cols, static_cast<int>(at) % cols + 1);
  t::click(dsp_state().session, p.x, p.y);
  ASSERT_TRUE(until_screen("Main Menu")) << screen_text();
  ASSERT_GT(sent(0).size(), before);
  HsReply reply;
  ASSERT_TRUE(hs_parse_reply(sent(0).back(), reply));
  EXPECT_EQ(reply.aid, 0x33);
  // "2" of "2. Work with items" is no hotspot: a double click types it and
  // sends Enter.
  const size_t two = screen_text().find("2. Work with items");
  ASSERT_NE(two, std::string::npos);
  const POINT q = cell_point(static_cast<int>(two) / cols, static_cast<int>(two) % cols);
  t::double_click(dsp_state().session, q.x, q.y);
  ASSERT_TRUE(run_until([] { return screen_text().find("Work with Items") != std::string::npos; }))
      << screen_text();
  ASSERT_TRUE(hs_parse_reply(sent(0).back(), reply));
  EXPECT_EQ(reply.aid, 0xF1);
  ASSERT_FALSE(reply.fields.empty());
  EXPECT_EQ(reply.fields[0].text.substr(0, 1), "2");
}

TEST_F(DspMacros, ButtonPadKeystrokeAndMacroReachTheHost) {
  write_file(cfg_ + "/entry.rcd", " * To order entry * \r\n\"1\" [ENTER]\r\n");
  write_file(cfg_ + "/JOTBOARD.INI",
             "[Main]\r\nRect=20 30 200 160\r\nGranularity=1\r\n"
             "[Button00]\r\nRect=0 0 60 40\r\nName=Entry\r\nFunction=C:\\WINDOWS\\cfg\\entry.rcd\r\n"
             "[Button01]\r\nRect=60 0 60 40\r\nName=F3\r\nFunction=[PF3]\r\n");
  configure("", "[Display]\r\nQPActive=No\r\n");
  ASSERT_EQ(start(), 1);
  sign_on();
  SetActiveWindow(dsp_state().session);
  ASSERT_EQ(jotboard::start("/PAD"), -1);
  pad_ = true;
  run_until([] { return jotboard::pad_window() != 0; }, 2);
  auto press = [&](int slot) {
    HWND b = jotboard::button_window(slot);
    ASSERT_TRUE(b) << slot;
    RECT r;
    GetClientRect(b, &r);
    t::click(b, r.right / 2, r.bottom / 2);
  };
  const size_t before = sent(0).size();
  press(0);  // the macro: option 1 and Enter
  ASSERT_TRUE(until_screen("Order Entry")) << screen_text();
  ASSERT_TRUE(run_until([] { return !MacroPlaying(); }));
  press(1);  // the function key
  ASSERT_TRUE(until_screen("Main Menu")) << screen_text();
  const Records r = sent(0);
  ASSERT_EQ(r.size(), before + 2);
  HsReply option, f3;
  ASSERT_TRUE(hs_parse_reply(r[before], option));
  EXPECT_EQ(option.aid, 0xF1);
  ASSERT_FALSE(option.fields.empty());
  EXPECT_EQ(option.fields[0].text.substr(0, 1), "1");
  ASSERT_TRUE(hs_parse_reply(r[before + 1], f3));
  EXPECT_EQ(f3.aid, 0x33);
  EXPECT_EQ(GlobalFindAtom("C:\\WINDOWS\\cfg\\entry.rcd"), 0) << "the session deleted the atom";
  jotboard::abandon();
  pad_ = false;
}

TEST_F(DspMacros, ABadLineInTheSharedHotspotFileEndsTheStartUpWithItsText) {
  write_file(cfg_ + "/hotspots.dft", "\"F3=Exit\" = [PF3]\r\nnot a hotspot\r\n");
  configure();
  EXPECT_EQ(start(), 0);
  bool shown = false;
  for (const auto& b : t::message_boxes()) shown = shown || b.text.find("not a hotspot") != std::string::npos;
  EXPECT_TRUE(shown);
}

TEST_F(DspMacros, ClosingOrEndingTheDesktopWhileRecordingAsksAndSavesFirst) {
  configure();
  ASSERT_EQ(start(), 1);
  sign_on();
  ASSERT_EQ(BeginMacroRecording(), kMacroDone);
  t::type_text("9");
  ASSERT_TRUE(run_until([] { return !kbd_state().record_line.empty() && kbd_state().vKEY.cls == 0; }));
  HWND w = dsp_state().session;
  // No keeps the window and the recording.
  t::answer_message_box(IDNO);
  SendMessage(w, WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(w));
  EXPECT_TRUE(MacroRecording());
  // Ending the desktop's session asks as well; No refuses the end.
  t::answer_message_box(IDNO);
  EXPECT_EQ(SendMessage(dsp_state().control, WM_QUERYENDSESSION, 0, 0), 0);
  EXPECT_TRUE(MacroRecording());
  // Yes stops it through the save dialog.
  t::answer_message_box(IDYES);
  t::on_next_modal([](HWND dlg) {
    t::dlg_retype(dlg, kFileDlgEdit, "LAST");
    t::dlg_click(dlg, kFileDlgSave);
  });
  t::answer_message_box(IDNO);  // then the exit question of the connected session
  SendMessage(w, WM_CLOSE, 0, 0);
  EXPECT_FALSE(MacroRecording());
  EXPECT_EQ(read_file(cfg_ + "/LAST.RCD").substr(0, 3), " * ");
}

TEST_F(DspMacros, CursorTravelOfARightClickIsRecordedAndReplayed) {
  configure();
  ASSERT_EQ(start(), 1);
  sign_on();
  to_order_entry();
  const S5250Model& m = s5250_model();
  const int home = m.cursor;
  const int target = 8 * m.columns + 31;  // the amount field, a few cells in
  ASSERT_EQ(BeginMacroRecording(), kMacroDone);
  const POINT p = cell_point(target / m.columns, target % m.columns);
  t::click(dsp_state().session, p.x, p.y, 2);
  ASSERT_TRUE(run_until([&] { return m.cursor == target && kbd_state().vKEY.cls == 0; })) << m.cursor;
  t::on_next_modal([](HWND dlg) {
    t::dlg_retype(dlg, kFileDlgEdit, "TRAVEL");
    t::dlg_click(dlg, kFileDlgSave);
  });
  StopMacro();
  const std::string macro = read_file(cfg_ + "/TRAVEL.RCD");
  EXPECT_NE(macro.find("[CURDWN]"), std::string::npos) << macro;
  s5250_model().cursor = static_cast<uint16_t>(home);
  ASSERT_EQ(PlayMacroFile("TRAVEL.RCD"), kMacroDone);
  ASSERT_TRUE(run_until([] { return !MacroPlaying() && kbd_state().vKEY.cls == 0; }));
  EXPECT_EQ(m.cursor, target);
}

TEST_F(DspMacros, MenuCommandsReachTheMacroAndHotspotServices) {
  configure();
  ASSERT_EQ(start(), 1);
  sign_on();
  HWND w = dsp_state().session;
  SendMessage(w, WM_COMMAND, kMenuMacroRecord, 0);
  ASSERT_TRUE(MacroRecording());
  HMENU menu = GetMenu(w);
  ASSERT_TRUE(menu);
  SendMessage(w, WM_INITMENU, reinterpret_cast<WPARAM>(menu), 0);
  EXPECT_TRUE(GetMenuState(menu, kMenuMacroRecord, MF_BYCOMMAND) & MF_CHECKED);
  EXPECT_TRUE(GetMenuState(menu, kMenuMacroPlay, MF_BYCOMMAND) & MF_GRAYED);
  t::type_text("1");
  ASSERT_TRUE(run_until([] { return !kbd_state().record_line.empty() && kbd_state().vKEY.cls == 0; }));
  SendMessage(w, WM_COMMAND, kMenuMacroPause, 0);
  EXPECT_EQ(CurrentMacroState(), kMacroRecordingPaused);
  t::on_next_modal([](HWND dlg) {
    t::dlg_retype(dlg, kFileDlgEdit, "MENU");
    t::dlg_click(dlg, kFileDlgSave);
  });
  SendMessage(w, WM_COMMAND, kMenuMacroStop, 0);
  EXPECT_EQ(CurrentMacroState(), kMacroIdle);
  EXPECT_EQ(read_file(cfg_ + "/MENU.RCD").substr(0, 3), " * ");
  // The hotspot command opens the settings; Cancel changes nothing.
  bool settings = false;
  t::on_next_modal([&](HWND dlg) {
    settings = t::dlg_item(dlg, 105) != 0;
    t::dlg_click(dlg, 101);
  });
  SendMessage(w, WM_COMMAND, 57, 0);
  EXPECT_TRUE(settings);
}

}  // namespace
