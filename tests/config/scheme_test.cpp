// Toolbar schemes: the byte codecs and file name rule as tables, the default
// scheme and the master file made on first use, user buttons merged from
// [Toolbar], and the session's toolbar on the headless desktop: created,
// customised in the editor, schemes saved, loaded again in a new session
// byte for byte, deleted, and lying files refused with the old one kept.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <windows.h>

#include "scheme.h"
#include "testsupport.h"
#include "toolbar.h"
#include "win/help.h"
#include "win/memory.h"
#include "win/profile.h"
#include "win/testing.h"
#include "win/testing_dialogs.h"
#include "win/testing_help.h"

namespace t = nbwin::testing;

namespace {

constexpr int kEditorSchemes = 25617;  // the toolbar editor's scheme box

// Returns the file's bytes unchanged, or an empty string if it can't be opened; tests that compare
// sizes thus fail on a missing file.
std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
// Binary mode keeps CR LF and record bytes as given. The stream is a temporary, so the file is
// closed by the end of the statement and complete when the toolbar code reads it.
void write_all(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
bool exists(const std::string& path) { return std::ifstream(path).good(); }

std::string ini_get(const char* section, const char* key) {
  char buf[128] = {};
  GetPrivateProfileString(section, key, "<none>", buf, sizeof buf, "C:\\CFG\\NB400.INI");
  return buf;
}
// A null value removes the key, which is how the settings test produces a missing entry.
void ini_set(const char* section, const char* key, const char* value) {
  WritePrivateProfileString(section, key, value, "C:\\CFG\\NB400.INI");
}

// Plays the part of the session's window procedure: requests 1 to 4 go to OnToolbarRequest and its
// result is what SendMessage returns to the test. Everything else gets the default handling.
LRESULT session_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_COMMAND && w >= 1 && w <= 4) return OnToolbarRequest(w, l);
  return DefWindowProc(h, m, w, l);
}

// Drops items of style 1, the separators. The toolbar keeps those in its own way, so only the real
// buttons can be compared byte for byte.
std::vector<SchemeItem> buttons_only(const std::vector<SchemeItem>& items) {
  std::vector<SchemeItem> out;
  for (const SchemeItem& it : items)
    if (scheme_item_style(it) != 1) out.push_back(it);
  return out;
}

// Separators stay in the list as command 0, so comparing two lists also compares where the gaps
// are.
std::vector<int> commands(const std::vector<SchemeItem>& items) {
  std::vector<int> out;
  for (const SchemeItem& it : items) out.push_back(scheme_item_command(it));
  return out;
}

// The buttons the toolbar holds, as byte images (separators as it keeps them).
std::vector<SchemeItem> toolbar_items(HWND tb) {
  std::vector<SchemeItem> out;
  const int n = static_cast<int>(SendMessage(tb, TBM_BUTTONCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) {
    SchemeItem it{};
    // The toolbar writes the button straight into the item's bytes, so a SchemeItem must have the
    // same layout and size as the toolbar's own button record.
    SendMessage(tb, TBM_GETBUTTON, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(it.data()));
    out.push_back(it);
  }
  return out;
}

// Takes over the block: it is read once and then freed, so callers must not touch the handle
// afterwards.
Scheme scheme_of(HGLOBAL block) {
  Scheme s;
  EXPECT_TRUE(scheme_block_read(block, s));
  GlobalFree(block);
  return s;
}

// Gives each test a temporary Windows directory with an empty C:\CFG, an INI file describing
// device 3 and a session window whose requests reach the toolbar code. No scheme files exist at
// the start; the code under test makes them.
class Schemes : public ::testing::Test {
 protected:
  void SetUp() override {
    t::reset_desktop();
    t::reset_dialogs();
    toolbar_reset();
    lang_ = LoadLibrary("nb400lng.us");
    // In this API LoadLibrary reports failure with a value below 32, not with null.
    ASSERT_GE(lang_, 32);
    cfg_ = win_.dir.path + "/c/cfg";
    ::mkdir((win_.dir.path + "/c").c_str(), 0755);
    ::mkdir(cfg_.c_str(), 0755);
    // Must exist before the session starts. The section is [Device3] because start_session stores
    // 3 in the window, and the toolbar's settings are read from and written to that section.
    write_all(cfg_ + "/NB400.INI", "[Common]\r\nDevList=3\r\n[Device3]\r\nDevType=Display\r\n");
    WNDCLASS wc{};
    wc.lpfnWndProc = session_proc;
    // Room for the device number that start_session stores with SetWindowWord at offset 0.
    wc.cbWndExtra = 4;
    wc.lpszClassName = "SchemeSession";
    RegisterClass(&wc);
    start_session();
  }
  void TearDown() override {
    // The toolbar's state is dropped before the desktop whose windows it refers to, and the
    // language library goes last.
    toolbar_reset();
    t::reset_desktop();
    t::reset_dialogs();
    FreeLibrary(lang_);
  }
  // A session window of device 3 with the menu item 47, its toolbar state new.
  void start_session(bool shown = true) {
    // Tests call this again to imitate a restart: the window and the toolbar state are new, while
    // the files in the configuration directory stay.
    if (session_) DestroyWindow(session_);
    toolbar_reset();
    menu_ = CreateMenu();
    AppendMenu(menu_, MF_STRING, kMenuShowToolbar, "&Toolbar");
    session_ = CreateWindow("SchemeSession", "Session", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 400, 0, menu_,
                            0, nullptr);
    ASSERT_TRUE(session_);
    SetWindowWord(session_, 0, 3);
    CfgSession s;
    s.session = session_;
    s.language = lang_;
    s.config_dir = "C:\\CFG\\";
    s.program_dir = "C:\\PROG\\";
    s.language_code = "US";
    s.caption = "Test Display";
    ToolbarHooks hooks;
    // Collects the height reported at each layout change. The hook captures nothing and can reach
    // the list because it is static, which is also why the list is emptied for every session.
    hooks.layout_changed = [](int h) { g_heights.push_back(h); };
    g_heights.clear();
    toolbar_setup(s, shown, true, true, hooks);
  }
  std::string file(const char* name) const { return cfg_ + "/" + name; }
  bool menu_checked() const { return (GetMenuState(menu_, kMenuShowToolbar, MF_BYCOMMAND) & MF_CHECKED) != 0; }

  static inline std::vector<int> g_heights;
  nbtest::ScopedWinDir win_;
  std::string cfg_;
  HINSTANCE lang_ = 0;
  HWND session_ = 0;
  HMENU menu_ = 0;
};

// A save as the toolbar asks for it; the toolbar frees the block afterwards.
int save(const Scheme& s) {
  // SaveToolbarScheme does not take the block over, so it is freed here whether the save worked or
  // not.
  HGLOBAL block = scheme_block_make(s);
  const int r = SaveToolbarScheme(block);
  GlobalFree(block);
  return r;
}

// Builds a user button the way the [Toolbar] section yields it. The letter gives the slot: 'C'
// adds 2 to both the first glyph and the first command.
SchemeItem user_item(char letter, const std::string& label, const std::string& command) {
  return scheme_item(kUserButtonGlyph + (letter - 'A'), kUserButtonCommand + (letter - 'A'), 4, 0x40, label, command,
                     "User Buttons");
}

}  // namespace

TEST(SchemeCodec, MasterRecordsAreNameThenFileInFortyEightBytes) {
  // The name field takes 33 bytes with its ending zero, so 32 characters survive and "X and more"
  // is cut. The file name follows at offset 33 and has the remaining 15 of the 48 bytes.
  const auto b = scheme_record_encode({"A name of exactly thirty-two ch.X and more", "TB12.SCH"});
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data())), "A name of exactly thirty-two ch.");
  EXPECT_EQ(b[32], 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 33)), "TB12.SCH");
  const SchemeRecord r = scheme_record_decode(b);
  EXPECT_EQ(r.name.size(), 32u);
  EXPECT_EQ(r.file, "TB12.SCH");
  // Fields without their NUL stop at the field's end.
  std::array<uint8_t, kSchemeRecordSize> full{};
  full.fill('x');
  // With no zero anywhere, each field is read to its full size and no further, so a damaged record
  // can't run into the next field or past the end.
  EXPECT_EQ(scheme_record_decode(full).name.size(), kSchemeNameSize);
  EXPECT_EQ(scheme_record_decode(full).file.size(), kSchemeFileNameSize);
}

// Two forms pass, in either case: TB with digits and .SCH, and VLMTBDFT.SCH. Paths, drive letters,
// a missing or non-numeric number and trailing text are refused. TB12345678 would be ten
// characters, too long for an 8.3 name, and the master file itself is not a scheme file.
TEST(SchemeCodec, OnlyTheTwoKnownFileNameFormsAreTouched) {
  struct Case {
    const char* name;
    bool ok;
  } cases[] = {
      {"TB0.SCH", true},       {"tb12.sch", true},     {"VLMTBDFT.SCH", true}, {"TB12345678.SCH", false},
      {"..\\X.SCH", false},    {"\\AUTOEXEC.BAT", false}, {"TB.SCH", false},   {"TBx.SCH", false},
      {"TB1.SCH\\..", false},  {"C:TB1.SCH", false},   {"", false},            {"VLMTBM.SCH", false},
  };
  for (const Case& c : cases) EXPECT_EQ(scheme_file_name_ok(c.name), c.ok) << c.name;
}

TEST(SchemeCodec, SchemeFilesThatLieAboutTheirSizesAreRefused) {
  Scheme s;
  s.reserved = 0x1234;
  s.items = {scheme_item(29, 139, 4, 0, "Configure", "Change it", "Display Toolbar"),
             scheme_item(0, 0, 4, 1, "", "", "")};
  std::vector<uint8_t> bytes = scheme_file_encode(s);
  // A header of four bytes and 146 bytes for each record: 4 + 2 * 146 = 296.
  ASSERT_EQ(bytes.size(), 4 + 2 * 146u);
  // The reserved word comes first with its low byte in front, so 0x1234 is stored as 34 12. The
  // number of records follows at offset 2.
  EXPECT_EQ(bytes[0], 0x34);
  EXPECT_EQ(bytes[1], 0x12);
  EXPECT_EQ(bytes[2], 2);
  Scheme back;
  ASSERT_EQ(scheme_file_decode(bytes, back), SchemeFileStatus::Ok);
  EXPECT_EQ(back.reserved, 0x1234);
  EXPECT_EQ(back.items, s.items);

  // The count must fit the length exactly in both directions. With two records present, both 3 and
  // 1 are refused. 65535 is reported as too many and not as a mismatch, so the upper limit is
  // tested before the length.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    SchemeFileStatus status;
  } cases[] = {
      {"header cut", {0, 0, 1}, SchemeFileStatus::TooShort},
      {"count above the records", [&] { auto b = bytes; b[2] = 3; return b; }(), SchemeFileStatus::CountMismatch},
      {"records beyond the count", [&] { auto b = bytes; b[2] = 1; return b; }(), SchemeFileStatus::CountMismatch},
      {"a huge count", [&] { auto b = bytes; b[2] = 0xFF; b[3] = 0xFF; return b; }(), SchemeFileStatus::TooMany},
  };
  for (const Case& c : cases) EXPECT_EQ(scheme_file_decode(c.bytes, back), c.status) << c.what;
}

TEST(SchemeCodec, BlocksCarryNameCountAndReservedWordThenTheRecords) {
  Scheme s;
  s.name = "Mine";
  s.reserved = 7;
  s.items = {scheme_item(6, 141, 4, 0, "Copy", "Copy it", "Display Toolbar")};
  HGLOBAL h = scheme_block_make(s);
  ASSERT_TRUE(h);
  // The block is exactly as large as one record needs.
  ASSERT_EQ(GlobalSize(h), static_cast<DWORD>(TBSB_SIZE(1)));
  const auto* p = static_cast<const uint8_t*>(GlobalLock(h));
  EXPECT_STREQ(reinterpret_cast<const char*>(p), "Mine");
  EXPECT_EQ(p[TBSB_COUNT], 1);
  EXPECT_EQ(p[TBSB_RESERVED], 7);
  EXPECT_EQ(0, std::memcmp(p + TBSB_ITEMS, s.items[0].data(), 146));
  // The lock is given back before scheme_of reads and frees the block; p must not be used from
  // here on.
  GlobalUnlock(h);
  Scheme back = scheme_of(h);
  EXPECT_EQ(back.name, "Mine");
  EXPECT_EQ(back.items, s.items);
  // A block too small for its count is refused.
  HGLOBAL lying = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, TBSB_SIZE(1));
  static_cast<uint8_t*>(GlobalLock(lying))[TBSB_COUNT] = 2;
  GlobalUnlock(lying);
  EXPECT_FALSE(scheme_block_read(lying, back));
  GlobalFree(lying);
}

TEST_F(Schemes, FirstToolbarMakesTheMasterFileAndTheDefaultScheme) {
  // Nothing has been saved yet, so this call has to create both files before it can show the
  // toolbar.
  CreateToolbar(session_, false);
  ToolbarState& st = toolbar_state();
  ASSERT_TRUE(st.toolbar);
  EXPECT_EQ(GetDlgCtrlID(st.toolbar), kToolbarControlId);
  const std::string master = read_all(file("VLMTBM.SCH"));
  // One record of 48 bytes, with the scheme's name at the start and its file name at offset 33.
  ASSERT_EQ(master.size(), 48u);
  EXPECT_STREQ(master.c_str(), "Standard");
  EXPECT_STREQ(master.c_str() + 33, "VLMTBDFT.SCH");
  const std::string def = read_all(file("VLMTBDFT.SCH"));
  // The default scheme has 18 items with the separators: 4 + 18 * 146 = 2632.
  ASSERT_EQ(def.size(), 2632u);
  Scheme s;
  ASSERT_EQ(scheme_file_decode(std::span(reinterpret_cast<const uint8_t*>(def.data()), def.size()), s), SchemeFileStatus::Ok);
  EXPECT_EQ(s.reserved, 0);
  EXPECT_EQ(commands(s.items), (std::vector<int>{139, 140, 0, 141, 142, 0, 143, 144, 0, 145, 146, 147, 0, 148, 149,
                                                 150, 0, 151}));
  // Runs in step with the command list above, with 0 at the same separator places.
  const int glyphs[] = {29, 96, 0, 6, 7, 0, 46, 47, 0, 64, 15, 14, 0, 34, 206, 61, 0, 160};
  for (size_t i = 0; i < s.items.size(); ++i) {
    EXPECT_EQ(scheme_item_glyph(s.items[i]), glyphs[i]) << i;
    EXPECT_EQ(s.items[i][4], 4) << i;
    EXPECT_EQ(scheme_item_style(s.items[i]), commands(s.items)[i] ? 0 : 1) << i;
  }
  EXPECT_EQ(scheme_item_label(s.items[0]), "Configure");
  EXPECT_EQ(scheme_item_description(s.items[17]), "Open the help contents");
  EXPECT_EQ(scheme_item_group(s.items[0]), "Display Toolbar");
  EXPECT_EQ(scheme_item_group(s.items[2]), "");
  // The toolbar shows the file's buttons; the window makes room for it.
  EXPECT_EQ(toolbar_items(st.toolbar).size(), s.items.size());
  EXPECT_EQ(buttons_only(toolbar_items(st.toolbar)), buttons_only(s.items));
  EXPECT_TRUE(IsWindowVisible(st.toolbar));
  EXPECT_TRUE(menu_checked());
  // A shown toolbar must report a height above zero, so that the session can make room for it.
  ASSERT_FALSE(g_heights.empty());
  EXPECT_GT(g_heights.back(), 0);
}

TEST_F(Schemes, HiddenToolbarIsMadeOnlyWhenAskedAndTheMenuFollowsIt) {
  // Replaces the session made by SetUp with one whose toolbar is set to hidden.
  start_session(false);
  CreateToolbar(session_, false);
  EXPECT_FALSE(toolbar_state().toolbar);
  // The first toggle has to create the toolbar as well as show it, because CreateToolbar left it
  // out.
  ToggleToolbar();
  ASSERT_TRUE(toolbar_state().toolbar);
  EXPECT_TRUE(IsWindowVisible(toolbar_state().toolbar));
  EXPECT_TRUE(menu_checked());
  ToggleToolbar();
  EXPECT_FALSE(IsWindowVisible(toolbar_state().toolbar));
  EXPECT_FALSE(menu_checked());
  // Hiding reports height 0, which gives the space back to the session.
  EXPECT_EQ(g_heights.back(), 0);
}

TEST_F(Schemes, SettingsAreReadAsTheDeviceKeepsThem) {
  struct Case {
    const char* stat_win;
    bool description;
  } cases[] = {{"YES", true}, {"yes", true}, {"Y", true}, {"NO", false}, {"", false}, {nullptr, true}};
  // Case is ignored and a single Y is enough. An empty value counts as no, while a missing key
  // keeps the window on.
  for (const Case& c : cases) {
    ini_set("Device3", "ToolbarStatWin", c.stat_win);
    ReadToolbarSettings();
    EXPECT_EQ(toolbar_state().description_window, c.description) << (c.stat_win ? c.stat_win : "(missing)");
  }
  // Nothing was stored for the scheme, so the defaults apply.
  EXPECT_EQ(toolbar_state().scheme, "Standard");
  EXPECT_EQ(toolbar_state().title, "Display Toolbar");
  ini_set("Device3", "ToolbarScheme", "A scheme name longer than thirty-two characters");
  ReadToolbarSettings();
  // Cut to 32 characters, the most that a name in the master file can hold.
  EXPECT_EQ(toolbar_state().scheme, "A scheme name longer than thirty");
}

TEST_F(Schemes, SavedSchemeLoadsInANewSessionByteIdentical) {
  CreateToolbar(session_, false);
  Scheme mine;
  mine.name = "Mine";
  // The toolbar has no use for this word here; a value other than zero shows that saving and
  // loading carry it along.
  mine.reserved = 0xBEEF;
  mine.items = {scheme_item(6, 141, 4, 0, "Copy", "Copy the mark", "Display Toolbar"),
                scheme_item(0, 0, 4, 1, "", "", ""),
                scheme_item(160, 151, 4, 0, "Help", "Open the help contents", "Display Toolbar")};
  // The files numbered 0 and 1 are taken: the new scheme takes number 2.
  write_all(file("TB0.SCH"), "x");
  // Written in lower case on purpose: the number must count as taken whatever the case of the name
  // on disk.
  write_all(file("tb1.sch"), "x");
  HGLOBAL block = scheme_block_make(mine);
  // Sent as a window message, the way the toolbar asks for it, so the path through the session's
  // window procedure is covered as well.
  EXPECT_EQ(SendMessage(session_, WM_COMMAND, TBN_SAVESCHEME, static_cast<LPARAM>(block)), 1);
  GlobalFree(block);  // the toolbar frees it after the request
  const std::string master = read_all(file("VLMTBM.SCH"));
  // The Standard record stands first and the new one is added behind it at offset 48, with its
  // file name at 48 + 33.
  ASSERT_EQ(master.size(), 96u);
  EXPECT_STREQ(master.c_str() + 48, "Mine");
  EXPECT_STREQ(master.c_str() + 48 + 33, "TB2.SCH");
  const std::string saved = read_all(file("TB2.SCH"));
  const std::vector<uint8_t> expected = scheme_file_encode(mine);
  EXPECT_EQ(saved, std::string(expected.begin(), expected.end()));
  // Saving also makes the scheme the device's current one. That entry is what lets the new session
  // below start with it.
  EXPECT_EQ(ini_get("Device3", "ToolbarScheme"), "Mine");
  EXPECT_EQ(ini_get("Device3", "ToolbarStatWin"), "YES");

  // A new session of the device shows the saved buttons, byte for byte.
  start_session();
  CreateToolbar(session_, false);
  ASSERT_TRUE(toolbar_state().toolbar);
  EXPECT_EQ(toolbar_state().scheme, "Mine");
  EXPECT_EQ(commands(toolbar_items(toolbar_state().toolbar)), commands(mine.items));
  EXPECT_EQ(buttons_only(toolbar_items(toolbar_state().toolbar)), buttons_only(mine.items));
  char name[33] = "Mine";
  // The load request returns a memory block that now belongs to the caller; scheme_of reads and
  // frees it.
  Scheme loaded = scheme_of(static_cast<HGLOBAL>(SendMessage(session_, WM_COMMAND, TBN_LOADSCHEME, reinterpret_cast<LPARAM>(name))));
  EXPECT_EQ(loaded.name, "Mine");
  EXPECT_EQ(loaded.reserved, 0xBEEF);
  EXPECT_EQ(loaded.items, mine.items);
  EXPECT_EQ(read_all(file("TB2.SCH")), saved);  // loading rewrote nothing
}

TEST_F(Schemes, SavingAgainReplacesTheFileAndDeletingRemovesRecordAndFile) {
  Scheme s;
  s.name = "Mine";
  s.items = {scheme_item(6, 141, 4, 0, "Copy", "", "Display Toolbar")};
  ASSERT_EQ(save(s), 1);
  s.items.push_back(scheme_item(7, 142, 4, 0, "Paste", "", "Display Toolbar"));
  HGLOBAL again = scheme_block_make(s);
  ASSERT_EQ(SaveToolbarScheme(again), 1);
  GlobalFree(again);
  // Two records of 48 bytes, Standard and Mine, although no toolbar was created here: saving sets
  // up the master file too. The second save found the name and added no record.
  EXPECT_EQ(read_all(file("VLMTBM.SCH")).size(), 96u);  // the same record
  // The file now holds both buttons, so it was rewritten under the same number and not saved as
  // TB1.SCH.
  EXPECT_EQ(read_all(file("TB0.SCH")).size(), 4 + 2 * 146u);
  // No working file may be left behind after a save.
  EXPECT_FALSE(exists(file("VLMTB.$$$")));

  char name[] = "Mine";
  EXPECT_EQ(SendMessage(session_, WM_COMMAND, TBN_DELETESCHEME, reinterpret_cast<LPARAM>(name)), 1);
  EXPECT_FALSE(exists(file("TB0.SCH")));
  // Only the record of Standard remains.
  EXPECT_EQ(read_all(file("VLMTBM.SCH")).size(), 48u);
  EXPECT_EQ(DeleteToolbarScheme("Mine"), 0);  // gone already
}

TEST_F(Schemes, CorruptSchemeFileIsRefusedAndKept) {
  Scheme s;
  s.name = "Mine";
  s.items = {scheme_item(6, 141, 4, 0, "Copy", "", "Display Toolbar")};
  ASSERT_EQ(save(s), 1);
  std::string bytes = read_all(file("TB0.SCH"));
  // Changes the low byte of the count, so the header no longer agrees with the file's length.
  bytes[2] = 9;  // nine records claimed, one there
  write_all(file("TB0.SCH"), bytes);

  // The session falls back to the default scheme; the lying file stays as it was.
  start_session();
  CreateToolbar(session_, false);
  ASSERT_TRUE(toolbar_state().toolbar);
  EXPECT_EQ(toolbar_state().scheme, "Standard");
  // The fallback is written back to the INI file, so later sessions start with Standard directly.
  EXPECT_EQ(ini_get("Device3", "ToolbarScheme"), "Standard");
  EXPECT_EQ(toolbar_items(toolbar_state().toolbar).size(), 18u);
  EXPECT_EQ(read_all(file("TB0.SCH")), bytes);
  EXPECT_EQ(LoadToolbarScheme("Mine"), 0);

  // A block that lies about its count is refused and the old file kept.
  const std::string before = read_all(file("VLMTBDFT.SCH"));
  HGLOBAL lying = scheme_block_make(BuildDefaultScheme(true));
  // The block has room for the 18 default items but claims 200. It has to be refused before
  // anything is written.
  static_cast<uint8_t*>(GlobalLock(lying))[TBSB_COUNT] = 200;
  GlobalUnlock(lying);
  EXPECT_EQ(SaveToolbarScheme(lying), 0);
  GlobalFree(lying);
  EXPECT_EQ(read_all(file("VLMTBDFT.SCH")), before);
}

TEST_F(Schemes, MasterRecordsNamingOtherFilesTouchNothingOutside) {
  // A hand-edited master file points a scheme at a file outside the directory.
  write_all(win_.dir.path + "/c/PRECIOUS.SCH", "keep me");
  auto rec = scheme_record_encode({"Evil", "..\\PRECIOUS.SCH"});
  auto def = scheme_record_encode({"Standard", "VLMTBDFT.SCH"});
  write_all(file("VLMTBM.SCH"), std::string(def.begin(), def.end()) + std::string(rec.begin(), rec.end()));
  // The record is found, but its file name has neither of the two accepted forms, so nothing is
  // loaded.
  EXPECT_EQ(LoadToolbarScheme("Evil"), 0);
  Scheme s;
  s.name = "Evil";
  s.items = {scheme_item(6, 141, 4, 0, "Copy", "", "Display Toolbar")};
  // Saving under the same name still works, and the check at the end shows that it didn't write
  // through the path in the old record. Deleting must leave the outside file alone as well.
  ASSERT_EQ(save(s), 1);
  EXPECT_EQ(DeleteToolbarScheme("Evil"), 1);
  EXPECT_EQ(read_all(win_.dir.path + "/c/PRECIOUS.SCH"), "keep me");
}

TEST_F(Schemes, NewSchemeFilesSkipNumbersOnDiskOrInTheMasterFile) {
  // First the number is taken by a file without a record, then by a record without a file. Either
  // is enough to skip it.
  write_all(file("TB0.SCH"), "x");
  EXPECT_EQ(NewSchemeFileName(), "TB1.SCH");
  // A record whose file was deleted by hand still holds its number.
  ASSERT_TRUE(AppendMasterRecord({"Lost", "TB1.SCH"}));
  EXPECT_EQ(NewSchemeFileName(), "TB2.SCH");
}

TEST_F(Schemes, UserButtonsFollowTheToolbarSection) {
  const std::string long_cmd = "C:\\TOOLS\\A-PROGRAM-WITH-A-VERY-LONG-NAME.EXE /WITH /SWITCHES";
  ini_set("Toolbar", "ButtonC", long_cmd.c_str());
  ini_set("Toolbar", "ButtonE", "NOTEPAD.EXE");
  ini_set("Toolbar", "DescribeE", "Notes");
  const std::vector<SchemeItem> users = UserButtonItems();
  // Slots without an entry give no item, so the list is packed: index 0 is button C and index 1 is
  // button E.
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(scheme_item_glyph(users[0]), 178);
  EXPECT_EQ(scheme_item_command(users[0]), 162);
  EXPECT_EQ(scheme_item_style(users[0]), 0x40);
  // C has no DescribeC entry, so the label is made from the command and cut to 39 characters,
  // while the description keeps the whole command. E takes its label from DescribeE.
  EXPECT_EQ(scheme_item_label(users[0]), long_cmd.substr(0, 39));
  EXPECT_EQ(scheme_item_description(users[0]), long_cmd);
  EXPECT_EQ(scheme_item_group(users[0]), "User Buttons");
  EXPECT_EQ(scheme_item_label(users[1]), "Notes");

  // The result is 1 when the scheme already agreed with the INI file and 0 when something was
  // changed or removed. A null label marks the row that expects the shortened command of button C.
  struct Case {
    const char* what;
    SchemeItem in;
    int unchanged;
    bool kept;
    const char* label;
  } cases[] = {
      {"as defined", user_item('E', "Notes", "NOTEPAD.EXE"), 1, true, "Notes"},
      {"label changed in the file", user_item('E', "Old", "NOTEPAD.EXE"), 0, true, "Notes"},
      {"command changed", user_item('C', "x", "OLD.EXE"), 0, true, nullptr},
      {"slot freed", user_item('D', "Gone", "GONE.EXE"), 0, false, nullptr},
  };
  for (const Case& c : cases) {
    Scheme s;
    // The ordinary button in front must come through each merge unchanged, including the one that
    // removes the item behind it.
    s.items = {scheme_item(6, 141, 4, 0, "Copy", "", "Display Toolbar"), c.in};
    EXPECT_EQ(MergeUserButtons(s), c.unchanged) << c.what;
    ASSERT_EQ(s.items.size(), c.kept ? 2u : 1u) << c.what;
    EXPECT_EQ(scheme_item_label(s.items[0]), "Copy") << c.what;
    if (c.kept && c.label) {
      EXPECT_EQ(scheme_item_label(s.items[1]), c.label) << c.what;
    }
    if (c.kept && !c.label) {
      EXPECT_EQ(scheme_item_label(s.items[1]), long_cmd.substr(0, 39)) << c.what;
    }
  }
}

TEST_F(Schemes, FreedUserButtonLeavesEverySchemeAtItsNextLoad) {
  ini_set("Toolbar", "ButtonC", "CALC.EXE");
  Scheme s;
  s.name = "Mine";
  s.items = {scheme_item(6, 141, 4, 0, "Copy", "", "Display Toolbar"), user_item('C', "CALC.EXE", "CALC.EXE")};
  ASSERT_EQ(save(s), 1);
  // The value "none" frees the slot, after the scheme with that button is already on disk.
  ini_set("Toolbar", "ButtonC", "none");
  Scheme loaded = scheme_of(LoadToolbarScheme("Mine"));
  EXPECT_EQ(commands(loaded.items), std::vector<int>{141});
  // From two records down to one, 4 + 146 = 150 bytes: the load stores the cleaned scheme, so the
  // next one finds nothing to change.
  EXPECT_EQ(read_all(file("TB0.SCH")).size(), 4 + 146u);  // written back
  // A scheme left with no buttons fails to load.
  Scheme only;
  only.name = "Only";
  only.items = {user_item('C', "CALC.EXE", "CALC.EXE")};
  // Saving accepts the scheme even though slot C is already free; the button is dropped at
  // loading, and nothing is left to show.
  ASSERT_EQ(save(only), 1);
  EXPECT_EQ(LoadToolbarScheme("Only"), 0);
}

TEST_F(Schemes, CustomiseOffersTheSchemesAndAppliesTheChosenOne) {
  Scheme s;
  s.name = "Mine";
  s.items = {scheme_item(6, 141, 4, 0, "Copy", "", "Display Toolbar")};
  ASSERT_EQ(save(s), 1);
  // Saving made Mine the current scheme. Going back to Standard is needed for the choice in the
  // editor to change anything.
  ini_set("Device3", "ToolbarScheme", "Standard");
  ini_set("Toolbar", "ButtonA", "CALC.EXE");
  CreateToolbar(session_, false);
  std::vector<std::string> offered;
  t::on_next_modal([&](HWND dlg) {
    HWND box = GetDlgItem(dlg, kEditorSchemes);
    const int n = static_cast<int>(SendMessage(box, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      char buf[64] = {};
      SendMessage(box, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
      offered.push_back(buf);
    }
    // With -1 the search starts at the first entry. Selecting this way sends no notification, so
    // the next line reports the change by hand.
    SendMessage(box, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("Mine"));
    SendMessage(dlg, WM_COMMAND, kEditorSchemes, MAKELPARAM(box, CBN_SELCHANGE));
    // Lets the editor work through its waiting messages before OK is pressed, so the chosen scheme
    // is in place.
    t::dlg_pump(dlg);
    t::dlg_click(dlg, IDOK);
  });
  // Opens the editor modally, so the script above has finished by the time the message returns.
  EXPECT_EQ(SendMessage(session_, WM_COMMAND, TBN_DBLCLK, 0), 0);
  // The test cares which schemes are offered, not in what order the box lists them.
  std::sort(offered.begin(), offered.end());
  EXPECT_EQ(offered, (std::vector<std::string>{"Mine", "Standard"}));
  EXPECT_EQ(toolbar_state().scheme, "Mine");
  EXPECT_EQ(ini_get("Device3", "ToolbarScheme"), "Mine");
  EXPECT_EQ(commands(toolbar_items(toolbar_state().toolbar)), std::vector<int>{141});
}

TEST_F(Schemes, CustomiseIsRefusedWhileLocked) {
  CreateToolbar(session_, false);
  // This entry in [Common] is the lock. It is set after the toolbar exists and must still be
  // noticed when the command is given.
  ini_set("Common", "Object4", "1");
  t::clear_message_boxes();
  EXPECT_EQ(CustomizeToolbarCommand(), kToolbarLocked);
  ASSERT_EQ(t::message_boxes().size(), 1u);
  EXPECT_EQ(t::message_boxes()[0].text, "Customising the toolbar has been turned off by the administrator.");
  // The box carries the session's own caption, so the user can tell which session refused.
  EXPECT_EQ(t::message_boxes()[0].caption, "Test Display");
  // The toolbar's own request does nothing once editing is locked.
  LockToolbarEditing();
  EXPECT_EQ(CustomizeToolbar(), kToolbarLocked);
  EXPECT_EQ(t::pending_modal_scripts(), 0u);
}

TEST_F(Schemes, FontButtonsFollowAutoSelectAndAutoSize) {
  // The buttons are disabled in one case: the font is selected automatically while automatic
  // sizing is off. Automatic sizing on, or automatic selection off, enables them.
  struct Case {
    bool auto_select, auto_size, enabled;
  } cases[] = {{true, false, false}, {true, true, true}, {false, false, true}};
  CreateToolbar(session_, false);
  HWND tb = toolbar_state().toolbar;
  for (const Case& c : cases) {
    // The state is set directly and takes effect on the buttons with UpdateToolbarButtons.
    toolbar_state().auto_select = c.auto_select;
    toolbar_state().auto_size = c.auto_size;
    UpdateToolbarButtons();
    for (WPARAM cmd : {WPARAM{146}, WPARAM{147}}) EXPECT_EQ(SendMessage(tb, TBM_ISENABLED, cmd, 0) != 0, c.enabled) << cmd;
  }
}

TEST_F(Schemes, F1InTheToolbarEditorOpensItsHelpTopic) {
  CreateToolbar(session_, false);
  // Differs from the language code US given to the session, so the help file's name shows that the
  // INI entry decides.
  ini_set("Common", "Language", "DE");
  t::clear_help_requests();
  t::answer_message_box(IDOK);  // in case the help file is reported missing
  t::on_next_modal([&](HWND dlg) {
    t::key_press(VK_F1);
    // The key press has to be worked through while the editor is still open, since Cancel closes
    // it right after.
    t::dlg_pump(dlg);
    t::dlg_click(dlg, IDCANCEL);
  });
  EXPECT_EQ(CustomizeToolbar(), kToolbarNotApplied);
  const auto help = t::help_requests();
  ASSERT_EQ(help.size(), 1u);
  // The session's program directory and the language DE from the INI file together give the path.
  EXPECT_EQ(help[0].file, "C:\\PROG\\quilnDE.hlp");
  EXPECT_EQ(help[0].data, 5105u);
  EXPECT_EQ(ini_get("Device3", "ToolbarScheme"), "<none>");  // cancelled: nothing written
}
