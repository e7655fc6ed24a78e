// The display emulator program in this process, headless, end to end: its
// start-up from a configuration directory, the devices it serves and
// launches, the language library fallbacks, keyboard map errors, and a
// session against hostsim's TN5250 server on loopback driven by keys and
// the mouse (sign-on, mark, scrolling, preferences, print screen, close).
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "screen_probe.h"
#include "dsp.h"
#include "dsp_loop.h"
#include "hostsim.h"
#include "locres.h"
#include "profile.h"
#include "s5250.h"
#include "s5250conv.h"
#include "s5250host.h"
#include "s5250pcf.h"
#include "s5250pnt.h"
#include "s5250sts.h"
#include "telnet.h"
#include "tn_host.h"
#include "testsupport.h"
#include "win/dirs.h"
#include "win/dospath.h"
#include "win/help.h"
#include "win/testing.h"
#include "win/testing_dialogs.h"
#include "win/testing_help.h"
#include "win/testing_kernel.h"

namespace {

using nbtest::screen_text;
using nbtest::input_ready;

namespace fs = std::filesystem;
using nbwin::testing::message_boxes;

// Searches every box recorded since the last clear for a piece of its text, so a hit says neither
// which box it was nor in what order it came.
bool box_shown(const std::string& part) {
  for (const auto& b : message_boxes())
    if (b.text.find(part) != std::string::npos) return true;
  return false;
}

// The DOS name of the file that configure() writes through the host path cfg_ + "/nb400.ini"; the
// two must stay in step, because the profile calls take the DOS name.
constexpr const char* kIni = "C:\\WINDOWS\\cfg\\nb400.ini";

// Binary mode keeps the \r\n pairs as written. The temporary stream closes at the end of the
// statement, so the whole file is on disk before the next line runs. An existing file is replaced.
void write_file(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Fixture for starts of the program inside the test process. The program's state is global, so
// SetUp resets it for each test. A test calls start_host(), then configure() with device()
// sections, then start(); the order matters because device() reads the port from the running
// server.
class DspProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    nbwin::testing::reset_desktop();
    nbwin::testing::clear_message_boxes();
    nbwin::testing::clear_winexec_calls();
    dsp_reset();
    host_reset_context();
    profile_reset();
    // The directory is made but no nb400.ini is put in it, so a test that does not call
    // configure() starts from an empty configuration. WIN.INI names the same directory by its DOS
    // path.
    cfg_ = nbwin::dirs::user_dir() + "/cfg";
    fs::create_directories(cfg_);
    write_file(nbwin::dirs::user_dir() + "/WIN.INI", "[Nimbo!AS400]\r\nConfigDir=C:\\WINDOWS\\cfg\r\n");
  }
  void TearDown() override {
    // The program's own clean-up runs here only if it made its control window and has not yet
    // cleaned up, so a test may end the session itself. The session goes before the resources, and
    // the server stops last, while nothing is connected through this fixture any more.
    if (!dsp_state().cleaned_up && dsp_state().control) {
      ShutdownSession();
      ReleaseResources();
    }
    nbwin::testing::stop_recording_winexec();
    if (server_) hs_tn_stop(server_);
  }

  // hostsim on a loopback port of four digits (the configuration's width).
  void start_host() {
    // A failed ASSERT returns from this helper only, not from the test that called it. That is why
    // server_ can still be null when device() runs.
    ASSERT_TRUE(hs_load_settings(NB_SOURCE_DIR "/hostsim/hostsim.ini", settings_));
    server_ = nbtest::start_tn_host(settings_);
    ASSERT_NE(server_, nullptr);
  }
  // Builds one [DeviceN] section. With extra "ScreenSize=132x27\r\n" the section has two
  // ScreenSize lines and the 132x27 one is read. The port comes from server_, so call start_host()
  // first; without a server 23 is written.
  std::string device(int n, const std::string& extra = "") const {
    // The extra keys first: the first of two equal keys counts.
    return "[Device" + std::to_string(n) + "]\r\n" + extra + "DevType=Display\r\nTitle=Device " + std::to_string(n) +
           "\r\nCommBindingID=50\r\nTCPHost=127.0.0.1\r\nTCPPort=" +
           std::to_string(server_ ? hs_tn_port(server_) : 23) +
           "\r\nActive=Yes\r\nScreenSize=80x24\r\nColorCap=Color\r\nColorTable=Table0\r\n";
  }
  // The text in common lands under [Common]; devices must open with its own section header, which
  // also lets a test put a [Display] section in front of the device. The whole file is replaced.
  void configure(const std::string& common, const std::string& devices) {
    write_file(cfg_ + "/nb400.ini", "[Common]\r\n" + common + devices);
  }
  // Gives the start's own result: in these tests 1 goes with a session that runs, and 0 with a
  // start that ended early.
  int start(const char* cmd = "") {
    return DspStartProgram(GetModuleHandle(nullptr), 0, const_cast<LPSTR>(cmd), SW_SHOWNORMAL);
  }
  // The program's loop until `done` holds (at most 10 s).
  bool run_until(const std::function<bool()>& done) {
    return nbtest::run_dsp_until(done);
  }
  bool until_screen(const char* text) {
    // Both conditions are needed. The text can be on the screen before input is accepted, and
    // callers type as soon as this returns.
    return run_until([&] { return input_ready() && screen_text().find(text) != std::string::npos; });
  }
  // The next exit question (dialog DLGEXIT) is answered with its Yes (100)
  // or No (101) button; the question's text is kept in exit_texts_.
  void answer_exit(int button) {
    // Only registers the script. Call it before the message that raises the question, because the
    // dialog runs inside that SendMessage and no test code gets a turn until it closes.
    nbwin::testing::on_next_modal([this, button](HWND dlg) {
      exit_texts_.push_back(nbwin::testing::dlg_text(dlg, 150));
      nbwin::testing::dlg_click(dlg, button);
    });
  }
  // Takes the name and its password from the same settings the server was started with, so it
  // needs start_host() and a started program. It returns once the main menu accepts input.
  void sign_on() {
    ASSERT_TRUE(until_screen("Sign On")) << screen_text();
    nbwin::testing::type_text(settings_.demo_user.c_str());
    nbwin::testing::key_press(VK_TAB);
    nbwin::testing::type_text(settings_.users[settings_.demo_user].c_str());
    nbwin::testing::key_press(VK_RETURN);
    ASSERT_TRUE(until_screen("Main Menu")) << screen_text();
  }

  // Built with the fixture and destroyed after TearDown, so it is in force during both SetUp and
  // the clean-up.
  nbtest::ScopedWinDir win_;
  // Set inside the dialog script; it stays false if the dialog never opened or lacked one of its
  // two choices.
  bool asked_kind_ = false;
  std::string cfg_;
  HsSettings settings_;
  // Null until start_host() succeeds; the fixture owns it and TearDown stops it.
  HsTnServer* server_ = nullptr;
  std::vector<std::string> exit_texts_;
};

TEST_F(DspProgram, NoConfigurationWritesTheDefaultsAndAsksForTheFirstDevice) {
  // The script must be in place before start(), which does not return until the dialog is
  // answered. Items 100 and 101 are the two kinds offered, and 102 cancels.
  nbwin::testing::on_next_modal([this](HWND dlg) {
    asked_kind_ = nbwin::testing::dlg_item(dlg, 100) != 0 && nbwin::testing::dlg_item(dlg, 101) != 0;
    nbwin::testing::dlg_click(dlg, 102);
  });
  EXPECT_EQ(start(), 0);
  ASSERT_TRUE(fs::exists(cfg_ + "/nb400.ini"));
  const std::string ini = kIni;
  char v[64];
  const struct { const char* section; const char* key; const char* value; } keys[] = {
      {"Common", "XlateLanguage", "US"}, {"Common", "LanguageDLL", "nb400lng.US"},
      {"Common", "StartAll", "No"}, {"Display", "MonoAtts", "mono.att"},
      {"Display", "Xlate0x", "dspxlate.us"}, {"Display", "AutoOpen", "Yes"},
  };
  for (const auto& k : keys) {
    // The default is an empty string, so a key the start did not write reads as "" and fails the
    // comparison.
    GetPrivateProfileString(k.section, k.key, "", v, sizeof v, ini.c_str());
    EXPECT_STRCASEEQ(v, k.value) << k.key;  // file names: any letter case
  }
  EXPECT_TRUE(fs::exists(cfg_ + "/mono.att"));
  EXPECT_TRUE(fs::exists(cfg_ + "/colr.att"));
  // No device yet: the configuration program asks for the first one; a
  // cancelled choice ends the start.
  EXPECT_TRUE(asked_kind_);
  EXPECT_FALSE(dsp_state().session);
}

TEST_F(DspProgram, DefaultsNeverOverwriteWhatIsSet) {
  // Both values differ from the defaults the start would write (mono.att and No), so an overwrite
  // would show. The empty DevList still leads to the question for a first device.
  configure("DevList=\r\nStartAll=Yes\r\n", "[Display]\r\nMonoAtts=mine.att\r\n");
  nbwin::testing::on_next_modal([](HWND dlg) { nbwin::testing::dlg_click(dlg, 102); });  // no first device
  start();
  char v[64];
  GetPrivateProfileString("Display", "MonoAtts", "", v, sizeof v, kIni);
  EXPECT_STREQ(v, "mine.att");
  GetPrivateProfileString("Common", "StartAll", "", v, sizeof v, kIni);
  EXPECT_STREQ(v, "Yes");
}

TEST_F(DspProgram, StartAllServesTheFirstDeviceAndLaunchesTheRestFromTheEnd) {
  start_host();
  configure("DevList=3 1 2\r\nStartAll=Yes\r\n", device(1) + device(2) + device(3));
  // Recording is switched on before the start, so the launches end up in a list the test can read;
  // TearDown switches it off.
  nbwin::testing::record_winexec();
  ASSERT_EQ(start(), 1);
  // The session window keeps its device number in window word 0. With DevList=3 1 2 this process
  // takes 3, the first in the list and not the lowest number.
  EXPECT_EQ(GetWindowWord(dsp_state().session, 0), 3);
  const auto calls = nbwin::testing::winexec_calls();
  ASSERT_EQ(calls.size(), 2u);
  // The remaining devices 1 and 2 are launched from the end of the list: 2 first, then 1.
  EXPECT_EQ(calls[0].cmdline, "nb400dsp.exe /N2");
  EXPECT_EQ(calls[1].cmdline, "nb400dsp.exe /N1");
}

TEST_F(DspProgram, DeviceSwitchServesThatDeviceAndLaunchesNothing) {
  start_host();
  configure("DevList=1 2\r\nStartAll=Yes\r\n", device(1) + device(2));
  nbwin::testing::record_winexec();
  // The switch outweighs both the list order and StartAll=Yes: device 2 is served although 1 comes
  // first, and device 1 is not launched.
  ASSERT_EQ(start("/N 2"), 1);
  EXPECT_EQ(GetWindowWord(dsp_state().session, 0), 2);
  EXPECT_TRUE(nbwin::testing::winexec_calls().empty());
}

TEST_F(DspProgram, CommandLineDeviceForms) {
  // The expected value -1 means that no device was named. Letter case, a leading zero, a blank
  // before the number and another switch in front make no difference, while /N without digits
  // counts as no device.
  const struct { const char* line; int device; } cases[] = {
      {"/N5", 5}, {"/N05", 5}, {"/N 5", 5}, {"/n12", 12}, {"/cfg /N99", 99}, {"/C", -1}, {"", -1}, {"/Nx", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(CommandLineDevice(c.line), c.device) << c.line;
}

TEST_F(DspProgram, LanguageLibraryFallbacksWarnWithTheMissingName) {
  // Three ways for the wanted language to be unavailable: no DEFAULT.INI, one without a language,
  // and one naming a library that is not there. A null first member means that no file is written.
  const struct { const char* default_ini; const char* warning; } cases[] = {
      {nullptr, "DEFAULT.INI is missing"},
      {"[Configuration]\r\n", "DEFAULT.INI names no language"},
      {"[Configuration]\r\nDistLanguage=FR\r\n", "nb400lng.FR is missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.warning);
    const std::string prog = nbwin::dirs::user_dir() + "/prog";
    // The directory is emptied on each pass, so that neither a DEFAULT.INI nor a library from the
    // pass before can change the outcome.
    fs::remove_all(prog);
    fs::create_directories(prog);
    // The only library present gets the made-up extension xx, so finding it proves the fallback:
    // nothing asked for that code.
    fs::copy_file(nbtest::program_dir() + "/nb400lng.us", prog + "/nb400lng.xx");
    if (c.default_ini) write_file(prog + "/DEFAULT.INI", c.default_ini);
    std::string dos;
    ASSERT_TRUE(nbwin::dos::from_host(prog, dos));
    nbtest::ScopedProgDir libraries(prog);  // where libraries are loaded from
    // The reset has to come before program_dir is set, or it would wipe the directory again.
    dsp_reset();
    nbwin::testing::clear_message_boxes();
    dsp_state().program_dir = dos + "\\";
    // The fallback still counts as success. The language code is taken over from the library
    // found, here xx, and exactly one warning names what was missing.
    ASSERT_EQ(FindLanguageLibrary(), 1) << dos;
    EXPECT_STRCASEEQ(dsp_state().language_code.c_str(), "xx");
    ASSERT_EQ(message_boxes().size(), 1u);
    EXPECT_NE(message_boxes()[0].text.find(c.warning), std::string::npos) << message_boxes()[0].text;
    // Each pass loads the library anew, so its handle is released before the next reset forgets
    // it.
    FreeLibrary(dsp_state().language);
  }
  const std::string empty = nbwin::dirs::user_dir() + "/empty";
  fs::create_directories(empty);
  std::string dos;
  ASSERT_TRUE(nbwin::dos::from_host(empty, dos));
  dsp_reset();
  dsp_state().program_dir = dos + "\\";
  nbwin::testing::clear_beeps();
  // With no language library at all the search fails, and it is a single beep that tells the user.
  EXPECT_EQ(FindLanguageLibrary(), 0);
  EXPECT_EQ(nbwin::testing::beeps().size(), 1u);
}

TEST_F(DspProgram, KeyboardMapErrorAsksAndCancelEndsTheStart) {
  start_host();
  // The first line is valid and the second names F99, which the compiler does not know, so the map
  // loads with one error.
  write_file(cfg_ + "/bad.map", "[ENTER] = ENTER\r\n[ENTER] = F99\r\n");
  configure("DevList=1\r\n", "[Display]\r\nKeyboardProfile=bad.map\r\n" + device(1));
  // Answers are used in the order they are queued, so these two lines must follow the order in
  // which the boxes appear.
  nbwin::testing::answer_message_box(IDOK);      // the compiler's box for the line
  nbwin::testing::answer_message_box(IDCANCEL);  // the start-up's question
  EXPECT_EQ(start(), 0);
  EXPECT_TRUE(box_shown("The key name is not known.")) << message_boxes().size();
  // The question is checked in two pieces, which leaves open what stands between them in the text.
  EXPECT_TRUE(box_shown("The keyboard map"));
  EXPECT_TRUE(box_shown("bad.map has errors. Continue?"));
  EXPECT_FALSE(dsp_state().session);
}

// Adds a running session to the fixture. open() returns once the window exists, not once the host
// has answered, so tests that need a screen go on to sign_on() or until_screen().
class DspSession : public DspProgram {
 protected:
  // The extra keys go into the device's section. A test that needs a [Display] section calls the
  // three steps itself instead.
  void open(const std::string& extra = "") {
    start_host();
    configure("DevList=1\r\n", device(1, extra));
    ASSERT_EQ(start(), 1);
    ASSERT_TRUE(dsp_state().session);
  }
  // A point inside a status box, found by the hit test along the band.
  static POINT box_point(int box) {
    const PaintState& ps = paint_state();
    // The middle of the status band, which lies along the bottom edge: with a client height of 300
    // and a band of 20 this is 290.
    const int y = ps.client_h - ps.status_h / 2;
    // The scan goes from the left, so the first hit is the box's left edge; 3 pixels more moves
    // the point off the border. If no box matches, the failure is recorded and the test goes on
    // with 0,0.
    for (int x = 0; x < ps.client_w; ++x)
      if (HitTestPoint({x, y}).kind == box) return POINT{x + 3, y};
    ADD_FAILURE() << "no box " << box;
    return POINT{0, 0};
  }
  POINT cell_point(int row, int col) {
    const PaintState& ps = paint_state();
    // Rows and columns count from 0 and the point is the middle of the cell. With cells of 8x16
    // and a toolbar of 24, row 2, column 1 gives x = 8 + 4 = 12 and y = 32 + 24 + 8 = 64. The
    // scroll position is not added, so it fits an unscrolled window.
    return {col * ps.cell_w + ps.cell_w / 2, row * ps.cell_h + ps.toolbar_h + ps.cell_h / 2};
  }
};

TEST_F(DspSession, SignOnByKeysThenMarkARectangleWithTheMouse) {
  open();
  sign_on();
  HWND w = dsp_state().session;
  const POINT a = cell_point(2, 1), b = cell_point(5, 20);
  nbwin::testing::mouse_down(w, a.x, a.y);
  nbwin::testing::mouse_move(w, b.x, b.y);
  nbwin::testing::mouse_up(w, b.x, b.y);
  // The condition first lets the waiting messages run and then is true by the comma operator, so
  // the loop stops at its first check.
  run_until([] { return nbwin::testing::run_until_idle(), true; });
  const PaintState& ps = paint_state();
  ASSERT_TRUE(ps.mark_shown);
  EXPECT_EQ(ps.mark_r1, 2);
  EXPECT_EQ(ps.mark_c1, 1);
  EXPECT_EQ(ps.mark_r2, 5);
  EXPECT_EQ(ps.mark_c2, 20);
  // The next click removes the mark.
  nbwin::testing::click(w, a.x, a.y);
  nbwin::testing::run_until_idle();
  EXPECT_FALSE(paint_state().mark_shown);
}

TEST_F(DspSession, MapUsingNumLockKeepsItOnUntilTheEnd) {
  // The toggle starts off, so finding it on after the start can only be the program's doing, and
  // off again at the end shows that the old state came back.
  nbwin::testing::set_toggle(VK_NUMLOCK, false);
  write_file(cfg_ + "/num.map", "[ENTER] = ENTER\r\n[FIELD+] = NUM LOCK\r\n");
  start_host();
  configure("DevList=1\r\n", "[Display]\r\nKeyboardProfile=num.map\r\n" + device(1));
  ASSERT_EQ(start(), 1);  // Num Lock itself has a function in this map
  // The low bit of GetKeyState is the toggle state; the high bit would tell whether the key is
  // held down.
  EXPECT_EQ(GetKeyState(VK_NUMLOCK) & 1, 1);
  // The session is ended inside the test because the toggle has to be read after the clean-up.
  ShutdownSession();
  ReleaseResources();
  EXPECT_EQ(GetKeyState(VK_NUMLOCK) & 1, 0);
}

TEST_F(DspSession, BuiltInKeyRecordsComeFromTheFunctionTable) {
  open();
  struct Case {
    int which, row, cls, id, flags;
  };
  // The columns are the slot in builtin_keys, the row in the function table, and the class, id and
  // flags the record must have taken from that row.
  const Case cases[] = {
      {DspState::kBuiltinEnter, kKbfENTER, kKcAid, 0xF1, kKfNoRepeat},
      {DspState::kBuiltinErrorReset, kKbfRESET, kKcLocal, 14, kKfAtOnce | kKfNoRepeat},
      {DspState::kBuiltinInsert, kKbfINSTOGGLE, kKcLocal, 28, kKfNoRepeat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.which);
    const KeyRecord& r = dsp_state().builtin_keys[c.which];
    EXPECT_EQ(r.key, 0);
    EXPECT_EQ(r.conditions, 0);
    EXPECT_EQ(r.companion, 0);
    EXPECT_EQ(r.cls, c.cls);
    EXPECT_EQ(r.id, c.id);
    EXPECT_EQ(r.subclass, 0);
    EXPECT_EQ(r.flags, c.flags);
    EXPECT_EQ(r.function, c.row);
  }
  // A table whose Error Reset row has another name cannot give the records.
  uint8_t* name = key_tables().functions.data() + kKbfRESET * kFunctionRowSize + 5;
  // Nine characters and the closing zero make 10 bytes.
  std::memcpy(name, "[NORESET]", 10);
  EXPECT_FALSE(BuildBuiltinKeyRecords());
  // The old name is one character shorter. Its explicit zero and the literal's own zero bring it
  // to the same 10 bytes, so nothing of the longer name stays behind.
  std::memcpy(name, "[ERRRST]\0", 10);
  EXPECT_TRUE(BuildBuiltinKeyRecords());
  EXPECT_EQ(dsp_state().builtin_keys[DspState::kBuiltinErrorReset].function, kKbfRESET);
}

TEST_F(DspSession, StatusBoxClicksQueueTheirKeysOnlyWhenReleasedOnTheBox) {
  open();
  sign_on();
  HWND w = dsp_state().session;
  struct Case {
    int box, which;
  };
  for (const Case c : {Case{2, DspState::kBuiltinEnter}, Case{3, DspState::kBuiltinErrorReset},
                       Case{5, DspState::kBuiltinInsert}}) {
    SCOPED_TRACE(c.box);
    // Cleared on each pass, so that a key found afterwards must come from this click.
    kbd_state().vKEY = {};
    const POINT p = box_point(c.box);
    nbwin::testing::click(w, p.x, p.y);
    // This handles the window messages without the program's key loop, so the key is still waiting
    // in vKEY when it is compared.
    nbwin::testing::run_until_idle();
    const KeyRecord& r = dsp_state().builtin_keys[c.which];
    EXPECT_EQ(kbd_state().vKEY.cls, r.cls);
    EXPECT_EQ(kbd_state().vKEY.id, r.id);
  }
  kbd_state().vKEY = {};
  // Pressed on one box and released on another: nothing.
  const POINT enter = box_point(2), insert = box_point(5);
  nbwin::testing::mouse_down(w, enter.x, enter.y);
  nbwin::testing::mouse_move(w, insert.x, insert.y);
  nbwin::testing::mouse_up(w, insert.x, insert.y);
  nbwin::testing::run_until_idle();
  // A press belongs to the box it began on, and neither the box pressed nor the box released on
  // queues a key.
  EXPECT_EQ(kbd_state().vKEY.cls, 0);
  // The insert box through the loop turns insert mode on.
  ASSERT_FALSE(s5250_model().insert_flag);
  nbwin::testing::click(w, insert.x, insert.y);
  EXPECT_TRUE(run_until([] { return s5250_model().insert_flag; }));
  // The right button moves the cursor to the cell.
  const POINT cell = cell_point(3, 10);
  nbwin::testing::click(w, cell.x, cell.y, 2);
  // The cursor is one number counted along the rows: row 3, column 10 on 80 columns is 3 * 80 + 10
  // = 250.
  EXPECT_TRUE(run_until([] { return s5250_model().cursor == 3 * s5250_model().columns + 10; }))
      << s5250_model().cursor;
}

TEST_F(DspSession, HelpModeClickOnAStatusBoxShowsItsTopicInsteadOfActing) {
  open();
  sign_on();
  HWND w = dsp_state().session;
  const std::string file = "quiln" + dsp_state().language_code + ".hlp";
  // Indexed by box number less one: box 1 has topic 850, and boxes 2 to 8 run from 815 to 845 in
  // steps of 5.
  const DWORD topics[] = {850, 815, 820, 825, 830, 835, 840, 845};
  for (int box = 1; box <= 8; ++box) {
    SCOPED_TRACE(box);
    nbwin::testing::clear_help_requests();
    kbd_state().vKEY = {};
    // Showing a topic ends help mode, so it has to be entered again for each box.
    EnterHelpMode();
    const POINT p = box_point(box);
    nbwin::testing::click(w, p.x, p.y);
    nbwin::testing::run_until_idle();
    const auto asked = nbwin::testing::help_requests();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].command, static_cast<UINT>(HELP_CONTEXT));
    EXPECT_EQ(asked[0].data, topics[box - 1]);
    EXPECT_NE(asked[0].file.find(file), std::string::npos) << asked[0].file;
    EXPECT_FALSE(dsp_state().help_mode);
    EXPECT_EQ(kbd_state().vKEY.cls, 0);  // the box's own action did not run
  }
  // A click on the screen keeps help mode and shows nothing.
  nbwin::testing::clear_help_requests();
  EnterHelpMode();
  const POINT cell = cell_point(3, 10);
  nbwin::testing::click(w, cell.x, cell.y);
  nbwin::testing::run_until_idle();
  EXPECT_TRUE(nbwin::testing::help_requests().empty());
  EXPECT_TRUE(dsp_state().help_mode);
}

TEST_F(DspSession, EscapeEndsHelpModeAndDoesNothingElse) {
  open();
  sign_on();
  HWND w = dsp_state().session;
  const std::string before = screen_text();
  // Screen and ring position are noted before help mode begins, to prove afterwards that the key
  // left no trace in either.
  const int ring_in = kbd_state().ring_in;
  nbwin::testing::clear_help_requests();
  EnterHelpMode();
  // If the help cursor were the same as the class cursor, the check after Escape could not tell
  // whether it had been put back.
  ASSERT_NE(GetCursor(), static_cast<HCURSOR>(GetClassWord(w, GCW_HCURSOR)));
  nbwin::testing::key_press(VK_ESCAPE);
  ASSERT_TRUE(run_until([] { return !dsp_state().help_mode; }));
  // Further passes give a key that slipped through the time to reach the map or the host before
  // the checks.
  for (int i = 0; i < 50; ++i) {
    int code = 0;
    bool in_hand = true;
    DspLoopPass(code, in_hand);
  }
  EXPECT_EQ(GetCursor(), static_cast<HCURSOR>(GetClassWord(w, GCW_HCURSOR)));
  // The key reached neither the keyboard map nor the host.
  EXPECT_EQ(kbd_state().vKEY.cls, 0);
  EXPECT_EQ(kbd_state().ring_in, ring_in);
  EXPECT_TRUE(nbwin::testing::help_requests().empty());
  EXPECT_EQ(screen_text(), before);
}

TEST_F(DspSession, TheWindowsIconsAndTheHelpCursorAreThePrograms) {
  open();
  const HINSTANCE res = dsp_state().own_res;
  ASSERT_TRUE(res);
  for (const char* name : {"NIMBOICON", "MONOMSG", "MONOETU"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(LoadIcon(res, name));
  }
  EXPECT_TRUE(LoadCursor(res, "HELPCUR"));
  // The comparison relies on LoadIcon giving the same handle each time for the same resource of
  // one module.
  EXPECT_EQ(static_cast<HICON>(GetClassWord(dsp_state().session, GCW_HICON)), LoadIcon(res, "NIMBOICON"));
  // The About box has its own picture, twice the icon's size.
  BITMAP about{};
  ASSERT_TRUE(dsp_state().about);
  ASSERT_TRUE(GetObject(dsp_state().about, sizeof about, &about));
  EXPECT_EQ(about.bmWidth, 64);
  EXPECT_EQ(about.bmHeight, 64);
}

TEST_F(DspSession, TheMinimisedIconShowsWhatWaits) {
  open();
  const HINSTANCE res = dsp_state().own_res;
  // The handles must differ, or the comparisons below could pass with the wrong icon.
  ASSERT_NE(LoadIcon(res, "NIMBOICON"), LoadIcon(res, "MONOMSG"));
  ASSERT_NE(LoadIcon(res, "MONOMSG"), LoadIcon(res, "MONOETU"));
  // An open file outranks a waiting message: with both set the icon is MONOETU.
  const struct { bool message, file; const char* icon; } cases[] = {
      {false, false, "NIMBOICON"}, {true, false, "MONOMSG"}, {false, true, "MONOETU"}, {true, true, "MONOETU"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.icon);
    // The two flags are set directly, so no host has to send a message or start a transfer.
    s5250_model().message_waiting = c.message;
    pcf_state().file_open = c.file;
    EXPECT_EQ(MinimisedIcon(), LoadIcon(res, c.icon));
  }
  // The state is shared with the running program, so the pretended open file is withdrawn before
  // the window is used again.
  pcf_state().file_open = false;
  // Minimised, the window paints the icon and nothing of the screen.
  ShowWindow(dsp_state().session, SW_SHOWMINIMIZED);
  ASSERT_TRUE(IsIconic(dsp_state().session));
  InvalidateRect(dsp_state().session, nullptr, TRUE);
  EXPECT_TRUE(nbwin::testing::run_until_idle());
}

TEST_F(DspSession, TheSharedResourceSlotIsHeldForTheLifeOfTheProgram) {
  open();
  // The program's own handle and the shared slot 4 are filled together and must both be empty
  // after the clean-up.
  EXPECT_TRUE(dsp_state().lr_slot);
  EXPECT_TRUE(LR_GETRESINST(4));
  ShutdownSession();
  ReleaseResources();
  EXPECT_FALSE(dsp_state().lr_slot);
  EXPECT_FALSE(LR_GETRESINST(4));
}

TEST_F(DspSession, SystemMenuShowsAndHidesTheMenuBar) {
  open();
  HWND w = dsp_state().session;
  HMENU sys = GetSystemMenu(w, FALSE);
  ASSERT_TRUE(sys);
  // Command 30 is a toggle whose check mark follows the menu bar; the bar is shown at the start.
  EXPECT_EQ(GetMenuState(sys, 30, MF_BYCOMMAND) & MF_CHECKED, static_cast<UINT>(MF_CHECKED));
  HMENU bar = GetMenu(w);
  ASSERT_TRUE(bar);
  SendMessage(w, WM_SYSCOMMAND, 30, 0);
  EXPECT_FALSE(GetMenu(w));
  EXPECT_EQ(GetMenuState(sys, 30, MF_BYCOMMAND) & MF_CHECKED, 0u);
  SendMessage(w, WM_SYSCOMMAND, 30, 0);
  // The very same handle comes back, so hiding detaches the menu and does not destroy it.
  EXPECT_EQ(GetMenu(w), bar);
  EXPECT_TRUE(profile_state().profile.show_menu);
}

TEST_F(DspSession, WideScreenScrollsInASmallWindow) {
  // At 400 pixels, 132 columns would fit only with cells 3 pixels wide (132 * 3 = 396), so a
  // readable font has to scroll sideways. AutoSize and AutoSelect are turned off for this device.
  open("ScreenSize=132x27\r\nWindow=0 0 400 300\r\nAutoSize=No\r\nAutoSelect=No\r\n");
  sign_on();
  nbwin::testing::type_text("2");
  nbwin::testing::key_press(VK_RETURN);
  // All three are awaited together: the wide format, the new screen's text and a keyboard that is
  // free again.
  ASSERT_TRUE(run_until([] {
    return s5250_model().columns == 132 && screen_text().find("Work with Items") != std::string::npos &&
           !s5250_model().keyboard_inhibited;
  }))
      << conv_state().terminal_type << " " << s5250_model().columns << screen_text();
  PaintState& ps = paint_state();
  ASSERT_GT(ps.h_max, 0);
  HWND w = dsp_state().session;
  SendMessage(w, WM_HSCROLL, SB_LINEDOWN, 0);
  EXPECT_EQ(ps.h_origin, 1);
  SendMessage(w, WM_HSCROLL, SB_BOTTOM, 0);
  EXPECT_EQ(ps.h_origin, ps.h_max);
  SendMessage(w, WM_HSCROLL, SB_THUMBPOSITION, 3);
  // A position beyond the range would be cut to h_max, hence the smaller of the two.
  EXPECT_EQ(ps.h_origin, std::min(3, ps.h_max));
  // Whether 27 rows overflow the height depends on the font in use, so the vertical checks run
  // only when there is something to scroll.
  if (ps.v_max > 0) {
    SendMessage(w, WM_VSCROLL, SB_LINEDOWN, 0);
    EXPECT_EQ(ps.v_origin, 1);
    SendMessage(w, WM_VSCROLL, SB_THUMBPOSITION, 0);
    EXPECT_EQ(ps.v_origin, 1);  // the end of a vertical drag scrolls nothing
  }
}

TEST_F(DspSession, PreferencesApplyAtOnceAndCancelPutsThemBack) {
  open();
  ASSERT_TRUE(until_screen("Sign On"));  // the connection's progress dialog has gone
  HWND w = dsp_state().session;
  char title[80];
  std::string seen;
  // The references stay valid because the script runs inside RunPreferencesDialog. Title and
  // attribute display are read while the dialog is still open, which proves that changes apply
  // before OK.
  nbwin::testing::on_next_modal([&](HWND dlg) {
    nbwin::testing::dlg_retype(dlg, 102, "Mine");
    nbwin::testing::dlg_click(dlg, 104);
    GetWindowText(dsp_state().session, title, sizeof title);
    seen = title;
    EXPECT_TRUE(paint_profile().show_attr);
    nbwin::testing::dlg_press_cancel(dlg);
  });
  // Cancel gives 1 and OK gives 0.
  EXPECT_EQ(RunPreferencesDialog(), 1);
  EXPECT_EQ(seen, "Mine");
  GetWindowText(w, title, sizeof title);
  EXPECT_STREQ(title, "Device 1");  // the old title alone
  EXPECT_FALSE(paint_profile().show_attr);

  nbwin::testing::on_next_modal([&](HWND dlg) {
    // 5001 is one above the limit. OK then shows the box and leaves the dialog open, so the same
    // script can type 4999 and press OK again.
    nbwin::testing::dlg_retype(dlg, 108, "5001");
    nbwin::testing::dlg_press_ok(dlg);
    EXPECT_TRUE(box_shown("from 50 to 5000"));
    nbwin::testing::dlg_retype(dlg, 108, "4999");
    nbwin::testing::dlg_press_ok(dlg);
  });
  EXPECT_EQ(RunPreferencesDialog(), 0);
  EXPECT_EQ(profile_state().profile.key_buff_size, 4999);
}

TEST_F(DspSession, PrintScreenReachesThePdfPrinter) {
  if (nbtest::run_command("command -v pdftotext").status != 0) GTEST_SKIP() << "pdftotext missing";
  open();
  sign_on();
  PrintScreen();
  std::string pdf;
  // The file's name is up to the printer, so the whole user directory is searched for a PDF.
  for (const auto& e : fs::recursive_directory_iterator(nbwin::dirs::user_dir()))
    if (e.path().extension() == ".pdf") pdf = e.path().string();
  ASSERT_FALSE(pdf.empty()) << "no PDF written";
  // The final dash sends the text to standard output, where run_command picks it up; the quotes
  // keep a path with blanks in one piece.
  const auto text = nbtest::run_command("pdftotext -layout '" + pdf + "' -");
  EXPECT_NE(text.out.find("Main Menu"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("90. Sign off"), std::string::npos);
}

TEST_F(DspSession, CloseAsksFirstAndNoKeepsEverything) {
  open();
  sign_on();
  HWND w = dsp_state().session;
  // Answered with No: the window, the connection and the conversation must all survive, and the
  // menu choice below shows that the host still responds.
  answer_exit(101);
  SendMessage(w, WM_CLOSE, 0, 0);
  ASSERT_EQ(exit_texts_.size(), 1u);
  EXPECT_EQ(exit_texts_[0], "The session is connected to the host. End it and close the window?");
  EXPECT_TRUE(IsWindow(w));
  EXPECT_TRUE(conv_state().connected);
  EXPECT_NE(conv_state().state, kConvReset);
  // Still working: the menu answers.
  nbwin::testing::type_text("1");
  nbwin::testing::key_press(VK_RETURN);
  ASSERT_TRUE(until_screen("Order Entry")) << screen_text();

  answer_exit(100);
  SendMessage(w, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(w));
  EXPECT_FALSE(dsp_state().session);
  // Starts at -1, so the 0 checked at the end must have been set by the loop.
  int code = -1;
  bool in_hand = false;
  bool more = true;
  // At most 100 passes, so a program that does not end fails the test instead of hanging it.
  for (int i = 0; i < 100 && more; ++i) more = DspLoopPass(code, in_hand);
  EXPECT_FALSE(more) << "the loop did not end";
  EXPECT_EQ(code, 0);
}

TEST_F(DspSession, EndOfDesktopSessionAsksAndActsOnlyWhenItComes) {
  open();
  sign_on();
  HWND control = dsp_state().control, w = dsp_state().session;
  answer_exit(101);
  // The question is put to the control window, not the session window. 0 refuses the end of the
  // desktop session and 1 allows it.
  EXPECT_EQ(SendMessage(control, WM_QUERYENDSESSION, 0, 0), 0);
  answer_exit(100);
  EXPECT_EQ(SendMessage(control, WM_QUERYENDSESSION, 0, 0), 1);
  // Allowed, but the end has not come: the session still runs.
  EXPECT_TRUE(IsWindow(w));
  EXPECT_NE(conv_state().state, kConvReset);
  // Only this message, with TRUE, closes the session, and it asks nothing more: no further answer
  // is queued.
  SendMessage(control, WM_ENDSESSION, TRUE, 0);
  EXPECT_FALSE(IsWindow(w));
  int code = -1;
  bool in_hand = false, more = true;
  for (int i = 0; i < 100 && more; ++i) more = DspLoopPass(code, in_hand);
  EXPECT_FALSE(more);
  EXPECT_TRUE(dsp_state().cleaned_up);
}

}  // namespace
