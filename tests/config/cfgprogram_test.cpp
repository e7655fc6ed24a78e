// The configuration program driven headless: devices created through its
// dialogs, reordered by dragging and deleted, the written NB400.INI checked
// key by key, the display emulator started on the result signing on to
// hostsim, refused OKs that leave the file as it was, the lock set, honoured
// by the other programs and removed, the gateway client and auto sign-on
// settings.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "cfglock.h"
#include "cfgprogram.h"
#include "dsp.h"
#include "ftconnect.h"
#include "ftio.h"
#include "hostsim.h"
#include "kbcapp.h"
#include "profile.h"
#include "s5250.h"
#include "s5250conv.h"
#include "bindcomm.h"
#include "s5250host.h"
#include "scramble.h"
#include "telnet.h"
#include "tn_host.h"
#include "testsupport.h"
#include "win/dirs.h"
#include "win/dospath.h"
#include "win/testing.h"
#include "win/testing_dialogs.h"
#include "win/testing_help.h"
#include "win/testing_kernel.h"

namespace {

namespace fs = std::filesystem;
namespace t = nbwin::testing;

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
void write_file(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The steps the idle hook runs, one per idle pass of the program's loop;
// when they run out the program is told to exit.
std::vector<std::function<void(HWND)>> g_steps;
size_t g_next = 0;
void idle_step(HWND w) {
  if (g_next < g_steps.size()) {
    auto step = g_steps[g_next++];
    step(w);
    return;
  }
  PostMessage(w, WM_COMMAND, kCmdExit, 0);
}

void post(HWND w, int cmd) { PostMessage(w, WM_COMMAND, static_cast<WPARAM>(cmd), 0); }

void choose_adapter(HWND dlg, int binding) {
  HWND combo = t::dlg_item(dlg, 103);
  const int n = static_cast<int>(SendMessage(combo, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < n; ++i)
    if (static_cast<int>(SendMessage(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0)) == binding) {
      SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
      SendMessage(dlg, WM_COMMAND, 103, MAKELONG(combo, CBN_SELCHANGE));
      return;
    }
  ADD_FAILURE() << "adapter " << binding << " not offered";
}

class CfgProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program's own module is known by the real program directory,
    // before any test points library loading elsewhere.
    (void)GetModuleHandle(nullptr);
    t::reset_desktop();
    t::reset_dialogs();
    t::clear_message_boxes();
    cfg_program_reset();
    lock_run_reset();
    g_steps.clear();
    g_next = 0;
    cfg_set_idle_hook(&idle_step);
    cfg_ = nbwin::dirs::user_dir() + "/cfg";
    fs::create_directories(cfg_);
    ASSERT_TRUE(nbwin::dos::from_host(nbtest::program_dir(), prog_dos_));
    prog_dos_ += "\\";
    write_win_ini();
  }
  void TearDown() override {
    cfg_set_idle_hook(nullptr);
    if (lang_) FreeLibrary(lang_);
  }

  void write_win_ini(const std::string& extra = "") {
    write_file(nbwin::dirs::user_dir() + "/WIN.INI",
               "[Nimbo!AS400]\r\nConfigDir=C:\\WINDOWS\\cfg\r\nProgramDir=" + prog_dos_ + "\r\n" + extra);
  }
  // A program directory of its own: the language library, two adapters,
  // a translation file and a printer program to offer printers.
  void own_program_dir() {
    const std::string dir = nbwin::dirs::user_dir() + "/prog";
    fs::create_directories(dir);
    for (const char* f : {"nb400lng.us", "vtn5250.so", "quilndem.so", "dspxlate.us", "DEFAULT.INI"})
      fs::copy_file(nbtest::program_dir() + "/" + f, dir + "/" + f);
    write_file(dir + "/NB400PRT.EXE", "");
    own_prog_ = std::make_unique<nbtest::ScopedProgDir>(dir);  // where libraries are loaded from
    ASSERT_TRUE(nbwin::dos::from_host(dir, prog_dos_));
    prog_dos_ += "\\";
    write_win_ini();
  }
  HINSTANCE language() {
    if (!lang_) lang_ = LoadLibrary((prog_dos_ + "nb400lng.us").c_str());
    return lang_;
  }
  int run(int mode, const uint8_t* in_use = nullptr) {
    return RunConfiguration(GetModuleHandle(nullptr), language(), 0, ini_.c_str(), 0, "NB400", prog_dos_.c_str(),
                            in_use, mode);
  }
  std::string key(int device, const char* k) {
    return cfg_get(ini_, cfg_device_section(device).c_str(), k, 255, "<none>");
  }
  std::string common(const char* k) { return cfg_get(ini_, "Common", k, 255, "<none>"); }
  int list_count() { return static_cast<int>(SendMessage(cfg_program().list_box, LB_GETCOUNT, 0, 0)); }
  POINT row_point(int row) {
    const int h = cfg_program().item_height;
    return {20, row * h + h / 2};
  }
  std::string ini_host() const { return cfg_ + "/NB400.INI"; }

  nbtest::ScopedWinDir win_;
  std::unique_ptr<nbtest::ScopedProgDir> own_prog_;
  std::string cfg_, prog_dos_;
  HINSTANCE lang_ = 0;
  const std::string ini_ = "C:\\WINDOWS\\cfg\\NB400.INI";
};

TEST_F(CfgProgramTest, ThreeDevicesDraggedAndOneDeletedWriteEveryKey) {
  own_program_dir();
  write_file(ini_host(), "[Common]\r\nLanguage=US\r\n");
  // A TN5250 display with its sign-on password given in the advanced dialog.
  g_steps.push_back([](HWND w) {
    t::on_next_modal([](HWND dlg) { t::dlg_click(dlg, 100); });
    t::on_next_modal([](HWND dlg) {
      EXPECT_EQ(t::dlg_text(dlg, 101), "Display 1");
      t::dlg_retype(dlg, 101, "Host one");
      SetDlgItemText(dlg, 111, "127.0.0.1");
      t::dlg_retype(dlg, 113, "2323");
      t::on_next_modal([](HWND adv) {
        EXPECT_TRUE(t::dlg_checked(adv, 121));
        EXPECT_FALSE(t::dlg_enabled(adv, 123));
        t::dlg_click(adv, 121);
        t::dlg_type(adv, 123, "QUSER");
        t::dlg_type(adv, 125, "secret1");
        t::dlg_click(adv, 101);
      });
      t::dlg_click(dlg, 142);
      t::dlg_click(dlg, 140);
    });
    post(w, kCmdNew);
  });
  // A display on the demonstration adapter.
  g_steps.push_back([](HWND w) {
    t::on_next_modal([](HWND dlg) { t::dlg_click(dlg, 100); });
    t::on_next_modal([](HWND dlg) {
      choose_adapter(dlg, 99);
      t::dlg_click(dlg, 140);
    });
    post(w, kCmdNew);
  });
  // A laser printer; the TN5250 adapter is never offered to it.
  g_steps.push_back([](HWND w) {
    t::on_next_modal([](HWND dlg) { t::dlg_click(dlg, 101); });
    t::on_next_modal([](HWND dlg) {
      HWND combo = t::dlg_item(dlg, 103);
      for (int i = 0; i < static_cast<int>(SendMessage(combo, CB_GETCOUNT, 0, 0)); ++i)
        EXPECT_NE(SendMessage(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0), 50);
      t::dlg_click(dlg, 132);
      t::dlg_click(dlg, 140);
    });
    post(w, kCmdNew);
  });
  // Device 3 dragged from the last row to the first.
  g_steps.push_back([this](HWND) {
    ASSERT_EQ(list_count(), 3);
    EXPECT_EQ(common("DevList"), "1 2 3");  // the profile functions trim the blank behind
    HWND lb = cfg_program().list_box;
    const POINT last = row_point(2), first = row_point(0);
    const int h = cfg_program().item_height;
    // Selected by a click at the row's top, dragged from its bottom (far
    // enough apart not to make a double click).
    t::click(lb, last.x, last.y - h / 2 + 1);
    t::run_until_idle();
    t::mouse_move(lb, last.x + 10, last.y + h / 2 - 1);
    t::mouse_down(lb, last.x + 10, last.y + h / 2 - 1);
    t::mouse_move(lb, first.x, first.y);
    t::mouse_up(lb, first.x, first.y);
    t::run_until_idle();
    EXPECT_EQ(common("DevList"), "3 1 2");
    EXPECT_EQ(SendMessage(lb, LB_GETITEMDATA, 0, 0), 3);
  });
  // The demonstration display deleted after the question.
  g_steps.push_back([this](HWND w) {
    const POINT p = row_point(2);
    t::click(cfg_program().list_box, p.x, p.y);
    t::run_until_idle();
    t::answer_message_box(IDOK);
    post(w, kCmdDelete);
  });
  EXPECT_EQ(run(kCfgModeNormal), 0);
  EXPECT_EQ(t::pending_modal_scripts(), 0u);

  EXPECT_EQ(common("DevList"), "3 1");
  EXPECT_EQ(key(2, "DevType"), "<none>");
  const struct { int device; const char* key; const char* value; } keys[] = {
      {1, "DevType", "Display"}, {1, "Title", "Host one"}, {1, "CommBindingID", "50"},
      {1, "CommBindingDescr", "TCP/IP (TN5250)"}, {1, "System", "*DEFAULT"}, {1, "TCPHost", "127.0.0.1"},
      {1, "TCPPort", "2323"}, {1, "APPCPLUAlias", ""}, {1, "APPCLUAlias", ""}, {1, "APPCPromptLogon", "No"},
      {1, "APPCUserID", "QUSER"}, {1, "AutoOpen", "Yes"}, {1, "Active", "Yes"}, {1, "CfgType", "Auto"},
      {1, "VDev1", ""}, {1, "ScreenSize", "80x24"}, {1, "TextEditor", "AS/400AWP"}, {1, "ColorCap", "Color"},
      {1, "ColorTable", "Table1"}, {1, "EHLLAPISName", "A"},
      {3, "DevType", "Printer"}, {3, "Title", "Printer 3"}, {3, "CommBindingID", "99"},
      {3, "CommBindingDescr", "Demonstration host"}, {3, "PrtType", "Laser"}, {3, "MsgQ", "QSYSOPR"},
      {3, "CfgType", "Auto"}, {3, "TCPHost", "<none>"}, {3, "ScreenSize", "<none>"},
  };
  for (const auto& k : keys) EXPECT_EQ(key(k.device, k.key), k.value) << k.device << " " << k.key;
  // The sign-on password is kept scrambled, never as typed.
  const std::string stored = key(1, "APPCPassword");
  EXPECT_EQ(stored.find("secret1"), std::string::npos);
  std::string clear;
  ASSERT_EQ(unscramble_value(stored, clear), ScrambleStatus::Ok);
  EXPECT_EQ(clear, "secret1");
}

TEST_F(CfgProgramTest, DeviceListRecordsLinesAndButtons) {
  write_file(ini_host(), "[Common]\r\nDevList=5 2,7 4 9\r\n"
                         "[Device5]\r\nDevType=display\r\nScreenSize=132x27\r\nColorCap=Color\r\nTitle=Wide\r\n"
                         "[Device2]\r\nDevType=Printer\r\nPrtType=daisywheel\r\n"
                         "[Device7]\r\nDevType=Plotter\r\n"
                         "[Device4]\r\nTitle=No type\r\n"
                         "[Device9]\r\nDevType=Display\r\n");
  CfgProgramState& s = cfg_program();
  s.ini_file = ini_;
  s.language = language();
  uint8_t in_use[kCfgMaxDevices + 1] = {};
  in_use[9] = 9;
  cfg_load_devices(in_use);
  // Device 4 has no DevType: not listed. Device 7 keeps its place.
  EXPECT_EQ(s.list, (std::vector<int>{5, 2, 7, -9}));
  const struct { int device; const char* line; } lines[] = {
      {5, "          Display  132x27 Colour : Wide"},
      {2, "          Printer  Daisy wheel : Printer 2"},
      {9, "Running   Display  80x24  Mono : Display 9"},
  };
  for (const auto& l : lines) EXPECT_EQ(cfg_list_line(l.device), l.line);
  const struct { int position; bool open; } buttons[] = {{0, true}, {1, true}, {2, false}, {3, false}, {-1, false}};
  for (const auto& b : buttons) {
    const CfgButtons st = cfg_button_states(b.position);
    EXPECT_EQ(st.open, b.open) << b.position;
    EXPECT_EQ(st.modify, b.open) << b.position;
    EXPECT_TRUE(st.start_all);
    EXPECT_FALSE(st.global);  // a device is running
  }
  // New takes the lowest number that is neither a record nor listed.
  EXPECT_EQ(cfg_lowest_free_device(), 1);
  // Written back, the device without a type is gone and the separators are blanks.
  ASSERT_TRUE(cfg_store_dev_list());
  EXPECT_EQ(common("DevList"), "5 2 7 9");
  cfg_move_position(3, 0);
  EXPECT_EQ(s.list, (std::vector<int>{-9, 5, 2, 7}));
}

TEST(CfgRules, KeyboardMapNamesAgainstTheLanguage) {
  const struct { const char* name; const char* code; const char* proposed; } cases[] = {
      {"kb101.US", "US", ""},
      {"KB101.DE", "US", "KB101.US"},
      {"mine.kbm", "DE", ""},            // a KBM map is never questioned
      {"kbdus.kbd", "US", ""},
      {"kbdea.kbd", "FR", "kbdFR.kbd"},   // the two characters before the dot
      {"k.kbd", "US", "USk.kbd"},
      {"plain", "US", "plain.US"},
  };
  for (const auto& c : cases) EXPECT_EQ(cfg_keyboard_map_fix(c.name, c.code), c.proposed) << c.name;
}

TEST(CfgRules, DeviceValuesCheckedBeforeAnythingIsWritten) {
  struct Case {
    int binding;
    bool printer;
    const char* host;
    const char* plu;
    const char* password;
    UINT refusal;
  };
  const Case cases[] = {
      {50, false, "", "", "", 616},           // TN5250 without a host
      {50, true, "", "", "", 0},              // printers have no host of their own
      {50, false, "h", "", "", 0},
      {9, false, "", "", "", 969},            // an LU-alias adapter without a partner
      {9, false, "", "PLU1", "", 0},
      {3, false, "", "", "caf\xe9", 619},    // a password the file cannot keep
  };
  for (const Case& c : cases) {
    DeviceEdit e;
    e.number = 1;
    e.binding = c.binding;
    e.printer = c.printer;
    e.tcp_host = c.host;
    e.plu_alias = c.plu;
    e.password = c.password;
    EXPECT_EQ(device_edit_check(e), c.refusal) << c.binding << " " << c.host << c.plu;
  }
  DeviceEdit adv;
  adv.prompt_logon = false;
  EXPECT_EQ(device_edit_check_advanced(adv), 14802u);
  adv.user_id = "U";
  adv.password = "P";
  EXPECT_EQ(device_edit_check_advanced(adv), 0u);
}

TEST_F(CfgProgramTest, AdapterAndHostSystemLists) {
  CfgProgramState& s = cfg_program();
  s.ini_file = ini_;
  s.language = language();
  s.program_dir = prog_dos_;
  host_context().program_dir.clear();
  HsSettings settings;
  ASSERT_TRUE(hs_load_settings(NB_SOURCE_DIR "/hostsim/hostsim.ini", settings));
  const std::string host = cfg_upper(settings.system_name.substr(0, 8));
  // The demonstration adapter lists its host, translated from EBCDIC.
  EXPECT_EQ(cfg_system_list(99, "MYSYS"), (std::vector<std::string>{"MYSYS", "*DEFAULT", host}));
  std::string lower = host;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(cfg_system_list(99, lower), (std::vector<std::string>{lower, "*DEFAULT"}));
  EXPECT_EQ(bind_state().ghinstCOMMDLL, 0);  // unbound right after
  // Where the router adapter's library is missing: the name and *DEFAULT only.
  own_program_dir();
  s.program_dir = prog_dos_;
  EXPECT_EQ(cfg_system_list(3, "ROUTER1"), (std::vector<std::string>{"ROUTER1", "*DEFAULT"}));
  EXPECT_EQ(cfg_system_list(3, "*default"), (std::vector<std::string>{"*default"}));
  // Adapters offered: present ones, and the device's own even when missing;
  // never TN5250 for a printer.
  auto bindings = [](int current, bool printer) {
    std::vector<int> out;
    for (int row : cfg_adapter_rows(current, printer)) out.push_back(adapter_table()[static_cast<size_t>(row)].binding_id);
    return out;
  };
  EXPECT_EQ(bindings(99, false), (std::vector<int>{50, 99}));
  EXPECT_EQ(bindings(8, false), (std::vector<int>{8, 50, 99}));
  EXPECT_EQ(bindings(99, true), (std::vector<int>{99}));
  EXPECT_EQ(cfg_default_binding(false), 50);
  EXPECT_EQ(cfg_default_binding(true), 99);
}

TEST_F(CfgProgramTest, NewDeviceModeOpensWhatWasMadeAndOpenModeStartsAll) {
  own_program_dir();
  write_file(ini_host(), "[Common]\r\nDevList=3, 40\r\n[Device3]\r\nDevType=Display\r\nCommBindingID=99\r\n");
  // New-device mode: only the dialogs; the device made is the result.
  t::on_next_modal([](HWND dlg) { t::dlg_click(dlg, 100); });
  t::on_next_modal([](HWND dlg) {
    choose_adapter(dlg, 99);
    t::dlg_click(dlg, 140);
  });
  EXPECT_EQ(run(kCfgModeNew), 1);
  EXPECT_EQ(common("DevList"), "3 1");  // device 40 is no device
  // Cancelled in new-device mode: nothing made, the result is 0.
  t::on_next_modal([](HWND dlg) { t::dlg_click(dlg, 102); });
  EXPECT_EQ(run(kCfgModeNew), 0);
  // Open mode: a running device cannot be opened; Start all while one is free.
  uint8_t in_use[kCfgMaxDevices + 1] = {};
  in_use[3] = 3;
  g_steps.push_back([this](HWND w) {
    ASSERT_EQ(list_count(), 2);
    char line[256] = "";
    SendMessage(cfg_program().list_box, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(line));
    EXPECT_EQ(std::string(line).rfind("Running", 0), 0u) << line;
    const POINT p = row_point(0);
    t::click(cfg_program().list_box, p.x, p.y);
    t::run_until_idle();
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(w, kCmdOpen)));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(w, kCmdStartAll)));
    post(w, kCmdStartAll);
  });
  EXPECT_EQ(run(kCfgModeOpen, in_use), kCfgStartAll);
  // Everything running: Start all is not possible.
  in_use[1] = 1;
  g_steps.clear();
  g_next = 0;
  g_steps.push_back([](HWND w) { EXPECT_FALSE(IsWindowEnabled(GetDlgItem(w, kCmdStartAll))); });
  EXPECT_EQ(run(kCfgModeOpen, in_use), 0);
}

TEST_F(CfgProgramTest, RefusedOkLeavesTheFileByteIdentical) {
  own_program_dir();
  write_file(ini_host(), "[Common]\r\nDevList=1\r\n[Device1]\r\nDevType=Display\r\nCommBindingID=50\r\n"
                         "TCPHost=myhost\r\nTitle=Mine\r\n; a comment kept as it is\r\n");
  const std::string before = read_all(ini_host());
  g_steps.push_back([this](HWND w) {
    const POINT p = row_point(0);
    t::click(cfg_program().list_box, p.x, p.y);
    t::run_until_idle();
    t::on_next_modal([](HWND dlg) {
      EXPECT_EQ(t::dlg_text(dlg, 111), "myhost");
      t::dlg_retype(dlg, 101, "Changed title");
      SetDlgItemText(dlg, 111, "");
      t::answer_message_box(IDOK);
      t::dlg_click(dlg, 140);  // refused: no host for TN5250
      EXPECT_EQ(t::active_modal(), dlg);
      t::dlg_click(dlg, 141);
    });
    post(w, kCmdModify);
  });
  // The lock dialog with two passwords that differ.
  g_steps.push_back([](HWND w) {
    t::on_next_modal([](HWND dlg) {
      EXPECT_FALSE(t::dlg_enabled(dlg, 102));
      t::dlg_click(dlg, 200);
      EXPECT_TRUE(t::dlg_checked(dlg, 102));
      EXPECT_FALSE(t::dlg_enabled(dlg, 100));
      t::dlg_type(dlg, 105, "one");
      t::dlg_type(dlg, 107, "two");
      t::answer_message_box(IDOK);
      t::dlg_click(dlg, 100);
      EXPECT_EQ(t::active_modal(), dlg);
      t::dlg_click(dlg, 101);
    });
    post(w, kCmdLock);
  });
  EXPECT_EQ(run(kCfgModeNormal), 0);
  std::vector<std::string> texts;
  for (const auto& b : t::message_boxes()) texts.push_back(b.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"Enter the host name or address of the TCP/IP host.",
                                              "The password and its repetition differ."}));
  EXPECT_EQ(read_all(ini_host()), before);
}

TEST_F(CfgProgramTest, LockSetHonouredByEveryProgramThenRemoved) {
  own_program_dir();
  write_file(ini_host(), "[Common]\r\nDevList=\r\n");
  // Set: configuration changes and keyboard maps guarded.
  g_steps.push_back([](HWND w) {
    t::on_next_modal([](HWND dlg) {
      t::dlg_click(dlg, 200);
      t::dlg_click(dlg, 203);
      t::dlg_type(dlg, 105, "Pass Word");
      t::dlg_type(dlg, 107, "Pass Word");
      EXPECT_TRUE(t::dlg_enabled(dlg, 100));
      t::answer_message_box(IDOK);
      t::dlg_click(dlg, 100);
    });
    post(w, kCmdLock);
  });
  EXPECT_EQ(run(kCfgModeNormal), 0);
  const std::string control = common("Control");
  EXPECT_EQ(control.find("Pass Word"), std::string::npos);
  EXPECT_EQ(lock_verify_password(control, "Pass Word"), LockVerify::Match);
  EXPECT_EQ(common("Object1"), "9");
  EXPECT_EQ(common("Object2"), "15");
  EXPECT_EQ(common("Object3"), "0");
  ASSERT_FALSE(t::message_boxes().empty());
  EXPECT_EQ(t::message_boxes().back().text, "The configuration is now protected by a password.");

  // The file transfer program's check and the keyboard map editor's.
  ft::reset_services();
  EXPECT_EQ(ft::CheckLockPassword("Pass Word"), ft::LockCheck::Passed);
  EXPECT_EQ(ft::CheckLockPassword("pass word"), ft::LockCheck::Wrong);
  EXPECT_TRUE(kbc::KeyboardMapLockSet());
  write_file(ini_host(), read_all(ini_host()));

  // A new run: New asks for the password; a wrong one is refused, the right
  // one opens the way, and the run does not ask again.
  lock_run_reset();
  t::clear_message_boxes();
  g_steps.clear();
  g_next = 0;
  g_steps.push_back([](HWND w) {
    t::on_next_modal([](HWND dlg) {
      t::answer_message_box(IDOK);
      t::dlg_type(dlg, 102, "wrong");
      t::dlg_click(dlg, 100);
      EXPECT_EQ(t::active_modal(), dlg);
      t::dlg_retype(dlg, 102, "Pass Word");
      t::dlg_click(dlg, 100);
    });
    t::on_next_modal([](HWND dlg) { t::dlg_click(dlg, 102); });  // display or printer: cancelled
    post(w, kCmdNew);
  });
  g_steps.push_back([](HWND w) {
    t::on_next_modal([](HWND dlg) { t::dlg_click(dlg, 102); });  // no password question this time
    post(w, kCmdNew);
  });
  // Removing the password: the lock dialog asks nothing more in this run.
  g_steps.push_back([](HWND w) {
    t::on_next_modal([](HWND dlg) {
      EXPECT_TRUE(t::dlg_checked(dlg, 102));
      EXPECT_EQ(t::dlg_text(dlg, 105), "");  // the password is never shown
      t::dlg_click(dlg, 102);
      EXPECT_FALSE(t::dlg_checked(dlg, 200));
      t::answer_message_box(IDOK);
      t::dlg_click(dlg, 100);
    });
    post(w, kCmdLock);
  });
  EXPECT_EQ(run(kCfgModeNormal), 0);
  EXPECT_EQ(t::pending_modal_scripts(), 0u);
  std::vector<std::string> texts;
  for (const auto& b : t::message_boxes()) texts.push_back(b.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"The password is not correct.",
                                              "The configuration is no longer protected by a password."}));
  EXPECT_EQ(common("Control"), "<none>");
  EXPECT_EQ(common("Object1"), "0");
  EXPECT_FALSE(kbc::KeyboardMapLockSet());
}

TEST_F(CfgProgramTest, GlobalSettingsWriteTheLanguageKeysAndAskAboutTheMap) {
  own_program_dir();
  write_file(ini_host(), "[Common]\r\nXlateLanguage=us\r\nStartAll=no\r\n[Display]\r\nKeyboardProfile=C:\\MAPS\\LONGNAME.DE\r\n");
  g_steps.push_back([](HWND w) {
    t::on_next_modal([](HWND dlg) {
      EXPECT_TRUE(t::dlg_checked(dlg, 102));
      EXPECT_EQ(t::dlg_text(dlg, 104), "C:\\MAPS\\LONGNAME.DE");  // shown whole
      HWND list = t::dlg_item(dlg, 106);
      EXPECT_EQ(SendMessage(list, LB_GETCOUNT, 0, 0), 1);  // only US has a translation file here
      t::dlg_click(dlg, 103);
      t::answer_message_box(IDYES);
      t::dlg_click(dlg, 100);
    });
    post(w, kCmdGlobal);
  });
  EXPECT_EQ(run(kCfgModeNormal), 0);
  ASSERT_EQ(t::message_boxes().size(), 1u);
  EXPECT_EQ(t::message_boxes()[0].text, "The keyboard map does not match the language. Change its name to the language?");
  const struct { const char* section; const char* key; const char* value; } keys[] = {
      {"Common", "XlateLanguage", "US"}, {"Common", "LanguageDLL", "nb400lng.US"}, {"Common", "Language", "US"},
      {"Common", "StartAll", "Yes"}, {"Display", "KeyboardProfile", "C:\\MAPS\\LONGNAME.US"},
      {"Display", "Xlate0x", "dspxlate.US"}, {"Printer", "NXlate0x", "prtxlate.US"}, {"Display", "ChrID", "697 037"},
      {"Display", "HostKBID", "USB"}, {"Display", "KeyBoardType", "2"},
  };
  for (const auto& k : keys) EXPECT_EQ(cfg_get(ini_, k.section, k.key, 255, "<none>"), k.value) << k.key;
}

TEST_F(CfgProgramTest, F1ShowsTheProgramsTopicOnlyOverItsMainWindow) {
  own_program_dir();
  write_file(ini_host(), "[Common]\r\nLanguage=US\r\n");
  t::clear_help_requests();
  g_steps.push_back([](HWND w) {
    SetActiveWindow(w);
    SetFocus(cfg_program().list_box);
    t::key_press(VK_F1);  // handled by the program's own loop
  });
  g_steps.push_back([](HWND w) {
    ASSERT_EQ(t::help_requests().size(), 1u);
    EXPECT_EQ(t::help_requests()[0].data, 910u);
    EXPECT_NE(t::help_requests()[0].file.find("quilnUS.hlp"), std::string::npos) << t::help_requests()[0].file;
    // Over a dialog of the program the key is taken and shows nothing.
    t::on_next_modal([](HWND dlg) {
      t::key_press(VK_F1);
      t::dlg_pump(dlg);
      t::dlg_click(dlg, 102);
    });
    post(w, kCmdNew);
  });
  EXPECT_EQ(run(kCfgModeNormal), 0);
  EXPECT_EQ(t::help_requests().size(), 1u);
}

TEST_F(CfgProgramTest, GatewayClientSettingsRoundTrip) {
  cfg_program().language = language();
  cfg_program().program_dir = prog_dos_;
  struct Case {
    const char* remote;
    const char* nos;
    std::function<void(HWND)> script;
    const char* remote_after;
    const char* nos_after;
    const char* group_after;
  };
  const Case cases[] = {
      {"\\\\GATE1 \\\\GATE2", "TCPIP",
       [](HWND dlg) {
         EXPECT_TRUE(t::dlg_checked(dlg, 204));
         EXPECT_TRUE(t::dlg_checked(dlg, 209));
         EXPECT_EQ(t::dlg_text(dlg, 213), "GATE1");
         EXPECT_EQ(t::dlg_text(dlg, 215), "GATE2");
       },
       "\\\\GATE1 \\\\GATE2", "TCPIP", ""},
      {"\\\\ABCDEFGHIJKLMNO \\\\PQRSTUVWXYZABCD", "TCPIP", [](HWND) {},
       "\\\\ABCDEFGHIJKLMNO \\\\PQRSTUVWXYZABCD", "TCPIP", ""},  // 35 characters kept whole
      {"\\\\GATE1", "LANMAN", [](HWND dlg) { t::dlg_retype(dlg, 215, ""); }, "\\\\GATE1", "LANMAN", ""},
      {"", "", [](HWND dlg) {
         EXPECT_TRUE(t::dlg_checked(dlg, 201));  // an empty NosType is LAN Manager
         EXPECT_TRUE(t::dlg_checked(dlg, 208));
       },
       "", "LANMAN", ""},
      {"VSERVER", "VINES", [](HWND dlg) {
         EXPECT_EQ(t::dlg_text(dlg, 207), "VSERVER");
         t::dlg_click(dlg, 202);
       },
       "VSERVER", "NOVELL", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.remote);
    write_win_ini(std::string("[Wnap]\r\nRemote=") + c.remote + "\r\nNosType=" + c.nos + "\r\nStGroupName=grp@x\r\n");
    t::on_next_modal([&](HWND dlg) {
      c.script(dlg);
      t::dlg_click(dlg, 1);
    });
    EXPECT_EQ(RunGatewaySettings(0), 1);
    const WnapEdit e = wnap_read();
    EXPECT_EQ(e.remote, c.remote_after);
    EXPECT_EQ(e.nos_type, c.nos_after);
    EXPECT_EQ(e.group, c.group_after);
  }
}

TEST_F(CfgProgramTest, AutoSignOnDialogWritesWhatWasTyped) {
  write_file(ini_host(), "[Common]\r\nLanguage=US\r\n[Device4]\r\nAutoSignOn=YES\r\nUserID=QUSER\r\nMenu=MAIN\r\n");
  t::on_next_modal([](HWND dlg) {
    EXPECT_TRUE(t::dlg_checked(dlg, 101));
    EXPECT_EQ(t::dlg_text(dlg, 102), "QUSER");
    t::dlg_retype(dlg, 103, "");
    t::dlg_type(dlg, 105, "startpgm");
    t::dlg_click(dlg, 1);
  });
  EXPECT_EQ(RunAutoSignOn(0, language(), 4), 1);
  EXPECT_EQ(key(4, "AutoSignOn"), "Yes");
  EXPECT_EQ(key(4, "Menu"), "");
  EXPECT_EQ(key(4, "Program"), "startpgm");
  // Cancel writes nothing; without ConfigDir the dialog says so.
  const std::string before = read_all(ini_host());
  t::on_next_modal([](HWND dlg) {
    t::dlg_click(dlg, 101);
    t::dlg_click(dlg, 2);
  });
  EXPECT_EQ(RunAutoSignOn(0, language(), 4), 0);
  EXPECT_EQ(read_all(ini_host()), before);
  write_file(nbwin::dirs::user_dir() + "/WIN.INI", "");
  t::clear_message_boxes();
  t::on_next_modal([](HWND dlg) { t::dlg_click(dlg, 2); });
  RunAutoSignOn(0, language(), 4);
  ASSERT_EQ(t::message_boxes().size(), 1u);
  EXPECT_NE(t::message_boxes()[0].text.find("ConfigDir"), std::string::npos);
}

// The display emulator's /cfg start: a TN5250 device made in the
// configuration program, opened, read by the session profile reader and
// signed on to hostsim.
class CfgThenSession : public CfgProgramTest {
 protected:
  void SetUp() override {
    CfgProgramTest::SetUp();
    dsp_reset();
    host_reset_context();
    profile_reset();
    ASSERT_TRUE(hs_load_settings(NB_SOURCE_DIR "/hostsim/hostsim.ini", settings_));
    server_ = nbtest::start_tn_host(settings_);
    ASSERT_NE(server_, nullptr);
  }
  void TearDown() override {
    if (!dsp_state().cleaned_up && dsp_state().control) {
      ShutdownSession();
      ReleaseResources();
    }
    if (server_) hs_tn_stop(server_);
    CfgProgramTest::TearDown();
  }
  std::string screen() {
    const S5250Model& m = s5250_model();
    std::string out;
    for (int i = 0; i < m.rows * m.columns && i < static_cast<int>(m.ps.size()); ++i) {
      const uint8_t c = m.host_to_pc[m.ps[static_cast<size_t>(i)]];
      out += c < 32 ? ' ' : static_cast<char>(c);
    }
    return out;
  }
  bool until_screen(const char* text) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int code = 0;
    while (std::chrono::steady_clock::now() < end) {
      const ConvState& c = conv_state();
      const S5250Model& m = s5250_model();
      if (c.state == kConvSend && m.invited && c.host_turn && !c.awaiting_startup && !m.keyboard_inhibited &&
          screen().find(text) != std::string::npos)
        return true;
      bool in_hand = true;
      if (!DspLoopPass(code, in_hand)) return false;
      if (!in_hand) usleep(100);
    }
    return false;
  }
  HsSettings settings_;
  HsTnServer* server_ = nullptr;
};

TEST_F(CfgThenSession, DeviceMadeInTheProgramSignsOnToTheHost) {
  write_file(ini_host(), "");
  const std::string port = std::to_string(hs_tn_port(server_));
  g_steps.push_back([port](HWND w) {
    t::on_next_modal([](HWND dlg) { t::dlg_click(dlg, 100); });
    t::on_next_modal([port](HWND dlg) {
      choose_adapter(dlg, 50);
      // The colour file's tables, the new device's own chosen; the first taken.
      EXPECT_GE(SendDlgItemMessage(dlg, 150, CB_GETCOUNT, 0, 0), 2);
      EXPECT_EQ(SendDlgItemMessage(dlg, 150, CB_GETCURSEL, 0, 0), 1);
      SendDlgItemMessage(dlg, 150, CB_SETCURSEL, 0, 0);
      SetDlgItemText(dlg, 111, "127.0.0.1");
      t::dlg_retype(dlg, 113, port.c_str());
      t::dlg_click(dlg, 140);
    });
    post(w, kCmdNew);
  });
  g_steps.push_back([this](HWND w) {
    const POINT p = row_point(0);
    t::click(cfg_program().list_box, p.x, p.y);
    t::run_until_idle();
    post(w, kCmdOpen);
  });
  ASSERT_EQ(DspStartProgram(GetModuleHandle(nullptr), 0, const_cast<LPSTR>("/cfg"), SW_SHOWNORMAL), 1)
      << (t::message_boxes().empty() ? std::string("no box") : t::message_boxes()[0].text)
      << (profile_state().messages.empty() ? std::string() : profile_state().messages[0].text);
  ASSERT_TRUE(dsp_state().session);
  EXPECT_EQ(GetWindowWord(dsp_state().session, 0), 1);
  // What the profile reader took from the file the program wrote.
  const SessionProfile& p = profile_state().profile;
  EXPECT_EQ(p.tcp_host, "127.0.0.1");
  EXPECT_EQ(p.tcp_port, hs_tn_port(server_));
  EXPECT_EQ(p.title, "Display 1");
  EXPECT_EQ(key(1, "ColorTable"), "Table0");
  EXPECT_TRUE(p.tn5250);
  ASSERT_TRUE(until_screen("Sign On")) << screen();
  t::type_text(settings_.demo_user.c_str());
  t::key_press(VK_TAB);
  t::type_text(settings_.users[settings_.demo_user].c_str());
  t::key_press(VK_RETURN);
  EXPECT_TRUE(until_screen("Main Menu")) << screen();
}

}  // namespace
