// Hotspots: the table and its bound, the hotspot file both ways, the click
// matcher, clicks on the F-key legends of a real IBM i screen, word typing,
// the shared table, and the dialogs driven headless (add, change, delete,
// predefined sets, roll back).
#include "engine_test_util.h"
#include "hotspot.h"
#include "macro_fixture.h"

using namespace macrotest;

namespace {

// The results of AddHotspot are not looked at: a text given twice would be a conflict and its
// second entry left out without notice, so callers pass distinct texts.
HotspotTable table_of(const std::vector<HotspotEntry>& entries) {
  HotspotTable t;
  for (const HotspotEntry& e : entries) AddHotspot(t, e.text, e.type, e.action, nullptr, kHotspotAddOnly);
  return t;
}

std::string screen_row(int row) { return HotspotRowText(row); }

}  // namespace

TEST(HotspotTable, AddConflictReplaceKeepAndRemove) {
  HotspotTable t;
  int index = 0;
  // Indexes handed back count from 1, so 0 can mean not found, while the vector from
  // HotspotEntries counts from 0. On a conflict the index is that of the entry already there.
  EXPECT_EQ(AddHotspot(t, "F3=Exit", kHotspotFunction, "[PF3]", &index, kHotspotAddOnly), kHotspotAdded);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(AddHotspot(t, "Order", kHotspotMacro, "order.rcd", &index, kHotspotAddOnly), kHotspotAdded);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(AddHotspot(t, "F3=Exit", kHotspotFunction, "[PF12]", &index, kHotspotAddOnly), kHotspotConflict);
  EXPECT_EQ(index, 1);
  // Keep reports the entry as added although the old action stays, so the result alone does not
  // tell whether the table changed.
  EXPECT_EQ(AddHotspot(t, "F3=Exit", kHotspotFunction, "[PF12]", &index, kHotspotKeep), kHotspotAdded);
  EXPECT_EQ(HotspotEntries(t)[0].action, "[PF3]");
  // Replace: the old entry goes, the new one stands at the end.
  EXPECT_EQ(AddHotspot(t, "F3=Exit", kHotspotFunction, "[PF12]", &index, kHotspotReplace), kHotspotAdded);
  const std::vector<HotspotEntry> want = {{"Order", kHotspotMacro, "order.rcd"}, {"F3=Exit", kHotspotFunction, "[PF12]"}};
  EXPECT_EQ(HotspotEntries(t), want);
  // Texts are compared exactly, case included.
  EXPECT_EQ(AddHotspot(t, "order", kHotspotFunction, "[ENTER]", &index, kHotspotAddOnly), kHotspotAdded);
  EXPECT_EQ(FindHotspot(t, "order"), 3);
  RemoveHotspot(t, 1);
  EXPECT_EQ(FindHotspot(t, "Order"), 0);
  EXPECT_EQ(FindHotspot(t, "order"), 2);
  // The bytes: text NUL type action NUL, in order.
  const std::string bytes(t.bytes.begin(), t.bytes.end());
  // The length is given because the literal holds NULs. F3=Exit takes 7 + 1 + 1 + 6 + 1 = 16 bytes
  // (text, NUL, type, action, NUL) and order 5 + 1 + 1 + 7 + 1 = 15, together 31.
  EXPECT_EQ(bytes, std::string("F3=Exit\0\x01[PF12]\0order\0\x01[ENTER]\0", 31));
}

TEST(HotspotTable, GrowsToFitLongEntriesUpToItsBound) {
  HotspotTable t;
  // The number added to the text keeps the entries distinct, so no conflict can end the loop
  // early. An entry takes 265 bytes plus its digits, 268 for number 200; the first 201 need 53,758
  // bytes, which must fit.
  const std::string text(131, 't'), name(131, 'n');
  int added = 0;
  for (int i = 0; i < 1000; ++i) {
    const int r = AddHotspot(t, text + std::to_string(i), kHotspotMacro, name, nullptr, kHotspotAddOnly);
    if (r == kHotspotNoMemory) break;
    ASSERT_EQ(r, kHotspotAdded);
    ++added;
  }
  EXPECT_GT(added, 200);
  EXPECT_LT(added, 1000);
  EXPECT_LE(t.bytes.size(), kHotspotTableMax);
  EXPECT_EQ(HotspotEntries(t).size(), static_cast<size_t>(added));
}

TEST(HotspotFile, ReadingRules) {
  struct Case {
    std::string line;
    bool ok;
    HotspotEntry want;
  };
  // The quotes, the blanks, the equals sign and [PF1] take the other 10 characters, so this line
  // is exactly kHotspotLineMax long and is still read; with one more letter it is refused.
  const std::string long_text(kHotspotLineMax - 10, 'a');  // "..." = [PF1] makes 189 characters
  const Case cases[] = {
      {"\"F3=Exit\" = [PF3]", true, {"F3=Exit", kHotspotFunction, "[PF3]"}},
      {"  \"Order\" = <order.rcd>", true, {"Order", kHotspotMacro, "order.rcd"}},
      {"\"a \"\"q\"\" b\"=[ENTER]", true, {"a \"q\" b", kHotspotFunction, "[ENTER]"}},
      {"\"x\"  =  <m.rcd trailing", true, {"x", kHotspotMacro, "m.rcd"}},
      {"\"x\" = [PF1] comment", true, {"x", kHotspotFunction, "[PF1]"}},
      {"pre\"fix\" = [PF1]", true, {"prefix", kHotspotFunction, "[PF1]"}},
      {"\"" + long_text + "\" = [PF1]", true, {long_text, kHotspotFunction, "[PF1]"}},
      {"\"" + long_text + "a\" = [PF1]", false, {}},   // 190 characters
      {"     ", false, {}},
      {"\"open = [PF1]", false, {}},
      {"\"t\" = ", false, {}},
      {"\"\" = [PF1]", false, {}},
      {"\"t\" = <>", false, {}},
      {"no quotes", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    HotspotEntry e;
    ASSERT_EQ(ParseHotspotLine(c.line, e), c.ok);
    if (c.ok) {
      EXPECT_EQ(e, c.want);
    }
  }
  bool empty = false;
  HotspotEntry e;
  // An empty line fails like a bad one but sets the flag, which lets the reader of a file skip it.
  // A line of blanks is not empty in this sense: the case above fails, and in a file it stops the
  // load.
  EXPECT_FALSE(ParseHotspotLine("", e, &empty));
  EXPECT_TRUE(empty);
}

TEST(HotspotFile, WriterAndReaderAgree) {
  const std::vector<HotspotEntry> entries = {
      {"F3=Exit", kHotspotFunction, "[PF3]"},
      {"say \"hi\"", kHotspotFunction, "[ENTER]"},
      {"\"", kHotspotMacro, "quote.rcd"},
      {"Order entry", kHotspotMacro, "C:\\MACROS\\ORDER.RCD"},
  };
  EXPECT_EQ(HotspotFileLine(entries[1]), "\"say \"\"hi\"\"\" = [ENTER]");
  EXPECT_EQ(HotspotFileLine(entries[3]), "\"Order entry\" = <C:\\MACROS\\ORDER.RCD>");
  // A quote inside a text is written twice and read back as one, so the entry whose text is a
  // single quote becomes four quotes in a row and must still come back whole.
  for (const HotspotEntry& want : entries) {
    HotspotEntry got;
    ASSERT_TRUE(ParseHotspotLine(HotspotFileLine(want), got)) << want.text;
    EXPECT_EQ(got, want);
  }
}

// Connects the hotspot code to the macro fixture's session through callbacks, as device 3 with its
// files in C:\CFG. The device number gives the session's own file its name, hotspots.03, and the
// settings their section, Device3.
class HotspotSession : public MacroTest {
 protected:
  void SetUp() override {
    MacroTest::SetUp();
    // A failed assertion in the base SetUp returns only from that function, so the failure has to
    // be asked for before its session is used.
    if (HasFatalFailure()) return;
    HotspotHost h;
    h.session = [] { return g_window; };
    h.config_dir = [] { return std::string("C:\\CFG\\"); };
    h.config_file = [] { return std::string("C:\\CFG\\NB400.INI"); };
    h.device = [] { return 3; };
    h.language = [] { return language(); };
    h.text = [](UINT id) { return lang_text(language(), id); };
    hotspot_connect(h);
    SessionProfile& p = profile_state().profile;
    // Mode 2 is the table shared by the sessions, in hotspots.dft; mode 3 is the session's own.
    p.hotspot_mode = 2;
    p.hotspots_defined = p.hotspots_undefined = p.hotspots_dblclicks = true;
  }
  void TearDown() override {
    hotspot_disconnect();
    MacroTest::TearDown();
  }
  // The DSPJOB screen of a real IBM i host.
  bool show_real_screen() {
    const std::string path = nbtest::testdata_dir() + "/real-hosts/pub400-jobinfo.jsonl";
    if (!fs::exists(path)) return false;
    const auto records = enginetest::unframe(enginetest::recording_rx(path));
    for (const auto& r : records) {
      if (s5250_model().attribute_plane == nullptr) s5250_model().attribute_plane = s5250_model().own_plane.data();
      InterpretRecord(r);
      if (HotspotRowText(0).find("Display Job") != std::string::npos) {
        s5250_model().keyboard_inhibited = false;  // the host's turn is over: input is taken
        return true;
      }
    }
    return false;
  }
  // Row and column of the first occurrence of `text` on the screen.
  static bool find_on_screen(const std::string& text, int& row, int& col) {
    for (row = 0; row < s5250_model().rows; ++row) {
      const size_t at = screen_row(row).find(text);
      if (at != std::string::npos) {
        col = static_cast<int>(at);
        return true;
      }
    }
    return false;
  }
  // A typed key lands in vKEY and those after it in the ring. Both are emptied, the ring by making
  // its two ends meet, so that what a test sees next comes from its own click.
  static void clear_keys() {
    kbd_state().vKEY = KeyAction{};
    kbd_state().ring_out = kbd_state().ring_in;
  }
};

TEST_F(HotspotSession, MatcherPicksTheLongestCoveringTextThenTheFirst) {
  const std::vector<HotspotEntry> entries = {
      {"F1", kHotspotFunction, "[PF1]"},      {"F12", kHotspotFunction, "[PF12]"},
      {"Exit", kHotspotFunction, "[PF3]"},    {"Exix", kHotspotFunction, "[PF4]"},
      {"Help", kHotspotFunction, "[HELP]"},   {"Hel", kHotspotFunction, "[PF5]"},
      {"elp", kHotspotFunction, "[PF6]"},
  };
  // Exit stands in columns 12 to 15 and Help in 18 to 21. At column 19 Help, Hel and elp all cover
  // the click and the four-letter Help wins; at 3 no text covers it, hence -1. The entries count
  // from 0 here. Exix is in the table but nowhere in the row.
  const std::string row = "F12=Cancel  Exit  Help me";
  struct Case {
    int column, entry;
  };
  const Case cases[] = {
      {0, 1}, {1, 1}, {2, 1},  // F12 beats F1 where both cover
      {3, -1}, {12, 2}, {15, 2}, {16, -1},
      {18, 4}, {19, 4}, {21, 4},  // Help beats Hel and elp
      {22, -1}, {23, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    EXPECT_EQ(MatchHotspot(entries, row, c.column), c.entry);
  }
  // Of two equally long texts that both cover, the first added.
  const std::vector<HotspotEntry> same = {{"ab", kHotspotFunction, "[PF1]"}, {"bc", kHotspotFunction, "[PF2]"}};
  EXPECT_EQ(MatchHotspot(same, "abc", 1), 0);
}

TEST_F(HotspotSession, ClicksOnTheFunctionKeyLegendsOfARealScreenSendTheirAid) {
  NB_REQUIRE_TESTDATA();
  ASSERT_TRUE(show_real_screen());
  ASSERT_EQ(LoadSessionHotspots(), 0);  // no hotspots.dft: the default table
  ASSERT_FALSE(session_hotspots().bytes.empty());
  struct Case {
    const char* text;
    int offset;
    uint8_t aid;
  };
  // The offset moves the click within the legend: 3 in F12=Cancel is the equals sign, so a text in
  // the table must cover that too. The aid is what the click must leave in vKEY.
  const Case cases[] = {{"F3=Exit", 0, 0x33}, {"F3=Exit", 2, 0x33}, {"F12=Cancel", 3, 0x3C},
                        {"More...", 4, 0xF5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int row = 0, col = 0;
    ASSERT_TRUE(find_on_screen(c.text, row, col)) << c.text;
    clear_keys();
    EXPECT_FALSE(HotspotClick(row, col + c.offset));
    EXPECT_EQ(kbd_state().vKEY.cls, kKcAid);
    EXPECT_EQ(kbd_state().vKEY.id, c.aid);
  }
  // A macro hotspot plays its file.
  write_file(cfg("select.rcd"), " * s * \r\n\"5\" [ENTER]\r\n");
  AddHotspot(session_hotspots(), "Selection", kHotspotMacro, "select.rcd", nullptr, kHotspotAddOnly);
  int row = 0, col = 0;
  ASSERT_TRUE(find_on_screen("Selection", row, col));
  clear_keys();
  EXPECT_FALSE(HotspotClick(row, col + 8));
  EXPECT_TRUE(MacroPlaying());
  // The data key 0xF5 is the character 5 in the host's EBCDIC; the key class tells it from the aid
  // of the same value above.
  EXPECT_EQ(play_all(), (std::vector<Action>{{kKcData, 0xF5}, {kKcAid, 0xF1}}));
  // A word that is no hotspot is typed, character by character.
  ASSERT_TRUE(find_on_screen("Display Job", row, col));
  clear_keys();
  // The click is on the fourth letter, yet the word is typed from its start: D goes to vKEY and
  // six letters wait. A typed word is the one case in this test in which HotspotClick returns
  // true.
  EXPECT_TRUE(HotspotClick(row, col + 3));
  EXPECT_TRUE(HotspotTypedWord());
  EXPECT_EQ(kbd_state().vKEY.cls, kKcData);
  EXPECT_EQ(kbd_typeahead_count(), 6);  // "isplay" waits behind the "D"
  // On a blank nothing is typed; with input inhibited the click only beeps.
  clear_keys();
  EXPECT_FALSE(HotspotClick(row, col + 7));
  EXPECT_EQ(kbd_state().vKEY.cls, 0);
  s5250_model().keyboard_inhibited = true;
  nbwin::testing::clear_beeps();
  EXPECT_FALSE(HotspotClick(row, col));
  EXPECT_EQ(kbd_state().vKEY.cls, 0);
  EXPECT_EQ(nbwin::testing::beeps().size(), 1u);
}

TEST_F(HotspotSession, HiddenFieldsAndTurnedOffSettingsTypeNothing) {
  S5250Model& m = s5250_model();
  m.attribute_plane = m.own_plane.data();
  const std::string text = "secret Order";
  for (size_t i = 0; i < text.size(); ++i) m.ps[i] = m.pc_to_host[static_cast<uint8_t>(text[i])];
  // Attribute 7 hides the six letters of secret: the row text gives blanks for them, and with the
  // real blank that makes seven before Order.
  for (size_t i = 0; i < 6; ++i) m.attribute_plane[i] = 7;
  EXPECT_EQ(HotspotRowText(0).substr(0, 12), "       Order");
  clear_keys();
  EXPECT_FALSE(HotspotClick(0, 2));
  EXPECT_EQ(kbd_state().vKEY.cls, 0);
  profile_state().profile.hotspots_undefined = false;
  EXPECT_FALSE(HotspotClick(0, 8));
  EXPECT_EQ(kbd_state().vKEY.cls, 0);
  // A hotspot that plays a macro.
  write_file(cfg("order.rcd"), " * o * \r\n\"o\"\r\n");
  // The switch for undefined words is still off; a click on a defined hotspot does not depend on
  // it.
  AddHotspot(session_hotspots(), "Order", kHotspotMacro, "order.rcd", nullptr, kHotspotAddOnly);
  HotspotClick(0, 9);
  EXPECT_TRUE(MacroPlaying());
  // Turned off, hotspots do nothing.
  macro_reset();
  profile_state().profile.hotspots_defined = false;
  HotspotClick(0, 9);
  EXPECT_FALSE(MacroPlaying());
}

TEST_F(HotspotSession, FilesLoadSkippingEmptyLinesAndStopAtABadOne) {
  write_file(cfg("hotspots.dft"), "\"Go\" = [ENTER]\r\n\r\n\"Back\" = [PF12]\r\n");
  ASSERT_EQ(LoadSessionHotspots(), 0);
  EXPECT_EQ(hotspot_file_name(), "hotspots.dft");
  const std::vector<HotspotEntry> want = {{"Go", kHotspotFunction, "[ENTER]"}, {"Back", kHotspotFunction, "[PF12]"}};
  EXPECT_EQ(HotspotEntries(session_hotspots()), want);
  // Individual mode: the session's own file; a bad line stops the load.
  profile_state().profile.hotspot_mode = 3;
  // The line of three blanks is the bad one: an empty line would be skipped. One is in the table
  // already and stays there; Two never reaches it, the user gets one message and the load returns
  // 1.
  write_file(cfg("hotspots.03"), "\"One\" = [PF1]\r\n   \r\n\"Two\" = [PF2]\r\n");
  nbwin::testing::clear_message_boxes();
  EXPECT_EQ(LoadSessionHotspots(), 1);
  EXPECT_EQ(HotspotEntries(session_hotspots()), (std::vector<HotspotEntry>{{"One", kHotspotFunction, "[PF1]"}}));
  ASSERT_EQ(nbwin::testing::message_boxes().size(), 1u);
  EXPECT_EQ(nbwin::testing::message_boxes()[0].text, lang_text(language(), kTxtHotspotBadLine));
  // No individual file: an empty table.
  fs::remove(cfg("hotspots.03"));
  // With the shared file missing the default table steps in; in individual mode the table is left
  // empty.
  EXPECT_EQ(LoadSessionHotspots(), 0);
  EXPECT_TRUE(session_hotspots().bytes.empty());
}

TEST_F(HotspotSession, SecondSessionTakesTheSharedTableWithoutReadingTheFile) {
  write_file(cfg("hotspots.dft"), "\"Go\" = [ENTER]\r\n");
  ASSERT_EQ(LoadSessionHotspots(), 0);
  // The load has published the table as well, which is what the next session takes.
  const HotspotTable first = session_hotspots();
  // The file changes; a session that starts while another runs uses what
  // is published.
  write_file(cfg("hotspots.dft"), "\"Other\" = [PF1]\r\n");
  WNDCLASS wc{};
  wc.lpfnWndProc = &DefWindowProc;
  wc.lpszClassName = "KX400DSP5250";
  RegisterClass(&wc);
  // An open window of this class is what makes the load take this session for one that starts
  // beside another.
  HWND other = CreateWindow("KX400DSP5250", "", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, 0, 0, 0, nullptr);
  session_hotspots() = HotspotTable{};
  ASSERT_EQ(LoadSessionHotspots(), 0);
  EXPECT_EQ(session_hotspots(), first);
  // The first session of a new run reads the file again.
  DestroyWindow(other);
  ASSERT_EQ(LoadSessionHotspots(), 0);
  EXPECT_EQ(HotspotEntries(session_hotspots()), (std::vector<HotspotEntry>{{"Other", kHotspotFunction, "[PF1]"}}));
  session_hotspots() = first;
  // A change published by another device reaches this session; its own does not reload.
  HotspotTable changed = table_of({{"New", kHotspotFunction, "[PF2]"}});
  session_hotspots() = changed;
  PublishSharedHotspots();
  session_hotspots() = HotspotTable{};
  // The argument is the device that made the change. For 3, this session itself, the emptied table
  // stays as it is; for 7 the published one is taken over. Both calls return 1.
  EXPECT_EQ(OnCommonAreaChanged(3), 1);
  EXPECT_TRUE(session_hotspots().bytes.empty());
  EXPECT_EQ(OnCommonAreaChanged(7), 1);
  EXPECT_EQ(session_hotspots(), changed);
}

TEST_F(HotspotSession, WrittenFileIsTheGoldenFile) {
  const HotspotTable t = table_of({{"F3=Exit", kHotspotFunction, "[PF3]"},
                                   {"say \"hi\"", kHotspotFunction, "[ENTER]"},
                                   {"Order", kHotspotMacro, "order.rcd"}});
  ASSERT_TRUE(WriteHotspotFile("C:\\CFG\\hotspots.dft", t));
  EXPECT_EQ(read_file(cfg("hotspots.dft")),
            read_file(std::string(NB_SOURCE_DIR) + "/tests/config/fixtures/hotspots.dft"));
  HotspotTable back;
  EXPECT_EQ(ReadHotspotFile("C:\\CFG\\hotspots.dft", back), 0);
  EXPECT_EQ(back, t);
  // A directory that does not exist: refused, nothing half written.
  EXPECT_FALSE(WriteHotspotFile("C:\\NOSUCH\\hotspots.dft", t));
}

// Drives the dialogs without a user. A handler has to be queued before the click that opens its
// dialog, since that click returns only when the dialog has closed; handlers for inner dialogs are
// therefore queued inside the outer one's. In the table dialog 100 adds, 101 deletes, 102 changes,
// 103 opens the predefined sets, 104 is OK, 105 Cancel and 107 the list.
class HotspotDialogs : public HotspotSession {
 protected:
  void SetUp() override {
    HotspotSession::SetUp();
    if (HasFatalFailure()) return;
    // The table is set directly, with the file name a load would have given, so hotspots.dft does
    // not exist until a dialog writes it.
    session_hotspots() = table_of({{"F3=Exit", kHotspotFunction, "[PF3]"}, {"Order", kHotspotMacro, "order.rcd"}});
    hotspot_file_name() = "hotspots.dft";
  }
  // HOTS0 answered with its table button, then `table` runs on HOTS1.
  static void through_settings(std::function<void(HWND)> table) {
    nbwin::testing::on_next_modal([](HWND dlg) { nbwin::testing::dlg_click(dlg, 102); });
    nbwin::testing::on_next_modal(std::move(table));
  }
  static void select(HWND dlg, int list, int index) {
    // LB_SETCURSEL sends the dialog no notice, so LBN_SELCHANGE follows by hand, in the 16-bit
    // layout: the control's number in wParam, its window and the code in lParam.
    SendDlgItemMessage(dlg, list, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SendMessage(dlg, WM_COMMAND, static_cast<WPARAM>(list),
                MAKELONG(nbwin::testing::dlg_item(dlg, list), LBN_SELCHANGE));
  }
  static std::vector<std::string> lines(HWND dlg) {
    std::vector<std::string> out;
    const LRESULT n = SendDlgItemMessage(dlg, 107, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
      char item[300] = "";
      SendDlgItemMessage(dlg, 107, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item));
      out.push_back(item);
    }
    return out;
  }
  // The HOTS5250FUNC row index whose keyword is `keyword`.
  static int function_index(const std::string& keyword) {
    HRSRC r = FindResource(language(), "HOTS5250FUNC", RT_RCDATA);
    const char* p = static_cast<const char*>(LockResource(LoadResource(language(), r)));
    // The rows are 44 bytes each and begin with a NUL-ended keyword, at which the comparison
    // stops. An unknown keyword gives -1, with which LB_SETCURSEL would clear the selection.
    for (DWORD i = 0; i < SizeofResource(language(), r) / 44; ++i)
      if (keyword == p + i * 44) return static_cast<int>(i);
    return -1;
  }
};

TEST_F(HotspotDialogs, AddChangeDeleteThenOkWritesTheFile) {
  // A changed entry goes to the end. From F3=Exit, Order the add gives F3=Exit, Order, F12=Cancel;
  // changing Order gives F3=Exit, F12=Cancel, Order; deleting index 0 leaves F12=Cancel, Order.
  std::vector<std::string> shown;
  through_settings([&](HWND dlg) {
    shown = lines(dlg);
    EXPECT_FALSE(nbwin::testing::dlg_enabled(dlg, 101));
    // Add a function hotspot.
    nbwin::testing::on_next_modal([](HWND h2) {
      EXPECT_FALSE(IsWindowVisible(nbwin::testing::dlg_item(h2, 104)));
      nbwin::testing::dlg_type(h2, 100, "F12=Cancel");
      select(h2, 102, function_index("[PF12]"));
      nbwin::testing::dlg_click(h2, 107);
    });
    nbwin::testing::dlg_click(dlg, 100);
    // Change the macro hotspot's file.
    select(dlg, 107, 1);
    nbwin::testing::on_next_modal([](HWND h2) {
      EXPECT_EQ(nbwin::testing::dlg_checked(h2, 103), 1u);
      nbwin::testing::dlg_retype(h2, 104, "orders.rcd");
      nbwin::testing::dlg_click(h2, 107);
    });
    nbwin::testing::dlg_click(dlg, 102);
    // Delete the first.
    select(dlg, 107, 0);
    nbwin::testing::dlg_click(dlg, 101);
    nbwin::testing::dlg_click(dlg, 104);
  });
  ConfigureHotspots();
  EXPECT_EQ(shown, (std::vector<std::string>{"F3=Exit ==> Function key F3", "Order ==> order.rcd"}));
  const std::vector<HotspotEntry> want = {{"F12=Cancel", kHotspotFunction, "[PF12]"},
                                          {"Order", kHotspotMacro, "orders.rcd"}};
  EXPECT_EQ(HotspotEntries(session_hotspots()), want);
  EXPECT_EQ(read_file(cfg("hotspots.dft")), "\"F12=Cancel\" = [PF12]\r\n\"Order\" = <orders.rcd>\r\n");
}

TEST_F(HotspotDialogs, CancelPutsTheTableBackExactly) {
  const HotspotTable before = session_hotspots();
  through_settings([](HWND dlg) {
    nbwin::testing::on_next_modal([](HWND h2) {
      nbwin::testing::dlg_type(h2, 100, "New");
      nbwin::testing::dlg_click(h2, 107);
    });
    nbwin::testing::dlg_click(dlg, 100);
    select(dlg, 107, 0);
    nbwin::testing::dlg_click(dlg, 101);
    // One entry was added and one deleted, so the count is 2 again although the content differs;
    // only the comparison with the saved table proves the restore.
    EXPECT_EQ(lines(dlg).size(), 2u);
    nbwin::testing::dlg_click(dlg, 105);
  });
  ConfigureHotspots();
  EXPECT_EQ(session_hotspots(), before);
  EXPECT_FALSE(fs::exists(cfg("hotspots.dft")));
}

TEST_F(HotspotDialogs, EditingOntoAnotherTextAsksAndReplacesBoth) {
  through_settings([](HWND dlg) {
    // Editing without changing the text moves the entry to the end.
    select(dlg, 107, 0);
    nbwin::testing::on_next_modal([](HWND h2) { nbwin::testing::dlg_click(h2, 107); });
    nbwin::testing::dlg_click(dlg, 102);
    EXPECT_EQ(lines(dlg)[1].substr(0, 7), "F3=Exit");
    // Giving "Order" the text of F3=Exit asks; replace leaves one entry.
    select(dlg, 107, 0);
    nbwin::testing::on_next_modal([](HWND h2) {
      nbwin::testing::dlg_retype(h2, 100, "F3=Exit");
      // Queued here because OK is what finds the conflict and opens the question, where 103 stands
      // for replace.
      nbwin::testing::on_next_modal([](HWND h5) {
        EXPECT_EQ(nbwin::testing::dlg_text(h5, 100), "F3=Exit");
        nbwin::testing::dlg_click(h5, 103);
      });
      nbwin::testing::dlg_click(h2, 107);
    });
    nbwin::testing::dlg_click(dlg, 102);
    nbwin::testing::dlg_click(dlg, 104);
  });
  ConfigureHotspots();
  // Order's type and action survive under the text of F3=Exit; neither old entry is left.
  EXPECT_EQ(HotspotEntries(session_hotspots()),
            (std::vector<HotspotEntry>{{"F3=Exit", kHotspotMacro, "order.rcd"}}));
}

TEST_F(HotspotDialogs, PredefinedSetsAddInTheChosenModeAndCancelRemovesThem) {
  // Keep: the 24 F-key legends join, the existing F3= stays as it is.
  auto run_set = [](int mode_button, int end_button) {
    // Captured by value: the handler runs after run_set has returned, when its parameters are
    // gone. Mode button 106 is keep; end button 103 accepts and 104 cancels.
    nbwin::testing::on_next_modal([=](HWND h4) {
      nbwin::testing::dlg_click(h4, mode_button);
      nbwin::testing::answer_message_box(IDOK);  // text 80
      nbwin::testing::dlg_click(h4, 102);
      nbwin::testing::dlg_click(h4, end_button);
    });
  };
  session_hotspots() = table_of({{"F3=", kHotspotMacro, "mine.rcd"}});
  through_settings([&](HWND dlg) {
    run_set(106, 104);  // added, then cancelled: gone again
    nbwin::testing::dlg_click(dlg, 103);
    EXPECT_EQ(lines(dlg).size(), 1u);
    run_set(106, 103);
    nbwin::testing::dlg_click(dlg, 103);
    // One of the 24 legends, F3=, is there already, so 23 join it: 1 + 23 = 24. The kept entry
    // stays first and F1= follows it.
    EXPECT_EQ(lines(dlg).size(), 24u);
    nbwin::testing::dlg_click(dlg, 104);
  });
  ConfigureHotspots();
  const auto entries = HotspotEntries(session_hotspots());
  ASSERT_EQ(entries.size(), 24u);
  EXPECT_EQ(entries[0], (HotspotEntry{"F3=", kHotspotMacro, "mine.rcd"}));
  EXPECT_EQ(entries[1], (HotspotEntry{"F1=", kHotspotFunction, "[PF1]"}));
}

TEST_F(HotspotDialogs, SettingsAreWrittenAndSwitchingToIndividualStartsEmpty) {
  nbwin::testing::on_next_modal([](HWND dlg) {
    EXPECT_TRUE(nbwin::testing::dlg_enabled(dlg, 110));
    // 106 chooses the individual table. There is no hotspots.03 yet, so the session's table must
    // end up empty instead of keeping the shared entries.
    nbwin::testing::dlg_click(dlg, 106);
    nbwin::testing::dlg_click(dlg, 109);  // type words off: double click off with it
    EXPECT_FALSE(nbwin::testing::dlg_enabled(dlg, 110));
    EXPECT_EQ(nbwin::testing::dlg_checked(dlg, 110), 0u);
    nbwin::testing::dlg_click(dlg, 100);
  });
  ConfigureHotspots();
  const SessionProfile& p = profile_state().profile;
  EXPECT_EQ(p.hotspot_mode, 3);
  EXPECT_FALSE(p.hotspots_undefined);
  EXPECT_FALSE(p.hotspots_dblclicks);
  EXPECT_TRUE(session_hotspots().bytes.empty());
  char v[32] = "";
  GetPrivateProfileString("Device3", "HotspotsTableType", "", v, sizeof v, "C:\\CFG\\NB400.INI");
  EXPECT_STREQ(v, "Individual");
  GetPrivateProfileString("Device3", "HotspotsDblClicks", "", v, sizeof v, "C:\\CFG\\NB400.INI");
  EXPECT_STREQ(v, "No");
  // The first save creates the session's own file and names it.
  nbwin::testing::on_next_modal([](HWND dlg) { nbwin::testing::dlg_click(dlg, 102); });
  nbwin::testing::on_next_modal([](HWND dlg) {
    nbwin::testing::on_next_modal([](HWND h2) {
      nbwin::testing::dlg_type(h2, 100, "Mine");
      nbwin::testing::dlg_click(h2, 107);
    });
    nbwin::testing::dlg_click(dlg, 100);
    nbwin::testing::dlg_click(dlg, 104);
  });
  ConfigureHotspots();
  EXPECT_TRUE(fs::exists(cfg("hotspots.03")));
  GetPrivateProfileString("Device3", "HotspotsFile", "", v, sizeof v, "C:\\CFG\\NB400.INI");
  EXPECT_STREQ(v, "hotspots.03");
}

TEST_F(HotspotDialogs, AHotspotTooLongForItsFileLineCannotBeAdded) {
  through_settings([](HWND dlg) {
    nbwin::testing::on_next_modal([](HWND h2) {
      // The file line adds 7 characters to text and name: two quotes, the equals sign between
      // blanks, and the angle brackets. 131 + 60 + 7 = 198 is over the limit of 189 and OK is off;
      // 131 + 40 + 7 = 178 fits.
      SetDlgItemText(h2, 100, std::string(131, 't').c_str());
      nbwin::testing::dlg_click(h2, 103);
      SetDlgItemText(h2, 104, std::string(60, 'n').c_str());
      SendMessage(h2, WM_COMMAND, 104, MAKELONG(nbwin::testing::dlg_item(h2, 104), EN_CHANGE));
      EXPECT_FALSE(nbwin::testing::dlg_enabled(h2, 107));
      SetDlgItemText(h2, 104, std::string(40, 'n').c_str());
      SendMessage(h2, WM_COMMAND, 104, MAKELONG(nbwin::testing::dlg_item(h2, 104), EN_CHANGE));
      EXPECT_TRUE(nbwin::testing::dlg_enabled(h2, 107));
      nbwin::testing::dlg_click(h2, 108);
    });
    nbwin::testing::dlg_click(dlg, 100);
    nbwin::testing::dlg_click(dlg, 105);
  });
  ConfigureHotspots();
}

TEST_F(HotspotDialogs, BrowseTakesTheChosenMacroWithoutItsDirectory) {
  write_file(cfg("pick.rcd"), " * Pick * \r\n\"p\"\r\n");
  std::string caption;
  through_settings([&](HWND dlg) {
    nbwin::testing::on_next_modal([&](HWND h2) {
      nbwin::testing::dlg_type(h2, 100, "Pick");
      nbwin::testing::dlg_click(h2, 103);
      nbwin::testing::on_next_modal([&](HWND open) {
        char c[64] = "";
        GetWindowText(open, c, sizeof c);
        caption = c;
        nbwin::testing::dlg_retype(open, kFileDlgEdit, "pick.rcd");
        nbwin::testing::dlg_click(open, kFileDlgOk);
      });
      nbwin::testing::dlg_click(h2, 105);
      EXPECT_EQ(nbwin::testing::dlg_text(h2, 104), "pick.rcd");
      nbwin::testing::dlg_click(h2, 107);
    });
    nbwin::testing::dlg_click(dlg, 100);
    nbwin::testing::dlg_click(dlg, 104);
  });
  ConfigureHotspots();
  EXPECT_EQ(caption, lang_text(language(), kTxtHotspotBrowseCaption));
  // The new entry is the third: FindHotspot counts it as 3, the vector as 2.
  EXPECT_EQ(FindHotspot(session_hotspots(), "Pick"), 3);
  EXPECT_EQ(HotspotEntries(session_hotspots())[2].action, "pick.rcd");
}
