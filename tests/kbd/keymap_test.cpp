// The keyboard-map compiler and the key tables: error texts with their line
// numbers, the limits of the record tables, the trial order of one key's
// records, the shipped tables against the function list, and the default
// maps compiled and dispatched as a user's keys are.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "kbd_fixture.h"
#include "testsupport.h"
#include "win/atom.h"

namespace kbdtest {
namespace {

// Compiles keyboard-map text into key records, loads the function tables and sends key messages,
// checking the records, the error reports and the action chosen. KeyMapTest connects ports that
// answer each text request with "T" and its number, so a compile error comes back as a question
// from which text number and line can be read into g_reported. Records are then fetched by virtual
// key or by character, in the order they are tried, and turned into function names. The reports,
// the map and the key tables outlive a single compile, so tests call SetUp() between maps and
// restore tables they replace.
struct Reported {
  unsigned text;
  int line;
};
// Global because the port functions are lambdas without captures and have no other way to reach
// the test's data.
std::vector<Reported> g_reported;
// The answer given to the compiler's question: true stops the compile, false lets it go on to the
// next line.
bool g_cancel_at_first = false;

class KeyMapTest : public KbdTest {
 protected:
  // The base SetUp() calls kbd_disconnect(), so the ports are connected after it. A test that
  // wants g_cancel_at_first set must set it after this has run.
  void SetUp() override {
    KbdTest::SetUp();
    g_reported.clear();
    g_cancel_at_first = false;
    // Static, so that the address passed to kbd_connect_ports() stays valid once SetUp() has
    // returned.
    static constexpr KbdPorts kReporter = {
        .lang_text = [](void*, unsigned id) -> std::string {
          // Text 1 is the format for the place of the error; the bar makes the line number easy to
          // find again.
          if (id == 1) return "%s|%d";
          return "T" + std::to_string(id);
        },
        .ask_cancel = [](void*, const std::string& text) -> std::optional<bool> {
          const size_t bar = text.find('|'), nl = text.find('\n');
          Reported r{static_cast<unsigned>(std::stoi(text.substr(nl + 2))), std::stoi(text.substr(bar + 1))};
          g_reported.push_back(r);
          return g_cancel_at_first;
        },
    };
    kbd_connect_ports(&kReporter, nullptr);
  }
  // Returns 0 for a map without errors, 1 when lines were refused and 2 when the question was
  // answered with cancel. The error count is compared with all reports since the last SetUp(), so
  // a compile that reported errors needs a SetUp() before the next one.
  int compile(const std::string& text) {
    int errors = 0;
    const int r = CompileKeyboardMapText(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()), "test.kbm",
        errors);
    EXPECT_EQ(errors, static_cast<int>(g_reported.size()));
    return r;
  }
  // Function-table row names of a key's records, in trial order.
  static std::vector<std::string> names(std::span<const KeyRecord> records) {
    std::vector<std::string> out;
    for (const KeyRecord& r : records) out.push_back(kbf_name(r.function));
    return out;
  }
};

struct ErrorCase {
  const char* name;
  // Owns its characters: several cases pass the c_str() of a temporary, which is gone after the
  // initializer.
  std::string text;
  unsigned error;
  int line;
};

TEST_F(KeyMapTest, ErrorsNameTheirTextAndLine) {
  const ErrorCase cases[] = {
      {"end inside the left side", "[ENTER] = ENTER\n[HELP]", 2, 2},
      {"no equals sign", "\n[ENTER] ENTER\n", 3, 2},
      {"comment before the equals sign", "[ENTER] ; what\n", 4, 1},
      {"left side too long", ("[" + std::string(140, 'A') + "] = F1\n").c_str(), 5, 1},
      {"unknown function", "; header\n[NOSUCH] = F1\n", 6, 2},
      {"neither function nor macro", "ENTER = F1\n", 7, 1},
      {"key name too long", ("[ENTER] = " + std::string(40, 'K') + "\n").c_str(), 10, 1},
      {"ten keys", "[ENTER] = SHIFT SHIFT SHIFT SHIFT SHIFT SHIFT SHIFT SHIFT SHIFT F1\n", 11, 1},
      {"unknown key", "[ENTER] = F99\n", 12, 1},
      {"unknown modifier", "[ENTER] = SHIFTY F1\n", 12, 1},
      {"quoted modifier", "[ENTER] = \"a\" F1\n", 12, 1},
      {"command state as the key", "[ENTER] = CMD\n", 13, 1},
      {"shift up as the key", "[ENTER] = NOSHIFT\n", 13, 1},
      {"character 00", "[ENTER] = X00\n", 14, 1},
      {"character FF", "[ENTER] = XFF\n", 14, 1},
      {"two characters in quotes", "[ENTER] = \"ab\"\n", 15, 1},
      {"unclosed quote", "[ENTER] = \"a\n", 15, 1},
      {"macro without parenthesis", "(MINE = F1\n", 16, 1},
      {"macro name too long", ("(" + std::string(128, 'M') + ") = F1\n").c_str(), 16, 1},
  };
  for (const ErrorCase& c : cases) {
    // Clears g_reported as well; without it the second case would already find two reports.
    SetUp();
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compile(c.text), 1);
    ASSERT_EQ(g_reported.size(), 1u);
    EXPECT_EQ(g_reported[0].text, c.error);
    EXPECT_EQ(g_reported[0].line, c.line);
  }
}

TEST_F(KeyMapTest, CancelStopsAndCleanLinesPass) {
  g_cancel_at_first = true;
  // The fault is on the second of three lines. Cancel turns the result from 1 into 2.
  EXPECT_EQ(compile("[ENTER] = F1\n[BAD] = F2\n[HELP] = F3\n"), 2);
  EXPECT_EQ(g_reported.size(), 1u);
  SetUp();
  // Empty left and right sides are accepted, as are comments, blank lines and a carriage return.
  // The 0x1A character ends the text: the [BAD] after it has no equals sign and would otherwise be
  // reported.
  EXPECT_EQ(compile("; comment\n\n= F1\n[HELP] =\n[ENTER]=F1;comment\r\n[PF1] = F1 \x1A[BAD]\n"), 0);
  // Both lines define plain F1. With equal conditions the later definition is tried first.
  EXPECT_EQ(names(kbd_vk_records(VK_F1)), (std::vector<std::string>{"[PF1]", "[ENTER]"}));
}

TEST_F(KeyMapTest, RecordsOfOneKeyAreTriedWithMostModifiersFirst) {
  ASSERT_EQ(compile("[ENTER] = F1\n[HELP] = SHIFT CTRL F1\n[PF1] = SHIFT F1\n[PF2] = ALT SHIFT CTRL F1\n"
                    "[PF3] = CTRL F1\n"),
            0);
  // Three modifiers come first, then two, then one, then none. Among those with one, Shift is
  // tried before Control.
  EXPECT_EQ(names(kbd_vk_records(VK_F1)),
            (std::vector<std::string>{"[PF2]", "[HELP]", "[PF1]", "[PF3]", "[ENTER]"}));
  const auto r = kbd_vk_records(VK_F1);
  // Shift and Control have condition bits of their own. Alt is recorded as a companion key, with
  // its virtual key code in a separate member.
  EXPECT_EQ(r[0].conditions, kKrVirtual | kKrShiftDown | kKrCtrlDown | kKrCompDown);
  EXPECT_EQ(r[0].companion, VK_MENU);
  EXPECT_EQ(r[4].conditions, kKrVirtual);
  EXPECT_EQ(r[4].cls, kKcAid);
  EXPECT_EQ(r[4].id, 0xF1);
  // Shift, Control and Alt went into the key-up list.
  const auto& up = key_map().keyup_keys;
  EXPECT_EQ(std::vector<uint8_t>(up.begin(), up.begin() + 4),
            (std::vector<uint8_t>{VK_CONTROL, VK_SHIFT, VK_MENU, 0}));
}

TEST_F(KeyMapTest, CharactersKeyNamesAndCodes) {
  ASSERT_EQ(compile("[SMALL_A] = \"a\"\n[A] = X41\n[ROLLUP] = PAGE  DOWN\n[FIELD+] = NUM +\n"
                    "[QUOTE] = \"\"\"\n[SEMICOLON] = \";\" ; the quoted sign is no comment\n"
                    "[CMD] = SCROLL LOCK\n[PF1] = CMD F1\n[UP] = NOSHIFT NOCONTROL NUM 8\n"
                    "[DOWN] = NUM LOCK\n"),
            0);
  // A quoted character makes a character record without the virtual-key condition, holding the
  // EBCDIC code to type: 'a' gives 0x81.
  ASSERT_EQ(kbd_char_records('a').size(), 1u);
  EXPECT_EQ(kbd_char_records('a')[0].id, 0x81);
  EXPECT_EQ(kbd_char_records('a')[0].conditions, 0);
  EXPECT_EQ(kbd_char_records('A')[0].id, 0xC1);
  EXPECT_EQ(kbd_char_records('"')[0].id, 0x7F);
  EXPECT_EQ(kbd_char_records(';')[0].id, 0x5E);
  EXPECT_EQ(names(kbd_vk_records(VK_NEXT)), (std::vector<std::string>{"[ROLLUP]"}));
  EXPECT_EQ(names(kbd_vk_records(VK_ADD)), (std::vector<std::string>{"[FIELD+]"}));
  // SCROLL LOCK is stored as the command key itself. The CMD in front of F1 then becomes a
  // condition on that record.
  EXPECT_EQ(key_map().command_key, VK_SCROLL);
  EXPECT_EQ(kbd_vk_records(VK_F1)[0].conditions, kKrVirtual | kKrCommand);
  EXPECT_EQ(kbd_vk_records(VK_NUMPAD8)[0].conditions, kKrVirtual | kKrShiftUp | kKrCtrlUp);
  EXPECT_EQ(key_map().numlock, 1);
  // VK_A has the same value as the character 'A', 0x41. X41 must go to the character records and
  // leave the virtual key's list empty.
  EXPECT_TRUE(kbd_vk_records('A').empty());
}

TEST_F(KeyMapTest, MacrosAreNumberedUpTo63) {
  std::string text;
  // i % 24 + 1 spreads the macros over F1 to F24. F2 gets numbers 1, 25 and 49, which is why the
  // check below searches its records for id 1.
  for (int i = 1; i <= 64; ++i) text += "(M" + std::to_string(i) + ") = F" + std::to_string(i % 24 + 1) + "\n";
  EXPECT_EQ(compile(text), 1);
  ASSERT_EQ(g_reported.size(), 1u);
  EXPECT_EQ(g_reported[0].text, 17u);
  EXPECT_EQ(g_reported[0].line, 64);
  EXPECT_EQ(key_map().macros.size(), 63u);
  bool first = false;  // (M1) = F2
  for (const KeyRecord& r : kbd_vk_records(VK_F2)) {
    EXPECT_EQ(r.cls, kKcMacro);
    first = first || r.id == 1;
  }
  EXPECT_TRUE(first);
  char name[32];
  // The table holds global atoms, not strings, and starts at index 0, so the macro with id 1 has
  // its name in entry 0.
  GlobalGetAtomName(key_map().macros[0], name, sizeof name);
  EXPECT_STREQ(name, "M1");
}

TEST_F(KeyMapTest, FullTablesRefuseTheLineWithTheirText) {
  // Three definitions of one key fill both slots; the overflow holds 100.
  std::string text;
  for (int i = 0; i < 103; ++i) text += "[ENTER] = SHIFT F1\n";
  EXPECT_EQ(compile(text), 1);
  ASSERT_EQ(g_reported.size(), 1u);
  EXPECT_EQ(g_reported[0].text, 18u);
  EXPECT_EQ(g_reported[0].line, 103);
  EXPECT_EQ(kbd_vk_records(VK_F1).size(), 102u);
  // 198 records fit a table with record 0 and the end record.
  SetUp();
  text.clear();
  int line = 0;
  for (int c = 0; c < 110 && line < 199; ++c) {
    for (const char* mods : {"", "SHIFT "}) {
      if (++line > 199) break;
      const int ch = 0x21 + c;
      char key[8];
      snprintf(key, sizeof key, "X%02X", ch);
      text += std::string("[ENTER] = ") + mods + key + "\n";
    }
  }
  // Modifiers on character keys are key names, so SHIFT X41 is valid.
  EXPECT_EQ(compile(text), 1);
  ASSERT_EQ(g_reported.size(), 1u);
  EXPECT_EQ(g_reported[0].text, 18u);
  EXPECT_EQ(g_reported[0].line, 199);
  EXPECT_EQ(key_map().char_records.size(), 200u);
  // The end record, class 0, is still last: the refused line has not overwritten it.
  EXPECT_EQ(key_map().char_records.back().cls, 0);
}

TEST_F(KeyMapTest, ShippedTablesFollowTheFunctionList) {
  struct Row {
    const char* name;
    int cls, id, sub, flags;
  };
  // The expected rows are expanded from the same KBF_ROWS list that defines the function numbers.
  // A table resource whose order differs from that list would make key actions run the wrong
  // function.
  static const Row rows[] = {
#define KBF_TEST_ROW(sym, name, cls, id, sub, flags) {name, cls, id, sub, flags},
      KBF_ROWS(KBF_TEST_ROW)
#undef KBF_TEST_ROW
  };
  // At least, not exactly: the data keys come after the listed functions, starting at index
  // kKbfRowCount.
  ASSERT_GE(key_tables().function_count, kKbfRowCount);
  for (int i = 0; i < kKbfRowCount; ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(kbf_name(i), rows[i].name);
    EXPECT_EQ(kbf_class(i), rows[i].cls);
    EXPECT_EQ(kbf_id(i), rows[i].id);
    EXPECT_EQ(kbf_subclass(i), rows[i].sub);
    EXPECT_EQ(kbf_flags(i), rows[i].flags);
  }
  EXPECT_EQ(kbf_name(kKbfRESET), "[RESET]");
  // The data keys follow, with the EBCDIC code of their keys entry.
  EXPECT_EQ(kbf_name(kKbfRowCount), "[SPACE]");
  EXPECT_EQ(kbf_id(kKbfRowCount), 0x40);
  EXPECT_EQ(kbf_subclass(kKbfRowCount), 8);
  // Monocase: lower-case letters to capitals, the rest unchanged.
  EXPECT_EQ(key_tables().monocase[0x81], 0xC1);
  EXPECT_EQ(key_tables().monocase[0xA9], 0xE9);
  EXPECT_EQ(key_tables().monocase[0xC1], 0xC1);
  EXPECT_EQ(key_tables().monocase[0xF1], 0xF1);
  EXPECT_EQ(key_name_code(find_key_name("PAGE UP")), VK_PRIOR);
  // True when the first string is an unfinished beginning of the second, false when the two are
  // equal. That distinguishes a key name that needs another word from a complete one.
  EXPECT_TRUE(KeyNameContinues("PAGE", "PAGE UP"));
  EXPECT_FALSE(KeyNameContinues("PAGE UP", "PAGE UP"));
  EXPECT_FALSE(StringsDiffer("[ENTER]", "[ENTER]"));
  EXPECT_TRUE(StringsDiffer("[ENTER]", "[enter]"));
}

TEST_F(KeyMapTest, KeysEntryDisagreeingWithItsRowStopsTheLoad) {
  // A copy to put back at the end. The shipped tables are loaded once per test program, so later
  // tests would otherwise run with the one-row table built here. The checks in between are
  // EXPECTs, which do not leave the function, so the restore is reached.
  const KeyTables saved = key_tables();
  static std::string shown;
  shown.clear();
  // The fixture's texts, with the question recorded here.
  static constexpr KbdPorts kShown = {
      .lang_text = [](void*, unsigned id) -> std::string {
        if (id == 1) return "%s|%d";
        return "T" + std::to_string(id);
      },
      .ask_cancel = [](void*, const std::string& text) -> std::optional<bool> {
        shown = text;
        return false;
      },
  };
  kbd_connect_ports(&kShown, nullptr);
  // The smallest input: a full 256-byte monocase table, an all-zero key name row as end row, and
  // one function, [A], in f2 followed by an empty row. The name starts at offset 5 of its row; the
  // keys entry has the name at 0 and the code at 13.
  Bytes mono(256, 0x40), pc(kKeyNameRowSize, 0), f1(kFunctionRowSize, 0);
  Bytes f2(2 * kFunctionRowSize, 0), keys(kFunc2KeySize, 0);
  std::memcpy(f2.data() + 5, "[A]", 3);
  std::memcpy(keys.data(), "[B]", 3);
  keys[13] = 0xC1;
  // Row [A] is paired with entry [B]. The load fails with 6 after showing text 27.
  EXPECT_EQ(LoadKeyFunctionTablesFrom(mono, pc, f1, f2, keys), 6);
  EXPECT_EQ(shown, "T27");
  std::memcpy(keys.data(), "[a]", 3);  // names compare ignoring case
  EXPECT_EQ(LoadKeyFunctionTablesFrom(mono, pc, f1, f2, keys), 0);
  // The code comes from the keys entry, not from the function row, whose other bytes are zero.
  EXPECT_EQ(kbf_id(0), 0xC1);
  EXPECT_EQ(LoadKeyFunctionTablesFrom(mono, pc, f1, f2, Bytes{}), 6);  // a keys entry missing
  EXPECT_EQ(LoadKeyFunctionTablesFrom(Bytes(10), pc, f1, f2, keys), 6);
  EXPECT_EQ(LoadKeyFunctionTablesFrom(mono, Bytes(10, 1), f1, f2, keys), 6);  // no end row
  key_tables() = saved;
}

std::string read_map(const char* name) {
  // A file that cannot be opened gives an empty string, so callers must check for that before
  // trusting a compile result of 0.
  std::ifstream in(std::string(NB_PROGRAM_DIR) + "/" + name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct PressCase {
  int vk;
  std::initializer_list<int> held;
  const char* function;
};

TEST_F(KeyMapTest, DefaultMapsCompileAndDispatch) {
  for (const char* file : {"kb101.us", "kb83.us"}) {
    SetUp();
    SCOPED_TRACE(file);
    const std::string text = read_map(file);
    ASSERT_FALSE(text.empty());
    ASSERT_EQ(compile(text), 0);
    // Every printable character types its EBCDIC character.
    for (int c = 0x20; c < 0x7F; ++c) {
      const auto r = kbd_char_records(static_cast<uint8_t>(c));
      ASSERT_EQ(r.size(), 1u) << c;
      EXPECT_EQ(r[0].cls, kKcData);
      EXPECT_EQ(r[0].id, ebcdic(static_cast<char>(c))) << c;
    }
    // The 101-key map reaches PF13 with Shift+F1, the 83-key map PF11. Ctrl+F4 in the 101-key map
    // still gives [PF4], the same function as F4 without a modifier.
    const bool wide = std::string(file) == "kb101.us";
    const PressCase cases[] = {
        {VK_RETURN, {}, "[ENTER]"},        {VK_F1, {}, "[PF1]"},
        {VK_F1, {VK_SHIFT}, wide ? "[PF13]" : "[PF11]"},
        {VK_F4, {VK_CONTROL}, wide ? "[PF4]" : "[PF24]"},
        {VK_PRIOR, {}, "[ROLLDN]"},        {VK_NEXT, {}, "[ROLLUP]"},
        {VK_ESCAPE, {}, "[ATTN]"},         {VK_ESCAPE, {VK_SHIFT}, "[SYSREQ]"},
        {VK_END, {}, "[ERASEEOF]"},        {VK_HOME, {}, "[HOME]"},
        {VK_TAB, {}, "[TAB]"},             {VK_TAB, {VK_SHIFT}, "[BACKTAB]"},
        {VK_RIGHT, {VK_CONTROL}, "[FASTRIGHT]"}, {VK_RIGHT, {}, "[RIGHT]"},
        {VK_INSERT, {}, "[INSTOGGLE]"},    {VK_DELETE, {}, "[DELETE]"},
        {VK_BACK, {}, "[BACKSPACE]"},      {VK_ADD, {}, "[FIELD+]"},
        {VK_SUBTRACT, {}, "[FIELD-]"},     {VK_F7, {VK_MENU}, "[HEX]"},
    };
    if (wide) {
      ASSERT_EQ(names(kbd_vk_records(VK_F12)).back(), "[PF12]");
      EXPECT_EQ(names(kbd_vk_records(VK_F12)).front(), "[PF24]");
    }
    for (const PressCase& c : cases) {
      SCOPED_TRACE(c.function);
      // Replaces the whole key state, so modifiers held for the previous case are up again.
      keys_down(c.held);
      // Cleared so that an action left by the previous case cannot pass for this one.
      kbd_state().vKEY = KeyAction{};
      const LPARAM lp = 1;
      // F7 is pressed with Alt held, and Windows reports such keys as WM_SYSKEYDOWN. The message
      // only chooses the action; it is read from vKEY and not run, because KbdIdleKeys() is not
      // called here.
      ASSERT_TRUE(KbdKeyMessage(c.vk == VK_F7 ? WM_SYSKEYDOWN : WM_KEYDOWN, static_cast<WPARAM>(c.vk), lp));
      int row = -1;
      for (int r = 0; r < key_tables().function_count; ++r) {
        if (kbf_name(r) == c.function) row = r;
      }
      ASSERT_GE(row, 0);
      EXPECT_EQ(kbd_state().vKEY.cls, kbf_class(row));
      EXPECT_EQ(kbd_state().vKEY.id, kbf_id(row));
    }
  }
}

TEST_F(KeyMapTest, LeftControlResetsOnlyWhenPressedAlone) {
  ASSERT_EQ(compile(read_map("kb101.us")), 0);
  ShowOperatorError(0x0005);
  OperatorRecordSent();
  // Ctrl with another key: no Reset when it comes up.
  keys_down({VK_CONTROL});
  EXPECT_TRUE(KbdKeyMessage(WM_KEYDOWN, VK_CONTROL, 1));
  EXPECT_TRUE(KbdKeyMessage(WM_KEYDOWN, VK_RIGHT, 1));
  keys_down({});
  // Bits 31 and 30 of the parameter mark a key that was down and is now released, as Windows sends
  // them with WM_KEYUP; the low word is the repeat count 1.
  EXPECT_TRUE(KbdKeyMessage(WM_KEYUP, VK_CONTROL, static_cast<LPARAM>(0xC0000001u)));
  EXPECT_NE(kbd_state().vKEY.id, 14);
  // Drops the action left by the Right key, so that what is found below comes from Control alone.
  kbd_state().vKEY = KeyAction{};
  // Ctrl alone.
  EXPECT_TRUE(KbdKeyMessage(WM_KEYDOWN, VK_CONTROL, 1));
  EXPECT_TRUE(KbdKeyMessage(WM_KEYUP, VK_CONTROL, static_cast<LPARAM>(0xC0000001u)));
  EXPECT_EQ(kbd_state().vKEY.cls, kKcLocal);
  EXPECT_EQ(kbd_state().vKEY.id, 14);
  // Runs the chosen Reset, which ends the operator error shown at the start.
  KbdIdleKeys();
  EXPECT_EQ(s5250_model().level, 0);
  EXPECT_FALSE(s5250_model().keyboard_inhibited);
}

TEST_F(KeyMapTest, CompileFromAFile) {
  nbtest::ScopedWinDir windir;
  int errors = 0;
  // A missing file gives 5 and asks no question: the single report counted further down belongs to
  // the second compile.
  EXPECT_EQ(CompileKeyboardMap("C:\\NO\\SUCH.KBM", errors), 5);
  // The default C: drive is the per-user folder's c/ directory.
  const std::string dir = windir.dir.path + "/c";
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/MINE.KBM", std::ios::binary) << "[PF3] = F3\r\n[NOPE] = F4\r\n";
  EXPECT_EQ(CompileKeyboardMap("C:\\MINE.KBM", errors), 1);
  EXPECT_EQ(errors, 1);
  ASSERT_EQ(g_reported.size(), 1u);
  EXPECT_EQ(g_reported[0].line, 2);
  // The good first line keeps its record although the compile returned 1 for the line after it.
  EXPECT_EQ(names(kbd_vk_records(VK_F3)), (std::vector<std::string>{"[PF3]"}));
}

}  // namespace
}  // namespace kbdtest
