// The session profile reader's messages from the language library: the
// shipped configuration and attribute files, spoilt one way each, give the
// library's text formatted with what the reader names.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

#include <sys/stat.h>
#include <windows.h>

#include "langlib.h"
#include "profile.h"
#include "s5250.h"
#include "s5250host.h"
#include "testsupport.h"
#include "win/testing.h"
#include "win/testing_dialogs.h"
#include "win/testing_memory.h"

namespace {

namespace t = nbwin::testing;

// What the typeahead hook answers. Being global, it can be reached without a capture by both the
// hook and the case that spoils it.
bool g_typeahead_ok = true;

// Returns void because ASSERT_TRUE leaves the function with a plain return. Both paths are host
// paths, and binary mode copies the bytes unchanged.
void copy_file(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  ASSERT_TRUE(in) << from;
  std::ofstream(to, std::ios::binary) << in.rdbuf();
}

// Each test gets its own copies of the shipped files on a temporary C: drive, so spoiling one
// never touches the source tree.
class ProfileTexts : public ::testing::Test {
 protected:
  void SetUp() override {
    t::reset_desktop();
    t::reset_dialogs();
    profile_reset();
    s5250_reset_model();
    lib = langlib::load();
    ASSERT_NE(lib, 0) << "nb400lng.us is not built";
    fresh_files();
  }
  // The shipped files as they come: the demonstration configuration, the
  // default attribute files and translation file.
  void fresh_files() {
    const std::string c = win.dir.path + "/c", src = NB_SOURCE_DIR;
    ::mkdir(c.c_str(), 0755);
    ::mkdir((c + "/cfg").c_str(), 0755);
    ::mkdir((c + "/prog").c_str(), 0755);
    copy_file(src + "/resources/demo/NB400.INI", c + "/cfg/NB400.INI");
    copy_file(src + "/resources/attr/mono.att", c + "/cfg/mono.att");
    copy_file(src + "/resources/attr/colr.att", c + "/cfg/colr.att");
    copy_file(src + "/resources/dspxlate/dspxlate.us", c + "/prog/dspxlate.us");
    g_typeahead_ok = true;
  }
  void TearDown() override {
    // Zero ends the forced allocation failures, here first so that the clean-up below can allocate
    // even when a test stopped early.
    t::memory_fail_allocations(0);
    profile_reset();
    host_reset_context();
    t::reset_desktop();
    t::reset_dialogs();
    FreeLibrary(lib);
  }
  // Runs the reader from a cleared state each time. The reset wipes the settings and hooks, so
  // they are filled in again after it, and old message boxes are dropped so that those found later
  // belong to this run.
  int read() {
    profile_reset();
    ProfileState& s = profile_state();
    s.device = 1;
    s.config_dir = "C:\\CFG";
    s.program_dir = "C:\\PROG";
    s.language = lib;
    s.caption = "NB400DSP";
    // The hooks answer for the adapter, the display and the typeahead buffer, so the result
    // depends on the files and g_typeahead_ok alone.
    s.hooks.load_adapter = [](uint16_t) { return 1; };
    s.hooks.display_colours = [] { return 16; };
    s.hooks.typeahead_sized = [](int) { return g_typeahead_ok; };
    t::clear_message_boxes();
    return ReadSessionProfile();
  }
  std::string text(UINT id) { return langlib::text(lib, id); }
  std::string formatted(UINT id, const char* arg) {
    char buf[WSPRINTF_LIMIT];
    wsprintf(buf, text(id).c_str(), arg);
    return buf;
  }
  // Separate from the string version because wsprintf takes its argument unchecked: a number must
  // go to a text with %d, such as 1541.
  std::string formatted(UINT id, int arg) {
    char buf[WSPRINTF_LIMIT];
    wsprintf(buf, text(id).c_str(), arg);
    return buf;
  }
  nbtest::ScopedWinDir win;
  HINSTANCE lib = 0;
};

// A null value deletes the key, which is how the cases make a row or setting missing.
void set(const char* file, const char* section, const char* key, const char* value) {
  WritePrivateProfileString(section, key, value, file);
}
constexpr const char* kIni = "C:\\CFG\\NB400.INI";

TEST_F(ProfileTexts, EachFailureShowsTheLibrarysText) {
  // The unspoilt files must read without a message; only then does a box in a case below come from
  // what that case spoilt.
  ASSERT_EQ(read(), 1) << (profile_state().messages.empty() ? "" : profile_state().messages[0].text);
  EXPECT_TRUE(t::message_boxes().empty());

  struct Case {
    const char* name;
    std::function<void()> spoil;
    // 1 when the reader reports the fault and still succeeds, as for ConvBuffSize 100 and
    // KeyBuffSize 10; 0 when it gives up.
    int result;
    UINT id;
    std::function<std::string()> want;   // the box text
  };
  const Case cases[] = {
      {"TCPCnvBufSize 511", [] { set(kIni, "Display", "TCPCnvBufSize", "511"); }, 0, 1487, [&] { return text(1487); }},
      {"TCPCnvBufNum 23", [] { set(kIni, "Display", "TCPCnvBufNum", "23"); }, 0, 1488, [&] { return text(1488); }},
      {"ConvBuffSize 100", [] { set(kIni, "Display", "ConvBuffSize", "100"); }, 1, 84, [&] { return text(84); }},
      {"KeyBoardType missing", [] { set(kIni, "Display", "KeyBoardType", nullptr); }, 0, 53,
       [&] { return formatted(53, "KeyBoardType"); }},
      {"KeyBuffSize 10", [] { set(kIni, "Device1", "KeyBuffSize", "10"); }, 1, 53,
       [&] { return formatted(53, "KeyBuffSize"); }},
      {"CommBindingID 42", [] { set(kIni, "Device1", "CommBindingID", "42"); }, 0, 1541,
       [&] { return formatted(1541, 42); }},
      {"translation row missing", [] { set("C:\\PROG\\DSPXLATE.US", "Display", "Xlate05", nullptr); }, 0, 54,
       [&] { return formatted(54, "C:\\PROG\\DSPXLATE.US"); }},
      {"monochrome row missing", [] { set("C:\\CFG\\MONO.ATT", "AttrTab", "ATTX25", nullptr); }, 0, 61,
       [&] { return text(61); }},
      {"colour table missing", [] { set(kIni, "Device1", "ColorTable", "Table9"); }, 0, 62, [&] { return text(62); }},
      {"printer device", [] { set(kIni, "Device1", "DevType", "Printer"); }, 0, 83, [&] { return text(83); }},
      {"typeahead without memory", [] { g_typeahead_ok = false; }, 0, 55, [&] { return text(55); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Must come before the spoiling: it undoes the previous case's change and also sets
    // g_typeahead_ok back to true.
    fresh_files();
    k.spoil();
    EXPECT_EQ(read(), k.result);
    const auto boxes = t::message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    const std::string want = k.want();
    // A text missing from the library loads as "", and two empty strings would compare equal
    // below.
    EXPECT_FALSE(want.empty());
    EXPECT_EQ(boxes[0].text, want);
    EXPECT_EQ(boxes[0].caption, "NB400DSP");
    ASSERT_FALSE(profile_state().messages.empty());
    // The reader also records the text number, which tells apart failures whose wording might be
    // the same.
    EXPECT_EQ(profile_state().messages[0].text_id, k.id);
  }
}

TEST_F(ProfileTexts, DeviceListWithoutMemory) {
  // The virtual device block is the reader's first allocation.
  t::memory_fail_allocations(1);
  EXPECT_EQ(read(), 0);
  // Switched off at once, so that only the reader runs short of memory and not the checks after
  // it.
  t::memory_fail_allocations(0);
  const auto boxes = t::message_boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, text(85));
}

}  // namespace
