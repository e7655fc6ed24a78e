// Keystroke macros: the header test, the key-combination parser, playback
// through the key dispatch, the check that refuses a broken file before
// anything plays, recording with its save dialog and pause, and the record
// -> save -> play round trip; .rcd files against golden files.
#include "macro_fixture.h"

#include <algorithm>
#include <cctype>

#include "win/file.h"

using namespace macrotest;

namespace {

// Reads a file kept next to the tests in the source tree and returns its raw bytes. read_file
// gives an empty string when the file can't be opened, so a missing golden file shows up as a
// failed comparison and not as an error of its own.
std::string golden(const std::string& name) {
  return read_file(std::string(NB_SOURCE_DIR) + "/tests/config/fixtures/" + name);
}

// The action expected for both [ENTER] and [enter]. It is written out as a class and id, while
// function() looks its keywords up in the table.
const Action kEnter{kKcAid, 0xF1};

// Picks the first record without conditions, the same one the fixture's type() runs, so expected
// lists and typed text agree character by character.
Action data_key(char c) {
  // A character's record without conditions, as the map compiles it.
  for (const KeyRecord& r : kbd_char_records(static_cast<uint8_t>(c)))
    if (r.conditions == 0) return {r.cls, r.id};
  // Class 0 means no action. play_all drops such actions, so a character without an unconditional
  // record makes the comparison fail instead of matching by accident.
  return {};
}
// One action per character in the order of the text. Quotes are given here as single characters,
// not doubled as they are inside a macro file.
std::vector<Action> data_keys(const std::string& s) {
  std::vector<Action> out;
  for (char c : s) out.push_back(data_key(c));
  return out;
}
// Joins expected sequences in playing order. A braced list can't be an operand of +, which is why
// the callers spell out std::vector<Action>{...} around the function keys. The left side is taken
// by value, so the caller's vector stays unchanged.
std::vector<Action> operator+(std::vector<Action> a, const std::vector<Action>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// The cast to unsigned char is needed because toupper is undefined for negative values, which a
// plain char above 127 may have.
std::string upper_copy(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Builds the expected action from the function table's own class and id, so the tests don't repeat
// those numbers. The keyword must be spelled as in the table, brackets included, because row_of
// compares it exactly.
Action function(const char* keyword) {
  const int r = row_of(keyword);
  return {static_cast<uint8_t>(kbf_class(r)), static_cast<uint8_t>(kbf_id(r))};
}

}  // namespace

TEST(MacroHeader, DescriptionBetweenTheStarsOrRefused) {
  struct Case {
    std::string line;
    UINT result;
    std::string description;
  };
  // The description runs from the first star to the last one with the blanks around it cut off:
  // "xyz* a * b *" gives "a * b", and what stands before the first star is ignored. Fewer than two
  // stars, or nothing but blanks between them, is refused. The last two rows sit on either side of
  // the length limit: 3 + 189 + 2 = 194 characters pass, one more does not.
  const Case cases[] = {
      {" * ab * \n", 0, "ab"},
      {" * x * \n", 0, "x"},
      {" * Sign on to the system * \n", 0, "Sign on to the system"},
      {"**\n", kTxtMacroNoHeader, ""},
      {" *    * \n", kTxtMacroNoHeader, ""},
      {" no stars at all\n", kTxtMacroNoHeader, ""},
      {" * only one star\n", kTxtMacroNoHeader, ""},
      {"xyz* a * b *\n", 0, "a * b"},
      {" * " + std::string(189, 'd') + " *\n", 0, std::string(189, 'd')},        // 194 + line end
      {" * " + std::string(190, 'd') + " *\n", kTxtMacroNoHeader, ""},           // 195 + line end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Starts with a text that no row expects, so a matching description proves that the call wrote
    // it. Refused rows are checked by their result alone.
    std::string d = "untouched";
    EXPECT_EQ(CheckMacroHeaderLine(c.line, &d), c.result);
    if (c.result == 0) {
      EXPECT_EQ(d, c.description);
    }
  }
  // The writing side adds the stars, the blanks and a CR LF line end around the description.
  EXPECT_EQ(MacroHeaderLine("Order entry"), " * Order entry * \r\n");
}

// Adds nothing to MacroTest; it gives the tests that need a session and a configuration directory
// their own suite name, apart from the plain MacroHeader test.
class MacroFile : public MacroTest {};

// The parser gets the text behind the opening parenthesis, up to and including the closing one.
// Condition words come first, then the key as a table name or a quoted character.
TEST_F(MacroFile, KeyCombinationsNameTheirKeyAndConditions) {
  // The names come from the loaded key tables, so the rows below don't depend on how the language
  // file spells them.
  const std::string enter = key_name(VK_RETURN), f1 = key_name(VK_F1), tab = key_name(VK_TAB);
  ASSERT_FALSE(enter.empty());
  ASSERT_FALSE(f1.empty());
  struct Case {
    std::string text;
    bool ok;
    uint8_t key, conditions, companion;
  };
  // A named key adds kKrVirtual and a quoted character does not. A key name in front of another
  // key becomes the companion: Tab followed by "x" gives key 'x', condition kKrCompDown and
  // companion VK_TAB. Four quotes in a row are one quote character, since a quote inside quotes is
  // doubled.
  const Case cases[] = {
      {"SHIFT " + f1 + " ) ", true, VK_F1, kKrShiftDown | kKrVirtual, 0},
      {"NOSHIFT NOCONTROL " + enter + " )", true, VK_RETURN, kKrShiftUp | kKrCtrlUp | kKrVirtual, 0},
      {"CONTROL \"a\" )", true, 'a', kKrCtrlDown, 0},
      {"\"\"\"\" )", true, '"', 0, 0},
      {tab + " \"x\" )", true, 'x', kKrCompDown, VK_TAB},
      {"SHIFT \"a\")", false, 0, 0, 0},                 // the quote takes the ")": none left
      {"shift " + f1 + " )", false, 0, 0, 0},           // the words are compared exactly
      {"SHIFT NOSUCHKEYNAME )", false, 0, 0, 0},
      {"SHIFT ABCDEFGHIJKLMNO )", false, 0, 0, 0},      // 15 characters
      {"SHIFT " + f1, false, 0, 0, 0},                  // no ")"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    KeyRecord r;
    ASSERT_EQ(ParseKeyCombination(c.text, r), c.ok);
    // For a refused text only the result counts; nothing is expected of the record's contents.
    if (!c.ok) continue;
    EXPECT_EQ(r.key, c.key);
    EXPECT_EQ(r.conditions, c.conditions);
    EXPECT_EQ(r.companion, c.companion);
  }
}

TEST_F(MacroFile, PlaybackRunsEachTokenThroughTheKeyDispatch) {
  const std::string f1 = key_name(VK_F1);
  // One file covers each kind of token: quoted text with a doubled quote, function names in either
  // case, a combination, a character by its hex code, an empty line and a further text line. x41
  // is the character code 0x41, so it must play as 'A'.
  write_file(cfg("order.rcd"), " * Order * \r\n\"ab\"\"c\" [FLDEXT] [enter]\r\n(SHIFT " + f1 +
                                   " ) x41 \r\n\r\n\"z\"\r\n");
  ASSERT_EQ(PlayMacroFile("order.rcd"), kMacroDone);
  // PlayMacroFile checks the file and enters the playing state. The actions come later, one step
  // at a time, from PlayMacroStep inside play_all.
  EXPECT_EQ(CurrentMacroState(), kMacroPlaying);
  // The combination of SHIFT and F1 is expected as [PF13] because the compiled map binds that key
  // so. The empty line adds no action.
  const std::vector<Action> want = data_keys("ab\"c") + std::vector<Action>{function("[FLDEXT]"), kEnter,
                                                                            function("[PF13]"), data_key('A')} +
                                   data_keys("z");
  EXPECT_EQ(play_all(), want);
  EXPECT_EQ(CurrentMacroState(), kMacroIdle);
  EXPECT_TRUE(nbwin::testing::message_boxes().empty());
}

TEST_F(MacroFile, ALineOfTheFullLimitPlays) {
  // 197 characters and their two quotes make 199 in the line, the longest accepted; long.rcd
  // further down has 200 and is refused. The last line has no line end and must still play.
  write_file(cfg("full.rcd"), " * f * \r\n\"" + std::string(197, 'k') + "\"\r\n\"e\"");
  ASSERT_EQ(PlayMacroFile("full.rcd"), kMacroDone);
  EXPECT_EQ(play_all(), data_keys(std::string(197, 'k') + "e"));
}

TEST_F(MacroFile, PauseTokenStopsPlaybackUntilResumed) {
  write_file(cfg("p.rcd"), " * p * \r\n\"a\" [PAUSE] \"b\"\r\n");
  // The file was written as p.rcd and is asked for by its full DOS path in capitals, so the name
  // must be found without regard to case.
  ASSERT_EQ(PlayMacroFile("C:\\CFG\\P.RCD"), kMacroDone);
  // play_all returns at the pause as well as at the end, so the state check after it is what tells
  // the two apart.
  EXPECT_EQ(play_all(), data_keys("a"));
  EXPECT_EQ(CurrentMacroState(), kMacroPlayingPaused);
  ASSERT_EQ(ToggleMacroPause(), kMacroDone);
  // Playback goes on behind the pause token: "a" is not played a second time.
  EXPECT_EQ(play_all(), data_keys("b"));
  EXPECT_EQ(CurrentMacroState(), kMacroIdle);
}

TEST_F(MacroFile, CombinationWithNoMatchingRecordDoesNothingAndPlaybackGoesOn) {
  const std::string f1 = key_name(VK_F1);
  // Both combinations use known names, so the file passes the check. The second shows that
  // conditions must match a record's own: NOCONTROL with "q" finds nothing although q has a record
  // without conditions. A single q is therefore expected, from the quoted text at the end.
  write_file(cfg("m.rcd"), " * m * \r\n(CONTROL SHIFT " + f1 + " ) (NOCONTROL \"q\" ) \"q\"\r\n");
  ASSERT_EQ(PlayMacroFile("m.rcd"), kMacroDone);
  EXPECT_EQ(play_all(), data_keys("q"));
}

TEST_F(MacroFile, BrokenFilesAreRefusedWithTheirTextAndNothingPlays) {
  struct Case {
    const char* name;
    std::string body;
    UINT text;
    const char* shown;  // the token the box names
  };
  // In word.rcd and bare.rcd valid text stands before the bad token; it must not play either,
  // because the whole file is checked first. long.rcd holds 198 characters and two quotes, 200 in
  // all, one above the longest line that plays.
  const Case cases[] = {
      {"nohdr.rcd", "\"abc\" [ENTER]\r\n", kTxtMacroNoHeader, ""},
      {"long.rcd", " * l * \r\n\"" + std::string(198, 'a') + "\"\r\n", kTxtMacroLineTooLong, ""},
      {"word.rcd", " * w * \r\n\"abc\" [NOSUCHKEY] [ENTER]\r\n", kTxtMacroUnknownWord, "\"[NOSUCHKEY]\""},
      {"bare.rcd", " * w * \r\n\"abc\" hello\r\n", kTxtMacroUnknownWord, "\"hello\""},
      {"combo.rcd", " * w * \r\n(SHIFT NOSUCHNAME )\r\n", kTxtMacroUnknownWord, "NOSUCHNAME"},
      {"elem.rcd", " * w * \r\n(SHIFT ABCDEFGHIJKLMNOP )\r\n", kTxtMacroUnknownWord, "ABCDEFGHIJKLMNOP"},
      {"missing.rcd", "", kTxtMacroOpen, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each row so that the count of one box below belongs to this file alone.
    nbwin::testing::clear_message_boxes();
    // The row for the open error is recognised by its text number, and its file is deliberately
    // not created.
    if (c.text != kTxtMacroOpen) write_file(cfg(c.name), c.body);
    EXPECT_EQ(PlayMacroFile(c.name), kMacroNotDone);
    EXPECT_FALSE(MacroPlaying());
    // No key action may be left waiting for the idle work after a refusal.
    EXPECT_EQ(kbd_state().vKEY.cls, 0);
    const auto boxes = nbwin::testing::message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    const std::string t = lang_text(language(), c.text);
    // An empty text would make the prefix comparison below succeed for whatever the box says, so
    // the test stops here if the language library lacks it.
    ASSERT_FALSE(t.empty());
    // Compares the beginning only, since the box may go on with the token it complains about.
    EXPECT_EQ(boxes[0].text.substr(0, t.size()), t);
    EXPECT_NE(boxes[0].text.find(c.shown), std::string::npos) << boxes[0].text;
  }
}

TEST_F(MacroFile, RecordingTypingFieldExitAndEnterMatchesTheGoldenFile) {
  // From here each key run through ExecuteKeyAction is recorded as a token. The fixture empties
  // vKEY after each one, standing in for the idle work that would take the action.
  ASSERT_EQ(BeginMacroRecording(), kMacroDone);
  EXPECT_EQ(CurrentMacroState(), kMacroRecording);
  type("Ann \"B\"");
  press("[FLDEXT]");
  type("12");
  press("[ENTER]");
  // A key with conditions and no 5250 function is written as a combination;
  // one bound to a function by its name.
  KeyRecord shifted;
  for (const KeyRecord& r : kbd_char_records('A'))
    if (r.conditions == 0) shifted = r;
  // The copied record keeps the character's own class and id and gets a SHIFT condition that the
  // compiled map has no record for. That forces the recorder to write a combination.
  shifted.conditions = kKrShiftDown;
  ExecuteKeyAction(&shifted, false, 0);
  kbd_state().vKEY = KeyAction{};
  // The compiled SHIFT F1 record, on the other hand, belongs to a function and is expected back as
  // [PF13] when the macro plays.
  for (const KeyRecord& r : kbd_vk_records(VK_F1))
    if (r.conditions == (kKrShiftDown | kKrVirtual)) ExecuteKeyAction(&r, false, 0);
  kbd_state().vKEY = KeyAction{};
  RecordCursorToken(3);
  // The answer has to be queued before StopMacro, which opens the save dialog and does not return
  // until it is closed.
  answer_save("ORDER", "Order entry", kFileDlgSave);
  ASSERT_EQ(StopMacro(), kMacroDone);
  EXPECT_EQ(CurrentMacroState(), kMacroIdle);
  // The name typed without an extension became ORDER.RCD. The comparison is byte for byte, line
  // ends included.
  EXPECT_EQ(read_file(cfg("ORDER.RCD")), golden("order.rcd"));
  // Played back: the combination matches no compiled record, so it does
  // nothing; the rest runs as recorded.
  ASSERT_EQ(PlayMacroFile("ORDER.RCD"), kMacroDone);
  // The shifted 'A' is missing from this list on purpose. The cursor token recorded with 3 comes
  // back as local action 11.
  const std::vector<Action> want = data_keys("Ann \"B\"") + std::vector<Action>{function("[FLDEXT]")} +
                                   data_keys("12") +
                                   std::vector<Action>{kEnter, function("[PF13]"), {kKcLocal, 11}};
  EXPECT_EQ(play_all(), want);
}

TEST_F(MacroFile, LongRecordingsBreakLinesBeforeTheNextToken) {
  ASSERT_EQ(BeginMacroRecording(), kMacroDone);
  // Twelve times "[TAB] " is 72 characters and the quoted text with its blank adds 63, so the
  // tokens come to 135 and must be spread over at least two lines.
  for (int i = 0; i < 12; ++i) press("[TAB]");
  type(std::string(60, 'x'));
  answer_save("LONG", "", kFileDlgSave);
  StopMacro();
  std::istringstream in(read_file(cfg("LONG.RCD")));
  std::string line;
  // getline removes the line feed but leaves the carriage return, which is why the texts compared
  // below end in \r.
  std::getline(in, line);
  EXPECT_EQ(line, " * " + lang_text(language(), kTxtDefaultDescription) + " * \r");  // blank description
  int lines = 0;
  while (std::getline(in, line)) {
    ++lines;
    EXPECT_LE(line.size(), 65u + 1 + 80) << line;
    // No token is cut: every line ends at a token's blank.
    ASSERT_GE(line.size(), 2u);
    EXPECT_EQ(line.substr(line.size() - 2), " \r") << line;
    // An even number of quotes means that no quoted text begins on one line and ends on the next.
    EXPECT_EQ(std::count(line.begin(), line.end(), '"') % 2, 0) << line;
  }
  EXPECT_GE(lines, 2);
}

TEST_F(MacroFile, SaveDialogChoices) {
  // Cancel keeps recording and Stop asks again; Discard leaves no file.
  ASSERT_EQ(BeginMacroRecording(), kMacroDone);
  type("a");
  // Cancel must leave the recording running, so the same recording goes on with "b" and can be
  // stopped again.
  answer_save("KEEP", "", kFileDlgCancel);
  StopMacro();
  EXPECT_EQ(CurrentMacroState(), kMacroRecording);
  type("b");
  answer_save("GONE", "", kFileDlgDiscard);
  StopMacro();
  EXPECT_EQ(CurrentMacroState(), kMacroIdle);
  EXPECT_FALSE(fs::exists(cfg("GONE.RCD")));
  EXPECT_FALSE(fs::exists(cfg("KEEP.RCD")));

  // Save on an existing file asks text 45; Yes replaces it with a new header.
  write_file(cfg("OLD.RCD"), " * old * \r\n\"old\" \r\n");
  ASSERT_EQ(BeginMacroRecording(), kMacroDone);
  type("n");
  // Both answers are queued before StopMacro: the question opens from within the save dialog,
  // while the test is still waiting for that call to return.
  nbwin::testing::answer_message_box(IDYES);
  answer_save("OLD", "new", kFileDlgSave);
  StopMacro();
  EXPECT_EQ(read_file(cfg("OLD.RCD")), " * new * \r\n\"n\" \r\n");
  ASSERT_FALSE(nbwin::testing::message_boxes().empty());
  // Boxes are not cleared between the parts of this test, so the newest one is looked at.
  EXPECT_EQ(nbwin::testing::message_boxes().back().text, lang_text(language(), kTxtMacroReplace));

  // Replace on a missing file asks text 46; Yes saves it as new.
  ASSERT_EQ(BeginMacroRecording(), kMacroDone);
  type("r");
  nbwin::testing::answer_message_box(IDYES);
  // The button doesn't fit the state of the disk, so the dialog asks first. Saving then gives the
  // same header and token line as a plain save.
  answer_save("FRESH", "f", kFileDlgReplace);
  StopMacro();
  EXPECT_EQ(nbwin::testing::message_boxes().back().text, lang_text(language(), kTxtMacroCreate));
  EXPECT_EQ(read_file(cfg("FRESH.RCD")), " * f * \r\n\"r\" \r\n");

  // Append adds the token lines without a second header.
  ASSERT_EQ(BeginMacroRecording(), kMacroDone);
  press("[ENTER]");
  // An empty description leaves the dialog's field as it opened. The header stays " * new * " in
  // any case, because appending adds only token lines.
  answer_save("OLD", "", kFileDlgAppend);
  StopMacro();
  EXPECT_EQ(read_file(cfg("OLD.RCD")), " * new * \r\n\"n\" \r\n[ENTER] \r\n");
}

// With no token recorded there is nothing to save, so StopMacro goes straight back to idle. No
// dialog answer is queued here, unlike in the other recording tests.
TEST_F(MacroFile, StoppingAnEmptyRecordingShowsNoDialog) {
  ASSERT_EQ(BeginMacroRecording(), kMacroDone);
  EXPECT_EQ(StopMacro(), kMacroDone);
  EXPECT_EQ(CurrentMacroState(), kMacroIdle);
  EXPECT_EQ(nbwin::testing::pending_modal_scripts(), 0u);
}

TEST_F(MacroFile, PauseInsideARecordingWritesOnePauseToken) {
  ASSERT_EQ(BeginMacroRecording(), kMacroDone);
  // The toggles that follow are pause, resume, pause, resume. The first pause comes after "ab" and
  // counts; the second follows with nothing recorded in between and adds nothing, leaving "ab"
  // [PAUSE] [ENTER] in the file.
  type("ab");
  ToggleMacroPause();
  EXPECT_EQ(CurrentMacroState(), kMacroRecordingPaused);
  type("hidden");  // typed while paused: not recorded
  ToggleMacroPause();
  ToggleMacroPause();  // nothing recorded since the last pause: no second token
  ToggleMacroPause();
  press("[ENTER]");
  answer_save("PAUSED", "p", kFileDlgSave);
  StopMacro();
  EXPECT_EQ(read_file(cfg("PAUSED.RCD")), " * p * \r\n\"ab\" [PAUSE] [ENTER] \r\n");
}

TEST_F(MacroFile, RecordedMacroPlaysBackTheSameActions) {
  ASSERT_EQ(BeginMacroRecording(), kMacroDone);
  // Quotes and a trailing blank are part of the text because both have a meaning in the file
  // format: quotes are doubled and blanks separate tokens. They must come back as typed keys.
  type("Zoe \"quoted\" ");
  press("[FLDEXT]");
  type("42");
  press("[FIELD+]");
  press("[ENTER]");
  RecordCursorToken(1);
  RecordCursorToken(6);
  answer_save("ROUND", "round trip", kFileDlgSave);
  StopMacro();
  ASSERT_EQ(PlayMacroFile("ROUND.RCD"), kMacroDone);
  // The cursor tokens recorded with 1 and 6 return as local actions 7 and 10.
  const std::vector<Action> want = data_keys("Zoe \"quoted\" ") + std::vector<Action>{function("[FLDEXT]")} +
                                   data_keys("42") +
                                   std::vector<Action>{function("[FIELD+]"), kEnter, {kKcLocal, 7}, {kKcLocal, 10}};
  EXPECT_EQ(play_all(), want);
}

TEST_F(MacroFile, MenuStatesFollowTheMacroState) {
  HMENU menu = CreateMenu();
  // Relies on the macro commands having consecutive numbers from Play to AutoPlay.
  for (UINT id = kMenuMacroPlay; id <= kMenuMacroAutoPlay; ++id) AppendMenu(menu, MF_STRING, id, "x");
  // Keeps just the greyed and checked bits, so 0 in the table means an item that can be chosen and
  // has no check mark.
  auto state = [menu](UINT id) { return GetMenuState(menu, id, MF_BYCOMMAND) & (MF_GRAYED | MF_CHECKED); };
  struct Case {
    int setup;  // 0 idle, 1 playing, 2 recording, 3 recording paused
    bool typeahead;
    UINT play, record, pause, stop, autoplay;
  };
  // The rows with setup 2 differ only in the typeahead argument: while keys are waiting, Pause is
  // greyed even though recording goes on. A paused recording keeps the mark on Record and adds one
  // on Pause.
  const Case cases[] = {
      {0, false, 0, 0, MF_GRAYED, MF_GRAYED, 0},
      {1, false, MF_CHECKED | MF_GRAYED, MF_GRAYED, 0, 0, MF_GRAYED},
      {2, false, MF_GRAYED, MF_CHECKED | MF_GRAYED, 0, 0, MF_GRAYED},
      {2, true, MF_GRAYED, MF_CHECKED | MF_GRAYED, MF_GRAYED, 0, MF_GRAYED},
      {3, false, MF_GRAYED, MF_CHECKED | MF_GRAYED, MF_CHECKED, 0, MF_GRAYED},
  };
  write_file(cfg("s.rcd"), " * s * \r\n\"s\"\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setup);
    // Each row must start from idle, since a recording or playback left by the row before would
    // refuse the next start.
    macro_reset();
    if (c.setup == 1) {
      ASSERT_EQ(PlayMacroFile("s.rcd"), kMacroDone);
    }
    if (c.setup >= 2) {
      ASSERT_EQ(BeginMacroRecording(), kMacroDone);
    }
    if (c.setup == 3) ToggleMacroPause();
    SetMacroMenuStates(menu, c.typeahead);
    EXPECT_EQ(state(kMenuMacroPlay), c.play);
    EXPECT_EQ(state(kMenuMacroRecord), c.record);
    EXPECT_EQ(state(kMenuMacroPause), c.pause);
    EXPECT_EQ(state(kMenuMacroStop), c.stop);
    EXPECT_EQ(state(kMenuMacroAutoPlay), c.autoplay);
  }
  macro_reset();
  DestroyMenu(menu);
}

TEST_F(MacroFile, PlayDialogListsMacrosAndRefusesOtherFiles) {
  write_file(cfg("a.rcd"), " * First macro * \r\n\"a\"\r\n");
  write_file(cfg("b.rcd"), "not a macro\r\n");
  std::string listed, description;
  // The script runs while StartMacroPlayback waits in its dialog, so it may write to the locals it
  // holds by reference. They are examined after the call returns.
  nbwin::testing::on_next_modal([&](HWND dlg) {
    const LRESULT n = SendDlgItemMessage(dlg, kFileDlgFiles, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
      char item[64] = "";
      SendDlgItemMessage(dlg, kFileDlgFiles, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item));
      listed += std::string(item) + ";";
    }
    // b.rcd is no macro: text 91, the dialog stays.
    nbwin::testing::answer_message_box(IDOK);
    nbwin::testing::dlg_retype(dlg, kFileDlgEdit, "b.rcd");
    nbwin::testing::dlg_click(dlg, kFileDlgOk);
    SendDlgItemMessage(dlg, kFileDlgFiles, LB_SETCURSEL, 0, 0);
    // LB_SETCURSEL by itself sends no notification, so the selection change is reported by hand,
    // as a click on the list would do. The description field is filled in response to it.
    SendMessage(dlg, WM_COMMAND, kFileDlgFiles, MAKELONG(nbwin::testing::dlg_item(dlg, kFileDlgFiles), LBN_SELCHANGE));
    description = nbwin::testing::dlg_text(dlg, kFileDlgDescription);
    // The selection made in the list is what OK takes, replacing the refused b.rcd.
    nbwin::testing::dlg_click(dlg, kFileDlgOk);
  });
  ASSERT_EQ(StartMacroPlayback(), kMacroDone);
  EXPECT_EQ(listed, "a.rcd;b.rcd;");
  EXPECT_EQ(description, "First macro");
  ASSERT_FALSE(nbwin::testing::message_boxes().empty());
  EXPECT_EQ(nbwin::testing::message_boxes()[0].text, lang_text(language(), kTxtNoMacroFile));
  EXPECT_EQ(CurrentMacroState(), kMacroPlaying);
  EXPECT_EQ(play_all(), data_keys("a"));
}

TEST_F(MacroFile, AutoPlayIsChosenClearedAndPlayedOnceWhenReady) {
  write_file(cfg("auto.rcd"), " * auto * \r\n\"go\"\r\n");
  nbwin::testing::on_next_modal([](HWND dlg) {
    // The button that clears the choice must be visible in this dialog; the end of the test uses
    // it.
    EXPECT_TRUE(IsWindowVisible(nbwin::testing::dlg_item(dlg, kFileDlgNone)));
    nbwin::testing::dlg_retype(dlg, kFileDlgEdit, "auto.rcd");
    nbwin::testing::dlg_click(dlg, kFileDlgOk);
  });
  ASSERT_EQ(ChooseAutoPlayMacro(), kMacroDone);
  EXPECT_EQ(AutoPlayName(), "C:\\CFG\\auto.rcd");
  // The argument says whether the session is ready. A call that comes too early must not start the
  // macro, nor use up its single automatic start.
  MacroIdle(false);
  EXPECT_FALSE(MacroPlaying());
  MacroIdle(true);
  EXPECT_TRUE(MacroPlaying());
  EXPECT_EQ(play_all(), data_keys("go"));
  MacroIdle(true);  // once per session
  EXPECT_FALSE(MacroPlaying());
  nbwin::testing::on_next_modal([](HWND dlg) { nbwin::testing::dlg_click(dlg, kFileDlgNone); });
  ASSERT_EQ(ChooseAutoPlayMacro(), kMacroDone);
  EXPECT_EQ(AutoPlayName(), "");
}

TEST_F(MacroFile, MessageWaitingBoxPlaysDspmsgOrSilentlyNothing) {
  // No dspmsg.rcd exists yet. This call and the next, with a file lacking a header, both fail
  // without a box, unlike PlayMacroFile, which reports such files.
  EXPECT_EQ(PlayMessageMacro(), kMacroNotDone);
  write_file(cfg("dspmsg.rcd"), "no header\r\n");
  EXPECT_EQ(PlayMessageMacro(), kMacroNotDone);
  EXPECT_TRUE(nbwin::testing::message_boxes().empty());
  write_file(cfg("dspmsg.rcd"), " * Messages * \r\n[PF3]\r\n");
  // Setting the ring's input position stands for keys typed ahead without running them through the
  // keyboard code.
  kbd_state().ring_in = 3;  // keys typed ahead are dropped
  EXPECT_EQ(PlayMessageMacro(), kMacroDone);
  EXPECT_EQ(kbd_typeahead_count(), 0);
  EXPECT_EQ(play_all(), (std::vector<Action>{function("[PF3]")}));
  // While recording, neither the message box nor the Play command starts one.
  ASSERT_EQ(BeginMacroRecording(), kMacroDone);
  EXPECT_EQ(PlayMessageMacro(), kMacroNotDone);
  EXPECT_EQ(StartMacroPlayback(), kMacroNotDone);
  // The refused starts must leave the recording as it was.
  EXPECT_TRUE(MacroRecording());
}

TEST_F(MacroFile, OpenDialogWalksIntoADirectoryAndBack) {
  fs::create_directories(cfg("sub"));
  write_file(cfg("sub/deep.rcd"), " * Deep * \r\n\"d\"\r\n");
  std::vector<std::string> dirs, files;
  std::string current;
  // Reads all entries of a list box in the dialog; used for the directory list and the file list.
  auto items = [](HWND dlg, int id) {
    std::vector<std::string> out;
    const LRESULT n = SendDlgItemMessage(dlg, id, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
      char item[64] = "";
      SendDlgItemMessage(dlg, id, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item));
      out.push_back(item);
    }
    return out;
  };
  nbwin::testing::on_next_modal([&](HWND dlg) {
    dirs = items(dlg, kFileDlgDirs);
    // Directories are listed in square brackets, so the entry is searched for in that form and its
    // position becomes the selection index.
    const auto at = std::find(dirs.begin(), dirs.end(), "[sub]");
    ASSERT_NE(at, dirs.end());
    SendDlgItemMessage(dlg, kFileDlgDirs, LB_SETCURSEL, static_cast<WPARAM>(at - dirs.begin()), 0);
    SendMessage(dlg, WM_COMMAND, kFileDlgDirs, MAKELONG(nbwin::testing::dlg_item(dlg, kFileDlgDirs), LBN_SELCHANGE));
    // Choosing a directory puts a pattern into the name field. The lists change only when OK is
    // pressed on that pattern, and the dialog stays open.
    EXPECT_EQ(nbwin::testing::dlg_text(dlg, kFileDlgEdit), "sub\\*.rcd");
    nbwin::testing::dlg_click(dlg, kFileDlgOk);  // a pattern: the lists show the directory
    files = items(dlg, kFileDlgFiles);
    current = nbwin::testing::dlg_text(dlg, kFileDlgCurrent);
    nbwin::testing::dlg_retype(dlg, kFileDlgEdit, "deep.rcd");
    nbwin::testing::dlg_click(dlg, kFileDlgOk);
  });
  char before[260] = "";
  // Taken before the dialog opens, because browsing may change the process's current directory.
  _getcwd(before, sizeof before);
  ASSERT_EQ(StartMacroPlayback(), kMacroDone);
  EXPECT_EQ(files, (std::vector<std::string>{"deep.rcd"}));
  // Compared in capitals, since the case in which the path is shown doesn't matter here.
  EXPECT_NE(upper_copy(current).find("CFG\\SUB"), std::string::npos) << current;
  EXPECT_EQ(play_all(), data_keys("d"));
  char after[260] = "";
  _getcwd(after, sizeof after);
  EXPECT_STREQ(after, before);  // the process's directory is put back
}

TEST_F(MacroFile, UnknownWordsMetDuringPlaybackAskAndNoSkipsThem) {
  // A file changed after the check: the step asks whether to stop.
  write_file(cfg("ask.rcd"), " * a * \r\n\"a\" \"b\"\r\n");
  ASSERT_EQ(PlayMacroFile("ask.rcd"), kMacroDone);
  // Playback works on the file as it is now: the expected result is "b" from the new text, not "a"
  // from the text that was checked.
  write_file(cfg("ask.rcd"), " * a * \r\n[NOSUCH] hello \"b\"\r\n");
  int nested = 0;
  nbwin::testing::on_next_modal([&](HWND) {
    // A message box runs its own message loop, from which idle work can enter the macro step
    // again. The nested step must not move past the word being asked about or produce a key.
    PlayMacroStep();  // the idle work of the box's loop: nothing moves
    nested = kbd_state().vKEY.cls;
  });
  nbwin::testing::answer_message_box(IDNO);
  EXPECT_EQ(play_all(), data_keys("b"));
  const auto boxes = nbwin::testing::message_boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_NE(boxes[0].text.find("\"[NOSUCH]\""), std::string::npos);
  // A bracketed word and a bare word are reported with different texts, in the order they stand in
  // the file.
  EXPECT_EQ(boxes[0].text.substr(0, lang_text(language(), kTxtMacroUnknownName).size()),
            lang_text(language(), kTxtMacroUnknownName));
  EXPECT_EQ(boxes[1].text.substr(0, lang_text(language(), kTxtMacroUnknownToken).size()),
            lang_text(language(), kTxtMacroUnknownToken));
  EXPECT_EQ(nested, 0);
  // Yes stops the macro.
  write_file(cfg("ask2.rcd"), " * a * \r\n\"a\"\r\n");
  ASSERT_EQ(PlayMacroFile("ask2.rcd"), kMacroDone);
  write_file(cfg("ask2.rcd"), " * a * \r\nhello \"b\"\r\n");
  nbwin::testing::answer_message_box(IDYES);
  // Stopping at the first word also gives up the valid "b" behind it.
  EXPECT_EQ(play_all(), std::vector<Action>{});
  EXPECT_FALSE(MacroPlaying());
}
