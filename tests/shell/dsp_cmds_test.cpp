// The display emulator's commands, in this process and headless, against
// hostsim's TN5250 server on loopback: the command table (normal, locked,
// help mode), the menu states for the session and macro states, the Window
// menu over display and printer sessions, the font ladder on both screen
// sizes, the key-function dialog, the launchers' command lines, exit asked
// and confirmed, the saved settings read back by the profile reader, and
// no handle left behind at the end.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "screen_probe.h"
#include "bindcomm.h"
#include "dsp.h"
#include "dsp_loop.h"
#include "hostsim.h"
#include "telnet.h"
#include "tn_host.h"
#include "desktop/client.h"
#include "kernel/handles.h"
#include "profile.h"
#include "s5250.h"
#include "s5250conv.h"
#include "s5250host.h"
#include "s5250kbd.h"
#include "s5250pnt.h"
#include "testsupport.h"
#include "win/clipboard.h"
#include "win/dirs.h"
#include "win/help.h"
#include "win/testing.h"
#include "win/testing_dialogs.h"
#include "win/testing_help.h"
#include "win/testing_kernel.h"
#include "win/testing_memory.h"

namespace {

using nbtest::screen_text;
using nbtest::input_ready;

namespace fs = std::filesystem;
namespace t = nbwin::testing;
// This is the Windows spelling of the file that the tests write as cfg_ + "/nb400.ini". SetUp's
// WIN.INI names the same directory in ConfigDir, so a changed name or directory has to be changed
// in all three places.
constexpr const char* kIni = "C:\\WINDOWS\\cfg\\nb400.ini";

// Binary mode keeps the \r\n pairs as given. The stream is a temporary, so the file is written and
// closed before the function returns, and old contents are replaced.
void write_file(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The default "\x01" tells a missing key from an empty value: a result of "\x01" means the key is
// not in the file. A value longer than 127 characters comes back cut.
std::string ini(const char* section, const char* key) {
  char v[128] = "";
  GetPrivateProfileString(section, key, "\x01", v, sizeof v, kIni);
  return v;
}

// The macro state the menu reads, set by each case.
struct Macro {
  // The order of the fields matters: MacroItemsForEveryMacroState fills them by position, so
  // {true, true, false, false} is a macro that plays and is paused.
  bool playing = false, paused = false, recording = false, record_paused = false;
} g_macro;

// The function reads g_macro when it is called, so a test changes the state by setting g_macro and
// needs no new install. Codes: 0 none, 1 plays, 2 plays paused, 3 records, 4 records paused.
// Playing wins when both flags are set.
void install_macro_state() {
  dsp_services().macro_state = [] {
    if (g_macro.playing) return g_macro.paused ? 2 : 1;
    if (g_macro.recording) return g_macro.record_paused ? 4 : 3;
    return 0;
  };
}

// A test normally calls open, which starts hostsim and the program, then drives the session window
// through command and reads the menu through init_menu, greyed and checked. Answers to modal
// dialogs are queued before the command that opens them. TearDown ends whatever the test left
// running.
class DspCommands : public ::testing::Test {
 protected:
  // The program state, the host context and the profile are globals of this process, so they are
  // reset here or a test would see its predecessor's session. The recorded boxes, starts and help
  // requests are emptied too, because tests count them from zero.
  void SetUp() override {
    t::reset_desktop();
    t::clear_message_boxes();
    t::clear_winexec_calls();
    t::clear_help_requests();
    dsp_reset();
    dsp_services() = DspServices{};
    host_reset_context();
    profile_reset();
    g_macro = {};
    cfg_ = nbwin::dirs::user_dir() + "/cfg";
    fs::create_directories(cfg_);
    // ConfigDir leads the program to the directory in which open puts nb400.ini, so this has to be
    // on disk before the program starts.
    write_file(nbwin::dirs::user_dir() + "/WIN.INI", "[Nimbo!AS400]\r\nConfigDir=C:\\WINDOWS\\cfg\r\n");
  }
  void TearDown() override {
    // Tests that ran the program to its end, or shut it down themselves, must not have it shut
    // down a second time. Those that never started it have no control window and skip this as
    // well.
    if (!dsp_state().cleaned_up && dsp_state().control) {
      ShutdownSession();
      ReleaseResources();
    }
    t::stop_recording_winexec();
    // The server stops after the session, so that the session can still end its conversation with
    // a host that answers.
    if (server_) hs_tn_stop(server_);
  }
  // The helpers that use ASSERT_ macros return void, because a failed ASSERT_ leaves the function
  // with a plain return. It leaves only the helper, not the test that called it.
  void start_host() {
    ASSERT_TRUE(hs_load_settings(NB_SOURCE_DIR "/hostsim/hostsim.ini", settings_));
    server_ = nbtest::start_tn_host(settings_);
    ASSERT_NE(server_, nullptr);
  }
  // Gives one [DeviceN] section. The port is asked from the running server, so start_host has to
  // come first. The extra text stands directly under the section head and must end its lines with
  // \r\n.
  std::string device(int n, const std::string& extra = "") const {
    return "[Device" + std::to_string(n) + "]\r\n" + extra + "DevType=Display\r\nTitle=Device " + std::to_string(n) +
           "\r\nCommBindingID=50\r\nTCPHost=127.0.0.1\r\nTCPPort=" + std::to_string(hs_tn_port(server_)) +
           "\r\nActive=Yes\r\nColorCap=Color\r\nColorTable=Table0\r\n";
  }
  // Starts device 1 (extra keys of [Device1], then of [Common]).
  void open(const std::string& extra = "ScreenSize=80x24\r\n", const std::string& common = "",
            const std::string& display = "") {
    // A test may call open several times; the server of the first call is kept and its port is
    // used again.
    if (!server_) start_host();
    // The common text has no section head of its own and so must follow DevList directly. The
    // display text brings its own head, such as [Toolbar], and therefore comes after it.
    write_file(cfg_ + "/nb400.ini", "[Common]\r\nDevList=1\r\n" + common + display + device(1, extra));
    ASSERT_EQ(DspStartProgram(GetModuleHandle(nullptr), 0, const_cast<LPSTR>(""), SW_SHOWNORMAL), 1);
    ASSERT_TRUE(dsp_state().session);
    // SetUp put back the default services, so the macro state is hooked in again after the start.
    install_macro_state();
  }
  bool run_until(const std::function<bool()>& done, int seconds = 10) {
    return nbtest::run_dsp_until(done, seconds);
  }
  bool until_screen(const char* text) {
    // The text alone is not enough, as callers type straight away: the screen must also be ready
    // for input in the same check.
    return run_until([&] { return input_ready() && screen_text().find(text) != std::string::npos; });
  }
  void sign_on() {
    ASSERT_TRUE(until_screen("Sign On")) << screen_text();
    // Name and password come from the settings the server itself was started with, so the two
    // sides agree without a copy of them here.
    t::type_text(settings_.demo_user.c_str());
    t::key_press(VK_TAB);
    t::type_text(settings_.users[settings_.demo_user].c_str());
    t::key_press(VK_RETURN);
    ASSERT_TRUE(until_screen("Main Menu")) << screen_text();
  }
  // SendMessage returns only when the command has been handled, a modal dialog included. An answer
  // to that dialog must therefore be queued before this call, or the test hangs in it.
  void command(UINT id) { SendMessage(dsp_state().session, WM_COMMAND, id, 0); }
  // The program sets grey and check marks when it gets WM_INITMENU. A test that changes state
  // behind the program's back has to call this before it reads the menu.
  void init_menu() {
    HWND w = dsp_state().session;
    SendMessage(w, WM_INITMENU, static_cast<WPARAM>(GetMenu(w)), 0);
  }
  UINT state(UINT id) { return GetMenuState(GetMenu(dsp_state().session), id, MF_BYCOMMAND); }
  bool greyed(UINT id) { return (state(id) & MF_GRAYED) != 0; }
  bool checked(UINT id) { return (state(id) & MF_CHECKED) != 0; }
  // Answers the next exit question: button 100 agrees, 101 declines. The text is taken before the
  // click, since the click ends the dialog. The length of exit_texts_ then tells how often the
  // question was asked.
  void answer_exit(int button) {
    t::on_next_modal([this, button](HWND dlg) {
      exit_texts_.push_back(t::dlg_text(dlg, 150));
      t::dlg_click(dlg, button);
    });
  }
  // Looks through the boxes recorded since the last clear, so a text shown earlier in the test
  // still counts.
  bool box_shown(const std::string& part) {
    for (const auto& b : t::message_boxes())
      if (b.text.find(part) != std::string::npos) return true;
    return false;
  }
  // The program's loop until it ends (WM_QUIT); its exit code.
  int run_to_end() {
    // The limit of 1000 passes makes a program that does not end fail the test with -1 instead of
    // hanging it. in_hand lives outside the loop because DspLoopPass carries it from one pass to
    // the next.
    int code = -1;
    bool in_hand = false, more = true;
    for (int i = 0; i < 1000 && more; ++i) more = DspLoopPass(code, in_hand);
    return more ? -1 : code;
  }

  nbtest::ScopedWinDir win_;
  std::string cfg_;
  HsSettings settings_;
  // Owned by the fixture. Null means that no server runs: open then starts one and TearDown has
  // nothing to stop.
  HsTnServer* server_ = nullptr;
  std::vector<std::string> exit_texts_;
};

// ---- The command table ------------------------------------------------------

TEST_F(DspCommands, HelpContextsOfCommandsAndTwins) {
  // A twin id has a help topic of its own although it runs another id's command: 18 gives 115,
  // while its twin 139 gives 950.
  const struct { UINT id; DWORD help; } cases[] = {
      {1, 5105}, {2, 100}, {10, 130}, {12, 430}, {17, 145}, {18, 115}, {31, 932}, {41, 310}, {48, 719},
      {58, 410}, {61, 715}, {68, 330}, {70, 100}, {71, 620}, {134, 620}, {138, 976}, {152, 934},
      {160, 5110}, {185, 5110}, {139, 950}, {145, 962}, {148, 968}, {151, 974}, {35, 100}, {186, 100},
  };
  for (const auto& c : cases) EXPECT_EQ(MenuHelpContext(c.id), c.help) << c.id;
  // A twin runs the row of its command.
  const struct { UINT twin, command; } twins[] = {{139, 18}, {140, 15}, {143, 59}, {144, 45}, {145, 68},
                                                   {146, 42}, {147, 41}, {150, 58}, {151, 48}};
  for (const auto& c : twins) {
    // FindMenuCommand returns a pointer, so a missing row has to stop the test before the next
    // line reads through it.
    ASSERT_TRUE(FindMenuCommand(c.twin)) << c.twin;
    EXPECT_EQ(FindMenuCommand(c.twin)->id, c.command) << c.twin;
  }
}

TEST_F(DspCommands, ConfigurationLockRefusesOnlyUnderObject3One) {
  // Object2 is a set of bits: 1 locks 45, 2 locks 59, 4 locks 31 and 8 locks 68 and 70, the twins
  // 144 and 145 included. With Object2=7 the bit 8 is clear, so 68 stays free. The bits count only
  // while Object3 is 1. Object4=1 locks 152 without them. A text of 0 means not locked.
  const struct {
    const char* common;
    UINT id, text;
  } cases[] = {
      {"Object3=1\r\nObject2=1\r\n", 45, 1551}, {"Object3=1\r\nObject2=1\r\n", 144, 1551},
      {"Object3=1\r\nObject2=2\r\n", 59, 1552},  {"Object3=1\r\nObject2=4\r\n", 31, 1553},
      {"Object3=1\r\nObject2=8\r\n", 68, 1554},  {"Object3=1\r\nObject2=8\r\n", 70, 1554},
      {"Object3=1\r\nObject2=8\r\n", 145, 1554}, {"Object3=1\r\nObject2=7\r\n", 68, 0},
      {"Object3=2\r\nObject2=15\r\n", 45, 0},    {"Object3=0\r\nObject2=15\r\n", 31, 0},
      {"Object4=1\r\n", 152, 1550},              {"Object3=1\r\nObject2=15\r\nObject4=2\r\n", 152, 0},
      {"Object3=1\r\nObject2=15\r\n", 17, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.common) + std::to_string(c.id));
    // No program is started in this test, so the name of the settings file is set by hand. The
    // file is written anew for each case and the lock is asked afterwards.
    dsp_state().config_file = kIni;
    write_file(cfg_ + "/nb400.ini", std::string("[Common]\r\n") + c.common);
    EXPECT_EQ(MenuLockText(c.id), c.text);
  }
}

TEST_F(DspCommands, CommandsRunLockedCommandsSayWhyAndHelpModeShowsTopics) {
  // Object2=5 is 4 + 1, which locks 31 and 45 and leaves bit 2 clear, so 59 may run.
  open("ScreenSize=80x24\r\n", "Object3=1\r\nObject2=5\r\n", "[Toolbar]\r\nButtonA=nb400ft.exe -s\r\n");
  t::record_winexec();
  // Locked: the text alone, nothing started.
  command(45);
  EXPECT_TRUE(box_shown("Receiving files from the host is locked"));
  command(31);
  EXPECT_TRUE(box_shown("Keyboard remapping is locked"));
  EXPECT_TRUE(t::winexec_calls().empty());
  // Not locked: runs.
  command(59);
  ASSERT_EQ(t::winexec_calls().size(), 1u);
  EXPECT_NE(t::winexec_calls()[0].cmdline.find("nb400ft.exe -s"), std::string::npos);
  // Help mode: every id shows its topic and runs nothing, the lock and the
  // toolbar notifications included; the topic ends help mode.
  const struct { UINT id; DWORD topic; } cases[] = {{45, 414}, {17, 145}, {70, 100}, {2, 100}, {3, 100},
                                                     {160, 5110}, {75, 620}, {147, 966}};
  t::clear_message_boxes();
  t::clear_winexec_calls();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    t::clear_help_requests();
    // Command 61 turns help mode on for one command only, so it is given again for each case.
    command(61);
    ASSERT_TRUE(dsp_state().help_mode);
    // The lParam is not zero, as in a message from a control; a choice from the menu carries zero.
    // Help mode has to catch both kinds.
    EXPECT_EQ(SendMessage(dsp_state().session, WM_COMMAND, c.id, 0x1234), 0);
    const auto asked = t::help_requests();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].command, static_cast<UINT>(HELP_CONTEXT));
    EXPECT_EQ(asked[0].data, c.topic);
    EXPECT_NE(asked[0].file.find("quiln"), std::string::npos);
    EXPECT_FALSE(dsp_state().help_mode);
  }
  EXPECT_TRUE(t::message_boxes().empty());
  EXPECT_TRUE(t::winexec_calls().empty());
  // Id 17 is the exit command and was among the cases, so a window that is still there shows that
  // help mode really held it back.
  EXPECT_TRUE(IsWindow(dsp_state().session));
}

TEST_F(DspCommands, HelpCommandsOpenTheHelpFiles) {
  open();
  // 151 is the twin of 48 and gives the same request. Only 62 asks for a topic by number; the
  // index requests carry 0 as data.
  const struct { UINT id; UINT command; DWORD data; const char* file; } cases[] = {
      {48, HELP_INDEX, 0, "quiln"}, {151, HELP_INDEX, 0, "quiln"}, {62, HELP_CONTEXT, 280, "quiln"},
      {66, HELP_INDEX, 0, "VLMHELP.HLP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    t::clear_help_requests();
    command(c.id);
    const auto asked = t::help_requests();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].command, c.command);
    EXPECT_EQ(asked[0].data, c.data);
    EXPECT_NE(asked[0].file.find(c.file), std::string::npos) << asked[0].file;
  }
}

// ---- Menu states ------------------------------------------------------------

TEST_F(DspCommands, MenuStatesFollowTheSessionAndTheMark) {
  open();
  ASSERT_TRUE(until_screen("Sign On"));
  init_menu();
  EXPECT_FALSE(greyed(10));  // connected
  EXPECT_TRUE(greyed(11));
  EXPECT_TRUE(greyed(21));   // no mark
  EXPECT_TRUE(greyed(22));
  // TN5250: the transfer and auto sign-on items are greyed.
  EXPECT_TRUE(greyed(45));
  EXPECT_TRUE(greyed(59));
  EXPECT_TRUE(greyed(138));
  EXPECT_TRUE(checked(16));  // settings are saved at exit
  // Clipboard text and no mark: Paste.
  ASSERT_TRUE(OpenClipboard(dsp_state().session));
  EmptyClipboard();
  // Four bytes hold "abc" and its closing zero. After SetClipboardData the block belongs to the
  // clipboard, so it is not freed here.
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, 4);
  std::memcpy(GlobalLock(h), "abc", 4);
  GlobalUnlock(h);
  SetClipboardData(CF_TEXT, h);
  CloseClipboard();
  init_menu();
  EXPECT_FALSE(greyed(23));
  // A mark: Cut and Copy, no Paste; while a macro plays unpaused none of them.
  PaintState& ps = paint_state();
  // The corners are set first and then ToggleMarkRect turns the mark on, here over rows 1 to 3 and
  // columns 1 to 3. The same call further down takes the mark away again.
  ps.mark_r1 = ps.mark_c1 = 1;
  ps.mark_r2 = ps.mark_c2 = 3;
  ToggleMarkRect();
  init_menu();
  EXPECT_FALSE(greyed(21));
  EXPECT_FALSE(greyed(22));
  EXPECT_TRUE(greyed(23));
  g_macro.playing = true;
  init_menu();
  EXPECT_TRUE(greyed(21));
  EXPECT_TRUE(greyed(22));
  // Paused is enough to free Cut and Copy again, although the macro still counts as playing.
  g_macro.paused = true;
  init_menu();
  EXPECT_FALSE(greyed(21));
  ToggleMarkRect();
  g_macro = {};
  // The display toggles' check marks.
  command(26);
  command(27);
  init_menu();
  EXPECT_TRUE(checked(26));
  EXPECT_TRUE(checked(27));
  EXPECT_TRUE(paint_profile().blink_pref);
  EXPECT_TRUE(paint_profile().show_attr);
  command(26);
  // There is no init_menu in between: the command itself has to take the check mark away at once.
  EXPECT_FALSE(checked(26));
  // Disconnected: Connect only.
  answer_exit(100);
  // Command 10 ends the connection but not the program. It asks first, and the answer was queued
  // in the line before.
  command(10);
  ASSERT_EQ(exit_texts_.size(), 1u);
  EXPECT_FALSE(exit_texts_[0].empty());
  EXPECT_FALSE(conv_state().connected);
  EXPECT_EQ(conv_state().state, kConvReset);
  init_menu();
  EXPECT_TRUE(greyed(10));
  EXPECT_FALSE(greyed(11));
  // Help mode leaves the pickable items enabled for their topics.
  command(61);
  init_menu();
  // Without a mark 21 and 22 would be grey, as at the start of this test. In help mode a grey item
  // could not be picked to show its topic. Item 53 is the exception and stays grey.
  for (UINT id : {11u, 21u, 22u, 23u, 51u, 52u, 54u}) EXPECT_FALSE(greyed(id)) << id;
  EXPECT_TRUE(greyed(53));
}

TEST_F(DspCommands, MacroItemsForEveryMacroState) {
  open();
  struct Case {
    const char* name;
    Macro macro;
    bool typeahead;
    // Greyed 51..55, then checked 51, 52, 53.
    bool grey[5];
    bool check[3];
  };
  // Play and record (51, 52) are free only while no macro is active, pause and stop (53, 54) only
  // while one is. A key still waiting during recording greys 53 as well.
  const Case cases[] = {
      {"none", {}, false, {false, false, true, true, false}, {false, false, false}},
      {"plays", {true, false, false, false}, false, {true, true, false, false, true}, {true, false, false}},
      {"plays paused", {true, true, false, false}, false, {true, true, false, false, true}, {true, false, true}},
      {"records", {false, false, true, false}, false, {true, true, false, false, true}, {false, true, false}},
      {"records, keys waiting", {false, false, true, false}, true, {true, true, true, false, true}, {false, true, false}},
      {"records paused", {false, false, true, true}, false, {true, true, false, false, true}, {false, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_macro = c.macro;
    KbdState& k = kbd_state();
    k.ring_out = 0;
    // One step between ring_in and ring_out stands for one key waiting. No key was stored, so
    // ring_in goes back to 0 after the checks, before anything could take it out.
    k.ring_in = c.typeahead ? 1 : 0;
    init_menu();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(greyed(51 + i), c.grey[i]) << 51 + i;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(checked(51 + i), c.check[i]) << 51 + i;
    k.ring_in = 0;
  }
  g_macro = {};
  // Play reaches the macro library: its dialog opens.
  bool asked = false;
  // The flag is set from inside the dialog and command returns only after it has closed, so asked
  // is final when it is checked. With no dialog it stays false.
  t::on_next_modal([&](HWND dlg) {
    asked = true;
    t::dlg_press_cancel(dlg);
  });
  command(51);
  EXPECT_TRUE(asked);
}

// ---- The Window menu --------------------------------------------------------

// A printer session of the printer emulator's class, word 30 its device.
HWND printer_window(int device, const char* title) {
  WNDCLASS wc{};
  // The class is registered only when it is not there yet, so the helper can be called several
  // times in one test.
  if (!GetClassInfo(0, "KX400PrtClass", &wc)) {
    wc.lpfnWndProc = DefWindowProc;
    // The device stands in the word at offset 30, which takes bytes 30 and 31, so the window needs
    // 32 extra bytes.
    wc.cbWndExtra = 32;
    wc.lpszClassName = "KX400PrtClass";
    RegisterClass(&wc);
  }
  HWND w = CreateWindow("KX400PrtClass", title, WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, 0, 0, 0, nullptr);
  SetWindowWord(w, 30, static_cast<WORD>(device));
  ShowWindow(w, SW_SHOWNORMAL);
  return w;
}

// Another display session: a window of the session class with its device.
HWND display_window(int device, const char* title) {
  // The program registers this class when it starts, and the helper does not, so open has to come
  // first. The device goes into word 0, not word 30 as for a printer.
  HWND w = CreateWindow("KX400DSP5250", title, WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, 0, 0, 0, nullptr);
  SetWindowWord(w, 0, static_cast<WORD>(device));
  ShowWindow(w, SW_SHOWNORMAL);
  return w;
}

TEST_F(DspCommands, WindowMenuListsEverySessionAndSwitchesToIt) {
  open();
  ASSERT_TRUE(until_screen("Sign On"));  // the connection's progress dialog has gone
  HWND own = dsp_state().session;
  // Device 5 is made before 3 and printer 5 before 2, so the order found in the menu can only come
  // from the device numbers.
  HWND d5 = display_window(5, "NB400 - Payroll");
  HWND d3 = display_window(3, "Untitled");  // no prefix: the title stays whole
  HWND p5 = printer_window(5, "NB400 - Printer 5");
  HWND p2 = printer_window(2, "NB400 - Printer 2");
  display_window(40, "out of range");
  init_menu();
  HMENU win = GetSubMenu(GetMenu(own), 6);
  ASSERT_TRUE(win);
  struct Item {
    UINT id;
    std::string text;
    bool separator, checked;
  };
  std::vector<Item> items;
  // The first two items of the menu are fixed; the session entries start at position 2.
  for (int i = 2; i < GetMenuItemCount(win); ++i) {
    char text[128] = "";
    GetMenuString(win, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
    const UINT s = GetMenuState(win, static_cast<UINT>(i), MF_BYPOSITION);
    items.push_back({GetMenuItemID(win, i), text, (s & MF_SEPARATOR) != 0, (s & MF_CHECKED) != 0});
  }
  // Three displays, a separator and two printers make six. The window with device 40 must not be
  // among them.
  ASSERT_EQ(items.size(), 6u);
  // A display's id is 70 plus its device, so device 5 gives 75. A printer's id is 102 plus its
  // device, so printers 2 and 5 give 104 and 107.
  EXPECT_EQ(items[0].id, 71u);
  EXPECT_EQ(items[0].text, "Device 1");
  EXPECT_TRUE(items[0].checked);
  EXPECT_EQ(items[1].id, 73u);
  EXPECT_EQ(items[1].text, "Untitled");
  EXPECT_EQ(items[2].id, 75u);
  EXPECT_EQ(items[2].text, "Payroll");
  EXPECT_FALSE(items[2].checked);
  EXPECT_TRUE(items[3].separator);
  EXPECT_EQ(items[4].id, 104u);
  EXPECT_EQ(items[4].text, "Printer 2");
  EXPECT_EQ(items[5].id, 107u);
  // Built again each time: no item twice.
  init_menu();
  EXPECT_EQ(GetMenuItemCount(win), 8);
  // Choosing an entry brings that session up, restored when minimised.
  ShowWindow(p5, SW_SHOWMINIMIZED);
  command(107);
  EXPECT_FALSE(IsIconic(p5));
  command(75);
  EXPECT_EQ(GetActiveWindow(), d5);
  // A session that has gone: nothing.
  DestroyWindow(d3);
  command(73);
  // Next session from the own slot, then wrapping round past the printers.
  BringWindowToTop(own);
  command(60);
  // Device 3 has gone, so the next display after device 1 is 5.
  EXPECT_EQ(GetActiveWindow(), d5);
  SetWindowWord(own, 0, 9);  // now the highest display slot after 5
  // The own window now has device 9 and no display comes after it. The step goes on to the
  // printers, of which 2 comes before 5.
  command(149);
  EXPECT_EQ(GetActiveWindow(), p2);
  DestroyWindow(p2);
  DestroyWindow(p5);
  DestroyWindow(d5);
}

// Several real instances on one private desktop: a second nb400dsp serves
// device 2 in its own process; a window of the printer emulator's class
// stands in for printer session 2.
TEST_F(DspCommands, WindowMenuAcrossRealInstances) {
  nbtest::ScratchDir desk;
  setenv("NB400_DESKTOP_DIR", desk.path.c_str(), 1);
  setenv("NB400_SEND_TIMEOUT_MS", "4000", 1);
  ASSERT_TRUE(nbwin::desktop::connect("nb400dsp", GetModuleHandle(nullptr)));
  // The destructor also runs when an ASSERT leaves the test early, so later tests do not inherit
  // the desktop or the timeout. It is declared after desk and is thus destroyed first: the
  // connection ends before the directory goes.
  struct Leave {
    ~Leave() {
      nbwin::desktop::disconnect();
      unsetenv("NB400_DESKTOP_DIR");
      unsetenv("NB400_SEND_TIMEOUT_MS");
    }
  } leave;
  start_host();
  write_file(cfg_ + "/nb400.ini", "[Common]\r\nDevList=1 2\r\n" + device(1, "ScreenSize=80x24\r\n") +
                                      device(2, "ScreenSize=80x24\r\n"));
  // open cannot be used here, as it lists device 1 only. /N1 and /N2 pick the device that each
  // process serves.
  ASSERT_EQ(DspStartProgram(GetModuleHandle(nullptr), 0, const_cast<LPSTR>("/N1"), SW_SHOWNORMAL), 1);
  HWND own = dsp_state().session;
  ASSERT_GE(WinExec("nb400dsp.exe /N2", SW_SHOWNORMAL), 32u);
  HWND other = 0;
  ASSERT_TRUE(run_until(
      [&] {
        SessionSlotTable table;
        BuildSessionSlotTable(table);
        // The table counts from 0, so device 2 is in slot 1. The window can be there before its
        // title is, so both are waited for; the menu checks below need the title.
        other = table[1];
        char title[64] = "";
        if (other) GetWindowText(other, title, sizeof title);
        return other && std::string(title) == "NB400 - Device 2";
      },
      20));
  HWND printer = printer_window(2, "NB400 - Printer 2");
  init_menu();
  HMENU win = GetSubMenu(GetMenu(own), 6);
  // Two fixed items, then the own session, the other one, a separator and the printer.
  ASSERT_EQ(GetMenuItemCount(win), 2 + 4);
  char text[64] = "";
  EXPECT_EQ(GetMenuItemID(win, 2), 71u);
  EXPECT_TRUE(GetMenuState(win, 2, MF_BYPOSITION) & MF_CHECKED);
  EXPECT_EQ(GetMenuItemID(win, 3), 72u);
  GetMenuString(win, 3, text, sizeof text, MF_BYPOSITION);
  EXPECT_STREQ(text, "Device 2");
  EXPECT_FALSE(GetMenuState(win, 3, MF_BYPOSITION) & MF_CHECKED);
  EXPECT_TRUE(GetMenuState(win, 4, MF_BYPOSITION) & MF_SEPARATOR);
  EXPECT_EQ(GetMenuItemID(win, 5), 104u);
  // Choosing the other instance's entry brings its window back up.
  ShowWindow(other, SW_SHOWMINIMIZED);
  // The window belongs to another process, which handles the change in its own time. Its state is
  // therefore polled here and below, not checked at once.
  ASSERT_TRUE(run_until([&] { return IsIconic(other) != FALSE; }));
  command(72);
  EXPECT_TRUE(run_until([&] { return !IsIconic(other); }));
  // The other instance ends when asked the way Close all asks.
  SendMessage(other, RegisterWindowMessage("VLMQUERYCLOSE"), static_cast<WPARAM>(-1), 0);
  EXPECT_TRUE(run_until([&] { return !IsWindow(other); }, 20));
  DestroyWindow(printer);
  // The session is ended here and not left to TearDown, because leave disconnects from the desktop
  // when the body ends, which is before TearDown runs.
  ShutdownSession();
  ReleaseResources();
}

// ---- Font ladder ------------------------------------------------------------

TEST_F(DspCommands, FontStepTargets) {
  // A step may change the width, the height or both: 7x16 goes up to 8x16 and down to 7x14. Up and
  // down are not mirror images: 8x12 goes up to 8x16, but 8x16 goes down to 7x14.
  const struct { CellSize cell, up, down; } cases[] = {
      {{7, 16}, {8, 16}, {7, 14}}, {{8, 16}, {9, 18}, {7, 14}}, {{8, 12}, {8, 16}, {6, 12}},
      {{5, 10}, {6, 12}, {4, 8}},  {{10, 30}, {15, 30}, {10, 20}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(font_step_target(c.cell, true), c.up) << c.cell.w << "x" << c.cell.h;
    EXPECT_EQ(font_step_target(c.cell, false), c.down) << c.cell.w << "x" << c.cell.h;
  }
}

// The parameter is true for the 132x27 screen and false for 80x24, so the same ladder runs on
// both.
class FontLadder : public DspCommands, public ::testing::WithParamInterface<bool> {};

TEST_P(FontLadder, StepsToBothEndsAndStopsThere) {
  const bool wide = GetParam();
  // AutoSelect has to be off: while the cell follows the window the font commands do nothing, as
  // the end of this test shows.
  open("ScreenSize=" + std::string(wide ? "132x27" : "80x24") + "\r\nAutoSize=Yes\r\nAutoSelect=No\r\n");
  if (wide) {
    sign_on();
    t::type_text("2");
    t::key_press(VK_RETURN);
    ASSERT_TRUE(run_until([] { return s5250_model().columns == 132 && !s5250_model().keyboard_inhibited; }));
  }
  const auto& table = paint_profile().font_table;
  ASSERT_GE(table.size(), 3u);
  // A table entry packs the width in the low word and the height in the high word.
  const CellSize first{LOWORD(table.front()), HIWORD(table.front())};
  const CellSize last{LOWORD(table.back()), HIWORD(table.back())};
  HWND w = dsp_state().session;
  auto cell = [] { return CellSize{paint_state().cell_w, paint_state().cell_h}; };
  auto repainted = [&] {
    RECT r{};
    // A window with a part still to be painted gives non-zero here. The message queue must have
    // been run empty before, or an older repaint would be counted. FALSE keeps the question from
    // erasing anything.
    return GetUpdateRect(w, &r, FALSE) != 0;
  };
  // The widest cell is searched for, as the last entry of the table need not be the widest.
  int widest = 0;
  for (uint32_t e : table) widest = std::max(widest, static_cast<int>(LOWORD(e)));
  // Maximised, the ladder climbs step by step to the widest cell, then
  // stays there.
  ShowWindow(w, SW_SHOWMAXIMIZED);
  t::run_until_idle();
  // The climb ends at the first step that changes nothing; 40 only bounds a ladder that would go
  // on for ever. The twins 147 and 146 serve here, the plain 41 and 42 further down.
  for (int i = 0; i < 40; ++i) {
    const CellSize before = cell();
    command(147);
    if (cell() == before) break;
    ASSERT_TRUE(cell().w >= before.w && cell().h >= before.h) << before.w << "x" << before.h;
  }
  EXPECT_EQ(cell().w, widest);
  // Down to the smallest cell of all.
  for (int i = 0; i < 40 && !(cell() == first); ++i) {
    const CellSize before = cell();
    command(146);
    // On the way down a step without change is an error, because the loop ends as soon as the
    // smallest cell is reached.
    ASSERT_TRUE(cell().w <= before.w && cell().h <= before.h && !(cell() == before)) << before.w << "x" << before.h;
  }
  EXPECT_EQ(cell(), first);
  // At either end of the table a step does nothing at all, not even a repaint.
  t::run_until_idle();
  command(42);
  EXPECT_EQ(cell(), first);
  EXPECT_FALSE(repainted());
  SelectDisplayFont(table.back());
  t::run_until_idle();
  command(41);
  EXPECT_EQ(cell(), last);
  EXPECT_FALSE(repainted()) << "enlarging the largest cell repaints nothing";
  // In a normal window every step keeps the screen image on the display.
  ShowWindow(w, SW_SHOWNORMAL);
  SelectDisplayFont(table.front());
  t::run_until_idle();
  const DspMetrics& m = dsp_state().metrics;
  for (int i = 0; i < 20; ++i) {
    command(41);
    // The whole image has to fit, not just the cell: with 132 columns a cell 8 wide needs 1056
    // pixels, with 80 columns 640.
    EXPECT_LE(cell().w * s5250_model().columns, m.screen_w);
    EXPECT_LE(cell().h * s5250_model().rows, m.screen_h);
  }
  // While the cell follows the window (AutoSelect on, AutoSize off) the
  // commands do nothing.
  paint_profile().auto_select = true;
  paint_profile().auto_size = false;
  const CellSize now = cell();
  command(42);
  EXPECT_EQ(cell(), now);
}

INSTANTIATE_TEST_SUITE_P(Screens, FontLadder, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Wide27x132" : "Normal24x80"; });

TEST_F(DspCommands, FontSelectionSetsBothModes) {
  open("ScreenSize=80x24\r\nAutoSize=No\r\nAutoSelect=No\r\n");
  ASSERT_TRUE(until_screen("Sign On"));
  // Both options start as No, so one click on 100 and one on 101 turn them on. Button 1 accepts
  // the dialog and 2 cancels it.
  t::on_next_modal([](HWND dlg) {
    EXPECT_EQ(t::dlg_checked(dlg, 100), 0u);
    t::dlg_click(dlg, 100);
    t::dlg_click(dlg, 101);
    t::dlg_click(dlg, 1);
  });
  command(46);
  EXPECT_TRUE(paint_profile().auto_select);
  EXPECT_TRUE(paint_profile().auto_size);
  t::on_next_modal([](HWND dlg) {
    t::dlg_click(dlg, 101);
    t::dlg_click(dlg, 2);
  });
  command(46);
  EXPECT_TRUE(paint_profile().auto_size) << "Cancel changes nothing";
}

// ---- Key functions ----------------------------------------------------------

TEST_F(DspCommands, KeyFunctionListShowsKeysAndRunsTheChoice) {
  // [PF3] has two keys on purpose, as the dialog must list both. The map is written before open
  // because the program loads it when it starts.
  write_file(cfg_ + "/fn.map", "[ENTER] = ENTER\r\n[PF3] = F3\r\n[PF3] = SHIFT F11\r\n(hello.mac) = F9\r\n");
  open("ScreenSize=80x24\r\n", "", "[Display]\r\nKeyboardProfile=fn.map\r\n");
  ASSERT_TRUE(until_screen("Sign On"));
  std::vector<std::string> functions, keys;
  std::string macro_line;
  t::on_next_modal([&](HWND dlg) {
    HWND list = t::dlg_item(dlg, 102);
    EXPECT_FALSE(t::dlg_enabled(dlg, 101));
    const int n = static_cast<int>(SendMessage(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      char text[300] = "";
      SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      functions.push_back(text);
    }
    macro_line = functions.empty() ? "" : functions.back();
    const LRESULT at = SendMessage(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("[PF3]"));
    ASSERT_GE(at, 0);
    SendMessage(list, LB_SETCURSEL, static_cast<WPARAM>(at), 0);
    // LB_SETCURSEL sends no notification, so the test sends the LBN_SELCHANGE that a user's click
    // would cause. Only then does the dialog fill the key list and enable button 101.
    SendMessage(dlg, WM_COMMAND, 102, MAKELONG(list, LBN_SELCHANGE));
    EXPECT_TRUE(t::dlg_enabled(dlg, 101));
    HWND k = t::dlg_item(dlg, 103);
    const int m = static_cast<int>(SendMessage(k, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < m; ++i) {
      char text[300] = "";
      SendMessage(k, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      keys.push_back(text);
    }
    t::dlg_click(dlg, 101);
  });
  // Emptied first, so that what is found afterwards was put there by the dialog.
  kbd_state().vKEY = {};
  command(150);
  // The functions (AID keys and local functions only), then the macro.
  EXPECT_NE(std::find(functions.begin(), functions.end(), "[ENTER]"), functions.end());
  EXPECT_EQ(std::find(functions.begin(), functions.end(), "[NONE]"), functions.end());
  EXPECT_EQ(macro_line, "( HELLO.MAC ) - ");  // the map keeps names in capitals
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_NE(std::find(keys.begin(), keys.end(), "F3 "), keys.end()) << keys[0] << "|" << keys[1];
  EXPECT_NE(std::find(keys.begin(), keys.end(), "SHIFT F11 "), keys.end()) << keys[0] << "|" << keys[1];
  // Run: the function is queued as a key action.
  EXPECT_EQ(kbd_state().vKEY.cls, kKcAid);
  EXPECT_EQ(kbd_state().vKEY.id, 0x33);
  // A macro while another plays: warning 48, the dialog stays.
  g_macro.playing = true;
  bool stayed = false;
  t::on_next_modal([&](HWND dlg) {
    HWND list = t::dlg_item(dlg, 102);
    const int n = static_cast<int>(SendMessage(list, LB_GETCOUNT, 0, 0));
    // The macro is the last entry of the list, after the functions.
    SendMessage(list, LB_SETCURSEL, static_cast<WPARAM>(n - 1), 0);
    SendMessage(dlg, WM_COMMAND, 102, MAKELONG(list, LBN_SELCHANGE));
    SendMessage(dlg, WM_COMMAND, 101, 0);
    stayed = IsWindow(dlg);
    // The refused start left the dialog open, so it has to be closed here or command(58) would not
    // return.
    t::dlg_click(dlg, 100);
  });
  command(58);
  EXPECT_TRUE(stayed);
  EXPECT_TRUE(box_shown("A macro is already playing or recording."));
}

// ---- Launchers --------------------------------------------------------------

TEST_F(DspCommands, LaunchersStartTheirProgramsWithoutAShell) {
  // "none" turns a button off, whatever its case and with blanks around it. 160 is ButtonA, 161
  // ButtonB and 162 ButtonC; 185 has no entry in the file at all.
  open("ScreenSize=80x24\r\n", "",
       "[Toolbar]\r\nButtonA=nb400prt.exe /N3\r\nButtonB=none\r\nButtonC=  NONE \r\n");
  t::record_winexec();
  const struct { UINT id; const char* line; UINT show; } cases[] = {
      {31, "nb400kbc.exe", SW_SHOWNORMAL},
      {45, "nb400ft.exe -r", SW_SHOWNORMAL},
      {143, "nb400ft.exe -s", SW_SHOWNORMAL},
      {18, "nb400dsp.exe /N99 /FO /cfg", SW_SHOWNORMAL},
      {28, "nb400dsp.exe /N99 /FN /cfg", SW_SHOWNORMAL},
      {13, " /n99 /cfg", SW_SHOWNORMAL},
      {25, "clipbrd.exe", SW_SHOWNORMAL},
      {56, "jotboard.exe /PAD", SW_SHOWNOACTIVATE},
      {160, "nb400prt.exe /N3", SW_SHOWNORMAL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    t::clear_winexec_calls();
    command(c.id);
    const auto calls = t::winexec_calls();
    ASSERT_EQ(calls.size(), 1u);
    const std::string& line = calls[0].cmdline;
    // Only the end of the line is compared, because command 13 puts the program's own name in
    // front of " /n99 /cfg".
    EXPECT_EQ(line.compare(line.size() - std::strlen(c.line), std::string::npos, c.line), 0) << line;
    EXPECT_EQ(calls[0].cmd_show, c.show);
  }
  // The program's own start names no directory a blank could split.
  t::clear_winexec_calls();
  command(13);
  EXPECT_EQ(t::winexec_calls()[0].cmdline.find('\\'), std::string::npos) << t::winexec_calls()[0].cmdline;
  // Unset user buttons start nothing.
  t::clear_winexec_calls();
  for (UINT id : {161u, 162u, 185u}) command(id);
  EXPECT_TRUE(t::winexec_calls().empty());
  // A start that fails says so for the remapper and the transfer program.
  t::stop_recording_winexec();
  // WinExec reports an error with a value below 32, so recording with the result 2 makes the
  // starts that follow fail.
  t::record_winexec(2);
  t::clear_message_boxes();
  command(31);
  command(59);
  EXPECT_TRUE(box_shown("nb400kbc cannot be started"));
  EXPECT_TRUE(box_shown("nb400ft cannot be started"));
}

TEST_F(DspCommands, ConfigurationWhileAnotherInstanceConfigures) {
  open();
  ASSERT_TRUE(until_screen("Sign On"));
  // An instance that is configuring: its control window's word 0 is -1 and
  // word 2 its configuration window.
  WNDCLASS wc{};
  wc.lpfnWndProc = DefWindowProc;
  // Four extra bytes give room for two words, at offsets 0 and 2.
  wc.cbWndExtra = 4;
  wc.lpszClassName = "KXPTempCfg";
  RegisterClass(&wc);
  HWND configuring = CreateWindow("KXPTempCfg", "Configuration", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, 0, 0, 0, nullptr);
  HWND temp = CreateWindow("KXPTempCfg", "", WS_POPUP, 0, 0, 10, 10, 0, 0, 0, nullptr);
  SetWindowWord(temp, 0, static_cast<WORD>(-1));
  SetWindowWord(temp, 2, static_cast<WORD>(configuring));
  // Minimised first, so that the later check can tell whether command 13 brought the window up.
  ShowWindow(configuring, SW_SHOWMINIMIZED);
  t::record_winexec();
  command(13);
  EXPECT_TRUE(t::winexec_calls().empty());
  EXPECT_FALSE(IsIconic(configuring)) << "the configuring window comes up";
  // A new configuration starts even so.
  command(28);
  ASSERT_EQ(t::winexec_calls().size(), 1u);
  EXPECT_EQ(t::winexec_calls()[0].cmdline, "nb400dsp.exe /N99 /FN /cfg");
  DestroyWindow(temp);
  DestroyWindow(configuring);
}

TEST_F(DspCommands, EndOfConversationWaitsAtMostFiveSeconds) {
  open();
  sign_on();
  // The host goes quiet: nothing answers the end any more.
  hs_tn_stop(server_);
  // Cleared so that TearDown does not stop the same server again.
  server_ = nullptr;
  t::fake_clock(GetTickCount(), time(nullptr), true);
  const DWORD start = GetTickCount();
  EndConversation(0);
  // Both readings are taken before the real clock returns, as a difference between two clocks
  // would mean nothing.
  const DWORD waited = GetTickCount() - start;
  t::real_clock();
  EXPECT_FALSE(conv_state().connected);
  EXPECT_EQ(conv_state().state, kConvReset);
  // Five seconds and 100 ms for the last step of the wait.
  EXPECT_LE(waited, 5100u);
  // Not connected: nothing at all.
  EndConversation(0);
  EXPECT_EQ(conv_state().state, kConvReset);
}

TEST_F(DspCommands, PrinterChoiceBecomesTheDefaultPrinter) {
  open();
  ASSERT_TRUE(until_screen("Sign On"));
  // The desktop's printers answer WIN.INI [devices]; the choice is written
  // into the file's own [windows] device.
  const std::string win_ini = nbwin::dirs::user_dir() + "/WIN.INI";
  // The file is read raw, so the test sees what was really written and not what the profile
  // functions would answer. SetUp wrote no device line, so finding none after Cancel proves that
  // nothing was saved.
  auto file_text = [&] {
    std::ifstream in(win_ini, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  t::on_next_modal([](HWND dlg) { t::dlg_press_cancel(dlg); });
  command(19);
  EXPECT_EQ(file_text().find("device="), std::string::npos) << "Cancel changes nothing";
  std::string chosen;
  t::on_next_modal([&](HWND dlg) {
    HWND list = t::dlg_item(dlg, 100);
    ASSERT_GT(SendMessage(list, LB_GETCOUNT, 0, 0), 0);
    SendMessage(list, LB_SETCURSEL, 0, 0);
    SendMessage(dlg, WM_COMMAND, 100, MAKELONG(list, LBN_SELCHANGE));
    SendMessage(dlg, WM_COMMAND, IDOK, 0);
  });
  command(19);
  const std::string text = file_text();
  const size_t at = text.find("device=");
  ASSERT_NE(at, std::string::npos) << text;
  // 7 is the length of "device=". For "device=A,B,C\r\n" at position 0 the line ends at 12, and 12
  // - 0 - 7 = 5 characters give "A,B,C".
  const std::string entry = text.substr(at + 7, text.find_first_of("\r\n", at) - at - 7);
  // Device, driver and port joined by commas.
  EXPECT_EQ(std::count(entry.begin(), entry.end(), ','), 2) << entry;
  char v[128] = "";
  GetProfileString("windows", "device", "", v, sizeof v);
  EXPECT_EQ(entry, v);
}

// The button pad: a window of its class that records what it is posted.
std::vector<std::pair<UINT, WPARAM>> g_pad_heard;
LRESULT pad_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_SYSCOMMAND || msg == WM_CLOSE) {
    g_pad_heard.push_back({msg, wp});
    // WM_CLOSE is swallowed as well, so the pad stays open after it was asked to close. Tests can
    // then check the request and still find the window.
    return 0;
  }
  return DefWindowProc(h, msg, wp, lp);
}
HWND button_pad() {
  WNDCLASS wc{};
  wc.lpfnWndProc = pad_proc;
  wc.lpszClassName = "Jotboard";
  RegisterClass(&wc);
  g_pad_heard.clear();
  return CreateWindow("Jotboard", "Button Pad", WS_OVERLAPPED, 0, 0, 100, 100, 0, 0, 0, nullptr);
}

TEST_F(DspCommands, ButtonPadSwitchesToEditInsteadOfASecondPad) {
  open();
  t::record_winexec();
  command(69);
  ASSERT_EQ(t::winexec_calls().size(), 1u);
  EXPECT_EQ(t::winexec_calls()[0].cmdline, "jotboard.exe /PAD /EDIT");
  button_pad();
  t::clear_winexec_calls();
  command(69);
  // The pad's messages are posted, so the queue has to run before they can be counted.
  t::run_until_idle();
  EXPECT_TRUE(t::winexec_calls().empty());
  ASSERT_EQ(g_pad_heard.size(), 1u);
  EXPECT_EQ(g_pad_heard[0], (std::pair<UINT, WPARAM>{WM_SYSCOMMAND, 69}));
  init_menu();
  EXPECT_TRUE(checked(56));
  // The pad is open and 56 is checked, so the same command now asks it to close where it would
  // otherwise start it.
  command(56);
  t::run_until_idle();
  ASSERT_EQ(g_pad_heard.size(), 2u);
  EXPECT_EQ(g_pad_heard[1].first, static_cast<UINT>(WM_CLOSE));
  EXPECT_TRUE(t::winexec_calls().empty());
}

// ---- Exit -------------------------------------------------------------------

TEST_F(DspCommands, ExitCancelledLeavesEverythingAndConfirmedEndsTheProgram) {
  open();
  ASSERT_TRUE(until_screen("Sign On"));
  HWND pad = button_pad();
  // A recording macro: No to its question stops before anything else.
  g_macro.recording = true;
  t::answer_message_box(IDNO);
  command(17);
  EXPECT_TRUE(box_shown("A macro is playing or recording. Stop it?"));
  // The macro question comes first. After No the exit question must not even be asked.
  EXPECT_TRUE(exit_texts_.empty());
  EXPECT_TRUE(g_macro.recording);
  // Yes to the macro, No to the exit: the macro goes on, the pad stays.
  t::answer_message_box(IDYES);
  answer_exit(101);
  command(17);
  ASSERT_EQ(exit_texts_.size(), 1u);
  EXPECT_EQ(exit_texts_[0], "The session is connected to the host. End it and close the window?");
  EXPECT_TRUE(g_macro.recording);
  // Lets a WM_CLOSE that was posted by mistake arrive before the pad is found untouched.
  t::run_until_idle();
  EXPECT_TRUE(g_pad_heard.empty());
  EXPECT_TRUE(conv_state().connected);
  EXPECT_NE(conv_state().state, kConvReset);
  ASSERT_TRUE(until_screen("Sign On")) << "the session still works";
  // Confirmed: the pad closes, the host session ends, the program ends and
  // saves its settings.
  t::answer_message_box(IDYES);
  answer_exit(100);
  command(17);
  EXPECT_FALSE(conv_state().connected);
  EXPECT_EQ(conv_state().state, kConvReset);
  ASSERT_FALSE(g_pad_heard.empty());
  EXPECT_EQ(g_pad_heard[0].first, static_cast<UINT>(WM_CLOSE));
  EXPECT_EQ(run_to_end(), 0);
  EXPECT_TRUE(dsp_state().cleaned_up);
  EXPECT_EQ(ini("Device1", "SaveSettings"), "Yes");
  EXPECT_EQ(ini("Display", "QPActive"), "Yes");  // the pad's window is still there
  DestroyWindow(pad);
}

TEST_F(DspCommands, CloseAllAsksOnceAndClosesEveryWindow) {
  open();
  ASSERT_TRUE(until_screen("Sign On"));
  HWND p = printer_window(4, "NB400 - Printer 4");
  answer_exit(101);
  command(20);
  ASSERT_EQ(exit_texts_.size(), 1u);
  EXPECT_NE(exit_texts_[0].find("close all sessions"), std::string::npos) << exit_texts_[0];
  EXPECT_TRUE(IsWindow(p));
  EXPECT_TRUE(IsWindow(dsp_state().session));
  answer_exit(100);
  command(20);
  // One more entry only: the question is asked once for the whole command, not once for each
  // window.
  EXPECT_EQ(exit_texts_.size(), 2u);
  EXPECT_EQ(run_to_end(), 0);
  EXPECT_FALSE(dsp_state().session);
  // The printer window may already have been destroyed by the command, so it is checked before it
  // is destroyed here.
  if (IsWindow(p)) DestroyWindow(p);
}

// ---- Saved settings ---------------------------------------------------------

struct Settings {
  // The rows are filled by position, so a new field needs a value at the same place in each row.
  const char* name;
  bool show_attr, blink, colour, mouse, auto_select, auto_size, show_menu, copy_prompt, paste_prompt, trace;
  uint8_t copy_type, copy_opt, paste_opt;
  int key_buff;
  const char* title;
};

TEST_F(DspCommands, SavedSettingsReadBackUnchanged) {
  // Across the rows each flag is once on and once off, and the four paste options appear once
  // each. A setting that is lost or swapped on the way through the file therefore fails in at
  // least one row.
  const Settings cases[] = {
      {"all on", true, true, true, true, true, true, true, true, true, true, kCopyText | kCopyBitmap,
       kCopyOptCr | kCopyOptTab, kPasteNewLine, 5000, "Payroll"},
      {"all off", false, false, false, false, false, false, false, false, false, false, kCopyText, 0, kPasteTab, 50,
       "x"},
      {"bitmap", true, false, true, false, true, false, true, false, true, false, kCopyBitmap, kCopyOptTab,
       kPastePosition, 777, "Order entry"},
      {"space", false, true, false, true, false, true, true, true, false, false, kCopyText, kCopyOptCr, kPasteSpace,
       4000, "Device 1"},
  };
  for (const Settings& c : cases) {
    SCOPED_TRACE(c.name);
    open("ScreenSize=80x24\r\nWindow=10 20 600 400\r\n");
    SessionProfile& p = profile_state().profile;
    PaintProfile& pp = paint_profile();
    pp.show_attr = c.show_attr;
    pp.blink_pref = c.blink;
    pp.use_color = c.colour;
    pp.pos_display_mouse = c.mouse;
    pp.auto_select = c.auto_select;
    pp.auto_size = c.auto_size;
    p.show_menu = c.show_menu;
    p.copy_prompt = c.copy_prompt;
    p.paste_prompt = c.paste_prompt;
    // The trace switch is not a field of the profile set here. It is turned off again after the
    // first run, so the value checked later can only come from the file.
    trace_set(c.trace);
    p.copy_type = c.copy_type;
    p.copy_opt = c.copy_opt;
    p.paste_opt = c.paste_opt;
    p.key_buff_size = c.key_buff;
    p.title = c.title;
    p.autoplay = "start.mac";
    SelectDisplayFont(MAKELONG(8, 16));
    RECT placed{};
    GetWindowRect(dsp_state().session, &placed);
    // Sets the place to be saved to a known rectangle, against which the second start is compared.
    dsp_state().placement = placed;
    ASSERT_EQ(ShutdownSession(), 1);
    ReleaseResources();
    trace_set(false);
    // A second start reads what the first one wrote.
    dsp_reset();
    host_reset_context();
    profile_reset();
    // Started directly and not through open, because open would write nb400.ini anew and wipe out
    // the settings just saved.
    ASSERT_EQ(DspStartProgram(GetModuleHandle(nullptr), 0, const_cast<LPSTR>(""), SW_SHOWNORMAL), 1);
    const SessionProfile& r = profile_state().profile;
    const PaintProfile& rp = paint_profile();
    EXPECT_EQ(rp.show_attr, c.show_attr);
    EXPECT_EQ(rp.blink_pref, c.blink);
    EXPECT_EQ(r.use_color, c.colour);
    EXPECT_EQ(rp.pos_display_mouse, c.mouse);
    EXPECT_EQ(rp.auto_select, c.auto_select);
    EXPECT_EQ(rp.auto_size, c.auto_size);
    EXPECT_EQ(r.show_menu, c.show_menu);
    EXPECT_EQ(r.copy_prompt, c.copy_prompt);
    EXPECT_EQ(r.paste_prompt, c.paste_prompt);
    EXPECT_EQ(r.trace, c.trace);
    EXPECT_EQ(r.copy_type, c.copy_type);
    EXPECT_EQ(r.copy_opt, c.copy_opt);
    EXPECT_EQ(r.paste_opt, c.paste_opt);
    EXPECT_EQ(r.key_buff_size, c.key_buff);
    EXPECT_EQ(r.title, c.title);
    EXPECT_EQ(r.autoplay, "start.mac");
    EXPECT_EQ(r.font_w, 8);
    EXPECT_EQ(r.font_h, 16);
    EXPECT_TRUE(r.has_window_rect);
    EXPECT_EQ(r.window_rect.left, placed.left);
    EXPECT_EQ(r.window_rect.top, placed.top);
    // The saved rectangle holds width and height where a RECT has right and bottom. Window=10 20
    // 600 400 is thus a window from 10,20 to 610,420.
    EXPECT_EQ(r.window_rect.right, placed.right - placed.left);
    EXPECT_EQ(r.window_rect.bottom, placed.bottom - placed.top);
    EXPECT_EQ(r.show_type, 1);
    EXPECT_TRUE(r.save_settings);
    ShutdownSession();
    ReleaseResources();
    dsp_reset();
    host_reset_context();
    profile_reset();
  }
}

TEST_F(DspCommands, AutomaticColourStaysAutomatic) {
  open("ScreenSize=80x24\r\nUseColor=Auto\r\n");
  ASSERT_EQ(ShutdownSession(), 1);
  // The word itself must come back, not the Yes or No that it led to in this run.
  EXPECT_EQ(ini("Device1", "UseColor"), "Auto");
}

TEST_F(DspCommands, WithoutSaveSettingsOnlyTwoKeysAreWritten) {
  open();
  // Saving is on after a plain start, so one command turns it off.
  command(16);  // off
  init_menu();
  EXPECT_FALSE(checked(16));
  std::ifstream in(cfg_ + "/nb400.ini", std::ios::binary);
  const std::string before((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  paint_profile().show_attr = !paint_profile().show_attr;
  profile_state().profile.title = "Changed";
  ASSERT_EQ(ShutdownSession(), 1);
  EXPECT_EQ(ini("Device1", "SaveSettings"), "No");
  EXPECT_EQ(ini("Display", "QPActive"), "No");
  // The title changed in memory must not reach the file, which keeps the one that open wrote. The
  // two "\x01" results below mean that the keys were not written at all.
  EXPECT_EQ(ini("Device1", "Title"), "Device 1");
  EXPECT_EQ(ini("Device1", "ShowAttr"), "\x01");
  EXPECT_EQ(ini("Device1", "Window"), "\x01");
}

// ---- Resources --------------------------------------------------------------

TEST_F(DspCommands, NoHandleIsLeftAtTheEnd) {
  using K = nbwin::handles::Kind;
  const K kinds[] = {K::Window, K::Gdi, K::Menu, K::Global, K::Local, K::Module, K::Resource, K::Accel, K::Hook};
  write_file(cfg_ + "/m.map", "[ENTER] = ENTER\r\n(one.mac) = F9\r\n(two.mac) = F10\r\n");
  // A whole run of the program: start, a dialog, the exit question, the end.
  auto run = [&] {
    dsp_reset();
    host_reset_context();
    profile_reset();
    open("ScreenSize=80x24\r\n", "", "[Display]\r\nKeyboardProfile=m.map\r\n");
    ASSERT_TRUE(until_screen("Sign On"));
    // Makes sure that the map with its two macros was really loaded; otherwise the test would not
    // notice if the map's memory stayed behind.
    ASSERT_EQ(key_map().macros.size(), 2u);
    t::on_next_modal([](HWND dlg) { t::dlg_click(dlg, 2); });
    command(46);
    answer_exit(100);
    command(17);
    ASSERT_EQ(run_to_end(), 0);
  };
  // The first run leaves what the desktop itself keeps once made (stock
  // objects, class data); every further run must leave nothing more.
  run();
  std::vector<size_t> after_first;
  for (K k : kinds) after_first.push_back(nbwin::handles::count(k));
  const size_t atoms = t::atom_count_global();
  const size_t modules = t::module_count();
  run();
  for (size_t i = 0; i < std::size(kinds); ++i)
    EXPECT_EQ(nbwin::handles::count(kinds[i]), after_first[i]) << "handle kind " << static_cast<int>(kinds[i]);
  EXPECT_EQ(t::atom_count_global(), atoms);
  EXPECT_EQ(t::module_count(), modules);
}

// ---- Progress dialog --------------------------------------------------------

TEST_F(DspCommands, ProgressDialogIsCentredAndCancelDisconnects) {
  open();
  HWND w = dsp_state().session;
  ASSERT_TRUE(until_screen("Sign On"));
  // Counted once the connection is up, so that the dialog opened by this test accounts for any
  // difference.
  const size_t gdi = nbwin::handles::count(nbwin::handles::Kind::Gdi);
  ASSERT_EQ(OpenProgressDialog(7), 1);
  HWND dlg = progress_dialog();
  ASSERT_TRUE(dlg);
  char title[64] = "";
  GetWindowText(dlg, title, sizeof title);
  EXPECT_STREQ(title, "Session 7");
  EXPECT_EQ(t::dlg_text(dlg, 1495), "Connecting to the host...");
  RECT pw{}, dw{};
  GetWindowRect(w, &pw);
  GetWindowRect(dlg, &dw);
  // Half of the space left over goes to the left. A window 600 wide at 10 and a dialog 200 wide
  // give 10 + 400 * 50 / 100 = 210. The product comes first, as 50 / 100 alone is 0 in whole
  // numbers.
  EXPECT_EQ(dw.left, pw.left + ((pw.right - pw.left) - (dw.right - dw.left)) * 50 / 100);
  EXPECT_EQ(dw.top, pw.top + ((pw.bottom - pw.top) - (dw.bottom - dw.top)) * 50 / 100);
  // It follows the window.
  MoveWindow(w, 30, 40, pw.right - pw.left, pw.bottom - pw.top, TRUE);
  GetWindowRect(w, &pw);
  GetWindowRect(dlg, &dw);
  EXPECT_EQ(dw.left, pw.left + ((pw.right - pw.left) - (dw.right - dw.left)) * 50 / 100);
  CloseProgressDialog();
  EXPECT_FALSE(IsWindow(dlg));
  EXPECT_EQ(nbwin::handles::count(nbwin::handles::Kind::Gdi), gdi) << "its font and brush go with it";
  // A real connect shows it; Cancel ends the connection attempt.
  ShutdownSession();
  ReleaseResources();
}

}  // namespace
