// Key dispatch: record conditions against the key state, auto-repeat, the
// typeahead ring with its sizing and wrapping, Reset during typeahead,
// functions named by row from another program, the macro recording text,
// hexadecimal entry, and AID keys answered with the read reply the host
// invited.
#include "engine_test_util.h"
#include "kbd_fixture.h"

namespace kbdtest {
namespace {

using Dispatch = KbdTest;
using enginetest::hex;

// Builds a record for the virtual key F1. kKrVirtual is added even when conditions is 0, so a test
// that needs a record without conditions has to clear the field afterwards.
KeyRecord rec(uint8_t cls, uint8_t id, uint8_t conditions = 0, uint8_t flags = 0, uint8_t companion = 0) {
  KeyRecord r;
  r.key = VK_F1;
  r.conditions = static_cast<uint8_t>(conditions | kKrVirtual);
  r.companion = companion;
  r.cls = cls;
  r.id = id;
  r.flags = flags;
  return r;
}

struct CondCase {
  uint8_t conditions;
  std::initializer_list<int> held;
  bool taken;
};

// Every condition bit set in a record must hold, and each bit looks only at its own key: kKrCtrlUp
// is met while Shift is down. The companion is VK_MENU in all cases, so the kKrComp bits follow
// the Alt key. A refused record returns 0 and leaves no action in vKEY.
TEST_F(Dispatch, ConditionsAgainstTheKeyState) {
  const CondCase cases[] = {
      {0, {}, true},
      {kKrShiftDown, {}, false},          {kKrShiftDown, {VK_SHIFT}, true},
      {kKrShiftUp, {VK_SHIFT}, false},    {kKrShiftUp, {}, true},
      {kKrCtrlDown, {}, false},           {kKrCtrlDown, {VK_CONTROL}, true},
      {kKrCtrlUp, {VK_CONTROL}, false},   {kKrCtrlUp, {VK_SHIFT}, true},
      {kKrCompDown, {}, false},           {kKrCompDown, {VK_MENU}, true},
      {kKrCompUp, {VK_MENU}, false},      {kKrCompUp, {}, true},
      {kKrShiftDown | kKrCtrlDown, {VK_SHIFT}, false},
      {kKrShiftDown | kKrCtrlDown, {VK_SHIFT, VK_CONTROL}, true},
      {kKrCommand, {}, false},
  };
  for (const CondCase& c : cases) {
    // An accepted record stays in vKEY as the pending action, so each case needs a fresh state.
    // Otherwise the next record would be queued behind it and the check of vKEY.cls would see the
    // old action.
    SetUp();
    keys_down(c.held);
    SCOPED_TRACE(::testing::Message() << "conditions " << int(c.conditions));
    EXPECT_EQ(DispatchKeyEntry(rec(kKcAid, 0xF1, c.conditions, 0, VK_MENU), 1), c.taken ? 1 : 0);
    EXPECT_EQ(kbd_state().vKEY.cls, c.taken ? kKcAid : 0);
  }
}

// The command state from local function 22 lasts for one key: the first PF record uses it up and
// the same record is refused right after. A held command key meets the condition without that
// function.
TEST_F(Dispatch, CommandStateFollowsTheCmdFunctionOrTheCommandKey) {
  const KeyRecord cmdkey = rec(kKcLocal, 22);
  const KeyRecord pf = rec(kKcAid, 0x31, kKrCommand);
  EXPECT_EQ(DispatchKeyEntry(pf, 1), 0);
  EXPECT_EQ(DispatchKeyEntry(cmdkey, 1), 1);
  EXPECT_TRUE(kbd_state().cmd_previous);
  // Clearing vKEY stands for the action having run; with it still pending, the next record would
  // go to the typeahead ring.
  kbd_state().vKEY = KeyAction{};
  EXPECT_EQ(DispatchKeyEntry(pf, 1), 1);
  EXPECT_FALSE(kbd_state().cmd_previous);
  kbd_state().vKEY = KeyAction{};
  EXPECT_EQ(DispatchKeyEntry(pf, 1), 0);
  key_map().command_key = VK_SCROLL;
  keys_down({VK_SCROLL});
  EXPECT_EQ(DispatchKeyEntry(pf, 1), 1);
  key_map().command_key = 0;
}

TEST_F(Dispatch, AutoRepeatIsIgnoredWhereTheRecordSaysSo) {
  // Bit 30 of a key message's lParam says that the key was already down, which marks an
  // auto-repeat; the low word is a repeat count of 1.
  const LPARAM repeat = 0x40000001;
  EXPECT_EQ(DispatchKeyEntry(rec(kKcAid, 0xF1, 0, kKfNoRepeat), repeat), 1);
  EXPECT_EQ(kbd_state().vKEY.cls, 0);
  EXPECT_EQ(DispatchKeyEntry(rec(kKcLocal, 11), repeat), 1);
  EXPECT_EQ(kbd_state().vKEY.cls, kKcLocal);
  // While an action is pending a repeat is dropped, not queued.
  EXPECT_EQ(DispatchKeyEntry(rec(kKcLocal, 11), repeat), 1);
  EXPECT_EQ(kbd_typeahead_count(), 0);
  EXPECT_EQ(DispatchKeyEntry(rec(kKcLocal, 11), 1), 1);
  EXPECT_EQ(kbd_typeahead_count(), 1);
}

struct RingCase {
  int requested;
  int holds;
};

// The requested size is kept between 50 and 5000, and one slot is never filled: 10 is raised to 50
// and holds 49, 9000 is cut to 5000 and holds 4999.
TEST_F(Dispatch, TypeaheadHoldsOneLessThanItsSize) {
  const RingCase cases[] = {{50, 49}, {10, 49}, {200, 199}, {5000, 4999}, {9000, 4999}};
  for (const RingCase& c : cases) {
    SetUp();
    SCOPED_TRACE(c.requested);
    kbd_set_typeahead_size(c.requested);
    s5250_model().keyboard_inhibited = true;  // the pending action waits
    kbd_state().vKEY = KeyAction{kKcLocal, 11, 0, 0};
    kbd_state().hold = true;
    // rec() sets kKrVirtual even for conditions of 0, and QueueKeyEntry refuses such a record with
    // 0. None of these calls may take a slot, or the loop below could not store its full c.holds
    // records. DispatchKeyEntry, in contrast, does accept these records and queue them.
    for (int i = 0; i < c.holds; ++i) ASSERT_EQ(QueueKeyEntry(rec(kKcLocal, 11, 0) /* conditions */), 0);
    KeyRecord plain = rec(kKcLocal, 11);
    plain.conditions = 0;
    for (int i = 0; i < c.holds; ++i) ASSERT_EQ(QueueKeyEntry(plain), 1) << i;
    EXPECT_EQ(kbd_typeahead_count(), c.holds);
    EXPECT_TRUE(nbwin::testing::beeps().empty());
    // On a full ring the answer is 2: the record is dropped, one beep sounds, the count stays as
    // it was and bit 0x01 of the status indicators is on.
    EXPECT_EQ(QueueKeyEntry(plain), 2);
    EXPECT_EQ(nbwin::testing::beeps().size(), 1u);
    EXPECT_EQ(kbd_typeahead_count(), c.holds);
    EXPECT_TRUE(kbd_state().status_indicators & 0x01);
  }
}

TEST_F(Dispatch, TypeaheadReplaysInOrderAndWraps) {
  field(5, 1, 80);
  cursor(pos(5, 1));
  kbd_set_typeahead_size(50);
  S5250Model& m = s5250_model();
  std::string typed;
  // Rounds of 30 keys make the ring's indices wrap several times.
  for (int round = 0; round < 5; ++round) {
    m.keyboard_inhibited = true;
    // With an action already pending, the first character goes into the ring like the rest instead
    // of becoming the pending action itself.
    kbd_state().vKEY = KeyAction{kKcLocal, 26, 0, 0};  // no-op, held
    kbd_state().hold = true;
    for (int i = 0; i < 30; ++i) {
      // The letters run on across rounds, so a lost, repeated or swapped record shows in the
      // field. Round 0 ends at 29 % 26 = 3, a D, and round 1 starts at 30 % 26 = 4, an E.
      const char c = static_cast<char>('A' + (round * 30 + i) % 26);
      KeyRecord r;
      r.key = static_cast<uint8_t>(c);
      r.cls = kKcData;
      r.id = ebcdic(c);
      r.subclass = 1;
      ASSERT_EQ(DispatchKeyEntry(r, 1), 1);
      if (round < 2) typed.push_back(c);
    }
    EXPECT_FALSE(KbdIdleKeys());  // inhibited: everything waits
    m.keyboard_inhibited = false;
    EXPECT_TRUE(KbdIdleKeys());
    EXPECT_EQ(kbd_typeahead_count(), 0);
    if (round == 1) {
      // Both rounds are compared at once: 60 characters have gone through a ring of 50 slots, and
      // the field of 80 cells has room for them all.
      EXPECT_EQ(cells(pos(5, 1), 60), ebcdic(typed));
      break;
    }
  }
}

TEST_F(Dispatch, ResetDuringTypeaheadEmptiesItAndRunsAtOnce) {
  S5250Model& m = s5250_model();
  ShowOperatorError(0x0005);
  OperatorRecordSent();
  kbd_state().vKEY = KeyAction{kKcLocal, 11, 0, 0};
  kbd_state().hold = true;
  KeyRecord key = rec(kKcLocal, 11);
  for (int i = 0; i < 20; ++i) DispatchKeyEntry(key, 1);
  EXPECT_EQ(kbd_typeahead_count(), 20);
  EXPECT_FALSE(KbdIdleKeys());  // held while the error shows
  // kKfAtOnce keeps Reset out of the ring. It empties the 20 waiting records and takes the place
  // of the held action in vKEY, so the next idle call can run it although the error still inhibits
  // the keyboard.
  ASSERT_EQ(DispatchKeyEntry(rec(kKcLocal, 14, 0, kKfAtOnce), 1), 1);
  EXPECT_EQ(kbd_typeahead_count(), 0);
  EXPECT_TRUE(kbd_state().reset_while_pending);
  EXPECT_EQ(kbd_state().vKEY.id, 14);
  EXPECT_TRUE(KbdIdleKeys());
  EXPECT_EQ(m.level, 0);
  EXPECT_FALSE(m.keyboard_inhibited);
}

// SysReq runs although the keyboard is locked and inhibited, and it sets enter_after_function.
// That lets the following Enter through too, and Enter leaves an operator record whose flag byte,
// at offset 7, is kFlags1Sysr.
TEST_F(Dispatch, SysReqThenEnterRunsWhileLocked) {
  S5250Model& m = s5250_model();
  s5250_lock_keyboard(m);
  m.keyboard_inhibited = true;
  ASSERT_EQ(QueueFunction(kKbfSYSREQ), 1);
  EXPECT_TRUE(KbdIdleKeys());
  EXPECT_EQ(word(), kStSysReq);
  EXPECT_TRUE(kbd_state().enter_after_function);
  m.keyboard_inhibited = true;  // the host has not answered yet
  ASSERT_EQ(QueueFunction(kKbfENTER), 1);
  EXPECT_TRUE(KbdIdleKeys());
  EXPECT_TRUE(OperatorRecordPending());
  EXPECT_EQ(OperatorRecord()[7], kFlags1Sysr);
}

// Valid rows run from 1 to function_count - 1; others return 0 and leave vKEY alone.
// ExecuteKeyAction does its own range check, so a bad row is refused there as well.
TEST_F(Dispatch, FunctionsByRowAreRangeChecked) {
  EXPECT_EQ(QueueFunction(0), 0);
  EXPECT_EQ(QueueFunction(static_cast<unsigned>(key_tables().function_count)), 0);
  EXPECT_EQ(QueueFunction(0xFFFF), 0);
  EXPECT_EQ(kbd_state().vKEY.cls, 0);
  EXPECT_EQ(QueueFunction(kKbfPF3), 1);
  EXPECT_EQ(kbd_state().vKEY.cls, kKcAid);
  EXPECT_EQ(kbd_state().vKEY.id, 0x33);
  EXPECT_TRUE(kbd_state().hold);
  EXPECT_EQ(QueueFunction(kKbfTAB), 1);  // queued behind the pending action
  EXPECT_EQ(kbd_typeahead_count(), 1);
  EXPECT_EQ(ExecuteKeyAction(nullptr, false, 9999), 0);
}

TEST_F(Dispatch, RulerStepsThroughItsModes) {
  // The port is a plain function pointer, so its lambda can capture nothing and reaches the list
  // only because the list is static.
  static std::vector<bool> drawn;
  drawn.clear();
  static constexpr KbdPorts kRuler = {.draw_ruler = [](void*, bool draw) { drawn.push_back(draw); }};
  kbd_connect_ports(&kRuler, nullptr);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(QueueFunction(kKbfRULE), 1);
  // Four steps make six calls: the first draws, the second and third each erase the old ruler and
  // draw the new one, and the fourth only erases, which brings the mode back to 0.
  EXPECT_EQ(drawn, (std::vector<bool>{true, false, true, false, true, false}));
  EXPECT_EQ(kbd_state().ruler_mode, 0);
  EXPECT_EQ(kbd_state().vKEY.cls, 0);
}

// The recording text of a sequence of actions.
struct Step {
  char ch;            // a character key, or 0
  int row;            // else a function-table row
  // record() uses this for character steps only; function steps ignore it.
  uint8_t conditions = 0;
  // Stands for a Reset that came while an action was waiting: the last recorded item never ran, so
  // it is taken back before this step is written.
  bool reset_pending = false;
};

std::vector<std::string> g_written;

// Returns the line that RecordKeyText builds up over the steps. The line and in_quote are cleared
// together because the recorder goes on from whatever they hold.
std::string record(std::initializer_list<Step> steps) {
  KbdState& k = kbd_state();
  k.record_line.clear();
  k.in_quote = false;
  for (const Step& s : steps) {
    KeyRecord r;
    if (s.ch) {
      r.key = static_cast<uint8_t>(s.ch);
      r.cls = kKcData;
      r.id = ebcdic(s.ch);
      r.subclass = 1;
      r.conditions = s.conditions;
    } else {
      r.cls = static_cast<uint8_t>(kbf_class(s.row));
      r.id = static_cast<uint8_t>(kbf_id(s.row));
      r.function = static_cast<uint16_t>(s.row);
    }
    k.reset_while_pending = s.reset_pending;
    RecordKeyText(r, false);
  }
  return k.record_line;
}

TEST_F(Dispatch, RecordingText) {
  static constexpr KbdMacroPorts kWriter = {
      .record_write = [](void*, const std::string& line) {
        g_written.push_back(line);
        return true;
      }};
  kbd_connect_macros(&kWriter, nullptr);
  struct Case {
    const char* name;
    std::initializer_list<Step> steps;
    const char* line;
  };
  // Taking back removes one recorded action, not one character of text. After a and a quotation
  // mark the line is "a""" and both inner marks go, so c gives "ac". If the only character of a
  // string goes, its quotes go with it.
  const Case cases[] = {
      {"characters then Field Exit", {{'a', 0}, {'b', 0}, {'c', 0}, {0, kKbfFLDEXT}}, "\"abc\" [FLDEXT] "},
      {"a quotation mark is doubled", {{'x', 0}, {'"', 0}}, "\"x\"\"\" "},
      {"shifted character", {{'a', 0, kKrShiftDown | kKrCtrlUp}}, "(SHIFT NOCONTROL \"a\" ) "},
      {"character FF", {{'\xFF', 0}}, "xFF "},
      {"take back the last character", {{'a', 0}, {'b', 0}, {'c', 0, 0, true}}, "\"ac\" "},
      {"take back a doubled quote", {{'a', 0}, {'"', 0}, {'c', 0, 0, true}}, "\"ac\" "},
      {"take back a whole string", {{'a', 0}, {0, kKbfENTER, 0, true}}, "[ENTER] "},
      {"take back a function", {{0, kKbfTAB}, {0, kKbfENTER, 0, true}}, "[ENTER] "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(record(c.steps), c.line);
  }
  // A command-state key and a virtual-key data key.
  kbd_state().record_line.clear();
  kbd_state().in_quote = false;
  KeyRecord pf;
  pf.cls = kKcAid;
  pf.id = 0x31;
  pf.function = kKbfPF1;
  RecordKeyText(pf, true);
  KeyRecord vk;
  vk.key = VK_F2;
  vk.conditions = kKrVirtual | kKrShiftDown;
  vk.cls = kKcData;
  vk.id = 0xC1;
  RecordKeyText(vk, false);
  // The command state is written as its own [CMD] in front of the function. A data key recorded by
  // virtual key appears under its key name, F2, and not as a quoted character.
  EXPECT_EQ(kbd_state().record_line, "[CMD] [PF1] (SHIFT F2 ) ");
  // Long lines go to the file.
  g_written.clear();
  std::string expect_first = "\"";
  for (int i = 0; i < 70; ++i) {
    KeyRecord r;
    r.key = 'k';
    r.cls = kKcData;
    r.id = 0x92;
    RecordKeyText(r, false);
  }
  // Seventy more characters overflow the line once but not twice. The string handed to
  // record_write already carries its CR LF.
  ASSERT_EQ(g_written.size(), 1u);
  EXPECT_EQ(g_written[0].size(), 2u + 62 + 1 + 2);  // quotes, 62 characters, blank, CR LF
  EXPECT_EQ(g_written[0].substr(g_written[0].size() - 2), "\r\n");
}

TEST_F(Dispatch, HexEntryTypesThroughTheDataKeyPath) {
  // The map gives the character records hex entry looks in.
  const std::string map = "[A] = \"A\"\n[SMALL_A] = \"a\"\n[1] = \"1\"\n";
  int errors = 0;
  ASSERT_EQ(CompileKeyboardMapText(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(map.data()),
                                                             map.size()),
                                   "hex.kbm", errors),
            0);
  static int warnings;
  warnings = 0;
  static constexpr KbdPorts kWarnings = {.show_warning = [](void*, unsigned id) { warnings += id == 94; }};
  kbd_connect_ports(&kWarnings, nullptr);
  const int f = field(5, 10, 5, 0x01);  // alphabetic only
  cursor(pos(5, 10));
  EXPECT_EQ(local(61), 0);
  EXPECT_EQ(HexEntryHookProc(HC_ACTION, 'C', 1), 1);
  EXPECT_EQ(HexEntryHookProc(HC_ACTION, '1', 1), 1);
  // The two digits form 0xC1, the EBCDIC code of A, and the character is typed through the map's
  // record for A. That is why the field checks and the modified data tag apply as for a typed key.
  EXPECT_EQ(s5250_model().ps[pos(5, 10)], 0xC1);
  EXPECT_TRUE(mdt(f));
  // The hook removes itself after the second digit, so hex entry has to be started again for each
  // character.
  EXPECT_EQ(kbd_state().hex_hook, 0);
  // A digit in an alphabetic field is refused as typing it would be.
  EXPECT_EQ(local(61), 0);
  HexEntryHookProc(HC_ACTION, 'F', 1);
  HexEntryHookProc(HC_ACTION, '1', 1);
  EXPECT_EQ(cells(pos(25, 2), 4), ebcdic("0008"));
  // Values up to 0x39 are refused with the warning.
  SetUp();
  kbd_connect_ports(&kWarnings, nullptr);
  field(5, 10, 5);
  cursor(pos(5, 10));
  EXPECT_EQ(local(61), 0);
  HexEntryHookProc(HC_ACTION, '2', 1);
  HexEntryHookProc(HC_ACTION, 'F', 1);
  EXPECT_EQ(warnings, 1);
  EXPECT_EQ(s5250_model().ps[pos(5, 10)], 0);
  // Keys that are no hexadecimal digit end it and are passed on; the
  // keypad's digits are such keys.
  EXPECT_EQ(local(61), 0);
  // 0x3A is the first code after the digit 9. The result 0 passes the key on, while an accepted
  // digit returns 1 and is swallowed.
  EXPECT_EQ(HexEntryHookProc(HC_ACTION, 0x3A, 1), 0);
  EXPECT_EQ(warnings, 2);
  EXPECT_EQ(local(61), 0);
  EXPECT_EQ(HexEntryHookProc(HC_ACTION, VK_NUMPAD4, 1), 0);
  EXPECT_EQ(warnings, 3);
  EXPECT_EQ(kbd_state().hex_hook, 0);
  // Outside every field: an operator error, no field is touched.
  cursor(pos(10, 1));
  EXPECT_EQ(local(61), 0);
  HexEntryHookProc(HC_ACTION, 'C', 1);
  HexEntryHookProc(HC_ACTION, '1', 1);
  EXPECT_EQ(cells(pos(25, 2), 4), ebcdic("0005"));
  // A locked keyboard starts hex entry too; the character is dropped by
  // the data key's own lock check.
  SetUp();
  field(5, 10, 5);
  cursor(pos(5, 10));
  word() = kStLocked;
  EXPECT_EQ(local(61), 0);
  EXPECT_NE(kbd_state().hex_hook, 0);
  HexEntryHookProc(HC_ACTION, 'C', 1);
  HexEntryHookProc(HC_ACTION, '1', 1);
  EXPECT_EQ(kbd_state().hex_hook, 0);
  EXPECT_EQ(s5250_model().ps[pos(5, 10)], 0);
}

// "Session 12" begins with "Session 1" and its window is created first, so a search that compares
// only the beginning of the title could restore the wrong one. Both start minimized, which makes
// the activated window visible through IsIconic.
TEST_F(Dispatch, SessionWindowByItsNumber) {
  WNDCLASS wc{};
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = "KX400DSP5250";
  RegisterClass(&wc);
  HWND twelve = CreateWindow("KX400DSP5250", "Session 12 - host", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, 0, 0, 0, nullptr);
  HWND one = CreateWindow("KX400DSP5250", "Session 1 - host", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, 0, 0, 0, nullptr);
  ASSERT_TRUE(twelve && one);
  ShowWindow(twelve, SW_MINIMIZE);
  ShowWindow(one, SW_MINIMIZE);
  EXPECT_EQ(ActivateSessionWindow(1), 1);
  EXPECT_FALSE(IsIconic(one));
  EXPECT_TRUE(IsIconic(twelve));
  EXPECT_EQ(ActivateSessionWindow(3), 0);
  DestroyWindow(one);
  DestroyWindow(twelve);
}

TEST_F(Dispatch, TypedFieldsAndEnterAnswerTheInvitedRead) {
  // The host's screen: two input fields on rows 2 and 3, then Read MDT Fields.
  enginetest::feed(enginetest::record(
      kOpPutGet, hex("0440 0411 0000 110201 1d 4000 20 0005 110301 1d 4000 20 0003 0452 0000")));
  S5250Model& m = s5250_model();
  // Each field's attribute takes the cell in column 1, so the first input cell of the field on row
  // 2 is in column 2.
  m.cursor = static_cast<uint16_t>(pos(2, 2));
  ASSERT_FALSE(word() & kStLocked);
  const std::string map = "[SMALL_A] = \"a\"\n[SMALL_B] = \"b\"\n[X] = \"X\"\n[TAB] = TAB\n[ENTER] = ENTER\n";
  int errors = 0;
  ASSERT_EQ(CompileKeyboardMapText(
                std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(map.data()), map.size()), "m", errors),
            0);
  for (char c : std::string("ab")) EXPECT_TRUE(KbdKeyMessage(WM_CHAR, static_cast<WPARAM>(c), 1));
  // Only two of the first field's five cells are filled, so Tab is needed to reach the field on
  // row 3.
  EXPECT_TRUE(KbdKeyMessage(WM_KEYDOWN, VK_TAB, 1));
  EXPECT_TRUE(KbdKeyMessage(WM_CHAR, 'X', 1));
  EXPECT_TRUE(KbdKeyMessage(WM_KEYDOWN, VK_RETURN, 1));
  EXPECT_GT(kbd_typeahead_count(), 0);
  EXPECT_TRUE(KbdIdleKeys());
  EXPECT_EQ(kbd_typeahead_count(), 0);
  EXPECT_EQ(m.aid, 0xF1);
  EXPECT_TRUE(m.keyboard_inhibited);
  // The reply is 0x0016 = 22 bytes long. After the ten header bytes come the cursor at row 3,
  // column 3, and the AID F1 for Enter. Each changed field follows as 11 with its row and column
  // and then its text: 81 82 for ab at 2,2 and E7 for X at 3,2. The unused cells of both fields
  // are not sent.
  const uint32_t n = s5250_build_read_reply();
  EXPECT_EQ(enginetest::to_hex(m.send.data(), n),
            "001612a0000004000003" "0303f1" "1102028182" "110302e7");
}

}  // namespace
}  // namespace kbdtest
