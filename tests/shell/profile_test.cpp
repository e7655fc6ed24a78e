// The session profile reader: every key's default, limits, bad values and
// message text as tables over a small configuration (NB400.INI, a
// translation file, mono.att, colr.att); the TN5250 inverse table; the
// attribute files; the adapter binding; restrictions; the menu wrap table.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <windows.h>

#include "bindcomm.h"
#include "profile.h"
#include "s5250.h"
#include "s5250conv.h"
#include "s5250host.h"
#include "s5250kbd.h"
#include "s5250pnt.h"
#include "scramble.h"
#include "sharedhelpers.h"
#include "testsupport.h"
#include "toolbar.h"
#include "win/testing.h"
#include "win/testing_dialogs.h"

namespace {

namespace t = nbwin::testing;

using Ini = std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>;

// Edits the in-memory configuration that write_ini later turns into a file. A null value deletes
// the key, while "" keeps it with an empty value, and the tables test those two cases separately.
// Names must match exactly, including upper and lower case, so a misspelt key is appended as a new
// one instead of replacing the old.
void set_key(Ini& ini, const std::string& section, const std::string& key, const char* value) {
  for (auto& [s, keys] : ini) {
    if (s != section) continue;
    for (auto it = keys.begin(); it != keys.end(); ++it) {
      if (it->first == key) {
        if (value) it->second = value;
        else keys.erase(it);
        // Leaves at once, because erase has made the iterator of this loop invalid.
        return;
      }
    }
    // Deleting a key that isn't there falls through to the return and changes nothing.
    if (value) keys.push_back({key, value});
    return;
  }
  // A section is created only to hold a value; a deletion in an unknown section does not add an
  // empty one.
  if (value) ini.push_back({section, {{key, value}}});
}

// Writes sections and keys in the order they are held. Binary mode keeps the explicit CR LF pairs
// as they are. The stream is a temporary, so the file is flushed and closed when the statement
// ends, before the reader opens it.
void write_ini(const std::string& host, const Ini& ini) {
  std::ostringstream out;
  for (const auto& [s, keys] : ini) {
    out << "[" << s << "]\r\n";
    for (const auto& [k, v] : keys) out << k << "=" << v << "\r\n";
  }
  std::ofstream(host, std::ios::binary) << out.str();
}

// The smallest configuration that reads without a message. Keys left out here show their defaults,
// and the "missing" cases delete one key at a time from it, so an optional key added here would
// hide its default from the tests.
Ini base_ini() {
  return {
      {"Common", {{"DevList", "1 "}}},
      {"Display",
       {{"KeyBoardType", "2"}, {"KeyboardProfile", "kb101.us"}, {"Xlate0x", "xlate.tst"},
        {"MonoAtts", "mono.att"}, {"ColrAtts", "colr.att"}}},
      {"Device1", {{"DevType", "Display"}, {"CommBindingID", "99"}, {"ColorTable", "Table1"}}},
  };
}

// Gives two upper-case hexadecimal digits. The mask keeps the result to two digits plus the
// terminator, which fits the four-byte buffer.
std::string hex2(int v) {
  char b[4];
  std::snprintf(b, sizeof b, "%02X", v & 0xFF);
  return b;
}

// Builds a complete monochrome attribute file: 32 attribute rows, ATTX20 to ATTX3F, and 16
// colours. One row differs from the rest, so a reader that is off by one row shows up in the
// checks.
Ini mono_att() {
  Ini f = {{"AttrTab", {}}, {"FgndClr", {}}};
  // ATTX21 is the odd row and must land at index 1, that is 0x21 - 0x20.
  for (int a = 0x20; a <= 0x3F; ++a) set_key(f, "AttrTab", "ATTX" + hex2(a), a == 0x21 ? "1 2 0 0 1" : "0 7 0 0 0");
  for (int i = 0; i < 16; ++i) {
    // The three components differ for every index but 0, so a swapped order is noticed: index 2
    // gives "20 10 02".
    std::string v = hex2(i * 16) + " " + hex2(i * 8) + " " + hex2(i);
    set_key(f, "FgndClr", "CLRX" + hex2(i), v.c_str());
  }
  return f;
}

// The colour counterpart of mono_att. Its colours sit in a section named by the device's
// ColorTable key, here Table1, and its odd row is ATTX22, so mixing up the two files is noticed as
// well.
Ini colr_att() {
  Ini f = {{"AttrTab", {}}, {"Table1", {}}};
  for (int a = 0x20; a <= 0x3F; ++a) set_key(f, "AttrTab", "ATTX" + hex2(a), a == 0x22 ? "2 4 1 1 0" : "0 2 0 0 0");
  for (int i = 0; i < 16; ++i) {
    // Index 0 gives "FF 00 80" and index 15 gives "F0 0F 80"; the AttributeFiles test checks both
    // ends.
    std::string v = hex2(255 - i) + " " + hex2(i) + " " + hex2(0x80);
    set_key(f, "Table1", "CLRX" + hex2(i), v.c_str());
  }
  return f;
}

// The hooks installed by prepare capture nothing, so they report through these globals. SetUp
// resets them for each test; g_loaded also has to be cleared by hand where one test reads several
// times and compares its exact contents.
std::vector<uint16_t> g_loaded;
// What the typeahead hook answers; false plays the part of a failed allocation.
bool g_typeahead_ok = true;
int g_typeahead_entries = 0;

// Fixture for the reader. SetUp fills ini, mono and colr with good data, a test changes what it
// needs, and read() writes the files and runs ReadSessionProfile on them. The results are then
// taken from profile_state(), which is global and is overwritten by the next read.
class Profile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The desktop, the dialogs, the profile and the 5250 model are all global, so each test clears
    // what an earlier one left behind.
    t::reset_desktop();
    t::reset_dialogs();
    profile_reset();
    s5250_reset_model();
    lib = LoadLibrary("SHELLTEST.RES");
    // By the Windows 3.x convention LoadLibrary returns an error code below 32 on failure, not
    // just zero.
    ASSERT_GE(lib, 32);
    c = win.dir.path + "/c";
    ::mkdir(c.c_str(), 0755);
    ::mkdir((c + "/cfg").c_str(), 0755);
    ::mkdir((c + "/prog").c_str(), 0755);
    // The translation file is the one from the source tree, not a made-up one, so the checks on
    // host_to_pc run against real rows.
    std::ifstream in(std::string(NB_SOURCE_DIR) + "/resources/dspxlate/dspxlate.us", std::ios::binary);
    xlate = std::string((std::istreambuf_iterator<char>(in)), {});
    ASSERT_FALSE(xlate.empty());
    // Written here and not in prepare, so a test can replace xlate.tst and then call read()
    // without its change being overwritten.
    std::ofstream(c + "/prog/xlate.tst", std::ios::binary) << xlate;
    mono = mono_att();
    colr = colr_att();
    ini = base_ini();
    g_loaded.clear();
    g_typeahead_ok = true;
    g_typeahead_entries = 0;
  }
  void TearDown() override {
    // The profile state was given lib as its language library, so it is reset before the library
    // is freed at the end.
    profile_reset();
    host_reset_context();
    t::reset_desktop();
    t::reset_dialogs();
    FreeLibrary(lib);
  }
  // Writes the three files and sets up the global state, but doesn't read yet. Tests that need
  // another hook or a stale value put it in between prepare and ReadSessionProfile.
  void prepare(int device = 1) {
    write_ini(c + "/cfg/NB400.INI", ini);
    write_ini(c + "/cfg/mono.att", mono);
    write_ini(c + "/cfg/colr.att", colr);
    // Comes before the fields are filled, so that nothing from the previous read, such as its
    // messages, is carried into this one.
    profile_reset();
    ProfileState& s = profile_state();
    s.device = device;
    // The reader gets DOS paths, while the files were written under the host path in c.
    // ScopedWinDir supplies the directory behind drive C.
    s.config_dir = "C:\\CFG";
    s.program_dir = "C:\\PROG";
    s.language = lib;
    s.caption = "Test Emulator";
    // Records the binding id and reports success without loading a library, so any known id can be
    // tested without its adapter.
    s.hooks.load_adapter = [](uint16_t id) {
      g_loaded.push_back(id);
      return 1;
    };
    // A colour display is the normal case; the two-colour case replaces this hook after prepare.
    s.hooks.display_colours = [] { return 16; };
    s.hooks.typeahead_sized = [](int n) {
      g_typeahead_entries = n;
      return g_typeahead_ok;
    };
    // Makes the box count belong to the coming read alone.
    t::clear_message_boxes();
  }
  int read(int device = 1) {
    prepare(device);
    return ReadSessionProfile();
  }
  // A reference into the global state, not a copy: after another read it shows the new values.
  const SessionProfile& p() { return profile_state().profile; }
  std::vector<t::MessageBoxRecord> boxes() { return t::message_boxes(); }

  nbtest::ScopedWinDir win;
  // c is the host directory that stands behind drive C; xlate holds the unchanged text of the
  // translation file, from which tests make their altered versions.
  std::string c, xlate;
  Ini ini, mono, colr;
  HINSTANCE lib = 0;
};

// Takes ints so that a list may mix codes such as 0xE4 with characters such as 'P' and needs no
// cast at each element.
std::vector<uint8_t> bytes(std::initializer_list<int> v) {
  std::vector<uint8_t> out;
  for (int b : v) out.push_back(static_cast<uint8_t>(b));
  return out;
}
// Turns a fixed array of any length into a vector, so that a field compares directly with the list
// form above, length included.
template <size_t N>
std::vector<uint8_t> bytes(const std::array<uint8_t, N>& a) {
  return std::vector<uint8_t>(a.begin(), a.end());
}

// Pins what each key gives when it is absent. A changed default in the reader has to be changed
// here too.
TEST_F(Profile, DefaultsOfAMinimalConfiguration) {
  ASSERT_EQ(read(), 1);
  EXPECT_TRUE(boxes().empty());
  const SessionProfile& q = p();
  EXPECT_FALSE(q.passthru);
  EXPECT_EQ(q.tcp_cnv_buf_size, 1024);
  // The default meets the rule that TCPCnvBufNum is at least TCPMaxBufNum plus 12: 12 + 12 = 24,
  // and 27 is above it.
  EXPECT_EQ(q.tcp_cnv_buf_num, 27);
  EXPECT_EQ(q.tcp_max_buf_num, 12);
  EXPECT_EQ(q.tcp_timeout, 200);
  EXPECT_EQ(q.conv_buff_size, 1968);
  EXPECT_EQ(q.appc_delay, 0);
  EXPECT_EQ(q.keyboard_type, 2);
  EXPECT_EQ(q.host_kbid, "USB");
  // The keyboard id is kept in EBCDIC as well, filled up to four bytes with the EBCDIC blank 0x40.
  EXPECT_EQ(bytes(q.host_kbid_ebcdic), bytes({0xE4, 0xE2, 0xC2, 0x40}));
  EXPECT_EQ(q.column_sep_char, 183);
  EXPECT_EQ(q.chrid_charset, 697);
  EXPECT_EQ(q.chrid_codepage, 37);
  EXPECT_EQ(bytes(q.chrid_charset_ebcdic), bytes({0xF6, 0xF9, 0xF7}));
  // Three digits with a leading zero: code page 37 becomes 037, which is F0 F3 F7 in EBCDIC.
  EXPECT_EQ(bytes(q.chrid_codepage_ebcdic), bytes({0xF0, 0xF3, 0xF7}));
  EXPECT_EQ(q.keyboard_profile, "C:\\CFG\\kb101.us");
  EXPECT_EQ(q.pcfile_drives, "C");
  // The vector compare also proves that the adapter was asked for exactly once.
  EXPECT_EQ(g_loaded, std::vector<uint16_t>{99});
  EXPECT_EQ(q.comm_type, eCOMM_TYP_DEBUG);
  EXPECT_FALSE(q.active);
  EXPECT_EQ(q.title, "");
  EXPECT_EQ(q.device_caps, 0);
  EXPECT_FALSE(q.other_editor);
  EXPECT_EQ(q.key_buff_size, 4000);
  // The size handed to the typeahead hook must be the same number as the one kept in the profile.
  EXPECT_EQ(g_typeahead_entries, 4000);
  EXPECT_FALSE(q.has_window_rect);
  EXPECT_EQ(q.font_w, 0);
  EXPECT_FALSE(q.show_attr);
  EXPECT_FALSE(q.blink);
  EXPECT_FALSE(q.use_color);   // ColorCap MONO
  EXPECT_EQ(q.show_type, 1);
  EXPECT_TRUE(q.save_settings);
  EXPECT_TRUE(q.show_menu);
  EXPECT_TRUE(q.show_toolbar);
  EXPECT_TRUE(q.auto_select);
  EXPECT_TRUE(q.auto_size);
  EXPECT_FALSE(q.pos_display_mouse);
  EXPECT_EQ(q.hllapi_name, 'A');
  EXPECT_FALSE(q.copy_prompt);
  EXPECT_FALSE(q.paste_prompt);
  EXPECT_EQ(q.copy_type, kCopyText | kCopyBitmap);
  EXPECT_EQ(q.copy_opt, kCopyOptCr);
  EXPECT_EQ(q.paste_opt, kPasteFldExit);
  EXPECT_FALSE(q.trace);
  EXPECT_TRUE(q.hotspots_defined && q.hotspots_undefined && q.hotspots_dblclicks);
  EXPECT_EQ(q.hotspot_mode, 2);
  EXPECT_EQ(q.system, "");     // *Default with no system list
  EXPECT_EQ(q.tcp_port, 23);
  EXPECT_EQ(q.cfg_type, CfgType::Automatic);
  EXPECT_TRUE(q.vdevs.empty());
  // The alias is filled with ASCII blanks, while the user id and password below are filled with
  // the EBCDIC blank 0x40.
  EXPECT_EQ(bytes(q.lu_alias), bytes({' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}));
  EXPECT_EQ(bytes(q.local_tp), bytes({0xD8, 0xE4, 0xC9, 0xD3, 0xD5, 0x40, 0x40, 0x40}));
  EXPECT_EQ(bytes(q.user_id), std::vector<uint8_t>(10, 0x40));
  EXPECT_EQ(bytes(q.password), std::vector<uint8_t>(10, 0x40));
  EXPECT_FALSE(q.password_unreadable);
  EXPECT_TRUE(q.prompt_logon);
  EXPECT_EQ(bytes(q.mode), bytes({0xD8, 0xD7, 0xC3, 0xE2, 0xE4, 0xD7, 0xD7, 0x40}));
  EXPECT_EQ(bytes(q.remote_tp), bytes({0x30, 0xF0, 0xF0, 0xF5, 0x40, 0x40, 0x40, 0x40}));
  EXPECT_FALSE(q.off_screen_grey);
  // The reader also sets the engine's own configuration. appc is true here because binding 99 is
  // not the TN5250 adapter.
  const S5250Config& cfg = s5250_model().config;
  EXPECT_TRUE(cfg.appc);
  EXPECT_TRUE(cfg.text_assist_form);
  EXPECT_EQ(cfg.keyboard_type, 2);
  EXPECT_FALSE(cfg.passthru);
}

// One row of the key table. ok and box are independent: a row with ok true and a box text is a bad
// value that is reported and replaced while the session goes on.
struct KeyCase {
  const char* name;
  // Applied in order with set_key on top of base_ini, so a null value here removes a key of the
  // base configuration.
  std::vector<std::tuple<const char*, const char*, const char*>> keys;  // section, key, value (null deletes)
  bool ok;
  const char* box;    // the message box text, nullptr: none
  // Looked at only when the read is expected to succeed; nullptr means there is nothing more to
  // check.
  std::function<bool(const SessionProfile&)> check;
};

// Runs one read per row and checks the return value, the message box and the resulting profile.
// The limits are tested from both sides where that matters, for example TCPCnvBufSize 4096 against
// 4097.
TEST_F(Profile, KeysAsATable) {
  const std::string bad = "The setting %s is missing or not valid.";
  // Builds the common message for one key. KeyCase holds bare character pointers, so the texts are
  // kept in a static vector that outlives the call.
  auto bad_key = [&](const char* k) {
    static std::vector<std::string> keep;
    char buf[200];
    std::snprintf(buf, sizeof buf, "The setting %s is missing or not valid.", k);
    keep.push_back(buf);
    return keep.back().c_str();
  };
  // The stored passwords are made at run time by scramble_value. They are declared before the
  // table because its rows point into these strings.
  std::string stored_pw;
  ASSERT_EQ(scramble_value("Secret1", stored_pw, 1), ScrambleStatus::Ok);
  std::string long_pw;
  // Eleven characters, one more than the password field holds. Scrambling succeeds, so it is the
  // reader that has to refuse the length.
  ASSERT_EQ(scramble_value("ELEVENCHARS", long_pw, 0), ScrambleStatus::Ok);

  // Bad values are treated in three ways, and a row shows which one applies to its key.
  // TCPCnvBufSize 511 stops the session, ConvBuffSize 100 is reported and raised to 271, and
  // APPCDelay 5000 becomes 1000 without a word. The decimal keyboard type keeps its low byte, so
  // 300 gives 300 - 256 = 44. Replacement is not always the default either: KeyBuffSize 10 gives
  // 500, although a missing key gives 4000.
  const std::vector<KeyCase> cases = {
      {"Interface passthru", {{"Common", "Interface", "passthru"}}, true, nullptr, [](auto& q) { return q.passthru; }},
      {"Interface other", {{"Common", "Interface", "SNA"}}, true, nullptr, [](auto& q) { return !q.passthru; }},
      {"TCPCnvBufSize 511", {{"Display", "TCPCnvBufSize", "511"}}, false, "TCPCnvBufSize is outside 512 to 4096.", nullptr},
      {"TCPCnvBufSize 4097", {{"Display", "TCPCnvBufSize", "4097"}}, false, "TCPCnvBufSize is outside 512 to 4096.", nullptr},
      {"TCPCnvBufSize 4096", {{"Display", "TCPCnvBufSize", "4096"}}, true, nullptr, [](auto& q) { return q.tcp_cnv_buf_size == 4096; }},
      {"TCPCnvBufNum 23", {{"Display", "TCPCnvBufNum", "23"}}, false, "TCPCnvBufNum must exceed TCPMaxBufNum by 12.", nullptr},
      {"TCPCnvBufNum 24", {{"Display", "TCPCnvBufNum", "24"}}, true, nullptr, [](auto& q) { return q.tcp_cnv_buf_num == 24; }},
      {"negative TCPMaxBufNum", {{"Display", "TCPMaxBufNum", "-100"}}, false, bad_key("TCPMaxBufNum"), nullptr},
      {"huge TCPCnvBufNum", {{"Display", "TCPCnvBufNum", "30000"}}, false, bad_key("TCPCnvBufNum"), nullptr},
      {"negative TCPTimeOut", {{"Display", "TCPTimeOut", "-1"}}, false, bad_key("TCPTimeOut"), nullptr},
      {"TCPTimeOut 0", {{"Display", "TCPTimeOut", "0"}}, true, nullptr, [](auto& q) { return q.tcp_timeout == 0; }},
      {"ConvBuffSize 100", {{"Display", "ConvBuffSize", "100"}}, true, "ConvBuffSize is outside 271 to 6192.", [](auto& q) { return q.conv_buff_size == 271; }},
      {"ConvBuffSize 7000", {{"Display", "ConvBuffSize", "7000"}}, true, "ConvBuffSize is outside 271 to 6192.", [](auto& q) { return q.conv_buff_size == 6192; }},
      {"ConvBuffSize 271", {{"Display", "ConvBuffSize", "271"}}, true, nullptr, [](auto& q) { return q.conv_buff_size == 271; }},
      {"APPCDelay 5000", {{"Display", "APPCDelay", "5000"}}, true, nullptr, [](auto& q) { return q.appc_delay == 1000; }},
      {"APPCDelay -1", {{"Display", "APPCDelay", "-1"}}, true, nullptr, [](auto& q) { return q.appc_delay == 1000; }},
      {"APPCDelay 250", {{"Display", "APPCDelay", "250"}}, true, nullptr, [](auto& q) { return q.appc_delay == 250; }},
      {"KeyBoardType missing", {{"Display", "KeyBoardType", nullptr}}, false, bad_key("KeyBoardType"), nullptr},
      {"KeyBoardType 10", {{"Display", "KeyBoardType", "10"}}, true, nullptr, [](auto& q) { return q.keyboard_type == 10; }},
      // Only a missing KeyBoardType stops the session: the value is decimal,
      // kept in a byte.
      {"KeyBoardType not a number", {{"Display", "KeyBoardType", "IBM"}}, true, nullptr, [](auto& q) { return q.keyboard_type == 0; }},
      {"KeyBoardType beyond a byte", {{"Display", "KeyBoardType", "300"}}, true, nullptr, [](auto& q) { return q.keyboard_type == 44; }},
      {"KeyBoardType empty", {{"Display", "KeyBoardType", ""}}, true, nullptr, [](auto& q) { return q.keyboard_type == 0; }},
      {"HostKBID gbb", {{"Display", "HostKBID", "gbb"}}, true, nullptr, [](auto& q) {
         // Upper case comes before the conversion, and the EBCDIC form is filled up to four bytes.
         return q.host_kbid == "GBB" && bytes(q.host_kbid_ebcdic) == bytes({0xC7, 0xC2, 0xC2, 0x40}); }},
      {"HostKBID empty", {{"Display", "HostKBID", ""}}, true, nullptr, [](auto& q) { return q.host_kbid == "USB"; }},
      {"HostKBID five", {{"Display", "HostKBID", "ABCDE"}}, true, nullptr, [](auto& q) { return q.host_kbid == "ABCD"; }},
      {"ColumnSepChar", {{"Display", "ColumnSepChar", "124"}}, true, nullptr, [](auto& q) { return q.column_sep_char == 124; }},
      {"ColumnSepChar beyond a byte", {{"Display", "ColumnSepChar", "400"}}, true, bad_key("ColumnSepChar"), [](auto& q) { return q.column_sep_char == 183; }},
      {"ColumnSepChar below a blank", {{"Display", "ColumnSepChar", "7"}}, true, nullptr, [](auto& q) { return q.column_sep_char == 7; }},
      {"ChrID 697 37", {{"Display", "ChrID", "697 37"}}, false, bad_key("ChrID"), nullptr},
      {"ChrID 697 000", {{"Display", "ChrID", "697 000"}}, false, bad_key("ChrID"), nullptr},
      {"ChrID 69 037", {{"Display", "ChrID", "69 037"}}, false, bad_key("ChrID"), nullptr},
      // Three characters each, not necessarily digits; a third token is not read.
      {"ChrID letters", {{"Display", "ChrID", "abc 037"}}, true, nullptr, [](auto& q) {
         // The number and the EBCDIC bytes are made separately from the same text: "abc" gives the
         // number 0 but the bytes of its three letters. A code page that comes out as 0 is
         // refused, as the "697 000" row shows, while a character set of 0 is not.
         return q.chrid_charset == 0 && q.chrid_codepage == 37 && bytes(q.chrid_charset_ebcdic) == bytes({0x81, 0x82, 0x83}); }},
      {"ChrID letters as the code page", {{"Display", "ChrID", "697 abc"}}, false, bad_key("ChrID"), nullptr},
      {"ChrID a third token", {{"Display", "ChrID", "697 037 500"}}, true, nullptr, [](auto& q) {
         return q.chrid_charset == 697 && q.chrid_codepage == 37; }},
      {"ChrID leading blanks", {{"Display", "ChrID", "\"  1172 037\""}}, false, bad_key("ChrID"), nullptr},
      {"ChrID 1175 273", {{"Display", "ChrID", "695 273"}}, true, nullptr, [](auto& q) {
         return q.chrid_charset == 695 && q.chrid_codepage == 273; }},
      {"KeyboardProfile missing", {{"Display", "KeyboardProfile", nullptr}}, false, bad_key("KeyboardProfile"), nullptr},
      {"KeyboardProfile with a drive", {{"Display", "KeyboardProfile", "C:\\MAPS\\KB.US"}}, true, nullptr, [](auto& q) { return q.keyboard_profile == "C:\\MAPS\\KB.US"; }},
      {"KeyboardProfile from the root", {{"Display", "KeyboardProfile", "\\MAPS\\KB.US"}}, true, nullptr, [](auto& q) { return q.keyboard_profile == "\\MAPS\\KB.US"; }},
      {"KeyboardProfile too long", {{"Display", "KeyboardProfile", "C:\\aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}}, false, bad_key("KeyboardProfile"), nullptr},
      {"PCFileDrives", {{"Display", "PCFileDrives", "C,D"}}, true, nullptr, [](auto& q) { return q.pcfile_drives == "C,D"; }},
      {"CommBindingID unknown", {{"Device1", "CommBindingID", "42"}}, false, "There is no adapter with binding id 42.", nullptr},
      {"CommBindingID missing", {{"Device1", "CommBindingID", nullptr}}, true, nullptr, [](auto& q) { return q.comm_binding_id == 3 && g_loaded == std::vector<uint16_t>{3}; }},
      {"CommBindingID TN5250", {{"Device1", "CommBindingID", "50"}}, true, nullptr, [](auto& q) { return q.tn5250 && q.comm_type == eCOMM_TYP_TN5250 && !s5250_model().config.appc; }},
      {"Xlate0x missing", {{"Display", "Xlate0x", nullptr}}, false, bad_key("Xlate0x"), nullptr},
      {"MonoAtts missing", {{"Display", "MonoAtts", nullptr}}, false, bad_key("MonoAtts"), nullptr},
      {"ColrAtts missing", {{"Display", "ColrAtts", nullptr}}, false, bad_key("ColrAtts"), nullptr},
      {"ColorTable missing", {{"Device1", "ColorTable", nullptr}}, false, "ColorTable!!", nullptr},
      {"ColorTable names no section", {{"Device1", "ColorTable", "Table9"}}, false, "The colour attribute file is not complete.", nullptr},
      {"OffScrnClr gray", {{"Display", "OffScrnClr", "gray"}}, true, nullptr, [](auto& q) { return q.off_screen_grey; }},
      {"DevType printer", {{"Device1", "DevType", "Printer"}}, false, "This device is not a display.", nullptr},
      {"DevType missing", {{"Device1", "DevType", nullptr}}, false, "This device is not a display.", nullptr},
      {"Active yes", {{"Device1", "Active", "yes"}}, true, nullptr, [](auto& q) { return q.active; }},
      {"Active x", {{"Device1", "Active", "x"}}, true, nullptr, [](auto& q) { return !q.active; }},
      {"Title", {{"Device1", "Title", "Payroll"}}, true, nullptr, [](auto& q) { return q.title == "Payroll"; }},
      {"ScreenSize 132x27", {{"Device1", "ScreenSize", "132x27"}}, true, nullptr, [](auto& q) { return q.device_caps == kCapWide; }},
      {"TextEditor AS/400AWP", {{"Device1", "TextEditor", "AS/400AWP"}}, true, nullptr, [](auto& q) { return q.other_editor && !s5250_model().config.text_assist_form; }},
      {"TextEditor textassist", {{"Device1", "TextEditor", "textassist"}}, true, nullptr, [](auto& q) { return !q.other_editor; }},
      {"TextEditor empty", {{"Device1", "TextEditor", ""}}, true, nullptr, [](auto& q) { return !q.other_editor; }},
      {"KeyBuffSize 10", {{"Device1", "KeyBuffSize", "10"}}, true, bad_key("KeyBuffSize"), [](auto& q) { return q.key_buff_size == 500 && g_typeahead_entries == 500; }},
      {"KeyBuffSize 5001", {{"Device1", "KeyBuffSize", "5001"}}, true, bad_key("KeyBuffSize"), [](auto& q) { return q.key_buff_size == 500; }},
      {"KeyBuffSize 50", {{"Device1", "KeyBuffSize", "50"}}, true, nullptr, [](auto& q) { return q.key_buff_size == 50; }},
      {"Window", {{"Device1", "Window", "10 20 300 200"}}, true, nullptr, [](auto& q) {
         // The four numbers are taken as left, top, right and bottom. 300 stays the right edge and
         // is not added to the left one as a width.
         return q.has_window_rect && q.window_rect.left == 10 && q.window_rect.top == 20 && q.window_rect.right == 300 && q.window_rect.bottom == 200; }},
      {"Window short", {{"Device1", "Window", "10 20 300"}}, true, nullptr, [](auto& q) { return !q.has_window_rect; }},
      {"FontSize", {{"Device1", "FontSize", "9 16"}}, true, nullptr, [](auto& q) { return q.font_w == 9 && q.font_h == 16; }},
      {"FontSize with a 0", {{"Device1", "FontSize", "9 0"}}, true, nullptr, [](auto& q) { return q.font_w == 0 && q.font_h == 0; }},
      {"ShowAttr and Blink", {{"Device1", "ShowAttr", "Yes"}, {"Device1", "Blink", "Y"}}, true, nullptr, [](auto& q) { return q.show_attr && q.blink; }},
      {"colour device on a colour display", {{"Device1", "ColorCap", "Color"}}, true, nullptr, [](auto& q) { return q.use_color && q.device_caps == kCapColour; }},
      {"colour device on a two-colour display", {{"Device1", "ColorCap", "Color"}, {"Device1", "UseColor", "a"}}, true, nullptr, [](auto& q) { return !q.use_color; }},
      {"UseColor yes on a mono device", {{"Device1", "UseColor", "Yes"}}, true, nullptr, [](auto& q) { return q.use_color && q.use_color_key == 'Y'; }},
      {"UseColor auto kept as such", {{"Device1", "ColorCap", "Color"}, {"Device1", "UseColor", "auto"}}, true, nullptr, [](auto& q) { return q.use_color && q.use_color_key == 'A'; }},
      {"UseColor no on a colour device", {{"Device1", "ColorCap", "COLOR"}, {"Device1", "UseColor", "No"}}, true, nullptr, [](auto& q) { return !q.use_color; }},
      {"ShowType 0", {{"Device1", "ShowType", "0"}}, true, nullptr, [](auto& q) { return q.show_type == 1; }},
      {"ShowType 3", {{"Device1", "ShowType", "3"}}, true, nullptr, [](auto& q) { return q.show_type == 3; }},
      {"no-flags no", {{"Device1", "SaveSettings", "no"}, {"Device1", "ShowMenu", "N"}, {"Device1", "ShowToolbar", "n"}, {"Device1", "AutoSelect", "No"}, {"Device1", "AutoSize", "NO"}}, true, nullptr, [](auto& q) {
         // These settings are on by default and go off for No or N in any case. The next row shows
         // that "off" and an empty value leave them on.
         return !q.save_settings && !q.show_menu && !q.show_toolbar && !q.auto_select && !q.auto_size; }},
      {"no-flags other", {{"Device1", "SaveSettings", "off"}, {"Device1", "ShowMenu", ""}}, true, nullptr, [](auto& q) { return q.save_settings && q.show_menu; }},
      {"PosDisplay mouse", {{"Device1", "PosDisplay", "Mouse"}}, true, nullptr, [](auto& q) { return q.pos_display_mouse; }},
      {"AutoPlay", {{"Device1", "AutoPlay", "start.mac"}}, true, nullptr, [](auto& q) { return q.autoplay == "start.mac"; }},
      {"AutoPlay too long", {{"Device1", "AutoPlay", "C:\\MACROS\\aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.mac"}}, true, bad_key("AutoPlay"), [](auto& q) { return q.autoplay.empty(); }},
      {"EHLLAPISName 7", {{"Device1", "EHLLAPISName", "7"}}, true, nullptr, [](auto& q) { return q.hllapi_name == 0; }},
      {"EHLLAPISName b", {{"Device1", "EHLLAPISName", "b"}}, true, nullptr, [](auto& q) { return q.hllapi_name == 'b'; }},
      {"copy and paste prompts", {{"Device1", "CopyPrompt", "yes"}, {"Device1", "PastePrompt", "Y"}}, true, nullptr, [](auto& q) { return q.copy_prompt && !q.paste_prompt; }},
      {"CopyType Text", {{"Device1", "CopyType", "Text"}}, true, nullptr, [](auto& q) { return q.copy_type == kCopyText; }},
      {"CopyType bitmap", {{"Device1", "CopyType", "bitmap"}}, true, nullptr, [](auto& q) { return q.copy_type == kCopyBitmap; }},
      {"CopyType other", {{"Device1", "CopyType", "xyz"}}, true, nullptr, [](auto& q) { return q.copy_type == (kCopyText | kCopyBitmap); }},
      {"CopyType empty", {{"Device1", "CopyType", ""}}, true, nullptr, [](auto& q) { return q.copy_type == 0; }},
      {"CopyOpt Tab", {{"Device1", "CopyOpt", "Tab"}}, true, nullptr, [](auto& q) { return q.copy_opt == kCopyOptTab; }},
      {"CopyOpt Both", {{"Device1", "CopyOpt", "Both"}}, true, nullptr, [](auto& q) { return q.copy_opt == (kCopyOptCr | kCopyOptTab); }},
      {"CopyOpt other", {{"Device1", "CopyOpt", "LF"}}, true, nullptr, [](auto& q) { return q.copy_opt == 0; }},
      {"PasteOpt NewLine", {{"Device1", "PasteOpt", "NewLine"}}, true, nullptr, [](auto& q) { return q.paste_opt == kPasteNewLine; }},
      {"PasteOpt position", {{"Device1", "PasteOpt", "position"}}, true, nullptr, [](auto& q) { return q.paste_opt == kPastePosition; }},
      {"PasteOpt other", {{"Device1", "PasteOpt", "xyz"}}, true, nullptr, [](auto& q) { return q.paste_opt == kPasteFldExit; }},
      {"PasteOpt empty", {{"Device1", "PasteOpt", ""}}, true, nullptr, [](auto& q) { return q.paste_opt == 0; }},
      {"Trace", {{"Device1", "Trace", "Yes"}}, true, nullptr, [](auto& q) { return q.trace; }},
      {"hotspot flags", {{"Device1", "HotspotsDefined", "No"}, {"Device1", "HotspotsUnDefined", "N"}, {"Device1", "HotspotsDblClicks", "n"}}, true, nullptr, [](auto& q) {
         return !q.hotspots_defined && !q.hotspots_undefined && !q.hotspots_dblclicks; }},
      {"own hotspot file", {{"Device1", "HotspotsTableType", "Individual"}, {"Device1", "HotspotsFile", "mine.hot"}}, true, nullptr, [](auto& q) { return q.hotspot_mode == 3 && q.hotspots_file == "mine.hot"; }},
      {"shared hotspot table", {{"Device1", "HotspotsTableType", "G"}, {"Device1", "HotspotsFile", "mine.hot"}}, true, nullptr, [](auto& q) { return q.hotspot_mode == 2 && q.hotspots_file.empty(); }},
      {"TCPHost *default", {{"Device1", "CommBindingID", "50"}, {"Device1", "TCPHost", "*default"}}, true, nullptr, [](auto& q) { return q.tcp_host.empty(); }},
      {"TCPHost name", {{"Device1", "CommBindingID", "50"}, {"Device1", "TCPHost", "as400.example.com"}}, true, nullptr, [](auto& q) { return q.tcp_host == "AS400.EXAMPLE.COM"; }},
      {"System", {{"Device1", "System", "sys1"}}, true, nullptr, [](auto& q) {
         // The name is converted after it was made upper case, and the EBCDIC form has the length
         // of the name, with no blanks added.
         return q.system == "SYS1" && q.system_ebcdic == bytes({0xE2, 0xE8, 0xE2, 0xF1}); }},
      {"TCPPort", {{"Device1", "TCPPort", "8023"}}, true, nullptr, [](auto& q) { return q.tcp_port == 8023; }},
      // Written for every device and read by TN5250 only: no value stops the session.
      {"TCPPort not a number", {{"Device1", "TCPPort", "telnet"}}, true, nullptr, [](auto& q) { return q.tcp_port == 23; }},
      {"TCPPort empty", {{"Device1", "TCPPort", ""}}, true, nullptr, [](auto& q) { return q.tcp_port == 23; }},
      {"TCPPort zero", {{"Device1", "TCPPort", "0"}}, true, nullptr, [](auto& q) { return q.tcp_port == 23; }},
      {"VCONTROLLER with WSF and no VDev", {{"Device1", "CfgType", "VController"}}, true, nullptr, [](auto& q) { return q.cfg_type == CfgType::Automatic; }},
      {"VCONTROLLER with PASSTHRU", {{"Common", "Interface", "PASSTHRU"}, {"Device1", "CfgType", "vcontroller"}, {"Device1", "VirtCtrlr", ""}}, true, nullptr, [](auto& q) {
         // With PASSTHRU the controller type is kept even without a VDev key, and an empty
         // VirtCtrlr gives the default name. The row before shows the fallback to Automatic
         // without PASSTHRU.
         return q.cfg_type == CfgType::VController && q.virt_ctrlr == "QPACTL00"; }},
      {"VDEVLIST", {{"Device1", "CfgType", "VDEVLIST"}, {"Device1", "VDev1", "dsp01"}, {"Device1", "VDev3", "DSP03"}}, true, nullptr, [](auto& q) {
         // VDev2 is missing on purpose: a gap in the numbering does not end the list. The names
         // keep their case here.
         if (q.cfg_type != CfgType::VDevList || q.vdevs != std::vector<std::string>{"dsp01", "DSP03"}) return false;
         // The same list is also kept in a global memory block, which has to be locked to get a
         // pointer to it.
         const auto* b = static_cast<const uint8_t*>(GlobalLock(profile_state().vdev_block));
         // Each name takes ten EBCDIC bytes filled with 0x40. "dsp01" starts at 0 with its last
         // digit at 4 and blanks from 5 to 9, "DSP03" starts at 10, and the zero at 20 = 2 * 10
         // ends the list.
         const bool ok = b && b[0] == 0x84 && b[4] == 0xF1 && b[5] == 0x40 && b[9] == 0x40 && b[10] == 0xC4 && b[20] == 0;
         // The result is already in ok, since b must not be used once the block is unlocked.
         GlobalUnlock(profile_state().vdev_block);
         return ok; }},
      {"APPC names", {{"Device1", "APPCLUAlias", "lu1"}, {"Device1", "APPCUserID", "QUSER"}, {"Device1", "APPCMode", "QPCSUPP"}, {"Device1", "APPCPLUAlias", "PLU"}, {"Device1", "APPCRmtTPName", "ABC"}}, true, nullptr, [](auto& q) {
         // The fields differ in code and filler: both aliases stay ASCII with ASCII blanks, the
         // user id becomes EBCDIC with 0x40, and a configured remote program name stays ASCII and
         // is filled with zeros.
         return bytes(q.lu_alias) == bytes({'l', 'u', '1', ' ', ' ', ' ', ' ', ' '}) &&
                bytes(q.user_id) == bytes({0xD8, 0xE4, 0xE2, 0xC5, 0xD9, 0x40, 0x40, 0x40, 0x40, 0x40}) &&
                bytes(q.plu_alias) == bytes({'P', 'L', 'U', ' ', ' ', ' ', ' ', ' '}) &&
                bytes(q.remote_tp) == bytes({'A', 'B', 'C', 0, 0, 0, 0, 0}); }},
      {"APPCPassword", {{"Device1", "APPCPassword", stored_pw.c_str()}, {"Device1", "APPCPromptLogon", "No"}}, true, nullptr, [](auto& q) {
         // The password is unscrambled and converted with its upper and lower case kept, then
         // filled up to ten bytes. As it can be read, APPCPromptLogon=No is honoured.
         return !q.password_unreadable && !q.prompt_logon &&
                bytes(q.password) == bytes({0xE2, 0x85, 0x83, 0x99, 0x85, 0xA3, 0xF1, 0x40, 0x40, 0x40}); }},
      {"APPCPassword unreadable", {{"Device1", "APPCPassword", "hunter2"}, {"Device1", "APPCPromptLogon", "No"}}, true, nullptr, [](auto& q) {
         // A value that cannot be unscrambled leaves the password blank and turns the logon prompt
         // on, although the key says No: without a password the user has to be asked.
         return q.password_unreadable && q.prompt_logon && bytes(q.password) == std::vector<uint8_t>(10, 0x40); }},
      {"APPCPassword longer than 10", {{"Device1", "APPCPassword", long_pw.c_str()}}, true, nullptr, [](auto& q) { return q.password_unreadable; }},
  };
  for (const KeyCase& k : cases) {
    // Every row starts from the base again, so no row depends on the one before it.
    ini = base_ini();
    for (const auto& [s, key, v] : k.keys) set_key(ini, s, key, v);
    // The row without a CommBindingID compares the whole list with {3}, so ids from earlier rows
    // must be gone.
    g_loaded.clear();
    prepare();
    // The row is picked by its name, so renaming it in the table would silently bring back the
    // 16-colour hook. The hook is replaced after prepare, which installs the normal one.
    if (std::string(k.name) == "colour device on a two-colour display")
      profile_state().hooks.display_colours = [] { return 2; };
    const int r = ReadSessionProfile();
    EXPECT_EQ(r, k.ok ? 1 : 0) << k.name;
    auto b = boxes();
    if (k.box) {
      // Must be an ASSERT, because the next line uses b[0]. A failure here ends the whole table,
      // not only this row.
      ASSERT_EQ(b.size(), 1u) << k.name;
      EXPECT_EQ(b[0].text, k.box) << k.name;
      // No caption of its own: the desktop's default one.
      if (std::string(k.box) == "ColorTable!!") EXPECT_EQ(b[0].caption, "Error") << k.name;
      else EXPECT_EQ(b[0].caption, "Test Emulator") << k.name;
      // Each report is kept in the profile state as well as shown, so both counts have to agree.
      EXPECT_EQ(profile_state().messages.size(), 1u) << k.name;
    } else {
      EXPECT_TRUE(b.empty()) << k.name << ": " << (b.empty() ? "" : b[0].text);
    }
    if (k.ok && k.check) { EXPECT_TRUE(k.check(p())) << k.name; }
  }
}

// Checks that the values don't stop at SessionProfile: the reader also hands them to the
// conversation, the painter and the keyboard, each of which keeps its own settings.
TEST_F(Profile, SettingsReachTheConversationThePainterAndTheKeyboard) {
  std::string stored;
  ASSERT_EQ(scramble_value("PW", stored, 3), ScrambleStatus::Ok);
  for (const auto& [s, k, v] : std::vector<std::tuple<const char*, const char*, const char*>>{
           {"Display", "ConvBuffSize", "3800"}, {"Display", "APPCDelay", "20"},
           {"Display", "APPCRcvBuffSize", "8192"}, {"Display", "HostKBID", "gbb"},
           {"Display", "ChrID", "695 273"}, {"Display", "ColumnSepChar", "124"},
           {"Device1", "APPCMode", "BLANK"}, {"Device1", "APPCPLUAlias", "PARTNER"},
           {"Device1", "APPCUserID", "QUSER"}, {"Device1", "APPCPassword", stored.c_str()},
           {"Device1", "APPCPromptLogon", "No"}, {"Device1", "System", "demo"},
           {"Device1", "Trace", "Yes"}, {"Device1", "CfgType", "VDEVLIST"},
           {"Device1", "VDev1", "DSP01"}, {"Device1", "KeyBuffSize", "120"},
           {"Device1", "ShowAttr", "Yes"}, {"Device1", "Blink", "Yes"},
           {"Device1", "AutoSignOn", "Yes"}, {"Device1", "UserID", "QUSER"},
           {"Device1", "TextEditor", "AS/400AWP"}})
    set_key(ini, s, k, v);
  prepare();
  // Without the hook the reader sizes the real keyboard buffer, which is what ring_size is checked
  // for below.
  profile_state().hooks.typeahead_sized = nullptr;
  // A leftover key class from an earlier session; the read has to clear it, as the last check of
  // this test shows.
  kbd_state().vKEY.cls = kKcAid;
  ASSERT_EQ(ReadSessionProfile(), 1);
  const ConvSettings& cs = conv_settings();
  EXPECT_EQ(cs.conv_buff_size, 3800);
  EXPECT_EQ(cs.appc_delay, 20);
  EXPECT_EQ(cs.rcv_buff_size, 8192);
  EXPECT_EQ(cs.host_kbid, "GBB");
  EXPECT_EQ(cs.chrid_charset, 695);
  EXPECT_EQ(cs.chrid_codepage, 273);
  EXPECT_EQ(cs.mode, "BLANK");
  EXPECT_EQ(cs.plu_alias, "PARTNER");
  EXPECT_EQ(cs.stored_user_id, "QUSER");
  // The conversation receives the scrambled form as stored in the file, not the plain password.
  EXPECT_EQ(cs.stored_password, stored);
  EXPECT_FALSE(cs.prompt_logon);
  EXPECT_EQ(cs.system, "DEMO");
  EXPECT_TRUE(cs.trace);
  EXPECT_TRUE(cs.cfg_vdevlist);
  EXPECT_FALSE(cs.cfg_automatic);
  EXPECT_EQ(cs.vdev_list, std::vector<std::string>{"DSP01"});
  // Follows from TextEditor=AS/400AWP, which names an editor other than the text assist one.
  EXPECT_FALSE(cs.template_form);
  EXPECT_TRUE(cs.auto_signon);
  EXPECT_EQ(cs.signon_user, "QUSER");
  // No APPCRmtTPName was set, so this is the default name. The length is given because the bytes
  // are data, not a terminated string.
  EXPECT_EQ(std::string(cs.remote_tp.data(), 4), "\x30\xF0\xF0\xF5");
  const PaintProfile& d = paint_profile();
  // Row 1 is ATTX21, the odd row written by mono_att.
  EXPECT_EQ(d.mono_rows[1], (PaintAttrRow{1, 2, 0, 0, 1}));
  EXPECT_EQ(d.colour_fg, p().colour_fg);
  EXPECT_EQ(d.column_sep_char, 124);
  EXPECT_TRUE(d.show_attr);
  EXPECT_TRUE(d.blink_pref);
  EXPECT_EQ(kbd_state().ring_size, 120);
  EXPECT_EQ(kbd_state().vKEY.cls, 0);
}

// Without an EHLLAPISName key the letter follows the device number: 1 gives A and 26 gives Z.
// Device 27 is past the alphabet and gets 0, which means no name.
TEST_F(Profile, HllapiShortNameDefaultsByDevice) {
  set_key(ini, "Device27", "DevType", "Display");
  set_key(ini, "Device27", "CommBindingID", "99");
  set_key(ini, "Device27", "ColorTable", "Table1");
  // Has no CommBindingID on purpose or need: the default binding goes to the recording hook just
  // the same.
  set_key(ini, "Device26", "DevType", "Display");
  set_key(ini, "Device26", "ColorTable", "Table1");
  ASSERT_EQ(read(27), 1);
  EXPECT_EQ(p().hllapi_name, 0);
  ASSERT_EQ(read(26), 1);
  EXPECT_EQ(p().hllapi_name, 'Z');
  ASSERT_EQ(read(1), 1);
  EXPECT_EQ(p().hllapi_name, 'A');
}

// Tries both sides of the range. The refusal has to come before the adapter is loaded, which is
// why g_loaded must still be empty.
TEST_F(Profile, DeviceNumberOutsideTheTablesIsRefused) {
  for (int device : {0, -1, 33, 99}) {
    EXPECT_EQ(read(device), 0) << device;
    EXPECT_TRUE(g_loaded.empty()) << device;
    auto b = boxes();
    ASSERT_EQ(b.size(), 1u) << device;
    EXPECT_EQ(b[0].text, "The setting Device" + std::to_string(device) + " is missing or not valid.");
  }
}

// A failed allocation stops the session with its own message, and no handle may be left in the
// state.
TEST_F(Profile, TypeaheadWithoutMemory) {
  prepare();
  g_typeahead_ok = false;
  EXPECT_EQ(ReadSessionProfile(), 0);
  auto b = boxes();
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].text, "No memory for the typeahead buffer.");
  EXPECT_EQ(profile_state().typeahead, 0);
}

TEST_F(Profile, TypeaheadBlockSize) {
  set_key(ini, "Device1", "KeyBuffSize", "100");
  ASSERT_EQ(read(), 1);
  ASSERT_NE(profile_state().typeahead, 0);
  // 100 entries of 6 bytes and 6 more make 606 bytes.
  EXPECT_EQ(GlobalSize(profile_state().typeahead), 100u * 6 + 6);
}

// Reads twice, first over APPC and then over TN5250, because the PC-to-host table is made
// differently: APPC keeps the engine's default, TN5250 derives it from the file.
TEST_F(Profile, TranslationRowsAndTheTn5250InverseTable) {
  // The file's rows become the host-to-PC table (codes below 0x40 stay the
  // engine's fixed part).
  ASSERT_EQ(read(), 1);
  // A reference to the global model, so it shows the second read's tables further down without
  // being fetched again.
  const auto& m = s5250_model();
  EXPECT_EQ(m.host_to_pc[0xC1], 'A');
  EXPECT_EQ(m.host_to_pc[0x81], 'a');
  EXPECT_EQ(m.host_to_pc[0xF0], '0');
  EXPECT_EQ(m.host_to_pc[0x4A], 0xA2);
  EXPECT_EQ(m.host_to_pc[0x25], 0x05);
  const auto appc_pc_to_host = m.pc_to_host;
  EXPECT_EQ(appc_pc_to_host, s5250_default_pc_to_host());

  // A changed row over TN5250: the inverse follows, later host codes win.
  std::string changed = xlate;
  // Row 0C covers the host codes C0 to CF. The value at position 10, AD, belongs to CA and is
  // changed to 41 below, so that both C1 and CA stand for the letter A.
  const std::string row_c = "Xlate0C=7B 41 42 43 44 45 46 47 48 49 AD F4 F6 F2 F3 F5";
  const size_t at = changed.find(row_c);
  // Stops here if the resource file was edited, since the replacement below needs this exact row.
  ASSERT_NE(at, std::string::npos);
  changed.replace(at, row_c.size(), "Xlate0C=7B 41 42 43 44 45 46 47 48 49 41 F4 F6 F2 F3 F5");
  std::ofstream(c + "/prog/xlate.tst", std::ios::binary) << changed;
  set_key(ini, "Device1", "CommBindingID", "50");
  ASSERT_EQ(read(), 1);
  EXPECT_EQ(m.host_to_pc[0xCA], 'A');
  // C1 and CA both map to A, and the higher code takes the place in the inverse table.
  EXPECT_EQ(m.pc_to_host['A'], 0xCA);
  // Works out the expected inverse independently: the highest host code from 40 to FF that maps to
  // each PC character. Characters that no host code maps to are left unchecked.
  for (int pc = 0; pc < 160; ++pc) {
    int last = -1;
    for (int h = 0x40; h <= 0xFF; ++h)
      if (m.host_to_pc[h] == pc) last = h;
    if (last >= 0) { EXPECT_EQ(m.pc_to_host[pc], last) << "PC character " << pc; }
  }
  // The profile's copy and the engine's table must not drift apart.
  EXPECT_EQ(p().pc_to_host, m.pc_to_host);
}

// Each case damages row 07 in one way: renamed, cut from sixteen values to three, or given a digit
// that is not hexadecimal. All of them stop the session with the same message.
TEST_F(Profile, TranslationRowsMissingOrMalformed) {
  struct Case {
    const char* name;
    const char* from;
    const char* to;
  } cases[] = {
      {"row missing", "Xlate07=", "Xlate7X="},
      {"row short", "Xlate07=F8 C9 CA CB C8 CD CE CF CC 60 3A 23 40 27 3D 22", "Xlate07=F8 C9 CA"},
      {"not hexadecimal", "Xlate07=F8 C9", "Xlate07=G8 C9"},
  };
  for (const Case& k : cases) {
    std::string bad = xlate;
    const size_t at = bad.find(k.from);
    // The text to damage must be in the file, otherwise the case would test nothing.
    ASSERT_NE(at, std::string::npos) << k.name;
    bad.replace(at, std::strlen(k.from), k.to);
    std::ofstream(c + "/prog/xlate.tst", std::ios::binary) << bad;
    EXPECT_EQ(read(), 0) << k.name;
    auto b = boxes();
    ASSERT_EQ(b.size(), 1u) << k.name;
    // The file was configured as xlate.tst; the message shows the whole path in upper case.
    EXPECT_EQ(b[0].text, "A translation row is missing in C:\\PROG\\XLATE.TST.") << k.name;
  }
}

TEST_F(Profile, AttributeFiles) {
  ASSERT_EQ(read(), 1);
  const SessionProfile& q = p();
  EXPECT_EQ(q.mono_rows[1], (AttrRow{1, 2, 0, 0, 1}));
  EXPECT_EQ(q.mono_rows[0], (AttrRow{0, 7, 0, 0, 0}));
  // A COLORREF has red in its lowest byte, then green, then blue. CLRX02 is "20 10 02", which
  // gives 0x021020.
  EXPECT_EQ(q.mono_fg[2], static_cast<COLORREF>(0x20 | (0x10 << 8) | (0x02 << 16)));
  // The file has only the FgndClr section, and the background colours are the same values.
  EXPECT_EQ(q.mono_bg, q.mono_fg);
  EXPECT_EQ(q.colour_rows[2], (AttrRow{2, 4, 1, 1, 0}));
  EXPECT_EQ(q.colour_fg[0], static_cast<COLORREF>(0xFF | (0x00 << 8) | (0x80 << 16)));
  EXPECT_EQ(q.colour_fg[15], static_cast<COLORREF>(0xF0 | (0x0F << 8) | (0x80 << 16)));
  EXPECT_EQ(q.colour_bg, q.colour_fg);
  EXPECT_EQ(q.colour_table, "Table1");

  // One damaged entry per case; colour tells which of the two files it goes into, and so which
  // message is expected.
  struct Case {
    const char* name;
    bool colour;
    const char* section;
    const char* key;
    const char* value;
    const char* text;
  } cases[] = {
      {"mono row missing", false, "AttrTab", "ATTX3F", nullptr, "The monochrome attribute file is not complete."},
      {"mono row short", false, "AttrTab", "ATTX25", "0 7 0", "The monochrome attribute file is not complete."},
      {"mono row not hexadecimal", false, "AttrTab", "ATTX25", "0 7 Z 0 0", "The monochrome attribute file is not complete."},
      {"mono font index beyond the four fonts", false, "AttrTab", "ATTX25", "4 7 0 0 0", "The monochrome attribute file is not complete."},
      {"mono colour missing", false, "FgndClr", "CLRX0F", nullptr, "The monochrome attribute file is not complete."},
      {"mono colour short", false, "FgndClr", "CLRX03", "FF 00", "The monochrome attribute file is not complete."},
      {"colour row missing", true, "AttrTab", "ATTX20", nullptr, "The colour attribute file is not complete."},
      {"colour table entry missing", true, "Table1", "CLRX07", nullptr, "The colour attribute file is not complete."},
      {"colour table entry bad", true, "Table1", "CLRX07", "xx yy zz", "The colour attribute file is not complete."},
  };
  // Both files are built afresh, so the damage of one case does not reach the next.
  for (const Case& k : cases) {
    mono = mono_att();
    colr = colr_att();
    set_key(k.colour ? colr : mono, k.section, k.key, k.value);
    EXPECT_EQ(read(), 0) << k.name;
    auto b = boxes();
    ASSERT_EQ(b.size(), 1u) << k.name;
    EXPECT_EQ(b[0].text, k.text) << k.name;
  }
}

// Two parts: the parser of the device list, then the probe that walks this list to find an adapter
// that has to be loaded early.
TEST_F(Profile, DevListAndTheEarlyLoadProbe) {
  struct Case {
    // Commas, blanks, tabs and line ends all separate. Numbers out of range and repeats are
    // skipped and parsing goes on, but a word that is no number ends the list: "7 x 8" gives only
    // 7.
    const char* text;
    std::vector<int> want;
  } lists[] = {
      {"3, 1 2", {3, 1, 2}},
      {"1 2 3 ", {1, 2, 3}},
      {"0 33 5 -1", {5}},
      {"4 4 9", {4, 9}},
      {"7 x 8", {7}},
      {"", {}},
      {"\t12\r\n13", {12, 13}},
      {"999999 2", {2}},
  };
  for (const Case& k : lists) EXPECT_EQ(parse_dev_list(k.text), k.want) << k.text;

  // Only binding 2 (the router table library) loads early.
  set_key(ini, "Common", "DevList", "1 4");
  set_key(ini, "Device4", "DevType", "Printer");
  set_key(ini, "Device4", "CommBindingID", "3");
  prepare();
  EXPECT_EQ(ProbeEarlyLoadAdapter(), 0);
  set_key(ini, "Device4", "CommBindingID", "2");
  prepare();
  EXPECT_EQ(ProbeEarlyLoadAdapter(), 1);
  // Device 4 still has binding 2 but is no longer listed, and 40 and 0 are out of range, so
  // nothing is found.
  set_key(ini, "Common", "DevList", "1 40 0");
  prepare();
  EXPECT_EQ(ProbeEarlyLoadAdapter(), 0);
}

// Pads up to the given length and never cuts: the eleven characters of the second text stay as
// they are at length 8. The caller's buffer must have room for the length plus the terminator.
// There is a second form for std::string.
TEST_F(Profile, PadWithBlanks) {
  char s[16] = "QUSER";
  PadWithBlanks(s, 10);
  EXPECT_STREQ(s, "QUSER     ");
  char l[16] = "LONGERTHAN8";
  PadWithBlanks(l, 8);
  EXPECT_STREQ(l, "LONGERTHAN8");
  std::string e;
  PadWithBlanks(e, 3);
  EXPECT_EQ(e, "   ");
}

// Adds a session window with a menu bar to the profile fixture. The tests set the Object keys in
// [Common], call prepare and then apply the restrictions to this window; no ReadSessionProfile is
// needed.
class Restrictions : public Profile {
 protected:
  void SetUp() override {
    // The base fixture resets the desktop, so it has to run before the window and its menus are
    // created.
    Profile::SetUp();
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "KX400DSP5250";
    RegisterClass(&wc);
    HMENU bar = CreateMenu();
    HMENU file = CreateMenu();
    // The commands the restrictions act on, plus 16, which serves as a control that must stay
    // enabled.
    for (UINT id : {45u, 59u, 31u, 68u, 152u, 47u, 16u}) AppendMenu(file, MF_STRING, id, "item");
    AppendMenu(bar, MF_POPUP, file, "&File");
    window = CreateWindow("KX400DSP5250", "Session", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300,
                          0, bar, 0, nullptr);
    // The system menu entry that brings the menu bar back; NoMenuBar checks that it is greyed.
    AppendMenu(GetSystemMenu(window, FALSE), MF_STRING, 30, "Show menu bar");
    menu = bar;
  }
  // Asks the kept menu handle and not the window, so it also works once the bar was taken off.
  // GetMenuState returns -1 for an unknown id, which would read as grey, so only ids added in
  // SetUp may be asked for.
  bool grey(UINT id) { return (GetMenuState(menu, id, MF_BYCOMMAND) & MF_GRAYED) != 0; }
  HWND window = 0;
  HMENU menu = 0;
};

// Object2 is a sum of bits, one per command: 2 stands for 59, and 9 = 8 + 1 takes 45 and 68. With
// Object3 at 0 even 15 has no effect.
TEST_F(Restrictions, MenuCommandsByObject2) {
  struct Case {
    const char* object2;
    const char* object3;
    std::vector<UINT> greyed;
  } cases[] = {
      {"15", "1", {45, 59, 31, 68}},
      {"2", "1", {59}},
      {"9", "1", {45, 68}},
      {"15", "0", {}},
  };
  for (const Case& k : cases) {
    // The menu lives through all cases, so the grey of the previous one is undone first.
    for (UINT id : {45u, 59u, 31u, 68u, 16u}) EnableMenuItem(menu, id, MF_BYCOMMAND | MF_ENABLED);
    set_key(ini, "Common", "Object2", k.object2);
    set_key(ini, "Common", "Object3", k.object3);
    prepare();
    ApplyMenuRestrictions(window);
    for (UINT id : {45u, 59u, 31u, 68u, 16u}) {
      const bool want = std::find(k.greyed.begin(), k.greyed.end(), id) != k.greyed.end();
      EXPECT_EQ(grey(id), want) << "Object2 " << k.object2 << " Object3 " << k.object3 << " command " << id;
    }
    // With Object3 at 0 or 1 the bar itself has to stay on the window.
    EXPECT_EQ(GetMenu(window), menu);
  }
}

// Object3 at 2 takes the whole bar off. The handle is kept in the profile state instead of being
// destroyed, so the menu still exists.
TEST_F(Restrictions, NoMenuBar) {
  set_key(ini, "Common", "Object3", "2");
  prepare();
  ApplyMenuRestrictions(window);
  EXPECT_EQ(GetMenu(window), 0);
  EXPECT_EQ(profile_state().kept_menu, menu);
  EXPECT_TRUE(profile_state().menu_removed);
  EXPECT_TRUE(GetMenuState(GetSystemMenu(window, FALSE), 30, MF_BYCOMMAND) & MF_GRAYED);
  // Shown again later (ToggleMenuBar calls it again): the bar stays away.
  ApplyMenuRestrictions(window);
  EXPECT_EQ(GetMenu(window), 0);
}

// Without Object4 nothing is greyed. With 1 the caller is told that there is no toolbar, and only
// command 152 is greyed, not 47.
TEST_F(Restrictions, Toolbar) {
  prepare();
  EXPECT_EQ(ApplyToolbarRestrictions(window), RestrictionResult::Applied);
  EXPECT_FALSE(grey(152));
  set_key(ini, "Common", "Object4", "1");
  prepare();
  EXPECT_EQ(ApplyToolbarRestrictions(window), RestrictionResult::ToolbarNotAvailable);
  EXPECT_TRUE(grey(152));
  EXPECT_FALSE(grey(47));
}

TEST_F(Restrictions, ToolbarButtonsAndTheToolbarItself) {
  HWND toolbar = TB_CREATE(window, 101, WM_COMMAND, 0, 0, 1, 24, 22, 10, 0, TBF_EDITABLE);
  ASSERT_NE(toolbar, 0);
  // All four buttons start enabled, so a disabled one further down comes from the restrictions.
  for (int id : {143, 144, 145, 146}) TB_ADDITEM(toolbar, id, 0, "b", nullptr, nullptr, TBS_ENABLED, 0);
  TB_SHOW(toolbar, TRUE);
  // The mask also reaches the toolbar: 9 disables the buttons 144 and 145 and leaves 143 and 146
  // alone.
  set_key(ini, "Common", "Object2", "9");
  set_key(ini, "Common", "Object3", "1");
  prepare();
  ApplyMenuRestrictions(window);
  std::vector<int> enabled;
  for (int id : {143, 144, 145, 146})
    enabled.push_back(SendMessage(toolbar, TBM_ISENABLED, static_cast<WPARAM>(id), 0) ? 1 : 0);
  EXPECT_EQ(enabled, (std::vector<int>{1, 0, 0, 1}));
  // Object4 at 2 differs from 1: the call reports success, hides an existing toolbar and greys 47
  // instead of 152.
  set_key(ini, "Common", "Object4", "2");
  prepare();
  EXPECT_EQ(ApplyToolbarRestrictions(window), RestrictionResult::Applied);
  EXPECT_FALSE(IsWindowVisible(toolbar));
  EXPECT_TRUE(grey(47));
  EXPECT_FALSE(grey(152));
}

// Entry k holds the width needed when the titles are spread over k + 1 lines, so the entries get
// smaller or stay equal as lines are added.
TEST(MenuWrap, TableFromTitleWidths) {
  // Eight titles of width 10 with s = 3 and b = 2: each takes 14.
  const std::vector<int> w(8, 10);
  const auto e = menu_wrap_table(w, 3, 2);
  // Each title takes its width plus b on both sides, 10 + 2 * 2 = 14, so one line needs 3 + 2 - 1
  // + 112 = 116.
  EXPECT_EQ(e[0], 3 + 2 - 1 + 8 * 14);
  // Two lines: the widest multi-title line is smallest at the 4/4 split.
  EXPECT_EQ(e[1], 3 + 2 + 4 * 14 - 1);
  for (int k = 1; k < kMenuWrapEntries - 1; ++k) {
    EXPECT_GT(e[k], 0) << k;
    EXPECT_LE(e[k], e[k - 1]) << k;
  }
  // Eight lines hold one title each: no line with two titles, no entry.
  EXPECT_EQ(e[7], 0);
  // Uneven titles: a wide one alone on its line bounds the next entries.
  const std::vector<int> u = {40, 10, 10, 10, 10, 10, 10, 10};
  const auto f = menu_wrap_table(u, 3, 2);
  // The same sum with unequal widths: 4 + 8 * 4 + 40 + 70 = 146.
  EXPECT_EQ(f[0], 3 + 2 - 1 + 8 * 4 + 40 + 70);
  for (int k = 1; k < kMenuWrapEntries - 1; ++k) EXPECT_LE(f[k], f[k - 1]) << k;
}

// The title is "&File", but the ampersand only marks the underlined letter and takes no space, so
// the width must be that of "File".
TEST_F(Restrictions, MeasureMenuTitleDropsTheAmpersand) {
  HDC dc = GetDC(window);
  // Both measurements use this context, so they depend on the same font.
  SelectObject(dc, GetStockObject(SYSTEM_FONT));
  int width = 0;
  MeasureMenuTitle(menu, dc, 0, &width);
  EXPECT_EQ(width, static_cast<int>(LOWORD(GetTextExtent(dc, "File", 4))));
  ReleaseDC(window, dc);
  MeasureMenuWrap(window);
  // The low word of the dialog base units is the average character width of the system font.
  const int b = LOWORD(GetDialogBaseUnits());
  // Entry 0 is the whole bar on one line, so it must be wider than its single title with the space
  // on both sides.
  EXPECT_GT(profile_state().menu_wrap[0], 2 * b + width);
}

}  // namespace

namespace {

// The shipped demonstration configuration, read from the program
// directory with the files the build puts there and the real adapter.
TEST(DemoConfiguration, ReadsThroughTheRealAdapter) {
  nbtest::ScopedWinDir win;
  const std::string bin = nbtest::program_dir();
  // These files come from the build. Without them the test is skipped, not failed.
  for (const char* f : {"NB400.INI", "quilndem.so", "dspxlate.us", "mono.att", "colr.att"}) {
    struct stat st {};
    if (::stat((bin + "/" + f).c_str(), &st) != 0) GTEST_SKIP() << f << " not built";
  }
  t::reset_desktop();
  t::reset_dialogs();
  profile_reset();
  host_reset_context();
  s5250_reset_model();
  std::string dir = host_program_dir();
  // Drops the trailing backslash, as the reader puts its own between the directory and the file
  // name; the keyboard profile check below relies on that.
  dir.pop_back();
  profile_state().config_dir = dir;
  profile_state().device = 1;
  // On failure the first message id is printed, which tells what the reader objected to.
  ASSERT_EQ(ReadSessionProfile(), 1) << (profile_state().messages.empty() ? 0u : profile_state().messages[0].text_id);
  EXPECT_TRUE(t::message_boxes().empty());
  EXPECT_EQ(profile_state().profile.comm_binding_id, 99);
  EXPECT_EQ(bind_state().gCommType, eCOMM_TYP_DEBUG);
  // No load_adapter hook is set in this test, so a real library handle is expected here.
  EXPECT_NE(bind_state().ghinstCOMMDLL, 0);
  EXPECT_TRUE(profile_state().profile.active);
  EXPECT_EQ(profile_state().profile.keyboard_profile, dir + "\\kb101.us");
  EXPECT_EQ(s5250_model().host_to_pc[0xC1], 'A');
  // The adapter was really loaded, so it is released before the profile state is cleared.
  UnloadAdapterLibrary();
  profile_reset();
}

}  // namespace

namespace {

// The replay tool's --ini and --device options go through the reader.
TEST(ReplayProfile, OptionsReadTheProfile) {
  const std::string bin = nbtest::program_dir();
  struct stat st {};
  for (const char* f : {"replay", "NB400.INI", "mono.att", "colr.att", "dspxlate.us"})
    if (::stat((bin + "/" + f).c_str(), &st) != 0) GTEST_SKIP() << f << " not built";
  // The altered configurations go into a scratch directory, so the built files stay untouched.
  nbtest::ScratchDir dir;
  auto copy = [&](const char* name, const std::string& to) {
    std::ifstream in(bin + "/" + name, std::ios::binary);
    std::ofstream(dir.path + "/" + to, std::ios::binary) << in.rdbuf();
  };
  // The attribute files are copied next to the INI file, where the reader looks for them.
  // dspxlate.us is not, as translation files are looked up in the program directory.
  copy("NB400.INI", "good.ini");
  copy("mono.att", "mono.att");
  copy("colr.att", "colr.att");
  {
    std::ifstream in(bin + "/NB400.INI", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const size_t at = text.find("DevType=Display");
    ASSERT_NE(at, std::string::npos);
    // 15 is the length of "DevType=Display". Only the first occurrence is changed, which is enough
    // for device 1 to be refused.
    text.replace(at, 15, "DevType=Printer");
    std::ofstream(dir.path + "/printer.ini", std::ios::binary) << text;
  }
  std::ofstream(dir.path + "/script.txt") << "D\n";
  struct Case {
    std::string args;
    int exit;
    // Tells a refused profile from other errors with the same exit code 2: a missing --device or
    // INI file ends the tool without an "E profile:" line.
    bool profile_error;
  } cases[] = {
      {"--ini " + dir.path + "/good.ini --device 1", 0, false},
      {"--ini " + dir.path + "/printer.ini --device 1", 2, true},
      {"--ini " + dir.path + "/good.ini --device 40", 2, true},
      {"--ini " + dir.path + "/good.ini", 2, false},
      {"--ini " + dir.path + "/none.ini --device 1", 2, false},
  };
  for (const Case& k : cases) {
    // Standard error is thrown away, so the "E profile:" line has to appear on standard output to
    // be found.
    const std::string cmd = bin + "/replay " + k.args + " " + dir.path + "/script.txt 2>/dev/null";
    FILE* f = popen(cmd.c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::string out;
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, f)) out.append(buf, n);
    // pclose returns a wait status, from which WEXITSTATUS takes the tool's own exit code.
    const int status = pclose(f);
    EXPECT_EQ(WEXITSTATUS(status), k.exit) << k.args;
    EXPECT_EQ(out.find("E profile:") != std::string::npos, k.profile_error) << k.args << "\n" << out;
    // A good profile must also lead to a screen dump; exit code 0 alone would not show that the
    // script ran.
    if (k.exit == 0) { EXPECT_NE(out.find("SCREEN 25 80"), std::string::npos) << out; }
  }
}

}  // namespace
