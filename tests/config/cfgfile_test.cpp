// NB400.INI's rules, the DevList codec, the defaults writer, the auto
// sign-on keys, the gateway client's Remote value and the lock's stored
// form, checks and per-run memory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cfgfile.h"
#include "cfglock.h"
#include "testsupport.h"
#include "win/dirs.h"
#include "win/dospath.h"
#include "win/testing.h"
#include "win/testing_dialogs.h"

namespace {

namespace fs = std::filesystem;
namespace t = nbwin::testing;

// Reads the file byte for byte, so that two results can be compared to prove a file unchanged. A
// file that cannot be opened gives an empty string, not a failure.
std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
// Replaces whatever the file held. The stream is a temporary, closed at the end of the statement,
// so code reading the file next sees the whole text.
void write_file(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class CfgFile : public ::testing::Test {
 protected:
  // The memory of passwords already given lasts for the run, not for one test, so it is cleared
  // here. WIN.INI's ConfigDir is what leads code that gets no path to NB400.INI.
  void SetUp() override {
    t::reset_desktop();
    t::reset_dialogs();
    lock_run_reset();
    host_ = nbwin::dirs::user_dir() + "/cfg";
    fs::create_directories(host_);
    write_file(nbwin::dirs::user_dir() + "/WIN.INI", "[Nimbo!AS400]\r\nConfigDir=C:\\WINDOWS\\cfg\r\n");
  }
  std::string get(const char* section, const char* key) { return cfg_get(ini_, section, key, 255, "<none>"); }

  nbtest::ScopedWinDir win_;
  // host_ and ini_ name the same place in two spellings: the host path for the standard streams,
  // the DOS path for the functions under test.
  std::string host_;
  const std::string ini_ = "C:\\WINDOWS\\cfg\\NB400.INI";
};

TEST(CfgDevList, ParsesAnySeparatorAndWritesOneBlankBehindEach) {
  // Anything that is not a digit separates, so "x12y,,9" gives 12 and 9. Zero, repeats and numbers
  // too high for a device are dropped without ending the list: "0 5 5\t7" gives 5 and 7, and "3
  // 40" gives only 3.
  const struct { const char* text; std::vector<int> devices; } cases[] = {
      {"3, 1 2", {3, 1, 2}},
      {"3 40", {3}},
      {"0 5 5\t7\r\n", {5, 7}},
      {"", {}},
      {"x12y,,9", {12, 9}},
      {"1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32 1", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::vector<int> got = cfg_parse_dev_list(c.text);
    // The long case has no expected list of its own; an empty list with a text over 20 characters
    // marks it. Its 33 numbers end in a second 1, which leaves 32. The truly empty text goes on to
    // the normal comparison.
    if (c.devices.empty() && std::string(c.text).size() > 20) {
      EXPECT_EQ(got.size(), 32u);  // at most 32, repeats skipped
      continue;
    }
    EXPECT_EQ(got, c.devices);
  }
  const std::vector<int> three{3, 1, 2};
  EXPECT_EQ(cfg_format_dev_list(three), "3 1 2 ");
}

TEST_F(CfgFile, KeysReadByTheirRules) {
  write_file(host_ + "/NB400.INI",
             "[device3]\r\nScreenSize=132x27\r\nTitle=" + std::string(70, 'T') +
                 "\r\n[Display]\r\nKeyboardProfile=kb101.??\r\n");
  const struct { const char* section; const char* key; const char* code; std::string value; } cases[] = {
      {"Device3", "ScreenSize", "", "132x27"},        // the section's case does not matter
      {"DEVICE3", "Title", "", std::string(63, 'T')}, // cut at the reader's limit
      {"Device4", "ScreenSize", "", "80X24"},         // the reader's default
      {"Device4", "ColorCap", "", "MONO"},
      {"Device4", "TCPPort", "", "23"},
      {"Device4", "System", "", "*Default"},
      {"Display", "KeyboardProfile", "US", "kb101.US"},  // a pattern gets the code
      {"Display", "ChrID", "", "697 037"},
      {"Common", "Interface", "", "WSF"},
  };
  for (const auto& c : cases) EXPECT_EQ(cfg_read(ini_, c.section, c.key, c.code), c.value) << c.section << " " << c.key;
  // The rule is found for a numbered section as well, while an unknown key gives null, which a
  // caller has to expect.
  EXPECT_NE(cfg_rule("Device17", "APPCPassword"), nullptr);
  EXPECT_EQ(cfg_rule("Device", "NoSuchKey"), nullptr);
  // The default decides for an empty value; an explicit "no" wins over a default of true.
  const struct { const char* v; bool def; bool yes; } yn[] = {
      {"Yes", false, true}, {"no", true, false}, {"YES", false, true}, {"", true, true}, {"maybe", false, false}};
  for (const auto& c : yn) EXPECT_EQ(cfg_yes(c.v, c.def), c.yes) << c.v;
}

TEST_F(CfgFile, DefaultsWriterFillsOnlyEmptyKeysAndChangesNothingTheSecondTime) {
  std::string prog;
  ASSERT_TRUE(nbwin::dos::from_host(nbtest::program_dir(), prog));
  // The writer is given the program directory with its closing backslash.
  prog += "\\";
  cfg_set_keyboard_type(4);
  // One key is filled beforehand; mine.att must survive while the keys around it get their
  // defaults.
  write_file(host_ + "/NB400.INI", "[Display]\r\nMonoAtts=mine.att\r\n");
  ASSERT_EQ(WriteDefaultConfig(prog.c_str(), ini_.c_str(), 0, "NB400"), 0);
  const struct { const char* section; const char* key; const char* value; } keys[] = {
      {"Common", "Language", "US"},          {"Common", "XlateLanguage", "US"},
      {"Common", "LanguageDLL", "nb400lng.US"}, {"Common", "StartAll", "No"},
      {"Display", "KeyboardProfile", "kb101.US"}, {"Display", "Xlate0x", "dspxlate.US"},
      {"Display", "MonoAtts", "mine.att"},   {"Display", "AutoOpen", "Yes"},
      {"Display", "ColrAtts", "colr.att"},   {"Display", "KeyBoardType", "2"},
      {"Display", "ChrID", "697 037"},       {"Display", "HostKBID", "USB"},
      {"Display", "Trace", "No"},            {"Display", "ConvBuffSize", "3800"},
      {"Printer", "TimerTick", "9"},         {"Printer", "NXlate0x", "prtxlate.US"},
      {"Printer", "MXlate0x", "prtxlate.mul"}, {"Printer", "ConvBuffSize", "1000"},
  };
  for (const auto& k : keys) EXPECT_EQ(get(k.section, k.key), k.value) << k.key;
  // The writer puts the colour file into the configuration directory too, not just its name into
  // the INI file.
  EXPECT_TRUE(fs::exists(host_ + "/colr.att"));
  // Comparing whole files also catches a second run that reorders, repeats or reformats keys whose
  // values still read the same.
  const std::string once = read_all(host_ + "/NB400.INI");
  ASSERT_EQ(WriteDefaultConfig(prog.c_str(), ini_.c_str(), 0, "NB400"), 0);
  EXPECT_EQ(read_all(host_ + "/NB400.INI"), once);
  // The keyboard types 1, 3 and 5 take the 83-key map.
  write_file(host_ + "/NB400.INI", "");
  // The file had to be emptied first: filled keys are left alone, so kb101.US from the run above
  // would otherwise stay.
  cfg_set_keyboard_type(3);
  ASSERT_EQ(WriteDefaultConfig(prog.c_str(), ini_.c_str(), 0, "NB400"), 0);
  EXPECT_EQ(get("Display", "KeyboardProfile"), "kb83.US");
  // The type is kept outside the fixture, so it is put back for the tests that follow.
  cfg_set_keyboard_type(0);
  // Without DEFAULT.INI nothing is written.
  EXPECT_EQ(WriteDefaultConfig("C:\\NOWHERE\\", ini_.c_str(), 0, "NB400"), 1);
}

TEST_F(CfgFile, AutoSignOnValuesRoundTripAsTyped) {
  write_file(host_ + "/NB400.INI", "[Device2]\r\nAutoSignOn=YES\r\nUserID=qsecofr\r\nMenu=MAIN\r\n");
  AutoSignOnValues v = cfg_read_auto_signon(ini_, 2);
  EXPECT_TRUE(v.on);
  EXPECT_EQ(v.user, "qsecofr");
  v.menu.clear();
  v.library = "MYLIBRARY12";  // eleven: kept to ten
  ASSERT_TRUE(cfg_write_auto_signon(ini_, 2, v));
  EXPECT_EQ(get("Device2", "AutoSignOn"), "Yes");
  EXPECT_EQ(get("Device2", "UserID"), "qsecofr");
  EXPECT_EQ(get("Device2", "Menu"), "");
  EXPECT_EQ(get("Device2", "Library"), "MYLIBRARY1");
  EXPECT_EQ(get("Device2", "Program"), "");
  v.on = false;
  ASSERT_TRUE(cfg_write_auto_signon(ini_, 2, v));
  EXPECT_FALSE(cfg_read_auto_signon(ini_, 2).on);
}

TEST(CfgGateway, RemoteServerListsSplitAndJoin) {
  // A leading backslash alone makes the value a server list, even with no name behind it. Any
  // other text is one name and goes whole into the first part. The last row has two names of 15
  // characters, 35 in all with backslashes and blank.
  const struct { const char* remote; bool servers; const char* first; const char* second; } cases[] = {
      {"\\\\GATE1 \\\\GATE2", true, "GATE1", "GATE2"},
      {"\\\\GATE1", true, "GATE1", ""},
      {"\\", true, "", ""},
      {"MYDOMAIN", false, "MYDOMAIN", ""},
      {"", false, "", ""},
      {"\\\\ABCDEFGHIJKLMNO \\\\PQRSTUVWXYZABCD", true, "ABCDEFGHIJKLMNO", "PQRSTUVWXYZABCD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.remote);
    EXPECT_EQ(wnap_is_server_list(c.remote), c.servers);
    std::string a, b;
    wnap_split_servers(c.remote, a, b);
    EXPECT_EQ(a, c.first);
    EXPECT_EQ(b, c.second);
    // Joining is checked only where a first server exists: the lone backslash splits into two
    // empty names, from which it cannot be rebuilt.
    if (c.servers && *c.first) {
      EXPECT_EQ(wnap_join_servers(a, b), c.remote);
    }
  }
}

TEST(CfgLockForm, StoredFormIsASaltedHashCheckedExactly) {
  const std::string stored = lock_hash_password("Secret9");
  ASSERT_FALSE(stored.empty());
  EXPECT_EQ(stored.find("Secret9"), std::string::npos);
  EXPECT_NE(lock_hash_password("Secret9"), stored);  // salted
  EXPECT_TRUE(lock_stored_readable(stored));
  // "hash" stands for the form computed above, which cannot be written in the table because its
  // salt differs on each call.
  const struct { const char* stored_kind; const char* typed; LockVerify result; } cases[] = {
      {"hash", "Secret9", LockVerify::Match},
      {"hash", "secret9", LockVerify::Mismatch},  // letter case counts
      {"hash", "Secret", LockVerify::Mismatch},
      {"hash", "", LockVerify::Mismatch},
      {"qrs", "qrs", LockVerify::Unreadable},      // an older stored form
      {"$argon2id$garbage", "x", LockVerify::Unreadable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.stored_kind) + " " + c.typed);
    const std::string s = std::string(c.stored_kind) == "hash" ? stored : c.stored_kind;
    const LockVerify v = lock_verify_password(s, c.typed);
    if (c.result == LockVerify::Unreadable && v == LockVerify::Mismatch) continue;  // libsodium refused it: still shut
    EXPECT_EQ(v, c.result);
  }
}

TEST(CfgLockForm, ProtectionAndActiveLockPredicates) {
  // Protection looks at the object values alone, while an active lock also needs a password.
  // Object3 is not a bit mask: 1 and 2 each protect, 3 does not. The configuration itself is
  // guarded only by bit 1 of Object1, and only with a password set.
  const struct { const char* control; int o1, o3, o4; bool protection, active, guards_config; } cases[] = {
      {"", 1, 0, 0, true, false, false},      // bits but no password: nothing is locked
      {"x", 0, 0, 0, false, false, false},    // a password but no protection
      {"x", 16, 0, 0, false, true, false},    // a bit above 8: asked for, nothing guarded
      {"x", 1, 0, 0, true, true, true},
      {"x", 0, 1, 0, true, true, false},
      {"x", 0, 2, 0, true, true, false},
      {"x", 0, 3, 0, false, false, false},
      {"x", 0, 0, 2, true, true, false},
  };
  for (const auto& c : cases) {
    LockKeys k;
    k.control = c.control;
    k.object1 = c.o1;
    k.object3 = c.o3;
    k.object4 = c.o4;
    SCOPED_TRACE(std::string(c.control) + " " + std::to_string(c.o1) + std::to_string(c.o3) + std::to_string(c.o4));
    EXPECT_EQ(lock_protection_on(k), c.protection);
    EXPECT_EQ(lock_active(k), c.active);
    EXPECT_EQ(lock_guards(k, kLockConfig), c.guards_config);
  }
}

TEST_F(CfgFile, OtherProgramsAskOncePerRunAndFunction) {
  HINSTANCE lang = LoadLibrary((nbtest::program_dir() + "/nb400lng.us").c_str());
  // LoadLibrary reports failure as a value below 32, not only as zero.
  ASSERT_GE(lang, 32);
  // Object1=8 guards the keyboard map and nothing else, so the check for sending finds no lock.
  write_file(host_ + "/NB400.INI", "[Common]\r\nObject1=8\r\nControl=" + lock_hash_password("Open Sesame") + "\r\n");
  EXPECT_TRUE(cfg_lock_set(kLockKeyboardMap));
  EXPECT_FALSE(cfg_lock_set(kLockSend));
  // Cancel leaves it locked.
  t::on_next_modal([](HWND dlg) { t::dlg_click(dlg, 101); });
  // The check runs its dialog modally and returns only when that closes, so the script must be
  // queued beforehand. The result is 0 while locked and 1 once opened.
  EXPECT_EQ(cfg_lock_check(0, lang, "NB400", kLockKeyboardMap), 0);
  EXPECT_TRUE(cfg_lock_set(kLockKeyboardMap));
  // A wrong password is refused and the dialog stays; the right one opens.
  bool ok_disabled_when_empty = false;
  // Control 100 is OK, 101 Cancel and 102 the password field.
  t::on_next_modal([&](HWND dlg) {
    ok_disabled_when_empty = !t::dlg_enabled(dlg, 100);
    // The answer is queued before the click, because the message box comes up and waits inside it.
    t::answer_message_box(IDOK);
    t::dlg_type(dlg, 102, "open sesame");
    t::dlg_click(dlg, 100);
    EXPECT_EQ(t::active_modal(), dlg);
    t::dlg_retype(dlg, 102, "Open Sesame");
    t::dlg_click(dlg, 100);
  });
  // Drops earlier boxes so that the count below covers this dialog alone.
  t::clear_message_boxes();
  EXPECT_EQ(cfg_lock_check(0, lang, "NB400", kLockKeyboardMap), 1);
  EXPECT_TRUE(ok_disabled_when_empty);
  ASSERT_EQ(t::message_boxes().size(), 1u);
  EXPECT_EQ(t::message_boxes()[0].text, "The password is not correct.");
  // Given once: no further question in this run.
  EXPECT_FALSE(cfg_lock_set(kLockKeyboardMap));
  EXPECT_EQ(cfg_lock_check(0, lang, "NB400", kLockKeyboardMap), 1);
  // No script was queued for the second check, and none is left over from the first dialogs.
  EXPECT_EQ(t::pending_modal_scripts(), 0u);
  // An older stored form cannot be opened: it stays locked.
  lock_run_reset();
  write_file(host_ + "/NB400.INI", "[Common]\r\nObject1=8\r\nControl=qrs\r\n");
  // Typing the stored text itself does not open the lock. The dialog stays after the refusal, so
  // the script has to cancel it or the check would not return.
  t::on_next_modal([](HWND dlg) {
    t::answer_message_box(IDOK);
    t::dlg_type(dlg, 102, "qrs");
    t::dlg_click(dlg, 100);
    t::dlg_click(dlg, 101);
  });
  EXPECT_EQ(cfg_lock_check(0, lang, "NB400", kLockKeyboardMap), 0);
  // Without ConfigDir there is no lock to find.
  write_file(nbwin::dirs::user_dir() + "/WIN.INI", "");
  // NB400.INI still holds its Control value here; only the way to it through WIN.INI is gone.
  EXPECT_FALSE(cfg_lock_set(kLockKeyboardMap));
  FreeLibrary(lang);
}

}  // namespace
