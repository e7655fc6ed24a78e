// The button pad's model: the 5250 function table, the pad file read and
// written, and the edits on the button table.
#include "jbpad.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "testsupport.h"
#include "windows.h"

namespace {

using jotboard::Pad;

// Lays out one raw function row: keyword from byte 5, the word low byte first at 20 and 21,
// display text from 26, zeros elsewhere. The zeros end the strings, so a keyword must stay under
// 15 bytes to keep a zero before byte 20.
std::vector<uint8_t> fn_row(const char* keyword, uint16_t word, const char* display) {
  std::vector<uint8_t> r(jotboard::kFunctionRow, 0);
  std::memcpy(r.data() + 5, keyword, std::strlen(keyword));
  r[20] = static_cast<uint8_t>(word);
  r[21] = static_cast<uint8_t>(word >> 8);
  std::memcpy(r.data() + 26, display, std::strlen(display));
  return r;
}
// A key row has its name at byte 0 and its value low byte first at 13 and 14: 0x40 is stored as
// 0x40, 0x00. The name must stay under 13 bytes to keep its closing zero.
std::vector<uint8_t> key_row(const char* name, uint16_t value) {
  std::vector<uint8_t> r(jotboard::kKeyRow, 0);
  std::memcpy(r.data(), name, std::strlen(name));
  r[13] = static_cast<uint8_t>(value);
  r[14] = static_cast<uint8_t>(value >> 8);
  return r;
}
std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Gives the tests three rows: 0 [ENTER], 1 [PF3], 2 [SPACE]. The [LOST] row sits behind an empty
// keyword and must be dropped. The build is checked with EXPECT because a gtest ASSERT cannot be
// used in a function that returns a value.
jotboard::FunctionTable small_table() {
  jotboard::FunctionTable t;
  std::string bad;
  auto f1 = cat({fn_row("[ENTER]", 1, "Enter"), fn_row("[PF3]", 2, "F3"), fn_row("", 0, ""),
                 fn_row("[LOST]", 9, "after the end")});
  auto f2 = cat({fn_row("[SPACE]", 0, "Space"), fn_row("", 0, "")});
  // The lower-case name pairs with [SPACE] of the second table, so pairing ignores case, although
  // find() on the finished table is exact.
  auto keys = key_row("[space]", 0x40);
  EXPECT_EQ(jotboard::build_function_table(f1, f2, keys, t, bad), jotboard::TableError::None);
  return t;
}

TEST(FunctionTable, BuiltFromBothTablesWithTheKeyValues) {
  jotboard::FunctionTable t = small_table();
  ASSERT_EQ(t.rows.size(), 3u) << "FUNC1 ends at its first empty keyword";
  EXPECT_EQ(t.rows[1].display, "F3");
  EXPECT_EQ(t.rows[2].keyword, "[SPACE]");
  EXPECT_EQ(t.rows[2].word, 0x40) << "the paired key's value";
  EXPECT_EQ(t.find("[PF3]"), 1);
  EXPECT_EQ(t.find("[pf3]"), -1) << "exact";
}

TEST(FunctionTable, RefusesAMismatchAndMissingTables) {
  jotboard::FunctionTable t;
  std::string bad;
  auto f1 = fn_row("[ENTER]", 1, "Enter");
  auto f2 = cat({fn_row("[SPACE]", 0, "Space"), fn_row("[DUP]", 0, "Dup")});
  // The first data key is [SPACE] but its key row says [TAB]. The build stops with Mismatch and
  // hands back the name from the key row, not the one from the function table.
  EXPECT_EQ(jotboard::build_function_table(f1, f2, key_row("[TAB]", 5), t, bad), jotboard::TableError::Mismatch);
  EXPECT_EQ(bad, "[TAB]");
  EXPECT_EQ(jotboard::build_function_table(f1, f2, key_row("[SPACE]", 5), t, bad),
            jotboard::TableError::Mismatch)
      << "a second data key without its key row";
  // The second table still has [DUP] without a key row here, so this also shows that an empty
  // table is reported ahead of a mismatch.
  EXPECT_EQ(jotboard::build_function_table({}, f2, key_row("[SPACE]", 5), t, bad), jotboard::TableError::Missing);
}

TEST(FunctionTable, TheInstalledLibrariesAgree) {
  nbtest::ScopedProgDir prog(nbtest::program_dir());
  HINSTANCE lang = LoadLibrary("nb400lng.us"), keys = LoadLibrary("nb400key.us");
  ASSERT_GE(lang, 32);
  ASSERT_GE(keys, 32);
  // Each step runs only if the one before it worked, and a failure gives an empty span. The spans
  // point into the loaded libraries, so the table has to be built before FreeLibrary.
  auto data = [](HINSTANCE m, const char* name) {
    HRSRC r = FindResource(m, name, RT_RCDATA);
    HGLOBAL g = r ? LoadResource(m, r) : 0;
    auto* p = g ? static_cast<const uint8_t*>(LockResource(g)) : nullptr;
    return p ? std::span<const uint8_t>(p, SizeofResource(m, r)) : std::span<const uint8_t>();
  };
  jotboard::FunctionTable t;
  std::string bad;
  EXPECT_EQ(jotboard::build_function_table(data(lang, "KB5250FUNC1"), data(keys, "KB5250FUNC2"),
                                           data(keys, "KB5250FUNC2KEYS"), t, bad),
            jotboard::TableError::None)
      << bad;
  EXPECT_GE(t.find("[ENTER]"), 0);
  EXPECT_GE(t.find("[PF3]"), 0);
  FreeLibrary(lang);
  FreeLibrary(keys);
}

class PadFile : public ::testing::Test {
 protected:
  // The pad file on drive C:, the per-user folder's c/.
  void SetUp() override {
    // host and path name the same file: host is where the test writes it on the real file system,
    // path is the drive C: name that the profile calls and the pad code use.
    host = windir.dir.path + "/c";
    mkdir(host.c_str(), 0700);
    host += "/JOTBOARD.INI";
  }
  void write(const std::string& text) { std::ofstream(host, std::ios::binary) << text; }
  std::string key(const std::string& section, const char* k) {
    char buf[128] = {};
    GetPrivateProfileString(section.c_str(), k, "<none>", buf, sizeof buf, path.c_str());
    return buf;
  }
  nbtest::ScopedWinDir windir;
  std::string host, path = "C:\\JOTBOARD.INI";
  jotboard::FunctionTable table = small_table();
};

TEST_F(PadFile, ReadsButtonsUpToTheFirstGap) {
  write("[Main]\r\nRect=2000 30 150 120\r\nGranularity=8\r\n"
        "[Button00]\r\nRect=0 0 40 40\r\nName=Enter\r\nType=0\r\nText=Sends Enter\r\nFunction=[ENTER]\r\n"
        "[Button01]\r\nRect=40 0 40 40\r\nName=C:\\PICS\\F3.BMP\r\nType=1\r\nFunction=[PF3]\r\n"
        "[Button02]\r\nRect=80 0 40 40\r\nName=Sign on\r\nFunction=C:\\MACROS\\SIGNON.RCD\r\n"
        "[Button04]\r\nRect=0 40 40 40\r\nName=lost\r\nFunction=[ENTER]\r\n");
  Pad pad;
  pad.file_exists = true;
  // There is no [Button03], so reading stops there and [Button04] is not loaded. Only the x of
  // [Main] is replaced, since 2000 is beyond the 1024 wide screen; 30, 150 and 120 stay.
  jotboard::read_pad_file(path, table, 1024, 768, pad);
  EXPECT_EQ(pad.rect, (jotboard::Rect4{0, 30, 150, 120})) << "an x beyond the screen becomes 0";
  EXPECT_EQ(pad.granularity, 8);
  int used = 0;
  for (const auto& b : pad.buttons) used += b.in_use;
  EXPECT_EQ(used, 3);
  EXPECT_EQ(pad.buttons[0].function, 0);
  EXPECT_EQ(pad.buttons[0].info, "Sends Enter");
  EXPECT_EQ(pad.buttons[1].type, jotboard::kBitmap);
  EXPECT_EQ(pad.buttons[1].function, 1);
  EXPECT_EQ(pad.buttons[2].kind, jotboard::kMacro);
  EXPECT_EQ(pad.buttons[2].macro, "C:\\MACROS\\SIGNON.RCD");
}

TEST_F(PadFile, FunctionsNamingNoRowAndEmptyOnesDoNothing) {
  // Text in brackets is taken as a function even when no row has that keyword, and the row is then
  // -1. A missing Function line becomes a macro with an empty name.
  write("[Button00]\r\nRect=0 0 40 40\r\nFunction=[NOPE]\r\n[Button01]\r\nRect=0 0 40 40\r\n");
  Pad pad;
  pad.file_exists = true;
  jotboard::read_pad_file(path, table, 1024, 768, pad);
  EXPECT_EQ(pad.buttons[0].kind, jotboard::kFunction);
  EXPECT_EQ(pad.buttons[0].function, -1);
  EXPECT_EQ(pad.buttons[1].kind, jotboard::kMacro);
  EXPECT_EQ(pad.buttons[1].macro, "");
  EXPECT_EQ(pad.rect, jotboard::Rect4{}) << "defaults 10 10 100 100";
}

TEST_F(PadFile, MoreSectionsThanSlotsKeepTheFirst130) {
  std::string text;
  // Sections 0 to 139 are written for 130 slots, so the last slot to be filled is 129 and the
  // reader has to stop at the end of the array.
  for (int i = 0; i < 140; ++i) text += "[" + jotboard::button_section(i) + "]\r\nRect=0 0 10 10\r\n";
  write(text);
  Pad pad;
  pad.file_exists = true;
  jotboard::read_pad_file(path, table, 1024, 768, pad);
  EXPECT_TRUE(pad.buttons[129].in_use);
}

TEST_F(PadFile, WritingAfterADeleteLeavesSectionsWithoutGaps) {
  write("[Main]\r\nRect=10 10 100 100\r\n"
        "[Button00]\r\nRect=0 0 40 40\r\nName=A\r\nFunction=[ENTER]\r\n"
        "[Button01]\r\nRect=40 0 40 40\r\nName=B\r\nFunction=[PF3]\r\n"
        "[Button02]\r\nRect=80 0 40 40\r\nName=C\r\nFunction=SIGNON.RCD\r\n");
  Pad pad;
  pad.file_exists = true;
  jotboard::read_pad_file(path, table, 1024, 768, pad);
  // Slot 1 becomes free but slot 2 stays where it is. Writing numbers the sections by buttons in
  // use, so slot 2 goes out as [Button01] and the old [Button02] is removed. With a gap left in
  // the file, the next read would stop before C.
  jotboard::delete_button(pad, 1);
  EXPECT_EQ(key("Button01", "Name"), "B") << "nothing is removed before the pad file is written";
  // The rectangle passed in is what lands in [Main], not pad.rect, which still holds the 10 10 100
  // 100 read from the file.
  jotboard::write_pad_file(path, pad, table, {5, 6, 70, 80}, true);
  EXPECT_EQ(key("Main", "Rect"), "5 6 70 80");
  EXPECT_EQ(key("Button00", "Function"), "[ENTER]");
  EXPECT_EQ(key("Button01", "Name"), "C");
  EXPECT_EQ(key("Button01", "Function"), "SIGNON.RCD");
  EXPECT_EQ(key("Button01", "Rect"), "80 0 40 40");
  EXPECT_EQ(key("Button02", "Name"), "<none>");
  // And back: the same two buttons.
  Pad again;
  again.file_exists = true;
  jotboard::read_pad_file(path, table, 1024, 768, again);
  EXPECT_EQ(again.buttons[1].macro, "SIGNON.RCD");
  EXPECT_FALSE(again.buttons[2].in_use);
}

TEST(Edits, NewUntilFullThenCopyAndUndo) {
  Pad pad;
  int first = jotboard::new_button(pad, 200);
  ASSERT_EQ(first, 0);
  const auto& b = pad.buttons[0];
  EXPECT_TRUE(b.in_use && b.selected_look);
  EXPECT_EQ(b.function, -1);
  // A new button is 38 x 38 at the left edge, with its bottom on the height passed in: 200 - 38 =
  // 162.
  EXPECT_EQ((std::array<int, 4>{b.x, b.y, b.w, b.h}), (std::array<int, 4>{0, 162, 38, 38}));
  // The copy holds the whole button array as it was with one button. Assigning it back further
  // down undoes the changed fields and empties the slots filled since.
  auto undo = jotboard::undo_copy(pad);
  pad.buttons[0].w = 60;
  pad.buttons[0].kind = jotboard::kMacro;
  pad.buttons[0].macro = "X.RCD";
  int copy = jotboard::copy_button(pad, 0, 200);
  ASSERT_EQ(copy, 1);
  EXPECT_EQ(pad.buttons[1].w, 60);
  EXPECT_EQ(pad.buttons[1].macro, "X.RCD");
  EXPECT_FALSE(pad.buttons[0].selected_look) << "the source gives up the selection";
  EXPECT_EQ(jotboard::copy_button(pad, 7, 200), -1) << "a source not in use";
  // Ends because new_button returns -1 once no slot is free. The full pad then serves to show that
  // a copy fails in the same way.
  while (jotboard::new_button(pad, 200) >= 0) {
  }
  EXPECT_EQ(jotboard::first_free_slot(pad), -1);
  EXPECT_EQ(jotboard::new_button(pad, 200), -1);
  EXPECT_EQ(jotboard::copy_button(pad, 0, 200), -1);
  pad.buttons = undo;
  EXPECT_EQ(pad.buttons[0].w, 38);
  EXPECT_FALSE(pad.buttons[1].in_use);
}

TEST(Edits, GridAndSizes) {
  struct Snap {
    // Values round down to the grid, so 17 on 8 gives 16. A negative one becomes 0, not -8, and a
    // grid of 0 leaves the value as it is instead of dividing by it.
    int v, g, want;
  } snaps[] = {{0, 8, 0}, {7, 8, 0}, {8, 8, 8}, {17, 8, 16}, {13, 1, 13}, {-5, 8, 0}, {9, 0, 9}};
  for (const Snap& s : snaps) EXPECT_EQ(jotboard::snap(s.v, s.g), s.want) << s.v << "/" << s.g;
  // The side is 12 rounded up to the grid, plus twice the first argument. With 4 and a grid of 8
  // that is 16 + 8 = 24; with 3 it is 16 + 6 = 22.
  EXPECT_EQ(jotboard::min_button_side(4, 1), 12 + 8);
  EXPECT_EQ(jotboard::min_button_side(4, 8), 16 + 8);
  EXPECT_EQ(jotboard::min_button_side(3, 8), 16 + 6);
  Pad pad;
  EXPECT_EQ(jotboard::pad_min_track(pad, 4, 4, 18, 21).cx, 20);
  jotboard::new_button(pad, 100);  // 0, 62, 38 x 38
  auto s = jotboard::pad_min_track(pad, 4, 4, 18, 21);
  // The smallest size has to keep the buttons in view. The button's right edge is 0 + 38, plus
  // twice the 4 passed in, which gives 46. The height counts down to its lower edge, 62 + 38 =
  // 100, and adds 21, 8, 18 and 1, which gives 148.
  EXPECT_EQ(s.cx, 38 + 8);
  EXPECT_EQ(s.cy, 21 + 62 + 38 + 8 + 18 + 1);
}

}  // namespace
